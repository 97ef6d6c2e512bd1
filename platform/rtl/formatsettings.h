// The user's locale as the program's formatting and parsing read it: the
// locale seam. Every routine that depends on the decimal separator, the
// currency or the date order reads FormatSettings(); tests install their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fyn {

// Texts here are UTF-8: they end up in the windows, never in the database.
struct TFormatSettings {
  char decimalSeparator = '.';
  // Between groups of three digits in money texts; may be several bytes (a
  // narrow no-break space) or empty.
  std::string thousandSeparator = ",";
  std::string currencyString = "$";
  // Position of the currency symbol for positive amounts: 0 "$1", 1 "1$",
  // 2 "$ 1", 3 "1 $" (the blank written as a no-break space).
  int currencyFormat = 0;
  int currencyDecimals = 2;
  // Day, month and year order of short dates, as a pattern ("dd/mm/yyyy");
  // a '/' in a pattern stands for dateSeparator.
  std::string shortDateFormat = "dd/mm/yyyy";
  char dateSeparator = '/';
  // Times with seconds ("hh:nn:ss"; "n" is the minute, "ampm" a 12-hour clock).
  std::string longTimeFormat = "hh:nn:ss";
};

// The settings in force. Read from the process locale on first use.
const TFormatSettings& FormatSettings();
// Replaces the settings in force (tests, or a user preference).
void SetFormatSettings(const TFormatSettings& settings);
// The settings of the process locale (LC_NUMERIC/LC_MONETARY as the
// environment selects them).
TFormatSettings SystemFormatSettings();

// Installs `settings` for the lifetime of the object, for tests.
class TScopedFormatSettings {
 public:
  explicit TScopedFormatSettings(const TFormatSettings& settings);
  ~TScopedFormatSettings();
  TScopedFormatSettings(const TScopedFormatSettings&) = delete;
  TScopedFormatSettings& operator=(const TScopedFormatSettings&) = delete;

 private:
  TFormatSettings saved_;
};

// Text to number with the locale's decimal separator: an optional sign,
// digits with at most one separator, and an optional exponent (E, optional
// sign, digits); no blanks, no thousands separators. False on anything else.
bool TryStrToFloat(std::string_view text, double& out);
// An optional sign and decimal digits within the 32-bit range.
bool TryStrToInt(std::string_view text, int32_t& out);

// The money format "%m": `decimal_text` ("-1234.5", digits with an optional
// sign and '.') rounded half away from zero to the currency decimals, grouped
// by thousands, with the locale's separators and currency symbol; a negative
// amount gets a leading '-'. Raises std::invalid_argument on other text.
std::string FormatCurrency(std::string_view decimal_text);
std::string FormatCurrency(double value);
// The float format "%.<decimals>f": rounded half away from zero, the
// locale's decimal separator, no grouping ("-12,50").
std::string FormatFixed(double value, int decimals);
// A date and time written by `pattern`: yyyy, yy, m, mm, d, dd, h, hh, n, nn,
// s, ss, "ampm" (hours then run 1 to 12 and "AM"/"PM" is written), '/' the
// date separator; text in single or double quotes is copied; anything else
// is copied as it stands.
std::string FormatDateTimePattern(std::string_view pattern, int year, int month, int day,
                                  int hour = 0, int minute = 0, int second = 0);

}  // namespace fyn
