// The platform layer on POSIX systems.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <signal.h>
#include <algorithm>
#include <cerrno>
#include <climits>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform.h"

#if defined(__linux__)
#include <sys/sendfile.h>
#endif

namespace platform {
namespace {

// Mode keeps only the permission bits (07777); the file type goes to regular and directory
// instead.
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

// Pieces for one writev: at most IOV_MAX.
constexpr std::size_t kPiecesPerCall = IOV_MAX < 1024 ? IOV_MAX : 1024;

}  // namespace

std::int64_t write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

std::int64_t pread(int fd, void* data, std::size_t size, std::uint64_t offset) {
  return ::pread(fd, data, size, static_cast<off_t>(offset));
}

std::int64_t pwrite(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return ::pwrite(fd, data, size, static_cast<off_t>(offset));
}

// Only the first kPiecesPerCall pieces go to writev, so the stack array stays bounded; the caller
// sees a short count for the rest.
std::int64_t write_pieces(int fd, const Piece* pieces, std::size_t count) {
  iovec vectors[kPiecesPerCall];
  const std::size_t n = std::min(count, kPiecesPerCall);
  for (std::size_t i = 0; i < n; ++i)
    vectors[i] = {const_cast<char*>(pieces[i].data), pieces[i].size};
  return ::writev(fd, vectors, static_cast<int>(n));
}

// Tries the current way at offset, passing a copy of it so in's own position is left alone while
// out's advances. EINTR repeats the same call; any other failure ends with -1, unless unsupported
// says the way does not serve these files, and then way moves on and the loop tries again.
std::int64_t copy_range(int in, std::uint64_t offset, int out, std::uint64_t length, Way& way) {
#if defined(__linux__)
  for (;;) {
    off_t at = static_cast<off_t>(offset);
    ssize_t put = -1;
    if (way == Way::Range) {
      put = ::copy_file_range(in, &at, out, nullptr, length, 0);
    } else if (way == Way::Send) {
      // At most 1 GiB per sendfile call; the count copied is returned.
      put = ::sendfile(out, in, &at, std::min<std::uint64_t>(length, 1u << 30));
    } else {
      errno = ENOSYS;
      return -1;
    }
    if (put >= 0) return put;
    if (errno == EINTR) continue;
    if (!unsupported(errno)) return -1;
    // Example: copy_file_range fails with EXDEV, so way becomes Send and sendfile is tried; if
    // that is refused too, way becomes None and the next pass gives ENOSYS.
    way = way == Way::Range ? Way::Send : Way::None;
  }
#else
  static_cast<void>(in), static_cast<void>(offset), static_cast<void>(out),
      static_cast<void>(length);
  way = Way::None;
  errno = ENOSYS;
  return -1;
#endif
}

bool truncate(int fd, std::uint64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

std::int64_t tell(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

bool seek(int fd, std::uint64_t at) { return ::lseek(fd, static_cast<off_t>(at), SEEK_SET) >= 0; }

bool sync(int fd) { return ::fsync(fd) == 0; }

void write_back(int fd, std::uint64_t from, std::uint64_t length) {
#if defined(__linux__)
  ::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#else
  static_cast<void>(fd), static_cast<void>(from), static_cast<void>(length);
#endif
}

// An interrupted close counts as done, so the caller never retries it.
bool close(int fd) { return ::close(fd) == 0 || errno == EINTR; }

int open_read(const fs::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

// O_EXCL makes the open fail with EEXIST when the name exists, so the file is surely new; 0600
// leaves it to its owner alone.
int create_new(const fs::path& path) {
  return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
}

int open_device(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
}

void raw_stdout() {}

void no_broken_pipe_signal() { std::signal(SIGPIPE, SIG_IGN); }

int create_unnamed(const fs::path& folder) {
#if defined(O_TMPFILE)
  // The name comes by /proc, so only where that is there.
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  // O_TMPFILE makes a file in folder that has no name until name_unnamed links it.
  return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#else
  static_cast<void>(folder);
  return -1;
#endif
}

bool name_unnamed(int fd, const fs::path& name) {
  // linkat cannot replace: the name is a new one beside the target.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  // AT_SYMLINK_FOLLOW links the file the /proc entry points at, not the entry itself.
  return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// umask can only be read by setting it, so it is set to 0 and put straight back; a umask of 022
// gives 0644.
unsigned new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~static_cast<unsigned>(mask);
}

bool set_mode(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)) == 0; }

bool replace(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

void sync_folder(const fs::path& folder) {
  // A folder is synced through a descriptor of its own; failures are ignored.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void remove_now(const fs::path::value_type* path) { ::unlink(path); }

void on_termination(void (*handler)(int)) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal the process was started to ignore keeps SIG_IGN; the others get handler with an
    // empty mask and no flags.
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    ::sigaction(sig, &act, nullptr);
  }
}

// An O_TMPFILE file has no name at all; otherwise mkstemp makes a unique name that is unlinked at
// once, so either way the file goes when its descriptor closes. An empty TMPDIR counts as unset.
int scratch_file() {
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
}

const char* view(int fd, std::uint64_t offset, std::size_t length) {
#if defined(MAP_POPULATE)
  const int flags = MAP_SHARED | MAP_POPULATE;
#else
  const int flags = MAP_SHARED;
#endif
  // MAP_POPULATE, where there is one, reads the pages in now; offset has to be a multiple of the
  // page size, as mmap requires.
  void* at = ::mmap(nullptr, length, PROT_READ, flags, fd, static_cast<off_t>(offset));
  return at == MAP_FAILED ? nullptr : static_cast<const char*>(at);
}

void unview(const char* at, std::size_t length) {
  if (at != nullptr) ::munmap(const_cast<char*>(at), length);
}

Identity identify(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return identity_of(st);
}

Identity identify(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return identity_of(st);
}

bool same_name(const fs::path& a, const fs::path& b) { return a == b; }

int pid() { return static_cast<int>(::getpid()); }

}  // namespace platform
