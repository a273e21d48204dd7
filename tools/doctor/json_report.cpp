/*
 * Writes the whole FolderReport as one JSON object for other programs to read. Values go straight
 * to the stream through the small Json class, whose two flags decide where commas belong, so calls
 * must come in document order with begins and ends matched. writeJson lays out the top level and
 * hands extensions, sample lines, program lines and programs to helpers, most of which write one
 * complete object into an array the caller has opened. Members that apply to certain cases, such
 * as format data for a loaded wave, are left out elsewhere.
 */
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "tools/doctor/report_writers.h"
#include "tools/utf8_text.h"

namespace quintarello::doctor {

namespace {

// A small streaming JSON writer: values are written as they come, commas kept by depth.
class Json {
 public:
  explicit Json(std::ostream& out) : out_(out) {}

  Json& beginObject() { return open('{'); }
  Json& endObject() { return close('}'); }
  Json& beginArray() { return open('['); }
  Json& endArray() { return close(']'); }

  // Must be followed by exactly one value, object or array. The flag set here stops that value
  // from writing a comma after the colon.
  Json& key(std::string_view name) {
    separate();
    string(name);
    out_ << ':';
    afterKey_ = true;
    return *this;
  }

  Json& value(std::string_view text) {
    separate();
    string(text);
    return *this;
  }
  // Without this overload a string literal would be written as true, because C++ prefers turning a
  // pointer into bool over building a string_view.
  Json& value(const char* text) { return value(std::string_view(text)); }
  Json& value(bool flag) {
    separate();
    out_ << (flag ? "true" : "false");
    return *this;
  }
  Json& value(long long number) {
    separate();
    out_ << number;
    return *this;
  }
  // The overloads for the other integer types are needed: without an exact match, a call would be
  // ambiguous between bool, long long and double.
  Json& value(int number) { return value(static_cast<long long>(number)); }
  Json& value(long number) { return value(static_cast<long long>(number)); }
  Json& value(std::uint32_t number) { return value(static_cast<long long>(number)); }
  Json& value(std::uint64_t number) { return value(static_cast<long long>(number)); }
  Json& value(double number) {
    separate();
    // JSON has no way to write infinity or NaN. writeProgram counts on this when it passes
    // -INFINITY for a silent program.
    if (!std::isfinite(number)) {
      out_ << "null";
    } else {
      char text[32];
      // Seventeen significant digits bring a double back exactly when read, at the price of output
      // such as 0.10000000000000001. The longest result has 24 characters, so the buffer suffices.
      std::snprintf(text, sizeof text, "%.17g", number);
      out_ << text;
    }
    return *this;
  }

  template <typename T>
  Json& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

 private:
  // The comma belongs before the bracket, so separate() runs first; first_ is set afterwards for
  // the new container's own first element.
  Json& open(char bracket) {
    separate();
    out_ << bracket;
    first_ = true;
    return *this;
  }
  Json& close(char bracket) {
    out_ << bracket;
    // The container just closed was itself an element of its parent, so the next sibling needs a
    // comma. That is why one flag does for any depth, and why an empty array leaves no trace: in
    // [[],1] the 1 still gets its comma.
    first_ = false;
    return *this;
  }
  // Called before each key, value and opening bracket. For {"a":1,"b":2} key a finds first_ set
  // and writes no comma, the 1 uses up afterKey_, and key b writes the comma.
  void separate() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (!first_) out_ << ',';
    first_ = false;
  }
  // A JSON string, valid UTF-8 whatever bytes the list's names hold (others become U+FFFD).
  void string(std::string_view text) {
    out_ << '"';
    for (char c : tools::validUtf8(text)) {
      // Unsigned, so that bytes of multi-byte characters do not count as control characters where
      // char is signed.
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out_ << '\\' << c;
      } else if (byte < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", byte);
        out_ << escape;
      } else {
        out_ << c;
      }
    }
    out_ << '"';
  }

  std::ostream& out_;
  bool first_ = true;
  bool afterKey_ = false;
};

// These names, like those in the two functions below, are part of the output, so changing one
// affects whoever reads the JSON. The empty string is reached just for a value outside the enum.
const char* sectionName(Diagnostic::Section section) {
  switch (section) {
    case Diagnostic::Section::sampleList:
      return "samples.txt";
    case Diagnostic::Section::programFile:
      return "programs.txt";
    case Diagnostic::Section::keyMap:
      return "keyMap";
    case Diagnostic::Section::extensions:
      return "extensions.txt";
  }
  return "";
}

const char* zoneOutcomeName(ZoneOutcome outcome) {
  switch (outcome) {
    case ZoneOutcome::added:
      return "added";
    case ZoneOutcome::addedNoSample:
      return "addedNoSample";
    case ZoneOutcome::addedNoFileName:
      return "addedNoFileName";
    case ZoneOutcome::tooFewFields:
      return "tooFewFields";
    case ZoneOutcome::pendingListFull:
      return "pendingListFull";
  }
  return "";
}

const char* attributeOutcomeName(AttributeOutcome outcome) {
  switch (outcome) {
    case AttributeOutcome::taken:
      return "taken";
    case AttributeOutcome::clamped:
      return "clamped";
    case AttributeOutcome::unknownName:
      return "unknownName";
    case AttributeOutcome::malformed:
      return "malformed";
    case AttributeOutcome::continuation:
      return "continuation";
  }
  return "";
}

// An extended set's attribute fields of one line, as the reader took them.
void writeAttributes(Json& json, const std::vector<AttributeReport>& attributes) {
  // A line without attributes gets no member at all rather than an empty array, so readers must
  // allow for its absence.
  if (attributes.empty()) return;
  json.key("attributes").beginArray();
  for (const AttributeReport& attribute : attributes) {
    json.beginObject()
        .field("field", attribute.field)
        .field("outcome", attributeOutcomeName(attribute.outcome))
        .endObject();
  }
  json.endArray();
}

void writeExtensions(Json& json, const FolderReport& report) {
  const SetExtensions& set = report.library->extensions;
  // Indexed by the numeric value of set.curve, so the order must match that enum and a new curve
  // needs an entry here.
  static const char* const kCurves[] = {"linear", "soundfont", "table"};
  json.key("extensions")
      .beginObject()
      .field("path", report.extensionsPath)
      .field("opened", report.extensionsOpened)
      .field("extended", set.enabled);
  // Settings appear just for an extended set; the path and the lines are written either way.
  if (set.enabled) {
    json.field("voices", set.voices)
        .field("rate", set.rate)
        .field("velocityCurve", kCurves[static_cast<int>(set.curve)]);
  }
  json.key("lines").beginArray();
  for (const ExtensionLineReport& line : report.extensionLines) {
    json.beginObject()
        .field("line", line.at.line)
        .field("lastLine", line.lastLine)
        .field("lineCount", line.lineCount)
        .field("continuesLine", line.at.continuesLine)
        .field("text", line.piece)
        .field("kind", extensionLineKindName(line.kind))
        .endObject();
  }
  json.endArray().endObject();
}

void writeSampleLine(Json& json, const FolderReport& report, const SampleLineReport& line) {
  json.beginObject()
      .field("line", line.at.line)
      .field("lastLine", line.lastLine)
      .field("lineCount", line.lineCount)
      .field("continuesLine", line.at.continuesLine)
      .field("text", line.piece)
      .field("fields", line.fieldCount)
      .field("kind", line.slot < 0               ? "skipped"
                     : line.slot >= kSampleSlots ? "pastLastSlot"
                                                 : "entry");
  // A report entry can stand for a run of skipped pieces, and these counts then replace a separate
  // entry for each.
  if (line.pieceCount > 1) {
    // Skipped pieces one after another: how many held no field, one field, two fields, and
    // how many lines among them were split.
    json.field("pieceCount", line.pieceCount).key("piecesByFields").beginArray();
    for (std::int64_t count : line.skipped.count) json.value(count);
    json.endArray().field("linesSplit", line.skipped.splitLines);
  }
  // Both bounds guard the lookup in samples. A skipped line, or one past the last slot, ends with
  // the fields above and its attributes.
  if (line.slot >= 0 && line.slot < kSampleSlots) {
    const Sample& sample = report.library->samples[static_cast<std::size_t>(line.slot)];
    const bool loaded = line.wave.reported && line.wave.failure == WaveFailure::none;
    json.field("slot", line.slot)
        .field("fileName", sample.fileName)
        .field("name", sample.name)
        .field("rootKey", rootKeyOf(line))
        .field("rootFrequency", sample.rootFrequency)
        .field("path", line.path)
        .field("found", line.match.found)
        .field("foundByBackslash", line.match.backslashes)
        .field("foundByLetterCase", line.match.letterCase)
        .field("foundByTrailingSpacesOrDots", line.match.trailingSpacesOrDots)
        .field("loaded", loaded)
        .field("openCode", line.wave.openCode)
        .field("failure", waveFailureText(line.wave.failure));
    // Written just for a loaded wave, so a missing format member means the file was not read and
    // not that its value is zero.
    if (loaded) {
      json.field("formatTag", static_cast<int>(line.wave.formatTag))
          .field("sampleRate", sample.sampleRate)
          .field("bitsPerSample", sample.bitsPerSample)
          .field("channels", sample.channels)
          .field("blockAlign", sample.blockAlign)
          .field("dataBytesStated", sample.dataBytes)
          .field("dataBytesPresent", line.wave.bytesRead)
          .field("frames", sample.frameCount())
          .field("seconds", lengthSeconds(sample))
          .field("centsAt44100", centsAtHostRate(sample.sampleRate, 44100))
          .field("centsAt48000", centsAtHostRate(sample.sampleRate, 48000))
          .field("peak", peakLevel(sample));
    }
    // Cannot occur together with the block above, which requires that there was no failure.
    if (line.wave.failure == WaveFailure::formatChunkShort) {
      json.field("formatBytesStated", line.wave.formatBytesStated)
          .field("formatBytesPresent", line.wave.formatBytesPresent);
    }
    const SampleExtras& extras = sample.extras;
    // Does not depend on loaded: a loop is reported even when its wave could not be read.
    if (extras.loop != LoopMode::kNone) {
      json.field("loopStart", extras.loopStart)
          .field("loopEnd", extras.loopEnd)
          .field("loopMode", static_cast<int>(extras.loop));
    }
  }
  writeAttributes(json, line.attributes);
  json.endObject();
}

void writeProgramLine(Json& json, const ProgramLineReport& line) {
  json.beginObject()
      .field("line", line.at.line)
      .field("lastLine", line.lastLine)
      .field("lineCount", line.lineCount);
  if (line.pieceCount > 1) json.field("pieceCount", line.pieceCount);
  json.field("continuesLine", line.at.continuesLine)
      .field("text", line.piece)
      .field("kind", lineKindName(line.kind))
      .field("target", line.target < kProgramCount ? line.target : -1);
  json.key("fields").beginArray();
  for (const std::string& field : line.fields) json.value(field);
  json.endArray();
  if (line.zoneReported) {
    json.field("zoneOutcome", zoneOutcomeName(line.zoneOutcome));
    // With these two outcomes no zone was added, so there are no keys or slot to write.
    if (line.zoneOutcome != ZoneOutcome::tooFewFields &&
        line.zoneOutcome != ZoneOutcome::pendingListFull) {
      json.field("lowKey", line.zone.lowKey)
          .field("highKey", line.zone.highKey)
          .field("slot", line.zone.sampleIndex);
    }
  }
  if (line.kind == ProgramLineKind::endMarker) {
    json.field("closes", line.closedProgram)
        .field("zones", line.zoneCount)
        .field("carriedOver", line.carriedOver);
  }
  writeAttributes(json, line.attributes);
  json.endObject();
}

void writeProgram(Json& json, const FolderReport& report, const ProgramReport& summary) {
  const Program& program = report.bank->programs[static_cast<std::size_t>(summary.index)];
  json.beginObject()
      .field("index", summary.index)
      .field("name", std::string_view(program.name))
      .field("volume", static_cast<double>(program.volume))
      .field("volumeDb", program.volume > 0.0f ? 20.0 * std::log10(program.volume) : -INFINITY)
      .field("bendRange", program.bendRange)
      .field("closed", summary.closed)
      .field("zones", program.zoneCount());
  json.key("ranges").beginArray();
  for (const KeyRange& range : summary.ranges) {
    json.beginObject()
        .field("low", range.low)
        .field("high", range.high)
        .field("slot", range.slot)
        .field("covered", range.covered);
    // A range may point to a slot without a sample; it then has no fileName member.
    if (range.slot < report.library->sampleCount) {
      json.field("fileName",
                 report.library->samples[static_cast<std::size_t>(range.slot)].fileName);
    }
    json.endObject();
  }
  json.endArray();
  json.key("keyMap").beginArray();
  // One entry per key in key order, so the position in the array is the key number.
  for (std::int32_t slot : summary.keyMap) json.value(static_cast<int>(slot));
  json.endArray();
  json.endObject();
}

}  // namespace

void writeJson(const FolderReport& report, std::ostream& out) {
  // Writes to the same stream as out, without a buffer; the helpers take it by reference because
  // they must share its comma state.
  Json json(out);
  json.beginObject().field("dataDir", report.dataDir);
  writeExtensions(json, report);

  json.key("sampleList")
      .beginObject()
      .field("path", report.sampleListPath)
      .field("opened", report.sampleListOpened);
  json.field("entries", report.library->sampleCount);
  json.key("lines").beginArray();
  for (const SampleLineReport& line : report.sampleLines) writeSampleLine(json, report, line);
  json.endArray();
  json.field("linesNotListed", report.linesNotListed)
      .field("readStoppedAt", report.readStoppedAt)
      .field("bytesNotRead", report.bytesNotRead);
  json.endObject();

  json.key("programFile")
      .beginObject()
      .field("path", report.programFilePath)
      .field("opened", report.programFileOpened);
  json.key("lines").beginArray();
  for (const ProgramLineReport& line : report.programLines) writeProgramLine(json, line);
  json.endArray().endObject();

  json.key("programs").beginArray();
  for (const ProgramReport& program : report.programs) writeProgram(json, report, program);
  json.endArray();

  json.key("diagnostics").beginArray();
  // Kept in the report's order, not sorted by severity.
  for (const Diagnostic& d : report.diagnostics) {
    json.beginObject()
        .field("severity", severityName(d.severity))
        .field("code", d.code)
        .field("section", sectionName(d.section))
        .field("file", d.file)
        .field("line", d.line)
        .field("lastLine", d.lastLine > 0 ? d.lastLine : d.line)
        .field("lineCount", d.line > 0 ? d.lineCount : 0)
        .field("slot", d.slot)
        .field("program", d.program)
        .field("message", d.message)
        .key("keys")
        .beginArray();
    for (int key : d.keys) json.value(key);
    json.endArray().endObject();
  }
  json.endArray();

  json.key("userMessages").beginArray();
  for (const std::string& message : report.userMessages) json.value(message);
  json.endArray();

  json.field("errors", report.count(Severity::error))
      .field("warnings", report.count(Severity::warning))
      .field("notes", report.count(Severity::note))
      .field("exitStatus", report.exitStatus());
  json.endObject();
  // Goes directly to the stream, since the root object is closed and the line break is not a JSON
  // value.
  out << "\n";
}

}  // namespace quintarello::doctor
