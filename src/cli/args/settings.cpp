#include "args/arguments.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "inputs/glob.h"
#include "sinks/findings.h"
#include "unicode.h"

// Settings from the options' values: each value read by a step of its own, which says why a
// value cannot be taken.
namespace cli::args {
namespace {

using check::unicode::next_code_point;

std::string hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// LF and CR end lines and records wherever they are, so neither can be a delimiter or a quote.
bool is_line_break(const std::u16string& units) {
  return units.size() == 1 && (units[0] == u'\n' || units[0] == u'\r');
}

struct Character {
  std::u16string units;
  std::string error;  // in words that follow the option's name: "'TEXT' is ..."
};

// text as UTF-16 units when it is one character ('tab' is a tab), or why it is not one.
Character one_character(const std::string& text) {
  Character result;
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
    result.error = "'" + shown + "' is not UTF-8 text; give one character";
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
    result.error = "'" + shown + "' is " + std::to_string(points.size()) + " characters (" + parts +
                   "); give one";
    return result;
  }
  for (const char32_t cp : points) check::unicode::append_utf16(result.units, cp);
  return result;
}

// Each of these sets its part of settings from the text given, or says why it cannot.

std::string set_delimiter(const std::string& text, Settings& settings) {
  if (text == "auto") {  // each file's own; the default until one is found
    settings.auto_delimiter = true;
    return {};
  }
  Character delimiter = one_character(text);
  if (!delimiter.error.empty()) return "delimiter " + delimiter.error;
  if (is_line_break(delimiter.units))
    return "delimiter '" + shown_value(text) + "' is a line break; give another character";
  settings.delimiters = std::move(delimiter.units);
  settings.delimiter_text = text == "tab" ? "\t" : text;
  return {};
}

std::string set_expect(const std::string& text, Settings& settings) {
  if (text == "common") {
    settings.expect_from = ExpectFrom::Common;
    return {};
  }
  const auto n = whole_number(text);
  if (!n || *n == 0)
    return "--expect takes a whole number from 1, or 'common', not '" + shown_value(text) + "'";
  settings.expect_from = ExpectFrom::Given;
  settings.expect = *n;
  return {};
}

std::string set_max_lines(const std::string& text, Settings& settings) {
  const auto n = whole_number(text);
  if (!n || *n > kMaxLinesLimit) {
    return "--max-lines takes a whole number from 0 to " + std::to_string(kMaxLinesLimit) +
           ", not '" + shown_value(text) + "'";
  }
  settings.max_lines = *n;
  return {};
}

std::string set_format(const std::string& text, Settings& settings) {
  if (text == "github") {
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
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string code = text.substr(start, end - start);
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
  if (!n || *n == 0 || *n > kMaxJobs) {
    return "--jobs takes a whole number from 1 to " + std::to_string(kMaxJobs) + ", not '" +
           shown_value(text) + "'";
  }
  settings.jobs = static_cast<unsigned>(*n);
  return {};
}

// A quote, an escape or a comment character: one UTF-16 unit, no line break and not the
// delimiter, nor the quote for the others (a doubled quote needs no escape). The option's
// error, or empty with the unit set.
std::string one_unit(const std::string& text, const char* option, const char* role,
                     const Settings& settings, std::optional<char16_t>& unit) {
  const Character given = one_character(text);
  if (!given.error.empty()) return std::string(option) + ": " + given.error;
  const bool besides_quote = option != std::string_view("--quote");
  const std::u16string& units = given.units;
  if (units.size() != 1 || is_line_break(units) ||
      settings.delimiters.find(units[0]) != std::u16string::npos ||
      (besides_quote && units[0] == settings.quote)) {
    return std::string("the ") + role + " '" + shown_value(text) +
           "' must be one character up to U+FFFF, not a line break" +
           (besides_quote ? ", the delimiter or the quote" : " or the delimiter");
  }
  unit = units[0];
  return {};
}

// After the delimiter, which the quote must not be.
std::string set_quote(const std::string& text, Settings& settings) {
  std::string error = one_unit(text, "--quote", "quote", settings, settings.quote);
  // As the delimiter's: the character.
  if (error.empty()) settings.quote_text = text == "tab" ? "\t" : text;
  return error;
}

std::string set_escape(const std::string& text, Settings& settings) {
  return one_unit(text, "--escape", "escape", settings, settings.escape);
}

// After the delimiter and the quote, which the comment must not be.
std::string set_comment(const std::string& text, Settings& settings) {
  std::string error = one_unit(text, "--comment", "comment character", settings, settings.comment);
  if (error.empty()) settings.comment_text = text == "tab" ? "\t" : text;
  return error;
}

std::string set_skip(const std::string& text, Settings& settings) {
  const auto n = whole_number(text);
  if (!n) return "--skip takes a whole number of lines, not '" + shown_value(text) + "'";
  settings.skip_lines = *n;
  settings.skip_given = true;
  return {};
}

std::string set_encoding(const std::string& text, Settings& settings) {
  const std::optional<check::Encoding> encoding = check::encoding_named(text);
  if (!encoding) {
    return "--encoding: '" + shown_value(text) + "' is no encoding known here; they are " +
           encoding_list(", ", 1000);
  }
  settings.encoding = encoding;
  return {};
}

// Spaces passed over before a field cannot also separate the fields.
std::string check_initial_space(const Settings& settings) {
  if (settings.skip_initial_space && settings.delimiters.find(u' ') != std::u16string::npos)
    return "--skip-initial-space cannot be used with a space as the delimiter";
  return {};
}

// The steps, in the order their errors come: each takes one option's value, if given.
using Step = std::string (*)(const Arguments&, Settings&);

template <std::optional<std::string> Arguments::*Value,
          std::string (*Set)(const std::string&, Settings&)>
std::string from(const Arguments& given, Settings& settings) {
  return given.*Value ? Set(*(given.*Value), settings) : std::string();
}

// --csv is short for this delimiter and this quote.
std::string delimiter_of(const Arguments& given, Settings& settings) {
  if (given.csv) return set_delimiter(",", settings);
  return from<&Arguments::delimiter, set_delimiter>(given, settings);
}
std::string quote_of(const Arguments& given, Settings& settings) {
  if (given.csv) return set_quote("\"", settings);
  return from<&Arguments::quote, set_quote>(given, settings);
}
std::string initial_space(const Arguments&, Settings& settings) {
  return check_initial_space(settings);
}

std::string globs_of(const Arguments&, Settings& settings) {
  for (const auto& [option, globs] : {std::pair{"--include", &settings.include},
                                      std::pair{"--iinclude", &settings.include_any_case},
                                      std::pair{"--exclude", &settings.exclude}}) {
    for (const std::string& glob : *globs) {
      const std::string problem = glob_problem(glob);
      if (!problem.empty()) return std::string(option) + " '" + shown_value(glob) + "': " + problem;
    }
  }
  return {};
}

constexpr Step kSteps[] = {
    delimiter_of,
    from<&Arguments::expect, set_expect>,
    from<&Arguments::max_lines, set_max_lines>,
    from<&Arguments::format, set_format>,
    from<&Arguments::ignore, set_ignore>,
    quote_of,
    from<&Arguments::escape, set_escape>,
    from<&Arguments::comment, set_comment>,
    from<&Arguments::skip, set_skip>,
    from<&Arguments::encoding, set_encoding>,
    initial_space,
    from<&Arguments::jobs, set_jobs>,
    globs_of,
};

// What is taken as given, with nothing to read in it.
Settings flags_of(const Arguments& given) {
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
  settings.auto_delimiter = settings.auto_quote = given.csv_auto;
  return settings;
}

}  // namespace

std::string shown_value(std::string_view text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const auto cp = next_code_point(text, at);
    if (cp && *cp >= 0x20 && !(*cp >= 0x7F && *cp <= 0x9F)) {
      shown += text.substr(start, at - start);
    } else {
      for (std::size_t i = start; i < at; ++i)
        shown += "\\x" + hex(static_cast<unsigned char>(text[i]), 2);
    }
  }
  return shown;
}

Parsed usage_error(const std::string& what) {
  Parsed parsed;
  parsed.error = "ordano-check: " + what + "\nTry 'ordano-check --help' for more information.\n";
  parsed.status = kCannotCheck;
  return parsed;
}

Parsed settings_from(const Arguments& given) {
  if (const std::string wrong = conflict(given); !wrong.empty()) return usage_error(wrong);
  Settings settings = flags_of(given);
  for (const Step step : kSteps) {
    if (const std::string error = step(given, settings); !error.empty()) return usage_error(error);
  }
  settings.finding_places = settings.max_lines;
  Parsed parsed;
  parsed.settings = std::move(settings);
  return parsed;
}

}  // namespace cli::args

namespace cli {

std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || stop != text.data() + text.size() || text.empty())
    return std::nullopt;
  return value;
}

}  // namespace cli
