/*
 * Serializes, validates and derives data for the catalog objects below the root: columns, indexes,
 * constraints, triggers, tables, views, routines and schemas. Each type's Write and Read must
 * handle the same fields in the same order. Read resets optional fields first and then consults
 * r.Version() or type flags to decide which of them follow. Containers write their own fields and
 * then their child collections, and ForEachCollection exposes those same collections for
 * traversal. Validate checks cross-references against the table that OwningTable finds, then
 * defers to the base class; CheckInvariants repeats the table rules as debug asserts.
 */
#include "catalog/zntcatalogobject.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "base/zntcommon.h"
#include "base/zntconsts.h"
#include "base/znterror.h"
#include "base/zntstring.h"

namespace znt {

namespace {

// Rounds up to a multiple of 8, with a floor of 8 and a ceiling of INT32_MAX - 7, the largest
// multiple of 8 in int32: 3 gives 8, 13 gives (13 + 7) / 8 * 8 = 16, and 16 stays 16.
int32_t RoundUp8(int64_t n) noexcept {
  if (n < 8) return 8;
  if (n > INT32_MAX - 7) return INT32_MAX - 7;
  return static_cast<int32_t>((n + 7) / 8 * 8);
}

// Saturates instead of letting the cast wrap, e.g. 5000000000 becomes INT32_MAX.
int32_t Clamp32(int64_t n) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

// ReadType must be called with the same withDataSize, or the stream goes out of step from the
// scale field onward.
void WriteType(TZNTWriter& w, const TZNTDataType& t, bool withDataSize, int32_t data_size) {
  w.WriteInt32(static_cast<int32_t>(t.code));
  w.WriteInt32(t.subtype);
  w.WriteInt32(t.size);
  if (withDataSize) w.WriteInt32(data_size);
  w.WriteInt32(t.scale);
  w.WriteInt32(static_cast<int32_t>(t.collation));
}

TZNTDataType ReadType(TZNTMetadataReader& r, bool withDataSize, int32_t* data_size) {
  TZNTDataType t;
  int32_t code = r.Int32();
  int32_t subtype = r.Int32();
  t.size = r.Int32();
  int32_t size = withDataSize ? r.Int32() : 0;
  // The stored size is 0 when the stream carries no storage-size field; a null data_size discards
  // it.
  if (data_size) *data_size = size;
  int32_t scale = r.Int32();
  t.collation = static_cast<uint32_t>(r.Int32());
  // Values are read into int32 first so they can be range-checked before narrowing: subtype must
  // fit uint8_t (0..255) and scale must fit int8_t (-128..127).
  if (code < 0 || code > static_cast<int32_t>(TZNTTypeCode::DayTimeInterval) || subtype < 0 ||
      subtype > 255 || scale < -128 || scale > 127)
    r.Fail();
  t.code = static_cast<TZNTTypeCode>(code);
  t.subtype = static_cast<uint8_t>(subtype);
  t.scale = static_cast<int8_t>(scale);
  return t;
}

// The table that owns a table part (column, index, constraint ...), or null.
const TZNTVirtualTable* OwningTable(const TZNTConfigObject& part) {
  // Climbing starts at the part's owner, so for an index column the chain runs index, then table;
  // the first base table or view found is the answer.
  for (TZNTConfigObject* o = part.Owner(); o; o = o->Owner()) {
    if (o->Kind() == TZNTObjectKind::BaseTable || o->Kind() == TZNTObjectKind::View)
      return static_cast<const TZNTVirtualTable*>(o);
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Table parts

void TZNTColumn::SetType(const TZNTDataType& t) noexcept {
  // Type and storage size are set together. Assigning type alone would leave data_size stale, and
  // Validate rejects a base-table column whose data_size differs from StorageSize(type).
  type = t;
  data_size = StorageSize(t);
}

void TZNTColumn::Write(TZNTWriter& w) const {
  WriteCommon(w);
  WriteType(w, type, true, data_size);
  w.WriteBoolean(not_null);
  w.WriteBoolean(generated);
  // An expression string follows only when its flag is true; Read tests the same flag to know
  // whether a string comes next.
  if (generated) w.WriteString(generated_expr);
  w.WriteBoolean(identity);
  w.WriteBoolean(identity_by_default);
  w.WriteInt32(identity_seed);
  w.WriteInt32(identity_increment);
  w.WriteBoolean(computed);
  if (computed) w.WriteString(computed_expr);
  w.WriteBoolean(has_default);
  if (has_default) w.WriteString(default_expr);
  w.WriteInt32(blob_compression);
  w.WriteString(source_reference);
  w.WriteBoolean(extra_flag1);
  w.WriteBoolean(extra_flag2);
}

void TZNTColumn::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  type = ReadType(r, true, &data_size);
  not_null = r.Boolean();
  // Reset first because files whose version is not above kZNTVersionGenerated hold no generated
  // fields; the two extra flags likewise default to false and are read only from
  // kZNTVersionColumnFlags onward.
  generated = false;
  generated_expr.clear();
  if (r.Version() > kZNTVersionGenerated) {
    generated = r.Boolean();
    if (generated) generated_expr = r.String();
  }
  identity = r.Boolean();
  identity_by_default = r.Boolean();
  identity_seed = r.Int32();
  identity_increment = r.Int32();
  computed = r.Boolean();
  computed_expr = computed ? r.String() : std::string();
  has_default = r.Boolean();
  default_expr = has_default ? r.String() : std::string();
  blob_compression = r.Int32();
  source_reference = r.String();
  extra_flag1 = extra_flag2 = false;
  if (r.Version() >= kZNTVersionColumnFlags) {
    extra_flag1 = r.Boolean();
    extra_flag2 = r.Boolean();
  }
}

void TZNTColumn::Validate(TZNTMetadataReader& r) {
  // A view column may be of a type still unknown; a table column never is.
  if (Owner() && Owner()->Kind() == TZNTObjectKind::BaseTable &&
      (type.code == TZNTTypeCode::Unknown || data_size != StorageSize(type)))
    r.Fail();
  // Any owner, view or table, needs a compression level from 0 to 9.
  if (blob_compression < 0 || blob_compression > 9) r.Fail();
  TZNTCatalogObject::Validate(r);
}

void TZNTIndexColumn::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(column_id);
  w.WriteInt32(static_cast<int32_t>(collation));
  w.WriteBoolean(extra_flag);
  w.WriteBoolean(descending);
}

void TZNTIndexColumn::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  // column_id names a column of the owning table; TZNTIndex::Validate checks that it exists.
  column_id = r.Int32();
  collation = static_cast<uint32_t>(r.Int32());
  extra_flag = r.Boolean();
  descending = r.Boolean();
}

std::string_view TZNTIndex::TypeText() const noexcept {
  switch (index_type) {
    case TZNTIndexType::Index:
      return "Index";
    case TZNTIndexType::PrimaryKey:
      return "Primary Key";
    case TZNTIndexType::ForeignKey:
      return "Foreign Key";
    case TZNTIndexType::Unique:
      return "Unique";
    case TZNTIndexType::Text:
      return "Text Index";
  }
  // Covers any value that no case above matches.
  return "Index";
}

void TZNTIndex::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(static_cast<int32_t>(index_type));
  columns.Write(w);
  // Only primary-key, foreign-key and unique indexes store the ID of their owning constraint; only
  // text indexes store word length, filter column and word generator.
  if (index_type == TZNTIndexType::PrimaryKey || index_type == TZNTIndexType::ForeignKey ||
      index_type == TZNTIndexType::Unique)
    w.WriteInt32(owner_constraint_id);
  if (index_type == TZNTIndexType::Text) {
    w.WriteInt32(indexed_word_length);
    w.WriteInt32(filter_type_column_id);
    w.WriteInt32(word_generator_id);
  }
}

void TZNTIndex::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  const int32_t t = r.Int32();
  if (t < 0 || t > static_cast<int32_t>(TZNTIndexType::Text)) r.Fail();
  index_type = static_cast<TZNTIndexType>(t);
  columns.Read(r);
  // Every type-specific field is zeroed first so nothing left over in this object survives; a
  // filter_type_column_id of 0 means no filter column in Validate.
  owner_constraint_id = indexed_word_length = filter_type_column_id = word_generator_id = 0;
  if (t >= 1 && t <= 3) owner_constraint_id = r.Int32();
  if (index_type == TZNTIndexType::Text) {
    indexed_word_length = r.Int32();
    filter_type_column_id = r.Int32();
    word_generator_id = r.Int32();
  }
}

void TZNTIndex::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  f(columns);
}

void TZNTIndex::Validate(TZNTMetadataReader& r) {
  const TZNTVirtualTable* table = OwningTable(*this);
  // An index needs at least one column; with an owning table, each index column and any nonzero
  // filter column must exist in that table, and without one those lookups are skipped.
  if (columns.Count() == 0) r.Fail();
  for (const TZNTIndexColumn& c : columns)
    if (table && !table->columns.FindID(c.column_id)) r.Fail();
  if (table && filter_type_column_id != 0 && !table->columns.FindID(filter_type_column_id))
    r.Fail();
  TZNTCatalogObject::Validate(r);
}

void TZNTConstraintColumn::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(column_id);
}

void TZNTConstraintColumn::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  column_id = r.Int32();
}

void TZNTSourceConstraint::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(source_table_id);
  w.WriteInt32(source_constraint_id);
}

void TZNTSourceConstraint::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  source_table_id = r.Int32();
  source_constraint_id = r.Int32();
}

void TZNTTargetTableColumn::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(column_id);
}

void TZNTTargetTableColumn::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  column_id = r.Int32();
}

void TZNTConstraint::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(static_cast<int32_t>(constraint_type));
  switch (constraint_type) {
    case TZNTConstraintType::PrimaryKey:
    case TZNTConstraintType::Unique:
      columns.Write(w);
      w.WriteInt32(enforcing_index_id);
      source_constraints.Write(w);
      break;
    case TZNTConstraintType::ForeignKey:
      columns.Write(w);
      w.WriteInt32(enforcing_index_id);
      w.WriteInt32(target_table_id);
      target_columns.Write(w);
      w.WriteInt32(target_constraint_id);
      w.WriteInt32(static_cast<int32_t>(update_action));
      w.WriteInt32(static_cast<int32_t>(delete_action));
      break;
    case TZNTConstraintType::Check:
      w.WriteString(check_expr);
      break;
  }
}

void TZNTConstraint::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  const int32_t t = r.Int32();
  // Types outside 1..4 are rejected; the optional fields are reset so each case sets only what its
  // type stores.
  if (t < 1 || t > 4) r.Fail();
  constraint_type = static_cast<TZNTConstraintType>(t);
  enforcing_index_id = target_table_id = target_constraint_id = 0;
  update_action = delete_action = TZNTReferentialAction::NoAction;
  check_expr.clear();
  // Reads one referential action and rejects values outside 0..Restrict; it is called for the
  // update action first and then the delete action, matching Write.
  auto action = [&r] {
    int32_t a = r.Int32();
    if (a < 0 || a > static_cast<int32_t>(TZNTReferentialAction::Restrict)) r.Fail();
    return static_cast<TZNTReferentialAction>(a);
  };
  switch (constraint_type) {
    case TZNTConstraintType::PrimaryKey:
    case TZNTConstraintType::Unique:
      columns.Read(r);
      enforcing_index_id = r.Int32();
      source_constraints.Read(r);
      // Write emits no target columns for key constraints, no source constraints for foreign keys
      // and none of the three collections for checks; those places use the Read(r, 0) overload.
      target_columns.Read(r, 0);
      break;
    case TZNTConstraintType::ForeignKey:
      columns.Read(r);
      enforcing_index_id = r.Int32();
      target_table_id = r.Int32();
      target_columns.Read(r);
      target_constraint_id = r.Int32();
      update_action = action();
      delete_action = action();
      source_constraints.Read(r, 0);
      break;
    case TZNTConstraintType::Check:
      check_expr = r.String();
      columns.Read(r, 0);
      source_constraints.Read(r, 0);
      target_columns.Read(r, 0);
      break;
  }
}

void TZNTConstraint::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  f(columns);
  f(source_constraints);
  f(target_columns);
}

void TZNTConstraint::Validate(TZNTMetadataReader& r) {
  const TZNTVirtualTable* table = OwningTable(*this);
  // A constraint for which IsKey() holds needs at least one column from its table and an enforcing
  // index there whose owner_constraint_id is this constraint's ID, so constraint and index must
  // point at each other.
  if (IsKey()) {
    if (columns.Count() == 0) r.Fail();
    for (const TZNTConstraintColumn& c : columns)
      if (table && !table->columns.FindID(c.column_id)) r.Fail();
    const TZNTIndex* index = table ? table->indexes.FindID(enforcing_index_id) : nullptr;
    if (table && (!index || index->owner_constraint_id != ID())) r.Fail();
  }
  TZNTCatalogObject::Validate(r);
}

void TZNTTriggerColumn::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(column_id);
}

void TZNTTriggerColumn::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  column_id = r.Int32();
}

void TZNTTrigger::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(action_time);
  w.WriteInt32(action_type);
  if (action_type == kUpdate) columns.Write(w);
  w.WriteString(condition);
  w.WriteString(body);
}

void TZNTTrigger::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  action_time = r.Int32();
  action_type = r.Int32();
  // Action time and action type must each be 1..3; triggers other than updates use the Read(r, 0)
  // overload for columns, matching Write, which writes columns only for kUpdate.
  if (action_time < 1 || action_time > 3 || action_type < 1 || action_type > 3) r.Fail();
  if (action_type == kUpdate)
    columns.Read(r);
  else
    columns.Read(r, 0);
  condition = r.String();
  body = r.String();
}

void TZNTTrigger::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  f(columns);
}

// ---------------------------------------------------------------------------
// Tables, views, routines, schemas

void TZNTVirtualTable::RefreshBindColumns() {
  // Builds one binder entry per column, in column order; text_indexed is set when some text index
  // has this column first, so a text index on (Body, Lang) marks Body but not Lang.
  bind_columns_.clear();
  bind_columns_.reserve(columns.Count());
  for (const TZNTColumn& c : columns) {
    TZNTBindColumn b{c.Name(), c.type, c.Hidden(), false};
    for (const TZNTIndex& i : indexes)
      if (i.index_type == TZNTIndexType::Text && i.columns.Count() > 0 &&
          i.columns.At(0).column_id == c.ID())
        b.text_indexed = true;
    bind_columns_.push_back(std::move(b));
  }
}

void TZNTVirtualTable::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  // Base collections come first, then columns, indexes and triggers; TZNTBaseTable appends
  // constraints after these.
  TZNTPrivilegedSchemaObject::ForEachCollection(f);
  f(columns);
  f(indexes);
  f(triggers);
}

int32_t TZNTBaseTable::RowSizeFor(const TZNTVirtualTable& table) {
  // Starts from 17, adds each column's SlotSize and rounds to a multiple of 8: slots summing to 12
  // give 29, which rounds to 32.
  int64_t size = 17;
  for (const TZNTColumn& c : table.columns) size += c.SlotSize();
  return RoundUp8(size);
}

// Sizes pass through RoundUp8, so 1 becomes 8 and 100 becomes 104.
void TZNTBaseTable::SetIndexPageSize(int64_t n) noexcept { index_page_size_ = RoundUp8(n); }
void TZNTBaseTable::SetBlobBlockSize(int64_t n) noexcept { blob_block_size_ = RoundUp8(n); }
void TZNTBaseTable::SetPublishBlockSize(int64_t n) noexcept { publish_block_size_ = RoundUp8(n); }
void TZNTBaseTable::SetMaxRowBufferSize(int64_t n) noexcept {
  // Buffer sizes saturate to int32 and are raised to the type's minimum; the publish buffer has
  // only a floor of 0.
  max_row_buffer_size_ = std::max(Clamp32(n), kMinRowBufferSize);
}
void TZNTBaseTable::SetMaxIndexBufferSize(int64_t n) noexcept {
  max_index_buffer_size_ = std::max(Clamp32(n), kMinIndexBufferSize);
}
void TZNTBaseTable::SetMaxBlobBufferSize(int64_t n) noexcept {
  max_blob_buffer_size_ = std::max(Clamp32(n), kMinBlobBufferSize);
}
void TZNTBaseTable::SetMaxPublishBufferSize(int64_t n) noexcept {
  max_publish_buffer_size_ = std::max(Clamp32(n), 0);
}

TZNTColumn* TZNTBaseTable::RowIdColumn() const noexcept {
  // The row id is recognized only at position 0, by a name compared with ZNTSameText; a table
  // whose first column has another name has none.
  if (columns.Count() == 0) return nullptr;
  TZNTColumn& c = columns.At(0);
  return ZNTSameText(c.Name(), kZNTRowIdColumnName) ? &c : nullptr;
}

TZNTColumn& TZNTBaseTable::AddRowIdColumn(int32_t id) {
  assert(columns.Count() == 0);
  auto c = std::make_unique<TZNTColumn>();
  c->SetID(id);
  c->SetName(kZNTRowIdColumnName);
  c->SetType(TZNTDataType::Of(TZNTTypeCode::Integer));
  c->SetHidden(true);
  c->SetSystem(true);
  return columns.Add(std::move(c));
}

TZNTConstraint* TZNTBaseTable::PrimaryKey() const noexcept {
  // Returns the first primary-key constraint in collection order, or null when there is none.
  for (TZNTConstraint& c : constraints)
    if (c.constraint_type == TZNTConstraintType::PrimaryKey) return &c;
  return nullptr;
}

void TZNTBaseTable::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  columns.Write(w);
  indexes.Write(w);
  triggers.Write(w);
  // Read follows this layout field for field: columns, indexes, triggers, scalar fields, the four
  // block sizes, constraints, buffer sizes with publish compression, then publish state.
  w.WriteInt32(lock_number);
  w.WriteInt32(internal_version);
  w.WriteInt64(user_version);
  w.WriteBoolean(encrypted);
  for (int32_t v : {row_size_, index_page_size_, blob_block_size_, publish_block_size_})
    w.WriteInt32(v);
  constraints.Write(w);
  for (int32_t v : {max_row_buffer_size_, max_index_buffer_size_, max_blob_buffer_size_,
                    max_publish_buffer_size_, publish_compression})
    w.WriteInt32(v);
  w.WriteBoolean(published);
  w.WriteInt64(publish_time);
  w.WriteString(publish_id);
}

void TZNTBaseTable::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  columns.Read(r);
  // The row identifier is a system column again once read.
  if (TZNTColumn* rowId = RowIdColumn()) rowId->SetSystem(true);
  indexes.Read(r);
  // Only files newer than kZNTVersionTriggersMigrators hold triggers; older files go through the
  // Read(r, 0) overload.
  if (r.Version() > kZNTVersionTriggersMigrators)
    triggers.Read(r);
  else
    triggers.Read(r, 0);
  lock_number = r.Int32();
  internal_version = r.Int32();
  user_version = r.Int64();
  encrypted = r.Boolean();
  // Stored sizes are taken as read, not recomputed; Validate then rejects a row size that differs
  // from RowSizeFor.
  for (int32_t* v : {&row_size_, &index_page_size_, &blob_block_size_, &publish_block_size_})
    *v = r.Int32();
  constraints.Read(r);
  for (int32_t* v : {&max_row_buffer_size_, &max_index_buffer_size_, &max_blob_buffer_size_,
                     &max_publish_buffer_size_, &publish_compression})
    *v = r.Int32();
  published = r.Boolean();
  publish_time = r.Int64();
  publish_id = r.String();
}

void TZNTBaseTable::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  TZNTVirtualTable::ForEachCollection(f);
  f(constraints);
}

void TZNTBaseTable::Validate(TZNTMetadataReader& r) {
  const TZNTColumn* rowId = RowIdColumn();
  // Rejects a table that has no Integer row id at position 0, a row size that disagrees with its
  // columns, a block size that is not a multiple of 8 of at least 8, a buffer size below its
  // minimum, or an internal_version below 1.
  if (!rowId || rowId->type.code != TZNTTypeCode::Integer) r.Fail();
  if (row_size_ != RowSizeFor(*this)) r.Fail();
  for (int32_t v : {index_page_size_, blob_block_size_, publish_block_size_})
    if (v < 8 || v % 8 != 0) r.Fail();
  if (max_row_buffer_size_ < kMinRowBufferSize || max_index_buffer_size_ < kMinIndexBufferSize ||
      max_blob_buffer_size_ < kMinBlobBufferSize || internal_version < 1)
    r.Fail();
  TZNTVirtualTable::Validate(r);
}

void TZNTBaseTable::CheckInvariants() const {
#ifndef NDEBUG
  // Debug-only mirror of Validate's rules, plus the row id's system and hidden flags and the
  // two-way link between each key constraint and its enforcing index.
  const TZNTColumn* rowId = RowIdColumn();
  assert(rowId && rowId->System() && rowId->Hidden());
  assert(row_size_ == RowSizeFor(*this));
  assert(index_page_size_ % 8 == 0 && blob_block_size_ % 8 == 0 && publish_block_size_ % 8 == 0);
  assert(max_row_buffer_size_ >= kMinRowBufferSize && max_blob_buffer_size_ >= kMinBlobBufferSize &&
         max_index_buffer_size_ >= kMinIndexBufferSize);
  for (const TZNTConstraint& c : constraints) {
    if (!c.IsKey()) continue;
    const TZNTIndex* index = indexes.FindID(c.enforcing_index_id);
    assert(index && index->owner_constraint_id == c.ID());
    (void)index;
  }
  columns.CheckInvariants();
  indexes.CheckInvariants();
  triggers.CheckInvariants();
  constraints.CheckInvariants();
#endif
}

void TZNTView::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  // A view stores only its columns, definition and two flags; its indexes and triggers are not
  // written here.
  columns.Write(w);
  w.WriteString(definition);
  w.WriteBoolean(updateable);
  w.WriteBoolean(with_check);
}

void TZNTView::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  columns.Read(r);
  definition = r.String();
  updateable = r.Boolean();
  with_check = r.Boolean();
}

void TZNTRoutineParam::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(mode);
  // Parameters and function results use the type layout without a storage size, and the Read side
  // calls ReadType with withDataSize false to match.
  WriteType(w, type, false, 0);
  w.WriteString(default_value);
}

void TZNTRoutineParam::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  mode = r.Int32();
  type = ReadType(r, false, nullptr);
  default_value = r.String();
}

void TZNTRoutine::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  w.WriteInt32(implementation);
  w.WriteString(definition);
  w.WriteString(module_name);
  params.Write(w);
}

void TZNTRoutine::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  implementation = r.Int32();
  definition = r.String();
  module_name = r.String();
  params.Read(r);
}

void TZNTRoutine::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  TZNTPrivilegedSchemaObject::ForEachCollection(f);
  f(params);
}

void TZNTFunction::Write(TZNTWriter& w) const {
  TZNTRoutine::Write(w);
  WriteType(w, result_type, false, 0);
}

void TZNTFunction::Read(TZNTMetadataReader& r) {
  TZNTRoutine::Read(r);
  result_type = ReadType(r, false, nullptr);
}

TZNTVirtualTable* TZNTSchema::FindTable(std::string_view name) const noexcept {
  // Base tables are searched first, so a base table hides a view of the same name.
  if (TZNTBaseTable* t = base_tables.Find(name)) return t;
  return views.Find(name);
}

void TZNTSchema::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  // Read must take the collections in this same order: base tables, views, procedures, functions.
  base_tables.Write(w);
  views.Write(w);
  procedures.Write(w);
  functions.Write(w);
}

void TZNTSchema::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  base_tables.Read(r);
  views.Read(r);
  procedures.Read(r);
  functions.Read(r);
}

void TZNTSchema::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  TZNTPrivilegedCatalogObject::ForEachCollection(f);
  f(base_tables);
  f(views);
  f(procedures);
  f(functions);
}

}  // namespace znt
