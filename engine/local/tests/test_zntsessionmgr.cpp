/*
 * Tests the local session manager over a test folder. The areas covered are starting and stopping
 * sessions, login with and without a login handler, opening and closing shared databases, and
 * configuration and catalog file names taken from the settings. Other tests cover slot numbers and
 * transaction locks between two sessions on one database. The fixture helpers start a session on
 * the shared engine, add a database entry or base tables under a write, and read back the session
 * log. ErrorOf runs an action and returns the engine error it raises, so most tests check an error
 * code, its message and the last logged event together.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "local/tests/local_test_util.h"
#include "base/zntconsts.h"
#include "base/znterror.h"
#include "local/zntdbmgr.h"
#include "local/zntsessionmgr.h"
#include "storage/zntmemfilemgr.h"

namespace znt {
namespace {

namespace fs = std::filesystem;

// Each test gets an empty folder of its own, removed afterwards, and an
// engine manager whose sessions keep their configuration there.
class SessionManagerTest : public test::EngineFolderTest {
 protected:
  SessionManagerTest() : EngineFolderTest("zntlocal") {}

  // The session is started with process "host:1" and the given name, which later appear in each
  // log event's process and session_name; it is not logged in.
  std::unique_ptr<TZNTLocalSessionManager> Start(const std::string& name = "S") {
    auto s = std::make_unique<TZNTLocalSessionManager>(engine_);
    s->StartSession("host:1", name, "test session");
    return s;
  }

  // Adds the database `name` kept in the folder `sub` of the test folder.
  void AddDatabase(TZNTLocalSessionManager& s, const std::string& name, const std::string& sub) {
    TZNTConfigManager& cm = *s.ConfigManager();
    // Configuration changes are made between BeginWrite and CommitWrite; the settings test sees
    // the configuration file's .Old copy appear after such a commit.
    cm.BeginWrite();
    auto db = std::make_unique<TZNTDatabaseContainer>();
    db->SetName(name);
    // The database gets its ID from the configuration's own counter, not from any catalog.
    db->SetID(cm.Config().NewObjectID());
    db->path = folder_ + "/" + sub;
    cm.Config().databases.Add(std::move(db));
    // The configuration is flagged as changed before the commit, which is when the settings test
    // finds it written.
    cm.MarkChanged();
    cm.CommitWrite();
  }

  // A logged-in session with the database "FynDB" open.
  struct TOpen {
    // Owns the session; db points at a manager returned by this session's OpenDatabase, so the
    // session must outlive any use of db.
    std::unique_ptr<TZNTLocalSessionManager> session;
    TZNTLocalDatabaseManager* db = nullptr;
  };
  TOpen OpenFynDB(const std::string& name) {
    // The entry is added only if no earlier session committed it, so a second call for session "B"
    // opens the same database that "A" added.
    TOpen o{Start(name)};
    o.session->Login("Administrator", "Quexpinado");
    if (o.session->ConfigManager()->Config().databases.Find("FynDB") == nullptr)
      AddDatabase(*o.session, "FynDB", "fyn");
    o.db = &static_cast<TZNTLocalDatabaseManager&>(
        o.session->OpenDatabase("FynDB", TZNTOpenMode::Shared));
    return o;
  }

  // Adds base tables to the catalog's default schema, written to its file.
  static void AddTables(TZNTLocalDatabaseManager& db, const std::vector<std::string>& names) {
    TZNTCatalogManager& cm = db.CatalogManager();
    cm.BeginWrite();
    TZNTSchema& schema = *cm.Catalog().DefaultSchema();
    for (const std::string& name : names) {
      auto t = std::make_unique<TZNTBaseTable>();
      t->SetName(name);
      t->SetID(cm.Catalog().NewObjectID());
      // The lock number is the lowest one not used by a base table already in the schema; each
      // table is added before the next is numbered, so tables added in one call get distinct
      // numbers.
      t->lock_number = schema.base_tables.LowestFreeNumber([](const TZNTConfigObject& o) {
        return static_cast<const TZNTBaseTable&>(o).lock_number;
      });
      // Every table gets a row-id column with a fresh catalog ID, then its row size is computed
      // from the columns it now has.
      t->AddRowIdColumn(cm.Catalog().NewObjectID());
      t->UpdateRowSize();
      schema.base_tables.Add(std::move(t));
    }
    // One MarkChanged and one commit cover all tables of the call, so the catalog file is written
    // once for the batch.
    cm.MarkChanged();
    cm.CommitWrite();
  }

  static std::vector<TZNTLogEvent> Events(TZNTLocalSessionManager& s) {
    // Events come back oldest first: the login test finds Login at index 0 and Logout at index 1.
    return s.Log()->ReadEvents();
  }

};

template <class F>
EZNTException ErrorOf(F&& action) {
  try {
    action();
  } catch (const EZNTException& e) {
    return e;
  }
  // If nothing was thrown, a non-fatal failure is recorded and an error with code 0 and an empty
  // message is returned, so the caller's checks fail too.
  ADD_FAILURE() << "no engine error was raised";
  return EZNTException(0, "");
}

TEST_F(SessionManagerTest, AnEmptyConfigurationPathFails409) {
  TZNTLocalSessionManager s(engine_);
  s.Settings().SetConfigPath("");
  // The empty path is rejected with 409 before the session counts as started.
  EZNTException e = ErrorOf([&] { s.StartSession("host:1", "S", ""); });
  EXPECT_EQ(e.ErrorCode(), 409);
  EXPECT_EQ(e.ErrorMessage(), "The configuration path is empty");
  EXPECT_FALSE(s.Started());
}

TEST_F(SessionManagerTest, FirstStartCreatesConfigurationLockFileAndLog) {
  auto s = Start();
  EXPECT_TRUE(s->Started());
  // A first start creates the configuration, lock and log files under the default names in the
  // configuration folder.
  EXPECT_TRUE(fs::exists(folder_ + "/ZNTConfig.ZNTCfg"));
  EXPECT_TRUE(fs::exists(folder_ + "/ZNTConfig.ZNTLck"));
  EXPECT_TRUE(fs::exists(folder_ + "/ZNTConfig.ZNTLog"));
  // The first session in an empty folder takes slot 1.
  EXPECT_EQ(s->ConfigLocks()->Slot(), 1);
  const TZNTConfig& config = s->ConfigManager()->Config();
  // A new configuration holds exactly one user, the administrator, and no databases.
  ASSERT_EQ(config.users.StoredCount(), 1);
  EXPECT_NE(config.users.Find("Administrator"), nullptr);
  EXPECT_EQ(config.databases.StoredCount(), 0);
  s->StopSession();
  EXPECT_FALSE(s->Started());
  // Stopping the session releases its configuration locks object, leaving a null pointer.
  EXPECT_EQ(s->ConfigLocks(), nullptr);
}

TEST_F(SessionManagerTest, LoginTakesTheUsersSharedLockAndLogsInAndOut) {
  auto s = Start();
  // The user name matches regardless of letter case, and CurrentUserName reports the stored
  // spelling.
  s->Login("administrator", "Quexpinado");
  ASSERT_TRUE(s->LoggedIn());
  EXPECT_EQ(s->CurrentUserName(), "Administrator");
  EXPECT_TRUE(s->UserLock().Holds(TZNTLockKind::Shared));
  s->Logout();
  EXPECT_FALSE(s->LoggedIn());
  std::vector<TZNTLogEvent> events = Events(*s);
  // Exactly two events are logged: starting the session logs none of its own.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].operation, op::Login);
  EXPECT_EQ(events[0].category, TZNTLogCategory::Information);
  EXPECT_EQ(events[0].user, "Administrator");
  EXPECT_EQ(events[0].session_name, "S");
  EXPECT_EQ(events[0].session_id, s->SessionID());
  EXPECT_EQ(events[0].process, "host:1");
  EXPECT_EQ(events[1].operation, op::Logout);
}

TEST_F(SessionManagerTest, LoginFailures) {
  struct Case {
    const char* what;
    std::string user, password;
    // Each handler call returns the next pair, wrapping round; an empty list installs no handler
    // at all.
    std::vector<std::pair<std::string, std::string>> answers;  // empty: no handler
    // When set, the handler returns false without filling in a pair, which aborts the login.
    bool declines;
    const char* detail;
    // How many times the handler must have been called.
    int asked;
  };
  // The counts show a limit of three attempts. An empty given pair goes straight to the handler,
  // which is called three times. A non-empty given pair uses up the first attempt, so the handler
  // is called only twice before the limit.
  const std::vector<Case> cases = {
      {"wrong password, no handler",
       "Administrator",
       "wrong",
       {},
       false,
       "The user name or password is incorrect",
       0},
      {"nothing given, no handler", "", "", {}, false, "The user name or password is incorrect", 0},
      {"three wrong answers",
       "",
       "",
       {{"Administrator", "a"}, {"x", "y"}, {"Administrator", ""}},
       false,
       "The maximum number of login attempts has been exceeded",
       3},
      {"given pair and two wrong answers",
       "Administrator",
       "bad",
       {{"a", "b"}, {"c", "d"}},
       false,
       "The maximum number of login attempts has been exceeded",
       2},
      {"declined", "", "", {{"a", "b"}}, true, "Login aborted", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = Start();
    int asked = 0;
    if (!c.answers.empty()) {
      s->SetLoginHandler([&](std::string& user, std::string& password) {
        if (c.declines) {
          ++asked;
          return false;
        }
        // The modulo cycles the answers; in the "given pair" case calls 0 and 1 return ("a","b")
        // and ("c","d").
        const auto& answer = c.answers[asked++ % c.answers.size()];
        user = answer.first;
        password = answer.second;
        return true;
      });
    }
    EZNTException e = ErrorOf([&] { s->Login(c.user, c.password); });
    // Every failure raises 501, with the detail of the case in the message.
    EXPECT_EQ(e.ErrorCode(), 501);
    EXPECT_EQ(e.ErrorMessage(), std::string("Login failed (") + c.detail + ")");
    EXPECT_EQ(asked, c.asked);
    EXPECT_FALSE(s->LoggedIn());
    std::vector<TZNTLogEvent> events = Events(*s);
    ASSERT_FALSE(events.empty());
    // A failed login is logged as an Error event for the Login operation with code 501.
    EXPECT_EQ(events.back().category, TZNTLogCategory::Error);
    EXPECT_EQ(events.back().operation, op::Login);
    EXPECT_EQ(events.back().error_code, 501);
    // The session is destroyed before its log file is removed, so the next case starts a new log
    // and its checks of events.back() see only its own events.
    s.reset();
    fs::remove(folder_ + "/ZNTConfig.ZNTLog");
  }
}

TEST_F(SessionManagerTest, AHandlerIsNotAskedWhenTheGivenPairIsRight) {
  auto s = Start();
  bool asked = false;
  // The handler records the call and returns true; asked staying false proves a right given pair
  // never reaches it.
  s->SetLoginHandler([&](std::string&, std::string&) { return asked = true; });
  s->Login("Administrator", "Quexpinado");
  EXPECT_TRUE(s->LoggedIn());
  EXPECT_FALSE(asked);
}

TEST_F(SessionManagerTest, OpenDatabaseChecksLoginAndExistence) {
  auto s = Start();
  // Opening any database before login fails with 500.
  EZNTException e = ErrorOf([&] { s->OpenDatabase("FynDB", TZNTOpenMode::Shared); });
  EXPECT_EQ(e.ErrorCode(), 500);
  s->Login("Administrator", "Quexpinado");
  // After login, an unknown name fails with 401, is logged for OpenDatabase, and leaves the
  // session logged in.
  e = ErrorOf([&] { s->OpenDatabase("Nowhere", TZNTOpenMode::Shared); });
  EXPECT_EQ(e.ErrorCode(), 401);
  EXPECT_EQ(e.ErrorMessage(), "The database Nowhere does not exist");
  std::vector<TZNTLogEvent> events = Events(*s);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().operation, op::OpenDatabase);
  EXPECT_EQ(events.back().error_code, 401);
  EXPECT_TRUE(s->LoggedIn());
}

TEST_F(SessionManagerTest, FirstOpenCreatesTheDatabaseFolderLockFileAndCatalog) {
  auto s = Start();
  s->Login("Administrator", "Quexpinado");
  AddDatabase(*s, "FynDB", "data/fyn");
  // The lower-case name finds "FynDB"; the first open makes the nested "data/fyn" folder with its
  // lock and catalog files.
  TZNTDatabaseManager& db = s->OpenDatabase("fyndb", TZNTOpenMode::Shared);
  EXPECT_TRUE(db.IsOpen());
  EXPECT_EQ(db.Name(), "FynDB");
  EXPECT_TRUE(fs::exists(folder_ + "/data/fyn/ZNTDatabase.ZNTLck"));
  EXPECT_TRUE(fs::exists(folder_ + "/data/fyn/ZNTDatabase.ZNTCat"));
  auto& local = static_cast<TZNTLocalDatabaseManager&>(db);
  EXPECT_TRUE(local.DatabaseLock().Holds(TZNTLockKind::Shared));
  EXPECT_NE(local.Catalog().DefaultSchema(), nullptr);
  // A second open shares the manager; the last close closes it.
  TZNTDatabaseManager& again = s->OpenDatabase("FynDB", TZNTOpenMode::Shared);
  EXPECT_EQ(&again, &db);
  EXPECT_EQ(s->DatabaseManagerCount(), 1u);
  TZNTDatabaseManager* p = &db;
  // CloseDatabase takes the pointer by reference and clears it; the manager stays open while
  // another open of it remains.
  s->CloseDatabase(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_TRUE(db.IsOpen());
  // p was cleared by the first close, so the second close is given the other reference.
  p = &again;
  // This second close matches the second open and closes the database.
  s->CloseDatabase(p);
  EXPECT_FALSE(db.IsOpen());
}

// The session's settings name the configuration and catalog files; nothing
// is kept under the default names, and a second session reads both back.
TEST_F(SessionManagerTest, TheSettingsNameTheConfigurationAndCatalogFiles) {
  // Settings are applied before StartSession, since the files are named when the session starts.
  auto named = [this](const std::string& name) {
    auto s = std::make_unique<TZNTLocalSessionManager>(engine_);
    s->Settings().SetConfigName("Books");
    s->Settings().SetConfigExtension(".cfg");
    s->Settings().SetCatalogName("Cat");
    s->Settings().SetCatalogExtension("cat");  // the "." is added
    s->StartSession("host:1", name, "test session");
    s->Login("Administrator", "Quexpinado");
    return s;
  };
  {
    auto s = named("A");
    EXPECT_TRUE(fs::exists(folder_ + "/Books.cfg"));
    // The lock file keeps its own extension and only takes the configuration name.
    EXPECT_TRUE(fs::exists(folder_ + "/Books.ZNTLck"));
    AddDatabase(*s, "FynDB", "fyn");
    // Committing the new database entry leaves the previous configuration file as "Books.cfg.Old".
    EXPECT_TRUE(fs::exists(folder_ + "/Books.cfg.Old"));
    auto& db =
        static_cast<TZNTLocalDatabaseManager&>(s->OpenDatabase("FynDB", TZNTOpenMode::Shared));
    // Writing a table makes the catalog file and its .Old copy under the catalog settings.
    AddTables(db, {"Ledger"});
    EXPECT_TRUE(fs::exists(folder_ + "/fyn/Cat.cat"));
    EXPECT_TRUE(fs::exists(folder_ + "/fyn/Cat.cat.Old"));
    EXPECT_TRUE(fs::exists(folder_ + "/fyn/Cat.ZNTLck"));
  }
  // Session "A" is gone by here; none of the default-named files was ever written.
  for (const char* path : {"/ZNTConfig.ZNTCfg", "/ZNTConfig.ZNTCfg.Old", "/fyn/ZNTDatabase.ZNTCat",
                           "/fyn/ZNTDatabase.ZNTCat.Old"})
    EXPECT_FALSE(fs::exists(folder_ + path)) << path;

  // A second session with the same settings finds FynDB in Books.cfg and Ledger in Cat.cat.
  auto again = named("B");
  auto& db =
      static_cast<TZNTLocalDatabaseManager&>(again->OpenDatabase("FynDB", TZNTOpenMode::Shared));
  EXPECT_NE(db.Catalog().DefaultSchema()->base_tables.Find("Ledger"), nullptr);
}

TEST_F(SessionManagerTest, SessionsTakeTheFirstFreeSlot) {
  auto a = Start("A");
  auto b = Start("B");
  // Slots go in start order: A takes 1, B takes 2.
  EXPECT_EQ(a->ConfigLocks()->Slot(), 1);
  EXPECT_EQ(b->ConfigLocks()->Slot(), 2);
  a->StopSession();
  // With A stopped, slot 1 is free again and C takes it ahead of 3.
  auto c = Start("C");
  EXPECT_EQ(c->ConfigLocks()->Slot(), 1);
}

TEST_F(SessionManagerTest, StoppingTheEngineStopsItsSessions) {
  auto s = Start();
  s->Login("Administrator", "Quexpinado");
  // Stopping the engine stops its sessions and logs them out.
  engine_.Stop();
  EXPECT_FALSE(s->Started());
  EXPECT_FALSE(s->LoggedIn());
  // The shared engine is started again before the test ends.
  engine_.Start();
}

// The same session path over the engine's memory files.
class MemoryEngineManager : public TZNTEngineManager {
 protected:
  // Every file the engine opens then lives in memory, with no real folder behind the configuration
  // path.
  std::unique_ptr<TZNTFileManager> CreateFileManager() override {
    return std::make_unique<TZNTMemoryFileManager>();
  }
};

TEST(MemorySessionManager, RunsOverMemoryFiles) {
  MemoryEngineManager engine;
  // "/mem/config" names a folder only inside the memory file manager.
  engine.Settings().SetConfigPath("/mem/config");
  engine.Start();
  {
    TZNTLocalSessionManager s(engine);
    s.StartSession("host:1", "S", "");
    // The configuration file exists only in the memory file manager, so it is checked through the
    // engine's file manager and not the file system.
    EXPECT_TRUE(engine.DiskFileManager(false).FileExists("/mem/config/ZNTConfig.ZNTCfg"));
    s.Login("Administrator", "Quexpinado");
    EXPECT_TRUE(s.LoggedIn());
  }
  // The session's scope has closed, so it is destroyed before the engine stops.
  engine.Stop();
}

TEST_F(SessionManagerTest, TransactionChecksNameTheOperation) {
  TOpen a = OpenFynDB("A");
  TZNTLocalDatabaseManager& db = *a.db;
  struct Case {
    const char* what;
    std::function<void()> action;
    int code;
    const char* message;
    int operation;
  };
  // The cases run in order on one database and depend on each other. The third leaves a
  // transaction open, so the fourth rolls it back before naming an unknown table. The fifth closes
  // the database before committing.
  const std::vector<Case> cases = {
      {"commit without a transaction", [&] { db.Commit(false); }, 404,
       "Transaction error: COMMIT ON FynDB", op::CommitTransaction},
      {"rollback without a transaction", [&] { db.Rollback(); }, 404,
       "Transaction error: ROLLBACK ON FynDB", op::RollbackTransaction},
      {"a second start",
       [&] {
         db.StartTransaction({});
         db.StartTransaction({});
       },
       404, "Transaction error: START TRANSACTION ON FynDB", op::StartTransaction},
      {"an unknown table",
       [&] {
         db.Rollback();
         db.StartTransaction({"Ghost"});
       },
       401, "The table Ghost does not exist", op::StartTransaction},
      {"a closed database",
       [&] {
         db.Close();
         db.Commit(false);
       },
       402, "The database FynDB must be open in order to perform this operation (COMMIT ON FynDB)",
       op::CommitTransaction},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EZNTException e = ErrorOf(c.action);
    EXPECT_EQ(e.ErrorCode(), c.code);
    EXPECT_EQ(e.ErrorMessage(), c.message);
    const std::vector<TZNTLogEvent> events = Events(*a.session);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().operation, c.operation);
    EXPECT_EQ(events.back().error_code, c.code);
  }
  // None of the failing cases leaves a transaction open.
  EXPECT_FALSE(db.InTransaction());
}

TEST_F(SessionManagerTest, AWholeDatabaseTransactionShutsOutTableTransactions) {
  TOpen a = OpenFynDB("A");
  AddTables(*a.db, {"Accounts", "Splits"});
  TOpen b = OpenFynDB("B");
  int sleeps_b = 0;
  // Retries call this counter in place of sleeping, so the test does not wait and can count them.
  b.db->LockManager()->SetSleepFunction([&](uint32_t) { ++sleeps_b; });

  a.db->StartTransaction({});
  EXPECT_TRUE(a.db->InTransaction());
  // A whole-database transaction is shown as a Transaction lock on the database lock.
  EXPECT_TRUE(a.db->DatabaseLock().Holds(TZNTLockKind::Transaction));
  // The number of ranges B holds before its failed start, used to prove the failure takes nothing.
  const size_t b_ranges = b.db->LockManager()->HeldRanges().size();
  // The lower-case table name finds "Splits", and the message uses the stored name.
  EZNTException e = ErrorOf([&] { b.db->StartTransaction({"splits"}); });
  EXPECT_EQ(e.ErrorCode(), 300);
  EXPECT_EQ(e.ErrorMessage(), "Cannot lock the table Splits for transaction access");
  // B tries every allowed retry before failing with 300.
  EXPECT_EQ(sleeps_b, kZNTLockAccessRetries);
  EXPECT_FALSE(b.db->InTransaction());
  EXPECT_EQ(b.db->LockManager()->HeldRanges().size(), b_ranges);
  EXPECT_EQ(Events(*b.session).back().operation, op::StartTransaction);

  // Committing gives the database's range back.
  a.db->Commit(false);
  EXPECT_FALSE(a.db->InTransaction());
  EXPECT_FALSE(a.db->DatabaseLock().Holds(TZNTLockKind::Transaction));
  sleeps_b = 0;
  b.db->StartTransaction({"Accounts", "Splits"});
  EXPECT_EQ(sleeps_b, 0);
  // One transaction lock is kept per table named, in the order given.
  ASSERT_EQ(b.db->TransactionTableLocks().size(), 2u);
  EXPECT_TRUE(b.db->TransactionTableLocks()[1].Holds(TZNTLockKind::Transaction));

  // And the other way round: one table taken shuts out the whole database.
  int sleeps_a = 0;
  a.db->LockManager()->SetSleepFunction([&](uint32_t) { ++sleeps_a; });
  // While B holds table locks, a whole-database start by A fails after the same number of retries.
  e = ErrorOf([&] { a.db->StartTransaction({}); });
  EXPECT_EQ(e.ErrorMessage(), "Cannot lock the database FynDB for transaction access");
  EXPECT_EQ(sleeps_a, kZNTLockAccessRetries);
  b.db->Rollback();
  // Rolling back releases every table lock, which lets A's whole-database start succeed.
  EXPECT_TRUE(b.db->TransactionTableLocks().empty());
  a.db->StartTransaction({});
  a.db->Rollback();
}

TEST_F(SessionManagerTest, AFailedStartUnlocksTheTablesAlreadyLocked) {
  TOpen a = OpenFynDB("A");
  AddTables(*a.db, {"Accounts", "Splits", "Payees"});
  TOpen b = OpenFynDB("B");
  // The no-op sleep lets the lock retries finish at once.
  b.db->LockManager()->SetSleepFunction([](uint32_t) {});
  a.db->StartTransaction({"Payees"});
  const size_t b_ranges = b.db->LockManager()->HeldRanges().size();
  // Accounts and Splits are locked before Payees fails; the failure must release both.
  EZNTException e = ErrorOf([&] { b.db->StartTransaction({"Accounts", "Splits", "Payees"}); });
  EXPECT_EQ(e.ErrorMessage(), "Cannot lock the table Payees for transaction access");
  // The held range count is back to what it was before the start, so nothing is left locked.
  EXPECT_EQ(b.db->LockManager()->HeldRanges().size(), b_ranges);
  EXPECT_TRUE(b.db->TransactionTableLocks().empty());

  // Accounts and Splits are free again: A takes them without a retry.
  int sleeps_a = 0;
  a.db->LockManager()->SetSleepFunction([&](uint32_t) { ++sleeps_a; });
  a.db->Commit(false);
  a.db->StartTransaction({"Accounts", "Splits"});
  // No retries shows B's failed start left nothing behind on those two tables.
  EXPECT_EQ(sleeps_a, 0);
  // Closing the database rolls its transaction back.
  a.db->Close();
  // Close rolls back A's open transaction, freeing Accounts for B.
  EXPECT_FALSE(a.db->InTransaction());
  b.db->StartTransaction({"Accounts"});
  b.db->Commit(true);
}

}  // namespace
}  // namespace znt
