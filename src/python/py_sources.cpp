/*
 * Turns Python objects into byte sources the check reads: bytes and other buffers become an
 * in-memory source, and binary file objects are read through readinto or read while holding the
 * GIL; check::detail::prepare wraps each before it is returned. Watch links the check's progress
 * to Python: it throttles, polls for pending signals such as Ctrl-C, calls the user's callback and
 * keeps any exception to raise again. A file object and its Watch share one raised slot, so an
 * exception outside Exception met by a read cancels the check at a later poll, and rethrow raises
 * it after the check.
 */
#include "py_sources.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "sources/sources.h"

namespace ordano_py {
namespace {

// The exception being raised, taken out of Python's error state.
py::object take_exception() {
  // PyErr_Fetch clears the error state; normalizing makes value an exception instance, and the
  // traceback is attached to it so a later raise keeps it.
  PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
  PyErr_Fetch(&type, &value, &trace);
  PyErr_NormalizeException(&type, &value, &trace);
  if (trace != nullptr && value != nullptr) PyException_SetTraceback(value, trace);
  Py_XDECREF(type);
  Py_XDECREF(trace);
  return py::reinterpret_steal<py::object>(value);
}

// False for types that derive only from BaseException, such as KeyboardInterrupt and SystemExit.
bool is_plain_exception(const py::object& exception) {
  return PyObject_IsInstance(exception.ptr(), PyExc_Exception) == 1;
}

class MemorySource final : public check::ByteSource {
 public:
  MemorySource(py::object owner, const char* data, std::size_t size)
      : owner_(std::move(owner)), data_(data), size_(size) {}
  // data_ points into copy_, which is built first as it is declared before data_.
  MemorySource(std::string copy)
      : copy_(std::move(copy)), data_(copy_.data()), size_(copy_.size()) {}
  // The reference is dropped under the GIL, as this may run on a thread without it.
  ~MemorySource() override {
    py::gil_scoped_acquire gil;
    owner_ = py::object();
  }
  check::ReadResult read(std::byte* buffer, std::size_t capacity) override {
    const std::size_t take = std::min(capacity, size_ - at_);
    std::memcpy(buffer, data_ + at_, take);
    at_ += take;
    return {take, 0};
  }
  // Lends a pointer into the memory rather than copying; take is 0 at the end.
  check::ReadResult lend(std::byte* buffer, std::size_t capacity, const std::byte*& data) override {
    static_cast<void>(buffer);
    const std::size_t take = std::min(capacity, size_ - at_);
    data = reinterpret_cast<const std::byte*>(data_ + at_);
    at_ += take;
    return {take, 0};
  }
  std::uint64_t size() const override { return size_; }

 private:
  py::object owner_;  // keeps the bytes alive
  std::string copy_;
  const char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class FileObjectSource final : public check::ByteSource {
 public:
  FileObjectSource(py::object file, std::shared_ptr<py::object> raised)
      : file_(std::move(file)), raised_(std::move(raised)) {
    // readinto fills the check's buffer itself; read gives a new bytes object that is copied.
    has_readinto_ = py::hasattr(file_, "readinto");
    size_ = remaining();
  }
  ~FileObjectSource() override {
    py::gil_scoped_acquire gil;
    file_ = py::object();
  }
  check::ReadResult read(std::byte* buffer, std::size_t capacity) override {
    py::gil_scoped_acquire gil;
    try {
      std::size_t got = 0;
      if (has_readinto_) {
        py::memoryview view =
            py::memoryview::from_memory(buffer, static_cast<py::ssize_t>(capacity));
        const py::object n = file_.attr("readinto")(view);
        // None: a non-blocking file with nothing ready, which a check cannot wait on.
        if (n.is_none()) return {0, EAGAIN, "the file object has no bytes ready (non-blocking)"};
        got = n.cast<std::size_t>();
      } else {
        const py::object chunk = file_.attr("read")(capacity);
        if (!PyBytes_Check(chunk.ptr()))
          return {0, EINVAL, "the file object's read gave no bytes (open it in binary mode)"};
        char* data = nullptr;
        Py_ssize_t size = 0;
        PyBytes_AsStringAndSize(chunk.ptr(), &data, &size);
        // More than asked is cut to capacity.
        got = std::min(static_cast<std::size_t>(size), capacity);
        std::memcpy(buffer, data, got);
      }
      read_ += got;
      return {std::min(got, capacity), 0};
    } catch (py::error_already_set& failed) {
      // Restoring the error lets take_exception fetch it; its text goes back with EIO, and a
      // non-Exception is kept for Watch.
      failed.restore();
      py::object exception = take_exception();
      std::string words = py::str(exception).cast<std::string>();
      if (!is_plain_exception(exception)) *raised_ = std::move(exception);
      return {0, EIO, words.empty() ? std::string("the file object's read failed") : words};
    }
  }
  std::uint64_t size() const override { return size_; }
  std::optional<std::uint64_t> position() const override { return read_; }

 private:
  // What is left of a seekable file from where it stands, for progress; 0 when unknown.
  std::uint64_t remaining() {
    try {
      if (!py::hasattr(file_, "seekable") || !file_.attr("seekable")().cast<bool>()) return 0;
      // Example: tell 100 and end 1000 give 900, after the position is put back to 100; an end at
      // or before here gives 0.
      const auto here = file_.attr("tell")().cast<std::int64_t>();
      const auto end = file_.attr("seek")(0, 2).cast<std::int64_t>();
      file_.attr("seek")(here);
      return end > here ? static_cast<std::uint64_t>(end - here) : 0;
    } catch (py::error_already_set&) {
      return 0;
    }
  }
  py::object file_;
  std::shared_ptr<py::object> raised_;
  bool has_readinto_ = false;
  std::uint64_t size_ = 0;
  std::uint64_t read_ = 0;
};

}  // namespace

std::unique_ptr<check::ByteSource> memory_source(const py::object& data) {
  std::unique_ptr<check::ByteSource> raw;
  if (PyBytes_Check(data.ptr())) {
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    PyBytes_AsStringAndSize(data.ptr(), &bytes, &size);
    raw = std::make_unique<MemorySource>(data, bytes, static_cast<std::size_t>(size));
  } else {
    const py::buffer buffer = py::reinterpret_borrow<py::buffer>(data);
    const py::buffer_info info = buffer.request();
    const auto size = static_cast<std::size_t>(info.size * info.itemsize);
    // A buffer other than bytes is copied once: size times itemsize bytes, 10 items of 4 giving
    // 40.
    raw = std::make_unique<MemorySource>(std::string(static_cast<const char*>(info.ptr), size));
  }
  return check::detail::prepare(std::move(raw), {}, false);
}

std::unique_ptr<check::ByteSource> file_object_source(const py::object& file,
                                                      std::shared_ptr<py::object> raised) {
  return check::detail::prepare(std::make_unique<FileObjectSource>(file, std::move(raised)), {},
                                false);
}

Watch::Watch(py::object callback)
    : callback_(std::move(callback)),
      signals_at_(std::chrono::steady_clock::now()),
      callback_at_(signals_at_),
      raised_(std::make_shared<py::object>()) {}

bool Watch::operator()(std::uint64_t consumed) {
  using namespace std::chrono_literals;
  const auto now = std::chrono::steady_clock::now();
  // A thread that finds the mutex held returns at once with the cancel state; otherwise the poll
  // runs at most every 50 ms and the callback at most every 250 ms.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return !cancelled_;
  // consumed_ keeps the largest count any thread gave.
  consumed_ = std::max(consumed_, consumed);
  if (cancelled_) return false;
  if (now - signals_at_ < 50ms) return true;
  signals_at_ = now;
  const bool call = !callback_.is_none() && now - callback_at_ >= 250ms;
  if (call) callback_at_ = now;
  return poll(consumed, call);
}

bool Watch::poll(std::uint64_t consumed, bool call) {
  py::gil_scoped_acquire gil;
  // PyErr_CheckSignals runs pending Python signal handlers; one that raises, as Ctrl-C does,
  // cancels the check and keeps its exception.
  if (PyErr_CheckSignals() != 0) {
    *raised_ = take_exception();
    cancelled_ = true;
    return false;
  }
  if (*raised_) {
    cancelled_ = true;
    return false;
  }
  if (!call) return true;
  try {
    // The total is at least consumed, so a size of 0 (unknown) still gives a fraction no greater
    // than one.
    const py::object answer = callback_(consumed, std::max(total_, consumed));
    // None (a callback that returns nothing) goes on; False stops.
    if (!answer.is_none() && !answer.cast<bool>()) cancelled_ = true;
  } catch (py::error_already_set& failed) {
    failed.restore();
    *raised_ = take_exception();
    cancelled_ = true;
  }
  return !cancelled_;
}

void Watch::finish() {
  if (cancelled_ || callback_.is_none() || *raised_) return;
  // One last call with the final count, skipped after a cancel, a kept exception, or with no
  // callback.
  callback_(consumed_, std::max(total_, consumed_));
}

void Watch::rethrow() const {
  if (!*raised_) return;
  // Raises the kept exception again as its own type.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(raised_->ptr())), raised_->ptr());
  throw py::error_already_set();
}

}  // namespace ordano_py
