// The program's own statements on its own schema, timed on the engine and on
// SQLite (the same columns and indexes, in a file, autocommit): a bulk
// INSERT ... SELECT of N transactions, 10,000 single-row inserts as the
// dialogs make them, the two SUM statements of the account totals and the
// register totals for every account, the name list, the transfer's account
// list, an UPDATE of one account's rows and the default report join; then a
// join of seven 130-row tables written twice, with JOIN ... ON and with
// commas and its conditions in WHERE. SQLCipher (SQLite with a key, its
// default cipher settings) runs the same steps in the same run when its
// library is installed.
// Prints "step engine_ms sqlite_ms ratio", then SQLCipher's ms and the ratio
// against it, then the megabytes the engine enciphered and deciphered in the
// step and what they cost at the cipher's measured speed (the floor).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/fynfuncs.h"
#include "app/kivmisc.h"
#include "app/tabledefs.h"
#include "base/zntdatetime.h"
#include "bench/peer_api.h"
#include "bench/peer_schema.h"
#include "local/zntcursor.h"
#include "local/zntdbmgr.h"
#include "local/zntrow.h"
#include "local/zntsessionmgr.h"
#include "local/zntstmtmgr.h"

namespace {

using namespace znt;

const char* kNames[] = {"Corner shop", "Rent", "Salary",          "Bookshop",  "Garage",
                        "Phone",       "Cafe", "Shopping centre", "Insurance", "Gym"};
const char* kTypes[] = {"Deposit", "Cheque", "ATM", "Payment", "Purchase"};

// SQLite (or SQLCipher) with the program's columns and indexes.
class TSqlite {
 public:
  TSqlite(fyn::bench::TPeerApi api, const std::string& path) : api_(std::move(api)) {
    api_.open(path.c_str(), &db_);
    if (!api_.key.empty()) Exec("PRAGMA key = '" + api_.key + "'");
    for (const char* sql : fyn::bench::kPeerSchema) Exec(sql);
    Exec(
        "CREATE TABLE Staging (_fkAccounts INTEGER, _Type TEXT, _Name TEXT, _Date INTEGER, "
        "_Income NUMERIC, _Expenditure NUMERIC)");
  }
  ~TSqlite() { api_.close(db_); }
  const fyn::bench::TPeerApi& Api() const noexcept { return api_; }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (api_.exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n%s\n", api_.name.c_str(), error ? error : "?", sql.c_str());
      api_.free(error);
      std::exit(1);
    }
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (api_.prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s prepare: %s\n", api_.name.c_str(), sql.c_str());
      std::exit(1);
    }
    return st;
  }
  // Runs a query and steps through every row, reading every column.
  size_t Rows(const std::string& sql) {
    sqlite3_stmt* st = Prepare(sql);
    size_t n = 0;
    while (api_.step(st) == SQLITE_ROW) {
      for (int c = 0; c < api_.column_count(st); ++c) (void)api_.column_text(st, c);
      ++n;
    }
    api_.finalize(st);
    return n;
  }

 private:
  fyn::bench::TPeerApi api_;
  sqlite3* db_ = nullptr;
};

// The statement as the peers take it: SQLCipher's SQLite (3.15) knows no
// TRUE and FALSE, which the peers store as 1 and 0.
std::string PeerText(std::string sql) {
  for (auto [word, number] : {std::pair{"= FALSE", "= 0"}, std::pair{"= TRUE", "= 1"}})
    for (size_t at = sql.find(word); at != std::string::npos; at = sql.find(word, at))
      sql.replace(at, std::string(word).size(), number);
  return sql;
}

// The seven-table join: tables J1..J7 of 130 rows, each row's B naming the
// A of one row of the next table in the chain (a permutation), so that the
// join has 130 rows; no indexes. Written in the chain's order, its
// comparisons turned either way in the comma form.
constexpr int kJoinTables = 7;
constexpr int kJoinRows = 130;
const int kChain[kJoinTables] = {3, 4, 5, 6, 7, 1, 2};
// Prime to 130: i * m % 130 + 1 is a permutation of 1..130.
const int kSteps[kJoinTables] = {7, 9, 11, 17, 19, 21, 23};

std::vector<std::string> JoinTableStatements() {
  std::vector<std::string> out;
  for (int t = 1; t <= kJoinTables; ++t) {
    const std::string n = std::to_string(t);
    out.push_back("CREATE TABLE J" + n + " (A" + n + " INTEGER, B" + n + " INTEGER, C" + n +
                  " INTEGER, D" + n + " VARCHAR(20))");
    for (int i = 1; i <= kJoinRows; ++i)
      out.push_back("INSERT INTO J" + n + " VALUES (" + std::to_string(i) + ", " +
                    std::to_string((i * kSteps[t - 1]) % kJoinRows + 1) + ", " +
                    std::to_string(i % 10) + ", 'row " + std::to_string(i) + "')");
  }
  return out;
}

std::string JoinSelectList() {
  std::string s = "SELECT ";
  for (int k = 0; k < kJoinTables; ++k) s += (k ? ", D" : "D") + std::to_string(kChain[k]);
  return s;
}

std::string JoinWithOn() {
  std::string s = JoinSelectList() + " FROM J" + std::to_string(kChain[0]);
  for (int k = 1; k < kJoinTables; ++k) {
    const std::string prev = std::to_string(kChain[k - 1]), cur = std::to_string(kChain[k]);
    s += " JOIN J" + cur + " ON B" + prev + " = A" + cur;
  }
  return s;
}

std::string JoinWithCommas() {
  std::string s = JoinSelectList() + " FROM ";
  for (int k = 0; k < kJoinTables; ++k) s += (k ? ", J" : "J") + std::to_string(kChain[k]);
  s += " WHERE ";
  // The conditions in another order than the tables, half of them written
  // later table first.
  for (int k = kJoinTables - 1, n = 0; k >= 1; --k, ++n) {
    const std::string prev = std::to_string(kChain[k - 1]), cur = std::to_string(kChain[k]);
    if (n) s += " AND ";
    s += n % 2 ? "A" + cur + " = B" + prev : "B" + prev + " = A" + cur;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t rows = 100000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rows") rows = static_cast<uint32_t>(std::atoi(argv[i + 1]));
  const int accounts = 20;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("fyn-bench-statements-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::printf("%u transactions over %d accounts\n", rows, accounts);
  const fyn::bench::TCipherSpeed speed = fyn::bench::MeasureCipher();
  fyn::bench::PrintSpeed(speed);
  std::vector<std::unique_ptr<TSqlite>> peers;
  {
    const std::vector<fyn::bench::TPeerApi> apis = fyn::bench::Peers();
    for (const fyn::bench::TPeerApi& api : apis)
      peers.push_back(std::make_unique<TSqlite>(api, (folder / ("peer." + api.name)).string()));
    fyn::bench::PrintHeader(apis);
  }
  // Each step on the engine (counting the bytes its cipher handled), then on
  // each peer in turn.
  // A step of well under a millisecond runs `runs` times and reports the
  // mean of one run: timed once, such a step moves by a third between runs.
  auto step = [&](const std::string& name, const std::function<void()>& engine,
                  const std::function<void(TSqlite&)>& peer, int runs = 1) {
    fyn::bench::TEngineStep measured = fyn::bench::MeasureEngineStep(name, [&] {
      for (int r = 0; r < runs; ++r) engine();
    });
    measured.ms /= runs;
    measured.bytes.enciphered /= static_cast<uint64_t>(runs);
    measured.bytes.deciphered /= static_cast<uint64_t>(runs);
    std::vector<double> peer_ms;
    for (auto& p : peers)
      peer_ms.push_back(fyn::bench::TimeMs([&] {
                          for (int r = 0; r < runs; ++r) peer(*p);
                        }) /
                        runs);
    fyn::bench::PrintStep(name, measured, peer_ms, speed);
  };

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
    int32_t first_day = 0;
    TryEncodeDate(2015, 1, 1, first_day);
    {
      struct TStaged {
        int account;
        const char* type;
        std::string name;
        int32_t day;
        int64_t amount;
      };
      std::mt19937 random(11);
      std::vector<TStaged> staged;
      staged.reserve(rows);
      for (uint32_t i = 0; i < rows; ++i) {
        TStaged r;
        r.account = 1 + static_cast<int>(random() % accounts);
        r.type = kTypes[random() % 5];
        r.name = std::string(kNames[random() % 10]) + " " + std::to_string(i % 97);
        r.day = first_day + static_cast<int32_t>(random() % 4000);
        r.amount = 100 + static_cast<int64_t>(random() % 100000);
        staged.push_back(std::move(r));
      }
      TZNTTableManager& staging = db.OpenTable("Staging", true);
      TZNTValues row = staging.NewRow();
      for (const TStaged& r : staged) {
        for (size_t c = 0; c < row.Count(); ++c) row[c].SetNull();
        row[1].SetInteger(r.account);
        row[2].SetString(r.type);
        row[3].SetString(r.name);
        row[4].SetDate(r.day);
        row[5].SetDecimal(r.amount * 100);
        row[6].SetDecimal(0);
        staging.Insert(row);
      }
      db.CloseTable(staging);
      for (auto& p : peers) {
        const fyn::bench::TPeerApi& api = p->Api();
        p->Exec("BEGIN");
        sqlite3_stmt* ins = p->Prepare("INSERT INTO Staging VALUES (?,?,?,?,?,?)");
        for (const TStaged& r : staged) {
          api.bind_int(ins, 1, r.account);
          api.bind_text(ins, 2, r.type, -1, SQLITE_TRANSIENT);
          api.bind_text(ins, 3, r.name.c_str(), -1, SQLITE_TRANSIENT);
          api.bind_int(ins, 4, r.day);
          api.bind_double(ins, 5, static_cast<double>(r.amount) / 100.0);
          api.bind_int(ins, 6, 0);
          api.step(ins);
          api.reset(ins);
        }
        api.finalize(ins);
        p->Exec("COMMIT");
      }
    }

    for (int a = 1; a <= accounts; ++a) {
      const std::string values = "('" + std::to_string(1000 + a) + "', 'Account " +
                                 std::to_string(a) + "', '" + (a % 2 ? "Bank Account" : "CASH") +
                                 "')";
      run("INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES " + values);
      for (auto& p : peers) p->Exec("INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES " + values);
    }

    const std::string copy =
        "INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Income, _Expenditure) "
        "SELECT _fkAccounts, _Type, _Name, _Date, _Income, _Expenditure FROM Staging";
    int64_t copied = 0;
    step(
        "INSERT ... SELECT " + std::to_string(rows), [&] { copied = run(copy); },
        [&](TSqlite& lite) {
          lite.Exec("BEGIN");
          lite.Exec(copy);
          lite.Exec("COMMIT");
        });
    if (copied != static_cast<int64_t>(rows))
      std::printf("  (engine copied %lld rows)\n", static_cast<long long>(copied));

    // Single-row inserts, each its own change, as the dialogs post them.
    {
      const int n = 10000;
      std::unique_ptr<TZNTStatementManager> st = db.PrepareStatement(
          "INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Income) VALUES "
          "(?, 'Deposit', ?, ?, ?)");
      step(
          "10,000 single-row INSERTs",
          [&] {
            for (int i = 0; i < n; ++i) {
              TZNTValues& p = st->Params();
              p[0].SetInteger(1 + i % accounts);
              p[1].SetString("Payee " + std::to_string(i));
              p[2].SetDate(first_day + i % 4000);
              p[3].SetDecimal(12500);
              st->Execute();
            }
          },
          [&](TSqlite& lite) {
            const fyn::bench::TPeerApi& api = lite.Api();
            sqlite3_stmt* ins = lite.Prepare(
                "INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Income) "
                "VALUES (?, 'Deposit', ?, ?, ?)");
            for (int i = 0; i < n; ++i) {
              api.bind_int(ins, 1, 1 + i % accounts);
              const std::string name = "Payee " + std::to_string(i);
              api.bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
              api.bind_int(ins, 3, first_day + i % 4000);
              api.bind_double(ins, 4, 1.25);
              api.step(ins);
              api.reset(ins);
            }
            api.finalize(ins);
          });
    }

    auto query_both = [&](const char* name, const std::function<std::string(int)>& sql, int times,
                          int runs = 1) {
      size_t engine_rows = 0, lite_rows = 0;
      step(
          name,
          [&] {
            for (int k = 1; k <= times; ++k) {
              std::unique_ptr<TZNTStatementManager> st = db.PrepareStatement(sql(k));
              st->Execute();
              std::unique_ptr<TZNTCursor> c =
                  static_cast<TZNTLocalStatementManager&>(*st).TakeResult();
              for (bool on = c->First(); on; on = c->Next()) ++engine_rows;
            }
          },
          [&](TSqlite& lite) {
            lite_rows = 0;
            for (int k = 1; k <= times; ++k) lite_rows += lite.Rows(PeerText(sql(k)));
          },
          runs);
      engine_rows /= static_cast<size_t>(runs);
      if (engine_rows != lite_rows)
        std::printf("  (rows differ: engine %zu, peer %zu)\n", engine_rows, lite_rows);
    };
    query_both(
        "account totals, 2 x 20",
        [](int k) {
          return (k % 2
                      ? std::string(
                            "SELECT SUM(COALESCE(_Income,0)) - SUM(COALESCE(_Expenditure,0)) "
                            "AS _BAL FROM Transactions WHERE _fkAccounts = ")
                      : std::string("SELECT SUM(ABS(COALESCE(_Income,0))) + "
                                    "SUM(ABS(COALESCE(_Expenditure,0))) AS _BAL FROM Transactions "
                                    "WHERE _fkAccounts = ")) +
                 std::to_string((k + 1) / 2) +
                 (k % 2 ? "" : " AND (_Reconciled IS NULL OR _Reconciled = FALSE)");
        },
        2 * accounts);
    query_both(
        "register totals x 20",
        [](int k) {
          return "SELECT SUM(COALESCE(_Income,0)) AS B1,SUM(COALESCE(_Expenditure,0)) AS B3 FROM "
                 "Transactions WHERE _fkAccounts = " +
                 std::to_string(k);
        },
        accounts);
    query_both(
        "SELECT DISTINCT _Name",
        [](int) { return std::string("SELECT DISTINCT _Name FROM Transactions"); }, 1);
    query_both(
        "transfer account list",
        [](int) {
          return std::string(
              "SELECT _ID, _Type, _AccNo,_Name FROM Accounts  WHERE _ID <> 1 ORDER BY "
              "_Type, _Name");
        },
        1, 200);
    query_both(
        "default report join",
        [](int) {
          return std::string(
              "SELECT T._Reconciled, A._Name, T._Date, T._Analysis, T._Reason, T._Expenditure, "
              "T._Income FROM Transactions T JOIN Accounts A ON T._fkAccounts = A._ID ORDER BY "
              "T._Date DESC, A._Name DESC");
        },
        1);
    {
      int64_t changed = 0;
      step(
          "UPDATE one account",
          [&] {
            changed = run("UPDATE Transactions SET _Reconciled = TRUE WHERE _fkAccounts = 7");
          },
          [&](TSqlite& lite) {
            lite.Exec("UPDATE Transactions SET _Reconciled = 1 WHERE _fkAccounts = 7");
          });
      std::printf("  (%lld rows changed)\n", static_cast<long long>(changed));
    }

    // The seven-table join, in unencrypted tables as CREATE TABLE makes them.
    for (const std::string& sql : JoinTableStatements()) {
      run(sql);
      for (auto& p : peers) p->Exec(sql);
    }
    query_both(
        "7-table join, JOIN ... ON", [](int) { return JoinWithOn(); }, 1, 50);
    query_both(
        "7-table join, commas", [](int) { return JoinWithCommas(); }, 1, 50);
  }
  engine.Stop();
  std::filesystem::remove_all(folder);
  return 0;
}
