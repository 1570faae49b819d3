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

// Measured with bench/parallel.sh on 15 CPUs: cold, the walk waits on the
// disk and more threads keep it busy (two per CPU within 20 % of the
// fastest, 64); four per CPU lost 25 % warm on /usr. On one CPU four
// threads were 21 % faster cold than one. More than 64 gained nothing.
unsigned defaultWalkThreads(unsigned cpus) {
  return std::clamp(2 * cpus, 4u, 64u);
}

unsigned walkThreads(unsigned setting) {
  if (setting > 0) return setting;
  return defaultWalkThreads(platform().availableCpus());
}

// Warm, a thread per CPU is fastest: on 15 CPUs the 220,000-entry tree
// took 1.10 times the minimal walker at 15 threads and 1.31 times at 30,
// which only the cold walk needs.
WorkerCounts walkWorkers(unsigned setting) {
  if (setting > 0) return {setting, setting};
  Platform& os = platform();
  const unsigned cpus = os.availableCpus();
  const unsigned most = defaultWalkThreads(cpus);
  if (os.diskReads() == kUncountedReads) return {most, most};
  return {std::min(cpus, most), most};
}

bool moreWorkersHelp(std::uint64_t readsBefore, std::uint64_t readsNow,
                     std::uint64_t listed, std::int64_t queued) {
  // Measured with bench/parallel.sh on the 2,000,000-entry tree after du had
  // walked it: 8 to 168 blocks read in 2 ms while over 1,000 folders were
  // listed, where more threads were 15 % slower; a cold walk reads some
  // thousands of blocks in that time, for some hundred folders.
  return readsNow != kUncountedReads && readsNow > readsBefore &&
         readsNow - readsBefore >= listed && queued > 0;
}

}  // namespace vandu
