#pragma once
// The instrument quintarello-render plays when --plugin names none: the Quintarello module,
// found where it is installed (or, for a renderer in its build tree, where it was built).

#include <string>
#include <vector>

namespace quintarello::render {

/// The first of `candidates` that exists, or empty when none does.
std::string firstExisting(const std::vector<std::string>& candidates);

/// Every module file the renderer tries, in order: Brevandor.so in each of the folders of
/// tools::moduleFolders for this renderer, then the build's fallback instrument (when the
/// build has no module of its own).
std::vector<std::string> defaultPluginCandidates();

}  // namespace quintarello::render
