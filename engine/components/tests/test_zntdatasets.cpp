// The engine's datasets over the program's Transactions and Accounts tables
// in a database on disk.
#include <gtest/gtest.h>

#include <set>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/zntdatetime.h"
#include "catalog/tests/catalog_test_util.h"
#include "components/zntcomps.h"
#include "data/datasource.h"
#include "data/dberror.h"
#include "local/zntcursor.h"

namespace znt {
namespace {

namespace fs = std::filesystem;
using fyn::TVariant;
using Names = std::vector<std::string>;

// Passes only when the statement raises an fyn::EDatabaseError whose text equals `text`. An
// EZNTError or no error is a failure. The expansion is a bare try block, so it can only be used as
// a statement of its own.
#define EXPECT_DB_ERROR(statement, text)                       \
  try {                                                        \
    statement;                                                 \
    ADD_FAILURE() << "no error from " #statement;              \
  } catch (const EZNTError& e) {                               \
    ADD_FAILURE() << "engine error from " #statement ": " << e.what(); \
  } catch (const fyn::EDatabaseError& e) {                     \
    EXPECT_STREQ(e.what(), text);                              \
  }

// Returns the engine's day number for the date. An invalid date fails the test and returns 0.
int32_t Day(int y, int m, int d) {
  int32_t out = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, out));
  return out;
}

// Transactions of two accounts: account 1 has Alpha (3 Jan), Beta (1 Jan),
// Gamma (5 Jan), Delta (2 Jan); account 2 has Echo (4 Jan), Foxtrot (6 Jan),
// Golf (7 Jan). _ID follows that order, 1 to 7.
class DataSetTest : public ::testing::Test {
 protected:
  // Builds FynDB from scratch for every test through the Configuration database's CREATE DATABASE,
  // placed in folder_/Info. Tables, indexes and triggers come before the inserts, so the triggers
  // apply to the seeded rows too.
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "zntdatasets-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    folder_ = templ;
    DefaultEngine().SetActive(false);
    DefaultEngine().SetConfigPath(folder_);
    session_.SetSessionName("DataSets");
    session_.SetLoginUser("Administrator");
    session_.SetLoginPassword("Quexpinado");
    config_.SetDatabaseName("Config");
    config_.SetDatabase("Configuration");
    config_.SetSessionName("DataSets");
    db_.SetDatabaseName("FynDB");
    db_.SetDatabase("FynDB");
    db_.SetSessionName("DataSets");
    config_.Execute("CREATE DATABASE \"FynDB\" PATH " + QuoteSQLString(folder_ + "/Info"));
    db_.Execute(test::kTransactions);
    db_.Execute(test::kAccounts);
    // Four of the program's indexes of Transactions: IndexDefs counts them.
    for (const char* index : {"DownDate", "UpDate", "Account", "Name"})
      db_.Execute(test::TransactionsTable().Index(index));
    for (const std::string& sql : test::TransactionsTable().triggers) db_.Execute(sql);
    const struct {
      int account;
      const char* name;
      int day;
    } rows[] = {{1, "Alpha", 3}, {1, "Beta", 1}, {1, "Gamma", 5}, {1, "Delta", 2},
                {2, "Echo", 4},  {2, "Foxtrot", 6}, {2, "Golf", 7}};
    // The date text is "2024-01-0" plus the day, which only holds for days 1 to 9. _Income is 10
    // times the day, so Alpha (day 3) gets 30.
    for (const auto& r : rows)
      db_.Execute("INSERT INTO Transactions (_fkAccounts, _Name, _Date, _Income) VALUES (" +
                  std::to_string(r.account) + ", '" + r.name + "', DATE '2024-01-0" +
                  std::to_string(r.day) + "', " + std::to_string(10 * r.day) + ")");
    db_.Execute("INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES ('111', 'Current', 'Bank Account')");
    db_.Execute("INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES ('222', 'Visa', 'Credit Card')");
  }
  // Database components are closed before the session, and then the engine is stopped. The
  // exception handler is cleared because FilterCallbackHidesRowsAndItsFailuresAcceptThem installs
  // one that captures its locals.
  void TearDown() override {
    db_.Close();
    config_.Close();
    session_.Close();
    DefaultEngine().SetActive(false);
    DefaultEngine().SetConfigPath("");
    fyn::TDataSet::SetExceptionHandler(nullptr);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Every dataset reaches db_ by its name "FynDB" in the session "DataSets".
  void Bind(TZNTDBDataSet& ds) {
    ds.SetDatabaseName("FynDB");
    ds.SetSessionName("DataSets");
  }
  // An empty index name leaves the table in primary key order.
  void BindTable(TZNTTable& t, const std::string& name, const std::string& index = {}) {
    Bind(t);
    t.SetTableName(name);
    t.SetIndexName(index);
  }
  static std::string Name(fyn::TDataSet& ds) { return ds.FieldByName("_Name").AsString(); }
  // Moves the current row: the walk starts at First, stops when Eof is set, and leaves the dataset
  // at its end.
  static Names Forward(fyn::TDataSet& ds) {
    Names out;
    for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(Name(ds));
    return out;
  }
  // Walks from Last until Bof is set, so names come out in reverse order and the dataset is left
  // at its start.
  static Names Backward(fyn::TDataSet& ds) {
    Names out;
    for (ds.Last(); !ds.Bof(); ds.Prior()) out.push_back(Name(ds));
    return out;
  }

  std::string folder_;
  TZNTSession session_;
  TZNTDatabase config_, db_;
};

// ---- Opening, fields, navigation

TEST_F(DataSetTest, TableFieldsMapTheColumnsAndReadTheirValues) {
  TZNTTable t;
  BindTable(t, "Transactions");
  t.Open();
  ASSERT_EQ(t.FieldCount(), 12);  // __RowID is not offered
  EXPECT_EQ(t.Fields(0).FieldName(), "_ID");
  EXPECT_EQ(t.Fields(0).DataType(), fyn::TFieldType::AutoInc);
  EXPECT_TRUE(t.Fields(0).ReadOnly());
  EXPECT_EQ(t.FieldByName("_Name").DataType(), fyn::TFieldType::String);
  EXPECT_EQ(t.FieldByName("_Name").Size(), 50);
  EXPECT_EQ(t.FieldByName("_Income").DataType(), fyn::TFieldType::Fixed);
  EXPECT_EQ(t.FieldByName("_Income").Size(), 2);
  EXPECT_EQ(t.FieldByName("_Date").DataType(), fyn::TFieldType::Date);
  EXPECT_EQ(t.FieldByName("_Reconciled").DataType(), fyn::TFieldType::Boolean);
  // Primary key order when no index is named.
  EXPECT_EQ(Forward(t), (Names{"Alpha", "Beta", "Gamma", "Delta", "Echo", "Foxtrot", "Golf"}));
  t.First();
  EXPECT_EQ(t.FieldByName("_ID").AsInteger(), 1);
  // Alpha is row 1 with day 3, so its income 10 × 3 reads as "30.00".
  EXPECT_EQ(t.FieldByName("_Income").AsString(), "30.00");
  EXPECT_EQ(fyn::DateToText(t.FieldByName("_Date").AsDateTime().day), "2024-01-03");
  EXPECT_FALSE(t.FieldByName("_Reconciled").AsBoolean());  // the column's default
  EXPECT_TRUE(t.FieldByName("_Reference").IsNull());
  EXPECT_EQ(t.RecordCount(), 7);
}

TEST_F(DataSetTest, NavigationVisitsEveryRowOnceInBothDirections) {
  // A window of three buffers, as a small grid asks: every fetch at the end
  // must report the end, never hand out the last row twice.
  TZNTTable t;
  // DownDate orders by date, newest first: Golf (7 Jan) down to Beta (1 Jan).
  BindTable(t, "Transactions", "DownDate");
  fyn::TDataSource source(&t);
  fyn::TDataLink grid;
  grid.SetBufferCount(3);
  grid.SetDataSource(&source);
  t.Open();
  const Names down{"Golf", "Foxtrot", "Gamma", "Echo", "Alpha", "Delta", "Beta"};
  EXPECT_EQ(Forward(t), down);
  EXPECT_EQ(Backward(t), Names(down.rbegin(), down.rend()));
  t.First();
  EXPECT_TRUE(t.Bof());
  // From the first of seven rows only 6 moves are possible, so MoveBy returns 6, sets Eof and
  // stays on Beta. From Beta, MoveBy(-3) lands on the fourth row, Echo. RecNo counts from 1, so 2
  // is Foxtrot.
  EXPECT_EQ(t.MoveBy(10), 6);
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(Name(t), "Beta");
  EXPECT_EQ(t.MoveBy(-3), -3);
  EXPECT_EQ(Name(t), "Echo");
  t.SetRecNo(2);
  EXPECT_EQ(Name(t), "Foxtrot");
  EXPECT_EQ(t.RecNo(), 2);
  t.CheckInvariants();
}

// A statement deleted the row the table shows: refreshing lands on a
// neighbour instead of failing, in index order and in storage order.
TEST_F(DataSetTest, RefreshAfterTheCurrentRowWasDeletedElsewhereMovesToANeighbour) {
  // An empty index name gives primary key order. Echo is inserted again at the end of each pass,
  // with a new _ID, so the second pass can find it.
  for (const char* index : {"DownDate", ""}) {
    SCOPED_TRACE(index);
    TZNTTable t;
    BindTable(t, "Transactions", index);
    t.Open();
    ASSERT_TRUE(t.Locate("_Name", {std::string("Echo")}));
    db_.Execute("DELETE FROM Transactions WHERE _Name = 'Echo'");
    EXPECT_NO_THROW(t.Refresh());
    EXPECT_NE(Name(t), "Echo");
    EXPECT_EQ(t.RecordCount(), 6);
    EXPECT_EQ(Forward(t).size(), 6u);
    db_.Execute("INSERT INTO Transactions (_fkAccounts, _Name, _Date, _Income) VALUES (1, 'Echo', DATE '2024-01-05', 1)");
  }
}

// A row posted so that it no longer passes the filter leaves the view at
// once: walks that change rows as they go (reconciling, applying due
// repeats) see the next row come up in its place.
TEST_F(DataSetTest, APostedRowThatFailsTheFilterLeavesTheView) {
  // Ten more account-1 rows, R10 to R19 dated 10 to 19 Feb, bring account 1 to 4 + 10 = 14 rows,
  // the count asserted below.
  for (int i = 10; i < 20; ++i)
    db_.Execute("INSERT INTO Transactions (_fkAccounts, _Name, _Date, _Income) VALUES (1, 'R" + std::to_string(i) +
                "', DATE '2024-02-" + std::to_string(i) + "', 1)");
  // Sixteen combinations: two orders, a window of 1 or 5 buffers, controls enabled or disabled,
  // and a filter on the _Reconciled flag or on _ReconciledDate.
  for (const char* index : {"UpDate", ""}) for (int buffers : {1, 5}) for (bool quiet : {false, true})
  for (bool dated : {false, true}) {
    SCOPED_TRACE(std::string(index) + " " + std::to_string(buffers) + (quiet ? " controls off" : "") +
                 (dated ? " dated" : ""));
    TZNTTable t;
    BindTable(t, "Transactions", index);
    t.SetFilter(dated ? "_ReconciledDate IS NULL AND _fkAccounts = 1" : "_fkAccounts = 1 AND _Reconciled = FALSE");
    t.SetFiltered(true);
    // A grid's window of rows, as the reconciliation listing has.
    fyn::TDataSource source(&t);
    fyn::TDataLink grid;
    grid.SetBufferCount(buffers);
    grid.SetDataSource(&source);
    t.Open();
    ASSERT_EQ(t.RecordCount(), 14);
    Names order;
    for (t.First(); !t.Eof(); t.Next()) order.push_back(Name(t));
    Names seen;
    if (quiet) t.DisableControls();
    t.First();
    // The loop never calls Next. It moves on only because each Post removes the edited row from
    // the filtered view; if the row stayed, the loop would not end.
    while (!t.Eof()) {
      seen.push_back(Name(t));
      t.Edit();
      if (dated) {
        t.FieldByName("_ReconciledDate").SetAsDateTime({fyn::EncodeDate(2024, 2, 1), 0});
      } else {
        t.FieldByName("_Reconciled").SetAsBoolean(true);
      }
      const std::string posted = Name(t);
      t.Post();
      // The row in view is the next one, not the one that left.
      if (!t.Eof()) {
        EXPECT_NE(Name(t), posted);
      }
    }
    if (quiet) t.EnableControls();
    // Each row once, in the table's order.
    EXPECT_EQ(seen, order);
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_TRUE(t.IsEmpty());
    // Clears both reconciliation columns, so the next combination starts with all 14 rows passing
    // either filter.
    db_.Execute("UPDATE Transactions SET _Reconciled = FALSE, _ReconciledDate = NULL");
  }
}

// No row has account 99, so the open dataset is at Bof and Eof together, and Last keeps Eof set.
TEST_F(DataSetTest, EmptyResultOpensAtBothEnds) {
  TZNTTable t;
  BindTable(t, "Transactions");
  t.SetFilter("_fkAccounts = 99");
  t.SetFiltered(true);
  t.Open();
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_TRUE(t.Bof());
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.RecordCount(), 0);
  t.Last();
  EXPECT_TRUE(t.Eof());
}

// ---- Editing

// A clone starts from the current row; the identity is still generated when
// it is posted, and without the switch a new row starts from its defaults.
TEST_F(DataSetTest, CopyOnAppendStartsTheNewRowFromTheCurrentOne) {
  // With CopyOnAppend, both Append and Insert start from Echo's values, and posting still
  // generates new _IDs above 7. The two posts bring the count to 9. With the switch off, a new row
  // starts with null fields.
  TZNTTable t;
  BindTable(t, "Transactions", "DownDate");
  t.Open();
  ASSERT_TRUE(t.Locate("_Name", {std::string("Echo")}));
  const int64_t account = t.FieldByName("_fkAccounts").AsInteger();
  const std::string date = t.FieldByName("_Date").AsString();
  t.SetCopyOnAppend(true);
  for (bool append : {true, false}) {
    SCOPED_TRACE(append ? "Append" : "Insert");
    ASSERT_TRUE(t.Locate("_Name", {std::string("Echo")}));
    if (append) t.Append(); else t.Insert();
    EXPECT_EQ(Name(t), "Echo");
    EXPECT_EQ(t.FieldByName("_fkAccounts").AsInteger(), account);
    EXPECT_EQ(t.FieldByName("_Date").AsString(), date);
    t.Post();
    EXPECT_GT(t.FieldByName("_ID").AsInteger(), 7);
    EXPECT_EQ(Name(t), "Echo");
  }
  EXPECT_EQ(t.RecordCount(), 9);
  t.SetCopyOnAppend(false);
  t.Append();
  EXPECT_TRUE(t.FieldByName("_Name").IsNull());
  EXPECT_TRUE(t.FieldByName("_fkAccounts").IsNull());
  t.Cancel();
  t.CheckInvariants();
}

// A new row posted through the dataset gets _ID 8, the next after the seven seeded rows. The
// trigger trims the trailing spaces of "Hotel  ". Deleting it brings the count back to 7.
TEST_F(DataSetTest, InsertEditAndDeleteGoThroughTheCursor) {
  TZNTTable t;
  BindTable(t, "Transactions", "DownDate");
  t.Open();
  t.Append();
  t.FieldByName("_fkAccounts").SetAsInteger(1);
  t.FieldByName("_Name").SetAsString("Hotel  ");
  t.FieldByName("_Date").SetAsDateTime({Day(2024, 1, 8), 0});
  t.FieldByName("_Expenditure").SetAsString("12.50");
  t.Post();
  // The identity and the trigger's trimming show in the row read back.
  EXPECT_EQ(t.FieldByName("_ID").AsInteger(), 8);
  EXPECT_EQ(Name(t), "Hotel");
  EXPECT_EQ(t.RecordCount(), 8);

  t.Edit();
  t.FieldByName("_Name").SetAsString("Hotel California");
  t.Post();
  ASSERT_TRUE(t.Locate("_ID", {int64_t{8}}));
  EXPECT_EQ(Name(t), "Hotel California");

  t.Delete();
  EXPECT_EQ(t.RecordCount(), 7);
  EXPECT_FALSE(t.Locate("_ID", {int64_t{8}}));
  t.CheckInvariants();
}

// Both amounts at 0 break the CHECK constraint, which raises engine error 1004. The dataset stays
// in Insert state with the typed values, so setting an income of 5 and posting again succeeds and
// makes 8 rows.
TEST_F(DataSetTest, AFailedPostKeepsTheRowBeingEdited) {
  TZNTTable t;
  BindTable(t, "Transactions");
  t.Open();
  t.Insert();
  t.FieldByName("_Name").SetAsString("Nothing");
  t.FieldByName("_Date").SetAsDateTime({Day(2024, 2, 1), 0});
  t.FieldByName("_Income").SetAsInteger(0);
  t.FieldByName("_Expenditure").SetAsInteger(0);
  try {
    t.Post();
    FAIL() << "the CHECK constraint Value let both amounts be 0";
  } catch (const EZNTError& e) {
    EXPECT_EQ(e.ErrorCode(), 1004);
  }
  EXPECT_EQ(t.State(), fyn::TDataSetState::Insert);
  EXPECT_EQ(Name(t), "Nothing");
  t.FieldByName("_Income").SetAsInteger(5);
  t.Post();
  EXPECT_EQ(t.RecordCount(), 8);
}

// Closing while inserting discards the unposted row, so reopening still shows 7 rows.
TEST_F(DataSetTest, ClosingWithAPendingInsertDiscardsIt) {
  TZNTTable t;
  BindTable(t, "Transactions");
  t.Open();
  t.Insert();
  t.FieldByName("_Name").SetAsString("Never");
  t.FieldByName("_Date").SetAsDateTime({Day(2024, 2, 1), 0});
  t.FieldByName("_Income").SetAsInteger(5);
  t.Close();
  t.Open();
  EXPECT_EQ(t.RecordCount(), 7);
  EXPECT_FALSE(t.Locate("_Name", {std::string("Never")}));
}

// Framework texts cover calls in the wrong state. Setting the table or database name on an open
// dataset is refused, and whitespace-only SQL counts as no statement.
TEST_F(DataSetTest, MisuseRaisesTheFrameworkTexts) {
  TZNTTable t;
  Bind(t);
  EXPECT_DB_ERROR(t.Open(), "Missing table name");
  t.SetTableName("Transactions");
  t.Open();
  EXPECT_DB_ERROR(t.FieldByName("_Name").SetAsString("x"), "Table is not in edit or insert mode");
  t.Edit();
  EXPECT_DB_ERROR(t.FieldByName("_ID").SetAsInteger(99), "Field '_ID' cannot be modified");
  t.Cancel();
  EXPECT_DB_ERROR(t.Locate("", {}), "No fields specified for locate");
  EXPECT_DB_ERROR(t.SetTableName("Accounts"), "Cannot perform this operation on an open dataset");
  EXPECT_DB_ERROR(t.SetDatabaseName("Other"), "Cannot perform this operation on an open dataset");
  TZNTQuery q;
  Bind(q);
  EXPECT_DB_ERROR(q.Open(), "No SQL statement specified");
  q.SQL().Add("   ");
  EXPECT_DB_ERROR(q.ExecSQL(), "No SQL statement specified");
  // An unknown table is the engine's error 401, converted.
  TZNTTable missing;
  BindTable(missing, "NoSuchTable");
  try {
    missing.Open();
    FAIL();
  } catch (const EZNTError& e) {
    EXPECT_EQ(e.ErrorCode(), 401);
    EXPECT_FALSE(missing.Active());
  }
}

// ---- Filters, locate, find

TEST_F(DataSetTest, RegisterFilterCountsTheAccountsRows) {
  TZNTTable t;
  BindTable(t, "Transactions", "DownDate");
  t.Open();
  // The filter can be set on an open dataset. In DownDate order, account 1 shows Gamma (5 Jan),
  // Alpha (3), Delta (2), Beta (1).
  t.SetFilter("_fkAccounts = 1");
  t.SetFiltered(true);
  EXPECT_EQ(t.RecordCount(), 4);
  EXPECT_EQ(Forward(t), (Names{"Gamma", "Alpha", "Delta", "Beta"}));
  // While Filtered is true, changing the text applies at once, and account 2 shows 3 rows.
  t.SetFilter("_fkAccounts = 2");
  EXPECT_EQ(t.RecordCount(), 3);
  t.SetFiltered(false);
  EXPECT_EQ(t.RecordCount(), 7);
  // A text that does not compile is the engine's filter error; the filter
  // that was in force stays.
  t.SetFiltered(true);
  try {
    t.SetFilter("_fkAccounts = = 1");
    FAIL();
  } catch (const EZNTError& e) {
    EXPECT_EQ(e.ErrorCode(), 1001);
  }
  t.CheckInvariants();
}

// The callback accepts names of five letters: Alpha, Gamma and Delta, but not Beta, Golf or
// Foxtrot. For Echo it throws, and the exception goes to the handler and counts as acceptance, so
// Echo shows as well. Locate searches only the accepted rows.
TEST_F(DataSetTest, FilterCallbackHidesRowsAndItsFailuresAcceptThem) {
  TZNTTable t;
  BindTable(t, "Transactions");
  std::vector<std::string> reported;
  fyn::TDataSet::SetExceptionHandler([&](const std::exception& e) { reported.push_back(e.what()); });
  t.SetOnFilterRecord([](fyn::TDataSet& ds, bool& accept) {
    const std::string name = ds.FieldByName("_Name").AsString();
    if (name == "Echo") throw std::runtime_error("callback failed");
    accept = name.size() == 5;
  });
  t.SetFiltered(true);
  t.Open();
  EXPECT_EQ(Forward(t), (Names{"Alpha", "Gamma", "Delta", "Echo"}));
  EXPECT_EQ(Backward(t), (Names{"Echo", "Delta", "Gamma", "Alpha"}));
  EXPECT_FALSE(reported.empty());
  EXPECT_TRUE(t.Locate("_Name", {std::string("Gamma")}));
  EXPECT_FALSE(t.Locate("_Name", {std::string("Golf")}));  // hidden by the callback
}

// In DownDate order Golf is followed by Foxtrot, then Gamma. A failed Locate keeps the position at
// Foxtrot, and Next goes on from there.
TEST_F(DataSetTest, LocateFindsTheRowOrLeavesThePosition) {
  TZNTTable t;
  BindTable(t, "Transactions", "DownDate");
  t.Open();
  ASSERT_TRUE(t.Locate("_ID", {int64_t{7}}));
  EXPECT_EQ(Name(t), "Golf");
  t.Next();
  EXPECT_EQ(Name(t), "Foxtrot");
  EXPECT_FALSE(t.Locate("_ID", {int64_t{77}}));
  EXPECT_EQ(Name(t), "Foxtrot");
  t.Next();  // and the dataset goes on from there
  EXPECT_EQ(Name(t), "Gamma");
  // Case and partial options, several fields, and an index (Name) or a scan.
  EXPECT_FALSE(t.Locate("_Name", {std::string("golf")}));
  EXPECT_TRUE(t.Locate("_Name", {std::string("golf")}, {.case_insensitive = true}));
  EXPECT_TRUE(t.Locate("_Name", {std::string("Fox")}, {.partial_key = true}));
  EXPECT_EQ(Name(t), "Foxtrot");
  // Field names separated by ";" take one value each, in order: account 1 and Delta give _ID 4.
  EXPECT_TRUE(t.Locate("_fkAccounts;_Name", {int64_t{1}, std::string("Delta")}));
  EXPECT_EQ(t.FieldByName("_ID").AsInteger(), 4);
  // Lookup reads without moving.
  std::vector<TVariant> found = t.Lookup("_ID", {int64_t{2}}, "_Name;_fkAccounts");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(std::get<std::string>(found[0]), "Beta");
  EXPECT_EQ(Name(t), "Delta");
  EXPECT_TRUE(t.Lookup("_ID", {int64_t{70}}, "_Name").empty());
}

// In UpDate order the rows run Beta, Delta, Alpha, Echo, Gamma, Foxtrot, Golf, and account 2 has
// Echo, Foxtrot and Golf. Find moves between these rows, while Next and Prior still see all 7.
TEST_F(DataSetTest, FindUsesTheFilterWithoutFilteringTheDataset) {
  TZNTTable t;
  BindTable(t, "Transactions", "UpDate");
  t.Open();
  t.SetFilter("_fkAccounts = 2");
  ASSERT_TRUE(t.FindFirst());
  EXPECT_EQ(Name(t), "Echo");
  ASSERT_TRUE(t.FindNext());
  EXPECT_EQ(Name(t), "Foxtrot");
  ASSERT_TRUE(t.FindLast());
  EXPECT_EQ(Name(t), "Golf");
  EXPECT_FALSE(t.FindNext());
  ASSERT_TRUE(t.FindPrior());
  EXPECT_EQ(Name(t), "Foxtrot");
  EXPECT_EQ(t.RecordCount(), 7);  // not filtered
  t.Prior();
  EXPECT_EQ(Name(t), "Gamma");  // the unfiltered neighbour
  // From a row the filter rejects, the next match is the one after it.
  ASSERT_TRUE(t.FindNext());
  EXPECT_EQ(Name(t), "Foxtrot");
  t.Prior();
  ASSERT_TRUE(t.FindPrior());
  EXPECT_EQ(Name(t), "Echo");
  t.CheckInvariants();
}

// ---- Index order, bookmarks, keys and ranges

TEST_F(DataSetTest, SwitchingTheIndexKeepsTheCurrentRowAndReversesTheOrder) {
  // In DownDate order, Delta follows Alpha. Switching to UpDate keeps Delta current, and Prior
  // twice from Alpha passes Delta to reach Beta.
  TZNTTable t;
  BindTable(t, "Transactions", "DownDate");
  t.Open();
  ASSERT_TRUE(t.Locate("_Name", {std::string("Alpha")}));
  t.Next();
  EXPECT_EQ(Name(t), "Delta");
  t.SetIndexName("UpDate");
  EXPECT_EQ(Name(t), "Delta");
  t.Next();
  EXPECT_EQ(Name(t), "Alpha");  // 2 Jan, then 3 Jan
  t.Prior();
  t.Prior();
  EXPECT_EQ(Name(t), "Beta");
  // Setting index field names clears IndexName but keeps the current row. A failed SetIndexName
  // leaves the order and the row unchanged.
  t.SetIndexFieldNames("_fkAccounts");
  EXPECT_EQ(t.IndexName(), "");
  EXPECT_EQ(Name(t), "Beta");
  EXPECT_EQ(t.RecordCount(), 7);
  EXPECT_DB_ERROR(t.SetIndexName("NoSuchIndex"), "Index 'NoSuchIndex' not found");
  EXPECT_EQ(Name(t), "Beta");
}

TEST_F(DataSetTest, BookmarksReturnToTheirRowAndCompareInIndexOrder) {
  TZNTTable t;
  BindTable(t, "Transactions", "DownDate");
  t.Open();
  t.First();
  const fyn::TBookmark golf = t.GetBookmark();
  // Three moves from Golf pass Foxtrot and Gamma to reach Echo. CompareBookmarks is negative when
  // the first bookmark comes earlier in the current order.
  t.MoveBy(3);
  const fyn::TBookmark echo = t.GetBookmark();
  EXPECT_EQ(Name(t), "Echo");
  t.Last();
  t.GotoBookmark(golf);
  EXPECT_EQ(Name(t), "Golf");
  EXPECT_LT(t.CompareBookmarks(golf, echo), 0);  // Golf (7 Jan) comes first going down
  EXPECT_GT(t.CompareBookmarks(echo, golf), 0);
  EXPECT_EQ(t.CompareBookmarks(echo, echo), 0);
  EXPECT_TRUE(t.BookmarkValid(echo));
  EXPECT_EQ(Name(t), "Golf");  // validating does not move
  // After the row is deleted, its bookmark is no longer valid and GotoBookmark raises "Record not
  // found".
  db_.Execute("DELETE FROM Transactions WHERE _Name = 'Echo'");
  EXPECT_FALSE(t.BookmarkValid(echo));
  EXPECT_DB_ERROR(t.GotoBookmark(echo), "Record not found");
  t.SetIndexName("UpDate");
  EXPECT_FALSE(t.BookmarkValid(golf));  // a bookmark of another order
}

TEST_F(DataSetTest, KeySearchOnTheActiveIndex) {
  TZNTTable t;
  // The Account index is keyed on _fkAccounts, so key values are account numbers.
  BindTable(t, "Transactions", "Account");
  t.Open();
  ASSERT_TRUE(t.FindKey({int64_t{2}}));
  EXPECT_EQ(t.FieldByName("_fkAccounts").AsInteger(), 2);
  const std::string at = Name(t);
  EXPECT_FALSE(t.FindKey({int64_t{9}}));
  EXPECT_EQ(Name(t), at);  // not found: the position stays
  // In SetKey state only the active index's fields can be written. GotoKey searches for the key
  // that was written and returns the dataset to Browse.
  t.SetKey();
  EXPECT_EQ(t.State(), fyn::TDataSetState::SetKey);
  EXPECT_DB_ERROR(t.FieldByName("_Name").SetAsString("x"), "Cannot access index field '_Name'");
  t.FieldByName("_fkAccounts").SetAsInteger(1);
  ASSERT_TRUE(t.GotoKey());
  EXPECT_EQ(t.State(), fyn::TDataSetState::Browse);
  EXPECT_EQ(t.FieldByName("_fkAccounts").AsInteger(), 1);
  // Two key values for a one-field index raise an error and leave the state at Browse.
  EXPECT_DB_ERROR(t.FindKey({int64_t{1}, int64_t{2}}), "Field index out of range");
  EXPECT_EQ(t.State(), fyn::TDataSetState::Browse);
  t.FindNearest({int64_t{2}});
  EXPECT_EQ(t.FieldByName("_fkAccounts").AsInteger(), 2);
  // Past the last key: the last row.
  t.FindNearest({int64_t{5}});
  EXPECT_TRUE(t.Eof());
}

// The range bounds are inclusive: 2 to 4 Jan in UpDate order keeps Delta (2), Alpha (3) and Echo
// (4).
TEST_F(DataSetTest, RangesLimitTheRowsUntilCancelled) {
  TZNTTable t;
  BindTable(t, "Transactions", "UpDate");
  t.Open();
  t.SetRange({TVariant{fyn::TDateTime{Day(2024, 1, 2), 0}}},
             {TVariant{fyn::TDateTime{Day(2024, 1, 4), 0}}});
  EXPECT_EQ(t.RecordCount(), 3);
  EXPECT_EQ(Forward(t), (Names{"Delta", "Alpha", "Echo"}));
  t.Last();
  t.CancelRange();
  EXPECT_EQ(Name(t), "Echo");  // the row stays current
  EXPECT_EQ(t.RecordCount(), 7);
  // Written with the key state: only a start.
  t.SetRangeStart();
  t.FieldByName("_Date").SetAsDateTime({Day(2024, 1, 6), 0});
  t.SetRangeEnd();
  t.ApplyRange();
  EXPECT_EQ(Forward(t), (Names{"Foxtrot", "Golf"}));
  t.EditRangeEnd();
  t.FieldByName("_Date").SetAsDateTime({Day(2024, 1, 6), 0});
  t.ApplyRange();
  EXPECT_EQ(Forward(t), (Names{"Foxtrot"}));
}

// register_ uses the Account index, so the master's _ID is matched against _fkAccounts. The first
// account has 4 rows and the second 3. Append takes _fkAccounts from the current master row, so
// India joins account 2 and makes it 4.
TEST_F(DataSetTest, DetailFollowsItsMaster) {
  TZNTTable accounts, register_;
  BindTable(accounts, "Accounts");
  BindTable(register_, "Transactions", "Account");
  fyn::TDataSource master(&accounts);
  register_.SetMasterSource(&master);
  register_.SetMasterFields("_ID");
  accounts.Open();
  register_.Open();
  EXPECT_EQ(register_.RecordCount(), 4);
  accounts.Next();
  EXPECT_EQ(register_.RecordCount(), 3);
  EXPECT_EQ(Name(register_), "Echo");
  register_.Append();
  EXPECT_EQ(register_.FieldByName("_fkAccounts").AsInteger(), 2);  // taken from the master
  register_.FieldByName("_Name").SetAsString("India");
  register_.FieldByName("_Date").SetAsDateTime({Day(2024, 1, 9), 0});
  register_.FieldByName("_Income").SetAsInteger(1);
  register_.Post();
  EXPECT_EQ(register_.RecordCount(), 4);
  accounts.First();
  EXPECT_EQ(register_.RecordCount(), 4);
  fyn::TDataSource detail(&register_);
  EXPECT_DB_ERROR(accounts.SetMasterSource(&detail), "Circular data links are not allowed");
}

TEST_F(DataSetTest, IndexDefsDescribeTheTablesIndexes) {
  TZNTTable t;
  BindTable(t, "Transactions");
  // On a closed table, UpdateIndexDefs opens it only for the call and leaves it closed.
  t.UpdateIndexDefs();  // closed: opened for the moment
  EXPECT_FALSE(t.Active());
  const fyn::TIndexDefs& defs = t.IndexDefs();
  // The five definitions are the primary key PK and the four indexes created in SetUp. Find
  // matches names regardless of case, and desc_fields lists the fields sorted in descending order.
  ASSERT_EQ(defs.Count(), 5);
  EXPECT_EQ(defs[0].name, "PK");
  EXPECT_TRUE(defs[0].primary);
  EXPECT_EQ(defs[0].fields, "_ID");
  const fyn::TIndexDef* down = defs.Find("downdate");
  ASSERT_NE(down, nullptr);
  EXPECT_FALSE(down->primary);
  EXPECT_EQ(down->fields, "_Date");
  EXPECT_EQ(down->desc_fields, "_Date");
  EXPECT_EQ(defs.FindByFields("_fkAccounts")->name, "Account");
}

// A name prefixed with a database reaches FynDB's table through the Configuration database.
// "Information.Tables" lists FynDB's two tables, and the list cannot be modified: Edit raises.
TEST_F(DataSetTest, TableNamesMayNameTheDatabaseOrTheInformationSchema) {
  TZNTTable t;
  t.SetSessionName("DataSets");
  t.SetDatabaseName("Config");
  t.SetTableName("FynDB.Transactions");
  t.Open();
  EXPECT_EQ(t.RecordCount(), 7);
  t.Close();
  TZNTTable info;
  BindTable(info, "Information.Tables");
  info.Open();
  EXPECT_EQ(info.RecordCount(), 2);
  EXPECT_FALSE(info.CanModify());
  EXPECT_THROW(info.Edit(), fyn::EDatabaseError);
}

// The database keeps the datasets open on it. Closing it closes them and unprepares the query,
// which empties that list. Opening a dataset again opens the database again.
TEST_F(DataSetTest, ClosingTheDatabaseClosesItsDatasets) {
  TZNTTable t;
  BindTable(t, "Transactions");
  TZNTQuery q;
  Bind(q);
  q.SQL().Add("SELECT * FROM Accounts");
  db_.Open();
  t.Open();
  q.Open();
  EXPECT_EQ(db_.DataSets().size(), 2u);
  db_.Close();
  EXPECT_FALSE(t.Active());
  EXPECT_FALSE(q.Active());
  EXPECT_FALSE(q.Prepared());
  EXPECT_EQ(db_.DataSets().size(), 0u);
  t.Open();  // and they open again
  EXPECT_EQ(t.RecordCount(), 7);
}

// BlockReadSize starts at 10 and is passed to the cursor as its read-ahead, and 0 is ignored. The
// calculated field's handler runs once for each of the 7 rows read. While the 40-buffer grid fills
// during Last, each read saw 40, and afterwards the read-ahead is back to 25.
TEST_F(DataSetTest, BlockReadSizeReachesTheCursor) {
  TZNTTable t;
  BindTable(t, "Transactions");
  EXPECT_EQ(t.BlockReadSize(), 10);
  // A calculated field shows what the cursor was told while rows were read.
  t.AddField("Seen", fyn::TFieldType::Integer, 0, fyn::TFieldKind::Calculated);
  std::vector<uint32_t> seen;
  t.OnCalcFields = [&](fyn::TDataSet&) { seen.push_back(t.Cursor()->ReadAhead()); };
  t.Open();
  EXPECT_EQ(t.Cursor()->ReadAhead(), 10u);
  t.SetBlockReadSize(25);
  EXPECT_EQ(t.Cursor()->ReadAhead(), 25u);
  t.SetBlockReadSize(0);  // ignored
  EXPECT_EQ(t.BlockReadSize(), 25);
  // While a grid's window of 40 buffers fills, the cursor reads at least 40.
  fyn::TDataSource source(&t);
  fyn::TDataLink grid;
  grid.SetBufferCount(40);
  grid.SetDataSource(&source);
  seen.clear();
  t.Last();
  ASSERT_EQ(seen.size(), 7u);
  for (uint32_t n : seen) EXPECT_EQ(n, 40u);
  EXPECT_EQ(t.Cursor()->ReadAhead(), 25u);
}

TEST_F(DataSetTest, BlobStreamsReadAndWriteMemoFields) {
  db_.Execute("CREATE TABLE Notes (_ID INTEGER, _Text CLOB, CONSTRAINT PK PRIMARY KEY (_ID))");
  db_.Execute("INSERT INTO Notes VALUES (1, 'first note')");
  TZNTTable t;
  BindTable(t, "Notes");
  t.Open();
  // A CLOB column maps to a Memo field. Write streams require Edit or Insert state, and non-blob
  // fields are refused.
  EXPECT_EQ(t.FieldByName("_Text").DataType(), fyn::TFieldType::Memo);
  {
    auto read = t.CreateBlobStream(t.FieldByName("_Text"), TZNTBlobStreamMode::Read);
    EXPECT_EQ(read->ReadAll(), "first note");
  }
  EXPECT_DB_ERROR(t.CreateBlobStream(t.FieldByName("_Text"), TZNTBlobStreamMode::Write),
                  "Table is not in edit or insert mode");
  EXPECT_DB_ERROR(t.CreateBlobStream(t.FieldByName("_ID"), TZNTBlobStreamMode::Read),
                  "Field '_ID' is not a blob field");
  t.Edit();
  {
    // ReadWrite mode keeps the existing text, so seeking to the end and writing appends to it. The
    // stream's block ends before Post.
    auto write = t.CreateBlobStream(t.FieldByName("_Text"), TZNTBlobStreamMode::ReadWrite);
    write->Seek(0, fyn::TSeekOrigin::End);
    write->WriteString(", amended");
  }
  t.Post();
  t.Close();
  t.Open();
  EXPECT_EQ(t.FieldByName("_Text").AsString(), "first note, amended");
}

// ---- Queries

TEST_F(DataSetTest, ExecutingASelectLeavesTheQueryOpenAndADeleteClosed) {
  // A SELECT run through ExecSQL leaves the query open on a read-only result. A DELETE returns its
  // row count, 3 for account 2, and leaves the query closed.
  TZNTQuery q;
  Bind(q);
  q.SQL().Add("SELECT DISTINCT _Name FROM Transactions");
  q.ExecSQL();
  ASSERT_TRUE(q.Active());
  EXPECT_EQ(q.RecordCount(), 7);
  EXPECT_EQ(q.FieldCount(), 1);
  EXPECT_FALSE(q.CanModify());
  q.Close();
  q.SQL().Clear();
  q.SQL().Add("DELETE FROM Transactions WHERE _fkAccounts = 2");
  EXPECT_EQ(q.ExecSQL(), 3);
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(q.RowsAffected(), 3);
  EXPECT_GE(q.ExecutionTime(), 0.0);
  // Opening a statement without a result runs nothing.
  q.SQL().Clear();
  q.SQL().Add("DELETE FROM Transactions");
  // Open refuses a statement without a result before running it, so 7 − 3 = 4 rows remain.
  EXPECT_DB_ERROR(q.Open(), "The statement does not return a result set");
  TZNTTable t;
  BindTable(t, "Transactions");
  t.Open();
  EXPECT_EQ(t.RecordCount(), 4);
  q.SQL().Clear();
  q.SQL().Add("SELECT * FROM Accounts");
  q.Open();
  EXPECT_DB_ERROR(q.ExecSQL(), "Cannot perform this operation on an open dataset");
}

// Output parameters of an INSERT receive the values stored (here trimmed by
// the table's trigger); input parameters keep what the caller gave.
TEST_F(DataSetTest, OutputParametersReceiveTheStoredValues) {
  // Input parameters keep the caller's values. The InputOutput parameter N receives the stored
  // "Kilo" after the trigger trims it. The Output parameter R sends nothing, so _Reference is
  // stored as null and R reads back null.
  TZNTQuery q;
  Bind(q);
  q.SQL().Add("INSERT INTO Transactions (_fkAccounts, _Name, _Reference, _Date) "
              "VALUES (:A, :N, :R, DATE '2024-02-01')");
  fyn::TParams& p = q.Params();
  p.ParamByName("A").SetValue(std::string("1"));
  p.ParamByName("N").SetValue(std::string("Kilo   "));
  p.ParamByName("N").SetParamType(fyn::TParamType::InputOutput);
  p.ParamByName("R").SetValue(std::string("ignored"));
  p.ParamByName("R").SetParamType(fyn::TParamType::Output);
  EXPECT_EQ(q.ExecSQL(), 1);
  EXPECT_EQ(std::get<std::string>(p.ParamByName("A").Value()), "1");
  EXPECT_EQ(std::get<std::string>(p.ParamByName("N").Value()), "Kilo");
  EXPECT_TRUE(p.ParamByName("R").IsNull()) << "an output parameter supplies no value";
  TZNTTable t;
  BindTable(t, "Transactions");
  t.Open();
  ASSERT_TRUE(t.Locate("_Name", {std::string("Kilo")}));
  EXPECT_TRUE(t.FieldByName("_Reference").IsNull());
}

TEST_F(DataSetTest, ChangingTheSQLClosesAndUnpreparesTheQuery) {
  TZNTQuery q;
  Bind(q);
  std::vector<std::string> events;
  q.BeforePrepare = [&](TZNTQuery&) { events.push_back("BeforePrepare"); };
  q.AfterPrepare = [&](TZNTQuery&) { events.push_back("AfterPrepare"); };
  q.BeforeUnPrepare = [&](TZNTQuery&) { events.push_back("BeforeUnPrepare"); };
  q.AfterUnPrepare = [&](TZNTQuery&) { events.push_back("AfterUnPrepare"); };
  // Parameter scanning skips quoted text and "--" comments, so only :Account is found, and it
  // becomes "?" in the prepared text. ParamByName matches regardless of case, and the parameter's
  // type is taken from the statement.
  q.SQL().Add("SELECT _Name FROM Transactions WHERE _fkAccounts = :Account");
  q.SQL().Add("AND _Name <> ':NotAParameter' -- :nor this");
  ASSERT_EQ(q.Params().Count(), 1);
  EXPECT_EQ(q.Params()[0].Name(), "Account");
  EXPECT_NE(q.PreparedText().find("_fkAccounts = ?"), std::string::npos);
  q.Params().ParamByName("account").SetValue(int64_t{2});
  q.Open();
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.Params()[0].DataType(), fyn::TFieldType::Integer);  // from the statement
  EXPECT_TRUE(q.Prepared());
  q.Close();
  EXPECT_TRUE(q.Prepared());  // closing keeps the preparation
  q.Open();
  // Changing the SQL closes and unprepares the query, which records exactly one prepare and
  // unprepare pair. Each :Account occurrence is a parameter, and the new one takes the old value 2
  // by name.
  q.SQL().Add("OR _fkAccounts = :Account + 0");
  EXPECT_FALSE(q.Active());
  EXPECT_FALSE(q.Prepared());
  ASSERT_EQ(q.Params().Count(), 2);
  EXPECT_EQ(std::get<int64_t>(q.Params()[1].Value()), 2);  // carried over by name
  EXPECT_EQ(events, (Names{"BeforePrepare", "AfterPrepare", "BeforeUnPrepare", "AfterUnPrepare"}));
  // With ParamCheck off, new SQL is not rescanned, so the two old parameters stay.
  q.SetParamCheck(false);
  q.SQL().Clear();
  q.SQL().Add("SELECT 1 AS One FROM Accounts");
  EXPECT_EQ(q.Params().Count(), 2);  // not rescanned
  q.Open();
  EXPECT_EQ(q.FieldByName("One").AsInteger(), 1);
}

TEST_F(DataSetTest, QueryParametersComeFromItsDataSource) {
  TZNTQuery accounts;
  Bind(accounts);
  accounts.SQL().SetText("SELECT _ID AS Account FROM Accounts ORDER BY _ID");
  fyn::TDataSource source(&accounts);
  TZNTQuery q;
  Bind(q);
  // An unbound :Account takes the value of the source dataset's field named Account. The source is
  // on its last account, which has 3 rows.
  q.SQL().SetText("SELECT COUNT(*) AS N FROM Transactions WHERE _fkAccounts = :Account");
  q.SetDataSource(&source);
  accounts.Open();
  accounts.Last();
  q.Open();
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 3);
  q.Close();
  q.Params()[0].SetValue(int64_t{1});  // bound explicitly: the source is not asked
  q.Open();
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 4);
  fyn::TDataSource own(&q);
  EXPECT_DB_ERROR(q.SetDataSource(&own), "Circular data links are not allowed");
}

// A SELECT reports two status messages, the start and the success text with 4 rows. Its
// RowsAffected is 4, and the generated plan names the table.
TEST_F(DataSetTest, QueryReportsProgressMessagesAndPlan) {
  TZNTQuery q;
  Bind(q);
  std::vector<std::string> status;
  q.OnStatusMessage = [&](TZNTQuery&, const std::string& text) { status.push_back(text); };
  q.SetGeneratePlan(true);
  q.SQL().Add("SELECT * FROM Transactions WHERE _fkAccounts = 1");
  q.ExecSQL();
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0], "Executing the SELECT statement...");
  EXPECT_EQ(status[1].rfind("The SELECT statement was executed successfully, 4 rows were affected", 0),
            0u)
      << status[1];
  EXPECT_NE(q.Plan().find("Transactions"), std::string::npos);
  EXPECT_EQ(q.RowsAffected(), 4);
}

// The error sits on the statement's second line, so Line is 2. The failed preparation leaves the
// query unprepared.
TEST_F(DataSetTest, SyntaxErrorsArriveAsTheEnginesError700) {
  TZNTQuery q;
  Bind(q);
  q.SQL().Add("SELECT *");
  q.SQL().Add("FROM Transactions WHERE _Name = = 'x'");
  try {
    q.Open();
    FAIL();
  } catch (const EZNTError& e) {
    EXPECT_EQ(e.ErrorCode(), 700);
    EXPECT_EQ(e.Line(), 2);
    EXPECT_FALSE(q.Prepared());
  }
}

// Single quotes are doubled. A control character is written outside the quotes as # plus its code,
// so a tab becomes #9. In the last case CR and LF stay inside the quoted text.
TEST(ZNTQuotedStr, QuotesAndWritesControlCharactersAsCodes) {
  EXPECT_EQ(ZNTQuotedStr("FynDB"), "'FynDB'");
  EXPECT_EQ(ZNTQuotedStr("O'Brien"), "'O''Brien'");
  EXPECT_EQ(ZNTQuotedStr(std::string("a\x01" "b")), "'a'+#1+'b'");
  EXPECT_EQ(ZNTQuotedStr("a\r\nb\tc"), "'a\r\nb'+#9+'c'");
}

}  // namespace
}  // namespace znt
