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

// How the search for a part's start reads the quotes: the scan's quote, escape, delimiters
// and whether spaces where a field starts are passed over.
struct CutRules {
  bool quoting = false;
  char16_t quote = 0;
  bool escaping = false;
  char16_t escape = 0;
  std::u16string_view delimiters;
  bool skip_space = false;
};

// One reading of the quotes from a line start, as LineAssembler reads them (comments, pairs
// and units of several bytes aside): inside quotes, and whether a quote would open a field.
struct QuoteSide {
  bool inside = false;
  bool may_open = true;
};

// Finds where a line starts after some offset, unit by unit. An LF always ends a line when no
// quote can hide it. With a quote, the units after the first LF are read twice, once as if it
// lay outside quotes and once as if inside: an LF where both readings stand outside starts a
// record whichever it was, and real files bring the two into step within a field or two. With
// an escape, an LF right after one is passed over (an LF after any other unit is not escaped,
// unless a UTF-8 escape of several bytes ends there; the part before finds out then).
class CutFinder {
 public:
  CutFinder(Encoding encoding, const CutRules& rules)
      : rules_(rules), encoding_(encoding), width_(unit_width(encoding)) {}

  // The units of chunk [from, whole), the chunk's first byte at offset `at` of the input; the
  // units before `from` are only looked back on. A line start, once one is certain.
  std::optional<std::uint64_t> take(const std::byte* chunk, std::size_t from, std::size_t whole,
                                    std::uint64_t at) {
    for (std::size_t i = 0; i < whole; i += width_) {
      if (width_ == 1 && !rules_.quoting && i >= from) {
        const void* lf = std::memchr(chunk + i, '\n', whole - i);
        if (lf == nullptr) break;
        i = static_cast<std::size_t>(static_cast<const std::byte*>(lf) - chunk);
      }
      const std::uint32_t u = unit_at(chunk + i, encoding_);
      const bool escaped = rules_.escaping && looked_back_ && previous_ == rules_.escape;
      previous_ = u;
      looked_back_ = true;
      if (i < from) continue;
      if (u == '\n' && !escaped) {
        if (const std::optional<std::uint64_t> start = line_start(at + i + width_)) return start;
      } else if (first_) {
        step(outside_, u, escaped);
        step(inside_, u, escaped);
      }
    }
    return std::nullopt;
  }

  // The first line start found, where the readings did not come into step soon enough.
  std::optional<std::uint64_t> first() const { return first_; }

 private:
  static constexpr std::size_t kLookTwice = std::size_t{16} << 10;

  std::optional<std::uint64_t> line_start(std::uint64_t start) {
    if (!rules_.quoting) return start;
    if (!first_) {
      first_ = start;
      inside_.inside = true;
      return std::nullopt;
    }
    if (!outside_.inside && !inside_.inside) return start;
    if (start - *first_ > kLookTwice) return first_;
    outside_.may_open = inside_.may_open = true;
    return std::nullopt;
  }

  void step(QuoteSide& side, std::uint32_t u, bool escaped) const {
    if (!escaped && u == rules_.quote) {
      if (side.inside || side.may_open) side.inside = !side.inside;
      side.may_open = !side.inside;
      return;
    }
    if (side.inside) return;
    if (escaped || (rules_.escaping && u == rules_.escape)) {
      side.may_open = false;
    } else if (u == '\r' || (u < 0x10000 && rules_.delimiters.find(static_cast<char16_t>(u)) !=
                                                std::u16string_view::npos)) {
      side.may_open = true;
    } else if (!(rules_.skip_space && u == ' ')) {
      side.may_open = false;
    }
  }

  const CutRules& rules_;
  Encoding encoding_;
  std::size_t width_;
  std::uint32_t previous_ = 0;  // the unit before, once there is one
  bool looked_back_ = false;
  std::optional<std::uint64_t> first_;  // the first line start found
  QuoteSide outside_;
  QuoteSide inside_;
};

// Where the first line that starts after target starts (CutFinder); none when no LF is within
// reach.
std::optional<std::uint64_t> line_start_after(ByteSource& source, std::uint64_t target,
                                              Encoding encoding, const CutRules& rules) {
  constexpr std::size_t kLook = std::size_t{1} << 20;
  constexpr std::size_t kChunk = std::size_t{64} << 10;
  const std::size_t width = unit_width(encoding);
  // Every BOM-led encoding's units start at multiples of their width.
  std::uint64_t at = (target + width - 1) / width * width;
  // With an escape the unit before the first one is read too, to look back on.
  std::size_t from = 0;
  if (rules.escaping && at >= width) {
    at -= width;
    from = width;
  }
  const std::unique_ptr<ByteSource> reader = source.reader_at(at);
  if (!reader) return std::nullopt;
  const auto chunk = std::make_unique_for_overwrite<std::byte[]>(kChunk);
  CutFinder finder(encoding, rules);
  std::size_t held = 0;
  for (std::size_t looked = 0; looked < kLook;) {
    const ReadResult got = reader->read(chunk.get() + held, kChunk - held);
    if (got.bytes == 0) break;
    held += got.bytes;
    const std::size_t whole = held - held % width;
    if (whole < from) continue;  // not yet the unit to look back on
    if (const std::optional<std::uint64_t> start = finder.take(chunk.get(), from, whole, at)) {
      return start;
    }
    from = 0;
    std::memmove(chunk.get(), chunk.get() + whole, held - whole);
    held -= whole;
    at += whole;
    looked += whole;
  }
  return finder.first();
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
  // Its start is known to be a record's: its reading may claim the parts it goes on over.
  std::atomic<bool> right{false};
  // Its own reading never took place: a reading before it went on over it. Under the mutex.
  bool passed = false;
  bool finished = false;  // under the reader's mutex
};

unsigned part_threads(const Options& options, std::uint64_t rest) {
  if (options.parts != 0) return std::min(options.parts, kMostThreads);
  // One for each CPU the process may use, or ORDANO_THREADS's number (ORDANO_PARTS's) for
  // measuring: 1 reads in order, without threads.
  const std::uint64_t worth = std::max<std::uint64_t>(rest / kThreadBytes, 1);
  return static_cast<unsigned>(std::min<std::uint64_t>({usable_threads(), kMostThreads, worth}));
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
  const CutRules cuts{quote_.has_value(),  quote_.value_or(0), quote_ && escape_,
                      escape_.value_or(0), delimiters_,        quote_ && rules_.skip_initial_space};
  std::uint64_t last = from;
  for (unsigned k = 1; k < count; ++k) {
    const std::uint64_t target = from + (size - from) / count * k;
    if (target < last) continue;
    const std::optional<std::uint64_t> start = line_start_after(source_, target, encoding, cuts);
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
  // The caller's thread reads the first part: no more others than parts after it.
  start_threads(static_cast<unsigned>(std::min<std::size_t>(threads, parts_.size() + 1)));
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
  // Another thread wakes the caller's only once so much more is read: each wake costs both.
  constexpr std::uint64_t kTellEvery = std::uint64_t{1} << 20;
  std::size_t k = i;
  for (;;) {
    Part& range = *parts_[k];
    std::uint64_t told = 0;
    part.stretch =
        read_stretch(*part.source, part.scanner, *part.lines, {buffer, block_size_},
                     range.to - range.from, [&](std::uint64_t taken) {
                       raise(range.taken, taken);
                       if (!caller) {
                         if (taken - told >= kTellEvery) {
                           told = taken;
                           changed();
                         }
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
    // A reading from a start not known to be right may be wrong all the way: the part it goes
    // on over is still read on its own.
    if (part.right.load(std::memory_order_relaxed)) pass_over(k);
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
    Part& part = *parts_[chain_];
    part.right.store(true, std::memory_order_relaxed);
    if (!part.finished || part.passed || part.stretch.stop == Stop::Cancelled) return;
    if (part.stretch.stop != Stop::Range) {
      stop_from(chain_ + 1);
      chain_ = parts_.size();
      return;
    }
    // The parts it went on over started within a record: their own readings are needless.
    stop_range(chain_ + 1, part.reach);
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

void PartReader::stop_from(std::size_t i) { stop_range(i, parts_.size()); }

void PartReader::stop_range(std::size_t from, std::size_t to) {
  for (; from < to; ++from) parts_[from]->stop = true;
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
  if (!read_all_from(i, buffer)) return cancelled();

  ScanSummary summary = first;
  summary.end = ScanSummary::End::Input;
  std::vector<std::unique_ptr<Part>> again;
  while (i < parts_.size()) {
    Part* part = parts_[i].get();
    // Passed over, or stopped, by a reading from a wrong start: read from its own now.
    if (part->passed || part->stretch.stop == Stop::Cancelled) {
      std::unique_ptr<Part> anew = read_again(*part, i, buffer);
      if (!anew) return read_rest_in_order(part->from, summary, buffer);
      if (cancelled_) return cancelled();
      part = anew.get();
      again.push_back(std::move(anew));
    }
    if (!join(*part, summary)) return read_rest_in_order(part->from, summary, buffer);
    // A reading that ended outside a record at a part's start leaves the answer to that part.
    // (Only a part after an answer is ever stopped, and none is put together after one.)
    if (part->stretch.stop != Stop::Range) {
      end_as(summary, part->stretch);
      break;
    }
    i = part->reach;
  }
  return summary;
}

// The chain starts at the i-th part, where the caller's reading ended: the caller reads parts
// beside the other threads until none is left, and waits for the rest. False when cancelled.
bool PartReader::read_all_from(std::size_t i, std::byte* buffer) {
  {
    const std::lock_guard lock(mutex_);
    stop_range(0, i);  // the caller's reading went on over them
    chain_ = i;
    follow_chain();
  }
  while (!cancelled_ && read_next_part(buffer, true)) {
  }
  if (cancelled_ || !wait_for_parts()) return false;
  for (std::thread& worker : workers_) worker.join();
  return true;
}

// The i-th part read anew from its start, which the chain showed to be a record's; none when
// no sink or reader is to be had for it.
std::unique_ptr<PartReader::Part> PartReader::read_again(const Part& part, std::size_t i,
                                                         std::byte* buffer) {
  std::unique_ptr<LineSink> lines = make_sink();
  std::unique_ptr<ByteSource> reader = source_.reader_at(part.from);
  if (!lines || !reader) return nullptr;
  std::unique_ptr<Part> anew;
  try {
    anew =
        std::make_unique<Part>(part.from, std::move(lines), delimiters_, tier_, encoding_, *this);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  anew->to = part.to;
  anew->source = std::move(reader);
  anew->right = true;
  read_part(*anew, i, buffer, true);
  return anew;
}

// Hands what part heard to the sink, its lines numbered after the summary's, and adds its
// figures to the summary; false when the sink cannot take it in.
bool PartReader::join(const Part& part, ScanSummary& summary) {
  if (decisive_) {
    static_cast<const LaterLines&>(*part.lines).replay(sink_, summary.lines);
  } else if (!sink_.join(*part.lines, summary.lines)) {
    return false;
  }
  summary.lines += part.scanner.lines();
  summary.last_line_empty = part.scanner.ended_empty();
  summary.replaced += part.scanner.replaced();
  summary.bytes = part.scanner.bytes();
  return true;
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
