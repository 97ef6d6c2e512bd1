/*
 * Turns the query generator's criteria rows and field list into SQL text, a filter expression, a
 * record count and a saved query file. TkivSQGSettings holds the field list, linkages, forced
 * tests and session, and builds two catalog queries on first use that LoadIndexInfo runs to cache
 * each field's collation and index facts on its entry. GenerateSQL builds the WHERE part from
 * RowCondition and the forced tests, SELECT from ListFields, ORDER BY from chosen or default sort
 * fields, and finally FROM with a join for each table UsedTables gathered along the way. GetSQL,
 * GetFilter, CountRecords and PreviewText each run GenerateSQL first, so the parts they read are
 * current.
 */
#include "querygen/kivsqgcode.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/fynfuncs.h"
#include "base/zntenv.h"
#include "components/zntcomps.h"
#include "components/zntdatasets.h"
#include "rtl/sysutils.h"

namespace fyn {

namespace {

// Lines of text, each followed by CR LF, as a string list gives its text.
std::string LinesText(const std::vector<std::string>& lines) {
  // Every line gets CR LF, the last one too; an empty list gives an empty string.
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// A text split into lines at CR LF, CR or LF (a last line without a break
// counts; a break at the end gives no further line).
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // CR LF counts as one break: "a\r\nb" gives "a","b", while "a\n\rb" gives "a","","b".
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

// Blanks only; an all-blank text gives an empty string.
std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// A number as SQL writes it: optional sign, digits with at most one point.
bool IsNumberLiteral(std::string_view v) {
  // Examples: "-12.5" and "+3" pass; ".", "+", "" and "1e5" do not, since a digit is required and
  // no exponent is read.
  size_t i = (!v.empty() && (v[0] == '-' || v[0] == '+')) ? 1 : 0;
  bool digits = false, point = false;
  for (; i < v.size(); ++i) {
    if (v[i] >= '0' && v[i] <= '9') {
      digits = true;
    } else if (v[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

// Characters that end a word for the word tests, besides the blank. Control
// characters are left out: a literal holding a line break would break the
// statement's lines.
constexpr std::string_view kWordBreaks = ".,;:!?()\"/-&+";

}  // namespace

// ---- Settings

TkivSQGSettings::TkivSQGSettings() = default;
TkivSQGSettings::~TkivSQGSettings() = default;

void TkivSQGSettings::SetLinkages(const std::vector<std::string>& lines) {
  // Assigning the list to itself returns early.
  if (&lines == &linkages_) return;
  linkages_ = lines;
}

void TkivSQGSettings::SetSession(znt::TZNTSession* session) {
  session_ = session;
  // The name is cached with the pointer; a null session clears both.
  session_name_ = session ? session->SessionName() : std::string();
}

// Empty for an empty or "__" part, for the primary table's own database part when an SQL name is
// wanted, and without a session or a matching database. A part starting with '_' loses its first
// and last characters: "_Sales_" becomes "Sales", "_" becomes empty. component_name picks the
// component's DatabaseName, else its Database.
std::string TkivSQGSettings::ResolveDatabase(std::string_view part, bool component_name) const {
  if (part.empty() || part == "__") return {};
  if (!component_name && part == DottedPart(PrimaryTable, 1)) return {};
  std::string name(part);
  if (name.front() == '_') name = name.size() >= 2 ? name.substr(1, name.size() - 2) : std::string();
  if (!session_) return {};
  znt::TZNTDatabase* db = session_->FindDatabase(name);
  if (!db) return {};
  return component_name ? db->DatabaseName() : db->Database();
}

znt::TZNTQuery& TkivSQGSettings::CatalogQueryA() {
  // Built once and kept; the session and database are set by PrepareCatalogQuery before each run.
  if (!query_a_) {
    query_a_ = std::make_unique<znt::TZNTQuery>();
    query_a_->SQL().Assign({"SELECT", "Collation", "FROM  Information.TableColumns", "WHERE",
                            "TableName = :Tbl", "AND", "Name = :Fld"});
  }
  return *query_a_;
}

znt::TZNTQuery& TkivSQGSettings::CatalogQueryB() {
  // One row per index on the column, with the field's own collation joined in.
  if (!query_b_) {
    query_b_ = std::make_unique<znt::TZNTQuery>();
    query_b_->SQL().Assign({"SELECT",
                            "IF(X.Type = 'Text Index',True,False) AS IsTextIndex,",
                            "Collation AS idxCollation,",
                            "T.Collation AS fldCollation",
                            "FROM  Information.IndexColumns XC",
                            "LEFT JOIN Information.Indexes X ON X.Name = XC.IndexName",
                            "LEFT JOIN Information.TableColumns T ON T.TableName = :Tbl AND T.Name = :Fld",
                            "WHERE",
                            "XC.TableName = :Tbl",
                            "AND",
                            "ColumnName = :Fld",
                            "AND",
                            "X.TableName = :Tbl"});
  }
  return *query_b_;
}

void TkivSQGSettings::PrepareCatalogQuery(znt::TZNTQuery& q, const TFieldListEntry& entry) {
  // A field whose database part names no database component (the "__" of
  // a field without one) asks the primary table's database.
  std::string database = ResolveDatabase(entry.DatabasePart(), true);
  if (database.empty()) database = ResolveDatabase(DottedPart(PrimaryTable, 1), true);
  // The connection is changed only when the session or database differs from the last run.
  if (q.SessionName() != session_name_ || q.DatabaseName() != database) {
    q.Close();
    q.SetSessionName(session_name_);
    q.SetDatabaseName(database);
  }
  // Closed in any case, so Open runs again with the new parameters.
  q.Close();
  if (!q.Prepared()) q.Prepare();
  q.Params().SetValue("Tbl", TVariant(entry.TablePart()));
  q.Params().SetValue("Fld", TVariant(entry.FieldPart()));
  q.Open();
}

// Runs once per entry, guarded by IndexInfoLoaded; a collation containing "_CI" counts as
// case-insensitive.
void TkivSQGSettings::LoadIndexInfo(TFieldListEntry& entry) {
  if (entry.IndexInfoLoaded) return;
  entry.ClearIndexInfo();
  znt::TZNTQuery& a = CatalogQueryA();
  PrepareCatalogQuery(a, entry);
  if (!a.IsEmpty()) {
    entry.FieldCollation = a.FieldByName("Collation").AsString();
    entry.FieldCaseInsensitive = Contains(entry.FieldCollation, "_CI");
  }
  a.Close();
  znt::TZNTQuery& b = CatalogQueryB();
  PrepareCatalogQuery(b, entry);
  for (b.First(); !b.Eof(); b.Next()) {
    const bool text = b.FieldByName("IsTextIndex").AsBoolean();
    const std::string collation = b.FieldByName("idxCollation").AsString();
    if (text) {
      entry.HasTextIndex = true;
      if (entry.TextIndexCollation.empty()) entry.TextIndexCollation = collation;
    } else {
      entry.HasPlainIndex = true;
      // A case-insensitive index wins over one that is not.
      if (entry.IndexCollation.empty() || !Contains(entry.IndexCollation, "_CI"))
        entry.IndexCollation = collation;
    }
  }
  b.Close();
  entry.IndexCaseInsensitive = Contains(entry.IndexCollation, "_CI");
  entry.IndexInfoLoaded = true;
}

// ---- Rows

bool TCriteriaRow::Empty() const {
  // A row with no cells also counts as empty.
  return std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return c.empty(); });
}

// ---- Generator

void TkivSQGGenerator::SetSettings(TkivSQGSettings* settings) {
  // The derived lists and parts are cleared when the settings change, the user's list and sort
  // choices among them.
  settings_ = settings;
  ListFields.clear();
  SortFields.clear();
  UsedTables.clear();
  SelectPart.clear();
  FromPart.clear();
  WherePart.clear();
  OrderPart.clear();
  SQLText.clear();
}

TkivSQGSettings& TkivSQGGenerator::S() const {
  // Every generator method that needs settings goes through here and throws logic_error without
  // them.
  if (!settings_) throw std::logic_error("The query generator has no settings");
  return *settings_;
}

// The result depends on current_class and current_type, which ConditionColumn or the caller sets
// beforehand. Examples outside "Alpha": " 42 " becomes 42, "True" stays as written, "abc" is
// quoted; for a date field a text starting with a digit becomes DATE plus the quoted text, a
// preset becomes its SQL, anything else empty.
std::string TkivSQGGenerator::ValueLiteral(std::string_view value) const {
  if (value.empty()) return {};
  if (current_class == "Alpha") return QuoteValue(value);
  if (current_type != "date") {
    // Numbers and truth values go in as written; anything else becomes a
    // quoted text, which the engine refuses with a type error instead of
    // reading it as more SQL.
    const std::string number = Trim(value);
    if (IsNumberLiteral(number)) return number;
    const std::string lower = LowerCase(value);
    if (lower == "true" || lower == "false") return std::string(value);
    return QuoteValue(value);
  }
  if (value[0] >= '0' && value[0] <= '9') return "DATE " + QuoteValue(value);
  if (IsDatePreset(value)) return DatePresetSQL(value, znt::TZNTClock::Today());
  return {};
}

// BETWEEN splits at the first '|': "1|5" gives "1 AND 5". LIKE wraps the value by the fragment's
// pattern, testing "%x%" first because it also contains "x%": "ab" under "%x%" becomes the literal
// of "%ab%". NULL tests take no value.
std::string TkivSQGGenerator::ValueFor(std::string_view test, std::string_view v) const {
  if (v.empty()) return {};
  const std::string f = TestFragment(LowerCase(test));
  if (Contains(f, "BETWEEN")) {
    const size_t bar = v.find('|');
    const std::string_view left = v.substr(0, bar);
    const std::string_view right = bar == std::string_view::npos ? std::string_view() : v.substr(bar + 1);
    return ValueLiteral(left) + " AND " + ValueLiteral(right);
  }
  if (Contains(f, "LIKE")) {
    if (Contains(f, "%x%")) return ValueLiteral("%" + std::string(v) + "%");
    if (Contains(f, "x%")) return ValueLiteral(std::string(v) + "%");
    if (Contains(f, "%x")) return ValueLiteral("%" + std::string(v));
    return ValueLiteral(v);
  }
  if (Contains(f, "NULL")) return {};
  return ValueLiteral(v);
}

std::string TkivSQGGenerator::RowValue(const TCriteriaRow& row) const {
  // The real value is used; the shown value only when the real one is empty.
  const std::string& v = row[kColReal].empty() ? row[kColShown] : row[kColReal];
  return ValueFor(row[kColTest], v);
}

// Records the entry's table in UsedTables and sets the class and type ValueLiteral reads, then
// adds a COLLATE to "Alpha" columns unless the test mentions empty, true or false. Flag "Y": no
// collation gives ANSI_CI, a non-CI collation gets "_CI" appended. Flag "N": no collation gives
// ANSI, "ANSI_CI" gives ANSI, a non-CI collation is left alone. Other flags add nothing.
std::string TkivSQGGenerator::ConditionColumn(TFieldListEntry& entry, std::string_view flag,
                                              bool filter_mode, std::string_view test) {
  UsedTables.insert(TableKey(entry.dtf));
  std::string column = ColumnRef(entry, filter_mode);
  current_class = entry.FieldClass;
  current_type = entry.FieldType();
  const std::string lower = LowerCase(test);
  if (entry.FieldClass != "Alpha" || Contains(lower, "empty") || Contains(lower, "true") ||
      Contains(lower, "false"))
    return column;
  const std::string& collation = entry.FieldCollation;
  if (flag == "Y") {
    if (collation.empty())
      column += " COLLATE ANSI_CI";
    else if (!Contains(collation, "_CI"))
      column += " COLLATE " + collation + "_CI";
  } else if (flag == "N") {
    if (collation.empty()) {
      column += " COLLATE ANSI";
    } else {
      const std::string upper = UpperCase(collation);
      const size_t ci = upper.find("_CI");
      // The position is found in an upper-case copy, so "ansi_ci" also loses its "_ci".
      if (ci != std::string::npos) column += " COLLATE " + collation.substr(0, ci) + collation.substr(ci + 3);
    }
  }
  return column;
}

std::string TkivSQGGenerator::WordCondition(TFieldListEntry& entry, const TCriteriaRow& row,
                                            bool filter_mode) {
  // Every word of the criterion must stand in the column as a whole word:
  // the column's breaks become blanks, a blank goes after it, and each word
  // is matched at the start ("word %") or after a blank ("% word %"). The
  // column stays the left operand throughout, so the comparison keeps the
  // collation the case flag gave it (a text written first would lend its own).
  const std::string& test = row[kColTest];
  const std::string column = ConditionColumn(entry, row[kColCase], filter_mode, test);
  std::string haystack = column;
  // The column is wrapped once per break character, thirteen nested REPLACE calls with '.'
  // innermost.
  for (char c : kWordBreaks) haystack = "REPLACE(" + QuoteValue(std::string(1, c)) + " WITH ' ' IN " + haystack + ")";
  haystack = "(" + haystack + " + ' ')";

  const std::string& v = row[kColReal].empty() ? row[kColShown] : row[kColReal];
  std::vector<std::string> words;
  std::string word;
  // The appended blank closes the last word. "St. John-Smith" gives the words "St", "John" and
  // "Smith".
  for (char c : v + " ") {
    if (c == ' ' || static_cast<unsigned char>(c) < 32 || kWordBreaks.find(c) != std::string_view::npos) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  std::string all;
  for (const std::string& w : words) {
    std::string pattern;
    bool escaped = false;
    for (char c : w) {
      // '%', '_' and '!' are escaped with '!', and the ESCAPE clause is added only when a word
      // needed it: "50%" becomes "50!%".
      if (c == '%' || c == '_' || c == '!') {
        pattern += '!';
        escaped = true;
      }
      pattern += c;
    }
    const std::string escape = escaped ? " ESCAPE '!'" : "";
    if (!all.empty()) all += " AND ";
    // The plain LIKE first lets rows without the letters at all skip the
    // REPLACE chain (a fifth of the cost on a table where few rows match).
    all += "(" + column + " LIKE " + QuoteValue("%" + pattern + "%") + escape + " AND (" + haystack + " LIKE " +
           QuoteValue(pattern + " %") + escape + " OR " + haystack + " LIKE " + QuoteValue("% " + pattern + " %") +
           escape + "))";
  }
  // Without words the test matches every row; the "not" form then matches only rows whose column
  // is null.
  if (all.empty()) all = "1 = 1";
  if (!Contains(LowerCase(test), "not")) return "(" + all + ")";
  // A row without a text has none of the words.
  return "(" + ColumnRef(entry, filter_mode) + " IS NULL OR NOT (" + all + "))";
}

// The last row with a bracket or with a field caption the field list knows, or -1; without
// settings only brackets count.
int TkivSQGGenerator::LastConditionRow() const {
  for (int i = static_cast<int>(Rows.size()) - 1; i >= 0; --i) {
    const TCriteriaRow& r = Rows[static_cast<size_t>(i)];
    if (!r[kColOpen].empty() || !r[kColClose].empty()) return i;
    if (settings_ && settings_->FieldList.FindByCaption(r[kColField]) >= 0) return i;
  }
  return -1;
}

std::string TkivSQGGenerator::RowLink(int row) const {
  // Rows after the last one with a condition or a bracket (the grid's empty
  // last row) give nothing, so the row before them takes no link.
  if (row >= LastConditionRow()) return {};
  const TCriteriaRow& r = Rows.at(static_cast<size_t>(row));
  std::string l = r[kColLink];
  // An empty link becomes AND unless the next row has a closing bracket, in which case only the
  // two blanks are added.
  if (l.empty() && Rows.at(static_cast<size_t>(row) + 1)[kColClose].empty()) l = "AND";
  return " " + l + " ";
}

// The text is the open bracket, the condition, the close bracket and the link. A row whose caption
// names no entry gives its brackets alone, and a row that is just "(" takes no link. A real value
// starting with "dr" makes a BETWEEN test when the test's fragment trims to "=", else NOT BETWEEN.
std::string TkivSQGGenerator::RowCondition(int row, bool filter_mode) {
  const TCriteriaRow& r = Rows.at(static_cast<size_t>(row));
  if (r.Empty()) return {};
  std::string t = r[kColOpen];
  TFieldListEntry* e = S().FieldList.EntryByCaption(r[kColField]);
  if (e) {
    S().LoadIndexInfo(*e);
    UsedTables.insert(TableKey(e->dtf));
    const std::string& test = r[kColTest];
    const std::string& flag = r[kColCase];
    // ConditionColumn sets the field class and type the value is written
    // with, so it runs first.
    if (StartsWith(r[kColReal], "dr")) {
      const std::string op = Trim(TestFragment(test));
      t += ConditionColumn(*e, flag, filter_mode, test);
      t += op == "=" ? " BETWEEN " : " NOT BETWEEN ";
      t += RowValue(r);
    } else if (!e->Tests.Udf.empty()) {
      std::string u = e->Tests.Udf;
      current_class = e->FieldClass;
      current_type = e->FieldType();
      // Only the first occurrence of each placeholder is replaced.
      auto replace_first = [&u](std::string_view what, const std::string& with) {
        const size_t at = u.find(what);
        if (at != std::string::npos) u.replace(at, what.size(), with);
      };
      replace_first("$F", TableAlias(e->dtf) + "." + QuoteName(e->FieldPart()));
      replace_first("$T", TestOperator(test));
      replace_first("$V", RowValue(r));
      replace_first("$Case", QuoteValue(flag));
      t += u;
    } else if (Contains(LowerCase(test), "words") && !e->HasTextIndex) {
      t += WordCondition(*e, r, filter_mode);
    } else {
      t += ConditionColumn(*e, flag, filter_mode, test);
      t += TestOperator(test);
      t += RowValue(r);
    }
  }
  t += r[kColClose];
  if (t != "(") t += RowLink(row);
  return t;
}

// A field outside the field list is built from its dotted name; the class and type are cleared, so
// its value goes through the number, truth or quote rule of ValueLiteral. Flag "Y" adds ANSI_CI
// and "N" adds ANSI.
std::string TkivSQGGenerator::ForcedColumn(const TAdditionalItem& item, bool filter_mode) {
  const int i = S().FieldList.FindByDottedName(item.Field);
  if (i >= 0) {
    TFieldListEntry& e = S().FieldList[i];
    S().LoadIndexInfo(e);
    return ConditionColumn(e, item.CI, filter_mode, item.Test);
  }
  current_class.clear();
  current_type.clear();
  // A filter names its table's columns alone, as for the entries.
  std::string column = QuoteName(DottedPart(item.Field, 3));
  if (!filter_mode) column = QuoteName(TableKey(item.Field)) + "." + column;
  if (item.CI == "Y") column += " COLLATE ANSI_CI";
  if (item.CI == "N") column += " COLLATE ANSI";
  return column;
}

// All forced items go in one bracket between two marker comments. The separator is a blank in
// filter mode and CR LF otherwise, which GenerateSQL splits into lines. Each item ends with its
// own link. AND is added only when row conditions follow.
std::string TkivSQGGenerator::ForcedConditions(bool filter_mode, bool rows_follow) {
  if (S().Forced.empty()) return {};
  const std::string sep = filter_mode ? " " : "\r\n";
  const std::string mark = "/* ---- Forced tests ---- */";
  std::string b = mark + sep + "(";
  for (const TAdditionalItem& item : S().Forced) {
    // The operator and value are built as for a criteria row, so LIKE and
    // BETWEEN tests come out as conditions.
    const std::string column = ForcedColumn(item, filter_mode);
    const std::string value = ValueFor(item.Test, item.Criteria);
    b += sep + item.OpenBracket + column + TestOperator(item.Test) + value + item.CloseBracket + " " + item.Link + " ";
  }
  b += sep + ")" + sep + mark;
  if (rows_follow) b += sep + " AND ";
  return b;
}

namespace {

// The placement rule of the default lists: item i goes to line k + s, an
// item whose line is taken lands before the one holding it and shifts the
// later ones by one more.
void Place(std::vector<std::string>& work, int& shift, int k, const std::string& item) {
  // Example: items A, B, C with k = 2, 2, 3. A goes to index 2; B finds it taken, is inserted
  // before A and shift becomes 1; C goes to 3 + 1 = 4. After DropEmpty the order is B, A, C.
  const size_t at = static_cast<size_t>(k + shift);
  while (work.size() <= at) work.emplace_back();
  if (!work[at].empty()) {
    work.insert(work.begin() + static_cast<std::ptrdiff_t>(at), item);
    ++shift;
  } else {
    work[at] = item;
  }
}

void DropEmpty(std::vector<std::string>& work) {
  // Removes the gaps Place left, and any empty item as well.
  work.erase(std::remove(work.begin(), work.end(), std::string()), work.end());
}

}  // namespace

void TkivSQGGenerator::DefaultListFields() {
  // Only fills an empty list; entries with ListAt 0 are left out.
  if (!ListFields.empty()) return;
  std::vector<std::string> work;
  int shift = 0;
  TFieldListEntries& list = S().FieldList;
  for (int i = 0; i < list.Count(); ++i) {
    const int k = list[i].RunTimeDefaults.ListAt;
    if (k != 0) Place(work, shift, k, list[i].Caption());
  }
  DropEmpty(work);
  ListFields = work;
}

// The index collation is added when a plain index gave one.
std::string TkivSQGGenerator::SortItem(TFieldListEntry& e, bool descending) {
  S().LoadIndexInfo(e);
  // The alias must be in the FROM part: a sort field of a linked table
  // joins that table.
  UsedTables.insert(TableKey(e.dtf));
  std::string item = TableAlias(e.dtf) + "." + QuoteName(e.FieldPart());
  if (!e.IndexCollation.empty()) item += " COLLATE " + e.IndexCollation;
  item += descending ? " DESCENDING" : " ASCENDING";
  return item;
}

std::vector<std::string> TkivSQGGenerator::DefaultSortFields(bool as_choice) {
  std::vector<std::string> work;
  int shift = 0;
  TFieldListEntries& list = S().FieldList;
  for (int i = 0; i < list.Count(); ++i) {
    TFieldListEntry& e = list[i];
    const int k = e.RunTimeDefaults.SortBy;
    if (k == 0) continue;
    const bool desc = e.RunTimeDefaults.Descending;
    // With as_choice the lines take the SortFields form, caption plus "!1" for descending or "!0";
    // otherwise they are ORDER BY items.
    Place(work, shift, k, as_choice ? e.Caption() + (desc ? "!1" : "!0") : SortItem(e, desc));
  }
  DropEmpty(work);
  return work;
}

// Lines holding '!' are the user's captions; the default SQL items hold none.
bool TkivSQGGenerator::HasChosenSort() const {
  return std::any_of(SortFields.begin(), SortFields.end(),
                     [](const std::string& l) { return Contains(l, "!"); });
}

std::vector<std::string> TkivSQGGenerator::ChosenSortItems() {
  std::vector<std::string> items;
  for (const std::string& line : SortFields) {
    // The split is at the last '!': "Name!1" sorts Name descending. Captions the field list does
    // not know are skipped.
    const size_t bang = line.rfind('!');
    if (bang == std::string::npos) continue;
    TFieldListEntry* e = S().FieldList.EntryByCaption(line.substr(0, bang));
    if (!e) continue;
    items.push_back(SortItem(*e, line.substr(bang + 1) == "1"));
  }
  return items;
}

// Each linkage line names a table in field 1 and its parent in field 2; a used table pulls in
// every ancestor. The depth may reach the number of lines.
void TkivSQGGenerator::AddLinkedTables(const std::string& key) {
  // Linkages form a tree; the depth bound stops a cycle in bad settings
  // instead of recursing without end.
  struct Walk {
    TkivSQGGenerator& g;
    void Run(const std::string& k, size_t depth) {
      const std::vector<std::string>& lines = g.S().Linkages();
      if (depth > lines.size()) return;
      for (const std::string& line : lines) {
        if (TableKey(ExtractField(line, kStatementSeparator, 1)) != k) continue;
        g.UsedTables.insert(k);
        const std::string parent = ExtractField(line, kStatementSeparator, 2);
        if (parent.empty()) continue;
        const std::string pk = TableKey(parent);
        g.UsedTables.insert(pk);
        Run(pk, depth + 1);
      }
    }
  };
  Walk{*this}.Run(key, 0);
}

// Only tables in UsedTables are joined, with a database prefix when it differs from the primary
// table's. The condition's odd words are dotted column names: "P.Q.R = S.T.U" becomes the quoted
// TableKey of each name plus its third part, and the even words, here "=", are copied between
// blanks.
void TkivSQGGenerator::JoinLine(const std::string& line) {
  const std::string table = ExtractField(line, kStatementSeparator, 1);
  const std::string key = TableKey(table);
  if (UsedTables.count(key) == 0) return;
  const std::string d = S().ResolveDatabase(DottedPart(table, 1), false);
  std::string out = "JOIN ";
  if (!d.empty()) out += QuoteName(d) + ".";
  out += QuoteName(DottedPart(table, 2)) + " AS " + QuoteName(key) + " ON ";
  const std::string condition = Trim(ExtractField(line, kStatementSeparator, 3));
  size_t start = 0;
  for (int n = 1; start <= condition.size(); ++n) {
    size_t end = condition.find(' ', start);
    if (end == std::string::npos) end = condition.size();
    const std::string w = condition.substr(start, end - start);
    if (n % 2 == 1)
      out += QuoteName(TableKey(w)) + "." + QuoteName(DottedPart(w, 3));
    else
      out += " " + w + " ";
    start = end + 1;
  }
  FromPart.push_back(out);
}

void TkivSQGGenerator::GenerateSQL() {
  TkivSQGSettings& s = S();
  UsedTables.clear();
  SQLText.clear();
  WherePart.clear();

  std::vector<std::string> conditions;
  // Conditions are built first because they fill UsedTables, which decides the joins made last.
  for (size_t i = 0; i < Rows.size(); ++i) conditions.push_back(RowCondition(static_cast<int>(i), false));
  const bool any_condition = std::any_of(conditions.begin(), conditions.end(),
                                         [](const std::string& c) { return !c.empty(); });
  // The forced tests come first in the WHERE part.
  if (!s.Forced.empty()) WherePart = SplitLines(ForcedConditions(false, any_condition));
  WherePart.insert(WherePart.end(), conditions.begin(), conditions.end());
  // WHERE is written only when some line has text.
  if (std::any_of(WherePart.begin(), WherePart.end(), [](const std::string& l) { return !l.empty(); }))
    WherePart.insert(WherePart.begin(), "WHERE");

  SelectPart = {"SELECT"};
  if (ListFields.empty()) DefaultListFields();
  for (const std::string& caption : ListFields) {
    TFieldListEntry* e = s.FieldList.EntryByCaption(caption);
    if (!e) continue;
    SelectPart.push_back(ColumnRef(*e) + ",");
    UsedTables.insert(TableKey(e->dtf));
  }
  // Lines that name no entry list every column, as an empty list would.
  if (SelectPart.size() == 1)
    SelectPart.push_back("*");
  else
    SelectPart.back().pop_back();

  std::vector<std::string> items;
  // SortFields lines holding '!' win; when none exist, the default items are used and stored in
  // SortFields.
  if (HasChosenSort()) items = ChosenSortItems();
  if (items.empty()) {
    items = DefaultSortFields();
    if (!HasChosenSort()) SortFields = items;
  }
  OrderPart.clear();
  if (!items.empty()) {
    OrderPart.push_back("ORDER BY ");
    for (size_t i = 0; i < items.size(); ++i) OrderPart.push_back(items[i] + (i + 1 < items.size() ? "," : ""));
  }

  FromPart = {"FROM"};
  const std::string d = s.ResolveDatabase(DottedPart(s.PrimaryTable, 1), false);
  FromPart.push_back((d.empty() ? std::string() : QuoteName(d) + ".") + QuoteName(DottedPart(s.PrimaryTable, 2)) +
                     " AS " + TableAlias(s.PrimaryTable));
  if (!s.Linkages().empty()) {
    // The walk starts from a copy, so it begins only at tables used before it while adding
    // ancestors to UsedTables.
    const std::set<std::string> used = UsedTables;
    for (const std::string& key : used) AddLinkedTables(key);
    for (const std::string& line : s.Linkages()) JoinLine(line);
  }

  // The parts are joined with an empty line between them and split again into lines.
  SQLText = SplitLines(LinesText(SelectPart) + "\r\n" + LinesText(FromPart) + "\r\n" + LinesText(WherePart) +
                       "\r\n" + LinesText(OrderPart));
  CheckInvariants();
}

std::string TkivSQGGenerator::GetSQL() {
  GenerateSQL();
  return LinesText(SQLText);
}

// Without joins the filter is rebuilt in filter mode: the forced tests, then the row conditions
// run together on one line. With joins it is a SELECT of the limiter column over the same FROM and
// WHERE, or the whole statement when no limiter is set.
std::string TkivSQGGenerator::GetFilter() {
  GenerateSQL();
  const bool join = std::any_of(FromPart.begin(), FromPart.end(),
                                [](const std::string& l) { return Contains(l, "JOIN"); });
  if (!join) {
    std::vector<std::string> conditions;
    bool any = false;
    for (size_t i = 0; i < Rows.size(); ++i) {
      conditions.push_back(RowCondition(static_cast<int>(i), true));
      any = any || !conditions.back().empty();
    }
    std::string out = ForcedConditions(true, any);
    for (const std::string& c : conditions) out += c;
    return out;
  }
  const std::string& lim = S().Limiter;
  if (!lim.empty())
    return "SELECT " + QuoteName(DottedPart(lim, 1) + DottedPart(lim, 2)) + "." + QuoteName(DottedPart(lim, 3)) +
           "\r\n" + LinesText(FromPart) + LinesText(WherePart);
  return LinesText(SQLText);
}

// COUNT(*) over the same FROM and WHERE parts; an engine error propagates.
int64_t TkivSQGGenerator::CountRecords() {
  GenerateSQL();
  TkivSQGSettings& s = S();
  znt::TZNTQuery q;
  q.SetSessionName(s.SessionName());
  q.SetDatabaseName(s.ResolveDatabase(DottedPart(s.PrimaryTable, 1), true));
  std::vector<std::string> lines = {"SELECT COUNT(*) "};
  lines.insert(lines.end(), FromPart.begin(), FromPart.end());
  lines.insert(lines.end(), WherePart.begin(), WherePart.end());
  q.SQL().Assign(lines);
  q.Open();
  const int64_t n = q.Fields(0).AsInteger();
  q.Close();
  return n;
}

std::string TkivSQGGenerator::CountMessage() {
  try {
    // Any std::exception, an engine error among them, gives an empty message.
    return "The current query would generate " + std::to_string(CountRecords()) + " records";
  } catch (const std::exception&) {
    // The panel shows nothing when the count fails; the query itself,
    // opened by the host, reports the engine's error.
    return {};
  }
}

std::string TkivSQGGenerator::PreviewText() {
  GenerateSQL();
  std::vector<std::string> lines = SQLText;
  // The statement, two empty lines and a heading, then the filter, or a notice when the statement
  // has joins; the lines are joined with CR LF and no break at the end.
  lines.insert(lines.end(), {"", "", "FILTER generated:"});
  const bool join = std::any_of(SQLText.begin(), SQLText.end(),
                                [](const std::string& l) { return Contains(l, "JOIN"); });
  if (join)
    lines.push_back("It is not possible to directly generate a filter");
  else
    lines.push_back(GetFilter());
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\r\n" : "") + lines[i];
  return out;
}

std::string TkivSQGGenerator::VerifyInvariants() const {
  // The messages are numbered by invariant; an empty string means all hold.
  if (Rows.empty()) return "1: there is at least one criteria row";
  if (settings_) {
    for (const std::string& line : settings_->Linkages()) {
      const std::string key = TableKey(ExtractField(line, kStatementSeparator, 1));
      const bool joined = std::any_of(FromPart.begin(), FromPart.end(), [&](const std::string& l) {
        return StartsWith(l, "JOIN ") && Contains(l, " AS " + QuoteName(key) + " ON ");
      });
      // For each linkage table, a JOIN line with its alias exists exactly when UsedTables holds
      // it.
      if (joined != (UsedTables.count(key) != 0))
        return "2: the table " + key + " is joined exactly when a column, condition or sort item uses it";
    }
  }
  return {};
}

void TkivSQGGenerator::CheckInvariants() const {
#ifndef NDEBUG
  const std::string broken = VerifyInvariants();
  // Checked only in builds without NDEBUG.
  assert(broken.empty() && "TkivSQGGenerator invariant");
  (void)broken;
#endif
}

// ---- Query files

namespace {

constexpr const char* kQueryMark = "[*Query*]";
constexpr const char* kListMark = "[*List*]";
constexpr const char* kSortMark = "[*Sort*]";
constexpr const char* kEndMark = "[*End*]";

// Every line break of a cell becomes one '¬': CR LF as described, and a
// bare LF or CR too, which would otherwise start a line of its own and
// shift every later cell of the file.
std::string CellToLine(const std::string& cell) {
  std::string out;
  for (size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] == '\r' || cell[i] == '\n') {
      out += kStatementSeparator;
      if (cell[i] == '\r' && i + 1 < cell.size() && cell[i + 1] == '\n') ++i;
    } else {
      out += cell[i];
    }
  }
  return out;
}

// Every separator becomes CR LF, so a bare CR or LF saved in a cell comes back as CR LF.
std::string LineToCell(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == kStatementSeparator)
      out += "\r\n";
    else
      out += c;
  }
  return out;
}

std::string SystemMessage(const std::string& what, const std::string& path) {
  // errno is read when the message is built, so it must be built right after the failing call.
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// Nine lines per row, cells 1 to 9; cell 0 is not saved.
std::vector<std::string> QueryFileLines(const TkivSQGGenerator& gen) {
  std::vector<std::string> lines = {kQueryMark};
  for (const TCriteriaRow& row : gen.Rows)
    for (int c = 1; c <= 9; ++c) lines.push_back(CellToLine(row[c]));
  lines.push_back(kListMark);
  lines.insert(lines.end(), gen.ListFields.begin(), gen.ListFields.end());
  lines.push_back(kSortMark);
  lines.insert(lines.end(), gen.SortFields.begin(), gen.SortFields.end());
  lines.push_back(kEndMark);
  return lines;
}

// Without the query mark the lists are empty and one row remains. A full row of nine cells always
// opens a new row, so 18 cell lines give two rows and an empty third, which the last step removes.
// A missing later mark simply ends its section.
void ReadQueryLines(TkivSQGGenerator& gen, const std::vector<std::string>& lines) {
  gen.ListFields.clear();
  gen.SortFields.clear();
  gen.Rows.resize(1);  // the first row keeps its cells until overwritten
  size_t i = 0;
  while (i < lines.size() && lines[i] != kQueryMark) ++i;
  if (i == lines.size()) return;
  ++i;
  int col = 1;
  for (; i < lines.size() && lines[i] != kListMark; ++i) {
    gen.Rows.back()[col] = LineToCell(lines[i]);
    if (++col > 9) {
      gen.Rows.emplace_back();
      col = 1;
    }
  }
  if (i < lines.size()) ++i;
  for (; i < lines.size() && lines[i] != kSortMark; ++i) gen.ListFields.push_back(lines[i]);
  // The sort section comes back too, so that a chosen sort order survives
  // saving and loading.
  if (i < lines.size()) ++i;
  for (; i < lines.size() && lines[i] != kEndMark; ++i) gen.SortFields.push_back(lines[i]);
  if (gen.Rows.back()[kColField].empty() && gen.Rows.size() > 1) gen.Rows.pop_back();
}

void WriteQueryFile(const std::string& path, const std::vector<std::string>& lines) {
  // Binary mode writes CR LF as given; an existing file is truncated.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(SystemMessage("Cannot create file", path));
  for (const std::string& l : lines) out << l << "\r\n";
  out.close();
  // The stream is checked after close, so a failed final write is also raised.
  if (!out) throw std::runtime_error(SystemMessage("Cannot write file", path));
}

std::vector<std::string> ReadQueryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(SystemMessage("Cannot open file", path));
  // The whole file is read at once; SplitLines accepts CR LF, CR or LF breaks.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error(SystemMessage("Cannot read file", path));
  return SplitLines(text);
}

void SaveQueryFile(const TkivSQGGenerator& gen, const std::string& path) {
  WriteQueryFile(path, QueryFileLines(gen));
}

void LoadQueryFile(TkivSQGGenerator& gen, const std::string& path) {
  ReadQueryLines(gen, ReadQueryFile(path));
}

}  // namespace fyn
