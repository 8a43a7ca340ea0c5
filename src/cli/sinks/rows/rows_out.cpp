#include "sinks/rows/rows_out.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/platform.h"
#include "sinks/rows/copier.h"
#include "sinks/rows/lent.h"
#include "sinks/rows/out_file.h"
#include "sinks/rows/rows.h"
#include "sinks/rows/writers.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using rows::Copier;
using rows::FileRows;
using rows::Held;
using rows::RangedSink;
using rows::StreamSink;
using rows::Tee;

check::ScanSummary cancelled(check::ScanSummary summary) {
  summary.end = check::ScanSummary::End::Cancelled;
  return summary;
}

// An OUT as given, and what is there now.
struct Target {
  const char* option;
  const std::optional<std::string>& name;
  std::unique_ptr<OutFile> RowsOut::*out;
  platform::Identity there{};  // a regular file, or nothing
  fs::path path{};             // through symbolic links, for one not there yet

  bool named() const { return name && *name != "-"; }
  void identify() {
    if (!named()) return;
    const platform::Identity id = platform::identify(path_of(*name));
    if (id.regular) there = id;
    std::error_code failed;
    path = fs::weakly_canonical(fs::absolute(path_of(*name)), failed);
  }
  bool same(const Target& other) const {
    if (!named() || !other.named()) return false;
    if (there.exists) return there.same_file(other.there);
    return !other.there.exists && platform::same_name(path, other.path);
  }
};

// "--valid and --rejects name the same file", or empty.
template <std::size_t N>
std::string shared_target(const Target (&targets)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = i + 1; j < N; ++j) {
      if (targets[i].same(targets[j]))
        return std::string(targets[i].option) + " and " + targets[j].option + " name the same file";
    }
  }
  return {};
}

// An OUT that is one of the inputs (by its identity, so a hard link or a path through a
// symbolic link too), or empty.
template <std::size_t N>
std::string target_is_input(const Target (&targets)[N], const std::vector<Input>& inputs) {
  for (const Input& input : inputs) {
    if (input.failure) continue;
    const platform::Identity id =
        input.name == "-" ? platform::identify(0) : platform::identify(path_of(input.name));
    if (!id.regular) continue;
    for (const Target& target : targets) {
      if (target.there.same_file(id)) {
        return std::string(target.option) + " " + *target.name + " is the input " +
               (input.name == "-" ? std::string("(standard input)") : input.name) +
               "; give another file";
      }
    }
  }
  return {};
}

// A file that changed while it was read, after the lines read: answered as the scan answers
// one, whichever side found it first, and its rows not written (no output is to blame).
check::ScanSummary changed_while_read(check::ScanSummary summary) {
  summary.end = check::ScanSummary::End::ReadError;
  summary.error = EIO;
  summary.reason = check::kChangedWhileRead;
  return summary;
}

}  // namespace

RowsOut::RowsOut(const Settings& settings, const Tuning& tuning)
    : settings_(settings), tuning_(tuning) {}
RowsOut::~RowsOut() { abandon(); }

bool RowsOut::any_to_stdout(const Settings& settings) {
  return settings.valid_out == "-" || settings.invalid_out == "-" || settings.rejects_out == "-";
}

std::unique_ptr<RowsOut> RowsOut::open(const Settings& settings, const Tuning& tuning,
                                       const std::vector<Input>& inputs, Error& error) {
  Target targets[] = {{"--valid", settings.valid_out, &RowsOut::valid_},
                      {"--invalid", settings.invalid_out, &RowsOut::invalid_},
                      {"--rejects", settings.rejects_out, &RowsOut::rejects_}};
  for (Target& target : targets) target.identify();
  // Before anything is read or created: an OUT that is an input would be read while it is
  // replaced; two OUTs that are one file would lose one.
  std::string refused = shared_target(targets);
  if (refused.empty()) refused = target_is_input(targets, inputs);
  if (!refused.empty()) {
    error = Error(refused);
    return nullptr;
  }
  std::unique_ptr<RowsOut> rows(new RowsOut(settings, tuning));
  const OutFile::Way way{settings.sync_out, tuning.named_temporaries};
  for (const Target& target : targets) {
    if (!target.name) continue;
    std::string why;
    (*rows).*target.out = OutFile::open(target.option, *target.name, way, why);
    if (!((*rows).*target.out)) {
      error = Error(why);
      return nullptr;
    }
  }
  return rows;
}

void RowsOut::fail(const std::string& why) {
  if (!failure_) failure_ = Error(why);
}

check::ScanSummary RowsOut::scan(const std::string& name, check::ByteSource& source, Report& report,
                                 const check::Options& options, const Settings& file) {
  file_ = &file;
  check::Options own = options;
  own.progress = [this, &options](std::uint64_t consumed) {
    return !failure_ && (!options.progress || options.progress(consumed));
  };
  FileRows rows;
  rows.name = name;
  rows.valid = valid_.get();
  rows.invalid = invalid_.get();
  rows.rejects = rejects_.get();
  rows.quote = file_->quote.has_value() && !file_->fixed_width;
  rows.expectation.fixed_width = file_->fixed_width;
  if (file_->expect_from == ExpectFrom::Given) rows.expectation.expected.value = file_->expect;

  if (name != "-" && source.compression() == nullptr) {
    const int fd = platform::open_read(path_of(name));
    if (fd >= 0) {
      const platform::Identity st = platform::identify(fd);
      if (st.regular && st.size == source.size()) {
        const check::ScanSummary summary = scan_file(name, fd, source, report, own, rows);
        platform::close(fd);
        return summary;
      }
      platform::close(fd);
    }
  }
  if (file_->expect_from == ExpectFrom::Common) {
    fail("--expect common with --valid, --invalid or --rejects reads the input twice, which " +
         std::string(name == "-" ? "standard input" : "a compressed file") + " cannot be");
    return cancelled({});
  }
  return scan_stream(source, report, own, rows);
}

check::ScanSummary RowsOut::scan_stream(check::ByteSource& source, Report& report,
                                        const check::Options& options, FileRows& rows) {
  Held held;
  Tee tee(source, held);
  const std::function<std::string(const OutFile&)> why = [](const OutFile& out) {
    return out.failure();
  };
  StreamSink sink(report, held, rows, failure_, why);
  const std::u16string_view delimiters =
      file_->fixed_width ? std::u16string_view{} : std::u16string_view{file_->delimiters};
  const check::ScanSummary summary = check::scan(tee, delimiters, sink, options);
  if (failure_) return cancelled(summary);
  if (summary.end == check::ScanSummary::End::Input) sink.finish();
  if (failure_) return cancelled(summary);
  return summary;
}

check::ScanSummary RowsOut::scan_file(const std::string& name, int fd, check::ByteSource& source,
                                      Report& report, const check::Options& options,
                                      FileRows& rows) {
  const std::u16string_view delimiters =
      file_->fixed_width ? std::u16string_view{} : std::u16string_view{file_->delimiters};
  const std::uint64_t size = source.size();
  // The copy starts with the scan, so the encoding is read from the mark as the scanner will.
  {
    char head[4] = {};
    const std::int64_t got = platform::pread(fd, head, sizeof head, 0);
    rows.mark = rows::mark_at_start(
        std::string_view(head, got > 0 ? static_cast<std::size_t>(got) : 0), rows.encoding);
  }

  std::optional<check::Opened> again;
  check::ByteSource* reading = &source;
  check::Options own = options;
  if (file_->expect_from == ExpectFrom::Common) {
    // The value is known only at the end: the report reads first, then the lines that differ
    // from its value are found in a second reading, which the copy follows.
    const check::ScanSummary first = check::scan(source, delimiters, report, options);
    if (first.end != check::ScanSummary::End::Input) return first;
    // Nothing non-empty: every line is kept.
    rows.expectation.expected.value = report.figures(first).expected.value_or(0);
    again.emplace(check::open_path(path_of(name), check::OpenOptions{.decompress = false}));
    if (!again->source || again->source->size() != size) return changed_while_read(first);
    reading = again->source.get();
    // The progress stays at its end through the second reading.
    own.progress = [&options, size](std::uint64_t) { return options.progress(size); };
  }
  Copier copier(fd, size, rows, tuning_.views);
  // The scan reads into the blocks the copy writes the good lines from.
  std::optional<rows::LentSource> lent;
  if (copier.blocks() != nullptr) {
    lent.emplace(*reading, *copier.blocks(),
                 [&copier](std::uint64_t consumed) { copier.caught_up(consumed); });
  }
  RangedSink sink(again ? nullptr : &report, rows.expectation, copier);
  const auto progress = own.progress;
  own.progress = [&copier, &progress](std::uint64_t consumed) {
    copier.read_to(consumed);
    return !copier.failed() && progress(consumed);
  };
  const check::ScanSummary summary =
      check::scan(lent ? static_cast<check::ByteSource&>(*lent) : *reading, delimiters, sink, own);
  const bool whole = summary.end == check::ScanSummary::End::Input;
  const std::string failure = copier.finish(whole);
  // A copy that met the end of a file that shrank fails too: the change is the answer then.
  const bool stopped = summary.end == check::ScanSummary::End::Cancelled && failure.empty();
  const platform::Identity st = platform::identify(fd);
  if (!stopped && (source.changed() || reading->changed() || !st.exists || st.size != size ||
                   (whole && summary.encoding != check::Encoding::Unknown &&
                    summary.encoding != rows.encoding)))
    return changed_while_read(summary);
  if (!failure.empty()) {
    fail(failure);
    return cancelled(summary);
  }
  return summary;
}

bool RowsOut::commit() {
  std::string error;
  for (auto* out : {&valid_, &invalid_, &rejects_}) {
    if (*out && !(*out)->prepare(error)) break;
  }
  for (auto* out : {&valid_, &invalid_, &rejects_}) {
    if (*out && error.empty()) (*out)->place(error);
  }
  if (error.empty()) return true;
  fail(error);
  abandon();
  return false;
}

void RowsOut::abandon() {
  for (auto* out : {&valid_, &invalid_, &rejects_}) {
    if (*out) (*out)->abandon();
  }
}

}  // namespace cli
