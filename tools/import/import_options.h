#pragma once
// The command line of quintarello-import.

#include <string>
#include <vector>

#include "tools/import/import_plan.h"
#include "tools/import/memory_limit.h"

namespace quintarello::import {

struct ImportOptions {
  std::string input;
  std::string output;
  PlanOptions plan;
  std::uint64_t maxMemory = kDefaultMaxMemory;
  bool force = false;
  bool json = false;
  bool quiet = false;
  bool list = false;
  bool help = false;
};

/// Parses `arguments` (without the program name). Throws std::invalid_argument with a message
/// for the user on a bad command line.
ImportOptions parseImportOptions(const std::vector<std::string>& arguments);

std::string importUsage();

}  // namespace quintarello::import
