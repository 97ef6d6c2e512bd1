// The table manager over the program's Transactions table on an in-memory
// disk: generated values, the checks that refuse a row before anything is
// written, index maintenance on every change, and two sessions sharing the
// files.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/zntconsts.h"
#include "base/znterror.h"
#include "catalog/tests/fyn_tables.h"
#include "catalog/zntobjmgr.h"
#include "local/zntlocal.h"
#include "local/zntrow.h"
#include "local/tests/local_test_util.h"
#include "sql/zntbind.h"
#include "sql/zntexpr.h"
#include "storage/zntlockmgr.h"
#include "storage/zntmemfilemgr.h"

namespace znt {
namespace {

// Folder on the in-memory disk that holds the catalog, table, index and lock files; the fixture
// creates its parent /data and then this folder.
const std::string kFolder = "/data/FynDB";

// The program's Transactions table and its indexes.
const std::string& kTransactions = test::TransactionsTable().create;
// The fixture runs these statements one by one after kTransactions.
const std::vector<std::string>& kTransactionsIndexes = test::TransactionsTable().indexes;

// Runs f and turns an EZNTException into its code and message. It returns {0, ""} when f finishes
// normally, so a code of 0 means success. Any other exception type passes through to the test.
template <class F>
std::pair<int, std::string> ErrorOf(F&& f) {
  try {
    f();
  } catch (const EZNTException& e) {
    return {e.ErrorCode(), e.ErrorMessage()};
  }
  return {0, ""};
}

// The three columns the tests vary for a Transactions row; Row fills the others.
struct TTxn {
  int32_t date;
  const char* name;
  int32_t account;
};

// The catalog of one database holding Transactions, and one session's table
// manager of it.
class TableManagerTest : public ::testing::Test {
 protected:
  // catalog_ is built from files_ and settings_, which are declared before it, so both exist by
  // then. The folders must be made before OpenMetadata, and the table and its indexes must be in
  // the catalog before the table manager opens. Open(false) is the shared open: the first test
  // sees a Shared lock held and no Read lock.
  TableManagerTest() : catalog_(files_, kFolder, settings_.Metadata(), "FynDB", false) {
    files_.MakeFolder("/data");
    files_.MakeFolder(kFolder);
    catalog_.OpenMetadata();
    Run(kTransactions);
    for (const std::string& sql : kTransactionsIndexes) Run(sql);
    // table_ is taken only after every CREATE has run, so it describes the table with all its
    // indexes.
    table_ = catalog_.Catalog().DefaultSchema()->base_tables.Find("Transactions");
    locks_ = NewLocks();
    tm_ = std::make_unique<TZNTTableManager>(*table_, kFolder, files_, settings_, *locks_);
    tm_->Open(false);
  }

  // A failed ASSERT_EQ inside this void helper ends only the helper, not the caller, so the
  // fixture goes on after a failed statement.
  void Run(const std::string& sql) {
    auto [code, message] = ErrorOf([&] { test::CreateInCatalog(catalog_, sql); });
    ASSERT_EQ(code, 0) << message;
  }

  // Another session's lock manager on the database's lock file.
  std::unique_ptr<TZNTDatabaseLockManager> NewLocks() {
    // The lock file is the catalog name plus the lock extension inside kFolder. Each call makes a
    // fresh manager, and the two-session test shows it gets a different Slot.
    auto locks = std::make_unique<TZNTDatabaseLockManager>(
        files_, kFolder, settings_.CatalogName() + settings_.LockExtension(), 0);
    locks->Open();
    return locks;
  }

  // _ID is left for the table to generate, _Income is always 125000, and _Expenditure stays NULL,
  // as the insert test checks.
  TZNTValues Row(const TTxn& t) {
    TZNTValues row = tm_->NewRow();
    row.Find("_Date")->SetDate(t.date);
    row.Find("_Name")->SetString(t.name);
    row.Find("_fkAccounts")->SetInteger(t.account);
    row.Find("_Income")->SetDecimal(125000);
    return row;
  }
  // Returns the row number Insert assigns, which ReadRow, Update and Delete take.
  uint32_t Insert(const TTxn& t) {
    TZNTValues row = Row(t);
    return tm_->Insert(row);
  }
  // The _ID values in the order of index `name`.
  std::vector<int32_t> IdsBy(TZNTTableManager& tm, const char* name) {
    std::vector<int32_t> ids;
    TZNTValues row;
    // IndexPosition's result is cast to size_t for IndexRowNumbers. Each row number, in index
    // order, is read into the one reused row and its _ID collected.
    for (uint32_t n : tm.IndexRowNumbers(static_cast<size_t>(tm.IndexPosition(name)))) {
      tm.ReadRow(n, row);
      ids.push_back(row.Find("_ID")->AsInteger());
    }
    return ids;
  }
  std::vector<int32_t> IdsBy(const char* name) { return IdsBy(*tm_, name); }

  TZNTMemoryFileManager files_;
  TZNTEngineManagerSettings settings_;
  TZNTCatalogManager catalog_;
  const TZNTBaseTable* table_ = nullptr;
  std::unique_ptr<TZNTDatabaseLockManager> locks_;
  std::unique_ptr<TZNTTableManager> tm_;
};

TEST_F(TableManagerTest, OpenCreatesTheFilesFromTheCatalog) {
  EXPECT_TRUE(files_.FileExists(kFolder + "/Transactions.ZNTTbl"));
  EXPECT_TRUE(files_.FileExists(kFolder + "/Transactions.ZNTIdx"));
  // No BLOB or CLOB column, so no blob file.
  EXPECT_FALSE(tm_->HasBlobFile());
  EXPECT_FALSE(files_.FileExists(kFolder + "/Transactions.ZNTBlb"));
  // Eight indexes in all for this table.
  EXPECT_EQ(tm_->IndexCount(), 8u);
  // With the default settings, the row file header is marked encrypted.
  EXPECT_TRUE(tm_->Rows().Header().encrypted);
  EXPECT_TRUE(tm_->Lock().Holds(TZNTLockKind::Shared));
  EXPECT_FALSE(tm_->Lock().Holds(TZNTLockKind::Read));
  tm_->CheckInvariants();
}

TEST_F(TableManagerTest, InsertGeneratesRowIDAndIdentityAndReadsBack) {
  // Dates 9000, 8990, 9010 put the insert order out of date order, and the names mix upper and
  // lower case.
  const TTxn txns[] = {{9000, "Gas", 2}, {8990, "rent", 1}, {9010, "Bread", 2}};
  std::vector<uint32_t> numbers;
  for (const TTxn& t : txns) {
    TZNTValues row = Row(t);
    // GENERATED ALWAYS replaces a value given.
    row.Find("_ID")->SetInteger(77);
    numbers.push_back(tm_->Insert(row));
    // The caller's row receives the stored values.
    EXPECT_EQ(row.Find("_ID")->AsInteger(), static_cast<int32_t>(numbers.size()));
    EXPECT_EQ(row[0].AsInteger(), static_cast<int32_t>(numbers.size()));
  }
  EXPECT_EQ(tm_->RowCount(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    TZNTValues row;
    tm_->ReadRow(numbers[i], row);
    EXPECT_EQ(row.Find("_ID")->AsInteger(), static_cast<int32_t>(i + 1));
    EXPECT_EQ(row.Find("_Date")->AsDate(), txns[i].date);
    EXPECT_EQ(row.Find("_Name")->AsString(), txns[i].name);
    EXPECT_EQ(row.Find("_Income")->AsDecimal(), 125000);
    EXPECT_TRUE(row.Find("_Expenditure")->IsNull());
  }
  EXPECT_EQ(IdsBy("PK"), (std::vector<int32_t>{1, 2, 3}));
  // By date: 8990 is ID 2, 9000 is ID 1, 9010 is ID 3. Account has 1 for ID 2, then 2 for IDs 1
  // and 3 in insert order.
  EXPECT_EQ(IdsBy("UpDate"), (std::vector<int32_t>{2, 1, 3}));
  EXPECT_EQ(IdsBy("DownDate"), (std::vector<int32_t>{3, 1, 2}));
  // Case-insensitive: Bread, Gas, rent.
  EXPECT_EQ(IdsBy("Name"), (std::vector<int32_t>{3, 1, 2}));
  EXPECT_EQ(IdsBy("Account"), (std::vector<int32_t>{2, 1, 3}));
  // After Insert returns, no Transaction or Write lock is left held.
  EXPECT_FALSE(tm_->Lock().Holds(TZNTLockKind::Transaction));
  EXPECT_FALSE(tm_->Lock().Holds(TZNTLockKind::Write));
  tm_->CheckInvariants();
}

TEST_F(TableManagerTest, UpdateMovesChangedKeysAndDeleteRemovesThem) {
  const uint32_t a = Insert({9000, "Gas", 2});
  const uint32_t b = Insert({9005, "Rent", 1});
  const uint32_t c = Insert({9010, "Bread", 3});

  TZNTValues row;
  tm_->ReadRow(a, row);
  row.Find("_Date")->SetDate(9020);
  row.Find("_Name")->SetString("gas");  // only the case: the key still moves
  tm_->Update(a, row);
  EXPECT_EQ(row.Find("_ID")->AsInteger(), 1);
  // The dates are now 9005 for ID 2, 9010 for ID 3 and 9020 for ID 1.
  EXPECT_EQ(IdsBy("UpDate"), (std::vector<int32_t>{2, 3, 1}));
  EXPECT_EQ(IdsBy("DownDate"), (std::vector<int32_t>{1, 3, 2}));
  TZNTValues key;
  // A one-value key in upper case still finds the row because the Name index compares
  // case-insensitively. StoredKeyText shows that the stored key keeps the new spelling "gas".
  key.AddContained(TZNTDataType::VarChar(50)).SetString("GAS");
  ASSERT_EQ(tm_->FindKey(static_cast<size_t>(tm_->IndexPosition("Name")), key), a);
  EXPECT_EQ(tm_->Indexes().StoredKeyText(static_cast<size_t>(tm_->IndexPosition("Name")), key, 0),
            "gas");
  tm_->ReadRow(a, row);
  EXPECT_EQ(row.Find("_Date")->AsDate(), 9020);

  tm_->Delete(b);
  EXPECT_EQ(tm_->RowCount(), 2u);
  // ReadRow and a second Delete of a deleted row number both fail with RowDeleted.
  EXPECT_EQ(ErrorOf([&] { tm_->ReadRow(b, row); }).first, err::RowDeleted);
  EXPECT_EQ(ErrorOf([&] { tm_->Delete(b); }).first, err::RowDeleted);
  for (const char* index : {"PK", "UpDate", "DownDate", "Name", "Account", "Type"})
    EXPECT_EQ(IdsBy(index).size(), 2u) << index;
  EXPECT_EQ(IdsBy("UpDate"), (std::vector<int32_t>{3, 1}));
  // The identity counter does not go back: the next row is 4.
  const uint32_t d = Insert({8000, "Tax", 1});
  tm_->ReadRow(d, row);
  EXPECT_EQ(row.Find("_ID")->AsInteger(), 4);
  // Date 8000 sorts before all the others.
  EXPECT_EQ(IdsBy("UpDate"), (std::vector<int32_t>{4, 3, 1}));
  (void)c;
  tm_->CheckInvariants();
}

TEST_F(TableManagerTest, RefusedRowsWriteNothing) {
  const uint32_t a = Insert({9000, "Gas", 2});
  // Snapshot of the bytes written so far; refused changes must leave it unchanged.
  const uint64_t writes = tm_->WriteBytes();

  struct Case {
    const char* what;
    // A std::function lets differently typed capturing lambdas share one array.
    std::function<void()> change;
    std::string message;
  };
  TZNTValues row;
  tm_->ReadRow(a, row);
  const Case cases[] = {
      {"insert without a date",
       [&] {
         TZNTValues r = Row({9001, "x", 1});
         r.Find("_Date")->SetNull();
         tm_->Insert(r);
       },
       "The column _Date in the table Transactions cannot be NULL"},
      {"update to no date",
       [&] {
         TZNTValues r;
         tm_->ReadRow(a, r);
         r.Find("_Date")->SetNull();
         tm_->Update(a, r);
       },
       "The column _Date in the table Transactions cannot be NULL"},
  };
  for (const Case& c : cases) {
    auto [code, message] = ErrorOf(c.change);
    EXPECT_EQ(code, err::Constraint) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
  }
  EXPECT_EQ(tm_->WriteBytes(), writes);
  EXPECT_EQ(tm_->RowCount(), 1u);
  // NextRowIDValue stays 2, so the refused insert used up no row ID.
  EXPECT_EQ(tm_->Rows().NextRowIDValue(), 2);
  TZNTValues stored;
  tm_->ReadRow(a, stored);
  EXPECT_EQ(stored.Find("_Date")->AsDate(), 9000);
  EXPECT_FALSE(tm_->Lock().Holds(TZNTLockKind::Transaction));
  tm_->CheckInvariants();
}

// A table whose primary key takes the values given: a duplicate is refused
// on insert and on update, naming the constraint and the key.
TEST_F(TableManagerTest, DuplicatePrimaryKeyIsRefusedBeforeAnythingIsWritten) {
  // The primary key is the pair (_ID, _Seq), and _ID compares case-insensitively through its
  // collation. _Alt has a separate unique constraint.
  Run("CREATE TABLE \"Codes\" (\"_ID\" VARCHAR(20) COLLATE \"ANSI_CI\", "
      "\"_Seq\" INTEGER, \"_Alt\" INTEGER, CONSTRAINT \"PK\" PRIMARY KEY (\"_ID\", \"_Seq\"), "
      "CONSTRAINT \"Alt\" UNIQUE (\"_Alt\"))");
  const TZNTBaseTable* codes = catalog_.Catalog().DefaultSchema()->base_tables.Find("Codes");
  ASSERT_NE(codes, nullptr);
  // A second table manager for the same files and folder, sharing the fixture's lock manager.
  TZNTTableManager tm(*codes, kFolder, files_, settings_, *locks_);
  tm.Open(false);
  // An _Alt of 0 stands for NULL, which a unique key admits any number of times.
  auto insert = [&](const char* id, int seq, int alt) {
    TZNTValues row = tm.NewRow();
    // Columns 1 to 3 are _ID, _Seq and _Alt. A null id leaves _ID NULL to test the NULL primary
    // key check.
    if (id) row[1].SetString(id);
    row[2].SetInteger(seq);
    if (alt) row[3].SetInteger(alt);
    return ErrorOf([&] { tm.Insert(row); });
  };
  ASSERT_EQ(insert("FOOD", 1, 10).first, 0);
  // HOME and CAR share _Seq 2, but the key is the pair; both leave _Alt NULL.
  ASSERT_EQ(insert("HOME", 2, 0).first, 0);
  ASSERT_EQ(insert("CAR", 2, 0).first, 0);
  const uint64_t writes = tm.WriteBytes();
  struct Case {
    const char* id;
    int seq;
    int alt;
    std::string message;
  } cases[] = {
      // The key compares case-insensitively, as its column does.
      {"food", 1, 0,
       "The primary key constraint PK for the table Codes has been violated "
       "(Duplicate key food,1 found)"},
      {nullptr, 3, 0,
       "The primary key constraint PK for the table Codes has been violated "
       "(NULL values are not allowed in a primary key)"},
      {"BOOKS", 4, 10,
       "The unique constraint Alt for the table Codes has been violated "
       "(Duplicate key 10 found)"},
  };
  // All three cases must fail with err::Constraint and the exact message, and none may write a
  // byte.
  for (const Case& c : cases) {
    auto [code, message] = insert(c.id, c.seq, c.alt);
    EXPECT_EQ(code, err::Constraint) << message;
    EXPECT_EQ(message, c.message);
  }
  EXPECT_EQ(tm.WriteBytes(), writes);
  EXPECT_EQ(tm.RowCount(), 3u);

  // An update onto another row's key is refused; keeping its own key is not.
  const uint32_t home = tm.FindKey(0, [] {
    TZNTValues k;
    k.AddContained(TZNTDataType::VarChar(20)).SetString("home");
    return k;
  }());
  ASSERT_NE(home, 0u);
  TZNTValues row;
  tm.ReadRow(home, row);
  row[3].SetInteger(11);
  // Changing only _Alt keeps HOME's own key, which the duplicate check does not count against it.
  EXPECT_EQ(ErrorOf([&] { tm.Update(home, row); }).first, 0);
  row[1].SetString("Food");
  row[2].SetInteger(1);
  // (Food, 1) matches FOOD's key case-insensitively; the message repeats the value as given.
  auto [code, message] = ErrorOf([&] { tm.Update(home, row); });
  EXPECT_EQ(code, err::Constraint);
  EXPECT_EQ(message,
            "The primary key constraint PK for the table Codes has been violated "
            "(Duplicate key Food,1 found)");
  // The refused update left the row as the first update stored it: still HOME, with _Alt 11.
  tm.ReadRow(home, row);
  EXPECT_EQ(row[1].AsString(), "HOME");
  EXPECT_EQ(row[3].AsInteger(), 11);
  tm.CheckInvariants();
}

TEST_F(TableManagerTest, ReopenedTableAndSecondSessionSeeTheSameRows) {
  Insert({9000, "Gas", 2});
  Insert({8990, "Rent", 1});
  // Close releases the Shared lock; reopening reads back the rows written before it.
  tm_->Close();
  EXPECT_FALSE(tm_->Lock().Holds(TZNTLockKind::Shared));
  tm_->Open(false);
  EXPECT_EQ(IdsBy("UpDate"), (std::vector<int32_t>{2, 1}));

  // Another session with its own slot in the lock file.
  std::unique_ptr<TZNTDatabaseLockManager> other_locks = NewLocks();
  EXPECT_NE(other_locks->Slot(), locks_->Slot());
  TZNTTableManager other(*table_, kFolder, files_, settings_, *other_locks);
  other.Open(false);
  EXPECT_EQ(IdsBy(other, "UpDate"), (std::vector<int32_t>{2, 1}));
  // The first session's insert shows in the other manager without reopening it.
  const uint32_t n = Insert({8980, "Tax", 3});
  EXPECT_EQ(other.RowCount(), 3u);
  EXPECT_EQ(IdsBy(other, "UpDate"), (std::vector<int32_t>{3, 2, 1}));
  // Its identity comes after the first session's.
  TZNTValues row = Row({9100, "Water", 1});
  // The identity counter is shared through the files, so the other session's row gets 4, after the
  // first session's 3.
  other.Insert(row);
  EXPECT_EQ(row.Find("_ID")->AsInteger(), 4);
  // Descending dates: 9100 is ID 4, 9000 ID 1, 8990 ID 2, 8980 ID 3.
  EXPECT_EQ(IdsBy("DownDate"), (std::vector<int32_t>{4, 1, 2, 3}));
  // A delete through the other session shows in tm_'s RowCount.
  other.Delete(n);
  EXPECT_EQ(tm_->RowCount(), 3u);
  other.Close();
  tm_->CheckInvariants();
}

TEST_F(TableManagerTest, ExclusiveOpenShutsOutASharedOne) {
  tm_->Close();
  // Open(true) is the exclusive open.
  tm_->Open(true);
  Insert({9000, "Gas", 2});
  // A refused row must not cost the unwritten row before it.
  TZNTValues refused = Row({9001, "Rent", 1});
  refused.Find("_Date")->SetNull();
  EXPECT_EQ(ErrorOf([&] { tm_->Insert(refused); }).first, err::Constraint);
  std::unique_ptr<TZNTDatabaseLockManager> other_locks = NewLocks();
  // A no-op sleep makes any wait between lock attempts return at once, so the refused open fails
  // quickly with err::Lock.
  other_locks->SetSleepFunction([](uint32_t) {});
  TZNTTableManager other(*table_, kFolder, files_, settings_, *other_locks);
  EXPECT_EQ(ErrorOf([&] { other.Open(false); }).first, err::Lock);
  EXPECT_FALSE(other.IsOpen());
  // Once the exclusive holder closes, the shared open succeeds and counts only the one stored row.
  tm_->Close();
  other.Open(false);
  EXPECT_EQ(other.RowCount(), 1u);
}

}  // namespace
}  // namespace znt
