// The sinks rows out read a file through: one of a plain file, which hands the rows that differ
// to the copier, and one of a stream, which holds its bytes until each line's event says where
// they go.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "error.h"
#include "lines.h"
#include "platform/platform.h"
#include "sinks/report.h"
#include "sinks/rows/copier.h"
#include "sinks/rows/out_file.h"
#include "sinks/rows/rows.h"

namespace cli::rows {

// Bytes of a stream held in memory while the line they belong to is being read; more go to an
// unnamed temporary file, however long the line grows.
constexpr std::size_t kHeldInMemory = std::size_t{8} << 20;
// The bytes of a stream let go are moved out of its memory once there are this many, and more
// than those kept.
constexpr std::size_t kCompactFrom = std::size_t{1} << 20;

// A stream's bytes from the start of the line being read on: in memory, and the oldest of them
// in an unnamed temporary file once they pass kHeldInMemory.
class Held {
 public:
  ~Held() {
    if (spill_ >= 0) platform::close(spill_);
  }
  std::uint64_t start() const { return start_; }
  std::uint64_t end() const {
    return start_ + (spill_size_ - spill_head_) + (memory_.size() - head_);
  }
  int error() const { return error_; }

  void append(const std::byte* data, std::size_t size) {
    if (error_ != 0 || size == 0) return;
    memory_.insert(memory_.end(), reinterpret_cast<const char*>(data),
                   reinterpret_cast<const char*>(data) + size);
    if (memory_.size() - head_ > kHeldInMemory) spill();
  }

  // Hands [start, to) on to out (null: to nobody) and lets those bytes go.
  bool take(std::uint64_t to, OutFile* out) {
    std::uint64_t n = to - start_;
    start_ = to;
    const std::uint64_t in_file = std::min(n, spill_size_ - spill_head_);
    if (in_file > 0) {
      if (out != nullptr && !out->copy_from(spill_, spill_head_, in_file)) return false;
      spill_head_ += in_file;
      n -= in_file;
      if (spill_head_ == spill_size_) {
        spill_head_ = spill_size_ = 0;
        if (!platform::truncate(spill_, 0)) error_ = errno;
      }
    }
    if (out != nullptr && n > 0 && !out->write(memory_.data() + head_, static_cast<std::size_t>(n)))
      return false;
    head_ += static_cast<std::size_t>(n);
    if (head_ == memory_.size()) {
      memory_.clear();
      head_ = 0;
    } else if (head_ > kCompactFrom && head_ > memory_.size() / 2) {
      memory_.erase(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    return true;
  }

  // The held bytes [from, to), into text.
  bool peek(std::uint64_t from, std::uint64_t to, std::string& text) {
    text.clear();
    const std::uint64_t in_file = spill_size_ - spill_head_;
    std::uint64_t at = from - start_;
    if (at < in_file) {
      const std::uint64_t n = std::min(to - from, in_file - at);
      text.resize(static_cast<std::size_t>(n));
      if (!platform::read_all(spill_, text.data(), text.size(), spill_head_ + at, error_))
        return false;
      at += n;
    }
    const std::uint64_t end_at = to - start_;
    if (end_at > at) {
      const std::size_t m = head_ + static_cast<std::size_t>(at - in_file);
      text.append(memory_.data() + m, static_cast<std::size_t>(end_at - at));
    }
    return true;
  }

 private:
  void spill() {
    if (spill_ < 0) spill_ = platform::scratch_file();
    if (spill_ < 0) {
      error_ = errno;
      return;
    }
    const std::size_t n = memory_.size() - head_;
    if (platform::pwrite(spill_, memory_.data() + head_, n, spill_size_) !=
        static_cast<std::int64_t>(n)) {
      error_ = errno != 0 ? errno : EIO;
      return;
    }
    spill_size_ += n;
    memory_.clear();
    head_ = 0;
  }

  std::vector<char> memory_;
  std::size_t head_ = 0;
  std::uint64_t start_ = 0;
  int spill_ = -1;
  std::uint64_t spill_head_ = 0, spill_size_ = 0;
  int error_ = 0;
};

// A stream read once: every byte handed to the scanner is held until its line's event says
// where it goes.
class Tee final : public check::ByteSource {
 public:
  Tee(check::ByteSource& source, Held& held) : source_(source), held_(held) {}
  check::ReadResult read(std::byte* buffer, std::size_t capacity) override {
    const check::ReadResult got = source_.read(buffer, capacity);
    held_.append(buffer, got.bytes);
    return got;
  }
  check::ReadResult lend(std::byte* buffer, std::size_t capacity, const std::byte*& data) override {
    const check::ReadResult got = source_.lend(buffer, capacity, data);
    held_.append(data, got.bytes);
    return got;
  }
  std::uint64_t size() const override { return source_.size(); }
  std::optional<std::uint64_t> position() const override { return source_.position(); }
  const char* compression() const override { return source_.compression(); }
  bool verified() const override { return source_.verified(); }
  bool changed() const override { return source_.changed(); }

 private:
  check::ByteSource& source_;
  Held& held_;
};

// The sink of a plain file: passes every event on to the report (or, on a second reading, to
// nobody) and hands the lines that differ to the copier. The file is read in order, not in
// parts: the copy on the other thread follows the reading, which costs less than reading in
// parts first and copying after.
class RangedSink final : public check::LineSink {
 public:
  RangedSink(check::LineSink* inner, Expectation& expectation, Copier& copier)
      : inner_(inner), expectation_(expectation), copier_(copier) {}

  void line(const check::LineEvent& event) override {
    if (inner_ != nullptr) inner_->line(event);
    std::uint64_t value = 0;
    const std::optional<Code> code = expectation_.differs(event, value);
    if (code) {
      copier_.add({event.offset, event.next, event.number, event.record, value,
                   break_units(event.ending), *code});
    }
  }
  bool done() const override { return false; }
  bool wants_heads() const override { return inner_ != nullptr && inner_->wants_heads(); }
  check::TextFindings* findings() override {
    return inner_ != nullptr ? inner_->findings() : nullptr;
  }
  check::LineLimits limits() const override {
    return inner_ != nullptr ? inner_->limits() : check::LineLimits{};
  }
  check::LineShape shape() const override {
    if (inner_ != nullptr) return inner_->shape();
    if (!expectation_.expected.value) return {};
    if (expectation_.fixed_width) return {.known = true, .units = *expectation_.expected.value};
    return {.known = true, .delimiters = *expectation_.expected.value - 1};
  }
  void alike(const check::AlikeLines& lines) override {
    if (inner_ != nullptr) inner_->alike(lines);
  }

 private:
  check::LineSink* inner_;
  Expectation& expectation_;  // the copier's too: set before the first row is handed over
  Copier& copier_;
};

// The sink of a stream: every line is an event (no line is counted by the scanner), and each
// one's bytes go out as it comes.
class StreamSink final : public check::LineSink {
 public:
  StreamSink(Report& report, Held& held, FileRows& rows, Error& failure,
             const std::function<std::string(const OutFile&)>& why)
      : report_(report), held_(held), rows_(rows), failure_(failure), why_(why) {}

  void line(const check::LineEvent& event) override {
    report_.line(event);
    if (failure_) return;
    if (first_) {
      first_ = false;
      // Before the first line: the byte-order mark, and the lines passed over above the table,
      // which go to the valid lines as they stand.
      const std::uint64_t head = std::min<std::uint64_t>(event.offset, held_.start() + 4);
      if (head > held_.start() && !held_.peek(held_.start(), head, rows_.mark))
        return held_failed();
      rows_.mark = mark_at_start(rows_.mark, rows_.encoding);
    }
    if (!held_.take(event.offset, rows_.valid)) return out_failed();
    std::uint64_t value = 0;
    const std::optional<Code> code = rows_.expectation.differs(event, value);
    if (!code) {
      if (!held_.take(event.next, rows_.valid)) out_failed();
      return;
    }
    const Row row{event.offset, event.next, event.number,
                  event.record, value,      break_units(event.ending),
                  *code};
    if (rows_.rejects != nullptr) {
      const auto [end, cut] = rows_.text_end(row);
      if (!held_.peek(row.offset, end, text_)) return held_failed();
      if (!rows_.reject(row, text_, cut)) return out_failed();
    }
    if (!rows_.start_invalid() || !held_.take(event.next, rows_.invalid)) out_failed();
  }
  bool done() const override { return false; }
  bool wants_heads() const override { return report_.wants_heads(); }
  check::TextFindings* findings() override { return report_.findings(); }

  // The bytes after the last line: none, or the mark of an input without lines.
  void finish() {
    if (!failure_ && !held_.take(held_.end(), rows_.valid)) out_failed();
  }

 private:
  void out_failed() {
    for (OutFile* out : {rows_.valid, rows_.invalid, rows_.rejects}) {
      if (out != nullptr && out->failed()) {
        failure_ = Error(why_(*out));
        return;
      }
    }
    held_failed();
  }
  void held_failed() {
    failure_ = Error::of_errno("cannot hold the lines of " + rows_.name,
                               held_.error() ? held_.error() : EIO);
  }

  Report& report_;
  Held& held_;
  FileRows& rows_;
  Error& failure_;
  const std::function<std::string(const OutFile&)>& why_;
  bool first_ = true;
  std::string text_;
};

}  // namespace cli::rows
