#include "sniff/sample.h"

#include "sniff.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "text/text.h"
#include "unicode.h"

namespace check::sniffing {
namespace {

// The first bytes of formats that are no text, as a file of them begins. Those that would also
// read as the start of a line of text are long enough to be no such line.
struct Signature {
  std::string_view bytes;
  const char* format;
};

using namespace std::string_view_literals;
constexpr std::array<Signature, 24> kSignatures{{
    {"\177ELF"sv, "ELF executable"},
    {"MZ\x90\x00"sv, "Windows executable"},
    {"\xCA\xFE\xBA\xBE"sv, "Java class or Mach-O"},
    {"\xCF\xFA\xED\xFE"sv, "Mach-O executable"},
    {"\0asm"sv, "WebAssembly"},
    {"\x89PNG\r\n\x1A\n"sv, "PNG image"},
    {"\xFF\xD8\xFF"sv, "JPEG image"},
    {"GIF87a"sv, "GIF image"},
    {"GIF89a"sv, "GIF image"},
    {"II*\x00"sv, "TIFF image"},
    {"MM\x00*"sv, "TIFF image"},
    {"%PDF-"sv, "PDF document"},
    {"PK\x03\x04"sv, "ZIP archive"},  // spreadsheets (xlsx, ods) too
    {"PK\x05\x06"sv, "ZIP archive"},
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "OLE document"},  // xls
    {"PAR1"sv, "Parquet"},
    {"ARROW1"sv, "Arrow"},
    {"Obj\x01"sv, "Avro"},
    {"SQLite format 3\x00"sv, "SQLite database"},
    {"\x89HDF\r\n\x1A\n"sv, "HDF5"},
    {"\x93NUMPY"sv, "NumPy array"},
    {"\x1F\x8B"sv, "gzip"},  // the compressed bytes, when they are not decompressed
    {"\x28\xB5\x2F\xFD"sv, "zstd"},
    {"\3757zXZ\0"sv, "xz"},
}};

const char* signature_of(std::string_view bytes) {
  for (const Signature& s : kSignatures) {
    if (bytes.substr(0, s.bytes.size()) == s.bytes) return s.format;
  }
  return nullptr;
}

// A sample cut inside a UTF-8 character ends before it.
std::string_view without_cut_character(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto b = static_cast<std::uint8_t>(bytes[bytes.size() - back]);
    if (b < 0x80) break;
    if (b >= 0xC0) {
      if (static_cast<std::size_t>(unicode::utf8_length(b)) > back) bytes.remove_suffix(back);
      break;
    }
  }
  return bytes;
}

// Points are kept up to the first line break after soft of them, at most most; the rest of the
// bytes is only checked to be UTF-8, eight ASCII bytes at a time.
struct Keeping {
  std::size_t soft, most;
  bool done = false;
  void keep(std::u32string& points, char32_t c) {
    if (done) return;
    points.push_back(c);
    done = points.size() >= most || (points.size() > soft && is_break(c));
  }
};

bool ascii_word(std::string_view bytes, std::size_t at) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes.data() + at, sizeof word);
  return (word & 0x8080808080808080u) == 0;
}

void decode_utf8(std::string_view bytes, Text& text, Keeping keeping) {
  text.points.reserve(std::min(bytes.size(), keeping.most));
  bool valid = true;
  for (std::size_t at = 0; at < bytes.size();) {
    if (keeping.done) {
      if (at + 8 <= bytes.size() && ascii_word(bytes, at)) {
        at += 8;
        continue;
      }
      if (static_cast<unsigned char>(bytes[at]) < 0x80) {
        ++at;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(bytes[at]);
    if (b < 0x80) {
      keeping.keep(text.points, b);
      ++at;
      continue;
    }
    const auto cp = unicode::next_code_point(bytes, at);
    if (!cp) {
      valid = false;
      break;
    }
    keeping.keep(text.points, *cp);
  }
  if (valid) return;
  text.points.clear();
  keeping.done = false;
  if (!text.mark) {
    // Which code page does not matter here: the delimiters, quotes and digits are ASCII in all.
    text.single_byte = true;
    for (std::size_t i = 0; i < bytes.size() && !keeping.done; ++i)
      keeping.keep(text.points, static_cast<unsigned char>(bytes[i]));
    return;
  }
  // A UTF-8 mark over bytes that are not: the check's replacement characters.
  for (std::size_t at = 0; at < bytes.size() && !keeping.done;)
    keeping.keep(text.points, unicode::next_code_point(bytes, at).value_or(U'\uFFFD'));
}

void decode_wide(const std::byte* p, std::size_t size, Text& text, Keeping keeping) {
  const std::size_t width = unit_width(text.encoding);
  const std::size_t units = size / width;
  text.points.reserve(std::min(units, keeping.most));
  for (std::size_t i = 0; i < units && !keeping.done; ++i) {
    const std::uint32_t value = unit_at(p + i * width, text.encoding);
    if (width == 4) {
      keeping.keep(text.points, unicode::is_scalar_value(value) ? value : U'\uFFFD');
      continue;
    }
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < units) {
      const std::uint32_t low = unit_at(p + (i + 1) * width, text.encoding);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        keeping.keep(text.points, 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    keeping.keep(text.points, unicode::is_surrogate(value) ? U'\uFFFD' : value);
  }
}

// Text of UTF-16 or UTF-32 without a mark shows its NUL bytes at the same places of every unit:
// the high bytes of ASCII characters. Anything else with NUL bytes is no text.
Encoding wide_without_mark(std::string_view bytes) {
  const std::size_t n = std::min<std::size_t>(bytes.size(), 4096) / 4 * 4;
  if (n < 4) return Encoding::Unknown;
  std::array<std::size_t, 4> nul{};
  for (std::size_t i = 0; i < n; ++i) nul[i % 4] += bytes[i] == '\0' ? 1 : 0;
  const std::size_t units = n / 4;
  const auto most = [units](std::size_t count) { return count * 10 >= units * 9; };
  const auto few = [units](std::size_t count) { return count * 20 <= units; };
  if (few(nul[0]) && most(nul[1]) && most(nul[2]) && most(nul[3])) return Encoding::Utf32LE;
  if (most(nul[0]) && most(nul[1]) && most(nul[2]) && few(nul[3])) return Encoding::Utf32BE;
  if (few(nul[0]) && few(nul[2]) && most(nul[1]) && most(nul[3])) return Encoding::Utf16LE;
  if (most(nul[0]) && most(nul[2]) && few(nul[1]) && few(nul[3])) return Encoding::Utf16BE;
  return Encoding::Unknown;
}

}  // namespace

Text decode(std::span<const std::byte> bytes, bool whole, std::size_t soft, std::size_t most) {
  Text text;
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t start = 0;
  if (const ByteOrderMark* mark = check::text::mark_at_start(all)) {
    text.encoding = mark->encoding;
    text.mark = true;
    start = mark->size;
  }
  if (!text.mark) {
    if ((text.format = signature_of(all)) != nullptr) {
      text.binary = true;
      return text;
    }
    if (all.find('\0') != std::string_view::npos) {
      text.encoding = wide_without_mark(all);
      if (text.encoding == Encoding::Unknown) {
        text.encoding = Encoding::Utf8;
        text.binary = true;
        return text;
      }
    }
  }
  if (text.encoding == Encoding::Utf8) {
    const std::string_view body = all.substr(start);
    if (text.mark && body.find('\0') != std::string_view::npos) {
      text.binary = true;
      return text;
    }
    decode_utf8(whole ? body : without_cut_character(body), text, {soft, most});
  } else {
    decode_wide(bytes.data() + start, bytes.size() - start, text, {soft, most});
    // Wide text holds no NUL characters either.
    if (text.points.find(U'\0') != std::u32string::npos) {
      text.binary = true;
      text.points.clear();
      return text;
    }
  }
  if (!whole || text.points.size() > soft) {
    const std::size_t last = text.points.find_last_of(U"\r\n");
    if (last != std::u32string::npos) text.points.resize(last + 1);
  }
  return text;
}

Break common_break(std::u32string_view t) {
  std::uint64_t lf = 0, crlf = 0, cr = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == U'\n') {
      ++lf;
    } else if (t[i] == U'\r') {
      if (i + 1 < t.size() && t[i + 1] == U'\n') {
        ++crlf;
        ++i;
      } else {
        ++cr;
      }
    }
  }
  if (lf == 0 && crlf == 0 && cr == 0) return Break::None;
  if (lf >= crlf && lf >= cr) return Break::Lf;
  return crlf >= cr ? Break::CrLf : Break::Cr;
}

}  // namespace check::sniffing

namespace check {
namespace {

bool has_break(const std::vector<std::byte>& bytes, std::size_t from) {
  return std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                     [](std::byte b) { return b == std::byte{'\n'} || b == std::byte{'\r'}; });
}

class Replaying final : public ByteSource {
 public:
  Replaying(Sample sample, std::unique_ptr<ByteSource> rest)
      : sample_(std::move(sample)), rest_(std::move(rest)) {}

  ReadResult read(std::byte* buffer, std::size_t capacity) override {
    const std::byte* data = nullptr;
    ReadResult got = lend(buffer, capacity, data);
    if (got.bytes > 0 && data != buffer) std::copy(data, data + got.bytes, buffer);
    return got;
  }
  ReadResult lend(std::byte* buffer, std::size_t capacity, const std::byte*& data) override {
    if (at_ < sample_.bytes.size()) {
      const std::size_t n = std::min(capacity, sample_.bytes.size() - at_);
      data = sample_.bytes.data() + at_;
      at_ += n;
      return {n, 0};
    }
    if (sample_.failure) {
      ReadResult failed = *sample_.failure;
      sample_.failure.reset();
      data = buffer;
      return failed;
    }
    return rest_->lend(buffer, capacity, data);
  }
  std::uint64_t size() const override { return rest_->size(); }
  std::optional<std::uint64_t> position() const override { return rest_->position(); }
  const char* compression() const override { return rest_->compression(); }
  bool verified() const override { return rest_->verified(); }
  bool changed() const override { return rest_->changed(); }
  // Offsets are the input's own, so a second reader is the rest's.
  std::unique_ptr<ByteSource> reader_at(std::uint64_t offset) override {
    return rest_->reader_at(offset);
  }

 private:
  Sample sample_;
  std::unique_ptr<ByteSource> rest_;
  std::size_t at_ = 0;
};

}  // namespace

Sample read_sample(ByteSource& source, const SniffOptions& options) {
  Sample sample;
  const std::size_t cap = std::max(options.cap, options.sample);
  constexpr std::size_t kStep = std::size_t{16} << 10;
  std::size_t size = 0, searched = options.sample;
  sample.bytes.resize(std::min(cap, options.sample));
  for (;;) {
    if (size == sample.bytes.size()) {
      // The sample is full: on to the next line break, a step at a time, up to the cap.
      if (size >= options.sample && has_break(sample.bytes, std::min(searched, size))) break;
      searched = size;
      if (size >= cap) break;
      sample.bytes.reserve(cap);  // one move, not one a step
      sample.bytes.resize(std::min(cap, size + kStep));
    }
    const ReadResult got = source.read(sample.bytes.data() + size, sample.bytes.size() - size);
    if (got.error != 0) {
      sample.failure = got;
      break;
    }
    if (got.bytes == 0) {
      sample.whole = true;
      break;
    }
    size += got.bytes;
  }
  sample.bytes.resize(size);
  return sample;
}

std::unique_ptr<ByteSource> replaying(Sample sample, std::unique_ptr<ByteSource> rest) {
  return std::make_unique<Replaying>(std::move(sample), std::move(rest));
}

}  // namespace check
