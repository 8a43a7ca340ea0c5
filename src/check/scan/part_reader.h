// Inside the engine: the part reader. Once the first line of a large plain file is known, what
// is left is cut right after LFs into parts, read side by side on threads of their own, each
// into a sink of its own, and put together in order, so that every answer, number, message,
// progress end and cancel is the one reading in order gives.
//
// In the quoted-field mode an LF may lie inside quotes, or be escaped, and only the reading
// before a part knows whether its start does or is. Each part is read as if it started a
// record, outside quotes, at a cut chosen so that real files nearly always bear it out; a
// reading that ends within a record (inside quotes, or after an escaped LF) goes on over the
// next part, and the next, until it ends outside one at a part's start. A wrong guess so costs
// one part read twice: the parts are put together from one reading's end to the next. Only a
// reading whose start is known to be right keeps the parts it goes over from being read on
// their own, and one whose start the readings before it went over is stopped: a wrong start
// that never comes into step holds one thread for a while, not the parts after it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "lines.h"
#include "scan/scan.h"
#include "scan/stretch.h"

namespace check::detail {

// How many parts a scan cuts for each thread, and how many threads it reads them on at most.
inline constexpr unsigned kPartsEach = 4;
inline constexpr unsigned kMostThreads = 8;

// A thread of its own pays for its start, its cuts and its parts' sinks over this many bytes
// of the rest of a file, and no thread is started for less.
inline constexpr std::uint64_t kThreadBytes = std::uint64_t{8} << 20;

// The threads a scan reads parts on: Options::parts, or ORDANO_THREADS's number (ORDANO_PARTS's),
// or one for each CPU the process may use (usable_cpus()); at most kMostThreads, and without
// Options::parts no more than one for each kThreadBytes of the `rest` to read. 1 reads in order.
unsigned part_threads(const Options& options, std::uint64_t rest = kToEnd);

class PartReader {
 public:
  // The scan's source, delimiters and sink; the caller's progress, which the parts' bytes add to.
  PartReader(ByteSource& source, std::u16string_view delimiters, LineSink& sink, Kernel tier,
             std::size_t block_size, Progress& progress,
             std::optional<char16_t> quote = std::nullopt, SharedThreads* shared = nullptr,
             std::optional<char16_t> escape = std::nullopt);
  PartReader(const PartReader&) = delete;
  PartReader& operator=(const PartReader&) = delete;
  ~PartReader();  // stops the parts and waits for their threads

  // Cuts the input from `from` on (where the caller's scanner stands, its sink's shape known and
  // holding; `own` is how far its source stands on the scale of progress) and starts the
  // threads. False when no part is to be had: the caller reads on alone.
  bool split(std::uint64_t from, std::uint64_t own, unsigned threads, Encoding encoding);
  // The caller's scanner's other rules (Scanner::rules), before split.
  void rules(const LineRules& rules) { rules_ = rules; }
  // Where the first part begins, which is where the caller's own reading ends.
  std::uint64_t first_start() const;
  // The caller's own reading goes on over the part that starts at `at` (it stands within a
  // record there): where that part ends, kToEnd for the last one.
  std::uint64_t pass(std::uint64_t at);

  // The caller's progress while it reads its own part: the bytes it consumed (`own`, on the
  // source's scale) and every part's.
  bool report(std::uint64_t own);

  // Reads parts on the caller's thread too, waits for the rest, and puts them together after
  // the caller's own reading, whose summary is `first`; it ends outside a record where a part
  // starts (buffer: the caller's block buffer).
  ScanSummary put_together(ScanSummary first, std::byte* buffer);

 private:
  struct Part;

  std::unique_ptr<LineSink> make_sink() const;
  void start_threads(unsigned threads);
  bool read_next_part(std::byte* buffer, bool caller);
  void read_part(Part& part, std::size_t i, std::byte* buffer, bool caller);
  void pass_over(std::size_t i);
  static void raise(std::atomic<std::uint64_t>& taken, std::uint64_t to);
  void follow_chain();
  void changed();
  void stop_from(std::size_t i);
  void stop_range(std::size_t from, std::size_t to);
  bool wait_for_parts();
  bool read_all_from(std::size_t i, std::byte* buffer);
  std::unique_ptr<Part> read_again(const Part& part, std::size_t i, std::byte* buffer);
  bool join(const Part& part, ScanSummary& summary);
  ScanSummary read_rest_in_order(std::uint64_t from, ScanSummary summary, std::byte* buffer);
  Stretch read_to_end(std::uint64_t from, Scanner& scanner, const LineSink& lines,
                      std::byte* buffer);
  void start_quotes(Scanner& scanner) const {
    if (quote_) scanner.quote(*quote_);
    if (quote_ && escape_) scanner.escape(*escape_);
    scanner.rules(rules_);
  }
  std::uint64_t taken() const;

  ByteSource& source_;
  std::u16string_view delimiters_;
  LineSink& sink_;
  Kernel tier_;
  std::size_t block_size_;
  Progress& progress_;
  std::optional<char16_t> quote_;
  std::optional<char16_t> escape_;
  LineRules rules_;
  SharedThreads* shared_;       // when set, its idle threads read parts, not workers_
  SharedThreads::Offer offer_;  // the parts, as offered there
  std::uint64_t own_ = 0;       // the caller's own bytes, as last reported
  bool decisive_ = false;       // the parts' sinks are LaterLines
  Encoding encoding_ = Encoding::Unknown;

  std::vector<std::unique_ptr<Part>> parts_;
  std::atomic<std::size_t> next_part_{0};  // the first part nobody has taken
  std::vector<std::thread> workers_;
  bool cancelled_ = false;  // by the caller, while its thread read a part

  std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t changes_ = 0;  // under mutex_: a part took bytes or finished
  // Under mutex_: the first part not yet known to be read from a record's start, as the
  // readings from the caller's on reach; none is known before put_together.
  std::size_t chain_ = SIZE_MAX;
};

}  // namespace check::detail
