#include "samples/text_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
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

// Counted in runs of a fixed length, which a compiler turns into vector compares.
std::int64_t countLineFeeds(const char* bytes, std::size_t size) {
  constexpr std::size_t kRun = 64;
  std::int64_t count = 0;
  std::size_t i = 0;
  for (; i + kRun <= size; i += kRun) {
    unsigned char inRun = 0;
    for (std::size_t j = 0; j < kRun; ++j) inRun += bytes[i + j] == '\n' ? 1 : 0;
    count += inRun;
  }
  for (; i < size; ++i) count += bytes[i] == '\n' ? 1 : 0;
  return count;
}

}  // namespace

TextLineReader::TextLineReader(const std::string& path) {
  if (!path.empty() && !platform::isSpecialFile(path)) file_ = platform::openForReading(path);
}

TextLineReader::~TextLineReader() {
  if (file_ != nullptr) std::fclose(file_);
}

bool TextLineReader::refill() {
  bufferOffset_ += static_cast<std::int64_t>(end_);
  at_ = 0;
  end_ = ended_ ? 0 : std::fread(buffer_, 1, sizeof buffer_, file_);
  return end_ > 0;
}

void TextLineReader::rewindTo(std::int64_t offset) {
  if (offset >= bufferOffset_) {
    at_ = static_cast<std::size_t>(offset - bufferOffset_);
    return;
  }
  // The line began in an earlier block: read again from its start (a regular file). A read
  // error before stays one, and an offset the C library cannot seek to ends the reading.
  at_ = 0;
  end_ = 0;
  bufferOffset_ = offset;
  if (std::ferror(file_) != 0 || offset > std::numeric_limits<long>::max() ||
      std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
    ended_ = true;
  }
}

TextLineReader::LinesPassed TextLineReader::passLines(int minFields, std::int64_t limit) {
  if (file_ == nullptr || !atLineStart_) return {};
  const bool passAll = minFields <= 0;
  std::int64_t passed = 0;
  const auto pass = [&](std::int64_t lines) {
    passed += lines;
    lineNumber_ = static_cast<int>(
        std::min<std::int64_t>(lineNumber_ + lines, std::numeric_limits<int>::max()));
  };
  std::int64_t lineStart = bufferOffset_ + static_cast<std::int64_t>(at_);
  std::int64_t lineBytes = 0;  // of the line begun at lineStart, read so far
  int runs = 0;                // runs of non-commas in it, counted up to minFields
  bool inRun = false;
  while (at_ < end_ || refill()) {
    const std::int64_t blockOffset = offset();
    if (blockOffset >= limit) {
      rewindTo(lineStart);
      return {passed, true};
    }
    const char* const block = buffer_ + at_;
    const std::size_t size =
        std::min(end_ - at_, static_cast<std::size_t>(std::min<std::int64_t>(
                                 limit - blockOffset, static_cast<std::int64_t>(sizeof buffer_))));
    at_ += size;
    if (passAll || (runs + 1 < minFields && std::memchr(block, ',', size) == nullptr)) {
      // Every line ending in this block is passed: without a comma in it, each holds one run
      // more at most, too few. Only the line feeds are counted.
      const std::int64_t lineFeeds = countLineFeeds(block, size);
      if (lineFeeds == 0) {
        lineBytes += static_cast<std::int64_t>(size);
        runs += inRun ? 0 : 1;
        inRun = true;
        continue;
      }
      pass(lineFeeds);
      std::size_t after = size;
      while (block[after - 1] != '\n') --after;
      lineStart = blockOffset + static_cast<std::int64_t>(after);
      lineBytes = static_cast<std::int64_t>(size - after);
      runs = lineBytes > 0 ? 1 : 0;
      inRun = lineBytes > 0;
      continue;
    }
    for (std::size_t i = 0; i < size; ++i) {
      const char c = block[i];
      if (c == '\n') {
        if (runs >= minFields) {
          rewindTo(lineStart);
          return {passed, false};
        }
        pass(1);
        lineStart = blockOffset + static_cast<std::int64_t>(i + 1);
        lineBytes = 0;
        runs = 0;
        inRun = false;
      } else {
        ++lineBytes;
        if (c == ',') {
          inRun = false;
        } else if (!inRun) {
          inRun = true;
          if (runs < minFields) ++runs;
        }
      }
    }
  }
  // The end of the file: a last line without a line feed is a line as well.
  if (lineBytes > 0) {
    if (!passAll && runs >= minFields) {
      rewindTo(lineStart);
      return {passed, false};
    }
    pass(1);
  }
  return {passed, false};
}

int TextLineReader::nextByte() {
  if (at_ == end_ && !refill()) return EOF;
  return static_cast<unsigned char>(buffer_[at_++]);
}

bool TextLineReader::next(std::string& piece) {
  piece.clear();
  if (file_ == nullptr) return false;
  continuesLine_ = !atLineStart_;
  if (atLineStart_ && lineNumber_ < std::numeric_limits<int>::max()) ++lineNumber_;
  // A piece holds at most kLinePieceLength characters with its line feed counted; a CR
  // before the LF is part of the line end and not counted, as a text-mode read sees it.
  const auto limit = static_cast<std::size_t>(kLinePieceLength);
  while (true) {
    if (at_ == end_ && !refill()) {
      atLineStart_ = true;
      return !piece.empty();
    }
    // The bytes up to a line end, a CR or the piece's limit, taken at once.
    const std::size_t stop = std::min(end_, at_ + (limit - piece.size()));
    std::size_t plain = at_;
    while (plain < stop && buffer_[plain] != '\n' && buffer_[plain] != '\r') ++plain;
    piece.append(buffer_ + at_, plain - at_);
    at_ = plain;
    if (piece.size() == limit) {
      atLineStart_ = false;
      return true;
    }
    if (at_ == end_) continue;
    int c = static_cast<unsigned char>(buffer_[at_++]);
    if (c == '\r') {
      const int after = nextByte();
      if (after == '\n') {
        c = '\n';
      } else if (after != EOF) {
        --at_;  // the byte after a lone CR is still in the buffer: taken next
      }
    }
    if (c == '\n') {
      atLineStart_ = true;
      return true;
    }
    piece.push_back(static_cast<char>(c));
    if (piece.size() == limit) {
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
