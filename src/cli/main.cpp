// ordano-check: the engine's checks from the command line, with the dialog's texts.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "args/options.h"
#include "check.h"
#include "cpus.h"
#include "inputs/inputs.h"
#include "print/output.h"
#include "print/progress.h"
#include "print/render.h"
#include "print/sniffed.h"
#include "schedule.h"
#include "sinks/report.h"
#include "sinks/rows/rows_out.h"
#include "worker.h"

#if defined(_WIN32)
#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <shellapi.h>
#endif

namespace {

using cli::Settings;

int exit_status(check::Kind kind) {
  switch (kind) {
    case check::Kind::FixedOk:
    case check::Kind::DelimitedOk:
      return cli::kSeemsOk;
    case check::Kind::FixedMismatch:
    case check::Kind::DelimitedMismatch:
    case check::Kind::FirstLineNoDelimiter:
    case check::Kind::UnclosedQuote:
      return cli::kLineDiffers;
    default:
      return cli::kCannotCheck;
  }
}

// A result that could not be given: why, on standard error.
int cannot_check(const std::string& why) {
  std::fprintf(stderr, "ordano-check: %s\n", why.c_str());
  return cli::kCannotCheck;
}

// The arguments in UTF-8. Windows hands narrow arguments over in the ANSI code page, so there
// they are taken from the wide command line instead.
std::vector<std::string> arguments(int argc, char** argv) {
#if defined(_WIN32)
  (void)argc;
  (void)argv;
  std::vector<std::string> out;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 0; wide != nullptr && i < count; ++i) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
    text.resize(text.size() - 1);
    out.push_back(text);
  }
  ::LocalFree(wide);
  return out;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

// One input's answer as it is printed, and what the status and the summary take from it.
struct Answer {
  std::string text;
  check::Kind kind = check::Kind::NotFound;
  std::uint64_t bytes = 0;
  bool strict_fails = false;  // --strict, and a finding of level error or warning
};

int status_of(const Answer& answer) {
  const int status = exit_status(answer.kind);
  return answer.strict_fails ? std::max(status, cli::kLineDiffers) : status;
}

void count(cli::Tally& tally, const Answer& answer) {
  ++tally.files;
  tally.bytes += answer.bytes;
  switch (status_of(answer)) {
    case cli::kSeemsOk:
      ++tally.ok;
      break;
    case cli::kLineDiffers:
      ++tally.differ;
      break;
    default:
      ++tally.failed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const cli::Parsed parsed = cli::parse(arguments(argc, argv));
  if (!parsed.error.empty()) std::fputs(parsed.error.c_str(), stderr);
  if (!parsed.settings) {
    cli::Output out(stdout);
    out.write(parsed.out);
    return out.flush() ? parsed.status : cannot_check(out.failure());
  }
  const cli::RunPlan run = cli::plan_run(*parsed.settings);
  const Settings& settings = run.settings;
  // With rows on standard output, the answers go to standard error.
  cli::Output out(cli::RowsOut::any_to_stdout(settings) ? stderr : stdout);
  if (const int closed = cli::stdout_closed())
    return cannot_check(cli::Output::cannot_write(closed));

  const auto start = std::chrono::steady_clock::now();
  const cli::Inputs inputs = cli::expand(settings);
  for (const std::string& note : inputs.notes)
    std::fprintf(stderr, "ordano-check: %s\n", note.c_str());
  if (!inputs.error.empty()) return cannot_check(inputs.error);
  const std::vector<cli::Input>& list = inputs.list;
  {
    std::vector<std::string> names;
    for (const cli::Input& input : list) names.push_back(input.name);
    if (const std::string why = run.refusal(names); !why.empty()) return cannot_check(why);
  }
  std::unique_ptr<cli::RowsOut> rows;
  if (settings.valid_out || settings.invalid_out || settings.rejects_out) {
    std::string error;
    rows = cli::RowsOut::open(settings, run.tuning, list, error);
    if (!rows) return cannot_check(error);
  }

  const bool named = list.size() > 1;  // grep's way: each line says whose it is
  std::optional<cli::FilesProgress> files;
  if (list.size() > 1) files.emplace(list.size(), !settings.quiet && cli::stderr_is_terminal());
  const auto work = [&](std::size_t i, const std::atomic<bool>& stop,
                        check::SharedThreads* shared) {
    const cli::Input& input = list[i];
    if (settings.sniff) {
      const cli::Sniffing sniffed = cli::sniff_input(input, settings, named);
      if (files) files->finished();
      return Answer{sniffed.text, sniffed.kind, sniffed.bytes};
    }
    cli::Reading reading{files ? &*files : nullptr, &stop, 0, shared, rows.get()};
    const cli::FileResult result = input.failure ? cli::FileResult{input.name, *input.failure, {}}
                                                 : cli::check_input(input.name, run, reading);
    if (files) files->finished();
    return Answer{settings.json ? cli::json_result(result, settings)
                                : cli::text_result(result, settings, named),
                  result.outcome.kind, reading.bytes,
                  settings.strict && cli::fails_strict(result.findings)};
  };
  int worst = cli::kSeemsOk;
  cli::Tally tally;
  const auto give = [&](Answer& answer) {
    if (files) files->clear();
    if (rows && !rows->failure().empty()) return false;
    out.write(answer.text);
    if (!out.flush()) return false;
    worst = std::max(worst, status_of(answer));
    count(tally, answer);
    return true;
  };
  // Rows go out in the order of the inputs: one input after another.
  const unsigned jobs = rows ? 1 : settings.jobs != 0 ? settings.jobs : check::usable_threads();
  if (!cli::in_order<Answer>(list.size(), jobs, work, give)) {
    if (files) files->clear();
    if (rows && !rows->failure().empty()) {
      rows->abandon();
      return cannot_check(rows->failure());
    }
    return cannot_check(out.failure());
  }
  if (files) files->clear();
  if (rows) {
    // Only a run that read every input to its end puts its rows in place.
    if (worst == cli::kCannotCheck) {
      rows->abandon();
      std::fputs("ordano-check: rows not written, as not every input could be checked\n", stderr);
    } else if (!rows->commit()) {
      return cannot_check(rows->failure());
    }
  }
  if (settings.summary) {
    tally.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.write(settings.json ? cli::json_summary(tally) : cli::text_summary(tally));
    if (!out.flush()) return cannot_check(out.failure());
  }
  return worst;
}
