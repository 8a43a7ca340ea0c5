// Makes an existing file impossible to open for reading, even when the tests run as root.
// Root reads anything through CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, so those are dropped from
// the calling thread's effective set; they stay permitted and are raised again on restore.
#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace test_support {

#if defined(__linux__)
namespace unreadable_detail {

inline bool set_dac_effective(bool on) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  if (on) {
    data[0].effective |= bits & data[0].permitted;
  } else {
    data[0].effective &= ~bits;
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

inline bool opens(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace unreadable_detail
#endif

// Mode 000 and, as root, no permission override for this thread. Returns false when the path can
// still be opened afterwards (the test should then be skipped); call restore_openable either way.
inline bool make_unopenable(const std::filesystem::path& path) {
#if defined(__linux__)
  std::error_code error;
  std::filesystem::permissions(path, std::filesystem::perms::none, error);
  if (error) return false;
  if (::geteuid() == 0) unreadable_detail::set_dac_effective(false);
  return !unreadable_detail::opens(path);
#else
  (void)path;
  return false;
#endif
}

// Undoes make_unopenable: the override capabilities come back and the owner may read and write.
inline void restore_openable(const std::filesystem::path& path) {
#if defined(__linux__)
  if (::geteuid() == 0) unreadable_detail::set_dac_effective(true);
#endif
  std::error_code error;
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error);
}

// The same as a scope: ok() tells whether the file is unopenable now.
class UnopenableFile {
 public:
  explicit UnopenableFile(std::filesystem::path path)
      : path_(std::move(path)), ok_(make_unopenable(path_)) {}
  UnopenableFile(const UnopenableFile&) = delete;
  UnopenableFile& operator=(const UnopenableFile&) = delete;
  ~UnopenableFile() { restore_openable(path_); }
  bool ok() const { return ok_; }

 private:
  std::filesystem::path path_;
  bool ok_;
};

}  // namespace test_support
