// ordano._ordano: the command's plan, worker and printers for Python. The keyword arguments
// become the command's own arguments (ordano/__init__.py), its parser checks them, its worker
// reads the file by its plan and its printers give the JSON objects: nothing here decides a
// rule of its own.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "args/options.h"
#include "check.h"
#include "error.h"
#include "inputs/inputs.h"
#include "plan.h"
#include "print/render.h"
#include "print/sniffed.h"
#include "py_sources.h"
#include "sinks/rows/out_file.h"
#include "sinks/rows/rows_out.h"
#include "worker.h"

namespace py = pybind11;

namespace {

using ordano_py::Watch;

// The command's settings for these arguments and one input; a usage error is a ValueError with
// its text. The last few are kept: parsing the command line is most of a small file's check.
cli::Settings settings_of(const std::vector<std::string>& args, const std::string& input = "-") {
  constexpr std::size_t kKept = 8;
  static std::vector<std::pair<std::vector<std::string>, cli::Settings>> kept;  // under the GIL
  const auto at = std::find_if(kept.begin(), kept.end(),
                               [&](const auto& entry) { return entry.first == args; });
  if (at != kept.end()) {
    cli::Settings settings = at->second;
    settings.files = {input};
    return settings;
  }
  std::vector<std::string> line{"ordano-check"};
  line.insert(line.end(), args.begin(), args.end());
  line.insert(line.end(), {"--json", "--", "-"});
  const cli::Parsed parsed = cli::parse(line);
  if (!parsed.settings) {
    std::string text = parsed.error;
    const std::string prefix = "ordano-check: ";
    if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    text = text.substr(0, text.find('\n'));
    throw py::value_error(text.empty() ? "these options ask for no check" : text);
  }
  if (kept.size() == kKept) kept.erase(kept.begin());
  kept.emplace_back(args, *parsed.settings);
  cli::Settings settings = *parsed.settings;
  settings.files = {input};
  return settings;
}

// The run's plan, refused as the command refuses it before anything is opened.
cli::RunPlan plan_of(const std::vector<std::string>& args, const std::string& input) {
  cli::RunPlan run = cli::plan_run(settings_of(args, input));
  if (const cli::Error why = run.refusal({cli::Input{input, std::nullopt}}))
    throw py::value_error(why.text());
  return run;
}

// The command's usage error for these arguments; empty when they are fine.
std::string usage_error(const std::vector<std::string>& args) {
  try {
    settings_of(args);
  } catch (const py::value_error& error) {
    return error.what();
  }
  return {};
}

check::OpenOptions open_options(const cli::Settings& settings) {
  check::OpenOptions options;
  options.decompress = settings.decompress;
  return options;
}

// Bytes in memory or a binary file object, opened as standard input is (with the GIL).
check::Opened open_object(const py::object& what, const cli::Settings& settings,
                          const Watch& watch) {
  check::Opened opened;
  if (PyObject_CheckBuffer(what.ptr())) {
    opened.source = ordano_py::memory_source(what, open_options(settings));
  } else {
    opened.source = ordano_py::file_object_source(what, watch.raised(), open_options(settings));
  }
  return opened;
}

// The size of a path for the progress callback; 0 when unknown.
std::uint64_t size_of(const std::string& name) {
  std::error_code error;
  const auto size = std::filesystem::file_size(cli::path_of(name), error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

// One input read by the command's worker: a path by name, else an object as standard input.
cli::FileResult read_one(const py::object& what, bool is_path, const cli::RunPlan& run,
                         cli::Reading& reading, Watch& watch) {
  reading.watch = [&watch](std::uint64_t consumed) { return watch(consumed); };
  cli::FileResult result;
  if (is_path) {
    const auto name = what.cast<std::string>();
    py::gil_scoped_release released;
    watch.set_total(size_of(name));
    result = cli::check_input(name, run, reading);
  } else {
    check::Opened opened = open_object(what, run.settings, watch);
    watch.set_total(opened.source->size());
    py::gil_scoped_release released;
    result = cli::check_source("-", std::move(opened), run, reading);
  }
  watch.rethrow();
  return result;
}

// One input checked as the command checks it, as the command's JSON object.
std::string check_one(const py::object& what, bool is_path, const std::vector<std::string>& args,
                      const py::object& progress) {
  const cli::RunPlan run = plan_of(args, is_path ? what.cast<std::string>() : "-");
  Watch watch(progress);
  cli::Reading reading;
  const cli::FileResult result = read_one(what, is_path, run, reading, watch);
  watch.finish();
  return cli::json_result(result, run.settings);
}

// --valid, --invalid, --rejects over one path, put in place only when it was read to its end.
std::string split_one(const std::string& name, const std::vector<std::string>& args,
                      const py::object& progress) {
  const cli::RunPlan run = plan_of(args, name);
  cli::Error failed;
  std::unique_ptr<cli::RowsOut> rows =
      cli::RowsOut::open(run.settings, run.tuning, {cli::Input{name, std::nullopt}}, failed);
  if (!rows) {
    const std::string& error = failed.text();
    // Two OUTs on one file, or an OUT over the input, are refused as usage errors are.
    if (error.find(" is the input ") != std::string::npos ||
        error.find("name the same file") != std::string::npos)
      throw py::value_error(error);
    throw std::system_error(EIO, std::generic_category(), error);
  }
  Watch watch(progress);
  cli::Reading reading;
  reading.rows = rows.get();
  cli::FileResult result;
  try {
    result = read_one(py::bytes(name), true, run, reading, watch);
  } catch (...) {
    rows->abandon();
    throw;
  }
  if (rows->failure()) {
    rows->abandon();
    throw std::system_error(EIO, std::generic_category(), rows->failure().text());
  }
  const check::Kind kind = result.outcome.kind;
  const bool read_to_end = kind != check::Kind::NotFound && kind != check::Kind::CannotOpen &&
                           kind != check::Kind::ReadError && kind != check::Kind::Cancelled;
  if (!read_to_end) {
    rows->abandon();
  } else if (!rows->commit()) {
    throw std::system_error(EIO, std::generic_category(), rows->failure().text());
  }
  watch.finish();
  return cli::json_result(result, run.settings);
}

// The dialect of an input, as the command's --sniff --json object.
std::string sniff_one(const py::object& what, bool is_path) {
  const cli::Settings settings = settings_of({"--sniff"});
  if (is_path) {
    cli::Input input{what.cast<std::string>(), std::nullopt};
    py::gil_scoped_release released;
    return cli::sniff_input(input, settings, false).text;
  }
  Watch watch{py::none()};
  check::Opened opened = open_object(what, settings, watch);
  std::string text;
  {
    py::gil_scoped_release released;
    text = cli::sniff_source("-", *opened.source, settings, false).text;
  }
  watch.rethrow();
  return text;
}

}  // namespace

PYBIND11_MODULE(_ordano, m) {
  m.doc() = "The Ordano engine: the checks of ordano-check over paths, bytes and file objects.";
  // Python's handlers stay: its Ctrl-C cancels a run, which abandons the OUTs itself.
  cli::keep_termination_handlers();
  // A write error of an OUT is an OSError with the command's words.
  py::register_exception_translator([](std::exception_ptr raised) {
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const std::system_error& error) {
      PyErr_SetString(PyExc_OSError, error.what());
    }
  });
  m.def("check", &check_one, py::arg("source"), py::arg("is_path"), py::arg("args"),
        py::arg("progress") = py::none(),
        "Checks one input with the command's arguments; returns its --json object as text.");
  m.def("split_rows", &split_one, py::arg("path"), py::arg("args"),
        py::arg("progress") = py::none(),
        "Checks one path with the command's arguments and its OUTs; returns its --json object.");
  m.def("usage_error", &usage_error, py::arg("args"),
        "The command's usage error for these arguments, or the empty text.");
  m.def("sniff", &sniff_one, py::arg("source"), py::arg("is_path"),
        "The dialect of one input; returns its --sniff --json object as text.");
}
