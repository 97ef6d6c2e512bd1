/*
 * A cursor over one table held by a table manager, moving in physical row order or through an
 * active index and reading, locking, inserting, updating and deleting rows. Read operations run
 * through Frame, which holds the table's Read scope, calls Revalidate to compare the table's
 * change counter with the last value seen, and logs any failure to the session before rethrowing.
 * Active filters are merged into the admitted_ bitmap, and the navigators walk only the rows it
 * admits. Changes go through Change or ChangeCurrent, which check under Read and then release it
 * before the table operation, and OneRowChanged then patches only the changed row's bits when no
 * other change came in between. The indexed cursor adds navigators created on first use (one per
 * index), built-in key-range and sequence-range filters, bookmarks, key search and Locate.
 */
#include "local/zntcursor.h"

#include <cassert>
#include <string>
#include <type_traits>

#include "base/zntcheck.h"
#include "base/zntconsts.h"
#include "base/znterror.h"
#include "base/zntstring.h"
#include "local/zntrow.h"
#include "local/zntsessionmgr.h"

namespace znt {

namespace {

// Copies of `values` at `positions`, NULLs kept.
TZNTValues ValuesAt(const TZNTValues& values, const std::vector<size_t>& positions) {
  // Each position must index into `values`; each copy keeps the source's type and name and is made
  // a Column value.
  TZNTValues out;
  for (size_t p : positions) {
    TZNTValue& v = out.AddContained(values[p].DataType(), TZNTValueKind::Column, values[p].Name());
    if (values[p].IsNull())
      v.SetNull();
    else
      v.Assign(values[p]);
  }
  return out;
}

// Only the columns both rows have are copied: extra columns of `from` are dropped and extra
// columns of `to` keep their values, so GetCurrentRow first grows a short target.
void CopyRow(const TZNTValues& from, TZNTValues& to) {
  for (size_t i = 0; i < from.Count() && i < to.Count(); ++i) {
    if (from[i].IsNull())
      to[i].SetNull();
    else
      to[i].Assign(from[i]);
  }
}

// The characters a partial search compares: the length of the last given
// text, when it is text.
size_t PrefixOf(const TZNTValues& values, bool partial) {
  // npos means compare the whole value. For example, a partial search with key ("Sm") returns 2,
  // so only the first two characters count.
  if (!partial || values.Empty()) return std::string_view::npos;
  const TZNTValue& last = values[values.Count() - 1];
  if (last.IsNull() || !last.DataType().IsCharacter()) return std::string_view::npos;
  return last.AsString().size();
}

}  // namespace

// Raises once views_ has reached kMaxViewNesting, so at most kMaxViewNesting entries succeed, each
// adding one level.
void TZNTCursor::EnterView(std::string_view view) {
  if (views_ >= kMaxViewNesting)
    RaiseZNTError(err::View, {view, "Views cannot be nested more than " +
                                        std::to_string(kMaxViewNesting) + " levels deep"});
  ++views_;
}

// ---------------------------------------------------------------------------
// TZNTLocalCursor

TZNTLocalCursor::TZNTLocalCursor(TZNTTableManager& table, std::string name, bool read_only,
                                 TZNTLocalSessionManager* session)
    : TZNTCursor(std::move(name), read_only || table.Table().ReadOnly()),
      table_(table),
      session_(session),
      physical_(table) {
  // The cursor's working row takes the table's row shape, so ReadRow can fill it in place.
  row_.values = table_.NewRow();
}

TZNTLocalCursor::~TZNTLocalCursor() {
  try {
    // Releases every row lock this cursor still holds on the table.
    table_.UnlockAllRows(this);
  } catch (...) {
    // A byte the file refused to unlock goes when the table closes.
  }
}

std::string TZNTLocalCursor::TableKindWord() const {
  return table_.Table().Temporary() ? "temporary table" : "table";
}

void TZNTLocalCursor::LogFailure(int operation) noexcept {
  if (session_ != nullptr) session_->LogCurrentError(operation);
}

template <class F>
auto TZNTLocalCursor::Frame(int operation, bool /*backward*/, F&& work) {
  // The Read scope covers the whole of `work`, so the bitmaps and the current row it sees cannot
  // change under it. changed_ is first set from a dropped cache, and Revalidate can then add a
  // table change to it.
  try {
    TZNTTableManager::TReadScope scope(table_);
    changed_ = scope.CacheDropped();
    Revalidate();
    auto result = work();
    ZNT_CHECK_INVARIANTS(CheckAfterOperation());
    return result;
  } catch (...) {
    LogFailure(operation);
    throw;
  }
}

void TZNTLocalCursor::Revalidate(bool force) {
  // When seen_counter_ is negative, this is the first look. Bitmaps are built, but there is no
  // current row to find again and changed_ is not set. Later, a new counter value (or `force`)
  // marks the cursor changed, rebuilds the bitmaps and finds the current row again.
  const int64_t counter = table_.ChangeCounter();
  if (!force && counter == seen_counter_) return;
  const bool first_look = seen_counter_ < 0;
  seen_counter_ = counter;
  changed_ = changed_ || !first_look;
  RebuildBitmaps();
  if (!first_look) Resynchronize();
}

void TZNTLocalCursor::RebuildBitmaps() {
  // filtered_ is true exactly when some filter is active. Without one, the navigators get no
  // bitmap and walk every row.
  filtered_ = false;
  for (const auto& f : filters_) filtered_ = filtered_ || (f && f->Active());
  TZNTCursorIndexNavigator* nav = ActiveNavigator();
  if (!filtered_) {
    physical_.SetAdmitted(nullptr);
    if (nav) nav->SetAdmitted(nullptr);
    return;
  }
  // The active filters in the order they apply: the last one set goes last.
  std::vector<TZNTLocalFilter*> chain;
  for (const auto& f : filters_)
    if (f && f->Active() && f.get() != last_filter_) chain.push_back(f.get());
  if (last_filter_ != nullptr && last_filter_->Active()) chain.push_back(last_filter_);
  // The chain is never empty here: an active filter is either in the first loop or is
  // last_filter_. For example, with A, B and C active and B as last_filter_, the chain is A, C, B.
  // The bitmap is seeded from A, and each filter evaluates only what the ones before it kept, as
  // the And narrows admitted_.
  ZNTFilterInput(table_, chain.front(), admitted_);
  for (TZNTLocalFilter* f : chain) {
    f->Evaluate(admitted_);
    admitted_.And(f->Rows());
  }
  physical_.SetAdmitted(&admitted_);
  if (nav) nav->SetAdmitted(&admitted_);
}

bool TZNTLocalCursor::ReadRow(uint32_t row_number) {
  int32_t rowid = 0, version = 0;
  // Row number 0 means no row. A failed read sets status 1 but keeps row_number, so the cursor
  // keeps its place. A successful read stores the row id and version that later lock and version
  // checks pass back to the table.
  if (row_number == 0 || !table_.ReadRowInScope(row_number, row_.values, &rowid, &version)) {
    row_.status = 1;
    return false;
  }
  row_.row_number = row_number;
  row_.status = 0;
  row_.row_id = rowid;
  row_.version = version;
  return true;
}

bool TZNTLocalCursor::Arrive(bool moved) {
  // A navigator that did not move reached an end. Row number 0 with status 0 is the state of
  // standing before the first or after the last row.
  if (!moved) {
    row_.row_number = 0;
    row_.status = 0;
    return false;
  }
  TZNTCursorIndexNavigator* nav = ActiveNavigator();
  const uint32_t n = nav ? nav->RowNumber() : physical_.RowNumber();
  // The index order found the row; reading it tells whether it is there.
  if (nav) physical_.StandOn(n);
  return ReadRow(n);
}

void TZNTLocalCursor::Resynchronize() {
  if (row_.row_number == 0) return;  // before the first or after the last row
  // Called after another change to the table: in index order the current row is found again by key
  // (plus __RowID for non-primary indexes), landing on the next entry if the row has gone.
  if (TZNTCursorIndexNavigator* nav = ActiveNavigator()) {
    // The current row's key (with its __RowID unless the key is unique by
    // itself) finds it, or the entry that followed it.
    nav->Seek(ValuesAt(row_.values, table_.IndexColumnPositions(nav->Index())), !nav->IsPrimary(),
              row_.row_id);
    Arrive(nav->Position() == TZNTNavPosition::OnRow);
    // The physical navigator is also put after the last row, so Eof agrees with the index order.
    if (nav->Position() == TZNTNavPosition::AfterLast) physical_.SetAfterLast();
    return;
  }
  if (physical_.SetToRow(row_.row_number))
    ReadRow(row_.row_number);
  else
    row_.status = 1;  // gone: the place stays, the next move goes on from it
}

bool TZNTLocalCursor::StepOverRejected(bool backward) {
  // record_filter_ is a per-row test applied after navigation, on top of the bitmaps. With no
  // test, no row, or an unreadable row, the result is just whether a row number is held.
  bof_ = eof_ = false;
  if (!record_filter_ || row_.row_number == 0 || row_.status != 0) return row_.row_number != 0;
  if (record_filter_(row_.values)) return true;
  TZNTCursorIndexNavigator* nav = ActiveNavigator();
  auto move = [&](bool forward) {
    if (nav) return Arrive(forward ? nav->Next() : nav->Prior());
    return Arrive(forward ? physical_.Next() : physical_.Prior());
  };
  // One way first, then the other when that end is reached: the cursor then
  // stands on the nearest accepted row, but the move asked for found none.
  while (move(!backward)) {
    if (record_filter_(row_.values)) return true;
  }
  (backward ? bof_ : eof_) = true;
  while (move(backward)) {
    if (record_filter_(row_.values)) return false;
  }
  return false;
}

bool TZNTLocalCursor::First() {
  return Frame(op::FirstRow, false, [&] {
    TZNTCursorIndexNavigator* nav = ActiveNavigator();
    // Each move navigates in the active order and then steps over rows the record test rejects.
    // Last and Prior step toward the start.
    Arrive(nav ? nav->First() : physical_.First());
    return StepOverRejected(false);
  });
}

bool TZNTLocalCursor::Last() {
  return Frame(op::LastRow, true, [&] {
    TZNTCursorIndexNavigator* nav = ActiveNavigator();
    Arrive(nav ? nav->Last() : physical_.Last());
    return StepOverRejected(true);
  });
}

bool TZNTLocalCursor::Next() {
  return Frame(op::NextRow, false, [&] {
    TZNTCursorIndexNavigator* nav = ActiveNavigator();
    Arrive(nav ? nav->Next() : physical_.Next());
    return StepOverRejected(false);
  });
}

bool TZNTLocalCursor::Prior() {
  return Frame(op::PriorRow, true, [&] {
    TZNTCursorIndexNavigator* nav = ActiveNavigator();
    Arrive(nav ? nav->Prior() : physical_.Prior());
    return StepOverRejected(true);
  });
}

bool TZNTLocalCursor::SetToRow(uint32_t row_number) {
  return Frame(op::SetToRow, false, [&] {
    // The row is read by number; with an index active, the index navigator is then seeked to the
    // row's key so the next move follows index order from this row.
    if (!physical_.SetToRow(row_number) || !ReadRow(row_number)) return false;
    if (TZNTCursorIndexNavigator* nav = ActiveNavigator())
      nav->Seek(ValuesAt(row_.values, table_.IndexColumnPositions(nav->Index())),
                !nav->IsPrimary(), row_.row_id);
    return StepOverRejected(false);
  });
}

bool TZNTLocalCursor::SetToSequence(uint32_t s) {
  return Frame(op::SetToSequence, false, [&] {
    TZNTCursorIndexNavigator* nav = ActiveNavigator();
    // With filters active, the index navigator is given the admitted count, not the table's row
    // count.
    const uint32_t count = filtered_ ? admitted_.Count() : table_.RowCount();
    Arrive(nav ? nav->GoToSequence(s, count) : physical_.GoToSequence(s));
    return StepOverRejected(false);
  });
}

bool TZNTLocalCursor::Bof() const noexcept {
  // ActiveNavigator may create the navigator and attach the bitmap, hence the const_cast.
  auto* self = const_cast<TZNTLocalCursor*>(this);
  TZNTCursorIndexNavigator* nav = self->ActiveNavigator();
  return bof_ || (nav ? nav->Position() : physical_.Position()) == TZNTNavPosition::BeforeFirst;
}

bool TZNTLocalCursor::Eof() const noexcept {
  auto* self = const_cast<TZNTLocalCursor*>(this);
  TZNTCursorIndexNavigator* nav = self->ActiveNavigator();
  return eof_ || (nav ? nav->Position() : physical_.Position()) == TZNTNavPosition::AfterLast;
}

uint32_t TZNTLocalCursor::RowCount() {
  // Rows rejected by record_filter_ are still counted; only the bitmap narrows the count.
  return Frame(op::None, false, [&] { return filtered_ ? admitted_.Count() : table_.RowCount(); });
}

uint32_t TZNTLocalCursor::TotalRowCount() {
  return Frame(op::None, false, [&] { return table_.RowCount(); });
}

void TZNTLocalCursor::GetCurrentRow(TZNTValues& row, bool lock) {
  try {
    // The row number is captured before the Read scope, so a move made by Revalidate shows as a
    // different number and raises RowNotVisible.
    const uint32_t n = row_.row_number;
    if (n == 0) RaiseZNTError(err::RowNotVisible, {TableKindWord(), table_.Name()});
    bool locked_now = false;
    if (lock) {
      // Taken before the Read lock: waiting for another session's row must
      // not keep its writers out of the table meanwhile.
      const TZNTRowLock* held = table_.RowLock(n);
      // Tables that do not lock rows for editing only check that the row id and version still
      // match. Otherwise the row is locked unless this cursor holds it already, and locked_now
      // records that this call took the lock.
      if (!table_.LocksRowsForEditing())
        table_.CheckRow(n, row_.row_id, false, row_.version);
      else if (held == nullptr || held->owner != this)
        locked_now = table_.LockRowForChange(this, n, row_.row_id, row_.version);
    }
    try {
      TZNTTableManager::TReadScope scope(table_);
      // Reset here so that a later Refresh reports only changes made after this read.
      changed_ = false;
      Revalidate();
      if (row_.row_number != n || row_.status != 0 || !ReadRow(n) ||
          (filtered_ && !admitted_.Test(n)))
        RaiseZNTError(err::RowNotVisible, {TableKindWord(), table_.Name()});
    } catch (...) {
      // Drops this cursor's edit locks when this call took the lock, so a failed read leaves no
      // new lock behind.
      if (locked_now) table_.DropEditLocks(this);
      throw;
    }
    // A row shorter than the table's is replaced by a fresh full row before the copy.
    if (row.Count() < row_.values.Count()) row = table_.NewRow();
    CopyRow(row_.values, row);
  } catch (...) {
    LogFailure(op::GetCurrentRow);
    throw;
  }
}

TZNTValues TZNTLocalCursor::InitializeRow() {
  try {
    return table_.NewRow();
  } catch (...) {
    LogFailure(op::InitializeRow);
    throw;
  }
}

template <class F>
void TZNTLocalCursor::Change(int operation, const TZNTValues* check_row, F&& change) {
  try {
    // Checked before any scope or lock is taken.
    if (read_only_)
      RaiseZNTError(err::Cursor, {name_, "An attempt was made to update a read-only cursor"});
    {
      TZNTTableManager::TReadScope scope(table_);
      Revalidate();
      // With constrained_ set, every active filter must admit the row about to be written. Row
      // number 0 is passed because an inserted row has no number yet, and record_filter_ is not
      // consulted.
      if (constrained_ && check_row != nullptr) {
        for (const auto& f : filters_) {
          if (f && f->Active() && !f->AdmitsRow(0, *check_row))
            RaiseZNTError(err::CursorConstraint, {});
        }
      }
    }
    // The change takes the table's locks itself: Read must not be held.
    change();
    ZNT_CHECK_INVARIANTS(CheckAfterOperation());
  } catch (...) {
    LogFailure(operation);
    throw;
  }
}

void TZNTLocalCursor::OneRowChanged(uint32_t row_number, const TZNTValues* row) {
  TZNTTableManager::TReadScope scope(table_);
  // Only this cursor's change happened since it last looked: its bitmaps
  // need that one row; anything else means a rebuild.
  const bool only_ours = table_.CounterBeforeLastChange() == seen_counter_;
  seen_counter_ = table_.ChangeCounter();
  if (!only_ours) {
    RebuildBitmaps();
  } else if (filtered_) {
    // A deleted row's bit is cleared in admitted_ and in every filter's rows, active or not.
    if (row == nullptr) {
      admitted_.Clear(row_number);
      for (const auto& f : filters_)
        if (f) f->Rows().Clear(row_number);
    } else {
      // Example: filter A admits the row and filter B rejects it. A's bit is set, B's is cleared,
      // and admitted_ ends cleared, because any rejecting filter removes the row.
      admitted_.Set(row_number);
      for (const auto& f : filters_) {
        if (!f || !f->Active()) continue;
        if (f->AdmitsRow(row_number, *row)) {
          f->Rows().Set(row_number);
        } else {
          f->Rows().Clear(row_number);
          admitted_.Clear(row_number);
        }
      }
    }
  }
  if (row == nullptr) {
    // A deleted row: in index order its key finds the entry that followed it.
    Resynchronize();
    return;
  }
  ReadRow(row_number);
  if (filtered_ && !admitted_.Test(row_number)) {
    // The change took the row out of this cursor's view: as for a deleted
    // row, the next admitted row takes its place, so a walk that changes
    // rows as it goes (reconciling a statement, applying due repeats)
    // meets every row once.
    Resynchronize();
    return;
  }
  // The row stays visible: both navigators are moved onto it, and the index navigator is moved to
  // the row's new key, so the cursor follows an updated row to its new place in index order.
  physical_.SetToRow(row_number);
  if (TZNTCursorIndexNavigator* nav = ActiveNavigator())
    nav->Seek(ValuesAt(row_.values, table_.IndexColumnPositions(nav->Index())), !nav->IsPrimary(),
              row_.row_id);
}

void TZNTLocalCursor::InsertRow(TZNTValues& row) {
  // The new row goes through the constraint check. Once inserted, OneRowChanged makes it the
  // current row when this cursor's filters admit it.
  Change(op::InsertRow, &row, [&] {
    const uint32_t n = table_.Insert(row);
    // 0: an ERROR trigger handled a failed insert; no row was added.
    if (n != 0) OneRowChanged(n, &row);
  });
}

template <class F>
void TZNTLocalCursor::ChangeCurrent(int operation, const TZNTValues* check_row, F&& change) {
  // The row the caller edited, as it saw it: the frame may move the cursor
  // when another session deleted the row, and the change must not follow.
  const uint32_t n = row_.row_number;
  // The row id and version are later passed to LockRowForChange together with the row number.
  const int32_t row_id = row_.row_id, version = row_.version;
  const bool live = row_.status == 0;
  Change(operation, check_row, [&] {
    // Raised inside Change, so the failure is logged with this operation.
    if (n == 0 || !live) RaiseZNTError(err::RowDeleted, {TableKindWord(), table_.Name()});
    table_.LockRowForChange(this, n, row_id, version);
    try {
      change(n);
    } catch (...) {
      // A failed change drops all of this cursor's edit locks. On success, EndRowEdit is told
      // whether the table applied the change.
      table_.DropEditLocks(this);
      throw;
    }
    table_.EndRowEdit(this, n, table_.LastChangeApplied());
  });
}

void TZNTLocalCursor::UpdateRow(TZNTValues& row) {
  ChangeCurrent(op::UpdateRow, &row, [&](uint32_t n) {
    table_.Update(n, row);
    OneRowChanged(n, &row);
  });
}

void TZNTLocalCursor::DeleteRow() {
  ChangeCurrent(op::DeleteRow, nullptr, [&](uint32_t n) {
    table_.Delete(n);
    // When the table reports the delete was not applied, the cursor keeps its row and bitmaps
    // unchanged.
    if (!table_.LastChangeApplied()) return;
    // Status 1 first, so that in physical order Resynchronize leaves the cursor in the deleted
    // row's place.
    row_.status = 1;
    OneRowChanged(n, nullptr);
  });
}

void TZNTLocalCursor::CancelRow() {
  // Only tables that lock rows for editing hold edit locks to drop.
  if (table_.LocksRowsForEditing()) table_.DropEditLocks(this);
}

void TZNTLocalCursor::LockRow() {
  try {
    const uint32_t n = row_.row_number;
    // Needs a current row that was read successfully. Other sessions' deletes show up here only if
    // a frame has revalidated the cursor.
    if (n == 0 || row_.status != 0)
      RaiseZNTError(err::RowDeleted, {TableKindWord(), table_.Name()});
    table_.LockRow(this, n, row_.row_id, false, row_.version, true);
  } catch (...) {
    LogFailure(op::LockRow);
    throw;
  }
}

void TZNTLocalCursor::UnlockRow() {
  try {
    table_.UnlockRow(this, row_.row_number);
  } catch (...) {
    LogFailure(op::UnlockRow);
    throw;
  }
}

void TZNTLocalCursor::UnlockAllRows() {
  try {
    table_.UnlockAllRows(this);
  } catch (...) {
    LogFailure(op::UnlockAllRows);
    throw;
  }
}

int TZNTLocalCursor::AddFilter(std::unique_ptr<TZNTLocalFilter> filter) {
  // A handle is the slot's index. Dropped filters leave an empty slot, so handles are never reused
  // and stay valid for the other filters.
  filters_.push_back(std::move(filter));
  return static_cast<int>(filters_.size()) - 1;
}

TZNTLocalFilter& TZNTLocalCursor::Filter(int handle) const {
  // Raises for a negative handle, a handle past the end, or a dropped filter.
  if (handle < 0 || static_cast<size_t>(handle) >= filters_.size() || !filters_[handle])
    RaiseZNTError(err::Filter, {"The filter " + std::to_string(handle) + " does not exist"});
  return *filters_[handle];
}

int TZNTLocalCursor::CreateFilter(std::string_view text, const TZNTFilterOptions& options) {
  // Bitmaps are not rebuilt here; the filter changes which rows the cursor sees only once it is
  // active.
  return Frame(op::CreateFilter, false,
               [&] { return AddFilter(std::make_unique<TZNTExprFilter>(table_, text, options)); });
}

void TZNTLocalCursor::DropFilter(int handle) {
  Frame(op::DropFilter, false, [&] {
    const bool was_active = Filter(handle).Active();
    // Cleared before the reset, so RebuildBitmaps never puts a freed filter at the end of the
    // chain.
    if (filters_[handle].get() == last_filter_) last_filter_ = nullptr;
    filters_[handle].reset();
    // Dropping an inactive filter leaves the admitted rows as they are.
    if (was_active) {
      RebuildBitmaps();
      Resynchronize();
    }
    return 0;
  });
}

void TZNTLocalCursor::ActivateFilter(int handle) {
  Frame(op::ActivateFilter, false, [&] {
    TZNTLocalFilter& f = Filter(handle);
    if (f.Active()) return 0;
    f.SetActive(true);
    try {
      RebuildBitmaps();
    } catch (...) {
      f.SetActive(false);
      RebuildBitmaps();
      throw;
    }
    Resynchronize();
    return 0;
  });
}

void TZNTLocalCursor::DeactivateFilter(int handle) {
  Frame(op::DeactivateFilter, false, [&] {
    TZNTLocalFilter& f = Filter(handle);
    if (!f.Active()) return 0;
    f.SetActive(false);
    RebuildBitmaps();
    Resynchronize();
    return 0;
  });
}

bool TZNTLocalCursor::Refresh() {
  // Frame's revalidation sets changed_ when the table changed or its cache was dropped since the
  // cursor last looked; the result reports that.
  return Frame(op::RefreshCursor, false, [&] { return changed_; });
}

void TZNTLocalCursor::Flush() {
  try {
    table_.Flush();
  } catch (...) {
    LogFailure(op::FlushCursor);
    throw;
  }
}

void TZNTLocalCursor::CheckAfterOperation() {
#if ZNT_INVARIANT_CHECKS
  // Cheap checks after each operation, compiled only with ZNT_INVARIANT_CHECKS.
  bool any = false;
  for (const auto& f : filters_) any = any || (f && f->Active());
  assert(any == filtered_ && "filtered exactly when a filter is active");
  if (filtered_) admitted_.CheckInvariants();
  if (row_.row_number != 0 && row_.status == 0) {
    TZNTCursorIndexNavigator* nav = ActiveNavigator();
    assert((nav ? nav->RowNumber() : physical_.RowNumber()) == row_.row_number &&
           "the current row is the navigator's row");
  }
#endif
}

void TZNTLocalCursor::CheckInvariants() {
#if ZNT_INVARIANT_CHECKS
  // Heavier than CheckAfterOperation: it rebuilds the bitmaps from the filters and requires the
  // result to equal the bitmap kept incrementally by OneRowChanged.
  TZNTTableManager::TReadScope scope(table_);
  bool any = false;
  for (const auto& f : filters_) any = any || (f && f->Active());
  assert(any == filtered_);
  if (filtered_) {
    const TZNTBitmap kept = admitted_;
    RebuildBitmaps();
    assert(kept == admitted_ && "the admitted rows are what the filters admit now");
  }
  if (row_.row_number != 0 && row_.status == 0) {
    TZNTCursorIndexNavigator* nav = ActiveNavigator();
    assert((nav ? nav->RowNumber() : physical_.RowNumber()) == row_.row_number);
  }
#endif
}

// ---------------------------------------------------------------------------
// TZNTIndexedLocalCursor

TZNTIndexedLocalCursor::TZNTIndexedLocalCursor(TZNTTableManager& table, std::string name,
                                               bool read_only, TZNTLocalSessionManager* session)
    : TZNTLocalCursor(table, std::move(name), read_only, session) {
  // One slot per index spec; a navigator is made only when its index is first used.
  navigators_.resize(table.IndexSpecs().size());
  range_handle_ = AddFilter(std::make_unique<TZNTRangeFilter>(table));
  sequence_handle_ = AddFilter(std::make_unique<TZNTSequenceRangeFilter>(table));
  // The sequence filter goes last in every chain, so sequence numbers count only rows that all the
  // other filters admit.
  last_filter_ = &Filter(sequence_handle_);
  for (size_t i = 0; i < table.IndexSpecs().size(); ++i) {
    // The first index spec of kind 1 becomes active. If there is none, active_ keeps its initial
    // value.
    if (table.IndexSpecs()[i].kind == 1) {
      active_ = static_cast<int>(i);
      break;
    }
  }
}

TZNTIndexedLocalCursor::~TZNTIndexedLocalCursor() = default;

TZNTCursorIndexNavigator& TZNTIndexedLocalCursor::Navigator(size_t index) {
  // Created on first use and kept for the cursor's lifetime.
  if (!navigators_[index])
    navigators_[index] = std::make_unique<TZNTCursorIndexNavigator>(table_, index);
  return *navigators_[index];
}

TZNTCursorIndexNavigator* TZNTIndexedLocalCursor::ActiveNavigator() noexcept {
  if (active_ < 0) return nullptr;
  TZNTCursorIndexNavigator& nav = Navigator(static_cast<size_t>(active_));
  // The bitmap is attached again on every call, so a navigator made or switched to later sees the
  // current filter state.
  nav.SetAdmitted(filtered_ ? &admitted_ : nullptr);
  return &nav;
}

int TZNTIndexedLocalCursor::IndexNamed(std::string_view name) const {
  return table_.IndexPosition(name);
}

void TZNTIndexedLocalCursor::SetActiveIndex(int index) {
  Frame(op::SetActiveIndex, false, [&] {
    // -1 selects physical order; any other value must be an existing index.
    if (index < -1 || index >= static_cast<int>(navigators_.size()))
      RaiseZNTError(err::DoesNotExist, {"index", std::to_string(index)});
    if (index == active_) return 0;
    // The old order's navigator range is cancelled so it does not limit a later return to that
    // index.
    if (TZNTCursorIndexNavigator* old = ActiveNavigator()) old->CancelRange();
    TZNTLocalFilter& range = Filter(range_handle_);
    TZNTLocalFilter& sequence = Filter(sequence_handle_);
    const bool rebuild = range.Active() || sequence.Active();
    // A key range belongs to the order it was set in.
    range.SetActive(false);
    active_ = index;
    // The stored first and last sequence numbers are applied again, now counted in the new order.
    if (sequence.Active()) {
      auto& s = static_cast<TZNTSequenceRangeFilter&>(sequence);
      s.SetRange(active_, first_sequence_, last_sequence_);
    }
    if (rebuild) RebuildBitmaps();
    Resynchronize();
    return 0;
  });
}

TZNTValues TZNTIndexedLocalCursor::Bookmark() const {
  TZNTValues bookmark;
  VisitBookmark([&](const TZNTValue& v) {
    // Each value's kind and name are kept, along with its contents or NULL.
    TZNTValue& copy = bookmark.AddContained(v.DataType(), v.Kind(), v.Name());
    if (v.IsNull())
      copy.SetNull();
    else
      copy.Assign(v);
  });
  return bookmark;
}

void TZNTIndexedLocalCursor::VisitBookmark(
    const std::function<void(const TZNTValue&)>& visit) const {
  auto* self = const_cast<TZNTIndexedLocalCursor*>(this);
  TZNTCursorIndexNavigator* nav = self->ActiveNavigator();
  // In physical order, the bookmark is a single integer holding the row number.
  if (nav == nullptr) {
    TZNTContainedValue number(TZNTDataType::Of(TZNTTypeCode::Integer));
    number.SetInteger(static_cast<int32_t>(row_.row_number));
    visit(number);
    return;
  }
  for (size_t p : table_.IndexColumnPositions(nav->Index())) visit(row_.values[p]);
  // Key values alone may not be unique in a non-primary index, so __RowID is added. For example, a
  // row whose key is (7) with row id 40 gets the bookmark (7, 40).
  if (!nav->IsPrimary()) {
    TZNTContainedValue rowid(TZNTDataType::Of(TZNTTypeCode::Integer), TZNTValueKind::Column,
                             "__RowID");
    rowid.SetInteger(row_.row_id);
    visit(rowid);
  }
}

bool TZNTIndexedLocalCursor::SetToBookmark(const TZNTValues& bookmark) {
  return Frame(op::SetToRowBookmark, false, [&] {
    TZNTCursorIndexNavigator* nav = ActiveNavigator();
    if (nav == nullptr) {
      // An empty bookmark gives row 0, which is no row. If the row cannot be read, the cursor
      // moves on to the next row and the call returns false.
      const uint32_t n = bookmark.Empty() ? 0 : static_cast<uint32_t>(bookmark[0].AsBigInt());
      if (physical_.SetToRow(n) && ReadRow(n)) return true;
      Arrive(physical_.Next());
      return false;
    }
    const size_t keys = nav->KeyColumns();
    TZNTValues key;
    for (size_t i = 0; i < keys && i < bookmark.Count(); ++i) {
      TZNTValue& v = key.AddContained(bookmark[i].DataType());
      if (bookmark[i].IsNull())
        v.SetNull();
      else
        v.Assign(bookmark[i]);
    }
    // The row id takes part only for a non-primary index, and only when the bookmark holds a value
    // after the key columns.
    const bool with_rowid = !nav->IsPrimary() && bookmark.Count() > keys;
    const int32_t rowid = with_rowid ? static_cast<int32_t>(bookmark[keys].AsBigInt()) : 0;
    const bool exact = nav->Seek(key, with_rowid, rowid);
    Arrive(nav->Position() == TZNTNavPosition::OnRow);
    // True only for an exact match that was also read. Otherwise the cursor stands on the entry
    // the seek reached, if any.
    return exact && row_.row_number != 0;
  });
}

bool TZNTIndexedLocalCursor::SetToRowValues(const TZNTValues& row) {
  return Frame(op::SetToRowValues, false, [&] {
    TZNTCursorIndexNavigator* nav = ActiveNavigator();
    if (nav == nullptr) {
      RaiseZNTError(err::Locate, {"There is no active index to search"});
    }
    const int kind = table_.IndexSpecs()[nav->Index()].kind;
    // For index kinds 0, 2 and 3, the seek also uses a row id, read from the row's first value. A
    // NULL there seeks with 0.
    const bool with_rowid = kind == 0 || kind == 2 || kind == 3;
    const int32_t rowid =
        with_rowid && !row[0].IsNull() ? static_cast<int32_t>(row[0].AsBigInt()) : 0;
    const bool exact =
        nav->Seek(ValuesAt(row, table_.IndexColumnPositions(nav->Index())), with_rowid, rowid);
    Arrive(nav->Position() == TZNTNavPosition::OnRow);
    return exact && row_.row_number != 0;
  });
}

bool TZNTIndexedLocalCursor::RowMatches(const TZNTValues& row, const std::vector<size_t>& columns,
                                        const TZNTValues& values, bool case_insensitive,
                                        bool partial) const {
  // Only the first min(columns, values) pairs are compared, and a NULL matches only a NULL.
  for (size_t k = 0; k < columns.size() && k < values.Count(); ++k) {
    const TZNTValue& a = row[columns[k]];
    const TZNTValue& b = values[k];
    if (a.IsNull() || b.IsNull()) {
      if (a.IsNull() != b.IsNull()) return false;
      continue;
    }
    // The flag decides the case rule for text, whatever the column's own.
    uint32_t collation = a.DataType().collation & ~kCollationCaseInsensitive;
    if (case_insensitive) collation |= kCollationCaseInsensitive;
    size_t limit = std::string_view::npos;
    // Only the last given value can be partial. For example, "Sm" against a text column compares
    // two characters, so it matches "Smith".
    if (partial && k + 1 == values.Count() && a.DataType().IsCharacter())
      limit = b.AsString().size();
    if (CompareValuesCollated(a, b, collation, limit) != 0) return false;
  }
  return true;
}

bool TZNTIndexedLocalCursor::FindKey(const TZNTValues& key, bool partial, bool case_insensitive) {
  return Frame(op::FindRowByKey, false, [&] {
    TZNTCursorIndexNavigator* nav = ActiveNavigator();
    if (nav == nullptr) RaiseZNTError(err::Locate, {"There is no active index to search"});
    // The seek stops on the key or the entry after it, so the row reached is compared again on the
    // key's leading index columns.
    nav->Seek(key, false, 0, PrefixOf(key, partial));
    if (!Arrive(nav->Position() == TZNTNavPosition::OnRow)) return false;
    std::vector<size_t> columns(table_.IndexColumnPositions(nav->Index()));
    columns.resize(std::min(columns.size(), key.Count()));
    return RowMatches(row_.values, columns, key, case_insensitive, partial);
  });
}

int TZNTIndexedLocalCursor::LocateIndex(const std::vector<std::string>& columns,
                                        bool case_insensitive) const {
  const std::vector<TZNTTableIndexSpec>& specs = table_.IndexSpecs();
  for (size_t i = 0; i < specs.size(); ++i) {
    const TZNTTableIndexSpec& index_def = specs[i];
    // An index fits when its leading columns are exactly the named ones, in order. Its text
    // columns must also have the requested case rule. Text indexes and an empty column list never
    // fit, and -1 means scan.
    if (index_def.IsText() || index_def.columns.size() < columns.size() || columns.empty()) continue;
    bool fits = true;
    for (size_t k = 0; k < columns.size() && fits; ++k) {
      const TZNTTableKeyColumn& c = index_def.columns[k];
      fits = ZNTSameText(c.name, columns[k]);
      if (fits && c.type.IsCharacter())
        fits = ((c.type.collation & kCollationCaseInsensitive) != 0) == case_insensitive;
    }
    if (fits) return static_cast<int>(i);
  }
  return -1;
}

bool TZNTIndexedLocalCursor::Locate(const std::vector<std::string>& columns,
                                    const TZNTValues& values, bool case_insensitive,
                                    bool partial) {
  return Frame(op::LocateRow, false, [&] {
    std::vector<size_t> positions;
    for (const std::string& name : columns) {
      const TZNTColumn* c = table_.Table().columns.Find(name);
      // Hidden columns cannot be searched and are reported as missing.
      if (c == nullptr || c->Hidden())
        RaiseZNTError(err::Locate, {"The column " + name + " does not exist"});
      positions.push_back(static_cast<size_t>(table_.Table().columns.IndexOf(*c)));
    }
    uint32_t found = 0;
    TZNTValues candidate = table_.NewRow();
    const int index = LocateIndex(columns, case_insensitive);
    if (index >= 0) {
      TZNTCursorIndexNavigator& nav = Navigator(static_cast<size_t>(index));
      nav.SetAdmitted(filtered_ ? &admitted_ : nullptr);
      // The chosen index need not be the active one, and only the first entry at or after the
      // values is tested.
      nav.Seek(values, false, 0, PrefixOf(values, partial));
      if (nav.Position() == TZNTNavPosition::OnRow &&
          table_.ReadRowInScope(nav.RowNumber(), candidate) &&
          RowMatches(candidate, positions, values, case_insensitive, partial))
        found = nav.RowNumber();
    } else {
      // Without a fitting index, admitted rows are scanned in physical order and the first match
      // wins.
      TZNTCursorRowsetNavigator scan(table_);
      scan.SetAdmitted(filtered_ ? &admitted_ : nullptr);
      for (bool more = scan.First(); more; more = scan.Next()) {
        if (table_.ReadRowInScope(scan.RowNumber(), candidate) &&
            RowMatches(candidate, positions, values, case_insensitive, partial)) {
          found = scan.RowNumber();
          break;
        }
      }
    }
    // Not found: the cursor stays where it was.
    if (found == 0 || !ReadRow(found)) return false;
    physical_.SetToRow(found);
    // The active index navigator is aligned to the found row by its key. The match is checked
    // again on the row the cursor finally stands on.
    Resynchronize();
    return row_.row_number != 0 && RowMatches(row_.values, positions, values, case_insensitive,
                                              partial);
  });
}

void TZNTIndexedLocalCursor::SetRange(const TZNTValues& start, const TZNTValues& end) {
  Frame(op::SetRange, false, [&] {
    TZNTCursorIndexNavigator* nav = ActiveNavigator();
    if (nav == nullptr) RaiseZNTError(err::Locate, {"There is no active index for a range"});
    // The navigator limits walks to the key range, and the range filter applies the same bounds to
    // admitted_ so counts and sequence numbers agree with them.
    nav->SetRange(start, end);
    auto& range = static_cast<TZNTRangeFilter&>(Filter(range_handle_));
    range.SetRange(nav->Index(), start, end);
    range.SetActive(true);
    RebuildBitmaps();
    Resynchronize();
    return 0;
  });
}

void TZNTIndexedLocalCursor::CancelRange() {
  Frame(op::CancelRange, false, [&] {
    // The navigator's range is cleared even when the range filter is already inactive.
    if (TZNTCursorIndexNavigator* nav = ActiveNavigator()) nav->CancelRange();
    TZNTLocalFilter& range = Filter(range_handle_);
    if (range.Active()) {
      range.SetActive(false);
      RebuildBitmaps();
      Resynchronize();
    }
    return 0;
  });
}

void TZNTIndexedLocalCursor::SetSequenceRange(uint32_t first, uint32_t last) {
  Frame(op::SetSequenceRange, false, [&] {
    // Stored so that SetActiveIndex can apply the same range to a new index order.
    first_sequence_ = first;
    last_sequence_ = last;
    auto& sequence = static_cast<TZNTSequenceRangeFilter&>(Filter(sequence_handle_));
    sequence.SetRange(active_, first, last);
    sequence.SetActive(true);
    RebuildBitmaps();
    Resynchronize();
    return 0;
  });
}

void TZNTIndexedLocalCursor::CancelSequenceRange() {
  Frame(op::CancelSequenceRange, false, [&] {
    // The stored first and last numbers are kept; only the filter is switched off.
    TZNTLocalFilter& sequence = Filter(sequence_handle_);
    if (sequence.Active()) {
      sequence.SetActive(false);
      RebuildBitmaps();
      Resynchronize();
    }
    return 0;
  });
}

}  // namespace znt
