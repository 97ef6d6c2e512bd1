// The table manager: one session's access to one base table's files (row
// file, index file and, for tables with BLOB or CLOB columns, blob file),
// built from the catalog's definition. It opens and creates the files under
// the table's object locks and stores, changes, deletes and reads rows.
// Every row change, from a statement or a cursor, runs the same steps here:
// BEFORE triggers, generated values and defaults, the NOT NULL and
// constraint checks, the write with its index keys, AFTER triggers, and
// ERROR triggers when the change fails. Each change in shared mode is one
// atomic batch of the table's file group; a statement transaction gathers
// many changes into few batches, and a database transaction keeps them all
// cached until COMMIT or ROLLBACK. The manager also keeps the session's row
// locks of the table (see zntrowlock.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog/zntconfig.h"
#include "local/zntbitmap.h"
#include "local/zntlocal.h"
#include "local/zntroutine.h"
#include "local/zntrowindex.h"
#include "local/zntrowlock.h"
#include "sql/znteval.h"
#include "sql/zntvalue.h"
#include "storage/zntblobmgr.h"
#include "storage/zntfilegroup.h"
#include "storage/zntfilemgr.h"
#include "storage/zntlockmgr.h"
#include "storage/zntrowsetmgr.h"

namespace znt {

class EZNTException;
class TZNTTableManager;

// Runs a table's rule expressions (defaults, generated columns, checks) and
// trigger bodies for the statement a change is made for: with that
// statement's evaluator (session functions, sub-queries), its message
// handlers and its nested INSERT, UPDATE and DELETE. The change managers
// make one for their statement (see TZNTTableManager::TStatementScope); the
// table's host makes the one for changes outside any statement.
class TZNTRoutineRunner {
 public:
  virtual ~TZNTRoutineRunner() = default;
  // Runs `work` with an evaluator over `context`. `error`, when given, is
  // the failure an ERROR trigger handles: what ERRORCODE() and ERRORMSG()
  // answer.
  virtual void Evaluate(TZNTRowContext& context, const EZNTException* error,
                        const std::function<void(TZNTExprEvaluator&)>& work) = 0;
  // Where a trigger block's messages, progress and statements go.
  virtual TZNTRoutineHost& Host() = 0;
};

// What a table manager needs of the layers above it: the database manager
// that opens a table implements it and hands it over (SetHost), so that the
// table manager never calls up into the database, session or statements.
class TZNTTableHost {
 public:
  // The database's name, and the catalog of another database the session
  // has open (null for none): what the rules bind against.
  virtual const std::string& DatabaseName() const noexcept = 0;
  virtual TZNTCatalog* OpenCatalog(std::string_view name) const noexcept = 0;
  // The session's options: its row-lock settings.
  virtual const TZNTSessionOptions& SessionOptions() const = 0;
  // Foreign-key look-ups: another table of the database, opened and counted
  // ("Table" or "Schema.Table"), and given back.
  virtual TZNTTableManager& OpenTable(std::string_view name, bool exclusive) = 0;
  virtual void CloseTable(TZNTTableManager& table) = 0;
  // The runner of rules and triggers for changes made outside any
  // statement (a cursor's edits); one per table manager, made at first use.
  virtual std::unique_ptr<TZNTRoutineRunner> NewRoutineRunner() = 0;
  // Runs `work` as the built-in user "System": a trigger list acts with the
  // engine's rights, whoever caused it.
  virtual void RunAsSystem(const std::function<void()>& work) = 0;
  // Logs the exception in flight as an error of `operation`.
  virtual void LogCurrentError(int32_t operation) noexcept = 0;

 protected:
  ~TZNTTableHost() = default;
};

// The row file's columns of `table`, in column order (__RowID first).
std::vector<TZNTRowsetColumn> ZNTRowsetColumnsOf(const TZNTBaseTable& table);
// The index file's indexes of `table`, in catalog order, each column typed as
// its table column with the index column's collation.
std::vector<TZNTTableIndexSpec> ZNTIndexSpecsOf(const TZNTBaseTable& table);
// What the files of `table` are created and opened with: the catalog's
// storage settings, the engine's digests and its cache floors.
TZNTTableFileSettings ZNTTableFileSettingsOf(const TZNTBaseTable& table,
                                             const TZNTEngineManagerSettings& settings);

// One session's manager of one base table. The catalog table, the file
// manager and the lock manager must outlive it. Not thread-safe: one session
// uses it from one thread at a time.
//
// Row numbers are the row file's block numbers; a row buffer (NewRow) holds
// one strict value per column, __RowID first.
//
// Invariants (checked by CheckInvariants):
//  1. open exactly when every file is open and the table's Shared or
//     Exclusive lock (for the open mode) is held;
//  2. the file group holds the row file, the index file and, when the table
//     has BLOB or CLOB columns, the blob file, in that order;
//  3. between operations this manager holds no Read, Write or Transaction
//     lock it took itself, and no file holds unwritten changes in shared
//     mode, except the Transaction lock and the cached changes of a
//     statement transaction, and the cached changes of a database
//     transaction (whose Transaction lock the database holds);
//  4. every index other than a text index references as many rows as the
//     row file holds;
//  5. the row lock list and the kept list satisfy their own invariants, and
//     the kept list is empty outside a database transaction;
//  6. when row bytes are used (UsesRowLockBytes), the row-lock file holds
//     exactly the bytes of the rows in either list; otherwise none;
//  7. in a database transaction the files are in transaction mode and the
//     table's lock object carries the transaction's Transaction bit (unless
//     the locks are not in use);
//  8. no spare row buffer holds more than kSpareRowBytes of text (a BLOB or
//     CLOB value once read stays in memory only as long as its change).
class TZNTTableManager {
 public:
  // A manager of `table`'s files in `folder`, reached through `files`, locked
  // through `locks` (the database's lock manager of this session); names and
  // digests come from `settings`.
  TZNTTableManager(const TZNTBaseTable& table, std::string folder, TZNTFileManager& files,
                   const TZNTEngineManagerSettings& settings, TZNTLockManager& locks);
  // Closes an open table; a failure to write is swallowed.
  virtual ~TZNTTableManager();
  TZNTTableManager(const TZNTTableManager&) = delete;
  TZNTTableManager& operator=(const TZNTTableManager&) = delete;

  const TZNTBaseTable& Table() const noexcept { return table_; }
  const std::string& Name() const noexcept { return table_.Name(); }
  const std::string& RowFilePath() const noexcept { return row_path_; }
  const std::string& IndexFilePath() const noexcept { return index_path_; }
  // Empty when the table has no BLOB or CLOB column.
  const std::string& BlobFilePath() const noexcept { return blob_path_; }
  bool HasBlobFile() const noexcept { return blobs_ != nullptr; }

  // Creates the table's files from the catalog definition under the table's
  // Transaction and Write locks and closes them again. Files that exist
  // already are left as they are. Only while closed.
  void CreateFiles();
  // Takes the Shared (or Exclusive) lock and opens the files under Read,
  // creating missing ones under Transaction and Write. The lock is given back
  // when opening fails.
  void Open(bool exclusive);
  // Brings the files in line with the catalog after CREATE INDEX raised the
  // table's internal version from `previous_version`: under the table's
  // Exclusive lock the index file is built anew from the rows (beside the old
  // one, then put in its place) and the row and blob files take the new
  // version. Nothing happens when the files were never created: the next
  // Open creates them. Only while closed; err::Lock when another session has
  // the table open.
  void RebuildIndexes(int32_t previous_version);
  // Writes pending changes, closes the files and releases the open lock; the
  // first error passes after everything was closed. Closing twice does
  // nothing.
  void Close();
  bool IsOpen() const noexcept { return open_; }
  bool IsExclusive() const noexcept { return open_ && exclusive_; }

  // Writes every pending change of the table's files and forces them to
  // disk, under the table's Transaction and Write locks. Not inside a read
  // scope. Inside a database transaction it does nothing: the changes wait
  // for COMMIT.
  void Flush();
  // Whether each write of a change forces the batch to disk (the session's
  // ForceBufferFlush).
  void SetForceFlush(bool force) noexcept { force_flush_ = force; }

  // A row buffer of the table: one NULL strict value per column, named as
  // the column, __RowID first.
  TZNTValues NewRow() const;

  // Stores `row` (a row buffer or any values in column order) as a new row:
  // BEFORE INSERT triggers; __RowID, identity and generated values and the
  // defaults; NOT NULL and every constraint checked (err::Constraint); then the
  // row, its BLOBs and every index key written as one batch; AFTER INSERT
  // triggers. `row` receives the stored values. Returns the new row's
  // number, 0 when an ERROR trigger handled the failure (nothing stored).
  uint32_t Insert(TZNTValues& row);
  // Appends `count` rows, each written by `fill(n, row)` into a row buffer
  // whose __RowID it need not set, a row cache's worth to a change: no
  // trigger, default, identity or check, for a table that has none and that
  // only its maker writes, such as a query's result. The values must already
  // be of the columns' types.
  void AppendRows(size_t count, const std::function<void(size_t n, TZNTValues& row)>& fill);
  // Replaces live row `row_number` with `row` (err::RowDeleted when it is not
  // live); nothing happens when `row` equals the stored row. Runs the UPDATE
  // triggers and checks as Insert does; __RowID, identity values and
  // defaults are not touched, index keys move when they changed. `row`
  // receives the stored values.
  void Update(uint32_t row_number, TZNTValues& row);
  // Deletes live row `row_number` and its index keys (err::RowDeleted when it is
  // not live) after the DELETE triggers and the checks of a delete (NOT
  // NULL, referring foreign keys, check constraints over the row).
  void Delete(uint32_t row_number);
  // Whether the last Insert, Update or Delete changed the table: false when
  // an update assigned nothing or an ERROR trigger handled the failure.
  bool LastChangeApplied() const noexcept { return last_applied_; }

  // The database whose session runs this table's triggers (as the user
  // "System", logging their failures, running their sub-queries and
  // statements) and whose other tables foreign keys are checked against.
  // Without one, routines have no session functions or sub-queries and a
  // foreign key cannot be checked (err::Statement).
  void SetHost(TZNTTableHost* host) noexcept { host_ = host; }
  TZNTTableHost* Host() const noexcept { return host_; }

  // For its lifetime, the changes of this manager are made for the
  // statement `routines` runs for: routines send their messages through its
  // callbacks and run their sub-queries and statements for it. Scopes nest.
  class TStatementScope {
   public:
    TStatementScope(TZNTTableManager& table, TZNTRoutineRunner& routines) noexcept
        : table_(table), saved_(table.routines_) {
      table.routines_ = &routines;
    }
    ~TStatementScope() { table_.routines_ = saved_; }
    TStatementScope(const TStatementScope&) = delete;
    TStatementScope& operator=(const TStatementScope&) = delete;

   private:
    TZNTTableManager& table_;
    TZNTRoutineRunner* saved_;
  };

  // A statement about to lock row after row for its changes holds the bytes
  // of every row of the table instead, when the session holds no row of it
  // and is outside a database transaction (TZNTRowLockFile::LockEveryRow):
  // one lock for the statement instead of two calls per row. Another
  // session's row lock then waits for the statement's end, as its writes
  // would wait for the Transaction lock.
  class TEveryRowLock {
   public:
    explicit TEveryRowLock(TZNTTableManager& table);
    ~TEveryRowLock();
    TEveryRowLock(const TEveryRowLock&) = delete;
    TEveryRowLock& operator=(const TEveryRowLock&) = delete;

   private:
    TZNTTableManager& table_;
    bool held_ = false;
  };

  // A statement transaction: the changes of one multi-row statement kept in
  // the files' transaction mode under the table's Transaction lock and
  // written as one batch at the end, or rolled back when the statement
  // fails, so that a statement changes a table wholly or not at all. Inside
  // a database transaction, or when the table is in a statement transaction
  // already, it does nothing.
  class TStatementTransaction {
   public:
    // Takes the Transaction lock and enters transaction mode; errors pass
    // with nothing held.
    explicit TStatementTransaction(TZNTTableManager& table);
    // Rolls back what was not committed; never raises.
    ~TStatementTransaction();
    TStatementTransaction(const TStatementTransaction&) = delete;
    TStatementTransaction& operator=(const TStatementTransaction&) = delete;

    // Counts one changed row (the statement reports its rows affected at
    // every multiple of RowCacheRows()).
    void RowChanged();
    // Writes and commits the changes, then releases the lock. On failure
    // everything is rolled back and the error passes.
    void Commit();
    // Whether this object began the transaction and has not ended it.
    bool Active() const noexcept { return active_; }

   private:
    void Rollback() noexcept;
    TZNTTableManager& table_;
    std::optional<TZNTObjectLock> lock_;
    bool active_ = false;
    int64_t changed_ = 0;
  };
  // The rows the row file's cache holds by the table's own sizes (its floor
  // aside): the unit in which multi-row statements report their counts.
  uint32_t RowCacheRows() const;
  // Whether the changes go into a statement transaction now.
  bool InStatementTransaction() const noexcept { return in_transaction_; }

  // Database transactions. While the table takes part in one, its files are
  // in transaction mode: every change stays cached (statements skip their
  // own statement transactions), this session reads its own changes, other
  // sessions read the files as they were, and no other session can change
  // the table, as the database holds its Transaction lock.
  //
  // Joins the transaction whose Transaction lock `transaction` holds (the
  // database's, or the table's of a transaction over listed tables): takes
  // over its lock state and puts the files into transaction mode. Only
  // while open, between operations and outside a statement transaction; on
  // failure the table is left out and the error passes.
  void JoinDatabaseTransaction(const TZNTLockable& transaction);
  // Writes the transaction's changes under the Write lock (forced to disk
  // with `flush`). With `keep` the table stays in the transaction; without,
  // it leaves it: the files return to their mode and the row locks kept for
  // the transaction are released. On failure the unwritten changes are
  // discarded, the table is still in the transaction and the error passes.
  void CommitDatabaseTransaction(bool flush, bool keep);
  // Discards the transaction's changes (the files reread their headers, the
  // caches are dropped) and leaves the transaction as a commit does; the
  // first failure passes once everything was done.
  void RollbackDatabaseTransaction();
  bool InDatabaseTransaction() const noexcept { return in_db_transaction_; }

  // Row locks. `owner` is the cursor or statement of this session for which
  // a row is locked. A lock is a byte of the row file (see zntrowlock.h)
  // unless the table is open exclusively or its files are private to the
  // session, when the list alone keeps the session's cursors apart.
  //
  // Locks row `row_number`, which `owner` last saw with __RowID `row_id` and
  // version `version`. Held by another owner of the session: err::RowLock;
  // held by `owner` already: nothing happens, except that `until_end` marks
  // the lock. Inside a database transaction a row kept for it returns to
  // `owner`. Otherwise the byte is tried 1 + RecordLockRetryCount times with
  // RecordLockWaitTime milliseconds of sleep (through the lock manager's
  // sleep function) before each retry: err::RowLock "Cannot lock the row in
  // the table X" when all fail. Then the row is checked as CheckRow does and
  // unlocked again when the check fails. `until_end` marks a lock that is
  // kept until the transaction ends when let go inside one ("Lock Row").
  void LockRow(const void* owner, uint32_t row_number, int32_t row_id, bool detect_changes,
               int32_t version, bool until_end);
  // Lets `owner`'s lock of row `row_number` go; nothing when `owner` holds
  // none. Inside a database transaction a lock marked until_end moves to the
  // kept list; otherwise the byte is unlocked unless the row is also kept
  // (err::RowUnlock "Cannot unlock the row in the table X" when the file
  // refuses).
  void UnlockRow(const void* owner, uint32_t row_number);
  // UnlockRow for every row `owner` holds, the last first; the first error
  // passes after all were tried.
  void UnlockAllRows(const void* owner);
  // Readies row `row_number`, which `owner` last saw with `row_id` and
  // `version`, for a change by `owner`: a row `owner` holds already is only
  // checked (CheckRow); otherwise it is locked as LockRow does, unmarked.
  // Answers whether a lock was taken now.
  bool LockRowForChange(const void* owner, uint32_t row_number, int32_t row_id, int32_t version);
  // Ends `owner`'s edit of row `row_number`: a lock taken with "Lock Row"
  // stays with `owner`; inside a database transaction a row that `changed`
  // stays locked until the transaction ends; otherwise the lock is let go.
  void EndRowEdit(const void* owner, uint32_t row_number, bool changed);
  // Lets go, without reporting, every lock `owner` holds that "Lock Row" did
  // not mark: the edit was cancelled or failed.
  void DropEditLocks(const void* owner) noexcept;
  // Whether rows are locked when editing begins (the session's pessimistic
  // protocol, the default) rather than only for the change itself.
  bool LocksRowsForEditing() const;
  // err::RowDeleted when row `row_number` is not live or carries another __RowID
  // than `row_id`; err::RowModified when `detect_changes` or the session's
  // RecordChangeDetection is on and its version is not `version`.
  void CheckRow(uint32_t row_number, int32_t row_id, bool detect_changes, int32_t version);
  // The lock of row `row_number` held for an owner; null when there is none.
  const TZNTRowLock* RowLock(uint32_t row_number) const noexcept {
    return row_locks_.Find(row_number);
  }
  // The rows locked for owners, and the rows kept until the transaction
  // ends.
  const TZNTRowLocks& RowLocks() const noexcept { return row_locks_; }
  const TZNTRowLocks& KeptRowLocks() const noexcept { return kept_locks_; }
  // Whether row locks are bytes of the row file: not for a table open
  // exclusively or whose files are private to the session.
  bool UsesRowLockBytes() const noexcept {
    return open_ && !exclusive_ && !file_settings_.temporary && !file_settings_.in_memory;
  }
  // Reads live row `row_number` into `row`, which is made a row buffer when
  // it holds fewer values than columns (err::RowDeleted when it is not live).
  void ReadRow(uint32_t row_number, TZNTValues& row);

  // The live rows.
  uint32_t RowCount();

  // The read side for cursors and filters. A read scope holds the table's
  // Read lock and has revalidated the files; within it rows and indexes may
  // be read without further locking. Scopes nest.
  class TReadScope {
   public:
    // Raises what taking the lock or revalidating raises.
    explicit TReadScope(TZNTTableManager& table);
    ~TReadScope();
    TReadScope(const TReadScope&) = delete;
    TReadScope& operator=(const TReadScope&) = delete;
    // Whether revalidating dropped a file's cache: positions kept from
    // before the scope must be found again.
    bool CacheDropped() const noexcept { return dropped_; }

   private:
    TZNTTableManager& table_;
    bool dropped_ = false;
  };
  // The sum of the change counters of the table's files as last read, plus
  // this manager's own changes: it moves whenever any session changes the
  // table, and with every change of this manager even before it is written.
  int64_t ChangeCounter() const;
  // ChangeCounter() as the last Insert, Update or Delete found it under its
  // locks, before changing anything: a cursor that saw this value before its
  // own change missed no change of another session.
  int64_t CounterBeforeLastChange() const noexcept { return counter_before_change_; }
  // One more than the highest row number the row file has handed out: the
  // size a set of row numbers needs.
  uint32_t RowNumberLimit() const;
  // Bytes of one row in the row file.
  uint32_t RowSize() const;
  // Within a read scope: every live row number, sized to RowNumberLimit().
  // Read from the leaves of the first plain or key index when there is one,
  // else from the row file.
  void LiveRows(TZNTBitmap& out);
  // Every row number the row file has handed out, live or not, sized as
  // LiveRows: the input of a filter that admits indexed rows only.
  void AllRowNumbers(TZNTBitmap& out) const;
  // Within a read scope: reads live row `row_number` into `row` (as ReadRow),
  // false when it is not live.
  // `rowid` and `version`, when given, receive the row's __RowID and
  // version.
  bool ReadRowInScope(uint32_t row_number, TZNTValues& row, int32_t* rowid = nullptr,
                      int32_t* version = nullptr);
  // Within a read scope: as ReadRowInScope, reading only the columns whose
  // entry in `wanted` is set (one entry a column; null for every column);
  // the others keep what they held. A query that reads a few columns of many
  // rows loads no more.
  bool ReadColumnsInScope(uint32_t row_number, TZNTValues& row, const std::vector<bool>* wanted);
  // Within a read scope: whether row `row_number` is live.
  bool IsLiveInScope(uint32_t row_number);
  // Within a read scope: whether row `row_number` is live with __RowID
  // `rowid` at version `version`, as a read of it gave them: a row read
  // earlier is then still what the table holds.
  bool IsUnchangedInScope(uint32_t row_number, int32_t rowid, int32_t version);
  // Within a read scope: the first live row from `from` on (from `from`
  // back, when not `forward`), reading ahead that way; 0 when there is none.
  uint32_t ScanLiveInScope(uint32_t from, bool forward);
  // The table's indexes as the index file describes them, in catalog order.
  const std::vector<TZNTTableIndexSpec>& IndexSpecs() const noexcept { return index_specs_; }
  // The table-column positions of the key columns of index `index`.
  const std::vector<size_t>& IndexColumnPositions(size_t index) const {
    return index_columns_[index];
  }
  // The index file's manager, for navigators; valid while open.
  TZNTIndexManager& IndexManager() noexcept { return indexes_->Manager(); }
  size_t IndexCount() const noexcept { return index_specs_.size(); }
  // The catalog position of the index named `name` (any case); -1 for none.
  int IndexPosition(std::string_view name) const noexcept;
  // The row numbers of index `index` in key order.
  std::vector<uint32_t> IndexRowNumbers(size_t index);
  // The row number of the first entry of index `index` equal to `key` (its
  // leading columns), 0 when there is none.
  uint32_t FindKey(size_t index, const TZNTValues& key);

  // The table's lock object of this session.
  TZNTLockable& Lock() noexcept { return lock_; }
  const TZNTLockable& Lock() const noexcept { return lock_; }
  TZNTRowsetManager& Rows() noexcept { return *rows_; }
  TZNTTableIndexes& Indexes() noexcept { return *indexes_; }
  // Block bytes written by the table's files.
  uint64_t WriteBytes() const noexcept { return group_->WriteBytes(); }

  // The integrity check of the table's files against each other, under the
  // table's Read lock: each file's header counts and free chain (see
  // TZNTTableFileManager::CheckFile), every index's tree, every live row's
  // key in every index but the text ones exactly once, every index entry
  // naming a live row with that key and __RowID, and every stored BLOB or
  // CLOB value's chain. Appends one plain sentence per problem; raises only
  // what taking the lock raises. Only while open.
  void CheckFiles(std::vector<std::string>& problems);

  // Describes the first broken invariant, empty when all hold.
  std::string VerifyInvariants();
  // Asserts VerifyInvariants(); does nothing in a release build.
  void CheckInvariants();
  // As VerifyInvariants without 4 (a damaged file opens with its counts wrong,
  // CheckFiles' to report), each file checked over its cache (VerifyCached)
  // rather than walked whole: the check at the end of every operation.
  std::string VerifyAfterOperation();
  // Asserts VerifyAfterOperation(); does nothing in a release build.
  void CheckAfterOperation();

 protected:
  // Gives every NULL column with a default expression its default (also a
  // NULL given explicitly); raises what evaluating or converting raises.
  virtual void ApplyDefaults(TZNTValues& row);

 private:
  struct TRules;
  enum class TEvent : int { Insert = 1, Update = 2, Delete = 3 };
  enum class TTiming : int { Before = 1, After = 2, Error = 3 };
  // The compiled defaults, generated columns, checks and triggers, made at
  // the first change.
  TRules& Rules();
  // Runs the trigger list of `timing` and `event` over `new_row` and
  // `old_row` (either may be null); `assigned` marks the columns an update
  // assigned, `error` is the failure an ERROR list handles. Returns whether
  // a trigger ran.
  bool RunTriggers(TTiming timing, TEvent event, TZNTValues* new_row, TZNTValues* old_row,
                   const std::vector<bool>* assigned, const EZNTException* error);
  bool HasTriggers(TTiming timing, TEvent event);
  // Runs `change` (a row operation's checks and write) and `after` (its
  // AFTER triggers); an engine error of either goes to the ERROR list of
  // `event` when the table has one. False when an ERROR trigger handled it.
  template <class F, class G>
  bool WithErrorTriggers(TEvent event, TZNTValues* new_row, TZNTValues* old_row, F&& change,
                         G&& after);
  // Generated columns computed from `row`; on an update only those whose
  // expression names a column.
  void ComputeGenerated(TZNTValues& row, bool update);
  // The constraints of the table in catalog order for `event`: keys,
  // foreign keys both ways, checks. `old_row` is the stored row of an update
  // or the row of a delete.
  void CheckConstraints(TEvent event, const TZNTValues* row, const TZNTValues* old_row,
                        uint32_t own_row);
  // err::Constraint for a new key of primary or unique constraint `k` (index
  // `ix`) already present, or NULL in a primary key; `own_row` is the row
  // being updated.
  void CheckKey(const TZNTConstraint& k, size_t ix, const TZNTValues& row, uint32_t own_row);
  // err::Constraint when a foreign key of another table refers to the key of
  // `k` (index `ix`) in `old_row`.
  void CheckReferringKeys(const TZNTConstraint& k, size_t ix, const TZNTValues& old_row);
  // err::Constraint when foreign key `k` of `row` has no matching key.
  void CheckForeignKey(const TZNTConstraint& k, const TZNTValues& row);
  void CheckExpression(const TZNTConstraint& k, size_t position, const TZNTValues& row);
  // Whether the key of index `ix` differs between the two rows under the
  // key columns' collations.
  bool KeyChanged(size_t ix, const TZNTValues& row, const TZNTValues& old_row) const;
  // The text of a key in messages: the values joined by ",".
  static std::string KeyText(const TZNTValues& key);
  std::string TableKind() const { return table_.Temporary() ? "temporary table" : "table"; }
  // What routines run with: the current statement's runner, or the one the
  // host made for this table; without a host, the plain evaluator, with
  // trigger messages going nowhere and trigger statements refused.
  TZNTRoutineRunner& Routines();
  // Converts `from` into the row buffer `to` (err::Value naming the column).
  void LoadRow(const TZNTValues& from, TZNTValues& to) const;
  // Copies the row buffer `from` into `to`.
  void StoreRow(const TZNTValues& from, TZNTValues& to) const;
  // Reads live row `row_number` into `out` (BLOB contents included).
  void LoadStoredRow(uint32_t row_number, TZNTValues& out);
  // As LoadStoredRow; false when the row is not live. With `wanted`, only
  // the columns it marks are read; the others keep what they held.
  bool TryLoadStoredRow(uint32_t row_number, TZNTValues& out, int32_t* rowid = nullptr,
                        int32_t* version = nullptr, const std::vector<bool>* wanted = nullptr);
  // The navigator that reads rows by number (made at its first use).
  TZNTRowsetNavigator& Reader();
  // A row buffer for the length of one change, lent from the spares (made
  // when there is none), and given back; stale values are left in it.
  TZNTValues BorrowRow();
  void ReturnRow(TZNTValues&& row) noexcept;
  // A borrowed row, given back when the change ends, however it ends.
  struct TLentRow {
    TZNTTableManager& table;
    TZNTValues row;
    explicit TLentRow(TZNTTableManager& t) : table(t), row(t.BorrowRow()) {}
    ~TLentRow() { table.ReturnRow(std::move(row)); }
    TLentRow(const TLentRow&) = delete;
    TLentRow& operator=(const TLentRow&) = delete;
  };
  void GenerateValues(TZNTValues& row);
  void CheckNotNull(const TZNTValues& row) const;
  // Counts a successful change of row `row_number` and keeps the live-row
  // set: `live` 1 the row is now live, 0 it is gone, -1 unchanged.
  void AfterChange(uint32_t row_number, int live);
  // `key` converted to the column types of index `index`.
  TZNTValues TypedKey(size_t index, const TZNTValues& key) const;
  // Values referencing the key columns of index `index` in `row`.
  TZNTValues KeyOf(size_t index, const TZNTValues& row) const;
  // The same, in a buffer kept for index `index` and valid until its next
  // call: each changed row made and freed a key of values per index.
  const TZNTValues& KeyBuffer(size_t index, const TZNTValues& row);
  // Writes the BLOB and CLOB values of `row` into live row `row_number`'s
  // chains.
  void WriteBlobs(uint32_t row_number, const TZNTValues& row);
  // Adds the key of `row` to every index of `indexes` but the text indexes.
  void StoreKeys(TZNTTableIndexes& indexes, uint32_t row_number, int32_t rowid,
                 const TZNTValues& row);
  // Where an index file is built before it replaces the table's own.
  std::string RebuildPath() const { return index_path_ + "-rebuild"; }
  // Finishes or drops a rebuild that a crash interrupted: a complete rebuilt
  // file whose old index file is already gone takes its place, otherwise it
  // is deleted.
  void SettleRebuild();
  [[noreturn]] void RaiseRowDeleted() const;
  // The session's row-lock settings: retries, wait in milliseconds and
  // change detection (the defaults without a database).
  struct TRowLockPolicy {
    int retries = 15;
    uint32_t wait_ms = 100;
    bool detect_changes = false;
    bool pessimistic = true;
  };
  TRowLockPolicy RowLockPolicy() const;
  // Unlocks the byte of a row let go unless it is still listed (in either
  // list); err::RowUnlock when the file refuses.
  void ReleaseRowByte(uint32_t row_number);
  // Keeps a lock on row `row_number`, just inserted inside a database
  // transaction, until the transaction ends; a byte another session holds
  // (a reused row number) is left to it.
  void KeepInsertedRow(uint32_t row_number);
  // Releases every row lock kept for the transaction, the last first, and
  // the transaction's lock state; the first error passes after all.
  void LeaveDatabaseTransaction();
  // Releases every row lock and byte without reporting: the table closes.
  void DropRowLocks() noexcept;
  // Runs `change` as one change: Read and Transaction locks, the cached
  // change, then the write under Write; discards the cache when a failure
  // came after the change set `touched_`.
  template <class F>
  void RunChange(F&& change);
  template <class F>
  auto RunRead(F&& read);
  void DiscardChanges() noexcept;
  void CloseFiles() noexcept;
  void RequireOpen() const;

  const TZNTBaseTable& table_;
  TZNTFileManager& files_;
  TZNTLockable lock_;
  std::string row_path_, index_path_, blob_path_;
  TZNTTableFileSettings file_settings_;
  std::vector<TZNTTableIndexSpec> index_specs_;
  // Per index: the key columns' positions in the row and the constraint it
  // enforces (null for a plain index).
  std::vector<std::vector<size_t>> index_columns_;
  std::vector<TZNTValues> key_buffers_;  // see KeyBuffer
  std::vector<const TZNTConstraint*> index_constraints_;
  std::unique_ptr<TZNTRowsetManager> rows_;
  std::unique_ptr<TZNTTableIndexes> indexes_;
  std::unique_ptr<TZNTBlobManager> blobs_;
  std::unique_ptr<TZNTTableFileGroup> group_;
  // The row buffer of RebuildIndexes.
  TZNTValues work_;
  // The navigator that reads rows by number, made at the first read: one
  // per read would allocate every column's value each time.
  std::unique_ptr<TZNTRowsetNavigator> reader_;
  // Row buffers that changes borrow (BorrowRow), so that a change allocates
  // no values; nested changes (triggers) take further ones.
  std::vector<TZNTValues> spare_rows_;
  static constexpr size_t kSpareRowBytes = 64 * 1024;
  bool open_ = false;
  bool exclusive_ = false;
  bool force_flush_ = false;
  // Set by a change once it starts writing into the cache.
  bool touched_ = false;
  int64_t counter_before_change_ = 0;
  // This manager's successful changes, part of ChangeCounter().
  uint64_t local_changes_ = 0;
  bool last_applied_ = false;
  // In a statement transaction: changes are not written one by one.
  bool in_transaction_ = false;
  // In a database transaction: changes wait for COMMIT or ROLLBACK.
  bool in_db_transaction_ = false;
  // The rows locked for owners, the rows kept until the database
  // transaction ends, and their bytes in the row file.
  TZNTRowLocks row_locks_;
  TZNTRowLocks kept_locks_;
  TZNTRowLockFile row_lock_file_;
  TZNTTableHost* host_ = nullptr;
  TZNTRoutineRunner* routines_ = nullptr;
  std::unique_ptr<TRules> rules_;
  // The live rows as of ChangeCounter() == live_counter_.
  TZNTBitmap live_;
  int64_t live_counter_ = -1;
};

}  // namespace znt
