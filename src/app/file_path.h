// Paths as the program's text controls and command line hold them, in the engine's terms.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <filesystem>

namespace ordano {

// A path the file-name encoding cannot express becomes empty, which names no file.
std::filesystem::path ToPath(const wxString& path);

// The first of the arguments after the program's name that names a regular file, or "".
wxString FirstFileArgument(const wxArrayString& arguments);

}  // namespace ordano
