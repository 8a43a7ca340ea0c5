// Bit i set when an odd number of bits 0 to i of m are set: a carry-less product with all ones.
// For the tiers with PCLMULQDQ; included inside the tier's namespace.
WIDE_INLINE std::uint64_t prefix_xor(std::uint64_t m) {
  const __m128i product =
      _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(m)), _mm_set1_epi8(-1), 0);
  // The low 64 bits through memory: _mm_cvtsi128_si64 exists only on x86-64, and the Windows
  // program is a 32-bit one.
  std::uint64_t low;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&low), product);
  return low;
}
