// quintarello-doctor [--json] [--html FILE] [--version] [DIR]: shows how the instrument reads a
// SampleData folder. Exit status 0 clean, 1 with warnings, 2 with errors, 3 when no report
// was made or it could not be written.

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/doctor/data_dir_search.h"
#include "tools/doctor/folder_report.h"
#include "tools/doctor/report_writers.h"
#include "tools/output/output_file.h"
#include "tools/output/output_target.h"

namespace {

/// Nothing to report on (a bad command line, no folder), or the report or page not written:
/// apart from 2, which says the folder has errors.
constexpr int kExitNoReport = 3;

void usage(std::ostream& out) {
  out << "usage: quintarello-doctor [--json] [--html FILE] [--version] [DIR]\n"
         "Shows how the instrument reads the SampleData folder DIR (or that of the module or\n"
         "module folder DIR; default: the installed module's): every line of samples.txt and\n"
         "programs.txt, every WAV file, warnings about the sound, and each program's key map.\n"
         "  --json       write the report as JSON instead of text\n"
         "  --html FILE  also write a page with a keyboard per program and a waveform per sample\n"
         "               (- for standard output, in place of the report); never one of the\n"
         "               files it reads\n"
         "  --version    print the version and exit\n"
         "Exit status: 0 clean, 1 warnings, 2 errors; 3 no report (a bad command line, no\n"
         "folder, or the report or the page could not be written).\n";
}

// Every file the doctor may read: those of the folder and below. An output may be none of them.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code error;
  // The error_code overloads keep the walk from throwing; a folder that cannot be opened gives an
  // empty list.
  for (std::filesystem::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file(error)) files.push_back(it->path().string());
  }
  return files;
}

// Every write of the report is checked here, with its final flush: a report that did not
// reach standard output (a full disk, a closed pipe) is said, with the system's reason.
// errno is cleared before the report is written, so that it still holds the failed write's
// reason here.
bool reportWritten() {
  std::cout.flush();
  if (std::cout) return true;
  std::cerr << "quintarello-doctor: cannot write the report to standard output: "
            << (errno != 0 ? std::strerror(errno) : "the write failed") << "\n";
  return false;
}

bool isDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quintarello::doctor;
  // Nothing here writes through C stdio: the streams keep buffers of their own, and a report
  // of millions of lines is not passed to the C library a few characters at a time.
  std::ios::sync_with_stdio(false);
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
        return kExitNoReport;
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
      return kExitNoReport;
    } else if (dir.empty()) {
      dir = arg;
    } else {
      usage(std::cerr);
      return kExitNoReport;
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
      return kExitNoReport;
    }
  } else {
    dir = dataDirOf(dir);
    if (!isDirectory(dir)) {
      std::cerr << "quintarello-doctor: " << dir << " is not a folder\n";
      return kExitNoReport;
    }
  }

  // Both outputs are settled before anything is read: neither may be one of the inputs.
  std::optional<quintarello::output::OutputFile> page;
  try {
    const std::vector<std::string> inputs = filesIn(dir);
    quintarello::output::chooseOutput("-", inputs);
    if (!htmlPath.empty()) page.emplace(quintarello::output::chooseOutput(htmlPath, inputs));
  } catch (const std::exception& error) {
    std::cerr << "quintarello-doctor: " << error.what() << "\n";
    return kExitNoReport;
  }

  const FolderReport report = examineFolder(dir);
  errno = 0;
  const bool pageOnStandardOutput = page && page->target().standardOutput;
  if (pageOnStandardOutput) {
    // The page takes the report's place.
  } else if (json) {
    writeJson(report, std::cout);
  } else {
    writeText(report, std::cout);
  }
  if (page) {
    if (!reportWritten()) return kExitNoReport;
    std::ostringstream html;
    writeHtml(report, html);
    const std::string text = html.str();
    try {
      if (std::fwrite(text.data(), 1, text.size(), page->stream()) != text.size()) {
        page->fail(std::strerror(errno));
      }
      page->commit();
    } catch (const std::exception& error) {
      std::cerr << "quintarello-doctor: " << error.what() << "\n";
      return kExitNoReport;
    }
  }
  if (!reportWritten()) return kExitNoReport;
  return report.exitStatus();
}
