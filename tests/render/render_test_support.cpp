#include "render_test_support.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/midi_fixture.h"

namespace quintarello::render::test {

using quintarello::test::Bytes;
using quintarello::test::join;

namespace {

std::string shellQuoted(const std::string& word) {
  std::string out(1, '\'');
  for (char c : word) {
    if (c == '\'') {
      out.append("'\\''");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ToolRun runRenderTool(const std::vector<std::string>& arguments,
                      const quintarello::test::TempDir& directory, const std::string& environment) {
  // Beside the directory, not in it: tests look at what the tool left in there.
  std::string base = directory.path().string();
  std::string out = base + ".stdout";
  std::string err = base + ".stderr";
  std::string command = "cd ";
  command += shellQuoted(directory.path().string());
  command += " && ";
  command += environment;
  command += ' ';
  command += shellQuoted(QUINTARELLO_RENDER_TOOL);
  for (const std::string& argument : arguments) {
    command += ' ';
    command += shellQuoted(argument);
  }
  command += " </dev/null >";
  command += shellQuoted(out);
  command += " 2>";
  command += shellQuoted(err);
  int status = std::system(command.c_str());
  ToolRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = slurp(out);
  run.err = slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

Audio readAudio(const std::string& path) {
  Audio audio;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
    return audio;
  }
  audio.channels = info.channels;
  audio.sampleRate = info.samplerate;
  audio.format = info.format;
  audio.frames = info.frames;
  audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, audio.samples.data(), info.frames);
  sf_close(file);
  return audio;
}

std::vector<std::string> listFiles(const quintarello::test::TempDir& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<PhraseEvent> phraseEvents(int channel) {
  auto c = static_cast<std::uint8_t>(channel);
  return {{0, {static_cast<std::uint8_t>(0x90 | c), 60, 100}},
          {37, {static_cast<std::uint8_t>(0x90 | c), 64, 90}},
          {101, {static_cast<std::uint8_t>(0x80 | c), 60, 0}},
          {150, {static_cast<std::uint8_t>(0xE0 | c), 0x00, 0x50}},
          {151, {static_cast<std::uint8_t>(0xB0 | c), 7, 90}},
          {200, {static_cast<std::uint8_t>(0x80 | c), 64, 0}},
          {250, {static_cast<std::uint8_t>(0x90 | c), 67, 127}},
          {300, {static_cast<std::uint8_t>(0x90 | c), 67, 0}}};
}

Bytes phraseFile(int channel) {
  Bytes notes;
  std::uint64_t tick = 0;
  for (const PhraseEvent& event : phraseEvents(channel)) {
    notes = join({notes, quintarello::test::varLen(event.tick - tick),
                  Bytes(event.bytes, event.bytes + 3)});
    tick = event.tick;
  }
  using quintarello::test::endOfTrack;
  using quintarello::test::smfHeader;
  using quintarello::test::smfTrack;
  using quintarello::test::tempoEvent;
  // The tempo track's end lies far beyond the last note, as some writers put it.
  return join({smfHeader(1, 2, 96),
               smfTrack(join({tempoEvent(0, 500000), tempoEvent(96, 333333), endOfTrack(96000)})),
               smfTrack(join({notes, endOfTrack()}))});
}

std::int64_t phraseFrame(std::uint64_t tick) {
  auto t = static_cast<std::int64_t>(tick);
  if (t <= 96) return t * 500000 * 48000 / 96 / 1000000;
  return 24000 + (t - 96) * 333333 * 48000 / (96ll * 1000000);
}

}  // namespace quintarello::render::test
