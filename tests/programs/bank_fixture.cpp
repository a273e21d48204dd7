/*
 * Builds the inputs of a program load without real samples: a library that has only file names and
 * a count, and a text file that exists just for the load. Messages shown meanwhile are caught and
 * handed back.
 */
#include "bank_fixture.h"

#include "support/fixture_writer.h"
#include "support/message_capture.h"
#include "support/temp_dir.h"

namespace quintarello::test {

std::unique_ptr<SampleLibrary> libraryNaming(const std::vector<std::string>& fileNames) {
  auto library = std::make_unique<SampleLibrary>();
  // The slots already exist in a new library and are not added here, so the list must not be
  // longer than the slot array.
  for (std::size_t i = 0; i < fileNames.size(); ++i) library->samples[i].fileName = fileNames[i];
  library->sampleCount = static_cast<std::int32_t>(fileNames.size());
  return library;
}

std::vector<std::string> loadInto(ProgramBank& bank, const std::string& text,
                                  const SampleLibrary& library) {
  TempDir dir;
  const std::string path = dir.file("programs.txt");
  writeText(path, text);
  MessageCapture capture;
  bank.loadProgramFile(path.c_str(), library);
  return capture.messages;
}

LoadedBank loadBank(const std::string& text, const SampleLibrary& library) {
  LoadedBank loaded{std::make_unique<ProgramBank>(), {}};
  loaded.messages = loadInto(*loaded.bank, text, library);
  return loaded;
}

}  // namespace quintarello::test
