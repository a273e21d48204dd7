/*
 * Prepares what the LV2 tests start from: a host feature set with log echo off, and a second
 * sample folder copied from the bundle's, its program text cut in two and swapped.
 */
#include "lv2/bundle_fixture.h"

#include <fstream>
#include <sstream>
#include <string>

namespace quintarello::test {

namespace fs = std::filesystem;

lv2host::HostFeatures quietHost() {
  lv2host::HostFeatures features;
  features.echoLog = false;
  return features;
}

fs::path makeOtherSet(const fs::path& parent) {
  const fs::path demo = fs::path(QUINTARELLO_LV2_BUNDLE) / "SampleData";
  const fs::path set = parent / "SampleData";
  fs::create_directories(set);
  fs::copy(demo, set, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::ifstream in(demo / "programs.txt");
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  // Searching from 1 passes over a Program at offset 0; with no later match, substr throws.
  const std::size_t second = all.find("Program", 1);
  std::ofstream(set / "programs.txt", std::ios::trunc)
      << all.substr(second) << all.substr(0, second);
  return set;
}

}  // namespace quintarello::test
