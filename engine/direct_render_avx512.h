#pragma once
// The kernels for processors with AVX-512 (F, VL and DQ), chosen at run time (kernels.h) like
// the AVX2 ones. Every function here compiled for AVX-512 lives in namespace avx512, which the
// module's check for AVX instructions outside the functions chosen at run time relies on.

#include "engine/direct_render_avx2.h"
#include "engine/kernels.h"

namespace quintarello::render {

#ifdef QUINTARELLO_AVX2
/// True when this processor runs AVX-512 F, VL and DQ (asked once, by code every processor
/// runs).
bool processorHasAvx512();

/// The eight-lane recurrence for every layout (groups of five to eight voices; smaller groups
/// as the AVX2 kernels do them), the AVX2 mixing passes. Only for a processor for which
/// processorHasAvx512().
const Kernels& avx512Kernels();
#endif

}  // namespace quintarello::render
