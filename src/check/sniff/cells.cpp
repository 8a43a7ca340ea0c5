/*
 * Sorts one cell's text into empty, number, date or time, special word or plain text, and flags
 * cells whose characters hint that the line was cut with the wrong delimiter. classify trims the
 * cell, then tries is_number, then is_date_or_time, then the list of special words. The parsing
 * helpers share an index i that each one advances while the text matches, and they return false
 * once it stops matching. Callers then require i to have reached the end of the string.
 */
#include "sniff/cells.h"

#include <algorithm>
#include <array>
#include <string>

namespace check::sniffing {
namespace {

bool is_currency(char32_t c) {
  return c == U'$' || c == U'\u20AC' || c == U'\u00A3' || c == U'\u00A5';
}

// Advances i over at most most digits and returns how many it passed, leaving i on the first
// character it did not take.
std::size_t digits(std::u32string_view s, std::size_t& i, std::size_t most) {
  const std::size_t from = i;
  while (i < s.size() && i - from < most && is_digit(s[i])) ++i;
  return i - from;
}

// 2024-01-31, 31.01.2024, 1/31/24.
bool date_part(std::u32string_view s, std::size_t& i) {
  const std::size_t first = digits(s, i, 4);
  if (first == 0 || i >= s.size()) return false;
  const char32_t sep = s[i];
  if (sep != U'-' && sep != U'/' && sep != U'.') return false;
  ++i;
  if (digits(s, i, 2) == 0 || i >= s.size() || s[i] != sep) return false;
  ++i;
  const std::size_t last = digits(s, i, 4);
  // A four-digit outer field marks a year, as in 2024-01-31 or 31.01.2024; otherwise both outer
  // fields must be at most two digits, so 1/31/24 passes and 123/1/45 fails.
  return last != 0 && (first == 4 || last == 4 || (first <= 2 && last <= 2));
}

// 12:30, 12:30:59.5.
bool clock_part(std::u32string_view s, std::size_t& i) {
  const std::size_t n = s.size();
  if (digits(s, i, 2) == 0 || i >= n || s[i] != U':') return false;
  ++i;
  if (digits(s, i, 2) != 2) return false;
  // Minutes are exactly two digits; seconds, and a fraction after '.' or ',' of up to nine digits,
  // are optional.
  if (i == n || s[i] != U':') return true;
  ++i;
  if (digits(s, i, 2) != 2) return false;
  if (i == n || (s[i] != U'.' && s[i] != U',')) return true;
  ++i;
  return digits(s, i, 9) != 0;
}

// After the clock: " pm", "Z", "+01:00", or nothing.
bool zone_part(std::u32string_view s, std::size_t& i) {
  const std::size_t n = s.size();
  std::size_t j = i;
  while (j < n && s[j] == U' ') ++j;
  const auto in = [](char32_t c, std::u32string_view set) {
    return set.find(c) != std::u32string_view::npos;
  };
  // Only an am/pm marker may follow spaces; the other zone forms are looked for right at i.
  if (j + 2 <= n && in(s[j], U"apAP") && in(s[j + 1], U"mM")) {
    i = j + 2;
    return true;
  }
  // Any other character is left in place for the caller's end-of-string check.
  if (i == n || !in(s[i], U"Z+-")) return true;
  if (s[i++] == U'Z') return true;
  if (digits(s, i, 2) != 2) return false;
  if (i < n && s[i] == U':') ++i;
  // Zone minutes are optional, so "+01" and "+0100" pass as well.
  digits(s, i, 2);
  return true;
}

// 12:30, 12:30:59.5, 7:05 pm, 12:30:00Z, 12:30:00+01:00.
bool time_part(std::u32string_view s, std::size_t& i) {
  return clock_part(s, i) && zone_part(s, i);
}

// Words that stand for a truth value or a missing one.
bool is_special(std::u32string_view s) {
  // No word in the list is longer than five characters; non-ASCII rejects, and ASCII is lowercased
  // by hand into a fixed buffer.
  if (s.size() > 5) return false;
  std::array<char, 5> lower{};
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    if (c >= 0x80) return false;
    lower[i] = static_cast<char>(c >= U'A' && c <= U'Z' ? c + 32 : c);
  }
  const std::string_view word(lower.data(), s.size());
  static constexpr std::array<std::string_view, 14> kWords{"true", "false", "yes", "no",  "null",
                                                           "none", "na",    "n/a", "nan", "nil",
                                                           "inf",  "-",     "?",   "#n/a"};
  return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

void sign(std::u32string_view s, std::size_t& i) {
  if (i < s.size() && (s[i] == U'+' || s[i] == U'-')) ++i;
}

// A number's digits in groups and the separators between them: 1.234.567,89 is four groups.
struct Groups {
  static constexpr std::size_t kMost = 8;
  std::array<char32_t, kMost> separators{};
  std::array<std::size_t, kMost + 1> digits{};
  std::size_t count = 0;  // of separators
  bool any = false;       // digits

  // Every separator but the last groups thousands: the same character, three digits after.
  bool well_formed() const {
    // For 1.234.567,89 the separators are '.', '.', ',' and the digit groups 1, 3, 3, 2: the dots
    // group thousands and the differing comma starts a fraction. One separator only needs digits
    // after it, and digits before it if it is an apostrophe, so .5 passes and '5 fails.
    if (!any || digits[count] == 0) return false;
    if (count == 1) return separators[0] != U'\'' || digits[0] != 0;
    if (count == 0) return true;
    const char32_t grouping = separators[0];
    if (digits[0] == 0 || digits[0] > 3) return false;
    for (std::size_t k = 1; k < count; ++k) {
      if (separators[k - 1] != grouping || digits[k] != 3) return false;
    }
    const char32_t last = separators[count - 1];
    // A last separator equal to the grouping one needs three digits after it, as in 1.234.567; a
    // different one is a decimal point unless it is an apostrophe.
    return last == grouping ? digits[count] == 3 : last != U'\'';
  }
};

// 2e-3: none, or an exponent with digits.
bool exponent(std::u32string_view s, std::size_t& i) {
  if (i == s.size() || (s[i] != U'e' && s[i] != U'E')) return true;
  ++i;
  sign(s, i);
  const std::size_t first = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  return i != first;
}

}  // namespace

bool is_number(std::u32string_view s, bool decimal_comma) {
  std::size_t i = 0;
  sign(s, i);
  if (i < s.size() && is_currency(s[i])) {
    ++i;
    sign(s, i);
  }
  Groups g;
  for (; i < s.size(); ++i) {
    const char32_t c = s[i];
    if (is_digit(c)) {
      ++g.digits[g.count];
      g.any = true;
    } else if (c == U'.' || (c == U',' && decimal_comma) || c == U'\'') {
      // A ninth separator fails the number instead of overrunning the arrays.
      if (g.count == Groups::kMost) return false;
      g.separators[g.count++] = c;
    } else {
      break;
    }
  }
  // Digits end at the first other character; only an exponent, spaces and one '%' or currency sign
  // may follow, as in "5 €".
  if (!g.well_formed() || !exponent(s, i)) return false;
  while (i < s.size() && s[i] == U' ') ++i;
  if (i < s.size() && (s[i] == U'%' || is_currency(s[i]))) ++i;
  return i == s.size();
}

bool is_date_or_time(std::u32string_view s) {
  std::size_t i = 0;
  if (date_part(s, i)) {
    if (i == s.size()) return true;
    if (s[i] != U'T' && s[i] != U' ') return false;
    ++i;
  } else {
    // A failed date_part can leave i part-way, so the time is read again from the start.
    i = 0;
  }
  return time_part(s, i) && i == s.size();
}

std::u32string_view trimmed(std::u32string_view s) {
  while (!s.empty() && (s.front() == U' ' || s.front() == U'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == U' ' || s.back() == U'\t')) s.remove_suffix(1);
  return s;
}

Cell classify(std::u32string_view raw, bool decimal_comma) {
  const std::u32string_view s = trimmed(raw);
  if (s.empty()) return Cell::Empty;
  const char32_t c = s.front();
  // Only these start a number, a date or a time.
  if (is_digit(c) || c == U'-' || c == U'+' || c == U'.' || c >= 0x80 || c == U'$') {
    if (is_number(s, decimal_comma)) return Cell::Number;
    if (is_date_or_time(s)) return Cell::Date;
  }
  if (is_special(s)) return Cell::Special;
  return Cell::Text;
}

bool looks_odd(std::u32string_view raw, char32_t delimiter) {
  const std::u32string_view s = trimmed(raw);
  for (const char32_t c : s) {
    // The delimiter being scored is skipped, so only other delimiter candidates or a double quote
    // mark a cell as odd.
    if (c == delimiter) continue;
    // A '|' is as often a list's inside a cell: odd only where it is uniform.
    if (c == U',' || c == U';' || c == U'\t' || c == U'"') return true;
  }
  // A field between quotes that this dialect does not take for quotes.
  return s.size() >= 2 && s.front() == U'\'' && s.back() == U'\'';
}

bool holds_any(std::u32string_view raw, std::u32string_view uniform) {
  // An empty set never matches.
  return !uniform.empty() && raw.find_first_of(uniform) != std::u32string_view::npos;
}

bool prose(std::u32string_view s) {
  constexpr int kWords = 8;
  int spaces = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    // Counts spaces that follow a non-space, so runs of spaces count once; the seventh such space
    // means eight words.
    if (s[i] == U' ' && s[i - 1] != U' ' && ++spaces >= kWords - 1) return true;
  }
  return false;
}

}  // namespace check::sniffing
