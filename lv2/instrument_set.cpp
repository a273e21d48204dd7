#include "lv2/instrument_set.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "platform/module_path.h"
#include "platform/user_message.h"

namespace quintarello::lv2 {

namespace {

namespace fs = std::filesystem;

std::string dataDirectoryOf(const std::string& given) {
  std::error_code error;
  const fs::path path(given);
  if (fs::is_regular_file(path, error)) {
    const std::string name = path.filename().string();
    if (name == kSampleListFile || name == kProgramFile) return path.parent_path().string();
  }
  std::string directory = given;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

// A regular file that can be opened for reading.
bool readable(const std::string& path) {
  std::error_code error;
  if (platform::isSpecialFile(path) || !fs::is_regular_file(path, error)) return false;
  std::ifstream file(path, std::ios::binary);
  return file.is_open();
}

}  // namespace

SetLoad loadInstrumentSet(const std::string& given, std::int32_t program, LoadMessageSink sink,
                          void* context) {
  SetLoad result;
  try {
    const std::string directory = dataDirectoryOf(given);
    std::error_code error;
    if (directory.empty()) {
      result.error = "an empty SampleData path was refused";
      return result;
    }
    if (!fs::is_directory(directory, error)) {
      result.error = directory + ": " +
                     (fs::exists(directory, error) ? "not a directory" : "no such directory");
      return result;
    }
    // The instrument itself plays on with whatever it can read; a set is refused here only
    // when its two lists are not there, which is what a wrong folder looks like.
    for (const char* name : {kSampleListFile, kProgramFile}) {
      const std::string path = joinPath(directory, name);
      if (!readable(path)) {
        result.error = path + ": cannot be read";
        return result;
      }
    }
    auto set = std::make_unique<InstrumentSet>();
    set->directory = directory;
    {
      // The readers' messages of this thread only: loads of other instances go on beside it.
      platform::ThreadMessageSink messages(sink, context);
      set->instrument.load(directory);
    }
    const SampleLibrary& library = set->instrument.library;
    int unread = 0;
    for (std::int32_t slot = 0; slot < library.sampleCount; ++slot) {
      if (library.samples[static_cast<std::size_t>(slot)].frameCount() == 0) ++unread;
    }
    if (unread > 0) {
      result.warning = directory + ": " + std::to_string(unread) + " of " +
                       std::to_string(library.sampleCount) +
                       " samples could not be read and play silence";
    }
    set->instrument.selectProgram(program);
    result.set = std::move(set);
  } catch (const std::bad_alloc&) {
    result.set.reset();
    result.error = given + ": out of memory while reading it";
  } catch (const std::exception& failure) {
    result.set.reset();
    result.error = given + ": " + failure.what();
  }
  return result;
}

std::unique_ptr<InstrumentSet> emptyInstrumentSet() {
  try {
    auto set = std::make_unique<InstrumentSet>();
    set->instrument.engine.reset();
    set->instrument.selectProgram(0);
    return set;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace quintarello::lv2
