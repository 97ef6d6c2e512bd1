/*
 * Resolves the names in a parsed SQL tree against a catalog and gives every expression node a
 * type, raising a compile error at the first name, type or placement it cannot accept. BindTree
 * makes a Binder, which walks statements, then queries, then expressions from the top down. A
 * chain of Scope values carries the FROM tables, trigger table and routine variables that column
 * references search, and a Place value carries whether aggregates may stand at a point. Results
 * are written into the nodes themselves (bound table, depth, entry, column, type, constant value)
 * for later stages to read, and tables the binder makes are unlinked from the tree before BindTree
 * returns or rethrows. TZNTCompiledExpr parses and binds a source text on demand, keeps the bound
 * tree until the text changes, and can report compile errors at a place in a surrounding text.
 */
#include "sql/zntbind.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "base/zntconsts.h"
#include "base/zntdatetime.h"
#include "base/znterror.h"
#include "base/zntmath.h"
#include "base/zntstring.h"
#include "sql/zntscanner.h"
#include "sql/znttypefunc.h"
#include "sql/zntvalue.h"

namespace znt {

// Scans in column order using ZNTSameText, so when two columns share a name the earlier index is
// returned; -1 means no match, and callers test for it before calling Column().
int TZNTBindTable::FindColumn(std::string_view name) const {
  for (int i = 0, n = ColumnCount(); i < n; ++i)
    if (ZNTSameText(Column(i).name, name)) return i;
  return -1;
}

// Each table sits behind a unique_ptr, so the returned reference and the pointers FindTable hands
// out stay valid while later AddTable calls grow the vector.
TZNTMemoryBindTable& TZNTMemoryBindCatalog::AddTable(std::string name, std::string schema) {
  tables_.push_back({std::move(schema), std::make_unique<TZNTMemoryBindTable>(std::move(name))});
  return *tables_.back().table;
}

const TZNTBindTable* TZNTMemoryBindCatalog::FindTable(std::string_view database,
                                                      std::string_view schema,
                                                      std::string_view name) {
  (void)database;
  // The database name is ignored, and the first entry in insertion order that matches wins, so a
  // table added later under the same schema and name is never found.
  for (const Entry& e : tables_) {
    // Because ?: binds more loosely than ||, this reads as (empty or "Default") ? ... : ...; an
    // unqualified or "Default" schema finds only tables added with no schema, and any other schema
    // must equal the entry's schema as ZNTSameText compares them.
    bool schemaMatches = schema.empty() || ZNTSameText(schema, "Default")
                             ? e.schema.empty()
                             : ZNTSameText(e.schema, schema);
    if (schemaMatches && ZNTSameText(e.table->Name(), name)) return e.table.get();
  }
  return nullptr;
}

std::string ResultColumnName(const TZNTExprToken& item) {
  // Naming order: an explicit correlation name, then a plain column's own name, then an
  // aggregate's description, else the fixed text "Expression"; the wildcard test keeps t.* from
  // naming a column after its table.
  if (!item.correlation_name.empty()) return item.correlation_name;
  const TZNTExprToken* e = item.Child(0);
  if (e && e->kind == TZNTNodeKind::ColumnReference && !(e->flags & kNodeWildcard))
    return e->object_name;
  // An aggregate is named by its word and what it aggregates: "SUM of
  // _Income", "COUNT of ALL".
  if (e && e->kind == TZNTNodeKind::Function && IsAggregate(e->op)) {
    std::string name(FunctionName(e->op));
    name += " of ";
    const TZNTExprToken* args = e->Child(0);
    // The call's arguments are the children of its first child; with no argument list, or an empty
    // one, arg stays null and the name ends in "Expression" unless the call is COUNT(*).
    const TZNTExprToken* arg = args && !args->children.empty() ? args->children[0].get() : nullptr;
    // The count-star flag is tested before the argument, so COUNT(*) is named "COUNT of ALL"
    // whatever its children hold.
    if (e->flags & kNodeCountStar)
      name += "ALL";
    else if (arg && arg->kind == TZNTNodeKind::ColumnReference && !(arg->flags & kNodeWildcard))
      name += arg->object_name;
    else
      name += "Expression";
    return name;
  }
  return "Expression";
}

namespace {

// Checked in QuerySpec and OrderBy; the error is raised at the item at index 256, the first one
// past the limit.
constexpr int kMaxGroupByColumns = 256;
constexpr int kMaxOrderByColumns = 256;

TZNTDataType Boolean() { return TZNTDataType::Of(TZNTTypeCode::Boolean); }
TZNTDataType Integer() { return TZNTDataType::Of(TZNTTypeCode::Integer); }
TZNTDataType FloatType() { return TZNTDataType::Of(TZNTTypeCode::Float); }

bool IsUnknown(const TZNTDataType& t) { return t.code == TZNTTypeCode::Unknown; }

// The types AcceptableTypesText names in errors; RequireTypes also gives an untyped parameter the
// first entry, so a parameter that must be a character type becomes FixedChar(1) unless something
// typed it earlier.
std::vector<TZNTDataType> CharacterTypes() {
  return {TZNTDataType::FixedChar(1), TZNTDataType::Guid(), TZNTDataType::VarChar(1),
          TZNTDataType::Clob()};
}

// As with CharacterTypes, the first entry, SmallInt, is what RequireTypes gives an untyped
// parameter that must be a number.
std::vector<TZNTDataType> NumberTypes() {
  return {TZNTDataType::Of(TZNTTypeCode::SmallInt), TZNTDataType::Of(TZNTTypeCode::Integer),
          TZNTDataType::Of(TZNTTypeCode::BigInt), FloatType(), TZNTDataType::Decimal(0)};
}

std::vector<TZNTDataType> IntegerTypes() {
  return {TZNTDataType::Of(TZNTTypeCode::SmallInt), TZNTDataType::Of(TZNTTypeCode::Integer),
          TZNTDataType::Of(TZNTTypeCode::BigInt)};
}

// Every operator not listed, GreaterEqual included, falls to the default and is typed as
// GreaterEqual, so an operator added to the parser must be added here before Operator can type it
// correctly.
TZNTTypingOp TypingOpOf(TZNTOp op) {
  switch (op) {
    case TZNTOp::Add: return TZNTTypingOp::Add;
    case TZNTOp::Subtract: return TZNTTypingOp::Subtract;
    case TZNTOp::Multiply: return TZNTTypingOp::Multiply;
    case TZNTOp::Divide: return TZNTTypingOp::Divide;
    case TZNTOp::Mod: return TZNTTypingOp::Mod;
    case TZNTOp::Negate: return TZNTTypingOp::Negate;
    case TZNTOp::Not: return TZNTTypingOp::Not;
    case TZNTOp::And: return TZNTTypingOp::And;
    case TZNTOp::Or: return TZNTTypingOp::Or;
    case TZNTOp::Equal: return TZNTTypingOp::Equal;
    case TZNTOp::NotEqual: return TZNTTypingOp::NotEqual;
    case TZNTOp::Less: return TZNTTypingOp::Less;
    case TZNTOp::LessEqual: return TZNTTypingOp::LessEqual;
    case TZNTOp::Greater: return TZNTTypingOp::Greater;
    default: return TZNTTypingOp::GreaterEqual;
  }
}

// One table of a FROM clause as the names of a query see it.
struct FromEntry {
  std::string name;  // the correlation name, else the table's name
  const TZNTBindTable* table = nullptr;
};

// One level of name lookup. Column walks the outer links, counting the steps into bound_depth; a
// query inside an expression gets the enclosing scope as outer, while the tables of one FROM
// clause are entries of a single scope.
struct Scope {
  Scope* outer = nullptr;
  std::vector<FromEntry> entries;
  // While a join condition is bound, the entries at this position and later
  // are not in scope yet.
  size_t visible = SIZE_MAX;
  // A trigger's table, whose columns are named NEWROW.c and OLDROW.c.
  const TZNTBindTable* triggerTable = nullptr;
  // Set only by CreateTrigger and carried into routine blocks by Block's copy; the RtSet case
  // reads it to decide whether NEWROW columns may be assigned.
  bool triggerCanAssign = false;
  // Parallel with variableTypes: the same index names a variable and its type, and becomes the
  // bound_column of the Variable node a reference turns into.
  std::vector<std::string> variables;
  std::vector<TZNTDataType> variableTypes;
};

// Where an expression stands inside its query.
struct Place {
  // Places are passed by value, so what Function changes for an aggregate's arguments never
  // reaches sibling expressions; aggregates start disallowed and only select lists, HAVING and a
  // grouped ORDER BY allow them.
  bool aggregates = false;    // aggregates allowed here
  bool inAggregate = false;   // inside an aggregate's argument
  const char* noAggregateReason = "aggregate functions not allowed";
};

// One binder serves one BindTree call. Errors leave through the [[noreturn]] helpers below, so a
// method that returns has bound its whole subtree.
class Binder {
 public:
  Binder(TZNTBindCatalog& catalog, const TZNTBindContext& context)
      : catalog_(catalog), context_(context) {}

  void Bind(TZNTExprToken& root);
  // Clears the references below `node` to tables the binder made (derived
  // tables, tables being defined): they go with the binder.
  void ForgetMadeTables(TZNTExprToken& node) const;

 private:
  // Statements
  void Statement(TZNTExprToken& st, Scope* outer);
  void Insert(TZNTExprToken& st, Scope* outer);
  void Update(TZNTExprToken& st, Scope* outer);
  void Delete(TZNTExprToken& st, Scope* outer);
  void CreateTable(TZNTExprToken& st);
  void CreateTrigger(TZNTExprToken& st);
  void Block(TZNTExprToken& block, Scope& scope);
  void ColumnType(TZNTExprToken& column);

  // Queries: binds `q` and returns its result columns.
  std::vector<TZNTBindColumn> Query(TZNTExprToken& q, Scope* outer);
  // A query inside an expression, a derived table or a set operation: it
  // cannot be ordered.
  std::vector<TZNTBindColumn> Subquery(TZNTExprToken& q, Scope* outer);
  std::vector<TZNTBindColumn> QuerySpec(TZNTExprToken& q, Scope* outer);
  // Adds the tables of a FROM item to the scope; its join conditions are
  // collected with the number of tables each may see.
  void FromItem(TZNTExprToken& item, Scope& scope,
                std::vector<std::pair<TZNTExprToken*, size_t>>& joins);
  // Records the table on the reference node and raises when the catalog has none, so callers never
  // receive null.
  const TZNTBindTable* ResolveTable(TZNTExprToken& ref);
  void AddEntry(Scope& scope, TZNTExprToken& ref, const TZNTBindTable* table);
  void CheckGrouping(TZNTExprToken& e, const TZNTExprToken* groupBy, const char* reason);
  void OrderBy(TZNTExprToken& list, Scope& scope, const std::vector<TZNTBindColumn>& columns,
               bool aggregates);

  // Expressions
  void Expr(TZNTExprToken& e, Scope& scope, Place place);
  void Column(TZNTExprToken& e, Scope& scope);
  void Constant(TZNTExprToken& e);
  void Function(TZNTExprToken& e, Scope& scope, Place place);
  void CaseExpression(TZNTExprToken& e, Scope& scope, Place inner);
  // Built-in function calls by family, once their arguments are bound: each
  // types the calls it knows and answers false for the others.
  bool AggregateCall(TZNTExprToken& e, std::vector<TZNTExprToken*>& args);
  bool ConditionalCall(TZNTExprToken& e, std::vector<TZNTExprToken*>& args);
  bool CharacterCall(TZNTExprToken& e, std::vector<TZNTExprToken*>& args);
  bool NumericCall(TZNTExprToken& e, std::vector<TZNTExprToken*>& args);
  bool ConversionCall(TZNTExprToken& e, std::vector<TZNTExprToken*>& args);
  void NiladicCall(TZNTExprToken& e);
  void ArgumentCount(const TZNTExprToken& e, const std::vector<TZNTExprToken*>& args, size_t lo,
                     size_t hi) const;
  void Operator(TZNTExprToken& e, Scope& scope, Place place);
  void Extended(TZNTExprToken& e, Scope& scope, Place place);
  void ScalarQuery(TZNTExprToken& e, Scope& scope);
  void Collate(TZNTExprToken& e, TZNTExprToken* collation);
  TZNTDataType CommonType(TZNTExprToken& owner, const std::vector<TZNTExprToken*>& args);
  void Infer(TZNTExprToken& e, const TZNTDataType& type);
  void RequireTypes(TZNTExprToken& arg, const std::vector<TZNTDataType>& accepted,
                    bool (*test)(const TZNTDataType&));
  void Typed(TZNTExprToken& offender, const TZNTTyping& typing);

  [[noreturn]] void Fail(const TZNTExprToken& at, std::string_view detail) const;
  [[noreturn]] void Invalid(const TZNTExprToken& at, std::string_view reason) const;
  [[noreturn]] void TypeError(const TZNTExprToken& at, std::string_view expected) const;
  [[noreturn]] void Missing(const TZNTExprToken& at, std::string_view kind,
                            std::string_view name) const;

  // Both are references, so the binder must not outlive the catalog or context; BindTree keeps it
  // a local to ensure that.
  TZNTBindCatalog& catalog_;
  const TZNTBindContext& context_;
  // Tables made for derived tables and tables being defined; they live as
  // long as the binder, which is long enough for the names bound against them.
  std::vector<std::unique_ptr<TZNTMemoryBindTable>> madeTables_;
};

// Used for error messages and for CheckGrouping, which treats two expressions with the same
// rendering as the same expression.
std::string Rendered(const TZNTExprToken& e) { return TZNTExprBuilder().Render(e); }

// Every binding error ends here: a compile error at the node's line and column, whose arguments
// are the text kind, that line and column as text, and the detail.
void Binder::Fail(const TZNTExprToken& at, std::string_view detail) const {
  RaiseZNTErrorAt(err::Compile, at.line, at.column,
                  {context_.text_kind, std::to_string(at.line), std::to_string(at.column), detail});
}

void Binder::Invalid(const TZNTExprToken& at, std::string_view reason) const {
  Fail(at, "Invalid expression " + Rendered(at) + " found, " + std::string(reason));
}

void Binder::TypeError(const TZNTExprToken& at, std::string_view expected) const {
  Fail(at, "Expected " + std::string(expected) + " but instead found " + Rendered(at));
}

void Binder::Missing(const TZNTExprToken& at, std::string_view kind, std::string_view name) const {
  Fail(at, ZNTErrorText(err::DoesNotExist, {kind, name}));
}

// The message names the types the typing library expected, and the offending operand is rendered
// after "but instead found".
void Binder::Typed(TZNTExprToken& offender, const TZNTTyping& typing) {
  TypeError(offender, AcceptableTypesText(typing.expected));
}

void Binder::Bind(TZNTExprToken& root) {
  // A statement starts with no outer scope; any other root is a stand-alone expression.
  if (root.kind == TZNTNodeKind::Statement) {
    Statement(root, nullptr);
    return;
  }
  // A stand-alone expression: a check constraint or a column expression of
  // the context's table.
  Scope scope;
  // With a context table its columns bind at depth 0, entry 0 under the table's own name; without
  // one every column reference fails as missing.
  if (context_.table) scope.entries.push_back({context_.table->Name(), context_.table});
  Expr(root, scope, Place{});
}

// ---------------------------------------------------------------------------
// Statements

void Binder::Statement(TZNTExprToken& st, Scope* outer) {
  switch (st.op) {
    case TZNTOp::StSelect: Query(*st.Child(0), outer); break;
    case TZNTOp::StInsert: Insert(st, outer); break;
    case TZNTOp::StUpdate: Update(st, outer); break;
    case TZNTOp::StDelete: Delete(st, outer); break;
    case TZNTOp::StCreateTable: CreateTable(st); break;
    case TZNTOp::StCreateTrigger: CreateTrigger(st); break;
    case TZNTOp::StCreateDatabase: {
      // The path and description are constants: check that they are texts.
      for (size_t slot : {size_t{0}, size_t{1}}) {
        if (TZNTExprToken* c = st.Child(slot)) {
          Scope none;
          Expr(*c, none, Place{});
          if (!c->type.IsCharacter()) TypeError(*c, AcceptableTypesText(CharacterTypes()));
        }
      }
      break;
    }
    case TZNTOp::StCreateIndex:
    case TZNTOp::StCreateTextIndex: {
      TZNTExprToken& table = *st.Child(0);
      const TZNTBindTable* t = ResolveTable(table);
      // Hidden columns are refused as if they did not exist; the column node gets the table, index
      // and type directly, with no depth or entry, since an index statement has no scope.
      auto check = [&](TZNTExprToken& col) {
        int c = t->FindColumn(col.object_name);
        if (c < 0 || t->Column(c).hidden) Missing(col, "column", col.object_name);
        col.bound_table = t;
        col.bound_column = c;
        col.type = t->Column(c).type;
      };
      if (st.op == TZNTOp::StCreateIndex) {
        // An ordinary index lists items whose first child is the column and whose optional second
        // child is a collation; a text index names one column in slot 1.
        for (auto& item : st.Child(1)->children) {
          check(*item->Child(0));
          // A named collation is resolved and written into the column's type, and is refused when
          // the column is not character typed.
          Collate(*item->Child(0), item->Child(1));
        }
      } else {
        check(*st.Child(1));
      }
      break;
    }
    case TZNTOp::RtSet:
    case TZNTOp::RtSetLogMessage:
    case TZNTOp::RtSetProgress:
    case TZNTOp::RtSetStatusMessage:
      // Only inside routine blocks, which Block() binds.
      break;
    default: break;
  }
}

const TZNTBindTable* Binder::ResolveTable(TZNTExprToken& ref) {
  const TZNTBindTable* t = catalog_.FindTable(ref.database_name, ref.schema_name, ref.object_name);
  if (t == nullptr) Missing(ref, "table", ref.object_name);
  ref.bound_table = t;
  return t;
}

void Binder::Insert(TZNTExprToken& st, Scope* outer) {
  TZNTExprToken& target = *st.Child(0);
  const TZNTBindTable* t = ResolveTable(target);
  // Holds table column indices in the order the values must come. Without a column list it is
  // every non-hidden column in table order: for a table (a, h hidden, b) it is [0, 2], so VALUES
  // must give two values.
  std::vector<int> columns;
  if (TZNTExprToken* list = st.Child(1)) {
    for (auto& col : list->children) {
      int c = t->FindColumn(col->object_name);
      if (c < 0 || t->Column(c).hidden) Missing(*col, "column", col->object_name);
      col->bound_table = t;
      col->bound_column = c;
      col->type = t->Column(c).type;
      columns.push_back(c);
    }
  } else {
    for (int c = 0; c < t->ColumnCount(); ++c)
      if (!t->Column(c).hidden) columns.push_back(c);
  }
  if (TZNTExprToken* values = st.Child(2)) {
    // The counts must match before values are paired with columns by position.
    if (values->children.size() != columns.size())
      Invalid(*values, "the number of INSERT values does not match the number of columns");
    // The values' scope has no entries, so a value cannot name the target's columns, but through
    // outer it can still reach a routine's trigger table.
    Scope scope;
    scope.outer = outer;
    for (size_t i = 0; i < columns.size(); ++i) {
      TZNTExprToken& v = *values->children[i];
      Expr(v, scope, Place{});
      const TZNTDataType& ct = t->Column(columns[i]).type;
      // Infer gives an untyped parameter the column's type first, so the compatibility test sees
      // the column type on both sides for it.
      Infer(v, ct);
      // NULL constants are not type-checked against the column; every other value must be one the
      // typing library accepts for = against the column type.
      if (!(v.flags & kNodeNullConstant)) {
        TZNTTyping typing = TypeBinaryOperator(TZNTTypingOp::Equal, ct, v.type);
        if (!typing.ok) Typed(v, typing);
      }
    }
  } else if (TZNTExprToken* q = st.Child(3)) {
    // For INSERT ... SELECT only the column counts are compared here; the query's column types are
    // not checked against the table.
    std::vector<TZNTBindColumn> result = Query(*q, outer);
    if (result.size() != columns.size())
      Invalid(*q, "the number of query columns does not match the number of defined columns for "
                  "the table");
  }
}

void Binder::Update(TZNTExprToken& st, Scope* outer) {
  TZNTExprToken& target = *st.Child(0);
  const TZNTBindTable* t = ResolveTable(target);
  Scope scope;
  scope.outer = outer;
  // The target is the scope's only entry, so assignment targets below are given depth 0, entry 0
  // by hand without going through Column.
  AddEntry(scope, target, t);
  for (auto& a : st.Child(1)->children) {
    TZNTExprToken& col = *a->left;
    int c = t->FindColumn(col.object_name);
    if (c < 0 || t->Column(c).hidden) Missing(col, "column", col.object_name);
    col.bound_table = t;
    col.bound_depth = 0;
    col.bound_entry = 0;
    col.bound_column = c;
    col.type = t->Column(c).type;
    // The new value sees the target's columns, so SET x = x + 1 binds x on the right to the same
    // entry.
    Expr(*a->right, scope, Place{});
    Infer(*a->right, col.type);
    if (!(a->right->flags & kNodeNullConstant)) {
      TZNTTyping typing = TypeBinaryOperator(TZNTTypingOp::Equal, col.type, a->right->type);
      if (!typing.ok) Typed(*a->right, typing);
    }
  }
  // The WHERE condition must type as Boolean; a NULL constant or an untyped parameter fails this
  // test.
  if (TZNTExprToken* w = st.Child(2)) {
    Expr(*w, scope, Place{});
    if (w->type.code != TZNTTypeCode::Boolean) TypeError(*w, "Boolean expression");
  }
}

void Binder::Delete(TZNTExprToken& st, Scope* outer) {
  TZNTExprToken& target = *st.Child(0);
  const TZNTBindTable* t = ResolveTable(target);
  Scope scope;
  scope.outer = outer;
  // As in Update, the target is the only entry, so WHERE columns bind to it at depth 0, entry 0.
  AddEntry(scope, target, t);
  if (TZNTExprToken* w = st.Child(1)) {
    Expr(*w, scope, Place{});
    if (w->type.code != TZNTTypeCode::Boolean) TypeError(*w, "Boolean expression");
  }
}

// The size and scale limits of a column definition.
void Binder::ColumnType(TZNTExprToken& column) {
  TZNTExprToken& typeNode = *column.Child(0);
  TZNTDataType& t = typeNode.type;
  auto limit = [&](const char* what, bool below, int bound) {
    Fail(typeNode, std::string("The ") + what + " is " + (below ? "below the minimum" : "above the maximum") +
                       " of " + std::to_string(bound));
  };
  // Character (other than the GUID subtype) and byte columns have bounded sizes; other types carry
  // no size check here.
  if ((t.code == TZNTTypeCode::Char && t.subtype != kSubtypeGuid) || t.code == TZNTTypeCode::Byte) {
    if (t.size < kMinCharSize) limit("size", true, kMinCharSize);
    if (t.size > kMaxCharSize) limit("size", false, kMaxCharSize);
  }
  if (t.code == TZNTTypeCode::Decimal) {
    // A decimal's scale is carried in the type node's aux, not in its type, and must lie from 0 to
    // kMaxDecimalScale.
    if (typeNode.aux < 0) limit("scale", true, 0);
    if (typeNode.aux > kMaxDecimalScale) limit("scale", false, kMaxDecimalScale);
  }
  // t is a reference into typeNode.type, so the collation Collate writes there is part of what
  // column.type receives.
  if (TZNTExprToken* collation = typeNode.Child(0)) Collate(typeNode, collation);
  column.type = t;
}

void Binder::CreateTable(TZNTExprToken& st) {
  TZNTExprToken& name = *st.Child(0);
  if (TZNTExprToken* elements = st.Child(1)) {
    // The table being defined: its columns are what checks and defaults name.
    auto table = std::make_unique<TZNTMemoryBindTable>(name.object_name);
    for (auto& e : elements->children) {
      if (e->op != TZNTOp::DeclColumn) continue;
      // Duplicates are found by ZNTSameText against the columns added so far, and the error is
      // raised at the second declaration.
      if (table->FindColumn(e->object_name) >= 0) Fail(*e, ZNTErrorText(err::AlreadyExists, {"column", e->object_name}));
      ColumnType(*e);
      table->AddColumn({e->object_name, e->type, false, false});
    }
    // Taken before the move: the table object itself does not move with its unique_ptr, so this
    // reference stays valid while madeTables_ holds it.
    const TZNTMemoryBindTable& defined = *table;
    madeTables_.push_back(std::move(table));
    TZNTBindContext column = context_;
    for (auto& e : elements->children) {
      // Key and other non-check constraints only need their listed columns to exist; a check
      // condition binds against the table being defined, at depth 0, entry 0, and must be Boolean.
      auto bindCheck = [&](TZNTExprToken& constraint) {
        if (constraint.op != TZNTOp::ConstraintCheck) {
          if (TZNTExprToken* cols = constraint.Child(0)) {
            for (auto& c : cols->children)
              if (defined.FindColumn(c->object_name) < 0) Missing(*c, "column", c->object_name);
          }
          return;
        }
        Scope scope;
        scope.entries.push_back({defined.Name(), &defined});
        Expr(*constraint.Child(0), scope, Place{});
        if (constraint.Child(0)->type.code != TZNTTypeCode::Boolean)
          TypeError(*constraint.Child(0), "Boolean expression");
      };
      // A table-level declaration other than a column is a constraint, and goes through the same
      // lambda as a column's own constraints.
      if (e->kind == TZNTNodeKind::Declaration && e->op != TZNTOp::DeclColumn) {
        bindCheck(*e);
        continue;
      }
      // GENERATED or COMPUTED ALWAYS AS expressions see the table's columns; identity options and
      // defaults get an empty scope, so they cannot name a column.
      if (TZNTExprToken* gen = e->Child(2)) {
        Scope scope;
        if (gen->op == TZNTOp::GenAlwaysAs || gen->op == TZNTOp::ComputedAlwaysAs)
          scope.entries.push_back({defined.Name(), &defined});
        for (auto& child : gen->children) {
          if (!child) continue;
          Expr(*child, scope, Place{});
          // Identity option values must be integers; every other non-NULL value must be accepted
          // by = against the column's type.
          if (gen->op == TZNTOp::GenIdentityAlways || gen->op == TZNTOp::GenIdentityByDefault) {
            if (!child->type.IsInteger()) TypeError(*child, AcceptableTypesText(IntegerTypes()));
          } else if (!(child->flags & kNodeNullConstant)) {
            TZNTTyping typing = TypeBinaryOperator(TZNTTypingOp::Equal, e->type, child->type);
            if (!typing.ok) Typed(*child, typing);
          }
        }
        // An identity column must itself have an integer type, and the error points at its type
        // node.
        if ((gen->op == TZNTOp::GenIdentityAlways || gen->op == TZNTOp::GenIdentityByDefault) &&
            !e->type.IsInteger())
          TypeError(*e->Child(0), AcceptableTypesText(IntegerTypes()));
      }
      if (TZNTExprToken* constraints = e->Child(3))
        for (auto& c : constraints->children) bindCheck(*c);
    }
  } else if (TZNTExprToken* q = st.Child(2)) {
    // The query is bound only so its errors are raised; its result columns are not kept here.
    Query(*q, nullptr);
  } else if (TZNTExprToken* like = st.Child(3)) {
    // CREATE TABLE ... LIKE only checks that the named table exists.
    ResolveTable(*like->left);
  }
  // Options are checked in every form of the statement: a description must be character typed and
  // any other option numeric, each bound with no scope.
  if (TZNTExprToken* options = st.Child(4)) {
    for (auto& o : options->children) {
      if (TZNTExprToken* v = o->Child(0)) {
        Scope none;
        Expr(*v, none, Place{});
        bool text = o->op == TZNTOp::OptDescription;
        bool ok = text ? v->type.IsCharacter() : v->type.IsNumber();
        if (!ok) TypeError(*v, AcceptableTypesText(text ? CharacterTypes() : NumberTypes()));
      }
    }
  }
}

void Binder::CreateTrigger(TZNTExprToken& st) {
  const TZNTBindTable* t = ResolveTable(*st.Child(0));
  // aux packs two values as timing * 16 + event: for example an aux of 18 splits into timing 1 and
  // event 2.
  auto timing = static_cast<TZNTTriggerTiming>(st.aux / 16);
  auto event = static_cast<TZNTTriggerEvent>(st.aux % 16);
  // The trigger's column list is checked only for existence.
  if (TZNTExprToken* cols = st.Child(1)) {
    for (auto& c : cols->children)
      if (t->FindColumn(c->object_name) < 0) Missing(*c, "column", c->object_name);
  }
  Scope scope;
  // The trigger scope has no FROM entries, so the trigger table's columns are reached only through
  // NEWROW and OLDROW prefixes.
  scope.triggerTable = t;
  // New-row columns may be assigned before an insert or update (and in their
  // error triggers), never after, and never on a delete.
  scope.triggerCanAssign =
      timing != TZNTTriggerTiming::After && event != TZNTTriggerEvent::Delete;
  if (TZNTExprToken* when = st.Child(2)) {
    // The WHEN condition binds in the trigger scope and must type as Boolean.
    Expr(*when, scope, Place{});
    if (when->type.code != TZNTTypeCode::Boolean) TypeError(*when, "Boolean expression");
  }
  Block(*st.Child(3), scope);
}

void Binder::Block(TZNTExprToken& block, Scope& outer) {
  // The copy takes the enclosing block's variables, trigger table and assign rights but replaces
  // that block instead of nesting inside it, because Column looks up variables only in its
  // innermost scope; declarations made here vanish when the block ends.
  Scope scope = outer;  // a block's declarations are its own
  scope.outer = outer.outer;
  // A value stored into a variable or a column: the rules of =.
  auto assignable = [&](TZNTExprToken& value, const TZNTDataType& target) {
    Infer(value, target);
    if (value.flags & kNodeNullConstant) return;
    TZNTTyping typing = TypeBinaryOperator(TZNTTypingOp::Equal, target, value.type);
    if (!typing.ok) Typed(value, typing);
  };
  // Declarations open the block and may stand among its statements as well.
  auto declare = [&](TZNTExprToken& d) {
    // The default is bound before the names are added, so a default cannot refer to the variable
    // it declares.
    if (TZNTExprToken* def = d.Child(2)) {
      Expr(*def, scope, Place{});
      assignable(*def, d.type);
    }
    for (auto& v : d.Child(0)->children) {
      // The search covers variables copied from enclosing blocks too, so an inner block cannot
      // reuse an enclosing name; each name in one declaration gets the declaration's type.
      for (const std::string& existing : scope.variables)
        if (ZNTSameText(existing, v->object_name))
          Invalid(*v, "duplicate variable declaration " + v->object_name + " found");
      scope.variables.push_back(v->object_name);
      scope.variableTypes.push_back(d.type);
      v->type = d.type;
    }
  };
  // Slot 0 holds the leading declarations, slot 1 the statements.
  if (TZNTExprToken* declarations = block.Child(0))
    for (auto& d : declarations->children) declare(*d);
  for (auto& st : block.Child(1)->children) {
    switch (st->op) {
      case TZNTOp::DeclVariable: declare(*st); break;
      case TZNTOp::RtBlock: Block(*st, scope); break;
      case TZNTOp::RtSet:
        for (auto& a : st->Child(0)->children) {
          TZNTExprToken& target = *a->left;
          // A name that is a variable becomes a Variable node and passes; a column target is
          // refused when it is OLDROW, when the scope may not assign, or when Column gave it a
          // depth, which only references found through FROM entries receive.
          Column(target, scope);
          if (target.kind == TZNTNodeKind::ColumnReference &&
              ((target.flags & kNodeOldRow) || !scope.triggerCanAssign || target.bound_depth >= 0))
            Invalid(target, "a value cannot be assigned to this column reference");
          Expr(*a->right, scope, Place{});
          assignable(*a->right, target.type);
        }
        break;
      case TZNTOp::RtSetLogMessage:
      case TZNTOp::RtSetProgress:
      // These bind their single expression with no type requirement.
      case TZNTOp::RtSetStatusMessage: Expr(*st->Child(0), scope, Place{}); break;
      // Other statements bind with this block's scope as outer, so their queries can still reach
      // the trigger table through the outer chain.
      default: Statement(*st, &scope); break;
    }
  }
}

// ---------------------------------------------------------------------------
// Queries

void Binder::AddEntry(Scope& scope, TZNTExprToken& ref, const TZNTBindTable* table) {
  // The entry's name is the correlation name when written, else the table name; only written
  // correlation names are checked, so "My Sales-2" is accepted and "2x" refused.
  std::string name = ref.correlation_name.empty() ? ref.object_name : ref.correlation_name;
  if (!ref.correlation_name.empty()) {
    // Letters, digits, blanks, _ and - after a leading letter or _.
    auto letter = [](unsigned char c) { return c == '_' || IsZNTLetter(c); };
    bool valid = !name.empty() && letter(static_cast<unsigned char>(name[0]));
    for (char ch : name) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (!(letter(c) || IsZNTDigit(c) || c == ' ' || c == '-')) valid = false;
    }
    if (!valid) Invalid(ref, "invalid correlation name");
  }
  // Names must be unique within one scope, so FROM t, t is refused until one reference gets a
  // correlation name.
  for (const FromEntry& e : scope.entries)
    if (ZNTSameText(e.name, name)) Invalid(ref, "duplicate table or table correlation name found");
  scope.entries.push_back({name, table});
}

void Binder::FromItem(TZNTExprToken& item, Scope& scope,
                      std::vector<std::pair<TZNTExprToken*, size_t>>& joins) {
  if (item.kind == TZNTNodeKind::Join) {
    // Written order: for a right join the target was written first.
    bool right = item.aux == 1;
    FromItem(right ? *item.right : *item.left, scope, joins);
    FromItem(right ? *item.left : *item.right, scope, joins);
    // The condition sees the tables written up to and including this join's.
    joins.emplace_back(item.Child(0), scope.entries.size());
    return;
  }
  if (item.op == TZNTOp::TableDerived) {
    // Bound with scope.outer rather than scope, so a derived table cannot see tables earlier in
    // the same FROM; Subquery also refuses an ORDER BY inside it.
    std::vector<TZNTBindColumn> columns = Subquery(*item.Child(0), scope.outer);
    // The derived table's result columns become a made table named by its correlation name, and
    // the FROM item points at it.
    auto table = std::make_unique<TZNTMemoryBindTable>(item.correlation_name);
    for (TZNTBindColumn& c : columns) table->AddColumn(std::move(c));
    item.bound_table = table.get();
    AddEntry(scope, item, table.get());
    madeTables_.push_back(std::move(table));
    return;
  }
  AddEntry(scope, item, ResolveTable(item));
}

std::vector<TZNTBindColumn> Binder::Query(TZNTExprToken& q, Scope* outer) {
  std::vector<TZNTBindColumn> columns;
  if (q.op == TZNTOp::QuerySpec) {
    // A query node is either a query specification or a set operation whose sides hang at left and
    // right.
    columns = QuerySpec(q, outer);
  } else {
    // Both sides bind against the same outer scope; the left side's names are kept and each column
    // takes the common type of the pair.
    columns = Subquery(*q.left, outer);
    std::vector<TZNTBindColumn> right = Subquery(*q.right, outer);
    if (columns.size() != right.size()) Invalid(q, "column counts do not match");
    for (size_t i = 0; i < columns.size(); ++i) {
      TZNTTyping typing = TypeCommon({columns[i].type, right[i].type});
      if (!typing.ok) TypeError(*q.right, AcceptableTypesText({columns[i].type}));
      columns[i].type = typing.type;
    }
    // A set operation's ORDER BY sees only its result columns: the scope has no entries and
    // aggregates are not allowed.
    if (TZNTExprToken* order = q.Child(qslot::OrderBy)) {
      Scope scope;
      scope.outer = outer;
      OrderBy(*order, scope, columns, false);
    }
  }
  // The range slots must be integers and, bound with an empty scope, cannot name a column.
  for (size_t slot : {qslot::RangeFirst, qslot::RangeLast}) {
    if (TZNTExprToken* r = q.Child(slot)) {
      Scope none;
      Expr(*r, none, Place{});
      if (!r->type.IsInteger()) TypeError(*r, AcceptableTypesText(IntegerTypes()));
    }
  }
  // A one-column result gives the query node that column's type, which is what a scalar or IN
  // subquery uses; other widths leave a default type.
  q.type = columns.size() == 1 ? columns[0].type : TZNTDataType{};
  return columns;
}

std::vector<TZNTBindColumn> Binder::Subquery(TZNTExprToken& q, Scope* outer) {
  // Only queries nested inside something else come through here, so ORDER BY is refused for all of
  // them.
  if (TZNTExprToken* order = q.Child(qslot::OrderBy)) Invalid(*order, "ORDER BY clause not allowed");
  return Query(q, outer);
}

bool ContainsAggregate(const TZNTExprToken& e) {
  if (e.kind == TZNTNodeKind::Function && IsAggregate(e.op)) return true;
  // A nested query's aggregates belong to it, so the search stops there and does not make the
  // enclosing query grouped.
  if (e.kind == TZNTNodeKind::Query) return false;  // a sub-query's aggregates are its own
  if (e.left && ContainsAggregate(*e.left)) return true;
  if (e.right && ContainsAggregate(*e.right)) return true;
  for (const auto& c : e.children)
    if (c && ContainsAggregate(*c)) return true;
  return false;
}

// The first column of this query level found outside any aggregate.
const TZNTExprToken* PlainColumn(const TZNTExprToken& e) {
  // Searches left, right, then children, in that order, and returns the first column bound to this
  // query level (depth 0) that is not inside an aggregate or a nested query.
  if (e.kind == TZNTNodeKind::Function && IsAggregate(e.op)) return nullptr;
  if (e.kind == TZNTNodeKind::Query) return nullptr;
  if (e.kind == TZNTNodeKind::ColumnReference && e.bound_depth == 0) return &e;
  if (e.left)
    if (const TZNTExprToken* c = PlainColumn(*e.left)) return c;
  if (e.right)
    if (const TZNTExprToken* c = PlainColumn(*e.right)) return c;
  for (const auto& c : e.children)
    if (c)
      if (const TZNTExprToken* found = PlainColumn(*c)) return found;
  return nullptr;
}

bool SameColumn(const TZNTExprToken& a, const TZNTExprToken& b) {
  // Compares binding coordinates, not names, so t.a and a bound to the same entry and column
  // match; any node that is not a column reference never matches.
  return a.kind == TZNTNodeKind::ColumnReference && b.kind == TZNTNodeKind::ColumnReference &&
         a.bound_depth == b.bound_depth && a.bound_entry == b.bound_entry &&
         a.bound_column == b.bound_column;
}

// Every column outside an aggregate must be one of the GROUP BY columns.
void Binder::CheckGrouping(TZNTExprToken& e, const TZNTExprToken* groupBy, const char* reason) {
  // Aggregates and nested queries are accepted whole; columns of outer queries (depth above 0) are
  // never refused.
  if (e.kind == TZNTNodeKind::Function && IsAggregate(e.op)) return;
  if (e.kind == TZNTNodeKind::Query) return;
  if (groupBy) {
    for (const auto& item : groupBy->children)
      if (SameColumn(*item->Child(0), e) || Rendered(*item->Child(0)) == Rendered(e)) return;
  }
  // The node is tested before its children, so the error names the first ungrouped column of this
  // level found top-down.
  if (e.kind == TZNTNodeKind::ColumnReference && e.bound_depth == 0) Invalid(e, reason);
  if (e.left) CheckGrouping(*e.left, groupBy, reason);
  if (e.right) CheckGrouping(*e.right, groupBy, reason);
  for (auto& c : e.children)
    if (c) CheckGrouping(*c, groupBy, reason);
}

std::vector<TZNTBindColumn> Binder::QuerySpec(TZNTExprToken& q, Scope* outer) {
  Scope scope;
  scope.outer = outer;
  std::vector<std::pair<TZNTExprToken*, size_t>> joins;
  // Every FROM item is entered before anything else binds; join conditions are only collected here
  // with the count of tables each may see.
  for (auto& item : q.Child(qslot::From)->children) FromItem(*item, scope, joins);

  // Select items, with * expanded into the result columns; the join
  // conditions come after them.
  std::vector<TZNTBindColumn> columns;
  bool anyAggregate = false;
  Place select;
  select.aggregates = true;
  for (auto& item : q.Child(qslot::Select)->children) {
    TZNTExprToken& e = *item->Child(0);
    if (e.kind == TZNTNodeKind::ColumnReference && (e.flags & kNodeWildcard)) {
      // A bare * is found at once and expands every entry; t.* expands only the entry of that name
      // and fails as a missing table when none matches.
      bool found = e.correlation_name.empty();
      for (size_t i = 0; i < scope.entries.size(); ++i) {
        const FromEntry& entry = scope.entries[i];
        if (!e.correlation_name.empty()) {
          if (!ZNTSameText(entry.name, e.correlation_name)) continue;
          found = true;
          // AddEntry keeps names unique, so at most one entry matches and bound_entry records it.
          e.bound_entry = static_cast<int32_t>(i);
        }
        // Hidden columns never appear in the expansion, which copies the table's columns with
        // their names and types.
        for (int c = 0; c < entry.table->ColumnCount(); ++c)
          if (!entry.table->Column(c).hidden) columns.push_back(entry.table->Column(c));
      }
      if (!found) Missing(e, "table", e.correlation_name);
      e.bound_depth = 0;
      continue;
    }
    Expr(e, scope, select);
    // A select item must have a type of its own: a NULL constant or a bare parameter has nothing
    // to take one from.
    if (e.flags & kNodeNullConstant) Invalid(e, "a constant NULL value is not allowed as a SELECT expression");
    if (e.kind == TZNTNodeKind::DynamicParameter)
      Invalid(e, "dynamic parameter type cannot be inferred");
    anyAggregate = anyAggregate || ContainsAggregate(e);
    item->type = e.type;
    // The result column takes its name from ResultColumnName and its type from the bound
    // expression.
    columns.push_back({ResultColumnName(*item), e.type, false, false});
  }
  for (auto [condition, visible] : joins) {
    // Only entries before the recorded count are visible while the condition binds, and the limit
    // is lifted afterwards so WHERE and later clauses see every table.
    scope.visible = visible;
    Expr(*condition, scope, Place{});
    scope.visible = SIZE_MAX;
    if (condition->type.code != TZNTTypeCode::Boolean) TypeError(*condition, "Boolean expression");
  }

  if (TZNTExprToken* w = q.Child(qslot::Where)) {
    Expr(*w, scope, Place{});
    if (w->type.code != TZNTTypeCode::Boolean) TypeError(*w, "Boolean expression");
  }
  TZNTExprToken* groupBy = q.Child(qslot::GroupBy);
  if (groupBy) {
    // Raised at the first item past the limit, before any item is bound.
    if (groupBy->children.size() > kMaxGroupByColumns)
      Invalid(*groupBy->children[kMaxGroupByColumns],
              "the maximum number of GROUP BY columns (" + std::to_string(kMaxGroupByColumns) +
                  ") exceeded");
    Place place;
    // GROUP BY items allow no aggregate, and each may carry a collation that Collate checks.
    place.noAggregateReason = "aggregate functions not allowed in the GROUP BY clause";
    for (auto& item : groupBy->children) {
      Expr(*item->Child(0), scope, place);
      Collate(*item->Child(0), item->Child(1));
    }
  }
  TZNTExprToken* having = q.Child(qslot::Having);
  if (having) {
    Place place;
    // HAVING allows aggregates and must type as Boolean.
    place.aggregates = true;
    Expr(*having, scope, place);
    if (having->type.code != TZNTTypeCode::Boolean) TypeError(*having, "Boolean expression");
  }
  // Grouping: with GROUP BY every plain column must be grouped; without it,
  // aggregates and plain columns cannot be mixed.
  bool grouped = groupBy != nullptr || anyAggregate || (having && ContainsAggregate(*having));
  if (grouped) {
    const char* reason = groupBy ? "non-aggregated column references not allowed"
                                 : "the necessary GROUP BY clause is missing";
    for (auto& item : q.Child(qslot::Select)->children) {
      TZNTExprToken& e = *item->Child(0);
      if (e.kind == TZNTNodeKind::ColumnReference && (e.flags & kNodeWildcard)) {
        // A wildcard is refused in a grouped query when there is a GROUP BY or an aggregate in the
        // select list; a query grouped only by an aggregate in HAVING keeps it.
        if (groupBy || anyAggregate) Invalid(e, reason);
        continue;
      }
      CheckGrouping(e, groupBy, reason);
    }
    if (having) CheckGrouping(*having, groupBy, "non-aggregated column references not allowed");
  }
  if (TZNTExprToken* order = q.Child(qslot::OrderBy)) {
    // ORDER BY may use aggregates exactly when the query is grouped.
    OrderBy(*order, scope, columns, grouped);
    // A grouped result is ordered by what it groups or aggregates (or by its
    // result columns).
    if (grouped) {
      const char* reason = groupBy ? "non-aggregated column references not allowed"
                                   : "the necessary GROUP BY clause is missing";
      for (auto& item : order->children) {
        TZNTExprToken& e = *item->Child(0);
        // Items that name a result column are skipped, since the result is already grouped.
        if (NamesResultColumn(e)) continue;
        CheckGrouping(e, groupBy, reason);
      }
    }
  }
  return columns;
}

void Binder::OrderBy(TZNTExprToken& list, Scope& scope, const std::vector<TZNTBindColumn>& columns,
                     bool aggregates) {
  // Raised at the first item past the limit, before any item is bound.
  if (list.children.size() > kMaxOrderByColumns)
    Invalid(*list.children[kMaxOrderByColumns],
            "the maximum number of ORDER BY columns (" + std::to_string(kMaxOrderByColumns) +
                ") exceeded");
  Place place;
  place.aggregates = aggregates;
  for (auto& item : list.children) {
    TZNTExprToken& e = *item->Child(0);
    // A bare unsigned integer names a select item by its position: ordering
    // by a constant would order nothing.
    if (e.kind == TZNTNodeKind::Constant && e.type.IsInteger() &&
        !(e.flags & kNodeParenthesised) && !e.text.empty() &&
        e.text.find_first_not_of("0123456789") == std::string::npos) {
      size_t position = 0;
      const char* end = e.text.data() + e.text.size();
      // from_chars stops short of the end when the digits overflow size_t, and SIZE_MAX then fails
      // the range test below instead of wrapping.
      if (std::from_chars(e.text.data(), end, position).ptr != end) position = SIZE_MAX;  // overflow
      // With three result columns, ORDER BY 2 binds to result column index 1 and takes its type,
      // while ORDER BY 0 or ORDER BY 4 is refused.
      if (position < 1 || position > columns.size())
        Invalid(e, "the ORDER BY column number must be between 1 and " +
                       std::to_string(columns.size()));
      // The constant stays as written (the plan renders it so) and is bound
      // to the result column instead of being given a value.
      e.bound_depth = 0;
      e.bound_entry = -2;  // a result column
      e.bound_column = static_cast<int32_t>(position - 1);
      e.type = columns[position - 1].type;
      Collate(e, item->Child(1));
      continue;
    }
    // A plain name may name a result column (its alias) before a table column.
    if (e.kind == TZNTNodeKind::ColumnReference && e.correlation_name.empty() &&
        !(e.flags & (kNodeWildcard | kNodeNewRow | kNodeOldRow))) {
      int found = -1;
      for (size_t i = 0; i < columns.size(); ++i)
        if (ZNTSameText(columns[i].name, e.object_name)) {
          found = static_cast<int>(i);
          break;
        }
      bool inTables = false;
      for (const FromEntry& entry : scope.entries)
        if (entry.table->FindColumn(e.object_name) >= 0) inTables = true;
      if (found >= 0 && !inTables) {
        e.bound_depth = 0;
        e.bound_entry = -2;  // a result column
        e.bound_column = found;
        e.type = columns[found].type;
        // Both the reference's own collation and the ORDER BY item's are applied, in that order,
        // so the item's wins.
        Collate(e, e.Child(0));
        Collate(e, item->Child(1));
        continue;
      }
    }
    // Everything else binds as an ordinary expression against the query's tables.
    Expr(e, scope, place);
    Collate(e, item->Child(1));
  }
}

// ---------------------------------------------------------------------------
// Expressions

void Binder::Collate(TZNTExprToken& e, TZNTExprToken* collation) {
  // The resolved id is written onto the collation node and onto the expression; an expression of a
  // known non-character type is refused, while an untyped one takes the collation.
  if (collation == nullptr) return;
  std::optional<uint32_t> id = CollationIdFromName(collation->object_name);
  if (!id) Missing(*collation, "collation", collation->object_name);
  collation->type.collation = *id;
  if (!e.type.IsCharacter() && !IsUnknown(e.type))
    TypeError(e, AcceptableTypesText(CharacterTypes()));
  e.type.collation = *id;
}

void Binder::Infer(TZNTExprToken& e, const TZNTDataType& type) {
  // Only an untyped dynamic parameter changes, and only to a known type, so the first call that
  // offers a known type wins and later calls leave it as it is.
  if (e.kind == TZNTNodeKind::DynamicParameter && IsUnknown(e.type) && !IsUnknown(type))
    e.type = type;
}

void Binder::Column(TZNTExprToken& e, Scope& scope) {
  const bool rowPrefix = e.flags & (kNodeNewRow | kNodeOldRow);
  // Row-prefixed names bind to the nearest trigger table along the outer chain, with no depth or
  // entry; NEWROW and OLDROW share the same columns.
  if (rowPrefix) {
    const TZNTBindTable* t = nullptr;
    for (Scope* s = &scope; s && !t; s = s->outer) t = s->triggerTable;
    if (t == nullptr) Missing(e, "table", (e.flags & kNodeNewRow) ? "NEWROW" : "OLDROW");
    int c = t->FindColumn(e.object_name);
    if (c < 0) Missing(e, "column", e.object_name);
    e.bound_table = t;
    e.bound_column = c;
    e.type = t->Column(c).type;
    Collate(e, e.Child(0));
    return;
  }
  if (e.correlation_name.empty()) {
    // Variables are searched only in this scope and before any table, so an unqualified name that
    // is a variable never reaches the table columns.
    for (size_t i = 0; i < scope.variables.size(); ++i) {
      if (ZNTSameText(scope.variables[i], e.object_name)) {
        e.kind = TZNTNodeKind::Variable;
        e.bound_column = static_cast<int32_t>(i);
        e.type = scope.variableTypes[i];
        return;
      }
    }
  }
  int depth = 0;
  for (Scope* s = &scope; s; s = s->outer, ++depth) {
    // Inside a trigger scope a name of the trigger table must carry a row prefix, even where no
    // FROM table could bind it.
    if (s->triggerTable && e.correlation_name.empty() && s->triggerTable->FindColumn(e.object_name) >= 0)
      Invalid(e, "the column reference must be prefaced with a row identifier");
    // Entries are searched in FROM order, so an unqualified name two tables share binds to the
    // first; a correlation-named reference that finds its table but not the column fails at once.
    for (size_t i = 0; i < s->entries.size(); ++i) {
      const FromEntry& entry = s->entries[i];
      if (!e.correlation_name.empty() && !ZNTSameText(entry.name, e.correlation_name)) continue;
      int c = entry.table->FindColumn(e.object_name);
      if (c < 0) {
        if (!e.correlation_name.empty()) Missing(e, "column", e.object_name);
        continue;
      }
      // The visible limit applies only at the innermost level, where a join condition is being
      // bound.
      if (depth == 0 && i >= s->visible)
        Invalid(e, "this expression refers to a table or column that is not in scope yet");
      e.bound_table = entry.table;
      e.bound_depth = depth;
      e.bound_entry = static_cast<int32_t>(i);
      e.bound_column = c;
      e.type = entry.table->Column(c).type;
      Collate(e, e.Child(0));
      return;
    }
    if (!e.correlation_name.empty()) {
      bool named = false;
      for (const FromEntry& entry : s->entries)
        if (ZNTSameText(entry.name, e.correlation_name)) named = true;
      if (named) break;
    }
  }
  // A correlation name known in no scope is reported as a missing table; otherwise the column is
  // reported as missing.
  if (!e.correlation_name.empty()) {
    bool known = false;
    for (Scope* s = &scope; s && !known; s = s->outer)
      for (const FromEntry& entry : s->entries)
        if (ZNTSameText(entry.name, e.correlation_name)) known = true;
    if (!known) Missing(e, "table", e.correlation_name);
  }
  Missing(e, "column", e.object_name);
}

void Binder::Constant(TZNTExprToken& e) {
  // A NULL constant gets a default type and no value.
  if (e.flags & kNodeNullConstant) {
    e.type = TZNTDataType{};
    return;
  }
  // The value is created with the type the parser gave the constant, and the text is parsed
  // according to that type.
  auto value = std::make_unique<TZNTContainedValue>(e.type);
  bool ok = true;
  switch (e.type.code) {
    case TZNTTypeCode::Char: value->SetString(e.text); break;
    case TZNTTypeCode::Byte: {
      std::string bytes;
      ok = HexToBytes(e.text, bytes);
      if (ok) value->SetBytes(bytes);
      break;
    }
    // Only the text TRUE, compared with ZNTSameText, gives true; any other text gives false.
    case TZNTTypeCode::Boolean: value->SetBoolean(ZNTSameText(e.text, "TRUE")); break;
    // Integer and BigInt constants are both parsed as 64-bit integers and stored with SetBigInt.
    case TZNTTypeCode::Integer:
    case TZNTTypeCode::BigInt: {
      int64_t v = 0;
      bool big = false;
      ok = ParseIntegerToken(e.text, v, big);
      if (ok) value->SetBigInt(v);
      break;
    }
    case TZNTTypeCode::Float: {
      double v = 0;
      ok = ParseDecimalToken(e.text, v);
      if (ok) value->SetFloat(v);
      break;
    }
    case TZNTTypeCode::Date: {
      int32_t d = 0;
      ok = TextToDate(e.text, d);
      if (ok) value->SetDate(d);
      break;
    }
    case TZNTTypeCode::Time: {
      int32_t t = 0;
      ok = TextToTime(e.text, t);
      if (ok) value->SetTime(t);
      break;
    }
    case TZNTTypeCode::Timestamp: {
      int64_t ts = 0;
      ok = TextToTimestamp(e.text, ts);
      if (ok) value->SetTimestamp(ts);
      break;
    }
    case TZNTTypeCode::YearMonthInterval:
    case TZNTTypeCode::DayTimeInterval: {
      int64_t v = 0;
      ok = TextToInterval(e.text, e.type, v);
      if (ok) value->SetInterval(v);
      break;
    }
    default: break;
  }
  // A text that does not parse as its own type is reported as a type error naming that type.
  if (!ok) TypeError(e, AcceptableTypesText({e.type}));
  e.value = std::move(value);
}

void Binder::RequireTypes(TZNTExprToken& arg, const std::vector<TZNTDataType>& accepted,
                          bool (*test)(const TZNTDataType&)) {
  // NULL constants pass; an untyped operand takes the first accepted type, and fails only if it
  // still has no type, which happens for operands that are not dynamic parameters.
  if (arg.flags & kNodeNullConstant) return;
  if (IsUnknown(arg.type)) {
    Infer(arg, accepted.front());
    if (IsUnknown(arg.type)) Invalid(arg, "dynamic parameter type cannot be inferred");
    return;
  }
  // Typed operands are judged by the test function, which may accept more than the listed types
  // (IsNumberOrInterval also accepts intervals).
  if (!test(arg.type)) TypeError(arg, AcceptableTypesText(accepted));
}

bool IsCharacterType(const TZNTDataType& t) { return t.IsCharacter(); }
bool IsNumberType(const TZNTDataType& t) { return t.IsNumber(); }
bool IsIntegerType(const TZNTDataType& t) { return t.IsInteger(); }
bool IsBooleanType(const TZNTDataType& t) { return t.code == TZNTTypeCode::Boolean; }
bool IsNumberOrInterval(const TZNTDataType& t) { return t.IsNumber() || t.IsInterval(); }
bool IsTextOrBytes(const TZNTDataType& t) { return t.IsCharacter() || t.IsBytes(); }

// The common type of the possible results of COALESCE, IF, IFNULL, NULLIF
// and CASE; the NULL constants and parameters take it.
TZNTDataType Binder::CommonType(TZNTExprToken& owner, const std::vector<TZNTExprToken*>& args) {
  std::vector<TZNTDataType> types;
  std::vector<TZNTExprToken*> typed;
  bool parameter = false;
  // NULL constants and untyped parameters stay out of the common type; the parameters take it at
  // the end.
  for (TZNTExprToken* a : args) {
    if (a->flags & kNodeNullConstant) continue;
    if (a->kind == TZNTNodeKind::DynamicParameter && IsUnknown(a->type)) {
      parameter = true;
      continue;
    }
    types.push_back(a->type);
    typed.push_back(a);
  }
  // With only NULLs and parameters there is nothing to take a type from; parameters make the error
  // name the parameter first.
  if (types.empty()) {
    if (parameter) Invalid(owner, "dynamic parameter type cannot be inferred");
    Invalid(owner, "at least one of the result expressions must be non-NULL");
  }
  TZNTTyping typing = TypeCommon(types);
  if (!typing.ok) {
    // refusedOperand counts from 1 among the typed arguments: for COALESCE(NULL, x, ?, 'a') the
    // typed list is [x, 'a'], so an operand of 2 reports 'a', and 0 falls back to the first.
    size_t i = static_cast<size_t>(typing.refusedOperand > 0 ? typing.refusedOperand - 1 : 0);
    Typed(*typed[std::min(i, typed.size() - 1)], typing);
  }
  // Every argument is offered the common type, but only untyped parameters take it.
  for (TZNTExprToken* a : args) Infer(*a, typing.type);
  return typing.type;
}

void Binder::ScalarQuery(TZNTExprToken& e, Scope& scope) {
  // Bound with this scope as outer, so the subquery may name columns of the enclosing query, which
  // bind at depth 1.
  std::vector<TZNTBindColumn> columns = Subquery(e, &scope);
  if (columns.size() != 1) Invalid(e, "a scalar query can only return a single value");
  e.type = columns[0].type;
}

void Binder::Expr(TZNTExprToken& e, Scope& scope, Place place) {
  switch (e.kind) {
    case TZNTNodeKind::Constant: Constant(e); break;
    case TZNTNodeKind::ColumnReference:
      // A wildcard can stand only in a select list, which QuerySpec expands before calling here.
      if (e.flags & kNodeWildcard) Invalid(e, "columns wildcard (*) not allowed");
      Column(e, scope);
      break;
    // Parameters always start untyped; the surrounding operator, function or statement types them
    // through Infer.
    case TZNTNodeKind::DynamicParameter: e.type = TZNTDataType{}; break;
    case TZNTNodeKind::BinaryOperator:
    case TZNTNodeKind::UnaryOperator: Operator(e, scope, place); break;
    case TZNTNodeKind::ExtendedOperator: Extended(e, scope, place); break;
    case TZNTNodeKind::Function: Function(e, scope, place); break;
    case TZNTNodeKind::UserFunction: {
      TZNTDataType result;
      // User functions are found by name only; their arguments are bound but not checked against
      // the function, and the call takes the catalog's result type.
      if (!catalog_.FindFunction(e.object_name, result)) Missing(e, "function", e.object_name);
      for (auto& a : e.Child(0)->children) Expr(*a, scope, place);
      e.type = result;
      break;
    }
    case TZNTNodeKind::Query: ScalarQuery(e, scope); break;
    default: break;
  }
}

void Binder::Operator(TZNTExprToken& e, Scope& scope, Place place) {
  // The left operand is bound first; a unary operator has only that operand.
  Expr(*e.left, scope, place);
  if (e.kind == TZNTNodeKind::UnaryOperator) {
    // NOT makes an untyped parameter Boolean; any other unary operand that is still untyped is
    // refused unless it is a NULL constant.
    if (e.op == TZNTOp::Not) Infer(*e.left, Boolean());
    if (IsUnknown(e.left->type) && !(e.left->flags & kNodeNullConstant))
      Invalid(*e.left, "dynamic parameter type cannot be inferred");
    TZNTTyping typing = TypeUnaryOperator(TypingOpOf(e.op), e.left->type);
    if (!typing.ok) Typed(*e.left, typing);
    e.type = typing.type;
    return;
  }
  Expr(*e.right, scope, place);
  if (e.op == TZNTOp::And || e.op == TZNTOp::Or) {
    // AND and OR make untyped sides Boolean before the sides are offered each other's type.
    Infer(*e.left, Boolean());
    Infer(*e.right, Boolean());
  }
  // Each side offers its type to the other, so in ? = price the parameter takes price's type; when
  // both sides are untyped parameters both stay untyped and the check below refuses them.
  Infer(*e.left, e.right->type);
  Infer(*e.right, e.left->type);
  for (TZNTExprToken* side : {e.left.get(), e.right.get()})
    if (side->kind == TZNTNodeKind::DynamicParameter && IsUnknown(side->type))
      Invalid(*side, "dynamic parameter type cannot be inferred");
  TZNTTyping typing = TypeBinaryOperator(TypingOpOf(e.op), e.left->type, e.right->type);
  // refusedOperand 1 means the left operand; any other value reports the right one.
  if (!typing.ok) Typed(typing.refusedOperand == 1 ? *e.left : *e.right, typing);
  if (e.flags & kNodeIntervalQualified) {
    // (a - b) DAY TO SECOND: the difference of dates or times as an interval.
    TZNTDataType qualifier = e.type;
    // The difference must type as an interval, and the result keeps the qualifier's type, not the
    // typing library's.
    if (!typing.type.IsInterval()) TypeError(*e.left, "Date, Time or Timestamp expression");
    e.type = qualifier;
    return;
  }
  e.type = typing.type;
}

void Binder::Extended(TZNTExprToken& e, Scope& scope, Place place) {
  Expr(*e.left, scope, place);
  // Every extended operator yields Boolean.
  e.type = Boolean();
  switch (e.op) {
    case TZNTOp::Between: {
      TZNTExprToken& low = *e.Child(0);
      TZNTExprToken& high = *e.Child(1);
      Expr(low, scope, place);
      Expr(high, scope, place);
      // The tested value takes the low bound's type, or the high bound's when the low one is
      // untyped: in ? BETWEEN 1 AND 10 the parameter becomes an integer, and the bounds then take
      // the value's type.
      Infer(*e.left, IsUnknown(low.type) ? high.type : low.type);
      Infer(low, e.left->type);
      Infer(high, e.left->type);
      for (TZNTExprToken* side : {e.left.get(), &low, &high})
        if (side->kind == TZNTNodeKind::DynamicParameter && IsUnknown(side->type))
          Invalid(*side, "dynamic parameter type cannot be inferred");
      TZNTTyping typing = TypeBetween(e.left->type, low.type, high.type);
      if (!typing.ok)
        Typed(typing.refusedOperand == 1 ? *e.left : typing.refusedOperand == 2 ? low : high, typing);
      break;
    }
    case TZNTOp::Like: {
      Expr(*e.right, scope, place);
      // Untyped sides of LIKE become VarChar of the largest size.
      Infer(*e.left, TZNTDataType::VarChar(kMaxCharSize));
      Infer(*e.right, TZNTDataType::VarChar(kMaxCharSize));
      TZNTTyping typing = TypeLike(e.left->type, e.right->type);
      if (!typing.ok) Typed(typing.refusedOperand == 1 ? *e.left : *e.right, typing);
      if (TZNTExprToken* escape = e.Child(0)) {
        Expr(*escape, scope, place);
        // The escape must be character typed, and when written as a constant its text must be
        // exactly one character.
        Infer(*escape, TZNTDataType::VarChar(1));
        RequireTypes(*escape, CharacterTypes(), IsCharacterType);
        if (escape->kind == TZNTNodeKind::Constant && escape->text.size() != 1)
          Invalid(*escape, "only a single character allowed");
      }
      break;
    }
    case TZNTOp::In: {
      // For IN with a subquery, the query must return one column, whose type an untyped left
      // operand takes.
      if (e.right->kind == TZNTNodeKind::Query) {
        std::vector<TZNTBindColumn> columns = Subquery(*e.right, &scope);
        if (columns.size() != 1) Invalid(*e.right, "a scalar query can only return a single value");
        Infer(*e.left, columns[0].type);
        TZNTTyping typing = TypeIn(e.left->type, columns[0].type);
        if (!typing.ok) Typed(*e.right, typing);
        break;
      }
      // An untyped left operand takes the type of the first list item that has one; items are then
      // offered the left operand's type.
      for (auto& item : e.right->children) {
        Expr(*item, scope, place);
        Infer(*e.left, item->type);
      }
      if (e.left->kind == TZNTNodeKind::DynamicParameter && IsUnknown(e.left->type))
        Invalid(*e.left, "dynamic parameter type cannot be inferred");
      for (auto& item : e.right->children) {
        Infer(*item, e.left->type);
        if (item->kind == TZNTNodeKind::DynamicParameter && IsUnknown(item->type))
          Invalid(*item, "dynamic parameter type cannot be inferred");
        // NULL items are not type-checked against the left operand.
        if (item->flags & kNodeNullConstant) continue;
        TZNTTyping typing = TypeIn(e.left->type, item->type);
        if (!typing.ok) Typed(typing.refusedOperand == 1 ? *e.left : *item, typing);
      }
      break;
    }
    case TZNTOp::IsNull:
      // IS NULL gives a parameter no type to take, so a parameter there is refused outright.
      if (e.left->kind == TZNTNodeKind::DynamicParameter)
        Invalid(*e.left, "dynamic parameter type cannot be inferred");
      break;
    case TZNTOp::Contains: {
      Expr(*e.right, scope, place);
      const TZNTExprToken& col = *e.left;
      // The left operand was bound above, so this reads its binding: it must be a column whose
      // table column is marked text_indexed.
      bool indexed = col.kind == TZNTNodeKind::ColumnReference && col.bound_table &&
                     col.bound_column >= 0 &&
                     col.bound_table->Column(col.bound_column).text_indexed;
      if (!indexed) Invalid(col, "CONTAINS or DOES NOT CONTAIN can only be used with a text-indexed column");
      Infer(*e.right, TZNTDataType::VarChar(kMaxCharSize));
      RequireTypes(*e.right, CharacterTypes(), IsCharacterType);
      break;
    }
    default: break;
  }
}

void Binder::Function(TZNTExprToken& e, Scope& scope, Place place) {
  const bool aggregate = IsAggregate(e.op);
  // An aggregate is refused inside another aggregate's arguments, and anywhere the place does not
  // allow aggregates, with the place's own reason.
  if (aggregate) {
    if (place.inAggregate) Invalid(e, "nested aggregate functions not allowed");
    if (!place.aggregates) Invalid(e, place.noAggregateReason);
  }
  Place inner = place;
  // An aggregate's arguments may not hold aggregates, and an error names the nesting.
  if (aggregate) {
    inner.inAggregate = true;
    inner.aggregates = false;
    inner.noAggregateReason = "nested aggregate functions not allowed";
  }
  if (e.op == TZNTOp::FnCase) {
    CaseExpression(e, scope, inner);
    return;
  }
  std::vector<TZNTExprToken*> args;
  // DataType children, such as a CAST's written type, are not arguments; null children are skipped
  // too.
  if (TZNTExprToken* list = e.Child(0))
    for (auto& a : list->children)
      if (a && a->kind != TZNTNodeKind::DataType) args.push_back(a.get());
  if (e.op == TZNTOp::FnExists) {
    // EXISTS binds its query with this scope as outer and accepts any number of result columns.
    Subquery(*args[0], &scope);
    e.type = Boolean();
    return;
  }
  for (TZNTExprToken* a : args) Expr(*a, scope, inner);
  // Each family types the calls it knows and answers false for the rest.
  if (!AggregateCall(e, args) && !ConditionalCall(e, args) && !CharacterCall(e, args) &&
      !NumericCall(e, args) && !ConversionCall(e, args))
    NiladicCall(e);
  // Arguments the family left untyped are refused after typing, so a family can still type a
  // parameter before this check.
  for (TZNTExprToken* a : args)
    if (a->kind == TZNTNodeKind::DynamicParameter && IsUnknown(a->type))
      Invalid(*a, "dynamic parameter type cannot be inferred");
}

// CASE [x] WHEN a THEN b ... [ELSE c] END: the results share one type.
void Binder::CaseExpression(TZNTExprToken& e, Scope& scope, Place inner) {
  TZNTExprToken* operand = e.Child(0);
  // With an operand this is a simple CASE: each WHEN value is compared with the operand by the
  // rules of =, and each side may type the other's parameter.
  if (operand) Expr(*operand, scope, inner);
  std::vector<TZNTExprToken*> results;
  for (auto& w : e.Child(1)->children) {
    Expr(*w->left, scope, inner);
    if (operand) {
      Infer(*w->left, operand->type);
      Infer(*operand, w->left->type);
      TZNTTyping typing = TypeBinaryOperator(TZNTTypingOp::Equal, operand->type, w->left->type);
      // A NULL constant WHEN value is not refused even when the typing fails.
      if (!typing.ok && !(w->left->flags & kNodeNullConstant)) Typed(*w->left, typing);
    } else {
      // Without an operand each WHEN must be a Boolean condition.
      Infer(*w->left, Boolean());
      RequireTypes(*w->left, {Boolean()}, IsBooleanType);
    }
    if (w->left->kind == TZNTNodeKind::DynamicParameter && IsUnknown(w->left->type))
      Invalid(*w->left, "dynamic parameter type cannot be inferred");
    Expr(*w->right, scope, inner);
    results.push_back(w->right.get());
  }
  if (operand && operand->kind == TZNTNodeKind::DynamicParameter && IsUnknown(operand->type))
    Invalid(*operand, "dynamic parameter type cannot be inferred");
  if (TZNTExprToken* otherwise = e.Child(2)) {
    Expr(*otherwise, scope, inner);
    // ELSE joins the results, so it shares the common type; without ELSE, at least one THEN must
    // be non-NULL.
    results.push_back(otherwise);
  }
  e.type = CommonType(e, results);
}

void Binder::ArgumentCount(const TZNTExprToken& e, const std::vector<TZNTExprToken*>& args,
                           size_t lo, size_t hi) const {
  // Both bounds are inclusive.
  if (args.size() < lo || args.size() > hi) Invalid(e, "invalid number of parameters specified");
}

bool Binder::AggregateCall(TZNTExprToken& e, std::vector<TZNTExprToken*>& args) {
  switch (e.op) {
    case TZNTOp::FnSum:
    case TZNTOp::FnRunSum:
      ArgumentCount(e, args, 1, 1);
      RequireTypes(*args[0], NumberTypes(), IsNumberOrInterval);
      // Sums widen small integers: SUM of a SmallInt is an Integer and of an Integer a BigInt;
      // BigInt, Float, Decimal and interval sums keep the argument's type.
      e.type = args[0]->type;
      if (e.type.code == TZNTTypeCode::SmallInt) e.type = Integer();
      else if (e.type.code == TZNTTypeCode::Integer) e.type = TZNTDataType::Of(TZNTTypeCode::BigInt);
      return true;
    case TZNTOp::FnAvg:
      ArgumentCount(e, args, 1, 1);
      RequireTypes(*args[0], NumberTypes(), IsNumberOrInterval);
      e.type = args[0]->type;
      return true;
    case TZNTOp::FnStdDev:
      ArgumentCount(e, args, 1, 1);
      RequireTypes(*args[0], NumberTypes(), IsNumberType);
      e.type = FloatType();
      return true;
    case TZNTOp::FnCount:
      // COUNT(*) skips the argument count check; every COUNT is an Integer.
      if (!(e.flags & kNodeCountStar)) ArgumentCount(e, args, 1, 1);
      e.type = Integer();
      return true;
    case TZNTOp::FnMin:
    case TZNTOp::FnMax:
      ArgumentCount(e, args, 1, 1);
      // MIN and MAX accept any type the argument has, but the argument must have one.
      if (IsUnknown(args[0]->type)) Invalid(*args[0], "dynamic parameter type cannot be inferred");
      e.type = args[0]->type;
      return true;
    case TZNTOp::FnList:
      ArgumentCount(e, args, 1, 2);
      RequireTypes(*args[0], CharacterTypes(), IsCharacterType);
      if (args.size() > 1) RequireTypes(*args[1], CharacterTypes(), IsCharacterType);
      // LIST returns a Clob carrying the first argument's collation; the optional second argument
      // must be character typed.
      e.type = TZNTDataType::Clob(args[0]->type.collation);
      return true;
    default: return false;
  }
}

bool Binder::ConditionalCall(TZNTExprToken& e, std::vector<TZNTExprToken*>& args) {
  switch (e.op) {
    case TZNTOp::FnCoalesce:
      // COALESCE needs at least two arguments and has no upper limit; all of them share the common
      // type.
      if (args.size() < 2) Invalid(e, "invalid number of parameters specified");
      e.type = CommonType(e, args);
      return true;
    case TZNTOp::FnIf:
      ArgumentCount(e, args, 3, 3);
      // IF's condition must be Boolean, and only the two result arguments share a type.
      Infer(*args[0], Boolean());
      RequireTypes(*args[0], {Boolean()}, IsBooleanType);
      e.type = CommonType(e, {args[1], args[2]});
      return true;
    case TZNTOp::FnIfNull:
      ArgumentCount(e, args, 3, 3);
      // IFNULL's first argument is bound but not typed against the results; a parameter there is
      // refused since nothing could give it a type.
      if (args[0]->kind == TZNTNodeKind::DynamicParameter)
        Invalid(*args[0], "dynamic parameter type cannot be inferred");
      e.type = CommonType(e, {args[1], args[2]});
      return true;
    case TZNTOp::FnNullIf:
      ArgumentCount(e, args, 2, 2);
      e.type = CommonType(e, {args[0], args[1]});
      // NULLIF takes its first argument's type when that is known; the common type is computed for
      // its checks and for untyped parameters.
      e.type = IsUnknown(args[0]->type) ? e.type : args[0]->type;
      return true;
    default: return false;
  }
}

bool Binder::CharacterCall(TZNTExprToken& e, std::vector<TZNTExprToken*>& args) {
  switch (e.op) {
    case TZNTOp::FnConcat: {
      ArgumentCount(e, args, 2, 2);
      Infer(*args[0], TZNTDataType::VarChar(kMaxCharSize));
      // The second argument takes the first's type, and concatenation is typed as the Add operator
      // on the two.
      Infer(*args[1], args[0]->type);
      TZNTTyping typing = TypeBinaryOperator(TZNTTypingOp::Add, args[0]->type, args[1]->type);
      if (!typing.ok) Typed(typing.refusedOperand == 1 ? *args[0] : *args[1], typing);
      e.type = typing.type;
      return true;
    }
    case TZNTOp::FnUpper:
    case TZNTOp::FnLower:
    case TZNTOp::FnLTrim:
    case TZNTOp::FnRTrim:
    case TZNTOp::FnAllTrim:
      ArgumentCount(e, args, 1, 1);
      RequireTypes(*args[0], CharacterTypes(), IsCharacterType);
      e.type = args[0]->type;
      return true;
    case TZNTOp::FnTrim:
      ArgumentCount(e, args, 2, 2);
      RequireTypes(*args[0], CharacterTypes(), IsCharacterType);
      RequireTypes(*args[1], CharacterTypes(), IsCharacterType);
      // TRIM's result takes the second argument's type.
      e.type = args[1]->type;
      return true;
    case TZNTOp::FnSubstring:
      ArgumentCount(e, args, 2, 3);
      RequireTypes(*args[0], CharacterTypes(), IsCharacterType);
      for (size_t i = 1; i < args.size(); ++i) RequireTypes(*args[i], IntegerTypes(), IsIntegerType);
      e.type = args[0]->type;
      return true;
    case TZNTOp::FnLeft:
    case TZNTOp::FnRight: {
      ArgumentCount(e, args, 2, 2);
      RequireTypes(*args[0], CharacterTypes(), IsCharacterType);
      RequireTypes(*args[1], IntegerTypes(), IsIntegerType);
      e.type = args[0]->type;
      const TZNTExprToken& length = *args[1];
      if (length.kind == TZNTNodeKind::Constant && length.value && e.type.code == TZNTTypeCode::Char)
        e.type.size = static_cast<int32_t>(std::max<int64_t>(0, length.value->AsBigInt()));
      return true;
    }
    case TZNTOp::FnRepeat:
      ArgumentCount(e, args, 2, 2);
      RequireTypes(*args[0], CharacterTypes(), IsCharacterType);
      RequireTypes(*args[1], IntegerTypes(), IsIntegerType);
      // REPEAT keeps a Blob argument's type; anything else becomes VarChar of the largest size
      // with the argument's collation.
      e.type = args[0]->type.code == TZNTTypeCode::Blob
                   ? args[0]->type
                   : TZNTDataType::VarChar(kMaxCharSize, args[0]->type.collation);
      return true;
    case TZNTOp::FnReplace:
      ArgumentCount(e, args, 3, 3);
      for (TZNTExprToken* a : args) RequireTypes(*a, CharacterTypes(), IsCharacterType);
      // REPLACE takes its result type from the third argument in the same way.
      e.type = args[2]->type.code == TZNTTypeCode::Blob
                   ? args[2]->type
                   : TZNTDataType::VarChar(kMaxCharSize, args[2]->type.collation);
      return true;
    case TZNTOp::FnLength:
    case TZNTOp::FnCharLength:
      ArgumentCount(e, args, 1, 1);
      // LENGTH and CHAR_LENGTH accept byte strings as well as characters.
      RequireTypes(*args[0], CharacterTypes(), IsTextOrBytes);
      e.type = Integer();
      return true;
    case TZNTOp::FnPosition:
    case TZNTOp::FnOccurs:
      ArgumentCount(e, args, 2, 2);
      RequireTypes(*args[0], CharacterTypes(), IsCharacterType);
      RequireTypes(*args[1], CharacterTypes(), IsCharacterType);
      e.type = Integer();
      return true;
    default: return false;
  }
}

bool Binder::NumericCall(TZNTExprToken& e, std::vector<TZNTExprToken*>& args) {
  switch (e.op) {
    case TZNTOp::FnAbs:
      ArgumentCount(e, args, 1, 1);
      RequireTypes(*args[0], NumberTypes(), IsNumberOrInterval);
      e.type = args[0]->type;
      return true;
    case TZNTOp::FnRound:
    case TZNTOp::FnTruncate:
      // ROUND and TRUNCATE keep the argument's type; the optional second argument must be an
      // integer.
      ArgumentCount(e, args, 1, 2);
      RequireTypes(*args[0], NumberTypes(), IsNumberType);
      if (args.size() > 1) RequireTypes(*args[1], IntegerTypes(), IsIntegerType);
      e.type = args[0]->type;
      return true;
    case TZNTOp::FnCeiling:
    case TZNTOp::FnFloor:
    case TZNTOp::FnSign:
      ArgumentCount(e, args, 1, 1);
      RequireTypes(*args[0], NumberTypes(), IsNumberType);
      // CEILING, FLOOR and SIGN always yield an Integer, whatever number they take.
      e.type = Integer();
      return true;
    case TZNTOp::FnPi:
      ArgumentCount(e, args, 0, 0);
      e.type = FloatType();
      return true;
    case TZNTOp::FnAtan2:
    case TZNTOp::FnPower:
      ArgumentCount(e, args, 2, 2);
      for (TZNTExprToken* a : args) RequireTypes(*a, NumberTypes(), IsNumberType);
      e.type = FloatType();
      return true;
    case TZNTOp::FnAcos:
    case TZNTOp::FnAsin:
    case TZNTOp::FnAtan:
    case TZNTOp::FnCos:
    case TZNTOp::FnCot:
    case TZNTOp::FnSin:
    case TZNTOp::FnTan:
    case TZNTOp::FnExp:
    case TZNTOp::FnLog:
    case TZNTOp::FnLog10:
    case TZNTOp::FnSqrt:
    case TZNTOp::FnDegrees:
    case TZNTOp::FnRadians:
      ArgumentCount(e, args, 1, 1);
      RequireTypes(*args[0], NumberTypes(), IsNumberType);
      e.type = FloatType();
      return true;
    case TZNTOp::FnRand:
      ArgumentCount(e, args, 0, 1);
      if (!args.empty()) RequireTypes(*args[0], IntegerTypes(), IsIntegerType);
      // RAND is a Float without an argument and an Integer with its integer argument.
      e.type = args.empty() ? FloatType() : Integer();
      return true;
    default: return false;
  }
}

// CAST and EXTRACT: their type, side or field was written inside the call.
bool Binder::ConversionCall(TZNTExprToken& e, std::vector<TZNTExprToken*>& args) {
  switch (e.op) {
    case TZNTOp::FnCast: {
      ArgumentCount(e, args, 1, 1);
      // An untyped parameter takes the type the parser gave the call before the written type below
      // replaces it.
      if (IsUnknown(args[0]->type) && args[0]->kind == TZNTNodeKind::DynamicParameter)
        args[0]->type = e.type;
      // e.type was set by the parser from the written type.
      if (const TZNTExprToken* typeNode = e.Child(0)->Child(1)) {
        e.type = typeNode->type;
        if (e.type.code == TZNTTypeCode::Decimal) {
          // The decimal scale is carried in the type node's aux and must lie from 0 to
          // kMaxDecimalScale.
          if (typeNode->aux < 0 || typeNode->aux > kMaxDecimalScale)
            Fail(*typeNode, typeNode->aux < 0 ? "The scale is below the minimum of 0"
                                              : "The scale is above the maximum of 4");
        }
        if (TZNTExprToken* c = const_cast<TZNTExprToken*>(typeNode)->Child(0)) {
          // A collation written with the target type is resolved by name and applied to the
          // result.
          std::optional<uint32_t> id = CollationIdFromName(c->object_name);
          if (!id) Missing(*c, "collation", c->object_name);
          e.type.collation = *id;
        }
      }
      // A CHAR target written without a size becomes kMaxCharSize long.
      if (e.type.IsCharacter() && e.type.code == TZNTTypeCode::Char && e.type.size == 0)
        e.type.size = kMaxCharSize;
      return true;
    }
    case TZNTOp::FnExtract: {
      ArgumentCount(e, args, 1, 1);
      auto field = static_cast<TZNTExtractField>(e.aux);
      // The field is read from the call's aux; fields from Hour on, in enum order, are time
      // fields.
      bool timeField = field >= TZNTExtractField::Hour;
      TZNTTypeCode c = args[0]->type.code;
      // A Timestamp serves every field; otherwise time fields need a Time and the other fields a
      // Date, and an untyped argument is refused after that test.
      bool ok = c == TZNTTypeCode::Timestamp ||
                (timeField ? c == TZNTTypeCode::Time : c == TZNTTypeCode::Date);
      if (!ok && !IsUnknown(args[0]->type))
        TypeError(*args[0],
                  timeField ? "Time or Timestamp expression" : "Date or Timestamp expression");
      if (IsUnknown(args[0]->type)) Invalid(*args[0], "dynamic parameter type cannot be inferred");
      e.type = Integer();
      return true;
    }
    default: return false;
  }
}

// The functions of no arguments: the clock, the session and the routine's state.
void Binder::NiladicCall(TZNTExprToken& e) {
  // An operator no case names keeps the type the parser gave it.
  switch (e.op) {
    case TZNTOp::FnCurrentDate: e.type = TZNTDataType::Of(TZNTTypeCode::Date); break;
    case TZNTOp::FnCurrentTime: e.type = TZNTDataType::Of(TZNTTypeCode::Time); break;
    case TZNTOp::FnCurrentTimestamp: e.type = TZNTDataType::Of(TZNTTypeCode::Timestamp); break;
    case TZNTOp::FnCurrentVersion: e.type = TZNTDataType::Decimal(2); break;
    case TZNTOp::FnCurrentGuid: e.type = TZNTDataType::Guid(); break;
    case TZNTOp::FnCurrentUser:
    case TZNTOp::FnCurrentDatabase:
    case TZNTOp::FnErrorMsg: e.type = TZNTDataType::VarChar(kMaxCharSize); break;
    case TZNTOp::FnErrorCode:
    case TZNTOp::FnRowCount:
    case TZNTOp::FnRowsAffected: e.type = Integer(); break;
    case TZNTOp::FnAborted:
    case TZNTOp::FnLoadingUpdates:
    case TZNTOp::FnSensitive:
    case TZNTOp::FnBof:
    case TZNTOp::FnEof: e.type = Boolean(); break;
    default: break;
  }
}

}  // namespace

void Binder::ForgetMadeTables(TZNTExprToken& node) const {
  // Made tables die with the binder, so every pointer to them is cleared across left, right and
  // all children; later stages see null for derived tables and tables being defined.
  if (node.bound_table != nullptr)
    for (const auto& made : madeTables_)
      if (node.bound_table == made.get()) node.bound_table = nullptr;
  if (node.left) ForgetMadeTables(*node.left);
  if (node.right) ForgetMadeTables(*node.right);
  for (auto& c : node.children)
    if (c) ForgetMadeTables(*c);
}

void BindTree(TZNTExprToken& root, TZNTBindCatalog& catalog, const TZNTBindContext& context) {
  Binder binder(catalog, context);
  // The made tables are unlinked on both paths, so neither a bound tree nor one abandoned by an
  // error points into freed tables.
  try {
    binder.Bind(root);
  } catch (...) {
    binder.ForgetMadeTables(root);
    throw;
  }
  binder.ForgetMadeTables(root);
}

// ---------------------------------------------------------------------------
// Compiled objects

TZNTCompiledExpr::TZNTCompiledExpr(Entry entry, std::string textKind, TZNTParseOptions options)
    : entry_(entry), text_kind_(std::move(textKind)), options_(options) {}

TZNTCompiledExpr::~TZNTCompiledExpr() = default;

void TZNTCompiledExpr::SetSource(std::string text) {
  // Setting the same text keeps the prepared tree; any change drops it, so the next Prepare parses
  // and binds afresh.
  if (text == source_) return;
  Unprepare();
  source_ = std::move(text);
}

void TZNTCompiledExpr::SetBase(int lineBase, int columnBase) {
  // The bases take effect at the next Prepare, where they go to the parser and into error reports;
  // an already prepared tree is not redone.
  line_base_ = lineBase;
  column_base_ = columnBase;
}

void TZNTCompiledExpr::Prepare(TZNTBindCatalog& catalog, const TZNTBindTable* table) {
  // Returns at once when a tree exists or a Prepare is under way, so a nested call during
  // preparation does nothing.
  if (root_ || busy_) return;
  busy_ = true;
  // Clears busy_ on every exit, normal or thrown.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{busy_};
  try {
    TZNTExprParser parser(source_, text_kind_, options_);
    parser.SetBase(line_base_, column_base_);
    // The entry kind chooses the parser's start: a statement or a stand-alone expression, which
    // for AdditiveExpression is parsed in its additive form.
    TZNTNodePtr root = entry_ == Entry::Statement ? parser.ParseStatement()
                                                  : parser.ParseStandaloneExpression(
                                                        entry_ == Entry::AdditiveExpression);
    TZNTBindContext context;
    context.text_kind = text_kind_;
    context.table = table;
    BindTree(*root, catalog, context);
    parameter_count_ = parser.ParameterCount();
    // The tree is stored only after binding succeeds, so a failure leaves no prepared tree.
    root_ = std::move(root);
    PostPrepare();
  } catch (const EZNTException& e) {
    root_.reset();
    // A compile error in text placed inside a larger text is raised again at the base line and
    // column, each base that is nonzero replacing the reported one.
    if (e.ErrorCode() == err::Compile && (line_base_ != 0 || column_base_ != 0)) {
      // Text that is part of a larger text reports the place in the larger one.
      int line = line_base_ != 0 ? line_base_ : e.Line();
      int column = column_base_ != 0 ? column_base_ : e.Column();
      const std::string& m = e.ErrorMessage();
      // The detail is the message text after the first " (" that follows " and column ", less its
      // last character; when that is missing the whole message is the detail.
      size_t open = m.find(" (", m.find(" and column "));
      std::string detail = open == std::string::npos ? m : m.substr(open + 2);
      if (open != std::string::npos) detail.pop_back();
      RaiseZNTErrorAt(err::Compile, line, column,
                      {text_kind_, std::to_string(line), std::to_string(column), detail});
    }
    // Errors with no rewrite are rethrown unchanged.
    throw;
  } catch (...) {
    root_.reset();
    throw;
  }
}

void TZNTCompiledExpr::Unprepare() noexcept {
  // While Prepare runs nothing is dropped, so a call made during preparation cannot discard the
  // tree being built.
  if (busy_) return;
  root_.reset();
  parameter_count_ = 0;
}

}  // namespace znt
