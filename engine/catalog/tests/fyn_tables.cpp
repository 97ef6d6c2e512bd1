/*
 * Builds the program's table definitions for the catalog tests by splitting each table's
 * definition lines into SQL statements. Split joins lines until one ends in the separator byte,
 * then files the statement as the CREATE TABLE, an index or a trigger by its opening words. Each
 * table accessor parses once, on its first call, into a function-local static. Index and
 * CreateNamed find or rename objects by the name between the first pair of double quotes.
 */
#include "catalog/tests/fyn_tables.h"

#include <gtest/gtest.h>

#include "app/tabledefs.h"

namespace znt::test {
namespace {

// The program ends every statement with this byte (Windows-1252 "¬").
constexpr char kSeparator = '\xAC';

// Empty lines and lines of only spaces and tabs count as blank.
bool Blank(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

// The name between the first pair of double quotes of `statement`.
std::string_view QuotedName(std::string_view statement) {
  const size_t open = statement.find('"');
  const size_t close = statement.find('"', open + 1);
  return statement.substr(open + 1, close - open - 1);
}

TProgramTable Split(const std::vector<std::string>& lines) {
  TProgramTable table;
  std::string statement;
  for (const std::string& line : lines) {
    // Blank lines are skipped only between statements; inside one they are kept as empty lines.
    if (statement.empty() && Blank(line)) continue;
    // Lines are rejoined with CRLF, and the separator byte itself is dropped.
    if (!statement.empty()) statement += "\r\n";
    const bool last = !line.empty() && line.back() == kSeparator;
    statement.append(line, 0, last ? line.size() - 1 : line.size());
    if (!last) continue;
    // Anything neither a table nor an index counts as a trigger; a final statement with no
    // separator is never added.
    if (statement.starts_with("CREATE TABLE"))
      table.create = statement;
    else if (statement.starts_with("CREATE INDEX"))
      table.indexes.push_back(statement);
    else
      table.triggers.push_back(statement);
    statement.clear();
  }
  return table;
}

}  // namespace

const std::string& TProgramTable::Index(std::string_view name) const {
  for (const std::string& sql : indexes)
    if (QuotedName(sql) == name) return sql;
  // A missing index fails the current test but returns an empty string that lives for the whole
  // program, so callers still get a valid reference.
  ADD_FAILURE() << "the program has no index " << name;
  static const std::string none;
  return none;
}

std::string TProgramTable::CreateNamed(std::string_view name) const {
  const std::string_view old = QuotedName(create);
  std::string sql = create;
  // old points into create, so its offset is the pointer difference, applied to the copy in sql.
  sql.replace(static_cast<size_t>(old.data() - create.data()), old.size(), name);
  return sql;
}

const TProgramTable& AnalysisCodesTable() {
  // Built on the first call only; later calls return the same table.
  static const TProgramTable table = Split(fyn::DefAnalysisCodesLines());
  return table;
}

const TProgramTable& AccountsTable() {
  static const TProgramTable table = Split(fyn::DefAccountsLines());
  return table;
}

const TProgramTable& TransactionsTable() {
  static const TProgramTable table = Split(fyn::DefTransactionsLines());
  return table;
}

const TProgramTable& RepeatsTable() {
  static const TProgramTable table = Split(fyn::DefRepeatsLines());
  return table;
}

}  // namespace znt::test
