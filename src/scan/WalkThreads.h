// How many worker threads a walk uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vandu {

// Far more than any machine gains from; every worker holds a listing buffer.
inline constexpr unsigned kMaxWalkThreads = 1024;

// Nothing in a worker recurses: its deepest calls are a listing's or a
// table record's parse, a few KB, so a small stack leaves the address
// space to the walk's data. The sanitizers' frames are many times larger;
// they keep the default.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kWorkerStack = 8 << 20;
#else
inline constexpr std::size_t kWorkerStack = 256 << 10;
#endif

// The value of VANDU_THREADS: a positive whole number (at most
// kMaxWalkThreads), or 0 when the text is anything else (empty, zero,
// negative, not a number), so the default applies.
unsigned parseWalkThreads(std::string_view text);

// The workers for a walk on `cpus` CPUs, as measured fastest warm and cold.
unsigned defaultWalkThreads(unsigned cpus);

// The count in force: `setting` (VANDU_THREADS) when it is not 0, else the
// default for the CPUs the process may run on. 1 is the one-thread walk.
unsigned walkThreads(unsigned setting);

// The workers a walk starts with and the most it may have.
struct WorkerCounts {
  unsigned first = 1;
  unsigned most = 1;
};

// For `setting` as walkThreads takes it: a count that is set starts at
// once; the default starts one worker per CPU and the rest once the walk
// reads the disk (moreWorkersHelp), or all at once where the system
// doesn't count its reads.
WorkerCounts walkWorkers(unsigned setting);

// Whether more workers would keep the disk busier: since the last look the
// walk read from it (`readsBefore`, then `readsNow`: Platform::diskReads)
// at least a block for each of the `listed` folders listed meanwhile, so its
// listings wait on the disk (a few pages read while thousands of folders
// come from the page cache don't count), and `queued` tasks are left for
// them.
bool moreWorkersHelp(std::uint64_t readsBefore, std::uint64_t readsNow,
                     std::uint64_t listed, std::int64_t queued);

}  // namespace vandu
