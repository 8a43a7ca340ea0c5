// File access on Windows: UTF-16 paths, the attribute query for existence, and a read-only
// handle that lets other programs go on reading and writing the file while it is checked.
#include "check.h"
#include "platform/platform.h"
#include "sources/sources.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

namespace check {
namespace {

// The platform layer's: the system's words for an error code, and the one table to errno.
using platform::describe;
int to_errno(DWORD code) { return platform::errno_of(code); }

bool names_directory(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// What a file on disk was when opened, to tell whether it changed while it was read.
struct Stamp {
  std::uint64_t size = 0;
  FILETIME written{};
  bool operator==(const Stamp& other) const {
    return size == other.size && written.dwLowDateTime == other.written.dwLowDateTime &&
           written.dwHighDateTime == other.written.dwHighDateTime;
  }
};

std::optional<Stamp> stamp_of(HANDLE handle) {
  LARGE_INTEGER size{};
  Stamp stamp;
  if (!GetFileSizeEx(handle, &size) || !GetFileTime(handle, nullptr, nullptr, &stamp.written))
    return std::nullopt;
  stamp.size = static_cast<std::uint64_t>(size.QuadPart);
  return stamp;
}

class HandleSource final : public ByteSource {
 public:
  // owned: the handle is closed with the source (not so for standard input). by_offset: every
  // read says where it reads, from `from` on, so that several readers can share the handle. A
  // file on disk has its stamp, and size is then what is left of it to read.
  HandleSource(HANDLE handle, bool owned, std::uint64_t size, bool by_offset,
               std::optional<Stamp> stamp, std::uint64_t from = 0)
      : handle_(handle),
        owned_(owned),
        by_offset_(by_offset),
        size_(size),
        stamp_(stamp),
        position_(from) {}
  HandleSource(const HandleSource&) = delete;
  HandleSource& operator=(const HandleSource&) = delete;
  ~HandleSource() override {
    if (owned_) CloseHandle(handle_);
  }

  ReadResult read(std::byte* buffer, std::size_t capacity) override {
    // ReadFile takes a 32-bit count; stay well below it.
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, std::size_t{1} << 30));
    DWORD got = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position_);
    at.OffsetHigh = static_cast<DWORD>(position_ >> 32);
    const bool read = ReadFile(handle_, buffer, wanted, &got, by_offset_ ? &at : nullptr);
    const DWORD code = read ? ERROR_SUCCESS : GetLastError();
    const bool end = (read && got == 0) || code == ERROR_HANDLE_EOF;
    if (end && wanted > 0 && stamp_ && position_ < size_) return changed_while_read();  // shrank
    if (read) {
      position_ += got;
      return {got, 0};
    }
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return {0, 0};
    return {0, to_errno(code)};
  }

  std::uint64_t size() const override { return size_; }
  std::optional<std::uint64_t> position() const override { return position_; }
  bool changed() const override {
    if (!stamp_) return false;
    const std::optional<Stamp> now = stamp_of(handle_);
    return !now || !(*now == *stamp_);
  }
  // Standard input is read only from where it stands.
  std::unique_ptr<ByteSource> reader_at(std::uint64_t offset) override {
    if (!by_offset_) return nullptr;
    return std::make_unique<HandleSource>(handle_, false, size_, true, stamp_, offset);
  }

 private:
  HANDLE handle_;
  bool owned_;
  bool by_offset_;
  std::uint64_t size_;
  std::optional<Stamp> stamp_;
  std::uint64_t position_;
};

// Absent, as opposed to present but out of reach: the attribute query's answers for a name that
// names nothing.
bool names_nothing(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<Outcome> examine(const std::filesystem::path& path) {
  if (path.empty()) return Outcome{Kind::NotFound, 0, {}};
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (names_nothing(code)) return Outcome{Kind::NotFound, 0, {}};
    return Outcome{Kind::CannotOpen, 0, describe(code)};
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Outcome{Kind::NotFound, 0, {}};
  return std::nullopt;
}

bool file_exists(const std::filesystem::path& path) { return !examine(path).has_value(); }

Opened open_file(const std::filesystem::path& path, const OpenOptions& options) {
  Opened opened;
  if (path.empty()) {
    opened.failure.kind = Kind::NotFound;
    return opened;
  }
  const HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Removed, or a directory put in the file's place, since the existence test: no file at all.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || names_directory(path)) {
      opened.failure = {Kind::NotFound, 0, {}};
    } else {
      opened.failure = {Kind::CannotOpen, 0, describe(code)};
    }
    return opened;
  }
  // Devices (NUL, CON, COM1) and pipes answer the attribute query but are not files.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    opened.failure.kind = Kind::NotFound;
    return opened;
  }
  const std::optional<Stamp> stamp = stamp_of(handle);
  const std::uint64_t bytes = stamp ? stamp->size : 0;
  opened.source = detail::prepare(std::make_unique<HandleSource>(handle, true, bytes, true, stamp),
                                  options, true);
  return opened;
}

Opened open_stdin(const OpenOptions& options) {
  Opened opened;
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    opened.failure = {Kind::CannotOpen, 0, describe(ERROR_INVALID_HANDLE)};
    return opened;
  }
  std::uint64_t bytes = 0;
  std::optional<Stamp> stamp;
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  if (disk) {
    // A redirected file may have been read in part already; what is left is the size.
    LARGE_INTEGER at{}, zero{};
    stamp = stamp_of(handle);
    if (stamp && SetFilePointerEx(handle, zero, &at, FILE_CURRENT) && at.QuadPart >= 0 &&
        static_cast<std::uint64_t>(at.QuadPart) <= stamp->size) {
      bytes = stamp->size - static_cast<std::uint64_t>(at.QuadPart);
    } else {
      stamp.reset();
    }
  }
  opened.source = detail::prepare(
      std::make_unique<HandleSource>(handle, false, bytes, false, stamp), options, disk);
  return opened;
}

}  // namespace check
