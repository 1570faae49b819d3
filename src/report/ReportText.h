// Small pieces shared by the report's writers.
#pragma once

#include <cstdint>
#include <string>

namespace vandu {

// Every line of the page ends so, on every build.
inline constexpr const char* kEol = "\r\n";

// The flag word arrives signed; its top bit is a flag like the others.
inline bool hasFlag(int flags, std::uint32_t bit) {
  return (static_cast<std::uint32_t>(flags) & bit) != 0;
}

// One cell of a table row, on lines of its own.
inline void writeCell(std::string& out, const std::string& text, bool right) {
  out += right ? "  <TD align=\"right\">" : "  <TD>";
  out += kEol;
  out += text;
  out += kEol;
  out += "  </TD>";
  out += kEol;
}

inline std::string bold(const std::string& text) {
  return "<b>" + text + "</b>";
}

}  // namespace vandu
