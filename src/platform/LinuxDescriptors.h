// How the listers of all threads share the process's limit of file
// descriptors, so that no number of threads and no limit loses a folder.
//
// A listing in progress holds a slot: room for its folder and one folder
// on the way to it. Descriptors kept beyond a listing (kept folders, the
// folders of size batches) draw on a share of their own. Both shares
// together stay within the limit, less room for the program's own files,
// so a listing meets EMFILE only when something else holds descriptors.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vandu::linuxfd {

struct Shares {
  std::int64_t kept = 0;      // descriptors kept beyond a listing
  std::int64_t listings = 0;  // listings at once, at least 1
};

// Of a limit of `limit` descriptors: up to 16 (at most half) left for the
// program's own files and the standard ones, half the rest kept, the other
// half for listings, two descriptors each.
Shares sharesOf(std::uint64_t limit);

class Descriptors {
 public:
  explicit Descriptors(Shares shares);
  Descriptors(const Descriptors&) = delete;
  Descriptors& operator=(const Descriptors&) = delete;

  // The shares of this process's limit as it stands at the first call.
  static Descriptors& process();

  // One descriptor of the kept share; false when it is spent.
  bool takeKept();
  // Gives a share back unused.
  void returnKept();
  // Closes a kept descriptor and gives its share back.
  void closeKept(int fd);

  // A listing starts: waits for a free slot.
  void enterListing();
  // A listing has closed its descriptors.
  void leaveListing();

  // A count that grows whenever a descriptor is let go.
  std::uint64_t releases() const { return releases_.load(); }

  // For a listing that met EMFILE or ENFILE with nothing of its own left
  // to let go: waits until a descriptor has been let go since `seen` (true:
  // try again), or until every listing in progress is stuck in the same
  // way, so that none will let go (false: give up).
  bool waitForRelease(std::uint64_t seen);

 private:
  void released();

  const std::int64_t slots_;
  std::atomic<std::int64_t> keptLeft_;
  std::atomic<std::int64_t> freeSlots_;
  std::atomic<std::uint64_t> releases_{0};
  std::atomic<int> waiters_{0};
  std::int64_t stuck_ = 0;  // under mutex_
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace vandu::linuxfd
