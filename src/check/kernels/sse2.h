// The SSE2 tier's primitives: 16-byte registers, four to a block. Included inside the tier's
// namespace.

using Reg = __m128i;
constexpr int kRegBytes = 16;
WIDE_INLINE Reg load_reg(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
WIDE_INLINE Reg splat8(std::uint8_t c) { return _mm_set1_epi8(static_cast<char>(c)); }
WIDE_INLINE Reg splat16(std::uint16_t c) { return _mm_set1_epi16(static_cast<short>(c)); }
WIDE_INLINE Reg splat32(std::uint32_t c) { return _mm_set1_epi32(static_cast<int>(c)); }
WIDE_INLINE Reg cmpeq8(Reg a, Reg b) { return _mm_cmpeq_epi8(a, b); }
WIDE_INLINE Reg cmpgt8(Reg a, Reg b) { return _mm_cmpgt_epi8(a, b); }
WIDE_INLINE Reg cmpeq16(Reg a, Reg b) { return _mm_cmpeq_epi16(a, b); }
WIDE_INLINE Reg cmpeq32(Reg a, Reg b) { return _mm_cmpeq_epi32(a, b); }
WIDE_INLINE Reg cmpgt32(Reg a, Reg b) { return _mm_cmpgt_epi32(a, b); }
WIDE_INLINE Reg and_reg(Reg a, Reg b) { return _mm_and_si128(a, b); }
WIDE_INLINE Reg or_reg(Reg a, Reg b) { return _mm_or_si128(a, b); }
WIDE_INLINE Reg xor_reg(Reg a, Reg b) { return _mm_xor_si128(a, b); }
WIDE_INLINE Reg min8(Reg a, Reg b) { return _mm_min_epu8(a, b); }
WIDE_INLINE std::uint64_t bits8(Reg a) { return static_cast<std::uint32_t>(_mm_movemask_epi8(a)); }
// Packing with signed saturation keeps each 16-bit lane's sign in one byte.
WIDE_INLINE std::uint64_t bits16(Reg a, Reg b) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
}
WIDE_INLINE std::uint64_t bits32(Reg a) {
  return static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(a)));
}
// No byte shuffle: the four bytes of each lane move by shifts.
WIDE_INLINE Reg swap32_reg(Reg a) {
  const Reg mid = _mm_set1_epi32(0x0000FF00);
  return _mm_or_si128(
      _mm_or_si128(_mm_slli_epi32(a, 24),
                   _mm_and_si128(_mm_slli_epi32(a, 8), _mm_slli_epi32(mid, 8))),
      _mm_or_si128(_mm_and_si128(_mm_srli_epi32(a, 8), mid), _mm_srli_epi32(a, 24)));
}

#include "kernels/regs.h"

// No carry-less multiply: six doublings of the span each bit has been xored over, 1 to 64.
WIDE_INLINE std::uint64_t prefix_xor(std::uint64_t m) {
  m ^= m << 1;
  m ^= m << 2;
  m ^= m << 4;
  m ^= m << 8;
  m ^= m << 16;
  m ^= m << 32;
  return m;
}

// No byte lookup, so no well-formedness check: every UTF-8 block that is not ASCII (or its
// bytes above 0x7F each alone) is classified.
constexpr bool kValidates = false;
// No pdep: the counting loops count the delimiters before each LF.
constexpr bool kDeposits = false;
WIDE_INLINE std::uint64_t deposit(std::uint64_t, std::uint64_t) { return 0; }
WIDE_INLINE bool ill_formed_in(const Block&, const Block&) { return true; }
WIDE_INLINE bool any(const Block& b) {
  Reg all = b.v[0];
  for (int k = 1; k < kRegs; ++k) all = or_reg(all, b.v[k]);
  return bits8(cmpeq8(all, splat8(0))) != 0xFFFF;
}
// (For the names only: the kernels that hold the check are not made without it.)
struct WellFormed {
  WIDE_INLINE void keep() {}
  WIDE_INLINE Block errors(const Block&, const Block&) const { return load_ones(); }
  WIDE_INLINE static Block load_ones() {
    Block b;
    for (int k = 0; k < kRegs; ++k) b.v[k] = splat8(0xFF);
    return b;
  }
};
