// The line-event seam: what each event says (number, counts, break, offsets, head), the summary
// of a run, who decides when it stops, and the choice of kernel tier.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support.h"
#include "unicode.h"

namespace {

using check::Break;
using test::Bytes;
using test::Form;

using test::kAllForms;

// One line of the test text: what it holds and the break that ends it, where Break::None is only
// for the last line.
struct Expected {
  std::u32string text;  // of the line
  Break ending;
};

// Seven lines cover every break kind, an empty line after LF and another between two CRs, a
// surrogate pair and a 300-unit line. Each event is checked against values worked out by encoding
// the same text, in every form, every available tier and every piece size.
TEST(LineEvents, NumberCountsBreakOffsetAndHeadInEveryEncodingAndTier) {
  const std::u32string long_line(300, U'\u00E9');
  const std::vector<Expected> lines = {{U"a,b", Break::CrLf},       {U"", Break::Lf},
                                       {U"\U0001F600,", Break::Cr}, {U"", Break::Cr},
                                       {long_line, Break::Lf},      {U"x,y,z", Break::CrLf},
                                       {U"tail", Break::None}};
  // Break::None maps to no text, so "tail" adds nothing after it and the whole text ends without a
  // break.
  const auto break_text = [](Break b) -> std::u32string {
    switch (b) {
      case Break::Lf:
        return U"\n";
      case Break::CrLf:
        return U"\r\n";
      case Break::Cr:
        return U"\r";
      case Break::None:
        break;
    }
    return U"";
  };
  std::u32string text;
  for (const auto& l : lines) text += l.text + break_text(l.ending);

  for (const Form form : kAllForms) {
    const Bytes bytes = test::encode(text, form);
    // The bytes encode writes for empty text. They are cut from each line's own encoding below, so
    // stored holds just that line's bytes.
    const std::size_t mark = test::encode(U"", form).size();
    for (const check::Kernel tier : check::available_kernels()) {
      // Pieces of 1 and 7 bytes split multi-byte units and CR LF pairs across feeds; bytes.size()
      // feeds the whole text at once.
      for (const std::size_t piece :
           {std::size_t{1}, std::size_t{7}, std::size_t{64}, bytes.size()}) {
        // The true asks the sink to keep each line's head.
        test::RecordSink record(true);
        check::detail::Scanner scanner(u",", record, tier);
        test::feed_in_pieces(scanner, bytes, {piece});
        const std::string where = std::string(test::name(form)) + ", " + check::kernel_name(tier) +
                                  ", pieces of " + std::to_string(piece);
        ASSERT_EQ(record.lines.size(), lines.size()) << where;
        std::u32string before;
        for (std::size_t i = 0; i < lines.size(); ++i) {
          const check::LineEvent& e = record.lines[i].event;
          const Bytes stored = test::encode(lines[i].text, form).substr(mark);
          // The offset is the encoded size of all earlier lines with their breaks, whatever encode
          // puts before them included; in UTF-8 the second line starts after the 5 bytes of
          // "a,b\r\n" plus that prefix.
          const std::size_t offset = test::encode(before, form).size();
          EXPECT_EQ(e.number, i + 1) << where;
          // Units are UTF-16 code units, found by halving the Utf16LE encoding and taking one away
          // for the two-byte mark encode writes there; "\U0001F600," thus counts 3.
          EXPECT_EQ(e.units, test::encode(lines[i].text, Form::Utf16LE).size() / 2 - 1) << where;
          EXPECT_EQ(e.delimiters, std::count(lines[i].text.begin(), lines[i].text.end(), U','))
              << where;
          EXPECT_EQ(e.ending, lines[i].ending) << where << ", line " << i + 1;
          EXPECT_EQ(e.offset, offset) << where << ", line " << i + 1;
          const std::size_t next =
              test::encode(before + lines[i].text + break_text(lines[i].ending), form).size();
          EXPECT_EQ(e.next, next) << where << ", line " << i + 1;
          EXPECT_TRUE(e.complete) << where;
          // The head is at most kHeadBytes of the line's own bytes, break left out; the 300-unit
          // line checks the cut.
          EXPECT_EQ(record.lines[i].head, stored.substr(0, check::LineSink::kHeadBytes))
              << where << ", line " << i + 1;
          before += lines[i].text + break_text(lines[i].ending);
        }
        EXPECT_EQ(scanner.lines(), lines.size()) << where;
      }
    }
  }
}

TEST(LineEvents, NoHeadsUnlessAsked) {
  test::RecordSink record(false);
  check::detail::Scanner scanner(u",", record);
  test::feed_in_pieces(scanner, "abc\ndef", {});
  ASSERT_EQ(record.lines.size(), 2u);
  EXPECT_TRUE(record.lines[0].head.empty());
  // "abc\n" is 4 bytes, so offsets are still given without heads.
  EXPECT_EQ(record.lines[1].event.offset, 4u);
}

// Done after a given number of lines; counts what it was given.
class StopAfter final : public check::LineSink {
 public:
  // A limit of 0 makes the sink done before any line.
  explicit StopAfter(std::uint64_t lines) : stop_(lines) {}
  void line(const check::LineEvent&) override { ++seen; }
  bool done() const override { return seen >= stop_; }
  std::uint64_t seen = 0;

 private:
  std::uint64_t stop_;
};

// Gives a limit of 3 units and decides on the first line past it.
class Limited final : public check::LineSink {
 public:
  void line(const check::LineEvent& event) override {
    events.push_back(event);
    // Only a line of more than 3 units decides, so a short first line lets the scan go on.
    if (event.units > 3) decided = true;
  }
  bool done() const override { return decided; }
  check::LineLimits limits() const override { return {3, check::LineLimits::kNone}; }
  std::vector<check::LineEvent> events;
  bool decided = false;
};

// With 100-byte blocks the first holds "abc\n" and 96 x's. The second line is already past 3 units
// there, so it is handed on unfinished with 96 units and no break. The sink then decides, and the
// second block is never read.
TEST(LineEvents, ALinePastTheSinksLimitsIsHandedOnUnfinished) {
  test::MemorySource source("abc\n" + Bytes(5000, 'x') + "\n");
  Limited sink;
  check::Options options;
  options.block_size = 100;
  const check::ScanSummary s = check::scan(source, u",", sink, options);
  EXPECT_EQ(s.end, check::ScanSummary::End::Decided);
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_TRUE(sink.events[0].complete);
  EXPECT_FALSE(sink.events[1].complete);
  EXPECT_EQ(sink.events[1].number, 2u);
  EXPECT_EQ(sink.events[1].units, 96u);  // what the first block held of it
  EXPECT_EQ(sink.events[1].ending, Break::None);
  EXPECT_EQ(source.consumed(), 100u);
}

TEST(ScanSummary, SaysHowTheRunEndedAndWhatItRead) {
  using End = check::ScanSummary::End;
  {
    // A hand-written FF FE mark in front of the Utf16LE text, whose own two-byte mark is cut off.
    const Bytes bytes = test::hex("FF FE") + test::encode(U"a\nb\n", Form::Utf16LE).substr(2);
    test::MemorySource source(bytes);
    StopAfter sink(100);
    const check::ScanSummary s = check::scan(source, u",", sink);
    EXPECT_EQ(s.end, End::Input);
    EXPECT_EQ(s.encoding, check::Encoding::Utf16LE);
    EXPECT_TRUE(s.byte_order_mark);
    EXPECT_EQ(s.bytes, bytes.size());
    EXPECT_EQ(s.lines, 3u);
    EXPECT_EQ(s.replaced, 0u);
  }
  {
    // Each maximal ill-formed subsequence is one replacement; no mark.
    const Bytes bytes = Bytes("caf") + test::hex("E9") + "\n" + test::hex("E2 82") + "x" +
                        test::hex("80 80") + "\n" + test::hex("F0 9F");
    // Five replacements: E9 before the break, E2 82 cut short by x, each of the two stray 80
    // bytes, and F0 9F cut short by the end. Every tier must agree on them.
    for (const check::Kernel tier : check::available_kernels()) {
      test::MemorySource source(bytes, {5});
      StopAfter sink(100);
      check::Options options;
      options.kernel = tier;
      const check::ScanSummary s = check::scan(source, u",", sink, options);
      EXPECT_EQ(s.encoding, check::Encoding::Utf8);
      EXPECT_FALSE(s.byte_order_mark);
      EXPECT_EQ(s.replaced, 5u) << check::kernel_name(tier);
      EXPECT_EQ(s.lines, 3u);
    }
  }
  {
    // The sink decides; the scanner reads no further block.
    Bytes bytes = "a\nb\nc\n" + Bytes(1000, 'x');
    test::MemorySource source(bytes);
    StopAfter sink(2);
    check::Options options;
    options.block_size = 16;
    const check::ScanSummary s = check::scan(source, u",", sink, options);
    EXPECT_EQ(s.end, End::Decided);
    EXPECT_EQ(sink.seen, 2u);
    EXPECT_EQ(s.lines, 2u);
    EXPECT_EQ(source.consumed(), 16u);
  }
  {
    // The read fails at byte 4, just after "a\nb\n": two lines are complete and "c" is never read.
    test::MemorySource source("a\nb\nc", {}, 4, EIO);
    StopAfter sink(100);
    const check::ScanSummary s = check::scan(source, u",", sink);
    EXPECT_EQ(s.end, End::ReadError);
    EXPECT_EQ(s.error, EIO);
    EXPECT_EQ(s.lines, 2u);
  }
  {
    test::MemorySource source("a\nb\nc");
    StopAfter sink(100);
    check::Options options;
    // A progress call that returns false cancels the run.
    options.progress = [](std::uint64_t) { return false; };
    EXPECT_EQ(check::scan(source, u",", sink, options).end, End::Cancelled);
  }
}

// The last CR could still be followed by LF in a later read, yet when the read fails it ends its
// line: two lines.
TEST(ScanSummary, ALineEndedByACrBeforeAReadErrorIsComplete) {
  test::MemorySource source("a\rb\r", {}, 4, EIO);
  StopAfter sink(100);
  EXPECT_EQ(check::scan(source, u",", sink).lines, 2u);
}

TEST(Kernels, EveryTierRunsAndOnlyAvailableOnesAreChosen) {
  const std::vector<check::Kernel> tiers = check::available_kernels();
  ASSERT_FALSE(tiers.empty());
  // The scalar tier is always listed first, so the widest available one is last.
  EXPECT_EQ(tiers.front(), check::Kernel::Scalar);
  for (const check::Kernel k :
       {check::Kernel::Scalar, check::Kernel::Sse2, check::Kernel::Avx2, check::Kernel::Avx512}) {
    const bool listed = std::find(tiers.begin(), tiers.end(), k) != tiers.end();
    EXPECT_EQ(check::kernel_available(k), listed) << check::kernel_name(k);
  }
  // ORDANO_KERNEL, set by the ctest runs of this test: a tier that runs here is taken, any
  // other value ignored for the widest tier.
  const char* forced = std::getenv("ORDANO_KERNEL");
  // The widest listed tier is expected unless ORDANO_KERNEL names a listed one.
  check::Kernel expected = tiers.back();
  for (const check::Kernel k : tiers) {
    if (forced != nullptr && std::string(forced) == check::kernel_name(k)) expected = k;
  }
  EXPECT_EQ(check::default_kernel(), expected) << (forced ? forced : "(unset)");
}

TEST(Unicode, TextToUtf16UnitsForTheFrontEnds) {
  namespace u = check::unicode;
  const struct {
    const char* utf8;
    std::optional<std::u16string> units;
  } cases[] = {
      {"", u""},
      {",", u","},
      {"\xC2\xA7", u"\u00A7"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xC3\xA9", u"a\u00E9"},
      {"\xC0\xAF", std::nullopt},          // overlong
      {"\xE2\x82", std::nullopt},          // cut short
      {"\xED\xA0\x80", std::nullopt},      // a surrogate
      {"\xF4\x90\x80\x80", std::nullopt},  // beyond U+10FFFF
      {"\xE9", std::nullopt},              // Latin-1
  };
  for (const auto& c : cases) EXPECT_EQ(u::utf8_to_utf16(c.utf8), c.units) << c.utf8;
  EXPECT_EQ(u::utf8_code_points("e\xCC\x81")->size(), 2u);  // e and a combining accent
  EXPECT_EQ(u::wide_to_utf16(L"a\U0001F600"), u"a\U0001F600");
  // A value beyond U+10FFFF becomes U+FFFD.
  EXPECT_EQ(u::to_utf16(std::u32string(1, char32_t{0x110000})), u"\uFFFD");
  // The expected lead-byte table: 0 for continuation bytes 80 to BF, for C0 and C1, which only
  // start overlong forms, and for F5 and above, which would start values beyond U+10FFFF.
  for (unsigned b = 0; b < 256; ++b) {
    const int expected = b < 0x80   ? 1
                         : b < 0xC2 ? 0
                         : b < 0xE0 ? 2
                         : b < 0xF0 ? 3
                         : b < 0xF5 ? 4
                                    : 0;
    EXPECT_EQ(u::utf8_length(static_cast<std::uint8_t>(b)), expected) << b;
  }
}

}  // namespace
