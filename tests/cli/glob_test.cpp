// The compiled glob on its own: what it matches, and that a run of stars over a long name takes
// the name's length times the glob's, not the ways of placing each star.
#include "inputs/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Glob, MatchesAsItsSteps) {
  const struct {
    const char* glob;
    const char* path;
    bool folder;
    bool matches;
  } cases[] = {
      {"*.csv", "a/b/c.csv", false, true},
      {"*.csv", "a/b/c.csv.gz", false, false},
      {"a*b*c", "axxbyyc", false, true},
      {"a*b*c", "axxbyy", false, false},
      {"sub/*.csv", "sub/deep/a.csv", false, false},
      {"sub/**", "sub/deep/a.csv", false, true},
      {"**/a.csv", "a.csv", false, true},
      {"**/a.csv", "x/y/a.csv", false, true},
      {"**/a.csv", "x/ya.csv", false, false},
      {"sub/**/*.csv", "sub/a.csv", false, true},
      {"sub/**/*.csv", "sub/x/y/a.csv", false, true},
      {"a**b", "axxb", false, true},           // ** inside a name is a *
      {"a**b", "ax/xb", false, false},         // and stays within the name
      {"?.csv", "\xC3\xBC.csv", false, true},  // ? is a character, not a byte
      {"?.csv", "\xFF.csv", false, true},      // an ill-formed byte is one too
      {"[a-c]x", "bx", false, true},
      {"[!a-c]x", "bx", false, false},
      {"\\*x", "*x", false, true},
      {"\\*x", "ax", false, false},
      {"deep/", "deep", true, true},
      {"deep/", "deep", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::Glob(c.glob).matches(c.path, c.folder), c.matches)
        << c.glob << " against " << c.path;
  }
}

// Trying each way of placing the stars takes longer than the test may run (17 s for 7 stars
// over 60 letters); the states at once take a few thousand steps.
TEST(Glob, ManyStarsOverALongNameDoNotBacktrack) {
  const std::string name(200, 'a');
  EXPECT_FALSE(cli::Glob("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b").matches(name, false));
  EXPECT_TRUE(cli::Glob("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a").matches(name, false));
  EXPECT_FALSE(cli::Glob("**/*a*a*a*a*a*a*a*a*a*a*b/**").matches(name + "/" + name, false));
}

}  // namespace
