/*
 * Converts toolkit strings to filesystem paths, wide on Windows and file-name-encoded bytes
 * elsewhere, and picks the first command-line argument that names an existing file.
 */
#include "file_path.h"

#include <string>

#include "check.h"

namespace ordano {

std::filesystem::path ToPath(const wxString& path) {
#ifdef __WXMSW__
  return std::filesystem::path(path.wc_str());
#else
  const wxCharBuffer bytes = path.fn_str();
  return std::filesystem::path(std::string(bytes.data(), bytes.length()));
#endif
}

wxString FirstFileArgument(const wxArrayString& arguments) {
  for (size_t i = 1; i < arguments.size(); ++i)
    if (check::file_exists(ToPath(arguments[i]))) return arguments[i];
  return wxString();
}

}  // namespace ordano
