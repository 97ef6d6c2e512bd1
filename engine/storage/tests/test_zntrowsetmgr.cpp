// The row file: its header and row blocks byte for byte, every slot encoding,
// the free chain, the counters, navigation and read-ahead, the open checks,
// sessions sharing a file, and surviving crashes and full disks.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/zntcommon.h"
#include "base/zntcrypto.h"
#include "base/zntdatetime.h"
#include "base/zntenv.h"
#include "storage/tests/table_test_util.h"
#include "storage/zntfaultfilemgr.h"
#include "storage/zntmemfilemgr.h"
#include "storage/zntrowsetmgr.h"

namespace znt {
namespace {

using testing::FailedOnlyAJournalBlank;
using testing::MemoryFileBytes;
using testing::NoLiveJournal;
using testing::PatchFile;
using testing::RaisedBy;
using testing::TCountingFileManager;

// Every RowFileTest file and every crash test uses this one path, so Make, Reopen, the sessions
// and the journal checks all reach the same file.
const std::string kPath = "/Info/AnalysisCodes.ZNTTbl";
// Row block n starts at kBlock1 + (n - 1) * RowSize(). With 48-byte AnalysisCodes rows, block 2
// starts at kBlock1 + 48, which is where the free-chain test reads its link.
constexpr uint32_t kBlock1 = kZNTRowFileHeaderArea;

// Little-endian encoders for building expected bytes. Each returns exactly 2, 4 or 8 bytes, so
// several can be concatenated into a whole header or row image.
std::string LE16(uint16_t v) {
  std::string s(2, '\0');
  StoreLE16(s.data(), v);
  return s;
}
std::string LE32(uint32_t v) {
  std::string s(4, '\0');
  StoreLE32(s.data(), v);
  return s;
}
std::string LE64(uint64_t v) {
  std::string s(8, '\0');
  StoreLE64(s.data(), v);
  return s;
}
// These are the digest bytes as the header stores them. The offsets checked later need 16 of them
// per digest: 4 + 16 + 4 + 1 + 16 = 41, the change counter's offset.
std::string Digest(const TZNTDigest::TValue& d) { return std::string(d.begin(), d.end()); }

// The two-column table most tests use is an Integer __RowID and a VarChar(20) _ID, which gives
// 48-byte rows and an 88-byte header.
std::vector<TZNTRowsetColumn> AnalysisCodes() {
  return {{"__RowID", TZNTDataType::Of(TZNTTypeCode::Integer)}, {"_ID", TZNTDataType::VarChar(20)}};
}

// The signature and the default signature start out equal. The open-check test changes one or both
// of them on reopen to see which combinations are accepted.
TZNTTableFileSettings Settings(bool encrypted = false) {
  TZNTTableFileSettings s;
  s.table_name = "AnalysisCodes";
  s.encrypted = encrypted;
  s.signature_digest = s.default_signature_digest = TZNTDigest::Compute("engine signature");
  s.password_digest = TZNTDigest::Compute("engine password");
  return s;
}

// One value per column from text (nullopt: NULL).
TZNTValues ValuesOf(const TZNTRowLayout& layout,
                    const std::vector<std::optional<std::string>>& texts) {
  TZNTValues values;
  // A column is added for every layout column even when its text is missing or nullopt; such
  // columns stay NULL. The value list therefore always matches the layout's column count.
  for (size_t i = 0; i < layout.ColumnCount(); ++i) {
    TZNTValue& v = values.AddContained(layout.Column(i).type);
    if (i < texts.size() && texts[i]) v.SetString(*texts[i]);
  }
  return values;
}

// Inserts an AnalysisCodes row as one shared-mode batch.
TZNTRowsetManager::TInsertResult Insert(TZNTRowsetManager& m, const std::string& id,
                                        bool flush = false) {
  // BeginOperation and WriteChanges bracket the insert, so it reaches the file as one batch.
  // `flush` is passed through to WriteChanges.
  m.BeginOperation();
  // The row ID and the __RowID column value both come from the manager's counters. A fresh file
  // therefore gives rows 1, 2, 3… in insert order, and both values agree.
  auto r =
      m.InsertRow(m.NextRowID(), ValuesOf(m.Layout(), {std::to_string(m.NextRowIDValue()), id}));
  m.WriteChanges(flush);
  return r;
}
int32_t Update(TZNTRowsetManager& m, uint32_t row, const std::string& id, bool flush = false) {
  m.BeginOperation();
  // The row is read first so its __RowID value (column 0) is written back unchanged and only _ID
  // changes. The returned value is the row's new version.
  TZNTRowsetNavigator nav(m);
  EXPECT_TRUE(nav.SetToRow(row));
  const int32_t v = m.UpdateRow(row, ValuesOf(m.Layout(), {nav.Value(0).AsString(), id}));
  m.WriteChanges(flush);
  return v;
}
int32_t Delete(TZNTRowsetManager& m, uint32_t row, bool flush = false) {
  m.BeginOperation();
  // DeleteRow also returns a version: the versions test expects 3 after an insert and an update.
  const int32_t v = m.DeleteRow(row);
  m.WriteChanges(flush);
  return v;
}

// Everything a reader can see of a row file.
struct TSnapshot {
  // A snapshot holds the header counters plus each live row in navigation order. The defaulted ==
  // compares everything, so crash tests can match the reopened file against a reference state.
  uint32_t row_count = 0;
  uint32_t next_new = 0;
  uint32_t first_free = 0;
  std::vector<std::string> rows;  // "number id version | values"
  bool operator==(const TSnapshot&) const = default;
};
// Lets gtest print a whole snapshot when an EXPECT on TSnapshot fails.
std::ostream& operator<<(std::ostream& os, const TSnapshot& s) {
  os << "count " << s.row_count << ", next new " << s.next_new << ", first free " << s.first_free
     << " [";
  for (const std::string& r : s.rows) os << r << "; ";
  return os << "]";
}
TSnapshot Snap(TZNTRowsetManager& m) {
  // next_new and first_free are read from the header, not from walking the blocks, so a wrong
  // header shows up even when the rows look right.
  TSnapshot s{m.RowCount(), m.Header().next_new_block, m.Header().first_free_block, {}};
  TZNTRowsetNavigator nav(m);
  // The navigator skips deleted blocks, so a deleted row number never appears in a snapshot.
  for (bool found = nav.First(); found; found = nav.Next()) {
    std::string r = std::to_string(nav.RowNumber()) + " " + std::to_string(nav.RowID()) + " " +
                    std::to_string(nav.Version()) + " |";
    // A NULL value prints as "NULL", so a NULL and an empty string give different snapshots.
    for (size_t i = 0; i < m.Layout().ColumnCount(); ++i)
      r += " " + (nav.Value(i).IsNull() ? std::string("NULL") : nav.Value(i).AsString());
    s.rows.push_back(r);
  }
  return s;
}
std::vector<std::string> Ids(TZNTRowsetManager& m) {
  std::vector<std::string> ids;
  TZNTRowsetNavigator nav(m);
  // Collects only column 1 (_ID) in block order, which is the order the navigation tests expect.
  for (bool found = nav.First(); found; found = nav.Next()) ids.push_back(nav.Value(1).AsString());
  return ids;
}

// Each test gets a fresh in-memory file manager. Make creates the file through it. Reopen opens
// the same path through any manager, such as a counting wrapper around memory_.
class RowFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<TZNTRowsetManager> Make(std::vector<TZNTRowsetColumn> columns = AnalysisCodes(),
                                          TZNTTableFileSettings settings = Settings()) {
    auto m = std::make_unique<TZNTRowsetManager>(memory_, kPath, settings, std::move(columns));
    m->CreateTableFile(false);
    return m;
  }
  std::unique_ptr<TZNTRowsetManager> Reopen(TZNTFileManager& files,
                                            std::vector<TZNTRowsetColumn> columns = AnalysisCodes(),
                                            TZNTTableFileSettings settings = Settings()) {
    auto m = std::make_unique<TZNTRowsetManager>(files, kPath, settings, std::move(columns));
    m->OpenTableFile(false, false);
    return m;
  }
  std::string Bytes() { return MemoryFileBytes(memory_, kPath); }

  TZNTMemoryFileManager memory_;
};

// ---------------------------------------------------------------------------
// Layout and bytes

TEST(RowLayoutTest, RowSizeAndHeaderLengthFollowTheColumns) {
  // The expected sizes are the byte sums in the case comments rounded up to a multiple of 8. For
  // rows 45 becomes 48; for headers 83 becomes 88. A row is a 17-byte block header plus one slot
  // per stored column, and each slot is a has-value byte plus its data.
  const auto integer = TZNTDataType::Of(TZNTTypeCode::Integer);
  const auto boolean = TZNTDataType::Of(TZNTTypeCode::Boolean);
  struct Case {
    const char* name;
    std::vector<TZNTRowsetColumn> columns;
    uint32_t row_size, header_length;
  };
  std::vector<TZNTRowsetColumn> many = {{"__RowID", integer}};
  // Ten Boolean slots of 2 bytes each give 17 + 5 + 20 = 42, so the row is 48 bytes. Eleven 4-byte
  // counters take 75 + 44 = 119, so the header is 120 bytes.
  for (int i = 0; i < 10; ++i) many.push_back({"_B" + std::to_string(i), boolean});
  const Case cases[] = {
      {"AnalysisCodes", AnalysisCodes(), 48, 88},  // 17 + 5 + 23 = 45; 54 + 21 + 8 = 83
      {"Integer and Decimal",
       {{"__RowID", integer}, {"_N", integer}, {"_Amount", TZNTDataType::Decimal(2)}},
       40,
       88},  // 17 + 5 + 5 + 9 = 36
      {"BLOB slot of 9", {{"__RowID", integer}, {"_Memo", TZNTDataType::Blob()}}, 32, 88},
      {"computed column has no slot",
       {{"__RowID", integer}, {"_C", TZNTDataType::FixedChar(3)}, {"_X", integer, true}},
       32,
       88},  // 17 + 5 + 4 = 26; the counter area still counts 3 columns
      {"GUID", {{"__RowID", integer}, {"_G", TZNTDataType::Guid()}}, 64, 88},
      {"__RowID alone", {{"__RowID", integer}}, 24, 80},
      {"eleven columns", many, 48, 120},  // 17 + 5 + 20 = 42; 75 + 44 = 119
  };
  for (const Case& c : cases) {
    TZNTRowLayout layout(c.columns);
    EXPECT_EQ(layout.RowSize(), c.row_size) << c.name;
    EXPECT_EQ(layout.HeaderLength(), c.header_length) << c.name;
  }
  // In the computed-column case, column 1 starts after the 17-byte block header and the 5-byte
  // __RowID slot, at 22. Column 2 is computed and has no slot.
  TZNTRowLayout computed(cases[3].columns);
  EXPECT_EQ(computed.SlotOffset(1), 22u);
  EXPECT_FALSE(computed.HasSlot(2));
}

TEST_F(RowFileTest, ANewFileIsItsHeaderAndTheFirstRowLandsAtTheHeaderArea) {
  // A fixed clock makes the creation timestamp known, so the header can be compared byte for byte.
  const int64_t now = EncodeTimestamp(739000, 45296789);
  TZNTFixedClock clock(now);
  auto m = Make();
  std::string b = Bytes();
  ASSERT_EQ(b.size(), 88u);
  const TZNTTableFileSettings s = Settings();
  // Field by field this is 4 + 16 + 4 + 1 + 16 bytes, which puts the change counter at 41. After
  // it come the first free block at 45, the next new block at 49, the write-in-progress byte at
  // 53, the row count at 54, the largest __RowID at 58, the last row ID at 62, a byte at 66, the
  // timestamp at 67, one 4-byte counter per column from 75, and zero padding up to 88.
  const std::string header = LE32(1) + Digest(s.signature_digest) + LE32(0) + '\0' +
                             Digest(s.password_digest) + LE32(1) /* counter */ + LE32(0) + LE32(1) +
                             '\0' + LE32(0) + LE32(0) + LE32(0) + '\0' + LE64(now) + LE32(0) +
                             LE32(0) + std::string(5, '\0');
  EXPECT_EQ(b, header);
  EXPECT_EQ(m->Header().next_new_block, 1u);
  EXPECT_EQ(m->RowCount(), 0u);

  const auto r = Insert(*m, "GROCERIES");
  EXPECT_EQ(r.row_number, 1u);
  EXPECT_EQ(r.version, 1);
  b = Bytes();
  // The first row grows the file from 88 bytes to the whole header area plus one block. Everything
  // between the header and block 1 is zeros.
  ASSERT_EQ(b.size(), kBlock1 + 48u);
  EXPECT_EQ(b.substr(88, kBlock1 - 88), std::string(kBlock1 - 88, '\0'));
  // The 17-byte block header is a 4-byte link, a status byte and three 4-byte fields; offset 9 is
  // the version, as the wrap test patches it. Then come the __RowID slot (has-value byte, 1) and
  // the _ID slot (has-value byte, length 9, text padded to 20), and 3 bytes of padding bring the
  // row to 48.
  const std::string row = LE32(0) + '\0' + LE32(1) + LE32(1) + LE32(0) + '\x01' + LE32(1) + '\x01' +
                          LE16(9) + "GROCERIES" + std::string(11, '\0') + std::string(3, '\0');
  EXPECT_EQ(b.substr(kBlock1), row);
  // One insert moves the change counter from 1 to 2 and the next new block from 1 to 2.
  EXPECT_EQ(LoadLE32(b.data() + 41), 2u);  // change counter
  EXPECT_EQ(LoadLE32(b.data() + 49), 2u);  // next new block
  EXPECT_EQ(LoadLE32(b.data() + 54), 1u);  // row count
  EXPECT_EQ(LoadLE32(b.data() + 58), 1u);  // largest __RowID
  EXPECT_EQ(LoadLE32(b.data() + 62), 1u);  // last row ID
  EXPECT_EQ(m->HeaderTimestamp(), now);
}

TEST_F(RowFileTest, SystemAndTemporaryTablesDifferInPlaceAndDurability) {
  // A system table puts block 1 at kZNTSystemHeaderArea instead. Its _ID text sits 25 bytes in: 17
  // for the block header, 5 for the __RowID slot, then the has-value byte and the 2-byte length.
  TZNTTableFileSettings system = Settings();
  system.system_table = true;
  auto m = Make(AnalysisCodes(), system);
  Insert(*m, "A");
  EXPECT_EQ(Bytes().size(), kZNTSystemHeaderArea + 48u);
  EXPECT_EQ(Bytes().substr(kZNTSystemHeaderArea + 25, 1), "A");
  m->CloseTableFile();
  memory_.DeleteFile(kPath);

  TZNTTableFileSettings temporary = Settings();
  temporary.temporary = true;
  TCountingFileManager counting(memory_);
  // The temporary table runs through a counting manager. It opens exclusive, flushes only when
  // WriteChanges asks, and closing it removes both the table file and its journal.
  TZNTRowsetManager t(counting, kPath, temporary, AnalysisCodes());
  t.CreateTableFile(false);
  EXPECT_EQ(t.Mode(), TZNTTableFileMode::Exclusive);
  for (const char* id : {"A", "B"}) t.InsertRow(t.NextRowID(), ValuesOf(t.Layout(), {"1", id}));
  t.WriteChanges(true);
  EXPECT_EQ(counting.Flushes(), 2u);  // only where the caller asked: nothing for the journal
  t.CloseTableFile();
  EXPECT_FALSE(memory_.FileExists(kPath));
  EXPECT_FALSE(memory_.FileExists(t.JournalPath()));
}

TEST_F(RowFileTest, EveryTypeHasItsSlotEncoding) {
  // A GUID slot holds the 38-character text as given, right after its has-value byte.
  const std::string guid = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
  struct Case {
    const char* name;
    TZNTDataType type;
    std::function<void(TZNTValue&)> set;  // leaves the value NULL when empty
    std::string slot;                     // has-value byte and data area
  };
  using TC = TZNTTypeCode;
  const auto day_to_second = TZNTDataType::Interval(TC::DayTimeInterval, 240);
  const auto year_to_month = TZNTDataType::Interval(TC::YearMonthInterval, kIntervalYearToMonth);
  // Fixed-length text is padded with spaces and fixed-length bytes with zeros. Variable-length
  // kinds store a 2-byte length, then the data padded to the declared size. Numbers are
  // little-endian: Decimal(2) -12.34 is stored as the 8-byte integer -123400, and Float as its
  // IEEE bit pattern. A NULL slot is all zeros, has-value byte included.
  const Case cases[] = {
      {"VarChar", TZNTDataType::VarChar(5), [](TZNTValue& v) { v.SetString("abc"); },
       std::string("\x01") + LE16(3) + "abc" + std::string(2, '\0')},
      {"Char", TZNTDataType::FixedChar(5), [](TZNTValue& v) { v.SetString("ab"); },
       "\x01"
       "ab   "},
      {"GUID", TZNTDataType::Guid(), [&](TZNTValue& v) { v.SetString(guid); }, "\x01" + guid},
      {"VarByte", TZNTDataType::VarByte(4), [](TZNTValue& v) { v.SetBytes("\x01\x02"); },
       std::string("\x01") + LE16(2) + "\x01\x02" + std::string(2, '\0')},
      {"Byte", TZNTDataType::FixedByte(4), [](TZNTValue& v) { v.SetBytes("\x07"); },
       std::string("\x01\x07\0\0\0", 5)},
      {"Boolean true", TZNTDataType::Of(TC::Boolean), [](TZNTValue& v) { v.SetBoolean(true); },
       "\x01\x01"},
      {"Boolean false", TZNTDataType::Of(TC::Boolean), [](TZNTValue& v) { v.SetBoolean(false); },
       std::string("\x01\0", 2)},
      {"SmallInt", TZNTDataType::Of(TC::SmallInt), [](TZNTValue& v) { v.SetSmallInt(-2); },
       "\x01" + LE16(0xFFFE)},
      {"Integer", TZNTDataType::Of(TC::Integer), [](TZNTValue& v) { v.SetInteger(258); },
       "\x01" + LE32(258)},
      {"BigInt", TZNTDataType::Of(TC::BigInt), [](TZNTValue& v) { v.SetBigInt(-(1LL << 40)); },
       "\x01" + LE64(static_cast<uint64_t>(-(1LL << 40)))},
      {"Float", TZNTDataType::Of(TC::Float), [](TZNTValue& v) { v.SetFloat(1.5); },
       "\x01" + LE64(std::bit_cast<uint64_t>(1.5))},
      {"Decimal", TZNTDataType::Decimal(2), [](TZNTValue& v) { v.SetString("-12.34"); },
       "\x01" + LE64(static_cast<uint64_t>(int64_t{-123400}))},
      {"Date", TZNTDataType::Of(TC::Date), [](TZNTValue& v) { v.SetDate(738000); },
       "\x01" + LE32(738000)},
      {"Time", TZNTDataType::Of(TC::Time), [](TZNTValue& v) { v.SetTime(3723004); },
       "\x01" + LE32(3723004)},
      {"Timestamp", TZNTDataType::Of(TC::Timestamp),
       [](TZNTValue& v) { v.SetTimestamp(EncodeTimestamp(738000, 1000)); },
       "\x01" + LE64(static_cast<uint64_t>(EncodeTimestamp(738000, 1000)))},
      {"year-month interval", year_to_month, [](TZNTValue& v) { v.SetInterval(14); },
       "\x01" + LE32(14)},
      {"day-time interval", day_to_second, [](TZNTValue& v) { v.SetInterval(90061007); },
       "\x01" + LE64(90061007)},
      {"NULL VarChar", TZNTDataType::VarChar(3), nullptr, std::string(6, '\0')},
      {"NULL Integer", TZNTDataType::Of(TC::Integer), nullptr, std::string(5, '\0')},
  };
  // Each case uses a fresh file with a two-column table, so the tested slot always starts at
  // kBlock1 + 22 and the file is exactly one row long.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZNTMemoryFileManager files;
    TZNTRowsetManager m(files, kPath, Settings(),
                        {{"__RowID", TZNTDataType::Of(TC::Integer)}, {"_X", c.type}});
    m.CreateTableFile(false);
    TZNTValues values;
    values.AddContained(TZNTDataType::Of(TC::Integer)).SetInteger(1);
    // Strict like the slot, so both pad fixed-length values alike.
    TZNTValue& x = values.AddContained(c.type, TZNTValueKind::Value, "", true);
    if (c.set) c.set(x);
    m.InsertRow(m.NextRowID(), values);
    m.WriteChanges(false);
    const std::string b = MemoryFileBytes(files, kPath);
    EXPECT_EQ(b.substr(kBlock1 + 22, c.slot.size()), c.slot);
    EXPECT_EQ(b.size(), kBlock1 + m.RowSize());

    // A second manager reopens the file and reads the row back, so each encoding must round-trip:
    // nullness, text form and comparison must all match the value that was written.
    TZNTRowsetManager again(files, kPath, Settings(),
                            {{"__RowID", TZNTDataType::Of(TC::Integer)}, {"_X", c.type}});
    again.OpenTableFile(false, true);
    TZNTRowsetNavigator nav(again);
    ASSERT_TRUE(nav.First());
    EXPECT_EQ(nav.Value(1).IsNull(), x.IsNull());
    EXPECT_EQ(nav.Value(1).AsString(), x.AsString());
    EXPECT_EQ(CompareValues(nav.Value(1), x), 0);
  }
}

TEST_F(RowFileTest, BlobSlotsHoldTheChainReference) {
  // A CLOB column gets the 9-byte BLOB slot: a has-value byte and two 4-byte fields.
  auto m =
      Make({{"__RowID", TZNTDataType::Of(TZNTTypeCode::Integer)}, {"_Memo", TZNTDataType::Clob()}});
  m->BeginOperation();
  const auto r = m->InsertRow(m->NextRowID(), ValuesOf(m->Layout(), {"1", std::nullopt}));
  // Setting the reference {7, 300} makes the slot bytes 01, LE32(7), LE32(300).
  m->SetBlobReference(r.row_number, 1, {7, 300}, true);
  m->WriteChanges(false);
  EXPECT_EQ(Bytes().substr(kBlock1 + 22, 9), "\x01" + LE32(7) + LE32(300));

  // Update sends the text "ignored" for the BLOB column, but the slot keeps its chain reference.
  Update(*m, 1, "ignored");  // an update keeps the reference
  TZNTRowsetNavigator nav(*m);
  ASSERT_TRUE(nav.First());
  EXPECT_EQ(nav.BlobReference(1), (TZNTBlobRef{7, 300}));
  EXPECT_FALSE(nav.Value(1).IsNull());
  EXPECT_EQ(nav.Value(1).AsString(), "");  // the contents live in the blob file

  // A deleted row's chain goes to the row that reuses its block, emptied.
  Delete(*m, 1);
  // The new row takes block 1 from the free chain. It inherits chain 7 with length 0, and the
  // value then reads as NULL.
  m->BeginOperation();
  EXPECT_EQ(m->InsertRow(m->NextRowID(), ValuesOf(m->Layout(), {"2", std::nullopt})).row_number,
            1u);
  m->WriteChanges(false);
  ASSERT_TRUE(nav.First());
  EXPECT_EQ(nav.BlobReference(1), (TZNTBlobRef{7, 0}));
  EXPECT_TRUE(nav.Value(1).IsNull());
  // VerifyInvariants returns an empty string when the file checks out; otherwise it returns a
  // description of the problem.
  EXPECT_EQ(m->VerifyInvariants(), "");
}

// ---------------------------------------------------------------------------
// Free chain, versions and counters

TEST_F(RowFileTest, DeletedBlocksAreReusedThenTheChainRunsIntoFreshBlocks) {
  auto m = Make();
  // The three rows fill blocks 1 to 3, and next new becomes 4. Deleting row 2 makes it the head of
  // the free chain, and its link points at block 4, the next new block, so the chain ends by
  // running into fresh blocks.
  for (const char* id : {"A", "B", "C"}) Insert(*m, id);
  Delete(*m, 2);
  EXPECT_EQ(m->Header().next_new_block, 4u);
  EXPECT_EQ(m->Header().first_free_block, 2u);
  std::string b = Bytes();
  EXPECT_EQ(LoadLE32(b.data() + 45), 2u);
  EXPECT_EQ(LoadLE32(b.data() + 49), 4u);
  EXPECT_EQ(LoadLE32(b.data() + kBlock1 + 48), 4u);  // block 2's link: the next new block
  EXPECT_EQ(b[kBlock1 + 48 + 4], kZNTRowDeleted);
  EXPECT_EQ(m->VerifyInvariants(), "");

  // D takes block 2, and the chain head becomes 4, the fresh block. E takes block 4, which empties
  // the chain (0), and next new moves on to 5.
  EXPECT_EQ(Insert(*m, "D").row_number, 2u);
  EXPECT_EQ(m->Header().first_free_block, 4u);
  EXPECT_EQ(Insert(*m, "E").row_number, 4u);
  EXPECT_EQ(m->Header().first_free_block, 0u);
  EXPECT_EQ(m->Header().next_new_block, 5u);
  EXPECT_EQ(Ids(*m), (std::vector<std::string>{"A", "D", "C", "E"}));
  TZNTRowsetNavigator nav(*m);
  ASSERT_TRUE(nav.SetToRow(2));
  EXPECT_EQ(nav.RowID(), 4);  // row IDs keep counting
  EXPECT_EQ(m->VerifyInvariants(), "");
}

TEST_F(RowFileTest, VersionsCountEveryChangeAndWrapToOne) {
  auto m = Make();
  // Insert gives version 1, update 2 and delete 3, and the insert into the reused block continues
  // at 4.
  EXPECT_EQ(Insert(*m, "A").version, 1);
  EXPECT_EQ(Update(*m, 1, "A2"), 2);
  EXPECT_EQ(Delete(*m, 1), 3);
  EXPECT_EQ(Insert(*m, "B").version, 4);  // the reused block carries on
  m->CloseTableFile();

  // Setting block 1's version field to INT32_MAX makes the next update wrap the version to 1.
  PatchFile(memory_, kPath, kBlock1 + 9, LE32(2147483647));
  m = Reopen(memory_);
  EXPECT_EQ(Update(*m, 1, "B2"), 1);
  // ZNTNextCounter maps INT32_MAX and any value of zero or below to 1, and adds 1 to everything
  // else.
  for (auto [in, out] : {std::pair{2147483647, 1}, {0, 1}, {5, 6}, {-3, 1}})
    EXPECT_EQ(ZNTNextCounter(in), out) << in;
}

TEST_F(RowFileTest, RowIDCountersFollowTheRowsWritten) {
  auto m = Make();
  EXPECT_EQ(m->NextRowIDValue(), 1);
  EXPECT_EQ(m->NextRowID(), 1);
  // Rows get __RowID values 10 and 5 and row IDs 1 and 2. The largest value stays 10, so the next
  // value is 11. The last row ID is 2, so the next is 3. Both counters are also checked in the
  // header at offsets 58 and 62.
  for (auto [rowid, row_id] : {std::pair{10, 1}, {5, 2}}) {
    m->BeginOperation();
    m->InsertRow(row_id, ValuesOf(m->Layout(), {std::to_string(rowid), "x"}));
    m->WriteChanges(false);
  }
  EXPECT_EQ(m->LargestRowIDValue(), 10);
  EXPECT_EQ(m->NextRowIDValue(), 11);
  EXPECT_EQ(m->LastRowID(), 2);
  EXPECT_EQ(m->NextRowID(), 3);
  const std::string b = Bytes();
  EXPECT_EQ(LoadLE32(b.data() + 58), 10u);
  EXPECT_EQ(LoadLE32(b.data() + 62), 2u);
}

TEST_F(RowFileTest, IdentityCountersStartAtTheSeedAndKeepTheLargestValue) {
  const auto integer = TZNTDataType::Of(TZNTTypeCode::Integer);
  // The counter area at 75 starts with each identity column's seed (0, 100, 2147483647) and 0 for
  // every other column. The next identity value is the counter plus the increment, so _Other gives
  // 100 + 5 = 105.
  std::vector<TZNTRowsetColumn> columns = {{"__RowID", integer},
                                           {"_ID", integer, false, true, 0, 1},
                                           {"_Other", integer, false, true, 100, 5},
                                           {"_Max", integer, false, true, 2147483647, 1},
                                           {"_Name", TZNTDataType::VarChar(10)}};
  auto m = Make(columns);
  std::string b = Bytes();
  EXPECT_EQ(b.substr(75, 20), LE32(0) + LE32(0) + LE32(100) + LE32(2147483647) + LE32(0));
  EXPECT_EQ(m->NextIdentityValue(1), 1);
  EXPECT_EQ(m->NextIdentityValue(2), 105);
  EXPECT_EQ(m->NextIdentityValue(3), 1);  // a counter at the maximum counts as 0

  struct Step {
    std::optional<std::string> id;
    int32_t counter_after;
  };
  // _ID counter trace: inserting 1 gives 1 and inserting 10 gives 10. A smaller value, 3, leaves
  // it at 10, and so does NULL. _Other receives 105 each time, so its counter becomes 105.
  for (const Step& s : {Step{"1", 1}, Step{"10", 10}, Step{"3", 10}, Step{std::nullopt, 10}}) {
    m->BeginOperation();
    m->InsertRow(m->NextRowID(), ValuesOf(m->Layout(), {std::to_string(m->NextRowIDValue()), s.id,
                                                        "105", std::nullopt, "n"}));
    m->WriteChanges(false);
    EXPECT_EQ(m->IdentityCounter(1), s.counter_after);
  }
  EXPECT_EQ(m->IdentityCounter(2), 105);
  EXPECT_EQ(m->NextIdentityValue(1), 11);
  b = Bytes();
  // Column i's counter sits at 75 + 4 * i.
  EXPECT_EQ(LoadLE32(b.data() + 75 + 4), 10u);
  EXPECT_EQ(LoadLE32(b.data() + 75 + 8), 105u);
  m->CloseTableFile();
  // The counter is kept in the file, so a new session reads 10 again.
  EXPECT_EQ(Reopen(memory_, columns)->IdentityCounter(1), 10);
}

TEST_F(RowFileTest, ChangesToMissingRowsAndBadValuesChangeNothing) {
  auto m = Make();
  for (const char* id : {"A", "B"}) Insert(*m, id);
  Delete(*m, 2);
  const std::string gone = "The row has been deleted since last cached for the table AnalysisCodes";
  const std::string before = Bytes();
  const TSnapshot snap = Snap(*m);
  m->BeginOperation();
  // Row 2 is deleted, row 3 was never written and row 0 is not a row. Update and delete raise 1007
  // for each, with the same message.
  for (uint32_t row : {2u, 3u, 0u}) {
    auto update = RaisedBy([&] { m->UpdateRow(row, ValuesOf(m->Layout(), {"1", "Z"})); });
    EXPECT_EQ(update.code, 1007) << row;
    EXPECT_EQ(update.message, gone);
    EXPECT_EQ(RaisedBy([&] { m->DeleteRow(row); }).code, 1007) << row;
  }
  TZNTValues too_long;
  too_long.AddContained(TZNTDataType::Of(TZNTTypeCode::Integer)).SetInteger(3);
  // 21 characters exceed _ID's VarChar(20). The value's own VarChar(30) type does not matter: the
  // check uses the table's column.
  too_long.AddContained(TZNTDataType::VarChar(30)).SetString(std::string(21, 'x'));
  auto e = RaisedBy([&] { m->InsertRow(m->NextRowID(), too_long); });
  EXPECT_EQ(e.code, 1011);
  EXPECT_EQ(e.message,
            "An error occurred with the column _ID (The value would result in truncation)");
  EXPECT_EQ(RaisedBy([&] { m->UpdateRow(1, too_long); }).code, 1011);
  m->WriteChanges(false);
  // None of the failed calls left anything to write, so the bytes and the snapshot are unchanged.
  EXPECT_TRUE(Bytes() == before);
  EXPECT_EQ(Snap(*m), snap);
  EXPECT_EQ(m->VerifyInvariants(), "");
}

// ---------------------------------------------------------------------------
// Navigation and read-ahead

TEST_F(RowFileTest, NavigationVisitsLiveRowsInBlockOrder) {
  auto m = Make();
  TZNTRowsetNavigator nav(*m);
  // On an empty file First and Last both report no row.
  EXPECT_FALSE(nav.First());
  EXPECT_FALSE(nav.Last());
  for (const char* id : {"A", "B", "C", "D", "E"}) Insert(*m, id);
  Delete(*m, 2);
  Delete(*m, 4);
  // Trace of the moves: First A, Next C and E (rows 2 and 4 are deleted), Next past the end gives
  // "-", Prior gives E, C, A, Prior before the start gives "-", Next A, Last E.
  auto at = [&] { return nav.HasRow() ? nav.Value(1).AsString() : std::string("-"); };
  std::string walk;
  for (auto move :
       {&TZNTRowsetNavigator::First, &TZNTRowsetNavigator::Next, &TZNTRowsetNavigator::Next,
        &TZNTRowsetNavigator::Next, &TZNTRowsetNavigator::Prior, &TZNTRowsetNavigator::Prior,
        &TZNTRowsetNavigator::Prior, &TZNTRowsetNavigator::Prior, &TZNTRowsetNavigator::Next,
        &TZNTRowsetNavigator::Last}) {
    (nav.*move)();
    walk += at();
  }
  EXPECT_EQ(walk, "ACE-ECA-AE");
  // SetToRow on a deleted row fails and also leaves the navigator with no current row.
  EXPECT_FALSE(nav.SetToRow(4));
  EXPECT_FALSE(nav.HasRow());
  EXPECT_FALSE(nav.SetToRow(6));
  EXPECT_TRUE(nav.SetToRow(3));
  EXPECT_EQ(nav.Value(1).AsString(), "C");
  // E in row 5 is the first row whose _ID sorts after "C", since D's row 4 is deleted.
  EXPECT_TRUE(
      nav.FindFirst([](const TZNTRowsetNavigator& n) { return n.Value(1).AsString() > "C"; }));
  EXPECT_EQ(nav.RowNumber(), 5u);
  EXPECT_FALSE(nav.FindFirst([](const TZNTRowsetNavigator&) { return false; }));
}

TEST_F(RowFileTest, ScansReadAQuarterOfTheCacheAtATimeInTheirDirection) {
  {
    auto m = Make();
    // One transaction inserts all 1000 rows, so the file holds blocks 1 to 1000.
    m->BeginTransaction();
    for (int i = 1; i <= 1000; ++i)
      m->InsertRow(m->NextRowID(),
                   ValuesOf(m->Layout(), {std::to_string(i), "R" + std::to_string(i)}));
    m->CommitTransaction(false);
    m->CloseTableFile();
  }
  TCountingFileManager counting(memory_);
  auto m = Reopen(counting);
  ASSERT_EQ(m->CacheLimitBuffers(), 682u);  // 32768 / 48
  // The expected capacities here (768) and with a floor (2048) are the buffer limits rounded up to
  // a multiple of 256. The read-ahead of 192 is a quarter of 768.
  ASSERT_EQ(m->CacheCapacity(), 768u);
  ASSERT_EQ(m->ReadAheadCount(), 192u);
  // Converts each read at or past kBlock1 into (first block, block count) for 48-byte rows, then
  // clears the counts for the next check.
  auto block_reads = [&] {
    std::vector<std::pair<uint64_t, size_t>> out;  // (first block, blocks)
    for (const auto& r : counting.Reads(kPath))
      if (r.offset >= kBlock1) out.emplace_back((r.offset - kBlock1) / 48 + 1, r.size / 48);
    counting.Reset();
    return out;
  };
  using Runs = std::vector<std::pair<uint64_t, size_t>>;
  counting.Reset();
  TZNTRowsetNavigator nav(*m);
  int seen = 0;
  for (bool found = nav.First(); found; found = nav.Next()) ++seen;
  EXPECT_EQ(seen, 1000);
  // A forward scan reads ahead 192 blocks at a time starting from the row it needs. The last run,
  // 961 to 1000, holds the 40 remaining blocks.
  EXPECT_EQ(block_reads(),
            (Runs{{1, 192}, {193, 192}, {385, 192}, {577, 192}, {769, 192}, {961, 40}}));
  // Dropping the cache makes the backward scan read from the file again.
  m->DropCache();
  for (bool found = nav.Last(); found; found = nav.Prior()) --seen;
  EXPECT_EQ(seen, 0);
  // Backward runs end at the row needed: Last reads 809 to 1000, then 617 to 808, and so on down
  // to 41 to 232. Blocks 1 to 40 are left for the final run.
  EXPECT_EQ(block_reads(),
            (Runs{{809, 192}, {617, 192}, {425, 192}, {233, 192}, {41, 192}, {1, 40}}));
  m->DropCache();
  ASSERT_TRUE(nav.SetToRow(500));  // a read by number reads that row alone
  EXPECT_EQ(block_reads(), (Runs{{500, 1}}));
  // Rows asked for one after the other are a scan too: after three in a row,
  // a miss reads ahead; a jump starts counting again.
  for (uint32_t row : {501u, 502u, 503u, 504u, 900u}) ASSERT_TRUE(nav.SetToRow(row));
  // 500, 501 and 502 are read singly. The miss on 503 follows three consecutive rows, so it reads
  // 192 blocks. 504 is then already cached, and the jump to 900 reads one block.
  EXPECT_EQ(block_reads(), (Runs{{501, 1}, {502, 1}, {503, 192}, {900, 1}}));
  EXPECT_EQ(m->VerifyInvariants(), "");
}

TEST_F(RowFileTest, ACacheFloorGrowsTheCacheButNotTheReadAhead) {
  TZNTTableFileSettings settings = Settings();
  // A floor of 2000 rows raises the limit to 2000 and the capacity to 2048. SizedLimitBuffers
  // stays at the 682 the sizes give, and the read-ahead stays 192.
  settings.row_cache_floor_bytes = 2000 * 48;
  settings.index_cache_floor_bytes = 1u << 20;  // another kind's: no effect here
  auto m = Make(AnalysisCodes(), settings);
  EXPECT_EQ(m->CacheLimitBuffers(), 2000u);
  EXPECT_EQ(m->SizedLimitBuffers(), 682u);
  EXPECT_EQ(m->CacheCapacity(), 2048u);
  EXPECT_EQ(m->ReadAheadCount(), 192u);  // as without the floor
  // A floor of 100 rows is below 682, so reopening with it leaves the limit where the sizes put
  // it.
  settings.row_cache_floor_bytes = 100 * 48;  // below the limit the sizes give
  m->CloseTableFile();
  m = Reopen(memory_, AnalysisCodes(), settings);
  EXPECT_EQ(m->CacheLimitBuffers(), 682u);
}

// ---------------------------------------------------------------------------
// Opening

TEST_F(RowFileTest, OpenChecksOnEncryptedAndSignedRowFiles) {
  const std::string prefix = "There is an error in the metadata for the table AnalysisCodes (";
  struct Case {
    const char* name;
    bool encrypted;
    std::function<void(TZNTTableFileSettings&)> reopen_with;
    std::string detail;  // empty: opens and reads the rows
  };
  // When the file was written with the default signature, reopening with a different current
  // signature still opens. The open fails only when the written signature matches neither the
  // current nor the default one.
  const Case cases[] = {
      {"encrypted", true, nullptr, ""},
      {"changed password", true,
       [](TZNTTableFileSettings& s) { s.password_digest = TZNTDigest::Compute("new password"); },
       "The encryption password does not match the default or current engine encryption "
       "password"},
      {"written with the default signature", false,
       [](TZNTTableFileSettings& s) { s.signature_digest = TZNTDigest::Compute("changed"); }, ""},
      {"encrypted, default signature", true,
       [](TZNTTableFileSettings& s) { s.signature_digest = TZNTDigest::Compute("changed"); }, ""},
      {"signature matches neither", false,
       [](TZNTTableFileSettings& s) {
         s.signature_digest = TZNTDigest::Compute("changed");
         s.default_signature_digest = TZNTDigest::Compute("another");
       },
       "The signature does not match the default or current engine signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZNTMemoryFileManager files;
    {
      TZNTRowsetManager m(files, kPath, Settings(c.encrypted), AnalysisCodes());
      m.CreateTableFile(false);
      Insert(m, "GROCERIES");
      Insert(m, "RENT");
      m.CloseTableFile();
    }
    const std::string bytes = MemoryFileBytes(files, kPath);
    // The row text appears in the raw bytes exactly when the file is not encrypted.
    EXPECT_EQ(bytes.find("GROCERIES") == std::string::npos, c.encrypted);
    TZNTTableFileSettings s = Settings(c.encrypted);
    if (c.reopen_with) c.reopen_with(s);
    TZNTRowsetManager m(files, kPath, s, AnalysisCodes());
    // RaisedBy reports code 0 when the call raised nothing.
    auto e = RaisedBy([&] { m.OpenTableFile(false, false); });
    if (c.detail.empty()) {
      ASSERT_EQ(e.code, 0) << e.message;
      EXPECT_EQ(Ids(m), (std::vector<std::string>{"GROCERIES", "RENT"}));
      Insert(m, "TAX");  // and writes under the settings it was opened with
      EXPECT_EQ(m.VerifyInvariants(), "");
    } else {
      EXPECT_EQ(e.code, 100);
      EXPECT_EQ(e.message, prefix + c.detail + ")");
    }
  }
}

TEST_F(RowFileTest, ASetWriteInProgressByteWithoutAJournalNeedsARepair) {
  auto m = Make();
  Insert(*m, "A");
  m->CloseTableFile();
  // Byte 53 is the write-in-progress flag. When it is set and no journal exists, the open fails
  // with error 100 asking for a repair.
  PatchFile(memory_, kPath, 53, "\x01");
  TZNTRowsetManager again(memory_, kPath, Settings(), AnalysisCodes());
  auto e = RaisedBy([&] { again.OpenTableFile(false, false); });
  EXPECT_EQ(e.code, 100);
  EXPECT_EQ(e.message,
            "There is an error in the metadata for the table AnalysisCodes (A write operation "
            "did not complete and a repair is required)");
}

TEST_F(RowFileTest, AnotherSessionsChangesAreSeenOnTheNextOperation) {
  auto first = Make();
  Insert(*first, "A");
  auto second = Reopen(memory_);
  // The second session opened after the first insert, so BeginOperation returns false: nothing has
  // changed since.
  EXPECT_FALSE(second->BeginOperation());
  EXPECT_EQ(Ids(*second), (std::vector<std::string>{"A"}));

  Insert(*first, "B");
  // The first session's insert moved the header's change counter, so BeginOperation returns true
  // and the second session sees row B.
  EXPECT_TRUE(second->BeginOperation());  // the change counter moved: cache dropped
  EXPECT_EQ(second->RowCount(), 2u);
  EXPECT_EQ(Ids(*second), (std::vector<std::string>{"A", "B"}));

  Update(*second, 1, "A2");
  EXPECT_TRUE(first->BeginOperation());
  EXPECT_EQ(Ids(*first), (std::vector<std::string>{"A2", "B"}));
  // After each session picks up the other's change, both hold the same change counter.
  EXPECT_EQ(first->Header().change_counter, second->Header().change_counter);
}

// ---------------------------------------------------------------------------
// Crash safety

using TStep = std::function<void(TZNTRowsetManager&)>;

// The length of an AnalysisCodes file in the state `s`.
uint64_t FileLength(const TSnapshot& s) {
  // A file with no rows yet is only the 88-byte header. Otherwise it runs to the end of the last
  // block ever used. For example, after three rows next_new is 4, so the length is kBlock1 + 144.
  return s.next_new == 1 ? 88 : kBlock1 + (s.next_new - 1) * 48ull;
}

// Shared-mode batches, one with a flush, and one transaction of several
// changes committed with a flush.
std::vector<TStep> Steps() {
  // The steps run five inserts, a flushed update, a delete, an insert into freed block 3, a
  // flushed transaction, and a flushed delete. In the snapshots states[i] is the state after step
  // i.
  std::vector<TStep> steps;
  for (const char* id : {"A", "B", "C", "D", "E"})
    steps.push_back([id](TZNTRowsetManager& m) { Insert(m, id); });
  steps.push_back([](TZNTRowsetManager& m) { Update(m, 2, "B2", true); });
  steps.push_back([](TZNTRowsetManager& m) { Delete(m, 3); });
  steps.push_back([](TZNTRowsetManager& m) { Insert(m, "F"); });  // reuses block 3
  steps.push_back([](TZNTRowsetManager& m) {
    m.BeginTransaction();
    for (const char* id : {"G", "H"})
      m.InsertRow(m.NextRowID(), ValuesOf(m.Layout(), {std::to_string(m.NextRowIDValue()), id}));
    m.UpdateRow(1, ValuesOf(m.Layout(), {"1", "A2"}));
    m.DeleteRow(4);
    m.CommitTransaction(true);
  });
  steps.push_back([](TZNTRowsetManager& m) { Delete(m, 5, true); });
  return steps;
}

// The state after creation and after each step of a run without faults.
std::vector<TSnapshot> ReferenceStates() {
  // states[0] is the freshly created empty file, and each later entry is the state after the
  // matching step.
  TZNTMemoryFileManager files;
  TZNTRowsetManager m(files, kPath, Settings(), AnalysisCodes());
  m.CreateTableFile(false);
  std::vector<TSnapshot> states = {Snap(m)};
  for (const TStep& step : Steps()) {
    step(m);
    states.push_back(Snap(m));
  }
  return states;
}

// Runs the steps over `faults` until one fails; returns the failing step's
// number (1-based), 0 when none failed.
size_t RunUntilFailure(TZNTRowsetManager& m) {
  const std::vector<TStep> steps = Steps();
  for (size_t i = 0; i < steps.size(); ++i) {
    auto e = RaisedBy([&] { steps[i](m); });
    // Every injected failure must surface as error 600; any other code fails the test here.
    if (e.code != 0) {
      EXPECT_EQ(e.code, 600) << e.message;
      return i + 1;
    }
  }
  return 0;
}

// How many operations of kind `op` the steps perform.
uint64_t OperationsOfSteps(TZNTFaultOp op) {
  // A fault-free run through the fault manager only counts how many writes or flushes the steps
  // perform, so each one can be failed in turn.
  TZNTMemoryFileManager memory;
  TZNTFaultFileManager faults(memory);
  TZNTRowsetManager m(faults, kPath, Settings(), AnalysisCodes());
  m.CreateTableFile(false);
  const uint64_t before = faults.Count(op);
  EXPECT_EQ(RunUntilFailure(m), 0u);
  return faults.Count(op) - before;
}

TEST(RowFileCrashTest, ACrashAtAnyWriteOrFlushLeavesTheStateBeforeOrAfterItsBatch) {
  const std::vector<TSnapshot> states = ReferenceStates();
  for (TZNTFaultOp op : {TZNTFaultOp::Write, TZNTFaultOp::Flush}) {
    const uint64_t total = OperationsOfSteps(op);
    ASSERT_GT(total, 10u);
    // For each k, the k-th write or flush fails with `true` passed to FailNth. The session is then
    // destroyed, and the file is reopened from memory alone.
    for (uint64_t k = 1; k <= total; ++k) {
      SCOPED_TRACE((op == TZNTFaultOp::Write ? "write " : "flush ") + std::to_string(k));
      TZNTMemoryFileManager memory;
      size_t failed;
      {
        TZNTFaultFileManager faults(memory);
        TZNTRowsetManager m(faults, kPath, Settings(), AnalysisCodes());
        m.CreateTableFile(false);
        faults.FailNth(op, k, true);
        failed = RunUntilFailure(m);
        // All steps completed even though an operation failed. The only failure allowed here is a
        // journal blank, which is checked next.
        if (failed == 0) {
          // The last batch's journal blank failed, and nothing after it.
          ASSERT_TRUE(FailedOnlyAJournalBlank(faults));
          // Treat this as if the last step had failed, so the reopened file must show the state
          // before or after it.
          failed = states.size() - 1;
        }
      }  // the crashed session is gone
      ASSERT_GT(failed, 0u);
      TZNTRowsetManager m(memory, kPath, Settings(), AnalysisCodes());
      m.OpenTableFile(false, false);
      const TSnapshot now = Snap(m);
      // A crash during a step must leave exactly one of the two neighbouring states, never a
      // mixture of them.
      EXPECT_TRUE(now == states[failed - 1] || now == states[failed])
          << "after step " << failed << ": " << now;
      EXPECT_EQ(m.VerifyInvariants(), "");
      // After opening, no journal file is left, and the file's length matches its blocks, so no
      // partial block remains at the end.
      EXPECT_FALSE(memory.FileExists(m.JournalPath()));
      EXPECT_EQ(MemoryFileBytes(memory, kPath).size(), FileLength(now));
      // The recovered file must still accept writes and keep its invariants.
      Insert(m, "Z");
      EXPECT_EQ(m.VerifyInvariants(), "");
    }
  }
}

TEST(RowFileCrashTest, AFailedWriteIsUndoneAndTheSessionCarriesOn) {
  const std::vector<TSnapshot> states = ReferenceStates();
  for (TZNTFaultOp op : {TZNTFaultOp::Write, TZNTFaultOp::Flush}) {
    const uint64_t total = OperationsOfSteps(op);
    for (uint64_t k = 1; k <= total; ++k) {
      SCOPED_TRACE((op == TZNTFaultOp::Write ? "write " : "flush ") + std::to_string(k));
      TZNTMemoryFileManager memory;
      TZNTFaultFileManager faults(memory);
      TZNTRowsetManager m(faults, kPath, Settings(), AnalysisCodes());
      m.CreateTableFile(false);
      // Here the session stays alive after the failure (`false`) and must carry on from the state
      // before the failed step.
      faults.FailNth(op, k, false);
      const size_t failed = RunUntilFailure(m);
      // A failed journal blank is no failure of its batch.
      if (failed == 0) {
        ASSERT_TRUE(FailedOnlyAJournalBlank(faults));
      }
      const size_t done = failed == 0 ? states.size() - 1 : failed - 1;
      // BeginOperation starts a new operation after the failure, so the snapshot is taken from the
      // file's state rather than from the failed step's changes.
      m.BeginOperation();
      EXPECT_EQ(Snap(m), states[done]);
      EXPECT_EQ(m.VerifyInvariants(), "");
      // After a failed step no journal file remains. When only a journal blank failed, a journal
      // file may be present, but it must not be live.
      EXPECT_TRUE(failed == 0 ? NoLiveJournal(memory, m.JournalPath())
                              : !memory.FileExists(m.JournalPath()));
      Insert(m, "Z");
      // A separate session opened on the same bytes must see the same rows as the one that
      // survived the failure.
      TZNTRowsetManager other(memory, kPath, Settings(), AnalysisCodes());
      other.OpenTableFile(false, false);
      EXPECT_EQ(Snap(other), Snap(m));
    }
  }
}

TEST(RowFileCrashTest, AFullDiskNeverCorruptsTheFile) {
  const std::vector<TSnapshot> states = ReferenceStates();
  uint64_t total_bytes;
  {
    // A fault-free run through a counting manager sums every byte the steps write; that sum is the
    // largest budget worth trying.
    TZNTMemoryFileManager memory;
    TCountingFileManager counting(memory);
    TZNTRowsetManager m(counting, kPath, Settings(), AnalysisCodes());
    m.CreateTableFile(false);
    counting.Reset();
    ASSERT_EQ(RunUntilFailure(m), 0u);
    total_bytes = 0;
    for (const auto& w : counting.Writes()) total_bytes += w.size;
  }
  // The budget steps by 7 bytes, so the disk fills at many different points inside the writes.
  for (uint64_t budget = 0; budget < total_bytes; budget += 7) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    TZNTMemoryFileManager memory;
    TZNTFaultFileManager faults(memory);
    TZNTRowsetManager m(faults, kPath, Settings(), AnalysisCodes());
    m.CreateTableFile(false);
    faults.SetWriteBudget(budget);
    const size_t failed = RunUntilFailure(m);
    // The disk filled at the last batch's journal blank: no failure of it.
    if (failed == 0) {
      ASSERT_TRUE(FailedOnlyAJournalBlank(faults));
    }
    const size_t done = failed == 0 ? states.size() - 1 : failed - 1;
    // Once space is available again, the same session must show the state before the failed step,
    // and so must a fresh session and the file's length.
    faults.ClearFaults();  // space is freed
    m.BeginOperation();
    EXPECT_EQ(Snap(m), states[done]);
    EXPECT_EQ(m.VerifyInvariants(), "");
    TZNTRowsetManager other(memory, kPath, Settings(), AnalysisCodes());
    other.OpenTableFile(false, false);
    EXPECT_EQ(Snap(other), states[done]);
    EXPECT_EQ(MemoryFileBytes(memory, kPath).size(), FileLength(states[done]));
  }
}

TEST(RowFileCrashTest, ExclusiveWriteBackUnderCachePressureIsAtomicToo) {
  constexpr int kRows = 300;
  TZNTTableFileSettings settings = Settings();
  settings.max_row_buffer_size = 0;  // the smallest cache: 256 rows
  // Creates the file exclusive and inserts rows one by one without batches. When `batch_states` is
  // given, it records the row count before each insert that moved the change counter.
  auto run = [&](TZNTFileManager& files, std::set<uint32_t>* batch_states) {
    TZNTRowsetManager m(files, kPath, settings, AnalysisCodes());
    m.CreateTableFile(true);
    for (int i = 1; i <= kRows; ++i) {
      const uint32_t rows_before = m.RowCount();
      const int32_t counter = m.Header().change_counter;
      m.InsertRow(m.NextRowID(),
                  ValuesOf(m.Layout(), {std::to_string(i), "R" + std::to_string(i)}));
      if (batch_states && m.Header().change_counter != counter) batch_states->insert(rows_before);
    }
    m.CloseTableFile();
    if (batch_states) batch_states->insert(kRows);
  };
  std::set<uint32_t> valid = {0};
  uint64_t total;
  {
    TZNTMemoryFileManager memory;
    TZNTFaultFileManager faults(memory);
    run(faults, &valid);
    total = faults.Count(TZNTFaultOp::Write);
  }
  // The first write-back comes when the 256-row cache is full, and the last comes at close. So
  // only 0, 256 or 300 rows can be the committed state.
  ASSERT_EQ(valid, (std::set<uint32_t>{0, 256, 300}));
  for (uint64_t k = 1; k <= total; ++k) {
    SCOPED_TRACE("write " + std::to_string(k));
    TZNTMemoryFileManager memory;
    {
      TZNTFaultFileManager faults(memory);
      faults.FailNth(TZNTFaultOp::Write, k, true);
      // When the run raised nothing, the only failure allowed is a journal blank.
      if (RaisedBy([&] { run(faults, nullptr); }).code == 0) {
        EXPECT_TRUE(FailedOnlyAJournalBlank(faults));
      }
    }
    TZNTRowsetManager m(memory, kPath, settings, AnalysisCodes());
    // If the file cannot be opened at all, the failure must have been in one of the first three
    // writes, which belong to creating the file.
    if (RaisedBy([&] { m.OpenTableFile(false, false); }).code != 0) {
      // Only the creating batch may leave nothing usable behind.
      EXPECT_LE(k, 3u);
      continue;
    }
    // The reopened file must hold a committed row count, and its rows must be R1 to Rn in order,
    // with no gaps and no partial batch.
    EXPECT_EQ(valid.count(m.RowCount()), 1u) << m.RowCount();
    std::vector<std::string> expected;
    for (uint32_t i = 1; i <= m.RowCount(); ++i) expected.push_back("R" + std::to_string(i));
    EXPECT_EQ(Ids(m), expected);
    EXPECT_EQ(m.VerifyInvariants(), "");
  }
}

}  // namespace
}  // namespace znt
