// quintarello-doctor [--json] [--html FILE] [--version] [DIR]: shows how the instrument reads a
// SampleData folder. Exit status 0 clean, 1 with warnings, 2 with errors (or bad usage).

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "tools/doctor/data_dir_search.h"
#include "tools/doctor/folder_report.h"
#include "tools/doctor/report_writers.h"

namespace {

constexpr int kExitErrors = 2;

void usage(std::ostream& out) {
  out << "usage: quintarello-doctor [--json] [--html FILE] [--version] [DIR]\n"
         "Shows how the instrument reads the SampleData folder DIR (or that of the module or\n"
         "module folder DIR; default: the installed module's): every line of samples.txt and\n"
         "programs.txt, every WAV file, warnings about the sound, and each program's key map.\n"
         "  --json       write the report as JSON instead of text\n"
         "  --html FILE  also write a page with a keyboard per program and a waveform per sample\n"
         "  --version    print the version and exit\n"
         "Exit status: 0 clean, 1 warnings, 2 errors.\n";
}

bool isDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quintarello::doctor;
  bool json = false;
  std::string htmlPath;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--html") {
      // No name, an empty one, or the next option taken for one ("--html --json") would
      // leave the page unwritten or misnamed without a word.
      if (i + 1 >= argc || argv[i + 1][0] == '\0' || std::strncmp(argv[i + 1], "--", 2) == 0) {
        std::cerr << "quintarello-doctor: --html needs a file name (--html FILE)\n";
        return kExitErrors;
      }
      htmlPath = argv[++i];
    } else if (arg == "--version") {
      std::cout << "quintarello-doctor " << QUINTARELLO_VERSION << "\n";
      return 0;
    } else if (arg == "-h" || arg == "--help") {
      usage(std::cout);
      return 0;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      std::cerr << "quintarello-doctor: unknown option " << arg << "\n";
      usage(std::cerr);
      return kExitErrors;
    } else if (dir.empty()) {
      dir = arg;
    } else {
      usage(std::cerr);
      return kExitErrors;
    }
  }

  if (dir.empty()) {
    for (const std::string& candidate : defaultDataDirs()) {
      if (isDirectory(candidate)) {
        dir = candidate;
        break;
      }
    }
    if (dir.empty()) {
      std::cerr << "quintarello-doctor: no SampleData folder found; looked in:\n";
      for (const std::string& candidate : defaultDataDirs()) std::cerr << "  " << candidate << "\n";
      std::cerr << "Name one: quintarello-doctor DIR\n";
      return kExitErrors;
    }
  } else {
    dir = dataDirOf(dir);
    if (!isDirectory(dir)) {
      std::cerr << "quintarello-doctor: " << dir << " is not a folder\n";
      return kExitErrors;
    }
  }

  const FolderReport report = examineFolder(dir);
  if (json) {
    writeJson(report, std::cout);
  } else {
    writeText(report, std::cout);
  }
  if (!htmlPath.empty()) {
    std::ofstream page(htmlPath, std::ios::binary);
    if (page) writeHtml(report, page);
    if (!page) {
      std::cerr << "quintarello-doctor: cannot write " << htmlPath << "\n";
      return kExitErrors;
    }
  }
  std::cout.flush();
  return report.exitStatus();
}
