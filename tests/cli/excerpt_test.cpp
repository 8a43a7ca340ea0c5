// A differing line's excerpt in each encoding: the same characters whatever the byte order, and
// what cannot be shown (ill-formed bytes, lone surrogates, a unit cut short) escaped.
#include <gtest/gtest.h>

#include <string>

#include "lines.h"
#include "sinks/report.h"

namespace {

using namespace std::string_literals;
using check::Encoding;

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(ReportExcerpt, DecodesEachEncodingAndEscapesWhatItCannotShow) {
  const struct {
    Encoding encoding;
    std::string head;
    bool whole;  // the head is the whole line
    std::string text;
    bool shown_whole;
  } cases[] = {
      {Encoding::Utf8, "a,\\\t\xE2\x80\x8F", true, "a,\\\\\\t\\u200F", true},
      {Encoding::Utf8,
       "a\xFF"
       "b",
       true, "a\\xFFb", true},
      // A character cut off at the end of a head is left out; at the end of a line it is bytes.
      {Encoding::Utf8, "a\xC3", false, "a", false},
      {Encoding::Utf8, "a\xC3", true, "a\\xC3", true},
      {Encoding::Unknown, "a\xC3", true, "a\\xC3", true},
      {Encoding::Utf8, std::string(41, 'x'), true, std::string(40, 'x'), false},

      {Encoding::Utf16LE, "a\0,\0\x3D\xD8\x00\xDE"s, true, "a,\xF0\x9F\x98\x80", true},
      {Encoding::Utf16BE, "\0a\0,\xD8\x3D\xDE\x00"s, true, "a,\xF0\x9F\x98\x80", true},
      {Encoding::Utf16BE, "\x20\x0F\0\t"s, true, "\\u200F\\t", true},
      // Lone surrogates, high or low, and a high one whose pair is cut off.
      {Encoding::Utf16LE,
       "\x3D\xD8"
       "a\0\x00\xDE"s,
       true, "\\uD83Da\\uDE00", true},
      {Encoding::Utf16LE, "a\0\x3D\xD8"s, false, "a", false},
      {Encoding::Utf16LE, "a\0\x3D\xD8"s, true, "a\\uD83D", true},
      {Encoding::Utf16BE, "\0a\xD8\x3D\xDE"s, true, "a\\uD83D\\xDE", true},
      // An odd byte at the end.
      {Encoding::Utf16LE, "a\0b"s, true, "a\\x62", true},
      {Encoding::Utf16LE, "a\0b"s, false, "a", false},
      {Encoding::Utf16LE, repeated("x\0"s, 40) + "y", true, std::string(40, 'x'), false},

      {Encoding::Utf32LE, "a\0\0\0\x00\xF6\x01\x00"s, true, "a\xF0\x9F\x98\x80", true},
      {Encoding::Utf32BE, "\0\0\0a\x00\x01\xF6\x00"s, true, "a\xF0\x9F\x98\x80", true},
      // Not a scalar value: a surrogate, or beyond U+10FFFF.
      {Encoding::Utf32LE, "\x00\xD8\0\0"s, true, "\\x00\\xD8\\x00\\x00", true},
      {Encoding::Utf32BE, "\0\x11\0\0"s, true, "\\x00\\x11\\x00\\x00", true},
      // A unit cut short at the end.
      {Encoding::Utf32BE, "\0\0\0a\0\0b"s, true, "a\\x00\\x00\\x62", true},
      {Encoding::Utf32BE, "\0\0\0a\0\0b"s, false, "a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << &c - cases);
    const cli::Excerpt shown = cli::excerpt(c.head, c.encoding, c.whole);
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.whole, c.shown_whole);
  }
}

}  // namespace
