/*
 * Checks the number and size texts in two ways. A table pairs a function and an input with the
 * exact text wanted, and each row runs as a test of its own through one shared body. A separate
 * test then sends non-finite and huge doubles through the same functions, asking only that some
 * text comes back.
 */
#include "format/Format.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

namespace vandu {
namespace {

using FormatFn = std::string (*)(double);

struct FormatCase {
  const char* function;
  FormatFn format;
  // Rows may give whole numbers because brace initialization accepts an integer constant that a
  // double holds exactly, as it does 1024000000000000; one that would lose digits does not
  // compile.
  double value;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormatCase; a failing row then reads like formatSize(51.000000) -> "0 KB" instead of raw bytes.
// std::to_string keeps six decimals, so 1.5e-300 shows as 0.000000.
void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.function << "(" << std::to_string(c.value) << ") -> \"" << c.expected
      << "\"";
}

// Fills the first two fields of FormatCase from one token, so the printed name can't differ from
// the function called; the two fields must stay first and in this order.
#define FN(f) #f, f

// Many rows come in pairs around a limit. 1023948 bytes are 999.949 KB; adding 0.05 and cutting to
// tenths leaves 999.9, while one byte more gives 999.9502 and so 1000, still in KB because the
// unit is already chosen.
const FormatCase formatCases[] = {
    // Counts and amounts: plain below 1000, then up to three groups.
    {FN(formatNumber), 0, "0"},
    {FN(formatNumber), 999, "999"},
    {FN(formatNumber), 12.5, "12.5"},
    {FN(formatNumber), 999.9999, "1000"},
    {FN(formatNumber), 1000, "1,000"},
    {FN(formatNumber), 1001, "1,001"},
    {FN(formatNumber), 1234.7, "1,234"},
    {FN(formatNumber), 12005, "12,005"},
    {FN(formatNumber), 100050, "100,050"},
    {FN(formatNumber), 999999.9, "999,999"},
    {FN(formatNumber), 1000000, "1,000,000"},
    {FN(formatNumber), 1002030, "1,002,030"},
    {FN(formatNumber), 123456789, "123,456,789"},
    {FN(formatNumber), 1000000000, "1000,000,000"},
    {FN(formatNumber), 1234567890, "1234,567,890"},
    {FN(formatNumber), 2147483647000000.0, "2147483647,000,000"},
    {FN(formatNumber), -1234, "-1,234"},
    {FN(formatNumber), -1234567, "-1,234,567"},
    {FN(formatNumber), -0.5, "-0.5"},
    {FN(formatNumber), 0.00006, "6e-005"},

    // Sizes: the unit is chosen first, then rounded to one decimal.
    {FN(formatSize), 0, "0 KB"},
    {FN(formatSize), 51, "0 KB"},
    {FN(formatSize), 52, "0.1 KB"},
    {FN(formatSize), 1023, "1 KB"},
    {FN(formatSize), 1024, "1 KB"},
    {FN(formatSize), 1536, "1.5 KB"},
    {FN(formatSize), 1023948, "999.9 KB"},
    {FN(formatSize), 1023949, "1000 KB"},
    {FN(formatSize), 1023999, "1000 KB"},
    {FN(formatSize), 1024000, "1 MB"},
    {FN(formatSize), 1048576, "1 MB"},
    {FN(formatSize), 1023999999, "1000 MB"},
    {FN(formatSize), 1024000000, "1 GB"},
    {FN(formatSize), 1073741824, "1 GB"},
    {FN(formatSize), 5368709120, "5.2 GB"},
    {FN(formatSize), 1023999999999, "1000 GB"},
    {FN(formatSize), 1024000000000, "1 TB"},
    {FN(formatSize), 1099511627776, "1.1 TB"},
    {FN(formatSize), 1024000000000000, "1000 TB"},

    // Compact sizes: no space, and GB is the largest unit.
    {FN(formatSizeCompact), 0, "0KB"},
    {FN(formatSizeCompact), 1536, "1.5KB"},
    {FN(formatSizeCompact), 1023999, "1000KB"},
    {FN(formatSizeCompact), 1024000, "1MB"},
    {FN(formatSizeCompact), 1048576, "1MB"},
    {FN(formatSizeCompact), 1023999999, "1000MB"},
    {FN(formatSizeCompact), 1024000000, "1GB"},
    {FN(formatSizeCompact), 1099511627776, "1073.7GB"},
    {FN(formatSizeCompact), 1024000000000000, "1e+006GB"},

    // Grouped whole numbers: any number of groups.
    {FN(formatGrouped), 0, "0"},
    {FN(formatGrouped), 12, "12"},
    {FN(formatGrouped), 512, "512"},
    {FN(formatGrouped), 1000, "1,000"},
    {FN(formatGrouped), 1234.9, "1,234"},
    {FN(formatGrouped), 4096, "4,096"},
    {FN(formatGrouped), 65536, "65,536"},
    {FN(formatGrouped), 123456, "123,456"},
    {FN(formatGrouped), 1234567, "1,234,567"},
    {FN(formatGrouped), 2147483647, "2,147,483,647"},

    // Six significant digits, three-digit exponents.
    {FN(shortDecimal), 0, "0"},
    {FN(shortDecimal), -0.0, "-0"},
    {FN(shortDecimal), 12.3, "12.3"},
    {FN(shortDecimal), 0.1, "0.1"},
    {FN(shortDecimal), 1.0 / 3, "0.333333"},
    {FN(shortDecimal), 999.9999, "1000"},
    {FN(shortDecimal), 100000, "100000"},
    {FN(shortDecimal), 999999, "999999"},
    {FN(shortDecimal), 999999.5, "1e+006"},
    {FN(shortDecimal), 1234567, "1.23457e+006"},
    {FN(shortDecimal), 123456.51, "123457"},
    {FN(shortDecimal), 123456.5, "123456"},  // exact ties round to even
    {FN(shortDecimal), 123457.5, "123458"},
    {FN(shortDecimal), 0.0001, "0.0001"},
    {FN(shortDecimal), 0.000123456789, "0.000123457"},
    {FN(shortDecimal), 0.00006, "6e-005"},
    {FN(shortDecimal), 0.00001, "1e-005"},
    {FN(shortDecimal), 0.000099999996, "0.0001"},
    {FN(shortDecimal), 1.5e-300, "1.5e-300"},
    {FN(shortDecimal), 1e100, "1e+100"},
    {FN(shortDecimal), -12.5, "-12.5"},
    {FN(shortDecimal), -1234567, "-1.23457e+006"},
};

#undef FN

class FormatTable : public testing::TestWithParam<FormatCase> {};

// The suite name ties this body to the fixture and to the instantiation below, which supplies the
// rows.
TEST_P(FormatTable, GivesExpectedText) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(c.format(c.value), c.expected);
}

// Tests are numbered by row from 0, so a row inserted in the middle shifts the names of those
// after it.
INSTANTIATE_TEST_SUITE_P(Examples, FormatTable, testing::ValuesIn(formatCases));

// No caller passes these, but every double must give a defined, terminating
// call (the sanitizer build checks the conversions on the way).
TEST(FormatOutOfRange, EveryFunctionAcceptsNonFiniteAndHugeValues) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double big = std::numeric_limits<double>::max();
  // NaN fails every comparison and falls through to the last branch: formatNumber gives
  // "0,000,000" and formatSize "0 TB". 1e19 lies past the signed 64-bit range and saturates; 3e9
  // fits there but not in 32 bits, so formatGrouped wraps it to "-1,294,967,296".
  const double values[] = {nan,
                           -nan,
                           inf,
                           -inf,
                           big,
                           -big,
                           1e19,
                           -1e19,
                           3e9,
                           -3e9,
                           std::numeric_limits<double>::denorm_min()};
  const FormatFn functions[] = {formatNumber, formatSize, formatGrouped,
                                formatSizeCompact, shortDecimal};
  for (FormatFn format : functions) {
    // Only emptiness is checked, since such wrapped or saturated texts carry no meaning; EXPECT
    // lets the remaining combinations run after a failure.
    for (double value : values) EXPECT_FALSE(format(value).empty()) << value;
  }
}

}  // namespace
}  // namespace vandu
