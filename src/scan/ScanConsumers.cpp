/*
 * Turns the few summary calls of a root's walk into stored figures, printed lines and a status
 * line. The root's path comes once, in root(), and is kept because rootListed() brings only sums.
 * After that, the root's own sums and each first-level subtree's are added up separately by the
 * figures and by the lines, so neither depends on the other's order among the consumers. done()
 * closes the lines and the status.
 */
#include "scan/ScanConsumers.h"

#include "diag/DebugLog.h"
#include "format/Format.h"
#include "scan/WalkProgress.h"
#include "settings/Settings.h"

namespace vandu {

namespace {

double asDouble(std::uint64_t value) { return static_cast<double>(value); }

}  // namespace

FolderKey ScanFigures::root(const TreeItem& root) {
  // Copied, since the item's name is only lent for the call. The key returned is 0 because done()
  // ignores it.
  rootPath_.assign(root.name);
  return 0;
}

// The one place where totals and entries grow, both from the same sums, so the entries add up to
// the totals. A second call for the same folder would count it twice.
void ScanFigures::record(const std::string& path, const Sums& sums) {
  scan_.totalBytes += sums.bytes;
  scan_.totalEstimate += sums.estimate;
  scan_.totalFiles += sums.files;
  scan_.totalFolders += sums.folders;
  scan_.recordEntry({path, scan_.relativeName(path), asDouble(sums.bytes),
                     asDouble(sums.estimate), sums.files, sums.folders});
}

void ScanFigures::rootListed(const Sums& own) { record(rootPath_, own); }

void ScanFigures::firstLevelDone(const std::string& path, const Sums& subtree) {
  record(path, subtree);
}

void RootLines::sourceChosen(std::string_view description) {
  if (verbosity_ > kDetailVerbosity) {
    printAndLog("Source of the walk: " + std::string(description));
  }
}

// Printed at any verbosity, unlike the source line.
void RootLines::tableFellBack(std::string_view volume,
                              std::string_view reason) {
  printAndLog("Warning: the NTFS table of [" + std::string(volume) +
              "] doesn't add up (" + std::string(reason) +
              "); the folders are listed instead");
}

FolderKey RootLines::root(const TreeItem& root) {
  rootPath_.assign(root.name);
  return 0;
}

void RootLines::rootListed(const Sums& own) {
  total_ += own;
  printAndLog(scan_.relativeName(rootPath_) + ", " +
              formatSize(asDouble(own.bytes)) + ", " +
              formatSize(asDouble(own.estimate)) + ", " +
              std::to_string(own.folders) + ", " + std::to_string(own.files));
}

void RootLines::listingFailed(ListingFailure why, const std::string& path) {
  printAndLog(why == ListingFailure::descriptors
                  ? "ERROR: Too many open files to list! [" + path + "] Check!"
                  : "ERROR: Not valid directory! [" + path + "] Check!");
}

void RootLines::firstLevelDone(const std::string& path, const Sums& subtree) {
  total_ += subtree;
  // Above kSubTotalVerbosity the folder's name gives way to a fixed label.
  const std::string label =
      verbosity_ > kSubTotalVerbosity ? "Sub-total" : scan_.relativeName(path);
  printAndLog(label + ", " + formatSize(asDouble(subtree.bytes)) + ", " +
              formatSize(asDouble(subtree.estimate)) + "," +
              formatNumber(subtree.folders) + "," +
              formatNumber(subtree.files));
}

void RootLines::done(FolderKey) {
  // total_ is complete only now: own bytes of 15 and one subtree of 43200 give 43215.
  if (!totals_) return;
  const double bytes = asDouble(total_.bytes);
  const double estimate = asDouble(total_.estimate);
  printAndLog("Totals, " + formatSize(bytes) + ", " + formatSize(estimate) +
              ", " + formatNumber(total_.folders) + ", " +
              formatNumber(total_.files) + ", " + formatNumber(bytes) + ", " +
              formatNumber(estimate));
  // A tree that was not read from the disk ends with its totals, without a drive line.
  if (!scan_.fromDisk) return;
  printAndLog(scan_.driveRoot + ", " + formatSize(scan_.volumeSize) + ", " +
              formatSize(scan_.volumeFree) + ", " +
              formatGrouped(scan_.sectorsPerCluster) + "," +
              formatGrouped(scan_.bytesPerSector));
}

FolderKey WalkStatus::root(const TreeItem&) {
  walkProgressStart();
  return 0;
}

void WalkStatus::done(FolderKey) { walkProgressEnd(); }

// The sums are those of the whole walk so far, so they are passed on as they are, not added up.
void WalkStatus::progress(const Sums& counted, std::string_view firstLevel) {
  walkProgress(counted.folders, counted.files, asDouble(counted.bytes),
               firstLevel);
}

}  // namespace vandu
