// Inside the engine: what the vector kernels are handed and give back, and the kernels of each
// tier. The scanner includes this; the kernels (kernels/tiers.cpp) define it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "check.h"

namespace check::detail {

class DelimiterSet;
class LineAssembler;

// The delimiters as the vector kernels compare them: at most kVectorMax, each as its UTF-8
// bytes, its UTF-16 unit and its UTF-32 value.
struct VectorDelimiters {
  static constexpr int kMax = 4;
  int count = 0;
  std::array<std::array<std::uint8_t, 4>, kMax> bytes{};
  std::array<int, kMax> length{};
  std::array<std::uint16_t, kMax> units{};  // UTF-16: the unit, or a pair's high unit
  std::array<std::uint16_t, kMax> low{};    // a pair's low unit; 0 for a single unit
  std::array<std::uint32_t, kMax> values{};
  bool replacement = false;  // U+FFFD is one: in UTF-32 every value that is no character counts
  bool multibyte = false;    // one is not ASCII, so several bytes in UTF-8
  bool pairs = false;        // one is beyond U+FFFF, a surrogate pair in UTF-16
};

// What the vector kernels may take, decided here alone from the delimiters and the quote: which
// encodings' kernels may run at all, and where the run of blocks alike (which compares at most
// two delimiters, one unit each, and knows no quotes) may be tried. The byte-wise decoder takes
// the rest.
struct VectorPlan {
  VectorPlan(const DelimiterSet& set, std::optional<char16_t> quote);

  VectorDelimiters delimiters;
  bool utf8 = false;
  bool utf16 = false;
  bool utf32 = false;
  bool utf8_run = false;
  bool utf16_run = false;
};

// What a kernel took: whole blocks from a character boundary to one, and the ill-formed
// sequences in them, each read as U+FFFD; with LineAssembler::specials(), the NUL and U+FEFF
// characters in them.
struct KernelResult {
  std::size_t consumed = 0;
  std::uint64_t replaced = 0;
  std::uint64_t nul = 0;
  std::uint64_t bom = 0;
};

// A kernel for one encoding. offset is the input offset of begin. It returns early once the
// sink is done; the scanner asks the sink, not the kernel.
using KernelScan = KernelResult (*)(LineAssembler&, const VectorPlan&, const std::uint8_t* begin,
                                    const std::uint8_t* end, std::uint64_t offset);

struct Kernels {
  KernelScan utf8 = nullptr;
  KernelScan utf16le = nullptr;
  KernelScan utf16be = nullptr;
  KernelScan utf32le = nullptr;
  KernelScan utf32be = nullptr;
};

// The kernels of a tier; all null for Kernel::Scalar (and for a tier this build lacks).
const Kernels& kernels(Kernel tier);

}  // namespace check::detail
