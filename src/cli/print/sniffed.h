// The command's side of dialect detection: --sniff's answers, the dialect that --delimiter auto
// and --csv auto check each input with, and the report's suggestion of a dialect under which a
// file whose lines differ would be consistent.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "args/options.h"
#include "check.h"
#include "inputs/inputs.h"
#include "plan.h"
#include "sniff.h"

namespace cli {

struct FileResult;

// --sniff: one input's answer as it is printed, and the kind its exit status is taken from
// (DelimitedOk when a dialect was found, FirstLineNoDelimiter when the input is no table, the
// failure's kind when it could not be read).
struct Sniffing {
  std::string text;
  check::Kind kind = check::Kind::NotFound;
  std::uint64_t bytes = 0;  // read of the input
};
Sniffing sniff_input(const Input& input, const Settings& settings, bool named);

// --report without auto: when the first line has no delimiter or most lines differ, a dialect
// sniffed from the file (read again from its start; not standard input) under which they would
// not, if there is one.
std::shared_ptr<const check::Sniffed> suggestion(const FileResult& result,
                                                 const Settings& settings);

// What the report and the JSON add: the dialect used, or the one suggested.
std::vector<std::string> dialect_lines(const FileResult& result);
void add_dialect(nlohmann::ordered_json& j, const FileResult& result);

}  // namespace cli
