// How many worker threads a walk uses.
#pragma once

#include <string_view>

namespace vandu {

// Far more than any machine gains from; every worker holds a listing buffer.
inline constexpr unsigned kMaxWalkThreads = 1024;

// The value of VANDU_THREADS: a positive whole number (at most
// kMaxWalkThreads), or 0 when the text is anything else (empty, zero,
// negative, not a number), so the default applies.
unsigned parseWalkThreads(std::string_view text);

// The workers for a walk on `cpus` CPUs, as measured fastest warm and cold.
unsigned defaultWalkThreads(unsigned cpus);

// The count in force: WalkThreads when set, else the default for the CPUs
// the process may run on. 1 is the one-thread walk.
unsigned walkThreads();

}  // namespace vandu
