// Bytes as a text data file, read twice: once piece by piece, as the reference, and once with
// runs of whole lines passed over (TextLineReader::passLines) between pieces. The second
// reading must give the same pieces at the same line numbers, and every line it passed must
// hold no piece of the fields asked for. The first byte chooses how many fields (0: pass
// every line), the second after how many pieces the passing starts.

#include <cstdint>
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
  if (size < 2) return 0;
  const int minFields = data[0] % 5;
  const int startAfter = data[1];
  memoryFile().write(data + 2, size - 2);

  std::vector<Piece> reference;
  {
    TextLineReader reader(memoryFile().path());
    std::string piece;
    while (reader.next(piece)) {
      reference.push_back({piece, reader.lineNumber(), reader.continuesLine(), fieldCount(piece)});
    }
  }

  TextLineReader reader(memoryFile().path());
  std::size_t at = 0;  // the reference piece the reading has reached
  std::string piece;
  for (int pieces = 0;; ++pieces) {
    if (pieces >= startAfter && reader.atLineStart()) {
      const int first = reader.lineNumber() + 1;
      const std::int64_t passed = reader.passLines(minFields);
      check(passed >= 0, "a negative count of lines passed");
      check(passed == 0 || reader.lineNumber() == first + passed - 1,
            "the line number after passing is not the last line passed");
      for (; at < reference.size() && reference[at].line <= reader.lineNumber(); ++at) {
        check(minFields == 0 || reference[at].fields < minFields,
              "a line passed holds a piece of the fields asked for");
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
