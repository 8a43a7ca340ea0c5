// --report and --json as a user runs them: every figure of a small file counted by hand, and the
// JSON read back by Python's json module.
#include <sstream>

#include "command.h"

using command_test::Command;
using command_test::quoted;
using command_test::Result;
using command_test::slurp;
namespace fs = std::filesystem;

namespace {

// Lines 1..7: 3 fields CR LF; 3 fields LF; empty LF; 2 fields lone CR; 4 fields with an é, an
// ill-formed byte and a tab, LF; empty CR LF; 3 fields and no break. 36 bytes.
const std::string kMixed =
    "a,b,c\r\n"
    "d,e,f\n"
    "\n"
    "g,h\r"
    "i\xC3\xA9,\xFF\t,k,l\n"
    "\r\n"
    "m,n,o";

// UTF-16LE with its byte-order mark.
std::string utf16le(const std::u16string& text) {
  // The bytes FF FE, read low byte first, are the byte-order mark U+FEFF.
  std::string out = "\xFF\xFE";
  for (const char16_t u : text) {
    // Each unit is written low byte first. The unit U+20AC, for example, becomes 0xAC and then
    // 0x20.
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// getline drops each '\n' and yields no empty last element after a final break, so "a\nb\n" gives
// two lines. The test uses this only to count and check the lines of a report.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(Command, ReportCountsEveryLineBreakEmptyLineAndIllFormedByte) {
  const std::string mixed = file("mixed.csv", kMixed);
  const std::string report =
      "Found line with different number of columns, line: 4\n"
      "encoding: UTF-8, no byte-order mark\n"
      "bytes: 36\n"
      "lines: 7 (5 non-empty, 2 empty)\n"
      "line breaks: 3 LF, 2 CR LF, 1 CR; the last line has none\n"
      "ill-formed sequences replaced: 1\n"
      "expected: 3 fields, from the first non-empty line, line 1\n"
      "findings:\n"
      "  ragged (error): 2; at line 4, line 5\n"
      "  ill-formed (warning): 1; at line 5:5\n"
      "  blank-line (warning): 2; at line 3, line 6\n"
      "  mixed-breaks (warning): 3; at line 1, line 4\n"
      "  no-final-break (info): 1; at line 7\n"
      "lines that differ: 2\n"
      "  line 4: 2 fields: \"g,h\"\n"
      "  line 5: 4 fields: \"i\xC3\xA9,\\xFF\\t,k,l\"\n"
      "distribution of non-empty lines by field count:\n"
      "  3 fields  3 lines  ########################################\n"
      "  2 fields  1 line   #############\n"
      "  4 fields  1 line   #############\n";
  // Given a file, a report ends with status 1 as soon as a line differs, the same status the plain
  // check gives.
  Result r = run({"--report", mixed});
  EXPECT_EQ(r.out, report);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");

  // The second argument is put before the command, so the file reaches it through a pipe as "-".
  // The figures must not depend on whether the input could be opened as a file.
  r = run({"-r", "-"}, "cat " + quoted(mixed) + " | ");
  EXPECT_EQ(r.out, report);

  // With several files every line of a report says whose it is.
  const std::string ok = file("ok.csv", "x,y\n");
  // The ok file has no difference, but status 1 still follows from the mixed file.
  r = run({"-r", ok, mixed});
  EXPECT_EQ(r.status, 1);
  std::size_t of_mixed = 0;
  for (const std::string& line : lines_of(r.out)) {
    // rfind with position 0 only looks for a match at the start, so this tests that the line
    // starts with one of the two prefixes.
    ASSERT_TRUE(line.rfind(ok + ": ", 0) == 0 || line.rfind(mixed + ": ", 0) == 0) << line;
    of_mixed += line.rfind(mixed + ": ", 0) == 0;
  }
  // Prefixing changes no line's count: the mixed file's share of the output has exactly as many
  // lines as its own report.
  EXPECT_EQ(of_mixed, lines_of(report).size());
}

TEST_F(Command, ReportNumbersPhysicalLinesAndCanExpectTheCommonValue) {
  // Lines 1..6: abcd, empty, abcd, ab, abcd, and € with 45 x: lengths 4, 0, 4, 2, 4, 46.
  const std::u16string long_line = u"\u20AC" + std::u16string(45, u'x');
  const std::string utf16 =
      file("fixed.txt", utf16le(u"abcd\n\nabcd\nab\nabcd\n" + long_line + u"\n"));
  // Without --report, fixed width counts non-empty lines, as the dialog does.
  EXPECT_EQ(run({"-f", utf16}).out, "Found line of different length, line: 3\n");

  const Result r = run({"-f", "-r", "--expect", "common", "--max-lines", "1", utf16});
  EXPECT_EQ(r.out,
            "Found line of different length, line: 4\n"
            "encoding: UTF-16LE, with a byte-order mark\n"
            "bytes: 134\n"
            "lines: 6 (5 non-empty, 1 empty)\n"
            "line breaks: 6 LF, 0 CR LF, 0 CR; the last line has one\n"
            "ill-formed sequences replaced: 0\n"
            "expected: length 4, the most common value\n"
            "findings:\n"
            "  ragged (error): 2; at line 4\n"
            "  blank-line (warning): 1; at line 2\n"
            "lines that differ: 2\n"
            "  line 4: length 2: \"ab\"\n"
            "  and 1 more\n"
            "distribution of non-empty lines by length:\n"
            "   length 4  3 lines  ########################################\n"
            "   length 2  1 line   #############\n"
            "  length 46  1 line   #############\n");
  EXPECT_EQ(r.status, 1);

  // --expect N: every non-empty line that is not N long differs; the excerpt stops at 40
  // characters and says that the line goes on.
  const Result given = run({"-f", "-r", "-e", "2", "-j", utf16});
  const std::string json = parsed_json();
  for (const std::string& part : {
           std::string("\"expected\": {\"from\": \"option\", \"line\": null, \"value\": 2}"),
           std::string("\"differing_lines\": 4"),
           std::string("{\"cut\": false, \"excerpt\": \"abcd\", \"line\": 1, \"value\": 4}"),
           "{\"cut\": true, \"excerpt\": \"\\u20ac" + std::string(39, 'x') +
               "\", \"line\": 6, \"value\": 46}",
           std::string("\"line\": 1, \"line_breaks\""),
       }) {
    // Each fragment is looked up on its own, so the order of the fragments in the JSON is not
    // checked.
    EXPECT_NE(json.find(part), std::string::npos) << part << "\nin " << json;
  }
  EXPECT_EQ(given.status, 1);
}

TEST_F(Command, ReportCountsACappedNumberOfDistinctValuesAndSaysSo) {
  // Lengths 1 to 1002, then 7 twice more: 1000 distinct values are counted, 1001 and 1002 not.
  std::string text;
  for (int length = 1; length <= 1002; ++length) text += std::string(length, 'x') + "\n";
  text += "xxxxxxx\nxxxxxxx\n";
  const std::string many = file("many.txt", text);
  const std::string thirteen(13, '#');
  const Result r = run({"--fixed-width", "--report", "-m", "0", many});
  // The ten rows shown are length 7 with 3 lines, then the single-line values 1 to 6 and 8 to 10
  // in ascending order. That leaves 1000 - 10 = 990 counted values on one row, and lengths 1001
  // and 1002 go uncounted. 3 + 9 + 990 + 2 = 1004 lines.
  EXPECT_EQ(r.out,
            "Found line of different length, line: 2\n"
            "encoding: UTF-8, no byte-order mark\n"
            "bytes: " +
                std::to_string(text.size()) +
                "\n"
                "lines: 1004 (1004 non-empty, 0 empty)\n"
                "line breaks: 1004 LF, 0 CR LF, 0 CR; the last line has one\n"
                "ill-formed sequences replaced: 0\n"
                "expected: length 1, from the first non-empty line, line 1\n"
                "findings:\n"
                "  ragged (error): 1003\n"
                "lines that differ: 1003\n"
                "  and 1003 more\n"
                "distribution of non-empty lines by length:\n"
                "   length 7  3 lines  ########################################\n"
                "   length 1  1 line   " +
                thirteen + "\n   length 2  1 line   " + thirteen + "\n   length 3  1 line   " +
                thirteen + "\n   length 4  1 line   " + thirteen + "\n   length 5  1 line   " +
                thirteen + "\n   length 6  1 line   " + thirteen + "\n   length 8  1 line   " +
                thirteen + "\n   length 9  1 line   " + thirteen + "\n  length 10  1 line   " +
                thirteen +
                "\n  990 other values: 990 lines\n"
                "  more than 1000 distinct values: the lines of later new values, counted "
                "together: 2 lines\n");
  EXPECT_EQ(r.status, 1);

  // With no -m, ten differing lines are listed, so more_differing is 1003 - 10 = 993. The last
  // distribution entry is value 1000, the last distinct value that was counted.
  run({"-f", "-r", "-j", many});
  const std::string json = parsed_json();
  EXPECT_NE(json.find("\"distribution_capped\": true"), std::string::npos);
  EXPECT_NE(json.find("\"uncounted_lines\": 2"), std::string::npos);
  EXPECT_NE(json.find("{\"lines\": 1, \"value\": 1000}]"), std::string::npos);  // the last one
  EXPECT_NE(json.find("\"more_differing\": 993"), std::string::npos);           // 10 shown

  // --expect takes no place of the table, whether its value comes early, after the cap or never.
  // The table in the JSON: "distribution", "distribution_capped" and "uncounted_lines".
  auto counted = [](const std::string& json) {
    const auto from = json.find("\"distribution\": ");
    return json.substr(from, json.find("\"empty_lines\"") - from) +
           json.substr(json.find("\"uncounted_lines\""));
  };
  const std::string distribution = counted(json);
  const struct {
    const char* expect;
    const char* differing;
  } given[] = {{"3", "1003"}, {"1001", "1003"}, {"2000", "1004"}};
  for (const auto& g : given) {
    run({"-f", "-r", "-j", "-e", g.expect, many});
    const std::string with = parsed_json();
    // The table must be byte for byte the same as without --expect, so an expected value never
    // enters the counting.
    EXPECT_EQ(counted(with), distribution) << "--expect " << g.expect;
    EXPECT_NE(with.find("\"differing_lines\": " + std::string(g.differing) + ","),
              std::string::npos)
        << with;
  }
}

TEST_F(Command, ReportExcerptsEscapeMarksThatReorderTextAndSayWhenTheyAreCut) {
  // Each character after an x on a line of its own, every one differing from the first line.
  const struct {
    const char* character;
    const char* shown;
  } marks[] = {
      {"\xD8\x9C", "\\u061C"},      // ARABIC LETTER MARK
      {"\xE2\x80\x8F", "\\u200F"},  // RIGHT-TO-LEFT MARK
      {"\xE2\x81\xA9", "\\u2069"},  // POP DIRECTIONAL ISOLATE
      {"\xD8\xA7", "\xD8\xA7"},     // an Arabic letter, as it is
  };
  std::string text = "a,b\n";
  for (const auto& m : marks) text += std::string("x") + m.character + "\n";
  const std::string out = run({"-r", file("marks.csv", text)}).out;
  for (const auto& m : marks) {
    // &m - marks is the index of the case, and + 2 skips the header line.
    const std::string line =
        "  line " + std::to_string(&m - marks + 2) + ": 1 field: \"x" + m.shown + "\"\n";
    EXPECT_NE(out.find(line), std::string::npos) << line << "in\n" << out;
  }

  // A record's line breaks inside quotes are in its excerpt but not in its length: the first
  // record after the header is 26 units long, and only 40 of its 46 characters are shown.
  std::string spanning = "\"", shown = "\"", shown_in_json = "\\\"";
  for (int i = 0; i < 20; ++i) spanning += "x\n";
  // In the JSON, each backslash of the escape is itself escaped, so \x0A is written \\x0A.
  for (int i = 0; i < 19; ++i) shown += "x\\x0A", shown_in_json += "x\\\\x0A";
  shown += "x", shown_in_json += "x\"";
  const std::string records = file("spanning.csv", "a,b\n" + spanning + "\",b,c\n\"x\ny\",b,c\n");
  const struct {
    std::string text;  // its line of the report
    std::string json;  // and the start of its object in the JSON, as Python writes it back
  } excerpts[] = {
      {"  line 2 (record 2): 3 fields: \"" + shown + "\"...\n",
       "{\"cut\": true, \"excerpt\": \"" + shown_in_json},
      {"  line 23 (record 3): 3 fields: \"\"x\\x0Ay\",b,c\"\n",
       "{\"cut\": false, \"excerpt\": \"\\\"x\\\\x0Ay\\\",b,c\""},
  };
  // The same file is read once for the text report and once for the JSON, to compare both
  // renderings of each excerpt.
  const std::string report = run({"--csv", "-r", records}).out;
  run({"--csv", "-r", "-j", records});
  const std::string json = parsed_json();
  for (const auto& e : excerpts) {
    EXPECT_NE(report.find(e.text), std::string::npos) << e.text << "in\n" << report;
    EXPECT_NE(json.find(e.json), std::string::npos) << e.json << "\nin\n" << json;
  }
}

// Empty input counts as OK with status 0. The line-break line then has no clause about the last
// line, the findings read "none", and the distribution has a heading but no rows.
TEST_F(Command, ReportOfEmptyInputAndOfAFirstLineWithoutDelimiter) {
  const std::string empty = file("empty.csv", "");
  Result r = run({"-r", empty});
  EXPECT_EQ(r.out,
            "File seems OK, all lines have same number of columns.\n"
            "encoding: UTF-8, no byte-order mark\n"
            "bytes: 0\n"
            "lines: 0 (0 non-empty, 0 empty)\n"
            "line breaks: 0 LF, 0 CR LF, 0 CR\n"
            "ill-formed sequences replaced: 0\n"
            "expected: nothing to compare with, no line is non-empty\n"
            "findings: none\n"
            "lines that differ: 0\n"
            "distribution of non-empty lines by field count:\n");
  EXPECT_EQ(r.status, 0);

  // The default mode's answer stands; the report still reads to the end, and --expect 1
  // makes the same file simply uniform.
  const std::string single = file("single.csv", "\nabc\nd\na,b\n");
  r = run({"-r", single});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "First line does not contain any delimiters?");
  EXPECT_NE(r.out.find("  line 4: 2 fields: \"a,b\"\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1);
  r = run({"-r", "-e", "1", single});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "Found line with different number of columns, line: 4");

  // An empty delimiter is answered before anything is read, with no figures.
  r = run({"-r", "-d", "", single});
  EXPECT_EQ(r.out, "You need to specify delimiter!\n");
  EXPECT_EQ(r.status, 2);
}

// The records' physical lines as a person counts them: none after a final break.
TEST_F(Command, ReportCountsPhysicalLinesOfRecordsAsTheFileHasThem) {
  // Each case pairs an input with the phrase the report must give. Within quotes a break does not
  // end a record, but it still ends a physical line. So "\"a\nb\"\n" is 2 lines, and "a\n\n" is 2
  // because the empty line counts while nothing follows the final break.
  const struct {
    const char* text;
    const char* lines;
  } cases[] = {
      {"", "0 physical lines"},      {"a", "1 physical line"},
      {"a\n", "1 physical line"},    {"a\r", "1 physical line"},
      {"a\r\n", "1 physical line"},  {"a\nb", "2 physical lines"},
      {"\"a\n", "1 physical line"},  {"\"a\nb\"\n", "2 physical lines"},
      {"a\n\n", "2 physical lines"},
  };
  for (const auto& c : cases) {
    const Result r = run({"--csv", "--report", file("lines.csv", c.text)});
    // The count is looked for right after the quote character that the report names.
    EXPECT_NE(r.out.find(std::string(", quote \", ") + c.lines + "\n"), std::string::npos)
        << "case " << &c - cases << "\n"
        << r.out;
  }
}

// A record still open at the end is the file's last line too: without a final break it has
// none, and an empty line before it is a blank line, not one at the end.
TEST_F(Command, ReportOfARecordLeftOpenAtTheEnd) {
  // A null finding means that case checks no finding line.
  const struct {
    const char* text;
    const char* breaks;
    const char* finding;  // of the blank lines, or of the final break
  } cases[] = {
      {"a,b\nc,\"d", "the last line has none", "  no-final-break (info): 1; at line 2\n"},
      {"a,b\nc,\"d\n", "the last line has one", nullptr},
      {"a,b\nc,\"d\r", "the last line has one", nullptr},
      {"a,b\n\nx,\"y\n", "the last line has one", "  blank-line (warning): 1; at line 2\n"},
      {"a,b\n\nx,\"y", "the last line has none", "  blank-line (warning): 1; at line 2\n"},
  };
  // An open record makes each case fail with status 1, and no case may speak of a blank line "at
  // the end".
  for (const auto& c : cases) {
    const Result r = run({"--csv", "--report", file("open.csv", c.text)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(std::string(c.breaks) + "\n"), std::string::npos) << c.text << r.out;
    if (c.finding != nullptr) {
      EXPECT_NE(r.out.find(c.finding), std::string::npos) << r.out;
    }
    // A last line that ends in CR or LF, even inside an open quote, raises no no-final-break
    // finding.
    if (std::string(c.breaks) == "the last line has one") {
      EXPECT_EQ(r.out.find("no-final-break"), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find("at the end"), std::string::npos) << r.out;
  }
}

// Each file gets one JSON object on its own line, in the order given. With a missing file and a
// read error among them, the status is 2.
TEST_F(Command, JsonOfEveryOutcomeIsValidWhateverTheFileNameHolds) {
  const std::string ok = file("ok.csv", "a,b\na,b\n");
  const std::string bad = file("bad\xFF.csv", "a,b\n\xFE,x,y\n");
  const std::string single = file("single.csv", "abc\n");
  const std::string missing = (dir_ / "missing.csv").string();
  // Reading it from offset 0 fails with EIO, as a failing disk would.
  const std::string failing = "/proc/self/mem";
  const std::string bad_shown = (dir_ / "bad\\ufffd.csv").string();
  // "delimiter" sorts before every other key of these objects, so it always opens the object.
  auto object = [](const std::string& rest) { return "{\"delimiter\": \",\", " + rest + "}\n"; };

  Result r = run({"--json", ok, bad, single, missing, failing});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(
      parsed_json(),
      object("\"file\": \"" + ok +
             "\", \"line\": null, \"message\": \"File seems OK, all lines have same number "
             "of columns.\", \"mode\": \"delimited\", \"outcome\": \"ok\", \"reason\": null") +
          object("\"file\": \"" + bad_shown +
                 "\", \"line\": 2, \"message\": \"Found line with different number of "
                 "columns, line: 2\", \"mode\": \"delimited\", \"outcome\": "
                 "\"line-differs\", \"reason\": null") +
          object("\"file\": \"" + single +
                 "\", \"line\": null, \"message\": \"First line does not contain any "
                 "delimiters?\", \"mode\": \"delimited\", \"outcome\": "
                 "\"first-line-no-delimiter\", \"reason\": null") +
          object("\"file\": \"" + missing +
                 "\", \"line\": null, \"message\": \"File not found!\", \"mode\": "
                 "\"delimited\", \"outcome\": \"not-found\", \"reason\": null") +
          object("\"file\": \"" + failing +
                 "\", \"line\": 0, \"message\": \"Could not read file after line 0: "
                 "Input/output error\", \"mode\": \"delimited\", \"outcome\": "
                 "\"read-error\", \"reason\": \"Input/output error\""));

  r = run({"--json", "-d", "", ok});
  EXPECT_EQ(parsed_json(), "{\"delimiter\": \"\", \"file\": \"" + ok +
                               "\", \"line\": null, \"message\": \"You need to specify "
                               "delimiter!\", \"mode\": \"delimited\", \"outcome\": "
                               "\"no-delimiter\", \"reason\": null}\n");
  r = run({"--json", "-f", "-"}, "printf 'ab\\n\\ncd\\ne\\n' | ");
  EXPECT_EQ(parsed_json(),
            "{\"delimiter\": null, \"file\": \"-\", \"line\": 3, \"message\": "
            "\"Found line of different length, line: 3\", \"mode\": "
            "\"fixed-width\", \"outcome\": \"line-differs\", \"reason\": null}\n");
  EXPECT_EQ(r.status, 1);

  // The report's excerpt of a line with an ill-formed byte is valid JSON too.
  r = run({"--json", "--report", bad});
  EXPECT_NE(parsed_json().find("{\"cut\": false, \"excerpt\": \"\\\\xFE,x,y\", \"line\": 2, "
                               "\"value\": 3}"),
            std::string::npos);
}

TEST_F(Command, JsonReportHasEveryFigure) {
  const std::string mixed = file("mixed.csv", kMixed);
  const Result r = run({"--json", "--report", mixed});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      parsed_json(),
      "{\"byte_order_mark\": false, \"bytes\": 36, \"compressed_bytes\": null, \"compression\": "
      "null, \"delimiter\": \",\", \"differing_lines\": 2, \"distribution\": [{\"lines\": 3, "
      "\"value\": 3}, {\"lines\": 1, \"value\": 2}, {\"lines\": 1, \"value\": 4}], "
      "\"distribution_capped\": false, \"empty_lines\": 2, \"encoding\": \"UTF-8\", "
      "\"expected\": {\"from\": \"first-line\", \"line\": 1, \"value\": 3}, \"file\": \"" +
          mixed +
          "\", \"findings\": [{\"code\": \"ragged\", \"count\": 2, \"first\": [{\"byte\": 14, "
          "\"column\": 1, \"line\": 4, \"message\": \"line with 2 fields, expected 3\"}, "
          "{\"byte\": 18, \"column\": 1, \"line\": 5, \"message\": \"line with 4 fields, "
          "expected 3\"}], \"level\": \"error\"}, {\"code\": \"ill-formed\", \"count\": 1, "
          "\"first\": [{\"byte\": 22, \"column\": 5, \"line\": 5, \"message\": \"bytes not "
          "valid in UTF-8\"}], \"level\": \"warning\"}, {\"code\": \"blank-line\", \"count\": 2, "
          "\"first\": [{\"byte\": 13, \"column\": 1, \"line\": 3, \"message\": \"blank "
          "line\"}, {\"byte\": 29, \"column\": 1, \"line\": 6, \"message\": \"blank line\"}], "
          "\"level\": \"warning\", \"trailing\": 0}, {\"code\": \"mixed-breaks\", \"count\": 3, "
          "\"first\": [{\"byte\": 0, \"line\": 1, \"message\": \"first line ending in CR LF "
          "where most end in LF (3 LF, 2 CR LF, 1 CR)\"}, {\"byte\": 14, \"line\": 4, "
          "\"message\": \"first line ending in CR where most end in LF (3 LF, 2 CR LF, 1 "
          "CR)\"}], \"level\": \"warning\"}, {\"code\": \"no-final-break\", \"count\": 1, "
          "\"first\": [{\"byte\": 36, \"line\": 7, \"message\": \"no line break at the end of "
          "the file\"}], \"level\": \"info\"}], \"first_differing\": [{\"cut\": false, "
          "\"excerpt\": \"g,h\", \"line\": 4, "
          "\"value\": 2}, {\"cut\": false, \"excerpt\": \"i\\u00e9,\\\\xFF\\\\t,k,l\", \"line\": "
          "5, "
          "\"value\": 4}], \"last_line_without_break\": true, \"line\": 4, \"line_breaks\": "
          "{\"cr\": 1, \"crlf\": 2, \"lf\": 3}, \"lines\": 7, \"message\": \"Found line with "
          "different number of columns, line: 4\", \"mode\": \"delimited\", \"more_differing\": 0, "
          "\"non_empty_lines\": 5, \"outcome\": \"line-differs\", \"reason\": null, \"replaced\": "
          "1, \"uncounted_lines\": 0}\n");
}

TEST_F(Command, ReportGivesTheCompressionUnlessTurnedOff) {
  const std::string plain = file("z.csv", "a,b\na,b\na\n");
  const std::string packed = (dir_ / "z.csv.gz").string();
  // -n leaves the name and time out of the gzip header, and -c writes to stdout, redirected to the
  // .gz path. The compressed size is then taken from the file itself rather than fixed in advance.
  ASSERT_EQ(std::system(("gzip -nc " + quoted(plain) + " >" + quoted(packed)).c_str()), 0);
  const std::string size = std::to_string(fs::file_size(packed));
  Result r = run({"-r", packed});
  EXPECT_NE(r.out.find("\nbytes: 10, decompressed from " + size + " bytes of gzip\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "Found line with different number of columns, line: 3");
  // Compression is recognised from the data itself, because the piped input has no file name to go
  // by.
  r = run({"-r", "-j", "-"}, "cat " + quoted(packed) + " | ");
  std::string json = parsed_json();
  EXPECT_NE(json.find("\"bytes\": 10, \"compressed_bytes\": " + size +
                      ", \"compression\": "
                      "\"gzip\""),
            std::string::npos)
      << json;

  // With --no-decompress, "bytes" is the compressed size and no compression is reported.
  r = run({"-r", "-j", "--no-decompress", packed});
  json = parsed_json();
  EXPECT_NE(json.find("\"bytes\": " + size + ", \"compressed_bytes\": null, \"compression\": null"),
            std::string::npos)
      << json;

  // Cut short, it is a read error with the decompressor's reason, as in the default mode.
  const std::string cut = file("cut.csv.gz", slurp(packed).substr(0, 15));
  const Result first = run({cut});
  r = run({"-r", cut});
  // On a read error the report adds no figures, so its output equals the plain check's.
  EXPECT_EQ(r.out, first.out);
  EXPECT_EQ(r.out.rfind("Could not read file after line ", 0), 0u) << r.out;
  EXPECT_EQ(r.status, 2);
}

// Each bad option ends with status 2 and an empty stdout. stderr gets the message and a hint to
// run with --help. Control characters in a rejected value are shown as \xHH escapes, as with \x0D
// and \x1B.
TEST_F(Command, ReportOptionsNeedTheirValues) {
  const std::string ok = file("ok.csv", "a,b\n");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--expect", "3", ok}, "ordano-check: --expect needs --report"},
      {{"-m", "3", ok}, "ordano-check: --max-lines needs --report, --findings or --format"},
      {{"-r", "-e", "0", ok},
       "ordano-check: --expect takes a whole number from 1, or 'common', not '0'"},
      {{"-r", "-e", "3x", ok},
       "ordano-check: --expect takes a whole number from 1, or 'common', not '3x'"},
      {{"-r", "-m", "1001", ok},
       "ordano-check: --max-lines takes a whole number from 0 to 1000, not '1001'"},
      {{"-r", "-m", "-1", ok},
       "ordano-check: --max-lines takes a whole number from 0 to 1000, not '-1'"},
      {{"-r", "-e", "1\r", ok},
       "ordano-check: --expect takes a whole number from 1, or 'common', not '1\\x0D'"},
      {{"-r", "-m", "\x1B[2J", ok},
       "ordano-check: --max-lines takes a whole number from 0 to 1000, not '\\x1B[2J'"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.error;
    EXPECT_EQ(r.out, "") << c.error;
    EXPECT_EQ(r.err, c.error + "\nTry 'ordano-check --help' for more information.\n");
  }
}

TEST_F(Command, QuoteGivenAsTabIsShownAsTheCharacterItIs) {
  const std::string path = file("tab-quoted.csv", "a,\tb,c\t\n1,2\n");
  run({"--quote", "tab", "--json", "--report", path});
  EXPECT_NE(parsed_json().find("\"quote\": \"\\t\""), std::string::npos);
  const Result r = run({"--quote", "tab", "--report", path});
  // The text report shows the raw tab, while the JSON escapes it as \t.
  EXPECT_NE(r.out.find("quote \t, "), std::string::npos) << r.out;
}

}  // namespace
