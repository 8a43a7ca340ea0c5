// The file-check engine: how a file becomes lines and fields, and the two checks over them.
// No toolkit, no UI, no globals. Nothing here throws to its caller; every result is an Outcome.
#pragma once

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace check {

enum class Kind {
  NotFound,              // "File not found!"
  CannotOpen,            // "Could not open file: %s"
  ReadError,             // "Could not read file after line %u: %s"
  Cancelled,             // the caller asked to stop; nothing is shown
  FixedOk,               // "File seems OK, all lines are same length."
  FixedMismatch,         // "Found line of different length, line: %u"
  NoDelimiter,           // "You need to specify delimiter!"
  FirstLineNoDelimiter,  // "First line does not contain any delimiters?"
  DelimitedOk,           // "File seems OK, all lines have same number of columns."
  DelimitedMismatch,     // "Found line with different number of columns, line: %u"
  UnclosedQuote,         // "Quote opened at line %u is never closed"
  // The command's --sniff and auto only (the sniffer's answers); reason names the binary format.
  NoDialect,   // "No dialect found: no delimiter makes the lines a table"
  BinaryData,  // "Binary data, not text: %s"
};

struct Outcome {
  Kind kind = Kind::NotFound;
  // FixedMismatch: non-empty lines read; DelimitedMismatch: lines read, empty ones included
  // (with a quote: the line the differing record starts on); UnclosedQuote: the line of the
  // quote left open; ReadError: lines read completely before the failing read. 0 otherwise.
  std::uint64_t number = 0;
  // CannotOpen and ReadError: the system's reason (strerror); BinaryData: the format, or "NUL
  // bytes". Empty otherwise.
  std::string reason;
};

// The English text of an outcome kind, with its "%u" or "%s" left as a pattern so that a
// translation catalogue can carry it. Cancelled has the empty text.
const char* pattern(Kind kind);

// Fills a (possibly translated) pattern: every "%u" becomes the outcome's number as an unsigned
// decimal, every "%s" its reason, "%%" a single '%'. Other text is kept as it stands.
std::string format(std::string_view pattern, const Outcome& outcome);

// The English message of an outcome, filled in.
std::string message(const Outcome& outcome);

// Where the engine gets its bytes. A seam: tests feed it slow, failing or chopped sources.
struct ReadResult {
  std::size_t bytes = 0;  // bytes placed in the buffer
  int error = 0;          // errno of a failed read; 0 when bytes were read or the end was reached
  // With error: the reason in words when the errno alone would mislead (a decompressor's own
  // words, "truncated gzip data"). Empty means the errno's text.
  std::string reason = {};
};

// The text a failed read is reported with.
std::string describe(const ReadResult& failed);

// The read error of a file that changed while it was read: it ended before its size, or its size
// or time of last change moved during the run.
inline constexpr const char* kChangedWhileRead = "the file changed while it was read";
inline ReadResult changed_while_read() { return {0, EIO, kChangedWhileRead}; }

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to capacity bytes. {0, 0} is the end of the input; {0, e} a read error.
  virtual ReadResult read(std::byte* buffer, std::size_t capacity) = 0;
  // A read that may hand out the source's own bytes instead of copying them: data points at
  // what was read, in buffer or in the source, and stays valid until the next call on the
  // source. The default reads into buffer.
  virtual ReadResult lend(std::byte* buffer, std::size_t capacity, const std::byte*& data) {
    data = buffer;
    return read(buffer, capacity);
  }
  // Total size in bytes of the underlying input when known (for progress), else 0.
  virtual std::uint64_t size() const { return 0; }
  // Bytes of the underlying input consumed so far, on the scale of size(): for a decompressor
  // the compressed bytes read, so that progress reaches its end. A source that hands its input
  // on as it is may leave this out; the scan then counts the bytes it delivered.
  virtual std::optional<std::uint64_t> position() const { return std::nullopt; }
  // The compression the bytes were decoded from: "gzip", "zstd", "xz", "bzip2", or nullptr.
  virtual const char* compression() const { return nullptr; }
  // Whether every byte handed out so far has passed the format's own check (a gzip member's
  // CRC, a bzip2 stream's, the end of a zstd frame or of the xz data). A decompressor hands out
  // text before its check comes; bytes stored as they are have none to wait for.
  virtual bool verified() const { return true; }
  // Whether the input is no longer the one that was opened: a regular file whose size or time
  // of last change is not what it was then. A check over such a file has read no one file.
  virtual bool changed() const { return false; }
  // A second reader of the same bytes from offset on, which another thread may use while this
  // one reads on; it must not outlive this source. Only a plain regular file has one; null
  // otherwise (a pipe, a decompressor).
  virtual std::unique_ptr<ByteSource> reader_at(std::uint64_t offset) {
    static_cast<void>(offset);
    return nullptr;
  }
};

// A regular file after following symbolic links. Directories, FIFOs, devices, dangling links and
// the empty path are not.
bool file_exists(const std::filesystem::path& path);

// The existence test with its reason: nullopt for a regular file; Kind::NotFound for what is
// absent or not a regular file; Kind::CannotOpen with the system's words when the path's status
// cannot be read (a folder on the way that may not be entered, a name too long, a loop of
// links, an input/output error), since such a file may well exist.
std::optional<Outcome> examine(const std::filesystem::path& path);

struct Opened {
  std::unique_ptr<ByteSource> source;  // null when the open failed
  Outcome failure;                     // Kind::CannotOpen with its reason when source is null
};

struct OpenOptions {
  // Compressed input (gzip, zstd, xz, bzip2, known by its first bytes, not its name) is read as
  // the text it holds. Off: the bytes as they are stored.
  bool decompress = true;
};

// Opens read-only; never creates or writes. A path that turned into something other than a
// regular file since the existence test fails with Kind::NotFound.
Opened open_file(const std::filesystem::path& path, const OpenOptions& options = {});

// Standard input, a pipe or a redirected file, from where it stands. size() is what is left of a
// regular file, else 0. Standard input itself stays open when the source goes.
Opened open_stdin(const OpenOptions& options = {});

// The kernel tiers that classify input blocks (lines.h has the functions that go with them).
enum class Kernel { Scalar, Sse2, Avx2, Avx512 };

// How the bytes are text: the Unicode forms a byte-order mark names, and the single-byte code
// pages a user may declare (each byte one character, always one UTF-16 unit).
enum class Encoding {
  Unknown,
  Utf8,
  Utf16LE,
  Utf16BE,
  Utf32LE,
  Utf32BE,
  Iso8859_1,
  Iso8859_2,
  Iso8859_15,
  Windows1250,
  Windows1251,
  Windows1252,
  Cp437,
  Cp850,
  Koi8R,
};

// "UTF-8", "UTF-16LE", "ISO-8859-1", ...; "" for Unknown.
const char* encoding_name(Encoding encoding);

// The encoding a user's name stands for: its name above or a common alias ("utf8", "latin1",
// "cp1252", "windows-1252"), in any case, with or without '-', '_' and spaces. None: unknown.
std::optional<Encoding> encoding_named(std::string_view name);

// Every encoding that may be declared, in the order a list of them shows.
std::vector<Encoding> declarable_encodings();

constexpr bool single_byte(Encoding encoding) { return encoding >= Encoding::Iso8859_1; }

// Threads shared by several scans at once, such as a command's checks of many files side by
// side. A scan that reads a large file in parts offers them here instead of starting threads of
// its own, and the pool's threads that are idle read them beside the scan's own thread.
class SharedThreads {
 public:
  // Work that any number of threads may do at once: each call returns once nothing is left
  // for it to take.
  struct Offer {
    std::function<void()> work;
    int running = 0;  // calls under way; under the pool's lock
  };

  // wake is called (outside the pool's lock) whenever work is offered, so that the pool can
  // wake its idle threads.
  explicit SharedThreads(std::function<void()> wake) : wake_(std::move(wake)) {}

  // For the pool's idle threads.
  bool offered() const;
  // Does a share of the first work offered; false when none is.
  bool help();

  // For a scan. The work stays offered until closed; withdraw also waits for the calls under
  // way, after which nothing of the offer is used.
  void offer(Offer& offer);
  void close(Offer& offer);
  void withdraw(Offer& offer);

 private:
  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<Offer*> offers_;
};

// The expected-value rule: a line is measured against the value given, or else that of the
// first non-empty line it meets; an empty line is not measured. The check, the rows out and
// the report's differing lines follow it.
struct ExpectedValue {
  std::optional<std::uint64_t> value;
  // Whether a non-empty line of this value differs; the first sets the value when none is given.
  bool differs(std::uint64_t line_value) {
    if (!value) value = line_value;
    return line_value != *value;
  }
};

struct Options {
  // The bytes read at a time: small enough to stay in the processor's cache from the copy out
  // of the page cache to the scan.
  std::size_t block_size = std::size_t{64} << 10;
  // Called between blocks with the input consumed so far (ByteSource::position, on the scale of
  // size()); returning false cancels the run.
  std::function<bool(std::uint64_t consumed)> progress;
  // The tier for this run; none: default_kernel(). A tier the processor lacks is not used.
  std::optional<Kernel> kernel;
  // The quoted-field mode of the delimited check: this UTF-16 unit opens a quoted field where
  // a field starts, and inside one the next closes it (a doubled one is literal); inside,
  // delimiters and line breaks do not count, so a record may span several physical lines.
  // Elsewhere it is a literal character. None: every delimiter counts. CR and LF are never
  // quotes; the
  // fixed-width check ignores it.
  std::optional<char16_t> quote;
  // With a quote: this unit makes the unit after it literal, inside quotes or not: no quote, no
  // delimiter, and a line break that ends no record (CR LF as one). Such files are read in
  // order, byte by byte.
  std::optional<char16_t> escape;
  // Physical lines passed over before the first that counts: a title or comments above the
  // table. No sink hears of them, and they are read as plain lines (no quote or escape opens
  // a record there); line numbers stay those of the input, records count from the first after.
  std::uint64_t skip_lines = 0;
  // A line whose first unit is this one is a comment: passed over as an empty line is (its
  // units and delimiters count as none, LineEvent::comment says so), and no quote opens in it.
  // A line that starts within a quoted field is no comment. None: no line is.
  std::optional<char16_t> comment;
  // With a quote: spaces (U+0020) after a delimiter or at a record's start are no part of the
  // field, so a quote after them opens a quoted field. Off: such a quote is literal.
  bool skip_initial_space = false;
  // The bytes' encoding, whatever a byte-order mark says or its absence would: the declared
  // one's own mark is passed over, any other is text and TextFinding::MarkMismatch. None: the
  // mark decides, and without one UTF-8.
  std::optional<Encoding> encoding;
  // The delimited check of a table of one column (the dialect the sniffer finds for one): a
  // first line without a delimiter is the reference like any other, and a line with one differs.
  bool single_column = false;
  // A plain file with at least this much left once the first line is known is read in parts
  // side by side, each on a thread of its own, when the sink allows it (LineShape::decisive).
  // Every answer, number and message is the one reading in order gives.
  std::uint64_t parts_from = std::uint64_t{16} << 20;
  // How many threads read parts: 0, one for each CPU the process may use (at most 8), or
  // ORDANO_THREADS's number (ORDANO_PARTS's); 1 reads in order.
  unsigned parts = 0;
  // When set, the parts are read by the caller's thread and by those of these that are idle,
  // not by threads of the scan's own.
  SharedThreads* shared_threads = nullptr;
};

Outcome check_fixed_width(ByteSource& source, const Options& options = {});

// delimiters is a set of UTF-16 units; empty gives Kind::NoDelimiter without reading anything.
Outcome check_delimited(ByteSource& source, std::u16string_view delimiters,
                        const Options& options = {});

enum class Mode { Delimited, FixedWidth };

// The way from a path to a source that every front end takes: the existence test, then the
// open. A failure is Kind::NotFound or Kind::CannotOpen in Opened::failure.
Opened open_path(const std::filesystem::path& path, const OpenOptions& options = {});

// The check of a mode over an open source (the delimiters only count for Mode::Delimited).
Outcome check(ByteSource& source, Mode mode, std::u16string_view delimiters,
              const Options& options = {});

// Both in one, for a caller that needs nothing between them.
Outcome run(const std::filesystem::path& path, Mode mode, std::u16string_view delimiters,
            const Options& options = {}, const OpenOptions& open_options = {});

}  // namespace check
