// The kinds of a database's catalog: schemas, base tables and views with
// their columns, indexes, constraints and triggers, and the routines with
// their parameters. Each states in its comment what the catalog file holds
// of it, in order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/znttype.h"
#include "catalog/zntconfigobject.h"
#include "sql/zntbind.h"

namespace znt {

// ---------------------------------------------------------------------------
// Bases
// ---------------------------------------------------------------------------

class TZNTPrivilegedCatalogObject : public TZNTPrivilegedConfigObject {
 public:
  using TZNTPrivilegedConfigObject::TZNTPrivilegedConfigObject;
};

class TZNTPrivilegedSchemaObject : public TZNTPrivilegedCatalogObject {
 public:
  using TZNTPrivilegedCatalogObject::TZNTPrivilegedCatalogObject;
};

// Objects inside a table or routine.
class TZNTCatalogObject : public TZNTConfigObject {
 public:
  using TZNTConfigObject::TZNTConfigObject;
};

// ---------------------------------------------------------------------------
// Table parts
// ---------------------------------------------------------------------------

// Stored: common part; type, subtype, length, data size, scale, collation (4
// each); NOT NULL; generated and its text (files above version 10000);
// identity; identity by default; seed, increment (4 each); computed and its
// text; default and its text; BLOB compression (4); source reference; two
// Booleans kept as read (files of version 10700 and above).
class TZNTColumn : public TZNTCatalogObject {
 public:
  TZNTColumn() : TZNTCatalogObject(TZNTObjectKind::Column) {}
  TZNTDataType type;     // size is the declared length
  int32_t dataSize = 0;  // bytes of the row slot's data area
  bool notNull = false;
  bool generated = false;  // GENERATED ALWAYS AS expression
  std::string generatedExpr;
  bool identity = false;
  bool identityByDefault = false;
  int32_t identitySeed = 0, identityIncrement = 1;
  bool computed = false;
  std::string computedExpr;
  bool hasDefault = false;
  std::string defaultExpr;
  int32_t blobCompression = 0;
  std::string sourceReference;  // view columns: where the value comes from
  bool extraFlag1 = false, extraFlag2 = false;

  // Sets the type and the data size that goes with it.
  void SetType(const TZNTDataType& t) noexcept;
  // The row identifier column is stored although it is a system column: the
  // row layout and the column IDs depend on it.
  bool Stored() const noexcept override { return !Temporary(); }
  // Bytes of the column's row slot: 0 for computed columns, else the data
  // area plus the has-value byte.
  int32_t SlotSize() const noexcept { return computed ? 0 : dataSize + 1; }
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
  void Validate(TZNTMetadataReader& r) override;
};

// Stored: common part; column ID (4); collation (4); a Boolean kept as read;
// descending.
class TZNTIndexColumn : public TZNTCatalogObject {
 public:
  TZNTIndexColumn() : TZNTCatalogObject(TZNTObjectKind::IndexColumn) {}
  int32_t columnId = 0;
  uint32_t collation = 0;
  bool extraFlag = false;
  bool descending = false;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

enum class TZNTIndexType : int32_t {
  Index = 0,
  PrimaryKey = 1,
  ForeignKey = 2,
  Unique = 3,
  Text = 4
};

// Stored: common part; type (4); index columns; types 1 to 3 the owning
// constraint's ID (4); type 4 the indexed word length, the filter type
// column's ID and the word generator's ID (4 each).
class TZNTIndex : public TZNTCatalogObject {
 public:
  TZNTIndex() : TZNTCatalogObject(TZNTObjectKind::Index), columns(*this) {}
  TZNTIndexType indexType = TZNTIndexType::Index;
  TZNTConfigObjects<TZNTIndexColumn> columns;
  int32_t ownerConstraintId = 0;
  int32_t indexedWordLength = 0, filterTypeColumnId = 0, wordGeneratorId = 0;
  // "Index", "Primary Key", "Foreign Key", "Unique", "Text Index".
  std::string_view TypeText() const noexcept;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
  void ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) override;
  void Validate(TZNTMetadataReader& r) override;
};

// A column of a key constraint. Stored: common part; column ID (4).
class TZNTConstraintColumn : public TZNTCatalogObject {
 public:
  TZNTConstraintColumn() : TZNTCatalogObject(TZNTObjectKind::ConstraintColumn) {}
  int32_t columnId = 0;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// A foreign key that refers to a primary or unique key, kept by the referred
// constraint. Stored: common part; the referring table's ID and its
// constraint's ID (4 each).
class TZNTSourceConstraint : public TZNTCatalogObject {
 public:
  TZNTSourceConstraint() : TZNTCatalogObject(TZNTObjectKind::SourceConstraint) {}
  int32_t sourceTableId = 0, sourceConstraintId = 0;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// A referred column of a foreign key. Stored: common part; column ID (4).
class TZNTTargetTableColumn : public TZNTCatalogObject {
 public:
  TZNTTargetTableColumn() : TZNTCatalogObject(TZNTObjectKind::TargetTableColumn) {}
  int32_t columnId = 0;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

enum class TZNTConstraintType : int32_t { PrimaryKey = 1, ForeignKey = 2, Unique = 3, Check = 4 };
enum class TZNTReferentialAction : int32_t {
  NoAction = 0,
  Cascade = 1,
  SetNull = 2,
  SetDefault = 3,
  Restrict = 4
};

// Stored: common part; type (4); types 1 and 3: columns, enforcing index ID
// (4), source constraints; type 2: columns, enforcing index ID, target table
// ID (4), target columns, target constraint ID, update and delete actions
// (4 each); type 4: the check expression text.
class TZNTConstraint : public TZNTCatalogObject {
 public:
  TZNTConstraint()
      : TZNTCatalogObject(TZNTObjectKind::Constraint),
        columns(*this),
        sourceConstraints(*this),
        targetColumns(*this) {}
  TZNTConstraintType constraintType = TZNTConstraintType::PrimaryKey;
  TZNTConfigObjects<TZNTConstraintColumn> columns;
  int32_t enforcingIndexId = 0;
  TZNTConfigObjects<TZNTSourceConstraint> sourceConstraints;
  int32_t targetTableId = 0;
  TZNTConfigObjects<TZNTTargetTableColumn> targetColumns;
  int32_t targetConstraintId = 0;
  TZNTReferentialAction updateAction = TZNTReferentialAction::NoAction;
  TZNTReferentialAction deleteAction = TZNTReferentialAction::NoAction;
  std::string checkExpr;
  bool IsKey() const noexcept { return constraintType != TZNTConstraintType::Check; }
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
  void ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) override;
  void Validate(TZNTMetadataReader& r) override;
};

// A column named by UPDATE OF. Stored: common part; column ID (4).
class TZNTTriggerColumn : public TZNTCatalogObject {
 public:
  TZNTTriggerColumn() : TZNTCatalogObject(TZNTObjectKind::TriggerColumn) {}
  int32_t columnId = 0;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// Stored: common part; action time (4: 1 before, 2 after, 3 error); action
// type (4: 1 insert, 2 update, 3 delete); for update triggers the trigger
// columns; WHEN condition text; body text ("TRIGGER \"name\"" CR LF block).
class TZNTTrigger : public TZNTCatalogObject {
 public:
  TZNTTrigger() : TZNTCatalogObject(TZNTObjectKind::Trigger), columns(*this) {}
  int32_t actionTime = 1;
  int32_t actionType = 1;
  TZNTConfigObjects<TZNTTriggerColumn> columns;
  std::string condition;
  std::string body;
  static constexpr int32_t kUpdate = 2;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
  void ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) override;
};

// ---------------------------------------------------------------------------
// Tables, views and routines
// ---------------------------------------------------------------------------

// A table the binder can resolve: columns, indexes and triggers. It is the
// TZNTBindTable the catalog adapter hands out, so bound statements point at
// the catalog's own object, which a reload keeps in place.
//
// Invariant: after RefreshBindColumns, the bind columns mirror the columns
// (name, type, hidden) and the text indexes (textIndexed).
class TZNTVirtualTable : public TZNTPrivilegedSchemaObject, public TZNTBindTable {
 public:
  explicit TZNTVirtualTable(TZNTObjectKind kind)
      : TZNTPrivilegedSchemaObject(kind), columns(*this), indexes(*this), triggers(*this) {}
  TZNTConfigObjects<TZNTColumn> columns;
  TZNTConfigObjects<TZNTIndex> indexes;
  TZNTConfigObjects<TZNTTrigger> triggers;

  // TZNTBindTable.
  const std::string& Name() const override { return TZNTConfigObject::Name(); }
  int ColumnCount() const override { return static_cast<int>(bindColumns_.size()); }
  const TZNTBindColumn& Column(int index) const override { return bindColumns_[index]; }
  // Rebuilds what the binder sees from the columns and indexes; called after
  // every load and every change of the columns or indexes.
  void RefreshBindColumns();

  void ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) override;

 private:
  std::vector<TZNTBindColumn> bindColumns_;
};

// A stored table. Stored: privileged part; columns; indexes; triggers (files
// above version 10200); lock number (4); internal version (4); user version
// (8, the VERSION clause x 10000); encrypted; row size, index page size, blob
// block size, publish block size (4 each); constraints; maximum row, index,
// blob and publish buffer sizes and publish compression (4 each); published;
// publish time (8); publish ID.
//
// Invariants (CheckInvariants):
//  1. the first column is the hidden system column __RowID (Integer);
//  2. the row size is RowSizeFor(columns);
//  3. page and block sizes are multiples of 8; the maximum row and blob
//     buffers are at least 4096, the maximum index buffer at least 8192;
//  4. every key constraint's enforcing index exists and names it as owner.
class TZNTBaseTable : public TZNTVirtualTable {
 public:
  static constexpr int32_t kDefaultIndexPageSize = 4096;
  static constexpr int32_t kDefaultBlobBlockSize = 512;
  static constexpr int32_t kDefaultPublishBlockSize = 512;
  static constexpr int32_t kDefaultMaxRowBufferSize = 32768;
  static constexpr int32_t kDefaultMaxIndexBufferSize = 65536;
  static constexpr int32_t kDefaultMaxBlobBufferSize = 32768;
  static constexpr int32_t kDefaultMaxPublishBufferSize = 32768;
  static constexpr int32_t kMinRowBufferSize = 4096;
  static constexpr int32_t kMinIndexBufferSize = 8192;
  static constexpr int32_t kMinBlobBufferSize = 4096;

  TZNTBaseTable() : TZNTVirtualTable(TZNTObjectKind::BaseTable), constraints(*this) {}
  TZNTConfigObjects<TZNTConstraint> constraints;
  int32_t lockNumber = 0;
  int32_t internalVersion = 1;
  int64_t userVersion = 0;
  bool encrypted = false;
  int32_t publishCompression = 0;
  bool published = false;
  int64_t publishTime = 0;
  std::string publishId;

  int32_t RowSize() const noexcept { return rowSize_; }
  // Recomputes the row size from the columns.
  void UpdateRowSize() { rowSize_ = RowSizeFor(*this); }
  // 17 bytes of row header plus every column's slot, rounded up to 8.
  static int32_t RowSizeFor(const TZNTVirtualTable& table);

  // Storage settings, corrected as they are set: sizes rounded up to a
  // multiple of 8 (at least 8), buffers raised to their minimums.
  int32_t IndexPageSize() const noexcept { return indexPageSize_; }
  int32_t BlobBlockSize() const noexcept { return blobBlockSize_; }
  int32_t PublishBlockSize() const noexcept { return publishBlockSize_; }
  int32_t MaxRowBufferSize() const noexcept { return maxRowBufferSize_; }
  int32_t MaxIndexBufferSize() const noexcept { return maxIndexBufferSize_; }
  int32_t MaxBlobBufferSize() const noexcept { return maxBlobBufferSize_; }
  int32_t MaxPublishBufferSize() const noexcept { return maxPublishBufferSize_; }
  void SetIndexPageSize(int64_t n) noexcept;
  void SetBlobBlockSize(int64_t n) noexcept;
  void SetPublishBlockSize(int64_t n) noexcept;
  void SetMaxRowBufferSize(int64_t n) noexcept;
  void SetMaxIndexBufferSize(int64_t n) noexcept;
  void SetMaxBlobBufferSize(int64_t n) noexcept;
  void SetMaxPublishBufferSize(int64_t n) noexcept;

  // The row identifier column (null only while a table is being built).
  TZNTColumn* RowIdColumn() const noexcept;
  // Adds the hidden system column __RowID (Integer) with `id`; it must be the
  // table's first column.
  TZNTColumn& AddRowIdColumn(int32_t id);
  // The primary key constraint, or null.
  TZNTConstraint* PrimaryKey() const noexcept;

  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
  void ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) override;
  void Validate(TZNTMetadataReader& r) override;
  void CheckInvariants() const;

 private:
  int32_t rowSize_ = 0;
  int32_t indexPageSize_ = kDefaultIndexPageSize;
  int32_t blobBlockSize_ = kDefaultBlobBlockSize;
  int32_t publishBlockSize_ = kDefaultPublishBlockSize;
  int32_t maxRowBufferSize_ = kDefaultMaxRowBufferSize;
  int32_t maxIndexBufferSize_ = kDefaultMaxIndexBufferSize;
  int32_t maxBlobBufferSize_ = kDefaultMaxBlobBufferSize;
  int32_t maxPublishBufferSize_ = kDefaultMaxPublishBufferSize;
};

// Stored: privileged part; columns (with their source references);
// definition; updateable; with check.
class TZNTView : public TZNTVirtualTable {
 public:
  TZNTView() : TZNTVirtualTable(TZNTObjectKind::View) {}
  std::string definition;
  bool updateable = false;
  bool withCheck = false;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// A routine parameter. Stored: common part; mode (4: 1 in, 2 out, 3 in-out,
// 4 result); type, subtype, length, scale, collation (4 each); default text.
class TZNTRoutineParam : public TZNTCatalogObject {
 public:
  TZNTRoutineParam() : TZNTCatalogObject(TZNTObjectKind::RoutineParam) {}
  int32_t mode = 1;
  TZNTDataType type;
  std::string defaultValue;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// Stored: privileged part; implementation (4: 0 SQL, 1 module); definition;
// module name; parameters.
class TZNTRoutine : public TZNTPrivilegedSchemaObject {
 public:
  explicit TZNTRoutine(TZNTObjectKind kind) : TZNTPrivilegedSchemaObject(kind), params(*this) {}
  int32_t implementation = 0;
  std::string definition;
  std::string moduleName;
  TZNTConfigObjects<TZNTRoutineParam> params;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
  void ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) override;
};

class TZNTProcedure : public TZNTRoutine {
 public:
  TZNTProcedure() : TZNTRoutine(TZNTObjectKind::Procedure) {}
};

// Adds the result type: type, subtype, length, scale, collation (4 each).
class TZNTFunction : public TZNTRoutine {
 public:
  TZNTFunction() : TZNTRoutine(TZNTObjectKind::Function) {}
  TZNTDataType resultType;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// Stored: privileged part; base tables; views; procedures; functions.
class TZNTSchema : public TZNTPrivilegedCatalogObject {
 public:
  TZNTSchema()
      : TZNTPrivilegedCatalogObject(TZNTObjectKind::Schema),
        baseTables(*this),
        views(*this),
        procedures(*this),
        functions(*this) {}
  TZNTConfigObjects<TZNTBaseTable> baseTables;
  TZNTConfigObjects<TZNTView> views;
  TZNTConfigObjects<TZNTProcedure> procedures;
  TZNTConfigObjects<TZNTFunction> functions;
  // The base table or view named so, or null.
  TZNTVirtualTable* FindTable(std::string_view name) const noexcept;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
  void ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) override;
};

}  // namespace znt
