// Shared by the engine tests: in-memory byte sources, byte and text builders, and a way to see
// the lines the scanner delivers.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "check.h"
#include "scan/scan.h"

namespace test {

using Bytes = std::string;

// Bytes from hex pairs, spaces between them allowed: hex("EF BB BF").
inline Bytes hex(std::string_view text) {
  Bytes out;
  int nibbles = 0;
  unsigned value = 0;
  for (const char c : text) {
    if (c == ' ') continue;
    const unsigned digit =
        c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    value = value * 16 + digit;
    if (++nibbles == 2) {
      out.push_back(static_cast<char>(value));
      nibbles = 0;
      value = 0;
    }
  }
  return out;
}

enum class Form { Utf8, Utf8Bom, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

inline constexpr Form kAllForms[] = {Form::Utf8,    Form::Utf8Bom, Form::Utf16LE,
                                     Form::Utf16BE, Form::Utf32LE, Form::Utf32BE};

inline const char* name(Form form) {
  constexpr const char* names[] = {"UTF-8",    "UTF-8 BOM", "UTF-16LE",
                                   "UTF-16BE", "UTF-32LE",  "UTF-32BE"};
  return names[static_cast<int>(form)];
}

// Encodes code points, with the form's byte-order mark (none for plain UTF-8). Code points
// are written as given, surrogates and out-of-range values too, so tests can make bad input.
inline Bytes encode(std::u32string_view text, Form form) {
  Bytes out;
  const auto put = [&out](std::uint32_t v, int bytes, bool big) {
    for (int i = 0; i < bytes; ++i) {
      const int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
      out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
  };
  switch (form) {
    case Form::Utf8Bom:
      out = hex("EF BB BF");
      [[fallthrough]];
    case Form::Utf8:
      for (const char32_t c : text) {
        const auto v = static_cast<std::uint32_t>(c);
        if (v < 0x80) {
          out.push_back(static_cast<char>(v));
        } else if (v < 0x800) {
          put(((0xC0 | (v >> 6)) << 8) | (0x80 | (v & 0x3F)), 2, true);
        } else if (v < 0x10000) {
          out.push_back(static_cast<char>(0xE0 | (v >> 12)));
          out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
        } else {
          out.push_back(static_cast<char>(0xF0 | (v >> 18)));
          out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
        }
      }
      break;
    case Form::Utf16LE:
    case Form::Utf16BE: {
      const bool big = form == Form::Utf16BE;
      put(0xFEFF, 2, big);
      for (const char32_t c : text) {
        auto v = static_cast<std::uint32_t>(c);
        if (v >= 0x10000) {
          v -= 0x10000;
          put(0xD800 + (v >> 10), 2, big);
          put(0xDC00 + (v & 0x3FF), 2, big);
        } else {
          put(v, 2, big);
        }
      }
      break;
    }
    case Form::Utf32LE:
    case Form::Utf32BE: {
      const bool big = form == Form::Utf32BE;
      put(0xFEFF, 4, big);
      for (const char32_t c : text) put(static_cast<std::uint32_t>(c), 4, big);
      break;
    }
  }
  return out;
}

// Serves bytes in pieces of the given sizes (cycled), then an error or the end.
class MemorySource final : public check::ByteSource {
 public:
  explicit MemorySource(Bytes bytes, std::vector<std::size_t> pieces = {},
                        std::size_t fail_at = SIZE_MAX, int error = EIO)
      : bytes_(std::move(bytes)), pieces_(std::move(pieces)), fail_at_(fail_at), error_(error) {}

  check::ReadResult read(std::byte* buffer, std::size_t capacity) override {
    ++reads_;
    const std::size_t limit = std::min(bytes_.size(), fail_at_);
    if (at_ >= limit) return {0, at_ >= fail_at_ ? error_ : 0};
    std::size_t n = std::min(capacity, limit - at_);
    if (!pieces_.empty()) n = std::min(n, pieces_[piece_++ % pieces_.size()]);
    std::copy_n(reinterpret_cast<const std::byte*>(bytes_.data()) + at_, n, buffer);
    at_ += n;
    return {n, 0};
  }
  std::uint64_t size() const override { return bytes_.size(); }
  // With positional set, a second reader from any offset, as a plain file has: the same bytes
  // from there, the same pieces, failing at the same place.
  std::unique_ptr<check::ByteSource> reader_at(std::uint64_t offset) override {
    if (!positional || offset > bytes_.size()) return nullptr;
    ++readers;
    const auto from = static_cast<std::size_t>(offset);
    const std::size_t fail_at =
        fail_at_ == SIZE_MAX ? SIZE_MAX : fail_at_ - std::min(fail_at_, from);
    return std::make_unique<MemorySource>(bytes_.substr(from), pieces_, fail_at, error_);
  }

  std::size_t consumed() const { return at_; }
  int reads() const { return reads_; }

  bool positional = false;
  int readers = 0;  // the second readers made

 private:
  Bytes bytes_;
  std::vector<std::size_t> pieces_;
  std::size_t fail_at_;
  int error_;
  std::size_t at_ = 0;
  std::size_t piece_ = 0;
  int reads_ = 0;
};

// What a check needs to know of one line.
struct LineCounts {
  std::uint64_t units = 0;
  std::uint64_t delimiters = 0;
  bool operator==(const LineCounts&) const = default;
};

// Keeps every event it is given, heads copied.
class RecordSink final : public check::LineSink {
 public:
  struct Line {
    check::LineEvent event;
    std::string head;
  };
  explicit RecordSink(bool heads = false) : heads_(heads) {}
  void line(const check::LineEvent& event) override {
    lines.push_back(
        {event, std::string(reinterpret_cast<const char*>(event.head.data()), event.head.size())});
    lines.back().event.head = {};
  }
  bool done() const override { return false; }
  bool wants_heads() const override { return heads_; }

  std::vector<LineCounts> counts() const {
    std::vector<LineCounts> out;
    for (const auto& l : lines) out.push_back({l.event.units, l.event.delimiters});
    return out;
  }

  std::vector<Line> lines;

 private:
  bool heads_;
};

// What a check showed: its outcome, the progress it reported, and whether any of that came on
// a thread that is not the caller's.
struct Seen {
  check::Outcome outcome;
  std::vector<std::uint64_t> progress;
  bool other_thread = false;
  int readers = 0;  // second readers the scan made (MemorySource::positional): 0 in order
};

// Options whose progress callback records into seen; the run is cancelled at the first value
// (and call, counted from 1) for which cancel(value, calls) is true.
template <typename Cancel>
check::Options watched(Seen& seen, Cancel cancel) {
  check::Options options;
  const auto caller = std::this_thread::get_id();
  options.progress = [&seen, caller, cancel](std::uint64_t at) {
    seen.progress.push_back(at);
    if (std::this_thread::get_id() != caller) seen.other_thread = true;
    return !cancel(at, seen.progress.size());
  };
  return options;
}

// The options read any input from a plain file or a positional source in the given number of
// parts side by side (however small it is), in blocks of the given size.
inline check::Options in_parts(check::Options options, unsigned parts, std::size_t block) {
  options.parts = parts;
  options.parts_from = 1;
  options.block_size = block;
  return options;
}

// Feeds bytes to a scanner in pieces of the given sizes (cycled), then ends the input.
inline void feed_in_pieces(check::detail::Scanner& scanner, const Bytes& bytes,
                           std::vector<std::size_t> pieces) {
  if (pieces.empty()) pieces.push_back(bytes.size() + 1);
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    const std::size_t n = std::min(pieces[i % pieces.size()], bytes.size() - at);
    scanner.feed(reinterpret_cast<const std::byte*>(bytes.data()) + at, n);
    at += n;
  }
  scanner.finish();
}

// The lines the scanner delivers for bytes fed in pieces of the given sizes (cycled); replaced,
// when given, gets the scanner's count of ill-formed sequences.
inline std::vector<LineCounts> scan_lines(const Bytes& bytes, std::u16string_view delimiters,
                                          std::vector<std::size_t> pieces = {},
                                          check::Kernel tier = check::default_kernel(),
                                          std::uint64_t* replaced = nullptr) {
  RecordSink record;
  check::detail::Scanner scanner(delimiters, record, tier);
  feed_in_pieces(scanner, bytes, std::move(pieces));
  if (replaced != nullptr) *replaced = scanner.replaced();
  return record.counts();
}

// A sink to which every complete line is alike: the scanner counts them all, in its runs of
// plain blocks too, and hands on only lines cut short (none here) and the last one.
class AnyShapeSink final : public check::LineSink {
 public:
  void line(const check::LineEvent&) override { ++events; }
  bool done() const override { return false; }
  check::LineShape shape() const override {
    return {.known = true, .units = check::LineShape::kAny, .delimiters = check::LineShape::kAny};
  }
  void alike(const check::AlikeLines& lines) override {
    for (const std::uint64_t n : lines.breaks) counted += n;
  }
  std::uint64_t events = 0;
  std::uint64_t counted = 0;  // lines counted, by their breaks
};

// The scanner's count of lines and of ill-formed sequences when every line is counted.
struct Counted {
  std::uint64_t lines = 0;
  std::uint64_t replaced = 0;
  bool operator==(const Counted&) const = default;
};
inline Counted scan_counted(const Bytes& bytes, std::u16string_view delimiters,
                            std::vector<std::size_t> pieces, check::Kernel tier) {
  AnyShapeSink sink;
  check::detail::Scanner scanner(delimiters, sink, tier);
  feed_in_pieces(scanner, bytes, std::move(pieces));
  return {scanner.lines(), scanner.replaced()};
}

// Just the lengths, for tables that do not care about delimiters.
inline std::vector<std::uint64_t> lengths(const std::vector<LineCounts>& lines) {
  std::vector<std::uint64_t> out;
  for (const auto& line : lines) out.push_back(line.units);
  return out;
}

}  // namespace test
