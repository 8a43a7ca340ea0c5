/*
 * Hands the raw byte source back unchanged, whatever the options say.
 */
#include "sources.h"

namespace check::detail {

std::unique_ptr<ByteSource> prepare(std::unique_ptr<ByteSource> raw, const OpenOptions& options) {
  (void)options;
  return raw;
}

}  // namespace check::detail
