// Readings of the sample under candidate dialects, and their scores: how alike the records are
// (the count of fields most lines have, and how many have it) and how well their cells read.
// Consistency comes first, so a character that is frequent but uneven loses to one that cuts
// every line into the same number of fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace check::sniffing {

struct Candidate {
  char32_t delimiter = U',';
  std::optional<char32_t> quote;
  std::optional<char32_t> escape;
  std::optional<char32_t> comment;  // lines starting with it are no records
  bool initial_space = false;       // spaces after a delimiter open the field, as a quote would
  int rank = 0;                     // ties go to the lower: the more common dialect
  // Characters as many times on every line: another reading's delimiter, which in a cell of
  // plain text is the sign of a wrong cut.
  std::u32string uniform;
};

struct Scored {
  Candidate candidate;
  double score = 0;
  std::uint64_t fields = 0;  // the count most lines have
  std::uint64_t skip = 0;    // physical lines above the table
  std::size_t start = 0;     // the table's first record
  double consistency = 0;
  bool headed = false;            // a header of names with records as long or shorter below
  bool quoted = false;            // a field of the table was read between quotes
  bool escaped = false;           // ... or with an escape in it
  double spaced = 0;              // share of the fields after a delimiter that start with a space
  std::uint64_t comments = 0;     // comment lines passed over
  std::uint64_t comments_in = 0;  // ... of them inside the table or below it
  std::uint64_t records = 0;
  std::uint64_t one_field = 0;  // records of one field
};

// The candidates worth trying on this text: the usual delimiters and any punctuation on half
// its lines, each with the quotes the text holds, a backslash escape where one stands before a
// quote, and each comment character that starts a line.
std::vector<Candidate> candidates(std::u32string_view text);

// No comment, and each comment character that starts some lines of the text, not all.
std::vector<std::optional<char32_t>> comment_signs(std::u32string_view text);

Scored score(const Candidate& candidate, std::u32string_view text);

// The cells of the first records of a reading, for the header's test.
struct Cells {
  // Views into the text read, at most kCellsKept of a record: enough columns to tell a header.
  static constexpr std::size_t kCellsKept = 256;
  std::vector<std::vector<std::u32string_view>> records;
  std::vector<std::size_t> sizes;    // the fields of each
  std::vector<std::size_t> quoted;   // the quoted cells of each
  std::vector<std::uint64_t> lines;  // the physical line each starts on, from 1
};
Cells cells_of(const Candidate& candidate, std::u32string_view text, std::size_t most);

}  // namespace check::sniffing
