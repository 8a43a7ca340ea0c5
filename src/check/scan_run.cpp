// How a scan reads its source: block by block, in order. A large plain file whose sink allows
// it (LineShape::decisive) is read in parts side by side once its first line is known, each
// later part on a thread of its own, and the parts are put together in order afterwards, so that
// every answer, number and message is the one reading in order gives. Progress and cancel stay on
// the caller's thread.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "lines.h"
#include "scan.h"

namespace check {

namespace {

using detail::Scanner;

constexpr std::uint64_t kToEnd = std::numeric_limits<std::uint64_t>::max();
constexpr unsigned kMostParts = 8;
// Parts for each thread: a thread that is held up leaves its next parts to the others.
constexpr unsigned kPartsEach = 4;

// How a stretch of reading ended.
enum class Stop {
  Limit,      // it took the bytes it was given, or paused
  Input,      // the input ended; the scanner is not finished yet
  Decided,    // the sink was done
  ReadError,  // a read failed (after the scanner was told)
  Cancelled,  // asked to stop
};

struct Stretch {
  Stop stop = Stop::Input;
  ReadResult failure;
};

enum class Next { Go, Pause, Cancel };

// Ends a summary as a stretch of reading ended. A failed read's errno and words go with it
// even when the line the failure handed on gave the sink its answer.
void end_as(ScanSummary& summary, const Stretch& stretch) {
  switch (stretch.stop) {
    case Stop::Limit:
    case Stop::Input:
      summary.end = ScanSummary::End::Input;
      break;
    case Stop::Decided:
      summary.end = ScanSummary::End::Decided;
      break;
    case Stop::ReadError:
      summary.end = ScanSummary::End::ReadError;
      break;
    case Stop::Cancelled:
      summary.end = ScanSummary::End::Cancelled;
      break;
  }
  if (stretch.failure.error != 0) {
    summary.error = stretch.failure.error;
    summary.reason = describe(stretch.failure);
  }
}

// Feeds scanner from source, block by block, until limit bytes are taken, the input ends, a read
// fails, the sink is done, or after_block(bytes taken) says otherwise.
template <typename AfterBlock>
Stretch read_stretch(ByteSource& source, Scanner& scanner, const LineSink& sink, std::byte* buffer,
                     std::size_t block_size, std::uint64_t limit, AfterBlock after_block) {
  std::uint64_t taken = 0;
  for (;;) {
    const auto capacity =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_size, limit - taken));
    if (capacity == 0) return {Stop::Limit, {}};
    const std::byte* data = nullptr;
    ReadResult got = source.lend(buffer, capacity, data);
    if (got.bytes == 0) {
      if (got.error == 0) return {Stop::Input, {}};
      scanner.fail();
      return {sink.done() ? Stop::Decided : Stop::ReadError, std::move(got)};
    }
    taken += got.bytes;
    if (!scanner.feed(data, got.bytes)) return {Stop::Decided, {}};
    switch (after_block(taken)) {
      case Next::Go:
        break;
      case Next::Pause:
        return {Stop::Limit, {}};
      case Next::Cancel:
        return {Stop::Cancelled, {}};
    }
  }
}

// The sink of a later part. It keeps what the scan's own sink would hear of the part's lines:
// how many were of the shape, and the first that was not, which is the sink's answer when the
// parts before have none (LineShape::decisive).
class LaterLines final : public LineSink {
 public:
  LaterLines(const LineShape& shape, const LineLimits& limits) : shape_(shape), limits_(limits) {}

  void line(const LineEvent& event) override {
    if (first_) return;
    first_ = event;
    first_->head = {};
  }
  bool done() const override { return first_.has_value(); }
  LineLimits limits() const override { return limits_; }
  LineShape shape() const override { return shape_; }
  void alike(const AlikeLines& lines) override {
    heard_alike_ = true;
    alike_.non_empty += lines.non_empty;
    for (std::size_t i = 0; i < alike_.breaks.size(); ++i) alike_.breaks[i] += lines.breaks[i];
  }

  // Tells sink what it would have heard of this part's lines, numbered after `before` lines.
  void replay(LineSink& sink, std::uint64_t before) const {
    if (heard_alike_) sink.alike(alike_);
    if (!first_) return;
    LineEvent event = *first_;
    event.number += before;
    sink.line(event);
  }

 private:
  LineShape shape_;
  LineLimits limits_;
  bool heard_alike_ = false;
  AlikeLines alike_;
  std::optional<LineEvent> first_;
};

// A later part of the input, [from, to), and the reading of it into a sink of its own: the
// scan's LaterLines for a decisive sink, or the one the sink made.
struct Part {
  Part(std::uint64_t start, std::unique_ptr<LineSink> sink, std::u16string_view delimiters,
       Kernel tier, Encoding encoding)
      : from(start), lines(std::move(sink)), scanner(delimiters, *lines, tier) {
    scanner.start_at(encoding, from);
  }

  std::uint64_t from;
  std::uint64_t to = kToEnd;
  std::unique_ptr<ByteSource> source;
  std::unique_ptr<LineSink> lines;
  Scanner scanner;
  Stretch stretch;
  std::atomic<std::uint64_t> taken{0};
  std::atomic<bool> stop{false};
  bool finished = false;  // under the run's mutex
};

// A decompressor hands out text before the format's check over it has passed, and a damaged
// file must not pass for a line that differs. This holds the sink's answer until the check has
// passed over the text it came from: the scan reads on meanwhile, only counting lines, and a
// check that fails makes the answer the read error, after the lines read in order.
class CheckedAnswer final : public LineSink {
 public:
  CheckedAnswer(LineSink& sink, const ByteSource& source) : sink_(sink), source_(source) {}

  void line(const LineEvent& event) override {
    if (!sink_.done()) sink_.line(event);
  }
  bool done() const override { return sink_.done() && source_.verified(); }
  bool wants_heads() const override { return sink_.wants_heads(); }
  LineLimits limits() const override { return sink_.done() ? LineLimits{} : sink_.limits(); }
  // Asked again after every line handed on, so that the lines after the answer are only
  // counted.
  LineShape shape() const override {
    if (sink_.done()) return {.known = true};
    LineShape shape = sink_.shape();
    shape.may_change = true;
    shape.decisive = false;
    return shape;
  }
  void alike(const AlikeLines& lines) override {
    if (!sink_.done()) sink_.alike(lines);
  }

 private:
  LineSink& sink_;
  const ByteSource& source_;
};

unsigned part_count(const Options& options) {
  if (options.parts != 0) return std::min(options.parts, kMostParts);
  static const unsigned chosen = [] {
    // For measuring: ORDANO_PARTS=1 reads in order, a larger number sets the parts.
    if (const char* forced = std::getenv("ORDANO_PARTS")) {
      const long n = std::strtol(forced, nullptr, 10);
      if (n >= 1) return std::min(static_cast<unsigned>(n), kMostParts);
    }
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMostParts);
  }();
  return chosen;
}

// Where the first line that starts after target starts: right after the first LF from target
// on. An LF always ends a line when no quote can hide it, and in UTF-8 the byte 0A is never part
// of another character. None when no LF is within reach.
std::optional<std::uint64_t> line_start_after(ByteSource& source, std::uint64_t target,
                                              Encoding encoding) {
  constexpr std::size_t kLook = std::size_t{1} << 20;
  constexpr std::size_t kChunk = std::size_t{64} << 10;
  const std::size_t width = unit_width(encoding);
  // Every BOM-led encoding's units start at multiples of their width.
  std::uint64_t at = (target + width - 1) / width * width;
  const std::unique_ptr<ByteSource> reader = source.reader_at(at);
  if (!reader) return std::nullopt;
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(kChunk);
  std::size_t held = 0;
  for (std::size_t looked = 0; looked < kLook;) {
    const ReadResult got = reader->read(buffer.get() + held, kChunk - held);
    if (got.bytes == 0) return std::nullopt;
    held += got.bytes;
    const std::size_t whole = held - held % width;
    if (width == 1) {
      if (const void* lf = std::memchr(buffer.get(), '\n', whole)) {
        return at + static_cast<std::uint64_t>(static_cast<const std::byte*>(lf) - buffer.get()) +
               1;
      }
    } else {
      for (std::size_t i = 0; i < whole; i += width) {
        if (unit_at(buffer.get() + i, encoding) == '\n') return at + i + width;
      }
    }
    std::memmove(buffer.get(), buffer.get() + whole, held - whole);
    held -= whole;
    at += whole;
    looked += whole;
  }
  return std::nullopt;
}

class Run {
 public:
  Run(ByteSource& source, std::u16string_view delimiters, LineSink& sink, const Options& options)
      : source_(source),
        delimiters_(delimiters),
        sink_(sink),
        options_(options),
        tier_(options.kernel && kernel_available(*options.kernel) ? *options.kernel
                                                                  : default_kernel()),
        scanner_(delimiters, sink, tier_),
        block_size_(options.block_size > 0 ? options.block_size : Options{}.block_size),
        buffer_(std::make_unique_for_overwrite<std::byte[]>(block_size_)) {
    if (options.quote && !delimiters.empty()) scanner_.quote(*options.quote);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  ~Run() {
    stop_parts(0);
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
  }

  ScanSummary go() {
    // Parts only where each is worth a thread, and the sink's answer can be put together.
    bool may_split =
        part_count(options_) > 1 && !scanner_.quoting() && source_.size() >= options_.parts_from;
    Stretch first = read_first(kToEnd, may_split);
    if (first.stop == Stop::Limit) {
      // Paused: the first line is known. From here on in parts, if the file has its breaks.
      first =
          split() ? read_first(parts_.front()->from - consumed_, false) : read_first(kToEnd, false);
    }
    if (first.stop == Stop::Limit) return put_together();
    stop_parts(0);
    return summary_of_first(first);
  }

 private:
  // Reads on in the caller's own scanner, at most limit bytes; with may_split it pauses once the
  // sink allows parts and enough is left for them.
  Stretch read_first(std::uint64_t limit, bool may_split) {
    const std::uint64_t start = consumed_;
    return read_stretch(source_, scanner_, sink_, buffer_.get(), block_size_, limit,
                        [&](std::uint64_t taken) {
                          consumed_ = start + taken;
                          reported_ = source_.position().value_or(consumed_);
                          if (!report_progress()) return Next::Cancel;
                          if (!may_split || scanner_.encoding() == Encoding::Unknown)
                            return Next::Go;
                          const std::uint64_t size = source_.size();
                          if (size < consumed_ || size - consumed_ < options_.parts_from) {
                            may_split = false;
                            return Next::Go;
                          }
                          // Paused once the shape holds; split() asks whether parts can be
                          // put together.
                          const LineShape shape = sink_.shape();
                          if (!shape.known || shape.may_change) return Next::Go;
                          return Next::Pause;
                        });
  }

  // The caller's callback, with the bytes every part has taken so far.
  bool report_progress() {
    if (!options_.progress) return true;
    std::uint64_t total = reported_;
    for (const auto& part : parts_) total += part->taken.load(std::memory_order_relaxed);
    return options_.progress(total);
  }

  // Splits what is left at line starts and starts a thread for each later part. False when no
  // split is to be had.
  bool split() {
    const std::uint64_t size = source_.size();
    const unsigned threads = part_count(options_);
    const unsigned count = threads * kPartsEach;
    const Encoding encoding = scanner_.encoding();
    const LineShape shape = sink_.shape();
    const LineLimits limits = sink_.limits();
    // A decisive sink's answer over a part is its first line of another shape (heads aside,
    // which LaterLines does not keep); any other sink makes its own sinks for parts, or none.
    decisive_ = shape.decisive && !sink_.wants_heads();
    // The first part's sink is asked for first, so that a sink without parts costs no search
    // for line starts; it serves the first part found.
    std::unique_ptr<LineSink> next_sink;
    try {
      next_sink = decisive_ ? std::make_unique<LaterLines>(shape, limits) : sink_.part();
    } catch (const std::bad_alloc&) {
    }
    if (!next_sink) return false;
    std::uint64_t last = consumed_;
    for (unsigned k = 1; k < count; ++k) {
      const std::uint64_t target = consumed_ + (size - consumed_) / count * k;
      if (target < last) continue;
      const std::optional<std::uint64_t> start = line_start_after(source_, target, encoding);
      if (!start || *start <= last || *start >= size) continue;
      std::unique_ptr<ByteSource> reader = source_.reader_at(*start);
      if (!reader) break;
      try {
        if (!next_sink)
          next_sink = decisive_ ? std::make_unique<LaterLines>(shape, limits) : sink_.part();
        if (!next_sink) break;
        parts_.push_back(
            std::make_unique<Part>(*start, std::move(next_sink), delimiters_, tier_, encoding));
      } catch (const std::bad_alloc&) {
        break;
      }
      if (parts_.size() > 1) parts_[parts_.size() - 2]->to = *start;
      parts_.back()->source = std::move(reader);
      last = *start;
    }
    if (parts_.empty()) return false;
    // The other threads take parts in turn, and so does the caller's once its own is read.
    for (unsigned t = 1; t < threads; ++t) {
      try {
        auto buffer = std::make_unique_for_overwrite<std::byte[]>(block_size_);
        workers_.emplace_back([this, buffer = std::move(buffer)] {
          while (read_next_part(buffer.get(), false)) {
          }
        });
      } catch (const std::exception&) {
        break;  // no thread (or memory) to be had: fewer threads read the parts
      }
    }
    return true;
  }

  // Takes the next part nobody has taken and reads it; false when none is left. The caller's
  // thread passes on progress and cancelling between its blocks.
  bool read_next_part(std::byte* buffer, bool caller) {
    const std::size_t i = next_part_.fetch_add(1);
    if (i >= parts_.size()) return false;
    Part& part = *parts_[i];
    if (part.stop.load(std::memory_order_relaxed)) {
      part.stretch = {Stop::Cancelled, {}};
    } else {
      read_part(part, i, buffer, caller);
    }
    {
      const std::lock_guard lock(mutex_);
      part.finished = true;
      ++changes_;
    }
    wake_.notify_all();
    return true;
  }

  void read_part(Part& part, std::size_t i, std::byte* buffer, bool caller) {
    part.stretch =
        read_stretch(*part.source, part.scanner, *part.lines, buffer, block_size_,
                     part.to - part.from, [&](std::uint64_t taken) {
                       part.taken.store(taken, std::memory_order_relaxed);
                       if (caller) {
                         if (!report_progress()) {
                           cancelled_ = true;
                           stop_parts(0);
                         }
                       } else {
                         changed();
                       }
                       return part.stop.load(std::memory_order_relaxed) ? Next::Cancel : Next::Go;
                     });
    if (part.stretch.stop == Stop::Input) {
      part.scanner.finish();
      if (part.lines->done()) part.stretch.stop = Stop::Decided;
    }
    // An answer here, or the input's end, makes every part after this one needless.
    if (part.stretch.stop != Stop::Limit) stop_parts(i + 1);
  }

  void changed() {
    {
      const std::lock_guard lock(mutex_);
      ++changes_;
    }
    wake_.notify_all();
  }

  void stop_parts(std::size_t from) {
    for (std::size_t i = from; i < parts_.size(); ++i) parts_[i]->stop = true;
  }

  // Waits for the later parts, passing on their progress, and puts their lines after the first
  // part's in the caller's sink.
  ScanSummary put_together() {
    while (!cancelled_ && read_next_part(buffer_.get(), true)) {
    }
    if (cancelled_) return ended(ScanSummary::End::Cancelled);
    std::uint64_t seen = 0;
    for (;;) {
      bool all = true;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return changes_ != seen; });
        seen = changes_;
        for (const auto& part : parts_) all = all && part->finished;
      }
      if (!report_progress()) {
        stop_parts(0);
        return ended(ScanSummary::End::Cancelled);
      }
      if (all) break;
    }
    for (std::thread& worker : workers_) worker.join();

    ScanSummary summary = ended(ScanSummary::End::Input);
    for (const auto& part : parts_) {
      if (decisive_) {
        static_cast<const LaterLines&>(*part->lines).replay(sink_, summary.lines);
      } else if (!sink_.join(*part->lines, summary.lines)) {
        return read_rest_in_order(*part, summary);
      }
      summary.lines += part->scanner.lines();
      summary.replaced += part->scanner.replaced();
      summary.bytes = part->scanner.bytes();
      // A part that took all its bytes leaves the answer to the next one. (Only a part after
      // an answer is ever stopped, and none is put together after one.)
      if (part->stretch.stop == Stop::Limit) continue;
      end_as(summary, part->stretch);
      break;
    }
    return summary;
  }

  // The sink could not take in what a part heard: that part and the rest are read again, in
  // order, into the sink, its lines numbered after those before. The caller's progress stays
  // where it was until the reading passes it.
  ScanSummary read_rest_in_order(const Part& part, ScanSummary summary) {
    Scanner rest(delimiters_, sink_, tier_);
    rest.start_at(summary.encoding, part.from, summary.lines);
    std::unique_ptr<ByteSource> reader = source_.reader_at(part.from);
    if (!reader) {
      summary.end = ScanSummary::End::ReadError;
      summary.error = EIO;
      summary.reason = describe({0, EIO});
      return summary;
    }
    std::uint64_t shown = reported_;
    for (const auto& each : parts_) shown += each->taken.load(std::memory_order_relaxed);
    const Stretch stretch = read_stretch(
        *reader, rest, sink_, buffer_.get(), block_size_, kToEnd, [&](std::uint64_t taken) {
          if (!options_.progress) return Next::Go;
          return options_.progress(std::max(shown, part.from + taken)) ? Next::Go : Next::Cancel;
        });
    if (stretch.stop == Stop::Input) rest.finish();
    summary.lines = rest.lines();
    summary.replaced += rest.replaced();
    summary.bytes = rest.bytes();
    end_as(summary, stretch);
    return summary;
  }

  ScanSummary summary_of_first(const Stretch& first) {
    if (first.stop == Stop::Input) {
      // A decompressor reads its stream's trailer after the last text: the bar reaches its end.
      const std::optional<std::uint64_t> at = source_.position();
      if (options_.progress && at && *at != reported_ && !options_.progress(*at))
        return ended(ScanSummary::End::Cancelled);
      scanner_.finish();
    }
    ScanSummary summary = ended(ScanSummary::End::Input);
    end_as(summary, first);
    return summary;
  }

  // The summary of the caller's own scanner.
  ScanSummary ended(ScanSummary::End end) const {
    ScanSummary summary;
    summary.end = end;
    summary.encoding = scanner_.encoding();
    summary.byte_order_mark = scanner_.byte_order_mark();
    summary.bytes = scanner_.bytes();
    summary.replaced = scanner_.replaced();
    summary.lines = scanner_.lines();
    return summary;
  }

  ByteSource& source_;
  std::u16string_view delimiters_;
  LineSink& sink_;
  const Options& options_;
  Kernel tier_;
  Scanner scanner_;
  std::size_t block_size_;
  std::unique_ptr<std::byte[]> buffer_;
  std::uint64_t consumed_ = 0;  // bytes the caller's scanner took
  std::uint64_t reported_ = 0;  // where its source stood then
  std::vector<std::unique_ptr<Part>> parts_;
  std::atomic<std::size_t> next_part_{0};  // the first part nobody has taken
  std::vector<std::thread> workers_;
  bool cancelled_ = false;  // by the caller, while its thread read a part
  bool decisive_ = false;   // the parts' sinks are LaterLines
  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t changes_ = 0;
};

}  // namespace

ScanSummary scan(ByteSource& source, std::u16string_view delimiters, LineSink& sink,
                 const Options& options) {
  ScanSummary summary;
  if (source.compression() != nullptr) {
    CheckedAnswer checked(sink, source);
    summary = Run(source, delimiters, checked, options).go();
  } else {
    summary = Run(source, delimiters, sink, options).go();
  }
  // An answer over bytes read before and after a change is about no file at all.
  const bool answered =
      summary.end == ScanSummary::End::Input || summary.end == ScanSummary::End::Decided;
  if (answered && source.changed()) end_as(summary, {Stop::ReadError, changed_while_read()});
  return summary;
}

}  // namespace check
