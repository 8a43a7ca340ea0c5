// The command's own failures, one type for all of them: what happened, and to which file, as
// standard error shows it after "ordano-check: ". A file's answer is no Error; a run that
// cannot give one is.
#pragma once

#include <string>
#include <system_error>
#include <utility>

namespace cli {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}
  // "WHAT: the system's reason for errno".
  static Error of_errno(const std::string& what, int error) {
    return Error(what + ": " + std::generic_category().message(error));
  }

  bool failed() const { return !text_.empty(); }
  explicit operator bool() const { return failed(); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace cli
