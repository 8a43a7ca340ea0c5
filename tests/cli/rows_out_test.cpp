// --valid, --invalid and --rejects as a user runs them: every encoding form and check splits the
// input into the two files exactly, the rejects read back as JSON, and no failure, interruption
// or mistaken name leaves a target or the input changed.
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "command.h"

using command_test::Command;
using command_test::Result;
using command_test::slurp;
namespace fs = std::filesystem;

namespace {

std::string shell(const std::string& text) { return command_test::quoted(text); }

// A row of a test input, in UTF-8: its bytes with its break, and whether it differs.
struct Piece {
  std::string text;
  bool differs;
};

struct Case {
  const char* name;
  std::vector<std::string> options;
  std::vector<Piece> pieces;
  // The physical line each piece starts on; the differing ones are those the rejects name.
  std::vector<int> lines;
};

// Line breaks of each kind, empty lines, a last line without a break, characters beyond ASCII
// (their length in UTF-16 units, as the fixed-width check counts them).
const Case kCases[] = {
    {"delimited",
     {"-d", ","},
     {{"a,b,c\n", false},
      {"d,e\r\n", true},
      {"\n", false},
      {"f,g,h\r", false},
      {"\xC3\xBC,\xE2\x82\xAC,\xF0\x9F\x98\x80\n", false},
      {"i,j,k,l\n", true},
      {"m,n,o", false}},
     {1, 2, 3, 4, 5, 6, 7}},
    {"fixed width",
     {"-f"},
     {{"abcd\n", false},
      {"de\r\n", true},
      {"\n", false},
      {"fghi\r", false},
      {"\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\n", false},
      {"ijklm\n", true},
      {"mnop", false}},
     {1, 2, 3, 4, 5, 6, 7}},
    {"quoted",
     {"--csv"},
     {{"a,b,c\n", false},
      {"\"d,x\",e\r\n", true},
      {"\n", false},
      {"\"f\ng\",h,i\r\n", false},
      {"j,\"k\"\"l\",m\n", false},
      {"n,o,p,q\n", true},
      {"\"r,s\",t", true}},
     {1, 2, 3, 4, 6, 7, 8}},
};

struct Form {
  const char* name;
  const char* iconv;  // the target of iconv -t
  std::string mark;
};

const Form kForms[] = {
    {"UTF-8", nullptr, ""},
    {"UTF-8 with its mark", nullptr, "\xEF\xBB\xBF"},
    {"UTF-16LE", "UTF-16LE", "\xFF\xFE"},
    {"UTF-16BE", "UTF-16BE", "\xFE\xFF"},
    {"UTF-32LE", "UTF-32LE", std::string("\xFF\xFE\0\0", 4)},
    {"UTF-32BE", "UTF-32BE", std::string("\0\0\xFE\xFF", 4)},
};

// The bytes of UTF-8 text in the form, without its mark.
std::size_t encoded_size(const std::string& utf8, const Form& form) {
  if (form.iconv == nullptr) return utf8.size();
  std::size_t points = 0, beyond_bmp = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++points;
    if (byte >= 0xF0) ++beyond_bmp;
  }
  return form.mark.size() == 2 ? 2 * (points + beyond_bmp) : 4 * points;
}

class Rows : public Command {
 protected:
  // The UTF-8 text in the form, by iconv, after the form's mark.
  std::string encoded(const std::string& utf8, const Form& form) {
    if (form.iconv == nullptr) return form.mark + utf8;
    const fs::path in = temp_.write("iconv-in", utf8);
    const fs::path out = dir_ / "iconv-out";
    const std::string command = "iconv -f UTF-8 -t " + std::string(form.iconv) + " " +
                                shell(in.string()) + " >" + shell(out.string());
    EXPECT_EQ(std::system(command.c_str()), 0);
    return form.mark + slurp(out);
  }

  // Each line of a rejects file read strictly as JSON: "line record code value expected byte
  // text truncated", the text as JSON with only ASCII, and whether the file is the input's name.
  std::string rejects(const fs::path& file) {
    std::istringstream lines(slurp(file));
    std::string listed;
    for (std::string line; std::getline(lines, line);) {
      nlohmann::json o;
      try {
        o = nlohmann::json::parse(line);
      } catch (const nlohmann::json::exception& e) {
        ADD_FAILURE() << e.what() << ": " << line;
        continue;
      }
      const auto shown = [](const nlohmann::json& v) {
        return v.is_null() ? std::string("None") : v.dump(-1, ' ', true);
      };
      listed += shown(o["line"]) + " " + shown(o.value("record", nlohmann::json())) + " " +
                o["code"].get<std::string>() + " " + shown(o["value"]) + " " +
                shown(o["expected"]) + " " + shown(o["byte"]) + " " + shown(o["text"]) + " " +
                (o["truncated"].get<bool>() ? "True" : "False") + " " +
                (o["file"] == input_name_ ? "True" : "False") + "\n";
    }
    return listed;
  }

  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".ordano-") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  std::string input_name_;
};

// The valid and the invalid lines, merged back by the line numbers of the rejects, are the
// input; each file keeps the input's mark; the rejects name each differing line with its text.
TEST_F(Rows, EveryFormAndCheckSplitsTheInputExactly) {
  const fs::path valid = dir_ / "valid", invalid = dir_ / "invalid", rejected = dir_ / "rejects";
  for (const Case& c : kCases) {
    for (const Form& form : kForms) {
      std::string utf8;
      for (const Piece& piece : c.pieces) utf8 += piece.text;
      const std::string input = encoded(utf8, form);
      const std::string name = file("input", input);
      // As a plain file (copied after the scan) and from standard input (as it is read).
      for (const bool piped : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", " + form.name + (piped ? ", piped" : ""));
        input_name_ = piped ? "-" : name;
        std::vector<std::string> args = c.options;
        for (const std::string& arg :
             {std::string("--valid"), valid.string(), std::string("--invalid"), invalid.string(),
              std::string("--rejects"), rejected.string(), input_name_})
          args.push_back(arg);
        const Result r = run(args, piped ? "cat " + shell(name) + " | " : "");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, c.options[0] == "-f"
                             ? "Found line of different length, line: 2\n"
                             : "Found line with different number of columns, line: 2\n");

        // The rejects' line numbers say which line comes from which file.
        std::string listed = rejects(rejected);
        std::istringstream lines(listed);
        std::vector<int> differing;
        for (std::string line; std::getline(lines, line);) differing.push_back(std::stoi(line));
        const std::string v = slurp(valid), i = slurp(invalid);
        ASSERT_EQ(v.rfind(form.mark, 0), 0u);
        ASSERT_EQ(i.rfind(form.mark, 0), 0u);
        std::size_t at_valid = form.mark.size(), at_invalid = form.mark.size();
        std::string merged = form.mark;
        std::string expected_rejects;
        std::size_t at_input = form.mark.size();
        for (std::size_t k = 0; k < c.pieces.size(); ++k) {
          const std::size_t size = encoded_size(c.pieces[k].text, form);
          const bool listed_as_differing =
              std::find(differing.begin(), differing.end(), c.lines[k]) != differing.end();
          EXPECT_EQ(listed_as_differing, c.pieces[k].differs) << "line " << c.lines[k];
          const std::string& from = listed_as_differing ? i : v;
          std::size_t& at = listed_as_differing ? at_invalid : at_valid;
          merged += from.substr(at, size);
          at += size;
          if (c.pieces[k].differs) {
            std::string text = c.pieces[k].text;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            expected_rejects += std::to_string(c.lines[k]) + " ";
            expected_rejects += c.options[0] == "--csv" ? std::to_string(k + 1) : "None";
            expected_rejects += " ragged ";
            std::ostringstream escaped;
            for (const char ch : text) {
              if (ch == '\n') {
                escaped << "\\n";
              } else if (ch == '"') {
                escaped << "\\\"";
              } else {
                escaped << ch;
              }
            }
            // The value and the expected one are compared below.
            expected_rejects +=
                "@ @ " + std::to_string(at_input) + " \"" + escaped.str() + "\" False True\n";
          }
          at_input += size;
        }
        EXPECT_EQ(merged, input);
        EXPECT_EQ(at_valid, v.size());
        EXPECT_EQ(at_invalid, i.size());
        // The values differ by check; the rest is compared as it stands.
        std::string shown;
        std::istringstream each(listed);
        for (std::string line; std::getline(each, line);) {
          std::istringstream words(line);
          std::string number, record, code, value, expected;
          words >> number >> record >> code >> value >> expected;
          std::string rest;
          std::getline(words, rest);
          shown += number + " " + record + " " + code + " @ @" + rest + "\n";
          EXPECT_NE(value, expected);
          EXPECT_EQ(expected, c.options[0] == "-f" ? "4" : "3");
        }
        EXPECT_EQ(shown, expected_rejects);
      }
    }
  }
}

TEST_F(Rows, UnclosedQuoteIsARejectOfItsOwn) {
  const std::string input = file("input.csv", "a,b\nc,d\n\"e,f\ng\n");
  input_name_ = input;
  const fs::path valid = dir_ / "valid", rejected = dir_ / "rejects";
  const Result r = run({"--csv", "--valid", valid.string(), "--rejects", rejected.string(), input});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(slurp(valid), "a,b\nc,d\n");
  EXPECT_EQ(rejects(rejected), "3 3 unclosed-quote 1 2 8 \"\\\"e,f\\ng\\n\" False True\n");
}

// A text longer than 64 KiB is cut there, at a whole character, and says so.
TEST_F(Rows, LongTextIsCutAndSaysSo) {
  std::string line;
  while (line.size() < 70000) line += "\xE2\x82\xAC,";
  const std::string input = file("input.csv", "a,b\n" + line + "\n");
  input_name_ = input;
  const fs::path rejected = dir_ / "rejects";
  for (const std::string& prefix : {std::string(), "cat " + shell(input) + " | "}) {
    input_name_ = prefix.empty() ? input : "-";
    const Result r = run({"--rejects", rejected.string(), input_name_}, prefix);
    EXPECT_EQ(r.status, 1);
    const nlohmann::json o = nlohmann::json::parse(slurp(rejected));
    const std::string text = o["text"];
    EXPECT_LE(text.size(), 65536u);
    EXPECT_GT(text.size(), 65000u);
    EXPECT_EQ(text.substr(0, 4), "\xE2\x82\xAC,");
    EXPECT_TRUE(text.ends_with(",") || text.ends_with("\xE2\x82\xAC"));  // a whole character
    EXPECT_TRUE(o["truncated"].get<bool>());
  }
}

// A large file, its rows handed to the copy in many batches, whatever the threads allowed.
TEST_F(Rows, ALargeFileGivesTheSameRowsWhateverTheThreads) {
  std::string text = "a,b,c\n";
  std::string expected_valid = text, expected_invalid;
  for (int i = 0; text.size() < (std::size_t{20} << 20); ++i) {
    const std::string line = i % 997 == 0 ? "x,y\n" : i % 5 == 0 ? "\n" : "ab,cd,ef\n";
    text += line;
    (line == "x,y\n" ? expected_invalid : expected_valid) += line;
  }
  const std::string input = file("large.csv", text);
  const fs::path valid = dir_ / "valid", invalid = dir_ / "invalid", rejected = dir_ / "rejects";
  std::string in_order_rejects;
  for (const char* parts : {"1", "4"}) {
    SCOPED_TRACE(parts);
    const Result r = run({"--valid", valid.string(), "--invalid", invalid.string(), "--rejects",
                          rejected.string(), input},
                         std::string("ORDANO_PARTS=") + parts + " ");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(slurp(valid) == expected_valid);
    EXPECT_TRUE(slurp(invalid) == expected_invalid);
    if (in_order_rejects.empty()) {
      in_order_rejects = slurp(rejected);
    } else {
      EXPECT_TRUE(slurp(rejected) == in_order_rejects);
    }
  }
}

// Lines and stretches of good lines shorter and longer than the copy's buffer (128 KiB, where the
// file cannot be viewed) and than what it hands to the kernel (256 KiB), good or differing,
// each straddling a buffer's edge; and, viewed, a view's edge (4 MiB).
TEST_F(Rows, LongLinesAndStretchesOfAPlainFileGoOutWhole) {
  std::string text, expected_valid, expected_invalid;
  const auto add = [&](std::size_t fields, std::size_t bytes, bool differs) {
    std::string line(bytes, 'x');
    for (std::size_t i = 1; i < fields; ++i) line[i * 2] = ',';
    line += '\n';
    text += line;
    (differs ? expected_invalid : expected_valid) += line;
  };
  add(3, 10, false);
  for (const std::size_t bytes : {std::size_t{100} << 10, std::size_t{200} << 10,
                                  std::size_t{300} << 10, std::size_t{129} << 10}) {
    add(2, bytes, true);
    add(3, bytes, false);
    for (int i = 0; i < 5000; ++i) add(3, 57, false);  // about 290 KB of short good lines
    add(4, 33, true);
    add(2, bytes, true);
  }
  // Short lines, some differing, up to and past the first view's end.
  for (int i = 0; text.size() < (std::size_t{9} << 20); ++i)
    add(i % 7 == 0 ? 2 : 3, 40, i % 7 == 0);
  const std::string input = file("long.csv", text);
  const fs::path valid = dir_ / "valid", invalid = dir_ / "invalid";
  for (const char* way : {"", "ORDANO_VIEW=no "}) {
    SCOPED_TRACE(way);
    const Result r = run({"--valid", valid.string(), "--invalid", invalid.string(), input}, way);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(slurp(valid) == expected_valid);
    EXPECT_TRUE(slurp(invalid) == expected_invalid);
  }
}

// Where few lines differ, the copy of a plain file writes the good lines up to where the scan
// has read, each MiB, and takes back the start of the line that was being read there when it
// differs. Lines around those points (across one, ending on either side of one, a CR or CR LF
// whose CR is the last byte before one, a record of several lines across one) give the rows a
// stream of the same bytes gives, which has no going ahead.
TEST_F(Rows, APlainFileWhoseFewLinesDifferIsSplitAsAStreamIs) {
  std::string text = "a,b,c\n";
  const auto fill_to = [&](std::size_t offset) {
    while (text.size() + 40 < offset) text += "aaaa,bbbb,cccc\n";
    text += "a,b," + std::string(offset - text.size() - 5, 'c') + "\n";
  };
  const std::size_t mib = std::size_t{1} << 20;
  fill_to(1 * mib - 10);
  text += "x,yyyyyyyyyyyyyyyy\n";  // across the point
  fill_to(2 * mib - 5);
  text += "x,yy\r";  // its CR the last byte before the point
  fill_to(3 * mib - 5);
  text += "x,yy\r\n";  // CR before the point, LF after it
  fill_to(4 * mib);
  text += "x,y\n";  // starts at the point
  fill_to(5 * mib - 10);
  text += "a,b,ccccccccccccccc\nx,y\n";  // a good line across the point, one differing after it
  fill_to(6 * mib - 4);
  text += "x,y\n";  // ends at the point
  fill_to(7 * mib - 6);
  text += "\"x\ny\",z\n";  // quoted: one record of two lines across the point
  fill_to(8 * mib);
  text += "a,b";
  const std::string input = file("few.csv", text);
  const fs::path valid = dir_ / "valid", invalid = dir_ / "invalid";
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{"-d", ","}, std::vector<std::string>{"--csv"}}) {
    SCOPED_TRACE(mode[0]);
    std::vector<std::string> args = mode;
    args.insert(args.end(), {"--valid", valid.string(), "--invalid", invalid.string(), "-"});
    Result r = run(args, "cat " + shell(input) + " | ");
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string stream_valid = slurp(valid), stream_invalid = slurp(invalid);
    EXPECT_EQ(stream_valid.size() + stream_invalid.size(), text.size());
    args.back() = input;
    r = run(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(slurp(valid) == stream_valid);
    EXPECT_TRUE(slurp(invalid) == stream_invalid);
  }
}

// A line longer than a stream's bytes held in memory goes out whole, to either file.
TEST_F(Rows, ALineLongerThanMemoryHoldsOfAStream) {
  const std::string line(std::size_t{9} << 20, 'x');
  const std::string input = file("input.csv", "a,b\n" + line + "\nc,d\n" + line + ",y\n");
  const fs::path valid = dir_ / "valid", invalid = dir_ / "invalid";
  const Result r = run({"--valid", valid.string(), "--invalid", invalid.string(), "-"},
                       "cat " + shell(input) + " | ");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(slurp(valid) == "a,b\nc,d\n" + line + ",y\n");
  EXPECT_TRUE(slurp(invalid) == line + "\n");
}

TEST_F(Rows, CompressedInputGivesItsText) {
  const std::string text = "a,b\nc\nd,e\n";
  const std::string packed = file("input.csv", text);
  ASSERT_EQ(std::system(("gzip " + shell(packed)).c_str()), 0);
  const fs::path valid = dir_ / "valid", invalid = dir_ / "invalid";
  const Result r = run({"--valid", valid.string(), "--invalid", invalid.string(), packed + ".gz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(slurp(valid), "a,b\nd,e\n");
  EXPECT_EQ(slurp(invalid), "c\n");
}

TEST_F(Rows, MostCommonValueReadsAPlainFileTwiceAndRefusesAStream) {
  const std::string input = file("input.csv", "a\nb,c\nd,e\nf,g\nh\n");
  const fs::path valid = dir_ / "valid", invalid = dir_ / "invalid";
  Result r =
      run({"-r", "-e", "common", "--valid", valid.string(), "--invalid", invalid.string(), input});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(slurp(valid), "b,c\nd,e\nf,g\n");
  EXPECT_EQ(slurp(invalid), "a\nh\n");
  EXPECT_NE(r.out.find("lines that differ: 2"), std::string::npos) << r.out;

  fs::remove(valid);
  r = run({"-r", "-e", "common", "--valid", valid.string(), "-"}, "cat " + shell(input) + " | ");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--expect common"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(valid));
}

TEST_F(Rows, StandardOutputTakesTheRowsAndTheAnswerGoesToStandardError) {
  const std::string input = file("input.csv", "a,b\nc\nd,e\n");
  Result r = run({"--valid", "-", input});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "a,b\nd,e\n");
  EXPECT_EQ(r.err, "Found line with different number of columns, line: 2\n");

  r = run({"--json", "--invalid", "-", "--rejects", dir_ / "rejects", input});
  EXPECT_EQ(r.out, "c\n");
  EXPECT_NE(r.err.find("\"outcome\":\"line-differs\""), std::string::npos) << r.err;

  const struct {
    std::vector<std::string> args;
    std::string error;
  } usage[] = {
      {{"--valid", "-", "--invalid", "-", input},
       "only one of --valid, --invalid and --rejects can be - (standard output)"},
      {{"--rejects=", input}, "--rejects needs a file name, or -"},
      {{"--sync", input}, "--sync needs --valid, --invalid or --rejects"},
  };
  for (const auto& u : usage) {
    r = run(u.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "ordano-check: " + u.error + "\nTry 'ordano-check --help' for more information.\n");
  }

  // A closed pipe is a write error with its message.
  std::string big;
  while (big.size() < (std::size_t{4} << 20)) big += "abcdefgh,ijklmnop\n";
  const std::string large = file("large.csv", big);
  const fs::path err = dir_ / "err-before-head";
  run({"--valid", "-", large}, "", " 2>" + shell(err.string()) + " | head -c 1 >/dev/null");
  EXPECT_NE(slurp(err).find("cannot write --valid -: Broken pipe"), std::string::npos)
      << slurp(err);
}

// An OUT that is the input, by its own path, a hard link or a symbolic link, is refused before
// anything is read or written, and the input stays as it was.
TEST_F(Rows, TheInputIsNeverAnOut) {
  const std::string text = "a,b\nc\n";
  const std::string input = file("input.csv", text);
  const fs::path hard = dir_ / "hard.csv", soft = dir_ / "soft.csv";
  fs::create_hard_link(input, hard);
  fs::create_symlink(input, soft);
  for (const fs::path& out : {fs::path(input), hard, soft}) {
    for (const char* option : {"--valid", "--invalid", "--rejects"}) {
      SCOPED_TRACE(out.string() + " " + option);
      const Result r = run({option, out.string(), input});
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find(std::string(option) + " " + out.string() + " is the input " + input),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(slurp(input), text);
      EXPECT_TRUE(fs::is_symlink(soft));
    }
  }
  const Result r = run({"--valid", "v", "--invalid", "v", input});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--valid and --invalid name the same file"), std::string::npos) << r.err;
  EXPECT_TRUE(leftovers().empty());
}

// A full disk, a read error mid-file and an interrupted run leave the target as it was and no
// temporary file; with and without an unnamed temporary file.
TEST_F(Rows, FailuresLeaveTheTargetAsItWas) {
  const fs::path full = dir_ / "full";
  fs::create_symlink("/dev/full", full);
  const std::string input = file("input.csv", "a,b\nc\nd,e\n");
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += i % 100 == 0 ? "x\n" : "ab,cd\n";
  const std::string packed = file("cut.csv", text);
  ASSERT_EQ(std::system(("gzip " + shell(packed)).c_str()), 0);
  const std::string whole = slurp(packed + ".gz");
  const std::string cut = file("cut.csv.gz", whole.substr(0, whole.size() / 2));
  const fs::path target = dir_ / "target";

  for (const char* way : {"", "ORDANO_TMPFILE=named "}) {
    SCOPED_TRACE(way);
    Result r = run({"--valid", full.string(), input}, way);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write --valid " + full.string() + ": No space left on device"),
              std::string::npos)
        << r.err;

    temp_.write("target", "as it was\n");
    ::chmod(target.c_str(), 0604);
    r = run({"--valid", target.string(), cut}, way);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out.rfind("Could not read file after line ", 0), 0u) << r.out;
    EXPECT_EQ(slurp(target), "as it was\n");

    // A full disk after one target was ready leaves both as they were.
    r = run({"--valid", target.string(), "--invalid", full.string(), input}, way);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(slurp(target), "as it was\n");

    // Interrupted while it waits for more of standard input, some rows written.
    for (const char* sig : {"INT", "TERM"}) {
      const std::string script =
          "import subprocess, signal, sys, time\n"
          "p = subprocess.Popen(sys.argv[2:], stdin=subprocess.PIPE)\n"
          "p.stdin.write(b'a,b\\nc\\n' * 100000)\n"
          "p.stdin.flush()\n"
          "time.sleep(0.5)\n"
          "p.send_signal(getattr(signal, 'SIG' + sys.argv[1]))\n"
          "print(p.wait())\n";
      const std::string command = std::string(way) + "python3 -c " + shell(script) + " " + sig +
                                  " " + shell(ORDANO_CHECK_PROGRAM) + " --valid " +
                                  shell(target.string()) + " - >" +
                                  shell((dir_ / "status").string());
      ASSERT_EQ(std::system(command.c_str()), 0);
      EXPECT_EQ(slurp(dir_ / "status"), std::string(sig) == "INT" ? "-2\n" : "-15\n");
      EXPECT_EQ(slurp(target), "as it was\n");
    }
    EXPECT_TRUE(leftovers().empty());

    // The run that succeeds replaces the target, keeping its mode, whether it waits for the
    // disk or not.
    r = run({"--sync", "--valid", target.string(), "--invalid", (dir_ / "synced").string(), input},
            way);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(target), "a,b\nd,e\n");
    EXPECT_EQ(slurp(dir_ / "synced"), "c\n");
    temp_.write("target", "as it was\n");
    ::chmod(target.c_str(), 0604);
    r = run({"--valid", target.string(), input}, way);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(target), "a,b\nd,e\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    fs::remove(target);
    r = run({"--valid", target.string(), input}, std::string("umask 027; ") + way);
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(leftovers().empty());
  }
}

// A file cut short by another process while its rows go out was no one file: whichever side
// finds it first, the reading or the copy, the answer is the read's, no output is blamed and
// the targets stay as they were. (A cut before the run, or after it, is no change of the kind.)
TEST_F(Rows, AFileThatShrinksWhileItsRowsGoOutChangedWhileItWasRead) {
  std::string text;
  for (int i = 0; text.size() < (48u << 20); ++i) text += i % 1000 == 999 ? "x\n" : "ab,cd,ef\n";
  const fs::path valid = dir_ / "valid", invalid = dir_ / "invalid";
  const std::string script =
      "import os, subprocess, sys, time\n"
      "path, delay = sys.argv[1], float(sys.argv[2])\n"
      "p = subprocess.Popen(sys.argv[3:], stdout=subprocess.PIPE, stderr=subprocess.PIPE)\n"
      "time.sleep(delay)\n"
      "os.truncate(path, os.path.getsize(path) // 3)\n"
      "out, err = p.communicate()\n"
      "sys.stdout.write('%d\\n%s\\0%s' % (p.returncode, out.decode(), err.decode()))\n";
  int changed = 0;
  for (int round = 0; round < 24 && changed < 3; ++round) {
    const std::string input = file("shrinks.csv", text);
    temp_.write("valid", "as it was\n");
    temp_.write("invalid", "as it was\n");
    const std::string delay = std::to_string(0.002 * (1 << (round % 6)));
    const std::string command = "python3 -c " + shell(script) + " " + shell(input) + " " + delay +
                                " " + shell(ORDANO_CHECK_PROGRAM) + " --valid " +
                                shell(valid.string()) + " --invalid " + shell(invalid.string()) +
                                " " + shell(input) + " >" + shell((dir_ / "told").string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string told = slurp(dir_ / "told");
    const int status = std::stoi(told);
    const std::string out = told.substr(told.find('\n') + 1, told.find('\0') - told.find('\n') - 1);
    const std::string err = told.substr(told.find('\0') + 1);
    SCOPED_TRACE("delay " + delay + ", status " + std::to_string(status) + ": " + out + err);
    EXPECT_EQ(err.find("cannot write"), std::string::npos);
    if (status == 1) {
      EXPECT_EQ(out, "Found line with different number of columns, line: 1000\n");
      continue;
    }
    ++changed;
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out.rfind("Could not read file after line ", 0), 0u);
    EXPECT_NE(out.find(": the file changed while it was read\n"), std::string::npos);
    EXPECT_EQ(slurp(valid), "as it was\n");
    EXPECT_EQ(slurp(invalid), "as it was\n");
  }
  EXPECT_GT(changed, 0) << "no cut came while the rows went out";
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Rows, SeveralInputsFollowEachOther) {
  const std::string first = file("first.csv", "a,b\nc\n");
  const std::string second = file("second.csv",
                                  "\xEF\xBB\xBF"
                                  "d,e,f\ng,h\n");
  const fs::path valid = dir_ / "valid", invalid = dir_ / "invalid";
  Result r = run({"--valid", valid.string(), "--invalid", invalid.string(), first, second});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(slurp(valid),
            "a,b\n\xEF\xBB\xBF"
            "d,e,f\n");
  EXPECT_EQ(slurp(invalid), "c\n\xEF\xBB\xBFg,h\n");

  // With no line that differs, --invalid stays empty, even of a file with a mark: an empty
  // file says that none differ.
  r = run({"--valid", valid.string(), "--invalid", invalid.string(),
           file("good.csv",
                "\xEF\xBB\xBF"
                "a,b\nc,d\n")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(slurp(valid),
            "\xEF\xBB\xBF"
            "a,b\nc,d\n");
  EXPECT_EQ(slurp(invalid), "");

  // One input that cannot be checked: no rows are written.
  fs::remove(valid);
  r = run({"--valid", valid.string(), first, (dir_ / "missing.csv").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("rows not written"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(valid));
}

}  // namespace
