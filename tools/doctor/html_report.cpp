#include "tools/doctor/report_writers.h"
namespace quintarello::doctor { void writeHtml(const FolderReport&, std::ostream&) {} }
