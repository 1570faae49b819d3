#include "scan/WalkThreads.h"

#include <algorithm>

#include "settings/Settings.h"
#include "platform/Platform.h"

namespace vandu {

unsigned parseWalkThreads(std::string_view text) {
  if (text.empty()) return 0;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = std::min(kMaxWalkThreads, value * 10 + static_cast<unsigned>(c - '0'));
  }
  return value;
}

unsigned defaultWalkThreads(unsigned cpus) {
  return std::clamp(cpus * 2, 2u, 64u);
}

unsigned walkThreads() {
  if (WalkThreads > 0) return static_cast<unsigned>(WalkThreads);
  return defaultWalkThreads(platform().availableCpus());
}

}  // namespace vandu
