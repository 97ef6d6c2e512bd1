/*
 * Checks the format layer. FormatSettingsFromLocale reads four Qt locales and must then write
 * dates and amounts exactly as the locale does. The tests also cover day-number conversions to and
 * from QDate, the money markup rules for grid cells and footers, and how FieldDisplayText shows
 * each field type. ToEngineText and FromEngineText convert text at the database boundary, and
 * ToEngineText throws an error carrying the character it cannot convert. Each test installs its
 * settings through TScopedFormatSettings for the length of its scope.
 */
#include <gtest/gtest.h>

#include "data/field.h"
#include "data/memdataset.h"
#include "widgets/formats.h"
#include "widgets/qtext.h"
#include "rtl/win1252.h"
#include "testutil.h"

namespace fyn {
namespace {

TEST(LocaleFormats, TakenFromQtLocales) {
  struct Case {
    QLocale::Language language;
    QLocale::Territory territory;
    char decimal;
    const char* thousands;
    const char* symbol;
    int position;
    int decimals;
    const char* date;
    char date_separator;
  } cases[] = {
      {QLocale::English, QLocale::UnitedKingdom, '.', ",", "\u00a3", 0, 2, "dd/mm/yyyy", '/'},
      {QLocale::German, QLocale::Germany, ',', ".", "\u20ac", 3, 2, "dd/mm/yy", '.'},
      {QLocale::English, QLocale::UnitedStates, '.', ",", "$", 0, 2, "m/d/yy", '/'},
      {QLocale::Japanese, QLocale::Japan, '.', ",", "\uffe5", 0, 0, "yyyy/mm/dd", '/'},
  };
  // SCOPED_TRACE below labels any failure with the locale's name, such as en_GB.
  for (const Case& c : cases) {
    const QLocale locale(c.language, c.territory);
    const TFormatSettings s = FormatSettingsFromLocale(locale);
    SCOPED_TRACE(locale.name().toStdString());
    EXPECT_EQ(s.decimalSeparator, c.decimal);
    EXPECT_EQ(s.thousandSeparator, c.thousands);
    EXPECT_EQ(s.currencyString, c.symbol);
    EXPECT_EQ(s.currencyFormat, c.position);
    EXPECT_EQ(s.currencyDecimals, c.decimals);
    EXPECT_EQ(s.shortDateFormat, c.date);
    EXPECT_EQ(s.dateSeparator, c.date_separator);
    // The settings write a date and an amount as the locale itself does.
    TScopedFormatSettings scoped(s);
    // Writing the same date and amount through the settings and through QLocale must give the same
    // text.
    EXPECT_EQ(DateText(EncodeDate(2009, 3, 1)), locale.toString(QDate(2009, 3, 1), QLocale::ShortFormat));
    EXPECT_EQ(MoneyText(1234.5), locale.toCurrencyString(1234.5));
  }
}

TEST(LocaleFormats, DatesAndTimes) {
  TFormatSettings s = FormatSettingsFromLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
  EXPECT_EQ(s.longTimeFormat, "hh:nn:ss");
  TScopedFormatSettings scoped(s);
  // EncodeDate gives a day number. FromQDate maps 1 January of year 1 to 1 and an invalid QDate to
  // 0, and ToQDate turns 0 back into an invalid date.
  const int32_t day = EncodeDate(2024, 12, 31);
  EXPECT_EQ(ToQDate(day), QDate(2024, 12, 31));
  EXPECT_EQ(FromQDate(QDate(2024, 12, 31)), day);
  EXPECT_EQ(FromQDate(QDate(1, 1, 1)), 1);
  EXPECT_EQ(FromQDate(QDate()), 0);
  EXPECT_FALSE(ToQDate(0).isValid());
  // The second member is milliseconds since midnight: ((13*60+5)*60+9)*1000 = 47109000, which
  // prints as 13:05:09.
  EXPECT_EQ(DateTimeText(TDateTime{day, ((13 * 60 + 5) * 60 + 9) * 1000}), "31/12/2024 13:05:09");
  // QtShortDateFormat gives the short date as a Qt pattern, where MM is the month.
  EXPECT_EQ(QtShortDateFormat(), "dd/MM/yyyy");
}

class MoneyCells : public ::testing::Test {
 protected:
  // The fixture installs settings with a pound sign for each test. Settings is static so a test
  // can start from it and change only the separators.
  MoneyCells() : scoped_(Settings()) {}
  static TFormatSettings Settings() {
    TFormatSettings s;
    s.currencyString = "\u00a3";
    return s;
  }
  TScopedFormatSettings scoped_;
};

TEST_F(MoneyCells, TheRuleOfTheGrids) {
  // A negative amount is right-aligned, bold and red, with parentheses in place of the sign.
  const QString red_open = "<P align=\"right\"><B><FONT color=\"#FF0000\">(";
  const QString red_close = ")</FONT></B></P>";
  struct Case {
    const char* in;
    QString out;
  } cases[] = {
      {"-12.50", red_open + "\u00a312.50" + red_close},
      {"1234.5", "<P align=\"right\">\u00a31,234.50</P>"},
      {"0.00", ""},
      {"0.004", ""},
      {"0.005", "<P align=\"right\">\u00a30.01</P>"},
      {"-0.004", ""},  // rounds to nothing, so no red "(0.00)"
      {"-0.0041", red_open + "\u00a30.00" + red_close},
      {"abc", "abc"},
      {"", ""},
      {"+5", "+5"},  // only '-' or a digit starts an amount
      {"12x", "12x"},
  };
  // Streaming c.in names the failing input.
  for (const Case& c : cases) EXPECT_EQ(MoneyCellHtml(c.in), c.out) << c.in;
  // A comma locale reads its own amounts and the field's '.' form alike.
  TFormatSettings comma = Settings();
  comma.decimalSeparator = ',';
  comma.thousandSeparator = ".";
  TScopedFormatSettings scoped(comma);
  // Under a comma locale both "-12,50" and the field's "1234.5" are read, and the output uses the
  // locale's separators.
  EXPECT_EQ(MoneyCellHtml("-12,50"), red_open + "\u00a312,50" + red_close);
  EXPECT_EQ(MoneyCellHtml("1234.5"), "<P align=\"right\">\u00a31.234,50</P>");
}

TEST_F(MoneyCells, TheFooterRule) {
  // A positive footer total is plain text without the paragraph wrapper, zero shows nothing, and a
  // negative one gets the same red markup as a cell.
  EXPECT_EQ(MoneyFooterHtml(250), "\u00a3250.00");
  EXPECT_EQ(MoneyFooterHtml(0), "");
  EXPECT_EQ(MoneyFooterHtml(-3.2), "<P align=\"right\"><B><FONT color=\"#FF0000\">(\u00a33.20)</FONT></B></P>");
}

TEST(FieldText, AsTheGridsShowIt) {
  // German settings: ',' for decimals and the short date "dd.mm.yy".
  TScopedFormatSettings scoped(FormatSettingsFromLocale(QLocale(QLocale::German, QLocale::Germany)));
  TMemoryDataSet ds;
  ds.FieldDefs().Add("m", TFieldType::Fixed, 2);
  ds.FieldDefs().Add("d", TFieldType::Date);
  ds.FieldDefs().Add("s", TFieldType::String, 20);
  ds.FieldDefs().Add("b", TFieldType::Boolean);
  // TMoney{-125000} shows as -12,50, with no currency sign in field text.
  ds.AppendRow({TMoney{-125000}, TDateTime{EncodeDate(2009, 3, 1), 0}, std::string("Caf\xE9"), true});
  // An empty row leaves every field null, and a null field shows as an empty string whatever its
  // type.
  ds.AppendRow({});
  ds.Open();
  EXPECT_EQ(FieldDisplayText(ds.Fields(0)), "-12,50");
  EXPECT_EQ(FieldDisplayText(ds.Fields(1)), "01.03.09");
  EXPECT_EQ(FieldDisplayText(ds.Fields(2)), "Caf\u00e9");
  EXPECT_EQ(FieldDisplayText(ds.Fields(3)), "True");
  ds.Next();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(FieldDisplayText(ds.Fields(i)), "");
}

TEST(TextBoundary, RefusesWhatTheDatabaseCannotHold) {
  // The literal is split after "\x80" so that the '5' is not read as part of the hex escape.
  EXPECT_EQ(ToEngineText("Caf\u00e9 \u20ac5"), "Caf\xE9 \x80" "5");
  EXPECT_EQ(FromEngineText("Caf\xE9 \x80"), "Caf\u00e9 \u20ac");
  try {
    ToEngineText("Tea \u4e2d");
    // Reached only if no exception was thrown.
    FAIL() << "no error";
  } catch (const ETextEncodingError& e) {
    EXPECT_EQ(e.Character(), U'\u4e2d');
    // The same message is what the grid's editor shows when it refuses such text.
    EXPECT_EQ(ExceptionMessage(e),
              "The character \u201C\u4e2d\u201D (U+4E2D) cannot be stored in the database. "
              "Please type the text without it.");
  }
}

}  // namespace
}  // namespace fyn
