// Inside the engine: the single-byte code pages, byte to UTF-16 unit.
#pragma once

#include <array>
#include <cstdint>

#include "check.h"

namespace check::detail {

// The units of bytes 0x80 to 0xFF; U+FFFD where the page defines none.
using CodePage = std::array<char16_t, 128>;

// The page of a single-byte encoding (single_byte()).
const CodePage& code_page(Encoding encoding);

}  // namespace check::detail
