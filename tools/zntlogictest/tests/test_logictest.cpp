/*
 * Tests the logictest runner: parsing, condition matching, value printing, sorting, hashing, and
 * whole-script runs. The parse and format tests work on in-memory text and values. The run tests
 * read scripts from the folder named by ZNT_LOGICTEST_DATA, run each one against its own database
 * from NewTemporaryDatabase, and check the counts and failures in TScriptResult.
 */
#include "logictest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sql/zntvalue.h"

namespace znt::logictest {
namespace {

using Lines = std::vector<std::string>;

// A missing file yields an empty string, which parses to no records, so the count checks of a run
// test fail rather than the read itself.
std::string ReadData(const std::string& name) {
  std::ifstream in(std::string(ZNT_LOGICTEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LogicTestParse, CutsAScriptIntoRecords) {
  // The first seven lines end in CR LF and the rest in LF, so both line endings are parsed within
  // one script.
  const std::string script =
      "# a comment\r\n"
      "hash-threshold 8\r\n"
      "\r\n"
      "statement ok\r\n"
      "CREATE TABLE t(a INTEGER,\r\n"
      "  b INTEGER)\r\n"
      "\r\n"
      "skipif otherengine\n"
      "onlyif fynmoor # a comment\n"
      "query ITR rowsort label-1\n"
      "SELECT a, b, 1.5\n"
      "  FROM t\n"
      "----\n"
      "1\n"
      "(empty)\n"
      "\n"
      "query T valuesort\n"
      "SELECT 'x'\n"
      "\n"
      "statement error\n"
      "DROP nothing\n"
      "\n"
      "query IQ nosort\n"
      "SELECT 1\n"
      "----\n"
      "1\n"
      "\n"
      "skipif fynmoor\n"
      "\n"
      "halt\n"
      "\n"
      "hash-threshold many\n";
  const std::vector<TRecord> r = ParseScript(script);
  // The nine records are: the threshold, the statement, the labelled query, the unlabelled query,
  // the error statement, and four that show edge cases. Comment and blank lines make no record.
  ASSERT_EQ(r.size(), 9u);

  EXPECT_EQ(r[0].kind, TRecord::Kind::HashThreshold);
  EXPECT_EQ(r[0].threshold, 8);
  EXPECT_EQ(r[0].line, 2);

  EXPECT_EQ(r[1].kind, TRecord::Kind::StatementOk);
  EXPECT_EQ(r[1].sql, "CREATE TABLE t(a INTEGER,\n  b INTEGER)");  // line ends without CR

  EXPECT_EQ(r[2].kind, TRecord::Kind::Query);
  EXPECT_EQ(r[2].line, 8);  // a record starts at its first condition
  EXPECT_EQ(r[2].skipIf, Lines{"otherengine"});
  EXPECT_EQ(r[2].onlyIf, Lines{"fynmoor"});
  // skipif names another engine and onlyif names this one, so the record applies. The "# a
  // comment" after the name is ignored.
  EXPECT_TRUE(r[2].Applies());
  EXPECT_EQ(r[2].types, "ITR");
  EXPECT_EQ(r[2].sort, TSortMode::RowSort);
  EXPECT_EQ(r[2].label, "label-1");
  EXPECT_EQ(r[2].sql, "SELECT a, b, 1.5\n  FROM t");
  EXPECT_TRUE(r[2].hasExpected);
  EXPECT_EQ(r[2].expected, (Lines{"1", "(empty)"}));

  // Without "----" nothing is expected but that the query runs.
  EXPECT_EQ(r[3].kind, TRecord::Kind::Query);
  EXPECT_EQ(r[3].sort, TSortMode::ValueSort);
  EXPECT_FALSE(r[3].hasExpected);
  EXPECT_TRUE(r[3].label.empty());

  EXPECT_EQ(r[4].kind, TRecord::Kind::StatementError);
  EXPECT_EQ(r[4].sql, "DROP nothing");

  // What cannot be understood is kept, to fail when run: an unknown type
  // letter, conditions that govern nothing, a threshold that is no number.
  EXPECT_EQ(r[5].kind, TRecord::Kind::Unknown);
  // The unknown letter Q makes the whole query header unrecognised, and its SQL and answer are
  // skipped up to the blank line.
  EXPECT_EQ(r[5].text, "query IQ nosort");
  EXPECT_EQ(r[6].kind, TRecord::Kind::Unknown);
  // A lone skipif naming this engine becomes an Unknown record that does not apply, so a run
  // counts it as skipped rather than failed.
  EXPECT_FALSE(r[6].Applies());
  EXPECT_EQ(r[7].kind, TRecord::Kind::Halt);
  // The last record is Unknown because "many" is not a number.
  EXPECT_EQ(r[8].kind, TRecord::Kind::Unknown);
}

TEST(LogicTestParse, ConditionsNameTheEngineWithoutRegardToCase) {
  TRecord r;
  // A record with no conditions applies.
  EXPECT_TRUE(r.Applies());
  r.skipIf = {"FynMoor"};
  EXPECT_FALSE(r.Applies());
  r.skipIf = {"other"};
  r.onlyIf = {"other"};
  // An onlyif naming another engine rejects the record even though the skipif does not match.
  EXPECT_FALSE(r.Applies());
  r.onlyIf = {"FYNMOOR"};
  EXPECT_TRUE(r.Applies());
}

// Each case builds a value of one engine type and checks its text under one type letter; the
// expected text is streamed out to name the failing case.
TEST(LogicTestFormat, PrintsValuesAsTheTypeLetterWants) {
  auto integer = [](int64_t v) {
    TZNTContainedValue x(TZNTDataType::Of(TZNTTypeCode::Integer));
    x.SetBigInt(v);
    return x;
  };
  auto real = [](double v) {
    TZNTContainedValue x(TZNTDataType::Of(TZNTTypeCode::Float));
    x.SetFloat(v);
    return x;
  };
  auto text = [](const std::string& v) {
    TZNTContainedValue x(TZNTDataType::VarChar(20));
    x.SetString(v);
    return x;
  };
  TZNTContainedValue decimal(TZNTDataType::Decimal(2));
  decimal.SetDecimal(-125000);  // -12.5
  TZNTContainedValue boolean(TZNTDataType::Of(TZNTTypeCode::Boolean));
  boolean.SetBoolean(true);
  TZNTContainedValue null(TZNTDataType::Of(TZNTTypeCode::Integer));
  null.SetNull();

  const struct {
    TZNTContainedValue value;
    char type;
    const char* printed;
  } cases[] = {
      {integer(-42), 'I', "-42"},
      {integer(7), 'R', "7.000"},
      {integer(7), 'T', "7"},
      {real(2.9), 'I', "2"},  // truncated toward zero, as integer division would
      {real(-2.9), 'I', "-2"},
      {real(2.0 / 3.0), 'R', "0.667"},
      {real(1.5), 'T', "1.5"},
      {TZNTContainedValue(decimal), 'I', "-12"},
      {TZNTContainedValue(decimal), 'R', "-12.500"},
      {TZNTContainedValue(boolean), 'I', "1"},
      {TZNTContainedValue(null), 'I', "NULL"},
      {TZNTContainedValue(null), 'T', "NULL"},
      {text(""), 'T', "(empty)"},
      {text("a b\tc\xE9~"), 'T', "a b@c@~"},
      // Text in a number column prints as text, so a mismatch shows it.
      {text("abc"), 'I', "abc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatValue(c.value, c.type), c.printed) << c.printed;
}

TEST(LogicTestFormat, SortsAndHashesResults) {
  const Lines values = {"2", "b", "10", "a", "2", "a", "NULL", "z"};
  // NoSort returns the input unchanged.
  EXPECT_EQ(SortValues(values, 2, TSortMode::NoSort), values);
  // Rows compare value by value and byte by byte: "10" before "2".
  EXPECT_EQ(SortValues(values, 2, TSortMode::RowSort),
            (Lines{"10", "a", "2", "a", "2", "b", "NULL", "z"}));
  // ValueSort orders every value on its own, ignoring rows, in byte order, so the digit strings
  // come before "NULL" and "NULL" before the lowercase letters.
  EXPECT_EQ(SortValues(values, 2, TSortMode::ValueSort),
            (Lines{"10", "2", "2", "NULL", "a", "a", "b", "z"}));

  // MD5 of "1\n2\n3\n".
  EXPECT_EQ(HashLine({"1", "2", "3"}), "3 values hashing to c0710d6b4f15dfa88f600b0e6b624077");
  EXPECT_EQ(HashLine({}), "0 values hashing to d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_TRUE(IsHashLine({HashLine({"1"})}));
  // In the first string the last word is not 32 characters long, and the second case has two
  // lines, so neither counts as a hash line.
  EXPECT_FALSE(IsHashLine({"3 values hashing to nothing"}));
  EXPECT_FALSE(IsHashLine({"values hashing to c0710d6b4f15dfa88f600b0e6b624077", "x"}));

  // More values than the threshold are hashed; a threshold of 0 never hashes,
  // but an answer written as a hash is compared as one.
  const Lines three = {"1", "2", "3"};
  // Three values at a threshold of 3 are not more than the threshold, so they stay as values.
  EXPECT_EQ(ResultLines(three, 3, three), three);
  EXPECT_EQ(ResultLines(three, 2, three), Lines{HashLine(three)});
  EXPECT_EQ(ResultLines(three, 0, three), three);
  EXPECT_EQ(ResultLines(three, 0, {"3 values hashing to c0710d6b4f15dfa88f600b0e6b624077"}),
            Lines{HashLine(three)});
  EXPECT_EQ(ResultLines(three, 0, {}), three);
}

// The scripts in tests/data run against a fresh database of the engine.
TScriptResult RunData(const std::string& name) {
  // Each call gets its own database, which is removed when db goes out of scope after the run.
  std::unique_ptr<TDatabase> db = NewTemporaryDatabase();
  return RunScript(ParseScript(ReadData(name)), *db);
}

TEST(LogicTestRun, EveryKindOfRecordPasses) {
  const TScriptResult r = RunData("passing.test");
  for (const TFailure& f : r.failures) ADD_FAILURE() << "line " << f.line << ": " << f.message;
  // passing.test runs 17 records and skips 2. The halt itself is neither, and haltedAt holds the
  // halt's own line.
  EXPECT_EQ(r.run, 17);
  EXPECT_EQ(r.passed, 17);
  EXPECT_EQ(r.skipped, 2);
  EXPECT_EQ(r.queriesRun, 9);
  EXPECT_EQ(r.queriesPassed, 9);
  EXPECT_EQ(r.haltedAt, 116);  // the record after it never runs
}

TEST(LogicTestRun, EachFailureIsReportedWithItsLineAndResults) {
  const TScriptResult r = RunData("failing.test");
  // 4 passed plus 9 failed make the 13 run, and of these, 8 were queries, of which 2 passed.
  EXPECT_EQ(r.run, 13);
  EXPECT_EQ(r.passed, 4);
  EXPECT_EQ(r.failed, 9);
  EXPECT_EQ(r.queriesRun, 8);
  EXPECT_EQ(r.queriesPassed, 2);
  ASSERT_EQ(r.failures.size(), 9u);

  const struct {
    int line;
    const char* message;  // the start of it
  } expected[] = {
      {9, "wrong result"},
      {14, "1 result columns for 2 type letters"},
      {19, "Zentaro Error #700"},
      {22, "the statement succeeded but an error was expected"},
      {25, "Zentaro Error #700"},
      {30, "wrong result"},
      {38, "the result differs from the earlier one of label same"},
      {41, "unrecognised record: frobnicate the table"},
      {45, "wrong result"},
  };
  for (size_t i = 0; i < r.failures.size(); ++i) {
    EXPECT_EQ(r.failures[i].line, expected[i].line);
    // rfind with position 0 checks that the message starts with the expected prefix, because
    // engine messages carry more text after it.
    EXPECT_EQ(r.failures[i].message.rfind(expected[i].message, 0), 0u) << r.failures[i].message;
  }
  const TFailure& wrong = r.failures[0];
  EXPECT_EQ(wrong.sql, "SELECT a FROM t1");
  EXPECT_EQ(wrong.expected, Lines{"2"});
  EXPECT_EQ(wrong.actual, Lines{"1"});
  // A plain value mismatch carries no actualValues; only hashed results do.
  EXPECT_TRUE(wrong.actualValues.empty());
  // A hash that differs comes with the values behind it.
  const TFailure& hash = r.failures[5];
  EXPECT_EQ(hash.actual, Lines{HashLine({"1", "2"})});
  EXPECT_EQ(hash.actualValues, (Lines{"1", "2"}));
  // Past the threshold the result is a hash, which written values never match.
  EXPECT_EQ(r.failures[8].expected, (Lines{"1", "2"}));
  EXPECT_EQ(r.failures[8].actual, Lines{HashLine({"1", "2"})});
}

TEST(LogicTestRun, EachScriptHasADatabaseOfItsOwn) {
  std::unique_ptr<TDatabase> first = NewTemporaryDatabase();
  first->Execute("CREATE TABLE t1(a INTEGER)");
  std::unique_ptr<TDatabase> second = NewTemporaryDatabase();
  // The second database lives in a separate folder, so the same table name can be created again.
  second->Execute("CREATE TABLE t1(a INTEGER)");  // no "already exists"
  size_t columns = 0;
  EXPECT_TRUE(second->Query("SELECT a FROM t1", "I", columns).empty());
  // The column count comes from the result even though no rows came back.
  EXPECT_EQ(columns, 1u);
}

}  // namespace
}  // namespace znt::logictest
