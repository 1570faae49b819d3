// Which system the program runs on: whether the extended free-space call is
// there to be used, and, for diagnosis, the version in numbers and words.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace vandu {

inline constexpr const char* kFreeSpaceExName = "GetDiskFreeSpaceExA";

// The extended free-space call, or null: null until identifySystem has run,
// and afterwards when the system doesn't offer it.
extern ProcAddress FreeSpaceExEntry;

// Looks the extended free-space call up (warning when it is missing) and
// prints the version above Verbosity 8. Only the first call does anything.
void identifySystem(std::int32_t verbosity);

// The name of a version number, or a "Not ..." text that stays valid until
// the same lookup misses again (each lookup has its own buffer).
const char* majorVersionName(std::uint32_t value);
const char* minorVersionName(std::uint32_t value);
const char* platformName(std::uint32_t value);

// Back to program start: not yet run, no entry point, buffers cleared (tests).
void resetSystemIdentification();

}  // namespace vandu
