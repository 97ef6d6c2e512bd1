// The query generator without its window: the settings (which fields may be
// queried, how tables join, conditions always applied) and the generator,
// which turns rows of field / test / value into a SELECT statement, a filter
// expression or a record count, and writes and reads them as query files.
//
// The generator holds what the panel's grid holds: criteria rows of nine
// cells, the listed fields and the sort lines. Every call of GenerateSQL
// rebuilds the generated parts from those; only the entries' index facts
// (LoadIndexInfo, two catalog queries per entry, once) are kept between
// calls. Engine errors (catalog queries, the count) propagate as EZNTError.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "querygen/kivsqgsupport.h"

namespace znt {
class TZNTSession;
class TZNTQuery;
}  // namespace znt

namespace fyn {

// The version text of the component family.
inline constexpr const char* kkivSQGVersion = "1.0.0";

class TkivSQGSettings {
 public:
  TkivSQGSettings();
  ~TkivSQGSettings();
  TkivSQGSettings(const TkivSQGSettings&) = delete;
  TkivSQGSettings& operator=(const TkivSQGSettings&) = delete;

  std::string AutoLoad;      // query file loaded when the panel starts; empty = none
  std::string PrimaryTable;  // "_FynDB_.Transactions"
  std::string Limiter;       // key column selected when a filter becomes a sub-select
  TFieldListEntries FieldList;
  std::string FilterKey;     // kept with the settings, not read by the generator
  TAdditionalItems Forced;   // conditions always put in front of the user's
  TAdditionalItems Preset;   // rows placed into the grid when the panel starts

  const std::vector<std::string>& Linkages() const noexcept { return linkages_; }
  // Copies the lines: "table¬parent¬condition" (see the generator).
  void SetLinkages(const std::vector<std::string>& lines);

  const char* Version() const noexcept { return kkivSQGVersion; }

  // The session every catalog and count query runs through (not owned).
  znt::TZNTSession* Session() const noexcept { return session_; }
  // Also remembers the session's name.
  void SetSession(znt::TZNTSession* session);
  const std::string& SessionName() const noexcept { return session_name_; }

  // The database a database part ("_FynDB_") stands for: the component name
  // ("FynDB") when `component_name`, else the engine database it opens. Empty
  // for "" and "__", for no such database component, and (engine name only)
  // for the primary table's own database part, which needs no prefix.
  std::string ResolveDatabase(std::string_view part, bool component_name) const;

  // The entry's collation and index facts from the catalog (queries A and B),
  // once: nothing when IndexInfoLoaded. Raises the engine's error.
  void LoadIndexInfo(TFieldListEntry& entry);
  // The two catalog queries, made on first use (for tests to watch).
  znt::TZNTQuery& CatalogQueryA();
  znt::TZNTQuery& CatalogQueryB();

 private:
  void PrepareCatalogQuery(znt::TZNTQuery& q, const TFieldListEntry& entry);

  std::vector<std::string> linkages_;
  znt::TZNTSession* session_ = nullptr;
  std::string session_name_;
  std::unique_ptr<znt::TZNTQuery> query_a_, query_b_;
};

// The cells of a criteria row, by their grid column.
enum TCriteriaColumn {
  kColOpen = 1,    // "" or "("
  kColField = 2,   // a field caption
  kColTest = 3,    // a test caption
  kColShown = 4,   // the criterion as the user sees it
  kColClose = 5,   // "" or ")"
  kColLink = 6,    // "", "AND" or "OR"
  kColCase = 7,    // "Y" ignore case, "N" match case, "-" not applicable
  kColHint = 8,    // "*" when no index serves the row (display only)
  kColReal = 9,    // the criterion used in SQL; when empty, cell 4 is used
};

// One row of the criteria grid; cells are numbered 1 to 9 as the grid's
// columns. A real criterion holds a value, two values joined by '|' for the
// between tests, several lines, or a date preset code.
struct TCriteriaRow {
  std::array<std::string, 9> cells;
  std::string& operator[](int col) { return cells.at(static_cast<size_t>(col - 1)); }
  const std::string& operator[](int col) const { return cells.at(static_cast<size_t>(col - 1)); }
  bool Empty() const;
  friend bool operator==(const TCriteriaRow&, const TCriteriaRow&) = default;
};

// The generator over one settings object.
//
// Invariants (CheckInvariants):
//  1. there is at least one criteria row;
//  2. after GenerateSQL, a linked table has its JOIN line in FromPart exactly
//     when its key is in UsedTables, so every alias a column, condition or
//     sort item names is in the FROM part.
class TkivSQGGenerator {
 public:
  TkivSQGGenerator() : Rows(1) {}
  explicit TkivSQGGenerator(TkivSQGSettings* settings) : Rows(1), settings_(settings) {}

  // Replacing the settings empties ListFields, SortFields and the parts.
  void SetSettings(TkivSQGSettings* settings);
  TkivSQGSettings* Settings() const noexcept { return settings_; }

  // The grid's data rows (row 1 of the grid is Rows[0]).
  std::vector<TCriteriaRow> Rows;
  // Field captions in output order; filled with the defaults when empty.
  std::vector<std::string> ListFields;
  // ORDER BY items of the defaults, or the user's choice as caption lines
  // "Caption!0" (ascending) / "Caption!1" (descending). A choice is kept
  // by every generation; without one the defaults are put back.
  std::vector<std::string> SortFields;

  // ---- Generated, rebuilt by every GenerateSQL
  std::set<std::string> UsedTables;
  std::vector<std::string> SelectPart, FromPart, WherePart, OrderPart, SQLText;

  // Rebuilds every part and SQLText from the rows and lists.
  void GenerateSQL();
  // GenerateSQL, then the lines of SQLText each followed by CR LF.
  std::string GetSQL();
  // The criteria as a filter on the primary table, a sub-select of the
  // Limiter column when the query joins tables, or else the whole statement.
  std::string GetFilter();
  // The number of records the query would give (SELECT COUNT(*) over the
  // FROM and WHERE parts). Raises the engine's error.
  int64_t CountRecords();
  // "The current query would generate N records", or empty when the count
  // fails (as the panel shows nothing then).
  std::string CountMessage();
  // The preview's text: the statement, two empty lines, "FILTER generated:"
  // and the filter (or why there is none), lines joined by CR LF.
  std::string PreviewText();

  // ---- The steps, public for the panel and for tests
  std::string RowCondition(int row, bool filter_mode);
  std::string ConditionColumn(TFieldListEntry& entry, std::string_view flag, bool filter_mode,
                              std::string_view test);
  std::string RowValue(const TCriteriaRow& row) const;
  // `value` as SQL for the current field class and type.
  std::string ValueLiteral(std::string_view value) const;
  std::string RowLink(int row) const;
  std::string ForcedConditions(bool filter_mode, bool rows_follow);
  std::string ForcedColumn(const TAdditionalItem& item, bool filter_mode);
  // Fills ListFields from the entries' ListAt when it is empty.
  void DefaultListFields();
  // The sort lines of the entries' SortBy: ORDER BY items, or with
  // `as_choice` caption lines with their direction mark (for the sort dialog).
  std::vector<std::string> DefaultSortFields(bool as_choice = false);
  void AddLinkedTables(const std::string& key);
  void JoinLine(const std::string& line);
  // Whether SortFields holds a user's choice (caption lines with '!').
  bool HasChosenSort() const;

  // The current field class and type, as the value is formatted.
  std::string current_class, current_type;

  std::string VerifyInvariants() const;
  void CheckInvariants() const;

 private:
  TkivSQGSettings& S() const;
  std::string SortItem(TFieldListEntry& entry, bool descending);
  // The sort items of the user's choice; empty when none names an entry.
  std::vector<std::string> ChosenSortItems();
  std::string WordCondition(TFieldListEntry& entry, const TCriteriaRow& row, bool filter_mode);
  // The value for `test` and the real criterion `v` (between, LIKE, NULL).
  std::string ValueFor(std::string_view test, std::string_view v) const;
  // The index of the last row that contributes to the WHERE part.
  int LastConditionRow() const;

  TkivSQGSettings* settings_ = nullptr;
};

// ---- Query files: Windows-1252 lines ended by CR LF, in sections
// "[*Query*]" (nine lines per row), "[*List*]", "[*Sort*]", "[*End*]".

// The lines of the generator's rows and lists as a query file holds them.
std::vector<std::string> QueryFileLines(const TkivSQGGenerator& gen);
// Reads `lines` into the generator's rows, ListFields and SortFields.
void ReadQueryLines(TkivSQGGenerator& gen, const std::vector<std::string>& lines);
// Writes the lines, each ended by CR LF. Raises std::runtime_error with the
// system's message when the file cannot be written.
void WriteQueryFile(const std::string& path, const std::vector<std::string>& lines);
// The file's lines (CR LF or LF ends). Raises std::runtime_error with the
// system's message when it cannot be read.
std::vector<std::string> ReadQueryFile(const std::string& path);
// Both steps of saving and loading.
void SaveQueryFile(const TkivSQGGenerator& gen, const std::string& path);
void LoadQueryFile(TkivSQGGenerator& gen, const std::string& path);

}  // namespace fyn
