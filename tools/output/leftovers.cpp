#include "tools/output/leftovers.h"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace quintarello::output {

namespace {

// The process id of a name PREFIX PID "-" COUNT, given what follows the prefix; 0 for a name
// of another shape.
pid_t ownerOf(const std::string& rest) {
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 9 || dash + 1 == rest.size()) return 0;
  pid_t pid = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  for (std::size_t i = dash + 1; i < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
  }
  return pid;
}

// A process that runs, or one this user may not signal (EPERM), is not gone.
bool isGone(pid_t pid) {
  return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string temporaryName(const std::string& prefix, unsigned count) {
  return prefix + std::to_string(::getpid()) + "-" + std::to_string(count);
}

void removeLeftovers(const std::string& folder, const std::string& prefix, bool folders) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const pid_t owner = ownerOf(name.substr(prefix.size()));
    if (owner <= 0 || !isGone(owner)) continue;
    std::error_code ignored;
    const fs::file_status status = fs::symlink_status(it->path(), ignored);
    if (folders ? fs::is_directory(status) : fs::is_regular_file(status)) {
      fs::remove_all(it->path(), ignored);
    }
  }
}

}  // namespace quintarello::output
