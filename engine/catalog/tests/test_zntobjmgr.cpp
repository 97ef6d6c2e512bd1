/*
 * Tests that DDL statements build and persist a database catalog, and that CREATE DATABASE records
 * databases in the configuration. CatalogDDLTest::Exec handles each statement the way the session
 * does: it parses it, binds it against the live catalog, then creates the table, index or trigger
 * inside ApplyMetadataChange, with ErrorOf turning any raised engine error into a code and
 * message. The tests check the resulting tables, keys, indexes and triggers, and check that
 * refused statements leave both the catalog tree and its file byte-for-byte unchanged. They reopen
 * the catalog with a second manager over the same in-memory files, both to prove a round trip and
 * to read hand-built bodies in older layouts. CreateDatabaseTest follows the same parse, bind and
 * apply order against the configuration manager.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "base/zntconsts.h"
#include "base/zntstring.h"
#include "catalog/zntobjmgr.h"
#include "catalog_test_util.h"
#include "sql/zntbind.h"
#include "sql/zntexpr.h"
#include "storage/zntmemfilemgr.h"

namespace znt {
namespace {

using test::ErrorOf;
using test::FileBytes;
using test::Serialised;
using test::kAnalysisCodes;
using test::kAccounts;
using test::kTransactions;
using test::kRepeats;

// The program's indexes of Transactions and its insert trigger of
// AnalysisCodes.
const std::vector<std::string>& kTransactionsIndexes = test::TransactionsTable().indexes;
const std::string& kAnalysisCodesInsertTrigger = test::AnalysisCodesTable().triggers[0];

// The catalog folder; every reader manager below is given the same folder and file manager, so it
// opens the file this fixture wrote.
const std::string kFolder = "/app/Info";

// One database's catalog on an in-memory disk, changed as the session would
// change it: parse, bind against the catalog, apply under a metadata write.
class CatalogDDLTest : public ::testing::Test {
 protected:
  // files_ and settings_ are declared before manager_, so they are constructed before it is.
  // OpenMetadata runs here so every test starts with an open, empty FynDB catalog.
  CatalogDDLTest() : manager_(files_, kFolder, settings_, "FynDB", false) {
    manager_.OpenMetadata();
  }

  TZNTCatalog& Catalog() { return manager_.Catalog(); }
  // Looks the name up among the default schema's base tables; a miss is recorded as a failure that
  // reports the name.
  TZNTBaseTable& Table(std::string_view name) {
    TZNTBaseTable* t = Catalog().DefaultSchema()->base_tables.Find(name);
    EXPECT_NE(t, nullptr) << name;
    return *t;
  }

  // Runs one DDL statement; returns the engine error it raised, if any.
  std::pair<int, std::string> Exec(const std::string& sql) {
    return ErrorOf([&] {
      TZNTExprParser parser(sql, "statement");
      TZNTNodePtr st = parser.ParseStatement();
      TZNTCatalogBindAdapter binder(Catalog(), "FynDB");
      BindTree(*st, binder, TZNTBindContext{});
      ApplyMetadataChange(manager_, [&] {
        switch (st->op) {
          case TZNTOp::StCreateTable:
            CreateTable(Catalog(), *st, "Administrator");
            break;
          case TZNTOp::StCreateIndex:
          case TZNTOp::StCreateTextIndex:
            // The fixture's configuration is passed so a text index can resolve its word
            // generator; the round-trip test expects "Default" when none is named.
            CreateIndex(Catalog(), *st, &config_);
            break;
          case TZNTOp::StCreateTrigger:
            CreateTrigger(Catalog(), *st);
            break;
          default:
            FAIL() << "not a catalog statement";
        }
      });
    });
  }
  // ASSERT_EQ in a void helper only returns from the helper, so the calling test carries on after
  // a failed statement.
  void Run(const std::string& sql) {
    auto [code, message] = Exec(sql);
    ASSERT_EQ(code, 0) << message;
  }
  // Runs the four program tables in a fixed order, and the lock numbers 1 to 4 checked below
  // follow that order.
  void CreateProgramTables() {
    for (const std::string* sql : {&kAnalysisCodes, &kAccounts, &kTransactions, &kRepeats})
      Run(*sql);
  }

  TZNTMemoryFileManager files_;
  // Built once and shared with every reader manager, so the readers interpret the file with the
  // settings it was written with.
  TZNTMetadataSettings settings_ = TZNTMetadataSettings::For();
  TZNTCatalogManager manager_;
  // Holds the word generators that text indexes refer to.
  TZNTConfig config_;
};

TEST_F(CatalogDDLTest, TheProgramsFourTables) {
  CreateProgramTables();
  struct Expect {
    const char* table;
    int columns;  // __RowID included
    int32_t rowSize;
    int32_t lock_number;
  } tables[] = {
      {"AnalysisCodes", 2, 48, 1},
      {"Accounts", 12, 184, 2},
      {"Transactions", 13, 280, 3},
      {"Repeats", 13, 288, 4},
  };
  // SCOPED_TRACE labels every failure inside the loop with the table being checked.
  for (const Expect& e : tables) {
    SCOPED_TRACE(e.table);
    const TZNTBaseTable& t = Table(e.table);
    EXPECT_EQ(t.columns.Count(), e.columns);
    EXPECT_EQ(t.RowSize(), e.rowSize);
    EXPECT_EQ(t.lock_number, e.lock_number);
    EXPECT_EQ(t.user_version, 10000);  // "1.00" and "1" alike
    EXPECT_TRUE(t.encrypted);
    EXPECT_EQ(t.internal_version, 1);
    // Defaults when a table's statement names no index page size or index buffer size.
    EXPECT_EQ(t.IndexPageSize(), 4096);
    EXPECT_EQ(t.MaxIndexBufferSize(), 65536);
    EXPECT_EQ(t.creator, "Administrator");
    // Position 0 always holds the hidden system row-ID column, ahead of the declared columns.
    const TZNTColumn& rowId = t.columns.At(0);
    EXPECT_EQ(rowId.Name(), "__RowID");
    EXPECT_TRUE(rowId.System() && rowId.Hidden());
    EXPECT_EQ(rowId.type.code, TZNTTypeCode::Integer);
    // Every table's key is "PK" with an enforcing index of its own name.
    const TZNTConstraint* pk = t.PrimaryKey();
    ASSERT_NE(pk, nullptr);
    EXPECT_EQ(pk->Name(), "PK");
    const TZNTIndex* index = t.indexes.FindID(pk->enforcing_index_id);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->Name(), "PK");
    EXPECT_EQ(index->index_type, TZNTIndexType::PrimaryKey);
    EXPECT_EQ(index->owner_constraint_id, pk->ID());
    ASSERT_EQ(index->columns.Count(), 1);
    // Each program table's key covers exactly one column, _ID.
    EXPECT_EQ(index->columns.At(0).column_id, t.columns.Find("_ID")->ID());
  }

  const TZNTBaseTable& accounts = Table("Accounts");
  const TZNTColumn& id = *accounts.columns.Find("_ID");
  EXPECT_EQ(id.type.code, TZNTTypeCode::Integer);
  EXPECT_TRUE(id.identity);
  EXPECT_FALSE(id.identity_by_default);
  EXPECT_EQ(id.identity_seed, 0);
  EXPECT_EQ(id.identity_increment, 1);
  EXPECT_FALSE(id.not_null);
  const TZNTColumn& accNo = *accounts.columns.Find("_AccNo");
  EXPECT_EQ(accNo.type, TZNTDataType::VarChar(30, kCollationANSI_CI));
  // The stored size is two bytes more than the declared length: 32 for VARCHAR(30).
  EXPECT_EQ(accNo.data_size, 32);
  EXPECT_TRUE(accNo.not_null);
  // The position counts __RowID as 0.
  EXPECT_EQ(accounts.columns.IndexOf(accNo), 2);
  const TZNTColumn& adjustor = *accounts.columns.Find("_Adjustor");
  EXPECT_TRUE(adjustor.has_default);
  EXPECT_EQ(adjustor.default_expr, "1");
  EXPECT_EQ(accounts.columns.Find("_Balance")->type, TZNTDataType::Decimal(2));

  const TZNTBaseTable& transactions = Table("Transactions");
  // The primary key plus the check constraint named Value.
  ASSERT_EQ(transactions.constraints.Count(), 2);
  const TZNTConstraint& value = *transactions.constraints.Find("Value");
  EXPECT_EQ(value.constraint_type, TZNTConstraintType::Check);
  EXPECT_EQ(value.check_expr, "((_Income <>0) OR (_Expenditure <>0))");
  EXPECT_EQ(transactions.indexes.Count(), 1);  // a check has no index
  EXPECT_EQ(transactions.columns.Find("_Reconciled")->default_expr, "FALSE");
  EXPECT_EQ(Table("AnalysisCodes").columns.Find("_ID")->type,
            TZNTDataType::VarChar(20, kCollationANSI_CI));
  // Checks the schema's table collection after all four creations.
  Catalog().DefaultSchema()->base_tables.CheckInvariants();
}

TEST_F(CatalogDDLTest, CreateIndexAddsItsColumnsAndRaisesTheVersion) {
  CreateProgramTables();
  // The Transactions index statements are run in list order.
  for (const std::string& sql : kTransactionsIndexes) Run(sql);
  const TZNTBaseTable& t = Table("Transactions");
  // Eight indexes means the primary key plus seven statements, so internal_version is 1 + 7 = 8.
  EXPECT_EQ(t.indexes.Count(), 8);
  EXPECT_EQ(t.internal_version, 8);  // 1, and 1 more per index
  struct Expect {
    const char* index;
    const char* column;
    uint32_t collation;
    bool descending;
  } cases[] = {
      {"Name", "_Name", kCollationANSI_CI, false},
      {"DownDate", "_Date", kCollationANSI, true},
      {"UpDate", "_Date", kCollationANSI, false},
      {"Type", "_Type", kCollationANSI_CI, false},  // the column's own collation
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.index);
    const TZNTIndex& index = *t.indexes.Find(e.index);
    EXPECT_EQ(index.index_type, TZNTIndexType::Index);
    ASSERT_EQ(index.columns.Count(), 1);
    EXPECT_EQ(index.columns.At(0).column_id, t.columns.Find(e.column)->ID());
    EXPECT_EQ(index.columns.At(0).collation, e.collation);
    EXPECT_EQ(index.columns.At(0).descending, e.descending);
  }
  // An explicit COLLATE replaces the column's own ANSI_CI collation for that key column only, and
  // DESC applies per column.
  Run(R"(CREATE INDEX "Pair" ON "Accounts" ("_Type" COLLATE "ANSI", "_Name" DESC))");
  const TZNTIndex& pair = *Table("Accounts").indexes.Find("Pair");
  ASSERT_EQ(pair.columns.Count(), 2);
  EXPECT_EQ(pair.columns.At(0).collation, kCollationANSI);
  EXPECT_TRUE(pair.columns.At(1).descending);
}

TEST_F(CatalogDDLTest, CreateTriggerKeepsItsTimeTypeAndText) {
  CreateProgramTables();
  Run(kAnalysisCodesInsertTrigger);
  Run("CREATE TRIGGER \"auNames\" AFTER UPDATE OF \"_Name\", \"_Type\" ON \"Accounts\"\r\n"
      "WHEN NEWROW._Name <> OLDROW._Name\r\n"
      "BEGIN\r\nEND");
  const TZNTTrigger& insert = *Table("AnalysisCodes").triggers.Find("biRemoveTrailingBlanks");
  // Action time and type are stored as plain integers; the AFTER UPDATE trigger below gives 2 and
  // 2.
  EXPECT_EQ(insert.action_time, 1);
  EXPECT_EQ(insert.action_type, 1);
  // The stored body starts at TRIGGER and the name, with the CRLF line breaks of the source kept.
  EXPECT_EQ(insert.body,
            "TRIGGER \"biRemoveTrailingBlanks\"\r\nBEGIN\r\n"
            "SET NEWROW._ID = UPPER(RTRIM(NEWROW._ID));\r\nEND");
  // A trigger with no WHEN clause stores an empty condition.
  EXPECT_EQ(insert.condition, "");
  const TZNTTrigger& update = *Table("Accounts").triggers.Find("auNames");
  EXPECT_EQ(update.action_time, 2);
  EXPECT_EQ(update.action_type, 2);
  // The OF column list is kept in statement order, so entry 1 is _Type.
  ASSERT_EQ(update.columns.Count(), 2);
  EXPECT_EQ(update.columns.At(1).column_id, Table("Accounts").columns.Find("_Type")->ID());
  // The condition is kept as the renderer writes it, which parses back.
  EXPECT_EQ(update.condition, R"(NEWROW."_Name" <> OLDROW."_Name")");
  EXPECT_EQ(Table("Accounts").internal_version, 1);  // triggers leave the version alone
}

TEST_F(CatalogDDLTest, RefusedStatementsLeaveCatalogAndFileUnchanged) {
  CreateProgramTables();
  Run(kAnalysisCodesInsertTrigger);
  // Entry 6 of the Transactions index statements is the index named Type, which the
  // duplicate-index case below repeats.
  Run(kTransactionsIndexes[6]);
  // Both snapshots are taken after the setup statements, so each refused case is compared against
  // a catalog that already holds a trigger and an index.
  const std::string fileBefore = FileBytes(files_, manager_.Path());
  const std::string treeBefore = Serialised(Catalog());
  // Left without its closing parenthesis; the page-size case appends the key constraint and table
  // options.
  const std::string big = "CREATE TABLE \"Big\" (\"_Text\" VARCHAR(1000)";
  struct Case {
    std::string sql;
    int code;
    std::string message;
  } cases[] = {
      {kAccounts, 400, "The table Accounts already exists"},
      {R"(CREATE TABLE "accounts" ("_X" INTEGER))", 400, "The table accounts already exists"},
      {kTransactionsIndexes[6], 400, "The index Type already exists"},
      {kAnalysisCodesInsertTrigger, 400, "The trigger biRemoveTrailingBlanks already exists"},
      {R"(CREATE TABLE "T" ("_A" INTEGER, CONSTRAINT "K" UNIQUE ("_A"), )"
       R"(CONSTRAINT "K" CHECK (_A > 0)))",
       400, "The constraint K already exists"},
      {R"(CREATE TABLE "T" ("_A" INTEGER, "_B" INTEGER, CONSTRAINT "K1" PRIMARY KEY ("_A"), )"
       R"(CONSTRAINT "K2" PRIMARY KEY ("_B")))",
       400, "The primary key K1 already exists"},
      {R"(CREATE TABLE "T" ("_A" INTEGER REFERENCES "Nowhere"))", 401,
       "The table Nowhere does not exist"},
      {R"(CREATE TABLE "T" ("_A" VARCHAR(30), )"
       R"(FOREIGN KEY ("_A") REFERENCES "Accounts" ("_AccNo")))",
       401, "The primary or unique key Accounts (_AccNo) does not exist"},
      {R"(CREATE TABLE "A23456789012345678901234567890123456789012" ("_A" INTEGER))", 406,
       "Invalid table identifier 'A23456789012345678901234567890123456789012'"},
      {R"(CREATE TABLE "Information"."Mine" ("_A" INTEGER))", 200,
       "This operation cannot be performed on the system schema Information or any privileges "
       "granted to it"},
      {R"(CREATE INDEX "X" ON "Information"."Tables" ("Name"))", 200,
       "This operation cannot be performed on the system table Tables or any privileges granted "
       "to it"},
      {big + ", CONSTRAINT \"PK\" PRIMARY KEY (\"_Text\")) INDEX PAGE SIZE 1024", 100,
       "There is an error in the metadata for the index PK (The index page size is below the "
       "required of 4064)"},
      {R"(CREATE INDEX "Long" ON "Transactions" ("_Reason", "_Name", "_Reference", "_Type", )"
       R"("_Analysis", "_Reason" DESC))",
       400, "The index column _Reason already exists"},
      {R"(CREATE TABLE "T" ("_A" BLOB, CONSTRAINT "U" UNIQUE ("_A")))", 100,
       "There is an error in the metadata for the index U (BLOB columns cannot be included in a "
       "non-text index)"},
      {R"(CREATE TEXT INDEX "Words" ON "Transactions" ("_Date"))", 100,
       "There is an error in the metadata for the index Words (Columns that are not CHAR, "
       "VARCHAR, or CLOB columns cannot be included in a text index)"},
      {R"(CREATE TEXT INDEX "Words" ON "Transactions" ("_Name") WORD GENERATOR "Nope")", 401,
       "The word generator Nope does not exist"},
  };
  // Each case is checked on its own: the tree must match the snapshot and no metadata write may
  // still be open after the error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto [code, message] = Exec(c.sql);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(Serialised(Catalog()), treeBefore);
    EXPECT_FALSE(manager_.InWrite());
  }
  // The file is compared once, after all the cases, so no refused statement may have written to
  // it.
  EXPECT_EQ(FileBytes(files_, manager_.Path()), fileBefore);
}

TEST_F(CatalogDDLTest, IndexKeysMustFitFourToAPage) {
  // A key of 1003 bytes needs 4 x 1003 + 51 = 4063, rounded to 4064.
  Run(R"(CREATE TABLE "Big" ("_Text" VARCHAR(1000)) INDEX PAGE SIZE 4064)");
  // Index names need only be unique per table, so "Fits" is reused on Bigger below.
  EXPECT_EQ(Exec(R"(CREATE INDEX "Fits" ON "Big" ("_Text"))").first, 0);
  Run(R"(CREATE TABLE "Bigger" ("_Text" VARCHAR(1001)) INDEX PAGE SIZE 4064)");
  // VARCHAR(1001) gives a key of 1004 bytes: 4 x 1004 + 51 = 4067, rounded up to 4072, above the
  // 4064 page.
  EXPECT_EQ(Exec(R"(CREATE INDEX "Fits" ON "Bigger" ("_Text"))").second,
            "There is an error in the metadata for the index Fits (The index page size is below "
            "the required of 4072)");
}

TEST_F(CatalogDDLTest, OptionsAreCorrectedAndUnnamedKeysNamed) {
  Run(R"(CREATE TABLE "T" ("_A" INTEGER PRIMARY KEY, "_B" CHAR(4) UNIQUE, "_C" INTEGER)"
      R"( COMPUTED ALWAYS AS _A + 1, "_D" INTEGER GENERATED BY DEFAULT AS IDENTITY)"
      R"( (START WITH 10, INCREMENT BY (-2)) DESCRIPTION 'Dee') DESCRIPTION 'Tee')"
      R"( VERSION 2.5 INDEX PAGE SIZE 1001 BLOB BLOCK SIZE 3 PUBLISH BLOCK SIZE 100)"
      R"( PUBLISH COMPRESSION 4 MAX ROW BUFFER SIZE 100 MAX INDEX BUFFER SIZE 8191)"
      R"( MAX BLOB BUFFER SIZE 5000 MAX PUBLISH BUFFER SIZE 7)");
  const TZNTBaseTable& t = Table("T");
  EXPECT_EQ(t.Description(), "Tee");
  // VERSION 2.5 is held scaled by 10000, giving 25000.
  EXPECT_EQ(t.user_version, 25000);
  EXPECT_FALSE(t.encrypted);
  // Sizes that are kept are rounded up to a multiple of 8: 1001 gives 1008, 3 gives 8, and 100
  // gives 104 for the publish block.
  EXPECT_EQ(t.IndexPageSize(), 1008);
  EXPECT_EQ(t.BlobBlockSize(), 8);
  EXPECT_EQ(t.PublishBlockSize(), 104);
  EXPECT_EQ(t.publish_compression, 4);
  // A row buffer of 100 is raised to 4096, and an index buffer of 8191 becomes 8192, while the
  // BLOB and publish buffer sizes pass through unchanged.
  EXPECT_EQ(t.MaxRowBufferSize(), 4096);
  EXPECT_EQ(t.MaxIndexBufferSize(), 8192);
  EXPECT_EQ(t.MaxBlobBufferSize(), 5000);
  EXPECT_EQ(t.MaxPublishBufferSize(), 7);
  const TZNTColumn& c = *t.columns.Find("_C");
  EXPECT_TRUE(c.computed);
  EXPECT_EQ(c.computed_expr, "_A + 1");
  const TZNTColumn& d = *t.columns.Find("_D");
  EXPECT_TRUE(d.identity && d.identity_by_default);
  EXPECT_EQ(d.identity_seed, 10);
  EXPECT_EQ(d.identity_increment, -2);
  EXPECT_EQ(d.Description(), "Dee");
  // The 37 bytes are rounded up to the next multiple of 8, 40.
  EXPECT_EQ(t.RowSize(), 40);  // 17 + 5 + 5 + 5 (no slot for _C) + 5 = 37
  ASSERT_NE(t.PrimaryKey(), nullptr);
  // Unnamed constraints are named by their kind and a counter: PrimaryKey1, Unique1, and
  // ForeignKey1 in the next test.
  EXPECT_EQ(t.PrimaryKey()->Name(), "PrimaryKey1");
  const TZNTConstraint& unique = *t.constraints.Find("Unique1");
  EXPECT_EQ(unique.constraint_type, TZNTConstraintType::Unique);
  // A UNIQUE constraint gets an enforcing index of the Unique type.
  EXPECT_EQ(t.indexes.FindID(unique.enforcing_index_id)->index_type, TZNTIndexType::Unique);
  EXPECT_EQ(unique.columns.At(0).column_id, t.columns.Find("_B")->ID());
}

TEST_F(CatalogDDLTest, ForeignKeysReferToAKeyWhichKnowsThem) {
  CreateProgramTables();
  Run(R"(CREATE TABLE "Splits" ("_ID" INTEGER, "_fkTransactions" INTEGER,)"
      R"( "_Parent" INTEGER REFERENCES "Splits" ("_ID") ON DELETE CASCADE,)"
      R"( CONSTRAINT "PK" PRIMARY KEY ("_ID"),)"
      R"( CONSTRAINT "Owner" FOREIGN KEY ("_fkTransactions") REFERENCES "Transactions")"
      R"( ON UPDATE RESTRICT ON DELETE SET NULL))");
  const TZNTBaseTable& splits = Table("Splits");
  const TZNTBaseTable& transactions = Table("Transactions");
  const TZNTConstraint& owner = *splits.constraints.Find("Owner");
  EXPECT_EQ(owner.constraint_type, TZNTConstraintType::ForeignKey);
  EXPECT_EQ(owner.target_table_id, transactions.ID());
  // A REFERENCES clause with no column list targets the referenced table's primary key.
  EXPECT_EQ(owner.target_constraint_id, transactions.PrimaryKey()->ID());
  ASSERT_EQ(owner.target_columns.Count(), 1);
  EXPECT_EQ(owner.target_columns.At(0).column_id, transactions.columns.Find("_ID")->ID());
  EXPECT_EQ(owner.update_action, TZNTReferentialAction::Restrict);
  EXPECT_EQ(owner.delete_action, TZNTReferentialAction::SetNull);
  // A foreign key also gets an enforcing index, of the ForeignKey type, on its own columns.
  const TZNTIndex& index = *splits.indexes.FindID(owner.enforcing_index_id);
  EXPECT_EQ(index.index_type, TZNTIndexType::ForeignKey);
  EXPECT_EQ(index.columns.At(0).column_id, splits.columns.Find("_fkTransactions")->ID());
  // The targeted key records a back-link to the referencing table and constraint.
  const TZNTSourceConstraint& source = transactions.PrimaryKey()->source_constraints.At(0);
  EXPECT_EQ(source.source_table_id, splits.ID());
  EXPECT_EQ(source.source_constraint_id, owner.ID());
  // The column-level reference to the table's own key.
  const TZNTConstraint& parent = *splits.constraints.Find("ForeignKey1");
  EXPECT_EQ(parent.target_table_id, splits.ID());
  EXPECT_EQ(parent.delete_action, TZNTReferentialAction::Cascade);
  // The self-reference registers on Splits' own key, which therefore has one source.
  EXPECT_EQ(splits.PrimaryKey()->source_constraints.Count(), 1);
}

TEST_F(CatalogDDLTest, TheCatalogReadsBackAsWritten) {
  CreateProgramTables();
  for (const std::string& sql : kTransactionsIndexes) Run(sql);
  Run(kAnalysisCodesInsertTrigger);
  Run(R"(CREATE TRIGGER "au" AFTER UPDATE OF "_Name" ON "Accounts")"
      R"( WHEN NEWROW._Name <> '' BEGIN END)");
  Run(R"(CREATE TABLE "Splits" ("_ID" INTEGER UNIQUE, "_Memo" CLOB COMPRESSION 6,)"
      R"( "_G" INTEGER GENERATED ALWAYS AS _ID * 2,)"
      R"( CONSTRAINT "Owner" FOREIGN KEY ("_ID") REFERENCES "Transactions" ON DELETE CASCADE))");
  Run(R"(CREATE TEXT INDEX "Words" ON "Transactions" ("_Name") INDEXED WORD LENGTH 20)");
  // Views, procedures and functions are built by hand because Exec only handles tables, indexes
  // and triggers; each object takes a fresh ID from NewObjectID.
  ApplyMetadataChange(manager_, [&] {
    TZNTSchema& schema = *Catalog().DefaultSchema();
    auto view = std::make_unique<TZNTView>();
    view->SetName("Open");
    view->SetID(Catalog().NewObjectID());
    view->definition = "SELECT _ID FROM Transactions WHERE NOT _Reconciled";
    view->updateable = true;
    auto column = std::make_unique<TZNTColumn>();
    column->SetName("_ID");
    column->SetID(Catalog().NewObjectID());
    column->SetType(TZNTDataType::Of(TZNTTypeCode::Integer));
    column->source_reference = "Transactions._ID";
    view->columns.Add(std::move(column));
    schema.views.Add(std::move(view));
    auto procedure = std::make_unique<TZNTProcedure>();
    procedure->SetName("Tidy");
    procedure->SetID(Catalog().NewObjectID());
    procedure->definition = "BEGIN END";
    schema.procedures.Add(std::move(procedure));
    auto function = std::make_unique<TZNTFunction>();
    function->SetName("Net");
    function->SetID(Catalog().NewObjectID());
    function->result_type = TZNTDataType::Decimal(2);
    auto param = std::make_unique<TZNTRoutineParam>();
    param->SetName("Amount");
    param->SetID(Catalog().NewObjectID());
    param->type = TZNTDataType::VarChar(12, kCollationANSI_CI);
    param->default_value = "'0'";
    function->params.Add(std::move(param));
    schema.functions.Add(std::move(function));
  });

  // A second manager over the same files and folder reads the catalog that was just written.
  TZNTCatalogManager reader(files_, kFolder, settings_, "FynDB", false);
  reader.OpenMetadata();
  // The whole serialised tree must match, so the spot checks below only pick out fields that are
  // easy to get wrong.
  EXPECT_EQ(Serialised(reader.Catalog()), Serialised(Catalog()));
  const TZNTSchema& schema = *reader.Catalog().DefaultSchema();
  const TZNTBaseTable& t = *schema.base_tables.Find("Transactions");
  EXPECT_EQ(t.RowSize(), 280);
  // Eight after the seven indexes, plus one for the text index Words; the foreign key from Splits
  // leaves it unchanged.
  EXPECT_EQ(t.internal_version, 9);
  EXPECT_TRUE(t.columns.At(0).System());  // __RowID is a system column again
  EXPECT_EQ(t.constraints.Find("Value")->check_expr, "((_Income <>0) OR (_Expenditure <>0))");
  EXPECT_TRUE(t.indexes.Find("DownDate")->columns.At(0).descending);
  const TZNTIndex& words = *t.indexes.Find("Words");
  EXPECT_EQ(words.indexed_word_length, 20);
  // No WORD GENERATOR was named, so the index refers to the configuration's Default generator.
  EXPECT_EQ(words.word_generator_id, config_.word_generators.Find("Default")->ID());
  // A text index marks only the columns it covers.
  EXPECT_TRUE(t.Column(t.FindColumn("_Name")).text_indexed);
  EXPECT_FALSE(t.Column(t.FindColumn("_Reason")).text_indexed);
  // The single source is the Owner key of Splits.
  EXPECT_EQ(t.PrimaryKey()->source_constraints.Count(), 1);
  const TZNTBaseTable& splits = *schema.base_tables.Find("Splits");
  EXPECT_EQ(splits.columns.Find("_Memo")->blob_compression, 6);
  EXPECT_EQ(splits.columns.Find("_G")->generated_expr, "_ID * 2");
  EXPECT_EQ(schema.base_tables.Find("Accounts")->triggers.Find("au")->columns.Count(), 1);
  EXPECT_EQ(schema.views.Find("Open")->columns.At(0).source_reference, "Transactions._ID");
  EXPECT_EQ(schema.functions.Find("Net")->params.At(0).type,
            TZNTDataType::VarChar(12, kCollationANSI_CI));
  // The ID counter is persisted, so objects created after a reopen cannot reuse an ID.
  EXPECT_EQ(reader.Catalog().NextID(), Catalog().NextID());
  schema.base_tables.CheckInvariants();
  for (const TZNTBaseTable& table : schema.base_tables) table.CheckInvariants();
}

// A catalog body in the layout of `version`: one table holding __RowID,
// with the generated flag (above 10000), the triggers (above 10200) and the
// column's last two flags (from 10700) only where that version has them.
std::string OldCatalogBody(int64_t version) {
  // The fields are written in the order the reader consumes them; the version comes first so the
  // reader can choose the layout.
  TZNTWriter w;
  w.WriteInt64(version);
  w.WriteInt32(9);  // next ID
  w.WriteInt32(1);  // schemas
  // Writes the fields every catalog object starts with: ID, name, an empty string, the hidden flag
  // and a false flag.
  auto common = [&](int32_t id, const char* name, bool hidden) {
    w.WriteInt32(id);
    w.WriteString(name);
    w.WriteString("");
    w.WriteBoolean(hidden);
    w.WriteBoolean(false);
  };
  common(2, "Default", false);
  w.WriteString("System");
  w.WriteInt32(0);  // privileges
  w.WriteInt32(1);  // base tables
  common(3, "Old", false);
  w.WriteString("Administrator");
  w.WriteInt32(0);  // privileges
  w.WriteInt32(1);  // columns
  common(4, "__RowID", true);
  // Six integers in a row describe the column's type.
  for (int32_t v : {6, 0, 0, 4, 0, 0}) w.WriteInt32(v);  // Integer, data size 4
  w.WriteBoolean(false);                                 // NOT NULL
  // The version checks here, at 464 and at 459 decide the layout, so each version in the test
  // exercises a different set of fields.
  if (version > 10000) w.WriteBoolean(false);            // generated
  w.WriteBoolean(false);                                 // identity
  w.WriteBoolean(false);                                 // by default
  w.WriteInt32(0);
  w.WriteInt32(1);
  w.WriteBoolean(false);  // computed
  w.WriteBoolean(false);  // default
  w.WriteInt32(0);        // compression
  w.WriteString("");      // source reference
  // Written as true, so the reader must expose extra_flag1 exactly from 10700.
  if (version >= 10700) {
    w.WriteBoolean(true);
    w.WriteBoolean(true);
  }
  w.WriteInt32(0);                       // indexes
  if (version > 10200) w.WriteInt32(0);  // triggers
  w.WriteInt32(1);                       // lock number
  w.WriteInt32(1);                       // internal version
  w.WriteInt64(10000);
  w.WriteBoolean(false);
  for (int32_t v : {24, 4096, 512, 512}) w.WriteInt32(v);
  w.WriteInt32(0);  // constraints
  for (int32_t v : {32768, 65536, 32768, 32768, 0}) w.WriteInt32(v);
  w.WriteBoolean(false);
  w.WriteInt64(0);
  w.WriteString("");
  for (int i = 0; i < 3; ++i) w.WriteInt32(0);  // views, procedures, functions
  std::string body = w.TakeBuffer();
  // Pads with zero bytes to a multiple of 8; a 101-byte body becomes 104.
  body.resize((body.size() + 7) / 8 * 8, '\0');
  return body;
}

TEST_F(CatalogDDLTest, OlderCatalogsAreReadByTheirVersion) {
  // Starts from the fixture's own catalog file, so only the body is replaced and the container's
  // other fields stay valid.
  test::TPlainFile f = test::TPlainFile::Of(FileBytes(files_, manager_.Path()), settings_, false);
  auto store = [&](const std::string& body) {
    f.body = body;
    TZNTContainerHeader h = f.Header();
    // The header's body length has to follow the new body, or the reader would take the wrong
    // number of bytes.
    h.body_length = static_cast<int32_t>(f.body.size());
    f.SetHeader(h);
    test::SetFileBytes(files_, manager_.Path(), f.Bytes(settings_, false));
  };
  // The versions sit on each side of every layout boundary: 10000 and 10001, 10200 and 10201,
  // 10699 and 10700, plus 20200.
  for (int64_t version : {10000, 10001, 10200, 10201, 10699, 10700, 20200}) {
    SCOPED_TRACE(version);
    store(OldCatalogBody(version));
    TZNTCatalogManager reader(files_, kFolder, settings_, "FynDB", false);
    reader.OpenMetadata();
    const TZNTBaseTable* old = reader.Catalog().DefaultSchema()->base_tables.Find("Old");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->RowSize(), 24);
    const TZNTColumn& rowId = old->columns.At(0);
    EXPECT_TRUE(rowId.System());
    // True only for the versions whose body carries the two trailing flags.
    EXPECT_EQ(rowId.extra_flag1, version >= 10700);
  }
  // The bytes of an old layout claimed by the current version fall short.
  std::string body = OldCatalogBody(10000);
  // Overwrites the leading 64-bit version that WriteInt64 put at offset 0, leaving the body in the
  // 10000 layout.
  StoreLE64(body.data(), 20200);
  store(body);
  TZNTCatalogManager current(files_, kFolder, settings_, "FynDB", false);
  EXPECT_EQ(ErrorOf([&] { current.OpenMetadata(); }).second,
            "There is an error in the metadata for the database FynDB (The catalog was not read "
            "properly)");
}

TEST_F(CatalogDDLTest, StatementsBindAgainstTheCatalog) {
  CreateProgramTables();
  TZNTCatalogBindAdapter binder(Catalog(), "FynDB");
  // Empty database and schema names fall back to this catalog's default schema, and the lookup
  // ignores case.
  const TZNTBindTable* accounts = binder.FindTable("", "", "accounts");
  ASSERT_NE(accounts, nullptr);
  EXPECT_EQ(accounts->ColumnCount(), 12);
  EXPECT_EQ(accounts->Column(0).name, "__RowID");
  EXPECT_TRUE(accounts->Column(0).hidden);
  EXPECT_EQ(accounts->Column(accounts->FindColumn("_AccNo")).type,
            TZNTDataType::VarChar(30, kCollationANSI_CI));
  EXPECT_EQ(binder.FindTable("FynDB", "Default", "Accounts"), accounts);
  // Information tables are found only when their schema is named.
  EXPECT_EQ(binder.FindTable("", "", "Tables"), nullptr);  // only with its schema
  EXPECT_NE(binder.FindTable("", "Information", "Tables"), nullptr);
  // Another database is unknown until a resolver is installed.
  EXPECT_EQ(binder.FindTable("Other", "", "Accounts"), nullptr);
  TZNTCatalog other;
  // The resolver maps a database name to a catalog, or to null when nothing matches.
  binder.SetDatabaseResolver([&](std::string_view name) {
    return ZNTSameText(name, "Other") ? &other : static_cast<TZNTCatalog*>(nullptr);
  });
  // An empty catalog still exposes the Information schema's tables.
  EXPECT_NE(binder.FindTable("Other", "Information", "Indexes"), nullptr);

  auto bind = [&](const std::string& sql) {
    return ErrorOf([&] {
      TZNTExprParser parser(sql, "statement");
      TZNTNodePtr st = parser.ParseStatement();
      BindTree(*st, binder, TZNTBindContext{});
    });
  };
  EXPECT_EQ(bind("SELECT _ID, _Name FROM Transactions WHERE _Date > CURRENT_DATE").first, 0);
  EXPECT_EQ(bind("SELECT Name, RowSize FROM Information.Tables").first, 0);
  EXPECT_EQ(
      bind("SELECT ColumnName FROM Information.IndexColumns WHERE TableName = 'Accounts'").first,
      0);
  // Binding an unknown column raises 700.
  EXPECT_EQ(bind("SELECT _Nope FROM Accounts").first, 700);
}

TEST(ConfigurationCatalogTest, HoldsTheConfigurationTables) {
  std::unique_ptr<TZNTCatalog> catalog = NewConfigurationCatalog();
  // The configuration catalog is read-only and is reached through the same bind adapter as a
  // database catalog.
  EXPECT_TRUE(catalog->ReadOnly());
  TZNTCatalogBindAdapter binder(*catalog, "Configuration");
  const TZNTBindTable* databases = binder.FindTable("", "", "Databases");
  ASSERT_NE(databases, nullptr);
  // The Databases table binds with six columns.
  EXPECT_EQ(databases->ColumnCount(), 6);
  EXPECT_EQ(databases->Column(databases->FindColumn("InMemory")).type.code, TZNTTypeCode::Boolean);
  TZNTExprParser parser("SELECT Name FROM Databases WHERE Name = 'FynDB'", "statement");
  TZNTNodePtr st = parser.ParseStatement();
  EXPECT_EQ(ErrorOf([&] { BindTree(*st, binder, TZNTBindContext{}); }).first, 0);
}

// ---------------------------------------------------------------------------
// CREATE DATABASE

class CreateDatabaseTest : public ::testing::Test {
 protected:
  // A configuration manager rooted at /app, opened at once so every test starts from a loaded
  // configuration.
  CreateDatabaseTest() : manager_(files_, "/app", TZNTMetadataSettings::For()) {
    manager_.OpenMetadata();
  }
  std::pair<int, std::string> Exec(const std::string& sql) {
    return ErrorOf([&] {
      TZNTExprParser parser(sql, "statement");
      TZNTNodePtr st = parser.ParseStatement();
      // CREATE DATABASE refers to no tables, so it binds against an empty in-memory catalog.
      TZNTMemoryBindCatalog none;
      BindTree(*st, none, TZNTBindContext{});
      ApplyMetadataChange(manager_,
                          [&] { CreateDatabase(manager_.Config(), *st, "Administrator"); });
    });
  }
  TZNTMemoryFileManager files_;
  TZNTConfigManager manager_;
};

TEST_F(CreateDatabaseTest, PathEncryptionAndDescription) {
  ASSERT_EQ(Exec(R"(CREATE DATABASE "FynDB" PATH '/app/Info')").first, 0);
  ASSERT_EQ(Exec("CREATE DATABASE Scratch IN MEMORY ENCRYPTED CATALOG DESCRIPTION 'Temp'").first,
            0);
  // A fresh manager rereads the configuration from the in-memory files.
  TZNTConfigManager reader(files_, "/app", TZNTMetadataSettings::For());
  reader.OpenMetadata();  // the configuration file was rewritten
  const TZNTDatabaseContainer& fyn = *reader.Config().databases.Find("FynDB");
  EXPECT_EQ(fyn.path, "/app/Info");
  EXPECT_FALSE(fyn.InMemory());
  EXPECT_FALSE(fyn.encrypted_catalog);
  EXPECT_EQ(fyn.creator, "Administrator");
  const TZNTDatabaseContainer& scratch = *reader.Config().databases.Find("Scratch");
  EXPECT_TRUE(scratch.InMemory());
  // An IN MEMORY database stores an empty path.
  EXPECT_EQ(scratch.path, "");
  EXPECT_TRUE(scratch.encrypted_catalog);
  EXPECT_EQ(scratch.Description(), "Temp");
  EXPECT_FALSE(files_.FolderExists("/app/Info"));  // made at the first open, not here
}

TEST_F(CreateDatabaseTest, ATakenNameLeavesTheFileUnchanged) {
  ASSERT_EQ(Exec(R"(CREATE DATABASE "FynDB" PATH '/app/Info')").first, 0);
  const std::string before = FileBytes(files_, manager_.Path());
  EXPECT_EQ(Exec(R"(CREATE DATABASE "fyndb" PATH '/elsewhere')"),
            std::make_pair(400, std::string("The database fyndb already exists")));
  EXPECT_EQ(Exec(R"(CREATE DATABASE "Configuration" IN MEMORY)"),
            std::make_pair(400, std::string("The database Configuration already exists")));
  EXPECT_EQ(FileBytes(files_, manager_.Path()), before);
  // FynDB plus the Configuration entry; the refused statements added nothing.
  EXPECT_EQ(manager_.Config().databases.Count(), 2);
}

}  // namespace
}  // namespace znt
