// Files written by an earlier build of the engine (kept under data/earlier,
// with what that build's shell printed of every table) must open, read and
// take changes exactly as before: caches, read-ahead and the journal may be
// tuned between builds, the bytes on disk may not.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/apppaths.h"
#include "zntsql/shell.h"

namespace fyn::sqlshell {
namespace {

namespace fs = std::filesystem;

const fs::path kEarlier = fs::path(ZNTSQL_TEST_DATA) / "earlier";
const char* const kTables[] = {"Accounts", "AnalysisCodes", "Repeats", "Transactions"};

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class EarlierFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zntsql-earlier-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    home_ = templ;
    fs::copy(kEarlier / "Info", home_ / "Info", fs::copy_options::recursive);
    SetAppHome(home_.string());
    // A fresh configuration that knows the copied database folder: its
    // catalog and table files are the earlier build's, untouched.
    ASSERT_EQ(Run({"--database", "Configuration", "-c",
                   "CREATE DATABASE \"FynDB\" PATH '" + (home_ / "Info").string() + "'"}),
              0)
        << err_;
  }
  void TearDown() override {
    SetAppHome("");
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  int Run(const std::vector<std::string>& args) {
    TShellOptions o = ParseArguments(args);
    std::istringstream in;
    std::ostringstream out, err;
    const int status = RunShell(o, in, out, err, false);
    out_ = out.str();
    err_ = err.str();
    return status;
  }

  std::string Csv(const std::string& table) {
    EXPECT_EQ(Run({"--csv", "-c", "SELECT * FROM " + table + " ORDER BY _ID"}), 0) << err_;
    return out_;
  }

  fs::path home_;
  std::string out_, err_;
};

TEST_F(EarlierFilesTest, ReadEveryRowAsTheEarlierBuildDid) {
  for (const char* table : kTables)
    EXPECT_EQ(Csv(table), FileText(kEarlier / (std::string(table) + ".csv"))) << table;
  ASSERT_EQ(Run({"-c", ".check"}), 0) << out_ << err_;
  EXPECT_EQ(out_, "0 problems\n");
}

TEST_F(EarlierFilesTest, TakeChangesThroughTheirIndexesAndFreeChain) {
  // The earlier build deleted rows 12, 13 and 30, so an insert reuses a freed
  // block; the index lookups below walk the earlier build's pages.
  ASSERT_EQ(Run({"-c",
                 "INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Expenditure) "
                 "VALUES (4, 'Cheque', 'Plumber', DATE '2024-05-02', 120.00);\n"
                 "UPDATE Accounts SET _Name = 'Joint account' WHERE _ID = 2;\n"
                 "DELETE FROM Transactions WHERE _ID = 5;\n"
                 "INSERT INTO AnalysisCodes VALUES ('travel')"}),
            0)
      << err_;
  ASSERT_EQ(Run({"--csv", "-c",
                 "SELECT COUNT(*) AS N FROM Transactions;\n"
                 "SELECT _Name FROM Transactions WHERE _Name = 'PLUMBER';\n"
                 "SELECT _Name FROM Accounts WHERE _ID = 2;\n"
                 "SELECT _ID FROM AnalysisCodes ORDER BY _ID"}),
            0)
      << err_;
  EXPECT_EQ(out_, "N\n48\n_Name\nPlumber\n_Name\nJoint account\n_ID\nCAF\xC3\x89\nFOOD\nRENT\nTRAVEL\n");
  ASSERT_EQ(Run({"-c", ".check"}), 0) << out_ << err_;
  EXPECT_EQ(out_, "0 problems\n");
}

}  // namespace
}  // namespace fyn::sqlshell
