// Table cursors and filters on the program's register case: 100k
// Transactions rows over 20 accounts, created from the program's own table
// bank. For every account: filter `_fkAccounts = k`, order "DownDate", read
// the first 40 rows, jump to row 5000, read 40, count. Then a full-table
// LIKE '%shop%' filter. The peer does the same over the same rows held in a
// std::vector of structs (filter, sort by date, step): what a cursor costs
// over data already in memory and in order.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/fynfuncs.h"
#include "app/kivmisc.h"
#include "app/tabledefs.h"
#include "base/zntdatetime.h"
#include "local/zntcursor.h"
#include "local/zntdbmgr.h"
#include "local/zntrow.h"
#include "local/zntsessionmgr.h"

namespace {

using namespace znt;
using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point since) {
  return std::chrono::duration<double, std::micro>(Clock::now() - since).count();
}

struct TRowData {
  int account;
  int32_t date;
  std::string name;
};

enum Col { kAccount = 2, kName = 5, kDate = 6, kIncome = 7 };

const char* kNames[] = {"Corner shop", "Rent", "Salary", "Bookshop", "Garage", "Phone",
                        "Cafe", "Shopping centre", "Insurance", "Gym"};

// The peer's register read: the account's rows newest first, 40 from the
// top, 40 from row 5000, and the count.
double PeerRegister(const std::vector<TRowData>& rows, int account, size_t& seen) {
  const auto start = Clock::now();
  std::vector<const TRowData*> mine;
  for (const TRowData& r : rows)
    if (r.account == account) mine.push_back(&r);
  std::stable_sort(mine.begin(), mine.end(),
                   [](const TRowData* a, const TRowData* b) { return a->date > b->date; });
  for (size_t i = 0; i < 40 && i < mine.size(); ++i) seen += mine[i]->name.size();
  for (size_t i = 4999; i < 5039 && i < mine.size(); ++i) seen += mine[i]->name.size();
  seen += mine.size();
  return Micros(start);
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t rows = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 100000;
  const int accounts = 20;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("fyn-bench-cursor-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);

  TZNTEngineManager engine;
  engine.Settings().SetConfigPath(folder.string());
  engine.Start();
  int status = 0;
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
    const std::string bank = fyn::TkivStringBank(fyn::DefTransactionsLines()).Text();
    for (int n = 1;; ++n) {
      const std::string sql = fyn::ExtractField(bank, fyn::kStatementSeparator, n);
      if (fyn::StripSpaces(fyn::StripControlChars(sql)).empty()) break;
      db.PrepareStatement(sql)->Execute();
    }

    // Load in exclusive mode (one write-back at the end), as a bulk import
    // would; the program then works in shared mode.
    std::vector<TRowData> data;
    data.reserve(rows);
    std::mt19937 random(7);
    int32_t first_day = 0;
    TryEncodeDate(2015, 1, 1, first_day);
    auto load_start = Clock::now();
    {
      TZNTTableManager& t = db.OpenTable("Transactions", true);
      TZNTValues row = t.NewRow();
      for (uint32_t i = 0; i < rows; ++i) {
        TRowData d{1 + static_cast<int>(random() % accounts),
                   first_day + static_cast<int32_t>(random() % 4000),
                   std::string(kNames[random() % 10]) + " " + std::to_string(i % 97)};
        for (size_t c = 0; c < row.Count(); ++c) row[c].SetNull();
        row[kAccount].SetInteger(d.account);
        row[kName].SetString(d.name);
        row[kDate].SetDate(d.date);
        row[kIncome].SetDecimal(12500);
        t.Insert(row);
        data.push_back(std::move(d));
      }
      db.CloseTable(t);
    }
    std::printf("load %u rows (exclusive): %.0f rows/s\n", rows, rows / (Micros(load_start) / 1e6));

    TZNTTableManager& table = db.OpenTable("Transactions");
    TZNTIndexedLocalCursor cursor(table, "Transactions", false, &session);
    cursor.SetActiveIndex(cursor.IndexNamed("DownDate"));
    double engine_total = 0, peer_total = 0;
    size_t peer_seen = 0;
    uint64_t engine_rows = 0;
    std::printf("%-8s %10s %10s %10s %10s %10s %8s\n", "account", "filter_us", "first40_us",
                "jump_us", "next40_us", "count_us", "peer_us");
    for (int k = 1; k <= accounts; ++k) {
      auto t0 = Clock::now();
      const int h = cursor.CreateFilter("_fkAccounts = " + std::to_string(k), TZNTFilterOptions{});
      cursor.ActivateFilter(h);
      const double filter_us = Micros(t0);
      t0 = Clock::now();
      int read = 0;
      for (bool on = cursor.First(); on && read < 40; on = cursor.Next()) ++read;
      const double first_us = Micros(t0);
      t0 = Clock::now();
      cursor.SetToSequence(5000);
      const double jump_us = Micros(t0);
      t0 = Clock::now();
      for (bool on = true; on && read < 80; on = cursor.Next()) ++read;
      const double next_us = Micros(t0);
      t0 = Clock::now();
      const uint32_t count = cursor.RowCount();
      const double count_us = Micros(t0);
      cursor.DropFilter(h);
      const double peer_us = PeerRegister(data, k, peer_seen);
      engine_total += filter_us + first_us + jump_us + next_us + count_us;
      peer_total += peer_us;
      engine_rows += static_cast<uint64_t>(read);
      std::printf("%-8d %10.0f %10.0f %10.0f %10.0f %10.0f %8.0f   (%u rows)\n", k, filter_us,
                  first_us, jump_us, next_us, count_us, peer_us, count);
    }
    std::printf("register, all accounts: engine %.0f us, peer %.0f us, ratio %.1fx\n", engine_total,
                peer_total, engine_total / std::max(1.0, peer_total));

    // A full-table LIKE: every row is read and matched once.
    cursor.SetActiveIndex(-1);
    auto t0 = Clock::now();
    const int h = cursor.CreateFilter("_Name LIKE '%shop%'", TZNTFilterOptions{});
    cursor.ActivateFilter(h);
    const uint32_t matched = cursor.RowCount();
    const double like_us = Micros(t0);
    t0 = Clock::now();
    size_t peer_matched = 0;
    for (const TRowData& d : data) {
      std::string lower = d.name;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      if (lower.find("shop") != std::string::npos) ++peer_matched;
    }
    const double peer_like_us = Micros(t0);
    std::printf("LIKE '%%shop%%': %u of %u rows in %.0f us (%.0f rows/s); peer %.0f us (%zu rows), "
                "ratio %.1fx\n",
                matched, rows, like_us, rows / (like_us / 1e6), peer_like_us, peer_matched,
                like_us / std::max(1.0, peer_like_us));
    if (matched != peer_matched) {
      std::fprintf(stderr, "the engine and the peer disagree on the LIKE rows\n");
      status = 1;
    }
    (void)engine_rows;
    (void)peer_seen;
    db.CloseTable(table);
  }
  engine.Stop();
  std::filesystem::remove_all(folder);
  return status;
}
