/*
 * Reads whole numbers from the environment, tells whether standard error is a terminal, and draws
 * and wipes the one-line progress of a check. update rewrites the line in place after a carriage
 * return and never redraws before the delay has passed. shown_ remembers the widest line written,
 * so a shorter line is padded out and clear can blank it. The destructor calls clear.
 */
#include "progress.h"

#include "options.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cli {

// Unset gives nothing; otherwise whole_number decides whether the text is a number.
std::optional<std::uint64_t> environment_number(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return std::nullopt;
  return whole_number(text);
}

bool stderr_is_terminal() {
#if defined(_WIN32)
  return ::_isatty(::_fileno(stderr)) != 0;
#else
  return ::isatty(STDERR_FILENO) != 0;
#endif
}

TerminalProgress::TerminalProgress(std::uint64_t total, bool enabled)
    : enabled_(enabled), start_(Clock::now()), total_(total) {
  // The delay is capped at one day, 86,400,000 ms.
  if (const auto delay = environment_number("ORDANO_PROGRESS_DELAY_MS"))
    delay_ = std::chrono::milliseconds(*delay > 86'400'000 ? 86'400'000 : *delay);
}

void TerminalProgress::update(std::uint64_t consumed) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // Nothing is drawn before the delay has passed since construction, and once a line is shown it
  // is redrawn at most every 200 ms.
  if (now - start_ < delay_ || (shown_ > 0 && now - last_ < std::chrono::milliseconds(200))) return;
  last_ = now;
  char line[96];
  const double mb = static_cast<double>(consumed) / 1e6;
  int n = 0;
  // A total_ of 0 means the size is unknown, so only megabytes read are shown. For example,
  // 250,000,000 of 1,000,000,000 bytes reads " 25% (250 of 1000 MB)".
  if (total_ > 0) {
    const double percent = 100.0 * static_cast<double>(consumed) / static_cast<double>(total_);
    n = std::snprintf(line, sizeof line, "\rChecking file... %3.0f%% (%.0f of %.0f MB)", percent,
                      mb, static_cast<double>(total_) / 1e6);
  } else {
    n = std::snprintf(line, sizeof line, "\rChecking file... %.0f MB", mb);
  }
  std::fputs(line, stderr);
  // A shorter line than the last leaves no old characters behind.
  for (int pad = n; pad < shown_; ++pad) std::fputc(' ', stderr);
  if (n > shown_) shown_ = n;
  std::fflush(stderr);
}

void TerminalProgress::clear() {
  if (shown_ == 0) return;
  // shown_ counts the leading '\r', so shown_ - 1 spaces cover the visible characters, and the
  // final '\r' returns to the start of the line.
  std::fprintf(stderr, "\r%*s\r", shown_ - 1, "");
  std::fflush(stderr);
  shown_ = 0;
}

}  // namespace cli
