#include "scan/WalkThreads.h"

#include <algorithm>

#include "platform/Platform.h"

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

// Measured with bench/parallel.sh on 15 CPUs: warm, two per CPU was as
// fast as any count (four per CPU lost 25 % on /usr); cold, the walk waits
// on the disk and more threads keep it busy (two per CPU within 20 % of the
// fastest, 64). On one CPU four threads were 21 % faster cold than one and
// as fast warm. More than 64 gained nothing.
unsigned defaultWalkThreads(unsigned cpus) {
  return std::clamp(2 * cpus, 4u, 64u);
}

unsigned walkThreads(unsigned setting) {
  if (setting > 0) return setting;
  return defaultWalkThreads(platform().availableCpus());
}

}  // namespace vandu
