#include "samples/sample_library.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/note_frequency.h"
#include "platform/ascii_case.h"
#include "platform/data_folder.h"
#include "platform/module_path.h"
#include "samples/load_observer.h"
#include "samples/parsed_sample_list.h"
#include "samples/sample_data_block.h"
#include "samples/shared_wave_data.h"
#include "samples/text_file.h"

namespace quintarello {

namespace {

constexpr int kEntryFields = 3;
constexpr int kMaxLine = std::numeric_limits<int>::max();  ///< where line numbers stop
/// Past the line that fills the last slot an observer looks for the first entry refused in
/// at least this many bytes, and in as many as the list held up to that line: room for what
/// a list may hold after its entries, at the cost of a scan no longer than the reading before.
constexpr std::int64_t kLookPastLastSlot = std::int64_t{1} << 20;

// The file offset up to which an observer looks past the last slot's line ending at `offset`.
std::int64_t lookLimitAfter(std::int64_t offset) {
  const std::int64_t look = std::max(kLookPastLastSlot, offset);
  return offset > std::numeric_limits<std::int64_t>::max() - look
             ? std::numeric_limits<std::int64_t>::max()
             : offset + look;
}

// A text reader stops a field at a zero byte: so does everything that takes the field here.
std::string untilZero(std::string_view field) {
  return std::string(field.substr(0, field.find('\0')));
}

// `fileName` with its separators the platform's, as resolveDataFile joins it to the folder.
void writtenPath(const std::string& fileName, std::string& written) {
  written = fileName;
  if (platform::pathSeparator() == '/') std::replace(written.begin(), written.end(), '\\', '/');
}

// True when resolveDataFile found `fileName` just as written below `directory` (it gave the
// joined path) and a look-up from the folder finds the same: not an absolute name.
bool foundAsWritten(const std::string& directory, const std::string& fileName,
                    const std::string& wavePath) {
  std::string written;
  writtenPath(fileName, written);
  const char separator = platform::pathSeparator();
  if (written.empty() || written.front() == separator || written.front() == '/') return false;
  return wavePath.size() == directory.size() + 1 + written.size() &&
         wavePath.compare(0, directory.size(), directory) == 0 &&
         wavePath[directory.size()] == separator &&
         wavePath.compare(directory.size() + 1, written.size(), written) == 0;
}

// The slot as the sample list alone makes it: its names, root frequency and extras.
Sample listedPart(const Sample& sample) {
  Sample listed;
  listed.name = sample.name;
  listed.fileName = sample.fileName;
  listed.rootFrequency = sample.rootFrequency;
  listed.extras = sample.extras;
  return listed;
}

}  // namespace

bool SampleLibrary::takeParsedList(const ParsedSampleList& list, const std::string& sampleDataDir) {
  const platform::DataFolder folder(sampleDataDir);
  std::vector<Pending> pending;
  std::string written;
  bool all = true;
  std::int32_t count = 0;
  for (std::size_t i = 0; i < list.samples.size(); ++i) {
    const Sample& listed = list.samples[i];
    const ParsedSampleList::File& file = list.files[i];
    Sample& sample = samples[static_cast<std::size_t>(count)];
    const std::int32_t slot = count++;
    platform::FileIdentity now;
    if (listed.sharedData() != nullptr && file.asWritten) {
      writtenPath(listed.fileName, written);
      if (folder.identityOf(written, now) && now == file.identity) {
        sample = listed;
        continue;
      }
    }
    // Changed, gone or never read: as the first load of the list finds and reads it.
    all = false;
    sample = listedPart(listed);
    std::optional<platform::FileIdentity> identity;
    std::string wavePath =
        platform::resolveDataFile(sampleDataDir, sample.fileName, nullptr, &identity);
    bool whole = false;
    if (!identity || !sample.takeSharedData(*identity, whole)) {
      pending.push_back({slot, std::move(wavePath), identity});
    }
  }
  readPending(pending);
  sampleCount = count;
  return all;
}

void SampleLibrary::checkLoops() {
  for (std::int32_t i = 0; i < sampleCount; ++i) {
    Sample& sample = samples[static_cast<std::size_t>(i)];
    if (sample.extras.loop != LoopMode::kNone && sample.extras.loopEnd > sample.frameCount())
      sample.extras.loop = LoopMode::kNone;
  }
}

void SampleLibrary::readPending(const std::vector<Pending>& pending) {
  // A file listed twice, or under two names (a hard link), is read once and shared: the block
  // makes room for each file once.
  std::uint64_t total = 0;
  try {
    std::vector<platform::FileIdentity> files;
    for (const Pending& entry : pending) {
      files.push_back(entry.identity.value_or(platform::FileIdentity{}));
    }
    const auto order = [](const platform::FileIdentity& a, const platform::FileIdentity& b) {
      return std::tie(a.device, a.file, a.size) < std::tie(b.device, b.file, b.size);
    };
    std::sort(files.begin(), files.end(), order);
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i == 0 || order(files[i - 1], files[i])) total += files[i].size;
    }
  } catch (const std::bad_alloc&) {
    total = 0;  // no block: each file gets a buffer of its own
  }
  std::shared_ptr<SampleDataBlock> block;
  if (total > 0 && total <= std::numeric_limits<std::size_t>::max()) {
    block = SampleDataBlock::make(static_cast<std::size_t>(total));
  }
  for (const Pending& entry : pending) {
    samples[static_cast<std::size_t>(entry.slot)].loadWave(
        entry.path.c_str(), nullptr, block.get(), entry.identity ? &*entry.identity : nullptr);
  }
}

void SampleLibrary::loadSampleList(const std::string& path, const std::string& sampleDataDir,
                                   LoadObserver* observer) {
  sampleCount = 0;
  parsed_.reset();
  // The list's identity is told before it is read, so that a list changed while it is read
  // is never kept under the older identity.
  platform::FileIdentity listIdentity;
  const bool identified = observer == nullptr && platform::fileIdentityAt(path, listIdentity);
  if (identified) {
    std::shared_ptr<const ParsedSampleList> list =
        findParsedSampleList(path, listIdentity, sampleDataDir, extensions.enabled);
    if (list != nullptr) {
      try {
        if (takeParsedList(*list, sampleDataDir)) parsed_ = std::move(list);
        checkLoops();
        return;
      } catch (const std::bad_alloc&) {
        // Read the list as a first load does, below.
        for (Sample& slot : samples) slot = Sample();
        sampleCount = 0;
      }
    }
  }
  TextLineReader reader(path);
  if (observer != nullptr) observer->sampleListOpened(path.c_str(), reader.isOpen());
  if (!reader.isOpen()) return;

  // Without an observer the files are read in two passes: every file some instrument of this
  // process read already, unchanged since, is taken from it as its line comes (not opened at
  // all); the others are then read, in list order, into one block sized for all of them.
  std::vector<Pending> pending;
  // Where each slot's file was found, kept for later loads: room for every slot at once, so
  // that growing never holds two copies.
  std::vector<ParsedSampleList::File> files;
  bool keepFiles = identified;
  if (keepFiles) {
    try {
      files.reserve(kSampleSlots);
    } catch (const std::bad_alloc&) {
      keepFiles = false;
    }
  }
  std::int32_t count = 0;
  bool refusedReported = false;
  try {
    std::string line;
    const bool extended = extensions.enabled;
    const int maxFields = extended ? kEntryFields + kMaxAttributeFields : kEntryFields;
    std::int64_t lookLimit = 0;  // how far the observer's look past the last slot goes
    while (count < kSampleSlots || observer != nullptr) {
      if (count == kSampleSlots) {
        // Every slot is taken and the module reads no further. The observer hears of the
        // first entry refused, if one comes soon enough; the lines before it are passed at
        // the cost of a scan and told in one; nothing after it is read.
        if (lookLimit == 0) lookLimit = lookLimitAfter(reader.offset());
        // A line of any length is read piece by piece only as far as the look goes.
        if (refusedReported || reader.offset() >= lookLimit) {
          observer->sampleListReadStopped(reader.offset());
          break;
        }
        const int first = reader.lineNumber() + (reader.lineNumber() < kMaxLine ? 1 : 0);
        const TextLineReader::LinesPassed passed = reader.passLines(kEntryFields, lookLimit);
        if (passed.lines > 0)
          observer->sampleListLinesPassed(first, reader.lineNumber(), passed.lines);
        if (passed.limitReached) {
          observer->sampleListReadStopped(reader.offset());
          break;
        }
      }
      if (!reader.next(line)) break;
      std::string_view fields[kEntryFields + kMaxAttributeFields];
      const int allFields = splitFields(line, fields, maxFields);
      const int fieldCount = std::min(allFields, kEntryFields);
      const int slot = fieldCount < kEntryFields ? -1 : count;
      if (observer != nullptr) {
        observer->sampleListLine({reader.lineNumber(), reader.continuesLine()}, line, fieldCount,
                                 slot);
      }
      refusedReported = refusedReported || slot == kSampleSlots;
      if (slot < 0 || slot == kSampleSlots) continue;
      Sample& sample = samples[static_cast<std::size_t>(count)];
      // The slot is taken before anything can fail, so a later entry never shifts.
      ++count;
      const std::string fileName = untilZero(fields[0]);
      platform::DataFileMatch match;
      std::optional<platform::FileIdentity> identity;
      const std::string wavePath =
          platform::resolveDataFile(sampleDataDir, fileName, observer != nullptr ? &match : nullptr,
                                    observer != nullptr ? nullptr : &identity);
      bool whole = false;
      if (observer != nullptr) {
        observer->sampleFileResolved(slot, wavePath.c_str(), match);
        sample.loadWave(wavePath.c_str(), observer);
      } else if (!identity || !sample.takeSharedData(*identity, whole)) {
        pending.push_back({slot, wavePath, identity});
      }
      if (keepFiles) {
        files.push_back({identity.value_or(platform::FileIdentity{}),
                         identity && foundAsWritten(sampleDataDir, fileName, wavePath)});
      }
      sample.setFileName(fileName.c_str());
      sample.setName(untilZero(fields[1]).c_str());
      const double rootKey = static_cast<double>(readInteger(fields[2]));
      if (!extended) {
        sample.rootFrequency = noteToFrequency(rootKey);
        continue;
      }
      const TextPosition at{reader.lineNumber(), reader.continuesLine()};
      readSampleAttributes(fields + kEntryFields, allFields - kEntryFields, at, sample.extras,
                           observer);
      sample.rootFrequency = noteToFrequency(rootKey + sample.extras.tuneCents / 100.0);
      // A file still to be read has its frames counted once it is, below.
      if (observer != nullptr && sample.extras.loop != LoopMode::kNone &&
          sample.extras.loopEnd > sample.frameCount()) {
        observer->loopRefused(slot, sample.extras, sample.frameCount());
        sample.extras.loop = LoopMode::kNone;
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory for a line or a path: the entries read so far stay, the rest are not read
    // (and a later load, which may have the memory, reads the list again).
    keepFiles = false;
  }
  readPending(pending);
  sampleCount = count;
  if (keepFiles && files.size() == static_cast<std::size_t>(count)) {
    try {
      auto list = std::make_shared<ParsedSampleList>();
      list->listPath = path;
      list->listIdentity = listIdentity;
      list->directory = sampleDataDir;
      list->extended = extensions.enabled;
      list->samples.assign(samples.begin(), samples.begin() + count);
      list->files = std::move(files);
      parsed_ = std::move(list);
      offerParsedSampleList(parsed_);
    } catch (const std::bad_alloc&) {
      parsed_.reset();  // not kept: a later load reads the list again
    }
  }
  checkLoops();
}

std::int32_t SampleLibrary::findSample(const char* fileName) const {
  if (fileName == nullptr) return -1;
  for (std::int32_t i = 0; i < sampleCount && i < kSampleSlots; ++i) {
    if (platform::equalIgnoringAsciiCase(samples[static_cast<std::size_t>(i)].fileName, fileName))
      return i;
  }
  return -1;
}

}  // namespace quintarello
