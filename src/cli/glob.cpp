#include "glob.h"

#include <optional>

#include "unicode.h"

namespace cli {
namespace {

// A code point, or the first byte of an ill-formed sequence on its own, so that any bytes match.
char32_t next_character(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  if (const auto cp = check::unicode::next_code_point(text, at)) return *cp;
  at = start + 1;
  return 0x110000 + static_cast<unsigned char>(text[start]);
}

// The set [...] at pattern[at], at just past its '['. Sets at past the closing ']' and tells
// whether c is in it; nothing when the set is never closed.
std::optional<bool> in_set(std::string_view pattern, std::size_t& at, char32_t c) {
  bool negated = false;
  if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
    negated = true;
    ++at;
  }
  bool found = false;
  for (bool first = true; at < pattern.size(); first = false) {
    if (pattern[at] == ']' && !first) {
      ++at;
      return found != negated;
    }
    if (pattern[at] == '\\' && at + 1 < pattern.size()) ++at;
    const char32_t low = next_character(pattern, at);
    char32_t high = low;
    if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
      ++at;
      if (pattern[at] == '\\' && at + 1 < pattern.size()) ++at;
      high = next_character(pattern, at);
    }
    if (c >= low && c <= high) found = true;
  }
  return std::nullopt;
}

bool match(std::string_view p, std::size_t pi, std::string_view s, std::size_t si) {
  while (pi < p.size()) {
    const char c = p[pi];
    if (c == '*') {
      const bool whole_part =
          (pi == 0 || p[pi - 1] == '/') && pi + 1 < p.size() && p[pi + 1] == '*';
      if (whole_part && pi + 2 == p.size()) return true;  // a trailing **: all that is below
      if (whole_part && p[pi + 2] == '/') {
        // **/: no folder or any number of them.
        if (match(p, pi + 3, s, si)) return true;
        for (std::size_t k = si; k < s.size(); ++k) {
          if (s[k] == '/' && match(p, pi + 3, s, k + 1)) return true;
        }
        return false;
      }
      while (pi < p.size() && p[pi] == '*') ++pi;  // ** inside a name is a *
      for (std::size_t k = si;; ++k) {
        if (match(p, pi, s, k)) return true;
        if (k == s.size() || s[k] == '/') return false;
      }
    }
    if (si == s.size()) return false;
    if (c == '?' || c == '[') {
      if (s[si] == '/') return false;
      const char32_t got = next_character(s, si);
      ++pi;
      if (c == '[' && !in_set(p, pi, got).value_or(false)) return false;
      continue;
    }
    if (c == '\\' && pi + 1 < p.size()) ++pi;
    if (p[pi] != s[si]) return false;
    ++pi;
    ++si;
  }
  return si == s.size();
}

}  // namespace

Glob::Glob(std::string_view text) {
  if (!text.empty() && text.back() == '/') {
    folders_only_ = true;
    text.remove_suffix(1);
  }
  // A slash anywhere but at the end ties the glob to the folder walked; a leading one only
  // says so.
  by_name_ = text.find('/') == std::string_view::npos;
  if (!text.empty() && text.front() == '/') text.remove_prefix(1);
  pattern_ = text;
}

bool Glob::matches(std::string_view path, bool folder) const {
  if (folders_only_ && !folder) return false;
  if (by_name_) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  }
  return match(pattern_, 0, path, 0);
}

std::string glob_problem(std::string_view text) {
  if (text.empty() || text == "/") return "an empty glob matches nothing";
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '\\') {
      if (at + 1 == text.size()) return "it ends in a \\ that escapes nothing";
      at += 2;
    } else if (text[at] == '[') {
      ++at;
      if (!in_set(text, at, 0)) return "it has a [ that is never closed";
    } else {
      ++at;
    }
  }
  return {};
}

}  // namespace cli
