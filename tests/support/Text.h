// Texts the program wrote, taken apart for comparison: for the tests, and
// for the fuzz targets, which have no GoogleTest.
#pragma once

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace vandu::test {

using Lines = std::vector<std::string>;

// Console text cut into its lines, without their line ends.
inline Lines linesOf(const std::string& text) {
  Lines out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline bool hasLine(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// How often `piece` stands in `text`, not overlapping.
inline std::size_t countOf(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + piece.size())) {
    ++n;
  }
  return n;
}

}  // namespace vandu::test
