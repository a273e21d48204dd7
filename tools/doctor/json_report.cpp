#include "tools/doctor/report_writers.h"
namespace quintarello::doctor { void writeJson(const FolderReport&, std::ostream&) {} }
