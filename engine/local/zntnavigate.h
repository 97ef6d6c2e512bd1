// The navigators of a table cursor: physical order over the live rows (or
// the rows a bitmap admits), and index order over the entries of one index
// whose rows are admitted and whose keys lie in the cursor's key range. Both
// work inside a read scope of the table and keep only a row number (or a
// copied key) between calls, so a change of the table between operations
// costs at most a new search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "local/zntbitmap.h"
#include "sql/zntvalue.h"
#include "storage/zntindexmgr.h"
#include "storage/zntrowsetmgr.h"

namespace znt {

class TZNTTableManager;

// Where a navigator stands: before the first row, on a row, after the last.
enum class TZNTNavPosition { BeforeFirst, OnRow, AfterLast };

// Physical (row number) order. The table manager must outlive it.
class TZNTCursorRowsetNavigator {
 public:
  explicit TZNTCursorRowsetNavigator(TZNTTableManager& table);

  // Only the rows of `admitted` count; null: every live row. Not owned.
  void SetAdmitted(const TZNTBitmap* admitted) noexcept { admitted_ = admitted; }

  bool First();
  bool Last();
  // From the current row number, or from the ends when before the first or
  // after the last; a current row that has gone still marks the place.
  bool Next();
  bool Prior();
  // Stands on `row_number` when it counts; otherwise stands before it (the
  // next Next finds the row after it) and answers false.
  bool SetToRow(uint32_t row_number);
  // Stands on `row_number` as SetToRow does, without asking whether it
  // counts: for a row another order has just found.
  void StandOn(uint32_t row_number) noexcept;
  // The s-th counted row (from 1), counted from the nearer end of the
  // admitted rows (from the start otherwise); false when there are fewer.
  bool GoToSequence(uint32_t s);
  void SetBeforeFirst() noexcept;
  void SetAfterLast() noexcept;

  TZNTNavPosition Position() const noexcept { return position_; }
  // The current row number; 0 unless on a row.
  uint32_t RowNumber() const noexcept { return position_ == TZNTNavPosition::OnRow ? row_ : 0; }
  // The row number the position refers to, also when not on it.
  uint32_t Place() const noexcept { return row_; }

 private:
  bool Land(uint32_t row);
  bool Move(bool forward);

  TZNTTableManager& table_;
  const TZNTBitmap* admitted_ = nullptr;
  TZNTNavPosition position_ = TZNTNavPosition::BeforeFirst;
  uint32_t row_ = 0;
};

// Index order over one index of the table: only entries whose row is
// admitted count, and only within the key range when one is set.
class TZNTCursorIndexNavigator {
 public:
  // Index `index` (catalog position) of `table`, which must be open and
  // outlive the navigator.
  TZNTCursorIndexNavigator(TZNTTableManager& table, size_t index);

  size_t Index() const noexcept { return index_; }
  // Whether this is the table's primary key index: its bookmarks need no
  // __RowID.
  bool IsPrimary() const noexcept;
  // The number of key columns.
  size_t KeyColumns() const noexcept;

  void SetAdmitted(const TZNTBitmap* admitted) noexcept { admitted_ = admitted; }
  // Limits the entries to keys from `start` to `end` (each over its own
  // leading columns, converted to the key types; err::Value when they cannot be).
  void SetRange(const TZNTValues& start, const TZNTValues& end);
  void CancelRange() noexcept;
  bool HasRange() const noexcept { return nav_.HasRange(); }

  bool First();
  bool Last();
  bool Next();
  bool Prior();
  // Stands on the first counted entry at or after the key made of `values`
  // (leading key columns) and, when `with_rowid`, `rowid`; a partial search
  // compares the last given column over `prefix` characters. Answers whether
  // the entry found equals the key over the given columns (and __RowID).
  // After the end the navigator stands after the last entry.
  bool Seek(const TZNTValues& values, bool with_rowid, int32_t rowid,
            size_t prefix = std::string_view::npos);
  // The s-th counted entry (from 1) of `count`, stepping from the nearer
  // end.
  bool GoToSequence(uint32_t s, uint32_t count);
  void SetBeforeFirst() noexcept { position_ = TZNTNavPosition::BeforeFirst; }
  void SetAfterLast() noexcept { position_ = TZNTNavPosition::AfterLast; }

  TZNTNavPosition Position() const noexcept { return position_; }
  uint32_t RowNumber() const noexcept {
    return position_ == TZNTNavPosition::OnRow ? nav_.RowNumber() : 0;
  }
  int32_t RowID() const noexcept { return nav_.RowIDValue(); }
  // Column `column` of the current key.
  const TZNTValue& KeyValue(size_t column) const { return nav_.KeyValue(column); }
  // Visits every counted entry in key order, as TZNTIndexNavigator does;
  // afterwards the navigator stands after the last.
  void VisitEntries(const std::function<bool(uint32_t row_number)>& visit);
  // While `visit` runs: whether the visited entry has the key of the one
  // visited before it, known without comparing (false when unsure: with
  // entries left out, the one before may not have been visited).
  bool VisitingJoined() const noexcept { return admitted_ == nullptr && nav_.VisitingJoined(); }
  // `values` converted to the types of the first values.Count() key
  // columns (err::Value when one cannot be).
  TZNTValues TypedKey(const TZNTValues& values) const;

 private:
  bool Counts() const;
  // From the entry the underlying navigator stands on, moves on in the
  // direction until an entry counts; `found` says whether there was one.
  bool Settle(bool found, bool forward);

  TZNTTableManager& table_;
  size_t index_;
  TZNTIndexNavigator nav_;
  const TZNTBitmap* admitted_ = nullptr;
  TZNTNavPosition position_ = TZNTNavPosition::BeforeFirst;
};

}  // namespace znt
