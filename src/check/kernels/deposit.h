// Depositing bits (BMI2's pdep), for the tiers that have it. Included inside the tier's
// namespace.

constexpr bool kDeposits = true;
// The low bits of source, one by one, at the set bits of mask.
WIDE_INLINE std::uint64_t deposit(std::uint64_t source, std::uint64_t mask) {
  return _pdep_u64(source, mask);
}
