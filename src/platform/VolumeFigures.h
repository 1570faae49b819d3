// A volume's size and free space from the answers of its two free-space
// calls. The scan, the volume lines and the report each ask the calls for
// themselves and read the answers by this one rule.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace vandu {

struct VolumeAnswers {
  bool basicOk = false;     // GetDiskFreeSpaceA worked
  DiskClusters clusters;    // as it left them
  bool extendedOk = false;  // the extended call was found and worked
  std::uint64_t extendedTotal = 0;
  std::uint64_t extendedFree = 0;  // total free, not the caller's share
};

// The order in which the three 32-bit cluster figures are multiplied in
// double. A product past 2^53 is rounded at each step, so the two orders can
// end a few units apart; each caller keeps its own.
enum class ClusterProduct {
  LeftToRight,       // (clusters × sectors per cluster) × bytes per sector
  ClusterSizeFirst,  // clusters × (sectors per cluster × bytes per sector)
};

struct VolumeFigures {
  double total = 0;
  double free = 0;
};

// The 64-bit figures when both calls worked, the cluster products when only
// the basic one did, and 0 and 0 when the basic call failed, whatever the
// extended one said.
VolumeFigures volumeFigures(const VolumeAnswers& answers, ClusterProduct order);

}  // namespace vandu
