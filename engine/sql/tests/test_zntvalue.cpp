/*
 * Exercises the SQL value classes through GoogleTest: contained values that own their storage,
 * referenced values that forward to a target, and the named value list, plus the free text, float
 * and interval conversion functions and the comparison helpers. Each test builds a
 * TZNTContainedValue of some data type, stores through one setter and reads back through getters,
 * Assign, CompareValues or Identical, so the cases pin down conversion, range, rounding, padding
 * and ordering rules. Errors are caught by the ValueError helper, which checks the error code and
 * returns the message so the exact wording and the named column or variable can be compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "base/zntdatetime.h"
#include "base/znterror.h"
#include "sql/zntvalue.h"

namespace znt {
namespace {

// Shared descriptors for the scalar types that take no length, scale or qualifier; parameterised
// types such as VarChar and Decimal are built inline where they are used.
const TZNTDataType kBoolean = TZNTDataType::Of(TZNTTypeCode::Boolean);
const TZNTDataType kSmallInt = TZNTDataType::Of(TZNTTypeCode::SmallInt);
const TZNTDataType kInteger = TZNTDataType::Of(TZNTTypeCode::Integer);
const TZNTDataType kBigInt = TZNTDataType::Of(TZNTTypeCode::BigInt);
const TZNTDataType kFloat = TZNTDataType::Of(TZNTTypeCode::Float);
const TZNTDataType kDate = TZNTDataType::Of(TZNTTypeCode::Date);
const TZNTDataType kTime = TZNTDataType::Of(TZNTTypeCode::Time);
const TZNTDataType kTimestamp = TZNTDataType::Of(TZNTTypeCode::Timestamp);

// Shorthands for year-month and day-time interval types; the argument is a bit mask of the
// kInterval field flags, combined with | as in DT(kIntervalHour | kIntervalMinute).
TZNTDataType YM(uint8_t q) { return TZNTDataType::Interval(TZNTTypeCode::YearMonthInterval, q); }
TZNTDataType DT(uint8_t q) { return TZNTDataType::Interval(TZNTTypeCode::DayTimeInterval, q); }

// Turns a calendar date into its day number for expected values; an invalid date records a failure
// through EXPECT_TRUE but does not stop the test, and 0 is returned.
int32_t Day(int y, int m, int d) {
  int32_t day = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, day));
  return day;
}

// The detail message of the 1011 error `f` raises, or "" when it raises none.
template <typename F>
std::string ValueError(F f) {
  // Only EZNTException is caught; any other exception type escapes and fails the calling test.
  // Returning the message instead of asserting on it lets callers either compare exact wording or
  // just check that some error occurred.
  try {
    f();
  } catch (const EZNTException& e) {
    // A non-fatal check: a wrong code is reported, but the message is still returned so the
    // caller's own comparison also runs.
    EXPECT_EQ(e.ErrorCode(), 1011);
    return e.ErrorMessage();
  }
  return "";
}

// Round-trips text through a value of the given type: SetString parses into the stored form and
// AsString renders it back, so the result shows normalisation such as letter case, zero-filled
// fields and dropped blanks.
std::string Text(const TZNTDataType& type, const char* text) {
  TZNTContainedValue v(type);
  v.SetString(text);
  return v.AsString();
}

// ---------------------------------------------------------------------------
// NULL and storage
// ---------------------------------------------------------------------------

TEST(Value, NullStoresZeroAndSettersClearIt) {
  // A freshly constructed contained value is NULL until a setter stores something.
  TZNTContainedValue v(kInteger);
  EXPECT_TRUE(v.IsNull());
  v.SetInteger(7);
  EXPECT_FALSE(v.IsNull());
  v.SetNull();
  EXPECT_TRUE(v.IsNull());
  // Getters on NULL give the zero of their own type, never a conversion error.
  EXPECT_EQ(v.AsInteger(), 0);
  EXPECT_EQ(v.AsString(), "");
  EXPECT_FALSE(v.AsBoolean());

  // The same holds for text: after SetNull the view is empty and a numeric getter yields 0 rather
  // than trying to parse the old "abc".
  TZNTContainedValue text(TZNTDataType::VarChar(10));
  text.SetString("abc");
  text.SetNull();
  EXPECT_EQ(text.AsStringView(), "");
  EXPECT_EQ(text.AsInteger(), 0);

  // A new type makes the value NULL.
  v.SetInteger(3);
  // Changing the data type drops the stored 3 rather than converting it, so a caller must store
  // again after SetDataType.
  v.SetDataType(kFloat);
  EXPECT_TRUE(v.IsNull());
}

TEST(Value, TextSettersReuseTheBuffer) {
  // The capacity grown for 80 characters is kept: the shorter string and the integer rendered as
  // "12345" both fit, so the data pointer saved in before is unchanged afterwards.
  TZNTContainedValue v(TZNTDataType::VarChar(100));
  v.SetString(std::string(80, 'x'));
  const char* before = v.AsStringView().data();
  v.SetString("short");
  v.SetInteger(12345);  // a number converted into the same buffer
  EXPECT_EQ(v.AsStringView(), "12345");
  EXPECT_EQ(v.AsStringView().data(), before);
  // Assigning a value's own text to itself is safe.
  v.SetString(v.AsStringView().substr(1));
  // The argument views the value's own buffer, so source and destination overlap; "12345" without
  // its first character leaves "2345".
  EXPECT_EQ(v.AsString(), "2345");
}

TEST(Value, ReferencedValueReadsAndWritesItsTarget) {
  // The trailing true is the same flag that makes the strict values in
  // StrictTextRefusesWhatNonStrictCuts strict; _X is the name error messages report.
  TZNTContainedValue column(kInteger, TZNTValueKind::Column, "_X", true);
  // The reference takes its data type and nullness from the target through a pointer, so column
  // has to outlive ref.
  TZNTReferencedValue ref(&column);
  EXPECT_EQ(ref.DataType(), kInteger);
  EXPECT_TRUE(ref.IsNull());
  // Writes go through to the target and are converted to its INTEGER type, so the text "42" lands
  // as the number 42.
  ref.SetString("42");
  EXPECT_EQ(column.AsInteger(), 42);
  // A change made directly on the target is seen through the reference, read in whatever type the
  // getter asks for.
  column.SetInteger(-5);
  EXPECT_EQ(ref.AsBigInt(), -5);
  // Errors name the target it took over.
  EXPECT_EQ(ValueError([&] { ref.SetBigInt(1LL << 40); }),
            "An error occurred with the column _X (The value is out of the range of permissible "
            "values for the INTEGER type)");
  // With no target the reference reads as NULL instead of failing.
  ref.Reference(nullptr);
  EXPECT_TRUE(ref.IsNull());
}

TEST(Value, ValuesListFindsByNameWithoutCase) {
  // AddContained returns the new value, so a setter can be chained onto it; entries keep insertion
  // order, which IndexOf reports.
  TZNTValues params;
  params.AddContained(kInteger, TZNTValueKind::Parameter, "Year").SetInteger(2008);
  params.AddContained(TZNTDataType::VarChar(20), TZNTValueKind::Parameter, "Name");
  EXPECT_EQ(params.Count(), 2u);
  // ASSERT stops the test if the lookup fails, because the next line dereferences Find's result.
  ASSERT_NE(params.Find("YEAR"), nullptr);
  EXPECT_EQ(params.Find("year")->AsInteger(), 2008);
  // "Name" was added second, so its zero-based index is 1 although the lookup text is lower case.
  EXPECT_EQ(params.IndexOf("name"), 1);
  EXPECT_EQ(params.Find("Other"), nullptr);
  // Add takes an unnamed value by unique_ptr; it is still reachable by position, here index 2.
  params.Add(std::make_unique<TZNTContainedValue>(kFloat));
  EXPECT_EQ(params[2].TypeCode(), TZNTTypeCode::Float);
}

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

TEST(Value, ConvertsToText) {
  // Each case stores through a setter lambda on a value of the given type; the lambda takes the
  // base TZNTValue, so the same table can drive any value class.
  struct Case {
    const char* what;
    std::function<void(TZNTValue&)> set;
    TZNTDataType type;
    const char* want;
  };
  // Decimals are held scaled by 10000 whatever the declared scale: 125000 is 12.5000, printed as
  // 12.5 with trailing zeros dropped, and 120000 prints as 12 with no point. Times are
  // milliseconds since midnight, so 13*3600000 + 5*60000 prints as 13:05 with zero seconds
  // omitted, while 61001 needs seconds and milliseconds. Bytes print as two upper-case hex digits
  // each, the embedded zero included, which is why that std::string is built with an explicit
  // length of 3.
  const Case cases[] = {
      {"true", [](TZNTValue& v) { v.SetBoolean(true); }, kBoolean, "TRUE"},
      {"false", [](TZNTValue& v) { v.SetBoolean(false); }, kBoolean, "FALSE"},
      {"smallint", [](TZNTValue& v) { v.SetSmallInt(-32768); }, kSmallInt, "-32768"},
      {"bigint", [](TZNTValue& v) { v.SetBigInt(INT64_MIN); }, kBigInt, "-9223372036854775808"},
      {"float", [](TZNTValue& v) { v.SetFloat(0.1); }, kFloat, "0.1"},
      {"decimal", [](TZNTValue& v) { v.SetDecimal(125000); }, TZNTDataType::Decimal(2), "12.5"},
      {"decimal whole", [](TZNTValue& v) { v.SetDecimal(120000); }, TZNTDataType::Decimal(2), "12"},
      {"date", [](TZNTValue& v) { v.SetDate(Day(2024, 2, 3)); }, kDate, "2024-02-03"},
      {"time", [](TZNTValue& v) { v.SetTime(13 * 3600000 + 5 * 60000); }, kTime, "13:05"},
      {"time ms", [](TZNTValue& v) { v.SetTime(61001); }, kTime, "00:01:01.001"},
      {"timestamp", [](TZNTValue& v) { v.SetTimestamp(EncodeTimestamp(Day(2008, 1, 1), 30000)); },
       kTimestamp, "2008-01-01 00:00:30"},
      {"bytes", [](TZNTValue& v) { v.SetBytes(std::string("\x00\xAB\x7f", 3)); },
       TZNTDataType::VarByte(4), "00AB7F"},
  };
  for (const Case& c : cases) {
    TZNTContainedValue v(c.type);
    c.set(v);
    EXPECT_EQ(v.AsString(), c.want) << c.what;
    // The same text lands in a character value through Assign.
    TZNTContainedValue text(TZNTDataType::VarChar(40));
    // VarChar(40) is wide enough for every expected text, so no case is cut short by the
    // assignment.
    text.Assign(v);
    EXPECT_EQ(text.AsStringView(), c.want) << c.what;
  }
}

TEST(Value, ConvertsFromText) {
  struct Case {
    TZNTDataType type;
    const char* text;
    const char* want;  // the value's text form afterwards
  };
  // Each case shows a normalisation: booleans in any letter case, exponents, a missing leading
  // zero, unpadded or blank-surrounded date fields and 12-hour clock suffixes turned into 24-hour
  // times. At scale 2, 2.675 is a tie at the third place and rounds away from zero to 2.68, and
  // -2.675 to -2.68; a timestamp given only a date gets 00:00.
  const Case cases[] = {
      {kBoolean, "true", "TRUE"},
      {kBoolean, "FaLsE", "FALSE"},
      {kSmallInt, "-32768", "-32768"},
      {kInteger, "2147483647", "2147483647"},
      {kBigInt, "-9223372036854775808", "-9223372036854775808"},
      {kFloat, "-1.5e3", "-1500"},
      {kFloat, "2.5E-7", "2.5E-7"},
      {kFloat, ".5", "0.5"},
      {TZNTDataType::Decimal(2), "2.675", "2.68"},
      {TZNTDataType::Decimal(2), "-2.675", "-2.68"},
      {kDate, "2024-2-3", "2024-02-03"},
      {kDate, " 2024 - 12 - 31 ", "2024-12-31"},
      {kTime, "12:30 AM", "00:30"},
      {kTime, "1:02:03.4 PM", "13:02:03.400"},
      {kTimestamp, "2008-01-01", "2008-01-01 00:00"},
      {kTimestamp, "2008-01-01 23:59:59.999", "2008-01-01 23:59:59.999"},
      {TZNTDataType::VarByte(4), "00ab7F", "00AB7F"},
      {kInteger, "  12  ", "12"},  // fixed-length text arrives padded
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.type, c.text), c.want) << c.text;
}

TEST(Value, RefusesTextOfTheWrongForm) {
  struct Case {
    TZNTDataType type;
    const char* text;
  };
  // Rejected forms include a leading plus, empty text, a lone sign, an unfinished exponent, a
  // comma as decimal point, February 30, month 13, a five-digit year, hour 24, minute 60, PM after
  // hour 13, the T separator, an odd number of hex digits, non-hex letters and interval fields
  // past their limit.
  const Case cases[] = {
      {kBoolean, "yes"},
      {kInteger, "+1"},
      {kInteger, "1.5"},
      {kInteger, ""},
      {kBigInt, "-"},
      {kFloat, "1e"},
      {kFloat, "1.2.3"},
      {kFloat, "1e5e5"},
      {kFloat, "nan"},
      {TZNTDataType::Decimal(2), "1,5"},
      {kDate, "2024-02-30"},
      {kDate, "2024-13-01"},
      {kDate, "10000-01-01"},
      {kTime, "24:00"},
      {kTime, "12:60"},
      {kTime, "13:00 PM"},
      {kTimestamp, "2008-01-01T10:00"},
      {TZNTDataType::VarByte(4), "ABC"},
      {TZNTDataType::VarByte(4), "GG"},
      {YM(kIntervalYearToMonth), "1-12"},
      {DT(kIntervalHour | kIntervalMinute), "1:60"},
  };
  // The values are unnamed, so the name slot of the message is empty, which leaves two blanks
  // before the parenthesis.
  for (const Case& c : cases)
    EXPECT_EQ(ValueError([&] { Text(c.type, c.text); }),
              "An error occurred with the value  (A conversion error occurred)")
        << c.text;
}

TEST(Value, NumbersConvertWithRangeChecks) {
  // The out-of-range message names the target type in capitals.
  TZNTContainedValue x(kInteger, TZNTValueKind::Column, "_X");
  // 2147483648 is INT32_MAX + 1, so the BIGINT setter refuses it; the text setter on the next
  // check is held to the same range after parsing.
  EXPECT_EQ(ValueError([&] { x.SetBigInt(2147483648LL); }),
            "An error occurred with the column _X (The value is out of the range of permissible "
            "values for the INTEGER type)");
  EXPECT_EQ(ValueError([&] { x.SetString("2147483648"); }),
            "An error occurred with the column _X (The value is out of the range of permissible "
            "values for the INTEGER type)");
  // -2147483648 is INT32_MIN itself and fits, the lower bound being inclusive.
  x.SetBigInt(-2147483648LL);
  EXPECT_EQ(x.AsInteger(), INT32_MIN);
  // A getter checks the range of the type it is asked for, not the stored one: INT32_MIN is below
  // SMALLINT's -32768, so reading fails although the stored value is valid.
  EXPECT_EQ(ValueError([&] { x.AsSmallInt(); }),
            "An error occurred with the column _X (The value is out of the range of permissible "
            "values for the SMALLINT type)");

  // A value of kind Variable is reported as "the variable n" where a column says "the column".
  TZNTContainedValue s(kSmallInt, TZNTValueKind::Variable, "n");
  EXPECT_EQ(ValueError([&] { s.SetInteger(32768); }),
            "An error occurred with the variable n (The value is out of the range of permissible "
            "values for the SMALLINT type)");

  // FLOAT and DECIMAL go to integers truncated toward zero, then checked.
  TZNTContainedValue i(kInteger);
  // -2.99 truncates toward zero to -2, not down to -3; the DECIMAL -29900 is -2.99 at the 10000
  // scale and gives the same -2.
  i.SetFloat(-2.99);
  EXPECT_EQ(i.AsInteger(), -2);
  i.SetDecimal(-29900);
  EXPECT_EQ(i.AsInteger(), -2);
  // 3e9 is above INT32_MAX and NaN has no integer value, so both are refused.
  EXPECT_NE(ValueError([&] { i.SetFloat(3e9); }), "");
  EXPECT_NE(ValueError([&] { i.SetFloat(NAN); }), "");
  TZNTContainedValue big(kBigInt);
  // 9.3e18 exceeds INT64_MAX, about 9.22e18, and the 19-digit text is INT64_MAX + 1.
  EXPECT_NE(ValueError([&] { big.SetFloat(9.3e18); }), "");
  EXPECT_NE(ValueError([&] { big.SetString("9223372036854775808"); }), "");

  // Integers and DECIMAL to FLOAT and back to DECIMAL.
  TZNTContainedValue f(kFloat);
  // -12345 at the 10000 scale reads back as the double -1.2345.
  f.SetDecimal(-12345);
  EXPECT_DOUBLE_EQ(f.AsFloat(), -1.2345);
  // 2^53 is exactly representable as a double, so converting back yields the same integer.
  f.SetBigInt(1LL << 53);
  EXPECT_EQ(f.AsBigInt(), 1LL << 53);
  TZNTContainedValue d(TZNTDataType::Decimal(4), TZNTValueKind::Column, "_D");
  // INT64_MAX / 1000 times the 10000 scale would pass INT64_MAX, so the store is refused with the
  // DECIMAL range message naming _D.
  EXPECT_EQ(ValueError([&] { d.SetBigInt(INT64_MAX / 1000); }),
            "An error occurred with the column _D (The value is out of the range of permissible "
            "values for the DECIMAL type)");
  // 1e300 is far beyond what a scaled 64-bit integer can hold.
  EXPECT_NE(ValueError([&] { d.SetFloat(1e300); }), "");
}

TEST(Value, BooleanConvertsWithNumbers) {
  TZNTContainedValue b(kBoolean);
  // A BOOLEAN takes numbers: zero is false and any non-zero value, negative included, is true.
  b.SetFloat(0.0);
  EXPECT_FALSE(b.AsBoolean());
  b.SetDecimal(1);  // 0.0001 is not zero
  EXPECT_TRUE(b.AsBoolean());
  b.SetInteger(-3);
  EXPECT_TRUE(b.AsBoolean());
  // Read back as numbers, true is 1, and as a DECIMAL it is 1 at the 10000 scale.
  EXPECT_EQ(b.AsInteger(), 1);
  EXPECT_EQ(b.AsDecimal(), 10000);
  // A date has no boolean meaning, so storing day 5 into a BOOLEAN fails.
  EXPECT_NE(ValueError([&] { b.SetDate(5); }), "");
}

TEST(Value, DecimalRoundsAtTheDocumentedPoints) {
  TZNTContainedValue d2(TZNTDataType::Decimal(2));
  // Storing rounds half away from zero on the scaled value.
  d2.SetDecimal(26750);
  // 26750 is 2.6750; at scale 2 the dropped digits 50 are a tie, rounded away from zero to 2.6800,
  // stored as 26800, and the negative case mirrors it to -26800.
  EXPECT_EQ(d2.AsDecimal(), 26800);
  d2.SetDecimal(-26750);
  EXPECT_EQ(d2.AsDecimal(), -26800);
  // 1 / 3 is a FLOAT; a DECIMAL(20,2) assigned it keeps 0.33.
  TZNTContainedValue third(kFloat);
  third.SetFloat(1.0 / 3.0);
  // Assign converts the FLOAT 0.3333... to the target's scale, leaving 3300 at the 10000 scale,
  // printed as 0.33.
  d2.Assign(third);
  EXPECT_EQ(d2.AsString(), "0.33");
  // FLOAT to DECIMAL first rounds x * 10000 to the nearest, ties to even.
  TZNTContainedValue d4(TZNTDataType::Decimal(4));
  d4.SetFloat(0.00125);  // 12.5 ten-thousandths
  // 12.5 is a tie taken to the even 12, while 13.5 goes to 14 and -12.5 to -12: ties to even at
  // this first step, unlike the away-from-zero rounding used at the scale step.
  EXPECT_EQ(d4.AsDecimal(), 12);
  d4.SetFloat(0.00135);  // 13.5
  EXPECT_EQ(d4.AsDecimal(), 14);
  d4.SetFloat(-0.00125);
  EXPECT_EQ(d4.AsDecimal(), -12);
  // ...and only then to the scale.
  TZNTContainedValue d0(TZNTDataType::Decimal(0));
  // 2.5 becomes exactly 25000 at the first step; rounding that to scale 0 is a tie taken away from
  // zero, giving 3, and the text -0.5 likewise gives -1.
  d0.SetFloat(2.5);
  EXPECT_EQ(d0.AsString(), "3");
  d0.SetString("-0.5");
  EXPECT_EQ(d0.AsString(), "-1");
  // Integers go in exactly.
  d2.SetInteger(-7);
  // -7 becomes -70000 with no rounding step.
  EXPECT_EQ(d2.AsDecimal(), -70000);
}

TEST(Value, DatesAndTimesConvert) {
  // 2024 is a leap year, so February 29 is a valid day; 45296789 ms is 12*3600000 + 34*60000 +
  // 56*1000 + 789.
  const int32_t day = Day(2024, 2, 29);
  const int64_t ts = EncodeTimestamp(day, 45296789);  // 12:34:56.789
  TZNTContainedValue stamp(kTimestamp);
  stamp.SetTimestamp(ts);
  // AsDate and AsTime split the timestamp back into the day number and the millisecond of the day
  // that EncodeTimestamp joined.
  EXPECT_EQ(stamp.AsDate(), day);
  EXPECT_EQ(stamp.AsTime(), 45296789);
  TZNTContainedValue date(kDate);
  // A DATE keeps only the day; read as a timestamp it gives midnight, EncodeTimestamp(day, 0).
  date.Assign(stamp);
  EXPECT_EQ(date.AsDate(), day);
  EXPECT_EQ(date.AsTimestamp(), EncodeTimestamp(day, 0));
  TZNTContainedValue time(kTime);
  // A TIME target keeps the time of day, and the text shows milliseconds because they are
  // non-zero.
  time.Assign(stamp);
  EXPECT_EQ(time.AsString(), "12:34:56.789");
  // A time has no date to give a timestamp.
  EXPECT_NE(ValueError([&] { stamp.Assign(time); }), "");
  // Integers do not convert to dates.
  EXPECT_NE(ValueError([&] { date.SetInteger(5); }), "");
  // Stored numbers outside the type's range are refused.
  EXPECT_NE(ValueError([&] { date.SetDate(0); }), "");
  // Day 0 and MaxDayNumber() + 1 lie outside the valid day range, so both ends are checked on
  // store.
  EXPECT_NE(ValueError([&] { date.SetDate(MaxDayNumber() + 1); }), "");
  // Valid times run from 0 to kMSecsPerDay - 1, so kMSecsPerDay itself and -1 are refused; a
  // timestamp of 0 is refused as well.
  EXPECT_NE(ValueError([&] { time.SetTime(kMSecsPerDay); }), "");
  EXPECT_NE(ValueError([&] { time.SetTime(-1); }), "");
  EXPECT_NE(ValueError([&] { stamp.SetTimestamp(0); }), "");
}

TEST(Value, StrictTextRefusesWhatNonStrictCuts) {
  // A non-strict VarChar(3) silently keeps the first three characters, and the same cut applies to
  // a number rendered as text, 12345 becoming 123.
  TZNTContainedValue loose(TZNTDataType::VarChar(3));
  loose.SetString("abcdef");
  EXPECT_EQ(loose.AsString(), "abc");
  loose.SetInteger(12345);
  EXPECT_EQ(loose.AsString(), "123");

  TZNTContainedValue strict(TZNTDataType::VarChar(3), TZNTValueKind::Column, "_Name", true);
  strict.SetString("abc");
  // The strict column refuses four characters where three are allowed and reports the truncation
  // with its name _Name.
  EXPECT_EQ(ValueError([&] { strict.SetString("abcd"); }),
            "An error occurred with the column _Name (The value would result in truncation)");
  EXPECT_EQ(strict.AsString(), "abc");  // unchanged by the failed store

  // A fixed CHAR is padded to its length only when strict.
  TZNTContainedValue fixed(TZNTDataType::FixedChar(5), TZNTValueKind::Column, "_C", true);
  // A strict FixedChar(5) pads "ab" with three blanks to its declared length, while the non-strict
  // one keeps the text as given.
  fixed.SetString("ab");
  EXPECT_EQ(fixed.AsStringView(), "ab   ");
  TZNTContainedValue fixedLoose(TZNTDataType::FixedChar(5));
  fixedLoose.SetString("ab");
  EXPECT_EQ(fixedLoose.AsStringView(), "ab");
  TZNTContainedValue fixedBytes(TZNTDataType::FixedByte(3), TZNTValueKind::Column, "_B", true);
  // Fixed bytes pad with zero bytes, so the single byte 0x01 becomes three; the expected view
  // carries an explicit length because of the embedded zeros.
  fixedBytes.SetBytes("\x01");
  EXPECT_EQ(fixedBytes.AsStringView(), std::string_view("\x01\x00\x00", 3));
  TZNTContainedValue varBytes(TZNTDataType::VarByte(2), TZNTValueKind::Column, "_V", true);
  // "010203" is hex for three bytes, one more than VarByte(2) allows, so the strict store fails.
  EXPECT_NE(ValueError([&] { varBytes.SetString("010203"); }), "");

  // CLOB and BLOB have no length.
  TZNTContainedValue clob(TZNTDataType::Clob(), TZNTValueKind::Column, "_M", true);
  // All 5000 characters are kept, as no length limit applies.
  clob.SetString(std::string(5000, 'z'));
  EXPECT_EQ(clob.AsStringView().size(), 5000u);
}

// Assigning a value of the very same type copies it as it is, yet a strict
// target still pads and still refuses what does not fit.
TEST(Value, AssignFromTheSameTypeKeepsTheTargetsRules) {
  // The non-strict source holds "ab" unpadded; copying it into the strict FixedChar(5) still pads
  // it to five.
  TZNTContainedValue loose(TZNTDataType::FixedChar(5));
  loose.SetString("ab");
  TZNTContainedValue fixed(TZNTDataType::FixedChar(5), TZNTValueKind::Column, "_C", true);
  fixed.Assign(loose);
  EXPECT_EQ(fixed.AsStringView(), "ab   ");

  TZNTContainedValue from(TZNTDataType::VarChar(4));
  from.SetString("abcd");
  TZNTContainedValue to(TZNTDataType::VarChar(4), TZNTValueKind::Column, "_Name", true);
  // Four characters exactly fill VarChar(4), so the strict target takes them without truncation.
  to.Assign(from);
  EXPECT_EQ(to.AsStringView(), "abcd");
  TZNTContainedValue empty(TZNTDataType::VarChar(4));
  // An empty string is a real value, not NULL, and stays non-NULL after Assign.
  empty.SetString("");
  to.Assign(empty);
  EXPECT_FALSE(to.IsNull());
  EXPECT_EQ(to.AsStringView(), "");

  // A longer text held under a wider type does not slip into a narrower slot.
  TZNTContainedValue wide(TZNTDataType::VarChar(10), TZNTValueKind::Column, "_W", true);
  wide.SetString("abcdefgh");
  TZNTContainedValue narrow(TZNTDataType::VarChar(4), TZNTValueKind::Column, "_N", true);
  // The check uses the text's actual length against the target's limit: eight characters do not
  // fit in four even though both sides are VarChar.
  EXPECT_EQ(ValueError([&] { narrow.Assign(wide); }),
            "An error occurred with the column _N (The value would result in truncation)");

  // Each type is copied from a plain value into a strict one of the same type, then NULL is copied
  // to check that the target turns NULL rather than keeping its old value.
  const struct {
    TZNTDataType type;
    std::function<void(TZNTValue&)> set;
    const char* text;
  } cases[] = {
      {kBoolean, [](TZNTValue& v) { v.SetBoolean(true); }, "TRUE"},
      {kSmallInt, [](TZNTValue& v) { v.SetSmallInt(-7); }, "-7"},
      {kBigInt, [](TZNTValue& v) { v.SetBigInt(int64_t{1} << 40); }, "1099511627776"},
      {kFloat, [](TZNTValue& v) { v.SetFloat(2.5); }, "2.5"},
      {TZNTDataType::Decimal(2), [](TZNTValue& v) { v.SetString("12.34"); }, "12.34"},
      {kTime, [](TZNTValue& v) { v.SetTime(45296789); }, "12:34:56.789"},
      {TZNTDataType::VarByte(4), [](TZNTValue& v) { v.SetBytes("\x01\x02"); }, "0102"},
  };
  for (const auto& c : cases) {
    TZNTContainedValue a(c.type), b(c.type, TZNTValueKind::Column, "_X", true);
    c.set(a);
    b.Assign(a);
    EXPECT_EQ(b.AsString(), c.text) << c.text;
    a.SetNull();
    b.Assign(a);
    EXPECT_TRUE(b.IsNull()) << c.text;
  }
}

TEST(Value, BytesAndTextMeetThroughHex) {
  TZNTContainedValue text(TZNTDataType::VarChar(10));
  // Text becomes bytes by reading it as hex in either letter case: "0aFF" gives 0x0a 0xff.
  text.SetString("0aFF");
  EXPECT_EQ(text.AsBytes(), std::string("\x0a\xff", 2));
  // Three hex digits do not make whole bytes, so AsBytes raises.
  text.SetString("0aF");
  EXPECT_NE(ValueError([&] { text.AsBytes(); }), "");
  TZNTContainedValue blob(TZNTDataType::Blob());
  blob.SetBytes(std::string("\x12\x34", 2));
  // A BLOB reads as upper-case hex text, but not as a number.
  EXPECT_EQ(blob.AsString(), "1234");
  EXPECT_NE(ValueError([&] { blob.AsInteger(); }), "");
  TZNTContainedValue i(kInteger);
  i.SetInteger(1);
  // An INTEGER has no byte form, so AsBytes fails rather than rendering digits.
  EXPECT_NE(ValueError([&] { i.AsBytes(); }), "");
}

TEST(Value, FloatTextIsGeneralFormat) {
  struct Case {
    double v;
    const char* want;
  };
  // Up to 15 significant digits are shown, as 1/3 shows. In these cases plain notation covers
  // 0.0001 up to 123456789012345, while 1e15 and 1e-5 switch to E with a signed exponent; negative
  // zero prints as 0 and infinity as INF.
  const Case cases[] = {
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
      {-2.5, "-2.5"},
      {100, "100"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E+15"},
      {1e20, "1E+20"},
      {-2.75e100, "-2.75E+100"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {2.5e-7, "2.5E-7"},
      {-0.0, "0"},
      {INFINITY, "INF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatToText(c.v), c.want) << c.v;
    double back = 0;
    // Infinity is left out of the round trip because TextToFloat refuses INF, as checked below.
    if (std::isfinite(c.v)) {
      ASSERT_TRUE(TextToFloat(c.want, back)) << c.want;
      // The parse is compared with std::stod of the same rendered text, not with the original
      // double, since 1/3 cut to 15 digits is a different double.
      EXPECT_DOUBLE_EQ(back, std::stod(FloatToText(c.v)));
    }
  }
  double v = 0;
  // 1e400 overflows a double and is refused rather than becoming infinity, and INF is not read
  // back although FloatToText produces it.
  EXPECT_FALSE(TextToFloat("1e400", v));
  EXPECT_FALSE(TextToFloat("INF", v));
}

// ---------------------------------------------------------------------------
// Intervals
// ---------------------------------------------------------------------------

TEST(Value, IntervalTextBothWays) {
  // All five day-time fields, the longest qualifier in the table.
  const uint8_t dayToMs =
      kIntervalDay | kIntervalHour | kIntervalMinute | kIntervalSecond | kIntervalMSecond;
  struct Case {
    TZNTDataType type;
    int64_t v;
    const char* text;
  };
  // Year-month intervals count months, so 36 is 3 years and 14 is 1-02, while day-time intervals
  // count milliseconds. Only the qualifier's fields are printed: the leading field is unbounded,
  // so 90 hours prints as 90, later fields are zero-filled, and a negative count gets a single
  // leading minus, -90 minutes becoming -1:30.
  const Case cases[] = {
      {YM(kIntervalYear), 36, "3"},
      {YM(kIntervalMonth), 14, "14"},
      {YM(kIntervalYearToMonth), 14, "1-02"},
      {YM(kIntervalYearToMonth), -14, "-1-02"},
      {DT(kIntervalDay), 2 * kMSecsPerDay, "2"},
      {DT(kIntervalDay | kIntervalHour), kMSecsPerDay + 5 * 3600000, "1 05"},
      {DT(dayToMs), 3LL * kMSecsPerDay + 4 * 3600000 + 5 * 60000 + 6000 + 7, "3 04:05:06.007"},
      {DT(kIntervalHour | kIntervalMinute), 90 * 3600000LL + 15 * 60000, "90:15"},
      {DT(kIntervalHour | kIntervalMinute), -(90 * 60000LL), "-1:30"},
      {DT(kIntervalMinute | kIntervalSecond | kIntervalMSecond), 61500, "1:01.500"},
      {DT(kIntervalSecond), 59000, "59"},
      {DT(kIntervalMSecond), 1234, "1234"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntervalToText(c.v, c.type), c.text) << c.text;
    int64_t back = 0;
    ASSERT_TRUE(TextToInterval(c.text, c.type, back)) << c.text;
    EXPECT_EQ(back, c.v) << c.text;
  }
  // Finer parts than the qualifier are kept in the number but not shown.
  EXPECT_EQ(IntervalToText(kMSecsPerDay + 1, DT(kIntervalDay)), "1");
  int64_t v = 0;
  // With seconds and milliseconds in the qualifier, a single fractional digit is accepted: .5
  // reads as 500 ms, so 1 second and .5 give 1500.
  EXPECT_TRUE(TextToInterval(
      "0:00:01.5", DT(kIntervalHour | kIntervalMinute | kIntervalSecond | kIntervalMSecond), v));
  EXPECT_EQ(v, 1500);
  // Empty text, a lone sign, three fields for a two-field qualifier, a day part, trailing letters
  // and a number past 64 bits all fail.
  for (const char* bad : {"", "-", "1:2:3", "1 05", "1:5x", "99999999999999999999"})
    EXPECT_FALSE(TextToInterval(bad, DT(kIntervalHour | kIntervalMinute), v)) << bad;
  EXPECT_FALSE(TextToInterval("3000000000", YM(kIntervalMonth), v));  // beyond 4 bytes
}

TEST(Value, IntervalsConvertWithIntegersOfTheirUnit) {
  TZNTContainedValue days(DT(kIntervalDay));
  // An integer stored into a single-field interval counts that field's unit: 3 days becomes 3 *
  // kMSecsPerDay and reads back as 3, and 2 years becomes 24 months.
  days.SetInteger(3);
  EXPECT_EQ(days.AsInterval(), 3 * kMSecsPerDay);
  EXPECT_EQ(days.AsInteger(), 3);
  TZNTContainedValue years(YM(kIntervalYear));
  years.SetInteger(2);
  EXPECT_EQ(years.AsInterval(), 24);
  // The text of an interval follows its qualifier.
  years.SetString("5");
  // "5" under a YEAR qualifier means 5 years, hence 60 months.
  EXPECT_EQ(years.AsInterval(), 60);
  // A qualifier of several fields has no unit an integer could count.
  TZNTContainedValue ym(YM(kIntervalYearToMonth));
  // YEAR TO MONTH has no single unit, so storing an integer fails.
  EXPECT_NE(ValueError([&] { ym.SetInteger(1); }), "");
  // Within a kind the number carries over; across kinds nothing converts.
  TZNTContainedValue hours(DT(kIntervalHour));
  // Day-time to day-time keeps the millisecond count, so 3 days read in hours gives 72.
  hours.Assign(days);
  EXPECT_EQ(hours.AsInteger(), 72);
  EXPECT_NE(ValueError([&] { ym.Assign(days); }), "");
  TZNTContainedValue months(YM(kIntervalMonth));
  // 2^40 months is refused as out of range.
  EXPECT_NE(ValueError([&] { months.SetBigInt(1LL << 40); }), "");
}

// ---------------------------------------------------------------------------
// Comparison
// ---------------------------------------------------------------------------

TZNTContainedValue Str(const char* s, uint32_t collation = kCollationANSI) {
  // Builds a VarChar(20) text value under the given collation and returns it by value, so each
  // call yields a separate value.
  TZNTContainedValue v(TZNTDataType::VarChar(20, collation));
  v.SetString(s);
  return v;
}

TEST(Value, ComparesTextUnderTheLeftCollation) {
  // Under the default collation "abc" and "ABC" differ, with "abc" the greater; with
  // kCollationANSI_CI on the left they compare equal.
  EXPECT_NE(CompareValues(Str("abc"), Str("ABC")), 0);
  EXPECT_GT(CompareValues(Str("abc"), Str("ABC")), 0);
  EXPECT_EQ(CompareValues(Str("abc", kCollationANSI_CI), Str("ABC")), 0);
  // The left operand's collation decides.
  EXPECT_NE(CompareValues(Str("ABC"), Str("abc", kCollationANSI_CI)), 0);
  // Trailing blanks count under both.
  EXPECT_LT(CompareValues(Str("ab"), Str("ab ")), 0);
  // "ab" against "AB " under the case-insensitive collation is a prefix and sorts first, so
  // trailing blanks are not trimmed before comparing.
  EXPECT_LT(CompareValues(Str("ab", kCollationANSI_CI), Str("AB ")), 0);
  // A prefix limit compares only the first characters.
  EXPECT_EQ(CompareValues(Str("abcd"), Str("abcz"), 3), 0);
  // CompareValuesCollated takes the collation as an argument instead of from the left operand, so
  // two plain values compare equal under kCollationANSI_CI.
  EXPECT_EQ(CompareValuesCollated(Str("abc"), Str("ABC"), kCollationANSI_CI), 0);
  // A number on the right is compared as its text.
  TZNTContainedValue n(kInteger);
  n.SetInteger(10);
  // The integer 10 is compared as the text "10", character by character: "1" is a prefix and sorts
  // first, and "9" sorts after "1", unlike the numbers.
  EXPECT_LT(CompareValues(Str("1"), n), 0);
  EXPECT_GT(CompareValues(Str("9"), n), 0);
}

TEST(Value, NullEqualsNullAndSortsFirst) {
  // null and other are never set, so both are NULL; two NULLs compare equal even across types, and
  // NULL sorts below even INT32_MIN.
  TZNTContainedValue null(kInteger), other(TZNTDataType::VarChar(5));
  TZNTContainedValue one(kInteger);
  one.SetInteger(INT32_MIN);
  EXPECT_EQ(CompareValues(null, other), 0);
  EXPECT_LT(CompareValues(null, one), 0);
  EXPECT_GT(CompareValues(one, null), 0);
}

TEST(Value, ComparesMixedNumbersExactly) {
  // The three number forms meet here: a 64-bit integer, a DECIMAL at the 10000 scale and a double.
  TZNTContainedValue i(kBigInt), d(TZNTDataType::Decimal(4)), f(kFloat);
  i.SetBigInt(1);
  d.SetDecimal(10001);  // 1.0001
  // 1 against 1.0001 has to see the fourth decimal place, so the DECIMAL is not truncated to an
  // integer before comparing.
  EXPECT_LT(CompareValues(i, d), 0);
  EXPECT_GT(CompareValues(d, i), 0);
  // Beyond the DECIMAL range the integer still compares, no overflow.
  i.SetBigInt(INT64_MAX);
  // Scaling INT64_MAX by 10000 into DECIMAL form would overflow, yet the order comes out right
  // from both sides.
  EXPECT_GT(CompareValues(i, d), 0);
  EXPECT_LT(CompareValues(d, i), 0);
  // 1.00012 at the 10000 scale would round to 10001, equal to d, so the DECIMAL must be compared
  // as a double to see it is smaller.
  f.SetFloat(1.00012);
  EXPECT_LT(CompareValues(d, f), 0);  // as doubles, not rounded to the DECIMAL
  EXPECT_GT(CompareValues(f, d), 0);
  i.SetBigInt(2);
  f.SetFloat(1.5);
  EXPECT_GT(CompareValues(i, f), 0);  // not truncated to 1
  EXPECT_LT(CompareValues(f, i), 0);
  // Text on the right converts to the left's number type.
  TZNTContainedValue dec(TZNTDataType::Decimal(2), TZNTValueKind::Column, "_Income");
  // "12.50" and "12.5" differ as text but both parse to 125000, so the right-hand text is
  // converted to the left's DECIMAL before comparing.
  dec.SetString("12.50");
  EXPECT_EQ(CompareValues(dec, Str("12.5")), 0);
  // Text that does not parse raises the generic conversion error, whose message names no value
  // rather than _Income.
  EXPECT_EQ(ValueError([&] { CompareValues(dec, Str("abc")); }),
            "An error occurred with the value  (A conversion error occurred)");
  // NaN keeps the order strict: after every number.
  f.SetFloat(NAN);
  TZNTContainedValue g(kFloat);
  // 1e300 is a large finite double; NaN still sorts after it from both sides, so the two orders
  // give opposite signs.
  g.SetFloat(1e300);
  EXPECT_GT(CompareValues(f, g), 0);
  EXPECT_LT(CompareValues(g, f), 0);
}

TEST(Value, ComparesOtherTypes) {
  TZNTContainedValue t(kBoolean), f(kBoolean);
  t.SetBoolean(true);
  f.SetBoolean(false);
  // false sorts before true.
  EXPECT_LT(CompareValues(f, t), 0);

  TZNTContainedValue a(TZNTDataType::VarByte(4)), b(TZNTDataType::Blob());
  a.SetBytes(std::string("\x01\xff", 2));
  b.SetBytes(std::string("\x01\xff\x00", 3));
  EXPECT_LT(CompareValues(a, b), 0);  // a prefix is smaller
  b.SetBytes(std::string("\x02", 1));
  EXPECT_LT(CompareValues(a, b), 0);  // unsigned bytes, first difference decides

  TZNTContainedValue date(kDate), stamp(kTimestamp);
  date.SetDate(Day(2024, 1, 1));
  stamp.SetTimestamp(EncodeTimestamp(Day(2024, 1, 1), 1));
  // The DATE compares as midnight of its day, so a timestamp 1 ms later that day is greater; the
  // text "2024-1-1" on the right converts to a date and compares equal.
  EXPECT_LT(CompareValues(date, stamp), 0);
  EXPECT_GT(CompareValues(stamp, date), 0);
  EXPECT_EQ(CompareValues(date, Str("2024-1-1")), 0);

  TZNTContainedValue days(DT(kIntervalDay)), n(kInteger);
  days.SetInteger(2);
  n.SetInteger(2);
  // An interval of 2 days equals the integer 2 from either side, the integer counting the
  // interval's own unit.
  EXPECT_EQ(CompareValues(days, n), 0);
  EXPECT_EQ(CompareValues(n, days), 0);
  TZNTContainedValue hours(DT(kIntervalHour));
  hours.SetInteger(47);
  // Across qualifiers the millisecond counts compare: 2 days is 48 hours, more than 47.
  EXPECT_GT(CompareValues(days, hours), 0);
}

// Identical decides whether an UPDATE assigned a column: exact equality,
// with numbers of one type compared by what they store.
TEST(Value, IdenticalIsExactEquality) {
  // Each case fills two values, possibly of different types, and states whether they are
  // identical; the loop checks both orders, so the relation must hold symmetrically.
  struct TCase {
    TZNTDataType a_type;
    std::function<void(TZNTValue&)> a;
    TZNTDataType b_type;
    std::function<void(TZNTValue&)> b;
    bool identical;
  };
  // Setting nothing leaves the freshly built value NULL.
  auto null = [](TZNTValue&) {};
  // integer stores through SetBigInt whatever the type, so smaller types convert on store: 3 into
  // a SMALLINT stays 3 and into DECIMAL(2) becomes 30000.
  auto integer = [](int64_t v) { return [v](TZNTValue& x) { x.SetBigInt(v); }; };
  auto text = [](const char* t) { return [t](TZNTValue& x) { x.SetString(t); }; };
  const TZNTDataType dec = TZNTDataType::Decimal(2), name = TZNTDataType::VarChar(10);
  // NULL is identical only to NULL. DECIMAL(2) 3.00 and DECIMAL(4) 3.0001 differ in the fourth
  // place, so they are not identical, while a DATE and a TIMESTAMP at midnight of the same day
  // are. For text, "Shop" differs from "shop" and from "Shop " with a trailing blank.
  const TCase cases[] = {
      {kInteger, null, kInteger, null, true},
      {kInteger, null, kInteger, integer(0), false},
      {kInteger, integer(0), kInteger, null, false},
      {kInteger, integer(7), kInteger, integer(7), true},
      {kInteger, integer(7), kInteger, integer(8), false},
      {kBigInt, integer(-1), kBigInt, integer(-1), true},
      {dec, [](TZNTValue& x) { x.SetDecimal(125000); }, dec,
       [](TZNTValue& x) { x.SetDecimal(125000); }, true},
      {dec, [](TZNTValue& x) { x.SetDecimal(125000); }, dec,
       [](TZNTValue& x) { x.SetDecimal(125100); }, false},
      {kDate, [](TZNTValue& x) { x.SetDate(Day(2026, 12, 14)); }, kDate,
       [](TZNTValue& x) { x.SetDate(Day(2026, 12, 15)); }, false},
      {kBoolean, [](TZNTValue& x) { x.SetBoolean(true); }, kBoolean,
       [](TZNTValue& x) { x.SetBoolean(true); }, true},
      {kBoolean, [](TZNTValue& x) { x.SetBoolean(true); }, kBoolean,
       [](TZNTValue& x) { x.SetBoolean(false); }, false},
      {kFloat, [](TZNTValue& x) { x.SetFloat(0.5); }, kFloat,
       [](TZNTValue& x) { x.SetFloat(0.5); }, true},
      // Numbers of two types compare by value.
      {kInteger, integer(3), kBigInt, integer(3), true},
      {kSmallInt, integer(3), dec, [](TZNTValue& x) { x.SetDecimal(30000); }, true},
      {kDate, [](TZNTValue& x) { x.SetDate(Day(2024, 1, 1)); }, kTimestamp,
       [](TZNTValue& x) { x.SetTimestamp(EncodeTimestamp(Day(2024, 1, 1), 0)); }, true},
      {dec, [](TZNTValue& x) { x.SetDecimal(30000); }, TZNTDataType::Decimal(4),
       [](TZNTValue& x) { x.SetDecimal(30001); }, false},
      // Text: letter case and trailing blanks count.
      {name, text("Shop"), name, text("Shop"), true},
      {name, text("Shop"), name, text("shop"), false},
      {name, text("Shop"), name, text("Shop "), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    TZNTContainedValue a(c.a_type), b(c.b_type);
    c.a(a);
    c.b(b);
    // The index goes into the failure message because the table rows carry no names.
    EXPECT_EQ(a.Identical(b), c.identical) << "case " << i;
    EXPECT_EQ(b.Identical(a), c.identical) << "case " << i << " turned round";
  }
}

}  // namespace
}  // namespace znt
