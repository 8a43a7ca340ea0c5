// Every input of a run in one list, in the order they are checked: the FILE arguments, the
// names of --files-from, and the files found in the folders --recursive walks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "args/options.h"
#include "check.h"
#include "error.h"

namespace cli {

struct Input {
  std::string name;  // as it is shown; "-" is standard input
  // Set when the answer is known without a check: a folder that could not be read.
  std::optional<check::Outcome> failure;
  // Found by a walk as a regular file (or a link to one): opened without a test before.
  bool walked_file = false;
};

struct Inputs {
  std::vector<Input> list;
  std::vector<std::string> notes;  // for standard error: links not followed
  Error error;                     // set when nothing can be checked: the list unreadable
  bool walked = false;             // a folder was walked: each answer says whose it is
};

Inputs expand(const Settings& settings);

// A name as the system takes it: UTF-8 on Windows, bytes as they are elsewhere.
std::filesystem::path path_of(const std::string& utf8);

}  // namespace cli
