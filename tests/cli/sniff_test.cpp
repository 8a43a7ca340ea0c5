// Dialect detection from the command line: --sniff's lines, its JSON and exit statuses,
// --delimiter auto and --csv auto, and the report's suggestion.
#include <algorithm>
#include <sstream>

#include "command.h"

using command_test::Command;
using command_test::quoted;
using command_test::Result;

namespace {

const char* kSemicolons = "name;price;qty\r\napple;1,50;3\r\npear;2,25;10\r\nplum;0,99;7\r\n";
// Lines cut by commas into as many fields as they happen to hold: no dialect.
const char* kFreeText =
    "It was a bright cold day in April, and the clocks were striking thirteen.\nWinston Smith, his "
    "chin nuzzled into his breast in an effort to escape the vile wind, slipped quickly\nthrough "
    "the glass doors of Victory Mansions\n";

TEST_F(Command, SniffPrintsEachFilesDialectAndExitsWithTheWorst) {
  const std::string semi = file("semi.csv", kSemicolons);
  const std::string column = file("column.txt", kFreeText);
  const std::string single = file("single.txt", "alice\nbob\ncarol\n");
  const std::string missing = (dir_ / "missing.csv").string();

  Result r = run({"--sniff", semi});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "delimiter ';', quote none, escape none, line break CR LF, encoding UTF-8, header yes, "
            "skip 0, fields 3, confidence 0.89\n");
  EXPECT_EQ(r.err, "");

  r = run({"--sniff", column});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "no dialect found: no delimiter makes the lines a table\n");

  // A single column is a table as every loader reads it.
  r = run({"--sniff", single});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "delimiter ',', quote '\"', escape none, line break LF, encoding UTF-8, header no, "
            "skip 0, fields 1, confidence 1.00\n");

  r = run({"--sniff", semi, column});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind(semi + ": delimiter ';'", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(column + ": no dialect found"), std::string::npos) << r.out;

  r = run({"--sniff", semi, missing, column});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find(missing + ": File not found!\n"), std::string::npos) << r.out;

  // Folders and lists of names, as a check takes them.
  r = run({"--sniff", "--jobs", "1", "-R", dir_.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("semi.csv: delimiter ';'"), std::string::npos) << r.out;
}

TEST_F(Command, SniffJsonHasTheDialectsKeys) {
  const std::string quoted_file =
      file("q.csv", "id,text\n1,\"a, b, c\"\n2,\"d, \"\"e\"\"\"\n3,plain\n");
  const std::string escaped = file("e.csv",
                                   "1,\"say \\\"hi\\\", then go\",2\n2,\"plain\",3\n"
                                   "3,\"a \\\"b\\\", c\",4\n");
  const std::string column = file("column.txt", kFreeText);
  const Result r = run({"--sniff", "--json", quoted_file, escaped, column});
  EXPECT_EQ(r.status, 1);
  const std::string parsed = parsed_json();
  std::istringstream lines(parsed);
  std::string first, second, third;
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, third);
  for (const char* key :
       {"\"delimiter\": \",\"", "\"quote\": \"\\\"\"", "\"escape\": null", "\"line_break\": \"lf\"",
        "\"encoding\": \"UTF-8\"", "\"header\": true", "\"skip\": 0", "\"fields\": 2",
        "\"outcome\": \"found\"", "\"confidence\": 0."}) {
    EXPECT_NE(first.find(key), std::string::npos) << key << " in " << first;
  }
  EXPECT_NE(first.find("\"file\": " + std::string("\"") + quoted_file + "\""), std::string::npos);
  EXPECT_NE(second.find("\"escape\": \"\\\\\""), std::string::npos) << second;
  EXPECT_NE(second.find("\"header\": false"), std::string::npos) << second;
  for (const char* key : {"\"outcome\": \"no-table\"", "\"delimiter\": null", "\"fields\": null"})
    EXPECT_NE(third.find(key), std::string::npos) << key << " in " << third;
}

TEST_F(Command, SniffShowsACloseRunnerUp) {
  // Two readings as good as each other: both are shown, and the confidence says so.
  const std::string both = file("both.txt", "a^b~c\nd^e~f\ng^h~i\n");
  const Result r = run({"--sniff", both});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\n  runner-up: delimiter '~'"), std::string::npos) << r.out;
}

// What a file is when it is no table: a binary file or text without a dialect each get an
// answer of their own, in --sniff and under auto, never a check with a dialect guessed.
TEST_F(Command, NoDialectAndBinaryDataAreAnswersOfTheirOwn) {
  using namespace std::string_literals;
  const std::string image = file("image.png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10"s);
  const std::string text = file("text.txt", kFreeText);
  Result r = run({"--sniff", image});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "binary data, not text: PNG image\n");
  r = run({"--sniff", "--json", image});
  std::string json = parsed_json();
  EXPECT_NE(json.find("\"outcome\": \"binary\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"reason\": \"PNG image\""), std::string::npos) << json;

  for (const char* option : {"--csv", "--delimiter"}) {
    r = run({option, "auto", image});
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.out, "Binary data, not text: PNG image\n") << option;
    r = run({option, "auto", "--report", text});
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.out, "No dialect found: no delimiter makes the lines a table\n") << option;
  }
  r = run({"--csv", "auto", "--json", text, image});
  std::istringstream lines(parsed_json());
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_NE(first.find("\"outcome\": \"no-table\""), std::string::npos) << first;
  EXPECT_NE(first.find("\"found\": false"), std::string::npos) << first;
  EXPECT_NE(second.find("\"outcome\": \"binary\""), std::string::npos) << second;
}

// --csv auto checks with all the dialect says: one column, comment lines, spaces after the
// delimiters, and a header one field short as the first line of the table.
TEST_F(Command, AutoChecksWithTheCommentsSpacesAndColumnsFound) {
  const std::string column = file("column.csv", "Profession\nFinance\nInformation Technology\n");
  std::string names = "name\n";
  // Appended, not joined with +, which GCC 12 warns about wrongly (-Wrestrict).
  for (int i = 0; i < 30; ++i)
    names.append(i == 20 ? "n," : "n").append(std::to_string(i)).append("\n");
  const std::string broken = file("broken.csv", names);
  const std::string comments =
      file("comments.csv", "# written by hand\nx,y,z\n1,2,3\n# a note, inside\n4,5,6\n7,8,9\n");
  const std::string spaced = file("spaced.csv", "a, \"b, c\", d\n1, \"x, y\", 3\n4, \"z\", 6\n");
  const std::string ragged = file("ragged.csv", "name,score\n1,ann,5\n2,bob,7\n3,cy,9\n");
  const char* ok = "File seems OK, all lines have same number of columns.\n";
  for (const std::string& f : {column, comments, spaced}) {
    const Result r = run({"--csv", "auto", f});
    EXPECT_EQ(r.status, 0) << f;
    EXPECT_EQ(r.out, ok) << f;
  }
  Result r = run({"--csv", "auto", broken});
  EXPECT_EQ(r.out, "Found line with different number of columns, line: 22\n");
  r = run({"-d", "auto", ragged});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Found line with different number of columns, line: 2\n");

  r = run({"--sniff", comments, spaced, ragged});
  EXPECT_NE(r.out.find(comments + ": delimiter ','"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fields 3, comment '#', confidence"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("spaces after delimiters"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("header yes, ragged, skip 0, fields 3"), std::string::npos) << r.out;
  r = run({"--sniff", "--json", comments, spaced});
  const std::string json = parsed_json();
  EXPECT_NE(json.find("\"comment\": \"#\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"skip_initial_space\": true"), std::string::npos) << json;
}

// --sniff names the encoding as the report does; bytes that are no UTF-8 are said apart.
TEST_F(Command, SniffNamesTheEncodingAsTheReportDoes) {
  const std::string latin = file("latin.csv", "name;town\nJos\xE9;M\xE1laga\nZo\xEB;K\xF6ln\n");
  Result r = run({"--sniff", latin});
  EXPECT_NE(r.out.find("encoding UTF-8 (ill-formed: a single-byte code page)"), std::string::npos)
      << r.out;
  r = run({"--delimiter", ";", "--report", latin});
  EXPECT_NE(r.out.find("encoding: UTF-8,"), std::string::npos) << r.out;
  r = run({"--sniff", "--json", latin});
  const std::string json = parsed_json();
  EXPECT_NE(json.find("\"encoding\": \"UTF-8\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"single_byte\": true"), std::string::npos) << json;
}

TEST_F(Command, DelimiterAutoChecksWithTheDialectFound) {
  const std::string semi = file("semi.csv", kSemicolons);
  const std::string differs = file("differs.csv", "a|b|c\n1|2|3\n4|5|6\n7|8\n9|10|11\n");
  Result r = run({"--delimiter", "auto", semi});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "File seems OK, all lines have same number of columns.\n");
  r = run({"-d", "auto", differs});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Found line with different number of columns, line: 4\n");

  r = run({"--delimiter", "auto", "--report", semi});
  EXPECT_EQ(r.out.rfind("File seems OK, all lines have same number of columns.\n"
                        "dialect: delimiter ';', quote none",
                        0),
            0u)
      << r.out;

  r = run({"--delimiter", "auto", "--json", semi});
  const std::string parsed = parsed_json();
  EXPECT_NE(parsed.find("\"delimiter\": \";\""), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("\"dialect\": {"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("\"found\": true"), std::string::npos) << parsed;

  // Standard input: the sample's bytes are read again by the check.
  r = run({"--delimiter", "auto", "-"}, "printf 'a;b\\n1;2\\n3;4\\n5\\n' | ");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Found line with different number of columns, line: 4\n");
}

TEST_F(Command, CsvAutoTakesTheQuoteToo) {
  const std::string pipes = file("p.txt", "id|text\n1|'a|b'\n2|'c'\n3|'d|e|f'\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--csv", "auto", "--json", pipes},
        std::vector<std::string>{"--csv=auto", "--json", pipes}}) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string parsed = parsed_json();
    for (const char* key : {"\"delimiter\": \"|\"", "\"quote\": \"'\"", "\"quote_used\": true",
                            "\"outcome\": \"ok\""})
      EXPECT_NE(parsed.find(key), std::string::npos) << key << " in " << parsed;
  }
  // --delimiter auto reads the same file without the quote, and says so.
  const Result r = run({"--delimiter", "auto", "--report", pipes});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\n  checked without the quote; --csv auto checks with it\n"),
            std::string::npos)
      << r.out;

  // A backslash escape found is checked with: read as ordinary characters, the escaped
  // quotes would end their fields early, and the first and last records would differ.
  const std::string escaped = file("e.csv",
                                   "1,\"say \\\"hi\\\", then go\",2\n2,\"plain\",3\n"
                                   "3,\"a \\\"b\\\", c\",4\n");
  const Result e = run({"--csv", "auto", "--report", escaped});
  EXPECT_EQ(e.status, 0) << e.out;
  EXPECT_EQ(e.out.find("ordinary character"), std::string::npos) << e.out;
  EXPECT_EQ(run({"--csv", "--escape", "\\", escaped}).status, 0);
  EXPECT_EQ(run({"--csv", escaped}).status, 1);
  EXPECT_EQ(run({"--escape", "\\", escaped}).status, 2);           // without a quote
  EXPECT_EQ(run({"--csv", "--escape", "\"", escaped}).status, 2);  // the quote itself
}

const char* kCommented = "# exported\n# by hand\nid,name,amount\n1,a,3\n2,b\n3,c,5\n4,d,6\n";
const char* kTitledRecords =
    "Sales report 2024\n\nid,name,amount\n1,a,3\n2,\"b\nc\",4\n3,d\n4,e,6\n5,f,7\n";

// The lines above the table that the dialect found are passed over: neither compared nor
// counted, and every line keeps the file's own number.
TEST_F(Command, AutoPassesOverTheLinesAboveTheTable) {
  const std::string titled = file("titled.csv", "Sales report 2024\nid,name,amount\n1,a,3\n");
  const std::string commented = file("commented.csv", kCommented);
  const std::string records = file("records.csv", kTitledRecords);
  // Read with the quote, the first six lines are one record above the table: six physical
  // lines are passed over, and the quote they open is never read.
  const std::string swallowed =
      file("swallowed.csv",
           "Sales,\"Q1\nid,text,n\n1,\"a, b\",2\n2,\"c\nd\",3\n3,e\n4,f,5\n"
           "5,g,6\n6,h,7\n");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"-d", "auto", titled}, 0, "File seems OK, all lines have same number of columns.\n"},
      {{"-d", "auto", commented}, 1, "Found line with different number of columns, line: 5\n"},
      {{"--csv", "auto", commented}, 1, "Found line with different number of columns, line: 5\n"},
      {{"--csv", "auto", records}, 1, "Found line with different number of columns, line: 7\n"},
      {{"--csv", "auto", swallowed}, 0, "File seems OK, all lines have same number of columns.\n"},
      {{"--csv", "auto", "--findings", "--header", records},
       1,
       "Found line with different number of columns, line: 7\n" + records +
           ":7:1: error: record with 2 fields, expected 3; its last field is column 'name' "
           "[ragged]\n" +
           records + ": error: 1 place in all, 1 shown [ragged]\n"},
      // Without auto, the title is the first line as ever.
      {{"-d", ",", titled}, 1, "First line does not contain any delimiters?\n"},
      {{"--csv", swallowed}, 1, "Found line with different number of columns, line: 4\n"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.out, c.out);
  }

  Result r = run({"-d", "auto", "--report", titled});
  EXPECT_NE(r.out.find("\n  the check skipped the line above the table (line 1); lines are "
                       "counted from line 2\n"
                       "encoding: UTF-8, no byte-order mark\nbytes: 39\n"
                       "lines: 2 (2 non-empty, 0 empty)\n"),
            std::string::npos)
      << r.out;
  r = run({"-d", "auto", "--report", commented});
  for (const char* line :
       {"\n  the check skipped the 2 lines above the table (lines 1-2); lines are counted from "
        "line 3\n",
        "\nlines: 5 (5 non-empty, 0 empty)\n",
        "\nexpected: 3 fields, from the first non-empty "
        "line, line 3\n",
        "\n  line 5: 2 fields: \"2,b\"\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in " << r.out;
  }
  // Records and physical lines, as the table alone has them.
  const std::string table = file("table.csv", std::string(kTitledRecords).substr(19));
  r = run({"--csv", "--report", table});
  const std::string counts = r.out.substr(r.out.find("\nrecords: "));
  r = run({"--csv", "auto", "--report", records});
  EXPECT_NE(r.out.find("; records are counted from line 3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(counts.substr(0, counts.find('\n', 1) + 1)), std::string::npos) << r.out;

  r = run({"-d", "auto", "--report", "--json", commented});
  std::string parsed = parsed_json();
  for (const char* key : {"\"skipped_lines\": {\"first\": 1, \"last\": 2}", "\"skip\": 2",
                          "\"line\": 5", "\"lines\": 5", "\"line\": 3, \"value\": 3"})
    EXPECT_NE(parsed.find(key), std::string::npos) << key << " in " << parsed;
  r = run({"-d", "auto", "--json", file("semi.csv", kSemicolons)});
  parsed = parsed_json();
  EXPECT_NE(parsed.find("\"skipped_lines\": null"), std::string::npos) << parsed;
  // Without auto nothing is passed over and nothing says so.
  r = run({"-d", ",", "--report", "--json", commented});
  EXPECT_EQ(r.out.find("skipped"), std::string::npos) << r.out;
}

// The rows: the lines passed over go to the valid lines, at their top as they stand, and none
// to the invalid ones or the rejects; from a file and from standard input alike.
TEST_F(Command, AutoPutsTheLinesAboveTheTableWithTheValidRows) {
  const std::string commented = file("commented.csv", "\xEF\xBB\xBF" + std::string(kCommented));
  const fs::path valid = dir_ / "valid.csv", invalid = dir_ / "invalid.csv",
                 rejects = dir_ / "rejects.jsonl";
  for (const std::string& prefix : {std::string(), "cat " + quoted(commented) + " | "}) {
    SCOPED_TRACE(prefix);
    const Result r = run({"-d", "auto", "--valid", valid.string(), "--invalid", invalid.string(),
                          "--rejects", rejects.string(), prefix.empty() ? commented : "-"},
                         prefix);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(command_test::slurp(valid),
              "\xEF\xBB\xBF# exported\n# by hand\nid,name,amount\n1,a,3\n3,c,5\n4,d,6\n");
    EXPECT_EQ(command_test::slurp(invalid),
              "\xEF\xBB\xBF"
              "2,b\n");
    const std::string rejected = command_test::slurp(rejects);
    EXPECT_NE(rejected.find("\"line\":5,"), std::string::npos) << rejected;
    EXPECT_EQ(std::count(rejected.begin(), rejected.end(), '\n'), 1) << rejected;
  }
}

TEST_F(Command, ReportSuggestsTheDialectThatMakesTheFileConsistent) {
  const std::string semi = file("semi.csv", kSemicolons);
  const std::string titled =
      file("titled.csv", "Sales 2024\n\nregion,q1,q2\nnorth,1,2\nsouth,3,4\neast,5,6\n");
  Result r = run({semi});
  EXPECT_EQ(r.out, "First line does not contain any delimiters?\n");
  r = run({"--report", semi});
  EXPECT_EQ(r.status, 1);
  const std::string suggestion =
      "suggestion: with ';' as the delimiter every line has 3 fields (--delimiter ';')\n";
  EXPECT_EQ(r.out.substr(r.out.size() - suggestion.size()), suggestion) << r.out;
  r = run({"--report", titled});
  EXPECT_NE(r.out.find("suggestion: after the first 2 lines, with ',' as the delimiter every "
                       "line has 3 fields"),
            std::string::npos)
      << r.out;

  r = run({"--report", "--json", semi});
  const std::string parsed = parsed_json();
  EXPECT_NE(parsed.find("\"suggested_dialect\": {"), std::string::npos) << parsed;
  // A file that is fine has nothing new in its report.
  const std::string fine = file("fine.csv", "a,b\n1,2\n");
  r = run({"--report", "--json", fine});
  EXPECT_EQ(r.out.find("dialect"), std::string::npos) << r.out;
}

TEST_F(Command, SniffAndAutoUsageErrors) {
  const std::string ok = file("ok.csv", "a,b\n");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--sniff", "--report", ok}, "ordano-check: --sniff cannot be used with --report"},
      {{"--sniff", "-d", ";", ok}, "ordano-check: --sniff cannot be used with --delimiter"},
      {{"--sniff", "--csv", ok}, "ordano-check: --sniff cannot be used with --csv"},
      {{"--sniff", "--summary", ok}, "ordano-check: --sniff cannot be used with --summary"},
      {{"--delimiter", "auto", "--quote", "'", ok},
       "ordano-check: --delimiter auto cannot be used with --quote; --csv auto finds the quote "
       "too"},
      {{"--csv", "auto", "-d", ";", ok},
       "ordano-check: --csv already sets the delimiter and the quote; give them without it"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.error;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.error);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
