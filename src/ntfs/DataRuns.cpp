/*
 * Unpacks a run list in one pass while keeping two running positions. The value's cluster grows by
 * each run's length, and the volume's cluster moves by each run's signed step. Runs are appended
 * as they are decoded, so on a failure the earlier ones stay in `out` and the caller must discard
 * them.
 */
#include "ntfs/DataRuns.h"

namespace vandu::ntfs {

bool decodeRuns(Bytes bytes, std::uint64_t startVcn,
                std::uint64_t totalClusters, std::vector<Run>& out,
                std::string& why) {
  std::size_t at = 0;
  std::uint64_t vcn = startVcn;
  std::int64_t lcn = 0;
  while (true) {
    if (at >= bytes.size()) {
      why = "data runs without their end mark";
      return false;
    }
    const std::uint8_t header = bytes[at++];
    if (header == 0) return true;
    const unsigned lengthBytes = header & 0x0F;
    const unsigned offsetBytes = header >> 4;
    // A header of 0x21 means one length byte, then two offset bytes. The limit of 8 keeps both
    // within a 64-bit integer.
    if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8 ||
        !fits(bytes.size(), at, lengthBytes + offsetBytes)) {
      why = "a data run that doesn't fit its attribute";
      return false;
    }
    std::uint64_t length = 0;
    for (unsigned i = 0; i < lengthBytes; ++i) {
      length |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    }
    at += lengthBytes;
    // The offset is signed, relative to the previous run's first cluster.
    std::uint64_t delta = 0;
    for (unsigned i = 0; i < offsetBytes; ++i) {
      delta |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
    }
    // Sign extension: a single byte 0xF0 becomes -16. Eight bytes carry their sign already, and a
    // shift by 64 would be undefined.
    if (offsetBytes > 0 && offsetBytes < 8 &&
        (bytes[at + offsetBytes - 1] & 0x80)) {
      delta |= ~std::uint64_t{0} << (8 * offsetBytes);
    }
    at += offsetBytes;
    if (length == 0 || vcn > UINT64_MAX - length) {
      why = "a data run of a length out of range";
      return false;
    }
    if (length > totalClusters) {
      why = "a data run past the volume's end";
      return false;
    }
    Run run;
    run.vcn = vcn;
    run.clusters = length;
    if (offsetBytes == 0) {
      // `lcn` stays put here, so the next step counts from the last run that has clusters.
      run.sparse = true;
    } else {
      const auto step = static_cast<std::int64_t>(delta);
      // Both within the volume, so the sum can't overflow.
      if (step > 0 ? static_cast<std::uint64_t>(step) > totalClusters
                   : step < -static_cast<std::int64_t>(totalClusters)) {
        why = "a data run past the volume's end";
        return false;
      }
      lcn += step;
      if (lcn < 0 || static_cast<std::uint64_t>(lcn) > totalClusters ||
          length > totalClusters - static_cast<std::uint64_t>(lcn)) {
        why = "a data run past the volume's end";
        return false;
      }
      run.lcn = static_cast<std::uint64_t>(lcn);
    }
    out.push_back(run);
    vcn += length;
  }
}

}  // namespace vandu::ntfs
