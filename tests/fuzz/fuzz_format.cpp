// The four number and size texts over any double: no crash or undefined
// behaviour for any bit pattern, and, where the callers' ranges hold, texts
// that mean the value they were given.
#include <cmath>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "format/Format.h"

namespace vandu::fuzz {
namespace {

bool onlyChars(const std::string& text, const char* allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

std::string withoutCommas(std::string text) {
  std::erase(text, ',');
  return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// printf's "%g" with the exponent widened to three digits.
std::string printfShort(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  std::string text = buffer;
  const std::size_t e = text.find('e');
  if (e != std::string::npos && text.size() - e - 2 < 3) {
    text.insert(e + 2, 3 - (text.size() - e - 2), '0');
  }
  return text;
}

// A size text's number, its unit and the value that unit stands for.
void checkSize(const std::string& text, double bytes, bool compact) {
  static const char* const units[] = {"KB", "MB", "GB", "TB"};
  const std::string gap = compact ? "" : " ";
  int unit = -1;
  for (int i = 0; i < (compact ? 3 : 4); ++i) {
    if (endsWith(text, gap + units[i])) unit = i;
  }
  FUZZ_CHECK(unit >= 0);
  const double exact = bytes / 1024 / std::pow(1000.0, unit);
  // Six significant digits show every tenth below 100000 of a unit.
  if (!(bytes >= 0) || exact >= 99999.9) return;
  const std::string number = text.substr(0, text.size() - gap.size() - 2);
  FUZZ_CHECK(onlyChars(number, "0123456789."));
  const double shown = std::strtod(number.c_str(), nullptr);
  // One decimal, rounded half up from the exact figure.
  FUZZ_CHECK(std::fabs(shown - exact) <= 0.05 + 1e-9 * exact);
  FUZZ_CHECK(std::fabs(shown * 10 - std::round(shown * 10)) <
             1e-6 * (1 + shown));
}

}  // namespace

void checkOne(Input& in) {
  const double value = in.value<double>();

  const std::string number = formatNumber(value);
  const std::string bytes = formatSize(value);
  const std::string compact = formatSizeCompact(value);
  const std::string grouped = formatGrouped(value);
  const std::string plain = shortDecimal(value);

  if (!std::isfinite(value)) return;  // any text will do, if it doesn't crash

  FUZZ_CHECK(plain == printfShort(value));
  FUZZ_CHECK(onlyChars(number, "0123456789,.e+-"));
  if (value < 1000 && value > -1000) {
    FUZZ_CHECK(number == (value < 0 ? "-" + shortDecimal(-value) : plain));
  } else if (std::fabs(value) < 2147483648e6 && value == std::trunc(value)) {
    // The commas only group the digits of a whole number, which every
    // caller gives. (A fraction just below a thousand's step may round up
    // with the step's multiplication by 0.001, as the rule has it.)
    FUZZ_CHECK(withoutCommas(number) ==
               std::to_string(static_cast<long long>(value)));
  }
  checkSize(bytes, value, false);
  checkSize(compact, value, true);
  if (value >= 0 && value < 2147483648.0) {
    FUZZ_CHECK(withoutCommas(grouped) ==
               std::to_string(static_cast<long long>(value)));
    FUZZ_CHECK(grouped.size() < 4 || grouped[grouped.size() - 4] == ',');
  }
}

}  // namespace vandu::fuzz

VANDU_FUZZ_TARGET(vandu::fuzz::checkOne)
