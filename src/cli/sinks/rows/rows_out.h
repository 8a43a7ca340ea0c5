// --valid, --invalid and --rejects: the lines of each input that have the expected value, the
// lines that differ, byte for byte as they are stored, and one JSON object for each of those
// that differ. Each OUT is written to a temporary file beside it and renamed over it only when
// the whole run succeeded, so that a failed or interrupted run leaves what was there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "args/options.h"
#include "check.h"
#include "inputs/inputs.h"
#include "lines.h"
#include "plan.h"
#include "sinks/report.h"

namespace cli {

class OutFile;
namespace rows {
struct FileRows;  // one input's way to the OUTs
}

class RowsOut {
 public:
  // Refuses an OUT that is one of the inputs (by device and inode, so a hard link or a path
  // through a symbolic link too) or another OUT, then opens each OUT's temporary file. Null,
  // with error set, when it cannot; nothing has been read then.
  static std::unique_ptr<RowsOut> open(const Settings& settings, const Tuning& tuning,
                                       const std::vector<Input>& inputs, Error& error);
  ~RowsOut();  // removes what was not committed

  // An OUT is standard output: the answers go to standard error then.
  static bool any_to_stdout(const Settings& settings);

  // Reads one input to its end through report, appending its rows to the OUTs. name is the
  // input as given ("-": standard input). A write or copy failure stops the scan (Cancelled)
  // and sets failure(). file: the settings this input is checked with (the dialect found, with
  // --delimiter auto), which the rows are told apart by.
  check::ScanSummary scan(const std::string& name, check::ByteSource& source, Report& report,
                          const check::Options& options, const Settings& file);

  // Why the OUTs cannot be written; none while all is well.
  const Error& failure() const { return failure_; }
  // Writes out every OUT (with --sync, to the disk) and puts it in place; false with failure()
  // set when it cannot.
  bool commit();
  // Removes the temporary files, leaving every target as it was.
  void abandon();

 private:
  RowsOut(const Settings& settings, const Tuning& tuning);

  check::ScanSummary scan_file(const std::string& name, int fd, check::ByteSource& source,
                               Report& report, const check::Options& options, rows::FileRows& rows);
  check::ScanSummary scan_stream(check::ByteSource& source, Report& report,
                                 const check::Options& options, rows::FileRows& rows);
  void fail(const std::string& why);

  const Settings& settings_;
  Tuning tuning_;
  const Settings* file_ = &settings_;  // the input being scanned
  std::unique_ptr<OutFile> valid_, invalid_, rejects_;
  Error failure_;
};

}  // namespace cli
