// A home folder with the data module and its four tables, a few accounts and
// transactions, and the reports window's settings over it; the clock fixed
// on a chosen day. Every statement a test generates can be run here.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/tables.h"
#include "base/zntdatetime.h"
#include "base/zntenv.h"
#include "querygen/kivsqgcode.h"
#include "querygen/reportsettings.h"
#include "rtl/apppaths.h"

namespace fyn::test {

namespace fs = std::filesystem;

inline int64_t Noon(int y, int m, int d) {
  int32_t day = 0;
  EXPECT_TRUE(znt::TryEncodeDate(y, m, d, day));
  return znt::EncodeTimestamp(day, 12 * 3600 * 1000);
}

// One data module for the whole binary: starting the engine per test costs
// more than the tests themselves.
class TBooks {
 public:
  static TBooks& Get() {
    static TBooks books;
    return books;
  }
  const std::string& home() const { return home_; }

  // The rows of `sql` with every value as text (NULL as "NULL").
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    znt::TZNTQuery q;
    q.SetSessionName(kSessionName);
    q.SetDatabaseName(kDatabaseName);
    q.SQL().SetText(sql);
    q.Open();
    std::vector<std::vector<std::string>> rows;
    for (q.First(); !q.Eof(); q.Next()) {
      std::vector<std::string> row;
      for (int i = 0; i < q.FieldCount(); ++i)
        row.push_back(q.Fields(i).IsNull() ? "NULL" : q.Fields(i).AsString());
      rows.push_back(std::move(row));
    }
    return rows;
  }
  // The values of one column of `sql`'s rows.
  std::vector<std::string> Column(const std::string& sql, int col = 0) {
    std::vector<std::string> out;
    for (auto& r : Rows(sql)) out.push_back(r.at(static_cast<size_t>(col)));
    return out;
  }

 private:
  TBooks() {
    std::string templ = (fs::temp_directory_path() / "fynqg-XXXXXX").string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("no temporary folder");
    home_ = templ;
    SetAppHome(home_);
    CreateDataModule([](const std::exception& e) { throw std::runtime_error(e.what()); });
    Ttbl& t = *tbl;
    t.FynDB.Execute(
        "INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES ('11-22', 'Current', 'Bank Account')");
    t.FynDB.Execute(
        "INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES ('4444', 'Visa', 'Credit Card')");
    const char* rows[] = {
        "A, 'Payment', 'Shop', DATE '2008-01-01', NULL, 12.50, 'Weekly shop, food', 'FOOD', TRUE",
        "A, 'Payment', 'shop', DATE '2008-02-15', NULL, 20.00, 'shopping', 'FOOD', FALSE",
        "A, 'Deposit', 'Employer', DATE '2008-02-28', 1000.00, NULL, 'Salary (Feb)', 'PAY', FALSE",
        "B, 'Purchase', 'Food Hall', DATE '2007-12-31', NULL, 35.10, 'It''s Food', NULL, FALSE",
        "B, 'Refund', 'O''Brien', DATE '2008-03-01', 5.00, NULL, NULL, NULL, TRUE",
    };
    // The accounts' numbers are the engine's to give.
    const std::vector<std::string> ids = Column("SELECT _ID FROM Accounts ORDER BY _ID");
    for (std::string r : rows) {
      r.replace(0, 1, ids.at(r[0] == 'A' ? 0 : 1));
      t.FynDB.Execute(std::string("INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Income, "
                                  "_Expenditure, _Reason, _Analysis, _Reconciled) VALUES (") +
                      r + ")");
    }
  }
  ~TBooks() {
    DestroyDataModule();
    SetAppHome("");
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
  std::string home_;
};

// The reports window's settings on the books' session, with a generator.
struct TReportGen {
  TReportGen() : gen(&settings) { DefineReportSettings(settings, &tbl->FynSession); }
  TkivSQGSettings settings;
  TkivSQGGenerator gen;
};

inline TCriteriaRow Row(std::initializer_list<std::pair<int, std::string>> cells) {
  TCriteriaRow r;
  for (const auto& [col, text] : cells) r[col] = text;
  return r;
}

}  // namespace fyn::test
