// Whether a block holds a byte out of place for well-formed UTF-8, each byte judged with the
// three before it (the first ones from the end of the block before): Keiser and Lemire's check
// ("Validating UTF-8 in less than one instruction per byte", 2021). Three table lookups, on
// the high and low half of the byte before and the high half of the byte itself, give a bit
// for each way a pair of bytes can be wrong; a continuation byte owed to a lead two or three
// bytes back cancels the "two continuations in a row" bit. A sequence still open at the end
// of the block is judged with the next one. For the tiers with a byte lookup, included inside
// the tier's namespace after its primitives.

constexpr bool kValidates = true;

// The bits of the tables: the ways a byte can be out of place after the byte before it.
constexpr std::uint8_t kTooShort = 1 << 0;      // a lead, then no continuation
constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII, then a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4 90..BF, or a lead above F4
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0 or C1, then a continuation
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;      // a continuation after a continuation
// The ways that the high half of the byte before tells alone: every row of kBeforeLow has them.
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// By the high half of the byte before.
constexpr std::array<std::uint8_t, 16> kBeforeHigh = {
    kTooLong,                             // 0x0_: ASCII: a continuation after it is too long
    kTooLong,                             // 0x1_: ASCII, likewise
    kTooLong,                             // 0x2_: ASCII
    kTooLong,                             // 0x3_: ASCII
    kTooLong,                             // 0x4_: ASCII
    kTooLong,                             // 0x5_: ASCII
    kTooLong,                             // 0x6_: ASCII
    kTooLong,                             // 0x7_: ASCII
    kTwoConts,                            // 0x8_: a continuation: another is one too many
    kTwoConts,                            // 0x9_: a continuation, likewise
    kTwoConts,                            // 0xA_: a continuation
    kTwoConts,                            // 0xB_: a continuation
    kTooShort | kOverlong2,               // 0xC_: a lead, wants a continuation; C0, C1 overlong
    kTooShort,                            // 0xD_: a lead, wants a continuation
    kTooShort | kOverlong3 | kSurrogate,  // 0xE_: a lead; E0 overlong, ED a surrogate
    // 0xF_: a lead; F0 overlong, F4 too large from 90 on, F5..FF too large
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
};
// By the low half of the byte before.
constexpr std::array<std::uint8_t, 16> kBeforeLow = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,    // 0x_0: C0, E0, F0: overlong
    kCarry | kOverlong2,                              // 0x_1: C1: overlong
    kCarry,                                           // 0x_2: C2, E2, F2: only the high half's
    kCarry,                                           // 0x_3: C3, E3, F3, likewise
    kCarry | kTooLarge,                               // 0x_4: F4: too large from 90 on
    kCarry | kTooLarge | kTooLarge1000,               // 0x_5: F5: too large, whatever follows
    kCarry | kTooLarge | kTooLarge1000,               // 0x_6: F6, likewise
    kCarry | kTooLarge | kTooLarge1000,               // 0x_7: F7
    kCarry | kTooLarge | kTooLarge1000,               // 0x_8: F8
    kCarry | kTooLarge | kTooLarge1000,               // 0x_9: F9
    kCarry | kTooLarge | kTooLarge1000,               // 0x_A: FA
    kCarry | kTooLarge | kTooLarge1000,               // 0x_B: FB
    kCarry | kTooLarge | kTooLarge1000,               // 0x_C: FC
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,  // 0x_D: FD; ED a surrogate from A0 on
    kCarry | kTooLarge | kTooLarge1000,               // 0x_E: FE
    kCarry | kTooLarge | kTooLarge1000,               // 0x_F: FF
};
// By the high half of the byte itself.
constexpr std::array<std::uint8_t, 16> kHigh = {
    kTooShort,  // 0x0_: ASCII: too early after a lead
    kTooShort,  // 0x1_: ASCII, likewise
    kTooShort,  // 0x2_: ASCII
    kTooShort,  // 0x3_: ASCII
    kTooShort,  // 0x4_: ASCII
    kTooShort,  // 0x5_: ASCII
    kTooShort,  // 0x6_: ASCII
    kTooShort,  // 0x7_: ASCII
    // 0x8_: 80..8F, wrong after ASCII, C0, C1, a continuation, E0, F0, F5..FF
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    // 0x9_: 90..9F, wrong after ASCII, C0, C1, a continuation, E0, F4..FF
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    // 0xA_: A0..AF, wrong after ASCII, C0, C1, a continuation, ED, F4..FF
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    // 0xB_: B0..BF, likewise
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort,  // 0xC_: a lead: too early after a lead
    kTooShort,  // 0xD_: a lead, likewise
    kTooShort,  // 0xE_: a lead
    kTooShort,  // 0xF_: a lead
};

// The check with its tables and byte constants made once, for a loop over many blocks: keep()
// has the compiler hold them, where GCC would make them again at every block.
struct WellFormed {
  Table before_high;
  Table before_low;
  Table high;
  Splat low4;    // a byte's low half
  Splat third;   // E0 and above keep their top bit after this is taken off
  Splat fourth;  // F0 and above, likewise
  Splat top;     // the top bit of each byte

  WIDE_INLINE WellFormed()
      : before_high(table(kBeforeHigh)),
        before_low(table(kBeforeLow)),
        high(table(kHigh)),
        low4(splat_byte(0x0F)),
        third(splat_byte(0xE0 - 0x80)),
        fourth(splat_byte(0xF0 - 0x80)),
        top(splat_byte(0x80)) {}

  WIDE_INLINE void keep() {
    asm("" : "+v"(before_high), "+v"(before_low), "+v"(high));
    asm("" : "+v"(low4), "+v"(third), "+v"(fourth), "+v"(top));
  }

  // The bytes of b out of place, in a block with a byte set wherever there is one: zero when
  // the block is well formed so far.
  WIDE_INLINE Block errors(const Block& b, const Block& previous) const {
    // Only E0 and above two bytes back, or F0 and above three back, keep their top bit here.
    const Block owed = and8(sub_sat(bytes_before<2>(b, previous), third) |
                                sub_sat(bytes_before<3>(b, previous), fourth),
                            top);
    const Block before1 = bytes_before<1>(b, previous);
    Block pairs = by_high_half(high, b, low4);
    pairs = pairs & by_low_half(before_low, before1, low4);
    pairs = pairs & by_high_half(before_high, before1, low4);
    return owed ^ pairs;
  }
};

WIDE_INLINE bool ill_formed_in(const Block& b, const Block& previous) {
  return any(WellFormed().errors(b, previous));
}
