// Rows out of a plain file: a reader that hands stretches of the input to the OUTs, and the
// thread that copies the rows while the scan goes on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "sinks/rows/lent.h"
#include "sinks/rows/out_file.h"
#include "sinks/rows/rows.h"

namespace cli::rows {

// Stretches of good lines from this long on are copied by the kernel; shorter ones are read
// into a buffer with the lines around them and written from there, which costs fewer calls.
// The buffer is small enough to stay in the cache of the copying thread's processor.
constexpr std::uint64_t kKernelCopyFrom = std::uint64_t{256} << 10;
constexpr std::size_t kReadChunk = std::size_t{128} << 10;
// Where the system can, those stretches are written from a view of the file instead, this
// much of it at a time, so that their bytes are copied once, by the write.
constexpr std::size_t kViewSpan = std::size_t{4} << 20;
// The differing lines of a plain file go to the thread that copies in batches of this many, at
// most kBatches of them waiting; and at least every kAheadEvery bytes read, with how far the
// scan has read.
constexpr std::size_t kBatch = 1024;
constexpr std::size_t kBatches = 16;
constexpr std::uint64_t kAheadEvery = std::uint64_t{1} << 20;

// Reads a plain file forward in chunks and hands stretches of it on to the OUTs: long ones by
// the kernel's copy, short ones written from the blocks the scan read (blocks, when there are
// any) or from its buffer (OutFile::gather), so that they pass through no other memory. The
// OUTs write what they gathered before the buffer is read again.
class InputReader {
 public:
  // viewing: stretches may come from a view of the file (ORDANO_VIEW=no takes the way of the
  // systems without views, for testing).
  InputReader(int fd, std::uint64_t size, std::initializer_list<OutFile*> outs, bool viewing,
              const Blocks* blocks)
      : fd_(fd),
        size_(size),
        buffer_(std::make_unique_for_overwrite<char[]>(kReadChunk)),
        viewing_(viewing),
        blocks_(blocks) {
    for (OutFile* out : outs) {
      if (out != nullptr) outs_.push_back(out);
    }
  }
  ~InputReader() { platform::unview(view_, viewed_); }
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // false with error() set when the input could not be read; out's own failure otherwise.
  bool send(std::uint64_t from, std::uint64_t to, OutFile& out) {
    if (to - from >= kKernelCopyFrom) return out.copy_from(fd_, from, to - from);
    while (from < to) {
      if (const Blocks::Held held = kept(from); held.size > 0) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - from, held.size));
        if (!out.gather(held.data, piece)) return false;
        from += piece;
        continue;
      }
      if ((from < start_ || from >= end_) && !fill(from)) return false;
      const std::uint64_t piece = std::min(to, end_) - from;
      const char* at = (view_ != nullptr ? view_ : buffer_.get()) + (from - start_);
      if (!out.gather(at, static_cast<std::size_t>(piece), view_ == nullptr)) return false;
      from += piece;
    }
    return true;
  }

  bool read(std::uint64_t from, std::uint64_t to, std::string& text) {
    text.clear();
    for (Blocks::Held held; from < to && (held = kept(from)).size > 0;) {
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(to - from, held.size));
      text.append(held.data, piece);
      from += piece;
    }
    if (from == to) return true;
    if (view_ == nullptr && from >= start_ && to <= end_) {
      text.append(buffer_.get() + (from - start_), static_cast<std::size_t>(to - from));
      return true;
    }
    const std::size_t had = text.size();
    text.resize(had + static_cast<std::size_t>(to - from));
    return platform::read_all(fd_, text.data() + had, text.size() - had, from, error_);
  }

  int error() const { return error_; }

 private:
  Blocks::Held kept(std::uint64_t from) const {
    return blocks_ != nullptr ? blocks_->at(from) : Blocks::Held{};
  }

  // The bytes from `from` on, in a view of the file where the system has one, else read.
  bool fill(std::uint64_t from) {
    for (OutFile* out : outs_) {
      if (!out->flush()) return false;
    }
    platform::unview(view_, viewed_);
    view_ = nullptr;
    if (viewing_) {
      start_ = from - from % kViewSpan;
      end_ = std::min<std::uint64_t>(start_ + kViewSpan, size_);
      viewed_ = static_cast<std::size_t>(end_ - start_);
      view_ = platform::view(fd_, start_, viewed_);
      if (view_ != nullptr) return true;
      viewing_ = false;
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, size_ - from));
    start_ = end_ = from;
    if (!platform::read_all(fd_, buffer_.get(), n, from, error_)) return false;
    end_ = from + n;
    return true;
  }

  int fd_;
  std::uint64_t size_;
  std::unique_ptr<char[]> buffer_;
  std::vector<OutFile*> outs_;
  std::uint64_t start_ = 0, end_ = 0;  // the bytes of the file in view_ or in buffer_
  const char* view_ = nullptr;
  std::size_t viewed_ = 0;  // its length
  bool viewing_;            // until the system refuses a view
  const Blocks* blocks_;    // the scan's, or null
  int error_ = 0;
};

// Copies a plain file's rows: the scan hands it the differing lines as it finds them, in order,
// and each good stretch is copied as soon as the line after it is known.
//
// Where the valid lines go to a file of this program's, the copy does not wait for the next
// differing line: it writes the valid lines up to where the scan has read, and if the line
// being read there turns out to differ, the valid file is cut back to where it starts. Every
// line that ended before that point and differs has been handed over by then. Such a copy is
// made on the scanning thread, from the blocks the scan has just read (Blocks): each time they
// are all held, the rows are written out up to there. A copy on a thread of its own, reading
// the file again or from a ring of the scan's blocks, measured slower on 1 GB with 1% of the
// lines differing, the file in the page cache: two reads of each byte, or threads that wait on
// each other.
//
// Otherwise (the valid lines go to a pipe or nowhere) the copy runs on a thread of its own
// while the scan goes on, reading the file again; every kAheadEvery bytes the scan says how far
// it has read. Memory stays bounded however many lines differ: the scan waits while kBatches
// batches are waiting.
class Copier {
 public:
  Copier(int fd, std::uint64_t size, FileRows& rows, bool viewing)
      : ahead_(rows.valid != nullptr && rows.valid->can_cut_back()),
        blocks_(ahead_ ? std::make_unique<Blocks>() : nullptr),
        in_(fd, size, {rows.valid, rows.invalid, rows.rejects}, viewing, blocks_.get()),
        size_(size),
        rows_(rows) {
    if (blocks_ != nullptr) return;
    batch_.reserve(kBatch);
    thread_ = std::thread([this] { run(); });
  }
  ~Copier() { finish(false); }
  Copier(const Copier&) = delete;
  Copier& operator=(const Copier&) = delete;

  // From the scanning thread.
  void add(const Row& row) {
    if (blocks_ != nullptr) {
      if (!failed() && !copy(row)) note_failure();
      return;
    }
    batch_.push_back(row);
    if (batch_.size() == kBatch) hand_over(0);
  }
  // From the scanning thread, between blocks: the bytes read so far.
  void read_to(std::uint64_t consumed) {
    if (ahead_ && blocks_ == nullptr && consumed - told_ >= kAheadEvery) {
      told_ = consumed;
      hand_over(consumed);
    }
  }
  // The copy has failed: the scan may stop.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

  // The blocks for the scan to read into (LentSource), which the copy writes from on the
  // scanning thread; null where it cannot go ahead of the differing lines and has a thread.
  Blocks* blocks() { return blocks_.get(); }
  // From the scanning thread, between blocks, when they are all held: the bytes read so far.
  // The valid lines up to there go out, and the blocks are let go of.
  void caught_up(std::uint64_t consumed) {
    if (failed()) return;
    if (consumed > at_ && !in_.send(at_, consumed, *rows_.valid)) return note_failure();
    at_ = std::max(at_, consumed);
    if (!flush_all()) return note_failure();
    blocks_->release_to(at_);
  }

  // Waits for the copy of the rows handed over; with `whole` (the scan read the whole file)
  // copies the good lines after the last of them too. The reason of a failure, or empty.
  std::string finish(bool whole) {
    if (finished_) return reason_;
    finished_ = true;
    if (thread_.joinable()) {
      if (!whole) stop_ = true;
      hand_over(0);
      {
        const std::lock_guard lock(mutex_);
        closed_ = true;
      }
      ready_.notify_one();
      thread_.join();
    }
    if (whole && !failed() && rows_.valid != nullptr && at_ < size_ &&
        !in_.send(at_, size_, *rows_.valid))
      note_failure();
    // What was gathered from the reader's buffer is written before the buffer goes; after a
    // stop or a failure, nothing more of this input is.
    for (OutFile* out : {rows_.valid, rows_.invalid, rows_.rejects}) {
      if (out == nullptr) continue;
      if (!whole || failed()) {
        out->discard();
      } else if (!out->flush()) {
        note_failure();
        out->discard();
      }
    }
    return reason_;
  }

 private:
  // The rows so far; with read_to, the bytes read when they were handed over (0: not told).
  struct Batch {
    std::vector<Row> rows;
    std::uint64_t read_to = 0;
  };

  void hand_over(std::uint64_t read_to) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < kBatches; });
    queue_.push_back({std::move(batch_), read_to});
    lock.unlock();
    ready_.notify_one();
    batch_ = {};
    batch_.reserve(kBatch);
  }

  void run() {
    for (;;) {
      Batch batch;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty()) return;
        batch = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      for (const Row& row : batch.rows) {
        if (failed() || stop_) break;
        if (!copy(row)) note_failure();
      }
      if (batch.read_to > at_ && !failed() && !stop_) {
        if (!in_.send(at_, batch.read_to, *rows_.valid)) note_failure();
        at_ = batch.read_to;
      }
    }
  }

  bool flush_all() {
    for (OutFile* out : {rows_.valid, rows_.invalid, rows_.rejects}) {
      if (out != nullptr && !out->flush()) return false;
    }
    return true;
  }

  bool copy(const Row& row) {
    if (rows_.valid != nullptr) {
      // The line being read when the copy went ahead: its start is in the valid file.
      const bool sent = row.offset < at_ ? rows_.valid->cut_back(at_ - row.offset)
                                         : in_.send(at_, row.offset, *rows_.valid);
      if (!sent) return false;
    }
    if (rows_.rejects != nullptr) {
      const auto [end, cut] = rows_.text_end(row);
      if (!in_.read(row.offset, end, text_) || !rows_.reject(row, text_, cut)) return false;
    }
    if (rows_.invalid != nullptr &&
        (!rows_.start_invalid() || !in_.send(row.offset, row.next, *rows_.invalid)))
      return false;
    at_ = row.next;
    return true;
  }

  void note_failure() {
    if (failed()) return;
    const auto lost = [](const OutFile* out) { return out != nullptr && out->lost_input(); };
    if (in_.error() != 0) {
      reason_ = "cannot read " + rows_.name + ": " + reason(in_.error());
    } else if (lost(rows_.valid) || lost(rows_.invalid) || lost(rows_.rejects)) {
      reason_ = rows_.name + " changed while it was read; its rows are not written";
    } else {
      reason_ = "cannot write the rows of " + rows_.name;
      for (const OutFile* out : {rows_.valid, rows_.invalid, rows_.rejects}) {
        if (out != nullptr && out->failed()) {
          reason_ = out->failure();
          break;
        }
      }
    }
    failed_.store(true, std::memory_order_relaxed);
    // The scan reads on without keeping its blocks.
    if (blocks_ != nullptr) blocks_->give_up();
  }

  const bool ahead_;                // the copy may go ahead of the differing lines
  std::unique_ptr<Blocks> blocks_;  // with ahead_: the copy is made on the scanning thread
  InputReader in_;
  std::uint64_t size_;
  FileRows& rows_;
  std::uint64_t at_ = 0;  // where the good lines not yet copied start
  std::string text_;
  std::string reason_;  // set before failed_, read after the thread is joined
  std::atomic<bool> failed_{false};
  std::atomic<bool> stop_{false};
  std::vector<Row> batch_;  // the scanning thread's
  std::uint64_t told_ = 0;  // the scanning thread's: the last read_to handed over
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<Batch> queue_;
  bool closed_ = false;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace cli::rows
