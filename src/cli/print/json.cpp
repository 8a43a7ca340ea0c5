/*
 * Turns one file's result, or the tally of a run, into one line of JSON. It uses nlohmann's
 * ordered_json, so keys come out in the order they are set: the file's fields first, then the
 * report's figures and findings, then the dialect keys that add_dialect adds. Optional values
 * become JSON null rather than a missing key, unless a key is set only under an option.
 */
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

#include "print/render.h"
#include "print/sniffed.h"

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

// Only these four kinds carry a line number in outcome.number; every other kind gets null.
std::optional<std::uint64_t> line_of(const check::Outcome& outcome) {
  switch (outcome.kind) {
    case check::Kind::FixedMismatch:
    case check::Kind::DelimitedMismatch:
    case check::Kind::UnclosedQuote:
    case check::Kind::ReadError:
      return outcome.number;
    default:
      return std::nullopt;
  }
}

Json or_null(const std::optional<std::uint64_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json or_null(const char* text) { return text != nullptr ? Json(text) : Json(nullptr); }

// Common, and any value not listed, falls out of the switch and reads as "common".
const char* expect_word(ExpectFrom from) {
  switch (from) {
    case ExpectFrom::FirstLine:
      return "first-line";
    case ExpectFrom::Given:
      return "option";
    case ExpectFrom::Common:
      break;
  }
  return "common";
}

// The report's figures, after the fields every object has.
void add_figures(Json& j, const Figures& f, const Settings& settings) {
  j["encoding"] = or_null(found_encoding(f.scan));
  j["byte_order_mark"] = f.scan.byte_order_mark;
  j["compression"] = or_null(f.compression);
  j["compressed_bytes"] = or_null(f.compressed);
  j["bytes"] = f.scan.bytes;
  j["lines"] = f.lines;
  // Lines holding anything at all, e.g. 10 lines of which 2 are empty gives 8.
  j["non_empty_lines"] = f.lines - f.empty;
  j["empty_lines"] = f.empty;
  // The key exists only when a comment character was set, so the objects of a plain check keep
  // their keys.
  if (settings.comment) j["comment_lines"] = f.comments;
  // With skipping asked for, three lines passed over give {"first":1,"last":3}; none passed over
  // gives null.
  if (settings.skip_given)
    j["skipped_lines"] = f.skipped > 0 ? Json{{"first", 1}, {"last", f.skipped}} : Json(nullptr);
  j["line_breaks"] = {{"lf", f.lf}, {"crlf", f.crlf}, {"cr", f.cr}};
  j["last_line_without_break"] = f.last_without_break;
  j["replaced"] = f.scan.replaced;
  // The expected value, whether it came from the first line, the option or the most common value,
  // and the line it was taken from.
  j["expected"] = {{"value", or_null(f.expected)},
                   {"from", expect_word(f.expect_from)},
                   {"line", or_null(f.expected_line)}};
  j["differing_lines"] = f.differing;
  Json shown = Json::array();
  for (const DifferingLine& d : f.shown) {
    Json one = {{"line", d.number}, {"value", d.value}, {"excerpt", d.excerpt}, {"cut", d.cut}};
    // A record number means something only when quotes can join several lines into one record.
    if (settings.quote) one["record"] = d.record;
    shown.push_back(std::move(one));
  }
  j["first_differing"] = std::move(shown);
  // The places counted beyond those listed, e.g. 12 differing lines with 5 shown gives 7.
  j["more_differing"] = f.differing - f.shown.size();
  Json values = Json::array();
  for (const ValueCount& v : f.values) values.push_back({{"value", v.value}, {"lines", v.lines}});
  j["distribution"] = std::move(values);
  j["distribution_capped"] = f.capped;
  j["uncounted_lines"] = f.uncounted;
}

void add_findings(Json& j, const std::vector<Finding>& findings) {
  Json all = Json::array();
  for (const Finding& finding : findings) {
    Json one = {
        {"code", finding.code}, {"level", level_word(finding.level)}, {"count", finding.count}};
    // Only the blank-line code counts trailing places, so only its object has the key.
    if (std::string_view(finding.code) == "blank-line") one["trailing"] = finding.trailing;
    Json first = Json::array();
    for (const Where& w : finding.first) {
      Json at = {{"line", w.line}};
      // Each position is optional, and a missing one leaves its key out rather than writing null.
      if (w.record) at["record"] = *w.record;
      if (w.byte) at["byte"] = *w.byte;
      if (w.column) at["column"] = *w.column;
      if (w.field) at["field"] = *w.field;
      at["message"] = w.message;
      first.push_back(std::move(at));
    }
    one["first"] = std::move(first);
    all.push_back(std::move(one));
  }
  j["findings"] = std::move(all);
}

}  // namespace

// The words are part of the JSON output, and --sniff uses them too, so changing one changes what
// readers of that output match on.
const char* outcome_word(check::Kind kind) {
  using check::Kind;
  switch (kind) {
    case Kind::FixedOk:
    case Kind::DelimitedOk:
      return "ok";
    case Kind::FixedMismatch:
    case Kind::DelimitedMismatch:
      return "line-differs";
    case Kind::FirstLineNoDelimiter:
      return "first-line-no-delimiter";
    case Kind::UnclosedQuote:
      return "unclosed-quote";
    case Kind::NoDelimiter:
      return "no-delimiter";
    case Kind::NoDialect:  // --sniff's word for it too
      return "no-table";
    case Kind::BinaryData:
      return "binary";
    case Kind::NotFound:
      return "not-found";
    case Kind::CannotOpen:
      return "cannot-open";
    case Kind::ReadError:
      return "read-error";
    case Kind::Cancelled:
      break;
  }
  // Cancelled and any value not listed end here.
  return "cancelled";
}

std::string json_result(const FileResult& result, const Settings& run) {
  // With auto, the file was checked with the dialect's settings, not the run's, so every key below
  // describes those.
  const Settings& settings = result.detected ? result.detected->settings : run;
  Json j;
  j["file"] = result.name;
  j["mode"] = mode_word(settings);
  j["delimiter"] = settings.fixed_width ? Json(nullptr) : Json(settings.delimiter_text);
  // Only with a quote, so that the objects of the plain check stay as they were.
  if (settings.quote) j["quote"] = settings.quote_text;
  // The options of the reading, each only when given.
  if (settings.skip_initial_space) j["skip_initial_space"] = true;
  if (settings.comment) j["comment"] = settings.comment_text;
  if (settings.encoding) j["declared_encoding"] = check::encoding_name(*settings.encoding);
  if (settings.quote && result.figures) {
    const std::uint64_t open = result.figures->open_quote;
    // Zero means no quote was left open, which is shown as null.
    j["open_quote_line"] = open != 0 ? Json(open) : Json(nullptr);
  }
  j["outcome"] = outcome_word(result.outcome.kind);
  j["message"] = check::message(result.outcome);
  j["line"] = or_null(line_of(result.outcome));
  // An empty reason is written as null, so readers test one value.
  j["reason"] = result.outcome.reason.empty() ? Json(nullptr) : Json(result.outcome.reason);
  // Figures come only with a report that read the file to its end; the findings are written with
  // them.
  if (result.figures) {
    add_figures(j, *result.figures, settings);
    add_findings(j, result.findings);
  } else if (settings.strict) {
    add_findings(j, result.findings);  // what --strict judged the file by
  }
  if (settings.strict) {
    // The findings that fail the file, which its outcome alone may not show.
    Json failed = Json::array();
    // failing picks, from the findings, those that the settings make fail the file.
    for (const Finding* f : failing(result.findings, settings))
      failed.push_back({{"code", f->code}, {"level", level_word(f->level)}, {"count", f->count}});
    j["failed_by"] = std::move(failed);
  }
  add_dialect(j, result);
  // A name that is not UTF-8 gets U+FFFD for each ill-formed byte instead of failing.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string json_summary(const Tally& tally) {
  Json j;
  j["summary"] = true;
  j["files"] = tally.files;
  j["ok"] = tally.ok;
  j["differ"] = tally.differ;
  j["failed"] = tally.failed;
  j["bytes"] = tally.bytes;
  // Rounded to milliseconds, e.g. 1.23456 s becomes 1.235.
  j["seconds"] = std::round(tally.seconds * 1000) / 1000;
  return j.dump() + "\n";
}

}  // namespace cli
