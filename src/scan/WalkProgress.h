// The walk's status line on a terminal: the folders, files and bytes a
// root's walk has counted so far and the first-level folder it is in, so a
// slow scan can be told from a hung one. When standard error is not a
// terminal the walk's calls return at once and nothing is written.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vandu {

struct WalkProgress {
  using Clock = std::chrono::steady_clock;
  bool active = false;  // this root's walk shows updates
  Clock::time_point rootStart{};
  Clock::time_point lastShown{};
  Clock::time_point (*now)() = &Clock::now;  // a test may set its own clock
};

extern WalkProgress walkProgressState;

// No update sooner than this into a root, so a quick root shows none, and
// none sooner than this after the one before.
inline constexpr std::chrono::milliseconds kFirstUpdateAfter{500};
inline constexpr std::chrono::milliseconds kUpdateInterval{100};

// Before a root's walk: updates are shown when standard error is a terminal.
void walkProgressStart();

// After a root's walk: the status line is taken away.
void walkProgressEnd();

// The update itself; walkProgress calls it only while a walk shows updates.
void showWalkProgress(std::int64_t folders, std::int64_t files, double bytes,
                      std::string_view firstLevelFolder);

// The walk's running totals, as often as the walk likes; an empty name
// while the root itself is listed.
inline void walkProgress(std::int64_t folders, std::int64_t files, double bytes,
                         std::string_view firstLevelFolder) {
  if (walkProgressState.active) {
    showWalkProgress(folders, files, bytes, firstLevelFolder);
  }
}

// "12,345 folders, 234,567 files, 1.2 GB  in: photos"; without the name
// part when the name is empty.
std::string walkStatusText(std::int64_t folders, std::int64_t files,
                           double bytes, std::string_view firstLevelFolder);

// Back to program start (tests).
void resetWalkProgress();

}  // namespace vandu
