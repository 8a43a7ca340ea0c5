// The engine meets the file system: existence, opening, failing reads, progress and cancelling,
// and that a check leaves the file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "support.h"
#include "support/temp_dir.h"
#include "support/unreadable.h"

namespace fs = std::filesystem;
using check::Kind;

namespace {

class Files : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    return temp_.write(name, bytes);
  }

  test_support::TempDir temp_{"ordano-files"};
  const fs::path& dir_ = temp_.path();
};

TEST_F(Files, WhatIsNotARegularFileIsNotFound) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(dir_ / "gone", dir_ / "dangling");
  const fs::path paths[] = {"",   dir_ / "missing",  dir_,
                            fifo, dir_ / "dangling", dir_ / "missing/x"};
  for (const auto& path : paths) {
    EXPECT_FALSE(check::file_exists(path)) << path;
    const check::Outcome outcome = check::run(path, check::Mode::Delimited, u"");
    EXPECT_EQ(outcome.kind, Kind::NotFound) << path;
  }
}

TEST_F(Files, ALinkToAFileIsFollowed) {
  const fs::path file = write("data.csv", "a,b\na,b,c\n");
  fs::create_symlink(file, dir_ / "link");
  EXPECT_TRUE(check::file_exists(dir_ / "link"));
  EXPECT_EQ(check::run(dir_ / "link", check::Mode::Delimited, u",").number, 2u);
}

TEST_F(Files, OpeningAFifoInsteadOfAFileReturnsAtOnce) {
  // As if the file had been swapped for a FIFO after the existence test: no writer ever comes.
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const check::Opened opened = check::open_file(fifo);
  EXPECT_EQ(opened.source, nullptr);
  EXPECT_EQ(opened.failure.kind, Kind::NotFound);
  EXPECT_EQ(check::open_file(dir_).failure.kind, Kind::NotFound);
}

TEST_F(Files, AFileThatCannotBeOpenedIsReportedWithTheReason) {
  const fs::path file = write("secret.csv", "a,b\n");
  check::Outcome outcome;
  {
    const test_support::UnopenableFile unopenable(file);
    if (!unopenable.ok()) GTEST_SKIP() << "cannot make a file unopenable here";
    EXPECT_TRUE(check::file_exists(file));
    outcome = check::run(file, check::Mode::FixedWidth, u"");
  }
  EXPECT_EQ(outcome.kind, Kind::CannotOpen);
  EXPECT_EQ(check::message(outcome), "Could not open file: Permission denied");
  // Not an empty file that seems OK: and once readable again, it is checked as usual.
  EXPECT_EQ(check::run(file, check::Mode::FixedWidth, u"").kind, Kind::FixedOk);
}

TEST(ReadErrors, EndTheRunWithTheLinesReadSoFar) {
  const test::Bytes bytes = "a,b\nc,d\ne,f\ng,h\n";
  const struct {
    std::size_t fail_at;
    std::uint64_t lines;
  } cases[] = {{0, 0}, {3, 0}, {4, 1}, {9, 2}, {16, 4}};
  for (const auto& c : cases) {
    for (const std::size_t block : {std::size_t{1}, std::size_t{5}, std::size_t{1} << 20}) {
      check::Options options;
      options.block_size = block;
      test::MemorySource source(bytes, {}, c.fail_at, EIO);
      const check::Outcome outcome = check::check_delimited(source, u",", options);
      EXPECT_EQ(outcome.kind, Kind::ReadError) << c.fail_at;
      EXPECT_EQ(outcome.number, c.lines) << c.fail_at << ", block " << block;
      EXPECT_EQ(outcome.reason, "Input/output error");
    }
  }
  test::MemorySource source(bytes, {}, 9, EIO);
  EXPECT_EQ(check::message(check::check_fixed_width(source)),
            "Could not read file after line 2: Input/output error");
}

TEST(EngineProgress, ReportsBytesBetweenBlocksAndCancels) {
  const test::Bytes bytes(1000, 'a');
  std::vector<std::uint64_t> seen;
  check::Options options;
  options.block_size = 300;
  options.progress = [&seen](std::uint64_t consumed) {
    seen.push_back(consumed);
    return true;
  };
  test::MemorySource source(bytes);
  EXPECT_EQ(check::check_fixed_width(source, options).kind, Kind::FixedOk);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{300, 600, 900, 1000}));

  int calls = 0;
  options.progress = [&calls](std::uint64_t) { return ++calls < 2; };
  test::MemorySource cancelled(bytes);
  EXPECT_EQ(check::check_fixed_width(cancelled, options).kind, Kind::Cancelled);
  EXPECT_EQ(cancelled.consumed(), 600u);  // nothing is read after the cancel
}

TEST_F(Files, ACheckLeavesTheFileAsItWas) {
  const std::string bytes = "a,b\r\nc,d\r\n\xC3\xA9,y";
  const fs::path file = write("data.csv", bytes);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(file, old_time);
  EXPECT_EQ(check::run(file, check::Mode::Delimited, u",").kind, Kind::DelimitedOk);
  EXPECT_EQ(check::run(file, check::Mode::FixedWidth, u"").kind, Kind::FixedOk);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  EXPECT_EQ(fs::last_write_time(file), old_time);
}

}  // namespace

namespace {

// A large file is read in parts side by side, by offset: the same answers as in order, and a
// file that shrinks while its parts are read ends as the shorter file would.
TEST_F(Files, ALargeFileReadInPartsAnswersAsInOrder) {
  std::string text;
  while (text.size() < (std::size_t{3} << 20)) text += "0123456789,abcdefghij,klmnopqrst\n";
  const std::string differs = text + "a,b\n" + text;
  for (const std::string& bytes : {text, differs}) {
    const fs::path file = write("big.csv", bytes);
    ASSERT_NE(check::open_file(file).source->reader_at(1), nullptr);
    const check::Outcome parted =
        check::run(file, check::Mode::Delimited, u",", test::in_parts({}, 3, 1 << 16));
    const check::Outcome in_order =
        check::run(file, check::Mode::Delimited, u",", test::in_parts({}, 1, 1 << 16));
    EXPECT_EQ(check::message(parted), check::message(in_order));
  }
  EXPECT_EQ(check::message(check::run(dir_ / "big.csv", check::Mode::Delimited, u",",
                                      test::in_parts({}, 2, std::size_t{1} << 20))),
            "Found line with different number of columns, line: " +
                std::to_string(std::count(text.begin(), text.end(), '\n') + 1));
}

// A file's own reader handed out with a hook after each read of a reader further on (a part,
// or the look for a line start).
class Hooked final : public check::ByteSource {
 public:
  Hooked(check::ByteSource& inner, std::function<void(int reads)> after_part_read)
      : inner_(inner), hook_(std::move(after_part_read)) {}
  check::ReadResult read(std::byte* buffer, std::size_t capacity) override {
    return inner_.read(buffer, capacity);
  }
  std::uint64_t size() const override { return inner_.size(); }
  bool changed() const override { return inner_.changed(); }
  std::unique_ptr<check::ByteSource> reader_at(std::uint64_t offset) override {
    struct Reader final : check::ByteSource {
      Reader(std::unique_ptr<check::ByteSource> inner, const std::function<void(int)>& hook)
          : inner(std::move(inner)), hook(hook) {}
      check::ReadResult read(std::byte* buffer, std::size_t capacity) override {
        check::ReadResult got = inner->read(buffer, capacity);
        hook(++reads);
        return got;
      }
      std::unique_ptr<check::ByteSource> inner;
      const std::function<void(int)>& hook;
      int reads = 0;
    };
    std::unique_ptr<check::ByteSource> reader = inner_.reader_at(offset);
    if (!reader) return nullptr;
    return std::make_unique<Reader>(std::move(reader), hook_);
  }

 private:
  check::ByteSource& inner_;
  std::function<void(int)> hook_;
};

// A file that changes while it is read, in order or in parts, was no one file: whatever its
// lines say, the answer is that it changed, never a line that lies across the change.
TEST_F(Files, AFileThatChangesWhileItIsReadEndsInAReadError) {
  std::string text;
  while (text.size() < (std::size_t{12} << 20)) text += "0123456789,abcdefghij,klmnopqrst\n";
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  const std::string changed = "Could not read file after line ";
  const auto lines_in = [&](std::size_t bytes) {
    return static_cast<std::uint64_t>(
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(bytes), '\n'));
  };
  // Cut after the first block of the first reader: the lines read before the cut are counted.
  for (const unsigned parts : {1u, 3u}) {
    for (const std::size_t keep : {std::size_t{0}, std::size_t{100}, std::size_t{5} << 20}) {
      SCOPED_TRACE(std::to_string(parts) + " parts, cut to " + std::to_string(keep));
      const fs::path file = write("big.csv", text);
      check::Options options = test::in_parts({}, parts, kBlock);
      bool cut = false;
      options.progress = [&](std::uint64_t) {
        if (!cut) fs::resize_file(file, keep);
        cut = true;
        return true;
      };
      const check::Outcome outcome = check::run(file, check::Mode::Delimited, u",", options);
      EXPECT_EQ(outcome.kind, Kind::ReadError);
      EXPECT_EQ(outcome.reason, check::kChangedWhileRead);
      EXPECT_EQ(outcome.number, lines_in(std::max(keep, kBlock)));
    }
  }
  // Cut between two reads of a part, after it read bytes the cut takes away.
  for (const std::size_t keep : {std::size_t{0}, std::size_t{5242883}}) {
    SCOPED_TRACE("cut within a part to " + std::to_string(keep));
    const fs::path file = write("big.csv", text);
    check::Opened opened = check::open_file(file);
    ASSERT_NE(opened.source, nullptr);
    std::atomic<bool> cut{false};
    Hooked hooked(*opened.source, [&](int reads) {
      if (reads == 2 && !cut.exchange(true)) fs::resize_file(file, keep);
    });
    const check::Outcome outcome =
        check::check_delimited(hooked, u",", test::in_parts({}, 3, kBlock));
    EXPECT_TRUE(cut);
    EXPECT_EQ(check::message(outcome).substr(0, changed.size()), changed);
    EXPECT_EQ(outcome.reason, check::kChangedWhileRead);
  }
  // The same size, written anew, or grown: its time of last change tells.
  for (const bool grow : {false, true}) {
    SCOPED_TRACE(grow ? "grown" : "written anew");
    const fs::path file = write("big.csv", text);
    check::Options options = test::in_parts({}, 1, kBlock);
    bool touched = false;
    options.progress = [&](std::uint64_t) {
      if (touched) return true;
      touched = true;
      std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
      if (grow) out.seekp(0, std::ios::end);
      out << "a,b\n";
      out.close();
      fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
      return true;
    };
    const check::Outcome outcome = check::run(file, check::Mode::Delimited, u",", options);
    EXPECT_EQ(outcome.kind, Kind::ReadError);
    EXPECT_EQ(outcome.reason, check::kChangedWhileRead);
  }
  // Left alone, the same file answers as it always did.
  const fs::path file = write("big.csv", text + "a,b\n");
  EXPECT_EQ(check::run(file, check::Mode::Delimited, u",", test::in_parts({}, 3, kBlock)).number,
            lines_in(text.size()) + 1);
}

}  // namespace
