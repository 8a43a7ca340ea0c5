/*
 * Declares the command line's options with CLI11, runs argv through them into an Arguments, and
 * answers --help and --version itself before handing everything else to settings_from. parse binds
 * each option to a field of a fresh Arguments and rewrites argv with for_cli11: reversed, with the
 * value of --csv auto taken out and --name= split into a name and an empty value. CLI11 then fills
 * the fields, and any ParseError becomes a usage error with status kCannotCheck. help_text walks
 * the same table, so the help lists options in the order the declare_ functions add them.
 * encoding_list wraps the encoding names for both the --encoding help and its error.
 */
#include "args/arguments.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#ifndef ORDANO_VERSION_TEXT
#error "ORDANO_VERSION_TEXT must be defined by the build"
#endif

// The option table, the help text made from it, and the parse of argv through it.
namespace cli::args {
namespace {

// Fixed text, not made from the table, so it must be edited by hand when an option is added.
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

// The numbers are those of kSeemsOk, kLineDiffers and kCannotCheck.
constexpr const char* kExitStatus =
    "Exit status: 0 every file seems OK, 1 a line differs, the first line has no delimiter or\n"
    "a quote is never closed (with --strict also a finding of level error or warning), 2 a file\n"
    "could not be checked; with several files, the worst of them.\n";

// The help text, its option lines made from the option table itself.
std::string help_text(const CLI::App& app) {
  std::string text = std::string(kUsage) + kAbout + "\n";
  for (const CLI::Option* option : app.get_options()) {
    // The FILE positional has its own place in the usage lines, so it gets no option line.
    if (option->get_positional()) continue;
    std::string names = "  ";
    // Options without a short name get four spaces in place of "-x, ", so every long name starts
    // in the same column.
    if (!option->get_snames().empty()) {
      names += "-" + option->get_snames().front() + ", ";
    } else {
      names += "    ";
    }
    names += "--" + option->get_lnames().front();
    if (!option->get_option_text().empty()) names += " " + option->get_option_text();
    const std::string& about = option->get_description();
    std::size_t start = 0;
    // Each newline in a description starts a help line. start <= size keeps one line for an empty
    // description. For "a\nb" (size 3), the first pass prints "a", the second prints "b" and sets
    // start to 4, which ends the loop.
    for (bool first = true; start <= about.size(); first = false) {
      std::size_t end = about.find('\n', start);
      if (end == std::string::npos) end = about.size();
      std::string lead = first ? names : std::string();
      // Descriptions start at column 26. "  -m, --max-lines N" is 19 characters and is padded to
      // 26. "      --skip-initial-space" is exactly 26, so its description starts on the next
      // line, indented 26.
      if (lead.size() < 26) {
        lead.resize(26, ' ');
      } else {
        lead += "\n" + std::string(26, ' ');
      }
      text += lead + about.substr(start, end - start) + "\n";
      start = end + 1;
    }
  }
  return text + "\n" + kExitStatus;
}

// An option with a value, named VALUE in the help; given twice, the last one counts.
void valued(CLI::App& app, const char* names, std::optional<std::string>& value, const char* help,
            const char* shown) {
  // option_text and type_name are both set so the help shows CHAR or N rather than CLI11's own
  // type name. TakeLast keeps only the last of repeated values.
  app.add_option(names, value, help)
      ->option_text(shown)
      ->type_name(shown)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// Each given once stands for itself, so that a FILE after it is not taken as a second one.
void globs(CLI::App& app, const char* names, std::vector<std::string>& values, const char* help) {
  // allow_extra_args(false) lets each occurrence take a single value, while TakeAll keeps every
  // occurrence's value.
  app.add_option(names, values, help)
      ->option_text("GLOB")
      ->type_name("GLOB")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// The option table, in the order the help lists it, section by section: the dialect, what is
// printed, the rows out, the inputs, and the command's own.
void declare_dialect(CLI::App& app, Arguments& given) {
  app.add_flag("-f,--fixed-width", given.fixed_width,
               "check that all non-empty lines have the same length");
  valued(app, "-d,--delimiter", given.delimiter,
         "fields are separated by CHAR, one character, or 'tab'; 'auto'\n"
         "finds it in each file's first bytes",
         "CHAR");
  valued(app, "--quote", given.quote,
         "a field between two CHARs may hold delimiters and line breaks;\n"
         "a doubled CHAR inside is a literal one",
         "CHAR");
  valued(app, "--escape", given.escape,
         "with --quote or --csv: CHAR makes the character after it literal\n"
         "(a quote, a delimiter or a line break), as in \\\" written by\n"
         "database exports",
         "CHAR");
  app.add_flag("--skip-initial-space", given.skip_initial_space,
               "with --quote or --csv: spaces after a delimiter are no part of\n"
               "the field, so a quote after them opens a quoted field (a, \"b\")");
  valued(app, "--comment", given.comment,
         "a line whose first character is CHAR is a comment: passed over\n"
         "as an empty line is, and kept by --valid as it stands",
         "CHAR");
  valued(app, "--skip", given.skip, "pass over the first N lines, as a title above the table", "N");
  // Static, so the text is built once and outlives the call. Width 62 keeps the wrapped list
  // inside the help's lines.
  static const std::string encodings =
      "read the bytes as NAME, whatever a byte-order mark says (in any\n"
      "case, common aliases too):\n" +
      encoding_list(", ", 62);
  valued(app, "--encoding", given.encoding, encodings.c_str(), "NAME");
  // Declared as a plain flag. Its optional "auto" value never reaches CLI11, because for_cli11
  // removes it and sets csv_auto.
  app.add_flag("--csv", given.csv,
               "short for --delimiter , --quote '\"'; --csv auto finds the\n"
               "delimiter and the quote in each file's first bytes");
  app.add_flag("--sniff", given.sniff,
               "print each file's dialect (delimiter, quote, escape, line\n"
               "break, encoding, header, lines above the table, fields) found\n"
               "in its first bytes, instead of checking it");
}

void declare_outputs(CLI::App& app, Arguments& given) {
  app.add_flag("-r,--report", given.report,
               "read each file to its end and print a summary: encoding, lines,\n"
               "line breaks, the lines that differ and the spread of values");
  valued(app, "-e,--expect", given.expect,
         "with --report: compare with N, or with the most common value,\n"
         "instead of the first non-empty line",
         "N|common");
  valued(app, "-m,--max-lines", given.max_lines,
         "with --report: show the first N lines that differ (default 10,\n"
         "at most 1000)",
         "N");
  app.add_flag("-j,--json", given.json, "print one JSON object per file, one per line");
  app.add_flag("--findings", given.findings,
               "read each file to its end and print a line for each place where\n"
               "its structure goes wrong, as FILE:LINE:COLUMN: LEVEL: TEXT [CODE]");
  valued(app, "--format", given.format,
         "text (the default), or github: the findings as GitHub Actions\n"
         "workflow commands, so that they show on the lines of a pull request",
         "FORMAT");
  app.add_flag("--strict", given.strict,
               "a file with a finding of level error or warning fails (exit 1)");
  valued(app, "--ignore", given.ignore,
         "leave out the findings of these codes, separated by commas", "CODES");
  app.add_flag("--header", given.header,
               "the first non-empty line names the columns: check the names, and\n"
               "name the columns in the findings");
}

void declare_rows_out(CLI::App& app, Arguments& given) {
  valued(app, "--valid", given.valid,
         "read each file to its end and write the lines that have the\n"
         "expected value (and the empty ones) to OUT, byte for byte;\n"
         "- is standard output, and the answers go to standard error",
         "OUT");
  valued(app, "--invalid", given.invalid,
         "the same with the lines that differ, after the file's\n"
         "byte-order mark (none when no line differs: it stays empty)",
         "OUT");
  valued(app, "--rejects", given.rejects,
         "one JSON object per line that differs: file, line, byte, value,\n"
         "expected, code and its text",
         "OUT");
  app.add_flag("--sync", given.sync,
               "with --valid, --invalid or --rejects: wait until each OUT is on\n"
               "the disk before renaming it into place, so that it survives a\n"
               "crash of the system that follows");
}

void declare_inputs(CLI::App& app, Arguments& given) {
  app.add_flag("--no-decompress", given.no_decompress,
               "read compressed files as the bytes they are stored as");
  app.add_flag("-R,--recursive", given.recursive,
               "a FILE that is a folder: check every file in it and below, in\n"
               "name order, leaving out hidden ones (names starting with .)");
  app.add_flag("-L,--follow", given.follow,
               "with --recursive: follow symbolic links to folders too");
  globs(app, "--include", given.include,
        "with --recursive: check only the files that match GLOB (may be\n"
        "repeated); *, ?, [...] within a name, ** across folders; without\n"
        "a /, GLOB matches the file's name at any depth");
  globs(app, "--iinclude", given.iinclude,
        "with --recursive: as --include, in any case (*.csv matches\n"
        "DATA.CSV too)");
  globs(app, "--exclude", given.exclude,
        "with --recursive: leave out the files and folders that match\n"
        "GLOB (may be repeated); it wins over --include");
  valued(app, "--files-from", given.files_from,
         "check the files named in LIST too, one a line; - is standard input", "LIST");
  app.add_flag("-0,--null", given.null, "with --files-from: the names are separated by NUL bytes");
  valued(app, "--jobs", given.jobs,
         "check up to N files at once (default: one for each CPU); the\n"
         "results still come in the order of the files",
         "N");
  app.add_flag("--summary", given.summary,
               "end with one line that counts the files by their answer");
}

void declare(CLI::App& app, Arguments& given) {
  // With no arguments this drops CLI11's built-in help flag, so that -h,--help can be declared
  // below as an ordinary flag and listed last.
  app.set_help_flag();  // listed with the others, last, as the manual page has it
  declare_dialect(app, given);
  declare_outputs(app, given);
  declare_rows_out(app, given);
  declare_inputs(app, given);
  app.add_flag("-q,--quiet", given.quiet, "show no progress line, even on a terminal");
  app.add_flag("-h,--help", given.help, "show this help and exit");
  app.add_flag("--version", given.version, "show the version and exit");
  // The positional takes every argument no option claims, and everything after "--".
  app.add_option("FILE", given.files, "the files to check; - is standard input");
}

// The arguments as CLI11's parse() takes them: without the program name, last first. --csv is
// a flag, but "--csv auto" and "--csv=auto" give it a value, which is taken out here.
std::vector<std::string> for_cli11(const std::vector<std::string>& args, bool& csv_auto) {
  // CLI11's parse of a vector reads it from the back, which is why the list is built forward and
  // reversed at the end.
  std::vector<std::string> reversed;
  bool options_done = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "--" itself still passes through unchanged, so CLI11 also treats what follows as files. From
    // here on, nothing is rewritten.
    if (arg == "--") options_done = true;
    // "--csv auto" becomes "--csv" and skips "auto"; "--csv=auto" becomes "--csv". A file that is
    // itself named auto must therefore follow "--" when placed right after --csv.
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
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

// The settings stay empty and the status stays kSeemsOk, so the caller prints out and exits 0.
Parsed answer(std::string out) {
  Parsed parsed;
  parsed.out = std::move(out);
  return parsed;
}

}  // namespace

// A name goes on the current line unless the line is non-empty and adding 2 plus the name would
// pass width. In that case the line ends with ",\n" and the name starts a new one. A name longer
// than width still goes on an empty line, and between's own length is not counted.
std::string encoding_list(const char* between, std::size_t width) {
  std::string text, line;
  for (const check::Encoding e : check::declarable_encodings()) {
    std::string name = check::encoding_name(e);
    // The aliases are shown beside the names that encoding_named also accepts for them, according
    // to the --encoding help.
    if (e == check::Encoding::Iso8859_1) name += " (latin1)";
    if (e == check::Encoding::Windows1252) name += " (cp1252)";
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

}  // namespace cli::args

namespace cli {

Parsed parse(const std::vector<std::string>& args) {
  // The description is empty because the help is built by help_text, not by CLI11.
  CLI::App app{"", "ordano-check"};
  args::Arguments given;
  args::declare(app, given);
  try {
    // for_cli11 writes csv_auto straight into given, and flags_of later copies it to
    // auto_delimiter and auto_quote.
    app.parse(args::for_cli11(args, given.csv_auto));
  } catch (const CLI::ParseError& e) {
    // The message may quote the user's argument, so shown_value writes its control bytes as \xNN.
    return args::usage_error(args::shown_value(e.what()));  // it may quote an argument
  }
  // --help wins over --version, and both answer before settings_from, so neither is checked for
  // conflicts with the other options.
  if (given.help) return args::answer(args::help_text(app));
  if (given.version) return args::answer("ordano-check " ORDANO_VERSION_TEXT "\n");
  return args::settings_from(given);
}

}  // namespace cli
