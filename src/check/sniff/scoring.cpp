#include "sniff/scoring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

#include "sniff/cells.h"
#include "sniff/sample.h"
#include "text/fields.h"

namespace check::sniffing {
namespace {

// The usual delimiters, the most common first.
constexpr std::array<char32_t, 9> kDelimiters{U',', U';', U'\t', U'|', U':',
                                              U' ', U'^', U'~',  U'#'};
// The characters that start comment lines in the files loaders read with `comment`.
constexpr std::array<char32_t, 4> kComments{U'#', U'%', U'!', U';'};

using Field = text::FieldFacts<char32_t>;

// The sample read under one dialect by the scan's own rule, with the candidate's spaces after a
// delimiter passed over. Empty lines and comment lines are no records.
template <class Sink>
void read(std::u32string_view t, const Candidate& d, Sink& sink) {
  const text::BasicFieldRule<char32_t> rule{
      {&d.delimiter, 1}, d.quote, d.escape, d.comment, d.initial_space};
  text::read_fields(t, rule, sink);
}

struct Record {
  std::uint64_t line = 0;   // where it starts, from 1
  std::uint64_t lines = 0;  // physical lines it spans
  std::uint64_t fields = 0;
  std::uint64_t typed = 0;   // well-typed cells
  std::uint64_t valued = 0;  // cells that are more than plain text: numbers, dates, quoted
  std::uint64_t halves = 0;  // cells of text that hold another reading's delimiter
  std::uint64_t names = 0;   // cells of plain text, a word or a few
  std::uint64_t empty = 0;
  std::uint64_t quoted = 0;
  std::uint64_t escaped = 0;
  std::uint64_t follows = 0, spaced = 0;
};

// Counts per record what the score needs.
struct Counting {
  const Candidate& dialect;
  std::vector<Record>& records;
  std::vector<std::uint64_t> comment_lines;
  std::uint64_t open_lines = 0;  // lines swallowed by a quote still open at the end
  Record current;
  std::u32string unescaped;

  Counting(const Candidate& d, std::vector<Record>& kept) : dialect(d), records(kept) {
    records.clear();
  }

  void begin() { current = {}; }
  void literal(char32_t) {}
  void comment(std::uint64_t line) { comment_lines.push_back(line); }
  void field(const Field& f) {
    ++current.fields;
    if (f.follows) {
      ++current.follows;
      if (f.spaced) ++current.spaced;
    }
    if (f.after) return;  // text after a closing quote
    if (f.quoted) {
      ++current.quoted;
      if (f.escaped) ++current.escaped;
      ++current.typed;
      ++current.valued;
      return;
    }
    std::u32string_view s = f.raw;
    if (f.escaped) {
      ++current.escaped;
      s = without_needed_escapes(s);
    }
    const Cell kind = classify(s, dialect.delimiter != U',');
    if (kind != Cell::Text) {
      ++current.typed;
      if (kind != Cell::Empty) ++current.valued;
      if (kind == Cell::Empty) ++current.empty;
    } else if (!looks_odd(s, dialect.delimiter) && !prose(s)) {
      // Another reading's delimiter inside: half a sign of a wrong cut.
      if (holds_any(s, dialect.uniform)) {
        ++current.halves;
      } else {
        ++current.typed;
        ++current.names;
      }
    }
  }
  // The cell as it reads once the escapes that were needed (before the delimiter, the quote, the
  // escape itself or a line break) are gone. Any other escaped character stays as it is, so that
  // escapes cannot hide a wrong quote; the characters escaped to be literal are no sign of a
  // wrong cut.
  std::u32string_view without_needed_escapes(std::u32string_view s) {
    unescaped.clear();
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char32_t c = s[i];
      if (c == *dialect.escape && i + 1 < s.size()) {
        const char32_t next = s[i + 1];
        if (next == dialect.delimiter || next == c || is_break(next) || next == dialect.quote) {
          ++i;
          if (next != dialect.delimiter && next != dialect.quote) unescaped += next;
          continue;
        }
      }
      unescaped += c;
    }
    return unescaped;
  }
  void end(const text::RecordFacts& r) {
    if (r.open_quote) {
      open_lines = r.lines;
      return;
    }
    current.line = r.line;
    current.lines = r.lines;
    records.push_back(current);
  }
};

struct Collecting {
  std::size_t most = 0;
  Cells cells;
  std::vector<std::u32string_view> current;
  std::size_t quoted = 0, size = 0;

  void begin() {
    current.clear();
    quoted = size = 0;
  }
  void literal(char32_t) {}
  void comment(std::uint64_t) {}
  void field(const Field& f) {
    ++size;
    if (cells.records.size() < most && current.size() < Cells::kCellsKept)
      current.emplace_back(f.raw);
    quoted += f.quoted ? 1 : 0;
  }
  void end(const text::RecordFacts& r) {
    if (!r.open_quote && cells.records.size() < most) {
      cells.records.push_back(current);
      cells.sizes.push_back(size);
      cells.quoted.push_back(quoted);
      cells.lines.push_back(r.line);
    }
  }
};

// A colon between a digit and two more that end there: part of a time.
bool in_time(std::u32string_view line, std::size_t at) {
  return at > 0 && is_digit(line[at - 1]) && at + 2 < line.size() && is_digit(line[at + 1]) &&
         is_digit(line[at + 2]) && (at + 3 == line.size() || !is_digit(line[at + 3]));
}

struct LineFacts {
  std::uint64_t lines = 0;                        // non-empty physical lines
  std::array<std::uint64_t, 128> with{};          // lines holding each ASCII character
  std::array<std::uint64_t, 128> in_value{};      // ... of them those that are one number or date
  std::uint64_t colons = 0, colons_in_times = 0;  // 12:30, 7:05:59
  bool backslash_quote = false;                   // a backslash before a quote
  std::array<std::uint64_t, 128> count{};         // each ASCII character
  std::array<std::uint64_t, 128> before_space{};  // ... followed by a space
  std::array<std::uint64_t, 128> per_line{};      // as many on every line so far; 0: not so
};

// A colon's part in a time, or a backslash before a quote.
void note_mark(LineFacts& facts, std::u32string_view line, std::size_t k) {
  const char32_t c = line[k];
  if (c == U':') {
    ++facts.colons;
    if (in_time(line, k)) ++facts.colons_in_times;
  } else if (c == U'\\' && k + 1 < line.size() && (line[k + 1] == U'"' || line[k + 1] == U'\'')) {
    facts.backslash_quote = true;
  }
}

// Counts the ASCII characters of a line; which of them it holds.
std::array<bool, 128> count_characters(LineFacts& facts, std::u32string_view line) {
  std::array<bool, 128> seen{};
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char32_t c = line[k];
    if (c >= 128) continue;
    seen[c] = true;
    ++facts.count[c];
    if (k + 1 < line.size() && line[k + 1] == U' ') ++facts.before_space[c];
    note_mark(facts, line, k);
  }
  return seen;
}

bool one_value(std::u32string_view line) {
  if (line.size() > 64) return false;
  const Cell kind = classify(line, false);
  return kind == Cell::Number || kind == Cell::Date;
}

void add_line(LineFacts& facts, std::u32string_view line) {
  ++facts.lines;
  std::array<std::uint64_t, 128> counted{};
  for (const char32_t c : kDelimiters) counted[c] = facts.count[c];
  const std::array<bool, 128> seen = count_characters(facts, line);
  const bool value = one_value(line);
  for (std::size_t c = 0; c < 128; ++c) {
    if (!seen[c]) {
      facts.per_line[c] = 0;
      continue;
    }
    ++facts.with[c];
    if (value) ++facts.in_value[c];
  }
  for (const char32_t c : kDelimiters) {
    const std::uint64_t here = facts.count[c] - counted[c];
    facts.per_line[c] = facts.lines == 1 || facts.per_line[c] == here ? here : 0;
  }
}

LineFacts line_facts(std::u32string_view t) {
  LineFacts facts;
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t end = i;
    while (end < t.size() && !is_break(t[end])) ++end;
    if (end > i) add_line(facts, t.substr(i, end - i));
    i = end < t.size() ? end + 1 : end;
  }
  return facts;
}

// A character that shows up almost only inside lines that are one number or date (the ':' of
// a column of times) is part of the values.
// A comma is never one: whether it is the delimiter or a decimal comma is what the scores say.
bool plausible(const LineFacts& facts, char32_t c) {
  const std::uint64_t with = facts.with[c];
  if (c == U':' && facts.colons_in_times * 10 >= facts.colons * 9) return false;
  return with > 0 && (c == U',' || facts.in_value[c] * 10 < with * 9);
}

// Punctuation beyond the usual delimiters. Quotes, escapes and the characters of numbers and
// dates are never tried.
bool other_punctuation(char32_t c) {
  const bool punctuation =
      !(c >= U'0' && c <= U'9') && !(c >= U'A' && c <= U'Z') && !(c >= U'a' && c <= U'z');
  return punctuation && std::u32string_view(U"\"'\\.-+/").find(c) == std::u32string_view::npos &&
         std::find(kDelimiters.begin(), kDelimiters.end(), c) == kDelimiters.end();
}

// The delimiters worth trying and their ranks: the usual ones, then other punctuation when it
// is on at least half of the lines, the widest spread first.
std::vector<std::pair<char32_t, int>> delimiters_of(const LineFacts& facts) {
  std::vector<std::pair<char32_t, int>> delimiters;
  for (std::size_t k = 0; k < kDelimiters.size(); ++k) {
    if (plausible(facts, kDelimiters[k]))
      delimiters.emplace_back(kDelimiters[k], static_cast<int>(k));
  }
  std::vector<char32_t> others;
  for (char32_t c = 0x21; c < 0x7F; ++c) {
    if (other_punctuation(c) && plausible(facts, c) && facts.with[c] * 2 >= facts.lines)
      others.push_back(c);
  }
  std::stable_sort(others.begin(), others.end(),
                   [&facts](char32_t a, char32_t b) { return facts.with[a] > facts.with[b]; });
  if (others.size() > 3) others.resize(3);
  for (const char32_t c : others)
    delimiters.emplace_back(c, static_cast<int>(kDelimiters.size() + delimiters.size()));
  return delimiters;
}

using Signs = std::vector<std::optional<char32_t>>;

// A '#', '%' or '!' that starts lines is their comment sign, even where it stands between a
// value and a note further on; a ';' may start a record with an empty field.
bool signs_comments(const Signs& comments, char32_t c) {
  return c != U';' && std::find(comments.begin(), comments.end(), c) != comments.end();
}

std::u32string uniform_of(const LineFacts& facts, const Signs& comments) {
  std::u32string uniform;
  for (const char32_t c : kDelimiters) {
    if (c != U' ' && facts.lines > 1 && facts.per_line[c] > 0 && !signs_comments(comments, c))
      uniform += c;
  }
  return uniform;
}

// A reading with each quote the text holds and with none; a backslash escape too where one
// stands before a quote.
void add_quotes(std::vector<Candidate>& out, Candidate& c, int rank, const LineFacts& facts) {
  const std::array<std::pair<std::optional<char32_t>, int>, 3> quotes{
      {{U'"', 0}, {std::nullopt, 1}, {U'\'', 2}}};
  for (const auto& [quote, q_rank] : quotes) {
    if (quote && facts.with[*quote] == 0) continue;
    c.quote = quote;
    c.escape = std::nullopt;
    c.rank = rank + q_rank * 2;
    out.push_back(c);
    if (quote && facts.backslash_quote) {
      c.escape = U'\\';
      c.rank += 1;
      out.push_back(c);
    }
  }
}

// The field count that most lines have; a tie goes to the larger count.
std::uint64_t common_count(const std::vector<Record>& records) {
  std::map<std::uint64_t, std::uint64_t> lines_by_count;
  for (const Record& r : records) lines_by_count[r.fields] += r.lines;
  std::uint64_t fields = 0, most = 0;
  for (const auto& [count, lines] : lines_by_count) {
    if (lines >= most) {
      fields = count;
      most = lines;
    }
  }
  return fields;
}

// The table starts at the first two records in a row of that count, within its first half;
// the lines above it are titles or comments. None: the count of records.
std::size_t table_start(const std::vector<Record>& records, std::uint64_t fields) {
  const std::size_t n = records.size();
  for (std::size_t i = 0; i <= n / 2; ++i) {
    if (records[i].fields == fields && (i + 1 == n || records[i + 1].fields == fields)) return i;
  }
  return n;
}

// A header of names above records that have as many fields or fewer, never one: a table
// whose writer leaves the last empty fields out (the file's later columns are newer).
std::optional<std::size_t> header_row(const std::vector<Record>& records, std::uint64_t fields,
                                      char32_t delimiter) {
  if (delimiter == U' ') return std::nullopt;
  const std::size_t n = records.size();
  std::size_t first = 0;
  while (first < n && records[first].fields < 2) ++first;
  if (first + 2 >= n || first > n / 2) return std::nullopt;
  const Record& head = records[first];
  if (head.fields <= fields || head.names + head.empty != head.fields || head.empty > 1)
    return std::nullopt;
  for (std::size_t i = first + 1; i < n; ++i) {
    if (records[i].fields < 2 || records[i].fields > head.fields) return std::nullopt;
  }
  return first;
}

// What the table's records add up to, from start on, and the lines of the whole reading.
struct TableSums {
  std::uint64_t all_lines = 0, table_lines = 0;
  std::uint64_t alike = 0, shorter = 0, cells = 0, typed = 0, halves = 0, valued = 0;
  std::uint64_t follows = 0, spaced = 0;
  bool quoted = false, escaped = false;
};

TableSums table_sums(const std::vector<Record>& records, std::size_t start, std::uint64_t fields,
                     bool headed, std::uint64_t open_lines) {
  TableSums s;
  s.all_lines = s.table_lines = open_lines;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    s.all_lines += r.lines;
    if (i < start) continue;
    s.table_lines += r.lines;
    if (r.fields == fields) s.alike += r.lines;
    if (headed && r.fields < fields) s.shorter += r.lines;
    s.cells += r.fields;
    s.typed += r.typed;
    s.halves += r.halves;
    s.valued += r.valued;
    s.follows += r.follows;
    s.spaced += r.spaced;
    s.quoted |= r.quoted > 0;
    s.escaped |= r.escaped > 0;
  }
  return s;
}

double value_of(const TableSums& s, char32_t delimiter) {
  // A few lines alike by chance weigh less than many: half a line more that differs.
  // Records short of a header's fields count for less than whole ones.
  const double weighed = (static_cast<double>(s.alike) + 0.75 * static_cast<double>(s.shorter)) /
                         (static_cast<double>(s.table_lines) + 0.5);
  const double types = (static_cast<double>(s.typed) + 0.5 * static_cast<double>(s.halves)) /
                       static_cast<double>(s.cells);
  const double coverage = static_cast<double>(s.table_lines) / static_cast<double>(s.all_lines);
  double value = weighed * types * std::pow(coverage, 0.25);
  // Words between spaces make a table of prose; a table cut at spaces holds values too.
  if (delimiter == U' ')
    value *= 0.7 + 0.3 * static_cast<double>(s.valued) / static_cast<double>(s.cells);
  return value;
}

}  // namespace

std::vector<std::optional<char32_t>> comment_signs(std::u32string_view text) {
  std::vector<std::optional<char32_t>> signs{std::nullopt};
  std::array<std::uint64_t, kComments.size()> starting{};
  std::uint64_t lines = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (!is_break(text[i])) {
      ++lines;
      for (std::size_t k = 0; k < kComments.size(); ++k) starting[k] += text[i] == kComments[k];
    }
    while (i < text.size() && !is_break(text[i])) ++i;
    while (i < text.size() && is_break(text[i])) ++i;
  }
  for (std::size_t k = 0; k < kComments.size(); ++k) {
    if (starting[k] > 0 && starting[k] < lines) signs.emplace_back(kComments[k]);
  }
  // The two that start the most lines.
  std::stable_sort(signs.begin() + 1, signs.end(), [&starting](auto a, auto b) {
    const auto at = [](char32_t c) {
      return static_cast<std::size_t>(std::find(kComments.begin(), kComments.end(), c) -
                                      kComments.begin());
    };
    return starting[at(*a)] > starting[at(*b)];
  });
  if (signs.size() > 3) signs.resize(3);
  return signs;
}

std::vector<Candidate> candidates(std::u32string_view text) {
  const LineFacts facts = line_facts(text);
  const std::vector<std::pair<char32_t, int>> delimiters = delimiters_of(facts);
  const Signs comments = comment_signs(text);
  const std::u32string uniform = uniform_of(facts, comments);
  std::vector<Candidate> out;
  for (const auto& comment : comments) {
    for (const auto& [delimiter, d_rank] : delimiters) {
      if (comment == delimiter || signs_comments(comments, delimiter)) continue;
      // A space after nearly every delimiter: a writer's ", " (never so for the space itself).
      const bool spaced = delimiter != U' ' && delimiter < 128 &&
                          facts.before_space[delimiter] * 10 >= facts.count[delimiter] * 9;
      Candidate c{delimiter, std::nullopt, std::nullopt, comment, spaced, 0, uniform};
      add_quotes(out, c, d_rank * 6 + (comment ? 1000 : 0), facts);
    }
  }
  return out;
}

Scored score(const Candidate& candidate, std::u32string_view text) {
  // One store of records for every reading of a thread, not fresh memory each.
  thread_local std::vector<Record> kept;
  Counting counting(candidate, kept);
  read(text, candidate, counting);
  const std::vector<Record>& records = counting.records;
  Scored scored{candidate};
  scored.comments = counting.comment_lines.size();
  scored.records = records.size();
  if (records.empty()) return scored;
  scored.one_field = static_cast<std::uint64_t>(
      std::count_if(records.begin(), records.end(), [](const Record& r) { return r.fields == 1; }));
  std::uint64_t fields = common_count(records);
  scored.fields = fields;
  if (fields < 2) return scored;
  std::size_t start = table_start(records, fields);
  // No two records alike in a row where a table could start: no table, but for a lone record.
  if (start == records.size()) return scored;
  if (const std::optional<std::size_t> head = header_row(records, fields, candidate.delimiter)) {
    start = *head;
    fields = records[start].fields;
    scored.fields = fields;
    scored.headed = true;
  }
  const TableSums sums = table_sums(records, start, fields, scored.headed, counting.open_lines);
  scored.quoted = sums.quoted;
  scored.escaped = sums.escaped;
  for (const std::uint64_t line : counting.comment_lines)
    scored.comments_in += line > records[start].line ? 1 : 0;
  scored.score = value_of(sums, candidate.delimiter);
  scored.skip = records[start].line - 1;
  scored.start = start;
  scored.consistency = static_cast<double>(sums.alike) / static_cast<double>(sums.table_lines);
  scored.spaced =
      sums.follows > 0 ? static_cast<double>(sums.spaced) / static_cast<double>(sums.follows) : 0;
  return scored;
}

Cells cells_of(const Candidate& candidate, std::u32string_view text, std::size_t most) {
  Collecting collecting;
  collecting.most = most;
  read(text, candidate, collecting);
  return std::move(collecting.cells);
}

}  // namespace check::sniffing
