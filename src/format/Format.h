#pragma once

// Texts of counts and byte figures. Pure functions: they read no state, use
// the classic "C" notation whatever the locale, and never fail.

#include <string>

namespace vandu {

// A count or amount with "," between thousands ("1,234,567"); below 1000 the
// short decimal text, fractions included. At most three groups: the leading
// group takes everything from the millions up ("1234,567,890").
std::string formatNumber(double value);

// A byte count as a one-decimal size, a space and a unit ("12.3 MB"). One KB
// is 1024 bytes; MB, GB and TB are each 1000 of the unit below.
std::string formatSize(double bytes);

// A non-negative whole number with "," every three digits, any number of
// groups ("2,147,483,647").
std::string formatGrouped(double value);

// Like formatSize but without the space and without TB ("1073.7GB").
std::string formatSizeCompact(double bytes);

// The value as printf's "%g" writes it, except that the exponent always has
// at least three digits, as the Windows runtime prints it: "12.3", "6e-005",
// "1.23457e+006".
std::string shortDecimal(double value);

}  // namespace vandu
