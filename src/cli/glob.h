// The globs of --include and --exclude, as ripgrep's -g reads them: * and ? within a name,
// [...] a set of characters, ** any number of folders, \ a literal next character.
#pragma once

#include <string>
#include <string_view>

namespace cli {

class Glob {
 public:
  // text must be one that glob_problem() finds nothing wrong with.
  explicit Glob(std::string_view text);
  // path is below the folder walked, its parts separated by '/'. A glob without a slash
  // matches the last part at any depth; one that ends in a slash matches folders only.
  bool matches(std::string_view path, bool folder) const;

 private:
  std::string pattern_;
  bool by_name_ = false;
  bool folders_only_ = false;
};

// Why text is no glob ("a [ that is never closed"), or empty.
std::string glob_problem(std::string_view text);

}  // namespace cli
