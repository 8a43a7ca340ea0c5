// What the command prints for one file: the dialog's one line, the report, or a JSON object.
#pragma once

#include <optional>
#include <string>

#include "check.h"
#include "options.h"
#include "report.h"

namespace cli {

struct FileResult {
  std::string name;  // as given; "-" is standard input
  check::Outcome outcome;
  std::optional<Figures> figures;  // with --report, when the file could be read to its end
};

// The outcome as the stable word of the JSON output: "ok", "line-differs", ...
const char* outcome_word(check::Kind kind);

// Lines of text, each beginning with "NAME: " when named.
std::string text_result(const FileResult& result, const Settings& settings, bool named);

// One JSON object and its line break; valid UTF-8 whatever bytes the name holds.
std::string json_result(const FileResult& result, const Settings& settings);

}  // namespace cli
