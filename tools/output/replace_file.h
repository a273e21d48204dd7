#pragma once
// A finished file moved onto its destination's name in one step, so that the name never
// shows a half-written file. One source file per system implements it.

#include <string>
#include <system_error>

namespace quintarello::output {

/// Gives the file `from` the name `to` as std::filesystem::rename does: whatever `to` named
/// before (a file, or a symbolic link, which is replaced itself) is gone, and `from` no longer
/// exists. Both names must be in the same directory. Sets `error` when it cannot, and then
/// leaves `from` in place.
///
/// On Linux an existing regular file at `to` is swapped with `from` and then removed: ext4
/// writes out a file renamed over another before the rename returns, a swap it does not.
void replaceFile(const std::string& from, const std::string& to, std::error_code& error);

}  // namespace quintarello::output
