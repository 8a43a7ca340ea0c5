// The Unicode rules the engine, the command and the dialog share: which bytes start a UTF-8
// character and what may follow them, and text in UTF-8 or wide form as UTF-16 units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace check::unicode {

// The range the byte after a lead byte may take; the later bytes of a sequence are 80..BF.
struct ByteRange {
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
};

// Bytes in the sequence that this byte starts: 1 for ASCII, 2..4 for a lead byte, 0 for a
// byte that starts no well-formed sequence (80..BF, C0, C1, F5..FF).
constexpr int utf8_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// E0 and F0 exclude overlong forms, ED the surrogates, F4 everything beyond U+10FFFF.
constexpr ByteRange utf8_second_range(std::uint8_t lead) {
  switch (lead) {
    case 0xE0:
      return {0xA0, 0xBF};
    case 0xED:
      return {0x80, 0x9F};
    case 0xF0:
      return {0x90, 0xBF};
    case 0xF4:
      return {0x80, 0x8F};
    default:
      return {};
  }
}

// The bits of a lead byte that belong to the code point.
constexpr std::uint32_t utf8_lead_bits(std::uint8_t lead, int length) {
  return length == 1 ? lead : lead & (0x7Fu >> length);
}

constexpr bool is_surrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }
constexpr bool is_scalar_value(std::uint32_t cp) { return cp <= 0x10FFFF && !is_surrogate(cp); }

// The code point of the UTF-8 sequence at text[at], moving at past it. For an ill-formed one,
// nothing, and at moves past its maximal ill-formed part (at least its first byte), where
// reading may go on afresh. at must be before the end.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at);

// The code points of well-formed UTF-8 (shortest forms, no surrogates, up to U+10FFFF);
// nothing when the bytes are not.
std::optional<std::u32string> utf8_code_points(std::string_view text);

// A code point as UTF-16: one unit up to U+FFFF, else its surrogate pair, high unit first.
// A value beyond U+10FFFF becomes U+FFFD; a surrogate value stays the unit it is.
void append_utf16(std::u16string& out, std::uint32_t cp);
std::u16string to_utf16(std::u32string_view code_points);

// A code point as UTF-8; a surrogate or a value beyond U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, std::uint32_t cp);

// Well-formed UTF-8 as UTF-16 units; nothing when the bytes are not UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// Wide text as UTF-16 units: wchar_t is UTF-16 on Windows and UTF-32 elsewhere.
std::u16string wide_to_utf16(std::wstring_view text);

}  // namespace check::unicode
