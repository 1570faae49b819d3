#include "format/Format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace vandu {

namespace {

constexpr double bytesToKb = 0.0009765625;  // 1 / 1024

// Truncates toward zero to 64 bits and keeps the low 32 bits, like the
// original's conversion, but defined for every double: NaN gives 0 and values
// beyond the 64-bit range saturate instead of being undefined behaviour.
std::int32_t wholePart(double value) {
  constexpr double twoTo63 = 9223372036854775808.0;
  std::int64_t whole = 0;
  if (std::isnan(value)) {
    whole = 0;
  } else if (value >= twoTo63) {
    whole = std::numeric_limits<std::int64_t>::max();
  } else if (value < -twoTo63) {
    whole = std::numeric_limits<std::int64_t>::min();
  } else {
    whole = static_cast<std::int64_t>(value);
  }
  return static_cast<std::int32_t>(whole);  // modular since C++20
}

std::string decimal(std::int32_t value) {
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

// A group after a separator always shows three digits.
std::string threeDigits(std::int32_t value) {
  const char* fill = value < 10 ? "00" : value < 100 ? "0" : "";
  return fill + decimal(value);
}

// Drops zeros at the end of a fraction, and the point when nothing follows it.
void stripFraction(std::string& text) {
  if (text.find('.') == std::string::npos) return;
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
}

// Rounds to one decimal the way both size texts do: add 0.05, keep the whole
// tenths.
std::string tenthsText(double scaled) {
  return shortDecimal(wholePart((scaled + 0.05) * 10) * 0.1);
}

}  // namespace

std::string shortDecimal(double value) {
  char buf[64];
  char* const end = buf + sizeof buf;
  if (!std::isfinite(value)) {
    auto res = std::to_chars(buf, end, value);
    return std::string(buf, res.ptr);
  }

  // Six significant digits; the exponent after rounding picks the form.
  auto sci = std::to_chars(buf, end, value, std::chars_format::scientific, 5);
  char* e = buf;
  while (*e != 'e') ++e;
  const char* expText = e[1] == '+' ? e + 2 : e + 1;
  int exponent = 0;
  std::from_chars(expText, sci.ptr, exponent);

  if (exponent >= -4 && exponent < 6) {
    auto fixed =
        std::to_chars(buf, end, value, std::chars_format::fixed, 5 - exponent);
    std::string text(buf, fixed.ptr);
    stripFraction(text);
    return text;
  }

  std::string text(buf, e);
  stripFraction(text);
  text += exponent < 0 ? "e-" : "e+";
  const int magnitude = std::abs(exponent);
  text += magnitude < 10 ? "00" : magnitude < 100 ? "0" : "";
  text += decimal(magnitude);
  return text;
}

std::string formatNumber(double value) {
  // Negating once always leaves a value that is not below zero (or NaN),
  // so the sign is written at most once.
  std::string sign;
  if (value < 0) {
    sign = "-";
    value = -value;
  }
  if (value < 1000) return sign + shortDecimal(value);
  if (value < 1000000) {
    const std::int32_t t = wholePart(value * 0.001);
    const std::int32_t u = wholePart(value - t * 1000.0);
    return sign + decimal(t) + "," + threeDigits(u);
  }
  const std::int32_t m = wholePart(value * 0.000001);
  const double rest = value - m * 1000000.0;
  const std::int32_t t = wholePart(rest * 0.001);
  const std::int32_t u = wholePart(rest - t * 1000.0);
  return sign + decimal(m) + "," + threeDigits(t) + "," + threeDigits(u);
}

std::string formatSize(double bytes) {
  const double k = bytes * bytesToKb;
  // The unit is chosen before rounding, so just under a threshold shows
  // as 1000 of the smaller unit.
  if (k < 1000) return tenthsText(k) + " KB";
  if (k < 1000000) return tenthsText(k / 1000) + " MB";
  if (k < 1000000000) return tenthsText(k / 1000000) + " GB";
  return tenthsText(k / 1000000000) + " TB";
}

std::string formatSizeCompact(double bytes) {
  const double k = bytes * bytesToKb;
  if (k < 1000) return tenthsText(k) + "KB";
  if (k < 1000000) return tenthsText(k * 0.001) + "MB";
  return tenthsText(k * 0.000001) + "GB";
}

std::string formatGrouped(double value) {
  const std::string digits = decimal(wholePart(value));
  const std::size_t lead = digits.size() % 3;
  std::string text = digits.substr(0, lead);
  for (std::size_t pos = lead; pos < digits.size(); pos += 3) {
    if (pos > 0) text += ',';
    text.append(digits, pos, 3);
  }
  return text;
}

}  // namespace vandu
