// Standard output that remembers why it failed, so that a result nobody could read is reported
// instead of passing for success.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "error.h"

namespace cli {

class Output {
 public:
  explicit Output(std::FILE* stream) : stream_(stream) {}

  void write(std::string_view text);
  // Pushes everything written so far to the system. False once any write or flush has failed.
  bool flush();
  // errno of the first failure, 0 while all is well.
  int error() const { return error_; }
  // "cannot write the result: REASON".
  Error failure() const { return cannot_write(error_); }
  static Error cannot_write(int error);

 private:
  std::FILE* stream_;
  int error_ = 0;
};

// EBADF when standard output is not open at all, else 0: then nothing is checked, since no
// answer could be given.
int stdout_closed();

}  // namespace cli
