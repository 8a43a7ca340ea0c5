#include "sniff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <string_view>

#include "unicode.h"

namespace check {
namespace {

// ---------------------------------------------------------------------------------------------
// The sample as code points, decoded as the check would read it.

struct Text {
  std::u32string points;
  Encoding encoding = Encoding::Utf8;
  bool mark = false;
  bool single_byte = false;
};

bool is_break(char32_t c) { return c == U'\n' || c == U'\r'; }
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// A sample cut inside a UTF-8 character ends before it.
std::string_view without_cut_character(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto b = static_cast<std::uint8_t>(bytes[bytes.size() - back]);
    if (b < 0x80) break;
    if (b >= 0xC0) {
      if (static_cast<std::size_t>(unicode::utf8_length(b)) > back) bytes.remove_suffix(back);
      break;
    }
  }
  return bytes;
}

void decode_utf8(std::string_view bytes, Text& text) {
  if (auto points = unicode::utf8_code_points(bytes)) {
    text.points = std::move(*points);
    return;
  }
  if (!text.mark) {
    // Not UTF-8: a byte is a character, as in every single-byte code page. Which page does not
    // matter here: the delimiters, quotes and digits are ASCII in all of them.
    text.single_byte = true;
    text.points.reserve(bytes.size());
    for (const char c : bytes) text.points.push_back(static_cast<unsigned char>(c));
    return;
  }
  // A UTF-8 mark over bytes that are not: the check's replacement characters.
  for (std::size_t at = 0; at < bytes.size();)
    text.points.push_back(unicode::next_code_point(bytes, at).value_or(U'\uFFFD'));
}

void decode_wide(const std::byte* p, std::size_t size, Text& text) {
  const std::size_t width = unit_width(text.encoding);
  const std::size_t units = size / width;
  text.points.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint32_t value = unit_at(p + i * width, text.encoding);
    if (width == 4) {
      text.points.push_back(unicode::is_scalar_value(value) ? value : U'\uFFFD');
      continue;
    }
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < units) {
      const std::uint32_t low = unit_at(p + (i + 1) * width, text.encoding);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        text.points.push_back(0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    text.points.push_back(unicode::is_surrogate(value) ? U'\uFFFD' : value);
  }
}

Text decode(std::span<const std::byte> bytes, bool whole) {
  Text text;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t start = 0;
  for (const ByteOrderMark& mark : kByteOrderMarks) {
    if (bytes.size() >= mark.size &&
        std::equal(mark.bytes.begin(), mark.bytes.begin() + mark.size, p)) {
      text.encoding = mark.encoding;
      text.mark = true;
      start = mark.size;
      break;
    }
  }
  if (text.encoding == Encoding::Utf8) {
    std::string_view body(reinterpret_cast<const char*>(p) + start, bytes.size() - start);
    decode_utf8(whole ? body : without_cut_character(body), text);
  } else {
    decode_wide(bytes.data() + start, bytes.size() - start, text);
  }
  // A sample that is not the whole input ends after its last line break, where a record may
  // end; a record cut in two would count fewer fields.
  if (!whole) {
    const std::size_t last = text.points.find_last_of(U"\r\n");
    if (last != std::u32string::npos) text.points.resize(last + 1);
  }
  return text;
}

Break common_break(std::u32string_view t) {
  std::uint64_t lf = 0, crlf = 0, cr = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == U'\n') {
      ++lf;
    } else if (t[i] == U'\r') {
      if (i + 1 < t.size() && t[i + 1] == U'\n') {
        ++crlf;
        ++i;
      } else {
        ++cr;
      }
    }
  }
  if (lf == 0 && crlf == 0 && cr == 0) return Break::None;
  if (lf >= crlf && lf >= cr) return Break::Lf;
  return crlf >= cr ? Break::CrLf : Break::Cr;
}

// ---------------------------------------------------------------------------------------------
// What a cell holds. A cell that reads as a number, a date or time, a missing value, a quoted
// field or plain text is well typed; one that holds what looks like another delimiter or a quote
// is a sign that the dialect cut the line in the wrong places.

enum class Cell : std::uint8_t { Empty, Number, Date, Special, Text, Odd };

bool is_currency(char32_t c) {
  return c == U'$' || c == U'\u20AC' || c == U'\u00A3' || c == U'\u00A5';
}

// Digits in groups, with a decimal comma or point and thousands separators: 12, -3.5, 1,5,
// 1.234.567,89, 1'000, .5, 2e-3, 12%, $4.99, 5 €.
bool is_number(std::u32string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  if (i < n && (s[i] == U'+' || s[i] == U'-')) ++i;
  if (i < n && is_currency(s[i])) {
    ++i;
    if (i < n && (s[i] == U'+' || s[i] == U'-')) ++i;
  }
  constexpr std::size_t kMost = 8;
  std::array<char32_t, kMost> seps{};
  std::array<std::size_t, kMost + 1> groups{};
  std::size_t count = 0;
  bool any = false;
  while (i < n) {
    const char32_t c = s[i];
    if (is_digit(c)) {
      ++groups[count];
      any = true;
    } else if (c == U'.' || c == U',' || c == U'\'') {
      if (count == kMost) return false;
      seps[count++] = c;
    } else {
      break;
    }
    ++i;
  }
  if (!any || groups[count] == 0) return false;
  if (count == 1 && seps[0] == U'\'' && groups[0] == 0) return false;
  if (count >= 2) {
    // Every separator but the last groups thousands: the same character, three digits after.
    const char32_t grouping = seps[0];
    if (groups[0] == 0 || groups[0] > 3) return false;
    for (std::size_t k = 1; k < count; ++k) {
      if (seps[k - 1] != grouping || groups[k] != 3) return false;
    }
    const char32_t last = seps[count - 1];
    if (last == grouping ? groups[count] != 3 : last == U'\'') return false;
  }
  if (i < n && (s[i] == U'e' || s[i] == U'E')) {
    ++i;
    if (i < n && (s[i] == U'+' || s[i] == U'-')) ++i;
    const std::size_t digits = i;
    while (i < n && is_digit(s[i])) ++i;
    if (i == digits) return false;
  }
  while (i < n && s[i] == U' ') ++i;
  if (i < n && (s[i] == U'%' || is_currency(s[i]))) ++i;
  return i == n;
}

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
  return last != 0 && (first == 4 || last == 4 || (first <= 2 && last <= 2));
}

// 12:30, 12:30:59.5, 7:05 pm, 12:30:00Z, 12:30:00+01:00.
bool time_part(std::u32string_view s, std::size_t& i) {
  const std::size_t n = s.size();
  if (digits(s, i, 2) == 0 || i >= n || s[i] != U':') return false;
  ++i;
  if (digits(s, i, 2) != 2) return false;
  if (i < n && s[i] == U':') {
    ++i;
    if (digits(s, i, 2) != 2) return false;
    if (i < n && (s[i] == U'.' || s[i] == U',')) {
      ++i;
      if (digits(s, i, 9) == 0) return false;
    }
  }
  std::size_t j = i;
  while (j < n && s[j] == U' ') ++j;
  if (j + 2 <= n && (s[j] == U'a' || s[j] == U'p' || s[j] == U'A' || s[j] == U'P') &&
      (s[j + 1] == U'm' || s[j + 1] == U'M')) {
    i = j + 2;
  } else if (i < n && s[i] == U'Z') {
    ++i;
  } else if (i < n && (s[i] == U'+' || s[i] == U'-')) {
    ++i;
    if (digits(s, i, 2) != 2) return false;
    if (i < n && s[i] == U':') ++i;
    digits(s, i, 2);
  }
  return true;
}

bool is_date_or_time(std::u32string_view s) {
  std::size_t i = 0;
  if (date_part(s, i)) {
    if (i == s.size()) return true;
    if (s[i] != U'T' && s[i] != U' ') return false;
    ++i;
  } else {
    i = 0;
  }
  return time_part(s, i) && i == s.size();
}

// Words that stand for a truth value or a missing one.
bool is_special(std::u32string_view s) {
  if (s.size() > 5) return false;
  std::string lower;
  for (const char32_t c : s) {
    if (c >= 0x80) return false;
    lower += static_cast<char>(c >= U'A' && c <= U'Z' ? c + 32 : c);
  }
  static constexpr std::array<std::string_view, 14> kWords{"true", "false", "yes", "no",  "null",
                                                           "none", "na",    "n/a", "nan", "nil",
                                                           "inf",  "-",     "?",   "#n/a"};
  return std::find(kWords.begin(), kWords.end(), lower) != kWords.end();
}

std::u32string_view trimmed(std::u32string_view s) {
  while (!s.empty() && (s.front() == U' ' || s.front() == U'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == U' ' || s.back() == U'\t')) s.remove_suffix(1);
  return s;
}

Cell classify(std::u32string_view raw) {
  const std::u32string_view s = trimmed(raw);
  if (s.empty()) return Cell::Empty;
  if (is_number(s)) return Cell::Number;
  if (is_date_or_time(s)) return Cell::Date;
  if (is_special(s)) return Cell::Special;
  return Cell::Text;
}

// Plain text, unquoted, that holds a character a table is made of: the sign of a wrong cut.
bool looks_odd(std::u32string_view raw) {
  const std::u32string_view s = trimmed(raw);
  for (const char32_t c : s) {
    if (c == U',' || c == U';' || c == U'\t' || c == U'|' || c == U'"') return true;
  }
  // A field between quotes that this dialect does not take for quotes.
  return s.size() >= 2 && s.front() == U'\'' && s.back() == U'\'';
}

// Many words unquoted: a sentence of running text more likely than a cell.
bool prose(std::u32string_view s) {
  constexpr int kWords = 8;
  int spaces = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == U' ' && s[i - 1] != U' ' && ++spaces >= kWords - 1) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Candidate dialects and reading the sample under one, with the rule the loaders follow: a quote
// opens a quoted field only at the field's start; inside, a doubled quote is a literal one and
// a single one closes the field, whose rest up to the delimiter is taken as it stands.

struct Candidate {
  char32_t delimiter = U',';
  std::optional<char32_t> quote;
  std::optional<char32_t> escape;
  int rank = 0;  // ties go to the lower: the more common dialect
};

// The usual delimiters, the most common first.
constexpr std::array<char32_t, 9> kDelimiters{U',', U';', U'\t', U'|', U':',
                                              U' ', U'^', U'~',  U'#'};

template <class Sink>
void tokenize(std::u32string_view t, const Candidate& d, Sink& sink) {
  const std::size_t n = t.size();
  const char32_t delimiter = d.delimiter;
  const bool quoting = d.quote.has_value();
  const char32_t quote = d.quote.value_or(0);
  const bool escaping = d.escape.has_value();
  const char32_t escape = d.escape.value_or(0);
  std::size_t i = 0;
  std::uint64_t line = 1;
  const auto take_break = [&] {
    if (t[i] == U'\r' && i + 1 < n && t[i + 1] == U'\n') ++i;
    ++i;
    ++line;
  };
  // An escape and the character after it, a line break too.
  const auto take_escaped = [&] {
    ++i;
    if (is_break(t[i])) {
      take_break();
    } else {
      ++i;
    }
  };
  while (i < n) {
    if (is_break(t[i])) {  // an empty line is no record
      take_break();
      continue;
    }
    const std::uint64_t first = line;
    sink.begin();
    for (;;) {
      bool quoted = false, escaped = false, after = false;
      std::size_t begin = i, end = i;
      if (quoting && t[i] == quote) {
        quoted = true;
        begin = ++i;
        bool closed = false;
        while (i < n) {
          const char32_t c = t[i];
          if (escaping && c == escape && i + 1 < n) {
            escaped = true;
            take_escaped();
          } else if (c == quote) {
            if (i + 1 < n && t[i + 1] == quote) {
              i += 2;
              continue;
            }
            end = i++;
            closed = true;
            break;
          } else if (is_break(c)) {
            take_break();
          } else {
            ++i;
          }
        }
        if (!closed) {
          sink.open(line - first + 1);
          return;
        }
        for (; i < n && t[i] != delimiter && !is_break(t[i]); ++i) {
          if (t[i] != U' ' && t[i] != U'\t') after = true;
        }
      } else {
        while (i < n && t[i] != delimiter && !is_break(t[i])) {
          if (escaping && t[i] == escape && i + 1 < n) {
            escaped = true;
            take_escaped();
          } else {
            ++i;
          }
        }
        end = i;
      }
      sink.cell(t.substr(begin, end - begin), quoted, escaped, after);
      if (i < n && t[i] == delimiter) {
        ++i;
        if (i < n) continue;
        sink.cell(std::u32string_view{}, false, false, false);  // a delimiter ends the text
      }
      break;
    }
    if (i < n) {
      take_break();
      sink.end(first, line - first, true);
    } else {
      sink.end(first, line - first + 1, false);
    }
  }
}

struct Record {
  std::uint64_t line = 0;   // where it starts, from 1
  std::uint64_t lines = 0;  // physical lines it spans
  std::uint64_t fields = 0;
  std::uint64_t typed = 0;   // well-typed cells
  std::uint64_t valued = 0;  // cells that are more than plain text: numbers, dates, quoted
};

// Counts per record what the score needs.
struct Counting {
  const Candidate& dialect;
  std::vector<Record> records;
  std::uint64_t open_lines = 0;  // lines swallowed by a quote still open at the end
  Record current;
  std::u32string unescaped;

  void begin() { current = {}; }
  void cell(std::u32string_view s, bool quoted, bool escaped, bool after) {
    ++current.fields;
    if (after) return;  // text after a closing quote
    if (quoted) {
      ++current.typed;
      ++current.valued;
      return;
    }
    if (escaped) s = without_needed_escapes(s);
    const Cell kind = classify(s);
    if (kind != Cell::Text) {
      ++current.typed;
      if (kind != Cell::Empty) ++current.valued;
    } else if (!looks_odd(s) && !prose(s)) {
      ++current.typed;
    }
  }
  // The cell as it reads once the escapes that were needed (before the delimiter, the quote, the
  // escape itself or a line break) are gone. Any other escaped character stays as it is, so that
  // escapes cannot hide a wrong quote.
  std::u32string_view without_needed_escapes(std::u32string_view s) {
    unescaped.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char32_t c = s[i];
      if (c == *dialect.escape && i + 1 < s.size()) {
        const char32_t next = s[i + 1];
        if (next == dialect.delimiter || next == c || is_break(next) || next == dialect.quote) {
          unescaped += next;
          ++i;
          continue;
        }
      }
      unescaped += c;
    }
    // The characters escaped to be literal are, by that, no sign of a wrong cut.
    std::u32string kept;
    for (const char32_t c : unescaped) {
      if (c != dialect.delimiter && c != dialect.quote) kept += c;
    }
    unescaped = std::move(kept);
    return unescaped;
  }
  // A sample that is not the whole input was cut after a line break, so a record ends at its
  // end without one only when it is all the sample holds: it counts as it is.
  void end(std::uint64_t line, std::uint64_t lines, bool) {
    current.line = line;
    current.lines = lines;
    records.push_back(current);
  }
  void open(std::uint64_t lines) { open_lines = lines; }
};

// Keeps the cells of the first records, for the header's test.
struct Collecting {
  std::size_t most = 0;
  std::vector<std::vector<std::pair<std::u32string, bool>>> records;  // cells and whether quoted
  std::vector<std::pair<std::u32string, bool>> current;

  void begin() { current.clear(); }
  void cell(std::u32string_view s, bool quoted, bool, bool) {
    if (records.size() < most) current.emplace_back(std::u32string(s), quoted);
  }
  void end(std::uint64_t, std::uint64_t, bool) {
    if (records.size() < most) records.push_back(current);
  }
  void open(std::uint64_t) {}
};

struct Scored {
  Candidate candidate;
  double score = 0;
  std::uint64_t fields = 0;
  std::uint64_t skip = 0;
  std::size_t start = 0;  // the table's first record
  double consistency = 0;
};

Scored score(const Candidate& candidate, std::u32string_view text) {
  Counting counting{candidate, {}, 0, {}, {}};
  tokenize(text, candidate, counting);
  std::vector<Record>& records = counting.records;
  Scored scored{candidate};
  if (records.empty()) return scored;
  // The field count that most lines have; a tie goes to the larger count.
  std::map<std::uint64_t, std::uint64_t> lines_by_count;
  for (const Record& r : records) lines_by_count[r.fields] += r.lines;
  std::uint64_t fields = 0, most = 0;
  for (const auto& [count, lines] : lines_by_count) {
    if (lines >= most) {
      fields = count;
      most = lines;
    }
  }
  scored.fields = fields;
  if (fields < 2) return scored;
  // The table starts at the first two records in a row of that count, within its first half;
  // the lines above it are titles or comments.
  const std::size_t n = records.size();
  std::size_t start = n;
  for (std::size_t i = 0; i <= n / 2; ++i) {
    if (records[i].fields == fields && (i + 1 == n || records[i + 1].fields == fields)) {
      start = i;
      break;
    }
  }
  if (start == n) {
    start = 0;
    while (records[start].fields != fields) ++start;
  }
  std::uint64_t all_lines = counting.open_lines, table_lines = counting.open_lines;
  std::uint64_t alike = 0, cells = 0, typed = 0, valued = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Record& r = records[i];
    all_lines += r.lines;
    if (i < start) continue;
    table_lines += r.lines;
    if (r.fields == fields) alike += r.lines;
    cells += r.fields;
    typed += r.typed;
    valued += r.valued;
  }
  const double consistency = static_cast<double>(alike) / static_cast<double>(table_lines);
  // A few lines alike by chance weigh less than many: half a line more that differs.
  const double weighed = static_cast<double>(alike) / (static_cast<double>(table_lines) + 0.5);
  const double types = static_cast<double>(typed) / static_cast<double>(cells);
  const double coverage = static_cast<double>(table_lines) / static_cast<double>(all_lines);
  double value = weighed * types * std::pow(coverage, 0.25);
  // Words between spaces make a table of prose; a table cut at spaces holds values too.
  if (candidate.delimiter == U' ')
    value *= 0.7 + 0.3 * static_cast<double>(valued) / static_cast<double>(cells);
  scored.score = value;
  scored.skip = records[start].line - 1;
  scored.start = start;
  scored.consistency = consistency;
  return scored;
}

// ---------------------------------------------------------------------------------------------
// Which candidates the sample makes worth trying.

struct LineFacts {
  std::uint64_t lines = 0;                        // non-empty physical lines
  std::array<std::uint64_t, 128> with{};          // lines holding each ASCII character
  std::array<std::uint64_t, 128> in_value{};      // ... of them those that are one number or date
  std::uint64_t colons = 0, colons_in_times = 0;  // 12:30, 7:05:59
};

// A colon between a digit and two more that end there: part of a time.
bool in_time(std::u32string_view t, std::size_t at) {
  return at > 0 && is_digit(t[at - 1]) && at + 2 < t.size() && is_digit(t[at + 1]) &&
         is_digit(t[at + 2]) && (at + 3 == t.size() || !is_digit(t[at + 3]));
}

LineFacts line_facts(std::u32string_view t) {
  LineFacts facts;
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t end = i;
    while (end < t.size() && !is_break(t[end])) ++end;
    if (end > i) {
      ++facts.lines;
      std::array<bool, 128> seen{};
      for (std::size_t k = i; k < end; ++k) {
        if (t[k] >= 128) continue;
        seen[t[k]] = true;
        if (t[k] == U':') {
          ++facts.colons;
          if (in_time(t.substr(0, end), k)) ++facts.colons_in_times;
        }
      }
      const std::u32string_view whole = t.substr(i, end - i);
      const bool value = whole.size() <= 64 && [&] {
        const Cell kind = classify(whole);
        return kind == Cell::Number || kind == Cell::Date;
      }();
      for (std::size_t c = 0; c < 128; ++c) {
        if (!seen[c]) continue;
        ++facts.with[c];
        if (value) ++facts.in_value[c];
      }
    }
    i = end < t.size() ? end + 1 : end;
  }
  return facts;
}

std::vector<Candidate> candidates(const LineFacts& facts) {
  // A character that shows up almost only inside lines that are one number or date (the ':' of
  // a column of times, the ',' of one of decimal commas) is part of the values.
  const auto plausible = [&facts](char32_t c) {
    const std::uint64_t with = facts.with[c];
    if (c == U':' && facts.colons_in_times * 10 >= facts.colons * 9) return false;
    return with > 0 && facts.in_value[c] * 10 < with * 9;
  };
  std::vector<std::pair<char32_t, int>> delimiters;
  for (std::size_t k = 0; k < kDelimiters.size(); ++k) {
    if (plausible(kDelimiters[k])) delimiters.emplace_back(kDelimiters[k], static_cast<int>(k));
  }
  // Other punctuation when it is on at least half of the lines, the widest spread first.
  std::vector<char32_t> others;
  for (char32_t c = 0x21; c < 0x7F; ++c) {
    const bool punctuation =
        !(c >= U'0' && c <= U'9') && !(c >= U'A' && c <= U'Z') && !(c >= U'a' && c <= U'z');
    // Quotes, escapes and the characters of numbers and dates are never tried.
    const bool excluded = c == U'"' || c == U'\'' || c == U'\\' || c == U'.' || c == U'-' ||
                          c == U'+' || c == U'/' ||
                          std::find(kDelimiters.begin(), kDelimiters.end(), c) != kDelimiters.end();
    if (punctuation && !excluded && plausible(c) && facts.with[c] * 2 >= facts.lines)
      others.push_back(c);
  }
  std::stable_sort(others.begin(), others.end(),
                   [&facts](char32_t a, char32_t b) { return facts.with[a] > facts.with[b]; });
  if (others.size() > 3) others.resize(3);
  for (const char32_t c : others)
    delimiters.emplace_back(c, static_cast<int>(kDelimiters.size() + delimiters.size()));

  std::vector<std::pair<std::optional<char32_t>, int>> quotes{
      {U'"', 0}, {std::nullopt, 1}, {U'\'', 2}};
  std::vector<Candidate> out;
  const bool backslash = facts.with[U'\\'] > 0;
  for (const auto& [delimiter, d_rank] : delimiters) {
    for (const auto& [quote, q_rank] : quotes) {
      if (quote && facts.with[*quote] == 0) continue;
      const int rank = d_rank * 6 + q_rank * 2;
      out.push_back({delimiter, quote, std::nullopt, rank});
      if (backslash) out.push_back({delimiter, quote, U'\\', rank + 1});
    }
  }
  // Without any quote in the sample the default quote reads it as no quote does.
  return out;
}

// ---------------------------------------------------------------------------------------------
// The header: the first record of the table reads unlike the records below it.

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

bool has_header(const Collecting& collected, std::size_t start, std::uint64_t fields) {
  std::vector<const std::vector<std::pair<std::u32string, bool>>*> body;
  for (std::size_t i = start + 1; i < collected.records.size(); ++i) {
    if (collected.records[i].size() == fields) body.push_back(&collected.records[i]);
  }
  if (start >= collected.records.size() || body.empty()) return false;
  const auto& head = collected.records[start];
  if (head.size() != fields) return false;
  double votes = 0;
  bool any_named = false;
  for (std::size_t column = 0; column < fields; ++column) {
    const std::u32string_view h = trimmed(head[column].first);
    const Cell h_kind = classify(h);
    std::size_t values = 0, filled = 0;
    bool repeated = false, shape_apart = true;
    const int h_shape = shape_of(h);
    for (const auto* record : body) {
      const std::u32string_view b = trimmed((*record)[column].first);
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

Dialect dialect_of(const Scored& s, const Text& text, Break line_break) {
  Dialect d;
  d.delimiter = s.candidate.delimiter;
  d.quote = s.candidate.quote;
  d.escape = s.candidate.escape;
  d.line_break = line_break;
  d.encoding = text.encoding;
  d.byte_order_mark = text.mark;
  d.single_byte = text.single_byte;
  d.skip = s.skip;
  d.fields = s.fields;
  d.consistency = s.consistency;
  return d;
}

bool better(const Scored& a, const Scored& b) {
  constexpr double kTie = 1e-9;
  if (a.score > b.score + kTie) return true;
  if (b.score > a.score + kTie) return false;
  return a.candidate.rank < b.candidate.rank;
}

// Below this the best reading is no table: more of its lines differ than a table's do.
constexpr double kFound = 0.5;
// A runner-up this close to the best is shown beside it.
constexpr double kClose = 0.8;

class Replaying final : public ByteSource {
 public:
  Replaying(Sample sample, std::unique_ptr<ByteSource> rest)
      : sample_(std::move(sample)), rest_(std::move(rest)) {}

  ReadResult read(std::byte* buffer, std::size_t capacity) override {
    const std::byte* data = nullptr;
    ReadResult got = lend(buffer, capacity, data);
    if (got.bytes > 0 && data != buffer) std::copy(data, data + got.bytes, buffer);
    return got;
  }
  ReadResult lend(std::byte* buffer, std::size_t capacity, const std::byte*& data) override {
    if (at_ < sample_.bytes.size()) {
      const std::size_t n = std::min(capacity, sample_.bytes.size() - at_);
      data = sample_.bytes.data() + at_;
      at_ += n;
      return {n, 0};
    }
    if (sample_.failure) {
      ReadResult failed = *sample_.failure;
      sample_.failure.reset();
      data = buffer;
      return failed;
    }
    return rest_->lend(buffer, capacity, data);
  }
  std::uint64_t size() const override { return rest_->size(); }
  std::optional<std::uint64_t> position() const override { return rest_->position(); }
  const char* compression() const override { return rest_->compression(); }
  bool verified() const override { return rest_->verified(); }
  bool changed() const override { return rest_->changed(); }
  // Offsets are the input's own, so a second reader is the rest's.
  std::unique_ptr<ByteSource> reader_at(std::uint64_t offset) override {
    return rest_->reader_at(offset);
  }

 private:
  Sample sample_;
  std::unique_ptr<ByteSource> rest_;
  std::size_t at_ = 0;
};

bool has_break(const std::vector<std::byte>& bytes, std::size_t from) {
  return std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                     [](std::byte b) { return b == std::byte{'\n'} || b == std::byte{'\r'}; });
}

}  // namespace

Sample read_sample(ByteSource& source, const SniffOptions& options) {
  Sample sample;
  const std::size_t cap = std::max(options.cap, options.sample);
  constexpr std::size_t kStep = std::size_t{16} << 10;
  std::size_t size = 0, searched = options.sample;
  sample.bytes.resize(std::min(cap, options.sample));
  for (;;) {
    if (size == sample.bytes.size()) {
      // The sample is full: on to the next line break, a step at a time, up to the cap.
      if (size >= options.sample && has_break(sample.bytes, std::min(searched, size))) break;
      searched = size;
      if (size >= cap) break;
      sample.bytes.resize(std::min(cap, size + kStep));
    }
    const ReadResult got = source.read(sample.bytes.data() + size, sample.bytes.size() - size);
    if (got.error != 0) {
      sample.failure = got;
      break;
    }
    if (got.bytes == 0) {
      sample.whole = true;
      break;
    }
    size += got.bytes;
  }
  sample.bytes.resize(size);
  return sample;
}

Sniffed sniff(std::span<const std::byte> bytes, bool whole) {
  const Text text = decode(bytes, whole);
  std::u32string_view t = text.points;
  Sniffed result;
  result.whole_input = whole;
  const Break line_break = common_break(t);
  result.dialect.line_break = line_break;
  result.dialect.encoding = text.encoding;
  result.dialect.byte_order_mark = text.mark;
  result.dialect.single_byte = text.single_byte;

  // A spreadsheet may name the delimiter on a line of its own above the table: "sep=;".
  std::uint64_t above = 0;
  std::optional<char32_t> named;
  if (t.size() >= 5 && t.substr(0, 4) == U"sep=" && (t.size() == 5 || is_break(t[5]))) {
    named = t[4];
    t.remove_prefix(std::min(t.size(), std::size_t{5} + (t.substr(5, 2) == U"\r\n" ? 2 : 1)));
    above = 1;
  }
  std::vector<Candidate> tried = candidates(line_facts(t));
  if (named) {
    std::erase_if(tried, [&named](const Candidate& c) { return c.delimiter != *named; });
    if (tried.empty())
      tried = {{*named, U'"', std::nullopt, 0}, {*named, std::nullopt, std::nullopt, 1}};
  }
  std::vector<Scored> all;
  for (const Candidate& c : tried) {
    all.push_back(score(c, t));
    all.back().skip += above;
  }
  if (all.empty()) return result;
  const auto best = std::min_element(all.begin(), all.end(), better);
  if (best->fields < 2 || best->score < kFound) return result;
  result.verdict = Sniffed::Verdict::Found;
  result.dialect = dialect_of(*best, text, line_break);
  result.score = best->score;

  // The best other reading: another delimiter, or the same one cut into another table. One
  // that differs only in how a few cells read (the quote, the escape) is the same table.
  const Scored* second = nullptr;
  for (const Scored& s : all) {
    const bool same = s.candidate.delimiter == best->candidate.delimiter &&
                      s.fields == best->fields && s.skip == best->skip;
    if (same || s.fields < 2) continue;
    if (second == nullptr || better(s, *second)) second = &s;
  }
  const double second_score = second != nullptr ? second->score : 0;
  // Lowered the closer the best other reading comes: to half the score when it is as good.
  const double near = best->score > 0 ? second_score / best->score : 0;
  result.confidence = std::clamp(best->score * (1 - near * near / 2), 0.0, 1.0);
  if (second != nullptr && second_score >= kClose * best->score) {
    result.runner_up = dialect_of(*second, text, line_break);
    result.runner_up_score = second_score;
  }

  Collecting collecting;
  collecting.most = best->start + 100;
  tokenize(t, best->candidate, collecting);
  result.dialect.header = has_header(collecting, best->start, best->fields);
  return result;
}

Sniffed sniff(ByteSource& source, const SniffOptions& options) {
  const Sample sample = read_sample(source, options);
  if (sample.failure) {
    Sniffed failed;
    failed.verdict = Sniffed::Verdict::Unreadable;
    failed.failure = {Kind::ReadError, 0, describe(*sample.failure)};
    return failed;
  }
  return sniff(sample.bytes, sample.whole);
}

std::unique_ptr<ByteSource> replaying(Sample sample, std::unique_ptr<ByteSource> rest) {
  return std::make_unique<Replaying>(std::move(sample), std::move(rest));
}

}  // namespace check
