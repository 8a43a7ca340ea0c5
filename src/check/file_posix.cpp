// File access on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "check.h"

namespace check {

namespace {

// Owns the descriptor it is given and closes it on destruction; copying is deleted so it is closed
// exactly once.
class FileSource final : public ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override { ::close(fd_); }

  // A read interrupted by a signal is retried; otherwise the result is the byte count (0 at end of
  // file) with error 0, or 0 bytes with the errno.
  ReadResult read(std::byte* buffer, std::size_t capacity) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, capacity);
      if (got >= 0) return {static_cast<std::size_t>(got), 0};
      if (errno != EINTR) return {0, errno};
    }
  }

  // The size fstat reported at open, not read again if the file changes later.
  std::uint64_t size() const override { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace

bool file_exists(const std::filesystem::path& path) {
  struct stat info {};
  // An empty path, or anything but a regular file (a directory, FIFO or device), counts as absent.
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Opened open_file(const std::filesystem::path& path) {
  Opened opened;
  // O_NONBLOCK: a path swapped for a FIFO since the existence test must not hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      opened.failure = {Kind::NotFound, 0, {}};
    } else {
      opened.failure = {Kind::CannotOpen, 0, std::generic_category().message(error)};
    }
    return opened;
  }
  struct stat info {};
  // A directory or FIFO that opened anyway is closed and reported as NotFound, matching
  // file_exists.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    opened.failure = {Kind::NotFound, 0, {}};
    return opened;
  }
#if defined(POSIX_FADV_SEQUENTIAL)
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  opened.source = std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(info.st_size));
  return opened;
}

}  // namespace check
