// The query generator's vocabulary, apart from any window or database: the
// test sets a field may offer, the field entries with their stored properties
// and run-time index facts, the forced and preset items, the names derived
// from a field's dotted name ("_FynDB_.Transactions._Date" is database part,
// table part, field part), the table of tests with their SQL fragments, and
// the date presets. Every text here is Windows-1252, as the engine sees it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fyn {

// ---- Enumerations; their names are part of the settings' stored form.

enum class TCriteriaEditorType { etAuto, etManual, etPickList, etLookup, etProg, etNone };

enum TtlGeneralItem {
  toEquals, toNotEquals, toGreater, toGreaterOrEqual, toLess, toLessOrEqual,
  toIsNull, toIsNotNull, toBetween, toNotBetween
};
enum TtlAlphaItem { toLike, toNotLike, toStarts, toDoesNotStart, toEnds, toDoesNotEnd, toWords, toNotWords };
enum TtlBoolItem { toTrue, toFalse, toBoolNull, toBoolNotNull };
enum TkivSQGMenuOption { moPreview, moCount, moSave, moLoad, moListFields, moSortFields };

// A set of one of the enumerations above (at most 32 members).
template <typename E>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> items) {
    for (E e : items) bits_ |= Bit(e);
  }
  constexpr bool Has(E e) const noexcept { return (bits_ & Bit(e)) != 0; }
  constexpr void Include(E e) noexcept { bits_ |= Bit(e); }
  constexpr void Exclude(E e) noexcept { bits_ &= ~Bit(e); }
  constexpr bool Empty() const noexcept { return bits_ == 0; }
  constexpr void Clear() noexcept { bits_ = 0; }
  friend constexpr bool operator==(TEnumSet a, TEnumSet b) noexcept { return a.bits_ == b.bits_; }

 private:
  static constexpr uint32_t Bit(E e) noexcept { return uint32_t{1} << static_cast<unsigned>(e); }
  uint32_t bits_ = 0;
};

using TtlGeneral = TEnumSet<TtlGeneralItem>;
using TtlAlpha = TEnumSet<TtlAlphaItem>;
using TtlBool = TEnumSet<TtlBoolItem>;
using TkivSQGMenuOptions = TEnumSet<TkivSQGMenuOption>;

// The tests a field offers, and a condition template that replaces the
// standard form of its conditions ("$F", "$T", "$V", "$Case" stand for the
// column, the operator, the value and the quoted case flag).
struct TTestList {
  TtlBool tlBool;
  TtlGeneral tlGeneral;
  TtlAlpha tlAlpha;
  std::string Udf;
};

// Where a field's values can be looked up.
struct TXref {
  std::string DatabaseName, Key, Show, WhereClause, TableName, SelectClause, OrderClause;
};

// Default listing and sorting of a field; positions count from 1, 0 is none.
struct TRunTimeDefaults {
  bool AvailableToList = true;
  bool AvailableForSort = true;
  int ListAt = 0;
  int SortBy = 0;
  bool Descending = false;
};

// A forced condition or a preset row. Read as a condition the texts stand in
// the order OpenBracket, Field, Test, Criteria, CloseBracket, Link.
struct TAdditionalItem {
  std::string CloseBracket, Criteria, Field, Link, OpenBracket, Test, CI;
};
using TAdditionalItems = std::vector<TAdditionalItem>;

class TFieldListEntries;

// One queryable field. Owned by its TFieldListEntries; the caption is unique
// within that list.
class TFieldListEntry {
 public:
  explicit TFieldListEntry(TFieldListEntries* owner = nullptr) : owner_(owner) {}

  TXref Xrefs;
  std::string dtf;  // database part "." table part "." field part
  bool MultiSelect = false;
  TTestList Tests;
  std::vector<std::string> PickList;
  TCriteriaEditorType CriteriaEditor = TCriteriaEditorType::etAuto;
  TRunTimeDefaults RunTimeDefaults;
  std::string ForcedUsage;
  std::string FieldClass;  // "Alpha", "General" or "Boolean"; only "Alpha" is tested

  const std::string& Caption() const noexcept { return caption_; }
  // Raises std::invalid_argument "A field with the caption "X" already
  // exists" when another entry of the same list has it; the old caption stays.
  void SetCaption(std::string_view caption);
  const std::string& Casting() const noexcept { return casting_; }
  void SetCasting(std::string_view type);  // stored upper-cased
  const std::string& FieldType() const noexcept { return field_type_; }
  void SetFieldType(std::string_view type);  // stored lower-cased
  bool Hide() const noexcept { return hide_; }
  // Hiding an entry while the settings are designed (not at run time, not
  // while stored settings load) also empties tlGeneral and tlAlpha.
  void SetHide(bool value);

  // The dotted name's parts; the database part as written ("_FynDB_", "__").
  std::string DatabasePart() const;
  std::string TablePart() const;
  std::string FieldPart() const;

  // ---- Run-time state, filled by TkivSQGSettings::LoadIndexInfo.
  bool HasTextIndex = false, HasPlainIndex = false;
  bool FieldCaseInsensitive = false, IndexCaseInsensitive = false;
  std::string FieldCollation, IndexCollation, TextIndexCollation;
  bool IndexInfoLoaded = false;
  void ClearIndexInfo();

 private:
  friend class TFieldListEntries;
  TFieldListEntries* owner_;
  std::string caption_, casting_, field_type_;
  bool hide_ = false;
};

// The ordered field list of a settings object.
class TFieldListEntries {
 public:
  TFieldListEntries() = default;
  TFieldListEntries(const TFieldListEntries&) = delete;
  TFieldListEntries& operator=(const TFieldListEntries&) = delete;

  // A new entry at the end, with every run-time flag cleared.
  TFieldListEntry& Add();
  int Count() const noexcept { return static_cast<int>(items_.size()); }
  TFieldListEntry& operator[](int index) { return *items_.at(static_cast<size_t>(index)); }
  const TFieldListEntry& operator[](int index) const { return *items_.at(static_cast<size_t>(index)); }
  void Delete(int index);
  void Clear() { items_.clear(); }
  // Exact, case-sensitive comparison; the index or -1.
  int FindByCaption(std::string_view caption) const;
  int FindByDottedName(std::string_view dtf) const;
  // The entry with that caption, or null.
  TFieldListEntry* EntryByCaption(std::string_view caption);

  // Whether the owning settings are being designed or loaded (see SetHide).
  bool designing = false;
  bool loading = false;

 private:
  std::vector<std::unique_ptr<TFieldListEntry>> items_;
};

// ---- Names derived from a dotted name

// Part n (from 1) of a dotted name, with the n-th-field rule of ExtractField.
std::string DottedPart(std::string_view dotted, int n);
// Database part followed directly by table part: "_FynDB_Transactions". It
// names the table in a query's set of tables and is its alias.
std::string TableKey(std::string_view dotted);
// TableKey in double quotes.
std::string TableAlias(std::string_view dotted);
// A name in double quotes.
std::string QuoteName(std::string_view name);
// TableAlias "." the quoted field part; in filter mode the quoted field part
// alone; wrapped as "CAST(... AS Casting)" when the entry has a casting.
std::string ColumnRef(const TFieldListEntry& entry, bool filter_mode = false);

// ---- Tests

struct TTestOperator {
  const char* caption;
  const char* fragment;
};
// The 26 tests in their order: caption shown in the Test column, SQL fragment
// ("x" stands for the value, "%" for where the wildcard goes).
extern const TTestOperator kTestOperators[26];

// The tests `entry` offers, sorted alphabetically ignoring case.
std::vector<std::string> OfferedTests(const TFieldListEntry& entry);
// How many values a row takes: -1 (any) for a multi-select entry, 2 for a
// "between" test, else 1.
int ValueCount(const TFieldListEntry& entry, std::string_view test);
// Whether the entry is edited through the lookup dialog.
bool UsesLookup(const TFieldListEntry& entry);

// The fragment of the test captioned `test` with a blank before and after;
// a test not in the table comes back unchanged, without blanks.
std::string TestFragment(std::string_view test);
// The operator as it stands in a condition, between single blanks ("like"
// gives " LIKE  ", "starts with" " LIKE ").
std::string TestOperator(std::string_view test);

// ---- Date presets

// Whether `code` is one of the date preset codes ("dsToday" ... "drLastYear").
bool IsDatePreset(std::string_view code);
// The SQL of a preset for the day number `today`: "CURRENT_DATE" and its day
// either side as an interval sum, or a range "DATE 'first' AND DATE 'last'".
// Empty for an unknown code.
std::string DatePresetSQL(std::string_view code, int32_t today);

// ---- Small text helpers shared by the generator's units

std::string LowerCase(std::string_view text);
bool Contains(std::string_view text, std::string_view part);
bool StartsWith(std::string_view text, std::string_view prefix);
// `text` in single quotes, inner single quotes doubled.
std::string QuoteValue(std::string_view text);

}  // namespace fyn
