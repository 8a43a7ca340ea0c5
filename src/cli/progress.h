// One line on standard error while a long check runs, so a person at a terminal sees it move.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace cli {

// A whole decimal number from an environment setting; nothing when it is unset or not one.
std::optional<std::uint64_t> environment_number(const char* name);

// Comes only after a second (ORDANO_PROGRESS_DELAY_MS changes that, for tests), and is wiped
// before the result is printed. With the input's size unknown (a pipe) it shows bytes only.
class TerminalProgress {
 public:
  TerminalProgress(std::uint64_t total, bool enabled);
  ~TerminalProgress() { clear(); }
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  void update(std::uint64_t consumed);
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point last_;
  std::chrono::milliseconds delay_{1000};
  std::uint64_t total_;
  int shown_ = 0;
};

bool stderr_is_terminal();

}  // namespace cli
