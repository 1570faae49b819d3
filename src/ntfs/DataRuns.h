// The run list of a non-resident attribute: which clusters of the volume
// hold which clusters of the attribute's value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ntfs/Bytes.h"

namespace vandu::ntfs {

struct Run {
  std::uint64_t vcn = 0;       // first cluster of the value it holds
  std::uint64_t lcn = 0;       // first cluster on the volume; 0 when sparse
  std::uint64_t clusters = 0;  // at least 1
  bool sparse = false;         // no clusters on the volume: reads as zeros
};

// Decodes the runs in `bytes` (up to their end mark) starting at cluster
// `startVcn` of the value, appending them to `out`. Every run must lie
// within the volume's `totalClusters`. False, with the reason, on a run
// that doesn't: a missing end mark, a zero length, a cluster before the
// volume's start or past its end, a cluster count that overflows.
bool decodeRuns(Bytes bytes, std::uint64_t startVcn,
                std::uint64_t totalClusters, std::vector<Run>& out,
                std::string& why);

}  // namespace vandu::ntfs
