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

#include "check.h"
#include "cpus.h"
#include "in_order.h"
#include "inputs.h"
#include "lines.h"
#include "options.h"
#include "output.h"
#include "progress.h"
#include "render.h"
#include "report.h"
#include "rows_out.h"
#include "sniff_out.h"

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

// One FILE argument, opened as the engine's run() does it, or "-" for standard input.
check::Opened open_input(const std::string& name, const Settings& settings) {
  check::OpenOptions options;
  options.decompress = settings.decompress;
  if (name == "-") return check::open_stdin(options);
  return check::open_path(cli::path_of(name), options);
}

// The default mode: the engine's check, which stops at the first line that differs.
check::Outcome check_first(check::ByteSource& source, const Settings& settings,
                           const check::Options& options) {
  return check::check(source,
                      settings.fixed_width ? check::Mode::FixedWidth : check::Mode::Delimited,
                      settings.delimiters, options);
}

// --report: the whole input through the report's sink; with rows, through them to the report.
cli::FileResult check_all(const std::string& name, check::ByteSource& source,
                          const Settings& settings, const check::Options& options,
                          cli::RowsOut* rows, const std::string* head) {
  cli::FileResult result;
  if (!settings.fixed_width && settings.delimiters.empty()) {
    result.outcome = {check::Kind::NoDelimiter, 0, {}};
    return result;
  }
  // Read to the end for the rows alone, the answer is the one line: no excerpts to keep.
  Settings reading = settings;
  if (!settings.report && !settings.findings_lines && !settings.github) reading.max_lines = 0;
  cli::Report report(reading);
  const check::ScanSummary summary =
      rows != nullptr
          ? rows->scan(name, source, report, options, settings)
          : check::scan(source, settings.fixed_width ? std::u16string_view{} : settings.delimiters,
                        report, options);
  if (summary.end == check::ScanSummary::End::Cancelled) {
    result.outcome = {check::Kind::Cancelled, 0, {}};
    return result;
  }
  if (summary.end == check::ScanSummary::End::ReadError) {
    result.outcome = {check::Kind::ReadError, summary.lines, summary.reason};
    return result;
  }
  cli::Figures figures = report.figures(summary);
  figures.skipped = std::min(options.skip_lines, summary.lines);
  figures.compression = source.compression();
  if (figures.compression != nullptr) figures.compressed = source.position();
  result.outcome = figures.outcome;
  if (settings.wants_findings()) {
    std::vector<std::string> names;
    if (settings.header && head != nullptr && figures.first_line != 0 &&
        figures.first_offset < head->size()) {
      const auto size = static_cast<std::size_t>(
          std::min<std::uint64_t>(figures.first_next, head->size()) - figures.first_offset);
      names = cli::column_names(
          std::string_view(*head).substr(static_cast<std::size_t>(figures.first_offset), size),
          summary.encoding, {settings.delimiters, settings.quote, settings.escape});
    }
    result.findings = cli::findings_of(figures, settings, names);
  }
  if (settings.report) result.figures = std::move(figures);
  return result;
}

// A source that counts the bytes it hands out: a check that is decided within a block tells no
// progress of it. It keeps the first `keep` bytes, for a header.
class Counted final : public check::ByteSource {
 public:
  explicit Counted(check::ByteSource& source, std::size_t keep = 0)
      : source_(source), keep_(keep) {}
  check::ReadResult read(std::byte* buffer, std::size_t capacity) override {
    return counted(source_.read(buffer, capacity), buffer);
  }
  check::ReadResult lend(std::byte* buffer, std::size_t capacity, const std::byte*& data) override {
    check::ReadResult got = source_.lend(buffer, capacity, data);
    return counted(std::move(got), data);
  }
  const std::string& head() const { return head_; }
  std::uint64_t size() const override { return source_.size(); }
  std::optional<std::uint64_t> position() const override { return source_.position(); }
  const char* compression() const override { return source_.compression(); }
  bool verified() const override { return source_.verified(); }
  bool changed() const override { return source_.changed(); }
  std::unique_ptr<check::ByteSource> reader_at(std::uint64_t offset) override {
    return source_.reader_at(offset);
  }
  // On the scale of size(), as the progress counts.
  std::uint64_t read_so_far() const { return source_.position().value_or(handed_out_); }

 private:
  check::ReadResult counted(check::ReadResult got, const std::byte* data) {
    if (head_.size() < keep_ && got.bytes > 0) {
      const std::size_t take = std::min(got.bytes, keep_ - head_.size());
      head_.append(reinterpret_cast<const char*>(data), take);
    }
    handed_out_ += got.bytes;
    return got;
  }
  check::ByteSource& source_;
  std::size_t keep_;
  std::string head_;
  std::uint64_t handed_out_ = 0;
};

// What a check has to tell about its input's bytes as it reads them.
struct Reading {
  cli::FilesProgress* files = nullptr;  // with several inputs
  const std::atomic<bool>* stop = nullptr;
  std::uint64_t bytes = 0;                 // the most consumed, as the progress counts it
  check::SharedThreads* shared = nullptr;  // with several inputs side by side
  cli::RowsOut* rows = nullptr;            // --valid, --invalid, --rejects
};

cli::FileResult check_input(const std::string& name, const Settings& run, Reading& reading,
                            const cli::AutoDialect* dialects) {
  check::Opened opened = open_input(name, run);
  if (!opened.source) return {name, opened.failure, std::nullopt};
  // --delimiter auto: the input is checked with the dialect found in its first bytes.
  const std::shared_ptr<const cli::Detected> detected =
      dialects != nullptr ? dialects->detect(opened.source) : nullptr;
  const Settings& settings = detected ? detected->settings : run;
  cli::TerminalProgress progress(opened.source->size(), !settings.quiet &&
                                                            reading.files == nullptr &&
                                                            cli::stderr_is_terminal());
  check::Options options;
  options.progress = [&progress, &reading](std::uint64_t consumed) {
    if (reading.files != nullptr && consumed > reading.bytes)
      reading.files->read(consumed - reading.bytes);
    reading.bytes = std::max(reading.bytes, consumed);
    progress.update(consumed);
    return reading.stop == nullptr || !*reading.stop;
  };
  options.quote = settings.quote;  // the fixed-width check ignores it
  options.escape = settings.escape;
  options.skip_lines = settings.skip_lines;  // the lines above the table the dialect found
  options.shared_threads = reading.shared;
  // With --header, the first bytes, in which the first record names the columns.
  constexpr std::size_t kHeaderBytes = std::size_t{1} << 20;
  Counted source(*opened.source, settings.header ? kHeaderBytes : 0);
  cli::FileResult result;
  if (settings.wants_findings() || reading.rows != nullptr) {
    result = check_all(name, source, settings, options, reading.rows, &source.head());
  } else {
    result.outcome = check_first(source, settings, options);
  }
  if (source.read_so_far() > reading.bytes) {
    if (reading.files != nullptr) reading.files->read(source.read_so_far() - reading.bytes);
    reading.bytes = source.read_so_far();
  }
  result.name = name;
  result.detected = detected;
  result.suggested = cli::suggestion(result, settings);
  return result;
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
  const Settings& settings = *parsed.settings;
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
  std::unique_ptr<cli::RowsOut> rows;
  if (settings.valid_out || settings.invalid_out || settings.rejects_out) {
    std::string error;
    rows = cli::RowsOut::open(settings, list, error);
    if (!rows) return cannot_check(error);
  }

  const bool named = list.size() > 1;  // grep's way: each line says whose it is
  std::optional<cli::FilesProgress> files;
  if (list.size() > 1) files.emplace(list.size(), !settings.quiet && cli::stderr_is_terminal());
  const std::optional<cli::AutoDialect> dialects =
      settings.auto_delimiter ? std::optional<cli::AutoDialect>(settings) : std::nullopt;
  const auto work = [&](std::size_t i, const std::atomic<bool>& stop,
                        check::SharedThreads* shared) {
    const cli::Input& input = list[i];
    if (settings.sniff) {
      const cli::Sniffing sniffed = cli::sniff_input(input, settings, named);
      if (files) files->finished();
      return Answer{sniffed.text, sniffed.kind, sniffed.bytes};
    }
    Reading reading{files ? &*files : nullptr, &stop, 0, shared, rows.get()};
    const cli::FileResult result =
        input.failure ? cli::FileResult{input.name, *input.failure, {}}
                      : check_input(input.name, settings, reading, dialects ? &*dialects : nullptr);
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
