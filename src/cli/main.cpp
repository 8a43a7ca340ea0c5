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
    case check::Kind::NoDialect:
    case check::Kind::BinaryData:
      return cli::kLineDiffers;
    default:
      return cli::kCannotCheck;
  }
}

// A result that could not be given: why, on standard error.
int cannot_check(const cli::Error& why) {
  std::fprintf(stderr, "ordano-check: %s\n", why.text().c_str());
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
  bool findings_fail = false;  // a finding fails it (cli::failing)
};

int status_of(const Answer& answer) {
  const int status = exit_status(answer.kind);
  return answer.findings_fail ? std::max(status, cli::kLineDiffers) : status;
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

// The inputs of a run checked in their order, each answer printed as it comes, the rows put
// in place at the end.
class Run {
 public:
  Run(const cli::RunPlan& plan, const cli::Inputs& inputs, cli::Output& out, cli::RowsOut* rows)
      : plan_(plan),
        settings_(plan.settings),
        list_(inputs.list),
        // grep's way: each line says whose it is, also of a folder that holds one file.
        named_(list_.size() > 1 || inputs.walked),
        out_(out),
        rows_(rows) {
    // Only a line someone sees: the count of bytes read would take a lock for each block.
    if (list_.size() > 1 && !settings_.quiet && cli::stderr_is_terminal())
      files_.emplace(list_.size(), true);
  }

  // The exit status of the run.
  int go() {
    // Rows go out in the order of the inputs: one input after another. More jobs than CPUs
    // cannot check more at once, and the thread that prints then waits for a CPU: 16 jobs on
    // 8 CPUs took 128 ms over 10,000 small files where 8 took 81.
    const unsigned jobs =
        rows_ != nullptr ? 1
                         : std::min(settings_.jobs != 0 ? settings_.jobs : check::usable_threads(),
                                    check::usable_threads());
    const auto work = [this](std::size_t i, const std::atomic<bool>& stop,
                             check::SharedThreads* shared) { return answer(i, stop, shared); };
    const auto give = [this](Answer& answer, bool more) { return print(answer, more); };
    const bool all = cli::in_order<Answer>(list_.size(), jobs, work, give);
    if (files_) files_->clear();
    if (!all) {
      if (rows_ != nullptr && rows_->failure()) {
        rows_->abandon();
        return cannot_check(rows_->failure());
      }
      return cannot_check(out_.failure());
    }
    if (rows_ != nullptr && !put_rows_in_place()) return cannot_check(rows_->failure());
    if (settings_.summary) {
      tally_.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      out_.write(settings_.json ? cli::json_summary(tally_) : cli::text_summary(tally_));
      if (!out_.flush()) return cannot_check(out_.failure());
    }
    return worst_;
  }

 private:
  Answer answer(std::size_t i, const std::atomic<bool>& stop, check::SharedThreads* shared) {
    const cli::Input& input = list_[i];
    const bool named = named_;
    if (settings_.sniff) {
      const cli::Sniffing sniffed = cli::sniff_input(input, settings_, named);
      if (files_) files_->finished();
      return Answer{sniffed.text, sniffed.kind, sniffed.bytes};
    }
    cli::Reading reading{files_ ? &*files_ : nullptr, &stop, 0, shared, rows_};
    reading.one_of_many = list_.size() > 1;
    const cli::FileResult result = input.failure ? cli::FileResult{input.name, *input.failure, {}}
                                                 : cli::check_input(input, plan_, reading);
    if (files_) files_->finished();
    return Answer{settings_.json ? cli::json_result(result, settings_)
                                 : cli::text_result(result, settings_, named),
                  result.outcome.kind, reading.bytes,
                  !cli::failing(result.findings, settings_).empty()};
  }

  // more: the next answer is in already. Answers that are in go out in one write, the last of
  // them at once; under a progress line each at once, so that the line never sits among them.
  bool print(const Answer& answer, bool more) {
    if (files_) files_->clear();
    if (rows_ != nullptr && rows_->failure()) return false;
    out_.write(answer.text);
    if (more && !files_ ? out_.error() != 0 : !out_.flush()) return false;
    worst_ = std::max(worst_, status_of(answer));
    count(tally_, answer);
    return true;
  }

  // Only a run that read every input to its end puts its rows in place.
  bool put_rows_in_place() {
    if (worst_ != cli::kCannotCheck) return rows_->commit();
    rows_->abandon();
    std::fputs("ordano-check: rows not written, as not every input could be checked\n", stderr);
    return true;
  }

  const cli::RunPlan& plan_;
  const Settings& settings_;
  const std::vector<cli::Input>& list_;
  bool named_;
  cli::Output& out_;
  cli::RowsOut* rows_;
  std::optional<cli::FilesProgress> files_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int worst_ = cli::kSeemsOk;
  cli::Tally tally_;
};

}  // namespace

int main(int argc, char** argv) {
  const cli::Parsed parsed = cli::parse(arguments(argc, argv));
  if (!parsed.error.empty()) std::fputs(parsed.error.c_str(), stderr);
  if (!parsed.settings) {
    cli::Output out(stdout);
    out.write(parsed.out);
    return out.flush() ? parsed.status : cannot_check(out.failure());
  }
  const cli::RunPlan plan = cli::plan_run(*parsed.settings);
  // With rows on standard output, the answers go to standard error.
  cli::Output out(cli::RowsOut::any_to_stdout(plan.settings) ? stderr : stdout);
  if (const int closed = cli::stdout_closed())
    return cannot_check(cli::Output::cannot_write(closed));

  const cli::Inputs inputs = cli::expand(plan.settings);
  for (const std::string& note : inputs.notes)
    std::fprintf(stderr, "ordano-check: %s\n", note.c_str());
  if (inputs.error) return cannot_check(inputs.error);
  if (const cli::Error why = plan.refusal(inputs.list)) return cannot_check(why);
  std::unique_ptr<cli::RowsOut> rows;
  if (plan.rows_out) {
    cli::Error error;
    rows = cli::RowsOut::open(plan.settings, plan.tuning, inputs.list, error);
    if (!rows) return cannot_check(error);
  }
  return Run(plan, inputs, out, rows.get()).go();
}
