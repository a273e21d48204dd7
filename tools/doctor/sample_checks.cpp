/*
 * Turns what was read of the sample list into diagnostics, appended to the same FolderReport the
 * caller passes in. The list's lines, the sample library and the wave results must therefore be in
 * the report before checkSampleList runs. A checker walks the listed lines in order and sorts each
 * by its slot number: no entry, an entry past the last slot, or an entry that holds a slot. A
 * slot's entry goes through the file, place, root key and duplicate checks, then the wave check,
 * and its sound is looked at only if the wave loaded. A last step covers a list whose end was left
 * unread.
 */
#include <cmath>
#include <string>

#include "samples/text_file.h"
#include "tools/doctor/folder_checks.h"
#include "tools/doctor/text_format.h"

namespace quintarello::doctor {

namespace {

constexpr const char* kSampleList = "samples.txt";
// A sample at one of these rates gets no pitch warning. checkSound writes the same two rates out
// again in its message, so a change here needs one there.
constexpr std::int32_t kCommonHostRates[] = {44100, 48000};
// The WAVE format codes for integer PCM and for the extensible header. Anything but PCM is
// reported as not-pcm; the extensible code lowers that from a warning to a note.
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Holds a reference to the report for the length of one run. The checks append to the diagnostics
// and leave the sample lines alone, which matters because the loops hold references into those
// lines while findings are added.
class SampleListChecker {
 public:
  explicit SampleListChecker(FolderReport& report) : report_(report) {}

  void run() {
    if (!report_.sampleListOpened) {
      add(Severity::error, "sample-list-missing", 0, -1,
          report_.sampleListPath +
              " cannot be opened: no samples are loaded and every key plays "
              "silence (the module says nothing)");
      return;
    }
    // About one finding a line or fewer: room made once, not by doubling through a long list.
    report_.diagnostics.reserve(report_.diagnostics.size() + report_.sampleLines.size());
    for (const SampleLineReport& line : report_.sampleLines) {
      // A single piece that continues a split line is told here, ahead of its own findings. A
      // report that gathers several pieces has its splits told by checkSkippedRun instead, so the
      // same split is not told twice.
      if (line.at.continuesLine && line.pieceCount == 1) {
        add(Severity::warning, "line-split", line.at.line, line.slot,
            lineSplitMessage(line.at.line, line.pieceOfLine));
      }
      checkLine(line);
    }
    checkUnread();
  }

 private:
  // Findings keep the order of these calls. Section and program are not set here and keep the
  // defaults of Diagnostic.
  void add(Severity severity, const char* code, int line, int slot, std::string message) {
    Diagnostic d;
    d.severity = severity;
    d.code = code;
    d.file = kSampleList;
    d.line = line;
    d.slot = slot;
    d.message = std::move(message);
    report_.diagnostics.push_back(std::move(d));
  }

  // Shared by single lines and runs so that both read alike: a count of 1 gives "skipped: 1
  // field", a count of 2 "skipped: 2 fields".
  static std::string skippedMessage(int fieldCount) {
    return "skipped: " + std::to_string(fieldCount) + (fieldCount == 1 ? " field" : " fields") +
           ", an entry needs three (file, name, root key)";
  }

  void checkLine(const SampleLineReport& line) {
    // Must come before the next test: a run of skipped pieces has a negative slot too, but its
    // counts lie in line.skipped, not in fieldCount.
    if (line.slot < 0 && line.pieceCount > 1) {
      checkSkippedRun(line.skipped);
      return;
    }
    if (line.slot < 0) {
      // A blank piece is no mistake and gets no finding.
      if (!line.piece.empty())
        add(Severity::warning, "sample-line-skipped", line.at.line, -1,
            skippedMessage(line.fieldCount));
      return;
    }
    // The refused entry has to return here, before its slot is used as an index into the library's
    // samples. It is reported with slot -1, since it holds none.
    if (line.slot >= kSampleSlots) {
      std::string message =
          "entry past the " + std::to_string(kSampleSlots) + "th: every slot is taken, ignored";
      if (report_.linesNotListed == 1) {
        message +=
            ", as is line " + std::to_string(report_.firstLineNotListed) + " before it, not listed";
      } else if (report_.linesNotListed > 1) {
        message += ", as are the " + std::to_string(report_.linesNotListed) +
                   " lines before it, from line " + std::to_string(report_.firstLineNotListed) +
                   " to " + std::to_string(report_.lastLineNotListed) + ", not listed one by one";
      }
      // Reading ended at this entry with bytes still to come. Telling it here is why checkUnread
      // stays silent once an entry was refused.
      if (report_.bytesNotRead > 0) {
        message +=
            "; the instrument reads nothing past the line that fills the last slot, and "
            "the doctor nothing past this one: the " +
            std::to_string(report_.bytesNotRead) + " bytes after it are not examined";
      }
      add(Severity::error, "sample-past-last-slot", line.at.line, -1, std::move(message));
      return;
    }
    // The slot is now known to lie between 0 and kSampleSlots - 1, so it can index the samples.
    const Sample& sample = report_.library->samples[static_cast<std::size_t>(line.slot)];
    checkFileMatch(line, sample);
    checkPlace(line, sample);
    checkRootKey(line);
    checkDuplicate(line, sample);
    // The sound checks judge rate, depth, channels and data size, which mean something only for a
    // file that loaded. One cut short still counts as loaded.
    if (checkWave(line, sample)) checkSound(line, sample);
  }

  // Skipped pieces one after another: a warning for each kind of piece among them and one for
  // the lines split, each at its first line, with how many like it and the last one's line.
  void checkSkippedRun(const SkippedLines& skipped) {
    if (skipped.splitLines > 0) {
      std::string message = lineSplitMessage(skipped.firstSplit, skipped.firstSplitPiece);
      if (skipped.splitLines > 1) {
        message += "; " + std::to_string(skipped.splitLines) + " lines like it, to line " +
                   std::to_string(skipped.lastSplit) + ", give " +
                   std::to_string(skipped.continuations) + " pieces more, told here once";
      } else if (skipped.continuations > 1) {
        message += piecesMoreSuffix(skipped.continuations);
      }
      addRun(Severity::warning, "line-split", skipped.firstSplit, skipped.lastSplit,
             skipped.splitLines, std::move(message));
    }
    // Starts at 1 because blank pieces, counted under 0, deserve no warning, and ends at 2 because
    // three fields make an entry. The number of fields is also the index into the count, first and
    // last arrays.
    for (int fields = 1; fields < 3; ++fields) {
      const auto kind = static_cast<std::size_t>(fields);
      const std::int64_t count = skipped.count[kind];
      if (count == 0) continue;
      std::string message = skippedMessage(fields);
      if (count > 1) message += alikeSuffix(count, skipped.last[kind]);
      addRun(Severity::warning, "sample-line-skipped", skipped.first[kind], skipped.last[kind],
             count, std::move(message));
    }
  }

  void addRun(Severity severity, const char* code, int line, int lastLine, std::int64_t count,
              std::string message) {
    // markRun works on the diagnostic just pushed, taken with back(), so nothing may be added
    // between these two calls.
    add(severity, code, line, -1, std::move(message));
    markRun(report_.diagnostics.back(), lastLine, count);
  }

  // The doctor stopped looking for an entry past the last slot before the list ended.
  void checkUnread() {
    if (report_.bytesNotRead <= 0) return;
    // An entry past the last slot already carries the count of unread bytes in its own message; a
    // second finding would repeat it.
    for (const SampleLineReport& line : report_.sampleLines) {
      if (line.slot >= kSampleSlots) return;  // told with the entry refused
    }
    const int lastSlotLine = sampleLineOfSlot(report_, kSampleSlots - 1);
    add(Severity::warning, "sample-list-not-examined", 0, -1,
        "the list goes on past line " +
            std::to_string(lastSlotLine >= 0
                               ? report_.sampleLines[static_cast<std::size_t>(lastSlotLine)].at.line
                               : 0) +
            ", which fills the last slot: the instrument reads nothing after it, so no entry "
            "there plays; the doctor found none up to byte " +
            std::to_string(report_.readStoppedAt) + " and leaves the " +
            std::to_string(report_.bytesNotRead) + " bytes after it unread");
  }

  void checkFileMatch(const SampleLineReport& line, const Sample& sample) {
    const platform::DataFileMatch& match = line.match;
    // With no file there is no loose match to describe.
    if (!match.found) return;
    // Collects the liberties taken, joined by commas: a match that needed both a backslash turned
    // and its case ignored gives "backslashes taken as directory separators, letter case ignored".
    // An exact match leaves the text empty and adds no finding.
    std::string how;
    if (match.backslashes) how += "backslashes taken as directory separators";
    if (match.letterCase) how += std::string(how.empty() ? "" : ", ") + "letter case ignored";
    if (match.trailingSpacesOrDots) {
      how += std::string(how.empty() ? "" : ", ") + "spaces and dots at the end dropped";
    }
    if (how.empty()) return;
    add(Severity::note, "file-fallback", line.at.line, line.slot,
        quoted(sample.fileName) + " found only with " + how + ": " + line.path);
  }

  // A name that climbs out of the folder (../) or reaches its file through a symbolic link
  // plays here, but the folder copied, packed or moved no longer holds what it plays.
  void checkPlace(const SampleLineReport& line, const Sample& sample) {
    if (!line.match.found) return;
    const FilePlace place = placeOf(report_.dataDir, line.path);
    // Tested before the link, so a file that is both outside the folder and behind a link gets the
    // one warning about the folder.
    if (place.outside) {
      add(Severity::warning, "sample-outside-folder", line.at.line, line.slot,
          quoted(sample.fileName) + " leaves the SampleData folder: " + line.path +
              " is played, and a copy of the folder elsewhere lacks it");
    } else if (!place.link.empty()) {
      add(Severity::warning, "sample-through-link", line.at.line, line.slot,
          quoted(sample.fileName) + " is reached through the link " + place.link + " (to " +
              place.linkTarget + "): a copy of the folder elsewhere may lack what it plays");
    }
  }

  // The reader takes an optional sign and the digits after leading blanks, stops at the first
  // other character, and accepts any value.
  void checkRootKey(const SampleLineReport& line) {
    std::string_view fields[3];
    // Splits the piece again to get the third field as written, since the messages quote it and
    // the scan below needs its raw characters.
    if (splitFields(line.piece, fields, 3) < 3) return;
    const std::string_view key = fields[2];
    std::size_t i = 0;
    while (i < key.size() && (key[i] == ' ' || key[i] == '\t')) ++i;
    // At most one sign is passed over, and digits must follow it directly: "-12" counts as a
    // number, "+ 5" does not.
    if (i < key.size() && (key[i] == '+' || key[i] == '-')) ++i;
    const std::size_t digits = i;
    while (i < key.size() && key[i] >= '0' && key[i] <= '9') ++i;
    // No digit was passed, so the field is read as 0. Returning here keeps the text and range
    // checks from adding findings about a number that is not there.
    if (i == digits) {
      add(Severity::warning, "root-key-not-number", line.at.line, line.slot,
          "root key " + quoted(fields[2]) + " holds no number: read as key 0 (8.176 Hz)");
      return;
    }
    const std::int32_t value = readInteger(key);
    // Trailing blanks are harmless: "60  " ends the scan at the end of the field and adds nothing,
    // while "60 x" stops at the x.
    std::size_t rest = i;
    while (rest < key.size() && (key[rest] == ' ' || key[rest] == '\t')) ++rest;
    if (rest < key.size()) {
      // Looks at the character right after the digits, not at the first one after blanks. "60.5"
      // is told as not whole and read as key 60; "60 e" has a blank there and is told as having
      // text after its digits.
      const bool fraction = key[i] == '.' || key[i] == 'e' || key[i] == 'E';
      add(Severity::warning, "root-key-not-whole", line.at.line, line.slot,
          "root key " + quoted(fields[2]) +
              (fraction ? " is not a whole number" : " has text after its digits") +
              ": read as key " + std::to_string(value) + ", the rest ignored");
    }
    // Separate from the check above, so one field can earn both warnings: "-5.5" is read as -5,
    // which is neither whole as written nor a MIDI key.
    if (value < 0 || value >= kKeyCount) {
      add(Severity::warning, "root-key-outside", line.at.line, line.slot,
          "root key " + std::to_string(value) + " is outside the MIDI keys 0 to " +
              std::to_string(kKeyCount - 1) + ": no key plays the sample at its own pitch (root " +
              fixed(report_.library->samples[static_cast<std::size_t>(line.slot)].rootFrequency,
                    3) +
              " Hz)");
    }
  }

  void checkDuplicate(const SampleLineReport& line, const Sample& sample) {
    // Looks the name up the way a zone would. If the look-up gives slot 2 for a name held by slots
    // 2, 5 and 9, the entries in 5 and 9 are warned about and slot 2 is not.
    const std::int32_t first = report_.library->findSample(sample.fileName.c_str());
    if (first < 0 || first == line.slot) return;
    const int firstLine = sampleLineOfSlot(report_, first);
    add(Severity::warning, "sample-duplicate", line.at.line, line.slot,
        quoted(sample.fileName) + " is listed before, in slot " + std::to_string(first) +
            (firstLine >= 0
                 ? " (line " +
                       std::to_string(
                           report_.sampleLines[static_cast<std::size_t>(firstLine)].at.line) +
                       ")"
                 : std::string()) +
            ": zones naming it play that slot, and no zone can reach this one");
  }

  // True when the file loaded, cut short or not.
  bool checkWave(const SampleLineReport& line, const Sample& sample) {
    const WaveReport& wave = line.wave;
    // Tested first, because the other fields of the wave report say nothing about a file that was
    // not read.
    if (!wave.reported) {
      add(Severity::error, "wave-not-read", line.at.line, line.slot,
          quoted(sample.fileName) + " was not read: the slot plays silence");
      return false;
    }
    if (wave.failure != WaveFailure::none) {
      // Indexed by the numeric value of WaveFailure, so the order must follow the enumerators and
      // a new one needs its code added here. The empty first entry belongs to none, which does not
      // get this far.
      static constexpr const char* kCodes[] = {"",
                                               "wave-missing",
                                               "wave-cannot-open",
                                               "wave-not-riff",
                                               "wave-no-fmt",
                                               "wave-fmt-short",
                                               "wave-no-data",
                                               "wave-unreadable"};
      std::string why = waveFailureText(wave.failure);
      if (wave.failure == WaveFailure::formatChunkShort) {
        why += " (" + std::to_string(wave.formatBytesStated) + " bytes stated, " +
               std::to_string(wave.formatBytesPresent) + " present)";
      }
      add(Severity::error, kCodes[static_cast<int>(wave.failure)], line.at.line, line.slot,
          quoted(sample.fileName) + ": " + why + " at " + line.path +
              "; the module shows \"Wave file load failed.\" and the slot plays silence");
      return false;
    }
    // With 1000 bytes stated, 700 present and 4 bytes per frame, 300 are missing and the last 75
    // frames play silence. A block alignment of 0 would divide by zero, so it reports 0 frames
    // here.
    if (wave.bytesRead < sample.dataBytes) {
      const std::uint64_t missing = sample.dataBytes - wave.bytesRead;
      add(Severity::error, "wave-cut-short", line.at.line, line.slot,
          quoted(sample.fileName) + ": data cut short, " + std::to_string(sample.dataBytes) +
              " bytes stated and " + std::to_string(wave.bytesRead) + " present; the last " +
              std::to_string(sample.blockAlign == 0 ? 0 : missing / sample.blockAlign) +
              " frames play silence");
    }
    if (!wave.closed) {
      add(Severity::warning, "wave-close-failed", line.at.line, line.slot,
          quoted(sample.fileName) + ": the file did not close cleanly");
    }
    return true;
  }

  void checkSound(const SampleLineReport& line, const Sample& sample) {
    const std::string name = quoted(sample.fileName);
    bool commonRate = false;
    for (std::int32_t rate : kCommonHostRates) commonRate |= sample.sampleRate == rate;
    // A rate of 0 or below has no meaningful ratio to a host rate, so the cents are not worked out
    // for it.
    if (sample.sampleRate <= 0) {
      add(Severity::warning, "rate-off-pitch", line.at.line, line.slot,
          name + " states a rate of " + std::to_string(sample.sampleRate) +
              " frames per second: its pitch at any host rate is unknown");
    } else if (!commonRate) {
      // One frame per output frame means that the pitch follows the ratio of the rates: a 22050 Hz
      // file at a 44100 Hz host sounds an octave, 1200 cents, high.
      add(Severity::warning, "rate-off-pitch", line.at.line, line.slot,
          name + " is recorded at " + std::to_string(sample.sampleRate) +
              " Hz; played one frame per output frame it sounds " +
              signedFixed(centsAtHostRate(sample.sampleRate, 44100), 1) +
              " cents off at 44100 and " +
              signedFixed(centsAtHostRate(sample.sampleRate, 48000), 1) + " cents off at 48000");
    }
    // The 48 dB come from the step between 8 and 16 bits, a factor of 256: 20 * log10(256) is
    // about 48.2.
    if (sample.bitsPerSample == 8) {
      add(Severity::warning, "eight-bit", line.at.line, line.slot,
          name + " is 8-bit: it plays 48 dB below a 16-bit file of the same waveform");
    } else if (sample.bitsPerSample != 16) {
      add(Severity::warning, "odd-bit-depth", line.at.line, line.slot,
          name + " has " + std::to_string(sample.bitsPerSample) +
              " bits per sample: it is read byte by byte as 8-bit data, 48 dB down and not as "
              "recorded");
    }
    if (sample.channels != 1 && sample.channels != 2) {
      add(Severity::warning, "odd-channels", line.at.line, line.slot,
          name + " has " + std::to_string(sample.channels) +
              " channels: it is read as two interleaved channels, two values a frame");
    }
    checkBlockAlign(line, sample);
    if (line.wave.formatTag != kFormatPcm) {
      const bool extensible = line.wave.formatTag == kFormatExtensible;
      add(extensible ? Severity::note : Severity::warning, "not-pcm", line.at.line, line.slot,
          name + " has format code " + std::to_string(line.wave.formatTag) +
              (line.wave.formatTag == 3 ? " (floating point)"
               : extensible             ? " (extensible)"
                                        : "") +
              ": its data are read as integer PCM of the stated bit depth");
    }
    // A block alignment of 0 also gives no frames, but checkBlockAlign has told that already.
    if (sample.frameCount() == 0 && sample.blockAlign != 0) {
      add(Severity::warning, "sample-empty", line.at.line, line.slot,
          name + " holds no frames: the slot plays silence");
    }
  }

  // Compares three sizes of a frame: the one the file states, the one the player steps by, and the
  // one channels and depth call for. The first mismatch found is the one reported.
  void checkBlockAlign(const SampleLineReport& line, const Sample& sample) {
    const std::string name = quoted(sample.fileName);
    const bool sixteen = sample.bitsPerSample == 16;
    const bool mono = sample.channels == 1;
    // Bytes read per frame, following the two rules told in checkSound: a depth other than 16 is
    // read as single bytes, and a channel count other than 1 as two channels. A 24-bit stereo file
    // is thus read 2 bytes a frame.
    const std::uint32_t step = sixteen ? (mono ? 2u : 4u) : (mono ? 1u : 2u);
    // Has to return before the remainder further down, which divides by this value.
    if (sample.blockAlign == 0) {
      add(Severity::warning, "odd-block-align", line.at.line, line.slot,
          name + " states a block alignment of 0: it has no frames and the slot plays silence");
      return;
    }
    // A 16-bit stereo file stating 2 bytes per frame counts 500 frames in 1000 bytes, but at 4
    // bytes read per frame the data end after 250.
    if (sample.blockAlign < step) {
      add(Severity::warning, "odd-block-align", line.at.line, line.slot,
          name + " states " + std::to_string(sample.blockAlign) + " bytes per frame where " +
              std::to_string(step) +
              " are read per frame: the frame count runs past the data, and the frames past it "
              "play silence");
      return;
    }
    // The size a frame should take can be worked out only for whole bytes per sample and at least
    // one channel; other files go straight to the partial frame check.
    const bool wholeBytes = sample.bitsPerSample > 0 && sample.bitsPerSample % 8 == 0;
    if (sample.channels > 0 && wholeBytes) {
      const std::uint64_t expected = static_cast<std::uint64_t>(sample.channels) *
                                     static_cast<std::uint64_t>(sample.bitsPerSample / 8);
      // 16-bit stereo needs 2 * 2 = 4 bytes. A file stating 6 has its frames counted 6 bytes apart
      // and read 4 apart.
      if (expected != sample.blockAlign) {
        add(Severity::warning, "odd-block-align", line.at.line, line.slot,
            name + " states " + std::to_string(sample.blockAlign) + " bytes per frame where " +
                std::to_string(sample.channels) + " channels of " +
                std::to_string(sample.bitsPerSample) + " bits take " + std::to_string(expected) +
                ": frames are counted by the stated size and read " + std::to_string(step) +
                " bytes apart");
        return;
      }
    }
    // 1002 bytes at 4 per frame make 250 frames and leave 2 bytes over.
    if (sample.dataBytes % sample.blockAlign != 0) {
      add(Severity::note, "partial-frame", line.at.line, line.slot,
          name + " ends with a partial frame of " +
              std::to_string(sample.dataBytes % sample.blockAlign) + " bytes, which is not played");
    }
  }

  FolderReport& report_;
};

}  // namespace

// The checker lives for this one call; its findings stay behind in the report.
void checkSampleList(FolderReport& report) {
  SampleListChecker(report).run();
}

}  // namespace quintarello::doctor
