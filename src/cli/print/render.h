// What the command prints for one file: the dialog's one line, the report, or a JSON object
// (print/text.cpp, print/json.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "args/options.h"
#include "check.h"
#include "sinks/findings.h"
#include "sinks/report.h"

namespace check {
struct Sniffed;
}

namespace cli {

struct Detected;

struct FileResult {
  std::string name;  // as given; "-" is standard input
  check::Outcome outcome;
  std::optional<Figures> figures;  // with --report, when the file could be read to its end
  // --delimiter auto, --csv auto: the dialect found and the settings the file was checked with.
  std::shared_ptr<const Detected> detected = nullptr;
  // --report: a dialect under which the lines that differ would not differ (sniff_out.h).
  std::shared_ptr<const check::Sniffed> suggested = nullptr;
  // When the file was read to its end for them (Settings::wants_findings).
  std::vector<Finding> findings = {};
};

// "fixed-width" or "delimited".
const char* mode_word(const Settings& settings);
// The name of the encoding found; null for none, as in an empty input.
const char* found_encoding(const check::ScanSummary& scan);

// The outcome as the stable word of the JSON output: "ok", "line-differs", ...
const char* outcome_word(check::Kind kind);

// Lines of text, each beginning with "NAME: " when named.
std::string text_result(const FileResult& result, const Settings& settings, bool named);

// One JSON object and its line break; valid UTF-8 whatever bytes the name holds.
std::string json_result(const FileResult& result, const Settings& settings);

// --summary: the files counted by their answer, and the bytes read of them all.
struct Tally {
  std::uint64_t files = 0, ok = 0, differ = 0, failed = 0;
  std::uint64_t bytes = 0;
  double seconds = 0;
};

// "12 files: 10 seem OK, 1 differs, 1 could not be checked, 3.2 GB in 1.4 s" and its line break.
std::string text_summary(const Tally& tally);

// The same as the last JSON object, with "summary": true.
std::string json_summary(const Tally& tally);

}  // namespace cli
