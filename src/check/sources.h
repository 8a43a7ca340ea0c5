// Inside the engine: what open_file and open_stdin put around the system's own byte source.
#pragma once

#include <memory>

#include "check.h"

namespace check::detail {

// The source a check reads: the raw bytes, or the text a compressed input holds when the
// options allow it and its first bytes say so.
std::unique_ptr<ByteSource> prepare(std::unique_ptr<ByteSource> raw, const OpenOptions& options);

}  // namespace check::detail
