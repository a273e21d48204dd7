// quintarello-import: a SoundFont (.sf2, .sf3) or SFZ instrument turned into a SampleData set.

#include <unistd.h>

#include <chrono>
#include <cstdio>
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
    return 0;
  }
  std::string error;
  // Refused before the source is read: a large SoundFont takes seconds to read.
  if (!options.list && !checkTarget(options.input, options.output, options.force, error)) {
    std::fprintf(stderr, "quintarello-import: %s\n", error.c_str());
    return 1;
  }
  SourceInstrument source;
  if (!readSource(options.input, source, error)) {
    std::fprintf(stderr, "quintarello-import: %s\n", error.c_str());
    return 1;
  }
  if (options.list) {
    for (const SourcePreset& p : source.presets) {
      std::printf("bank %3d preset %3d  %-20s  %zu zones\n", p.bank, p.program, p.name.c_str(),
                  p.zones.size());
    }
    return 0;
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
            [&bar](double f) { bar.update(f); }, result, error)) {
      bar.finish();
      std::fprintf(stderr, "quintarello-import: %s\n", error.c_str());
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
  std::fprintf(stderr, "%s: %zu programs, %zu samples, %llu bytes, %.1f s\n",
               options.output.c_str(), plan.programs.size(), plan.slots.size(),
               static_cast<unsigned long long>(result.bytes), seconds);
  return 0;
}
