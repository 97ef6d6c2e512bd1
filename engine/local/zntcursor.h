// Table cursors: the object through which one session reads and changes one
// open table row by row. A cursor has a current row, walks the table in
// physical order or in the order of its active index, shows only the rows its
// active filters admit (key and sequence ranges included), hands out
// bookmarks and passes row changes to the table manager while keeping its
// own view of the table consistent.
//
// Every operation runs in a frame: the table's Read lock is taken (which
// revalidates the files), a change of the table's change counter since the
// cursor last looked rebuilds the filters' bitmaps and finds the current row
// again, then the work is done; a failing operation logs its operation code
// and passes its error on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "local/zntbitmap.h"
#include "local/zntfilter.h"
#include "local/zntnavigate.h"
#include "sql/zntvalue.h"

namespace znt {

class TZNTTableManager;
class TZNTLocalSessionManager;

// The current row of a cursor.
struct TZNTCursorRow {
  uint32_t row_number = 0;  // 0: no row
  uint8_t status = 0;       // 0 live, 1 deleted
  int32_t row_id = 0;
  int32_t version = 0;
  TZNTValues values;  // every column, __RowID first
};

// The cursor interface the datasets and statements use.
class TZNTCursor {
 public:
  // Decides whether the caller wants to see a row (the dataset's record
  // filter); rows it rejects are stepped over.
  using RecordFilter = std::function<bool(const TZNTValues& row)>;
  // The deepest nesting of views a cursor may be opened through.
  static constexpr int kMaxViewNesting = 6;

  virtual ~TZNTCursor() = default;

  const std::string& Name() const noexcept { return name_; }
  bool ReadOnly() const noexcept { return read_only_; }
  // A constrained cursor refuses rows its active filters would not admit.
  bool Constrained() const noexcept { return constrained_; }
  void SetConstrained(bool on) noexcept { constrained_ = on; }
  void SetRecordFilter(RecordFilter filter) { record_filter_ = std::move(filter); }
  // Counts one more view the cursor is opened through: err::View "An error
  // occurred with the view %s (%s)" with "Views cannot be nested more than 6
  // levels deep" past the limit.
  void EnterView(std::string_view view);
  int ViewNesting() const noexcept { return views_; }
  // How many rows the caller expects to read one after another (a dataset's
  // block-read size, at least 1): a hint for reading ahead, which the cursor
  // may use or not.
  uint32_t ReadAhead() const noexcept { return read_ahead_; }
  void SetReadAhead(uint32_t rows) noexcept { read_ahead_ = rows == 0 ? 1 : rows; }

  // Positioning; each answers whether the cursor stands on a row.
  virtual bool First() = 0;
  virtual bool Last() = 0;
  virtual bool Next() = 0;
  virtual bool Prior() = 0;
  // "Set to Row #": the row with physical number `row_number`.
  virtual bool SetToRow(uint32_t row_number) = 0;
  // "Set to Sequence #": the s-th row (from 1) in the cursor's order.
  virtual bool SetToSequence(uint32_t s) = 0;
  // Before the first or after the last row.
  virtual bool Bof() const noexcept = 0;
  virtual bool Eof() const noexcept = 0;

  // The rows the cursor admits (every live row when unfiltered), and the
  // table's live rows.
  virtual uint32_t RowCount() = 0;
  virtual uint32_t TotalRowCount() = 0;
  // The current row as last read.
  virtual const TZNTCursorRow& CurrentRow() const noexcept = 0;
  // "Get Current Row": reads the current row again into `row`. With `lock`
  // the row is readied for editing: locked under the session's pessimistic
  // protocol (err::RowLock when another holds it), only checked under the
  // optimistic one; a row deleted since it was cached raises err::RowDeleted, one
  // changed meanwhile err::RowModified when change detection is on. err::RowNotVisible (and the
  // lock let go) when the row is no longer in the cursor's view.
  virtual void GetCurrentRow(TZNTValues& row, bool lock) = 0;
  // "Initialize Row": a fresh row buffer of the table.
  virtual TZNTValues InitializeRow() = 0;
  // Row changes through the table manager; err::Cursor on a read-only cursor, err::CursorConstraint
  // on a constrained one for a row its filters reject. The changed row
  // becomes current; `row` receives what was stored.
  // Update and delete lock the row for the change unless the cursor holds
  // it (then it is only checked) and let the lock go afterwards, unless it
  // was taken with LockRow or the row changed inside a transaction.
  virtual void InsertRow(TZNTValues& row) = 0;
  virtual void UpdateRow(TZNTValues& row) = 0;
  virtual void DeleteRow() = 0;
  // "Cancel Row": lets go the locks taken for editing.
  virtual void CancelRow() = 0;
  // "Lock Row": locks the current row for this cursor until UnlockRow (or
  // the end of a transaction it was let go in); err::RowLock to err::RowModified as for
  // editing. "Unlock Row" lets the current row's lock go; "Unlock All Rows"
  // every row this cursor holds, the last first. Closing the cursor unlocks
  // all of its rows.
  virtual void LockRow() = 0;
  virtual void UnlockRow() = 0;
  virtual void UnlockAllRows() = 0;

  // Table filters: "Create Filter" compiles `text` (err::Filter when it does not
  // compile) and answers a handle; the filter admits rows once activated.
  virtual int CreateFilter(std::string_view text, const TZNTFilterOptions& options) = 0;
  virtual void DropFilter(int handle) = 0;
  virtual void ActivateFilter(int handle) = 0;
  virtual void DeactivateFilter(int handle) = 0;

  // "Refresh Cursor": looks for changes of the table; true when there were
  // any (the position was found again).
  virtual bool Refresh() = 0;
  // "Flush Cursor": writes the table's pending changes to disk.
  virtual void Flush() = 0;

 protected:
  TZNTCursor(std::string name, bool read_only) : name_(std::move(name)), read_only_(read_only) {}

  std::string name_;
  bool read_only_;
  bool constrained_ = false;
  int views_ = 0;
  uint32_t read_ahead_ = 1;
  RecordFilter record_filter_;
};

// A cursor over a table manager in physical order, with filters and the
// admitted-row bitmap. The table manager (and the session, when given) must
// outlive it; the owner releases the table manager after freeing it.
//
// Invariants (CheckInvariants):
//  1. filtered exactly when at least one filter is active; then the
//     admitted bitmap holds exactly the rows every active filter admits and
//     the navigators count only those;
//  2. the current row, when there is one, is the navigator's row.
class TZNTLocalCursor : public TZNTCursor {
 public:
  // `session` (may be null) logs failures and gives the locking options.
  TZNTLocalCursor(TZNTTableManager& table, std::string name, bool read_only,
                  TZNTLocalSessionManager* session);
  ~TZNTLocalCursor() override;

  TZNTTableManager& Table() const noexcept { return table_; }

  bool First() override;
  bool Last() override;
  bool Next() override;
  bool Prior() override;
  bool SetToRow(uint32_t row_number) override;
  bool SetToSequence(uint32_t s) override;
  bool Bof() const noexcept override;
  bool Eof() const noexcept override;
  uint32_t RowCount() override;
  uint32_t TotalRowCount() override;
  const TZNTCursorRow& CurrentRow() const noexcept override { return row_; }
  void GetCurrentRow(TZNTValues& row, bool lock) override;
  TZNTValues InitializeRow() override;
  void InsertRow(TZNTValues& row) override;
  void UpdateRow(TZNTValues& row) override;
  void DeleteRow() override;
  void CancelRow() override;
  void LockRow() override;
  void UnlockRow() override;
  void UnlockAllRows() override;
  int CreateFilter(std::string_view text, const TZNTFilterOptions& options) override;
  void DropFilter(int handle) override;
  void ActivateFilter(int handle) override;
  void DeactivateFilter(int handle) override;
  bool Refresh() override;
  void Flush() override;

  // Installs a filter made elsewhere (a statement's condition); answers its
  // handle. The cursor owns it.
  int AddFilter(std::unique_ptr<TZNTLocalFilter> filter);
  TZNTLocalFilter& Filter(int handle) const;
  bool Filtered() const noexcept { return filtered_; }
  // The admitted rows; meaningful while filtered.
  const TZNTBitmap& Admitted() const noexcept { return admitted_; }

  void CheckInvariants();
  // The check at the end of every operation: the invariants above, with
  // the admitted bitmap held to its own invariants rather than rebuilt by
  // evaluating every filter over every row, which would make each step of
  // a filtered cursor a table scan. Does nothing in a release build.
  void CheckAfterOperation();

 protected:
  // The active index's navigator; null in physical order.
  virtual TZNTCursorIndexNavigator* ActiveNavigator() noexcept { return nullptr; }
  // Runs `work` in the operation frame, logging `operation` on failure.
  // `backward` tells which way to step over rows the record filter rejects.
  template <class F>
  auto Frame(int operation, bool backward, F&& work);
  // Frame step 1 and 2: notices a change of the table and finds the
  // current row again.
  void Revalidate(bool force = false);
  // Finds the current row again in the active order.
  void Resynchronize();
  // Makes `row_number` the current row and reads it; false when it is not
  // live.
  bool ReadRow(uint32_t row_number);
  // Reads the navigator's current row (after a move) into the cursor row.
  bool Arrive(bool moved);
  void RebuildBitmaps();
  // Applies the record filter after a positioning operation: answers
  // whether the cursor stands on an accepted row found in the direction
  // asked for (backward for Last and Prior).
  bool StepOverRejected(bool backward);
  // Frame for row changes: checks, the change outside the Read lock, then
  // the bitmaps for that one row and the position.
  template <class F>
  void Change(int operation, const TZNTValues* check_row, F&& change);
  // Update and Delete: `change` runs on the row the cursor stood on, locked
  // for it (or checked when the cursor holds it), and the lock is let go as
  // EndRowEdit says.
  template <class F>
  void ChangeCurrent(int operation, const TZNTValues* check_row, F&& change);
  // The table's kind word in row errors: "table" or "temporary table".
  std::string TableKindWord() const;
  void OneRowChanged(uint32_t row_number, const TZNTValues* row);
  void LogFailure(int operation) noexcept;

  TZNTTableManager& table_;
  TZNTLocalSessionManager* session_;
  TZNTCursorRowsetNavigator physical_;
  TZNTCursorRow row_;
  std::vector<std::unique_ptr<TZNTLocalFilter>> filters_;
  TZNTBitmap admitted_;
  bool filtered_ = false;
  int64_t seen_counter_ = -1;
  // Set when the record filter found no accepted row in the direction of the
  // last move, though the cursor went back to the nearest one.
  bool bof_ = false, eof_ = false;
  bool changed_ = false;
  // A filter evaluated after the others: positions are counted among the
  // rows they admit.
  TZNTLocalFilter* last_filter_ = nullptr;
};

// A local cursor that can also walk the table in the order of one of its
// indexes, with key and sequence ranges, bookmarks, key search and locate.
// Opened with the primary key index active (physical order for a table
// without one).
class TZNTIndexedLocalCursor : public TZNTLocalCursor {
 public:
  TZNTIndexedLocalCursor(TZNTTableManager& table, std::string name, bool read_only,
                         TZNTLocalSessionManager* session);
  ~TZNTIndexedLocalCursor() override;

  // The active index's position in the table; -1 for physical order.
  int ActiveIndex() const noexcept { return active_; }
  // "Set Active Index": switches the order, keeping the current row current.
  void SetActiveIndex(int index);
  // The position of the index named `name` (any case); -1 when there is
  // none.
  int IndexNamed(std::string_view name) const;

  // The current row's bookmark: its key in the active index followed,
  // unless that is the primary key, by its __RowID; in physical order, its
  // row number.
  TZNTValues Bookmark() const;
  // The values of Bookmark(), in order, handed to `visit` without copying
  // them out of the current row.
  void VisitBookmark(const std::function<void(const TZNTValue&)>& visit) const;
  // "Set to Row Bookmark": true when the bookmarked row was found; when it
  // has gone, the cursor stands on the row that followed it.
  bool SetToBookmark(const TZNTValues& bookmark);
  // "Set to Row Values": positions on the row with these values (every
  // column, __RowID first) in the active order.
  bool SetToRowValues(const TZNTValues& row);
  // "Find Row by Key": searches the active index with the leading key
  // columns given; `partial` compares the last given text column over its
  // length; `case_insensitive` compares text without regard to case. True
  // when the entry found equals the key; the cursor stands on it (or the
  // nearest one).
  bool FindKey(const TZNTValues& key, bool partial, bool case_insensitive);
  // "Locate Row": the first admitted row whose `columns` equal `values`,
  // searched through an index whose leading columns are exactly these (with
  // case-insensitive text collations exactly when `case_insensitive`), else
  // by a scan; err::Locate for an unknown column. True when found.
  bool Locate(const std::vector<std::string>& columns, const TZNTValues& values,
              bool case_insensitive, bool partial);
  // The index "Locate Row" would search for these options; -1 for a scan.
  int LocateIndex(const std::vector<std::string>& columns, bool case_insensitive) const;

  // "Set Range": only rows whose key in the active index lies from `start`
  // to `end` (each over its own leading columns); "Cancel Range".
  void SetRange(const TZNTValues& start, const TZNTValues& end);
  void CancelRange();
  // "Set Sequence Range": only the rows at positions `first` to `last` (from
  // 1) in the active order; "Cancel Sequence Range".
  void SetSequenceRange(uint32_t first, uint32_t last);
  void CancelSequenceRange();

 protected:
  TZNTCursorIndexNavigator* ActiveNavigator() noexcept override;

 private:
  // Whether `row`'s `columns` equal `values` under the options.
  bool RowMatches(const TZNTValues& row, const std::vector<size_t>& columns,
                  const TZNTValues& values, bool case_insensitive, bool partial) const;
  TZNTCursorIndexNavigator& Navigator(size_t index);

  int active_ = -1;
  std::vector<std::unique_ptr<TZNTCursorIndexNavigator>> navigators_;
  int range_handle_ = -1;
  int sequence_handle_ = -1;
  uint32_t first_sequence_ = 0, last_sequence_ = 0;
};

}  // namespace znt
