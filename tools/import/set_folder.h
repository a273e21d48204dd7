#pragma once
// What a finished set needs before it takes the target's name, and what the set it replaces
// passes on to it: its files and folder on the disk (so that a crash after the swap never
// leaves a set of empty files), and who may read it.

#include <filesystem>
#include <string>

namespace quintarello::import {

/// Writes out to the disk the file at `path`. False with the system's `reason` when it
/// cannot be.
bool syncFile(const std::filesystem::path& path, std::string& reason);

/// Writes out to the disk every regular file in `folder` (one written out already costs
/// little) and then the folder itself. False with the system's `reason` when one of them
/// cannot be.
bool syncSetFolder(const std::filesystem::path& folder, std::string& reason);

/// Writes out to the disk the entries of `folder` (its names, not its files' data). False
/// with the system's `reason` when it cannot be.
bool syncFolder(const std::filesystem::path& folder, std::string& reason);

/// Gives the new set `made` the permission bits and group of the set `old` it replaces, the
/// folder's for the folder and each file's for the file of the same name (a file new to the
/// set keeps what it was made with). A group is kept where this user may give it.
void keepModesOf(const std::filesystem::path& old, const std::filesystem::path& made);

}  // namespace quintarello::import
