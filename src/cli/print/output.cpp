/*
 * Wraps a stdio stream so that the first failed write or flush is kept as an errno, and later
 * writes are then dropped.
 */
#include "print/output.h"

#include <cerrno>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace cli {

void Output::write(std::string_view text) {
  if (error_ != 0 || text.empty()) return;
  // Cleared first so that a stale errno is not blamed; a failure that sets none is reported as
  // EIO.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size())
    error_ = errno != 0 ? errno : EIO;
}

bool Output::flush() {
  if (error_ != 0) return false;
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) error_ = errno != 0 ? errno : EIO;
  return error_ == 0;
}

Error Output::cannot_write(int error) { return Error::of_errno("cannot write the result", error); }

int stdout_closed() {
#if defined(_WIN32)
  return 0;  // a closed handle shows itself at the first write
#else
  // fcntl on descriptor 1 fails with EBADF only when no descriptor 1 is open.
  return ::fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF ? EBADF : 0;
#endif
}

}  // namespace cli
