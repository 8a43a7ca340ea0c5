// Byte sources: standard input, paths whose status cannot be read, and progress measured on the
// underlying input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support.h"
#include "support/temp_dir.h"
#include "support/unreadable.h"

namespace fs = std::filesystem;
using check::Kind;

namespace {

// Puts a descriptor (or nothing, for -1) in place of standard input for one scope.
class StdinFrom {
 public:
  // The current standard input is duplicated before anything changes, so the destructor can bring
  // it back even when descriptor 0 is closed here. The given descriptor is taken over: after dup2
  // it is closed, leaving descriptor 0 as its only reference, and a negative value leaves standard
  // input closed for the scope.
  explicit StdinFrom(int fd) : saved_(::dup(STDIN_FILENO)) {
    if (fd >= 0) {
      ::dup2(fd, STDIN_FILENO);
      ::close(fd);
    } else {
      ::close(STDIN_FILENO);
    }
  }
  // dup2 onto descriptor 0 also closes whatever stood there during the scope, and then the spare
  // copy is dropped.
  ~StdinFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  // A copy would restore and close the same saved descriptor twice.
  StdinFrom(const StdinFrom&) = delete;
  StdinFrom& operator=(const StdinFrom&) = delete;

 private:
  int saved_;
};

// Reading seven bytes at a time by default makes each source hand out data split in the middle of
// lines. A zero-byte read ends the loop and must carry no error; if it carries one, the
// expectation fails but the text read so far is still returned.
std::string read_all(check::ByteSource& source, std::size_t block = 7) {
  std::string text;
  std::vector<std::byte> buffer(block);
  for (;;) {
    const check::ReadResult got = source.read(buffer.data(), buffer.size());
    if (got.bytes == 0) {
      EXPECT_EQ(got.error, 0);
      return text;
    }
    text.append(reinterpret_cast<const char*>(buffer.data()), got.bytes);
  }
}

TEST(StandardInput, ARedirectedFileIsReadFromWhereItStandsAndStaysOpen) {
  test_support::TempDir dir{"ordano-stdin"};
  const fs::path file = dir.write("in.csv", "skip\na,b\nc,d\n");
  const int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // Offset 5 skips "skip\n". The source must start from there, so its size is the 8 bytes left in
  // the 13-byte file.
  ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);  // as if a shell had read the first line
  StdinFrom in(fd);
  {
    // The inner scope destroys the source before the fstat check below, which expects descriptor 0
    // to still be open afterwards.
    check::Opened opened = check::open_stdin();
    ASSERT_NE(opened.source, nullptr);
    EXPECT_EQ(opened.source->size(), 8u);
    EXPECT_EQ(opened.source->compression(), nullptr);
    EXPECT_EQ(read_all(*opened.source), "a,b\nc,d\n");
    EXPECT_EQ(opened.source->position(), 8u);
  }
  struct stat info {};
  EXPECT_EQ(::fstat(STDIN_FILENO, &info), 0) << "standard input was closed with the source";
}

// A file's first block is read once, for the look at its kind and for the scan alike, and its
// end is known by its size: what was read is the file, and a change after the end was read is
// still seen.
TEST(FileSource, IsReadAsItIsAndAChangeAtItsEndIsSeen) {
  test_support::TempDir dir{"ordano-end"};
  const std::string text = "a,b\nc,d\n";
  for (const bool grow : {false, true}) {
    // A 3-byte block makes the data arrive in several lends, so the end is reached only after many
    // calls. A 64 KiB block is larger than the whole file.
    for (const std::size_t block : {std::size_t{3}, std::size_t{1} << 16}) {
      SCOPED_TRACE((grow ? "grown, blocks of " : "written anew, blocks of ") +
                   std::to_string(block));
      const fs::path file = dir.write("in.csv", text);
      check::Opened opened = check::open_file(file);
      ASSERT_NE(opened.source, nullptr);
      std::string lent;
      std::vector<std::byte> buffer(block);
      for (;;) {
        const std::byte* data = nullptr;
        // lend may point data at storage other than buffer, so bytes are copied from data.
        const check::ReadResult got = opened.source->lend(buffer.data(), buffer.size(), data);
        ASSERT_EQ(got.error, 0);
        if (got.bytes == 0) break;
        lent.append(reinterpret_cast<const char*>(data), got.bytes);
      }
      EXPECT_EQ(lent, text);
      EXPECT_EQ(opened.source->position(), text.size());
      // Until the file is touched, changed() must be false. Both appending a row and moving only
      // the modification time two seconds ahead must then be reported.
      EXPECT_FALSE(opened.source->changed());
      if (grow) {
        std::ofstream(file, std::ios::binary | std::ios::app) << "e,f\n";
      } else {
        fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
      }
      EXPECT_TRUE(opened.source->changed());
    }
  }
  // An empty file has no end to know by its size: it is read as it is.
  EXPECT_EQ(read_all(*check::open_file(dir.write("empty.csv", "")).source), "");
}

TEST(StandardInput, APipeHasNoSizeAndIsReadToItsEndEvenWhenNonBlocking) {
  for (const bool nonblocking : {false, true}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Only the read end is made non-blocking, so the source meets empty reads between the writer's
    // pieces and must not take them as the end.
    if (nonblocking) ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    std::thread writer([out = ends[1]] {
      for (const char* piece : {"a,b\n", "c,d\n", "e,f,g\n"}) {
        // The pauses make each piece arrive separately, after the reader has started.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_GT(::write(out, piece, std::char_traits<char>::length(piece)), 0);
      }
      ::close(out);
    });
    StdinFrom in(ends[0]);
    check::Opened opened = check::open_stdin();
    ASSERT_NE(opened.source, nullptr);
    // A pipe reports 0 as its size, meaning no size is known.
    EXPECT_EQ(opened.source->size(), 0u);
    const check::Outcome outcome = check::check_delimited(*opened.source, u",");
    writer.join();
    EXPECT_EQ(check::message(outcome), "Found line with different number of columns, line: 3")
        << "non-blocking " << nonblocking;
  }
}

TEST(StandardInput, ACompressedPipeIsReadAsItsTextUnlessAskedNotTo) {
  test_support::TempDir dir{"ordano-stdin"};
  const fs::path plain = dir.write("in.csv", "a,b\nc,d\ne,f,g\n");
  const std::string packed_path = (dir.path() / "in.csv.gz").string();
  // -n keeps the name and timestamp out of the gzip header, so the packed bytes depend only on the
  // text.
  ASSERT_EQ(std::system(("gzip -c -n '" + plain.string() + "' > '" + packed_path + "'").c_str()),
            0);
  std::ifstream in_file(packed_path, std::ios::binary);
  const std::string packed{std::istreambuf_iterator<char>(in_file), {}};
  for (const bool decompress : {true, false}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Three bytes at a time: the magic number itself arrives in pieces.
    std::thread writer([out = ends[1], &packed] {
      // The last write is cut to what remains. A failing write stops the loop, but the end is
      // still closed so the reader sees end of input.
      for (std::size_t at = 0; at < packed.size(); at += 3) {
        if (::write(out, packed.data() + at, std::min<std::size_t>(3, packed.size() - at)) < 0)
          break;
      }
      ::close(out);
    });
    StdinFrom in(ends[0]);
    // With decompress on, the source is expected to recognise gzip from the first bytes and
    // deliver the text. With it off, the raw packed bytes come through.
    check::Opened opened = check::open_stdin({.decompress = decompress});
    ASSERT_NE(opened.source, nullptr);
    const std::string text = read_all(*opened.source);
    writer.join();
    if (decompress) {
      EXPECT_STREQ(opened.source->compression(), "gzip");
      EXPECT_EQ(text, "a,b\nc,d\ne,f,g\n");
    } else {
      EXPECT_EQ(opened.source->compression(), nullptr);
      EXPECT_EQ(text, packed);
    }
    // In both modes position counts bytes taken from the pipe, which is the packed size, even
    // though the text delivered is longer.
    EXPECT_EQ(opened.source->position().value_or(0), packed.size());
  }
}

TEST(StandardInput, ClosedOrAFolderCannotBeOpened) {
  {
    // -1 leaves descriptor 0 closed, so opening standard input fails with the bad-descriptor
    // reason.
    StdinFrom in(-1);
    const check::Opened opened = check::open_stdin();
    EXPECT_EQ(opened.source, nullptr);
    EXPECT_EQ(check::message(opened.failure), "Could not open file: Bad file descriptor");
  }
  // A directory put on standard input is refused, and StdinFrom takes over the descriptor.
  StdinFrom in(::open("/", O_RDONLY | O_DIRECTORY));
  EXPECT_EQ(check::message(check::open_stdin().failure), "Could not open file: Is a directory");
}

TEST(Examine, AbsentOrNotAFileIsNotFoundAndUnreadableStatusGivesTheReason) {
  test_support::TempDir dir{"ordano-examine"};
  const fs::path file = dir.write("data.csv", "a,b\n");
  fs::create_symlink("loop-b", dir.path() / "loop-a");
  fs::create_symlink("loop-a", dir.path() / "loop-b");
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  // Each case pairs a path with the message both examine and run must give. nullptr marks the
  // single case that file_exists accepts.
  const struct {
    fs::path path;
    const char* message;  // nullptr: a regular file
  } cases[] = {
      {file, nullptr},
      {"", "File not found!"},
      {dir.path() / "missing", "File not found!"},
      {file / "below-a-file", "File not found!"},
      {dir.path(), "File not found!"},
      {fifo, "File not found!"},
      {"/dev/null", "File not found!"},
      {dir.path() / "dangling", "File not found!"},
      {dir.path() / "loop-a", "Could not open file: Too many levels of symbolic links"},
      {dir.path() / std::string(300, 'n'), "Could not open file: File name too long"},
  };
  for (const auto& c : cases) {
    const std::optional<check::Outcome> failure = check::examine(c.path);
    // file_exists must agree with examine and be true only for the regular file.
    EXPECT_EQ(check::file_exists(c.path), c.message == nullptr) << c.path;
    if (c.message == nullptr) {
      EXPECT_FALSE(failure.has_value()) << c.path;
      continue;
    }
    ASSERT_TRUE(failure.has_value()) << c.path;
    EXPECT_EQ(check::message(*failure), c.message) << c.path;
    // The whole run answers the same, before reading anything.
    EXPECT_EQ(check::message(check::run(c.path, check::Mode::FixedWidth, u"")), c.message);
  }
}

TEST(Examine, AFileInAFolderThatMayNotBeEnteredIsNotCalledMissing) {
  test_support::TempDir dir{"ordano-examine"};
  const fs::path folder = dir.path() / "private";
  fs::create_directory(folder);
  const fs::path file = dir.write("private/data.csv", "a,b\n");
  std::optional<check::Outcome> failure, missing;
  {
    // The guard takes away the right to enter the folder for its scope. Where that cannot be done
    // for this user, the test is skipped rather than failed.
    const test_support::UnopenableFile closed(folder);
    if (!closed.ok()) GTEST_SKIP() << "cannot close a folder to this user here";
    failure = check::examine(file);
    missing = check::examine(folder / "missing.csv");
  }
  // Access is restored before any assertion, so a failing ASSERT that returns early still leaves
  // the folder usable.
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(check::message(*failure), "Could not open file: Permission denied");
  // Whether a name is absent cannot be known either, so it gets the same answer.
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(check::message(*missing), "Could not open file: Permission denied");
  // Once the folder can be entered again, the same file examines cleanly.
  EXPECT_FALSE(check::examine(file).has_value());
}

// Delivers its bytes while saying it consumed three times as many, as a decompressor does.
class Expanding final : public check::ByteSource {
 public:
  explicit Expanding(test::Bytes bytes) : inner_(std::move(bytes)) {}
  check::ReadResult read(std::byte* buffer, std::size_t capacity) override {
    return inner_.read(buffer, capacity);
  }
  // Size and position are tripled together, while read hands out only the real bytes.
  std::uint64_t size() const override { return 3 * inner_.size(); }
  std::optional<std::uint64_t> position() const override { return 3 * inner_.consumed(); }

 private:
  test::MemorySource inner_;
};

// 1000 bytes in blocks of 400 are read as 400, 400 and 200. After each block the expected progress
// is three times the bytes consumed: 1200, 2400 and 3000. This shows the engine reports the
// source's position rather than counting bytes itself.
TEST(EngineProgress, ReportsThePositionTheSourceGives) {
  Expanding source(test::Bytes(1000, 'a'));
  std::vector<std::uint64_t> seen;
  check::Options options;
  options.block_size = 400;
  options.progress = [&seen](std::uint64_t at) {
    seen.push_back(at);
    return true;
  };
  EXPECT_EQ(check::check_fixed_width(source, options).kind, Kind::FixedOk);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1200, 2400, 3000}));
}

}  // namespace
