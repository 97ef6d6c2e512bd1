/*
 * Converts field values between the variant alternatives a record buffer holds and the types a
 * field declares, and keeps the ordered list of field definitions with unique names. Reads go
 * through Value, which asks the owning dataset for its current record buffer. Each As* getter then
 * converts whatever alternative is stored, and throws EDatabaseError through ConversionError for
 * text that does not parse or through AccessError for an alternative the target cannot take.
 * Writes from every setter go through SetValue to the dataset's SetFieldData. Convert maps any
 * incoming variant to the storage form of the field's type. The anonymous-namespace parse helpers
 * are used by both the getters and Convert, so text reads and converts under the same rules.
 */
#include "data/field.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "data/dataset.h"
#include "data/dberror.h"

namespace fyn {

namespace {

// Coarse grouping used by Convert to pick one conversion branch; every type KindOf does not list,
// including Blob, Memo, Guid and Unknown, is handled as Text.
enum class TKind { Text, Integer, Boolean, Float, Fixed, DateTime };

// The four integer types share one branch here and are told apart only by the range limits applied
// later in Convert.
TKind KindOf(TFieldType type) {
  switch (type) {
    case TFieldType::SmallInt:
    case TFieldType::Integer:
    case TFieldType::LargeInt:
    case TFieldType::AutoInc:
      return TKind::Integer;
    case TFieldType::Boolean:
      return TKind::Boolean;
    case TFieldType::Float:
      return TKind::Float;
    case TFieldType::Fixed:
      return TKind::Fixed;
    case TFieldType::Date:
    case TFieldType::Time:
    case TFieldType::DateTime:
      return TKind::DateTime;
    default:
      return TKind::Text;
  }
}

// Accepts only a complete base-10 integer. strtoll sets errno on overflow, a leftover character
// such as the space in "12 " leaves end short of the terminator, and end equal to the start means
// there were no digits. strtoll skips leading whitespace, so " 12" parses as 12. `out` is
// untouched on failure.
bool ParseInt64(const std::string& text, int64_t& out) {
  if (text.empty()) return false;
  // Cleared first because strtoll only sets errno on error, and a stale value from an earlier call
  // would otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || end == text.c_str()) return false;
  out = v;
  return true;
}

// Same whole-string rule as ParseInt64, but errno is not read. An overflowing input such as
// "1e400" comes back as infinity and is refused by the isfinite test, as are "inf" and "nan".
bool ParseDouble(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || end == text.c_str() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Compared after upper-casing, so "yes", "y" and "true" give true and "0" or "n" give false;
// nothing is trimmed, so " true" is refused.
bool ParseBoolean(const std::string& text, bool& out) {
  std::string t = UpperCase1252(text);
  if (t == "TRUE" || t == "T" || t == "YES" || t == "Y" || t == "1") {
    out = true;
  } else if (t == "FALSE" || t == "F" || t == "NO" || t == "N" || t == "0") {
    out = false;
  } else {
    return false;
  }
  return true;
}

// The bounds are minus and plus 2^63. The lower is inclusive because -2^63 is a valid int64, and
// the upper is exclusive because 2^63 is one past INT64_MAX, so the cast after this test cannot
// overflow. NaN fails both comparisons and is refused.
bool DoubleFitsInt64(double d) { return d >= -9.2233720368547758e18 && d < 9.2233720368547758e18; }

}  // namespace

// Booleans and date or time types are not numeric here.
bool IsNumericType(TFieldType type) noexcept {
  switch (type) {
    case TFieldType::SmallInt:
    case TFieldType::Integer:
    case TFieldType::LargeInt:
    case TFieldType::AutoInc:
    case TFieldType::Float:
    case TFieldType::Fixed:
      return true;
    default:
      return false;
  }
}

// The return after the switch covers values outside the named enumerators, which no case matches.
const char* FieldTypeName(TFieldType type) noexcept {
  switch (type) {
    case TFieldType::Unknown:
      return "Unknown";
    case TFieldType::String:
      return "String";
    case TFieldType::FixedChar:
      return "FixedChar";
    case TFieldType::Guid:
      return "Guid";
    case TFieldType::Bytes:
      return "Bytes";
    case TFieldType::VarBytes:
      return "VarBytes";
    case TFieldType::Blob:
      return "Blob";
    case TFieldType::Memo:
      return "Memo";
    case TFieldType::Boolean:
      return "Boolean";
    case TFieldType::SmallInt:
      return "SmallInt";
    case TFieldType::Integer:
      return "Integer";
    case TFieldType::LargeInt:
      return "LargeInt";
    case TFieldType::AutoInc:
      return "AutoInc";
    case TFieldType::Float:
      return "Float";
    case TFieldType::Fixed:
      return "Fixed";
    case TFieldType::Date:
      return "Date";
    case TFieldType::Time:
      return "Time";
    case TFieldType::DateTime:
      return "DateTime";
  }
  return "Unknown";
}

// The duplicate test ignores case through Find, so adding "_name" after "_Name" raises. field_no
// is the 1-based position at append time, so the third definition gets 3, and AutoInc definitions
// start read-only. The returned reference points into the vector, so a later Add or Clear may
// invalidate it.
TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  if (Find(name)) DatabaseErrorFmt("Duplicate field name '%s'", name);
  TFieldDef def;
  def.name = name;
  def.type = type;
  def.size = size;
  def.required = required;
  def.read_only = type == TFieldType::AutoInc;
  def.field_no = static_cast<int>(defs_.size()) + 1;
  defs_.push_back(def);
  return defs_.back();
}

// Linear case-insensitive scan that returns the first match.
const TFieldDef* TFieldDefs::Find(const std::string& name) const {
  for (const TFieldDef& d : defs_) {
    if (CompareTextNoCase(d.name, name) == 0) return &d;
  }
  return nullptr;
}

// A Fixed field's size is its number of decimals, and only 0 to 4 are accepted, so a Fixed field
// of size 5 throws from the constructor. AutoInc fields start read-only, as they do in
// TFieldDefs::Add.
TField::TField(std::string name, TFieldType type, int size, TFieldKind kind)
    : name_(std::move(name)), type_(type), size_(size), kind_(kind) {
  if (type_ == TFieldType::Fixed && (size_ < 0 || size_ > 4)) {
    DatabaseErrorFmt("Field '%s' must have a scale of 0 to 4", name_);
  }
  read_only_ = type_ == TFieldType::AutoInc;
}

// Builds messages such as "'x' is not a valid integer value for field '_ID'"; it never returns.
void TField::ConversionError(const std::string& text, const char* kind) const {
  throw EDatabaseError("'" + text + "' is not a valid " + kind + " value for field '" + name_ +
                       "'");
}

// Used when the stored alternative has no conversion rule for the requested type, for example
// reading a date as Integer.
void TField::AccessError(const char* as_type) const {
  throw EDatabaseError("Field '" + name_ + "' cannot be read or written as " + as_type);
}

// Null when the field has no dataset or the dataset has no current buffer, so every getter below
// sees alternative 0 and returns its null default instead of failing.
TVariant TField::Value() const {
  if (!dataset_) return {};
  const TRecordBuffer* buffer = dataset_->CurrentBuffer();
  if (!buffer) return {};
  return TDataSet::SlotValue(*buffer, *this);
}

// Money is printed with the field's own scale. A Date field prints only the day part and a Time
// field only the time of day; everything else, DateTime included, goes through VarToText.
std::string TField::AsString() const {
  TVariant v = Value();
  if (const TMoney* m = std::get_if<TMoney>(&v)) return m->ToString(Scale());
  if (const TDateTime* t = std::get_if<TDateTime>(&v)) {
    if (type_ == TFieldType::Date) return DateToText(t->day);
    if (type_ == TFieldType::Time) return TimeToText(t->msec);
  }
  return VarToText(v);
}

int64_t TField::AsInteger() const {
  TVariant v = Value();
  // The case numbers are the variant alternatives, as the std::get calls show: 0 null, 1 bool, 2
  // int64, 3 double, 4 TMoney, 5 string, 6 TDateTime. A date therefore reaches AccessError.
  switch (v.index()) {
    case 0:
      return 0;
    case 1:
      return std::get<bool>(v) ? 1 : 0;
    case 2:
      return std::get<int64_t>(v);
    case 3: {
      // std::round rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3; a result
      // outside int64 is refused rather than cast.
      double d = std::round(std::get<double>(v));
      if (!DoubleFitsInt64(d)) ConversionError(VarToText(v), "integer");
      return static_cast<int64_t>(d);
    }
    case 4:
      // Rounded to zero decimals before the scaled value is divided by the unit, so the integer
      // division has no fraction left to truncate.
      return std::get<TMoney>(v).Rounded(0).scaled / TMoney::kUnit;
    case 5: {
      int64_t i;
      if (!ParseInt64(std::get<std::string>(v), i))
        ConversionError(std::get<std::string>(v), "integer");
      return i;
    }
    default:
      AccessError("Integer");
  }
}

double TField::AsFloat() const {
  TVariant v = Value();
  switch (v.index()) {
    case 0:
      return 0.0;
    case 1:
      return std::get<bool>(v) ? 1.0 : 0.0;
    case 2:
      return static_cast<double>(std::get<int64_t>(v));
    case 3:
      return std::get<double>(v);
    case 4:
      return std::get<TMoney>(v).ToDouble();
    case 5: {
      double d;
      if (!ParseDouble(std::get<std::string>(v), d)) {
        ConversionError(std::get<std::string>(v), "floating point");
      }
      return d;
    }
    default:
      AccessError("Float");
  }
}

// Only null, bool, int64 and string convert. Any nonzero integer is true, and doubles, money and
// dates raise AccessError.
bool TField::AsBoolean() const {
  TVariant v = Value();
  switch (v.index()) {
    case 0:
      return false;
    case 1:
      return std::get<bool>(v);
    case 2:
      return std::get<int64_t>(v) != 0;
    case 5: {
      bool b;
      if (!ParseBoolean(std::get<std::string>(v), b)) {
        ConversionError(std::get<std::string>(v), "boolean");
      }
      return b;
    }
    default:
      AccessError("Boolean");
  }
}

TMoney TField::AsMoney() const {
  TVariant v = Value();
  switch (v.index()) {
    case 0:
      return TMoney{};
    case 2: {
      // Multiplied in 128 bits so that an integer too large to scale, whose 64-bit product would
      // wrap, is detected and reported as an invalid money value.
      __int128 s = static_cast<__int128>(std::get<int64_t>(v)) * TMoney::kUnit;
      if (s > INT64_MAX || s < INT64_MIN) ConversionError(VarToText(v), "money");
      return TMoney{static_cast<int64_t>(s)};
    }
    case 3: {
      // Scaled before rounding, so the fraction is rounded at the money's resolution and not to a
      // whole number.
      double d = std::round(std::get<double>(v) * TMoney::kUnit);
      if (!DoubleFitsInt64(d)) ConversionError(VarToText(v), "money");
      return TMoney{static_cast<int64_t>(d)};
    }
    case 4:
      return std::get<TMoney>(v);
    case 5: {
      TMoney m;
      if (!TMoney::TryParse(std::get<std::string>(v), m)) {
        ConversionError(std::get<std::string>(v), "money");
      }
      return m;
    }
    default:
      AccessError("Money");
  }
}

// Only null, text and TDateTime convert; numbers raise AccessError, and null gives a default
// TDateTime.
TDateTime TField::AsDateTime() const {
  TVariant v = Value();
  switch (v.index()) {
    case 0:
      return TDateTime{};
    case 5: {
      TDateTime t;
      if (!TryTextToDateTime(std::get<std::string>(v), t)) {
        ConversionError(std::get<std::string>(v), "date and time");
      }
      return t;
    }
    case 6:
      return std::get<TDateTime>(v);
    default:
      AccessError("DateTime");
  }
}

TVariant TField::Convert(const TVariant& value) const {
  // Null passes through for every type, so clearing a field never fails conversion; otherwise the
  // branch depends on KindOf(type_) and on the source alternative.
  if (VarIsNull(value)) return value;
  switch (KindOf(type_)) {
    case TKind::Text: {
      std::string text;
      if (const TMoney* m = std::get_if<TMoney>(&value)) {
        // Money becomes text with four decimals whatever its own scale.
        text = m->ToString(4);
      } else {
        text = VarToText(value);
      }
      // Only these types are cut to Size; Memo, Blob and fields of size 0 keep all the text. For
      // example, a String of size 5 given "Epsilon" stores "Epsil".
      bool sized = type_ == TFieldType::String || type_ == TFieldType::FixedChar ||
                   type_ == TFieldType::Guid || type_ == TFieldType::Bytes ||
                   type_ == TFieldType::VarBytes;
      if (sized && size_ > 0 && static_cast<int>(text.size()) > size_) text.resize(size_);
      return text;
    }
    case TKind::Integer: {
      int64_t i = 0;
      switch (value.index()) {
        case 1:
          i = std::get<bool>(value) ? 1 : 0;
          break;
        case 2:
          i = std::get<int64_t>(value);
          break;
        case 3: {
          double d = std::round(std::get<double>(value));
          if (!DoubleFitsInt64(d)) ConversionError(VarToText(value), "integer");
          i = static_cast<int64_t>(d);
          break;
        }
        case 4:
          i = std::get<TMoney>(value).Rounded(0).scaled / TMoney::kUnit;
          break;
        case 5:
          if (!ParseInt64(std::get<std::string>(value), i)) {
            ConversionError(std::get<std::string>(value), "integer");
          }
          break;
        default:
          AccessError("Integer");
      }
      // Range limits per type: SmallInt is 16-bit, Integer and AutoInc are 32-bit, and LargeInt
      // has the full int64 range. Writing 40000 to a SmallInt throws "Value 40000 is out of range
      // for field ...".
      int64_t lo = INT64_MIN, hi = INT64_MAX;
      if (type_ == TFieldType::SmallInt) lo = -32768, hi = 32767;
      if (type_ == TFieldType::Integer || type_ == TFieldType::AutoInc)
        lo = INT32_MIN, hi = INT32_MAX;
      if (i < lo || i > hi) {
        throw EDatabaseError("Value " + std::to_string(i) + " is out of range for field '" + name_ +
                             "'");
      }
      return i;
    }
    // Every inner branch returns or throws (AccessError never returns), so control never falls
    // into the Float case below.
    case TKind::Boolean:
      switch (value.index()) {
        case 1:
          return value;
        case 2:
          return std::get<int64_t>(value) != 0;
        case 5: {
          bool b;
          if (!ParseBoolean(std::get<std::string>(value), b)) {
            ConversionError(std::get<std::string>(value), "boolean");
          }
          return b;
        }
        default:
          AccessError("Boolean");
      }
    case TKind::Float:
      switch (value.index()) {
        case 1:
          return std::get<bool>(value) ? 1.0 : 0.0;
        case 2:
          return static_cast<double>(std::get<int64_t>(value));
        case 3:
          return value;
        case 4:
          return std::get<TMoney>(value).ToDouble();
        case 5: {
          double d;
          if (!ParseDouble(std::get<std::string>(value), d)) {
            ConversionError(std::get<std::string>(value), "floating point");
          }
          return d;
        }
        default:
          AccessError("Float");
      }
    // Booleans are not accepted here; whatever the source, the result is rounded to the field's
    // scale, which is its Size.
    case TKind::Fixed: {
      TMoney m;
      switch (value.index()) {
        case 2: {
          __int128 s = static_cast<__int128>(std::get<int64_t>(value)) * TMoney::kUnit;
          if (s > INT64_MAX || s < INT64_MIN) ConversionError(VarToText(value), "money");
          m.scaled = static_cast<int64_t>(s);
          break;
        }
        case 3: {
          double d = std::round(std::get<double>(value) * TMoney::kUnit);
          if (!DoubleFitsInt64(d)) ConversionError(VarToText(value), "money");
          m.scaled = static_cast<int64_t>(d);
          break;
        }
        case 4:
          m = std::get<TMoney>(value);
          break;
        case 5:
          if (!TMoney::TryParse(std::get<std::string>(value), m)) {
            ConversionError(std::get<std::string>(value), "money");
          }
          break;
        default:
          AccessError("Money");
      }
      return m.Rounded(size_);
    }
    // Only TDateTime and parseable text are accepted; other alternatives raise with the field's
    // type name, for example "cannot be read or written as Date".
    case TKind::DateTime: {
      TDateTime t;
      if (const TDateTime* p = std::get_if<TDateTime>(&value)) {
        t = *p;
      } else if (const std::string* s = std::get_if<std::string>(&value)) {
        if (!TryTextToDateTime(*s, t)) ConversionError(*s, "date and time");
      } else {
        AccessError(FieldTypeName(type_));
      }
      // A Date field keeps only the day and a Time field only the time of day, so the stored value
      // never carries the other half. The time must then lie in [0, kMSecsPerDay) and the day must
      // not be negative.
      if (type_ == TFieldType::Date) t.msec = 0;
      if (type_ == TFieldType::Time) t.day = 0;
      if (t.msec < 0 || t.msec >= kMSecsPerDay || t.day < 0) {
        ConversionError(DateTimeToText(t), "date and time");
      }
      return t;
    }
  }
  // KindOf always returns one of the kinds handled above; this return only gives the function a
  // value on every path.
  return value;
}

// Only the missing dataset is checked here; the edit-mode, read-only and conversion rules are
// applied in the dataset's SetFieldData.
void TField::SetValue(const TVariant& value) {
  if (!dataset_) DatabaseErrorFmt("Field '%s' has no dataset", name_);
  dataset_->SetFieldData(*this, value);
}

// The typed setters only wrap the value in a TVariant. A string given to an Integer field
// therefore arrives as text and is converted later, not here.
void TField::SetAsString(const std::string& value) { SetValue(value); }
void TField::SetAsInteger(int64_t value) { SetValue(value); }
void TField::SetAsFloat(double value) { SetValue(value); }
void TField::SetAsBoolean(bool value) { SetValue(value); }
void TField::SetAsMoney(TMoney value) { SetValue(value); }
void TField::SetAsDateTime(TDateTime value) { SetValue(value); }

}  // namespace fyn
