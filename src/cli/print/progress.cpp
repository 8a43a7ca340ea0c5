/*
 * Draws a progress line on standard error. ProgressLine decides when a redraw is due and
 * overwrites the previous text in place. TerminalProgress formats one file's bytes and percentage,
 * and FilesProgress sums several files' counts under a mutex. Callers ask due() before formatting,
 * so text is built only when it will be shown.
 */
#include "print/progress.h"

#include <cstdio>
#include <cstdlib>

#include "args/options.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cli {

// Unset gives nothing; otherwise the text is left to whole_number.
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

ProgressLine::ProgressLine(bool enabled) : enabled_(enabled), start_(Clock::now()) {
  // Read once a run, not once a file.
  static const std::optional<std::uint64_t> delay = environment_number("ORDANO_PROGRESS_DELAY_MS");
  // Capped at 86,400,000 ms, which is 24 hours.
  if (delay) delay_ = std::chrono::milliseconds(*delay > 86'400'000 ? 86'400'000 : *delay);
}

bool ProgressLine::due() const {
  if (!enabled_) return false;
  const Clock::time_point now = Clock::now();
  // Nothing shows before delay_ has passed since construction. The first line then comes at once,
  // and later lines come at least 200 ms apart. After clear() sets shown_ to 0, the next line is
  // due immediately.
  return now - start_ >= delay_ && (shown_ == 0 || now - last_ >= std::chrono::milliseconds(200));
}

void ProgressLine::show(std::string_view text) {
  last_ = Clock::now();
  std::fputc('\r', stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  // A shorter line than the last leaves no old characters behind.
  const std::size_t n = text.size() + 1;
  for (std::size_t pad = n; pad < shown_; ++pad) std::fputc(' ', stderr);
  if (n > shown_) shown_ = n;
  std::fflush(stderr);
}

void ProgressLine::clear() {
  if (shown_ == 0) return;
  // Spaces over the widest text drawn, then back to the start of the line so the result prints
  // from column 0.
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_ - 1), "");
  std::fflush(stderr);
  shown_ = 0;
}

void TerminalProgress::update(std::uint64_t consumed) {
  if (!line_.due()) return;
  char text[96];
  const double mb = static_cast<double>(consumed) / 1e6;
  int n = 0;
  // A total of 0 means the size is unknown, so only the megabytes read are shown.
  if (total_ > 0) {
    const double percent = 100.0 * static_cast<double>(consumed) / static_cast<double>(total_);
    n = std::snprintf(text, sizeof text, "Checking file... %3.0f%% (%.0f of %.0f MB)", percent, mb,
                      static_cast<double>(total_) / 1e6);
  } else {
    n = std::snprintf(text, sizeof text, "Checking file... %.0f MB", mb);
  }
  // A negative return from snprintf, meaning an encoding error, yields an empty line.
  line_.show(std::string_view(text, n > 0 ? static_cast<std::size_t>(n) : 0));
}

void FilesProgress::read(std::uint64_t bytes) {
  // read and finished each take the lock before show(), which touches the counters and the shared
  // line.
  const std::lock_guard lock(mutex_);
  bytes_ += bytes;
  show();
}

void FilesProgress::finished() {
  const std::lock_guard lock(mutex_);
  ++done_;
  show();
}

void FilesProgress::clear() {
  const std::lock_guard lock(mutex_);
  line_.clear();
}

void FilesProgress::show() {
  if (!line_.due()) return;
  char text[96];
  const int n = std::snprintf(text, sizeof text, "Checking files... %zu of %zu done, %.0f MB",
                              done_, files_, static_cast<double>(bytes_) / 1e6);
  line_.show(std::string_view(text, n > 0 ? static_cast<std::size_t>(n) : 0));
}

}  // namespace cli
