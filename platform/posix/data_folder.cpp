#include "platform/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/posix/file_status.h"

namespace quintarello::platform {

namespace {

// Opened only to look names up in: O_PATH reads nothing and needs no read permission.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

}  // namespace

DataFolder::DataFolder(std::string path)
    : path_(std::move(path)), handle_(::open(path_.c_str(), kFolderFlags)) {}

DataFolder::~DataFolder() {
  if (handle_ >= 0) ::close(handle_);
}

bool DataFolder::identityOf(const std::string& relative, FileIdentity& identity) const {
  if (handle_ < 0) return fileIdentityAt(path_ + '/' + relative, identity);
  struct stat info {};
  return ::fstatat(handle_, relative.c_str(), &info, 0) == 0 && identityOfFile(info, identity);
}

}  // namespace quintarello::platform
