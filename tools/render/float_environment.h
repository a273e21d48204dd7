#pragma once
// The floating-point modes a thread computes in: on x86 the SSE control register (rounding,
// flush-to-zero, denormals-are-zero), elsewhere the whole <cfenv> environment, which on x86
// takes forty times as long to swap. A plug-in may change them and leave them so (some set
// flush-to-zero in every block). Parts that render in step on the mixing thread keep modes of
// their own, as they would on threads of their own: what a plug-in leaves reaches neither the
// mix and its conversions nor the other parts.

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace quintarello::render {

class FloatEnvironment {
 public:
  /// The calling thread's modes now.
  static FloatEnvironment current() {
    FloatEnvironment environment;
#if defined(__SSE__) || defined(_M_X64)
    environment.control_ = _mm_getcsr();
#else
    std::fegetenv(&environment.environment_);
#endif
    return environment;
  }

  /// Makes them the calling thread's.
  void apply() const {
#if defined(__SSE__) || defined(_M_X64)
    _mm_setcsr(control_);
#else
    std::fesetenv(&environment_);
#endif
  }

 private:
#if defined(__SSE__) || defined(_M_X64)
  unsigned int control_ = 0;
#else
  std::fenv_t environment_{};
#endif
};

}  // namespace quintarello::render
