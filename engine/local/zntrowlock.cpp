/*
 * Keeps two records of row locks: TZNTRowLocks, a vector sorted by row number where lookup, insert
 * and removal each start from one binary search, and TZNTRowLockFile, which locks single bytes of
 * a row file beyond its largest size. The file stream opens on the first Lock or LockEveryRow.
 * While the range of LockEveryRow is held, Lock and Unlock only edit the sorted row list, and
 * EndEveryRow puts off giving the range back until that list is empty. Close, which the destructor
 * calls, gives everything back and ignores unlock failures.
 */
#include "local/zntrowlock.h"

#include <algorithm>
#include <cassert>

#include "local/zntfailure.h"

namespace znt {

// ---------------------------------------------------------------- TZNTRowLocks

size_t TZNTRowLocks::LowerBound(uint32_t row_number) const noexcept {
  // Compares by row number only, so owner and until_end play no part in the order.
  return static_cast<size_t>(
      std::lower_bound(locks_.begin(), locks_.end(), row_number,
                       [](const TZNTRowLock& l, uint32_t n) { return l.row_number < n; }) -
      locks_.begin());
}

TZNTRowLock* TZNTRowLocks::Find(uint32_t row_number) noexcept {
  const size_t at = LowerBound(row_number);
  return at < locks_.size() && locks_[at].row_number == row_number ? &locks_[at] : nullptr;
}

const TZNTRowLock* TZNTRowLocks::Find(uint32_t row_number) const noexcept {
  // Reuses the non-const search; the entry goes back as const, so nothing is written through it.
  return const_cast<TZNTRowLocks*>(this)->Find(row_number);
}

void TZNTRowLocks::Add(const TZNTRowLock& lock) {
  assert(lock.row_number != 0 && "row numbers count from 1");
  // Inserting before the first entry not below the new row keeps the vector sorted: adding 5 to
  // rows 2 and 7 lands at position 1.
  const size_t at = LowerBound(lock.row_number);
  assert((at == locks_.size() || locks_[at].row_number != lock.row_number) &&
         "a row is listed once");
  locks_.insert(locks_.begin() + static_cast<ptrdiff_t>(at), lock);
}

bool TZNTRowLocks::Remove(uint32_t row_number, TZNTRowLock* removed) {
  const size_t at = LowerBound(row_number);
  if (at == locks_.size() || locks_[at].row_number != row_number) return false;
  if (removed != nullptr) *removed = locks_[at];
  locks_.erase(locks_.begin() + static_cast<ptrdiff_t>(at));
  return true;
}

std::vector<uint32_t> TZNTRowLocks::RowsOf(const void* owner) const {
  std::vector<uint32_t> rows;
  // A linear scan over a sorted list, so the rows come out in row order.
  for (const TZNTRowLock& l : locks_)
    if (l.owner == owner) rows.push_back(l.row_number);
  return rows;
}

std::string TZNTRowLocks::VerifyInvariants() const {
  for (size_t i = 0; i < locks_.size(); ++i) {
    if (locks_[i].row_number == 0) return "a row lock names row 0";
    if (i > 0 && locks_[i - 1].row_number >= locks_[i].row_number)
      return "the row locks are not sorted strictly by row number at row " +
             std::to_string(locks_[i].row_number);
  }
  return {};
}

void TZNTRowLocks::CheckInvariants() const {
#ifndef NDEBUG
  const std::string broken = VerifyInvariants();
  assert(broken.empty() && "TZNTRowLocks invariant");
  (void)broken;
#endif
}

// ------------------------------------------------------------- TZNTRowLockFile

TZNTRowLockFile::TZNTRowLockFile(TZNTFileManager& files, std::string path)
    : files_(files), path_(std::move(path)) {}

TZNTRowLockFile::~TZNTRowLockFile() { Close(); }

bool TZNTRowLockFile::Holds(uint32_t row_number) const noexcept {
  return std::binary_search(rows_.begin(), rows_.end(), row_number);
}

namespace {
// Row numbers run from 1 to 2^32 - 1.
constexpr uint64_t kEveryRowLength = 0xFFFFFFFFull;
}  // namespace

bool TZNTRowLockFile::Lock(uint32_t row_number, int retries, uint32_t wait_ms,
                           const WaitFunction& wait) {
  assert(!Holds(row_number) && "a row's byte is locked once");
  // The held range already covers this byte, so only the list changes and the call succeeds
  // without touching the file.
  if (every_row_) {
    rows_.insert(std::lower_bound(rows_.begin(), rows_.end(), row_number), row_number);
    return true;
  }
  // A shared open: the table's own files have the row file open already,
  // and the file object (with its locks) is shared with them.
  if (!stream_.IsOpen()) stream_ = files_.OpenFile(path_, false, false);
  const uint64_t byte = ByteOf(files_, row_number);
  // With retries 2 this makes three attempts and two waits; a negative count makes no attempt and
  // returns false. An empty `wait` makes retries follow at once.
  for (int attempt = 0; attempt <= retries; ++attempt) {
    if (attempt > 0 && wait) wait(wait_ms);
    if (stream_.TryLock(byte, 1)) {
      rows_.insert(std::lower_bound(rows_.begin(), rows_.end(), row_number), row_number);
      return true;
    }
  }
  return false;
}

bool TZNTRowLockFile::Unlock(uint32_t row_number) {
  auto it = std::lower_bound(rows_.begin(), rows_.end(), row_number);
  if (it == rows_.end() || *it != row_number) return false;
  rows_.erase(it);
  // The row leaves the list before the file call, so a refused unlock still leaves it unheld.
  if (!every_row_) return stream_.Unlock(ByteOf(files_, row_number), 1);
  // In every-row mode the range goes back once the last deferred row is unlocked.
  if (end_every_row_ && rows_.empty()) EndEveryRow();
  return true;
}

bool TZNTRowLockFile::LockEveryRow() {
  // Refused while single rows are held, since the range would cover their bytes too.
  if (every_row_ || !rows_.empty()) return false;
  if (!stream_.IsOpen()) stream_ = files_.OpenFile(path_, false, false);
  // A single try over the bytes of rows 1 to 2^32 - 1, starting at ByteOf(1).
  every_row_ = stream_.TryLock(ByteOf(files_, 1), kEveryRowLength);
  end_every_row_ = false;
  return every_row_;
}

void TZNTRowLockFile::EndEveryRow() noexcept {
  if (!every_row_) return;
  // Listed rows keep the range; Unlock calls back here when the last of them goes.
  if (!rows_.empty()) {
    end_every_row_ = true;
    return;
  }
  every_row_ = end_every_row_ = false;
  ZNTIgnoreFailure("the last close of the file releases the range",
                   [&] { stream_.Unlock(ByteOf(files_, 1), kEveryRowLength); });
}

void TZNTRowLockFile::Close() noexcept {
  if (every_row_) {
    // Emptying the list first lets EndEveryRow release the range now; in this mode the listed rows
    // have no bytes of their own.
    rows_.clear();
    EndEveryRow();
  }
  // The file may stay open for the table's other users after this stream
  // goes, so every byte is given back one by one, the last first.
  while (!rows_.empty()) {
    const uint32_t row = rows_.back();
    rows_.pop_back();
    ZNTIgnoreFailure("the last close of the file releases whatever is left",
                     [&] { stream_.Unlock(ByteOf(files_, row), 1); });
  }
  stream_.Close();
}

std::string TZNTRowLockFile::VerifyInvariants() const {
  if ((!rows_.empty() || every_row_) && !stream_.IsOpen())
    return "row bytes are held without a stream";
  for (size_t i = 1; i < rows_.size(); ++i)
    if (rows_[i - 1] >= rows_[i]) return "the held row bytes are not sorted strictly";
  if (end_every_row_ && (!every_row_ || rows_.empty()))
    return "the range of every row outlived its last row";
  if (rows_.empty() && !every_row_) return {};
  // Reached only when something is held; each range must match a locked one exactly, offset and
  // length.
  const std::vector<TZNTLockRange> locked = stream_.File().LockedRanges();
  if (every_row_) {
    const TZNTLockRange range{ByteOf(files_, 1), kEveryRowLength};
    if (std::find(locked.begin(), locked.end(), range) == locked.end())
      return "the range of every row is not locked in the file";
    return {};
  }
  for (uint32_t row : rows_) {
    const TZNTLockRange byte{ByteOf(files_, row), 1};
    if (std::find(locked.begin(), locked.end(), byte) == locked.end())
      return "the byte of row " + std::to_string(row) + " is not locked in the file";
  }
  return {};
}

void TZNTRowLockFile::CheckInvariants() const {
#ifndef NDEBUG
  const std::string broken = VerifyInvariants();
  assert(broken.empty() && "TZNTRowLockFile invariant");
  (void)broken;
#endif
}

}  // namespace znt
