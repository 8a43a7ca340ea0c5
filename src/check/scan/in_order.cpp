// How a scan reads its source: block by block, in order. A large plain file whose sink allows
// it is handed to the part reader once its first line is known (scan/part_reader.h), and the answer
// is still the one reading in order gives. Progress and cancel stay on the caller's thread.
#include <memory>

#include "lines.h"
#include "scan/part_reader.h"
#include "scan/scan.h"
#include "scan/stretch.h"

namespace check {

namespace {

using detail::kToEnd;
using detail::Next;
using detail::PartReader;
using detail::Progress;
using detail::Scanner;
using detail::Stop;
using detail::Stretch;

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
  TextFindings* findings() override { return sink_.findings(); }
  LineLimits limits() const override { return sink_.done() ? LineLimits{} : sink_.limits(); }
  // Asked again after every line handed on, so that the lines after the answer are only
  // counted.
  LineShape shape() const override {
    if (sink_.done()) return {.known = true};
    LineShape shape = sink_.shape();
    shape.may_change = true;
    shape.decisive = false;
    shape.parts_anytime = false;
    return shape;
  }
  void alike(const AlikeLines& lines) override {
    if (!sink_.done()) sink_.alike(lines);
  }

 private:
  LineSink& sink_;
  const ByteSource& source_;
};

// One scan of a source into a sink: the caller's own scanner reads from the start, and the part
// reader takes over what is left once the sink's shape holds, when that is worth it.
class InOrder {
 public:
  InOrder(ByteSource& source, std::u16string_view delimiters, LineSink& sink,
          const Options& options)
      : source_(source),
        delimiters_(delimiters),
        sink_(sink),
        options_(options),
        tier_(options.kernel && kernel_available(*options.kernel) ? *options.kernel
                                                                  : default_kernel()),
        scanner_(delimiters, sink, tier_),
        block_size_(options.block_size > 0 ? options.block_size : Options{}.block_size),
        buffer_(std::make_unique_for_overwrite<std::byte[]>(block_size_)),
        progress_(options.progress) {
    if (options.quote && !delimiters.empty()) {
      scanner_.quote(*options.quote);
      if (options.escape) scanner_.escape(*options.escape);
      if (options.skip_initial_space) scanner_.skip_initial_space();
    }
    if (options.comment) scanner_.comment(*options.comment);
    if (options.encoding) scanner_.declare(*options.encoding);
    scanner_.skip_lines(options.skip_lines);
  }

  ScanSummary go() {
    // Parts only where each is worth a thread, and the sink's answer can be put together.
    // The size first: the threads are counted from the environment, too dear for each of many
    // small files.
    const bool may_split =
        source_.size() >= options_.parts_from && detail::part_threads(options_, source_.size()) > 1;
    Stretch first = read_own(kToEnd, may_split);
    if (first.stop == Stop::Paused) {
      std::optional<char16_t> quote;
      std::optional<char16_t> escape;
      if (scanner_.quoting()) quote = scanner_.quote_unit();
      if (scanner_.escaping()) escape = scanner_.escape_unit();
      parts_.emplace(source_, delimiters_, sink_, tier_, block_size_, progress_, quote,
                     options_.shared_threads, escape);
      parts_->rules(scanner_.rules());
      const unsigned threads = detail::part_threads(options_, source_.size() - consumed_);
      if (threads > 1 && parts_->split(consumed_, reported_, threads, scanner_.encoding())) {
        first = read_own(parts_->first_start() - consumed_, false);
        // The parts were read as if each started a record, outside quotes: within one, the
        // caller's reading goes on over the next part.
        while (first.stop == Stop::Range && scanner_.within_record()) {
          const std::uint64_t to = parts_->pass(consumed_);
          first = read_own(to == kToEnd ? kToEnd : to - consumed_, false);
        }
        if (first.stop == Stop::Range) return parts_->put_together(ended(), buffer_.get());
        parts_.reset();  // needless now: stopped, and their threads joined
      } else {
        first = read_own(kToEnd, false);
      }
    }
    return finish(first);
  }

 private:
  // Reads on in the caller's own scanner, at most limit bytes; with may_split it pauses once the
  // sink allows parts and enough is left for them.
  Stretch read_own(std::uint64_t limit, bool may_split) {
    const std::uint64_t start = consumed_;
    return detail::read_stretch(
        source_, scanner_, sink_, {buffer_.get(), block_size_}, limit, [&](std::uint64_t taken) {
          consumed_ = start + taken;
          reported_ = source_.position().value_or(consumed_);
          const bool go_on = parts_ ? parts_->report(reported_) : progress_(reported_);
          if (!go_on) return Next::Cancel;
          return may_split && can_split(may_split) ? Next::Pause : Next::Go;
        });
  }

  // Whether the rest may be read in parts from here: the encoding and the sink's shape are
  // known and hold (or its parts need not wait for that), and enough is left. Once too little is
  // left, never.
  bool can_split(bool& may_split) const {
    // The parts are read as the lines after those passed over.
    if (scanner_.encoding() == Encoding::Unknown || scanner_.skipping()) return false;
    const std::uint64_t size = source_.size();
    if (size < consumed_ || size - consumed_ < options_.parts_from) {
      may_split = false;
      return false;
    }
    const LineShape shape = sink_.shape();
    return shape.known && (!shape.may_change || shape.parts_anytime);
  }

  ScanSummary finish(const Stretch& own) {
    if (own.stop == Stop::Input) {
      // A decompressor reads its stream's trailer after the last text: the bar reaches its end.
      const std::optional<std::uint64_t> at = source_.position();
      if (at && *at != reported_ && !progress_(*at)) {
        ScanSummary cancelled = ended();
        cancelled.end = ScanSummary::End::Cancelled;
        return cancelled;
      }
      scanner_.finish();
    }
    ScanSummary summary = ended();
    detail::end_as(summary, own);
    return summary;
  }

  // The summary of the caller's own scanner, as of now.
  ScanSummary ended() const {
    ScanSummary summary;
    summary.encoding = scanner_.encoding();
    summary.byte_order_mark = scanner_.byte_order_mark();
    summary.bytes = scanner_.bytes();
    summary.replaced = scanner_.replaced();
    summary.lines = scanner_.lines();
    summary.last_line_empty = scanner_.ended_empty();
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
  Progress progress_;
  std::uint64_t consumed_ = 0;  // bytes the caller's scanner took
  std::uint64_t reported_ = 0;  // where its source stood then
  std::optional<PartReader> parts_;
};

}  // namespace

ScanSummary scan(ByteSource& source, std::u16string_view delimiters, LineSink& sink,
                 const Options& options) {
  ScanSummary summary;
  if (source.compression() != nullptr) {
    CheckedAnswer checked(sink, source);
    summary = InOrder(source, delimiters, checked, options).go();
  } else {
    summary = InOrder(source, delimiters, sink, options).go();
  }
  // An answer over bytes read before and after a change is about no file at all.
  const bool answered =
      summary.end == ScanSummary::End::Input || summary.end == ScanSummary::End::Decided;
  if (answered && source.changed()) {
    detail::end_as(summary, {Stop::ReadError, changed_while_read()});
  }
  return summary;
}

}  // namespace check
