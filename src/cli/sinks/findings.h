// Findings: each way a file's structure goes wrong, with a stable code, a level, its count and
// its first places, made from a report's figures. The codes are an interface: scripts and CI
// match them, so they never change meaning.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "args/options.h"
#include "sinks/report.h"
#include "text/text.h"

namespace cli {

// "LF", "CR LF", "CR"; "none" for the last line's.
const char* break_text(check::Break ending);

enum class Level { Error, Warning, Info };
const char* level_word(Level level);  // "error", "warning", "info"

// The codes, in the order findings are listed: errors, then warnings, then information.
struct Code {
  const char* code;
  Level level;
};
const std::vector<Code>& finding_codes();
bool known_code(std::string_view code);

struct Where {
  std::uint64_t line = 0;
  std::optional<std::uint64_t> record, byte, column;
  std::optional<std::uint64_t> field;  // the column's number, for the names of columns
  std::string message;                 // what is wrong here, in words
};

struct Finding {
  const char* code = "";
  Level level = Level::Error;
  std::uint64_t count = 0;
  std::vector<Where> first;    // at most --max-lines
  std::uint64_t trailing = 0;  // blank-line: the empty lines at the end, counted apart
};

// The header's names: the first record's fields, unquoted, as UTF-8.
std::vector<std::string> column_names(std::string_view bytes, check::Encoding encoding,
                                      const check::text::FieldRule& rule);

// The findings of a file read to its end, less those --ignore leaves out. names: the
// columns' names with --header.
std::vector<Finding> findings_of(const Figures& f, const Settings& settings,
                                 const std::vector<std::string>& names);

// The findings that fail the file: with --findings, --format github or --strict those of level
// error, as a compiler's errors fail a build; with --strict the warnings too.
std::vector<const Finding*> failing(const std::vector<Finding>& findings, const Settings& settings);

// The line after the answer when findings fail a file its answer passes: "strict: 24
// ill-formed (warning)", "errors: 3 stray-quote (error)". Empty when none do.
std::string failing_line(const std::vector<Finding>& findings, const Settings& settings);

// --report's lines: one a finding, after "findings:".
void report_findings(const std::vector<Finding>& findings, std::vector<std::string>& out);

// --findings: "FILE:LINE:COLUMN: error: stray quote [stray-quote]", a line for each place;
// --format github: "::error file=F,line=N,col=C,title=CODE::text".
std::string finding_lines(const std::vector<Finding>& findings, const std::string& file,
                          bool github);

}  // namespace cli
