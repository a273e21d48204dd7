#pragma once
// What an import did, per program: the preset it came from, its zones and samples, what was
// dropped or changed; and for the whole set. As text for people, or as JSON.

#include <string>

#include "tools/import/import_plan.h"
#include "tools/import/source_instrument.h"

namespace quintarello::import {

std::string textReport(const SourceInstrument& source, const ImportPlan& plan);
std::string jsonReport(const SourceInstrument& source, const ImportPlan& plan, std::uint64_t bytes,
                       double seconds);

}  // namespace quintarello::import
