/*
 * Turns one file's checked result into the lines of the text report, and sums up a whole run in
 * one closing line. text_result prints the outcome's message first. When figures were gathered, it
 * then builds the report from input_lines, expected_line, the findings, differing_lines and
 * distribution_lines, in that order. The dialect lines go before the report when a dialect was
 * detected and after it otherwise. Each line gets the same "NAME: " prefix when inputs are named,
 * and counts say "records" instead of "lines" whenever a quote is set.
 */
#include "print/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "print/sniffed.h"

namespace cli {
namespace {

// Distinct values the text report lists before it sums up the rest.
constexpr std::size_t kValuesShown = 10;
// Width in '#' characters of the bar of the value with the most lines; every other bar is scaled
// against it.
constexpr std::uint64_t kBarWidth = 40;

// For example, plural(1, "field", "fields") gives "1 field", and 0 gives "0 fields".
std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Fixed-width mode compares line lengths, so 12 reads "length 12"; otherwise the value is a field
// count and reads "12 fields".
std::string value_text(std::uint64_t value, bool fixed_width) {
  return fixed_width ? "length " + std::to_string(value) : plural(value, "field", "fields");
}

}  // namespace

const char* mode_word(const Settings& settings) {
  return settings.fixed_width ? "fixed-width" : "delimited";
}

std::string shown_name(const std::string& name) { return name == "-" ? "(standard input)" : name; }

// The name of the encoding found; null for none, as in an empty input.
const char* found_encoding(const check::ScanSummary& scan) {
  const char* name = check::encoding_name(scan.encoding);
  // An empty name means no encoding was found; null lets callers print "none" instead of an empty
  // word.
  return *name != '\0' ? name : nullptr;
}

namespace {

// With a quote the counts are of records, which may span lines.
bool of_records(const Settings& settings) { return settings.quote.has_value(); }

// What was read: the encoding, the bytes, the lines and their breaks.
void input_lines(const Figures& f, const Settings& settings, std::vector<std::string>& out) {
  const bool records = of_records(settings);
  const char* encoding = found_encoding(f.scan);
  out.push_back(std::string("encoding: ") + (encoding != nullptr ? encoding : "none") +
                (f.scan.byte_order_mark ? ", with a byte-order mark" : ", no byte-order mark"));
  std::string bytes = "bytes: " + std::to_string(f.scan.bytes);
  if (f.compression != nullptr) {
    bytes += std::string(", decompressed from ") +
             (f.compressed ? std::to_string(*f.compressed) + " bytes of " : "") + f.compression;
  }
  out.push_back(bytes);
  if (settings.skip_given && f.skipped > 0) {
    out.push_back("lines passed over (--skip): " + (f.skipped == 1
                                                        ? std::string("line 1")
                                                        : "lines 1-" + std::to_string(f.skipped)));
  }
  // The physical line count is the scan's lines less the skipped ones, less one more when the
  // scan's last line is empty. For example, 11 scanned with 2 skipped and an empty last line gives
  // 8 physical lines.
  out.push_back(
      (records ? "records: " : "lines: ") + std::to_string(f.lines) + " (" +
      std::to_string(f.lines - f.empty) + " non-empty, " + std::to_string(f.empty) + " empty)" +
      (f.comments > 0 ? ", " + plural(f.comments, "comment line", "comment lines") + " passed over"
                      : "") +
      (records ? ", quote " + settings.quote_text + ", " +
                     plural(f.scan.lines - f.skipped - (f.scan.last_line_empty ? 1 : 0),
                            "physical line", "physical lines")
               : ""));
  std::string breaks = (records ? "line breaks ending records: " : "line breaks: ") +
                       std::to_string(f.lf) + " LF, " + std::to_string(f.crlf) + " CR LF, " +
                       std::to_string(f.cr) + " CR";
  // Only said when there is a line at all, so an empty input makes no claim about its last line.
  if (f.lines > 0)
    breaks += f.last_without_break ? "; the last line has none" : "; the last line has one";
  out.push_back(breaks);
  // open_quote is the line number of the quote; 0 means no quote was left open.
  if (f.open_quote != 0)
    out.push_back("quote opened at line " + std::to_string(f.open_quote) + " is never closed");
  out.push_back("ill-formed sequences replaced: " + std::to_string(f.scan.replaced));
}

std::string expected_line(const Figures& f, bool fixed_width) {
  // Without an expected value there is nothing to describe, and expected_line is not read, so this
  // returns before the switch.
  if (!f.expected) return "expected: nothing to compare with, no line is non-empty";
  std::string from;
  switch (f.expect_from) {
    case ExpectFrom::FirstLine:
      from = "from the first non-empty line, line " + std::to_string(*f.expected_line);
      break;
    case ExpectFrom::Given:
      from = "as given by --expect";
      break;
    case ExpectFrom::Common:
      from = "the most common value";
      break;
  }
  return "expected: " + value_text(*f.expected, fixed_width) + ", " + from;
}

void differing_lines(const Figures& f, const Settings& settings, std::vector<std::string>& out) {
  out.push_back((of_records(settings) ? "records that differ: " : "lines that differ: ") +
                std::to_string(f.differing));
  // A record number of 0 means counts are of lines, so no "(record N)" is added. f.shown may hold
  // fewer lines than f.differing, and the rest are summed up as "and N more".
  for (const DifferingLine& d : f.shown) {
    const std::string record = d.record != 0 ? " (record " + std::to_string(d.record) + ")" : "";
    out.push_back("  line " + std::to_string(d.number) + record + ": " +
                  value_text(d.value, settings.fixed_width) + ": \"" + d.excerpt + "\"" +
                  (d.cut ? "..." : ""));
  }
  if (f.differing > f.shown.size())
    out.push_back("  and " + std::to_string(f.differing - f.shown.size()) + " more");
}

// The values with the most lines, a bar each, then the rest summed up.
void distribution_lines(const Figures& f, const Settings& settings, std::vector<std::string>& out) {
  const bool fixed_width = settings.fixed_width;
  const bool records = of_records(settings);
  out.push_back(fixed_width ? "distribution of non-empty lines by length:"
                : records   ? "distribution of non-empty records by field count:"
                            : "distribution of non-empty lines by field count:");
  // At most kValuesShown values are listed. The widths are taken over those values only, so that
  // labels and counts right-align in two columns.
  const std::size_t listed = std::min(f.values.size(), kValuesShown);
  std::size_t label_width = 0, count_width = 0;
  for (std::size_t i = 0; i < listed; ++i) {
    label_width = std::max(label_width, value_text(f.values[i].value, fixed_width).size());
    count_width = std::max(count_width, std::to_string(f.values[i].lines).size());
  }
  // f.values comes sorted with the most lines first, so its front holds the largest count and
  // every bar is scaled to it. The 1 only keeps the divisor nonzero when the list is empty.
  const std::uint64_t most = f.values.empty() ? 1 : f.values.front().lines;
  for (std::size_t i = 0; i < listed; ++i) {
    const ValueCount& v = f.values[i];
    const std::string label = value_text(v.value, fixed_width);
    const std::string count = std::to_string(v.lines);
    // Rounded to nearest, with at least one '#'. For example, with most = 1000, a value of 10
    // lines gives (400 + 500) / 1000 = 0, which becomes 1; a value of 987 gives (39480 + 500) /
    // 1000 = 39.
    const std::uint64_t bar = std::max<std::uint64_t>(1, (v.lines * kBarWidth + most / 2) / most);
    out.push_back("  " + std::string(label_width - label.size(), ' ') + label + "  " +
                  std::string(count_width - count.size(), ' ') + count +
                  (records ? (v.lines == 1 ? " record   " : " records  ")
                           : (v.lines == 1 ? " line   " : " lines  ")) +
                  std::string(static_cast<std::size_t>(bar), '#'));
  }
  if (f.values.size() > listed) {
    std::uint64_t rest = 0;
    for (std::size_t i = listed; i < f.values.size(); ++i) rest += f.values[i].lines;
    out.push_back("  " + plural(f.values.size() - listed, "other value", "other values") + ": " +
                  plural(rest, "line", "lines"));
  }
  // The table of distinct values filled up, so lines of values first met after that were counted
  // only together.
  if (f.capped) {
    out.push_back("  more than " + std::to_string(kDistinctValues) +
                  " distinct values: the lines of later new values, counted together: " +
                  plural(f.uncounted, "line", "lines"));
  }
}

// The order here is the printed order; text_result then inserts the dialect lines at the front or
// the back of this vector.
std::vector<std::string> report_lines(const Figures& f, const Settings& settings,
                                      const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  input_lines(f, settings, out);
  out.push_back(expected_line(f, settings.fixed_width));
  report_findings(findings, out);
  differing_lines(f, settings, out);
  distribution_lines(f, settings, out);
  return out;
}

}  // namespace

std::string text_result(const FileResult& result, const Settings& run, bool named) {
  // With a detected dialect, its settings describe the file rather than the run's, so quote and
  // fixed_width are taken from it.
  const Settings& settings = result.detected ? result.detected->settings : run;
  const std::string prefix = named ? shown_name(result.name) + ": " : "";
  std::string text = prefix + check::message(result.outcome) + "\n";
  // Findings that fail a file whose answer passes say so right after it.
  const bool passes = result.outcome.kind == check::Kind::DelimitedOk ||
                      result.outcome.kind == check::Kind::FixedOk;
  // An empty string means no finding fails the file. The failing finding is printed only when the
  // outcome itself passes, since a failing outcome already says so.
  if (const std::string failed = failing_line(result.findings, settings); passes && !failed.empty())
    text += prefix + failed + "\n";
  if (result.figures) {
    std::vector<std::string> lines = report_lines(*result.figures, settings, result.findings);
    // The dialect used comes first, a dialect suggested last.
    const std::vector<std::string> dialect = dialect_lines(result);
    lines.insert(result.detected ? lines.begin() : lines.end(), dialect.begin(), dialect.end());
    for (const std::string& line : lines) text += prefix + line + "\n";
  }
  // Per-finding lines are added only when asked for, or in the github form.
  if (settings.findings_lines || settings.github)
    text += finding_lines(result.findings, result.name, settings.github);
  return text;
}

std::string text_summary(const Tally& tally) {
  const auto verb = [](std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  // Decimal units, as the progress line has them.
  std::string size;
  // Below 1000 bytes the exact count is printed; otherwise the size is given with one decimal, in
  // kB up to EB.
  if (tally.bytes < 1000) {
    size = plural(tally.bytes, "byte", "bytes");
  } else {
    const char* units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(tally.bytes) / 1000;
    std::size_t unit = 0;
    // The threshold of 999.95 moves up a unit any value that would round to "1000.0". For example,
    // 999,960 bytes is 999.96 kB, which becomes "1.0 MB". The loop stops at EB.
    while (value >= 999.95 && unit + 1 < std::size(units)) {
      value /= 1000;
      ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    size = text;
  }
  char seconds[32];
  // Under a second two decimals are shown, so 0.347 prints "0.35 s"; otherwise one decimal, as in
  // "12.3 s".
  std::snprintf(seconds, sizeof seconds, tally.seconds < 1 ? "%.2f s" : "%.1f s", tally.seconds);
  return plural(tally.files, "file", "files") + ": " + verb(tally.ok, "seems OK", "seem OK") +
         ", " + verb(tally.differ, "differs", "differ") + ", " + std::to_string(tally.failed) +
         " could not be checked, " + size + " read in " + seconds + "\n";
}

}  // namespace cli
