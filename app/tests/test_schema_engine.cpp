// The program's four table banks run against the engine statement by
// statement, as the bootstrap sends them, and what the catalog then shows.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/fynfuncs.h"
#include "app/kivmisc.h"
#include "app/tests/bank_util.h"
#include "app/tabledefs.h"
#include "components/zntcomps.h"
#include "local/zntdbmgr.h"
#include "local/zntrow.h"
#include "storage/zntrowsetmgr.h"

namespace fyn {
namespace {

namespace fs = std::filesystem;
using TRow = std::map<std::string, std::string>;

using test::Statements;

class SchemaInEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "fynschema-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    folder_ = templ;
    znt::DefaultEngine().SetActive(false);
    znt::DefaultEngine().SetConfigPath(folder_);
    session_.SetSessionName("FynSession");
    session_.SetLoginUser("Administrator");
    session_.SetLoginPassword("Quexpinado");
    config_.SetDatabaseName("Config");
    config_.SetDatabase("Configuration");
    config_.SetSessionName("FynSession");
    fyn_.SetDatabaseName("FynDB");
    fyn_.SetDatabase("FynDB");
    fyn_.SetSessionName("FynSession");
  }
  void TearDown() override {
    fyn_.Close();
    config_.Close();
    session_.Close();
    znt::DefaultEngine().SetActive(false);
    znt::DefaultEngine().SetConfigPath("");
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Every row of `table` of FynDB's "Information" schema, __RowID left out.
  std::vector<TRow> Information(const std::string& table) {
    auto& db = static_cast<znt::TZNTLocalDatabaseManager&>(fyn_.DatabaseManager());
    znt::TZNTTableManager& t = db.OpenTable("Information." + table);
    std::vector<uint32_t> numbers;
    {
      znt::TZNTRowsetNavigator nav(t.Rows());
      for (bool more = nav.First(); more; more = nav.Next()) numbers.push_back(nav.RowNumber());
    }
    std::vector<TRow> out;
    for (uint32_t n : numbers) {
      znt::TZNTValues row;
      t.ReadRow(n, row);
      TRow r;
      for (size_t i = 1; i < row.Count(); ++i)
        r[row[i].Name()] = row[i].IsNull() ? "NULL" : row[i].AsString();
      out.push_back(std::move(r));
    }
    db.CloseTable(t);
    return out;
  }
  std::vector<TRow> Where(const std::string& table, const std::string& column,
                          const std::string& value) {
    std::vector<TRow> out;
    for (TRow& r : Information(table))
      if (r[column] == value) out.push_back(std::move(r));
    return out;
  }

  std::string folder_;
  znt::TZNTSession session_;
  znt::TZNTDatabase config_, fyn_;
};

TEST_F(SchemaInEngineTest, TheFourBanksBuildTheCatalogTheProgramReads) {
  config_.Execute("CREATE DATABASE \"FynDB\" PATH '" + folder_ + "/Info'");
  struct Bank {
    const char* table;
    const std::vector<std::string>& lines;
    size_t statements;
  };
  const Bank banks[] = {{"AnalysisCodes", DefAnalysisCodesLines(), 3},
                        {"Accounts", DefAccountsLines(), 4},
                        {"Transactions", DefTransactionsLines(), 10},
                        {"Repeats", DefRepeatsLines(), 5}};
  for (const Bank& bank : banks) {
    const std::vector<std::string> statements = Statements(bank.lines);
    ASSERT_EQ(statements.size(), bank.statements) << bank.table;
    for (const std::string& sql : statements) {
      try {
        fyn_.Execute(sql);
      } catch (const std::exception& e) {
        FAIL() << bank.table << ": " << e.what() << "\n" << sql;
      }
    }
  }

  std::vector<TRow> tables = Information("Tables");
  ASSERT_EQ(tables.size(), 4u);
  TRow accounts = Where("Tables", "Name", "Accounts").at(0);
  EXPECT_EQ(accounts["Version"], "1");  // DECIMAL(2) 1.00: the engine's text drops zeros
  EXPECT_EQ(accounts["Encrypted"], "TRUE");
  EXPECT_EQ(accounts["IndexPageSize"], "4096");
  EXPECT_EQ(accounts["MaxIndexBufferSize"], "65536");

  std::vector<TRow> columns = Where("TableColumns", "TableName", "Accounts");
  ASSERT_EQ(columns.size(), 11u);  // __RowID is never listed
  const TRow& id = columns[0];
  EXPECT_EQ(id.at("Name"), "_ID");
  EXPECT_EQ(id.at("Type"), "Integer");
  EXPECT_EQ(id.at("Generated"), "TRUE");
  EXPECT_EQ(id.at("GeneratedWhen"), "Always");
  EXPECT_EQ(id.at("Identity"), "TRUE");
  EXPECT_EQ(id.at("IdentitySeed"), "0");
  EXPECT_EQ(id.at("IdentityIncrement"), "1");
  EXPECT_EQ(id.at("OrdinalPos"), "1");
  const TRow& accno = columns[1];
  EXPECT_EQ(accno.at("Name"), "_AccNo");
  EXPECT_EQ(accno.at("Type"), "VarChar");
  EXPECT_EQ(accno.at("Length"), "30");
  EXPECT_EQ(accno.at("Collation"), "ANSI_CI");
  EXPECT_EQ(accno.at("Nullable"), "FALSE");
  EXPECT_EQ(accno.at("OrdinalPos"), "2");
  EXPECT_EQ(columns[4].at("DefaultExpr"), "1");  // _Adjustor DEFAULT 1
  EXPECT_EQ(columns[5].at("Precision"), "19");   // _Balance DECIMAL(20, 2)
  EXPECT_EQ(columns[5].at("Scale"), "2");

  // Transactions: the primary key and seven plain indexes, in bank order.
  std::vector<TRow> indexes = Where("Indexes", "TableName", "Transactions");
  std::vector<std::string> names;
  for (TRow& r : indexes) names.push_back(r["Name"] + ":" + r["Type"]);
  EXPECT_EQ(names, (std::vector<std::string>{"PK:Primary Key", "Name:Index", "Analysis:Index",
                                             "Reason:Index", "DownDate:Index", "UpDate:Index",
                                             "Account:Index", "Type:Index"}));
  std::vector<TRow> down = Where("IndexColumns", "IndexName", "DownDate");
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0]["ColumnName"], "_Date");
  EXPECT_EQ(down[0]["Descending"], "TRUE");
  EXPECT_EQ(down[0]["OrdinalPos"], "0");
  std::vector<TRow> type = Where("IndexColumns", "TableName", "Accounts");
  ASSERT_EQ(type.size(), 2u);  // PK(_ID) and Type(_Type)
  EXPECT_EQ(type[1]["Collation"], "ANSI_CI");

  // Both triggers of every table, and the CHECK constraint "Value".
  EXPECT_EQ(Information("Triggers").size(), 8u);
  std::vector<TRow> value = Where("Constraints", "Name", "Value");
  ASSERT_EQ(value.size(), 1u);
  EXPECT_EQ(value[0]["Type"], "Check");

  // CREATE INDEX raised the internal version once per index.
  auto& db = static_cast<znt::TZNTLocalDatabaseManager&>(fyn_.DatabaseManager());
  EXPECT_EQ(db.Catalog().DefaultSchema()->base_tables.Find("Transactions")->internal_version, 8);
}

}  // namespace
}  // namespace fyn
