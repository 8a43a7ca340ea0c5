/*
 * Runs the engine's two format rules over a byte source and turns the result into a message.
 * FixedWidthCheck and DelimitedCheck are line sinks: scan hands them line events, and through
 * done, limits and shape they report whether they have decided and which line lengths or field
 * counts matter. run_check lets a read error or a cancel from the scan override the sink's
 * verdict, and pattern and format build the message text. open_path, check and run chain the
 * existence test, the open and the chosen rule.
 */
#include "check.h"

#include <charconv>
#include <memory>
#include <system_error>

#include "lines.h"
#include "scan/scan.h"

namespace check {

// The keys are English, with slots for format to fill; Cancelled has no text because its run shows
// none, and the final return covers a value outside the enum.
const char* pattern(Kind kind) {
  switch (kind) {
    case Kind::NotFound:
      return "File not found!";
    case Kind::CannotOpen:
      return "Could not open file: %s";
    case Kind::ReadError:
      return "Could not read file after line %u: %s";
    case Kind::Cancelled:
      return "";
    case Kind::FixedOk:
      return "File seems OK, all lines are same length.";
    case Kind::FixedMismatch:
      return "Found line of different length, line: %u";
    case Kind::NoDelimiter:
      return "You need to specify delimiter!";
    case Kind::FirstLineNoDelimiter:
      return "First line does not contain any delimiters?";
    case Kind::DelimitedOk:
      return "File seems OK, all lines have same number of columns.";
    case Kind::DelimitedMismatch:
      return "Found line with different number of columns, line: %u";
    case Kind::UnclosedQuote:
      return "Quote opened at line %u is never closed";
    case Kind::NoDialect:
      return "No dialect found: no delimiter makes the lines a table";
    case Kind::BinaryData:
      return "Binary data, not text: %s";
  }
  return "";
}

// Only %u, %s and %% are replaced: 'line: %u' with number 12 gives 'line: 12', while '50%x' or a
// trailing '%' is copied unchanged.
std::string format(std::string_view pattern, const Outcome& outcome) {
  std::string text;
  text.reserve(pattern.size() + 24);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%' || i + 1 == pattern.size()) {
      text += c;
      continue;
    }
    const char next = pattern[i + 1];
    if (next == 'u') {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, outcome.number).ptr;
      text.append(digits, end);
    } else if (next == 's') {
      text += outcome.reason;
    } else if (next == '%') {
      text += '%';
    } else {
      // For an unknown letter after '%', only the '%' is copied here and the next pass copies the
      // letter.
      text += c;
      continue;
    }
    ++i;
  }
  return text;
}

std::string message(const Outcome& outcome) { return format(pattern(outcome.kind), outcome); }

// A reason given by the source wins; otherwise the error number becomes the standard errno text.
std::string describe(const ReadResult& failed) {
  if (!failed.reason.empty()) return failed.reason;
  return std::generic_category().message(failed.error);
}

namespace {

// The fixed-width rule: every non-empty line as long as the first one.
class FixedWidthCheck final : public LineSink {
 public:
  void line(const LineEvent& event) override {
    if (event.units == 0) return;  // empty lines never decide anything
    ++non_empty_;
    if (reference_ == 0) {
      reference_ = event.units;
    } else if (event.units != reference_) {
      mismatch_ = true;
    }
  }
  bool done() const override { return mismatch_; }
  // A line already longer than the first differs whatever follows.
  LineLimits limits() const override {
    LineLimits limits;
    // Until the first length is known, the limits stay at their defaults.
    if (reference_ != 0) limits.units = reference_;
    return limits;
  }
  // Once the first length is known, a line of that length only counts.
  LineShape shape() const override {
    if (reference_ == 0) return {.known = false, .may_change = true};
    return {.known = true, .decisive = true, .units = reference_};
  }
  // Lines handed over as a group are only counted, never compared, so a later mismatch is still
  // numbered right.
  void alike(const AlikeLines& lines) override { non_empty_ += lines.non_empty; }

  Outcome outcome() const {
    if (mismatch_) return {Kind::FixedMismatch, non_empty_, {}};
    return {Kind::FixedOk, 0, {}};
  }

 private:
  std::uint64_t non_empty_ = 0;
  std::uint64_t reference_ = 0;  // length of the first non-empty line
  bool mismatch_ = false;
};

// The delimited rule: every non-empty line with as many fields as the first one, which must
// have more than one.
class DelimitedCheck final : public LineSink {
 public:
  explicit DelimitedCheck(bool single_column) : single_column_(single_column) {}
  void line(const LineEvent& event) override {
    if (event.open_quote != 0) {  // a record that never ends has no field count to compare
      decided_ = Kind::UnclosedQuote;
      number_ = event.open_quote;
      return;
    }
    if (event.units == 0) return;
    // 'a,b,c' has two delimiters and so three fields.
    const std::uint64_t fields = event.delimiters + 1;
    if (reference_ == 0) {
      reference_ = fields;
      // With single_column, a first line without delimiters sets a reference of 1, and any later
      // line holding one is a mismatch.
      if (fields <= 1 && !single_column_) decided_ = Kind::FirstLineNoDelimiter;
    } else if (fields != reference_) {
      decided_ = Kind::DelimitedMismatch;
      // Here the line's own number is reported, unlike the fixed-width count of non-empty lines.
      number_ = event.number;
    }
  }
  bool done() const override { return decided_ != Kind::DelimitedOk; }
  // A line that already has more fields than the first differs whatever follows.
  LineLimits limits() const override {
    LineLimits limits;
    // Ten fields allow nine delimiters; a tenth already decides.
    if (reference_ != 0) limits.delimiters = reference_ - 1;
    return limits;
  }
  // Once the first field count is known (and it is more than one), a line with it changes
  // nothing.
  LineShape shape() const override {
    if (reference_ == 0) return {.known = false, .may_change = true};
    if (done()) return {};
    return {.known = true, .decisive = true, .delimiters = reference_ - 1};
  }

  Outcome outcome() const { return {decided_, number_, {}}; }

 private:
  bool single_column_ = false;
  std::uint64_t reference_ = 0;  // field count of the first non-empty line
  std::uint64_t number_ = 0;
  Kind decided_ = Kind::DelimitedOk;
};

template <typename Check, typename... Args>
Outcome run_check(ByteSource& source, std::u16string_view delimiters, const Options& options,
                  Args... args) {
  // The extra arguments go to the sink's constructor: single_column for DelimitedCheck.
  Check check(args...);
  const ScanSummary summary = scan(source, delimiters, check, options);
  switch (summary.end) {
    case ScanSummary::End::ReadError:
      // The number is the count of lines the scan finished before the read failed, filling 'after
      // line %u'.
      return {Kind::ReadError, summary.lines, summary.reason};
    case ScanSummary::End::Cancelled:
      // A cancel drops whatever the sink had already decided.
      return {Kind::Cancelled, 0, {}};
    default:
      return check.outcome();
  }
}

}  // namespace

Outcome check_fixed_width(ByteSource& source, const Options& options) {
  // Fixed width splits on nothing, so it passes no delimiters.
  return run_check<FixedWidthCheck>(source, {}, options);
}

Outcome check_delimited(ByteSource& source, std::u16string_view delimiters,
                        const Options& options) {
  // Returns before a byte is read.
  if (delimiters.empty()) return {Kind::NoDelimiter, 0, {}};
  return run_check<DelimitedCheck>(source, delimiters, options, options.single_column);
}

Opened open_path(const std::filesystem::path& path, const OpenOptions& options) {
  // The existence test comes first; its failure returns with no source.
  if (std::optional<Outcome> failure = examine(path)) return {nullptr, *failure};
  return open_file(path, options);
}

Outcome check(ByteSource& source, Mode mode, std::u16string_view delimiters,
              const Options& options) {
  if (mode == Mode::FixedWidth) return check_fixed_width(source, options);
  return check_delimited(source, delimiters, options);
}

Outcome run(const std::filesystem::path& path, Mode mode, std::u16string_view delimiters,
            const Options& options, const OpenOptions& open_options) {
  // opened owns the source, which stays alive until check returns.
  Opened opened = open_path(path, open_options);
  if (!opened.source) return opened.failure;
  return check(*opened.source, mode, delimiters, options);
}

}  // namespace check
