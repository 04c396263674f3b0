#include "core/fail_point.h"

#include <unistd.h>

#include <cstdlib>

namespace duvo {

#ifdef DUVO_FAIL_POINTS

void FailPoint(std::string_view name) {
  // Read on every call: a test forks children that each set their own point.
  const char* chosen = std::getenv("DUVO_FAIL_POINT");
  if (chosen != nullptr && name == chosen) ::_exit(kFailPointExitCode);
}

bool FailPointsCompiledIn() { return true; }

#else

void FailPoint(std::string_view) {}

bool FailPointsCompiledIn() { return false; }

#endif

}  // namespace duvo
