#pragma once
// The one reader of both text data files (sample list and program file): lines read in
// pieces of at most 254 characters, line feed counted; a CR right before the LF belongs to
// the line end; the line end is removed and a last line without one is taken whole.
// Fields are cut at commas, a run of commas counting as one separator, nothing trimmed.
// Numbers are read independently of the process locale.

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

namespace quintarello {

class TextLineReader {
 public:
  /// Opens `path`; a path naming no regular file (a directory, a named pipe, a device, which
  /// could block or never end) is not opened, as if it did not exist.
  explicit TextLineReader(const std::string& path);
  ~TextLineReader();
  TextLineReader(const TextLineReader&) = delete;
  TextLineReader& operator=(const TextLineReader&) = delete;

  bool isOpen() const { return file_ != nullptr; }

  /// The next piece with its line end removed; false at the end of the file or on a read
  /// error (which ends the reading as if the file ended there).
  bool next(std::string& piece);

  /// 1-based number of the file line the last piece came from.
  int lineNumber() const { return lineNumber_; }
  /// True when the last piece is not the start of its file line (a long line was split).
  bool continuesLine() const { return continuesLine_; }
  /// True when the last piece ended its file line: the next piece starts a line.
  bool atLineStart() const { return atLineStart_; }

  /// What passLines did: how many lines it passed, and whether it stopped at its limit.
  struct LinesPassed {
    std::int64_t lines = 0;
    bool limitReached = false;
  };

  /// From a line start, passes over the whole lines that cannot hold a piece of `minFields`
  /// fields (a line with fewer runs of characters other than commas cannot), up to the start
  /// of the first that may, which next() then reads as usual, or to the end of the file.
  /// With `minFields` 0 every line left is passed. Only the bytes before the file offset
  /// `limit` are looked at: a line that does not end before it is not passed, the reader
  /// stands at its start and `limitReached` is set. Nothing is returned but the count of
  /// lines passed; lineNumber() then is the last one's. Costs a scan of the bytes, not a
  /// piece per line, for a reader that wants only some lines of a long file.
  LinesPassed passLines(int minFields,
                        std::int64_t limit = std::numeric_limits<std::int64_t>::max());

  /// The file offset of the next byte the reader takes.
  std::int64_t offset() const { return bufferOffset_ + static_cast<std::int64_t>(at_); }

 private:
  /// The next byte of the file, or EOF at its end or on a read error.
  int nextByte();
  /// Reads the next block into buffer_; false at the end of the file or on a read error.
  bool refill();

  /// Goes back to the file offset `offset`, at or before the bytes read so far.
  void rewindTo(std::int64_t offset);

  std::FILE* file_ = nullptr;
  /// The file comes in blocks scanned here, not a C library call per byte.
  char buffer_[8192] = {};
  std::size_t at_ = 0;             ///< next byte of buffer_ to take
  std::size_t end_ = 0;            ///< bytes of buffer_ holding file data
  std::int64_t bufferOffset_ = 0;  ///< file offset of buffer_[0]
  bool ended_ = false;             ///< a failed seek ends the reading as a read error does
  int lineNumber_ = 0;
  bool continuesLine_ = false;
  bool atLineStart_ = true;
};

/// Cuts `line` into at most `maxFields` fields at commas, runs of commas counting as one and
/// commas at either end ignored, so no field is empty. Returns how many were stored.
int splitFields(std::string_view line, std::string_view* fields, int maxFields);

/// A decimal integer: leading white space skipped, optional sign, digits up to the first
/// other character. No digits reads as 0; values beyond 32 bits saturate.
std::int32_t readInteger(std::string_view field);

/// A decimal floating-point number (leading white space, optional sign, digits with an
/// optional point and exponent), rounded to the nearest 32-bit float. No number reads as 0;
/// overflow gives an infinity, underflow 0.
float readFloat(std::string_view field);

}  // namespace quintarello
