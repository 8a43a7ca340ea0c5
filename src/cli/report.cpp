#include "report.h"

#include <algorithm>
#include <cstdio>

#include "unicode.h"

namespace cli {
namespace {

// Bytes of a line's head kept for its excerpt: the excerpt's characters at four bytes each.
constexpr std::size_t kHeadKept = kExcerptCharacters * 4;

void append_escape(std::string& out, const char* form, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, form, value);
  out += text;
}

// A character of a line as a reader should see it: controls, line and paragraph separators,
// the marks that reorder text on a terminal, and the byte-order mark as escapes.
void append_shown(std::string& out, std::uint32_t cp) {
  if (cp == '\\') {
    out += "\\\\";
  } else if (cp == '\t') {
    out += "\\t";
  } else if (cp < 0x20 || cp == 0x7F) {
    append_escape(out, "\\x%02X", cp);
  } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
             (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF) {
    append_escape(out, "\\u%04X", cp);
  } else {
    check::unicode::append_utf8(out, cp);
  }
}

}  // namespace

Excerpt excerpt(std::string_view head, check::Encoding encoding, bool whole) {
  Excerpt shown;
  const auto* p = reinterpret_cast<const std::uint8_t*>(head.data());
  const auto* end = p + head.size();
  std::size_t characters = 0;
  auto bytes = [&](const std::uint8_t* from, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) append_escape(shown.text, "\\x%02X", from[i]);
  };
  using check::Encoding;
  if (encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE) {
    const bool big = encoding == Encoding::Utf16BE;
    auto unit = [big](const std::uint8_t* at) {
      return static_cast<std::uint32_t>(big ? (at[0] << 8) | at[1] : (at[1] << 8) | at[0]);
    };
    while (characters < kExcerptCharacters && end - p >= 2) {
      const std::uint32_t u = unit(p);
      if (u >= 0xD800 && u <= 0xDBFF && end - p >= 4) {
        const std::uint32_t low = unit(p + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          append_shown(shown.text, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          p += 4, ++characters;
          continue;
        }
      }
      if (u >= 0xD800 && u <= 0xDBFF && end - p < 4 && !whole) break;  // its pair was cut off
      if (check::unicode::is_surrogate(u)) {
        append_escape(shown.text, "\\u%04X", u);
      } else {
        append_shown(shown.text, u);
      }
      p += 2, ++characters;
    }
    if (whole && characters < kExcerptCharacters && p < end) {  // an odd byte at the end
      bytes(p, static_cast<std::size_t>(end - p));
      p = end;
    }
    shown.whole = whole && p == end;
    return shown;
  }
  if (encoding == Encoding::Utf32LE || encoding == Encoding::Utf32BE) {
    const bool big = encoding == Encoding::Utf32BE;
    while (characters < kExcerptCharacters && end - p >= 4) {
      const std::uint32_t cp = big ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                         (std::uint32_t{p[2]} << 8) | p[3]
                                   : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                                         (std::uint32_t{p[1]} << 8) | p[0];
      if (check::unicode::is_scalar_value(cp)) {
        append_shown(shown.text, cp);
      } else {
        bytes(p, 4);  // read as one U+FFFD
      }
      p += 4, ++characters;
    }
    if (whole && characters < kExcerptCharacters && p < end) {  // a unit cut short at the end
      bytes(p, static_cast<std::size_t>(end - p));
      p = end;
    }
    shown.whole = whole && p == end;
    return shown;
  }
  // UTF-8: each maximal ill-formed part is one replacement character, shown as its bytes.
  std::size_t at = 0, done = 0;
  while (characters < kExcerptCharacters && at < head.size()) {
    const std::size_t start = at;
    if (const auto cp = check::unicode::next_code_point(head, at)) {
      append_shown(shown.text, *cp);
    } else if (at == head.size() && !whole) {
      break;  // the head was cut inside this character
    } else {
      bytes(p + start, at - start);
    }
    ++characters;
    done = at;
  }
  shown.whole = whole && done == head.size();
  return shown;
}

Report::Report(const Settings& settings)
    : fixed_width_(settings.fixed_width),
      expect_from_(settings.expect_from),
      expect_(settings.expect),
      max_lines_(settings.max_lines),
      keep_(std::max<std::uint64_t>(settings.max_lines, 1)),
      // In the quoted-field mode every record is an event; with "common" the expected value is
      // not known until the end.
      counted_(!settings.quote && settings.expect_from != ExpectFrom::Common) {
  if (expect_from_ == ExpectFrom::Given) seed(expect_);
}

// A given value is always counted exactly, however many others come first, for the lines that
// differ; it takes a place in the table only as any other value would, when first met.
void Report::seed(std::uint64_t value) {
  expect_ = value;
  expect_slot_ = value < kSmall ? &small_[static_cast<std::size_t>(value)]
                                : &large_.emplace(value, 0).first->second;
  seeded_ = true;
  reference_ = value;
}

// A report of a later part of the input: the same figures, with the expected value this one
// has found (it is known before parts are read), and room for more distinct values, so that it
// can tell this one the count of each, in the order they came.
Report::Report(const Report& whole, PartOfInput)
    : fixed_width_(whole.fixed_width_),
      expect_from_(ExpectFrom::Given),
      expect_(whole.reference_),
      max_lines_(whole.max_lines_),
      keep_(whole.keep_),
      counted_(whole.counted_),
      cap_(kPartDistinctValues) {
  seed(whole.reference_);
}

std::unique_ptr<check::LineSink> Report::part() const {
  // With "common" the expected value is known only at the end; a quote's records are read in
  // order anyway.
  if (!counted_ || reference_ == 0) return nullptr;
  return std::unique_ptr<check::LineSink>(new Report(*this, PartOfInput{}));
}

bool Report::join(const check::LineSink& sink, std::uint64_t before) {
  // Only ever given the parts it made.
  const auto& part = static_cast<const Report&>(sink);
  // A part whose table filled up lost the count of some values: read it in order instead.
  if (part.uncounted_ > 0) return false;
  for (std::size_t b = 0; b < breaks_.size(); ++b) breaks_[b] += part.breaks_[b];
  empty_ += part.empty_;
  non_empty_ += part.non_empty_;
  // In the order the part met them, as reading in order would have met them after this one's.
  auto take = [this, &part](std::uint64_t value) {
    const std::uint64_t lines = part.count_of(value);
    if (lines == 0) return;
    if (std::uint64_t* counter = slot(value)) {
      *counter += lines;
    } else {
      uncounted_ += lines;
    }
  };
  for (const std::uint64_t value : part.order_) take(value);
  // Met only once the part's table was full, if at all: this one's is full by then too.
  if (!part.expect_listed_) take(part.expect_);
  last_value_ = ~std::uint64_t{0};
  last_slot_ = nullptr;
  for (const Kept& kept : part.kept_) {
    if (kept_.size() >= keep_) break;
    kept_.push_back(kept);
    kept_.back().number += before;
  }
  return true;
}

std::uint64_t* Report::slot(std::uint64_t value) {
  if (seeded_ && value == expect_) {
    if (!expect_listed_ && distinct_ < cap_) {
      expect_listed_ = true;
      ++distinct_;
      order_.push_back(value);
    }
    return expect_slot_;
  }
  if (value < kSmall) {
    std::uint64_t& count = small_[static_cast<std::size_t>(value)];
    if (count == 0) {
      if (distinct_ == cap_) return nullptr;
      ++distinct_;
      order_.push_back(value);
    }
    return &count;
  }
  const auto found = large_.find(value);
  if (found != large_.end()) return &found->second;
  if (distinct_ == cap_) return nullptr;
  ++distinct_;
  order_.push_back(value);
  return &large_.emplace(value, 0).first->second;
}

std::uint64_t Report::count_of(std::uint64_t value) const {
  if (value < kSmall) return small_[static_cast<std::size_t>(value)];
  const auto found = large_.find(value);
  return found == large_.end() ? 0 : found->second;
}

// Whether a line of this value can be among the first differing lines the report shows. With
// the expected value known, that is a plain test. For "common" it is not known until the end,
// so a line is kept unless enough lines of other values than the most frequent one came first:
// then it cannot be among the first keep_ lines that differ from any value.
bool Report::may_differ(std::uint64_t value) const {
  if (expect_from_ != ExpectFrom::Common) return value != reference_ && kept_.size() < keep_;
  const std::uint64_t most_other = value == top_value_ ? second_count_ : top_count_;
  return non_empty_ - most_other < keep_;
}

void Report::keep(const check::LineEvent& event, std::uint64_t value) {
  const auto size = std::min(event.head.size(), kHeadKept);
  const bool whole = event.head.size() < check::LineSink::kHeadBytes && size == event.head.size();
  kept_.push_back({event.number, event.record, value,
                   std::string(reinterpret_cast<const char*>(event.head.data()), size), whole});
}

bool Report::wants_heads() const { return max_lines_ > 0; }

// Once the expected value is known and fixed, its lines and the empty ones are neither differing
// lines nor shown: the scanner may count them (alike) instead of handing each on.
check::LineShape Report::shape() const {
  if (!counted_) return {};
  // 0 is no field count, and a value that never occurs leaves nothing to count.
  if (reference_ == 0) return {.known = false, .may_change = expect_from_ == ExpectFrom::FirstLine};
  if (fixed_width_) return {.known = true, .units = reference_};
  return {.known = true, .delimiters = reference_ - 1};
}

void Report::alike(const check::AlikeLines& lines) {
  std::uint64_t broken = 0;
  for (std::size_t b = 0; b < breaks_.size(); ++b) {
    breaks_[b] += lines.breaks[b];
    broken += lines.breaks[b];
  }
  empty_ += broken - lines.non_empty;
  if (lines.non_empty == 0) return;
  // The expected value is always counted, so its counter is there.
  if (reference_slot_ == nullptr) reference_slot_ = slot(reference_);
  *reference_slot_ += lines.non_empty;
}

void Report::line(const check::LineEvent& event) {
  // The last record, still inside quotes at the end: it has no field count to compare.
  if (event.open_quote != 0) {
    open_quote_ = event.open_quote;
    return;
  }
  if (event.units == 0) {
    // Nothing after the last line break (or in an empty input) comes as an empty line with no
    // break of its own; it has no bytes, so it is no line a person would count.
    if (event.ending == check::Break::None) return;
    ++breaks_[static_cast<std::size_t>(event.ending)];
    ++empty_;
    return;
  }
  ++breaks_[static_cast<std::size_t>(event.ending)];
  const std::uint64_t value = fixed_width_ ? event.units : event.delimiters + 1;
  // The usual line: as expected, and like the one before. reference_ stays 0 until it is known.
  // (The expected value is always counted, so its counter is there.)
  if (value == reference_ && value == last_value_) {
    ++*last_slot_;
    return;
  }
  if (first_line_ == 0) {
    first_line_ = event.number;
    first_value_ = value;
    if (expect_from_ == ExpectFrom::FirstLine) reference_ = value;
  }
  if (may_differ(value)) keep(event, value);  // non_empty_ does not count this line yet
  ++non_empty_;  // kept up to date for "common" only; the short path above leaves it out

  // Most lines have the value of the line before; only a change looks the counter up.
  if (value != last_value_) {
    last_value_ = value;
    last_slot_ = slot(value);
  }
  if (last_slot_ == nullptr) {
    ++uncounted_;
    return;
  }
  const std::uint64_t count = ++*last_slot_;
  if (expect_from_ != ExpectFrom::Common) return;
  if (value == top_value_) {
    ++top_count_;
  } else if (count > top_count_) {
    second_count_ = top_count_;
    top_count_ = count;
    top_value_ = value;
  } else if (count > second_count_) {
    second_count_ = count;
  }
}

Figures Report::figures(const check::ScanSummary& summary) const {
  Figures f;
  f.scan = summary;
  std::uint64_t non_empty = uncounted_;
  for (const std::uint64_t n : small_) non_empty += n;
  for (const auto& [v, n] : large_) non_empty += n;
  f.lines = non_empty + empty_;
  f.empty = empty_;
  f.lf = breaks_[static_cast<std::size_t>(check::Break::Lf)];
  f.crlf = breaks_[static_cast<std::size_t>(check::Break::CrLf)];
  f.cr = breaks_[static_cast<std::size_t>(check::Break::Cr)];
  f.last_without_break = breaks_[static_cast<std::size_t>(check::Break::None)] > 0;
  f.open_quote = open_quote_;
  f.expect_from = expect_from_;
  // The given value met only after the table was full is one of the later new values.
  const bool unlisted = seeded_ && !expect_listed_;
  f.uncounted = uncounted_ + (unlisted ? *expect_slot_ : 0);
  f.capped = f.uncounted > 0;

  for (std::size_t v = 0; v < small_.size(); ++v)
    if (small_[v] > 0 && !(unlisted && v == expect_)) f.values.push_back({v, small_[v]});
  for (const auto& [v, n] : large_)
    if (n > 0 && !(unlisted && v == expect_)) f.values.push_back({v, n});
  std::sort(f.values.begin(), f.values.end(), [](const ValueCount& a, const ValueCount& b) {
    return a.lines != b.lines ? a.lines > b.lines : a.value < b.value;
  });

  switch (expect_from_) {
    case ExpectFrom::FirstLine:
      if (first_line_ != 0) {
        f.expected = first_value_;
        f.expected_line = first_line_;
      }
      break;
    case ExpectFrom::Given:
      f.expected = expect_;
      break;
    case ExpectFrom::Common:
      if (!f.values.empty()) f.expected = f.values.front().value;
      break;
  }
  std::uint64_t first_differing = 0;
  if (f.expected) {
    f.differing = non_empty - count_of(*f.expected);
    for (const Kept& kept : kept_) {
      if (kept.value == *f.expected) continue;
      if (first_differing == 0) first_differing = kept.number;
      if (f.shown.size() == max_lines_) break;
      Excerpt shown = excerpt(kept.head, summary.encoding, kept.whole);
      // Not from the units: a record's line breaks inside quotes are shown but not counted.
      f.shown.push_back(
          {kept.number, kept.record, kept.value, std::move(shown.text), !shown.whole});
    }
  }

  // The default mode's answers, with physical line numbers for both checks.
  using check::Kind;
  if (!fixed_width_ && expect_from_ == ExpectFrom::FirstLine && first_line_ != 0 &&
      first_value_ == 1) {
    f.outcome = {Kind::FirstLineNoDelimiter, 0, {}};
  } else if (f.differing == 0 && open_quote_ != 0) {
    f.outcome = {Kind::UnclosedQuote, open_quote_, {}};
  } else if (f.differing == 0) {
    f.outcome = {fixed_width_ ? Kind::FixedOk : Kind::DelimitedOk, 0, {}};
  } else {
    f.outcome = {fixed_width_ ? Kind::FixedMismatch : Kind::DelimitedMismatch, first_differing, {}};
  }
  return f;
}

}  // namespace cli
