/*
 * Converts a Qt locale into the program's format settings, and formats and reads the values the
 * widgets show: amounts, dates, times and field text. FormatSettingsFromLocale reads separators,
 * the currency layout and the date and time patterns; LoadLocaleFormats installs them, and the
 * other functions read them back through FormatSettings(), so their output follows the settings
 * set last. Dates are day numbers, mapped to QDate through a fixed Julian-day offset.
 */
#include "widgets/formats.h"

#include <algorithm>
#include <cmath>

#include "data/dberror.h"
#include "data/field.h"
#include "widgets/qtext.h"

namespace fyn {
namespace {

// QDate's Julian day of day number 0 (0000-12-31 proleptic Gregorian).
constexpr qint64 kJulianOfDayZero = 1721425;

// Also counts the no-break space and the narrow no-break space, which locales use as separators.
bool IsBlank(QChar c) { return c.isSpace() || c == QChar(0x00A0) || c == QChar(0x202F); }

// Qt's date pattern in the seam's notation: the first separator becomes the
// date separator ('/'), names of days are dropped.
void ConvertDateFormat(const QString& qt, TFormatSettings& s) {
  std::string out;
  bool have_sep = false;
  for (qsizetype i = 0; i < qt.size();) {
    const QChar c = qt[i];
    // n is the length of the run of one character; each branch consumes the whole run.
    qsizetype n = 1;
    while (i + n < qt.size() && qt[i + n] == c) ++n;
    if (c == u'd') {
      // Runs of three or more d are day names and are dropped. Trace "d.M.yy": "d", then '.'
      // becomes the separator and is written as '/', then "m", '/', "yy", giving "d/m/yy".
      if (n <= 2) out += std::string(n, 'd');
    } else if (c == u'M') {
      out += n >= 2 ? "mm" : "m";
    } else if (c == u'y') {
      out += n <= 2 ? "yy" : "yyyy";
    } else if (c == u'\'') {
      // A quoted literal is copied with its quotes; an unclosed quote runs to the end, and n also
      // skips the closing quote.
      qsizetype end = qt.indexOf(u'\'', i + 1);
      if (end < 0) end = qt.size();
      out += "'" + qt.mid(i + 1, end - i - 1).toStdString() + "'";
      n = end - i + 1;
    } else if (!c.isLetter()) {
      const QString sep = qt.mid(i, n);
      // Only the first single ASCII non-blank separator is taken. Later runs equal to it become
      // '/', and any other run is kept as a quoted literal. Letters other than d, M and y are
      // dropped.
      if (!have_sep && sep.size() == 1 && sep[0].unicode() < 128 && !IsBlank(sep[0])) {
        have_sep = true;
        s.dateSeparator = static_cast<char>(sep[0].unicode());
      }
      if (have_sep && sep.size() == 1 && sep[0].unicode() == static_cast<uint>(s.dateSeparator)) {
        out += '/';
      } else {
        out += "'" + sep.toStdString() + "'";
      }
    }
    i += n;
  }
  // Trailing blanks of a dropped day name.
  while (!out.empty() && (out.back() == ' ' || out.back() == ',')) out.pop_back();
  // The pattern replaces the setting only when it has both day and month; otherwise the earlier
  // setting stays.
  if (out.find('d') != std::string::npos && out.find('m') != std::string::npos) s.shortDateFormat = out;
}

void ConvertTimeFormat(const QString& qt, TFormatSettings& s) {
  std::string out;
  for (qsizetype i = 0; i < qt.size();) {
    const QChar c = qt[i];
    qsizetype n = 1;
    while (i + n < qt.size() && qt[i + n] == c) ++n;
    if (c == u'h' || c == u'H') {
      out += n >= 2 ? "hh" : "h";
    } else if (c == u'm') {
      // Minutes are written as n, since m stands for the month in this notation.
      out += n >= 2 ? "nn" : "n";
    } else if (c == u's') {
      out += n >= 2 ? "ss" : "s";
    } else if (c == u'A' || c == u'a') {
      // An "AP" or "ap" pair is taken as one marker; a lone A or a also gives ampm.
      if (i + 1 < qt.size() && (qt[i + 1] == u'P' || qt[i + 1] == u'p')) n = 2;
      out += "ampm";
    } else if (c == u'\'') {
      qsizetype end = qt.indexOf(u'\'', i + 1);
      if (end < 0) end = qt.size();
      out += "'" + qt.mid(i + 1, end - i - 1).toStdString() + "'";
      n = end - i + 1;
    } else if (c == u't' || c == u'z') {
      // time zones and milliseconds are not shown
    } else if (!c.isLetter()) {
      const QString sep = qt.mid(i, n);
      out += sep == u":" ? std::string(":") : "'" + sep.toStdString() + "'";
    }
    i += n;
  }
  // Trace "HH:mm:ss t": "hh:nn:ss", then the blank becomes "' '", and t is dropped; this loop
  // strips the trailing "' '", leaving "hh:nn:ss".
  while (!out.empty() && (out.back() == ' ' || out.back() == '\'')) {
    // a quoted blank left before a dropped time zone
    if (out.size() >= 3 && out.compare(out.size() - 3, 3, "' '") == 0) {
      out.resize(out.size() - 3);
    } else if (out.back() == ' ') {
      out.pop_back();
    } else {
      break;
    }
  }
  if (out.find('h') != std::string::npos) s.longTimeFormat = out;
}

QString Utf8(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TFormatSettings FormatSettingsFromLocale(const QLocale& locale) {
  TFormatSettings s;
  const QString point = locale.decimalPoint();
  // Only a single ASCII decimal point is taken; anything else keeps the default separator.
  if (point.size() == 1 && point[0].unicode() < 128) s.decimalSeparator = static_cast<char>(point[0].unicode());
  s.thousandSeparator = locale.groupSeparator().toStdString();
  const QString symbol = locale.currencySymbol(QLocale::CurrencySymbol);
  if (!symbol.isEmpty()) {
    s.currencyString = symbol.toStdString();
    // Where the symbol stands and how many decimals follow, read off the
    // locale's own text of one unit.
    const QString one = locale.toCurrencyString(1.0);
    const qsizetype at = one.indexOf(symbol);
    const qsizetype digit = one.indexOf(u'1');
    // For a text such as "1,00 €": the symbol is at 5 and the digit at 0, so it stands after;
    // one[4] is blank, so it is spaced, giving format 1 + 2 = 3 and, from the two digits after
    // ',', 2 decimals.
    if (at >= 0 && digit >= 0) {
      bool before = at < digit;
      bool spaced = before ? at + symbol.size() < digit && IsBlank(one[at + symbol.size()])
                           : at > 0 && IsBlank(one[at - 1]);
      s.currencyFormat = (before ? 0 : 1) + (spaced ? 2 : 0);
      // The search starts at the digit, so a point inside a symbol placed first is not taken as
      // the decimal point.
      const qsizetype sep = one.indexOf(point, digit);
      int decimals = 0;
      if (sep >= 0) {
        for (qsizetype i = sep + point.size(); i < one.size() && one[i].isDigit(); ++i) ++decimals;
      }
      s.currencyDecimals = decimals;
    }
  }
  ConvertDateFormat(locale.dateFormat(QLocale::ShortFormat), s);
  ConvertTimeFormat(locale.timeFormat(QLocale::LongFormat), s);
  return s;
}

void LoadLocaleFormats() {
  QLocale locale = QLocale::system();
  // The C locale of a bare machine has no currency and dates such as
  // "1 01 2026": British English stands in, whose day-first dates the
  // printed lists use as well.
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
  SetFormatSettings(FormatSettingsFromLocale(locale));
}

// The amount is passed to FormatCurrency as text with four decimals.
QString MoneyText(TMoney amount) { return Utf8(FormatCurrency(amount.ToString(4))); }

QString MoneyText(double amount) {
  // NaN and infinities give empty text.
  if (!std::isfinite(amount)) return QString();
  return Utf8(FormatCurrency(amount));
}

// Trace -1234.5 with 2 decimals, ',' grouping and '.' point: text "-1234.50", the sign is
// stripped, whole "1234"; at i=1 (4-1)%3==0 puts ',' before '2', giving "1,234", then ".50", then
// the sign: "-1,234.50".
QString AmountText(TMoney amount, int decimals, bool grouped) {
  decimals = std::clamp(decimals, 0, 4);
  const TFormatSettings& fs = FormatSettings();
  std::string text = amount.ToString(decimals);
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  std::string out;
  for (size_t i = 0; i < whole.size(); ++i) {
    if (grouped && i > 0 && (whole.size() - i) % 3 == 0) out += fs.thousandSeparator;
    out += whole[i];
  }
  if (point != std::string::npos) out += fs.decimalSeparator + text.substr(point + 1);
  // A value that rounds to all zeros, such as "-0.00", is shown without a minus.
  const bool zero = text.find_first_not_of("0.") == std::string::npos;
  return QString::fromStdString(negative && !zero ? "-" + out : out);
}

QDate ToQDate(int32_t day) {
  // Day 1 maps to Julian day 1721426, 0001-01-01; day 0 and negatives give an invalid QDate, and
  // an invalid QDate maps back to 0.
  return day > 0 ? QDate::fromJulianDay(day + kJulianOfDayZero) : QDate();
}

int32_t FromQDate(const QDate& date) {
  return date.isValid() ? static_cast<int32_t>(date.toJulianDay() - kJulianOfDayZero) : 0;
}

QString DateText(int32_t day) {
  if (day <= 0) return QString();
  int y, m, d;
  DecodeDate(day, y, m, d);
  return Utf8(FormatDateTimePattern(FormatSettings().shortDateFormat, y, m, d));
}

QString DateTimeText(TDateTime value) {
  const int ms = value.msec;
  const QString time = Utf8(FormatDateTimePattern(FormatSettings().longTimeFormat, 0, 0, 0,
                                                  ms / 3600000, ms / 60000 % 60, ms / 1000 % 60));
  // Day 0 or less gives the time alone.
  return value.day > 0 ? DateText(value.day) + u' ' + time : time;
}

QString QtShortDateFormat() {
  const TFormatSettings& fs = FormatSettings();
  QString out;
  // The reverse of the date conversion: "dd/mm/yyyy" with '.' as separator gives "dd.MM.yyyy";
  // quotes and other characters pass through as they are.
  for (char c : fs.shortDateFormat) {
    if (c == 'm') {
      out += u'M';
    } else if (c == '/') {
      out += QLatin1Char(fs.dateSeparator);
    } else {
      out += QLatin1Char(c);
    }
  }
  return out;
}

QString FieldDisplayText(const TField& field) {
  if (field.IsNull()) return QString();
  switch (field.DataType()) {
    case TFieldType::Fixed:
    case TFieldType::Float:
      // Fixed and float fields always show two decimals.
      return Utf8(FormatFixed(field.AsFloat(), 2));
    case TFieldType::Date:
      return DateText(field.AsDateTime().day);
    case TFieldType::DateTime:
      return DateTimeText(field.AsDateTime());
    case TFieldType::Boolean:
      return field.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    default:
      return FromEngineText(field.AsString());
  }
}

bool TryReadAmount(const QString& text, double& out) {
  const std::string s = text.trimmed().toStdString();
  // Plain float text is tried first, then TMoney's own form.
  if (TryStrToFloat(s, out)) return true;
  TMoney m;
  if (!TMoney::TryParse(s, m)) return false;
  out = m.ToDouble();
  return true;
}

bool TryReadMoney(const QString& text, TMoney& out) {
  const TFormatSettings& fs = FormatSettings();
  QString t = text.trimmed();
  const QString group = QString::fromStdString(fs.thousandSeparator);
  // Grouping is removed only when it differs from the decimal separator. A no-break-space group
  // also removes plain spaces, the blank a user types.
  if (!group.isEmpty() && group != QString(QLatin1Char(fs.decimalSeparator))) {
    t.remove(group);
    if (group[0] == QChar(0x202F) || group[0] == QChar(0xA0)) t.remove(u' ');
  }
  if (fs.decimalSeparator != '.') {
    // Text holding both '.' and the locale's separator is rejected; a lone '.' is still read as
    // the point.
    if (t.contains(u'.') && t.contains(QLatin1Char(fs.decimalSeparator))) return false;
    t.replace(QLatin1Char(fs.decimalSeparator), u'.');
  }
  return TMoney::TryParse(t.toStdString(), out);
}

void SetFieldFromText(TField& field, const QString& text) {
  const QString trimmed = text.trimmed();
  const auto invalid = [&](const char* kind) {
    throw EDatabaseError("'" + ToEngineText(trimmed) + "' is not a valid " + kind);
  };
  switch (field.DataType()) {
    case TFieldType::String:
    case TFieldType::FixedChar:
    case TFieldType::Memo:
      // String types keep the untrimmed text, and empty text stores an empty string, not null.
      field.SetAsString(ToEngineText(text));
      return;
    default:
      break;
  }
  if (trimmed.isEmpty()) {
    // For every other type blank text stores null.
    field.Clear();
    return;
  }
  switch (field.DataType()) {
    case TFieldType::Fixed:
    case TFieldType::Float: {
      TMoney m;
      if (!TryReadMoney(trimmed, m)) invalid("amount");
      // Fixed fields keep the exact amount; float fields get it as a double.
      if (field.DataType() == TFieldType::Fixed) {
        field.SetAsMoney(m);
      } else {
        field.SetAsFloat(m.ToDouble());
      }
      return;
    }
    case TFieldType::SmallInt:
    case TFieldType::Integer:
    case TFieldType::LargeInt:
    case TFieldType::AutoInc: {
      bool ok = false;
      const qlonglong v = trimmed.toLongLong(&ok);
      if (!ok) invalid("whole number");
      field.SetAsInteger(v);
      return;
    }
    case TFieldType::Date: {
      // The text must match the short format's Qt form exactly, or it is rejected.
      const QDate date = QDate::fromString(trimmed, QtShortDateFormat());
      if (!date.isValid()) invalid("date");
      field.SetAsDateTime(TDateTime{FromQDate(date), 0});
      return;
    }
    case TFieldType::Boolean: {
      const QString t = trimmed.toLower();
      // The words are compared after lowering case.
      if (t == u"true" || t == u"y" || t == u"yes" || t == u"1") {
        field.SetAsBoolean(true);
      } else if (t == u"false" || t == u"n" || t == u"no" || t == u"0") {
        field.SetAsBoolean(false);
      } else {
        invalid("Boolean");
      }
      return;
    }
    default:
      field.SetAsString(ToEngineText(text));
      return;
  }
}

namespace {

QString NegativeMoneyHtml(double value) {
  return QStringLiteral("<P align=\"right\"><B><FONT color=\"#FF0000\">(") + MoneyText(std::fabs(value)).toHtmlEscaped() +
         QStringLiteral(")</FONT></B></P>");
}

}  // namespace

QString MoneyCellHtml(const QString& text) {
  // Text that does not start with '-' or a digit, or does not read as an amount, is returned
  // unchanged.
  if (text.isEmpty() || !(text[0] == u'-' || text[0].isDigit())) return text;
  double x = 0;
  if (!TryReadAmount(text, x)) return text;
  // Amounts above 0.004 are right-aligned; amounts below -0.004 are shown bold red as the absolute
  // value in parentheses.
  if (x > 0.004) return QStringLiteral("<P align=\"right\">") + MoneyText(x).toHtmlEscaped() + QStringLiteral("</P>");
  // An amount within 0.004 of zero rounds to nothing: shown as no amount,
  // never as a red "(0.00)".
  if (x >= -0.004) return QString();
  return NegativeMoneyHtml(x);
}

QString MoneyFooterHtml(double value) {
  // Positive footer totals are plain text, not a right-aligned paragraph; the band around zero and
  // negatives follow the cell rules.
  if (value > 0.004) return MoneyText(value);
  if (value >= -0.004) return QString();
  return NegativeMoneyHtml(value);
}

}  // namespace fyn
