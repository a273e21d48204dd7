/*
 * Recognises an output that is really one of the inputs, by device and inode, so that another
 * spelling of the path or a link to the file is caught too. The constructor sorts the identities
 * once, and each check is one stat and a binary search.
 */
#include "tools/render/known_inputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>

namespace quintarello::render {

namespace {

bool before(dev_t device, ino_t inode, dev_t otherDevice, ino_t otherInode) {
  return std::tie(device, inode) < std::tie(otherDevice, otherInode);
}

}  // namespace

KnownInputs::KnownInputs(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) files_.push_back({status.st_dev, status.st_ino, path});
  }
  // Uses the same order as the search, which depends on it. Being stable, it keeps paths to one
  // file as given, so the refusal names the first.
  std::stable_sort(files_.begin(), files_.end(), [](const File& a, const File& b) {
    return before(a.device, a.inode, b.device, b.inode);
  });
}

void KnownInputs::refuseIfOneOf(const output::OutputTarget& target) const {
  struct stat status {};
  // Standard output is only ever written in place, and only a regular file can be an input.
  const bool found = target.standardOutput
                         ? ::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)
                         : ::stat(target.file.c_str(), &status) == 0;
  if (!found) return;
  const auto at = std::lower_bound(
      files_.begin(), files_.end(), status, [](const File& file, const struct stat& output) {
        return before(file.device, file.inode, output.st_dev, output.st_ino);
      });
  // lower_bound gives the first entry not before the output, which may be a different file, so
  // equality is still tested.
  if (at == files_.end() || at->device != status.st_dev || at->inode != status.st_ino) return;
  const std::string name = target.standardOutput ? "standard output" : target.name;
  throw output::OutputRefused("cannot write " + name + ": it is the input " + at->path +
                              "; name another output");
}

}  // namespace quintarello::render
