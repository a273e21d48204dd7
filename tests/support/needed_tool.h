#pragma once
// A test that needs a tool or file which the test setup (tools/install-deps.sh test) installs
// is skipped where it is missing, except in CI (CI=true), which runs that setup first: there a
// missing tool means a broken setup, and the test fails rather than passing unseen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace quintarello::test {

inline bool inContinuousIntegration() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace quintarello::test

/// Skips (or under CI=true fails) the test unless `present`; `what` names what is missing.
#define QUINTARELLO_NEEDS_TOOL(present, what)                                                \
  if (present) {                                                                             \
  } else if (::quintarello::test::inContinuousIntegration())                                 \
    FAIL() << what << " is not installed, and CI=true runs the test setup that installs it"; \
  else                                                                                       \
    GTEST_SKIP() << what << " is not installed"
