/*
 * Turns the argument list into one ImportOptions, or throws std::invalid_argument with a message
 * that main prints before it exits with 2. A single pass over the arguments fills the options, and
 * small converters check each number, preset choice and size as it is met, so the first bad
 * argument ends the parse. What depends on the whole line, such as a missing input or output, is
 * checked after the pass. The planner later relies on the ranges enforced here.
 */
#include "tools/import/import_options.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace quintarello::import {

namespace {

long number(const std::string& option, const std::string& text, long low, long high) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // An empty text would otherwise pass as 0, since strtol then stops at once on the terminator.
  // Trailing characters ("12x") are refused too, and a number too big for long comes back as
  // LONG_MAX or LONG_MIN, which the range refuses.
  if (text.empty() || *end != '\0' || value < low || value > high) {
    throw std::invalid_argument(option + " wants a whole number from " + std::to_string(low) +
                                " to " + std::to_string(high) + ", not \"" + text + "\"");
  }
  return value;
}

// BANK:PRESET or PRESET (bank 0), then =PROGRAM or nothing.
PresetChoice presetChoice(const std::string& text) {
  PresetChoice c;
  std::string left = text;
  // The program is split off first, so that the colon is sought only in what is left: "128:0=5"
  // gives program 5, then bank 128, then preset 0. Without "=", the planner chooses the program
  // from the bank and preset.
  if (const auto eq = text.find('='); eq != std::string::npos) {
    c.program = static_cast<int>(number("--preset", text.substr(eq + 1), 0, 128));
    left = text.substr(0, eq);
  }
  if (const auto colon = left.find(':'); colon != std::string::npos) {
    c.bank = static_cast<int>(number("--preset", left.substr(0, colon), 0, 128));
    left = left.substr(colon + 1);
  }
  c.preset = static_cast<int>(number("--preset", left, 0, 127));
  return c;
}

std::uint64_t size(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Everything strtod did not read must be exactly one unit: "1.5M" gives 1500000, while "250MB"
  // leaves "MB" and is refused. The units are decimal, so K is 1000 and not 1024.
  const std::string unit = end;
  double scale = 1;
  if (unit == "K" || unit == "k")
    scale = 1e3;
  else if (unit == "M")
    scale = 1e6;
  else if (unit == "G")
    scale = 1e9;
  else if (!unit.empty())
    throw std::invalid_argument(option + " wants bytes, optionally with K, M or G: \"" + text +
                                "\"");
  // Written as a negation so that NaN is refused along with zero and negatives. The upper bound
  // also stops infinity and keeps the cast below within 64 bits.
  if (!(value > 0) || value * scale > 1e15)
    throw std::invalid_argument(option + " wants a positive size: \"" + text + "\"");
  return static_cast<std::uint64_t>(value * scale);
}

}  // namespace

ImportOptions parseImportOptions(const std::vector<std::string>& arguments) {
  ImportOptions o;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // Takes the next argument and moves the loop past it. It may start with a dash, which
    // "--drum-kit -1" needs. The name `a` refers to the option itself, so messages still give it
    // after `i` has moved.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw std::invalid_argument(a + " wants a value");
      return arguments[++i];
    };
    if (a == "-h" || a == "--help")
      o.help = true;
    else if (a == "-o" || a == "--output")
      o.output = value();
    else if (a == "--rate")
      o.plan.rate = static_cast<std::uint32_t>(number(a, value(), 8000, 192000));
    else if (a == "--sustain") {
      const std::string& v = value();
      char* end = nullptr;
      o.plan.sustainSeconds = std::strtod(v.c_str(), &end);
      // The range test is negated so that NaN fails it; an empty value reads as 0 and fails it as
      // well.
      if (*end != '\0' || !(o.plan.sustainSeconds >= 0.1 && o.plan.sustainSeconds <= 60)) {
        throw std::invalid_argument("--sustain wants seconds from 0.1 to 60, not \"" + v + "\"");
      }
    } else if (a == "--velocity")
      o.plan.velocity = static_cast<int>(number(a, value(), 1, 127));
    else if (a == "--bank")
      o.plan.bank = static_cast<int>(number(a, value(), 0, 128));
    else if (a == "--drum-kit")
      o.plan.drumKit = static_cast<int>(number(a, value(), -1, 127));
    else if (a == "--preset")
      o.plan.presets.push_back(presetChoice(value()));
    else if (a == "--program")
      o.plan.program = static_cast<int>(number(a, value(), 0, 128));
    else if (a == "--max-size")
      o.plan.maxBytes = size(a, value());
    else if (a == "--max-memory")
      o.maxMemory = size(a, value());
    else if (a == "--chord")
      o.plan.chordNotes = static_cast<int>(number(a, value(), 1, 16));
    else if (a == "--force")
      o.force = true;
    else if (a == "--plain")
      o.plan.plain = true;
    else if (a == "--attenuation") {
      const std::string& v = value();
      if (v != "literal" && v != "soundfont")
        throw std::invalid_argument("--attenuation wants soundfont or literal, not \"" + v + "\"");
      o.plan.literalAttenuation = v == "literal";
    } else if (a == "--json")
      o.json = true;
    else if (a == "-q" || a == "--quiet")
      o.quiet = true;
    else if (a == "--list")
      o.list = true;
    else if (!a.empty() && a[0] == '-')
      throw std::invalid_argument("unknown option " + a + " (see --help)");
    else if (o.input.empty())
      o.input = a;
    else
      throw std::invalid_argument("one input file only: " + a);
  }
  // Help needs no input or output, so it returns before those checks; a bad argument elsewhere on
  // the line has still thrown by then.
  if (o.help) return o;
  if (o.input.empty()) throw std::invalid_argument("no input file (see --help)");
  // Listing stops before a set is written, so it needs no folder.
  if (!o.list && o.output.empty()) throw std::invalid_argument("no output folder: -o DIR");
  return o;
}

// The defaults in this text are typed by hand, not read from the option structs: a changed default
// must be changed here too.
std::string importUsage() {
  return R"(usage: quintarello-import INPUT.sf2|.sf3|.sfz -o DIR [options]
Turns a SoundFont or SFZ instrument into a SampleData folder the instrument plays.
  -o, --output DIR    the folder to write (refused when it exists, unless --force)
  --force             replace an existing set in DIR once the new one is complete
  --plain             only the plain level of the set format: loops unrolled, one velocity
                      layer, no pan, release times or choke groups (the default is an
                      extended set, with extensions.txt)
  --rate HZ           the rate the set is made for (default 44100)
  --sustain SECONDS   with --plain: looped samples are unrolled to this length (default 4)
  --velocity V        with --plain: the velocity layer each key keeps (default 100)
  --attenuation A     soundfont (default): 0.4 of a SoundFont's attenuation, as SoundFont
                      players apply it; literal: the whole of it, as the format states it
  --bank B            the bank whose presets 0..127 become programs 0..127 (default 0)
  --drum-kit N        the preset of bank 128 that becomes program 128 (default 0, -1: none)
  --preset [BANK:]N[=PROGRAM]  import only the named presets (repeatable)
  --program P         put the one instrument (an SFZ file, or one --preset) into program P
  --max-size BYTES    bound the set (K, M, G): sustains are shortened first
  --chord N           the dense chord whose peak the report gives, in notes (default 6)
  --max-memory BYTES  the memory for the decoded samples and the waves being made (K, M, G;
                      default 1G): an input that needs more stops with a message
  --json              the report as JSON on standard output
  --list              list the source's presets and stop
  -q, --quiet         no progress bar and no report, only errors and the summary
)";
}

}  // namespace quintarello::import
