/*
 * Turns parsed DDL statement trees into metadata objects: databases in a configuration, and tables
 * with their columns, constraints, enforcing indexes, text indexes and triggers in a catalog. Each
 * Create function finds the parent object, raises if the new name is taken, draws an ID, and fills
 * the object from the statement's child nodes. It adds the object to its parent only after those
 * checks pass. CREATE TABLE works in phases: options, columns, constraints, foreign-key
 * resolution, adding the table, and finally source links on the referred keys. CheckIndexKeys
 * serves both constraints and indexes, and ApplyMetadataChange wraps a change in the manager's
 * write transaction.
 */
#include "catalog/zntobjmgr.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <optional>

#include "base/zntconsts.h"
#include "base/znterror.h"
#include "base/zntstring.h"
#include "sql/znteval.h"
#include "sql/znttypefunc.h"
#include "sql/zntvalue.h"

namespace znt {

namespace {

// Word length of a text index that does not give one.
constexpr int32_t kDefaultIndexedWordLength = 30;
// Upper bound on indexed_word_length enforced by CheckIndexKeys; the lower bound there is 1.
constexpr int32_t kMaxIndexedWordLength = 1024;

// Option values are constant expressions: they never name a column.
class TNoRowContext : public TZNTRowContext {
 public:
  const TZNTValue& ColumnValue(int, int, int) override {
    assert(false && "a constant option named a column");
    RaiseZNTError(err::Compile, {"statement", "0", "0", "a constant is required"});
  }
};

// Binds the value on its own first: not every statement's binding reaches
// its option values (CREATE TEXT INDEX's are left alone), and binding a
// constant again changes nothing.
const TZNTValue& Evaluate(TZNTExprToken& node) {
  // An empty bind catalog is enough, since a constant has no names to resolve.
  TZNTMemoryBindCatalog none;
  BindTree(node, none, TZNTBindContext{});
  TNoRowContext context;
  TZNTExprEvaluator evaluator(context);
  return evaluator.Evaluate(node);
}

// Whatever the value's type, it is read as a 64-bit integer.
int64_t IntegerValue(TZNTExprToken& node) { return Evaluate(node).AsBigInt(); }
int32_t Int32Value(TZNTExprToken& node) {
  // Out-of-range values saturate rather than wrap: 3000000000 becomes 2147483647 and -3000000000
  // becomes -2147483648.
  return static_cast<int32_t>(std::clamp<int64_t>(IntegerValue(node), INT32_MIN, INT32_MAX));
}
std::string TextValue(TZNTExprToken& node) { return Evaluate(node).AsString(); }

[[noreturn]] void Unsupported(const TZNTExprToken& st, std::string_view what) {
  // The statement's own position goes both into the message parameters and into the error
  // location.
  const std::string line = std::to_string(st.line), column = std::to_string(st.column);
  RaiseZNTErrorAt(
      err::Compile, st.line, st.column,
      {"statement", line, column, "The " + std::string(what) + " statement is not supported"});
}

uint32_t CollationId(const TZNTExprToken& collation) {
  // An unknown collation name raises DoesNotExist naming the collation, not the column that used
  // it.
  std::optional<uint32_t> id = CollationIdFromName(collation.object_name);
  if (!id) RaiseZNTError(err::DoesNotExist, {"collation", collation.object_name});
  return *id;
}

// The schema a DDL statement names (the "Default" schema when none is named).
TZNTSchema& SchemaOf(TZNTCatalog& catalog, const TZNTExprToken& ref) {
  // An empty schema name means the default schema, so "CREATE TABLE T" and "CREATE TABLE
  // Default.T" land in the same place whenever the default name is that one.
  std::string_view name = ref.schema_name.empty() ? kZNTDefaultSchemaName : ref.schema_name;
  TZNTSchema* schema = catalog.schemas.Find(name);
  if (!schema) RaiseZNTError(err::DoesNotExist, {"schema", name});
  return *schema;
}

TZNTBaseTable& TableOf(TZNTCatalog& catalog, const TZNTExprToken& ref) {
  // The schema is resolved first, so a missing schema is reported as such rather than as a missing
  // table.
  TZNTBaseTable* table = SchemaOf(catalog, ref).base_tables.Find(ref.object_name);
  if (!table) RaiseZNTError(err::DoesNotExist, {"table", ref.object_name});
  return *table;
}

// A visible column of `table` (__RowID is not one).
TZNTColumn& ColumnOf(const TZNTVirtualTable& table, std::string_view name) {
  TZNTColumn* c = table.columns.Find(name);
  // Hidden columns are reported as not existing, which keeps __RowID out of keys, indexes and
  // triggers.
  if (!c || c->Hidden()) RaiseZNTError(err::DoesNotExist, {"column", name});
  return *c;
}

template <class T>
std::unique_ptr<T> NewNamed(TZNTMetadataRoot& root, std::string_view name) {
  // The name is set before the ID is drawn from `root`; every child object built here gets its ID
  // this way.
  auto o = std::make_unique<T>();
  o->SetName(name);
  o->SetID(root.NewObjectID());
  return o;
}

// A name for an unnamed constraint: its kind and the first number that
// neither another constraint nor an index of the table uses.
std::string ConstraintName(const TZNTBaseTable& table, TZNTOp op) {
  // Any op other than the three key kinds gets the stem "Check".
  const char* stem = op == TZNTOp::ConstraintPrimaryKey   ? "PrimaryKey"
                     : op == TZNTOp::ConstraintUnique     ? "Unique"
                     : op == TZNTOp::ConstraintForeignKey ? "ForeignKey"
                                                          : "Check";
  // Constraint and index names share one space because each key constraint's index takes its name:
  // with "Unique1" a constraint and "Unique2" an index, the result is "Unique3".
  for (int n = 1;; ++n) {
    std::string name = stem + std::to_string(n);
    if (!table.constraints.Find(name) && !table.indexes.Find(name)) return name;
  }
}

TZNTReferentialAction ActionOf(const TZNTExprToken* node) {
  // An absent ON UPDATE or ON DELETE clause, like an unrecognised action node, yields NoAction.
  if (!node) return TZNTReferentialAction::NoAction;
  switch (node->op) {
    case TZNTOp::ActionCascade:
      return TZNTReferentialAction::Cascade;
    case TZNTOp::ActionSetNull:
      return TZNTReferentialAction::SetNull;
    case TZNTOp::ActionSetDefault:
      return TZNTReferentialAction::SetDefault;
    case TZNTOp::ActionRestrict:
      return TZNTReferentialAction::Restrict;
    default:
      return TZNTReferentialAction::NoAction;
  }
}

void ApplyTableOptions(TZNTBaseTable& table, TZNTExprToken* options) {
  // A table without an option list keeps the defaults it was constructed with.
  if (!options) return;
  for (auto& o : options->children) {
    TZNTExprToken* v = o->Child(0);
    switch (o->op) {
      case TZNTOp::OptDescription:
        table.SetDescription(TextValue(*v));
        break;
      case TZNTOp::OptVersion:
        // The version is kept as a decimal, not an integer.
        table.user_version = Evaluate(*v).AsDecimal();
        break;
      // Options apply in order, so with both ENCRYPTED and UNENCRYPTED the later one wins.
      case TZNTOp::OptEncrypted:
        table.encrypted = true;
        break;
      case TZNTOp::OptUnencrypted:
        table.encrypted = false;
        break;
      case TZNTOp::OptIndexPageSize:
        table.SetIndexPageSize(IntegerValue(*v));
        break;
      case TZNTOp::OptBlobBlockSize:
        table.SetBlobBlockSize(IntegerValue(*v));
        break;
      case TZNTOp::OptPublishBlockSize:
        table.SetPublishBlockSize(IntegerValue(*v));
        break;
      case TZNTOp::OptPublishCompression:
        // Out-of-range levels are pulled into 0..9: 12 becomes 9 and -1 becomes 0.
        table.publish_compression = std::clamp(Int32Value(*v), 0, 9);
        break;
      case TZNTOp::OptMaxRowBufferSize:
        table.SetMaxRowBufferSize(IntegerValue(*v));
        break;
      case TZNTOp::OptMaxIndexBufferSize:
        table.SetMaxIndexBufferSize(IntegerValue(*v));
        break;
      case TZNTOp::OptMaxBlobBufferSize:
        table.SetMaxBlobBufferSize(IntegerValue(*v));
        break;
      case TZNTOp::OptMaxPublishBufferSize:
        table.SetMaxPublishBufferSize(IntegerValue(*v));
        break;
      // Options this function does not handle are ignored.
      default:
        break;
    }
  }
}

void AddColumnDefinition(TZNTCatalog& catalog, TZNTBaseTable& table, TZNTExprToken& def) {
  auto column = std::make_unique<TZNTColumn>();
  column->SetName(def.object_name);
  // The duplicate check comes before an ID is drawn, so a rejected column consumes no ID.
  if (table.columns.Find(def.object_name))
    RaiseZNTError(err::AlreadyExists, {"column", def.object_name});
  column->SetID(catalog.NewObjectID());
  TZNTExprToken& typeNode = *def.Child(0);
  // Child nodes of a column definition: 0 type, 1 blob compression, 2 generation or default, 3
  // inline constraints (read by CreateTable), 4 description.
  TZNTDataType type = typeNode.type;
  // The parsed type's collation is discarded; only an explicit COLLATE clause sets one, otherwise
  // it stays 0.
  type.collation = 0;
  if (TZNTExprToken* collation = typeNode.Child(0)) type.collation = CollationId(*collation);
  column->SetType(type);
  column->not_null = def.flags & kNodeNotNull;
  if (TZNTExprToken* compression = def.Child(1))
    column->blob_compression = std::clamp(Int32Value(*compression), 0, 9);
  if (TZNTExprToken* gen = def.Child(2)) {
    switch (gen->op) {
      case TZNTOp::GenIdentityAlways:
      case TZNTOp::GenIdentityByDefault:
        column->identity = true;
        column->identity_by_default = gen->op == TZNTOp::GenIdentityByDefault;
        // Without explicit values the identity starts at seed 0 with increment 1.
        column->identity_seed = gen->Child(0) ? Int32Value(*gen->Child(0)) : 0;
        column->identity_increment = gen->Child(1) ? Int32Value(*gen->Child(1)) : 1;
        break;
      case TZNTOp::GenAlwaysAs:
        column->generated = true;
        // Generated, computed and default expressions are stored as their source text, not as
        // trees.
        column->generated_expr = gen->text;
        break;
      case TZNTOp::ComputedAlwaysAs:
        column->computed = true;
        column->computed_expr = gen->text;
        break;
      case TZNTOp::ColumnDefault:
        column->has_default = true;
        column->default_expr = gen->text;
        break;
      default:
        break;
    }
  }
  if (TZNTExprToken* description = def.Child(4)) column->SetDescription(TextValue(*description));
  table.columns.Add(std::move(column));
}

// The table a foreign key refers to: the table being defined itself, or one
// of the schema's.
const TZNTBaseTable& ReferredTable(const TZNTSchema& schema, const TZNTBaseTable& table,
                                   const TZNTExprToken& ref) {
  // A foreign key may name its own table, which is not yet in the schema; that case is matched
  // here before the schema lookup.
  if (ZNTSameText(ref.object_name, table.Name())) return table;
  const TZNTBaseTable* target = schema.base_tables.Find(ref.object_name);
  if (!target) RaiseZNTError(err::DoesNotExist, {"table", ref.object_name});
  return *target;
}

// The primary or unique key of `target` over exactly `columns`, in order.
TZNTConstraint& ReferredKey(const TZNTBaseTable& target, const std::vector<int32_t>& columns,
                            std::string_view written) {
  for (TZNTConstraint& k : target.constraints) {
    if (k.constraint_type != TZNTConstraintType::PrimaryKey &&
        k.constraint_type != TZNTConstraintType::Unique)
      continue;
    // A key matches only on the same column count and the same column IDs in the same order, so
    // (a, b) does not match a key over (b, a).
    if (k.columns.Count() != static_cast<int>(columns.size())) continue;
    bool same = true;
    for (int i = 0; i < k.columns.Count(); ++i)
      same = same && k.columns.At(i).column_id == columns[i];
    if (same) return k;
  }
  // `written` is the column list as the statement spelled it, used only in the message.
  RaiseZNTError(err::DoesNotExist,
                {"primary or unique key", target.Name() + " (" + std::string(written) + ")"});
}

// A foreign key to record with the key it refers to, once its table exists.
struct TSourceLink {
  // Points at the key in the referred table; `constraintId` is the foreign key's ID on the new
  // table.
  TZNTConstraint* referred;
  int32_t constraintId;
};

// A foreign key whose target is resolved after all of its table's keys.
struct TPendingKey {
  // `def` is the constraint's statement node, read again when the foreign key is resolved.
  TZNTConstraint* fk;
  const TZNTExprToken* def;
};

// `column` is the column definition for an inline constraint and null for a table-level one;
// foreign keys are only partly built here and queued in `pending`.
void AddConstraint(TZNTCatalog& catalog, TZNTBaseTable& table, TZNTExprToken& def,
                   const TZNTExprToken* column, std::vector<TPendingKey>& pending) {
  auto k = std::make_unique<TZNTConstraint>();
  // An unnamed constraint gets a generated name that avoids both constraint and index names.
  k->SetName(def.object_name.empty() ? ConstraintName(table, def.op) : def.object_name);
  if (table.constraints.Find(k->Name()))
    RaiseZNTError(err::AlreadyExists, {"constraint", k->Name()});
  k->SetID(catalog.NewObjectID());
  // A check constraint keeps its expression text and gets no columns and no index.
  if (def.op == TZNTOp::ConstraintCheck) {
    k->constraint_type = TZNTConstraintType::Check;
    k->check_expr = def.text;
    table.constraints.Add(std::move(k));
    return;
  }
  TZNTIndexType index_type = TZNTIndexType::Index;
  switch (def.op) {
    case TZNTOp::ConstraintPrimaryKey:
      // A second primary key is rejected, naming the one already present.
      if (const TZNTConstraint* pk = table.PrimaryKey())
        RaiseZNTError(err::AlreadyExists, {"primary key", pk->Name()});
      k->constraint_type = TZNTConstraintType::PrimaryKey;
      index_type = TZNTIndexType::PrimaryKey;
      break;
    case TZNTOp::ConstraintUnique:
      k->constraint_type = TZNTConstraintType::Unique;
      index_type = TZNTIndexType::Unique;
      break;
    default:
      k->constraint_type = TZNTConstraintType::ForeignKey;
      index_type = TZNTIndexType::ForeignKey;
      break;
  }
  // The key's columns: its list, or the column it was declared with.
  std::vector<TZNTColumn*> keyColumns;
  // An explicit column list wins; an inline constraint without one covers its own column.
  if (const TZNTExprToken* list = def.Child(0)) {
    for (const auto& c : list->children) keyColumns.push_back(&ColumnOf(table, c->object_name));
  } else if (column) {
    keyColumns.push_back(&ColumnOf(table, column->object_name));
  }
  for (TZNTColumn* c : keyColumns) {
    auto kc = NewNamed<TZNTConstraintColumn>(catalog, c->Name());
    kc->column_id = c->ID();
    // Listing a column twice in one key raises AlreadyExists.
    if (k->columns.Find(c->Name()))
      RaiseZNTError(err::AlreadyExists, {"constraint column", c->Name()});
    k->columns.Add(std::move(kc));
  }
  // The enforcing index, named as the constraint.
  if (table.indexes.Find(k->Name())) RaiseZNTError(err::AlreadyExists, {"index", k->Name()});
  auto index = NewNamed<TZNTIndex>(catalog, k->Name());
  index->index_type = index_type;
  index->owner_constraint_id = k->ID();
  for (TZNTColumn* c : keyColumns) {
    auto ic = NewNamed<TZNTIndexColumn>(catalog, c->Name());
    ic->column_id = c->ID();
    // Each index column inherits its column's collation.
    ic->collation = c->type.collation;
    index->columns.Add(std::move(ic));
  }
  // The check runs before anything is added, so a key that does not fit leaves neither constraint
  // nor index on the table.
  CheckIndexKeys(table, *index);
  k->enforcing_index_id = index->ID();
  TZNTConstraint& added = table.constraints.Add(std::move(k));
  table.indexes.Add(std::move(index));
  // The queued pointer refers to the constraint as stored in the table, which ResolveForeignKey
  // completes later.
  if (added.constraint_type == TZNTConstraintType::ForeignKey) pending.push_back({&added, &def});
}

// Completes a foreign key once every key of its table exists (it may refer
// to a key of its own table declared after it): the referred table, key and
// columns, and the actions.
void ResolveForeignKey(TZNTCatalog& catalog, const TZNTSchema& schema, const TZNTBaseTable& table,
                       TZNTConstraint& fk, const TZNTExprToken& def,
                       std::vector<TSourceLink>& links) {
  // Child nodes of a foreign-key definition: 1 referred table, 2 referred column list, 3 update
  // action, 4 delete action.
  const TZNTBaseTable& target = ReferredTable(schema, table, *def.Child(1));
  std::vector<int32_t> targetIds;
  std::string written;
  if (const TZNTExprToken* list = def.Child(2)) {
    for (const auto& c : list->children) {
      targetIds.push_back(ColumnOf(target, c->object_name).ID());
      written += (written.empty() ? "" : ", ") + c->object_name;
    }
  } else if (const TZNTConstraint* pk = target.PrimaryKey()) {
    for (const TZNTConstraintColumn& c : pk->columns) {
      targetIds.push_back(c.column_id);
      written += (written.empty() ? "" : ", ") + c.Name();
    }
  }
  // For example, a two-column foreign key naming one referred column raises DoesNotExist for the
  // key "T (c)".
  if (targetIds.size() != static_cast<size_t>(fk.columns.Count()))
    RaiseZNTError(err::DoesNotExist,
                  {"primary or unique key", target.Name() + " (" + written + ")"});
  // The referred columns must form an existing primary or unique key of the target.
  TZNTConstraint& referred = ReferredKey(target, targetIds, written);
  fk.target_table_id = target.ID();
  fk.target_constraint_id = referred.ID();
  // Each target ID came from the target's own columns, so the lookup by ID finds its name.
  for (int32_t id : targetIds) {
    const TZNTColumn* c = target.columns.FindID(id);
    if (fk.target_columns.Find(c->Name()))
      RaiseZNTError(err::AlreadyExists, {"target table column", c->Name()});
    auto tc = NewNamed<TZNTTargetTableColumn>(catalog, c->Name());
    tc->column_id = id;
    fk.target_columns.Add(std::move(tc));
  }
  fk.update_action = ActionOf(def.Child(3));
  fk.delete_action = ActionOf(def.Child(4));
  // Only recorded here; the referred key is changed after the new table is added.
  links.push_back({&referred, fk.ID()});
}

void AddSourceLink(TZNTCatalog& catalog, const TZNTBaseTable& table, const TSourceLink& link) {
  std::string name;
  // `name` starts empty so the loop always runs once, picking the first free "SourceN" on the
  // referred key: "Source1", then "Source2", and so on.
  for (int n = 1; name.empty() || link.referred->source_constraints.Find(name); ++n)
    name = "Source" + std::to_string(n);
  auto source = NewNamed<TZNTSourceConstraint>(catalog, name);
  source->source_table_id = table.ID();
  source->source_constraint_id = link.constraintId;
  link.referred->source_constraints.Add(std::move(source));
}

}  // namespace

// Raises a Metadata error naming the index for the first rule broken; returns quietly otherwise.
void CheckIndexKeys(const TZNTBaseTable& table, const TZNTIndex& index) {
  auto fail = [&](const std::string& detail) {
    RaiseZNTError(err::Metadata, {"index", index.Name(), detail});
  };
  int64_t keyLength = 0;
  if (index.index_type == TZNTIndexType::Text) {
    // Word length must lie in 1..kMaxIndexedWordLength.
    if (index.indexed_word_length < 1) fail("The word size is below the minimum of 1");
    if (index.indexed_word_length > kMaxIndexedWordLength)
      fail("The word size is above the maximum of " + std::to_string(kMaxIndexedWordLength));
    // A filter type column ID of 0 means none; otherwise it must be a fixed-length CHAR column.
    if (index.filter_type_column_id != 0) {
      const TZNTColumn* filter = table.columns.FindID(index.filter_type_column_id);
      if (!filter || filter->type.code != TZNTTypeCode::Char ||
          filter->type.subtype != kSubtypeFixed)
        fail("The text filter type column must be a CHAR column");
    }
    for (const TZNTIndexColumn& ic : index.columns) {
      const TZNTColumn* c = table.columns.FindID(ic.column_id);
      // CHAR of any subtype except GUID counts as text, and so does a BLOB of the CLOB subtype.
      const bool text =
          c && (c->type.code == TZNTTypeCode::Char
                    ? c->type.subtype != kSubtypeGuid
                    : c->type.code == TZNTTypeCode::Blob && c->type.subtype == kSubtypeClob);
      if (!text)
        fail(
            "Columns that are not CHAR, VARCHAR, or CLOB columns cannot be included in a text "
            "index");
    }
    // A text key holds one word plus 2 bytes, so the default length 30 gives 32.
    keyLength = index.indexed_word_length + 2;
  } else {
    for (const TZNTIndexColumn& ic : index.columns) {
      const TZNTColumn* c = table.columns.FindID(ic.column_id);
      assert(c);
      if (c->type.IsBlob()) fail("BLOB columns cannot be included in a non-text index");
      // Each column adds its data size plus 1 byte.
      keyLength += c->data_size + 1;
    }
  }
  // Four keys plus 51 bytes, rounded up to a multiple of 8. For keyLength 32: 4*32+51 = 179,
  // (179+7)/8*8 = 184. For two columns of sizes 4 and 8: keyLength 14, 4*14+51 = 107, rounded to
  // 112.
  const int64_t required = (4 * keyLength + 51 + 7) / 8 * 8;
  if (required > table.IndexPageSize())
    fail("The index page size is below the required of " + std::to_string(required));
}

// `creator` is recorded on the new database.
TZNTDatabaseContainer& CreateDatabase(TZNTConfig& config, TZNTExprToken& st,
                                      std::string_view creator) {
  assert(st.op == TZNTOp::StCreateDatabase);
  auto db = std::make_unique<TZNTDatabaseContainer>();
  db->SetName(st.object_name);
  // Names are checked against the configuration's databases before an ID is drawn.
  if (config.databases.Find(st.object_name))
    RaiseZNTError(err::AlreadyExists, {"database", st.object_name});
  db->SetID(config.NewObjectID());
  db->creator.assign(creator);
  // A database with a path lives on disk; one without a path is in memory.
  if (TZNTExprToken* path = st.Child(0)) {
    db->path = TextValue(*path);
    db->SetInMemory(false);
  } else {
    db->SetInMemory(true);
  }
  db->encrypted_catalog = st.flags & kNodeEncryptedCatalog;
  if (TZNTExprToken* description = st.Child(1)) db->SetDescription(TextValue(*description));
  return config.databases.Add(std::move(db));
}

TZNTBaseTable& CreateTable(TZNTCatalog& catalog, TZNTExprToken& st, std::string_view creator) {
  assert(st.op == TZNTOp::StCreateTable);
  // CREATE TABLE AS and CREATE TABLE LIKE are rejected at the statement's position before anything
  // is looked up.
  if (st.Child(2)) Unsupported(st, "CREATE TABLE AS");
  if (st.Child(3)) Unsupported(st, "CREATE TABLE LIKE");
  const TZNTExprToken& ref = *st.Child(0);
  TZNTSchema& schema = SchemaOf(catalog, ref);
  schema.CheckChangeable();
  auto table = std::make_unique<TZNTBaseTable>();
  table->SetTemporary(st.flags & kNodeTemporary);
  table->SetName(ref.object_name);
  // FindTable is asked, not only base_tables, so the name must be free among all the schema's
  // tables.
  if (schema.FindTable(ref.object_name))
    RaiseZNTError(err::AlreadyExists, {"table", ref.object_name});
  table->SetID(catalog.NewObjectID());
  table->creator.assign(creator);
  // The lock number is the lowest free one among the schema's base tables' lock numbers.
  table->lock_number = schema.base_tables.LowestFreeNumber(
      [](const TZNTConfigObject& o) { return static_cast<const TZNTBaseTable&>(o).lock_number; });
  // The hidden row ID column comes first, ahead of every declared column.
  table->AddRowIdColumn(catalog.NewObjectID());
  // Options first: the page size decides whether the keys fit.
  ApplyTableOptions(*table, st.Child(4));
  std::vector<TPendingKey> pending;
  std::vector<TSourceLink> links;
  // All columns are added before any constraint, so a table-level key may name a column declared
  // after it.
  if (TZNTExprToken* elements = st.Child(1)) {
    for (auto& e : elements->children)
      if (e->op == TZNTOp::DeclColumn) AddColumnDefinition(catalog, *table, *e);
    for (auto& e : elements->children) {
      if (e->op != TZNTOp::DeclColumn) {
        AddConstraint(catalog, *table, *e, nullptr, pending);
      } else if (TZNTExprToken* constraints = e->Child(3)) {
        // Inline constraints are passed their column definition, which they use when they have no
        // column list.
        for (auto& c : constraints->children) AddConstraint(catalog, *table, *c, e.get(), pending);
      }
    }
  }
  // Foreign keys are resolved only after every key exists, since one may refer to a key of its own
  // table declared later.
  for (const TPendingKey& p : pending)
    ResolveForeignKey(catalog, schema, *table, *p.fk, *p.def, links);
  // Row size and bind columns are derived once all columns and indexes are in place.
  table->UpdateRowSize();
  table->RefreshBindColumns();
  table->CheckInvariants();
  // Referred keys learn of their foreign keys only now, so that a failure
  // above leaves no trace in other tables.
  TZNTBaseTable& added = schema.base_tables.Add(std::move(table));
  // Source links are added only after the table is in the schema, so the IDs they record belong to
  // a stored table.
  for (const TSourceLink& link : links) AddSourceLink(catalog, added, link);
  return added;
}

// `config` supplies word generators for text indexes; when it is null, no default generator is
// used and a named generator raises DoesNotExist.
TZNTIndex& CreateIndex(TZNTCatalog& catalog, TZNTExprToken& st, const TZNTConfig* config) {
  assert(st.op == TZNTOp::StCreateIndex || st.op == TZNTOp::StCreateTextIndex);
  TZNTBaseTable& table = TableOf(catalog, *st.Child(0));
  table.CheckChangeable();
  auto index = std::make_unique<TZNTIndex>();
  index->SetName(st.object_name);
  if (table.indexes.Find(st.object_name))
    RaiseZNTError(err::AlreadyExists, {"index", st.object_name});
  index->SetID(catalog.NewObjectID());
  // A column may appear only once per index; an explicit collation overrides the column's own.
  auto addColumn = [&](const TZNTColumn& c, const TZNTExprToken* collation, bool descending) {
    if (index->columns.Find(c.Name()))
      RaiseZNTError(err::AlreadyExists, {"index column", c.Name()});
    auto ic = NewNamed<TZNTIndexColumn>(catalog, c.Name());
    ic->column_id = c.ID();
    ic->collation = collation ? CollationId(*collation) : c.type.collation;
    ic->descending = descending;
    index->columns.Add(std::move(ic));
  };
  if (st.op == TZNTOp::StCreateIndex) {
    // Each item of a plain index holds the column reference at child 0, an optional collation at
    // child 1, and the descending flag.
    for (auto& item : st.Child(1)->children)
      addColumn(ColumnOf(table, item->Child(0)->object_name), item->Child(1),
                item->flags & kNodeDescending);
  } else {
    // A text index covers exactly one column and starts with word length 30 and the default word
    // generator.
    index->index_type = TZNTIndexType::Text;
    index->indexed_word_length = kDefaultIndexedWordLength;
    const TZNTWordGenerator* generator =
        config ? config->word_generators.Find(kZNTDefaultWordGeneratorName) : nullptr;
    addColumn(ColumnOf(table, st.Child(1)->object_name), nullptr, false);
    if (TZNTExprToken* options = st.Child(3)) {
      for (auto& o : options->children) {
        if (o->op == TZNTOp::OptIndexedWordLength) {
          index->indexed_word_length = Int32Value(*o->Child(0));
        } else if (o->op == TZNTOp::OptFilterTypeColumn) {
          index->filter_type_column_id = ColumnOf(table, o->text).ID();
        } else if (o->op == TZNTOp::OptWordGenerator) {
          // A named generator that does not exist raises DoesNotExist, even when the default was
          // found.
          generator = config ? config->word_generators.Find(o->text) : nullptr;
          if (!generator) RaiseZNTError(err::DoesNotExist, {"word generator", o->text});
        }
      }
    }
    // ID 0 records that the index has no word generator.
    index->word_generator_id = generator ? generator->ID() : 0;
  }
  if (TZNTExprToken* description = st.Child(2)) index->SetDescription(TextValue(*description));
  // Checked before the add, so a failing index leaves the table unchanged.
  CheckIndexKeys(table, *index);
  TZNTIndex& added = table.indexes.Add(std::move(index));
  // The table's internal version moves with each added index, and its bind columns are rebuilt.
  ++table.internal_version;
  table.RefreshBindColumns();
  return added;
}

void RemoveIndex(TZNTBaseTable& table, const TZNTIndex& index) {
  // The removed index is destroyed when `removed` leaves scope.
  std::unique_ptr<TZNTIndex> removed = table.indexes.Remove(index);
  --table.internal_version;
  table.RefreshBindColumns();
}

TZNTTrigger& CreateTrigger(TZNTCatalog& catalog, TZNTExprToken& st) {
  assert(st.op == TZNTOp::StCreateTrigger);
  TZNTBaseTable& table = TableOf(catalog, *st.Child(0));
  table.CheckChangeable();
  auto trigger = std::make_unique<TZNTTrigger>();
  trigger->SetName(st.object_name);
  if (table.triggers.Find(st.object_name))
    RaiseZNTError(err::AlreadyExists, {"trigger", st.object_name});
  trigger->SetID(catalog.NewObjectID());
  // `aux` packs two values as time*16+type: 35 gives action_time 2 and action_type 3.
  trigger->action_time = st.aux / 16;
  trigger->action_type = st.aux % 16;
  if (TZNTExprToken* columns = st.Child(1)) {
    for (auto& c : columns->children) {
      const TZNTColumn& column = ColumnOf(table, c->object_name);
      if (trigger->columns.Find(column.Name()))
        RaiseZNTError(err::AlreadyExists, {"trigger column", column.Name()});
      auto tc = NewNamed<TZNTTriggerColumn>(catalog, column.Name());
      tc->column_id = column.ID();
      trigger->columns.Add(std::move(tc));
    }
  }
  // The WHEN condition is stored as text rendered back from its tree, while the body keeps the
  // statement's text.
  if (TZNTExprToken* when = st.Child(2)) trigger->condition = TZNTExprBuilder().Render(*when);
  trigger->body = st.text;
  if (TZNTExprToken* description = st.Child(4)) trigger->SetDescription(TextValue(*description));
  return table.triggers.Add(std::move(trigger));
}

// Runs `change` inside one write transaction on `manager`; the change is recorded only when
// `change` returns.
void ApplyMetadataChange(TZNTConfigObjectManager& manager, const std::function<void()>& change) {
  // Called outside the try: if BeginWrite raises, no write is open and nothing needs cancelling.
  manager.BeginWrite();
  try {
    change();
    manager.MarkChanged();
  } catch (...) {
    // The change's own error is the one to report; a failing reload must
    // not replace it.
    try {
      // Cancelling reloads the file to drop the half-made change from memory.
      manager.CancelWrite();
    } catch (const EZNTException&) {
    }
    // The change's original exception passes on unchanged.
    throw;
  }
  // Outside the try, since a failing CommitWrite reloads the tree itself and ends the write.
  manager.CommitWrite();
}

std::unique_ptr<TZNTCatalog> NewConfigurationCatalog() {
  auto catalog = std::make_unique<TZNTCatalog>();
  auto schema = std::make_unique<TZNTSchema>();
  // The default schema takes a system ID, not one from NewObjectID.
  schema->SetID(catalog->NewSystemID());
  schema->SetName(kZNTDefaultSchemaName);
  schema->SetDescription("Default Schema");
  schema->SetSystem(true);
  schema->SetReadOnly(true);
  schema->creator = kZNTSystemUserName;
  TZNTSchema& added = catalog->schemas.Add(std::move(schema));
  // System tables come from ConfigurationTableDefs; the catalog is marked read-only only after
  // they are added.
  AddSystemTables(*catalog, added, ConfigurationTableDefs());
  catalog->SetReadOnly(true);
  return catalog;
}

const TZNTBindTable* TZNTCatalogBindAdapter::FindTable(std::string_view database,
                                                       std::string_view schema,
                                                       std::string_view name) {
  TZNTCatalog* catalog = &catalog_;
  // An empty database name, or the adapter's own one, stays in this catalog; any other goes
  // through `resolver_`, and returns null when there is none or it finds nothing.
  if (!database.empty() && !ZNTSameText(database, databaseName_)) {
    catalog = resolver_ ? resolver_(database) : nullptr;
    if (!catalog) return nullptr;
  }
  // An empty schema name falls back to the catalog's default schema; a missing schema yields null
  // rather than an error.
  const TZNTSchema* s = schema.empty() ? catalog->DefaultSchema() : catalog->schemas.Find(schema);
  return s ? s->FindTable(name) : nullptr;
}

}  // namespace znt
