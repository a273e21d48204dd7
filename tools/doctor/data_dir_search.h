#pragma once
// Where the doctor looks for a SampleData folder when it is given none, and which folder a
// named one stands for.

#include <string>
#include <vector>

namespace quintarello::doctor {

/// The folders to try, in order: SampleData beside the doctor's own binary, then the
/// SampleData of the folder the environment's QUINTARELLO_INSTALL_DIR names, then that of each
/// folder that may hold the module (tools::moduleFolders: the build tree for a doctor run
/// from there, the module's folder below the doctor's own prefix, ~/.vst/Quintarello, the
/// system's VST folders), each as dataDirOf finds it.
std::vector<std::string> defaultDataDirs();

/// The SampleData folder that `path` stands for, as the module finds it:
/// - a folder holding samples.txt or programs.txt: itself;
/// - a module file (Brevandor.so, or a link to it): the SampleData beside it, else, for a
///   link, the one beside the file it links to;
/// - a module's folder: its SampleData, else, when the folder holds a link named like the
///   module, the SampleData beside the file that link resolves to;
/// - anything else: `path` unchanged.
std::string dataDirOf(const std::string& path);

}  // namespace quintarello::doctor
