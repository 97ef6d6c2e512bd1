// A failure to write while the program's own statements change the books:
// the bootstrap's DDL (CREATE DATABASE, TABLE, INDEX and TRIGGER from the
// program's table definitions), posting new and changed rows, and deleting
// them. At every write of each statement, a failed write (a crash of the
// disk from then on) or a full disk must give the engine's error, and the
// books, read again once the disk is well, must be exactly as before the
// statement; the statement then succeeds on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/tabledefs.h"
#include "base/zntconsts.h"
#include "base/znterror.h"
#include "local/zntcursor.h"
#include "local/zntdbmgr.h"
#include "local/zntlocal.h"
#include "local/zntsessionmgr.h"
#include "local/zntstmtmgr.h"
#include "storage/zntfaultfilemgr.h"
#include "storage/zntmemfilemgr.h"

namespace {

using namespace znt;

const std::string kHome = "/home/fyn";

// An engine whose disk is `disk`, which the test owns.
class TEngineOn : public TZNTEngineManager {
 public:
  explicit TEngineOn(TZNTFileManager& disk) : disk_(disk) {
    Settings().SetConfigPath(kHome);
    Settings().SetLargeFileSupport(true);  // as the program has it
  }
  ~TEngineOn() override { Stop(); }

 protected:
  std::unique_ptr<TZNTFileManager> CreateFileManager() override {
    return std::make_unique<TZNTFaultFileManager>(disk_);
  }
  std::unique_ptr<TZNTFileManager> CreateLargeFileManager() override {
    return std::make_unique<TZNTFaultFileManager>(disk_);
  }

 private:
  TZNTFileManager& disk_;
};

// A statement of the program and the database it runs on.
struct TStep {
  bool configuration;
  std::string sql;
};

std::vector<TStep> ProgramSteps() {
  std::vector<TStep> steps{{true, "CREATE DATABASE \"FynDB\" PATH '" + kHome + "/Info'"}};
  for (const auto* lines : {&fyn::DefAnalysisCodesLines(), &fyn::DefAccountsLines(),
                            &fyn::DefTransactionsLines(), &fyn::DefRepeatsLines()}) {
    std::string text;
    for (const std::string& line : *lines) text += line + "\r\n";
    size_t start = 0;
    for (size_t at; (at = text.find('\xAC', start)) != std::string::npos; start = at + 1)
      steps.push_back({false, text.substr(start, at - start)});
  }
  for (const char* sql : {
           "INSERT INTO AnalysisCodes VALUES ('food ')",
           "INSERT INTO Accounts (_AccNo, _Name, _Type, _Balance) VALUES ('12-34', 'Current', "
           "'Bank Account', 100)",
           "INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Expenditure, _Analysis) "
           "VALUES (1, 'Payment', 'Grocer', DATE '2024-03-01', 12.5, 'FOOD')",
           "INSERT INTO Repeats (_fkAccounts, _Type, _Name, _Frequency, _DateNextDue, _Income) "
           "VALUES (1, 'Deposit', 'Salary', 'Monthly', DATE '2024-04-01', 1200)",
           "UPDATE Accounts SET _Balance = _Balance - 12.5, _BalanceDate = DATE '2024-03-01' "
           "WHERE _ID = 1",
           "UPDATE Transactions SET _Reconciled = TRUE WHERE _ID = 1",
           "DELETE FROM Transactions WHERE _ID = 1",
           "DELETE FROM AnalysisCodes WHERE _ID = 'FOOD'",
       })
    steps.push_back({false, sql});
  return steps;
}

// A session on an engine over `disk`.
struct TBooks {
  TEngineOn engine;
  std::unique_ptr<TZNTLocalSessionManager> session;

  explicit TBooks(TZNTFileManager& disk) : engine(disk) {
    engine.Start();
    session = std::make_unique<TZNTLocalSessionManager>(engine);
    session->StartSession("test:1", "diskfull", "");
    session->Login("Administrator", "Quexpinado");
  }
  TZNTFaultFileManager& Faults() {
    return static_cast<TZNTFaultFileManager&>(engine.DiskFileManager(true));
  }
  TZNTLocalDatabaseManager& Database(bool configuration) {
    return static_cast<TZNTLocalDatabaseManager&>(
        session->OpenDatabase(configuration ? "Configuration" : "FynDB", TZNTOpenMode::Shared));
  }
  void Run(const TStep& step) {
    TZNTLocalDatabaseManager& db = Database(step.configuration);
    struct TClose {
      TZNTLocalDatabaseManager& db;
      ~TClose() {
        try {
          db.Close();
        } catch (...) {
        }
      }
    } close{db};
    db.PrepareStatement(step.sql)->Execute();
  }
  std::vector<std::string> Query(TZNTLocalDatabaseManager& db, const std::string& sql) {
    std::vector<std::string> out;
    std::unique_ptr<TZNTStatementManager> st = db.PrepareStatement(sql);
    st->Execute();
    std::unique_ptr<TZNTCursor> c = static_cast<TZNTLocalStatementManager&>(*st).TakeResult();
    for (bool on = c->First(); on; on = c->Next()) {
      std::string line;
      const TZNTValues& v = c->CurrentRow().values;
      for (size_t i = 0; i < v.Count(); ++i) line += (v[i].IsNull() ? "NULL" : v[i].AsString()) + "|";
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Everything the books hold: the databases, the catalog and, with `rows`,
  // every row (which opens the tables and so makes their files).
  std::vector<std::string> Dump(bool rows = true) {
    std::vector<std::string> all;
    auto add = [&](const std::string& what, const std::vector<std::string>& lines) {
      all.push_back("-- " + what);
      all.insert(all.end(), lines.begin(), lines.end());
    };
    TZNTLocalDatabaseManager& config = Database(true);
    const std::vector<std::string> databases = Query(config, "SELECT Name, Path FROM Databases");
    add("databases", databases);
    config.Close();
    if (databases.size() < 2) return all;
    TZNTLocalDatabaseManager& db = Database(false);
    add("tables", Query(db, "SELECT Name FROM Information.Tables"));
    add("columns", Query(db, "SELECT TableName, Name, Type FROM Information.TableColumns"));
    add("indexes", Query(db, "SELECT TableName, Name FROM Information.Indexes"));
    add("triggers", Query(db, "SELECT TableName, Name FROM Information.Triggers"));
    const std::vector<std::string> tables =
        rows ? Query(db, "SELECT Name FROM Information.Tables") : std::vector<std::string>();
    for (const std::string& table : tables) {
      // Every row begins with its __RowID.
      const size_t from = table.find('|') + 1;
      const std::string name = table.substr(from, table.find('|', from) - from);
      add(name, Query(db, "SELECT * FROM \"" + name + "\""));
    }
    db.Close();
    return all;
  }
};

// The bootstrap's statements: the DDL before the first row is stored.
size_t DefinitionCount() {
  const std::vector<TStep> steps = ProgramSteps();
  size_t n = 0;
  while (n < steps.size() && steps[n].sql.find("INSERT") != 0) ++n;
  return n;
}

// Runs the steps before `k`, then step `k` with `arm` making the disk fail.
// Returns false when step `k` succeeded (the fault came too late to matter).
// While the bootstrap runs, the rows are not read: the program opens a table
// only once its definition has run, and opening makes the files.
bool FailStep(size_t k, const std::function<void(TZNTFaultFileManager&)>& arm) {
  const std::vector<TStep> steps = ProgramSteps();
  const bool rows = k >= DefinitionCount();
  TZNTMemoryFileManager disk;
  disk.MakeFolder(kHome);
  std::vector<std::string> before;
  {
    TBooks books(disk);
    for (size_t i = 0; i < k; ++i) books.Run(steps[i]);
    before = books.Dump(rows);
    arm(books.Faults());
    int code = 0;
    try {
      books.Run(steps[k]);
    } catch (const EZNTException& e) {
      code = e.ErrorCode();
    }
    if (code == 0) return false;
    // The disk's own error, not a consequence of half-written files.
    EXPECT_EQ(code, err::FileManager);
    books.Faults().ClearFaults();
  }
  // The disk is well again: a new session finds the books as they were
  // and the statement goes through.
  TBooks books(disk);
  try {
    EXPECT_EQ(books.Dump(rows), before);
  } catch (const EZNTException& e) {
    ADD_FAILURE() << "the books cannot be read after the failure: " << e.what();
    return true;
  }
  EXPECT_NO_THROW(books.Run(steps[k]));
  return true;
}

TEST(ProgramStatementsOnAFailingDisk, LeaveTheBooksAsTheyWereAndGiveTheEnginesError) {
  const std::vector<TStep> steps = ProgramSteps();
  ASSERT_GT(steps.size(), 30u);
  for (size_t k = 0; k < steps.size() && !::testing::Test::HasFailure(); ++k) {
    SCOPED_TRACE("step " + std::to_string(k) + ": " + steps[k].sql.substr(0, 60));
    size_t failed = 0;
    for (uint64_t n = 1; !::testing::Test::HasFailure(); ++n) {
      SCOPED_TRACE("write " + std::to_string(n));
      if (!FailStep(k, [&](TZNTFaultFileManager& f) { f.FailNth(TZNTFaultOp::Write, n, true); }))
        break;
      ++failed;
    }
    EXPECT_GT(failed, 0u);  // every change writes something
    // A disk that fills up in the middle of the statement's writes.
    for (uint64_t budget : {0u, 100u, 5000u}) {
      SCOPED_TRACE("budget " + std::to_string(budget));
      FailStep(k, [&](TZNTFaultFileManager& f) { f.SetWriteBudget(budget); });
    }
  }
}

}  // namespace

// CREATE INDEX on a table that holds rows builds the index file before the
// catalog is written. When that write fails the files go back to the
// catalog's version at once; when the disk fails for good, they stay a
// version ahead and the repair of the table's indexes takes them back.
TEST(ProgramStatementsOnAFailingDisk, AFailedIndexOnATableWithRowsLeavesItReadable) {
  const std::vector<TStep> steps = ProgramSteps();
  const TStep extra{false, "CREATE INDEX \"Number\" ON \"Accounts\" (\"_AccNo\")"};
  for (bool sticky : {false, true}) {
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(sticky ? "sticky" : "single") + " failure of write " +
                   std::to_string(n));
      TZNTMemoryFileManager disk;
      disk.MakeFolder(kHome);
      std::vector<std::string> before;
      bool failed = false;
      {
        TBooks books(disk);
        for (const TStep& step : steps) books.Run(step);
        before = books.Dump();
        books.Faults().FailNth(TZNTFaultOp::Write, n, sticky);
        try {
          books.Run(extra);
        } catch (const EZNTException& e) {
          failed = true;
          EXPECT_EQ(e.ErrorCode(), err::FileManager) << e.what();
        }
        books.Faults().ClearFaults();
        if (failed && !sticky) {
          EXPECT_EQ(books.Dump(), before);
        }
      }
      if (!failed) break;
      TBooks books(disk);
      if (sticky) {
        TZNTLocalDatabaseManager& db = books.Database(false);
        db.RepairTableIndexes("Accounts");
        db.Close();
      }
      EXPECT_EQ(books.Dump(), before);
      EXPECT_NO_THROW(books.Run(extra));
      if (::testing::Test::HasFailure()) return;
    }
  }
}
