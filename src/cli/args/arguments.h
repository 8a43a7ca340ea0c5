// Inside the arguments: the options as given, before anything is checked, and the three steps
// from argv to Settings (the option table, the conflicts between options, the settings from
// their values), each in a file of its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "args/options.h"

namespace cli::args {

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

// The first pair of options that cannot go together, or an option that needs another, in
// words; empty when there is none (conflicts.cpp).
std::string conflict(const Arguments& given);

// The settings of arguments without a conflict, or the usage error of a value (settings.cpp).
Parsed settings_from(const Arguments& given);

// An option's value as an error message quotes it: ill-formed bytes and the bytes of control
// characters as \xHH, so that the message is UTF-8 and nothing in it acts on the terminal.
std::string shown_value(std::string_view text);

// The encodings --encoding takes, for the help and for an unknown name's error (table.cpp).
std::string encoding_list(const char* between, std::size_t width);

Parsed usage_error(const std::string& what);

}  // namespace cli::args
