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

using Record = std::vector<std::u32string_view>;

// The records below the head with as many fields.
std::vector<const Record*> body_of(const Cells& cells, std::size_t start, std::uint64_t fields) {
  std::vector<const Record*> body;
  for (std::size_t i = start + 1; i < cells.records.size(); ++i) {
    if (cells.sizes[i] == fields) body.push_back(&cells.records[i]);
  }
  return body;
}

// Names written plain above values a writer quoted, every one: the names' line is another's.
bool names_above_quoted(const Cells& cells, std::size_t start) {
  std::size_t body_cells = 0, body_quoted = 0;
  for (std::size_t i = start + 1; i < cells.records.size(); ++i) {
    body_cells += cells.sizes[i];
    body_quoted += cells.quoted[i];
  }
  return cells.quoted[start] == 0 && body_quoted * 10 >= body_cells * 9 &&
         names_only(cells.records[start]);
}

// Integers that count up by one from column to column are names of columns (years, days),
// not values of a record.
std::vector<bool> counted_up(const Record& head) {
  const std::size_t columns = head.size();
  std::vector<long long> integers(columns, -1);
  for (std::size_t column = 0; column < columns; ++column) {
    const std::u32string_view h = trimmed(head[column]);
    if (h.empty() || h.size() > 9 || !std::all_of(h.begin(), h.end(), is_digit)) continue;
    long long value = 0;
    for (const char32_t c : h) value = value * 10 + (c - U'0');
    integers[column] = value;
  }
  std::vector<bool> counted(columns);
  for (std::size_t column = 0; column < columns; ++column) {
    const long long v = integers[column];
    counted[column] = v >= 0 && ((column > 0 && integers[column - 1] == v - 1) ||
                                 (column + 1 < columns && integers[column + 1] == v + 1));
  }
  return counted;
}

// What a column's cells below its head are like.
struct Column {
  std::size_t values = 0, filled = 0;  // numbers and dates, cells not empty
  bool repeated = false;               // one is the head
  bool shape_apart = true;             // none looks like the head
};
Column column_below(std::u32string_view h, const std::vector<const Record*>& body,
                    std::size_t column) {
  Column c;
  const int h_shape = shape_of(h);
  for (const Record* record : body) {
    const std::u32string_view b = trimmed((*record)[column]);
    const Cell kind = classify(b);
    if (kind == Cell::Empty) continue;
    ++c.filled;
    if (data_like(kind)) ++c.values;
    if (b == h) c.repeated = true;
    if (shape_of(b) == h_shape) c.shape_apart = false;
  }
  return c;
}

// A head's vote for being a name: for a name above values, against a value above values.
struct Vote {
  double value = 0;
  bool named = false;  // the head is text
};
Vote vote_of(std::u32string_view h, const std::vector<const Record*>& body, std::size_t column) {
  const Cell h_kind = classify(h);
  const Column below = column_below(h, body, column);
  if (h_kind == Cell::Empty || below.filled == 0) return {};
  const bool body_values = below.values * 10 >= below.filled * 7;
  if (data_like(h_kind)) return {body_values ? -1 : -0.5, false};
  if (h_kind != Cell::Text) return {};
  if (body_values) return {1, true};
  if (below.repeated) return {-1, true};
  return {below.shape_apart ? 0.5 : 0, true};
}

}  // namespace

bool has_header(const Cells& cells, std::size_t start, std::uint64_t fields) {
  const std::vector<const Record*> body = body_of(cells, start, fields);
  if (start >= cells.records.size() || body.empty() || cells.sizes[start] != fields) return false;
  if (names_above_quoted(cells, start)) return true;
  const Record& head = cells.records[start];
  const std::vector<bool> counted = counted_up(head);
  double votes = 0;
  bool any_named = false;
  for (std::size_t column = 0; column < head.size(); ++column) {
    if (counted[column]) continue;
    const Vote vote = vote_of(trimmed(head[column]), body, column);
    votes += vote.value;
    any_named |= vote.named;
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
