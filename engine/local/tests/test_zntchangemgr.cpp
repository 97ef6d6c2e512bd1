// INSERT, UPDATE and DELETE run through prepared statements against the
// program's four tables (with their indexes and triggers) and small tables
// of their own: triggers, generated values, the checks, statement
// transactions, progress and plans. Results are read back through the table
// manager.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/zntconsts.h"
#include "base/znterror.h"
#include "catalog/tests/catalog_test_util.h"
#include "catalog/zntobjmgr.h"
#include "local/zntdbmgr.h"
#include "local/zntrow.h"
#include "local/zntsessionmgr.h"
#include "local/zntstmtmgr.h"
#include "local/tests/local_test_util.h"
#include "sql/zntbind.h"
#include "sql/zntexpr.h"
#include "storage/zntfaultfilemgr.h"
#include "storage/zntlockmgr.h"
#include "storage/zntmemfilemgr.h"
#include "storage/zntrowsetmgr.h"
#include "storage/tests/storage_test_util.h"

namespace znt {
namespace {

namespace fs = std::filesystem;
using TRow = std::map<std::string, std::string>;

// A session with the database "FynDB" created and open in a folder of its
// own.
class ChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zntchange-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    folder_ = templ;
    engine_.Settings().SetConfigPath(folder_);
    engine_.Start();
    Connect(true);
  }
  void TearDown() override {
    session_.reset();
    engine_.Stop();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void Connect(bool create) {
    session_ = std::make_unique<TZNTLocalSessionManager>(engine_);
    session_->StartSession("host:1", "C", "");
    session_->Login("Administrator", "Quexpinado");
    session_->SetLogMessageHandler([this](const std::string& t) { logged_.push_back(t); });
    if (create) {
      auto& config = static_cast<TZNTLocalDatabaseManager&>(
          session_->OpenDatabase("Configuration", TZNTOpenMode::Shared));
      config.PrepareStatement("CREATE DATABASE FynDB PATH '" + folder_ + "/Info'")->Execute();
    }
    db_ = &static_cast<TZNTLocalDatabaseManager&>(
        session_->OpenDatabase("FynDB", TZNTOpenMode::Shared));
  }
  // Closes everything, as at the end of the program, and connects again.
  void Reconnect() {
    session_.reset();
    Connect(false);
  }

  // The program's four tables, then their indexes and triggers, as the
  // program sends them.
  void Banks() {
    const test::TProgramTable* banks[] = {&test::AnalysisCodesTable(), &test::AccountsTable(),
                                          &test::TransactionsTable(), &test::RepeatsTable()};
    for (const test::TProgramTable* bank : banks) Exec(bank->create);
    for (const test::TProgramTable* bank : banks) {
      for (const std::string& sql : bank->indexes) Exec(sql);
      for (const std::string& sql : bank->triggers) Exec(sql);
    }
  }

  // Runs `sql` with `params` as the values of its ?; returns the rows
  // affected.
  int64_t Exec(const std::string& sql, const std::vector<std::string>& params = {}) {
    std::unique_ptr<TZNTStatementManager> st = db_->PrepareStatement(sql);
    for (size_t i = 0; i < params.size(); ++i) st->Params()[i].SetString(params[i]);
    st->Execute();
    return st->RowsAffected();
  }
  EZNTException ErrorOf(const std::string& sql) {
    try {
      Exec(sql);
    } catch (const EZNTException& e) {
      return e;
    }
    ADD_FAILURE() << "no engine error for " << sql;
    return EZNTException(0, "");
  }

  // Every row of `table` in physical order, column name to text ("NULL"),
  // __RowID left out.
  std::vector<TRow> Rows(const std::string& table) {
    TZNTTableManager& t = db_->OpenTable(table);
    std::vector<uint32_t> numbers;
    {
      TZNTTableManager::TReadScope scope(t);
      TZNTRowsetNavigator nav(t.Rows());
      for (bool more = nav.First(); more; more = nav.Next()) numbers.push_back(nav.RowNumber());
    }
    std::vector<TRow> out;
    for (uint32_t n : numbers) {
      TZNTValues row;
      t.ReadRow(n, row);
      TRow r;
      for (size_t i = 1; i < row.Count(); ++i)
        r[row[i].Name()] = row[i].IsNull() ? "NULL" : row[i].AsString();
      out.push_back(std::move(r));
    }
    EXPECT_EQ(t.VerifyInvariants(), "");
    db_->CloseTable(t);
    return out;
  }
  // Column `column` of every row of `table`.
  std::vector<std::string> Column(const std::string& table, const std::string& column) {
    std::vector<std::string> out;
    for (TRow& r : Rows(table)) out.push_back(r[column]);
    return out;
  }

  std::string folder_;
  TZNTEngineManager engine_;
  std::unique_ptr<TZNTLocalSessionManager> session_;
  TZNTLocalDatabaseManager* db_ = nullptr;
  std::vector<std::string> logged_;
};

TEST_F(ChangeTest, BankTriggersTidyTextOnInsertAndUpdate) {
  Banks();
  EXPECT_EQ(Exec("INSERT INTO AnalysisCodes VALUES ('food ')"), 1);
  EXPECT_EQ(Column("AnalysisCodes", "_ID"), (std::vector<std::string>{"FOOD"}));

  Exec("INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES ('  Bob  ', 'Main  ', 'Bank')");
  std::vector<TRow> accounts = Rows("Accounts");
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0]["_AccNo"], "  Bob");
  EXPECT_EQ(accounts[0]["_Name"], "Main");
  EXPECT_EQ(accounts[0]["_Adjustor"], "1");  // the column default

  Exec("INSERT INTO Repeats (_Frequency, _Name) VALUES ('monthly', NULL)");
  std::vector<TRow> repeats = Rows("Repeats");
  ASSERT_EQ(repeats.size(), 1u);
  EXPECT_EQ(repeats[0]["_Frequency"], "MONTHLY");
  EXPECT_EQ(repeats[0]["_Name"], "NULL");
  EXPECT_EQ(repeats[0]["_Reference"], "NULL");

  // The update trigger tidies an assigned value the same way.
  EXPECT_EQ(Exec("UPDATE Accounts SET _Name = 'Savings   ' WHERE _AccNo = '  Bob'"), 1);
  EXPECT_EQ(Column("Accounts", "_Name"), (std::vector<std::string>{"Savings"}));
  EXPECT_EQ(Exec("UPDATE AnalysisCodes SET _ID = 'rent' WHERE _ID = 'food'"), 1);
  EXPECT_EQ(Column("AnalysisCodes", "_ID"), (std::vector<std::string>{"RENT"}));
}

TEST_F(ChangeTest, TheCheckOfTransactionsRefusesOnlyFalse) {
  Banks();
  Exec("INSERT INTO Transactions (_Date, _Income, _Expenditure) VALUES (DATE '2025-01-02', 0, "
       "12.50)");
  EZNTException e = ErrorOf(
      "INSERT INTO Transactions (_Date, _Income, _Expenditure) VALUES (DATE '2025-01-02', 0, 0)");
  EXPECT_EQ(e.ErrorCode(), err::Constraint);
  EXPECT_EQ(e.ErrorMessage(),
            "The check constraint Value for the table Transactions has been violated (Check "
            "expression evaluated to False)");
  // NULL is not FALSE.
  Exec("INSERT INTO Transactions (_Date) VALUES (DATE '2025-01-03')");
  EXPECT_EQ(Column("Transactions", "_Expenditure"), (std::vector<std::string>{"12.5", "NULL"}));
  // An update is checked as well, and refused before anything is written.
  e = ErrorOf("UPDATE Transactions SET _Expenditure = 0 WHERE _Income = 0");
  EXPECT_EQ(e.ErrorCode(), err::Constraint);
  EXPECT_EQ(Column("Transactions", "_Expenditure"), (std::vector<std::string>{"12.5", "NULL"}));
}

TEST_F(ChangeTest, KeysNotNullIdentityAndDefaults) {
  Banks();
  Exec("INSERT INTO AnalysisCodes VALUES ('Food')");
  EZNTException e = ErrorOf("INSERT INTO AnalysisCodes VALUES ('fOOD  ')");
  EXPECT_EQ(e.ErrorMessage(),
            "The primary key constraint PK for the table AnalysisCodes has been violated "
            "(Duplicate key FOOD found)");
  EXPECT_EQ(Column("AnalysisCodes", "_ID"), (std::vector<std::string>{"FOOD"}));

  e = ErrorOf("INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES (NULL, 'A', 'B')");
  EXPECT_EQ(e.ErrorCode(), err::Constraint);
  EXPECT_EQ(e.ErrorMessage(), "The column _AccNo in the table Accounts cannot be NULL");

  for (int i = 0; i < 3; ++i)
    Exec("INSERT INTO Transactions (_Date, _Income) VALUES (DATE '2025-01-02', 5)");
  EXPECT_EQ(Column("Transactions", "_ID"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Column("Transactions", "_Reconciled"),
            (std::vector<std::string>{"FALSE", "FALSE", "FALSE"}));
  EXPECT_EQ(Exec("DELETE FROM Transactions WHERE _ID >= 2"), 2);
  Exec("INSERT INTO Transactions (_Date, _Income, _Reconciled) VALUES (DATE '2025-01-02', 5, "
       "NULL)");
  // Deleted identity values are not handed out again; a NULL given for a
  // column with a default takes the default.
  EXPECT_EQ(Column("Transactions", "_ID"), (std::vector<std::string>{"1", "4"}));
  EXPECT_EQ(Column("Transactions", "_Reconciled"), (std::vector<std::string>{"FALSE", "FALSE"}));
  // An update leaves defaults alone: NULL stays NULL.
  EXPECT_EQ(Exec("UPDATE Transactions SET _Reconciled = NULL WHERE _ID = 4"), 1);
  EXPECT_EQ(Column("Transactions", "_Reconciled"), (std::vector<std::string>{"FALSE", "NULL"}));
}

// A small table of two integers with an index on B.
class PairTest : public ChangeTest {
 protected:
  void SetUp() override {
    ChangeTest::SetUp();
    Exec("CREATE TABLE T (K INTEGER, A INTEGER, B INTEGER, CONSTRAINT PK PRIMARY KEY (K))");
    Exec("CREATE INDEX BIdx ON T (B)");
  }
  void Fill(int rows) {
    for (int k = 1; k <= rows; ++k)
      Exec("INSERT INTO T VALUES (?, ?, ?)",
           {std::to_string(k), std::to_string(10 * k), std::to_string(100 * k)});
  }
};

TEST_F(PairTest, LaterAssignmentsSeeEarlierOnes) {
  Fill(2);
  EXPECT_EQ(Exec("UPDATE T SET A = B, B = A"), 2);
  EXPECT_EQ(Column("T", "A"), (std::vector<std::string>{"100", "200"}));
  EXPECT_EQ(Column("T", "B"), (std::vector<std::string>{"100", "200"}));
}

TEST_F(PairTest, WhereAndParametersCountTheRowsAffected) {
  Fill(5);
  // Through the index on B, with a parameter.
  EXPECT_EQ(Exec("UPDATE T SET A = A + 1 WHERE B >= ?", {"300"}), 3);
  EXPECT_EQ(Column("T", "A"), (std::vector<std::string>{"10", "20", "31", "41", "51"}));
  EXPECT_EQ(Exec("UPDATE T SET A = 0 WHERE B = 999"), 0);
  // A condition with a part the table cannot answer alone.
  EXPECT_EQ(Exec("DELETE FROM T WHERE B > 100 AND CURRENT_USER = 'Administrator' AND K < 4"), 2);
  EXPECT_EQ(Column("T", "K"), (std::vector<std::string>{"1", "4", "5"}));
  EXPECT_EQ(Exec("DELETE FROM T WHERE K = ?", {"4"}), 1);
  EXPECT_EQ(Exec("DELETE FROM T WHERE K = 4"), 0);
  // Assigning what is stored changes nothing.
  EXPECT_EQ(Exec("UPDATE T SET A = A"), 0);
  EXPECT_EQ(Exec("DELETE FROM T"), 2);
  EXPECT_TRUE(Rows("T").empty());
}

TEST_F(PairTest, ConversionErrorsNameTheColumn) {
  Exec("CREATE TABLE S (Small SMALLINT, Short VARCHAR(3))");
  for (const char* sql : {"INSERT INTO S (Small) VALUES (40000)",
                          "INSERT INTO S (Short) VALUES ('abc' || 'def')"}) {
    EZNTException e = ErrorOf(sql);
    EXPECT_EQ(e.ErrorCode(), err::Value) << sql;
    EXPECT_EQ(e.ErrorMessage().rfind("An error occurred with the column ", 0), 0u)
        << e.ErrorMessage();
  }
  EXPECT_TRUE(Rows("S").empty());
}

TEST_F(PairTest, InsertFromAQueryCopiesEveryRow) {
  Fill(3);
  Exec("CREATE TABLE U (K INTEGER, S INTEGER)");
  EXPECT_EQ(Exec("INSERT INTO U SELECT K, A + B FROM T WHERE K > 1"), 2);
  EXPECT_EQ(Column("U", "S"), (std::vector<std::string>{"220", "330"}));
  // A query over the target table sees only the rows from before.
  EXPECT_EQ(Exec("INSERT INTO U (K, S) SELECT K + 10, S FROM U"), 2);
  EXPECT_EQ(Column("U", "K"), (std::vector<std::string>{"2", "3", "12", "13"}));
}

TEST_F(PairTest, ProgressStopKeepsTheRowsChangedBefore) {
  Fill(10);
  std::unique_ptr<TZNTStatementManager> st = db_->PrepareStatement("UPDATE T SET A = -1");
  std::vector<int> seen;
  st->callbacks.progress = [&](int percent) {
    seen.push_back(percent);
    return percent < 30;
  };
  st->Execute();
  EXPECT_EQ(st->RowsAffected(), 3);
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30}));
  Reconnect();
  EXPECT_EQ(Column("T", "A"),
            (std::vector<std::string>{"-1", "-1", "-1", "40", "50", "60", "70", "80", "90", "100"}));
}

// A statement that fails after more rows than the row cache holds changes
// nothing: its earlier rows are not left behind.
TEST_F(PairTest, AStatementThatFailsLateLeavesEveryRowAsItWas) {
  Exec("CREATE TABLE U (K INTEGER, A INTEGER NOT NULL, CONSTRAINT PK PRIMARY KEY (K))");
  Exec("INSERT INTO U VALUES (1, 1)");
  // Doubling up to 2048 rows, so the failing row comes long after the first
  // row-cache count.
  for (int i = 0; i < 11; ++i) Exec("INSERT INTO U SELECT K + (SELECT COUNT(*) FROM U), 1 FROM U");
  const std::vector<std::string> before = Column("U", "A");
  ASSERT_EQ(before.size(), 2048u);
  EZNTException e = ErrorOf("UPDATE U SET A = CASE WHEN K = 2000 THEN NULL ELSE A + 1 END");
  EXPECT_EQ(e.ErrorCode(), err::Constraint);
  EXPECT_EQ(Column("U", "A"), before);
  Reconnect();
  EXPECT_EQ(Column("U", "A"), before);
}

TEST_F(PairTest, PlanTextNamesTheTargetAndTheFilter) {
  Fill(3);
  std::unique_ptr<TZNTStatementManager> st =
      db_->PrepareStatement("DELETE FROM T WHERE B = 200 AND CURRENT_USER = 'x'");
  st->plan_wanted = true;
  st->Execute();
  const std::string plan = st->PlanText();
  EXPECT_NE(plan.find("SQL Delete (Executed by"), std::string::npos) << plan;
  EXPECT_NE(plan.find("Target Table\r\n------------\r\n\r\nT: 3 rows\r\n"), std::string::npos)
      << plan;
  EXPECT_NE(plan.find("Filtering\r\n---------\r\n\r\nThe following filter condition was applied "
                      "to the T table:\r\n\r\n"),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("The following filter condition was applied to the result set rows as they "
                      "were\r\ngenerated:\r\n\r\nCURRENT_USER = 'x'"),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("0 row(s) deleted in"), std::string::npos) << plan;
}

TEST_F(ChangeTest, GeneratedColumnsAndDefaults) {
  Exec("CREATE TABLE G (A INTEGER, D INTEGER GENERATED ALWAYS AS (A * 2), "
       "W VARCHAR(10) DEFAULT 'none', I INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 10, "
       "INCREMENT BY 5))");
  Exec("INSERT INTO G (A, D, W) VALUES (3, 100, NULL)");
  Exec("INSERT INTO G (A, W, I) VALUES (4, 'x', 1)");
  Exec("UPDATE G SET A = 7 WHERE A = 3");
  std::vector<TRow> rows = Rows("G");
  ASSERT_EQ(rows.size(), 2u);
  // GENERATED ALWAYS AS replaces what was given and follows an update.
  EXPECT_EQ(rows[0]["D"], "14");
  EXPECT_EQ(rows[0]["W"], "none");
  EXPECT_EQ(rows[0]["I"], "15");
  EXPECT_EQ(rows[1]["D"], "8");
  EXPECT_EQ(rows[1]["W"], "x");
  EXPECT_EQ(rows[1]["I"], "1");  // BY DEFAULT keeps a value given
}

TEST_F(ChangeTest, TriggerRunsAsSystemAndNeverFiresFromItself) {
  Exec("CREATE TABLE C (N INTEGER, ByUser VARCHAR(20))");
  Exec("CREATE TRIGGER Stamp BEFORE INSERT ON C BEGIN DECLARE Who VARCHAR(20) DEFAULT "
       "CURRENT_USER; SET NEWROW.ByUser = Who; "
       "SET STATUS MESSAGE TO 'stamped ' || CAST(NEWROW.N AS VARCHAR(5)); END");
  // Its own UPDATE of the table would fire it again: it must not.
  Exec("CREATE TRIGGER Bump AFTER UPDATE ON C BEGIN UPDATE C SET N = N + 1; END");
  std::unique_ptr<TZNTStatementManager> st = db_->PrepareStatement("INSERT INTO C (N) VALUES (1)");
  std::vector<std::string> status;
  st->callbacks.status = [&](const std::string& t) { status.push_back(t); };
  st->Execute();
  EXPECT_NE(std::find(status.begin(), status.end(), "stamped 1"), status.end());
  EXPECT_EQ(Column("C", "ByUser"), (std::vector<std::string>{"System"}));
  EXPECT_EQ(session_->CurrentUserName(), "Administrator");

  EXPECT_EQ(Exec("UPDATE C SET N = 10"), 1);
  EXPECT_EQ(Column("C", "N"), (std::vector<std::string>{"11"}));
}

TEST_F(ChangeTest, ErrorTriggersHandleFailuresAndWhenAndOfFilterTriggers) {
  Exec("CREATE TABLE E (K INTEGER, V INTEGER, CONSTRAINT PK PRIMARY KEY (K))");
  Exec("CREATE TRIGGER Log ERROR INSERT ON E BEGIN SET LOG MESSAGE TO ERRORMSG(); END");
  Exec("CREATE TRIGGER OnlyV BEFORE UPDATE OF V ON E WHEN NEWROW.V > 0 "
       "BEGIN SET NEWROW.V = NEWROW.V * 100; END");
  Exec("INSERT INTO E VALUES (1, 1)");
  // The duplicate is handled by the ERROR trigger: no error, nothing stored.
  EXPECT_EQ(Exec("INSERT INTO E VALUES (1, 2)"), 0);
  ASSERT_FALSE(logged_.empty());
  EXPECT_EQ(logged_.back(),
            "The primary key constraint PK for the table E has been violated (Duplicate key 1 "
            "found)");
  EXPECT_EQ(Rows("E").size(), 1u);

  Exec("UPDATE E SET K = 5");  // V not assigned: OF V does not fire
  Exec("UPDATE E SET V = -3");  // WHEN is false
  EXPECT_EQ(Column("E", "V"), (std::vector<std::string>{"-3"}));
  Exec("UPDATE E SET V = 2");
  EXPECT_EQ(Column("E", "V"), (std::vector<std::string>{"200"}));
  EXPECT_EQ(Column("E", "K"), (std::vector<std::string>{"5"}));
}

TEST_F(ChangeTest, ForeignKeysRefuseOrphansBothWays) {
  Exec("CREATE TABLE P (ID INTEGER, CONSTRAINT PK PRIMARY KEY (ID))");
  Exec("CREATE TABLE Ch (ID INTEGER, PID INTEGER, CONSTRAINT FK FOREIGN KEY (PID) REFERENCES P (ID))");
  Exec("INSERT INTO P VALUES (1)");
  Exec("INSERT INTO Ch VALUES (1, 1)");
  Exec("INSERT INTO Ch VALUES (2, NULL)");  // NULL refers to nothing
  EZNTException e = ErrorOf("INSERT INTO Ch VALUES (3, 7)");
  EXPECT_EQ(e.ErrorMessage(),
            "The foreign key constraint FK for the table Ch has been violated (The foreign key 7 "
            "does not match any existing primary or unique key in the table P)");
  e = ErrorOf("DELETE FROM P");
  EXPECT_EQ(e.ErrorMessage(),
            "The foreign key constraint FK for the table Ch has been violated (Foreign keys exist "
            "which refer to the primary or unique key 1)");
  EXPECT_EQ(Rows("P").size(), 1u);
  Exec("DELETE FROM Ch WHERE PID = 1");
  EXPECT_EQ(Exec("DELETE FROM P"), 1);
}

TEST_F(ChangeTest, RowChangesOutsideStatementsRunTheTriggersToo) {
  Banks();
  TZNTTableManager& t = db_->OpenTable("AnalysisCodes");
  TZNTValues row = t.NewRow();
  row[1].SetString("travel  ");
  t.Insert(row);
  EXPECT_EQ(row[1].AsString(), "TRAVEL");  // the caller's row holds what was stored
  db_->CloseTable(t);
  EXPECT_EQ(Column("AnalysisCodes", "_ID"), (std::vector<std::string>{"TRAVEL"}));
}

// A trigger that changes its own table runs a change inside the change: the
// inner one must not take over the outer one's row buffers.
TEST_F(ChangeTest, ChangesNestedOnOneTableKeepTheirOwnRows) {
  Exec("CREATE TABLE C (N INTEGER, Tag VARCHAR(10))");
  Exec("CREATE TRIGGER Echo AFTER INSERT ON C BEGIN INSERT INTO C (N, Tag) VALUES "
       "(NEWROW.N + 100, 'echo'); DELETE FROM C WHERE N = 0; END");
  Exec("CREATE TRIGGER Mark AFTER UPDATE ON C BEGIN UPDATE C SET Tag = 'marked' WHERE N >= 100; "
       "END");
  Exec("INSERT INTO C VALUES (0, 'zero')");
  TZNTTableManager& t = db_->OpenTable("C");
  TZNTValues row = t.NewRow();
  row[1].SetInteger(1);
  row[2].SetString("first");
  t.Insert(row);
  EXPECT_EQ(row[1].AsString(), "1");
  EXPECT_EQ(row[2].AsString(), "first");
  db_->CloseTable(t);
  Exec("INSERT INTO C VALUES (2, 'second')");
  EXPECT_EQ(Exec("UPDATE C SET Tag = 'one' WHERE N = 1"), 1);
  std::vector<std::string> got;
  for (TRow& r : Rows("C")) got.push_back(r["N"] + " " + r["Tag"]);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"1 one", "100 marked", "101 marked", "102 marked",
                                           "2 second"}));
}

// An update reads its row, runs the BEFORE triggers, then changes the row:
// a trigger that changed the row meanwhile changed what the index keys move
// from, so the row read first no longer serves.
TEST_F(ChangeTest, ABeforeTriggerThatChangesTheRowMovesItsKeysFirst) {
  Exec("CREATE TABLE M (K INTEGER, B INTEGER, V INTEGER)");
  Exec("CREATE INDEX ByB ON M (B)");
  Exec("CREATE TRIGGER Move BEFORE UPDATE ON M BEGIN UPDATE M SET B = B + 100 "
       "WHERE K = NEWROW.K; END");
  Exec("INSERT INTO M VALUES (1, 5, 0)");
  Exec("INSERT INTO M VALUES (2, 6, 0)");
  EXPECT_EQ(Exec("UPDATE M SET V = 1 WHERE K = 1"), 1);
  // The update wrote the row it was given, B included, over the trigger's.
  std::vector<std::string> got;
  for (TRow& r : Rows("M")) got.push_back(r["K"] + " " + r["B"] + " " + r["V"]);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"1 5 1", "2 6 0"}));
  // Found through the index as the row holds it.
  EXPECT_EQ(Exec("UPDATE M SET V = 2 WHERE B = 5"), 1);
  EXPECT_EQ(Exec("DELETE FROM M WHERE B = 105"), 0);
  EXPECT_EQ(Exec("DELETE FROM M WHERE K = 1"), 1);
  EXPECT_EQ(Column("M", "K"), (std::vector<std::string>{"2"}));
}

// Changes borrow their row buffers from the table; one that read or wrote a
// large CLOB must not leave that value in a buffer kept for the next change.
TEST_F(ChangeTest, ALargeValueIsNotKeptInTheRowBuffersAfterItsChange) {
  Exec("CREATE TABLE Notes (K INTEGER, Body CLOB, CONSTRAINT PK PRIMARY KEY (K))");
  Exec("INSERT INTO Notes VALUES (1, 'short')");
  auto update = db_->PrepareStatement("UPDATE Notes SET Body = ? WHERE K = 1");
  const std::string big(300 * 1024, 'x');
  update->Params()[0].SetString(big);
  update->Execute();
  EXPECT_EQ(Exec("UPDATE Notes SET Body = 'short again' WHERE K = 1"), 1);
  EXPECT_EQ(Column("Notes", "Body"), (std::vector<std::string>{"short again"}));
}

// The statement transaction at the table manager over a disk that crashes
// at the k-th write of the commit: after reopening, the table holds every
// row as before the statement or every row as after it, indexes included.
// With `spill`, the transaction keeps no more changed rows cached than the
// catalog's row cache holds, and the commit copies the rest from the row
// file's spill file.
void CrashTheCommitAtEveryWrite(bool spill) {
  const std::string folder = "/data/FynDB";
  TZNTMemoryFileManager disk;
  TZNTEngineManagerSettings settings;
  if (spill) {
    settings.SetCacheFloors(0, 0);
    settings.SetTransactionCacheBytes(0);
  }
  disk.MakeFolder("/data");
  disk.MakeFolder(folder);
  TZNTCatalogManager catalog(disk, folder, settings.Metadata(), "FynDB", false);
  catalog.OpenMetadata();
  for (const char* sql : {"CREATE TABLE L (K INTEGER, B INTEGER, CONSTRAINT PK PRIMARY KEY (K))",
                          "CREATE INDEX BIdx ON L (B)"}) {
    test::CreateInCatalog(catalog, sql);
  }
  const TZNTBaseTable& table = *catalog.Catalog().DefaultSchema()->base_tables.Find("L");
  TZNTDatabaseLockManager locks(disk, folder, settings.CatalogName() + settings.LockExtension(), 0);
  locks.Open();
  // More rows than the row cache holds, so that the statement outlasts the
  // row-cache counts at which it reports its progress.
  int kRows = 0;
  {
    TZNTTableManager tm(table, folder, disk, settings, locks);
    tm.Open(false);
    kRows = static_cast<int>(tm.RowCacheRows()) + 5;
    TZNTTableManager::TStatementTransaction fill(tm);
    for (int k = 1; k <= kRows; ++k) {
      TZNTValues row = tm.NewRow();
      row[1].SetInteger(k);
      row[2].SetInteger(k);
      tm.Insert(row);
      fill.RowChanged();
    }
    fill.Commit();
    tm.Close();
  }
  // B as the index orders it, and B by K.
  auto state = [&](TZNTTableManager& tm) {
    std::vector<int32_t> by_index, by_key;
    TZNTValues row;
    for (uint32_t n : tm.IndexRowNumbers(static_cast<size_t>(tm.IndexPosition("BIdx")))) {
      tm.ReadRow(n, row);
      by_index.push_back(row[2].AsInteger());
    }
    for (uint32_t n : tm.IndexRowNumbers(static_cast<size_t>(tm.IndexPosition("PK")))) {
      tm.ReadRow(n, row);
      by_key.push_back(row[2].AsInteger());
    }
    EXPECT_EQ(tm.VerifyInvariants(), "");
    return std::make_pair(by_index, by_key);
  };
  std::vector<int32_t> before, after;
  for (int k = 1; k <= kRows; ++k) {
    before.push_back(k);
    after.push_back(kRows + 1 - k);  // B = kRows + 1 - B reverses the order
  }
  std::vector<int32_t> after_by_index = after;
  std::sort(after_by_index.begin(), after_by_index.end());

  bool committed = false;
  int crashes = 0;
  for (uint64_t k = 1; !committed && k < 200; ++k) {
    TZNTMemoryFileManager copy;
    copy.MakeFolder("/data");
    copy.MakeFolder(folder);
    for (const std::string& f : disk.ListFiles(folder, "*"))
      test::SetFileBytes(copy, folder + "/" + f, test::FileBytes(disk, folder + "/" + f));
    TZNTFaultFileManager faults(copy);
    {
      TZNTTableManager tm(table, folder, faults, settings, locks);
      tm.Open(false);
      try {
        TZNTTableManager::TStatementTransaction transaction(tm);
        std::vector<uint32_t> numbers = tm.IndexRowNumbers(0);
        for (uint32_t n : numbers) {
          TZNTValues row;
          tm.ReadRow(n, row);
          row[2].SetInteger(kRows + 1 - row[2].AsInteger());
          tm.Update(n, row);
          transaction.RowChanged();
        }
        if (spill) {
          EXPECT_TRUE(copy.FileExists(folder + "/L" + settings.TableExtension() + "-spill"));
        }
        faults.FailNth(TZNTFaultOp::Write, k, true);
        transaction.Commit();
        committed = true;
        EXPECT_TRUE(copy.ListFiles(folder, "*-spill").empty());
      } catch (const EZNTException& e) {
        EXPECT_EQ(e.ErrorCode(), err::FileManager) << e.what();
        ++crashes;
      }
      // The process dies here: nothing more reaches the disk.
    }
    faults.ClearFaults();
    TZNTTableManager reopened(table, folder, copy, settings, locks);
    reopened.Open(false);
    auto [by_index, by_key] = state(reopened);
    if (by_key == before) {
      EXPECT_EQ(by_index, before) << "crash at write " << k;
    } else {
      EXPECT_EQ(by_key, after) << "crash at write " << k;
      EXPECT_EQ(by_index, after_by_index) << "crash at write " << k;
    }
    if (committed) {
      EXPECT_EQ(by_key, after);
    }
    reopened.Close();
  }
  EXPECT_TRUE(committed);
  EXPECT_GT(crashes, 3);
}

TEST(StatementTransactionCrash, ACommitCrashedAtAnyWriteLeavesTheTableWholeOneWayOrTheOther) {
  CrashTheCommitAtEveryWrite(false);
}

TEST(StatementTransactionCrash, SoDoesACommitOfChangesThatSpilledFromTheCache) {
  CrashTheCommitAtEveryWrite(true);
}

// Row changes in exclusive mode wait in the cache, and a cache that fills up
// is written back. Over a disk that crashes at the k-th write, every reopen
// must find whole row changes only: each row with all of its index keys.
TEST(ExclusiveWriteBackCrash, ACrashNeverLeavesHalfARowChangeOnDisk) {
  const std::string folder = "/data/FynDB";
  TZNTMemoryFileManager disk;
  TZNTEngineManagerSettings settings;
  disk.MakeFolder("/data");
  disk.MakeFolder(folder);
  TZNTCatalogManager catalog(disk, folder, settings.Metadata(), "FynDB", false);
  catalog.OpenMetadata();
  // Small pages and the smallest index cache, so that one row change needs
  // more pages than the cache holds.
  settings.SetCacheFloors(0, 0);
  for (const char* sql :
       {"CREATE TABLE L (K INTEGER, A VARCHAR(30), B VARCHAR(30), C INTEGER, "
        "CONSTRAINT PK PRIMARY KEY (K)) INDEX PAGE SIZE 512 MAX INDEX BUFFER SIZE 512",
        "CREATE INDEX AIdx ON L (A)", "CREATE INDEX BIdx ON L (B DESC)",
        "CREATE INDEX CIdx ON L (C)"}) {
    test::CreateInCatalog(catalog, sql);
  }
  const TZNTBaseTable& table = *catalog.Catalog().DefaultSchema()->base_tables.Find("L");
  TZNTDatabaseLockManager locks(disk, folder, settings.CatalogName() + settings.LockExtension(), 0);
  locks.Open();
  {
    TZNTTableManager tm(table, folder, disk, settings, locks);
    tm.Open(false);
    tm.Close();
  }
  constexpr int kRows = 90;
  bool finished = false;
  int crashes = 0;
  for (uint64_t k = 1; !finished && k < 4000; ++k) {
    TZNTMemoryFileManager copy;
    copy.MakeFolder("/data");
    copy.MakeFolder(folder);
    for (const std::string& f : disk.ListFiles(folder, "*"))
      test::SetFileBytes(copy, folder + "/" + f, test::FileBytes(disk, folder + "/" + f));
    TZNTFaultFileManager faults(copy);
    {
      TZNTTableManager tm(table, folder, faults, settings, locks);
      tm.Open(true);
      faults.FailNth(TZNTFaultOp::Write, k, true);
      try {
        for (int i = 1; i <= kRows; ++i) {
          TZNTValues row = tm.NewRow();
          row[1].SetInteger(i);
          row[2].SetString("a" + std::to_string((i * 7919) % 101));
          row[3].SetString("b" + std::to_string((i * 104729) % 97));
          row[4].SetInteger((i * 31) % 53);
          tm.Insert(row);
        }
        tm.Close();
        finished = true;
      } catch (const EZNTException& e) {
        EXPECT_EQ(e.ErrorCode(), err::FileManager) << e.what();
        ++crashes;
      }
      // The process dies here: nothing more reaches the disk.
    }
    faults.ClearFaults();
    TZNTTableManager reopened(table, folder, copy, settings, locks);
    reopened.Open(false);
    const uint32_t rows = reopened.RowCount();
    for (size_t i = 0; i < reopened.IndexCount(); ++i)
      EXPECT_EQ(reopened.IndexRowNumbers(i).size(), rows) << "index " << i << ", crash at " << k;
    EXPECT_EQ(reopened.VerifyInvariants(), "") << "crash at " << k;
    if (finished) {
      EXPECT_EQ(rows, static_cast<uint32_t>(kRows));
    }
    reopened.Close();
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(crashes, 20);
}

// Two processes insert into one table at once, each a row at a time in
// shared mode, as two copies of the program would. FYN_CONCURRENT_ROWS sets
// the rows per process (the test's default keeps the sanitizer build quick).
TEST_F(ChangeTest, TwoProcessesInsertingAtOnceLoseNothingAndKeepEveryIndexWhole) {
  Banks();
  const char* env = std::getenv("FYN_CONCURRENT_ROWS");
  const int rows = env != nullptr ? std::atoi(env) : 300;
  // The children must not share this process's open files or their locks.
  session_.reset();
  engine_.Stop();
  auto insert_all = [&](int account) {
    try {
      TZNTEngineManager engine;
      engine.Settings().SetConfigPath(folder_);
      engine.Start();
      TZNTLocalSessionManager session(engine);
      session.StartSession("host:1", "P" + std::to_string(account), "");
      session.Login("Administrator", "Quexpinado");
      auto& db = static_cast<TZNTLocalDatabaseManager&>(
          session.OpenDatabase("FynDB", TZNTOpenMode::Shared));
      auto insert = db.PrepareStatement(
          "INSERT INTO Transactions (_fkAccounts, _Name, _Date, _Income) "
          "VALUES (?, ?, DATE '2026-01-01', 1)");
      for (int i = 0; i < rows; ++i) {
        insert->Params()[0].SetInteger(account);
        insert->Params()[1].SetString("Payee " + std::to_string(i));
        insert->Execute();
      }
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "process %d: %s\n", account, e.what());
      return 1;
    }
  };
  const pid_t first = testing::StartChild([&] { return insert_all(1); });
  const pid_t second = testing::StartChild([&] { return insert_all(2); });
  EXPECT_EQ(testing::WaitChild(first), 0);
  EXPECT_EQ(testing::WaitChild(second), 0);

  engine_.Start();
  Connect(false);
  TZNTTableManager& t = db_->OpenTable("Transactions");
  EXPECT_EQ(t.RowCount(), static_cast<uint32_t>(2 * rows));
  EXPECT_EQ(t.VerifyInvariants(), "");
  for (size_t i = 0; i < t.IndexCount(); ++i)
    EXPECT_EQ(t.IndexRowNumbers(i).size(), static_cast<size_t>(2 * rows)) << "index " << i;
  // Identity values 1 .. 2 × rows, each once, in primary key order.
  std::vector<int64_t> ids;
  TZNTValues row;
  for (uint32_t n : t.IndexRowNumbers(static_cast<size_t>(t.IndexPosition("PK")))) {
    t.ReadRow(n, row);
    ids.push_back(row[1].AsBigInt());
  }
  for (int64_t i = 0; i < static_cast<int64_t>(ids.size()); ++i) EXPECT_EQ(ids[i], i + 1);
  db_->CloseTable(t);
}

}  // namespace
}  // namespace znt
