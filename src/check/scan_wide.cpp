// The kernels of each tier, and the choice among them at run time. Without SSE2 (or off x86)
// there are none and the byte-wise decoder does all the work.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "scan.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// Defined only for x86 builds under GCC or Clang, because the target attributes and the
// `__builtin_cpu_*` queries used below are builtins of those compilers.
#define ORDANO_WIDE_X86 1
#include <immintrin.h>
#endif

namespace check::detail {

#if defined(ORDANO_WIDE_X86) && defined(__SSE2__)
namespace sse2 {
// The same kernel source is included once per tier namespace. Each time, these macros choose the
// tier and its code-generation target. SSE2 needs no target attribute because `__SSE2__` means the
// whole build already has it.
#define WIDE_TIER 1
#define WIDE_TARGET
#define WIDE_INLINE WIDE_TARGET __attribute__((always_inline)) inline
#include "wide_kernel.inc"
#undef WIDE_TIER
#undef WIDE_TARGET
#undef WIDE_INLINE
}  // namespace sse2
#endif

#if defined(ORDANO_WIDE_X86)
namespace avx2 {
#define WIDE_TIER 2
// The target attribute lets this tier compile without build-wide AVX2 flags. Its code must run
// only after `runs(Kernel::Avx2)` has confirmed that the processor has these features.
#define WIDE_TARGET __attribute__((target("avx2,bmi,popcnt,pclmul")))
#define WIDE_INLINE WIDE_TARGET __attribute__((always_inline)) inline
#include "wide_kernel.inc"
#undef WIDE_TIER
#undef WIDE_TARGET
#undef WIDE_INLINE
}  // namespace avx2

namespace avx512 {
#define WIDE_TIER 3
#define WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512dq,avx2,bmi,popcnt,pclmul")))
#define WIDE_INLINE WIDE_TARGET __attribute__((always_inline)) inline
#include "wide_kernel.inc"
#undef WIDE_TIER
#undef WIDE_TARGET
#undef WIDE_INLINE
}  // namespace avx512
#endif

namespace {

// Scalar always runs, and Sse2 runs whenever it was compiled in. The AVX tiers are checked against
// the processor at run time. Any tier not compiled in reaches `default` and yields false.
bool runs(Kernel tier) {
  switch (tier) {
    case Kernel::Scalar:
      return true;
#if defined(ORDANO_WIDE_X86) && defined(__SSE2__)
    case Kernel::Sse2:
      return true;
#endif
#if defined(ORDANO_WIDE_X86)
    case Kernel::Avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("pclmul");
    case Kernel::Avx512:
      __builtin_cpu_init();
      // AVX-512 needs the full AVX2 feature set as well, because its target also enables avx2,
      // bmi, popcnt and pclmul.
      return runs(Kernel::Avx2) && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
#endif
    default:
      return false;
  }
}

}  // namespace

// A tier that cannot run returns the value-initialised empty table. Scalar passes `runs` but has
// no case of its own, so it also gets that empty table.
const Kernels& kernels(Kernel tier) {
  static const Kernels none{};
  if (!runs(tier)) return none;
  switch (tier) {
#if defined(ORDANO_WIDE_X86) && defined(__SSE2__)
    case Kernel::Sse2: {
      static const Kernels sse2_tier{sse2::utf8, sse2::utf16le, sse2::utf16be, sse2::utf32le,
                                     sse2::utf32be};
      return sse2_tier;
    }
#endif
#if defined(ORDANO_WIDE_X86)
    case Kernel::Avx2: {
      static const Kernels avx2_tier{avx2::utf8, avx2::utf16le, avx2::utf16be, avx2::utf32le,
                                     avx2::utf32be};
      return avx2_tier;
    }
    case Kernel::Avx512: {
      static const Kernels avx512_tier{avx512::utf8, avx512::utf16le, avx512::utf16be,
                                       avx512::utf32le, avx512::utf32be};
      return avx512_tier;
    }
#endif
    default:
      return none;
  }
}

}  // namespace check::detail

namespace check {

const char* kernel_name(Kernel kernel) {
  switch (kernel) {
    case Kernel::Scalar:
      return "scalar";
    case Kernel::Sse2:
      return "sse2";
    case Kernel::Avx2:
      return "avx2";
    case Kernel::Avx512:
      return "avx512";
  }
  return "";
}

bool kernel_available(Kernel kernel) { return detail::runs(kernel); }

std::vector<Kernel> available_kernels() {
  std::vector<Kernel> out;
  // Listed from lowest to widest tier, so the last available entry is the widest this processor
  // runs.
  for (const Kernel k : {Kernel::Scalar, Kernel::Sse2, Kernel::Avx2, Kernel::Avx512}) {
    if (kernel_available(k)) out.push_back(k);
  }
  return out;
}

Kernel default_kernel() {
  // Chosen once, on the first call, and reused for the life of the process.
  static const Kernel chosen = [] {
    const std::vector<Kernel> kernels = available_kernels();
    // For triage and tests: a tier named in the environment, when this processor runs it.
    if (const char* forced = std::getenv("ORDANO_KERNEL")) {
      for (const Kernel k : kernels) {
        // A name that matches no available tier is ignored, and the choice falls back to the
        // widest.
        if (std::string_view(forced) == kernel_name(k)) return k;
      }
    }
    // Never empty, since Scalar is always available.
    return kernels.back();
  }();
  return chosen;
}

}  // namespace check
