// The renderer chooses its kernels, once, from what the processor it runs on can do. Under an
// emulated processor without AVX (tools/test-no-avx.sh sets QUINTARELLO_EXPECT_NO_AVX), the
// test also proves that the emulation really hides AVX, so that the suites run there take the
// kernels every x86-64 processor runs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/direct_render_avx2.h"
#include "engine/kernels.h"

namespace quintarello {
namespace {

TEST(KernelDispatch, TheBaselineIsWhatEveryProcessorOfTheTargetRuns) {
#ifdef QUINTARELLO_SSE2
  EXPECT_EQ(std::string(render::kernelsFor(render::KernelChoice::kBaseline).name), "sse2");
#else
  EXPECT_EQ(std::string(render::kernelsFor(render::KernelChoice::kBaseline).name), "scalar");
#endif
}

#ifdef QUINTARELLO_AVX2
TEST(KernelDispatch, TheWidestFollowsTheProcessor) {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  const bool avx512 = __builtin_cpu_supports("avx512f") != 0 &&
                      __builtin_cpu_supports("avx512vl") != 0 &&
                      __builtin_cpu_supports("avx512dq") != 0;
  const std::string widest = render::kernelsFor(render::KernelChoice::kWidest).name;
  const std::string four = render::kernelsFor(render::KernelChoice::kFourLanes).name;
  EXPECT_EQ(widest, avx512 ? "avx512" : avx2 ? "avx2" : "sse2");
  EXPECT_EQ(four, avx2 ? "avx2" : "sse2");
  EXPECT_EQ(render::kernelsFor(render::KernelChoice::kWidest).groupVoices, avx512 ? 8 : 4);
  if (std::getenv("QUINTARELLO_EXPECT_NO_AVX") != nullptr) {
    EXPECT_EQ(__builtin_cpu_supports("avx"), 0) << "the emulated processor still offers AVX";
    EXPECT_EQ(widest, "sse2") << "the renderer chose the AVX2 kernels";
  }
  // An emulated processor with AVX2 and without AVX-512 (tools/test-no-avx.sh): the four-lane
  // kernels.
  if (std::getenv("QUINTARELLO_EXPECT_AVX2_ONLY") != nullptr) {
    EXPECT_TRUE(avx2) << "the emulated processor does not offer AVX2";
    EXPECT_FALSE(avx512) << "the emulated processor still offers AVX-512";
    EXPECT_EQ(widest, "avx2");
  }
}
#else
TEST(KernelDispatch, TheWidestFollowsTheProcessor) {
  // Built without the run-time choice: only the baseline kernels exist.
  EXPECT_EQ(render::kernelsFor(render::KernelChoice::kWidest).name,
            render::kernelsFor(render::KernelChoice::kBaseline).name);
}
#endif

}  // namespace
}  // namespace quintarello
