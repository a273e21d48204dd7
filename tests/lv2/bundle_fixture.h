#pragma once
// What the LV2 tests share: a host that keeps the plug-in's log to itself, and a second
// sample set to send the bundle.

#include <filesystem>

#include "tools/render/lv2/lv2_host.h"

namespace quintarello::test {

/// Every feature offered; the log kept, not echoed.
lv2host::HostFeatures quietHost();

/// Writes into `parent`/SampleData the bundle's own set with its two programs the other way
/// round, so that program 0 of it plays what program 1 of the bundle's does; answers the
/// SampleData path.
std::filesystem::path makeOtherSet(const std::filesystem::path& parent);

}  // namespace quintarello::test
