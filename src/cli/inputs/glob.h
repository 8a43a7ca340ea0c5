// The globs of --include and --exclude, as ripgrep's -g reads them: * and ? within a name,
// [...] a set of characters, ** any number of folders, \ a literal next character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

class Glob {
 public:
  // text must be one that glob_problem() finds nothing wrong with. any_case: ASCII letters
  // match in either case (--iinclude).
  explicit Glob(std::string_view text, bool any_case = false);
  // path is below the folder walked, its parts separated by '/'. A glob without a slash
  // matches the last part at any depth; one that ends in a slash matches folders only.
  bool matches(std::string_view path, bool folder) const;

 private:
  // The glob compiled: each step takes a byte, a character or a run of them.
  struct Step {
    enum Kind : unsigned char {
      Byte,        // this byte
      One,         // ?: a character within a name
      Set,         // [...] at set_at: one of its characters within a name
      Star,        // *: any bytes within a name
      Folders,     // **/: no folder, or the loop after it
      FolderLoop,  // any bytes up to and with a '/'
      Rest,        // a trailing **: anything
    } kind;
    char byte = 0;
    std::size_t set_at = 0;  // just past the set's '[' in pattern_
  };
  void compile();
  bool run(std::string_view path) const;
  bool step(std::size_t k, std::string_view path, std::size_t i, char* reached,
            std::size_t states) const;

  std::string pattern_;
  std::vector<Step> steps_;
  bool by_name_ = false;
  bool folders_only_ = false;
  bool any_case_ = false;
};

// Why text is no glob ("a [ that is never closed"), or empty.
std::string glob_problem(std::string_view text);

}  // namespace cli
