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

constexpr Form kAllForms[] = {Form::Utf8,    Form::Utf8Bom, Form::Utf16LE,
                              Form::Utf16BE, Form::Utf32LE, Form::Utf32BE};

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
      {U"a\U0001F600b", u"\U0001F600", 3},  // each unit of a pair is in the set
  };
  for (const auto& c : cases) {
    for (const Form form : kAllForms) {
      const auto lines = test::scan_lines(test::encode(c.line, form), c.delimiters);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0].delimiters + 1, c.count) << test::name(form) << ", case " << &c - cases;
    }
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

TEST(Checks, MismatchInAUtf16FileWithACustomDelimiter) {
  const Bytes bytes =
      test::encode(U"a\u00A7bc\r\n\u00E9\u00A7\U0001F600\r\nabcd\r\n", Form::Utf16BE);
  EXPECT_EQ(delimited(bytes, u"\u00A7").number, 3u);
  EXPECT_EQ(fixed(bytes).kind, Kind::FixedOk);
}

}  // namespace
