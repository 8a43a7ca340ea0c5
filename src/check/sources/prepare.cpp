#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "sources/sources.h"

namespace check::detail {

namespace {

// Gives back the first bytes that were read to learn the input's kind, then the rest as it comes.
// The first read asks for a whole block, which is all of a small file: the probe looks at what
// the scan would read first anyway, and the scan borrows it without a copy.
class Replaying final : public ByteSource {
 public:
  explicit Replaying(std::unique_ptr<ByteSource> raw)
      : raw_(std::move(raw)), head_(std::make_unique_for_overwrite<std::byte[]>(kHead)) {
    while (held_ < kProbe) {
      ReadResult got = raw_->read(head_.get() + held_, kHead - held_);
      if (got.bytes == 0) {
        pending_ = std::move(got);  // the end or an error, given after the bytes held
        ended_ = true;
        break;
      }
      held_ += got.bytes;
    }
  }

  std::span<const std::byte> head() const { return {head_.get(), held_}; }
  // The input ended, without an error, within the head.
  bool all_in_head() const { return ended_ && pending_.error == 0; }

  ReadResult read(std::byte* buffer, std::size_t capacity) override {
    if (given_ < held_) {
      const std::size_t n = std::min(capacity, held_ - given_);
      std::memcpy(buffer, head_.get() + given_, n);
      given_ += n;
      // The rest of the buffer from the input, so that reads keep the sizes they would have.
      if (n < capacity && !ended_) {
        ReadResult more = raw_->read(buffer + n, capacity - n);
        if (more.bytes == 0) {
          pending_ = std::move(more);
          ended_ = true;
        }
        return {n + more.bytes, 0};
      }
      return {n, 0};
    }
    if (ended_) return pending_;
    return raw_->read(buffer, capacity);
  }
  ReadResult lend(std::byte* buffer, std::size_t capacity, const std::byte*& data) override {
    if (given_ < held_) {
      const std::size_t n = std::min(capacity, held_ - given_);
      data = head_.get() + given_;
      given_ += n;
      return {n, 0};
    }
    data = buffer;
    return read(buffer, capacity);
  }
  std::uint64_t size() const override { return raw_->size(); }
  bool changed() const override { return raw_->changed(); }
  std::optional<std::uint64_t> position() const override {
    // What was read ahead counts once it has been given out.
    const std::optional<std::uint64_t> at = raw_->position();
    if (!at) return std::nullopt;
    return *at - (held_ - given_);
  }
  // The bytes read ahead are the input's first ones; a reader further on needs none of them.
  std::unique_ptr<ByteSource> reader_at(std::uint64_t offset) override {
    return raw_->reader_at(offset);
  }

 private:
  static constexpr std::size_t kProbe = 10;                    // what sniff() needs to decide
  static constexpr std::size_t kHead = std::size_t{64} << 10;  // the scan's block, by default
  std::unique_ptr<ByteSource> raw_;
  std::unique_ptr<std::byte[]> head_;
  std::size_t held_ = 0, given_ = 0;
  bool ended_ = false;
  ReadResult pending_;
};

GzipBackend gzip_backend() {
  // For measuring and triage: ORDANO_INFLATE=zlib reads gzip with zlib even where a faster
  // inflater is built in.
  const char* chosen = std::getenv("ORDANO_INFLATE");
  return chosen != nullptr && std::string_view(chosen) == "zlib" ? GzipBackend::Zlib
                                                                 : GzipBackend::Fastest;
}

// Where the reader thread works. By default on compressed files only: on a plain file the copy
// out of its buffers costs the scan more than the overlap saves (measured by the benchmark's
// "overlapped reading" rows). ORDANO_PREFETCH=off or =on changes that, for measuring.
enum class Prefetch { Off, Compressed, Large };

Prefetch prefetch_mode() {
  const char* chosen = std::getenv("ORDANO_PREFETCH");
  if (chosen == nullptr) return Prefetch::Compressed;
  if (std::string_view(chosen) == "off") return Prefetch::Off;
  if (std::string_view(chosen) == "on") return Prefetch::Large;
  return Prefetch::Compressed;
}

}  // namespace

std::unique_ptr<ByteSource> prepare(std::unique_ptr<ByteSource> raw, const OpenOptions& options,
                                    bool regular_file) {
  const Prefetch mode = regular_file ? prefetch_mode() : Prefetch::Off;
  const bool plain_ahead = mode == Prefetch::Large && raw->size() >= kPrefetchFrom;
  if (!options.decompress) return plain_ahead ? prefetching(std::move(raw)) : std::move(raw);
  auto replaying = std::make_unique<Replaying>(std::move(raw));
  Compression format = sniff(replaying->head());
  if (format == Compression::None && replaying->all_in_head())
    format = cut_in_signature(replaying->head());
  if (format == Compression::None) {
    if (plain_ahead) return prefetching(std::move(replaying));
    return replaying;
  }
  // Decompressing costs more than scanning: the reader thread does it, beside the scan.
  auto text = decompressing(std::move(replaying), format, gzip_backend());
  return mode != Prefetch::Off ? prefetching(std::move(text)) : std::move(text);
}

}  // namespace check::detail
