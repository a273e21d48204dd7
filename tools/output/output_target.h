#pragma once
// What a tool may do with the output name it was given, decided before it reads or renders
// anything: replace a file in one step, stream into a device, a pipe or standard output, or
// refuse. Shared by every tool that writes a file, so that none of them can destroy one of
// its own inputs, a device, a FIFO or a symbolic link.

#include <stdexcept>
#include <string>
#include <vector>

namespace quintarello::output {

enum class OutputKind {
  /// A regular file or a name not yet taken: a temporary file beside `file` is written and
  /// renamed over it once complete, so a failed run leaves the old file as it was.
  kReplaceFile,
  /// A character device, a FIFO or standard output: written in place, never renamed over.
  kStream,
};

struct OutputTarget {
  /// The name as the tool was given it ("-" for standard output).
  std::string name;
  OutputKind kind = OutputKind::kReplaceFile;
  /// The file actually written: for a symbolic link the file it leads to (through every link
  /// in a chain), so that the link stays a link and its target gets the new contents; empty
  /// for standard output.
  std::string file;
  bool standardOutput = false;
};

/// The reason a name is refused, worded for the user: "cannot write NAME: REASON".
class OutputRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Classifies `name`; "-" stands for standard output. Throws OutputRefused when it names the
/// same file (device and inode, also through links or another hard link) as one of `inputs`,
/// a directory, a socket, a block device or other special file, or a chain of links that does
/// not end. `inputs` that do not exist are passed over.
OutputTarget chooseOutput(const std::string& name, const std::vector<std::string>& inputs);

}  // namespace quintarello::output
