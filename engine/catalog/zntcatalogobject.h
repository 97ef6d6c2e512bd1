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
  int32_t data_size = 0;  // bytes of the row slot's data area
  bool not_null = false;
  bool generated = false;  // GENERATED ALWAYS AS expression
  std::string generated_expr;
  bool identity = false;
  bool identity_by_default = false;
  int32_t identity_seed = 0, identity_increment = 1;
  bool computed = false;
  std::string computed_expr;
  bool has_default = false;
  std::string default_expr;
  int32_t blob_compression = 0;
  std::string source_reference;  // view columns: where the value comes from
  bool extra_flag1 = false, extra_flag2 = false;

  // Sets the type and the data size that goes with it.
  void SetType(const TZNTDataType& t) noexcept;
  // The row identifier column is stored although it is a system column: the
  // row layout and the column IDs depend on it.
  bool Stored() const noexcept override { return !Temporary(); }
  // Bytes of the column's row slot: 0 for computed columns, else the data
  // area plus the has-value byte.
  int32_t SlotSize() const noexcept { return computed ? 0 : data_size + 1; }
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
  void Validate(TZNTMetadataReader& r) override;
};

// Stored: common part; column ID (4); collation (4); a Boolean kept as read;
// descending.
class TZNTIndexColumn : public TZNTCatalogObject {
 public:
  TZNTIndexColumn() : TZNTCatalogObject(TZNTObjectKind::IndexColumn) {}
  int32_t column_id = 0;
  uint32_t collation = 0;
  bool extra_flag = false;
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
  TZNTIndexType index_type = TZNTIndexType::Index;
  TZNTConfigObjects<TZNTIndexColumn> columns;
  int32_t owner_constraint_id = 0;
  int32_t indexed_word_length = 0, filter_type_column_id = 0, word_generator_id = 0;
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
  int32_t column_id = 0;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// A foreign key that refers to a primary or unique key, kept by the referred
// constraint. Stored: common part; the referring table's ID and its
// constraint's ID (4 each).
class TZNTSourceConstraint : public TZNTCatalogObject {
 public:
  TZNTSourceConstraint() : TZNTCatalogObject(TZNTObjectKind::SourceConstraint) {}
  int32_t source_table_id = 0, source_constraint_id = 0;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// A referred column of a foreign key. Stored: common part; column ID (4).
class TZNTTargetTableColumn : public TZNTCatalogObject {
 public:
  TZNTTargetTableColumn() : TZNTCatalogObject(TZNTObjectKind::TargetTableColumn) {}
  int32_t column_id = 0;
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
        source_constraints(*this),
        target_columns(*this) {}
  TZNTConstraintType constraint_type = TZNTConstraintType::PrimaryKey;
  TZNTConfigObjects<TZNTConstraintColumn> columns;
  int32_t enforcing_index_id = 0;
  TZNTConfigObjects<TZNTSourceConstraint> source_constraints;
  int32_t target_table_id = 0;
  TZNTConfigObjects<TZNTTargetTableColumn> target_columns;
  int32_t target_constraint_id = 0;
  TZNTReferentialAction update_action = TZNTReferentialAction::NoAction;
  TZNTReferentialAction delete_action = TZNTReferentialAction::NoAction;
  std::string check_expr;
  bool IsKey() const noexcept { return constraint_type != TZNTConstraintType::Check; }
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
  void ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) override;
  void Validate(TZNTMetadataReader& r) override;
};

// A column named by UPDATE OF. Stored: common part; column ID (4).
class TZNTTriggerColumn : public TZNTCatalogObject {
 public:
  TZNTTriggerColumn() : TZNTCatalogObject(TZNTObjectKind::TriggerColumn) {}
  int32_t column_id = 0;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// Stored: common part; action time (4: 1 before, 2 after, 3 error); action
// type (4: 1 insert, 2 update, 3 delete); for update triggers the trigger
// columns; WHEN condition text; body text ("TRIGGER \"name\"" CR LF block).
class TZNTTrigger : public TZNTCatalogObject {
 public:
  TZNTTrigger() : TZNTCatalogObject(TZNTObjectKind::Trigger), columns(*this) {}
  int32_t action_time = 1;
  int32_t action_type = 1;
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
  int ColumnCount() const override { return static_cast<int>(bind_columns_.size()); }
  const TZNTBindColumn& Column(int index) const override { return bind_columns_[index]; }
  // Rebuilds what the binder sees from the columns and indexes; called after
  // every load and every change of the columns or indexes.
  void RefreshBindColumns();

  void ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) override;

 private:
  std::vector<TZNTBindColumn> bind_columns_;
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
  int32_t lock_number = 0;
  int32_t internal_version = 1;
  int64_t user_version = 0;
  bool encrypted = false;
  int32_t publish_compression = 0;
  bool published = false;
  int64_t publish_time = 0;
  std::string publish_id;

  int32_t RowSize() const noexcept { return row_size_; }
  // Recomputes the row size from the columns.
  void UpdateRowSize() { row_size_ = RowSizeFor(*this); }
  // 17 bytes of row header plus every column's slot, rounded up to 8.
  static int32_t RowSizeFor(const TZNTVirtualTable& table);

  // Storage settings, corrected as they are set: sizes rounded up to a
  // multiple of 8 (at least 8), buffers raised to their minimums.
  int32_t IndexPageSize() const noexcept { return index_page_size_; }
  int32_t BlobBlockSize() const noexcept { return blob_block_size_; }
  int32_t PublishBlockSize() const noexcept { return publish_block_size_; }
  int32_t MaxRowBufferSize() const noexcept { return max_row_buffer_size_; }
  int32_t MaxIndexBufferSize() const noexcept { return max_index_buffer_size_; }
  int32_t MaxBlobBufferSize() const noexcept { return max_blob_buffer_size_; }
  int32_t MaxPublishBufferSize() const noexcept { return max_publish_buffer_size_; }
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
  int32_t row_size_ = 0;
  int32_t index_page_size_ = kDefaultIndexPageSize;
  int32_t blob_block_size_ = kDefaultBlobBlockSize;
  int32_t publish_block_size_ = kDefaultPublishBlockSize;
  int32_t max_row_buffer_size_ = kDefaultMaxRowBufferSize;
  int32_t max_index_buffer_size_ = kDefaultMaxIndexBufferSize;
  int32_t max_blob_buffer_size_ = kDefaultMaxBlobBufferSize;
  int32_t max_publish_buffer_size_ = kDefaultMaxPublishBufferSize;
};

// Stored: privileged part; columns (with their source references);
// definition; updateable; with check.
class TZNTView : public TZNTVirtualTable {
 public:
  TZNTView() : TZNTVirtualTable(TZNTObjectKind::View) {}
  std::string definition;
  bool updateable = false;
  bool with_check = false;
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
  std::string default_value;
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
  std::string module_name;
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
  TZNTDataType result_type;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// Stored: privileged part; base tables; views; procedures; functions.
class TZNTSchema : public TZNTPrivilegedCatalogObject {
 public:
  TZNTSchema()
      : TZNTPrivilegedCatalogObject(TZNTObjectKind::Schema),
        base_tables(*this),
        views(*this),
        procedures(*this),
        functions(*this) {}
  TZNTConfigObjects<TZNTBaseTable> base_tables;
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
