/*
 * Two cursor navigators over a table: one steps through row numbers, asking either the
 * admitted-rows bitmap or the table's live-row scan for the next or prior row, and the other wraps
 * an index navigator and skips entries whose row the bitmap does not admit. Both keep a position
 * (before the first, on a row, after the last) that every move updates. A move that finds nothing
 * leaves the navigator at the end it ran off. Index methods that encode keys select this
 * navigator's index in the table's shared index manager first.
 */
#include "local/zntnavigate.h"

#include "local/zntrow.h"

namespace znt {

// ---------------------------------------------------------------------------
// Physical order

TZNTCursorRowsetNavigator::TZNTCursorRowsetNavigator(TZNTTableManager& table) : table_(table) {}

void TZNTCursorRowsetNavigator::SetBeforeFirst() noexcept {
  position_ = TZNTNavPosition::BeforeFirst;
  row_ = 0;
}

void TZNTCursorRowsetNavigator::SetAfterLast() noexcept {
  position_ = TZNTNavPosition::AfterLast;
  row_ = 0;
}

// A zero row number means the search found nothing; the position is then left for the caller to
// set to the end it ran off.
bool TZNTCursorRowsetNavigator::Land(uint32_t row) {
  if (row == 0) return false;
  position_ = TZNTNavPosition::OnRow;
  row_ = row;
  return true;
}

bool TZNTCursorRowsetNavigator::Move(bool forward) {
  // The place to search from: one past the current (or vanished) row, or an
  // end.
  uint32_t from;
  if (position_ == TZNTNavPosition::BeforeFirst) {
    if (!forward) return false;
    from = 0;
  } else if (position_ == TZNTNavPosition::AfterLast) {
    if (forward) return false;
    // Searching back from the limit makes the scan start at limit - 1, the highest row number.
    from = table_.RowNumberLimit();
  } else {
    from = row_;
  }
  uint32_t found = 0;
  if (admitted_ != nullptr) {
    if (forward)
      found = admitted_->Next(from);
    else if (from > 1)
      found = admitted_->Prior(from);
  } else {
    found = table_.ScanLiveInScope(forward ? from + 1 : from - 1, forward);
  }
  if (Land(found)) return true;
  if (forward)
    SetAfterLast();
  else
    SetBeforeFirst();
  return false;
}

bool TZNTCursorRowsetNavigator::First() {
  SetBeforeFirst();
  return Move(true);
}

bool TZNTCursorRowsetNavigator::Last() {
  SetAfterLast();
  return Move(false);
}

bool TZNTCursorRowsetNavigator::Next() { return Move(true); }

bool TZNTCursorRowsetNavigator::Prior() { return Move(false); }

void TZNTCursorRowsetNavigator::StandOn(uint32_t row_number) noexcept {
  if (row_number == 0) {
    SetBeforeFirst();
    return;
  }
  position_ = TZNTNavPosition::OnRow;
  row_ = row_number;
}

bool TZNTCursorRowsetNavigator::SetToRow(uint32_t row_number) {
  bool counts = false;
  // Row 0 and numbers at or past the table's limit never count.
  if (row_number != 0 && row_number < table_.RowNumberLimit()) {
    if (admitted_ != nullptr) {
      counts = admitted_->Test(row_number);
    } else {
      counts = table_.IsLiveInScope(row_number);
    }
  }
  // A row that does not count still marks the place: Next goes on after it.
  position_ = TZNTNavPosition::OnRow;
  row_ = row_number;
  if (!counts) {
    // Row 0 cannot mark a place, so it falls back to before the first.
    if (row_number == 0) SetBeforeFirst();
    return false;
  }
  return true;
}

bool TZNTCursorRowsetNavigator::GoToSequence(uint32_t s) {
  // A sequence of 0 is taken as the first row.
  if (s == 0) s = 1;
  if (admitted_ != nullptr) {
    const uint32_t count = admitted_->Count();
    if (s > count) return Last();
    // Step from the nearer end.
    if (s <= count - s + 1) {
      uint32_t row = admitted_->First();
      for (uint32_t i = 1; i < s; ++i) row = admitted_->Next(row);
      return Land(row);
    }
    uint32_t row = admitted_->Last();
    for (uint32_t i = count; i > s; --i) row = admitted_->Prior(row);
    return Land(row);
  }
  // Without a bitmap the rows are counted from the start; when they run out it stands on the last
  // row through Last().
  if (!First()) return false;
  for (uint32_t i = 1; i < s; ++i) {
    if (!Next()) return Last();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Index order

TZNTCursorIndexNavigator::TZNTCursorIndexNavigator(TZNTTableManager& table, size_t index)
    : table_(table), index_(index), nav_(table.IndexManager(), index, &table.Rows()) {}

bool TZNTCursorIndexNavigator::IsPrimary() const noexcept {
  return table_.IndexSpecs()[index_].kind == 1;
}

size_t TZNTCursorIndexNavigator::KeyColumns() const noexcept {
  return table_.IndexSpecs()[index_].columns.size();
}

TZNTValues TZNTCursorIndexNavigator::TypedKey(const TZNTValues& values) const {
  const TZNTTableIndexSpec& index_def = table_.IndexSpecs()[index_];
  TZNTValues key;
  // Values past the key's column count are dropped; fewer values make a key over the leading
  // columns only.
  for (size_t i = 0; i < values.Count() && i < index_def.columns.size(); ++i) {
    TZNTValue& v = key.AddContained(index_def.columns[i].type, TZNTValueKind::Column,
                                    index_def.columns[i].name, true);
    if (values[i].IsNull())
      v.SetNull();
    else
      v.Assign(values[i]);
  }
  return key;
}

void TZNTCursorIndexNavigator::SetRange(const TZNTValues& start, const TZNTValues& end) {
  TZNTIndexManager& mgr = table_.IndexManager();
  // The index manager is shared by the table's indexes, so this index must be selected before
  // encoding.
  mgr.SelectIndex(index_);
  TZNTIndexKeyValue s, e;
  mgr.EncodeKey(TypedKey(start), 0, s);
  mgr.EncodeKey(TypedKey(end), 0, e);
  nav_.SetRange(s, e);
}

void TZNTCursorIndexNavigator::CancelRange() noexcept { nav_.CancelRange(); }

bool TZNTCursorIndexNavigator::Counts() const {
  if (!nav_.HasEntry()) return false;
  // With no bitmap every entry counts.
  return admitted_ == nullptr || admitted_->Test(nav_.RowNumber());
}

bool TZNTCursorIndexNavigator::Settle(bool found, bool forward) {
  while (found && !Counts()) found = forward ? nav_.Next() : nav_.Prior();
  if (found) {
    position_ = TZNTNavPosition::OnRow;
    return true;
  }
  position_ = forward ? TZNTNavPosition::AfterLast : TZNTNavPosition::BeforeFirst;
  return false;
}

bool TZNTCursorIndexNavigator::First() { return Settle(nav_.First(), true); }

void TZNTCursorIndexNavigator::VisitEntries(const std::function<bool(uint32_t)>& visit) {
  position_ = TZNTNavPosition::AfterLast;
  // Rows the bitmap leaves out answer true without reaching `visit`.
  nav_.VisitEntries([&](uint32_t row) {
    return (admitted_ != nullptr && !admitted_->Test(row)) || visit(row);
  });
}

bool TZNTCursorIndexNavigator::Last() { return Settle(nav_.Last(), false); }

bool TZNTCursorIndexNavigator::Next() {
  if (position_ == TZNTNavPosition::AfterLast) return false;
  // From before the first, Next is First, so a fresh navigator can be walked with Next alone.
  if (position_ == TZNTNavPosition::BeforeFirst) return First();
  return Settle(nav_.Next(), true);
}

bool TZNTCursorIndexNavigator::Prior() {
  if (position_ == TZNTNavPosition::BeforeFirst) return false;
  if (position_ == TZNTNavPosition::AfterLast) return Last();
  return Settle(nav_.Prior(), false);
}

bool TZNTCursorIndexNavigator::Seek(const TZNTValues& values, bool with_rowid, int32_t rowid,
                                    size_t prefix) {
  TZNTIndexManager& mgr = table_.IndexManager();
  mgr.SelectIndex(index_);
  TZNTIndexKeyValue key;
  mgr.EncodeKey(TypedKey(values), with_rowid ? rowid : 0, key, prefix);
  // Whether the key matches is read from the entry Find landed on, before Settle may skip to a
  // later entry.
  const TZNTIndexFindResult r = nav_.Find(key, true);
  bool exact = r.positioned && r.compare == 0;
  if (exact && with_rowid) exact = nav_.RowIDValue() == rowid;
  // A key below the found entry's is exact only when the entry counts.
  if (!Settle(r.positioned, true)) return false;
  // If Settle moved past uncounted entries, the entry now under the navigator is compared with the
  // key again.
  if (exact) exact = nav_.CompareKey(key, key.columns) == 0 && (!with_rowid || RowID() == rowid);
  return exact;
}

bool TZNTCursorIndexNavigator::GoToSequence(uint32_t s, uint32_t count) {
  if (count == 0) {
    SetAfterLast();
    return false;
  }
  if (s == 0) s = 1;
  // A sequence past the count is clamped to the last counted entry.
  if (s > count) s = count;
  // With neither a bitmap nor a range, every entry counts and the underlying navigator finds the
  // position itself.
  if (admitted_ == nullptr && !nav_.HasRange()) return Settle(nav_.GoToSequence(s), true);
  // With count 10, s = 3 counts 3 forward; s = 9 counts 2 back from the end (10 - 9 + 1).
  const bool forward = s <= count - s + 1;
  if (!nav_.HasRange()) {
    // The admitted entries counted leaf by leaf: a register's middle page
    // is thousands of entries of other accounts away from either end.
    const uint32_t nth = forward ? s : count - s + 1;
    // Only entries whose row the bitmap admits are counted toward `nth`.
    if (nav_.GoToCounted(nth, forward, [&](uint32_t row) { return admitted_->Test(row); }))
      return Settle(true, forward);
    return forward ? Last() : First();
  }
  // With a key range the counted entries are stepped one by one from the nearer end.
  if (forward) {
    if (!First()) return false;
    for (uint32_t i = 1; i < s; ++i)
      if (!Next()) return Last();
    return true;
  }
  if (!Last()) return false;
  for (uint32_t i = count; i > s; --i)
    if (!Prior()) return First();
  return true;
}

}  // namespace znt
