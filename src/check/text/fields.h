// Records and their fields by the scan's own rule (LineAssembler::unit), over text of any number
// of records and told to a sink as they are read: the header names and the sniffer's readings of
// a candidate dialect are two sinks of this one reading, so that neither cuts fields its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace check::text {

// How records split into fields: the delimiters (in UTF-16 a pair of units is one beyond
// U+FFFF), and with a quote the quoted-field mode, its escape and the spaces it passes over.
template <class Unit>
struct BasicFieldRule {
  std::basic_string_view<Unit> delimiters;
  std::optional<Unit> quote;
  std::optional<Unit> escape{};   // only with a quote, and never the quote, as the scan takes it
  std::optional<Unit> comment{};  // lines that start with it are no records
  bool skip_space = false;        // only with a quote: spaces that start a field are no part
};

// A field as it was read: its text as it stands (inside its quotes, after the spaces passed
// over, escapes and doubled quotes kept) and how it was written.
template <class Unit>
struct FieldFacts {
  std::basic_string_view<Unit> raw;
  bool follows = false;  // after a delimiter
  bool spaced = false;   // ... and it starts with a space
  bool quoted = false;
  bool escaped = false;  // an escape in it
  bool after = false;    // text other than spaces and tabs after its closing quote
};

struct RecordFacts {
  std::uint64_t line = 0;   // the physical line it starts on, from 1
  std::uint64_t lines = 0;  // physical lines it spans
  bool open_quote = false;  // the text ended inside one of its quotes
};

// What is given: text of records, each ended by a break outside quotes; or one record that
// the scan cut, in which every break is part of the record.
enum class Records : std::uint8_t { Many, One };

// Reads text under rule and tells sink, in order: begin() as a record starts, literal(u) for
// each unit of a field's text as the loaders read it (the quotes that open and close it and the
// escapes dropped), field(facts) as a field ends, end(facts) as a record ends, and comment(line)
// for a comment line. A quote opens a field only where one starts (after a delimiter or a break,
// or after passed-over spaces); inside, a break ends the physical line only, and the next quote
// closes the field unless another follows it (a doubled quote is a literal one); the rest of the
// field after it is text as it stands. The escape makes the next unit literal, a break too.
// Empty lines are no records.
template <class Unit, class Sink>
class FieldReader {
 public:
  FieldReader(const BasicFieldRule<Unit>& rule, Sink& sink)
      : rule_(rule),
        sink_(sink),
        quoting_(rule.quote.has_value()),
        escaping_(rule.quote && rule.escape && *rule.escape != *rule.quote),
        quote_(rule.quote.value_or(Unit{})),
        escape_(rule.escape.value_or(Unit{})),
        one_delimiter_(rule.delimiters.size() == 1),
        delimiter_(one_delimiter_ ? rule.delimiters[0] : Unit{}) {
    const Unit space = ' ';
    skipping_ = quoting_ && rule.skip_space && delimiter_width({&space, 1}) == 0;
  }

  void read(std::basic_string_view<Unit> text, Records given) {
    t_ = text;
    one_ = given == Records::One;
    while (i_ < t_.size()) {
      if (!one_ && is_break(t_[i_])) {
        take_break(false);
      } else if (rule_.comment && t_[i_] == *rule_.comment) {
        sink_.comment(line_);
        while (i_ < t_.size() && !is_break(t_[i_])) ++i_;
      } else {
        record();
      }
    }
  }

 private:
  using Facts = FieldFacts<Unit>;
  static bool is_break(Unit u) { return u == Unit{'\n'} || u == Unit{'\r'}; }
  static bool is_high(Unit u) { return sizeof(Unit) == 2 && u >= 0xD800 && u <= 0xDBFF; }

  // One record from here to a break outside quotes, or to the end.
  void record() {
    const std::uint64_t first = line_;
    sink_.begin();
    Facts f;
    for (;;) {
      const bool closed = field(f);
      if (!closed) {
        sink_.end(RecordFacts{first, line_ - first + 1, true});
        return;
      }
      const std::size_t width = delimiter_here();
      if (width == 0) break;
      i_ += width;
      f = {};
      f.follows = true;
    }
    sink_.end(RecordFacts{first, line_ - first + 1, false});
    if (i_ < t_.size()) take_break(false);
  }

  // One field from here, to the delimiter or break after it; false when the text ended inside
  // its quotes.
  bool field(Facts& f) {
    f.spaced = f.follows && i_ < t_.size() && t_[i_] == Unit{' '};
    if (skipping_) {
      while (i_ < t_.size() && t_[i_] == Unit{' '}) ++i_;
    }
    const std::size_t begin = i_;
    if (!quoting_ || i_ == t_.size() || t_[i_] != quote_) {
      text_part(f, false);
      f.raw = t_.substr(begin, i_ - begin);
      sink_.field(f);
      return true;
    }
    f.quoted = true;
    ++i_;
    const bool closed = quoted_part(f);
    if (closed) text_part(f, true);
    sink_.field(f);
    return closed;
  }

  // Inside quotes, up to the one that closes them.
  bool quoted_part(Facts& f) {
    const std::size_t begin = i_;
    while (i_ < t_.size()) {
      const Unit u = t_[i_];
      if (escaping_ && u == escape_) {
        f.escaped = true;
        take_escaped();
      } else if (u == quote_) {
        if (i_ + 1 == t_.size() || t_[i_ + 1] != quote_) {
          f.raw = t_.substr(begin, i_++ - begin);
          return true;
        }
        sink_.literal(u);  // a doubled quote
        i_ += 2;
      } else if (is_break(u)) {
        take_break(true);
      } else {
        sink_.literal(u);
        ++i_;
      }
    }
    f.raw = t_.substr(begin);
    return false;
  }

  // Text as it stands up to a delimiter or a break: a field without quotes, or the rest of one
  // after its closing quote (after_quote), where a quote is text too.
  void text_part(Facts& f, bool after_quote) {
    while (i_ < t_.size()) {
      const Unit u = t_[i_];
      if (one_delimiter_ ? u == delimiter_ : delimiter_here() != 0) return;
      if (is_break(u) && !one_) return;
      if (after_quote && u != Unit{' '} && u != Unit{'\t'}) f.after = true;
      if (escaping_ && u == escape_) {
        f.escaped = true;
        take_escaped();
      } else if (is_break(u)) {
        take_break(true);  // the record is given: its breaks are in it
      } else {
        sink_.literal(u);
        ++i_;
      }
    }
  }

  // The units of the delimiter that starts here: 1, 2 for a pair of UTF-16 units, or 0.
  std::size_t delimiter_here() const {
    if (i_ == t_.size()) return 0;
    if (one_delimiter_) return t_[i_] == delimiter_ ? 1 : 0;
    return delimiter_width(t_.substr(i_, 2));
  }
  std::size_t delimiter_width(std::basic_string_view<Unit> at) const {
    if (at.empty()) return 0;
    const std::basic_string_view<Unit> d = rule_.delimiters;
    for (std::size_t k = 0; k < d.size(); ++k) {
      if (is_high(d[k]) && k + 1 < d.size()) {
        if (at.size() > 1 && at[0] == d[k] && at[1] == d[k + 1]) return 2;
        ++k;
      }
    }
    for (std::size_t k = 0; k < d.size(); ++k) {
      if (is_high(d[k]) && k + 1 < d.size()) {
        ++k;
      } else if (d[k] == at[0]) {
        return 1;
      }
    }
    return 0;
  }

  // The escape and the unit after it, literal; a break then ends only the physical line.
  void take_escaped() {
    if (++i_ == t_.size()) return;
    if (is_break(t_[i_])) {
      take_break(true);
    } else {
      sink_.literal(t_[i_++]);
    }
  }
  // A break, CR LF as one; literal when it is part of a field.
  void take_break(bool literal) {
    const Unit u = t_[i_++];
    if (literal) sink_.literal(u);
    if (u == Unit{'\r'} && i_ < t_.size() && t_[i_] == Unit{'\n'}) {
      if (literal) sink_.literal(t_[i_]);
      ++i_;
    }
    ++line_;
  }

  const BasicFieldRule<Unit>& rule_;
  Sink& sink_;
  const bool quoting_, escaping_;
  const Unit quote_, escape_;
  const bool one_delimiter_;  // and no pair
  const Unit delimiter_;
  bool skipping_ = false;
  std::basic_string_view<Unit> t_;
  bool one_ = false;
  std::size_t i_ = 0;
  std::uint64_t line_ = 1;
};

template <class Unit, class Sink>
void read_fields(std::basic_string_view<Unit> text, const BasicFieldRule<Unit>& rule, Sink& sink,
                 Records given = Records::Many) {
  FieldReader<Unit, Sink>(rule, sink).read(text, given);
}

}  // namespace check::text
