// The plan of a run, made once from the command line, and the plan of each file, made once
// when it is opened: what every output of the run reads instead of deciding for itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "args/options.h"
#include "check.h"
#include "sniff.h"

namespace cli {

// The ORDANO_* tuning variables of the command, read once at the start of a run.
struct Tuning {
  bool named_temporaries = false;  // ORDANO_TMPFILE=named: no unnamed temporary files
  bool views = true;               // ORDANO_VIEW=no: rows are copied without views of the file
  std::optional<std::uint64_t> progress_delay_ms;  // ORDANO_PROGRESS_DELAY_MS
  static Tuning from_environment();
};

}  // namespace cli
