// The platform layer's parts that are written once over the calls of each system.
#include <cerrno>

#include "platform.h"

namespace platform {

// Repeats short writes until every byte is out; EINTR repeats the call, and any other failure
// stops with errno in error.
bool write_all(int fd, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    const std::int64_t put = write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Reads at offset, advancing it with each partial read; a 0 before size bytes are in means the
// file ended early, reported as EIO.
bool read_all(int fd, char* data, std::size_t size, std::uint64_t offset, int& error) {
  while (size > 0) {
    const std::int64_t got = pread(fd, data, size, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (got == 0) {
      error = EIO;
      return false;
    }
    data += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

// The errors after which copy_range moves on to its next way instead of failing.
bool unsupported(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == EBADF || error == ETXTBSY || error == EPERM;
}

}  // namespace platform
