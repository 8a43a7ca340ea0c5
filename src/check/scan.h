// Inside the engine: how bytes become lines. The scanner decodes a byte stream; its kernels
// classify whole blocks, the byte-wise decoder takes what they leave; LineFeed hands each
// finished line to the sink. Tests include this header to compare the tiers with a model.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lines.h"

namespace check::detail {

// The delimiters as the vector kernels compare them: at most kVectorMax, each as its UTF-8
// bytes, its UTF-16 unit and its UTF-32 value.
struct VectorDelimiters {
  static constexpr int kMax = 4;
  int count = 0;
  std::array<std::array<std::uint8_t, 4>, kMax> bytes{};
  std::array<int, kMax> length{};
  std::array<std::uint16_t, kMax> units{};  // UTF-16: the unit, or a pair's high unit
  std::array<std::uint16_t, kMax> low{};    // a pair's low unit; 0 for a single unit
  std::array<std::uint32_t, kMax> values{};
  bool replacement = false;  // U+FFFD is one: in UTF-32 every value that is no character counts
  bool multibyte = false;    // one is not ASCII, so several bytes in UTF-8
  bool pairs = false;        // one is beyond U+FFFF, a surrogate pair in UTF-16
};

// The delimiter text as a set of delimiters, in the forms the scanners want. A character up to
// U+FFFF (a lone surrogate too) matches each unit equal to it; a character beyond it matches
// only its whole surrogate pair, once. LF and CR are left out: a break character is part of no
// line, so it can never be counted as a delimiter.
class DelimiterSet {
 public:
  static constexpr int kVectorMax = VectorDelimiters::kMax;

  explicit DelimiterSet(std::u16string_view text);

  bool contains(char16_t unit) const {
    if (unit < 0x80) return (ascii_bits_[unit >> 6] >> (unit & 63)) & 1;
    return others_.find(unit) != std::u16string::npos;
  }
  // Whether the units high then low are one of the delimiters beyond U+FFFF.
  bool pair(char16_t high, char16_t low) const {
    for (std::size_t i = 0; i < pairs_.size(); i += 2) {
      if (pairs_[i] == high && pairs_[i + 1] == low) return true;
    }
    return false;
  }
  bool has_pairs() const { return !pairs_.empty(); }

  const VectorDelimiters& vector() const { return vector_; }
  // Whether the kernels of an encoding can count these delimiters. A UTF-8 kernel cannot tell
  // which U+FFFD an ill-formed sequence becomes, and a surrogate unit alone is half of
  // characters that UTF-8 and UTF-32 store whole; those go byte-wise.
  bool vector_utf8() const { return fits_ && !vector_.replacement && !surrogate_; }
  bool vector_utf16() const { return fits_; }
  bool vector_utf32() const { return fits_ && !surrogate_; }

 private:
  std::array<std::uint64_t, 2> ascii_bits_{};
  std::u16string others_;  // the other single units
  std::u16string pairs_;   // high and low unit of each delimiter beyond U+FFFF
  VectorDelimiters vector_;
  bool fits_ = true;
  bool surrogate_ = false;
};

// The line being read and the hand-off of finished lines to the sink. The byte-wise decoder
// and the kernels both keep their counts here, so either can take over at a block edge.
class LineFeed {
 public:
  explicit LineFeed(LineSink& sink) : sink_(sink), heads_(sink.wants_heads()) { ask_shape(); }

  std::uint64_t units = 0;       // of the line being read
  std::uint64_t delimiters = 0;  // of the line being read
  std::uint64_t start = 0;       // offset of its first byte
  // A CR ended the line being read; it is handed on when the next unit shows whether an LF
  // belongs to the same break.
  bool after_cr = false;
  std::uint64_t cr_at = 0;  // offset of that CR
  // The unit before, of which a pair delimiter may be the high half; a break is no half. Only
  // the UTF-16 kernel needs it kept: in UTF-8 and UTF-32 both halves come from one character.
  char16_t previous = 0;

  // The quoted-field mode: within quotes a break ends the physical line but not the record.
  bool inside = false;

  std::uint64_t lines() const { return number_; }
  // Before the first unit: the first line is number lines + 1.
  void number_after(std::uint64_t lines) {
    number_ = lines;
    first_line_ = lines + 1;
  }

  // Turns on the quoted-field mode, before the first unit. CR and LF cannot be quotes.
  void set_quote(char16_t quote) {
    if (quote == u'\n' || quote == u'\r') return;
    quoting_ = true;
    quote_ = quote;
    // A record is no line of a shape: every one is handed on.
    shape_ = {};
    ask_again_ = false;
  }
  bool quoting() const { return quoting_; }
  char16_t quote_unit() const { return quote_; }
  // A kernel found that the quote which opened last is on the line being read.
  void quote_opened_here() { quote_line_ = number_ + 1; }

  // The sink's shape (LineShape) as lines are compared with it; until one is known no line is
  // alike (a length of kAny cannot occur). Masks instead of branches: a kAny part compares
  // nothing.
  struct Shape {
    std::uint64_t empty = LineShape::kAny;
    std::uint64_t units = LineShape::kAny;
    std::uint64_t units_mask = ~std::uint64_t{0};
    std::uint64_t delimiters = 0;
    std::uint64_t delimiters_mask = 0;
    bool known() const { return empty == 0; }
    bool alike(std::uint64_t line_units, std::uint64_t line_delimiters) const {
      return line_units == empty || (((line_units ^ units) & units_mask) |
                                     ((line_delimiters ^ delimiters) & delimiters_mask)) == 0;
    }
  };
  const Shape& shape() const { return shape_; }

  // Lines found alike by a kernel, counted in bulk; next is where the line after them starts.
  // A kernel counts only lines that end in an LF of its block.
  void add_alike(std::uint64_t lines, std::uint64_t non_empty, std::uint64_t next) {
    if (lines == 0) return;
    number_ += lines;
    alike_lines_.non_empty += non_empty;
    alike_lines_.breaks[static_cast<std::size_t>(Break::Lf)] += lines;
    alike_ = true;
    start = next;
    head_size_ = 0;
  }

  // Hands on the line being read, whose break begins at end, and starts the next one at next.
  // Returns false once the sink is done. Within quotes only the physical line is counted.
  bool hand_on(Break ending, std::uint64_t end, std::uint64_t next) {
    if (inside) {
      ++number_;
      return true;
    }
    // A line of the sink's shape is only counted: no event, and the sink cannot be done by it.
    if (shape_.alike(units, delimiters)) {
      ++number_;
      alike_lines_.non_empty += units != 0 ? 1 : 0;
      // Nothing after the last break is no line of any break.
      if (units != 0 || ending != Break::None)
        ++alike_lines_.breaks[static_cast<std::size_t>(ending)];
      alike_ = true;
      start = next;
      head_size_ = 0;
      units = 0;
      delimiters = 0;
      return true;
    }
    return hand_on_event(ending, end, next);
  }
  // The same as an event, whatever the shape.
  bool hand_on_event(Break ending, std::uint64_t end, std::uint64_t next) {
    give(ending, end, true);
    units = 0;
    delimiters = 0;
    start = next;
    head_size_ = 0;
    first_line_ = number_ + 1;
    return !sink_.done();
  }

  // One UTF-16 unit from the byte-wise decoder, stored at bytes [at, next).
  bool unit(char16_t u, std::uint64_t at, std::uint64_t next, const DelimiterSet& delimiter_set) {
    const char16_t before = previous;
    previous = u;
    if (after_cr) {
      after_cr = false;
      if (u == u'\n') return hand_on(Break::CrLf, cr_at, next);
      if (!hand_on(Break::Cr, cr_at, at)) return false;
    }
    if (u == u'\n') return hand_on(Break::Lf, at, next);
    if (u == u'\r') {
      after_cr = true;
      cr_at = at;
      return true;
    }
    ++units;
    if (quoting_ && u == quote_) {
      inside = !inside;
      if (inside) quote_line_ = number_ + 1;
      return true;
    }
    if (inside) return true;
    if (delimiter_set.contains(u)) ++delimiters;
    if (delimiter_set.has_pairs() && delimiter_set.pair(before, u)) ++delimiters;
    return true;
  }

  void hand_on_held() {
    if (after_cr) {
      after_cr = false;
      hand_on(Break::Cr, cr_at, cr_at + 1);
    }
    tell_alike();
  }

  void finish(std::uint64_t end) {
    if (after_cr) {
      after_cr = false;
      hand_on(Break::Cr, cr_at, end);
    } else {
      hand_on(Break::None, end, end);
    }
    // A record still within quotes at the end is handed on as it is, with the open quote.
    if (inside && !sink_.done()) {
      inside = false;
      give(Break::None, end, true, quote_line_);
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
    if (after_cr) return;  // that line is finished; its event comes with the next unit
    // A record with too many fields may yet hold a quote that never closes, which is the
    // answer then: with a quote, only its end decides.
    if (quoting_) return;
    const LineLimits limits = sink_.limits();
    if (units <= limits.units && delimiters <= limits.delimiters) return;
    give(Break::None, end, false);
  }

  // The bytes now being decoded: [begin, end) of the input, from offset on. Heads are cut from
  // them, and the part of a head still in them is kept before they go.
  void begin_range(const std::uint8_t* begin, const std::uint8_t* end, std::uint64_t offset) {
    range_begin_ = begin;
    range_end_ = end;
    range_offset_ = offset;
  }
  void end_range() {
    tell_alike();
    if (!heads_) return;
    const auto size = static_cast<std::size_t>(range_end_ - range_begin_);
    keep_head(after_cr ? cr_at : range_offset_ + size);
    // While a CR's line waits, the next line may begin with a character this range cuts; its
    // bytes are kept here until the line is known.
    const std::size_t take = std::min(size, last_.size());
    std::copy(last_.begin() + static_cast<std::ptrdiff_t>(take), last_.end(), last_.begin());
    std::copy(range_end_ - take, range_end_, last_.end() - static_cast<std::ptrdiff_t>(take));
  }

 private:
  void ask_shape();
  void give(Break ending, std::uint64_t end, bool complete, std::uint64_t open_quote = 0) {
    tell_alike();
    // The last physical line of an open record is counted already; a line cut short is counted
    // when its break comes, should the scan read on.
    if (open_quote == 0 && complete) ++number_;
    const std::uint64_t number = quoting_ ? first_line_ : number_ + (complete ? 0 : 1);
    LineEvent event{number,  units, delimiters,
                    ending,  start, heads_ ? head(end) : std::span<const std::byte>{},
                    complete};
    if (quoting_) event.record = ++records_;
    event.open_quote = open_quote;
    sink_.line(event);
    if (ask_again_) ask_shape();
  }

  void keep_head(std::uint64_t end) {
    std::uint64_t from = start + head_size_;
    const std::uint64_t to = std::min(end, start + LineSink::kHeadBytes);
    const std::uint64_t kept = last_.size();
    if (from < range_offset_ && from + kept >= range_offset_) {
      for (; from < range_offset_ && from < to; ++from) {
        head_[head_size_++] =
            std::byte{last_[static_cast<std::size_t>(kept - (range_offset_ - from))]};
      }
    }
    if (from < range_offset_) from = range_offset_;
    for (; from < to; ++from) head_[head_size_++] = std::byte{range_begin_[from - range_offset_]};
  }
  std::span<const std::byte> head(std::uint64_t end) {
    // A line that lies wholly in the bytes now being decoded is shown in place, uncopied: the
    // common case, and a copy per line would cost a report a third of its speed.
    // (A line that began in this range ends in it too; after the range, a non-empty line's head
    // has been kept and head_size_ is no longer 0.)
    if (head_size_ == 0 && start >= range_offset_) [[likely]] {
      const auto length = std::min<std::uint64_t>(end - start, LineSink::kHeadBytes);
      return {reinterpret_cast<const std::byte*>(range_begin_ + (start - range_offset_)),
              static_cast<std::size_t>(length)};
    }
    keep_head(end);
    // Kept at a range edge, the first bytes of a break that was not yet complete are no part.
    const std::uint64_t length = end > start ? end - start : 0;
    return {head_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(length, head_size_))};
  }

  LineSink& sink_;
  bool heads_;
  std::uint64_t number_ = 0;  // physical lines finished
  bool quoting_ = false;
  char16_t quote_ = 0;
  std::uint64_t first_line_ = 1;  // where the record being read starts
  std::uint64_t records_ = 0;
  std::uint64_t quote_line_ = 0;  // where the last quote that opened was
  const std::uint8_t* range_begin_ = nullptr;
  const std::uint8_t* range_end_ = nullptr;
  std::uint64_t range_offset_ = 0;
  std::array<std::byte, LineSink::kHeadBytes> head_{};
  std::array<std::uint8_t, 4> last_{};  // the input's last bytes before this range
  std::size_t head_size_ = 0;
  Shape shape_;
  bool ask_again_ = false;
  bool alike_ = false;  // lines were taken as alike that the sink has not heard of
  AlikeLines alike_lines_;
};

// What a kernel took: whole blocks from a character boundary to one, and the ill-formed
// sequences in them, each read as U+FFFD.
struct KernelResult {
  std::size_t consumed = 0;
  std::uint64_t replaced = 0;
};

// A kernel for one encoding. offset is the input offset of begin. It returns early once the
// sink is done; the scanner asks the sink, not the kernel.
using KernelScan = KernelResult (*)(LineFeed&, const DelimiterSet&, const std::uint8_t* begin,
                                    const std::uint8_t* end, std::uint64_t offset);

struct Kernels {
  KernelScan utf8 = nullptr;
  KernelScan utf16le = nullptr;
  KernelScan utf16be = nullptr;
  KernelScan utf32le = nullptr;
  KernelScan utf32be = nullptr;
};

// The kernels of a tier; all null for Kernel::Scalar (and for a tier this build lacks).
const Kernels& kernels(Kernel tier);

// Decodes a byte stream block by block and hands every finished line to the sink. Nothing is
// kept but a few bytes of an unfinished character, so memory stays the same for any file.
class Scanner {
 public:
  Scanner(std::u16string_view delimiters, LineSink& sink, Kernel tier = default_kernel());

  // Returns false once the sink is done; the rest of the input need not be read.
  bool feed(const std::byte* data, std::size_t size);
  // The end of the input: finishes the last line as the line-break rules say.
  void finish();
  // A read failed: a line that a CR ended is complete, so it is handed on before the error.
  void fail();
  // The quoted-field mode (Options::quote), before the first feed.
  void quote(char16_t unit);
  // Starts at offset, where a line starts, in an input whose first bytes showed it to be in
  // encoding: a later part of a file, read on its own. Before the first feed.
  // Its lines are numbered after lines_before.
  void start_at(Encoding encoding, std::uint64_t offset, std::uint64_t lines_before = 0) {
    encoding_ = encoding;
    offset_ = offset;
    lines_.start = offset;
    lines_.number_after(lines_before);
  }
  bool quoting() const { return lines_.quoting(); }

  Encoding encoding() const { return encoding_; }
  bool byte_order_mark() const { return mark_skipped_ > 0; }
  std::uint64_t bytes() const { return offset_; }
  std::uint64_t replaced() const { return replaced_; }
  std::uint64_t lines() const { return lines_.lines(); }

 private:
  bool decide_encoding(bool at_end);
  bool decode_range(const std::uint8_t* begin, const std::uint8_t* end, std::uint64_t offset);
  bool feed_decoded(const std::uint8_t* p, const std::uint8_t* end);
  // The byte-wise decoder, over [p, end), or only as far as a character it holds is finished
  // when to_boundary is set.
  bool utf8_bytes(const std::uint8_t*& p, const std::uint8_t* end, bool to_boundary);
  bool wide_bytes(const std::uint8_t*& p, const std::uint8_t* end, bool to_boundary);
  bool code_point(std::uint32_t cp, std::uint64_t at, std::uint64_t next);
  bool done() const { return sink_.done(); }
  std::uint64_t at(const std::uint8_t* p) const {
    return range_offset_ + static_cast<std::uint64_t>(p - range_begin_);
  }
  bool unit(char16_t u, std::uint64_t at, std::uint64_t next) {
    return lines_.unit(u, at, next, delimiters_);
  }
  bool replacement(std::uint64_t at, std::uint64_t next) {
    ++replaced_;
    return unit(0xFFFD, at, next);
  }

  DelimiterSet delimiters_;
  LineSink& sink_;
  LineFeed lines_;
  Kernels kernels_;
  Encoding encoding_ = Encoding::Unknown;
  std::array<std::uint8_t, 4> mark_{};  // the first bytes, until the byte-order mark is known
  std::size_t mark_size_ = 0;
  std::size_t mark_skipped_ = 0;
  std::uint64_t offset_ = 0;  // bytes fed so far
  const std::uint8_t* range_begin_ = nullptr;
  std::uint64_t range_offset_ = 0;
  std::uint64_t replaced_ = 0;
  // An unfinished character: its bytes so far (UTF-16, UTF-32) or what UTF-8 still expects.
  std::array<std::uint8_t, 4> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t pending_at_ = 0;  // offset of its first byte
  std::uint32_t cp_ = 0;          // UTF-8: code point bits so far
  int need_ = 0;                  // UTF-8: continuation bytes still expected
  std::uint8_t low_ = 0x80;       // UTF-8: range of the next continuation byte
  std::uint8_t high_ = 0xBF;
};

}  // namespace check::detail
