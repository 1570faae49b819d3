// How the listers of all threads share the process's limit of file
// descriptors, so that no number of threads and no limit loses a folder.
//
// A listing in progress holds a slot: room for its folder and one folder
// on the way to it. Descriptors kept beyond a listing (kept folders, the
// folders of size batches) draw on a share of their own. Both shares
// together stay within the limit, less room for the program's own files,
// so a listing meets EMFILE only when something else holds descriptors.
// Files the program holds open during a walk take from the kept share too
// (holdOthers), so they are not that something.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vandu::linuxfd {

// What a walk takes at the least: a listing's two and one kept, for the
// root or the folder a listing is in.
inline constexpr std::int64_t kWalkDescriptors = 3;

struct Shares {
  std::int64_t kept = 0;      // descriptors kept beyond a listing
  std::int64_t listings = 0;  // listings at once, at least 1
  // Descriptors a walk lacks: what it takes at the least, less what the
  // limit leaves it (0: enough).
  std::int64_t lacking = 0;
};

// Of a limit of `limit` descriptors, `open` of them open already: up to 16
// (at most half) left for the program's own files and the standard ones,
// or the `open` ones when they are more, half the rest kept, the other half
// for listings, two descriptors each.
Shares sharesOf(std::uint64_t limit, std::uint64_t open = 0);

// How many descriptors this process has open (the most there are, when
// it can't open one more to count them).
std::uint64_t openDescriptors();

class Descriptors {
 public:
  explicit Descriptors(Shares shares);
  Descriptors(const Descriptors&) = delete;
  Descriptors& operator=(const Descriptors&) = delete;

  // The shares of this process's limit as it stands at the first call, of
  // the descriptors not open then.
  static Descriptors& process();

  // Descriptors a walk lacks (Shares::lacking).
  std::int64_t lacking() const { return lacking_; }

  // `count` descriptors held outside the walk, from the kept share; false,
  // and none held, when it has fewer left.
  bool holdOthers(std::int64_t count);
  // Gives back `count` held outside the walk.
  void letGoOfOthers(std::int64_t count);

  // A listing given up for want of a descriptor; how many were.
  void gaveUp() { givenUp_.fetch_add(1); }
  std::uint64_t givenUp() const { return givenUp_.load(); }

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
  const std::int64_t lacking_;
  std::atomic<std::uint64_t> givenUp_{0};
  std::atomic<std::int64_t> keptLeft_;
  std::atomic<std::int64_t> freeSlots_;
  std::atomic<std::uint64_t> releases_{0};
  std::atomic<int> waiters_{0};
  std::int64_t stuck_ = 0;  // under mutex_
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace vandu::linuxfd
