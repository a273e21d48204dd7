#include "samples/text_file.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "support/fixture_writer.h"
#include "support/temp_dir.h"

namespace quintarello {
namespace {

std::vector<std::string> readPieces(const std::string& text) {
  test::TempDir dir;
  test::writeText(dir.file("list.txt"), text);
  TextLineReader reader(dir.file("list.txt"));
  std::vector<std::string> pieces;
  std::string piece;
  while (reader.next(piece)) pieces.push_back(piece);
  return pieces;
}

TEST(TextLineReader, LineEndsAreRemovedAndTheLastLineIsTakenWhole) {
  EXPECT_EQ(readPieces("a,b\r\nc\n\nlast"), (std::vector<std::string>{"a,b", "c", "", "last"}));
  // Only a carriage return at the line end is dropped; one inside a line stays and ends nothing.
  EXPECT_EQ(readPieces("x\ry\n"), (std::vector<std::string>{"x\ry"}));
  EXPECT_TRUE(readPieces("").empty());
}

TEST(TextLineReader, LongLinesAreReadInPiecesOf254Characters) {
  std::string line(300, 'q');
  auto pieces = readPieces(line + "\nnext\n");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), 254u);
  EXPECT_EQ(pieces[1].size(), 46u);
  EXPECT_EQ(pieces[2], "next");
  // 253 characters and the line feed make exactly one piece.
  EXPECT_EQ(readPieces(std::string(253, 'x') + "\r\n").size(), 1u);
  // 254 characters fill a piece before the line feed is reached, so the line takes a second one.
  EXPECT_EQ(readPieces(std::string(254, 'x') + "\n").size(), 2u);
}

TEST(TextLineReader, LineEndsAndLoneCarriageReturnsReadAlikeWhereverTheFileIsCutForReading) {
  // Lines with a lone CR inside, ended by LF or CR LF in turn, shifted byte by byte so that
  // every line end and every CR meets the reader's block boundaries somewhere.
  for (std::size_t shift = 0; shift < 100; ++shift) {
    std::vector<std::string> lines{std::string(shift, 's')};
    for (int i = 0; i < 300; ++i) {
      std::string line(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
      if (line.size() > 2) line[line.size() / 2] = '\r';
      lines.push_back(line);
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i % 2 ? "\r\n" : "\n");
    EXPECT_EQ(readPieces(text), lines) << "shifted by " << shift;
  }
}

TEST(TextLineReader, PassesWholeLinesUpToTheFirstThatMayHoldTheFieldsAsked) {
  // After `read` pieces, passLines(minFields, limit); then the piece next() gives, if any.
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string text;
    int read;
    int minFields;
    std::int64_t limit;
    std::int64_t passed;
    bool limitReached;
    int lineAfter;
    std::string next;  ///< empty: none
    bool nextContinues;
  };
  const std::string longLine(20000, 'y');  // longer than a block of the reader
  const Case cases[] = {
      {"a,b,c\n\nx\ny,z\nq,r,s\nlast\n", 1, 3, kNone, 3, false, 4, "q,r,s", false},
      {"a,b,c\n\nx\ny,z\nq,r,s\nlast\n", 1, 0, kNone, 5, false, 6, "", false},
      // The CR of a line end counts as a character here: a line may be read that need not be.
      {"a,b,c\r\nx\r\ny,z\r\nw,,v,\r\n", 1, 3, kNone, 2, false, 3, "w,,v,", false},
      {"a,b,c\nx,y", 1, 3, kNone, 1, false, 2, "", false},
      {"a,b,c\nlast,one,here", 1, 3, kNone, 0, false, 1, "last,one,here", false},
      {"a,b,c\n" + longLine + "\na,b,c\n", 1, 3, kNone, 1, false, 2, "a,b,c", false},
      // A line that may hold them, begun a block before its commas: read again from its start.
      {"a,b,c\n" + longLine + ",b,c\n", 1, 3, kNone, 0, false, 1, std::string(254, 'y'), false},
      // Only from a line start: in the middle of a long line nothing is passed.
      {std::string(300, 'q') + "\nx\n", 1, 0, kNone, 0, false, 1, std::string(46, 'q'), true},
      // A limit: the lines ending before it are passed, the one it falls in is not.
      {"a,b,c\n\nx\ny,z\nq,r,s\n", 1, 3, 12, 2, true, 3, "y,z", false},
      {"a,b,c\n\nx\ny,z\nq,r,s\n", 1, 3, 13, 3, true, 4, "q,r,s", false},
      {"a,b,c\n" + longLine + "\nq\n", 1, 0, 15000, 0, true, 1, std::string(254, 'y'), false},
      {"a,b,c\nx", 1, 0, 7, 1, false, 2, "", false},
      {"a,b,c\nx,y\n", 1, 3, 0, 0, true, 1, "x,y", false},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::writeText(dir.file("list.txt"), c.text);
    TextLineReader reader(dir.file("list.txt"));
    std::string piece;
    for (int i = 0; i < c.read; ++i) ASSERT_TRUE(reader.next(piece));
    const std::string label = c.text.substr(0, 30) + " / " + std::to_string(c.minFields) + " / " +
                              std::to_string(c.limit);
    const TextLineReader::LinesPassed passed = reader.passLines(c.minFields, c.limit);
    EXPECT_EQ(passed.lines, c.passed) << label;
    EXPECT_EQ(passed.limitReached, c.limitReached) << label;
    EXPECT_EQ(reader.lineNumber(), c.lineAfter) << label;
    EXPECT_EQ(reader.next(piece), !c.next.empty()) << label;
    if (c.next.empty()) continue;
    EXPECT_EQ(piece, c.next) << label;
    EXPECT_EQ(reader.lineNumber(), c.lineAfter + (c.nextContinues ? 0 : 1)) << label;
    EXPECT_EQ(reader.continuesLine(), c.nextContinues) << label;
  }
}

TEST(TextLineReader, MissingFileIsNotOpen) {
  TextLineReader reader("/nonexistent/quintarello/list.txt");
  std::string piece;
  EXPECT_FALSE(reader.isOpen());
  EXPECT_FALSE(reader.next(piece));
}

TEST(SplitFields, RunsOfCommasCountAsOneAndNothingIsTrimmed) {
  struct Case {
    std::string line;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"piano.wav,Piano,60", {"piano.wav", "Piano", "60"}},
      {",piano.wav,,Piano,,60,", {"piano.wav", "Piano", "60"}},
      {"piano.wav, Piano, 60", {"piano.wav", " Piano", " 60"}},
      {"a,b,c,d,e", {"a", "b", "c", "d"}},
      {",,,", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::string_view fields[4];
    int n = splitFields(c.line, fields, 4);
    // At most 4 fields come back, so the e of a,b,c,d,e is dropped; only the first n views are
    // compared.
    std::vector<std::string> got(fields, fields + n);
    EXPECT_EQ(got, c.fields) << c.line;
  }
}

TEST(ReadNumbers, DecimalPrefixesAsACReaderTakesThem) {
  EXPECT_EQ(readInteger("60"), 60);
  EXPECT_EQ(readInteger("  -12xyz"), -12);
  EXPECT_EQ(readInteger("+7"), 7);
  EXPECT_EQ(readInteger("12.9"), 12);
  EXPECT_EQ(readInteger("abc"), 0);
  EXPECT_EQ(readInteger("99999999999"), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int and so cannot be negated as
  // one.
  EXPECT_EQ(readInteger("-99999999999"), -2147483647 - 1);
  EXPECT_EQ(readFloat("0.8"), 0.8f);
  EXPECT_EQ(readFloat("1e-1"), 0.1f);
  EXPECT_EQ(readFloat(" -.5x"), -0.5f);
  EXPECT_EQ(readFloat("abc"), 0.0f);
  EXPECT_EQ(readFloat("inf"), 0.0f);
  EXPECT_EQ(readFloat("1e999"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(readFloat("1e-999"), 0.0f);
}

TEST(ReadNumbers, DoNotDependOnTheProcessLocale) {
  // A host running under a decimal-comma locale must still read "0.8" as 0.8.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string.
  const std::string saved = previous ? previous : "C";
  bool switched = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de-DE", "German_Germany"}) {
    // A locale may be accepted yet use another decimal point, so the comma itself is checked.
    if (std::setlocale(LC_NUMERIC, name) != nullptr && *std::localeconv()->decimal_point == ',') {
      switched = true;
      break;
    }
  }
  EXPECT_EQ(readFloat("0.8"), 0.8f);
  EXPECT_EQ(readFloat("1,5"), 1.0f);
  EXPECT_EQ(readInteger("1,5"), 1);
  // Restored ahead of the branches below, since FAIL and GTEST_SKIP leave the test at once.
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!switched) {
    // The test tools install one; only a machine set up by hand may lack it.
    if (std::getenv("CI") != nullptr) FAIL() << "no decimal-comma locale installed in CI";
    GTEST_SKIP() << "no decimal-comma locale installed";
  }
}

}  // namespace
}  // namespace quintarello
