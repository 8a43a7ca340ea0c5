/*
 * Checks that each outcome kind turns into its exact user text, that the patterns behind the texts
 * keep their %u and %s slots, and that format fills those slots from an outcome's number and
 * reason.
 */
#include <gtest/gtest.h>

#include <string>

#include "check.h"

namespace {

using check::Kind;
using check::Outcome;

// Each case pairs an outcome (kind, line number, reason) with the exact text it must give;
// Cancelled gives an empty string.
TEST(Messages, EveryOutcomeHasItsText) {
  const struct {
    Outcome outcome;
    const char* text;
  } cases[] = {
      {{Kind::NotFound, 0, {}}, "File not found!"},
      {{Kind::CannotOpen, 0, "Permission denied"}, "Could not open file: Permission denied"},
      {{Kind::ReadError, 12, "Input/output error"},
       "Could not read file after line 12: Input/output error"},
      {{Kind::Cancelled, 0, {}}, ""},
      {{Kind::FixedOk, 0, {}}, "File seems OK, all lines are same length."},
      {{Kind::FixedMismatch, 7, {}}, "Found line of different length, line: 7"},
      {{Kind::NoDelimiter, 0, {}}, "You need to specify delimiter!"},
      {{Kind::FirstLineNoDelimiter, 0, {}}, "First line does not contain any delimiters?"},
      {{Kind::DelimitedOk, 0, {}}, "File seems OK, all lines have same number of columns."},
      {{Kind::DelimitedMismatch, 12, {}}, "Found line with different number of columns, line: 12"},
      {{Kind::NoDialect, 0, {}}, "No dialect found: no delimiter makes the lines a table"},
      {{Kind::BinaryData, 0, "PNG image"}, "Binary data, not text: PNG image"},
  };
  for (const auto& c : cases) EXPECT_EQ(check::message(c.outcome), c.text);
}

TEST(Messages, PatternsStayPatternsForTranslation) {
  EXPECT_STREQ(check::pattern(Kind::FixedMismatch), "Found line of different length, line: %u");
  EXPECT_STREQ(check::pattern(Kind::ReadError), "Could not read file after line %u: %s");
}

TEST(Messages, FormatFillsNumbersAndReasons) {
  const Outcome big{Kind::DelimitedMismatch, 4294967296ull + 5, "why"};
  EXPECT_EQ(check::format("line: %u", big), "line: 4294967301");  // no wrap at 2^32
  // Each %u and %s is filled every time it appears, in any order.
  EXPECT_EQ(check::format("Zeile %u (%s) %u", big), "Zeile 4294967301 (why) 4294967301");
  // %% gives one percent sign, while an unknown %x and a trailing lone % are left as written.
  EXPECT_EQ(check::format("100%% %x %", big), "100% %x %");
  EXPECT_EQ(check::format("%u", Outcome{Kind::FixedMismatch, 0, {}}), "0");
}

}  // namespace
