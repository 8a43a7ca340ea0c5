// The findings as they are printed: in the report, one line for each place in the compiler's
// style (--findings), or GitHub's workflow commands (--format github).
#include <string>
#include <string_view>
#include <vector>

#include "sinks/findings.h"

namespace cli {
namespace {

// GitHub's workflow commands: % and breaks escaped in the text, and , : too in a property.
std::string github_escaped(std::string_view text, bool property) {
  std::string out;
  for (const char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else if (property && c == ':') {
      out += "%3A";
    } else if (property && c == ',') {
      out += "%2C";
    } else {
      out += c;
    }
  }
  return out;
}

// GitHub's name for a level: information is a notice there.
const char* github_command(Level level) {
  return level == Level::Info ? "notice" : level_word(level);
}

}  // namespace

void report_findings(const std::vector<Finding>& findings, std::vector<std::string>& out) {
  if (findings.empty()) {
    out.push_back("findings: none");
    return;
  }
  out.push_back("findings:");
  for (const Finding& finding : findings) {
    std::string text = "  " + std::string(finding.code) + " (" + level_word(finding.level) +
                       "): " + std::to_string(finding.count);
    if (finding.trailing > 0) {
      text += ", and ";
      text += std::to_string(finding.trailing);
      text += " at the end";
    }
    std::string at;
    for (const Where& w : finding.first) {
      at += at.empty() ? "; at line " : ", line ";
      at += std::to_string(w.line);
      if (w.field) {
        at += " column ";
        at += std::to_string(*w.field);
      } else if (w.column && *w.column != 1) {
        at += ':';
        at += std::to_string(*w.column);
      }
    }
    out.push_back(text + at);
  }
}

std::string finding_lines(const std::vector<Finding>& findings, const std::string& file,
                          bool github) {
  const std::string shown = file == "-" ? "(standard input)" : file;
  std::string out;
  for (const Finding& finding : findings) {
    for (const Where& w : finding.first) {
      if (github) {
        out += std::string("::") + github_command(finding.level) +
               " file=" + github_escaped(shown, true) + ",line=" + std::to_string(w.line);
        if (w.column) out += ",col=" + std::to_string(*w.column);
        out +=
            ",title=" + std::string(finding.code) + "::" + github_escaped(w.message, false) + "\n";
        continue;
      }
      // Appended, not joined with +, which GCC 12 warns about wrongly (-Wrestrict).
      out.append(shown).append(":").append(std::to_string(w.line));
      if (w.column) out.append(":").append(std::to_string(*w.column));
      out.append(": ").append(level_word(finding.level)).append(": ").append(w.message);
      out.append(" [").append(finding.code).append("]\n");
    }
    // Each code ends with its total, and how many of its places the lines showed.
    if (github) continue;
    out.append(shown).append(": ").append(level_word(finding.level)).append(": ");
    out.append(std::to_string(finding.count)).append(finding.count == 1 ? " place" : " places");
    out.append(" in all, ").append(std::to_string(finding.first.size())).append(" shown [");
    out.append(finding.code).append("]\n");
  }
  return out;
}

}  // namespace cli
