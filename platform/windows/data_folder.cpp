#include "platform/data_folder.h"

#include <utility>

namespace quintarello::platform {

// Windows tells an identity only through a handle on the file itself (fileIdentityAt), so the
// folder is not opened.
DataFolder::DataFolder(std::string path) : path_(std::move(path)) {}

DataFolder::~DataFolder() = default;

bool DataFolder::identityOf(const std::string& relative, FileIdentity& identity) const {
  return fileIdentityAt(path_ + '\\' + relative, identity);
}

}  // namespace quintarello::platform
