#include "sinks/report.h"

#include <algorithm>
#include <cstdio>

#include "text/text.h"
#include "unicode.h"

namespace cli {
namespace {

// The findings the scanner finds in the text, and those that need it to hand on empty lines
// and lines of a new kind of break (findings.cpp has their codes).
constexpr std::array<std::string_view, 6> kTextCodes = {
    "stray-quote", "text-after-quote", "whitespace", "ill-formed", "nul", "inner-bom"};
constexpr std::array<std::string_view, 2> kLineCodes = {"blank-line", "mixed-breaks"};

template <std::size_t N>
bool ignores_all(const Settings& settings, const std::array<std::string_view, N>& codes) {
  return std::all_of(codes.begin(), codes.end(), [&](std::string_view code) {
    return std::find(settings.ignore.begin(), settings.ignore.end(), code) != settings.ignore.end();
  });
}

// Bytes of a line's head kept for its excerpt: the excerpt's characters at four bytes each.
constexpr std::size_t kHeadKept = kExcerptCharacters * 4;

void append_escape(std::string& out, const char* form, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, form, value);
  out += text;
}

void append_bytes(std::string& out, std::string_view bytes) {
  for (const char byte : bytes) append_escape(out, "\\x%02X", static_cast<unsigned char>(byte));
}

// A character of a line as a reader should see it: controls, line and paragraph separators,
// the marks that reorder text on a terminal, the byte-order mark and lone surrogates as escapes.
void append_shown(std::string& out, std::uint32_t cp) {
  if (cp == '\\') {
    out += "\\\\";
  } else if (cp == '\t') {
    out += "\\t";
  } else if (cp < 0x20 || cp == 0x7F) {
    append_escape(out, "\\x%02X", cp);
  } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
             (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF ||
             check::unicode::is_surrogate(cp)) {
    append_escape(out, "\\u%04X", cp);
  } else {
    check::unicode::append_utf8(out, cp);
  }
}

}  // namespace

Excerpt excerpt(std::string_view head, check::Encoding encoding, bool whole) {
  Excerpt shown;
  std::size_t at = 0;
  for (std::size_t characters = 0; characters < kExcerptCharacters && at < head.size();
       ++characters) {
    const std::string_view rest = head.substr(at);
    const check::text::Character next = check::text::next_character(rest, encoding, whole);
    if (next.bytes == 0) break;
    if (next.code_point) {
      append_shown(shown.text, *next.code_point);
    } else {
      append_bytes(shown.text, rest.substr(0, next.bytes));
    }
    at += next.bytes;
  }
  shown.whole = whole && at == head.size();
  return shown;
}

void Report::Tally::add(const Tally& part) {
  for (std::size_t b = 0; b < breaks.size(); ++b) breaks[b] += part.breaks[b];
  empty += part.empty;
  comments += part.comments;
  weighed += part.weighed;
}

// value's count may have grown by many at once, lines counted by the scanner.
void Report::Leaders::counted(std::uint64_t value, std::uint64_t count) {
  if (value == top_value) {
    top_count = count;
  } else if (count > top_count) {
    second_count = top_count;
    top_count = count;
    top_value = value;
  } else if (count > second_count) {
    second_count = count;
  }
}

void Report::Leaders::of(const std::vector<ValueCount>& listed) {
  *this = {};
  if (!listed.empty()) {
    top_value = listed[0].value;
    top_count = listed[0].lines;
  }
  if (listed.size() > 1) second_count = listed[1].lines;
}

void Report::ValueTable::seed(std::uint64_t value) {
  seeded_ = true;
  seed_ = value;
  seed_counter_ = value < kSmall ? &small_[static_cast<std::size_t>(value)]
                                 : &large_.emplace(value, 0).first->second;
}

bool Report::ValueTable::list(std::uint64_t value) {
  if (order_.size() == cap_) return false;
  order_.push_back(value);
  return true;
}

std::uint64_t* Report::ValueTable::counter(std::uint64_t value) {
  if (seeded_ && value == seed_) {
    if (!seed_listed_) seed_listed_ = list(value);
    return seed_counter_;
  }
  if (value < kSmall) {
    std::uint64_t& count = small_[static_cast<std::size_t>(value)];
    if (count == 0 && !list(value)) return nullptr;
    return &count;
  }
  const auto found = large_.find(value);
  if (found != large_.end()) return &found->second;
  if (!list(value)) return nullptr;
  return &large_.emplace(value, 0).first->second;
}

void Report::ValueTable::add(std::uint64_t value, std::uint64_t lines) {
  if (lines == 0) return;
  if (std::uint64_t* count = counter(value)) {
    *count += lines;
  } else {
    beyond_cap_ += lines;
  }
}

void Report::ValueTable::add_all(const ValueTable& part) {
  for (const std::uint64_t value : part.order_) add(value, part.count_of(value));
  // Met only once the part's table was full, if at all: this one's is full by then too.
  if (part.seed_unlisted()) add(part.seed_, part.count_of(part.seed_));
}

std::uint64_t Report::ValueTable::count_of(std::uint64_t value) const {
  if (value < kSmall) return small_[static_cast<std::size_t>(value)];
  const auto found = large_.find(value);
  return found == large_.end() ? 0 : found->second;
}

std::uint64_t Report::ValueTable::counted_together() const {
  return beyond_cap_ + (seed_unlisted() ? *seed_counter_ : 0);
}

std::vector<ValueCount> Report::ValueTable::listed() const {
  std::vector<ValueCount> values;
  values.reserve(order_.size());
  for (const std::uint64_t value : order_) values.push_back({value, count_of(value)});
  std::sort(values.begin(), values.end(), [](const ValueCount& a, const ValueCount& b) {
    return a.lines != b.lines ? a.lines > b.lines : a.value < b.value;
  });
  return values;
}

Report::Report(const Settings& settings)
    : findings_(settings.wants_findings()),
      text_wanted_(findings_ && !ignores_all(settings, kTextCodes)),
      lines_wanted_(findings_ && !ignores_all(settings, kLineCodes)),
      places_(static_cast<std::size_t>(settings.finding_places)),
      text_(places_),
      fixed_width_(settings.fixed_width),
      expect_from_(settings.expect_from),
      // Unless hand_on_every_line() says otherwise.
      scanner_may_count_(true),
      kept_{{}, settings.max_lines, std::max<std::uint64_t>(settings.max_lines, 1)},
      table_(kDistinctValues) {
  if (expect_from_ == ExpectFrom::Given) seed(settings.expect);
}

// A report of a later part of the input: the same figures, with the expected value this one
// has found (it is known before parts are read) or again "common", and room for more distinct
// values, so that it can tell this one the count of each, in the order they came.
Report::Report(const Report& whole, PartOfInput)
    : findings_(whole.findings_),
      text_wanted_(whole.text_wanted_),
      lines_wanted_(whole.lines_wanted_),
      places_(whole.places_),
      text_(places_),
      // The kinds of break met before need no first line from the part.
      breaks_seen_(whole.breaks_seen_),
      fixed_width_(whole.fixed_width_),
      expect_from_(whole.expect_from_ == ExpectFrom::Common ? ExpectFrom::Common
                                                            : ExpectFrom::Given),
      scanner_may_count_(whole.scanner_may_count_),
      kept_{{}, whole.kept_.shown, whole.kept_.most},
      table_(kPartDistinctValues) {
  if (expect_from_ == ExpectFrom::Given) seed(*whole.expected_.value);
}

void Report::seed(std::uint64_t value) {
  table_.seed(value);
  expected_.value = value;
}

std::unique_ptr<check::LineSink> Report::part() const {
  // With "common" a part counts every value it meets, whatever came before it.
  if (!scanner_may_count_) return nullptr;
  if (expect_from_ != ExpectFrom::Common && !expected_.value) return nullptr;
  return std::unique_ptr<check::LineSink>(new Report(*this, PartOfInput{}));
}

bool Report::join(const check::LineSink& sink, std::uint64_t before) {
  // Only ever given the parts it made.
  const auto& part = static_cast<const Report&>(sink);
  // A part whose table filled up lost the count of some values: read it in order instead.
  if (part.table_.beyond_cap() > 0) return false;
  const bool common = expect_from_ == ExpectFrom::Common;
  for (const KeptLine& kept : part.kept_.lines) {
    if (common ? !still_may_differ(kept) : kept_.full()) {
      if (common) continue;
      break;
    }
    kept_.lines.push_back(kept);
    kept_.lines.back().number += before;
    // A record's number, like its line's, counts from the part's start.
    if (kept.record != 0) kept_.lines.back().record += heard_;
  }
  tally_.add(part.tally_);
  table_.add_all(part.table_);
  if (common) leaders_.of(table_.listed());
  previous_value_ = ~std::uint64_t{0};
  previous_counter_ = nullptr;
  if (findings_) join_findings(part, before);
  heard_ += part.heard_;
  if (part.open_quote_line_ != 0) open_quote_line_ = part.open_quote_line_ + before;
  return true;
}

// Before heard_ takes in the part's records.
void Report::join_findings(const Report& part, std::uint64_t before) {
  text_.join(part.text_, before, heard_);
  const auto shifted = [before, this](check::Place place) {
    place.line += before;
    if (place.record != 0) place.record += heard_;
    return place;
  };
  for (const check::Place& place : part.blank_.first) {
    if (blank_.first.size() >= places_) break;
    blank_.first.push_back(shifted(place));
  }
  blank_.empty += part.blank_.empty;
  blank_.trailing =
      part.blank_.non_empty ? part.blank_.trailing : blank_.trailing + part.blank_.trailing;
  blank_.non_empty = blank_.non_empty || part.blank_.non_empty;
  for (std::size_t b = 0; b < first_break_.size(); ++b) {
    if (first_break_[b].line == 0 && part.first_break_[b].line != 0)
      first_break_[b] = shifted(part.first_break_[b]);
  }
  breaks_seen_ |= part.breaks_seen_;
}

// With "common" a part kept every line that may be among the first kept_.most of its own that
// differ from the common value, whichever that turns out to be. Of those, the ones that still
// may be after the lines before the part are kept: a line of value v has at least margin(v)
// lines before the part that differ from any value but v, and its own margin within the part.
// The leaders are then those of the joined table, as reading in order would have them.
bool Report::still_may_differ(const KeptLine& kept) const {
  return margin(kept.value) + kept.margin < kept_.most;
}

// With "common", whether a line of this value can be among the first differing lines the
// report shows. The value is not known until the end, so a line is kept unless enough lines of
// other values than the most frequent one came first: then it cannot be among the first
// kept_.most lines that differ from any value.
bool Report::common_may_differ(std::uint64_t value) const { return margin(value) < kept_.most; }

void Report::keep(const check::LineEvent& event, std::uint64_t value, std::uint64_t margin) {
  const auto size = std::min(event.head.size(), kHeadKept);
  const bool whole = event.head.size() < check::LineSink::kHeadBytes && size == event.head.size();
  kept_.lines.push_back({event.number, event.record, event.offset, value,
                         std::string(reinterpret_cast<const char*>(event.head.data()), size), whole,
                         margin});
}

bool Report::wants_heads() const { return kept_.shown > 0; }

// Once the expected value is known and fixed, its lines and the empty ones are neither differing
// lines nor shown: the scanner may count them (alike) instead of handing each on. With "common"
// the value of the line before, once none of its lines can be shown: most lines are like the
// one before, and a change comes as an event, which asks again. Until then every non-empty line
// is an event (no line has kAny - 1 units). Parts are read meanwhile: they count on their own.
// With findings, the shape hands on empty lines and those whose break is of a kind not met yet.
check::LineShape Report::shape() const {
  check::LineShape shape = counted_shape();
  if (!lines_wanted_) return shape;
  shape.empty_alike = false;
  shape.breaks = breaks_seen_;
  constexpr std::uint8_t kEveryKind = check::LineShape::kEveryBreak & ~1u;  // but None
  if ((breaks_seen_ & kEveryKind) != kEveryKind) {
    // A part finds the first lines of its kinds of break on its own: the rest of the input may
    // be read in parts once the value is known, as without findings.
    if (shape.known && !shape.may_change) shape.parts_anytime = true;
    shape.may_change = true;
  }
  return shape;
}

check::LineShape Report::counted_shape() const {
  if (!scanner_may_count_) return {};
  if (expect_from_ == ExpectFrom::Common) {
    check::LineShape shape{.known = true, .may_change = true, .parts_anytime = true};
    if (previous_value_ == ~std::uint64_t{0} || common_may_differ(previous_value_)) {
      shape.units = check::LineShape::kAny - 1;
    } else if (fixed_width_) {
      shape.units = previous_value_;
    } else {
      shape.delimiters = previous_value_ - 1;
    }
    return shape;
  }
  // 0 is no non-empty line's value, and a value that never occurs leaves nothing to count.
  if (expected_.value.value_or(0) == 0)
    return {.known = false, .may_change = expect_from_ == ExpectFrom::FirstLine};
  if (fixed_width_) return {.known = true, .units = *expected_.value};
  return {.known = true, .delimiters = *expected_.value - 1};
}

void Report::alike(const check::AlikeLines& lines) {
  std::uint64_t broken = 0;
  for (std::size_t b = 0; b < tally_.breaks.size(); ++b) {
    tally_.breaks[b] += lines.breaks[b];
    broken += lines.breaks[b];
  }
  heard_ += broken;
  tally_.empty += broken - lines.non_empty - lines.comments;
  tally_.comments += lines.comments;
  if (lines.non_empty == 0) return;
  blank_.trailing = 0;
  blank_.non_empty = true;
  if (expect_from_ == ExpectFrom::Common) {
    // All of the value of the line before (shape()).
    tally_.weighed += lines.non_empty;
    if (previous_counter_ == nullptr) {
      table_.count_beyond_cap(lines.non_empty);
      return;
    }
    *previous_counter_ += lines.non_empty;
    leaders_.counted(previous_value_, *previous_counter_);
    return;
  }
  // The expected value is always counted, so its counter is there.
  if (expected_counter_ == nullptr) expected_counter_ = table_.counter(*expected_.value);
  *expected_counter_ += lines.non_empty;
}

void Report::line(const check::LineEvent& event) {
  // The last record, still inside quotes at the end: it has no field count to compare.
  if (event.open_quote != 0) {
    open_quote_line_ = event.open_quote;
    // Its lines are the file's too: the last has no break unless the input ends in one, and no
    // empty line before them trails.
    if (!event.broken_off) ++tally_.of(check::Break::None);
    blank_.trailing = 0;
    blank_.non_empty = true;
    return;
  }
  ++heard_;
  if (lines_wanted_) seen_break(event);
  if (event.comment) {
    ++tally_.of(event.ending);
    ++tally_.comments;
    return;
  }
  if (event.units == 0) {
    // Nothing after the last line break (or in an empty input) comes as an empty line with no
    // break of its own; it has no bytes, so it is no line a person would count.
    if (event.ending == check::Break::None) return;
    ++tally_.of(event.ending);
    ++tally_.empty;
    if (lines_wanted_) blank_line(event);
    return;
  }
  ++tally_.of(event.ending);
  blank_.trailing = 0;
  blank_.non_empty = true;
  const std::uint64_t value = fixed_width_ ? event.units : event.delimiters + 1;
  // The usual line: as expected, and like the one before. (The expected value is always
  // counted, so its counter is there.)
  if (value == previous_value_ && expected_.value == value) {
    ++*previous_counter_;
    return;
  }
  if (first_number_ == 0) {
    first_number_ = event.number;
    first_value_ = value;
    first_offset_ = event.offset;
    first_next_ = event.next;
  }
  // tally_.weighed does not count this line yet. The rule sets the value from the first line.
  if (expect_from_ == ExpectFrom::Common) {
    if (common_may_differ(value)) keep(event, value, margin(value));
  } else if (expected_.differs(value) && !kept_.full()) {
    keep(event, value, 0);
  }
  ++tally_.weighed;

  if (value != previous_value_) {
    previous_value_ = value;
    previous_counter_ = table_.counter(value);
  }
  if (previous_counter_ == nullptr) {
    table_.count_beyond_cap();
    return;
  }
  const std::uint64_t count = ++*previous_counter_;
  if (expect_from_ == ExpectFrom::Common) leaders_.counted(value, count);
}

void Report::seen_break(const check::LineEvent& event) {
  const auto bit = static_cast<std::uint8_t>(1u << static_cast<int>(event.ending));
  if (event.ending == check::Break::None || (breaks_seen_ & bit) != 0) return;
  breaks_seen_ |= bit;
  // A record's break is on its last line; the place is the record's.
  first_break_[static_cast<std::size_t>(event.ending)] = {event.number, event.record, event.offset,
                                                          0};
}

void Report::blank_line(const check::LineEvent& event) {
  ++blank_.empty;
  ++blank_.trailing;
  if (blank_.first.size() < places_)
    blank_.first.push_back({event.number, event.record, event.offset, 1});
}

Figures Report::figures(const check::ScanSummary& summary) const {
  Figures f;
  f.findings = findings_;
  if (findings_) {
    f.text = text_;
    f.trailing = blank_.trailing;
    f.blank = blank_.empty - blank_.trailing;
    for (std::size_t i = 0; i < blank_.first.size() && i < f.blank; ++i)
      f.blank_first.push_back(blank_.first[i]);
    f.first_break = first_break_;
    f.first_line = first_number_;
    f.first_value = first_value_;
    f.first_offset = first_offset_;
    f.first_next = first_next_;
  }
  f.scan = summary;
  f.values = table_.listed();
  f.uncounted = table_.counted_together();
  f.capped = f.uncounted > 0;
  std::uint64_t non_empty = f.uncounted;
  for (const ValueCount& v : f.values) non_empty += v.lines;
  f.lines = non_empty + tally_.empty;
  f.empty = tally_.empty;
  f.comments = tally_.comments;
  f.lf = tally_.of(check::Break::Lf);
  f.crlf = tally_.of(check::Break::CrLf);
  f.cr = tally_.of(check::Break::Cr);
  f.last_without_break = tally_.of(check::Break::None) > 0;
  f.open_quote = open_quote_line_;
  f.expect_from = expect_from_;
  set_expected(f);
  std::uint64_t first_differing = 0;
  if (f.expected) {
    f.differing = non_empty - table_.count_of(*f.expected);
    first_differing = show_differing(f, summary.encoding);
  }
  f.outcome = outcome(f, first_differing);
  return f;
}

// Nothing when there is no non-empty line to take the value from.
void Report::set_expected(Figures& f) const {
  switch (expect_from_) {
    case ExpectFrom::FirstLine:
      if (first_number_ != 0) f.expected_line = first_number_;
      [[fallthrough]];
    case ExpectFrom::Given:
      f.expected = expected_.value;
      break;
    case ExpectFrom::Common:
      if (!f.values.empty()) f.expected = f.values.front().value;
      break;
  }
}

// The first differing lines, as many as the figures show; the number of the first of them, 0
// when none differs.
std::uint64_t Report::show_differing(Figures& f, check::Encoding encoding) const {
  std::uint64_t first_differing = 0;
  for (const KeptLine& kept : kept_.lines) {
    if (kept.value == *f.expected) continue;
    if (first_differing == 0) first_differing = kept.number;
    if (f.shown.size() == kept_.shown) break;
    Excerpt shown = excerpt(kept.head, encoding, kept.whole);
    // Not from the units: a record's line breaks inside quotes are shown but not counted.
    f.shown.push_back(
        {kept.number, kept.record, kept.offset, kept.value, std::move(shown.text), !shown.whole});
  }
  return first_differing;
}

// The default mode's answers, with physical line numbers for both checks.
check::Outcome Report::outcome(const Figures& f, std::uint64_t first_differing) const {
  using check::Kind;
  if (!fixed_width_ && expect_from_ == ExpectFrom::FirstLine && first_number_ != 0 &&
      first_value_ == 1) {
    return {Kind::FirstLineNoDelimiter, 0, {}};
  }
  if (f.differing == 0 && open_quote_line_ != 0) return {Kind::UnclosedQuote, open_quote_line_, {}};
  if (f.differing == 0) return {fixed_width_ ? Kind::FixedOk : Kind::DelimitedOk, 0, {}};
  return {fixed_width_ ? Kind::FixedMismatch : Kind::DelimitedMismatch, first_differing, {}};
}

}  // namespace cli
