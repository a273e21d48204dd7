/*
 * Turns an SFZ file and the files it includes into one flat list of header and opcode tokens, each
 * with the file and line it came from. readSfzText sets up a Lexer whose readFile loads a file and
 * hands it to scan; an include directive calls readFile again, so the included tokens land where
 * the directive stood. Definitions, the chain of open files and the running size totals live in
 * the Lexer and are shared by all nesting levels. The first failure writes one located message and
 * unwinds every level with false.
 */
#include "tools/import/sfz_text.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/module_path.h"

namespace quintarello::import {

namespace {

// expand starts its search at this length at most, so a longer name could never be matched;
// #define refuses it for that reason.
constexpr std::size_t kMaxDefineName = 64;

// Leaves out '\n', which scan needs to see itself to count lines and which ends a value. '\r' is
// included, so CRLF line ends are trimmed from values.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// Admits '$' because an opcode name may hold a defined name, as in `lokey$N=36`; opcode checks the
// name again once it is expanded.
bool isOpcodeChar(char c) {
  return isNameChar(c) || c == '$';
}

// A character for a message: printable ASCII as itself, anything else by its code.
std::string shown(char c) {
  // Without the cast, a byte such as 0xe9 would be negative where char is signed and would print
  // with its sign bits extended.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7f) return std::string("'") + c + "'";
  char code[16];
  std::snprintf(code, sizeof code, "byte 0x%02x", byte);
  return code;
}

// The file's whole text, at most `limit` bytes; false with a reason otherwise.
bool readWhole(const std::string& path, std::size_t limit, std::string& text, std::string& why) {
  if (platform::isSpecialFile(path)) {
    why = "is not a regular file";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    why = "cannot be opened";
    return false;
  }
  text.clear();
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    if (got == 0) break;
    // Tested before appending, so the text never grows past the limit; a file of exactly `limit`
    // bytes is accepted.
    if (text.size() + got > limit) {
      why = "is larger than " + std::to_string(limit >> 20) + " MiB";
      ok = false;
      break;
    }
    text.append(buffer, got);
  }
  // fread answers 0 both at the end of the file and on an error, and ferror tells them apart. A
  // "larger than" reason already set is kept.
  if (ok && std::ferror(file)) {
    why = "cannot be read";
    ok = false;
  }
  std::fclose(file);
  return ok;
}

class Lexer {
 public:
  Lexer(SfzText& out, std::string& error, std::string topDirectory)
      : out_(out), error_(error), topDirectory_(std::move(topDirectory)) {}

  // Cuts the file at `path` (shown as `shownName`) into tokens; `from` is the include line
  // that named it, for messages about the file itself.
  bool readFile(const std::string& path, const std::string& shownName, const SfzLocation* from,
                int depth) {
    std::error_code failed;
    // The canonical form makes `a.sfz` and `./a.sfz` compare equal in the check for cycles. If it
    // cannot be had, the path as given stands in; an empty identity would make unrelated files
    // look the same.
    std::string identity = std::filesystem::weakly_canonical(path, failed).string();
    if (failed) identity = path;
    for (const std::string& open : openFiles_) {
      // `from` is null only for the top file, and then openFiles_ is still empty, so this is not
      // reached with a null pointer.
      if (open == identity) return fail(*from, "'" + shownName + "' includes itself");
    }
    std::string text;
    std::string why;
    // Cannot wrap below zero: each text read is no larger than the room left before it.
    const std::size_t room = kSfzMaxTotalBytes - totalBytes_;
    if (!readWhole(path, std::min(kSfzMaxFileBytes, room), text, why)) {
      // The top file is not yet in out_.files and has no line naming it, so its message is built
      // without a location.
      if (from == nullptr) {
        error_ = shownName + ": " + why;
        return false;
      }
      return fail(*from, "included file '" + shownName + "' " + why +
                             (totalBytes_ > 0 && room < kSfzMaxFileBytes
                                  ? " (or all included text is more than 64 MiB)"
                                  : ""));
    }
    totalBytes_ += text.size();
    // Added before scanning, since tokens and messages refer to the file by its index. The top
    // file thus gets index 0, which shownText relies on. A file included twice is listed twice.
    out_.files.push_back(from == nullptr ? shownName : path);
    const std::size_t fileIndex = out_.files.size() - 1;
    openFiles_.push_back(identity);
    const bool ok = scan(text, fileIndex, depth);
    // Once closed, a file may be included again by a later line; only a file still being read
    // counts as including itself.
    openFiles_.pop_back();
    return ok;
  }

 private:
  // Always answers false, so callers can report and return in one statement.
  bool fail(const SfzLocation& where, const std::string& what) {
    error_ = out_.describe(where) + ": " + what;
    return false;
  }

  // What a message about the text at `here` shows of it: the text itself in the top file, and
  // nothing from an included one, which may be any file the user can read (an include of
  // the wrong file would otherwise put its first word into the error).
  static std::string shownText(const SfzLocation& here, std::string_view text) {
    return here.file == 0 ? " '" + std::string(text) + "'" : std::string();
  }

  bool scan(std::string_view t, std::size_t file, int depth) {
    const std::size_t n = t.size();
    // A UTF-8 byte-order mark, as some editors write one, is no part of the text.
    std::size_t i = t.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    int line = 1;
    auto restOfLineEnd = [&](std::size_t from) {
      const std::size_t end = t.find('\n', from);
      return end == std::string_view::npos ? n : end;
    };
    // Each branch moves i forward. `here` is taken at the start of a piece, so an unclosed comment
    // is reported at the line where it opens.
    while (i < n) {
      const char c = t[i];
      const SfzLocation here{file, line};
      if (c == '\n') {
        ++line;
        ++i;
      } else if (isBlank(c)) {
        ++i;
      } else if (c == '/' && i + 1 < n && t[i + 1] == '/') {
        i = restOfLineEnd(i);
      } else if (c == '/' && i + 1 < n && t[i + 1] == '*') {
        const std::size_t close = t.find("*/", i + 2);
        if (close == std::string_view::npos) return fail(here, "comment '/*' is never closed");
        // Newlines inside the comment are skipped with it and must be counted here, or every later
        // location would be too low.
        for (std::size_t k = i; k < close; ++k) line += t[k] == '\n';
        i = close + 2;
      } else if (c == '<') {
        // On a last line without a newline this is the text's end, so a header there is still
        // accepted.
        const std::size_t lineEnd = restOfLineEnd(i);
        const std::size_t close = t.find('>', i);
        if (close == std::string_view::npos || close > lineEnd) {
          return fail(here, "header '<' is not closed by '>' on its line");
        }
        std::string_view name = t.substr(i + 1, close - i - 1);
        while (!name.empty() && isBlank(name.front())) name.remove_prefix(1);
        while (!name.empty() && isBlank(name.back())) name.remove_suffix(1);
        if (name.empty()) return fail(here, "empty header '<>'");
        // Blanks inside the brackets are dropped, so `< region >` gives `region`. Defined names
        // are not replaced in headers, and whether the header is known is not checked here.
        out_.tokens.push_back({SfzToken::Kind::Header, std::string(name), {}, here});
        i = close + 1;
      } else if (c == '#') {
        if (!directive(t, i, here, depth)) return false;
      } else if (!opcode(t, i, here)) {
        return false;
      }
    }
    return true;
  }

  // `#define $NAME value` or `#include "name"`, from t[i] = '#'; leaves i after it.
  bool directive(std::string_view t, std::size_t& i, const SfzLocation& here, int depth) {
    const std::size_t n = t.size();
    std::size_t k = i + 1;
    while (k < n && t[k] >= 'a' && t[k] <= 'z') ++k;
    const std::string_view word = t.substr(i + 1, k - i - 1);
    auto skipBlanks = [&] {
      while (k < n && (t[k] == ' ' || t[k] == '\t')) ++k;
    };
    skipBlanks();
    if (word == "define") {
      if (k >= n || t[k] != '$') return fail(here, "#define needs a name starting with '$'");
      const std::size_t nameStart = ++k;
      while (k < n && isNameChar(t[k])) ++k;
      const std::string name(t.substr(nameStart, k - nameStart));
      if (name.empty()) return fail(here, "#define needs a name after '$'");
      if (name.size() > kMaxDefineName) {
        return fail(here, "#define name longer than " + std::to_string(kMaxDefineName));
      }
      skipBlanks();
      // The value is one word without blanks; whatever follows on the line goes back to scan as
      // ordinary text.
      const std::size_t valueStart = k;
      while (k < n && !isBlank(t[k]) && t[k] != '\n') ++k;
      if (k == valueStart) return fail(here, "#define $" + name + " needs a value");
      std::string value;
      // Expanded now, so the stored value holds finished text and later changes to the names it
      // used do not affect it. A second #define of the same name replaces the first from here on.
      if (!expand(t.substr(valueStart, k - valueStart), here, value)) return false;
      defines_[name] = std::move(value);
      i = k;
      return true;
    }
    if (word == "include") {
      if (k >= n || t[k] != '"') return fail(here, "#include needs a name in double quotes");
      const std::size_t close = t.find('"', k + 1);
      const std::size_t lineEnd = t.find('\n', k);
      // With no newline left, lineEnd is npos, the largest value, so a closing quote on the last
      // line passes.
      if (close == std::string_view::npos || close > lineEnd) {
        return fail(here, "#include name is not closed by '\"' on its line");
      }
      std::string name;
      if (!expand(t.substr(k + 1, close - k - 1), here, name)) return false;
      if (name.empty()) return fail(here, "#include with an empty name");
      if (depth + 1 > kSfzMaxIncludeDepth) {
        return fail(here, "includes nested deeper than " + std::to_string(kSfzMaxIncludeDepth));
      }
      platform::DataFileMatch match;
      // Names are looked up from the top file's directory, even when the include stands in a
      // nested file. A leading slash is stripped and the rest resolved with an empty base.
      const std::string path = name.front() == '/' || name.front() == '\\'
                                   ? platform::resolveDataFile("", name.substr(1), &match)
                                   : platform::resolveDataFile(topDirectory_, name, &match);
      if (!match.found) return fail(here, "included file '" + name + "' not found");
      // Set before the nested read, so that scan resumes after the closing quote once the included
      // file's tokens are in place.
      i = close + 1;
      return readFile(path, name, &here, depth + 1);
    }
    return fail(here, "unknown directive" + shownText(here, "#" + std::string(word)));
  }

  // `name=value`, from t[i]; the value runs to the end of the line, a comment, a header, a
  // directive or the next `name=`, so sample names keep their spaces.
  bool opcode(std::string_view t, std::size_t& i, const SfzLocation& here) {
    const std::size_t n = t.size();
    std::size_t k = i;
    while (k < n && isOpcodeChar(t[k])) ++k;
    if (k == i) {
      return fail(here, "expected a header, an opcode or a directive" +
                            (here.file == 0 ? ", found " + shown(t[i]) : std::string()));
    }
    if (k >= n || t[k] != '=') {
      return fail(here, "opcode" + shownText(here, t.substr(i, std::min<std::size_t>(k - i, 40))) +
                            " has no '='");
    }
    const std::string_view rawName = t.substr(i, k - i);
    std::size_t valueStart = k + 1;
    std::size_t end = valueStart;
    // In `sample=Grand Piano.wav key=60` the first blank is followed by `Piano.`, which has no
    // '=', so the value goes on; the second is followed by `key=`, so it ends as `Grand
    // Piano.wav`. The ends are found before expansion, so a defined value cannot split an opcode.
    while (end < n) {
      const char c = t[end];
      if (c == '\n' || c == '<') break;
      if (c == '/' && end + 1 < n && (t[end + 1] == '/' || t[end + 1] == '*')) break;
      if (isBlank(c) && startsNextPiece(t, end + 1)) break;
      ++end;
    }
    std::string_view rawValue = t.substr(valueStart, end - valueStart);
    while (!rawValue.empty() && isBlank(rawValue.front())) rawValue.remove_prefix(1);
    while (!rawValue.empty() && isBlank(rawValue.back())) rawValue.remove_suffix(1);
    SfzToken token{SfzToken::Kind::Opcode, {}, {}, here};
    if (!expand(rawName, here, token.name) || !expand(rawValue, here, token.value)) return false;
    // Needed after expansion because a defined value may hold characters, such as '.' or '-', that
    // the raw name could not.
    for (char c : token.name) {
      if (!isNameChar(c))
        return fail(here, "opcode name" + shownText(here, token.name) + " is not a name");
    }
    if (token.name.empty()) return fail(here, "opcode without a name");
    out_.tokens.push_back(std::move(token));
    i = end;
    return true;
  }

  // Whether after blanks at t[k] the next opcode or a directive begins.
  static bool startsNextPiece(std::string_view t, std::size_t k) {
    while (k < t.size() && isBlank(t[k])) ++k;
    // Just these two words end a value, so a '#' in a sample name, as in `Piano #1.wav`, stays
    // part of it.
    if (t.substr(k, 7) == "#define" || t.substr(k, 8) == "#include") return true;
    std::size_t m = k;
    while (m < t.size() && isOpcodeChar(t[m])) ++m;
    return m > k && m < t.size() && t[m] == '=';
  }

  // `in` with each $NAME replaced by its defined value.
  bool expand(std::string_view in, const SfzLocation& here, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size();) {
      if (in[i] != '$') {
        out += in[i++];
      } else {
        std::size_t run = 0;
        while (i + 1 + run < in.size() && isNameChar(in[i + 1 + run])) ++run;
        // The longest defined prefix wins: with only `$KEY` defined as 6, `$KEY0` tries `KEY0`,
        // then `KEY`, and gives `60`. A '$' with no name after it finds nothing and fails.
        std::size_t length = std::min(run, kMaxDefineName);
        const std::string* value = nullptr;
        for (; length > 0; --length) {
          auto found = defines_.find(std::string(in.substr(i + 1, length)));
          if (found != defines_.end()) {
            value = &found->second;
            break;
          }
        }
        if (value == nullptr) {
          if (here.file > 0) return fail(here, "a $name that is not defined");
          return fail(here, "$" + std::string(in.substr(i + 1, std::min(run, kMaxDefineName))) +
                                " is not defined");
        }
        // The inserted text is not scanned again, so a definition cannot expand without end.
        out += *value;
        i += 1 + length;
      }
      // Checked after each piece, so the text overshoots the limit by one defined value at most
      // before it is refused.
      if (out.size() > kSfzMaxExpandedValue) {
        return fail(here, "value longer than " + std::to_string(kSfzMaxExpandedValue) +
                              " characters once defined names are replaced");
      }
    }
    // Counts opcode names, values, definitions and include names across all files, so many short
    // references to a long definition are bounded too.
    expandedBytes_ += out.size();
    if (expandedBytes_ > kSfzMaxExpandedTotal) {
      return fail(here, "all values together longer than " +
                            std::to_string(kSfzMaxExpandedTotal >> 20) +
                            " MiB once defined names are replaced");
    }
    return true;
  }

  SfzText& out_;
  std::string& error_;
  std::string topDirectory_;
  // Identities of the files now being read, outermost first.
  std::vector<std::string> openFiles_;
  // Shared by all files: a name defined in an included file stays defined for the text after the
  // include.
  std::unordered_map<std::string, std::string> defines_;
  std::size_t totalBytes_ = 0;
  std::size_t expandedBytes_ = 0;
};

}  // namespace

std::string SfzText::describe(const SfzLocation& where) const {
  // An index outside the list gives '?' in place of a name, so a location can be described
  // whatever it holds.
  const std::string& name = where.file < files.size() ? files[where.file] : std::string("?");
  return name + ":" + std::to_string(where.line);
}

bool readSfzText(const std::string& path, SfzText& out, std::string& error) {
  // Clears earlier results, so indices start at 0. After a failure `out` may still hold the files
  // and tokens gathered up to that point.
  out = SfzText{};
  std::string directory = std::filesystem::path(path).parent_path().string();
  // A bare file name has no parent path; its includes are then looked up in the current directory.
  if (directory.empty()) directory = ".";
  Lexer lexer(out, error, directory);
  return lexer.readFile(path, path, nullptr, 0);
}

}  // namespace quintarello::import
