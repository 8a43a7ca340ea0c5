// The AVX2 tier's primitives: 32-byte registers, two to a block. Included inside the tier's
// namespace.

using Reg = __m256i;
constexpr int kRegBytes = 32;
WIDE_INLINE Reg load_reg(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
WIDE_INLINE Reg splat8(std::uint8_t c) { return _mm256_set1_epi8(static_cast<char>(c)); }
WIDE_INLINE Reg splat16(std::uint16_t c) { return _mm256_set1_epi16(static_cast<short>(c)); }
WIDE_INLINE Reg splat32(std::uint32_t c) { return _mm256_set1_epi32(static_cast<int>(c)); }
WIDE_INLINE Reg cmpeq8(Reg a, Reg b) { return _mm256_cmpeq_epi8(a, b); }
WIDE_INLINE Reg cmpgt8(Reg a, Reg b) { return _mm256_cmpgt_epi8(a, b); }
WIDE_INLINE Reg cmpeq16(Reg a, Reg b) { return _mm256_cmpeq_epi16(a, b); }
WIDE_INLINE Reg cmpeq32(Reg a, Reg b) { return _mm256_cmpeq_epi32(a, b); }
WIDE_INLINE Reg cmpgt32(Reg a, Reg b) { return _mm256_cmpgt_epi32(a, b); }
WIDE_INLINE Reg and_reg(Reg a, Reg b) { return _mm256_and_si256(a, b); }
WIDE_INLINE Reg or_reg(Reg a, Reg b) { return _mm256_or_si256(a, b); }
WIDE_INLINE Reg xor_reg(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
WIDE_INLINE Reg min8(Reg a, Reg b) { return _mm256_min_epu8(a, b); }
WIDE_INLINE std::uint64_t bits8(Reg a) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(a));
}
// One bit for each 16-bit lane of a, then of b: packing keeps a lane's sign, and the permute
// undoes the packing's interleave of 128-bit halves.
WIDE_INLINE std::uint64_t bits16(Reg a, Reg b) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8)));
}
WIDE_INLINE std::uint64_t bits32(Reg a) {
  return static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(a)));
}
WIDE_INLINE Reg swap32_reg(Reg a) {
  const Reg order = _mm256_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13,
                                    14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  return _mm256_shuffle_epi8(a, order);
}

#include "kernels/clmul.h"
#include "kernels/deposit.h"
#include "kernels/regs.h"

// What the UTF-8 well-formedness check is made of, a block at a time.

using Table = Reg;  // 16 bytes, looked up by a byte's half
// Written out twice, so that the compiler keeps it as one constant a shuffle reads from memory,
// not two halves joined again at every block.
WIDE_INLINE Table table(const std::array<std::uint8_t, 16>& t) {
  const auto c = [&t](int i) { return static_cast<char>(t[static_cast<std::size_t>(i)]); };
  return _mm256_setr_epi8(c(0), c(1), c(2), c(3), c(4), c(5), c(6), c(7), c(8), c(9), c(10), c(11),
                          c(12), c(13), c(14), c(15), c(0), c(1), c(2), c(3), c(4), c(5), c(6),
                          c(7), c(8), c(9), c(10), c(11), c(12), c(13), c(14), c(15));
}
// (low4: 0x0F in every byte.)
WIDE_INLINE Block by_high_half(const Table& t, const Block& b, const Reg& low4) {
  Block out;
  for (int k = 0; k < kRegs; ++k)
    out.v[k] = _mm256_shuffle_epi8(t, _mm256_and_si256(_mm256_srli_epi16(b.v[k], 4), low4));
  return out;
}
WIDE_INLINE Block by_low_half(const Table& t, const Block& b, const Reg& low4) {
  Block out;
  for (int k = 0; k < kRegs; ++k) out.v[k] = _mm256_shuffle_epi8(t, _mm256_and_si256(b.v[k], low4));
  return out;
}
// The bytes K places before each byte of b, the first K from the end of previous.
template <int K>
WIDE_INLINE Block bytes_before(const Block& b, const Block& previous) {
  Block out;
  for (int k = 0; k < kRegs; ++k) {
    const Reg last = k == 0 ? previous.v[kRegs - 1] : b.v[k - 1];
    out.v[k] = _mm256_alignr_epi8(b.v[k], _mm256_permute2x128_si256(last, b.v[k], 0x21), 16 - K);
  }
  return out;
}
WIDE_INLINE Block sub_sat(const Block& b, const Reg& c) {
  Block out;
  for (int k = 0; k < kRegs; ++k) out.v[k] = _mm256_subs_epu8(b.v[k], c);
  return out;
}
WIDE_INLINE Block and8(const Block& b, const Reg& c) {
  Block out;
  for (int k = 0; k < kRegs; ++k) out.v[k] = _mm256_and_si256(b.v[k], c);
  return out;
}
WIDE_INLINE Block operator&(const Block& a, const Block& b) {
  Block out;
  for (int k = 0; k < kRegs; ++k) out.v[k] = _mm256_and_si256(a.v[k], b.v[k]);
  return out;
}
WIDE_INLINE Block operator|(const Block& a, const Block& b) {
  Block out;
  for (int k = 0; k < kRegs; ++k) out.v[k] = _mm256_or_si256(a.v[k], b.v[k]);
  return out;
}
WIDE_INLINE Block operator^(const Block& a, const Block& b) {
  Block out;
  for (int k = 0; k < kRegs; ++k) out.v[k] = _mm256_xor_si256(a.v[k], b.v[k]);
  return out;
}
WIDE_INLINE bool any(const Block& b) {
  Reg all = b.v[0];
  for (int k = 1; k < kRegs; ++k) all = _mm256_or_si256(all, b.v[k]);
  return _mm256_testz_si256(all, all) == 0;
}

#include "kernels/well_formed.h"
