// The options a loader's dialect has (spaces after the delimiter, comment lines, lines passed
// over, a declared encoding) and the signals a linter gives: each as a user meets it, with the
// readings of Python's csv module and pandas as the reference where they are given.
#include <string>
#include <vector>

#include "command.h"

namespace {

using command_test::Command;
using command_test::Result;

// A file as an export writes it, `a, "b", c`: Python's csv with skipinitialspace=True reads 3
// records of 4 fields (and without it 5, 5 and 4 fields).
const char* const kSpaced =
    "name, \"city, state\", \"note\", n\n"
    "\"Smith, J\", \"Austin, TX\", \"say \"\"hi\"\"\", 1\n"
    "x, \"ab\", , 3\n";

TEST_F(Command, SpacesAfterTheDelimiterAsSkipInitialSpaceReadsThem) {
  const std::string path = file("spaced.csv", kSpaced);
  Result r = run({"--csv", path});
  EXPECT_EQ(r.out, "Found line with different number of columns, line: 3\n");
  r = run({"--csv", "--skip-initial-space", path});
  EXPECT_EQ(r.out, "File seems OK, all lines have same number of columns.\n");
  EXPECT_EQ(r.status, 0);
  r = run({"--csv", "--skip-initial-space", "--report", "--json", path});
  EXPECT_NE(r.out.find("\"skip_initial_space\":true"), std::string::npos) << r.out;
  // The distribution pairs a field count with how many lines have it; here all 3 lines have 4
  // fields, so it holds a single entry.
  EXPECT_NE(r.out.find("\"distribution\":[{\"value\":4,\"lines\":3}]"), std::string::npos) << r.out;
  // Without it, the whitespace finding says what would read the file.
  r = run({"--csv", "--findings", path});
  // The whitespace finding's message names the option that would read these quotes as quotes.
  EXPECT_NE(r.out.find("--skip-initial-space reads them as quotes"), std::string::npos) << r.out;
  r = run({"--csv", "--skip-initial-space", "--findings", path});
  // Once the option is given, the same spaces are no longer reported under the [whitespace] code.
  EXPECT_EQ(r.out.find("[whitespace]"), std::string::npos) << r.out;
}

// Three lines start with '#': "# made by hand", "#," and "# \"x". If they were read, "#," would
// give a ragged 2-field line, and under --csv the lone quote in the last one would open a field
// that never closes.
TEST_F(Command, CommentLinesArePassedOverAndCountedApart) {
  // pandas with comment='#' reads 2 rows of 3 fields.
  const std::string path = file("notes.csv", "# made by hand\na,b,c\n#,\n1,2,3\n# \"x\n4,5,6\n");
  // With no options, the first line "# made by hand" holds no comma, so the delimiter check stops
  // there.
  Result r = run({path});
  EXPECT_EQ(r.out, "First line does not contain any delimiters?\n");
  r = run({"--csv", "--comment", "#", path});
  EXPECT_EQ(r.out, "File seems OK, all lines have same number of columns.\n");
  r = run({"--csv", "--comment", "#", "--report", path});
  // The 3 records are the header a,b,c plus 1,2,3 and 4,5,6, which is why pandas counts 2 rows.
  // The 3 comment lines are counted apart from the records.
  EXPECT_NE(r.out.find("records: 3 (3 non-empty, 0 empty), 3 comment lines passed over"),
            std::string::npos)
      << r.out;
  r = run({"--csv", "--comment", "#", "--report", "--json", path});
  EXPECT_NE(r.out.find("\"comment\":\"#\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"comment_lines\":3"), std::string::npos) << r.out;
  // --valid keeps them as they stand; the line that differs goes.
  const std::string ragged = file("ragged.csv", "#a\nx,y\n#b\n1\n2,3\n");
  // With "-" as the --valid target, the kept lines go to standard output. The comment lines pass
  // through unchanged, the 1-field line "1" is dropped, and status 1 reports that a line differed.
  r = run({"--comment", "#", "--valid", "-", ragged});
  EXPECT_EQ(r.out, "#a\nx,y\n#b\n2,3\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Command, LinesPassedOverByCount) {
  const std::string path = file("titled.csv", "Sales, 2025\n\na,b,c\n1,2,3\n");
  // Without --skip, the title "Sales, 2025" has 2 fields while a,b,c has 3, so the file fails.
  EXPECT_EQ(run({path}).status, 1);
  // --skip 2 passes over the title and the blank line that follows it.
  Result r = run({"--skip", "2", path});
  EXPECT_EQ(r.status, 0) << r.out;
  r = run({"--skip", "2", "--report", path});
  EXPECT_NE(r.out.find("lines passed over (--skip): lines 1-2"), std::string::npos) << r.out;
  r = run({"--skip", "2", "--report", "--json", path});
  // The skipped range is given by its first and last line, counted from 1.
  EXPECT_NE(r.out.find("\"skipped_lines\":{\"first\":1,\"last\":2}"), std::string::npos) << r.out;
  // Numbers stay the file's.
  const std::string late = file("late.csv", "title\na,b\n1\n");
  EXPECT_EQ(run({"--skip", "1", late}).out,
            "Found line with different number of columns, line: 3\n");
}

TEST_F(Command, ADeclaredEncoding) {
  const std::string latin = file("latin.csv",
                                 "nom,ville\nJos\xE9,Montr\xE9"
                                 "al\n");
  // Each 0xE9 byte is ill-formed in UTF-8, giving 2 places; under --strict that warning fails the
  // run.
  Result r = run({"--strict", latin});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("strict: 2 ill-formed (warning)"), std::string::npos) << r.out;
  // Each of these spellings, in upper or lower case, is expected to be taken as a single-byte
  // encoding in which 0xE9 is well formed.
  for (const char* name : {"latin1", "ISO-8859-1", "cp1252", "Windows-1252", "LATIN-1"}) {
    r = run({"--strict", "--encoding", name, latin});
    EXPECT_EQ(r.status, 0) << name << ": " << r.out;
  }
  // UTF-16 without a mark: each ASCII character then a NUL.
  const std::string wide = file("wide.csv", std::string("a\0,\0b\0\n\0"
                                                        "1\0,\0"
                                                        "2\0\n\0",
                                                        16));
  // The string is built with an explicit length of 16 because a C literal would end at its first
  // NUL; declared as UTF-16LE, the file passes --strict.
  EXPECT_EQ(run({"--strict", "--encoding", "utf-16le", wide}).status, 0);
  // A mark of another encoding is text, and a finding.
  const std::string marked = file("marked.csv",
                                  "\xEF\xBB\xBF"
                                  "a,b\n1,2\n");
  // A UTF-8 mark at the start of a file declared latin1 is read as text and reported as
  // [bom-mismatch].
  r = run({"--encoding", "latin1", "--findings", marked});
  EXPECT_NE(r.out.find("[bom-mismatch]"), std::string::npos) << r.out;
  // An unknown encoding name is a usage error with status 2, and standard error lists the names
  // that are accepted.
  r = run({"--encoding", "shift-jis", marked});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("they are UTF-8, UTF-16LE"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("KOI8-R"), std::string::npos) << r.err;
}

TEST_F(Command, ErrorFindingsFailWithFindingsOrGitHubAndSaySo) {
  const std::string path = file("quotes.csv", "a,b\n1,\"x\"y\n2,3\n");
  // Every line has 2 fields, so without --findings the file passes even though it holds a quoting
  // error.
  Result r = run({"--csv", path});
  EXPECT_EQ(r.status, 0);
  r = run({"--csv", "--findings", path});
  EXPECT_EQ(r.status, 1);
  // The column counts from 1 within the line: in 1,"x"y the 'y' after the closing quote is
  // character 6.
  EXPECT_EQ(r.out,
            "File seems OK, all lines have same number of columns.\n"
            "errors: 1 text-after-quote (error)\n" +
                path + ":2:6: error: text after a closing quote [text-after-quote]\n" + path +
                ": error: 1 place in all, 1 shown [text-after-quote]\n");
  r = run({"--csv", "--format", "github", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("::error file="), std::string::npos);
  // The column answer stays "ok", while failed_by names the codes that caused status 1 and their
  // counts.
  r = run({"--csv", "--strict", "--json", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\"outcome\":\"ok\""), std::string::npos);
  EXPECT_NE(r.out.find("\"failed_by\":[{\"code\":\"text-after-quote\",\"level\":\"error\","
                       "\"count\":1}]"),
            std::string::npos)
      << r.out;
  // A warning fails only with --strict; a file that differs says nothing more.
  const std::string blank = file("blank.csv", "a,b\n\n1,2\n");
  EXPECT_EQ(run({"--findings", blank}).status, 0);
  r = run({"--strict", blank});
  EXPECT_EQ(r.out,
            "File seems OK, all lines have same number of columns.\n"
            "strict: 1 blank-line (warning)\n");
  const std::string differs = file("differs.csv", "a,b\n\n1\n");
  r = run({"--strict", differs});
  EXPECT_EQ(r.out, "Found line with different number of columns, line: 3\n");
}

TEST_F(Command, FindingsEndEachCodeWithItsTotal) {
  std::string text = "a,b\n";
  for (int i = 0; i < 25; ++i) text += "1\n";
  const std::string path = file("ragged.csv", text);
  const Result r = run({"--findings", "--max-lines", "3", path});
  EXPECT_NE(r.out.find(path + ": error: 25 places in all, 3 shown [ragged]\n"), std::string::npos)
      << r.out;
}

TEST_F(Command, FoldersAndNames) {
  // The temp directory is found as the parent of a file written into it.
  const fs::path root = fs::path(file("marker", "")).parent_path();
  fs::create_directories(root / "one");
  fs::create_directories(root / "two");
  const std::string one = file("one/a.csv", "a,b\n1,2\n");
  file("two/x.CSV", "a,b\n1,2\n");
  file("two/y.csv", "a\n");
  const std::string folder = (fs::path(one).parent_path()).string();
  // A folder given without -R prints the answer for a missing file on standard output, with a hint
  // on standard error.
  Result r = run({folder});
  EXPECT_EQ(r.out, "File not found!\n");  // the dialog's answer
  EXPECT_NE(r.err.find("is a folder; --recursive (-R) checks the files in it"), std::string::npos)
      << r.err;
  // grep's way: a walked folder's files are named, even one alone.
  r = run({"-R", folder});
  EXPECT_EQ(r.out, one + ": File seems OK, all lines have same number of columns.\n");
  const std::string two = (fs::path(one).parent_path().parent_path() / "two").string();
  // --include matches case by case, so x.CSV is left out.
  r = run({"-R", "--include", "*.csv", two});
  EXPECT_EQ(r.out.find("x.CSV"), std::string::npos) << r.out;
  // --iinclude ignores case and takes both files; y.csv holds only "a", so its answer is the
  // missing-delimiter one.
  r = run({"-R", "--iinclude", "*.csv", two});
  EXPECT_NE(r.out.find("x.CSV: File seems OK"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("y.csv: First line"), std::string::npos) << r.out;
  r = run({"-R", "--summary", folder});
  EXPECT_NE(r.out.find(" bytes read in "), std::string::npos) << r.out;
}

TEST_F(Command, CombinationsThatMakeNoSense) {
  const std::string path = file("a.csv", "a,b\n");
  // Each pair gives an argument list and a fragment that standard error must contain; every case
  // is expected to be refused with status 2.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--skip-initial-space", path}, "--skip-initial-space needs --quote or --csv"},
      {{"--csv", "--comment", ",", path}, "the comment character ','"},
      {{"--csv", "--comment", "\"", path}, "the comment character '\"'"},
      {{"--comment", "ab", path}, "--comment: 'ab' is 2 characters"},
      {{"-d", " ", "--quote", "'", "--skip-initial-space", path},
       "--skip-initial-space cannot be used with a space as the delimiter"},
      {{"--skip", "x", path}, "--skip takes a whole number of lines, not 'x'"},
      {{"--encoding", "ebcdic", path}, "--encoding: 'ebcdic' is no encoding known here"},
      {{"--sniff", "--comment", "#", path}, "--sniff cannot be used with --comment"},
      {{"--iinclude", "*.csv", path}, "--iinclude needs --recursive"},
  };
  for (const auto& [args, error] : cases) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 2) << error;
    EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
  }
}

}  // namespace
