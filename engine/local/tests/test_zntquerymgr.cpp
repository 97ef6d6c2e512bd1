#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/zntconsts.h"
#include "base/zntdatetime.h"
#include "base/znterror.h"
#include "catalog/tests/catalog_test_util.h"
#include "local/zntcursor.h"
#include "local/zntdbmgr.h"
#include "local/zntrow.h"
#include "local/zntsessionmgr.h"
#include "local/zntstmtmgr.h"

namespace znt {
namespace {

namespace fs = std::filesystem;

template <class F>
EZNTException ErrorOf(F&& action) {
  try {
    action();
  } catch (const EZNTException& e) {
    return e;
  }
  ADD_FAILURE() << "no engine error was raised";
  return EZNTException(0, "");
}

// A result as text: the column names, then one line per row with the
// values separated by "|" ("NULL" for NULL).
struct TResult {
  std::vector<std::string> columns;
  std::vector<std::string> rows;
  std::string plan;
};

enum AccountCol { kAccID = 1, kAccNo, kAccName, kAccType };
enum TransCol { kID = 1, kAccount, kType, kReference, kName, kDate, kIncome, kExpenditure };

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zntquery-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    folder_ = templ;
    engine_.Settings().SetConfigPath(folder_);
    fs::create_directory(folder_ + "/temp");
    engine_.Settings().SetTempTablesPath(folder_ + "/temp");
    engine_.Start();
    session_ = std::make_unique<TZNTLocalSessionManager>(engine_);
    session_->StartSession("host:1", "Q", "");
    session_->Login("Administrator", "Quexpinado");
    auto& config = static_cast<TZNTLocalDatabaseManager&>(
        session_->OpenDatabase("Configuration", TZNTOpenMode::Shared));
    config.PrepareStatement("CREATE DATABASE FynDB PATH '" + folder_ + "/Info'")->Execute();
    db_ = &static_cast<TZNTLocalDatabaseManager&>(
        session_->OpenDatabase("FynDB", TZNTOpenMode::Shared));
    for (const std::string* sql : {&test::kAccounts, &test::kTransactions}) Exec(*sql);
    Exec(R"(CREATE INDEX "Account" ON "Transactions" ("_fkAccounts" ASC))");
    Exec(R"(CREATE INDEX "Name" ON "Transactions" ("_Name" COLLATE "ANSI_CI"))");
  }
  void TearDown() override {
    session_.reset();
    engine_.Stop();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void Exec(const std::string& sql) { db_->PrepareStatement(sql)->Execute(); }

  TResult Query(const std::string& sql, bool plan = false) {
    std::unique_ptr<TZNTStatementManager> st = db_->PrepareStatement(sql);
    st->plan_wanted = plan;
    st->Execute();
    TResult r;
    r.plan = st->PlanText();
    std::unique_ptr<TZNTCursor> c = static_cast<TZNTLocalStatementManager&>(*st).TakeResult();
    auto& local = static_cast<TZNTLocalCursor&>(*c);
    const TZNTBaseTable& table = local.Table().Table();
    for (const TZNTColumn& col : table.columns)
      if (!col.Hidden()) r.columns.push_back(col.Name());
    for (bool on = c->First(); on; on = c->Next()) {
      std::string line;
      const TZNTValues& v = c->CurrentRow().values;
      for (size_t i = 1; i <= r.columns.size(); ++i) {
        if (i > 1) line += "|";
        line += v[i].IsNull() ? "NULL" : v[i].AsString();
      }
      r.rows.push_back(line);
    }
    return r;
  }
  using Rows = std::vector<std::string>;

  void AddAccount(const std::string& no, const std::string& name, const std::string& type) {
    TZNTTableManager& t = db_->OpenTable("Accounts");
    TZNTValues row = t.NewRow();
    row[kAccNo].SetString(no);
    row[kAccName].SetString(name);
    row[kAccType].SetString(type);
    t.Insert(row);
    db_->CloseTable(t);
  }
  void AddTransaction(int account, const std::string& type, const std::string& name, int64_t income,
                      int32_t day = 46000) {
    TZNTTableManager& t = db_->OpenTable("Transactions");
    TZNTValues row = t.NewRow();
    row[kAccount].SetInteger(account);
    row[kType].SetString(type);
    row[kName].SetString(name);
    row[kDate].SetDate(day);
    row[kIncome].SetDecimal(income * 10000);
    // The check "Value" wants one of the two amounts.
    row[kExpenditure].SetDecimal(income == 0 ? 7000000 : 0);
    t.Insert(row);
    db_->CloseTable(t);
  }
  void Fill() {
    AddAccount("100", "Main", "Bank Account");
    AddAccount("200", "Purse", "CASH");
    AddAccount("300", "Visa", "Credit Card");
    AddTransaction(1, "Deposit", "Salary", 1000);
    AddTransaction(1, "Cheque", "Rent", 0);
    AddTransaction(2, "ATM", "Self", 50);
    AddTransaction(1, "Deposit", "Bonus", 200);
    AddTransaction(2, "Cheque", "Shop", 5);
  }

  std::string folder_;
  TZNTEngineManager engine_;
  std::unique_ptr<TZNTLocalSessionManager> session_;
  TZNTLocalDatabaseManager* db_ = nullptr;
};

TEST_F(QueryTest, AggregatesOverNoRowsAndTheirNames) {
  TResult count = Query("SELECT COUNT(*) FROM Transactions");
  EXPECT_EQ(count.columns, (std::vector<std::string>{"COUNT of ALL"}));
  EXPECT_EQ(count.rows, (Rows{"0"}));
  TResult sum = Query("SELECT SUM(_Income), SUM(COALESCE(_Income,0)) AS _Income FROM Transactions "
                      "WHERE _fkAccounts = 9");
  EXPECT_EQ(sum.columns, (std::vector<std::string>{"SUM of _Income", "_Income"}));
  EXPECT_EQ(sum.rows, (Rows{"NULL|NULL"}));
  EXPECT_TRUE(Query("SELECT _Type, COUNT(*) FROM Transactions GROUP BY _Type").rows.empty());

  Fill();
  EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions").rows, (Rows{"5"}));
  EXPECT_EQ(Query("SELECT SUM(_Income), COUNT(_Name), MAX(_Name) FROM Transactions WHERE "
                  "_fkAccounts = 1")
                .rows,
            (Rows{"1200|3|Salary"}));
}

TEST_F(QueryTest, ResultColumnNamesAreMadeUnique) {
  Fill();
  TResult r = Query("SELECT A._Name, T._Name, _Income + 1, _Income * 2, T._Name AS X FROM Accounts A "
                    "JOIN Transactions T ON T._fkAccounts = A._ID WHERE T._ID = 1");
  EXPECT_EQ(r.columns,
            (std::vector<std::string>{"_Name", "_Name1", "Expression", "Expression1", "X"}));
  EXPECT_EQ(r.rows, (Rows{"Main|Salary|1001|2000|Salary"}));
}

TEST_F(QueryTest, JoinsKeepOrDropUnmatchedRows) {
  Fill();
  EXPECT_EQ(Query("SELECT A._Name, T._Name FROM Accounts A LEFT JOIN Transactions T ON "
                  "T._fkAccounts = A._ID AND T._Type = 'ATM'")
                .rows,
            (Rows{"Main|NULL", "Purse|Self", "Visa|NULL"}));
  EXPECT_EQ(Query("SELECT A._Name, T._Name FROM Accounts A JOIN Transactions T ON "
                  "T._fkAccounts = A._ID AND T._Type = 'ATM'")
                .rows,
            (Rows{"Purse|Self"}));
  // A WHERE condition on the outer-joined table sees its NULL row.
  EXPECT_EQ(Query("SELECT A._Name FROM Accounts A LEFT JOIN Transactions T ON T._fkAccounts = "
                  "A._ID WHERE T._ID IS NULL")
                .rows,
            (Rows{"Visa"}));
  EXPECT_EQ(Query("SELECT A._Name, T._Name FROM Transactions T RIGHT JOIN Accounts A ON "
                  "T._fkAccounts = A._ID WHERE A._ID = 3")
                .rows,
            (Rows{"Visa|NULL"}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM Accounts, Transactions").rows, (Rows{"15"}));
}

TEST_F(QueryTest, DistinctKeepsFirstOccurrenceOrderAndOrderByUsesCollations) {
  Fill();
  EXPECT_EQ(Query("SELECT DISTINCT _Type FROM Transactions").rows,
            (Rows{"Deposit", "Cheque", "ATM"}));
  AddAccount("400", "alpha", "cash");
  EXPECT_EQ(Query("SELECT _ID, _Type, _AccNo, _Name FROM Accounts WHERE _ID <> 5 ORDER BY "
                  "_Type, _Name")
                .rows,
            (Rows{"1|Bank Account|100|Main", "4|cash|400|alpha", "2|CASH|200|Purse",
                  "3|Credit Card|300|Visa"}));
  // The account type compares without letter case.
  EXPECT_EQ(Query("SELECT _Name FROM Accounts WHERE _Type = 'cash' ORDER BY _Name").rows,
            (Rows{"alpha", "Purse"}));
  EXPECT_EQ(Query("SELECT _Name FROM Transactions ORDER BY _Income DESC, _Name").rows,
            (Rows{"Salary", "Bonus", "Self", "Shop", "Rent"}));
  EXPECT_EQ(Query("SELECT _Type, SUM(_Income) AS Total FROM Transactions GROUP BY _Type").rows,
            (Rows{"ATM|50", "Cheque|5", "Deposit|1200"}));
  EXPECT_EQ(Query("SELECT _Type, SUM(_Income) FROM Transactions GROUP BY _Type HAVING "
                  "SUM(_Income) > 10 ORDER BY SUM(_Income) DESC")
                .rows.size(),
            2u);
}

TEST_F(QueryTest, OrderByNumbersOrderBySelectItems) {
  Fill();
  EXPECT_EQ(Query("SELECT _Name, _Income FROM Transactions ORDER BY 2 DESC, 1").rows,
            (Rows{"Salary|1000", "Bonus|200", "Self|50", "Shop|5", "Rent|0"}));
  // The number names an item that is an expression, and one among the
  // columns * stands for.
  EXPECT_EQ(Query("SELECT _ID, _Income * -1 FROM Transactions WHERE _Income > 0 ORDER BY 2").rows,
            (Rows{"1|-1000", "4|-200", "3|-50", "5|-5"}));
  EXPECT_EQ(Query("SELECT * FROM Accounts ORDER BY 3 DESC").rows.front().substr(0, 6), "3|300|");
  EXPECT_EQ(Query("SELECT _Type, COUNT(*) FROM Transactions GROUP BY _Type ORDER BY 2 DESC, 1").rows,
            (Rows{"Cheque|2", "Deposit|2", "ATM|1"}));
  EXPECT_EQ(Query("SELECT _fkAccounts FROM Transactions UNION SELECT _ID FROM Accounts ORDER BY 1 "
                  "DESC")
                .rows,
            (Rows{"3", "2", "1"}));
  // In parentheses it is a constant again: every row ties, the order is the
  // order the rows were made in.
  EXPECT_EQ(Query("SELECT _ID FROM Transactions ORDER BY (1) DESC").rows,
            (Rows{"1", "2", "3", "4", "5"}));
  EZNTException e = ErrorOf([&] { Query("SELECT _ID FROM Transactions ORDER BY 2"); });
  EXPECT_EQ(e.ErrorCode(), 700);
  EXPECT_NE(e.ErrorMessage().find("the ORDER BY column number must be between 1 and 1"),
            std::string::npos);
}

// Every kind of ORDER BY item: NULL before any value (so last when
// descending), numbers, dates, booleans and text by their own rules, and
// rows that tie in the order they were made.
TEST_F(QueryTest, OrderByPutsNullFirstAndKeepsTiesInTheOrderMade) {
  Fill();
  AddTransaction(3, "ATM", "salary", 50, 45000);
  Exec("UPDATE Transactions SET _Reference = 'r' || CAST(_ID AS VARCHAR(5)), _Reconciled = TRUE "
       "WHERE _ID IN (1, 4)");
  Exec("UPDATE Transactions SET _Reconciled = NULL WHERE _ID = 2");
  Exec("UPDATE Transactions SET _Reference = 'R9' WHERE _ID = 5");
  const struct {
    const char* order;
    Rows ids;
  } cases[] = {
      {"_Reference", {"2", "3", "6", "1", "4", "5"}},
      {"_Reference DESC", {"5", "4", "1", "2", "3", "6"}},
      {"_Reconciled", {"2", "3", "5", "6", "1", "4"}},
      {"_Reconciled DESC, _Date", {"1", "4", "6", "3", "5", "2"}},
      {"_Date, _Income DESC", {"6", "1", "4", "3", "5", "2"}},
      {"_Income, _Name DESC", {"2", "5", "3", "6", "4", "1"}},
      {"_Name", {"4", "2", "1", "6", "3", "5"}},
      {"_Type DESC, _fkAccounts * -1", {"1", "4", "5", "2", "6", "3"}},
  };
  for (const auto& c : cases) {
    Rows ids;
    for (const std::string& row :
         Query(std::string("SELECT _ID FROM Transactions ORDER BY ") + c.order).rows)
      ids.push_back(row);
    EXPECT_EQ(ids, c.ids) << c.order;
  }
}

// A plain result of numbers and texts keeps its rows column by column until
// they reach the result table; every kind of value must come back as it was,
// NULL and the empty text apart. DISTINCT over rows that are all different
// gives the same rows by way of whole rows of values.
TEST_F(QueryTest, APlainResultGivesBackEveryValueAsADistinctOneDoes) {
  Fill();
  Exec("UPDATE Transactions SET _Reference = '' WHERE _ID = 2");
  Exec("UPDATE Transactions SET _Reference = 'r7', _Reconciled = TRUE WHERE _ID = 3");
  Exec("UPDATE Transactions SET _Reconciled = FALSE WHERE _ID = 4");
  const std::string items =
      " _ID, _Reference, _Reconciled, _Date, _Income, _Expenditure, _Name, "
      "CAST(_ID AS SMALLINT) AS S, CAST(_ID AS BIGINT) * 10000000000 AS B, "
      "CAST('10:30:15' AS TIME) AS T, CAST('2026-12-13 10:30:15' AS TIMESTAMP) AS TS, "
      "CAST(_Type AS CHAR(12)) AS C FROM Transactions";
  for (const char* order : {" ORDER BY _ID DESC", " ORDER BY _Reference, _Name DESC", ""}) {
    SCOPED_TRACE(order);
    const TResult plain = Query("SELECT" + items + order);
    const TResult distinct = Query("SELECT DISTINCT" + items + order);
    ASSERT_EQ(plain.rows.size(), 5u);
    EXPECT_EQ(plain.rows, distinct.rows);
  }
  EXPECT_EQ(Query("SELECT _Reference FROM Transactions ORDER BY _ID").rows,
            (Rows{"NULL", "", "r7", "NULL", "NULL"}));
}

// One table's closing row scan is tested as the rows are read for the
// result: the answers are those of the whole filter, the shortcuts that
// count the filter's rows still get them all, and the progress still ends
// at 100 when the last rows are turned away.
TEST_F(QueryTest, ARowScanTestedWhileReadingAnswersAsTheWholeFilter) {
  Fill();
  Exec("UPDATE Transactions SET _Reconciled = TRUE WHERE _ID IN (1, 5)");
  Exec("UPDATE Transactions SET _Reconciled = NULL WHERE _ID = 4");
  const std::string unreconciled =
      " FROM Transactions WHERE _fkAccounts = 1 AND (_Reconciled IS NULL OR _Reconciled = FALSE)";
  const struct {
    std::string sql;
    Rows rows;
  } cases[] = {
      {"SELECT _ID" + unreconciled, {"2", "4"}},
      {"SELECT SUM(ABS(COALESCE(_Income,0))) + SUM(ABS(COALESCE(_Expenditure,0))) AS B" +
           unreconciled,
       {"900"}},
      {"SELECT SUM(_Income) FROM Transactions WHERE _fkAccounts = 3 AND _Income > 0", {"NULL"}},
      {"SELECT COUNT(*) FROM Transactions WHERE _Income > 20", {"3"}},
      {"SELECT MIN(_Name) FROM Transactions WHERE _Income > 20", {"Bonus"}},
      {"SELECT MAX(_Name) FROM Transactions WHERE _Income > 20", {"Self"}},
      {"SELECT _fkAccounts, COUNT(*) FROM Transactions WHERE _Income > 20 GROUP BY _fkAccounts",
       {"1|2", "2|1"}},
      {"SELECT DISTINCT _Type FROM Transactions WHERE _Income < 100", {"Cheque", "ATM"}},
      {"SELECT _ID FROM Transactions WHERE _Income < 100 ORDER BY _ID DESC RANGE 1 TO 2",
       {"5", "3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Query(c.sql).rows, c.rows) << c.sql;

  TResult planned = Query("SELECT _ID" + unreconciled, true);
  EXPECT_NE(planned.plan.find("[Row scan (Transactions): "), std::string::npos) << planned.plan;
  EXPECT_NE(planned.plan.find("2 row(s) returned"), std::string::npos) << planned.plan;

  // Rows 2 and 5 fail the scan, the last of them last.
  std::unique_ptr<TZNTStatementManager> st =
      db_->PrepareStatement("SELECT _ID FROM Transactions WHERE _Income > 20");
  std::vector<int> seen;
  st->callbacks.progress = [&](int percent) {
    seen.push_back(percent);
    return true;
  };
  st->Execute();
  EXPECT_EQ(st->RowsAffected(), 3);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(QueryTest, RangeSelectsRowsOfTheOrderedResult) {
  Fill();
  EXPECT_EQ(Query("SELECT _ID FROM Transactions ORDER BY _ID RANGE 0 TO 3").rows,
            (Rows{"1", "2", "3"}));
  EXPECT_EQ(Query("SELECT _ID FROM Transactions ORDER BY _ID RANGE 5").rows, (Rows{"5"}));
  EXPECT_EQ(Query("SELECT _ID FROM Transactions RANGE 2 TO 3").rows, (Rows{"2", "3"}));
}

// A conversion error in a row the RANGE end would not reach is still raised:
// the condition is tested on every row before the result is made.
TEST_F(QueryTest, AnErrorInALaterRowIsRaisedWithOrWithoutRange) {
  AddAccount("100", "Main", "Bank Account");
  AddTransaction(1, "Deposit", "5", 10);
  AddTransaction(1, "Deposit", "abc", 10);
  AddTransaction(1, "Deposit", "7", 10);
  for (const char* sql : {"SELECT _ID FROM Transactions WHERE CAST(_Name AS INTEGER) > 0",
                          "SELECT _ID FROM Transactions WHERE CAST(_Name AS INTEGER) > 0 "
                          "RANGE 1 TO 1"})
    EXPECT_EQ(ErrorOf([&] { Query(sql); }).ErrorCode(), 1011) << sql;
}

TEST_F(QueryTest, ConditionsThatAreNullOrConstant) {
  Fill();
  EXPECT_TRUE(Query("SELECT _ID FROM Transactions WHERE 1 = 0").rows.empty());
  EXPECT_EQ(Query("SELECT _ID FROM Transactions WHERE _Reference = 'x' OR _ID = 2").rows,
            (Rows{"2"}));
  EXPECT_EQ(Query("SELECT _ID FROM Transactions WHERE _Income > 100 AND _fkAccounts = 1").rows,
            (Rows{"1", "4"}));
}

// A query reads from each row only the columns it names; a column named in
// one place only (a sub-query, ORDER BY, HAVING, a join's ON) is read all
// the same.
TEST_F(QueryTest, AColumnNamedAnywhereInTheQueryIsReadWithItsRow) {
  Fill();
  struct TCase {
    const char* sql;
    Rows rows;
  };
  const TCase cases[] = {
      {"SELECT A._Name, (SELECT COUNT(*) FROM Transactions T WHERE T._fkAccounts = A._ID) "
       "FROM Accounts A ORDER BY 1",
       {"Main|3", "Purse|2", "Visa|0"}},
      {"SELECT _Name FROM Transactions ORDER BY _Income DESC",
       {"Salary", "Bonus", "Self", "Shop", "Rent"}},
      {"SELECT _Type, COUNT(*) FROM Transactions GROUP BY _Type HAVING SUM(_Income) > 10 "
       "ORDER BY 1",
       {"ATM|1", "Deposit|2"}},
      {"SELECT T._Name, A._AccNo FROM Accounts A JOIN Transactions T ON T._fkAccounts + 0 = A._ID "
       "AND A._Type <> 'CASH' ORDER BY 1",
       {"Bonus|100", "Rent|100", "Salary|100"}},
      {"SELECT X._N FROM (SELECT _Name AS _N, _Income FROM Transactions) X "
       "WHERE X._Income > 100 ORDER BY 1",
       {"Bonus", "Salary"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Query(c.sql).rows, c.rows) << c.sql;
  // A star reads every column of its table.
  EXPECT_EQ(Query("SELECT A.*, T._Name FROM Accounts A JOIN Transactions T ON "
                  "T._fkAccounts = A._ID WHERE T._ID = 3")
                .rows,
            (Rows{"2|200|Purse|CASH|1|NULL|NULL|NULL|NULL|NULL|NULL|Self"}));
}

TEST_F(QueryTest, SubqueriesAndSetOperations) {
  Fill();
  EZNTException e =
      ErrorOf([&] { Query("SELECT _Name FROM Accounts WHERE _ID = (SELECT _fkAccounts FROM "
                          "Transactions WHERE _Type = 'Cheque')"); });
  EXPECT_EQ(e.ErrorCode(), 1011);
  EXPECT_NE(e.ErrorMessage().find("A scalar query can only return a single value"),
            std::string::npos);
  EXPECT_EQ(Query("SELECT _Name FROM Accounts WHERE _ID IN (SELECT _fkAccounts FROM Transactions "
                  "WHERE _Type = 'Cheque')")
                .rows,
            (Rows{"Main", "Purse"}));
  EXPECT_EQ(Query("SELECT _Name FROM Accounts A WHERE EXISTS (SELECT * FROM Transactions T WHERE "
                  "T._fkAccounts = A._ID AND T._Income > 100)")
                .rows,
            (Rows{"Main"}));
  EXPECT_EQ(Query("SELECT _Name FROM Accounts WHERE _ID = (SELECT MAX(_fkAccounts) FROM "
                  "Transactions)")
                .rows,
            (Rows{"Purse"}));
  EXPECT_EQ(Query("SELECT _fkAccounts FROM Transactions UNION SELECT _ID FROM Accounts").rows,
            (Rows{"1", "2", "3"}));
  EXPECT_EQ(Query("SELECT _ID FROM Accounts EXCEPT SELECT _fkAccounts FROM Transactions").rows,
            (Rows{"3"}));
  EXPECT_EQ(Query("SELECT _ID FROM Accounts INTERSECT SELECT _fkAccounts FROM Transactions").rows,
            (Rows{"1", "2"}));
  EXPECT_EQ(Query("SELECT _Type FROM Transactions UNION ALL SELECT _Type FROM Accounts").rows.size(),
            8u);
  EXPECT_EQ(Query("SELECT X._N FROM (SELECT _Name AS _N, _ID FROM Accounts) X WHERE X._ID > 1")
                .rows,
            (Rows{"Purse", "Visa"}));
}

TEST_F(QueryTest, DerivedTablesUnderAStarAndInsideCorrelatedSubqueries) {
  Fill();
  TResult star = Query("SELECT * FROM (SELECT _Name, _ID * 2 FROM Accounts WHERE _ID < 3) X");
  EXPECT_EQ(star.columns, (std::vector<std::string>{"_Name", "Expression"}));
  EXPECT_EQ(star.rows, (Rows{"Main|2", "Purse|4"}));
  EXPECT_EQ(Query("SELECT X.*, A._ID FROM (SELECT _Type FROM Transactions WHERE _ID = 3) X, "
                  "Accounts A WHERE A._ID = 2")
                .rows,
            (Rows{"ATM|2"}));
  // A derived table sees the rows of the query around the one it belongs to.
  EXPECT_EQ(Query("SELECT _Name FROM Accounts A WHERE EXISTS (SELECT * FROM (SELECT _ID FROM "
                  "Transactions T WHERE T._fkAccounts = A._ID AND T._Income > 100) X)")
                .rows,
            (Rows{"Main"}));
  EXPECT_EQ(Query("SELECT _Name, (SELECT COUNT(*) FROM (SELECT _ID FROM Transactions T WHERE "
                  "T._fkAccounts = A._ID) X) FROM Accounts A")
                .rows,
            (Rows{"Main|3", "Purse|2", "Visa|0"}));
}

TEST_F(QueryTest, APlanIsCachedUntilATableChanges) {
  Fill();
  std::unique_ptr<TZNTStatementManager> st =
      db_->PrepareStatement("SELECT _Name FROM Transactions WHERE _fkAccounts = 1");
  st->plan_wanted = true;
  st->Execute();
  const std::string plan = st->PlanText();
  EXPECT_NE(plan.find("SQL Query (Executed by Zentaro 2.02 Build 10)"), std::string::npos);
  EXPECT_NE(plan.find("Source Tables\r\n-------------\r\n\r\nTransactions: 5 rows"),
            std::string::npos);
  EXPECT_NE(plan.find("The following filter condition was applied to the Transactions table:"),
            std::string::npos);
  EXPECT_NE(plan.find("[Index scan (Transactions.Account)"), std::string::npos) << plan;
  EXPECT_NE(plan.find("3 row(s) returned in "), std::string::npos);
  st->Execute();
  EXPECT_EQ(st->PlanText().rfind("================", 0), 0u);
  EXPECT_NE(st->PlanText().find("Cached Execution Plan:"), std::string::npos);
  EXPECT_EQ(st->RowsAffected(), 3);
  AddTransaction(1, "Deposit", "Late", 1);
  st->Execute();
  EXPECT_EQ(st->PlanText().find("Cached Execution Plan:"), std::string::npos);
  EXPECT_EQ(st->RowsAffected(), 4);
}

TEST_F(QueryTest, AResultOfManyCachesOfRowsKeepsEveryRowInOrder) {
  AddAccount("100", "Main", "Bank Account");
  for (int i = 0; i < 60; ++i) AddTransaction(1, "Deposit", "T" + std::to_string(i), i);
  TResult r = Query("SELECT A._ID * 100 + B._ID FROM Transactions A, Transactions B ORDER BY 1 DESC");
  ASSERT_EQ(r.rows.size(), 3600u);
  EXPECT_EQ(r.rows.front(), "6060");
  EXPECT_EQ(r.rows[60], "5960");
  EXPECT_EQ(r.rows.back(), "101");
  EXPECT_TRUE(std::is_sorted(r.rows.rbegin(), r.rows.rend(), [](const std::string& a,
                                                                const std::string& b) {
    return std::stoi(a) < std::stoi(b);
  }));
}

// Past the engine's result memory a plain result goes to a table in the
// temporary folder a sorted run at a time. It must come back as a result
// held in memory does, ties in the order the rows were made; its files
// must never hold the rows in clear, and must go with the result.
TEST_F(QueryTest, AResultPastTheResultMemoryGoesToDiskInSortedRunsAndComesBackTheSame) {
  AddAccount("100", "Main", "Bank Account");
  AddAccount("200", "Purse", "CASH");
  for (int i = 0; i < 240; ++i)
    AddTransaction(1 + i % 2, "Deposit", "Payee " + std::to_string(i % 37), i % 5, 46000 + i % 11);
  const char* queries[] = {
      "SELECT T._Date, A._Name, T._Name, T._Income FROM Transactions T JOIN Accounts A "
      "ON T._fkAccounts = A._ID ORDER BY T._Date DESC, A._Name DESC",
      "SELECT _ID, _Name FROM Transactions ORDER BY _Name",
      "SELECT _ID, _Date FROM Transactions ORDER BY _Income, _Date DESC",
      "SELECT _ID, _Name FROM Transactions WHERE _Income > 1",
  };
  std::vector<Rows> held;
  for (const char* sql : queries) held.push_back(Query(sql).rows);
  auto spill_files = [&] {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder_ + "/temp"))
      if (e.path().filename().string().rfind("__Result", 0) == 0) found.push_back(e.path());
    return found;
  };
  EXPECT_TRUE(spill_files().empty()) << "a small result stays in memory";

  session_->Settings().SetResultMemoryBytes(1500);
  for (size_t q = 0; q < std::size(queries); ++q) {
    EXPECT_EQ(Query(queries[q]).rows, held[q]) << queries[q];
    EXPECT_TRUE(spill_files().empty()) << "the result's files go with it";
  }

  std::unique_ptr<TZNTStatementManager> st = db_->PrepareStatement(queries[0]);
  st->Execute();
  std::unique_ptr<TZNTCursor> c = static_cast<TZNTLocalStatementManager&>(*st).TakeResult();
  ASSERT_FALSE(spill_files().empty());
  for (const fs::path& file : spill_files()) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes.find("Payee"), std::string::npos) << file << " holds the rows in clear";
  }
  c.reset();
  st.reset();
  EXPECT_TRUE(spill_files().empty());

  // A temporary folder that cannot take the table leaves the rows in memory.
  session_->Settings().SetTempTablesPath(folder_ + "/missing");
  EXPECT_EQ(Query(queries[0]).rows, held[0]);
}

// A result's CLOB values live in its own blob file: each must come back
// whole, long ones and NULLs alike, whether the result is held in memory or
// goes to disk.
TEST_F(QueryTest, LongTextInAResultComesBackWhole) {
  Exec("CREATE TABLE Notes (K INTEGER, Body CLOB, CONSTRAINT PK PRIMARY KEY (K))");
  Rows expected;
  for (int k = 1; k <= 30; ++k) {
    const std::string body = k % 7 == 0 ? "" : std::string(40 * k, static_cast<char>('a' + k % 26));
    Exec("INSERT INTO Notes (K, Body) VALUES (" + std::to_string(k) + ", " +
         (body.empty() ? std::string("NULL") : "'" + body + "'") + ")");
    expected.insert(expected.begin(), body.empty() ? "NULL" : body);
  }
  const std::string sql = "SELECT Body FROM Notes WHERE K > 0 ORDER BY K DESC";
  EXPECT_EQ(Query(sql).rows, expected);
  session_->Settings().SetResultMemoryBytes(1500);
  EXPECT_EQ(Query(sql).rows, expected);
}

TEST_F(QueryTest, ResultsAreReusedOnlyWhenNothingButTheirTablesCouldChangeThem) {
  Fill();
  // An uncorrelated sub-query runs once for the statement, not once per row:
  // every row sees the same random number.
  Rows same = Query("SELECT (SELECT RAND(RANGE 1000000000) FROM Accounts WHERE _ID = 1) FROM "
                    "Transactions")
                  .rows;
  ASSERT_EQ(same.size(), 5u);
  EXPECT_EQ(std::count(same.begin(), same.end(), same[0]), 5) << same[0] << " " << same[1];

  // Correlated, also when only a set operation's right member or a nested
  // sub-query reads the enclosing row.
  EXPECT_EQ(Query("SELECT _Name FROM Accounts A WHERE EXISTS (SELECT _ID FROM Accounts WHERE "
                  "1 = 0 UNION SELECT _ID FROM Transactions T WHERE T._fkAccounts = A._ID)")
                .rows,
            (Rows{"Main", "Purse"}));
  EXPECT_EQ(Query("SELECT _Name, (SELECT COUNT(*) FROM Accounts B WHERE EXISTS (SELECT _ID FROM "
                  "Transactions T WHERE T._fkAccounts = B._ID AND B._ID <= A._ID)) FROM Accounts A")
                .rows,
            (Rows{"Main|1", "Purse|2", "Visa|2"}));

  // A statement's parameters, in the statement or in a sub-query, change the
  // result without any table changing.
  for (const char* sql :
       {"SELECT _ID FROM Transactions WHERE _fkAccounts = ?",
        "SELECT _Name FROM Accounts WHERE _ID IN (SELECT _fkAccounts FROM Transactions WHERE "
        "_fkAccounts = ?)"}) {
    std::unique_ptr<TZNTStatementManager> st = db_->PrepareStatement(sql);
    st->Params()[0].SetInteger(1);
    st->Execute();
    const int64_t first = st->RowsAffected();
    st->Params()[0].SetInteger(9);
    st->Execute();
    EXPECT_GT(first, 0) << sql;
    EXPECT_EQ(st->RowsAffected(), 0) << sql;
  }
}

TEST_F(QueryTest, TheSmallerInnerJoinedTableDrivesAndIndexEndsAnswerMinAndMax) {
  Fill();
  const std::string join =
      "SELECT A._Name, T._Name FROM Transactions T JOIN Accounts A ON T._fkAccounts = A._ID";
  TResult r = Query(join, true);
  std::vector<std::string> rows = r.rows;
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (Rows{"Main|Bonus", "Main|Rent", "Main|Salary", "Purse|Self", "Purse|Shop"}));
  EXPECT_NE(r.plan.find("The driver table was the Accounts table"), std::string::npos) << r.plan;
  EXPECT_NE(r.plan.find("The optimizer successfully re-ordered the joins into this more optimal "
                        "order:"),
            std::string::npos);
  EXPECT_NE(r.plan.find("[Index scan (Transactions.Account)]"), std::string::npos) << r.plan;
  TResult declared = Query(join + " NOJOINOPTIMIZE", true);
  EXPECT_NE(declared.plan.find("The driver table was the Transactions table"), std::string::npos);
  EXPECT_NE(declared.plan.find("The NOJOINOPTIMIZE clause was used"), std::string::npos);
  std::vector<std::string> same = declared.rows;
  std::sort(same.begin(), same.end());
  EXPECT_EQ(same, rows);

  EXPECT_EQ(Query("SELECT MAX(_Name) FROM Transactions").rows, (Rows{"Shop"}));
  EXPECT_EQ(Query("SELECT MIN(_Name) FROM Transactions WHERE _fkAccounts = 2").rows, (Rows{"Self"}));
  EXPECT_EQ(Query("SELECT MIN(_fkAccounts) FROM Transactions WHERE _fkAccounts > 1").rows,
            (Rows{"2"}));
  EXPECT_EQ(Query("SELECT MAX(_Name) FROM Transactions WHERE _fkAccounts = 9").rows,
            (Rows{"NULL"}));
}

TEST_F(QueryTest, WhereComparisonsBetweenTablesBecomeJoinConditionsUnlessAnOuterJoinNeedsThem) {
  Exec("CREATE TABLE P (PID INTEGER, PName VARCHAR(10))");
  Exec("CREATE TABLE Q (QID INTEGER, QP INTEGER, QV INTEGER)");
  Exec("CREATE TABLE R (RID INTEGER, RQ INTEGER, RV INTEGER)");
  Exec(R"(CREATE INDEX "QP" ON "Q" ("QP"))");
  for (const char* values : {"1, 'a'", "2, 'b'", "3, 'c'"})
    Exec(std::string("INSERT INTO P VALUES (") + values + ")");
  for (const char* values : {"10, 1, 5", "11, 1, 0", "12, 2, 7", "13, 9, 1"})
    Exec(std::string("INSERT INTO Q VALUES (") + values + ")");
  for (const char* values : {"100, 10, 0", "101, 12, 3", "102, 12, 4", "103, 99, 0"})
    Exec(std::string("INSERT INTO R VALUES (") + values + ")");

  const std::string select = "SELECT P.PName, Q.QID, R.RID FROM ";
  const std::string order = " ORDER BY 1, 2, 3";
  struct TCase {
    const char* comma;  // the join written with commas, its conditions in WHERE
    const char* on;     // the same join with JOIN ... ON
    // NOT (a <> b) is no comparison at the top: it stays a filter of the
    // generated rows, the result as the whole product tested.
    const char* tested;
    // WHERE conjuncts that must stay filters of the generated rows.
    bool keeps_row_filter;
  };
  const TCase cases[] = {
      {"P, Q, R WHERE Q.QP = P.PID AND R.RQ = Q.QID",
       "P JOIN Q ON Q.QP = P.PID JOIN R ON R.RQ = Q.QID",
       "P, Q, R WHERE NOT (Q.QP <> P.PID) AND NOT (R.RQ <> Q.QID)", false},
      // Written against the table order, and a comparison other than =.
      {"R, Q, P WHERE P.PID = Q.QP AND Q.QID = R.RQ AND R.RV > Q.QV - 5",
       "R JOIN Q ON Q.QID = R.RQ JOIN P ON P.PID = Q.QP AND R.RV > Q.QV - 5",
       "R, Q, P WHERE NOT (P.PID <> Q.QP) AND NOT (Q.QID <> R.RQ) AND NOT (R.RV <= Q.QV - 5)",
       false},
      // A constant condition stays the table's filter, an OR a row filter.
      {"P, Q, R WHERE Q.QP = P.PID AND (R.RQ = Q.QID OR R.RV = 4) AND Q.QV > 1",
       "P JOIN Q ON Q.QP = P.PID, R WHERE (R.RQ = Q.QID OR R.RV = 4) AND Q.QV > 1",
       "P, Q, R WHERE NOT (Q.QP <> P.PID) AND (R.RQ = Q.QID OR R.RV = 4) AND Q.QV > 1", true},
      // An inner join followed by a comma.
      {"P JOIN Q ON Q.QP = P.PID, R WHERE R.RQ = Q.QID",
       "P JOIN Q ON Q.QP = P.PID JOIN R ON R.RQ = Q.QID",
       "P JOIN Q ON Q.QP = P.PID, R WHERE NOT (R.RQ <> Q.QID)", false},
  };
  for (const TCase& c : cases) {
    TResult comma = Query(select + c.comma + order, true);
    EXPECT_EQ(comma.rows, Query(select + c.on + order).rows) << c.comma;
    EXPECT_EQ(comma.rows, Query(select + c.tested + order).rows) << c.comma;
    EXPECT_NE(comma.plan.find("table with the WHERE condition:"), std::string::npos) << comma.plan;
    EXPECT_EQ(comma.plan.find("applied to the result set rows") != std::string::npos,
              c.keeps_row_filter)
        << comma.plan;
  }
  EXPECT_EQ(Query(select + cases[0].comma + order).rows,
            (Rows{"a|10|100", "b|12|101", "b|12|102"}));

  TResult comma = Query(select + cases[0].comma + order, true);
  EXPECT_NE(
      comma.plan.find("The P table was joined to the Q table with the WHERE condition:\r\n\r\n"
                      "\"Q\".\"QP\" = \"P\".\"PID\""),
      std::string::npos)
      << comma.plan;
  EXPECT_NE(comma.plan.find("[Index scan (Q.QP)]"), std::string::npos) << comma.plan;
  TResult on = Query(select + cases[0].on + order, true);
  EXPECT_NE(on.plan.find("The P table was joined to the Q table with the inner join expression:"),
            std::string::npos)
      << on.plan;
  EXPECT_EQ(on.plan.find("WHERE condition"), std::string::npos) << on.plan;

  // A table reached by a left outer join keeps the WHERE condition on its
  // joined rows: as its ON condition, P's unmatched rows would come back.
  const std::string outer = "SELECT P.PName, Q.QID FROM P LEFT JOIN Q ON Q.QP = P.PID";
  TResult kept = Query(outer + " WHERE Q.QV < P.PID + 4" + " ORDER BY 1, 2", true);
  EXPECT_EQ(kept.rows, (Rows{"a|11"}));
  EXPECT_NE(kept.plan.find("applied to the result set rows"), std::string::npos) << kept.plan;
  EXPECT_EQ(kept.plan.find("WHERE condition"), std::string::npos) << kept.plan;
  EXPECT_EQ(Query(outer + " AND Q.QV < P.PID + 4 ORDER BY 1, 2").rows,
            (Rows{"a|11", "b|NULL", "c|NULL"}));
  // Nor does a later comma table take a condition naming the outer-joined one.
  TResult after = Query(
      "SELECT P.PName, Q.QID, R.RID FROM P LEFT JOIN Q ON Q.QP = P.PID, R WHERE R.RQ = Q.QID" +
          order,
      true);
  EXPECT_EQ(after.rows, (Rows{"a|10|100", "b|12|101", "b|12|102"}));
  EXPECT_EQ(after.plan.find("WHERE condition"), std::string::npos) << after.plan;
}

TEST_F(QueryTest, UnindexedEqualityJoinsFindEveryMatchAndSeeLaterChanges) {
  // No indexes: each join condition is tested again for every row before it,
  // and looks its value up among the rows grouped at its first test.
  Exec("CREATE TABLE P (PID INTEGER, PDay DATE, PAmount DECIMAL(10,2))");
  Exec("CREATE TABLE Q (QID INTEGER, QP INTEGER, QDay DATE)");
  for (const char* values : {"1, DATE '2026-01-05', 3", "2, DATE '2026-01-06', 3.5",
                             "3, NULL, NULL", "4, DATE '2026-01-05', 4"})
    Exec(std::string("INSERT INTO P VALUES (") + values + ")");
  for (const char* values : {"10, 1, DATE '2026-01-05'", "11, 1, NULL", "12, 2, DATE '2026-01-06'",
                             "13, NULL, DATE '2026-01-05'", "14, 4, DATE '2026-02-01'",
                             "15, 3, NULL", "16, 9, DATE '2026-01-06'"})
    Exec(std::string("INSERT INTO Q VALUES (") + values + ")");
  const std::string order = " ORDER BY 1, 2";
  struct TCase {
    const char* joined;  // an equality join condition
    const char* tested;  // the same as a filter of every combination
    Rows rows;
  };
  const TCase cases[] = {
      {"P JOIN Q ON Q.QP = P.PID", "P, Q WHERE NOT (Q.QP <> P.PID)",
       {"1|10", "1|11", "2|12", "3|15", "4|14"}},
      // Dates, several rows to one value, NULLs on both sides left out.
      {"P JOIN Q ON Q.QDay = P.PDay", "P, Q WHERE NOT (Q.QDay <> P.PDay)",
       {"1|10", "1|13", "2|12", "2|16", "4|10", "4|13"}},
      // A DECIMAL against the INTEGER column compares by its value: 3.5
      // matches nothing, 3 and 4 their rows.
      {"P JOIN Q ON Q.QP = P.PAmount", "P, Q WHERE NOT (Q.QP <> P.PAmount)",
       {"1|15", "4|14"}},
      // An expression of the earlier table.
      {"P, Q WHERE Q.QP = P.PID + 1", "P, Q WHERE NOT (Q.QP <> P.PID + 1)",
       {"1|12", "2|15", "3|14"}},
  };
  for (const TCase& c : cases) {
    const std::string select = "SELECT P.PID, Q.QID FROM ";
    EXPECT_EQ(Query(select + c.joined + order).rows, c.rows) << c.joined;
    EXPECT_EQ(Query(select + c.tested + order).rows, c.rows) << c.tested;
  }

  // A prepared join run again sees the rows added, changed and deleted since.
  std::unique_ptr<TZNTStatementManager> st =
      db_->PrepareStatement("SELECT P.PID, Q.QID FROM P JOIN Q ON Q.QP = P.PID" + order);
  auto run = [&] {
    st->Execute();
    Rows rows;
    std::unique_ptr<TZNTCursor> c = static_cast<TZNTLocalStatementManager&>(*st).TakeResult();
    for (bool on = c->First(); on; on = c->Next())
      rows.push_back(c->CurrentRow().values[1].AsString() + "|" +
                     c->CurrentRow().values[2].AsString());
    return rows;
  };
  EXPECT_EQ(run(), cases[0].rows);
  // The same rows with a changed value first, then others.
  Exec("UPDATE Q SET QP = 4 WHERE QID = 10");
  EXPECT_EQ(run(), (Rows{"1|11", "2|12", "3|15", "4|10", "4|14"}));
  Exec("INSERT INTO Q VALUES (17, 2, NULL)");
  Exec("DELETE FROM Q WHERE QID = 15");
  EXPECT_EQ(run(), (Rows{"1|11", "2|12", "2|17", "4|10", "4|14"}));
}

TEST_F(QueryTest, ConditionsAnsweredFromAnIndexNeverAdmitDeletedRows) {
  Fill();
  for (int i = 0; i < 6; ++i) AddTransaction(1 + i % 2, "ATM", "Cash " + std::to_string(i), i);
  // Deleted rows keep their old values in the row file until reused.
  Exec("DELETE FROM Transactions WHERE _Name IN ('Salary', 'Cash 1', 'Cash 4')");
  struct TCase {
    const char* indexed;  // answered from the index on _fkAccounts (or _Name)
    const char* read;     // the same condition tested on every row
  };
  const TCase cases[] = {
      {"_fkAccounts = 1", "_fkAccounts + 0 = 1"},
      {"_fkAccounts = 2 AND _Type = 'ATM'", "_fkAccounts + 0 = 2 AND _Type = 'ATM'"},
      {"_fkAccounts = 1 OR _Name = 'Shop'", "_fkAccounts + 0 = 1 OR _Name || '' = 'Shop'"},
      {"_fkAccounts IN (1, 2) AND _Income > 0", "_fkAccounts + 0 IN (1, 2) AND _Income > 0"},
  };
  for (const TCase& c : cases) {
    for (const char* select : {"SELECT _Name FROM Transactions WHERE ",
                               "SELECT COUNT(*), SUM(_Income) FROM Transactions WHERE "}) {
      const TResult indexed = Query(select + std::string(c.indexed) + " ORDER BY 1", true);
      EXPECT_NE(indexed.plan.find("[Index scan (Transactions."), std::string::npos) << indexed.plan;
      EXPECT_EQ(indexed.rows, Query(select + std::string(c.read) + " ORDER BY 1").rows)
          << c.indexed;
    }
  }
  EXPECT_EQ(Query("SELECT _Name FROM Transactions WHERE _fkAccounts = 1 ORDER BY 1").rows,
            (Rows{"Bonus", "Cash 0", "Cash 2", "Rent"}));
  // A change visits the admitted live rows only.
  std::unique_ptr<TZNTStatementManager> update =
      db_->PrepareStatement("UPDATE Transactions SET _Reference = 'x' WHERE _fkAccounts = 2");
  update->Execute();
  EXPECT_EQ(update->RowsAffected(), 4);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM Transactions WHERE _Reference = 'x'").rows, (Rows{"4"}));
}

TEST_F(QueryTest, DistinctOfAnIndexedColumnKeepsTheFirstRowOfEachValue) {
  // _Name has an ANSI_CI index: DISTINCT reads the lowest-numbered row of
  // each run of equal keys, and must answer as a scan of every row does.
  Fill();
  for (const char* name : {"SHOP", "salary", "Rent", "shop", "Zed"})
    AddTransaction(3, "ATM", name, 1);
  {
    TZNTTableManager& t = db_->OpenTable("Transactions");
    TZNTValues row = t.NewRow();
    row[kAccount].SetInteger(3);
    row[kType].SetString("ATM");
    row[kDate].SetDate(46000);
    row[kIncome].SetDecimal(10000);
    row[kExpenditure].SetDecimal(0);
    t.Insert(row);  // a NULL name, once
    t.Insert(row);
    db_->CloseTable(t);
  }
  const std::string indexed = "SELECT DISTINCT _Name FROM Transactions";
  const std::string scanned = "SELECT DISTINCT _Name FROM Transactions WHERE _ID > 0";
  EXPECT_EQ(Query(indexed).rows,
            (Rows{"Salary", "Rent", "Self", "Bonus", "Shop", "Zed", "NULL"}));
  EXPECT_EQ(Query(indexed).rows, Query(scanned).rows);
  // The first row of a value deleted, its next row's text comes first; a row
  // put in the freed place comes before it.
  Exec("DELETE FROM Transactions WHERE _Name = 'Salary' AND _fkAccounts = 1");
  Exec("DELETE FROM Transactions WHERE _Name = 'Shop' AND _fkAccounts = 2");
  EXPECT_EQ(Query(indexed).rows, (Rows{"Rent", "Self", "Bonus", "SHOP", "salary", "Zed", "NULL"}));
  AddTransaction(1, "Deposit", "SALARY", 5);
  EXPECT_EQ(Query(indexed).rows, Query(scanned).rows);
  EXPECT_EQ(Query(indexed + " ORDER BY 1 DESC").rows, Query(scanned + " ORDER BY 1 DESC").rows);

  // Runs of one value over several leaves, their spellings mixed: a run
  // goes on across a page's end, and its first row's spelling comes back.
  {
    TZNTTableManager& t = db_->OpenTable("Transactions");
    TZNTValues row = t.NewRow();
    for (int i = 0; i < 700; ++i) {
      row[kAccount].SetInteger(1 + i % 3);
      row[kType].SetString("ATM");
      row[kName].SetString((i % 7 == 3 ? "payee " : "Payee ") + std::to_string(i % 150));
      row[kDate].SetDate(46000 + i % 28);
      row[kIncome].SetDecimal(10000);
      row[kExpenditure].SetDecimal(0);
      t.Insert(row);
    }
    db_->CloseTable(t);
  }
  EXPECT_EQ(Query(indexed).rows, Query(scanned).rows);
  EXPECT_EQ(Query(indexed).rows.size(), 157u);
}

}  // namespace
}  // namespace znt
