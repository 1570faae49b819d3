#include "scan/WalkThreads.h"

#include <algorithm>

#include "platform/Platform.h"
#include "settings/Settings.h"

namespace vandu {

unsigned parseWalkThreads(std::string_view text) {
  if (text.empty()) return 0;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value =
        std::min(kMaxWalkThreads, value * 10 + static_cast<unsigned>(c - '0'));
  }
  return value;
}

// Measured on the benchmark trees: cold, the walk waits on the disk and
// more threads than CPUs keep it busy, up to about 64 (one CPU: 4 threads
// were 18 % faster than one, 1 to 5 % slower warm); warm, the count
// barely matters past the CPUs.
unsigned defaultWalkThreads(unsigned cpus) {
  return std::min(4 * std::max(cpus, 1u), 64u);
}

unsigned walkThreads() {
  if (WalkThreads > 0) return static_cast<unsigned>(WalkThreads);
  return defaultWalkThreads(platform().availableCpus());
}

}  // namespace vandu
