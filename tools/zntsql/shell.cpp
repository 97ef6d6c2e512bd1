/*
 * Runs a SQL shell over the engine. TShell opens one session and picks a database in Start.
 * RunScript takes whole texts and RunStream reads line by line; both convert UTF-8 input to
 * Windows-1252, set dot-command lines apart from SQL, and cut the SQL with SplitStatements before
 * RunStatement executes each piece. Results print as aligned columns or CSV, and the dot commands
 * read the engine's Information tables or reach the local database manager. Errors go through
 * Fail, which records them and returns whether to go on, so each Run method's boolean means
 * "continue".
 */
#include "zntsql/shell.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <fstream>

#include "app/csvtext.h"
#include "app/tables.h"
#include "base/zntdatetime.h"
#include "base/znterror.h"
#include "base/zntmath.h"
#include "components/zntcomps.h"
#include "data/dberror.h"
#include "local/zntdbmgr.h"
#include "rtl/sysutils.h"
#include "rtl/win1252.h"
#include "sql/zntexpr.h"
#include "sql/zntscanner.h"
#include "sql/zntvalue.h"

namespace fyn::sqlshell {

namespace {

constexpr char kSeparator = '\xAC';
// Every query sets this session name, so all statements and lookups run on the one session that
// Start opens.
constexpr const char* kShellSession = "zntsql";

// Scans only the first token: text that is just blanks or comments yields EndOfText and counts as
// empty.
bool HasToken(std::string_view text) {
  try {
    znt::TZNTScanner s(text, "statement");
    return s.Kind() != znt::TZNTTokenKind::EndOfText;
  } catch (const znt::EZNTException&) {
    // Returning true keeps the piece, so RunStatement sends it and the engine's error reaches the
    // user instead of the text being dropped silently.
    return true;  // something the engine will have to report
  }
}

// Drops pieces without a token, such as the blank tail after a final ';', so no empty statement is
// ever executed.
void AddPiece(std::vector<TStatementPiece>& out, std::string_view text) {
  if (HasToken(text)) out.push_back({std::string(text)});
}

// ---- Values as text

std::string Seconds(double s) {
  // Fixed notation with three decimals, e.g. 0.5 becomes "0.500" and 2 becomes "2.000".
  std::ostringstream o;
  o.setf(std::ios::fixed);
  o.precision(3);
  o << s;
  return o.str();
}

// Singular only for exactly one: 0 gives "0 rows", 1 gives "1 row".
std::string Rows(int64_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

// ---- The session

class TShell {
 public:
  TShell(const TShellOptions& options, std::ostream& out, std::ostream& err, bool interactive)
      : options_(options), out_(out), err_(err), interactive_(interactive) {}
  // Closes the session, then stops the engine; exceptions are swallowed because a destructor must
  // not throw.
  ~TShell();

  // Connects and picks the database; false (reported) on failure.
  bool Start();
  // Runs every statement and command of `script` (UTF-8); false when an
  // error stopped it (outside interactive use).
  bool RunScript(std::string_view utf8);
  // Interactive or piped reading of `in`, statement by statement.
  bool RunStream(std::istream& in);
  bool failed() const noexcept { return failed_; }

 private:
  bool RunPieces(std::string_view script);
  bool RunStatement(const std::string& sql);
  bool RunCommand(const std::string& line);
  void PrintResult(znt::TZNTQuery& q);
  void ShowTables();
  void ShowSchema(const std::string& table);
  // The shell's database as the local engine's manager, opened for `use`.
  void WithDatabase(const std::function<void(znt::TZNTLocalDatabaseManager&)>& use);
  // .check [TABLE]: the problems found, then their count; false when any.
  bool CheckTables(const std::string& table);
  // .recover TABLE: the table's indexes built anew from its rows.
  void RecoverTable(const std::string& table);
  // Runs `sql` on the shell's database and returns every row's fields as
  // text (NULL as an empty text).
  std::vector<std::vector<std::string>> Rows1252(const std::string& sql);
  // Every failure path returns this value as its "continue" result, so callers can write `return
  // Fail(...)`.
  bool Fail(const std::string& message_1252);
  void Print(std::ostream& o, std::string_view text_1252) { o << Win1252ToUtf8(text_1252); }

  const TShellOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  bool interactive_;
  bool failed_ = false;
  bool plan_ = false;
  // Created in Start; every method that runs SQL assumes Start succeeded.
  std::unique_ptr<znt::TZNTSession> session_;
  // Name given to every query; fixed once in Start.
  std::string database_;
};

TShell::~TShell() {
  try {
    if (session_) session_->Close();
    znt::StopEngine();
  } catch (...) {
  }
}

bool TShell::Fail(const std::string& message) {
  Print(err_, message);
  err_ << "\n";
  failed_ = true;
  // Non-interactive runs get false and stop at the first error, while failed_ still makes RunShell
  // exit with status 1.
  return interactive_;  // interactive use goes on after an error
}

bool TShell::Start() {
  try {
    znt::TZNTEngine& engine = znt::DefaultEngine();
    engine.SetActive(false);
    // The engine is configured and pointed at the home folder before the session is created and
    // opened on it.
    ConfigureEngine(engine);
    PointEngineAtHome(engine);
    session_ = std::make_unique<znt::TZNTSession>();
    ConfigureSession(*session_, kShellSession);
    session_->Open();
    database_ = options_.database;
    // With no --database, the shell falls back to "Configuration" and switches to kDatabaseName
    // only if the Databases table of Configuration lists it.
    if (database_.empty()) {
      database_ = "Configuration";
      znt::TZNTQuery q;
      q.SetSessionName(kShellSession);
      q.SetDatabaseName("Configuration");
      q.SQL().SetText(std::string("SELECT Name FROM Databases WHERE Name=") +
                      znt::ZNTQuotedStr(kDatabaseName));
      q.Open();
      // An empty result means that database is not registered, so the shell stays on
      // "Configuration".
      if (!q.IsEmpty()) database_ = kDatabaseName;
    }
    return true;
  } catch (const std::exception& e) {
    // Start fails even in interactive use: there is no session to go on with.
    Fail(e.what());
    return false;
  }
}

bool TShell::RunScript(std::string_view utf8) {
  std::string text;
  try {
    // The whole script is converted before anything runs, so a text that cannot be encoded runs
    // none of its statements.
    text = Utf8ToWin1252(utf8);
  } catch (const ETextEncodingError& e) {
    failed_ = true;
    err_ << e.what() << "\n";
    return interactive_;
  }
  return RunPieces(text);
}

bool TShell::RunPieces(std::string_view script) {
  // Dot commands stand on lines of their own between statements; the
  // statements between them are cut on the engine's tokens.
  std::string pending;
  // Runs the SQL gathered since the last dot command and always empties the buffer; it returns
  // false as soon as a statement says to stop.
  auto flush = [&]() {
    bool go_on = true;
    for (const TStatementPiece& p : SplitStatements(pending)) {
      go_on = RunStatement(p.text);
      if (!go_on) break;
    }
    pending.clear();
    return go_on;
  };
  size_t start = 0;
  while (start < script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string_view::npos) end = script.size();
    std::string_view line = script.substr(start, end - start);
    const size_t first = line.find_first_not_of(" \t\r");
    // Only the first non-blank character decides, so indented dot commands count too.
    bool command = first != std::string_view::npos && line[first] == '.';
    // A line starting with '.' inside an unfinished statement belongs to it.
    if (command && !pending.empty()) SplitStatements(pending, &command);
    if (command) {
      // The SQL before a command runs first, keeping statements and commands in script order.
      if (!flush()) return false;
      std::string text(line.substr(first));
      while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
      if (!RunCommand(text)) return false;
    } else {
      // Lines keep their newlines because SplitStatements cuts at a ';' only when the next token
      // is on a later line.
      pending.append(script.substr(start, end - start));
      if (end < script.size()) pending += '\n';
    }
    start = end + 1;
  }
  return flush();
}

// Pending text grows line by line until SplitStatements reports it complete, and only then is
// executed; so a statement spanning several lines runs once, as a whole.
bool TShell::RunStream(std::istream& in) {
  std::string pending;
  std::string line;
  auto prompt = [&] {
    if (interactive_) out_ << (pending.empty() ? "zntsql> " : "   ...> ") << std::flush;
  };
  prompt();
  while (std::getline(in, line)) {
    std::string text;
    try {
      text = Utf8ToWin1252(line);
    } catch (const ETextEncodingError& e) {
      failed_ = true;
      err_ << e.what() << "\n";
      // Piped input stops at an encoding error; interactive use reports it, prompts again and
      // reads on.
      if (!interactive_) return false;
      prompt();
      continue;
    }
    const size_t first = text.find_first_not_of(" \t\r");
    // Dot commands are recognised only between statements; while a statement is open, the line
    // becomes part of it.
    if (pending.empty() && first != std::string::npos && text[first] == '.') {
      std::string command = text.substr(first);
      while (!command.empty() && (command.back() == '\r' || command.back() == ' ')) command.pop_back();
      // Only here do .quit and .exit end the shell; they return true, so quitting is not an error.
      if (command == ".quit" || command == ".exit") return true;
      if (!RunCommand(command)) return false;
      prompt();
      continue;
    }
    pending += text;
    pending += '\n';
    bool complete = false;
    std::vector<TStatementPiece> pieces = SplitStatements(pending, &complete);
    if (complete) {
      for (const TStatementPiece& p : pieces)
        if (!RunStatement(p.text)) return false;
      pending.clear();
    }
    prompt();
  }
  // At end of input, leftover text, even if unfinished, is sent so the engine reports what is
  // wrong with it.
  for (const TStatementPiece& p : SplitStatements(pending))
    if (!RunStatement(p.text)) return false;
  return true;
}

bool TShell::RunStatement(const std::string& sql) {
  znt::TZNTQuery q;
  q.SetSessionName(kShellSession);
  q.SetDatabaseName(database_);
  // The shell sends the text as written: a colon is the engine's to judge.
  q.SetParamCheck(false);
  // When on, the plan goes to err_, so it never mixes with results on out_.
  q.SetGeneratePlan(plan_);
  q.SQL().SetText(sql);
  try {
    q.ExecSQL();
    if (plan_ && !q.Plan().empty()) {
      Print(err_, q.Plan());
      err_ << "\n";
    }
    // An active query has a result set; otherwise it was a statement that changes data, reported
    // by its affected count.
    if (q.Active()) {
      PrintResult(q);
      q.Close();
    } else {
      // In CSV mode status lines go to err_ so out_ holds only CSV data.
      std::ostream& o = options_.csv ? err_ : out_;
      o << Rows(q.RowsAffected()) << " affected in " << Seconds(q.ExecutionTime()) << " seconds\n";
    }
    return true;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

void TShell::PrintResult(znt::TZNTQuery& q) {
  if (options_.csv) {
    // CSV writing streams the rows itself and returns their count; only the summary goes to err_.
    const int64_t n = WriteCsv(q, out_);
    err_ << Rows(n) << " in " << Seconds(q.ExecutionTime()) << " seconds\n";
    return;
  }
  const int columns = q.FieldCount();
  std::vector<std::vector<std::string>> rows;
  // Flat, row-major: the flag of row r, column i sits at r * columns + i.
  std::vector<bool> null_cells;
  for (q.First(); !q.Eof(); q.Next()) {
    std::vector<std::string> row;
    for (int i = 0; i < columns; ++i) row.push_back(FieldValueText(q.Fields(i), true));
    rows.push_back(std::move(row));
    // Null flags are read from the current row here, because the text is replaced by "NULL" only
    // after all widths are known.
    for (int i = 0; i < columns; ++i) null_cells.push_back(q.Fields(i).IsNull());
  }
  // Widths count characters: one Windows-1252 byte is one character.
  std::vector<size_t> width(static_cast<size_t>(columns));
  // Widths start at the column name's length so the header always fits.
  for (int i = 0; i < columns; ++i) width[i] = q.Fields(i).FieldName().size();
  for (size_t r = 0; r < rows.size(); ++r)
    for (int i = 0; i < columns; ++i) {
      std::string& cell = rows[r][static_cast<size_t>(i)];
      // Example: names "Id" and "Name" with rows (7, NULL) and (123, "Al") give widths 3 and 4.
      if (null_cells[r * static_cast<size_t>(columns) + static_cast<size_t>(i)]) cell = "NULL";
      width[i] = std::max(width[i], cell.size());
    }
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (int i = 0; i < columns; ++i) {
      const std::string& cell = cells[static_cast<size_t>(i)];
      const std::string pad(width[i] - cell.size(), ' ');
      if (i > 0) text += "  ";
      // Numeric columns are right-aligned, header included: width 3 turns "Id" into " Id" and 7
      // into "  7"; other columns are padded on the right.
      text += IsNumericType(q.Fields(i).DataType()) ? pad + cell : cell + pad;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    Print(out_, text);
    out_ << "\n";
  };
  std::vector<std::string> header, rule;
  for (int i = 0; i < columns; ++i) {
    header.push_back(q.Fields(i).FieldName());
    rule.push_back(std::string(width[i], '-'));
  }
  line(header);
  line(rule);
  for (const auto& row : rows) line(row);
  out_ << "(" << Rows(static_cast<int64_t>(rows.size())) << " in " << Seconds(q.ExecutionTime())
       << " seconds)\n";
}

std::vector<std::vector<std::string>> TShell::Rows1252(const std::string& sql) {
  znt::TZNTQuery q;
  q.SetSessionName(kShellSession);
  q.SetDatabaseName(database_);
  q.SetParamCheck(false);
  q.SQL().SetText(sql);
  q.Open();
  std::vector<std::vector<std::string>> rows;
  for (q.First(); !q.Eof(); q.Next()) {
    std::vector<std::string> row;
    // Unlike PrintResult, the text is asked for with false; callers compare booleans with "TRUE"
    // and "FALSE".
    for (int i = 0; i < q.FieldCount(); ++i) row.push_back(FieldValueText(q.Fields(i), false));
    rows.push_back(std::move(row));
  }
  return rows;
}

void TShell::ShowTables() {
  for (const auto& row : Rows1252("SELECT Name FROM Information.Tables ORDER BY Name")) {
    Print(out_, row[0]);
    out_ << "\n";
  }
}

std::string Quoted(const std::string& name) { return znt::QuoteSQLName(name); }

// Whether `expr` is one parenthesised whole, as stored conditions are.
bool Enclosed(const std::string& expr) {
  // The quote flag flips at each quote, so parentheses inside string literals are ignored; a
  // doubled quote flips twice and leaves the state unchanged.
  if (expr.size() < 2 || expr.front() != '(' || expr.back() != ')') return false;
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < expr.size(); ++i) {
    const char c = expr[i];
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    // Depth back at zero before the last character means the text is several groups: "(a) AND (b)"
    // is false and gets wrapped, while "(a OR b)" is true and is kept.
    if (c == ')' && --depth == 0 && i + 1 < expr.size()) return false;
  }
  return depth == 0;
}

std::string Parenthesised(const std::string& expr) {
  return Enclosed(expr) ? expr : "(" + expr + ")";
}

void TShell::ShowSchema(const std::string& table) {
  // Every Information lookup filters on the name as typed, while the CREATE TABLE line uses the
  // name as stored.
  const std::string where = " WHERE TableName=" + znt::QuoteSQLString(table);
  const auto tables =
      Rows1252("SELECT Name, Version, Encrypted FROM Information.Tables WHERE Name=" +
               znt::QuoteSQLString(table));
  // The table is checked first, so an unknown name throws before any partial DDL is printed.
  if (tables.empty())
    throw EDatabaseError("The table " + table + " does not exist");
  std::string ddl = "CREATE TABLE " + Quoted(tables[0][0]) + "\n(\n";
  std::vector<std::string> items;
  for (const auto& c : Rows1252(
           "SELECT Name, Type, Length, Precision, Scale, Collation, Nullable, Identity, "
           "IdentitySeed, IdentityIncrement, GeneratedWhen, GenerateExpr, Computed, ComputeExpr, "
           "DefaultExpr FROM Information.TableColumns" + where + " ORDER BY OrdinalPos")) {
    // Fields of c follow the SELECT column order: 0 Name, 1 Type, 2 Length, 3 Precision, 4 Scale,
    // 5 Collation, 6 Nullable, 7 Identity, 8 IdentitySeed, 9 IdentityIncrement, 10 GeneratedWhen,
    // 11 GenerateExpr, 12 Computed, 13 ComputeExpr, 14 DefaultExpr.
    std::string item = "  " + Quoted(c[0]) + " " + UpperCase(c[1]);
    const std::string type = UpperCase(c[1]);
    if (type == "VARCHAR" || type == "CHAR" || type == "VARBYTE" || type == "BYTE")
      item += "(" + c[2] + ")";
    if (type == "DECIMAL") item += "(" + c[3] + "," + c[4] + ")";
    // An empty or ANSI collation is left out, so only other collations are written.
    if (!c[5].empty() && c[5] != "ANSI") item += " COLLATE " + Quoted(c[5]);
    // At most one of identity, generated, computed or default is written, chosen in that order.
    if (c[7] == "TRUE") {
      item += " GENERATED " + UpperCase(c[10]) + " AS IDENTITY (START WITH " + c[8] +
              ", INCREMENT BY " + c[9] + ")";
    } else if (!c[11].empty()) {
      item += " GENERATED ALWAYS AS " + Parenthesised(c[11]);
    } else if (c[12] == "TRUE") {
      item += " COMPUTED ALWAYS AS " + Parenthesised(c[13]);
    } else if (!c[14].empty()) {
      item += " DEFAULT " + c[14];
    }
    if (c[6] == "FALSE") item += " NOT NULL";
    items.push_back(item);
  }
  // Builds a constraint's column list from the owner table's records, so a foreign key's target
  // columns are read under the target table and its target constraint.
  auto key_columns = [&](const std::string& owner, const std::string& constraint) {
    std::string list;
    for (const auto& k : Rows1252("SELECT ColumnName FROM Information.ConstraintColumns WHERE "
                                  "TableName=" + znt::QuoteSQLString(owner) + " AND ConstraintName=" +
                                  znt::QuoteSQLString(constraint) + " ORDER BY OrdinalPos")) {
      if (!list.empty()) list += ", ";
      list += Quoted(k[0]);
    }
    return list;
  };
  for (const auto& k : Rows1252("SELECT Name, Type, TargetTable, TargetTableConstraint, "
                                "UpdateAction, DeleteAction, CheckExpr FROM "
                                "Information.Constraints" + where)) {
    std::string item = "  CONSTRAINT " + Quoted(k[0]) + " ";
    const std::string type = UpperCase(k[1]);
    if (type == "CHECK") {
      item += "CHECK " + Parenthesised(k[6]);
    } else {
      item += type + " (" + key_columns(table, k[0]) + ")";
      if (type == "FOREIGN KEY")
        item += " REFERENCES " + Quoted(k[2]) + " (" + key_columns(k[2], k[3]) + ") ON UPDATE " +
                UpperCase(k[4]) + " ON DELETE " + UpperCase(k[5]);
    }
    items.push_back(item);
  }
  // Columns and table constraints are joined with ",\n", with no comma after the last item.
  for (size_t i = 0; i < items.size(); ++i) ddl += items[i] + (i + 1 < items.size() ? ",\n" : "\n");
  ddl += ")\nVERSION " + tables[0][1] + (tables[0][2] == "TRUE" ? "\nENCRYPTED" : "") + ";\n";
  // Only rows of type 'Index' get CREATE INDEX statements; other entries in Information.Indexes
  // are skipped.
  for (const auto& ix : Rows1252("SELECT Name FROM Information.Indexes" + where +
                                 " AND Type='Index'")) {
    std::string cols;
    for (const auto& c : Rows1252("SELECT ColumnName, Descending, Collation FROM "
                                  "Information.IndexColumns" + where + " AND IndexName=" +
                                  znt::QuoteSQLString(ix[0]) + " ORDER BY OrdinalPos")) {
      if (!cols.empty()) cols += ", ";
      cols += Quoted(c[0]);
      if (!c[2].empty() && c[2] != "ANSI") cols += " COLLATE " + Quoted(c[2]);
      if (c[1] == "TRUE") cols += " DESC";
    }
    ddl += "CREATE INDEX " + Quoted(ix[0]) + " ON " + Quoted(table) + " (" + cols + ");\n";
  }
  for (const auto& t : Rows1252("SELECT Name, ActionTime, ActionType, Condition, Definition FROM "
                                "Information.Triggers" + where + " ORDER BY OrdinalPos")) {
    // The stored text is "TRIGGER name" on its first line, then the block.
    std::string body = t[4];
    const size_t eol = body.find('\n');
    // A definition without a newline has no block, so an empty body is written.
    body = eol == std::string::npos ? std::string() : body.substr(eol + 1);
    ddl += "CREATE TRIGGER " + Quoted(t[0]) + " " + UpperCase(t[1]) + " " + UpperCase(t[2]) +
           " ON " + Quoted(table) + (t[3].empty() ? "" : " WHEN " + Parenthesised(t[3])) + "\n" + body +
           ";\n";
  }
  std::string text;
  // Carriage returns are removed from the finished text so the DDL ends lines with '\n' alone.
  for (char c : ddl)
    if (c != '\r') text += c;
  Print(out_, text);
}

void TShell::WithDatabase(const std::function<void(znt::TZNTLocalDatabaseManager&)>& use) {
  znt::TZNTDatabase& db = session_->OpenDatabase(database_);
  // Declared before the cast, so the database is closed again even when the cast fails or `use`
  // throws.
  struct TRelease {
    znt::TZNTSession& session;
    znt::TZNTDatabase& db;
    ~TRelease() {
      try {
        session.CloseDatabase(db);
      } catch (...) {
        // The session closes it when it ends.
      }
    }
  } release{*session_, db};
  auto* local = dynamic_cast<znt::TZNTLocalDatabaseManager*>(&db.DatabaseManager());
  // Checking and repairing need the local manager's file-level operations, so other managers are
  // refused with an error.
  if (local == nullptr) throw EDatabaseError("The database " + database_ + " is not a local one");
  use(*local);
}

bool TShell::CheckTables(const std::string& table) {
  std::vector<std::string> tables;
  if (!table.empty()) {
    tables.push_back(table);
  } else {
    for (const auto& row : Rows1252("SELECT Name FROM Information.Tables ORDER BY Name"))
      tables.push_back(row[0]);
  }
  size_t count = 0;
  // One open database serves every table checked; the count sums problems across all of them.
  WithDatabase([&](znt::TZNTLocalDatabaseManager& db) {
    for (const std::string& name : tables) {
      for (const std::string& problem : db.CheckTable(name)) {
        Print(out_, name + ": " + problem);
        out_ << "\n";
        ++count;
      }
    }
  });
  out_ << count << (count == 1 ? " problem\n" : " problems\n");
  return count == 0;
}

void TShell::RecoverTable(const std::string& table) {
  std::string last;
  WithDatabase([&](znt::TZNTLocalDatabaseManager& db) {
    // Only the last progress text is kept, so just the final message is printed.
    db.RepairTableIndexes(table, [&](const std::string& text) { last = text; });
  });
  std::ostream& o = options_.csv ? err_ : out_;
  Print(o, last);
  o << "\n";
}

bool TShell::RunCommand(const std::string& command) {
  std::istringstream words(command);
  std::string name, argument, extra;
  // At most three words are read; a non-empty `extra` means too many arguments, and that case
  // falls through to the unknown-command branch.
  words >> name >> argument >> extra;
  try {
    if (name == ".tables" && argument.empty()) {
      ShowTables();
    } else if (name == ".schema" && extra.empty()) {
      if (!argument.empty()) {
        ShowSchema(argument);
      } else {
        for (const auto& row : Rows1252("SELECT Name FROM Information.Tables ORDER BY Name"))
          ShowSchema(row[0]);
      }
    } else if (name == ".check" && extra.empty()) {
      if (!CheckTables(argument)) {
        failed_ = true;
        // Problems found count as an error: non-interactive runs stop here and exit with status 1.
        return interactive_;
      }
    } else if (name == ".recover" && !argument.empty() && extra.empty()) {
      RecoverTable(argument);
    } else if (name == ".plan" && (argument == "on" || argument == "off") && extra.empty()) {
      plan_ = argument == "on";
    } else if (name == ".help") {
      out_ << UsageText();
    } else {
      return Fail("Unknown command: " + command +
                  " (.tables, .schema [TABLE], .check [TABLE], .recover TABLE, .plan on|off)");
    }
    return true;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

std::string ReadAll(std::istream& in) {
  // Reads to end of stream, bytes unchanged; RunPieces strips the '\r' of CRLF line ends.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// ---------------------------------------------------------------------------

std::vector<TStatementPiece> SplitStatements(std::string_view script, bool* complete) {
  std::vector<TStatementPiece> out;
  size_t start = 0;
  bool ends_clean = true;
  try {
    znt::TZNTScanner s(script, "statement");
    int depth = 0;
    // Tells whether tokens follow the last cut; a script that ends with this set is incomplete.
    bool open = false;  // tokens since the last cut
    while (s.Kind() != znt::TZNTTokenKind::EndOfText) {
      // The separator cuts anywhere, even inside a block, and resets the BEGIN/END depth.
      if (s.IsSymbol(kSeparator)) {
        AddPiece(out, script.substr(start, s.TokenStart() - start));
        start = s.TokenStart() + 1;
        depth = 0;
        open = false;
        s.Next();
        continue;
      }
      if (s.IsKeyword("BEGIN") || s.IsKeyword("CASE")) {
        ++depth;
      } else if (s.IsKeyword("END") && depth > 0) {
        --depth;
      } else if (depth == 0 && s.IsSymbol(';')) {
        const int line = s.TokenLine();
        const size_t at = s.TokenStart();
        s.Next();
        // Peeks at the next token: "SELECT 1; SELECT 2;" on one line makes one piece, since only
        // the final ';' is followed by end of text or a later line.
        if (s.Kind() == znt::TZNTTokenKind::EndOfText || s.TokenLine() > line) {
          AddPiece(out, script.substr(start, at - start));
          start = at + 1;
          open = false;
        } else {
          open = true;
        }
        continue;
      }
      open = true;
      s.Next();
    }
    ends_clean = !open;
  } catch (const znt::EZNTException&) {
    // Pieces cut before the unreadable text are kept; the rest becomes the last piece.
    ends_clean = false;  // an unterminated string or comment: more may follow
  }
  AddPiece(out, script.substr(start));
  if (complete) *complete = ends_clean;
  return out;
}

std::string UsageText() {
  return "usage: zntsql --home DIR [--database NAME] [-c SQL]... [--csv] [FILE...]\n"
         "  Statements end with \xC2\xAC or with a ';' at the end of a line (outside BEGIN ... END).\n"
         "  Commands: .tables   .schema [TABLE]   .plan on|off (plan text on standard error)\n"
         "            .check [TABLE] (the files of every table, or one, checked against each other)\n"
         "            .recover TABLE (the table's indexes rebuilt from its rows)\n";
}

TShellOptions ParseArguments(const std::vector<std::string>& args) {
  TShellOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances i past the value it returns, so the option's value is not read again as a file.
    auto value = [&](const char* option) -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(std::string(option) + " needs a value");
      return args[++i];
    };
    if (a == "-c") {
      o.commands.push_back(value("-c"));
    } else if (a == "--database") {
      o.database = value("--database");
    } else if (a.rfind("--database=", 0) == 0) {
      // 11 is the length of "--database=", so the remainder is the name.
      o.database = a.substr(11);
    } else if (a == "--csv") {
      o.csv = true;
    } else if (a == "-h" || a == "--help") {
      o.show_help = true;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      throw std::invalid_argument("unknown option " + a);
    } else {
      o.files.push_back(a);
    }
  }
  return o;
}

int RunShell(const TShellOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
             bool interactive) {
  TShell shell(options, out, err, interactive);
  if (!shell.Start()) return 1;
  bool go_on = true;
  for (const std::string& c : options.commands) {
    if (!go_on) break;
    go_on = shell.RunScript(c);
  }
  for (const std::string& f : options.files) {
    if (!go_on) break;
    // Standard input is read whole and run as one script, like a file.
    if (f == "-") {
      go_on = shell.RunScript(ReadAll(in));
      continue;
    }
    std::ifstream file(f, std::ios::binary);
    if (!file) {
      err << "Cannot read " << f << "\n";
      // An unreadable file ends the run at once with status 1, even when the run is interactive.
      return 1;
    }
    go_on = shell.RunScript(ReadAll(file));
  }
  // The stream is read only when there were neither -c texts nor files.
  if (options.commands.empty() && options.files.empty()) go_on = shell.RunStream(in);
  // Outside interactive use any recorded error gives 1 even though the run finished; otherwise the
  // status follows whether the last run said to go on.
  return shell.failed() && !interactive ? 1 : (go_on ? 0 : 1);
}

}  // namespace fyn::sqlshell
