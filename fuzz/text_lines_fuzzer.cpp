// Bytes as a text data file, read twice: once piece by piece, as the reference, and once with
// runs of whole lines passed over (TextLineReader::passLines) between pieces. The second
// reading must give the same pieces at the same line numbers, and every line it passed must
// hold no piece of the fields asked for and end before the limit; a passing stopped by its
// limit leaves the reader at the start of a line that does not. The first byte chooses how
// many fields (0: pass every line), the second after how many pieces the passing starts, the
// third the limit (255: none; else 64 bytes a step, over several of the reader's blocks).

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "samples/text_file.h"

namespace {

using quintarello::TextLineReader;
using quintarello::fuzz::check;

struct Piece {
  std::string text;
  int line;
  bool continues;
  int fields;
  std::int64_t end;  ///< file offset after the piece
};

const quintarello::fuzz::MemoryFile& memoryFile() {
  static const quintarello::fuzz::MemoryFile file("samples.txt");
  return file;
}

int fieldCount(std::string_view piece) {
  std::string_view fields[8];
  return quintarello::splitFields(piece, fields, 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int minFields = data[0] % 5;
  const int startAfter = data[1];
  const std::int64_t limit =
      data[2] == 255 ? std::numeric_limits<std::int64_t>::max() : std::int64_t{data[2]} * 64;
  memoryFile().write(data + 3, size - 3);

  std::vector<Piece> reference;
  {
    TextLineReader reader(memoryFile().path());
    std::string piece;
    while (reader.next(piece)) {
      reference.push_back(
          {piece, reader.lineNumber(), reader.continuesLine(), fieldCount(piece), reader.offset()});
    }
  }

  TextLineReader reader(memoryFile().path());
  std::size_t at = 0;  // the reference piece the reading has reached
  std::string piece;
  for (int pieces = 0;; ++pieces) {
    if (pieces >= startAfter && reader.atLineStart()) {
      const int first = reader.lineNumber() + 1;
      const TextLineReader::LinesPassed passed = reader.passLines(minFields, limit);
      check(passed.lines >= 0, "a negative count of lines passed");
      check(passed.lines == 0 || reader.lineNumber() == first + passed.lines - 1,
            "the line number after passing is not the last line passed");
      for (; at < reference.size() && reference[at].line <= reader.lineNumber(); ++at) {
        check(minFields == 0 || reference[at].fields < minFields,
              "a line passed holds a piece of the fields asked for");
        check(reference[at].end <= limit, "a line passed ends past the limit");
      }
      check(reader.offset() == (at == 0 ? 0 : reference[at - 1].end),
            "the passing stopped elsewhere than at the start of the next line");
      if (passed.limitReached) {
        std::size_t lineEnd = at;  // the last piece of the line the passing stopped at
        while (lineEnd + 1 < reference.size() && reference[lineEnd + 1].continues) ++lineEnd;
        check(lineEnd < reference.size() && reference[lineEnd].end > limit,
              "a passing stopped by its limit before a line that ends before it");
      }
    }
    if (!reader.next(piece)) break;
    check(at < reference.size(), "a piece past the reference's end");
    const Piece& expected = reference[at++];
    check(piece == expected.text, "a piece differs from the reference's");
    check(reader.lineNumber() == expected.line, "a piece at another line than the reference's");
    check(reader.continuesLine() == expected.continues, "a piece continues where it did not");
  }
  check(at == reference.size(), "the reading ended before the reference's end");
  return 0;
}
