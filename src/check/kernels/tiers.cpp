// The kernels of each tier, and the choice among them at run time. Without SSE2 (or off x86)
// there are none and the byte-wise decoder does all the work.
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <vector>

#include "kernels/kernels.h"
#include "scan/line_assembly.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ORDANO_WIDE_X86 1
#include <immintrin.h>
#endif

namespace check::detail {

// Whether pdep is quick on this processor: AMD's before Zen 3 run it as microcode, dozens of
// cycles for the masks the counting loops give it, where they count the other way.
bool deposit_is_fast() {
#if defined(ORDANO_WIDE_X86)
  static const bool fast = [] {
    __builtin_cpu_init();
    return !__builtin_cpu_is("amdfam15h") && !__builtin_cpu_is("amdfam17h");
  }();
  return fast;
#else
  return false;
#endif
}

#if defined(ORDANO_WIDE_X86)
#include "kernels/tokens.h"
#endif

#if defined(ORDANO_WIDE_X86) && defined(__SSE2__)
namespace sse2 {
#define WIDE_TARGET
#define WIDE_INLINE WIDE_TARGET __attribute__((always_inline)) inline
#include "kernels/sse2.h"
// The kernels after the primitives they are written on.
#include "kernels/kernel.inc"
#undef WIDE_TARGET
#undef WIDE_INLINE
}  // namespace sse2
#endif

#if defined(ORDANO_WIDE_X86)
namespace avx2 {
#define WIDE_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt,pclmul")))
#define WIDE_INLINE WIDE_TARGET __attribute__((always_inline)) inline
#include "kernels/avx2.h"
// The kernels after the primitives they are written on.
#include "kernels/kernel.inc"
#undef WIDE_TARGET
#undef WIDE_INLINE
}  // namespace avx2

namespace avx512 {
#define WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512dq,avx2,bmi,bmi2,popcnt,pclmul")))
#define WIDE_INLINE WIDE_TARGET __attribute__((always_inline)) inline
#include "kernels/avx512.h"
// The kernels after the primitives they are written on.
#include "kernels/kernel.inc"
#undef WIDE_TARGET
#undef WIDE_INLINE
}  // namespace avx512
#endif

namespace {

bool always() { return true; }
[[maybe_unused]] bool never() { return false; }

#if defined(ORDANO_WIDE_X86)
bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("pclmul");
}
bool has_avx512() {
  return has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq");
}
#endif

#define ORDANO_TIER_KERNELS(ns) \
  Kernels { ns::utf8, ns::utf16le, ns::utf16be, ns::utf32le, ns::utf32be }

// Every tier, in the order of Kernel, as selection, naming, forcing and the tests see it: a
// tier this build lacks has its name, no kernels and never runs.
struct Tier {
  Kernel kernel;
  const char* name;
  bool (*runs)();  // on this processor
  Kernels kernels;
};

constexpr Tier kTiers[] = {
    {Kernel::Scalar, "scalar", always, {}},
#if defined(ORDANO_WIDE_X86) && defined(__SSE2__)
    {Kernel::Sse2, "sse2", always, ORDANO_TIER_KERNELS(sse2)},
#else
    {Kernel::Sse2, "sse2", never, {}},
#endif
#if defined(ORDANO_WIDE_X86)
    {Kernel::Avx2, "avx2", has_avx2, ORDANO_TIER_KERNELS(avx2)},
    {Kernel::Avx512, "avx512", has_avx512, ORDANO_TIER_KERNELS(avx512)},
#else
    {Kernel::Avx2, "avx2", never, {}},
    {Kernel::Avx512, "avx512", never, {}},
#endif
};
#undef ORDANO_TIER_KERNELS

constexpr bool in_order() {
  for (std::size_t i = 0; i < std::size(kTiers); ++i) {
    if (static_cast<std::size_t>(kTiers[i].kernel) != i) return false;
  }
  return std::size(kTiers) == 4;
}
static_assert(in_order(), "a tier is found by its Kernel value");

const Tier& tier_of(Kernel kernel) { return kTiers[static_cast<std::size_t>(kernel)]; }

}  // namespace

const Kernels& kernels(Kernel tier) {
  static const Kernels none{};
  const Tier& t = tier_of(tier);
  return t.runs() ? t.kernels : none;
}

}  // namespace check::detail

namespace check {

const char* kernel_name(Kernel kernel) { return detail::tier_of(kernel).name; }

bool kernel_available(Kernel kernel) { return detail::tier_of(kernel).runs(); }

std::vector<Kernel> available_kernels() {
  std::vector<Kernel> out;
  for (const detail::Tier& tier : detail::kTiers) {
    if (tier.runs()) out.push_back(tier.kernel);
  }
  return out;
}

Kernel default_kernel() {
  static const Kernel chosen = [] {
    const std::vector<Kernel> kernels = available_kernels();
    // For triage and tests: a tier named in the environment, when this processor runs it.
    if (const char* forced = std::getenv("ORDANO_KERNEL")) {
      for (const Kernel k : kernels) {
        if (std::string_view(forced) == kernel_name(k)) return k;
      }
    }
    return kernels.back();
  }();
  return chosen;
}

}  // namespace check
