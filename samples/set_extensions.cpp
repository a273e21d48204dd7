/*
 * Turns the lines of a set's extensions file, and the name=value fields of sample and zone lines,
 * into bounded settings. readSetExtensions hands the pieces of the file in order to an
 * ExtensionsReader; the first piece decides whether the rest is read at all, and finish() then
 * builds the velocity gain table. Attribute fields take a second path: readAttributes drives
 * SampleAttributes or ZoneAttributes through take() for each field and finish() at the end. Both
 * paths parse numbers with readPlainDecimal, and a setting outside its range is held to it and
 * reported as clamped, not dropped.
 */
#include "samples/set_extensions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>

#include "samples/load_observer.h"
#include "samples/text_file.h"

namespace quintarello {

namespace {

constexpr std::string_view kVersionKeyword = "extensions";
// One more than the longest setting needs, because splitFields stops counting here:
// "velocity,64,0.5,9" must show as 4 fields to be refused as malformed.
constexpr int kMaxLineFields = 4;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// `value` held to lo..hi; true when it was already inside.
bool holdTo(double& value, double lo, double hi) {
  // Clamping does not remove a NaN, so the integer casts made after this call rely on
  // readPlainDecimal letting only finite numbers through.
  const double held = std::clamp(value, lo, hi);
  const bool inside = held == value;
  value = held;
  return inside;
}

void fillLinear(std::array<double, kKeyCount>& gains) {
  // Dividing by the double 127.0 avoids integer division; velocity 64 gives about 0.504 and 127
  // exactly 1.
  for (int v = 0; v < kKeyCount; ++v) gains[static_cast<std::size_t>(v)] = v / 127.0;
}

// The table's points joined by straight lines; 0 and 127 are points unless given.
void fillTable(std::array<double, kKeyCount>& gains, const std::array<double, kKeyCount>& points,
               const std::array<bool, kKeyCount>& given) {
  // Worked on as copies, since the missing end points are filled in below. With no points given at
  // all, the result is the same straight line as the linear curve.
  std::array<double, kKeyCount> value = points;
  std::array<bool, kKeyCount> known = given;
  if (!known[0]) value[0] = 0.0;
  if (!known[kKeyCount - 1]) value[kKeyCount - 1] = 1.0;
  known[0] = known[kKeyCount - 1] = true;
  int left = 0;
  for (int v = 1; v < kKeyCount; ++v) {
    if (!known[static_cast<std::size_t>(v)]) continue;
    const double a = value[static_cast<std::size_t>(left)];
    const double b = value[static_cast<std::size_t>(v)];
    // Each pass fills one segment between neighbouring points. With only 64 given as 0.8, the
    // first segment runs 0 to 64 and puts 0.4 at 32; the second climbs from 0.8 to the default 1.0
    // at 127. The right end takes b itself, so a given point is stored without rounding.
    for (int u = left; u <= v; ++u) {
      gains[static_cast<std::size_t>(u)] =
          u == v ? b : a + (b - a) * static_cast<double>(u - left) / static_cast<double>(v - left);
    }
    left = v;
  }
}

// Holds the state between lines: first_ until the version line has been judged, refused_ from then
// on if it failed. Pieces must arrive in file order, with finish() called after the last. The
// observer is borrowed and may be null.
class ExtensionsReader {
 public:
  explicit ExtensionsReader(LoadObserver* observer) : observer_(observer) {}

  void handleLine(std::string_view line, const TextPosition& at) {
    std::string_view fields[kMaxLineFields];
    const int count = splitFields(line, fields, kMaxLineFields);
    if (first_) {
      first_ = false;
      double version = 0.0;
      // The version is compared as a number, so "extensions,1.0" passes too. A third field, a
      // blank before the number or a '#' line placed first makes the whole set plain.
      const bool isVersion = count == 2 && fields[0] == kVersionKeyword && !at.continuesLine &&
                             readPlainDecimal(fields[1], version) &&
                             version == static_cast<double>(kExtensionsVersion);
      refused_ = !isVersion;
      report(at, line, isVersion ? ExtensionLineKind::version : ExtensionLineKind::refusedVersion);
      return;
    }
    if (refused_) return report(at, line, ExtensionLineKind::notRead);
    // The count is tested first: without fields, fields[0] is an empty view with no character to
    // look at. A field that splitFields does return has at least one.
    if (count == 0 || fields[0][0] == '#') return report(at, line, ExtensionLineKind::comment);
    report(at, line, setting(fields, count));
  }

  // The gains are computed only here, so the curve line and the velocity points may come in any
  // order. Points given without the table curve have no effect. An empty file leaves first_ true
  // and gives a plain set.
  SetExtensions finish() const {
    if (first_ || refused_) return SetExtensions::plain();
    SetExtensions result = set_;
    result.enabled = true;
    switch (result.curve) {
      case VelocityCurve::kLinear:
        fillLinear(result.velocityGain);
        break;
      case VelocityCurve::kSoundFont:
        for (int v = 0; v < kKeyCount; ++v) {
          const double x = v / 127.0;
          result.velocityGain[static_cast<std::size_t>(v)] = x * x;
        }
        break;
      case VelocityCurve::kTable:
        fillTable(result.velocityGain, points_, given_);
        break;
    }
    return result;
  }

 private:
  // A repeated keyword overwrites the earlier value, so the last line wins.
  ExtensionLineKind setting(const std::string_view* fields, int count) {
    const std::string_view keyword = fields[0];
    if (keyword == "velocity-curve") {
      if (count != 2) return ExtensionLineKind::malformed;
      if (fields[1] == "linear") {
        set_.curve = VelocityCurve::kLinear;
      } else if (fields[1] == "soundfont") {
        set_.curve = VelocityCurve::kSoundFont;
      } else if (fields[1] == "table") {
        set_.curve = VelocityCurve::kTable;
      } else {
        return ExtensionLineKind::malformed;
      }
      return ExtensionLineKind::setting;
    }
    double values[2] = {};
    const int wanted = keyword == "velocity" ? 2 : 1;
    if (keyword != "rate" && keyword != "voices" && keyword != "velocity")
      return ExtensionLineKind::unknownKeyword;
    if (count != wanted + 1) return ExtensionLineKind::malformed;
    // Both numbers are parsed before anything is stored, so a malformed line leaves the settings
    // as they were.
    for (int i = 0; i < wanted; ++i) {
      if (!readPlainDecimal(fields[i + 1], values[i])) return ExtensionLineKind::malformed;
    }
    bool inside = true;
    if (keyword == "rate") {
      inside = holdTo(values[0], 8000.0, 384000.0);
      set_.rate = values[0];
    } else if (keyword == "voices") {
      // Held to the range before the cast, which then cannot overflow; a fraction is cut off and
      // reported as clamped.
      inside = holdTo(values[0], kMinVoices, kMaxVoices);
      set_.voices = static_cast<std::int32_t>(values[0]);
      inside = inside && static_cast<double>(set_.voices) == values[0];
    } else {
      inside = holdTo(values[0], 0.0, 127.0);
      const auto velocity = static_cast<std::size_t>(values[0]);
      // The gain's holdTo stands first in the && chain so that it runs even when the velocity was
      // out of range; with `inside` first it would be skipped and an unbounded gain stored.
      // "velocity,64.5,2" sets point 64 to 1.0 and counts as clamped.
      inside = holdTo(values[1], 0.0, 1.0) && inside && static_cast<double>(velocity) == values[0];
      points_[velocity] = values[1];
      given_[velocity] = true;
    }
    return inside ? ExtensionLineKind::setting : ExtensionLineKind::clamped;
  }

  void report(const TextPosition& at, std::string_view line, ExtensionLineKind kind) const {
    if (observer_ != nullptr) observer_->extensionsLine(at, line, kind);
  }

  LoadObserver* observer_;
  SetExtensions set_;
  std::array<double, kKeyCount> points_{};
  std::array<bool, kKeyCount> given_{};
  bool first_ = true;
  bool refused_ = false;
};

// One `name=value` field split; false when it has no '=' or its value is no plain decimal.
bool splitAttribute(std::string_view field, std::string_view& name, double& value) {
  // Splits at the first '=', so "pan=1=2" leaves "1=2" as the value, which is malformed. An empty
  // name passes here and ends as unknownName in take().
  const std::size_t eq = field.find('=');
  if (eq == std::string_view::npos) return false;
  name = field.substr(0, eq);
  return readPlainDecimal(field.substr(eq + 1), value);
}

// A whole number held to lo..hi; `inside` false when it was outside or had a fraction.
std::int64_t wholeIn(double value, double lo, double hi, bool& inside) {
  double held = value;
  inside = holdTo(held, lo, hi);
  // Floored after clamping, which stays within range because the callers' limits are whole: 2.7 in
  // 0..2 is first held to 2, while 1.5 becomes 1. Both clear `inside`.
  const double whole = std::floor(held);
  inside = inside && whole == held;
  return static_cast<std::int64_t>(whole);
}

LoopMode loopModeOf(double value, bool& inside) {
  // The range 0..2 matches the enumerators of LoopMode, so the cast cannot yield an unnamed value;
  // loop=5 becomes kUntilRelease.
  return static_cast<LoopMode>(wholeIn(value, 0.0, 2.0, inside));
}

// Sample attributes: loop points are taken as given and checked against the sample once it is
// loaded; a loop needs both of them, in order.
class SampleAttributes {
 public:
  explicit SampleAttributes(SampleExtras& extras) : extras_(extras) {}

  AttributeOutcome take(std::string_view name, double value) {
    bool inside = true;
    if (name == "loop-start") {
      // The start stops one short of the limit and the end begins at 1, so either extreme still
      // leaves room for a partner with start below end.
      loopStart_ = wholeIn(value, 0.0, kFrameIndexLimit - 1.0, inside);
      hasStart_ = true;
    } else if (name == "loop-end") {
      loopEnd_ = wholeIn(value, 1.0, kFrameIndexLimit, inside);
      hasEnd_ = true;
    } else if (name == "loop") {
      mode_ = loopModeOf(value, inside);
    } else if (name == "tune") {
      inside = holdTo(value, -1200.0, 1200.0);
      extras_.tuneCents = value;
    } else if (name == "release") {
      inside = holdTo(value, 0.0, kMaxReleaseSeconds);
      extras_.releaseSeconds = value;
    } else if (name == "pan") {
      inside = holdTo(value, -100.0, 100.0);
      extras_.pan = value;
    } else {
      return AttributeOutcome::unknownName;
    }
    return inside ? AttributeOutcome::taken : AttributeOutcome::clamped;
  }

  // The loop waits for the end of the line because its three attributes may come in any order. If
  // a point or the mode is missing, or start and end are equal, extras_ keeps the loop fields it
  // came with.
  void finish() {
    if (hasStart_ && hasEnd_ && loopStart_ < loopEnd_ && mode_ != LoopMode::kNone) {
      extras_.loopStart = static_cast<std::uint32_t>(loopStart_);
      extras_.loopEnd = static_cast<std::uint32_t>(loopEnd_);
      extras_.loop = mode_;
    }
  }

 private:
  SampleExtras& extras_;
  std::int64_t loopStart_ = 0;
  std::int64_t loopEnd_ = 0;
  bool hasStart_ = false;
  bool hasEnd_ = false;
  LoopMode mode_ = LoopMode::kNone;
};

// Writes each attribute straight into the extras; nothing is held back for the end of the line, so
// finish() is empty. It exists because readAttributes calls it on either class.
class ZoneAttributes {
 public:
  explicit ZoneAttributes(ZoneExtras& extras) : extras_(extras) {}

  AttributeOutcome take(std::string_view name, double value) {
    bool inside = true;
    if (name == "lovel") {
      extras_.lowVelocity = static_cast<std::int32_t>(wholeIn(value, 1.0, 127.0, inside));
    } else if (name == "hivel") {
      extras_.highVelocity = static_cast<std::int32_t>(wholeIn(value, 1.0, 127.0, inside));
    } else if (name == "pan") {
      inside = holdTo(value, -100.0, 100.0);
      extras_.pan = value;
    } else if (name == "gain") {
      inside = holdTo(value, -144.0, 24.0);
      extras_.gainDb = value;
    } else if (name == "release") {
      inside = holdTo(value, 0.0, kMaxReleaseSeconds);
      extras_.releaseSeconds = value;
    } else if (name == "one-shot") {
      // 0.5 is floored to 0 and means off, 5 is held to 1 and means on; both are reported as
      // clamped.
      extras_.oneShot = wholeIn(value, 0.0, 1.0, inside) == 1;
    } else if (name == "loop") {
      extras_.loop = loopModeOf(value, inside);
      // Recorded apart from the mode so that an explicit loop=0, which turns off the sample's
      // loop, differs from no loop attribute.
      extras_.hasLoop = true;
    } else if (name == "group") {
      extras_.group = static_cast<std::int32_t>(wholeIn(value, 1.0, 65535.0, inside));
    } else if (name == "off-by") {
      extras_.offBy = static_cast<std::int32_t>(wholeIn(value, 1.0, 65535.0, inside));
    } else {
      return AttributeOutcome::unknownName;
    }
    return inside ? AttributeOutcome::taken : AttributeOutcome::clamped;
  }

  void finish() {}

 private:
  ZoneExtras& extras_;
};

// The attributes object is passed by value, but it holds a reference to the caller's extras, so
// what it takes lands there.
template <typename Attributes>
void readAttributes(const std::string_view* fields, int count, const TextPosition& at,
                    Attributes attributes, LoadObserver* observer) {
  for (int i = 0; i < count; ++i) {
    AttributeOutcome outcome = AttributeOutcome::continuation;
    // A continuation piece may begin in the middle of a field, so its text is not parsed; the
    // observer still hears of each field.
    if (!at.continuesLine) {
      std::string_view name;
      double value = 0.0;
      outcome = splitAttribute(fields[i], name, value) ? attributes.take(name, value)
                                                       : AttributeOutcome::malformed;
    }
    if (observer != nullptr) observer->attributeRead(at, fields[i], outcome);
  }
  if (!at.continuesLine) attributes.finish();
}

}  // namespace

SetExtensions SetExtensions::plain() {
  SetExtensions plain;
  fillLinear(plain.velocityGain);
  return plain;
}

bool readPlainDecimal(std::string_view field, double& value) {
  std::size_t i = 0;
  if (i < field.size() && field[i] == '-') ++i;
  const std::size_t digits = i;
  while (i < field.size() && isDigit(field[i])) ++i;
  // Rejects an empty field, a lone '-' and forms such as ".5" that lack a digit before the point.
  if (i == digits) return false;
  if (i < field.size() && field[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < field.size() && isDigit(field[i])) ++i;
    if (i == fraction) return false;
  }
  if (i != field.size()) return false;
  double parsed = 0.0;
  // The scan above comes first because from_chars alone would also accept "inf", "nan" or "5.".
  // Parsing into a local keeps `value` untouched when a long row of digits overflows a double.
  const auto [end, error] =
      std::from_chars(field.data(), field.data() + field.size(), parsed, std::chars_format::fixed);
  if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(parsed))
    return false;
  value = parsed;
  return true;
}

SetExtensions readSetExtensions(const std::string& path, LoadObserver* observer) {
  try {
    TextLineReader reader(path);
    if (observer != nullptr) observer->extensionsOpened(path.c_str(), reader.isOpen());
    if (!reader.isOpen()) return SetExtensions::plain();
    ExtensionsReader extensions(observer);
    std::string line;
    while (reader.next(line)) {
      // The line number and continuation flag are read after next(), which updates them for the
      // piece just returned. The view into `line` lasts only until the next call, and handleLine
      // keeps none of it.
      extensions.handleLine(line, {reader.lineNumber(), reader.continuesLine()});
    }
    return extensions.finish();
  } catch (const std::bad_alloc&) {
    // No memory for a line: the set stays plain rather than half extended.
    return SetExtensions::plain();
  }
}

void readSampleAttributes(const std::string_view* fields, int count, const TextPosition& at,
                          SampleExtras& extras, LoadObserver* observer) {
  readAttributes(fields, count, at, SampleAttributes(extras), observer);
}

void readZoneAttributes(const std::string_view* fields, int count, const TextPosition& at,
                        ZoneExtras& extras, LoadObserver* observer) {
  // Attributes absent from the line leave the extras as passed in, and one given twice takes its
  // last well-formed value.
  readAttributes(fields, count, at, ZoneAttributes(extras), observer);
}

}  // namespace quintarello
