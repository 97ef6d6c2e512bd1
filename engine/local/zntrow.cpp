/*
 * Runs one table's rows over its row file, its index file and, when the table stores BLOB or CLOB
 * columns, a BLOB file, all kept as one file group. Each insert, update and delete goes through
 * RunChange, which takes the table's Transaction and Read locks and writes the group under a Write
 * lock when no transaction or exclusive mode holds the changes back. Around that core, TRules
 * compiles the table's defaults, generated columns, checks and triggers on first use, and the key,
 * foreign key and check constraints are tested inside the change. Statement and database
 * transactions hold the group's writes until commit, and row locks combine an in-memory list with
 * lock bytes. A live-row bitmap tied to ChangeCounter, a file checker and invariant checks
 * complete it.
 */
#include "local/zntrow.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <exception>
#include <optional>

#include "base/zntcheck.h"
#include "base/zntconsts.h"
#include "base/znterror.h"
#include "base/zntstring.h"
#include "catalog/zntobjmgr.h"
#include "sql/zntbind.h"
#include "sql/znteval.h"
#include "storage/zntindexmgr.h"

namespace znt {

namespace {

// Finds a column by its catalog ID; a catalog that names a column the table lacks raises
// err::Metadata instead of returning a dangling entry.
const TZNTColumn& ColumnByID(const TZNTBaseTable& table, int32_t id) {
  const TZNTColumn* c = table.columns.FindID(id);
  if (c == nullptr) RaiseZNTError(err::Metadata, {"column " + std::to_string(id)});
  return *c;
}

// Adds a separator only when the folder lacks one: "data" and "T" give "data/T", "data/" or
// "data\" give the folder plus "T", and an empty folder gives "T" alone.
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

}  // namespace

// One rowset column per table column, in catalog order, so rowset position i is table column i
// everywhere rows are read and written as row[i].
std::vector<TZNTRowsetColumn> ZNTRowsetColumnsOf(const TZNTBaseTable& table) {
  std::vector<TZNTRowsetColumn> out;
  out.reserve(static_cast<size_t>(table.columns.Count()));
  for (const TZNTColumn& c : table.columns) {
    TZNTRowsetColumn rc;
    rc.name = c.Name();
    rc.type = c.type;
    rc.computed = c.computed;
    rc.identity = c.identity;
    rc.identity_start = c.identity_seed;
    rc.identity_increment = c.identity_increment;
    out.push_back(std::move(rc));
  }
  return out;
}

// One spec per catalog index, in catalog order: position i here is also the position of
// index_columns_, index_constraints_ and key_buffers_ in the manager.
std::vector<TZNTTableIndexSpec> ZNTIndexSpecsOf(const TZNTBaseTable& table) {
  std::vector<TZNTTableIndexSpec> out;
  for (const TZNTIndex& index : table.indexes) {
    TZNTTableIndexSpec def;
    def.name = index.Name();
    def.kind = static_cast<int>(index.index_type);
    def.word_length = index.indexed_word_length;
    for (const TZNTIndexColumn& ic : index.columns) {
      const TZNTColumn& c = ColumnByID(table, ic.column_id);
      TZNTDataType type = c.type;
      // A key column has the table column's type but the collation named for it in the index, so
      // one column can sort differently in two indexes.
      type.collation = ic.collation;
      def.columns.push_back({c.Name(), type, ic.descending});
    }
    out.push_back(std::move(def));
  }
  return out;
}

// Gathers what the file managers need from the table's catalog entry and the engine settings; the
// buffer and page sizes are narrowed to uint32_t.
TZNTTableFileSettings ZNTTableFileSettingsOf(const TZNTBaseTable& table,
                                             const TZNTEngineManagerSettings& settings) {
  TZNTTableFileSettings s;
  s.table_name = table.Name();
  s.encrypted = table.encrypted;
  s.internal_version = table.internal_version;
  s.signature_digest = settings.SignatureDigest();
  s.default_signature_digest = settings.DefaultSignatureDigest();
  s.password_digest = settings.PasswordDigest();
  s.system_table = table.System();
  s.temporary = table.Temporary();
  s.in_memory = table.InMemory();
  s.max_row_buffer_size = static_cast<uint32_t>(table.MaxRowBufferSize());
  s.max_index_buffer_size = static_cast<uint32_t>(table.MaxIndexBufferSize());
  s.max_blob_buffer_size = static_cast<uint32_t>(table.MaxBlobBufferSize());
  s.index_page_size = static_cast<uint32_t>(table.IndexPageSize());
  s.blob_block_size = static_cast<uint32_t>(table.BlobBlockSize());
  s.transaction_cache_bytes = settings.TransactionCacheBytes();
  // Temporary and in-memory tables keep the sizes they are given: their
  // blocks are plain copies in memory, so a miss costs no decipherment. An
  // enciphered temporary table (a large result on disk) is read back as a
  // stored table is, and gets the same floors; its read-ahead still follows
  // its own sizes, so that runs of rows read by turns stay cached together.
  if ((!table.Temporary() || table.encrypted) && !table.InMemory()) {
    // Only stored tables and enciphered temporary tables, neither being in memory, get the
    // settings' cache floors.
    s.row_cache_floor_bytes = settings.RowCacheFloorBytes();
    s.index_cache_floor_bytes = settings.IndexCacheFloorBytes();
  }
  // The parked caches are given only to tables that are neither temporary nor in memory.
  if (!table.Temporary() && !table.InMemory()) s.parked_caches = &settings.ParkedCaches();
  return s;
}

// Builds the index specs before anything else, then the lock, the file managers and the per-index
// tables; the files themselves are neither opened nor created here (Open and CreateFiles do that).
TZNTTableManager::TZNTTableManager(const TZNTBaseTable& table, std::string folder,
                                   TZNTFileManager& files,
                                   const TZNTEngineManagerSettings& settings,
                                   TZNTLockManager& locks)
    : table_(table),
      files_(files),
      index_specs_(ZNTIndexSpecsOf(table)),
      row_lock_file_(files, JoinPath(folder, table.Name()) + settings.TableExtension()) {
  // Temporary and system tables are private to the session and take no
  // locks; they have no lock number of their own either.
  const bool private_table = table.Temporary() || table.System();
  // Private tables share lock number 1 and are marked temporary, so their lock object stays out of
  // the shared lock file's numbering.
  lock_ = TZNTLockable::Table(&locks, table.Name(),
                              private_table ? 1u : static_cast<uint32_t>(table.lock_number));
  lock_.SetTemporary(private_table);

  const std::string base = JoinPath(folder, table.Name());
  row_path_ = base + settings.TableExtension();
  index_path_ = base + settings.TableIndexExtension();
  file_settings_ = ZNTTableFileSettingsOf(table, settings);
  const TZNTTableFileSettings& file_settings = file_settings_;
  std::vector<TZNTRowsetColumn> columns = ZNTRowsetColumnsOf(table);
  bool has_blob = false;
  // A BLOB file is needed only when some BLOB column is stored; a computed BLOB column is never
  // written.
  for (const TZNTRowsetColumn& c : columns) has_blob = has_blob || (c.type.IsBlob() && !c.computed);

  rows_ = std::make_unique<TZNTRowsetManager>(files, row_path_, file_settings, std::move(columns));
  indexes_ = std::make_unique<TZNTTableIndexes>(files, index_path_, file_settings, index_specs_);
  // The group holds rows, indexes, then BLOBs in this order; VerifyAfterOperation tests exactly
  // this order.
  std::vector<TZNTTableFileManager*> members{rows_.get(), &indexes_->File()};
  if (has_blob) {
    blob_path_ = base + settings.TableBlobExtension();
    blobs_ = std::make_unique<TZNTBlobManager>(files, blob_path_, file_settings);
    members.push_back(blobs_.get());
  }
  group_ = std::make_unique<TZNTTableFileGroup>(std::move(members));

  // For each index: the table positions of its key columns (index_columns_[i][k] is the table
  // column of key column k) and, for primary key and unique indexes, the constraint that owns it,
  // else null.
  for (const TZNTIndex& index : table.indexes) {
    std::vector<size_t> positions;
    for (const TZNTIndexColumn& ic : index.columns)
      positions.push_back(
          static_cast<size_t>(table.columns.IndexOf(ColumnByID(table, ic.column_id))));
    index_columns_.push_back(std::move(positions));
    const TZNTConstraint* owner = nullptr;
    if (index.index_type == TZNTIndexType::PrimaryKey || index.index_type == TZNTIndexType::Unique)
      owner = table.constraints.FindID(index.owner_constraint_id);
    index_constraints_.push_back(owner);
  }
  // A full-width scratch row: RebuildIndexes loads each row into it, and its width is what
  // TryLoadStoredRow and CheckFiles take as the row's column count.
  work_ = NewRow();
}

// Close may throw; a destructor must not, so its errors are dropped here.
TZNTTableManager::~TZNTTableManager() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; the journal repairs an interrupted batch.
  }
}

// Every row operation starts here, so a closed table raises err::MustBeOpen before any lock is
// taken.
void TZNTTableManager::RequireOpen() const {
  if (!open_) RaiseZNTError(err::MustBeOpen, {"table", Name(), "row operation"});
}

// Creates every member file under the Transaction and then the Write lock; on failure whatever was
// opened is closed before the error goes on, and on success the group is closed, so the table
// stays closed.
void TZNTTableManager::CreateFiles() {
  assert(!open_);
  TZNTObjectLock transaction(lock_, TZNTLockKind::Transaction);
  TZNTObjectLock write(lock_, TZNTLockKind::Write);
  try {
    // The argument false is the same flag Open passes as `exclusive` when it creates missing
    // files.
    for (size_t i = 0; i < group_->Count(); ++i) group_->Member(i).CreateTableFile(false);
  } catch (...) {
    CloseFiles();
    throw;
  }
  group_->Close();
  write.Release();
  transaction.Release();
}

// Takes the open lock (Shared, or Exclusive for `exclusive`), finishes any interrupted index
// rebuild, then creates or opens all member files; on failure files are closed and the open lock
// given back, leaving the manager closed.
void TZNTTableManager::Open(bool exclusive) {
  if (open_) return;
  const TZNTLockKind kind = exclusive ? TZNTLockKind::Exclusive : TZNTLockKind::Shared;
  // Lock's answer decides whether the failure path below unlocks; only a lock this call reports
  // taking is given back.
  const bool took = lock_.Lock(kind);
  try {
    SettleRebuild();
    bool missing = false;
    // If any one member file is missing, CreateTableFile is called on every member, not only on
    // the missing ones.
    for (size_t i = 0; i < group_->Count(); ++i)
      missing = missing || !files_.FileExists(group_->Member(i).Path());
    if (missing) {
      // Creating writes the files: no other session may read them half made.
      TZNTObjectLock transaction(lock_, TZNTLockKind::Transaction);
      TZNTObjectLock write(lock_, TZNTLockKind::Write);
      for (size_t i = 0; i < group_->Count(); ++i) group_->Member(i).CreateTableFile(exclusive);
      write.Release();
      transaction.Release();
    } else {
      // Opening existing files only reads them, so Read suffices where creation needed Transaction
      // and Write.
      TZNTObjectLock read(lock_, TZNTLockKind::Read);
      for (size_t i = 0; i < group_->Count(); ++i)
        group_->Member(i).OpenTableFile(exclusive, false);
      read.Release();
    }
    // Each member takes the manager's current force-flush setting once it is open.
    for (size_t i = 0; i < group_->Count(); ++i) group_->Member(i).SetForceFlush(force_flush_);
  } catch (...) {
    CloseFiles();
    if (took) {
      try {
        lock_.Unlock(kind);
      } catch (...) {
        // The first error is the one worth reporting.
      }
    }
    throw;
  }
  // open_ and exclusive_ are set only after every step succeeded; a failed Open leaves both as
  // they were.
  open_ = true;
  exclusive_ = exclusive;
  ZNT_CHECK_INVARIANTS(CheckAfterOperation());
}

// Finishes a rebuild that stopped between its last steps. RebuildIndexes deletes the old index
// file and then renames the rebuilt one, so an old file still present means the rebuilt one may be
// incomplete and is deleted, while an old file already gone means the rebuilt one is renamed into
// place.
void TZNTTableManager::SettleRebuild() {
  const std::string rebuilt = RebuildPath();
  if (!files_.FileExists(rebuilt)) return;
  // The rebuilt file is complete once the old index file is gone: deleting
  // the old one is the step after the rebuilt one was flushed.
  if (files_.FileExists(index_path_))
    files_.DeleteFile(rebuilt);
  else
    files_.RenameFile(rebuilt, index_path_);
}

// Rewrites the index file from the rows: every live row's keys go into a fresh file at
// RebuildPath, which then replaces the old index file. The table must be closed; without a row
// file there is nothing to rebuild.
void TZNTTableManager::RebuildIndexes(int32_t previous_version) {
  assert(!open_);
  if (!files_.FileExists(row_path_)) return;
  TZNTObjectLock exclusive(lock_, TZNTLockKind::Exclusive);
  TZNTObjectLock transaction(lock_, TZNTLockKind::Transaction);
  TZNTObjectLock write(lock_, TZNTLockKind::Write);
  SettleRebuild();
  // A copy of the settings with previous_version set is what the row and BLOB files are opened
  // with; the plain settings are restored on both paths.
  TZNTTableFileSettings accepting = file_settings_;
  accepting.previous_version = previous_version;
  rows_->SetSettings(accepting);
  if (blobs_) blobs_->SetSettings(accepting);
  try {
    rows_->OpenTableFile(true, false);
    // The BLOB file is opened only if it exists, since a table may have no BLOB file yet.
    if (blobs_ && files_.FileExists(blob_path_)) blobs_->OpenTableFile(true, false);
    {
      // The fresh index file is built beside the old one, never in its place, so the old file
      // stays whole until the rename at the end.
      TZNTTableIndexes fresh(files_, RebuildPath(), file_settings_, index_specs_);
      fresh.File().CreateTableFile(true);
      try {
        TZNTRowsetNavigator nav(*rows_);
        for (bool more = nav.First(); more; more = nav.Next()) {
          const uint32_t row_number = nav.RowNumber();
          const int32_t rowid = nav.RowID();
          // Keys come from the loaded values, so each row's key is built from what the row file
          // holds now, under its own row number and __RowID.
          LoadStoredRow(row_number, work_);
          StoreKeys(fresh, row_number, rowid, work_);
        }
        fresh.File().WriteChanges(true);
        fresh.File().CloseTableFile();
      } catch (...) {
        fresh.File().DropCache();
        fresh.File().CloseTableFile();
        files_.DeleteFile(RebuildPath());
        throw;
      }
    }
    // Only the header changes: the new version, written as one batch.
    group_->WriteChanges(true);
    CloseFiles();
  } catch (...) {
    CloseFiles();
    rows_->SetSettings(file_settings_);
    if (blobs_) blobs_->SetSettings(file_settings_);
    if (files_.FileExists(RebuildPath())) files_.DeleteFile(RebuildPath());
    throw;
  }
  // Settings are restored before the swap, and the old file is deleted before the rename: the
  // order SettleRebuild relies on after an interruption.
  rows_->SetSettings(file_settings_);
  if (blobs_) blobs_->SetSettings(file_settings_);
  if (files_.FileExists(index_path_)) indexes_->File().DeleteTableFile();
  files_.RenameFile(RebuildPath(), index_path_);
  write.Release();
  transaction.Release();
  exclusive.Release();
}

// Drops every row lock, leaves a database transaction without committing, closes the files and
// gives back the open lock. Both closing and unlocking are attempted even if one fails; the first
// error is rethrown afterwards.
void TZNTTableManager::Close() {
  if (!open_) return;
  // The row locks go with the table; closing inside a database transaction
  // discards its changes (the files drop an uncommitted transaction).
  DropRowLocks();
  // The same call that undoes a failed join: a fresh TZNTLockable's state replaces the one the
  // database passed in.
  if (in_db_transaction_) {
    in_db_transaction_ = false;
    TZNTLockable().PassTransactionStateTo(lock_);
  }
  // Cleared before closing, so even a failed close leaves the manager counted as closed.
  open_ = false;
  std::exception_ptr first;
  try {
    group_->Close();
  } catch (...) {
    first = std::current_exception();
  }
  try {
    // Gives back the lock kind Open took, which exclusive_ still records.
    lock_.Unlock(exclusive_ ? TZNTLockKind::Exclusive : TZNTLockKind::Shared);
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  exclusive_ = false;
  if (first) std::rethrow_exception(first);
  ZNT_CHECK_INVARIANTS(CheckAfterOperation());
}

// Used after failures: for each open member, the cache is dropped and the file closed, with any
// error swallowed so the caller's error is the one reported.
void TZNTTableManager::CloseFiles() noexcept {
  for (size_t i = 0; i < group_->Count(); ++i) {
    TZNTTableFileManager& m = group_->Member(i);
    if (!m.IsOpen()) continue;
    try {
      m.DropCache();
      m.CloseTableFile();
    } catch (...) {
      // Closing after a failure: the stream is closed in any case.
    }
  }
}

// Brings the manager back in line with the files after a change failed inside a transaction: each
// open member drops its cache and rereads its header.
void TZNTTableManager::DiscardChanges() noexcept {
  // Inside a transaction this drops every change it cached: the live-row
  // set and the cursors must look at the table afresh.
  live_counter_ = -1;
  // Setting live_counter_ to -1 makes LiveRows treat its bitmap as out of date, and bumping
  // local_changes_ changes ChangeCounter, so cursors comparing it see that something happened.
  ++local_changes_;
  for (size_t i = 0; i < group_->Count(); ++i) {
    TZNTTableFileManager& m = group_->Member(i);
    if (!m.IsOpen()) continue;
    try {
      m.DropCache();
      m.ReadHeader(false);
    } catch (...) {
      // The next operation rereads the header and reports what is wrong.
    }
  }
}

// Runs one row change under the table's locks: Transaction for the whole change, Read while the
// cache is changed, Write only to write the group out. The body sets touched_ just before its
// first write, which tells the failure path whether the cache needs dropping.
template <class F>
void TZNTTableManager::RunChange(F&& change) {
  RequireOpen();
  // Transaction before Read: a session that waited for Transaction while
  // holding Read would keep the holder of Transaction from its Write lock,
  // and both would wait until one gave up.
  TZNTObjectLock transaction(lock_, TZNTLockKind::Transaction);
  // Held in an optional so that Read can be given back before Write is taken; on an exception its
  // destructor gives it back instead.
  std::optional<TZNTObjectLock> read(std::in_place, lock_, TZNTLockKind::Read);
  // The group is revalidated for this operation before anything is read.
  group_->BeginOperation();
  // AfterChange compares this value with live_counter_ to decide whether the live-row set may
  // follow the change.
  counter_before_change_ = ChangeCounter();
  // Stays false while the change only checks; once true, a failure may have left half a change in
  // the cache.
  touched_ = false;
  // In exclusive mode the change stays in the cache, whole, until it ends.
  if (exclusive_) group_->BeginChange();
  try {
    change();
    if (exclusive_) group_->EndChange(force_flush_);
    // Read and Write share the session's byte: Read must go first.
    read->Release();
    read.reset();
    // A statement transaction writes its changes in bulk, not per row; a
    // database transaction at COMMIT.
    if (!exclusive_ && !in_transaction_ && !in_db_transaction_) {
      TZNTObjectLock write(lock_, TZNTLockKind::Write);
      group_->WriteChanges(force_flush_);
      write.Release();
    }
  } catch (...) {
    // In exclusive mode the cancelled change is undone in the cache, keeping earlier unwritten
    // changes.
    if (exclusive_) group_->CancelChange();
    // A row refused by its checks left the cache untouched, and in exclusive
    // mode the cache still holds earlier unwritten changes worth keeping.
    if (touched_) DiscardChanges();
    throw;
  }
  transaction.Release();
}

// Runs `read` under a Read lock and returns its result; the lock is given back when the function
// returns or throws.
template <class F>
auto TZNTTableManager::RunRead(F&& read) {
  RequireOpen();
  TZNTObjectLock lock(lock_, TZNTLockKind::Read);
  group_->BeginOperation();
  return read();
}

// An all-NULL row with one contained value per table column, each carrying the column's type and
// name.
TZNTValues TZNTTableManager::NewRow() const {
  TZNTValues row;
  row.Reserve(static_cast<size_t>(table_.columns.Count()));
  for (const TZNTColumn& c : table_.columns)
    row.AddContained(c.type, TZNTValueKind::Column, c.Name(), true);
  return row;
}

void TZNTTableManager::RaiseRowDeleted() const {
  RaiseZNTError(err::RowDeleted, {table_.Temporary() ? "temporary table" : "table", Name()});
}

// As TryLoadStoredRow, but a missing row raises err::RowDeleted.
void TZNTTableManager::LoadStoredRow(uint32_t row_number, TZNTValues& out) {
  if (!TryLoadStoredRow(row_number, out)) RaiseRowDeleted();
}

// Loads row `row_number` through the shared Reader navigator. Returns false for row number 0 or a
// row that is not live. When `wanted` is given, only columns marked true in it are filled and all
// others keep their old values; a column past the end of `wanted` counts as unwanted.
bool TZNTTableManager::TryLoadStoredRow(uint32_t row_number, TZNTValues& out, int32_t* rowid,
                                        int32_t* version, const std::vector<bool>* wanted) {
  TZNTRowsetNavigator& nav = Reader();
  // Row numbers start at 1; 0 never names a row.
  if (row_number == 0 || !nav.SetToRow(row_number)) return false;
  if (rowid) *rowid = nav.RowID();
  if (version) *version = nav.Version();
  // A narrower buffer is replaced by a new full-width row, so the loop below can index every
  // column.
  if (out.Count() < work_.Count()) out = NewRow();
  for (size_t i = 0; i < work_.Count(); ++i) {
    // Skipped columns keep whatever the buffer held before.
    if (wanted != nullptr && (i >= wanted->size() || !(*wanted)[i])) continue;
    const TZNTColumn& c = table_.columns.At(static_cast<int>(i));
    const TZNTValue& v = nav.Value(i);
    // Computed columns are never stored, so they always come back NULL here.
    if (c.computed || v.IsNull()) {
      out[i].SetNull();
    } else if (c.type.IsBlob()) {
      // A BLOB value is read from the BLOB file by the row's __RowID and the reference kept in the
      // row; a column with blob_compression above 0 is read as compressed. Character BLOBs become
      // strings, others bytes.
      const std::string data =
          blobs_->ReadBlob(nav.RowID(), nav.BlobReference(i), c.blob_compression > 0);
      if (c.type.IsCharacter())
        out[i].SetString(data);
      else
        out[i].SetBytes(data);
    } else {
      out[i].Assign(v);
    }
  }
  return true;
}

// Made on first use and kept, so every in-scope read shares one navigator over the row file.
TZNTRowsetNavigator& TZNTTableManager::Reader() {
  if (!reader_) reader_ = std::make_unique<TZNTRowsetNavigator>(*rows_);
  return *reader_;
}

namespace {
// The bytes all of a row's values hold, used to keep large values out of the spare rows.
size_t HeldBytes(const TZNTValues& row) noexcept {
  size_t held = 0;
  for (size_t i = 0; i < row.Count(); ++i) held += row[i].HeldBytes();
  return held;
}
}  // namespace

// A spare row comes back with the values it last held; when none is spare, a fresh all-NULL row is
// made.
TZNTValues TZNTTableManager::BorrowRow() {
  if (spare_rows_.empty()) return NewRow();
  TZNTValues row = std::move(spare_rows_.back());
  spare_rows_.pop_back();
  return row;
}

// Rows holding more than kSpareRowBytes are not kept; VerifyAfterOperation tests that no spare row
// exceeds it.
void TZNTTableManager::ReturnRow(TZNTValues&& row) noexcept {
  // A row that held a large BLOB or CLOB is freed rather than kept, so that
  // one change of a big value does not stay in memory (deciphered) until the
  // table closes.
  if (HeldBytes(row) > kSpareRowBytes) return;
  // If the vector cannot grow, the row is simply freed.
  try {
    spare_rows_.push_back(std::move(row));
  } catch (...) {
    // Without room for it the row is simply freed.
  }
}

// Column 0 holds the __RowID and is always given the next row ID value. Every other identity
// column that is stored gets the next identity value: ALWAYS columns in any case, BY DEFAULT
// columns only when NULL, so a BY DEFAULT column given 5 keeps 5.
void TZNTTableManager::GenerateValues(TZNTValues& row) {
  row[0].SetInteger(rows_->NextRowIDValue());
  for (size_t i = 1; i < row.Count(); ++i) {
    const TZNTColumn& c = table_.columns.At(static_cast<int>(i));
    if (!c.identity || c.computed) continue;
    // BY DEFAULT keeps a value given; ALWAYS replaces it.
    if (!c.identity_by_default || row[i].IsNull()) row[i].SetBigInt(rows_->NextIdentityValue(i));
  }
}

// ---------------------------------------------------------------------------
// Rules: the table's defaults, generated columns, checks and triggers,
// compiled from their catalog texts once per manager.

namespace {

// What the rules evaluate over: the table's columns (FROM entry 0) from
// `row`, and a routine's trigger rows and variables.
class TRuleContext : public TZNTRoutineContext {
 public:
  // The row the rules read as FROM entry 0; not owned, and set by each caller just before
  // evaluating.
  const TZNTValues* row = nullptr;

 protected:
  // Columns of entry 0 within the row's width come from `row`; any other request, including any
  // when `row` is null, goes to TZNTRoutineContext::OwnColumn.
  const TZNTValue& OwnColumn(int entry, int column) override {
    if (row == nullptr || entry != 0 || column < 0 || static_cast<size_t>(column) >= row->Count())
      return TZNTRoutineContext::OwnColumn(entry, column);
    return (*row)[static_cast<size_t>(column)];
  }
};

// The routines of a table without a host: the plain evaluator (no session
// functions, no sub-queries); trigger messages go nowhere and trigger
// statements are refused, as there is no database to run them in.
class TPlainRoutines : public TZNTRoutineRunner, public TZNTRoutineHost {
 public:
  // The error argument is not used here; each call makes its own evaluator over `context` and
  // hands it to `work`.
  void Evaluate(TZNTRowContext& context, const EZNTException* /*error*/,
                const std::function<void(TZNTExprEvaluator&)>& work) override {
    TZNTExprEvaluator evaluator(context);
    work(evaluator);
  }
  // The runner is its own host, so messages and progress from trigger blocks are dropped.
  TZNTRoutineHost& Host() override { return *this; }

  void LogMessage(const std::string& /*text*/) override {}
  void StatusMessage(const std::string& /*text*/) override {}
  void Progress(int /*percent*/) override {}
  // Raises err::Statement naming the statement's line and column, so a trigger that runs an
  // INSERT, UPDATE or DELETE fails when the table has no host.
  int64_t RunStatement(TZNTExprToken& node, TZNTRowContext& /*context*/) override {
    RaiseZNTError(err::Statement,
                  {std::to_string(node.line), std::to_string(node.column),
                   "A statement of a trigger needs the table's database"});
  }
};

// Whether `n` names a column of the table it is bound to.
bool NamesColumn(const TZNTExprToken& n) {
  // Searches the tree through left, right and every child; a column reference counts only when it
  // was bound to a column (bound_column of 0 or more).
  if (n.kind == TZNTNodeKind::ColumnReference && n.bound_column >= 0) return true;
  if (n.left && NamesColumn(*n.left)) return true;
  if (n.right && NamesColumn(*n.right)) return true;
  for (const auto& c : n.children)
    if (c && NamesColumn(*c)) return true;
  return false;
}

// Walks the owner chain upward and returns the first owner that is a TZNTCatalog; null when the
// chain ends without one.
TZNTCatalog* CatalogOf(const TZNTBaseTable& table) {
  for (TZNTConfigObject* o = table.Owner(); o != nullptr; o = o->Owner())
    if (auto* catalog = dynamic_cast<TZNTCatalog*>(o)) return catalog;
  return nullptr;
}

// The table itself is tried first, so a self-reference needs no catalog; otherwise every schema of
// the catalog is searched. Null when there is no catalog or no such table.
const TZNTBaseTable* TableByID(const TZNTBaseTable& near, int32_t id) {
  if (near.ID() == id) return &near;
  TZNTCatalog* catalog = CatalogOf(near);
  if (catalog == nullptr) return nullptr;
  for (const TZNTSchema& schema : catalog->schemas)
    if (const TZNTBaseTable* t = schema.base_tables.FindID(id)) return t;
  return nullptr;
}

// "Schema.Table", or the bare name in the default schema: what OpenTable and
// statement texts take.
std::string QualifiedName(const TZNTBaseTable& table, bool quoted) {
  // The owner is taken as the table's schema. A table in schema Sales gives "Sales.Orders", while
  // one in the default schema (matched by ZNTSameText) or with no owner gives "Orders"; the quoted
  // form quotes each part on its own.
  const auto* schema = static_cast<const TZNTConfigObject*>(table.Owner());
  const bool plain = schema == nullptr || ZNTSameText(schema->Name(), kZNTDefaultSchemaName);
  if (!quoted) return plain ? table.Name() : schema->Name() + "." + table.Name();
  return plain ? QuoteSQLName(table.Name())
               : QuoteSQLName(schema->Name()) + "." + QuoteSQLName(table.Name());
}

// Exact equality, letter case and trailing blanks included: what decides
// whether an update assigned a column.
bool SameValue(const TZNTValue& a, const TZNTValue& b) { return a.Identical(b); }

}  // namespace

// The table's compiled rules, built once by Rules and kept until the manager goes.
struct TZNTTableManager::TRules {
  struct TTrigger {
    const TZNTTrigger* def = nullptr;
    TZNTNodePtr tree;  // the trigger as a bound CREATE TRIGGER statement
    // Table positions of the columns the trigger names; empty means it is not limited to columns.
    std::vector<size_t> of_columns;
    // Set while the trigger's body runs, so statements inside it do not fire it again.
    bool running = false;
  };

  // What every rule text is bound against; its catalog decides which names resolve.
  std::unique_ptr<TZNTBindCatalog> binder;
  // By column position; null where a column has none.
  std::vector<std::unique_ptr<TZNTCompiledExpr>> defaults, generated;
  // By column position: whether the generated expression reads any column, the only ones an update
  // recomputes.
  std::vector<bool> generated_names_column;
  bool any_default = false, any_generated = false, any_check = false;
  // By constraint position; null for the key constraints.
  std::vector<std::unique_ptr<TZNTCompiledExpr>> checks;
  // Every compiled trigger; the lists hold positions into this vector.
  std::vector<TTrigger> triggers;
  // Trigger positions by timing and event, in catalog order.
  std::vector<size_t> lists[3][3];
  // The host's runner for changes made outside any statement.
  std::unique_ptr<TZNTRoutineRunner> own_routines;
};

// Compiles the rules on first use. Inside a catalog the binder resolves names through it, with the
// host's database name and a resolver that opens other catalogs through the host; outside one a
// memory bind catalog is used. Every text is prepared against this table.
TZNTTableManager::TRules& TZNTTableManager::Rules() {
  if (rules_) return *rules_;
  auto r = std::make_unique<TRules>();
  TZNTCatalog* catalog = CatalogOf(table_);
  if (catalog != nullptr) {
    // Without a host the database name passed is an empty string.
    auto adapter = std::make_unique<TZNTCatalogBindAdapter>(
        *catalog, host_ ? host_->DatabaseName() : std::string());
    // The resolver captures the host by reference, so the host must outlive these rules.
    if (host_ != nullptr) {
      TZNTTableHost& host = *host_;
      adapter->SetDatabaseResolver(
          [&host](std::string_view name) { return host.OpenCatalog(name); });
    }
    r->binder = std::move(adapter);
  } else {
    r->binder = std::make_unique<TZNTMemoryBindCatalog>();
  }
  auto compile = [&](TZNTCompiledExpr::Entry entry, const std::string& kind,
                     const std::string& text) {
    auto c = std::make_unique<TZNTCompiledExpr>(entry, kind);
    c->SetSource(text);
    c->Prepare(*r->binder, &table_);
    return c;
  };
  // Defaults and generated expressions are indexed by column position, with null where a column
  // has none.
  const size_t columns = static_cast<size_t>(table_.columns.Count());
  r->defaults.resize(columns);
  r->generated.resize(columns);
  r->generated_names_column.assign(columns, false);
  for (size_t i = 0; i < columns; ++i) {
    const TZNTColumn& c = table_.columns.At(static_cast<int>(i));
    // A default is compiled only when the column has one and its text is not empty, and it is
    // parsed from the additive-expression entry point, not as a full expression.
    if (c.has_default && !c.default_expr.empty()) {
      r->defaults[i] =
          compile(TZNTCompiledExpr::Entry::AdditiveExpression, "default", c.default_expr);
      r->any_default = true;
    }
    // Computed columns are skipped: they are never stored, so there is nothing to generate for
    // them.
    if (c.generated && !c.computed && !c.generated_expr.empty()) {
      r->any_generated = true;
      r->generated[i] =
          compile(TZNTCompiledExpr::Entry::Expression, "generated column", c.generated_expr);
      // Decided once here so that ComputeGenerated need not search the tree on every update.
      r->generated_names_column[i] = NamesColumn(*r->generated[i]->Root());
    }
  }
  // One entry per constraint, in catalog order, so CheckConstraints' constraint position indexes
  // `checks` directly.
  for (const TZNTConstraint& k : table_.constraints) {
    if (k.constraint_type == TZNTConstraintType::Check) {
      r->checks.push_back(compile(TZNTCompiledExpr::Entry::Expression, "check", k.check_expr));
      r->any_check = true;
    } else
      r->checks.push_back(nullptr);
  }
  static constexpr const char* kTimings[] = {"BEFORE", "AFTER", "ERROR"};
  static constexpr const char* kEvents[] = {"INSERT", "UPDATE", "DELETE"};
  for (const TZNTTrigger& t : table_.triggers) {
    // A timing or event outside 1 to 3 has no list, so such a trigger is left out entirely.
    if (t.action_time < 1 || t.action_time > 3 || t.action_type < 1 || t.action_type > 3) continue;
    // The body is kept as "TRIGGER name" CR LF block: the block is what the
    // trigger runs, compiled as the CREATE TRIGGER it came from.
    std::string block = t.body;
    // Everything up to and including the first line feed goes, so a CR before it goes too:
    // "TRIGGER T" CR LF block leaves just the block.
    if (const size_t eol = block.find('\n'); eol != std::string::npos) block.erase(0, eol + 1);
    // Rebuilds the trigger's statement, in the form CREATE TRIGGER <name> AFTER UPDATE ON <table>
    // WHEN <condition> CR LF <block>, with the name and the table's schema and name quoted.
    std::string sql = "CREATE TRIGGER " + QuoteSQLName(t.Name()) + " " +
                      kTimings[t.action_time - 1] + " " + kEvents[t.action_type - 1] + " ON " +
                      QualifiedName(table_, true);
    if (!t.condition.empty()) sql += " WHEN " + t.condition;
    sql += "\r\n" + block;
    TRules::TTrigger compiled;
    compiled.def = &t;
    // Parsing or binding errors pass on, so a broken trigger fails Rules and, with it, every
    // operation that needs the rules.
    TZNTExprParser parser(sql, "trigger");
    compiled.tree = parser.ParseStatement();
    BindTree(*compiled.tree, *r->binder, TZNTBindContext{});
    // Trigger columns that no longer exist in the table are dropped; if all of them are gone, the
    // trigger is no longer limited to columns.
    for (const TZNTTriggerColumn& tc : t.columns) {
      const TZNTColumn* c = table_.columns.FindID(tc.column_id);
      if (c != nullptr) compiled.of_columns.push_back(static_cast<size_t>(table_.columns.IndexOf(*c)));
    }
    // The position pushed is the size before the push, which is the index the trigger gets.
    r->lists[t.action_time - 1][t.action_type - 1].push_back(r->triggers.size());
    r->triggers.push_back(std::move(compiled));
  }
  rules_ = std::move(r);
  return *rules_;
}

// An explicitly set routines_ wins. Without a host, one static TPlainRoutines serves every
// manager. Otherwise the host's runner is made once and kept in the rules.
TZNTRoutineRunner& TZNTTableManager::Routines() {
  if (routines_ != nullptr) return *routines_;
  if (host_ == nullptr) {
    static TPlainRoutines plain;  // stateless: every call makes its own evaluator
    return plain;
  }
  TRules& r = Rules();
  // Made only on first need and kept with the rules, so each manager asks its host for a runner
  // once.
  if (!r.own_routines) r.own_routines = host_->NewRoutineRunner();
  return *r.own_routines;
}

// Fills NULL columns that have a default, all within one Evaluate call; a column that already
// holds a value keeps it.
void TZNTTableManager::ApplyDefaults(TZNTValues& row) {
  TRules& r = Rules();
  if (!r.any_default) return;
  TRuleContext context;
  context.row = &row;
  Routines().Evaluate(context, nullptr, [&](TZNTExprEvaluator& ev) {
    for (size_t i = 0; i < r.defaults.size() && i < row.Count(); ++i) {
      // Later defaults see earlier columns as already filled, since the row is changed as the loop
      // goes.
      if (!r.defaults[i] || !row[i].IsNull()) continue;
      row[i].Assign(ev.Evaluate(*r.defaults[i]->Root()));
    }
  });
}

// Evaluates generated columns into the row in column order. On update, an expression that names no
// column is skipped and the row keeps the value it holds.
void TZNTTableManager::ComputeGenerated(TZNTValues& row, bool update) {
  TRules& r = Rules();
  if (!r.any_generated) return;
  TRuleContext context;
  context.row = &row;
  Routines().Evaluate(context, nullptr, [&](TZNTExprEvaluator& ev) {
    for (size_t i = 0; i < r.generated.size() && i < row.Count(); ++i) {
      if (!r.generated[i] || (update && !r.generated_names_column[i])) continue;
      row[i].Assign(ev.Evaluate(*r.generated[i]->Root()));
    }
  });
}

// Answers without building the rules when the table has no triggers at all; lists are indexed by
// timing and event minus 1.
bool TZNTTableManager::HasTriggers(TTiming timing, TEvent event) {
  if (table_.triggers.Count() == 0) return false;
  return !Rules().lists[static_cast<int>(timing) - 1][static_cast<int>(event) - 1].empty();
}

// Runs the triggers of one timing and event in catalog order, with NEWROW `new_row` and OLDROW
// `old_row`. Returns whether any body ran, that is, passed its WHEN condition. A trigger's error
// is logged through the host and passed on, and the triggers after it do not run.
bool TZNTTableManager::RunTriggers(TTiming timing, TEvent event, TZNTValues* new_row,
                                   TZNTValues* old_row, const std::vector<bool>* assigned,
                                   const EZNTException* error) {
  if (!HasTriggers(timing, event)) return false;
  TRules& r = Rules();
  const std::vector<size_t>& list =
      r.lists[static_cast<int>(timing) - 1][static_cast<int>(event) - 1];
  bool ran = false;
  auto run_list = [&] {
    for (size_t position : list) {
      TRules::TTrigger& trigger = r.triggers[position];
      // A trigger never fires from inside itself (its own statements).
      if (trigger.running) continue;
      // A trigger limited to columns needs the update's `assigned` mask and one of its columns
      // marked true; ERROR timing and calls without a mask skip it. For example, a trigger of
      // column 2 runs only when assigned[2] is true.
      if (!trigger.of_columns.empty()) {
        if (timing == TTiming::Error || assigned == nullptr) continue;
        bool any = false;
        for (size_t c : trigger.of_columns) any = any || (c < assigned->size() && (*assigned)[c]);
        if (!any) continue;
      }
      // Each trigger gets a fresh context over the same rows, so variables do not pass from one
      // trigger to the next, while NEWROW changes do.
      TRuleContext context;
      context.SetRows(new_row, old_row);
      TZNTRoutineRunner& routines = Routines();
      // Reset on both the normal and the error path, so a failed trigger can fire again later.
      trigger.running = true;
      try {
        routines.Evaluate(context, error, [&](TZNTExprEvaluator& ev) {
          // In the bound CREATE TRIGGER tree, child 2 is the WHEN condition (null when there is
          // none) and child 3 the block. A condition that is False or unknown skips the body.
          if (TZNTExprToken* when = trigger.tree->Child(2))
            if (ev.Truth(*when) != TZNTTruth::True) return;
          // Set only once the condition passed, so a trigger skipped by WHEN does not count as
          // having run.
          ran = true;
          ZNTRunRoutineBlock(*trigger.tree->Child(3), ev, context, routines.Host());
        });
      } catch (...) {
        trigger.running = false;
        // Logged before rethrowing, so the host records which operation failed.
        if (host_ != nullptr) host_->LogCurrentError(op::ExecuteTrigger);
        throw;
      }
      trigger.running = false;
    }
  };
  // Triggers act with the rights of the engine, not of whoever changed the row.
  if (host_ != nullptr)
    host_->RunAsSystem(run_list);
  else
    run_list();
  return ran;
}

// Runs `change` and then `after` (the AFTER triggers). When either throws an EZNTException, the
// ERROR triggers may take the error: if one of them ran, the error is swallowed and the function
// returns whether the change itself succeeded. Other exceptions pass on untouched.
template <class F, class G>
bool TZNTTableManager::WithErrorTriggers(TEvent event, TZNTValues* new_row, TZNTValues* old_row,
                                         F&& change, G&& after) {
  // Stays false if `change` threw, so a swallowed error during the change makes Insert return 0
  // and Update and Delete record nothing applied.
  bool changed = false;
  try {
    change();
    changed = true;
    after();
  } catch (const EZNTException& e) {
    // A write that failed halfway inside a transaction dropped the
    // transaction's cache: only rolling the statement back is left.
    if (!changed && touched_ && (in_transaction_ || in_db_transaction_)) throw;
    // No ERROR triggers for this event: the error passes on.
    if (!HasTriggers(TTiming::Error, event)) throw;
    const EZNTException failure = e;
    // A copy of the error goes to the triggers; when none of them passes its WHEN condition, the
    // original error is rethrown.
    if (!RunTriggers(TTiming::Error, event, new_row, old_row, nullptr, &failure)) throw;
  }
  return changed;
}

// ---------------------------------------------------------------------------
// Checks

void TZNTTableManager::CheckNotNull(const TZNTValues& row) const {
  // Computed columns are exempt, as they are never stored; the first NOT NULL column found NULL
  // raises err::Constraint naming it.
  for (size_t i = 0; i < row.Count(); ++i) {
    const TZNTColumn& c = table_.columns.At(static_cast<int>(i));
    if (c.not_null && !c.computed && row[i].IsNull())
      RaiseZNTError(err::Constraint, {"column", c.Name(), TableKind(), Name()}, 0);
  }
}

// A key buffer per index, reused across calls: the first use builds it with KeyOf, later uses
// assign the row's columns in place. The returned reference is overwritten by the next call for
// the same index.
const TZNTValues& TZNTTableManager::KeyBuffer(size_t index, const TZNTValues& row) {
  // Grown lazily to one buffer per index spec.
  if (key_buffers_.size() < index_specs_.size()) key_buffers_.resize(index_specs_.size());
  TZNTValues& key = key_buffers_[index];
  if (key.Empty()) {
    key = KeyOf(index, row);
  } else {
    for (size_t k = 0; k < key.Count(); ++k) key[k].Assign(row[index_columns_[index][k]]);
  }
  return key;
}

// A fresh key typed by the index's columns (the column's type with the index's collation), copied
// from the row's key columns.
TZNTValues TZNTTableManager::KeyOf(size_t index, const TZNTValues& row) const {
  TZNTValues key;
  const TZNTTableIndexSpec& def = index_specs_[index];
  key.Reserve(def.columns.size());
  for (size_t k = 0; k < def.columns.size(); ++k) {
    TZNTValue& v =
        key.AddContained(def.columns[k].type, TZNTValueKind::Column, def.columns[k].name);
    const TZNTValue& from = row[index_columns_[index][k]];
    if (from.IsNull())
      v.SetNull();
    else
      v.Assign(from);
  }
  return key;
}

// Joins the key's values with commas and shows NULL as nothing: (5, NULL, 'x') gives "5,,x".
std::string TZNTTableManager::KeyText(const TZNTValues& key) {
  std::string text;
  for (size_t c = 0; c < key.Count(); ++c) {
    if (c > 0) text += ",";
    if (!key[c].IsNull()) text += key[c].AsString();
  }
  return text;
}

// Compares with each key column's collation, so under a case-insensitive collation a change only
// in letter case counts as no change, and CheckConstraints then skips the uniqueness test.
bool TZNTTableManager::KeyChanged(size_t ix, const TZNTValues& row,
                                  const TZNTValues& old_row) const {
  // A key column has its table column's type: the rows' values compare as
  // their keys would, without making the keys.
  const TZNTTableIndexSpec& def = index_specs_[ix];
  // Returns at the first key column that differs.
  for (size_t k = 0; k < def.columns.size(); ++k) {
    const size_t c = index_columns_[ix][k];
    if (CompareValuesCollated(row[c], old_row[c], def.columns[k].type.collation) != 0) return true;
  }
  return false;
}

// Checks every constraint in catalog order for the event. Primary and unique keys: on insert the
// new key must be free; on update only a changed key is tested, excluding the row's own entry, and
// the old key must not be referred to; on delete the old key must not be referred to. Foreign keys
// are checked on insert, and on update only when one of their columns changed. Check expressions
// see the new row, or the old one on delete.
void TZNTTableManager::CheckConstraints(TEvent event, const TZNTValues* row,
                                        const TZNTValues* old_row, uint32_t own_row) {
  // Counts every constraint, whatever its type, matching the positions of TRules::checks.
  size_t position = 0;
  for (const TZNTConstraint& k : table_.constraints) {
    const size_t at = position++;
    switch (k.constraint_type) {
      case TZNTConstraintType::PrimaryKey:
      case TZNTConstraintType::Unique: {
        const TZNTIndex* enforcing = table_.indexes.FindID(k.enforcing_index_id);
        const int index = enforcing ? table_.indexes.IndexOf(*enforcing) : -1;
        // A key constraint without an enforcing index in the catalog is not checked.
        if (index < 0) break;
        const auto ix = static_cast<size_t>(index);
        if (event == TEvent::Insert) {
          CheckKey(k, ix, *row, 0);
        } else if (event == TEvent::Update) {
          // Nothing is checked when the key is unchanged under its collations, including the
          // referring keys.
          if (!KeyChanged(ix, *row, *old_row)) break;
          CheckKey(k, ix, *row, own_row);
          CheckReferringKeys(k, ix, *old_row);
        } else {
          CheckReferringKeys(k, ix, *old_row);
        }
        break;
      }
      case TZNTConstraintType::ForeignKey: {
        // Deleting the referring row cannot break its own foreign key.
        if (event == TEvent::Delete) break;
        if (event == TEvent::Update) {
          bool changed = false;
          for (const TZNTConstraintColumn& cc : k.columns) {
            const TZNTColumn* c = table_.columns.FindID(cc.column_id);
            if (c == nullptr) continue;
            const auto i = static_cast<size_t>(table_.columns.IndexOf(*c));
            changed = changed ||
                      CompareValuesCollated((*row)[i], (*old_row)[i], c->type.collation) != 0;
          }
          if (!changed) break;
        }
        CheckForeignKey(k, *row);
        break;
      }
      case TZNTConstraintType::Check:
        // On delete, `row` is null, so the old row is checked instead.
        CheckExpression(k, at, event == TEvent::Delete ? *old_row : *row);
        break;
    }
  }
}

// Tests one primary or unique key for `row`. A primary key refuses any NULL column; a unique key
// with every column NULL passes unchecked, while a partly NULL one is still looked up, so (1,
// NULL) is tested but (NULL, NULL) is not. A match that is not `own_row` is a duplicate.
void TZNTTableManager::CheckKey(const TZNTConstraint& k, size_t ix, const TZNTValues& row,
                                uint32_t own_row) {
  const bool primary = k.constraint_type == TZNTConstraintType::PrimaryKey;
  const char* kind_word = primary ? "primary key constraint" : "unique constraint";
  TZNTValues key = KeyOf(ix, row);
  size_t nulls = 0;
  for (size_t c = 0; c < key.Count(); ++c)
    if (key[c].IsNull()) ++nulls;
  if (primary && nulls > 0) {
    RaiseZNTError(err::Constraint,
                  {kind_word, k.Name(), TableKind(), Name(),
                   "NULL values are not allowed in a primary key"},
                  1);
  }
  if (nulls == key.Count()) return;
  const uint32_t found = indexes_->Find(ix, key);
  // Insert passes own_row 0, which is never a row, so any match is a duplicate; an update passes
  // its row so its own entry is allowed.
  if (found != 0 && found != own_row) {
    RaiseZNTError(err::Constraint,
                  {kind_word, k.Name(), TableKind(), Name(), "Duplicate key " + KeyText(key) + " found"},
                  1);
  }
}

namespace {

// A table of the database opened for one look-up and closed again.
class TOtherTable {
 public:
  // Opens the other table through the database for one look-up, by its unquoted qualified name;
  // without a database it raises err::Statement with position 0, 0.
  TOtherTable(TZNTTableHost* database, const TZNTBaseTable& table) : database_(database) {
    if (database_ == nullptr)
      RaiseZNTError(err::Statement, {"0", "0",
                                     "A foreign key cannot be checked without the database of "
                                     "the table " + table.Name()});
    // OpenTable returns the manager by reference; the pointer is kept so that the destructor can
    // close it.
    table_ = &database_->OpenTable(QualifiedName(table, false), false);
  }
  // Closes on scope exit, including when the look-up threw; a close failure is dropped so the
  // look-up's answer or error stands.
  ~TOtherTable() {
    try {
      database_->CloseTable(*table_);
    } catch (...) {
      // Closing logged its failure; the look-up's answer stands.
    }
  }
  TOtherTable(const TOtherTable&) = delete;
  TOtherTable& operator=(const TOtherTable&) = delete;
  TZNTTableManager& operator*() const noexcept { return *table_; }

 private:
  TZNTTableHost* database_;
  TZNTTableManager* table_ = nullptr;
};

// The catalog position of the index enforcing constraint `k` of `table`; -1
// when it has none.
int EnforcingIndex(const TZNTBaseTable& table, const TZNTConstraint& k) {
  // A constraint without an enforcing index gives -1, and the callers then skip or fail the check.
  const TZNTIndex* index = table.indexes.FindID(k.enforcing_index_id);
  return index ? table.indexes.IndexOf(*index) : -1;
}

}  // namespace

// Refuses removing or changing key `k` of `old_row` while some foreign key still refers to it.
// Each referring constraint is looked up in its table's enforcing index; a table other than this
// one is opened through the host for the look-up.
void TZNTTableManager::CheckReferringKeys(const TZNTConstraint& k, size_t ix,
                                          const TZNTValues& old_row) {
  // No constraint refers to this key: nothing to test, and no key is built.
  if (k.source_constraints.Count() == 0) return;
  TZNTValues key = KeyOf(ix, old_row);
  // A foreign key with a NULL column refers to nothing.
  for (size_t c = 0; c < key.Count(); ++c)
    if (key[c].IsNull()) return;
  // Referring constraints whose table, constraint or enforcing index cannot be found are skipped.
  for (const TZNTSourceConstraint& s : k.source_constraints) {
    const TZNTBaseTable* source = TableByID(table_, s.source_table_id);
    const TZNTConstraint* fk =
        source ? source->constraints.FindID(s.source_constraint_id) : nullptr;
    if (fk == nullptr) continue;
    const int fk_index = EnforcingIndex(*source, *fk);
    if (fk_index < 0) continue;
    uint32_t found = 0;
    if (source == &table_) {
      // The key is retyped to the foreign key index's columns, whose types and collations may
      // differ from this key's.
      found = indexes_->Find(static_cast<size_t>(fk_index), TypedKey(static_cast<size_t>(fk_index), key));
    } else {
      // FindKey on the other table retypes the key itself and takes that table's Read lock.
      TOtherTable other(host_, *source);
      found = (*other).FindKey(static_cast<size_t>(fk_index), key);
    }
    if (found != 0) {
      RaiseZNTError(err::Constraint,
                    {"foreign key constraint", fk->Name(),
                     source->Temporary() ? "temporary table" : "table", source->Name(),
                     "Foreign keys exist which refer to the primary or unique key " + KeyText(key)},
                    1);
    }
  }
}

// Builds the foreign key from the row in the constraint's column order and requires a row with
// that key in the referred table. A column missing from the table, or any NULL column, ends the
// check without error. When the referred table, constraint or index cannot be found, `found` stays
// 0 and the error is raised.
void TZNTTableManager::CheckForeignKey(const TZNTConstraint& k, const TZNTValues& row) {
  TZNTValues key;
  for (const TZNTConstraintColumn& cc : k.columns) {
    const TZNTColumn* c = table_.columns.FindID(cc.column_id);
    if (c == nullptr) return;
    const TZNTValue& v = row[static_cast<size_t>(table_.columns.IndexOf(*c))];
    if (v.IsNull()) return;
    key.AddContained(c->type, TZNTValueKind::Column, c->Name()).Assign(v);
  }
  // TableByID finds this table itself first, so a self-referencing foreign key is looked up in
  // this manager's own indexes.
  const TZNTBaseTable* target = TableByID(table_, k.target_table_id);
  const TZNTConstraint* referred =
      target ? target->constraints.FindID(k.target_constraint_id) : nullptr;
  const int index = referred ? EnforcingIndex(*target, *referred) : -1;
  uint32_t found = 0;
  if (index >= 0) {
    if (target == &table_) {
      found = indexes_->Find(static_cast<size_t>(index), TypedKey(static_cast<size_t>(index), key));
    } else {
      TOtherTable other(host_, *target);
      found = (*other).FindKey(static_cast<size_t>(index), key);
    }
  }
  // The message names the target table, or nothing when the target could not be found.
  if (found == 0) {
    RaiseZNTError(err::Constraint,
                  {"foreign key constraint", k.Name(), TableKind(), Name(),
                   "The foreign key " + KeyText(key) +
                       " does not match any existing primary or unique key in the " +
                       std::string(target && target->Temporary() ? "temporary table" : "table") +
                       " " + (target ? target->Name() : std::string())},
                  1);
  }
}

// Evaluates check constraint `k` (at constraint position `position`) over `row`; a constraint with
// no compiled expression passes.
void TZNTTableManager::CheckExpression(const TZNTConstraint& k, size_t position,
                                       const TZNTValues& row) {
  TRules& r = Rules();
  // Position past the list or a null entry: a key constraint, or a check added after the rules
  // were built.
  if (position >= r.checks.size() || !r.checks[position]) return;
  TRuleContext context;
  context.row = &row;
  // Starts as True so that an evaluation writing nothing would pass.
  TZNTTruth truth = TZNTTruth::True;
  Routines().Evaluate(context, nullptr, [&](TZNTExprEvaluator& ev) {
    truth = ev.Truth(*r.checks[position]->Root());
  });
  // NULL passes: a check only refuses what it finds false.
  if (truth == TZNTTruth::False) {
    RaiseZNTError(err::Constraint,
                  {"check constraint", k.Name(), TableKind(), Name(),
                   "Check expression evaluated to False"},
                  1);
  }
}


// Writes every stored BLOB column of the row just stored into the BLOB file, then records each
// reference, and whether the value is non-NULL, in the row. It uses its own navigator, leaving
// Reader's position as it was.
void TZNTTableManager::WriteBlobs(uint32_t row_number, const TZNTValues& row) {
  if (!blobs_) return;
  // The row must be live: it was inserted or updated in the same change just before.
  TZNTRowsetNavigator nav(*rows_);
  if (!nav.SetToRow(row_number)) RaiseRowDeleted();
  const int32_t row_id = nav.RowID();
  for (size_t i = 0; i < row.Count(); ++i) {
    const TZNTColumn& c = table_.columns.At(static_cast<int>(i));
    if (!c.type.IsBlob() || c.computed) continue;
    // The chain the row already has (or took over from a deleted row) is
    // written into again.
    TZNTBlobRef ref = nav.BlobReference(i);
    // A NULL value is written as an empty view and recorded as NULL in the row.
    const bool null = row[i].IsNull();
    blobs_->WriteBlob(row_id, ref, c.blob_compression,
                      null ? std::string_view() : row[i].AsStringView());
    // The reference, as WriteBlob left it, goes back into the row so that later reads find the
    // chain.
    rows_->SetBlobReference(row_number, i, ref, !null);
  }
}

// Inserts the row's key into every index of `indexes` except the text ones, using the reusable key
// buffers.
void TZNTTableManager::StoreKeys(TZNTTableIndexes& indexes, uint32_t row_number, int32_t rowid,
                                 const TZNTValues& row) {
  for (size_t i = 0; i < index_specs_.size(); ++i) {
    // Text indexes are not maintained by this method.
    if (index_specs_[i].IsText()) continue;
    indexes.InsertKey(i, KeyBuffer(i, row), rowid, row_number);
  }
}

// ---------------------------------------------------------------------------
// Row operations

void TZNTTableManager::LoadRow(const TZNTValues& from, TZNTValues& to) const {
  // The target's width decides: columns `from` lacks, and NULL ones, become NULL.
  for (size_t i = 0; i < to.Count(); ++i) {
    if (i < from.Count() && !from[i].IsNull())
      to[i].Assign(from[i]);
    else
      to[i].SetNull();
  }
}

void TZNTTableManager::StoreRow(const TZNTValues& from, TZNTValues& to) const {
  // A narrower target is replaced by a full-width row first, so every column of `from` has a
  // place.
  if (to.Count() < from.Count()) to = NewRow();
  for (size_t i = 0; i < from.Count(); ++i) {
    if (from[i].IsNull())
      to[i].SetNull();
    else
      to[i].Assign(from[i]);
  }
}

// Inserts `row` and returns its row number, or 0 when an ERROR trigger took the failure. BEFORE
// triggers run before any lock and may change NEWROW; inside the change come row ID and identity
// values, generated columns, defaults, NOT NULL and constraint checks, then the row, its BLOBs and
// its keys. On success the stored values, row ID included, are copied back into `row`.
uint32_t TZNTTableManager::Insert(TZNTValues& row) {
  RequireOpen();
  last_applied_ = false;
  // A lent row holds the row as the triggers and rules change it; the caller's row is written only
  // at the end.
  TLentRow lent_fresh(*this);
  TZNTValues& fresh = lent_fresh.row;
  LoadRow(row, fresh);
  // BEFORE INSERT triggers see the caller's values, before any row ID, identity, generated value
  // or default is filled in.
  RunTriggers(TTiming::Before, TEvent::Insert, &fresh, nullptr, nullptr, nullptr);
  uint32_t row_number = 0;
  const bool changed = WithErrorTriggers(
      TEvent::Insert, &fresh, nullptr,
      [&] {
        RunChange([&] {
          // Generated columns are computed before defaults are applied, so an expression reads a
          // column that has a default while that column is still NULL.
          GenerateValues(fresh);
          ComputeGenerated(fresh, false);
          ApplyDefaults(fresh);
          CheckNotNull(fresh);
          CheckConstraints(TEvent::Insert, &fresh, nullptr, 0);
          const int32_t rowid = fresh[0].AsInteger();
          // Everything above only checks; from here on a failure may leave half a row in the
          // cache.
          touched_ = true;
          row_number = rows_->InsertRow(rows_->NextRowID(), fresh).row_number;
          WriteBlobs(row_number, fresh);
          StoreKeys(*indexes_, row_number, rowid, fresh);
        });
        // Runs after RunChange gave its locks back; the value 1 adds the row to the live-row set.
        AfterChange(row_number, 1);
      },
      [&] { RunTriggers(TTiming::After, TEvent::Insert, &fresh, nullptr, nullptr, nullptr); });
  // An ERROR trigger took the failure: nothing was stored and the caller's row is left as it was.
  if (!changed) return 0;
  last_applied_ = true;
  // Inside a database transaction the new row is also kept row-locked until the transaction ends.
  if (in_db_transaction_) KeepInsertedRow(row_number);
  // Returns the row ID, identity values, defaults and generated values to the caller.
  StoreRow(fresh, row);
  ZNT_CHECK_INVARIANTS(CheckAfterOperation());
  return row_number;
}

// Appends `count` rows filled by `fill(n, row)`, with n running from 0 to count - 1, through the
// same buffer. No triggers, defaults, generated columns, NOT NULL or constraint checks run: only a
// row ID is given, then the row, BLOBs and keys are stored.
void TZNTTableManager::AppendRows(size_t count,
                                  const std::function<void(size_t n, TZNTValues& row)>& fill) {
  // Zero rows: returns without even checking that the table is open.
  if (count == 0) return;
  RequireOpen();
  last_applied_ = false;
  TLentRow lent_fresh(*this);
  TZNTValues& fresh = lent_fresh.row;
  // A change a row cache's worth of rows at a time: an exclusive table
  // keeps a whole change in its cache until it ends.
  const size_t per_change = RowCacheRows();
  // RowCacheRows is never below 1, so each pass makes progress. With count 2500 and 1000 rows per
  // change there are three changes, of 1000, 1000 and 500 rows.
  std::vector<uint32_t> added;
  for (size_t done = 0; done < count;) {
    // The last change takes what is left.
    const size_t rows = std::min(count - done, per_change);
    added.clear();
    RunChange([&] {
      // Set before the first row, so any failure counts the cache as touched.
      touched_ = true;
      for (size_t n = done; n < done + rows; ++n) {
        fill(n, fresh);
        // Column 0 is overwritten with a new row ID whatever `fill` put there.
        const int32_t rowid = rows_->NextRowIDValue();
        fresh[0].SetInteger(rowid);
        const uint32_t row_number = rows_->InsertRow(rows_->NextRowID(), fresh).row_number;
        WriteBlobs(row_number, fresh);
        StoreKeys(*indexes_, row_number, rowid, fresh);
        added.push_back(row_number);
      }
    });
    // As AfterChange, for the change's rows at once.
    const bool current = live_counter_ == counter_before_change_;
    // Bumped for each change, whether or not the live-row set was current.
    ++local_changes_;
    if (current) {
      for (uint32_t row_number : added) live_.Set(row_number);
      live_counter_ = ChangeCounter();
    }
    done += rows;
  }
  // Set only after every change succeeded; a failure leaves earlier changes as their RunChange
  // left them and last_applied_ false.
  last_applied_ = true;
  ZNT_CHECK_INVARIANTS(CheckAfterOperation());
}

// Updates row `row_number` with the caller's values. Column 0, the __RowID, always keeps the
// stored value, and computed columns are never assigned. When no column differs, nothing happens:
// no triggers run and last_applied_ stays false.
void TZNTTableManager::Update(uint32_t row_number, TZNTValues& row) {
  RequireOpen();
  last_applied_ = false;
  TLentRow lent_stored(*this), lent_changed(*this);
  TZNTValues& stored = lent_stored.row;
  TZNTValues& changed_row = lent_changed.row;
  int32_t stored_rowid = 0, stored_version = 0;
  // The row as stored is read under a Read lock, before any trigger runs, and becomes OLDROW.
  RunRead([&] {
    if (!TryLoadStoredRow(row_number, stored, &stored_rowid, &stored_version)) RaiseRowDeleted();
    return 0;
  });
  LoadRow(row, changed_row);
  changed_row[0].Assign(stored[0]);
  // assigned[i] marks columns whose caller value differs exactly from the stored one; it is built
  // from the caller's values, before BEFORE triggers run.
  std::vector<bool> assigned(stored.Count(), false);
  bool any = false;
  for (size_t i = 1; i < stored.Count(); ++i) {
    // Computed columns are not stored: whatever the caller holds for them
    // is no assignment.
    if (table_.columns.At(static_cast<int>(i)).computed) {
      changed_row[i].SetNull();
      continue;
    }
    // Exact comparison: changing 'abc' to 'ABC' counts as an assignment even under a
    // case-insensitive collation.
    assigned[i] = !SameValue(changed_row[i], stored[i]);
    any = any || assigned[i];
  }
  // No column assigned: the update is skipped entirely.
  if (!any) return;
  // BEFORE UPDATE triggers may change NEWROW (changed_row); OLDROW is the row as read above.
  RunTriggers(TTiming::Before, TEvent::Update, &changed_row, &stored, &assigned, nullptr);
  const bool changed = WithErrorTriggers(
      TEvent::Update, &changed_row, &stored,
      [&] {
        RunChange([&] {
          // The row as it is now, under the locks, is what the keys move from:
          // the one read above unless a trigger or another session changed
          // it since (its version tells).
          TLentRow lent_old(*this);
          // Compares the row's current __RowID and version under the locks with those read
          // earlier; only when they differ is the row reloaded.
          const bool unchanged = IsUnchangedInScope(row_number, stored_rowid, stored_version);
          if (!unchanged) LoadStoredRow(row_number, lent_old.row);
          const TZNTValues& old = unchanged ? stored : lent_old.row;
          // The __RowID again comes from the row as it is now.
          changed_row[0].Assign(old[0]);
          // Only generated columns that name a column are recomputed, from the changed values.
          ComputeGenerated(changed_row, true);
          CheckNotNull(changed_row);
          // Passing this row's number lets its own key entries pass the uniqueness test.
          CheckConstraints(TEvent::Update, &changed_row, &old, row_number);
          const int32_t rowid = old[0].AsInteger();
          touched_ = true;
          rows_->UpdateRow(row_number, changed_row);
          WriteBlobs(row_number, changed_row);
          for (size_t i = 0; i < index_specs_.size(); ++i) {
            if (index_specs_[i].IsText()) continue;
            // Columns exactly as they were make exactly the same key: most
            // updates (a reconciliation, a memo) leave every index alone,
            // and encoding two keys per index per row was a sixteenth of
            // such an UPDATE.
            bool same = true;
            for (size_t c : index_columns_[i]) same = same && SameValue(old[c], changed_row[c]);
            if (same) continue;
            // Byte for byte, so that a change only in letter case still
            // reaches a case-insensitive index.
            TZNTValues old_key = KeyOf(i, old), new_key = KeyOf(i, changed_row);
            // Equal bytes mean the index holds the same key, so deleting and reinserting it is
            // skipped.
            if (!indexes_->KeysDiffer(i, old_key, new_key)) continue;
            indexes_->DeleteKey(i, old_key, rowid);
            indexes_->InsertKey(i, new_key, rowid, row_number);
          }
        });
        // The value -1 leaves the live-row set as it was while still advancing its counter.
        AfterChange(row_number, -1);
      },
      [&] {
        RunTriggers(TTiming::After, TEvent::Update, &changed_row, &stored, &assigned, nullptr);
      });
  // An ERROR trigger took the failure: the caller's row is left as it was.
  if (!changed) return;
  last_applied_ = true;
  StoreRow(changed_row, row);
  ZNT_CHECK_INVARIANTS(CheckAfterOperation());
}

// Deletes row `row_number`: BEFORE triggers, then under the locks the constraint checks, the
// removal of every non-text index key and of the row, then AFTER triggers. A row already gone
// raises err::RowDeleted before any trigger runs.
void TZNTTableManager::Delete(uint32_t row_number) {
  RequireOpen();
  last_applied_ = false;
  TLentRow lent_stored(*this);
  TZNTValues& stored = lent_stored.row;
  // The stored row, read before any trigger, is OLDROW for BEFORE, AFTER and ERROR triggers.
  RunRead([&] {
    LoadStoredRow(row_number, stored);
    return 0;
  });
  RunTriggers(TTiming::Before, TEvent::Delete, nullptr, &stored, nullptr, nullptr);
  const bool changed = WithErrorTriggers(
      TEvent::Delete, nullptr, &stored,
      [&] {
        RunChange([&] {
          TLentRow lent_old(*this);
          TZNTValues& old = lent_old.row;
          // Reloaded under the locks, so the keys removed are those the row holds now, even if a
          // trigger changed it.
          LoadStoredRow(row_number, old);
          // NOT NULL is tested on the row being deleted as well; a NULL in a NOT NULL column
          // refuses the delete.
          CheckNotNull(old);
          CheckConstraints(TEvent::Delete, nullptr, &old, row_number);
          const int32_t rowid = old[0].AsInteger();
          touched_ = true;
          for (size_t i = 0; i < index_specs_.size(); ++i) {
            if (index_specs_[i].IsText()) continue;
            // The key buffers are used here, since only one key per index is needed.
            indexes_->DeleteKey(i, KeyBuffer(i, old), rowid);
          }
          // The row's BLOB chains stay with its block for the next row to
          // reuse.
          rows_->DeleteRow(row_number);
        });
        // The value 0 removes the row from the live-row set.
        AfterChange(row_number, 0);
      },
      [&] { RunTriggers(TTiming::After, TEvent::Delete, nullptr, &stored, nullptr, nullptr); });
  // False both when an ERROR trigger took the failure and when the delete raised before being
  // applied.
  last_applied_ = changed;
  ZNT_CHECK_INVARIANTS(CheckAfterOperation());
}

// ---------------------------------------------------------------------------
// Statement transactions

uint32_t TZNTTableManager::RowCacheRows() const { return std::max(rows_->SizedLimitBuffers(), 1u); }

// Outside any transaction this takes the Transaction lock and puts the group into transaction mode
// until Commit or Rollback. Inside one (a database transaction, or an enclosing statement's) it
// does nothing, and its Commit and Rollback do nothing either.
TZNTTableManager::TStatementTransaction::TStatementTransaction(TZNTTableManager& table)
    : table_(table) {
  table_.RequireOpen();
  // Inside a database transaction the changes join it; a nested statement
  // (a trigger's) joins its enclosing statement's.
  if (table_.in_transaction_ || table_.in_db_transaction_) return;
  // Held for the whole statement, so other sessions cannot start changing the table until it ends.
  lock_.emplace(table_.lock_, TZNTLockKind::Transaction);
  try {
    table_.group_->BeginTransaction();
  } catch (...) {
    // Gives the lock back when the group cannot begin, leaving the manager as before.
    lock_.reset();
    throw;
  }
  // Set only on success; RunChange reads it to hold back per-row writes.
  table_.in_transaction_ = true;
  active_ = true;
}

// A statement transaction left without Commit, including on an exception, is rolled back.
TZNTTableManager::TStatementTransaction::~TStatementTransaction() {
  if (active_) Rollback();
}

void TZNTTableManager::TStatementTransaction::RowChanged() {
  // Nothing is written before the commit: changes written at a row-cache
  // count would stay in the table when the statement later failed or the
  // process died, leaving it half done.
  ++changed_;
}

// Writes the statement's changes under the Write lock. If writing fails, the statement is rolled
// back and the error passes on; on success the flags clear and the Transaction lock is given back.
void TZNTTableManager::TStatementTransaction::Commit() {
  if (!active_) return;
  try {
    // Write is taken while Transaction is still held, the same order RunChange uses.
    TZNTObjectLock write(table_.lock_, TZNTLockKind::Write);
    table_.group_->CommitTransaction(table_.force_flush_);
    write.Release();
  } catch (...) {
    // Rollback clears the flags and gives the lock back, so nothing remains for the destructor to
    // do.
    Rollback();
    throw;
  }
  active_ = false;
  table_.in_transaction_ = false;
  lock_->Release();
  lock_.reset();
  ZNT_CHECK_INVARIANTS(table_.CheckAfterOperation());
}

// Marks the transaction ended first, so no later call repeats it, then rolls back the group,
// invalidates the live-row set and gives back the Transaction lock, swallowing every error.
void TZNTTableManager::TStatementTransaction::Rollback() noexcept {
  active_ = false;
  table_.in_transaction_ = false;
  try {
    // The group rolls back every member it can; errors are swallowed here.
    table_.group_->RollbackTransaction();
  } catch (...) {
    // A member that could not reread its header does so at its next use.
  }
  // The rows the live-row set and the change counter followed are gone
  // again: cursors must look at the table afresh.
  table_.live_counter_ = -1;
  // Changing ChangeCounter tells the session's cursors that rows they saw may be gone.
  ++table_.local_changes_;
  try {
    if (lock_) lock_->Release();
  } catch (...) {
    // Closing the lock file gives the byte back in any case.
  }
  lock_.reset();
}


// ---------------------------------------------------------------------------
// Database transactions

void TZNTTableManager::JoinDatabaseTransaction(const TZNTLockable& transaction) {
  // Joins the database transaction: the group goes into transaction mode and the table's lock
  // object takes the transaction's state, so the changes take no Transaction lock of their own.
  // The table must be open.
  RequireOpen();
  assert(!in_db_transaction_ && !in_transaction_ && "one transaction at a time");
  // With assertions off, a second join returns here without changing anything.
  if (in_db_transaction_) return;
  // The database holds the Transaction lock; this table's lock object only
  // learns that it is covered, so that its changes take no lock of their own.
  transaction.PassTransactionStateTo(lock_);
  try {
    // Only once the state is passed does the group begin its transaction.
    group_->BeginTransaction();
  } catch (...) {
    // On failure the table's lock object takes a fresh TZNTLockable's state again, undoing the
    // join.
    TZNTLockable().PassTransactionStateTo(lock_);
    throw;
  }
  in_db_transaction_ = true;
  ZNT_CHECK_INVARIANTS(CheckAfterOperation());
}

// With `keep`, the changes are written but the table stays in the transaction and keeps its row
// locks; without it, the transaction is committed and left, releasing the row locks it kept. A
// closed table, or one not in a transaction, is left alone.
void TZNTTableManager::CommitDatabaseTransaction(bool flush, bool keep) {
  if (!open_ || !in_db_transaction_) return;
  try {
    TZNTObjectLock write(lock_, TZNTLockKind::Write);
    // WriteChanges writes but stays in transaction mode; CommitTransaction writes and ends it.
    if (keep)
      group_->WriteChanges(flush);
    else
      group_->CommitTransaction(flush);
    write.Release();
  } catch (...) {
    // The group dropped what it could not write: cursors must look afresh.
    live_counter_ = -1;
    // As in DiscardChanges: the live-row set is marked out of date and the counter changes.
    ++local_changes_;
    throw;
  }
  // Leaving also gives back the row bytes kept for the transaction.
  if (!keep) LeaveDatabaseTransaction();
  ZNT_CHECK_INVARIANTS(CheckAfterOperation());
}

// Rolls back the group and leaves the transaction; both are attempted even if the first fails, and
// the first error is rethrown afterwards.
void TZNTTableManager::RollbackDatabaseTransaction() {
  if (!in_db_transaction_) return;
  std::exception_ptr first;
  try {
    // Members a failed commit already took out of transaction mode are
    // skipped: their changes are gone too.
    group_->RollbackTransaction();
  } catch (...) {
    // The rollback's error is kept, and leaving the transaction still goes ahead.
    first = std::current_exception();
  }
  // The rows the live-row set and the change counter followed are gone.
  live_counter_ = -1;
  ++local_changes_;
  try {
    // Leaving clears the flag and releases the kept row bytes even after a failed rollback.
    LeaveDatabaseTransaction();
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  if (first) std::rethrow_exception(first);
  ZNT_CHECK_INVARIANTS(CheckAfterOperation());
}

// Clears the transaction flag and state, then releases every kept row lock from the last one down;
// each byte is released separately, and the first error is rethrown after all were tried.
void TZNTTableManager::LeaveDatabaseTransaction() {
  in_db_transaction_ = false;
  // Same as in Close and in the join's failure path: a fresh TZNTLockable's state replaces the
  // transaction's.
  TZNTLockable().PassTransactionStateTo(lock_);
  std::exception_ptr first;
  // The row leaves the kept list before its byte is released, since ReleaseRowByte keeps a byte
  // that is still listed.
  while (!kept_locks_.Empty()) {
    const uint32_t row = kept_locks_.At(kept_locks_.Count() - 1).row_number;
    kept_locks_.Remove(row);
    try {
      // A byte still listed by an edit lock in row_locks_ is kept; that lock's own unlock releases
      // it.
      ReleaseRowByte(row);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

// ---------------------------------------------------------------------------
// Row locks

TZNTTableManager::TRowLockPolicy TZNTTableManager::RowLockPolicy() const {
  // With a host, the session's record lock options fill the policy, negative retry counts and wait
  // times being raised to 0; without one, TRowLockPolicy's own defaults hold.
  TRowLockPolicy policy;
  if (host_ != nullptr) {
    const TZNTSessionOptions& options = host_->SessionOptions();
    policy.retries = std::max(options.record_lock_retry_count, 0);
    policy.wait_ms = static_cast<uint32_t>(std::max(options.record_lock_wait_time, 0));
    policy.detect_changes = options.record_change_detection;
    policy.pessimistic = options.record_lock_protocol == TZNTRecordLockProtocol::Pessimistic;
  }
  return policy;
}

// True only under the pessimistic record lock protocol, and never without a host.
bool TZNTTableManager::LocksRowsForEditing() const { return RowLockPolicy().pessimistic; }

// Locks the row for one change and returns true when it took a new lock, which the caller then
// gives back. If `owner` already holds the row, it only checks that the row is still the one read
// and returns false.
bool TZNTTableManager::LockRowForChange(const void* owner, uint32_t row_number, int32_t row_id,
                                        int32_t version) {
  const TZNTRowLock* held = row_locks_.Find(row_number);
  // The row's __RowID and liveness are checked, and its version too when the session detects
  // changes.
  if (held != nullptr && held->owner == owner) {
    CheckRow(row_number, row_id, false, version);
    return false;
  }
  // A row held by another owner raises err::RowLock here.
  LockRow(owner, row_number, row_id, false, version, false);
  return true;
}

// Ends `owner`'s edit lock on the row. Locks held by another owner or kept until the transaction
// ends are left alone.
void TZNTTableManager::EndRowEdit(const void* owner, uint32_t row_number, bool changed) {
  TZNTRowLock* held = row_locks_.Find(row_number);
  // No lock, another owner's, or one already kept until the end: nothing to do.
  if (held == nullptr || held->owner != owner || held->until_end) return;
  // A row changed inside a transaction must stay out of other sessions'
  // reach until the change is committed or rolled back.
  if (in_db_transaction_ && changed) held->until_end = true;
  // With until_end set, UnlockRow moves the row to the kept list instead of releasing its byte.
  UnlockRow(owner, row_number);
}

// Gives back each of `owner`'s edit locks, skipping those kept until the transaction ends; errors
// are swallowed so the caller's own error is the one reported.
void TZNTTableManager::DropEditLocks(const void* owner) noexcept {
  for (uint32_t row : row_locks_.RowsOf(owner)) {
    const TZNTRowLock* held = row_locks_.Find(row);
    // The lock may have gone since RowsOf listed it.
    if (held == nullptr || held->until_end) continue;
    try {
      UnlockRow(owner, row);
    } catch (...) {
      // The byte goes when the table closes; the caller's error matters more.
    }
  }
}

// Under a Read lock, confirms the row is live and still has __RowID `row_id`; when changes are
// detected (by the caller or by the session policy), its version must also equal `version`. A live
// row under another __RowID counts as deleted, since the row number now holds a different row.
void TZNTTableManager::CheckRow(uint32_t row_number, int32_t row_id, bool detect_changes,
                                int32_t version) {
  const bool detect = detect_changes || RowLockPolicy().detect_changes;
  enum { kSame, kGone, kChanged };
  const int state = RunRead([&]() -> int {
    TZNTRowsetManager::TRowStamp stamp;
    // A live row with a different __RowID is a new row in the same slot, reported as deleted.
    if (!rows_->LiveRowStamp(row_number, stamp) || stamp.row_id != row_id) return kGone;
    // A version difference matters only when detection is on; otherwise the row counts as
    // unchanged.
    return detect && stamp.version != version ? kChanged : kSame;
  });
  if (state == kGone) RaiseRowDeleted();
  if (state == kChanged) RaiseZNTError(err::RowModified, {TableKind(), Name()});
}

// Locks the row for `owner` and then checks that it is still the one read. The lock list first:
// another owner's lock raises err::RowLock, and the same owner's only gains until_end. A kept
// transaction lock is taken over; otherwise, when row bytes are used, the byte is taken with the
// policy's retries and waits.
void TZNTTableManager::LockRow(const void* owner, uint32_t row_number, int32_t row_id,
                               bool detect_changes, int32_t version, bool until_end) {
  RequireOpen();
  // Row 0 never exists, so locking it reports the row as deleted.
  if (row_number == 0) RaiseRowDeleted();
  if (TZNTRowLock* held = row_locks_.Find(row_number)) {
    // Locks in the list raise at once, with no retries.
    if (held->owner != owner) RaiseZNTError(err::RowLock, {TableKind(), Name()});
    // until_end only ever grows: a lock kept until the transaction ends cannot be turned back into
    // a plain one.
    held->until_end = held->until_end || until_end;
    return;
  }
  TZNTRowLock lock{row_number, owner, until_end};
  // The byte stays from the kept lock, so none is taken; inside a transaction the row stays locked
  // until it ends.
  if (in_db_transaction_ && kept_locks_.Remove(row_number)) {
    // Kept for the transaction: whoever lets it go next, it stays until the
    // transaction ends.
    lock.until_end = true;
  } else if (UsesRowLockBytes()) {
    assert(!row_lock_file_.Holds(row_number) && "a byte without a listed row");
    const TRowLockPolicy policy = RowLockPolicy();
    TZNTLockManager* locks = lock_.Manager();
    assert(locks != nullptr);
    // Waits go through the lock manager's Wait with the policy's wait time in milliseconds; a byte
    // still not got after the retries raises err::RowLock.
    const bool locked = row_lock_file_.Lock(row_number, policy.retries, policy.wait_ms,
                                            [locks](uint32_t ms) { locks->Wait(ms); });
    if (!locked) RaiseZNTError(err::RowLock, {TableKind(), Name()});
  }
  // Listed before the check, so that the check's failure path can unlock it through UnlockRow.
  row_locks_.Add(lock);
  try {
    // If the row vanished or changed, the lock just taken is given back and the check's error
    // passes on.
    CheckRow(row_number, row_id, detect_changes, version);
  } catch (...) {
    try {
      UnlockRow(owner, row_number);
    } catch (...) {
      // The check's error is the one to report; the byte goes at close.
    }
    throw;
  }
  ZNT_CHECK_INVARIANTS(CheckAfterOperation());
}

// Gives back `owner`'s lock on the row; rows locked by another owner, or not at all, are ignored.
// Inside a database transaction a lock marked until_end moves to the kept list and keeps its byte.
void TZNTTableManager::UnlockRow(const void* owner, uint32_t row_number) {
  const TZNTRowLock* held = row_locks_.Find(row_number);
  if (held == nullptr || held->owner != owner) return;
  TZNTRowLock lock;
  row_locks_.Remove(row_number, &lock);
  // The kept entry has no owner, so any owner's later LockRow takes it over.
  if (in_db_transaction_ && lock.until_end) {
    if (kept_locks_.Find(row_number) == nullptr) kept_locks_.Add({row_number, nullptr, true});
    return;
  }
  // Leaves the byte alone if the row is still listed elsewhere.
  ReleaseRowByte(row_number);
}

// Unlocks all of `owner`'s rows, last first; every unlock is tried, and the first error is
// rethrown after the rest.
void TZNTTableManager::UnlockAllRows(const void* owner) {
  const std::vector<uint32_t> rows = row_locks_.RowsOf(owner);
  std::exception_ptr first;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    try {
      UnlockRow(owner, *it);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
  ZNT_CHECK_INVARIANTS(CheckAfterOperation());
}

// Releases the row's lock byte unless the row is still in either list; a row whose byte is not
// held had a list-only lock. A failed unlock raises err::RowUnlock.
void TZNTTableManager::ReleaseRowByte(uint32_t row_number) {
  if (row_locks_.Find(row_number) != nullptr || kept_locks_.Find(row_number) != nullptr) return;
  // A table that uses no row bytes only lists its locks, so there is no byte to release.
  if (!row_lock_file_.Holds(row_number)) return;  // a list-only lock
  if (!row_lock_file_.Unlock(row_number)) RaiseZNTError(err::RowUnlock, {TableKind(), Name()});
}

// Takes every row at once through the lock file, but only when row bytes are used, no database
// transaction is open and no row lock is listed or kept; otherwise it holds nothing, and the
// destructor does nothing.
TZNTTableManager::TEveryRowLock::TEveryRowLock(TZNTTableManager& table) : table_(table) {
  if (!table_.UsesRowLockBytes() || table_.in_db_transaction_ || !table_.row_locks_.Empty() ||
      !table_.kept_locks_.Empty())
    return;
  // LockEveryRow's answer decides whether the destructor ends it.
  held_ = table_.row_lock_file_.LockEveryRow();
}

// Ends the lock only if the constructor took it.
TZNTTableManager::TEveryRowLock::~TEveryRowLock() {
  if (held_) table_.row_lock_file_.EndEveryRow();
}

// Keeps the newly inserted row locked until the database transaction ends: listed as kept, with
// its byte when one can be had at once. A row already kept is left alone.
void TZNTTableManager::KeepInsertedRow(uint32_t row_number) {
  // A row kept earlier in the transaction needs nothing more.
  if (kept_locks_.Find(row_number) != nullptr) return;
  if (UsesRowLockBytes() && !row_lock_file_.Holds(row_number)) {
    // One attempt, and no error: until COMMIT the row lives only in this
    // session's cache, so the lock guards nothing another session could
    // reach before then; a byte held elsewhere belongs to an older row of
    // the same number.
    try {
      if (!row_lock_file_.Lock(row_number, 0, 0, {})) return;
    } catch (const EZNTException&) {
      return;
    }
  }
  // Listed even when row bytes are not used, so that LockRow inside the transaction takes it over
  // with until_end.
  kept_locks_.Add({row_number, nullptr, true});
}

// Forgets every row lock and closes the lock file; used by Close.
void TZNTTableManager::DropRowLocks() noexcept {
  row_locks_.Clear();
  kept_locks_.Clear();
  row_lock_file_.Close();
}

// Updates the live-row set after a change: 1 adds the row, 0 removes it, any other value leaves
// it. The set only follows when it was current before the change; for example, with live_counter_
// and counter_before_change_ both 40, an insert sets the row's bit and moves live_counter_ to the
// new ChangeCounter.
void TZNTTableManager::AfterChange(uint32_t row_number, int live) {
  // The live-row set follows this manager's own changes as long as it was
  // current when the change began; otherwise the next LiveRows rebuilds it.
  const bool current = live_counter_ == counter_before_change_;
  ++local_changes_;
  if (!current) return;
  // With -1, as for an update, no bit changes, but the counter below still moves.
  if (live == 1)
    live_.Set(row_number);
  else if (live == 0)
    live_.Clear(row_number);
  // Reread after the change, so it includes header counters the change itself advanced.
  live_counter_ = ChangeCounter();
}

// Reads the row under a Read lock; a row that is gone raises err::RowDeleted.
void TZNTTableManager::ReadRow(uint32_t row_number, TZNTValues& row) {
  RunRead([&] {
    LoadStoredRow(row_number, row);
    return 0;
  });
}

// The row file's count, read under a Read lock.
uint32_t TZNTTableManager::RowCount() {
  return RunRead([&] { return rows_->RowCount(); });
}

// The position of the index whose name matches by ZNTSameText; -1 when none does, and always -1
// for an empty name.
int TZNTTableManager::IndexPosition(std::string_view name) const noexcept {
  for (size_t i = 0; i < index_specs_.size(); ++i)
    if (!name.empty() && ZNTSameText(index_specs_[i].name, name)) return static_cast<int>(i);
  return -1;
}

// Writes the cached changes to disk under the Transaction and Write locks, with force flush on;
// inside a database transaction it does nothing.
void TZNTTableManager::Flush() {
  RequireOpen();
  // Writing now would make the transaction's changes visible before COMMIT
  // and impossible to roll back.
  if (in_db_transaction_) return;
  TZNTObjectLock transaction(lock_, TZNTLockKind::Transaction);
  TZNTObjectLock write(lock_, TZNTLockKind::Write);
  group_->WriteChanges(true);
  write.Release();
  transaction.Release();
  ZNT_CHECK_INVARIANTS(CheckAfterOperation());
}

// Holds a Read lock for its whole life, during which the *InScope methods may be called, since
// they take no lock of their own. dropped_ is BeginOperation's answer.
TZNTTableManager::TReadScope::TReadScope(TZNTTableManager& table) : table_(table) {
  table_.RequireOpen();
  table_.lock_.Lock(TZNTLockKind::Read);
  try {
    // If revalidating fails, the Read lock is given back before the error passes on, since the
    // destructor will not run.
    dropped_ = table_.group_->BeginOperation();
  } catch (...) {
    try {
      table_.lock_.Unlock(TZNTLockKind::Read);
    } catch (...) {
      // The revalidation's error is the one to report.
    }
    throw;
  }
}

// Errors are swallowed here, as a destructor cannot throw.
TZNTTableManager::TReadScope::~TReadScope() {
  try {
    table_.lock_.Unlock(TZNTLockKind::Read);
  } catch (...) {
    // Closing the lock file gives the byte back in any case.
  }
}

// The sum of this manager's own change count and the header change counters of its open members;
// it moves whenever either changes.
int64_t TZNTTableManager::ChangeCounter() const {
  // Changes waiting in the cache (exclusive mode) count too: the session's
  // other cursors on this table must notice them.
  int64_t sum = static_cast<int64_t>(local_changes_);
  for (size_t i = 0; i < group_->Count(); ++i) {
    const TZNTTableFileManager& m = group_->Member(i);
    if (m.IsOpen()) sum += m.Header().change_counter;
  }
  return sum;
}

// Returns the live rows as a bitmap. It is rebuilt only when ChangeCounter differs from the one it
// was built at: from the first non-text index when there is one, else by walking the row file.
void TZNTTableManager::LiveRows(TZNTBitmap& out) {
  const int64_t counter = ChangeCounter();
  // Equal counters mean no change since the last build, or that AfterChange kept the set current.
  if (live_counter_ != counter) {
    live_.Resize(RowNumberLimit());
    live_.ClearAll();
    bool from_index = false;
    // Only the first non-text index is walked; from_index ends the loop after it.
    for (size_t i = 0; i < index_specs_.size() && !from_index; ++i) {
      if (index_specs_[i].IsText()) continue;
      TZNTIndexNavigator nav(IndexManager(), i, rows_.get());
      for (bool more = nav.First(); more; more = nav.Next()) live_.Set(nav.RowNumber());
      from_index = true;
    }
    // A table with no non-text index is walked through its row file.
    if (!from_index) {
      TZNTRowsetNavigator nav(*rows_);
      for (bool more = nav.First(); more; more = nav.Next()) live_.Set(nav.RowNumber());
    }
    live_counter_ = counter;
  }
  out = live_;
}

// Marks every row number the file has handed out, live or not: a limit of 5 sets bits 1 to 4.
void TZNTTableManager::AllRowNumbers(TZNTBitmap& out) const {
  const uint32_t limit = RowNumberLimit();
  out.Resize(limit);
  out.ClearAll();
  // A limit of 0 or 1 means no rows yet, so the bitmap stays empty.
  if (limit > 1) out.SetRange(1, limit - 1);
}

// The first row number not yet handed out; every row number is below it.
uint32_t TZNTTableManager::RowNumberLimit() const { return rows_->Header().next_new_block; }

uint32_t TZNTTableManager::RowSize() const { return rows_->RowSize(); }

// The *InScope methods take no lock: the caller must hold a TReadScope or a change's locks.
bool TZNTTableManager::ReadRowInScope(uint32_t row_number, TZNTValues& row, int32_t* rowid,
                                      int32_t* version) {
  return TryLoadStoredRow(row_number, row, rowid, version);
}

bool TZNTTableManager::ReadColumnsInScope(uint32_t row_number, TZNTValues& row,
                                          const std::vector<bool>* wanted) {
  return TryLoadStoredRow(row_number, row, nullptr, nullptr, wanted);
}

// Positions the shared Reader on the row; true only when the row is live.
bool TZNTTableManager::IsLiveInScope(uint32_t row_number) {
  return Reader().SetToRow(row_number);
}

// True only when the row is live with this __RowID and version; Update uses it to decide whether
// the row changed since it was read.
bool TZNTTableManager::IsUnchangedInScope(uint32_t row_number, int32_t rowid, int32_t version) {
  TZNTRowsetManager::TRowStamp stamp;
  return rows_->LiveRowStamp(row_number, stamp) && stamp.row_id == rowid &&
         stamp.version == version;
}

// The next live row from `from` onward in the given direction, or 0 when none; a `from` of 0 finds
// nothing.
uint32_t TZNTTableManager::ScanLiveInScope(uint32_t from, bool forward) {
  TZNTRowsetNavigator& nav = Reader();
  // The Reader is left on the row found.
  return from >= 1 && nav.ScanFrom(from, forward) ? nav.RowNumber() : 0;
}

// The row numbers listed by index `index`, read under a Read lock.
std::vector<uint32_t> TZNTTableManager::IndexRowNumbers(size_t index) {
  return RunRead([&] { return indexes_->RowNumbers(index, *rows_); });
}

// The row number holding `key` in index `index`, or 0; the key is retyped first, so callers may
// pass values of other types.
uint32_t TZNTTableManager::FindKey(size_t index, const TZNTValues& key) {
  return RunRead([&]() -> uint32_t { return indexes_->Find(index, TypedKey(index, key)); });
}

// Copies `key` into the index's column types; only as many columns as both have are copied, so a
// longer key loses its extra values.
TZNTValues TZNTTableManager::TypedKey(size_t index, const TZNTValues& key) const {
  const TZNTTableIndexSpec& def = index_specs_[index];
  TZNTValues typed;
  // A key shorter than the index gives a partial key.
  for (size_t k = 0; k < key.Count() && k < def.columns.size(); ++k) {
    TZNTValue& v = typed.AddContained(def.columns[k].type);
    if (key[k].IsNull())
      v.SetNull();
    else
      v.Assign(key[k]);
  }
  return typed;
}

// Appends to `problems` a description of every inconsistency it finds: first each file's own
// check, then each live row's BLOB chains and index keys. Every index entry must name a live row
// under that row's key, and every live row must appear exactly once in every non-text index.
void TZNTTableManager::CheckFiles(std::vector<std::string>& problems) {
  // The whole check runs under one Read lock.
  TReadScope scope(*this);
  rows_->CheckFile(problems);
  indexes_->File().CheckFile(problems);
  if (blobs_) blobs_->CheckFile(problems);

  // The live rows, each with its __RowID and the stored key of every index.
  const uint32_t limit = rows_->Header().next_new_block;
  // Indexed by row number; entry 0 is never used.
  std::vector<int32_t> rowid_of(limit, 0);
  std::vector<bool> live(limit, false);
  std::vector<std::vector<std::string>> expected(index_specs_.size());
  for (auto& e : expected) e.resize(limit);
  // Shared by every CheckChain call so that it can see chains claimed by more than one row.
  std::vector<uint32_t> owner;
  TZNTRowsetNavigator nav(*rows_);
  // A separate buffer, so that work_ is left untouched.
  TZNTValues row = NewRow();
  for (uint32_t n = 1; n < limit; ++n) {
    try {
      if (!nav.SetToRow(n)) continue;
      live[n] = true;
      rowid_of[n] = nav.RowID();
      for (size_t i = 0; i < work_.Count(); ++i) {
        const TZNTColumn& c = table_.columns.At(static_cast<int>(i));
        const TZNTValue& v = nav.Value(i);
        // BLOB columns are checked as chains but enter the expected keys as NULL.
        if (c.type.IsBlob()) {
          if (blobs_ && !v.IsNull())
            blobs_->CheckChain(n, nav.RowID(), c.Name(), nav.BlobReference(i), owner, problems);
          row[i].SetNull();
        } else if (c.computed || v.IsNull()) {
          row[i].SetNull();
        } else {
          row[i].Assign(v);
        }
      }
      for (size_t i = 0; i < index_specs_.size(); ++i) {
        if (index_specs_[i].IsText()) continue;
        // Expected keys are kept encoded, as the index stores them, so they can be compared with
        // its entries.
        const TZNTValues key = KeyOf(i, row);
        expected[i][n] = indexes_->EncodedKey(i, key);
      }
    } catch (const EZNTException& e) {
      // A row that cannot be read is reported once and then treated as not live.
      problems.push_back("Row " + std::to_string(n) + " cannot be read (" + e.ErrorMessage() + ")");
      // As a result, index entries naming this row are reported as listing a row that is not live,
      // and the row is not reported as missing.
      live[n] = false;
    }
  }

  // The key row `n` holds for index `i`, as text for a message.
  auto shown = [&](size_t i, uint32_t n) {
    // Rereads row `n` for a message, with BLOB and NULL columns as NULL; any read error gives an
    // empty text instead of a second failure.
    try {
      if (!nav.SetToRow(n)) return std::string();
      for (size_t c = 0; c < work_.Count(); ++c) {
        const TZNTValue& v = nav.Value(c);
        if (table_.columns.At(static_cast<int>(c)).type.IsBlob() || v.IsNull())
          row[c].SetNull();
        else
          row[c].Assign(v);
      }
      return KeyText(KeyOf(i, row));
    } catch (const EZNTException&) {
      return std::string();
    }
  };
  // Checks each non-text index against the expected keys built above.
  for (size_t i = 0; i < index_specs_.size(); ++i) {
    if (index_specs_[i].IsText()) continue;
    const std::string name = "Index " + index_specs_[i].name;
    // Indexes for which SharedKeys holds also have each entry's __RowID compared with the row's.
    const bool shared = indexes_->SharedKeys(i);
    std::vector<uint32_t> seen(limit, 0);
    for (const TZNTTableIndexes::TCheckedEntry& e : indexes_->CheckedEntries(i)) {
      const std::string row_name = "row " + std::to_string(e.row);
      // Entries naming row 0, a number past the limit or a dead row are reported and not counted.
      if (e.row == 0 || e.row >= limit || !live[e.row]) {
        problems.push_back(name + " lists " + row_name + ", which is not a live row");
        continue;
      }
      ++seen[e.row];
      // Only for shared-key indexes: the entry's __RowID must be the row's.
      if (shared && e.rowid != rowid_of[e.row])
        problems.push_back(name + " lists " + row_name + " under the __RowID " +
                           std::to_string(e.rowid) + ", but the row's is " +
                           std::to_string(rowid_of[e.row]));
      // The index entry's key is compared with the key built from the row.
      if (!indexes_->SameKey(i, e.key, expected[i][e.row]))
        problems.push_back(name + " lists " + row_name +
                           " under a key that is not the row's (the row holds '" +
                           shown(i, e.row) + "')");
    }
    // Every live row must be seen exactly once: 0 is reported as missing, 2 as listed 2 times.
    for (uint32_t n = 1; n < limit; ++n) {
      if (!live[n] || seen[n] == 1) continue;
      const std::string row_name =
          "Row " + std::to_string(n) + " (__RowID " + std::to_string(rowid_of[n]) + ")";
      if (seen[n] == 0)
        problems.push_back(row_name + " is missing from index " + index_specs_[i].name);
      else
        problems.push_back(row_name + " is listed " + std::to_string(seen[n]) +
                           " times in index " + index_specs_[i].name);
    }
  }
}

// The after-operation checks first; then, when open, every non-text index must list as many rows
// as the row file holds; finally the group's own checks. Returns the first broken rule as text, or
// empty.
std::string TZNTTableManager::VerifyInvariants() {
  if (std::string s = VerifyAfterOperation(); !s.empty()) return s;
  if (open_) {
    // A text index is not kept by StoreKeys, so its row count is not compared.
    for (size_t i = 0; i < index_specs_.size(); ++i) {
      if (index_specs_[i].IsText()) continue;
      if (indexes_->IndexedRows(i) != rows_->RowCount())
        return "index " + index_specs_[i].name + " references " +
               std::to_string(indexes_->IndexedRows(i)) + " rows, the row file holds " +
               std::to_string(rows_->RowCount());
    }
  }
  // The group checks its members only after the table's own rules held.
  return group_->VerifyInvariants();
}

// Returns the first broken rule as text, or empty when all hold: open flag and files agree, the
// open lock is held, the group holds the files in order, no Write lock is left, cached files
// verify, the lock lists and bytes agree, a transaction's files and lock are in place, and no
// spare row holds a large value.
std::string TZNTTableManager::VerifyAfterOperation() {
  bool all_open = true;
  for (size_t i = 0; i < group_->Count(); ++i) all_open = all_open && group_->Member(i).IsOpen();
  // Either all files are open and open_ is true, or some file is closed and open_ is false.
  if (open_ != all_open) return "the open flag disagrees with the files";
  // The open lock is required only where one can be held: a lock that is not temporary, with a
  // lock manager that is open and not read-only.
  if (open_ && !lock_.IsTemporary() && lock_.Manager() && !lock_.Manager()->IsReadOnly() &&
      lock_.Manager()->IsOpen() &&
      !lock_.Holds(exclusive_ ? TZNTLockKind::Exclusive : TZNTLockKind::Shared))
    return "the table is open without its open lock";
  // Rows and indexes always, plus BLOBs when the table has any.
  const size_t members = blobs_ ? 3 : 2;
  if (group_->Count() != members || &group_->Member(0) != rows_.get() ||
      &group_->Member(1) != &indexes_->File() || (blobs_ && &group_->Member(2) != blobs_.get()))
    return "the file group does not hold the table's files in order";
  // Write is taken and given back within one operation; one still held means it was not given
  // back.
  if (lock_.Holds(TZNTLockKind::Write)) return "a Write lock is held between operations";
  for (size_t i = 0; i < group_->Count(); ++i) {
    TZNTTableFileManager& m = group_->Member(i);
    if (!m.IsOpen()) continue;
    if (std::string s = m.VerifyCached(true); !s.empty()) return m.Path() + ": " + s;
  }
  if (std::string s = row_locks_.VerifyInvariants(); !s.empty()) return s;
  if (std::string s = kept_locks_.VerifyInvariants(); !s.empty()) return "kept: " + s;
  // Kept locks are only for database transactions; LeaveDatabaseTransaction empties the list.
  if (!in_db_transaction_ && !kept_locks_.Empty())
    return "row locks are kept outside a database transaction";
  if (std::string s = row_lock_file_.VerifyInvariants(); !s.empty()) return s;
  // Row numbers from both lists, sorted and without duplicates, since a row may appear in both.
  std::vector<uint32_t> listed;
  for (const TZNTRowLock& l : row_locks_) listed.push_back(l.row_number);
  for (const TZNTRowLock& l : kept_locks_) listed.push_back(l.row_number);
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  // With row bytes, the bytes held must be exactly the listed rows, compared with Rows() as a
  // sorted, duplicate-free list; without them, no byte may be held at all.
  if (UsesRowLockBytes() ? listed != row_lock_file_.Rows() : !row_lock_file_.Rows().empty())
    return "the row bytes held are not those of the listed rows";
  // A database transaction needs an open table with every file in transaction mode, and the
  // Transaction lock wherever a lock can be held.
  if (in_db_transaction_) {
    if (!open_) return "a closed table is in a database transaction";
    for (size_t i = 0; i < group_->Count(); ++i)
      if (group_->Member(i).Mode() != TZNTTableFileMode::Transaction)
        return "a file of a table in a database transaction is not in transaction mode";
    const TZNTLockManager* m = lock_.Manager();
    if (m != nullptr && m->IsOpen() && !m->IsReadOnly() && !m->IsTemporary() &&
        !lock_.IsTemporary() && !lock_.IsReadOnly() && !lock_.Holds(TZNTLockKind::Transaction))
      return "a table in a database transaction lacks the transaction's lock";
  }
  // ReturnRow never keeps such a row, so one here means a spare row gained a large value
  // afterwards.
  for (const TZNTValues& row : spare_rows_)
    if (HeldBytes(row) > kSpareRowBytes) return "a spare row buffer holds a large value";
  return {};
}

// Compiled in only when ZNT_INVARIANT_CHECKS is set; the assertion then stops on the first broken
// rule.
void TZNTTableManager::CheckInvariants() {
#if ZNT_INVARIANT_CHECKS
  const std::string broken = VerifyInvariants();
  assert(broken.empty() && "TZNTTableManager invariant");
  (void)broken;
#endif
}

// As CheckInvariants with the after-operation checks only, run after each operation when
// ZNT_INVARIANT_CHECKS is set.
void TZNTTableManager::CheckAfterOperation() {
#if ZNT_INVARIANT_CHECKS
  const std::string broken = VerifyAfterOperation();
  // The broken rule is printed with the table's name before the assertion fires, so it can be seen
  // even where assertions are off.
  if (!broken.empty()) std::fprintf(stderr, "table %s: %s\n", Name().c_str(), broken.c_str());
  assert(broken.empty() && "TZNTTableManager invariant");
#endif
}

}  // namespace znt
