// Row locks. A session makes a row of a table its own by locking one byte of
// the table's row file: the byte at the file manager's largest file size plus
// the row number (128,000,000,000 + n for large files, 4,000,000,000 + n for
// standard ones, 2,000,000,000 + n in memory). No data ever lies that far
// out, so row locks never hinder reading or writing, while the byte-range
// locks of the file manager make them visible to every other session and
// process.
//
// Each session keeps, per open table, the list of rows its cursors (and
// statements) have locked and, inside a database transaction, the list of
// rows let go whose locks are kept until COMMIT or ROLLBACK. The table
// manager owns both lists and the bytes behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/zntfilemgr.h"

namespace znt {

// One locked row.
struct TZNTRowLock {
  uint32_t row_number = 0;
  // Who holds it: a cursor or a statement of the session; null for a row
  // kept for the transaction.
  const void* owner = nullptr;
  // Taken by "Lock Row": let go inside a database transaction, the lock is
  // kept until the transaction ends.
  bool until_end = false;
};

// Row locks sorted by row number, found by binary search.
//
// Invariants (checked by CheckInvariants):
//  1. entries are sorted strictly by row number, so a row is listed once;
//  2. no entry has row number 0.
class TZNTRowLocks {
 public:
  using const_iterator = std::vector<TZNTRowLock>::const_iterator;

  size_t Count() const noexcept { return locks_.size(); }
  bool Empty() const noexcept { return locks_.empty(); }
  const TZNTRowLock& At(size_t i) const { return locks_[i]; }
  const_iterator begin() const noexcept { return locks_.begin(); }
  const_iterator end() const noexcept { return locks_.end(); }

  // The entry of row `row_number`; null when the row is not listed.
  TZNTRowLock* Find(uint32_t row_number) noexcept;
  const TZNTRowLock* Find(uint32_t row_number) const noexcept;
  // Lists `lock`, whose row must not be listed yet.
  void Add(const TZNTRowLock& lock);
  // Takes row `row_number` out of the list, copying its entry to `removed`
  // when given; false when the row was not listed.
  bool Remove(uint32_t row_number, TZNTRowLock* removed = nullptr);
  // The rows `owner` holds, in row order.
  std::vector<uint32_t> RowsOf(const void* owner) const;
  void Clear() noexcept { locks_.clear(); }

  // Describes the first broken invariant; empty when all hold.
  std::string VerifyInvariants() const;
  // Asserts VerifyInvariants(); does nothing in a release build.
  void CheckInvariants() const;

 private:
  // The position of the first entry whose row is not below `row_number`.
  size_t LowerBound(uint32_t row_number) const noexcept;
  std::vector<TZNTRowLock> locks_;
};

// The row bytes one session has locked in one row file, through a stream of
// its own on the file (opened at the first lock, so a table whose rows are
// never locked costs nothing). Only bytes locked here are ever unlocked here:
// the file's locks are shared with the process's other sessions. Not
// thread-safe, like the table manager that owns it.
//
// Invariants (checked by CheckInvariants):
//  1. the held rows are sorted strictly and each has its byte locked in the
//     file;
//  2. the stream is open whenever a row is held.
class TZNTRowLockFile {
 public:
  // Called with the milliseconds to wait before a retry.
  using WaitFunction = std::function<void(uint32_t milliseconds)>;

  // The row file `path` of `files`, which must outlive this object.
  TZNTRowLockFile(TZNTFileManager& files, std::string path);
  // Unlocks what is still held and closes the stream.
  ~TZNTRowLockFile();
  TZNTRowLockFile(const TZNTRowLockFile&) = delete;
  TZNTRowLockFile& operator=(const TZNTRowLockFile&) = delete;

  // The byte that stands for row `row_number` in a file of `files`.
  static uint64_t ByteOf(const TZNTFileManager& files, uint32_t row_number) noexcept {
    return files.MaxFileSize() + row_number;
  }

  // Tries to lock the byte of row `row_number` 1 + `retries` times, calling
  // `wait(wait_ms)` before each retry; false when every attempt failed.
  // Raises err::FileManager when the file cannot be opened. The row must not be
  // held here already.
  bool Lock(uint32_t row_number, int retries, uint32_t wait_ms, const WaitFunction& wait);
  // Unlocks the byte of a row held here; false when none is held or the file
  // refused (the row then no longer counts as held).
  bool Unlock(uint32_t row_number);
  bool Holds(uint32_t row_number) const noexcept;

  // Locks the bytes of every row in one range, for a statement about to lock
  // its rows one after another: while the range is held, Lock and Unlock
  // only keep the list, instead of a call to the file each. One attempt,
  // and only while no row is held here (the range would swallow their
  // bytes); false when any row of the file is held elsewhere, and rows are
  // then locked one by one.
  bool LockEveryRow();
  // Gives the range back, at once when no row is held here, else when the
  // last one is unlocked (holding more than the rows listed for a while,
  // never less).
  void EndEveryRow() noexcept;
  // The held rows, in row order.
  const std::vector<uint32_t>& Rows() const noexcept { return rows_; }
  // Unlocks every held byte and closes the stream; never raises.
  void Close() noexcept;

  // Describes the first broken invariant; empty when all hold.
  std::string VerifyInvariants() const;
  // Asserts VerifyInvariants(); does nothing in a release build.
  void CheckInvariants() const;

 private:
  TZNTFileManager& files_;
  std::string path_;
  TZNTFileStream stream_;
  std::vector<uint32_t> rows_;
  bool every_row_ = false;     // the range of LockEveryRow is held
  bool end_every_row_ = false;  // and goes with the last listed row
};

}  // namespace znt
