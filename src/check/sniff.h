// Dialect detection: which delimiter, quote and escape make the first records of a file most
// alike, and what else a reader needs to know of it (line break, encoding, header, lines above
// the table). It reads a bounded sample, so a file of any size is sniffed in the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "check.h"
#include "lines.h"

namespace check {

struct Dialect {
  char32_t delimiter = U',';
  std::optional<char32_t> quote;   // none: no field is quoted
  std::optional<char32_t> escape;  // makes the next character literal; none: quotes are doubled
  Break line_break = Break::None;  // the most common in the sample; None: the sample has none
  Encoding encoding = Encoding::Utf8;
  bool byte_order_mark = false;
  // Not UTF-8 and no mark: bytes of a single-byte code page (the check reads them as UTF-8,
  // each byte that is ill-formed there a replacement character; lines and fields stay as they are).
  bool single_byte = false;
  bool header = false;  // the table's first record names its columns
  // The header has one field fewer or more than the records below it (a writer that leaves
  // the name of an index column out); fields is the records' count.
  bool ragged_header = false;
  std::uint64_t skip = 0;    // physical lines above the table (titles, comments, empty lines)
  std::uint64_t fields = 0;  // the field count of the table's records; 1: a single column
  double consistency = 0;    // share of the table's lines in records of that count, 0 to 1
  // Lines whose first character is this one are comments, above the table or inside it (the
  // loaders' `comment`); those above are within skip too.
  std::optional<char32_t> comment;
  // Spaces after a delimiter start every field: they are no part of it, and a quote after them
  // opens a quoted field (the loaders' `skipinitialspace`).
  bool skip_initial_space = false;
};

struct Sniffed {
  enum class Verdict {
    Found,       // a dialect under which the sample is a table, of one column or more
    NoTable,     // no dialect: free text, or nothing; dialect has the encoding and break only
    Binary,      // NUL bytes or the signature of a binary format: no text at all
    Unreadable,  // failure says why
  };
  Verdict verdict = Verdict::NoTable;
  Dialect dialect;
  // From 0 to 1: the dialect's score (how alike its records are, and how well its cells read as
  // numbers, dates, empty or plain text), lowered the closer the best other reading comes to it,
  // to half when that one is as good. The runner-up's is on the same scale, so never above it.
  double confidence = 0;
  double score = 0;
  bool whole_input = false;  // the sample was the whole input
  // The best reading with another delimiter or another outcome, when it scores close to the best.
  std::optional<Dialect> runner_up;
  double runner_up_score = 0;           // the runner-up's confidence
  const char* binary_format = nullptr;  // with Binary: the format its signature names, if any
  Outcome failure;                      // with Unreadable: Kind::NotFound, CannotOpen or ReadError
};

struct SniffOptions {
  // The sample: this much, then on to the next line break, never more than cap.
  std::size_t sample = std::size_t{64} << 10;
  std::size_t cap = std::size_t{256} << 10;
};

struct Sample {
  std::vector<std::byte> bytes;
  bool whole = false;                 // the input ended within the sample
  std::optional<ReadResult> failure;  // a read failed after these bytes
};

// The first bytes of an input, as SniffOptions bounds them.
Sample read_sample(ByteSource& source, const SniffOptions& options = {});

// The dialect of a sample; whole says that it is the entire input (else its last record may
// be cut and is left out).
Sniffed sniff(std::span<const std::byte> bytes, bool whole);

// Reads a sample of the source and sniffs it. A failed read is Verdict::Unreadable.
Sniffed sniff(ByteSource& source, const SniffOptions& options = {});

// The sample's bytes again and then the rest of the input, so that a check after sniffing reads
// the input from its start, standard input and decompressed text too. A failed read of the
// sample comes again after its bytes.
std::unique_ptr<ByteSource> replaying(Sample sample, std::unique_ptr<ByteSource> rest);

}  // namespace check
