#include "worker.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "inputs/inputs.h"
#include "print/sniffed.h"
#include "sinks/findings.h"
#include "sinks/report.h"

namespace cli {
namespace {

// One FILE argument, opened as the engine's run() does it, or "-" for standard input. A file the
// walk found is opened at once: the open tells all that the existence test would, and a path
// turned into something else since is no file to it either.
check::Opened open_input(const std::string& name, const Settings& settings, bool walked_file) {
  check::OpenOptions options;
  options.decompress = settings.decompress;
  if (name == "-") return check::open_stdin(options);
  if (walked_file) return check::open_file(path_of(name), options);
  return check::open_path(path_of(name), options);
}

// --report: the whole input through the report's sink; with rows, through them to the report.
FileResult check_all(const std::string& name, check::ByteSource& source, const FilePlan& plan,
                     const check::Options& options, RowsOut* rows, const std::string* head) {
  const Settings& settings = *plan.settings;
  FileResult result;
  if (!settings.fixed_width && settings.delimiters.empty()) {
    result.outcome = {check::Kind::NoDelimiter, 0, {}};
    return result;
  }
  // Read to the end for the rows alone, the answer is the one line: no excerpts to keep.
  Settings reading = settings;
  if (!settings.report && !settings.findings_lines && !settings.github) reading.max_lines = 0;
  Report report(reading);
  const check::ScanSummary summary = rows != nullptr
                                         ? rows->scan(name, source, report, options, settings)
                                         : check::scan(source, plan.delimiters(), report, options);
  if (summary.end == check::ScanSummary::End::Cancelled) {
    result.outcome = {check::Kind::Cancelled, 0, {}};
    return result;
  }
  if (summary.end == check::ScanSummary::End::ReadError) {
    result.outcome = {check::Kind::ReadError, summary.lines, summary.reason};
    return result;
  }
  Figures figures = report.figures(summary);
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
      names = column_names(
          std::string_view(*head).substr(static_cast<std::size_t>(figures.first_offset), size),
          summary.encoding,
          {.delimiters = settings.delimiters,
           .quote = settings.quote,
           .escape = settings.escape,
           .skip_space = options.skip_initial_space});
    }
    result.findings = findings_of(figures, settings, names);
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

}  // namespace

FileResult check_input(const std::string& name, const RunPlan& run, Reading& reading) {
  return check_source(name, open_input(name, run.settings, false), run, reading);
}

FileResult check_input(const Input& input, const RunPlan& run, Reading& reading) {
  return check_source(input.name, open_input(input.name, run.settings, input.walked_file), run,
                      reading);
}

FileResult check_source(const std::string& name, check::Opened opened, const RunPlan& run,
                        Reading& reading) {
  if (!opened.source) return {name, opened.failure, std::nullopt};
  // With auto, the dialect is found in the first bytes, which the source then reads again.
  const FilePlan plan = plan_file(run, opened.source);
  // No dialect, or no text: nothing to check with, and nothing is guessed.
  if (plan.detected && plan.detected->no_dialect) {
    FileResult none{name, *plan.detected->no_dialect, std::nullopt};
    none.detected = plan.detected;
    return none;
  }
  const Settings& settings = *plan.settings;
  TerminalProgress progress(opened.source->size(), !settings.quiet && !reading.one_of_many &&
                                                       reading.files == nullptr &&
                                                       stderr_is_terminal());
  check::Options options = plan.options();
  options.progress = [&progress, &reading](std::uint64_t consumed) {
    if (reading.files != nullptr && consumed > reading.bytes)
      reading.files->read(consumed - reading.bytes);
    reading.bytes = std::max(reading.bytes, consumed);
    progress.update(consumed);
    if (reading.watch && !reading.watch(consumed)) return false;
    return reading.stop == nullptr || !*reading.stop;
  };
  options.shared_threads = reading.shared;
  // With --header, the first bytes, in which the first record names the columns.
  constexpr std::size_t kHeaderBytes = std::size_t{1} << 20;
  Counted source(*opened.source, settings.header ? kHeaderBytes : 0);
  FileResult result;
  if (plan.whole) {
    result = check_all(name, source, plan, options, reading.rows, &source.head());
  } else {
    result.outcome = check::check(source, plan.mode(), settings.delimiters, options);
  }
  if (source.read_so_far() > reading.bytes) {
    if (reading.files != nullptr) reading.files->read(source.read_so_far() - reading.bytes);
    reading.bytes = source.read_so_far();
  }
  result.name = name;
  result.detected = plan.detected;
  result.suggested = suggestion(result, settings);
  return result;
}

}  // namespace cli
