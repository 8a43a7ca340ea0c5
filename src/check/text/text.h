// Bytes to text, the one way every part of the program does it: the byte-order mark a file
// starts with, the next character in an encoding, and a record's fields by the scan's own rule
// (a quote opens only where a field starts, a doubled one is literal, the escape makes the next
// unit literal), so that what the check counts and what the header names say cannot differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lines.h"
#include "text/fields.h"

namespace check::text {

// The mark of kByteOrderMarks that head starts with, in the table's order (longer first), as
// the scanner takes it; null for none.
const ByteOrderMark* mark_at_start(std::string_view head);

// The next character of rest: the bytes it takes, and its code point, or none for an
// ill-formed part (the maximal one in UTF-8; one unit in UTF-16 and UTF-32), which readers
// take as one U+FFFD. A lone surrogate of UTF-16 is its own code point. No bytes: it was cut
// off at the end of rest, which is not the whole line (whole false); with whole, a unit cut
// short is an ill-formed part.
struct Character {
  std::size_t bytes = 0;
  std::optional<std::uint32_t> code_point;
};
Character next_character(std::string_view rest, Encoding encoding, bool whole);

// bytes as UTF-16 units, each ill-formed part one U+FFFD.
std::u16string utf16_of(std::string_view bytes, Encoding encoding);

// UTF-16 units as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8_of(std::u16string_view units);

// How a record splits into fields: the scan's delimiters, and with a quote the quoted-field
// mode and its escape (text/fields.h).
using FieldRule = BasicFieldRule<char16_t>;

// One record's fields, its break left off, as the loaders read them: quotes that open and close
// a field and escapes dropped, a doubled quote inside one quote.
std::vector<std::u16string> record_fields(std::u16string_view record, const FieldRule& rule);

}  // namespace check::text
