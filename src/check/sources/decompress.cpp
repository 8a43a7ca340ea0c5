// Compressed input read as the text it holds: gzip, zstd, xz and bzip2, streamed through one
// bounded input buffer straight into the scanner's buffer. Nothing is written anywhere.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "sources/sources.h"

#if ORDANO_HAVE_ZLIB
#include <zlib.h>
#endif
#if ORDANO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif
#if ORDANO_HAVE_ZSTD
#include <zstd.h>
#include <zstd_errors.h>
#endif
#if ORDANO_HAVE_LZMA
#include <lzma.h>
#endif
#if ORDANO_HAVE_BZIP2
#include <bzlib.h>
#endif

namespace check::detail {

namespace {

bool starts_with(std::span<const std::byte> head, std::string_view magic) {
  return head.size() >= magic.size() && std::memcmp(head.data(), magic.data(), magic.size()) == 0;
}

bool is_gzip(std::span<const std::byte> head) { return starts_with(head, "\x1F\x8B\x08"); }

// A zstd frame, or a skippable frame (magic 0x184D2A50 to 0x184D2A5F, little-endian).
bool is_zstd(std::span<const std::byte> head) {
  if (starts_with(head, "\x28\xB5\x2F\xFD")) return true;
  return head.size() >= 4 && (std::to_integer<unsigned>(head[0]) & 0xF0) == 0x50 &&
         starts_with(head.subspan(1), "\x2A\x4D\x18");
}

bool is_xz(std::span<const std::byte> head) {
  return starts_with(head, std::string_view("\xFD"
                                            "7zXZ\0",
                                            6));
}

// "BZh", the block size digit, then a block's magic (pi) or the end-of-stream one (sqrt pi), so
// that a text that happens to begin with "BZh9" stays text.
bool is_bzip2(std::span<const std::byte> head) {
  if (head.size() < 10 || !starts_with(head, "BZh")) return false;
  const auto digit = std::to_integer<unsigned char>(head[3]);
  if (digit < '1' || digit > '9') return false;
  return starts_with(head.subspan(4), "\x31\x41\x59\x26\x53\x59") ||
         starts_with(head.subspan(4), "\x17\x72\x45\x38\x50\x90");
}

// One step of a decoder: what it took and gave, and whether a stream (a gzip member, a bzip2
// stream, a zstd frame) has just ended with all its output given.
struct Step {
  std::size_t in = 0;
  std::size_t out = 0;
  bool ended = false;
  std::string error;  // set: the data cannot be decoded, in these words
};

class Codec {
 public:
  virtual ~Codec() = default;
  // finish: nothing follows the input given.
  virtual Step step(std::span<const std::byte> in, std::span<std::byte> out, bool finish) = 0;
  // After a stream ended and more bytes follow: whether they begin another stream of the
  // format (then the codec is ready for it). Needs the first kMagicBytes bytes when there are.
  virtual bool next_stream(std::span<const std::byte> head) = 0;
};

constexpr std::size_t kMagicBytes = 10;

std::string corrupt(const char* format) { return std::string("corrupt ") + format + " data"; }

std::string no_memory() { return std::generic_category().message(ENOMEM); }

// Counts handed to the C libraries are 32-bit in places; blocks are far smaller anyway.
unsigned clamp32(std::size_t n) {
  return static_cast<unsigned>(std::min<std::size_t>(n, UINT_MAX));
}

#if ORDANO_HAVE_ZLIB
class ZlibGzip final : public Codec {
 public:
  ZlibGzip() { ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK; }
  ~ZlibGzip() override {
    if (ok_) inflateEnd(&z_);
  }
  Step step(std::span<const std::byte> in, std::span<std::byte> out, bool) override {
    if (!ok_) return {0, 0, false, no_memory()};
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
    z_.avail_in = clamp32(in.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = clamp32(out.size());
    const unsigned in_before = z_.avail_in, out_before = z_.avail_out;
    const int status = inflate(&z_, Z_NO_FLUSH);
    Step step{in_before - z_.avail_in, out_before - z_.avail_out, status == Z_STREAM_END, {}};
    if (status == Z_MEM_ERROR)
      step.error = no_memory();
    else if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
      step.error = corrupt("gzip");
    return step;
  }
  bool next_stream(std::span<const std::byte> head) override {
    return is_gzip(head) && inflateReset(&z_) == Z_OK;
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};
#endif

#if ORDANO_HAVE_ISAL
class IsalGzip final : public Codec {
 public:
  IsalGzip() : state_(std::make_unique<inflate_state>()) { reset(); }
  Step step(std::span<const std::byte> in, std::span<std::byte> out, bool) override {
    inflate_state& s = *state_;
    s.next_in = reinterpret_cast<std::uint8_t*>(const_cast<std::byte*>(in.data()));
    s.avail_in = clamp32(in.size());
    s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    s.avail_out = clamp32(out.size());
    const unsigned in_before = s.avail_in, out_before = s.avail_out;
    const int status = isal_inflate(&s);
    Step step{
        in_before - s.avail_in, out_before - s.avail_out, s.block_state == ISAL_BLOCK_FINISH, {}};
    if (status < 0 || status == ISAL_NEED_DICT) step.error = corrupt("gzip");
    return step;
  }
  bool next_stream(std::span<const std::byte> head) override {
    if (!is_gzip(head)) return false;
    reset();
    return true;
  }

 private:
  void reset() {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP;  // parses the header, checks the CRC and length trailer
  }
  std::unique_ptr<inflate_state> state_;  // about 30 KiB of tables: kept off the stack
};
#endif

#if ORDANO_HAVE_ZSTD
class Zstd final : public Codec {
 public:
  Zstd() : stream_(ZSTD_createDStream()) {}
  ~Zstd() override { ZSTD_freeDStream(stream_); }
  Step step(std::span<const std::byte> in, std::span<std::byte> out, bool) override {
    if (stream_ == nullptr) return {0, 0, false, no_memory()};
    // A block's worth per call (128 KiB at most): zstd drops what a failing call decoded, so
    // the text before a damaged block still reaches the check.
    const std::size_t slice = ZSTD_DStreamOutSize();
    Step step;
    while (step.out < out.size() && !step.ended) {
      ZSTD_inBuffer input{in.data() + step.in, in.size() - step.in, 0};
      ZSTD_outBuffer output{out.data() + step.out, std::min(slice, out.size() - step.out), 0};
      const std::size_t hint = ZSTD_decompressStream(stream_, &output, &input);
      if (ZSTD_isError(hint)) {
        step.error = error_text(hint);
        break;
      }
      step.in += input.pos;
      step.out += output.pos;
      step.ended = hint == 0;                        // a frame is done and all of it was given out
      if (input.pos == 0 && output.pos == 0) break;  // needs more input
    }
    return step;
  }
  bool next_stream(std::span<const std::byte> head) override { return is_zstd(head); }

 private:
  static std::string error_text(std::size_t code) {
    switch (ZSTD_getErrorCode(code)) {
      case ZSTD_error_memory_allocation:
        return no_memory();
      case ZSTD_error_frameParameter_windowTooLarge:
        // The same limit as the zstd program's (128 MiB unless told otherwise).
        return "zstd data needs a window larger than 128 MiB";
      default:
        return corrupt("zstd");
    }
  }

  ZSTD_DStream* stream_;
};
#endif

#if ORDANO_HAVE_LZMA
class Xz final : public Codec {
 public:
  // Concatenated streams and their padding are read as one, as the xz program does. No memory
  // limit: the dictionary is what the file was made with (8 MiB at xz's default level, 64 MiB
  // at -9), the same as xz itself needs to decompress it.
  Xz() { ok_ = lzma_stream_decoder(&z_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK; }
  ~Xz() override { lzma_end(&z_); }
  Step step(std::span<const std::byte> in, std::span<std::byte> out, bool finish) override {
    if (!ok_) return {0, 0, false, no_memory()};
    z_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    z_.avail_in = in.size();
    z_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    z_.avail_out = out.size();
    const lzma_ret status = lzma_code(&z_, finish ? LZMA_FINISH : LZMA_RUN);
    Step step{in.size() - z_.avail_in, out.size() - z_.avail_out, status == LZMA_STREAM_END, {}};
    switch (status) {
      case LZMA_OK:
      case LZMA_STREAM_END:
      case LZMA_BUF_ERROR:  // no progress: the caller sees it and knows why
        break;
      case LZMA_MEM_ERROR:
        step.error = no_memory();
        break;
      case LZMA_OPTIONS_ERROR:
        step.error = "xz data uses options this build cannot read";
        break;
      default:
        step.error = corrupt("xz");
    }
    return step;
  }
  // The decoder reads what follows a stream itself; it only ends at the end of the input.
  bool next_stream(std::span<const std::byte>) override { return false; }

 private:
  lzma_stream z_ = LZMA_STREAM_INIT;
  bool ok_ = false;
};
#endif

#if ORDANO_HAVE_BZIP2
class Bzip2 final : public Codec {
 public:
  Bzip2() { start(); }
  ~Bzip2() override {
    if (ok_) BZ2_bzDecompressEnd(&z_);
  }
  Step step(std::span<const std::byte> in, std::span<std::byte> out, bool) override {
    if (!ok_) return {0, 0, false, no_memory()};
    z_.next_in = reinterpret_cast<char*>(const_cast<std::byte*>(in.data()));
    z_.avail_in = clamp32(in.size());
    z_.next_out = reinterpret_cast<char*>(out.data());
    z_.avail_out = clamp32(out.size());
    const unsigned in_before = z_.avail_in, out_before = z_.avail_out;
    const int status = BZ2_bzDecompress(&z_);
    Step step{in_before - z_.avail_in, out_before - z_.avail_out, status == BZ_STREAM_END, {}};
    if (status == BZ_MEM_ERROR)
      step.error = no_memory();
    else if (status != BZ_OK && status != BZ_STREAM_END)
      step.error = corrupt("bzip2");
    return step;
  }
  // Several streams one after another, as parallel compressors write them.
  bool next_stream(std::span<const std::byte> head) override {
    if (!is_bzip2(head)) return false;
    BZ2_bzDecompressEnd(&z_);
    start();
    return true;
  }

 private:
  void start() {
    z_ = bz_stream{};
    ok_ = BZ2_bzDecompressInit(&z_, 0, 0) == BZ_OK;
  }
  bz_stream z_{};
  bool ok_ = false;
};
#endif

std::unique_ptr<Codec> make_codec(Compression format, GzipBackend gzip) {
  switch (format) {
    case Compression::Gzip:
#if ORDANO_HAVE_ISAL
      if (gzip != GzipBackend::Zlib) return std::make_unique<IsalGzip>();
#endif
      (void)gzip;
#if ORDANO_HAVE_ZLIB
      return std::make_unique<ZlibGzip>();
#else
      break;
#endif
    case Compression::Zstd:
#if ORDANO_HAVE_ZSTD
      return std::make_unique<Zstd>();
#else
      break;
#endif
    case Compression::Xz:
#if ORDANO_HAVE_LZMA
      return std::make_unique<Xz>();
#else
      break;
#endif
    case Compression::Bzip2:
#if ORDANO_HAVE_BZIP2
      return std::make_unique<Bzip2>();
#else
      break;
#endif
    case Compression::None:
      break;
  }
  return nullptr;
}

// Reads the compressed bytes through one buffer of its own and decodes them straight into the
// caller's buffer.
class Decompressing final : public ByteSource {
 public:
  Decompressing(std::unique_ptr<ByteSource> raw, Compression format, GzipBackend gzip,
                std::size_t buffer_size)
      : raw_(std::move(raw)),
        format_(format),
        codec_(make_codec(format, gzip)),
        buffer_(std::make_unique_for_overwrite<std::byte[]>(std::max(buffer_size, kMagicBytes))),
        capacity_(std::max(buffer_size, kMagicBytes)) {}

  ReadResult read(std::byte* out, std::size_t capacity) override {
    if (codec_ == nullptr && failure_.reason.empty())
      fail(std::string(name(format_)) + " data cannot be read by this build");
    while (failure_.reason.empty() && !done_) {
      if (start_ == end_ && !raw_end_ && fill().error != 0) break;
      const Step step =
          codec_->step({buffer_.get() + start_, end_ - start_}, {out, capacity}, raw_end_);
      start_ += step.in;
      // A step's text is all of one stream; it is checked once that stream has ended well.
      if (step.out > 0 || step.ended) verified_ = step.ended && step.error.empty();
      // A failure found in this step, or after the stream it ended, comes after the text
      // decoded before it, on the next read.
      if (!step.error.empty()) {
        fail(step.error);
      } else if (step.ended) {
        after_stream();
      } else if (step.in == 0 && step.out == 0) {
        need_more();
      }
      if (step.out > 0) return {step.out, 0};
    }
    if (!failure_.reason.empty()) return failure_;
    return {0, 0};
  }

  std::uint64_t size() const override { return raw_->size(); }
  std::optional<std::uint64_t> position() const override {
    return raw_->position().value_or(raw_read_);
  }
  const char* compression() const override { return name(format_); }
  bool verified() const override { return verified_; }
  bool changed() const override { return raw_->changed(); }

 private:
  ReadResult fail(std::string reason) {
    failure_ = {0, EIO, std::move(reason)};
    return failure_;
  }

  // A stream has ended with all its text given: what follows is the end, another stream, or
  // zeros padding a gzip file; anything else is damage.
  void after_stream() {
    if (fill_to(kMagicBytes).error != 0) return;
    if (start_ == end_) {
      done_ = true;
    } else if (format_ == Compression::Gzip && buffer_[start_] == std::byte{0}) {
      // Zeros padding the last member to a block, as tapes leave it: gzip ignores them too.
      skip_zeros();
    } else if (!codec_->next_stream({buffer_.get() + start_, end_ - start_})) {
      fail(std::string("unexpected data after the end of the ") + name(format_) + " data");
    }
  }

  // No progress: the decoder needs bytes that are not held.
  void need_more() {
    if (raw_end_) {
      fail(std::string("truncated ") + name(format_) + " data");
    } else if (end_ - start_ == capacity_) {
      fail(corrupt(name(format_)));  // a whole buffer and still no step: no sound data
    } else {
      fill_to(end_ - start_ + 1);
    }
  }

  // Reads once more into the free end of the buffer; a failed read is kept in failure_.
  ReadResult fill() {
    if (start_ == end_) start_ = end_ = 0;
    const ReadResult got = raw_->read(buffer_.get() + end_, capacity_ - end_);
    if (got.bytes == 0) {
      if (got.error != 0) {
        failure_ = got;
        if (failure_.reason.empty()) failure_.reason = describe(got);
        return got;
      }
      raw_end_ = true;
    }
    end_ += got.bytes;
    raw_read_ += got.bytes;
    return {};
  }

  // Reads to the end: only zeros may follow.
  ReadResult skip_zeros() {
    for (;;) {
      const std::byte* held = buffer_.get() + start_;
      const std::byte* const end = buffer_.get() + end_;
      if (std::find_if(held, end, [](std::byte b) { return b != std::byte{0}; }) != end) {
        return fail(std::string("unexpected data after the end of the ") + name(format_) + " data");
      }
      start_ = end_;
      if (raw_end_) {
        done_ = true;
        return {};
      }
      if (ReadResult failed = fill(); failed.error != 0) return failed;
    }
  }

  // Until at least wanted bytes are held, or the input has ended.
  ReadResult fill_to(std::size_t wanted) {
    wanted = std::min(wanted, capacity_);
    if (capacity_ - start_ < wanted) {
      std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    while (end_ - start_ < wanted && !raw_end_) {
      if (ReadResult failed = fill(); failed.error != 0) return failed;
    }
    return {};
  }

  std::unique_ptr<ByteSource> raw_;
  Compression format_;
  std::unique_ptr<Codec> codec_;
  std::unique_ptr<std::byte[]> buffer_;
  std::size_t capacity_;
  std::size_t start_ = 0, end_ = 0;  // the undecoded bytes held
  std::uint64_t raw_read_ = 0;
  bool raw_end_ = false;
  bool done_ = false;
  bool verified_ = true;  // the text handed out last ended its stream
  ReadResult failure_;    // once failed, every later read fails the same way
};

}  // namespace

Compression sniff(std::span<const std::byte> head) {
  if (is_gzip(head)) return Compression::Gzip;
  if (is_zstd(head)) return Compression::Zstd;
  if (is_xz(head)) return Compression::Xz;
  if (is_bzip2(head)) return Compression::Bzip2;
  return Compression::None;
}

Compression cut_in_signature(std::span<const std::byte> whole) {
  // Two bytes at least: one byte is too little to tell a cut file from a text of one character.
  const auto cut = [whole](std::string_view magic) {
    return whole.size() >= 2 && whole.size() < magic.size() &&
           std::memcmp(whole.data(), magic.data(), whole.size()) == 0;
  };
  if (cut("\x1F\x8B\x08")) return Compression::Gzip;
  if (cut("\x28\xB5\x2F\xFD")) return Compression::Zstd;
  if (cut(std::string_view("\xFD"
                           "7zXZ\0",
                           6)))
    return Compression::Xz;
  return Compression::None;
}

const char* name(Compression format) {
  switch (format) {
    case Compression::Gzip:
      return "gzip";
    case Compression::Zstd:
      return "zstd";
    case Compression::Xz:
      return "xz";
    case Compression::Bzip2:
      return "bzip2";
    case Compression::None:
      break;
  }
  return nullptr;
}

std::unique_ptr<ByteSource> decompressing(std::unique_ptr<ByteSource> raw, Compression format,
                                          GzipBackend gzip, std::size_t buffer_size) {
  return std::make_unique<Decompressing>(std::move(raw), format, gzip, buffer_size);
}

}  // namespace check::detail
