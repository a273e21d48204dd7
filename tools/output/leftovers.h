#pragma once
// What a tool killed in the middle of its work leaves: a temporary file or folder beside its
// target, named PREFIX PID "-" COUNT. The next run of a tool on the same target removes those
// whose process is gone.

#include <string>

namespace quintarello::output {

/// PREFIX, this process's id, "-" and `count`: a temporary name no other process makes.
std::string temporaryName(const std::string& prefix, unsigned count);

/// Removes every entry of `folder` named PREFIX PID "-" COUNT whose process PID no longer
/// runs on this machine, a whole folder where `folders` (and only folders then), else only
/// regular files. What cannot be removed, or belongs to a running process, stays.
void removeLeftovers(const std::string& folder, const std::string& prefix, bool folders);

}  // namespace quintarello::output
