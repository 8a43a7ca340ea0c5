// The engine against the reference model on seeded random files: every encoding, every kind of
// break, ill-formed bytes, NULs and delimiters, fed in pieces so small that lines, CR LF pairs
// and multi-byte characters straddle the pieces, and through each of the scanners.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "model.h"
#include "sources/sources.h"
#include "support.h"

namespace {

using test::Bytes;
using test::Form;

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  std::u32string line(std::size_t max_length, bool ascii) {
    static constexpr char32_t kAscii[] = {U'a', U'b', U' ', U'\t', U',', U';', U'\0', U'x'};
    static constexpr char32_t kWide[] = {U'\u00A7', U'\u00E9',    U'\u20AC', U'\U0001F600',
                                         U'\uFEFF', U'\uFFFD',    U'\u0800', U'\U0010FFFF',
                                         U'\u07FF', U'\U00010000'};
    std::u32string out;
    const std::size_t length = below(max_length + 1);
    for (std::size_t i = 0; i < length; ++i) {
      if (!ascii && chance(0.3)) {
        out += kWide[below(std::size(kWide))];
      } else {
        out += kAscii[below(std::size(kAscii))];
      }
    }
    return out;
  }

  std::u32string text() {
    static constexpr const char32_t* kBreaks[] = {U"\n", U"\r", U"\r\n", U"\n\r", U"\r\r\n"};
    const bool ascii = chance(0.4);
    const std::size_t max_length = chance(0.5) ? 8 : 150;
    const std::u32string common = line(max_length, ascii);
    std::u32string out;
    const std::size_t lines = 1 + below(chance(0.3) ? 200 : 20);
    const char32_t* usual_break = kBreaks[below(3)];
    for (std::size_t i = 0; i < lines; ++i) {
      out += chance(0.85) ? common : line(max_length, ascii);
      if (i + 1 < lines || chance(0.5)) out += chance(0.9) ? usual_break : kBreaks[below(5)];
    }
    return out;
  }

  // Bytes that are not valid in the form, put in at random places.
  Bytes spoil(Bytes bytes, Form form) {
    static const Bytes kBad8[] = {
        test::hex("80"),          test::hex("BF"),       test::hex("C3"),    test::hex("E2 82"),
        test::hex("F0 9F 98"),    test::hex("ED A0 80"), test::hex("C0 AF"), test::hex("E0 80 AF"),
        test::hex("F4 90 80 80"), test::hex("F5"),       test::hex("FF"),    test::hex("E9"),
        test::hex("EF BF BD"),    test::hex("0D"),       test::hex("00")};
    const std::size_t spoils = chance(0.5) ? 0 : 1 + below(6);
    for (std::size_t i = 0; i < spoils; ++i) {
      const std::size_t at = below(bytes.size() + 1);
      if (form == Form::Utf8 || form == Form::Utf8Bom) {
        bytes.insert(at, kBad8[below(std::size(kBad8))]);
      } else {
        // Anything: a lone surrogate, a value beyond U+10FFFF, or units out of step.
        static const Bytes kBadWide[] = {test::hex("00 D8"),       test::hex("DC"),
                                         test::hex("00 00 11 00"), test::hex("FF FF FF FF"),
                                         test::hex("0D"),          test::hex("0A 00")};
        bytes.insert(at, kBadWide[below(std::size(kBadWide))]);
      }
    }
    if (chance(0.1) && !bytes.empty()) bytes.resize(below(bytes.size()));  // cut anywhere
    return bytes;
  }

  std::vector<std::size_t> pieces() {
    std::vector<std::size_t> out;
    const std::size_t largest = chance(0.5) ? 7 : 300;
    for (int i = 0; i < 16; ++i) out.push_back(1 + below(largest));
    return out;
  }

 private:
  std::mt19937_64 rng_;
};

const std::u16string kDelimiterSets[] = {u",",          u",;",     u"\u00A7",  u"\t",     u"\uFFFD",
                                         u"\U0001F600", u"abc,; ", u"\u20AC,", u"\u4E2D;"};

TEST(Differential, ScannerDeliversTheModelsLines) {
  Generator gen(20220807);
  for (int round = 0; round < 1500; ++round) {
    const Form form = static_cast<Form>(gen.below(6));
    const Bytes bytes = gen.spoil(test::encode(gen.text(), form), form);
    const std::u16string& delimiters = kDelimiterSets[gen.below(std::size(kDelimiterSets))];
    const auto expected = model::lines(bytes, delimiters);
    const std::uint64_t expected_replaced = model::replaced(bytes);
    const auto pieces = gen.pieces();
    for (const check::Kernel tier : check::available_kernels()) {
      std::uint64_t replaced = 0;
      const auto got = test::scan_lines(bytes, delimiters, pieces, tier, &replaced);
      ASSERT_EQ(got, expected) << "round " << round << ", " << test::name(form) << ", "
                               << bytes.size() << " bytes, kernel " << check::kernel_name(tier);
      ASSERT_EQ(replaced, expected_replaced) << "round " << round << ", " << test::name(form)
                                             << ", kernel " << check::kernel_name(tier);
      // Every line counted, none handed on: the kernels' runs take the blocks.
      const test::Counted counted = test::scan_counted(bytes, delimiters, pieces, tier);
      ASSERT_EQ(counted, (test::Counted{expected.size(), expected_replaced}))
          << "round " << round << ", " << test::name(form) << ", kernel "
          << check::kernel_name(tier) << ", lines counted";
    }
  }
}

// Bytes put at every offset around the kernels' 64-byte block edges (from the start of the
// text, after the mark), so that each lands across an edge, at it and just past it: ill-formed
// UTF-8, delimiters of several bytes, values out of range, breaks.
TEST(Differential, EveryTierAgreesAtBlockEdges) {
  struct Pattern {
    Form form;
    Bytes bytes;
  };
  const Pattern patterns[] = {
      {Form::Utf8, test::hex("80")},
      {Form::Utf8, test::hex("E9")},
      {Form::Utf8, test::hex("C3")},
      {Form::Utf8, test::hex("E2 82")},
      {Form::Utf8, test::hex("F0 9F 98")},
      {Form::Utf8, test::hex("ED A0 80")},
      {Form::Utf8, test::hex("E0 80 AF")},
      {Form::Utf8, test::hex("F4 90 80 80")},
      {Form::Utf8, test::hex("C0 AF")},
      {Form::Utf8, test::hex("F5 FF")},
      {Form::Utf8, test::hex("C2 A7")},
      {Form::Utf8, test::hex("E2 82 AC")},
      {Form::Utf8, test::hex("E4 B8 AD")},
      {Form::Utf8, test::hex("F0 9F 98 80")},
      {Form::Utf8, test::hex("E2 0D 0A 82")},
      {Form::Utf8, test::hex("C2 C2 A7 A7")},
      {Form::Utf8, test::hex("EF BF BD")},
      {Form::Utf8, test::hex("0D")},
      {Form::Utf16LE, test::hex("00 D8")},
      {Form::Utf16LE, test::hex("00 DC 3D D8")},
      {Form::Utf16LE, test::hex("0D 00")},
      {Form::Utf16LE, test::hex("0A 00 0D 00")},
      {Form::Utf16BE, test::hex("D8 3D DE 00")},
      {Form::Utf16BE, test::hex("00 0D")},
      {Form::Utf32LE, test::hex("00 00 11 00")},
      {Form::Utf32LE, test::hex("FF FF FF FF")},
      {Form::Utf32LE, test::hex("00 00 00 80")},
      {Form::Utf32LE, test::hex("00 D8 00 00")},
      {Form::Utf32LE, test::hex("FF DF 00 00")},
      {Form::Utf32LE, test::hex("FF FF 10 00")},
      {Form::Utf32LE, test::hex("FD FF 00 00")},
      {Form::Utf32LE, test::hex("00 F6 01 00")},
      {Form::Utf32BE, test::hex("00 11 00 00")},
      {Form::Utf32BE, test::hex("00 00 00 0D")},
      {Form::Utf32BE, test::hex("00 00 D8 00")},
      {Form::Utf32BE, test::hex("00 00 20 AC")},
  };
  const std::u16string delimiter_sets[] = {u",", u"\u00A7", u"\u20AC,", u"\uFFFD", u"\u4E2D"};
  const std::u32string line = U"ab,\u00A7cd\u20AC,e\u4E2Df,\U0001F600g\u00E9h,ij";
  std::u32string text;
  for (int i = 0; i < 12; ++i) text += line + (i % 2 == 0 ? U"\r\n" : U"\n");
  for (const Pattern& pattern : patterns) {
    const Bytes plain = test::encode(text, pattern.form);
    const std::size_t mark = test::encode(U"", pattern.form).size();
    const std::size_t step = pattern.form == Form::Utf8 ? 1 : pattern.form <= Form::Utf16BE ? 2 : 4;
    for (const std::size_t edge : {std::size_t{64}, std::size_t{128}, std::size_t{192}}) {
      for (std::size_t at = edge - 8; at <= edge + 4; at += step) {
        Bytes bytes = plain;
        bytes.insert(mark + at, pattern.bytes);
        for (const std::u16string& delimiters : delimiter_sets) {
          const auto expected = model::lines(bytes, delimiters);
          const std::uint64_t expected_replaced = model::replaced(bytes);
          for (const check::Kernel tier : check::available_kernels()) {
            for (const std::size_t piece : {bytes.size(), std::size_t{100}}) {
              std::uint64_t replaced = 0;
              ASSERT_EQ(test::scan_lines(bytes, delimiters, {piece}, tier, &replaced), expected)
                  << test::name(pattern.form) << ", pattern " << &pattern - patterns << " at " << at
                  << ", kernel " << check::kernel_name(tier) << ", pieces of " << piece;
              ASSERT_EQ(replaced, expected_replaced)
                  << test::name(pattern.form) << ", pattern " << &pattern - patterns << " at " << at
                  << ", kernel " << check::kernel_name(tier) << ", replaced";
            }
          }
        }
      }
    }
  }
}

// A well-formed block that ends inside a character (or in a byte that only the next one shows
// to be out of place), then a block of ASCII or one with ill-formed bytes: the character is cut
// short, one U+FFFD, whichever way each block is read. (The scanner decodes the first four
// bytes on their own, while it learns the byte-order mark: the kernels' blocks start there.)
TEST(Differential, ACharacterCutShortAtTheEndOfABlock) {
  const Bytes cuts[] = {test::hex("C3"),    test::hex("E2"),       test::hex("E2 82"),
                        test::hex("F0"),    test::hex("F0 9F"),    test::hex("F0 9F 98"),
                        test::hex("C0"),    test::hex("FF"),       test::hex("F5"),
                        test::hex("C3 A9"), test::hex("E2 82 AC"), test::hex("F0 9F 98 80")};
  for (const Bytes& cut : cuts) {
    Bytes block = "a,\xC3\xA9,\xE2\x82\xAC,\xF0\x9F\x98\x80,";
    block += std::string(64 - block.size() - cut.size(), 'x') + cut;
    for (const Bytes& after : {std::string(63, 'y') + "\n", std::string(64, 'y'), block}) {
      const Bytes bytes = "1234" + block + after + std::string(100, 'z') + ",\n" + block + "\n";
      const auto expected = model::lines(bytes, u",");
      for (const check::Kernel tier : check::available_kernels()) {
        std::uint64_t replaced = 0;
        EXPECT_EQ(test::scan_lines(bytes, u",", {}, tier, &replaced), expected)
            << check::kernel_name(tier);
        EXPECT_EQ(replaced, model::replaced(bytes)) << check::kernel_name(tier);
      }
    }
  }
}

// Text in an 8-bit code page (bytes above 0x7F that no continuation byte follows, each a
// U+FFFD) with a real UTF-8 character across each kernel block edge, and one cut short there.
TEST(Differential, CodePageTextWithACharacterAcrossABlockEdge) {
  std::string latin;
  for (int i = 0; i < 40; ++i) {
    latin += i % 5 == 4 ? "caf\xE9,\n" : i % 5 == 2 ? "\xE9\xF6z\xFC\xC9\xE4,\n" : "x\xE9y\xFC,\n";
  }
  latin += "\xC9\x80,\n";  // a continuation after a lead: a character after all
  const Bytes characters[] = {test::hex("C3 A9"), test::hex("E2 82 AC"), test::hex("F0 9F 98 80"),
                              test::hex("E2 82"), test::hex("C3")};
  for (const Bytes& character : characters) {
    for (std::size_t line = 60; line <= 70; ++line) {
      // Plain ASCII around the edge (the kernels' first block starts at byte 4), so that the
      // blocks on either side hold only bytes above 0x7F between ASCII ones, but for it.
      Bytes bytes = latin;
      bytes.replace(52, 28, std::string(28, 'q'));
      bytes.insert(line, character);
      const auto expected = model::lines(bytes, u",");
      const std::uint64_t expected_replaced = model::replaced(bytes);
      for (const check::Kernel tier : check::available_kernels()) {
        std::uint64_t replaced = 0;
        EXPECT_EQ(test::scan_lines(bytes, u",", {}, tier, &replaced), expected)
            << check::kernel_name(tier) << " at " << line;
        EXPECT_EQ(replaced, expected_replaced) << check::kernel_name(tier) << " at " << line;
        EXPECT_EQ(test::scan_counted(bytes, u",", {}, tier),
                  (test::Counted{expected.size(), expected_replaced}))
            << check::kernel_name(tier) << " at " << line;
      }
    }
  }
}

// A CR LF split between two reads, the LF opening a run of plain ASCII blocks: the run must
// not start before the CR's line is handed on (it once counted the LF into the next line).
TEST(Differential, CrLfSplitBetweenReadsBeforeAnAsciiRun) {
  std::string fixed;
  std::string delimited;
  for (int i = 0; i < 12; ++i) {
    fixed += std::string(73, 'x') + "\r\n";
    delimited += std::string(36, 'x') + "," + std::string(36, 'y') + "\r\n";
  }
  for (const check::Kernel tier : check::available_kernels()) {
    check::Options options;
    options.kernel = tier;
    options.block_size = 224;  // the third line's CR is the last byte of the first read
    test::MemorySource fixed_source(fixed);
    EXPECT_EQ(check::check_fixed_width(fixed_source, options).kind, check::Kind::FixedOk)
        << check::kernel_name(tier);
    test::MemorySource delimited_source(delimited);
    EXPECT_EQ(check::check_delimited(delimited_source, u",", options).kind,
              check::Kind::DelimitedOk)
        << check::kernel_name(tier);
  }
}

// A sink of one shape, never done, that keeps all it is told: each line handed on, with its
// head, and the sums of the lines counted as alike (by the kernels' counting loops too).
class ShapeSink final : public check::LineSink {
 public:
  explicit ShapeSink(check::LineShape shape, std::optional<std::size_t> kept = std::nullopt)
      : shape_(shape), findings_(kept.value_or(0)), with_findings_(kept.has_value()) {}
  check::TextFindings* findings() override { return with_findings_ ? &findings_ : nullptr; }
  const check::TextFindings& found() const { return findings_; }
  void line(const check::LineEvent& e) override {
    const std::string head(reinterpret_cast<const char*>(e.head.data()), e.head.size());
    told.events.push_back({e.number, e.units, e.delimiters, e.ending, e.offset, e.next, head,
                           e.record, e.open_quote});
  }
  bool done() const override { return false; }
  bool wants_heads() const override { return true; }
  check::LineShape shape() const override { return shape_; }
  void alike(const check::AlikeLines& lines) override {
    told.non_empty += lines.non_empty;
    for (std::size_t b = 0; b < lines.breaks.size(); ++b) told.breaks[b] += lines.breaks[b];
  }

  struct Event {
    std::uint64_t number, units, delimiters;
    check::Break ending;
    std::uint64_t offset, next;
    std::string head;
    std::uint64_t record, open_quote;
    bool operator==(const Event&) const = default;
  };
  struct Told {
    std::vector<Event> events;
    std::uint64_t non_empty = 0;
    std::array<std::uint64_t, 4> breaks{};
    std::uint64_t lines = 0;  // the scanner's count at the end
    std::uint64_t replaced = 0;
    bool operator==(const Told&) const = default;
  };
  Told told;

 private:
  check::LineShape shape_;
  check::TextFindings findings_;
  bool with_findings_;
};

ShapeSink::Told scan_shaped(const Bytes& bytes, std::u16string_view delimiters,
                            const check::LineShape& shape, const std::vector<std::size_t>& pieces,
                            check::Kernel tier, std::optional<char16_t> quote = std::nullopt,
                            std::optional<char16_t> escape = std::nullopt, std::uint64_t skip = 0) {
  ShapeSink sink(shape);
  check::detail::Scanner scanner(delimiters, sink, tier);
  if (quote) scanner.quote(*quote);
  if (escape) scanner.escape(*escape);
  scanner.skip_lines(skip);
  test::feed_in_pieces(scanner, bytes, pieces);
  sink.told.lines = scanner.lines();
  sink.told.replaced = scanner.replaced();
  return sink.told;
}

// Lines nearly all of count n, delimiters (marks) or units, so that the kernels count them by
// the block; the others differ by one either way, alone or as a pair whose sum is that of two
// lines alike (one short, the next one long, or the other way round), or are empty, or end in
// a CR.
std::u32string shaped_text(Generator& gen, bool by_units, std::size_t n, std::u32string_view marks,
                           bool wide) {
  static constexpr char32_t kWide[] = {U'\u00E9', U'\u20AC', U'\U0001F600', U'\u4E2D'};
  const std::size_t field = gen.chance(0.5) ? 3 : 20;  // short lines: several in a block
  const auto letter = [&gen, wide] {
    return wide && gen.chance(0.3) ? kWide[gen.below(std::size(kWide))]
                                   : static_cast<char32_t>(U'a' + gen.below(26));
  };
  const auto line = [&](std::size_t count) {
    std::u32string out;
    if (by_units) {
      for (std::size_t units = 0; units < count;) {
        const char32_t c = letter();
        const std::size_t size = c >= 0x10000 ? 2 : 1;  // a surrogate pair
        if (units + size > count) continue;
        out += c;
        units += size;
      }
      return out;
    }
    for (std::size_t i = 0; i <= count; ++i) {
      for (std::size_t k = gen.below(field + 1); k > 0; --k) out += letter();
      if (i < count) out += marks[gen.below(marks.size())];
    }
    return out;
  };
  std::u32string out;
  const std::size_t lines = 20 + gen.below(300);
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t kind = gen.below(100);
    if (kind < 3) {
      out += line(n + 1);
    } else if (kind < 6 && n > 0) {
      out += line(n - 1);
    } else if (kind < 9 && n > 0) {
      out += line(n - 1) + U"\n" + line(n + 1);
    } else if (kind < 11 && n > 0) {
      out += line(n + 1) + U"\n" + line(n - 1);
    } else if (kind >= 13) {
      out += line(n);
    }  // else empty
    const std::size_t ending = gen.below(100);
    out += ending < 2 ? U"\r\n" : ending < 3 ? U"\r" : U"\n";
  }
  return out;
}

// The shape of lines of n units, or of n delimiters.
check::LineShape one_count(bool by_units, std::size_t n) {
  return by_units
             ? check::LineShape{.known = true, .units = n}
             : check::LineShape{.known = true, .units = check::LineShape::kAny, .delimiters = n};
}

// Each tier against the byte-wise decoder (the scalar tier), for sinks of one delimiter count
// or one length: the same lines handed on, with the same heads and offsets, and the same sums
// of the lines counted.
TEST(Differential, LinesOfOneCountAreCountedAsTheByteWiseDecoderDoes) {
  Generator gen(20240521);
  for (int round = 0; round < 400; ++round) {
    const bool by_units = gen.chance(0.5);
    const std::size_t n = by_units ? 1 + gen.below(70) : gen.below(6);
    const std::u16string delimiters =
        by_units ? (gen.chance(0.8) ? u"" : u",") : (gen.chance(0.7) ? u"," : u",;");
    const std::u32string marks = delimiters == u",;" ? U",;" : U",";
    const Bytes bytes =
        gen.spoil(test::encode(shaped_text(gen, by_units, n, marks, gen.chance(0.5)), Form::Utf8),
                  Form::Utf8);
    const check::LineShape shape = one_count(by_units, n);
    const std::vector<std::size_t> pieces =
        gen.chance(0.3) ? gen.pieces() : std::vector<std::size_t>{1 + gen.below(4000)};
    const ShapeSink::Told expected =
        scan_shaped(bytes, delimiters, shape, pieces, check::Kernel::Scalar);
    ASSERT_EQ(expected.lines, model::lines(bytes, delimiters).size()) << "round " << round;
    for (const check::Kernel tier : check::available_kernels()) {
      ASSERT_EQ(scan_shaped(bytes, delimiters, shape, pieces, tier), expected)
          << "round " << round << ", kernel " << check::kernel_name(tier) << ", "
          << (by_units ? "units " : "delimiters ") << n << ", " << bytes.size() << " bytes";
    }
  }
}

// The same for text in a code page read as UTF-8: letters turned into bytes above 0x7F, each
// alone a U+FFFD, now and then a continuation byte after one (a character after all, or a
// longer ill-formed sequence), a NUL or a U+FEFF; with findings too, which the loops stop for.
TEST(Differential, CodePageLinesOfOneCountAreCountedAsTheByteWiseDecoderDoes) {
  Generator gen(20261218);
  static constexpr char kHigh[] = {'\xE9', '\xF6', '\xFC', '\xC9', '\xE4', '\xDF', '\xF1', '\x80'};
  for (int round = 0; round < 300; ++round) {
    const bool by_units = gen.chance(0.5);
    const std::size_t n = by_units ? 1 + gen.below(70) : gen.below(6);
    const std::u16string delimiters = by_units ? u"" : (gen.chance(0.7) ? u"," : u",;");
    const std::u32string marks = delimiters == u",;" ? U",;" : U",";
    Bytes bytes = test::encode(shaped_text(gen, by_units, n, marks, false), Form::Utf8);
    const double high = gen.chance(0.5) ? 0.1 : 0.4;
    const std::size_t kinds = gen.chance(0.7) ? std::size(kHigh) - 1 : std::size(kHigh);
    for (char& c : bytes) {
      if (c >= 'a' && c <= 'z' && gen.chance(high)) c = kHigh[gen.below(kinds)];
    }
    if (gen.chance(0.2))
      bytes.insert(gen.below(bytes.size() + 1),
                   gen.chance(0.5) ? "\xEF\xBB\xBF" : std::string(1, '\0'));
    const check::LineShape shape = one_count(by_units, n);
    const std::vector<std::size_t> pieces =
        gen.chance(0.3) ? gen.pieces() : std::vector<std::size_t>{1 + gen.below(4000)};
    const std::optional<std::size_t> kept =
        gen.chance(0.3) ? std::optional<std::size_t>{3} : std::nullopt;
    const auto scan = [&](check::Kernel tier) {
      ShapeSink sink(shape, kept);
      check::detail::Scanner scanner(delimiters, sink, tier);
      test::feed_in_pieces(scanner, bytes, pieces);
      sink.told.lines = scanner.lines();
      sink.told.replaced = scanner.replaced();
      std::vector<std::uint64_t> found;
      for (const check::TextFinding f :
           {check::TextFinding::IllFormed, check::TextFinding::Nul, check::TextFinding::InnerBom}) {
        found.push_back(sink.found().count(f));
        for (const check::Place& place : sink.found().first(f)) {
          found.insert(found.end(), {place.line, place.byte, place.column});
        }
      }
      return std::pair{sink.told, found};
    };
    const auto expected = scan(check::Kernel::Scalar);
    ASSERT_EQ(expected.first.lines, model::lines(bytes, delimiters).size()) << "round " << round;
    for (const check::Kernel tier : check::available_kernels()) {
      ASSERT_EQ(scan(tier), expected)
          << "round " << round << ", kernel " << check::kernel_name(tier) << ", "
          << (by_units ? "units " : "delimiters ") << n << ", " << bytes.size() << " bytes";
    }
  }
}

// Records nearly all of n delimiters, fields quoted or not, in the quoted-field mode, so that
// the kernels count them by the block: quoted delimiters, doubled quotes, inch marks in
// mid-field, text after a closing quote, now and then a break inside quotes, and records that
// differ by one either way.
std::string quoted_records(Generator& gen, std::size_t n) {
  const auto field = [&gen] {
    switch (gen.below(10)) {
      case 0:
        return std::string("\"a,b\"");
      case 1:
        return std::string("\"x\"\"y\"");
      case 2:
        return std::string("5\" x");
      case 3:
        return std::string("\"q\"r");
      case 4:
        return gen.chance(0.1) ? std::string("\"l\nm\"") : std::string("\"\"");
      default:
        return std::string(gen.below(12), static_cast<char>('a' + gen.below(26)));
    }
  };
  const auto record = [&](std::size_t count) {
    std::string out = field();
    for (std::size_t i = 0; i < count; ++i) {
      out += ',';
      out += field();
    }
    return out;
  };
  std::string out;
  const std::size_t records = 20 + gen.below(300);
  for (std::size_t i = 0; i < records; ++i) {
    const std::size_t kind = gen.below(100);
    out += kind < 3 ? record(n + 1) : kind < 6 ? record(n - 1) : kind < 8 ? "" : record(n);
    out += gen.below(100) < 2 ? "\r\n" : "\n";
  }
  if (gen.chance(0.1)) out += "\"open";
  return out;
}

TEST(Differential, QuotedRecordsOfOneCountAreCountedAsTheByteWiseDecoderDoes) {
  Generator gen(20261217);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = 1 + gen.below(5);
    const std::u16string delimiters = gen.chance(0.7) ? u"," : u",;";
    const Bytes bytes = quoted_records(gen, n);
    const check::LineShape shape{.known = true, .units = check::LineShape::kAny, .delimiters = n};
    const std::vector<std::size_t> pieces =
        gen.chance(0.3) ? gen.pieces() : std::vector<std::size_t>{1 + gen.below(4000)};
    const ShapeSink::Told expected =
        scan_shaped(bytes, delimiters, shape, pieces, check::Kernel::Scalar, u'"');
    for (const check::Kernel tier : check::available_kernels()) {
      ASSERT_EQ(scan_shaped(bytes, delimiters, shape, pieces, tier, u'"'), expected)
          << "round " << round << ", kernel " << check::kernel_name(tier) << ", delimiters " << n
          << ", " << bytes.size() << " bytes";
    }
  }
}

// Quoted records in UTF-8, as the quoted loop takes them beside the loop without quotes: text
// of characters of one to four bytes, fields quoted now and then or for long stretches not at
// all (so that the one loop leaves blocks to the other and takes them back), breaks inside
// quotes, doubled quotes and inch marks, now and then an ill-formed byte, a CR, an escape.
std::string quoted_utf8_records(Generator& gen, std::size_t n, bool escapes) {
  static constexpr const char* kText[] = {
      "ab", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE4\xB8\xAD", " ", "xyz"};
  const auto text = [&gen] {
    std::string out;
    for (std::size_t k = gen.below(8); k > 0; --k) out += kText[gen.below(std::size(kText))];
    return out;
  };
  // A quoted field of text, inner, text.
  const auto quoted_field = [&text](const char* inner) {
    std::string out = "\"";
    out += text();
    out += inner;
    out += text();
    out += '"';
    return out;
  };
  const auto field = [&](double quoted) {
    if (!gen.chance(quoted)) return text();
    std::string out;
    switch (gen.below(8)) {
      case 0:
        return quoted_field("\n");
      case 1:
        return quoted_field("\"\"");
      case 2:
        out = text();
        out += "5\" x";
        return out;
      case 3:
        out = gen.chance(0.5) ? "\xC3" : "\xFF";
        out += text();
        return out;
      case 4:
        return quoted_field("\r");
      case 5:
        return escapes ? quoted_field("\\\"") : text();
      default:
        return quoted_field(",");
    }
  };
  std::string out;
  const std::size_t records = 20 + gen.below(400);
  double quoted = 0.2;
  for (std::size_t i = 0; i < records; ++i) {
    if (gen.chance(0.05)) quoted = gen.chance(0.5) ? 0.0 : gen.chance(0.5) ? 0.02 : 0.2;
    const std::size_t kind = gen.below(100);
    const std::size_t count = kind < 3 ? n + 1 : kind < 6 ? n - 1 : n;
    if (kind >= 6 && kind < 8) {
      out += "\n";
      continue;
    }
    out += field(quoted);
    for (std::size_t f = 0; f < count; ++f) {
      out += ',';
      out += field(quoted);
    }
    out += '\n';
  }
  return out;
}

TEST(Differential, QuotedUtf8RecordsAreCountedAsTheByteWiseDecoderDoes) {
  Generator gen(20261218);
  for (int round = 0; round < 400; ++round) {
    const std::size_t n = 1 + gen.below(5);
    const bool escapes = gen.chance(0.3);
    const std::optional<char16_t> escape = escapes ? std::optional<char16_t>(u'\\') : std::nullopt;
    const std::u16string delimiters = gen.chance(0.7) ? u"," : u",;";
    const Bytes bytes = quoted_utf8_records(gen, n, escapes);
    const check::LineShape shape{.known = true, .units = check::LineShape::kAny, .delimiters = n};
    const std::vector<std::size_t> pieces =
        gen.chance(0.3) ? gen.pieces() : std::vector<std::size_t>{1 + gen.below(4000)};
    const ShapeSink::Told expected =
        scan_shaped(bytes, delimiters, shape, pieces, check::Kernel::Scalar, u'"', escape);
    const auto found =
        model::scanned_findings(bytes, delimiters, u'"', pieces, check::Kernel::Scalar, escape);
    for (const check::Kernel tier : check::available_kernels()) {
      ASSERT_EQ(scan_shaped(bytes, delimiters, shape, pieces, tier, u'"', escape), expected)
          << "round " << round << ", kernel " << check::kernel_name(tier) << ", delimiters " << n
          << ", " << bytes.size() << " bytes";
      ASSERT_EQ(model::scanned_findings(bytes, delimiters, u'"', pieces, tier, escape), found)
          << "findings, round " << round << ", kernel " << check::kernel_name(tier);
    }
  }
}

// Records with an escape, a backslash, as database exports write them: runs of escapes of
// every length (a few, and more than a block holds) before quotes, delimiters, CR, LF, CR LF,
// letters and characters of several bytes, in fields quoted or not, and doubled quotes, inch
// marks and a trailing escape now and then. Nearly all records have n delimiters outside
// quotes and escapes. Without varied, all is ASCII without CR, as the kernels' counting loop
// takes it.
std::u32string escaped_records(Generator& gen, std::size_t n, bool varied) {
  static constexpr const char32_t* kAfter[] = {U"\"", U",",  U";",    U"\n",     U"a",
                                               U"\\", U"\r", U"\r\n", U"\u00E9", U"\U0001F600"};
  const std::size_t afters = varied ? std::size(kAfter) : 6;
  const auto field = [&gen, varied, afters] {
    std::u32string out;
    const bool quoted = gen.chance(0.3);
    if (quoted) out += U'"';
    for (std::size_t k = gen.below(4); k > 0; --k) {
      switch (gen.below(6)) {
        case 0:
          out.append(gen.below(4), U'x');
          break;
        case 1:
          out.append(1 + gen.below(6), U'\\');
          out += kAfter[gen.below(afters)];
          break;
        case 2:
          out.append(gen.chance(0.05) ? 60 + gen.below(80) : 1, U'\\');
          out += kAfter[gen.below(std::min<std::size_t>(afters, 8))];
          break;
        case 3:
          out += quoted ? U"\"\"" : U"5\"";
          break;
        case 4:
          // After spaces at a field's start a quote is text; after a closing one, text.
          out += quoted ? U"\"x" : U" \"";
          break;
        default:
          out += varied && gen.chance(0.5) ? U"\u20AC" : U" ";
      }
    }
    if (quoted) out += U'"';
    return out;
  };
  const auto record = [&](std::size_t count) {
    std::u32string out = field();
    for (std::size_t i = 0; i < count; ++i) out += U',' + field();
    return out;
  };
  std::u32string out;
  const std::size_t records = 10 + gen.below(150);
  for (std::size_t i = 0; i < records; ++i) {
    const std::size_t kind = gen.below(100);
    out += kind < 3 ? record(n + 1) : kind < 6 ? record(n - 1) : kind < 8 ? U"" : record(n);
    const std::size_t ending = gen.below(100);
    out += !varied || ending >= 7 ? U"\n" : ending < 5 ? U"\r\n" : U"\r";
  }
  if (gen.chance(0.1)) out += U"\\";
  return out;
}

// Each tier against the byte-wise decoder on escaped records, in every encoding form: a sink of
// one delimiter count (counted by the block), one that takes no empty line, and one told of
// every record, with the same events, heads, offsets, record and line numbers, open quotes and
// sums of the lines counted.
TEST(Differential, EscapedRecordsAreReadAsTheByteWiseDecoderReadsThem) {
  Generator gen(20261219);
  for (int round = 0; round < 600; ++round) {
    const std::size_t n = 1 + gen.below(4);
    const Form form = test::kAllForms[gen.below(std::size(test::kAllForms))];
    const std::u16string delimiters = gen.chance(0.7) ? u"," : u",;";
    const Bytes bytes = test::encode(escaped_records(gen, n, gen.chance(0.5)), form);
    check::LineShape shape{.known = true, .units = check::LineShape::kAny, .delimiters = n};
    if (gen.chance(0.2)) shape = check::LineShape{};
    if (gen.chance(0.2)) shape.empty_alike = false;
    const std::vector<std::size_t> pieces =
        gen.chance(0.4) ? gen.pieces() : std::vector<std::size_t>{1 + gen.below(4000)};
    const ShapeSink::Told expected =
        scan_shaped(bytes, delimiters, shape, pieces, check::Kernel::Scalar, u'"', u'\\');
    // And what the text holds: the quotes read as text, the text after a closing quote.
    const auto found =
        model::scanned_findings(bytes, delimiters, u'"', pieces, check::Kernel::Scalar, u'\\');
    for (const check::Kernel tier : check::available_kernels()) {
      ASSERT_EQ(scan_shaped(bytes, delimiters, shape, pieces, tier, u'"', u'\\'), expected)
          << "round " << round << ", kernel " << check::kernel_name(tier) << ", "
          << test::name(form) << ", " << bytes.size() << " bytes";
      ASSERT_EQ(model::scanned_findings(bytes, delimiters, u'"', pieces, tier, u'\\'), found)
          << "findings, round " << round << ", kernel " << check::kernel_name(tier) << ", "
          << test::name(form) << ", " << bytes.size() << " bytes";
    }
  }
}

// Lines passed over above a table (Options::skip_lines) leave the table as it reads on its own,
// on every tier: the same events and counts, its lines numbered and placed after them. Those
// lines hold what would open a quote, escape a break or be counted alike if they were read.
TEST(Differential, LinesPassedOverLeaveTheRestAsItReadsAlone) {
  static constexpr const char* kAbove[] = {
      "\"Sales, by region", "# a,b,c,d", "",       "note \\",
      "x,\"y\"z,",          "1,2",       "\"\"\"", "\xC3\xA9,\xE2\x82\xAC"};
  Generator gen(20261230);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = 1 + gen.below(4);
    const int kind = static_cast<int>(gen.below(3));  // plain, quoted, escaped
    const std::optional<char16_t> quote = kind > 0 ? std::optional<char16_t>(u'"') : std::nullopt;
    const std::optional<char16_t> escape = kind > 1 ? std::optional<char16_t>(u'\\') : std::nullopt;
    const Bytes table = kind == 0
                            ? test::encode(shaped_text(gen, false, n, U",", false), Form::Utf8)
                        : kind == 1 ? quoted_records(gen, n)
                                    : test::encode(escaped_records(gen, n, false), Form::Utf8);
    Bytes above;
    const std::uint64_t skip = 1 + gen.below(5);
    for (std::uint64_t i = 0; i < skip; ++i)
      above.append(kAbove[gen.below(std::size(kAbove))]).append(gen.chance(0.2) ? "\r\n" : "\n");
    check::LineShape shape{.known = true, .units = check::LineShape::kAny, .delimiters = n};
    if (gen.chance(0.2)) shape.empty_alike = false;
    const std::vector<std::size_t> pieces =
        gen.chance(0.4) ? gen.pieces() : std::vector<std::size_t>{1 + gen.below(4000)};
    ShapeSink::Told expected =
        scan_shaped(table, u",", shape, pieces, check::Kernel::Scalar, quote, escape);
    expected.lines += skip;
    for (ShapeSink::Event& e : expected.events) {
      e.number += skip;
      e.offset += above.size();
      e.next += above.size();
      if (e.open_quote != 0) e.open_quote += skip;
    }
    for (const check::Kernel tier : check::available_kernels()) {
      ASSERT_EQ(scan_shaped(above + table, u",", shape, pieces, tier, quote, escape, skip),
                expected)
          << "round " << round << ", kernel " << check::kernel_name(tier) << ", skip " << skip
          << ", " << above.size() + table.size() << " bytes";
    }
  }
}

// A run of escapes and what it escapes, put at every place around the kernels' block edges
// (and an escaped CR LF split by one), in records quoted and not: the run's carry from block to
// block, and a literal CR whose LF starts the next block.
TEST(Differential, EscapesAcrossBlockEdgesAreReadAsTheByteWiseDecoderReadsThem) {
  const std::u32string patterns[] = {U"\\\"", U"\\\\\"", U"\\\\\\\"", U"\\,", U"\\\\,", U"\\\n",
                                     U"\\\\\n", U"\\\\\\\n", U"\\\r\n", U"\\\r", U"\\\\\\\r\n",
                                     U"\\\r\r\n", U"\\\\", U"\\\u00E9", U"\\\U0001F600",
                                     // Quotes read as text after an escaped delimiter and spaces,
                                     // after a delimiter and spaces, and text after a quote.
                                     U"\\,  \"q\"", U"\\\\, \"q\"", U"\"a\"\\b",
                                     // What the kernel after a literal CR finds is placed.
                                     U"\\\r\n\uFEFF", U"\\\r\n\xD800"};
  const std::u32string plain = U"ab,\"c,d\",e\n\"f\ng\",h,i\n";
  std::u32string text;
  for (int i = 0; i < 14; ++i) text += plain;
  const check::LineShape shapes[] = {
      {.known = true, .units = check::LineShape::kAny, .delimiters = 2}, {}};
  for (const Form form : {Form::Utf8, Form::Utf16LE, Form::Utf32BE}) {
    const std::size_t per_block = form == Form::Utf8 ? 64 : form == Form::Utf16LE ? 32 : 16;
    for (const std::u32string& pattern : patterns) {
      for (std::size_t at = per_block - 6; at < 2 * per_block + 6; ++at) {
        std::u32string edited = text;
        edited.insert(at, pattern);
        const Bytes bytes = test::encode(edited, form);
        for (const check::LineShape& shape : shapes) {
          for (const std::size_t piece : {bytes.size(), std::size_t{100}}) {
            const ShapeSink::Told expected =
                scan_shaped(bytes, u",", shape, {piece}, check::Kernel::Scalar, u'"', u'\\');
            for (const check::Kernel tier : check::available_kernels()) {
              ASSERT_EQ(scan_shaped(bytes, u",", shape, {piece}, tier, u'"', u'\\'), expected)
                  << test::name(form) << ", pattern " << &pattern - patterns << " at " << at
                  << ", kernel " << check::kernel_name(tier) << ", pieces of " << piece;
            }
          }
        }
      }
    }
  }
  // The findings, in records without breaks inside quotes, which the counting loop takes.
  std::u32string records;
  for (int i = 0; i < 24; ++i) records += U"ab,\"c,d\",e\n";
  for (const Form form : {Form::Utf8, Form::Utf16LE}) {
    const std::size_t per_block = form == Form::Utf8 ? 64 : 32;
    for (const std::u32string& pattern : patterns) {
      for (std::size_t at = per_block - 6; at < 3 * per_block + 6; ++at) {
        std::u32string edited = records;
        edited.insert(at, pattern);
        const Bytes bytes = test::encode(edited, form);
        for (const std::size_t piece : {bytes.size(), std::size_t{100}}) {
          const auto found =
              model::scanned_findings(bytes, u",", u'"', {piece}, check::Kernel::Scalar, u'\\', 2);
          // An escape moves no physical line: what is no quote finding is where the model has it.
          std::vector<model::Found> beyond_quotes;
          for (const model::Found& f : found) {
            if (f.what >= check::TextFinding::IllFormed) beyond_quotes.push_back(f);
          }
          ASSERT_EQ(beyond_quotes,
                    model::by_finding(model::text_findings(bytes, u",", std::nullopt)))
              << test::name(form) << ", pattern " << &pattern - patterns << " at " << at;
          for (const check::Kernel tier : check::available_kernels()) {
            ASSERT_EQ(model::scanned_findings(bytes, u",", u'"', {piece}, tier, u'\\', 2), found)
                << "findings, " << test::name(form) << ", pattern " << &pattern - patterns << " at "
                << at << ", kernel " << check::kernel_name(tier) << ", pieces of " << piece;
          }
        }
      }
    }
  }
}

// Two lines side by side, one short and one long by as much, whose sum is that of two lines
// alike (or one longer than a block), at every place around the kernels' block edges: both are
// handed on, by every tier.
// A range that starts with the last LF it holds, then a long line of UTF-8 to its end, which it
// may cut inside a character: the counting loop reads on to the range's end, and the line after
// that LF starts right after it.
TEST(Differential, ALineThatStartsARangeAndGoesOnPastItsEndStartsWhereItDoes) {
  Bytes alike;
  for (int i = 0; i < 30; ++i) alike += "\xC3\xA9x,b\n";
  Bytes tail;
  for (int i = 0; i < 150; ++i) tail += "\xC3\xA9";
  tail += ",b,c\n";
  for (int i = 0; i < 30; ++i) tail += "\xC3\xA9x,b\n";
  const Bytes bytes = alike + "x,b" + "\n" + tail;
  const check::LineShape shape{.known = true, .units = check::LineShape::kAny, .delimiters = 1};
  for (std::size_t second = 128; second < 300; ++second) {
    const std::vector<std::size_t> pieces{alike.size() + 3, second, bytes.size()};
    const ShapeSink::Told expected = scan_shaped(bytes, u",", shape, pieces, check::Kernel::Scalar);
    ASSERT_EQ(expected.events.size(), 1u);
    for (const check::Kernel tier : check::available_kernels()) {
      ASSERT_EQ(scan_shaped(bytes, u",", shape, pieces, tier), expected)
          << "second piece " << second << ", kernel " << check::kernel_name(tier);
    }
  }
}

TEST(Differential, AShortAndALongLineThatBalanceAreBothHandedOn) {
  struct Case {
    bool by_units;
    std::string alike, first, second;
  };
  const Case cases[] = {
      {false, "ab,c,de,f,g\n", "a,b,c\n", "a,b,c,d,e,f\n"},
      {false, "ab,c,de,f,g\n", "a,bcdef,g,h,i,j\n", "a,b,c\n"},
      {false, "a,b\n", "ab\n", "a,b,c\n"},
      // A line of more delimiters than a block holds bytes, with no LF among them.
      {false, "a,b\n", "," + std::string(150, ',') + "\n", "a\n"},
      {true, "abcdefghij\n", "abcdefghi\n", "abcdefghijk\n"},
      {true, "abcdefghij\n", "abcdefghijklmnopqrs\n", "a\n"},
  };
  for (const Case& c : cases) {
    const std::uint64_t n =
        c.by_units ? c.alike.size() - 1
                   : static_cast<std::uint64_t>(std::count(c.alike.begin(), c.alike.end(), ','));
    const check::LineShape shape =
        c.by_units
            ? check::LineShape{.known = true, .units = n}
            : check::LineShape{.known = true, .units = check::LineShape::kAny, .delimiters = n};
    const std::u16string delimiters = c.by_units ? u"" : u",";
    for (std::size_t lead = 0; lead < 140; ++lead) {
      // A first line of lead bytes (and the shape's delimiters), lines alike, the two, more alike.
      Bytes bytes = std::string(lead, 'x') + (c.by_units ? "\n" : c.alike);
      for (int i = 0; i < 40; ++i) bytes += c.alike;
      bytes += c.first + c.second;
      for (int i = 0; i < 40; ++i) bytes += c.alike;
      const ShapeSink::Told expected =
          scan_shaped(bytes, delimiters, shape, {}, check::Kernel::Scalar);
      ASSERT_GE(expected.events.size(), 2u);
      for (const check::Kernel tier : check::available_kernels()) {
        ASSERT_EQ(scan_shaped(bytes, delimiters, shape, {}, tier), expected)
            << "lead " << lead << ", kernel " << check::kernel_name(tier) << ", case "
            << &c - cases;
      }
    }
  }
}

TEST(Differential, ChecksGiveTheModelsOutcome) {
  Generator gen(7);
  // Every tier in turn: the checks' lines of the first line's shape are counted in the kernels.
  const std::vector<check::Kernel> tiers = check::available_kernels();
  int parted_runs = 0;
  for (int round = 0; round < 1500; ++round) {
    const Form form = static_cast<Form>(gen.below(6));
    const Bytes bytes = gen.spoil(test::encode(gen.text(), form), form);
    const std::u16string& delimiters = kDelimiterSets[gen.below(std::size(kDelimiterSets))];
    check::Options options;
    options.block_size = 1 + gen.below(gen.chance(0.5) ? 8 : 400);
    options.kernel = tiers[static_cast<std::size_t>(round) % tiers.size()];

    test::MemorySource fixed_source(bytes, gen.pieces());
    const check::Outcome fixed = check::check_fixed_width(fixed_source, options);
    const check::Outcome fixed_expected = model::fixed_width(model::lines(bytes, u""));
    EXPECT_EQ(fixed.kind, fixed_expected.kind) << "round " << round;
    EXPECT_EQ(fixed.number, fixed_expected.number) << "round " << round;

    test::MemorySource delimited_source(bytes, gen.pieces());
    const check::Outcome delimited = check::check_delimited(delimited_source, delimiters, options);
    const check::Outcome delimited_expected = model::delimited(model::lines(bytes, delimiters));
    EXPECT_EQ(delimited.kind, delimited_expected.kind) << "round " << round;
    EXPECT_EQ(delimited.number, delimited_expected.number) << "round " << round;

    // In parts side by side, as a large plain file is read: the same outcome.
    const check::Options in_parts =
        test::in_parts(options, 2 + static_cast<unsigned>(round % 3), options.block_size);
    test::MemorySource fixed_parts(bytes, gen.pieces());
    fixed_parts.positional = true;
    const check::Outcome fixed_parted = check::check_fixed_width(fixed_parts, in_parts);
    EXPECT_EQ(fixed_parted.kind, fixed_expected.kind) << "round " << round << ", in parts";
    EXPECT_EQ(fixed_parted.number, fixed_expected.number) << "round " << round << ", in parts";
    test::MemorySource delimited_parts(bytes, gen.pieces());
    delimited_parts.positional = true;
    const check::Outcome delimited_parted =
        check::check_delimited(delimited_parts, delimiters, in_parts);
    EXPECT_EQ(delimited_parted.kind, delimited_expected.kind) << "round " << round << ", in parts";
    EXPECT_EQ(delimited_parted.number, delimited_expected.number)
        << "round " << round << ", in parts";
    parted_runs += fixed_parts.readers + delimited_parts.readers > 0 ? 1 : 0;

    // Read ahead on a thread, in short reads: the same outcome. (Every fourth round: a thread
    // each is slow under Wine.)
    if (round % 4 == 0) {
      const auto overlapped = check::detail::prefetching(
          std::make_unique<test::MemorySource>(bytes, std::vector<std::size_t>{5, 1, 13}));
      const check::Outcome through = check::check_delimited(*overlapped, delimiters, options);
      EXPECT_EQ(through.kind, delimited_expected.kind) << "round " << round << ", overlapped";
      EXPECT_EQ(through.number, delimited_expected.number) << "round " << round << ", overlapped";
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(parted_runs, 300) << "rounds really read in parts";
}

}  // namespace

namespace {

// Fields with every finding in every place: stray quotes, text after a closing one, quotes
// after spaces, NULs, byte-order marks inside, breaks inside quotes; and records that differ.
std::u32string findings_text(Generator& gen, std::size_t n, bool quoted, char32_t delimiter) {
  static constexpr const char32_t* kFields[] = {U"\"a,b\"", U"\"x\"\"y\"", U"5\" x",      U"\"q\"r",
                                                U" \"b\"",  U"\t\"c\"",    U"  x\"",      U"\"\"",
                                                U"a\0b",    U"\uFEFFid",   U"\"l\nm\"",   U"\"p\" ",
                                                U"\"o\"\"", U"\u00E9\"",   U"\"\u20AC\"z"};
  const auto field = [&gen, quoted] {
    if (gen.chance(0.5))
      return std::u32string(gen.below(20), static_cast<char32_t>(U'a' + gen.below(26)));
    const std::u32string f = kFields[gen.below(std::size(kFields))];
    return quoted || f.find(U'"') == std::u32string::npos ? f : std::u32string(U"k");
  };
  std::u32string out;
  const std::size_t records = 10 + gen.below(200);
  for (std::size_t i = 0; i < records; ++i) {
    const std::size_t count = gen.below(100) < 5 ? n + 1 : n;
    out += field();
    for (std::size_t k = 0; k < count; ++k) {
      out += delimiter;
      out += field();
    }
    out += gen.below(100) < 3 ? U"\r\n" : gen.below(100) < 2 ? U"\r" : U"\n";
  }
  return out;
}

struct Told {
  ShapeSink::Told lines;
  std::vector<model::Found> found;
  std::array<std::uint64_t, check::kTextFindings> counts{};
  bool operator==(const Told&) const = default;
};

Told scan_findings(const Bytes& bytes, const check::LineShape& shape, std::size_t kept,
                   const std::vector<std::size_t>& pieces, check::Kernel tier, bool quoted,
                   std::u16string_view delimiters) {
  ShapeSink sink(shape, kept);
  check::detail::Scanner scanner(delimiters, sink, tier);
  if (quoted) scanner.quote(u'"');
  test::feed_in_pieces(scanner, bytes, pieces);
  Told told{sink.told, {}, {}};
  for (std::size_t i = 0; i < check::kTextFindings; ++i) {
    const auto what = static_cast<check::TextFinding>(i);
    told.counts[i] = sink.found().count(what);
    for (const check::Place& place : sink.found().first(what)) told.found.push_back({what, place});
  }
  return told;
}

}  // namespace

// The findings of every tier against the model's, in every encoding form, with and without
// quotes, for sinks that count lines in bulk, that want empty lines or LF lines only handed on,
// and that keep every place or only the first two (then only the counts tell the rest); a comma
// between fields, or now and then a delimiter beyond U+FFFF.
TEST(Differential, TextFindingsAreTheModelsOnEveryTier) {
  Generator gen(20261218);
  std::array<std::uint64_t, check::kTextFindings> seen{};
  for (int round = 0; round < 400; ++round) {
    const std::size_t n = 1 + gen.below(4);
    const bool quoted = gen.chance(0.75);
    const Form form = test::kAllForms[gen.below(std::size(test::kAllForms))];
    const bool astral = gen.chance(0.2);
    const std::u16string delimiters = astral ? u"\U0001F600" : u",";
    const Bytes bytes = gen.spoil(
        test::encode(findings_text(gen, n, quoted, astral ? U'\U0001F600' : U','), form), form);
    check::LineShape shape{.known = true, .units = check::LineShape::kAny, .delimiters = n};
    if (gen.chance(0.3)) shape.empty_alike = false;
    if (gen.chance(0.3)) shape.breaks = 1u << static_cast<int>(check::Break::Lf);
    const std::size_t kept = gen.chance(0.3) ? 2 : 1u << 20;
    const std::vector<std::size_t> pieces =
        gen.chance(0.3) ? gen.pieces() : std::vector<std::size_t>{1 + gen.below(4000)};

    std::vector<model::Found> expected = model::text_findings(
        bytes, delimiters, quoted ? std::optional<char16_t>(u'"') : std::nullopt);
    std::array<std::uint64_t, check::kTextFindings> counts{};
    for (const model::Found& f : expected) ++counts[static_cast<std::size_t>(f.what)];
    // By finding, each in the order of the text, the first `kept` of each.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const model::Found& a, const model::Found& b) { return a.what < b.what; });
    std::vector<model::Found> first;
    std::array<std::size_t, check::kTextFindings> taken{};
    for (const model::Found& f : expected) {
      if (taken[static_cast<std::size_t>(f.what)]++ < kept) first.push_back(f);
    }

    for (std::size_t i = 0; i < seen.size(); ++i) seen[i] += counts[i];
    const Told byte_wise =
        scan_findings(bytes, shape, kept, pieces, check::Kernel::Scalar, quoted, delimiters);
    ASSERT_EQ(byte_wise.counts, counts) << "round " << round << ", " << test::name(form);
    ASSERT_EQ(byte_wise.found, first) << "round " << round << ", " << test::name(form);
    for (const check::Kernel tier : check::available_kernels()) {
      ASSERT_EQ(scan_findings(bytes, shape, kept, pieces, tier, quoted, delimiters), byte_wise)
          << "round " << round << ", kernel " << check::kernel_name(tier) << ", "
          << test::name(form) << ", " << bytes.size() << " bytes";
    }
  }
  // The files hold every finding but a mark against a declared encoding, which they declare none.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (i == static_cast<std::size_t>(check::TextFinding::MarkMismatch)) continue;
    EXPECT_GT(seen[i], 0u) << i;
  }
}
