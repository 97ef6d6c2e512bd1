/*
 * Keeps one process-wide TFormatSettings behind a mutex and implements the number, money and date
 * texts that read it. The settings are read from the environment's locale on first use, and
 * TScopedFormatSettings swaps them for a scope. The parsers rewrite input into the C form before
 * strtod. The money and fixed formatters round on decimal digit strings rather than on doubles,
 * then apply the separators and the currency symbol.
 */
#include "rtl/formatsettings.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace fyn {
namespace {

// A function-local static is built on its first call, so the mutex exists whenever any settings
// routine runs.
std::mutex& SettingsMutex() {
  static std::mutex m;
  return m;
}

// The locale is read once, on the first call; every later read or write goes to this one object
// while SettingsMutex is held.
TFormatSettings& Current() {
  static TFormatSettings settings = SystemFormatSettings();
  return settings;
}

}  // namespace

TFormatSettings SystemFormatSettings() {
  TFormatSettings s;
  // Ask the environment's locale without changing the process's own locale,
  // which must stay "C" so that the engine's number texts are locale-free.
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  // Without a usable environment locale, the built-in defaults ('.', ',', '$', two decimals)
  // stand.
  if (loc == static_cast<locale_t>(0)) return s;
  // uselocale switches only the calling thread, and localeconv then describes that locale; the old
  // one is put back before the new one is freed.
  locale_t old = uselocale(loc);
  const lconv* lc = localeconv();
  if (lc->decimal_point && lc->decimal_point[0]) s.decimalSeparator = lc->decimal_point[0];
  // This is assigned even when empty, as in the C locale, and an empty separator turns thousands
  // grouping off.
  if (lc->mon_thousands_sep) s.thousandSeparator = lc->mon_thousands_sep;
  if (lc->currency_symbol && lc->currency_symbol[0]) s.currencyString = lc->currency_symbol;
  // CHAR_MAX, which means unavailable, or any count outside 0 to 4 keeps the default of two.
  if (lc->frac_digits >= 0 && lc->frac_digits <= 4) s.currencyDecimals = lc->frac_digits;
  // A symbol before the number gives 0 and after gives 1; a separating blank adds 2, so a locale
  // that writes "12,50 €" gets 3.
  if (lc->p_cs_precedes != CHAR_MAX)
    s.currencyFormat = (lc->p_cs_precedes ? 0 : 1) + (lc->p_sep_by_space == 1 ? 2 : 0);
  uselocale(old);
  freelocale(loc);
  return s;
}

const TFormatSettings& FormatSettings() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  return Current();
}

void SetFormatSettings(const TFormatSettings& settings) {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  Current() = settings;
}

TScopedFormatSettings::TScopedFormatSettings(const TFormatSettings& settings)
    : saved_(FormatSettings()) {
  SetFormatSettings(settings);
}

TScopedFormatSettings::~TScopedFormatSettings() { SetFormatSettings(saved_); }

bool TryStrToFloat(std::string_view s, double& out) {
  const char sep = FormatSettings().decimalSeparator;
  std::string canonical;  // the same number in the C locale's form for strtod
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) canonical += s[i++];
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') canonical += s[i++], digits = true;
  // Only the locale's separator counts as a point: with ',' the text "-3,5" becomes "-3.5", while
  // "-3.5" stops at '.' and fails the end check.
  if (i < s.size() && s[i] == sep) {
    canonical += '.';
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') canonical += s[i++], digits = true;
  }
  // Digits on either side of the point suffice, so ".5" and "5." pass while "." and "+" fail.
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    canonical += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) canonical += s[i++];
    bool expDigits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') canonical += s[i++], expDigits = true;
    if (!expDigits) return false;
  }
  if (i != s.size()) return false;
  char* end = nullptr;
  double v = std::strtod(canonical.c_str(), &end);
  // An overflowing exponent such as "1e999" makes strtod return infinity, which is refused.
  if (end != canonical.c_str() + canonical.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool TryStrToInt(std::string_view s, int32_t& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // Stopping once the value passes 2^31 keeps int64 from overflowing. 2147483648 itself passes
    // only so that "-2147483648" can reach INT32_MIN; the check after the sign refuses it when
    // positive.
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return false;
  out = static_cast<int32_t>(v);
  return true;
}

std::string FormatCurrency(std::string_view text) {
  const TFormatSettings fs = FormatSettings();
  // Clamping keeps frac[places] and the substr offsets below in range.
  const int places = std::clamp(fs.currencyDecimals, 0, 18);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string whole, frac;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') whole += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') frac += text[i++];
  }
  if (i != text.size() || (whole.empty() && frac.empty()))
    throw std::invalid_argument("Not a decimal number: " + std::string(text));
  // Round half away from zero on the digits themselves, so no amount changes
  // on its way through binary floating point.
  bool round_up = frac.size() > static_cast<size_t>(places) && frac[places] >= '5';
  frac.resize(places, '0');
  std::string digits = whole + frac;
  if (digits.empty()) digits = "0";
  // The carry runs left through nines: "999.995" at two places gives digits "99999", then
  // "100000", so whole is "1000" and frac "00".
  if (round_up) {
    int k = static_cast<int>(digits.size()) - 1;
    while (k >= 0 && digits[k] == '9') digits[k--] = '0';
    if (k < 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[k];
    }
  }
  whole = digits.substr(0, digits.size() - places);
  frac = digits.substr(digits.size() - places);
  size_t nz = whole.find_first_not_of('0');
  whole = nz == std::string::npos ? "0" : whole.substr(nz);
  if (negative && whole == "0" && frac.find_first_not_of('0') == std::string::npos)
    negative = false;  // "-0.001" is no debt once rounded
  std::string grouped;
  for (size_t k = 0; k < whole.size(); ++k) {
    // A separator goes before each digit that has a multiple of three digits to its right, so
    // "1234567" becomes "1,234,567".
    if (k > 0 && (whole.size() - k) % 3 == 0) grouped += fs.thousandSeparator;
    grouped += whole[k];
  }
  std::string number = grouped;
  if (places > 0) number += fs.decimalSeparator + frac;
  // A no-break space keeps symbol and number on one line.
  static const std::string kSpace = "\u00a0";
  std::string out;
  switch (fs.currencyFormat) {
    case 1: out = number + fs.currencyString; break;
    case 2: out = fs.currencyString + kSpace + number; break;
    case 3: out = number + kSpace + fs.currencyString; break;
    default: out = fs.currencyString + number; break;
  }
  return negative ? "-" + out : out;
}

std::string FormatCurrency(double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("Not a finite amount");
  char buf[400];
  // Ten decimals absorb the binary error: 2.675, stored just below itself, prints as
  // "2.6750000000" and so rounds to 2.68. A finite double has at most 309 whole digits, so the
  // text fits.
  std::snprintf(buf, sizeof buf, "%.10f", value);
  return FormatCurrency(std::string_view(buf));
}

std::string FormatFixed(double value, int decimals) {
  if (!std::isfinite(value)) return std::to_string(value);
  decimals = std::clamp(decimals, 0, 15);
  // Ten more digits than wanted, then round half away from zero on the text.
  char buf[400];
  // Because decimals + 10 digits follow the point, digits[keep] below always exists.
  std::snprintf(buf, sizeof buf, "%.*f", decimals + 10, value);
  std::string text = buf;
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  size_t point = text.find('.');
  std::string digits = text.substr(0, point) + text.substr(point + 1);
  size_t keep = point + decimals;
  bool round_up = digits[keep] >= '5';
  digits.resize(keep);
  if (round_up) {
    int k = static_cast<int>(digits.size()) - 1;
    while (k >= 0 && digits[k] == '9') digits[k--] = '0';
    if (k < 0) {
      digits.insert(digits.begin(), '1');
      // A new leading digit moves the point right: 9.999 at two places becomes digits "1000" with
      // point 2, which is written "10,00".
      ++point;
    } else {
      ++digits[k];
    }
  }
  std::string out = digits.substr(0, point);
  if (decimals > 0) out += FormatSettings().decimalSeparator + digits.substr(point);
  if (negative && digits.find_first_not_of('0') != std::string::npos) out.insert(0, "-");
  return out;
}

std::string FormatDateTimePattern(std::string_view p, int year, int month, int day, int hour,
                                  int minute, int second) {
  const char date_sep = FormatSettings().dateSeparator;
  // The pattern is scanned once, so an "ampm" anywhere in it puts every 'h' run on the 12-hour
  // clock.
  const bool twelve = p.find("ampm") != std::string_view::npos;
  auto two = [](int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return std::string(b);
  };
  std::string out;
  size_t i = 0;
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < p.size() && (p[i + n] | 0x20) == c) ++n;
    return n;
  };
  while (i < p.size()) {
    char c = p[i];
    char lc = static_cast<char>(c | 0x20);
    if (c == '\'' || c == '"') {
      size_t end = p.find(c, i + 1);
      if (end == std::string_view::npos) end = p.size();
      out.append(p.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (p.substr(i, 4) == "ampm") {
      out += hour < 12 ? "AM" : "PM";
      i += 4;
    } else if (c == '/') {
      out += date_sep;
      ++i;
    } else if (lc == 'y') {
      size_t n = run('y');
      out += n <= 2 ? two(year % 100) : std::to_string(year);
      i += n;
    } else if (lc == 'm' || lc == 'd' || lc == 'h' || lc == 'n' || lc == 's') {
      size_t n = run(lc);
      int v = lc == 'm' ? month : lc == 'd' ? day : lc == 'n' ? minute : lc == 's' ? second : hour;
      // Maps hour 0 to 12, 12 to 12 and 13 to 1.
      if (lc == 'h' && twelve) v = (hour + 11) % 12 + 1;
      out += n >= 2 ? two(v) : std::to_string(v);
      i += n;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace fyn
