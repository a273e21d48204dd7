// The renderer chooses its kernels from what the processor it runs on can do. Under an
// emulated processor without AVX (tools/test-no-avx.sh sets QUINTARELLO_EXPECT_NO_AVX), the
// test also proves that the emulation really hides AVX, so that the suites run there take the
// kernels every x86-64 processor runs.

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/direct_render_avx2.h"

namespace quintarello {
namespace {

#ifdef QUINTARELLO_AVX2
TEST(KernelDispatch, FollowsTheProcessor) {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  EXPECT_EQ(render::hasAvx2(), avx2);
  if (std::getenv("QUINTARELLO_EXPECT_NO_AVX") != nullptr) {
    EXPECT_EQ(__builtin_cpu_supports("avx"), 0) << "the emulated processor still offers AVX";
    EXPECT_FALSE(render::hasAvx2()) << "the renderer chose the AVX2 kernels";
  }
}
#else
TEST(KernelDispatch, FollowsTheProcessor) {
  // Built without the run-time choice: only the portable kernels exist.
  GTEST_SKIP() << "no kernels chosen at run time in this build";
}
#endif

}  // namespace
}  // namespace quintarello
