/*
 * Turns an SFZ text into one preset of zones and the decoded samples they play. The tokens are
 * walked once, in order: a header opens a level, and the opcodes after it are checked and stored
 * in that level's settings. A region is finished when the next header or the end of the text
 * arrives, by laying its settings over those of its group, master and global. Unsupported things
 * become counted notes, while an invalid value or a sample past the memory limit stops the reading
 * with an error. The same walk can list an instrument's files without decoding them.
 */
#include "tools/import/sfz_reader.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/module_path.h"
#include "tools/import/sfz_sample_file.h"
#include "tools/import/sfz_text.h"
#include "tools/import/sfz_values.h"
#include "tools/utf8_text.h"

namespace quintarello::import {

namespace {

// The opcodes a region carries into the model, each set at most once a header level.
enum Op : int {
  kSample,
  kLoKey,
  kHiKey,
  kPitchKeycenter,
  kLoVel,
  kHiVel,
  kTune,
  kTranspose,
  kPitchKeytrack,
  kVolume,
  kPan,
  kLoopMode,
  kLoopStart,
  kLoopEnd,
  kOffset,
  kEnd,
  kAmpegDelay,
  kAmpegAttack,
  kAmpegHold,
  kAmpegDecay,
  kAmpegSustain,
  kAmpegRelease,
  kTrigger,
  kSeqPosition,
  kLoRand,
  kGroup,
  kOffBy,
  // Not an opcode but the size of a Settings array, which the values above index, so it stays
  // last.
  kOpCount
};

// How setOpcode parses a value. Text and Choice are kept in Setting::text and the others in
// Setting::number, except that a Key can also hold the word "sample" as text.
enum class Kind { Text, Key, Integer, Number, Choice };

struct OpcodeRule {
  std::string_view name;
  Op op;
  Kind kind;
  // Both ends are allowed values. They are read for Key, Integer and Number only.
  double low = 0.0, high = 0.0;
  // An empty entry ends the list, so a rule with fewer than five choices needs no count.
  std::array<std::string_view, 5> choices{};
};

// The largest 32-bit unsigned value, as the zones keep frame positions in 32 bits. A double holds
// it exactly.
constexpr double kMaxFrame = 4294967295.0;

// Ranges as the format states them where it does; wider ones (tune, volume) where players
// accept more and files use it. `key` sets three opcodes and is handled apart.
const OpcodeRule kRules[] = {
    {"sample", kSample, Kind::Text},
    {"lokey", kLoKey, Kind::Key, 0, 127},
    {"hikey", kHiKey, Kind::Key, -1, 127},  // -1: the region sounds on no key
    {"pitch_keycenter", kPitchKeycenter, Kind::Key, 0, 127},
    {"lovel", kLoVel, Kind::Integer, 0, 127},
    {"hivel", kHiVel, Kind::Integer, 0, 127},
    {"tune", kTune, Kind::Number, -9600, 9600},
    {"transpose", kTranspose, Kind::Integer, -127, 127},
    {"pitch_keytrack", kPitchKeytrack, Kind::Integer, -1200, 1200},
    {"volume", kVolume, Kind::Number, -144, 48},
    {"pan", kPan, Kind::Number, -100, 100},
    {"loop_mode",
     kLoopMode,
     Kind::Choice,
     0,
     0,
     {"no_loop", "one_shot", "loop_continuous", "loop_sustain"}},
    {"loopmode",
     kLoopMode,
     Kind::Choice,
     0,
     0,
     {"no_loop", "one_shot", "loop_continuous", "loop_sustain"}},
    {"loop_start", kLoopStart, Kind::Integer, 0, kMaxFrame},
    {"loopstart", kLoopStart, Kind::Integer, 0, kMaxFrame},
    {"loop_end", kLoopEnd, Kind::Integer, 0, kMaxFrame},
    {"loopend", kLoopEnd, Kind::Integer, 0, kMaxFrame},
    {"offset", kOffset, Kind::Integer, 0, kMaxFrame},
    {"end", kEnd, Kind::Integer, -1, kMaxFrame},  // -1: the region is silent
    {"ampeg_delay", kAmpegDelay, Kind::Number, 0, 100},
    {"ampeg_attack", kAmpegAttack, Kind::Number, 0, 100},
    {"ampeg_hold", kAmpegHold, Kind::Number, 0, 100},
    {"ampeg_decay", kAmpegDecay, Kind::Number, 0, 100},
    {"ampeg_sustain", kAmpegSustain, Kind::Number, 0, 100},
    {"ampeg_release", kAmpegRelease, Kind::Number, 0, 100},
    {"trigger",
     kTrigger,
     Kind::Choice,
     0,
     0,
     {"attack", "release", "first", "legato", "release_key"}},
    {"seq_position", kSeqPosition, Kind::Integer, 1, 100},
    {"lorand", kLoRand, Kind::Number, 0, 1},
    {"group", kGroup, Kind::Integer, 0, 65535},
    {"off_by", kOffBy, Kind::Integer, 0, 65535},
};

struct Setting {
  // Tells an opcode given as 0 from one not given: only the first overrides an outer level or a
  // default.
  bool set = false;
  double number = 0.0;
  std::string text;
  SfzLocation where;
};
using Settings = std::array<Setting, kOpCount>;

// Where the next opcode goes. None holds until the first header, and Ignored follows a header the
// reader does not know.
enum class Level { None, Control, Global, Master, Group, Region, Ignored };

// Things the reader noticed, each once with how often, in the order first seen.
class NoteList {
 public:
  /// A file of many made-up opcodes still gives a report one can read: past this many kinds
  /// the rest are counted together.
  static constexpr std::size_t kMaxKinds = 100;

  // A note already known is still counted after the limit is reached; only a new kind goes to the
  // common count.
  void add(const std::string& note) {
    if (auto known = index_.find(note); known != index_.end()) {
      ++counts_[known->second].second;
    } else if (counts_.size() < kMaxKinds) {
      // The size before the append is the position the new entry is about to take.
      index_.emplace(note, counts_.size());
      counts_.emplace_back(note, 1);
    } else {
      ++others_;
    }
  }
  void writeTo(std::vector<std::string>& notes) const {
    for (const auto& [note, count] : counts_) notes.push_back(note + times(count));
    if (others_ > 0) notes.push_back("further things not carried" + times(others_));
  }

 private:
  static std::string times(long count) {
    return count == 1 ? " (once)" : " (" + std::to_string(count) + " times)";
  }

  // Counts occurrences, not kinds: one late note seen twice adds two.
  long others_ = 0;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::pair<std::string, long>> counts_;
};

class SfzReader {
 public:
  SfzReader(const std::string& path, SourceInstrument& out, std::string& error, MemoryLimit& memory)
      : path_(path), out_(out), error_(error), memory_(memory) {
    directory_ = std::filesystem::path(path).parent_path().string();
    // A bare file name has no parent path, so the current folder stands in for it.
    if (directory_.empty()) directory_ = ".";
  }

  /// Makes read() name the sample files in `files` rather than decode them.
  void listSamplesIn(std::vector<std::string>& files) { listed_ = &files; }
  const std::vector<std::string>& textFiles() const { return text_.files; }

  bool read() {
    if (!readSfzText(path_, text_, error_)) return false;
    SourcePreset preset;
    preset.name = textName(std::filesystem::path(path_).stem().string());
    for (const SfzToken& token : text_.tokens) {
      const bool ok = token.kind == SfzToken::Kind::Header ? header(token, preset) : opcode(token);
      if (!ok) return false;
    }
    // The last region has no header after it to finish it.
    if (!finishRegion(preset)) return false;
    // Waits for the whole text, since the two halves of a pair may stand anywhere in it.
    joinPannedPairs(preset);
    if (preset.zones.empty()) notes_.add("no region with a sample: the instrument is silent");
    out_.presets.push_back(std::move(preset));
    // Written last, when the counts are final. Notes pushed straight into the list during the walk
    // therefore come before these.
    notes_.writeTo(out_.notes);
    return true;
  }

 private:
  bool fail(const SfzLocation& where, const std::string& what) {
    error_ = text_.describe(where) + ": " + what;
    return false;
  }

  bool header(const SfzToken& token, SourcePreset& preset) {
    // Comes before any level is cleared: the region still needs the group, master and global
    // settings it was written under.
    if (!finishRegion(preset)) return false;
    const std::string& name = token.name;
    if (name == "control") {
      level_ = Level::Control;
    } else if (name == "global") {
      // A new global also clears the levels beneath it, so nothing of an earlier master or group
      // reaches the regions that follow.
      global_ = master_ = group_ = Settings{};
      level_ = Level::Global;
      ++layer_;
    } else if (name == "master") {
      master_ = group_ = Settings{};
      level_ = Level::Master;
      ++layer_;
    } else if (name == "group") {
      group_ = Settings{};
      level_ = Level::Group;
      ++layer_;  // a group is a layer: its regions sound together over other groups'
    } else if (name == "region") {
      // The layer number stays as it is: regions under one group share a layer.
      region_ = Settings{};
      level_ = Level::Region;
    } else {
      notes_.add("header <" + name.substr(0, 40) + "> and its opcodes are not carried");
      level_ = Level::Ignored;
    }
    return true;
  }

  bool opcode(const SfzToken& token) {
    const std::string& name = token.name;
    switch (level_) {
      case Level::None:
        notes_.add("opcodes before the first header are not carried");
        return true;
      case Level::Ignored:
        return true;
      case Level::Control:
        return controlOpcode(token);
      default:
        break;
    }
    // Control, None and Ignored have returned above, so what remains after the three outer levels
    // is Region.
    Settings& settings = level_ == Level::Global   ? global_
                         : level_ == Level::Master ? master_
                         : level_ == Level::Group  ? group_
                                                   : region_;
    if (name == "key") {
      auto key = parseSfzKey(token.value, keyShift(), 0, 127);
      if (!key) return badValue(token, "a key 0..127 or a note name such as c#4");
      // These are ordinary settings, so the order in the text decides: key=60 followed by hikey=64
      // gives the keys 60 to 64 with root key 60.
      for (Op op : {kLoKey, kHiKey, kPitchKeycenter}) {
        settings[op] = Setting{true, static_cast<double>(*key), {}, token.where};
      }
      return true;
    }
    // Two spellings of an opcode, such as loop_mode and loopmode, share one slot, and the later
    // one in a header wins.
    for (const OpcodeRule& rule : kRules) {
      if (rule.name == name) return setOpcode(rule, token, settings[rule.op]);
    }
    if (name.rfind("amp_velcurve_", 0) == 0) return velocityPoint(token);
    notes_.add("opcode '" + name.substr(0, 40) + "' is not carried");
    return true;
  }

  bool controlOpcode(const SfzToken& token) {
    if (token.name == "default_path") {
      // Put before the sample name when a region is finished, not when the sample opcode is read.
      // A sample named in a group thus takes the path in force at the end of each region that uses
      // it.
      defaultPath_ = token.value;
    } else if (token.name == "note_offset") {
      auto value = parseSfzInteger(token.value, -127, 127);
      if (!value) return badValue(token, "an integer -127..127");
      // Used as each key is parsed, so keys read earlier keep the shift they were read with.
      noteOffset_ = static_cast<int>(*value);
    } else if (token.name == "octave_offset") {
      auto value = parseSfzInteger(token.value, -10, 10);
      if (!value) return badValue(token, "an integer -10..10");
      octaveOffset_ = static_cast<int>(*value);
    } else {
      notes_.add("opcode '" + token.name.substr(0, 40) + "' of <control> is not carried");
    }
    return true;
  }

  // In semitones: note_offset=2 with octave_offset=-1 gives 2 - 12 = -10.
  int keyShift() const { return noteOffset_ + 12 * octaveOffset_; }

  // amp_velcurve_N=G: a point of the velocity-to-gain curve. The player has one curve for the
  // whole instrument: the points of every header are gathered into it.
  bool velocityPoint(const SfzToken& token) {
    // 13 is the length of "amp_velcurve_". A suffix that is no velocity makes this an unknown
    // opcode, which is only noted, while a bad gain below stops the import.
    auto velocity = parseSfzInteger(token.name.substr(13), 0, 127);
    if (!velocity) {
      notes_.add("opcode '" + token.name.substr(0, 40) + "' is not carried");
      return true;
    }
    auto gain = parseSfzNumber(token.value, 0, 1);
    if (!gain) return badValue(token, "a number 0..1");
    auto& curve = out_.velocityCurve;
    for (auto& point : curve) {
      // A velocity has one point at most. New ones are appended, so the curve is in the order of
      // the text, not sorted by velocity.
      if (point.first == *velocity) {
        if (point.second != *gain)
          notes_.add("amp_velcurve_N differs between headers: the instrument keeps the last");
        point.second = *gain;
        return true;
      }
    }
    curve.emplace_back(static_cast<int>(*velocity), *gain);
    return true;
  }

  bool badValue(const SfzToken& token, const std::string& expected) {
    // A long value is cut to 60 bytes to keep the message readable.
    std::string shownValue = token.value.substr(0, 60);
    if (token.value.size() > 60) shownValue += "...";
    return fail(token.where, token.name + "=" + shownValue + " is not valid: expected " + expected);
  }

  static std::string range(const OpcodeRule& rule, const char* what) {
    auto number = [](double v) {
      // to_string writes six decimals, so 127 comes as "127.000000". Dropping the zeros leaves
      // "127.", and dropping the point leaves "127".
      std::string s = std::to_string(v);
      s.erase(s.find_last_not_of('0') + 1);
      if (!s.empty() && s.back() == '.') s.pop_back();
      return s;
    };
    return std::string(what) + " " + number(rule.low) + ".." + number(rule.high);
  }

  bool setOpcode(const OpcodeRule& rule, const SfzToken& token, Setting& setting) {
    // Built afresh, so that nothing of an earlier value survives: pitch_keycenter=60 after
    // pitch_keycenter=sample also clears the text that marks the latter.
    Setting value{true, 0.0, {}, token.where};
    switch (rule.kind) {
      case Kind::Text:
        value.text = token.value;
        break;
      case Kind::Key: {
        // The text is the mark here: finishRegion takes the root key from the sample when it is
        // not empty.
        if (rule.op == kPitchKeycenter && token.value == "sample") {
          value.text = "sample";
          break;
        }
        // hikey=-1 means "no key" whatever the offsets are.
        const int shift = (rule.op == kHiKey && token.value == "-1") ? 0 : keyShift();
        auto key = parseSfzKey(token.value, shift, static_cast<int>(rule.low),
                               static_cast<int>(rule.high));
        if (!key) return badValue(token, range(rule, "a key") + " or a note name such as c#4");
        value.number = *key;
        break;
      }
      case Kind::Integer: {
        auto number = parseSfzInteger(token.value, static_cast<std::int64_t>(rule.low),
                                      static_cast<std::int64_t>(rule.high));
        if (!number) return badValue(token, range(rule, "an integer"));
        value.number = static_cast<double>(*number);
        break;
      }
      case Kind::Number: {
        auto number = parseSfzNumber(token.value, rule.low, rule.high);
        if (!number) return badValue(token, range(rule, "a number"));
        value.number = *number;
        break;
      }
      case Kind::Choice: {
        std::string expected;
        // The list is walked to its end even after a match, as it also builds the text of the
        // error message.
        for (std::string_view choice : rule.choices) {
          if (choice.empty()) break;
          if (choice == token.value) value.text = token.value;
          expected += (expected.empty() ? "" : ", ") + std::string(choice);
        }
        if (value.text.empty()) return badValue(token, "one of " + expected);
        break;
      }
    }
    setting = std::move(value);
    return true;
  }

  // The region's opcodes with those of its group, master and global beneath them.
  Settings merged() const {
    // Starts from the outermost level and lets each nearer one overwrite what it sets. With
    // volume=-6 in the group and volume=0 in the region the result is 0, because a given 0 counts
    // as set.
    Settings result = global_;
    for (const Settings* level : {&master_, &group_, &region_}) {
      for (int op = 0; op < kOpCount; ++op) {
        if ((*level)[op].set) result[op] = (*level)[op];
      }
    }
    return result;
  }

  // Adds the open region to the preset, or leaves it out with a note. Both return true; false
  // means that the import has to stop. It does nothing when no region is open, so each header can
  // call it.
  bool finishRegion(SourcePreset& preset) {
    if (level_ != Level::Region) return true;
    level_ = Level::None;  // opcodes after a region's end belong to the next header
    const Settings s = merged();
    // The fallback is the value a region has when no level sets the opcode.
    auto number = [&](Op op, double fallback) { return s[op].set ? s[op].number : fallback; };

    if (!s[kSample].set || s[kSample].text.empty()) {
      notes_.add("regions without a sample are silent and left out");
      return true;
    }
    if (s[kSample].text.front() == '*') {
      notes_.add("regions of a generated sound (" + s[kSample].text.substr(0, 20) +
                 ") are left out");
      return true;
    }
    // Position 1 and a random range starting at 0 mark the first of a round robin. Both are also
    // the defaults, so ordinary regions pass.
    if (number(kSeqPosition, 1) > 1 || number(kLoRand, 0) > 0) {
      notes_.add("round robins: only the first region of each is kept");
      return true;
    }
    if (number(kEnd, 0) < 0) {
      notes_.add("regions with end=-1 are silent and left out");
      return true;
    }
    SourceZone zone;
    zone.layer = layer_;
    zone.keyLow = static_cast<int>(number(kLoKey, 0));
    zone.keyHigh = static_cast<int>(number(kHiKey, 127));
    zone.velocityLow = static_cast<int>(number(kLoVel, 0));
    zone.velocityHigh = static_cast<int>(number(kHiVel, 127));
    // This is where hikey=-1 ends up: even with the lowest lokey, 0 is above -1.
    if (zone.keyLow > zone.keyHigh || zone.velocityLow > zone.velocityHigh) {
      notes_.add("regions whose key or velocity range is empty never sound and are left out");
      return true;
    }
    if (s[kTrigger].set && s[kTrigger].text != "attack") {
      if (s[kTrigger].text == "release" || s[kTrigger].text == "release_key") {
        zone.triggerOnRelease = true;
      } else {
        notes_.add("trigger=" + s[kTrigger].text + " is played as trigger=attack");
      }
    }

    // Comes after the checks that need no audio, so a region left out by them causes no file to be
    // decoded or listed.
    const int sampleIndex = loadSample(s[kSample]);
    // Tested before the general negative case, which would take the stop for a sample that merely
    // cannot be read.
    if (sampleIndex == kStopImport) return false;
    if (sampleIndex < 0) return true;
    const SourceSample& sample = out_.samples[static_cast<std::size_t>(sampleIndex)];
    const std::uint64_t frames = sample.frameCount();
    zone.sample = sampleIndex;

    // Three cases: a key given as a number, pitch_keycenter=sample with the key the sample itself
    // carries, and 60 when nothing is set.
    zone.rootKey = s[kPitchKeycenter].set && s[kPitchKeycenter].text.empty()
                       ? static_cast<int>(s[kPitchKeycenter].number)
                   : s[kPitchKeycenter].set ? sample.originalKey
                                            : 60;
    // In cents: transpose=-1 with tune=50 gives -100 + 50 = -50.
    zone.tuneCents = number(kTune, 0) + 100.0 * number(kTranspose, 0);
    zone.scaleTuning = static_cast<int>(number(kPitchKeytrack, 100));
    // The opcode is a gain and the zone keeps a loss, so volume=-6 becomes 6.
    zone.attenuationDb = -number(kVolume, 0);
    // Hard left and right become exactly -1 and 1, the values joinPannedPairs compares with.
    zone.pan = number(kPan, 0) / 100.0;

    // Frames: the format counts end and loop_end as the last frame played, the model one past.
    // A fault of one region's frames is local: the nearest frames that play, or the region
    // left out where none do.
    zone.offset = static_cast<std::uint32_t>(number(kOffset, 0));
    // This also turns away a sample of no frames, as offset 0 is not below 0; the frames - 1
    // further down therefore cannot wrap.
    if (zone.offset >= frames) {
      notes_.add("regions whose offset is past their sample's end are left out");
      return true;
    }
    // With end=99 the zone's end is 100. In a sample of 50 frames the last frame is brought back
    // to 49 and the end is 50.
    if (s[kEnd].set) {
      double last = s[kEnd].number;
      if (last < zone.offset) {
        notes_.add("regions whose end comes before their offset are left out");
        return true;
      }
      if (last + 1 > static_cast<double>(frames)) {
        notes_.add("end past the sample's end is brought back to its last frame");
        last = static_cast<double>(frames - 1);
      }
      zone.end = static_cast<std::uint32_t>(last) + 1;
    }

    // The file's own loop end is one past the last frame, so equal values mean no loop.
    const bool fileLoops = sample.loopEnd > sample.loopStart;
    const std::string mode = s[kLoopMode].set ? s[kLoopMode].text
                             : fileLoops      ? "loop_continuous"
                                              : "no_loop";
    zone.oneShot = mode == "one_shot";
    zone.group = static_cast<int>(number(kGroup, 0));
    zone.offBy = static_cast<int>(number(kOffBy, 0));
    if (mode == "loop_continuous" || mode == "loop_sustain") {
      zone.loopMode = mode == "loop_continuous" ? LoopMode::Continuous : LoopMode::UntilRelease;
      // Start and end are chosen separately: the opcode, then the file's loop, then the whole
      // played part. An opcode for one of them can thus be combined with the file's value for the
      // other.
      const double start = s[kLoopStart].set ? s[kLoopStart].number
                           : fileLoops       ? sample.loopStart
                                             : 0.0;
      // Only the opcode needs the added frame: loop_end=999 gives 1000, while the file's value is
      // already one past. A zone end of 0 stands for the end of the sample.
      double end = s[kLoopEnd].set ? s[kLoopEnd].number + 1
                   : fileLoops     ? sample.loopEnd
                                   : static_cast<double>(zone.end ? zone.end : frames);
      if (end > static_cast<double>(frames)) {
        notes_.add("loop ends past the sample's end are brought back to it");
        end = static_cast<double>(frames);
      }
      // Compared after the end is brought back, so a loop lying wholly past the sample's end is
      // caught too.
      if (start >= end) {
        notes_.add("loops that hold no frame are played unlooped");
        zone.loopMode = LoopMode::None;
      } else {
        zone.loopStart = static_cast<std::uint32_t>(start);
        zone.loopEnd = static_cast<std::uint32_t>(end);
      }
    }

    zone.envelope.delay = number(kAmpegDelay, 0);
    zone.envelope.attack = number(kAmpegAttack, 0);
    zone.envelope.hold = number(kAmpegHold, 0);
    zone.envelope.decay = number(kAmpegDecay, 0);
    zone.envelope.release = number(kAmpegRelease, 0.001);
    // From percent to a loss in dB: 50 becomes 0.5 and about 6.02 dB. Zero is handled apart below,
    // as its logarithm has no finite value.
    const double sustain = number(kAmpegSustain, 100) / 100.0;
    // Silence at sustain is as far down as 16-bit data reaches and further: 144 dB.
    zone.envelope.sustainDb = sustain <= 1e-6 ? 144.0 : -20.0 * std::log10(sustain);
    if (zone.envelope.sustainDb < 0.0) zone.envelope.sustainDb = 0.0;

    preset.zones.push_back(zone);
    return true;
  }

  // Two mono regions panned hard left and hard right over the same keys and velocities, alike
  // in all else that sounds, are a stereo sample cut in two (as SoundFont editors export a
  // stereo pair): they become one stereo zone, left sample and right.
  void joinPannedPairs(SourcePreset& preset) {
    auto& zones = preset.zones;
    auto mono = [&](const SourceZone& z) {
      return out_.samples[static_cast<std::size_t>(z.sample)].channels == 1;
    };
    // Exact comparison is enough, as both sides come from the same parsing and arithmetic. One
    // sample panned to both sides is not a pair: the two indices must differ.
    auto alike = [&](const SourceZone& l, const SourceZone& r) {
      const SourceSample& a = out_.samples[static_cast<std::size_t>(l.sample)];
      const SourceSample& b = out_.samples[static_cast<std::size_t>(r.sample)];
      return l.sample != r.sample && a.rate == b.rate && l.keyLow == r.keyLow &&
             l.keyHigh == r.keyHigh && l.velocityLow == r.velocityLow &&
             l.velocityHigh == r.velocityHigh && l.rootKey == r.rootKey &&
             l.tuneCents == r.tuneCents && l.scaleTuning == r.scaleTuning &&
             l.triggerOnRelease == r.triggerOnRelease && l.attenuationDb == r.attenuationDb &&
             l.envelope == r.envelope && l.loopMode == r.loopMode && l.loopStart == r.loopStart &&
             l.loopEnd == r.loopEnd && l.offset == r.offset && l.end == r.end;
    };
    // Joined halves are marked and dropped at the end, so that the indices stay valid during the
    // search.
    std::vector<bool> gone(zones.size(), false);
    int joined = 0;
    for (std::size_t i = 0; i < zones.size(); ++i) {
      if (gone[i] || zones[i].pan != -1.0 || zones[i].rightSample >= 0 || !mono(zones[i])) continue;
      // Starts from 0 rather than i + 1, because the right half may come before the left one.
      for (std::size_t j = 0; j < zones.size(); ++j) {
        if (gone[j] || j == i || zones[j].pan != 1.0 || zones[j].rightSample >= 0 ||
            !mono(zones[j]) || !alike(zones[i], zones[j])) {
          continue;
        }
        // The left zone stays and takes the right one's sample. Its pan returns to the centre, as
        // the two channels now carry the sides.
        zones[i].rightSample = zones[j].sample;
        zones[i].pan = 0.0;
        gone[j] = true;
        ++joined;
        // A left half takes one partner; a further matching right half stays a mono zone.
        break;
      }
    }
    if (joined == 0) return;
    std::vector<SourceZone> kept;
    for (std::size_t i = 0; i < zones.size(); ++i) {
      if (!gone[i]) kept.push_back(std::move(zones[i]));
    }
    zones = std::move(kept);
    out_.notes.push_back(std::to_string(joined) +
                         " pairs of mono regions panned left and right play as stereo samples");
  }

  // The sample a region names, found as the player finds its files and decoded once; -1 for
  // one that is missing or cannot be read, whose regions are left out (said once a file, with
  // where it was first named) while the rest of the instrument is imported; kStopImport, with
  // the error set, for one past the import's memory.
  static constexpr int kStopImport = -2;
  int loadSample(const Setting& setting) {
    // Joined as plain text: a folder in default_path has to bring its own separator. The name
    // cannot be empty, since finishRegion turns away empty sample texts.
    std::string name = defaultPath_ + setting.text;
    platform::DataFileMatch match;
    // A name that starts with a separator is looked up from an empty base instead of the
    // instrument's folder.
    const std::string path = name.front() == '/' || name.front() == '\\'
                                 ? platform::resolveDataFile("", name.substr(1), &match)
                                 : platform::resolveDataFile(directory_, name, &match);
    // One file is decoded once, however its name is spelt (./a.wav, ././a.wav, a link).
    const FileIdentity identity = match.found ? identityOf(path) : FileIdentity{0, 0, path};
    // Failures are remembered as well, so a missing file is tried and described once, and its
    // later regions are only counted.
    if (auto known = sampleByFile_.find(identity); known != sampleByFile_.end()) {
      if (known->second < 0) notes_.add("regions whose sample cannot be read are left out");
      return known->second;
    }
    if (listed_ != nullptr) {
      // Only named: its regions go, as the instrument itself is not wanted.
      listed_->push_back(match.found ? path : name);
      // Recorded as unreadable, which lists the file once and makes its later regions drop out
      // above.
      sampleByFile_.emplace(identity, -1);
      return -1;
    }
    SourceSample sample;
    std::string why = "not found";
    // For a file that was not found the decoder is not called, and the reason stays "not found".
    if (!match.found || !decodeSampleFile(path, sample, why, memory_)) {
      // Past the import's memory the whole import stops: leaving the sample out would make
      // a set that silently lacks what the limit took.
      if (why.find("--max-memory") != std::string::npos) {
        // The memory case is recognised by the option's name in the decoder's message, so that
        // wording has to stay in step with the test here.
        fail(setting.where, "sample '" + name.substr(0, 200) + "' " + why);
        return kStopImport;
      }
      out_.notes.push_back(text_.describe(setting.where) + ": sample '" +
                           textName(name.substr(0, 200)) + "' " + why +
                           ": its regions are left out");
      notes_.add("regions whose sample cannot be read are left out");
      sampleByFile_.emplace(identity, -1);
      return -1;
    }
    sample.name = textName(std::filesystem::path(path).stem().string());
    // Zones refer to samples by this index, so entries must not be moved or removed while reading.
    const int index = static_cast<int>(out_.samples.size());
    out_.samples.push_back(std::move(sample));
    sampleByFile_.emplace(identity, index);
    return index;
  }

  // A file by its device and inode; by its path where the system does not say.
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;
    // Gives the map its order. Files known by device and inode have an empty path and compare by
    // those two alone.
    bool operator<(const FileIdentity& o) const {
      return std::tie(device, inode, path) < std::tie(o.device, o.inode, o.path);
    }
  };
  static FileIdentity identityOf(const std::string& path) {
    struct stat status {};
    // stat follows links, so a link and the file it leads to get the same identity.
    if (::stat(path.c_str(), &status) == 0) return {status.st_dev, status.st_ino, {}};
    return {0, 0, path};
  }

  // A file name as the set's text: UTF-8, its other bytes replaced and said so.
  std::string textName(const std::string& raw) {
    bool replaced = false;
    std::string text = tools::validUtf8(raw, &replaced);
    if (replaced) notes_.add("file names that are not UTF-8 have those bytes written as U+FFFD");
    return text;
  }

  std::string path_;
  std::string directory_;
  SourceInstrument& out_;
  std::string& error_;
  SfzText text_;
  NoteList notes_;
  Level level_ = Level::None;
  Settings global_, master_, group_, region_;
  // The values of <control> outlast the headers that follow: they change only when <control> sets
  // them again.
  std::string defaultPath_;
  int noteOffset_ = 0;
  int octaveOffset_ = 0;
  // Raised by each global, master and group header. Regions before the first of these are on layer
  // 0.
  int layer_ = 0;
  MemoryLimit& memory_;
  std::map<FileIdentity, int> sampleByFile_;  // -1: the file cannot be read
  // Null means that samples are decoded; otherwise their names are gathered here and no zone is
  // made.
  std::vector<std::string>* listed_ = nullptr;
};

}  // namespace

bool readSfzFile(const std::string& path, SourceInstrument& out, std::string& error) {
  // For callers that keep no memory count of their own: the default limit applies and the count is
  // dropped afterwards.
  MemoryLimit memory;
  return readSfzFile(path, out, error, memory);
}

bool readSfzFile(const std::string& path, SourceInstrument& out, std::string& error,
                 MemoryLimit& memory) {
  // Emptied here and again on failure, so the caller gets either a whole instrument or an empty
  // one.
  out = SourceInstrument{};
  error.clear();
  try {
    SfzReader reader(path, out, error, memory);
    if (reader.read()) return true;
  } catch (const std::bad_alloc&) {
    error = path + ": does not fit in memory";
  } catch (const std::exception& failure) {
    error = path + ": " + failure.what();
  }
  out = SourceInstrument{};
  return false;
}

bool listSfzFiles(const std::string& path, std::vector<std::string>& files, std::string& error) {
  files.clear();
  error.clear();
  try {
    // Receives the preset and notes of the walk, which are thrown away; only the file names are
    // wanted.
    SourceInstrument unused;
    MemoryLimit memory;
    std::vector<std::string> samples;
    SfzReader reader(path, unused, error, memory);
    reader.listSamplesIn(samples);
    if (reader.read()) {
      // The text files come first, then the samples in the order the regions first use them.
      files = reader.textFiles();
      files.insert(files.end(), samples.begin(), samples.end());
      return true;
    }
  } catch (const std::bad_alloc&) {
    error = path + ": does not fit in memory";
  } catch (const std::exception& failure) {
    error = path + ": " + failure.what();
  }
  files.clear();
  return false;
}

}  // namespace quintarello::import
