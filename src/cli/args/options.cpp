/*
 * Turns the program's argv into Settings, or into the text of the help, the version or a usage
 * error. parse rewrites argv for CLI11 in for_cli11, binds each option to a field of Arguments in
 * declare and lets CLI11 fill those fields. It answers --help and --version before anything is
 * checked. settings_from refuses conflicting options, copies the flags and converts each value
 * through a set_ function, in an order where later setters read what earlier ones stored (the
 * quote after the delimiter, the escape and the comment after the quote). Every error reaches the
 * user through usage_error, with values quoted by shown_value.
 */
#include "args/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "inputs/glob.h"
#include "sinks/findings.h"
#include "unicode.h"

#ifndef ORDANO_VERSION_TEXT
#error "ORDANO_VERSION_TEXT must be defined by the build"
#endif

namespace cli {
namespace {

// Printed first by help_text, before kAbout and the option lines.
constexpr const char* kUsage =
    "Usage: ordano-check [--quiet] [--fixed-width | --delimiter CHAR [--quote CHAR] | --csv]\n"
    "                    [--json] [--report [--expect N|common] [--max-lines N]]\n"
    "                    [--findings | --format FORMAT] [--strict] [--ignore CODES]\n"
    "                    [--header]\n"
    "                    [--escape CHAR] [--skip-initial-space] [--comment CHAR]\n"
    "                    [--skip N] [--encoding NAME] [--no-decompress]\n"
    "                    [--recursive [--follow] [--include GLOB] [--iinclude GLOB]\n"
    "                                [--exclude GLOB]]\n"
    "                    [--files-from LIST [--null]] [--jobs N] [--summary]\n"
    "                    [--valid OUT] [--invalid OUT] [--rejects OUT] [--sync]\n"
    "                    [--] FILE...\n"
    "       ordano-check --sniff [--json] [many-files options] [--] FILE...\n"
    "       ordano-check --help | -h\n"
    "       ordano-check --version\n";

constexpr const char* kAbout =
    "Checks that every line of each FILE has the same number of fields (delimited, the default,\n"
    "by comma) or the same length (fixed width). FILE - is standard input.\n"
    "With --recursive, a FILE that is a folder stands for the files in it.\n";

// Appended at the end of the help, after the option lines.
constexpr const char* kExitStatus =
    "Exit status: 0 every file seems OK, 1 a line differs, the first line has no delimiter or\n"
    "a quote is never closed (with --strict also a finding of level error or warning), 2 a file\n"
    "could not be checked; with several files, the worst of them.\n";

// Upper-case hex padded with zeros to at least digits: hex(0x9, 2) is "09", and a wider value
// keeps all its digits, as hex(0x1F600, 4) gives "1F600".
std::string hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

using check::unicode::next_code_point;

// An option's value as an error message quotes it: ill-formed bytes and the bytes of control
// characters as \xHH, so that the message is UTF-8 and nothing in it acts on the terminal.
std::string shown_value(std::string_view text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    // Each turn takes one well-formed sequence or one maximal ill-formed part, so the escaping
    // goes by sequence and never splits the bytes of a good character.
    const auto cp = next_code_point(text, at);
    // Printable characters keep their original bytes; C0 controls, DEL and C1 controls (7F..9F) do
    // not. Example: a tab gives \x09, and U+0085, bytes C2 85, gives \xC2\x85.
    if (cp && *cp >= 0x20 && !(*cp >= 0x7F && *cp <= 0x9F)) {
      shown += text.substr(start, at - start);
    } else {
      for (std::size_t i = start; i < at; ++i)
        shown += "\\x" + hex(static_cast<unsigned char>(text[i]), 2);
    }
  }
  return shown;
}

// LF and CR end lines and records wherever they are, so neither can be a delimiter or a quote.
bool is_line_break(const std::u16string& units) {
  // Only a value of a single unit can match; a longer one is never taken as a line break here.
  return units.size() == 1 && (units[0] == u'\n' || units[0] == u'\r');
}

// The help text, its option lines made from the option table itself.
std::string help_text(const CLI::App& app) {
  std::string text = std::string(kUsage) + kAbout + "\n";
  for (const CLI::Option* option : app.get_options()) {
    // FILE is a positional and is left out of the option lines.
    if (option->get_positional()) continue;
    std::string names = "  ";
    // Without a short name, four spaces keep the long name in line with those written after "-x,
    // ".
    if (!option->get_snames().empty()) {
      names += "-" + option->get_snames().front() + ", ";
    } else {
      names += "    ";
    }
    names += "--" + option->get_lnames().front();
    if (!option->get_option_text().empty()) names += " " + option->get_option_text();
    const std::string& about = option->get_description();
    std::size_t start = 0;
    // Writes one output line for each line of the description, split at '\n'. When start equals
    // the size, the loop still runs once, so an empty description still prints its names.
    for (bool first = true; start <= about.size(); first = false) {
      std::size_t end = about.find('\n', start);
      if (end == std::string::npos) end = about.size();
      std::string lead = first ? names : std::string();
      // The names fill a field of 26 columns: "  -d, --delimiter CHAR" (22 columns) is padded to
      // 26, while names of 26 columns or more keep their own line and the description starts on
      // the next line, indented 26.
      if (lead.size() < 26) {
        lead.resize(26, ' ');
      } else {
        lead += "\n" + std::string(26, ' ');
      }
      text += lead + about.substr(start, end - start) + "\n";
      // end + 1 steps over the '\n'; after the last line, start is past the size and the loop
      // ends.
      start = end + 1;
    }
  }
  return text + "\n" + kExitStatus;
}

struct Character {
  // Empty whenever error is set. Otherwise it holds one unit for a character up to U+FFFF, or a
  // surrogate pair of two units above it.
  std::u16string units;
  std::string error;  // in words that follow the option's name: "'TEXT' is ..."
};

// text as UTF-16 units when it is one character ('tab' is a tab), or why it is not one.
Character one_character(const std::string& text) {
  Character result;
  // Checked before decoding, so 'tab' counts as one character, not three.
  if (text == "tab") {
    result.units.push_back(u'\t');
    return result;
  }
  std::vector<char32_t> points;
  bool ill_formed = false;
  // Decodes the whole text even after an ill-formed part, because next_code_point resumes after
  // it; any such part leads to the error below.
  for (std::size_t at = 0; at < text.size();) {
    if (const auto cp = next_code_point(text, at)) {
      points.push_back(*cp);
    } else {
      ill_formed = true;
    }
  }
  const std::string shown = shown_value(text);
  if (ill_formed) {
    // Ill-formed bytes take precedence over the count, so text that mixes both is reported as not
    // UTF-8.
    result.error = "'" + shown + "' is not UTF-8 text; give one character";
    return result;
  }
  if (points.size() > 1) {
    std::string parts;
    for (std::size_t i = 0; i < points.size() && i < 8; ++i) {
      if (i > 0) parts += " + ";
      const char32_t cp = points[i];
      // Printable ASCII shows as itself; a space, a control or anything beyond ASCII shows as U+
      // and at least four hex digits. Example: 'ab' gives 2 characters (a + b), and only the first
      // eight are listed.
      parts += cp > 0x20 && cp < 0x7F ? std::string(1, static_cast<char>(cp)) : "U+" + hex(cp, 4);
    }
    if (points.size() > 8) parts += " + ...";
    result.error = "'" + shown + "' is " + std::to_string(points.size()) + " characters (" + parts +
                   "); give one";
    return result;
  }
  // Reached with exactly one code point, or with none for empty text, which returns neither units
  // nor an error.
  for (const char32_t cp : points) check::unicode::append_utf16(result.units, cp);
  return result;
}

Parsed usage_error(const std::string& what) {
  Parsed parsed;
  parsed.error = "ordano-check: " + what + "\nTry 'ordano-check --help' for more information.\n";
  // The message names the program and points to --help; the status is kCannotCheck.
  parsed.status = kCannotCheck;
  return parsed;
}

Parsed answer(std::string out) {
  Parsed parsed;
  // Only out is filled, as for the text of --help and --version.
  parsed.out = std::move(out);
  return parsed;
}

// The arguments as given, which CLI11 fills in; nothing here is checked against anything yet.
struct Arguments {
  bool fixed_width = false;
  bool csv = false;
  bool report = false;
  bool json = false;
  bool no_decompress = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
  bool recursive = false;
  bool follow = false;
  bool null = false;
  bool summary = false;
  bool sniff = false;
  bool csv_auto = false;  // --csv auto, taken out before CLI11 sees it
  bool skip_initial_space = false;
  // Each optional is empty when its option was not given, and holds an empty string when the
  // option was given empty, as --valid= becomes after for_cli11.
  std::optional<std::string> delimiter, quote, escape, expect, max_lines, files_from, jobs;
  std::optional<std::string> comment, skip, encoding;
  std::optional<std::string> valid, invalid, rejects;
  bool sync = false;
  bool findings = false;
  bool strict = false;
  bool header = false;
  std::optional<std::string> format, ignore;
  std::vector<std::string> include, exclude, iinclude;
  std::vector<std::string> files;
};

// The encodings --encoding takes, for the help and for an unknown name's error.
std::string encoding_list(const char* between, std::size_t width) {
  std::string text, line;
  // Aliases are added for two encodings only, so the list shows both names for them.
  for (const check::Encoding e : check::declarable_encodings()) {
    std::string name = check::encoding_name(e);
    if (e == check::Encoding::Iso8859_1) name += " (latin1)";
    if (e == check::Encoding::Windows1252) name += " (cp1252)";
    // Breaks the line before a name that would take it past width, counting two columns for the
    // separator whatever between is, and ends the broken line with a comma.
    if (!line.empty() && line.size() + 2 + name.size() > width) {
      text += line + ",\n";
      line.clear();
    } else if (!line.empty()) {
      line += between;
    }
    line += name;
  }
  return text + line;
}

// The option table, in the order the help lists it.
void declare(CLI::App& app, Arguments& given) {
  // With no name, CLI11 removes its built-in help flag, so -h,--help below is an ordinary flag
  // that sets given.help and throws nothing.
  app.set_help_flag();  // listed with the others, last, as the manual page has it
  // An option with a value, named VALUE in the help; given twice, the last one counts.
  const auto valued = [&app](const char* names, std::optional<std::string>& value, const char* help,
                             const char* shown) {
    // option_text is what help_text prints after the names; TakeLast makes --skip 1 --skip 2 keep
    // 2.
    app.add_option(names, value, help)
        ->option_text(shown)
        ->type_name(shown)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  };
  app.add_flag("-f,--fixed-width", given.fixed_width,
               "check that all non-empty lines have the same length");
  valued("-d,--delimiter", given.delimiter,
         "fields are separated by CHAR, one character, or 'tab'; 'auto'\n"
         "finds it in each file's first bytes",
         "CHAR");
  valued("--quote", given.quote,
         "a field between two CHARs may hold delimiters and line breaks;\n"
         "a doubled CHAR inside is a literal one",
         "CHAR");
  valued("--escape", given.escape,
         "with --quote or --csv: CHAR makes the character after it literal\n"
         "(a quote, a delimiter or a line break), as in \\\" written by\n"
         "database exports",
         "CHAR");
  app.add_flag("--skip-initial-space", given.skip_initial_space,
               "with --quote or --csv: spaces after a delimiter are no part of\n"
               "the field, so a quote after them opens a quoted field (a, \"b\")");
  valued("--comment", given.comment,
         "a line whose first character is CHAR is a comment: passed over\n"
         "as an empty line is, and kept by --valid as it stands",
         "CHAR");
  valued("--skip", given.skip, "pass over the first N lines, as a title above the table", "N");
  // Static, so the list is built once however often declare runs; help_text prints its second and
  // later lines under the field of 26 columns.
  static const std::string encodings =
      "read the bytes as NAME, whatever a byte-order mark says (in any\n"
      "case, common aliases too):\n" +
      encoding_list(", ", 62);
  valued("--encoding", given.encoding, encodings.c_str(), "NAME");
  app.add_flag("--csv", given.csv,
               "short for --delimiter , --quote '\"'; --csv auto finds the\n"
               "delimiter and the quote in each file's first bytes");
  app.add_flag("--sniff", given.sniff,
               "print each file's dialect (delimiter, quote, escape, line\n"
               "break, encoding, header, lines above the table, fields) found\n"
               "in its first bytes, instead of checking it");
  app.add_flag("-r,--report", given.report,
               "read each file to its end and print a summary: encoding, lines,\n"
               "line breaks, the lines that differ and the spread of values");
  valued("-e,--expect", given.expect,
         "with --report: compare with N, or with the most common value,\n"
         "instead of the first non-empty line",
         "N|common");
  valued("-m,--max-lines", given.max_lines,
         "with --report: show the first N lines that differ (default 10,\n"
         "at most 1000)",
         "N");
  app.add_flag("-j,--json", given.json, "print one JSON object per file, one per line");
  app.add_flag("--findings", given.findings,
               "read each file to its end and print a line for each place where\n"
               "its structure goes wrong, as FILE:LINE:COLUMN: LEVEL: TEXT [CODE]");
  valued("--format", given.format,
         "text (the default), or github: the findings as GitHub Actions\n"
         "workflow commands, so that they show on the lines of a pull request",
         "FORMAT");
  app.add_flag("--strict", given.strict,
               "a file with a finding of level error or warning fails (exit 1)");
  valued("--ignore", given.ignore, "leave out the findings of these codes, separated by commas",
         "CODES");
  app.add_flag("--header", given.header,
               "the first non-empty line names the columns: check the names, and\n"
               "name the columns in the findings");
  valued("--valid", given.valid,
         "read each file to its end and write the lines that have the\n"
         "expected value (and the empty ones) to OUT, byte for byte;\n"
         "- is standard output, and the answers go to standard error",
         "OUT");
  valued("--invalid", given.invalid,
         "the same with the lines that differ, after the file's\n"
         "byte-order mark (none when no line differs: it stays empty)",
         "OUT");
  valued("--rejects", given.rejects,
         "one JSON object per line that differs: file, line, byte, value,\n"
         "expected, code and its text",
         "OUT");
  app.add_flag("--sync", given.sync,
               "with --valid, --invalid or --rejects: wait until each OUT is on\n"
               "the disk before renaming it into place, so that it survives a\n"
               "crash of the system that follows");
  app.add_flag("--no-decompress", given.no_decompress,
               "read compressed files as the bytes they are stored as");
  app.add_flag("-R,--recursive", given.recursive,
               "a FILE that is a folder: check every file in it and below, in\n"
               "name order, leaving out hidden ones (names starting with .)");
  app.add_flag("-L,--follow", given.follow,
               "with --recursive: follow symbolic links to folders too");
  // Each given once stands for itself, so that a FILE after it is not taken as a second one.
  const auto globs = [&app](const char* names, std::vector<std::string>& values, const char* help) {
    // allow_extra_args(false) takes one value per occurrence, so in --include *.csv data the data
    // stays a FILE; TakeAll keeps the values of every occurrence.
    app.add_option(names, values, help)
        ->option_text("GLOB")
        ->type_name("GLOB")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  };
  globs("--include", given.include,
        "with --recursive: check only the files that match GLOB (may be\n"
        "repeated); *, ?, [...] within a name, ** across folders; without\n"
        "a /, GLOB matches the file's name at any depth");
  globs("--iinclude", given.iinclude,
        "with --recursive: as --include, in any case (*.csv matches\n"
        "DATA.CSV too)");
  globs("--exclude", given.exclude,
        "with --recursive: leave out the files and folders that match\n"
        "GLOB (may be repeated); it wins over --include");
  valued("--files-from", given.files_from,
         "check the files named in LIST too, one a line; - is standard input", "LIST");
  app.add_flag("-0,--null", given.null, "with --files-from: the names are separated by NUL bytes");
  valued("--jobs", given.jobs,
         "check up to N files at once (default: one for each CPU); the\n"
         "results still come in the order of the files",
         "N");
  app.add_flag("--summary", given.summary,
               "end with one line that counts the files by their answer");
  app.add_flag("-q,--quiet", given.quiet, "show no progress line, even on a terminal");
  app.add_flag("-h,--help", given.help, "show this help and exit");
  app.add_flag("--version", given.version, "show the version and exit");
  // A positional, so it collects every argument that no option takes, including those after --.
  app.add_option("FILE", given.files, "the files to check; - is standard input");
}

// The arguments as CLI11's parse() takes them: without the program name, last first. --csv is
// a flag, but "--csv auto" and "--csv=auto" give it a value, which is taken out here.
std::vector<std::string> for_cli11(const std::vector<std::string>& args, bool& csv_auto) {
  std::vector<std::string> reversed;
  bool options_done = false;
  // Starts at 1 to leave out the program name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Set on "--" itself, which is still passed on, so CLI11 sees the end of the options too.
    if (arg == "--") options_done = true;
    if (!options_done &&
        (arg == "--csv=auto" || (arg == "--csv" && i + 1 < args.size() && args[i + 1] == "auto"))) {
      csv_auto = true;
      reversed.push_back("--csv");
      if (arg == "--csv") ++i;
      continue;
    }
    // CLI11 reads "--name=" as "--name" followed by the next argument; here it is an empty value.
    if (!options_done && arg.size() > 3 && arg.rfind("--", 0) == 0 && arg.back() == '=') {
      reversed.push_back(arg.substr(0, arg.size() - 1));
      reversed.push_back("");
    } else {
      reversed.push_back(arg);
    }
  }
  // CLI11's overload of parse that takes a vector expects the arguments last first.
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

// Options of the inputs that cannot go together, or that need another; empty when none.
std::string input_conflict(const Arguments& given) {
  if (given.files.empty() && !given.files_from) return "no FILE given";
  // A second read of standard input would find it used up and call it empty.
  if (std::count(given.files.begin(), given.files.end(), "-") > 1)
    return "- (standard input) can be given only once";
  if (given.files_from == "-" && std::count(given.files.begin(), given.files.end(), "-") > 0)
    return "--files-from - reads standard input; - cannot be a FILE as well";
  if (!given.recursive && (given.follow || !given.include.empty() || !given.iinclude.empty() ||
                           !given.exclude.empty())) {
    // When several of these options are given without --recursive, the message names the first of
    // them in this order.
    return std::string(given.follow              ? "--follow"
                       : !given.include.empty()  ? "--include"
                       : !given.iinclude.empty() ? "--iinclude"
                                                 : "--exclude") +
           " needs --recursive";
  }
  if (given.null && !given.files_from) return "--null needs --files-from";
  for (const auto& [option, out] :
       {std::pair{"--valid", &given.valid}, std::pair{"--invalid", &given.invalid},
        std::pair{"--rejects", &given.rejects}}) {
    if (*out && (*out)->empty()) return std::string(option) + " needs a file name, or -";
  }
  if (given.sync && !given.valid && !given.invalid && !given.rejects)
    return "--sync needs --valid, --invalid or --rejects";
  // An unset optional compares unequal to "-", so only the OUTs actually given as - count.
  if ((given.valid == "-") + (given.invalid == "-") + (given.rejects == "-") > 1)
    return "only one of --valid, --invalid and --rejects can be - (standard output)";
  return {};
}

// --sniff checks nothing, so the options of a check cannot go with it.
std::string sniff_conflict(const Arguments& given) {
  if (given.sniff) {
    const std::pair<bool, const char*> check_options[] = {
        {given.fixed_width, "--fixed-width"},
        {given.delimiter.has_value(), "--delimiter"},
        {given.quote.has_value(), "--quote"},
        {given.escape.has_value(), "--escape"},
        {given.skip_initial_space, "--skip-initial-space"},
        {given.comment.has_value(), "--comment"},
        {given.skip.has_value(), "--skip"},
        {given.encoding.has_value(), "--encoding"},
        {given.csv, "--csv"},
        {given.report, "--report"},
        {given.expect.has_value(), "--expect"},
        {given.max_lines.has_value(), "--max-lines"},
        {given.summary, "--summary"},
        {given.findings, "--findings"},
        {given.format.has_value(), "--format"},
        {given.strict, "--strict"},
        {given.ignore.has_value(), "--ignore"},
        {given.header, "--header"},
        // It reads no row, so an OUT would be emptied.
        {given.valid.has_value(), "--valid"},
        {given.invalid.has_value(), "--invalid"},
        {given.rejects.has_value(), "--rejects"},
        {given.sync, "--sync"}};
    for (const auto& [set, name] : check_options) {
      if (set) return std::string("--sniff cannot be used with ") + name;
    }
  }
  // Sits outside the --sniff block, so this rule holds with or without --sniff; it is checked only
  // after the sniff rules.
  if (given.delimiter == "auto" && given.quote)
    return "--delimiter auto cannot be used with --quote; --csv auto finds the quote too";
  return {};
}

// The same of the check's options, after those of the inputs.
std::string conflict(const Arguments& given) {
  // The input conflicts come before the sniff and check ones, so a command line with no FILE
  // always gets "no FILE given".
  if (std::string why = input_conflict(given); !why.empty()) return why;
  if (std::string why = sniff_conflict(given); !why.empty()) return why;
  if (given.fixed_width && given.delimiter)
    return "--fixed-width and --delimiter cannot be used together";
  if (given.expect && !given.report) return "--expect needs --report";
  const bool places = given.report || given.findings || given.format;
  if (given.max_lines && !places) return "--max-lines needs --report, --findings or --format";
  // With both --findings and --format given, the message names --findings.
  if (given.json && (given.findings || given.format))
    return std::string(given.findings ? "--findings" : "--format") +
           " cannot be used with --json, which has the findings with --report";
  if (given.findings && given.format) return "--findings and --format cannot be used together";
  if (given.header && given.fixed_width) return "--header cannot be used with --fixed-width";
  if (given.csv && (given.delimiter || given.quote))
    return "--csv already sets the delimiter and the quote; give them without it";
  if (given.fixed_width && (given.quote || given.csv))
    return "--fixed-width cannot be used with --quote or --csv";
  if (given.escape && !given.quote && !given.csv) return "--escape needs --quote or --csv";
  if (given.skip_initial_space && !given.quote && !given.csv)
    return "--skip-initial-space needs --quote or --csv: without a quote a space changes nothing";
  return {};
}

// Each of these sets its part of settings from the text given, or says why it cannot.

std::string set_delimiter(const std::string& text, Settings& settings) {
  if (text == "auto") {  // each file's own; the default until one is found
    // Only the flag is set; the delimiters stay as Settings holds them.
    settings.auto_delimiter = true;
    return {};
  }
  Character delimiter = one_character(text);
  if (!delimiter.error.empty()) return "delimiter " + delimiter.error;
  // Runs after one_character, so a code point above U+FFFF is kept as its two units; only a single
  // LF or CR is refused.
  if (is_line_break(delimiter.units))
    return "delimiter '" + shown_value(text) + "' is a line break; give another character";
  settings.delimiters = std::move(delimiter.units);
  // Keeps the text as given, with 'tab' replaced by the tab character itself.
  settings.delimiter_text = text == "tab" ? "\t" : text;
  return {};
}

std::string set_expect(const std::string& text, Settings& settings) {
  if (text == "common") {
    settings.expect_from = ExpectFrom::Common;
    return {};
  }
  const auto n = whole_number(text);
  // whole_number refuses signs, spaces and values beyond 64 bits, and 0 is refused here as well;
  // 'common' was handled above.
  if (!n || *n == 0)
    return "--expect takes a whole number from 1, or 'common', not '" + shown_value(text) + "'";
  settings.expect_from = ExpectFrom::Given;
  settings.expect = *n;
  return {};
}

std::string set_max_lines(const std::string& text, Settings& settings) {
  const auto n = whole_number(text);
  // 0 is allowed here, unlike for --expect; the upper bound is kMaxLinesLimit.
  if (!n || *n > kMaxLinesLimit) {
    return "--max-lines takes a whole number from 0 to " + std::to_string(kMaxLinesLimit) +
           ", not '" + shown_value(text) + "'";
  }
  settings.max_lines = *n;
  return {};
}

std::string set_format(const std::string& text, Settings& settings) {
  if (text == "github") {
    // Only 'github' sets a flag; 'text' leaves github as Settings holds it.
    settings.github = true;
  } else if (text != "text") {
    return "--format takes text or github, not '" + shown_value(text) + "'";
  }
  return {};
}

// Codes separated by commas; each must be one of the findings'.
std::string set_ignore(const std::string& text, Settings& settings) {
  std::size_t start = 0;
  for (;;) {
    // A find that returns npos becomes text.size(), so the last code runs to the end of the text.
    // Example 'A,B': A spans 0 to 1, then B spans 2 to 3, which is the size, so the function
    // returns.
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string code = text.substr(start, end - start);
    // Every piece is looked up, an empty one too (all of '' or the middle of 'A,,B'); a code given
    // twice is appended twice.
    if (!known_code(code)) {
      std::string codes;
      for (const Code& c : finding_codes()) {
        if (!codes.empty()) codes += ", ";
        codes += c.code;
      }
      return "--ignore: '" + shown_value(code) + "' is no finding's code; they are " + codes;
    }
    settings.ignore.push_back(code);
    if (end == text.size()) return {};
    start = end + 1;
  }
}

std::string set_jobs(const std::string& text, Settings& settings) {
  const auto n = whole_number(text);
  // Both 0 and values above kMaxJobs are refused, so the cast below sees at most kMaxJobs.
  if (!n || *n == 0 || *n > kMaxJobs) {
    return "--jobs takes a whole number from 1 to " + std::to_string(kMaxJobs) + ", not '" +
           shown_value(text) + "'";
  }
  settings.jobs = static_cast<unsigned>(*n);
  return {};
}

// After the delimiter, which the quote must not be.
std::string set_quote(const std::string& text, Settings& settings) {
  const Character quote = one_character(text);
  if (!quote.error.empty()) return "--quote: " + quote.error;
  // One UTF-16 unit that is neither a line break nor the delimiter.
  const std::u16string& units = quote.units;
  // A character above U+FFFF has two units and is refused. The delimiters were stored before this
  // runs, so --delimiter ';' --quote ';' is refused here.
  if (units.size() != 1 || is_line_break(units) ||
      settings.delimiters.find(units[0]) != std::u16string::npos) {
    return "the quote '" + shown_value(text) +
           "' must be one character up to U+FFFF, not a line break or the delimiter";
  }
  settings.quote = units[0];
  settings.quote_text = text == "tab" ? "\t" : text;  // as the delimiter's: the character
  return {};
}

std::string set_escape(const std::string& text, Settings& settings) {
  const Character escape = one_character(text);
  if (!escape.error.empty()) return "--escape: " + escape.error;
  // One UTF-16 unit that is no line break, delimiter or quote (a doubled quote needs none).
  const std::u16string& units = escape.units;
  // settings.quote is already set, because set_escape runs after set_quote; with --csv and no
  // --quote it holds the double quote.
  if (units.size() != 1 || is_line_break(units) ||
      settings.delimiters.find(units[0]) != std::u16string::npos || units[0] == settings.quote) {
    return "the escape '" + shown_value(text) +
           "' must be one character up to U+FFFF, not a line break, the delimiter or the quote";
  }
  settings.escape = units[0];
  return {};
}

// After the delimiter and the quote, which the comment must not be.
std::string set_comment(const std::string& text, Settings& settings) {
  const Character comment = one_character(text);
  if (!comment.error.empty()) return "--comment: " + comment.error;
  const std::u16string& units = comment.units;
  // Compares against the delimiter and the quote as set_delimiter and set_quote left them.
  if (units.size() != 1 || is_line_break(units) ||
      settings.delimiters.find(units[0]) != std::u16string::npos || units[0] == settings.quote) {
    return "the comment character '" + shown_value(text) +
           "' must be one character up to U+FFFF, not a line break, the delimiter or the quote";
  }
  settings.comment = units[0];
  settings.comment_text = text == "tab" ? "\t" : text;
  return {};
}

std::string set_skip(const std::string& text, Settings& settings) {
  const auto n = whole_number(text);
  // 0 is allowed, and skip_given records that --skip was given even then.
  if (!n) return "--skip takes a whole number of lines, not '" + shown_value(text) + "'";
  settings.skip_lines = *n;
  settings.skip_given = true;
  return {};
}

std::string set_encoding(const std::string& text, Settings& settings) {
  const std::optional<check::Encoding> encoding = check::encoding_named(text);
  if (!encoding) {
    // A width of 1000 keeps the list from wrapping unless it runs longer than 1000 columns.
    return "--encoding: '" + shown_value(text) + "' is no encoding known here; they are " +
           encoding_list(", ", 1000);
  }
  settings.encoding = encoding;
  return {};
}

// Spaces passed over before a field cannot also separate the fields.
std::string check_initial_space(const Settings& settings) {
  // Runs after set_delimiter, so a space given as the delimiter together with --skip-initial-space
  // is refused.
  if (settings.skip_initial_space && settings.delimiters.find(u' ') != std::u16string::npos)
    return "--skip-initial-space cannot be used with a space as the delimiter";
  return {};
}

Parsed settings_from(const Arguments& given) {
  // Conflicts are checked first, so no value is ever checked for an option that cannot be used at
  // all.
  if (const std::string wrong = conflict(given); !wrong.empty()) return usage_error(wrong);
  Settings settings;
  settings.fixed_width = given.fixed_width;
  settings.quiet = given.quiet;
  settings.report = given.report;
  settings.json = given.json;
  settings.decompress = !given.no_decompress;
  settings.files = given.files;
  settings.recursive = given.recursive;
  settings.follow = given.follow;
  settings.include = given.include;
  settings.include_any_case = given.iinclude;
  settings.skip_initial_space = given.skip_initial_space;
  settings.exclude = given.exclude;
  settings.files_from = given.files_from;
  settings.null_separated = given.null;
  settings.summary = given.summary;
  settings.valid_out = given.valid;
  settings.invalid_out = given.invalid;
  settings.rejects_out = given.rejects;
  settings.sync_out = given.sync;
  settings.sniff = given.sniff;
  settings.findings_lines = given.findings;
  settings.strict = given.strict;
  settings.header = given.header;
  // --csv auto sets both auto flags, while the --csv expansion below still stores ',' and the
  // double quote as the delimiter and the quote.
  settings.auto_delimiter = settings.auto_quote = given.csv_auto;
  // --csv is short for this delimiter and this quote.
  const auto delimiter = given.csv ? std::optional<std::string>(",") : given.delimiter;
  const auto quote = given.csv ? std::optional<std::string>("\"") : given.quote;
  std::string error;
  // Each setter runs only while no error is set, so the first failing value is the one reported,
  // and later setters can read what earlier ones stored.
  if (delimiter) error = set_delimiter(*delimiter, settings);
  if (error.empty() && given.expect) error = set_expect(*given.expect, settings);
  if (error.empty() && given.max_lines) error = set_max_lines(*given.max_lines, settings);
  // Copied after max_lines is parsed, so it holds the given count, or whatever max_lines holds
  // when --max-lines is absent.
  settings.finding_places = settings.max_lines;
  if (error.empty() && given.format) error = set_format(*given.format, settings);
  if (error.empty() && given.ignore) error = set_ignore(*given.ignore, settings);
  if (error.empty() && quote) error = set_quote(*quote, settings);
  if (error.empty() && given.escape) error = set_escape(*given.escape, settings);
  if (error.empty() && given.comment) error = set_comment(*given.comment, settings);
  if (error.empty() && given.skip) error = set_skip(*given.skip, settings);
  if (error.empty() && given.encoding) error = set_encoding(*given.encoding, settings);
  if (error.empty()) error = check_initial_space(settings);
  if (error.empty() && given.jobs) error = set_jobs(*given.jobs, settings);
  for (const auto& [option, globs] : {std::pair{"--include", &settings.include},
                                      std::pair{"--iinclude", &settings.include_any_case},
                                      std::pair{"--exclude", &settings.exclude}}) {
    for (const std::string& glob : *globs) {
      // glob_problem is asked only while no error exists; after that, problem stays empty, so the
      // first bad glob in the order include, iinclude, exclude is the one reported.
      const std::string problem = error.empty() ? glob_problem(glob) : "";
      if (!problem.empty())
        error = std::string(option) + " '" + shown_value(glob) + "': " + problem;
    }
  }
  // An error from any step above, glob or value, becomes the same usage error.
  if (!error.empty()) return usage_error(error);
  Parsed parsed;
  parsed.settings = std::move(settings);
  return parsed;
}

}  // namespace

std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t value = 0;
  // from_chars reads decimal digits only, with no sign, space or 0x: '007' is 7, and a value past
  // 64 bits gives result_out_of_range.
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The stop check refuses trailing text such as '12x'; empty text is refused explicitly.
  if (error != std::errc{} || stop != text.data() + text.size() || text.empty())
    return std::nullopt;
  return value;
}

Parsed parse(const std::vector<std::string>& args) {
  CLI::App app{"", "ordano-check"};
  Arguments given;
  declare(app, given);
  try {
    // for_cli11 writes given.csv_auto directly, because CLI11 never sees the auto value.
    app.parse(for_cli11(args, given.csv_auto));
  } catch (const CLI::ParseError& e) {
    // The message may quote an argument, so it goes through shown_value as option values do.
    return usage_error(shown_value(e.what()));  // it may quote an argument
  }
  // Help and version are answered before conflicts are checked, so --help with a conflicting set
  // of options still prints the help.
  if (given.help) return answer(help_text(app));
  // The version text is joined to the string literals at compile time; the #error above stops the
  // build when it is not defined.
  if (given.version) return answer("ordano-check " ORDANO_VERSION_TEXT "\n");
  return settings_from(given);
}

}  // namespace cli
