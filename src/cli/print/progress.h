// One line on standard error while a long check runs, so a person at a terminal sees it move.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace cli {

// A whole decimal number from an environment setting; nothing when it is unset or not one.
std::optional<std::uint64_t> environment_number(const char* name);

// The line itself: it comes only after a second (ORDANO_PROGRESS_DELAY_MS changes that, for
// tests), changes at most every 200 ms, and is wiped before a result is printed.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled);
  ~ProgressLine() { clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Whether show() would be heard now, so that the text is made only then.
  bool due() const;
  void show(std::string_view text);
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point last_;
  std::chrono::milliseconds delay_{1000};
  std::size_t shown_ = 0;
};

// One file's progress. With the input's size unknown (a pipe) it shows bytes only.
class TerminalProgress {
 public:
  TerminalProgress(std::uint64_t total, bool enabled) : line_(enabled), total_(total) {}

  void update(std::uint64_t consumed);
  void clear() { line_.clear(); }

 private:
  ProgressLine line_;
  std::uint64_t total_;
};

// The progress of several files, some of them checked at once: the files done and the bytes
// read of them all. Any thread may call it.
class FilesProgress {
 public:
  FilesProgress(std::size_t files, bool enabled) : line_(enabled), files_(files) {}

  void read(std::uint64_t bytes);
  void finished();
  void clear();

 private:
  void show();  // with mutex_ held

  std::mutex mutex_;
  ProgressLine line_;
  std::size_t files_;
  std::size_t done_ = 0;
  std::uint64_t bytes_ = 0;
};

bool stderr_is_terminal();

}  // namespace cli
