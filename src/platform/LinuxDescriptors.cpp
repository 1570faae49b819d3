/*
 * Splits the process's descriptor limit into slots for listings and a share of kept descriptors,
 * and lends both to many threads through atomic counters. Taking a kept descriptor fails at once
 * when too few are left, while entering a listing waits for a slot. Whatever is given back goes
 * through released(), whose growing count lets waitForRelease tell whether anything was let go
 * since the caller's failed attempt.
 */
#include "platform/LinuxDescriptors.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace vandu::linuxfd {

Shares sharesOf(std::uint64_t limit, std::uint64_t open) {
  // Far more than any walk keeps; keeps the sums small.
  limit = std::min<std::uint64_t>(limit, std::uint64_t{1} << 30);
  const auto total = static_cast<std::int64_t>(limit);
  // Capping `open` at the limit keeps `usable` from going negative: limit 4 with 9 open gives 4 -
  // 4 = 0.
  const std::int64_t own =
      std::max(std::min<std::int64_t>(16, total / 2),
               static_cast<std::int64_t>(std::min(open, limit)));
  const std::int64_t usable = total - own;
  Shares shares;
  shares.kept = usable / 2;
  // Even with nothing usable there is one slot, or enterListing would wait forever.
  shares.listings = std::max<std::int64_t>(1, (usable - shares.kept) / 2);
  shares.lacking = std::max<std::int64_t>(0, kWalkDescriptors - usable);
  return shares;
}

std::uint64_t openDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) {
    // No room for even this one; or, without /proc, the standard ones.
    return errno == EMFILE || errno == ENFILE
               ? std::numeric_limits<std::uint64_t>::max()
               : 3;
  }
  std::uint64_t count = 0;
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(folder);
  return count - 1;  // the listing's own
}

Descriptors::Descriptors(Shares shares)
    : slots_(shares.listings),
      lacking_(shares.lacking),
      keptLeft_(shares.kept),
      freeSlots_(shares.listings) {}

Descriptors& Descriptors::process() {
  static Descriptors shared([] {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = 1024;
    // The shares never change afterwards, so the limit has to be raised before the first call.
    return sharesOf(limit.rlim_cur, openDescriptors());
  }());
  return shared;
}

bool Descriptors::holdOthers(std::int64_t count) {
  std::int64_t left = keptLeft_.load();
  while (left >= count) {
    // A failed exchange reloads `left`, so the loop tests the new value and the share can't go
    // below zero.
    if (keptLeft_.compare_exchange_weak(left, left - count)) return true;
  }
  return false;
}

void Descriptors::letGoOfOthers(std::int64_t count) {
  keptLeft_.fetch_add(count);
  released();
}

bool Descriptors::takeKept() {
  std::int64_t left = keptLeft_.load();
  while (left > 0) {
    if (keptLeft_.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

void Descriptors::returnKept() {
  keptLeft_.fetch_add(1);
  released();
}

void Descriptors::closeKept(int fd) {
  // Closed first: a share given back earlier could be used by another thread while this descriptor
  // still counts against the limit.
  close(fd);
  returnKept();
}

void Descriptors::enterListing() {
  std::int64_t free = freeSlots_.load();
  for (;;) {
    if (free > 0) {
      if (freeSlots_.compare_exchange_weak(free, free - 1)) return;
      continue;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    waiters_.fetch_add(1);
    changed_.wait(lock, [&] { return freeSlots_.load() > 0; });
    waiters_.fetch_sub(1);
    free = freeSlots_.load();
  }
}

void Descriptors::leaveListing() {
  freeSlots_.fetch_add(1);
  released();
}

void Descriptors::released() {
  releases_.fetch_add(1);
  // A waiter counts itself before it looks at what it waits for, so either
  // it sees this release or this sees it and wakes it under the lock.
  if (waiters_.load() > 0) {
    { std::lock_guard<std::mutex> lock(mutex_); }
    // Taking the lock first waits out a thread that has tested its condition but is not yet
    // asleep, which would miss this call. All are woken because waiters for slots and for releases
    // share `changed_`.
    changed_.notify_all();
  }
}

bool Descriptors::waitForRelease(std::uint64_t seen) {
  std::unique_lock<std::mutex> lock(mutex_);
  waiters_.fetch_add(1);
  ++stuck_;
  // The others re-count the stuck listings.
  changed_.notify_all();
  bool again = false;
  // Slots less free slots are the listings in progress. With 2 slots and one listing, 1 stuck >= 2
  // - 1 gives up at once; with two listings it waits.
  changed_.wait(lock, [&] {
    again = releases_.load() != seen;
    return again || stuck_ >= slots_ - freeSlots_.load();
  });
  --stuck_;
  waiters_.fetch_sub(1);
  return again;
}

}  // namespace vandu::linuxfd
