// ordano-check as a user runs it: what it prints where, and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

class Command : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& bytes) {
    return temp_.write(name, bytes).string();
  }

  // Runs the command with these arguments, optionally under a prefix such as setpriv.
  Result run(const std::vector<std::string>& args, const std::string& prefix = "") {
    std::string command = prefix + quoted(ORDANO_CHECK_PROGRAM);
    for (const auto& arg : args) command.append(" ").append(quoted(arg));
    command.append(" >").append(quoted((dir_ / "out").string()));
    command.append(" 2>").append(quoted((dir_ / "err").string()));
    const int raw = std::system(command.c_str());
    Result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(dir_ / "out");
    result.err = slurp(dir_ / "err");
    return result;
  }

  test_support::TempDir temp_{"ordano-cli"};
  const fs::path& dir_ = temp_.path();
};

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
      {{dir_.string()}, 2, "File not found!\n"},
      {{""}, 2, "File not found!\n"},
      {{"--delimiter", "", ok}, 2, "You need to specify delimiter!\n"},
      {{"--delimiter", "", (dir_ / "missing").string()}, 2, "File not found!\n"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.out, c.out) << "case " << &c - cases;
    EXPECT_EQ(r.status, c.status) << "case " << &c - cases;
    EXPECT_EQ(r.err, "") << "case " << &c - cases;
  }
}

TEST_F(Command, UsageErrorsGoToStandardErrorWithStatus2) {
  const std::string ok = file("ok.csv", "a,b\n");
  const std::vector<std::string> cases[] = {
      {},
      {"--delimiter", "ab", ok},
      {"--delimiter", "\xFF", ok},
      {"--delimiter"},
      {"--fixed-width", "--delimiter", ",", ok},
      {"--bogus", ok},
      {ok, ok},
  };
  for (const auto& args : cases) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 2) << "case " << &args - cases;
    EXPECT_EQ(r.out, "") << "case " << &args - cases;
    EXPECT_NE(r.err.find("ordano-check: "), std::string::npos) << "case " << &args - cases;
  }
}

TEST_F(Command, HelpAndVersion) {
  const Result help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: ordano-check [--fixed-width | --delimiter CHAR] FILE\n", 0), 0u);
  const Result version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "ordano-check 1.0.080722\n");
  EXPECT_EQ(version.out.find("Author"), std::string::npos);  // no credit line
}

TEST_F(Command, AFileThatCannotBeOpenedGivesTheSystemsReason) {
  // Run as an unprivileged user, so the mode-000 file cannot be opened, even in CI as root.
  const std::string secret = file("secret.csv", "a,b\n");
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(secret, fs::perms::none);
  const std::string prefix =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups -- " : "";
  const Result r = run({secret}, prefix);
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  if (r.status == 2 && r.out == "File not found!\n")
    GTEST_SKIP() << "the build tree is not reachable";
  EXPECT_EQ(r.out, "Could not open file: Permission denied\n") << r.err;
  EXPECT_EQ(r.status, 2);
}

// What a person at a terminal sees: the command runs on a pseudo-terminal made by script(1),
// with the progress line's one-second wait taken away.
TEST_F(Command, ProgressLineAppearsOnlyOnATerminalAndIsWipedBeforeTheResult) {
  const std::string csv = file("p.csv", "a,b,c\na,b,c\n");
  const std::string result = "File seems OK, all lines have same number of columns.";
  auto on_terminal = [&](const std::string& options) {
    const std::string inner = quoted(ORDANO_CHECK_PROGRAM) + options + " " + quoted(csv);
    const std::string command = "ORDANO_PROGRESS_DELAY_MS=0 script -qec " + quoted(inner) +
                                " /dev/null >" + quoted((dir_ / "tty").string()) + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return slurp(dir_ / "tty");
  };

  const std::string shown = on_terminal("");
  const auto progress = shown.find("\rChecking file... ");
  ASSERT_NE(progress, std::string::npos) << shown;
  const auto answer = shown.find(result);
  ASSERT_NE(answer, std::string::npos) << shown;
  EXPECT_LT(progress, answer);
  // Wiped: blanks over the progress line, then the cursor back at the start of the line.
  const std::string wipe = shown.substr(progress + 1, answer - progress - 1);
  const auto blanks = wipe.find('\r');
  ASSERT_NE(blanks, std::string::npos);
  EXPECT_EQ(wipe.find_first_not_of(' ', blanks + 1), wipe.size() - 1) << wipe;
  EXPECT_EQ(wipe.back(), '\r');

  EXPECT_EQ(on_terminal(" --quiet"), result + "\r\n");

  const Result piped = run({csv}, "ORDANO_PROGRESS_DELAY_MS=0 ");
  EXPECT_EQ(piped.out, result + "\n");
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.status, 0);
}

}  // namespace
