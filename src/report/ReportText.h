// Small pieces shared by the report's writers.
#pragma once

#include <cstdint>

namespace vandu {

// Every line of the page ends so, on every build.
inline constexpr const char* kEol = "\r\n";

// The flag word arrives signed; its top bit is a flag like the others.
inline bool hasFlag(int flags, std::uint32_t bit) {
  return (static_cast<std::uint32_t>(flags) & bit) != 0;
}

}  // namespace vandu
