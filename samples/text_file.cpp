#include "samples/text_file.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/constants.h"
#include "platform/module_path.h"
#include "platform/open_file.h"

namespace quintarello {

namespace {

bool isBlank(char c) {
  // The white space a C number reader skips, independent of the locale.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view skipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  return text.substr(i);
}

}  // namespace

TextLineReader::TextLineReader(const std::string& path) {
  if (!path.empty() && !platform::isSpecialFile(path)) file_ = platform::openForReading(path);
}

TextLineReader::~TextLineReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool TextLineReader::next(std::string& piece) {
  piece.clear();
  if (file_ == nullptr) return false;
  continuesLine_ = !atLineStart_;
  if (atLineStart_) ++lineNumber_;
  // A piece holds at most kLinePieceLength characters with its line feed counted; a CR
  // before the LF is part of the line end and not counted, as a text-mode read sees it.
  while (true) {
    int c = std::getc(file_);
    if (c == EOF) {
      atLineStart_ = true;
      return !piece.empty();
    }
    if (c == '\r') {
      int after = std::getc(file_);
      if (after == '\n') {
        c = '\n';
      } else if (after != EOF) {
        std::ungetc(after, file_);
      }
    }
    if (c == '\n') {
      atLineStart_ = true;
      return true;
    }
    piece.push_back(static_cast<char>(c));
    if (static_cast<int>(piece.size()) == kLinePieceLength) {
      atLineStart_ = false;
      return true;
    }
  }
}

int splitFields(std::string_view line, std::string_view* fields, int maxFields) {
  int count = 0;
  std::size_t i = 0;
  while (count < maxFields) {
    while (i < line.size() && line[i] == ',') ++i;
    if (i == line.size()) break;
    std::size_t end = line.find(',', i);
    if (end == std::string_view::npos) end = line.size();
    fields[count++] = line.substr(i, end - i);
    i = end;
  }
  return count;
}

std::int32_t readInteger(std::string_view field) {
  std::string_view text = skipBlanks(field);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (char c : text) {
    if (!isDigit(c)) break;
    if (value < kLimit) value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

float readFloat(std::string_view field) {
  std::string_view text = skipBlanks(field);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Only decimal digits may start the number: no "inf", "nan" or hexadecimal forms.
  if (text.empty() ||
      !(isDigit(text[0]) || (text[0] == '.' && text.size() > 1 && isDigit(text[1])))) {
    return 0.0f;
  }
  double value = 0.0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // Too large for a double gives an infinity, too small a zero, as a C reader does.
    std::string_view number(text.data(), static_cast<std::size_t>(end - text.data()));
    std::size_t e = number.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (error != std::errc()) {
    value = 0.0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace quintarello
