#include "sinks/rows/rows_out.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/platform.h"
#include "sinks/rows/copier.h"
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

}  // namespace

RowsOut::RowsOut(const Settings& settings, const Tuning& tuning)
    : settings_(settings), tuning_(tuning) {}
RowsOut::~RowsOut() { abandon(); }

bool RowsOut::any_to_stdout(const Settings& settings) {
  return settings.valid_out == "-" || settings.invalid_out == "-" || settings.rejects_out == "-";
}

std::unique_ptr<RowsOut> RowsOut::open(const Settings& settings, const Tuning& tuning,
                                       const std::vector<Input>& inputs, std::string& error) {
  struct Named {
    const char* option;
    const std::optional<std::string>& name;
    std::unique_ptr<OutFile> RowsOut::*out;
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool exists = false;
    fs::path path;  // through symbolic links, for one not there yet
  };
  Named outs[] = {{"--valid", settings.valid_out, &RowsOut::valid_, 0, 0, false, {}},
                  {"--invalid", settings.invalid_out, &RowsOut::invalid_, 0, 0, false, {}},
                  {"--rejects", settings.rejects_out, &RowsOut::rejects_, 0, 0, false, {}}};
  for (Named& out : outs) {
    if (!out.name || *out.name == "-") continue;
    const platform::Identity st = platform::identify(path_of(*out.name));
    if (st.regular) {
      out.exists = true;
      out.dev = st.device;
      out.ino = st.file;
    }
    std::error_code failed;
    out.path = fs::weakly_canonical(fs::absolute(path_of(*out.name)), failed);
  }
  // Before anything is read or created: an OUT that is an input would be read while it is
  // replaced; two OUTs that are one file would lose one.
  for (std::size_t i = 0; i < std::size(outs); ++i) {
    if (!outs[i].name || *outs[i].name == "-") continue;
    for (std::size_t j = i + 1; j < std::size(outs); ++j) {
      const bool same = outs[i].exists ? outs[j].exists && outs[j].dev == outs[i].dev &&
                                             outs[j].ino == outs[i].ino
                                       : !outs[j].exists && outs[j].name && *outs[j].name != "-" &&
                                             platform::same_name(outs[j].path, outs[i].path);
      if (same) {
        error = std::string(outs[i].option) + " and " + outs[j].option + " name the same file";
        return nullptr;
      }
    }
  }
  for (const Input& input : inputs) {
    if (input.failure) continue;
    const platform::Identity st =
        input.name == "-" ? platform::identify(0) : platform::identify(path_of(input.name));
    if (!st.regular) continue;
    for (const Named& out : outs) {
      if (out.exists && out.dev == st.device && out.ino == st.file) {
        error = std::string(out.option) + " " + *out.name + " is the input " +
                (input.name == "-" ? std::string("(standard input)") : input.name) +
                "; give another file";
        return nullptr;
      }
    }
  }
  std::unique_ptr<RowsOut> rows(new RowsOut(settings, tuning));
  const OutFile::Way way{settings.sync_out, tuning.named_temporaries};
  for (const Named& out : outs) {
    if (!out.name) continue;
    (*rows).*out.out = OutFile::open(out.option, *out.name, way, error);
    if (!((*rows).*out.out)) return nullptr;
  }
  return rows;
}

void RowsOut::fail(const std::string& why) {
  if (failure_.empty()) failure_ = why;
}

check::ScanSummary RowsOut::scan(const std::string& name, check::ByteSource& source, Report& report,
                                 const check::Options& options, const Settings& file) {
  file_ = &file;
  check::Options own = options;
  own.progress = [this, &options](std::uint64_t consumed) {
    return failure_.empty() && (!options.progress || options.progress(consumed));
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
  if (!failure_.empty()) return cancelled(summary);
  if (summary.end == check::ScanSummary::End::Input) sink.finish();
  if (!failure_.empty()) return cancelled(summary);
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
    if (!again->source || again->source->size() != size) {
      fail(name + " changed while it was read; its rows are not written");
      return cancelled(first);
    }
    reading = again->source.get();
    // The progress stays at its end through the second reading.
    own.progress = [&options, size](std::uint64_t) { return options.progress(size); };
  }
  Copier copier(fd, size, rows, tuning_.views);
  RangedSink sink(again ? nullptr : &report, rows.expectation, copier);
  const auto progress = own.progress;
  own.progress = [&copier, &progress](std::uint64_t consumed) {
    copier.read_to(consumed);
    return !copier.failed() && progress(consumed);
  };
  const check::ScanSummary summary = check::scan(*reading, delimiters, sink, own);
  const bool whole = summary.end == check::ScanSummary::End::Input;
  const std::string failure = copier.finish(whole);
  if (!failure.empty()) {
    fail(failure);
    return cancelled(summary);
  }
  if (!whole) return summary;
  const platform::Identity st = platform::identify(fd);
  if (source.changed() || reading->changed() ||
      (summary.encoding != check::Encoding::Unknown && summary.encoding != rows.encoding) ||
      !st.exists || st.size != size) {
    fail(name + " changed while it was read; its rows are not written");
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
