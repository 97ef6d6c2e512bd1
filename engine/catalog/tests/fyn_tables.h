// The program's four tables as the engine's tests create them: the very
// statements of app/tabledefs, so a test cannot drift from what the program
// sends. Each statement is its lines joined by CR LF, as the program sends
// them, without the blank lines in front of it and without the separator.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace znt::test {

struct TProgramTable {
  std::string create;                 // CREATE TABLE
  std::vector<std::string> indexes;   // CREATE INDEX, in the program's order
  std::vector<std::string> triggers;  // the insert trigger, then the update trigger

  // The CREATE INDEX of the index named `name`; fails the test (and returns
  // an empty text) when the program has none.
  const std::string& Index(std::string_view name) const;
  // The CREATE TABLE with the table named `name` instead, for a second table
  // of the same shape.
  std::string CreateNamed(std::string_view name) const;
};

const TProgramTable& AnalysisCodesTable();
const TProgramTable& AccountsTable();
const TProgramTable& TransactionsTable();
const TProgramTable& RepeatsTable();

}  // namespace znt::test
