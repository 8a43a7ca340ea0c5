// What differs between POSIX and Windows, in one place under the engine's sources and the
// command's rows out alike. A file is a C runtime descriptor on both, offsets are 64-bit on both
// (a 32-bit Windows too), and each failure leaves its errno, a Windows error mapped by one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

namespace fs = std::filesystem;

constexpr int kStdout = 1;

// Reads and writes. pread and pwrite take an offset and leave the position alone for others
// (on Windows it moves; nothing reads it). A count beyond what one call takes is cut short.
std::int64_t write(int fd, const void* data, std::size_t size);
std::int64_t pread(int fd, void* data, std::size_t size, std::uint64_t offset);
std::int64_t pwrite(int fd, const void* data, std::size_t size, std::uint64_t offset);
// Whole: false with error set (an early end of a read is EIO: the input shrank). EINTR retried.
bool write_all(int fd, const char* data, std::size_t size, int& error);
bool read_all(int fd, char* data, std::size_t size, std::uint64_t offset, int& error);

// Pieces written in order by as few calls as the system allows (writev; one by one on Windows).
struct Piece {
  const char* data;
  std::size_t size;
};
// Writes pieces[0, count) from the first on; the bytes written, or -1 with errno. It may stop
// short, as a write does.
std::int64_t write_pieces(int fd, const Piece* pieces, std::size_t count);
constexpr bool kHasGather =
#if defined(_WIN32)
    false;
#else
    true;
#endif

// Copies [offset, offset + length) of in to out's position without passing the bytes through
// this process: copy_file_range, else sendfile. The bytes copied (0: the input ended), or -1
// with errno; way moves on to the next when the system has no such call for these files, and
// Way::None means the caller copies through a buffer.
enum class Way { Range, Send, None };
std::int64_t copy_range(int in, std::uint64_t offset, int out, std::uint64_t length, Way& way);
// Whether a failure of copy_range says only that its way does not serve these files.
bool unsupported(int error);

bool truncate(int fd, std::uint64_t size);
std::int64_t tell(int fd);  // the position, or -1
bool seek(int fd, std::uint64_t at);
bool sync(int fd);
// Asks the system to start writing [from, from + length) to the disk; only a hint.
void write_back(int fd, std::uint64_t from, std::uint64_t length);
bool close(int fd);

int open_read(const fs::path& path);
// A new file of this process's only, or -1 (EEXIST: the name is taken). On Windows it may be
// deleted while it is open, as the handler of a signal does.
int create_new(const fs::path& path);
// A device or a pipe, written as it is.
int open_device(const fs::path& path);
// Standard output as bytes (no CR added before LF on Windows), and a closed pipe a write error
// rather than the end of the process.
void raw_stdout();
void no_broken_pipe_signal();

// A file in folder with no name, which replace_unnamed gives one once it is complete; -1 where
// the system has none (then a named temporary file does).
int create_unnamed(const fs::path& folder);
bool name_unnamed(int fd, const fs::path& name);
// The permission bits a new file gets (POSIX: 0666 less the umask); set_mode gives them.
unsigned new_file_mode();
bool set_mode(int fd, unsigned mode);

// Puts from in the place of to, at once.
bool replace(const fs::path& from, const fs::path& to);
// Makes a rename in the folder durable, where the system has a way.
void sync_folder(const fs::path& folder);
// Removes a file from a signal handler: only async-signal-safe calls. path ends in a 0.
void remove_now(const fs::path::value_type* path);
// Runs handler on the signals that end a process (SIGINT, SIGTERM, and SIGHUP where there is
// one), except those the process was started to ignore.
void on_termination(void (*handler)(int));
// An unnamed temporary file for the program's own use, in TMPDIR or /tmp (Windows: the
// temporary folder, the file deleted when it is closed); -1 with errno.
int scratch_file();

// A read-only view of [offset, offset + length) of fd, its pages read in; null where the
// system has none. Only the system may read it (in a write): a page the file no longer has is
// an error of that call (EFAULT), not a signal.
const char* view(int fd, std::uint64_t offset, std::size_t length);
void unview(const char* at, std::size_t length);

// What a name or a descriptor is: one file is one (device, file) pair, whatever its names (a
// volume's serial number and a file index on Windows).
struct Identity {
  bool exists = false;
  bool regular = false;
  bool directory = false;
  std::uint64_t device = 0, file = 0;
  std::uint64_t size = 0;
  unsigned mode = 0;  // its permission bits (POSIX)
  bool same_file(const Identity& other) const {
    return exists && other.exists && device == other.device && file == other.file;
  }
};
// Through symbolic links. Not there: exists false, errno set (ENOENT: no such file).
Identity identify(const fs::path& path);
Identity identify(int fd);
// Whether two paths of files not there yet name one file: on Windows whatever their case.
bool same_name(const fs::path& a, const fs::path& b);

int pid();

#if defined(_WIN32)
// A Windows error code as errno, and in the system's own words (English where it has them).
int errno_of(unsigned long code);
std::string describe(unsigned long code);
#endif

}  // namespace platform
