// A root's scan as the run makes it: its drive and figures, the source
// chosen for it, and the consumers every root has, wired together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/FolderScan.h"
#include "scan/Sources.h"
#include "settings/Settings.h"
#include "stream/FolderConsumer.h"
#include "stream/Source.h"

namespace vandu {

struct ScanRequest {
  WalkSettings walk;
  std::int32_t verbosity = kDefaultVerbosity;  // of the lines
  // Who else takes the stream, after the root's own consumers (an export,
  // a comparison), in this order.
  std::vector<FolderConsumer*> extras;
  // Where the tree comes from in place of the disk (an export file); null:
  // the disk, by walkFromDisk's choice.
  Source* source = nullptr;
  // A file of several names counted once (stream/LinksOnce.h).
  bool linksOnce = false;
  // The unit the root's estimates are counted in, when the run has read it
  // already (for a comparison's earlier scan); 0: its drive's.
  std::uint64_t unit = 0;
};

// Walks the root at scan.rootPath, whose drive figures are set, into the
// scan's figures, its lines (not the totals) and the status line, then
// into the extras.
void walkScan(FolderScan& scan, const ScanRequest& request);

// Prepares the root (its drive, the drive's figures), walks it as walkScan
// does, with the totals and drive lines at its end, and sorts the entries
// by bytes. Returns totalFiles + totalFolders.
int runScan(FolderScan& scan, std::string rootPath,
            const ScanRequest& request = {});

}  // namespace vandu
