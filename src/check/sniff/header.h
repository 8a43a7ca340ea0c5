// The header: the first record of the table reads unlike the records below it. And the record
// just above the table, one field short or over: a ragged header when it names columns above
// data, a title otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sniff/scoring.h"

namespace check::sniffing {

bool has_header(const Cells& cells, std::size_t start, std::uint64_t fields);

// The record above start is a header with one field fewer or more than the table's.
bool ragged_header(const Cells& cells, std::size_t start, std::uint64_t fields);

}  // namespace check::sniffing
