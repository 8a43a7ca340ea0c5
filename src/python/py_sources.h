// What a Python caller hands the engine: bytes in memory or a binary file object, as byte
// sources; and the progress callback and Ctrl-C, as the engine's progress.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "check.h"

namespace ordano_py {

namespace py = pybind11;

// Bytes, a bytearray or any buffer: read as they are, decompressed as standard input would be.
// A bytes object is read in place (it cannot change); any other buffer is copied first.
std::unique_ptr<check::ByteSource> memory_source(const py::object& data);

// A binary file object, read in blocks with readinto (or read) under the GIL, as standard input
// is read: from where it stands, decompressed when its first bytes say so. A Python exception
// of its read ends the check as a read error with the exception's words; KeyboardInterrupt and
// other BaseExceptions are kept for the caller to raise again.
std::unique_ptr<check::ByteSource> file_object_source(const py::object& file,
                                                      std::shared_ptr<py::object> raised);

// The engine's progress for a run without the GIL: every 50 ms it takes the GIL to let Python
// run its signal handlers (Ctrl-C cancels), and every 250 ms it calls the callback with the
// bytes done and in all. An exception there, or a callback answering False, cancels the run.
class Watch {
 public:
  explicit Watch(py::object callback);
  // For the progress callback: the bytes in all, when known.
  void set_total(std::uint64_t total) { total_ = total; }
  // Called by the engine without the GIL.
  bool operator()(std::uint64_t consumed);
  // With the GIL: the last call of the callback, with the most the engine told, when the run
  // ended by itself.
  void finish();
  // The exception that cancelled the run, to raise with the GIL held; null when none did.
  std::shared_ptr<py::object> raised() const { return raised_; }
  bool cancelled() const { return cancelled_; }
  // Raises what cancelled the run, if anything.
  void rethrow() const;

 private:
  bool poll(std::uint64_t consumed, bool call);
  py::object callback_;
  std::uint64_t total_ = 0;
  std::uint64_t consumed_ = 0;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point signals_at_, callback_at_;
  std::shared_ptr<py::object> raised_;
  bool cancelled_ = false;
};

}  // namespace ordano_py
