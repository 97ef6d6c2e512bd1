/*
 * Exercises the indexed local cursor over the Transactions table: index order, ranges, filters,
 * bookmarks, Locate and FindKey, inserts, updates and deletes, and row locks between two sessions.
 * CursorTest starts an engine in a fresh temporary folder, opens session A, creates the table and
 * its indexes from the catalog test utilities, and opens the table through A's database; OpenB
 * adds a second session on the same database. Each test stores rows through a table manager,
 * builds cursors over that table and walks them with IDs. RowLockTest also stores sixty rows,
 * opens B, and makes B's lock manager record its waits instead of sleeping them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/zntconsts.h"
#include "base/zntdatetime.h"
#include "base/znterror.h"
#include "catalog/tests/catalog_test_util.h"
#include "local/zntcursor.h"
#include "local/zntdbmgr.h"
#include "local/zntrow.h"
#include "local/zntsessionmgr.h"

namespace znt {
namespace {

namespace fs = std::filesystem;

// Uses EXPECT rather than ASSERT, so a date that cannot be encoded fails the test but still
// returns, with the value 0.
int32_t Day(int y, int m, int d) {
  int32_t out = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, out));
  return out;
}

// Returns the engine exception the action throws. If the action throws nothing, it records a
// failure and returns an exception with code 0, so any check the caller makes on the code fails as
// well.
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

// Columns of the program's Transactions table.
enum Col { kRowID, kID, kAccount, kType, kReference, kName, kDate, kIncome, kExpenditure };

// The program's Transactions table in a database of its own, with sessions
// that open it; each session has one table manager per open table.
class CursorTest : public ::testing::Test {
 protected:
  // The session owns everything it opens; db and table are non-owning pointers into it. A null
  // table tells TearDown that there is no table to close.
  struct TSession {
    std::unique_ptr<TZNTLocalSessionManager> session;
    TZNTLocalDatabaseManager* db = nullptr;
    TZNTTableManager* table = nullptr;
  };

  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in the buffer with a unique name and creates the
    // folder, so every test gets a database folder of its own.
    std::string templ = (fs::temp_directory_path() / "zntcursor-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    folder_ = templ;
    // The configuration path has to be set before Start, or the engine would place its files
    // outside the temporary folder.
    engine_.Settings().SetConfigPath(folder_);
    engine_.Start();
    a_ = Open("A");
    auto run = [&](const std::string& sql) { a_.db->PrepareStatement(sql)->Execute(); };
    // The table stays null while the schema is built, so if creation throws, TearDown does not try
    // to close a table that was never opened.
    a_.table = nullptr;
    // The table is created first and each of its indexes after it, each statement run on A's
    // database.
    run(test::kTransactions);
    for (const std::string& sql : test::TransactionsTable().indexes) run(sql);
    a_.table = &a_.db->OpenTable("Transactions");
  }
  void TearDown() override {
    // Order matters: tables are closed while their sessions still exist, sessions are destroyed
    // before the engine stops, and the folder is removed last. The error_code overload of
    // remove_all reports failure without throwing from TearDown.
    for (TSession* s : {&a_, &b_})
      if (s->table) s->db->CloseTable(*s->table);
    a_.session.reset();
    b_.session.reset();
    engine_.Stop();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Each session logs in and opens the Configuration database shared. FynDB is created only when
  // the configuration does not yet list it, so a second session opens the database the first one
  // created under folder_/Info.
  TSession Open(const std::string& name) {
    TSession s;
    s.session = std::make_unique<TZNTLocalSessionManager>(engine_);
    s.session->StartSession("host:1", name, "");
    s.session->Login("Administrator", "Quexpinado");
    auto& config = static_cast<TZNTLocalDatabaseManager&>(
        s.session->OpenDatabase("Configuration", TZNTOpenMode::Shared));
    if (s.session->ConfigManager()->Config().databases.Find("FynDB") == nullptr)
      config.PrepareStatement("CREATE DATABASE FynDB PATH '" + folder_ + "/Info'")->Execute();
    s.db = &static_cast<TZNTLocalDatabaseManager&>(
        s.session->OpenDatabase("FynDB", TZNTOpenMode::Shared));
    return s;
  }
  void OpenB() {
    b_ = Open("B");
    b_.table = &b_.db->OpenTable("Transactions");
  }

  // Stores a transaction through `table`; returns its row number.
  static uint32_t Add(TZNTTableManager& table, int account, const std::string& name, int32_t day,
                      int64_t income = 10000) {
    // Columns not set here keep whatever NewRow gives them. The tests expect _ID values 1, 2, 3 …
    // in insertion order, and Insert returns the new row's number.
    TZNTValues row = table.NewRow();
    row[kAccount].SetInteger(account);
    row[kName].SetString(name);
    row[kDate].SetDate(day);
    row[kIncome].SetDecimal(income);
    return table.Insert(row);
  }
  // 60 transactions: account 1 + i % 3, one every 5 days from 1 January 2026.
  void AddSixty() {
    // i % 3 gives 20 rows to each of accounts 1, 2 and 3. The dates are day offsets 0, 5, …, 295,
    // so both _ID and date rise together.
    for (int i = 0; i < 60; ++i)
      Add(*a_.table, 1 + i % 3, "Payee " + std::to_string(i), Day(2026, 1, 1) + 5 * i);
  }

  // Steps from First (or Last) until the move returns false and collects each _ID, which leaves
  // the cursor past the end it walked towards.
  static std::vector<int64_t> IDs(TZNTCursor& c, bool forward = true) {
    std::vector<int64_t> ids;
    for (bool on = forward ? c.First() : c.Last(); on; on = forward ? c.Next() : c.Prior())
      ids.push_back(c.CurrentRow().values[kID].AsBigInt());
    return ids;
  }

  std::string folder_;
  TZNTEngineManager engine_;
  TSession a_, b_;
};

TEST_F(CursorTest, ANewCursorComesInPrimaryKeyOrderAndSwitchesOrderKeepingItsRow) {
  Add(*a_.table, 1, "Zed", Day(2026, 3, 1));
  Add(*a_.table, 1, "amy", Day(2026, 1, 1));
  Add(*a_.table, 2, "Bob", Day(2026, 2, 1));
  // The cursor is writable and tied to session A. With no index chosen it follows the primary key.
  TZNTIndexedLocalCursor c(*a_.table, "Transactions", false, a_.session.get());
  EXPECT_EQ(c.ActiveIndex(), c.IndexNamed("PK"));
  EXPECT_EQ(IDs(c), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(IDs(c, false), (std::vector<int64_t>{3, 2, 1}));
  // After a full walk the cursor stands off one end of the rows.
  EXPECT_TRUE(c.Eof() || c.Bof());

  ASSERT_TRUE(c.SetToSequence(2));
  EXPECT_EQ(c.CurrentRow().values[kID].AsBigInt(), 2);
  // The Name index puts "amy" before "Bob" and "Zed", so its order ignores case. Row 2 ("amy")
  // stays current across the switch, and Next reaches "Bob".
  c.SetActiveIndex(c.IndexNamed("Name"));
  EXPECT_EQ(c.CurrentRow().values[kID].AsBigInt(), 2) << "the current row stays current";
  ASSERT_TRUE(c.Next());
  EXPECT_EQ(c.CurrentRow().values[kName].AsString(), "Bob");
  // Newest date first: 1 March (ID 1), 1 February (ID 3), 1 January (ID 2).
  c.SetActiveIndex(c.IndexNamed("DownDate"));
  EXPECT_EQ(IDs(c), (std::vector<int64_t>{1, 3, 2}));
  // -1 selects physical order, which here is insertion order.
  c.SetActiveIndex(-1);
  EXPECT_EQ(IDs(c), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(c.RowCount(), 3u);
}

TEST_F(CursorTest, ARangeOnDownDateCountsOneMonthAndEndsOnItsOldestRow) {
  AddSixty();
  TZNTIndexedLocalCursor c(*a_.table, "Transactions", false, nullptr);
  c.SetActiveIndex(c.IndexNamed("DownDate"));
  TZNTValues start, end;
  // Descending: the range runs from the newest to the oldest date.
  start.AddContained(TZNTDataType::Of(TZNTTypeCode::Date)).SetDate(Day(2026, 3, 31));
  end.AddContained(TZNTDataType::Of(TZNTTypeCode::Date)).SetDate(Day(2026, 3, 1));
  c.SetRange(start, end);
  // Rows every 5 days from 1 January: 2 March is day 60 after, so 2, 7 ...
  // 27 March: six rows.
  EXPECT_EQ(c.RowCount(), 6u);
  // In descending order Last is the oldest date in the range, 2 March (i = 12), and First is the
  // newest, 27 March (i = 17).
  ASSERT_TRUE(c.Last());
  EXPECT_EQ(c.CurrentRow().values[kDate].AsDate(), Day(2026, 3, 2));
  ASSERT_TRUE(c.First());
  EXPECT_EQ(c.CurrentRow().values[kDate].AsDate(), Day(2026, 3, 27));
  EXPECT_EQ(IDs(c).size(), 6u);
  // TotalRowCount ignores the range and counts all 60 rows.
  EXPECT_EQ(c.TotalRowCount(), 60u);
  c.CancelRange();
  EXPECT_EQ(c.RowCount(), 60u);
  c.CheckInvariants();
}

TEST_F(CursorTest, FilteredCountsAndMovesComeFromBitmapsUntilTheTableChanges) {
  AddSixty();
  TZNTIndexedLocalCursor c(*a_.table, "Transactions", false, nullptr);
  c.SetActiveIndex(c.IndexNamed("DownDate"));
  // Account 2 holds the rows with i % 3 == 1, 20 of them, and every one has income 10000, so the
  // filter admits 20.
  const int h = c.CreateFilter("_fkAccounts = 2 AND _Income > 0", TZNTFilterOptions{});
  c.ActivateFilter(h);
  auto& filter = static_cast<TZNTExprFilter&>(c.Filter(h));
  EXPECT_EQ(c.RowCount(), 20u);
  // Taken after the first count, so any later evaluation shows up as growth in this number.
  const uint64_t evaluations = filter.RowEvaluations();
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(c.RowCount(), 20u);
    std::vector<int64_t> ids = IDs(c);
    ASSERT_EQ(ids.size(), 20u);
    // DownDate puts the newest rows first, and dates rise with _ID, so the IDs must fall.
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i - 1], ids[i]) << "newest first";
    ASSERT_TRUE(c.SetToSequence(10));
    EXPECT_EQ(c.CurrentRow().values[kAccount].AsBigInt(), 2);
  }
  EXPECT_EQ(filter.RowEvaluations(), evaluations) << "no condition evaluated again";

  // Another session's insert that the filter admits is counted next time.
  OpenB();
  // B's account-2 row is dated 1 December, newer than every earlier row, so it becomes First. The
  // account-3 row must not raise the count.
  Add(*b_.table, 2, "From B", Day(2026, 12, 1));
  Add(*b_.table, 3, "Not for this filter", Day(2026, 12, 2));
  EXPECT_EQ(c.RowCount(), 21u);
  ASSERT_TRUE(c.First());
  EXPECT_EQ(c.CurrentRow().values[kName].AsString(), "From B");
  c.CheckInvariants();

  // The cursor's own insert updates its bitmaps for that one row.
  TZNTValues row = c.InitializeRow();
  row[kAccount].SetInteger(2);
  row[kName].SetString("Own");
  row[kDate].SetDate(Day(2025, 1, 1));
  row[kIncome].SetDecimal(50000);
  const uint64_t before = filter.RowEvaluations();
  c.InsertRow(row);
  // Exactly one condition evaluation, for the inserted row alone, with no recount of the table.
  EXPECT_EQ(filter.RowEvaluations(), before + 1);
  EXPECT_EQ(c.RowCount(), 22u);
  EXPECT_EQ(c.CurrentRow().values[kName].AsString(), "Own");
  // Dated 2025, the new row is older than every other row, so it sits at the end of DownDate
  // order.
  EXPECT_FALSE(c.Next()) << "the oldest row is the last in DownDate order";
  c.CheckInvariants();
}

TEST_F(CursorTest, SetToSequenceLandsWhereSteppingWouldOverManyLeaves) {
  // Enough rows for several leaves in every index, with shared keys (three
  // accounts, ten names) and a filter that skips most entries.
  a_.db->StartTransaction({});
  for (int i = 0; i < 900; ++i)
    Add(*a_.table, 1 + i % 3, "Payee " + std::to_string(i % 10), Day(2026, 1, 1) + i / 2);
  a_.db->Commit(false);
  TZNTIndexedLocalCursor c(*a_.table, "Transactions", false, nullptr);
  // Account 2 is i % 3 == 1, which gives 300 rows. Of those, the name "Payee 5" (i % 10 == 5)
  // falls on i ≡ 25 mod 30, which gives 30 rows, leaving 300 − 30 = 270.
  const int filter = c.CreateFilter("_fkAccounts = 2 AND _Name <> 'Payee 5'", TZNTFilterOptions{});
  for (const char* index : {"", "DownDate", "Name", "Account"}) {
    // The empty name stands for physical order (-1).
    c.SetActiveIndex(*index ? c.IndexNamed(index) : -1);
    for (bool filtered : {false, true}) {
      SCOPED_TRACE(std::string(index) + (filtered ? " filtered" : ""));
      if (filtered)
        c.ActivateFilter(filter);
      else
        c.DeactivateFilter(filter);
      const std::vector<int64_t> ids = IDs(c);
      const auto count = static_cast<uint32_t>(ids.size());
      ASSERT_EQ(count, filtered ? 270u : 900u);
      // The sequences cover both ends, the middle and the leaf-sized offsets, plus 0 and values
      // past the count, which must clamp.
      for (uint32_t s : {0u, 1u, 2u, 97u, count / 2, count / 2 + 1, count - 98, count - 1, count,
                         count + 7}) {
        ASSERT_TRUE(c.SetToSequence(s)) << s;
        // For example, s = 0 lands on row 1 and s = count + 7 lands on the last row.
        const uint32_t expected = std::clamp(s, 1u, count);
        EXPECT_EQ(c.CurrentRow().values[kID].AsBigInt(), ids[expected - 1]) << s;
        // And the cursor steps on from there in order.
        if (expected < count) {
          ASSERT_TRUE(c.Next());
          EXPECT_EQ(c.CurrentRow().values[kID].AsBigInt(), ids[expected]) << s;
        }
      }
    }
  }
}

TEST_F(CursorTest, AFilterAnsweredFromAnIndexCountsLiveRowsOnly) {
  // Rows deleted by the cursor and by another session stay in the row file
  // with their values until their place is taken again.
  AddSixty();
  TZNTIndexedLocalCursor c(*a_.table, "Transactions", false, nullptr);
  c.SetActiveIndex(-1);
  // In physical order row numbers match _IDs, so this deletes _IDs 2, 5 and 8.
  for (uint32_t n : {2u, 5u, 8u}) {
    ASSERT_TRUE(c.SetToRow(n));
    c.DeleteRow();
  }
  OpenB();
  b_.db->PrepareStatement("DELETE FROM Transactions WHERE _ID IN (11, 14)")->Execute();
  // Each call builds a fresh cursor in physical order (index < 0) or, for any other value, in
  // DownDate order, and checks that RowCount agrees with a full walk.
  auto seen = [&](const char* condition, int index) {
    TZNTIndexedLocalCursor v(*a_.table, "Transactions", false, nullptr);
    v.SetActiveIndex(index < 0 ? -1 : v.IndexNamed("DownDate"));
    v.ActivateFilter(v.CreateFilter(condition, TZNTFilterOptions{}));
    std::vector<int64_t> ids = IDs(v);
    EXPECT_EQ(v.RowCount(), ids.size()) << condition;
    return ids;
  };
  for (int index : {-1, 0}) {
    const std::vector<int64_t> indexed = seen("_fkAccounts = 2", index);
    // The account-2 _IDs are those ≡ 2 mod 3, so 2, 5, 8, 11 and 14 were all account 2: 20 − 5 =
    // 15 remain.
    EXPECT_EQ(indexed.size(), 20u - 5u);
    // "_fkAccounts + 0" selects the same rows through a different expression, so both forms must
    // return the same live _IDs.
    EXPECT_EQ(indexed, seen("_fkAccounts + 0 = 2", index));
    EXPECT_EQ(seen("_fkAccounts = 2 OR _fkAccounts = 3", index),
              seen("_fkAccounts + 0 <> 1", index));
  }
}

TEST_F(CursorTest, ABookmarkOnARowAnotherSessionDeletedLandsOnTheNextRow) {
  AddSixty();
  TZNTIndexedLocalCursor c(*a_.table, "Transactions", false, nullptr);
  c.SetActiveIndex(c.IndexNamed("UpDate"));
  ASSERT_TRUE(c.SetToSequence(10));
  // The bookmark holds the UpDate key plus the row id, so two values.
  const TZNTValues bookmark = c.Bookmark();
  ASSERT_EQ(bookmark.Count(), 2u) << "date and __RowID";
  const int64_t id = c.CurrentRow().values[kID].AsBigInt();
  c.First();
  EXPECT_TRUE(c.SetToBookmark(bookmark));
  EXPECT_EQ(c.CurrentRow().values[kID].AsBigInt(), id);

  OpenB();
  TZNTIndexedLocalCursor other(*b_.table, "Transactions", false, nullptr);
  other.SetActiveIndex(other.IndexNamed("UpDate"));
  // B positions on A's current row through A's own bookmark, then deletes it.
  ASSERT_TRUE(other.SetToBookmark(c.Bookmark()));
  other.DeleteRow();
  // The bookmarked row is gone, so the move reports false. It still lands on the next row in
  // UpDate order, which is id + 1 because dates rise with _ID.
  EXPECT_FALSE(c.SetToBookmark(bookmark));
  EXPECT_EQ(c.CurrentRow().values[kID].AsBigInt(), id + 1);
  EXPECT_EQ(c.RowCount(), 59u);
}

TEST_F(CursorTest, AnUpdateThatMovesTheRowKeepsItCurrent) {
  AddSixty();
  TZNTIndexedLocalCursor c(*a_.table, "Transactions", false, nullptr);
  c.SetActiveIndex(c.IndexNamed("DownDate"));
  ASSERT_TRUE(c.SetToSequence(30));
  TZNTValues row;
  // The false argument reads without taking an edit lock (RowLockTest shows that true takes one).
  c.GetCurrentRow(row, false);
  const int64_t id = row[kID].AsBigInt();
  // A date in 2030 is newer than every other row, so in DownDate order the row moves to the top.
  row[kDate].SetDate(Day(2030, 1, 1));
  c.UpdateRow(row);
  EXPECT_EQ(c.CurrentRow().values[kID].AsBigInt(), id);
  EXPECT_FALSE(c.Prior()) << "now the newest row";
  ASSERT_TRUE(c.First());
  EXPECT_EQ(c.CurrentRow().values[kID].AsBigInt(), id);

  // Deleting it leaves the cursor on the row that followed it.
  ASSERT_TRUE(c.SetToSequence(5));
  c.GetCurrentRow(row, true);
  ASSERT_TRUE(c.Next());
  const int64_t following = c.CurrentRow().values[kID].AsBigInt();
  // Returns to sequence 5 before deleting it, so the row read into `following` is the one that
  // should become current.
  c.Prior();
  c.DeleteRow();
  EXPECT_EQ(c.CurrentRow().values[kID].AsBigInt(), following);
  EXPECT_EQ(c.RowCount(), 59u);
}

TEST_F(CursorTest, LocateUsesAMatchingIndexOrScans) {
  Add(*a_.table, 1, "Smith", Day(2026, 1, 1));
  Add(*a_.table, 1, "smithers", Day(2026, 1, 2));
  Add(*a_.table, 1, "Jones", Day(2026, 1, 3));
  TZNTIndexedLocalCursor c(*a_.table, "Transactions", false, nullptr);
  // Only a case-insensitive search can use the Name index, and _Reference has no index, so both of
  // the other cases report -1.
  EXPECT_EQ(c.LocateIndex({"_Name"}, true), c.IndexNamed("Name"));
  EXPECT_EQ(c.LocateIndex({"_Name"}, false), -1);
  EXPECT_EQ(c.LocateIndex({"_Reference"}, true), -1);

  TZNTValues name;
  name.AddContained(TZNTDataType::VarChar(50)).SetString("SMITHERS");
  // Case-insensitive and whole-value: "SMITHERS" matches "smithers" (ID 2) but not "Smith".
  EXPECT_TRUE(c.Locate({"_Name"}, name, true, false));
  EXPECT_EQ(c.CurrentRow().values[kID].AsBigInt(), 2);
  // Case-sensitive: a scan, and no row is "SMITHERS"; the cursor stays.
  EXPECT_FALSE(c.Locate({"_Name"}, name, false, false));
  EXPECT_EQ(c.CurrentRow().values[kID].AsBigInt(), 2);
  name[0].SetString("jon");
  // Partial and case-insensitive: "jon" is a prefix of "Jones", ID 3.
  EXPECT_TRUE(c.Locate({"_Name"}, name, true, true));
  EXPECT_EQ(c.CurrentRow().values[kID].AsBigInt(), 3);
  TZNTValues id;
  id.AddContained(TZNTDataType::Of(TZNTTypeCode::Integer)).SetInteger(1);
  EXPECT_TRUE(c.Locate({"_ID"}, id, false, false));
  EXPECT_EQ(c.CurrentRow().values[kName].AsString(), "Smith");
  // An unknown column raises error 1002.
  EXPECT_EQ(ErrorOf([&] { c.Locate({"_Nope"}, id, false, false); }).ErrorCode(), 1002);

  // Find Row by Key over the active index, partially.
  c.SetActiveIndex(c.IndexNamed("Name"));
  name[0].SetString("smi");
  // "smi" matches both names, and "Smith" sorts before "smithers" in Name order, so the search
  // lands on "Smith".
  EXPECT_TRUE(c.FindKey(name, true, true));
  EXPECT_EQ(c.CurrentRow().values[kName].AsString(), "Smith");
  EXPECT_FALSE(c.FindKey(name, false, true));
}

TEST_F(CursorTest, PhysicalOrderSkipsDeletedRowsAndTheRecordFilterStepsOver) {
  for (int i = 0; i < 6; ++i) Add(*a_.table, 1, "P" + std::to_string(i), Day(2026, 1, 1 + i));
  TZNTIndexedLocalCursor c(*a_.table, "Transactions", false, nullptr);
  c.SetActiveIndex(-1);
  ASSERT_TRUE(c.SetToRow(3));
  c.DeleteRow();
  EXPECT_EQ(IDs(c), (std::vector<int64_t>{1, 2, 4, 5, 6}));
  // Row 3 is deleted, so positioning by row number fails, while sequence 3 counts live rows only
  // and reaches ID 4.
  EXPECT_FALSE(c.SetToRow(3));
  ASSERT_TRUE(c.SetToSequence(3));
  EXPECT_EQ(c.CurrentRow().values[kID].AsBigInt(), 4);

  // The record filter is applied as the cursor moves, so only even IDs appear in either direction.
  c.SetRecordFilter([](const TZNTValues& row) { return row[kID].AsBigInt() % 2 == 0; });
  EXPECT_EQ(IDs(c), (std::vector<int64_t>{2, 4, 6}));
  EXPECT_EQ(IDs(c, false), (std::vector<int64_t>{6, 4, 2}));
  c.SetRecordFilter([](const TZNTValues& row) { return row[kID].AsBigInt() == 1; });
  ASSERT_TRUE(c.Last()) << "backward first, then forward from the beginning";
  EXPECT_EQ(c.CurrentRow().values[kID].AsBigInt(), 1);
}

// Cursors of one table read their rows through the table's one reader: two
// stepped in turn, in opposite directions, each keep their own place.
TEST_F(CursorTest, TwoCursorsOfOneTableSteppedInTurnKeepTheirOwnRows) {
  AddSixty();
  TZNTIndexedLocalCursor up(*a_.table, "Transactions", false, nullptr);
  TZNTIndexedLocalCursor down(*a_.table, "Transactions", false, nullptr);
  up.SetActiveIndex(-1);
  down.SetActiveIndex(-1);
  std::vector<int64_t> ups, downs;
  // The loop runs while either cursor still has rows and moves them alternately, so each step of
  // one comes between steps of the other.
  for (bool a = up.First(), b = down.Last(); a || b;) {
    if (a) {
      ups.push_back(up.CurrentRow().values[kID].AsBigInt());
      a = up.Next();
    }
    if (b) {
      downs.push_back(down.CurrentRow().values[kID].AsBigInt());
      b = down.Prior();
    }
  }
  std::vector<int64_t> expected(60);
  for (int i = 0; i < 60; ++i) expected[static_cast<size_t>(i)] = i + 1;
  EXPECT_EQ(ups, expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(downs, expected);
}

TEST_F(CursorTest, ReadOnlyConstrainedAndNestedViewsAreRefused) {
  AddSixty();
  // This cursor is read-only and tied to A's session, so its refusal is written to that session's
  // log.
  TZNTIndexedLocalCursor ro(*a_.table, "Transactions", true, a_.session.get());
  ASSERT_TRUE(ro.First());
  TZNTValues row = ro.InitializeRow();
  EZNTException e = ErrorOf([&] { ro.InsertRow(row); });
  EXPECT_EQ(e.ErrorCode(), 1000);
  EXPECT_EQ(e.ErrorMessage(),
            "An error occurred with the cursor Transactions (An attempt was made to update a "
            "read-only cursor)");
  EXPECT_EQ(a_.session->Log()->ReadEvents().back().operation, op::InsertRow);

  TZNTIndexedLocalCursor c(*a_.table, "Transactions", false, nullptr);
  c.ActivateFilter(c.CreateFilter("_fkAccounts = 1", TZNTFilterOptions{}));
  // Constrained together with the active filter, so an insert must fall inside "_fkAccounts = 1".
  // Account 2 is refused with 1009.
  c.SetConstrained(true);
  row[kAccount].SetInteger(2);
  row[kDate].SetDate(Day(2026, 6, 1));
  row[kIncome].SetDecimal(100);
  EXPECT_EQ(ErrorOf([&] { c.InsertRow(row); }).ErrorCode(), 1009);
  row[kAccount].SetInteger(1);
  c.InsertRow(row);
  // 20 account-1 rows plus the one just inserted.
  EXPECT_EQ(c.RowCount(), 21u);

  EXPECT_EQ(ErrorOf([&] { c.CreateFilter("_fkAccounts = = 1", TZNTFilterOptions{}); })
                .ErrorCode(),
            1001);
  // kMaxViewNesting levels are accepted, and one more raises error 902.
  for (int i = 0; i < TZNTCursor::kMaxViewNesting; ++i) c.EnterView("V");
  EZNTException deep = ErrorOf([&] { c.EnterView("V7"); });
  EXPECT_EQ(deep.ErrorCode(), 902);
  EXPECT_EQ(deep.ErrorMessage(),
            "An error occurred with the view V7 (Views cannot be nested more than 6 levels deep)");
}

TEST_F(CursorTest, GetCurrentRowNoticesRowsGoneOrOutOfView) {
  AddSixty();
  TZNTIndexedLocalCursor c(*a_.table, "Transactions", false, nullptr);
  ASSERT_TRUE(c.SetToSequence(7));
  OpenB();
  TZNTIndexedLocalCursor other(*b_.table, "Transactions", false, nullptr);
  // Both cursors follow the primary key, so sequence 7 is the same row for A and for B.
  ASSERT_TRUE(other.SetToSequence(7));
  other.DeleteRow();
  TZNTValues row;
  // The same vanished row gives 1007 when read for editing and 1010 when read without a lock.
  EXPECT_EQ(ErrorOf([&] { c.GetCurrentRow(row, true); }).ErrorCode(), 1007);
  EXPECT_EQ(ErrorOf([&] { c.GetCurrentRow(row, false); }).ErrorCode(), 1010);
  ASSERT_TRUE(c.First());
  EXPECT_FALSE(c.Refresh()) << "nothing changed since";
  Add(*b_.table, 1, "New", Day(2026, 1, 1));
  // B's insert changed the table, so Refresh now reports a change.
  EXPECT_TRUE(c.Refresh());
}

TEST_F(CursorTest, CursorsOfOneSessionSeeEachOthersChangesBeforeTheyAreWritten) {
  // Exclusive mode keeps changes in the cache: the table's counter in the
  // files does not move, yet the other cursor must notice.
  a_.db->CloseTable(*a_.table);
  // The second argument opens the table exclusively.
  a_.table = &a_.db->OpenTable("Transactions", true);
  AddSixty();
  TZNTIndexedLocalCursor writer(*a_.table, "W", false, nullptr);
  TZNTIndexedLocalCursor reader(*a_.table, "R", false, nullptr);
  reader.ActivateFilter(reader.CreateFilter("_fkAccounts = 3", TZNTFilterOptions{}));
  EXPECT_EQ(reader.RowCount(), 20u);
  TZNTValues row = writer.InitializeRow();
  row[kAccount].SetInteger(3);
  row[kDate].SetDate(Day(2026, 5, 5));
  row[kIncome].SetDecimal(100);
  writer.InsertRow(row);
  EXPECT_EQ(reader.RowCount(), 21u);
  ASSERT_TRUE(writer.First());
  // In primary-key order First is ID 1, on account 1, so the reader's account-3 count stays 21.
  writer.DeleteRow();
  EXPECT_EQ(reader.RowCount(), 21u) << "the deleted row was account 1";
  // 61 rows after the insert, minus the deleted one.
  EXPECT_EQ(writer.RowCount(), 60u);
  reader.CheckInvariants();
}

// Row locks between two sessions of one process: their bytes in the row
// file keep the sessions apart as they would two processes.
class RowLockTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    AddSixty();
    OpenB();
    // B counts its waits instead of sleeping them.
    b_.db->LockManager()->SetSleepFunction([this](uint32_t ms) { b_waits_.push_back(ms); });
  }
  // B's UPDATE of the transaction with `_ID` `id`.
  void UpdateInB(int id, const std::string& name) {
    b_.db->PrepareStatement("UPDATE Transactions SET _Name = '" + name + "' WHERE _ID = " +
                            std::to_string(id))
        ->Execute();
  }
  std::string NameOf(TZNTCursor& c) { return c.CurrentRow().values[kName].AsString(); }
  std::vector<uint32_t> b_waits_;
};

TEST_F(RowLockTest, ARowAnotherSessionHoldsFailsAfterSixteenAttempts) {
  TZNTIndexedLocalCursor a(*a_.table, "A", false, a_.session.get());
  TZNTIndexedLocalCursor b(*b_.table, "B", false, b_.session.get());
  ASSERT_TRUE(a.First());
  ASSERT_TRUE(b.First());
  // A holds the first row, which is also B's current row.
  a.LockRow();
  TZNTValues row;
  EZNTException e = ErrorOf([&] { b.GetCurrentRow(row, true); });
  EXPECT_EQ(e.ErrorCode(), err::RowLock);
  EXPECT_EQ(e.ErrorMessage(), "Cannot lock the row in the table Transactions");
  // 16 attempts have 15 gaps between them, each recorded as 100 ms by B's sleep function.
  EXPECT_EQ(b_waits_, std::vector<uint32_t>(15, 100)) << "16 attempts, 100 ms before each retry";
  b_waits_.clear();
  EXPECT_EQ(ErrorOf([&] { UpdateInB(1, "Blocked"); }).ErrorCode(), err::RowLock);
  EXPECT_EQ(ErrorOf([&] { b.DeleteRow(); }).ErrorCode(), err::RowLock);
  // Another row is free, and so is this one once A lets it go.
  UpdateInB(2, "Free");
  a.UnlockRow();
  // B's edit read now succeeds. Cancelling it gives the edit lock back before B's own UPDATE of
  // the same row.
  b.GetCurrentRow(row, true);
  b.CancelRow();
  UpdateInB(1, "Changed");
  EXPECT_EQ(b_.table->RowLocks().Count(), 0u);
}

TEST_F(RowLockTest, AnEditLockLastsFromEditingToPostOrCancel) {
  TZNTIndexedLocalCursor a(*a_.table, "A", false, a_.session.get());
  ASSERT_TRUE(a.First());
  TZNTValues row;
  // Reading with true takes an edit lock that blocks B until UpdateRow or CancelRow.
  a.GetCurrentRow(row, true);
  EXPECT_EQ(ErrorOf([&] { UpdateInB(1, "B"); }).ErrorCode(), err::RowLock);
  row[kName].SetString("Posted");
  a.UpdateRow(row);
  EXPECT_EQ(a_.table->RowLocks().Count(), 0u) << "the post let the edit lock go";
  UpdateInB(1, "B");

  // Re-reads the row that B changed before editing it again.
  a.Refresh();
  a.GetCurrentRow(row, true);
  a.CancelRow();
  UpdateInB(1, "Again");

  // A row held with "Lock Row" outlives the edits made on it.
  a.Refresh();
  a.LockRow();
  a.GetCurrentRow(row, true);
  a.UpdateRow(row);
  EXPECT_EQ(ErrorOf([&] { UpdateInB(1, "B"); }).ErrorCode(), err::RowLock);
  // UnlockAllRows also lets go of locks taken with LockRow, which UpdateRow kept.
  a.UnlockAllRows();
  UpdateInB(1, "B");
}

TEST_F(RowLockTest, ClosingACursorUnlocksItsRows) {
  {
    // Two rows are locked, then the cursor goes out of scope at the closing brace. Its destructor
    // must free both rows for B.
    TZNTIndexedLocalCursor a(*a_.table, "A", false, a_.session.get());
    ASSERT_TRUE(a.First());
    a.LockRow();
    ASSERT_TRUE(a.Next());
    a.LockRow();
    EXPECT_EQ(ErrorOf([&] { UpdateInB(2, "B"); }).ErrorCode(), err::RowLock);
  }
  UpdateInB(1, "B");
  UpdateInB(2, "B");
}

TEST_F(RowLockTest, AChangeByAnotherSessionIsNeverAppliedToTheWrongRow) {
  TZNTIndexedLocalCursor a(*a_.table, "A", false, a_.session.get());
  ASSERT_TRUE(a.First());
  TZNTValues row;
  // Read without a lock, so B is free to delete the row underneath.
  a.GetCurrentRow(row, false);
  b_.db->PrepareStatement("DELETE FROM Transactions WHERE _ID = 1")->Execute();
  row[kName].SetString("Lost");
  EZNTException e = ErrorOf([&] { a.UpdateRow(row); });
  EXPECT_EQ(e.ErrorCode(), err::RowDeleted);
  EXPECT_EQ(e.ErrorMessage(), "The row has been deleted since last cached for the table Transactions");
  ASSERT_TRUE(a.First());
  EXPECT_EQ(a.CurrentRow().values[kID].AsBigInt(), 2);
  EXPECT_EQ(NameOf(a), "Payee 1") << "the row that followed stays as it was";
  // The refused update leaves no lock behind.
  EXPECT_EQ(a_.table->RowLocks().Count(), 0u);

  // With change detection, a row another session changed since it was read
  // is refused; without, the later change wins.
  a.GetCurrentRow(row, false);
  UpdateInB(2, "Theirs");
  // With change detection on, B's change made after A's read makes A's update fail with
  // RowModified. With it off, A's later update overwrites B's.
  a_.session->Options().record_change_detection = true;
  row[kName].SetString("Mine");
  EXPECT_EQ(ErrorOf([&] { a.UpdateRow(row); }).ErrorCode(), err::RowModified);
  a_.session->Options().record_change_detection = false;
  a.UpdateRow(row);
  a.Refresh();
  EXPECT_EQ(NameOf(a), "Mine");
}

TEST_F(RowLockTest, OptimisticEditingLocksOnlyForTheChange) {
  // Under the optimistic protocol an edit read takes no lock, so B's UPDATE succeeds while A is
  // editing.
  a_.session->Options().record_lock_protocol = TZNTRecordLockProtocol::Optimistic;
  TZNTIndexedLocalCursor a(*a_.table, "A", false, a_.session.get());
  ASSERT_TRUE(a.First());
  TZNTValues row;
  a.GetCurrentRow(row, true);
  UpdateInB(1, "Theirs") /* nothing held while A edits */;
  a_.session->Options().record_change_detection = true;
  // With detection on, A's second edit read sees that B changed the row after A's first read.
  EXPECT_EQ(ErrorOf([&] { a.GetCurrentRow(row, true); }).ErrorCode(), err::RowModified);
  a.Refresh();
  a.GetCurrentRow(row, true);
  row[kName].SetString("Mine");
  a.UpdateRow(row);
  EXPECT_EQ(a_.table->RowLocks().Count(), 0u);
}

TEST_F(RowLockTest, ARowThatLeftTheCursorsViewIsUnlockedWithError1010) {
  TZNTIndexedLocalCursor a(*a_.table, "A", false, a_.session.get());
  a.ActivateFilter(a.CreateFilter("_fkAccounts = 1", TZNTFilterOptions{}));
  ASSERT_TRUE(a.First());
  // B moves row 1 out of A's filter, so A's edit read fails and must leave no lock behind.
  b_.db->PrepareStatement("UPDATE Transactions SET _fkAccounts = 2 WHERE _ID = 1")->Execute();
  TZNTValues row;
  EZNTException e = ErrorOf([&] { a.GetCurrentRow(row, true); });
  EXPECT_EQ(e.ErrorCode(), err::RowNotVisible);
  EXPECT_EQ(e.ErrorMessage(), "The row is no longer visible in the table Transactions");
  EXPECT_EQ(a_.table->RowLocks().Count(), 0u);
  UpdateInB(1, "Free");
}

TEST_F(RowLockTest, InsideATransactionLocksLetGoAndRowsChangedStayUntilItEnds) {
  TZNTIndexedLocalCursor a(*a_.table, "A", false, a_.session.get());
  a_.db->StartTransaction({});
  ASSERT_TRUE(a.First());
  a.LockRow();
  a.UnlockRow();
  ASSERT_TRUE(a.Next());
  TZNTValues row;
  // Row 1 was locked and unlocked, row 2 was updated, and row 3 was read for editing and then
  // cancelled. Inside the transaction the first two locks are kept until it ends.
  a.GetCurrentRow(row, true);
  row[kName].SetString("In transaction");
  a.UpdateRow(row);
  ASSERT_TRUE(a.Next());
  a.GetCurrentRow(row, true);
  a.CancelRow();
  EXPECT_EQ(a_.table->KeptRowLocks().Count(), 2u) << "rows 1 and 2, not the cancelled row 3";
  EXPECT_EQ(a_.table->RowLocks().Count(), 0u);
  a_.table->CheckInvariants();

  TZNTIndexedLocalCursor b(*b_.table, "B", false, b_.session.get());
  ASSERT_TRUE(b.First());
  EXPECT_EQ(ErrorOf([&] { b.LockRow(); }).ErrorCode(), err::RowLock);
  // Row 3 was not kept, so B can lock it.
  ASSERT_TRUE(b.SetToSequence(3));
  b.LockRow();
  b.UnlockRow();

  // Commit releases every kept lock, and B then sees A's committed name on row 2.
  a_.db->Commit(false);
  EXPECT_EQ(a_.table->KeptRowLocks().Count(), 0u);
  ASSERT_TRUE(b.First());
  b.LockRow();
  ASSERT_TRUE(b.Next());
  EXPECT_EQ(NameOf(b), "In transaction");
  b.LockRow();
  b.UnlockAllRows();
}

TEST_F(RowLockTest, AStatementOverManyRowsFailsOnAHeldRowAndLeavesEveryOtherFree) {
  // A's lock manager also skips its sleeps, so any waits this test makes on A's side are instant.
  a_.db->LockManager()->SetSleepFunction([](uint32_t) {});
  TZNTIndexedLocalCursor a(*a_.table, "A", false, a_.session.get());
  auto update_in_b = [&](const std::string& where, const std::string& name = "Many") {
    b_.db->PrepareStatement("UPDATE Transactions SET _Name = '" + name + "' WHERE " + where)
        ->Execute();
  };
  // A row of A's outside the statement's rows does not stop it; one inside
  // does, after the usual attempts, and nothing of it is applied.
  ASSERT_TRUE(a.SetToSequence(30));
  a.LockRow();
  update_in_b("_ID <= 10");
  a.UnlockRow();
  ASSERT_TRUE(a.SetToSequence(5));
  a.LockRow();
  b_waits_.clear();
  // Row 5 lies inside the statement's rows, so the statement fails after the usual 15 waits.
  EXPECT_EQ(ErrorOf([&] { update_in_b("_ID > 1 AND _ID <= 20"); }).ErrorCode(), err::RowLock);
  EXPECT_EQ(b_waits_.size(), 15u);
  a.UnlockRow();
  a.Refresh();
  ASSERT_TRUE(a.SetToSequence(12));
  // Row 12 lies inside the failed statement's rows and kept its name, so no part of the statement
  // was applied.
  EXPECT_NE(NameOf(a), "Many") << "the failed statement changed nothing";

  // After a statement over many rows every row is free again, for A and
  // for B's own cursors.
  update_in_b("_ID <= 20");
  // Rows 1 and 20 were inside the statement, row 40 outside, and all three must be free to lock.
  for (int sequence : {1, 20, 40}) {
    ASSERT_TRUE(a.SetToSequence(static_cast<uint32_t>(sequence)));
    a.LockRow();
  }
  a.UnlockAllRows();
  TZNTIndexedLocalCursor b(*b_.table, "B", false, b_.session.get());
  ASSERT_TRUE(b.SetToSequence(50));
  b.LockRow();
  ASSERT_TRUE(a.SetToSequence(50));
  EXPECT_EQ(ErrorOf([&] { a.LockRow(); }).ErrorCode(), err::RowLock);
  // With one of B's own rows held, B's statement locks row by row, and A's
  // rows outside it stay A's.
  ASSERT_TRUE(a.SetToSequence(55));
  a.LockRow();
  update_in_b("_ID <= 10");
  EXPECT_EQ(b_.table->RowLocks().Count(), 1u);
  b.UnlockAllRows();
  a.UnlockAllRows();
  a_.table->CheckInvariants();
  b_.table->CheckInvariants();

  // Inside a database transaction the rows changed stay locked until it
  // ends, and only they: no range outlasts the statement.
  b_.db->StartTransaction({});
  // Inside B's transaction the updated rows 1–10 stay locked until commit, while row 30 outside
  // them is free.
  update_in_b("_ID <= 10", "In transaction");
  ASSERT_TRUE(a.SetToSequence(3));
  EXPECT_EQ(ErrorOf([&] { a.LockRow(); }).ErrorCode(), err::RowLock);
  ASSERT_TRUE(a.SetToSequence(30));
  a.LockRow();
  a.UnlockRow();
  b_.db->Commit(false);
  ASSERT_TRUE(a.SetToSequence(3));
  a.LockRow();
  a.UnlockRow();
}

}  // namespace
}  // namespace znt
