// What a cell holds. A cell that reads as a number, a date or time, a missing value, a quoted
// field or plain text is well typed; one that holds what looks like another delimiter or a quote
// is a sign that the dialect cut the line in the wrong places.
#pragma once

#include <cstdint>
#include <string_view>

namespace check::sniffing {

enum class Cell : std::uint8_t { Empty, Number, Date, Special, Text };

inline bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Digits in groups, with a decimal point and thousands separators: 12, -3.5, 1'000, .5, 2e-3,
// 12%, $4.99, 5 €; with decimal_comma also 1,5 and 1.234.567,89. A comma that is the delimiter
// being scored is none of a number's.
bool is_number(std::u32string_view s, bool decimal_comma);

// 2024-01-31, 31.01.2024, 1/31/24, 12:30, 2024-01-31T12:30:00Z.
bool is_date_or_time(std::u32string_view s);

std::u32string_view trimmed(std::u32string_view s);

Cell classify(std::u32string_view raw, bool decimal_comma = true);

// Plain text, unquoted, that holds a character a table is made of: the sign of a wrong cut.
bool looks_odd(std::u32string_view raw, char32_t delimiter);

// A character of uniform (each on every line as many times: another reading's delimiter).
bool holds_any(std::u32string_view raw, std::u32string_view uniform);

// Many words unquoted: a sentence of running text more likely than a cell.
bool prose(std::u32string_view s);

}  // namespace check::sniffing
