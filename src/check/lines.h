// The seam above the scanner: the engine reads a byte source, decodes it and hands every
// physical line to a sink as an event; the checks, and anything that wants to measure a file
// (a report), are sinks. The sink decides when it has its answer; the scanner only asks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"

namespace check {

enum class Break { None, Lf, CrLf, Cr };

struct LineEvent {
  std::uint64_t number = 0;      // physical line, from 1
  std::uint64_t units = 0;       // length in UTF-16 units, without the break
  std::uint64_t delimiters = 0;  // delimiter matches in the line (fields = delimiters + 1)
  Break ending = Break::None;    // None: the last line, with no break after it
  std::uint64_t offset = 0;      // byte offset of the line's first byte in the input
  // The line's first bytes as stored (at most kHeadBytes, none of its break), when the sink
  // asks for them; empty otherwise.
  std::span<const std::byte> head;
  // False for a line cut short because it passed the sink's limits: units and delimiters are
  // what was read of it so far, and ending is None.
  bool complete = true;
  // In the quoted-field mode (Options::quote) each event is a record, which may span several
  // physical lines: number is the line it starts on, record its own number from 1, and units
  // and delimiters are its sums (delimiters outside quotes only). open_quote is set on the
  // last event when a quote is still open at the end of the input: the line where that field
  // opened; its ending is None, and broken_off whether the input ends in a line break.
  std::uint64_t record = 0;
  std::uint64_t open_quote = 0;
  bool broken_off = false;
  // The byte offset right after the line's break: where the next line starts. For a line cut
  // short, how far it was read.
  std::uint64_t next = 0;
  // A comment line (Options::comment): units and delimiters are 0, as in an empty line.
  bool comment = false;
};

// How far the line being read may grow before it certainly differs. Once its units or its
// delimiters pass these, the scanner hands it on unfinished and the sink must then be done.
struct LineLimits {
  static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t units = kNone;
  std::uint64_t delimiters = kNone;
};

// The lines a sink need not see one by one: a complete line that is empty, or whose units and
// delimiters are those given (kAny: whatever they are), changes nothing in the sink but its count
// of such lines. The scanner counts them and hands over the count instead (LineSink::alike).
struct LineShape {
  static constexpr std::uint64_t kAny = std::numeric_limits<std::uint64_t>::max();
  bool known = false;       // false: every line is handed on
  bool may_change = false;  // ask again after the next line handed on
  // Any line handed on while this shape holds makes the sink done, and the shape and limits()
  // hold to the end: the sink's answer over a later part of the input is then that part's
  // first line of another shape, which lets a scan read the parts of a file side by side.
  bool decisive = false;
  // The sink's parts (part()) do not depend on what it has heard: the rest of the input may be
  // read in parts while this shape may still change.
  bool parts_anytime = false;
  std::uint64_t units = kAny;
  std::uint64_t delimiters = kAny;
  // Whether an empty line is taken as alike, whatever the counts: else it is handed on.
  bool empty_alike = true;
  // The breaks a line may end in and still be alike, a bit for each Break (1 << Break::Lf...);
  // the last line, with none, always may.
  std::uint8_t breaks = kEveryBreak;
  static constexpr std::uint8_t kEveryBreak = 0x0F;
};

// Lines counted instead of handed on (LineSink::alike): how many were not empty, and how many
// ended in each kind of break, by Break. An empty last line without a break (nothing after the
// last break) is in none of them, as it has no bytes.
struct AlikeLines {
  std::uint64_t non_empty = 0;
  std::array<std::uint64_t, 4> breaks{};
  // Comment lines among them (Options::comment): not in non_empty, in breaks.
  std::uint64_t comments = 0;
};

// What the scanner finds in the text itself, beyond the lines: quotes that the quoted-field
// mode reads as literal characters, and characters a data file should not hold. Each has its
// exact count and its first places, as many as the sink keeps.
enum class TextFinding : std::uint8_t {
  StrayQuote,      // a quote inside an unquoted field, not at its start: a literal character
  TextAfterQuote,  // after a closing quote, neither a delimiter nor a break nor a quote
  Whitespace,      // a quote after spaces or tabs at the start of a field: literal too
  IllFormed,       // bytes not valid in the encoding, each sequence read as U+FFFD
  Nul,             // U+0000
  InnerBom,        // U+FEFF after the start of the input
  MarkMismatch,    // a byte-order mark at the start that is not the declared encoding's
};
inline constexpr std::size_t kTextFindings = 7;

struct Place {
  std::uint64_t line = 0;    // physical, from 1
  std::uint64_t record = 0;  // the quote findings in the quoted-field mode; 0 otherwise
  std::uint64_t byte = 0;    // offset in the input
  std::uint64_t column = 0;  // in code units from 1 on its physical line (bytes in UTF-8)
  bool operator==(const Place&) const = default;
};

class TextFindings {
 public:
  explicit TextFindings(std::size_t kept = 0) : kept_(kept) {}

  // Whether the next place of f would be kept: until then the scanner looks for each one.
  bool wants(TextFinding f) const { return first_[index(f)].size() < kept_; }
  void add(TextFinding f, const Place& place) {
    ++count_[index(f)];
    if (wants(f)) first_[index(f)].push_back(place);
  }
  // Found where no place is kept any more.
  void add_count(TextFinding f, std::uint64_t n) { count_[index(f)] += n; }
  // A later part's, its lines and records numbered after those before it.
  void join(const TextFindings& part, std::uint64_t lines_before, std::uint64_t records_before) {
    for (std::size_t i = 0; i < kTextFindings; ++i) {
      count_[i] += part.count_[i];
      for (const Place& place : part.first_[i]) {
        if (first_[i].size() >= kept_) break;
        Place shifted = place;
        shifted.line += lines_before;
        if (shifted.record != 0) shifted.record += records_before;
        first_[i].push_back(shifted);
      }
    }
  }

  std::uint64_t count(TextFinding f) const { return count_[index(f)]; }
  const std::vector<Place>& first(TextFinding f) const { return first_[index(f)]; }
  std::size_t kept() const { return kept_; }

 private:
  static std::size_t index(TextFinding f) { return static_cast<std::size_t>(f); }
  std::size_t kept_;
  std::array<std::uint64_t, kTextFindings> count_{};
  std::array<std::vector<Place>, kTextFindings> first_;
};

class LineSink {
 public:
  static constexpr std::size_t kHeadBytes = 256;

  virtual ~LineSink() = default;
  virtual void line(const LineEvent& event) = 0;  // one per physical line, in order
  virtual bool done() const = 0;                  // asked after every line
  virtual bool wants_heads() const { return false; }
  // Where the scanner puts what it finds in the text (TextFindings); null: it looks for nothing.
  virtual TextFindings* findings() { return nullptr; }
  // Asked between blocks; the default never cuts a line short.
  virtual LineLimits limits() const { return {}; }
  // Asked before the first line, and after a line handed on while the last answer may change.
  // A shape once known stays known until the sink is done (its values may change while
  // may_change says so).
  virtual LineShape shape() const { return {}; }
  // Lines of that shape that were counted instead of handed on, before the next line event
  // (or the end of the scan).
  virtual void alike(const AlikeLines& lines) { static_cast<void>(lines); }

  // For a later part of the input, read on a thread of its own once this sink's shape is known
  // and holds: a sink that hears that part's lines as this one would, numbered from 1 at the
  // part's start. Null (the default): the input is read in order, unless the shape is decisive,
  // which the scan puts together by itself.
  virtual std::unique_ptr<LineSink> part() const { return nullptr; }
  // Takes in what a sink made by part() heard, its lines numbered after `before` lines; parts
  // come in order. False, with nothing changed, when it cannot: the scan then reads that part
  // and the rest in order, into this sink.
  virtual bool join(const LineSink& part, std::uint64_t before) {
    static_cast<void>(part);
    static_cast<void>(before);
    return false;
  }
};

// The byte-order marks a file may start with, longer first, so that FF FE 00 00 wins over
// FF FE; without one a file is read as UTF-8.
struct ByteOrderMark {
  std::array<std::uint8_t, 4> bytes;
  std::size_t size;
  Encoding encoding;
};
inline constexpr std::array<ByteOrderMark, 5> kByteOrderMarks{{
    {{0x00, 0x00, 0xFE, 0xFF}, 4, Encoding::Utf32BE},
    {{0xFF, 0xFE, 0x00, 0x00}, 4, Encoding::Utf32LE},
    {{0xEF, 0xBB, 0xBF, 0x00}, 3, Encoding::Utf8},
    {{0xFE, 0xFF, 0x00, 0x00}, 2, Encoding::Utf16BE},
    {{0xFF, 0xFE, 0x00, 0x00}, 2, Encoding::Utf16LE},
}};

// The bytes of one code unit: 2 in UTF-16, 4 in UTF-32, else 1 (UTF-8, or not known yet).
constexpr std::size_t unit_width(Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
      return 2;
    case Encoding::Utf32LE:
    case Encoding::Utf32BE:
      return 4;
    default:
      return 1;
  }
}

constexpr bool big_endian(Encoding encoding) {
  return encoding == Encoding::Utf16BE || encoding == Encoding::Utf32BE;
}

// The code unit of unit_width(encoding) bytes at p, in the encoding's byte order.
inline std::uint32_t unit_at(const std::byte* p, Encoding encoding) {
  const std::size_t width = unit_width(encoding);
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value =
        (value << 8) | std::to_integer<std::uint32_t>(p[big_endian(encoding) ? i : width - 1 - i]);
  }
  return value;
}

struct ScanSummary {
  enum class End {
    Input,      // the input ended and every line was handed on
    Decided,    // the sink was done before the end
    ReadError,  // a read failed; error holds its errno
    Cancelled,  // the progress callback asked to stop
  };
  End end = End::Input;
  int error = 0;
  std::string reason;  // ReadError: the failed read in words (describe())
  Encoding encoding = Encoding::Unknown;
  bool byte_order_mark = false;
  std::uint64_t bytes = 0;     // bytes read from the source (after any decompression)
  std::uint64_t replaced = 0;  // ill-formed sequences read as U+FFFD
  std::uint64_t lines = 0;     // physical lines read, those passed over (skip_lines) too
  // The last of them has no bytes: the input ended in a line break, or was empty. (A person
  // counts one line fewer then.)
  bool last_line_empty = false;
};

// Reads the source to its end, or until the sink is done, a read fails or the run is cancelled.
// delimiters is the delimiter text: each of its characters counts wherever it appears.
ScanSummary scan(ByteSource& source, std::u16string_view delimiters, LineSink& sink,
                 const Options& options = {});

// The kernels that classify blocks of input: the byte-wise reference and the vector tiers.
// ORDANO_KERNEL=scalar|sse2|avx2|avx512 picks one for a process (an unknown value, or a tier
// this processor cannot run, is ignored); Options::kernel picks one for a run.
const char* kernel_name(Kernel kernel);
bool kernel_available(Kernel kernel);
std::vector<Kernel> available_kernels();  // the scalar one first, then wider
Kernel default_kernel();                  // the widest available, or ORDANO_KERNEL's

}  // namespace check
