// The arguments in process: every conflict between options, and a value of each kind that
// cannot be taken, answered by its usage message word for word, the first broken rule first.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "args/options.h"

namespace {

// Puts the program's name before the given arguments, so cli::parse sees the vector a process
// would get, with the first option after the name.
cli::Parsed parsed(std::initializer_list<const char*> args) {
  std::vector<std::string> argv{"ordano-check"};
  argv.insert(argv.end(), args.begin(), args.end());
  return cli::parse(argv);
}

// Several cases break more than one rule on purpose, so each expected message pins the order of
// the checks. The --include with --exclude case reports --include. --sniff --fixed-width --report
// reports --sniff. '-d ab --quote ,' reports the delimiter, not the quote. '--comment , --skip x'
// reports the comment character, '--skip x --jobs 0' reports --skip, and '--jobs 0 -R --include ['
// reports --jobs before the unclosed bracket.
TEST(Arguments, EachConflictHasItsMessage) {
  const struct {
    std::initializer_list<const char*> args;
    const char* message;
  } cases[] = {
      {{"--quiet"}, "no FILE given"},
      {{"-", "-"}, "- (standard input) can be given only once"},
      {{"--files-from", "-", "-"},
       "--files-from - reads standard input; - cannot be a FILE as well"},
      {{"--follow", "--include", "*", "f"}, "--follow needs --recursive"},
      {{"--include", "*", "--exclude", "*", "f"}, "--include needs --recursive"},
      {{"--iinclude", "*", "f"}, "--iinclude needs --recursive"},
      {{"--exclude", "*", "f"}, "--exclude needs --recursive"},
      {{"--null", "f"}, "--null needs --files-from"},
      {{"--valid=", "f"}, "--valid needs a file name, or -"},
      {{"--invalid", "", "f"}, "--invalid needs a file name, or -"},
      {{"--rejects", "", "f"}, "--rejects needs a file name, or -"},
      {{"--sniff", "--sync", "f"}, "--sync needs --valid, --invalid or --rejects"},
      {{"--valid", "-", "--rejects", "-", "f"},
       "only one of --valid, --invalid and --rejects can be - (standard output)"},
      {{"--sniff", "--fixed-width", "--report", "f"}, "--sniff cannot be used with --fixed-width"},
      {{"--sniff", "-d", ",", "f"}, "--sniff cannot be used with --delimiter"},
      {{"--sniff", "--csv", "auto", "f"}, "--sniff cannot be used with --csv"},
      {{"--sniff", "--expect", "1", "f"}, "--sniff cannot be used with --expect"},
      {{"--sniff", "--ignore", "nul", "f"}, "--sniff cannot be used with --ignore"},
      {{"--sniff", "--rejects", "r", "--sync", "f"}, "--sniff cannot be used with --rejects"},
      {{"--sniff", "--valid", "v", "f"}, "--sniff cannot be used with --valid"},
      {{"-d", "auto", "--quote", "x", "f"},
       "--delimiter auto cannot be used with --quote; --csv auto finds the quote too"},
      {{"--fixed-width", "-d", ",", "f"}, "--fixed-width and --delimiter cannot be used together"},
      {{"--expect", "1", "--max-lines", "2", "f"}, "--expect needs --report"},
      {{"--max-lines", "1", "f"}, "--max-lines needs --report, --findings or --format"},
      {{"--json", "--findings", "--format", "text", "f"},
       "--findings cannot be used with --json, which has the findings with --report"},
      {{"--json", "--format", "text", "f"},
       "--format cannot be used with --json, which has the findings with --report"},
      {{"--findings", "--format", "text", "f"}, "--findings and --format cannot be used together"},
      {{"--header", "--fixed-width", "f"}, "--header cannot be used with --fixed-width"},
      {{"--csv", "--quote", "x", "f"},
       "--csv already sets the delimiter and the quote; give them without it"},
      {{"--fixed-width", "--csv", "f"}, "--fixed-width cannot be used with --quote or --csv"},
      {{"--escape", "x", "f"}, "--escape needs --quote or --csv"},
      {{"--skip-initial-space", "f"},
       "--skip-initial-space needs --quote or --csv: without a quote a space changes nothing"},
      // Values, in the order they are read: the delimiter's before the quote's.
      {{"-d", "ab", "--quote", ",", "f"}, "delimiter 'ab' is 2 characters (a + b); give one"},
      {{"-d", "\n", "f"}, "delimiter '\\x0A' is a line break; give another character"},
      {{"--report", "--expect", "0", "f"},
       "--expect takes a whole number from 1, or 'common', not '0'"},
      {{"--report", "--max-lines", "1001", "f"},
       "--max-lines takes a whole number from 0 to 1000, not '1001'"},
      {{"--format", "xml", "f"}, "--format takes text or github, not 'xml'"},
      {{"--quote", ",", "f"},
       "the quote ',' must be one character up to U+FFFF, not a line break or the delimiter"},
      {{"--csv", "--escape", "\"", "f"},
       "the escape '\"' must be one character up to U+FFFF, not a line break, the delimiter or "
       "the quote"},
      {{"--comment", ",", "--skip", "x", "f"},
       "the comment character ',' must be one character up to U+FFFF, not a line break, the "
       "delimiter or the quote"},
      {{"--skip", "x", "--jobs", "0", "f"}, "--skip takes a whole number of lines, not 'x'"},
      {{"--skip-initial-space", "-d", " ", "--quote", "x", "--jobs", "0", "f"},
       "--skip-initial-space cannot be used with a space as the delimiter"},
      {{"--jobs", "0", "-R", "--include", "[", "f"},
       "--jobs takes a whole number from 1 to 1024, not '0'"},
      {{"-R", "--include", "*", "--exclude", "[", "f"},
       "--exclude '[': it has a [ that is never closed"},
  };
  // Every case must fail the same way: no settings, the cannot-check status, and an error that is
  // exactly the program name, the message and the help hint.
  for (const auto& c : cases) {
    const cli::Parsed p = parsed(c.args);
    // SCOPED_TRACE labels any failure below with the expected message, since the argument list
    // itself is not printed.
    SCOPED_TRACE(c.message);
    EXPECT_FALSE(p.settings);
    EXPECT_EQ(p.status, cli::kCannotCheck);
    EXPECT_EQ(p.error, std::string("ordano-check: ") + c.message +
                           "\nTry 'ordano-check --help' for more information.\n");
  }
}

// --csv auto turns on finding both the delimiter and the quote, while still filling in ',' and '"'
// as their values. It also meets --escape's need for --quote or --csv, and the last argument stays
// the one file.
TEST(Arguments, CsvIsShortForItsDelimiterAndQuote) {
  const cli::Parsed p = parsed({"--csv", "auto", "--escape", "\\", "f"});
  // ASSERT stops the test when parsing failed, so the dereferences below never touch absent
  // settings; the parser's error is printed with the failure.
  ASSERT_TRUE(p.settings) << p.error;
  EXPECT_EQ(p.settings->delimiters, u",");
  EXPECT_EQ(p.settings->quote, u'"');
  EXPECT_EQ(p.settings->escape, u'\\');
  EXPECT_TRUE(p.settings->auto_delimiter);
  EXPECT_TRUE(p.settings->auto_quote);
  EXPECT_EQ(p.settings->files, std::vector<std::string>{"f"});
}

}  // namespace
