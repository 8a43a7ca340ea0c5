// The platform layer on Windows: CRT descriptors over handles, UTF-16 paths.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cwchar>
#include <string>

#include "platform.h"

namespace platform {
namespace {

HANDLE handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Sets errno from the last Windows error through errno_of and returns false, which lets callers
// write `return failed(), -1` or `|| failed()`.
bool failed() {
  errno = errno_of(GetLastError());
  return false;
}

// A descriptor of a handle, or -1 (the handle closed).
int descriptor(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return failed(), -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
  // If the CRT cannot wrap the handle it is closed here; otherwise the descriptor owns it.
  if (fd < 0) ::CloseHandle(h);
  return fd;
}

// Pieces of at most this many bytes, as the calls take a 32-bit count.
constexpr std::size_t kCallMost = std::size_t{1} << 30;

// Splits an offset into OVERLAPPED's 32-bit halves: 0x100000010 gives Offset 0x10 and OffsetHigh
// 1, so offsets past 4 GiB work.
OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

Identity identify_handle(HANDLE h) {
  Identity id;
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE) return failed(), id;
  id.exists = true;
  // Only disk files are asked for more; a pipe or console exists but is not regular, with zero
  // device and file.
  id.regular = ::GetFileType(h) == FILE_TYPE_DISK;
  if (id.regular && ::GetFileInformationByHandle(h, &info)) {
    id.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    id.regular = !id.directory;
    id.device = info.dwVolumeSerialNumber;
    // The 64-bit index with the volume serial is the pair same_file compares.
    id.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    id.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  }
  return id;
}

}  // namespace

int errno_of(unsigned long code) {
  switch (code) {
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
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

std::string describe(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD length = 0;
  // US English is tried first, then language 0, which lets the system choose its own.
  const DWORD languages[] = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 0};
  for (const DWORD language : languages) {
    length = FormatMessageW(flags, nullptr, static_cast<DWORD>(code), language,
                            reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length != 0) break;
  }
  std::string result;
  if (length != 0 && text != nullptr) {
    const int wide = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      result.resize(static_cast<std::size_t>(bytes));
      WideCharToMultiByte(CP_UTF8, 0, text, wide, result.data(), bytes, nullptr, nullptr);
    }
  }
  if (text != nullptr) LocalFree(text);
  // Trailing CR, LF and spaces are trimmed; text that ends up empty becomes "error" with the code
  // number.
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
    result.pop_back();
  if (result.empty()) result = "error " + std::to_string(code);
  return result;
}

std::int64_t write(int fd, const void* data, std::size_t size) {
  // _write takes an unsigned count, so a larger size is written as a short write of 1 GiB.
  return _write(fd, data, static_cast<unsigned>(std::min(size, kCallMost)));
}

std::int64_t pread(int fd, void* data, std::size_t size, std::uint64_t offset) {
  OVERLAPPED at = at_offset(offset);
  DWORD got = 0;
  if (!::ReadFile(handle(fd), data, static_cast<DWORD>(std::min(size, kCallMost)), &got, &at)) {
    // A read at or past the end gives ERROR_HANDLE_EOF, returned as 0, as a POSIX read gives at
    // the end.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    return failed(), -1;
  }
  return got;
}

std::int64_t pwrite(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  OVERLAPPED at = at_offset(offset);
  DWORD put = 0;
  if (!::WriteFile(handle(fd), data, static_cast<DWORD>(std::min(size, kCallMost)), &put, &at))
    return failed(), -1;
  return put;
}

// No writev: the first piece alone, as a short write.
std::int64_t write_pieces(int fd, const Piece* pieces, std::size_t count) {
  if (count == 0) return 0;
  // Example: pieces of 10 and 20 bytes write at most 10, and the count returned says so.
  return write(fd, pieces[0].data, pieces[0].size);
}

std::int64_t copy_range(int in, std::uint64_t offset, int out, std::uint64_t length, Way& way) {
  static_cast<void>(in), static_cast<void>(offset), static_cast<void>(out),
      static_cast<void>(length);
  way = Way::None;
  errno = ENOSYS;
  return -1;
}

bool truncate(int fd, std::uint64_t size) {
  const errno_t e = _chsize_s(fd, static_cast<__int64>(size));
  // _chsize_s returns its error instead of setting errno, so it is copied there.
  if (e != 0) errno = e;
  return e == 0;
}

std::int64_t tell(int fd) { return _lseeki64(fd, 0, SEEK_CUR); }

bool seek(int fd, std::uint64_t at) {
  return _lseeki64(fd, static_cast<__int64>(at), SEEK_SET) >= 0;
}

bool sync(int fd) { return _commit(fd) == 0; }

void write_back(int fd, std::uint64_t from, std::uint64_t length) {
  static_cast<void>(fd), static_cast<void>(from), static_cast<void>(length);
}

bool close(int fd) { return _close(fd) == 0; }

int open_read(const fs::path& path) {
  return _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int create_new(const fs::path& path) {
  // CREATE_NEW fails on a name that exists (EEXIST through errno_of); FILE_SHARE_DELETE lets the
  // file be deleted while it is open, and others may read it.
  return descriptor(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

int open_device(const fs::path& path) {
  return _wopen(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

void raw_stdout() { _setmode(kStdout, _O_BINARY); }

void no_broken_pipe_signal() {}

int create_unnamed(const fs::path& folder) {
  static_cast<void>(folder);
  return -1;
}

bool name_unnamed(int fd, const fs::path& name) {
  static_cast<void>(fd), static_cast<void>(name);
  errno = ENOSYS;
  return false;
}

unsigned new_file_mode() { return 0; }

bool set_mode(int fd, unsigned mode) {
  static_cast<void>(fd), static_cast<void>(mode);
  return true;
}

bool replace(const fs::path& from, const fs::path& to) {
  // MOVEFILE_REPLACE_EXISTING overwrites to, and MOVEFILE_WRITE_THROUGH returns only once the move
  // is on disk; a failure sets errno through failed.
  return ::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
         failed();
}

void sync_folder(const fs::path& folder) { static_cast<void>(folder); }

void remove_now(const fs::path::value_type* path) { ::DeleteFileW(path); }

void on_termination(void (*handler)(int)) {
  for (const int sig : {SIGINT, SIGTERM}) {
    // std::signal returns the handler before it; SIG_IGN there is put back, so an ignored signal
    // stays ignored.
    if (std::signal(sig, handler) == SIG_IGN) std::signal(sig, SIG_IGN);
  }
}

int scratch_file() {
  wchar_t dir[MAX_PATH + 1] = {};
  if (::GetTempPathW(MAX_PATH + 1, dir) == 0) return failed(), -1;
  // Atomic so threads never share a number; with the pid it keeps names apart between processes.
  static std::atomic<unsigned> count{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path name = fs::path(dir) / ("ordano-check-" + std::to_string(pid()) + "-" +
                                           std::to_string(count++) + ".tmp");
    // Share mode 0 keeps other opens out, and FILE_FLAG_DELETE_ON_CLOSE removes the file when its
    // handle closes.
    const HANDLE h =
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // Only a taken name moves on to the next number, up to 100 tries; success or any other failure
    // returns, descriptor making a failed handle -1 with errno.
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return descriptor(h);
  }
  errno = EEXIST;
  return -1;
}

const char* view(int fd, std::uint64_t offset, std::size_t length) {
  static_cast<void>(fd), static_cast<void>(offset), static_cast<void>(length);
  return nullptr;
}

void unview(const char* at, std::size_t length) {
  static_cast<void>(at), static_cast<void>(length);
}

Identity identify(const fs::path& path) {
  // Access 0 asks only for attributes, FILE_FLAG_BACKUP_SEMANTICS lets a folder open at all, and
  // full sharing keeps files others have open from failing.
  const HANDLE h =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const Identity id = identify_handle(h);
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  return id;
}

Identity identify(int fd) { return identify_handle(handle(fd)); }

// Compares without regard to case, as Windows names do.
bool same_name(const fs::path& a, const fs::path& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

int pid() { return _getpid(); }

}  // namespace platform
