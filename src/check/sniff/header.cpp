#include "sniff/header.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "sniff/cells.h"

namespace check::sniffing {
namespace {

// What a cell of text looks like: its first character's kind, and whether it holds digits,
// spaces, lower-case letters. A name above a column rarely looks like the values in it.
int shape_of(std::u32string_view s) {
  if (s.empty()) return -1;
  const char32_t c = s.front();
  int shape = c >= U'A' && c <= U'Z' ? 0 : c >= U'a' && c <= U'z' ? 1 : is_digit(c) ? 2 : 3;
  bool digit = false, space = false, lower = false;
  for (const char32_t x : s) {
    digit |= is_digit(x);
    space |= x == U' ';
    lower |= x >= U'a' && x <= U'z';
  }
  return shape * 8 + (digit ? 4 : 0) + (space ? 2 : 0) + (lower ? 1 : 0);
}

bool data_like(Cell kind) { return kind == Cell::Number || kind == Cell::Date; }

// A record of names: every cell text (a name may be missing), none a number or date, none
// running text.
bool names_only(const std::vector<std::u32string_view>& record) {
  std::size_t named = 0;
  for (const std::u32string_view cell : record) {
    const std::u32string_view s = trimmed(cell);
    const Cell kind = classify(s);
    if (kind == Cell::Empty) continue;
    if (kind != Cell::Text || prose(s)) return false;
    ++named;
  }
  return named + 1 >= record.size() && named > 0;
}

}  // namespace

bool has_header(const Cells& cells, std::size_t start, std::uint64_t fields) {
  std::vector<const std::vector<std::u32string_view>*> body;
  for (std::size_t i = start + 1; i < cells.records.size(); ++i) {
    if (cells.sizes[i] == fields) body.push_back(&cells.records[i]);
  }
  if (start >= cells.records.size() || body.empty()) return false;
  const auto& head = cells.records[start];
  if (cells.sizes[start] != fields) return false;
  // Names written plain above values a writer quoted, every one: the names' line is another's.
  std::size_t body_cells = 0, body_quoted = 0;
  for (std::size_t i = start + 1; i < cells.records.size(); ++i) {
    body_cells += cells.sizes[i];
    body_quoted += cells.quoted[i];
  }
  if (cells.quoted[start] == 0 && body_quoted * 10 >= body_cells * 9 && names_only(head))
    return true;
  const std::size_t columns = head.size();  // those kept
  // Integers that count up by one from column to column are names of columns (years, days),
  // not values of a record.
  std::vector<long long> integers(columns, -1);
  for (std::size_t column = 0; column < columns; ++column) {
    const std::u32string_view h = trimmed(head[column]);
    if (h.empty() || h.size() > 9 || !std::all_of(h.begin(), h.end(), is_digit)) continue;
    long long value = 0;
    for (const char32_t c : h) value = value * 10 + (c - U'0');
    integers[column] = value;
  }
  const auto counted_up = [&integers, columns](std::size_t column) {
    const long long v = integers[column];
    return v >= 0 && ((column > 0 && integers[column - 1] == v - 1) ||
                      (column + 1 < columns && integers[column + 1] == v + 1));
  };
  double votes = 0;
  bool any_named = false;
  for (std::size_t column = 0; column < columns; ++column) {
    const std::u32string_view h = trimmed(head[column]);
    if (counted_up(column)) continue;
    const Cell h_kind = classify(h);
    std::size_t values = 0, filled = 0;
    bool repeated = false, shape_apart = true;
    const int h_shape = shape_of(h);
    for (const auto* record : body) {
      const std::u32string_view b = trimmed((*record)[column]);
      const Cell kind = classify(b);
      if (kind == Cell::Empty) continue;
      ++filled;
      if (data_like(kind)) ++values;
      if (b == h) repeated = true;
      if (shape_of(b) == h_shape) shape_apart = false;
    }
    if (h_kind == Cell::Empty || filled == 0) continue;
    const bool body_values = values * 10 >= filled * 7;
    if (data_like(h_kind)) {
      votes -= body_values ? 1 : 0.5;
    } else if (h_kind == Cell::Text) {
      any_named = true;
      if (body_values) {
        votes += 1;
      } else if (repeated) {
        votes -= 1;
      } else if (shape_apart) {
        votes += 0.5;
      }
    }
  }
  return any_named && votes > 0;
}

bool ragged_header(const Cells& cells, std::size_t start, std::uint64_t fields) {
  if (start == 0 || start >= cells.records.size()) return false;
  const auto& above = cells.records[start - 1];
  const std::uint64_t count = cells.sizes[start - 1];
  if (count < 2 || (count + 1 != fields && count != fields + 1)) return false;
  // A title sits above a table whose first record is the header.
  if (has_header(cells, start, fields)) return false;
  if (!names_only(above)) return false;
  // What the lines below say: the table is data, some column numbers or dates.
  const auto& first = cells.records[start];
  for (const std::u32string_view cell : first) {
    if (data_like(classify(trimmed(cell)))) return true;
  }
  return false;
}

}  // namespace check::sniffing
