// Backups of the books: the round trip, archives that must change nothing,
// a restore refused while the books are open, and a backup taken while
// another process posts rows, which must restore to whole tables and
// indexes.
#include "app/backup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/tables.h"
#include "local/zntdbmgr.h"
#include "local/zntrow.h"
#include "rtl/apppaths.h"

namespace fyn {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Each test gets its own temporary base folder, with the books' home as its "books/" child, so
// archives written to base_ lie outside the folder that is backed up and restored.
class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX inside templ's own buffer, so templ holds the unique
    // name afterwards; a null result stops the test before the program is pointed at a folder that
    // was never made.
    std::string templ = (fs::temp_directory_path() / "fynbackup-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    base_ = templ;
    // home_ keeps its trailing separator because the tests compare it as is with the home recorded
    // in a backup.
    home_ = base_ + "/books/";
    fs::create_directories(home_);
    SetAppHome(home_);
  }
  void TearDown() override {
    // The module goes first so the engine lets go of its files before the folder is removed;
    // errors from the removal land in `ignored` instead of failing the test.
    DestroyDataModule();
    SetAppHome("");
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  static void Open() {
    std::string failure;
    // The callback keeps the text of a reported bootstrap failure; an empty text means every step
    // of the bootstrap ran.
    CreateDataModule([&](const std::exception& e) { failure = e.what(); });
    ASSERT_EQ(failure, "");
  }
  // The statement runs on the database directly; the open table components are not refreshed here.
  static void Exec(const std::string& sql) { tbl->FynDB.Execute(sql); }
  // Every row of `sql`, its fields joined with '|'.
  static Lines Rows(const std::string& sql) {
    Lines out;
    // GenQry is left closed with its SQL cleared, as the module requires of GenQry between
    // routines, so CheckInvariants still holds after a test reads rows.
    tbl->GenQry.SQL().SetText(sql);
    tbl->GenQry.Open();
    for (; !tbl->GenQry.Eof(); tbl->GenQry.Next()) {
      std::string row;
      // The separator goes before every field but the first, e.g. the account ('1234', 'Main',
      // 2241.28) reads back as "1234|Main|2241.28".
      for (int i = 0; i < tbl->GenQry.FieldCount(); ++i) row += (i ? "|" : "") + tbl->GenQry.Fields(i).AsString();
      out.push_back(row);
    }
    tbl->GenQry.Close();
    tbl->GenQry.SQL().Clear();
    return out;
  }
  static Lines Book() {
    // Ordered by account number, so two snapshots compare equal whatever order the rows are stored
    // in.
    return Rows("SELECT _AccNo, _Name, _Balance FROM Accounts ORDER BY _AccNo");
  }
  static Lines Register() {
    // Ordered by _ID, so a comparison also checks that the identities come back in the same order.
    return Rows("SELECT _fkAccounts, _Date, _Name, _Income, _Expenditure FROM Transactions ORDER BY _ID");
  }
  // Describes the first table whose indexes do not cover its rows, or "".
  static std::string BrokenIndexes() {
    // Both table components are closed so their files can be opened through the local database
    // manager; they are opened again before returning, and only the first problem found is kept.
    tbl->Transactions.Close();
    tbl->Accounts.Close();
    auto& db = static_cast<znt::TZNTLocalDatabaseManager&>(tbl->FynDB.DatabaseManager());
    std::string broken;
    for (const char* name : {"Transactions", "Accounts"}) {
      znt::TZNTTableManager& t = db.OpenTable(name);
      const std::string v = t.VerifyInvariants();
      if (!v.empty() && broken.empty()) broken = std::string(name) + ": " + v;
      // Index 0 gives the reference count; every other index must list the same number of rows.
      const size_t rows = t.IndexRowNumbers(0).size();
      for (size_t i = 1; i < t.IndexCount(); ++i) {
        if (t.IndexRowNumbers(i).size() != rows && broken.empty())
          broken = std::string(name) + ": index " + std::to_string(i) + " holds another number of rows";
      }
      db.CloseTable(t);
    }
    tbl->Transactions.Open();
    tbl->Accounts.Open();
    return broken;
  }
  // The files of `folder` but its lock file, by name, with their bytes.
  static std::map<std::string, std::string> Files(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      // The lock file belongs to a running engine, not to the books, and is left out of both
      // archives and comparisons.
      if (e.path().extension() == ".ZNTLck") continue;
      std::ifstream in(e.path(), std::ios::binary);
      out[e.path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
    }
    return out;
  }
  static void AddSample() {
    // Account numbers 1234 and 4929 receive _ID 1 and 2 in a fresh database, which the
    // transactions' _fkAccounts values depend on.
    Exec("INSERT INTO Accounts (_AccNo, _Name, _Type, _Balance) VALUES ('1234', 'Main', 'Bank Account', 2241.28)");
    Exec("INSERT INTO Accounts (_AccNo, _Name, _Type, _Balance) VALUES ('4929', 'Visa', 'Credit Card', -12.5)");
    Exec("INSERT INTO Transactions (_fkAccounts, _Date, _Name, _Income) VALUES (1, DATE '2026-11-28', 'Salary', 2450)");
    Exec("INSERT INTO Transactions (_fkAccounts, _Date, _Name, _Expenditure) VALUES (2, DATE '2026-12-02', "
         "'Book shop', 12.5)");
  }

  std::string base_, home_;
};

TEST_F(BackupTest, ABackupPutBackGivesTheRowsOfItsMomentAndKeepsTheLaterFilesAside) {
  Open();
  AddSample();
  const Lines book = Book(), register_rows = Register();
  // Given a folder, WriteBackup chooses the archive's name itself.
  const std::string archive = WriteBackup(*tbl, base_);
  EXPECT_EQ(fs::path(archive).filename().string(), DatedBackupName());  // a folder gets the dated name
  // The archive holds the books, so others must not be able to read it.
  EXPECT_EQ(fs::status(archive).permissions() & fs::perms::others_read, fs::perms::none);
  // The ".part" file is where the archive is written before it gets its name; none may remain once
  // WriteBackup returns.
  EXPECT_FALSE(fs::exists(archive + ".part"));

  // A common archiver reads it.
  const std::string listing = base_ + "/listing.txt";
  // tar -tzf lists a gzip-compressed tar; a zero exit shows that an ordinary archiver accepts the
  // file.
  ASSERT_EQ(std::system(("tar -tzf '" + archive + "' > '" + listing + "'").c_str()), 0);
  std::ifstream in(listing);
  Lines names;
  for (std::string line; std::getline(in, line);) names.push_back(line);
  for (const char* expected : {"fynmoor/BACKUP", "fynmoor/ZNTConfig.ZNTCfg", "fynmoor/Info/ZNTDatabase.ZNTCat",
                               "fynmoor/Info/Transactions.ZNTTbl", "fynmoor/Info/Transactions.ZNTIdx"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  for (const std::string& n : names) EXPECT_EQ(n.find(".ZNTLck"), std::string::npos) << n;

  const TBackupInfo info = ReadBackupInfo(archive);
  EXPECT_EQ(info.home, home_);
  EXPECT_FALSE(info.version.empty());
  EXPECT_EQ(info.created.size(), 19u);

  // Three later changes (a deleted transaction, a renamed account, a new account) that the restore
  // must undo; the module is then destroyed, because a restore is refused while a session holds
  // the books.
  Exec("DELETE FROM Transactions WHERE _Name = 'Salary'");
  Exec("UPDATE Accounts SET _Name = 'Changed' WHERE _AccNo = '1234'");
  Exec("INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES ('9', 'Later', 'CASH')");
  DestroyDataModule();
  const std::map<std::string, std::string> later = Files(home_ + "Info");

  // The answer is the folder the replaced books were moved to; it is not empty here because the
  // home already held books.
  const std::string aside = RestoreBackup(archive, home_);
  ASSERT_FALSE(aside.empty());
  EXPECT_TRUE(fs::is_directory(aside + "/Info"));
  EXPECT_TRUE(fs::is_regular_file(aside + "/ZNTConfig.ZNTCfg"));
  Open();
  EXPECT_EQ(Book(), book);
  EXPECT_EQ(Register(), register_rows);
  EXPECT_EQ(BrokenIndexes(), "");
  // Rows added after the restore get the next numbers as before.
  Exec("INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES ('9', 'After', 'CASH')");
  // The later books gave 'Later' _ID 3; after the restore, 'After' also gets 3, so the identity
  // counter came back with the backup's rows and not from the replaced files.
  EXPECT_EQ(Rows("SELECT _ID FROM Accounts WHERE _AccNo = '9'"), Lines{"3"});
  DestroyDataModule();
  // The files kept aside are the later books, unchanged.
  EXPECT_EQ(Files(aside + "/Info"), later);
}

// The books land in a folder that did not exist, not in the home folder the backup recorded, and
// must still open with their rows.
TEST_F(BackupTest, ABackupFromAnotherHomeFolderBringsItsRowsThere) {
  Open();
  AddSample();
  const Lines book = Book();
  const std::string archive = WriteBackup(*tbl, base_ + "/b.tar.gz");
  DestroyDataModule();
  const std::string elsewhere = base_ + "/elsewhere/";
  EXPECT_EQ(RestoreBackup(archive, elsewhere), "");  // nothing was there to keep
  // The program is pointed at the new folder before Open, so the bootstrap finds the restored
  // configuration there.
  SetAppHome(elsewhere);
  Open();
  EXPECT_EQ(Book(), book);
  EXPECT_EQ(BrokenIndexes(), "");
  DestroyDataModule();
}

// Writes a gzip-compressed tar holding one entry `name` of `data`.
void WriteTar(const std::string& path, const std::string& name, const std::string& data, char type = '0') {
  // One 512-byte ustar header: the name at offset 0 (at most 99 bytes, so a terminating zero
  // remains), the octal mode at 100, the octal size at 124, the type flag at 156 and the magic at
  // 257.
  char header[512] = {};
  std::memcpy(header, name.data(), std::min<size_t>(name.size(), 99));
  std::snprintf(header + 100, 8, "%07o", 0644u);
  std::snprintf(header + 124, 12, "%011o", static_cast<unsigned>(data.size()));
  // '0' is a regular file; the link case passes '2', a symbolic link.
  header[156] = type;
  std::memcpy(header + 257, "ustar", 6);
  // The tar checksum is the sum of all header bytes with its own eight bytes counted as spaces; it
  // is then written as six octal digits and a zero, leaving the eighth byte a space.
  std::memset(header + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  std::snprintf(header + 148, 8, "%06o", sum);
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, header, 512);
  std::string body = data;
  // The body is padded to whole 512-byte blocks: one byte of data, as in "x", gives (1 + 511) /
  // 512 * 512 = 512.
  body.resize((data.size() + 511) / 512 * 512, '\0');
  gzwrite(f, body.data(), static_cast<unsigned>(body.size()));
  // Two zero blocks mark the end of the archive.
  const std::string end(1024, '\0');
  gzwrite(f, end.data(), 1024);
  gzclose(f);
}

TEST_F(BackupTest, AFileThatIsNoSoundBackupIsRefusedAndChangesNothing) {
  Open();
  AddSample();
  const Lines book = Book();
  const std::string good = WriteBackup(*tbl, base_ + "/good.tar.gz");
  DestroyDataModule();
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    const char* message;
  };
  // Each case makes a file that has to be refused with a runtime_error whose text contains the
  // case's message: text that is no archive, half of a good archive, an entry that leaves the
  // folder by "..", an absolute entry, a link entry, a BACKUP marker with other text, a correct
  // marker without a database, and no file at all.
  const Case cases[] = {
      {"plain text", [](const std::string& p) { std::ofstream(p) << "not an archive"; }, "damaged"},
      {"cut short",
       [&](const std::string& p) { std::ofstream(p, std::ios::binary) << bytes.substr(0, bytes.size() / 2); },
       "damaged"},
      {"a path out of the folder",
       [](const std::string& p) { WriteTar(p, "fynmoor/../../evil", "x"); }, "no part of a Fynmoor backup"},
      {"an absolute path", [](const std::string& p) { WriteTar(p, "/etc/evil", "x"); }, "no part"},
      {"a link", [](const std::string& p) { WriteTar(p, "fynmoor/Info/Accounts.ZNTTbl", "", '2'); }, "no part"},
      {"another program's archive", [](const std::string& p) { WriteTar(p, "fynmoor/BACKUP", "Other\n"); },
       "not a Fynmoor backup"},
      {"no database", [](const std::string& p) { WriteTar(p, "fynmoor/BACKUP", "Fynmoor backup\n"); },
       "no database"},
      {"missing", [](const std::string&) {}, "is not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = base_ + "/bad.tar.gz";
    // The previous case's file is removed first, so the "missing" case really finds nothing.
    fs::remove(path);
    c.make(path);
    try {
      RestoreBackup(path, home_);
      ADD_FAILURE() << "restored";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // Neither escaping entry may leave a file named evil in the base folder.
    EXPECT_FALSE(fs::exists(base_ + "/evil"));
  }
  // Nothing was moved and no scratch folder is left.
  Lines entries;
  for (const fs::directory_entry& e : fs::directory_iterator(home_)) entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  // After every refused restore, the home still holds only the database folder and the engine's
  // own files: nothing was moved aside and no scratch folder was left behind.
  EXPECT_EQ(entries, (Lines{"Info", "ZNTConfig.ZNTCfg", "ZNTConfig.ZNTCfg.Old", "ZNTConfig.ZNTLck", "ZNTConfig.ZNTLog"}));
  Open();
  EXPECT_EQ(Book(), book);
}

TEST_F(BackupTest, BooksOpenInAnotherProgramAreNotReplaced) {
  Open();
  AddSample();
  const std::string archive = WriteBackup(*tbl, base_ + "/b.tar.gz");
  // The rows are deleted after the backup, so a restore that went through would bring them back;
  // the empty register afterwards shows that it was refused.
  Exec("DELETE FROM Transactions");
  // This module's session holds its slot as another program's would.
  try {
    RestoreBackup(archive, home_);
    ADD_FAILURE() << "restored under an open session";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("open in another program"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Register(), Lines{});
}

// A second process posts transactions, each with its account's new balance
// in one database transaction, while this one takes backups. Each backup
// must hold whole tables and whole indexes, and every posting either
// completely or not at all.
TEST_F(BackupTest, ABackupTakenWhileAnotherProcessPostsRestoresToAConsistentDatabase) {
  Open();
  Exec("INSERT INTO Accounts (_AccNo, _Name, _Type, _Balance) VALUES ('1234', 'Main', 'Bank Account', 0)");
  // The account has _ID 1, which every posting of the child updates.
  DestroyDataModule();  // the child must not share this process's open files

  // Each posting adds 1 to the income and 1 to the balance, so a backup holding n postings must
  // show a balance of n.
  constexpr int kPostings = 150;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // In the child, exit status 3 means a failed bootstrap, 4 any exception and 0 that all postings
  // were committed; _exit leaves the process without running the test framework's clean-up a
  // second time.
  if (child == 0) {
    int status = 0;
    try {
      std::string failure;
      CreateDataModule([&](const std::exception& e) { failure = e.what(); });
      if (!failure.empty()) _exit(3);
      for (int n = 1; n <= kPostings; ++n) {
        tbl->FynDB.StartTransaction();
        tbl->FynDB.Execute("INSERT INTO Transactions (_fkAccounts, _Date, _Name, _Income) VALUES (1, DATE "
                           "'2026-12-01', 'Posting " + std::to_string(n) + "', 1)");
        tbl->FynDB.Execute("UPDATE Accounts SET _Balance = _Balance + 1 WHERE _ID = 1");
        tbl->FynDB.Commit();
      }
      DestroyDataModule();
    } catch (...) {
      status = 4;
    }
    _exit(status);
  }

  Open();
  // Backups until the postings are done (a few at most).
  std::vector<std::string> archives;
  int status = -1;
  pid_t done = 0;
  // At most five backups, 100 ms apart, stopping as soon as the non-blocking waitpid reports that
  // the child has finished.
  for (int i = 0; i < 5 && done == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    archives.push_back(WriteBackup(*tbl, base_ + "/during-" + std::to_string(i) + ".tar.gz"));
    done = waitpid(child, &status, WNOHANG);
  }
  DestroyDataModule();
  // If the child is still running after the fifth backup, the test waits for it.
  if (done == 0) done = waitpid(child, &status, 0);
  ASSERT_EQ(done, child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  for (size_t i = 0; i < archives.size(); ++i) {
    SCOPED_TRACE("backup " + std::to_string(i));
    // Every archive is restored into a fresh folder of its own, because a restore into the open
    // home would be refused.
    const std::string into = base_ + "/restored-" + std::to_string(i) + "/";
    RestoreBackup(archives[i], into);
    SetAppHome(into);
    Open();
    EXPECT_EQ(BrokenIndexes(), "");
    const Lines names = Rows("SELECT _Name FROM Transactions ORDER BY _ID");
    // RecordProperty writes how many postings each backup caught into the test report.
    RecordProperty("backup" + std::to_string(i), std::to_string(names.size()) + " of " + std::to_string(kPostings));
    // The postings of a prefix of the run, each with its balance.
    for (size_t n = 0; n < names.size(); ++n) EXPECT_EQ(names[n], "Posting " + std::to_string(n + 1));
    // Balance and count both equal the number of names; e.g. 37 postings read back as "37.00" and
    // "37", showing that each posting's insert and update arrived together or not at all.
    EXPECT_EQ(Rows("SELECT _Balance FROM Accounts"), Lines{std::to_string(names.size()) + ".00"});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Transactions WHERE _fkAccounts = 1"), Lines{std::to_string(names.size())});
    DestroyDataModule();
  }
}

}  // namespace
}  // namespace fyn
