// ordano-check as a user runs it: what it prints where, and its exit status.
#include <unistd.h>

#include "command.h"

using command_test::Command;
using command_test::quoted;
using command_test::Result;
using command_test::slurp;
namespace fs = std::filesystem;

namespace {

// Status 0 is a file whose lines all agree, 1 one that differs or has no delimiter in its first
// line, and 2 one that cannot be checked or a delimiter given empty. Given both an empty delimiter
// and a missing file, the missing file is what is reported. Every answer goes to standard output,
// and standard error stays empty.
TEST_F(Command, PrintsTheOutcomeAndExitsWithItsStatus) {
  const std::string ok = file("ok.csv", "a,b,c\na,b,c\n");
  const std::string differs = file("differs.csv", "a,b,c\na,b,c\na,b\n");
  const std::string single = file("single.csv", "abc\na,b\n");
  const std::string tabs = file("tabs.tsv", "a\tb\na b\n");
  const std::string utf16 = file("utf16.txt", std::string("\xFF\xFE"
                                                          "a\0\xA7\0b\0\n\0a\0b\0",
                                                          14));
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{ok}, 0, "File seems OK, all lines have same number of columns.\n"},
      {{differs}, 1, "Found line with different number of columns, line: 3\n"},
      {{"--delimiter", ",", differs}, 1, "Found line with different number of columns, line: 3\n"},
      {{single}, 1, "First line does not contain any delimiters?\n"},
      {{"--fixed-width", ok}, 0, "File seems OK, all lines are same length.\n"},
      {{"--fixed-width", differs}, 1, "Found line of different length, line: 3\n"},
      {{"--delimiter", "tab", tabs}, 1, "Found line with different number of columns, line: 2\n"},
      {{"--delimiter=\xC2\xA7", utf16},
       1,
       "Found line with different number of columns, line: 2\n"},
      {{"--delimiter", ";", ok}, 1, "First line does not contain any delimiters?\n"},
      {{(dir_ / "missing").string()}, 2, "File not found!\n"},
      {{""}, 2, "File not found!\n"},
      {{"--delimiter", "", ok}, 2, "You need to specify delimiter!\n"},
      {{"--delimiter", "", (dir_ / "missing").string()}, 2, "File not found!\n"},
  };
  // &c - cases is the case's index, printed with each failure since the arguments are not.
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.out, c.out) << "case " << &c - cases;
    EXPECT_EQ(r.status, c.status) << "case " << &c - cases;
    EXPECT_EQ(r.err, "") << "case " << &c - cases;
  }
  // A folder keeps the dialog's answer; standard error says what would check it.
  const Result folder = run({dir_.string()});
  // A folder named without -R is answered like a missing file, with the same standard output and
  // status 2.
  EXPECT_EQ(folder.out, "File not found!\n");
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.err, "ordano-check: '" + dir_.string() +
                            "' is a folder; --recursive (-R) checks the files in it\n");
}

// Each case is refused with status 2, nothing on standard output, and the message followed by the
// help hint. The delimiter cases show that a value is counted in characters, not bytes, so e with
// a combining accent is 2. Bytes that are not UTF-8, a surrogate in UTF-8's form among them, are
// shown as \x escapes.
TEST_F(Command, UsageErrorsSayWhatIsWrong) {
  const std::string ok = file("ok.csv", "a,b\n");
  const struct {
    std::vector<std::string> args;
    std::string error;  // the first line on standard error
  } cases[] = {
      {{}, "ordano-check: no FILE given"},
      {{"--delimiter", "ab", ok}, "ordano-check: delimiter 'ab' is 2 characters (a + b); give one"},
      {{"-d", "e\xCC\x81", ok},
       "ordano-check: delimiter 'e\xCC\x81' is 2 characters (e + U+0301); give one"},
      {{"-d", " \xC2\xA7", ok},
       "ordano-check: delimiter ' \xC2\xA7' is 2 characters (U+0020 + U+00A7); give one"},
      {{"--delimiter", "\xFF", ok},
       "ordano-check: delimiter '\\xFF' is not UTF-8 text; give one character"},
      {{"-d", "a\xC3", ok},
       "ordano-check: delimiter 'a\\xC3' is not UTF-8 text; give one character"},
      {{"-d", "\xED\xA0\x80", ok},  // a surrogate in UTF-8's form
       "ordano-check: delimiter '\\xED\\xA0\\x80' is not UTF-8 text; give one character"},
      // Control characters of a value are shown as its bytes, as ill-formed ones are.
      {{"-d", "\x01\xC2\x85", ok},
       "ordano-check: delimiter '\\x01\\xC2\\x85' is 2 characters (U+0001 + U+0085); give one"},
      {{"--quiet=\x1B[2J", ok}, "ordano-check: Could not convert: --quiet = \\x1B[2J"},
      // A line break can only ever end a line, never separate fields.
      {{"-d", "\n", ok}, "ordano-check: delimiter '\\x0A' is a line break; give another character"},
      {{"-d", "\r", "--quote", "'", ok},
       "ordano-check: delimiter '\\x0D' is a line break; give another character"},
      // Standard input read a second time would be empty: refused before any is read.
      {{"-", ok, "-"}, "ordano-check: - (standard input) can be given only once"},
      {{"--delimiter"}, "ordano-check: --delimiter: 1 required CHAR missing"},
      {{"--fixed-width", "--delimiter", ",", ok},
       "ordano-check: --fixed-width and --delimiter cannot be used together"},
      {{"--bogus", ok}, "ordano-check: The following argument was not expected: --bogus"},
  };
  // Only the status, an empty standard output and the whole of standard error are checked, with
  // the expected first line as the label.
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.error;
    EXPECT_EQ(r.out, "") << c.error;
    EXPECT_EQ(r.err, c.error + "\nTry 'ordano-check --help' for more information.\n");
  }
}

// A value can follow a short option's name with no space, as in -dtab and -d;. Given twice, the
// later -d; wins over -d, so the semicolon file passes. -qf groups two flags, and the length
// message shows one of them selects fixed width. After --, even '-d;' is a file name, here one
// that does not exist.
TEST_F(Command, ShortOptionsTakeAnAttachedValueAndTheLastValueCounts) {
  const std::string tabs = file("t.tsv", "a\tb\na\tb\tc\n");
  const std::string semis = file("s.csv", "a;b\na;b\n");
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-dtab", tabs}, "Found line with different number of columns, line: 2\n"},
      {{"-d;", semis}, "File seems OK, all lines have same number of columns.\n"},
      {{"-d,", "-d;", semis}, "File seems OK, all lines have same number of columns.\n"},
      {{"-qf", semis}, "File seems OK, all lines are same length.\n"},
      {{"--delimiter=", semis}, "You need to specify delimiter!\n"},
      {{"--", "-d;"}, "File not found!\n"},  // after --, a file name
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.out, c.out) << c.args.front();
    EXPECT_EQ(r.err, "") << c.args.front();
  }
}

// Each answer is prefixed with its file's name and ': ', every file is checked in the order given,
// and the status is the largest one seen. A 1 from a differing file is raised to 2 by a missing
// one, before or after it.
TEST_F(Command, SeveralFilesAreEachNamedAndTheWorstStatusWins) {
  const std::string ok = file("ok.csv", "a,b\na,b\n");
  const std::string bad = file("bad.csv", "a,b\na\n");
  const std::string missing = (dir_ / "missing.csv").string();
  const std::string ok_line = ": File seems OK, all lines have same number of columns.\n";
  const std::string bad_line = ": Found line with different number of columns, line: 2\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{ok, ok}, 0, ok + ok_line + ok + ok_line},
      {{ok, bad, ok}, 1, ok + ok_line + bad + bad_line + ok + ok_line},
      // A file that cannot be checked stops nothing, and its 2 outweighs the 1 before it.
      {{bad, missing, ok}, 2, bad + bad_line + missing + ": File not found!\n" + ok + ok_line},
      {{missing, bad}, 2, missing + ": File not found!\n" + bad + bad_line},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status) << c.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Command, StandardInputFromAPipeOrARedirectedFile) {
  const std::string bad = file("bad.csv", "a,b\r\na,b\r\n\r\na\r\n");
  const std::string differs = "Found line with different number of columns, line: 4\n";
  // run's second argument goes before the program in the shell command, here a pipe into it; '-'
  // names standard input.
  Result r = run({"-"}, "cat " + quoted(bad) + " | ");
  EXPECT_EQ(r.out, differs);
  EXPECT_EQ(r.status, 1);
  // The third argument goes after the program, here feeding the same file in through a redirect
  // instead of a pipe.
  r = run({"-"}, "", " <" + quoted(bad) + " >" + quoted((dir_ / "out").string()));
  EXPECT_EQ(r.out, differs);
  EXPECT_EQ(r.status, 1);
  // A file and standard input in one run: the piped 'ab' and 'cd' have the same length, standard
  // input is named '(standard input)', and the file's 1 decides the status.
  r = run({"--fixed-width", bad, "-"}, "printf 'ab\\ncd\\n' | ");
  EXPECT_EQ(r.out, bad + ": Found line of different length, line: 3\n" +
                       "(standard input): File seems OK, all lines are same length.\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

// An answer written to a full device or to a closed standard output must not pass as success. The
// run gets status 2 and the system's reason on standard error, for --help too.
TEST_F(Command, AResultThatCannotBeWrittenIsAFailure) {
  const std::string ok = file("ok.csv", "a,b\n");
  const struct {
    std::vector<std::string> args;
    std::string stdout_to;
    std::string error;
  } cases[] = {
      {{ok}, " >/dev/full", "No space left on device"},
      {{ok, ok}, " >/dev/full", "No space left on device"},
      {{"--help"}, " >/dev/full", "No space left on device"},
      {{ok}, " >&-", "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args, "", c.stdout_to);
    EXPECT_EQ(r.status, 2) << c.stdout_to;
    EXPECT_EQ(r.err, "ordano-check: cannot write the result: " + c.error + "\n");
  }
}

TEST_F(Command, AFileThatCannotBeOpenedGivesTheSystemsReason) {
  // Run as an unprivileged user, so the mode-000 file cannot be opened, even in CI as root.
  const std::string secret = file("secret.csv", "a,b\n");
  // Others may read and enter the test folder, so the unprivileged user below can reach the file
  // and be refused only by the file's own mode.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(secret, fs::perms::none);
  // File modes do not stop root, so as root the run drops to uid and gid 65534 through setpriv.
  const std::string prefix =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups -- " : "";
  const Result r = run({secret}, prefix);
  const Result json = run({"--json", secret}, prefix);
  const std::string parsed = parsed_json();
  // The mode is given back before the skip below can end the test, so the file is not left
  // unreadable.
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  // When the unprivileged user cannot reach the build tree, the program answers not found; the
  // test is then skipped, not failed.
  if (r.status == 2 && r.out == "File not found!\n")
    GTEST_SKIP() << "the build tree is not reachable";
  EXPECT_EQ(r.out, "Could not open file: Permission denied\n") << r.err;
  EXPECT_EQ(r.status, 2);
  // The JSON answer carries the same message, the system's reason on its own, a null line, the
  // delimited mode and the cannot-open outcome.
  EXPECT_EQ(parsed, "{\"delimiter\": \",\", \"file\": \"" + secret +
                        "\", \"line\": null, \"message\": \"Could not open file: Permission "
                        "denied\", \"mode\": \"delimited\", \"outcome\": \"cannot-open\", "
                        "\"reason\": \"Permission denied\"}\n");
  EXPECT_EQ(json.status, 2);
}

// -R answers for a link whose target cannot be examined as for that path named: a folder on
// the way that may not be entered, a loop of links. Only a dangling link is left out.
TEST_F(Command, ALinkBelowAFolderWhoseTargetCannotBeExaminedGetsItsOwnAnswer) {
  fs::create_directory(dir_ / "top");
  fs::create_directory(dir_ / "locked");
  const std::string good = file("top/a.csv", "a,b\n");
  file("locked/f.csv", "a,b\n");
  const fs::path top = fs::path(good).parent_path();
  // link.csv leads into a folder with no permissions at all, so its target cannot be examined.
  fs::create_symlink("../locked/f.csv", top / "link.csv");
  // A link to itself, which the system refuses as a loop of links.
  fs::create_symlink("loop.csv", top / "loop.csv");
  // A link to a file that does not exist, which is left out of the answer.
  fs::create_symlink("../nothing.csv", top / "gone.csv");
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir_ / "locked", fs::perms::none);
  const std::string prefix =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups -- " : "";
  // The expected answer has no line for gone.csv; the 2 comes from the two links that cannot be
  // opened.
  const std::string expected =
      good + ": File seems OK, all lines have same number of columns.\n" +
      (top / "link.csv").string() + ": Could not open file: Permission denied\n" +
      (top / "loop.csv").string() + ": Could not open file: Too many levels of symbolic links\n";
  // The answer is the same without and with -L, since neither failing link's target can be reached
  // either way.
  for (const char* follow : {"-R", "-L"}) {
    std::vector<std::string> args = {"-d", ",", "-R", top.string()};
    if (std::string(follow) == "-L") args.push_back("-L");
    const Result r = run(args, prefix);
    // Skipped when the unprivileged user cannot reach the tree at all: not found, and no answer
    // for the good file.
    if (r.status == 2 && r.out.find("File not found!") != std::string::npos &&
        r.out.find(good) == std::string::npos)
      GTEST_SKIP() << "the build tree is not reachable";
    EXPECT_EQ(r.out, expected) << follow << "\n" << r.err;
    EXPECT_EQ(r.status, 2) << follow;
    // As the path named.
    EXPECT_EQ(run({"-d", ",", (top / "link.csv").string()}, prefix).out,
              "Could not open file: Permission denied\n");
  }
  // Owner access is given back to the locked folder once the checks are done.
  fs::permissions(dir_ / "locked", fs::perms::owner_all);
}

// What a person at a terminal sees: the command runs on a pseudo-terminal made by script(1),
// with the progress line's one-second wait taken away.
TEST_F(Command, ProgressLineAppearsOnlyOnATerminalAndIsWipedBeforeTheResult) {
  const std::string csv = file("p.csv", "a,b,c\na,b,c\n");
  const std::string result = "File seems OK, all lines have same number of columns.";
  // Runs the command inside script, so its output goes to a pseudo-terminal and is saved with
  // standard error to the file tty, then read back. ORDANO_PROGRESS_DELAY_MS carries the wait.
  // When input is given, that text, a pipe, goes before the program, and the program reads '-'.
  auto on_terminal = [&](const std::string& options, const std::string& delay = "0",
                         const std::string& input = "") {
    const std::string inner =
        input + quoted(ORDANO_CHECK_PROGRAM) + options + " " + (input.empty() ? quoted(csv) : "-");
    const std::string command = "ORDANO_PROGRESS_DELAY_MS=" + quoted(delay) + " script -qec " +
                                quoted(inner) + " /dev/null >" + quoted((dir_ / "tty").string()) +
                                " 2>&1";
    // script must end with status 0, which the OK file gives.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return slurp(dir_ / "tty");
  };

  const std::string shown = on_terminal("");
  // The progress line starts with a carriage return, so it is drawn from the start of the current
  // line.
  const auto progress = shown.find("\rChecking file... ");
  ASSERT_NE(progress, std::string::npos) << shown;
  const auto answer = shown.find(result);
  ASSERT_NE(answer, std::string::npos) << shown;
  EXPECT_LT(progress, answer);
  // Wiped: blanks over the progress line, then the cursor back at the start of the line.
  const std::string wipe = shown.substr(progress + 1, answer - progress - 1);
  const auto blanks = wipe.find('\r');
  ASSERT_NE(blanks, std::string::npos);
  // After the second \r only blanks may follow up to the last character, which is the closing \r.
  EXPECT_EQ(wipe.find_first_not_of(' ', blanks + 1), wipe.size() - 1) << wipe;
  EXPECT_EQ(wipe.back(), '\r');

  // With --quiet there is no progress line. The terminal turns each \n into \r\n.
  EXPECT_EQ(on_terminal(" --quiet"), result + "\r\n");
  // A delay that is not a number is ignored: the second's wait stays, and this run is shorter.
  EXPECT_EQ(on_terminal("", "soon"), result + "\r\n");
  // A negative delay is treated like 'soon': the answer comes with no progress line before it.
  EXPECT_EQ(on_terminal("", "-1"), result + "\r\n");

  // A pipe has no size: bytes read, no share of a whole.
  const std::string piped_in = on_terminal("", "0", "cat " + quoted(csv) + " | ");
  // With no size known, progress shows the megabytes read, starting at 0 MB, and never a
  // percentage.
  EXPECT_NE(piped_in.find("\rChecking file... 0 MB"), std::string::npos) << piped_in;
  EXPECT_EQ(piped_in.find('%'), std::string::npos) << piped_in;

  // Off a terminal no progress line appears even with no wait, and standard output holds only the
  // answer.
  const Result piped = run({csv}, "ORDANO_PROGRESS_DELAY_MS=0 ");
  EXPECT_EQ(piped.out, result + "\n");
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.status, 0);
}

TEST_F(Command, QuotedFieldsWithQuoteOrCsv) {
  const std::string csv = file("q.csv", "city,state\n\"Springfield, IL\",\"a \"\"b\"\"\"\n");
  const std::string multi = file("m.csv", "a,\"b\nc\",d\n1,2\n");
  const std::string open = file("o.csv", "a,b\n\"x\ny,z\n");
  const std::string semis = file("s.csv", "'a;b';c\nd;e\n");
  const std::string ok = "File seems OK, all lines have same number of columns.\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string error;  // the first line on standard error
  } cases[] = {
      {{csv}, 1, "Found line with different number of columns, line: 2\n", ""},
      {{"--csv", csv}, 0, ok, ""},
      {{"--quote", "\"", csv}, 0, ok, ""},
      {{"--csv", multi}, 1, "Found line with different number of columns, line: 3\n", ""},
      {{"--csv", open}, 1, "Quote opened at line 2 is never closed\n", ""},
      {{"-d", ";", "--quote", "'", semis}, 0, ok, ""},
      {{"--csv", "-d", ";", semis},
       2,
       "",
       "ordano-check: --csv already sets the delimiter and the quote; give them without it"},
      {{"--fixed-width", "--quote", "\"", csv},
       2,
       "",
       "ordano-check: --fixed-width cannot be used with --quote or --csv"},
      {{"--quote", ",", csv},
       2,
       "",
       "ordano-check: the quote ',' must be one character up to U+FFFF, not a line break or the "
       "delimiter"},
      {{"--quote", "''", csv},
       2,
       "",
       "ordano-check: --quote: '''' is 2 characters (' + '); give one"},
      {{"--quote", "\r", csv},
       2,
       "",
       "ordano-check: the quote '\\x0D' must be one character up to U+FFFF, not a line break or "
       "the delimiter"},
  };
  // The expected standard error is the full message with the help hint, or nothing when the case
  // is answered normally.
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.out, c.out) << "case " << &c - cases;
    EXPECT_EQ(r.status, c.status) << "case " << &c - cases;
    EXPECT_EQ(r.err, c.error.empty()
                         ? ""
                         : c.error + "\nTry 'ordano-check --help' for more information.\n")
        << "case " << &c - cases;
  }
  // The report names records by the line they start on and their number, and counts them.
  Result r = run({"--csv", "--report", multi});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nrecords: 2 (2 non-empty, 0 empty), quote \", 3 physical lines\n"),
            std::string::npos)
      << r.out;
  // A differing record is named by the line it starts on, together with its record number.
  EXPECT_NE(r.out.find("\n  line 3 (record 2): 2 fields: \"1,2\"\n"), std::string::npos) << r.out;
  // In JSON, an unclosed quote gives status 1, the unclosed-quote outcome, and the line where the
  // quote opened.
  r = run({"--csv", "--json", "--report", open});
  EXPECT_EQ(r.status, 1);
  for (const char* part : {"\"quote\":\"\\\"\"", "\"open_quote_line\":2",
                           "\"outcome\":\"unclosed-quote\"", "\"line\":2,"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
  }
}

}  // namespace
