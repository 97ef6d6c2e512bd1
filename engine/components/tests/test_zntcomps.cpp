/*
 * Tests the engine and its session and database components against a fresh configuration folder
 * per test: engine defaults and setters, start and stop events, session names and login, opening
 * databases directly or as temporary ones, transactions, and running statements with their status
 * messages. The fixture points the single process-wide engine at a new temporary folder, then
 * stops it and clears its handlers afterwards, so tests do not depend on each other's order.
 * ErrorOf returns an engine error (EZNTError, with a code and message) for inspection. MisuseOf
 * returns the text of a framework misuse error (fyn::EDatabaseError) and counts an engine error as
 * a failure. Most tests connect with the administrator login; the first connect writes the
 * configuration, lock and log files into the folder.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/zntconsts.h"
#include "components/zntcomps.h"
#include "data/dberror.h"

namespace znt {
namespace {

namespace fs = std::filesystem;

// The engine is one per process: every test points it at a fresh folder and
// leaves it stopped, with no handlers, as it found it.
class ComponentsTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of templ in place, so templ then names the folder it created; the
  // ASSERT ends the test if none could be made. The engine is stopped before the path is set,
  // because SetConfigPath to a different path is refused while the engine is started (see
  // SettersNormaliseAndRefuseChangesWhileStarted).
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zntcomps-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    folder_ = templ;
    DefaultEngine().SetActive(false);
    DefaultEngine().SetConfigPath(folder_);
  }
  // The engine is stopped first, since the path cannot be changed while it runs. The handlers are
  // cleared so that no lambda capturing a finished test's locals is called from a later test.
  // remove_all takes an error_code so that a failed cleanup does not throw from TearDown.
  void TearDown() override {
    DefaultEngine().SetActive(false);
    DefaultEngine().SetBeforeStart(nullptr);
    DefaultEngine().SetAfterStart(nullptr);
    DefaultEngine().SetBeforeStop(nullptr);
    DefaultEngine().SetAfterStop(nullptr);
    DefaultEngine().SetConfigPath("");
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Adds the database `name` in the folder `sub` through a session of its own.
  void AddDatabase(const std::string& name, const std::string& sub) {
    TZNTSession s;
    s.SetSessionName("Setup");
    s.SetLoginUser("Administrator");
    s.SetLoginPassword("Quexpinado");
    s.Open();
    // The static_cast does no run-time check; it relies on this session's manager being a
    // TZNTLocalSessionManager.
    auto& local = static_cast<TZNTLocalSessionManager&>(*s.Manager());
    TZNTConfigManager& cm = *local.ConfigManager();
    // The new database entry is added between BeginWrite and CommitWrite, and it is flagged with
    // MarkChanged before the commit.
    cm.BeginWrite();
    auto db = std::make_unique<TZNTDatabaseContainer>();
    db->SetName(name);
    db->SetID(cm.Config().NewObjectID());
    // For sub "fyn" the path is folder_ + "/fyn"; DatabasesOpenThroughTheirSession later expects
    // the catalog and lock files there.
    db->path = folder_ + "/" + sub;
    cm.Config().databases.Add(std::move(db));
    cm.MarkChanged();
    cm.CommitWrite();
  }

  std::string folder_;
};

// Returns the caught E. Any other std::exception is reported as a failure and turned into an E
// built from its text, and no exception at all gives a failure and an E with empty text, so the
// caller can always read the result. E must be constructible from std::runtime_error.
template <class E, class F>
E ErrorOf(F&& action) {
  try {
    action();
  } catch (const E& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "another error was raised: " << e.what();
    return E(std::runtime_error(e.what()));
  }
  ADD_FAILURE() << "no error was raised";
  return E(std::runtime_error(""));
}

// Separates a usage check from an engine error: an EZNTError is a test failure, although its text
// is still returned. An fyn::EDatabaseError is the expected case. If nothing is raised, the
// function fails the test and returns an empty string.
std::string MisuseOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZNTError& e) {
    ADD_FAILURE() << "an engine error was raised: " << e.what();
    return e.what();
  } catch (const fyn::EDatabaseError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no error was raised";
  return {};
}

// Only the config path differs from the engine's initial state here, because the fixture set it.
// The other values are the defaults a fresh process starts with.
TEST_F(ComponentsTest, DefaultsOfTheEngineAndTheDefaultSession) {
  TZNTEngine& e = DefaultEngine();
  EXPECT_EQ(e.EngineVersion(), "2.02 Build 10");
  EXPECT_FALSE(e.Active());
  EXPECT_EQ(e.EngineType(), TZNTEngineType::Client);
  EXPECT_FALSE(e.UseLocalSessionEngineSettings());
  EXPECT_EQ(e.Signature(), "rbz_aewwrecdk");
  EXPECT_EQ(e.EncryptionPassword(), "mirthwandle");
  EXPECT_FALSE(e.LargeFileSupport());
  EXPECT_EQ(e.ConfigName(), "ZNTConfig");
  EXPECT_EQ(e.ConfigExtension(), ".ZNTCfg");
  EXPECT_EQ(e.LockExtension(), ".ZNTLck");
  EXPECT_EQ(e.LogExtension(), ".ZNTLog");
  EXPECT_EQ(e.MaxLogFileSize(), 1048576);
  EXPECT_EQ(e.LogCategories(), 7u);
  EXPECT_EQ(e.CatalogName(), "ZNTDatabase");
  EXPECT_EQ(e.CatalogExtension(), ".ZNTCat");
  EXPECT_EQ(e.BackupExtension(), ".ZNTBkp");
  EXPECT_EQ(e.UpdateExtension(), ".ZNTUpd");
  EXPECT_EQ(e.TableExtension(), ".ZNTTbl");
  EXPECT_EQ(e.TableIndexExtension(), ".ZNTIdx");
  EXPECT_EQ(e.TableBlobExtension(), ".ZNTBlb");
  EXPECT_EQ(e.TablePublishExtension(), ".ZNTPbl");
  EXPECT_EQ(e.TempTablesPath(), TZNTEnvironment::TempPath());
  EXPECT_EQ(e.ServerSettings().name, "ZNTSrvr");
  EXPECT_EQ(e.ServerSettings().port, 12010);

  TZNTSession& d = DefaultSession();
  EXPECT_EQ(d.SessionName(), "Default");
  EXPECT_EQ(d.SessionDescription(), "Auto-Created Default Session");
  // Find with an empty name returns the default session, and its name is matched without regard to
  // case.
  EXPECT_EQ(&TZNTSession::Find(""), &d);
  EXPECT_EQ(&TZNTSession::Find("DEFAULT"), &d);
  EXPECT_FALSE(d.Connected());
  EXPECT_TRUE(d.KeepConnections());
  EXPECT_FALSE(d.KeepTablesOpen());
  EXPECT_FALSE(d.ForceBufferFlush());
  EXPECT_EQ(d.RecordLockProtocol(), TZNTRecordLockProtocol::Pessimistic);
  EXPECT_EQ(d.RecordLockRetryCount(), 15);
  EXPECT_EQ(d.RecordLockWaitTime(), 100);
  EXPECT_FALSE(d.RecordChangeDetection());
  EXPECT_EQ(d.ProgressTimeInterval(), 1000);
  EXPECT_EQ(d.SessionType(), TZNTSessionType::Local);
  EXPECT_TRUE(d.LoginUser().empty());
}

// Setters normalise their input. A size below the minimum is raised, for example 1000 becomes
// 262144, and an extension without a leading dot gets one. Once started, a setter given the value
// already in force passes, with names compared without case; any other value raises the "started"
// text.
TEST_F(ComponentsTest, SettersNormaliseAndRefuseChangesWhileStarted) {
  TZNTEngine& e = DefaultEngine();
  e.SetMaxLogFileSize(1000);
  EXPECT_EQ(e.MaxLogFileSize(), 262144);
  e.SetTableExtension("ZNTTbl");
  EXPECT_EQ(e.TableExtension(), ".ZNTTbl");
  // The size is restored before start, because a different value is refused once the engine is
  // active.
  e.SetMaxLogFileSize(1048576);
  e.SetActive(true);
  ASSERT_TRUE(e.Active());
  // The engine manager took the settings at start.
  EXPECT_EQ(TZNTEngine::Instance().Manager().Settings().ConfigPath(), folder_);

  // Unchanged values pass, names compared without case.
  e.SetConfigName("zntconfig");
  e.SetTableExtension("ZNTTbl");
  e.SetMaxLogFileSize(1048576);
  e.SetConfigPath(folder_);
  e.SetSignature("rbz_aewwrecdk");
  const std::string started = "Cannot perform this operation when the engine has been started";
  // Each lambda sets one property to a value that differs from the current one. The signature
  // differs only in case, so it is compared with case, unlike the names above.
  const std::vector<std::function<void()>> changes = {
      [&] { e.SetConfigPath(folder_ + "/x"); },
      [&] { e.SetSignature("RBZ_AEWWRECDK"); },
      [&] { e.SetEncryptionPassword("other"); },
      [&] { e.SetLargeFileSupport(true); },
      [&] { e.SetMaxLogFileSize(2000000); },
      [&] { e.SetLogCategories(kZNTLogError); },
      [&] { e.SetLockExtension("Lck"); },
      [&] { e.SetEngineType(TZNTEngineType::Server); },
      [&] { e.SetUseLocalSessionEngineSettings(true); },
  };
  // SCOPED_TRACE(i) labels a failure with the index of the change that did not raise.
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(MisuseOf(changes[i]), started);
  }
  // The engine is stopped first, so the config name can get back its exact case "ZNTConfig" after
  // the case-insensitive "zntconfig" was accepted.
  e.SetActive(false);
  e.SetConfigName("ZNTConfig");
}

// TZNTEngine components share one underlying instance. The default engine and one placed component
// are allowed, and constructing a third raises. A setting written through `placed` reads back
// through DefaultEngine.
TEST_F(ComponentsTest, AThirdEngineComponentIsRefused) {
  TZNTEngine placed;
  EXPECT_EQ(&TZNTEngine::Instance(), &TZNTEngine::Instance());
  placed.SetMaxLogFileSize(300000);
  EXPECT_EQ(DefaultEngine().MaxLogFileSize(), 300000) << "both share one instance";
  // The log size is restored, because the shared instance outlives `placed`.
  DefaultEngine().SetMaxLogFileSize(1048576);
  EXPECT_EQ(MisuseOf([] { TZNTEngine third; }), "An engine component already exists");
}

// The second SetActive(true) fires nothing, since the engine is already active, so exactly four
// events are recorded.
TEST_F(ComponentsTest, StartAndStopFireTheirEventsInOrder) {
  std::vector<std::string> seen;
  TZNTEngine& e = DefaultEngine();
  e.SetBeforeStart([&](TZNTEngine&) { seen.push_back("BeforeStart"); });
  e.SetAfterStart([&](TZNTEngine&) { seen.push_back("AfterStart"); });
  e.SetBeforeStop([&](TZNTEngine&) { seen.push_back("BeforeStop"); });
  e.SetAfterStop([&](TZNTEngine&) { seen.push_back("AfterStop"); });
  e.SetActive(true);
  e.SetActive(true);
  e.SetActive(false);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"BeforeStart", "AfterStart", "BeforeStop", "AfterStop"}));
  // A failing AfterStart leaves the engine stopped, after both stop events.
  seen.clear();
  // The AfterStart handler throws before it records anything. The engine wraps the
  // std::runtime_error as EZNTError 9999 with the same message, runs both stop events, and ends
  // stopped.
  e.SetAfterStart([&](TZNTEngine&) { throw std::runtime_error("no start"); });
  EZNTError err = ErrorOf<EZNTError>([&] { e.SetActive(true); });
  EXPECT_EQ(err.ErrorCode(), 9999);
  EXPECT_EQ(err.ErrorMessage(), "no start");
  EXPECT_FALSE(e.Active());
  EXPECT_EQ(seen, (std::vector<std::string>{"BeforeStart", "BeforeStop", "AfterStop"}));
}

// A negative retry count or wait time clamps to 0. A progress interval below 100 is raised to 100
// (50 gives 100), and 250 is kept.
TEST_F(ComponentsTest, SessionPropertiesClamp) {
  TZNTSession s;
  s.SetRecordLockRetryCount(-5);
  EXPECT_EQ(s.RecordLockRetryCount(), 0);
  s.SetRecordLockWaitTime(-1);
  EXPECT_EQ(s.RecordLockWaitTime(), 0);
  s.SetProgressTimeInterval(50);
  EXPECT_EQ(s.ProgressTimeInterval(), 100);
  s.SetProgressTimeInterval(250);
  EXPECT_EQ(s.ProgressTimeInterval(), 250);
  // SetLocalSettings normalises like the engine setters: "Tbl" gains its dot, and 10 is raised to
  // 262144.
  TZNTEngineSettings local = s.LocalSettings();
  EXPECT_EQ(local.config_path, folder_) << "local copies start from the engine";
  local.table_extension = "Tbl";
  local.max_log_file_size = 10;
  s.SetLocalSettings(local);
  EXPECT_EQ(s.LocalSettings().table_extension, ".Tbl");
  EXPECT_EQ(s.LocalSettings().max_log_file_size, 262144);
}

// Session names are unique without regard to case, and this includes the default session's
// "Default". Find is case-insensitive, and setting a session's own name again is not a duplicate.
TEST_F(ComponentsTest, SessionNamesAreUniqueAndLookedUp) {
  TZNTSession a, b;
  a.SetSessionName("Books");
  EXPECT_EQ(MisuseOf([&] { b.SetSessionName("BOOKS"); }), "Session name 'BOOKS' already exists");
  EXPECT_EQ(MisuseOf([&] { b.SetSessionName("default"); }),
            "Session name 'default' already exists");
  EXPECT_EQ(&TZNTSession::Find("books"), &a);
  EXPECT_EQ(MisuseOf([] { TZNTSession::Find("Nope"); }), "Session name 'Nope' is not valid");
  a.SetSessionName("Books");  // its own name again
}

// Opening starts the engine, logs in with the given pair, and creates ZNTConfig plus the config,
// lock and log extensions in the folder. OnLogin is not called when the supplied pair succeeds, so
// "OnLogin" is absent from `seen`.
TEST_F(ComponentsTest, FirstConnectCreatesTheConfigurationAndLogsIn) {
  std::vector<std::string> seen;
  TZNTSession s;
  s.SetSessionName("Main");
  s.SetLoginUser("Administrator");
  s.SetLoginPassword("Quexpinado");
  s.SetOnLogin([&](TZNTSession&, std::string&, std::string&, bool&) { seen.push_back("OnLogin"); });
  s.SetBeforeConnect([&](TZNTSession&) { seen.push_back("BeforeConnect"); });
  s.SetAfterConnect([&](TZNTSession&) { seen.push_back("AfterConnect"); });
  s.SetBeforeDisconnect([&](TZNTSession&) { seen.push_back("BeforeDisconnect"); });
  s.SetAfterDisconnect([&](TZNTSession&) { seen.push_back("AfterDisconnect"); });
  s.Open();
  ASSERT_TRUE(s.Connected());
  EXPECT_TRUE(DefaultEngine().Active()) << "connecting starts the engine";
  EXPECT_TRUE(s.Manager()->LoggedIn());
  EXPECT_TRUE(fs::exists(folder_ + "/ZNTConfig.ZNTCfg"));
  EXPECT_TRUE(fs::exists(folder_ + "/ZNTConfig.ZNTLck"));
  EXPECT_TRUE(fs::exists(folder_ + "/ZNTConfig.ZNTLog"));
  // On an open session a different value raises, while the unchanged 100 on the next line is
  // accepted.
  EXPECT_EQ(MisuseOf([&] { s.SetRecordLockWaitTime(5); }),
            "Cannot perform this operation on an open session");
  s.SetRecordLockWaitTime(100);  // unchanged
  s.Close();
  EXPECT_FALSE(s.Connected());
  EXPECT_EQ(seen, (std::vector<std::string>{"BeforeConnect", "AfterConnect", "BeforeDisconnect",
                                            "AfterDisconnect"}));
}

// With no OnLogin handler, a wrong pair fails at once with 501. With a handler, the supplied pair
// is the first of three tries and the handler is asked for the other two, then the
// attempts-exceeded message follows. A handler that sets go_on to false aborts the login.
TEST_F(ComponentsTest, LoginFailuresLeaveTheSessionDisconnected) {
  TZNTSession s;
  s.SetSessionName("Main");
  s.SetLoginUser("Administrator");
  s.SetLoginPassword("wrong");
  EZNTError e = ErrorOf<EZNTError>([&] { s.Open(); });
  EXPECT_EQ(e.ErrorCode(), 501);
  EXPECT_EQ(e.ErrorMessage(), "Login failed (The user name or password is incorrect)");
  EXPECT_FALSE(s.Connected());

  int asked = 0;
  s.SetOnLogin([&](TZNTSession&, std::string& user, std::string& password, bool&) {
    ++asked;
    user = "Administrator";
    password = "still wrong";
  });
  e = ErrorOf<EZNTError>([&] { s.Open(); });
  EXPECT_EQ(e.ErrorMessage(),
            "Login failed (The maximum number of login attempts has been exceeded)");
  EXPECT_EQ(asked, 2) << "the given pair was the first of three tries";
  EXPECT_FALSE(s.Connected());

  s.SetOnLogin([&](TZNTSession&, std::string&, std::string&, bool& go_on) { go_on = false; });
  e = ErrorOf<EZNTError>([&] { s.Open(); });
  EXPECT_EQ(e.ErrorMessage(), "Login failed (Login aborted)");

  // The callback can put things right.
  s.SetOnLogin([&](TZNTSession&, std::string& user, std::string& password, bool&) {
    // The lower-case user name is accepted, so user names match without regard to case.
    user = "administrator";
    password = "Quexpinado";
  });
  s.Open();
  EXPECT_TRUE(s.Connected());
}

// A missing session name is detected after BeforeConnect has fired. AfterDisconnect does not fire,
// because the session never connected.
TEST_F(ComponentsTest, AMissingNameFailsAfterBeforeConnect) {
  TZNTSession s;
  bool before = false, after_disconnect = false;
  s.SetBeforeConnect([&](TZNTSession&) { before = true; });
  s.SetAfterDisconnect([&](TZNTSession&) { after_disconnect = true; });
  EXPECT_EQ(MisuseOf([&] { s.Open(); }), "Session name is missing");
  EXPECT_TRUE(before);
  EXPECT_FALSE(s.Connected());
  EXPECT_FALSE(after_disconnect);
}

// The empty path is found when connecting, which raises engine error 409 rather than a misuse
// error.
TEST_F(ComponentsTest, AnEmptyConfigurationPathFailsTheConnect) {
  DefaultEngine().SetConfigPath("");
  TZNTSession s;
  s.SetSessionName("Main");
  EZNTError e = ErrorOf<EZNTError>([&] { s.Open(); });
  EXPECT_EQ(e.ErrorCode(), 409);
  EXPECT_EQ(e.ErrorMessage(), "The configuration path is empty");
  EXPECT_FALSE(s.Connected());
}

// The database component's DatabaseName is its own name. Database names the configuration's
// database, and "fyndb" finds "FynDB" regardless of case. SessionName "main" finds session "Main".
// Opening connects the session, and DatabaseManager works only while the database is open.
TEST_F(ComponentsTest, DatabasesOpenThroughTheirSession) {
  AddDatabase("FynDB", "fyn");
  TZNTSession s;
  s.SetSessionName("Main");
  s.SetLoginUser("Administrator");
  s.SetLoginPassword("Quexpinado");

  TZNTDatabase unnamed;
  EXPECT_EQ(MisuseOf([&] { unnamed.Open(); }), "Database name is missing");
  EXPECT_EQ(MisuseOf([&] { unnamed.DatabaseManager(); }),
            "Cannot perform this operation on a closed database");

  TZNTDatabase db;
  db.SetDatabaseName("Books");
  db.SetDatabase("fyndb");
  db.SetSessionName("main");
  db.Open();
  EXPECT_TRUE(db.Connected());
  EXPECT_TRUE(s.Connected()) << "opening connects the session";
  EXPECT_EQ(db.Session(), &s);
  EXPECT_EQ(db.DatabaseManager().Name(), "FynDB");
  EXPECT_TRUE(fs::exists(folder_ + "/fyn/ZNTDatabase.ZNTCat"));
  EXPECT_TRUE(fs::exists(folder_ + "/fyn/ZNTDatabase.ZNTLck"));
  EXPECT_EQ(MisuseOf([&] { db.SetDatabase("Other"); }),
            "Cannot perform this operation on an open database");

  // A second component with the same name in the same session is refused, with the case ignored
  // ("BOOKS" against "Books").
  TZNTDatabase twin;
  twin.SetDatabaseName("BOOKS");
  twin.SetDatabase("FynDB");
  twin.SetSessionName("Main");
  EXPECT_EQ(MisuseOf([&] { twin.Open(); }), "Database name 'BOOKS' already exists");
  EXPECT_FALSE(twin.Connected());

  TZNTDatabase unknown;
  unknown.SetDatabaseName("Ghost");
  unknown.SetDatabase("Ghost");
  unknown.SetSessionName("Main");
  // An unknown database raises engine error 401 and leaves the session and the already open
  // database connected. Only one database is then listed by the session.
  EZNTError e = ErrorOf<EZNTError>([&] { unknown.Open(); });
  EXPECT_EQ(e.ErrorCode(), 401);
  EXPECT_EQ(e.ErrorMessage(), "The database Ghost does not exist");
  EXPECT_FALSE(unknown.Connected());
  EXPECT_TRUE(s.Connected());
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(s.Databases().size(), 1u);

  // Disconnecting the session closes its databases.
  s.Close();
  EXPECT_FALSE(db.Connected());
  EXPECT_TRUE(s.Databases().empty());
  // Reopening the database after the session closed connects the session again.
  db.Open();
  EXPECT_TRUE(db.Connected());
}

TEST_F(ComponentsTest, AnUnknownSessionNameFailsTheOpen) {
  TZNTDatabase db;
  db.SetDatabaseName("Books");
  db.SetSessionName("Nobody");
  EXPECT_EQ(MisuseOf([&] { db.Open(); }), "Session name 'Nobody' is not valid");
}

// Each connected session takes a slot in the configuration's locks, counted from 1. After A
// closes, C gets the freed slot 1 while B keeps slot 2. Stopping the engine disconnects every
// session and leaves the manager with none.
TEST_F(ComponentsTest, StoppingTheEngineDisconnectsEverySession) {
  TZNTSession a, b;
  a.SetSessionName("A");
  b.SetSessionName("B");
  for (TZNTSession* s : {&a, &b}) {
    s->SetLoginUser("Administrator");
    s->SetLoginPassword("Quexpinado");
    s->Open();
  }
  EXPECT_EQ(static_cast<TZNTLocalSessionManager*>(a.Manager())->ConfigLocks()->Slot(), 1);
  EXPECT_EQ(static_cast<TZNTLocalSessionManager*>(b.Manager())->ConfigLocks()->Slot(), 2);
  a.Close();
  TZNTSession c;
  c.SetSessionName("C");
  c.SetLoginUser("Administrator");
  c.SetLoginPassword("Quexpinado");
  c.Open();
  EXPECT_EQ(static_cast<TZNTLocalSessionManager*>(c.Manager())->ConfigLocks()->Slot(), 1);
  DefaultEngine().SetActive(false);
  EXPECT_FALSE(b.Connected());
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(TZNTEngine::Instance().Manager().SessionCount(), 0u);
}

// Only sets the credentials; connecting happens when the session or a database opens.
void LogIn(TZNTSession& s) {
  s.SetLoginUser("Administrator");
  s.SetLoginPassword("Quexpinado");
}

// Each session has its own owner, because one owner may hold only one auto-session (see
// AutoSessionRefusals). a and b, both named "Books", get 1 and 2. Turning a's auto name off gives
// back 1, which c then takes as Ledger_1.
TEST_F(ComponentsTest, AutoSessionNamesTakeTheLowestFreeNumber) {
  TZNTComponentOwner m1, m2, m3;
  TZNTSession a(&m1), b(&m2);
  a.SetName("Books");
  b.SetName("Books");
  a.SetAutoSessionName(true);
  b.SetAutoSessionName(true);
  EXPECT_EQ(a.SessionName(), "Books_1");
  EXPECT_EQ(b.SessionName(), "Books_2");
  a.SetAutoSessionName(false);
  {
    TZNTSession c(&m3);
    c.SetName("Ledger");
    c.SetAutoSessionName(true);
    EXPECT_EQ(c.SessionName(), "Ledger_1") << "a number given back is reused";
    // A closed auto-session follows its component's name, keeping its number.
    c.SetName("Journal");
    EXPECT_EQ(c.SessionName(), "Journal_1");
  }
  // Destroying c at the end of the block freed number 1 again, and b still holds 2.
  TZNTComponentOwner m4;
  TZNTSession d(&m4);
  d.SetName("Cash");
  d.SetAutoSessionName(true);
  EXPECT_EQ(d.SessionName(), "Cash_1") << "a destroyed auto-session gives its number back";
}

// When the auto name is set, it replaces the SessionName of every database with the same owner,
// here overriding "Other". A second session of that owner cannot also become the auto-session.
// Once turned off, turning it on again is refused with the text below, and the flag stays off.
TEST_F(ComponentsTest, AutoSessionRefusals) {
  TZNTComponentOwner module;
  TZNTSession first(&module);
  first.SetName("Main");
  TZNTDatabase db(&module);
  db.SetDatabaseName("Books");
  db.SetDatabase("FynDB");
  db.SetSessionName("Other");
  first.SetAutoSessionName(true);
  EXPECT_EQ(db.SessionName(), "Main_1") << "the owner's databases take the name";

  TZNTSession second(&module);
  second.SetName("Side");
  EXPECT_EQ(MisuseOf([&] { second.SetAutoSessionName(true); }), "This auto-session already exists");
  first.SetAutoSessionName(false);
  EXPECT_EQ(MisuseOf([&] { first.SetAutoSessionName(true); }),
            "The open auto-session can be the only open session");
  EXPECT_FALSE(first.AutoSessionName());
}

// db names no session, so once the owner's auto-session is set it takes "Main_1" and opening
// reaches s. While s is open, both renaming routes are refused. Turning the auto name off is
// refused by the general open-session rule.
TEST_F(ComponentsTest, AnOpenAutoSessionCannotBeRenamed) {
  AddDatabase("FynDB", "fyn");
  TZNTComponentOwner module;
  TZNTSession s(&module);
  s.SetName("Main");
  LogIn(s);
  TZNTDatabase db(&module);
  db.SetDatabaseName("Books");
  db.SetDatabase("FynDB");
  s.SetAutoSessionName(true);
  db.Open();
  EXPECT_EQ(db.Session(), &s) << "the database reaches the auto-session by its name";
  const std::string refused = "Cannot perform this operation on the open auto-session";
  EXPECT_EQ(MisuseOf([&] { s.SetName("Other"); }), refused);
  EXPECT_EQ(MisuseOf([&] { s.SetSessionName("Other"); }), refused);
  EXPECT_EQ(s.SessionName(), "Main_1");
  EXPECT_EQ(MisuseOf([&] { s.SetAutoSessionName(false); }),
            "Cannot perform this operation on an open session");
}

// OpenDatabase creates a temporary database component named as given. Each call adds an implicit
// user and each CloseDatabase removes one. At zero users, KeepConnection, copied from the
// session's KeepConnections, keeps the database connected until the session closes and frees its
// temporary databases.
TEST_F(ComponentsTest, DatasetsOpenTemporaryDatabasesByName) {
  AddDatabase("FynDB", "fyn");
  TZNTSession s;
  s.SetSessionName("Main");
  LogIn(s);
  TZNTDatabase& db = s.OpenDatabase("fyndb");
  EXPECT_TRUE(s.Connected()) << "the lookup connects the session";
  EXPECT_TRUE(db.Connected());
  EXPECT_TRUE(db.Temporary());
  EXPECT_EQ(db.DatabaseName(), "fyndb");
  EXPECT_EQ(db.Database(), "fyndb");
  EXPECT_TRUE(db.KeepConnection());
  EXPECT_EQ(&s.OpenDatabase("FYNDB"), &db);
  EXPECT_EQ(db.ImplicitUsers(), 2);
  s.CloseDatabase(db);
  s.CloseDatabase(db);
  EXPECT_EQ(db.ImplicitUsers(), 0);
  EXPECT_TRUE(db.Connected()) << "KeepConnection keeps it";
  EXPECT_EQ(s.TemporaryDatabaseCount(), 1u);
  s.Close();
  EXPECT_EQ(s.TemporaryDatabaseCount(), 0u) << "disconnecting frees temporary databases";

  // With KeepConnections false, the new temporary database closes and is freed as soon as its one
  // implicit user is released.
  s.SetKeepConnections(false);
  TZNTDatabase& brief = s.OpenDatabase("FynDB");
  EXPECT_FALSE(brief.KeepConnection());
  s.CloseDatabase(brief);
  EXPECT_EQ(s.TemporaryDatabaseCount(), 0u) << "freed at zero";
  EXPECT_TRUE(s.Databases().empty());

  // A failing open frees the temporary database again.
  EZNTError e = ErrorOf<EZNTError>([&] { s.OpenDatabase("Ghost"); });
  EXPECT_EQ(e.ErrorCode(), 401);
  EXPECT_EQ(s.TemporaryDatabaseCount(), 0u);
}

// OpenDatabase first looks for a permanent database whose name matches regardless of case and
// whose session name is this session, even a closed one. `elsewhere` names "Setup", so it is
// passed over, and no temporary database is made.
TEST_F(ComponentsTest, DatasetsUseAPermanentDatabaseOfTheirSession) {
  AddDatabase("FynDB", "fyn");
  TZNTSession s;
  s.SetSessionName("Main");
  LogIn(s);
  TZNTDatabase elsewhere, perm;
  elsewhere.SetDatabaseName("Books");
  elsewhere.SetSessionName("Setup");
  perm.SetDatabaseName("Books");
  perm.SetDatabase("FynDB");
  perm.SetSessionName("main");
  perm.SetKeepConnection(false);
  TZNTDatabase& found = s.OpenDatabase("books");
  EXPECT_EQ(&found, &perm) << "closed, but naming this session";
  EXPECT_TRUE(perm.Connected());
  EXPECT_EQ(s.TemporaryDatabaseCount(), 0u);
  // This adds a second implicit user, so perm closes only after the second CloseDatabase, because
  // its KeepConnection is false.
  s.OpenDatabase("Books");
  s.CloseDatabase(perm);
  EXPECT_TRUE(perm.Connected()) << "one user is left";
  s.CloseDatabase(perm);
  EXPECT_FALSE(perm.Connected()) << "closed at zero, not freed";
}

// On a closed database StartTransaction raises the closed-database text, while Commit reports that
// there is no transaction. An open transaction holds the Transaction kind of the database lock,
// and Commit or Rollback releases it.
TEST_F(ComponentsTest, DatabaseTransactions) {
  AddDatabase("FynDB", "fyn");
  TZNTSession s;
  s.SetSessionName("Main");
  LogIn(s);
  TZNTDatabase db;
  db.SetDatabaseName("Books");
  db.SetDatabase("FynDB");
  db.SetSessionName("Main");
  EXPECT_EQ(MisuseOf([&] { db.StartTransaction(); }),
            "Cannot perform this operation on a closed database");
  EXPECT_EQ(MisuseOf([&] { db.Commit(); }), "Database 'Books' has no active transaction");
  db.Open();
  auto& manager = static_cast<TZNTLocalDatabaseManager&>(db.DatabaseManager());
  db.StartTransaction();
  EXPECT_TRUE(db.InTransaction());
  EXPECT_TRUE(manager.DatabaseLock().Holds(TZNTLockKind::Transaction));
  EXPECT_EQ(MisuseOf([&] { db.StartTransaction({"Accounts"}); }),
            "Database 'Books' already has an active transaction");
  db.Commit(true);
  EXPECT_FALSE(db.InTransaction());
  EXPECT_FALSE(manager.DatabaseLock().Holds(TZNTLockKind::Transaction));
  EXPECT_EQ(MisuseOf([&] { db.Rollback(); }), "Database 'Books' has no active transaction");

  // A table list naming an unknown table raises 401 and leaves no transaction started.
  EZNTError e = ErrorOf<EZNTError>([&] { db.StartTransaction({"Ghost"}); });
  EXPECT_EQ(e.ErrorCode(), 401);
  EXPECT_EQ(e.ErrorMessage(), "The table Ghost does not exist");
  EXPECT_FALSE(db.InTransaction());

  db.StartTransaction();
  db.Rollback();
  EXPECT_FALSE(manager.DatabaseLock().Holds(TZNTLockKind::Transaction));
  // Closing with a transaction active ends it, so a new one can be started after reopening.
  db.StartTransaction();
  db.Close();
  EXPECT_FALSE(db.InTransaction()) << "closing ends the transaction";
  db.Open();
  db.StartTransaction();
  db.Commit();
}

// A database with no status handler of its own relays its statement messages to the session's
// handler. One with its own handler keeps them, so the session's count stays at 3. Execute opens
// the database and connects the session as needed.
TEST_F(ComponentsTest, ExecuteRunsMetadataStatementsAndRelaysTheirMessages) {
  TZNTSession session;
  session.SetSessionName("Books");
  session.SetLoginUser("Administrator");
  session.SetLoginPassword("Quexpinado");
  std::vector<std::string> heard_by_session;
  session.SetOnStatusMessage(
      [&](TZNTSession&, const std::string& text) { heard_by_session.push_back(text); });

  TZNTDatabase config;
  config.SetDatabaseName("Setup");
  config.SetDatabase("Configuration");
  config.SetSessionName("Books");
  // Without a handler of its own the database's statements report to the
  // session.
  EXPECT_EQ(config.Execute("CREATE DATABASE \"Ledger\" PATH '" + folder_ + "/Info'"), 0);
  ASSERT_EQ(heard_by_session.size(), 3u);
  EXPECT_EQ(heard_by_session[1], "The database Ledger was created successfully");

  TZNTDatabase db;
  db.SetDatabaseName("Ledger");
  db.SetDatabase("Ledger");
  db.SetSessionName("Books");
  std::vector<std::string> heard;
  db.SetOnStatusMessage([&](TZNTDatabase&, const std::string& text) { heard.push_back(text); });
  db.Execute("CREATE TABLE \"Codes\" (\"_ID\" VARCHAR(20), CONSTRAINT PK PRIMARY KEY (\"_ID\"))");
  EXPECT_TRUE(db.Connected());
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0], "Creating the table Codes...");
  EXPECT_EQ(heard[1], "The table Codes was created successfully");
  // rfind with position 0 tests only for the prefix, since the message ends with an execution time
  // that varies.
  EXPECT_EQ(heard[2].rfind("The CREATE TABLE statement was executed successfully, 0 rows were "
                           "affected in ",
                           0),
            0u);
  EXPECT_EQ(heard_by_session.size(), 3u);

  EZNTError e = ErrorOf<EZNTError>([&] { db.Execute("CREATE TABLE Codes (A INTEGER)"); });
  EXPECT_EQ(e.ErrorCode(), 400);
  EXPECT_EQ(e.ErrorMessage(), "The table Codes already exists");
  // A syntax error raises 700 and reports the statement line where it was found, here 1.
  EZNTError syntax = ErrorOf<EZNTError>([&] { db.Execute("CREATE TABEL X"); });
  EXPECT_EQ(syntax.ErrorCode(), 700);
  EXPECT_EQ(syntax.Line(), 1);
}

}  // namespace
}  // namespace znt
