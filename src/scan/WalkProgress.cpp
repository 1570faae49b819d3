/*
 * Keeps one line on the terminal up to date while a root is walked. walkProgressStart must come
 * first, since it sets the flag and the start time that showWalkProgress relies on;
 * walkProgressEnd clears both flag and line.
 */
#include "scan/WalkProgress.h"

#include "diag/StatusLine.h"
#include "format/Format.h"
#include "platform/Platform.h"

namespace vandu {

WalkProgress walkProgressState;

void walkProgressStart() {
  WalkProgress& state = walkProgressState;
  // Asked once a root: the walk's calls then cost a test of one flag.
  state.active = platform().errorIsTerminal();
  // Read only when updates are shown, as nothing else uses it.
  if (state.active) state.rootStart = state.now();
}

void walkProgressEnd() {
  walkProgressState.active = false;
  statusLine.erase();
}

void showWalkProgress(std::int64_t folders, std::int64_t files, double bytes,
                      std::string_view firstLevelFolder) {
  WalkProgress& state = walkProgressState;
  const WalkProgress::Clock::time_point now = state.now();
  if (now - state.rootStart < kFirstUpdateAfter) return;
  // Calls at 500, 560 and 600 ms into a root show the first and the third.
  if (now - state.lastShown < kUpdateInterval) return;
  state.lastShown = now;
  statusLine.show(walkStatusText(folders, files, bytes, firstLevelFolder));
}

std::string walkStatusText(std::int64_t folders, std::int64_t files,
                           double bytes, std::string_view firstLevelFolder) {
  std::string text = formatNumber(static_cast<double>(folders)) + " folders, " +
                     formatNumber(static_cast<double>(files)) + " files, " +
                     formatSize(bytes);
  // While the root itself is listed there is no folder to name.
  if (!firstLevelFolder.empty()) text.append("  in: ").append(firstLevelFolder);
  return text;
}

void resetWalkProgress() { walkProgressState = WalkProgress{}; }

}  // namespace vandu
