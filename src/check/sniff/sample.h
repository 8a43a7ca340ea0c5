// The sample as the sniffer reads it: its bytes as code points, decoded as the check would read
// them, or the sign that they are no text at all.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "lines.h"

namespace check::sniffing {

struct Text {
  std::u32string points;
  Encoding encoding = Encoding::Utf8;
  bool mark = false;
  // Not UTF-8 and no mark: a byte is a character, as in every single-byte code page.
  bool single_byte = false;
  // NUL bytes in text that is no UTF-16 or UTF-32, or a binary format's signature.
  bool binary = false;
  const char* format = nullptr;  // the signature's format
};

// A sample's first soft characters and on to the next line break, at most most. A whole sample
// ends where it ends; any other (and a longer one) after its last line break, where a record may
// end (a record cut in two would count fewer fields). Whether it is UTF-8 is a question of the
// whole sample.
Text decode(std::span<const std::byte> bytes, bool whole, std::size_t soft, std::size_t most);

Break common_break(std::u32string_view text);

inline bool is_break(char32_t c) { return c == U'\n' || c == U'\r'; }

}  // namespace check::sniffing
