// A file read in parts side by side gives exactly what reading it in order gives: the same
// answer and line number, the same read error after the same line, progress on the caller's
// thread up to the whole size, and cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

using check::Kind;

namespace {

using test::Seen;

struct Run {
  bool fixed = false;
  unsigned parts = 1;
  std::size_t block = 64;
  std::size_t fail_at = SIZE_MAX;
  std::uint64_t cancel_from = 0;  // progress from this value on cancels; 0: never
  std::u16string delimiters = u",";
  std::optional<char16_t> quote = std::nullopt;
  std::optional<char16_t> escape = std::nullopt;
  check::SharedThreads* shared = nullptr;
  std::uint64_t skip = 0;
  bool skip_space = false;
  std::optional<char16_t> comment = std::nullopt;
};

Seen run(const test::Bytes& bytes, const Run& how) {
  test::MemorySource source(bytes, {}, how.fail_at, EIO);
  source.positional = true;
  Seen seen;
  const std::uint64_t cancel_from = how.cancel_from;
  check::Options options =
      test::in_parts(test::watched(seen,
                                   [cancel_from](std::uint64_t at, std::size_t) {
                                     return cancel_from != 0 && at >= cancel_from;
                                   }),
                     how.parts, how.block);
  options.quote = how.quote;
  options.escape = how.escape;
  options.shared_threads = how.shared;
  options.skip_lines = how.skip;
  options.skip_initial_space = how.skip_space;
  options.comment = how.comment;
  seen.outcome = how.fixed ? check::check_fixed_width(source, options)
                           : check::check_delimited(source, how.delimiters, options);
  seen.readers = source.readers;
  return seen;
}

// The same answer as in order, from parts that were really read on their own.
void expect_as_in_order(const test::Bytes& bytes, Run how) {
  const Seen parted = run(bytes, how);
  how.parts = 1;
  const Seen in_order = run(bytes, how);
  EXPECT_EQ(check::message(parted.outcome), check::message(in_order.outcome));
  EXPECT_EQ(parted.outcome.kind, in_order.outcome.kind);
  EXPECT_FALSE(parted.other_thread);
  // Decided within the first block, before there was anything to split.
  if (in_order.progress.empty()) return;
  EXPECT_GT(parted.readers, 0) << "not read in parts";
  ASSERT_FALSE(parted.progress.empty());
  EXPECT_TRUE(std::is_sorted(parted.progress.begin(), parted.progress.end()));
  if (parted.outcome.kind != Kind::Cancelled && parted.outcome.kind != Kind::ReadError &&
      in_order.progress.back() == bytes.size()) {
    EXPECT_EQ(parted.progress.back(), bytes.size());
  }
}

std::string repeat(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

TEST(Parts, AnswerAsReadingInOrderDoes) {
  const std::string ok = repeat("alpha,beta,gamma\r\n", 300);
  struct Case {
    const char* what;
    test::Bytes bytes;
  };
  const Case cases[] = {
      {"all alike", ok},
      {"differs in the last part", ok + "a,b\r\n" + ok},
      {"differs early and late", repeat("a,b\n", 40) + "a\n" + ok + "x,y,z,w\n" + ok},
      {"differs in two later parts", ok + "a,b\n" + ok + "a,b,c,d\n" + ok},
      {"last line without a break", ok + "alpha,beta"},
      {"last line differs, no break", ok + "alpha"},
      {"empty lines and lone CRs", repeat("a,b,c\r\r\n\n", 500) + "a,b\r"},
      {"a long line without breaks", ok + "a," + std::string(200000, 'x') + ",c\n" + ok},
      {"ill-formed bytes", repeat("\xC3\xA9,\xE2\x82,\xFF\n", 700)},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + repeat("\xE2\x82\xAC,b,\xF0\x9F\x98\x80\n", 600)},
      {"UTF-16LE",
       test::encode(U"a,b\r\n" + std::u32string(1, U'\U0001F600') + U",b\n", test::Form::Utf16LE) +
           test::encode(std::u32string(2000, U','), test::Form::Utf16LE).substr(2)},
  };
  for (const Case& c : cases) {
    for (const unsigned parts : {2u, 3u, 7u}) {
      for (const std::size_t block : {std::size_t{64}, std::size_t{1000}}) {
        for (const bool fixed : {false, true}) {
          SCOPED_TRACE(testing::Message() << c.what << ", " << parts << " parts, block " << block
                                          << (fixed ? ", fixed width" : ""));
          expect_as_in_order(c.bytes, {.fixed = fixed, .parts = parts, .block = block});
        }
      }
    }
  }
  // Every encoding form, its breaks and its units where a part may start.
  for (const test::Form form : test::kAllForms) {
    std::u32string text;
    for (int i = 0; i < 400; ++i) text += i % 3 == 0 ? U"\u20AC,\U0001F600\r\n" : U"x,\u00E9y\n";
    text += U"x\n";
    SCOPED_TRACE(test::name(form));
    for (const unsigned parts : {2u, 5u}) {
      expect_as_in_order(test::encode(text, form), {.parts = parts, .block = 100});
      expect_as_in_order(test::encode(text, form), {.fixed = true, .parts = parts, .block = 100});
    }
  }
}

TEST(Parts, AReadErrorInALaterPartComesAfterTheLinesBeforeIt) {
  const std::string ok = repeat("a,b\n", 2000);
  const test::Bytes bytes = ok + "a,b,c\n" + ok;
  for (const std::size_t fail_at :
       {std::size_t{3000}, std::size_t{7000}, ok.size() + 3, ok.size() + 6000, bytes.size() - 1}) {
    SCOPED_TRACE(fail_at);
    const Seen parted = run(bytes, {.parts = 4, .block = 256, .fail_at = fail_at});
    const Seen in_order = run(bytes, {.parts = 1, .block = 256, .fail_at = fail_at});
    EXPECT_EQ(check::message(parted.outcome), check::message(in_order.outcome));
  }
  EXPECT_EQ(check::message(run(bytes, {.parts = 4, .block = 256, .fail_at = 7000}).outcome),
            "Could not read file after line 1750: Input/output error");
  EXPECT_EQ(run(bytes, {.parts = 4, .block = 256, .fail_at = ok.size() + 6000}).outcome.kind,
            Kind::DelimitedMismatch);
}

TEST(Parts, CancelStopsEveryPart) {
  const test::Bytes bytes = repeat("alpha,beta\n", 5000);
  // In the first part, while the later ones are read, and at the very end.
  for (const std::uint64_t cancel_from :
       {std::uint64_t{1}, std::uint64_t{bytes.size() / 2}, std::uint64_t{bytes.size()}}) {
    SCOPED_TRACE(cancel_from);
    const Seen parted = run(bytes, {.parts = 3, .block = 512, .cancel_from = cancel_from});
    EXPECT_EQ(parted.outcome.kind, Kind::Cancelled);
    ASSERT_FALSE(parted.progress.empty());
    // Nothing is reported after the call that cancelled.
    EXPECT_GE(parted.progress.back(), cancel_from);
    for (std::size_t i = 0; i + 1 < parted.progress.size(); ++i)
      EXPECT_LT(parted.progress[i], cancel_from);
    EXPECT_FALSE(parted.other_thread);
  }
}

// A quote can hide a break, so a part may start inside quotes, which only the reading before
// it shows: parts read as if they started outside, and read on in order where that was wrong.
TEST(Parts, QuotedFilesAnswerAsReadingInOrderDoes) {
  const std::string ok = repeat("a,\"b\nc\",d\n", 300);
  // Lines of three fields inside one quoted field: read from outside, each would differ.
  const std::string hidden = "x,\"" + repeat("1,2,3\n", 600) + "\",z\n";
  struct Case {
    const char* what;
    test::Bytes bytes;
  };
  const Case cases[] = {
      {"all alike, with quoted breaks", ok},
      {"a differing record late", ok + "a,b\n" + ok},
      {"a long quoted field across parts", ok + hidden + ok},
      {"and a differing record after it", ok + hidden + ok + "a\n" + ok},
      {"and one hidden in it that does not count", hidden + ok + hidden},
      {"a quote left open", ok + "a,\"b\n" + repeat("c,d\n", 600)},
      {"a quote left open after a differing record", ok + "a\n" + ok + "\"" + ok},
      {"inch marks and doubled quotes", repeat("1,5\" x,\"a\"\"b\"\r\n", 700) + "1,2\r\n"},
  };
  for (const Case& c : cases) {
    for (const unsigned parts : {2u, 3u, 7u}) {
      for (const std::size_t block : {std::size_t{64}, std::size_t{1000}}) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << parts << " parts, block " << block);
        expect_as_in_order(c.bytes, {.parts = parts, .block = block, .quote = u'"'});
      }
    }
  }
}

// Many breaks inside quotes, so that cuts land inside quotes wherever the parts fall: fields
// over two lines, and over four, whose middle lines hold an even number of quotes as lines
// between records do. Each wrong start costs its part a second reading, and the answer, line
// number, progress and cancel stay those of reading in order.
TEST(Parts, ManyBreaksInsideQuotesAtEveryCut) {
  const std::string records = repeat("a,\"b\nc\",d\n", 7) + repeat("e,f,g\n", 3) +
                              "h,\"i\nj\"\"k\"\"\nl\nm\",n\n" + "o,\"p\n\nq\",r\n";
  const std::string ok = repeat(records, 40);
  struct Case {
    const char* what;
    std::string bytes;
    int fields = 3;
    std::optional<char16_t> escape = std::nullopt;
    bool skip_space = false;
    std::optional<char16_t> comment = std::nullopt;
  };
  const Case cases[] = {
      {"all alike", ok},
      {"a differing record in the middle", ok + "s,t,u,v\n" + ok},
      {"a differing record inside a field over lines", ok + "w,\"x\ny,z\",\n" + ok},
      {"a quote left open near the end", ok + ok + "a,\"b\n" + repeat("c,d\n", 30)},
      // Read from inside quotes or outside, each line is a record of two fields: a reading
      // from a wrong start never comes into step, and parts it went over are read again.
      {"alike from either side", repeat("\"a,b\n\",c\n", 60), 2},
      {"alike from either side, and a differing record",
       repeat("\"a,b\n\",c\n", 40) + "d\n" + repeat("\"a,b\n\",c\n", 20), 2},
      {"with escaped quotes and breaks",
       repeat("a,\"b\\\"\nc\",d\n" + repeat("e,\\\nf,g\n", 2), 120), 3, u'\\'},
      // Fields of several lines whose lines hold no quote, as addresses are: no LF between two
      // records has lines of even quote counts on both sides.
      {"fields of several lines without quotes in them",
       repeat("1,\"x, y\nz\nw\",k,\"n \"\"q\"\"\"\n2,\"x\ny, z\",n,\"\"\n", 60), 4},
      {"spaces before the quotes", repeat("a, \"b\nc\", d\n e,\"f,\ng\",h\n", 80), 3, std::nullopt,
       true},
      {"comment lines holding a quote", repeat("a,\"b\nc\",d\n# a \"note\ne,f,g\n#\"\n", 80), 3,
       std::nullopt, false, u'#'},
  };
  for (const Case& c : cases) {
    // A first record longer by a byte at a time, so that each cut lands on every kind of LF.
    for (std::size_t shift = 0; shift < records.size(); shift += 7) {
      std::string bytes = std::string(shift + 1, 'x');
      for (int f = 1; f < c.fields; ++f) bytes += ",y";
      bytes += "\n" + c.bytes;
      for (const unsigned parts : {2u, 4u, 8u}) {
        SCOPED_TRACE(testing::Message()
                     << c.what << ", shift " << shift << ", " << parts << " parts");
        expect_as_in_order(bytes, {.parts = parts,
                                   .block = 64,
                                   .quote = u'"',
                                   .escape = c.escape,
                                   .skip_space = c.skip_space,
                                   .comment = c.comment});
      }
    }
  }
  // Cancelled while parts read again what a wrong start made them read.
  const test::Bytes bytes = ok + ok;
  for (const std::uint64_t cancel_from :
       {std::uint64_t{100}, std::uint64_t{bytes.size() / 2}, std::uint64_t{bytes.size()}}) {
    SCOPED_TRACE(cancel_from);
    const Seen parted =
        run(bytes, {.parts = 8, .block = 64, .cancel_from = cancel_from, .quote = u'"'});
    EXPECT_EQ(parted.outcome.kind, Kind::Cancelled);
    ASSERT_FALSE(parted.progress.empty());
    EXPECT_TRUE(std::is_sorted(parted.progress.begin(), parted.progress.end()));
    EXPECT_LE(parted.progress.back(), bytes.size());
    EXPECT_FALSE(parted.other_thread);
  }
}

// Lines passed over above the table: no part starts among them, even where they are longer
// than a block, and the answer names the input's own line.
TEST(Parts, LinesPassedOverAnswerAsReadingInOrderDoes) {
  const std::string ok = repeat("a,\"b\nc\",d\n", 300);
  const std::string above = "\"Title " + std::string(300, 't') + "\n\n# x,y,z,w\r\n";
  struct Case {
    const char* what;
    test::Bytes bytes;
    Kind kind;
    std::uint64_t number;  // with the quote
  };
  const Case cases[] = {
      {"all alike", above + ok, Kind::DelimitedOk, 0},
      {"a differing record late", above + ok + "a,b\n" + ok, Kind::DelimitedMismatch, 604},
  };
  for (const Case& c : cases) {
    for (const unsigned parts : {2u, 7u}) {
      for (const std::size_t block : {std::size_t{64}, std::size_t{1000}}) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << parts << " parts, block " << block);
        const ::Run how{.parts = parts, .block = block, .quote = u'"', .skip = 3};
        const Seen seen = run(c.bytes, how);
        EXPECT_EQ(seen.outcome.kind, c.kind);
        EXPECT_EQ(seen.outcome.number, c.number);
        expect_as_in_order(c.bytes, how);
        // Without the quote each line of a record is one: the answer is the physical line.
        ::Run plain = how;
        plain.quote = std::nullopt;
        expect_as_in_order(c.bytes, plain);
      }
    }
  }
}

// With an escape, an LF may be escaped: a part that starts right after one starts inside a
// record, a wrong guess as one inside quotes is.
TEST(Parts, EscapedFilesAnswerAsReadingInOrderDoes) {
  const std::string ok = repeat("a\\,b,\"c\\\"d\",e\\\\\n\\\"f,\"g\nh\",i\n", 300);
  // Records of three fields whose lines after escaped breaks would have two, read on their own.
  const std::string hidden = "x,y,z" + repeat("\\\n1\\,2", 600) + "\n";
  const std::string hidden_crlf = "x,y,z" + repeat("\\\r\n1\\,2", 600) + "\r\n";
  struct Case {
    const char* what;
    test::Bytes bytes;
  };
  const Case cases[] = {
      {"all alike, with escapes", ok},
      {"a differing record late", ok + "a,b,c\n" + ok},
      {"a long record of escaped breaks across parts", ok + hidden + ok},
      {"and of escaped CR LFs", ok + hidden_crlf + ok},
      {"and a differing record after it", ok + hidden + ok + "a\n" + ok},
      {"escaped quotes that open nothing", repeat("\\\"a,b\n", 900) + "a,b,c\n"},
      {"an escaped closing quote leaves it open", ok + "a,\"b\\\"\n" + repeat("c,d\n", 600)},
  };
  for (const Case& c : cases) {
    for (const unsigned parts : {2u, 3u, 7u}) {
      for (const std::size_t block : {std::size_t{64}, std::size_t{1000}}) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << parts << " parts, block " << block);
        expect_as_in_order(c.bytes,
                           {.parts = parts, .block = block, .quote = u'"', .escape = u'\\'});
      }
    }
  }
  // Parts are not cut after an LF that follows an escape; after an escape of several bytes,
  // which the search for line starts does not see, they may be.
  const std::string e = "\xC3\xA9";
  const std::string ok_e = repeat("a" + e + ",b,\"c" + e + "\"d\",e\n", 300);
  const std::string hidden_e = "x,y,z" + repeat(e + "\n1" + e + ",2", 600) + "\n";
  for (const std::string& bytes : {ok_e + hidden_e + ok_e, ok_e + hidden_e + ok_e + "a\n" + ok_e}) {
    for (const unsigned parts : {2u, 3u, 7u}) {
      SCOPED_TRACE(testing::Message() << "escape \u00E9, " << parts << " parts");
      expect_as_in_order(bytes, {.parts = parts, .block = 64, .quote = u'"', .escape = u'\u00E9'});
    }
  }
}

// Threads of a pool, as the command keeps them for many files, that read the parts offered.
class Pool {
 public:
  explicit Pool(int threads) {
    for (int t = 0; t < threads; ++t) {
      threads_.emplace_back([this] {
        std::unique_lock lock(mutex_);
        for (;;) {
          wake_.wait(lock, [this] { return ending_ || shared.offered(); });
          if (ending_) return;
          lock.unlock();
          if (shared.help()) ++helped;
          lock.lock();
        }
      });
    }
  }
  ~Pool() {
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  check::SharedThreads shared{[this] {
    { const std::lock_guard lock(mutex_); }
    wake_.notify_all();
  }};
  std::atomic<int> helped{0};

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

TEST(Parts, ThreadsOfAPoolReadTheOfferedParts) {
  const std::string ok = repeat("alpha,beta,gamma\n", 400);
  const test::Bytes cases[] = {ok, ok + "a,b\n" + ok, ok + ok + "a,b,c,d",
                               "x,\"" + ok + "\",y\n" + ok};
  Pool pool(2);
  for (int round = 0; round < 20; ++round) {
    for (const test::Bytes& bytes : cases) {
      SCOPED_TRACE(round);
      expect_as_in_order(bytes, {.parts = 4, .block = 64, .quote = u'"', .shared = &pool.shared});
      expect_as_in_order(bytes, {.fixed = true, .parts = 3, .block = 128, .shared = &pool.shared});
    }
  }
  // Not every time (the scan's own thread may have read every part first), but over all these.
  EXPECT_GT(pool.helped, 0);
  // And with no thread idle, the scan reads its parts alone.
  check::SharedThreads busy({});
  expect_as_in_order(ok + "a,b\n" + ok, {.parts = 4, .block = 64, .shared = &busy});
}

TEST(Parts, OnlyWhereTheAnswerCanBePutTogether) {
  const test::Bytes bytes = repeat("a,\"b\nc\",d\n", 3000);
  // One smaller than parts_from is read in order.
  test::MemorySource small(bytes);
  small.positional = true;
  check::Options options = test::in_parts({}, 4, 128);
  options.parts_from = bytes.size();
  EXPECT_EQ(check::check_delimited(small, u",", options).kind, Kind::DelimitedOk);
  EXPECT_EQ(small.readers, 0);
}

// A sink that is not decisive but makes sinks for parts: it keeps the numbers of the lines
// that are not three units long and counts the rest. Its join refuses the parts from
// refuse_from on (a part whose figures it cannot take in), and the scan then reads from that
// part on in order, into the sink itself.
class Keeper final : public check::LineSink {
 public:
  explicit Keeper(std::size_t refuse_from) : refuse_from_(refuse_from) {}
  void line(const check::LineEvent& event) override { numbers.push_back(event.number); }
  bool done() const override { return false; }
  check::LineShape shape() const override { return {.known = true, .units = 3}; }
  void alike(const check::AlikeLines& lines) override {
    for (const std::uint64_t n : lines.breaks) counted += n;
  }
  std::unique_ptr<check::LineSink> part() const override {
    return std::make_unique<Keeper>(SIZE_MAX);
  }
  bool join(const check::LineSink& sink, std::uint64_t before) override {
    if (++joined_ >= refuse_from_) return false;
    const auto& part = static_cast<const Keeper&>(sink);
    counted += part.counted;
    for (const std::uint64_t n : part.numbers) numbers.push_back(n + before);
    return true;
  }

  std::vector<std::uint64_t> numbers;
  std::uint64_t counted = 0;

 private:
  std::size_t refuse_from_;
  std::size_t joined_ = 0;
};

TEST(Parts, ASinkThatCannotTakeAPartInHasTheRestReadInOrder) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += i % 17 == 0 ? "abcd\n" : i % 5 == 0 ? "\n" : "abc\n";
  text += "ab";
  check::ScanSummary in_order_summary;
  Keeper in_order(SIZE_MAX);
  {
    test::MemorySource source(text);
    in_order_summary = check::scan(source, u",", in_order);
  }
  for (const std::size_t refuse_from : {std::size_t{1}, std::size_t{2}, std::size_t{3}, SIZE_MAX}) {
    SCOPED_TRACE(refuse_from);
    Keeper keeper(refuse_from);
    test::MemorySource source(text);
    source.positional = true;
    Seen seen;
    const check::Options options = test::in_parts(
        test::watched(seen, [](std::uint64_t, std::size_t) { return false; }), 4, 512);
    const check::ScanSummary summary = check::scan(source, u",", keeper, options);
    EXPECT_GT(source.readers, 0);
    EXPECT_EQ(summary.end, check::ScanSummary::End::Input);
    EXPECT_EQ(summary.lines, in_order_summary.lines);
    EXPECT_EQ(summary.bytes, in_order_summary.bytes);
    EXPECT_EQ(keeper.numbers, in_order.numbers);
    EXPECT_EQ(keeper.counted, in_order.counted);
    EXPECT_TRUE(std::is_sorted(seen.progress.begin(), seen.progress.end()));
    EXPECT_FALSE(seen.other_thread);
  }
}

}  // namespace
