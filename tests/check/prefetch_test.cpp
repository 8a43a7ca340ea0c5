// Reading ahead on a thread changes nothing a check shows: the same outcome, the same progress
// values on the caller's thread, the same cancel, the same read errors; and a file that
// shrinks while it is read says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sources/sources.h"
#include "support.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using check::Kind;

namespace {

using test::Seen;

// A check over a memory source, read as it is or ahead on a thread; cancels at progress call
// number cancel_at (from 1) when given.
Seen run(const test::Bytes& bytes, bool overlapped, std::size_t block,
         std::vector<std::size_t> pieces = {}, std::size_t fail_at = SIZE_MAX,
         std::size_t cancel_at = 0) {
  std::unique_ptr<check::ByteSource> source =
      std::make_unique<test::MemorySource>(bytes, std::move(pieces), fail_at, EIO);
  if (overlapped) source = check::detail::prefetching(std::move(source));
  Seen seen;
  check::Options options = test::watched(seen, [cancel_at](std::uint64_t, std::size_t calls) {
    return cancel_at != 0 && calls >= cancel_at;
  });
  options.block_size = block;
  seen.outcome = check::check_delimited(*source, u",", options);
  return seen;
}

void expect_same(const Seen& overlapped, const Seen& plain) {
  EXPECT_EQ(overlapped.outcome.kind, plain.outcome.kind);
  EXPECT_EQ(overlapped.outcome.number, plain.outcome.number);
  EXPECT_EQ(overlapped.outcome.reason, plain.outcome.reason);
  EXPECT_EQ(overlapped.progress, plain.progress);
  EXPECT_FALSE(overlapped.other_thread);
}

TEST(Prefetch, GivesWhatASequentialRunGives) {
  const test::Bytes texts[] = {
      "",
      "a,b\r\nc,d\r\n",
      "a,b\nc,d\n\ne,f,g\nh,i\n",
      "abc\na,b\n",
      test::hex("FF FE 61 00 2C 00 62 00 0D 00 0A 00 63 00 2C 00 64 00"),
      test::hex("EF BB BF C3 A9 2C 78 0D 0D 0A E2 82 AC 2C E2 82 AC 2C 0A"),
      std::string(5000, 'x') + ",y\n" + std::string(70, ',') + "\n",
  };
  for (const test::Bytes& text : texts) {
    for (const std::size_t block : {1u, 2u, 3u, 7u, 64u, 4096u}) {
      for (const auto& pieces : {std::vector<std::size_t>{}, std::vector<std::size_t>{1, 5, 2}}) {
        SCOPED_TRACE(testing::Message()
                     << text.size() << " bytes, block " << block << ", pieces " << pieces.size());
        expect_same(run(text, true, block, pieces), run(text, false, block, pieces));
      }
    }
  }
}

TEST(Prefetch, CancelsAndFailsWhereASequentialRunDoes) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "alpha,beta\n";
  for (const std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{100}}) {
    for (const std::size_t cancel_at : {std::size_t{1}, std::size_t{2}, std::size_t{17}}) {
      SCOPED_TRACE(testing::Message() << "block " << block << ", cancel at " << cancel_at);
      const Seen overlapped = run(text, true, block, {}, SIZE_MAX, cancel_at);
      EXPECT_EQ(overlapped.outcome.kind, Kind::Cancelled);
      expect_same(overlapped, run(text, false, block, {}, SIZE_MAX, cancel_at));
    }
    for (const std::size_t fail_at :
         {std::size_t{0}, std::size_t{5}, std::size_t{1000}, text.size() - 1}) {
      SCOPED_TRACE(testing::Message() << "block " << block << ", fail at " << fail_at);
      const Seen overlapped = run(text, true, block, {}, fail_at);
      EXPECT_EQ(overlapped.outcome.kind, Kind::ReadError);
      expect_same(overlapped, run(text, false, block, {}, fail_at));
    }
  }
}

TEST(Prefetch, AFileThatShrinksWhileItIsReadSaysSo) {
  // Plain files are read ahead only when asked.
  ::setenv("ORDANO_PREFETCH", "on", 1);
  struct Unset {
    ~Unset() { ::unsetenv("ORDANO_PREFETCH"); }
  } unset;
  test_support::TempDir dir{"ordano-prefetch"};
  std::string text;
  while (text.size() < (std::size_t{12} << 20)) text += "0123456789,abcdefghij,klmnopqrst\n";
  for (const std::uint64_t keep : {std::uint64_t{0}, std::uint64_t{5} << 20, std::uint64_t{100}}) {
    SCOPED_TRACE(keep);
    const fs::path file = dir.write("big.csv", text);
    check::Opened opened = check::open_file(file);
    ASSERT_NE(opened.source, nullptr);
    check::Options options;
    options.block_size = 1 << 16;
    bool cut = false;
    options.progress = [&](std::uint64_t) {
      if (!cut) fs::resize_file(file, keep);  // after the first block, from under the reader
      cut = true;
      return true;
    };
    const check::Outcome outcome = check::check_delimited(*opened.source, u",", options);
    // The reader ahead met the end before the size: the lines before it count, none after.
    const std::uint64_t read = opened.source->position().value_or(0);
    ASSERT_LE(read, text.size());
    EXPECT_GE(read, std::uint64_t{1} << 16);
    EXPECT_EQ(outcome.kind, Kind::ReadError);
    EXPECT_EQ(outcome.reason, check::kChangedWhileRead);
    const auto lines =
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(read), '\n');
    EXPECT_EQ(outcome.number, static_cast<std::uint64_t>(lines));
  }
}

}  // namespace
