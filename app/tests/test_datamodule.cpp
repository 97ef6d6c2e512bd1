// The data module over a real home folder: the bootstrap on first and later
// starts, the table wrapper's clean-up and the shared data routines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tables.h"
#include "base/zntdatetime.h"
#include "base/zntenv.h"
#include "data/dberror.h"
#include "rtl/apppaths.h"

namespace fyn {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// An engine day number for a calendar date; an impossible date fails the test and gives 0.
int32_t Day(int y, int m, int d) {
  int32_t out = 0;
  EXPECT_TRUE(znt::TryEncodeDate(y, m, d, out));
  return out;
}

// A fresh home folder per test; the statements each start prepares are
// recorded by their first words.
class DataModuleTest : public ::testing::Test {
 protected:
  // The name is used literally as the home's subfolder; only the base folder from mkdtemp is
  // unique.
  void SetUp() override { MakeHome("fynhome-XXXXXX"); }
  void TearDown() override {
    // The test's own module goes before the global one is destroyed, so no two modules are alive
    // at once and both release the engine before the folder is removed.
    module_.reset();
    DestroyDataModule();
    SetAppHome("");
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  void MakeHome(const std::string& name) {
    std::string templ = (fs::temp_directory_path() / "fyndm-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    base_ = templ;
    home_ = base_ + "/" + name;
    fs::create_directories(home_);
    SetAppHome(home_);
  }

  // A data module whose queries record what they prepare; not started.
  Ttbl& NewModule() {
    // The previous module is destroyed before the new one is built, because a Ttbl cannot be
    // constructed while another is alive.
    module_.reset();
    module_ = std::make_unique<Ttbl>();
    // Only SetupQuery and ConfigurationQuery are watched; GenQry, used by Scalar and the routines,
    // records nothing.
    for (znt::TZNTQuery* q : {&module_->SetupQuery, &module_->ConfigurationQuery})
      q->BeforePrepare = [this](znt::TZNTQuery& query) {
        const std::string& text = query.PreparedText();
        // Records the first two words: blanks and line breaks are skipped, then the text is cut at
        // the first blank after the first space, e.g. "\n  CREATE TABLE Accounts (" gives "CREATE
        // TABLE" and "SELECT * FROM" gives "SELECT *".
        const size_t start = text.find_first_not_of(" \r\n");
        statements_.push_back(text.substr(start, text.find_first_of(" \r\n", text.find(' ', start) + 1) - start));
      };
    // Cleared after construction, so only what the coming start prepares is counted.
    statements_.clear();
    return *module_;
  }
  Ttbl& Start() {
    Ttbl& t = NewModule();
    // Here the bootstrap raises its failure to the test; no report callback is involved.
    t.DataModuleCreate();
    return t;
  }
  int Count(const std::string& first_words) const {
    int n = 0;
    // A statement counts only when its first two words match exactly.
    for (const std::string& s : statements_) n += s == first_words;
    return n;
  }
  int64_t Scalar(Ttbl& t, const std::string& sql) {
    // Reads the first field of the first row and leaves GenQry closed and empty, so
    // CheckInvariants still holds afterwards.
    t.GenQry.SQL().SetText(sql);
    t.GenQry.Open();
    const int64_t v = t.GenQry.Fields(0).AsInteger();
    t.GenQry.Close();
    t.GenQry.SQL().Clear();
    return v;
  }

  std::string base_, home_;
  std::unique_ptr<Ttbl> module_;
  Lines statements_;
};

TEST_F(DataModuleTest, FirstStartCreatesTheDatabaseAndItsTablesOpenAndEmpty) {
  Ttbl& t = Start();
  EXPECT_TRUE(fs::is_directory(home_ + "/Info"));
  EXPECT_TRUE(fs::exists(home_ + "/ZNTConfig.ZNTCfg"));
  EXPECT_TRUE(fs::exists(home_ + "/Info/ZNTDatabase.ZNTCat"));
  EXPECT_EQ(Count("CREATE DATABASE"), 1);
  EXPECT_EQ(Count("CREATE TABLE"), 4);
  EXPECT_EQ(Count("CREATE INDEX"), 10);
  EXPECT_EQ(Count("CREATE TRIGGER"), 8);
  EXPECT_EQ(Count("SELECT *"), 5);  // the two existence questions
  t.CheckInvariants();
  for (TkivTable* table : {&t.AnalysisCodes, &t.Accounts, &t.Transactions, &t.Repeats}) {
    EXPECT_TRUE(table->Active()) << table->TableName();
    EXPECT_EQ(table->RecordCount(), 0) << table->TableName();
  }
  EXPECT_EQ(Scalar(t, "SELECT COUNT(*) FROM Information.Tables"), 4);
  EXPECT_EQ(Scalar(t, "SELECT COUNT(*) FROM Information.Indexes"), 14);  // 10 and four keys
  EXPECT_EQ(Scalar(t, "SELECT COUNT(*) FROM Information.Triggers"), 8);
  // The field objects are bound in their declared order and types.
  EXPECT_EQ(t.Accounts.FieldCount(), 11);
  // Balance is the sixth field (index 5) in the header's declared order: ID, AccNo, Name, Type,
  // Adjustor, Balance.
  EXPECT_EQ(&t.Accounts.Fields(5), t.Accounts_Balance);
  EXPECT_EQ(t.Accounts_Balance->DataType(), TFieldType::Fixed);
  EXPECT_TRUE(t.Accounts_ID->ReadOnly());
  EXPECT_EQ(&t.Repeats.Fields(1), t.Repeats_Type);
  EXPECT_EQ(t.Transactions.IndexName(), "DownDate");
  // The engine's own name for its settings.
  EXPECT_EQ(t.fynEngine.ConfigPath(), home_ + "/");
  EXPECT_EQ(t.fynEngine.TempTablesPath(), znt::TZNTEnvironment::TempPath());
}

TEST_F(DataModuleTest, LaterStartsOnlyAskAndOpen) {
  Start();
  // The first module is destroyed before the second start, whose only prepared statements are the
  // five existence questions.
  Ttbl& t = Start();
  EXPECT_EQ(statements_, (Lines{"SELECT *", "SELECT *", "SELECT *", "SELECT *", "SELECT *"}));
  t.CheckInvariants();
}

// The configuration still knows FynDB, so no CREATE DATABASE runs, yet the recreated folder's
// catalog is empty, so all four tables are created again.
TEST_F(DataModuleTest, AKnownDatabaseWithoutItsFolderGetsTheFolderBackButNoCreateDatabase) {
  Start();
  module_.reset();
  fs::remove_all(home_ + "/Info");
  Ttbl& t = Start();
  EXPECT_TRUE(fs::is_directory(home_ + "/Info"));
  EXPECT_EQ(Count("CREATE DATABASE"), 0);
  EXPECT_EQ(Count("CREATE TABLE"), 4);  // the new, empty catalog lacks them
  t.CheckInvariants();
}

TEST_F(DataModuleTest, AHomeFolderWithASingleQuoteWorks) {
  // The fixture's first home is dropped by hand and replaced by one whose name contains single
  // quotes; both the first start and a later one that must recognise the database go through that
  // path.
  TearDown();
  MakeHome("O'Brien's books");
  Ttbl& t = Start();
  t.CheckInvariants();
  EXPECT_TRUE(fs::is_directory(home_ + "/Info"));
  module_.reset();
  Ttbl& again = Start();
  EXPECT_EQ(Count("CREATE DATABASE"), 0);
  again.CheckInvariants();
}

TEST_F(DataModuleTest, EmptyBanksNeitherCreateNorOpenTheirTable) {
  Ttbl& t = NewModule();
  // A bank of blanks holds no statement, so its table is neither created nor opened.
  t.defRepeats.SetItems({"", "   ", "", "   "});                   // blanks only
  // The walk stops at an empty first statement, so the CREATE after it never runs.
  t.defAnalysisCodes.SetItems({"\xAC" "CREATE TABLE X (A INTEGER)\xAC"});  // statement 1 empty
  t.DataModuleCreate();
  EXPECT_FALSE(t.Repeats.Active());
  EXPECT_FALSE(t.AnalysisCodes.Active());
  EXPECT_TRUE(t.Accounts.Active());
  // Only Accounts and Transactions remain to be created.
  EXPECT_EQ(Count("CREATE TABLE"), 2);
  EXPECT_EQ(Scalar(t, "SELECT COUNT(*) FROM Information.Tables"), 2);
}

TEST_F(DataModuleTest, AFailedBootstrapIsReportedAndStartUpCarriesOn) {
  // A file where the database folder should be: the database cannot open.
  std::ofstream(home_ + "/Info") << "not a folder";
  std::vector<std::string> reported;
  CreateDataModule([&](const std::exception& e) { reported.push_back(e.what()); });
  ASSERT_NE(tbl, nullptr);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_FALSE(tbl->Accounts.Active());
  EXPECT_TRUE(tbl->FynSession.Connected());
  DestroyDataModule();
  EXPECT_EQ(tbl, nullptr);
}

TEST_F(DataModuleTest, TheGlobalModuleIsCreatedAndDestroyed) {
  std::vector<std::string> reported;
  CreateDataModule([&](const std::exception& e) { reported.push_back(e.what()); });
  ASSERT_NE(tbl, nullptr);
  EXPECT_TRUE(reported.empty());
  tbl->CheckInvariants();
  DestroyDataModule();
  EXPECT_EQ(tbl, nullptr);
  // The default engine stops together with the module.
  EXPECT_FALSE(znt::DefaultEngine().Active());  // the engine stops with the module
}

// ---- The table wrapper's clean-up

TEST_F(DataModuleTest, PostingTrimsTextAndStoresEmptyTextAsNull) {
  Ttbl& t = Start();
  // One column of each string kind the wrapper may treat differently: fixed-length CHAR, VARCHAR,
  // a CLOB memo and a BLOB.
  t.FynDB.Execute("CREATE TABLE Notes (_ID INTEGER, _Code CHAR(5), _Name VARCHAR(20), "
                  "_Text CLOB, _Data BLOB, CONSTRAINT PK PRIMARY KEY (_ID))");
  struct Case {
    bool rtrim, null_empty, rtrim_memos;
    const char* name;  // as typed
    const char* text;
    // Read back; "NULL" for NULL.
    const char* want_code;
    const char* want_name;
    const char* want_text;
    const char* want_data;
  };
  // For example, the first case trims " ab  " on the right to " ab", leaves the memo as typed
  // because memos are not trimmed, and stores the empty BLOB as NULL; in the second case the blank
  // name and memo trim to empty and then become NULL.
  const Case cases[] = {
      {true, true, false, " ab  ", "memo  ", "x", " ab", "memo  ", "NULL"},
      {true, true, true, "  ", "   ", "x", "NULL", "NULL", "NULL"},
      {true, false, false, "  ", "", "x", "", "", ""},
      {false, true, true, "ab  ", "memo  ", "x", "ab  ", "memo", "NULL"},
      {false, false, true, "ab  ", "memo  ", "x", "ab  ", "memo  ", ""},  // nothing visited
      {false, false, false, "", "", "x", "", "", ""},
  };
  int id = 0;
  for (const Case& c : cases) {
    // A fresh component for every case, because the flags are set before it opens; it reaches the
    // module's database and session by their names.
    TkivTable notes;
    notes.SetDatabaseName(kDatabaseName);
    notes.SetSessionName(kSessionName);
    notes.SetTableName("Notes");
    notes.SetRTrimStrings(c.rtrim);
    notes.SetNullEmptyStrings(c.null_empty);
    notes.SetRTrimMemos(c.rtrim_memos);
    notes.Open();
    notes.Append();
    notes.FieldByName("_ID").SetAsInteger(++id);
    notes.FieldByName("_Code").SetAsString("x  ");
    notes.FieldByName("_Name").SetAsString(c.name);
    notes.FieldByName("_Text").SetAsString(c.text);
    notes.FieldByName("_Data").SetAsString("");
    notes.Post();
    // Closing and reopening makes the values come from storage and not from the component's
    // buffer.
    notes.Close();
    notes.Open();
    ASSERT_TRUE(notes.Locate("_ID", {int64_t{id}}));
    auto text = [&](const char* field) {
      TField& f = notes.FieldByName(field);
      return f.IsNull() ? std::string("NULL") : f.AsString();
    };
    const std::string label = "case " + std::to_string(id);
    // CHAR(5) is padded by the storage, so only the first character is compared, and it is always
    // "x".
    EXPECT_EQ(text("_Code").substr(0, 1), c.want_code) << label;  // fixed length: left alone
    EXPECT_EQ(text("_Name"), c.want_name) << label;
    EXPECT_EQ(text("_Text"), c.want_text) << label;
    EXPECT_EQ(text("_Data"), c.want_data) << label;
  }
}

TEST_F(DataModuleTest, AnalysisCodesAreStoredInCapitals) {
  Ttbl& t = Start();
  // "food " is trimmed and put in capitals, so the second entry "Food" becomes "FOOD" too and the
  // engine rejects the duplicate key with error code 1004.
  t.AnalysisCodes.Append();
  t.AnalysisCodes_ID->SetAsString("food ");
  t.AnalysisCodes.Post();
  EXPECT_EQ(t.AnalysisCodes_ID->AsString(), "FOOD");
  t.AnalysisCodes.Append();
  t.AnalysisCodes_ID->SetAsString("Food");
  try {
    t.AnalysisCodes.Post();
    FAIL() << "a second FOOD was stored";
  } catch (const znt::EZNTError& e) {
    EXPECT_EQ(e.ErrorCode(), 1004);
  }
  // Cancel drops the rejected row, leaving one row.
  t.AnalysisCodes.Cancel();
  EXPECT_EQ(t.AnalysisCodes.RecordCount(), 1);
}

// ---- Shared routines

class DataRoutinesTest : public DataModuleTest {
 protected:
  void SetUp() override {
    DataModuleTest::SetUp();
    Ttbl& t = Start();
    // The rows are inserted directly with NULL balances, so the tables are refreshed to see them
    // and Accounts is placed on account "1" (_ID 1).
    t.FynDB.Execute("INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES ('1', 'Current', 'Bank Account')");
    t.FynDB.Execute("INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES ('2', 'Card', 'Credit Card')");
    t.FynDB.Execute(
        "INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Income) "
        "VALUES (1, 'Deposit', 'Salary', DATE '2024-03-01', 100)");
    t.FynDB.Execute(
        "INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Expenditure, _Reconciled) "
        "VALUES (1, 'atm', 'Cash', DATE '2024-03-02', 30, TRUE)");
    t.FynDB.Execute(
        "INSERT INTO Transactions (_fkAccounts, _Type, _Name, _Date, _Expenditure) "
        "VALUES (2, 'Visa', 'Shop', DATE '2024-03-03', 5)");
    t.Accounts.Refresh();
    t.Transactions.Refresh();
    ASSERT_TRUE(t.Accounts.Locate("_AccNo", {std::string("1")}));
  }
  // The fixed clock is the day that the tests' balance-date expectations read back.
  znt::TZNTFixedClock clock_{znt::EncodeTimestamp(Day(2024, 3, 15), 0)};
};

TEST_F(DataRoutinesTest, RecomputeGivesBalanceAndUnreconciledTotal) {
  Ttbl& t = *module_;
  // Account 1: income 100 minus expenditure 30 gives 70.00; only the 100 is unreconciled, because
  // the 30 row is marked reconciled.
  t.RecomputeAccountTotals(true);
  EXPECT_EQ(t.Accounts.State(), TDataSetState::Browse);
  EXPECT_EQ(t.Accounts_Balance->AsString(), "70.00");
  EXPECT_EQ(t.Accounts_UnReconciledTransactions->AsString(), "100.00");
  EXPECT_EQ(t.Accounts_BalanceDate->AsString(), "2024-03-15");
  // Stored, not only shown.
  t.Accounts.Refresh();
  EXPECT_EQ(t.Accounts_Balance->AsString(), "70.00");
  t.CheckInvariants();
  // Without posting the row stays in edit mode for the caller.
  ASSERT_TRUE(t.Accounts.Locate("_AccNo", {std::string("2")}));
  // Account 2 has only the 5 expenditure, so its balance is -5.00.
  t.RecomputeAccountTotals(false);
  EXPECT_EQ(t.Accounts.State(), TDataSetState::Edit);
  EXPECT_EQ(t.Accounts_Balance->AsString(), "-5.00");
  // Cancel discards the edit, and the stored NULL shows again.
  t.Accounts.Cancel();
  EXPECT_TRUE(t.Accounts_Balance->IsNull());
}

TEST_F(DataRoutinesTest, ApplyingATransactionAddsItToTheAccount) {
  Ttbl& t = *module_;
  // A NULL balance counts as 0.
  t.Transactions.Append();
  t.Transactions_fkAccounts->SetAsInteger(1);
  t.Transactions_Date->SetAsDateTime({Day(2024, 3, 10), 0});
  t.Transactions_Expenditure->SetAsString("12.50");
  t.Transactions.Post();
  t.ApplyTransactionToAccount();
  EXPECT_EQ(t.Accounts.State(), TDataSetState::Browse);
  EXPECT_EQ(t.Accounts_Balance->AsString(), "-12.50");
  EXPECT_EQ(t.Accounts_UnReconciledTransactions->AsString(), "12.50");
  EXPECT_EQ(t.Accounts_BalanceDate->AsString(), "2024-03-15");
  // The recompute brings account 1 to 100 - 30 - 12.50 = 57.50, with 112.50 unreconciled, before
  // the negative income is applied.
  t.RecomputeAccountTotals(true);
  t.Transactions.Append();
  t.Transactions_fkAccounts->SetAsInteger(1);
  t.Transactions_Date->SetAsDateTime({Day(2024, 3, 11), 0});
  t.Transactions_Income->SetAsString("-4.25");  // an opening balance may be negative
  t.Transactions.Post();
  t.ApplyTransactionToAccount();
  EXPECT_EQ(t.Accounts_Balance->AsString(), "53.25");                // 57.50 - 4.25
  EXPECT_EQ(t.Accounts_UnReconciledTransactions->AsString(), "116.75");  // 112.50 + 4.25
}

// A posted transaction and the account it moves are one unit: a failure
// after the first write leaves both rows as they were, and the tables show
// the database again.
TEST_F(DataRoutinesTest, AUnitOfWorkThatFailsLeavesEveryRowAsItWas) {
  Ttbl& t = *module_;
  auto count = [&](const std::string& sql) {
    // The scope leaves GenQry closed and empty even when Open raises.
    TGenQryScope scope(t.GenQry);
    t.GenQry.SQL().SetText(sql);
    t.GenQry.Open();
    return t.GenQry.Fields(0).AsString();
  };
  const std::string rows = count("SELECT COUNT(*) FROM Transactions");
  // Inside the unit, a transaction is posted, the account updated and then renamed in edit mode
  // before the failure; the rollback must undo all of it, cancel the edit and re-read the rows.
  EXPECT_THROW(t.RunAsUnit([&] {
                 t.Transactions.Append();
                 t.Transactions_fkAccounts->SetAsInteger(1);
                 t.Transactions_Date->SetAsDateTime({Day(2024, 3, 10), 0});
                 t.Transactions_Income->SetAsString("40");
                 t.Transactions.Post();
                 t.ApplyTransactionToAccount();
                 t.Accounts.Edit();
                 t.Accounts_Name->SetAsString("Renamed");
                 throw std::runtime_error("the disk is full");
               }),
               std::runtime_error);
  EXPECT_FALSE(t.FynDB.InTransaction());
  EXPECT_FALSE(t.InUnit());
  EXPECT_EQ(count("SELECT COUNT(*) FROM Transactions"), rows);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Accounts WHERE _Balance IS NOT NULL OR _Name = 'Renamed'"), "0");
  EXPECT_EQ(t.Accounts.State(), TDataSetState::Browse);
  EXPECT_EQ(t.Accounts_Name->AsString(), "Current");
  EXPECT_TRUE(t.Accounts_Balance->IsNull());
  EXPECT_EQ(t.Transactions.RecordCount(), 3);

  // The same work without the failure is kept, and a nested unit joins it.
  t.RunAsUnit([&] {
    t.Transactions.Append();
    t.Transactions_fkAccounts->SetAsInteger(1);
    t.Transactions_Date->SetAsDateTime({Day(2024, 3, 10), 0});
    t.Transactions_Income->SetAsString("40");
    t.Transactions.Post();
    t.RunAsUnit([&] { t.ApplyTransactionToAccount(); });
    EXPECT_TRUE(t.FynDB.InTransaction());
  });
  EXPECT_FALSE(t.FynDB.InTransaction());
  EXPECT_EQ(count("SELECT COUNT(*) FROM Transactions"), "4");
  EXPECT_EQ(count("SELECT _Balance FROM Accounts WHERE _ID = 1"), "40.00");
  t.CheckInvariants();

  // A row the user was entering when the unit began is theirs again after
  // a failure, with what they typed, though its post went through.
  t.Transactions.Append();
  t.Transactions_fkAccounts->SetAsInteger(1);
  t.Transactions_Date->SetAsDateTime({Day(2024, 3, 12), 0});
  t.Transactions_Name->SetAsString("Pending");
  t.Transactions_Income->SetAsString("7");
  EXPECT_THROW(t.RunAsUnit([&] {
                 t.Transactions.Post();
                 t.ApplyTransactionToAccount();
                 throw std::runtime_error("locked");
               }),
               std::runtime_error);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Transactions"), "4");
  EXPECT_EQ(count("SELECT _Balance FROM Accounts WHERE _ID = 1"), "40.00");
  EXPECT_EQ(t.Transactions.State(), TDataSetState::Insert);
  EXPECT_EQ(t.Transactions_Name->AsString(), "Pending");
  // A fixed field shows two decimals, so the typed "7" reads back as "7.00".
  EXPECT_EQ(t.Transactions_Income->AsString(), "7.00");
  EXPECT_EQ(t.Accounts.State(), TDataSetState::Browse);
  EXPECT_EQ(t.Accounts_Balance->AsString(), "40.00");
  t.Transactions.Post();
  EXPECT_EQ(count("SELECT COUNT(*) FROM Transactions"), "5");
}

TEST_F(DataRoutinesTest, ListsOfTypesNamesAndCodes) {
  Ttbl& t = *module_;
  t.FynDB.Execute("INSERT INTO AnalysisCodes VALUES ('HOME')");
  t.FynDB.Execute("INSERT INTO AnalysisCodes VALUES ('CAR')");
  TStringList items;
  // The leftover entry must be gone, because each routine clears the list first.
  items.Add("left over");
  t.FillTypeList(items);
  // The fixed types come first; the "atm" in use is left out because it matches "ATM" ignoring
  // case, and "Visa" is added at the end.
  EXPECT_EQ(items.Lines(), (Lines{"ATM", "Charges", "Cheque", "Deposit", "Interest", "Other",
                                  "Payement", "Payment", "Purchase", "Refund", "Repeat:",
                                  "Withdrawal", "Visa"}));
  t.FillNameList(items);
  // The three names in use: Salary, Cash and Shop.
  EXPECT_EQ(items.Count(), 3);
  t.FillAnalysisList(items);
  Lines codes = items.Lines();
  // Sorted first, since the order in which the query returns the codes is not fixed.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (Lines{"CAR", "HOME"}));
  EXPECT_FALSE(t.GenQry.Active());
  EXPECT_EQ(t.GenQry.SQL().Count(), 0);
}

}  // namespace
}  // namespace fyn
