// Inside the engine: the assembly of lines from decoded units and their hand-off to the sink.
// The byte-wise decoder and the kernels both add to the line being read here, so that either
// can take over at a block edge; the sink says through its shape which lines it need not see.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "lines.h"

namespace check::detail {

class DelimiterSet;

// The line being read, as the byte-wise decoder and the kernels keep it between hand-offs. A
// kernel may hold these in registers over a block and store them back before it hands a line on.
struct OpenLine {
  std::uint64_t units = 0;       // so far
  std::uint64_t delimiters = 0;  // so far
  std::uint64_t start = 0;       // offset of its first byte
  // A CR ended it; it is handed on when the next unit shows whether an LF belongs to the break.
  bool after_cr = false;
  std::uint64_t cr_at = 0;  // offset of that CR
  // The unit before, of which a pair delimiter may be the high half; a break is no half. Only
  // the UTF-16 kernel needs it kept: in UTF-8 and UTF-32 both halves come from one character.
  char16_t previous = 0;
  // It began with the comment unit (Options::comment): the rest of it is passed over.
  bool comment = false;
};

// The quoted-field mode, read as the loaders read it: a quote opens a quoted field only where a
// field starts (at the start, after a break or a delimiter), and anywhere else it is a literal
// character. Inside, breaks end the physical line but not the record, and delimiters do not
// count; the next quote closes the field, and a quote right after that one opens it again, so
// that a doubled quote reads as a literal one.
struct QuoteState {
  bool on = false;
  char16_t unit = 0;
  bool inside = false;
  // Outside: whether a quote at the next unit would open a quoted field, as the unit before it
  // was a break, a delimiter or a closing quote (or there was none).
  bool may_open = true;
  std::uint64_t opened_line = 0;  // where the last quote that opened was
  // An escape unit, which makes the next unit literal (Options::escape).
  bool escapes = false;
  char16_t escape = 0;
  bool escaped = false;     // the next unit is literal
  bool escaped_cr = false;  // a literal CR was the last unit: an LF right after is its break
  // With the sink's findings (TextFindings): where the quotes read as literal are.
  bool findings = false;
  bool closed = false;  // the last unit closed a quoted field
  // The last unit followed a closing quote and is the high half of a pair delimiter, at byte
  // pair_at: text after the quote unless the next unit completes the pair.
  bool pair_after_close = false;
  std::uint64_t pair_at = 0;
  // Outside quotes: the field so far is empty or only spaces and tabs (it starts after a break
  // or a delimiter, not after a closing quote). A quote after such spaces is literal.
  bool blank = true;
  // Spaces where a field starts are no part of it (Options::skip_initial_space): a quote after
  // them opens the field.
  bool skip_space = false;
};

// Lines that are comments (Options::comment): those whose first unit is this one.
struct CommentRule {
  bool on = false;
  char16_t unit = 0;
};

// The first bytes of the line being read, for a sink that wants them (LineSink::wants_heads).
// A line that lies wholly in the bytes being decoded is shown in place; the part of one that
// began before them was kept as they went.
class HeadCapture {
 public:
  explicit HeadCapture(bool wanted) : wanted_(wanted) {}
  bool wanted() const { return wanted_; }

  void begin_range(const std::uint8_t* begin, const std::uint8_t* end, std::uint64_t offset) {
    range_begin_ = begin;
    range_end_ = end;
    range_offset_ = offset;
  }
  // Before the bytes go: keeps what of the head of the line from start they hold, up to `to`,
  // and their last bytes, in which a line a CR's break waits for may begin.
  void end_range(std::uint64_t start, std::uint64_t to) {
    keep(start, to);
    const auto size = static_cast<std::size_t>(range_end_ - range_begin_);
    const std::size_t take = std::min(size, last_.size());
    std::copy(last_.begin() + static_cast<std::ptrdiff_t>(take), last_.end(), last_.begin());
    std::copy(range_end_ - take, range_end_, last_.end() - static_cast<std::ptrdiff_t>(take));
  }
  std::uint64_t range_end() const {
    return range_offset_ + static_cast<std::uint64_t>(range_end_ - range_begin_);
  }
  void next_line() { size_ = 0; }

  // The head of the line from start whose break begins at end.
  std::span<const std::byte> head(std::uint64_t start, std::uint64_t end) {
    // In place, uncopied: the common case, and a copy per line would cost a report a third of
    // its speed. (A line that began in this range ends in it too; after the range, a non-empty
    // line's head has been kept and size_ is no longer 0.)
    if (size_ == 0 && start >= range_offset_) [[likely]] {
      const auto length = std::min<std::uint64_t>(end - start, LineSink::kHeadBytes);
      return {reinterpret_cast<const std::byte*>(range_begin_ + (start - range_offset_)),
              static_cast<std::size_t>(length)};
    }
    keep(start, end);
    // Kept at a range edge, the first bytes of a break that was not yet complete are no part.
    const std::uint64_t length = end > start ? end - start : 0;
    return {kept_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(length, size_))};
  }

 private:
  void keep(std::uint64_t start, std::uint64_t end) {
    std::uint64_t from = start + size_;
    const std::uint64_t to = std::min(end, start + LineSink::kHeadBytes);
    const std::uint64_t held = last_.size();
    if (from < range_offset_ && from + held >= range_offset_) {
      for (; from < range_offset_ && from < to; ++from) {
        kept_[size_++] = std::byte{last_[static_cast<std::size_t>(held - (range_offset_ - from))]};
      }
    }
    if (from < range_offset_) from = range_offset_;
    for (; from < to; ++from) kept_[size_++] = std::byte{range_begin_[from - range_offset_]};
  }

  bool wanted_;
  const std::uint8_t* range_begin_ = nullptr;
  const std::uint8_t* range_end_ = nullptr;
  std::uint64_t range_offset_ = 0;
  std::array<std::byte, LineSink::kHeadBytes> kept_{};
  std::size_t size_ = 0;
  std::array<std::uint8_t, 4> last_{};  // the input's last bytes before this range
};

// Assembles lines from units and hands each finished one to the sink: an event, or only a count
// when the line is of the sink's shape.
class LineAssembler {
 public:
  explicit LineAssembler(LineSink& sink)
      : sink_(sink), heads_(sink.wants_heads()), findings_(sink.findings()) {
    ask_shape();
  }

  OpenLine open;
  QuoteState quote;

  std::uint64_t lines() const { return number_; }
  // Before the first unit: the first line is number lines + 1.
  void number_after(std::uint64_t lines, std::uint64_t start) {
    line_start_ = start;
    number_ = lines;
    first_line_ = lines + 1;
  }

  // Turns on the quoted-field mode, before the first unit. CR and LF cannot be quotes.
  void set_quote(char16_t unit) {
    if (unit == u'\n' || unit == u'\r') return;
    quote.on = true;
    quote.unit = unit;
    quote.findings = findings_ != nullptr;
  }
  // The escape of the quoted-field mode, after set_quote. A break or the quote cannot be one.
  void set_escape(char16_t unit) {
    if (!quote.on || unit == u'\n' || unit == u'\r' || unit == quote.unit) return;
    quote.escapes = true;
    quote.escape = unit;
  }
  // Spaces that start a field are passed over (Options::skip_initial_space), after set_quote.
  void set_skip_space() { quote.skip_space = quote.on; }
  // Comment lines (Options::comment). A break cannot start one.
  void set_comment(char16_t unit) {
    if (unit == u'\n' || unit == u'\r') return;
    comment_ = {true, unit};
  }
  bool comments() const { return comment_.on; }
  char16_t comment_unit() const { return comment_.unit; }
  // Whether u is taken as part of a comment line: its first unit, or any after it. Not within
  // a record, so a quoted field's line that starts with it is data.
  bool comment_unit(char16_t u) {
    if (open.comment) return true;
    if (u != comment_.unit || open.units != 0 || quote.inside) return false;
    open.comment = true;
    quote.may_open = false;
    return true;
  }
  // An escaped line break: the physical line ends, the record goes on.
  void escaped_break(std::uint64_t next) {
    ++number_;
    line_start_ = next;
  }
  // The LF of an escaped CR LF, which is part of that one break: the line starts after it.
  void escaped_lf(std::uint64_t next) { line_start_ = next; }
  // Passes over the first n physical lines (Options::skip_lines), after set_quote and
  // set_escape: read as plain lines, with no quote, no escape and no shape, and handed to no
  // sink. After them the quoted-field mode starts afresh and the sink is asked for its shape.
  void skip(std::uint64_t n) {
    if (n == 0) return;
    skip_ = n;
    skipped_quote_ = quote;
    quote = QuoteState{};
    shape_ = Shape{};
  }
  bool skipping() const { return skip_ != 0; }

  // Within a record that the last break did not end: inside quotes, or after an escaped break,
  // which leaves the record its units so far (an escape is one).
  bool within_record() const { return quote.inside || (quote.escapes && open.units != 0); }

  // A kernel found that the quote which opened last is on the line being read, or on the one
  // lines_back before it.
  void quote_opened_here(std::uint64_t lines_back = 0) {
    quote.opened_line = number_ + 1 - lines_back;
  }

  // The sink's shape (LineShape) as lines are compared with it; until one is known no line is
  // alike (a length of kAny cannot occur). Masks instead of branches: a kAny part compares
  // nothing.
  struct Shape {
    std::uint64_t empty = LineShape::kAny;
    std::uint64_t units = LineShape::kAny;
    std::uint64_t units_mask = ~std::uint64_t{0};
    std::uint64_t delimiters = 0;
    std::uint64_t delimiters_mask = 0;
    std::uint8_t breaks = 0;  // LineShape::breaks, with the bit of Break::None
    // Whether the kernels may count lines in bulk: they count lines that end in an LF and
    // take an empty one as alike.
    bool bulk = false;
    bool known() const { return bulk; }
    // The counts alone; an empty line is alike when the shape takes empty lines, and may be by
    // the counts (one field, or a shape that compares nothing): hand_on tells them apart.
    bool alike(std::uint64_t line_units, std::uint64_t line_delimiters) const {
      return line_units == empty || (((line_units ^ units) & units_mask) |
                                     ((line_delimiters ^ delimiters) & delimiters_mask)) == 0;
    }
    bool alike(std::uint64_t line_units, std::uint64_t line_delimiters, Break ending) const {
      return alike(line_units, line_delimiters) &&
             ((breaks >> static_cast<int>(ending)) & 1) != 0 && (line_units != 0 || empty == 0);
    }
  };
  const Shape& shape() const { return shape_; }

  // Lines found alike by a kernel, counted in bulk; next is where the line after them starts.
  // A kernel counts only lines that end in an LF of its block, outside quotes: each a record.
  void add_alike(std::uint64_t lines, std::uint64_t non_empty, std::uint64_t next) {
    if (lines == 0) return;
    line_start_ = next;
    number_ += lines;
    records_ += lines;
    first_line_ = number_ + 1;
    alike_lines_.non_empty += non_empty;
    alike_lines_.breaks[static_cast<std::size_t>(Break::Lf)] += lines;
    alike_ = true;
    next_line(next);
  }

  // LFs inside quotes that a kernel took after add_alike: n physical lines ended within records,
  // of which open_within within the record being read, and the line being read starts at
  // line_start. With records counted (recorded), that record's first line is further back.
  void add_within(std::uint64_t n, std::uint64_t open_within, std::uint64_t line_start,
                  bool recorded) {
    number_ += n;
    line_start_ = line_start;
    if (recorded) first_line_ = number_ + 1 - open_within;
  }

  // Hands on the line being read, whose break begins at end, and starts the next one at next.
  // Returns false once the sink is done. Within quotes only the physical line is counted.
  bool hand_on(Break ending, std::uint64_t end, std::uint64_t next) {
    line_start_ = next;
    if (quote.inside) {
      ++number_;
      return true;
    }
    // A line of the sink's shape is only counted: no event, and the sink cannot be done by it.
    if (shape_.alike(open.units, open.delimiters, ending)) {
      ++number_;
      ++records_;
      first_line_ = number_ + 1;
      alike_lines_.non_empty += open.units != 0 ? 1 : 0;
      if (open.comment) [[unlikely]]
        ++alike_lines_.comments;
      // Nothing after the last break is no line of any break; a comment there is one.
      if (open.units != 0 || open.comment || ending != Break::None)
        ++alike_lines_.breaks[static_cast<std::size_t>(ending)];
      alike_ = true;
      next_line(next);
      return true;
    }
    return hand_on_event(ending, end, next);
  }
  // The same as an event, whatever the shape.
  bool hand_on_event(Break ending, std::uint64_t end, std::uint64_t next) {
    give(ending, end, next, true);
    next_line(next);
    first_line_ = number_ + 1;
    return !sink_.done();
  }

  // One UTF-16 unit from the byte-wise decoder, stored at bytes [at, next).
  bool unit(char16_t u, std::uint64_t at, std::uint64_t next, const DelimiterSet& delimiter_set);
  bool escaped_unit(char16_t u, std::uint64_t next);

  // What the text holds, for the sink's findings; null when it wants none.
  TextFindings* findings() const { return findings_; }
  // Whether the kernels count NUL and U+FEFF (TextFinding::Nul, InnerBom): with findings.
  bool specials() const { return findings_ != nullptr; }
  // The bytes of a code unit, for columns; set once the encoding is known.
  void set_unit_bytes(std::uint64_t bytes) { unit_bytes_ = bytes; }
  std::uint64_t records() const { return records_; }
  std::uint64_t line_start() const { return line_start_; }
  // After finish: whether the last line had no bytes (the input ended in a break, or was empty).
  bool ended_empty() const { return ended_empty_; }
  // A finding at byte at of the line being read (after a CR that waits, the line after it).
  void note(TextFinding f, std::uint64_t at, bool with_record) {
    const bool cr = open.after_cr;
    findings_->add(f, {line_here(), with_record ? records_ + 1 + (cr && !quote.inside ? 1 : 0) : 0,
                       at, (at - start_here()) / unit_bytes_ + 1});
  }
  // The physical line the next unit is on, and where that line starts: after a CR that waits
  // for its next unit, the line after it.
  std::uint64_t line_here() const { return number_ + 1 + (open.after_cr ? 1 : 0); }
  std::uint64_t start_here() const {
    return open.after_cr ? open.cr_at + unit_bytes_ : line_start_;
  }
  // The same at a place a kernel worked out.
  void note(TextFinding f, const Place& place) { findings_->add(f, place); }

  void hand_on_held() {
    if (open.after_cr) {
      open.after_cr = false;
      hand_on(Break::Cr, open.cr_at, open.cr_at + 1);
    }
    tell_alike();
  }

  void finish(std::uint64_t end) {
    if (quote.pair_after_close) note(TextFinding::TextAfterQuote, quote.pair_at, true);
    ended_empty_ = !open.after_cr && line_start_ == end;
    const bool broken_off = open.after_cr || ended_empty_;
    if (open.after_cr) {
      open.after_cr = false;
      hand_on(Break::Cr, open.cr_at, end);
    } else {
      hand_on(Break::None, end, end);
    }
    // A record still within quotes at the end is handed on as it is, with the open quote.
    if (quote.inside && !sink_.done()) {
      quote.inside = false;
      give(Break::None, end, end, true, quote.opened_line, broken_off);
    }
    tell_alike();
  }

  // Hands the sink the count of lines taken as alike since it last heard of them.
  void tell_alike() {
    if (!alike_) return;
    alike_ = false;
    sink_.alike(alike_lines_);
    alike_lines_ = {};
  }

  // Hands on the line being read unfinished when it has passed the sink's limits.
  void cut_if_past_limits(std::uint64_t end) {
    if (open.after_cr) return;  // that line is finished; its event comes with the next unit
    if (skip_ != 0) return;     // passed over: never compared
    // A record with too many fields may yet hold a quote that never closes, which is the
    // answer then: with a quote, only its end decides.
    if (quote.on) return;
    const LineLimits limits = sink_.limits();
    if (open.units <= limits.units && open.delimiters <= limits.delimiters) return;
    give(Break::None, end, end, false);
  }

  // The bytes now being decoded: [begin, end) of the input, from offset on.
  void begin_range(const std::uint8_t* begin, const std::uint8_t* end, std::uint64_t offset) {
    head_.begin_range(begin, end, offset);
  }
  void end_range() {
    tell_alike();
    if (heads_) head_.end_range(open.start, open.after_cr ? open.cr_at : head_.range_end());
  }

 private:
  void ask_shape();
  // The steps of unit(), after a CR's line and a pair's second half are dealt with.
  bool line_break(char16_t u, std::uint64_t at, std::uint64_t next);
  void escape_unit(std::uint64_t at, bool after_close);
  void quote_unit(std::uint64_t at, bool after_close);
  void field_unit(char16_t u, char16_t before, std::uint64_t at, bool after_close,
                  const DelimiterSet& delimiter_set);
  // The one reset after a line: the next one starts at next.
  void next_line(std::uint64_t next) {
    open.units = 0;
    open.delimiters = 0;
    open.start = next;
    open.comment = false;
    head_.next_line();
  }
  void give(Break ending, std::uint64_t end, std::uint64_t next, bool complete,
            std::uint64_t open_quote = 0, bool broken_off = false) {
    if (skip_ != 0) [[unlikely]]
      return pass_over();
    tell_alike();
    // The last physical line of an open record is counted already; a line cut short is counted
    // when its break comes, should the scan read on.
    if (open_quote == 0 && complete) ++number_;
    const std::uint64_t number = quote.on ? first_line_ : number_ + (complete ? 0 : 1);
    LineEvent event{
        number,  open.units, open.delimiters,
        ending,  open.start, heads_ ? head_.head(open.start, end) : std::span<const std::byte>{},
        complete};
    if (quote.on) event.record = ++records_;
    event.open_quote = open_quote;
    event.broken_off = broken_off;
    event.comment = open.comment;
    event.next = next;
    sink_.line(event);
    if (ask_again_) ask_shape();
  }

  // A line passed over ends: counted, not heard.
  void pass_over() {
    ++number_;
    if (--skip_ != 0) return;
    quote = skipped_quote_;
    ask_shape();
  }

  LineSink& sink_;
  bool heads_;
  TextFindings* findings_;
  std::uint64_t unit_bytes_ = 1;
  std::uint64_t line_start_ = 0;  // offset of the physical line being read
  bool ended_empty_ = false;
  HeadCapture head_{heads_};
  std::uint64_t number_ = 0;      // physical lines finished
  std::uint64_t first_line_ = 1;  // where the record being read starts
  std::uint64_t records_ = 0;
  Shape shape_;
  bool ask_again_ = false;
  bool alike_ = false;  // lines were taken as alike that the sink has not heard of
  AlikeLines alike_lines_;
  std::uint64_t skip_ = 0;  // lines still to pass over
  QuoteState skipped_quote_;
  CommentRule comment_;
};

}  // namespace check::detail
