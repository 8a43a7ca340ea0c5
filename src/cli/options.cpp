/*
 * Turns the argument list into Settings or into text to print. A pre-pass rewrites each "--name="
 * into a name and an empty value and reverses the list for CLI11. Checks of option combinations
 * and values follow. Help and version return text with no settings, and any error returns a usage
 * message with status kCannotCheck. Every value quoted in a message goes through shown_value, and
 * delimiter_units turns one character into UTF-16 units for both --delimiter and --quote.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "unicode.h"

#ifndef ORDANO_VERSION_TEXT
#error "ORDANO_VERSION_TEXT must be defined by the build"
#endif

namespace cli {
namespace {

constexpr const char* kUsage =
    "Usage: ordano-check [--quiet] [--fixed-width | --delimiter CHAR [--quote CHAR] | --csv]\n"
    "                    [--json] [--report [--expect N|common] [--max-lines N]]\n"
    "                    [--no-decompress]\n"
    "                    [--] FILE...\n"
    "       ordano-check --help | -h\n"
    "       ordano-check --version\n";

constexpr const char* kAbout =
    "Checks that every line of each FILE has the same number of fields (delimited, the default,\n"
    "by comma) or the same length (fixed width). FILE - is standard input.\n";

constexpr const char* kExitStatus =
    "Exit status: 0 every file seems OK, 1 a line differs, the first line has no delimiter or\n"
    "a quote is never closed, 2 a file could not be checked; with several files, the worst of\n"
    "them.\n";

// Upper-case and zero-padded to at least digits, never cut: hex(0x1B, 2) is "1B", and hex(0x1F600,
// 4) is "1F600".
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
    const auto cp = next_code_point(text, at);
    // Code points below 0x20 and from 0x7F to 0x9F count as control characters. A failed decode
    // escapes the bytes it consumed, so "a\tb" shows as "a\x09b".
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
  return units.size() == 1 && (units[0] == u'\n' || units[0] == u'\r');
}

// The help text, its option lines made from the option table itself.
std::string help_text(const CLI::App& app) {
  // Each option's names are padded to a 26-column field, and its description starts there. Names
  // as wide as the field or wider put the description on the next line, indented 26.
  std::string text = std::string(kUsage) + kAbout + "\n";
  for (const CLI::Option* option : app.get_options()) {
    // FILE is positional; the usage lines already show it, so it gets no option line.
    if (option->get_positional()) continue;
    std::string names = "  ";
    if (!option->get_snames().empty()) {
      names += "-" + option->get_snames().front() + ", ";
    } else {
      names += "    ";
    }
    names += "--" + option->get_lnames().front();
    if (!option->get_option_text().empty()) names += " " + option->get_option_text();
    const std::string& about = option->get_description();
    std::size_t start = 0;
    // The test start <= size gives an empty description one line. It ends the loop once start
    // passes the last newline, at size + 1.
    for (bool first = true; start <= about.size(); first = false) {
      std::size_t end = about.find('\n', start);
      if (end == std::string::npos) end = about.size();
      std::string lead = first ? names : std::string();
      // For example, "  -d, --delimiter CHAR" is 22 characters, so 4 spaces pad it to 26.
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

Parsed usage_error(std::string what) {
  Parsed parsed;
  // The returned Parsed has no settings, so main prints this error and exits with the status.
  parsed.error = "ordano-check: " + what + "\nTry 'ordano-check --help' for more information.\n";
  parsed.status = kCannotCheck;
  return parsed;
}

}  // namespace

// Only plain decimal digits with nothing after them pass. Empty text, a sign, trailing characters
// and values past 2^64-1 give nullopt. "007" is 7 and "10x" is nullopt.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || stop != text.data() + text.size() || text.empty())
    return std::nullopt;
  return value;
}

// The word "tab" stands for U+0009. Otherwise the whole text must decode as UTF-8 and hold one
// code point. The error names up to 8 of the code points, printable ASCII as itself and the rest
// as U+XXXX. ";;" gives "delimiter ';;' is 2 characters (; + ;); give one".
Delimiter delimiter_units(const std::string& text) {
  Delimiter result;
  if (text == "tab") {
    result.units.push_back(u'\t');
    return result;
  }
  std::vector<char32_t> points;
  bool ill_formed = false;
  for (std::size_t at = 0; at < text.size();) {
    if (const auto cp = next_code_point(text, at)) {
      points.push_back(*cp);
    } else {
      ill_formed = true;
    }
  }
  const std::string shown = shown_value(text);
  if (ill_formed) {
    result.error = "delimiter '" + shown + "' is not UTF-8 text; give one character";
    return result;
  }
  if (points.size() > 1) {
    std::string parts;
    for (std::size_t i = 0; i < points.size() && i < 8; ++i) {
      if (i > 0) parts += " + ";
      const char32_t cp = points[i];
      parts += cp > 0x20 && cp < 0x7F ? std::string(1, static_cast<char>(cp)) : "U+" + hex(cp, 4);
    }
    if (points.size() > 8) parts += " + ...";
    result.error = "delimiter '" + shown + "' is " + std::to_string(points.size()) +
                   " characters (" + parts + "); give one";
    return result;
  }
  // A code point above U+FFFF takes two UTF-16 units. The quote check below rejects that because
  // it needs exactly one unit.
  for (const char32_t cp : points) check::unicode::append_utf16(result.units, cp);
  return result;
}

Parsed parse(const std::vector<std::string>& args) {
  CLI::App app{"", "ordano-check"};
  Settings settings;
  std::optional<std::string> delimiter, expect, max_lines;
  bool no_decompress = false;
  bool version = false, help = false;
  // Called with no arguments, it drops CLI11's own help flag, so -h,--help can be added as a plain
  // flag and listed in its place.
  app.set_help_flag();  // listed with the others, last, as the manual page has it
  // An option with a value, named VALUE in the help; given twice, the last one counts.
  const auto valued = [&app](const char* names, std::optional<std::string>& value, const char* help,
                             const char* shown) {
    // option_text sets the word that help_text prints after the names.
    app.add_option(names, value, help)
        ->option_text(shown)
        ->type_name(shown)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  };
  app.add_flag("-f,--fixed-width", settings.fixed_width,
               "check that all non-empty lines have the same length");
  valued("-d,--delimiter", delimiter, "fields are separated by CHAR, one character, or 'tab'",
         "CHAR");
  std::optional<std::string> quote;
  valued("--quote", quote,
         "a field between two CHARs may hold delimiters and line breaks;\n"
         "a doubled CHAR inside is a literal one",
         "CHAR");
  bool csv = false;
  app.add_flag("--csv", csv, "short for --delimiter , --quote '\"'");
  app.add_flag("-r,--report", settings.report,
               "read each file to its end and print a summary: encoding, lines,\n"
               "line breaks, the lines that differ and the spread of values");
  valued("-e,--expect", expect,
         "with --report: compare with N, or with the most common value,\n"
         "instead of the first non-empty line",
         "N|common");
  valued("-m,--max-lines", max_lines,
         "with --report: show the first N lines that differ (default 10,\n"
         "at most 1000)",
         "N");
  app.add_flag("-j,--json", settings.json, "print one JSON object per file, one per line");
  app.add_flag("--no-decompress", no_decompress,
               "read compressed files as the bytes they are stored as");
  app.add_flag("-q,--quiet", settings.quiet, "show no progress line, even on a terminal");
  app.add_flag("-h,--help", help, "show this help and exit");
  app.add_flag("--version", version, "show the version and exit");
  app.add_option("FILE", settings.files, "the files to check; - is standard input");

  // CLI11 reads "--name=" as "--name" followed by the next argument; here it is an empty value.
  std::vector<std::string> reversed;
  bool options_done = false;
  // args[0] is the program name and is not parsed.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--" nothing is rewritten, so a FILE named like "--x=" stays as given.
    if (arg == "--") options_done = true;
    // "--delimiter=" becomes "--delimiter" and "". The size test leaves "--=" as it is.
    if (!options_done && arg.size() > 3 && arg.rfind("--", 0) == 0 && arg.back() == '=') {
      reversed.push_back(arg.substr(0, arg.size() - 1));
      reversed.push_back("");
    } else {
      reversed.push_back(arg);
    }
  }
  // CLI11's vector overload of parse takes the arguments in reverse order.
  std::reverse(reversed.begin(), reversed.end());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return usage_error(shown_value(e.what()));  // it may quote an argument
  }
  if (help) {
    Parsed parsed;
    parsed.out = help_text(app);
    return parsed;
  }
  if (version) {
    Parsed parsed;
    parsed.out = "ordano-check " ORDANO_VERSION_TEXT "\n";
    return parsed;
  }
  // The help and version cases above return first, so they need no FILE.
  if (settings.files.empty()) return usage_error("no FILE given");
  // A second read of standard input would find it used up and call it empty.
  if (std::count(settings.files.begin(), settings.files.end(), "-") > 1)
    return usage_error("- (standard input) can be given only once");
  if (settings.fixed_width && delimiter)
    return usage_error("--fixed-width and --delimiter cannot be used together");
  if ((expect || max_lines) && !settings.report)
    return usage_error(std::string(expect ? "--expect" : "--max-lines") + " needs --report");
  // Set here, before the checks that follow, so it holds in every Settings returned.
  settings.decompress = !no_decompress;
  if (csv && (delimiter || quote))
    return usage_error("--csv already sets the delimiter and the quote; give them without it");
  if (settings.fixed_width && (quote || csv))
    return usage_error("--fixed-width cannot be used with --quote or --csv");
  // Set only after the conflict checks, and then put through the same checks as values given by
  // hand.
  if (csv) {
    delimiter = ",";
    quote = "\"";
  }
  if (delimiter) {
    Delimiter parsed = delimiter_units(*delimiter);
    if (!parsed.error.empty()) return usage_error(parsed.error);
    if (is_line_break(parsed.units)) {
      return usage_error("delimiter '" + shown_value(*delimiter) +
                         "' is a line break; give another character");
    }
    settings.delimiters = parsed.units;
    // The word "tab" is stored as the tab character itself.
    settings.delimiter_text = *delimiter == "tab" ? "\t" : *delimiter;
  }
  if (expect) {
    if (*expect == "common") {
      settings.expect_from = ExpectFrom::Common;
    } else {
      const auto n = whole_number(*expect);
      // Zero is refused for --expect, while --max-lines accepts 0.
      if (!n || *n == 0)
        return usage_error("--expect takes a whole number from 1, or 'common', not '" +
                           shown_value(*expect) + "'");
      settings.expect_from = ExpectFrom::Given;
      settings.expect = *n;
    }
  }
  if (max_lines) {
    const auto n = whole_number(*max_lines);
    if (!n || *n > kMaxLinesLimit)
      return usage_error("--max-lines takes a whole number from 0 to " +
                         std::to_string(kMaxLinesLimit) + ", not '" + shown_value(*max_lines) +
                         "'");
    settings.max_lines = *n;
  }
  // Handled after the delimiter, so the clash test compares against the delimiter set above.
  if (quote) {
    Delimiter parsed = delimiter_units(*quote);
    if (!parsed.error.empty()) {
      // Drops the leading word "delimiter": "delimiter ';;' is 2 characters ..." becomes "--quote:
      // ';;' is 2 characters ...".
      return usage_error("--quote: " + parsed.error.substr(parsed.error.find(' ') + 1));
    }
    // One UTF-16 unit that is neither a line break nor the delimiter.
    const std::u16string& units = parsed.units;
    // An empty quote gives no units and fails the size test.
    if (units.size() != 1 || is_line_break(units) ||
        settings.delimiters.find(units[0]) != std::u16string::npos) {
      return usage_error("the quote '" + shown_value(*quote) +
                         "' must be one character up to U+FFFF, not a line break or the delimiter");
    }
    settings.quote = units[0];
    settings.quote_text = *quote;
  }
  Parsed parsed;
  parsed.settings = std::move(settings);
  return parsed;
}

}  // namespace cli
