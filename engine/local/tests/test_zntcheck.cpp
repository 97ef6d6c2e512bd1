// The integrity check of a table's files and the rebuild of its indexes:
// damage is made through the index API (a key removed, a key moved to
// another row) or in the enciphered bytes of the files (a free chain, a
// BLOB chain), and the check must name it; a sound table gives no problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/zntcommon.h"
#include "base/zntcrypto.h"
#include "base/znterror.h"
#include "local/tests/local_test_util.h"
#include "local/zntlocal.h"
#include "local/zntrow.h"
#include "storage/zntlockmgr.h"
#include "storage/zntmemfilemgr.h"

namespace znt {
namespace {

const std::string kFolder = "/data/FynDB";

const char* const kLedger =
    "CREATE TABLE \"Ledger\" ("
    "\"_ID\" INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 0, INCREMENT BY 1),"
    "\"_Name\" VARCHAR(30) COLLATE \"ANSI_CI\","
    "\"_Date\" DATE,"
    "\"_Note\" CLOB,"
    "CONSTRAINT \"PK\" PRIMARY KEY (\"_ID\")) ENCRYPTED";
const char* const kLedgerIndexes[] = {
    "CREATE INDEX \"Name\" ON \"Ledger\" (\"_Name\" COLLATE \"ANSI_CI\")",
    "CREATE INDEX \"Date\" ON \"Ledger\" (\"_Date\" DESC)",
};

class TableCheckTest : public ::testing::Test {
 protected:
  // files_ and settings_ are declared before catalog_, so they are built before this initializer
  // hands them to the catalog; reordering the members would pass it unbuilt objects.
  TableCheckTest() : catalog_(files_, kFolder, settings_.Metadata(), "FynDB", false) {
    // The parent folder is made first, then the database folder inside it.
    files_.MakeFolder("/data");
    files_.MakeFolder(kFolder);
    // The metadata is opened before the table and its indexes are created in the catalog, and
    // table_ is looked up only after both exist.
    catalog_.OpenMetadata();
    test::CreateInCatalog(catalog_, kLedger);
    for (const char* sql : kLedgerIndexes) test::CreateInCatalog(catalog_, sql);
    table_ = catalog_.Catalog().DefaultSchema()->base_tables.Find("Ledger");
    locks_ = std::make_unique<TZNTDatabaseLockManager>(
        files_, kFolder, settings_.CatalogName() + settings_.LockExtension(), 0);
    locks_->Open();
    Reopen();
  }

  // Closes any current manager before making a new one, so each reopen reads the table's files as
  // they now stand, for example after EditBlock has changed their raw bytes.
  void Reopen() {
    if (tm_) tm_->Close();
    tm_ = std::make_unique<TZNTTableManager>(*table_, kFolder, files_, settings_, *locks_);
    tm_->Open(false);
  }

  // Inserts a row; returns its row number and, in `rowid`, its __RowID.
  uint32_t Insert(const std::string& name, int32_t date, const std::string& note = {},
                  int32_t* rowid = nullptr) {
    TZNTValues row = tm_->NewRow();
    row.Find("_Name")->SetString(name);
    row.Find("_Date")->SetDate(date);
    if (!note.empty()) row.Find("_Note")->SetString(note);
    const uint32_t n = tm_->Insert(row);
    // The generated __RowID is read from the first value of the row after Insert has filled it in.
    if (rowid) *rowid = row[0].AsInteger();
    return n;
  }

  std::vector<std::string> Check() {
    std::vector<std::string> problems;
    tm_->CheckFiles(problems);
    return problems;
  }

  // A key of index `index` holding the one value `value` of its column.
  TZNTValues Key(size_t index, const std::function<void(TZNTValue&)>& value) {
    // Only the first key column is used, since each index of this table has one column.
    const TZNTTableKeyColumn& c = tm_->IndexSpecs()[index].columns[0];
    TZNTValues key;
    value(key.AddContained(c.type, TZNTValueKind::Column, c.name));
    return key;
  }

  // Reads, changes and writes back block `n` of the enciphered table file
  // `path`, whose blocks of `size` bytes start at `area`.
  void EditBlock(const std::string& path, uint32_t area, uint32_t size, uint32_t n,
                 const std::function<void(uint8_t*)>& edit) {
    // The manager is closed and dropped before the raw edit so it has nothing open over the bytes
    // being changed; the edit is then seen through the fresh manager made by Reopen.
    tm_->Close();
    tm_.reset();
    TZNTFileStream s = files_.OpenFile(path, false, false);
    std::vector<uint8_t> block(size);
    // Block numbers start at 1, so with area 16384 and n 4 the block starts at 16384 + 3 * size.
    const uint64_t at = area + static_cast<uint64_t>(n - 1) * size;
    // A short read fails the test and returns from EditBlock before Reopen, leaving tm_ empty.
    ASSERT_EQ(s.ReadAt(at, block.data(), size), size);
    // The table is ENCRYPTED, so the block is deciphered with a key from the metadata's password
    // digest, edited as plain bytes and enciphered again before it is written back.
    TZNTBlowfish cipher(settings_.Metadata().password_digest);
    cipher.Decrypt(block.data(), size);
    edit(block.data());
    cipher.Encrypt(block.data(), size);
    s.WriteAt(at, block.data(), size);
    s.Close();
    Reopen();
  }

  // Matches whole messages only, not parts of them.
  static bool Has(const std::vector<std::string>& problems, const std::string& text) {
    return std::any_of(problems.begin(), problems.end(),
                       [&](const std::string& p) { return p == text; });
  }
  static std::string Joined(const std::vector<std::string>& problems) {
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    return all;
  }

  TZNTMemoryFileManager files_;
  TZNTEngineManagerSettings settings_;
  TZNTCatalogManager catalog_;
  const TZNTBaseTable* table_ = nullptr;
  std::unique_ptr<TZNTDatabaseLockManager> locks_;
  std::unique_ptr<TZNTTableManager> tm_;
};

TEST_F(TableCheckTest, ASoundTableWithDeletedRowsAndBlobsHasNoProblem) {
  // Every third row gets a note of 700 + i bytes, which is stored as a BLOB; the others leave
  // _Note unset.
  for (int i = 0; i < 300; ++i)
    Insert("name " + std::to_string(i % 17), 9000 + i % 40,
           i % 3 == 0 ? std::string(700 + i, 'x') : std::string());
  // Deletes rows 5, 12, 19 and so on up to 299, which is 43 rows.
  for (uint32_t n = 5; n < 300; n += 7) tm_->Delete(n);
  Insert("after", 9100, std::string(1500, 'y'));
  const std::vector<std::string> problems = Check();
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

TEST_F(TableCheckTest, AKeyRemovedFromAnIndexIsFoundAndTheRebuildMendsIt) {
  int32_t id1 = 0;
  const uint32_t r1 = Insert("Gas", 9000, {}, &id1);
  Insert("Rent", 9001);
  const size_t name = static_cast<size_t>(tm_->IndexPosition("Name"));
  tm_->Indexes().DeleteKey(name, Key(name, [](TZNTValue& v) { v.SetString("Gas"); }), id1);
  // The index changes are written to the file so that CheckFiles, which reads the files, sees the
  // removed key.
  tm_->Indexes().File().WriteChanges(true);

  const std::vector<std::string> problems = Check();
  EXPECT_EQ(problems,
            std::vector<std::string>{"Row " + std::to_string(r1) + " (__RowID " +
                                     std::to_string(id1) + ") is missing from index Name"})
      << Joined(problems);

  tm_->Close();
  // A separate manager rebuilds the indexes while tm_ is closed, and tm_ is reopened only once the
  // rebuild is done.
  TZNTTableManager rebuild(*table_, kFolder, files_, settings_, *locks_);
  rebuild.RebuildIndexes(table_->internal_version);
  Reopen();
  EXPECT_TRUE(Check().empty()) << Joined(Check());
  // The lowercase "gas" still finds row r1 because Name collates with ANSI_CI.
  EXPECT_EQ(tm_->FindKey(name, Key(name, [](TZNTValue& v) { v.SetString("gas"); })), r1);
}

TEST_F(TableCheckTest, AKeyPointingAtTheWrongRowIsFound) {
  struct Case {
    const char* index;
    std::function<void(TZNTValue&)> value;
    // Whether the index's keys carry a __RowID; for PK, 0 is passed in its place.
    bool shared;
  };
  const std::vector<Case> cases = {
      {"PK", [](TZNTValue& v) { v.SetInteger(1); }, false},
      {"Name", [](TZNTValue& v) { v.SetString("Gas"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    tm_->Close();
    tm_.reset();
    // The table's files are deleted so each case starts on an empty table.
    for (const char* ext : {".ZNTTbl", ".ZNTIdx", ".ZNTBlb"})
      if (files_.FileExists(kFolder + "/Ledger" + ext)) files_.DeleteFile(kFolder + "/Ledger" + ext);
    Reopen();
    int32_t id1 = 0, id3 = 0;
    const uint32_t r1 = Insert("Gas", 9000, {}, &id1);
    Insert("Rent", 9001);
    const uint32_t r3 = Insert("Water", 9002, {}, &id3);
    const size_t ix = static_cast<size_t>(tm_->IndexPosition(c.index));
    // The key of row 1 now points at row 3.
    const TZNTValues key = Key(ix, c.value);
    // Deleting the key and inserting it again under r3 breaks the index in two ways at once: r1
    // loses its entry, and r3 ends up with two entries, its own and this one.
    tm_->Indexes().DeleteKey(ix, key, c.shared ? id1 : 0);
    tm_->Indexes().InsertKey(ix, key, c.shared ? id1 : 0, r3);
    tm_->Indexes().File().WriteChanges(true);

    const std::vector<std::string> problems = Check();
    const std::string index = std::string("Index ") + c.index;
    const std::string row3 = "row " + std::to_string(r3);
    // Only an index whose keys carry a __RowID can list a row under the wrong one.
    if (c.shared) {
      EXPECT_TRUE(Has(problems, index + " lists " + row3 + " under the __RowID " +
                                    std::to_string(id1) + ", but the row's is " +
                                    std::to_string(id3)))
          << Joined(problems);
    }
    EXPECT_TRUE(Has(problems, index + " lists " + row3 +
                                  " under a key that is not the row's (the row holds '" +
                                  (c.shared ? std::string("Water") : std::to_string(id3)) + "')"))
        << Joined(problems);
    EXPECT_TRUE(Has(problems, "Row " + std::to_string(r1) + " (__RowID " + std::to_string(id1) +
                                  ") is missing from index " + c.index))
        << Joined(problems);
    EXPECT_TRUE(Has(problems, "Row " + std::to_string(r3) + " (__RowID " + std::to_string(id3) +
                                  ") is listed 2 times in index " + c.index))
        << Joined(problems);
  }
}

TEST_F(TableCheckTest, ADamagedFreeChainIsFound) {
  for (int i = 0; i < 5; ++i) Insert("n" + std::to_string(i), 9000 + i);
  tm_->Delete(2);
  tm_->Delete(4);  // the chain: 4, then 2, then the fresh block 6
  const uint32_t size = tm_->RowSize();
  // The first four bytes of deleted block 4 hold its link on the free chain; pointing it at itself
  // makes the chain loop, so block 2 is never reached.
  EditBlock(kFolder + "/Ledger.ZNTTbl", 16384, size, 4, [](uint8_t* b) { StoreLE32(b, 4); });
  const std::vector<std::string> problems = Check();
  EXPECT_TRUE(Has(problems, "The free chain of the row file Ledger.ZNTTbl loops at block 4"))
      << Joined(problems);
  EXPECT_TRUE(Has(problems, "Row 2 is deleted but not on the free chain")) << Joined(problems);

  // A live row on the chain.
  EditBlock(kFolder + "/Ledger.ZNTTbl", 16384, size, 4, [](uint8_t* b) { StoreLE32(b, 3); });
  const std::vector<std::string> again = Check();
  EXPECT_TRUE(Has(again, "Row 3 is live but on the free chain")) << Joined(again);
}

TEST_F(TableCheckTest, ABrokenBlobChainIsFound) {
  Insert("long", 9000, std::string(2000, 'z'));  // a chain of 5 blocks of 512 bytes
  // Byte 4 of BLOB block 2 holds the block's type, as the expected messages show; 7 makes it a
  // type the check does not know, so the chain of row 1 breaks there.
  EditBlock(kFolder + "/Ledger.ZNTBlb", 4096, 512, 2, [](uint8_t* b) { b[4] = 7; });
  const std::vector<std::string> problems = Check();
  EXPECT_TRUE(Has(problems, "BLOB block 2 has the unknown type 7")) << Joined(problems);
  EXPECT_TRUE(Has(problems,
                  "The value of _Note in row 1 continues at BLOB block 2, which is not a "
                  "continuation block"))
      << Joined(problems);
}

// A table of the size the program is built for checks clean.
TEST_F(TableCheckTest, ALargeSoundTableHasNoProblem) {
  const int rows = 100000;
  {
    // All 100000 inserts run inside one statement transaction, with RowChanged called after each
    // row; the inner braces end the transaction's scope before the rows are counted.
    TZNTTableManager::TStatementTransaction transaction(*tm_);
    for (int i = 0; i < rows; ++i) {
      // Names repeat every 997 rows and dates every 3650, so both indexes hold many duplicate
      // keys.
      Insert("payee " + std::to_string(i % 997), 8000 + i % 3650);
      transaction.RowChanged();
    }
    transaction.Commit();
  }
  ASSERT_EQ(tm_->RowCount(), static_cast<uint32_t>(rows));
  const std::vector<std::string> problems = Check();
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

}  // namespace
}  // namespace znt
