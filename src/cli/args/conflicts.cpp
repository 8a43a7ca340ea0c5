/*
 * Finds the first broken rule among the given options and returns it as the sentence for a usage
 * error, or returns empty when every rule holds. Each rule pairs a captureless lambda over
 * Arguments with its message, and the rules sit in constexpr tables that first_broken reads in
 * order. conflict runs the input rules first, then the check options that --sniff refuses, then
 * the check rules. So a command line that breaks several rules always gets the same message, the
 * first one.
 */
#include "args/arguments.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

// Options that cannot go together, or that need another: tables of rules, read in order, the
// first broken one the answer.
namespace cli::args {
namespace {

// This is a plain function pointer, not std::function, so captureless lambdas convert to it and
// the tables can be constexpr.
struct Rule {
  bool (*broken)(const Arguments&);
  const char* why;
};

template <std::size_t N>
const char* first_broken(const Rule (&rules)[N], const Arguments& given) {
  for (const Rule& rule : rules) {
    if (rule.broken(given)) return rule.why;
  }
  return nullptr;
}

std::ptrdiff_t stdin_files(const Arguments& a) {
  // Counts only arguments that are exactly "-"; a path such as ./- is not counted.
  return std::count(a.files.begin(), a.files.end(), "-");
}
bool rows_out(const Arguments& a) { return a.valid || a.invalid || a.rejects; }
// True only when the option was given with an empty value; leaving the option out is no fault.
bool no_name(const std::optional<std::string>& out) { return out && out->empty(); }

// Those of the inputs, and of where the rows go.
constexpr Rule kInputRules[] = {
    {[](const Arguments& a) { return a.files.empty() && !a.files_from; }, "no FILE given"},
    // A second read of standard input would find it used up and call it empty.
    {[](const Arguments& a) { return stdin_files(a) > 1; },
     "- (standard input) can be given only once"},
    {[](const Arguments& a) { return a.files_from == "-" && stdin_files(a) > 0; },
     "--files-from - reads standard input; - cannot be a FILE as well"},
    {[](const Arguments& a) { return !a.recursive && a.follow; }, "--follow needs --recursive"},
    {[](const Arguments& a) { return !a.recursive && !a.include.empty(); },
     "--include needs --recursive"},
    {[](const Arguments& a) { return !a.recursive && !a.iinclude.empty(); },
     "--iinclude needs --recursive"},
    {[](const Arguments& a) { return !a.recursive && !a.exclude.empty(); },
     "--exclude needs --recursive"},
    {[](const Arguments& a) { return a.null && !a.files_from; }, "--null needs --files-from"},
    {[](const Arguments& a) { return no_name(a.valid); }, "--valid needs a file name, or -"},
    {[](const Arguments& a) { return no_name(a.invalid); }, "--invalid needs a file name, or -"},
    {[](const Arguments& a) { return no_name(a.rejects); }, "--rejects needs a file name, or -"},
    {[](const Arguments& a) { return a.sync && !rows_out(a); },
     "--sync needs --valid, --invalid or --rejects"},
    {[](const Arguments& a) {
       // A comparison with an unset optional is false, and each bool adds as 0 or 1, so --valid -
       // --rejects - gives 2.
       return (a.valid == "-") + (a.invalid == "-") + (a.rejects == "-") > 1;
     },
     "only one of --valid, --invalid and --rejects can be - (standard output)"},
};

// --sniff checks nothing, so the options of a check cannot go with it: the first of them given.
const char* refused_by_sniff(const Arguments& a) {
  // Listed in the order the help shows the options; the first one that is set is named in the
  // message.
  const std::pair<bool, const char*> check_options[] = {
      {a.fixed_width, "--fixed-width"},
      {a.delimiter.has_value(), "--delimiter"},
      {a.quote.has_value(), "--quote"},
      {a.escape.has_value(), "--escape"},
      {a.skip_initial_space, "--skip-initial-space"},
      {a.comment.has_value(), "--comment"},
      {a.skip.has_value(), "--skip"},
      {a.encoding.has_value(), "--encoding"},
      {a.csv, "--csv"},
      {a.report, "--report"},
      {a.expect.has_value(), "--expect"},
      {a.max_lines.has_value(), "--max-lines"},
      {a.summary, "--summary"},
      {a.findings, "--findings"},
      {a.format.has_value(), "--format"},
      {a.strict, "--strict"},
      {a.ignore.has_value(), "--ignore"},
      {a.header, "--header"},
      // It reads no row, so an OUT would be emptied.
      {a.valid.has_value(), "--valid"},
      {a.invalid.has_value(), "--invalid"},
      {a.rejects.has_value(), "--rejects"},
      {a.sync, "--sync"}};
  // find_if stops at the first entry whose flag is true; the end iterator means that none of these
  // options was given.
  const auto* given = std::find_if(std::begin(check_options), std::end(check_options),
                                   [](const auto& option) { return option.first; });
  return given == std::end(check_options) ? nullptr : given->second;
}

// Those of the check, after the inputs' and --sniff's.
constexpr Rule kCheckRules[] = {
    {[](const Arguments& a) { return a.delimiter == "auto" && a.quote; },
     "--delimiter auto cannot be used with --quote; --csv auto finds the quote too"},
    {[](const Arguments& a) { return a.fixed_width && a.delimiter; },
     "--fixed-width and --delimiter cannot be used together"},
    {[](const Arguments& a) { return a.expect && !a.report; }, "--expect needs --report"},
    {[](const Arguments& a) { return a.max_lines && !a.report && !a.findings && !a.format; },
     "--max-lines needs --report, --findings or --format"},
    {[](const Arguments& a) { return a.json && a.findings; },
     "--findings cannot be used with --json, which has the findings with --report"},
    {[](const Arguments& a) { return a.json && a.format; },
     "--format cannot be used with --json, which has the findings with --report"},
    {[](const Arguments& a) { return a.findings && a.format; },
     "--findings and --format cannot be used together"},
    {[](const Arguments& a) { return a.header && a.fixed_width; },
     "--header cannot be used with --fixed-width"},
    {[](const Arguments& a) { return a.csv && (a.delimiter || a.quote); },
     "--csv already sets the delimiter and the quote; give them without it"},
    {[](const Arguments& a) { return a.fixed_width && (a.quote || a.csv); },
     "--fixed-width cannot be used with --quote or --csv"},
    {[](const Arguments& a) { return a.escape && !a.quote && !a.csv; },
     "--escape needs --quote or --csv"},
    {[](const Arguments& a) { return a.skip_initial_space && !a.quote && !a.csv; },
     "--skip-initial-space needs --quote or --csv: without a quote a space changes nothing"},
};

}  // namespace

std::string conflict(const Arguments& given) {
  // With --sniff --delimiter auto --quote Q, the sniff check runs before kCheckRules, so the
  // answer names --delimiter as refused by --sniff and not the rule about delimiter auto.
  if (const char* why = first_broken(kInputRules, given)) return why;
  if (given.sniff) {
    if (const char* option = refused_by_sniff(given))
      return std::string("--sniff cannot be used with ") + option;
  }
  if (const char* why = first_broken(kCheckRules, given)) return why;
  // An empty string is what callers read as no conflict.
  return {};
}

}  // namespace cli::args
