// The locale-free number parsers give exactly what atof and strtol give in
// the "C" locale, including their odd corners.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/c_locale_number.h"
#include "support/locale_scope.h"

namespace tessella::test {
namespace {

// Corners where a parser can part from the C runtime: doubled signs, a hex prefix or an exponent
// without digits, overflow, subnormals, and integers beyond long.
const char* const kTexts[] = {
    "12.5",
    "  \t-7.25e2 m",
    "+3",
    "-+3",
    "0x1p4",
    "-0X1.8P1",
    "0x",
    "0xg",
    "inf",
    "-Infinity",
    "nan",
    "NaN(1)",
    "1e999",
    "-1e999",
    "1e-400",
    "4.9e-324",
    ".5",
    "5.",
    "abc",
    "",
    "1,5",
    "  ",
    "1e",
    "1e+",
    "007",
    "-0",
    "\v\f9",
    "99999999999999999999",
    "-99999999999999999999",
    "3.4028235677973366e38",
};

TEST(CLocaleNumber, MatchesTheCRuntimeInTheCLocale) {
    // atof follows the current locale, so the reference values need "C" set first.
    std::setlocale(LC_ALL, "C");
    for (const char* text : kTexts) {
        const double expected = std::atof(text);
        const double got = ParseLeadingDouble(text);
        // NaNs may differ in their bits, so only being NaN is compared.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << '"' << text << '"';
        } else {
            // Comparing bytes tells -0.0 from 0.0, which == does not.
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
                << '"' << text << "\": " << got << " vs " << expected;
        }
        EXPECT_EQ(ParseLeadingInteger(text), std::strtol(text, nullptr, 10)) << '"' << text << '"';
    }
}

TEST(CLocaleNumber, IgnoresADecimalCommaLocale) {
    DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no decimal-comma locale installed";
    // With a decimal comma atof stops at the point and gives 1. If it did not, the checks below
    // would prove nothing about the locale.
    ASSERT_EQ(std::atof("1.5"), 1.0) << "the locale really bites in " << locale.name();
    EXPECT_EQ(ParseLeadingDouble("1.5"), 1.5);
    // The comma ends the number even where the locale makes it the decimal sign.
    EXPECT_EQ(ParseLeadingDouble("1,5"), 1.0);
    EXPECT_EQ(ParseLeadingDouble("-2.5e-1"), -0.25);
    EXPECT_EQ(ParseLeadingInteger("-1.234"), -1);
}

}  // namespace
}  // namespace tessella::test
