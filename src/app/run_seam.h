// Where a run gets its file from. The program always opens the file itself; tests put a
// slowed or failing byte source here.
#pragma once

#include <filesystem>
#include <functional>

#include "check.h"

namespace ordano {

using FileOpener = std::function<check::Opened(const std::filesystem::path&)>;

// An empty opener restores the engine's own.
void SetFileOpener(FileOpener opener);

// The engine's way from a path to a source: the existence test, then the open (or the test's).
check::Opened OpenForRun(const std::filesystem::path& path);

}  // namespace ordano
