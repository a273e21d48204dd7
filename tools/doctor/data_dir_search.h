#pragma once
// Where the doctor looks for a SampleData folder when it is given none.

#include <string>
#include <vector>

namespace quintarello::doctor {

/// The folders to try, in order: SampleData beside the doctor's own binary (an installed
/// doctor sits beside the module), beside the module in the build tree, beside the module
/// in the folder the environment's QUINTARELLO_INSTALL_DIR names, and in the folder the
/// build installs the module to.
std::vector<std::string> defaultDataDirs();

/// `dir` itself when it holds a samples.txt or programs.txt, else its SampleData folder when
/// that exists (a module folder was named), else `dir` unchanged.
std::string dataDirOf(const std::string& dir);

}  // namespace quintarello::doctor
