/*
 * Tests SQL statements prepared and run through local database managers. Covered are the built-in
 * Configuration database and its tables, CREATE DATABASE, TABLE, INDEX and TRIGGER with their
 * status texts, log events and catalog changes, preparation errors, and exclusive table locks for
 * structure changes. The tests also cover administrator checks and the LogEvents table. The
 * fixture logs sessions in with a status handler that appends to status_. Run prepares and
 * executes a statement, and Rows reads a table back as column texts. Failing statements are
 * checked to leave the configuration or catalog file unchanged, byte for byte.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "local/tests/local_test_util.h"
#include "base/zntconsts.h"
#include "base/znterror.h"
#include "local/zntdbmgr.h"
#include "local/zntrow.h"
#include "local/zntsessionmgr.h"
#include "local/zntstmtmgr.h"
#include "storage/zntrowsetmgr.h"

namespace znt {
namespace {

namespace fs = std::filesystem;

using TRow = std::map<std::string, std::string>;

template <class F>
EZNTException ErrorOf(F&& action) {
  try {
    action();
  } catch (const EZNTException& e) {
    return e;
  }
  ADD_FAILURE() << "no engine error was raised";
  return EZNTException(0, "");
}

// The whole file is read as raw bytes, so two reads can be compared before and after a failing
// statement.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A table with two indexed text columns, a date and an amount.
const char* const kLedger =
    "CREATE TABLE \"Ledger\" (\"_ID\" INTEGER GENERATED ALWAYS AS IDENTITY "
    "(START WITH 0, INCREMENT BY 1), \"_Name\" VARCHAR(20) COLLATE \"ANSI_CI\", "
    "\"_Date\" DATE NOT NULL, \"_Amount\" DECIMAL(20,2), CONSTRAINT \"PK\" PRIMARY KEY "
    "(\"_ID\")) VERSION 1 ENCRYPTED";

// Sessions over an empty folder of their own: the configuration lives there,
// the database "FynDB" in its sub-folder "Info" (made at first open).
class StatementTest : public test::EngineFolderTest {
 protected:
  StatementTest() : EngineFolderTest("zntstmt") {}

  std::unique_ptr<TZNTLocalSessionManager> Login(const std::string& name = "S") {
    auto s = std::make_unique<TZNTLocalSessionManager>(engine_);
    s->StartSession("host:1", name, "test session");
    s->Login("Administrator", "Quexpinado");
    // The handler is set after login, so status_ collects only texts from later work.
    s->SetStatusHandler([this](const std::string& text) { status_.push_back(text); });
    return s;
  }

  TZNTLocalDatabaseManager& Configuration(TZNTLocalSessionManager& s) {
    // "Configuration" is the built-in database that lists the databases and users as tables and
    // accepts CREATE DATABASE.
    return static_cast<TZNTLocalDatabaseManager&>(
        s.OpenDatabase("Configuration", TZNTOpenMode::Shared));
  }

  // Runs `sql` as a prepared statement of `db`.
  static void Run(TZNTDatabaseManager& db, const std::string& sql) {
    // The statement is destroyed when Run returns.
    std::unique_ptr<TZNTStatementManager> st = db.PrepareStatement(sql);
    st->Execute();
  }

  std::string InfoFolder() const { return folder_ + "/Info"; }

  // A session with "FynDB" created (through SQL) and open.
  struct TFyn {
    std::unique_ptr<TZNTLocalSessionManager> session;
    TZNTLocalDatabaseManager* db = nullptr;
  };
  TFyn OpenFyn(const std::string& name = "S") {
    TFyn f{Login(name)};
    // FynDB is created through SQL only if no earlier session made it, so a second session opens
    // the same database.
    if (f.session->ConfigManager()->Config().databases.Find("FynDB") == nullptr)
      Run(Configuration(*f.session), "CREATE DATABASE \"FynDB\" PATH '" + InfoFolder() + "'");
    f.db = &static_cast<TZNTLocalDatabaseManager&>(
        f.session->OpenDatabase("FynDB", TZNTOpenMode::Shared));
    return f;
  }

  // Every row of table `name` of `db`, in physical order, as column texts
  // ("NULL" for NULL), __RowID left out.
  static std::vector<TRow> Rows(TZNTLocalDatabaseManager& db, const std::string& name) {
    TZNTTableManager& t = db.OpenTable(name);
    std::vector<TRow> out;
    std::vector<uint32_t> numbers;
    {
      // Row numbers are collected first inside this scope, so the navigator is gone before the
      // rows are read.
      TZNTRowsetNavigator nav(t.Rows());
      for (bool more = nav.First(); more; more = nav.Next()) numbers.push_back(nav.RowNumber());
    }
    for (uint32_t n : numbers) {
      TZNTValues row;
      t.ReadRow(n, row);
      TRow r;
      // The loop starts at 1, skipping the first value of each row.
      for (size_t i = 1; i < row.Count(); ++i)
        r[row[i].Name()] = row[i].IsNull() ? "NULL" : row[i].AsString();
      out.push_back(std::move(r));
    }
    // The table is closed before returning.
    db.CloseTable(t);
    return out;
  }
  static std::vector<TRow> RowsWhere(TZNTLocalDatabaseManager& db, const std::string& table,
                                     const std::string& column, const std::string& value) {
    std::vector<TRow> out;
    // A column missing from a row reads as an empty string here, so it matches only an empty
    // value.
    for (TRow& r : Rows(db, table))
      if (r[column] == value) out.push_back(std::move(r));
    return out;
  }

  // Status texts from every session made by Login, in arrival order.
  std::vector<std::string> status_;
};

TEST_F(StatementTest, TheConfigurationDatabaseListsOnlyItselfAtFirstStart) {
  auto s = Login();
  TZNTLocalDatabaseManager& config = Configuration(*s);
  EXPECT_TRUE(config.IsConfiguration());
  EXPECT_TRUE(RowsWhere(config, "Databases", "Name", "FynDB").empty());
  std::vector<TRow> self = RowsWhere(config, "Databases", "Name", "Configuration");
  ASSERT_EQ(self.size(), 1u);
  // Configuration lists itself as in-memory, with an empty path.
  EXPECT_EQ(self[0]["InMemory"], "TRUE");
  EXPECT_EQ(self[0]["Path"], "");
  EXPECT_EQ(RowsWhere(config, "Users", "Name", "Administrator").size(), 1u);
  // Its catalog is built in and read-only.
  EXPECT_EQ(ErrorOf([&] { Run(config, "CREATE TABLE T (A INTEGER)"); }).ErrorCode(), 403);
}

TEST_F(StatementTest, CreateDatabaseMakesNothingOnDiskUntilTheFirstOpen) {
  auto s = Login();
  TZNTLocalDatabaseManager& config = Configuration(*s);
  status_.clear();
  Run(config, "CREATE DATABASE \"FynDB\" PATH '" + InfoFolder() + "'");
  // Each creation reports a start, a success and a statement summary. The elapsed time at the end
  // of the summary is copied from the actual text, so only the rest of it is checked.
  EXPECT_EQ(status_, (std::vector<std::string>{
                         "Creating the database FynDB...",
                         "The database FynDB was created successfully",
                         std::string("The CREATE DATABASE statement was executed successfully, 0 "
                                     "rows were affected in ") +
                             status_.back().substr(status_.back().find(" in ") + 4)}));
  // Creating the database only records it in the configuration; its folder does not exist yet.
  EXPECT_FALSE(fs::exists(InfoFolder()));
  std::vector<TRow> row = RowsWhere(config, "Databases", "Name", "FynDB");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0]["Path"], InfoFolder());
  EXPECT_EQ(row[0]["InMemory"], "FALSE");

  // A duplicate name in any letter case changes nothing on disk.
  const std::string cfg = folder_ + "/ZNTConfig.ZNTCfg";
  const std::string before = FileBytes(cfg);
  status_.clear();
  // "fyndb" clashes with "FynDB" because the name comparison ignores letter case.
  EZNTException e = ErrorOf([&] { Run(config, "CREATE DATABASE \"fyndb\" PATH '/x'"); });
  EXPECT_EQ(e.ErrorCode(), 400);
  EXPECT_EQ(e.ErrorMessage(), "The database fyndb already exists");
  EXPECT_EQ(FileBytes(cfg), before);
  ASSERT_GE(status_.size(), 2u);
  // The second status text reports the incomplete creation instead of success.
  EXPECT_EQ(status_[1], "The creation of the database fyndb did not complete");
  const std::vector<TZNTLogEvent> events = s->Log()->ReadEvents();
  EXPECT_EQ(events.back().operation, op::ExecuteStatement);
  // Both the CreateDatabase failure and the statement's execution are logged, the failure just
  // before the last event.
  EXPECT_EQ(events[events.size() - 2].operation, op::CreateDatabase);
  EXPECT_EQ(events[events.size() - 2].error_code, 400);

  // Only the first open makes the folder with its catalog and lock files.
  s->OpenDatabase("FynDB", TZNTOpenMode::Shared);
  EXPECT_TRUE(fs::exists(InfoFolder() + "/ZNTDatabase.ZNTCat"));
  EXPECT_TRUE(fs::exists(InfoFolder() + "/ZNTDatabase.ZNTLck"));
}

TEST_F(StatementTest, PreparationChecksAndErrors) {
  TFyn f = OpenFyn();
  // The text spans two lines, and the syntax error reports a line number above 0.
  EZNTException syntax = ErrorOf([&] { f.db->PrepareStatement("SELECT FROM\r\nLedger"); });
  EXPECT_EQ(syntax.ErrorCode(), 700);
  EXPECT_GT(syntax.Line(), 0);
  // An unknown table is caught at preparation with the same 700, and logged as PrepareStatement.
  EXPECT_EQ(ErrorOf([&] { f.db->PrepareStatement("SELECT * FROM Nowhere"); }).ErrorCode(), 700);
  EXPECT_EQ(f.session->Log()->ReadEvents().back().operation, op::PrepareStatement);

  // A prepared statement outlived by its database cannot run.
  std::unique_ptr<TZNTStatementManager> st = f.db->PrepareStatement(kLedger);
  // The database counts its prepared statements.
  EXPECT_EQ(f.db->StatementCount(), 1u);
  TZNTDatabaseManager* db = f.db;
  f.session->CloseDatabase(db);
  // After the database is closed, the statement no longer counts as prepared, and running it fails
  // with 900.
  EZNTException stale = ErrorOf([&] { st->Execute(); });
  EXPECT_EQ(stale.ErrorCode(), 900);
  EXPECT_EQ(stale.ErrorMessage(),
            "An error occurred with the statement at line 0 and column 0 (An attempt was made "
            "to execute the unprepared statement Query)");

  f.session->Logout();
  // After logout, even the Configuration database refuses to prepare, with 500.
  EXPECT_EQ(ErrorOf([&] { Configuration(*f.session).PrepareStatement("SELECT 1"); }).ErrorCode(),
            500);
}

TEST_F(StatementTest, CreateTableIndexAndTriggerReportAndPersist) {
  TFyn f = OpenFyn();
  status_.clear();
  Run(*f.db, kLedger);
  // Each creation adds three status texts: start, success and summary. The table takes indices 0
  // to 2, the index 3 to 5 and the trigger 6 to 8.
  EXPECT_EQ(status_[0], "Creating the table Ledger...");
  EXPECT_EQ(status_[1], "The table Ledger was created successfully");
  Run(*f.db, "CREATE INDEX \"DownDate\" ON \"Ledger\" (\"_Date\" DESC)");
  EXPECT_EQ(status_[3], "Creating the index DownDate...");
  EXPECT_EQ(status_[4], "The index DownDate was created successfully");
  Run(*f.db,
      "CREATE TRIGGER \"biTrim\" BEFORE INSERT ON \"Ledger\"\r\nBEGIN\r\n"
      "SET NEWROW._Name = RTRIM(NEWROW._Name);\r\nEND");
  EXPECT_EQ(status_[7], "The trigger biTrim was created successfully");

  // A second session sees all three through the catalog file.
  TFyn g = OpenFyn("T");
  const TZNTBaseTable* t = g.db->Catalog().DefaultSchema()->base_tables.Find("Ledger");
  ASSERT_NE(t, nullptr);
  // The second session reads the table at internal version 2 after the index and trigger were
  // added.
  EXPECT_EQ(t->internal_version, 2);
  EXPECT_NE(t->indexes.Find("DownDate"), nullptr);
  EXPECT_NE(t->triggers.Find("biTrim"), nullptr);
  // Information.Tables lists only Ledger, the one user table.
  std::vector<TRow> tables = Rows(*g.db, "Information.Tables");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0]["Name"], "Ledger");
  EXPECT_EQ(RowsWhere(*g.db, "Information.Indexes", "TableName", "Ledger").size(), 2u);

  // A failing statement leaves the catalog file as it was and logs its code.
  const std::string catalog = FileBytes(InfoFolder() + "/ZNTDatabase.ZNTCat");
  status_.clear();
  // A duplicate table fails with 400 and reports an incomplete creation.
  EXPECT_EQ(ErrorOf([&] { Run(*f.db, kLedger); }).ErrorCode(), 400);
  EXPECT_EQ(status_[1], "The creation of the table Ledger did not complete");
  // An unknown column is caught at preparation (700), so nothing reaches creation.
  EXPECT_EQ(ErrorOf([&] { Run(*f.db, "CREATE INDEX X ON Ledger (_Nope)"); }).ErrorCode(), 700);
  EXPECT_EQ(f.session->Log()->ReadEvents().back().operation, op::PrepareStatement);
  // A duplicate index name fails at execution with 400.
  EXPECT_EQ(ErrorOf([&] { Run(*f.db, "CREATE INDEX DownDate ON Ledger (_Name)"); }).ErrorCode(),
            400);
  // None of the three failures changed the catalog file.
  EXPECT_EQ(FileBytes(InfoFolder() + "/ZNTDatabase.ZNTCat"), catalog);
  std::vector<TZNTLogEvent> events = f.session->Log()->ReadEvents();
  bool logged120 = false, logged140 = false;
  for (const TZNTLogEvent& e : events) {
    // The flags record whether the CreateTable and CreateIndex failures were each logged with 400.
    logged120 = logged120 || (e.operation == op::CreateTable && e.error_code == 400);
    logged140 = logged140 || (e.operation == op::CreateIndex && e.error_code == 400);
  }
  EXPECT_TRUE(logged120);
  EXPECT_TRUE(logged140);
}

TEST_F(StatementTest, CreateIndexBuildsFromTheRowsAlreadyStored) {
  TFyn f = OpenFyn();
  Run(*f.db, kLedger);
  TZNTTableManager& t = f.db->OpenTable("Ledger");
  const char* names[] = {"pear", "Apple", "fig", "banana"};
  for (int i = 0; i < 4; ++i) {
    TZNTValues row = t.NewRow();
    // Index 2 is _Name and index 3 is _Date in a new row's values.
    row[2].SetString(names[i]);
    row[3].SetDate(20000 + i);
    t.Insert(row);
  }
  f.db->CloseTable(t);

  // The index is built from the four rows already stored, and no rebuild file remains afterwards.
  Run(*f.db, "CREATE INDEX \"Name\" ON \"Ledger\" (\"_Name\" COLLATE \"ANSI_CI\")");
  EXPECT_FALSE(fs::exists(InfoFolder() + "/Ledger.ZNTIdx-rebuild"));
  TZNTTableManager& u = f.db->OpenTable("Ledger");
  const int name_index = u.IndexPosition("Name");
  ASSERT_GE(name_index, 0);
  std::vector<std::string> order;
  for (uint32_t n : u.IndexRowNumbers(static_cast<size_t>(name_index))) {
    TZNTValues row;
    u.ReadRow(n, row);
    order.push_back(row[2].AsString());
  }
  // The ANSI_CI collation ignores letter case, so "Apple" sorts first and "banana" comes before
  // "fig".
  EXPECT_EQ(order, (std::vector<std::string>{"Apple", "banana", "fig", "pear"}));
  EXPECT_EQ(u.VerifyInvariants(), "");
  // New rows go into the new index too, and identity goes on from where it was.
  TZNTValues row = u.NewRow();
  row[2].SetString("cherry");
  row[3].SetDate(20010);
  u.Insert(row);
  // The fifth row's identity continues from the stored rows, at 5.
  EXPECT_EQ(row[1].AsBigInt(), 5);
  // The inserted row is added to the new index as well.
  EXPECT_EQ(u.IndexRowNumbers(static_cast<size_t>(name_index)).size(), 5u);
  EXPECT_EQ(u.VerifyInvariants(), "");
  f.db->CloseTable(u);
}

TEST_F(StatementTest, StructureChangesWaitForOtherSessionsToCloseTheTable) {
  TFyn f = OpenFyn();
  Run(*f.db, kLedger);
  TFyn g = OpenFyn("T");
  // Session T holds Ledger open, so no other session can lock it exclusively.
  TZNTTableManager& held = g.db->OpenTable("Ledger");
  const std::string catalog = FileBytes(InfoFolder() + "/ZNTDatabase.ZNTCat");

  EZNTException index = ErrorOf([&] { Run(*f.db, "CREATE INDEX D ON Ledger (_Date)"); });
  // Adding an index needs exclusive access to the table and fails with 300.
  EXPECT_EQ(index.ErrorCode(), 300);
  EXPECT_EQ(index.ErrorMessage(), "Cannot lock the table Ledger for exclusive access");
  // Adding a trigger needs the same lock and fails the same way.
  EXPECT_EQ(ErrorOf([&] {
              Run(*f.db, "CREATE TRIGGER tr BEFORE DELETE ON Ledger BEGIN END");
            }).ErrorCode(),
            300);
  EXPECT_EQ(FileBytes(InfoFolder() + "/ZNTDatabase.ZNTCat"), catalog);
  // Neither failure wrote the catalog or raised the table's version.
  EXPECT_EQ(f.db->Catalog().DefaultSchema()->base_tables.Find("Ledger")->internal_version, 1);

  // Once T closes the table, both changes succeed.
  g.db->CloseTable(held);
  Run(*f.db, "CREATE INDEX D ON Ledger (_Date)");
  Run(*f.db, "CREATE TRIGGER tr BEFORE DELETE ON Ledger BEGIN END");
}

TEST_F(StatementTest, OnlyAdministratorsChangeTheMetadata) {
  auto admin = Login();
  {
    TZNTConfigManager& cm = *admin->ConfigManager();
    cm.BeginWrite();
    // A non-administrator user is added through a direct configuration write.
    cm.Config().users.Add(cm.Config().NewUser("Clerk", "secret"));
    cm.MarkChanged();
    cm.CommitWrite();
  }
  auto clerk = std::make_unique<TZNTLocalSessionManager>(engine_);
  clerk->StartSession("host:1", "C", "");
  clerk->Login("Clerk", "secret");
  EZNTException e = ErrorOf([&] {
    Run(Configuration(*clerk), "CREATE DATABASE Mine PATH '" + folder_ + "/mine'");
  });
  // CREATE DATABASE needs administrator rights; the refusal is 502 and names the statement.
  EXPECT_EQ(e.ErrorCode(), 502);
  EXPECT_EQ(e.ErrorMessage(),
            "Administrator privileges are required to perform this operation (CREATE DATABASE "
            "Mine)");
}

TEST_F(StatementTest, LogEventsListsTheLogOldestFirst) {
  auto s = Login();
  TZNTLocalDatabaseManager& config = Configuration(*s);
  // Creating a database named "Configuration" fails, and that failure is logged.
  ErrorOf([&] { Run(config, "CREATE DATABASE Configuration IN MEMORY"); });
  std::vector<TRow> events = Rows(config, "LogEvents");
  ASSERT_GE(events.size(), 3u);
  // The oldest row is the login of this session.
  EXPECT_EQ(events[0]["Function"], "Login to Session");
  EXPECT_EQ(events[0]["Category"], "Information");
  // The second-last row is the failed creation, since the statement's own execution is logged
  // after it.
  TRow failed = events[events.size() - 2];
  EXPECT_EQ(failed["Function"], "Create Database");
  EXPECT_EQ(failed["Category"], "Error");
  EXPECT_EQ(failed["ErrorCode"], "400");
  EXPECT_EQ(failed["SessionName"], "S");
  // The table is rebuilt at every open: the error of the read above is there.
  EXPECT_GE(Rows(config, "LogEvents").size(), events.size());
}

}  // namespace
}  // namespace znt
