// The blocks the scan of a plain file reads, kept for the copy of its rows: the good lines are
// written from the bytes the scan has just read, so that each byte is read from the page cache
// once, not once by the scan and again by the copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "check.h"

namespace cli::rows {

// The blocks: few and small, so that they stay in the processor's cache from the read to the
// write. Larger ones, or a copy on a thread of its own from a ring of them, measured slower
// (the write then reads them from memory, and the threads wait on each other).
constexpr std::size_t kBlockBytes = std::size_t{128} << 10;
constexpr std::size_t kBlocks = 4;

// A ring of the last blocks read, filled in order; the copy looks bytes up in them, and lets go
// of those before a point once it has written them out. One thread uses it.
class Blocks {
 public:
  struct Held {
    const char* data = nullptr;
    std::size_t size = 0;  // 0: not held
  };

  Blocks() {
    for (Slot& slot : slots_) slot.data = std::make_unique_for_overwrite<std::byte[]>(kBlockBytes);
  }

  // The next block to fill, kBlockBytes long; null while every block is held or once given up.
  std::byte* next() {
    if (given_up_ || filled_ - released_ == kBlocks) return nullptr;
    return slots_[filled_ % kBlocks].data.get();
  }
  // The block next() gave holds the bytes [start, start + size) of the file.
  void filled(std::uint64_t start, std::size_t size) {
    Slot& slot = slots_[filled_ % kBlocks];
    slot.start = start;
    slot.size = size;
    ++filled_;
  }

  // The held bytes from offset on, up to the end of their block.
  Held at(std::uint64_t offset) const {
    for (std::uint64_t i = released_; i < filled_; ++i) {
      const Slot& slot = slots_[i % kBlocks];
      if (offset >= slot.start && offset < slot.start + slot.size) {
        const auto skip = static_cast<std::size_t>(offset - slot.start);
        return {reinterpret_cast<const char*>(slot.data.get()) + skip, slot.size - skip};
      }
    }
    return {};
  }
  // The blocks that end at or before offset may be filled again.
  void release_to(std::uint64_t offset) {
    while (released_ < filled_ &&
           slots_[released_ % kBlocks].start + slots_[released_ % kBlocks].size <= offset)
      ++released_;
  }
  // After a failure: nothing more is kept.
  void give_up() { given_up_ = true; }

 private:
  struct Slot {
    std::unique_ptr<std::byte[]> data;
    std::uint64_t start = 0;
    std::size_t size = 0;
  };
  Slot slots_[kBlocks];
  std::uint64_t filled_ = 0, released_ = 0;  // blocks, counted from the first
  bool given_up_ = false;
};

// The scan's source, read a block at a time into the ring, which it lends the scanner in
// pieces of the size it asks for. When every block is held, caught_up is told how far the scan
// has read (every line before that point has been seen), to write the rows out up to there
// and let go of the blocks.
class LentSource final : public check::ByteSource {
 public:
  LentSource(check::ByteSource& inner, Blocks& blocks, std::function<void(std::uint64_t)> caught_up)
      : inner_(inner), blocks_(blocks), caught_up_(std::move(caught_up)) {}

  check::ReadResult read(std::byte* buffer, std::size_t capacity) override {
    const std::byte* data = nullptr;
    check::ReadResult got = lend(buffer, capacity, data);
    if (got.bytes > 0 && data != buffer) std::memcpy(buffer, data, got.bytes);
    return got;
  }
  check::ReadResult lend(std::byte* buffer, std::size_t capacity, const std::byte*& data) override {
    if (taken_ == held_ && !fill()) {
      // Not kept: the copy reads these bytes again.
      data = buffer;
      check::ReadResult got = inner_.read(buffer, capacity);
      lent_ += got.bytes;
      return got;
    }
    if (taken_ == held_) return std::exchange(last_, {});  // the end, or a failed read
    const std::size_t n = std::min(capacity, held_ - taken_);
    data = block_ + taken_;
    taken_ += n;
    lent_ += n;
    return {n};
  }
  std::uint64_t size() const override { return inner_.size(); }
  std::optional<std::uint64_t> position() const override { return lent_; }
  const char* compression() const override { return inner_.compression(); }
  bool verified() const override { return inner_.verified(); }
  bool changed() const override { return inner_.changed(); }

 private:
  // Reads the next block; false when there is no block to read into.
  bool fill() {
    block_ = blocks_.next();
    if (block_ == nullptr) {
      caught_up_(lent_);
      block_ = blocks_.next();
      if (block_ == nullptr) return false;
    }
    check::ReadResult got = inner_.read(block_, kBlockBytes);
    taken_ = held_ = got.bytes;
    if (got.bytes == 0) {
      last_ = std::move(got);
      return true;
    }
    blocks_.filled(lent_, got.bytes);
    taken_ = 0;
    return true;
  }

  check::ByteSource& inner_;
  Blocks& blocks_;
  std::function<void(std::uint64_t)> caught_up_;
  std::uint64_t lent_ = 0;  // bytes handed to the scanner, from the file's start
  std::byte* block_ = nullptr;
  std::size_t held_ = 0, taken_ = 0;  // the block's bytes, and those of them lent
  check::ReadResult last_;            // the read that found the end or failed
};

}  // namespace cli::rows
