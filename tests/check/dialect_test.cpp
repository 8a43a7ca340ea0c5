// The rules a loader's dialect adds to delimiters and quotes: comment lines, spaces passed over
// where a field starts, and a declared encoding. Tables through the whole engine in every form,
// tier and size of read, and reading in parts against reading in order.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace {

using check::Encoding;
using check::Kind;
using test::Bytes;
using test::Form;

// Test-side description of a dialect; `fixed` picks the fixed-width check in check_with, and every
// other field is copied into check::Options by options_of.
struct Dialect {
  std::optional<char16_t> quote = std::nullopt;
  std::optional<char16_t> comment = std::nullopt;
  bool skip_space = false;
  std::uint64_t skip = 0;
  std::optional<Encoding> encoding = std::nullopt;
  bool fixed = false;
};

// Copies all of the dialect except `fixed`; a default Dialect leaves quote, comment and encoding
// unset, no space skipping and no lines passed over.
check::Options options_of(const Dialect& d) {
  check::Options options;
  options.quote = d.quote;
  options.comment = d.comment;
  options.skip_initial_space = d.skip_space;
  options.skip_lines = d.skip;
  options.encoding = d.encoding;
  return options;
}

// Runs one check over in-memory bytes that are read in pieces of `piece` bytes. The delimited
// check always uses a comma as its only delimiter.
check::Outcome check_with(const Bytes& bytes, const Dialect& d, check::Kernel tier,
                          std::size_t piece, unsigned parts = 1) {
  test::MemorySource source(bytes, {piece});
  // The source is marked positional for every call, so the same source also serves when `parts`
  // asks for reading in parts.
  source.positional = true;
  check::Options options = options_of(d);
  options.kernel = tier;
  // Only with more than one part are the options rewritten by test::in_parts; with one part the
  // read is in order.
  if (parts > 1) options = test::in_parts(options, parts, 64);
  // Reads of one byte are paired with a block size of 2.
  if (piece == 1) options.block_size = 2;
  return d.fixed ? check::check_fixed_width(source, options)
                 : check::check_delimited(source, u",", options);
}

// One expected outcome: `number` is 0 for the Ok kinds and otherwise the line that check_with
// reports.
struct Case {
  const char* name;
  std::u32string text;
  Dialect dialect;
  Kind kind;
  std::uint64_t number;
};

// Each case runs once per encoding form, per available kernel and per read size of 1, 3 and 1000
// bytes. Each failure names all four, so a single failing combination can be picked out.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (const Form form : test::kAllForms) {
      const Bytes bytes = test::encode(c.text, form);
      for (const check::Kernel tier : check::available_kernels()) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
          const check::Outcome got = check_with(bytes, c.dialect, tier, piece);
          EXPECT_EQ(got.kind, c.kind) << c.name << ", " << test::name(form) << ", "
                                      << check::kernel_name(tier) << ", pieces of " << piece;
          EXPECT_EQ(got.number, c.number) << c.name << ", " << test::name(form) << ", "
                                          << check::kernel_name(tier) << ", pieces of " << piece;
        }
      }
    }
  }
}

constexpr Dialect kHash{.comment = u'#'};
constexpr Dialect kHashQuoted{.quote = u'"', .comment = u'#'};
constexpr Dialect kSpaces{.quote = u'"', .skip_space = true};

TEST(Dialect, CommentLinesArePassedOverAsEmptyLinesAre) {
  expect_cases({
      {"above the table", U"# x\n#\na,b\n1,2\n", kHash, Kind::DelimitedOk, 0},
      {"inside it, with delimiters of their own", U"a,b\n#,,,\n1,2\n# c\n3,4", kHash,
       Kind::DelimitedOk, 0},
      {"line numbers count them", U"#\na,b\n# c\n1\n", kHash, Kind::DelimitedMismatch, 4},
      {"only a first character makes one", U"a,b\n #c\n1,2\n", kHash, Kind::DelimitedMismatch, 2},
      {"without the rule they are data", U"# x\na,b\n", {}, Kind::FirstLineNoDelimiter, 0},
      {"the first data line sets the count", U"# a,b,c\nx\n", kHash, Kind::FirstLineNoDelimiter, 0},
      {"every break ends one", U"a,b\r\n#x\r#y\n1,2\r\n#\r", kHash, Kind::DelimitedOk, 0},
      {"a quote in one opens nothing", U"a,b\n# \"open\n1,2\n", kHashQuoted, Kind::DelimitedOk, 0},
      {"a line within a quoted field is data", U"a,\"b\n#c\",d\n1,2,3\n", kHashQuoted,
       Kind::DelimitedOk, 0},
      {"and a record after it is numbered by its line", U"a,b\n#\n\"x\n#\",y\n1\n", kHashQuoted,
       Kind::DelimitedMismatch, 5},
      {"lines passed over come first",
       U"title, here\n# c\na\n",
       {.comment = u'#', .skip = 1},
       Kind::FirstLineNoDelimiter,
       0},
      {"the fixed-width check passes them over too",
       U"abc\n# longer\ndef\n",
       {.comment = u'#', .fixed = true},
       Kind::FixedOk,
       0},
      {"and counts lines as before",
       U"abc\n#\nde\n",
       {.comment = u'#', .fixed = true},
       Kind::FixedMismatch,
       2},
  });
}

TEST(Dialect, SpacesWhereAFieldStartsLetAQuoteOpenIt) {
  expect_cases({
      {"a quoted delimiter after a space", U"a, \"b,c\", d\n1, 2, 3\n", kSpaces, Kind::DelimitedOk,
       0},
      {"without the rule the quote is literal",
       U"a, \"b,c\", d\n1, 2, 3\n",
       {.quote = u'"'},
       Kind::DelimitedMismatch,
       2},
      {"at a record's start too", U"  \"a,b\",c\nx,y\n", kSpaces, Kind::DelimitedOk, 0},
      {"several spaces", U"a,   \"b\nc\",d\n1,2,3\n", kSpaces, Kind::DelimitedOk, 0},
      {"a tab is no space", U"a,\t\"b,c\"\n1,2,3\n", kSpaces, Kind::DelimitedOk, 0},
      {"a space after a closing quote opens nothing", U"\"a\" \"b,c\",d\n1,2\n", kSpaces,
       Kind::DelimitedMismatch, 2},
      {"nor one after text", U"a x \"b,c\"\n1,2\n", kSpaces, Kind::DelimitedOk, 0},
      {"a quote left open after spaces", U"a,b\nc, \"d\n", kSpaces, Kind::UnclosedQuote, 2},
  });
}

// The events of comment lines: empty as far as counts go, marked, with their bytes kept.
TEST(Dialect, CommentEventsAreMarked) {
  // Fed in pieces of 4 bytes, so "# one" and its break straddle reads.
  const Bytes bytes = test::encode(U"# one\na,b\n#two\r\n", Form::Utf8);
  test::RecordSink sink(true);
  check::detail::Scanner scanner(u",", sink);
  scanner.comment(u'#');
  test::feed_in_pieces(scanner, bytes, {4});
  // Three lines of text plus the empty line after the final CR LF make 4 events.
  ASSERT_EQ(sink.lines.size(), 4u);  // and the empty one after the last break
  EXPECT_TRUE(sink.lines[0].event.comment);
  // A comment line counts no units, yet its head still holds its bytes.
  EXPECT_EQ(sink.lines[0].event.units, 0u);
  EXPECT_EQ(sink.lines[0].head, "# one");
  EXPECT_FALSE(sink.lines[1].event.comment);
  EXPECT_EQ(sink.lines[1].event.delimiters, 1u);
  EXPECT_TRUE(sink.lines[2].event.comment);
  // The last comment's `next` is the end of the bytes, so its CR LF is taken whole as its break.
  EXPECT_EQ(sink.lines[2].event.next, bytes.size());
}

// A sink of a known shape hears comment lines only as a count, apart from the other lines.
class ShapedSink final : public check::LineSink {
 public:
  // Keeps every line handed on one by one; comment lines and other lines counted in bulk arrive
  // through alike() instead.
  void line(const check::LineEvent& event) override { events.push_back(event); }
  bool done() const override { return false; }
  // The shape stays unknown until the first line has been handed on, then becomes one delimiter.
  // From then on, lines are counted in bulk rather than handed on.
  check::LineShape shape() const override {
    if (events.empty()) return {.known = false, .may_change = true};
    return {.known = true, .delimiters = 1};
  }
  // Sums the bulk counts; `broken` adds every break kind, including the entry for a line with no
  // break.
  void alike(const check::AlikeLines& lines) override {
    non_empty += lines.non_empty;
    comments += lines.comments;
    for (const std::uint64_t n : lines.breaks) broken += n;
  }
  std::vector<check::LineEvent> events;
  std::uint64_t non_empty = 0;
  std::uint64_t comments = 0;
  std::uint64_t broken = 0;  // by any break, none too
};

// Only "a,b" is handed on, while the shape is still unknown. The remaining four lines are ";x",
// the empty line, "c,d" and ";y". Of these, non_empty counts only "c,d", the two comment lines
// count apart, and all four count in `broken`.
TEST(Dialect, CommentLinesAreCountedApart) {
  ShapedSink sink;
  check::detail::Scanner scanner(u",", sink);
  scanner.comment(u';');
  test::feed_in_pieces(scanner, test::encode(U"a,b\n;x\n\nc,d\n;y", Form::Utf8), {});
  EXPECT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.non_empty, 1u);
  EXPECT_EQ(sink.comments, 2u);
  EXPECT_EQ(sink.broken, 4u);  // the comment at the end has no break, and is a line
}

// Each declared encoding is checked both through check_with and through a raw scan, so the
// summary's encoding, the replacement count and the findings can be compared too.
TEST(Dialect, ADeclaredEncodingOverridesTheMark) {
  struct Declared {
    const char* name;
    Bytes bytes;
    Encoding encoding;
    Kind kind;
    std::uint64_t replaced;
    bool mismatch;  // a mark that contradicts it
  };
  const Bytes plain = "a,b\n1,2\n";
  // substr(2) and substr(4) drop the mark that test::encode writes in front, leaving text without
  // a mark.
  const Bytes utf16le = test::encode(U"a,b\n1,\u00E9\n", Form::Utf16LE).substr(2);
  const Bytes utf16be = test::encode(U"a,b\n1,\u00E9\n", Form::Utf16BE).substr(2);
  const Bytes utf32le = test::encode(U"a,b\n1,2\n", Form::Utf32LE).substr(4);
  const Bytes utf32be = test::encode(U"a,b\n1,2\n", Form::Utf32BE).substr(4);
  const Declared cases[] = {
      {"UTF-16LE without a mark", utf16le, Encoding::Utf16LE, Kind::DelimitedOk, 0, false},
      {"UTF-16BE without a mark", utf16be, Encoding::Utf16BE, Kind::DelimitedOk, 0, false},
      {"UTF-32BE without a mark", utf32be, Encoding::Utf32BE, Kind::DelimitedOk, 0, false},
      {"its own mark is passed over", test::hex("FF FE") + utf16le, Encoding::Utf16LE,
       Kind::DelimitedOk, 0, false},
      {"UTF-16LE's mark before a NUL is still its own", test::hex("FF FE 00 00") + utf16le,
       Encoding::Utf16LE, Kind::DelimitedOk, 0, false},
      {"another mark is text", test::hex("EF BB BF") + plain, Encoding::Iso8859_1,
       Kind::DelimitedOk, 0, true},
      {"UTF-16BE's mark in a UTF-32 file is U+FFFE", test::hex("FE FF 00 00") + utf32le,
       Encoding::Utf32LE, Kind::DelimitedOk, 0, true},
      {"Latin-1 bytes are characters", "a,\xE9t\xE9\n\xFC,\xFF\n", Encoding::Iso8859_1,
       Kind::DelimitedOk, 0, false},
      {"and the same as UTF-8 are ill-formed", "a,\xE9t\xE9\n\xFC,\xFF\n", Encoding::Utf8,
       Kind::DelimitedOk, 4, false},
      {"a byte a page leaves undefined is ill-formed", "a,\x81\n1,\x80\n", Encoding::Windows1252,
       Kind::DelimitedOk, 1, false},
      {"UTF-8 declared, a UTF-16 mark", test::hex("FF FE") + plain, Encoding::Utf8,
       Kind::DelimitedOk, 2, true},
  };
  // Read sizes of 1 and 1000 bytes on every kernel; SCOPED_TRACE labels every expectation below
  // with the case, kernel and size.
  for (const Declared& c : cases) {
    for (const check::Kernel tier : check::available_kernels()) {
      for (const std::size_t piece : {std::size_t{1}, std::size_t{1000}}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", " << check::kernel_name(tier) << ", pieces of " << piece);
        EXPECT_EQ(check_with(c.bytes, {.encoding = c.encoding}, tier, piece).kind, c.kind);
        test::MemorySource source(c.bytes, {piece});
        test::RecordSink lines;
        check::TextFindings found(4);
        // A sink that ignores lines and only supplies the findings store, so ill-formed and
        // mark-mismatch findings are recorded.
        struct Finding final : check::LineSink {
          explicit Finding(check::TextFindings& f) : found(f) {}
          void line(const check::LineEvent&) override {}
          bool done() const override { return false; }
          check::TextFindings* findings() override { return &found; }
          check::TextFindings& found;
        } sink(found);
        check::Options options;
        options.kernel = tier;
        options.encoding = c.encoding;
        const check::ScanSummary summary = check::scan(source, u",", sink, options);
        EXPECT_EQ(summary.encoding, c.encoding);
        // The number of replaced characters must equal the number of IllFormed findings. For
        // example, the four Latin-1 bytes read as UTF-8 give 4 of each.
        EXPECT_EQ(summary.replaced, c.replaced);
        EXPECT_EQ(found.count(check::TextFinding::IllFormed), c.replaced);
        EXPECT_EQ(found.count(check::TextFinding::MarkMismatch), c.mismatch ? 1u : 0u);
        // When a mark contradicts the declared encoding, exactly one MarkMismatch is expected, and
        // its first place must match the given Place.
        if (c.mismatch) {
          EXPECT_EQ(found.first(check::TextFinding::MarkMismatch).front(),
                    (check::Place{1, 0, 0, 1}));
        }
      }
    }
  }
}

// Each page's text uses its own byte for the delimiter character, and both lines hold one of it,
// so every page must report DelimitedOk.
TEST(Dialect, ACodePageCountsItsCharacters) {
  // The delimiter is a character of the page: U+00A7 is A7 in Latin-1 and F5 in CP850, and
  // KOI8-R's E1 is U+0410.
  struct Page {
    Encoding encoding;
    Bytes bytes;
    std::u16string delimiters;
  };
  const Page pages[] = {
      {Encoding::Iso8859_1,
       "a\xA7"
       "b\n1\xA7"
       "2\n",
       u"\u00A7"},
      {Encoding::Cp850,
       "a\xF5"
       "b\n1\xF5"
       "2\n",
       u"\u00A7"},
      {Encoding::Koi8R,
       "a\xE1"
       "b\n1\xE1"
       "2\n",
       u"\u0410"},
  };
  for (const Page& p : pages) {
    test::MemorySource source(p.bytes);
    check::Options options;
    options.encoding = p.encoding;
    EXPECT_EQ(check::check_delimited(source, p.delimiters, options).kind, Kind::DelimitedOk)
        << check::encoding_name(p.encoding);
  }
  // Fixed width: each byte one unit.
  test::MemorySource fixed("\xE9\xE9\xE9\nabc\n");
  check::Options options;
  options.encoding = Encoding::Windows1252;
  EXPECT_EQ(check::check_fixed_width(fixed, options).kind, Kind::FixedOk);
}

TEST(Dialect, EncodingNamesAndAliases) {
  const std::pair<const char*, Encoding> names[] = {
      {"UTF-8", Encoding::Utf8},           {"utf8", Encoding::Utf8},
      {"utf_16_le", Encoding::Utf16LE},    {"UTF-16BE", Encoding::Utf16BE},
      {"utf32le", Encoding::Utf32LE},      {"latin-1", Encoding::Iso8859_1},
      {"ISO_8859-1", Encoding::Iso8859_1}, {"Windows-1252", Encoding::Windows1252},
      {"CP1252", Encoding::Windows1252},   {"latin9", Encoding::Iso8859_15},
      {"cp437", Encoding::Cp437},          {"koi8-r", Encoding::Koi8R},
  };
  // Names in several spellings and cases must resolve; the second loop shows that partial or
  // unlisted names, and the empty string, give nullopt.
  for (const auto& [name, encoding] : names)
    EXPECT_EQ(check::encoding_named(name), encoding) << name;
  for (const char* unknown : {"", "utf-16", "shift-jis", "latin", "-"}) {
    EXPECT_EQ(check::encoding_named(unknown), std::nullopt) << unknown;
  }
  // Every declarable encoding's own name must map back to it.
  for (const Encoding e : check::declarable_encodings()) {
    EXPECT_EQ(check::encoding_named(check::encoding_name(e)), e) << check::encoding_name(e);
  }
}

// Concatenates `line` `times` times; the result is empty when `times` is 0 or less.
std::string repeat(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

// Parts start after an LF, at a comment line's start too; a guess of outside quotes that was
// wrong is read again in order, as without the rules.
TEST(Dialect, PartsAnswerAsReadingInOrderDoes) {
  // Each repeat holds a record that spans two physical lines through a quote opened after a space,
  // then a comment line whose quote opens nothing. That makes three lines with two delimiters per
  // record, so 200 repeats give 600 lines.
  const std::string ok = repeat("a, \"b\nc\", d\n# \"x,y\n", 200);
  // The title holds an open quote and is passed over by skip = 1, so it must not start a quoted
  // field.
  const std::string title = "Title, \"of it\n";
  const std::string cases[] = {
      title + ok,
      title + ok + "a,b\n" + ok,
      title + ok + "x, \"" + repeat("# 1,2,3\n", 300) + "\",z\n" + ok + "1\n",
      title + ok + "#\n" + "a, \"" + ok,
  };
  const Dialect d{.quote = u'"', .comment = u'#', .skip_space = true, .skip = 1};
  for (const std::string& bytes : cases) {
    for (const unsigned parts : {2u, 5u}) {
      const check::Outcome parted = check_with(bytes, d, check::default_kernel(), 1000, parts);
      // The same bytes read in order give the reference outcome for each split into 2 and 5 parts.
      const check::Outcome in_order = check_with(bytes, d, check::default_kernel(), 1000);
      EXPECT_EQ(parted.kind, in_order.kind) << parts;
      EXPECT_EQ(parted.number, in_order.number) << parts;
    }
  }
  EXPECT_EQ(check_with(cases[1], d, check::default_kernel(), 1000).number, 602u);
}

}  // namespace

namespace {

// Everything a scan hands out: events, a count per finding kind, and the scanner's final line
// count.
struct Heard {
  std::vector<check::LineEvent> events;
  std::array<std::uint64_t, check::kTextFindings> counts{};
  std::uint64_t lines = 0;
};

// Scans with a comma delimiter and '#' comments on the given kernel, with the double quote only
// when `quoted` is set.
Heard hear(const Bytes& bytes, check::Kernel tier, std::vector<std::size_t> pieces, bool quoted,
           bool findings) {
  struct Sink final : check::LineSink {
    void line(const check::LineEvent& event) override {
      events.push_back(event);
      // The head is cleared before the event is kept; same() does not compare heads.
      events.back().head = {};
    }
    bool done() const override { return false; }
    // Returns the findings store only when asked for; otherwise nullptr.
    check::TextFindings* findings() override { return wanted ? &found : nullptr; }
    std::vector<check::LineEvent> events;
    check::TextFindings found{3};
    bool wanted = false;
  } sink;
  sink.wanted = findings;
  check::detail::Scanner scanner(u",", sink, tier);
  if (quoted) scanner.quote(u'"');
  scanner.comment(u'#');
  test::feed_in_pieces(scanner, bytes, std::move(pieces));
  // The line count comes from the scanner after the last piece, not from the events.
  Heard heard{sink.events, {}, scanner.lines()};
  // Indexes 0 to kTextFindings - 1 are cast to each finding kind in turn.
  for (std::size_t i = 0; i < check::kTextFindings; ++i) {
    heard.counts[i] = sink.found.count(static_cast<check::TextFinding>(i));
  }
  return heard;
}

// Compares every event field except the head.
bool same(const check::LineEvent& a, const check::LineEvent& b) {
  return a.number == b.number && a.units == b.units && a.delimiters == b.delimiters &&
         a.ending == b.ending && a.offset == b.offset && a.record == b.record &&
         a.open_quote == b.open_quote && a.next == b.next && a.comment == b.comment;
}

}  // namespace

// The vector kernels take the text between comment lines: every line, record and finding as the
// byte-wise decoder has them, whatever the reads' sizes.
TEST(Dialect, KernelsBetweenCommentLinesHearWhatTheByteWiseDecoderHears) {
  const std::string tokens[] = {
      "abc,de", ",",  "#",          "#",        "\n",   "\n#",       "\r\n#",
      "\r#",    "\"", "\"x,\n#y\"", "\xC3\xA9", "\xFF", "# a,\"b\n", std::string(70, 'w')};
  // A fixed seed makes the 300 random texts the same on every run.
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) {
      text += tokens[rng() % std::size(tokens)];
    }
    // Quotes on odd rounds and findings every third round, so all four pairings occur, for example
    // round 0 (no quotes, findings) and round 3 (both).
    const bool quoted = round % 2 == 1;
    const bool findings = round % 3 == 0;
    // The reference is the scalar kernel fed with the default pieces of test::feed_in_pieces.
    const Heard byte_wise = hear(text, check::Kernel::Scalar, {}, quoted, findings);
    for (const check::Kernel tier : check::available_kernels()) {
      // A piece of size + 1 holds the whole text in one read.
      for (const std::size_t piece : {std::size_t{7}, std::size_t{100}, text.size() + 1}) {
        const Heard got = hear(text, tier, {piece}, quoted, findings);
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << check::kernel_name(tier)
                                        << ", pieces of " << piece);
        // An ASSERT, so a count mismatch stops the check before events are indexed by position.
        ASSERT_EQ(got.events.size(), byte_wise.events.size());
        for (std::size_t i = 0; i < got.events.size(); ++i) {
          ASSERT_TRUE(same(got.events[i], byte_wise.events[i])) << "event " << i;
        }
        EXPECT_EQ(got.counts, byte_wise.counts);
        EXPECT_EQ(got.lines, byte_wise.lines);
      }
    }
  }
}
