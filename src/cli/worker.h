// The worker: one input opened once, its plan made, and read once for every sink the plan
// names (the answer, the report, the findings, the rows out).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "check.h"
#include "inputs/inputs.h"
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
  // The caller's own progress (the Python module's callback and Ctrl-C): told the bytes
  // consumed between blocks; false cancels the check.
  std::function<bool(std::uint64_t consumed)> watch = nullptr;
  bool one_of_many = false;  // no progress line of its own: files, when set, has the line
};

// One FILE argument ("-": standard input) checked by its plan.
FileResult check_input(const std::string& name, const RunPlan& run, Reading& reading);
// The same for an input of the list, which may say that the walk found it a file.
FileResult check_input(const Input& input, const RunPlan& run, Reading& reading);

// The same for an input opened elsewhere (the Python module's bytes and file objects), shown as
// `name`.
FileResult check_source(const std::string& name, check::Opened opened, const RunPlan& run,
                        Reading& reading);

}  // namespace cli
