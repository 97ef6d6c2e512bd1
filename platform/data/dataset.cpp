/*
 * Keeps a window of record buffers filled from storage and moves, edits, filters and searches
 * through it, telling attached data sources of each change through DataEvent. Each open dataset
 * holds buffer_count_ window buffers, one spare buffer that takes the next fetched row, and a work
 * buffer for scans that leave the window alone. state_ decides which buffer field reads and writes
 * reach through CurrentBuffer. The internal states point internal_buffer_ at a record that is
 * being calculated, filtered or keyed. Open binds fields to slots before it allocates buffers, and
 * most public operations first settle pending edits through CheckBrowseMode. When invariant checks
 * are on, the window's shape is verified after each outermost operation.
 */
#include "data/dataset.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <exception>

#include "base/zntcheck.h"

#include "data/datasource.h"
#include "data/dberror.h"
#include "data/indexdefs.h"

namespace fyn {

namespace {

constexpr const char* kClosedDataSet = "Cannot perform this operation on a closed dataset";
constexpr const char* kOpenDataSet = "Cannot perform this operation on an open dataset";
constexpr const char* kEmptyDataSet = "Cannot perform this operation on an empty dataset";
constexpr const char* kReadOnlyDataSet = "Cannot modify a read-only dataset";
// The %s messages get the field name through DatabaseErrorFmt.
constexpr const char* kFieldNotFound = "Field '%s' not found";
constexpr const char* kFieldReadOnly = "Field '%s' cannot be modified";
constexpr const char* kFieldRequired = "Field '%s' must have a value";
constexpr const char* kDuplicateField = "Duplicate field name '%s'";
// Refresh recognises a vanished row by comparing an error's text with this string, so errors with
// that meaning must carry exactly this text.
constexpr const char* kRecordNotFound = "Record not found";
constexpr const char* kNoLocateFields = "No fields specified for locate";
constexpr const char* kNoLookupFields = "No fields specified for lookup";
constexpr const char* kLocateValueCount = "Locate needs one value for each key field";

// These are the states in which the active buffer holds unposted changes; Close, Delete and
// CheckBrowseMode branch on them.
bool IsEditing(TDataSetState s) { return s == TDataSetState::Edit || s == TDataSetState::Insert; }

// Each of these states lasts for one call and points internal_buffer_ away from the window;
// SetFieldData lets read-only data fields be written in them.
bool IsInternalState(TDataSetState s) {
  return s == TDataSetState::SetKey || s == TDataSetState::CalcFields || s == TDataSetState::Filter;
}

// Field names match without regard to case, so "Name" and "NAME" clash in AddField.
bool SameName(const std::string& a, const std::string& b) { return CompareTextNoCase(a, b) == 0; }

// Storage types a field may bind to besides its own.
bool TypesCompatible(TFieldType field, TFieldType def) {
  // For example an Integer field may bind to an AutoInc definition and a FixedChar field to a
  // String one, but an Integer field never binds to a String definition.
  if (field == def) return true;
  auto integer = [](TFieldType t) { return t == TFieldType::Integer || t == TFieldType::AutoInc; };
  auto text = [](TFieldType t) { return t == TFieldType::String || t == TFieldType::FixedChar; };
  return (integer(field) && integer(def)) || (text(field) && text(def));
}

// A function-local static, so one handler is shared by every dataset; it starts empty, and then
// ReportException does nothing.
std::function<void(const std::exception&)>& ExceptionHandler() {
  static std::function<void(const std::exception&)> handler;
  return handler;
}

}  // namespace

const char* DataSetStateName(TDataSetState state) noexcept {
  switch (state) {
    case TDataSetState::Inactive:
      return "Inactive";
    case TDataSetState::Browse:
      return "Browse";
    case TDataSetState::Edit:
      return "Edit";
    case TDataSetState::Insert:
      return "Insert";
    case TDataSetState::SetKey:
      return "SetKey";
    case TDataSetState::CalcFields:
      return "CalcFields";
    case TDataSetState::Filter:
      return "Filter";
  }
  // Reached only for a value outside the enumeration.
  return "?";
}

// Raises the storage's read-ahead to the buffer window while the window is
// filled, and gives it back afterwards.
class TDataSet::TReadAheadScope {
 public:
  explicit TReadAheadScope(TDataSet& ds) : ds_(ds) {
    // Takes the larger of the two, so that filling the window reads it in one go; with a block
    // size of 10 and a window of 25 the read-ahead is 25 during the fill and 10 afterwards.
    ds_.SetReadAhead(std::max(ds_.block_read_size_, ds_.buffer_count_));
  }
  // Being a scoped object, it restores the block size on every exit, exceptions included.
  ~TReadAheadScope() { ds_.SetReadAhead(ds_.block_read_size_); }
  TReadAheadScope(const TReadAheadScope&) = delete;
  TReadAheadScope& operator=(const TReadAheadScope&) = delete;

 private:
  TDataSet& ds_;
};

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // Works on a copy, with the member already empty, so changes to sources_ made while a source
  // detaches do not disturb the loop.
  std::vector<TDataSource*> sources = sources_;
  sources_.clear();
  for (TDataSource* source : sources) source->DetachDataSet();
}

void TDataSet::SetExceptionHandler(std::function<void(const std::exception&)> handler) {
  ExceptionHandler() = std::move(handler);
}

void TDataSet::ReportException(const std::exception& e) noexcept {
  try {
    // Anything the handler itself throws is swallowed, so reporting never raises.
    if (ExceptionHandler()) ExceptionHandler()(e);
  } catch (...) {
  }
}

// ---- Invariants

#if ZNT_INVARIANT_CHECKS
namespace {

// Checks the dataset's invariants when the operation it guards returns,
// whichever way; an operation that raises reports its own error instead.
// Only the outermost operation on a dataset checks: one that another calls
// (First from SetFilter, Insert from Edit, any from an event handler) may
// return while its caller is still half way, the filter changed on the
// cursor and the window not yet rebuilt.
class TInvariantCheck {
 public:
  // raised_ is the count of exceptions in flight on entry; a different count at exit means the
  // operation is unwinding.
  explicit TInvariantCheck(const TDataSet& ds) : ds_(ds), raised_(std::uncaught_exceptions()) {
    // Only the first kDepth datasets are stored, but depth keeps counting so that the destructor's
    // decrement stays balanced.
    if (running_.depth < kDepth) running_.at[running_.depth] = &ds;
    ++running_.depth;
  }
  ~TInvariantCheck() {
    --running_.depth;
    // Past the deepest nesting kept, whether an outer operation runs on the
    // same dataset is not known: no check then.
    if (std::uncaught_exceptions() != raised_ || running_.depth >= kDepth) return;
    const TDataSet* const* begin = running_.at;
    const TDataSet* const* end = begin + running_.depth;
    // For example, with First called from SetFilter, First's check finds the same dataset in at[0]
    // and skips; SetFilter then checks at depth 0.
    if (std::find(begin, end, &ds_) == end) ds_.CheckInvariants();
  }
  TInvariantCheck(const TInvariantCheck&) = delete;
  TInvariantCheck& operator=(const TInvariantCheck&) = delete;

 private:
  // The datasets whose operations are under way on this thread, innermost
  // last. Plain data, so that it outlives the static objects whose
  // destructors close datasets at exit.
  static constexpr int kDepth = 32;
  struct TRunning {
    const TDataSet* at[kDepth];
    int depth;
  };
  static thread_local TRunning running_;

  const TDataSet& ds_;
  int raised_;
};

thread_local TInvariantCheck::TRunning TInvariantCheck::running_{};

}  // namespace

// Declares a guard for the rest of the enclosing function, so the check runs when that function
// returns.
#define FYN_CHECK_ON_RETURN() const TInvariantCheck invariant_check(*this)
#else
#define FYN_CHECK_ON_RETURN() ((void)0)
#endif

// Returns an empty string when every rule holds; otherwise it returns the first broken rule,
// prefixed with its number. An open dataset needs buffer_count_ window buffers plus the spare, and
// also a work buffer.
std::string TDataSet::VerifyInvariants() const {
  const int buffers = static_cast<int>(buffers_.size());
  if (Active()) {
    if (buffer_count_ < 1) return "1: an open window without a buffer";
    if (buffers != buffer_count_ + 1) return "1: the buffer list is not the window and its spare";
    if (!work_buffer_) return "1: no work buffer";
  } else if (buffers != 0) {
    return "1: buffers while closed";
  }
  // With buffer_count_ 3, record_count_ may be 0 to 3, and each filled buffer must hold exactly
  // slot_count_ values.
  if (record_count_ < 0 || record_count_ > buffer_count_)
    return "2: record count outside the window";
  for (int i = 0; i < record_count_; ++i) {
    if (static_cast<int>(buffers_[i]->values.size()) != slot_count_)
      return "2: record " + std::to_string(i) + " has not one value per slot";
  }
  // With no records, active_record_ must be 0, which ClearBuffers sets.
  if (record_count_ == 0 ? active_record_ != 0
                         : active_record_ < 0 || active_record_ >= record_count_)
    return "3: the active record is outside the records";
  // -1 means the storage cursor is not known to sit on any buffer; record_count_ names the spare.
  if (current_record_ < -1 || current_record_ > record_count_)
    return "4: the cursor's buffer is outside the records and the spare";
  if (!Active() && record_count_ != 0) return "5: records while closed";
  if (state_ == TDataSetState::Browse && record_count_ == 0 && !(bof_ && eof_))
    return "5: an empty window without Bof and Eof";
  if (IsEditing(state_) && record_count_ == 0) return "5: editing without a record";
  // CalculateFields and FilterRecord restore the earlier state before they return, so these states
  // never show between operations.
  if (state_ == TDataSetState::CalcFields || state_ == TDataSetState::Filter)
    return "6: an internal state outside an operation";
  // SetKey is the one internal state that lasts between operations, and only it may hold
  // internal_buffer_.
  if ((internal_buffer_ != nullptr) != (state_ == TDataSetState::SetKey))
    return "6: the internal buffer outside SetKey state";
  return {};
}

void TDataSet::CheckInvariants() const {
#if ZNT_INVARIANT_CHECKS
  const std::string broken = VerifyInvariants();
  // Printed before the assert, so the broken rule is still reported in builds where assert does
  // nothing.
  if (!broken.empty()) std::fprintf(stderr, "dataset invariant %s\n", broken.c_str());
  assert(broken.empty() && "TDataSet invariant");
#endif
}

// ---- Opening and closing

void TDataSet::Open() {
  FYN_CHECK_ON_RETURN();
  // Opening an open dataset does nothing.
  if (Active()) return;
  Fire(BeforeOpen, *this);
  try {
    InternalOpen();
    // Fields get their slots before any fetch, because Fetch sizes each buffer to slot_count_.
    BindFields();
    // A one-row window is allocated first; UpdateBufferCount then resizes it to what the attached
    // links ask for.
    AllocateBuffers(buffer_count_ > 0 ? buffer_count_ : 1);
    UpdateBufferCount();
    ApplyFilter();
    ClearBuffers();
    TReadAheadScope ahead(*this);
    InternalFirst();
    // GetNextRecord makes the first row active and GetNextRecords fills the rest of the window.
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    // Any failure releases the cursor, the field bindings and the buffers, so the dataset stays
    // closed, and then the error propagates.
    CloseCursor();
    throw;
  }
  // Set after the fill, because ActivateBuffers cleared Bof when the first row arrived.
  bof_ = true;
  SetState(TDataSetState::Browse);
  Fire(AfterOpen, *this);
  if (!IsEmpty()) Fire(AfterScroll, *this);
}

void TDataSet::Close() {
  FYN_CHECK_ON_RETURN();
  if (!Active()) return;
  Fire(BeforeClose, *this);
  // Unposted changes are discarded, not posted.
  if (IsEditing(state_)) InternalCancel();
  SetState(TDataSetState::Inactive);
  CloseCursor();
  Fire(AfterClose, *this);
}

void TDataSet::CloseCursor() noexcept {
  // Used on Open's failure path as well; it sets state_ directly rather than through SetState, so
  // it sends no UpdateState event.
  InternalClose();
  UnbindFields();
  buffers_.clear();
  work_buffer_.reset();
  internal_buffer_ = nullptr;
  ClearBuffers();
  modified_ = false;
  state_ = TDataSetState::Inactive;
}

void TDataSet::CheckActive() const {
  if (!Active()) throw EDatabaseError(kClosedDataSet);
}

void TDataSet::CheckInactive() const {
  if (Active()) throw EDatabaseError(kOpenDataSet);
}

// ---- Fields

TField& TDataSet::AddField(std::unique_ptr<TField> field) {
  // Fields can be added only while the dataset is closed. Each field belongs to one dataset, names
  // are unique without regard to case, and the dataset takes ownership.
  CheckInactive();
  if (!field) throw EDatabaseError("Cannot add a null field");
  if (field->dataset_ != nullptr) {
    DatabaseErrorFmt("Field '%s' already belongs to a dataset", field->FieldName());
  }
  if (FindField(field->FieldName())) DatabaseErrorFmt(kDuplicateField, field->FieldName());
  field->dataset_ = this;
  fields_.push_back(std::move(field));
  return *fields_.back();
}

TField& TDataSet::AddField(const std::string& name, TFieldType type, int size, TFieldKind kind) {
  return AddField(std::make_unique<TField>(name, type, size, kind));
}

void TDataSet::ClearFields() {
  CheckInactive();
  // Removes persistent fields as well.
  fields_.clear();
}

TField* TDataSet::FindField(const std::string& name) const {
  for (const auto& f : fields_) {
    if (SameName(f->FieldName(), name)) return f.get();
  }
  return nullptr;
}

TField& TDataSet::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (!f) DatabaseErrorFmt(kFieldNotFound, name);
  return *f;
}

void TDataSet::BindFields() {
  // Without any persistent Data field, a default field is made for each field def and placed ahead
  // of the persistent ones; default_field_ marks them so that UnbindFields removes them on close.
  bool persistent_data = std::any_of(fields_.begin(), fields_.end(),
                                     [](const auto& f) { return f->Kind() == TFieldKind::Data; });
  if (!persistent_data) {
    std::vector<std::unique_ptr<TField>> defaults;
    for (int i = 0; i < field_defs_.Count(); ++i) {
      const TFieldDef& def = field_defs_[i];
      auto f = std::make_unique<TField>(def.name, def.type, def.size);
      f->dataset_ = this;
      f->default_field_ = true;
      defaults.push_back(std::move(f));
    }
    fields_.insert(fields_.begin(), std::make_move_iterator(defaults.begin()),
                   std::make_move_iterator(defaults.end()));
  }
  // Data fields use slot field_no - 1, and calculated fields follow the defs; with 3 defs and 2
  // calculated fields the data slots are 0 to 2, the calculated slots 3 and 4, and slot_count_ is
  // 5.
  int calc_slot = field_defs_.Count();
  for (auto& f : fields_) {
    if (f->Kind() == TFieldKind::Calculated) {
      f->slot_ = calc_slot++;
      continue;
    }
    // A persistent data field must name an existing def whose type is compatible with its own.
    const TFieldDef* def = field_defs_.Find(f->FieldName());
    if (!def) DatabaseErrorFmt(kFieldNotFound, f->FieldName());
    if (!TypesCompatible(f->DataType(), def->type)) {
      throw EDatabaseError("Type mismatch for field '" + f->FieldName() + "', expecting: " +
                           FieldTypeName(f->DataType()) + " actual: " + FieldTypeName(def->type));
    }
    f->field_no_ = def->field_no;
    f->slot_ = def->field_no - 1;
    // The def can only set the read-only and required flags; it never clears flags already set on
    // the field.
    if (def->read_only) f->read_only_ = true;
    if (def->required) f->required_ = true;
  }
  slot_count_ = calc_slot;
}

void TDataSet::UnbindFields() noexcept {
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(),
                               [](const auto& f) { return f->default_field_; }),
                fields_.end());
  for (auto& f : fields_) {
    // Persistent fields outlive closing with slot -1, so SlotValue then reads them as null.
    f->slot_ = -1;
    f->field_no_ = 0;
  }
  slot_count_ = 0;
}

const TVariant& TDataSet::SlotValue(const TRecordBuffer& buffer, const TField& field) {
  static const TVariant kNull;
  // A slot that is unbound or outside the buffer reads as a shared null value instead of failing.
  if (field.slot_ < 0 || field.slot_ >= static_cast<int>(buffer.values.size())) return kNull;
  return buffer.values[field.slot_];
}

TRecordBuffer* TDataSet::ActiveBuffer() const {
  // Null when the window is empty or the dataset is closed.
  if (record_count_ == 0 || buffers_.empty()) return nullptr;
  return buffers_[active_record_].get();
}

TRecordBuffer* TDataSet::CurrentBuffer() const {
  switch (state_) {
    case TDataSetState::Inactive:
      return nullptr;
    case TDataSetState::CalcFields:
    case TDataSetState::Filter:
    case TDataSetState::SetKey:
      // In internal states field access reaches the buffer being calculated, filtered or keyed,
      // not the window row.
      return internal_buffer_;
    default:
      return ActiveBuffer();
  }
}

std::string TDataSet::NotEditingMessage() const { return "Dataset not in edit or insert mode"; }

void TDataSet::SetFieldData(TField& field, const TVariant& value) {
  CheckActive();
  bool internal = IsInternalState(state_);
  // Calculated fields are writable only during CalculateFields; read-only data fields are writable
  // only in internal states.
  if (field.Kind() == TFieldKind::Calculated ? state_ != TDataSetState::CalcFields
                                             : field.read_only_ && !internal) {
    DatabaseErrorFmt(kFieldReadOnly, field.FieldName());
  }
  if (!internal && !IsEditing(state_)) throw EDatabaseError(NotEditingMessage());
  TVariant converted = field.Convert(value);
  TRecordBuffer* buffer = CurrentBuffer();
  if (!buffer || field.slot_ < 0 || field.slot_ >= static_cast<int>(buffer->values.size())) {
    throw EDatabaseError(kRecordNotFound);
  }
  buffer->values[field.slot_] = std::move(converted);
  // Writes from OnCalcFields or a filter handler neither mark the record modified nor send
  // FieldChange; OnChange runs in every case.
  if (IsEditing(state_)) {
    modified_ = true;
    DataEvent(TDataEvent::FieldChange, &field);
  }
  if (field.OnChange) field.OnChange(field);
}

// ---- Buffers

std::unique_ptr<TRecordBuffer> TDataSet::AllocRecordBuffer() const {
  return std::make_unique<TRecordBuffer>();
}

void TDataSet::AllocateBuffers(int count) {
  buffers_.clear();
  // Makes count + 1 buffers: the window plus the spare at index count, so a count of 3 gives four
  // buffers.
  for (int i = 0; i <= count; ++i) buffers_.push_back(AllocRecordBuffer());
  work_buffer_ = AllocRecordBuffer();
  buffer_count_ = count;
}

void TDataSet::UpdateBufferCount() {
  // The window is as large as the largest buffer count that any link of any source asks for, and
  // at least 1; while closed only the number is kept.
  int wanted = 1;
  for (TDataSource* source : sources_) {
    for (TDataLink* link : source->links_) wanted = std::max(wanted, link->buffer_count_);
  }
  if (!Active() && buffers_.empty()) {
    buffer_count_ = wanted;
    return;
  }
  if (wanted == buffer_count_) return;
  if (wanted > buffer_count_) {
    while (static_cast<int>(buffers_.size()) <= wanted) buffers_.push_back(AllocRecordBuffer());
    buffer_count_ = wanted;
    if (state_ == TDataSetState::Browse && record_count_ > 0) {
      TReadAheadScope ahead(*this);
      GetNextRecords();
      GetPriorRecords();
    }
  } else {
    // Drops rows from the top so that the active row fits: with 10 rows, active 7 and wanted 4, 4
    // rows go, leaving rows 4 to 7 with the active row at 3.
    int drop = std::max(0, active_record_ - (wanted - 1));
    if (drop > 0) {
      std::rotate(buffers_.begin(), buffers_.begin() + drop, buffers_.begin() + record_count_);
      record_count_ -= drop;
      active_record_ -= drop;
    }
    record_count_ = std::min(record_count_, wanted);
    buffers_.resize(wanted + 1);
    buffer_count_ = wanted;
    // The buffer the storage cursor sat on may have moved or gone, so its position is forgotten.
    CursorPosChanged();
  }
  if (Active()) DataEvent(TDataEvent::DataSetChange);
}

void TDataSet::ClearBuffers() {
  // Empties the window without freeing buffers; Bof and Eof both set is the empty state that
  // invariant 5 expects.
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  // Called after the first row is fetched into buffer 0, which was the spare of the empty window;
  // it becomes the single active and current record.
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

// Moves one buffer from `from` to `to` and shifts the ones between by one; current_record_ follows
// the buffer it named. From 3 to 0 with current 1 gives current 2.
void TDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  auto b = buffers_.begin();
  if (from < to) {
    std::rotate(b + from, b + from + 1, b + to + 1);
    if (current_record_ == from) {
      current_record_ = to;
    } else if (current_record_ > from && current_record_ <= to) {
      --current_record_;
    }
  } else {
    std::rotate(b + to, b + from, b + from + 1);
    if (current_record_ == from) {
      current_record_ = to;
    } else if (current_record_ >= to && current_record_ < from) {
      ++current_record_;
    }
  }
}

void TDataSet::InternalSetToRecord(const TRecordBuffer& buffer) {
  // Bof and Eof buffers map to the start and end of data; others go by bookmark, and a buffer
  // without one leaves the cursor where it is.
  switch (buffer.flag) {
    case TBookmarkFlag::Bof:
      InternalFirst();
      break;
    case TBookmarkFlag::Eof:
      InternalLast();
      break;
    default:
      if (!buffer.bookmark.empty()) InternalGotoBookmark(buffer.bookmark);
      break;
  }
}

void TDataSet::SetCurrentRecord(int index) {
  // current_record_ caches the buffer the cursor is on, which saves a reposition when it already
  // matches.
  if (current_record_ == index) return;
  InternalSetToRecord(*buffers_[index]);
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

TGetResult TDataSet::Fetch(TRecordBuffer& buffer, TGetMode mode) {
  // Resizing first gives every fetched record one value per slot; calculated fields are computed
  // only after a successful fetch.
  if (static_cast<int>(buffer.values.size()) != slot_count_) buffer.values.assign(slot_count_, {});
  TGetResult result = GetRecord(buffer, mode);
  if (result == TGetResult::Ok) {
    ++fetch_count_;
    CalculateFields(buffer);
  }
  return result;
}

bool TDataSet::GetNextRecord() {
  // Puts the cursor on the last row and fetches the next row into the spare. In a full window of A
  // B C, D arrives, MoveBuffer(0, 3) gives B C D, and A becomes the spare.
  TGetMode mode = TGetMode::Next;
  if (record_count_ > 0) {
    SetCurrentRecord(record_count_ - 1);
    // An inserted record at the window's end sits before the row the cursor
    // is on, so that row is the next one.
    const TRecordBuffer& active = *buffers_[active_record_];
    if (state_ == TDataSetState::Insert && current_record_ == active_record_ &&
        active.flag == TBookmarkFlag::Inserted && !active.bookmark.empty()) {
      mode = TGetMode::Current;
    }
  }
  if (Fetch(*buffers_[record_count_], mode) != TGetResult::Ok) {
    // A failed fetch leaves the window alone, but the cursor may have moved, so its buffer is
    // forgotten.
    CursorPosChanged();
    return false;
  }
  if (record_count_ == 0) {
    ActivateBuffers();
  } else if (record_count_ < buffer_count_) {
    ++record_count_;
  } else {
    MoveBuffer(0, record_count_);
  }
  current_record_ = record_count_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  // Mirrors GetNextRecord at the top. When the window is full, the last row drops into the spare
  // and active_record_ is left for the caller, as MoveBy sets it.
  if (record_count_ > 0) SetCurrentRecord(0);
  if (Fetch(*buffers_[record_count_], TGetMode::Prior) != TGetResult::Ok) {
    CursorPosChanged();
    return false;
  }
  if (record_count_ == 0) {
    ActivateBuffers();
  } else {
    MoveBuffer(record_count_, 0);
    if (record_count_ < buffer_count_) {
      ++record_count_;
      ++active_record_;
    }
  }
  current_record_ = 0;
  return true;
}

void TDataSet::GetNextRecords() {
  // Stops when the window is full or the rows run out.
  while (record_count_ < buffer_count_ && GetNextRecord()) {
  }
}

void TDataSet::GetPriorRecords() {
  while (record_count_ < buffer_count_ && GetPriorRecord()) {
  }
}

// Rebuilds the window around the cursor's row: `exact` demands that row,
// otherwise its neighbour will do; `center` puts it mid-window.
void TDataSet::Resync(bool exact, bool center) {
  TRecordBuffer& spare = *buffers_[record_count_];
  if (exact) {
    // With `exact`, the caller has already placed the cursor (bookmark, locate, RecNo), and a
    // missing row raises kRecordNotFound. Otherwise the current row, then the next, then the prior
    // is tried, and none at all means an empty result.
    CursorPosChanged();
    if (Fetch(spare, TGetMode::Current) != TGetResult::Ok) throw EDatabaseError(kRecordNotFound);
  } else if (Fetch(spare, TGetMode::Current) != TGetResult::Ok &&
             Fetch(spare, TGetMode::Next) != TGetResult::Ok &&
             Fetch(spare, TGetMode::Prior) != TGetResult::Ok) {
    ClearBuffers();
    DataEvent(TDataEvent::DataSetChange);
    return;
  }
  // Rows to fetch ahead of the found row: a centred window of 5 gets 2; otherwise the active row
  // keeps its old index.
  int before = center ? (buffer_count_ - 1) / 2 : active_record_;
  TReadAheadScope ahead(*this);
  // The found row moves from the spare to index 0 and becomes the only row; each GetPriorRecord
  // then pushes it down one place.
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  while (before > 0 && GetPriorRecord()) --before;
  GetNextRecords();
  // Tops up rows before it when the end of data left room below.
  GetPriorRecords();
  DataEvent(TDataEvent::DataSetChange);
}

void TDataSet::CalculateFields(TRecordBuffer& buffer) {
  int first_calc = field_defs_.Count();
  // Calculated slots start after the defs and are cleared on every fetch, so stale values never
  // survive, even without a handler.
  for (int i = first_calc; i < static_cast<int>(buffer.values.size()); ++i) buffer.values[i] = {};
  if (!OnCalcFields || first_calc == slot_count_) return;
  TDataSetState saved_state = state_;
  TRecordBuffer* saved_buffer = internal_buffer_;
  state_ = TDataSetState::CalcFields;
  // While the handler runs, SetFieldData writes calculated fields into this buffer; the previous
  // state and buffer are restored on both paths.
  internal_buffer_ = &buffer;
  try {
    OnCalcFields(*this);
  } catch (...) {
    state_ = saved_state;
    internal_buffer_ = saved_buffer;
    throw;
  }
  state_ = saved_state;
  internal_buffer_ = saved_buffer;
}

// ---- Navigation

bool TDataSet::IsEmpty() const { return !Active() || record_count_ == 0; }

void TDataSet::First() {
  FYN_CHECK_ON_RETURN();
  CheckBrowseMode();
  Fire(BeforeScroll, *this);
  // Cleared before the fill, so a failing fetch still leaves a consistent, possibly empty window
  // with Bof set, and controls are told either way.
  ClearBuffers();
  try {
    TReadAheadScope ahead(*this);
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(TDataEvent::DataSetChange);
    throw;
  }
  bof_ = true;
  DataEvent(TDataEvent::DataSetChange);
  Fire(AfterScroll, *this);
}

void TDataSet::Last() {
  FYN_CHECK_ON_RETURN();
  CheckBrowseMode();
  Fire(BeforeScroll, *this);
  ClearBuffers();
  try {
    TReadAheadScope ahead(*this);
    InternalLast();
    // Fills backwards from the end; each GetPriorRecord that grows the window also advances
    // active_record_, so the last row ends up active.
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(TDataEvent::DataSetChange);
    throw;
  }
  eof_ = true;
  DataEvent(TDataEvent::DataSetChange);
  Fire(AfterScroll, *this);
}

int TDataSet::MoveBy(int distance) {
  // Steps inside the window where it can and fetches at its edges; it returns the signed number of
  // rows moved. BeforeScroll fires even when nothing can move.
  FYN_CHECK_ON_RETURN();
  CheckBrowseMode();
  int moved = 0;
  Fire(BeforeScroll, *this);
  // Moving with distance 0, or towards an edge already reached, returns 0 without scroll events.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    int shift = 0;  // how far the buffers moved: -1 for each row dropped at the top
    try {
      while (distance > 0) {
        if (active_record_ < record_count_ - 1) {
          ++active_record_;
        } else {
          bool full = record_count_ == buffer_count_;
          if (!GetNextRecord()) {
            eof_ = true;
            break;
          }
          // A fetch into a full window drops its top row; moving 2 past the end of a full window
          // gives shift -2 for the scroll event.
          if (full) --shift;
          active_record_ = record_count_ - 1;
        }
        --distance;
        ++moved;
      }
      while (distance < 0) {
        if (active_record_ > 0) {
          --active_record_;
        } else {
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          ++shift;
          active_record_ = 0;
        }
        ++distance;
        --moved;
      }
    } catch (...) {
      // Sent on failure too, so controls follow the buffers already moved.
      DataEvent(TDataEvent::DataSetScroll, nullptr, shift);
      throw;
    }
    DataEvent(TDataEvent::DataSetScroll, nullptr, shift);
    Fire(AfterScroll, *this);
  }
  return moved;
}

int TDataSet::RecordCount() const {
  CheckActive();
  return GetRecordCount();
}

int TDataSet::RecNo() const {
  TRecordBuffer* buffer = ActiveBuffer();
  // -1 unless the active buffer holds a fetched row; a record being inserted has none.
  if (!Active() || !buffer || buffer->flag != TBookmarkFlag::Current) return -1;
  return buffer->rec_no;
}

bool TDataSet::InternalSetRecNo(int rec_no) {
  // Walks from the start with one read per row into the work buffer, so rec_no 5 reads 5 rows and
  // leaves the cursor on the fifth. GetRecord is used rather than Fetch, so skipped rows get no
  // calculated fields.
  if (rec_no < 1) return false;
  InternalFirst();
  for (int i = 0; i < rec_no; ++i) {
    if (GetRecord(*work_buffer_, TGetMode::Next) != TGetResult::Ok) return false;
  }
  return true;
}

void TDataSet::SetRecNo(int rec_no) {
  FYN_CHECK_ON_RETURN();
  CheckBrowseMode();
  Fire(BeforeScroll, *this);
  if (!InternalSetRecNo(rec_no)) {
    // An out-of-range number keeps the window, but the cursor has moved.
    CursorPosChanged();
    return;
  }
  Resync(true, true);
  Fire(AfterScroll, *this);
}

void TDataSet::Refresh() {
  FYN_CHECK_ON_RETURN();
  CheckBrowseMode();
  // The row shown may be gone (deleted by a statement or another session):
  // then the storage's cursor stays where it is and the window is rebuilt
  // around its neighbour instead of failing.
  try {
    UpdateCursorPos();
  } catch (const EDatabaseError& e) {
    if (std::string_view(e.what()) != kRecordNotFound) throw;
  }
  InternalRefresh();
  // Non-exact, so a vanished row gives way to its neighbour, and the active row keeps its index
  // where it can.
  Resync(false, false);
}

// ---- Editing

void TDataSet::CheckCanModify() const {
  if (!CanModify()) throw EDatabaseError(kReadOnlyDataSet);
}

void TDataSet::CheckRequiredFields() {
  for (const auto& f : fields_) {
    // AutoInc fields are exempt from the required check.
    if (f->Kind() == TFieldKind::Data && f->Required() && f->DataType() != TFieldType::AutoInc &&
        f->IsNull()) {
      DatabaseErrorFmt(kFieldRequired, f->FieldName());
    }
  }
}

// A new record starts with every slot null.
void TDataSet::InternalInitRecord(TRecordBuffer& buffer) { buffer.values.assign(slot_count_, {}); }

void TDataSet::InternalEdit(TRecordBuffer&) {}

// By default posting only checks required fields.
void TDataSet::InternalPost(TRecordBuffer&) { CheckRequiredFields(); }

void TDataSet::Edit() {
  FYN_CHECK_ON_RETURN();
  // Editing while already editing does nothing, and an empty dataset starts an insert instead.
  if (IsEditing(state_)) return;
  CheckActive();
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit, *this);
  // Puts the cursor on the active row before InternalEdit, then recomputes calculated fields on
  // the buffer being edited.
  UpdateCursorPos();
  TRecordBuffer& buffer = *ActiveBuffer();
  InternalEdit(buffer);
  CalculateFields(buffer);
  SetState(TDataSetState::Edit);
  DataEvent(TDataEvent::RecordChange);
  Fire(AfterEdit, *this);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert, *this);
  Fire(BeforeScroll, *this);
  // Passes the row next to the new record, or null when there is none.
  InternalPrepareNewRecord(IsEmpty() ? nullptr : ActiveBuffer());
}

void TDataSet::EndInsertAppend() {
  SetState(TDataSetState::Insert);
  try {
    // If OnNewRecord raises, the new record is discarded and the window is rebuilt around the row
    // it was placed beside.
    Fire(OnNewRecord, *this);
  } catch (...) {
    InternalCancel();
    SetState(TDataSetState::Browse);
    InternalSetToRecord(*ActiveBuffer());
    Resync(false, false);
    throw;
  }
  // SetState already cleared modified_, but defaults written in OnNewRecord set it again; clearing
  // it here keeps such defaults from counting as changes.
  modified_ = false;
  DataEvent(TDataEvent::DataSetChange);
  Fire(AfterInsert, *this);
  Fire(AfterScroll, *this);
}

void TDataSet::Insert() {
  FYN_CHECK_ON_RETURN();
  BeginInsertAppend();
  UpdateCursorPos();
  // The new record keeps the bookmark of the row it displaces, so Cancel and GetNextRecord can
  // find that row again.
  TBookmark old_current = record_count_ > 0 ? buffers_[active_record_]->bookmark : TBookmark();
  // The spare becomes the new record at the active index and pushes rows down. With rows A B C in
  // a window of 3 and active 1, the window becomes A, new, B, and C falls into the spare.
  MoveBuffer(record_count_, active_record_);
  TRecordBuffer& buffer = *buffers_[active_record_];
  buffer.values.assign(slot_count_, {});
  InternalInitRecord(buffer);
  // Flagged Bof when the dataset was empty, so that Cancel repositions to the start.
  buffer.flag = record_count_ == 0 ? TBookmarkFlag::Bof : TBookmarkFlag::Inserted;
  buffer.bookmark = old_current;
  buffer.rec_no = -1;
  if (record_count_ < buffer_count_) ++record_count_;
  bof_ = false;
  eof_ = false;
  EndInsertAppend();
}

void TDataSet::Append() {
  FYN_CHECK_ON_RETURN();
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer& buffer = *buffers_[0];
  buffer.values.assign(slot_count_, {});
  InternalInitRecord(buffer);
  // The Eof flag makes GetPriorRecord place the cursor with InternalLast, and current_record_ -1
  // makes sure that placement happens.
  buffer.flag = TBookmarkFlag::Eof;
  buffer.bookmark.clear();
  buffer.rec_no = -1;
  record_count_ = 1;
  current_record_ = -1;
  // Fills the rows before the new record from the end of data, leaving the new record at the
  // bottom and active.
  GetPriorRecords();
  InternalLast();
  current_record_ = active_record_;
  bof_ = false;
  eof_ = false;
  EndInsertAppend();
}

void TDataSet::UpdateRecord() {
  if (!IsEditing(state_)) throw EDatabaseError(NotEditingMessage());
  // Lets attached controls write pending values into fields before the record is posted or judged
  // modified.
  DataEvent(TDataEvent::UpdateRecord);
}

void TDataSet::Post() {
  FYN_CHECK_ON_RETURN();
  CheckActive();
  UpdateRecord();
  DataEvent(TDataEvent::CheckBrowseMode);
  Fire(BeforePost, *this);
  // Only an edit needs the cursor on its row; an insert is placed by InternalPost.
  if (state_ == TDataSetState::Edit) UpdateCursorPos();
  InternalPost(*ActiveBuffer());
  SetState(TDataSetState::Browse);
  Resync(false, false);
  Fire(AfterPost, *this);
}

void TDataSet::Cancel() {
  FYN_CHECK_ON_RETURN();
  if (!IsEditing(state_)) return;
  DataEvent(TDataEvent::CheckBrowseMode);
  Fire(BeforeCancel, *this);
  InternalCancel();
  SetState(TDataSetState::Browse);
  // Returns the cursor to the edited row, or for an insert to the displaced row through its
  // bookmark, before the window is rebuilt.
  InternalSetToRecord(*ActiveBuffer());
  Resync(false, false);
  Fire(AfterCancel, *this);
}

void TDataSet::Delete() {
  FYN_CHECK_ON_RETURN();
  CheckActive();
  // Deleting an unposted insert just cancels it.
  if (state_ == TDataSetState::Insert) {
    Cancel();
    return;
  }
  if (record_count_ == 0) throw EDatabaseError(kEmptyDataSet);
  CheckCanModify();
  DataEvent(TDataEvent::CheckBrowseMode);
  Fire(BeforeDelete, *this);
  Fire(BeforeScroll, *this);
  UpdateCursorPos();
  InternalDelete();
  SetState(TDataSetState::Browse);
  // Non-exact, because the deleted row is gone and a neighbour takes its place.
  Resync(false, false);
  Fire(AfterDelete, *this);
  Fire(AfterScroll, *this);
}

void TDataSet::CheckBrowseMode() {
  // Raises when the dataset is closed, ends key editing, then posts modified edits and cancels
  // unmodified ones; navigation and editing entry points call it first.
  FYN_CHECK_ON_RETURN();
  CheckActive();
  DataEvent(TDataEvent::CheckBrowseMode);
  if (state_ == TDataSetState::SetKey) EndKeyEdit();
  if (IsEditing(state_)) {
    UpdateRecord();
    if (modified_) {
      Post();
    } else {
      Cancel();
    }
  }
}

// ---- Filters

void TDataSet::FilterSettingsChanged() {
  // On a closed dataset filter settings are only stored; on an open one the filter is reapplied
  // and the window returns to the first row.
  if (!Active()) return;
  ApplyFilter();
  First();
}

void TDataSet::SetFilter(const std::string& text) {
  FYN_CHECK_ON_RETURN();
  if (Active()) CheckBrowseMode();
  filter_text_ = text;
  FilterSettingsChanged();
}

void TDataSet::SetFiltered(bool value) {
  FYN_CHECK_ON_RETURN();
  // Unlike the other setters, setting the same value again does nothing.
  if (value == filtered_) return;
  if (Active()) CheckBrowseMode();
  filtered_ = value;
  FilterSettingsChanged();
}

void TDataSet::SetFilterOptions(const TFilterOptions& options) {
  FYN_CHECK_ON_RETURN();
  if (Active()) CheckBrowseMode();
  filter_options_ = options;
  FilterSettingsChanged();
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  FYN_CHECK_ON_RETURN();
  // A new handler only matters while filtered_ is set, so only then are edits settled and the
  // window rebuilt.
  if (Active() && filtered_) CheckBrowseMode();
  on_filter_record_ = std::move(handler);
  if (filtered_) FilterSettingsChanged();
}

bool TDataSet::FilterRecord(TRecordBuffer& buffer) {
  if (!on_filter_record_) return true;
  TDataSetState saved_state = state_;
  TRecordBuffer* saved_buffer = internal_buffer_;
  // The handler reads the candidate record through Filter state; accept starts true.
  state_ = TDataSetState::Filter;
  internal_buffer_ = &buffer;
  bool accept = true;
  try {
    on_filter_record_(*this, accept);
  } catch (const std::exception& e) {
    // A handler that throws accepts the record; a std::exception is passed to the shared handler.
    accept = true;
    ReportException(e);
  } catch (...) {
    accept = true;
  }
  state_ = saved_state;
  internal_buffer_ = saved_buffer;
  return accept;
}

// ---- Searching

std::vector<TField*> TDataSet::FieldList(const std::string& names) const {
  std::vector<TField*> list;
  // Each name goes through FieldByName, so an unknown name raises instead of being skipped.
  for (const std::string& name : SplitFieldNames(names)) list.push_back(&FieldByName(name));
  return list;
}

bool TDataSet::RecordMatches(const TRecordBuffer& buffer, const std::vector<TField*>& key_fields,
                             const std::vector<TVariant>& values, TLocateOptions options) {
  // Values were already converted to the fields' types by the callers. Null matches only null,
  // strings may ignore case and the last key may match a prefix, and anything else must be equal:
  // with partial_key "Sm" matches "Smith" but not "S".
  for (size_t i = 0; i < key_fields.size(); ++i) {
    const TVariant& have = SlotValue(buffer, *key_fields[i]);
    const TVariant& want = values[i];
    if (VarIsNull(have) || VarIsNull(want)) {
      if (VarIsNull(have) != VarIsNull(want)) return false;
      continue;
    }
    const std::string* have_text = std::get_if<std::string>(&have);
    const std::string* want_text = std::get_if<std::string>(&want);
    if (have_text && want_text) {
      std::string_view h = *have_text;
      if (options.partial_key && i + 1 == key_fields.size()) {
        if (h.size() < want_text->size()) return false;
        h = h.substr(0, want_text->size());
      }
      bool same =
          options.case_insensitive ? CompareTextNoCase(h, *want_text) == 0 : h == *want_text;
      if (!same) return false;
    } else if (have != want) {
      return false;
    }
  }
  return true;
}

bool TDataSet::LocateRecord(const std::vector<TField*>& key_fields,
                            const std::vector<TVariant>& values, TLocateOptions options,
                            bool /*sync_cursor*/, TRecordBuffer& buffer) {
  // Scans forward from the start and leaves the cursor on the match; sync_cursor is not used here.
  InternalFirst();
  while (Fetch(buffer, TGetMode::Next) == TGetResult::Ok) {
    if (RecordMatches(buffer, key_fields, values, options)) return true;
  }
  return false;
}

bool TDataSet::Locate(const std::string& key_fields, const std::vector<TVariant>& values,
                      TLocateOptions options) {
  FYN_CHECK_ON_RETURN();
  CheckBrowseMode();
  std::vector<TField*> fields = FieldList(key_fields);
  if (fields.empty()) throw EDatabaseError(kNoLocateFields);
  if (fields.size() != values.size()) throw EDatabaseError(kLocateValueCount);
  std::vector<TVariant> keys;
  // Each value is converted to its field's type before comparing.
  for (size_t i = 0; i < fields.size(); ++i) keys.push_back(fields[i]->Convert(values[i]));
  Fire(BeforeScroll, *this);
  bool found;
  try {
    found = LocateRecord(fields, keys, options, true, *work_buffer_);
  } catch (...) {
    CursorPosChanged();
    throw;
  }
  if (!found) {
    CursorPosChanged();
    return false;
  }
  // A match is centred in the rebuilt window; a miss or a failure keeps the window and forgets the
  // cursor's buffer.
  Resync(true, true);
  Fire(AfterScroll, *this);
  return true;
}

std::vector<TVariant> TDataSet::Lookup(const std::string& key_fields,
                                       const std::vector<TVariant>& values,
                                       const std::string& result_fields) {
  // Moves the storage cursor but not the window and sends no scroll events; it returns an empty
  // vector when nothing matches. Result fields may include calculated ones.
  CheckBrowseMode();
  std::vector<TField*> fields = FieldList(key_fields);
  if (fields.empty()) throw EDatabaseError(kNoLocateFields);
  if (fields.size() != values.size()) throw EDatabaseError(kLocateValueCount);
  std::vector<TField*> results = FieldList(result_fields);
  if (results.empty()) throw EDatabaseError(kNoLookupFields);
  std::vector<TVariant> keys;
  for (size_t i = 0; i < fields.size(); ++i) keys.push_back(fields[i]->Convert(values[i]));
  bool found;
  try {
    found = LocateRecord(fields, keys, {}, false, *work_buffer_);
  } catch (...) {
    CursorPosChanged();
    throw;
  }
  CursorPosChanged();
  std::vector<TVariant> out;
  if (!found) return out;
  CalculateFields(*work_buffer_);
  for (TField* f : results) out.push_back(SlotValue(*work_buffer_, *f));
  return out;
}

bool TDataSet::FindRecord(bool restart, bool forward) {
  FYN_CHECK_ON_RETURN();
  CheckBrowseMode();
  Fire(BeforeScroll, *this);
  found_ = false;
  UpdateCursorPos();
  bool ok;
  // While the search step runs, find_filtering_ is set, and when filtered_ is off
  // FindFilteringChanged is called on entry and exit.
  find_filtering_ = true;
  auto stop_filtering = [&] {
    find_filtering_ = false;
    if (!filtered_) FindFilteringChanged();
  };
  try {
    if (!filtered_) FindFilteringChanged();
    // `restart` begins at the first or last row; otherwise one step is taken from the active row.
    if (restart) forward ? InternalFirst() : InternalLast();
    ok = GetRecord(*work_buffer_, forward ? TGetMode::Next : TGetMode::Prior) == TGetResult::Ok;
  } catch (...) {
    try {
      // A failure while undoing the filtering is swallowed, so the search's own error propagates.
      stop_filtering();
    } catch (...) {
      // The search's own failure is the one to report.
    }
    CursorPosChanged();
    throw;
  }
  stop_filtering();
  if (!ok) {
    CursorPosChanged();
    return false;
  }
  Resync(true, true);
  found_ = true;
  Fire(AfterScroll, *this);
  return true;
}

// ---- Bookmarks

TBookmark TDataSet::GetBookmark() const {
  TRecordBuffer* buffer = ActiveBuffer();
  // Empty for inserted, Bof or Eof buffers, whose bookmark does not name their own row.
  if (!Active() || !buffer || buffer->flag != TBookmarkFlag::Current) return {};
  return buffer->bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  FYN_CHECK_ON_RETURN();
  // An empty bookmark is ignored, even before pending edits are settled.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  Fire(BeforeScroll, *this);
  try {
    InternalGotoBookmark(bookmark);
  } catch (...) {
    CursorPosChanged();
    throw;
  }
  Resync(true, true);
  Fire(AfterScroll, *this);
}

// ---- Reading ahead, links, key editing

void TDataSet::SetBlockReadSize(int rows) {
  // Ignores sizes of zero or below; while closed the value waits for the next window fill.
  if (rows <= 0 || rows == block_read_size_) return;
  block_read_size_ = rows;
  if (Active()) SetReadAhead(rows);
}

bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  // A chain longer than any sensible arrangement is treated as a loop.
  for (int depth = 0; source != nullptr && depth < 64; ++depth) {
    const TDataSet* ds = source->DataSet();
    if (ds == nullptr) return false;
    if (ds == this) return true;
    source = ds->GetDataSource();
  }
  // True when the depth limit is hit with a source still left.
  return source != nullptr;
}

void TDataSet::BeginKeyEdit(TRecordBuffer& key) {
  FYN_CHECK_ON_RETURN();
  CheckBrowseMode();
  // The caller owns the key buffer, which must outlive SetKey state; sizing it to the slots lets
  // field writes land in it.
  if (static_cast<int>(key.values.size()) != slot_count_) key.values.resize(slot_count_);
  internal_buffer_ = &key;
  SetState(TDataSetState::SetKey);
}

void TDataSet::EndKeyEdit() {
  FYN_CHECK_ON_RETURN();
  if (state_ != TDataSetState::SetKey) return;
  internal_buffer_ = nullptr;
  SetState(TDataSetState::Browse);
}

// ---- Controls and notification

void TDataSet::DisableControls() {
  // Calls nest; the state is captured and the held flags reset only by the outermost call.
  if (disable_count_++ == 0) {
    disabled_state_ = state_;
    held_change_ = false;
    held_layout_ = false;
  }
}

void TDataSet::EnableControls() {
  // Unmatched calls are ignored.
  if (disable_count_ == 0) return;
  if (--disable_count_ > 0) return;
  if (state_ != disabled_state_) DataEvent(TDataEvent::UpdateState);
  // At the outermost release one UpdateState is sent if the state changed; a held layout change
  // outranks a held data change, and a data change is dropped once closed.
  if (held_layout_) {
    DataEvent(TDataEvent::LayoutChange);
  } else if (held_change_ && Active()) {
    DataEvent(TDataEvent::DataSetChange);
  }
}

void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  state_ = state;
  // Every state change clears modified_.
  modified_ = false;
  DataEvent(TDataEvent::UpdateState);
}

void TDataSet::DataEvent(TDataEvent event, TField* field, int distance) {
  // While controls are disabled events are only recorded.
  if (disable_count_ > 0) {
    switch (event) {
      case TDataEvent::LayoutChange:
        held_layout_ = true;
        break;
      case TDataEvent::FieldChange:
      case TDataEvent::RecordChange:
      case TDataEvent::DataSetChange:
      case TDataEvent::DataSetScroll:
        held_change_ = true;
        break;
      default:
        break;  // state changes are compared at EnableControls
    }
    return;
  }
  // Iterates a copy and checks membership again, so a source removed by an earlier handler gets
  // nothing.
  std::vector<TDataSource*> sources = sources_;
  for (TDataSource* source : sources) {
    if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) {
      source->DataEvent(event, field, distance);
    }
  }
}

}  // namespace fyn
