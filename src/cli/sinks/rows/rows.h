// Inside rows out: what a row is, the rule it is told apart by, and what one input's rows go
// through (the OUTs, the byte-order mark the invalid lines start with, the rejects' objects).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "check.h"
#include "lines.h"
#include "sinks/rows/out_file.h"

namespace cli::rows {

// The decoded text of a row in the rejects file.
constexpr std::size_t kTextMost = std::size_t{64} << 10;

enum class Code : std::uint8_t { Ragged, UnclosedQuote };

// What a line is measured against, by the engine's rule (check::ExpectedValue), and the measure.
struct Expectation {
  bool fixed_width = false;
  check::ExpectedValue expected;

  // The finding of a line to leave out of the valid lines; none for one to keep.
  std::optional<Code> differs(const check::LineEvent& event, std::uint64_t& value) {
    value = fixed_width ? event.units : event.delimiters + 1;
    if (event.open_quote != 0) return Code::UnclosedQuote;
    if (event.units == 0) return std::nullopt;
    return expected.differs(value) ? std::optional<Code>(Code::Ragged) : std::nullopt;
  }
};

// A line or record that differs, as the copy after the scan needs it.
struct Row {
  std::uint64_t offset = 0, next = 0;  // its bytes, its break included
  std::uint64_t line = 0, record = 0;
  std::uint64_t value = 0;
  std::uint32_t break_bytes = 0;
  Code code = Code::Ragged;
};

// The units of a break: 2 for CR LF, 1 for LF or CR.
std::uint32_t break_units(check::Break ending);

// The byte-order mark a file starts with, as the scanner takes it, and the encoding it
// announces; no mark is UTF-8.
std::string mark_at_start(std::string_view head, check::Encoding& encoding);

// What one input's rows go through: the OUTs, the byte-order mark the invalid lines start with,
// and the rejects' objects.
struct FileRows {
  std::string name;
  OutFile* valid = nullptr;
  OutFile* invalid = nullptr;
  OutFile* rejects = nullptr;
  bool quote = false;
  Expectation expectation;
  check::Encoding encoding = check::Encoding::Utf8;
  std::string mark;
  bool marked = false;  // the invalid lines of this input have their mark

  bool start_invalid() {
    if (invalid == nullptr || marked) return true;
    marked = true;
    return invalid->write(mark);
  }

  bool reject(const Row& row, std::string_view bytes, bool cut);
  // The bytes of a row's text: without its break, at most what kTextMost needs.
  std::pair<std::uint64_t, bool> text_end(const Row& row) const;
};

}  // namespace cli::rows
