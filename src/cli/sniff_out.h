// The command's side of dialect detection: --sniff's answers, the dialect that --delimiter auto
// and --csv auto check each input with, and the report's suggestion of a dialect under which a
// file whose lines differ would be consistent.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check.h"
#include "inputs.h"
#include "options.h"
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

// A dialect found for an input, and the settings the input is then checked with.
struct Detected {
  check::Sniffed sniffed;
  Settings settings;
  // No dialect or no text (Kind::NoDialect, Kind::BinaryData): the answer, with no check.
  std::optional<check::Outcome> no_dialect;
  // What the dialect found adds to the check's options: one column, comment lines, spaces
  // after the delimiters (with the quote, as --csv auto checks).
  void apply(check::Options& options) const;
};

// --delimiter auto and --csv auto over the inputs of a run.
class AutoDialect {
 public:
  // Keeps the settings of the check, not the run's list of inputs, which each input's own
  // settings need not copy.
  explicit AutoDialect(const Settings& settings);
  // Sniffs an open input, which then reads from its start again. Not found or unreadable: the
  // run's delimiter and quote (a failed read comes again for the check to meet).
  std::shared_ptr<const Detected> detect(std::unique_ptr<check::ByteSource>& source) const;

 private:
  Settings base_;
};

// --report without auto: when the first line has no delimiter or most lines differ, a dialect
// sniffed from the file (read again from its start; not standard input) under which they would
// not, if there is one.
std::shared_ptr<const check::Sniffed> suggestion(const FileResult& result,
                                                 const Settings& settings);

// What the report and the JSON add: the dialect used, or the one suggested.
std::vector<std::string> dialect_lines(const FileResult& result);
void add_dialect(nlohmann::ordered_json& j, const FileResult& result);

}  // namespace cli
