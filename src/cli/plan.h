// The plan of a run, made once from the command line, and the plan of each file, made once
// when it is opened: the dialect (given, or found), the lines passed over, the expected-value
// rule and the outputs wanted. Every output of a file reads its plan; none decides again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "args/options.h"
#include "check.h"
#include "inputs/inputs.h"
#include "sniff.h"

namespace cli {

// The ORDANO_* tuning variables of the command, read once at the start of a run.
struct Tuning {
  bool named_temporaries = false;  // ORDANO_TMPFILE=named: no unnamed temporary files
  bool views = true;               // ORDANO_VIEW=no: rows are copied without views of the file
  static Tuning from_environment();
};

// A dialect found for an input, and the settings the input is then checked with.
struct Detected {
  check::Sniffed sniffed;
  Settings settings;
  // No dialect or no text (Kind::NoDialect, Kind::BinaryData): the answer, with no check.
  std::optional<check::Outcome> no_dialect;
};

struct RunPlan {
  Settings settings;  // as the command line gave them
  Settings per_file;  // the same without the lists of inputs, which a file's plan need not copy
  Tuning tuning;
  bool rows_out = false;  // --valid, --invalid or --rejects

  // A combination that no file plan could serve, found before anything is opened.
  Error refusal(const std::vector<Input>& inputs) const;
};
RunPlan plan_run(Settings settings);

// One file's plan. settings are those the file is checked with: the run's, or with auto those
// of the dialect found (the delimiter, the quote and escape, the lines above the table).
struct FilePlan {
  const Settings* settings = nullptr;
  std::shared_ptr<const Detected> detected;  // with auto: what was found, and its settings
  // The file is read to its end: for the report, the findings or the rows out. Otherwise the
  // check stops at the first line that differs.
  bool whole = false;
  // The options of the engine the file is read with; the progress and threads are the worker's.
  check::Options options() const;
  check::Mode mode() const {
    return settings->fixed_width ? check::Mode::FixedWidth : check::Mode::Delimited;
  }
  // The delimiters of the scan: none for fixed width.
  std::u16string_view delimiters() const;
};

// --delimiter auto and --csv auto: a file's plan with the dialect sniffed from the first bytes
// of source, which then reads from its start again. Not found or unreadable: the run's
// delimiter and quote (a failed read comes again for the check to meet).
FilePlan plan_file(const RunPlan& run, std::unique_ptr<check::ByteSource>& source);

}  // namespace cli
