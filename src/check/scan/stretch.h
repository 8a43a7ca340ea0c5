// Inside the engine: one stretch of reading, from a source into a scanner, as the scan in order
// and the part reader both do it, and how a stretch ended.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <utility>

#include "lines.h"
#include "scan/scan.h"

namespace check::detail {

inline constexpr std::uint64_t kToEnd = std::numeric_limits<std::uint64_t>::max();

enum class Stop {
  Range,      // it took every byte it was given: a part read to its end, the next one goes on
  Paused,     // the first line is known and the rest may be read in parts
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
inline void end_as(ScanSummary& summary, const Stretch& stretch) {
  switch (stretch.stop) {
    case Stop::Range:
    case Stop::Paused:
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

// Feeds scanner from source, a buffer's worth at a time, until limit bytes are taken, the input
// ends, a read fails, the sink is done, or after_block(bytes taken) says otherwise.
template <typename AfterBlock>
Stretch read_stretch(ByteSource& source, Scanner& scanner, const LineSink& sink,
                     std::span<std::byte> buffer, std::uint64_t limit, AfterBlock after_block) {
  std::uint64_t taken = 0;
  for (;;) {
    const auto capacity =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - taken));
    if (capacity == 0) return {Stop::Range, {}};
    const std::byte* data = nullptr;
    ReadResult got = source.lend(buffer.data(), capacity, data);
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
        return {Stop::Paused, {}};
      case Next::Cancel:
        return {Stop::Cancelled, {}};
    }
  }
}

// The caller's progress callback, told the bytes consumed so far: never less than it was told
// before, so that the several ways a scan reads keep the bar going one way.
class Progress {
 public:
  explicit Progress(const std::function<bool(std::uint64_t)>& callback) : callback_(callback) {}
  // False: cancel.
  bool operator()(std::uint64_t consumed) {
    if (!callback_) return true;
    shown_ = std::max(shown_, consumed);
    return callback_(shown_);
  }
  std::uint64_t shown() const { return shown_; }

 private:
  const std::function<bool(std::uint64_t)>& callback_;
  std::uint64_t shown_ = 0;
};

}  // namespace check::detail
