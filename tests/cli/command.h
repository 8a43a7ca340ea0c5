// Runs ordano-check as a user does, from a shell, and collects what it printed where.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace command_test {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

class Command : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& bytes) {
    return temp_.write(name, bytes).string();
  }

  // Runs the command with these arguments, optionally under a prefix such as setpriv, or with
  // a shell pipeline's output as its standard input, or with its standard output elsewhere.
  Result run(const std::vector<std::string>& args, const std::string& prefix = "",
             const std::string& stdout_to = "") {
    std::string command = prefix + quoted(ORDANO_CHECK_PROGRAM);
    for (const auto& arg : args) command.append(" ").append(quoted(arg));
    command.append(stdout_to.empty() ? " >" + quoted((dir_ / "out").string()) : stdout_to);
    command.append(" 2>").append(quoted((dir_ / "err").string()));
    std::filesystem::remove(dir_ / "out");
    const int raw = std::system(command.c_str());
    Result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(dir_ / "out");
    result.err = slurp(dir_ / "err");
    return result;
  }

  // The JSON Lines of the last run's standard output as Python's json module reads them (the
  // bytes strictly as UTF-8), each written back with sorted keys and only ASCII: one per line.
  std::string parsed_json() {
    const std::string script =
        "import json, sys\n"
        "text = open(sys.argv[1], 'rb').read().decode('utf-8')\n"
        "for line in text.splitlines():\n"
        "    print(json.dumps(json.loads(line), sort_keys=True))\n";
    const std::string command = "python3 -c " + quoted(script) + " " +
                                quoted((dir_ / "out").string()) + " >" +
                                quoted((dir_ / "parsed").string()) + " 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << slurp(dir_ / "parsed");
    return slurp(dir_ / "parsed");
  }

  test_support::TempDir temp_{"ordano-cli"};
  const fs::path& dir_ = temp_.path();
};

}  // namespace command_test
