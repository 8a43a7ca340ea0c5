// The wide scanners for each instruction set, and the choice among them at run time. Without
// SSE2 (or off x86) there are none and the byte-wise decoder does all the work.
#include "scan.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ORDANO_WIDE_X86 1
#include <immintrin.h>
#endif

namespace check::detail {

#if defined(ORDANO_WIDE_X86) && defined(__SSE2__)
namespace sse2 {
#define WIDE_AVX2 0
#define WIDE_TARGET
#include "wide_kernel.inc"
#undef WIDE_AVX2
#undef WIDE_TARGET
}  // namespace sse2
#endif

#if defined(ORDANO_WIDE_X86)
namespace avx2 {
#define WIDE_AVX2 1
#define WIDE_TARGET __attribute__((target("avx2,bmi,popcnt")))
#include "wide_kernel.inc"
#undef WIDE_AVX2
#undef WIDE_TARGET
}  // namespace avx2
#endif

const WideScanners& baseline_scanners() {
#if defined(ORDANO_WIDE_X86) && defined(__SSE2__)
  static const WideScanners scanners{sse2::utf8, sse2::utf16le, sse2::utf16be};
#else
  static const WideScanners scanners{};
#endif
  return scanners;
}

const WideScanners& wide_scanners() {
#if defined(ORDANO_WIDE_X86)
  static const WideScanners scanners = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("popcnt")) {
      return WideScanners{avx2::utf8, avx2::utf16le, avx2::utf16be};
    }
    return baseline_scanners();
  }();
  return scanners;
#else
  return baseline_scanners();
#endif
}

}  // namespace check::detail
