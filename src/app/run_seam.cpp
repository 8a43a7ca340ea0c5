#include "run_seam.h"

#include <optional>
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
  const FileOpener& opener = Opener();
  if (!opener) return check::open_path(path);
  // A test's source stands in for the open, after the engine's own existence test.
  if (const std::optional<check::Outcome> failure = check::examine(path))
    return {nullptr, *failure};
  return opener(path);
}

}  // namespace ordano
