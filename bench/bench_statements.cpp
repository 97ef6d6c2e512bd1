// The program's own statements on its own schema, timed on the engine and on
// SQLite (the same columns and indexes, in a file, autocommit): a bulk
// INSERT ... SELECT of N transactions, 10,000 single-row inserts as the
// dialogs make them, the two SUM statements of the account totals and the
// register totals for every account, the name list, the transfer's account
// list, an UPDATE of one account's rows and the default report join.
// Prints "step engine_ms sqlite_ms ratio".
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/fynfuncs.h"
#include "bench/peer_schema.h"
#include "app/kivmisc.h"
#include "app/tabledefs.h"
#include "base/zntdatetime.h"
#include "local/zntcursor.h"
#include "local/zntdbmgr.h"
#include "local/zntrow.h"
#include "local/zntsessionmgr.h"
#include "local/zntstmtmgr.h"

namespace {

using namespace znt;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

void Report(const char* step, double engine_ms, double sqlite_ms) {
  std::printf("%-28s %10.1f %10.1f %8.1fx\n", step, engine_ms, sqlite_ms,
              engine_ms / std::max(0.01, sqlite_ms));
  std::fflush(stdout);
}

const char* kNames[] = {"Corner shop", "Rent", "Salary", "Bookshop", "Garage",
                        "Phone",       "Cafe", "Shopping centre", "Insurance", "Gym"};
const char* kTypes[] = {"Deposit", "Cheque", "ATM", "Payment", "Purchase"};

// SQLite with the program's columns and indexes.
class TSqlite {
 public:
  explicit TSqlite(const std::string& path) {
    sqlite3_open(path.c_str(), &db_);
    for (const char* sql : fyn::bench::kPeerSchema) Exec(sql);
    Exec("CREATE TABLE Staging (_fkAccounts INTEGER, _Type TEXT, _Name TEXT, _Date INTEGER, "
         "_Income NUMERIC, _Expenditure NUMERIC)");
  }
  ~TSqlite() { sqlite3_close(db_); }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n%s\n", error ? error : "?", sql.c_str());
      sqlite3_free(error);
      std::exit(1);
    }
  }
  // Runs a query and steps through every row, reading every column.
  size_t Rows(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    size_t n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) (void)sqlite3_column_text(st, c);
      ++n;
    }
    sqlite3_finalize(st);
    return n;
  }
  sqlite3* Handle() const noexcept { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  uint32_t rows = 100000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rows") rows = static_cast<uint32_t>(std::atoi(argv[i + 1]));
  const int accounts = 20;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("fyn-bench-statements-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::printf("%u transactions over %d accounts\n%-28s %10s %10s %9s\n", rows, accounts, "step",
              "engine_ms", "sqlite_ms", "ratio");

  TSqlite lite((folder / "peer.sqlite").string());
  TZNTEngineManager engine;
  engine.Settings().SetConfigPath(folder.string());
  engine.Start();
  {
    TZNTLocalSessionManager session(engine);
    session.StartSession("bench", "Bench", "");
    session.Login("Administrator", "Quexpinado");
    auto& config = static_cast<TZNTLocalDatabaseManager&>(
        session.OpenDatabase("Configuration", TZNTOpenMode::Shared));
    config.PrepareStatement("CREATE DATABASE FynDB PATH '" + (folder / "Info").string() + "'")
        ->Execute();
    auto& db =
        static_cast<TZNTLocalDatabaseManager&>(session.OpenDatabase("FynDB", TZNTOpenMode::Shared));
    auto run = [&](const std::string& sql) {
      std::unique_ptr<TZNTStatementManager> st = db.PrepareStatement(sql);
      st->Execute();
      return st->RowsAffected();
    };
    for (const auto* bank : {&fyn::DefAccountsLines(), &fyn::DefTransactionsLines()}) {
      const std::string text = fyn::TkivStringBank(*bank).Text();
      for (int n = 1;; ++n) {
        const std::string sql = fyn::ExtractField(text, fyn::kStatementSeparator, n);
        if (fyn::StripSpaces(fyn::StripControlChars(sql)).empty()) break;
        run(sql);
      }
    }
    // The bulk source: a table without indexes, filled directly.
    run("CREATE TABLE Staging (_fkAccounts INTEGER, _Type VARCHAR(10), _Name VARCHAR(50), "
        "_Date DATE, _Income DECIMAL(20,2), _Expenditure DECIMAL(20,2)) MAX ROW BUFFER SIZE "
        "4194304");
    std::mt19937 random(11);
    int32_t first_day = 0;
    TryEncodeDate(2015, 1, 1, first_day);
    {
      TZNTTableManager& staging = db.OpenTable("Staging", true);
      TZNTValues row = staging.NewRow();
      sqlite3_stmt* ins = nullptr;
      lite.Exec("BEGIN");
      sqlite3_prepare_v2(lite.Handle(), "INSERT INTO Staging VALUES (?,?,?,?,?,?)", -1, &ins,
                         nullptr);
      for (uint32_t i = 0; i < rows; ++i) {
        const int account = 1 + static_cast<int>(random() % accounts);
        const char* type = kTypes[random() % 5];
        const std::string name = std::string(kNames[random() % 10]) + " " + std::to_string(i % 97);
        const int32_t day = first_day + static_cast<int32_t>(random() % 4000);
        const int64_t amount = 100 + static_cast<int64_t>(random() % 100000);
        for (size_t c = 0; c < row.Count(); ++c) row[c].SetNull();
        row[1].SetInteger(account);
        row[2].SetString(type);
        row[3].SetString(name);
        row[4].SetDate(day);
        row[5].SetDecimal(amount * 100);
        row[6].SetDecimal(0);
        staging.Insert(row);
        sqlite3_bind_int(ins, 1, account);
        sqlite3_bind_text(ins, 2, type, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 4, day);
        sqlite3_bind_double(ins, 5, static_cast<double>(amount) / 100.0);
        sqlite3_bind_int(ins, 6, 0);
        sqlite3_step(ins);
        sqlite3_reset(ins);
      }
      sqlite3_finalize(ins);
      lite.Exec("COMMIT");
      db.CloseTable(staging);
    }

    for (int a = 1; a <= accounts; ++a) {
      const std::string values = "('" + std::to_string(1000 + a) + "', 'Account " +
                                 std::to_string(a) + "', '" + (a % 2 ? "Bank Account" : "CASH") +
                                 "')";
      run("INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES " + values);
      lite.Exec("INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES " + values);
    }

    const std::string copy =
        "INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Income, _Expenditure) "
        "SELECT _fkAccounts, _Type, _Name, _Date, _Income, _Expenditure FROM Staging";
    auto t0 = Clock::now();
    const int64_t copied = run(copy);
    const double e_copy = Ms(t0);
    t0 = Clock::now();
    lite.Exec("BEGIN");
    lite.Exec(copy);
    lite.Exec("COMMIT");
    Report(("INSERT ... SELECT " + std::to_string(copied)).c_str(), e_copy, Ms(t0));

    // Single-row inserts, each its own change, as the dialogs post them.
    {
      std::unique_ptr<TZNTStatementManager> st = db.PrepareStatement(
          "INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Income) VALUES "
          "(?, 'Deposit', ?, ?, ?)");
      sqlite3_stmt* ins = nullptr;
      sqlite3_prepare_v2(lite.Handle(),
                         "INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Income) "
                         "VALUES (?, 'Deposit', ?, ?, ?)",
                         -1, &ins, nullptr);
      const int n = 10000;
      t0 = Clock::now();
      for (int i = 0; i < n; ++i) {
        TZNTValues& p = st->Params();
        p[0].SetInteger(1 + i % accounts);
        p[1].SetString("Payee " + std::to_string(i));
        p[2].SetDate(first_day + i % 4000);
        p[3].SetDecimal(12500);
        st->Execute();
      }
      const double e_ins = Ms(t0);
      t0 = Clock::now();
      for (int i = 0; i < n; ++i) {
        sqlite3_bind_int(ins, 1, 1 + i % accounts);
        const std::string name = "Payee " + std::to_string(i);
        sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 3, first_day + i % 4000);
        sqlite3_bind_double(ins, 4, 1.25);
        sqlite3_step(ins);
        sqlite3_reset(ins);
      }
      sqlite3_finalize(ins);
      Report("10,000 single-row INSERTs", e_ins, Ms(t0));
    }

    auto query_both = [&](const char* step, const std::function<std::string(int)>& sql,
                          int times) {
      auto t = Clock::now();
      size_t engine_rows = 0, lite_rows = 0;
      for (int k = 1; k <= times; ++k) {
        std::unique_ptr<TZNTStatementManager> st = db.PrepareStatement(sql(k));
        st->Execute();
        std::unique_ptr<TZNTCursor> c = static_cast<TZNTLocalStatementManager&>(*st).TakeResult();
        for (bool on = c->First(); on; on = c->Next()) ++engine_rows;
      }
      const double e = Ms(t);
      t = Clock::now();
      for (int k = 1; k <= times; ++k) lite_rows += lite.Rows(sql(k));
      Report(step, e, Ms(t));
      if (engine_rows != lite_rows)
        std::printf("  (rows differ: engine %zu, sqlite %zu)\n", engine_rows, lite_rows);
    };
    query_both("account totals, 2 x 20", [](int k) {
      return (k % 2 ? std::string("SELECT SUM(COALESCE(_Income,0)) - SUM(COALESCE(_Expenditure,0)) "
                                  "AS _BAL FROM Transactions WHERE _fkAccounts = ")
                    : std::string("SELECT SUM(ABS(COALESCE(_Income,0))) + "
                                  "SUM(ABS(COALESCE(_Expenditure,0))) AS _BAL FROM Transactions "
                                  "WHERE _fkAccounts = ")) +
             std::to_string((k + 1) / 2) +
             (k % 2 ? "" : " AND (_Reconciled IS NULL OR _Reconciled = FALSE)");
    }, 2 * accounts);
    query_both("register totals x 20", [](int k) {
      return "SELECT SUM(COALESCE(_Income,0)) AS B1,SUM(COALESCE(_Expenditure,0)) AS B3 FROM "
             "Transactions WHERE _fkAccounts = " + std::to_string(k);
    }, accounts);
    query_both("SELECT DISTINCT _Name", [](int) {
      return std::string("SELECT DISTINCT _Name FROM Transactions");
    }, 1);
    query_both("transfer account list", [](int) {
      return std::string("SELECT _ID, _Type, _AccNo,_Name FROM Accounts  WHERE _ID <> 1 ORDER BY "
                         "_Type, _Name");
    }, 1);
    query_both("default report join", [](int) {
      return std::string(
          "SELECT T._Reconciled, A._Name, T._Date, T._Analysis, T._Reason, T._Expenditure, "
          "T._Income FROM Transactions T JOIN Accounts A ON T._fkAccounts = A._ID ORDER BY "
          "T._Date DESC, A._Name DESC");
    }, 1);
    {
      t0 = Clock::now();
      const int64_t changed = run("UPDATE Transactions SET _Reconciled = TRUE WHERE _fkAccounts = 7");
      const double e = Ms(t0);
      t0 = Clock::now();
      lite.Exec("UPDATE Transactions SET _Reconciled = 1 WHERE _fkAccounts = 7");
      Report(("UPDATE one account (" + std::to_string(changed) + ")").c_str(), e, Ms(t0));
    }
  }
  engine.Stop();
  std::filesystem::remove_all(folder);
  return 0;
}
