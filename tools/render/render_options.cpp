/*
 * Turns the command line into a RenderOptions, or throws std::invalid_argument with a message for
 * the user, and holds the help text. A loop over the arguments stores songs and options as they
 * come, with small parsers checking the form and range of single values. A run of checks then
 * refuses combinations that can be judged only once everything is read, since options may come in
 * any order. --soundfont switches other options on in the middle of those checks, so their order
 * matters.
 */
#include "tools/render/render_options.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace quintarello::render {

namespace {

// The integer limits reach the error messages through parseNumber, but the limits for seconds,
// decibels and effect levels are written out again in the messages of their parsers, and
// renderUsage repeats several of them as plain text. A limit changed here has to be changed there
// as well.
constexpr std::uint32_t kMinSampleRate = 8000;
constexpr std::uint32_t kMaxSampleRate = 768000;
constexpr std::int32_t kMaxBlockSize = 65536;
constexpr double kMaxTailSeconds = 3600.0;
constexpr double kMaxGainDb = 60.0;
constexpr int kMaxJobs = 1024;
constexpr double kMaxEffectLevel = 4.0;

// Reads a whole number that must take up all of `text`: std::from_chars skips no spaces and takes
// no plus sign, and `stop != end` refuses leftovers, so "512x" and "44100.5" throw. A number too
// large for the type comes back as an error code and gets the same message as one outside
// low..high; both ends of the range are allowed. Number has to be an integer type that
// std::to_string takes.
template <typename Number>
Number parseNumber(const std::string& option, const std::string& text, Number low, Number high) {
  Number value{};
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || text.empty() || value < low || value > high) {
    throw std::invalid_argument(option + " needs a number from " + std::to_string(low) + " to " +
                                std::to_string(high) + ", not '" + text + "'");
  }
  return value;
}

// Takes fractions and exponents, so "2.5" and "1e3" both pass. std::from_chars also reads "nan"
// and "inf": the test is written as !(value >= 0.0) because every comparison with NaN is false,
// and infinity fails the upper limit. A negative number must not get through, as tailSeconds uses
// one to mean the automatic tail.
double parseSeconds(const std::string& option, const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || text.empty() || !(value >= 0.0) ||
      value > kMaxTailSeconds) {
    throw std::invalid_argument(option + " needs seconds from 0 to 3600, not '" + text + "'");
  }
  return value;
}

// std::from_chars refuses a leading plus sign, which is natural to type for a gain, so one is
// stepped over: "+3.5" gives 3.5. A lone "+" then leaves nothing to read and is caught by begin ==
// end. The negated comparison refuses NaN along with values beyond 60 either way.
double parseGain(const std::string& option, const std::string& text) {
  double value = 0.0;
  const char* begin = text.data() + (text.rfind('+', 0) == 0 ? 1 : 0);
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop != end || begin == end || !(std::fabs(value) <= kMaxGainDb)) {
    throw std::invalid_argument(option + " needs decibels from -60 to 60, not '" + text + "'");
  }
  return value;
}

// "off" and "0" give the same 0.0, which RenderOptions defines as no effect, so callers have a
// single value to test. The negated comparison keeps NaN out, as in parseSeconds.
double parseEffectLevel(const std::string& option, const std::string& text) {
  if (text == "off") return 0.0;
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || text.empty() || !(value >= 0.0) ||
      value > kMaxEffectLevel) {
    throw std::invalid_argument(
        option + " needs off or a level from 0 to 4 (1: the default), not '" + text + "'");
  }
  return value;
}

}  // namespace

// A manifest makes a batch even with one song or none beside it. The checks in parseRenderOptions
// rely on this, because in a batch outputPath names a folder instead of a file.
bool isBatch(const RenderOptions& options) {
  return options.songs.size() > 1 || !options.manifestPath.empty();
}

// An option given twice keeps its last value, except that --gm and --no-gm refuse each other.
// --help and --version do not end the parsing: a bad option after them still throws.
RenderOptions parseRenderOptions(const std::vector<std::string>& arguments) {
  RenderOptions options;
  bool positionalOnly = false;
  bool gainGiven = false;
  std::string formatName;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    // A lone "-" counts as a song, as does an empty argument, which the test for empty must catch
    // before argument[0] is looked at. After "--" even names that begin with a dash are songs.
    if (positionalOnly || argument.empty() || argument[0] != '-' || argument == "-") {
      options.songs.push_back(argument);
      continue;
    }
    if (argument == "--") {
      positionalOnly = true;
      continue;
    }
    std::string name = argument;
    std::optional<std::string> attached;
    // Only long options may carry their value after an equals sign, and the first one splits:
    // "--output=a=b.wav" gives the name "--output" and the value "a=b.wav". A short "-o=x" stays
    // whole and ends as an unknown option.
    if (auto equals = argument.find('=');
        argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = argument.substr(0, equals);
      attached = argument.substr(equals + 1);
    }
    // Returns the attached value, or else takes the next argument and moves `i` past it so that
    // the loop does not read it again as a song or option. The next argument is taken whatever it
    // looks like, which lets "--gain -3" and "-o -" work. Call it once per option, since a second
    // call could consume another argument.
    auto value = [&]() -> std::string {
      if (attached) return *attached;
      if (i + 1 >= arguments.size()) throw std::invalid_argument(name + " needs a value");
      return arguments[++i];
    };
    // `attached` is an optional so that "--quiet=", with an empty value, is still told from
    // "--quiet" and refused.
    auto noValue = [&] {
      if (attached) throw std::invalid_argument(name + " takes no value");
    };
    if (name == "-o" || name == "--output") {
      options.outputPath = value();
      if (options.outputPath.empty()) throw std::invalid_argument(name + " needs a file name");
    } else if (name == "--plugin") {
      options.pluginPath = value();
      if (options.pluginPath.empty()) throw std::invalid_argument(name + " needs a file name");
    } else if (name == "--program") {
      // The range starts at 0, so the default of -1 cannot be typed and still tells that no
      // program was asked for. The upper end is 1048576.
      options.program = parseNumber<std::int32_t>(name, value(), 0, 1 << 20);
    } else if (name == "--sample-rate") {
      options.sampleRate =
          parseNumber<std::uint32_t>(name, value(), kMinSampleRate, kMaxSampleRate);
    } else if (name == "--block-size") {
      options.blockSize = parseNumber<std::int32_t>(name, value(), 1, kMaxBlockSize);
    } else if (name == "--tail") {
      options.tailSeconds = parseSeconds(name, value());
    } else if (name == "--format") {
      std::string text = value();
      AudioFormat format{};
      if (!parseAudioFormat(text, format)) {
        throw std::invalid_argument("--format must be wav16, wav24, float, flac or flac24, not '" +
                                    text + "'");
      }
      options.format = format;
      // Kept as typed for the message about a contradicting extension, which comes after the loop.
      formatName = text;
    } else if (name == "--gain") {
      options.gainDb = parseGain(name, value());
      gainGiven = true;
    } else if (name == "--normalize") {
      noValue();
      options.normalize = true;
    } else if (name == "--sustain") {
      noValue();
      options.sustain = true;
    } else if (name == "--per-channel") {
      noValue();
      options.perChannel = true;
    } else if (name == "--gm" || name == "--no-gm") {
      noValue();
      const bool on = name == "--gm";
      // Repeating the same one of the two is harmless; only a change of mind throws.
      if (options.generalMidi && *options.generalMidi != on) {
        throw std::invalid_argument("--gm and --no-gm contradict each other; give one");
      }
      options.generalMidi = on;
    } else if (name == "--jobs" || name == "-j") {
      options.jobs = parseNumber<int>(name, value(), 1, kMaxJobs);
    } else if (name == "--manifest") {
      options.manifestPath = value();
      if (options.manifestPath.empty()) throw std::invalid_argument(name + " needs a file name");
    } else if (name == "--sample-data") {
      options.sampleData = value();
      if (options.sampleData.empty()) throw std::invalid_argument(name + " needs a folder");
    } else if (name == "--soundfont") {
      options.soundFont = value();
      if (options.soundFont.empty()) throw std::invalid_argument(name + " needs a file name");
    } else if (name == "--no-cache") {
      noValue();
      options.noCache = true;
    } else if (name == "--reverb") {
      options.reverb = parseEffectLevel(name, value());
    } else if (name == "--chorus") {
      options.chorus = parseEffectLevel(name, value());
    } else if (name == "--stems") {
      options.stemsDir = value();
      if (options.stemsDir.empty()) throw std::invalid_argument(name + " needs a folder");
    } else if (name == "-q" || name == "--quiet") {
      noValue();
      options.quiet = true;
    } else if (name == "-h" || name == "--help") {
      noValue();
      options.help = true;
    } else if (name == "--version") {
      noValue();
      options.version = true;
    } else {
      throw std::invalid_argument("unknown option " + name);
    }
  }
  if (!options.songs.empty()) options.midiPath = options.songs.front();
  // Asking for the help or the version needs no song, and a manifest can bring the songs itself.
  if (!options.help && !options.version && options.songs.empty() && options.manifestPath.empty()) {
    throw std::invalid_argument("no MIDI file given");
  }
  if (isBatch(options) && options.outputPath == "-") {
    throw std::invalid_argument(
        "several songs cannot all go to standard output; -o names their folder");
  }
  // This block has to come before the checks on --stems and --gm below. It turns on perChannel,
  // which both of them require, so "--soundfont F --stems D" passes without --per-channel being
  // typed.
  if (!options.soundFont.empty()) {
    if (!options.pluginPath.empty() || !options.sampleData.empty()) {
      throw std::invalid_argument(
          "--soundfont plays our instrument with the imported set; it takes no --plugin or "
          "--sample-data");
    }
    // The first test asks whether either option was given, the second which one: an unset value
    // passes and becomes true below, while an explicit --no-gm throws.
    if (options.generalMidi && !*options.generalMidi) {
      throw std::invalid_argument("--soundfont plays in General MIDI mode; it takes no --no-gm");
    }
    options.perChannel = true;
    options.generalMidi = true;
  }
  if (options.noCache && options.soundFont.empty()) {
    throw std::invalid_argument("--no-cache is for --soundfont");
  }
  if (!options.stemsDir.empty() && !options.perChannel) {
    throw std::invalid_argument("--stems writes one file per channel; give --per-channel too");
  }
  if (!options.stemsDir.empty() && options.normalize) {
    throw std::invalid_argument(
        "--stems and --normalize: the stems keep the mix's gain; give "
        "--gain instead");
  }
  // Tests the flag instead of the value, because "--gain 0" leaves gainDb at its default and would
  // otherwise go unnoticed beside --normalize.
  if (gainGiven && options.normalize) {
    throw std::invalid_argument("--gain and --normalize both set the level; give one");
  }
  // The value itself tells which option was typed, so the message can name it. Help and version
  // requests are let through.
  if (options.generalMidi && !options.perChannel && !options.help && !options.version) {
    throw std::invalid_argument(
        std::string(*options.generalMidi ? "--gm" : "--no-gm") +
        " chooses how --per-channel selects programs; give --per-channel too");
  }
  // Left out for a batch, where the output is a folder and its name says nothing about the format.
  // formatName is set wherever options.format is, so the message can repeat the user's own word.
  if (options.format && !isBatch(options) &&
      extensionContradicts(options.outputPath, *options.format)) {
    throw std::invalid_argument("--format " + formatName + " (" + describe(*options.format) +
                                ") contradicts the extension " +
                                std::filesystem::path(options.outputPath).extension().string() +
                                " of the output '" + options.outputPath + "'");
  }
  return options;
}

// The raw string starts right after its opening parenthesis, so no blank line comes first, and it
// ends at the first closing parenthesis followed directly by a double quote; the text must not
// contain that pair. Defaults are typed by hand here, such as 44100 and 512, and have to follow
// RenderOptions.
std::string renderUsage() {
  return R"(Usage: quintarello-render [options] SONG.mid...

Plays Standard MIDI Files (format 0 or 1) through a VST 2.4 or LV2 instrument and writes
the audio.

Options:
  -o, --output FILE     audio file to write (default: SONG.wav, or SONG.flac for FLAC);
                        - for standard output; its extension picks the format unless
                        --format does (an extension that contradicts it is an error).
                        With several songs: the folder their files go to (NAME.wav)
  -j, --jobs N          with several songs, render N side by side (default: the
                        processors the process may use)
      --manifest FILE   render the songs FILE lists, one a line: SONG, or SONG, a tab
                        and its OUTPUT (- reads the list from standard input)
      --plugin MODULE   VST 2.4 instrument module (default: the Quintarello module),
                        or an LV2 instrument: its bundle (DIR.lv2) or its URI
      --sample-data DIR our instrument (the module, or its LV2 bundle) playing the set
                        in DIR instead of the SampleData beside it
      --soundfont FILE  import FILE (.sf2, .sf3, .sfz) on first use into the cache
                        ($XDG_CACHE_HOME/quintarello), then play it on our instrument
                        with --per-channel --gm
      --no-cache        with --soundfont, import into a temporary set used once
      --program N       select program N in the instrument before playing
      --per-channel     one instrument per MIDI channel, mixed; a channel's program
                        changes select that instrument's program at their exact frame
      --gm              with --per-channel, select programs as General MIDI does on an
                        imported General MIDI set: channel 10 plays program 128 (the drum
                        kit) throughout; on another channel a bank select MSB of 120, 126
                        or 127 (GM2's and XG's drum banks) makes its next program change
                        select 128. The default when the plug-in is the Quintarello
                        instrument and its program 128 holds key zones
      --no-gm           with --per-channel, each program change selects the program it
                        names, on every channel
      --reverb off|L    in General MIDI mode, each channel's controller 91 (default 40)
                        sends to a reverb mixed after the instruments, returned at level
                        L (0 to 4, default 1); off: no reverb
      --chorus off|L    the same for controller 93 (default 0) and a chorus
      --stems DIR       with --per-channel, also one file per channel in DIR
                        (SONG.chNN.wav: its dry part and its share of the effects);
                        the stems sum to the mix
      --sample-rate HZ  frames per second, 8000 to 768000 (default 44100)
      --block-size N    frames per processing block, 1 to 65536 (default 512)
      --tail SECONDS    render exactly this long after the last event (default: until
                        the output stays below -90 dBFS for a second, at most 60 s)
      --format F        wav16 (default), wav24, float (32-bit float WAV), flac, flac24
      --gain DB         scale the output by DB decibels, -60 to 60, before it is written
      --normalize       scale the output so that its peak is -1 dBFS (the render is kept
                        in a temporary file until its peak is known)
      --sustain         hold each note-off while the channel's sustain pedal (controller
                        64) is down, and send it when the pedal comes up; the Quintarello
                        instrument itself ignores the pedal
  -q, --quiet           no progress bar and no summary
  -h, --help            show this text
      --version         show the version

The output is written to a temporary file first and appears only when complete; a
symbolic link keeps pointing at the file it names, which gets the new render. A character
device (such as /dev/null), a FIFO or - is written as the render goes, a WAV header there
giving the sizes of a stream of unknown length. An output that is one of the inputs, a
directory, a socket or a block device is refused before anything is rendered.

Exit status: 0 written; 1 failed (no file replaced); 2 bad command line; 3 written, but
the output is digital silence. A batch goes on past a failed song and exits with 1 when any
failed, else 3 when any was silent.
)";
}

}  // namespace quintarello::render
