// The quoted-field mode of the delimited check: a quote opens a quoted field only where a field
// starts and is a literal character elsewhere, delimiters and breaks within quotes do not count,
// a record may span physical lines, and a quote left open is its own outcome. Tables through the
// whole engine in every encoding and kernel tier, then the engine against the reference model on
// generated CSV.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "model.h"
#include "support.h"

namespace {

using check::Kind;
using test::Bytes;
using test::Form;

using test::kAllForms;

struct Case {
  const char* name;
  std::u32string text;
  Kind kind;
  std::uint64_t number;
};

check::Outcome check_quoted(const Bytes& bytes, check::Kernel tier, std::size_t block,
                            std::vector<std::size_t> pieces, char16_t quote = u'"',
                            std::u16string_view delimiters = u",") {
  test::MemorySource source(bytes, std::move(pieces));
  check::Options options;
  options.kernel = tier;
  options.block_size = block;
  options.quote = quote;
  return check::check_delimited(source, delimiters, options);
}

TEST(Quotes, RecordsAreCountedAsRfc4180WritesThem) {
  const Case cases[] = {
      {"a quoted delimiter is part of its field", U"a,\"b,c\",d\n1,2,3\n", Kind::DelimitedOk, 0},
      {"the quoted field differs from the plain count", U"a,\"b,c\",d\n1,2\n",
       Kind::DelimitedMismatch, 2},
      {"a doubled quote is a literal quote", U"\"a\"\"b\",c\n\"\"\"\",\"x\"\"\"\n",
       Kind::DelimitedOk, 0},
      {"an empty quoted field", U"\"\",b\n\"\",\"\"\nc,\"\"", Kind::DelimitedOk, 0},
      {"a quote in mid-field is a literal character", U"ab\"c,d\"e,f\n1,2,3\n", Kind::DelimitedOk,
       0},
      {"inch marks do not swallow the lines between them",
       U"a,b,c\n1,5\" screen,3\n4,5,6\n7,8,9\n10,7\" tablet,11\n12,13,14\n", Kind::DelimitedOk, 0},
      {"nor hide a ragged line", U"a,b,c\n1,5\" screen,3\n4,5\n7,8,9\n10,7\" tablet,11\n",
       Kind::DelimitedMismatch, 3},
      {"text after a closing quote belongs to the field", U"\"a\"b,c\n1,2\n", Kind::DelimitedOk, 0},
      {"and a quote after that text is literal", U"\"a\"b\"c,d\n1,2\n", Kind::DelimitedOk, 0},
      {"a quote after a space opens nothing", U"a, \"b,c\"\n1,2,3\n", Kind::DelimitedOk, 0},
      {"an empty quoted field, then text", U"\"\"x,y\n1,2\n", Kind::DelimitedOk, 0},
      {"a quote opens after a lone CR", U"a,b\r\"c\rd\",e\r1,2", Kind::DelimitedOk, 0},
      {"a doubled quote at a field's start opens and closes", U"\"\"\"a,b\"\n1,2\n",
       Kind::FirstLineNoDelimiter, 0},
      {"a quoted LF: the next record starts two lines on", U"a,\"b\nc\",d\n1,2,3\n4,5\n",
       Kind::DelimitedMismatch, 4},
      {"a quoted CR LF", U"a,\"b\r\nc\",d\r\n1,2,3\r\n4,5\r\n", Kind::DelimitedMismatch, 4},
      {"a quoted lone CR", U"a,\"b\rc\",d\r1,2,3\r4,5", Kind::DelimitedMismatch, 4},
      {"the differing record is named by the line it starts on", U"a,b\n\"x\ny\nz\"\n",
       Kind::DelimitedMismatch, 2},
      {"an empty line inside quotes belongs to the field", U"a,\"x\n\ny\",b\nc,d,e\n",
       Kind::DelimitedOk, 0},
      {"an empty line outside quotes is skipped but counted", U"a,b\n\n\"c\nd\",e\nf\n",
       Kind::DelimitedMismatch, 5},
      {"a quoted delimiter in the first record is no delimiter", U"\"a,b\"\nc,d\n",
       Kind::FirstLineNoDelimiter, 0},
      {"a quote left open", U"a,b\n\"c,d\ne,f\n", Kind::UnclosedQuote, 2},
      {"a quote left open on the first line", U"\"a,b", Kind::UnclosedQuote, 1},
      {"the last quote that opened is named", U"a,b\n\"x\",\"y\nz\n", Kind::UnclosedQuote, 2},
      {"a doubled quote on a later line goes on with the field", U"a,\"b\nc\"\"d\ne\n",
       Kind::UnclosedQuote, 1},
      {"a doubled quote alone on a later line", U"a,\"b\n\"\"\n", Kind::UnclosedQuote, 1},
      {"doubled quotes on the field's lines", U"a,\"b\"\"\"\"\nc\"\"\n", Kind::UnclosedQuote, 1},
      {"a lone CR at the end within quotes", U"a,b\nc,\"d\r", Kind::UnclosedQuote, 2},
      {"a record that never ends is the open quote, however many fields it has", U"a,b\nc,d,e,\"f",
       Kind::UnclosedQuote, 2},
      {"a differing record before the open quote wins", U"a,b\nc\n\"d", Kind::DelimitedMismatch, 2},
      {"without quotes it is the plain check", U"a,b\n\nc,d,e\n", Kind::DelimitedMismatch, 3},
      {"an empty file", U"", Kind::DelimitedOk, 0},
  };
  for (const auto& c : cases) {
    for (const Form form : kAllForms) {
      const Bytes bytes = test::encode(c.text, form);
      for (const check::Kernel tier : check::available_kernels()) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
          const check::Outcome got = check_quoted(bytes, tier, piece == 1 ? 2 : 1 << 20, {piece});
          EXPECT_EQ(got.kind, c.kind) << c.name << ", " << test::name(form) << ", "
                                      << check::kernel_name(tier) << ", pieces of " << piece;
          EXPECT_EQ(got.number, c.number) << c.name << ", " << test::name(form) << ", "
                                          << check::kernel_name(tier) << ", pieces of " << piece;
        }
      }
    }
  }
}

// The line of a quote left open is where its field opened, however many doubled quotes follow
// it and wherever they fall: in the records after lines enough to fill the kernels' blocks, at
// every place around their edges, with runs of doubled quotes longer than a block, read with
// and without an escape, through the check (whose shape the counting loops take) and as records.
TEST(Quotes, AnOpenQuoteIsNamedByTheLineItsFieldOpenedOn) {
  const std::u32string doubled(130, U'"');
  const struct {
    std::u32string text;
    std::uint64_t line;  // of the open field, from the tail's first line
  } tails[] = {
      {U"a,\"b\n\"\"\n", 1},
      {U"a,\"b\"\"\"\"\nc\"\"\n", 1},
      {U"a,\"b\n" + doubled + U"\nc\n", 1},
      {U"a,\"b\"" + doubled + U"\"", 1},
      {U"a,\"b\"\nd,\"e" + doubled + U"\nf\"\"g", 2},
      {U"a,\"b\nx\"\"x\"\"x\"\"\n\"\"\"\"\n" + doubled + doubled + U"y", 1},
      {U"a,b\n\"x\",\"y\nz\n", 2},
      {U"a,\"b\"\"c\"\n\"d" + doubled, 2},
  };
  for (const auto& tail : tails) {
    for (std::size_t filler = 0; filler < 70; filler += 3) {
      std::u32string text;
      for (std::size_t i = 0; i < filler; ++i) text += U"x,y\n";
      text += std::u32string(filler % 7, U'z') + U",w\n" + tail.text;
      const std::uint64_t line = filler + 1 + tail.line;
      for (const Form form : {Form::Utf8, Form::Utf16LE, Form::Utf32BE}) {
        const Bytes bytes = test::encode(text, form);
        ASSERT_EQ(model::records(bytes, u",", u'"').open_quote_line, line) << filler;
        for (const check::Kernel tier : check::available_kernels()) {
          for (const std::size_t piece : {std::size_t{7}, std::size_t{100}, bytes.size()}) {
            const std::string where =
                std::string(test::name(form)) + ", " + check::kernel_name(tier) + ", filler " +
                std::to_string(filler) + ", pieces of " + std::to_string(piece);
            for (const bool escaped : {false, true}) {
              const std::optional<char16_t> escape =
                  escaped ? std::optional<char16_t>(u'\\') : std::nullopt;
              test::MemorySource source(bytes, {piece});
              check::Options options;
              options.kernel = tier;
              options.quote = u'"';
              options.escape = escape;
              const check::Outcome got = check::check_delimited(source, u",", options);
              EXPECT_EQ(got.kind, Kind::UnclosedQuote) << where;
              EXPECT_EQ(got.number, line) << where << (escaped ? ", escaped" : "");
              EXPECT_EQ(
                  model::scanned_records(bytes, u",", u'"', {piece}, tier, escape).open_quote_line,
                  line)
                  << where << (escaped ? ", escaped" : "");
            }
          }
        }
      }
    }
  }
}

// What the text holds after an escaped CR LF is on the line after it, on every tier, wherever
// the reads cut: the LF that a kernel starts with may be the rest of a literal CR.
TEST(Quotes, FindingsAfterAnEscapedCrLfAreOnTheLineAfterIt) {
  using namespace std::string_literals;
  const auto findings = [](const Bytes& bytes, std::size_t piece, check::Kernel tier) {
    return model::scanned_findings(bytes, u",", u'"', {piece}, tier, u'\\');
  };
  const Bytes first = "a,\\\r\n"s + std::string(62, 'a') + "\xA0\n"s;
  for (const check::Kernel tier : check::available_kernels()) {
    const std::vector<model::Found> expected = {{check::TextFinding::IllFormed, {2, 0, 67, 63}}};
    EXPECT_EQ(findings(first, first.size(), tier), expected) << check::kernel_name(tier);
  }
  for (std::size_t filler = 0; filler < 140; ++filler) {
    const Bytes bytes = std::string(filler, 'x') + ",\\\r\n"s + std::string(62, 'a') +
                        "\xA0\nb\0,\xEF\xBB\xBF\\\r\n\xFF"s;
    // An escape moves no physical line.
    const std::vector<model::Found> expected =
        model::by_finding(model::text_findings(bytes, u",", std::nullopt));
    ASSERT_EQ(expected.size(), 4u);
    for (const check::Kernel tier : check::available_kernels()) {
      for (const std::size_t piece : {filler + 4, std::size_t{1}, bytes.size()}) {
        EXPECT_EQ(findings(bytes, piece, tier), expected)
            << check::kernel_name(tier) << ", filler " << filler << ", pieces of " << piece;
      }
    }
  }
}

// A delimiter beyond U+FFFF right after a closing quote ends the field, as one of one unit does,
// in every form and on every tier; anything else there is text after the quote, the first half
// of such a delimiter too when the other does not follow.
TEST(Quotes, ADelimiterBeyondUffffRightAfterAClosingQuoteEndsTheField) {
  const std::u16string smiley = u"\U0001F600";
  const struct {
    std::u32string text;
    std::vector<check::Place> after;  // the text after a closing quote (its byte not told)
    bool utf16 = false;               // with lone surrogates: UTF-16 only
  } cases[] = {
      {U"\"a\"\U0001F600b\nc\U0001F600d\n", {}},
      {U"\"a\"\U0001F600\"b\"\U0001F600\"\"\n", {}},
      {U"\"a\"x\U0001F600b\n\"c\"\U0001F601\n", {{1, 1, 3, 4}, {2, 2, 0, 4}}},
      {U"\"a\"\xD83D\n\"b\"\xD83D", {{1, 1, 3, 4}, {2, 2, 0, 4}}, true},
      {U"\"a\"\xD83D\xD83D\xDE00\n", {{1, 1, 3, 4}}, true},
  };
  for (const auto& c : cases) {
    for (const std::size_t lines : {std::size_t{0}, std::size_t{20}}) {
      std::u32string text;
      for (std::size_t i = 0; i < lines; ++i) text += U"x\U0001F600y\n";
      text += c.text;
      for (const Form form : kAllForms) {
        const bool utf16 = form == Form::Utf16LE || form == Form::Utf16BE;
        if (c.utf16 && !utf16) continue;
        const Bytes bytes = test::encode(text, form);
        const std::vector<model::Found> expected =
            model::by_finding(model::text_findings(bytes, smiley, u'"'));
        // The model's places, told by hand.
        ASSERT_EQ(expected.size(), c.after.size()) << test::name(form);
        for (std::size_t i = 0; i < expected.size(); ++i) {
          EXPECT_EQ(expected[i].what, check::TextFinding::TextAfterQuote);
          EXPECT_EQ(expected[i].place.line, c.after[i].line + lines);
          EXPECT_EQ(expected[i].place.record, c.after[i].record + lines);
          EXPECT_EQ(expected[i].place.column, c.after[i].column);
        }
        for (const check::Kernel tier : check::available_kernels()) {
          for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, bytes.size()}) {
            EXPECT_EQ(model::scanned_findings(bytes, smiley, u'"', {piece}, tier), expected)
                << test::name(form) << ", " << check::kernel_name(tier) << ", pieces of " << piece;
          }
        }
      }
    }
  }
}

TEST(Quotes, OutcomeTextAndTheOtherChecks) {
  EXPECT_EQ(check::message({Kind::UnclosedQuote, 12, {}}),
            "Quote opened at line 12 is never closed");
  // The fixed-width check counts physical lines whatever the quote.
  test::MemorySource fixed(test::encode(U"\"ab\ncde\"\n", Form::Utf8));
  check::Options options;
  options.quote = u'"';
  EXPECT_EQ(check::check_fixed_width(fixed, options).kind, Kind::FixedMismatch);
  // Any character can be the quote; one that is also the delimiter is a quote.
  const Bytes semis = test::encode(U"'a;b';c\n'x';'y'\n", Form::Utf16LE);
  for (const auto& [quote, delimiters, kind] :
       {std::tuple{u'\'', u";", Kind::DelimitedOk},
        std::tuple{u'\u00A7', u";", Kind::DelimitedMismatch},
        std::tuple{u';', u";", Kind::FirstLineNoDelimiter}}) {
    EXPECT_EQ(check_quoted(semis, check::default_kernel(), 1 << 20, {}, quote, delimiters).kind,
              kind)
        << static_cast<int>(quote);
  }
}

TEST(Quotes, RecordEventsNameTheirFirstLineAndNumber) {
  const Bytes bytes = test::encode(U"h,\"i\r\nj\"\r\n\r\n\"k,\"\"\nl\",m\nn", Form::Utf8);
  for (const check::Kernel tier : check::available_kernels()) {
    test::RecordSink sink(true);
    check::detail::Scanner scanner(u",", sink, tier);
    scanner.quote(u'"');
    test::feed_in_pieces(scanner, bytes, {5});
    ASSERT_EQ(sink.lines.size(), 4u) << check::kernel_name(tier);
    const std::uint64_t lines[] = {1, 3, 4, 6}, delimiters[] = {1, 0, 1, 0};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(sink.lines[i].event.number, lines[i]) << i;
      EXPECT_EQ(sink.lines[i].event.record, i + 1) << i;
      EXPECT_EQ(sink.lines[i].event.delimiters, delimiters[i]) << i;
      EXPECT_EQ(sink.lines[i].event.open_quote, 0u) << i;
    }
    EXPECT_EQ(sink.lines[0].head, "h,\"i\r\nj\"");  // the record's bytes, its inner break too
    EXPECT_EQ(scanner.lines(), 6u);
  }
}

// CSV-like text with quotes everywhere, runs long enough to cross vector blocks, every break.
std::u32string quoted_text(std::mt19937_64& rng) {
  static const std::u32string kTokens[] = {
      U"a",
      U"b",
      U",",
      U",",
      U";",
      U"\"",
      U"\"",
      U"\"\"",
      U"\n",
      U"\r\n",
      U"\r",
      U"\u00E9",
      U"\u20AC",
      U"\U0001F600",
      U"\u00A7",
      U"\t",
      std::u32string(70, U'x'),
      std::u32string(130, U'"'),
      std::u32string(63, U','),
  };
  std::u32string text;
  const auto tokens = static_cast<std::size_t>(rng() % 300);
  for (std::size_t i = 0; i < tokens; ++i) text += kTokens[rng() % std::size(kTokens)];
  return text;
}

// A backslash before any character makes it literal, as database exports write: quotes,
// delimiters and line breaks (CR LF as one) it escapes count for nothing.
TEST(Quotes, AnEscapeMakesTheNextCharacterLiteral) {
  const Case cases[] = {
      {"an escaped quote inside quotes", U"a,\"b\\\"c\",d\n1,2,3\n", Kind::DelimitedOk, 0},
      {"an escaped delimiter", U"a\\,b,c\n1,2\n", Kind::DelimitedOk, 0},
      {"an escaped quote at a field's start opens nothing", U"\\\"a,b\n1,2\n", Kind::DelimitedOk,
       0},
      {"an escaped LF joins the lines", U"a,b\\\nc\n1,2\n1\n", Kind::DelimitedMismatch, 4},
      {"an escaped CR LF as one break", U"a,b\\\r\nc\r\n1,2\r\n", Kind::DelimitedOk, 0},
      {"an escaped escape is literal", U"a\\\\,b\n1,2\n", Kind::DelimitedOk, 0},
      {"an escape at the very end", U"a,b\n1,2\\", Kind::DelimitedOk, 0},
      {"a doubled quote still reads as one", U"\"a\"\"b\",c\n1,2\n", Kind::DelimitedOk, 0},
  };
  for (const auto& c : cases) {
    for (const Form form : kAllForms) {
      const Bytes bytes = test::encode(c.text, form);
      for (const check::Kernel tier : check::available_kernels()) {
        test::MemorySource source(bytes, {3});
        check::Options options;
        options.kernel = tier;
        options.quote = u'"';
        options.escape = u'\\';
        const check::Outcome got = check::check_delimited(source, u",", options);
        EXPECT_EQ(got.kind, c.kind) << c.name << ", " << test::name(form);
        EXPECT_EQ(got.number, c.number) << c.name << ", " << test::name(form);
      }
    }
  }
  // And against the model, on generated text with escapes everywhere, by every tier.
  std::mt19937_64 rng(77);
  for (int round = 0; round < 300; ++round) {
    std::u32string text = quoted_text(rng);
    for (std::size_t i = 0; i < text.size(); i += 1 + static_cast<std::size_t>(rng() % 9))
      text.insert(i, 1 + static_cast<std::size_t>(rng() % 3), U'\\');
    const Bytes bytes = test::encode(text, kAllForms[rng() % std::size(kAllForms)]);
    const model::Records expected = model::records(bytes, u",;", u'"', u'\\');
    const std::size_t piece = 1 + static_cast<std::size_t>(rng() % 300);
    for (const check::Kernel tier : check::available_kernels()) {
      const model::Records got = model::scanned_records(bytes, u",;", u'"', {piece}, tier, u'\\');
      ASSERT_EQ(got.closed, expected.closed)
          << "round " << round << ", " << check::kernel_name(tier);
      ASSERT_EQ(got.open_quote_line, expected.open_quote_line)
          << "round " << round << ", " << check::kernel_name(tier);
    }
  }
}

TEST(Quotes, EngineAgreesWithTheModel) {
  std::mt19937_64 rng(12);
  const std::u16string kDelimiters[] = {u",", u",;", u"\u00A7", u"\U0001F600"};
  const char16_t kQuotes[] = {u'"', u'"', u'\u20AC', u'\''};
  for (int round = 0; round < 600; ++round) {
    const Form form = kAllForms[rng() % std::size(kAllForms)];
    const Bytes bytes = test::encode(quoted_text(rng), form);
    const std::u16string& delimiters = kDelimiters[rng() % std::size(kDelimiters)];
    const char16_t quote = kQuotes[rng() % std::size(kQuotes)];
    const model::Records expected = model::records(bytes, delimiters, quote);
    const check::Outcome outcome = model::quoted(expected);
    std::vector<std::size_t> pieces;
    for (int i = 0; i < 8; ++i)
      pieces.push_back(static_cast<std::size_t>(1 + rng() % (rng() % 2 ? 7 : 300)));
    for (const check::Kernel tier : check::available_kernels()) {
      const std::string where = "round " + std::to_string(round) + ", " + test::name(form) + ", " +
                                check::kernel_name(tier);
      const model::Records got = model::scanned_records(bytes, delimiters, quote, pieces, tier);
      ASSERT_EQ(got.closed, expected.closed) << where;
      ASSERT_EQ(got.open_quote_line, expected.open_quote_line) << where;

      const check::Outcome checked = check_quoted(
          bytes, tier, static_cast<std::size_t>(1 + rng() % 200), pieces, quote, delimiters);
      ASSERT_EQ(checked.kind, outcome.kind) << where;
      ASSERT_EQ(checked.number, outcome.number) << where;
    }
  }
}

}  // namespace
