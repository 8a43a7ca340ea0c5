// Inside the engine: how bytes become lines (decoder and line scanner), and what each finished
// line means to a check. Tests include this header to compare the scanner with a model.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"

namespace check::detail {

// What a check needs to know of one line: its length in UTF-16 units and how many of those
// units are delimiter characters.
struct LineCounts {
  std::uint64_t units = 0;
  std::uint64_t delimiters = 0;
  bool operator==(const LineCounts&) const = default;
};

enum class Encoding { Unknown, Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

// The rules of the two checks, applied to each line as the scanner finishes it. Record keeps
// every line instead, for tests.
class LineCheck {
 public:
  enum class Rule { FixedWidth, Delimited, Record };

  explicit LineCheck(Rule rule, std::vector<LineCounts>* record = nullptr)
      : rule_(rule), record_(record) {}

  // Accounts for one finished line. Returns false once the result is known and reading stops.
  bool line(std::uint64_t units, std::uint64_t delimiters) {
    ++lines_;
    if (rule_ == Rule::Record) {
      record_->push_back({units, delimiters});
      return true;
    }
    if (units == 0) return true;  // empty lines never decide anything
    if (rule_ == Rule::FixedWidth) {
      ++non_empty_;
      if (reference_ == 0) {
        reference_ = units;
      } else if (units != reference_) {
        decided_ = Kind::FixedMismatch;
        return false;
      }
      return true;
    }
    const std::uint64_t fields = delimiters + 1;
    if (reference_ == 0) {
      reference_ = fields;
      if (fields <= 1) {
        decided_ = Kind::FirstLineNoDelimiter;
        return false;
      }
    } else if (fields != reference_) {
      decided_ = Kind::DelimitedMismatch;
      return false;
    }
    return true;
  }

  // Lines finished so far, empty ones included.
  std::uint64_t lines() const { return lines_; }

  // The result once the input has ended or line() returned false.
  Outcome outcome() const {
    switch (decided_) {
      case Kind::FixedMismatch:
        return {decided_, non_empty_, {}};
      case Kind::DelimitedMismatch:
        return {decided_, lines_, {}};
      case Kind::FirstLineNoDelimiter:
        return {decided_, 0, {}};
      default:
        return {rule_ == Rule::FixedWidth ? Kind::FixedOk : Kind::DelimitedOk, 0, {}};
    }
  }

 private:
  Rule rule_;
  std::vector<LineCounts>* record_;
  std::uint64_t lines_ = 0;
  std::uint64_t non_empty_ = 0;
  std::uint64_t reference_ = 0;  // length or field count of the first non-empty line
  Kind decided_ = Kind::DelimitedOk;
};

// The delimiter text as a set of UTF-16 units, in the forms the scanners want. LF and CR are
// left out: a break character is part of no line, so it can never be counted as a delimiter.
class DelimiterSet {
 public:
  explicit DelimiterSet(std::u16string_view units);

  bool contains(char16_t unit) const {
    if (unit < 0x80) return (ascii_bits_[unit >> 6] >> (unit & 63)) & 1;
    return others_.find(unit) != std::u16string::npos;
  }

  static constexpr int kVectorMax = 4;  // the wide scanners compare with at most this many units
  int count() const { return static_cast<int>(distinct_.size()); }
  const std::u16string& units() const { return distinct_; }
  bool all_ascii() const { return others_.empty(); }

 private:
  std::array<std::uint64_t, 2> ascii_bits_{};
  std::u16string others_;
  std::u16string distinct_;
};

// The part of the scanner's state that the wide scanners share with the byte-wise decoder.
struct LineState {
  std::uint64_t units = 0;       // of the line being read
  std::uint64_t delimiters = 0;  // of the line being read
  bool after_cr = false;         // the last unit was a CR: an LF now belongs to that break
};

// Where a wide scanner stopped: the bytes it accounted for, and up to where the byte-wise
// decoder must carry on before the wide scanner may try again.
struct WideResult {
  std::size_t consumed = 0;
  std::size_t byte_wise_until = 0;
  bool stopped = false;  // the check has its result
};

using WideScan = WideResult (*)(LineState&, LineCheck&, const DelimiterSet&, const std::uint8_t*,
                                const std::uint8_t*);

struct WideScanners {
  WideScan utf8 = nullptr;
  WideScan utf16le = nullptr;
  WideScan utf16be = nullptr;
};

// The fastest scanners this processor runs; all null where there is no vector unit.
const WideScanners& wide_scanners();
// The baseline ones, so that tests can run both.
const WideScanners& baseline_scanners();

// Decodes a byte stream block by block and hands every finished line to the check. Nothing is
// kept but a few bytes of an unfinished character, so memory stays the same for any file.
class Scanner {
 public:
  Scanner(std::u16string_view delimiters, LineCheck& check,
          const WideScanners& wide = wide_scanners());

  // Returns false once the check has its result; the rest of the input need not be read.
  bool feed(const std::byte* data, std::size_t size);
  // The end of the input: finishes the last line as the line-break rules say.
  void finish();

  Encoding encoding() const { return encoding_; }

 private:
  bool decide_encoding(const std::uint8_t*& p, const std::uint8_t* end, bool at_end);
  bool feed_decoded(const std::uint8_t* p, const std::uint8_t* end);
  bool utf8_bytes(const std::uint8_t*& p, const std::uint8_t* end, const std::uint8_t* until);
  bool utf16_bytes(const std::uint8_t*& p, const std::uint8_t* end, bool big_endian);
  bool utf32_bytes(const std::uint8_t*& p, const std::uint8_t* end, bool big_endian);
  bool code_point(std::uint32_t cp);
  bool stop() {
    stopped_ = true;
    return false;
  }

  bool unit(char16_t u) {
    if (state_.after_cr) {
      state_.after_cr = false;
      if (u == u'\n') return true;
    }
    if (u == u'\n' || u == u'\r') {
      state_.after_cr = u == u'\r';
      const bool go_on = check_.line(state_.units, state_.delimiters);
      state_.units = 0;
      state_.delimiters = 0;
      return go_on;
    }
    ++state_.units;
    if (delimiters_.contains(u)) ++state_.delimiters;
    return true;
  }

  DelimiterSet delimiters_;
  LineCheck& check_;
  WideScanners wide_;
  LineState state_;
  Encoding encoding_ = Encoding::Unknown;
  std::array<std::uint8_t, 4> head_{};  // the first bytes, until the byte-order mark is known
  std::size_t head_size_ = 0;
  // An unfinished character: its bytes so far (UTF-16, UTF-32) or what UTF-8 still expects.
  std::array<std::uint8_t, 4> pending_{};
  std::size_t pending_size_ = 0;
  std::uint32_t cp_ = 0;     // UTF-8: code point bits so far
  int need_ = 0;             // UTF-8: continuation bytes still expected
  std::uint8_t low_ = 0x80;  // UTF-8: range of the next continuation byte
  std::uint8_t high_ = 0xBF;
  bool stopped_ = false;
};

}  // namespace check::detail
