#include "inputs/glob.h"

#include <optional>
#include <vector>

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

// ASCII letters in lower case, for --iinclude.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

Glob::Glob(std::string_view text, bool any_case) : any_case_(any_case) {
  if (!text.empty() && text.back() == '/') {
    folders_only_ = true;
    text.remove_suffix(1);
  }
  // A slash anywhere but at the end ties the glob to the folder walked; a leading one only
  // says so.
  by_name_ = text.find('/') == std::string_view::npos;
  if (!text.empty() && text.front() == '/') text.remove_prefix(1);
  pattern_ = any_case ? folded(text) : std::string(text);
  compile();
}

void Glob::compile() {
  const std::string_view p = pattern_;
  for (std::size_t pi = 0; pi < p.size();) {
    const char c = p[pi];
    if (c == '*') {
      const bool whole_part =
          (pi == 0 || p[pi - 1] == '/') && pi + 1 < p.size() && p[pi + 1] == '*';
      if (whole_part && pi + 2 == p.size()) {  // a trailing **: all that is below
        steps_.push_back({Step::Rest});
        return;
      }
      if (whole_part && p[pi + 2] == '/') {  // **/: no folder or any number of them
        steps_.push_back({Step::Folders});
        steps_.push_back({Step::FolderLoop});
        pi += 3;
        continue;
      }
      while (pi < p.size() && p[pi] == '*') ++pi;  // ** inside a name is a *
      steps_.push_back({Step::Star});
      continue;
    }
    if (c == '?') {
      steps_.push_back({Step::One});
      ++pi;
      continue;
    }
    if (c == '[') {
      Step set{Step::Set, 0, ++pi};
      in_set(p, pi, 0);  // past its ']'
      steps_.push_back(set);
      continue;
    }
    if (c == '\\' && pi + 1 < p.size()) ++pi;
    steps_.push_back({Step::Byte, p[pi], 0});
    ++pi;
  }
}

// The steps run as a set of states over the path, so that a match takes the path's length
// times the glob's, however many stars there are: trying each way in turn takes exponential
// time on names such as a long run of one letter.
bool Glob::run(std::string_view s) const {
  const std::size_t m = steps_.size() + 1;  // the last state: matched
  std::vector<char> at((s.size() + 1) * m, 0);
  at[0] = 1;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    // Each step leads on without a byte only to later steps, so one pass in order is enough.
    for (std::size_t k = 0; k + 1 < m; ++k) {
      if (at[i * m + k] != 0 && !step(k, s, i, at.data() + i * m, m)) return true;
    }
  }
  return at[s.size() * m + m - 1] != 0;
}

// The states step k at s[i] reaches: reached[j * m + k'] for the state k' at s[i + j]. False
// when the rest of s matches whatever it holds.
bool Glob::step(std::size_t k, std::string_view s, std::size_t i, char* reached,
                std::size_t m) const {
  const auto reach = [&](std::size_t ahead, std::size_t to) { reached[ahead * m + to] = 1; };
  const Step& step = steps_[k];
  const bool more = i < s.size();
  switch (step.kind) {
    case Step::Byte:
      if (more && s[i] == step.byte) reach(1, k + 1);
      break;
    case Step::One:
    case Step::Set: {
      if (!more || s[i] == '/') break;
      std::size_t next = i;
      const char32_t got = next_character(s, next);
      std::size_t set_at = step.set_at;
      if (step.kind == Step::One || in_set(pattern_, set_at, got).value_or(false))
        reach(next - i, k + 1);
      break;
    }
    case Step::Star:
      reach(0, k + 1);
      if (more && s[i] != '/') reach(1, k);
      break;
    case Step::Folders:
      reach(0, k + 2);  // no folder
      reach(0, k + 1);
      break;
    case Step::FolderLoop:
      if (more) {
        reach(1, k);
        if (s[i] == '/') reach(1, k + 1);
      }
      break;
    case Step::Rest:
      return false;
  }
  return true;
}

bool Glob::matches(std::string_view path, bool folder) const {
  if (folders_only_ && !folder) return false;
  if (by_name_) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  }
  return any_case_ ? run(folded(path)) : run(path);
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
