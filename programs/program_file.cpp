/*
 * Turns the program file's text into the bank's programs. loadProgramFile first tries to copy
 * programs kept from an earlier load, and otherwise has readProgramFile feed the text piece by
 * piece to a ProgramFileReader. The reader gathers zones in a pending list and fills programs in
 * number order, moving to the next one at an end marker. Sample names become slot numbers during
 * reading, so the sample list must be in place first, and kept programs fit only that same list.
 */
#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_message.h"
#include "programs/parsed_program_file.h"
#include "programs/program_bank.h"
#include "samples/load_observer.h"
#include "samples/parsed_sample_list.h"
#include "samples/sample_library.h"
#include "samples/sample_name_index.h"
#include "samples/text_file.h"

namespace quintarello {

namespace {

constexpr std::string_view kStartMarker = "Program";
constexpr std::string_view kEndMarker = "End";
constexpr int kUsedFields = 4;

// The program zones of the pending ones: an extended set's, with their attributes.
std::vector<PlayZone> playZonesOf(const std::vector<KeyZone>& zones,
                                  const std::vector<ZoneExtras>& extras, std::size_t count) {
  std::vector<PlayZone> play;
  play.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    play.push_back({zones[i].lowKey, zones[i].highKey, zones[i].sampleIndex, extras[i]});
  return play;
}

// Building the full message can run out of memory; the fixed text then still tells the user,
// without the path.
void showLoadFailure(const char* path) {
  try {
    const std::string text = std::string(path) + " Program file load failed.";
    platform::showUserMessage(text.c_str());
  } catch (const std::bad_alloc&) {
    platform::showUserMessage("Program file load failed.");
  }
}

class ProgramFileReader {
 public:
  ProgramFileReader(std::array<Program, kProgramCount>& programs, const SampleLibrary& library,
                    LoadObserver* observer)
      : programs_(programs),
        library_(library),
        observer_(observer),
        extended_(library.extensions.enabled),
        zoneLimit_(extended_ ? kMaxExtendedZones : kMaxPendingZones),
        pending_(static_cast<std::size_t>(zoneLimit_)),
        pendingExtras_(extended_ ? pending_.size() : 0) {}

  void handleLine(std::string_view line, const TextPosition& at) {
    // The markers are compared with the whole piece before it is split into fields. Otherwise a
    // bare "Program" would pass as a program line because of its 'P', and the pending zones would
    // stay.
    if (line == kStartMarker) {
      report(at, line, ProgramLineKind::startMarker, nullptr, 0);
      pendingCount_ = 0;
      return;
    }
    if (line == kEndMarker) {
      report(at, line, ProgramLineKind::endMarker, nullptr, 0);
      closeTarget();
      return;
    }
    std::string_view fields[kUsedFields + kMaxAttributeFields];
    const int allFields =
        splitFields(line, fields, extended_ ? kUsedFields + kMaxAttributeFields : kUsedFields);
    // Fields past the fourth are attributes of an extended set: with 6 fields, count is 4 and the
    // last 2 go to readZoneAttributes.
    const int count = std::min(allFields, kUsedFields);
    if (count > 0 && fields[0][0] == 'P') {
      report(at, line, ProgramLineKind::programLine, fields, count);
      setTarget(fields, count);
    } else if (count > 0 && fields[0][0] == 'S') {
      report(at, line, ProgramLineKind::zoneLine, fields, count);
      addZone(fields, count);
      if (extended_ && added_) {
        ZoneExtras& extras = pendingExtras_[static_cast<std::size_t>(pendingCount_ - 1)];
        // A start marker resets only the count, so this slot may still hold the attributes of a
        // dropped zone.
        extras = ZoneExtras();
        readZoneAttributes(fields + kUsedFields, allFields - count, at, extras, observer_);
      }
    } else {
      report(at, line, ProgramLineKind::ignored, fields, count);
    }
  }

  void reportEnd() const {
    if (observer_ != nullptr) {
      observer_->programFileEnded(target_, static_cast<int>(pendingCount_));
    }
  }

 private:
  bool hasTarget() const { return target_ < kProgramCount; }
  Program& target() { return programs_[static_cast<std::size_t>(target_)]; }

  void closeTarget() {
    if (!hasTarget()) return;
    Program& program = target();
    std::vector<KeyZone>().swap(program.zones);
    std::vector<PlayZone>().swap(program.playZones);
    try {
      // The zones are copied aside and moved in last, a step that cannot fail, so zones and
      // playZones are either both filled or both empty. The pending list is left alone: with 3
      // zones pending at one end marker and 1 more read before the next, the second program gets
      // all 4.
      std::vector<KeyZone> zones(pending_.begin(), pending_.begin() + pendingCount_);
      if (extended_) {
        program.playZones =
            playZonesOf(pending_, pendingExtras_, static_cast<std::size_t>(pendingCount_));
      }
      program.zones = std::move(zones);
    } catch (const std::bad_alloc&) {
      // The program keeps a valid, empty zone list.
      std::vector<PlayZone>().swap(program.playZones);
    }
    if (observer_ != nullptr) {
      observer_->programClosed(target_, pending_.data(), static_cast<int>(pendingCount_));
    }
    // Moves on even when the zones could not be allocated, so later programs keep their numbers.
    ++target_;
  }

  void setTarget(const std::string_view* fields, int count) {
    if (!hasTarget()) return;
    Program& program = target();
    if (count > 1) program.volume = readFloat(fields[1]);
    if (count > 2) program.bendRange = readInteger(fields[2]);
    if (count > 3) copyName(program.name, fields[3]);
  }

  void addZone(const std::string_view* fields, int count) {
    // Cleared first, so that handleLine does not read attributes into the previous zone when this
    // line adds none.
    added_ = false;
    if (count < 3 || pendingCount_ == zoneLimit_) {
      if (observer_ != nullptr) {
        observer_->zoneRead(count < 3 ? ZoneOutcome::tooFewFields : ZoneOutcome::pendingListFull,
                            nullptr);
      }
      return;
    }
    KeyZone& zone = pending_[static_cast<std::size_t>(pendingCount_++)];
    zone.lowKey = readInteger(fields[1]);
    zone.highKey = readInteger(fields[2]);
    // -1 is kept apart from 0, which is a real slot: the zone gets 0 either way, but the observer
    // can be told that no sample matched.
    const std::int32_t slot = count > 3 ? sampleSlotOf(fields[3]) : -1;
    zone.sampleIndex = slot >= 0 ? slot : 0;
    added_ = true;
    if (observer_ != nullptr) {
      const ZoneOutcome outcome = count <= 3 ? ZoneOutcome::addedNoFileName
                                  : slot < 0 ? ZoneOutcome::addedNoSample
                                             : ZoneOutcome::added;
      observer_->zoneRead(outcome, &zone);
    }
  }

  // The slot of the sample named `fileName`, or -1: findSample's answer, through an index
  // made at the first lookup (a large set has as many zones as samples), or through
  // findSample itself when there is no room for the index.
  std::int32_t sampleSlotOf(std::string_view fileName) {
    // A field is part of one line piece, so it always fits.
    std::array<char, kLinePieceLength + 1> terminated{};
    // The lookups take a zero-terminated name, which a view into the line is not; the zero-filled
    // array supplies the terminator.
    const std::size_t length = std::min(fileName.size(), terminated.size() - 1);
    std::copy_n(fileName.data(), length, terminated.data());
    if (!indexTried_) {
      // Set before the attempt, so a failed allocation is not tried again for each zone that
      // follows.
      indexTried_ = true;
      try {
        index_.emplace(library_);
      } catch (const std::bad_alloc&) {
      }
    }
    std::int32_t slot = -1;
    try {
      slot = index_ ? index_->find(terminated.data()) : library_.findSample(terminated.data());
    } catch (const std::bad_alloc&) {
      slot = library_.findSample(terminated.data());
    }
    return slot >= 0 && slot < kSampleSlots ? slot : -1;
  }

  void report(const TextPosition& at, std::string_view line, ProgramLineKind kind,
              const std::string_view* fields, int count) const {
    if (observer_ != nullptr) observer_->programLine(at, line, kind, fields, count, target_);
  }

  std::array<Program, kProgramCount>& programs_;
  const SampleLibrary& library_;
  LoadObserver* observer_;
  std::optional<SampleNameIndex> index_;
  bool indexTried_ = false;
  // The constructor sets extended_, zoneLimit_, pending_ and pendingExtras_ from one another in
  // this order of declaration; reordering them would read a member before it has its value.
  const bool extended_;
  const std::ptrdiff_t zoneLimit_;
  std::vector<KeyZone> pending_;
  std::vector<ZoneExtras> pendingExtras_;
  std::ptrdiff_t pendingCount_ = 0;
  bool added_ = false;
  std::int32_t target_ = 0;
};

}  // namespace

void ProgramBank::loadProgramFile(const char* path, const SampleLibrary& library,
                                  LoadObserver* observer) noexcept {
  if (path == nullptr) path = "";
  // Once a load has begun, even one that fails, the bank no longer counts as being at its start
  // values. Missing fields leave older values standing, so a later result can depend on more than
  // the file.
  const bool atStart = atStart_;
  atStart_ = false;
  parsed_.reset();
  const ParsedSampleList* list = library.parsedList();
  // An observer has to hear of each line, so it needs a real reading. Without a parsed list there
  // is nothing to identify the samples that the slot numbers refer to.
  if (observer != nullptr || !atStart || list == nullptr) {
    readProgramFile(path, library, observer);
    return;
  }
  try {
    // The file's identity is told before it is read, so that a file changed while it is read
    // is never kept under the older identity.
    ProgramFileKey key{path, {}, list->listPath, list->listIdentity, list->extended};
    if (!platform::fileIdentityAt(key.path, key.identity)) {
      readProgramFile(path, library, observer);
      return;
    }
    bool offer = false;
    std::shared_ptr<const ParsedProgramFile> parsed = findParsedProgramFile(key, offer);
    if (parsed != nullptr) {
      try {
        programs = parsed->programs;
        parsed_ = std::move(parsed);
        return;
      } catch (const std::bad_alloc&) {
        // Some programs copied: back to the start values, and the file is read.
        for (Program& program : programs) program = Program();
      }
    }
    if (!readProgramFile(path, library, observer) || !offer) return;
    auto made = std::make_shared<ParsedProgramFile>();
    made->key = std::move(key);
    made->programs = programs;
    parsed_ = std::move(made);
    offerParsedProgramFile(parsed_);
  } catch (const std::bad_alloc&) {
    // What was read stays; nothing is kept for later loads.
  }
}

bool ProgramBank::readProgramFile(const char* path, const SampleLibrary& library,
                                  LoadObserver* observer) noexcept {
  try {
    TextLineReader reader(path);
    if (observer != nullptr) observer->programFileOpened(path, reader.isOpen());
    if (!reader.isOpen()) {
      showLoadFailure(path);
      return false;
    }
    ProgramFileReader programFile(programs, library, observer);
    std::string line;
    line.reserve(kLinePieceLength);
    while (reader.next(line)) {
      // The fields are views into this string, which the next piece overwrites; handleLine
      // converts or copies what it keeps before it returns.
      programFile.handleLine(line, {reader.lineNumber(), reader.continuesLine()});
    }
    // Zones still pending here go to no program, since only an end marker hands them over. Running
    // out of memory skips this report.
    programFile.reportEnd();
  } catch (const std::bad_alloc&) {
    // Reading ends here, as a read error would end it; what was read so far stays (and is not
    // kept for later loads, which may have the memory).
    return false;
  }
  return true;
}

}  // namespace quintarello
