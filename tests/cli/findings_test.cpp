// The findings as a person meets them: one small file for each, every figure counted by hand,
// in the compiler's style of --findings, GitHub's workflow commands, the report and the JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command.h"

namespace {

using command_test::Command;
using command_test::quoted;
using command_test::Result;
using namespace std::string_literals;

// UTF-16LE with its byte-order mark, of ASCII text.
std::string utf16le(const std::string& text) {
  // Each ASCII byte is written low byte first, followed by a zero byte, after the FF FE mark; for
  // example 'a' becomes 61 00.
  std::string out = "\xFF\xFE";
  for (const char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

struct Case {
  const char* what;
  std::vector<std::string> args;
  std::string bytes;
  std::string lines;  // --findings, after the answer line; FILE stands for the file's name
};

// Replaces each FILE with the path, so that expected lines can be written without knowing the temp
// directory.
std::string named(std::string text, const std::string& name) {
  for (std::size_t at = text.find("FILE"); at != std::string::npos; at = text.find("FILE", at)) {
    text.replace(at, 4, name);
    // The search resumes after the inserted name, so a path that itself contains "FILE" is not
    // replaced again or looped over.
    at += name.size();
  }
  return text;
}

TEST_F(Command, EachFindingIsNamedCountedAndPlaced) {
  // Columns count characters from 1: in the UTF-16 case, the NUL in "c,d\0" is column 4, not byte
  // 7. Errors are listed before warnings and info, and each code ends with its total line.
  const Case cases[] = {
      {"an inch mark",
       {"--csv"},
       "a,b,c\n1,5\" screen,3\n4,5,6\n",
       "errors: 1 stray-quote (error)\n"
       "FILE:2:4: error: stray quote [stray-quote]\n"
       "FILE: error: 1 place in all, 1 shown [stray-quote]\n"},
      {"text after a closing quote",
       {"--csv"},
       "\"a\"b,c\n1,2\n",
       "errors: 1 text-after-quote (error)\n"
       "FILE:1:4: error: text after a closing quote [text-after-quote]\n"
       "FILE: error: 1 place in all, 1 shown [text-after-quote]\n"},
      {"a space before a quote; the quote meant to close is a stray one",
       {"--csv"},
       "a,b,c\n1, \"x\",3\n",
       "errors: 1 stray-quote (error)\n"
       "FILE:2:6: error: stray quote [stray-quote]\n"
       "FILE: error: 1 place in all, 1 shown [stray-quote]\n"
       "FILE:2:4: warning: space before a quote: the quotes of this field are text "
       "(--skip-initial-space reads them as quotes after spaces) [whitespace]\n"
       "FILE: warning: 1 place in all, 1 shown [whitespace]\n"},
      {"a quote never closed",
       {"--csv"},
       "a,b\n1,\"x\n2,3\n",
       "FILE:2: error: quote never closed: the rest of the file is one field [unclosed-quote]\n"
       "FILE: error: 1 place in all, 1 shown [unclosed-quote]\n"},
      {"a ragged line, named by the header",
       {"--header"},
       "id,name,price\n1,pen\n2,ink,3\n",
       "FILE:2:1: error: line with 2 fields, expected 3; its last field is column 'name' "
       "[ragged]\n"
       "FILE: error: 1 place in all, 1 shown [ragged]\n"},
      {"ill-formed UTF-8 and a NUL",
       {},
       "a,b\nc,\xFF\nd,e\0f\n"s,
       std::string("FILE:2:3: warning: bytes not valid in UTF-8 [ill-formed]\n"
                   "FILE: warning: 1 place in all, 1 shown [ill-formed]\n"
                   "FILE:3:4: warning: NUL character [nul]\n"
                   "FILE: warning: 1 place in all, 1 shown [nul]\n")},
      {"UTF-16 with a NUL unit and a byte-order mark inside",
       {},
       utf16le(std::string("a,b\nc,d\0\n", 9)) + "\xFF\xFE" + std::string("e\0,\0f\0\n\0", 8),
       "FILE:2:4: warning: NUL character [nul]\n"
       "FILE: warning: 1 place in all, 1 shown [nul]\n"
       "FILE:3:1: warning: byte-order mark inside the file [inner-bom]\n"
       "FILE: warning: 1 place in all, 1 shown [inner-bom]\n"},
      {"blank lines, one inside and two at the end",
       {},
       "a,b\n\nc,d\n\n\n",
       "FILE:2:1: warning: blank line [blank-line]\n"
       "FILE: warning: 1 place in all, 1 shown [blank-line]\n"},
      {"one line ending in LF among CR LF",
       {},
       "a,b\r\nc,d\r\ne,f\ng,h\r\n",
       "FILE:3: warning: first line ending in LF where most end in CR LF (1 LF, 3 CR LF) "
       "[mixed-breaks]\n"
       "FILE: warning: 1 place in all, 1 shown [mixed-breaks]\n"},
      {"a header whose escaped quote leaves a delimiter inside its first name",
       {"--csv", "--escape", "\\", "--header"},
       "\"a\\\",b\",c\n1,2\n3,4,5\n",
       "FILE:3:1: error: record with 3 fields, expected 2; it goes past the last column, 'c' "
       "[ragged]\n"
       "FILE: error: 1 place in all, 1 shown [ragged]\n"},
      {"a header read with --skip-initial-space: names without their spaces, a quoted one "
       "spanning two lines",
       {"--csv", "--skip-initial-space", "--header"},
       "id, \"full\nname\", price\n1, \"ann\", 3\n2, bob\n",
       "FILE:4:1: error: record with 2 fields, expected 3; its last field is column "
       "'full\nname' [ragged]\n"
       "FILE: error: 1 place in all, 1 shown [ragged]\n"},
      {"empty and repeated column names",
       {"--header"},
       "id,,id\n1,2,3\n",
       "FILE:1: warning: empty column name, column 2 [empty-column-name]\n"
       "FILE: warning: 1 place in all, 1 shown [empty-column-name]\n"
       "FILE:1: warning: duplicate column name 'id', column 3 and column 1 "
       "[duplicate-column-name]\n"
       "FILE: warning: 1 place in all, 1 shown [duplicate-column-name]\n"},
      {"a title above the table",
       {"--header"},
       "Sales 2026\na,b\n1,2\n3,4\n5,6\n",
       "FILE:2:1: error: line with 2 fields, expected 1; it goes past the last column, 'Sales "
       "2026' [ragged]\n"
       "FILE:3:1: error: line with 2 fields, expected 1; it goes past the last column, 'Sales "
       "2026' [ragged]\n"
       "FILE:4:1: error: line with 2 fields, expected 1; it goes past the last column, 'Sales "
       "2026' [ragged]\n"
       "FILE:5:1: error: line with 2 fields, expected 1; it goes past the last column, 'Sales "
       "2026' [ragged]\n"
       "FILE: error: 4 places in all, 4 shown [ragged]\n"
       "FILE:1:1: warning: title above the table: the first line has 1 field, 4 lines have 2 "
       "fields [title-row]\n"
       "FILE: warning: 1 place in all, 1 shown [title-row]\n"},
      {"a byte-order mark and no break at the end",
       {},
       "\xEF\xBB\xBF"
       "a,b\nc,d",
       "FILE:1:1: info: UTF-8 byte-order mark [bom]\n"
       "FILE: info: 1 place in all, 1 shown [bom]\n"
       "FILE:2: info: no line break at the end of the file [no-final-break]\n"
       "FILE: info: 1 place in all, 1 shown [no-final-break]\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // n gives each case its own file, so one case's file never overwrites another's.
    const std::string path = file("case" + std::to_string(n++) + ".csv", c.bytes);
    std::vector<std::string> args = c.args;
    args.push_back("--findings");
    args.push_back(path);
    const Result r = run(args);
    // The first line is the column answer; only the finding lines after it are compared.
    const std::size_t answer = r.out.find('\n');
    ASSERT_NE(answer, std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.substr(answer + 1), named(c.lines, path));
    // Findings go to standard output, so standard error is expected to stay empty.
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Command, ReportAndJsonGiveEveryFindingWithItsCount) {
  const std::string path = file("blank.csv", "a,b\n\nc,d\n\n\nx\n\n\n");
  Result r = run({"--report", path});
  EXPECT_NE(r.out.find("findings:\n"
                       "  ragged (error): 1; at line 6\n"
                       "  blank-line (warning): 3, and 2 at the end; at line 2, line 4, line 5\n"
                       "lines that differ: 1\n"),
            std::string::npos)
      << r.out;
  run({"--report", "--json", "--max-lines", "1", path});
  // Normalizing through Python's json fixes key order and spacing, so the expected text can be
  // compared as one string.
  const std::string json = parsed_json();
  EXPECT_NE(json.find("{\"code\": \"blank-line\", \"count\": 3, \"first\": [{\"byte\": 4, "
                      "\"column\": 1, \"line\": 2, \"message\": \"blank line\"}], \"level\": "
                      "\"warning\", \"trailing\": 2}"),
            std::string::npos)
      << json;

  const std::string clean = file("clean.csv", "a,b\nc,d\n");
  r = run({"--report", clean});
  EXPECT_NE(r.out.find("\nfindings: none\n"), std::string::npos) << r.out;
  run({"--report", "--json", clean});
  // A clean file still carries a findings key, as an empty array.
  EXPECT_NE(parsed_json().find("\"findings\": []"), std::string::npos);
}

TEST_F(Command, GithubCommandsEscapeWhatWouldEndAField) {
  // The file's name holds ',' and ':', which would end a property in a workflow command. In file=
  // they are expected as %2C and %3A.
  const std::string path = file("a,b:c.csv", "x,y\n1,2\"%\n");
  const Result r = run({"--format", "github", "--csv", path});
  std::string escaped = path;
  escaped.replace(escaped.find("a,b:c"), 5, "a%2Cb%3Ac");
  // The quote in 1,2"% is column 4; only the file name is escaped here, not the data.
  EXPECT_EQ(r.out,
            "File seems OK, all lines have same number of columns.\n"
            "errors: 1 stray-quote (error)\n::error file=" +
                escaped + ",line=2,col=4,title=stray-quote::stray quote\n");
  EXPECT_EQ(r.status, 1);  // an error fails the step it annotates
}

TEST_F(Command, StrictFailsOnErrorsAndWarningsOnlyAndIgnoreLeavesCodesOut) {
  const std::string blank = file("blank.csv", "a,b\n\nc,d\n");
  const std::string marked = file("bom.csv",
                                  "\xEF\xBB\xBF"
                                  "a,b\nc,d\n");
  // The default answer and its status stay as they are; --strict reads the findings.
  EXPECT_EQ(run({blank}).status, 0);
  Result r = run({"--strict", blank});
  EXPECT_EQ(r.out,
            "File seems OK, all lines have same number of columns.\n"
            "strict: 1 blank-line (warning)\n");
  EXPECT_EQ(r.status, 1);
  // A byte-order mark is info, which --strict does not count.
  EXPECT_EQ(run({"--strict", marked}).status, 0);  // information only
  // Ignoring both codes removes the blank-line warning, so --strict passes.
  EXPECT_EQ(run({"--strict", "--ignore", "blank-line,bom", blank}).status, 0);
  r = run({"--findings", "--ignore", "blank-line", blank});
  EXPECT_EQ(r.out, "File seems OK, all lines have same number of columns.\n");
  // Of several files, the worst status.
  EXPECT_EQ(run({"--strict", marked, blank}).status, 1);

  // An unknown code in --ignore is a usage error, and the message goes on to list the known codes.
  r = run({"--ignore", "blank,bom", blank});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--ignore: 'blank' is no finding's code; they are ragged, "),
            std::string::npos)
      << r.err;
  // Each of these combinations or values is expected to be refused with status 2.
  EXPECT_EQ(run({"--findings", "--json", blank}).status, 2);
  EXPECT_EQ(run({"--format", "xml", blank}).status, 2);
  EXPECT_EQ(run({"--header", "-f", blank}).status, 2);
}

// Ignoring every finding the scanner looks for in the text and the line breaks lets it read
// as the plain report does; the findings that come of the figures stay.
TEST_F(Command, IgnoringWhatTheScannerFindsKeepsTheRest) {
  std::string text =
      "\xEF\xBB\xBF"
      "a,b\n\n1,";
  text += '\0';
  text += "\r\nx\"y,\xFF\n5,\"q\"r\n1,2,3";
  const std::string path = file("all.csv", text);
  const std::string scanned =
      "stray-quote,text-after-quote,whitespace,ill-formed,nul,inner-bom,blank-line,mixed-breaks";
  // Under --csv the ragged message says "record" rather than "line", as it does elsewhere with
  // --csv.
  Result r = run({"--findings", "--csv", "--ignore", scanned, path});
  EXPECT_EQ(r.out, "Found line with different number of columns, line: 6\n" + path +
                       ":6:1: error: record with 3 fields, expected 2 [ragged]\n" + path +
                       ": error: 1 place in all, 1 shown [ragged]\n" + path +
                       ":1:1: info: UTF-8 byte-order mark [bom]\n" + path +
                       ": info: 1 place in all, 1 shown [bom]\n" + path +
                       ":6: info: no line break at the end of the file [no-final-break]\n" + path +
                       ": info: 1 place in all, 1 shown [no-final-break]\n")
      << r.out;
  // One of them left in is found again.
  r = run({"--findings", "--csv", "--ignore",
           "ragged,bom,no-final-break,blank-line,mixed-breaks,"
           "stray-quote,text-after-quote,ill-formed,inner-bom",
           path});
  EXPECT_EQ(r.out, "Found line with different number of columns, line: 6\n" + path +
                       ":3:3: warning: NUL character [nul]\n" + path +
                       ": warning: 1 place in all, 1 shown [nul]\n")
      << r.out;
}

TEST_F(Command, FindingsComeWithTheRowsToo) {
  const std::string path = file("rows.csv", "a,b,c\n1,5\" x,3\n4,5\n");
  const std::string valid = (dir_ / "valid.csv").string();
  // The same file is read once by name and once as standard input through a pipe. In both cases
  // the findings are expected on standard output while the kept rows go to the --valid file.
  for (const std::string& input : {path, std::string("-")}) {
    const Result r = run({"--csv", "--findings", "--valid", valid, input},
                         input == "-" ? "cat " + quoted(path) + " | " : "");
    EXPECT_NE(r.out.find(":2:4: error: stray quote [stray-quote]\n"), std::string::npos) << r.out;
    // "4,5" has 2 fields against the header's 3.
    EXPECT_NE(r.out.find(":3:1: error: record with 2 fields, expected 3 [ragged]\n"),
              std::string::npos)
        << r.out;
  }
}

}  // namespace
