#include "scan/scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "code_pages.h"
#include "unicode.h"

namespace check::detail {

DelimiterSet::DelimiterSet(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A high surrogate followed by a low one is one character beyond U+FFFF: it matches only as
    // that pair. Every other unit, a lone surrogate too, matches as the unit it is.
    const bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    if (pair) {
      const char16_t low = text[++i];
      if (add_pair(u, low))
        add_vector(0x10000 + ((static_cast<std::uint32_t>(u) - 0xD800) << 10) + (low - 0xDC00u), u,
                   low);
    } else if (add_unit(u)) {
      add_vector(u, u, 0);
    }
  }
}

bool DelimiterSet::add_unit(char16_t u) {
  if (u == u'\n' || u == u'\r' || contains(u)) return false;
  if (u < 0x80) {
    ascii_bits_[u >> 6] |= std::uint64_t{1} << (u & 63);
  } else {
    others_.push_back(u);
  }
  if (unicode::is_surrogate(u)) surrogate_ = true;
  return true;
}

bool DelimiterSet::add_pair(char16_t high, char16_t low) {
  if (pair(high, low)) return false;
  pairs_ += high;
  pairs_ += low;
  return true;
}

void DelimiterSet::add_vector(std::uint32_t cp, char16_t unit, char16_t low) {
  if (vector_.count == kVectorMax) {
    fits_ = false;  // each delimiter costs a compare of every block; past a few, bytes win
    return;
  }
  const auto n = static_cast<std::size_t>(vector_.count++);
  vector_.units[n] = unit;
  vector_.low[n] = low;
  vector_.values[n] = cp;
  if (cp == 0xFFFD) vector_.replacement = true;
  if (cp >= 0x80) vector_.multibyte = true;
  if (low != 0) vector_.pairs = true;
  // The UTF-8 form. A lone surrogate has none (U+FFFD's stands in): such a set never reaches the
  // UTF-8 kernel.
  std::string bytes;
  unicode::append_utf8(bytes, cp);
  std::copy(bytes.begin(), bytes.end(), vector_.bytes[n].begin());
  vector_.length[n] = static_cast<int>(bytes.size());
}

void LineAssembler::ask_shape() {
  const LineShape shape = sink_.shape();
  ask_again_ = shape.may_change;
  if (!shape.known) return;
  shape_.empty = shape.empty_alike ? 0 : LineShape::kAny;
  const bool any_units = shape.units == LineShape::kAny;
  const bool any_delimiters = shape.delimiters == LineShape::kAny;
  shape_.units = any_units ? 0 : shape.units;
  shape_.units_mask = any_units ? 0 : ~std::uint64_t{0};
  shape_.delimiters = any_delimiters ? 0 : shape.delimiters;
  shape_.delimiters_mask = any_delimiters ? 0 : ~std::uint64_t{0};
  shape_.breaks = static_cast<std::uint8_t>(shape.breaks | (1u << static_cast<int>(Break::None)));
  // The kernels count only lines that end in an LF, and take an empty line by its counts.
  const bool empty_by_counts = shape_.alike(0, 0);
  shape_.bulk = (shape.breaks & (1u << static_cast<int>(Break::Lf))) != 0 &&
                (shape.empty_alike || !empty_by_counts);
}

VectorPlan::VectorPlan(const DelimiterSet& set, std::optional<char16_t> quote)
    : delimiters(set.vector()) {
  if (!set.fits_vector()) return;  // each delimiter costs a compare of every block
  // A UTF-8 kernel cannot tell which U+FFFD an ill-formed sequence becomes, and finds a quote
  // as one byte of a block: only an ASCII one. A surrogate unit alone is half of characters
  // that UTF-8 and UTF-32 store whole, and in UTF-32 U+FFFD is also what an invalid value
  // reads as: those the byte-wise decoder sees.
  const bool half_quote = quote && *quote >= 0xD800 && *quote <= 0xDFFF;
  utf8 = !delimiters.replacement && !set.has_surrogate() && (!quote || *quote < 0x80);
  utf16 = true;
  utf32 = !set.has_surrogate() && !half_quote && (!quote || *quote != 0xFFFD);
  utf8_run = !quote && !delimiters.multibyte && delimiters.count <= 2;
  utf16_run = !quote && !delimiters.pairs && delimiters.count <= 2;
}

Scanner::Scanner(std::u16string_view delimiters, LineSink& sink, Kernel tier)
    : delimiters_(delimiters),
      tier_(tier),
      plan_(delimiters_, std::nullopt),
      sink_(sink),
      lines_(sink) {
  plan_kernels(std::nullopt);
}

void Scanner::plan_kernels(std::optional<char16_t> quote) {
  plan_ = VectorPlan(delimiters_, quote);
  const Kernels& all = kernels(tier_);
  kernels_ = {};
  if (byte_wise_only_) return;
  if (plan_.utf8) kernels_.utf8 = all.utf8;
  if (plan_.utf16) {
    kernels_.utf16le = all.utf16le;
    kernels_.utf16be = all.utf16be;
  }
  if (plan_.utf32) {
    kernels_.utf32le = all.utf32le;
    kernels_.utf32be = all.utf32be;
  }
}

void Scanner::quote(char16_t unit) {
  lines_.set_quote(unit);
  if (!lines_.quote.on) return;
  plan_kernels(unit);
  // The kernels tell a quote's literal neighbours by single units: a delimiter of several
  // (UTF-8 bytes, a UTF-16 pair) the byte-wise decoder reads.
  if (lines_.quote.findings) {
    if (plan_.delimiters.multibyte) kernels_.utf8 = nullptr;
    if (plan_.delimiters.pairs) kernels_.utf16le = kernels_.utf16be = nullptr;
  }
}

void Scanner::escape(char16_t unit) {
  lines_.set_escape(unit);
  if (!lines_.quote.escapes) return;
  // An escape makes the unit after it literal, and the kernels mark that unit. A delimiter of
  // several bytes (in UTF-8) or units (a UTF-16 pair) they find at its last one: such
  // delimiters the byte-wise decoder reads. The UTF-8 kernel finds an escape as one byte, an
  // ASCII one; the UTF-32 kernel finds whole characters, where a surrogate escape would be
  // half of one, and U+FFFD also any value that is no character.
  if (unit >= 0x80 || plan_.delimiters.multibyte) kernels_.utf8 = nullptr;
  if (plan_.delimiters.pairs) kernels_.utf16le = kernels_.utf16be = nullptr;
  if (unicode::is_surrogate(unit) || unit == 0xFFFD) kernels_.utf32le = kernels_.utf32be = nullptr;
}

void Scanner::skip_initial_space() {
  lines_.set_skip_space();
  if (!lines_.quote.skip_space) return;
  byte_wise_only_ = true;
  kernels_ = {};
}

void Scanner::rules(const LineRules& rules) {
  if (rules.skip_initial_space) skip_initial_space();
  if (rules.comment) comment(*rules.comment);
}

LineRules Scanner::rules() const {
  LineRules rules;
  rules.skip_initial_space = lines_.quote.skip_space;
  if (lines_.comments()) rules.comment = lines_.comment_unit();
  return rules;
}

void Scanner::comment(char16_t unit) {
  lines_.set_comment(unit);
  if (!lines_.comments()) return;
  // The UTF-8 kernel runs between the lines an ASCII one starts (around_comments).
  kernels_.utf16le = kernels_.utf16be = kernels_.utf32le = kernels_.utf32be = nullptr;
  if (unit >= 0x80) kernels_.utf8 = nullptr;
}

namespace {

bool starts_with(const ByteOrderMark& mark, const std::uint8_t* bytes, std::size_t size) {
  return std::equal(bytes, bytes + std::min(size, mark.size), mark.bytes.begin());
}

}  // namespace

bool Scanner::decide_encoding(bool at_end) {
  if (!at_end && mark_size_ < mark_.size()) {
    for (const ByteOrderMark& mark : kByteOrderMarks) {
      if (mark.size > mark_size_ && starts_with(mark, mark_.data(), mark_size_)) return false;
    }
  }
  encoding_ = Encoding::Utf8;
  for (const ByteOrderMark& mark : kByteOrderMarks) {
    if (mark.size <= mark_size_ && starts_with(mark, mark_.data(), mark_size_)) {
      encoding_ = mark.encoding;
      mark_skipped_ = mark.size;
      break;
    }
  }
  // A declared encoding passes over its own mark only (FF FE is UTF-16LE's even before 00 00);
  // another one is text in it, and a finding.
  bool contradicts = false;
  if (declared_ != Encoding::Unknown && declared_ != encoding_) {
    contradicts = mark_skipped_ != 0;
    mark_skipped_ = 0;
    for (const ByteOrderMark& mark : kByteOrderMarks) {
      if (mark.encoding == declared_ && mark.size <= mark_size_ &&
          starts_with(mark, mark_.data(), mark_size_)) {
        mark_skipped_ = mark.size;
        contradicts = false;
      }
    }
    encoding_ = declared_;
  }
  lines_.open.start = mark_skipped_;
  lines_.number_after(0, mark_skipped_);
  lines_.set_unit_bytes(unit_width(encoding_));
  if (contradicts && lines_.findings() != nullptr) lines_.note(TextFinding::MarkMismatch, 0, false);
  // The first bytes were kept aside; they are the input from offset 0.
  decode_range(mark_.data() + mark_skipped_, mark_.data() + mark_size_, mark_skipped_);
  return true;
}

bool Scanner::feed(const std::byte* data, std::size_t size) {
  if (done()) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(data);
  const std::uint8_t* end = p + size;
  const std::uint64_t offset = offset_;
  offset_ += size;
  if (encoding_ == Encoding::Unknown) {
    while (mark_size_ < mark_.size() && p < end) mark_[mark_size_++] = *p++;
    if (!decide_encoding(false)) return true;  // not enough bytes yet to know the mark
    if (done()) return false;
  }
  return decode_range(
      p, end, offset + static_cast<std::uint64_t>(p - reinterpret_cast<const std::uint8_t*>(data)));
}

bool Scanner::decode_range(const std::uint8_t* begin, const std::uint8_t* end,
                           std::uint64_t offset) {
  range_begin_ = begin;
  range_offset_ = offset;
  lines_.begin_range(begin, end, offset);
  if (!feed_decoded(begin, end)) return false;
  lines_.end_range();
  lines_.cut_if_past_limits(offset + static_cast<std::uint64_t>(end - begin));
  return !done();
}

void Scanner::finish() {
  if (done()) return;
  if (encoding_ == Encoding::Unknown) {
    decide_encoding(true);
    if (done()) return;
  }
  // An unfinished character at the end is ill-formed: one replacement character.
  if (need_ > 0 || pending_size_ > 0) {
    need_ = 0;
    pending_size_ = 0;
    if (!replacement(pending_at_, offset_)) return;
  }
  lines_.finish(offset_);
}

void Scanner::fail() {
  if (!done()) lines_.hand_on_held();
}

// One loop for every encoding: the byte-wise decoder finishes a character that the previous
// range cut, the kernel takes whole blocks from there to a character boundary, and the byte-wise
// decoder takes what is left, fewer bytes than a block or two.
bool Scanner::feed_decoded(const std::uint8_t* p, const std::uint8_t* end) {
  KernelScan scan = nullptr;
  switch (encoding_) {
    case Encoding::Utf8:
      scan = kernels_.utf8;
      break;
    case Encoding::Utf16LE:
      scan = kernels_.utf16le;
      break;
    case Encoding::Utf16BE:
      scan = kernels_.utf16be;
      break;
    case Encoding::Utf32LE:
      scan = kernels_.utf32le;
      break;
    case Encoding::Utf32BE:
      scan = kernels_.utf32be;
      break;
    default:
      break;
  }
  if (single_byte(encoding_)) return single_bytes(p, end);
  if (lines_.skipping()) scan = nullptr;  // plain lines, whatever the quote: a few at the start
  const auto byte_wise = [this, &p, end](bool to_boundary) {
    return encoding_ == Encoding::Utf8 ? utf8_bytes(p, end, to_boundary)
                                       : wide_bytes(p, end, to_boundary);
  };
  if (!byte_wise(true)) return false;
  if (scan != nullptr && p < end) {
    if (lines_.comments()) [[unlikely]]
      return around_comments(scan, p, end);
    if (!kernel_take(scan, p, end)) return false;
  }
  return byte_wise(false);
}

bool Scanner::kernel_take(KernelScan scan, const std::uint8_t*& p, const std::uint8_t* end) {
  // Where the kernel starts, for the places of what it finds.
  const bool finding = lines_.findings() != nullptr;
  const Place before = finding ? here(at(p)) : Place{};
  // An LF first may be the rest of a CR LF, a literal one too (its line is counted already).
  const bool cr_before = lines_.open.after_cr || lines_.quote.escaped_cr;
  const KernelResult taken = scan(lines_, plan_, p, end, at(p));
  replaced_ += taken.replaced;
  if (finding) place_found(p, taken, before, cr_before);
  p += taken.consumed;
  return !done();
}

namespace {

// The first line from `line` on that starts with mark (right after an LF or a CR; there is a
// byte before `line`), or end.
const std::uint8_t* next_marked_line(const std::uint8_t* line, const std::uint8_t* end,
                                     std::uint8_t mark) {
  while (line < end) {
    line = static_cast<const std::uint8_t*>(
        std::memchr(line, mark, static_cast<std::size_t>(end - line)));
    if (line == nullptr) return end;
    if (line[-1] == '\n' || line[-1] == '\r') return line;
    ++line;
  }
  return end;
}

// Past the break that ends the line at p (a CR LF whole), or end.
const std::uint8_t* past_line(const std::uint8_t* p, const std::uint8_t* end) {
  while (p < end && *p != '\n' && *p != '\r') ++p;
  if (p < end) ++p;
  if (p < end && p[-1] == '\r' && *p == '\n') ++p;
  return p;
}

}  // namespace

// UTF-8 with an ASCII comment character: the kernel takes the text between lines that start
// with it, and the byte-wise decoder each such line, which is a comment unless a quote hides
// it. A comment line can only start after a break, or where the line being read has nothing.
bool Scanner::around_comments(KernelScan scan, const std::uint8_t*& p, const std::uint8_t* end) {
  const auto mark = static_cast<std::uint8_t>(lines_.comment_unit());
  while (p < end) {
    // The rest of a comment that the last bytes began, or one that starts here, is read first.
    const bool line_starts = lines_.open.after_cr || lines_.open.units == 0;
    if (!lines_.open.comment && !(line_starts && *p == mark)) {
      const std::uint8_t* line = next_marked_line(p + 1, end, mark);
      if (!kernel_take(scan, p, line)) return false;
      if (!utf8_bytes(p, line, false)) return false;
      if (p == end) break;
    }
    if (!utf8_bytes(p, past_line(p, end), false)) return false;
  }
  return true;
}

Place Scanner::here(std::uint64_t at) const {
  return {lines_.line_here(), 0, at, lines_.start_here()};
}

namespace {

// One character as the byte-wise decoder reads it: its value (U+FFFD where ill-formed), and
// its length in bytes.
struct Decoded {
  std::uint32_t cp = 0;
  bool ill_formed = false;
  std::size_t length = 0;
};

Decoded decoded_at(const std::uint8_t* p, const std::uint8_t* end, Encoding encoding) {
  const std::size_t width = unit_width(encoding);
  if (width != 1) {
    const std::uint32_t cp = unit_at(reinterpret_cast<const std::byte*>(p), encoding);
    return {cp, width == 4 && !unicode::is_scalar_value(cp), width};
  }
  const std::string_view rest(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
  Decoded decoded;
  const auto next = unicode::next_code_point(rest, decoded.length);
  decoded.ill_formed = !next;
  decoded.cp = next ? static_cast<std::uint32_t>(*next) : 0xFFFD;
  return decoded;
}

// The findings a kernel counted in the bytes it took (ill-formed sequences, NULs, inner
// byte-order marks) while they are met again one by one: placed while the findings keep places
// of their kind, counted otherwise.
class FoundLeft {
 public:
  FoundLeft(TextFindings& findings, const KernelResult& taken)
      : findings_(findings), left_{taken.replaced, taken.nul, taken.bom} {}

  // Whether a kind is left whose places the findings keep.
  bool placing() const {
    for (std::size_t k = 0; k < kKinds.size(); ++k) {
      if (left_[k] != 0 && findings_.wants(kKinds[k])) return true;
    }
    return false;
  }

  // The character c met, at the place where() gives, when it is one of the kinds left.
  template <typename Where>
  void met(const Decoded& c, Where where) {
    const std::size_t k = c.ill_formed ? 0 : c.cp == 0 ? 1 : c.cp == 0xFEFF ? 2 : kKinds.size();
    if (k == kKinds.size() || left_[k] == 0) return;
    --left_[k];
    if (findings_.wants(kKinds[k])) {
      findings_.add(kKinds[k], where());
    } else {
      findings_.add_count(kKinds[k], 1);
    }
  }

  // Those not met again are counted.
  void count_rest() {
    for (std::size_t k = 0; k < kKinds.size(); ++k) findings_.add_count(kKinds[k], left_[k]);
  }

 private:
  static constexpr std::array<TextFinding, 3> kKinds = {TextFinding::IllFormed, TextFinding::Nul,
                                                        TextFinding::InnerBom};
  TextFindings& findings_;
  std::array<std::uint64_t, 3> left_;
};

}  // namespace

// What a kernel found in the bytes it took from p, which start at a character boundary at the
// place given (after a CR that waited, a literal one too, when after_cr): counted, and while the
// sink keeps places of a kind found, placed by reading the bytes again, up to the last place kept.
void Scanner::place_found(const std::uint8_t* p, const KernelResult& taken, Place place,
                          bool after_cr) {
  FoundLeft left(*lines_.findings(), taken);
  const std::size_t width = unit_width(encoding_);
  std::uint64_t start = place.column;  // the line's first byte, until the column is known
  std::uint64_t line = place.line;
  const std::uint64_t base = place.byte;
  const std::uint8_t* const begin = p;
  const std::uint8_t* const end = p + taken.consumed;
  while (p < end && left.placing()) {
    const std::uint64_t offset = base + static_cast<std::uint64_t>(p - begin);
    const Decoded c = decoded_at(p, end, encoding_);
    p += c.length;
    left.met(c, [&] { return Place{line, 0, offset, (offset - start) / width + 1}; });
    if (c.cp == '\n' || c.cp == '\r') {
      if (c.cp == '\r' || !after_cr) ++line;
      start = base + static_cast<std::uint64_t>(p - begin);
    }
    after_cr = c.cp == '\r';
  }
  left.count_rest();
}

bool Scanner::code_point(std::uint32_t cp, std::uint64_t at, std::uint64_t next) {
  if (!unicode::is_scalar_value(cp)) return replacement(at, next);
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    return unit(static_cast<char16_t>(0xD800 + (cp >> 10)), at, next) &&
           unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)), at, next);
  }
  return unit(static_cast<char16_t>(cp), at, next);
}

// One replacement character per maximal ill-formed subsequence, as the Unicode Standard
// recommends: a byte that cannot continue the sequence ends it and is then read afresh, so a
// line break is never swallowed.
bool Scanner::utf8_bytes(const std::uint8_t*& p, const std::uint8_t* end, bool to_boundary) {
  while (p < end && (!to_boundary || need_ != 0)) {
    const std::uint8_t b = *p;
    if (need_ == 0) {
      pending_at_ = at(p);
      ++p;
      if (!utf8_first(b)) return false;
    } else if (b >= low_ && b <= high_) {
      ++p;
      cp_ = (cp_ << 6) | (b & 0x3Fu);
      low_ = 0x80;
      high_ = 0xBF;
      if (--need_ == 0 && !code_point(cp_, pending_at_, at(p))) return false;
    } else {
      need_ = 0;
      if (!replacement(pending_at_, at(p))) return false;
    }
  }
  return true;
}

// The first byte of a character at pending_at_: ASCII, a byte that starts nothing, or a lead
// whose continuation bytes follow.
bool Scanner::utf8_first(std::uint8_t b) {
  const int length = unicode::utf8_length(b);
  if (length == 1) return unit(b, pending_at_, pending_at_ + 1);
  if (length == 0) return replacement(pending_at_, pending_at_ + 1);
  need_ = length - 1;
  cp_ = unicode::utf8_lead_bits(b, length);
  const unicode::ByteRange range = unicode::utf8_second_range(b);
  low_ = range.low;
  high_ = range.high;
  return true;
}

// UTF-16 and UTF-32: units of 2 or 4 bytes in the file's byte order. A UTF-16 unit counts as it
// stands, an unpaired surrogate too; a UTF-32 value that is no character is a U+FFFD.
bool Scanner::wide_bytes(const std::uint8_t*& p, const std::uint8_t* end, bool to_boundary) {
  const std::size_t width = unit_width(encoding_);
  const bool utf16 = width == 2;
  while (p < end && (!to_boundary || pending_size_ != 0)) {
    if (pending_size_ == 0) pending_at_ = at(p);
    pending_[pending_size_++] = *p++;
    if (pending_size_ < width) continue;
    pending_size_ = 0;
    const std::uint32_t value =
        unit_at(reinterpret_cast<const std::byte*>(pending_.data()), encoding_);
    const bool go_on = utf16 ? unit(static_cast<char16_t>(value), pending_at_, at(p))
                             : code_point(value, pending_at_, at(p));
    if (!go_on) return false;
  }
  return true;
}

// A single-byte code page: each byte one character, one unit; a byte the page leaves undefined
// is ill-formed. No kernel reads these: a declared page is a file's own, not the common case.
bool Scanner::single_bytes(const std::uint8_t*& p, const std::uint8_t* end) {
  const CodePage& page = code_page(encoding_);
  for (; p < end; ++p) {
    const std::uint8_t b = *p;
    const char16_t u = b < 0x80 ? char16_t{b} : page[b - 0x80u];
    const std::uint64_t offset = at(p);
    if (!(u == 0xFFFD ? replacement(offset, offset + 1) : unit(u, offset, offset + 1)))
      return false;
  }
  return true;
}

}  // namespace check::detail
