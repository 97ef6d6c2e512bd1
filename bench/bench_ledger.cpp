// The program's book-keeping workload on the engine, through the data module
// and the components the program uses (its real, encrypted schema), and on
// SQLite with the same columns and the same seven indexes on Transactions:
// 20 accounts; N transactions posted one at a time as the dialogs post them;
// N more loaded in one transaction; every account's totals recomputed with
// the two SUM statements; every account's register opened (filtered, in
// date order: count, first page, a jump to the middle, a page); the default
// report join; the database reopened. Both keep their crash safety as
// shipped: the engine journals and syncs every change batch, SQLite runs with
// its default synchronous=FULL. The files live in /dev/shm (when there is
// one) so that the figures compare the engines' work, not the disk's syncs;
// --dir DIR puts them elsewhere. "Reopen" is a new open with the operating
// system's caches as they are.
// SQLCipher (SQLite with a key, its default cipher settings) runs the same
// steps in the same run when its library is installed.
// Prints "step engine_ms sqlite_ms ratio" per step, then SQLCipher's ms and
// the ratio against it, then the megabytes the engine enciphered and
// deciphered in the step and what they cost at the cipher's measured speed
// (the floor no change short of the format can go below), and the
// process's peak memory while the engine ran the step; at the end, the peak
// while each engine ran its steps.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/tables.h"
#include "base/zntdatetime.h"
#include "bench/peer_api.h"
#include "bench/peer_schema.h"
#include "components/zntcomps.h"
#include "local/zntlocal.h"
#include "rtl/apppaths.h"

namespace {


constexpr int kAccounts = 20;
constexpr int kPage = 30;
const char* kNames[] = {"Corner shop", "Rent", "Salary",          "Bookshop",  "Garage",
                        "Phone",       "Cafe", "Shopping centre", "Insurance", "Gym"};
const char* kTypes[] = {"Deposit", "Cheque", "ATM", "Payment", "Purchase"};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_ledger: %s\n", what.c_str());
  std::exit(1);
}

// One generated transaction.
struct TRow {
  int account;
  const char* type;
  std::string name;
  int32_t day;
  int64_t cents;
  bool income;
};

std::vector<TRow> MakeRows(uint32_t n, uint32_t seed) {
  std::mt19937 random(seed);
  int32_t first_day = 0;
  znt::TryEncodeDate(2015, 1, 1, first_day);
  std::vector<TRow> rows;
  rows.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    TRow r;
    r.account = 1 + static_cast<int>(random() % kAccounts);
    r.type = kTypes[random() % 5];
    r.name = std::string(kNames[random() % 10]) + " " + std::to_string(i % 97);
    r.day = first_day + static_cast<int32_t>(random() % 4000);
    r.cents = 100 + static_cast<int64_t>(random() % 100000);
    r.income = random() % 4 == 0;
    rows.push_back(std::move(r));
  }
  return rows;
}

// ---- SQLite (or SQLCipher) with the program's columns and indexes

class TSqlite {
 public:
  TSqlite(fyn::bench::TPeerApi api, std::string path)
      : api_(std::move(api)), path_(std::move(path)) {
    Open();
  }
  ~TSqlite() { api_.close(db_); }

  void Open() {
    if (api_.open(path_.c_str(), &db_) != SQLITE_OK) Die(api_.name + " open");
    if (!api_.key.empty()) Exec("PRAGMA key = '" + api_.key + "'");
  }
  void Reopen() {
    api_.close(db_);
    Open();
  }
  void CreateSchema() {
    for (const char* sql : fyn::bench::kPeerSchema) Exec(sql);
  }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (api_.exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
      Die(api_.name + ": " + (error ? error : "?") + "\n" + sql);
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (api_.prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      Die(api_.name + " prepare: " + sql);
    return st;
  }
  // Steps through every row reading every column; returns the rows.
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
  int64_t Scalar(const std::string& sql) {
    sqlite3_stmt* st = Prepare(sql);
    int64_t v = api_.step(st) == SQLITE_ROW ? api_.column_int64(st, 0) : 0;
    api_.finalize(st);
    return v;
  }
  void InsertRows(const std::vector<TRow>& rows) {
    sqlite3_stmt* ins = Prepare(
        "INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Income, _Expenditure) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    for (const TRow& r : rows) {
      api_.bind_int(ins, 1, r.account);
      api_.bind_text(ins, 2, r.type, -1, SQLITE_STATIC);
      api_.bind_text(ins, 3, r.name.c_str(), -1, SQLITE_TRANSIENT);
      api_.bind_int(ins, 4, r.day);
      const double amount = static_cast<double>(r.cents) / 100.0;
      api_.bind_double(ins, r.income ? 5 : 6, amount);
      api_.bind_null(ins, r.income ? 6 : 5);
      if (api_.step(ins) != SQLITE_DONE) Die(api_.name + " insert");
      api_.reset(ins);
    }
    api_.finalize(ins);
  }
  // A register page: the rows of `account` in descending date order.
  size_t Page(int account, int offset) {
    return Rows("SELECT * FROM Transactions WHERE _fkAccounts = " + std::to_string(account) +
                " ORDER BY _Date DESC LIMIT " + std::to_string(kPage) + " OFFSET " +
                std::to_string(offset));
  }

 private:
  fyn::bench::TPeerApi api_;
  std::string path_;
  sqlite3* db_ = nullptr;
};

// ---- The engine through the data module

// Reads every field of the current row as a grid's cells would.
void ReadRow(fyn::TDataSet& ds) {
  for (int i = 0; i < ds.FieldCount(); ++i) (void)ds.Fields(i).AsString();
}

size_t ReadPage(fyn::TDataSet& ds) {
  size_t n = 0;
  for (int i = 0; i < kPage && !ds.Eof(); ++i, ds.Next()) {
    ReadRow(ds);
    ++n;
  }
  return n;
}

void StartEngine() {
  std::string failure;
  fyn::CreateDataModule([&](const std::exception& e) { failure = e.what(); });
  if (!failure.empty()) Die("start: " + failure);
}

void PostRow(fyn::Ttbl& t, const TRow& r) {
  t.Transactions.Append();
  t.Transactions_fkAccounts->SetAsInteger(r.account);
  t.Transactions_Type->SetAsString(r.type);
  t.Transactions_Name->SetAsString(r.name);
  t.Transactions_Date->SetAsDateTime({r.day, 0});
  (r.income ? t.Transactions_Income : t.Transactions_Expenditure)
      ->SetAsMoney(fyn::TMoney{r.cents * 100});
  t.Transactions.Post();
}

// The register of `account`: filtered, counted, first page, middle, a page.
size_t OpenRegister(fyn::Ttbl& t, int account) {
  t.Transactions.SetFilter("_fkAccounts = " + std::to_string(account));
  t.Transactions.SetFiltered(true);
  const int count = t.Transactions.RecordCount();
  size_t n = ReadPage(t.Transactions);
  t.Transactions.SetRecNo(std::max(1, count / 2));
  n += ReadPage(t.Transactions);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t rows = 100000;
  std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                   ? "/dev/shm"
                                   : std::filesystem::temp_directory_path();
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--rows") rows = static_cast<uint32_t>(std::atol(argv[i + 1]));
    if (std::string(argv[i]) == "--dir") base = argv[i + 1];
  }
  const std::filesystem::path folder = base / ("fyn-bench-ledger-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  fyn::SetAppHome(folder.string());
  std::printf("%u + %u transactions over %d accounts in %s\n", rows, rows, kAccounts, base.c_str());
  const fyn::bench::TCipherSpeed speed = fyn::bench::MeasureCipher();
  fyn::bench::PrintSpeed(speed);
  std::vector<std::unique_ptr<TSqlite>> peers;
  std::vector<std::string> names = {"engine"};
  {
    const std::vector<fyn::bench::TPeerApi> apis = fyn::bench::Peers();
    for (const fyn::bench::TPeerApi& api : apis) {
      peers.push_back(std::make_unique<TSqlite>(api, (folder / ("peer." + api.name)).string()));
      names.push_back(api.name);
    }
    fyn::bench::PrintHeader(apis);
  }
  // The most the process held while each engine ran a step (engine first).
  std::vector<double> peaks(names.size(), 0);
  // Each step on the engine (counting the bytes its cipher handled), then
  // on each peer in turn.
  auto Step = [&](const std::string& step, const std::function<void()>& engine,
                  const std::function<void(TSqlite&)>& peer) {
    const fyn::bench::TEngineStep measured = fyn::bench::MeasureEngineStep(step, engine);
    peaks[0] = std::max(peaks[0], measured.peak_mb);
    std::vector<double> peer_ms;
    for (size_t i = 0; i < peers.size(); ++i) {
      fyn::bench::ResetPeakMemory();
      peer_ms.push_back(fyn::bench::TimeMs([&] { peer(*peers[i]); }));
      peaks[i + 1] = std::max(peaks[i + 1], fyn::bench::PeakMemoryMb());
    }
    fyn::bench::PrintStep(step, measured, peer_ms, speed);
  };

  const std::vector<TRow> posted = MakeRows(rows, 11);
  const std::vector<TRow> loaded = MakeRows(rows, 12);
  try {
    StartEngine();
    fyn::Ttbl& t = *fyn::tbl;
    for (auto& p : peers) p->CreateSchema();

    Step(
        "create 20 accounts",
        [&] {
          for (int a = 1; a <= kAccounts; ++a) {
            t.Accounts.Append();
            t.Accounts_AccNo->SetAsString(std::to_string(1000 + a));
            t.Accounts_Name->SetAsString("Account " + std::to_string(a));
            t.Accounts_Type->SetAsString(a % 2 ? "Bank Account" : "CASH");
            t.Accounts.Post();
          }
        },
        [&](TSqlite& lite) {
          for (int a = 1; a <= kAccounts; ++a)
            lite.Exec("INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES ('" +
                      std::to_string(1000 + a) + "', 'Account " + std::to_string(a) + "', '" +
                      (a % 2 ? "Bank Account" : "CASH") + "')");
        });

    Step(
        "post " + std::to_string(rows) + " one by one",
        [&] {
          for (const TRow& r : posted) PostRow(t, r);
        },
        [&](TSqlite& lite) { lite.InsertRows(posted); });

    Step(
        "bulk load " + std::to_string(rows),
        [&] {
          fyn::TStringList& sql = t.GenQry.SQL();
          sql.SetText(
              "INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Income, "
              "_Expenditure) VALUES (:A, :T, :N, :D, :I, :E)");
          t.FynDB.StartTransaction({"Transactions"});
          fyn::TParams& p = t.GenQry.Params();
          for (const TRow& r : loaded) {
            p[0].SetValue(int64_t{r.account});
            p[1].SetValue(std::string(r.type));
            p[2].SetValue(r.name);
            p[3].SetValue(fyn::TDateTime{r.day, 0});
            p[4].SetValue(r.income ? fyn::TVariant{fyn::TMoney{r.cents * 100}} : fyn::TVariant{});
            p[5].SetValue(r.income ? fyn::TVariant{} : fyn::TVariant{fyn::TMoney{r.cents * 100}});
            t.GenQry.ExecSQL();
          }
          t.FynDB.Commit();
          t.GenQry.SQL().Clear();
        },
        [&](TSqlite& lite) {
          lite.Exec("BEGIN");
          lite.InsertRows(loaded);
          lite.Exec("COMMIT");
        });

    Step(
        "recompute 20 accounts",
        [&] {
          for (int a = 1; a <= kAccounts; ++a) {
            if (!t.Accounts.Locate("_ID", {int64_t{a}})) Die("account missing");
            t.RecomputeAccountTotals(true);
          }
        },
        [&](TSqlite& lite) {
          for (int a = 1; a <= kAccounts; ++a) {
            const std::string id = std::to_string(a);
            lite.Rows(
                "SELECT SUM(COALESCE(_Income,0)) - SUM(COALESCE(_Expenditure,0)) AS _BAL "
                "FROM Transactions WHERE _fkAccounts = " +
                id);
            lite.Rows(
                "SELECT SUM(ABS(COALESCE(_Income,0))) + SUM(ABS(COALESCE(_Expenditure,0))) "
                "AS _BAL FROM Transactions WHERE _fkAccounts = " +
                id + " AND (_Reconciled IS NULL OR _Reconciled = 0)");
            lite.Exec(
                "UPDATE Accounts SET _Balance = (SELECT SUM(COALESCE(_Income,0)) - "
                "SUM(COALESCE(_Expenditure,0)) FROM Transactions WHERE _fkAccounts = " +
                id + "), _BalanceDate = 0 WHERE _ID = " + id);
          }
        });

    size_t engine_rows = 0, lite_rows = 0;
    Step(
        "open 20 registers",
        [&] {
          for (int a = 1; a <= kAccounts; ++a) engine_rows += OpenRegister(t, a);
        },
        [&](TSqlite& lite) {
          lite_rows = 0;
          for (int a = 1; a <= kAccounts; ++a) {
            const int64_t count = lite.Scalar(
                "SELECT COUNT(*) FROM Transactions WHERE _fkAccounts = " + std::to_string(a));
            lite_rows += lite.Page(a, 0);
            lite_rows += lite.Page(a, static_cast<int>(std::max<int64_t>(0, count / 2 - 1)));
          }
        });
    if (engine_rows != lite_rows)
      std::printf("  (rows differ: engine %zu, sqlite %zu)\n", engine_rows, lite_rows);

    const std::string join =
        "SELECT T._Reconciled, A._Name, T._Date, T._Analysis, T._Reason, T._Expenditure, "
        "T._Income FROM Transactions T JOIN Accounts A ON T._fkAccounts = A._ID ORDER BY "
        "T._Date DESC, A._Name DESC";
    engine_rows = lite_rows = 0;
    Step(
        "default report join",
        [&] {
          t.GenQry.SQL().SetText(join);
          t.GenQry.Open();
          for (t.GenQry.First(); !t.GenQry.Eof(); t.GenQry.Next()) {
            ReadRow(t.GenQry);
            ++engine_rows;
          }
          t.GenQry.Close();
          t.GenQry.SQL().Clear();
        },
        [&](TSqlite& lite) { lite_rows = lite.Rows(join); });
    if (engine_rows != lite_rows)
      std::printf("  (rows differ: engine %zu, sqlite %zu)\n", engine_rows, lite_rows);

    Step(
        "reopen and first register",
        [&] {
          fyn::DestroyDataModule();
          StartEngine();
          OpenRegister(*fyn::tbl, 1);
          // Stopping the engine hands its parked caches to a thread that
          // frees them: timed until it is done, so that it neither goes
          // uncounted nor slows the peers' part of the step.
          znt::TZNTEngine::Instance().Manager().Settings().ParkedCaches().AwaitFreeing();
        },
        [&](TSqlite& lite) {
          // The same register as the engine's: its count, first page and
          // middle page.
          lite.Reopen();
          const int64_t count =
              lite.Scalar("SELECT COUNT(*) FROM Transactions WHERE _fkAccounts = 1");
          lite.Page(1, 0);
          lite.Page(1, static_cast<int>(std::max<int64_t>(0, count / 2 - 1)));
        });
    fyn::DestroyDataModule();
  } catch (const std::exception& e) {
    Die(e.what());
  }
  // The steps reset the process's peak, so its lifetime peak is gone: each
  // engine's is the largest of its steps'.
  std::printf("peak memory while each engine ran its steps (one process: each includes what it already held):");
  for (size_t i = 0; i < names.size(); ++i)
    std::printf("%s %s %.0f MB", i == 0 ? "" : ",", names[i].c_str(), peaks[i]);
  std::printf("\n");
  std::filesystem::remove_all(folder);
  return 0;
}
