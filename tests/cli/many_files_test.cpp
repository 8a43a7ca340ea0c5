// Many files at once: folders walked, names read from a list, several checked side by side,
// and the summary after them.
#include <unistd.h>

#include <regex>

#include "command.h"

using command_test::Command;
using command_test::quoted;
using command_test::Result;
namespace fs = std::filesystem;

namespace {

class ManyFiles : public Command {
 protected:
  // Writes a file below the test's folder, making the folders on the way.
  std::string put(const std::string& relative, const std::string& bytes) {
    // Folders are made first so that nested paths such as "root/z/deep/y.csv" can be written; the
    // path that file() returns is the name each run prints, so tests build their expected output
    // from it.
    fs::create_directories((dir_ / relative).parent_path());
    return file(relative, bytes);
  }

  // The "file" of each JSON object of the last run, one a line.
  static std::string files_of(const std::string& json_lines) {
    // Each match of the regex adds the captured value and a newline, so the result compares
    // directly with a list built the same way; input with no "file" keys gives an empty string.
    std::string names;
    const std::regex file("\"file\":\"([^\"]*)\"");
    for (std::sregex_iterator it(json_lines.begin(), json_lines.end(), file), end; it != end; ++it)
      names += (*it)[1].str() + "\n";
    return names;
  }

  // Walked output prints paths that start with this string, so expected lines are written as
  // root() + "/" + name.
  std::string root() const { return (dir_ / "root").string(); }
};

// Checks that a walk with -R gives exactly the output and status of naming the same files in walk
// order. This holds for every output mode and for both one job and eight.
TEST_F(ManyFiles, AWalkGivesWhatNamingItsFilesInOrderGivesInEveryModeAndWithAnyJobs) {
  // Entry names sorted byte by byte, folders among files: "a" comes before "a-b.csv" and
  // "a.csv", though a sort of whole paths would put "a/x.csv" after them.
  const std::vector<std::string> walked = {"B.csv", "a/x.csv",      "a-b.csv",
                                           "a.csv", "z/deep/y.csv", "z/empty.csv"};
  // The paths returned by put, kept in the order the walk should visit them. The "zz" files follow
  // the "z" folder because "z" sorts before "zz" byte by byte.
  std::vector<std::string> named;
  // The bodies cycle with i % 5. With six walked entries, index 4 ("z/deep/y.csv") gets the empty
  // body and index 5 ("z/empty.csv") gets bodies[0].
  const std::string bodies[] = {"a,b\na,b\n", "a,b\na\n", "a;b\n", "a,b\n\na,b,c\na,b\n", ""};
  for (std::size_t i = 0; i < walked.size(); ++i)
    named.push_back(put("root/" + walked[i], bodies[i % std::size(bodies)]));
  // Enough files that the window of results waiting for their turn goes round many times.
  for (int i = 0; i < 60; ++i) {
    // Numbering from 1000 keeps every name four digits long, so byte order matches number order,
    // from 1000.csv through 1059.csv.
    const std::string name = "root/zz/" + std::to_string(1000 + i) + ".csv";
    // When i % 7 == 3 (i = 3, 10, 17, ...) the file has a row with a field too many. Every other
    // file is one line of i * 40 letters and ",b", so sizes range from 3 bytes up to 2363.
    named.push_back(put(name, i % 7 == 3 ? "a,b\na,b,c\n" : std::string(i * 40, 'x') + ",b\n"));
  }
  // Names starting with a dot, whether files or folders, are not in the named list, so the walked
  // output matches only if the walk leaves them out.
  put("root/.hidden.csv", "a\n");
  put("root/.git/config.csv", "a\n");
  put("root/z/.deep/no.csv", "a\n");
  const std::vector<std::vector<std::string>> modes = {
      {}, {"--report"}, {"--json"}, {"--report", "--json"}, {"--fixed-width", "--report"}};
  for (const auto& mode : modes) {
    std::vector<std::string> by_name = mode;
    by_name.insert(by_name.end(), named.begin(), named.end());
    const Result expected = run(by_name);
    // Status 1 shows that some of the named files differ, so each mode is compared on output that
    // includes failing answers.
    ASSERT_EQ(expected.status, 1);
    for (const char* jobs : {"1", "8"}) {
      std::vector<std::string> walk = mode;
      walk.insert(walk.end(), {"--jobs", jobs, "-R", root()});
      const Result r = run(walk);
      // The outputs must be byte for byte equal, so with eight jobs the answers still come out in
      // walk order, whatever order they finish in.
      EXPECT_EQ(r.out, expected.out) << "--jobs " << jobs << " " << testing::PrintToString(mode);
      EXPECT_EQ(r.status, expected.status);
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST_F(ManyFiles, SideBySideStandardInputAndFailuresKeepTheirPlace) {
  const std::string ok = file("ok.csv", "a,b\n");
  const std::string bad = file("bad.csv", "a,b\na\n");
  const std::string piped = file("piped.csv", "a,b\na,b,c\n");
  const std::string missing = (dir_ / "missing.csv").string();
  // Standard input sits in the middle and a missing file comes after it. ok and bad appear more
  // than once, so each repeated path must also keep its own place.
  const std::vector<std::string> args = {ok, bad, "-", missing, ok, bad, ok};
  std::vector<std::string> in_turn = {"--jobs", "1"}, at_once = {"--jobs", "3"};
  in_turn.insert(in_turn.end(), args.begin(), args.end());
  at_once.insert(at_once.end(), args.begin(), args.end());
  // These redirections feed piped.csv as standard input and send standard output to dir_/out.
  const std::string from_piped = " <" + quoted(piped) + " >" + quoted((dir_ / "out").string());
  const Result expected = run(in_turn, "", from_piped);
  // Status 2 comes from the missing file, which cannot be checked. The output also shows that
  // standard input is reported under the label "(standard input)".
  EXPECT_EQ(expected.status, 2);
  EXPECT_NE(expected.out.find("(standard input): Found line with different number of columns"),
            std::string::npos);
  const Result r = run(at_once, "", from_piped);
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.status, 2);
  // A result nobody can read stops the run, as it does one file at a time.
  const Result full = run(at_once, "", " >/dev/full");
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "ordano-check: cannot write the result: No space left on device\n");
}

TEST_F(ManyFiles, LinksToFoldersAreFollowedOnlyWhenAskedAndALoopOnlyOnce) {
  put("root/a/f.csv", "a,b\n");
  put("root/c.csv", "a,b\n");
  // "up" resolves to root itself, so following it would walk the root again and never end.
  fs::create_directory_symlink("..", dir_ / "root/a/up");  // back to root: a loop
  fs::create_directory_symlink("a", dir_ / "root/b");
  fs::create_symlink("c.csv", dir_ / "root/link.csv");
  fs::create_symlink("gone.csv", dir_ / "root/dangling.csv");
  const std::string r = root();
  const std::string ok = ": File seems OK, all lines have same number of columns.\n";
  // Without --follow, the folder links b and up are not entered, but the file link link.csv is
  // checked. The dangling link gives neither an answer nor an error.
  Result plain = run({"-R", r});
  EXPECT_EQ(plain.out, r + "/a/f.csv" + ok + r + "/c.csv" + ok + r + "/link.csv" + ok);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(plain.status, 0);
  // With --follow, b is walked under its own name, so f.csv appears twice. Each "up" link is
  // reported once on standard error and skipped, and the status stays 0.
  Result followed = run({"-R", "--follow", r});
  EXPECT_EQ(followed.out,
            r + "/a/f.csv" + ok + r + "/b/f.csv" + ok + r + "/c.csv" + ok + r + "/link.csv" + ok);
  EXPECT_EQ(followed.err, "ordano-check: " + r + "/a/up: a link to " + r +
                              ", which holds it; not followed\n" + "ordano-check: " + r +
                              "/b/up: a link to " + r + ", which holds it; not followed\n");
  EXPECT_EQ(followed.status, 0);
}

TEST_F(ManyFiles, AFolderThatCannotBeReadIsAnAnswerAndTheOthersGoOn) {
  put("root/a.csv", "a,b\n");
  put("root/locked/in.csv", "a,b\n");
  put("root/z.csv", "a,b\n");
  const fs::path locked = dir_ / "root/locked";
  // Root reads any folder; run as nobody then, as the test of an unreadable file does.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir_ / "root",
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // With no permissions at all, listing locked fails with "Permission denied". The two lines above
  // let others read and enter dir_ and root, so the user that setpriv picks can still reach them.
  fs::permissions(locked, fs::perms::none);
  // Root ignores folder permissions, so when the test runs as root each check runs as uid and gid
  // 65534 with no groups.
  const std::string prefix =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups -- " : "";
  const Result r = run({"-R", root(), "--summary"}, prefix);
  const Result json = run({"-R", root(), "--json"}, prefix);
  // Permissions are restored right after the two runs, before any check can end the test.
  fs::permissions(locked, fs::perms::owner_all);
  // When no file could be checked at all, the user that setpriv picks could not reach the build
  // tree or the folder, so the test is skipped.
  if (r.out.find("File seems OK") == std::string::npos)
    GTEST_SKIP() << "the build tree or the folder is not reachable: " << r.out << r.err;
  const std::string ok = ": File seems OK, all lines have same number of columns.\n";
  // The text is compared up to the summary line. The unreadable folder gets its own answer in its
  // sorted place, between a.csv and z.csv.
  EXPECT_EQ(r.out.substr(0, r.out.rfind("3 files")),
            root() + "/a.csv" + ok + root() + "/locked: Could not open file: Permission denied\n" +
                root() + "/z.csv" + ok);
  EXPECT_NE(r.out.find("3 files: 2 seem OK, 0 differ, 1 could not be checked"), std::string::npos);
  EXPECT_EQ(r.status, 2);
  // In JSON the folder is a cannot-open outcome with "line" set to null, and the OS error appears
  // as its reason.
  EXPECT_NE(json.out.find("{\"file\":\"" + root() +
                          "/locked\",\"mode\":\"delimited\",\"delimiter\":\",\",\"outcome\":"
                          "\"cannot-open\",\"message\":\"Could not open file: Permission "
                          "denied\",\"line\":null,\"reason\":\"Permission denied\"}\n"),
            std::string::npos)
      << json.out;
}

TEST_F(ManyFiles, IncludeAndExcludeMatchAsRipgrepsGlobsDo) {
  for (const char* name : {"top.csv", "top.txt", "sub/a.csv", "sub/b.txt", "sub/deep/c.csv",
                           "other/a.csv", "other/[x].csv"})
    put(std::string("root/") + name, "a,b\n");
  const struct {
    std::vector<std::string> include, exclude;
    std::vector<std::string> checked;
  } cases[] = {
      {{},
       {},
       {"other/[x].csv", "other/a.csv", "sub/a.csv", "sub/b.txt", "sub/deep/c.csv", "top.csv",
        "top.txt"}},
      // Without a slash: the name, at any depth.
      {{"*.txt"}, {}, {"sub/b.txt", "top.txt"}},
      {{"?.csv"}, {}, {"other/a.csv", "sub/a.csv", "sub/deep/c.csv"}},
      {{"[ab].*"}, {}, {"other/a.csv", "sub/a.csv", "sub/b.txt"}},
      {{"[!a-b]*.csv"}, {}, {"other/[x].csv", "sub/deep/c.csv", "top.csv"}},
      {{"\\[x].csv"}, {}, {"other/[x].csv"}},
      // With one: the path below the folder given; * stays within a name, ** does not.
      {{"sub/*.csv"}, {}, {"sub/a.csv"}},
      {{"sub/**"}, {}, {"sub/a.csv", "sub/b.txt", "sub/deep/c.csv"}},
      {{"**/a.csv"}, {}, {"other/a.csv", "sub/a.csv"}},
      {{"sub/**/*.csv"}, {}, {"sub/a.csv", "sub/deep/c.csv"}},
      {{"/top.*"}, {}, {"top.csv", "top.txt"}},
      {{"deep/*"}, {}, {}},
      {{"*.txt", "other/*"}, {}, {"other/[x].csv", "other/a.csv", "sub/b.txt", "top.txt"}},
      // Exclude wins, and an excluded folder is not walked; a trailing slash: folders only.
      {{}, {"sub"}, {"other/[x].csv", "other/a.csv", "top.csv", "top.txt"}},
      {{"*.csv"}, {"a.csv"}, {"other/[x].csv", "sub/deep/c.csv", "top.csv"}},
      {{"a.csv"}, {"other/*"}, {"sub/a.csv"}},
      {{}, {"deep/", "top.*", "*/*.txt"}, {"other/[x].csv", "other/a.csv", "sub/a.csv"}},
      {{},
       {"top.csv/"},
       {"other/[x].csv", "other/a.csv", "sub/a.csv", "sub/b.txt", "sub/deep/c.csv", "top.csv",
        "top.txt"}},
  };
  for (const auto& c : cases) {
    // Every --include and --exclude is appended after -R, so each case walks the same tree.
    std::vector<std::string> args = {"--json", "-R", root()};
    for (const auto& glob : c.include) args.insert(args.end(), {"--include", glob});
    for (const auto& glob : c.exclude) args.insert(args.end(), {"--exclude", glob});
    std::string expected;
    // The checked lists are in walk order: "other/[x].csv" comes before "other/a.csv" because '['
    // (0x5B) sorts before 'a' (0x61).
    for (const auto& name : c.checked) expected += root() + "/" + name + "\n";
    const Result r = run(args);
    EXPECT_EQ(files_of(r.out), expected) << testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ManyFiles, FilesFromTakesLinesOrNulSeparatedNames) {
  const std::string a = file("a.csv", "a,b\n");
  const std::string spaced = file("with space.csv", "a,b\na\n");
  // This name holds a line break, so it can only be given in a NUL-separated list.
  const std::string broken = file("line\nbreak.csv", "a,b\n");
  put("root/in.csv", "a,b\n");
  const std::string ok = ": File seems OK, all lines have same number of columns.\n";
  const std::string differs = ": Found line with different number of columns, line: 2\n";
  // The list has a CR LF ending, an empty line, a folder that -R walks, and a repeated name. The
  // output shows the CR dropped, the empty line skipped, in.csv found by the walk, and a.csv
  // checked twice.
  const std::string lines = file("list.txt", a + "\r\n\n" + spaced + "\n" + root() + "\n" + a);
  Result r = run({"--files-from", lines, "-R"});
  EXPECT_EQ(r.out, a + ok + spaced + differs + root() + "/in.csv" + ok + a + ok);
  EXPECT_EQ(r.status, 1);
  // Any byte but NUL may be in a name: find -print0's way.
  const std::string nul = file("list0", broken + '\0' + a + '\0');
  r = run({"-0", "--files-from", nul});
  EXPECT_EQ(r.out, broken + ok + a + ok);
  // From standard input, after the FILE arguments.
  r = run({"--null", "--files-from", "-", spaced}, "",
          " <" + quoted(nul) + " >" + quoted((dir_ / "out").string()));
  EXPECT_EQ(r.out, spaced + differs + broken + ok + a + ok);
  EXPECT_EQ(r.status, 1);
  // A list that cannot be read checks nothing.
  const std::string gone = (dir_ / "gone.txt").string();
  // When the list cannot be read, nothing is checked, not even the FILE given beside it, and the
  // status is 2.
  r = run({"--files-from", gone, a});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ordano-check: cannot read the list " + gone + ": No such file or directory\n");
  EXPECT_EQ(r.status, 2);
  // The list names "-" and "-" is also given as FILE, so standard input would be read twice; the
  // run is refused.
  const std::string with_stdin = file("stdin.txt", "-\n" + a + "\n");
  r = run({"--files-from", with_stdin, "-"});
  EXPECT_EQ(r.err, "ordano-check: - (standard input) can be given only once\n");
  EXPECT_EQ(r.status, 2);
}

TEST_F(ManyFiles, TheSummaryCountsTheFilesByTheirAnswer) {
  const std::string ok = file("ok.csv", "a,b\n");                            // 4 bytes
  const std::string big = file("big.csv", std::string(1496, 'x') + ",b\n");  // 1499
  const std::string bad = file("bad.csv", "a,b\na\n");                       // 6
  const std::string single = file("single.csv", "abc\n");                    // 4
  const std::string open = file("open.csv", "a,\"b\n");                      // 5
  const std::string missing = (dir_ / "missing.csv").string();
  // The time is shown as "0.dd" under a second and with one decimal place from one second up.
  const std::regex seconds(R"( in (0\.\d\d|[1-9]\d*\.\d) s\n$)");
  const struct {
    std::vector<std::string> args;
    std::string text;
    std::string json;
  } cases[] = {
      {{ok},
       "1 file: 1 seems OK, 0 differ, 0 could not be checked, 4 bytes",
       R"("bytes": 4, "differ": 0, "failed": 0, "files": 1, "ok": 1)"},
      {{"--csv", ok, big, bad, single, open, missing, "--jobs", "2"},
       "6 files: 2 seem OK, 3 differ, 1 could not be checked, 1.5 kB",
       R"("bytes": 1518, "differ": 3, "failed": 1, "files": 6, "ok": 2)"},
      {{"-d", "", ok, missing},
       "2 files: 0 seem OK, 0 differ, 2 could not be checked, 0 bytes",
       R"("bytes": 0, "differ": 0, "failed": 2, "files": 2, "ok": 0)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--summary");
    const Result r = run(args);
    // This is the start of the last line. For "x\ny\n", rfind('\n', 2) returns 1, so last is
    // "y\n".
    const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
    EXPECT_EQ(last.substr(0, c.text.size()), c.text) << r.out;
    EXPECT_TRUE(std::regex_search(last, seconds)) << last;
    args.push_back("--json");
    run(args);
    const std::string parsed = parsed_json();
    const std::string summary = parsed.substr(parsed.rfind('\n', parsed.size() - 2) + 1);
    // The seconds value changes from run to run, so it is replaced with S before the JSON summary
    // is compared.
    EXPECT_EQ(std::regex_replace(summary, std::regex(R"("seconds": [0-9.e-]+)"), "S"),
              "{" + c.json + ", S, \"summary\": true}\n");
  }
}

// Checks that options which depend on another option are refused on their own, and that malformed
// values are refused with a message naming them.
TEST_F(ManyFiles, OptionsOfManyFilesNeedWhatTheyGoWith) {
  const std::string ok = file("ok.csv", "a,b\n");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--follow", ok}, "--follow needs --recursive"},
      {{"--include", "*.csv", ok}, "--include needs --recursive"},
      {{"-0", ok}, "--null needs --files-from"},
      {{"--jobs", "0", ok}, "--jobs takes a whole number from 1 to 1024, not '0'"},
      {{"--jobs", "two", ok}, "--jobs takes a whole number from 1 to 1024, not 'two'"},
      {{"-R", "--exclude", "[a-", ok}, "--exclude '[a-': it has a [ that is never closed"},
      {{"-R", "--include", "a\\", ok}, "--include 'a\\': it ends in a \\ that escapes nothing"},
      {{"--files-from", "-", "-"},
       "--files-from - reads standard input; - cannot be a FILE as well"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.error;
    EXPECT_EQ(r.out, "");
    // Each refusal exits with status 2, prints nothing on standard output, and ends its message
    // with the --help hint.
    EXPECT_EQ(r.err,
              "ordano-check: " + c.error + "\nTry 'ordano-check --help' for more information.\n");
  }
}

}  // namespace
