/*
 * Two early returns settle a failed basic call and the 64-bit answers; what remains is multiplied
 * out from cluster counts, size and free space through one helper in the same order.
 */
#include "platform/VolumeFigures.h"

namespace vandu {

namespace {

double clusterBytes(std::uint32_t count, const DiskClusters& c,
                    ClusterProduct order) {
  if (order == ClusterProduct::ClusterSizeFirst) {
    // The cast makes the bracketed product a double too; in 32 bits 65536 × 65536 would wrap to 0.
    return static_cast<double>(count) *
           (static_cast<double>(c.sectorsPerCluster) * c.bytesPerSector);
  }
  return static_cast<double>(count) * c.sectorsPerCluster * c.bytesPerSector;
}

}  // namespace

VolumeFigures volumeFigures(const VolumeAnswers& answers,
                            ClusterProduct order) {
  if (!answers.basicOk) return {};
  if (answers.extendedOk) {
    // The 64-bit figures hold volumes beyond what the cluster counts can.
    return {static_cast<double>(answers.extendedTotal),
            static_cast<double>(answers.extendedFree)};
  }
  return {clusterBytes(answers.clusters.totalClusters, answers.clusters, order),
          clusterBytes(answers.clusters.freeClusters, answers.clusters, order)};
}

}  // namespace vandu
