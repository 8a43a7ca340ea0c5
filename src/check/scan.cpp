#include "scan.h"

#include <algorithm>

namespace check::detail {

DelimiterSet::DelimiterSet(std::u16string_view units) {
  for (const char16_t u : units) {
    if (u == u'\n' || u == u'\r' || distinct_.find(u) != std::u16string::npos) continue;
    distinct_.push_back(u);
    if (u < 0x80) {
      ascii_bits_[u >> 6] |= std::uint64_t{1} << (u & 63);
    } else {
      others_.push_back(u);
    }
  }
}

Scanner::Scanner(std::u16string_view delimiters, LineCheck& check, const WideScanners& wide)
    : delimiters_(delimiters), check_(check), wide_(wide) {
  // The wide scanners compare each block with every delimiter unit; past a few, bytes win.
  if (delimiters_.count() > DelimiterSet::kVectorMax) wide_ = WideScanners{};
}

namespace {

struct Mark {
  std::array<std::uint8_t, 4> bytes;
  std::size_t size;
  Encoding encoding;
};

// Longer marks first, so that FF FE 00 00 wins over FF FE.
constexpr std::array<Mark, 5> kMarks{{
    {{0x00, 0x00, 0xFE, 0xFF}, 4, Encoding::Utf32BE},
    {{0xFF, 0xFE, 0x00, 0x00}, 4, Encoding::Utf32LE},
    {{0xEF, 0xBB, 0xBF, 0x00}, 3, Encoding::Utf8},
    {{0xFE, 0xFF, 0x00, 0x00}, 2, Encoding::Utf16BE},
    {{0xFF, 0xFE, 0x00, 0x00}, 2, Encoding::Utf16LE},
}};

bool starts_with(const Mark& mark, const std::uint8_t* bytes, std::size_t size) {
  return std::equal(bytes, bytes + std::min(size, mark.size), mark.bytes.begin());
}

}  // namespace

bool Scanner::decide_encoding(const std::uint8_t*& p, const std::uint8_t* end, bool at_end) {
  while (head_size_ < head_.size() && p < end) head_[head_size_++] = *p++;
  if (!at_end && head_size_ < head_.size()) {
    for (const Mark& mark : kMarks) {
      if (mark.size > head_size_ && starts_with(mark, head_.data(), head_size_)) return false;
    }
  }
  encoding_ = Encoding::Utf8;
  std::size_t skip = 0;
  for (const Mark& mark : kMarks) {
    if (mark.size <= head_size_ && starts_with(mark, head_.data(), head_size_)) {
      encoding_ = mark.encoding;
      skip = mark.size;
      break;
    }
  }
  return feed_decoded(head_.data() + skip, head_.data() + head_size_);
}

bool Scanner::feed(const std::byte* data, std::size_t size) {
  if (stopped_) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(data);
  const std::uint8_t* end = p + size;
  if (encoding_ == Encoding::Unknown) {
    if (!decide_encoding(p, end, false)) return true;  // not enough bytes yet to know the mark
    if (stopped_) return false;
  }
  return feed_decoded(p, end);
}

void Scanner::finish() {
  if (stopped_) return;
  if (encoding_ == Encoding::Unknown) {
    const std::uint8_t* none = nullptr;
    decide_encoding(none, none, true);
    if (stopped_) return;
  }
  // An unfinished character at the end is ill-formed: one replacement character.
  if (need_ > 0 || pending_size_ > 0) {
    need_ = 0;
    pending_size_ = 0;
    if (!unit(0xFFFD)) return;
  }
  // A last line ended by a lone CR is over; otherwise the text after the last break is a line
  // (and a file ending in LF yields one more, empty line).
  if (!state_.after_cr) check_.line(state_.units, state_.delimiters);
}

bool Scanner::feed_decoded(const std::uint8_t* p, const std::uint8_t* end) {
  while (p < end) {
    const bool big_endian = encoding_ == Encoding::Utf16BE || encoding_ == Encoding::Utf32BE;
    switch (encoding_) {
      case Encoding::Utf8: {
        // Without a wide scanner the bytes all go byte-wise; with one, only the bytes it
        // leaves, or the rest of a character that began in the previous block.
        const std::uint8_t* until = wide_.utf8 != nullptr ? p : end;
        if (need_ == 0 && wide_.utf8 != nullptr) {
          const WideResult r = wide_.utf8(state_, check_, delimiters_, p, end);
          if (r.stopped) {
            stopped_ = true;
            return false;
          }
          until = p + r.byte_wise_until;
          p += r.consumed;
        }
        if (!utf8_bytes(p, end, until)) return false;
        break;
      }
      case Encoding::Utf16LE:
      case Encoding::Utf16BE: {
        const WideScan wide = big_endian ? wide_.utf16be : wide_.utf16le;
        if (pending_size_ == 0 && wide != nullptr) {
          const WideResult r = wide(state_, check_, delimiters_, p, end);
          if (r.stopped) {
            stopped_ = true;
            return false;
          }
          p += r.consumed;
        }
        if (!utf16_bytes(p, end, big_endian)) return false;
        break;
      }
      default:
        if (!utf32_bytes(p, end, big_endian)) return false;
        break;
    }
  }
  return true;
}

bool Scanner::code_point(std::uint32_t cp) {
  bool go_on = true;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    go_on = unit(0xFFFD);
  } else if (cp > 0xFFFF) {
    cp -= 0x10000;
    go_on = unit(static_cast<char16_t>(0xD800 + (cp >> 10))) &&
            unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    go_on = unit(static_cast<char16_t>(cp));
  }
  return go_on || stop();
}

// One replacement character per maximal ill-formed subsequence, as the Unicode Standard
// recommends: a byte that cannot continue the sequence ends it and is then read afresh, so a
// line break is never swallowed.
bool Scanner::utf8_bytes(const std::uint8_t*& p, const std::uint8_t* end,
                         const std::uint8_t* until) {
  while (p < end && (p < until || need_ != 0)) {
    const std::uint8_t b = *p;
    if (need_ == 0) {
      ++p;
      low_ = 0x80;
      high_ = 0xBF;
      if (b < 0x80) {
        if (!unit(b)) return stop();
      } else if (b >= 0xC2 && b <= 0xDF) {
        need_ = 1;
        cp_ = b & 0x1Fu;
      } else if (b >= 0xE0 && b <= 0xEF) {
        need_ = 2;
        cp_ = b & 0x0Fu;
        if (b == 0xE0) low_ = 0xA0;   // no overlong forms
        if (b == 0xED) high_ = 0x9F;  // no surrogates
      } else if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3;
        cp_ = b & 0x07u;
        if (b == 0xF0) low_ = 0x90;
        if (b == 0xF4) high_ = 0x8F;  // nothing beyond U+10FFFF
      } else if (!unit(0xFFFD)) {
        return stop();
      }
    } else if (b >= low_ && b <= high_) {
      ++p;
      cp_ = (cp_ << 6) | (b & 0x3Fu);
      low_ = 0x80;
      high_ = 0xBF;
      if (--need_ == 0 && !code_point(cp_)) return false;
    } else {
      need_ = 0;
      if (!unit(0xFFFD)) return stop();
    }
  }
  return true;
}

bool Scanner::utf16_bytes(const std::uint8_t*& p, const std::uint8_t* end, bool big_endian) {
  while (p < end) {
    pending_[pending_size_++] = *p++;
    if (pending_size_ < 2) continue;
    pending_size_ = 0;
    const auto first = static_cast<unsigned>(pending_[0]);
    const auto second = static_cast<unsigned>(pending_[1]);
    const auto u =
        static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    if (!unit(u)) return stop();
  }
  return true;
}

bool Scanner::utf32_bytes(const std::uint8_t*& p, const std::uint8_t* end, bool big_endian) {
  while (p < end) {
    pending_[pending_size_++] = *p++;
    if (pending_size_ < 4) continue;
    pending_size_ = 0;
    std::uint32_t cp = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      cp = (cp << 8) | pending_[big_endian ? i : 3 - i];
    }
    if (!code_point(cp)) return false;
  }
  return true;
}

}  // namespace check::detail
