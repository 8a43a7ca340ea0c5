/*
 * Decodes UTF-8 one sequence at a time and writes code points back out as UTF-16 or UTF-8, using
 * the byte tables of unicode.h for what each lead byte allows. next_code_point is the single step:
 * utf8_code_points and utf8_to_utf16 give up at the first ill-formed part, while other callers can
 * resume at the position it leaves. The encoders put U+FFFD in place of values they cannot
 * represent instead of failing.
 */
#include "unicode.h"

namespace check::unicode {

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
  // at moves past the lead before any check, so an ill-formed lead is consumed on its own and the
  // caller always makes progress.
  const auto lead = static_cast<std::uint8_t>(text[at++]);
  const int length = utf8_length(lead);
  if (length == 0) return std::nullopt;
  std::uint32_t cp = utf8_lead_bits(lead, length);
  ByteRange range = utf8_second_range(lead);
  // The second byte gets the lead's narrowed range, and the loop's increment resets range to
  // 80..BF for every byte after it. A byte out of range is not consumed: E0 80 stops at the 80,
  // which the next call reads afresh.
  for (int k = 1; k < length; ++k, range = {}) {
    if (at == text.size()) return std::nullopt;
    const auto b = static_cast<std::uint8_t>(text[at]);
    if (b < range.low || b > range.high) return std::nullopt;
    // Example C3 A9: the lead gives 0x03, then (0x03 << 6) | 0x29 = 0xE9, that is U+00E9.
    cp = (cp << 6) | (b & 0x3Fu);
    ++at;
  }
  return static_cast<char32_t>(cp);
}

std::optional<std::u32string> utf8_code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto cp = next_code_point(text, at);
    if (!cp) return std::nullopt;
    out.push_back(*cp);
  }
  return out;
}

void append_utf16(std::u16string& out, std::uint32_t cp) {
  if (cp > 0x10FFFF) {
    out.push_back(u'\uFFFD');
  } else if (cp >= 0x10000) {
    // Example U+1F600: subtracting gives 0xF600, whose top bits 0x3D make the high unit D83D and
    // whose low bits 0x200 make the low unit DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (!is_scalar_value(cp)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u16string to_utf16(std::u32string_view code_points) {
  std::u16string out;
  for (const char32_t cp : code_points) append_utf16(out, static_cast<std::uint32_t>(cp));
  return out;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  const auto code_points = utf8_code_points(text);
  if (!code_points) return std::nullopt;
  return to_utf16(*code_points);
}

std::u16string wide_to_utf16(std::wstring_view text) {
  std::u16string out;
  for (const wchar_t c : text) {
    // A 2-byte wchar_t is already a UTF-16 unit and is copied as it is, surrogates included; a
    // wider one is a code point and goes through append_utf16.
    if constexpr (sizeof(wchar_t) == 2) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      append_utf16(out, static_cast<std::uint32_t>(c));
    }
  }
  return out;
}

}  // namespace check::unicode
