#include "lv2/instrument_set.h"

#include <cstdio>
#include <new>

#include "platform/module_path.h"
#include "platform/open_file.h"
#include "platform/user_message.h"

// Plain C and platform calls rather than <filesystem> and <fstream>, as the VST 2.4 module
// does: those two bring the standard library's path conversions, locales and streams into the
// library, three times its size and four times its relocations, which every host pays when it
// loads the plug-in.

namespace quintarello::lv2 {

namespace {

bool isSeparator(char c) {
  return c == '/' || c == platform::pathSeparator();
}

bool isRegularFile(const std::string& path) {
  platform::FileIdentity identity;
  return platform::fileIdentityAt(path, identity);
}

std::string dataDirectoryOf(const std::string& given) {
  if (isRegularFile(given)) {
    std::size_t slash = given.size();
    while (slash > 0 && !isSeparator(given[slash - 1])) --slash;
    const std::string name = given.substr(slash);
    if (name == kSampleListFile || name == kProgramFile) {
      // The folder holding it: none for a bare name, the root for a file at the root.
      if (slash == 0) return {};
      std::size_t end = slash - 1;
      while (end > 0 && isSeparator(given[end - 1])) --end;
      return end == 0 ? given.substr(0, 1) : given.substr(0, end);
    }
  }
  std::string directory = given;
  while (directory.size() > 1 && isSeparator(directory.back())) directory.pop_back();
  return directory;
}

// A regular file that can be opened for reading (a pipe or a device is never opened: opening
// a pipe waits for a writer).
bool readable(const std::string& path) {
  if (!isRegularFile(path)) return false;
  std::FILE* file = platform::openForReading(path);
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace

SetLoad loadInstrumentSet(const std::string& given, std::int32_t program, LoadMessageSink sink,
                          void* context) {
  SetLoad result;
  try {
    const std::string directory = dataDirectoryOf(given);
    if (directory.empty()) {
      result.error = "an empty SampleData path was refused";
      return result;
    }
    if (!platform::isDirectory(directory)) {
      const bool exists = platform::isSpecialFile(directory) || isRegularFile(directory);
      result.error = directory + ": " + (exists ? "not a directory" : "no such directory");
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
    // Default-initialised, as the VST 2.4 module makes its instrument: make_unique would
    // value-initialise it, zeroing all of its 250 kB (64 pages touched an instance) before
    // the constructors set what they set anyway.
    std::unique_ptr<InstrumentSet> set(new InstrumentSet);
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
    std::unique_ptr<InstrumentSet> set(new InstrumentSet);
    set->instrument.engine.reset();
    set->instrument.selectProgram(0);
    return set;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace quintarello::lv2
