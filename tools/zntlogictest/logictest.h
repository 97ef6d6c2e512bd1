// A runner of the sqllogictest script format over the engine: the script is
// cut into records, each statement or query runs against a database, and the
// query results are printed, sorted and compared (or hashed) the way the
// format prescribes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace znt {

class TZNTValue;

namespace logictest {

// The name this engine answers to on `skipif` and `onlyif` lines.
inline constexpr std::string_view kEngineName = "fynmoor";

enum class TSortMode { NoSort, RowSort, ValueSort };

// One record of a script. Conditions are kept as written; Applies() decides.
struct TRecord {
  enum class Kind { StatementOk, StatementError, Query, HashThreshold, Halt, Unknown };
  Kind kind = Kind::Unknown;
  int line = 0;  // of the record's first line (conditions included)
  std::vector<std::string> skipIf, onlyIf;
  std::string sql;
  // Query records.
  std::string types;  // one letter per column
  TSortMode sort = TSortMode::NoSort;
  std::string label;
  bool hasExpected = false;  // a "----" line was written
  std::vector<std::string> expected;
  // hash-threshold records; Unknown records keep their first line here.
  int64_t threshold = 0;
  std::string text;

  // Whether the record is meant for this engine.
  bool Applies() const;
};

// Cuts a script into records. Lines that cannot be understood become Unknown
// records, which fail when run rather than vanish.
std::vector<TRecord> ParseScript(std::string_view text);

// A value as the format prints it for a column of type letter `type`: "NULL",
// integers as %d (non-integral numbers go through the engine's integer
// conversion), reals as %.3f, text with "(empty)" for the empty string and
// '@' for every character outside 32..126.
std::string FormatValue(const TZNTValue& value, char type);

// The printed values after the record's sorting: `values` holds the rows
// one after the other, `columns` values per row. Rows (rowsort) and values
// (valuesort) compare by their bytes.
std::vector<std::string> SortValues(std::vector<std::string> values, size_t columns,
                                    TSortMode sort);
// "K values hashing to H" of values already in their final order: H is the
// MD5 of every value followed by a line feed.
std::string HashLine(const std::vector<std::string>& values);
// Whether a result is written as a hash line.
bool IsHashLine(const std::vector<std::string>& lines);
// The sorted values in the form in which they compare with `expected`: the
// hash line when there are more than `threshold` values (0: never) or when
// `expected` is written as a hash, whatever the threshold; else the values.
std::vector<std::string> ResultLines(const std::vector<std::string>& sorted, int64_t threshold,
                                     const std::vector<std::string>& expected);

// Where statements run; the runner owns one per script.
class TDatabase {
 public:
  virtual ~TDatabase() = default;
  // Runs a statement; engine failures raise EZNTException.
  virtual void Execute(const std::string& sql) = 0;
  // Runs a query and prints each value of each row with the type letter of
  // its column; `columns` receives the number of result columns.
  virtual std::vector<std::string> Query(const std::string& sql, const std::string& types,
                                         size_t& columns) = 0;
};

// A fresh database in a temporary folder of its own, removed again with the
// object: an engine, a session logged in as the administrator, and the
// database made with CREATE DATABASE.
std::unique_ptr<TDatabase> NewTemporaryDatabase();

// What a failed record was, for the verbose report.
struct TFailure {
  int line = 0;
  std::string sql;
  std::string message;  // what went wrong, in a line
  std::vector<std::string> expected, actual;
  // The values behind an actual hash line, sorted, to show what came back.
  std::vector<std::string> actualValues;
};

struct TScriptResult {
  int run = 0, passed = 0, failed = 0, skipped = 0;
  int queriesRun = 0, queriesPassed = 0;
  int haltedAt = 0;  // the line of the halt record that stopped the script
  std::vector<TFailure> failures;
};

// Runs the records in order on `db`.
TScriptResult RunScript(const std::vector<TRecord>& records, TDatabase& db);

}  // namespace logictest
}  // namespace znt
