// The sniffer's top: the sample decoded, every candidate reading scored, the best one named with
// what else a reader needs (header, lines above, comments, spaces after delimiters).
#include "sniff.h"

#include <algorithm>

#include "sniff/header.h"
#include "sniff/sample.h"
#include "sniff/scoring.h"

namespace check {
namespace {

using sniffing::Candidate;
using sniffing::Scored;

// The readings are scored on the sample's first characters, up to a line break: enough lines
// for a table to show, and a bound on the work per file whatever the sample holds.
constexpr std::size_t kWindow = std::size_t{16} << 10;
constexpr std::size_t kWindowMost = std::size_t{32} << 10;
// More candidates than this are read on the first characters first.
constexpr std::size_t kFewCandidates = 12;
constexpr std::size_t kFirstLook = 4096;

bool better(const Scored& a, const Scored& b) {
  constexpr double kTie = 1e-9;
  if (a.score > b.score + kTie) return true;
  if (b.score > a.score + kTie) return false;
  return a.candidate.rank < b.candidate.rank;
}

// One scale for the choice and the runner-up: a score lowered the closer its best rival comes,
// to half of it when the rival is as good or better.
double confidence(double score, double rival) {
  if (score <= 0) return 0;
  const double near = std::min(1.0, rival / score);
  return std::clamp(score * (1 - near * near / 2), 0.0, 1.0);
}

// Below this the best reading is no table: more of its lines differ than a table's do.
constexpr double kFound = 0.5;
// A runner-up this close to the best is shown beside it.
constexpr double kClose = 0.8;

Dialect dialect_of(const Scored& s, const sniffing::Text& text, Break line_break) {
  Dialect d;
  d.delimiter = s.candidate.delimiter;
  // A quote or escape that no field of the table needed is none the file has.
  if (s.quoted) d.quote = s.candidate.quote;
  if (s.quoted && s.escaped) d.escape = s.candidate.escape;
  d.comment = s.candidate.comment;
  d.skip_initial_space = s.candidate.initial_space && s.spaced >= 0.9;
  d.line_break = line_break;
  d.encoding = text.encoding;
  d.byte_order_mark = text.mark;
  d.single_byte = text.single_byte;
  d.skip = s.skip;
  d.fields = s.fields;
  d.consistency = s.consistency;
  return d;
}

// The reading of a single column: the default dialect, every record one field.
const Candidate kOneColumn{U',', U'"', std::nullopt, std::nullopt, false, 0, {}};

// What every reading of a sample shares.
struct SampleText {
  const sniffing::Text& text;
  Break line_break = Break::None;
  std::u32string_view window;  // the text the readings are scored on
  std::uint64_t above = 0;     // lines above it: a "sep=" line
};

// A spreadsheet may name the delimiter on a line of its own above the table: "sep=;". That line
// is taken off t.
std::optional<char32_t> named_delimiter(std::u32string_view& t) {
  if (t.size() < 5 || t.substr(0, 4) != U"sep=" || (t.size() > 5 && !sniffing::is_break(t[5])))
    return std::nullopt;
  const char32_t named = t[4];
  t.remove_prefix(std::min(t.size(), std::size_t{5} + (t.substr(5, 2) == U"\r\n" ? 2 : 1)));
  return named;
}

// The candidates of the delimiter named; without one, its readings with a quote and without.
std::vector<Candidate> of_named(std::vector<Candidate> tried, char32_t named) {
  std::erase_if(tried, [named](const Candidate& c) { return c.delimiter != named; });
  if (tried.empty()) {
    tried = {{named, U'"', std::nullopt, std::nullopt, false, 0, {}},
             {named, std::nullopt, std::nullopt, std::nullopt, false, 1, {}}};
  }
  return tried;
}

// Many candidates: all of them read on the first lines, the best few on the whole window.
std::vector<Candidate> narrowed(std::vector<Candidate> tried, std::u32string_view window) {
  if (tried.size() <= kFewCandidates || window.size() <= 2 * kFirstLook) return tried;
  std::size_t end = kFirstLook;
  while (end < window.size() && !sniffing::is_break(window[end])) ++end;
  const std::u32string_view first = window.substr(0, std::min(window.size(), end + 1));
  std::vector<Scored> looks;
  looks.reserve(tried.size());
  for (const Candidate& c : tried) looks.push_back(sniffing::score(c, first));
  std::sort(looks.begin(), looks.end(), better);
  // The best few, and every variant of the best delimiter (a quote may show further on).
  const char32_t lead = looks.front().candidate.delimiter;
  tried.clear();
  for (std::size_t i = 0; i < looks.size(); ++i) {
    if (i < kFewCandidates || looks[i].candidate.delimiter == lead)
      tried.push_back(looks[i].candidate);
  }
  return tried;
}

// The best reading of another delimiter, or of the same one cut into another table than the
// best one's (null: no table). One that differs only in how a few cells read (the quote, the
// escape, the comments) is the same.
const Scored* runner_up(const std::vector<Scored>& all, const Scored* best) {
  const Scored* second = nullptr;
  for (const Scored& s : all) {
    if (s.fields < 2) continue;
    if (best != nullptr && s.candidate.delimiter == best->candidate.delimiter &&
        s.fields == best->fields)
      continue;
    if (second == nullptr || better(s, *second)) second = &s;
  }
  return second;
}

// The confidence in a choice of this score, and the runner-up when it comes close.
void rate(Sniffed& result, double score, const Scored* second, const SampleText& sample) {
  const double rival = second != nullptr ? second->score : 0;
  result.confidence = confidence(score, rival);
  if (second != nullptr && rival >= kClose * score) {
    result.runner_up = dialect_of(*second, sample.text, sample.line_break);
    result.runner_up_score = confidence(rival, score);
  }
}

// The reading of one column with each comment sign that leaves most records one field; none
// where fewer than 19 in 20 are.
std::optional<Scored> single_column(std::u32string_view window) {
  std::optional<Scored> one;
  const std::size_t first = window.find_first_not_of(U"\r\n");
  for (const auto& sign : sniffing::comment_signs(window)) {
    Candidate column = kOneColumn;
    column.comment = sign;
    Scored read = sniffing::score(column, window);
    if (read.records == 0 || read.one_field * 20 < read.records * 19) continue;
    // Lines above the column that start with the sign are comments, not values.
    const bool above = sign && first < window.size() && window[first] == *sign;
    const bool more =
        one && (read.one_field * one->records > one->one_field * read.records ||
                (read.one_field * one->records == one->one_field * read.records && above));
    if (!one || more) one = read;
  }
  return one;
}

// Every record one field under the default dialect: a single column, as every loader reads
// it. Anything else, free text.
void found_column(Sniffed& result, const Scored* second, const SampleText& sample) {
  const std::optional<Scored> one = single_column(sample.window);
  if (!one) return;
  result.verdict = Sniffed::Verdict::Found;
  const double share = static_cast<double>(one->one_field) / static_cast<double>(one->records);
  Dialect& d = result.dialect;
  d.delimiter = U',';
  d.quote = U'"';
  d.comment = one->candidate.comment;
  d.fields = 1;
  d.consistency = share;
  result.score = share;
  rate(result, share, second, sample);
  const sniffing::Cells cells = sniffing::cells_of(one->candidate, sample.window, 100);
  d.header = sniffing::has_header(cells, 0, 1);
}

void found_table(Sniffed& result, const Scored& best, const Scored* second,
                 const SampleText& sample) {
  result.verdict = Sniffed::Verdict::Found;
  result.dialect = dialect_of(best, sample.text, sample.line_break);
  result.score = best.score;
  rate(result, best.score, second, sample);
  const sniffing::Cells cells = sniffing::cells_of(best.candidate, sample.window, best.start + 100);
  Dialect& d = result.dialect;
  if (best.headed) {
    d.header = true;
  } else if (sniffing::ragged_header(cells, best.start, best.fields)) {
    d.header = true;
    d.ragged_header = true;
    d.skip = cells.lines[best.start - 1] - 1 + sample.above;
  } else {
    d.header = sniffing::has_header(cells, best.start, best.fields);
  }
}

}  // namespace

Sniffed sniff(std::span<const std::byte> bytes, bool whole) {
  const sniffing::Text text = sniffing::decode(bytes, whole, kWindow, kWindowMost);
  Sniffed result;
  result.whole_input = whole;
  result.dialect.encoding = text.encoding;
  result.dialect.byte_order_mark = text.mark;
  result.dialect.single_byte = text.single_byte;
  if (text.binary) {
    result.verdict = Sniffed::Verdict::Binary;
    result.binary_format = text.format;
    return result;
  }
  std::u32string_view t = text.points;
  const Break line_break = sniffing::common_break(t);
  result.dialect.line_break = line_break;
  const std::optional<char32_t> named = named_delimiter(t);
  const SampleText sample{text, line_break, t, named ? 1u : 0u};

  std::vector<Candidate> tried = sniffing::candidates(sample.window);
  if (named) tried = of_named(std::move(tried), *named);
  tried = narrowed(std::move(tried), sample.window);
  std::vector<Scored> all;
  all.reserve(tried.size());
  for (const Candidate& c : tried) {
    all.push_back(sniffing::score(c, sample.window));
    all.back().skip += sample.above;
  }
  const auto best = std::min_element(all.begin(), all.end(), better);
  const bool table = best != all.end() && best->fields >= 2 && best->score >= kFound;
  const Scored* second = runner_up(all, table ? &*best : nullptr);
  if (table) {
    found_table(result, *best, second, sample);
  } else if (!named) {
    found_column(result, second, sample);
  }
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

}  // namespace check
