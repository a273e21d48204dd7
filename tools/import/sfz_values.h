#pragma once
// The number forms that SFZ opcode values take. Each parser takes the whole value: a value
// with anything after its number is not a number, so a typo is reported rather than half read.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quintarello::import {

/// A decimal integer with an optional sign ("60", "-1", "+3"); nothing when the text is not
/// one or lies outside [low, high].
std::optional<std::int64_t> parseSfzInteger(std::string_view text, std::int64_t low,
                                            std::int64_t high);

/// A decimal number ("0.5", "-6", ".25", "1e-3"); nothing when the text is not one, is not
/// finite or lies outside [low, high].
std::optional<double> parseSfzNumber(std::string_view text, double low, double high);

/// A MIDI key as a number ("60") or a note name: a letter a to g in either case, an optional
/// sharp '#' or flat 'b', and an octave from -1 to 9, middle C being c4 = 60 ("c#4" = 61,
/// "eb-1" = 3). `shift` (the file's note and octave offsets) is added to the number; nothing
/// when the text is neither form or the key lies outside [low, high].
std::optional<int> parseSfzKey(std::string_view text, int shift, int low, int high);

}  // namespace quintarello::import
