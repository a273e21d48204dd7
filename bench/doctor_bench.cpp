// The doctor beside the module on long sample lists: for each kind of list, the seconds the
// module's own reading takes (SampleLibrary::loadSampleList without an observer, as the module
// loads) and the doctor's (examineFolder and its text report, written to nowhere), medians of
// interleaved runs from the page cache, and their ratio (the goal: at most 3).
// Every list fills the 1088 slots with entries naming small WAV files; the kinds differ in
// what comes before the last slot's entry or after it, TAIL_MB megabytes of one kind of line.
// The kinds marked "P:" keep the list plain and fill the program file with one kind of line.
//
// Run: build/release/bench/doctor_bench [TAIL_MB [RUNS]]     default 200 MB, 5 runs
// The folders are written to the temp directory (about 7 × TAIL_MB of disk) and removed.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "base/constants.h"
#include "programs/program_bank.h"
#include "samples/sample_library.h"
#include "samples/set_extensions.h"
#include "tools/doctor/folder_report.h"
#include "tools/doctor/report_writers.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct ListKind {
  const char* name;
  std::string before;  ///< one line repeated before the entries (empty: none)
  std::int64_t beforeLines;
  std::string after;  ///< one line repeated after them, to TAIL_MB (empty: none)
};

/// A program file: `head`, then `line` repeated `lines` times, then `tail`.
struct ProgramFileKind {
  const char* name;
  std::string head;
  std::string line;
  std::int64_t lines;
  std::string tail;
};

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

// 16-bit mono at 44100 Hz, `dataBytes` bytes of frames.
std::string waveOf(std::uint32_t dataBytes) {
  std::string w = "RIFF";
  put32(w, 36 + dataBytes);
  w += "WAVEfmt ";
  put32(w, 16);
  put16(w, 1);
  put16(w, 1);
  put32(w, 44100);
  put32(w, 88200);
  put16(w, 2);
  put16(w, 16);
  w += "data";
  put32(w, dataBytes);
  w += std::string(dataBytes, '\x10');
  return w;
}

// 256 frames.
std::string smallWave() {
  return waveOf(512);
}

// Without `programFile`, a program file of one program with one zone; `extensions` (when
// not empty) becomes the set's extensions.txt.
void writeFolder(const fs::path& dir, const ListKind& kind, std::int64_t tailBytes,
                 const ProgramFileKind* programFile, const std::string& extensions) {
  fs::create_directories(dir);
  if (!extensions.empty()) std::ofstream(dir / "extensions.txt", std::ios::binary) << extensions;
  std::ofstream list(dir / "samples.txt", std::ios::binary);
  for (std::int64_t i = 0; i < kind.beforeLines; ++i) list << kind.before;
  for (int i = 0; i < quintarello::kSampleSlots; ++i) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "s%04d.wav,Sample %d,60\n", i, i);
    list << entry;
    std::ofstream(dir / (std::string(entry, 9)), std::ios::binary) << smallWave();
  }
  if (!kind.after.empty()) {
    std::string chunk;
    while (chunk.size() < (1u << 20)) chunk += kind.after;
    for (std::int64_t written = 0; written < tailBytes;
         written += static_cast<std::int64_t>(chunk.size())) {
      list << chunk;
    }
  }
  std::ofstream programs(dir / "programs.txt", std::ios::binary);
  if (programFile == nullptr) {
    programs << "Program\nP,1,2,One\nS,0,127,s0000.wav\nEnd\n";
    return;
  }
  programs << programFile->head;
  for (std::int64_t i = 0; i < programFile->lines; ++i) programs << programFile->line;
  programs << programFile->tail;
}

class Discard : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

double seconds(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t tailMb = argc > 1 ? std::max(1L, std::atol(argv[1])) : 200;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string longLine(100000, 'y');
  const std::vector<ListKind> kinds = {
      {"entries only", "", 0, ""},
      {"+ blank lines", "", 0, "\n"},
      {"+ short lines", "", 0, "ab\n"},
      {"+ two-field lines", "", 0, "a,b\n"},
      {"+ two-comma lines", "", 0, "a,b,\n"},
      {"+ 3-field entries", "", 0, "late.wav,Late,60\n"},
      {"+ 100k-char lines", "", 0, longLine + "\n"},
      {"+ 100k-char 2-field", "", 0, longLine + "," + longLine + "\n"},
      {"41k skipped first", "x\n", 41000, ""},
      {"1M skipped first", "x\n", 1000000, ""},
      {"1M mixed skipped first", "x\n\n", 500000, ""},
      {"100k split lines first", std::string(300, 'z') + "\n", 100000, ""},
      {"1k 100k-char first", longLine + "\n", 1000, ""},
  };
  // The program file's kinds: a million lines of one kind (or two in turn) the module reads
  // and drops or that change nothing after the first, lines split in pieces, one of 64 MiB.
  std::string allClosed;
  for (int i = 0; i < quintarello::kProgramCount; ++i) allClosed += "End\n";
  const std::vector<ProgramFileKind> programKinds = {
      {"P: 1M ignored", "", "x\n", 1000000, ""},
      {"P: 1M blank", "", "\n", 1000000, ""},
      {"P: 1M mixed ignored", "", "x\n\n", 500000, ""},
      {"P: 1M lower-case", "", "s,0,127,s0000.wav\n", 1000000, ""},
      {"P: 1M short zones", "Program\n", "S,1\n", 1000000, "End\n"},
      {"P: 1M zones past 128", "Program\n", "S,0,127,s0000.wav\n", 1000000, "End\n"},
      {"P: 1M bad-number zones", "Program\n", "S,a,b,s0000.wav\n", 1000000, "End\n"},
      {"P: 1M past last program", allClosed, "P,1,2,Late\n", 1000000, "End\n"},
      {"P: 1M start markers", "", "Program\n", 1000000, "S,0,1,s0000.wav\nEnd\n"},
      {"P: 1M program lines", "", "P,1,2,Again\n", 1000000, "End\n"},
      {"P: 100k split lines", "", std::string(300, 'z') + "\n", 100000, ""},
      {"P: 64 MiB one line", "", std::string(std::size_t{1} << 20, 'y'), 64, "\n"},
  };
  // An extended set's extensions.txt of a million unknown keyword lines after its version line.
  std::string unknownKeywords = "extensions,1\n";
  for (int i = 0; i < 1000000; ++i) unknownKeywords += "x,1\n";
  const fs::path root =
      fs::temp_directory_path() / ("quintarello-doctor-bench-" + std::to_string(::getpid()));
  std::printf("%-26s %10s %10s %7s   (tail %lld MB, median of %d)\n", "list", "module s",
              "doctor s", "ratio", static_cast<long long>(tailMb), runs);
  // Then one sample of 30 million frames (60 MB) that all 129 programs play.
  const std::string longSample = waveOf(60000000);
  const ProgramFileKind everyProgram = {"S: 60 MB in 129 programs", "Program\nS,0,127,s0000.wav\n",
                                        "End\n", quintarello::kProgramCount, ""};
  const std::size_t plainKinds = kinds.size() + programKinds.size();
  for (std::size_t k = 0; k < plainKinds + 2; ++k) {
    const bool ofExtensions = k == plainKinds;
    const bool ofLongSample = k == plainKinds + 1;
    const bool ofPrograms = k >= kinds.size() && k < plainKinds;
    const ListKind& kind = k >= kinds.size() ? kinds[0] : kinds[k];
    const ProgramFileKind* programFile = ofPrograms     ? &programKinds[k - kinds.size()]
                                         : ofLongSample ? &everyProgram
                                                        : nullptr;
    const fs::path dir = root / std::to_string(k) / "SampleData";
    writeFolder(dir, kind, tailMb << 20, programFile, ofExtensions ? unknownKeywords : "");
    if (ofLongSample) std::ofstream(dir / "s0000.wav", std::ios::binary) << longSample;
    const std::string listPath = (dir / "samples.txt").string();
    const std::string programsPath = (dir / "programs.txt").string();
    // The module reads the three files when it opens the folder.
    const std::string extensionsPath = (dir / "extensions.txt").string();
    const auto module = [&] {
      auto library = std::make_unique<quintarello::SampleLibrary>();
      library->extensions = quintarello::readSetExtensions(extensionsPath, nullptr);
      library->loadSampleList(listPath, dir.string(), nullptr);
      auto bank = std::make_unique<quintarello::ProgramBank>();
      bank->loadProgramFile(programsPath.c_str(), *library, nullptr);
    };
    const auto doctor = [&] {
      Discard nowhere;
      std::ostream out(&nowhere);
      const quintarello::doctor::FolderReport report =
          quintarello::doctor::examineFolder(dir.string());
      quintarello::doctor::writeText(report, out);
    };
    module();  // the files into the page cache
    doctor();
    std::vector<double> moduleTimes, doctorTimes;
    for (int i = 0; i < runs; ++i) {
      moduleTimes.push_back(seconds(module));
      doctorTimes.push_back(seconds(doctor));
    }
    const double m = median(moduleTimes), d = median(doctorTimes);
    std::printf("%-26s %10.4f %10.4f %7.2f\n",
                ofExtensions             ? "E: 1M unknown keywords"
                : ofLongSample           ? everyProgram.name
                : programFile != nullptr ? programFile->name
                                         : kind.name,
                m, d, d / m);
    std::fflush(stdout);
    fs::remove_all(root / std::to_string(k));
  }
  fs::remove_all(root);
  return 0;
}
