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

LineFacts line_facts(std::u32string_view t) {
  LineFacts facts;
  std::size_t i = 0;
  while (i < t.size()) {
    std::size_t end = i;
    while (end < t.size() && !is_break(t[end])) ++end;
    if (end > i) {
      ++facts.lines;
      const std::u32string_view whole = t.substr(i, end - i);
      std::array<bool, 128> seen{};
      std::array<std::uint64_t, 128> counted{};
      for (const char32_t c : kDelimiters) counted[c] = facts.count[c];
      for (std::size_t k = 0; k < whole.size(); ++k) {
        const char32_t c = whole[k];
        if (c >= 128) continue;
        seen[c] = true;
        ++facts.count[c];
        if (k + 1 < whole.size() && whole[k + 1] == U' ') ++facts.before_space[c];
        if (c == U':') {
          ++facts.colons;
          if (in_time(whole, k)) ++facts.colons_in_times;
        } else if (c == U'\\' && k + 1 < whole.size() &&
                   (whole[k + 1] == U'"' || whole[k + 1] == U'\'')) {
          facts.backslash_quote = true;
        }
      }
      const bool value = whole.size() <= 64 && [&] {
        const Cell kind = classify(whole, false);
        return kind == Cell::Number || kind == Cell::Date;
      }();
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
    i = end < t.size() ? end + 1 : end;
  }
  return facts;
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
  // A character that shows up almost only inside lines that are one number or date (the ':' of
  // a column of times) is part of the values.
  // A comma is never one: whether it is the delimiter or a decimal comma is what the scores say.
  const auto plausible = [&facts](char32_t c) {
    const std::uint64_t with = facts.with[c];
    if (c == U':' && facts.colons_in_times * 10 >= facts.colons * 9) return false;
    return with > 0 && (c == U',' || facts.in_value[c] * 10 < with * 9);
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

  const std::vector<std::optional<char32_t>> comments = comment_signs(text);
  // A '#', '%' or '!' that starts lines is their comment sign, even where it stands between a
  // value and a note further on; a ';' may start a record with an empty field.
  const auto signs_comments = [&comments](char32_t c) {
    return c != U';' && std::find(comments.begin(), comments.end(), c) != comments.end();
  };
  std::u32string uniform;
  for (const char32_t c : kDelimiters) {
    if (c != U' ' && facts.lines > 1 && facts.per_line[c] > 0 && !signs_comments(c)) uniform += c;
  }
  const std::array<std::pair<std::optional<char32_t>, int>, 3> quotes{
      {{U'"', 0}, {std::nullopt, 1}, {U'\'', 2}}};
  std::vector<Candidate> out;
  for (const auto& comment : comments) {
    for (const auto& [delimiter, d_rank] : delimiters) {
      if (comment == delimiter || signs_comments(delimiter)) continue;
      // A space after nearly every delimiter: a writer's ", " (never so for the space itself).
      const bool spaced = delimiter != U' ' && delimiter < 128 &&
                          facts.before_space[delimiter] * 10 >= facts.count[delimiter] * 9;
      for (const auto& [quote, q_rank] : quotes) {
        if (quote && facts.with[*quote] == 0) continue;
        const int rank = d_rank * 6 + q_rank * 2 + (comment ? 1000 : 0);
        out.push_back({delimiter, quote, std::nullopt, comment, spaced, rank, uniform});
        if (quote && facts.backslash_quote)
          out.push_back({delimiter, quote, U'\\', comment, spaced, rank + 1, uniform});
      }
    }
  }
  return out;
}

Scored score(const Candidate& candidate, std::u32string_view text) {
  // One store of records for every reading of a thread, not fresh memory each.
  thread_local std::vector<Record> kept;
  Counting counting(candidate, kept);
  read(text, candidate, counting);
  std::vector<Record>& records = counting.records;
  Scored scored{candidate};
  scored.comments = counting.comment_lines.size();
  scored.records = records.size();
  if (records.empty()) return scored;
  // The field count that most lines have; a tie goes to the larger count.
  std::map<std::uint64_t, std::uint64_t> lines_by_count;
  for (const Record& r : records) {
    lines_by_count[r.fields] += r.lines;
    if (r.fields == 1) ++scored.one_field;
  }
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
  // No two records alike in a row where a table could start: no table, but for a lone record.
  if (start == n) return scored;
  // A header of names above records that have as many fields or fewer, never one: a table
  // whose writer leaves the last empty fields out (the file's later columns are newer).
  const auto headed = [&]() -> std::optional<std::size_t> {
    if (candidate.delimiter == U' ') return std::nullopt;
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
  }();
  if (headed) {
    start = *headed;
    fields = records[start].fields;
    scored.fields = fields;
    scored.headed = true;
  }
  std::uint64_t all_lines = counting.open_lines, table_lines = counting.open_lines;
  std::uint64_t alike = 0, shorter = 0, cells = 0, typed = 0, halves = 0, valued = 0;
  std::uint64_t follows = 0, spaced = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Record& r = records[i];
    all_lines += r.lines;
    if (i < start) continue;
    table_lines += r.lines;
    if (r.fields == fields) alike += r.lines;
    if (headed && r.fields < fields) shorter += r.lines;
    cells += r.fields;
    typed += r.typed;
    halves += r.halves;
    valued += r.valued;
    follows += r.follows;
    spaced += r.spaced;
    scored.quoted |= r.quoted > 0;
    scored.escaped |= r.escaped > 0;
  }
  for (const std::uint64_t line : counting.comment_lines)
    scored.comments_in += line > records[start].line ? 1 : 0;
  const double consistency = static_cast<double>(alike) / static_cast<double>(table_lines);
  // A few lines alike by chance weigh less than many: half a line more that differs.
  // Records short of a header's fields count for less than whole ones.
  const double weighed = (static_cast<double>(alike) + 0.75 * static_cast<double>(shorter)) /
                         (static_cast<double>(table_lines) + 0.5);
  const double types =
      (static_cast<double>(typed) + 0.5 * static_cast<double>(halves)) / static_cast<double>(cells);
  const double coverage = static_cast<double>(table_lines) / static_cast<double>(all_lines);
  double value = weighed * types * std::pow(coverage, 0.25);
  // Words between spaces make a table of prose; a table cut at spaces holds values too.
  if (candidate.delimiter == U' ')
    value *= 0.7 + 0.3 * static_cast<double>(valued) / static_cast<double>(cells);
  scored.score = value;
  scored.skip = records[start].line - 1;
  scored.start = start;
  scored.consistency = consistency;
  scored.spaced = follows > 0 ? static_cast<double>(spaced) / static_cast<double>(follows) : 0;
  return scored;
}

Cells cells_of(const Candidate& candidate, std::u32string_view text, std::size_t most) {
  Collecting collecting;
  collecting.most = most;
  read(text, candidate, collecting);
  return std::move(collecting.cells);
}

}  // namespace check::sniffing
