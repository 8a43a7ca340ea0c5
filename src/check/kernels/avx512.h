// The AVX-512BW tier's primitives: one 64-byte register a block, compares straight into mask
// registers. Included inside the tier's namespace.

struct Block {
  __m512i v;
};

// A byte or unit repeated across a register, made once per run rather than once per block.
using Splat = __m512i;
WIDE_INLINE Splat splat_byte(std::uint8_t c) { return _mm512_set1_epi8(static_cast<char>(c)); }
WIDE_INLINE Splat splat_unit(std::uint16_t c) { return _mm512_set1_epi16(static_cast<short>(c)); }

// GCC 12 may store a 32-bit mask register straight into a 64-bit variable, leaving its upper
// half unwritten; an empty asm makes the mask a 32-bit number in a register first.
WIDE_INLINE std::uint64_t widen(std::uint32_t mask) {
  asm("" : "+r"(mask));
  return mask;
}

WIDE_INLINE Block load(const std::uint8_t* p) { return {_mm512_loadu_si512(p)}; }
WIDE_INLINE Block zero_block() { return {_mm512_setzero_si512()}; }
WIDE_INLINE std::uint64_t high8(const Block& b) { return _mm512_movepi8_mask(b.v); }
WIDE_INLINE bool any_high8(const Block& b) { return _mm512_movepi8_mask(b.v) != 0; }
WIDE_INLINE std::uint64_t eq8(const Block& b, const Splat& x) {
  return _mm512_cmpeq_epi8_mask(b.v, x);
}
// Bytes below c, as unsigned numbers (the callers want only those above 0x7F).
WIDE_INLINE std::uint64_t below8(const Block& b, std::uint8_t c) {
  return _mm512_cmplt_epu8_mask(b.v, _mm512_set1_epi8(static_cast<char>(c)));
}
// Whether a or b holds a CR or a byte above 0x7F: with each byte xored with 0x8D, a CR is 0x80,
// a byte above 0x7F is below it and every other byte above it.
WIDE_INLINE bool cr_or_high(const Block& a, const Block& b) {
  const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x8D));
  const __m512i least = _mm512_min_epu8(_mm512_xor_si512(a.v, flip), _mm512_xor_si512(b.v, flip));
  return _mm512_cmple_epu8_mask(least, _mm512_set1_epi8(static_cast<char>(0x80))) != 0;
}
// The same, or a NUL.
WIDE_INLINE bool cr_nul_or_high(const Block& a, const Block& b) {
  const __m512i plain = _mm512_min_epu8(a.v, b.v);
  return cr_or_high(a, b) || _mm512_testn_epi8_mask(plain, plain) != 0;
}
WIDE_INLINE std::uint64_t eq16(const Block& b, const Splat& x) {
  return widen(_mm512_cmpeq_epi16_mask(b.v, x));
}
WIDE_INLINE bool has8(const Block& b, const Splat& x) {
  return _mm512_cmpeq_epi8_mask(b.v, x) != 0;
}
WIDE_INLINE bool has16(const Block& b, const Splat& x) {
  return _mm512_cmpeq_epi16_mask(b.v, x) != 0;
}
WIDE_INLINE bool has16_of(const Block& b, const Splat& x, const Splat& y, const Splat& z) {
  return (_mm512_cmpeq_epi16_mask(b.v, x) | _mm512_cmpeq_epi16_mask(b.v, y) |
          _mm512_cmpeq_epi16_mask(b.v, z)) != 0;
}
WIDE_INLINE std::uint64_t eq32(const Block& b, std::uint32_t c) {
  return widen(_mm512_cmpeq_epi32_mask(b.v, _mm512_set1_epi32(static_cast<int>(c))));
}
// Values above c, both read as signed 32-bit numbers.
WIDE_INLINE std::uint64_t above32(const Block& b, std::int32_t c) {
  return widen(_mm512_cmpgt_epi32_mask(b.v, _mm512_set1_epi32(c)));
}
WIDE_INLINE Block and32(const Block& b, std::uint32_t c) {
  return {_mm512_and_si512(b.v, _mm512_set1_epi32(static_cast<int>(c)))};
}
// Within every 4-byte lane, bytes 3 2 1 0: big-endian values read as little-endian ones.
WIDE_INLINE Block swap32(const Block& b) {
  const __m512i order = _mm512_set4_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203);
  return {_mm512_shuffle_epi8(b.v, order)};
}

#include "kernels/clmul.h"
#include "kernels/deposit.h"

// What the UTF-8 well-formedness check is made of.

using Table = __m512i;  // 16 bytes in each 128-bit lane, looked up by a byte's half
// (The masked forms with every lane chosen: GCC 12 warns of an undefined value in the plain ones.)
WIDE_INLINE Table table(const std::array<std::uint8_t, 16>& t) {
  return _mm512_maskz_broadcast_i32x4(0xFFFF,
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data())));
}
// (low4: 0x0F in every byte.)
WIDE_INLINE Block by_high_half(const Table& t, const Block& b, const __m512i& low4) {
  return {_mm512_shuffle_epi8(t, _mm512_and_si512(_mm512_srli_epi16(b.v, 4), low4))};
}
WIDE_INLINE Block by_low_half(const Table& t, const Block& b, const __m512i& low4) {
  return {_mm512_shuffle_epi8(t, _mm512_and_si512(b.v, low4))};
}
// The bytes K places before each byte of b, the first K from the end of previous: the 128-bit
// lanes moved up by one (the first from previous), then each lane's bytes joined to it.
template <int K>
WIDE_INLINE Block bytes_before(const Block& b, const Block& previous) {
  return {_mm512_alignr_epi8(b.v, _mm512_maskz_alignr_epi64(0xFF, b.v, previous.v, 6), 16 - K)};
}
WIDE_INLINE Block sub_sat(const Block& b, const __m512i& c) { return {_mm512_subs_epu8(b.v, c)}; }
WIDE_INLINE Block and8(const Block& b, const __m512i& c) { return {_mm512_and_si512(b.v, c)}; }
// a with the bytes of b equal to x set to all ones.
WIDE_INLINE Block or_equal8(const Block& a, const Block& b, const __m512i& x) {
  return {_mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(b.v, x), a.v, _mm512_set1_epi8(-1))};
}
WIDE_INLINE Block operator&(const Block& a, const Block& b) { return {_mm512_and_si512(a.v, b.v)}; }
WIDE_INLINE Block operator|(const Block& a, const Block& b) { return {_mm512_or_si512(a.v, b.v)}; }
WIDE_INLINE Block operator^(const Block& a, const Block& b) { return {_mm512_xor_si512(a.v, b.v)}; }
WIDE_INLINE bool any(const Block& b) { return _mm512_test_epi8_mask(b.v, b.v) != 0; }

#include "kernels/well_formed.h"
