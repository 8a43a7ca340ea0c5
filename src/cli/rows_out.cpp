#include "rows_out.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>

#include "text/text.h"
#include "unicode.h"

#if defined(__linux__)
#include <sys/sendfile.h>
#endif

namespace cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::size_t kWriteBuffer = std::size_t{256} << 10;
// An OUT's bytes are handed to the disk in stretches of this many as they are written.
constexpr std::uint64_t kWritebackEvery = std::uint64_t{8} << 20;
// Pieces shorter than this are copied into the write buffer; longer ones are written from
// where they are. At most kPiecesMost wait for a flush, kPiecesPerCall go to one writev.
constexpr std::size_t kCopyBelow = 512;
constexpr std::size_t kPiecesMost = 1024;
constexpr std::size_t kPiecesPerCall = 1024;
// Stretches of good lines from this long on are copied by the kernel; shorter ones are read
// into a buffer with the lines around them and written from there, which costs fewer calls.
// The buffer is small enough to stay in the cache of the copying thread's processor.
constexpr std::uint64_t kKernelCopyFrom = std::uint64_t{256} << 10;
constexpr std::size_t kReadChunk = std::size_t{128} << 10;
// Where the system can, those stretches are written from a view of the file instead, this
// much of it at a time, so that their bytes are copied once, by the write.
constexpr std::size_t kViewSpan = std::size_t{4} << 20;
// The differing lines of a plain file go to the thread that copies in batches of this many, at
// most kBatches of them waiting; and at least every kAheadEvery bytes read, with how far the
// scan has read.
constexpr std::size_t kBatch = 1024;
constexpr std::size_t kBatches = 16;
constexpr std::uint64_t kAheadEvery = std::uint64_t{1} << 20;
// Bytes of a stream held in memory while the line they belong to is being read; more go to an
// unnamed temporary file, however long the line grows.
constexpr std::size_t kHeldInMemory = std::size_t{8} << 20;
// The bytes of a stream let go are moved out of its memory once there are this many, and more
// than those kept.
constexpr std::size_t kCompactFrom = std::size_t{1} << 20;
// The decoded text of a row in the rejects file.
constexpr std::size_t kTextMost = std::size_t{64} << 10;

std::string reason(int error) { return std::generic_category().message(error); }

// The calls that differ between POSIX and Windows. A file is a C runtime descriptor on both, and
// offsets are 64-bit on both, a 32-bit Windows too. Each failure leaves its errno.
namespace sys {

constexpr int kStdout = 1;

#if defined(_WIN32)
struct Piece {
  void* iov_base;
  std::size_t iov_len;
};
#else
using Piece = iovec;
#endif

#if defined(_WIN32)
HANDLE handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return EIO;
  }
}
bool failed() {
  errno = errno_of(GetLastError());
  return false;
}
// A descriptor of a handle, or -1 (the handle closed).
int descriptor(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return failed(), -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
  if (fd < 0) ::CloseHandle(h);
  return fd;
}
// Pieces of at most this many bytes, as the calls take a 32-bit count.
constexpr std::size_t kCallMost = std::size_t{1} << 30;
#endif

std::int64_t write(int fd, const void* data, std::size_t size) {
#if defined(_WIN32)
  return _write(fd, data, static_cast<unsigned>(std::min(size, kCallMost)));
#else
  return ::write(fd, data, size);
#endif
}

// At offset, without using the file's position (on Windows it moves; nothing reads it).
std::int64_t pread(int fd, void* data, std::size_t size, std::uint64_t offset) {
#if defined(_WIN32)
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!::ReadFile(handle(fd), data, static_cast<DWORD>(std::min(size, kCallMost)), &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return failed(), -1;
  }
  return got;
#else
  return ::pread(fd, data, size, static_cast<off_t>(offset));
#endif
}

std::int64_t pwrite(int fd, const void* data, std::size_t size, std::uint64_t offset) {
#if defined(_WIN32)
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD put = 0;
  if (!::WriteFile(handle(fd), data, static_cast<DWORD>(std::min(size, kCallMost)), &put, &at))
    return failed(), -1;
  return put;
#else
  return ::pwrite(fd, data, size, static_cast<off_t>(offset));
#endif
}

bool truncate(int fd, std::uint64_t size) {
#if defined(_WIN32)
  const errno_t e = _chsize_s(fd, static_cast<__int64>(size));
  if (e != 0) errno = e;
  return e == 0;
#else
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
#endif
}

// The file's position, or -1.
std::int64_t tell(int fd) {
#if defined(_WIN32)
  return _lseeki64(fd, 0, SEEK_CUR);
#else
  return ::lseek(fd, 0, SEEK_CUR);
#endif
}

bool seek(int fd, std::uint64_t at) {
#if defined(_WIN32)
  return _lseeki64(fd, static_cast<__int64>(at), SEEK_SET) >= 0;
#else
  return ::lseek(fd, static_cast<off_t>(at), SEEK_SET) >= 0;
#endif
}

bool sync(int fd) {
#if defined(_WIN32)
  return _commit(fd) == 0;
#else
  return ::fsync(fd) == 0;
#endif
}

bool close(int fd) {
#if defined(_WIN32)
  return _close(fd) == 0;
#else
  return ::close(fd) == 0 || errno == EINTR;
#endif
}

int open_read(const fs::path& path) {
#if defined(_WIN32)
  return _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
}

// A new file of this process's only, or -1 (EEXIST: the name is taken). On Windows it may be
// deleted while it is open, as the handler of a signal does.
int create_new(const fs::path& path) {
#if defined(_WIN32)
  return descriptor(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
#else
  return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
#endif
}

// A device or a pipe, written as it is.
int open_device(const fs::path& path) {
#if defined(_WIN32)
  return _wopen(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
#else
  return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
#endif
}

// Puts from in the place of to, at once.
bool replace(const fs::path& from, const fs::path& to) {
#if defined(_WIN32)
  return ::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
         failed();
#else
  return ::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// A read-only view of [offset, offset + length) of fd, its pages read in; null where the
// system has none. offset is a multiple of kViewSpan. Only the system reads it, in writev: a
// page the file no longer has is an error of the call (EFAULT) there, not a signal.
const char* view(int fd, std::uint64_t offset, std::size_t length) {
#if defined(_WIN32)
  static_cast<void>(fd), static_cast<void>(offset), static_cast<void>(length);
  return nullptr;
#else
#if defined(MAP_POPULATE)
  const int flags = MAP_SHARED | MAP_POPULATE;
#else
  const int flags = MAP_SHARED;
#endif
  void* at = ::mmap(nullptr, length, PROT_READ, flags, fd, static_cast<off_t>(offset));
  return at == MAP_FAILED ? nullptr : static_cast<const char*>(at);
#endif
}

void unview(const char* at, std::size_t length) {
#if defined(_WIN32)
  static_cast<void>(at), static_cast<void>(length);
#else
  if (at != nullptr) ::munmap(const_cast<char*>(at), length);
#endif
}

// Makes a rename in the folder durable, where the system has a way.
void sync_folder(const fs::path& folder) {
#if defined(_WIN32)
  static_cast<void>(folder);
#else
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
#endif
}

// What a name or a descriptor is: one file is one (device, file) pair, whatever its names.
struct Identity {
  bool exists = false;
  bool regular = false;
  bool directory = false;
  std::uint64_t device = 0, file = 0;
  std::uint64_t size = 0;
  unsigned mode = 0;  // its permission bits (POSIX)
};

#if defined(_WIN32)
Identity identify_handle(HANDLE h) {
  Identity id;
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE) return failed(), id;
  id.exists = true;
  id.regular = ::GetFileType(h) == FILE_TYPE_DISK;
  if (id.regular && ::GetFileInformationByHandle(h, &info)) {
    id.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    id.regular = !id.directory;
    id.device = info.dwVolumeSerialNumber;
    id.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    id.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  }
  return id;
}
#else
Identity identity_of(const struct stat& st) {
  Identity id;
  id.exists = true;
  id.regular = S_ISREG(st.st_mode);
  id.directory = S_ISDIR(st.st_mode);
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.file = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mode = static_cast<unsigned>(st.st_mode & 07777);
  return id;
}
#endif

// Through symbolic links. Not there: exists false, errno set (ENOENT: no such file).
Identity identify(const fs::path& path) {
#if defined(_WIN32)
  const HANDLE h =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const Identity id = identify_handle(h);
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  return id;
#else
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return identity_of(st);
#endif
}

Identity identify(int fd) {
#if defined(_WIN32)
  return identify_handle(handle(fd));
#else
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return identity_of(st);
#endif
}

// Whether two paths of files not there yet name one file: on Windows whatever their case.
bool same_name(const fs::path& a, const fs::path& b) {
#if defined(_WIN32)
  return _wcsicmp(a.c_str(), b.c_str()) == 0;
#else
  return a == b;
#endif
}

int pid() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

}  // namespace sys

// Temporary files that have a name, removed by a signal that ends the process. The handler may
// only make async-signal-safe calls: unlink, and raising the signal again.
constexpr int kSlots = 8;
constexpr std::size_t kPathMost = 4096;
struct Slot {
  std::atomic<bool> used{false};
  fs::path::value_type path[kPathMost];
};
Slot g_slots[kSlots];

extern "C" void remove_temporaries(int sig) {
  for (Slot& slot : g_slots) {
    if (!slot.used.load(std::memory_order_acquire)) continue;
#if defined(_WIN32)
    ::DeleteFileW(slot.path);
#else
    ::unlink(slot.path);
#endif
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
#if defined(_WIN32)
  for (const int sig : {SIGINT, SIGTERM}) {
    if (std::signal(sig, remove_temporaries) == SIG_IGN) std::signal(sig, SIG_IGN);
  }
#else
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = remove_temporaries;
    sigemptyset(&act.sa_mask);
    ::sigaction(sig, &act, nullptr);
  }
#endif
}

// The slot of a path the handler removes; -1 when none is free or the path is too long.
int remember(const fs::path& path) {
  install_handlers();
  const auto& name = path.native();
  if (name.size() >= kPathMost) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (g_slots[i].used.load(std::memory_order_relaxed)) continue;
    std::copy(name.begin(), name.end(), g_slots[i].path);
    g_slots[i].path[name.size()] = 0;
    g_slots[i].used.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void forget(int& slot) {
  if (slot >= 0) g_slots[slot].used.store(false, std::memory_order_release);
  slot = -1;
}

// An unnamed temporary file for the program's own use, in TMPDIR or /tmp (Windows: the
// temporary folder, the file deleted when it is closed).
int scratch_file() {
#if defined(_WIN32)
  wchar_t dir[MAX_PATH + 1] = {};
  if (::GetTempPathW(MAX_PATH + 1, dir) == 0) return sys::failed(), -1;
  static std::atomic<unsigned> count{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path name = fs::path(dir) / ("ordano-check-" + std::to_string(sys::pid()) + "-" +
                                           std::to_string(count++) + ".tmp");
    const HANDLE h =
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return sys::descriptor(h);
  }
  errno = EEXIST;
  return -1;
#else
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
#if defined(O_TMPFILE)
  const int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = std::string(dir) + "/ordano-check.XXXXXX";
  const int named = ::mkstemp(name.data());
  if (named >= 0) ::unlink(name.c_str());
  return named;
#endif
}

bool write_all(int fd, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    const std::int64_t put = sys::write(fd, data, size);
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

// Reads exactly size bytes at offset; an early end is an input that shrank (EIO).
bool read_all(int fd, char* data, std::size_t size, std::uint64_t offset, int& error) {
  while (size > 0) {
    const std::int64_t got = sys::pread(fd, data, size, offset);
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

#if !defined(_WIN32)
mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}
#endif

}  // namespace

// One OUT: a temporary file in the target's folder, renamed over the target by commit(); or,
// for standard output, a device or a pipe, the target itself, written as the run goes.
class OutFile {
 public:
  // durable: the file reaches the disk before it is renamed (--sync).
  static std::unique_ptr<OutFile> open(const std::string& option, const std::string& name,
                                       bool durable, std::string& error) {
    std::unique_ptr<OutFile> out(new OutFile(option, name, durable));
    if (!out->open_target(error)) return nullptr;
    return out;
  }
  ~OutFile() { abandon(); }

  // Copies the bytes: data may go once this returns.
  bool write(const void* data, std::size_t size) {
    if (error_ != 0) return false;
    if (used_ + size > kWriteBuffer) {
      if (!flush()) return false;
      if (size >= kWriteBuffer / 2)
        return write_all(fd_, static_cast<const char*>(data), size, error_) && wrote(size);
    }
    char* at = buffer_.get() + used_;
    std::memcpy(at, data, size);
    used_ += size;
    add_piece(at, size);
    return true;
  }
  bool write(std::string_view text) { return write(text.data(), text.size()); }

  // Takes the bytes where they are, to be written with the others in one call: data must stay
  // as it is until the next flush(). Short pieces are copied, which costs less than a piece
  // of their own, unless only the system may read them (a view of a file).
  bool gather(const char* data, std::size_t size, bool copy_short = true) {
    if (error_ != 0) return false;
#if defined(_WIN32)
    // No writev: copied, to be written in large pieces.
    return write(data, size);
#endif
    if (copy_short && size < kCopyBelow) return write(data, size);
    add_piece(data, size);
    return pieces_.size() < kPiecesMost || flush();
  }

  // Forgets what was gathered and copied and not written yet.
  void discard() {
    pieces_.clear();
    used_ = 0;
  }

  // Writes out what was gathered and copied so far.
  bool flush() {
    if (error_ != 0) return false;
#if defined(_WIN32)
    for (const sys::Piece& piece : pieces_) {
      if (!write_all(fd_, static_cast<const char*>(piece.iov_base), piece.iov_len, error_)) break;
    }
#else
    std::size_t first = 0;
    while (first < pieces_.size()) {
      const int count = static_cast<int>(std::min(pieces_.size() - first, kPiecesPerCall));
      const ssize_t put = ::writev(fd_, pieces_.data() + first, count);
      if (put < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        break;
      }
      wrote(static_cast<std::uint64_t>(put));
      // A short write: on from where it stopped.
      auto left = static_cast<std::size_t>(put);
      while (first < pieces_.size() && left >= pieces_[first].iov_len) {
        left -= pieces_[first].iov_len;
        ++first;
      }
      if (left > 0) {
        pieces_[first].iov_base = static_cast<char*>(pieces_[first].iov_base) + left;
        pieces_[first].iov_len -= left;
      }
    }
#endif
    pieces_.clear();
    used_ = 0;
    return error_ == 0;
  }

  // The bytes [offset, offset + length) of fd, without passing them through this process
  // where the system can: copy_file_range, else sendfile, else a buffered copy.
  bool copy_from(int fd, std::uint64_t offset, std::uint64_t length) {
    if (!flush()) return false;
#if defined(__linux__)
    while (length > 0 && way_ == Way::Range) {
      off_t in = static_cast<off_t>(offset);
      const ssize_t put = ::copy_file_range(fd, &in, fd_, nullptr, length, 0);
      if (put > 0) {
        wrote(static_cast<std::uint64_t>(put));
        offset += static_cast<std::uint64_t>(put);
        length -= static_cast<std::uint64_t>(put);
      } else if (put == 0) {
        return fail(EIO);  // the input ended early: it shrank
      } else if (errno != EINTR) {
        if (!unsupported(errno)) return fail(errno);
        way_ = Way::Send;
      }
    }
    while (length > 0 && way_ == Way::Send) {
      off_t in = static_cast<off_t>(offset);
      const ssize_t put = ::sendfile(fd_, fd, &in, std::min<std::uint64_t>(length, 1u << 30));
      if (put > 0) {
        wrote(static_cast<std::uint64_t>(put));
        offset += static_cast<std::uint64_t>(put);
        length -= static_cast<std::uint64_t>(put);
      } else if (put == 0) {
        return fail(EIO);
      } else if (errno != EINTR) {
        if (!unsupported(errno)) return fail(errno);
        way_ = Way::Buffer;
      }
    }
#endif
    while (length > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, kWriteBuffer));
      int error = 0;
      if (!read_all(fd, buffer_.get(), n, offset, error)) return fail(error);
      if (!write_all(fd_, buffer_.get(), n, error_)) return false;
      wrote(n);
      offset += n;
      length -= n;
    }
    return true;
  }

  // Whether cut_back can take back what was written: a file of this program's, not a device or a
  // pipe.
  bool can_cut_back() const { return !in_place_; }
  // Takes back the last bytes written.
  bool cut_back(std::uint64_t bytes) {
    if (!flush()) return false;
    const std::int64_t end = sys::tell(fd_);
    if (end < 0) return fail(errno);
    if (static_cast<std::uint64_t>(end) < bytes) return fail(EIO);
    const std::uint64_t at = static_cast<std::uint64_t>(end) - bytes;
    if (!sys::truncate(fd_, at) || !sys::seek(fd_, at)) return fail(errno);
    written_ = at;
    written_back_ = std::min(written_back_, at);
    return true;
  }

  bool failed() const { return error_ != 0; }
  // A write from a view of the input found a page the input no longer has: it shrank.
  bool lost_input() const { return error_ == EFAULT; }
  std::string failure() const {
    return "cannot write " + option_ + " " + name_ + ": " + reason(error_);
  }

  // Pushes everything out and gives a file a name beside its target, with --sync once it is on
  // the disk. Each OUT is prepared before any is put in place, so that a failure leaves every
  // target as it was.
  bool prepare(std::string& error) {
    if (!flush()) {
      error = failure();
      abandon();
      return false;
    }
    if (in_place_) {
      const bool closed = fd_ == sys::kStdout || sys::close(fd_);
      fd_ = -1;
      if (!closed) {
        error_ = errno;
        error = failure();
      }
      return closed;
    }
    if (durable_ && !sys::sync(fd_)) return step_failed("write", error);
#if defined(O_TMPFILE)
    if (unnamed_) {
      // An unnamed file gets a name beside the target first: linkat cannot replace.
      temp_ = temp_name();
      slot_ = remember(temp_);
      const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        const int e = errno;
        forget(slot_);
        temp_.clear();
        errno = e;
        return step_failed("write", error);
      }
      unnamed_ = false;
    }
#endif
    const bool closed = sys::close(fd_);
    fd_ = -1;
    if (!closed) return step_failed("write", error);
    return true;
  }

  // Renames the prepared file over the target.
  bool place(std::string& error) {
    if (in_place_) return true;
    if (!sys::replace(temp_, target_)) return step_failed("rename the new", error);
    forget(slot_);
    temp_.clear();
    // The rename itself is durable once the folder is.
    if (durable_) sys::sync_folder(folder_);
    return true;
  }

  void abandon() {
    if (fd_ >= 0 && fd_ != sys::kStdout) sys::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
      std::error_code ignored;
      fs::remove(temp_, ignored);
      temp_.clear();
    }
    forget(slot_);
  }

  bool to_stdout() const { return name_ == "-"; }

 private:
  enum class Way { Range, Send, Buffer };

  OutFile(std::string option, std::string name, bool durable)
      : option_(std::move(option)),
        name_(std::move(name)),
        durable_(durable),
        buffer_(std::make_unique_for_overwrite<char[]>(kWriteBuffer)) {
    pieces_.reserve(kPiecesMost);
  }

  static bool unsupported(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF || error == ETXTBSY || error == EPERM;
  }

  bool fail(int error) {
    error_ = error;
    return false;
  }

  bool step_failed(const char* what, std::string& error) {
    error_ = errno != 0 ? errno : EIO;
    error = std::string("cannot ") + what + " " + option_ + " " + name_ + ": " + reason(error_);
    abandon();
    return false;
  }

  // Counts bytes written to the file. For a durable file, every kWritebackEvery of them the
  // system is asked to start writing them to the disk, so that the disk works while the rest is
  // written and the fsync before the rename has little left to wait for. Only a hint: a failure
  // to write comes again from the fsync, which is checked. Always true.
  bool wrote(std::uint64_t bytes) {
    written_ += bytes;
#if defined(__linux__)
    if (durable_ && !in_place_ && written_ - written_back_ >= kWritebackEvery) {
      ::sync_file_range(fd_, static_cast<off_t>(written_back_),
                        static_cast<off_t>(written_ - written_back_), SYNC_FILE_RANGE_WRITE);
      written_back_ = written_;
    }
#endif
    return true;
  }

  // The next piece of the output; one right after the last in memory makes it longer.
  void add_piece(const char* data, std::size_t size) {
    if (size == 0) return;
    if (!pieces_.empty()) {
      sys::Piece& last = pieces_.back();
      if (static_cast<const char*>(last.iov_base) + last.iov_len == data) {
        last.iov_len += size;
        return;
      }
    }
    pieces_.push_back({const_cast<char*>(data), size});
  }

  fs::path temp_name() const {
    static std::atomic<unsigned> count{0};
    fs::path name = ".";
    name += target_.filename();
    name += ".ordano-" + std::to_string(sys::pid()) + "-" + std::to_string(count++);
    return folder_ / name;
  }

  bool open_target(std::string& error) {
    const auto cannot = [&](const std::string& what, int e) {
      error = "cannot " + what + " " + option_ + " " + name_ + ": " + reason(e);
      return false;
    };
    if (name_ == "-") {
      fd_ = sys::kStdout;
      in_place_ = true;
      no_broken_pipe_signal();
#if defined(_WIN32)
      // The rows as they are stored: no CR before each LF.
      _setmode(fd_, _O_BINARY);
#endif
      return true;
    }
    if (name_.empty()) {
      error = option_ + " needs a file name";
      return false;
    }
    // Through symbolic links, so that a link stays a link and its target gets the rows.
    std::error_code failed;
    target_ = fs::weakly_canonical(fs::absolute(path_of(name_)), failed);
    if (failed) return cannot("write", failed.value());
    const sys::Identity st = sys::identify(target_);
    const bool exists = st.exists;
    if (!exists && errno != ENOENT) return cannot("write", errno);
    if (exists && st.directory) return cannot("write", EISDIR);
    if (exists && !st.regular) {
      // A device or a pipe cannot be replaced: it is written as it is.
      fd_ = sys::open_device(target_);
      if (fd_ < 0) return cannot("open", errno);
      in_place_ = true;
      no_broken_pipe_signal();
      return true;
    }
    folder_ = target_.parent_path();
#if defined(O_TMPFILE)
    // Unnamed until it is complete, so that nothing is left behind whatever ends the process;
    // the name comes by /proc, so only where that is there. ORDANO_TMPFILE=named takes the way
    // of the systems without, for testing.
    const char* way = std::getenv("ORDANO_TMPFILE");
    const bool named = way != nullptr && std::strcmp(way, "named") == 0;
    if (!named && ::access("/proc/self/fd", X_OK) == 0) {
      fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      if (fd_ >= 0) unnamed_ = true;
    }
#endif
    if (fd_ < 0) {
      for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = temp_name();
        slot_ = remember(temp_);
        fd_ = sys::create_new(temp_);
        if (fd_ < 0) {
          const int e = errno;
          forget(slot_);
          temp_.clear();
          if (e != EEXIST) return cannot("create a temporary file for", e);
        }
      }
      if (fd_ < 0) return cannot("create a temporary file for", EEXIST);
    }
#if !defined(_WIN32)
    const mode_t mode = exists ? static_cast<mode_t>(st.mode) : (0666 & ~current_umask());
    if (::fchmod(fd_, mode) != 0) {
      const int e = errno;
      abandon();
      return cannot("create a temporary file for", e);
    }
#endif
    return true;
  }

  // A closed pipe is a write error with its message, not the end of the process.
  static void no_broken_pipe_signal() {
#if defined(SIGPIPE)
    std::signal(SIGPIPE, SIG_IGN);
#endif
  }

  std::string option_, name_;
  bool durable_;  // fsync before the rename
  fs::path target_, folder_, temp_;
  int fd_ = -1;
  bool in_place_ = false;
  bool unnamed_ = false;
  int slot_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::vector<sys::Piece> pieces_;  // what flush() writes, in order: in buffer_ or gathered
  std::uint64_t written_ = 0;       // bytes in the file
  std::uint64_t written_back_ = 0;  // of them, those sent to the disk
  int error_ = 0;
  Way way_ = Way::Range;
};

namespace {

enum class Code : std::uint8_t { Ragged, UnclosedQuote };

// What a line is measured against, and the measure.
struct Expectation {
  bool fixed_width = false;
  std::optional<std::uint64_t> expected;  // none until the first non-empty line sets it

  // The finding of a line to leave out of the valid lines; none for one to keep. An empty line
  // is kept; without a value given, the first non-empty line sets it.
  std::optional<Code> differs(const check::LineEvent& event, std::uint64_t& value) {
    value = fixed_width ? event.units : event.delimiters + 1;
    if (event.open_quote != 0) return Code::UnclosedQuote;
    if (event.units == 0) return std::nullopt;
    if (!expected) expected = value;
    return value == *expected ? std::nullopt : std::optional<Code>(Code::Ragged);
  }
};

// A line or record that differs, as the copy after the scan needs it.
struct Row {
  std::uint64_t offset = 0, next = 0;  // its bytes, its break included
  std::uint64_t line = 0, record = 0;
  std::uint64_t value = 0;
  std::uint32_t break_bytes = 0;
  Code code = Code::Ragged;
};

std::uint32_t break_units(check::Break ending) {
  switch (ending) {
    case check::Break::CrLf:
      return 2;
    case check::Break::Lf:
    case check::Break::Cr:
      return 1;
    case check::Break::None:
      break;
  }
  return 0;
}

// The byte-order mark a file starts with, as the scanner takes it, and the encoding it
// announces; no mark is UTF-8.
std::string mark_at_start(std::string_view head, check::Encoding& encoding) {
  const check::ByteOrderMark* mark = check::text::mark_at_start(head);
  encoding = mark != nullptr ? mark->encoding : check::Encoding::Utf8;
  return std::string(head.substr(0, mark != nullptr ? mark->size : 0));
}

// A line's bytes as UTF-8 text, each ill-formed part one U+FFFD, at most kTextMost bytes. cut:
// the bytes are only the start of the line, so a character cut off at their end is left out.
std::string decoded(std::string_view bytes, check::Encoding encoding, bool& truncated) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size();) {
    const check::text::Character c = check::text::next_character(bytes.substr(at), encoding, true);
    at += c.bytes;
    std::string one;
    check::unicode::append_utf8(one, c.code_point.value_or(0xFFFD));  // a lone surrogate too
    if (text.size() + one.size() > kTextMost) {
      truncated = true;
      break;
    }
    text += one;
  }
  return text;
}

// The input bytes to read for a row's text: enough for kTextMost bytes of UTF-8 in any
// encoding, and one unit more to know a character is whole.
std::uint64_t text_bytes_most(check::Encoding encoding) {
  return kTextMost * check::unit_width(encoding) + 4;
}

// Reads a plain file forward in chunks and hands stretches of it on to the OUTs: long ones by
// the kernel's copy, short ones written from its buffer (OutFile::gather), so that they pass
// through no other memory. The OUTs write what they gathered before the buffer is read again.
class InputReader {
 public:
  InputReader(int fd, std::uint64_t size, std::initializer_list<OutFile*> outs)
      : fd_(fd), size_(size), buffer_(std::make_unique_for_overwrite<char[]>(kReadChunk)) {
    for (OutFile* out : outs) {
      if (out != nullptr) outs_.push_back(out);
    }
    // ORDANO_VIEW=no takes the way of the systems without views, for testing.
    const char* way = std::getenv("ORDANO_VIEW");
    viewing_ = way == nullptr || std::strcmp(way, "no") != 0;
  }
  ~InputReader() { sys::unview(view_, viewed_); }
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // false with error() set when the input could not be read; out's own failure otherwise.
  bool send(std::uint64_t from, std::uint64_t to, OutFile& out) {
    if (to - from >= kKernelCopyFrom) return out.copy_from(fd_, from, to - from);
    while (from < to) {
      if ((from < start_ || from >= end_) && !fill(from)) return false;
      const std::uint64_t piece = std::min(to, end_) - from;
      const char* at = (view_ != nullptr ? view_ : buffer_.get()) + (from - start_);
      if (!out.gather(at, static_cast<std::size_t>(piece), view_ == nullptr)) return false;
      from += piece;
    }
    return true;
  }

  bool read(std::uint64_t from, std::uint64_t to, std::string& text) {
    text.clear();
    if (view_ == nullptr && from >= start_ && to <= end_) {
      text.assign(buffer_.get() + (from - start_), static_cast<std::size_t>(to - from));
      return true;
    }
    text.resize(static_cast<std::size_t>(to - from));
    return read_all(fd_, text.data(), text.size(), from, error_);
  }

  int error() const { return error_; }

 private:
  // The bytes from `from` on, in a view of the file where the system has one, else read.
  bool fill(std::uint64_t from) {
    for (OutFile* out : outs_) {
      if (!out->flush()) return false;
    }
    sys::unview(view_, viewed_);
    view_ = nullptr;
    if (viewing_) {
      start_ = from - from % kViewSpan;
      end_ = std::min<std::uint64_t>(start_ + kViewSpan, size_);
      viewed_ = static_cast<std::size_t>(end_ - start_);
      view_ = sys::view(fd_, start_, viewed_);
      if (view_ != nullptr) return true;
      viewing_ = false;
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, size_ - from));
    start_ = end_ = from;
    if (!read_all(fd_, buffer_.get(), n, from, error_)) return false;
    end_ = from + n;
    return true;
  }

  int fd_;
  std::uint64_t size_;
  std::unique_ptr<char[]> buffer_;
  std::vector<OutFile*> outs_;
  std::uint64_t start_ = 0, end_ = 0;  // the bytes of the file in view_ or in buffer_
  const char* view_ = nullptr;
  std::size_t viewed_ = 0;  // its length
  bool viewing_;            // until the system refuses a view
  int error_ = 0;
};

// A stream's bytes from the start of the line being read on: in memory, and the oldest of them
// in an unnamed temporary file once they pass kHeldInMemory.
class Held {
 public:
  ~Held() {
    if (spill_ >= 0) sys::close(spill_);
  }
  std::uint64_t start() const { return start_; }
  std::uint64_t end() const {
    return start_ + (spill_size_ - spill_head_) + (memory_.size() - head_);
  }
  int error() const { return error_; }

  void append(const std::byte* data, std::size_t size) {
    if (error_ != 0 || size == 0) return;
    memory_.insert(memory_.end(), reinterpret_cast<const char*>(data),
                   reinterpret_cast<const char*>(data) + size);
    if (memory_.size() - head_ > kHeldInMemory) spill();
  }

  // Hands [start, to) on to out (null: to nobody) and lets those bytes go.
  bool take(std::uint64_t to, OutFile* out) {
    std::uint64_t n = to - start_;
    start_ = to;
    const std::uint64_t in_file = std::min(n, spill_size_ - spill_head_);
    if (in_file > 0) {
      if (out != nullptr && !out->copy_from(spill_, spill_head_, in_file)) return false;
      spill_head_ += in_file;
      n -= in_file;
      if (spill_head_ == spill_size_) {
        spill_head_ = spill_size_ = 0;
        if (!sys::truncate(spill_, 0)) error_ = errno;
      }
    }
    if (out != nullptr && n > 0 && !out->write(memory_.data() + head_, static_cast<std::size_t>(n)))
      return false;
    head_ += static_cast<std::size_t>(n);
    if (head_ == memory_.size()) {
      memory_.clear();
      head_ = 0;
    } else if (head_ > kCompactFrom && head_ > memory_.size() / 2) {
      memory_.erase(memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    return true;
  }

  // The held bytes [from, to), into text.
  bool peek(std::uint64_t from, std::uint64_t to, std::string& text) {
    text.clear();
    const std::uint64_t in_file = spill_size_ - spill_head_;
    std::uint64_t at = from - start_;
    if (at < in_file) {
      const std::uint64_t n = std::min(to - from, in_file - at);
      text.resize(static_cast<std::size_t>(n));
      if (!read_all(spill_, text.data(), text.size(), spill_head_ + at, error_)) return false;
      at += n;
    }
    const std::uint64_t end_at = to - start_;
    if (end_at > at) {
      const std::size_t m = head_ + static_cast<std::size_t>(at - in_file);
      text.append(memory_.data() + m, static_cast<std::size_t>(end_at - at));
    }
    return true;
  }

 private:
  void spill() {
    if (spill_ < 0) spill_ = scratch_file();
    if (spill_ < 0) {
      error_ = errno;
      return;
    }
    const std::size_t n = memory_.size() - head_;
    if (sys::pwrite(spill_, memory_.data() + head_, n, spill_size_) !=
        static_cast<std::int64_t>(n)) {
      error_ = errno != 0 ? errno : EIO;
      return;
    }
    spill_size_ += n;
    memory_.clear();
    head_ = 0;
  }

  std::vector<char> memory_;
  std::size_t head_ = 0;
  std::uint64_t start_ = 0;
  int spill_ = -1;
  std::uint64_t spill_head_ = 0, spill_size_ = 0;
  int error_ = 0;
};

// A stream read once: every byte handed to the scanner is held until its line's event says
// where it goes.
class Tee final : public check::ByteSource {
 public:
  Tee(check::ByteSource& source, Held& held) : source_(source), held_(held) {}
  check::ReadResult read(std::byte* buffer, std::size_t capacity) override {
    const check::ReadResult got = source_.read(buffer, capacity);
    held_.append(buffer, got.bytes);
    return got;
  }
  check::ReadResult lend(std::byte* buffer, std::size_t capacity, const std::byte*& data) override {
    const check::ReadResult got = source_.lend(buffer, capacity, data);
    held_.append(data, got.bytes);
    return got;
  }
  std::uint64_t size() const override { return source_.size(); }
  std::optional<std::uint64_t> position() const override { return source_.position(); }
  const char* compression() const override { return source_.compression(); }
  bool verified() const override { return source_.verified(); }
  bool changed() const override { return source_.changed(); }

 private:
  check::ByteSource& source_;
  Held& held_;
};

}  // namespace

// What one input's rows go through: the OUTs, the byte-order mark the invalid lines start with,
// and the rejects' objects.
struct RowsOut::FileRows {
  std::string name;
  OutFile* valid = nullptr;
  OutFile* invalid = nullptr;
  OutFile* rejects = nullptr;
  bool quote = false;
  Expectation expectation;
  check::Encoding encoding = check::Encoding::Utf8;
  std::string mark;
  bool marked = false;  // the invalid lines of this input have their mark

  bool start_invalid() {
    if (invalid == nullptr || marked) return true;
    marked = true;
    return invalid->write(mark);
  }

  bool reject(const Row& row, std::string_view bytes, bool cut) {
    bool truncated = cut;
    const std::string text = decoded(bytes, encoding, truncated);
    Json j;
    j["file"] = name;
    j["line"] = row.line;
    if (quote) j["record"] = row.record;
    j["byte"] = row.offset;
    j["value"] = row.value;
    j["expected"] = expectation.expected ? Json(*expectation.expected) : Json(nullptr);
    j["code"] = row.code == Code::Ragged ? "ragged" : "unclosed-quote";
    j["text"] = text;
    j["truncated"] = truncated;
    return rejects->write(j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
  }

  // The bytes of a row's text: without its break, at most what kTextMost needs.
  std::pair<std::uint64_t, bool> text_end(const Row& row) const {
    const std::uint64_t end =
        row.next - std::min<std::uint64_t>(row.next - row.offset,
                                           row.break_bytes * check::unit_width(encoding));
    const std::uint64_t most = row.offset + text_bytes_most(encoding);
    return end > most ? std::pair{most, true} : std::pair{end, false};
  }
};

namespace {

// Copies a plain file's rows on a thread of its own while the scan goes on, so that reading and
// writing overlap: the scan hands it the differing lines as it finds them, in order, and each
// good stretch is copied as soon as the line after it is known. Memory stays bounded however
// many lines differ: the scan waits while kBatches batches are waiting.
//
// Where few lines differ, the copy does not wait for the next of them: every kAheadEvery bytes
// the scan says how far it has read, and the copy writes the valid lines up to there. Every line
// that ended before that point and differs has been handed over by then; only the one being
// read there may still turn out to differ, and then the valid file is cut back to where it
// starts.
class Copier {
 public:
  Copier(int fd, std::uint64_t size, RowsOut::FileRows& rows)
      : in_(fd, size, {rows.valid, rows.invalid, rows.rejects}),
        size_(size),
        rows_(rows),
        ahead_(rows.valid != nullptr && rows.valid->can_cut_back()) {
    batch_.reserve(kBatch);
    thread_ = std::thread([this] { run(); });
  }
  ~Copier() { finish(false); }
  Copier(const Copier&) = delete;
  Copier& operator=(const Copier&) = delete;

  // From the scanning thread.
  void add(const Row& row) {
    batch_.push_back(row);
    if (batch_.size() == kBatch) hand_over(0);
  }
  // From the scanning thread, between blocks: the bytes read so far.
  void read_to(std::uint64_t consumed) {
    if (ahead_ && consumed - told_ >= kAheadEvery) {
      told_ = consumed;
      hand_over(consumed);
    }
  }
  // The copy has failed: the scan may stop.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

  // Waits for the copy of the rows handed over; with `whole` (the scan read the whole file)
  // copies the good lines after the last of them too. The reason of a failure, or empty.
  std::string finish(bool whole) {
    if (!thread_.joinable()) return reason_;
    if (!whole) stop_ = true;
    hand_over(0);
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
    thread_.join();
    if (whole && !failed() && rows_.valid != nullptr && !in_.send(at_, size_, *rows_.valid))
      note_failure();
    // What was gathered from the reader's buffer is written before the buffer goes; after a
    // stop or a failure, nothing more of this input is.
    for (OutFile* out : {rows_.valid, rows_.invalid, rows_.rejects}) {
      if (out == nullptr) continue;
      if (!whole || failed()) {
        out->discard();
      } else if (!out->flush()) {
        note_failure();
        out->discard();
      }
    }
    return reason_;
  }

 private:
  // The rows so far; with read_to, the bytes read when they were handed over (0: not told).
  struct Batch {
    std::vector<Row> rows;
    std::uint64_t read_to = 0;
  };

  void hand_over(std::uint64_t read_to) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < kBatches; });
    queue_.push_back({std::move(batch_), read_to});
    lock.unlock();
    ready_.notify_one();
    batch_ = {};
    batch_.reserve(kBatch);
  }

  void run() {
    for (;;) {
      Batch batch;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty()) return;
        batch = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      for (const Row& row : batch.rows) {
        if (failed() || stop_) break;
        if (!copy(row)) note_failure();
      }
      if (batch.read_to > at_ && !failed() && !stop_) {
        if (!in_.send(at_, batch.read_to, *rows_.valid)) note_failure();
        at_ = batch.read_to;
      }
    }
  }

  bool copy(const Row& row) {
    if (rows_.valid != nullptr) {
      // The line being read when the copy went ahead: its start is in the valid file.
      const bool sent = row.offset < at_ ? rows_.valid->cut_back(at_ - row.offset)
                                         : in_.send(at_, row.offset, *rows_.valid);
      if (!sent) return false;
    }
    if (rows_.rejects != nullptr) {
      const auto [end, cut] = rows_.text_end(row);
      if (!in_.read(row.offset, end, text_) || !rows_.reject(row, text_, cut)) return false;
    }
    if (rows_.invalid != nullptr &&
        (!rows_.start_invalid() || !in_.send(row.offset, row.next, *rows_.invalid)))
      return false;
    at_ = row.next;
    return true;
  }

  void note_failure() {
    if (failed()) return;
    const auto lost = [](const OutFile* out) { return out != nullptr && out->lost_input(); };
    if (in_.error() != 0) {
      reason_ = "cannot read " + rows_.name + ": " + reason(in_.error());
    } else if (lost(rows_.valid) || lost(rows_.invalid) || lost(rows_.rejects)) {
      reason_ = rows_.name + " changed while it was read; its rows are not written";
    } else {
      reason_ = "cannot write the rows of " + rows_.name;
      for (const OutFile* out : {rows_.valid, rows_.invalid, rows_.rejects}) {
        if (out != nullptr && out->failed()) {
          reason_ = out->failure();
          break;
        }
      }
    }
    failed_.store(true, std::memory_order_relaxed);
  }

  InputReader in_;
  std::uint64_t size_;
  RowsOut::FileRows& rows_;
  std::uint64_t at_ = 0;  // where the good lines not yet copied start
  std::string text_;
  std::string reason_;  // set before failed_, read after the thread is joined
  std::atomic<bool> failed_{false};
  std::atomic<bool> stop_{false};
  const bool ahead_;        // the copy may go ahead of the differing lines (read_to)
  std::vector<Row> batch_;  // the scanning thread's
  std::uint64_t told_ = 0;  // the scanning thread's: the last read_to handed over
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<Batch> queue_;
  bool closed_ = false;
  std::thread thread_;
};

// The sink of a plain file: passes every event on to the report (or, on a second reading, to
// nobody) and hands the lines that differ to the copier. The file is read in order, not in
// parts: the copy on the other thread follows the reading, which costs less than reading in
// parts first and copying after.
class RangedSink final : public check::LineSink {
 public:
  RangedSink(check::LineSink* inner, Expectation& expectation, Copier& copier)
      : inner_(inner), expectation_(expectation), copier_(copier) {}

  void line(const check::LineEvent& event) override {
    if (inner_ != nullptr) inner_->line(event);
    std::uint64_t value = 0;
    const std::optional<Code> code = expectation_.differs(event, value);
    if (code) {
      copier_.add({event.offset, event.next, event.number, event.record, value,
                   break_units(event.ending), *code});
    }
  }
  bool done() const override { return false; }
  bool wants_heads() const override { return inner_ != nullptr && inner_->wants_heads(); }
  check::TextFindings* findings() override {
    return inner_ != nullptr ? inner_->findings() : nullptr;
  }
  check::LineLimits limits() const override {
    return inner_ != nullptr ? inner_->limits() : check::LineLimits{};
  }
  check::LineShape shape() const override {
    if (inner_ != nullptr) return inner_->shape();
    if (!expectation_.expected) return {};
    if (expectation_.fixed_width) return {.known = true, .units = *expectation_.expected};
    return {.known = true, .delimiters = *expectation_.expected - 1};
  }
  void alike(const check::AlikeLines& lines) override {
    if (inner_ != nullptr) inner_->alike(lines);
  }

 private:
  check::LineSink* inner_;
  Expectation& expectation_;  // the copier's too: set before the first row is handed over
  Copier& copier_;
};

// The sink of a stream: every line is an event (no line is counted by the scanner), and each
// one's bytes go out as it comes.
class StreamSink final : public check::LineSink {
 public:
  StreamSink(Report& report, Held& held, RowsOut::FileRows& rows, std::string& failure,
             const std::function<std::string(const OutFile&)>& why)
      : report_(report), held_(held), rows_(rows), failure_(failure), why_(why) {}

  void line(const check::LineEvent& event) override {
    report_.line(event);
    if (!failure_.empty()) return;
    if (first_) {
      first_ = false;
      // Before the first line: the byte-order mark, and the lines passed over above the table,
      // which go to the valid lines as they stand.
      const std::uint64_t head = std::min<std::uint64_t>(event.offset, held_.start() + 4);
      if (head > held_.start() && !held_.peek(held_.start(), head, rows_.mark))
        return held_failed();
      rows_.mark = mark_at_start(rows_.mark, rows_.encoding);
    }
    if (!held_.take(event.offset, rows_.valid)) return out_failed();
    std::uint64_t value = 0;
    const std::optional<Code> code = rows_.expectation.differs(event, value);
    if (!code) {
      if (!held_.take(event.next, rows_.valid)) out_failed();
      return;
    }
    const Row row{event.offset, event.next, event.number,
                  event.record, value,      break_units(event.ending),
                  *code};
    if (rows_.rejects != nullptr) {
      const auto [end, cut] = rows_.text_end(row);
      if (!held_.peek(row.offset, end, text_)) return held_failed();
      if (!rows_.reject(row, text_, cut)) return out_failed();
    }
    if (!rows_.start_invalid() || !held_.take(event.next, rows_.invalid)) out_failed();
  }
  bool done() const override { return false; }
  bool wants_heads() const override { return report_.wants_heads(); }
  check::TextFindings* findings() override { return report_.findings(); }

  // The bytes after the last line: none, or the mark of an input without lines.
  void finish() {
    if (failure_.empty() && !held_.take(held_.end(), rows_.valid)) out_failed();
  }

 private:
  void out_failed() {
    for (OutFile* out : {rows_.valid, rows_.invalid, rows_.rejects}) {
      if (out != nullptr && out->failed()) {
        failure_ = why_(*out);
        return;
      }
    }
    held_failed();
  }
  void held_failed() {
    failure_ = "cannot hold the lines of " + rows_.name + ": " +
               reason(held_.error() ? held_.error() : EIO);
  }

  Report& report_;
  Held& held_;
  RowsOut::FileRows& rows_;
  std::string& failure_;
  const std::function<std::string(const OutFile&)>& why_;
  bool first_ = true;
  std::string text_;
};

check::ScanSummary cancelled(check::ScanSummary summary) {
  summary.end = check::ScanSummary::End::Cancelled;
  return summary;
}

}  // namespace

RowsOut::RowsOut(const Settings& settings) : settings_(settings) {}
RowsOut::~RowsOut() { abandon(); }

bool RowsOut::any_to_stdout(const Settings& settings) {
  return settings.valid_out == "-" || settings.invalid_out == "-" || settings.rejects_out == "-";
}

std::unique_ptr<RowsOut> RowsOut::open(const Settings& settings, const std::vector<Input>& inputs,
                                       std::string& error) {
  struct Named {
    const char* option;
    const std::optional<std::string>& name;
    std::unique_ptr<OutFile> RowsOut::*out;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool exists = false;
    fs::path path;  // through symbolic links, for one not there yet
  };
  Named outs[] = {{"--valid", settings.valid_out, &RowsOut::valid_, 0, 0, false, {}},
                  {"--invalid", settings.invalid_out, &RowsOut::invalid_, 0, 0, false, {}},
                  {"--rejects", settings.rejects_out, &RowsOut::rejects_, 0, 0, false, {}}};
  for (Named& out : outs) {
    if (!out.name || *out.name == "-") continue;
    const sys::Identity st = sys::identify(path_of(*out.name));
    if (st.regular) {
      out.exists = true;
      out.dev = st.device;
      out.ino = st.file;
    }
    std::error_code failed;
    out.path = fs::weakly_canonical(fs::absolute(path_of(*out.name)), failed);
  }
  // Before anything is read or created: an OUT that is an input would be read while it is
  // replaced; two OUTs that are one file would lose one.
  for (std::size_t i = 0; i < std::size(outs); ++i) {
    if (!outs[i].name || *outs[i].name == "-") continue;
    for (std::size_t j = i + 1; j < std::size(outs); ++j) {
      const bool same = outs[i].exists ? outs[j].exists && outs[j].dev == outs[i].dev &&
                                             outs[j].ino == outs[i].ino
                                       : !outs[j].exists && outs[j].name && *outs[j].name != "-" &&
                                             sys::same_name(outs[j].path, outs[i].path);
      if (same) {
        error = std::string(outs[i].option) + " and " + outs[j].option + " name the same file";
        return nullptr;
      }
    }
  }
  for (const Input& input : inputs) {
    if (input.failure) continue;
    const sys::Identity st =
        input.name == "-" ? sys::identify(0) : sys::identify(path_of(input.name));
    if (!st.regular) continue;
    for (const Named& out : outs) {
      if (out.exists && out.dev == st.device && out.ino == st.file) {
        error = std::string(out.option) + " " + *out.name + " is the input " +
                (input.name == "-" ? std::string("(standard input)") : input.name) +
                "; give another file";
        return nullptr;
      }
    }
  }
  std::unique_ptr<RowsOut> rows(new RowsOut(settings));
  for (const Named& out : outs) {
    if (!out.name) continue;
    (*rows).*out.out = OutFile::open(out.option, *out.name, settings.sync_out, error);
    if (!((*rows).*out.out)) return nullptr;
  }
  return rows;
}

void RowsOut::fail(const std::string& why) {
  if (failure_.empty()) failure_ = why;
}

check::ScanSummary RowsOut::scan(const std::string& name, check::ByteSource& source, Report& report,
                                 const check::Options& options, const Settings& file) {
  file_ = &file;
  check::Options own = options;
  own.progress = [this, &options](std::uint64_t consumed) {
    return failure_.empty() && (!options.progress || options.progress(consumed));
  };
  FileRows rows;
  rows.name = name;
  rows.valid = valid_.get();
  rows.invalid = invalid_.get();
  rows.rejects = rejects_.get();
  rows.quote = file_->quote.has_value() && !file_->fixed_width;
  rows.expectation.fixed_width = file_->fixed_width;
  if (file_->expect_from == ExpectFrom::Given) rows.expectation.expected = file_->expect;

  if (name != "-" && source.compression() == nullptr) {
    const int fd = sys::open_read(path_of(name));
    if (fd >= 0) {
      const sys::Identity st = sys::identify(fd);
      if (st.regular && st.size == source.size()) {
        const check::ScanSummary summary = scan_file(name, fd, source, report, own, rows);
        sys::close(fd);
        return summary;
      }
      sys::close(fd);
    }
  }
  if (file_->expect_from == ExpectFrom::Common) {
    fail("--expect common with --valid, --invalid or --rejects reads the input twice, which " +
         std::string(name == "-" ? "standard input" : "a compressed file") + " cannot be");
    return cancelled({});
  }
  return scan_stream(source, report, own, rows);
}

check::ScanSummary RowsOut::scan_stream(check::ByteSource& source, Report& report,
                                        const check::Options& options, FileRows& rows) {
  Held held;
  Tee tee(source, held);
  const std::function<std::string(const OutFile&)> why = [](const OutFile& out) {
    return out.failure();
  };
  StreamSink sink(report, held, rows, failure_, why);
  const std::u16string_view delimiters =
      file_->fixed_width ? std::u16string_view{} : std::u16string_view{file_->delimiters};
  const check::ScanSummary summary = check::scan(tee, delimiters, sink, options);
  if (!failure_.empty()) return cancelled(summary);
  if (summary.end == check::ScanSummary::End::Input) sink.finish();
  if (!failure_.empty()) return cancelled(summary);
  return summary;
}

check::ScanSummary RowsOut::scan_file(const std::string& name, int fd, check::ByteSource& source,
                                      Report& report, const check::Options& options,
                                      FileRows& rows) {
  const std::u16string_view delimiters =
      file_->fixed_width ? std::u16string_view{} : std::u16string_view{file_->delimiters};
  const std::uint64_t size = source.size();
  // The copy starts with the scan, so the encoding is read from the mark as the scanner will.
  {
    char head[4] = {};
    const std::int64_t got = sys::pread(fd, head, sizeof head, 0);
    rows.mark = mark_at_start(std::string_view(head, got > 0 ? static_cast<std::size_t>(got) : 0),
                              rows.encoding);
  }

  std::optional<check::Opened> again;
  check::ByteSource* reading = &source;
  check::Options own = options;
  if (file_->expect_from == ExpectFrom::Common) {
    // The value is known only at the end: the report reads first, then the lines that differ
    // from its value are found in a second reading, which the copy follows.
    const check::ScanSummary first = check::scan(source, delimiters, report, options);
    if (first.end != check::ScanSummary::End::Input) return first;
    // Nothing non-empty: every line is kept.
    rows.expectation.expected = report.figures(first).expected.value_or(0);
    again.emplace(check::open_path(path_of(name), check::OpenOptions{.decompress = false}));
    if (!again->source || again->source->size() != size) {
      fail(name + " changed while it was read; its rows are not written");
      return cancelled(first);
    }
    reading = again->source.get();
    // The progress stays at its end through the second reading.
    own.progress = [&options, size](std::uint64_t) { return options.progress(size); };
  }
  Copier copier(fd, size, rows);
  RangedSink sink(again ? nullptr : &report, rows.expectation, copier);
  const auto progress = own.progress;
  own.progress = [&copier, &progress](std::uint64_t consumed) {
    copier.read_to(consumed);
    return !copier.failed() && progress(consumed);
  };
  const check::ScanSummary summary = check::scan(*reading, delimiters, sink, own);
  const bool whole = summary.end == check::ScanSummary::End::Input;
  const std::string failure = copier.finish(whole);
  if (!failure.empty()) {
    fail(failure);
    return cancelled(summary);
  }
  if (!whole) return summary;
  const sys::Identity st = sys::identify(fd);
  if (source.changed() || reading->changed() ||
      (summary.encoding != check::Encoding::Unknown && summary.encoding != rows.encoding) ||
      !st.exists || st.size != size) {
    fail(name + " changed while it was read; its rows are not written");
    return cancelled(summary);
  }
  return summary;
}

bool RowsOut::commit() {
  std::string error;
  for (auto* out : {&valid_, &invalid_, &rejects_}) {
    if (*out && !(*out)->prepare(error)) break;
  }
  for (auto* out : {&valid_, &invalid_, &rejects_}) {
    if (*out && error.empty()) (*out)->place(error);
  }
  if (error.empty()) return true;
  fail(error);
  abandon();
  return false;
}

void RowsOut::abandon() {
  for (auto* out : {&valid_, &invalid_, &rejects_}) {
    if (*out) (*out)->abandon();
  }
}

}  // namespace cli
