#include "tools/output/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quintarello::output {

namespace {

// As many links as the kernel itself follows in one path before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

[[noreturn]] void refuse(const std::string& name, const std::string& reason) {
  throw OutputRefused("cannot write " + name + ": " + reason);
}

// The kind of file a type bit pattern names, or empty for the kinds that can be written.
const char* refusedKind(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a directory";
  if (S_ISSOCK(mode)) return "it is a socket";
  if (S_ISBLK(mode)) return "it is a block device; name a file";
  if (!S_ISREG(mode) && !S_ISCHR(mode) && !S_ISFIFO(mode)) return "it is not a file";
  return nullptr;
}

void refuseIfAnInput(const std::string& name, const struct stat& output,
                     const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == output.st_dev &&
        in.st_ino == output.st_ino) {
      refuse(name, "it is the input " + input + "; name another output");
    }
  }
}

// Follows `name` through symbolic links to the name of the file they lead to, which may not
// exist yet (a dangling link's target is where the output goes).
std::string followLinks(const std::string& name) {
  std::filesystem::path path(name);
  for (int links = 0;; ++links) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path.string();
    if (links == kMaxLinks) refuse(name, "too many levels of symbolic links");
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) refuse(name, error.message());
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
}

}  // namespace

OutputTarget chooseOutput(const std::string& name, const std::vector<std::string>& inputs) {
  OutputTarget target;
  target.name = name;
  struct stat status {};
  if (name == "-") {
    target.kind = OutputKind::kStream;
    target.standardOutput = true;
    if (::fstat(STDOUT_FILENO, &status) != 0) refuse("standard output", std::strerror(errno));
    // A terminal, a pipe, or a file the shell opened: written in place, whatever it is, but
    // never into one of the inputs (as `>> song.mid` would).
    if (S_ISREG(status.st_mode)) refuseIfAnInput("standard output", status, inputs);
    return target;
  }
  target.file = followLinks(name);
  if (::stat(target.file.c_str(), &status) != 0) {
    if (errno == ENOENT) return target;  // a new file
    refuse(name, std::strerror(errno));
  }
  if (const char* reason = refusedKind(status.st_mode)) refuse(name, reason);
  refuseIfAnInput(name, status, inputs);
  target.kind = S_ISREG(status.st_mode) ? OutputKind::kReplaceFile : OutputKind::kStream;
  return target;
}

}  // namespace quintarello::output
