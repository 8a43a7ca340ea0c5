// Inside the engine: how bytes become lines. The scanner decodes a byte stream; its kernels
// classify whole blocks, the byte-wise decoder takes what they leave; the line assembler hands
// each finished line to the sink. Tests include this header to compare the tiers with a model.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernels/kernels.h"
#include "lines.h"
#include "scan/line_assembly.h"

namespace check::detail {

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
  // Whether a delimiter beyond U+FFFF has this high unit.
  bool begins_pair(char16_t high) const {
    for (std::size_t i = 0; i < pairs_.size(); i += 2) {
      if (pairs_[i] == high) return true;
    }
    return false;
  }

  const VectorDelimiters& vector() const { return vector_; }
  // Whether every delimiter is in vector(): at most kVectorMax of them.
  bool fits_vector() const { return fits_; }
  bool has_surrogate() const { return surrogate_; }  // a lone surrogate unit is one

 private:
  // Each false when it adds nothing: a break, or a delimiter met before.
  bool add_unit(char16_t u);
  bool add_pair(char16_t high, char16_t low);
  void add_vector(std::uint32_t cp, char16_t unit, char16_t low);

  std::array<std::uint64_t, 2> ascii_bits_{};
  std::u16string others_;  // the other single units
  std::u16string pairs_;   // high and low unit of each delimiter beyond U+FFFF
  VectorDelimiters vector_;
  bool fits_ = true;
  bool surrogate_ = false;
};

// The rules beyond delimiters and quotes that only the byte-wise decoder reads, as a part reader
// hands them on to its parts' scanners.
struct LineRules {
  std::optional<char16_t> comment;
  bool skip_initial_space = false;
};

// One UTF-16 unit from the byte-wise decoder.
inline bool LineAssembler::unit(char16_t u, std::uint64_t at, std::uint64_t next,
                                const DelimiterSet& delimiter_set) {
  if (findings_ != nullptr && (u == 0 || u == 0xFEFF)) [[unlikely]] {
    note(u == 0 ? TextFinding::Nul : TextFinding::InnerBom, at, false);
  }
  if (quote.escapes && (quote.escaped || quote.escaped_cr)) [[unlikely]] {
    if (escaped_unit(u, next)) return true;
  }
  const char16_t before = open.previous;
  open.previous = u;
  if (open.after_cr) {
    open.after_cr = false;
    if (u == u'\n') return hand_on(Break::CrLf, open.cr_at, next);
    if (!hand_on(Break::Cr, open.cr_at, at)) return false;
  }
  // Whether this unit follows a closing quote, for the findings.
  const bool after_close = quote.closed;
  quote.closed = false;
  if (quote.pair_after_close) [[unlikely]] {
    quote.pair_after_close = false;
    if (!delimiter_set.pair(before, u)) note(TextFinding::TextAfterQuote, quote.pair_at, true);
  }
  if (u == u'\n' || u == u'\r') return line_break(u, at, next);
  if (comment_.on) [[unlikely]] {
    if (comment_unit(u)) return true;
  }
  ++open.units;
  if (quote.escapes && u == quote.escape) [[unlikely]] {
    escape_unit(at, after_close);
  } else if (quote.on && u == quote.unit) {
    quote_unit(at, after_close);
  } else if (!quote.inside) {
    field_unit(u, before, at, after_close, delimiter_set);
  }
  return true;
}

// A break from the byte-wise decoder: an LF is handed on, a CR waits for the next unit.
inline bool LineAssembler::line_break(char16_t u, std::uint64_t at, std::uint64_t next) {
  quote.may_open = true;
  quote.blank = !quote.inside;
  if (u == u'\n') return hand_on(Break::Lf, at, next);
  open.after_cr = true;
  open.cr_at = at;
  return true;
}

// The escape unit, at byte at: the next unit is literal.
inline void LineAssembler::escape_unit(std::uint64_t at, bool after_close) {
  if (after_close && quote.findings) note(TextFinding::TextAfterQuote, at, true);
  quote.escaped = true;
  quote.may_open = false;
  quote.blank = false;
}

// The quote unit, at byte at: it opens or closes a quoted field, or is a literal quote.
inline void LineAssembler::quote_unit(std::uint64_t at, bool after_close) {
  if (quote.inside) {  // it closes; one right after it opens again
    quote.inside = false;
    quote.may_open = true;
    quote.closed = true;
  } else if (quote.may_open) {
    quote.inside = true;
    quote.may_open = false;
    // Right after a closing quote it is a doubled quote: the field opened before.
    if (!after_close) quote_opened_here();
  } else if (quote.findings) {
    // A literal quote, in a field that did not start with one: text, and no delimiter.
    note(quote.blank ? TextFinding::Whitespace : TextFinding::StrayQuote, at, true);
  }
  quote.blank = false;
}

// Any other unit outside quotes, at byte at, before it the unit before: a delimiter, or text.
inline void LineAssembler::field_unit(char16_t u, char16_t before, std::uint64_t at,
                                      bool after_close, const DelimiterSet& delimiter_set) {
  // A unit may be a delimiter of its own and end a pair that is one too: it counts as both.
  std::uint64_t found = delimiter_set.contains(u) ? 1 : 0;
  if (delimiter_set.has_pairs() && delimiter_set.pair(before, u)) ++found;
  open.delimiters += found;
  // A space where a field starts leaves it starting there, when spaces are passed over.
  const bool skipped =
      quote.skip_space && found == 0 && u == u' ' && quote.may_open && !after_close;
  if (!skipped) [[likely]]
    quote.may_open = found != 0;
  if (quote.findings) [[unlikely]] {
    if (after_close && found == 0) {
      // The first half of a delimiter beyond U+FFFF, perhaps: the next unit tells.
      if (delimiter_set.begins_pair(u)) {
        quote.pair_after_close = true;
        quote.pair_at = at;
      } else {
        note(TextFinding::TextAfterQuote, at, true);
      }
    }
    quote.blank = found != 0 || (quote.blank && (u == u' ' || u == u'\t'));
  }
}

// The unit after an escape, or after a literal CR: true when it is taken here. A literal unit
// is text, no half of a pair delimiter; a literal break ends the physical line only.
inline bool LineAssembler::escaped_unit(char16_t u, std::uint64_t next) {
  if (quote.escaped_cr) {
    quote.escaped_cr = false;
    if (u == u'\n') {  // the rest of the literal CR LF
      escaped_lf(next);
      return true;
    }
    if (!quote.escaped) return false;
  }
  quote.escaped = false;
  open.previous = 0;
  if (u == u'\n' || u == u'\r') {
    escaped_break(next);
    quote.escaped_cr = u == u'\r';
    return true;
  }
  ++open.units;
  return true;
}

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
  // Its escape (Options::escape), after quote().
  void escape(char16_t unit);
  // Options::skip_initial_space and Options::comment, after quote() and escape(). Only the
  // byte-wise decoder reads them: the kernels then take no blocks.
  void skip_initial_space();
  void comment(char16_t unit);
  void rules(const LineRules& rules);
  LineRules rules() const;
  // The encoding declared (Options::encoding), before the first feed: the byte-order mark no
  // longer decides it.
  void declare(Encoding encoding) { declared_ = encoding; }
  // The lines to pass over (Options::skip_lines), after quote() and escape(); the byte-wise
  // decoder reads them.
  void skip_lines(std::uint64_t n) { lines_.skip(n); }
  bool skipping() const { return lines_.skipping(); }
  // Starts at offset, where a line starts, in an input whose first bytes showed it to be in
  // encoding: a later part of a file, read on its own. Before the first feed.
  // Its lines are numbered after lines_before.
  void start_at(Encoding encoding, std::uint64_t offset, std::uint64_t lines_before = 0) {
    encoding_ = encoding;
    offset_ = offset;
    lines_.open.start = offset;
    lines_.number_after(lines_before, offset);
    lines_.set_unit_bytes(unit_width(encoding));
  }
  bool quoting() const { return lines_.quote.on; }
  bool skipping_space() const { return lines_.quote.skip_space; }
  bool commenting() const { return lines_.comments(); }
  bool escaping() const { return lines_.quote.escapes; }
  char16_t quote_unit() const { return lines_.quote.unit; }
  char16_t escape_unit() const { return lines_.quote.escape; }
  // After a line break: whether the record goes on past it (LineAssembler::within_record).
  bool within_record() const { return lines_.within_record(); }

  Encoding encoding() const { return encoding_; }
  bool byte_order_mark() const { return mark_skipped_ > 0; }
  std::uint64_t bytes() const { return offset_; }
  std::uint64_t replaced() const { return replaced_; }
  std::uint64_t lines() const { return lines_.lines(); }
  bool ended_empty() const { return lines_.ended_empty(); }

 private:
  bool decide_encoding(bool at_end);
  bool decode_range(const std::uint8_t* begin, const std::uint8_t* end, std::uint64_t offset);
  bool feed_decoded(const std::uint8_t* p, const std::uint8_t* end);
  // The byte-wise decoder, over [p, end), or only as far as a character it holds is finished
  // when to_boundary is set.
  bool utf8_bytes(const std::uint8_t*& p, const std::uint8_t* end, bool to_boundary);
  bool utf8_first(std::uint8_t b);
  bool wide_bytes(const std::uint8_t*& p, const std::uint8_t* end, bool to_boundary);
  bool single_bytes(const std::uint8_t*& p, const std::uint8_t* end);
  bool kernel_take(KernelScan scan, const std::uint8_t*& p, const std::uint8_t* end);
  bool around_comments(KernelScan scan, const std::uint8_t*& p, const std::uint8_t* end);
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
    if (lines_.findings() != nullptr) [[unlikely]] {
      lines_.note(TextFinding::IllFormed, at, false);
    }
    return unit(0xFFFD, at, next);
  }

  // The place of the unit at offset at, with the line's first byte for its column.
  Place here(std::uint64_t at) const;
  void place_found(const std::uint8_t* p, const KernelResult& taken, Place place, bool after_cr);

  // Picks the tier's kernels that the plan allows.
  void plan_kernels(std::optional<char16_t> quote);

  DelimiterSet delimiters_;
  Kernel tier_;
  VectorPlan plan_;
  LineSink& sink_;
  LineAssembler lines_;
  Kernels kernels_;
  Encoding encoding_ = Encoding::Unknown;
  Encoding declared_ = Encoding::Unknown;
  bool byte_wise_only_ = false;         // a rule the kernels do not know is on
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
