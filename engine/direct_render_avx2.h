#pragma once
// The kernels for processors with AVX2, chosen at run time (kernels.h); the build itself
// assumes only SSE2. Every function here compiled for AVX2 lives in namespace avx2, which the
// module's check for AVX instructions outside the functions chosen at run time relies on.

#include "engine/for_each_voice.h"
#include "engine/kernels.h"

#if defined(QUINTARELLO_SSE2) && (defined(__GNUC__) || defined(__clang__))
#define QUINTARELLO_AVX2 1
#endif

namespace quintarello::render {

#ifdef QUINTARELLO_AVX2
/// True when this processor runs AVX2 (asked once, by code every processor runs).
bool processorHasAvx2();

namespace avx2 {
/// powersOfTwo four exponents at a time (power_of_two_avx2.cpp), the same bits. Only for a
/// processor for which processorHasAvx2().
void powersOfTwo(const double* y, double* out, int count);
}  // namespace avx2

/// The four-lane recurrence for every layout (groups of three or four voices; smaller groups
/// as the baseline kernels do them) and a mixing pass sixteen frames at a time. Only for a
/// processor for which processorHasAvx2().
const Kernels& avx2Kernels();
#endif

}  // namespace quintarello::render
