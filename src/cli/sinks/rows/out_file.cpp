#include "sinks/rows/out_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include "inputs/inputs.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kWriteBuffer = std::size_t{256} << 10;
// An OUT's bytes are handed to the disk in stretches of this many as they are written.
constexpr std::uint64_t kWritebackEvery = std::uint64_t{8} << 20;
// Pieces shorter than this are copied into the write buffer; longer ones are written from
// where they are. At most kPiecesMost wait for a flush.
constexpr std::size_t kCopyBelow = 512;
constexpr std::size_t kPiecesMost = 1024;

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
    platform::remove_now(slot.path);
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  platform::on_termination(remove_temporaries);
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

}  // namespace

std::string reason(int error) { return std::generic_category().message(error); }

std::unique_ptr<OutFile> OutFile::open(const std::string& option, const std::string& name,
                                       const Way& way, std::string& error) {
  std::unique_ptr<OutFile> out(new OutFile(option, name, way.durable));
  if (!out->open_target(way.named_temporary, error)) return nullptr;
  return out;
}

bool OutFile::write(const void* data, std::size_t size) {
  if (error_ != 0) return false;
  if (used_ + size > kWriteBuffer) {
    if (!flush()) return false;
    if (size >= kWriteBuffer / 2)
      return platform::write_all(fd_, static_cast<const char*>(data), size, error_) && wrote(size);
  }
  char* at = buffer_.get() + used_;
  std::memcpy(at, data, size);
  used_ += size;
  add_piece(at, size);
  return true;
}

bool OutFile::gather(const char* data, std::size_t size, bool copy_short) {
  if (error_ != 0) return false;
  // Without writev: copied, to be written in large pieces.
  if (!platform::kHasGather) return write(data, size);
  if (copy_short && size < kCopyBelow) return write(data, size);
  add_piece(data, size);
  return pieces_.size() < kPiecesMost || flush();
}

void OutFile::discard() {
  pieces_.clear();
  used_ = 0;
}

bool OutFile::flush() {
  if (error_ != 0) return false;
  std::size_t first = 0;
  while (first < pieces_.size()) {
    const std::int64_t put =
        platform::write_pieces(fd_, pieces_.data() + first, pieces_.size() - first);
    if (put < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      break;
    }
    wrote(static_cast<std::uint64_t>(put));
    // A short write: on from where it stopped.
    auto left = static_cast<std::size_t>(put);
    while (first < pieces_.size() && left >= pieces_[first].size) {
      left -= pieces_[first].size;
      ++first;
    }
    if (left > 0) {
      pieces_[first].data += left;
      pieces_[first].size -= left;
    }
  }
  pieces_.clear();
  used_ = 0;
  return error_ == 0;
}

bool OutFile::copy_from(int fd, std::uint64_t offset, std::uint64_t length) {
  if (!flush()) return false;
  while (length > 0 && way_ != platform::Way::None) {
    const std::int64_t put = platform::copy_range(fd, offset, fd_, length, way_);
    if (put > 0) {
      wrote(static_cast<std::uint64_t>(put));
      offset += static_cast<std::uint64_t>(put);
      length -= static_cast<std::uint64_t>(put);
    } else if (put == 0) {
      return fail(EIO);  // the input ended early: it shrank
    } else if (way_ != platform::Way::None) {
      return fail(errno);
    }
  }
  while (length > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, kWriteBuffer));
    int error = 0;
    if (!platform::read_all(fd, buffer_.get(), n, offset, error)) return fail(error);
    if (!platform::write_all(fd_, buffer_.get(), n, error_)) return false;
    wrote(n);
    offset += n;
    length -= n;
  }
  return true;
}

bool OutFile::cut_back(std::uint64_t bytes) {
  if (!flush()) return false;
  const std::int64_t end = platform::tell(fd_);
  if (end < 0) return fail(errno);
  if (static_cast<std::uint64_t>(end) < bytes) return fail(EIO);
  const std::uint64_t at = static_cast<std::uint64_t>(end) - bytes;
  if (!platform::truncate(fd_, at) || !platform::seek(fd_, at)) return fail(errno);
  written_ = at;
  written_back_ = std::min(written_back_, at);
  return true;
}

std::string OutFile::failure() const {
  return "cannot write " + option_ + " " + name_ + ": " + reason(error_);
}

bool OutFile::prepare(std::string& error) {
  if (!flush()) {
    error = failure();
    abandon();
    return false;
  }
  if (in_place_) {
    const bool closed = fd_ == platform::kStdout || platform::close(fd_);
    fd_ = -1;
    if (!closed) {
      error_ = errno;
      error = failure();
    }
    return closed;
  }
  if (durable_ && !platform::sync(fd_)) return step_failed("write", error);
  if (unnamed_) {
    // An unnamed file gets a name beside the target first.
    temp_ = temp_name();
    slot_ = remember(temp_);
    if (!platform::name_unnamed(fd_, temp_)) {
      const int e = errno;
      forget(slot_);
      temp_.clear();
      errno = e;
      return step_failed("write", error);
    }
    unnamed_ = false;
  }
  const bool closed = platform::close(fd_);
  fd_ = -1;
  if (!closed) return step_failed("write", error);
  return true;
}

bool OutFile::place(std::string& error) {
  if (in_place_) return true;
  if (!platform::replace(temp_, target_)) return step_failed("rename the new", error);
  forget(slot_);
  temp_.clear();
  // The rename itself is durable once the folder is.
  if (durable_) platform::sync_folder(folder_);
  return true;
}

void OutFile::abandon() {
  if (fd_ >= 0 && fd_ != platform::kStdout) platform::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) {
    std::error_code ignored;
    fs::remove(temp_, ignored);
    temp_.clear();
  }
  forget(slot_);
}

OutFile::OutFile(std::string option, std::string name, bool durable)
    : option_(std::move(option)),
      name_(std::move(name)),
      durable_(durable),
      buffer_(std::make_unique_for_overwrite<char[]>(kWriteBuffer)) {
  pieces_.reserve(kPiecesMost);
}

bool OutFile::fail(int error) {
  error_ = error;
  return false;
}

bool OutFile::step_failed(const char* what, std::string& error) {
  error_ = errno != 0 ? errno : EIO;
  error = std::string("cannot ") + what + " " + option_ + " " + name_ + ": " + reason(error_);
  abandon();
  return false;
}

bool OutFile::wrote(std::uint64_t bytes) {
  written_ += bytes;
  if (durable_ && !in_place_ && written_ - written_back_ >= kWritebackEvery) {
    platform::write_back(fd_, written_back_, written_ - written_back_);
    written_back_ = written_;
  }
  return true;
}

void OutFile::add_piece(const char* data, std::size_t size) {
  if (size == 0) return;
  if (!pieces_.empty()) {
    platform::Piece& last = pieces_.back();
    if (last.data + last.size == data) {
      last.size += size;
      return;
    }
  }
  pieces_.push_back({data, size});
}

fs::path OutFile::temp_name() const {
  static std::atomic<unsigned> count{0};
  fs::path name = ".";
  name += target_.filename();
  name += ".ordano-" + std::to_string(platform::pid()) + "-" + std::to_string(count++);
  return folder_ / name;
}

bool OutFile::open_target(bool named_temporary, std::string& error) {
  const auto cannot = [&](const std::string& what, int e) {
    error = "cannot " + what + " " + option_ + " " + name_ + ": " + reason(e);
    return false;
  };
  if (name_ == "-") {
    fd_ = platform::kStdout;
    in_place_ = true;
    platform::no_broken_pipe_signal();
    platform::raw_stdout();  // the rows as they are stored: no CR before each LF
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
  const platform::Identity st = platform::identify(target_);
  if (!st.exists && errno != ENOENT) return cannot("write", errno);
  if (st.exists && st.directory) return cannot("write", EISDIR);
  if (st.exists && !st.regular) {
    // A device or a pipe cannot be replaced: it is written as it is.
    fd_ = platform::open_device(target_);
    if (fd_ < 0) return cannot("open", errno);
    in_place_ = true;
    platform::no_broken_pipe_signal();
    return true;
  }
  folder_ = target_.parent_path();
  if (const int e = create_temporary(named_temporary); e != 0)
    return cannot("create a temporary file for", e);
  if (!platform::set_mode(fd_, st.exists ? st.mode : platform::new_file_mode())) {
    const int e = errno;
    abandon();
    return cannot("create a temporary file for", e);
  }
  return true;
}

int OutFile::create_temporary(bool named_temporary) {
  // Unnamed until it is complete, so that nothing is left behind whatever ends the process,
  // where the system has such files; ORDANO_TMPFILE=named takes the way of the systems
  // without, for testing.
  if (!named_temporary) {
    fd_ = platform::create_unnamed(folder_);
    unnamed_ = fd_ >= 0;
    if (unnamed_) return 0;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = temp_name();
    slot_ = remember(temp_);
    fd_ = platform::create_new(temp_);
    if (fd_ >= 0) return 0;
    const int e = errno;
    forget(slot_);
    temp_.clear();
    if (e != EEXIST) return e;
  }
  return EEXIST;
}

}  // namespace cli
