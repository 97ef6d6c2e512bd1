#include "catalog/zntsystables.h"

#include <cassert>
#include <span>
#include <string_view>

#include "base/zntconsts.h"
#include "base/znterror.h"
#include "base/zntstring.h"
#include "base/znttype.h"
#include "sql/znttypefunc.h"

namespace znt {

namespace {

// Column precision of the fixed-size numbers, as the column lists show it.
constexpr int32_t kFloatPrecision = 16;
constexpr int32_t kDecimalPrecision = 19;

// ---------------------------------------------------------------------------
// One listing: the row being built, the source and who is asking

class TListing {
 public:
  TListing(const TZNTBaseTable& table, const TZNTSystemTableSource& source,
           const std::function<void(TZNTValues&)>& emit)
      : source(source), table_(table), emit_(emit) {
    const TZNTConfig* config = source.config;
    admin_ = !config || config->IsAdministrator(source.user);
    user_ = config ? config->users.Find(source.user) : nullptr;
    NewRow();
  }

  const TZNTSystemTableSource& source;

  bool Admin() const noexcept { return admin_; }
  const std::string& UserName() const noexcept { return source.user; }

  // Whether the user is `name`, holds the role `name`, or `name` is "Public":
  // a grant to any of them reaches the user.
  bool IsGrantee(std::string_view name) const noexcept {
    if (ZNTSameText(name, kZNTPublicRoleName)) return true;
    if (!source.user.empty() && ZNTSameText(name, source.user)) return true;
    return user_ && user_->HasRole(name);
  }

  // Whether the user may see `o`: never when hidden; always for
  // administrators and the engine's own objects; else when the user created
  // it or holds a grant on it.
  bool Sees(const TZNTPrivilegedConfigObject& o) const noexcept {
    if (o.Hidden()) return false;
    if (admin_ || o.System()) return true;
    if (!source.user.empty() && ZNTSameText(o.creator, source.user)) return true;
    for (const TZNTPrivilege& p : o.privileges)
      if (p.privileges != 0 && IsGrantee(p.Name())) return true;
    return false;
  }

  // The value of the row's column `column`. Every caller names a column of
  // the definitions in zntconfig.cpp; a name that is not one is our bug.
  TZNTValue& operator[](std::string_view column) {
    TZNTValue* v = row_.Find(column);
    assert(v && "no such column in the system table");
    return v ? *v : scratch_;
  }

  // Text, cut to the column's length: the lengths are the tables' display
  // widths, and a stored free-form text (a password, a job's category) that
  // is longer must not make the whole table unreadable.
  void Text(std::string_view column, std::string_view text) {
    TZNTValue& v = (*this)[column];
    const TZNTDataType& t = v.DataType();
    if (t.code == TZNTTypeCode::Char && t.size > 0 && text.size() > static_cast<size_t>(t.size))
      text = text.substr(0, static_cast<size_t>(t.size));
    v.SetString(text);
  }
  // As Text; an empty text leaves the column NULL.
  void TextOrNull(std::string_view column, std::string_view text) {
    if (!text.empty()) Text(column, text);
  }
  void Boolean(std::string_view column, bool b) { (*this)[column].SetBoolean(b); }
  void Integer(std::string_view column, int32_t n) { (*this)[column].SetInteger(n); }
  // `scaled` in ten-thousandths, as versions are kept.
  void Decimal(std::string_view column, int64_t scaled) { (*this)[column].SetDecimal(scaled); }
  // Day numbers and timestamps of 0 mean "never" or "not set": NULL.
  void DateOrNull(std::string_view column, int32_t day) {
    if (day > 0) (*this)[column].SetDate(day);
  }
  void TimestampOrNull(std::string_view column, int64_t ts) {
    if (ts != 0) (*this)[column].SetTimestamp(ts);
  }

  // Hands the row over and starts the next one.
  void Emit() {
    emit_(row_);
    NewRow();
  }

 private:
  // A fresh row each time: `emit` may keep or change what it is given.
  void NewRow() {
    row_ = TZNTValues();
    for (const TZNTColumn& c : table_.columns)
      row_.AddContained(c.type, TZNTValueKind::Column, c.Name(), true);
  }

  const TZNTBaseTable& table_;
  const std::function<void(TZNTValues&)>& emit_;
  bool admin_ = true;
  const TZNTUser* user_ = nullptr;
  TZNTValues row_;
  // Takes what a misspelt column would get in a build without asserts.
  TZNTContainedValue scratch_;
};

// ---------------------------------------------------------------------------
// Words for the codes the object model keeps

std::string_view ConstraintTypeWord(TZNTConstraintType t) noexcept {
  switch (t) {
    case TZNTConstraintType::PrimaryKey:
      return "Primary Key";
    case TZNTConstraintType::ForeignKey:
      return "Foreign Key";
    case TZNTConstraintType::Unique:
      return "Unique";
    case TZNTConstraintType::Check:
      return "Check";
  }
  return {};
}

std::string_view ActionWord(TZNTReferentialAction a) noexcept {
  switch (a) {
    case TZNTReferentialAction::NoAction:
      return "No Action";
    case TZNTReferentialAction::Cascade:
      return "Cascade";
    case TZNTReferentialAction::SetNull:
      return "Set Null";
    case TZNTReferentialAction::SetDefault:
      return "Set Default";
    case TZNTReferentialAction::Restrict:
      return "Restrict";
  }
  return {};
}

std::string_view TriggerTimeWord(int32_t time) noexcept {
  switch (time) {
    case 1:
      return "Before";
    case 2:
      return "After";
    case 3:
      return "Error";
    default:
      return {};
  }
}

std::string_view TriggerTypeWord(int32_t type) noexcept {
  switch (type) {
    case 1:
      return "Insert";
    case 2:
      return "Update";
    case 3:
      return "Delete";
    default:
      return {};
  }
}

std::string_view ImplementationWord(int32_t implementation) noexcept {
  switch (implementation) {
    case 0:
      return "SQL";
    case 1:
      return "Module";
    default:
      return {};
  }
}

std::string_view ParamModeWord(int32_t mode) noexcept {
  switch (mode) {
    case 1:
      return "In";
    case 2:
      return "Out";
    case 3:
      return "InOut";
    case 4:
      return "Result";
    default:
      return {};
  }
}

std::string_view LogCategoryWord(TZNTLogCategory c) noexcept {
  switch (c) {
    case TZNTLogCategory::Information:
      return "Information";
    case TZNTLogCategory::Warning:
      return "Warning";
    case TZNTLogCategory::Error:
      return "Error";
  }
  return {};
}

// The privilege bits in the order the privilege tables list them.
constexpr struct {
  int32_t bit;
  std::string_view word;
} kPrivilegeWords[] = {
    {TZNTPrivilege::kCreate, "Create"}, {TZNTPrivilege::kAlter, "Alter"},
    {TZNTPrivilege::kDrop, "Drop"},     {TZNTPrivilege::kSelect, "Select"},
    {TZNTPrivilege::kInsert, "Insert"}, {TZNTPrivilege::kUpdate, "Update"},
    {TZNTPrivilege::kDelete, "Delete"}, {TZNTPrivilege::kExecute, "Execute"},
};

// ---------------------------------------------------------------------------
// Parts shared by several tables

// Type, Collation, Length, Precision and Scale of a column, parameter or
// result of type `t`: the length for character and byte types, the collation
// for character types and CLOB, the precision and scale of the numbers.
void ListType(TListing& r, const TZNTDataType& t) {
  r.Text("Type", TypeName(t));
  if (t.code == TZNTTypeCode::Char || t.code == TZNTTypeCode::Byte) r.Integer("Length", t.size);
  if (t.IsCharacter()) r.TextOrNull("Collation", CollationName(t.collation));
  if (t.IsInteger()) {
    r.Integer("Scale", 0);
  } else if (t.code == TZNTTypeCode::Float) {
    r.Integer("Precision", kFloatPrecision);
  } else if (t.code == TZNTTypeCode::Decimal) {
    r.Integer("Precision", kDecimalPrecision);
    r.Integer("Scale", t.scale);
  }
}

// One row per privilege bit of each grant on `o`: Name, Privilege,
// GrantedTo, GrantedBy.
void ListPrivileges(TListing& r, const TZNTPrivilegedConfigObject& o) {
  for (const TZNTPrivilege& p : o.privileges) {
    if (p.Hidden()) continue;
    for (const auto& w : kPrivilegeWords) {
      if (!(p.privileges & w.bit)) continue;
      r.Text("Name", o.Name());
      r.Text("Privilege", w.word);
      r.Text("GrantedTo", p.Name());
      r.TextOrNull("GrantedBy", p.granted_by);
      r.Emit();
    }
  }
}

// Position of a table's or view's column counting __RowID as 0, so that the
// first declared column is 1 whether or not the object has __RowID.
int32_t ColumnOrdinal(const TZNTVirtualTable& t, int index) {
  const bool hasRowId = t.columns.Count() > 0 && t.columns.At(0).System() &&
                        ZNTSameText(t.columns.At(0).Name(), kZNTRowIdColumnName);
  return hasRowId ? index : index + 1;
}

std::string_view ColumnName(const TZNTVirtualTable& t, int32_t column_id) noexcept {
  const TZNTColumn* c = t.columns.FindID(column_id);
  return c ? std::string_view(c->Name()) : std::string_view();
}

// ---------------------------------------------------------------------------
// The "Information" tables: the objects of a catalog's "Default" schema

// The schema whose objects the Information tables list; null when there is
// no catalog, or its "Default" schema is the engine's own (the
// "Configuration" database's), whose tables are these very system tables.
const TZNTSchema* ListedSchema(const TListing& r) noexcept {
  if (!r.source.catalog) return nullptr;
  const TZNTSchema* s = r.source.catalog->DefaultSchema();
  return s && !s->System() && !s->Hidden() ? s : nullptr;
}

// Calls `f` for each base table of the listed schema the user may see.
// Temporary tables belong to a session and are never listed.
template <class F>
void ForEachTable(TListing& r, F&& f) {
  if (const TZNTSchema* s = ListedSchema(r))
    for (const TZNTBaseTable& t : s->base_tables)
      if (!t.Temporary() && r.Sees(t)) f(*s, t);
}

template <class T, class F>
void ForEachRoutineOrView(TListing& r, TZNTConfigObjects<T> TZNTSchema::*member, F&& f) {
  if (const TZNTSchema* s = ListedSchema(r))
    for (const T& o : s->*member)
      if (!o.Temporary() && r.Sees(o)) f(o);
}

void ListTables(TListing& r) {
  ForEachTable(r, [&](const TZNTSchema&, const TZNTBaseTable& t) {
    r.Text("Name", t.Name());
    r.TextOrNull("Description", t.Description());
    r.Decimal("Version", t.user_version);
    r.Boolean("Encrypted", t.encrypted);
    r.Integer("RowSize", t.RowSize());
    r.Integer("IndexPageSize", t.IndexPageSize());
    r.Integer("BlobBlockSize", t.BlobBlockSize());
    r.Integer("PublishBlockSize", t.PublishBlockSize());
    r.Integer("PublishCompression", t.publish_compression);
    r.Integer("MaxRowBufferSize", t.MaxRowBufferSize());
    r.Integer("MaxIndexBufferSize", t.MaxIndexBufferSize());
    r.Integer("MaxBlobBufferSize", t.MaxBlobBufferSize());
    r.Integer("MaxPublishBufferSize", t.MaxPublishBufferSize());
    r.Boolean("Published", t.published);
    r.TimestampOrNull("PublishedOn", t.publish_time);
    r.TextOrNull("PublishID", t.publish_id);
    r.Emit();
  });
}

void ListTablePrivileges(TListing& r) {
  ForEachTable(r, [&](const TZNTSchema&, const TZNTBaseTable& t) { ListPrivileges(r, t); });
}

void ListTableColumns(TListing& r) {
  ForEachTable(r, [&](const TZNTSchema&, const TZNTBaseTable& t) {
    for (int i = 0; i < t.columns.Count(); ++i) {
      const TZNTColumn& c = t.columns.At(i);
      if (c.Hidden()) continue;
      r.Text("TableName", t.Name());
      r.Text("Name", c.Name());
      r.TextOrNull("Description", c.Description());
      ListType(r, c.type);
      if (c.type.IsBlob()) r.Integer("BlobCompression", c.blob_compression);
      r.Boolean("Nullable", !c.not_null);
      r.Boolean("Generated", false);
      r.Boolean("Identity", false);
      r.Boolean("Computed", false);
      // A column is one kind of derived column at most; the DDL lets only
      // one of them be declared, and the first one set wins here.
      if (c.generated) {
        r.Boolean("Generated", true);
        r.Text("GeneratedWhen", "Always");
        r.TextOrNull("GenerateExpr", c.generated_expr);
      } else if (c.identity) {
        r.Boolean("Generated", true);
        r.Text("GeneratedWhen", c.identity_by_default ? "By Default" : "Always");
        r.Boolean("Identity", true);
        r.Integer("IdentitySeed", c.identity_seed);
        r.Integer("IdentityIncrement", c.identity_increment);
      } else if (c.computed) {
        r.Boolean("Computed", true);
        r.TextOrNull("ComputeExpr", c.computed_expr);
      } else if (c.has_default) {
        r.Text("DefaultExpr", c.default_expr);
      }
      r.Integer("OrdinalPos", ColumnOrdinal(t, i));
      r.Emit();
    }
  });
}

void ListConstraints(TListing& r) {
  ForEachTable(r, [&](const TZNTSchema& s, const TZNTBaseTable& t) {
    for (const TZNTConstraint& c : t.constraints) {
      if (c.Hidden()) continue;
      r.Text("TableName", t.Name());
      r.Text("Name", c.Name());
      r.TextOrNull("Description", c.Description());
      r.Text("Type", ConstraintTypeWord(c.constraint_type));
      if (c.IsKey()) {
        if (const TZNTIndex* index = t.indexes.FindID(c.enforcing_index_id))
          r.Text("EnforcingIndex", index->Name());
      }
      if (c.constraint_type == TZNTConstraintType::ForeignKey) {
        if (const TZNTBaseTable* target = s.base_tables.FindID(c.target_table_id)) {
          r.Text("TargetTable", target->Name());
          if (const TZNTConstraint* key = target->constraints.FindID(c.target_constraint_id))
            r.Text("TargetTableConstraint", key->Name());
        }
        r.Text("UpdateAction", ActionWord(c.update_action));
        r.Text("DeleteAction", ActionWord(c.delete_action));
      }
      if (c.constraint_type == TZNTConstraintType::Check) r.TextOrNull("CheckExpr", c.check_expr);
      r.Emit();
    }
  });
}

void ListConstraintColumns(TListing& r) {
  ForEachTable(r, [&](const TZNTSchema&, const TZNTBaseTable& t) {
    for (const TZNTConstraint& c : t.constraints) {
      if (c.Hidden()) continue;
      for (int i = 0; i < c.columns.Count(); ++i) {
        r.Text("TableName", t.Name());
        r.Text("ConstraintName", c.Name());
        r.TextOrNull("ColumnName", ColumnName(t, c.columns.At(i).column_id));
        r.Integer("OrdinalPos", i);
        r.Emit();
      }
    }
  });
}

void ListIndexes(TListing& r) {
  const TZNTConfig* config = r.source.config;
  ForEachTable(r, [&](const TZNTSchema&, const TZNTBaseTable& t) {
    for (const TZNTIndex& index : t.indexes) {
      if (index.Hidden()) continue;
      r.Text("TableName", t.Name());
      r.Text("Name", index.Name());
      r.TextOrNull("Description", index.Description());
      r.Text("Type", index.TypeText());
      switch (index.index_type) {
        case TZNTIndexType::PrimaryKey:
        case TZNTIndexType::ForeignKey:
        case TZNTIndexType::Unique:
          if (const TZNTConstraint* owner = t.constraints.FindID(index.owner_constraint_id))
            r.Text("OwnerConstraint", owner->Name());
          break;
        case TZNTIndexType::Text:
          r.Integer("IndexedWordLength", index.indexed_word_length);
          r.TextOrNull("FilterTypeColumn", ColumnName(t, index.filter_type_column_id));
          if (config) {
            if (const TZNTWordGenerator* g =
                    config->word_generators.FindID(index.word_generator_id))
              r.Text("WordGenerator", g->Name());
          }
          break;
        case TZNTIndexType::Index:
          break;
      }
      r.Emit();
    }
  });
}

void ListIndexColumns(TListing& r) {
  ForEachTable(r, [&](const TZNTSchema&, const TZNTBaseTable& t) {
    for (const TZNTIndex& index : t.indexes) {
      if (index.Hidden()) continue;
      for (int i = 0; i < index.columns.Count(); ++i) {
        const TZNTIndexColumn& ic = index.columns.At(i);
        const TZNTColumn* c = t.columns.FindID(ic.column_id);
        r.Text("TableName", t.Name());
        r.Text("IndexName", index.Name());
        if (c) r.Text("ColumnName", c->Name());
        r.Boolean("Descending", ic.descending);
        if (c && c->type.IsCharacter()) r.TextOrNull("Collation", CollationName(ic.collation));
        r.Integer("OrdinalPos", i);
        r.Emit();
      }
    }
  });
}

void ListTriggers(TListing& r) {
  ForEachTable(r, [&](const TZNTSchema&, const TZNTBaseTable& t) {
    for (int i = 0; i < t.triggers.Count(); ++i) {
      const TZNTTrigger& trigger = t.triggers.At(i);
      if (trigger.Hidden()) continue;
      r.Text("TableName", t.Name());
      r.Text("Name", trigger.Name());
      r.TextOrNull("Description", trigger.Description());
      r.TextOrNull("ActionTime", TriggerTimeWord(trigger.action_time));
      r.TextOrNull("ActionType", TriggerTypeWord(trigger.action_type));
      r.TextOrNull("Condition", trigger.condition);
      r.TextOrNull("Definition", trigger.body);
      r.Integer("OrdinalPos", i);
      r.Emit();
    }
  });
}

void ListTriggerColumns(TListing& r) {
  ForEachTable(r, [&](const TZNTSchema&, const TZNTBaseTable& t) {
    for (const TZNTTrigger& trigger : t.triggers) {
      if (trigger.Hidden()) continue;
      for (int i = 0; i < trigger.columns.Count(); ++i) {
        r.Text("TableName", t.Name());
        r.Text("TriggerName", trigger.Name());
        r.TextOrNull("ColumnName", ColumnName(t, trigger.columns.At(i).column_id));
        r.Integer("OrdinalPos", i);
        r.Emit();
      }
    }
  });
}

void ListViews(TListing& r) {
  ForEachRoutineOrView(r, &TZNTSchema::views, [&](const TZNTView& v) {
    r.Text("Name", v.Name());
    r.TextOrNull("Description", v.Description());
    r.TextOrNull("Definition", v.definition);
    r.Boolean("Updateable", v.updateable);
    r.Boolean("WithCheck", v.with_check);
    r.Emit();
  });
}

void ListViewPrivileges(TListing& r) {
  ForEachRoutineOrView(r, &TZNTSchema::views, [&](const TZNTView& v) { ListPrivileges(r, v); });
}

void ListViewColumns(TListing& r) {
  ForEachRoutineOrView(r, &TZNTSchema::views, [&](const TZNTView& v) {
    for (int i = 0; i < v.columns.Count(); ++i) {
      const TZNTColumn& c = v.columns.At(i);
      if (c.Hidden()) continue;
      r.Text("ViewName", v.Name());
      r.Text("Name", c.Name());
      r.TextOrNull("Origin", c.source_reference);
      ListType(r, c.type);
      r.Integer("OrdinalPos", ColumnOrdinal(v, i));
      r.Emit();
    }
  });
}

int32_t VisibleParamCount(const TZNTRoutine& routine) noexcept {
  int32_t n = 0;
  for (const TZNTRoutineParam& p : routine.params)
    if (!p.Hidden()) ++n;
  return n;
}

void ListRoutine(TListing& r, const TZNTRoutine& routine) {
  r.Text("Name", routine.Name());
  r.TextOrNull("Description", routine.Description());
  r.TextOrNull("Implementation", ImplementationWord(routine.implementation));
  r.TextOrNull("Definition", routine.definition);
  r.TextOrNull("ModuleName", routine.module_name);
  r.Integer("NumParams", VisibleParamCount(routine));
}

// `ownerColumn` is "ProcedureName" or "FunctionName".
void ListParams(TListing& r, const TZNTRoutine& routine, std::string_view ownerColumn) {
  for (int i = 0; i < routine.params.Count(); ++i) {
    const TZNTRoutineParam& p = routine.params.At(i);
    if (p.Hidden()) continue;
    r.Text(ownerColumn, routine.Name());
    r.Text("Name", p.Name());
    r.TextOrNull("Description", p.Description());
    r.TextOrNull("Mode", ParamModeWord(p.mode));
    ListType(r, p.type);
    r.Integer("OrdinalPos", i);
    r.Emit();
  }
}

void ListProcedures(TListing& r) {
  ForEachRoutineOrView(r, &TZNTSchema::procedures, [&](const TZNTProcedure& p) {
    ListRoutine(r, p);
    r.Emit();
  });
}

void ListProcedurePrivileges(TListing& r) {
  ForEachRoutineOrView(r, &TZNTSchema::procedures,
                       [&](const TZNTProcedure& p) { ListPrivileges(r, p); });
}

void ListProcedureParams(TListing& r) {
  ForEachRoutineOrView(r, &TZNTSchema::procedures,
                       [&](const TZNTProcedure& p) { ListParams(r, p, "ProcedureName"); });
}

void ListFunctions(TListing& r) {
  ForEachRoutineOrView(r, &TZNTSchema::functions, [&](const TZNTFunction& f) {
    ListRoutine(r, f);
    ListType(r, f.result_type);
    r.Emit();
  });
}

void ListFunctionPrivileges(TListing& r) {
  ForEachRoutineOrView(r, &TZNTSchema::functions,
                       [&](const TZNTFunction& f) { ListPrivileges(r, f); });
}

void ListFunctionParams(TListing& r) {
  ForEachRoutineOrView(r, &TZNTSchema::functions,
                       [&](const TZNTFunction& f) { ListParams(r, f, "FunctionName"); });
}

// Tables whose source is not part of the object model (sessions, backups,
// files) or never persists (temporary objects).
void ListNothing(TListing&) {}

// ---------------------------------------------------------------------------
// The "Configuration" database's tables

// Name and Description of each visible member of an engine-wide collection
// that every user may see.
template <class T, class F>
void ListNamed(TListing& r, const TZNTConfigObjects<T>& items, F&& more) {
  for (const T& o : items) {
    if (o.Hidden()) continue;
    r.Text("Name", o.Name());
    r.TextOrNull("Description", o.Description());
    more(o);
    r.Emit();
  }
}

void ListDataTypes(TListing& r) {
  if (const TZNTConfig* c = r.source.config) ListNamed(r, c->data_types, [](const auto&) {});
}

void ListCollations(TListing& r) {
  if (const TZNTConfig* c = r.source.config) ListNamed(r, c->collations, [](const auto&) {});
}

// The model keeps module, filter, store and job types as bare codes with no
// words of their own; the tables show the code.
void ListModules(TListing& r) {
  if (const TZNTConfig* c = r.source.config)
    ListNamed(r, c->modules, [&](const TZNTModule& m) {
      r.Decimal("Version", m.version);
      r.TextOrNull("ModuleName", m.module_name);
      r.Text("Type", std::to_string(m.module_type));
    });
}

void ListTextFilters(TListing& r) {
  if (const TZNTConfig* c = r.source.config)
    ListNamed(r, c->text_filters, [&](const TZNTTextFilter& f) {
      r.Text("Type", std::to_string(f.filter_type));
      r.TextOrNull("ModuleName", f.module_name);
    });
}

void ListWordGenerators(TListing& r) {
  if (const TZNTConfig* c = r.source.config)
    ListNamed(r, c->word_generators,
              [&](const TZNTWordGenerator& g) { r.TextOrNull("ModuleName", g.module_name); });
}

void ListMigrators(TListing& r) {
  if (const TZNTConfig* c = r.source.config)
    ListNamed(r, c->migrators,
              [&](const TZNTMigrator& m) { r.TextOrNull("ModuleName", m.module_name); });
}

// Users other than the one asking are an administrator's business: a user
// sees his own row only.
bool SeesUser(const TListing& r, const TZNTUser& u) noexcept {
  return !u.Hidden() && (r.Admin() || ZNTSameText(u.Name(), r.UserName()));
}

void ListUsers(TListing& r) {
  const TZNTConfig* c = r.source.config;
  if (!c) return;
  for (const TZNTUser& u : c->users) {
    if (!SeesUser(r, u)) continue;
    r.Text("Name", u.Name());
    r.Text("Password", u.password);
    r.TextOrNull("Description", u.Description());
    r.Emit();
  }
}

// A user sees "Public" and the roles he holds.
void ListRoles(TListing& r) {
  const TZNTConfig* c = r.source.config;
  if (!c) return;
  for (const TZNTRole& role : c->roles) {
    if (role.Hidden() || !(r.Admin() || r.IsGrantee(role.Name()))) continue;
    r.Text("Name", role.Name());
    r.TextOrNull("Description", role.Description());
    r.Emit();
  }
}

void ListUserRoles(TListing& r) {
  const TZNTConfig* c = r.source.config;
  if (!c) return;
  for (const TZNTUser& u : c->users) {
    if (!SeesUser(r, u)) continue;
    for (const TZNTUserRole& role : u.roles) {
      if (role.Hidden()) continue;
      r.Text("Name", role.Name());
      r.Text("GrantedTo", u.Name());
      r.TextOrNull("GrantedBy", role.granted_by);
      r.Emit();
    }
  }
}

void ListDatabases(TListing& r) {
  const TZNTConfig* c = r.source.config;
  if (!c) return;
  for (const TZNTDatabaseContainer& db : c->databases) {
    if (!r.Sees(db)) continue;
    r.Text("Name", db.Name());
    r.TextOrNull("Description", db.Description());
    r.Text("Path", db.path);  // empty, not NULL, for a database in memory
    r.Boolean("InMemory", db.InMemory());
    r.Boolean("EncryptedCatalog", db.encrypted_catalog);
    r.Emit();
  }
}

void ListDatabasePrivileges(TListing& r) {
  if (const TZNTConfig* c = r.source.config)
    for (const TZNTDatabaseContainer& db : c->databases)
      if (r.Sees(db)) ListPrivileges(r, db);
}

// A job runs as its user; others' jobs are an administrator's business.
void ListJobs(TListing& r) {
  const TZNTConfig* c = r.source.config;
  if (!c) return;
  for (const TZNTJob& job : c->jobs) {
    if (job.Hidden() || !(r.Admin() || ZNTSameText(job.user_name, r.UserName()))) continue;
    r.Text("Name", job.Name());
    r.TextOrNull("Description", job.Description());
    r.TextOrNull("Category", job.category);
    r.TextOrNull("UserName", job.user_name);
    r.DateOrNull("StartDate", job.start_date);
    r.DateOrNull("EndDate", job.end_date);
    r.Text("Type", std::to_string(job.job_type));
    r.Integer("Interval", job.interval);
    r.Text("Days", std::to_string(job.days));
    r.Integer("DayNumber", job.day_number);
    r.Integer("DayOfMonth", job.day_of_month);
    r.Text("Months", std::to_string(job.months));
    r["StartTime"].SetTime(job.start_time);
    r["EndTime"].SetTime(job.end_time);
    r.TextOrNull("Definition", job.definition);
    r.TimestampOrNull("LastRun", job.last_run);
    r.Emit();
  }
}

void ListStores(TListing& r) {
  const TZNTConfig* c = r.source.config;
  if (!c) return;
  for (const TZNTStore& s : c->stores) {
    if (!r.Sees(s)) continue;
    r.Text("Name", s.Name());
    r.TextOrNull("Description", s.Description());
    r.Text("Type", std::to_string(s.store_type));
    r.Text("Path", s.path);
    r.Text("Address", s.address);
    r.Text("Host", s.host);
    r.Integer("Port", s.port);
    r.Text("Service", s.service);
    r.Text("UserName", s.user_name);
    r.Text("Password", s.password);
    r.Text("RemoteStore", s.remote_store);
    r.Text("Signature", s.signature);
    r.Boolean("Encrypted", s.encrypted);
    r.Text("EncryptionPassword", s.encryption_password);
    r.Integer("Compression", s.compression);
    r.Integer("Timeout", s.timeout);
    r.Boolean("Ping", s.ping);
    r.Integer("PingInterval", s.ping_interval);
    r.Emit();
  }
}

void ListStorePrivileges(TListing& r) {
  if (const TZNTConfig* c = r.source.config)
    for (const TZNTStore& s : c->stores)
      if (r.Sees(s)) ListPrivileges(r, s);
}

// Every event the caller hands over: which part of the log a user may read
// is the caller's choice.
void ListLogEvents(TListing& r) {
  if (!r.source.log_events) return;
  for (const TZNTLogEvent& e : *r.source.log_events) {
    r.Text("Category", LogCategoryWord(e.category));
    r.Text("Function", OperationName(e.operation));
    r.Integer("ErrorCode", e.error_code);
    r.Text("Description", e.description);
    r.TimestampOrNull("LogTimeStamp", e.timestamp);
    r.Decimal("Version", e.version);
    r.Integer("Build", e.build);
    r.Text("ProductType", e.product_type);
    r.Text("User", e.user);
    r.Text("Process", e.process);
    // The thread ID is an unsigned number; the column keeps its bits.
    r.Integer("ThreadID", static_cast<int32_t>(e.thread_id));
    r.Integer("SessionID", e.session_id);
    r.Text("SessionName", e.session_name);
    r.Text("SessionDescription", e.session_description);
    r.Text("IPAddress", e.ip_address);
    r.Boolean("Encrypted", e.encrypted);
    r.Emit();
  }
}

// ---------------------------------------------------------------------------
// Which lister serves which table

using TLister = void (*)(TListing&);
struct TListerEntry {
  std::string_view table;
  TLister list;
};

constexpr TListerEntry kInformationListers[] = {
    {"Tables", ListTables},
    {"TemporaryTables", ListNothing},
    {"TablePrivileges", ListTablePrivileges},
    {"TableColumns", ListTableColumns},
    {"Constraints", ListConstraints},
    {"ConstraintColumns", ListConstraintColumns},
    {"Indexes", ListIndexes},
    {"IndexColumns", ListIndexColumns},
    {"Triggers", ListTriggers},
    {"TriggerColumns", ListTriggerColumns},
    {"Views", ListViews},
    {"TemporaryViews", ListNothing},
    {"ViewPrivileges", ListViewPrivileges},
    {"ViewColumns", ListViewColumns},
    {"Procedures", ListProcedures},
    {"ProcedurePrivileges", ListProcedurePrivileges},
    {"ProcedureParams", ListProcedureParams},
    {"Functions", ListFunctions},
    {"FunctionPrivileges", ListFunctionPrivileges},
    {"FunctionParams", ListFunctionParams},
};

constexpr TListerEntry kConfigurationListers[] = {
    {"DataTypes", ListDataTypes},
    {"Collations", ListCollations},
    {"Modules", ListModules},
    {"TextFilters", ListTextFilters},
    {"WordGenerators", ListWordGenerators},
    {"Migrators", ListMigrators},
    {"MigratorParams", ListNothing},  // the model keeps no migrator parameters
    {"LogEvents", ListLogEvents},
    {"Backups", ListNothing},
    {"ServerSessions", ListNothing},
    {"ServerSessionLocks", ListNothing},
    {"ServerSessionStatistics", ListNothing},
    {"Updates", ListNothing},
    {"Users", ListUsers},
    {"Roles", ListRoles},
    {"UserRoles", ListUserRoles},
    {"Databases", ListDatabases},
    {"DatabasePrivileges", ListDatabasePrivileges},
    {"Jobs", ListJobs},
    {"Stores", ListStores},
    {"Files", ListNothing},
    {"StorePrivileges", ListStorePrivileges},
};

// The lister of `table`, or null when it is not a system table: a system
// table of a catalog's "Information" schema, or of the system schema that
// holds the configuration's tables.
TLister FindLister(const TZNTBaseTable& table) noexcept {
  if (!table.System()) return nullptr;
  const TZNTConfigObject* schema = table.Owner();
  if (!schema || schema->Kind() != TZNTObjectKind::Schema || !schema->System()) return nullptr;
  const TZNTConfigObject* root = schema->Owner();
  if (!root || root->Kind() != TZNTObjectKind::Catalog) return nullptr;
  const bool information = &static_cast<const TZNTCatalog*>(root)->InformationSchema() == schema;
  std::span<const TListerEntry> listers =
      information ? std::span<const TListerEntry>(kInformationListers)
                  : std::span<const TListerEntry>(kConfigurationListers);
  for (const TListerEntry& e : listers)
    if (ZNTSameText(e.table, table.Name())) return e.list;
  return nullptr;
}

}  // namespace

bool IsZNTSystemTable(const TZNTBaseTable& table) noexcept { return FindLister(table) != nullptr; }

void ZNTSystemTableRows(const TZNTBaseTable& table, const TZNTSystemTableSource& source,
                        const std::function<void(TZNTValues& row)>& emit) {
  TLister list = FindLister(table);
  if (!list) RaiseZNTError(err::DoesNotExist, {"system table", table.Name()});
  TListing listing(table, source, emit);
  list(listing);
}

}  // namespace znt
