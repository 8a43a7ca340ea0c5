// ordano._ordano: the command's plan and outputs for Python. The keyword arguments become the
// command's own arguments (ordano/__init__.py), so the command's parser checks them and the
// results are its JSON objects; nothing here decides a rule of its own.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "inputs.h"
#include "options.h"
#include "py_sources.h"
#include "render.h"
#include "sniff.h"
#include "sniff_out.h"

namespace py = pybind11;

namespace {

using ordano_py::Watch;

// The command's settings for these arguments; a usage error is a ValueError with its text.
cli::Settings settings_of(const std::vector<std::string>& args) {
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
  return *parsed.settings;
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

// A path (bytes of the name as the system takes it), bytes in memory or a binary file object.
struct Source {
  std::string name = "-";
  check::Opened opened;
};

Source open_source(const py::object& what, bool is_path, const Watch& watch) {
  Source source;
  if (is_path) {
    source.name = what.cast<std::string>();
    check::OpenOptions options;
    py::gil_scoped_release released;
    source.opened = check::open_path(cli::path_of(source.name), options);
  } else if (PyObject_CheckBuffer(what.ptr())) {
    source.opened.source = ordano_py::memory_source(what);
  } else {
    source.opened.source = ordano_py::file_object_source(what, watch.raised());
  }
  return source;
}

// One input checked as the command checks it, as the command's JSON object.
std::string check_one(const py::object& what, bool is_path, const std::vector<std::string>& args,
                      const py::object& progress) {
  const cli::Settings settings = settings_of(args);
  if (settings.wants_findings() || settings.auto_delimiter)
    throw py::value_error("report, findings and auto are not supported yet");
  Watch watch(progress);
  Source source = open_source(what, is_path, watch);
  cli::FileResult result;
  result.name = source.name;
  if (!source.opened.source) {
    result.outcome = source.opened.failure;
    return cli::json_result(result, settings);
  }
  watch.set_total(source.opened.source->size());
  check::Options options;
  options.progress = [&watch](std::uint64_t consumed) { return watch(consumed); };
  options.quote = settings.quote;
  options.escape = settings.escape;
  {
    py::gil_scoped_release released;
    result.outcome =
        check::check(*source.opened.source,
                     settings.fixed_width ? check::Mode::FixedWidth : check::Mode::Delimited,
                     settings.delimiters, options);
  }
  watch.rethrow();
  watch.finish();
  source.opened.source.reset();
  return cli::json_result(result, settings);
}

// The dialect of an input, as the command's --sniff --json object.
std::string sniff_one(const py::object& what, bool is_path) {
  const cli::Settings settings = settings_of({"--sniff"});
  if (!is_path) throw py::value_error("sniff: bytes and file objects are not supported yet");
  cli::Input input{what.cast<std::string>(), std::nullopt};
  py::gil_scoped_release released;
  return cli::sniff_input(input, settings, false).text;
}

}  // namespace

PYBIND11_MODULE(_ordano, m) {
  m.doc() = "The Ordano engine: the checks of ordano-check over paths, bytes and file objects.";
  m.def("check", &check_one, py::arg("source"), py::arg("is_path"), py::arg("args"),
        py::arg("progress") = py::none(),
        "Checks one input with the command's arguments; returns its --json object as text.");
  m.def("usage_error", &usage_error, py::arg("args"),
        "The command's usage error for these arguments, or the empty text.");
  m.def("sniff", &sniff_one, py::arg("source"), py::arg("is_path"),
        "The dialect of one input; returns its --sniff --json object as text.");
}
