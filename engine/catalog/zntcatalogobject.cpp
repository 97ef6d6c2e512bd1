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

int32_t RoundUp8(int64_t n) noexcept {
  if (n < 8) return 8;
  if (n > INT32_MAX - 7) return INT32_MAX - 7;
  return static_cast<int32_t>((n + 7) / 8 * 8);
}

int32_t Clamp32(int64_t n) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

void WriteType(TZNTWriter& w, const TZNTDataType& t, bool withDataSize, int32_t dataSize) {
  w.WriteInt32(static_cast<int32_t>(t.code));
  w.WriteInt32(t.subtype);
  w.WriteInt32(t.size);
  if (withDataSize) w.WriteInt32(dataSize);
  w.WriteInt32(t.scale);
  w.WriteInt32(static_cast<int32_t>(t.collation));
}

TZNTDataType ReadType(TZNTMetadataReader& r, bool withDataSize, int32_t* dataSize) {
  TZNTDataType t;
  int32_t code = r.Int32();
  int32_t subtype = r.Int32();
  t.size = r.Int32();
  int32_t size = withDataSize ? r.Int32() : 0;
  if (dataSize) *dataSize = size;
  int32_t scale = r.Int32();
  t.collation = static_cast<uint32_t>(r.Int32());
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
  type = t;
  dataSize = StorageSize(t);
}

void TZNTColumn::Write(TZNTWriter& w) const {
  WriteCommon(w);
  WriteType(w, type, true, dataSize);
  w.WriteBoolean(notNull);
  w.WriteBoolean(generated);
  if (generated) w.WriteString(generatedExpr);
  w.WriteBoolean(identity);
  w.WriteBoolean(identityByDefault);
  w.WriteInt32(identitySeed);
  w.WriteInt32(identityIncrement);
  w.WriteBoolean(computed);
  if (computed) w.WriteString(computedExpr);
  w.WriteBoolean(hasDefault);
  if (hasDefault) w.WriteString(defaultExpr);
  w.WriteInt32(blobCompression);
  w.WriteString(sourceReference);
  w.WriteBoolean(extraFlag1);
  w.WriteBoolean(extraFlag2);
}

void TZNTColumn::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  type = ReadType(r, true, &dataSize);
  notNull = r.Boolean();
  generated = false;
  generatedExpr.clear();
  if (r.Version() > kZNTVersionGenerated) {
    generated = r.Boolean();
    if (generated) generatedExpr = r.String();
  }
  identity = r.Boolean();
  identityByDefault = r.Boolean();
  identitySeed = r.Int32();
  identityIncrement = r.Int32();
  computed = r.Boolean();
  computedExpr = computed ? r.String() : std::string();
  hasDefault = r.Boolean();
  defaultExpr = hasDefault ? r.String() : std::string();
  blobCompression = r.Int32();
  sourceReference = r.String();
  extraFlag1 = extraFlag2 = false;
  if (r.Version() >= kZNTVersionColumnFlags) {
    extraFlag1 = r.Boolean();
    extraFlag2 = r.Boolean();
  }
}

void TZNTColumn::Validate(TZNTMetadataReader& r) {
  // A view column may be of a type still unknown; a table column never is.
  if (Owner() && Owner()->Kind() == TZNTObjectKind::BaseTable &&
      (type.code == TZNTTypeCode::Unknown || dataSize != StorageSize(type)))
    r.Fail();
  if (blobCompression < 0 || blobCompression > 9) r.Fail();
  TZNTCatalogObject::Validate(r);
}

void TZNTIndexColumn::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(columnId);
  w.WriteInt32(static_cast<int32_t>(collation));
  w.WriteBoolean(extraFlag);
  w.WriteBoolean(descending);
}

void TZNTIndexColumn::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  columnId = r.Int32();
  collation = static_cast<uint32_t>(r.Int32());
  extraFlag = r.Boolean();
  descending = r.Boolean();
}

std::string_view TZNTIndex::TypeText() const noexcept {
  switch (indexType) {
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
  return "Index";
}

void TZNTIndex::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(static_cast<int32_t>(indexType));
  columns.Write(w);
  if (indexType == TZNTIndexType::PrimaryKey || indexType == TZNTIndexType::ForeignKey ||
      indexType == TZNTIndexType::Unique)
    w.WriteInt32(ownerConstraintId);
  if (indexType == TZNTIndexType::Text) {
    w.WriteInt32(indexedWordLength);
    w.WriteInt32(filterTypeColumnId);
    w.WriteInt32(wordGeneratorId);
  }
}

void TZNTIndex::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  const int32_t t = r.Int32();
  if (t < 0 || t > static_cast<int32_t>(TZNTIndexType::Text)) r.Fail();
  indexType = static_cast<TZNTIndexType>(t);
  columns.Read(r);
  ownerConstraintId = indexedWordLength = filterTypeColumnId = wordGeneratorId = 0;
  if (t >= 1 && t <= 3) ownerConstraintId = r.Int32();
  if (indexType == TZNTIndexType::Text) {
    indexedWordLength = r.Int32();
    filterTypeColumnId = r.Int32();
    wordGeneratorId = r.Int32();
  }
}

void TZNTIndex::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  f(columns);
}

void TZNTIndex::Validate(TZNTMetadataReader& r) {
  const TZNTVirtualTable* table = OwningTable(*this);
  if (columns.Count() == 0) r.Fail();
  for (const TZNTIndexColumn& c : columns)
    if (table && !table->columns.FindID(c.columnId)) r.Fail();
  if (table && filterTypeColumnId != 0 && !table->columns.FindID(filterTypeColumnId)) r.Fail();
  TZNTCatalogObject::Validate(r);
}

void TZNTConstraintColumn::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(columnId);
}

void TZNTConstraintColumn::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  columnId = r.Int32();
}

void TZNTSourceConstraint::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(sourceTableId);
  w.WriteInt32(sourceConstraintId);
}

void TZNTSourceConstraint::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  sourceTableId = r.Int32();
  sourceConstraintId = r.Int32();
}

void TZNTTargetTableColumn::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(columnId);
}

void TZNTTargetTableColumn::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  columnId = r.Int32();
}

void TZNTConstraint::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(static_cast<int32_t>(constraintType));
  switch (constraintType) {
    case TZNTConstraintType::PrimaryKey:
    case TZNTConstraintType::Unique:
      columns.Write(w);
      w.WriteInt32(enforcingIndexId);
      sourceConstraints.Write(w);
      break;
    case TZNTConstraintType::ForeignKey:
      columns.Write(w);
      w.WriteInt32(enforcingIndexId);
      w.WriteInt32(targetTableId);
      targetColumns.Write(w);
      w.WriteInt32(targetConstraintId);
      w.WriteInt32(static_cast<int32_t>(updateAction));
      w.WriteInt32(static_cast<int32_t>(deleteAction));
      break;
    case TZNTConstraintType::Check:
      w.WriteString(checkExpr);
      break;
  }
}

void TZNTConstraint::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  const int32_t t = r.Int32();
  if (t < 1 || t > 4) r.Fail();
  constraintType = static_cast<TZNTConstraintType>(t);
  enforcingIndexId = targetTableId = targetConstraintId = 0;
  updateAction = deleteAction = TZNTReferentialAction::NoAction;
  checkExpr.clear();
  auto action = [&r] {
    int32_t a = r.Int32();
    if (a < 0 || a > static_cast<int32_t>(TZNTReferentialAction::Restrict)) r.Fail();
    return static_cast<TZNTReferentialAction>(a);
  };
  switch (constraintType) {
    case TZNTConstraintType::PrimaryKey:
    case TZNTConstraintType::Unique:
      columns.Read(r);
      enforcingIndexId = r.Int32();
      sourceConstraints.Read(r);
      targetColumns.Read(r, 0);
      break;
    case TZNTConstraintType::ForeignKey:
      columns.Read(r);
      enforcingIndexId = r.Int32();
      targetTableId = r.Int32();
      targetColumns.Read(r);
      targetConstraintId = r.Int32();
      updateAction = action();
      deleteAction = action();
      sourceConstraints.Read(r, 0);
      break;
    case TZNTConstraintType::Check:
      checkExpr = r.String();
      columns.Read(r, 0);
      sourceConstraints.Read(r, 0);
      targetColumns.Read(r, 0);
      break;
  }
}

void TZNTConstraint::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  f(columns);
  f(sourceConstraints);
  f(targetColumns);
}

void TZNTConstraint::Validate(TZNTMetadataReader& r) {
  const TZNTVirtualTable* table = OwningTable(*this);
  if (IsKey()) {
    if (columns.Count() == 0) r.Fail();
    for (const TZNTConstraintColumn& c : columns)
      if (table && !table->columns.FindID(c.columnId)) r.Fail();
    const TZNTIndex* index = table ? table->indexes.FindID(enforcingIndexId) : nullptr;
    if (table && (!index || index->ownerConstraintId != ID())) r.Fail();
  }
  TZNTCatalogObject::Validate(r);
}

void TZNTTriggerColumn::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(columnId);
}

void TZNTTriggerColumn::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  columnId = r.Int32();
}

void TZNTTrigger::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(actionTime);
  w.WriteInt32(actionType);
  if (actionType == kUpdate) columns.Write(w);
  w.WriteString(condition);
  w.WriteString(body);
}

void TZNTTrigger::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  actionTime = r.Int32();
  actionType = r.Int32();
  if (actionTime < 1 || actionTime > 3 || actionType < 1 || actionType > 3) r.Fail();
  if (actionType == kUpdate)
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
  bindColumns_.clear();
  bindColumns_.reserve(columns.Count());
  for (const TZNTColumn& c : columns) {
    TZNTBindColumn b{c.Name(), c.type, c.Hidden(), false};
    for (const TZNTIndex& i : indexes)
      if (i.indexType == TZNTIndexType::Text && i.columns.Count() > 0 &&
          i.columns.At(0).columnId == c.ID())
        b.textIndexed = true;
    bindColumns_.push_back(std::move(b));
  }
}

void TZNTVirtualTable::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  TZNTPrivilegedSchemaObject::ForEachCollection(f);
  f(columns);
  f(indexes);
  f(triggers);
}

int32_t TZNTBaseTable::RowSizeFor(const TZNTVirtualTable& table) {
  int64_t size = 17;
  for (const TZNTColumn& c : table.columns) size += c.SlotSize();
  return RoundUp8(size);
}

void TZNTBaseTable::SetIndexPageSize(int64_t n) noexcept { indexPageSize_ = RoundUp8(n); }
void TZNTBaseTable::SetBlobBlockSize(int64_t n) noexcept { blobBlockSize_ = RoundUp8(n); }
void TZNTBaseTable::SetPublishBlockSize(int64_t n) noexcept { publishBlockSize_ = RoundUp8(n); }
void TZNTBaseTable::SetMaxRowBufferSize(int64_t n) noexcept {
  maxRowBufferSize_ = std::max(Clamp32(n), kMinRowBufferSize);
}
void TZNTBaseTable::SetMaxIndexBufferSize(int64_t n) noexcept {
  maxIndexBufferSize_ = std::max(Clamp32(n), kMinIndexBufferSize);
}
void TZNTBaseTable::SetMaxBlobBufferSize(int64_t n) noexcept {
  maxBlobBufferSize_ = std::max(Clamp32(n), kMinBlobBufferSize);
}
void TZNTBaseTable::SetMaxPublishBufferSize(int64_t n) noexcept {
  maxPublishBufferSize_ = std::max(Clamp32(n), 0);
}

TZNTColumn* TZNTBaseTable::RowIdColumn() const noexcept {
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
  for (TZNTConstraint& c : constraints)
    if (c.constraintType == TZNTConstraintType::PrimaryKey) return &c;
  return nullptr;
}

void TZNTBaseTable::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  columns.Write(w);
  indexes.Write(w);
  triggers.Write(w);
  w.WriteInt32(lockNumber);
  w.WriteInt32(internalVersion);
  w.WriteInt64(userVersion);
  w.WriteBoolean(encrypted);
  for (int32_t v : {rowSize_, indexPageSize_, blobBlockSize_, publishBlockSize_}) w.WriteInt32(v);
  constraints.Write(w);
  for (int32_t v : {maxRowBufferSize_, maxIndexBufferSize_, maxBlobBufferSize_,
                    maxPublishBufferSize_, publishCompression})
    w.WriteInt32(v);
  w.WriteBoolean(published);
  w.WriteInt64(publishTime);
  w.WriteString(publishId);
}

void TZNTBaseTable::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  columns.Read(r);
  // The row identifier is a system column again once read.
  if (TZNTColumn* rowId = RowIdColumn()) rowId->SetSystem(true);
  indexes.Read(r);
  if (r.Version() > kZNTVersionTriggersMigrators)
    triggers.Read(r);
  else
    triggers.Read(r, 0);
  lockNumber = r.Int32();
  internalVersion = r.Int32();
  userVersion = r.Int64();
  encrypted = r.Boolean();
  for (int32_t* v : {&rowSize_, &indexPageSize_, &blobBlockSize_, &publishBlockSize_})
    *v = r.Int32();
  constraints.Read(r);
  for (int32_t* v : {&maxRowBufferSize_, &maxIndexBufferSize_, &maxBlobBufferSize_,
                     &maxPublishBufferSize_, &publishCompression})
    *v = r.Int32();
  published = r.Boolean();
  publishTime = r.Int64();
  publishId = r.String();
}

void TZNTBaseTable::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  TZNTVirtualTable::ForEachCollection(f);
  f(constraints);
}

void TZNTBaseTable::Validate(TZNTMetadataReader& r) {
  const TZNTColumn* rowId = RowIdColumn();
  if (!rowId || rowId->type.code != TZNTTypeCode::Integer) r.Fail();
  if (rowSize_ != RowSizeFor(*this)) r.Fail();
  for (int32_t v : {indexPageSize_, blobBlockSize_, publishBlockSize_})
    if (v < 8 || v % 8 != 0) r.Fail();
  if (maxRowBufferSize_ < kMinRowBufferSize || maxIndexBufferSize_ < kMinIndexBufferSize ||
      maxBlobBufferSize_ < kMinBlobBufferSize || internalVersion < 1)
    r.Fail();
  TZNTVirtualTable::Validate(r);
}

void TZNTBaseTable::CheckInvariants() const {
#ifndef NDEBUG
  const TZNTColumn* rowId = RowIdColumn();
  assert(rowId && rowId->System() && rowId->Hidden());
  assert(rowSize_ == RowSizeFor(*this));
  assert(indexPageSize_ % 8 == 0 && blobBlockSize_ % 8 == 0 && publishBlockSize_ % 8 == 0);
  assert(maxRowBufferSize_ >= kMinRowBufferSize && maxBlobBufferSize_ >= kMinBlobBufferSize &&
         maxIndexBufferSize_ >= kMinIndexBufferSize);
  for (const TZNTConstraint& c : constraints) {
    if (!c.IsKey()) continue;
    const TZNTIndex* index = indexes.FindID(c.enforcingIndexId);
    assert(index && index->ownerConstraintId == c.ID());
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
  columns.Write(w);
  w.WriteString(definition);
  w.WriteBoolean(updateable);
  w.WriteBoolean(withCheck);
}

void TZNTView::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  columns.Read(r);
  definition = r.String();
  updateable = r.Boolean();
  withCheck = r.Boolean();
}

void TZNTRoutineParam::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(mode);
  WriteType(w, type, false, 0);
  w.WriteString(defaultValue);
}

void TZNTRoutineParam::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  mode = r.Int32();
  type = ReadType(r, false, nullptr);
  defaultValue = r.String();
}

void TZNTRoutine::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  w.WriteInt32(implementation);
  w.WriteString(definition);
  w.WriteString(moduleName);
  params.Write(w);
}

void TZNTRoutine::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  implementation = r.Int32();
  definition = r.String();
  moduleName = r.String();
  params.Read(r);
}

void TZNTRoutine::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  TZNTPrivilegedSchemaObject::ForEachCollection(f);
  f(params);
}

void TZNTFunction::Write(TZNTWriter& w) const {
  TZNTRoutine::Write(w);
  WriteType(w, resultType, false, 0);
}

void TZNTFunction::Read(TZNTMetadataReader& r) {
  TZNTRoutine::Read(r);
  resultType = ReadType(r, false, nullptr);
}

TZNTVirtualTable* TZNTSchema::FindTable(std::string_view name) const noexcept {
  if (TZNTBaseTable* t = baseTables.Find(name)) return t;
  return views.Find(name);
}

void TZNTSchema::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  baseTables.Write(w);
  views.Write(w);
  procedures.Write(w);
  functions.Write(w);
}

void TZNTSchema::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  baseTables.Read(r);
  views.Read(r);
  procedures.Read(r);
  functions.Read(r);
}

void TZNTSchema::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  TZNTPrivilegedCatalogObject::ForEachCollection(f);
  f(baseTables);
  f(views);
  f(procedures);
  f(functions);
}

}  // namespace znt
