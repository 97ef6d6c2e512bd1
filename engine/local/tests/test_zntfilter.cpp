// Row sets and condition filters over the program's Transactions table on an
// in-memory disk: which leaves an index answers, the order and annotations of
// plans, and every answer checked against the condition evaluated row by row.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/zntconsts.h"
#include "base/zntdatetime.h"
#include "base/znterror.h"
#include "catalog/tests/fyn_tables.h"
#include "catalog/zntobjmgr.h"
#include "local/zntbitmap.h"
#include "local/zntfilter.h"
#include "local/zntlocal.h"
#include "local/zntrow.h"
#include "local/tests/local_test_util.h"
#include "sql/zntbind.h"
#include "sql/znteval.h"
#include "sql/zntexpr.h"
#include "storage/zntindexmgr.h"
#include "storage/zntlockmgr.h"
#include "storage/zntmemfilemgr.h"

namespace znt {
namespace {

// ---------------------------------------------------------------------------
// TZNTBitmap

TEST(BitmapTest, NextAndPriorCrossWordBoundaries) {
  // The rows set sit on both sides of 64 and 128, so each walk has to carry across those points
  // rather than stop at them.
  TZNTBitmap b(200);
  for (uint32_t r : {1u, 63u, 64u, 127u, 128u, 199u}) b.Set(r);
  std::vector<uint32_t> forward, backward;
  // First then Next walks upward until kNone; Last then Prior walks downward the same way, so the
  // two vectors must be mirror images.
  for (uint32_t r = b.First(); r != TZNTBitmap::kNone; r = b.Next(r)) forward.push_back(r);
  for (uint32_t r = b.Last(); r != TZNTBitmap::kNone; r = b.Prior(r)) backward.push_back(r);
  EXPECT_EQ(forward, (std::vector<uint32_t>{1, 63, 64, 127, 128, 199}));
  EXPECT_EQ(backward, (std::vector<uint32_t>{199, 128, 127, 64, 63, 1}));
  // From a row that is not set, and past either end.
  EXPECT_EQ(b.Next(2), 63u);
  EXPECT_EQ(b.Next(65), 127u);
  EXPECT_EQ(b.Prior(126), 64u);
  EXPECT_EQ(b.Next(199), TZNTBitmap::kNone);
  EXPECT_EQ(b.Prior(1), TZNTBitmap::kNone);
  EXPECT_EQ(b.Prior(5000), 199u);
  // A default-built bitmap holds no rows, so both ends report kNone.
  EXPECT_EQ(TZNTBitmap().First(), TZNTBitmap::kNone);
  EXPECT_EQ(TZNTBitmap().Last(), TZNTBitmap::kNone);
  b.CheckInvariants();
}

TEST(BitmapTest, CountsRunsAndSetOperations) {
  TZNTBitmap a(130);
  // SetRange includes both ends: 60 through 70 is 11 rows.
  a.SetRange(60, 70);
  EXPECT_EQ(a.Count(), 11u);
  a.Set(5);
  a.Set(5);  // twice counts once
  a.Clear(65);
  a.Clear(66);
  a.Clear(3);  // not set: nothing changes
  // Traced: 11 from the range, plus 5 once, minus 65 and 66, gives 10; clearing the unset 3
  // changes nothing.
  EXPECT_EQ(a.Count(), 10u);
  a.CheckInvariants();
  // Runs stop at a gap and at the limit, both ways.
  EXPECT_EQ(a.RunLength(60, true, 100), 5u);
  EXPECT_EQ(a.RunLength(64, false, 100), 5u);
  EXPECT_EQ(a.RunLength(70, false, 2), 2u);
  EXPECT_EQ(a.RunLength(65, true, 100), 0u);
  // Set grows the set.
  a.Set(300);
  EXPECT_EQ(a.Size(), 301u);
  EXPECT_EQ(a.Count(), 11u);

  // b holds 1..99 and is smaller than a, so b has none of a's rows 100 and up.
  TZNTBitmap b(100);  // smaller: holds none of the rows beyond 99
  b.SetRange(1, 99);
  TZNTBitmap both = a;
  // And keeps a's rows that b also holds: 5, 60..64 and 67..70, ten in all; 300 lies beyond b and
  // is dropped.
  both.And(b);
  EXPECT_EQ(both.Count(), 10u);  // 5 and 60..70 without 65, 66
  EXPECT_FALSE(both.Test(300));
  TZNTBitmap rest = a;
  // AndNot keeps a's rows outside b, which leaves only 300.
  rest.AndNot(b);
  EXPECT_EQ(rest.Count(), 1u);
  EXPECT_TRUE(rest.Test(300));
  TZNTBitmap any = b;
  // Or takes the larger size, 301; a's rows below 100 are already in 1..99, so the union is those
  // 99 rows plus 300.
  any.Or(a);
  EXPECT_EQ(any.Size(), 301u);
  EXPECT_EQ(any.Count(), 100u);  // 1..99 and 300
  both.CheckInvariants();
  rest.CheckInvariants();
  any.CheckInvariants();

  // Shrinking drops the rows cut off; equality ignores the sizes.
  any.Resize(64);
  EXPECT_EQ(any.Count(), 63u);
  // Growing again does not bring back the rows cut off: 100 stays clear.
  any.Resize(200);
  EXPECT_FALSE(any.Test(100));
  TZNTBitmap same(64);
  // On a size of 64 the range sets only 1..63; the equality that follows compares set rows
  // although the sizes are 200 and 64.
  same.SetRange(1, 200);  // within the size only
  EXPECT_EQ(any, same);
  any.CheckInvariants();
}

// ---------------------------------------------------------------------------
// Fixture

const std::string kFolder = "/data/FynDB";

// The program's Transactions table, named `name`.
std::string TableDdl(const std::string& name) {
  // The CREATE statement of the program's Transactions table, rewritten under the name given.
  return test::TransactionsTable().CreateNamed(name);
}

// The program's indexes of Transactions, and a text index of the test's own
// that the table manager never maintains: CONTAINS reads the rows.
std::vector<std::string> TransactionsIndexes() {
  // The table definition's own index statements, with Words added after them.
  std::vector<std::string> all = test::TransactionsTable().indexes;
  all.push_back(
      "CREATE TEXT INDEX \"Words\" ON \"Transactions\" (\"_Reason\") INDEXED WORD LENGTH 20");
  return all;
}

// The same rows under an ascending date index only.
const char* const kUpIndexes[] = {
    "CREATE INDEX \"UpDate\" ON \"UpTransactions\" (\"_Date\" ASC)",
};

// Accounts is the outer table of the join that the query filter test parses.
const char* const kAccounts =
    "CREATE TABLE \"Accounts\" (\"_ID\" INTEGER GENERATED ALWAYS AS IDENTITY, "
    "\"_Name\" VARCHAR(50), CONSTRAINT \"PK\" PRIMARY KEY (\"_ID\"))";

// Runs f and returns the code and message of an EZNTException it throws, or {0, ""} when it
// returns normally; other exception types pass through.
template <class F>
std::pair<int, std::string> ErrorOf(F&& f) {
  try {
    f();
  } catch (const EZNTException& e) {
    return {e.ErrorCode(), e.ErrorMessage()};
  }
  return {0, ""};
}

// The values of one table row for the evaluator: every entry is that row.
class TRowValues : public TZNTRowContext {
 public:
  // Depth and entry are ignored; the column indexes the current row, so row must be pointed at a
  // row before any evaluation.
  const TZNTValue& ColumnValue(int, int, int column) override {
    return (*row)[static_cast<size_t>(column)];
  }
  const TZNTValues* row = nullptr;
};

// Fill dates each row kFirstDay plus 0 to 119 days; kRows rows come from the generator, and one
// more is added by hand.
constexpr int32_t kFirstDay = 45000;
constexpr int kRows = 320;

// A DATE literal for the day that lies offset days after kFirstDay, for use inside condition text.
std::string Day(int32_t offset) { return "DATE '" + DateToText(kFirstDay + offset) + "'"; }

// Each nullptr entry is a draw that leaves the column NULL: next(12) picks among eleven names or
// NULL.
const char* const kNames[] = {"Smith",   "smithers", "SMALL", "Smyth", "Jones",     "jones",
                              "O'Brien", "Brown",    "Sm*",   "Taylor", "smart alec", nullptr};
// next(5) picks one of four types or NULL.
const char* const kTypes[] = {"CHQ", "DEP", "dd", "SO", nullptr};
// next(6) picks one of five reasons or NULL.
const char* const kReasons[] = {"Groceries and fuel", "Rent payment", "Fuel", "rent",
                                "Interest", nullptr};

using Ids = std::set<int32_t>;

class FilterTest : public ::testing::Test {
 protected:
  // catalog_ is declared after files_ and settings_, so both exist when it is built. The folders
  // must exist before OpenMetadata, every table and index must be in the catalog before a table
  // manager opens, and the lock manager must be open before Open, which passes it to each manager.
  FilterTest() : catalog_(files_, kFolder, settings_.Metadata(), "FynDB", false) {
    files_.MakeFolder("/data");
    files_.MakeFolder(kFolder);
    catalog_.OpenMetadata();
    Run(TableDdl("Transactions"));
    for (const std::string& sql : TransactionsIndexes()) Run(sql);
    Run(TableDdl("UpTransactions"));
    for (const char* sql : kUpIndexes) Run(sql);
    Run(kAccounts);
    // The lock file's name is the catalog name plus the lock extension from the settings.
    locks_ = std::make_unique<TZNTDatabaseLockManager>(
        files_, kFolder, settings_.CatalogName() + settings_.LockExtension(), 0);
    locks_->Open();
    // Only Transactions is opened and filled here; UpTransactions is opened and filled only by the
    // test that compares the two date indexes.
    tm_ = Open("Transactions");
    Fill(*tm_);
  }

  void Run(const std::string& sql) {
    auto [code, message] = ErrorOf([&] { test::CreateInCatalog(catalog_, sql); });
    // A failing ASSERT in a helper returns only from the helper, so the constructor goes on with
    // the remaining statements after recording the failure.
    ASSERT_EQ(code, 0) << message;
  }

  std::unique_ptr<TZNTTableManager> Open(const char* name) {
    // The manager is built over the catalog's table of that name in the default schema and shares
    // the fixture's files, settings and lock manager.
    const TZNTBaseTable* table = catalog_.Catalog().DefaultSchema()->base_tables.Find(name);
    auto tm = std::make_unique<TZNTTableManager>(*table, kFolder, files_, settings_, *locks_);
    tm->Open(false);
    return tm;
  }

  // A few hundred rows over eight accounts (and none), with NULLs in every
  // nullable column and names differing only in case; every 16th row is
  // deleted again. The same rows, with the same _ID, in every table.
  static void Fill(TZNTTableManager& tm) {
    // A linear congruential generator with a fixed seed, so every Fill draws the same sequence and
    // yields identical rows in every table it fills.
    uint32_t seed = 20240229;
    auto next = [&](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      // The upper bits of the state, reduced to 0..n-1.
      return (seed >> 16) % n;
    };
    std::vector<uint32_t> numbers;
    for (int i = 0; i < kRows; ++i) {
      TZNTValues row = tm.NewRow();
      // A draw of 0 leaves the account NULL, so accounts run 1..8.
      const uint32_t account = next(9);
      if (account != 0) row.Find("_fkAccounts")->SetInteger(static_cast<int32_t>(account));
      if (const char* type = kTypes[next(5)]) row.Find("_Type")->SetString(type);
      if (const char* name = kNames[next(12)]) row.Find("_Name")->SetString(name);
      const int32_t day = kFirstDay + static_cast<int32_t>(next(120));
      row.Find("_Date")->SetDate(day);
      // Amounts run from 100 to 500000 in steps of 100, and are never zero.
      const int64_t amount = (static_cast<int64_t>(next(5000)) + 1) * 100;
      // Income only, zero income with expenditure, expenditure only, or income with zero
      // expenditure: in every case at least one of the two is nonzero, which is why the whole-row
      // OR over them admits every row.
      switch (next(4)) {
        case 0: row.Find("_Income")->SetDecimal(amount); break;
        case 1:
          row.Find("_Income")->SetDecimal(0);
          row.Find("_Expenditure")->SetDecimal(amount);
          break;
        case 2: row.Find("_Expenditure")->SetDecimal(amount); break;
        default:
          row.Find("_Income")->SetDecimal(amount);
          row.Find("_Expenditure")->SetDecimal(0);
          break;
      }
      if (const char* reason = kReasons[next(6)]) row.Find("_Reason")->SetString(reason);
      // A draw of 0 gives FALSE, 1 gives TRUE, and 2 leaves the column NULL.
      if (const uint32_t r = next(3); r < 2) row.Find("_Reconciled")->SetBoolean(r == 1);
      // About half the rows get a reconciled date three days after their _Date.
      if (next(2) == 0) row.Find("_ReconciledDate")->SetDate(day + 3);
      // Insert returns the row number, kept only for the deletions below.
      numbers.push_back(tm.Insert(row));
    }
    // One name of its own, for the narrowest index range.
    TZNTValues row = tm.NewRow();
    // The only row with this name, dated at offset 50 with every other nullable column left NULL;
    // it is inserted after the numbers are collected, so it is never deleted.
    row.Find("_Name")->SetString("Zed");
    row.Find("_Date")->SetDate(kFirstDay + 50);
    row.Find("_fkAccounts")->SetInteger(4);
    row.Find("_Income")->SetDecimal(10000);
    tm.Insert(row);
    // Deletes the rows at positions 0, 16, 32 and so on, 20 of the 320, leaving 300 generated rows
    // plus the extra one live.
    for (size_t i = 0; i < numbers.size(); i += 16) tm.Delete(numbers[i]);
  }

  // Maps row numbers to _ID values; the caller must already hold a read scope, and a row that
  // cannot be read fails the expectation while its _ID is still taken from whatever row holds.
  static Ids IdsOf(TZNTTableManager& tm, const TZNTBitmap& rows) {
    Ids ids;
    TZNTValues row;
    for (uint32_t r = rows.First(); r != TZNTBitmap::kNone; r = rows.Next(r)) {
      EXPECT_TRUE(tm.ReadRowInScope(r, row)) << "row " << r << " is not live";
      ids.insert(row.Find("_ID")->AsInteger());
    }
    return ids;
  }

  // Runs `f` over every live row, as a cursor without other filters would.
  static Ids Evaluate(TZNTTableManager& tm, TZNTLocalFilter& f) {
    // The scope spans the listing of live rows, the evaluation and the reading of results, so all
    // three see the same rows.
    TZNTTableManager::TReadScope scope(tm);
    TZNTBitmap live;
    tm.LiveRows(live);
    // Every live row is the input; the answer is read back from Rows.
    f.Evaluate(live);
    f.Rows().CheckInvariants();
    return IdsOf(tm, f.Rows());
  }

  // The rows for which `condition` is TRUE, one row at a time through the
  // plain evaluator.
  static Ids BruteForce(TZNTTableManager& tm, const std::string& condition) {
    // The condition is compiled against the table alone through an empty memory bind catalog, so
    // it can name only the table's columns.
    TZNTCompiledExpr expr(TZNTCompiledExpr::Entry::Expression, "filter");
    expr.SetSource(condition);
    TZNTMemoryBindCatalog catalog;
    expr.Prepare(catalog, &tm.Table());
    TRowValues context;
    TZNTExprEvaluator evaluator(context);
    TZNTTableManager::TReadScope scope(tm);
    TZNTBitmap live;
    tm.LiveRows(live);
    Ids ids;
    TZNTValues row;
    for (uint32_t r = live.First(); r != TZNTBitmap::kNone; r = live.Next(r)) {
      tm.ReadRowInScope(r, row);
      context.row = &row;
      // Only TRUE admits a row, so rows where the condition is FALSE or unknown through NULL both
      // stay out; this is the reference every filter answer is compared to.
      if (evaluator.Truth(*expr.Root()) == TZNTTruth::True) ids.insert(row.Find("_ID")->AsInteger());
    }
    return ids;
  }

  std::unique_ptr<TZNTExprFilter> Filter(const std::string& text, TZNTFilterOptions options = {},
                                         TZNTTableManager* tm = nullptr) {
    // With no table manager given, the filter runs over the fixture's Transactions.
    return std::make_unique<TZNTExprFilter>(tm ? *tm : *tm_, text, options);
  }

  // A query filter over the WHERE clause of a SELECT from Transactions (the
  // only place CONTAINS may be written); the fixture keeps the statement.
  std::unique_ptr<TZNTExprFilter> Where(const std::string& condition,
                                        TZNTFilterOptions options = {}) {
    // The condition is parsed and bound as part of a full SELECT, and the WHERE node is found
    // under the statement's first child at the qslot::Where slot.
    const std::string sql = "SELECT _ID FROM Transactions WHERE " + condition;
    TZNTExprParser parser(sql, "statement");
    TZNTNodePtr st = parser.ParseStatement();
    TZNTCatalogBindAdapter binder(catalog_.Catalog(), "FynDB");
    BindTree(*st, binder, TZNTBindContext{});
    // The statement is stored in statements_, so the tree the filter is built over lives as long
    // as the fixture.
    statements_.push_back(std::move(st));
    TZNTExprToken& where = *statements_.back()->Child(0)->Child(qslot::Where);
    // No outer entries and no outer row context, unlike the join test, which passes an entry count
    // and its own context.
    return std::make_unique<TZNTQueryFilter>(*tm_, where, 0, nullptr, options);
  }

  TZNTMemoryFileManager files_;
  TZNTEngineManagerSettings settings_;
  TZNTCatalogManager catalog_;
  std::unique_ptr<TZNTDatabaseLockManager> locks_;
  // up_ stays empty except in the test that opens UpTransactions.
  std::unique_ptr<TZNTTableManager> tm_, up_;
  // Holds every statement parsed by Where for the fixture's lifetime.
  std::vector<TZNTNodePtr> statements_;
};

// ---------------------------------------------------------------------------
// Plans

TEST_F(FilterTest, AnIndexedColumnIsAnsweredFromTheIndexAlone) {
  // Across these tests level 2 marks an answer from indexes alone, 1 an index part followed by a
  // row scan, and 0 a row scan only.
  auto f = Filter("_fkAccounts = 7");
  const std::string leaf = TZNTExprBuilder().Render(*f->Plan().expr);
  EXPECT_EQ(leaf, "\"_fkAccounts\" = 7");
  EXPECT_EQ(f->PlanText(), leaf + " [Index scan (Transactions.Account)]");
  EXPECT_EQ(f->Plan().level, 2);
  EXPECT_EQ(f->Plan().label, "Transactions.Account");
  EXPECT_EQ(f->Plan().index, tm_->IndexPosition("Account"));
  const Ids ids = Evaluate(*tm_, *f);
  EXPECT_FALSE(ids.empty());
  EXPECT_EQ(ids, BruteForce(*tm_, "_fkAccounts = 7"));
  // No row was read to reach the answer.
  EXPECT_EQ(f->RowEvaluations(), 0u);
}

TEST_F(FilterTest, PlanTextsShowLevelsLabelsAndEvaluationOrder) {
  struct Case {
    const char* condition;
    int level;
    const char* plan;
    // Set for the CONTAINS cases, which are planned only as a statement's WHERE clause and are
    // skipped as table filters.
    bool where_only = false;  // CONTAINS: only in a statement's WHERE
  };
  const Case cases[] = {
      // An expression over the column is no leaf.
      {"_fkAccounts + 0 = 5", 0, "\"_fkAccounts\" + 0 = 5 [Row scan (Transactions)]"},
      // The constant first is turned round.
      {"7 < _fkAccounts", 2, "\"_fkAccounts\" > 7 [Index scan (Transactions.Account)]"},
      {"DATE '2023-03-01' >= _Date", 2,
       "\"_Date\" <= DATE '2023-03-01' [Index scan (Transactions.DownDate)]"},
      // The index scan goes first.
      {"_ReconciledDate IS NULL AND _fkAccounts = 7", 1,
       "\"_fkAccounts\" = 7 [Index scan (Transactions.Account)] AND \"_ReconciledDate\" IS NULL "
       "[Row scan (Transactions)]"},
      // Un-optimised sides: one row scan for the whole pair.
      {"(_Income <> 0) OR (_Expenditure <> 0)", 0,
       "(\"_Income\" <> 0) OR (\"_Expenditure\" <> 0) [Row scan (Transactions)]"},
      {"_Reconciled IS NULL OR _Reconciled = FALSE", 0,
       "\"_Reconciled\" IS NULL OR \"_Reconciled\" = FALSE [Row scan (Transactions)]"},
      // An OR with one side not optimised is read row by row as a whole.
      {"_fkAccounts = 2 OR _Income > 5", 0,
       "\"_fkAccounts\" = 2 OR \"_Income\" > 5 [Row scan (Transactions)]"},
      // Both sides on one index: one annotation; on two: one each.
      {"_fkAccounts > 3 AND _fkAccounts < 6", 2,
       "\"_fkAccounts\" > 3 AND \"_fkAccounts\" < 6 [Index scan (Transactions.Account)]"},
      {"_fkAccounts = 2 OR _Name LIKE 'sm%'", 2,
       "\"_fkAccounts\" = 2 [Index scan (Transactions.Account)] OR \"_Name\" LIKE 'sm%' "
       "[Index scan (Transactions.Name)]"},
      // The best conjunct of a chain moves first; parentheses stay.
      {"_Income > 5 AND (_Reconciled OR _Name = 'x') AND _fkAccounts IN (1, 2)", 1,
       "\"_fkAccounts\" IN (1, 2) [Index scan (Transactions.Account)] AND \"_Income\" > 5 AND "
       "(\"_Reconciled\" OR \"_Name\" = 'x') [Row scan (Transactions)]"},
      // An index on the column under another collation does not serve.
      {"_Name COLLATE \"ANSI\" = 'Smith'", 0,
       "\"_Name\" COLLATE \"ANSI\" = 'Smith' [Row scan (Transactions)]"},
      {"_Reason CONTAINS 'rent'", 2, "\"_Reason\" CONTAINS 'rent' [Index scan (Transactions.Words)]",
       true},
      {"_Reason CONTAINS 'rent' OR _Income > 5", 1,
       "\"_Reason\" CONTAINS 'rent' [Index scan (Transactions.Words)] OR \"_Income\" > 5 "
       "[Row scan (Transactions)]",
       true},
      {"TRUE", 0, "TRUE [Row scan (Transactions)]"},
  };
  for (const Case& c : cases) {
    // The trace names the failing condition among the cases.
    SCOPED_TRACE(c.condition);
    // A table filter and a statement's condition are planned alike.
    auto where = Where(c.condition);
    EXPECT_EQ(where->Plan().level, c.level);
    EXPECT_EQ(where->PlanText(), c.plan);
    if (c.where_only) continue;
    auto f = Filter(c.condition);
    EXPECT_EQ(f->Plan().level, c.level);
    EXPECT_EQ(f->PlanText(), c.plan);
  }
}

// Every answer, from indexes, row scans or both, is the set of rows for
// which the condition is TRUE.
TEST_F(FilterTest, AnswersEqualTheConditionEvaluatedRowByRow) {
  // Dates 30, 60 and 90 days in split the 120-day span the rows cover.
  const std::string d30 = Day(30), d60 = Day(60), d90 = Day(90);
  // The list includes comparisons with NULL, reversed BETWEEN ends, IN lists holding NULL, an
  // escaped LIKE, comparisons between columns and conditions with no column at all, so index
  // answers must reproduce three-valued logic exactly.
  const std::vector<std::string> conditions = {
      "_fkAccounts = 7", "_fkAccounts <> 7", "_fkAccounts < 4", "_fkAccounts <= 4",
      "_fkAccounts > 6", "_fkAccounts >= 6", "3 < _fkAccounts", "_fkAccounts = 99",
      "_fkAccounts BETWEEN 2 AND 5", "_fkAccounts NOT BETWEEN 2 AND 5",
      "_fkAccounts BETWEEN 5 AND 2", "_fkAccounts NOT BETWEEN 5 AND 2",
      "_fkAccounts IN (1, 3, 99)", "_fkAccounts IN (2, NULL)", "_fkAccounts NOT IN (1, 3, 99)",
      "_fkAccounts NOT IN (2, NULL)", "_fkAccounts IS NULL", "_fkAccounts IS NOT NULL",
      "_fkAccounts = NULL", "_fkAccounts <> NULL", "_fkAccounts BETWEEN NULL AND 5",
      "_ID <= 40", "_ID > 300",
      "_Name = 'smith'", "_Name <> 'JONES'", "_Name < 'S'", "_Name >= 'smith'",
      "_Name LIKE 'sm%'", "_Name NOT LIKE '%s'", "_Name LIKE 'Sm!*' ESCAPE '!'",
      "_Name LIKE '_m%'", "_Name IN ('jones', 'Brown')", "_Name NOT IN ('jones', 'Brown')",
      "_Name IS NULL", "_Name = 'Sm*'", "_Type = 'DD'", "_Type > 'c'",
      "_Date = " + d30, "_Date <> " + d30, "_Date < " + d30, "_Date <= " + d30,
      "_Date > " + d90, "_Date >= " + d90, "_Date BETWEEN " + d30 + " AND " + d60,
      "_Date NOT BETWEEN " + d30 + " AND " + d60, "_Date IN (" + d30 + ", " + d60 + ")",
      "_Date NOT IN (" + d30 + ", " + d60 + ")",
      "_fkAccounts = 2 OR _Name = 'Jones'", "_fkAccounts > 3 AND _fkAccounts < 6",
      "_fkAccounts = 1 AND _Name LIKE 's%'", "(_fkAccounts = 1 OR _fkAccounts = 2) AND _Date > " + d60,
      "_Reconciled AND _fkAccounts IN (1, 2)", "NOT (_fkAccounts = 3)",
      "_Income > 10 OR _fkAccounts = 4", "_ReconciledDate IS NULL AND _fkAccounts = 7",
      "(_Income <> 0) OR (_Expenditure <> 0)", "_Reconciled IS NULL OR _Reconciled = FALSE",
      "_fkAccounts + 0 = 5", "_fkAccounts = _ID", "_ReconciledDate > _Date",
      "_Name = 'Smith' AND _Date >= " + d30 + " AND _fkAccounts <> 3",
      "_Income > 5 AND (_Name = 'jones' OR _fkAccounts = 2)",
      "(_fkAccounts < 3 OR _Date < " + d30 + ") AND (_Name > 'M' OR _Type = 'SO')",
      "_Date > " + d90 + " OR _Name = 'Taylor' OR _fkAccounts IS NULL",
      "1 = 1 AND _fkAccounts = 3", "1 = 2 OR _fkAccounts = 3", "TRUE", "FALSE", "NULL = 1",
  };
  // The same conditions run without and with estimates: estimates may reorder or rewrite a plan
  // but must never change its answer.
  for (bool estimates : {false, true}) {
    TZNTFilterOptions options;
    options.estimates = estimates;
    for (const std::string& c : conditions) {
      SCOPED_TRACE(c + (estimates ? " (estimates)" : ""));
      auto f = Filter(c, options);
      // On a mismatch the plan text is printed alongside the difference.
      EXPECT_EQ(Evaluate(*tm_, *f), BruteForce(*tm_, c)) << f->PlanText();
    }
  }
}

TEST_F(FilterTest, NullKeysQualifyOnlyForIsNull) {
  const Ids nulls = BruteForce(*tm_, "_fkAccounts IS NULL");
  // Without NULL accounts in the data the checks below would prove nothing.
  ASSERT_FALSE(nulls.empty());
  auto is_null = Filter("_fkAccounts IS NULL");
  ASSERT_EQ(is_null->Plan().level, 2);
  EXPECT_EQ(Evaluate(*tm_, *is_null), nulls);
  // Every one of these is answered from the Account index, and none may return a row whose key is
  // NULL, not even <> or NOT IN, which are unknown rather than TRUE for a NULL key.
  for (const char* c : {"_fkAccounts < 10", "_fkAccounts NOT BETWEEN 1 AND 5",
                        "_fkAccounts <> 3", "_fkAccounts NOT IN (3)", "_fkAccounts IS NOT NULL"}) {
    SCOPED_TRACE(c);
    auto f = Filter(c);
    ASSERT_EQ(f->Plan().level, 2);
    const Ids ids = Evaluate(*tm_, *f);
    for (int32_t id : nulls) EXPECT_EQ(ids.count(id), 0u) << id;
  }
  // NOT BETWEEN: exactly the keys below 1 and above 5 (there are none below).
  auto outside = Filter("_fkAccounts NOT BETWEEN 1 AND 5");
  // Accounts run 1..8 or NULL, so outside 1..5 leaves only the keys above 5.
  EXPECT_EQ(Evaluate(*tm_, *outside), BruteForce(*tm_, "_fkAccounts > 5"));
}

TEST_F(FilterTest, DescendingIndexAnswersAsTheAscendingOne) {
  const std::string d30 = Day(30), d60 = Day(60);
  // The list includes an IN with a repeated date and ranges that lie wholly before or after the
  // data, which must give empty index ranges.
  const std::vector<std::string> conditions = {
      "_Date = " + d30, "_Date <> " + d30, "_Date < " + d30, "_Date <= " + d30,
      "_Date > " + d60, "_Date >= " + d60, "_Date BETWEEN " + d30 + " AND " + d60,
      "_Date NOT BETWEEN " + d30 + " AND " + d60, "_Date IN (" + d30 + ", " + d60 + ", " + d60 + ")",
      "_Date NOT IN (" + d30 + ")", "_Date IS NOT NULL", "_Date IS NULL",
      "_Date < " + Day(-1), "_Date > " + Day(500)};
  up_ = Open("UpTransactions");
  // Filled by the same generator, UpTransactions holds the same rows with the same _ID, so the
  // reference computed on Transactions serves both tables.
  Fill(*up_);
  for (const std::string& c : conditions) {
    SCOPED_TRACE(c);
    auto down = Filter(c);
    auto up = Filter(c, {}, up_.get());
    // Transactions answers from its DownDate index, the other table from UpDate, declared ASC in
    // kUpIndexes.
    EXPECT_EQ(down->Plan().label, "Transactions.DownDate");
    EXPECT_EQ(up->Plan().label, "UpTransactions.UpDate");
    const Ids expected = BruteForce(*tm_, c);
    EXPECT_EQ(Evaluate(*tm_, *down), expected);
    EXPECT_EQ(Evaluate(*up_, *up), expected);
  }
}

// ---------------------------------------------------------------------------
// Table filter options

TEST_F(FilterTest, PartialComparesMatchTheLeadingCharacters) {
  TZNTFilterOptions partial;
  // With partial compares on, a trailing star matches the leading characters, and the plan shows
  // how many characters are compared: two for 'Sm*'.
  partial.no_partial_compare = false;
  auto f = Filter("_Name = 'Sm*'", partial);
  EXPECT_EQ(f->PlanText(),
            "\"_Name\" = 'Sm*' [Index scan (Transactions.Name)] [Partial length match on 2 char(s)]");
  const Ids sm = BruteForce(*tm_, "_Name LIKE 'sm%'");
  // The reference is a LIKE prefix match, so the partial compare must admit the same rows as LIKE
  // 'sm%'.
  EXPECT_EQ(Evaluate(*tm_, *f), sm);
  // Row by row the same: as one side of an OR answered by reading rows.
  auto scanned = Filter("_Name = 'Sm*' OR _Income > 30", partial);
  EXPECT_EQ(scanned->Plan().level, 0);
  EXPECT_EQ(Evaluate(*tm_, *scanned), BruteForce(*tm_, "_Name LIKE 'sm%' OR _Income > 30"));
  // A partial <> admits the rows a NOT LIKE prefix would, here with the case of the prefix
  // changed.
  auto other = Filter("_Name <> 'sM*'", partial);
  EXPECT_EQ(Evaluate(*tm_, *other), BruteForce(*tm_, "_Name NOT LIKE 'sm%'"));

  // Without the option the star is a character like any other.
  auto literal = Filter("_Name = 'Sm*'");
  EXPECT_EQ(literal->PlanText(), "\"_Name\" = 'Sm*' [Index scan (Transactions.Name)]");
  const Ids exact = Evaluate(*tm_, *literal);
  EXPECT_FALSE(exact.empty());
  EXPECT_EQ(exact, BruteForce(*tm_, "_Name = 'Sm*'"));
  EXPECT_LT(exact.size(), sm.size());

  // A star alone is any value.
  auto any = Filter("_Name = '*'", partial);
  // A star with nothing before it is rewritten to IS NOT NULL before planning.
  EXPECT_EQ(any->PlanText(), "\"_Name\" IS NOT NULL [Index scan (Transactions.Name)]");
  EXPECT_EQ(Evaluate(*tm_, *any), BruteForce(*tm_, "_Name IS NOT NULL"));
}

TEST_F(FilterTest, CaseInsensitiveOptionComparesWithCI) {
  const std::string c = "_Name COLLATE \"ANSI\" = 'smith'";
  auto exact = Filter(c);
  // Under an explicit ANSI collation the Name index does not serve, so this is a whole row scan.
  EXPECT_EQ(exact->Plan().level, 0);
  EXPECT_EQ(Evaluate(*tm_, *exact), BruteForce(*tm_, c));
  TZNTFilterOptions ci;
  ci.case_insensitive = true;
  auto any_case = Filter(c, ci);
  // ANSI_CI now: the Name index serves.
  EXPECT_EQ(any_case->Plan().label, "Transactions.Name");
  EXPECT_EQ(Evaluate(*tm_, *any_case), BruteForce(*tm_, "_Name = 'SMITH'"));
  // The case-insensitive answer holds strictly more rows, since the names include the same
  // spelling in several cases.
  EXPECT_GT(Evaluate(*tm_, *any_case).size(), Evaluate(*tm_, *exact).size());
  auto like = Filter("_Name COLLATE \"ANSI\" LIKE 'SM%'", ci);
  EXPECT_EQ(Evaluate(*tm_, *like), BruteForce(*tm_, "_Name LIKE 'sm%'"));
}

// ---------------------------------------------------------------------------
// Evaluation

TEST_F(FilterTest, ConstantConditionsAreEvaluatedOnce) {
  auto none = Filter("FALSE");
  EXPECT_TRUE(Evaluate(*tm_, *none).empty());
  auto all = Filter("TRUE");
  // TRUE admits every live row, which RowCount also counts.
  EXPECT_EQ(Evaluate(*tm_, *all).size(), tm_->RowCount());
  auto chained = Filter("1 = 1 AND _fkAccounts = 3");
  EXPECT_EQ(Evaluate(*tm_, *chained), BruteForce(*tm_, "_fkAccounts = 3"));
  // Each constant is decided once, so none of the three reads a row; the chained one folds 1 = 1
  // away and answers from the index.
  for (auto* f : {none.get(), all.get(), chained.get()}) EXPECT_EQ(f->RowEvaluations(), 0u);
}

TEST_F(FilterTest, RowScansReadOnlyTheRowsStillInQuestion) {
  // The un-optimised side reads just the rows the index left.
  auto f = Filter("_ReconciledDate IS NULL AND _fkAccounts = 7");
  EXPECT_EQ(Evaluate(*tm_, *f), BruteForce(*tm_, "_ReconciledDate IS NULL AND _fkAccounts = 7"));
  // The row scan reads only the rows the index left, exactly the account 7 rows.
  EXPECT_EQ(f->RowEvaluations(), BruteForce(*tm_, "_fkAccounts = 7").size());

  // A whole row scan reads each admitted row once, however many leaves.
  auto scan = Filter("(_Income <> 0) OR (_Expenditure <> 0)");
  // The scope is held to the end of the test, across every evaluation below.
  TZNTTableManager::TReadScope scope(*tm_);
  TZNTBitmap input;
  tm_->LiveRows(input);
  const uint32_t live = input.Count();
  scan->Evaluate(input);
  // RowEvaluations accumulates over calls: after the full input it equals the live count, and the
  // next call adds its own reads.
  EXPECT_EQ(scan->RowEvaluations(), live);
  // A smaller input: only its rows are read.
  TZNTBitmap few(input.Size());
  // The first five live rows.
  for (uint32_t r = input.First(), n = 0; r != TZNTBitmap::kNone && n < 5; r = input.Next(r), ++n)
    few.Set(r);
  scan->Evaluate(few);
  EXPECT_EQ(scan->RowEvaluations(), live + 5u);
  // Every row has income or expenditure nonzero, so all five are admitted.
  EXPECT_EQ(scan->Rows().Count(), 5u);  // every row has a value

  // OR answered from indexes: still no row read.
  auto both = Filter("_fkAccounts = 2 OR _Name = 'Jones'");
  both->Evaluate(input);
  // Both sides of the OR come from indexes, so the counter stays at zero.
  EXPECT_EQ(both->RowEvaluations(), 0u);
  // An index answer stays within the input.
  both->Evaluate(few);
  TZNTBitmap outside = both->Rows();
  outside.AndNot(few);
  // AndNot with the input leaves nothing, so every admitted row came from few.
  EXPECT_TRUE(outside.Empty());
}

// AdmitsRow decides one row at a time and must agree with what Evaluate put in Rows for that row.
TEST_F(FilterTest, AdmitsRowAgreesWithEvaluate) {
  TZNTFilterOptions partial;
  partial.no_partial_compare = false;
  std::vector<std::unique_ptr<TZNTExprFilter>> filters;
  filters.push_back(Filter("_fkAccounts BETWEEN 2 AND 4 AND _Name LIKE 's%'"));
  filters.push_back(Filter("_Name = 'sm*'", partial));
  filters.push_back(Filter("_fkAccounts IS NULL OR _Date > " + Day(60)));
  filters.push_back(Where("_Reason DOES NOT CONTAIN 'fuel' AND _fkAccounts < 5"));
  for (auto& f : filters) {
    SCOPED_TRACE(f->PlanText());
    TZNTTableManager::TReadScope scope(*tm_);
    TZNTBitmap live;
    tm_->LiveRows(live);
    f->Evaluate(live);
    const uint64_t before = f->RowEvaluations();
    TZNTValues row;
    size_t admitted = 0;
    for (uint32_t r = live.First(); r != TZNTBitmap::kNone; r = live.Next(r)) {
      ASSERT_TRUE(tm_->ReadRowInScope(r, row));
      const bool admits = f->AdmitsRow(r, row);
      EXPECT_EQ(admits, f->Rows().Test(r)) << "row " << r;
      admitted += admits;
    }
    // Each AdmitsRow call counts one row evaluation, even for a filter whose Evaluate answered
    // from indexes alone.
    EXPECT_EQ(f->RowEvaluations(), before + live.Count());
    // Guards against an empty answer making the agreement trivial.
    EXPECT_GT(admitted, 0u);
  }
}

// A caller that reads the rows anyway can take over the row scan a
// condition ends with: the filter then reads no row, and its rows passed
// through AdmitsDeferred are what Evaluate admits.
TEST_F(FilterTest, AClosingRowScanCanBeLeftToTheCaller) {
  // Deferral is offered only when a row scan closes the plan: a scan in the middle of a chain, an
  // index-only answer, a constant and an OR answered in parts all return false.
  const struct {
    const char* condition;
    bool deferred;
  } cases[] = {
      {"_ReconciledDate IS NULL AND _fkAccounts = 7", true},  // the index, then the scan
      {"(_Income <> 0) OR (_Expenditure <> 0)", true},        // a scan as a whole
      {"_fkAccounts < 7 AND _Name LIKE 's%' AND _Income > 30", true},
      {"_Income > 30 AND _fkAccounts < 7 AND _Name LIKE 's%'", false},  // the scan in between
      {"_fkAccounts = 2 OR _Name = 'Jones'", false},  // indexes only
      {"_fkAccounts = 3 AND 1 = 1", false},           // a constant is evaluated once
      {"_Income > 30 OR _fkAccounts = 7", true},      // a scan as a whole too
      // Scans inside the sides of an OR answered in parts close no AND chain.
      {"(_fkAccounts = 2 AND _Income > 30) OR (_fkAccounts = 3 AND _Income > 40)", false},
  };
  for (const auto& c : cases) {
    auto f = Filter(c.condition);
    SCOPED_TRACE(f->PlanText());
    TZNTTableManager::TReadScope scope(*tm_);
    TZNTBitmap live;
    tm_->LiveRows(live);
    f->Evaluate(live);
    // The ordinary answer, read before deferring, is the reference for both paths.
    const Ids expected = IdsOf(*tm_, f->Rows());
    const uint64_t before = f->RowEvaluations();
    // The return value says whether the closing scan was left to the caller; when it is false,
    // Rows already holds the whole answer.
    ASSERT_EQ(f->EvaluateDeferringRowScan(live), c.deferred);
    if (!c.deferred) {
      EXPECT_EQ(IdsOf(*tm_, f->Rows()), expected);
      continue;
    }
    // When deferred, the call reads no row, and Rows holds only the candidates reached before the
    // scan.
    EXPECT_EQ(f->RowEvaluations(), before) << "the filter read rows itself";
    Ids admitted;
    TZNTValues row;
    const TZNTBitmap reached = f->Rows();
    for (uint32_t r = reached.First(); r != TZNTBitmap::kNone; r = reached.Next(r)) {
      ASSERT_TRUE(tm_->ReadRowInScope(r, row));
      // AdmitsDeferred applies the deferred scan to one row already read, and each call counts one
      // row evaluation.
      if (f->AdmitsDeferred(row)) admitted.insert(row.Find("_ID")->AsInteger());
    }
    EXPECT_EQ(admitted, expected);
    EXPECT_GT(admitted.size(), 0u);
    EXPECT_EQ(f->RowEvaluations(), before + reached.Count());
    // An ordinary evaluation afterwards is whole again.
    f->Evaluate(live);
    EXPECT_EQ(IdsOf(*tm_, f->Rows()), expected);
  }
}

TEST_F(FilterTest, ContainsMatchesWordsByReadingRows) {
  // CONTAINS matches whole words regardless of case: RENT finds both rent and Rent payment.
  auto f = Where("_Reason CONTAINS 'RENT'");
  EXPECT_EQ(f->Plan().level, 2);
  EXPECT_EQ(Evaluate(*tm_, *f),
            BruteForce(*tm_, "_Reason = 'rent' OR _Reason = 'Rent payment'"));
  // Every word given must appear: fuel alone does not satisfy both words.
  auto both = Where("_Reason CONTAINS 'fuel groceries'");
  EXPECT_EQ(Evaluate(*tm_, *both), BruteForce(*tm_, "_Reason = 'Groceries and fuel'"));
  // A trailing star matches a word prefix.
  auto prefix = Where("_Reason CONTAINS 'gro*'");
  EXPECT_EQ(Evaluate(*tm_, *prefix), BruteForce(*tm_, "_Reason = 'Groceries and fuel'"));
  // DOES NOT CONTAIN leaves out rows whose reason is NULL as well as those holding the word.
  auto without = Where("_Reason DOES NOT CONTAIN 'fuel'");
  EXPECT_EQ(Evaluate(*tm_, *without),
            BruteForce(*tm_, "_Reason IS NOT NULL AND _Reason NOT LIKE '%fuel%'"));
  // With a side that reads rows anyway, the OR is still partly optimised.
  auto either = Where("_Reason CONTAINS 'interest' OR _Income > 30");
  // The CONTAINS side still comes from the Words index while the income side reads rows, so the
  // plan is level 1.
  EXPECT_EQ(either->Plan().level, 1);
  EXPECT_EQ(Evaluate(*tm_, *either), BruteForce(*tm_, "_Reason = 'Interest' OR _Income > 30"));
}

TEST_F(FilterTest, QueryFilterTakesOtherEntriesAndParametersFromOutside) {
  // A join with a parameter: A's columns and the ? are not in Transactions and must come from the
  // outer context.
  TZNTExprParser parser(
      "SELECT T._ID FROM Accounts A, Transactions T "
      "WHERE A._ID = T._fkAccounts AND T._Date > ? AND A._Name IS NOT NULL",
      "statement");
  TZNTNodePtr st = parser.ParseStatement();
  TZNTCatalogBindAdapter binder(catalog_.Catalog(), "FynDB");
  BindTree(*st, binder, TZNTBindContext{});
  TZNTExprToken& where = *st->Child(0)->Child(qslot::Where);

  // Account 5's row of Accounts, and the parameter.
  struct TOuter : TZNTRowContext {
    TZNTContainedValue id{TZNTDataType::Of(TZNTTypeCode::Integer)};
    TZNTContainedValue name{TZNTDataType::VarChar(50)};
    TZNTContainedValue day{TZNTDataType::Of(TZNTTypeCode::Date)};
    const TZNTValue& ColumnValue(int depth, int entry, int column) override {
      EXPECT_EQ(depth, 0);
      EXPECT_EQ(entry, 0);
      return column == 1 ? id : name;
    }
    const TZNTValue& ParameterValue(int) override { return day; }
  } outer;
  outer.id.SetInteger(5);
  outer.name.SetString("Current");
  outer.day.SetDate(kFirstDay + 40);

  // Built with the outer context, so the outer values are read when the filter evaluates rather
  // than fixed when it is built.
  TZNTQueryFilter f(*tm_, where, 1, &outer, TZNTFilterOptions{});
  EXPECT_EQ(f.PlanText(),
            "\"T\".\"_fkAccounts\" = \"A\".\"_ID\" [Index scan (Transactions.Account)] AND "
            "\"T\".\"_Date\" > ? [Index scan (Transactions.DownDate)] AND "
            "\"A\".\"_Name\" IS NOT NULL [Row scan (Transactions)]");
  // The outer name is set, so the third conjunct holds and the answer is account 5's rows after
  // day 40.
  const Ids expected = BruteForce(*tm_, "_fkAccounts = 5 AND _Date > " + Day(40));
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(Evaluate(*tm_, f), expected);
  // Another outer row: the same filter, new values.
  outer.id.SetInteger(6);
  outer.name.SetNull();
  EXPECT_TRUE(Evaluate(*tm_, f).empty());
  // Zero over both evaluations: the conjunct that names only the outer row read no table row.
  EXPECT_EQ(f.RowEvaluations(), 0u);
}

// ---------------------------------------------------------------------------
// Estimates

TEST_F(FilterTest, EstimatesRunTheCheaperSideFirst) {
  const std::string c = "_fkAccounts >= 1 AND _Name = 'Taylor'";
  auto plain = Filter(c);
  // Without estimates the conjuncts keep the order in which they were written.
  EXPECT_EQ(plain->PlanText(),
            "\"_fkAccounts\" >= 1 [Index scan (Transactions.Account)] AND \"_Name\" = 'Taylor' "
            "[Index scan (Transactions.Name)]");
  TZNTFilterOptions options;
  options.estimates = true;
  auto f = Filter(c, options);
  // The expected key counts, taken from the reference evaluation.
  const size_t taylor = BruteForce(*tm_, "_Name = 'Taylor'").size();
  const size_t accounts = BruteForce(*tm_, "_fkAccounts >= 1").size();
  TZNTIndexManager& mgr = tm_->IndexManager();
  mgr.SelectIndex(static_cast<size_t>(tm_->IndexPosition("Name")));
  // The expected cost of one index entry is the key length plus 8 bytes, the same sum the plan
  // text must show.
  const int64_t name_entry = mgr.KeyLength() + 8;
  mgr.SelectIndex(static_cast<size_t>(tm_->IndexPosition("Account")));
  const int64_t account_entry = mgr.KeyLength() + 8;
  // Both stay index scans: reading Taylor's rows would cost more.
  ASSERT_GT(static_cast<int64_t>(taylor) * tm_->RowSize(),
            static_cast<int64_t>(accounts) * account_entry);
  // With estimates the narrower Name side moves first, each side annotated with its keys and cost.
  EXPECT_EQ(f->PlanText(),
            "\"_Name\" = 'Taylor' [Index scan (Transactions.Name):, " + std::to_string(taylor) +
                " keys, " + std::to_string(taylor * name_entry) +
                " bytes estimated cost] AND \"_fkAccounts\" >= 1 [Index scan "
                "(Transactions.Account):, " +
                std::to_string(accounts) + " keys, " + std::to_string(accounts * account_entry) +
                " bytes estimated cost]");
  // The plan's count is that of the side run first.
  EXPECT_EQ(f->Plan().count, static_cast<int64_t>(taylor));
  EXPECT_EQ(Evaluate(*tm_, *f), BruteForce(*tm_, c));
}

TEST_F(FilterTest, CostRewriteReadsTheNarrowRangeInsteadOfTheWideOne) {
  // Every row is dated on or after day 0, so the date range is wide, while Zed matches a single
  // key.
  const std::string c = "_Date >= " + Day(0) + " AND _Name = 'Zed'";
  TZNTFilterOptions options;
  options.estimates = true;
  auto f = Filter(c, options);
  TZNTIndexManager& mgr = tm_->IndexManager();
  mgr.SelectIndex(static_cast<size_t>(tm_->IndexPosition("Name")));
  const int64_t name_entry = mgr.KeyLength() + 8;
  const int64_t row = tm_->RowSize();
  // The wide date side becomes a row scan over the one row the name side leaves, costing one row
  // size.
  EXPECT_EQ(f->PlanText(), "\"_Name\" = 'Zed' [Index scan (Transactions.Name):, 1 keys, " +
                               std::to_string(name_entry) +
                               " bytes estimated cost] AND \"_Date\" >= " + Day(0) +
                               " [Row scan (Transactions): 1 rows, " + std::to_string(row) +
                               " bytes estimated cost]");
  EXPECT_EQ(f->Plan().level, 1);
  EXPECT_EQ(f->Plan().count, 1);
  // The plan's cost is the sum of both sides: one name entry and one row.
  EXPECT_EQ(f->Plan().cost, name_entry + row);
  EXPECT_EQ(f->Plan().second->level, 0);
  EXPECT_EQ(Evaluate(*tm_, *f).size(), 1u);
  // Only that one row is read.
  EXPECT_EQ(f->RowEvaluations(), 1u);
}

TEST_F(FilterTest, ReplanCountsTheRowsOfTheLastInput) {
  TZNTFilterOptions options;
  options.estimates = true;
  auto f = Filter("_Income > 10", options);
  const int64_t row = tm_->RowSize();
  // Before any evaluation the row scan's estimate counts every row of the table.
  EXPECT_EQ(f->Plan().count, static_cast<int64_t>(tm_->RowCount()));
  {
    TZNTTableManager::TReadScope scope(*tm_);
    TZNTBitmap live;
    tm_->LiveRows(live);
    TZNTBitmap few(live.Size());
    few.Set(live.First());
    few.Set(live.Last());
    // The scope covers only the evaluation of the two-row input.
    f->Evaluate(few);
  }
  // Replan estimates from the input of the last Evaluate: 2 rows at one row size each.
  f->Replan();
  EXPECT_EQ(f->PlanText(), "\"_Income\" > 10 [Row scan (Transactions): 2 rows, " +
                               std::to_string(2 * row) + " bytes estimated cost]");
}

// ---------------------------------------------------------------------------
// Errors

TEST_F(FilterTest, ErrorsNameTheFilter) {
  // What the compiler says, inside the filter error.
  std::string compile;
  // The compiler's own message for the unknown column, from the same Prepare path BruteForce uses,
  // so the filter's error can be checked as wrapping it.
  try {
    TZNTCompiledExpr expr(TZNTCompiledExpr::Entry::Expression, "filter");
    expr.SetSource("_Nope = 1");
    TZNTMemoryBindCatalog catalog;
    expr.Prepare(catalog, &tm_->Table());
  } catch (const EZNTException& e) {
    compile = e.ErrorMessage();
  }
  ASSERT_FALSE(compile.empty());
  // A bad condition fails when the filter is built, with err::Filter and the compiler's message in
  // parentheses.
  EXPECT_EQ(ErrorOf([&] { Filter("_Nope = 1"); }),
            std::make_pair(err::Filter, "A filter error occurred (" + compile + ")"));
  // A syntax error gives the same code.
  EXPECT_EQ(ErrorOf([&] { Filter("_Name = "); }).first, err::Filter);
  // A condition that is not Boolean is refused by the filter, with the expression quoted in the
  // message.
  const auto [code, message] = ErrorOf([&] { Filter("_Income + 1"); });
  EXPECT_EQ(code, err::Filter);
  EXPECT_NE(message.find("(Expected Boolean expression but instead found _Income + 1)"),
            std::string::npos)
      << message;

  // A value the key column cannot hold: the conversion's error.
  auto f = Filter("_fkAccounts = 99999999999");
  ASSERT_EQ(f->Plan().level, 2);
  EXPECT_EQ(ErrorOf([&] { Evaluate(*tm_, *f); }).first, err::Value);
}

// ---------------------------------------------------------------------------
// Range filters

TEST_F(FilterTest, RangeFilterAdmitsTheKeysBetweenItsEnds) {
  // A range filter over the Account index with inclusive single-column ends, here 3 and 5.
  TZNTRangeFilter f(*tm_);
  const size_t account = static_cast<size_t>(tm_->IndexPosition("Account"));
  TZNTValues start, end;
  start.AddContained(TZNTDataType::Of(TZNTTypeCode::Integer)).SetInteger(3);
  end.AddContained(TZNTDataType::Of(TZNTTypeCode::Integer)).SetInteger(5);
  f.SetRange(account, start, end);
  EXPECT_EQ(Evaluate(*tm_, f), BruteForce(*tm_, "_fkAccounts BETWEEN 3 AND 5"));
  TZNTTableManager::TReadScope scope(*tm_);
  TZNTBitmap live;
  tm_->LiveRows(live);
  TZNTValues row;
  for (uint32_t r = live.First(); r != TZNTBitmap::kNone; r = live.Next(r)) {
    tm_->ReadRowInScope(r, row);
    // AdmitsRow must agree with Rows for each live row.
    EXPECT_EQ(f.AdmitsRow(r, row), f.Rows().Test(r)) << r;
  }
  // Over the leading columns given: no start at all is the beginning.
  TZNTValues none;
  f.SetRange(account, none, start);
  // The reference adds IS NULL, so NULL keys lie at the start of this index and an empty start
  // takes them in.
  EXPECT_EQ(Evaluate(*tm_, f), BruteForce(*tm_, "_fkAccounts <= 3 OR _fkAccounts IS NULL"));
}

TEST_F(FilterTest, SequenceRangeCountsPositionsAmongTheInput) {
  TZNTSequenceRangeFilter f(*tm_);
  TZNTTableManager::TReadScope scope(*tm_);
  TZNTBitmap live;
  tm_->LiveRows(live);
  // Physical order: the 3rd to 5th live row numbers.
  f.SetRange(-1, 3, 5);
  f.Evaluate(live);
  std::vector<uint32_t> numbers;
  for (uint32_t r = live.First(); r != TZNTBitmap::kNone; r = live.Next(r)) numbers.push_back(r);
  TZNTBitmap expected(live.Size());
  for (size_t i = 2; i < 5; ++i) expected.Set(numbers[i]);
  EXPECT_EQ(f.Rows(), expected);
  // Index order, beyond the end: what there is.
  const int up = tm_->IndexPosition("UpDate");
  const std::vector<uint32_t> by_date = tm_->IndexRowNumbers(static_cast<size_t>(up));
  ASSERT_EQ(by_date.size(), live.Count());
  // The end lies ten past the input count, so the range is cut at the last position and yields the
  // final two rows in index order.
  f.SetRange(up, live.Count() - 1, live.Count() + 10);
  f.Evaluate(live);
  TZNTBitmap last_two(live.Size());
  last_two.Set(by_date[by_date.size() - 2]);
  last_two.Set(by_date.back());
  EXPECT_EQ(f.Rows(), last_two);
  // Given empty values, AdmitsRow still answers from the positions Evaluate chose: the last row is
  // in, the first is out.
  EXPECT_TRUE(f.AdmitsRow(by_date.back(), TZNTValues{}));
  EXPECT_FALSE(f.AdmitsRow(by_date.front(), TZNTValues{}));
}

}  // namespace
}  // namespace znt
