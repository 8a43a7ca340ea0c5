/*
 * Decodes characters from UTF-8, UTF-16 or UTF-32 bytes, finds a byte order mark at the start,
 * converts byte text to UTF-16 and UTF-16 to UTF-8, and splits one record into its fields' text.
 * next_character picks the decoder by unit width. When whole is false, an empty Character means
 * the bytes may end inside a character, so more are needed. utf16_of decodes with whole set and
 * writes U+FFFD for anything undecodable. record_fields reads through read_fields with a sink that
 * keeps only each field's literal units.
 */
#include "text/text.h"

#include <algorithm>
#include <utility>

#include "unicode.h"

namespace check::text {
namespace {

Character utf8_character(std::string_view rest, bool whole) {
  std::size_t at = 0;
  if (const auto cp = unicode::next_code_point(rest, at)) return {at, *cp};
  if (at == rest.size() && !whole) return {};
  return {at, std::nullopt};
}

// UTF-16 and UTF-32, whose code units are read in the encoding's byte order.
Character unit_character(std::string_view rest, Encoding encoding, bool whole) {
  const std::size_t width = unit_width(encoding);
  const auto unit = [&rest, encoding](std::size_t at) {
    return unit_at(reinterpret_cast<const std::byte*>(rest.data() + at), encoding);
  };
  // With whole set, a tail shorter than one unit is taken as one undecodable character; otherwise
  // the empty result asks for more bytes.
  if (rest.size() < width) return whole ? Character{rest.size(), std::nullopt} : Character{};
  const std::uint32_t u = unit(0);
  if (width == 4) {
    if (unicode::is_scalar_value(u)) return {4, u};
    return {4, std::nullopt};
  }
  if (u < 0xD800 || u > 0xDBFF) return {2, u};
  if (rest.size() >= 4) {
    const std::uint32_t low = unit(2);
    // For example, 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (low >= 0xDC00 && low <= 0xDFFF) return {4, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)};
  } else if (!whole) {
    return {};  // its pair was cut off
  }
  return {2, u};  // a lone surrogate
}

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

}  // namespace

const ByteOrderMark* mark_at_start(std::string_view head) {
  // The first match in the table's order is taken, so the table's order decides between two marks
  // when one begins with the other.
  for (const ByteOrderMark& mark : kByteOrderMarks) {
    if (head.size() >= mark.size &&
        std::equal(mark.bytes.begin(), mark.bytes.begin() + static_cast<std::ptrdiff_t>(mark.size),
                   reinterpret_cast<const std::uint8_t*>(head.data())))
      return &mark;
  }
  return nullptr;
}

Character next_character(std::string_view rest, Encoding encoding, bool whole) {
  return unit_width(encoding) == 1 ? utf8_character(rest, whole)
                                   : unit_character(rest, encoding, whole);
}

std::u16string utf16_of(std::string_view bytes, Encoding encoding) {
  std::u16string units;
  for (std::size_t at = 0; at < bytes.size();) {
    const Character c = next_character(bytes.substr(at), encoding, true);
    unicode::append_utf16(units, c.code_point.value_or(0xFFFD));
    at += c.bytes;
  }
  return units;
}

std::string utf8_of(std::u16string_view units) {
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t cp = units[i];
    if (is_high(units[i]) && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // A high unit with no low unit after it is written as it stands.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00u);
    }
    unicode::append_utf8(text, cp);
  }
  return text;
}

namespace {

// The fields' text as the loaders read them.
struct Collected {
  // literal appends to the last entry and field opens a new one, so end drops the empty entry
  // opened after the record's last field. For "a,b" this gives "a", "", then "a", "b", "", then
  // "a", "b".
  std::vector<std::u16string> fields = std::vector<std::u16string>(1);

  void begin() {}
  void literal(char16_t u) { fields.back() += u; }
  void field(const FieldFacts<char16_t>&) { fields.emplace_back(); }
  void end(const RecordFacts&) { fields.pop_back(); }
  void comment(std::uint64_t) {}
};

}  // namespace

std::vector<std::u16string> record_fields(std::u16string_view record, const FieldRule& rule) {
  // With Records::One every break is field text, so a trailing break would otherwise end up in the
  // last field.
  while (!record.empty() && (record.back() == u'\n' || record.back() == u'\r'))
    record.remove_suffix(1);
  Collected collected;
  read_fields(record, rule, collected, Records::One);
  return std::move(collected.fields);
}

}  // namespace check::text
