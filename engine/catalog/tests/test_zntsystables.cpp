/*
 * Tests how the engine fills its system tables. These are the Information tables that describe a
 * catalog's tables, columns, indexes, constraints, triggers, views and routines, and the
 * configuration tables that list databases, users, roles, jobs, log events and engine-wide
 * collections. The fixture builds a catalog through the same parse, bind and apply path a session
 * uses, and keeps a configuration plus a separate catalog of configuration tables beside it. Rows
 * are read by passing a TZNTSystemTableSource (configuration, catalog, user and log events) to
 * ZNTSystemTableRows. Rows are compared as text through Field, Where and Column. Which rows appear
 * depends on the source's user, that user's grants and roles, and whether a configuration is given
 * at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/zntconsts.h"
#include "base/zntdatetime.h"
#include "catalog/zntobjmgr.h"
#include "catalog/zntsystables.h"
#include "catalog_test_util.h"
#include "sql/zntbind.h"
#include "sql/zntexpr.h"
#include "storage/zntmemfilemgr.h"

namespace znt {
namespace {

using test::ErrorOf;
using test::kAccounts;
using test::kAnalysisCodes;
using test::kRepeats;
using test::kTransactions;

using TRows = std::vector<TZNTValues>;
using TKeys = std::vector<std::pair<std::string, std::string>>;

// A value as the tests compare it: its text, or "NULL".
std::string Field(const TZNTValues& row, std::string_view column) {
  // Find gives null when the row has no such column, so the lookup is checked before any use of
  // the value.
  const TZNTValue* v = row.Find(column);
  // A missing column fails the test but still yields a marker text, so string comparisons in the
  // caller report a mismatch instead of dereferencing null.
  EXPECT_NE(v, nullptr) << column;
  if (!v) return "<no column>";
  // A null value becomes the word NULL, which keeps it apart from an empty string; the Databases
  // Path checks rely on that difference.
  return v->IsNull() ? "NULL" : v->AsString();
}

// The first row whose columns hold the texts `keys` gives, or null.
const TZNTValues* Where(const TRows& rows, TKeys keys) {
  for (const TZNTValues& row : rows) {
    bool match = true;
    // Every key pair must match, compared as text, so numbers and booleans are given as "1" or
    // "TRUE"; an empty key list matches the first row.
    for (const auto& [column, text] : keys) match = match && Field(row, column) == text;
    if (match) return &row;
  }
  // No match gives null; callers either assert on it or expect null to prove a row is absent.
  return nullptr;
}

// The texts of column `column` over all rows, in order.
std::vector<std::string> Column(const TRows& rows, std::string_view column) {
  std::vector<std::string> out;
  // Keeps the rows' order, so tests can assert the order in which a system table lists objects,
  // with nulls appearing as "NULL".
  for (const TZNTValues& row : rows) out.push_back(Field(row, column));
  return out;
}

// A catalog changed as the session changes it (parse, bind against the
// catalog, apply under a metadata write), the configuration beside it, and
// the "Configuration" database's catalog holding the configuration tables.
class SystemTableTest : public ::testing::Test {
 protected:
  // The manager needs its file manager and settings, which is why those members are declared
  // before it. OpenMetadata must run before Catalog() is used. AddInitialObjects supplies built-in
  // entries the tests expect but never add themselves, such as the System and Administrator users
  // and the Public and Administrators roles.
  SystemTableTest() : manager_(files_, "/app/Info", settings_, "FynDB", false) {
    manager_.OpenMetadata();
    config_.AddInitialObjects();
  }

  TZNTCatalog& Catalog() { return manager_.Catalog(); }
  TZNTBaseTable& Table(std::string_view name) {
    // Looks only in the default schema's base tables; a missing name fails the test with that name
    // in the message.
    TZNTBaseTable* t = Catalog().DefaultSchema()->base_tables.Find(name);
    EXPECT_NE(t, nullptr) << name;
    return *t;
  }

  // Runs one catalog DDL statement as `creator_`, or CREATE DATABASE on the
  // configuration.
  void Run(const std::string& sql) {
    // ErrorOf runs the statement and returns its error code and message; code 0 means the
    // statement ran without error.
    auto [code, message] = ErrorOf([&] {
      TZNTExprParser parser(sql, "statement");
      TZNTNodePtr st = parser.ParseStatement();
      // CREATE DATABASE changes the configuration, not the catalog. So it binds against an empty
      // in-memory bind catalog and is applied outside a metadata write.
      if (st->op == TZNTOp::StCreateDatabase) {
        TZNTMemoryBindCatalog none;
        BindTree(*st, none, TZNTBindContext{});
        CreateDatabase(config_, *st, creator_);
        return;
      }
      // Other statements bind their names against this catalog as database FynDB and are applied
      // only inside ApplyMetadataChange, as a session would apply them.
      TZNTCatalogBindAdapter binder(Catalog(), "FynDB");
      BindTree(*st, binder, TZNTBindContext{});
      ApplyMetadataChange(manager_, [&] {
        switch (st->op) {
          case TZNTOp::StCreateTable:
            CreateTable(Catalog(), *st, creator_);
            break;
          case TZNTOp::StCreateIndex:
          case TZNTOp::StCreateTextIndex:
            // Index creation is the only step here that is also handed the configuration.
            CreateIndex(Catalog(), *st, &config_);
            break;
          case TZNTOp::StCreateTrigger:
            CreateTrigger(Catalog(), *st);
            break;
          default:
            // FAIL only leaves the lambda; the failure is still recorded for the test.
            FAIL() << "not a catalog statement";
        }
      });
    });
    // An ASSERT in a helper returns only from Run, so the calling test goes on after a failed
    // statement, with the failure recorded.
    ASSERT_EQ(code, 0) << message;
  }
  void CreateProgramTables() {
    // The order of creation is the order in which the Tables rows are later expected,
    // AnalysisCodes first.
    for (const std::string* sql : {&kAnalysisCodes, &kAccounts, &kTransactions, &kRepeats})
      Run(*sql);
  }

  // The source holds pointers into this fixture, so it stays valid only while the fixture lives.
  // Because it points at events_, it sees whatever events_ holds when rows are read.
  TZNTSystemTableSource Source(std::string user) const {
    TZNTSystemTableSource source;
    source.config = &config_;
    source.catalog = &manager_.Catalog();
    source.user = std::move(user);
    source.log_events = &events_;
    return source;
  }
  TRows RowsOf(const TZNTBaseTable& table, const TZNTSystemTableSource& source) const {
    TRows rows;
    // ZNTSystemTableRows calls the callback once per row; each row is moved into the vector, so
    // the callback's row must not be used afterwards.
    ZNTSystemTableRows(table, source, [&](TZNTValues& row) { rows.push_back(std::move(row)); });
    return rows;
  }
  const TZNTBaseTable& InfoTable(std::string_view name) {
    // Information tables live in the session catalog's Information schema, not in its default
    // schema.
    const TZNTBaseTable* t = Catalog().InformationSchema().base_tables.Find(name);
    EXPECT_NE(t, nullptr) << name;
    return *t;
  }
  const TZNTBaseTable& ConfigTable(std::string_view name) {
    // Configuration tables are looked up in the separate configuration catalog, but their rows
    // come from config_ through the source.
    const TZNTBaseTable* t = configCatalog_->DefaultSchema()->base_tables.Find(name);
    EXPECT_NE(t, nullptr) << name;
    return *t;
  }
  TRows Info(std::string_view table, const std::string& user = "Administrator") {
    // Administrator is the default reader, who sees every object, so tests that do not care about
    // visibility get all rows.
    return RowsOf(InfoTable(table), Source(user));
  }
  TRows Config(std::string_view table, const std::string& user = "Administrator") {
    return RowsOf(ConfigTable(table), Source(user));
  }

  // Checks `field` of the row found by `keys` in each case.
  struct TFieldCase {
    TKeys keys;
    const char* field;
    const char* text;
  };
  static void ExpectFields(const TRows& rows, std::initializer_list<TFieldCase> cases) {
    for (const TFieldCase& c : cases) {
      std::string where;
      // Builds a trace such as "TableName=Accounts Name=_ID Type" so a failing case names the row
      // and column it checked.
      for (const auto& [column, text] : c.keys) where += column + "=" + text + " ";
      SCOPED_TRACE(where + c.field);
      const TZNTValues* row = Where(rows, c.keys);
      // A missing row stops this helper, skipping the remaining cases, since there is nothing to
      // read a field from.
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(Field(*row, c.field), c.text);
    }
  }

  // Each user gets the password "pw". With a role given, the user also gets one membership, with
  // its ID drawn from the configuration and Administrator as grantor.
  void AddUser(std::string_view name, std::string_view role = {}) {
    std::unique_ptr<TZNTUser> u = config_.NewUser(name, "pw");
    if (!role.empty()) {
      auto membership = std::make_unique<TZNTUserRole>();
      membership->SetName(role);
      membership->SetID(config_.NewObjectID());
      membership->granted_by = "Administrator";
      u->roles.Add(std::move(membership));
    }
    config_.users.Add(std::move(u));
  }
  void AddRole(std::string_view name) {
    auto role = std::make_unique<TZNTRole>();
    role->SetName(name);
    role->SetID(config_.NewObjectID());
    config_.roles.Add(std::move(role));
  }
  // A privilege entry is named after its grantee and carries a bit set of privileges; zero grants
  // nothing, as the visibility test checks. Each grant takes the next ID from nextGrantId_, so
  // every grant's ID is distinct.
  void Grant(TZNTPrivilegedConfigObject& object, std::string_view to, int32_t privileges) {
    auto p = std::make_unique<TZNTPrivilege>();
    p->SetName(to);
    p->SetID(nextGrantId_++);
    p->privileges = privileges;
    p->granted_by = "Administrator";
    object.privileges.Add(std::move(p));
  }

  // Members are initialised in declaration order, so files_ and settings_ must stay above
  // manager_, whose constructor receives them.
  TZNTMemoryFileManager files_;
  TZNTMetadataSettings settings_ = TZNTMetadataSettings::For();
  TZNTCatalogManager manager_;
  TZNTConfig config_;
  // Built once per fixture and never changed, apart from being read through its schemas.
  std::unique_ptr<TZNTCatalog> configCatalog_ = NewConfigurationCatalog();
  // Each source points here, so tests may replace the events between reads.
  std::vector<TZNTLogEvent> events_;
  // The owner given to CREATE TABLE and CREATE DATABASE; tests change it mid-way to make another
  // user the creator.
  std::string creator_ = "Administrator";
  // Starts a separate numbering for grants, incremented once per Grant call.
  int32_t nextGrantId_ = 100000;
};

// ---------------------------------------------------------------------------
// The shape of every row

TEST_F(SystemTableTest, EveryTableGivesStrictTypedRowsInColumnOrder) {
  // Something for every table that has a source.
  CreateProgramTables();
  // The index, trigger, text index and database below give the index, trigger, text-index and
  // database tables at least one row each.
  Run(R"(CREATE INDEX "Pair" ON "Accounts" ("_Type", "_Name" DESC))");
  Run(R"(CREATE TRIGGER "auNames" AFTER UPDATE OF "_Name" ON "Accounts" BEGIN END)");
  Run(R"(CREATE TABLE "Notes" ("_Kind" CHAR(10), "_Text" CLOB, "_Ref" INTEGER)"
      R"( REFERENCES "Accounts"))");
  Run(R"(CREATE TEXT INDEX "Words" ON "Notes" ("_Text") FILTER TYPE COLUMN "_Kind")");
  Run(R"(CREATE DATABASE "FynDB" PATH '/app/Info')");
  TZNTSchema& schema = *Catalog().DefaultSchema();
  // Views and routines have no statement in Run, so they are built by hand and added to the
  // default schema.
  auto view = std::make_unique<TZNTView>();
  view->SetName("Open");
  view->SetID(Catalog().NewObjectID());
  auto column = std::make_unique<TZNTColumn>();
  column->SetName("_ID");
  column->SetID(Catalog().NewObjectID());
  column->SetType(TZNTDataType::Of(TZNTTypeCode::Integer));
  view->columns.Add(std::move(column));
  auto procedure = std::make_unique<TZNTProcedure>();
  procedure->SetName("Tidy");
  procedure->SetID(Catalog().NewObjectID());
  auto function = std::make_unique<TZNTFunction>();
  function->SetName("Net");
  function->SetID(Catalog().NewObjectID());
  // Each routine gets one Decimal(2) parameter, so both parameter tables have a row.
  for (TZNTRoutine* routine :
       {static_cast<TZNTRoutine*>(procedure.get()), static_cast<TZNTRoutine*>(function.get())}) {
    auto param = std::make_unique<TZNTRoutineParam>();
    param->SetName("Amount");
    param->SetID(Catalog().NewObjectID());
    param->type = TZNTDataType::Decimal(2);
    routine->params.Add(std::move(param));
  }
  // A Public SELECT grant on each of the four objects fills the privilege tables for tables,
  // views, procedures and functions.
  for (TZNTPrivilegedConfigObject* o :
       {static_cast<TZNTPrivilegedConfigObject*>(&Table("Accounts")),
        static_cast<TZNTPrivilegedConfigObject*>(view.get()),
        static_cast<TZNTPrivilegedConfigObject*>(procedure.get()),
        static_cast<TZNTPrivilegedConfigObject*>(function.get())})
    Grant(*o, "Public", TZNTPrivilege::kSelect);
  // The view and routines are added only after granting, because Grant reached them through get()
  // while this test still owned them.
  schema.views.Add(std::move(view));
  schema.procedures.Add(std::move(procedure));
  schema.functions.Add(std::move(function));

  // The configuration collections below are not filled by any statement, so each gets one object
  // by hand.
  auto module = std::make_unique<TZNTModule>();
  module->SetName("Stems");
  module->SetID(config_.NewObjectID());
  config_.modules.Add(std::move(module));
  auto filter = std::make_unique<TZNTTextFilter>();
  filter->SetName("Html");
  filter->SetID(config_.NewObjectID());
  config_.text_filters.Add(std::move(filter));
  auto migrator = std::make_unique<TZNTMigrator>();
  migrator->SetName("Csv");
  migrator->SetID(config_.NewObjectID());
  config_.migrators.Add(std::move(migrator));
  auto job = std::make_unique<TZNTJob>();
  job->SetName("Nightly");
  job->SetID(config_.NewObjectID());
  job->start_date = 730000;
  // The last run is encoded from a day number and a time within it.
  job->last_run = EncodeTimestamp(730000, 3600000);
  config_.jobs.Add(std::move(job));
  auto store = std::make_unique<TZNTStore>();
  store->SetName("Remote");
  store->SetID(config_.NewObjectID());
  store->password = std::string(60, 'p');  // longer than the column: cut, not refused
  // Grant must find the store in the configuration, so it runs after the store is added.
  config_.stores.Add(std::move(store));
  Grant(*config_.stores.Find("Remote"), "Public", TZNTPrivilege::kAll);
  // One default log event is enough for LogEvents to give a row.
  events_.push_back(TZNTLogEvent{});

  // Nothing in this test fills these tables, so they are expected empty; every other table must
  // give at least one row.
  const std::set<std::string_view> empty = {"TemporaryTables",
                                            "TemporaryViews",
                                            "MigratorParams",
                                            "Backups",
                                            "ServerSessions",
                                            "ServerSessionLocks",
                                            "ServerSessionStatistics",
                                            "Updates",
                                            "Files"};
  auto check = [&](const TZNTBaseTable& table) {
    SCOPED_TRACE(table.Name());
    const TRows rows = RowsOf(table, Source("Administrator"));
    // Each table must be empty exactly when it is listed above, which catches both missing and
    // stray rows.
    EXPECT_EQ(rows.empty(), empty.count(table.Name()) == 1);
    for (const TZNTValues& row : rows) {
      // Each row holds one value per declared column, named and typed as that column, in the same
      // order.
      ASSERT_EQ(row.Count(), static_cast<size_t>(table.columns.Count()));
      EXPECT_TRUE(row[0].IsNull());  // __RowID, generated when stored
      for (int i = 0; i < table.columns.Count(); ++i) {
        EXPECT_EQ(row[i].Name(), table.columns.At(i).Name());
        EXPECT_EQ(row[i].DataType(), table.columns.At(i).type) << row[i].Name();
        EXPECT_TRUE(row[i].IsStrict());
      }
    }
  };
  // Every defined table of both kinds is checked, so a table added to the definitions without a
  // row source fails here.
  for (const TZNTSystemTableDef& def : InformationTableDefs()) check(InfoTable(def.name));
  for (const TZNTSystemTableDef& def : ConfigurationTableDefs()) check(ConfigTable(def.name));
  // The 60-character password comes back cut to 40 characters rather than making the row fail.
  EXPECT_EQ(Field(*Where(Config("Stores"), {{"Name", "Remote"}}), "Password"),
            std::string(40, 'p'));
}

TEST_F(SystemTableTest, OnlySystemTablesHaveRows) {
  CreateProgramTables();
  // A user table that takes a system table's name must still not count as a system table.
  Run(R"(CREATE TABLE "Tables" ("_A" INTEGER))");  // a user table with a system table's name
  // Marked as system but never placed in a schema.
  TZNTBaseTable loose;
  loose.SetName("Tables");
  loose.SetSystem(true);
  // The two kinds of system tables are told apart by their schema: a
  // configuration table's name means nothing in the Information schema.
  AddSystemTables(Catalog(), Catalog().InformationSchema(), {{"Databases", "*Name"}});
  // Each case must be refused in the same way: not a system table, and DoesNotExist with the
  // table's name in the message.
  struct Case {
    const char* what;
    const TZNTBaseTable* table;
  } cases[] = {
      {"user table", &Table("Accounts")},
      {"user table named as a system table", &Table("Tables")},
      {"system table in no schema", &loose},
      {"configuration table's name in the Information schema", &InfoTable("Databases")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(IsZNTSystemTable(*c.table));
    auto [code, message] = ErrorOf([&] { RowsOf(*c.table, Source("Administrator")); });
    EXPECT_EQ(code, err::DoesNotExist);
    EXPECT_EQ(message, "The system table " + c.table->Name() + " does not exist");
  }
  // The real tables of both kinds are accepted.
  EXPECT_TRUE(IsZNTSystemTable(InfoTable("Tables")));
  EXPECT_TRUE(IsZNTSystemTable(ConfigTable("Databases")));
}

// ---------------------------------------------------------------------------
// The Information tables

TEST_F(SystemTableTest, TableColumnsOfTheProgramsTables) {
  CreateProgramTables();
  const TRows rows = Info("TableColumns");
  // __RowID is stored in every table but is not listed as one of its columns.
  EXPECT_EQ(Where(rows, {{"Name", "__RowID"}}), nullptr);
  // Accounts declares 11 columns; __RowID is not one of them.
  const std::vector<std::string> tables = Column(rows, "TableName");
  // Accounts declares 11 columns, so it has exactly 11 rows.
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "Accounts"), 11);
  // _ID is an always-generated identity column with seed 0 and increment 1; integers show Scale 0
  // but no Precision or Length. OrdinalPos counts from 1, so _AccNo, the second column, shows 2
  // and _LastCheque shows 11.
  ExpectFields(
      rows, {
                {{{"TableName", "Accounts"}, {"Name", "_ID"}}, "Type", "Integer"},
                {{{"TableName", "Accounts"}, {"Name", "_ID"}}, "Generated", "TRUE"},
                {{{"TableName", "Accounts"}, {"Name", "_ID"}}, "GeneratedWhen", "Always"},
                {{{"TableName", "Accounts"}, {"Name", "_ID"}}, "Identity", "TRUE"},
                {{{"TableName", "Accounts"}, {"Name", "_ID"}}, "IdentitySeed", "0"},
                {{{"TableName", "Accounts"}, {"Name", "_ID"}}, "IdentityIncrement", "1"},
                {{{"TableName", "Accounts"}, {"Name", "_ID"}}, "Computed", "FALSE"},
                {{{"TableName", "Accounts"}, {"Name", "_ID"}}, "GenerateExpr", "NULL"},
                {{{"TableName", "Accounts"}, {"Name", "_ID"}}, "Scale", "0"},
                {{{"TableName", "Accounts"}, {"Name", "_ID"}}, "Precision", "NULL"},
                {{{"TableName", "Accounts"}, {"Name", "_ID"}}, "Length", "NULL"},
                {{{"TableName", "Accounts"}, {"Name", "_ID"}}, "Collation", "NULL"},
                {{{"TableName", "Accounts"}, {"Name", "_ID"}}, "Nullable", "TRUE"},
                {{{"TableName", "Accounts"}, {"Name", "_ID"}}, "OrdinalPos", "1"},
                {{{"TableName", "Accounts"}, {"Name", "_AccNo"}}, "Type", "VarChar"},
                {{{"TableName", "Accounts"}, {"Name", "_AccNo"}}, "Length", "30"},
                {{{"TableName", "Accounts"}, {"Name", "_AccNo"}}, "Collation", "ANSI_CI"},
                {{{"TableName", "Accounts"}, {"Name", "_AccNo"}}, "Nullable", "FALSE"},
                {{{"TableName", "Accounts"}, {"Name", "_AccNo"}}, "Generated", "FALSE"},
                {{{"TableName", "Accounts"}, {"Name", "_AccNo"}}, "Identity", "FALSE"},
                {{{"TableName", "Accounts"}, {"Name", "_AccNo"}}, "GeneratedWhen", "NULL"},
                {{{"TableName", "Accounts"}, {"Name", "_AccNo"}}, "IdentitySeed", "NULL"},
                {{{"TableName", "Accounts"}, {"Name", "_AccNo"}}, "DefaultExpr", "NULL"},
                {{{"TableName", "Accounts"}, {"Name", "_AccNo"}}, "Description", "NULL"},
                {{{"TableName", "Accounts"}, {"Name", "_AccNo"}}, "OrdinalPos", "2"},
                {{{"TableName", "Accounts"}, {"Name", "_Adjustor"}}, "DefaultExpr", "1"},
                {{{"TableName", "Accounts"}, {"Name", "_Balance"}}, "Type", "Decimal"},
                {{{"TableName", "Accounts"}, {"Name", "_Balance"}}, "Precision", "19"},
                {{{"TableName", "Accounts"}, {"Name", "_Balance"}}, "Scale", "2"},
                {{{"TableName", "Accounts"}, {"Name", "_Balance"}}, "Length", "NULL"},
                {{{"TableName", "Accounts"}, {"Name", "_LastCheque"}}, "OrdinalPos", "11"},
                {{{"TableName", "Transactions"}, {"Name", "_Date"}}, "Type", "Date"},
                {{{"TableName", "Transactions"}, {"Name", "_Date"}}, "Scale", "NULL"},
                {{{"TableName", "Transactions"}, {"Name", "_Reconciled"}}, "Type", "Boolean"},
                {{{"TableName", "Transactions"}, {"Name", "_Reconciled"}}, "DefaultExpr", "FALSE"},
                {{{"TableName", "AnalysisCodes"}, {"Name", "_ID"}}, "Length", "20"},
                {{{"TableName", "AnalysisCodes"}, {"Name", "_ID"}}, "OrdinalPos", "1"},
            });
}

TEST_F(SystemTableTest, ColumnTypesAndTheFirstDerivationThatApplies) {
  // Fourteen columns, _A to _N, cover the type names and each kind of derivation: computed,
  // identity by default, generated always and compressed CLOB.
  Run(R"(CREATE TABLE "T" ("_A" SMALLINT, "_B" CHAR(4), "_C" INTEGER COMPUTED ALWAYS AS _A + 1,)"
      R"( "_D" INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 10, INCREMENT BY (-2)))"
      R"( DESCRIPTION 'Dee', "_E" INTEGER GENERATED ALWAYS AS _A * 2, "_F" CLOB COMPRESSION 6,)"
      R"( "_G" GUID, "_H" FLOAT, "_I" BLOB, "_J" INTERVAL DAY TO SECOND, "_K" VARBYTE(8),)"
      R"( "_L" BIGINT, "_M" BYTE(3), "_N" TIMESTAMP))");
  // A column carrying more than one derivation shows the first only.
  TZNTColumn& d = *Table("T").columns.Find("_D");
  // _D is already an identity column; the added default is expected to stay hidden, with
  // DefaultExpr NULL.
  d.has_default = true;
  d.default_expr = "5";
  TZNTColumn& e = *Table("T").columns.Find("_E");
  // _E has a generate expression; the added identity flag is expected to stay hidden, with
  // Identity FALSE.
  e.identity = true;
  const TRows rows = Info("TableColumns");
  auto col = [](const char* name) -> TKeys { return {{"TableName", "T"}, {"Name", name}}; };
  // Expected values, traced per type: CHAR(4) keeps length 4 with collation ANSI, GUID shows
  // length 38, Float precision 16, and binary types have no collation. _N, the fourteenth column,
  // shows OrdinalPos 14.
  ExpectFields(rows, {
                         {col("_A"), "Type", "SmallInt"},
                         {col("_A"), "Scale", "0"},
                         {col("_A"), "Precision", "NULL"},
                         {col("_B"), "Type", "Char"},
                         {col("_B"), "Length", "4"},
                         {col("_B"), "Collation", "ANSI"},
                         {col("_C"), "Computed", "TRUE"},
                         {col("_C"), "ComputeExpr", "_A + 1"},
                         {col("_C"), "Generated", "FALSE"},
                         {col("_D"), "Generated", "TRUE"},
                         {col("_D"), "GeneratedWhen", "By Default"},
                         {col("_D"), "Identity", "TRUE"},
                         {col("_D"), "IdentitySeed", "10"},
                         {col("_D"), "IdentityIncrement", "-2"},
                         {col("_D"), "DefaultExpr", "NULL"},
                         {col("_D"), "Description", "Dee"},
                         {col("_E"), "Generated", "TRUE"},
                         {col("_E"), "GeneratedWhen", "Always"},
                         {col("_E"), "GenerateExpr", "_A * 2"},
                         {col("_E"), "Identity", "FALSE"},
                         {col("_E"), "IdentitySeed", "NULL"},
                         {col("_F"), "Type", "CLOB"},
                         {col("_F"), "Collation", "ANSI"},
                         {col("_F"), "BlobCompression", "6"},
                         {col("_F"), "Length", "NULL"},
                         {col("_G"), "Type", "GUID"},
                         {col("_G"), "Length", "38"},
                         {col("_H"), "Type", "Float"},
                         {col("_H"), "Precision", "16"},
                         {col("_H"), "Scale", "NULL"},
                         {col("_I"), "Type", "BLOB"},
                         {col("_I"), "BlobCompression", "0"},
                         {col("_I"), "Collation", "NULL"},
                         {col("_I"), "Length", "NULL"},
                         {col("_J"), "Type", "Interval Day To Second"},
                         {col("_J"), "Precision", "NULL"},
                         {col("_K"), "Type", "VarByte"},
                         {col("_K"), "Length", "8"},
                         {col("_K"), "Collation", "NULL"},
                         {col("_K"), "BlobCompression", "NULL"},
                         {col("_L"), "Type", "BigInt"},
                         {col("_L"), "Scale", "0"},
                         {col("_M"), "Type", "Byte"},
                         {col("_M"), "Length", "3"},
                         {col("_N"), "Type", "Timestamp"},
                         {col("_N"), "OrdinalPos", "14"},
                     });
}

TEST_F(SystemTableTest, TablesShowVersionsAndStorageSettings) {
  CreateProgramTables();
  // The requested index page size of 1001 is expected to show as 1008.
  Run(R"(CREATE TABLE "T" ("_A" INTEGER) DESCRIPTION 'Tee' VERSION 2.5 INDEX PAGE SIZE 1001)");
  // A temporary table is expected in no catalog table listing.
  Run(R"(CREATE TEMPORARY TABLE "Scratch" ("_A" INTEGER))");  // a session's, not the catalog's
  // Publishing is set by hand so that Published and PublishedOn have values to show.
  Table("T").publish_time = EncodeTimestamp(730000, 0);
  Table("T").published = true;
  const TRows rows = Info("Tables");
  // Rows follow creation order.
  EXPECT_EQ(Column(rows, "Name"), (std::vector<std::string>{"AnalysisCodes", "Accounts",
                                                            "Transactions", "Repeats", "T"}));
  const TZNTValues& accounts = *Where(rows, {{"Name", "Accounts"}});
  EXPECT_EQ(accounts.Find("Version")->AsDecimal(), 10000);  // VERSION 1 is 1.00
  EXPECT_EQ(accounts.Find("Version")->DataType(), TZNTDataType::Decimal(2));
  const TZNTValues& t = *Where(rows, {{"Name", "T"}});
  // VERSION 2.5 reads as 25000, by the same scale that turns 1.00 into 10000.
  EXPECT_EQ(t.Find("Version")->AsDecimal(), 25000);
  ExpectFields(
      rows,
      {
          {{{"Name", "Accounts"}}, "Description", "NULL"},
          {{{"Name", "Accounts"}}, "Encrypted", "TRUE"},
          {{{"Name", "Accounts"}}, "RowSize", "184"},
          {{{"Name", "Accounts"}}, "MaxIndexBufferSize", "65536"},
          {{{"Name", "Accounts"}}, "Published", "FALSE"},
          {{{"Name", "Accounts"}}, "PublishedOn", "NULL"},
          {{{"Name", "T"}}, "Description", "Tee"},
          {{{"Name", "T"}}, "Encrypted", "FALSE"},
          {{{"Name", "T"}}, "IndexPageSize", "1008"},
          {{{"Name", "T"}}, "Published", "TRUE"},
          {{{"Name", "T"}}, "PublishedOn", TimestampToText(EncodeTimestamp(730000, 0)).c_str()},
      });
  // Neither TemporaryTables nor TableColumns lists the temporary table.
  EXPECT_TRUE(Info("TemporaryTables").empty());
  EXPECT_EQ(Where(Info("TableColumns"), {{"TableName", "Scratch"}}), nullptr);
  // The Information schema lists the user's objects, never its own tables.
  EXPECT_EQ(Where(rows, {{"Name", "TableColumns"}}), nullptr);
  // Nor does the "Configuration" database list its system tables as its own.
  TZNTSystemTableSource source = Source("Administrator");
  // Pointing the source at the configuration catalog makes its Tables list empty, since all of
  // that catalog's tables are system tables.
  source.catalog = configCatalog_.get();
  EXPECT_TRUE(
      RowsOf(*configCatalog_->InformationSchema().base_tables.Find("Tables"), source).empty());
}

TEST_F(SystemTableTest, IndexesAndTheirColumns) {
  CreateProgramTables();
  // _Type is given an explicit collation and _Name a descending order, so both IndexColumns fields
  // can be checked per column.
  Run(R"(CREATE INDEX "Pair" ON "Accounts" ("_Type" COLLATE "ANSI", "_Name" DESC))");
  Run(R"(CREATE INDEX "DownDate" ON "Transactions" ("_Date" DESC))");
  // UNIQUE and REFERENCES make the constraints Unique1 and ForeignKey1, and each gets an index of
  // the same name.
  Run(R"(CREATE TABLE "Notes" ("_ID" INTEGER UNIQUE, "_Kind" CHAR(10), "_Text" CLOB,)"
      R"( "_fkAccounts" INTEGER REFERENCES "Accounts"))");
  Run(R"(CREATE TEXT INDEX "Words" ON "Notes" ("_Text") INDEXED WORD LENGTH 20)"
      R"( FILTER TYPE COLUMN "_Kind")");
  const TRows indexes = Info("Indexes");
  // Indexes that enforce a constraint show that constraint as OwnerConstraint, under their own
  // name. Plain and text indexes show NULL there, and only the text index has a word length.
  ExpectFields(indexes,
               {
                   {{{"TableName", "Accounts"}, {"Name", "PK"}}, "Type", "Primary Key"},
                   {{{"TableName", "Accounts"}, {"Name", "PK"}}, "OwnerConstraint", "PK"},
                   {{{"TableName", "Accounts"}, {"Name", "Pair"}}, "Type", "Index"},
                   {{{"TableName", "Accounts"}, {"Name", "Pair"}}, "OwnerConstraint", "NULL"},
                   {{{"TableName", "Accounts"}, {"Name", "Pair"}}, "IndexedWordLength", "NULL"},
                   {{{"Name", "Unique1"}}, "Type", "Unique"},
                   {{{"Name", "Unique1"}}, "OwnerConstraint", "Unique1"},
                   {{{"Name", "ForeignKey1"}}, "Type", "Foreign Key"},
                   {{{"Name", "ForeignKey1"}}, "OwnerConstraint", "ForeignKey1"},
                   {{{"Name", "Words"}}, "Type", "Text Index"},
                   {{{"Name", "Words"}}, "IndexedWordLength", "20"},
                   {{{"Name", "Words"}}, "FilterTypeColumn", "_Kind"},
                   {{{"Name", "Words"}}, "WordGenerator", "Default"},
                   {{{"Name", "Words"}}, "OwnerConstraint", "NULL"},
               });
  // Without the configuration the word generator has no name to show.
  TZNTSystemTableSource source = Source("Administrator");
  // With no configuration, the text index's word generator is expected as NULL instead of Default.
  source.config = nullptr;
  EXPECT_EQ(
      Field(*Where(RowsOf(InfoTable("Indexes"), source), {{"Name", "Words"}}), "WordGenerator"),
      "NULL");

  // Index columns count from 0, unlike table columns. _Type shows its COLLATE, _Name shows ANSI_CI
  // from its column, and the date column has no collation.
  const TRows columns = Info("IndexColumns");
  ExpectFields(columns,
               {
                   {{{"IndexName", "Pair"}, {"ColumnName", "_Type"}}, "OrdinalPos", "0"},
                   {{{"IndexName", "Pair"}, {"ColumnName", "_Type"}}, "Collation", "ANSI"},
                   {{{"IndexName", "Pair"}, {"ColumnName", "_Type"}}, "Descending", "FALSE"},
                   {{{"IndexName", "Pair"}, {"ColumnName", "_Name"}}, "OrdinalPos", "1"},
                   {{{"IndexName", "Pair"}, {"ColumnName", "_Name"}}, "Collation", "ANSI_CI"},
                   {{{"IndexName", "Pair"}, {"ColumnName", "_Name"}}, "Descending", "TRUE"},
                   {{{"IndexName", "DownDate"}}, "ColumnName", "_Date"},
                   {{{"IndexName", "DownDate"}}, "Collation", "NULL"},
                   {{{"IndexName", "DownDate"}}, "Descending", "TRUE"},
                   {{{"TableName", "Accounts"}, {"IndexName", "PK"}}, "ColumnName", "_ID"},
                   {{{"TableName", "Accounts"}, {"IndexName", "PK"}}, "OrdinalPos", "0"},
                   {{{"IndexName", "Words"}}, "ColumnName", "_Text"},
                   {{{"IndexName", "Words"}}, "Collation", "ANSI"},
               });
}

TEST_F(SystemTableTest, ConstraintsAndTriggers) {
  CreateProgramTables();
  // Splits has a two-column primary key, a unique _Code, a self-reference to _Code and a named
  // foreign key to Transactions with explicit actions.
  Run(R"(CREATE TABLE "Splits" ("_ID" INTEGER, "_fkTransactions" INTEGER,)"
      R"( "_Code" INTEGER UNIQUE, "_Parent" INTEGER REFERENCES "Splits" ("_Code"))"
      R"( ON DELETE CASCADE, CONSTRAINT "PK" PRIMARY KEY ("_ID", "_Code"),)"
      R"( CONSTRAINT "Owner" FOREIGN KEY ("_fkTransactions") REFERENCES "Transactions")"
      R"( ON UPDATE RESTRICT ON DELETE SET NULL))");
  const TRows constraints = Info("Constraints");
  // Owner names no target columns and so points at Transactions' PK; ForeignKey1 names _Code and
  // so points at Unique1. An action not given shows No Action, and non-foreign keys show NULL
  // targets and actions.
  ExpectFields(
      constraints,
      {
          {{{"TableName", "Splits"}, {"Name", "Owner"}}, "Type", "Foreign Key"},
          {{{"TableName", "Splits"}, {"Name", "Owner"}}, "EnforcingIndex", "Owner"},
          {{{"TableName", "Splits"}, {"Name", "Owner"}}, "TargetTable", "Transactions"},
          {{{"TableName", "Splits"}, {"Name", "Owner"}}, "TargetTableConstraint", "PK"},
          {{{"TableName", "Splits"}, {"Name", "Owner"}}, "UpdateAction", "Restrict"},
          {{{"TableName", "Splits"}, {"Name", "Owner"}}, "DeleteAction", "Set Null"},
          {{{"TableName", "Splits"}, {"Name", "Owner"}}, "CheckExpr", "NULL"},
          {{{"TableName", "Splits"}, {"Name", "ForeignKey1"}}, "TargetTable", "Splits"},
          {{{"TableName", "Splits"}, {"Name", "ForeignKey1"}}, "TargetTableConstraint", "Unique1"},
          {{{"TableName", "Splits"}, {"Name", "ForeignKey1"}}, "UpdateAction", "No Action"},
          {{{"TableName", "Splits"}, {"Name", "ForeignKey1"}}, "DeleteAction", "Cascade"},
          {{{"TableName", "Splits"}, {"Name", "PK"}}, "Type", "Primary Key"},
          {{{"TableName", "Splits"}, {"Name", "PK"}}, "EnforcingIndex", "PK"},
          {{{"TableName", "Splits"}, {"Name", "PK"}}, "TargetTable", "NULL"},
          {{{"TableName", "Splits"}, {"Name", "PK"}}, "UpdateAction", "NULL"},
          {{{"TableName", "Transactions"}, {"Name", "Value"}}, "Type", "Check"},
          {{{"TableName", "Transactions"}, {"Name", "Value"}},
           "CheckExpr",
           "((_Income <>0) OR (_Expenditure <>0))"},
          {{{"TableName", "Transactions"}, {"Name", "Value"}}, "EnforcingIndex", "NULL"},
      });
  // Constraint columns count from 0 in key order, so the PK lists _ID at 0 and _Code at 1.
  const TRows keyColumns = Info("ConstraintColumns");
  ExpectFields(
      keyColumns,
      {
          {{{"ConstraintName", "Owner"}, {"OrdinalPos", "0"}}, "ColumnName", "_fkTransactions"},
          {{{"TableName", "Splits"}, {"ConstraintName", "PK"}, {"OrdinalPos", "0"}},
           "ColumnName",
           "_ID"},
          {{{"TableName", "Splits"}, {"ConstraintName", "PK"}, {"OrdinalPos", "1"}},
           "ColumnName",
           "_Code"},
      });
  EXPECT_EQ(Where(keyColumns, {{"ConstraintName", "Value"}}), nullptr);  // a check has none

  Run(R"(CREATE TRIGGER "biTrim" BEFORE INSERT ON "AnalysisCodes" BEGIN END)");
  // The statement spans CRLF line breaks with unquoted names, but the expected Condition quotes
  // the names.
  Run("CREATE TRIGGER \"auNames\" AFTER UPDATE OF \"_Name\", \"_Type\" ON \"Accounts\"\r\n"
      "WHEN NEWROW._Name <> OLDROW._Name\r\nBEGIN\r\nEND");
  Run(R"(CREATE TRIGGER "adGone" ERROR DELETE ON "Accounts" BEGIN END)");
  const TRows triggers = Info("Triggers");
  // biTrim's Definition is expected with a CRLF even though its statement had none. The second
  // trigger on Accounts gets OrdinalPos 1, while each first trigger on a table gets 0.
  ExpectFields(triggers,
               {
                   {{{"Name", "biTrim"}}, "ActionTime", "Before"},
                   {{{"Name", "biTrim"}}, "ActionType", "Insert"},
                   {{{"Name", "biTrim"}}, "Condition", "NULL"},
                   {{{"Name", "biTrim"}}, "Definition", "TRIGGER \"biTrim\"\r\nBEGIN END"},
                   {{{"Name", "biTrim"}}, "OrdinalPos", "0"},
                   {{{"Name", "auNames"}}, "ActionTime", "After"},
                   {{{"Name", "auNames"}}, "ActionType", "Update"},
                   {{{"Name", "auNames"}}, "Condition", R"(NEWROW."_Name" <> OLDROW."_Name")"},
                   {{{"Name", "auNames"}}, "OrdinalPos", "0"},
                   {{{"Name", "adGone"}}, "ActionTime", "Error"},
                   {{{"Name", "adGone"}}, "ActionType", "Delete"},
                   {{{"Name", "adGone"}}, "OrdinalPos", "1"},
               });
  // Only auNames lists columns, so TriggerColumns holds just its two, numbered from 0.
  const TRows triggerColumns = Info("TriggerColumns");
  EXPECT_EQ(Column(triggerColumns, "ColumnName"), (std::vector<std::string>{"_Name", "_Type"}));
  EXPECT_EQ(Column(triggerColumns, "OrdinalPos"), (std::vector<std::string>{"0", "1"}));
}

TEST_F(SystemTableTest, ViewsRoutinesAndTheirGrants) {
  TZNTSchema& schema = *Catalog().DefaultSchema();
  auto view = std::make_unique<TZNTView>();
  view->SetName("Open");
  view->SetID(Catalog().NewObjectID());
  view->definition = "SELECT _ID FROM Transactions";
  // Views and routines are built by hand because Run has no statement for them.
  view->updateable = true;
  for (const char* name : {"_ID", "_Name"}) {
    auto column = std::make_unique<TZNTColumn>();
    column->SetName(name);
    column->SetID(Catalog().NewObjectID());
    column->SetType(TZNTDataType::VarChar(12, kCollationANSI_CI));
    // Each column's source reference is expected in ViewColumns as Origin.
    column->source_reference = std::string("Transactions.") + name;
    view->columns.Add(std::move(column));
  }
  // One grant carrying two privilege bits gives two ViewPrivileges rows, Select then Update.
  Grant(*view, "Clerks", TZNTPrivilege::kSelect | TZNTPrivilege::kUpdate);
  schema.views.Add(std::move(view));
  auto function = std::make_unique<TZNTFunction>();
  function->SetName("Net");
  function->SetID(Catalog().NewObjectID());
  function->result_type = TZNTDataType::Decimal(2);
  // Implementation 1 is expected to show as Module, and ModuleName then carries the module's name.
  function->implementation = 1;
  function->module_name = "net.so";
  for (const char* name : {"Amount", "Rate"}) {
    auto param = std::make_unique<TZNTRoutineParam>();
    param->SetName(name);
    param->SetID(Catalog().NewObjectID());
    param->type = TZNTDataType::Of(TZNTTypeCode::Float);
    // Mode 3 is expected to show as InOut.
    param->mode = 3;
    function->params.Add(std::move(param));
  }
  schema.functions.Add(std::move(function));

  ExpectFields(Info("Views"),
               {
                   {{{"Name", "Open"}}, "Definition", "SELECT _ID FROM Transactions"},
                   {{{"Name", "Open"}}, "Updateable", "TRUE"},
                   {{{"Name", "Open"}}, "WithCheck", "FALSE"},
               });
  // A view has no __RowID: its first column is still 1.
  ExpectFields(Info("ViewColumns"), {
                                        {{{"Name", "_ID"}}, "OrdinalPos", "1"},
                                        {{{"Name", "_ID"}}, "Origin", "Transactions._ID"},
                                        {{{"Name", "_Name"}}, "OrdinalPos", "2"},
                                        {{{"Name", "_Name"}}, "Length", "12"},
                                        {{{"Name", "_Name"}}, "Collation", "ANSI_CI"},
                                    });
  const TRows grants = Info("ViewPrivileges");
  EXPECT_EQ(Column(grants, "Privilege"), (std::vector<std::string>{"Select", "Update"}));
  EXPECT_EQ(Column(grants, "GrantedTo"), (std::vector<std::string>{"Clerks", "Clerks"}));
  EXPECT_EQ(Column(grants, "GrantedBy"),
            (std::vector<std::string>{"Administrator", "Administrator"}));
  // NumParams counts the two parameters. The result type Decimal(2) shows precision 19 and scale
  // 2.
  ExpectFields(Info("Functions"), {
                                      {{{"Name", "Net"}}, "Implementation", "Module"},
                                      {{{"Name", "Net"}}, "ModuleName", "net.so"},
                                      {{{"Name", "Net"}}, "Definition", "NULL"},
                                      {{{"Name", "Net"}}, "NumParams", "2"},
                                      {{{"Name", "Net"}}, "Type", "Decimal"},
                                      {{{"Name", "Net"}}, "Precision", "19"},
                                      {{{"Name", "Net"}}, "Scale", "2"},
                                  });
  ExpectFields(Info("FunctionParams"), {
                                           {{{"Name", "Amount"}}, "FunctionName", "Net"},
                                           {{{"Name", "Amount"}}, "OrdinalPos", "0"},
                                           {{{"Name", "Amount"}}, "Mode", "InOut"},
                                           {{{"Name", "Rate"}}, "OrdinalPos", "1"},
                                           {{{"Name", "Rate"}}, "Precision", "16"},
                                       });
  // Only a function was added, so Procedures is empty.
  EXPECT_TRUE(Info("Procedures").empty());
}

TEST_F(SystemTableTest, UsersSeeWhatTheyCreatedOrWereGranted) {
  CreateProgramTables();
  AddRole("Clerks");
  AddUser("Jo");
  AddUser("Ann", "Clerks");
  // Boss gets his rights only through membership of Administrators.
  AddUser("Boss", "Administrators");
  auto tableNames = [&](const std::string& user) { return Column(Info("Tables", user), "Name"); };
  const std::vector<std::string> all = {"AnalysisCodes", "Accounts", "Transactions", "Repeats"};
  // Administrator, System and Administrators members see every table. Jo, with no grants, sees
  // none, and neither does an empty user name.
  EXPECT_EQ(tableNames("Administrator"), all);
  EXPECT_EQ(tableNames("Boss"), all);
  EXPECT_EQ(tableNames("System"), all);
  EXPECT_TRUE(tableNames("Jo").empty());
  EXPECT_TRUE(tableNames("").empty());
  // Nor do the parts of tables he cannot see show.
  for (const char* table : {"TableColumns", "Indexes", "IndexColumns", "Constraints"}) {
    SCOPED_TRACE(table);
    EXPECT_TRUE(Info(table, "Jo").empty());
  }

  // From here Jo is the creator, so Mine belongs to him.
  creator_ = "Jo";
  Run(R"(CREATE TABLE "Mine" ("_A" INTEGER))");
  Grant(Table("Accounts"), "Public", TZNTPrivilege::kSelect);
  Grant(Table("Repeats"), "Clerks", TZNTPrivilege::kSelect);
  // Jo is expected to see Accounts through Public and Mine as its creator, but not Transactions,
  // whose grant carries no privilege.
  Grant(Table("Transactions"), "Jo", 0);  // a grant of nothing gives nothing
  EXPECT_EQ(tableNames("Jo"), (std::vector<std::string>{"Accounts", "Mine"}));
  // Ann sees Accounts through Public and Repeats through her Clerks role.
  EXPECT_EQ(tableNames("Ann"), (std::vector<std::string>{"Accounts", "Repeats"}));
  // Jo's columns are Accounts' 11 followed by Mine's _A, in the order of his visible tables.
  EXPECT_EQ(Column(Info("TableColumns", "Jo"), "Name"),
            (std::vector<std::string>{"_ID", "_AccNo", "_Name", "_Type", "_Adjustor", "_Balance",
                                      "_BalanceDate", "_ReconciledBalance", "_ReconciledDate",
                                      "_UnReconciledTransactions", "_LastCheque", "_A"}));
  // Without a configuration there is no one to hide anything from.
  TZNTSystemTableSource bare = Source("Jo");
  bare.config = nullptr;
  // With no configuration all five tables show, including Mine.
  EXPECT_EQ(RowsOf(InfoTable("Tables"), bare).size(), 5u);
  // Hidden objects are never listed, not even to administrators.
  Table("Mine").SetHidden(true);
  // Even the default reader, Administrator, no longer finds Mine once it is hidden.
  EXPECT_EQ(Where(Info("Tables"), {{"Name", "Mine"}}), nullptr);

  // The configuration's own tables: a user sees his own account and roles.
  Run(R"(CREATE DATABASE "FynDB" PATH '/app/Info')");  // created by Jo
  // Scratch is created by Administrator, so Jo and Ann have no claim on it.
  creator_ = "Administrator";
  Run("CREATE DATABASE Scratch IN MEMORY");
  // A user who is not an administrator sees only his own account; Administrator sees all five,
  // built-in ones first.
  EXPECT_EQ(Column(Config("Users", "Ann"), "Name"), (std::vector<std::string>{"Ann"}));
  EXPECT_EQ(Column(Config("Users"), "Name"),
            (std::vector<std::string>{"System", "Administrator", "Jo", "Ann", "Boss"}));
  // Ann's roles are Public and her granted Clerks.
  EXPECT_EQ(Column(Config("Roles", "Ann"), "Name"), (std::vector<std::string>{"Public", "Clerks"}));
  EXPECT_EQ(Column(Config("UserRoles", "Ann"), "Name"), (std::vector<std::string>{"Clerks"}));
  // Jo sees the Configuration database and FynDB, which he created. Ann sees only Configuration,
  // and Boss, as an administrator, sees all three.
  EXPECT_EQ(Column(Config("Databases", "Jo"), "Name"),
            (std::vector<std::string>{"Configuration", "FynDB"}));
  EXPECT_EQ(Column(Config("Databases", "Ann"), "Name"),
            (std::vector<std::string>{"Configuration"}));
  EXPECT_EQ(Column(Config("Databases", "Boss"), "Name"),
            (std::vector<std::string>{"Configuration", "FynDB", "Scratch"}));
}

// ---------------------------------------------------------------------------
// The configuration's tables

TEST_F(SystemTableTest, DatabasesListTheConfigurationAndCreatedOnes) {
  // A fresh configuration lists only its own database, held in memory.
  TRows rows = Config("Databases");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Field(rows[0], "Name"), "Configuration");
  EXPECT_EQ(Field(rows[0], "Description"), "Configuration Database");
  EXPECT_EQ(Field(rows[0], "Path"), "");  // empty, not NULL
  EXPECT_EQ(Field(rows[0], "InMemory"), "TRUE");
  EXPECT_EQ(Field(rows[0], "EncryptedCatalog"), "FALSE");

  Run(R"(CREATE DATABASE "FynDB" PATH '/app/Info')");
  Run("CREATE DATABASE Scratch IN MEMORY ENCRYPTED CATALOG DESCRIPTION 'Temp'");
  rows = Config("Databases");
  // Databases keep creation order after Configuration. Path is empty, not NULL, for in-memory
  // ones, and a description not given is NULL.
  EXPECT_EQ(Column(rows, "Name"), (std::vector<std::string>{"Configuration", "FynDB", "Scratch"}));
  EXPECT_EQ(Column(rows, "Path"), (std::vector<std::string>{"", "/app/Info", ""}));
  EXPECT_EQ(Column(rows, "InMemory"), (std::vector<std::string>{"TRUE", "FALSE", "TRUE"}));
  EXPECT_EQ(Column(rows, "EncryptedCatalog"), (std::vector<std::string>{"FALSE", "FALSE", "TRUE"}));
  // The built-in database is granted to Public by System.
  EXPECT_EQ(Column(rows, "Description"),
            (std::vector<std::string>{"Configuration Database", "NULL", "Temp"}));
  // The configuration database is open to everyone.
  ExpectFields(Config("DatabasePrivileges"),
               {{{{"Name", "Configuration"}, {"Privilege", "Select"}}, "GrantedTo", "Public"},
                {{{"Name", "Configuration"}, {"Privilege", "Execute"}}, "GrantedBy", "System"}});
}

TEST_F(SystemTableTest, LogEventsOldestFirstWithFunctionNames) {
  TZNTLogEvent created;
  created.category = TZNTLogCategory::Error;
  created.operation = op::CreateDatabase;
  created.error_code = 400;
  created.description = "The database FynDB already exists";
  created.timestamp = EncodeTimestamp(730000, 3723004);
  created.user = "Administrator";
  // An unsigned thread ID with its high bits set, so the signed column can be checked.
  created.thread_id = 0xFFFFFFF0u;
  created.session_id = 3;
  created.ip_address = "10.0.0.2";
  TZNTLogEvent opened;
  opened.category = TZNTLogCategory::Warning;
  opened.operation = op::OpenTable;
  TZNTLogEvent unknown;
  // An operation code with no known name.
  unknown.operation = 9876;
  // Events are listed in the order stored here, oldest first.
  events_ = {created, opened, unknown};

  const TRows rows = Config("LogEvents");
  EXPECT_EQ(Column(rows, "Function"),
            (std::vector<std::string>{"Create Database", "Open Table", "Unknown"}));
  // unknown never sets a category, and the default is expected to show as Information.
  EXPECT_EQ(Column(rows, "Category"),
            (std::vector<std::string>{"Error", "Warning", "Information"}));
  const TZNTValues& first = rows[0];
  EXPECT_EQ(Field(first, "ErrorCode"), "400");
  EXPECT_EQ(Field(first, "Description"), "The database FynDB already exists");
  EXPECT_EQ(first.Find("LogTimeStamp")->AsTimestamp(), created.timestamp);
  EXPECT_EQ(first.Find("Version")->AsDecimal(), 20200);  // 2.02
  EXPECT_EQ(Field(first, "Build"), std::to_string(kEngineBuild));
  EXPECT_EQ(Field(first, "ProductType"), std::string(kEngineProductType));
  EXPECT_EQ(Field(first, "User"), "Administrator");
  // 0xFFFFFFF0 read as a signed 32-bit value is -16.
  EXPECT_EQ(Field(first, "ThreadID"), "-16");  // the bits of an unsigned ID
  EXPECT_EQ(Field(first, "SessionID"), "3");
  EXPECT_EQ(Field(first, "IPAddress"), "10.0.0.2");
  EXPECT_EQ(Field(first, "Encrypted"), "FALSE");
  // opened sets no address, so IPAddress is an empty string.
  EXPECT_EQ(Field(rows[1], "IPAddress"), "");  // a local session

  TZNTSystemTableSource none = Source("Administrator");
  // Without a log, LogEvents gives no rows rather than failing.
  none.log_events = nullptr;
  EXPECT_TRUE(RowsOf(ConfigTable("LogEvents"), none).empty());
}

TEST_F(SystemTableTest, TheEngineWideCollections) {
  AddRole("Clerks");
  AddUser("Ann", "Clerks");
  auto filter = std::make_unique<TZNTTextFilter>();
  filter->SetName("Html");
  filter->SetID(config_.NewObjectID());
  // The filter type is shown as its number.
  filter->filter_type = 7;
  filter->module_name = "htmlfilter.so";
  config_.text_filters.Add(std::move(filter));
  auto job = std::make_unique<TZNTJob>();
  job->SetName("Nightly");
  job->SetID(config_.NewObjectID());
  // The job's user is Ann, which later lets her see it.
  job->user_name = "Ann";
  job->start_date = 730000;
  job->start_time = 3600000;
  config_.jobs.Add(std::move(job));

  const TRows types = Config("DataTypes");
  // DataTypes gives one row per data type in the configuration.
  EXPECT_EQ(types.size(), static_cast<size_t>(config_.data_types.Count()));
  ExpectFields(
      types,
      {{{{"Name", "VarChar"}}, "Description", "VarChar data type"},
       {{{"Name", "Interval Day To Second"}}, "Description", "Interval Day To Second data type"}});
  ExpectFields(Config("Collations"), {{{{"Name", "ANSI"}}, "Description", "ANSI (Binary)"}});
  ExpectFields(Config("WordGenerators"), {{{{"Name", "Default"}}, "ModuleName", "NULL"}});
  ExpectFields(Config("TextFilters"), {{{{"Name", "Html"}}, "Type", "7"},
                                       {{{"Name", "Html"}}, "ModuleName", "htmlfilter.so"}});
  // The built-in Administrators membership of Administrator was granted by System; Ann's Clerks
  // membership shows her as grantee.
  ExpectFields(Config("UserRoles"), {{{{"Name", "Administrators"}}, "GrantedTo", "Administrator"},
                                     {{{"Name", "Administrators"}}, "GrantedBy", "System"},
                                     {{{"Name", "Clerks"}}, "GrantedTo", "Ann"}});
  ExpectFields(Config("Users"), {{{{"Name", "Administrator"}}, "Password", "Quexpinado"},
                                 {{{"Name", "Ann"}}, "Description", "NULL"}});
  // start_time 3600000 is expected to show as 01:00; the end date and last run were never set, so
  // they show NULL.
  ExpectFields(Config("Jobs"), {{{{"Name", "Nightly"}}, "StartTime", "01:00"},
                                {{{"Name", "Nightly"}}, "EndDate", "NULL"},
                                {{{"Name", "Nightly"}}, "LastRun", "NULL"}});
  // Ann is the job's user, so she sees it.
  EXPECT_EQ(Config("Jobs", "Ann").size(), 1u);  // his own job
  AddUser("Jo");
  // Jo owns no job and so sees none.
  EXPECT_TRUE(Config("Jobs", "Jo").empty());
  // No modules or stores were added in this test.
  EXPECT_TRUE(Config("Modules").empty());
  EXPECT_TRUE(Config("Stores").empty());
}

}  // namespace
}  // namespace znt
