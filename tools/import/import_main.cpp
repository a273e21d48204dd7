// quintarello-import: a SoundFont (.sf2, .sf3) or SFZ instrument turned into a SampleData set.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/import/import_options.h"
#include "tools/import/import_plan.h"
#include "tools/import/import_report.h"
#include "tools/import/set_writer.h"
#include "tools/import/source_reader.h"
#include "tools/render/progress_bar.h"

using namespace quintarello::import;

namespace {

// Every write to standard output is checked here, at the end: a report that did not reach it
// (a full disk, a closed pipe) is a failure and is said, not a success.
int withReportWritten(int status) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "quintarello-import: cannot write the report to standard output: %s\n",
                 errno != 0 ? std::strerror(errno) : "the write failed");
    return 1;
  }
  return status;
}

int importWith(const ImportOptions& options, std::chrono::steady_clock::time_point started);

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  ImportOptions options;
  try {
    options = parseImportOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "quintarello-import: %s\n", e.what());
    return 2;
  }
  if (options.help) {
    std::fputs(importUsage().c_str(), stdout);
    return withReportWritten(0);
  }
  // Whatever a step throws ends the import with one message (the temporary set folder is
  // removed where it was made), never with a signal.
  try {
    return importWith(options, started);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr,
                 "quintarello-import: not enough memory (beside what --max-memory "
                 "counts: the machine has less to give)\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quintarello-import: %s\n", e.what());
  }
  return 1;
}

namespace {

int importWith(const ImportOptions& options, std::chrono::steady_clock::time_point started) {
  std::string error;
  // Refused before the source is read: a large SoundFont takes seconds to read.
  if (!options.list && !checkTarget(options.input, options.output, options.force, error)) {
    std::fprintf(stderr, "quintarello-import: %s\n", error.c_str());
    return 1;
  }
  SourceInstrument source;
  MemoryLimit memory{options.maxMemory};
  if (!readSource(options.input, source, error, memory)) {
    std::fprintf(stderr, "quintarello-import: %s\n", error.c_str());
    return 1;
  }
  if (options.list) {
    for (const SourcePreset& p : source.presets) {
      std::printf("bank %3d preset %3d  %-20s  %zu zones\n", p.bank, p.program, p.name.c_str(),
                  p.zones.size());
    }
    return withReportWritten(0);
  }
  ImportPlan plan;
  if (!planImport(source, options.plan, plan, error)) {
    std::fprintf(stderr, "quintarello-import: %s\n", error.c_str());
    return 1;
  }
  WriteResult result;
  {
    quintarello::render::ProgressBar bar(!options.quiet && ::isatty(STDERR_FILENO) != 0);
    if (!writeSet(
            source, plan, options.plan.rate, options.input, options.output, options.force,
            [&bar](double f) { bar.update(f); }, result, error, memory)) {
      bar.finish();
      std::fprintf(stderr, "quintarello-import: %s\n",
                   error.empty() ? "not enough memory to write the set" : error.c_str());
      return 1;
    }
  }
  if (result.clippedSamples > 0) {
    plan.notes.push_back(std::to_string(result.clippedSamples) +
                         " samples went past full scale in resampling and were scaled back to it");
  }
  if (result.loweredSamples > 0) {
    plan.notes.push_back(std::to_string(result.loweredSamples) +
                         " samples were lowered to -10 dBFS so that no chord of four clips" +
                         (plan.extended ? " (their zones' gain makes it up)" : ""));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (options.json) {
    std::fputs(jsonReport(source, plan, result.bytes, seconds).c_str(), stdout);
  } else if (!options.quiet) {
    std::fputs(textReport(source, plan).c_str(), stdout);
  }
  // The report is whole, and checked, before the summary follows it, where both streams go to
  // one file.
  const int status = withReportWritten(0);
  std::fprintf(stderr, "%s: %zu programs, %zu samples, %llu bytes, %.1f s\n",
               options.output.c_str(), plan.programs.size(), plan.slots.size(),
               static_cast<unsigned long long>(result.bytes), seconds);
  return status;
}

}  // namespace
