// Reading overlapped with scanning: one reader thread fills a few buffers from the source while
// the caller scans the ones already filled. The reader makes exactly the reads a sequential run
// makes (the caller's first read sets their size), so lines, numbers, errors and progress are
// those of a sequential run; only the waiting goes.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "sources/sources.h"

namespace check::detail {

namespace {

class Prefetching final : public ByteSource {
 public:
  Prefetching(std::unique_ptr<ByteSource> inner, std::size_t slots)
      : inner_(std::move(inner)), slots_(std::max<std::size_t>(slots, 2)) {}
  Prefetching(const Prefetching&) = delete;
  Prefetching& operator=(const Prefetching&) = delete;

  ~Prefetching() override {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable()) reader_.join();
  }

  ReadResult read(std::byte* buffer, std::size_t capacity) override {
    const std::byte* data = nullptr;
    ReadResult got = lend(buffer, capacity, data);
    if (got.bytes > 0) std::memcpy(buffer, data, got.bytes);
    return got;
  }

  // The scanner reads the slot where the reader put the bytes: no copy on its thread.
  ReadResult lend(std::byte* /*buffer*/, std::size_t capacity, const std::byte*& data) override {
    if (capacity == 0) return {};
    release();
    if (!reader_.joinable()) start(capacity);
    Slot& slot = slots_[static_cast<std::size_t>(taken_ % slots_.size())];
    if (!holding_) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return filled_ > taken_; });
      holding_ = true;
      offset_ = 0;
    }
    verified_ = slot.verified;
    if (slot.result.bytes == 0) {
      // The end or an error: it stays, as the source's own would.
      at_ = slot.position;
      return slot.result;
    }
    const std::size_t n = std::min(capacity, slot.result.bytes - offset_);
    data = slot.data.get() + offset_;
    offset_ += n;
    if (offset_ == slot.result.bytes) {
      at_ = slot.position;
      holding_ = false;
      used_up_ = true;  // the reader may have it back once the caller is through with it
    }
    return {n, 0};
  }

  std::uint64_t size() const override { return inner_->size(); }
  std::optional<std::uint64_t> position() const override {
    if (!known_position_) return std::nullopt;
    return at_;
  }
  const char* compression() const override { return inner_->compression(); }
  bool verified() const override { return verified_; }
  bool changed() const override { return inner_->changed(); }

 private:
  struct Slot {
    std::unique_ptr<std::byte[]> data;
    ReadResult result;
    std::uint64_t position = 0;  // the inner source's, after this read
    bool verified = true;        // the inner source's, after this read
  };

  void start(std::size_t capacity) {
    capacity_ = capacity;
    for (Slot& slot : slots_) slot.data = std::make_unique_for_overwrite<std::byte[]>(capacity);
    // Known before the thread starts, so both sides agree whether positions are given.
    known_position_ = inner_->position().has_value();
    reader_ = std::thread([this] { fill(); });
  }

  // Gives the reader back the slot lent out last, once wholly handed out.
  void release() {
    if (!used_up_) return;
    used_up_ = false;
    {
      const std::lock_guard lock(mutex_);
      ++taken_;
    }
    changed_.notify_all();
  }

  // The reader thread: fills free slots in order until the end, an error or the stop.
  void fill() {
    for (std::uint64_t next = 0;; ++next) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || next - taken_ < slots_.size(); });
        if (stop_) return;
      }
      Slot& slot = slots_[static_cast<std::size_t>(next % slots_.size())];
      slot.result = inner_->read(slot.data.get(), capacity_);
      if (known_position_) slot.position = inner_->position().value_or(0);
      slot.verified = inner_->verified();
      {
        const std::lock_guard lock(mutex_);
        filled_ = next + 1;
      }
      changed_.notify_all();
      if (slot.result.bytes == 0) return;
    }
  }

  std::unique_ptr<ByteSource> inner_;
  std::vector<Slot> slots_;
  std::size_t capacity_ = 0;
  bool known_position_ = false;
  std::thread reader_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t filled_ = 0;  // slots the reader has filled, counted from the start
  std::uint64_t taken_ = 0;   // slots the caller has used up
  bool stop_ = false;

  // The caller's side only.
  bool holding_ = false;    // the slot at taken_ is being handed out
  bool used_up_ = false;    // it has been, and is the caller's until the next call
  std::size_t offset_ = 0;  // how much of it has been
  std::uint64_t at_ = 0;    // the position of what was handed out
  bool verified_ = true;    // the inner source's, after the read handed out last
};

}  // namespace

std::unique_ptr<ByteSource> prefetching(std::unique_ptr<ByteSource> inner, std::size_t slots) {
  return std::make_unique<Prefetching>(std::move(inner), slots);
}

}  // namespace check::detail
