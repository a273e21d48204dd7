#pragma once
// The first pass over an SFZ file: its text, with the files it includes, cut into headers and
// opcodes, comments dropped and defined names replaced, each piece with the file and line it
// came from. What the pieces mean is the reader's business (sfz_reader.cpp).

#include <cstddef>
#include <string>
#include <vector>

namespace quintarello::import {

/// Where a piece of an SFZ file stands: an index into SfzText::files and a line from 1.
struct SfzLocation {
  std::size_t file = 0;
  int line = 0;
};

struct SfzToken {
  enum class Kind { Header, Opcode };
  Kind kind = Kind::Opcode;
  std::string name;   ///< header name without the brackets ("region"), or the opcode's name
  std::string value;  ///< the opcode's value, spaces inside kept, at both ends trimmed
  SfzLocation where;
};

struct SfzText {
  std::vector<std::string> files;  ///< the top file first, then each included file as named
  std::vector<SfzToken> tokens;    ///< in the order they apply, includes spliced in place

  /// "file:line" for messages.
  std::string describe(const SfzLocation& where) const;
};

/// Bounds that keep a hostile file from costing without limit.
inline constexpr int kSfzMaxIncludeDepth = 16;
inline constexpr std::size_t kSfzMaxFileBytes = std::size_t{16} << 20;
inline constexpr std::size_t kSfzMaxTotalBytes = std::size_t{64} << 20;  ///< all includes
inline constexpr std::size_t kSfzMaxExpandedValue = 64 * 1024;           ///< one value after $NAME
/// Every value and name together once $NAME is replaced: defines that double each other
/// would otherwise grow a small file without end.
inline constexpr std::size_t kSfzMaxExpandedTotal = std::size_t{128} << 20;

/// Reads the SFZ file at `path` and every file it includes (`#include "name"`, named relative
/// to the top file's directory, resolved as the player resolves sample names: backslashes and
/// the case of A to Z). `#define $NAME value` names a value for the rest of the text, and
/// `$NAME` in an opcode's name or value, an include's name or a later define is replaced by
/// it, the longest defined name winning. On malformed text answers false with one message
/// "file:line: what" in `error`: an unterminated comment or header, an opcode without '=',
/// an undefined name, an include that is missing, nested deeper than kSfzMaxIncludeDepth or
/// includes itself, a file that is not a regular file or is larger than the bounds.
bool readSfzText(const std::string& path, SfzText& out, std::string& error);

}  // namespace quintarello::import
