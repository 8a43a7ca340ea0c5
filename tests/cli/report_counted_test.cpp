// The report over the engine's counted lines (LineSink::alike) against the same report with
// every line handed on: on many generated lines, in every kernel tier, every figure must agree.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "check/support.h"
#include "lines.h"
#include "sinks/report.h"

namespace {

using test::Bytes;
using test::MemorySource;

// Lines of mostly one value with a few others, empty lines, and every kind of break. Many are
// 62 or 63 units long so that their breaks (a CR LF too) straddle the kernels' 64-byte blocks.
std::string generated(std::mt19937& random, bool end_with_break) {
  std::string text;
  const char* const breaks[] = {"\n", "\r\n", "\r"};
  for (int line = 0; line < 3000; ++line) {
    const auto pick = static_cast<unsigned>(random() % 100);
    std::size_t fields = 4;
    std::size_t length = pick < 50 ? 63 : pick < 80 ? 62 : 20;
    if (pick >= 97)
      fields = static_cast<std::size_t>(3 + random() % 3);  // a field count that may differ
    if (pick == 96)
      length = static_cast<std::size_t>(10 + random() % 70);  // a length that may differ
    if (pick < 8) length = 0;                                 // an empty line
    std::string body;
    if (length > 0) {
      for (std::size_t i = 0; i < length; ++i) body += static_cast<char>('a' + i % 26);
      // The delimiters inside the line, at fixed places, so that its length stays.
      for (std::size_t f = 1; f < fields && f * 5 < length; ++f) body[f * 5] = ',';
    }
    text += body;
    const auto kind = static_cast<unsigned>(random() % 10);
    text += breaks[kind < 6 ? 0 : kind < 9 ? 1 : 2];
  }
  if (!end_with_break) text += "xyz,abc";
  return text;
}

cli::Figures figures_of(const Bytes& bytes, const cli::Settings& settings, check::Kernel kernel,
                        bool counted, bool& shaped, unsigned parts = 1, int* readers = nullptr,
                        std::uint64_t skip = 0) {
  cli::Report report(settings);
  if (!counted) report.hand_on_every_line();
  MemorySource source(bytes, {4096, 1000, 77});
  source.positional = true;  // read in parts side by side when parts > 1
  check::Options options = test::in_parts({}, parts, 4096);
  options.kernel = kernel;
  options.quote = settings.quote;
  options.skip_lines = skip;
  const check::ScanSummary summary = check::scan(
      source, settings.fixed_width ? std::u16string_view{} : settings.delimiters, report, options);
  shaped = report.shape().known;
  if (readers != nullptr) *readers = source.readers;
  return report.figures(summary);
}

void expect_same(const cli::Figures& a, const cli::Figures& b) {
  EXPECT_EQ(a.scan.lines, b.scan.lines);
  EXPECT_EQ(a.scan.last_line_empty, b.scan.last_line_empty);
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.empty, b.empty);
  EXPECT_EQ(a.lf, b.lf);
  EXPECT_EQ(a.crlf, b.crlf);
  EXPECT_EQ(a.cr, b.cr);
  EXPECT_EQ(a.last_without_break, b.last_without_break);
  EXPECT_EQ(a.expected, b.expected);
  EXPECT_EQ(a.expected_line, b.expected_line);
  EXPECT_EQ(a.differing, b.differing);
  ASSERT_EQ(a.shown.size(), b.shown.size());
  for (std::size_t i = 0; i < a.shown.size(); ++i) {
    EXPECT_EQ(a.shown[i].number, b.shown[i].number);
    EXPECT_EQ(a.shown[i].record, b.shown[i].record);
    EXPECT_EQ(a.shown[i].value, b.shown[i].value);
    EXPECT_EQ(a.shown[i].excerpt, b.shown[i].excerpt);
    EXPECT_EQ(a.shown[i].cut, b.shown[i].cut);
  }
  ASSERT_EQ(a.values.size(), b.values.size());
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    EXPECT_EQ(a.values[i].value, b.values[i].value);
    EXPECT_EQ(a.values[i].lines, b.values[i].lines);
  }
  EXPECT_EQ(a.uncounted, b.uncounted);
  EXPECT_EQ(a.capped, b.capped);
  EXPECT_EQ(a.open_quote, b.open_quote);
  EXPECT_EQ(a.outcome.kind, b.outcome.kind);
  EXPECT_EQ(a.outcome.number, b.outcome.number);
  EXPECT_EQ(a.findings, b.findings);
  for (std::size_t i = 0; i < check::kTextFindings; ++i) {
    const auto what = static_cast<check::TextFinding>(i);
    EXPECT_EQ(a.text.count(what), b.text.count(what)) << "finding " << i;
    EXPECT_EQ(a.text.first(what), b.text.first(what)) << "finding " << i;
  }
  EXPECT_EQ(a.blank, b.blank);
  EXPECT_EQ(a.trailing, b.trailing);
  EXPECT_EQ(a.blank_first, b.blank_first);
  EXPECT_EQ(a.first_break, b.first_break);
  EXPECT_EQ(a.first_line, b.first_line);
  EXPECT_EQ(a.first_value, b.first_value);
  EXPECT_EQ(a.first_offset, b.first_offset);
  EXPECT_EQ(a.first_next, b.first_next);
}

TEST(ReportCounted, AgreesWithEveryLineHandedOnInEveryKernel) {
  // Without findings and with them, which hand on empty lines and new kinds of break.
  for (const bool findings : {false, true}) {
    std::mt19937 random(11);
    struct Mode {
      bool fixed_width;
      cli::ExpectFrom from;
      std::uint64_t expect;
      bool shaped;  // whether the counted path is taken at all
    };
    const Mode modes[] = {
        {true, cli::ExpectFrom::FirstLine, 0, true},  {true, cli::ExpectFrom::Given, 63, true},
        {true, cli::ExpectFrom::Given, 500, true},    {true, cli::ExpectFrom::Common, 0, true},
        {false, cli::ExpectFrom::FirstLine, 0, true}, {false, cli::ExpectFrom::Given, 4, true},
        {false, cli::ExpectFrom::Given, 0, false},    {false, cli::ExpectFrom::Common, 0, true},
    };
    for (int round = 0; round < 4; ++round) {
      const std::string text = generated(random, round % 2 == 0);
      const Bytes& bytes = text;
      for (const Mode& mode : modes) {
        cli::Settings settings;
        settings.report = findings;  // and with it the findings
        settings.fixed_width = mode.fixed_width;
        settings.expect_from = mode.from;
        settings.expect = mode.expect;
        settings.max_lines = round < 2 ? 10 : 1000;
        for (const check::Kernel kernel : check::available_kernels()) {
          SCOPED_TRACE(testing::Message()
                       << "round " << round << ", " << (mode.fixed_width ? "fixed" : "delimited")
                       << ", expect " << static_cast<int>(mode.from) << " " << mode.expect << ", "
                       << check::kernel_name(kernel));
          bool shaped = false, plain_shaped = true;
          const cli::Figures counted = figures_of(bytes, settings, kernel, true, shaped);
          const cli::Figures plain = figures_of(bytes, settings, kernel, false, plain_shaped);
          EXPECT_EQ(shaped, mode.shaped);
          EXPECT_FALSE(plain_shaped);
          expect_same(counted, plain);
          EXPECT_GT(plain.crlf, 0u);
          EXPECT_GT(plain.cr, 0u);
          EXPECT_GT(plain.empty, 0u);
        }
      }
    }
  }
}

// Read in parts side by side, each part's report put together with the ones before it: every
// figure as reading in order gives, the table of values at its cap too.
TEST(ReportInParts, AgreesWithReadingInOrder) {
  // Without findings and with them, which hand on empty lines and new kinds of break.
  for (const bool findings : {false, true}) {
    std::mt19937 random(5);
    std::vector<std::string> texts = {generated(random, true), generated(random, false)};
    // More distinct field counts than the table holds, first met in several parts.
    std::string many;
    for (std::size_t fields = 1; fields <= 1300; ++fields) {
      many += "a,b,c,d\n" + std::string(fields - 1, ',') + "x\n";
      if (fields % 3 == 0) many += std::string(fields % 7, ',') + "y\n";
    }
    texts.push_back(many);
    // LF lines with the first CR LF, lone CR and blank line each far in, in a later part, and
    // empty lines at the end.
    std::string late;
    for (int i = 1; i <= 6000; ++i) {
      late += i == 3000 || i == 5500 ? "" : "a,b,c,d";
      late += i == 4000 ? "\r\n" : i == 5000 ? "\r" : "\n";
    }
    texts.push_back(late + "\n\n\n");
    struct Mode {
      bool fixed_width;
      cli::ExpectFrom from;
      std::uint64_t expect;
    };
    const Mode modes[] = {{true, cli::ExpectFrom::FirstLine, 0},
                          {true, cli::ExpectFrom::Given, 62},
                          {false, cli::ExpectFrom::FirstLine, 0},
                          {false, cli::ExpectFrom::Given, 3},
                          // First met after the table is full, in the third text only.
                          {false, cli::ExpectFrom::Given, 1290},
                          {true, cli::ExpectFrom::Common, 0},
                          {false, cli::ExpectFrom::Common, 0}};
    for (std::size_t t = 0; t < texts.size(); ++t) {
      for (const Mode& mode : modes) {
        cli::Settings settings;
        settings.report = findings;  // and with it the findings
        settings.fixed_width = mode.fixed_width;
        settings.expect_from = mode.from;
        settings.expect = mode.expect;
        settings.max_lines = t == 0 ? 1000 : 10;
        bool shaped = false;
        const cli::Figures in_order =
            figures_of(texts[t], settings, check::default_kernel(), true, shaped, 1);
        for (const unsigned parts : {2u, 3u, 7u}) {
          SCOPED_TRACE(testing::Message()
                       << "text " << t << ", " << (mode.fixed_width ? "fixed" : "delimited")
                       << ", expect " << static_cast<int>(mode.from) << ", " << parts << " parts");
          int readers = 0;
          expect_same(figures_of(texts[t], settings, check::default_kernel(), true, shaped, parts,
                                 &readers),
                      in_order);
          EXPECT_GT(readers, 0) << "not read in parts";
        }
        if (t == 2 && !mode.fixed_width) {
          EXPECT_TRUE(in_order.capped);
        }
        if (t == 3 && findings) {
          EXPECT_EQ(in_order.first_break[static_cast<std::size_t>(check::Break::CrLf)].line, 4000u);
          EXPECT_EQ(in_order.trailing, 3u);
        }
      }
    }
  }
}

// The quoted mode: records counted in bulk and read in parts, with parts that start inside a
// long quoted field, whose lines would each differ if read from outside it.
TEST(ReportInParts, QuotedRecordsAgreeWithEveryRecordHandedOn) {
  // Without findings and with them, which hand on empty lines and new kinds of break.
  for (const bool findings : {false, true}) {
    std::mt19937 random(3);
    std::string text;
    for (int record = 0; record < 2500; ++record) {
      const auto pick = static_cast<unsigned>(random() % 100);
      if (pick < 5) {
        text += "\n";
      } else if (pick < 8) {
        text += "a,b\r\n";  // differs
      } else if (pick < 10) {
        text += "x,\"" + std::string(20, 'q') + "\n1,2,3,4,5\n\",5\" screen\r\n";
      } else if (pick == 10) {
        text += "y,\"";
        for (int line = 0; line < 300; ++line) text += "1,2\n";
        text += "\",z\n";
      } else {
        text += "\"a\"\"b\",c d,\"e,f\"" + std::string(pick % 40, 'g') + "\n";
      }
    }
    const std::string open_at_end = text + "p,\"q\nr,s\n";
    for (const std::string& bytes : {text, open_at_end}) {
      cli::Settings settings;
      settings.report = findings;  // and with it the findings
      settings.quote = u'"';
      settings.max_lines = 1000;
      bool shaped = false, plain_shaped = true;
      const cli::Figures in_order =
          figures_of(bytes, settings, check::default_kernel(), false, plain_shaped, 1);
      EXPECT_GT(in_order.differing, 50u);
      for (const check::Kernel kernel : check::available_kernels()) {
        SCOPED_TRACE(check::kernel_name(kernel));
        expect_same(figures_of(bytes, settings, kernel, true, shaped, 1), in_order);
        EXPECT_TRUE(shaped);
      }
      for (const unsigned parts : {2u, 3u, 7u}) {
        SCOPED_TRACE(testing::Message() << parts << " parts");
        int readers = 0;
        expect_same(
            figures_of(bytes, settings, check::default_kernel(), true, shaped, parts, &readers),
            in_order);
        EXPECT_GT(readers, 0) << "not read in parts";
      }
    }
  }
}

// Lines passed over above the table: the report is the table's own, its lines numbered and
// placed after them, whether lines are counted, handed on or read in parts.
TEST(ReportInParts, LinesPassedOverLeaveTheTablesReport) {
  std::mt19937 random(5);
  const std::string table = generated(random, true);
  // Longer than a part, so that one could start before the table.
  const std::string above = "\"Sales, 2024 " + std::string(40000, 's') + "\r\n\n# a,b,c,d,e\n";
  constexpr std::uint64_t kSkip = 3;
  const auto shifted = [&above](check::Place place) {
    if (place.line != 0) {
      place.line += kSkip;
      place.byte += above.size();
    }
    return place;
  };
  for (const bool findings : {false, true}) {
    for (const cli::ExpectFrom from : {cli::ExpectFrom::FirstLine, cli::ExpectFrom::Common}) {
      SCOPED_TRACE(testing::Message()
                   << (findings ? "findings, " : "") << "expect " << static_cast<int>(from));
      cli::Settings settings;
      settings.report = findings;
      settings.expect_from = from;
      settings.max_lines = 1000;
      bool shaped = false;
      cli::Figures alone = figures_of(table, settings, check::default_kernel(), false, shaped);
      ASSERT_GT(alone.differing, 10u);
      alone.scan.lines += kSkip;
      for (cli::DifferingLine& d : alone.shown) d.number += kSkip;
      if (alone.expected_line) *alone.expected_line += kSkip;
      if (alone.outcome.number != 0) alone.outcome.number += kSkip;
      for (check::Place& place : alone.blank_first) place = shifted(place);
      for (check::Place& place : alone.first_break) place = shifted(place);
      if (alone.first_line != 0) {  // kept with the findings
        alone.first_line += kSkip;
        alone.first_offset += above.size();
        alone.first_next += above.size();
      }
      const std::string bytes = above + table;
      for (const check::Kernel kernel : check::available_kernels()) {
        SCOPED_TRACE(check::kernel_name(kernel));
        for (const bool counted : {true, false}) {
          expect_same(figures_of(bytes, settings, kernel, counted, shaped, 1, nullptr, kSkip),
                      alone);
        }
      }
      for (const unsigned parts : {2u, 3u, 7u}) {
        SCOPED_TRACE(testing::Message() << parts << " parts");
        int readers = 0;
        expect_same(figures_of(bytes, settings, check::default_kernel(), true, shaped, parts,
                               &readers, kSkip),
                    alone);
        EXPECT_GT(readers, 0) << "not read in parts";
      }
    }
  }
}

// A line of value v: v fields of one letter, 2v - 1 units, so that a value's rank is the same
// in both checks.
std::string line_of(std::size_t v, const char* ending = "\n") {
  std::string text;
  for (std::size_t f = 0; f < v; ++f) text += f == 0 ? "x" : ",x";
  return text + ending;
}

// "common" read in parts: each part counts on its own, and the most common value of the whole
// is often not that of a part. Every figure, and the lines shown, as reading in order with
// every line handed on gives.
TEST(ReportInParts, FindsTheCommonValueOfTheWhole) {
  // Without findings and with them, which hand on empty lines and new kinds of break.
  for (const bool findings : {false, true}) {
    std::mt19937 random(23);
    std::vector<std::string> texts;
    {
      // Each quarter led by another value, with others and empty lines among them.
      const std::size_t leads[4][2] = {{5, 80}, {7, 90}, {7, 55}, {5, 85}};
      std::string text;
      for (const auto& lead : leads) {
        for (int i = 0; i < 1500; ++i) {
          const auto pick = static_cast<std::size_t>(random() % 100);
          const std::size_t v = pick < lead[1]                         ? lead[0]
                                : pick < lead[1] + (100 - lead[1]) / 2 ? (lead[0] == 5 ? 7 : 5)
                                : pick < 97                            ? 1 + random() % 30
                                                                       : 0;
          text += v == 0 ? std::string(random() % 2 ? "\r\n" : "\n") : line_of(v);
        }
      }
      texts.push_back(text);
    }
    {
      // A tie: 6 leads until the last quarter, where 4 draws level; the smaller value is the
      // common one.
      std::string text;
      for (int i = 0; i < 4500; ++i) text += line_of(i % 3 == 0 ? 4 : 6);
      for (int i = 0; i < 3000; ++i) text += line_of(i % 4 == 3 ? 6 : 4);
      texts.push_back(text);
    }
    {
      // Few lines differ, far apart, so that the lines shown come from many parts.
      std::string text;
      for (int i = 1; i <= 8000; ++i) text += line_of(i % 613 == 0 ? 9 + i % 5 : 5);
      texts.push_back(text);
    }
    {
      // More values than the table holds, then many lines of one of the first; and a last line
      // without a break.
      std::string text;
      for (std::size_t v = 1; v <= 1100; ++v) text += line_of(v);
      for (int i = 0; i < 3000; ++i) text += line_of(i % 10 == 0 ? 1 + random() % 1200 : 40);
      texts.push_back(text + "x,x");
    }
    for (std::size_t t = 0; t < texts.size(); ++t) {
      for (const bool fixed_width : {false, true}) {
        for (const std::uint64_t max_lines : {0u, 3u, 1000u}) {
          cli::Settings settings;
          settings.report = findings;  // and with it the findings
          settings.fixed_width = fixed_width;
          settings.expect_from = cli::ExpectFrom::Common;
          settings.max_lines = max_lines;
          bool shaped = true;
          const cli::Figures plain =
              figures_of(texts[t], settings, check::default_kernel(), false, shaped, 1);
          if (t == 2 && max_lines == 3) {
            ASSERT_EQ(plain.shown.size(), 3u);
            EXPECT_EQ(plain.shown[2].number, 3 * 613u);
          }
          if (t == 3) {
            EXPECT_TRUE(plain.capped);
          }
          for (const unsigned parts : {2u, 3u, 7u}) {
            SCOPED_TRACE(testing::Message()
                         << "text " << t << ", " << (fixed_width ? "fixed" : "delimited")
                         << ", max lines " << max_lines << ", " << parts << " parts");
            int readers = 0;
            expect_same(figures_of(texts[t], settings, check::default_kernel(), true, shaped, parts,
                                   &readers),
                        plain);
            EXPECT_GT(readers, 0) << "not read in parts";
          }
        }
      }
    }
  }
}

}  // namespace
