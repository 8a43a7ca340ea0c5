// The worker: one input opened once, its plan made, and read once for every sink the plan
// names (the answer, the report, the findings, the rows out).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "check.h"
#include "plan.h"
#include "print/progress.h"
#include "print/render.h"
#include "sinks/rows/rows_out.h"

namespace cli {

// What a check has to tell about its input's bytes as it reads them.
struct Reading {
  FilesProgress* files = nullptr;  // with several inputs
  const std::atomic<bool>* stop = nullptr;
  std::uint64_t bytes = 0;                 // the most consumed, as the progress counts it
  check::SharedThreads* shared = nullptr;  // with several inputs side by side
  RowsOut* rows = nullptr;                 // --valid, --invalid, --rejects
};

// One FILE argument ("-": standard input) checked by its plan.
FileResult check_input(const std::string& name, const RunPlan& run, Reading& reading);

}  // namespace cli
