// One OUT of --valid, --invalid or --rejects: a temporary file in the target's folder, renamed
// over the target by place() only when the whole run succeeded, so that a failed or interrupted
// run leaves what was there; or, for standard output, a device or a pipe, the target itself,
// written as the run goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace cli {

// The reason of an errno, for a person.
std::string reason(int error);

class OutFile {
 public:
  // How the OUTs of a run are written: durable, each reaches the disk before it is renamed
  // (--sync); named_temporary, the temporary file has a name from the start (ORDANO_TMPFILE).
  struct Way {
    bool durable = false;
    bool named_temporary = false;
  };
  static std::unique_ptr<OutFile> open(const std::string& option, const std::string& name,
                                       const Way& way, std::string& error);
  ~OutFile() { abandon(); }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // Copies the bytes: data may go once this returns.
  bool write(const void* data, std::size_t size);
  bool write(std::string_view text) { return write(text.data(), text.size()); }
  // Takes the bytes where they are, to be written with the others in one call: data must stay
  // as it is until the next flush(). Short pieces are copied, which costs less than a piece
  // of their own, unless only the system may read them (a view of a file).
  bool gather(const char* data, std::size_t size, bool copy_short = true);
  // Forgets what was gathered and copied and not written yet.
  void discard();
  // Writes out what was gathered and copied so far.
  bool flush();
  // The bytes [offset, offset + length) of fd, without passing them through this process
  // where the system can (platform::copy_range), else through a buffer.
  bool copy_from(int fd, std::uint64_t offset, std::uint64_t length);
  // Whether cut_back can take back what was written: a file of this program's, not a device or
  // a pipe.
  bool can_cut_back() const { return !in_place_; }
  // Takes back the last bytes written.
  bool cut_back(std::uint64_t bytes);

  bool failed() const { return error_ != 0; }
  // A write from a view of the input found a page the input no longer has: it shrank.
  bool lost_input() const { return error_ == EFAULT; }
  std::string failure() const;

  // Pushes everything out and gives a file a name beside its target, with --sync once it is on
  // the disk. Each OUT is prepared before any is put in place, so that a failure leaves every
  // target as it was.
  bool prepare(std::string& error);
  // Renames the prepared file over the target.
  bool place(std::string& error);
  void abandon();

  bool to_stdout() const { return name_ == "-"; }

 private:
  OutFile(std::string option, std::string name, bool durable);
  bool open_target(bool named_temporary, std::string& error);
  // The temporary file beside the target: 0, or the errno of the failure.
  int create_temporary(bool named_temporary);
  bool fail(int error);
  bool step_failed(const char* what, std::string& error);
  // Counts bytes written to the file; for a durable file, asks the system now and then to start
  // writing them to the disk. Always true.
  bool wrote(std::uint64_t bytes);
  // The next piece of the output; one right after the last in memory makes it longer.
  void add_piece(const char* data, std::size_t size);
  std::filesystem::path temp_name() const;

  std::string option_, name_;
  bool durable_;  // fsync before the rename
  std::filesystem::path target_, folder_, temp_;
  int fd_ = -1;
  bool in_place_ = false;
  bool unnamed_ = false;
  int slot_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::vector<platform::Piece> pieces_;  // what flush() writes, in order: in buffer_ or gathered
  std::uint64_t written_ = 0;            // bytes in the file
  std::uint64_t written_back_ = 0;       // of them, those sent to the disk
  int error_ = 0;
  platform::Way way_ = platform::Way::Range;
};

}  // namespace cli
