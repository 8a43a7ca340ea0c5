// File access on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include "check.h"
#include "platform/platform.h"
#include "sources/sources.h"

namespace check {

namespace {

// A part of a file further on, read by offset (pread): the descriptor's own position stays
// where its first reader has it, so both can read at once.
class PartSource final : public ByteSource {
 public:
  PartSource(int fd, std::uint64_t offset, std::uint64_t size)
      : fd_(fd), at_(offset), size_(size) {}

  ReadResult read(std::byte* buffer, std::size_t capacity) override {
    for (;;) {
      const std::int64_t got = platform::pread(fd_, buffer, capacity, at_);
      if (got == 0 && capacity > 0 && at_ < size_) return changed_while_read();  // it shrank
      if (got >= 0) {
        at_ += static_cast<std::uint64_t>(got);
        return {static_cast<std::size_t>(got), 0};
      }
      if (errno != EINTR) return {0, errno};
    }
  }
  std::uint64_t size() const override { return size_; }
  std::unique_ptr<ByteSource> reader_at(std::uint64_t offset) override {
    return std::make_unique<PartSource>(fd_, offset, size_);
  }

 private:
  int fd_;
  std::uint64_t at_;
  std::uint64_t size_;
};

// What a regular file was when opened, to tell whether it changed while it was read.
struct Stamp {
  off_t size = 0;
  timespec modified{};
  bool operator==(const Stamp& other) const {
    return size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

Stamp stamp_of(const struct stat& info) {
#if defined(__APPLE__)
  return {info.st_size, info.st_mtimespec};
#else
  return {info.st_size, info.st_mtim};
#endif
}

class FileSource final : public ByteSource {
 public:
  // owned: the descriptor is closed with the source (not so for standard input). A regular
  // file has its stamp, and size is then what is left of it to read.
  FileSource(int fd, bool owned, std::uint64_t size, std::optional<Stamp> stamp = std::nullopt)
      : fd_(fd), owned_(owned), size_(size), stamp_(stamp) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override {
    if (owned_) ::close(fd_);
  }

  ReadResult read(std::byte* buffer, std::size_t capacity) override {
    // A file read to its size has ended, without a read that finds nothing: one that grew since
    // it was opened is a change, which changed() tells. Size 0 (a /proc file) is no size.
    if (stamp_ && size_ > 0 && position_ >= size_) return {0, 0};
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, capacity);
      if (got == 0 && capacity > 0 && stamp_ && position_ < size_) return changed_while_read();
      if (got >= 0) {
        position_ += static_cast<std::uint64_t>(got);
        return {static_cast<std::size_t>(got), 0};
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A non-blocking pipe handed down by the caller: wait for data instead of failing.
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        return {0, errno};
      }
      if (errno != EINTR) return {0, errno};
    }
  }

  std::uint64_t size() const override { return size_; }
  std::optional<std::uint64_t> position() const override { return position_; }
  bool changed() const override {
    if (!stamp_) return false;
    struct stat info {};
    return ::fstat(fd_, &info) != 0 || !(stamp_of(info) == *stamp_);
  }
  // A file opened by its name; standard input is read only from where it stands.
  std::unique_ptr<ByteSource> reader_at(std::uint64_t offset) override {
    if (!owned_) return nullptr;
    return std::make_unique<PartSource>(fd_, offset, size_);
  }

 private:
  int fd_;
  bool owned_;
  std::uint64_t size_;
  std::optional<Stamp> stamp_;
  std::uint64_t position_ = 0;
};

constexpr off_t kAdviseFrom = off_t{1} << 20;

Outcome cannot_open(int error) {
  return {Kind::CannotOpen, 0, std::generic_category().message(error)};
}

}  // namespace

std::optional<Outcome> examine(const std::filesystem::path& path) {
  struct stat info {};
  if (path.empty()) return Outcome{Kind::NotFound, 0, {}};
  if (::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    // Absent: no such name, or a part of the way that is not a folder. A dangling link is ENOENT.
    if (error == ENOENT || error == ENOTDIR) return Outcome{Kind::NotFound, 0, {}};
    return cannot_open(error);
  }
  if (!S_ISREG(info.st_mode)) return Outcome{Kind::NotFound, 0, {}};
  return std::nullopt;
}

bool file_exists(const std::filesystem::path& path) { return !examine(path).has_value(); }

Opened open_file(const std::filesystem::path& path, const OpenOptions& options) {
  Opened opened;
  // O_NONBLOCK: a path swapped for a FIFO since the existence test must not hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      opened.failure = {Kind::NotFound, 0, {}};
    } else {
      opened.failure = cannot_open(error);
    }
    return opened;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    opened.failure = {Kind::NotFound, 0, {}};
    return opened;
  }
#if defined(POSIX_FADV_SEQUENTIAL)
  // A small file is read in a block or two, within the read-ahead the system does anyway.
  if (info.st_size >= kAdviseFrom) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  opened.source =
      detail::prepare(std::make_unique<FileSource>(
                          fd, true, static_cast<std::uint64_t>(info.st_size), stamp_of(info)),
                      options, true);
  return opened;
}

Opened open_stdin(const OpenOptions& options) {
  Opened opened;
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) != 0) {
    opened.failure = cannot_open(errno);  // closed: EBADF
    return opened;
  }
  if (S_ISDIR(info.st_mode)) {
    opened.failure = cannot_open(EISDIR);
    return opened;
  }
  std::uint64_t size = 0;
  std::optional<Stamp> stamp;
  if (S_ISREG(info.st_mode)) {
    // A redirected file may have been read in part already; what is left is the size.
    const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (at >= 0 && at <= info.st_size) {
      size = static_cast<std::uint64_t>(info.st_size - at);
      stamp = stamp_of(info);
    }
  }
  opened.source = detail::prepare(std::make_unique<FileSource>(STDIN_FILENO, false, size, stamp),
                                  options, S_ISREG(info.st_mode));
  return opened;
}

}  // namespace check
