// Every output reads the one plan of each file: over files of every delimiter, quote and
// encoding the sniffer knows, each combination of --report, --findings, --json and the OUTs
// answers every file with the line and the exit status of the plain run with the same dialect.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "command.h"

using command_test::Command;
using command_test::Result;

namespace {

struct Encoded {
  const char* name;
  std::string (*encode)(const std::u32string&);
};

std::string utf8(const std::u32string& text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {  // only U+00E9 and U+20AC here
      if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
      } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      }
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string units(const std::u32string& text, int width, bool big) {
  std::string out;
  for (const char32_t c : text) {
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (big ? width - 1 - i : i);
      out += static_cast<char>((c >> shift) & 0xFF);
    }
  }
  return out;
}

const Encoded kEncodings[] = {
    {"utf8", [](const std::u32string& t) { return utf8(t); }},
    // Appended, not joined with +, which GCC 12 warns about wrongly (-Wrestrict).
    {"utf8bom",
     [](const std::u32string& t) { return std::string("\xEF\xBB\xBF").append(utf8(t)); }},
    {"utf16le",
     [](const std::u32string& t) { return std::string("\xFF\xFE").append(units(t, 2, false)); }},
    {"utf16be",
     [](const std::u32string& t) { return std::string("\xFE\xFF").append(units(t, 2, true)); }},
    {"utf32le",
     [](const std::u32string& t) {
       return std::string("\xFF\xFE\0\0", 4).append(units(t, 4, false));
     }},
    // A single-byte code page: é is one byte, E9.
    {"cp1252",
     [](const std::u32string& t) {
       std::string out;
       for (const char32_t c : t) out += static_cast<char>(c == U'\u20AC' ? 0x80 : c);
       return out;
     }},
};

// A table in the dialect, its fields holding the delimiter where the quote allows; with a row
// that differs when `ragged`.
std::u32string table(char32_t delimiter, std::optional<char32_t> quote, bool ragged) {
  const std::u32string d(1, delimiter);
  const auto field = [&](const std::u32string& text) {
    return quote ? *quote + text + *quote : text;
  };
  const std::u32string inner = quote ? U"x" + d + U"y" : U"xy";
  std::u32string out = U"id" + d + U"name" + d + U"price\n";
  for (int i = 1; i <= 12; ++i) {
    const std::u32string n = std::u32string(1, U'0' + static_cast<char32_t>(i % 10));
    out += n + d + field(i % 4 == 0 ? inner : U"caf\u00E9") + d + n + U"5\n";
  }
  if (ragged) out += U"13" + d + U"z\n";
  out += U"14" + d + field(U"\u20AC") + d + U"7\n";
  return out;
}

std::string option_char(char32_t c) {
  if (c == U'\t') return "tab";
  return utf8(std::u32string(1, c));
}

// The answer of each file from one run's standard output: the message of each JSON object, or
// the first line after "NAME: ".
std::map<std::string, std::string> answers(const std::string& out, bool json,
                                           const std::vector<std::string>& files) {
  std::map<std::string, std::string> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (json) {
      const auto j = nlohmann::json::parse(line);
      found.emplace(j["file"].get<std::string>(), j["message"].get<std::string>());
      continue;
    }
    for (const std::string& file : files) {
      if (line.rfind(file + ": ", 0) == 0) found.emplace(file, line.substr(file.size() + 2));
    }
  }
  return found;
}

TEST_F(Command, EveryCombinationOfOutputsGivesThePlainAnswers) {
  const char32_t delimiters[] = {U',', U';', U'\t', U'|', U':', U' ', U'^', U'~', U'#'};
  const std::optional<char32_t> quotes[] = {std::nullopt, U'"', U'\''};
  // The files of each given dialect, and all of them for auto.
  struct Group {
    std::vector<std::string> options;
    std::vector<std::string> files;
  };
  std::vector<Group> groups;
  Group automatic{{"--csv", "auto"}, {}};
  int n = 0;
  for (const char32_t delimiter : delimiters) {
    for (const auto& quote : quotes) {
      Group given{{"-d", option_char(delimiter)}, {}};
      if (quote) given.options.insert(given.options.end(), {"--quote", option_char(*quote)});
      for (const Encoded& encoding : kEncodings) {
        std::string name = "t";
        name.append(std::to_string(n)).append("-").append(encoding.name).append(".csv");
        const std::string path = file(name, encoding.encode(table(delimiter, quote, n % 2 == 0)));
        given.files.push_back(path);
        // A third of them for auto, every dialect and every encoding among them.
        if ((n / 6 + n) % 3 == 0) automatic.files.push_back(path);
        ++n;
      }
      groups.push_back(std::move(given));
    }
  }
  groups.push_back(std::move(automatic));

  const char* outs[] = {"--valid", "--invalid", "--rejects"};
  for (const Group& group : groups) {
    SCOPED_TRACE(testing::PrintToString(group.options));
    std::vector<std::string> plain = group.options;
    plain.insert(plain.end(), group.files.begin(), group.files.end());
    const Result alone = run(plain);
    ASSERT_EQ(alone.err, "");
    const auto expected = answers(alone.out, false, group.files);
    ASSERT_EQ(expected.size(), group.files.size()) << alone.out;
    // Every combination for auto, where the dialect is found per file; for a given dialect,
    // the text and the JSON outputs, each with every OUT.
    const bool every = group.options[0] == "--csv";
    for (unsigned mask = 1; mask < 64; ++mask) {
      const bool report = mask & 1, findings = mask & 2, json = mask & 4;
      if (findings && json) continue;  // refused: --json has the findings with --report
      if (!every && mask != (1 | 2 | 56) && mask != (1 | 4 | 56)) continue;
      std::vector<std::string> args = group.options;
      if (report) args.push_back("--report");
      if (findings) args.push_back("--findings");
      if (json) args.push_back("--json");
      for (int o = 0; o < 3; ++o) {
        if (mask & (8u << o))
          args.insert(args.end(), {outs[o], (dir_ / ("out" + std::to_string(o))).string()});
      }
      args.insert(args.end(), group.files.begin(), group.files.end());
      const Result r = run(args);
      SCOPED_TRACE(testing::PrintToString(args));
      EXPECT_EQ(r.status, alone.status) << r.err;
      EXPECT_EQ(answers(r.out, json, group.files), expected);
    }
  }
}

}  // namespace
