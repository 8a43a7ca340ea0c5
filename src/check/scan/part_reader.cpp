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
// before finds out then). With a quote, an LF between two physical lines that each hold an even
// number of quotes is taken where one is near: an LF inside quotes nearly always has an odd line
// on either side, so the part that starts there rarely starts inside a record. None when no LF
// is within reach.
std::optional<std::uint64_t> line_start_after(ByteSource& source, std::uint64_t target,
                                              Encoding encoding, std::optional<char16_t> quote,
                                              std::optional<char16_t> escape) {
  constexpr std::size_t kLook = std::size_t{1} << 20;
  constexpr std::size_t kLookEven = std::size_t{16} << 10;  // for an LF between even lines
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
  std::optional<std::uint64_t> first;   // the first line start found
  // With a quote: the quotes since the last LF found, and whether the line before it was even.
  std::uint64_t quotes = 0;
  bool even_before = false;
  std::uint64_t even_at = 0;  // the start after the last LF found
  for (std::size_t looked = 0; looked < kLook;) {
    const ReadResult got = reader->read(buffer.get() + held, kChunk - held);
    if (got.bytes == 0) return first;
    held += got.bytes;
    const std::size_t whole = held - held % width;
    if (whole < from) continue;  // not yet the unit to look back on
    for (std::size_t i = from; i < whole; i += width) {
      if (width == 1 && !quote) {
        const void* lf = std::memchr(buffer.get() + i, '\n', whole - i);
        if (lf == nullptr) break;
        i = static_cast<std::size_t>(static_cast<const std::byte*>(lf) - buffer.get());
      }
      const std::uint32_t u = unit_at(buffer.get() + i, encoding);
      const std::optional<std::uint32_t> previous =
          i >= width ? std::optional(unit_at(buffer.get() + i - width, encoding)) : before;
      const bool escaped = escape && previous == *escape;
      if (quote && u == *quote && !escaped) ++quotes;
      if (u != '\n' || escaped) continue;
      const std::uint64_t start = at + i + width;
      if (!quote) return start;
      const bool even = quotes % 2 == 0;
      quotes = 0;
      if (!first) {  // the line before it began before target: its quotes are not known
        first = start;
        even_at = start;
        continue;
      }
      // This LF ends an even line after an LF that did: the one before starts the part.
      if (even && even_before) return even_at;
      if (start - *first > kLookEven) return first;
      even_before = even;
      even_at = start;
    }
    if (whole >= width) before = unit_at(buffer.get() + whole - width, encoding);
    from = 0;
    std::memmove(buffer.get(), buffer.get() + whole, held - whole);
    held -= whole;
    at += whole;
    looked += whole;
  }
  return first;
}

}  // namespace

// A part of the input, [from, to), and the reading of it into a sink of its own: a LaterLines
// for a decisive sink, or the one the sink made. The reading goes on over the parts after it
// while it stands within a record at their start, and ends outside one at the start of reach.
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
  std::size_t reach = 0;
  // Of this part's bytes, the most that any reading took: its own, or one of a part before it.
  std::atomic<std::uint64_t> taken{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> claimed{false};  // by a thread, to read it or to read over it
  // Its own reading never took place: a reading before it went on over it. Under the mutex.
  bool passed = false;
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

std::unique_ptr<LineSink> PartReader::make_sink() const {
  try {
    if (decisive_) return std::make_unique<LaterLines>(sink_.shape(), sink_.limits());
    return sink_.part();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool PartReader::split(std::uint64_t from, std::uint64_t own, unsigned threads, Encoding encoding) {
  own_ = own;
  encoding_ = encoding;
  const std::uint64_t size = source_.size();
  const unsigned count = threads * kPartsEach;
  // A decisive sink's answer over a part is its first line of another shape (heads aside,
  // which LaterLines does not keep); any other sink makes its own sinks for parts, or none.
  decisive_ = sink_.shape().decisive && !sink_.wants_heads();
  // The first part's sink is asked for first, so that a sink without parts costs no search
  // for line starts.
  std::unique_ptr<LineSink> next_sink = make_sink();
  if (!next_sink) return false;
  std::uint64_t last = from;
  for (unsigned k = 1; k < count; ++k) {
    const std::uint64_t target = from + (size - from) / count * k;
    if (target < last) continue;
    const std::optional<std::uint64_t> start =
        line_start_after(source_, target, encoding, quote_, quote_ ? escape_ : std::nullopt);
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

std::uint64_t PartReader::pass(std::uint64_t at) {
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (parts_[i]->from != at) continue;
    pass_over(i);
    return parts_[i]->to;
  }
  return kToEnd;
}

void PartReader::pass_over(std::size_t i) {
  Part& part = *parts_[i];
  if (part.claimed.exchange(true)) return;  // being read: what it gives may be needed still
  {
    const std::lock_guard lock(mutex_);
    part.passed = true;
    part.finished = true;
    ++changes_;
  }
  wake_.notify_all();
}

// The bytes read of the parts' own: each part's as its readings took them, and the caller's
// own reading, which may go on over the first parts.
std::uint64_t PartReader::taken() const {
  const std::uint64_t size = source_.size();
  std::uint64_t total = std::min(own_, first_start());
  for (const auto& part : parts_) {
    const std::uint64_t end = std::min(part->to, size);
    const std::uint64_t own = own_ > part->from ? std::min(own_, end) - part->from : 0;
    total += std::max(own, part->taken.load(std::memory_order_relaxed));
  }
  return total;
}

bool PartReader::report(std::uint64_t own) {
  own_ = own;
  return progress_(parts_.empty() ? own_ : taken());
}

// Takes the next part nobody has taken and reads it; false when none is left. The caller's
// thread passes on progress and cancelling between its blocks.
bool PartReader::read_next_part(std::byte* buffer, bool caller) {
  for (;;) {
    const std::size_t i = next_part_.fetch_add(1);
    if (i >= parts_.size()) return false;
    Part& part = *parts_[i];
    if (part.claimed.exchange(true)) continue;  // a reading before it went on over it
    if (part.stop.load(std::memory_order_relaxed)) {
      part.stretch = {Stop::Cancelled, {}};
      part.reach = i + 1;
    } else {
      read_part(part, i, buffer, caller);
    }
    {
      const std::lock_guard lock(mutex_);
      part.finished = true;
      ++changes_;
      follow_chain();
    }
    wake_.notify_all();
    return true;
  }
}

// Reads part, the i-th, from its start, and on over the parts after it while it stands within
// a record at their start. Its progress goes to the parts whose bytes it reads.
void PartReader::read_part(Part& part, std::size_t i, std::byte* buffer, bool caller) {
  std::size_t k = i;
  for (;;) {
    Part& range = *parts_[k];
    part.stretch =
        read_stretch(*part.source, part.scanner, *part.lines, {buffer, block_size_},
                     range.to - range.from, [&](std::uint64_t taken) {
                       raise(range.taken, taken);
                       if (!caller) {
                         changed();
                       } else if (!report(own_)) {
                         cancelled_ = true;
                         stop_from(0);
                       }
                       return part.stop.load(std::memory_order_relaxed) ? Next::Cancel : Next::Go;
                     });
    ++k;
    if (part.stretch.stop != Stop::Range || k == parts_.size() || !part.scanner.within_record()) {
      break;
    }
    pass_over(k);
  }
  part.reach = k;
  if (part.stretch.stop == Stop::Input) {
    part.scanner.finish();
    if (part.lines->done()) part.stretch.stop = Stop::Decided;
  }
}

void PartReader::raise(std::atomic<std::uint64_t>& taken, std::uint64_t to) {
  std::uint64_t was = taken.load(std::memory_order_relaxed);
  while (was < to && !taken.compare_exchange_weak(was, to, std::memory_order_relaxed)) {
  }
}

// Under the mutex: follows the parts whose start is known to be a record's, from where the
// caller's reading ended, one reading's reach to the next. An answer there, or the input's
// end, makes every part after it needless. A part read from a wrong start stops nothing.
void PartReader::follow_chain() {
  while (chain_ < parts_.size()) {
    const Part& part = *parts_[chain_];
    if (!part.finished || part.passed || part.stretch.stop == Stop::Cancelled) return;
    if (part.stretch.stop != Stop::Range) {
      stop_from(chain_ + 1);
      chain_ = parts_.size();
      return;
    }
    chain_ = part.reach;
  }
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
  // The caller's reading ends outside a record, where a part starts: the first one put together.
  std::size_t i = 0;
  while (i < parts_.size() && parts_[i]->from != first.bytes) ++i;
  if (i == parts_.size()) {
    stop_from(0);
    if (!wait_for_parts()) return cancelled();
    return read_rest_in_order(first.bytes, first, buffer);
  }
  {
    const std::lock_guard lock(mutex_);
    chain_ = i;
    follow_chain();
  }
  while (!cancelled_ && read_next_part(buffer, true)) {
  }
  if (cancelled_ || !wait_for_parts()) return cancelled();
  for (std::thread& worker : workers_) worker.join();

  ScanSummary summary = first;
  summary.end = ScanSummary::End::Input;
  std::vector<std::unique_ptr<Part>> again;
  while (i < parts_.size()) {
    Part* part = parts_[i].get();
    // Passed over, or stopped, by a reading from a wrong start: read from its own now.
    if (part->passed || part->stretch.stop == Stop::Cancelled) {
      std::unique_ptr<Part> anew;
      std::unique_ptr<LineSink> lines = make_sink();
      std::unique_ptr<ByteSource> reader = source_.reader_at(part->from);
      if (lines && reader) {
        try {
          anew = std::make_unique<Part>(part->from, std::move(lines), delimiters_, tier_, encoding_,
                                        *this);
        } catch (const std::bad_alloc&) {
        }
      }
      if (!anew) return read_rest_in_order(part->from, summary, buffer);
      anew->to = part->to;
      anew->source = std::move(reader);
      read_part(*anew, i, buffer, true);
      if (cancelled_) return cancelled();
      part = anew.get();
      again.push_back(std::move(anew));
    }
    if (decisive_) {
      static_cast<const LaterLines&>(*part->lines).replay(sink_, summary.lines);
    } else if (!sink_.join(*part->lines, summary.lines)) {
      return read_rest_in_order(part->from, summary, buffer);
    }
    summary.lines += part->scanner.lines();
    summary.last_line_empty = part->scanner.ended_empty();
    summary.replaced += part->scanner.replaced();
    summary.bytes = part->scanner.bytes();
    // A reading that ended outside a record at a part's start leaves the answer to that part.
    // (Only a part after an answer is ever stopped, and none is put together after one.)
    if (part->stretch.stop == Stop::Range) {
      i = part->reach;
      continue;
    }
    end_as(summary, part->stretch);
    break;
  }
  return summary;
}

// The sink could not take in what a part heard (or no part was to be had for a reading from
// from): that part and the rest are read again, in order, into the sink, its lines numbered after
// those before. The caller's progress stays where it was until the reading passes it.
ScanSummary PartReader::read_rest_in_order(std::uint64_t from, ScanSummary summary,
                                           std::byte* buffer) {
  Scanner rest(delimiters_, sink_, tier_);
  start_quotes(rest);
  rest.start_at(summary.encoding, from, summary.lines);
  const Stretch stretch = read_to_end(from, rest, sink_, buffer);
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
