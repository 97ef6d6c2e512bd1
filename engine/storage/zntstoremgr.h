// The block-file machinery every table file is built on: a verified header,
// numbered fixed-size blocks with a free chain, a cache of block buffers with
// read-ahead and ordered write-back, the three write modes, per-unit Blowfish,
// and the companion journal that makes every write batch atomic. The row,
// index and blob files derive from TZNTTableFileManager and supply only what
// differs per kind.
//
// Journal (the file's path + "-journal"; all integers little-endian):
//   0  8   magic "ZNTJRNL" followed by the format number: 3, or 4 for a
//          group's batch (below)
//   8  8   length of the table file before the batch
//   16 16  MD5 of the header bytes (as on disk) the batch ends with
//   32 4   number of entries
//   36 ... entries: offset (8), length (4), the bytes found there before the batch
//   end 16 the CRC-32 of every byte before it, in the first four bytes, then
//          twelve zero bytes
// Formats 1 and 2, which earlier builds wrote, are the same with the MD5 of
// every byte before it as the last 16 bytes; they are still read.
// It is written and flushed before the batch's first header write and its
// magic blanked after its second: a session keeps it open until it closes the
// file, and a journal without its magic (or an empty one) is a torn one, which
// an opening deletes. On open (and on a
// shared reread that finds the file changed) an intact journal whose final
// header is not the one on disk rolls the file back: the saved bytes are
// written back and the file is cut to its old length. The session whose batch
// failed rolls its journal back even when the final header is on disk, since
// it reported the batch as failed. A journal that fails its sum was torn before
// the batch touched the file and is deleted. A set write-in-progress flag that
// no journal explains raises err::Metadata (a repair is required).
//
// A file that belongs to a TZNTTableFileGroup writes format 4 when the group's
// batch spans several files: after the entry count's place come the group's
// 16-byte id and its commit mark's path (length 4, bytes), then the count and
// entries as above. Such a batch finished only when the final header is on disk
// and the commit mark holds the group's id; otherwise the file is rolled back,
// so every file of the group ends in the same state.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/zntcrypto.h"
#include "storage/zntblockpool.h"
#include "storage/zntfilemgr.h"
#include "storage/zntparked.h"

namespace znt {

// Header areas (the offset of block 1) per kind; system tables use 1024 for
// every kind.
inline constexpr uint32_t kZNTRowFileHeaderArea = 16384;
inline constexpr uint32_t kZNTIndexFileHeaderArea = 8192;
inline constexpr uint32_t kZNTBlobFileHeaderArea = 4096;
inline constexpr uint32_t kZNTSystemHeaderArea = 1024;

// Bytes of the header fields common to every kind; the kind's own follow.
inline constexpr uint32_t kZNTCommonHeaderLength = 54;
// The write-back cuts runs of consecutive blocks at this many bytes.
inline constexpr size_t kZNTMaxWriteRun = 1048576;
// The changed blocks' bytes a transaction keeps cached per file by default
// (TZNTTableFileSettings::transaction_cache_bytes).
inline constexpr uint32_t kZNTTransactionCacheBytes = 32u << 20;

// What the catalog and the engine settings tell a table file when it is
// created or opened. The defaults are those of an ordinary user table.
struct TZNTTableFileSettings {
  // Named in error messages ("The table <name> is corrupt (...)").
  std::string table_name;
  bool encrypted = false;
  // The table structure's version as the catalog holds it.
  int32_t internal_version = 1;
  // When not 0, a file of this earlier version is accepted too and takes
  // `internal_version` at its next write: the files of a table whose
  // structure was just changed.
  int32_t previous_version = 0;
  // The engine's signature digests: a file is accepted with either.
  TZNTDigest::TValue signature_digest{};
  TZNTDigest::TValue default_signature_digest{};
  // The engine's password digest: written to every header, keys the cipher
  // and must match in encrypted files.
  TZNTDigest::TValue password_digest{};
  // System tables keep a 1024-byte header area in every kind of file.
  bool system_table = false;
  // Temporary tables are deleted on close; temporary and in-memory tables are
  // opened exclusively and never forced to disk.
  bool temporary = false;
  bool in_memory = false;
  // Cache sizes in bytes per kind, and the block sizes of index and blob files.
  uint32_t max_row_buffer_size = 32768;
  uint32_t max_index_buffer_size = 65536;
  uint32_t max_blob_buffer_size = 32768;
  uint32_t index_page_size = 4096;
  uint32_t blob_block_size = 512;
  // The fewest bytes the row and index caches may hold before they eject,
  // whatever the sizes above allow: the engine sizes its tables' caches for
  // their working set, since every block read again costs a decipherment. 0
  // keeps the limit the sizes above give; read-ahead stays sized from those.
  uint32_t row_cache_floor_bytes = 0;
  uint32_t index_cache_floor_bytes = 0;
  // The most bytes of changed blocks a transaction keeps in the cache (never
  // fewer than its limit): past them the oldest go to the file's spill file
  // until the transaction ends, so that a statement changing a million rows
  // does not hold them all in memory.
  uint32_t transaction_cache_bytes = kZNTTransactionCacheBytes;
  // Where a closing file of a kind that parks its cache leaves it for the
  // next opening (see TZNTParkedCaches); null keeps nothing.
  TZNTParkedCaches* parked_caches = nullptr;
};

// The common header fields (offsets 0 to 53).
struct TZNTTableFileHeader {
  int32_t internal_version = 0;
  TZNTDigest::TValue signature_digest{};
  int32_t character_set = 0;
  bool encrypted = false;
  TZNTDigest::TValue password_digest{};
  int32_t change_counter = 0;
  uint32_t first_free_block = 0;
  uint32_t next_new_block = 1;
  bool write_in_progress = false;
};

// How a table file shares its file with other writers.
enum class TZNTTableFileMode {
  Shared,       // others may write: revalidate per operation, write per change
  Exclusive,    // no other writer: write back when the cache needs room
  Transaction,  // changes stay cached until commit or rollback
};

// Which neighbours a cache miss reads along with the block asked for.
enum class TZNTReadAhead { None, Forward, Backward };

// 1 after 2147483647, else v + 1: the wrap of change counters and versions.
inline int32_t ZNTNextCounter(int32_t v) noexcept { return v >= 2147483647 || v < 0 ? 1 : v + 1; }

// `v` rounded up to a multiple of 8, as every enciphered unit must be.
inline uint32_t ZNTRoundUp8(uint32_t v) noexcept { return (v + 7u) & ~7u; }

// Bytes the table files enciphered and deciphered since the process started:
// what the benchmarks weigh against the cipher's speed. Relaxed counts, one
// addition per header or run of blocks, never a synchronisation.
struct TZNTCipherTally {
  std::atomic<uint64_t> enciphered{0};
  std::atomic<uint64_t> deciphered{0};
};
inline TZNTCipherTally& ZNTCipherTally() noexcept {
  static TZNTCipherTally tally;
  return tally;
}

class TZNTTableFileManager;
class TZNTTableFileGroup;

// Where a buffer's bytes live: right after the buffer, in the allocation
// TZNTTableFileBuffer::Make gives both.
struct TZNTBlockBytes {
  uint8_t* at = nullptr;
  uint32_t size = 0;
};

// One cached block: its number, free-chain link, state flags and bytes. The
// bytes are the block as stored, deciphered; a kind whose blocks have a richer
// in-memory form parses and serialises it in the virtual hooks.
class TZNTTableFileBuffer {
 public:
  explicit TZNTTableFileBuffer(TZNTBlockBytes bytes) noexcept
      : bytes_(bytes.at), size_(bytes.size) {}
  virtual ~TZNTTableFileBuffer() = default;
  TZNTTableFileBuffer(const TZNTTableFileBuffer&) = delete;
  TZNTTableFileBuffer& operator=(const TZNTTableFileBuffer&) = delete;

  // A buffer of kind `T` (constructed from its TZNTBlockBytes and `args`)
  // with `block_size` zeroed bytes, both in one allocation: a cache of a
  // ledger's rows holds hundreds of thousands of buffers, and a separate
  // allocation for each one's bytes doubled what filling, ejecting and
  // freeing them cost, and put the bytes a cache line away from the buffer.
  template <class T, class... A>
  static std::unique_ptr<T> Make(uint32_t block_size, A&&... args);
  // Buffers made by Make go back to the block pool as the one slot they took,
  // whatever their kind; others to the heap.
  static void operator delete(TZNTTableFileBuffer* p, std::destroying_delete_t) noexcept;

  uint32_t BlockNumber() const noexcept { return number_; }
  // The free-chain link; 0 unless the block is on the chain.
  uint32_t NextFree() const noexcept { return next_free_; }
  bool IsDirty() const noexcept { return dirty_; }
  // Marks the pinned block changed; it is written at the next batch after
  // release.
  void MarkDirty() noexcept;
  int PinCount() const noexcept { return pins_; }
  bool IsQueued() const noexcept { return queued_; }
  bool MustReread() const noexcept { return reread_; }

  uint8_t* Bytes() noexcept { return bytes_; }
  const uint8_t* Bytes() const noexcept { return bytes_; }
  uint32_t Size() const noexcept { return size_; }

 protected:
  // Reads the kind's fields from Bytes() after the block was read or
  // refreshed; the link has been read already.
  virtual void ParseBlock() {}
  // Brings Bytes() up to date from the kind's fields before a write; the link
  // is stored afterwards.
  virtual void SerialiseBlock() {}
  // Prepares a block taken from the free chain for new contents; by default
  // everything after the link is cleared.
  virtual void ResetForReuse();
  // Sets the link word that is stored at offset 0; a kind whose live blocks
  // use that word for a chain of their own (index leaves) keeps it here.
  void SetNextFree(uint32_t link) noexcept { next_free_ = link; }

 private:
  friend class TZNTTableFileManager;

  uint8_t* bytes_;
  uint32_t size_;
  // The pool slot's size when Make made the buffer, else 0.
  uint32_t pooled_bytes_ = 0;
  uint32_t number_ = 0;
  uint32_t next_free_ = 0;
  int pins_ = 0;
  bool dirty_ = false;
  bool queued_ = false;
  bool reread_ = false;
  // The block's bytes as the file holds them, kept when a transaction read
  // the block or a batch wrote it, for the journal's copy of what the next
  // batch overwrites; they hold while the manager has written nothing since
  // (`raw_writes_`). Another writer's batch changes the header's counter,
  // which drops the cache.
  std::vector<uint8_t> raw_;
  uint64_t raw_writes_ = 0;
  // Recency list, most recent first; owned by the manager.
  TZNTTableFileBuffer* newer_ = nullptr;
  TZNTTableFileBuffer* older_ = nullptr;
  // Ejectable list, in the order the buffers became ejectable; owned by the
  // manager.
  TZNTTableFileBuffer* eject_newer_ = nullptr;
  TZNTTableFileBuffer* eject_older_ = nullptr;
};

template <class T, class... A>
std::unique_ptr<T> TZNTTableFileBuffer::Make(uint32_t block_size, A&&... args) {
  static_assert(std::is_base_of_v<TZNTTableFileBuffer, T>);
  constexpr size_t kHead = (sizeof(T) + alignof(std::max_align_t) - 1) /
                           alignof(std::max_align_t) * alignof(std::max_align_t);
  const size_t total = kHead + block_size;
  void* memory = TZNTBlockPool::Allocate(total);
  uint8_t* bytes = static_cast<uint8_t*>(memory) + kHead;
  std::memset(bytes, 0, block_size);
  T* made;
  try {
    made = ::new (memory) T(TZNTBlockBytes{bytes, block_size}, std::forward<A>(args)...);
  } catch (...) {
    TZNTBlockPool::Free(memory, total);
    throw;
  }
  static_cast<TZNTTableFileBuffer*>(made)->pooled_bytes_ = static_cast<uint32_t>(total);
  return std::unique_ptr<T>(made);
}

// A pin on a cached block that is released when the object goes away, so a
// failing operation never leaves a block pinned. Movable, not copyable.
class TZNTBlockPin {
 public:
  TZNTBlockPin() = default;
  TZNTBlockPin(TZNTTableFileManager& owner, TZNTTableFileBuffer& buffer) noexcept
      : owner_(&owner), buffer_(&buffer) {}
  TZNTBlockPin(TZNTBlockPin&& other) noexcept : owner_(other.owner_), buffer_(other.buffer_) {
    other.buffer_ = nullptr;
  }
  TZNTBlockPin& operator=(TZNTBlockPin&& other) noexcept;
  TZNTBlockPin(const TZNTBlockPin&) = delete;
  TZNTBlockPin& operator=(const TZNTBlockPin&) = delete;
  ~TZNTBlockPin() { Release(); }

  // Unpins now (ReleaseBlock); later calls do nothing.
  void Release();
  explicit operator bool() const noexcept { return buffer_ != nullptr; }
  TZNTTableFileBuffer* operator->() const noexcept { return buffer_; }
  TZNTTableFileBuffer& operator*() const noexcept { return *buffer_; }
  // The buffer as the kind's own class.
  template <class T>
  T& As() const noexcept {
    return static_cast<T&>(*buffer_);
  }

 private:
  TZNTTableFileManager* owner_ = nullptr;
  TZNTTableFileBuffer* buffer_ = nullptr;
};

// A table file: header, blocks, cache and write modes. One object per session
// and file; not thread-safe (the table's file lock serialises sessions, and
// every call that reads or writes the file must be made while it is held).
//
// Callers bracket each operation: BeginOperation, then block calls, then (in
// shared mode, after a change) WriteChanges. Blocks are pinned only within an
// operation. Destroying an open manager closes its stream without writing.
//
// Invariants (checked by CheckInvariants):
//  1. the cache map files each buffer under its block number, so no block has
//     two buffers, and every cached number lies in 1 .. next new block − 1;
//  2. the recency list holds exactly the cached buffers;
//  3. a queued buffer is dirty; outside exclusive mode the dirty list is
//     sorted strictly by block number and holds exactly the queued buffers;
//  4. the first free block is 0 or lies in 1 .. next new block, and following
//     the chain visits blocks below the next new block, each once, until a
//     link reaches the next new block (the fresh blocks);
//  5. no pin count is negative; nothing is pinned between operations;
//  6. the ejectable count equals the cached buffers that are unpinned, clean
//     and unqueued.
class TZNTTableFileManager {
 public:
  TZNTTableFileManager(TZNTFileManager& files, std::string path, TZNTTableFileSettings settings);
  virtual ~TZNTTableFileManager();
  TZNTTableFileManager(const TZNTTableFileManager&) = delete;
  TZNTTableFileManager& operator=(const TZNTTableFileManager&) = delete;

  const std::string& Path() const noexcept { return path_; }
  // The companion journal's path.
  std::string JournalPath() const { return path_ + "-journal"; }
  // The private file a transaction's changed blocks wait in when they do not
  // fit its cache; deleted when the transaction ends.
  std::string SpillPath() const { return path_ + "-spill"; }
  // The commit mark's path when this file leads a group's batch.
  std::string CommitMarkPath() const { return path_ + "-commit"; }
  // The group whose batches this file's writes join; null for a file used alone.
  TZNTTableFileGroup* Group() const noexcept { return group_; }
  const TZNTTableFileSettings& Settings() const noexcept { return settings_; }
  // Replaces the settings the next open or create uses; only while closed.
  void SetSettings(const TZNTTableFileSettings& settings);
  bool IsOpen() const noexcept { return stream_.IsOpen(); }
  bool IsReadOnly() const;
  TZNTTableFileMode Mode() const noexcept { return mode_; }
  const TZNTTableFileHeader& Header() const noexcept { return header_; }

  // Creates the file with a fresh header and writes it; an existing file of a
  // table that is not temporary is opened instead. Exclusive for temporary and
  // in-memory tables.
  void CreateTableFile(bool exclusive);
  // Opens the existing file (shared unless `exclusive`), recovers an
  // interrupted batch from its journal, and reads and verifies the header
  // (err::Metadata with the first failing detail).
  void OpenTableFile(bool exclusive, bool read_only);
  // Writes pending changes (discarding an uncommitted transaction), closes the
  // stream and drops the cache. The stream is closed even when the write fails.
  void CloseTableFile();
  // Renames the closed file (and a journal beside it) to `new_path`.
  void RenameTableFile(const std::string& new_path);
  // Deletes the closed file and a journal beside it.
  void DeleteTableFile();
  // Forgets every block (first free 0, next new 1) and the kind's counts; the
  // next batch cuts the file to its header area.
  void EmptyTableFile();

  // Reads the header again: with `verify`, every check of opening; without,
  // only the write-in-progress check. Pending changes are forgotten.
  void ReadHeader(bool verify);
  // Marks the header changed; it goes out with the next batch.
  void MarkHeaderChanged() noexcept { header_changed_ = true; }

  // The pinned buffer of block `n`, from the cache or the file (with the
  // read-ahead asked for); n equal to the next new block makes a new, empty
  // block. err::Corrupt for n = 0 or a block the file cannot supply, err::Full when a
  // new block would pass the file manager's largest size.
  TZNTBlockPin GetBlock(uint32_t n, TZNTReadAhead ahead = TZNTReadAhead::None);
  // Unpins; a dirty buffer is queued for the next batch.
  void ReleaseBlock(TZNTTableFileBuffer& buffer);
  // The first block of the free chain, or a new one, pinned, reset for reuse
  // and dirty.
  TZNTBlockPin AllocateBlock();
  // Pushes the pinned block `buffer` on the free chain and marks it dirty.
  void FreeBlock(TZNTTableFileBuffer& buffer);

  // Writes the header and every queued buffer as one atomic batch, and with
  // `flush` forces it to disk. Does nothing when nothing changed. On failure
  // the file is rolled back, the changes are discarded, and the error passes.
  // A file in a group writes the whole group's batch instead.
  void WriteChanges(bool flush);
  // Starts an operation. In shared mode rereads the header and drops the cache
  // when another writer changed the file; true when the cache was dropped.
  bool BeginOperation();
  // While on, a full cache in exclusive mode grows instead of writing its
  // changes back: a change under way must never reach the disk half done.
  // Whoever turns it on writes back afterwards (see OverLimit).
  void DeferWriteBack(bool on) noexcept { defer_write_back_ = on; }
  // Whether the cache holds more buffers than its limit.
  bool OverLimit() const noexcept { return by_number_.size() > cache_limit_; }
  // Enters transaction mode, writing pending changes first (exclusive) or
  // revalidating the cache (shared).
  void BeginTransaction();
  // Writes the transaction's changes and returns to the mode before it.
  void CommitTransaction(bool flush);
  // Discards the transaction's changes, rereads the header and returns to the
  // mode before it.
  void RollbackTransaction();
  // Forgets every cached buffer, unwritten changes included. Nothing may be
  // pinned.
  void DropCache();
  // The flush flag that writes the manager starts itself (cache pressure,
  // close) use: the session's ForceBufferFlush.
  void SetForceFlush(bool force) noexcept { force_flush_ = force; }

  // Geometry, valid once the file is open or created.
  uint32_t HeaderAreaSize() const noexcept { return header_area_; }
  uint32_t HeaderLengthBytes() const noexcept { return header_length_; }
  uint32_t BlockSizeBytes() const noexcept { return block_size_; }
  // The buffer limit, the cache's capacity (the limit rounded up to the
  // growth step) and the blocks a sequential miss reads (a quarter of the
  // capacity the kind's sizes give, whatever the cache floor).
  uint32_t CacheLimitBuffers() const noexcept { return cache_limit_; }
  // The limit the kind's sizes give, before the cache floor: the count by
  // which multi-row statements pace their progress.
  uint32_t SizedLimitBuffers() const noexcept { return sized_limit_; }
  uint32_t CacheCapacity() const noexcept { return cache_capacity_; }
  uint32_t ReadAheadCount() const noexcept { return read_ahead_; }
  // Buffers cached now, and whether block `n` is among them.
  size_t CachedCount() const noexcept { return by_number_.size(); }
  // The transaction's changed blocks waiting in the spill file, and the
  // changed blocks it keeps cached before it spills.
  size_t SpilledCount() const noexcept { return spilled_; }
  uint32_t SpillLimitBuffers() const noexcept { return spill_limit_; }
  bool IsCached(uint32_t n) const noexcept { return Find(n) != nullptr; }

  // Block reads and writes of this object and their bytes (header and journal
  // traffic not included).
  uint64_t ReadCount() const noexcept { return reads_; }
  uint64_t ReadBytes() const noexcept { return read_bytes_; }
  uint64_t WriteCount() const noexcept { return writes_; }
  uint64_t WriteBytes() const noexcept { return written_bytes_; }

  // The integrity check of the file as it stands (cached changes included):
  // its length against the blocks the header counts, the free chain (inside
  // the file, no loop), then the kind's own checks. Appends one plain
  // sentence per problem to `problems` and never raises for damage; reads
  // blocks that are not cached without caching them.
  void CheckFile(std::vector<std::string>& problems);
  // "row file T.ZNTTbl", "index file T.ZNTIdx", "blob file T.ZNTBlb".
  std::string FileTitle() const;
  // After CheckFile: whether block `n` is on the free chain.
  bool CheckedFree(uint32_t n) const noexcept { return n < checked_free_.size() && checked_free_[n]; }

  // Describes the first invariant (above, or of the kind) that does not hold,
  // reading blocks that are not cached without caching them; empty when all
  // hold.
  std::string VerifyInvariants();
  // Asserts VerifyInvariants(); does nothing in a release build.
  void CheckInvariants();
  // The invariants above as far as an operation can break them, without
  // reading: the head of the free chain and its links through cached blocks
  // (4); then, after a write-back (`between_operations` false), the whole
  // cache (1, 2, 3, 5, 6), or, at the end of an operation, the most recently
  // used blocks, the ones it touched: filed, linked, unpinned, and the
  // kind's checks (VerifyCachedBlock). Empty when all hold.
  std::string VerifyCached(bool between_operations);
  // Asserts VerifyCached(); does nothing in a release build.
  void CheckCached(bool between_operations);

 protected:
  // What differs per kind. Called once the file is open or created.
  virtual uint32_t HeaderLength() const = 0;  // multiple of 8, at least 54
  virtual uint32_t DefaultHeaderArea() const = 0;
  virtual uint32_t BlockSize() const = 0;  // multiple of 8
  virtual uint32_t CacheLimit() const = 0;
  // The settings' cache floor for the kind, in bytes (see above).
  virtual uint32_t CacheFloorBytes() const { return 0; }
  // Whether a closed file may park its buffers for its next opening.
  virtual bool ParksCache() const { return false; }
  // What the buffers of a kind that parks refer to beyond their bytes, kept
  // beside them for the opening that takes them back (index pages point at
  // their index's layout); null when they refer to nothing. Called when the
  // cache is parked; the object stays usable.
  virtual std::shared_ptr<void> ParkKindState() { return nullptr; }
  // Takes back what ParkKindState kept when it fits this object, so that
  // the buffers refer to this object's own; false leaves the parked buffers
  // unused.
  virtual bool AdoptKindState(const std::shared_ptr<void>& kept) { return kept == nullptr; }
  virtual uint32_t GrowthStep() const = 0;
  // "row", "index page" or "BLOB block".
  virtual const char* KindWord() const = 0;
  virtual std::unique_ptr<TZNTTableFileBuffer> NewBuffer() = 0;
  // The kind's header fields after offset 54: initialised for a new file,
  // read from and written to the deciphered header.
  virtual void InitKindHeader() {}
  virtual void ParseKindHeader(const uint8_t* /*header*/) {}
  virtual void SerialiseKindHeader(uint8_t* /*header*/) const {}
  // Called when a batch starts writing the header (the row file's time stamp).
  virtual void StampHeader() {}
  // Resets the kind's header counts when the file is emptied.
  virtual void EmptyKindHeader() {}
  // Describes the first broken invariant of the kind, empty when all hold.
  virtual std::string VerifyKindInvariants() { return {}; }
  // The kind's invariants over one cached block (VerifyCached), empty when
  // they hold.
  virtual std::string VerifyCachedBlock(const TZNTTableFileBuffer& /*block*/) { return {}; }
  // The kind's part of CheckFile, called once the free chain is known
  // (CheckedFree).
  virtual void CheckKindFile(std::vector<std::string>& /*problems*/) {}

  // The bytes of block `n` as they stand now (cached or in the file,
  // deciphered) without touching the cache; `scratch` holds a copy when
  // needed. Null when the file cannot supply the block.
  const uint8_t* PeekBlock(uint32_t n, std::vector<uint8_t>& scratch);
  // Raises err::Corrupt "The table <name> is corrupt (<detail>)".
  [[noreturn]] void RaiseCorrupt(const std::string& detail) const;
  // Raises err::ReadOnly for a change to a file that could only be read.
  void CheckWritable() const;
  // Raises err::Corrupt when the header's free chain starts past the last
  // block: damage read from the disk, which a write must not pass on.
  void CheckFreeChainStart() const;

 private:
  friend class TZNTTableFileGroup;

  struct TJournalEntry {
    uint64_t offset;
    std::string bytes;
  };
  // What a grouped journal records about its group's batch.
  struct TGroupTag {
    TZNTDigest::TValue id{};
    std::string mark_path;
  };
  // The batch being written: its headers, runs of the batch buffers and the
  // journal entries saved for it.
  struct TPendingBatch {
    int32_t counter = 0;
    std::vector<uint8_t> final_header;
    std::vector<uint8_t> start_header;
    std::vector<std::pair<size_t, size_t>> runs;
    // Runs of spilled blocks: first block number and count.
    std::vector<std::pair<uint32_t, uint32_t>> spilled_runs;
    std::vector<TJournalEntry> entries;
    uint64_t old_length = 0;
    bool journal_ready = false;
  };

  void Configure();
  void OpenStream(bool create, bool exclusive, bool read_only);
  void InitHeader();
  // Reads the header (after recovering from a journal when asked), checks it
  // and adopts it. Raises err::Metadata as described.
  void LoadHeader(bool verify, bool check_journal);
  void ReadHeaderBytes();
  // ReadHeaderBytes in two: the stored bytes into header_io_, kept as
  // header_raw_ (true when they are the bytes it held already), then
  // deciphered in place.
  bool ReadRawHeaderBytes();
  void DecipherHeaderBytes();
  void ParseHeader(bool verify);
  void SerialiseHeader(bool in_progress, int32_t counter, uint8_t* out) const;
  void WriteHeaderBytes(const uint8_t* bytes);
  // Counts a write to the file: the bytes buffers kept from it no longer
  // hold (see TZNTTableFileBuffer::raw_).
  void CountFileWrite() noexcept { ++file_writes_; }
  // Keeps the header's bytes as the file holds them (`bytes`, enciphered;
  // null when they are not whole), as a buffer keeps a block's.
  void KeepRawHeader(const uint8_t* bytes);
  // The largest batch whose written blocks keep their bytes.
  static constexpr size_t kKeptBatchBlocks = 64;
  // Whether buffers keep the file's bytes: not for memory files, where a
  // read is a copy, nor for temporary tables, which only their maker reads.
  bool KeepsRawBytes() const noexcept { return !settings_.in_memory && !settings_.temporary; }
  // Rolls the file back from its journal when one is intact and its batch did
  // not finish; deletes a torn or finished one. Raises err::Metadata when the
  // file must be rolled back but cannot be written. True when it rolled back.
  bool RecoverIfNeeded();
  void ApplyJournal(const std::vector<TJournalEntry>& entries, uint64_t old_length);
  void DeleteJournalQuietly() noexcept;
  // Ends the open journal once its batch is safe by blanking its magic
  // (deletes it when that fails or it is not open).
  void EndJournalQuietly() noexcept;
  // Forces the end of a journal that grouped_end_unsynced_ names to disk.
  void SyncJournalEnd();
  void EnsureUsable();
  [[noreturn]] void RaiseMetadata(const char* detail) const;
  [[noreturn]] void RaiseNotFound() const;

  // Cache. Find tries the most recently used buffers before the map.
  TZNTTableFileBuffer* Find(uint32_t n) const noexcept;
  void Touch(TZNTTableFileBuffer& b) noexcept;
  void LinkFront(TZNTTableFileBuffer& b) noexcept;
  void Unlink(TZNTTableFileBuffer& b) noexcept;
  std::unique_ptr<TZNTTableFileBuffer> TakeBuffer();
  TZNTTableFileBuffer& Insert(std::unique_ptr<TZNTTableFileBuffer> b);
  TZNTBlockPin ReadIntoCache(uint32_t n, TZNTReadAhead ahead);
  static bool IsEjectable(const TZNTTableFileBuffer& b) noexcept {
    return b.pins_ == 0 && !b.dirty_ && !b.queued_;
  }
  // Adds a buffer that just became ejectable to the ejectable list, or takes
  // one that stops being so out of it.
  void MarkEjectable(TZNTTableFileBuffer& b) noexcept;
  // Ejects the least recently used clean buffers until the cache is back
  // within its limit (a transaction grows it past the limit with its dirty
  // buffers, and a large cache makes every later insertion dear).
  // At closing: parks the clean cache of a stored file (settings'
  // parked_caches) or drops it. At opening: takes back what the file's last
  // closing parked when the file is still the one it was read from.
  void ParkOrDropCache();
  void AdoptParkedCache();
  void TrimCache() noexcept;
  // VerifyCached between operations: the most recently used blocks.
  std::string VerifyRecent();
  void UnmarkEjectable(TZNTTableFileBuffer& b) noexcept;
  void Parse(TZNTTableFileBuffer& b);
  void DiscardDirty();
  // Spilling. A transaction's dirty buffers past spill_limit_ are written,
  // serialised and enciphered as the file will hold them, to the spill file,
  // oldest first, and leave the cache; a spilled block read again comes back
  // from there, still changed; the batch that ends the transaction copies
  // the rest to the file. Files in memory and outside transactions never
  // spill.
  bool IsSpilled(uint32_t n) const noexcept {
    return n < spill_slot_.size() && spill_slot_[n] != 0;
  }
  void SpillOldest();
  // Reads spilled block `n` into `out` (block_size_ bytes), deciphered.
  void ReadSpilled(uint32_t n, uint8_t* out);
  TZNTBlockPin ReadSpilledIntoCache(uint32_t n);
  // Forgets every spilled block and closes (so deletes) the spill file.
  void ForgetSpill() noexcept;
  void CollectBatch();
  void WriteChangesAlone(bool flush);
  void WriteBatch(bool flush);
  // The steps of a batch, which a group interleaves over its files: serialise
  // the headers and cut the runs; save what the batch overwrites; write (and
  // when durable flush) the journal, grouped when `tag` is set; write the
  // blocks between the two header writes; and, once the batch is safe, delete
  // the journal and mark the buffers clean.
  void PrepareBatch();
  // Serialises `count` blocks one after the other into io_, link first, and
  // enciphers them together when the file is encrypted: as the file holds
  // them.
  void LayOut(TZNTTableFileBuffer* const* blocks, size_t count);
  void SaveOldBytes();
  void WriteJournal(const TGroupTag* tag);
  void WriteBlocks(bool flush);
  void FinishBatch();
  // Undoes the pending batch in place (or leaves it to the next call) and
  // discards the changes.
  void FailBatch() noexcept;
  // Discards the changes of a batch whose outcome on disk is unknown; the
  // next call recovers from the disk as an opening would.
  void AbandonBatch() noexcept;
  // Whether the collected batch has anything to write.
  bool HasBatch() const noexcept { return header_changed_ || !batch_.empty() || spilled_ > 0; }
  bool IsDurable() const noexcept { return !settings_.temporary && !settings_.in_memory; }
  // A transaction of a volatile file (temporary or in memory) that only
  // this session uses (a query's result table) may commit by leaving its
  // changes in the cache (see TZNTTableFileGroup::CommitTransaction).
  bool CommitsInCache() const noexcept {
    return !IsDurable() && mode_ == TZNTTableFileMode::Transaction &&
           saved_mode_ == TZNTTableFileMode::Exclusive && spilled_ == 0;
  }
  // Ends the transaction so: its changed buffers stay dirty in the cache, as
  // exclusive mode keeps changes, and are written when exclusive mode writes.
  void CommitInCache() noexcept;
  // Whether closing the file deletes it: a temporary file that no other
  // stream has open. Its changes need not be written first.
  bool GoesWithClosing() const;
  // No other session can use the file: exclusive, temporary or in memory.
  bool IsPrivateFile() const noexcept {
    return mode_ == TZNTTableFileMode::Exclusive || settings_.temporary || settings_.in_memory;
  }
  void AfterFailedWrite(bool journal_ready, const std::vector<TJournalEntry>& entries,
                        uint64_t old_length) noexcept;

  TZNTFileManager& files_;
  std::string path_;
  TZNTTableFileSettings settings_;
  TZNTBlowfish cipher_;
  TZNTFileStream stream_;
  // The journal, kept open from the first batch until the file is closed.
  TZNTFileStream journal_;
  TZNTTableFileMode mode_ = TZNTTableFileMode::Shared;
  TZNTTableFileMode saved_mode_ = TZNTTableFileMode::Shared;
  TZNTTableFileHeader header_;
  bool header_changed_ = false;
  bool emptied_ = false;
  bool force_flush_ = false;
  // A failed batch could not be rolled back in place; the journal on disk
  // must be applied before the file is used again, even when the batch's
  // final header reached the disk, since its caller was told it failed.
  bool needs_recovery_ = false;
  bool own_journal_ = false;
  // The journal of a flushed group batch was blanked but the blank not
  // forced to disk. Its group's mark is overwritten in place by the next
  // group batch: before that, the blank must be on disk, or after a power
  // failure the old journal could come back without its mark and undo a
  // finished batch in this file alone. A batch that writes this file's
  // journal again makes the question moot.
  bool grouped_end_unsynced_ = false;
  int32_t seen_counter_ = 0;
  TZNTTableFileGroup* group_ = nullptr;
  bool defer_write_back_ = false;
  TPendingBatch pending_;

  uint32_t header_area_ = 0;
  uint32_t header_length_ = 0;
  uint32_t block_size_ = 0;
  uint32_t cache_limit_ = 0;
  uint32_t sized_limit_ = 0;
  uint32_t cache_capacity_ = 0;
  uint32_t read_ahead_ = 0;

  // The cached buffers by block number: hashed, since a transaction's cache
  // grows far past its limit, and a cache of many small rows is looked up
  // at every miss, where a tree's depth of scattered nodes costs more than
  // deciphering the row.
  TZNTBufferTable by_number_;
  TZNTTableFileBuffer* newest_ = nullptr;
  TZNTTableFileBuffer* oldest_ = nullptr;
  std::vector<TZNTTableFileBuffer*> dirty_;  // queued, by block number
  std::vector<TZNTTableFileBuffer*> batch_;
  // Buffers that are unpinned, clean and unqueued: the ones ejection may take,
  // listed in the order they became so, so that the victim is found at once
  // however many dirty buffers a transaction keeps.
  size_t ejectable_ = 0;
  TZNTTableFileBuffer* eject_newest_ = nullptr;
  TZNTTableFileBuffer* eject_oldest_ = nullptr;
  // Whether any buffer may hold raw_ bytes, which a parked cache must not
  // carry to another opening: most caches never keep any.
  bool raws_kept_ = false;
  // The spill file (see SpillOldest): slot k holds one block at k times the
  // block size; spill_slot_[n] is 1 + the slot of block n, or 0.
  TZNTFileStream spill_;
  std::vector<uint32_t> spill_slot_;
  std::vector<uint32_t> spill_free_;
  uint32_t spill_slots_ = 0;
  size_t spilled_ = 0;
  uint32_t spill_limit_ = 0;
  std::vector<uint8_t> io_;       // write runs
  std::vector<uint8_t> read_io_;  // read runs
  std::vector<uint8_t> header_io_;

  // The free chain as CheckFile found it, by block number.
  std::vector<bool> checked_free_;

  uint64_t reads_ = 0;
  uint64_t read_bytes_ = 0;
  uint64_t writes_ = 0;
  uint64_t written_bytes_ = 0;
  uint64_t file_writes_ = 1;  // see CountFileWrite
  std::vector<uint8_t> header_raw_;  // see KeepRawHeader
  uint64_t header_raw_writes_ = 0;
  // Whether header_raw_ holds the bytes the header this object holds was read
  // from or written as: an operation that reads the same bytes again, with
  // nothing changed here since, skips deciphering and parsing them.
  bool header_validated_ = false;
};

}  // namespace znt
