// Every output of a run reads one plan per file: the dialect found by auto is the one the rows
// out are told apart by, and a combination no plan can serve is refused before anything is
// opened or written.
#include <algorithm>

#include "command.h"

using command_test::Command;
using command_test::Result;
using command_test::slurp;

namespace {

// A semicolon table whose prices hold commas; its last line has a field too many.
const char* const kSemicolons =
    "id;name;price\n1;ann;3,5\n2;bob;4,0\n3;cy;2,5\n4;dd;1,0\n5;x;y;z\n";

TEST_F(Command, AutoSplitsRowsByTheDialectItFound) {
  const std::string input = file("semi.csv", kSemicolons);
  for (const std::vector<std::string>& way :
       {std::vector<std::string>{"--csv", "auto"}, std::vector<std::string>{"-d", "auto"}}) {
    SCOPED_TRACE(way[0]);
    std::vector<std::string> plain = way;
    plain.push_back(input);
    const Result alone = run(plain);
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.out, "Found line with different number of columns, line: 6\n");
    const std::string valid = (dir_ / "v.csv").string(), invalid = (dir_ / "i.csv").string(),
                      rejects = (dir_ / "r.jsonl").string();
    std::vector<std::string> args = way;
    args.insert(args.end(), {"--valid", valid, "--invalid", invalid, "--rejects", rejects, input});
    const Result with_rows = run(args);
    EXPECT_EQ(with_rows.status, alone.status);
    EXPECT_EQ(with_rows.out, alone.out);
    EXPECT_EQ(with_rows.err, "");
    EXPECT_EQ(slurp(valid), "id;name;price\n1;ann;3,5\n2;bob;4,0\n3;cy;2,5\n4;dd;1,0\n");
    EXPECT_EQ(slurp(invalid), "5;x;y;z\n");
    const std::string rejected = slurp(rejects);
    EXPECT_EQ(std::count(rejected.begin(), rejected.end(), '\n'), 1) << rejected;
    EXPECT_NE(rejected.find("\"line\":6"), std::string::npos) << rejected;
  }
}

TEST_F(Command, SniffRefusesEveryOutBeforeWritingIt) {
  const std::string input = file("d.csv", kSemicolons);
  const std::string before = "kept,as,it,was\n";
  for (const char* option : {"--valid", "--invalid", "--rejects"}) {
    SCOPED_TRACE(option);
    const std::string target = file("keep.csv", before);
    const Result r = run({"--sniff", option, target, input});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(std::string("--sniff cannot be used with ") + option), std::string::npos)
        << r.err;
    EXPECT_EQ(slurp(target), before);
    // Nothing beside it either: no temporary file was made.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "d.csv" || name == "keep.csv" || name == "out" || name == "err") << name;
    }
  }
}

}  // namespace
