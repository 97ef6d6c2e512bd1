/*
 * Implements the generator's vocabulary: text helpers that fold only ASCII, field entries that
 * point back to their owning list for caption uniqueness and the design and load flags, names
 * derived from a dotted field name, the tests a field offers, the SQL operator of a test, and date
 * presets turned into CURRENT_DATE expressions or DATE ranges. Test captions link the Test column
 * to SQL. OfferedTests picks captions from kTestOperators by their 1-based row, and TestFragment
 * and TestOperator map a caption back to its fragment. Apart from the entries and their list,
 * nothing here keeps state.
 */
#include "querygen/kivsqgsupport.h"

#include <algorithm>
#include <stdexcept>

#include "app/fynfuncs.h"
#include "base/zntdatetime.h"
#include "rtl/sysutils.h"

namespace fyn {

// ---- Text helpers

std::string LowerCase(std::string_view text) {
  std::string out(text);
  // Only A to Z are folded. Every other byte, including Windows-1252 letters above 127, passes
  // through unchanged.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string QuoteValue(std::string_view text) {
  std::string out = "'";
  // Each single quote is doubled, so O'Neil becomes 'O''Neil'.
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

std::string QuoteName(std::string_view name) { return "\"" + std::string(name) + "\""; }

// ---- Field entries

void TFieldListEntry::SetCaption(std::string_view caption) {
  // Setting the caption the entry already has must return here. Otherwise FindByCaption would find
  // this entry itself and the call would throw.
  if (caption == caption_) return;
  // An entry without an owner skips the uniqueness check.
  if (owner_ && owner_->FindByCaption(caption) >= 0)
    throw std::invalid_argument("A field with the caption \"" + std::string(caption) +
                                "\" already exists");
  caption_ = caption;
}

void TFieldListEntry::SetCasting(std::string_view type) { casting_ = UpperCase(type); }

void TFieldListEntry::SetFieldType(std::string_view type) { field_type_ = LowerCase(type); }

void TFieldListEntry::SetHide(bool value) {
  // Tests are cleared only when hiding an owned entry while designing and not loading. Unhiding,
  // hiding at run time and hiding during a load all keep them, and tlBool is never touched.
  if (value && owner_ && owner_->designing && !owner_->loading) {
    Tests.tlGeneral.Clear();
    Tests.tlAlpha.Clear();
  }
  hide_ = value;
}

std::string TFieldListEntry::DatabasePart() const { return DottedPart(dtf, 1); }
std::string TFieldListEntry::TablePart() const { return DottedPart(dtf, 2); }
std::string TFieldListEntry::FieldPart() const { return DottedPart(dtf, 3); }

// Puts the run-time index facts back to the values a new entry starts with.
void TFieldListEntry::ClearIndexInfo() {
  HasTextIndex = HasPlainIndex = false;
  FieldCaseInsensitive = IndexCaseInsensitive = false;
  FieldCollation.clear();
  IndexCollation.clear();
  TextIndexCollation.clear();
  IndexInfoLoaded = false;
}

TFieldListEntry& TFieldListEntries::Add() {
  // The entry gets this list as its owner, which SetCaption and SetHide read.
  items_.push_back(std::make_unique<TFieldListEntry>(this));
  return *items_.back();
}

// The index must lie in 0..Count()-1, and the entries after it move down one index.
void TFieldListEntries::Delete(int index) { items_.erase(items_.begin() + index); }

int TFieldListEntries::FindByCaption(std::string_view caption) const {
  // This is a linear search and the first match wins; with unique captions it is the only match.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Caption() == caption) return static_cast<int>(i);
  return -1;
}

int TFieldListEntries::FindByDottedName(std::string_view dtf) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->dtf == dtf) return static_cast<int>(i);
  return -1;
}

TFieldListEntry* TFieldListEntries::EntryByCaption(std::string_view caption) {
  const int i = FindByCaption(caption);
  return i < 0 ? nullptr : items_[static_cast<size_t>(i)].get();
}

// ---- Derived names

std::string DottedPart(std::string_view dotted, int n) { return ExtractField(dotted, '.', n); }

std::string TableKey(std::string_view dotted) { return DottedPart(dotted, 1) + DottedPart(dotted, 2); }

std::string TableAlias(std::string_view dotted) { return QuoteName(TableKey(dotted)); }

std::string ColumnRef(const TFieldListEntry& entry, bool filter_mode) {
  std::string ref = QuoteName(entry.FieldPart());
  // For dtf "_FynDB_.Transactions._Date" this gives "_FynDB_Transactions"."_Date", and in filter
  // mode just "_Date". A casting of DATE wraps either form as CAST(... AS DATE).
  if (!filter_mode) ref = TableAlias(entry.dtf) + "." + ref;
  if (!entry.Casting().empty()) ref = "CAST(" + ref + " AS " + entry.Casting() + ")";
  return ref;
}

// ---- Tests

const TTestOperator kTestOperators[26] = {
    {"is empty", "IS NULL"},
    {"is not empty", "IS NOT NULL"},
    {"is True", "= True"},
    {"is False", "= False"},
    {"is not True", "<> True"},
    {"is not False", "<> False"},
    {"is exactly", "="},
    {"is not", "<>"},
    {"is after", ">"},
    {"is on or after", ">="},
    {"is before", "<"},
    {"is on or before", "<="},
    {"greater than", ">"},
    {"greater than or equals", ">="},
    {"less than", "<"},
    {"less than or equal to", "<="},
    {"is between", "BETWEEN"},
    {"is not between", "NOT BETWEEN"},
    {"like", "LIKE %x%"},
    {"is not like", "NOT LIKE %x%"},
    {"starts with", "LIKE x%"},
    {"does not start with", "NOT LIKE x%"},
    {"ends with", "LIKE %x"},
    {"not ending with", "NOT LIKE %x"},
    {"contains the words", "CONTAINS"},
    {"does not contain the words", "DOES NOT CONTAIN"},
};

namespace {

// The caption must match exactly and case-sensitively, as written in the Test column.
const char* FindFragment(std::string_view test) {
  for (const TTestOperator& op : kTestOperators)
    if (test == op.caption) return op.fragment;
  return nullptr;
}

// The row counts from 1, so Caption(1) is "is empty" and Caption(26) is "does not contain the
// words". OfferedTests depends on the table's order through these numbers.
std::string Caption(int row) { return kTestOperators[row - 1].caption; }

// Compares lower-cased copies and uses the original text only on a tie. This keeps a strict order,
// so std::sort places captions that differ only in case consistently.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  const std::string la = LowerCase(a), lb = LowerCase(b);
  return la != lb ? la < lb : a < b;
}

}  // namespace

std::vector<std::string> OfferedTests(const TFieldListEntry& entry) {
  const TtlGeneral g = entry.Tests.tlGeneral;
  const TtlAlpha a = entry.Tests.tlAlpha;
  const TtlBool b = entry.Tests.tlBool;
  const std::string type = LowerCase(entry.FieldType());
  const bool boolean = type == "boolean";
  std::vector<std::string> out;
  // Appends the captions of the listed rows when the flag is set, so one flag can add two
  // captions.
  auto offer = [&](bool yes, std::initializer_list<int> rows) {
    if (yes)
      for (int r : rows) out.push_back(Caption(r));
  };
  if (!boolean) {
    offer(g.Has(toIsNull), {1});
    offer(g.Has(toIsNotNull), {2});
    offer(g.Has(toEquals), {7});
    offer(g.Has(toNotEquals), {8});
  } else {
    // For a boolean field each flag covers two wordings: toTrue gives "is True" and "is not
    // False", and toFalse gives "is False" and "is not True". The equality tests of tlGeneral are
    // not offered.
    offer(b.Has(toTrue), {3, 6});
    offer(b.Has(toFalse), {4, 5});
    offer(b.Has(toBoolNull), {1});
    offer(b.Has(toBoolNotNull), {2});
  }
  // Date, time and timestamp fields get rows 9 to 12 ("is after" to "is on or before"), and other
  // fields get rows 13 to 16. Both come from the same four tlGeneral flags, also for a boolean
  // field.
  const int order = (type == "date" || type == "time" || type == "timestamp") ? 9 : 13;
  offer(g.Has(toGreater), {order});
  offer(g.Has(toGreaterOrEqual), {order + 1});
  offer(g.Has(toLess), {order + 2});
  offer(g.Has(toLessOrEqual), {order + 3});
  if (!boolean) {
    offer(g.Has(toBetween), {17});
    offer(g.Has(toNotBetween), {18});
  }
  // Only FieldClass "Alpha" offers text tests. The eight TtlAlphaItem values map in order onto
  // rows 19 to 26, so toWords becomes row 25, "contains the words".
  if (entry.FieldClass == "Alpha") {
    const TtlAlphaItem items[] = {toLike, toNotLike, toStarts, toDoesNotStart,
                                  toEnds, toDoesNotEnd, toWords, toNotWords};
    for (int i = 0; i < 8; ++i) offer(a.Has(items[i]), {19 + i});
  }
  // For a boolean entry with tlBool {toTrue, toFalse} and empty tlGeneral the result is "is
  // False", "is not False", "is not True", "is True".
  std::sort(out.begin(), out.end(), LessIgnoringCase);
  return out;
}

int ValueCount(const TFieldListEntry& entry, std::string_view test) {
  // A multi-select entry takes any number of values, whatever the test.
  if (entry.MultiSelect) return -1;
  // The match is case-sensitive on the caption and holds for "is between" and "is not between".
  return Contains(test, "between") ? 2 : 1;
}

bool UsesLookup(const TFieldListEntry& entry) {
  // etAuto chooses the lookup only when a cross-reference table is named.
  return entry.CriteriaEditor == TCriteriaEditorType::etLookup ||
         (entry.CriteriaEditor == TCriteriaEditorType::etAuto && !entry.Xrefs.TableName.empty());
}

std::string TestFragment(std::string_view test) {
  const char* f = FindFragment(test);
  return f ? " " + std::string(f) + " " : std::string(test);
}

std::string TestOperator(std::string_view test) {
  const char* f = FindFragment(test);
  std::string op = f ? std::string(f) : std::string(test);
  if (Contains(op, "LIKE") && op.size() >= 3) {
    // "LIKE %x%" keeps "LIKE " (two blanks before the value in the end),
    // "LIKE x%" and "LIKE %x" keep "LIKE".
    op.erase(op.size() - 3, 2);
    // For the table's LIKE fragments the last character left after the erase is always a wildcard
    // or x, and it is dropped. "LIKE x%" becomes "LIKE%" and then "LIKE". "NOT LIKE %x%" becomes
    // "NOT LIKE %" and then "NOT LIKE ".
    if (op.back() != ' ') op.pop_back();
  }
  // Other operators are only padded, so "is exactly" gives " = ".
  return " " + op + " ";
}

// ---- Date presets

bool IsDatePreset(std::string_view code) {
  // These are the twelve codes DatePresetSQL knows: ds codes give a single day and dr codes give a
  // range.
  static const char* const kCodes[] = {"dsToday",    "dsTomorrow",  "dsYesterday", "drThisWeek",
                                       "drNextWeek", "drLastWeek",  "drThisMonth", "drNextMonth",
                                       "drLastMonth", "drThisYear", "drNextYear",  "drLastYear"};
  for (const char* c : kCodes)
    if (code == c) return true;
  return false;
}

namespace {

std::string Range(const std::string& first, const std::string& last) {
  // Joins the two dates with AND, the form a BETWEEN operand takes.
  return "DATE '" + first + "' AND DATE '" + last + "'";
}

std::string WeekRange(int32_t today, int offset) {
  // DayOfWeek counts from Sunday (1); the week here starts on Monday (1).
  const int w = (znt::DayOfWeek(today) + 5) % 7 + 1;
  // Monday maps to 1 and Sunday to 7. For a Wednesday (w = 3) the first day is today + offset - 2,
  // and the range runs from that Monday to the Sunday six days later. An offset of 7 or -7 shifts
  // the whole week.
  const int32_t first = today + offset - (w - 1);
  return Range(znt::DateToText(first), znt::DateToText(first + 6));
}

std::string MonthRange(int32_t today, int offset) {
  const znt::TZNTDateParts d = znt::DecodeDate(today);
  // Counting months from year 0 lets the offset carry across years. January of year Y with offset
  // -1 gives 12Y - 1, which is year Y - 1, month 12.
  int months = d.year * 12 + (d.month - 1) + offset;
  const int y = months / 12, m = months % 12 + 1;
  const std::string ym = std::to_string(y) + "-" + std::to_string(m);
  // The last day comes from DaysInMonth, so February follows the year.
  return Range(ym + "-01", ym + "-" + std::to_string(znt::DaysInMonth(y, m)));
}

std::string YearRange(int32_t today, int offset) {
  const std::string y = std::to_string(znt::DecodeDate(today).year + offset);
  return Range(y + "-01-01", y + "-12-31");
}

}  // namespace

std::string DatePresetSQL(std::string_view code, int32_t today) {
  // A DATE plus or minus a plain integer is refused by the engine; a DAY
  // interval keeps tomorrow and yesterday as relative as today.
  if (code == "dsToday") return "CURRENT_DATE";
  if (code == "dsTomorrow") return "CURRENT_DATE + INTERVAL '1' DAY";
  if (code == "dsYesterday") return "CURRENT_DATE - INTERVAL '1' DAY";
  // Only the ranges use today; the single-day presets leave the date to the engine's CURRENT_DATE.
  if (code == "drThisWeek") return WeekRange(today, 0);
  if (code == "drNextWeek") return WeekRange(today, 7);
  if (code == "drLastWeek") return WeekRange(today, -7);
  if (code == "drThisMonth") return MonthRange(today, 0);
  if (code == "drNextMonth") return MonthRange(today, 1);
  if (code == "drLastMonth") return MonthRange(today, -1);
  if (code == "drThisYear") return YearRange(today, 0);
  if (code == "drNextYear") return YearRange(today, 1);
  if (code == "drLastYear") return YearRange(today, -1);
  // An unknown code gives an empty text; IsDatePreset tells callers which codes are known.
  return {};
}

}  // namespace fyn
