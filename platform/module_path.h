#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/open_file.h"

namespace quintarello::platform {

/// The directory of the module (shared object, DLL or executable) that holds this code,
/// without a trailing separator; found from an address inside the module, so a renamed or
/// second copy finds its own directory. Empty when the system cannot tell.
std::string moduleDirectory();

/// The path of the module that holds this code as it was loaded: a symbolic link stays the
/// link. Empty when the system cannot tell. UTF-8 on every system.
std::string modulePath();

/// The running program's own file, links resolved; empty when the system cannot tell.
std::string executablePath();

/// The directories in which to look for files that belong beside the file `path`: its own
/// directory, then, when `path` is a symbolic link or lies below one, the directory of the
/// file it resolves to (a module linked into a plug-in folder keeps its data beside the
/// real file). One entry when the two are the same; none for an empty path. On Windows
/// links are not followed.
std::vector<std::string> directoriesBeside(const std::string& path);

/// True when `path` names a directory (after following links).
bool isDirectory(const std::string& path);

/// How resolveDataFile found a file, for tools that explain it; the module never asks.
struct DataFileMatch {
  bool found = false;        ///< something exists at the returned path
  bool backslashes = false;  ///< the name's backslashes were taken as directory separators
  bool letterCase = false;   ///< a component matched only ignoring the case of A to Z
  bool trailingSpacesOrDots =
      false;  ///< a component matched only without its spaces and dots at the end
};

/// The platform's directory separator, '\\' on Windows and '/' elsewhere.
char pathSeparator();

/// The path of `relative` (a name from a data file, Windows-style) below `directory`. On
/// Windows it is joined as written. Elsewhere backslashes are taken as separators and, when
/// the exact path does not exist, each component is matched ignoring the case of A to Z
/// (an exact match preferred, else the first in directory order), and, failing that, without
/// the spaces and dots at its end, which Windows drops when it opens a file. A path that
/// matches nothing comes back as written, with its backslashes converted. `match`, when
/// given, is filled with how the path was found (on Windows, only `found`). `identity`, when
/// given, is the identity of the regular file at the returned path (fileIdentityAt), or empty:
/// where the system can, told by the look-up that found the path, with no call of its own.
std::string resolveDataFile(const std::string& directory, const std::string& relative,
                            DataFileMatch* match = nullptr,
                            std::optional<FileIdentity>* identity = nullptr);

/// True when something exists at `path` (after following links) that is not a regular file:
/// a directory, a named pipe, a device or a socket. The data files are never opened then, as
/// opening a pipe waits for a writer and a device such as /dev/zero never ends. False for a
/// regular file and for a path where nothing can be found (the open itself then fails).
bool isSpecialFile(const std::string& path);

}  // namespace quintarello::platform
