// Money, dates and field values as the windows show them, through the one
// locale seam (rtl/formatsettings.h), which LoadLocaleFormats fills from Qt's
// system locale at start. Also the money-cell rule of the program's grids.
#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <cstdint>

#include "data/datavalue.h"
#include "rtl/formatsettings.h"

namespace fyn {

class TField;

// The seam's settings for `locale`: currency symbol and its position,
// separators, currency decimals, short date and long time patterns.
TFormatSettings FormatSettingsFromLocale(const QLocale& locale);
// Installs the settings of QLocale::system() in the seam; called once at start.
void LoadLocaleFormats();

// "%m": the money text of an amount (a negative amount gets a leading '-';
// the program's rules pass absolute values).
QString MoneyText(TMoney amount);
QString MoneyText(double amount);

// Day numbers (0001-01-01 is day 1) and QDate; day 0 is an invalid QDate.
QDate ToQDate(int32_t day);
// The day number of a valid QDate, 0 for an invalid one.
int32_t FromQDate(const QDate& date);
// A date in the short date format, a date and time in the short date format
// followed by the long time format ("the default date-and-time format").
QString DateText(int32_t day);
QString DateTimeText(TDateTime value);
// The short date format in Qt's display-format notation, for date editors.
QString QtShortDateFormat();

// An amount with `decimals` places in the locale's form, without currency
// symbol, grouped by thousands when `grouped` ("-1,234.50").
QString AmountText(TMoney amount, int decimals, bool grouped);

// A field's value as a grid cell shows it: money and floats with two
// decimals in the locale's form ("-12.50"), dates in the short date format,
// Booleans "True"/"False", text converted from the engine's bytes; null is "".
QString FieldDisplayText(const TField& field);
// Writes text typed in a control or a grid cell into a field, read as the
// field's type shows it: amounts in the locale's form (grouping allowed),
// dates in the short date format, text converted to the engine's bytes. An
// empty text stores null (an empty text for text fields). Raises
// EDatabaseError on text that is no value of that type, ETextEncodingError
// on a character the database cannot hold; the field keeps its value then.
void SetFieldFromText(TField& field, const QString& text);
// Reads a number written in the locale's form or with '.' as the decimal
// point (the form of a field's AsString); false on other text.
bool TryReadAmount(const QString& text, double& out);
// As TryReadAmount, exactly, and allowing the locale's thousands separator.
bool TryReadMoney(const QString& text, TMoney& out);

// The money-cell rule: a text that begins with '-' or a digit is read as an
// amount x; x above 0.004 gives '<P align="right">' + money text + '</P>',
// x within 0.004 of zero an empty cell, a lower x the money text of |x| in
// parentheses, bold and red. Other texts come back unchanged.
QString MoneyCellHtml(const QString& text);
// The footer rule: above 0.004 the plain money text, within 0.004 of zero
// empty, below as the negative money cell.
QString MoneyFooterHtml(double value);

}  // namespace fyn
