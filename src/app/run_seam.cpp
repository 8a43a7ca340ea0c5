#include "run_seam.h"

#include <utility>

namespace ordano {
namespace {
FileOpener& Opener() {
  static FileOpener opener;
  return opener;
}
}  // namespace

void SetFileOpener(FileOpener opener) { Opener() = std::move(opener); }

check::Opened OpenForRun(const std::filesystem::path& path) {
  if (const FileOpener& opener = Opener()) return opener(path);
  return check::open_file(path);
}

}  // namespace ordano
