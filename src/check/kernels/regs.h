// A 64-byte block as kRegs registers, for the tiers without mask registers (SSE2, AVX2): the
// block's compares, each one bit a unit, made from the tier's register operations. Included
// inside the tier's namespace, after them.

constexpr int kRegs = 64 / kRegBytes;

struct Block {
  Reg v[kRegs];
};

// A byte or unit repeated across a register, made once per run rather than once per block.
using Splat = Reg;
WIDE_INLINE Splat splat_byte(std::uint8_t c) { return splat8(c); }
WIDE_INLINE Splat splat_unit(std::uint16_t c) { return splat16(c); }

WIDE_INLINE Block load(const std::uint8_t* p) {
  Block b;
  for (int k = 0; k < kRegs; ++k) b.v[k] = load_reg(p + k * kRegBytes);
  return b;
}
WIDE_INLINE Block zero_block() {
  Block b;
  for (int k = 0; k < kRegs; ++k) b.v[k] = splat8(0);
  return b;
}
WIDE_INLINE std::uint64_t high8(const Block& b) {
  std::uint64_t m = 0;
  for (int k = 0; k < kRegs; ++k) m |= bits8(b.v[k]) << (k * kRegBytes);
  return m;
}
// Whether any byte is above 0x7F.
WIDE_INLINE bool any_high8(const Block& b) {
  Reg all = b.v[0];
  for (int k = 1; k < kRegs; ++k) all = or_reg(all, b.v[k]);
  return bits8(all) != 0;
}
// a with the bytes of b equal to x set to all ones.
WIDE_INLINE Block or_equal8(const Block& a, const Block& b, const Splat& x) {
  Block out;
  for (int k = 0; k < kRegs; ++k) out.v[k] = or_reg(a.v[k], cmpeq8(b.v[k], x));
  return out;
}
WIDE_INLINE std::uint64_t eq8(const Block& b, const Splat& x) {
  std::uint64_t m = 0;
  for (int k = 0; k < kRegs; ++k) m |= bits8(cmpeq8(b.v[k], x)) << (k * kRegBytes);
  return m;
}
// Bytes above 0x7F below c (c above 0x80). Read as signed, bytes from 0x80 up are the negative
// ones, in the same order, and every ASCII byte is above them: one signed compare does it.
WIDE_INLINE std::uint64_t below8(const Block& b, std::uint8_t c) {
  const Reg x = splat8(c);
  std::uint64_t m = 0;
  for (int k = 0; k < kRegs; ++k) m |= bits8(cmpgt8(x, b.v[k])) << (k * kRegBytes);
  return m;
}
// Whether a or b holds a CR or a byte above 0x7F. Each byte xored with 0x8D: a CR is then 0x80,
// a byte above 0x7F is below it and every other byte above it, so the least of them all tells,
// with one mask for both blocks.
WIDE_INLINE bool cr_or_high(const Block& a, const Block& b) {
  const Reg flip = splat8(0x8D);
  Reg least = min8(xor_reg(a.v[0], flip), xor_reg(b.v[0], flip));
  for (int k = 1; k < kRegs; ++k) {
    least = min8(least, min8(xor_reg(a.v[k], flip), xor_reg(b.v[k], flip)));
  }
  return bits8(cmpeq8(min8(least, splat8(0x80)), least)) != 0;
}
// The same, or a NUL: the least byte of both blocks as they are, with its top bit set, is 0x80
// only when it is a NUL, and joins the least of the others.
WIDE_INLINE bool cr_nul_or_high(const Block& a, const Block& b) {
  const Reg flip = splat8(0x8D);
  Reg least = min8(xor_reg(a.v[0], flip), xor_reg(b.v[0], flip));
  Reg plain = min8(a.v[0], b.v[0]);
  for (int k = 1; k < kRegs; ++k) {
    least = min8(least, min8(xor_reg(a.v[k], flip), xor_reg(b.v[k], flip)));
    plain = min8(plain, min8(a.v[k], b.v[k]));
  }
  least = min8(least, or_reg(plain, splat8(0x80)));
  return bits8(cmpeq8(min8(least, splat8(0x80)), least)) != 0;
}
WIDE_INLINE std::uint64_t eq16(const Block& b, const Splat& x) {
  std::uint64_t m = 0;
  for (int k = 0; k < kRegs; k += 2) {
    m |= bits16(cmpeq16(b.v[k], x), cmpeq16(b.v[k + 1], x)) << (k / 2 * kRegBytes);
  }
  return m;
}
// Whether any byte or unit equals x: the compares joined before one mask.
WIDE_INLINE bool has8(const Block& b, const Splat& x) {
  Reg any = cmpeq8(b.v[0], x);
  for (int k = 1; k < kRegs; ++k) any = or_reg(any, cmpeq8(b.v[k], x));
  return bits8(any) != 0;
}
// (eq16 packs each pair.)
WIDE_INLINE bool has16(const Block& b, const Splat& x) {
  Reg any = cmpeq16(b.v[0], x);
  for (int k = 1; k < kRegs; ++k) any = or_reg(any, cmpeq16(b.v[k], x));
  return bits8(any) != 0;
}
// Whether any unit equals x, y or z.
WIDE_INLINE bool has16_of(const Block& b, const Splat& x, const Splat& y, const Splat& z) {
  Reg any = or_reg(or_reg(cmpeq16(b.v[0], x), cmpeq16(b.v[0], y)), cmpeq16(b.v[0], z));
  for (int k = 1; k < kRegs; ++k) {
    any = or_reg(any, or_reg(or_reg(cmpeq16(b.v[k], x), cmpeq16(b.v[k], y)), cmpeq16(b.v[k], z)));
  }
  return bits8(any) != 0;
}
WIDE_INLINE std::uint64_t eq32(const Block& b, std::uint32_t c) {
  const Reg x = splat32(c);
  std::uint64_t m = 0;
  for (int k = 0; k < kRegs; ++k) m |= bits32(cmpeq32(b.v[k], x)) << (k * kRegBytes / 4);
  return m;
}
// Values above c, both read as signed 32-bit numbers.
WIDE_INLINE std::uint64_t above32(const Block& b, std::int32_t c) {
  const Reg x = splat32(static_cast<std::uint32_t>(c));
  std::uint64_t m = 0;
  for (int k = 0; k < kRegs; ++k) m |= bits32(cmpgt32(b.v[k], x)) << (k * kRegBytes / 4);
  return m;
}
WIDE_INLINE Block and32(const Block& b, std::uint32_t c) {
  Block out;
  for (int k = 0; k < kRegs; ++k) out.v[k] = and_reg(b.v[k], splat32(c));
  return out;
}
// Within every 4-byte lane, bytes 3 2 1 0: big-endian values read as little-endian ones.
WIDE_INLINE Block swap32(const Block& b) {
  Block out;
  for (int k = 0; k < kRegs; ++k) out.v[k] = swap32_reg(b.v[k]);
  return out;
}
