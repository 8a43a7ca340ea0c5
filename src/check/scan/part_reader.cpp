#include "scan/part_reader.h"

#include "cpus.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace check::detail {

namespace {

// The sink of a part when the scan's own sink is decisive. It keeps what that sink would hear
// of the part's lines: how many were of the shape, and the first that was not, which is the
// sink's answer when the parts before have none (LineShape::decisive).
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
    alike_.comments += lines.comments;
    for (std::size_t i = 0; i < alike_.breaks.size(); ++i) alike_.breaks[i] += lines.breaks[i];
  }

  // Tells sink what it would have heard of this part's lines, numbered after `before` lines.
  void replay(LineSink& sink, std::uint64_t before) const {
    if (heard_alike_) sink.alike(alike_);
    if (!first_) return;
    LineEvent event = *first_;
    event.number += before;
    if (event.open_quote != 0) event.open_quote += before;
    sink.line(event);
  }

 private:
  LineShape shape_;
  LineLimits limits_;
  bool heard_alike_ = false;
  AlikeLines alike_;
  std::optional<LineEvent> first_;
};

// Where the first line that starts after target starts: right after the first LF from target
// on. An LF always ends a line when no quote can hide it, and in UTF-8 the byte 0A is never part
// of another character. With an escape, an LF right after one is most likely escaped, and a
// part that started after it would be a wrong guess: such LFs are passed over (an LF after
// any other unit is not escaped, unless a UTF-8 escape of several bytes ends there; the part
// before finds out then). None when no LF is within reach.
std::optional<std::uint64_t> line_start_after(ByteSource& source, std::uint64_t target,
                                              Encoding encoding, std::optional<char16_t> escape) {
  constexpr std::size_t kLook = std::size_t{1} << 20;
  constexpr std::size_t kChunk = std::size_t{64} << 10;
  const std::size_t width = unit_width(encoding);
  // Every BOM-led encoding's units start at multiples of their width.
  std::uint64_t at = (target + width - 1) / width * width;
  // With an escape the unit before the first one is read too, to look back on.
  std::size_t from = 0;
  if (escape && at >= width) {
    at -= width;
    from = width;
  }
  const std::unique_ptr<ByteSource> reader = source.reader_at(at);
  if (!reader) return std::nullopt;
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(kChunk);
  std::size_t held = 0;
  std::optional<std::uint32_t> before;  // the unit before the buffer's first
  for (std::size_t looked = 0; looked < kLook;) {
    const ReadResult got = reader->read(buffer.get() + held, kChunk - held);
    if (got.bytes == 0) return std::nullopt;
    held += got.bytes;
    const std::size_t whole = held - held % width;
    if (whole < from) continue;  // not yet the unit to look back on
    for (std::size_t i = from; i < whole; i += width) {
      if (width == 1) {
        const void* lf = std::memchr(buffer.get() + i, '\n', whole - i);
        if (lf == nullptr) break;
        i = static_cast<std::size_t>(static_cast<const std::byte*>(lf) - buffer.get());
      } else if (unit_at(buffer.get() + i, encoding) != '\n') {
        continue;
      }
      const std::optional<std::uint32_t> previous =
          i >= width ? std::optional(unit_at(buffer.get() + i - width, encoding)) : before;
      if (!escape || previous != *escape) return at + i + width;
    }
    if (whole >= width) before = unit_at(buffer.get() + whole - width, encoding);
    from = 0;
    std::memmove(buffer.get(), buffer.get() + whole, held - whole);
    held -= whole;
    at += whole;
    looked += whole;
  }
  return std::nullopt;
}

}  // namespace

// A part of the input, [from, to), and the reading of it into a sink of its own: a LaterLines
// for a decisive sink, or the one the sink made.
struct PartReader::Part {
  Part(std::uint64_t start, std::unique_ptr<LineSink> sink, std::u16string_view delimiters,
       Kernel tier, Encoding encoding, const PartReader& reader)
      : from(start), lines(std::move(sink)), scanner(delimiters, *lines, tier) {
    reader.start_quotes(scanner);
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
  bool finished = false;  // under the reader's mutex
};

unsigned part_threads(const Options& options) {
  if (options.parts != 0) return std::min(options.parts, kMostThreads);
  // One for each CPU the process may use, or ORDANO_THREADS's number (ORDANO_PARTS's) for
  // measuring: 1 reads in order, without threads.
  return std::min(usable_threads(), kMostThreads);
}

PartReader::PartReader(ByteSource& source, std::u16string_view delimiters, LineSink& sink,
                       Kernel tier, std::size_t block_size, Progress& progress,
                       std::optional<char16_t> quote, SharedThreads* shared,
                       std::optional<char16_t> escape)
    : source_(source),
      delimiters_(delimiters),
      sink_(sink),
      tier_(tier),
      block_size_(block_size),
      progress_(progress),
      quote_(quote),
      escape_(escape),
      shared_(shared) {}

PartReader::~PartReader() {
  stop_from(0);
  if (shared_ != nullptr && offer_.work) shared_->withdraw(offer_);
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

bool PartReader::split(std::uint64_t from, std::uint64_t own, unsigned threads, Encoding encoding) {
  own_ = own;
  const std::uint64_t size = source_.size();
  const unsigned count = threads * kPartsEach;
  const LineShape shape = sink_.shape();
  const LineLimits limits = sink_.limits();
  // A decisive sink's answer over a part is its first line of another shape (heads aside,
  // which LaterLines does not keep); any other sink makes its own sinks for parts, or none.
  decisive_ = shape.decisive && !sink_.wants_heads();
  const auto make_sink = [&]() -> std::unique_ptr<LineSink> {
    try {
      if (decisive_) return std::make_unique<LaterLines>(shape, limits);
      return sink_.part();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  };
  // The first part's sink is asked for first, so that a sink without parts costs no search
  // for line starts.
  std::unique_ptr<LineSink> next_sink = make_sink();
  if (!next_sink) return false;
  std::uint64_t last = from;
  for (unsigned k = 1; k < count; ++k) {
    const std::uint64_t target = from + (size - from) / count * k;
    if (target < last) continue;
    const std::optional<std::uint64_t> start =
        line_start_after(source_, target, encoding, quote_ ? escape_ : std::nullopt);
    if (!start || *start <= last || *start >= size) continue;
    std::unique_ptr<ByteSource> reader = source_.reader_at(*start);
    if (!reader) break;
    if (!next_sink) next_sink = make_sink();
    if (!next_sink) break;
    try {
      parts_.push_back(std::make_unique<Part>(*start, std::move(next_sink), delimiters_, tier_,
                                              encoding, *this));
    } catch (const std::bad_alloc&) {
      break;
    }
    if (parts_.size() > 1) parts_[parts_.size() - 2]->to = *start;
    parts_.back()->source = std::move(reader);
    last = *start;
  }
  if (parts_.empty()) return false;
  start_threads(threads);
  return true;
}

// The other threads take parts in turn, and so does the caller's once its own is read.
void PartReader::start_threads(unsigned threads) {
  if (shared_ != nullptr) {
    // Threads of a pool that fall idle come and take parts until none is left.
    offer_.work = [this] {
      try {
        const auto buffer = std::make_unique_for_overwrite<std::byte[]>(block_size_);
        while (read_next_part(buffer.get(), false)) {
        }
      } catch (const std::bad_alloc&) {
        return;  // the others read the parts
      }
      shared_->close(offer_);
    };
    shared_->offer(offer_);
    return;
  }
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
}

std::uint64_t PartReader::first_start() const { return parts_.front()->from; }

std::uint64_t PartReader::taken() const {
  std::uint64_t total = 0;
  for (const auto& part : parts_) total += part->taken.load(std::memory_order_relaxed);
  return total;
}

bool PartReader::report(std::uint64_t own) {
  own_ = own;
  return progress_(own_ + taken());
}

// Takes the next part nobody has taken and reads it; false when none is left. The caller's
// thread passes on progress and cancelling between its blocks.
bool PartReader::read_next_part(std::byte* buffer, bool caller) {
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

void PartReader::read_part(Part& part, std::size_t i, std::byte* buffer, bool caller) {
  part.stretch =
      read_stretch(*part.source, part.scanner, *part.lines, {buffer, block_size_},
                   part.to - part.from, [&](std::uint64_t taken) {
                     part.taken.store(taken, std::memory_order_relaxed);
                     if (!caller) {
                       changed();
                     } else if (!report(own_)) {
                       cancelled_ = true;
                       stop_from(0);
                     }
                     return part.stop.load(std::memory_order_relaxed) ? Next::Cancel : Next::Go;
                   });
  if (part.stretch.stop == Stop::Input) {
    part.scanner.finish();
    if (part.lines->done()) part.stretch.stop = Stop::Decided;
  }
  // An answer here, or the input's end, makes every part after this one needless.
  if (part.stretch.stop != Stop::Range) stop_from(i + 1);
}

void PartReader::changed() {
  {
    const std::lock_guard lock(mutex_);
    ++changes_;
  }
  wake_.notify_all();
}

void PartReader::stop_from(std::size_t i) {
  for (; i < parts_.size(); ++i) parts_[i]->stop = true;
}

// Waits until every part is finished, passing on their progress; false when cancelled.
bool PartReader::wait_for_parts() {
  std::uint64_t seen = 0;
  for (;;) {
    bool all = true;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return changes_ != seen; });
      seen = changes_;
      for (const auto& part : parts_) all = all && part->finished;
    }
    if (!report(own_)) {
      stop_from(0);
      return false;
    }
    if (all) return true;
  }
}

ScanSummary PartReader::put_together(ScanSummary first, std::byte* buffer) {
  const auto cancelled = [&first] {
    first.end = ScanSummary::End::Cancelled;
    return first;
  };
  while (!cancelled_ && read_next_part(buffer, true)) {
  }
  if (cancelled_ || !wait_for_parts()) return cancelled();
  for (std::thread& worker : workers_) worker.join();

  ScanSummary summary = first;
  summary.end = ScanSummary::End::Input;
  for (const auto& part : parts_) {
    // Each part after this one was read as if it started a record, outside quotes: ending
    // within one, this one is read on in order instead.
    const bool read_on = part->stretch.stop == Stop::Range && part->scanner.within_record();
    if (read_on) read_on_in_order(*part, buffer);
    if (decisive_) {
      static_cast<const LaterLines&>(*part->lines).replay(sink_, summary.lines);
    } else if (!sink_.join(*part->lines, summary.lines)) {
      return read_rest_in_order(*part, summary, buffer);
    }
    summary.lines += part->scanner.lines();
    summary.last_line_empty = part->scanner.ended_empty();
    summary.replaced += part->scanner.replaced();
    summary.bytes = part->scanner.bytes();
    // A part that took all its bytes leaves the answer to the next one. (Only a part after
    // an answer is ever stopped, and none is put together after one.)
    if (part->stretch.stop == Stop::Range && !read_on) continue;
    end_as(summary, part->stretch);
    break;
  }
  return summary;
}

// Goes on reading a part from its end to the end of the input, in order, into its own sink,
// as its thread would have had it been the last part.
void PartReader::read_on_in_order(Part& part, std::byte* buffer) {
  part.stretch = read_to_end(part.to, part.scanner, *part.lines, buffer);
  if (part.stretch.stop == Stop::Input && part.lines->done()) part.stretch.stop = Stop::Decided;
}

// The sink could not take in what a part heard: that part and the rest are read again, in
// order, into the sink, its lines numbered after those before. The caller's progress stays
// where it was until the reading passes it.
ScanSummary PartReader::read_rest_in_order(const Part& part, ScanSummary summary,
                                           std::byte* buffer) {
  Scanner rest(delimiters_, sink_, tier_);
  start_quotes(rest);
  rest.start_at(summary.encoding, part.from, summary.lines);
  const Stretch stretch = read_to_end(part.from, rest, sink_, buffer);
  summary.lines = rest.lines();
  summary.last_line_empty = rest.ended_empty();
  summary.replaced += rest.replaced();
  summary.bytes = rest.bytes();
  end_as(summary, stretch);
  return summary;
}

// Reads from `from` to the end of the input, in order, into scanner and its sink, with the
// caller's progress; the scanner is finished at the input's end.
Stretch PartReader::read_to_end(std::uint64_t from, Scanner& scanner, const LineSink& lines,
                                std::byte* buffer) {
  std::unique_ptr<ByteSource> reader = source_.reader_at(from);
  if (!reader) return {Stop::ReadError, {0, EIO}};
  const Stretch stretch = read_stretch(
      *reader, scanner, lines, {buffer, block_size_}, kToEnd,
      [&](std::uint64_t taken) { return progress_(from + taken) ? Next::Go : Next::Cancel; });
  if (stretch.stop == Stop::Input) scanner.finish();
  return stretch;
}

}  // namespace check::detail
