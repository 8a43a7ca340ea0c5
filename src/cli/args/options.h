// The command line of ordano-check: what it asks for, and the help text made from the same
// option table, so the two cannot disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"

namespace cli {

constexpr int kSeemsOk = 0;
constexpr int kLineDiffers = 1;
constexpr int kCannotCheck = 2;

// Where the report's expected value comes from.
enum class ExpectFrom { FirstLine, Given, Common };

struct Settings {
  bool fixed_width = false;
  bool quiet = false;
  bool report = false;
  bool json = false;
  bool decompress = true;
  std::u16string delimiters = u",";         // UTF-16 units; empty: the engine's "specify delimiter"
  std::string delimiter_text = ",";         // the same in UTF-8, for the output ('tab' is a tab)
  std::optional<char16_t> quote;            // the quoted-field mode's quote character
  std::string quote_text;                   // as given, UTF-8, for the output
  std::optional<char16_t> escape;           // with the quote: makes the next character literal
  bool skip_initial_space = false;          // with the quote: spaces that start a field are no part
  std::optional<char16_t> comment;          // a line that starts with it is a comment
  std::string comment_text;                 // as given, UTF-8, for the output
  std::optional<check::Encoding> encoding;  // --encoding: the bytes' encoding, whatever the mark
  bool skip_given = false;                  // --skip: skip_lines is the user's, not the sniffer's
  ExpectFrom expect_from = ExpectFrom::FirstLine;
  std::uint64_t expect = 0;  // with ExpectFrom::Given
  std::uint64_t max_lines = 10;
  std::vector<std::string> files;  // "-" is standard input
  // Many files: folders walked, names read from a list, several checked at once.
  bool recursive = false;
  bool follow = false;  // links to folders, in a walk
  std::vector<std::string> include, exclude;
  std::vector<std::string> include_any_case;  // --iinclude: as --include, case folded
  std::optional<std::string> files_from;      // "-" is standard input
  bool null_separated = false;
  unsigned jobs = 0;  // 0: one for each CPU the process may use
  bool summary = false;
  // --valid, --invalid, --rejects: where each input's rows go; "-" is standard output.
  std::optional<std::string> valid_out, invalid_out, rejects_out;
  bool sync_out = false;  // --sync: each OUT reaches the disk before it is renamed into place
  // Dialect detection: --sniff prints each file's dialect instead of checking it; with
  // --delimiter auto (and --csv auto, auto_quote too) each file is checked with the dialect found.
  bool sniff = false;
  bool auto_delimiter = false;
  bool auto_quote = false;
  // --skip, or set from the dialect found: the lines above the table, which the check passes
  // over.
  std::uint64_t skip_lines = 0;
  // Findings (findings.h): --findings prints a line for each place, --format github a workflow
  // command; --strict fails a file with an error or a warning; --ignore leaves codes out;
  // --header takes the first record as the columns' names.
  bool findings_lines = false;
  bool github = false;
  bool strict = false;
  std::vector<std::string> ignore;
  bool header = false;
  std::uint64_t finding_places = 10;  // the first places of each finding kept: --max-lines
  // Whether the file is read to its end for its findings.
  bool wants_findings() const { return report || findings_lines || github || strict; }
};

// The largest --jobs.
constexpr unsigned kMaxJobs = 1024;

// The largest --max-lines: the differing lines a report shows are kept in memory.
constexpr std::uint64_t kMaxLinesLimit = 1000;

struct Parsed {
  std::optional<Settings> settings;  // set when there is something to check
  std::string out;                   // --help or --version text for standard output
  std::string error;                 // a usage error, for standard error
  int status = kSeemsOk;             // when settings is empty
};

// Decimal digits only, all of the text; nothing for anything else or a value beyond 64 bits.
std::optional<std::uint64_t> whole_number(std::string_view text);

// args are UTF-8, the program name first.
Parsed parse(const std::vector<std::string>& args);

}  // namespace cli
