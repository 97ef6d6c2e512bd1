// The block-file machinery: cache, read-ahead, write-back, free chain, header
// checks, write modes, encryption and the journal, over a small test kind
// whose block size and cache limit the tests choose.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/zntcommon.h"
#include "base/zntcrypto.h"
#include "storage/tests/storage_test_util.h"
#include "storage/tests/table_test_util.h"
#include "storage/zntfaultfilemgr.h"
#include "storage/zntmemfilemgr.h"
#include "storage/zntosfilemgr.h"
#include "storage/zntstoremgr.h"

namespace znt {
namespace {

using testing::MemoryFileBytes;
using testing::NoLiveJournal;
using testing::PatchFile;
using testing::RaisedBy;
using testing::TCountingFileManager;
using testing::WriteWholeFile;

constexpr uint32_t kArea = 512;  // the test kind's header area
constexpr uint32_t kHeaderLength = 56;

// A kind with a 56-byte header, a 512-byte header area and blocks that carry
// a 4-byte marker after the link.
class TTestFile : public TZNTTableFileManager {
 public:
  TTestFile(TZNTFileManager& files, std::string path, TZNTTableFileSettings settings,
            uint32_t block_size = 64, uint32_t limit = 8)
      : TZNTTableFileManager(files, std::move(path), std::move(settings)),
        block_size_(block_size),
        limit_(limit) {}

 protected:
  uint32_t HeaderLength() const override { return kHeaderLength; }
  uint32_t DefaultHeaderArea() const override { return kArea; }
  uint32_t BlockSize() const override { return block_size_; }
  uint32_t CacheLimit() const override { return limit_; }
  uint32_t GrowthStep() const override { return 4; }
  const char* KindWord() const override { return "test block"; }
  std::unique_ptr<TZNTTableFileBuffer> NewBuffer() override {
    return TZNTTableFileBuffer::Make<TZNTTableFileBuffer>(block_size_);
  }
  // Plain bytes, as row files are: parked when the settings say where.
  bool ParksCache() const override { return true; }

 private:
  uint32_t block_size_;
  uint32_t limit_;
};

TZNTTableFileSettings LedgerSettings() {
  TZNTTableFileSettings s;
  s.table_name = "Ledger";
  s.signature_digest = TZNTDigest::Compute("signature now");
  s.default_signature_digest = TZNTDigest::Compute("signature default");
  s.password_digest = TZNTDigest::Compute("first password");
  return s;
}

// Adds a block with `marker` as one batch, forced to disk when `flush`.
void AppendBlock(TTestFile& f, uint32_t marker, bool flush) {
  f.BeginOperation();
  TZNTBlockPin pin = f.AllocateBlock();
  StoreLE32(pin->Bytes() + 4, marker);
  pin->MarkDirty();
  pin.Release();
  f.WriteChanges(flush);
}

class TableFileTest : public ::testing::Test {
 protected:
  const std::string path_ = "/db/Ledger.tst";

  // Adds a block with `marker` as one batch.
  static void Append(TTestFile& f, uint32_t marker) { AppendBlock(f, marker, false); }
  static uint32_t Marker(TTestFile& f, uint32_t n, TZNTReadAhead ahead = TZNTReadAhead::None) {
    TZNTBlockPin pin = f.GetBlock(n, ahead);
    return LoadLE32(pin->Bytes() + 4);
  }
  // Changes a block's marker without writing.
  static void SetMarker(TTestFile& f, uint32_t n, uint32_t marker) {
    TZNTBlockPin pin = f.GetBlock(n);
    StoreLE32(pin->Bytes() + 4, marker);
    pin->MarkDirty();
  }
  // The marker of block n as the file holds it.
  uint32_t DiskMarker(uint32_t n, uint32_t block_size = 64) {
    const std::string bytes = counting_.Contents(path_);
    return LoadLE32(bytes.data() + kArea + (n - 1) * block_size + 4);
  }
  std::unique_ptr<TTestFile> MakeFile(uint32_t blocks, uint32_t limit = 8,
                                      TZNTTableFileSettings settings = LedgerSettings()) {
    auto f = std::make_unique<TTestFile>(counting_, path_, settings, 64, limit);
    f->CreateTableFile(false);
    for (uint32_t i = 1; i <= blocks; ++i) Append(*f, 100 + i);
    return f;
  }

  TZNTMemoryFileManager memory_;
  TCountingFileManager counting_{memory_};
};

// ---------------------------------------------------------------------------
// Cache

TEST_F(TableFileTest, CacheEjectsTheLeastRecentlyUsedBufferPastItsLimit) {
  auto f = MakeFile(20);
  EXPECT_EQ(f->CachedCount(), 8u);
  f->DropCache();
  for (uint32_t n = 1; n <= 8; ++n) Marker(*f, n);
  Marker(*f, 1);  // now the most recent; block 2 is the oldest
  EXPECT_EQ(Marker(*f, 9), 109u);
  EXPECT_EQ(f->CachedCount(), 8u);
  EXPECT_TRUE(f->IsCached(1));
  EXPECT_FALSE(f->IsCached(2));
  EXPECT_TRUE(f->IsCached(9));
  EXPECT_EQ(f->VerifyInvariants(), "");
}

TEST_F(TableFileTest, PinnedBuffersAreNeverEjected) {
  auto f = MakeFile(12);
  f->DropCache();
  std::vector<TZNTBlockPin> pins;
  for (uint32_t n = 1; n <= 8; ++n) pins.push_back(f->GetBlock(n));
  {
    TZNTBlockPin ninth = f->GetBlock(9);  // nothing can go: the cache grows
    EXPECT_EQ(f->CachedCount(), 9u);
    for (uint32_t n = 1; n <= 9; ++n) EXPECT_TRUE(f->IsCached(n)) << n;
  }
  pins.erase(pins.begin() + 2);  // unpins block 3 only
  Marker(*f, 10);
  // Of the two unpinned buffers, 9 was let go first: it is the least
  // recently used. The pinned ones stay.
  EXPECT_FALSE(f->IsCached(9));
  EXPECT_TRUE(f->IsCached(3));
  EXPECT_TRUE(f->IsCached(1));
  Marker(*f, 11);
  EXPECT_FALSE(f->IsCached(3));
  pins.clear();
  EXPECT_EQ(f->VerifyInvariants(), "");
}

TEST_F(TableFileTest, ACommittedTransactionLeavesTheCacheWithinItsLimit) {
  auto f = MakeFile(30);
  f->BeginTransaction();
  for (uint32_t n = 1; n <= 30; ++n) SetMarker(*f, n, 700 + n);
  EXPECT_EQ(f->CachedCount(), 30u);
  f->CommitTransaction(false);
  // The least recently used clean buffers went; the newest stay.
  EXPECT_EQ(f->CachedCount(), 8u);
  EXPECT_TRUE(f->IsCached(30));
  EXPECT_FALSE(f->IsCached(1));
  EXPECT_EQ(f->VerifyInvariants(), "");
  EXPECT_EQ(DiskMarker(1), 701u);
  EXPECT_EQ(Marker(*f, 1), 701u);
}

TEST_F(TableFileTest, DirtyBuffersStayCachedUntilWrittenOrDiscarded) {
  auto f = MakeFile(12);
  f->BeginTransaction();
  for (uint32_t n = 1; n <= 10; ++n) SetMarker(*f, n, 500 + n);
  EXPECT_EQ(f->CachedCount(), 10u);  // a transaction grows the cache past its limit
  EXPECT_EQ(DiskMarker(4), 104u);
  f->RollbackTransaction();
  EXPECT_EQ(Marker(*f, 4), 104u);
  EXPECT_EQ(f->Mode(), TZNTTableFileMode::Shared);
  EXPECT_EQ(f->VerifyInvariants(), "");
}

// A transaction keeps at most its budget of changed blocks; the rest wait in
// the spill file, and the file sees them only at commit, all in one batch.
TEST_F(TableFileTest, ATransactionSpillsChangesPastItsBudgetUntilItEnds) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    TZNTTableFileSettings settings = LedgerSettings();
    settings.encrypted = encrypted;
    settings.transaction_cache_bytes = 8 * 64;  // eight blocks
    const std::string spill = path_ + "-spill";
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(commit ? "commit" : "rollback");
      std::unique_ptr<TTestFile> f = MakeFile(40, 8, settings);
      const std::string before = MemoryFileBytes(memory_, path_);
      f->BeginTransaction();
      // Every fifth block stays as it was, so that a read-ahead from one
      // meets spilled neighbours.
      auto changed = [](uint32_t n) { return n % 5 != 0; };
      for (uint32_t n = 1; n <= 40; ++n)
        if (changed(n)) SetMarker(*f, n, 900 + n);
      // Two new blocks, then one freed: the chain's link must survive the
      // spill as well as the marker.
      f->AllocateBlock()->MarkDirty();
      f->AllocateBlock()->MarkDirty();
      f->FreeBlock(*f->GetBlock(3));
      EXPECT_GT(f->SpilledCount(), 0u);
      EXPECT_LE(f->CachedCount(), 8u + 2u);
      EXPECT_TRUE(memory_.FileExists(spill));
      EXPECT_EQ(MemoryFileBytes(memory_, path_), before);  // nothing reached the file yet
      // A spilled block comes back changed, also after a read-ahead that
      // found the file's older copy beside it, and may change again.
      EXPECT_EQ(Marker(*f, 5, TZNTReadAhead::Forward), 105u);
      EXPECT_EQ(Marker(*f, 6), 906u);
      EXPECT_EQ(Marker(*f, 1), 901u);
      SetMarker(*f, 1, 7);
      for (uint32_t n = 20; n <= 40; ++n) Marker(*f, n);  // spills block 1 again
      EXPECT_EQ(f->VerifyInvariants(), "");
      if (commit)
        f->CommitTransaction(false);
      else
        f->RollbackTransaction();
      EXPECT_FALSE(memory_.FileExists(spill));
      EXPECT_EQ(f->SpilledCount(), 0u);
      EXPECT_EQ(f->VerifyInvariants(), "");
      f->CloseTableFile();
      EXPECT_TRUE(NoLiveJournal(memory_, path_ + "-journal"));

      TTestFile g(counting_, path_, settings);
      g.OpenTableFile(false, false);
      EXPECT_EQ(g.Header().next_new_block, commit ? 43u : 41u);
      EXPECT_EQ(g.Header().first_free_block, commit ? 3u : 0u);
      EXPECT_EQ(Marker(g, 1), commit ? 7u : 101u);
      for (uint32_t n = 4; n <= 40; ++n)
        ASSERT_EQ(Marker(g, n), commit && changed(n) ? 900 + n : 100 + n);
      EXPECT_EQ(g.VerifyInvariants(), "");
      g.CloseTableFile();
      memory_.DeleteFile(path_);
    }
  }
}

TEST_F(TableFileTest, AFailedCommitOfSpilledChangesIsUndoneInPlace) {
  TZNTTableFileSettings settings = LedgerSettings();
  settings.transaction_cache_bytes = 4 * 64;
  MakeFile(20, 4, settings)->CloseTableFile();
  const std::string before = MemoryFileBytes(memory_, path_);
  // The commit writes the journal, the header, the cached run, the spilled
  // runs and the header again: a failure at each leaves nothing behind.
  for (uint64_t nth = 1; nth <= 5; ++nth) {
    SCOPED_TRACE("write " + std::to_string(nth));
    TZNTFaultFileManager faults(memory_);
    TTestFile g(faults, path_, settings, 64, 4);
    g.OpenTableFile(false, false);
    g.BeginTransaction();
    for (uint32_t n = 1; n <= 20; ++n) SetMarker(g, n, 900 + n);
    ASSERT_GT(g.SpilledCount(), 0u);
    faults.FailNth(TZNTFaultOp::Write, nth);
    EXPECT_EQ(RaisedBy([&] { g.CommitTransaction(false); }).code, 600);
    EXPECT_EQ(MemoryFileBytes(memory_, path_), before);
    EXPECT_FALSE(memory_.FileExists(path_ + "-spill"));
    EXPECT_EQ(g.SpilledCount(), 0u);
    EXPECT_EQ(Marker(g, 5), 105u);
    EXPECT_EQ(g.VerifyInvariants(), "");
    g.CloseTableFile();
  }
}

// A temporary or in-memory file goes with the process that writes it, so its
// batches keep no journal: a failed one is undone from the old bytes held in
// memory.
TEST_F(TableFileTest, AVolatileFileUndoesAFailedBatchWithoutAJournal) {
  for (const bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory ? "in memory" : "temporary");
    TZNTTableFileSettings settings = LedgerSettings();
    (in_memory ? settings.in_memory : settings.temporary) = true;
    // The header, blocks 2, 20 and the new 21 (two runs), the header again:
    // a failure at each leaves the file as it was.
    for (uint64_t nth = 1; nth <= 4; ++nth) {
      SCOPED_TRACE("write " + std::to_string(nth));
      TZNTFaultFileManager faults(memory_);
      TTestFile f(faults, path_, settings, 64, 8);
      f.CreateTableFile(false);
      for (uint32_t i = 1; i <= 20; ++i) Append(f, 100 + i);
      f.WriteChanges(false);
      f.BeginTransaction();
      SetMarker(f, 2, 902);
      SetMarker(f, 20, 920);
      f.AllocateBlock()->MarkDirty();
      faults.FailNth(TZNTFaultOp::Write, nth);
      EXPECT_EQ(RaisedBy([&] { f.CommitTransaction(false); }).code, 600);
      EXPECT_FALSE(memory_.FileExists(f.JournalPath()));
      // What the file holds, read afresh.
      f.DropCache();
      f.BeginOperation();
      EXPECT_EQ(Marker(f, 2), 102u);
      EXPECT_EQ(Marker(f, 20), 120u);
      EXPECT_EQ(f.Header().next_new_block, 21u);
      EXPECT_EQ(f.VerifyInvariants(), "");
      f.CloseTableFile();
      if (memory_.FileExists(path_)) memory_.DeleteFile(path_);
    }
  }
}

TEST_F(TableFileTest, ExclusiveModeWritesBackWhenTheCacheIsFullOfChanges) {
  MakeFile(12)->CloseTableFile();
  TTestFile f(counting_, path_, LedgerSettings(), 64, 8);
  f.OpenTableFile(true, false);
  for (uint32_t n = 1; n <= 8; ++n) SetMarker(f, n, 700 + n);
  EXPECT_EQ(DiskMarker(3), 103u);
  EXPECT_EQ(Marker(f, 9), 109u);  // needs room: the eight changes go out first
  EXPECT_EQ(DiskMarker(3), 703u);
  EXPECT_EQ(f.CachedCount(), 8u);
  EXPECT_EQ(f.VerifyInvariants(), "");
}

TEST_F(TableFileTest, ReadAheadReadsAQuarterOfTheCacheInOneRead) {
  auto f = MakeFile(20, 16);
  ASSERT_EQ(f->ReadAheadCount(), 4u);
  struct Case {
    uint32_t block;
    TZNTReadAhead ahead;
    uint32_t first, count;
  };
  const Case cases[] = {
      {5, TZNTReadAhead::Forward, 5, 4},    // blocks 5 to 8
      {19, TZNTReadAhead::Forward, 19, 2},  // not past the last block
      {12, TZNTReadAhead::Backward, 9, 4},  // ending at the block asked for
      {2, TZNTReadAhead::Backward, 1, 2},   // not before block 1
      {15, TZNTReadAhead::None, 15, 1},
  };
  for (const Case& c : cases) {
    f->DropCache();
    counting_.Reset();
    EXPECT_EQ(Marker(*f, c.block, c.ahead), 100 + c.block);
    const auto reads = counting_.Reads(path_);
    ASSERT_EQ(reads.size(), 1u) << c.block;
    EXPECT_EQ(reads[0].offset, kArea + (c.first - 1) * 64u) << c.block;
    EXPECT_EQ(reads[0].size, c.count * 64u) << c.block;
    EXPECT_EQ(f->CachedCount(), c.count);
    for (uint32_t n = c.first; n < c.first + c.count; ++n) EXPECT_EQ(Marker(*f, n), 100 + n);
    EXPECT_EQ(counting_.Reads(path_).size(), 1u) << "the neighbours came from the cache";
  }
}

TEST_F(TableFileTest, ReadAheadKeepsChangedBuffersItFindsInTheCache) {
  auto f = MakeFile(20, 16);
  f->DropCache();
  f->BeginTransaction();
  SetMarker(*f, 6, 999);
  EXPECT_EQ(Marker(*f, 5, TZNTReadAhead::Forward), 105u);
  EXPECT_EQ(Marker(*f, 6), 999u);
  EXPECT_EQ(Marker(*f, 7), 107u);
  f->CommitTransaction(false);
  EXPECT_EQ(DiskMarker(6), 999u);
}

// ---------------------------------------------------------------------------
// Write-back

TEST_F(TableFileTest, WriteBackWritesRunsInBlockOrderOneWriteEach) {
  auto f = MakeFile(12);
  counting_.Reset();
  f->BeginTransaction();
  for (uint32_t n : {7u, 2u, 3u, 10u, 4u, 9u}) SetMarker(*f, n, 1000 + n);
  f->CommitTransaction(false);
  const auto writes = counting_.Writes(path_);
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(writes[0].offset, 0u);  // the header with the flag set
  EXPECT_EQ(writes[0].size, kHeaderLength);
  EXPECT_EQ(writes[1].offset, kArea + 1 * 64u);  // blocks 2 to 4
  EXPECT_EQ(writes[1].size, 3 * 64u);
  EXPECT_EQ(writes[2].offset, kArea + 6 * 64u);  // block 7
  EXPECT_EQ(writes[2].size, 64u);
  EXPECT_EQ(writes[3].offset, kArea + 8 * 64u);  // blocks 9 and 10
  EXPECT_EQ(writes[3].size, 2 * 64u);
  EXPECT_EQ(writes[4].offset, 0u);  // and cleared
  EXPECT_EQ(f->WriteCount(), 12u + 3u);
  for (uint32_t n : {2u, 3u, 4u, 7u, 9u, 10u}) EXPECT_EQ(DiskMarker(n), 1000 + n);
  EXPECT_EQ(DiskMarker(5), 105u);
}

TEST_F(TableFileTest, WriteRunsAreCutAtOneMebibyte) {
  constexpr uint32_t kBig = 65536;
  TTestFile f(counting_, path_, LedgerSettings(), kBig, 8);
  f.CreateTableFile(false);
  counting_.Reset();
  f.BeginTransaction();
  for (int i = 0; i < 20; ++i) f.AllocateBlock()->MarkDirty();
  f.CommitTransaction(false);
  const auto writes = counting_.Writes(path_);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[1].offset, kArea);
  EXPECT_EQ(writes[1].size, kZNTMaxWriteRun);  // blocks 1 to 16
  EXPECT_EQ(writes[2].offset, kArea + 16ull * kBig);
  EXPECT_EQ(writes[2].size, 4u * kBig);
}

TEST_F(TableFileTest, NothingIsWrittenWhenNothingChanged) {
  auto f = MakeFile(3);
  counting_.Reset();
  f->BeginOperation();
  Marker(*f, 2);
  f->WriteChanges(true);
  EXPECT_TRUE(counting_.Writes().empty());
  EXPECT_EQ(counting_.Flushes(), 0u);
}

TEST_F(TableFileTest, FlushForcesTheBlocksBeforeTheFinishingHeader) {
  auto f = MakeFile(3);
  f->BeginOperation();
  SetMarker(*f, 2, 5);
  counting_.Reset();
  f->WriteChanges(true);
  // The journal, the blocks before the clearing header, and the header.
  EXPECT_EQ(counting_.Flushes(), 3u);
}

// ---------------------------------------------------------------------------
// Free chain

TEST_F(TableFileTest, FreeChainIsLastInFirstOutAndRunsOnIntoFreshBlocks) {
  auto f = MakeFile(5);
  f->BeginOperation();
  for (uint32_t n : {2u, 4u}) {
    TZNTBlockPin pin = f->GetBlock(n);
    f->FreeBlock(*pin);
  }
  f->WriteChanges(false);
  EXPECT_EQ(f->Header().first_free_block, 4u);
  EXPECT_EQ(f->VerifyInvariants(), "");
  const std::string bytes = MemoryFileBytes(memory_, path_);
  EXPECT_EQ(LoadLE32(bytes.data() + kArea + 3 * 64), 2u);  // 4 -> 2
  EXPECT_EQ(LoadLE32(bytes.data() + kArea + 1 * 64), 6u);  // 2 -> the next new block
  std::vector<uint32_t> taken;
  for (int i = 0; i < 3; ++i) {
    TZNTBlockPin pin = f->AllocateBlock();
    EXPECT_EQ(pin->NextFree(), 0u);
    taken.push_back(pin->BlockNumber());
  }
  EXPECT_EQ(taken, (std::vector<uint32_t>{4, 2, 6}));
  EXPECT_EQ(f->Header().first_free_block, 0u);
  EXPECT_EQ(f->Header().next_new_block, 7u);
  f->WriteChanges(false);
  EXPECT_EQ(f->VerifyInvariants(), "");
}

// ---------------------------------------------------------------------------
// Errors

TEST_F(TableFileTest, CacheAndFileErrorsNameTheirDetail) {
  const std::string corrupt = "The table Ledger is corrupt (";
  {
    auto f = MakeFile(3);
    f->BeginOperation();
    auto e = RaisedBy([&] { f->GetBlock(0); });
    EXPECT_EQ(e.code, 601);
    EXPECT_EQ(e.message, corrupt + "Invalid test block number specified for retrieval from cache)");
    EXPECT_EQ(RaisedBy([&] { f->GetBlock(5); }).message, e.message);
  }
  {
    auto f = MakeFile(3);
    f->BeginTransaction();
    SetMarker(*f, 1, 9);
    TZNTBlockPin held = f->GetBlock(1);
    auto e = RaisedBy([&] { f->WriteChanges(false); });
    EXPECT_EQ(e.code, 601);
    EXPECT_EQ(e.message,
              corrupt + "Attempted to flush a test block from the cache while it is in use)");
    held.Release();
    f->RollbackTransaction();
  }
  {
    auto f = MakeFile(12, 16);
    f->DropCache();
    TZNTFileStream cut = memory_.OpenFile(path_, false, false);
    cut.SetSize(kArea + 2 * 64);
    auto single = RaisedBy([&] { Marker(*f, 5); });
    EXPECT_EQ(single.code, 601);
    EXPECT_EQ(single.message, corrupt + "Error reading test blocks into cache)");
    auto run = RaisedBy([&] { Marker(*f, 5, TZNTReadAhead::Forward); });
    EXPECT_EQ(run.message, corrupt + "Cannot find test block during retrieval from cache)");
    EXPECT_EQ(Marker(*f, 2, TZNTReadAhead::Forward), 102u);  // a short run is fine
    EXPECT_EQ(f->VerifyInvariants(), "");
  }
}

TEST_F(TableFileTest, GrowingPastTheLargestFileSizeIsError407) {
  TCountingFileManager small(memory_, kArea + 3 * 64);
  TTestFile f(small, path_, LedgerSettings());
  f.CreateTableFile(false);
  for (int i = 0; i < 3; ++i) f.AllocateBlock()->MarkDirty();
  auto e = RaisedBy([&] { f.AllocateBlock(); });
  EXPECT_EQ(e.code, 407);
  EXPECT_EQ(e.message, "The table Ledger is full (/db/Ledger.tst)");
  EXPECT_EQ(f.Header().next_new_block, 4u);
  f.WriteChanges(false);
  EXPECT_EQ(f.VerifyInvariants(), "");
}

TEST_F(TableFileTest, ChangesToAReadOnlyFileAreError403) {
  MakeFile(2)->CloseTableFile();
  TTestFile f(counting_, path_, LedgerSettings());
  f.OpenTableFile(false, true);
  EXPECT_EQ(Marker(f, 2), 102u);
  auto e = RaisedBy([&] { f.AllocateBlock(); });
  EXPECT_EQ(e.code, 403);
  EXPECT_EQ(e.message,
            "The table Ledger is read-only and this operation cannot be performed "
            "(/db/Ledger.tst)");
}

// ---------------------------------------------------------------------------
// Header checks

// Applies `change` to the deciphered header of the file and stores it again.
void EditHeader(TZNTMemoryFileManager& files, const std::string& path,
                const TZNTTableFileSettings& written_with,
                const std::function<void(uint8_t*)>& change) {
  std::string h = MemoryFileBytes(files, path).substr(0, kHeaderLength);
  TZNTBlowfish cipher(written_with.password_digest);
  if (written_with.encrypted) cipher.Decrypt(h.data(), h.size());
  change(reinterpret_cast<uint8_t*>(h.data()));
  if (written_with.encrypted) cipher.Encrypt(h.data(), h.size());
  PatchFile(files, path, 0, h);
}

TEST_F(TableFileTest, AFreeChainStartingPastTheLastBlockRefusesChangesAndKeepsTheFile) {
  MakeFile(3)->CloseTableFile();
  // Block 9 of a file whose next new block is 4.
  EditHeader(memory_, path_, LedgerSettings(), [](uint8_t* h) { StoreLE32(h + 45, 9); });
  const std::string damaged = MemoryFileBytes(memory_, path_);
  TTestFile f(counting_, path_, LedgerSettings());
  f.OpenTableFile(false, false);
  f.BeginOperation();
  EXPECT_EQ(Marker(f, 2), 102u);  // reading is not harmed
  const std::string refused = "The table Ledger is corrupt (Invalid test block number specified "
                              "for retrieval from cache)";
  EXPECT_EQ(RaisedBy([&] { f.AllocateBlock(); }).message, refused);
  {
    TZNTBlockPin pin = f.GetBlock(2);
    EXPECT_EQ(RaisedBy([&] { f.FreeBlock(*pin); }).message, refused);
  }
  // A change that takes no block is refused when it would be written.
  SetMarker(f, 1, 7);
  EXPECT_EQ(RaisedBy([&] { f.WriteChanges(false); }).message, refused);
  f.DropCache();
  f.CloseTableFile();
  EXPECT_EQ(MemoryFileBytes(memory_, path_), damaged);
}

TEST_F(TableFileTest, HeaderChecksRunInTheirOrder) {
  const std::string prefix = "There is an error in the metadata for the table Ledger (";
  const std::string status =
      "The encryption status does not match the encryption status in the configuration or "
      "catalog";
  const std::string password =
      "The encryption password does not match the default or current engine encryption password";
  const std::string charset =
      "The character set does not match the character set in use by the engine";
  const std::string signature =
      "The signature does not match the default or current engine signature";
  const std::string version =
      "The internal version does not match the version in the configuration or catalog";
  const std::string repair = "A write operation did not complete and a repair is required";
  auto set_charset = [](uint8_t* h) { StoreLE32(h + 20, 1); };
  auto set_signature = [](uint8_t* h) { h[4] ^= 0xFF; };
  auto set_version = [](uint8_t* h) { StoreLE32(h, 2); };
  auto set_flag = [](uint8_t* h) { h[53] = 1; };
  auto clear_encrypted = [](uint8_t* h) { h[24] = 0; };
  struct Case {
    const char* name;
    bool encrypted;
    std::vector<std::function<void(uint8_t*)>> changes;
    std::function<void(TZNTTableFileSettings&)> reopen_with;
    std::string detail;  // empty: opens
  };
  const Case cases[] = {
      {"intact", false, {}, nullptr, ""},
      {"charset", false, {set_charset}, nullptr, charset},
      {"signature", false, {set_signature}, nullptr, signature},
      {"version", false, {set_version}, nullptr, version},
      {"charset before signature", false, {set_signature, set_charset}, nullptr, charset},
      {"signature before version", false, {set_version, set_signature}, nullptr, signature},
      {"checks before the flag", false, {set_flag, set_version}, nullptr, version},
      {"flag", false, {set_flag}, nullptr, repair},
      {"default signature",
       false,
       {},
       [](TZNTTableFileSettings& s) {
         s.default_signature_digest = s.signature_digest;
         s.signature_digest = TZNTDigest::Compute("a changed signature");
       },
       ""},
      {"neither signature",
       false,
       {},
       [](TZNTTableFileSettings& s) { s.signature_digest = TZNTDigest::Compute("changed"); },
       signature},
      {"catalog version",
       false,
       {},
       [](TZNTTableFileSettings& s) { s.internal_version = 3; },
       version},
      {"encryption status", true, {clear_encrypted, set_charset}, nullptr, status},
      {"password before charset",
       true,
       {set_charset},
       [](TZNTTableFileSettings& s) { s.password_digest = TZNTDigest::Compute("other"); },
       password},
      {"encrypted and intact", true, {}, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZNTMemoryFileManager files;
    TZNTTableFileSettings written = LedgerSettings();
    written.encrypted = c.encrypted;
    {
      TTestFile f(files, path_, written);
      f.CreateTableFile(false);
      Append(f, 1);
      f.CloseTableFile();
    }
    for (const auto& change : c.changes) EditHeader(files, path_, written, change);
    TZNTTableFileSettings reopen = written;
    if (c.reopen_with) c.reopen_with(reopen);
    TTestFile f(files, path_, reopen);
    auto e = RaisedBy([&] { f.OpenTableFile(false, false); });
    if (c.detail.empty()) {
      EXPECT_EQ(e.code, 0) << e.message;
      EXPECT_EQ(Marker(f, 1), 1u);
    } else {
      EXPECT_EQ(e.code, 100);
      EXPECT_EQ(e.message, prefix + c.detail + ")");
      EXPECT_FALSE(f.IsOpen());
    }
  }
}

// ---------------------------------------------------------------------------
// Encryption

TEST_F(TableFileTest, EncryptionEnciphersTheHeaderAndEachBlockAsUnits) {
  TZNTTableFileSettings s = LedgerSettings();
  s.encrypted = true;
  auto f = MakeFile(0, 8, s);
  Append(*f, 5);
  Append(*f, 5);
  const std::string bytes = MemoryFileBytes(memory_, path_);
  ASSERT_EQ(bytes.size(), kArea + 2 * 64u);
  // Each unit starts its chaining afresh, so equal blocks encipher equally.
  EXPECT_EQ(bytes.substr(kArea, 64), bytes.substr(kArea + 64, 64));
  std::string block = bytes.substr(kArea, 64);
  TZNTBlowfish cipher(s.password_digest);
  cipher.Decrypt(block.data(), block.size());
  EXPECT_EQ(LoadLE32(block.data()), 0u);
  EXPECT_EQ(LoadLE32(block.data() + 4), 5u);
  std::string header = bytes.substr(0, kHeaderLength);
  cipher.Decrypt(header.data(), header.size());
  EXPECT_EQ(header[24], 1);
  EXPECT_EQ(LoadLE32(header.data() + 49), 3u);
  EXPECT_EQ(header.substr(25, 16), std::string(s.password_digest.begin(), s.password_digest.end()));

  f->DropCache();
  f->BeginOperation();
  EXPECT_EQ(Marker(*f, 2, TZNTReadAhead::Backward), 5u);
  EXPECT_EQ(Marker(*f, 1), 5u);
}

// ---------------------------------------------------------------------------
// Write modes

TEST_F(TableFileTest, ASharedReaderDropsItsCacheWhenAnotherWriterChangedTheFile) {
  auto writer = MakeFile(3);
  TTestFile reader(counting_, path_, LedgerSettings());
  reader.OpenTableFile(false, false);
  EXPECT_FALSE(reader.BeginOperation());
  EXPECT_EQ(Marker(reader, 2), 102u);

  writer->BeginOperation();
  SetMarker(*writer, 2, 77);
  writer->WriteChanges(false);

  EXPECT_TRUE(reader.BeginOperation());
  EXPECT_EQ(reader.CachedCount(), 0u);
  EXPECT_EQ(Marker(reader, 2), 77u);
  EXPECT_EQ(reader.Header().change_counter, writer->Header().change_counter);
  EXPECT_FALSE(reader.BeginOperation());
  EXPECT_TRUE(reader.IsCached(2));
}

TEST_F(TableFileTest, TransactionsCommitOrDiscardAndRestoreTheMode) {
  auto f = MakeFile(3);
  const auto before = counting_.Writes(path_).size();
  f->BeginTransaction();
  EXPECT_EQ(f->Mode(), TZNTTableFileMode::Transaction);
  f->AllocateBlock()->MarkDirty();
  f->AllocateBlock()->MarkDirty();
  SetMarker(*f, 1, 11);
  EXPECT_EQ(f->Header().next_new_block, 6u);
  f->RollbackTransaction();
  EXPECT_EQ(f->Header().next_new_block, 4u);
  EXPECT_EQ(Marker(*f, 1), 101u);
  EXPECT_EQ(counting_.Writes(path_).size(), before);

  f->CloseTableFile();
  TTestFile g(counting_, path_, LedgerSettings());
  g.OpenTableFile(true, false);
  SetMarker(g, 1, 12);
  g.BeginTransaction();  // the exclusive change goes out first
  EXPECT_EQ(DiskMarker(1), 12u);
  SetMarker(g, 2, 13);
  g.CommitTransaction(false);
  EXPECT_EQ(DiskMarker(2), 13u);
  EXPECT_EQ(g.Mode(), TZNTTableFileMode::Exclusive);
  SetMarker(g, 3, 14);
  g.CloseTableFile();  // exclusive changes are written at close
  EXPECT_EQ(DiskMarker(3), 14u);
}

TEST_F(TableFileTest, EmptyingCutsTheFileToItsHeaderArea) {
  auto f = MakeFile(5);
  f->BeginOperation();
  f->EmptyTableFile();
  EXPECT_EQ(f->Header().next_new_block, 1u);
  f->WriteChanges(false);
  EXPECT_EQ(MemoryFileBytes(memory_, path_).size(), kArea);
  Append(*f, 42);
  EXPECT_EQ(MemoryFileBytes(memory_, path_).size(), kArea + 64u);
  EXPECT_EQ(DiskMarker(1), 42u);
  EXPECT_EQ(f->VerifyInvariants(), "");
}

// ---------------------------------------------------------------------------
// Journal

TEST_F(TableFileTest, ABatchJournalsWhatItOverwritesAndRemovesTheJournal) {
  auto f = MakeFile(3);
  const uint64_t old_size = MemoryFileBytes(memory_, path_).size();
  f->BeginTransaction();
  SetMarker(*f, 2, 9);
  f->AllocateBlock()->MarkDirty();  // block 4, past the old end
  f->CommitTransaction(false);
  EXPECT_TRUE(NoLiveJournal(memory_, f->JournalPath()));

  const std::string j = counting_.LastJournal();
  TZNTReader r(j);
  EXPECT_EQ(r.ReadFixed(8), std::string("ZNTJRNL\x03", 8));
  EXPECT_EQ(static_cast<uint64_t>(r.ReadInt64()), old_size);
  r.ReadFixed(16);
  ASSERT_EQ(r.ReadInt32(), 2);  // the header and block 2
  EXPECT_EQ(r.ReadInt64(), 0);
  EXPECT_EQ(r.ReadInt32(), static_cast<int32_t>(kHeaderLength));
  r.ReadFixed(kHeaderLength);
  EXPECT_EQ(r.ReadInt64(), int64_t{kArea + 64});
  EXPECT_EQ(r.ReadInt32(), 64);
  EXPECT_EQ(LoadLE32(r.ReadFixed(64).data() + 4), 102u);
  EXPECT_EQ(r.Remaining(), 16u);
  // The CRC-32 of everything before it, then zeros.
  const uLong crc = crc32_z(0L, reinterpret_cast<const Bytef*>(j.data()), j.size() - 16);
  EXPECT_EQ(LoadLE32(reinterpret_cast<const uint8_t*>(j.data()) + j.size() - 16), crc);
  EXPECT_EQ(j.substr(j.size() - 12), std::string(12, '\0'));
}

// Two processes open a table at once: one finds the journal a batch left
// blanked and deletes it as torn just as the other, which saw it too, opens
// it. That opening finds nothing to recover rather than failing.
TEST(TableFileJournalTest, AJournalDeletedByAnotherOpeningIsNoJournal) {
  class TVanishing : public testing::TCountingFileManager {
   public:
    using TCountingFileManager::TCountingFileManager;
    bool vanish = false;
    TZNTFileStream OpenFile(const std::string& path, bool exclusive, bool read_only) override {
      if (vanish && path.ends_with("-journal")) DeleteFile(path);
      return TCountingFileManager::OpenFile(path, exclusive, read_only);
    }
  };
  TZNTMemoryFileManager memory;
  TVanishing files{memory};
  const std::string path = "/db/Ledger.tst";
  {
    TTestFile f(files, path, LedgerSettings());
    f.CreateTableFile(false);
    AppendBlock(f, 7, false);
    f.CloseTableFile();
  }
  ASSERT_TRUE(memory.FileExists(path + "-journal"));
  files.vanish = true;
  TTestFile g(files, path, LedgerSettings());
  ASSERT_NO_THROW(g.OpenTableFile(false, false));
  EXPECT_FALSE(memory.FileExists(path + "-journal"));
  EXPECT_EQ(g.Header().next_new_block, 2u);
  g.BeginOperation();
  EXPECT_EQ(LoadLE32(g.GetBlock(1)->Bytes() + 4), 7u);
  g.CloseTableFile();
}

TEST(TableFileJournalTest, StaysOpenBlankedAndIsMadeAgainWhenAnotherProcessRemovesIt) {
  std::string folder = (std::filesystem::temp_directory_path() / "znt-journal-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/Ledger.tst", journal = path + "-journal";
  TZNTEngineOSFileManager os;
  auto append = [](TTestFile& f, uint32_t marker) { AppendBlock(f, marker, true); };
  auto size = [](const std::string& p) { return std::filesystem::file_size(p); };
  // A finished batch's journal keeps its bytes but not its magic.
  auto blanked = [&] {
    std::ifstream in(journal, std::ios::binary);
    std::string head(8, '\x7f');
    in.read(head.data(), 8);
    return in.gcount() == 8 && head == std::string(8, '\0') && size(journal) > 8;
  };
  {
    TTestFile f(os, path, LedgerSettings());
    f.CreateTableFile(false);
    append(f, 1);
    ASSERT_TRUE(std::filesystem::exists(journal));
    EXPECT_TRUE(blanked());
    // A batch that saves three blocks journals more than one that saves only
    // the header; the shorter journal after it must not keep the longer
    // one's tail, or its sum would not be at its end.
    append(f, 2);
    append(f, 3);
    f.BeginTransaction();
    for (uint32_t n = 1; n <= 3; ++n) {
      TZNTBlockPin pin = f.GetBlock(n);
      StoreLE32(pin->Bytes() + 4, 50 + n);
      pin->MarkDirty();
    }
    f.CommitTransaction(true);
    EXPECT_TRUE(blanked());
    const auto longer = size(journal);
    append(f, 4);
    EXPECT_TRUE(blanked());
    EXPECT_LT(size(journal), longer);
    // An opening elsewhere deletes a blanked journal as torn; the next batch
    // must journal at the path again, not into the deleted file.
    ASSERT_EQ(::unlink(journal.c_str()), 0);
    append(f, 5);
    ASSERT_TRUE(std::filesystem::exists(journal));
    EXPECT_TRUE(blanked());
    f.CloseTableFile();
    EXPECT_TRUE(std::filesystem::exists(journal));  // shared: left for the next opening
  }
  {
    TTestFile g(os, path, LedgerSettings());
    g.OpenTableFile(true, false);
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(g.Header().next_new_block, 6u);
    for (uint32_t n = 1; n <= 3; ++n) EXPECT_EQ(LoadLE32(g.GetBlock(n)->Bytes() + 4), 50 + n);
    append(g, 6);
    g.CloseTableFile();
    EXPECT_FALSE(std::filesystem::exists(journal));  // exclusive: nobody else's to keep
  }
  std::filesystem::remove_all(folder);
}

TEST(TableFileParkingTest, AClosedFilesCacheComesBackOnlyForTheSameUnchangedFile) {
  std::string folder = (std::filesystem::temp_directory_path() / "znt-parked-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/Ledger.tst";
  TZNTEngineOSFileManager os;
  TZNTParkedCaches parked(1 << 20);
  TZNTTableFileSettings parking = LedgerSettings();
  parking.parked_caches = &parked;
  // Another process: the same file, nothing parked.
  const TZNTTableFileSettings elsewhere = LedgerSettings();
  auto append = [](TTestFile& f, uint32_t marker) { AppendBlock(f, marker, true); };
  auto make = [&](const std::string& p, uint32_t first,
                  const TZNTTableFileSettings& settings) {
    TTestFile f(os, p, settings);
    f.CreateTableFile(false);
    for (uint32_t m = first; m < first + 3; ++m) append(f, m);
    f.CloseTableFile();
  };
  // The markers of blocks 1 to 3, and how many blocks were read for them.
  auto markers = [&](const TZNTTableFileSettings& settings) {
    TTestFile f(os, path, settings);
    f.OpenTableFile(false, false);
    f.BeginOperation();
    std::vector<uint32_t> out;
    for (uint32_t n = 1; n <= 3; ++n) out.push_back(LoadLE32(f.GetBlock(n)->Bytes() + 4));
    out.push_back(static_cast<uint32_t>(f.ReadCount()));
    f.CloseTableFile();
    return out;
  };
  using V = std::vector<uint32_t>;

  make(path, 1, parking);
  EXPECT_EQ(parked.Bytes(), 3u * 64);
  EXPECT_EQ(markers(parking), (V{1, 2, 3, 0}));  // nothing read again
  EXPECT_EQ(markers(parking), (V{1, 2, 3, 0}));

  // Changed by another process: its change counter moved.
  auto change = [&](const std::string& p, uint32_t marker) {
    TTestFile other(os, p, elsewhere);
    other.OpenTableFile(false, false);
    other.BeginOperation();
    TZNTBlockPin pin = other.GetBlock(2);
    StoreLE32(pin->Bytes() + 4, marker);
    pin->MarkDirty();
    pin.Release();
    other.WriteChanges(true);
    const int32_t counter = other.Header().change_counter;
    other.CloseTableFile();
    return counter;
  };
  const int32_t counter = change(path, 9);
  EXPECT_EQ(markers(parking)[1], 9u);

  // Another file put in its place by another process, made by as many
  // batches: the same change counter, but another file.
  make(folder + "/Other.tst", 7, elsewhere);
  ASSERT_EQ(change(folder + "/Other.tst", 8), counter);
  markers(parking);  // parks the current one again
  std::filesystem::rename(folder + "/Other.tst", path);
  EXPECT_EQ(markers(parking), (V{7, 8, 9, 3}));

  // An abandoned transaction leaves nothing behind.
  {
    TTestFile f(os, path, parking);
    f.OpenTableFile(false, false);
    f.BeginTransaction();
    TZNTBlockPin pin = f.GetBlock(1);
    StoreLE32(pin->Bytes() + 4, 5);
    pin->MarkDirty();
    pin.Release();
    f.CloseTableFile();
  }
  EXPECT_EQ(parked.Bytes(), 0u);
  EXPECT_EQ(markers(parking), (V{7, 8, 9, 3}));

  // Deleting the file lets its cache go; no budget keeps nothing.
  {
    TTestFile f(os, path, parking);
    f.DeleteTableFile();
  }
  EXPECT_EQ(parked.Bytes(), 0u);
  parked.SetBudget(0);
  make(path, 1, parking);
  EXPECT_EQ(parked.Bytes(), 0u);
  EXPECT_EQ(markers(parking), (V{1, 2, 3, 3}));
  std::filesystem::remove_all(folder);
}

// Folders of their own for the tests of parked caches and header reads.
class TableFileParkingClearTest : public testing::TempFolderTest {};
class TableFileHeaderTest : public testing::TempFolderTest {};

// Stopping the engine lets every parked cache go (freed on a thread of their
// own): nothing is taken back after it, and clearing again or destroying the
// store waits for the previous freeing.
TEST_F(TableFileParkingClearTest, ClearingLetsEveryParkedCacheGo) {
  const std::string& folder = folder_;
  TZNTEngineOSFileManager os;
  auto parked = std::make_unique<TZNTParkedCaches>(1 << 20);
  TZNTTableFileSettings parking = LedgerSettings();
  parking.parked_caches = parked.get();
  auto make = [&](const std::string& name) {
    TTestFile f(os, folder + "/" + name, parking);
    f.CreateTableFile(false);
    for (uint32_t m = 1; m <= 3; ++m) AppendBlock(f, m, true);
    f.CloseTableFile();
  };
  auto reads = [&](const std::string& name) {
    TTestFile f(os, folder + "/" + name, parking);
    f.OpenTableFile(false, false);
    f.BeginOperation();
    for (uint32_t n = 1; n <= 3; ++n) EXPECT_EQ(LoadLE32(f.GetBlock(n)->Bytes() + 4), n);
    const uint64_t count = f.ReadCount();
    f.CloseTableFile();
    return count;
  };
  make("A.tst");
  make("B.tst");
  EXPECT_EQ(parked->Bytes(), 2u * 3 * 64);
  parked->Clear();
  EXPECT_EQ(parked->Bytes(), 0u);
  EXPECT_EQ(reads("A.tst"), 3u);  // read again, and parked again
  EXPECT_EQ(reads("A.tst"), 0u);
  parked->Clear();
  parked->Clear();
  EXPECT_EQ(reads("B.tst"), 3u);
  parked.reset();
}

// A process may fork (without exec) right after stopping the engine. The
// thread that frees the parked buffers must not be inside the heap or the
// block pool then: the child would inherit that lock held for ever and hang
// at its first allocation. A hung child is killed by its alarm.
TEST_F(TableFileParkingClearTest, AForkWhileParkedBuffersAreFreedLeavesTheChildAWorkingHeap) {
  TZNTEngineOSFileManager os;
  auto parked = std::make_unique<TZNTParkedCaches>(size_t{256} << 20);
  TZNTTableFileSettings parking = LedgerSettings();
  parking.parked_caches = parked.get();
  constexpr uint32_t kBlocks = 200000;
  const std::string path = folder_ + "/Big.tst";
  {
    TTestFile f(os, path, parking, 64, kBlocks);
    f.CreateTableFile(false);
    f.BeginOperation();
    for (uint32_t m = 1; m <= kBlocks; ++m) {
      TZNTBlockPin pin = f.AllocateBlock();
      StoreLE32(pin->Bytes() + 4, m);
      pin->MarkDirty();
    }
    f.WriteChanges(false);
    f.CloseTableFile();
  }
  for (int round = 0; round < 3; ++round) {
    {
      TTestFile f(os, path, parking, 64, kBlocks);
      f.OpenTableFile(false, false);
      f.BeginOperation();
      for (uint32_t n = 1; n <= kBlocks; ++n)
        ASSERT_EQ(LoadLE32(f.GetBlock(n, TZNTReadAhead::Forward)->Bytes() + 4), n);
      f.CloseTableFile();
    }
    ASSERT_GT(parked->Bytes(), size_t{kBlocks} * 64 / 2);
    parked->Clear();
    // Children one after another while the buffers are being freed.
    for (int k = 0; k < 10; ++k) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        alarm(30);
        std::vector<std::unique_ptr<TZNTTableFileBuffer>> taken;
        for (int i = 0; i < 2000; ++i)
          taken.push_back(TZNTTableFileBuffer::Make<TZNTTableFileBuffer>(64));
        std::vector<std::string> texts(2000, std::string(100, 'x'));
        _exit(taken.size() == texts.size() ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "the child " << (WIFSIGNALED(status) ? "hung or crashed" : "failed");
    }
  }
  parked.reset();
}

// An operation that finds the header's stored bytes as the last one left
// them neither deciphers nor parses them again; any change to them, by
// another process or by this one, is read and parsed as before.
TEST_F(TableFileHeaderTest, AnUnchangedHeaderIsNotDecipheredAgain) {
  const std::string& folder = folder_;
  const std::string path = folder + "/Ledger.tst";
  TZNTEngineOSFileManager os;
  TZNTTableFileSettings settings = LedgerSettings();
  settings.encrypted = true;
  auto deciphered = [] { return ZNTCipherTally().deciphered.load(); };
  TTestFile f(os, path, settings);
  f.CreateTableFile(false);
  AppendBlock(f, 1, false);
  TTestFile other(os, path, settings);  // another process
  other.OpenTableFile(false, false);
  // After its own write, and after opening: what they stored or read.
  uint64_t before = deciphered();
  EXPECT_FALSE(f.BeginOperation());
  EXPECT_FALSE(f.BeginOperation());
  EXPECT_FALSE(other.BeginOperation());
  EXPECT_EQ(deciphered(), before);
  // Another process appends: seen at once, the cache dropped.
  AppendBlock(other, 2, false);
  EXPECT_TRUE(f.BeginOperation());
  EXPECT_EQ(f.Header().next_new_block, 3u);
  EXPECT_EQ(f.Header().change_counter, other.Header().change_counter);
  EXPECT_EQ(LoadLE32(f.GetBlock(2)->Bytes() + 4), 2u);
  before = deciphered();
  EXPECT_FALSE(f.BeginOperation());
  EXPECT_EQ(deciphered(), before);
  // Its own write, then the other's again.
  AppendBlock(f, 3, false);
  before = deciphered();
  EXPECT_FALSE(f.BeginOperation());
  EXPECT_EQ(deciphered(), before);
  EXPECT_EQ(f.Header().next_new_block, 4u);
  EXPECT_TRUE(other.BeginOperation());
  EXPECT_EQ(other.Header().next_new_block, 4u);
  AppendBlock(other, 4, false);
  EXPECT_TRUE(f.BeginOperation());
  EXPECT_EQ(f.Header().next_new_block, 5u);
  other.CloseTableFile();
  f.CloseTableFile();
}

// Runs one batch (block 2 changed, block 4 added) that crashes at its
// `crash_at`-th write; leaves the journal and the half-written file behind.
void CrashedBatch(TZNTMemoryFileManager& memory, const std::string& path, uint64_t crash_at) {
  TZNTFaultFileManager faults(memory);
  TTestFile f(faults, path, LedgerSettings());
  f.OpenTableFile(false, false);
  f.BeginTransaction();
  {
    TZNTBlockPin pin = f.GetBlock(2);
    StoreLE32(pin->Bytes() + 4, 9);
    pin->MarkDirty();
  }
  f.AllocateBlock()->MarkDirty();
  faults.FailNth(TZNTFaultOp::Write, crash_at, true);
  EXPECT_EQ(RaisedBy([&] { f.CommitTransaction(false); }).code, 600);
}

TEST_F(TableFileTest, OpeningRollsBackAnInterruptedBatch) {
  MakeFile(3)->CloseTableFile();
  const std::string before = MemoryFileBytes(memory_, path_);
  // Writes: journal, header, block 2, block 4, header. Crash on the last, so
  // the file has grown by block 4 and must be cut back.
  CrashedBatch(memory_, path_, 5);
  EXPECT_EQ(MemoryFileBytes(memory_, path_).size(), before.size() + 64);
  EXPECT_TRUE(memory_.FileExists(path_ + "-journal"));
  EXPECT_EQ(MemoryFileBytes(memory_, path_)[53], 1);

  TTestFile f(memory_, path_, LedgerSettings());
  f.OpenTableFile(false, false);
  EXPECT_EQ(MemoryFileBytes(memory_, path_), before);
  EXPECT_FALSE(memory_.FileExists(f.JournalPath()));
  EXPECT_EQ(Marker(f, 2), 102u);
  EXPECT_EQ(f.Header().next_new_block, 4u);
  EXPECT_EQ(f.VerifyInvariants(), "");
}

// A journal an earlier build wrote (format 1, ending with an MD5) is still
// honoured after the upgrade; one whose sum does not match is not.
TEST_F(TableFileTest, AnEarlierFormatsJournalStillRollsBack) {
  MakeFile(3)->CloseTableFile();
  const std::string before = MemoryFileBytes(memory_, path_);
  CrashedBatch(memory_, path_, 5);
  const std::string crashed = MemoryFileBytes(memory_, path_);
  std::string j = MemoryFileBytes(memory_, path_ + "-journal");
  j[7] = 1;
  j.resize(j.size() - 16);
  const TZNTDigest::TValue md5 = TZNTDigest::Compute(j);
  j.append(reinterpret_cast<const char*>(md5.data()), md5.size());
  for (bool spoil : {true, false}) {
    SCOPED_TRACE(spoil ? "sum spoilt" : "intact");
    WriteWholeFile(memory_, path_, crashed);
    std::string written = j;
    if (spoil) written[20] ^= 1;
    WriteWholeFile(memory_, path_ + "-journal", written);
    TTestFile f(memory_, path_, LedgerSettings());
    auto e = RaisedBy([&] { f.OpenTableFile(false, false); });
    if (spoil) {
      EXPECT_EQ(e.code, 100) << "the flag stays set without an intact journal";
    } else {
      ASSERT_EQ(e.code, 0) << e.message;
      EXPECT_EQ(MemoryFileBytes(memory_, path_), before);
    }
  }
}

TEST_F(TableFileTest, AJournalIsHonouredOnlyWhenWholeAndUnfinished) {
  MakeFile(3)->CloseTableFile();
  const std::string repair =
      "There is an error in the metadata for the table Ledger (A write operation did not "
      "complete and a repair is required)";
  struct Case {
    const char* name;
    uint64_t crash_at;     // 0: the batch finishes
    bool tear_journal;     // cut the journal short before reopening
    bool restore_journal;  // put a finished batch's journal back
    bool read_only;
    std::string error;  // empty: opens
    uint32_t marker;    // block 2 after opening
  };
  const Case cases[] = {
      {"finished batch, stale journal", 0, false, true, false, "", 9},
      {"torn journal, file untouched", 1, false, false, false, "", 102},
      {"flag set, journal torn afterwards", 3, true, false, false, repair, 0},
      {"rollback needed on a read-only open", 3, false, false, true, repair, 0},
  };
  const std::string pristine = MemoryFileBytes(memory_, path_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWholeFile(memory_, path_, pristine);
    if (memory_.FileExists(path_ + "-journal")) memory_.DeleteFile(path_ + "-journal");
    if (c.crash_at != 0) {
      CrashedBatch(memory_, path_, c.crash_at);
    } else {
      TTestFile f(counting_, path_, LedgerSettings());
      f.OpenTableFile(false, false);
      f.BeginOperation();
      SetMarker(f, 2, 9);
      f.WriteChanges(false);
    }
    if (c.restore_journal) WriteWholeFile(memory_, path_ + "-journal", counting_.LastJournal());
    if (c.tear_journal) {
      const std::string j = MemoryFileBytes(memory_, path_ + "-journal");
      WriteWholeFile(memory_, path_ + "-journal", j.substr(0, j.size() - 1));
    }
    TTestFile f(memory_, path_, LedgerSettings());
    auto e = RaisedBy([&] { f.OpenTableFile(false, c.read_only); });
    if (c.error.empty()) {
      ASSERT_EQ(e.code, 0) << e.message;
      EXPECT_EQ(Marker(f, 2), c.marker);
      EXPECT_FALSE(memory_.FileExists(path_ + "-journal"));
    } else {
      EXPECT_EQ(e.code, 100);
      EXPECT_EQ(e.message, c.error);
    }
  }
}

TEST_F(TableFileTest, ASharedReaderRecoversAWriterThatCrashedMidBatch) {
  MakeFile(3)->CloseTableFile();
  TTestFile reader(memory_, path_, LedgerSettings());
  reader.OpenTableFile(false, false);
  EXPECT_EQ(Marker(reader, 2), 102u);
  CrashedBatch(memory_, path_, 4);
  EXPECT_TRUE(reader.BeginOperation());
  EXPECT_EQ(Marker(reader, 2), 102u);
  EXPECT_EQ(reader.Header().next_new_block, 4u);
  EXPECT_FALSE(memory_.FileExists(path_ + "-journal"));
}

TEST_F(TableFileTest, AFailedWriteIsUndoneInPlaceAndTheFileStaysUsable) {
  auto f = MakeFile(3);
  const std::string before = MemoryFileBytes(memory_, path_);
  TZNTFaultFileManager faults(memory_);
  TTestFile g(faults, path_, LedgerSettings());
  g.OpenTableFile(false, false);
  g.BeginTransaction();
  SetMarker(g, 2, 9);
  g.AllocateBlock()->MarkDirty();
  faults.FailNth(TZNTFaultOp::Write, 4);  // one failure, not a crash
  EXPECT_EQ(RaisedBy([&] { g.CommitTransaction(false); }).code, 600);
  EXPECT_EQ(MemoryFileBytes(memory_, path_), before);
  EXPECT_TRUE(NoLiveJournal(memory_, path_ + "-journal"));
  EXPECT_EQ(g.Mode(), TZNTTableFileMode::Shared);
  EXPECT_EQ(Marker(g, 2), 102u);
  EXPECT_EQ(g.Header().next_new_block, 4u);
  Append(g, 4);
  EXPECT_EQ(g.VerifyInvariants(), "");
}

}  // namespace
}  // namespace znt
