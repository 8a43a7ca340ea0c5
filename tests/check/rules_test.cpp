// How bytes become lines, lengths and field counts; and the two checks over files given by their
// lines. Each table runs through the whole engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model.h"
#include "support.h"

namespace {

using check::Kind;
using test::Bytes;
using test::Form;
using test::hex;
using Lengths = std::vector<std::uint64_t>;

using test::kAllForms;

struct Decoding {
  const char* name;
  Bytes bytes;
  check::Encoding encoding;
  Lengths lengths;
};

TEST(Decoding, ByteOrderMarksChooseTheEncodingAndAreNotPartOfTheFirstLine) {
  using E = check::Encoding;
  const Decoding cases[] = {
      {"UTF-8 mark, CR LF lines", hex("EF BB BF") + "abc\r\nabc\r\n", E::Utf8, {3, 3, 0}},
      {"UTF-16LE mark", test::encode(U"abc\r\nabc\r\n", Form::Utf16LE), E::Utf16LE, {3, 3, 0}},
      {"UTF-16BE mark", test::encode(U"abc\r\nabc\r\n", Form::Utf16BE), E::Utf16BE, {3, 3, 0}},
      {"UTF-32LE mark", hex("FF FE 00 00 61 00 00 00"), E::Utf32LE, {1}},
      {"UTF-32BE mark", hex("00 00 FE FF 00 00 00 61 00 00 00 0A"), E::Utf32BE, {1, 0}},
      {"FF FE then not two zeros is UTF-16LE", hex("FF FE 00 D8 61 00"), E::Utf16LE, {2}},
      {"FF FE 00 at the end is UTF-16LE with an odd byte", hex("FF FE 00"), E::Utf16LE, {1}},
      {"a mark alone is an empty file", hex("FF FE"), E::Utf16LE, {0}},
      {"no mark is UTF-8", "abc", E::Utf8, {3}},
      {"one byte is UTF-8", hex("FE"), E::Utf8, {1}},
      {"part of a UTF-32 mark is UTF-8", hex("00 00 FE"), E::Utf8, {3}},
      {"part of the UTF-8 mark is an ill-formed sequence", hex("EF BB"), E::Utf8, {1}},
      {"U+FEFF after the mark is a character", hex("EF BB BF EF BB BF") + "a", E::Utf8, {2}},
      {"empty file", "", E::Utf8, {0}},
      // The table's own rule: UTF-16LE text that begins with U+0000 reads as UTF-32LE.
      {"UTF-16LE mark then U+0000", hex("FF FE 00 00 61 00"), E::Utf32LE, {1}},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      test::RecordSink record;
      check::detail::Scanner scanner(u",", record);
      test::feed_in_pieces(scanner, c.bytes, {piece});
      EXPECT_EQ(scanner.encoding(), c.encoding) << c.name << ", pieces of " << piece;
      EXPECT_EQ(test::lengths(record.counts()), c.lengths) << c.name << ", pieces of " << piece;
    }
  }
}

struct Breaks {
  std::u32string text;
  Lengths lengths;  // of the lines delivered, in order
};

TEST(LineBreaks, LfCrLfAndLoneCrInEveryEncoding) {
  const Breaks cases[] = {
      {U"", {0}},
      {U"a", {1}},
      {U"a\n", {1, 0}},
      {U"a\r\n", {1, 0}},
      {U"a\r", {1}},
      {U"a\nbb", {1, 2}},
      {U"a\rbb", {1, 2}},
      {U"a\n\rbb", {1, 0, 2}},
      {U"a\r\r\nbb", {1, 0, 2}},
      {U"\n\n", {0, 0, 0}},
      {U"a\nbb\n", {1, 2, 0}},
      {U"\r", {0}},
      {U"\n", {0, 0}},
      // Other control and separator characters end nothing.
      {U"a\fb\vc\x1A"
       U"d\x85"
       U"e\u2028f\u2029g",
       {13}},
  };
  for (const auto& c : cases) {
    for (const Form form : kAllForms) {
      const Bytes bytes = test::encode(c.text, form);
      EXPECT_EQ(test::lengths(test::scan_lines(bytes, u",")), c.lengths)
          << test::name(form) << ", case " << &c - cases;
      // A CR at the end of one read and its LF at the start of the next are still one break.
      EXPECT_EQ(test::lengths(test::scan_lines(bytes, u",", {1})), c.lengths)
          << test::name(form) << " byte by byte, case " << &c - cases;
    }
  }
}

TEST(Lengths, CountUtf16UnitsWithNothingTrimmed) {
  const Breaks cases[] = {
      {U"a\tb", {3}},
      {U"ab ", {3}},
      {U" \t ", {3}},
      {U"\u00E9\u20AC", {2}},             // two- and three-byte characters count 1 each
      {U"\U0001F600", {2}},               // beyond U+FFFF: a surrogate pair
      {U"x\U0001F600\ny", {3, 1}},        // and it stays within its line
      {std::u32string(U"a\0b", 3), {3}},  // NUL is an ordinary character
      {std::u32string(U"\f\0", 2), {2}},
      {U"\f", {1}},
  };
  for (const auto& c : cases) {
    for (const Form form : kAllForms) {
      EXPECT_EQ(test::lengths(test::scan_lines(test::encode(c.text, form), u",")), c.lengths)
          << test::name(form) << ", case " << &c - cases;
    }
  }
}

struct Fields {
  std::u32string line;
  std::u16string delimiters;
  std::uint64_t count;
};

TEST(FieldCounts, EveryDelimiterUnitSeparatesTwoFields) {
  const Fields cases[] = {
      {U"a,b,c", u",", 3},
      {U"a,,c", u",", 3},
      {U",a", u",", 2},
      {U"a,", u",", 2},
      {U",", u",", 2},
      {U",,", u",", 3},
      {U"abc", u",", 1},
      {U"a;b,c", u",", 2},
      {U"a;b,c", u",;", 3},
      {U"a  b", u" ", 3},
      {U"a\t\tb", u"\t", 3},
      {U" ", u",", 1},
      {U"FaF", u"F", 3},
      {U"FaF", u"f", 1},                    // exact, case-sensitive
      {U"\"a,b\",c", u",", 3},              // no quoting
      {U"one two three", u"\t", 1},         // spaces are ordinary with the tab
      {U"a\u00A7b\u00A7c", u"\u00A7", 3},   // a non-ASCII delimiter in every encoding
      {U"a\U0001F600b", u"\U0001F600", 2},  // a character beyond U+FFFF is one delimiter
  };
  for (const auto& c : cases) {
    for (const Form form : kAllForms) {
      const auto lines = test::scan_lines(test::encode(c.line, form), c.delimiters);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0].delimiters + 1, c.count) << test::name(form) << ", case " << &c - cases;
    }
  }
}

// A delimiter beyond U+FFFF matches only as its whole surrogate pair, once; a unit of the line
// that is half of it is no delimiter. Units of the delimiter text that are no pair keep the unit
// rule, a lone surrogate too. Every encoding, every kernel tier, lines across block edges.
TEST(FieldCounts, ADelimiterBeyondUffffMatchesOnlyAsItsWholePair) {
  struct Astral {
    std::u32string line;  // code points; a surrogate value is written as it is
    std::u16string delimiters;
    std::uint64_t count;
    bool utf16_only;  // a lone surrogate in the line: only UTF-16 stores one as it stands
  };
  std::u32string long_line;
  for (int i = 0; i < 100; ++i) long_line += U"ab\U0001F600\U0001F601";
  const Astral cases[] = {
      {U"\U0001F600", u"\U0001F600", 1, false},
      {U"a\U0001F600b\U0001F600c", u"\U0001F600", 2, false},
      {U"\U0001F601", u"\U0001F600", 0, false},  // the same high half
      {U"\U0001F400", u"\U0001F600", 0, false},  // the same low half
      {U"\U0001F600\U0001F600", u"\U0001F600", 2, false},
      {U"\U0001F600,\U0001F601", u"\U0001F600,", 2, false},
      {U"x\U0001F600\U0001F601", u"\U0001F601\U0001F600", 2, false},
      {long_line, u"\U0001F600", 100, false},
      {long_line, u"\U0001F601,", 100, false},
      {U"\U0001F600", u"\xD83D", 1, false},  // a lone surrogate in the text keeps the unit rule
      {U"\U0001F600", u"\U0001F600\xD83D", 2, false},
      {std::u32string{0xD83D, U'a', 0xDE00}, u"\U0001F600", 0, true},
      {std::u32string{0xDE00, 0xD83D}, u"\U0001F600", 0, true},
      {std::u32string{0xD83D, 0xD83D, 0xDE00}, u"\U0001F600", 1, true},
  };
  for (const auto& c : cases) {
    for (const Form form : kAllForms) {
      const bool utf16 = form == Form::Utf16LE || form == Form::Utf16BE;
      if (c.utf16_only && !utf16) continue;
      const Bytes bytes = test::encode(c.line, form);
      EXPECT_EQ(model::lines(bytes, c.delimiters)[0].delimiters, c.count)
          << "model, " << test::name(form) << ", case " << &c - cases;
      for (const check::Kernel tier : check::available_kernels()) {
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{3}, std::size_t{70}, bytes.size()}) {
          const auto lines = test::scan_lines(bytes, c.delimiters, {piece}, tier);
          ASSERT_FALSE(lines.empty());
          EXPECT_EQ(lines[0].delimiters, c.count)
              << test::name(form) << ", case " << &c - cases << ", " << check::kernel_name(tier)
              << ", pieces of " << piece;
        }
      }
    }
  }
  // A pair cut by a line break is no delimiter.
  const Bytes cut = test::encode(std::u32string{0xD83D, U'\n', 0xDE00}, Form::Utf16LE);
  EXPECT_EQ(test::scan_lines(cut, u"\U0001F600"), (std::vector<test::LineCounts>{{1, 0}, {1, 0}}));
}

TEST(Delimited, ADelimiterBeyondUffffDecidesAsOneCharacter) {
  for (const check::Kernel tier : check::available_kernels()) {
    check::Options options;
    options.kernel = tier;
    // The first line holds U+1F601, which shares its high half with the delimiter U+1F600.
    test::MemorySource first(hex("F0 9F 98 81"));
    EXPECT_EQ(check::check_delimited(first, u"\U0001F600", options).kind,
              Kind::FirstLineNoDelimiter);
    // Two fields, then a line of two U+1F601 and so of one field.
    test::MemorySource second(hex("F0 9F 98 80 0A F0 9F 98 81 F0 9F 98 81"));
    const check::Outcome outcome = check::check_delimited(second, u"\U0001F600", options);
    EXPECT_EQ(outcome.kind, Kind::DelimitedMismatch);
    EXPECT_EQ(outcome.number, 2u);
  }
}

TEST(FieldCounts, NulAndDelimitersAfterItCount) {
  const Bytes line("a,\0,b", 5);
  EXPECT_EQ(test::scan_lines(line, u",")[0], (test::LineCounts{5, 2}));
}

struct IllFormed {
  const char* name;
  Bytes bytes;
  std::vector<test::LineCounts> lines;  // with the delimiter U+FFFD, to see where they are
};

TEST(IllFormed, EachMaximalIllFormedSubsequenceIsOneReplacementCharacter) {
  const IllFormed cases[] = {
      {"stray continuation byte", Bytes("a") + hex("80") + "b", {{3, 1}}},
      {"Latin-1 letter at the end", Bytes("caf") + hex("E9"), {{4, 1}}},
      {"Latin-1 letter before a letter", Bytes("caf") + hex("E9") + "s", {{5, 1}}},
      {"truncated two-byte at the end", hex("C3"), {{1, 1}}},
      {"truncated three-byte", hex("E2 82") + "a", {{2, 1}}},
      {"truncated four-byte", hex("F0 9F 98") + "a", {{2, 1}}},
      {"line break ends a truncated sequence",
       hex("E2 82") + "\n" + hex("82 AC"),
       {{1, 1}, {2, 2}}},
      {"CR ends one too", hex("F0 9F") + "\r\n" + "x", {{1, 1}, {1, 0}}},
      {"surrogate code point", hex("ED A0 80"), {{3, 3}}},
      {"overlong two-byte", hex("C0 AF"), {{2, 2}}},
      {"overlong three-byte", hex("E0 80 AF"), {{3, 3}}},
      {"beyond U+10FFFF", hex("F4 90 80 80"), {{4, 4}}},
      {"F5 and above", hex("F5 FF") + "a", {{3, 2}}},
      {"highest code point is fine", hex("F4 8F BF BF"), {{2, 0}}},
      {"real U+FFFD is a delimiter too", hex("EF BF BD"), {{1, 1}}},
      {"UTF-16 odd trailing byte", hex("FF FE 61 00 62"), {{2, 1}}},
      {"UTF-16 unpaired surrogates count as they stand", hex("FF FE 00 D8 61 00 00 DC"), {{3, 0}}},
      {"UTF-32 surrogate value", hex("FF FE 00 00 00 D8 00 00"), {{1, 1}}},
      {"UTF-32 beyond U+10FFFF", hex("00 00 FE FF 00 11 00 00 FF FF FF FF"), {{2, 2}}},
      {"UTF-32 trailing bytes", hex("FF FE 00 00 61 00 00 00 0A 00"), {{2, 1}}},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
      EXPECT_EQ(test::scan_lines(c.bytes, u"\uFFFD", {piece}), c.lines)
          << c.name << ", pieces of " << piece;
    }
  }
}

// A file given by its lines, each line made of ASCII letters and commas.
Bytes file_of(const std::vector<std::string>& lines, bool final_break) {
  Bytes out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || final_break) out += '\n';
  }
  return out;
}

struct Example {
  std::vector<std::string> lines;
  Kind kind;
  std::uint64_t number;
};

check::Outcome fixed(const Bytes& bytes) {
  test::MemorySource source(bytes);
  return check::check_fixed_width(source);
}

check::Outcome delimited(const Bytes& bytes, std::u16string_view delimiters = u",") {
  test::MemorySource source(bytes);
  return check::check_delimited(source, delimiters);
}

TEST(FixedWidth, ExamplesByLineLength) {
  const Example cases[] = {
      {{"aaa", "aaa", "aaa"}, Kind::FixedOk, 0},
      {{"aaa", "aaaa"}, Kind::FixedMismatch, 2},
      {{"aaa", "", "aaaa"}, Kind::FixedMismatch, 2},  // empty lines are not counted
      {{"", "", "aaa", "aa"}, Kind::FixedMismatch, 2},
      {{"aaa", "aa", "aaaaaa"}, Kind::FixedMismatch, 2},
      {{"aaa", "aaa", "aa"}, Kind::FixedMismatch, 3},
      {{"", "aaa", ""}, Kind::FixedOk, 0},
      {{}, Kind::FixedOk, 0},
      {{"", "", ""}, Kind::FixedOk, 0},
      {{"ab ", "abc"}, Kind::FixedOk, 0},
      {{"a\tb", "abc"}, Kind::FixedOk, 0},
  };
  for (const auto& c : cases) {
    for (const bool final_break : {false, true}) {
      const check::Outcome got = fixed(file_of(c.lines, final_break));
      EXPECT_EQ(got.kind, c.kind) << "case " << &c - cases << ", final break " << final_break;
      EXPECT_EQ(got.number, c.number) << "case " << &c - cases << ", final break " << final_break;
    }
  }
}

TEST(Delimited, ExamplesByFieldCount) {
  const Example cases[] = {
      {{"a,b,c", "a,b,c", "a,b,c"}, Kind::DelimitedOk, 0},
      {{"a,b,c", "a,b,c,d"}, Kind::DelimitedMismatch, 2},
      {{"a,b,c", "", "a,b,c,d"}, Kind::DelimitedMismatch, 3},  // the empty line is counted
      {{"", "", "a,b,c", "a,b"}, Kind::DelimitedMismatch, 4},
      {{"a,b,c", "a,b", "a,b,c,d,e"}, Kind::DelimitedMismatch, 2},
      {{"a,b,c", "a,b,c", "a,b"}, Kind::DelimitedMismatch, 3},
      {{"a", "a,b,c", "a,b,c"}, Kind::FirstLineNoDelimiter, 0},
      {{"", "a", "a,b,c"}, Kind::FirstLineNoDelimiter, 0},
      {{"a,b,c", "a"}, Kind::DelimitedMismatch, 2},
      {{"a,b"}, Kind::DelimitedOk, 0},
      {{}, Kind::DelimitedOk, 0},
      {{"", ""}, Kind::DelimitedOk, 0},
  };
  for (const auto& c : cases) {
    for (const bool final_break : {false, true}) {
      const check::Outcome got = delimited(file_of(c.lines, final_break));
      EXPECT_EQ(got.kind, c.kind) << "case " << &c - cases << ", final break " << final_break;
      EXPECT_EQ(got.number, c.number) << "case " << &c - cases << ", final break " << final_break;
    }
  }
}

TEST(Delimited, EmptyDelimiterReadsNothing) {
  test::MemorySource source("a,b\n");
  EXPECT_EQ(check::check_delimited(source, u"").kind, Kind::NoDelimiter);
  EXPECT_EQ(source.reads(), 0);
}

TEST(Checks, StopReadingAtTheFirstMismatch) {
  // The mismatch is in the first block; the following blocks are never asked for.
  Bytes bytes = file_of({"a,b", "a,b,c"}, true);
  bytes += Bytes(1 << 16, 'x');
  test::MemorySource source(bytes);
  check::Options options;
  options.block_size = 64;
  EXPECT_EQ(check::check_delimited(source, u",", options).number, 2u);
  EXPECT_EQ(source.consumed(), 64u);
}

// A line already longer than the first (fixed width), or with more fields (delimited), differs
// whatever follows: the run stops in the block where that shows, long before the line ends, and
// answers as if it had read the whole line.
TEST(Checks, ALineThatCanOnlyDifferIsDecidedBeforeItsEnd) {
  struct Early {
    const char* name;
    bool fixed;
    Bytes bytes;
    Kind kind;
    std::uint64_t number;
  };
  Bytes fields;
  while (fields.size() < (1u << 20)) fields += "a,b,";
  const Early cases[] = {
      {"fixed, long second line", true, "a\n" + Bytes(1 << 20, 'x'), Kind::FixedMismatch, 2},
      {"fixed, after empty lines", true, "\n\nab\r\n\r\n" + Bytes(1 << 20, 'x'),
       Kind::FixedMismatch, 2},
      {"delimited, many fields", false, "a,b\n" + fields, Kind::DelimitedMismatch, 2},
      {"delimited, after empty lines", false, "\n\na,b\n\n" + fields, Kind::DelimitedMismatch, 5},
      {"UTF-16, fixed", true,
       test::encode(U"ab\n" + std::u32string(1 << 19, U'\u00E9'), Form::Utf16LE),
       Kind::FixedMismatch, 2},
  };
  for (const auto& c : cases) {
    for (const check::Kernel tier : check::available_kernels()) {
      test::MemorySource source(c.bytes);
      check::Options options;
      options.block_size = 64;
      options.kernel = tier;
      const check::Outcome got = c.fixed ? check::check_fixed_width(source, options)
                                         : check::check_delimited(source, u",", options);
      EXPECT_EQ(got.kind, c.kind) << c.name;
      EXPECT_EQ(got.number, c.number) << c.name;
      EXPECT_LE(source.consumed(), 128u) << c.name << ", " << check::kernel_name(tier);
    }
  }
  // A line that is not longer yet may still come out equal: it is read to its end.
  test::MemorySource equal(Bytes(1000, 'a') + "\n" + Bytes(1000, 'b'));
  check::Options options;
  options.block_size = 64;
  EXPECT_EQ(check::check_fixed_width(equal, options).kind, Kind::FixedOk);
  EXPECT_EQ(equal.consumed(), 2001u);
}

TEST(Checks, MismatchInAUtf16FileWithACustomDelimiter) {
  const Bytes bytes =
      test::encode(U"a\u00A7bc\r\n\u00E9\u00A7\U0001F600\r\nabcd\r\n", Form::Utf16BE);
  EXPECT_EQ(delimited(bytes, u"\u00A7").number, 3u);
  EXPECT_EQ(fixed(bytes).kind, Kind::FixedOk);
}

}  // namespace
