// Depositing bits (BMI2's pdep), for the tiers that have it: in 64-bit code, where pdep takes
// 64 bits. Included inside the tier's namespace.

#if defined(__x86_64__)
constexpr bool kDeposits = true;
// The low bits of source, one by one, at the set bits of mask.
WIDE_INLINE std::uint64_t deposit(std::uint64_t source, std::uint64_t mask) {
  return _pdep_u64(source, mask);
}
#else
constexpr bool kDeposits = false;
WIDE_INLINE std::uint64_t deposit(std::uint64_t, std::uint64_t) { return 0; }
#endif
