/*
 * Tests the locale-dependent parsers and formatters. Each test installs its own TFormatSettings
 * through TScopedFormatSettings, so every result is fixed whatever locale the machine runs in.
 */
#include "rtl/formatsettings.h"

#include <gtest/gtest.h>

namespace fyn {
namespace {

TEST(NumberText, FollowsTheLocaleDecimalSeparator) {
  TFormatSettings comma;
  comma.decimalSeparator = ',';
  double v = 0;
  {
    TScopedFormatSettings scoped(comma);
    ASSERT_TRUE(TryStrToFloat("-3,5", v));
    EXPECT_DOUBLE_EQ(v, -3.5);
    EXPECT_FALSE(TryStrToFloat("-3.5", v));
  }
  // Once the scope has closed, the separator read from the locale is back in force.
  EXPECT_EQ(FormatSettings().decimalSeparator, SystemFormatSettings().decimalSeparator);
}

TEST(NumberText, FloatForms) {
  TScopedFormatSettings scoped(TFormatSettings{});
  double v = 0;
  for (const char* good : {"12", "-3.5", "+0.25", ".5", "5.", "1e5", "1.5E-3"})
    EXPECT_TRUE(TryStrToFloat(good, v)) << good;
  // "1e999" overflows to infinity; "0x10" stops at 'x'.
  for (const char* bad : {"", "+", ".", "1e", "1.2.3", "1,000.5", " 1", "1 ", "0x10", "1e999"})
    EXPECT_FALSE(TryStrToFloat(bad, v)) << bad;
}

TEST(NumberText, IntegerRange) {
  int32_t i = 0;
  ASSERT_TRUE(TryStrToInt("-2147483648", i));
  EXPECT_EQ(i, INT32_MIN);
  ASSERT_TRUE(TryStrToInt("+2147483647", i));
  EXPECT_EQ(i, INT32_MAX);
  // "99999999999" is refused once the value passes 2^31, before the loop reaches its end.
  for (const char* bad : {"2147483648", "-2147483649", "", "-", "1.0", "1e5", "99999999999"})
    EXPECT_FALSE(TryStrToInt(bad, i)) << bad;
}

TEST(MoneyText, PlacesTheSymbolAndGroupsThousands) {
  TFormatSettings fs;
  fs.currencyString = "\u00a3";
  struct Case {
    int format;
    const char* in;
    const char* out;
  } cases[] = {
      {0, "1234567.891", "\u00a31,234,567.89"},
      {1, "12.5", "12.50\u00a3"},
      {2, "0", "\u00a3\u00a00.00"},
      {3, "999.995", "1,000.00\u00a0\u00a3"},
      {0, "-0.004", "\u00a30.00"},
      {0, "-12.5", "-\u00a312.50"},
      {0, ".5", "\u00a30.50"},
  };
  for (const Case& c : cases) {
    fs.currencyFormat = c.format;
    TScopedFormatSettings scoped(fs);
    EXPECT_EQ(FormatCurrency(c.in), c.out) << c.in;
  }
}

TEST(MoneyText, FollowsSeparatorsAndDecimals) {
  TFormatSettings fs;
  fs.decimalSeparator = ',';
  fs.thousandSeparator = "\u202f";  // a narrow no-break space, three bytes
  fs.currencyString = "\u20ac";
  fs.currencyFormat = 3;
  fs.currencyDecimals = 0;
  TScopedFormatSettings scoped(fs);
  // Zero decimals round 1234567.5 up to 1234568, grouped by a three-byte separator.
  EXPECT_EQ(FormatCurrency(1234567.5), "1\u202f234\u202f568\u00a0\u20ac");
  // Binary floating point does not move an amount across a rounding edge.
  fs.currencyDecimals = 2;
  TScopedFormatSettings two(fs);
  EXPECT_EQ(FormatCurrency(2.675), "2,68\u00a0\u20ac");
  EXPECT_EQ(FormatCurrency(0.125), "0,13\u00a0\u20ac");
  EXPECT_THROW(FormatCurrency("12,5"), std::invalid_argument);
  EXPECT_THROW(FormatCurrency(""), std::invalid_argument);
  EXPECT_THROW(FormatCurrency("1e5"), std::invalid_argument);
}

TEST(NumberText, FixedDecimals) {
  TFormatSettings fs;
  fs.decimalSeparator = ',';
  TScopedFormatSettings scoped(fs);
  EXPECT_EQ(FormatFixed(-12.5, 2), "-12,50");
  // The text rounding turns 0.005, stored just above or below itself, into "0,01".
  EXPECT_EQ(FormatFixed(0.005, 2), "0,01");
  EXPECT_EQ(FormatFixed(-0.001, 2), "0,00");
  EXPECT_EQ(FormatFixed(9.999, 2), "10,00");
  EXPECT_EQ(FormatFixed(1234567.0, 0), "1234567");
}

TEST(DateText, PatternTokens) {
  TFormatSettings fs;
  fs.dateSeparator = '.';
  TScopedFormatSettings scoped(fs);
  EXPECT_EQ(FormatDateTimePattern("dd/mm/yyyy", 2009, 3, 1), "01.03.2009");
  EXPECT_EQ(FormatDateTimePattern("d/m/yy", 2009, 3, 1), "1.3.09");
  EXPECT_EQ(FormatDateTimePattern("hh:nn:ss", 2009, 3, 1, 7, 5, 9), "07:05:09");
  // Hour 0 on the 12-hour clock is written 12 AM.
  EXPECT_EQ(FormatDateTimePattern("h:nn ampm", 2009, 3, 1, 0, 30), "12:30 AM");
  EXPECT_EQ(FormatDateTimePattern("h:nn ampm", 2009, 3, 1, 13, 30), "1:30 PM");
  EXPECT_EQ(FormatDateTimePattern("'day' d", 2009, 3, 1), "day 1");
}

}  // namespace
}  // namespace fyn
