#include "plan.h"

#include <cstdlib>
#include <cstring>

namespace cli {

Tuning Tuning::from_environment() {
  Tuning tuning;
  const auto is = [](const char* name, const char* value) {
    const char* text = std::getenv(name);
    return text != nullptr && std::strcmp(text, value) == 0;
  };
  tuning.named_temporaries = is("ORDANO_TMPFILE", "named");
  tuning.views = !is("ORDANO_VIEW", "no");
  if (const char* delay = std::getenv("ORDANO_PROGRESS_DELAY_MS"))
    tuning.progress_delay_ms = whole_number(delay);
  return tuning;
}

}  // namespace cli
