#include "tools/doctor/folder_report.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/user_message.h"
#include "samples/riff_file.h"
#include "samples/wave_file.h"
#include "tools/doctor/folder_checks.h"

namespace quintarello::doctor {

namespace {

WaveFailure classify(std::int32_t code, const WaveFile& wave) {
  switch (code) {
    case kRiffFileNotFound:
      return WaveFailure::missing;
    case kRiffCannotOpen:
      return WaveFailure::cannotOpen;
    case kRiffCannotRead:
      return WaveFailure::formatChunkShort;
    case kRiffChunkNotFound:
      // One code covers several failures, so the chunk ids left in `wave` tell them apart: a zero
      // RIFF id means the outer header was never found, otherwise the last chunk sought names what
      // is missing.
      if (wave.riffChunk.id == 0) return WaveFailure::notRiffWave;
      if (wave.chunk.id == fourCc("fmt ")) return WaveFailure::noFormatChunk;
      if (wave.chunk.id == fourCc("data")) return WaveFailure::noDataChunk;
      return WaveFailure::other;
    default:
      return WaveFailure::other;
  }
}

// Hears the readers and writes down what they did, line by line.
class Recorder : public LoadObserver {
 public:
  explicit Recorder(FolderReport& report) : report_(report) {}

  void waveOpenFailed(const char* path, std::int32_t code, const WaveFile& wave) override {
    // Wave callbacks carry no line of their own and belong to the newest sample list line; with
    // none recorded yet there is nowhere to store them.
    WaveReport* w = currentWave();
    if (w == nullptr) return;
    w->reported = true;
    w->openCode = code;
    w->failure = classify(code, wave);
    if (w->failure == WaveFailure::formatChunkShort) {
      w->formatBytesStated = wave.chunk.size;
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(path, error);
      // The sizes are unsigned, so subtracting without this test could wrap to a huge number. A
      // 30-byte file whose format data starts at 20 has 10 bytes present, whatever its header
      // states.
      if (!error && size > wave.chunk.dataOffset)
        w->formatBytesPresent = size - wave.chunk.dataOffset;
    }
  }

  void waveRead(const char* /*path*/, const WaveFile& wave, const Sample& /*sample*/,
                std::uint64_t bytesRead, bool closed) override {
    WaveReport* w = currentWave();
    if (w == nullptr) return;
    w->reported = true;
    w->formatTag = wave.format.wFormatTag;
    w->bytesRead = bytesRead;
    w->closed = closed;
  }

  void extensionsOpened(const char* /*path*/, bool opened) override {
    report_.extensionsOpened = opened;
  }

  void extensionsLine(const TextPosition& at, std::string_view piece,
                      ExtensionLineKind kind) override {
    auto& lines = report_.extensionLines;
    if (!lines.empty() && extensionLineJoins(lines.back(), at, piece, kind)) {
      lines.back().lastLine = at.line;
      ++lines.back().lineCount;
      return;
    }
    lines.push_back({at, std::string(piece), kind, at.line, 1});
  }

  void attributeRead(const TextPosition& /*at*/, std::string_view field,
                     AttributeOutcome outcome) override {
    AttributeReport attribute{std::string(field), outcome};
    if (readingPrograms_) {
      if (!report_.programLines.empty())
        report_.programLines.back().attributes.push_back(std::move(attribute));
    } else if (!report_.sampleLines.empty()) {
      report_.sampleLines.back().attributes.push_back(std::move(attribute));
    }
  }

  void loopRefused(int /*slot*/, const SampleExtras& asked, std::uint32_t frameCount) override {
    if (report_.sampleLines.empty()) return;
    SampleLineReport& line = report_.sampleLines.back();
    line.loopRefused = true;
    line.loopEndAsked = asked.loopEnd;
    line.frameCount = frameCount;
  }

  void sampleListOpened(const char* /*path*/, bool opened) override {
    report_.sampleListOpened = opened;
  }

  void sampleListLine(const TextPosition& at, std::string_view piece, int fieldCount,
                      int slot) override {
    const bool firstRefused = slot >= kSampleSlots && !refusedListed_;
    if (slotsFull_ && !firstRefused) {
      if (!at.continuesLine) {
        if (report_.linesNotListed == 0) report_.firstLineNotListed = at.line;
        if (report_.linesNotListed < std::numeric_limits<int>::max()) ++report_.linesNotListed;
        report_.lastLineNotListed = at.line;
      }
      return;
    }
    refusedListed_ = refusedListed_ || firstRefused;
    slotsFull_ = slotsFull_ || slot == kSampleSlots - 1;
    pieceOfLine_ = at.continuesLine ? pieceOfLine_ + 1 : 0;
    if (slot < 0 && joinSkipped(at, fieldCount)) return;
    SampleLineReport line;
    line.at = at;
    line.piece = std::string(piece);
    line.fieldCount = fieldCount;
    line.slot = slot;
    line.pieceOfLine = pieceOfLine_;
    line.lastLine = at.line;
    if (slot < 0) tally(line.skipped, at, fieldCount);
    report_.sampleLines.push_back(std::move(line));
  }

  void sampleListReadStopped(std::int64_t offset) override {
    report_.readStoppedAt = offset;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(report_.sampleListPath, error);
    if (!error && size > static_cast<std::uintmax_t>(offset))
      report_.bytesNotRead = static_cast<std::int64_t>(size - static_cast<std::uintmax_t>(offset));
  }

  void sampleListLinesPassed(int firstLine, int lastLine, std::int64_t lines) override {
    if (report_.linesNotListed == 0) report_.firstLineNotListed = firstLine;
    report_.linesNotListed = static_cast<int>(
        std::min<std::int64_t>(report_.linesNotListed + lines, std::numeric_limits<int>::max()));
    report_.lastLineNotListed = lastLine;
  }

  void sampleFileResolved(int /*slot*/, const char* path,
                          const platform::DataFileMatch& match) override {
    if (report_.sampleLines.empty()) return;
    report_.sampleLines.back().path = path;
    report_.sampleLines.back().match = match;
  }

  void programFileOpened(const char* /*path*/, bool opened) override {
    readingPrograms_ = true;
    report_.programFileOpened = opened;
  }

  void programLine(const TextPosition& at, std::string_view piece, ProgramLineKind kind,
                   const std::string_view* fields, int fieldCount, int target) override {
    if (kind == ProgramLineKind::startMarker) {
      pendingLines_.clear();
      carried_ = 0;
    }
    held_.waiting = false;
    programPieceOfLine_ = at.continuesLine ? programPieceOfLine_ + 1 : 0;
    const std::ptrdiff_t alike = alikeReport(at, piece, kind, fieldCount, target);
    lastProgramLine_ = at.line;
    if (alike >= 0) {
      if (kind != ProgramLineKind::zoneLine) {
        joinProgramRun(static_cast<std::size_t>(alike), at);
        return;
      }
      // The reader tells what it did with a zone line right after this, while the line it
      // read (and so these views) still lives: zoneRead decides.
      held_ = {true, static_cast<std::size_t>(alike), at, piece, fields, fieldCount, kind, target};
      return;
    }
    addProgramLine(at, piece, kind, fields, fieldCount, target);
  }

  void zoneRead(ZoneOutcome outcome, const KeyZone* zone) override {
    if (held_.waiting) {
      held_.waiting = false;
      if (zone == nullptr && outcome == report_.programLines[held_.report].zoneOutcome) {
        joinProgramRun(held_.report, held_.at);
        return;
      }
      addProgramLine(held_.at, held_.piece, held_.kind, held_.fields, held_.fieldCount,
                     held_.target);
    }
    // A zone added changes the pending zones: nothing before it is told alike with what follows.
    if (zone != nullptr) alikeFrom_ = report_.programLines.size() - 1;
    if (report_.programLines.empty()) return;
    ProgramLineReport& line = report_.programLines.back();
    line.zoneReported = true;
    line.zoneOutcome = outcome;
    if (zone != nullptr) {
      line.zone = *zone;
      pendingLines_.push_back(line.at.line);
    }
  }

  void programClosed(int program, const KeyZone* /*zones*/, int count) override {
    if (report_.programLines.empty()) return;
    ProgramLineReport& line = report_.programLines.back();
    line.closedProgram = program;
    line.zoneCount = count;
    // If a block closes with 3 zones and 2 more follow without a start marker, the next close has
    // a count of 5, of which 3 are carried over. The minimum keeps the figure from exceeding the
    // count.
    line.carriedOver = std::min(carried_, count);
    // Makes `program` a valid index; programs skipped on the way get empty lists.
    closedZoneLines_.resize(static_cast<std::size_t>(program) + 1);
    // Copied rather than moved, since the same lines may still be pending for the next block.
    closedZoneLines_[static_cast<std::size_t>(program)] = pendingLines_;
    // Without a start marker before the next block, all of these stay pending for it.
    carried_ = count;
  }

  void programFileEnded(int target, int pendingCount) override {
    end_.target = target;
    end_.pendingCount = pendingCount;
    end_.carriedOver = std::min(carried_, pendingCount);
    end_.pendingLines = pendingLines_;
  }

  /// The file lines of each closed program's zones, in zone order.
  const std::vector<std::vector<int>>& closedZoneLines() const { return closedZoneLines_; }
  const ProgramFileEnd& end() const { return end_; }

 private:
  void tally(SkippedLines& skipped, const TextPosition& at, int fieldCount) const {
    const auto kind = static_cast<std::size_t>(std::clamp(fieldCount, 0, 2));
    if (skipped.count[kind]++ == 0) skipped.first[kind] = at.line;
    skipped.last[kind] = at.line;
    if (!at.continuesLine) return;
    ++skipped.continuations;
    if (skipped.splitLines > 0 && skipped.lastSplit == at.line) return;
    if (skipped.splitLines++ == 0) {
      skipped.firstSplit = at.line;
      skipped.firstSplitPiece = pieceOfLine_;
    }
    skipped.lastSplit = at.line;
  }

  // A whole line of extensions.txt joins the report of the line before it when both would be
  // told alike: no comment or line left unread says anything, the same line again the same.
  static bool extensionLineJoins(const ExtensionLineReport& run, const TextPosition& at,
                                 std::string_view piece, ExtensionLineKind kind) {
    if (kind != run.kind || at.continuesLine || run.at.continuesLine) return false;
    if (!follows(run.lastLine, at)) return false;
    switch (kind) {
      case ExtensionLineKind::comment:
      case ExtensionLineKind::notRead:
        return true;
      case ExtensionLineKind::setting:
      case ExtensionLineKind::clamped:
      case ExtensionLineKind::unknownKeyword:
      case ExtensionLineKind::malformed:
        return piece == run.piece;
      default:
        return false;  // the version line comes once
    }
  }

  // Whether the piece at `at` comes right after a report's last piece, on line `lastLine`:
  // the next piece of its line, or the start of the next line.
  static bool follows(int lastLine, const TextPosition& at) {
    return at.continuesLine || lastLine == std::numeric_limits<int>::max()
               ? at.line == lastLine  // line numbers stop at the largest int
               : at.line == lastLine + 1;
  }

  // A skipped piece right after a report of skipped pieces joins it. A list of a million
  // skipped lines is one report.
  bool joinSkipped(const TextPosition& at, int fieldCount) {
    if (report_.sampleLines.empty()) return false;
    SampleLineReport& run = report_.sampleLines.back();
    if (run.slot >= 0) return false;
    if (!follows(run.lastLine, at)) return false;
    run.lastLine = at.line;
    run.lineCount += at.continuesLine ? 0 : 1;
    ++run.pieceCount;
    tally(run.skipped, at, fieldCount);
    return true;
  }

  void addProgramLine(const TextPosition& at, std::string_view piece, ProgramLineKind kind,
                      const std::string_view* fields, int fieldCount, int target) {
    ProgramLineReport line;
    line.at = at;
    line.piece = std::string(piece);
    line.lastLine = at.line;
    line.pieceOfLine = programPieceOfLine_;
    line.kind = kind;
    for (int i = 0; i < fieldCount; ++i) line.fields.emplace_back(fields[i]);
    line.target = target;
    report_.programLines.push_back(std::move(line));
    // What changes the programs (an end marker that closes one, a program line that sets one)
    // ends the reports later lines may join; so does the limit on how many they are.
    const std::size_t added = report_.programLines.size() - 1;
    const bool changes =
        (kind == ProgramLineKind::endMarker || kind == ProgramLineKind::programLine) &&
        target < kProgramCount;
    if (changes || added - alikeFrom_ >= kAlikeReports) alikeFrom_ = added;
    lastProgramReport_ = added;
  }

  // The report among the last few that the piece at `at` joins, or -1. Pieces that change
  // nothing, one after another, are told in at most kAlikeReports reports, one per diagnosis,
  // so a file of a million lines of a few kinds is a few reports. A further piece of a split
  // line, and the same program line again, join only the report just before them.
  std::ptrdiff_t alikeReport(const TextPosition& at, std::string_view piece, ProgramLineKind kind,
                             int fieldCount, int target) const {
    const auto& lines = report_.programLines;
    if (lines.empty() || !follows(lastProgramLine_, at)) return -1;
    if (kind == ProgramLineKind::programLine) {
      const bool joins = programPieceJoins(lines.back(), at, piece, kind, fieldCount, target);
      return joins ? static_cast<std::ptrdiff_t>(lines.size() - 1) : -1;
    }
    if (at.continuesLine && programPieceOfLine_ > 1) {
      // The pieces of a line after its second go where its second went.
      const ProgramLineReport& run = lines[lastProgramReport_];
      const bool joins =
          run.lastLine == at.line && programPieceJoins(run, at, piece, kind, fieldCount, target);
      return joins ? static_cast<std::ptrdiff_t>(lastProgramReport_) : -1;
    }
    for (std::size_t i = alikeFrom_; i < lines.size(); ++i) {
      // A line's second piece joins the second pieces of lines split before it.
      if (at.continuesLine && lines[i].pieceOfLine != 1) continue;
      if (programPieceJoins(lines[i], at, piece, kind, fieldCount, target))
        return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }

  // A program file piece that changes nothing, told as a report before it: one report for
  // a file of a million lines alike.
  void joinProgramRun(std::size_t report, const TextPosition& at) {
    ProgramLineReport& run = report_.programLines[report];
    run.lastLine = at.line;
    // Of a report of split lines' further pieces, the lines they belong to.
    run.lineCount += !at.continuesLine || programPieceOfLine_ == 1 ? 1 : 0;
    ++run.pieceCount;
    lastProgramReport_ = report;
  }

  // The pointer is good only until the next sample line is added, because growing the vector can
  // move its entries; callers use it at once.
  WaveReport* currentWave() {
    if (report_.sampleLines.empty()) return nullptr;
    return &report_.sampleLines.back().wave;
  }

  FolderReport& report_;
  bool slotsFull_ = false;      ///< the last slot is filled: the lines after it are counted
  bool refusedListed_ = false;  ///< the first entry refused for want of a slot is listed
  int pieceOfLine_ = 0;         ///< which piece of its line the last one heard was
  bool readingPrograms_ = false;
  /// A zone line that may join the report before it, until zoneRead says what became of it.
  struct HeldZoneLine {
    bool waiting = false;
    std::size_t report = 0;  ///< the report it would join
    TextPosition at;
    std::string_view piece;
    const std::string_view* fields = nullptr;
    int fieldCount = 0;
    ProgramLineKind kind = ProgramLineKind::zoneLine;
    int target = 0;
  } held_;
  static constexpr std::size_t kAlikeReports = 16;
  std::size_t alikeFrom_ = 0;   ///< the first of the program reports a piece may join
  int lastProgramLine_ = 0;     ///< the line of the last program file piece heard
  int programPieceOfLine_ = 0;  ///< which piece of its line that one was (0: the line's start)
  std::size_t lastProgramReport_ = 0;  ///< the report it went to
  std::vector<int> pendingLines_;
  int carried_ = 0;
  std::vector<std::vector<int>> closedZoneLines_;
  ProgramFileEnd end_;
};

// Keeps the readers' messages for the report instead of showing them.
class MessageSink {
 public:
  // The vector is passed as the context pointer because a plain function pointer cannot capture
  // it. It must outlive this object.
  explicit MessageSink(std::vector<std::string>& messages) {
    platform::setUserMessageSink(
        [](const char* text, void* context) {
          static_cast<std::vector<std::string>*>(context)->emplace_back(text);
        },
        &messages);
  }
  // Unhooks the sink even when loading throws, so no later message is written into a vector that
  // is gone.
  ~MessageSink() { platform::setUserMessageSink(nullptr, nullptr); }
  MessageSink(const MessageSink&) = delete;
  MessageSink& operator=(const MessageSink&) = delete;
};

}  // namespace

FolderReport examineFolder(const std::string& dataDir) {
  FolderReport report;
  report.dataDir = dataDir;
  report.library = std::make_unique<SampleLibrary>();
  report.bank = std::make_unique<ProgramBank>();
  const char separator = platform::pathSeparator();
  report.sampleListPath = dataDir + separator + "samples.txt";
  report.programFilePath = dataDir + separator + "programs.txt";
  report.extensionsPath = dataDir + separator + kExtensionsFile;

  Recorder recorder(report);
  {
    MessageSink sink(report.userMessages);
    report.library->extensions = readSetExtensions(report.extensionsPath, &recorder);
    report.library->loadSampleList(report.sampleListPath, dataDir, &recorder);
    report.bank->loadProgramFile(report.programFilePath.c_str(), *report.library, &recorder);
  }
  report.lineOfSlot.assign(kSampleSlots, -1);
  for (std::size_t i = 0; i < report.sampleLines.size(); ++i) {
    const int slot = report.sampleLines[i].slot;
    if (slot >= 0 && slot < kSampleSlots && report.lineOfSlot[static_cast<std::size_t>(slot)] < 0)
      report.lineOfSlot[static_cast<std::size_t>(slot)] = static_cast<int>(i);
  }

  checkExtensions(report);
  checkSampleList(report);
  checkProgramFile(report, recorder.end());
  buildProgramReports(report, recorder.closedZoneLines(), recorder.end());
  checkPrograms(report);
  return report;
}

int FolderReport::count(Severity severity) const {
  return static_cast<int>(
      std::count_if(diagnostics.begin(), diagnostics.end(),
                    [&](const Diagnostic& d) { return d.severity == severity; }));
}

int FolderReport::exitStatus() const {
  // One error outweighs any number of warnings, and notes leave the status at 0.
  if (count(Severity::error) > 0) return 2;
  if (count(Severity::warning) > 0) return 1;
  return 0;
}

int sampleLineOfSlot(const FolderReport& report, int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= report.lineOfSlot.size()) return -1;
  return report.lineOfSlot[static_cast<std::size_t>(slot)];
}

double centsAtHostRate(std::int32_t fileRate, double hostRate) {
  // A rate of zero or less has no logarithm to take, so the result is NaN and callers must test
  // for it.
  if (fileRate <= 0) return std::nan("");
  // An octave is 1200 cents: a 44100 Hz file played at 88200 Hz is 1200 sharp, and at 48000 Hz
  // about 147 sharp.
  return 1200.0 * std::log2(hostRate / static_cast<double>(fileRate));
}

int peakLevel(const Sample& sample) {
  int peak = 0;
  const std::uint32_t frames = sample.frameCount();
  // Any channel count other than 1 is read as two channels.
  const int channels = sample.channels == 1 ? 1 : 2;
  for (std::uint32_t i = 0; i < frames; ++i) {
    // Widened to int because the magnitude of -32768 is 32768, which 16 bits cannot hold. A sample
    // without frames gives 0.
    for (int c = 0; c < channels; ++c) peak = std::max(peak, std::abs(int{sample.getFrame(i, c)}));
  }
  return peak;
}

const char* severityName(Severity severity) {
  // Without a default label, compilers can warn when a new severity is not handled; the return
  // after the switch covers values outside the enum.
  switch (severity) {
    case Severity::note:
      return "note";
    case Severity::warning:
      return "warning";
    case Severity::error:
      return "error";
  }
  return "note";
}

const char* waveFailureText(WaveFailure failure) {
  switch (failure) {
    case WaveFailure::none:
      return "loaded";
    case WaveFailure::missing:
      return "file missing";
    case WaveFailure::cannotOpen:
      return "file cannot be opened";
    case WaveFailure::notRiffWave:
      return "not a RIFF WAVE file";
    case WaveFailure::noFormatChunk:
      return "no \"fmt \" chunk";
    case WaveFailure::formatChunkShort:
      return "format chunk shorter than its header states";
    case WaveFailure::noDataChunk:
      return "no \"data\" chunk after the format chunk";
    case WaveFailure::other:
      return "cannot be read as a WAV file";
  }
  return "";
}

const char* extensionLineKindName(ExtensionLineKind kind) {
  switch (kind) {
    case ExtensionLineKind::version:
      return "version line";
    case ExtensionLineKind::refusedVersion:
      return "no version line this player takes";
    case ExtensionLineKind::setting:
      return "taken";
    case ExtensionLineKind::clamped:
      return "taken, held to its range";
    case ExtensionLineKind::unknownKeyword:
      return "unknown keyword, ignored";
    case ExtensionLineKind::malformed:
      return "malformed, ignored";
    case ExtensionLineKind::comment:
      return "comment";
    case ExtensionLineKind::notRead:
      return "not read";
  }
  return "";
}

const char* lineKindName(ProgramLineKind kind) {
  switch (kind) {
    case ProgramLineKind::startMarker:
      return "start marker";
    case ProgramLineKind::endMarker:
      return "end marker";
    case ProgramLineKind::programLine:
      return "program line";
    case ProgramLineKind::zoneLine:
      return "zone line";
    case ProgramLineKind::ignored:
      return "ignored";
  }
  return "";
}

}  // namespace quintarello::doctor
