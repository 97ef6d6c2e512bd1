#include "local/zntquerymgr.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/zntconsts.h"
#include "base/zntenv.h"
#include "base/znterror.h"
#include "base/zntstring.h"
#include "catalog/zntconfig.h"
#include "local/zntcursor.h"
#include "local/zntdbmgr.h"
#include "local/zntfilter.h"
#include "local/zntnavigate.h"
#include "local/zntrow.h"
#include "local/zntsessionmgr.h"
#include "sql/zntbind.h"
#include "sql/zntfunc.h"
#include "sql/znttypefunc.h"

namespace znt {

namespace {

using Clock = std::chrono::steady_clock;

// The stored number of a value of the number, date and time types, as the
// sort and the flat rows keep it.
int64_t StoredNumber(const TZNTValue& v) {
  switch (v.TypeCode()) {
    case TZNTTypeCode::Boolean: return v.AsBoolean() ? 1 : 0;
    case TZNTTypeCode::Decimal: return v.AsDecimal();
    case TZNTTypeCode::Date: return v.AsDate();
    case TZNTTypeCode::Time: return v.AsTime();
    case TZNTTypeCode::Timestamp: return v.AsTimestamp();
    default: return v.AsBigInt();
  }
}

bool IsStoredNumberType(TZNTTypeCode code) {
  switch (code) {
    case TZNTTypeCode::Boolean:
    case TZNTTypeCode::SmallInt:
    case TZNTTypeCode::Integer:
    case TZNTTypeCode::BigInt:
    case TZNTTypeCode::Decimal:
    case TZNTTypeCode::Date:
    case TZNTTypeCode::Time:
    case TZNTTypeCode::Timestamp:
      return true;
    default:
      return false;
  }
}

// Result rows kept column by column: a number in eight bytes, a text as its
// bytes, where a row of values costs some 130 bytes of heap a value, and a
// report over a million rows held gigabytes before it reached the result
// table. Only for columns of those types; the rows come evaluated into
// values of exactly their columns' types (EvaluateItems).
class TFlatRows {
 public:
  static bool Keeps(const std::vector<TZNTDataType>& types) {
    for (const TZNTDataType& t : types)
      if (!IsStoredNumberType(t.code) && !t.IsCharacter()) return false;
    return !types.empty();
  }

  explicit TFlatRows(const std::vector<TZNTDataType>& types) : columns_(types.size()) {
    for (size_t c = 0; c < types.size(); ++c) {
      columns_[c].type = types[c];
      columns_[c].text = types[c].IsCharacter();
    }
  }

  size_t Count() const noexcept { return count_; }
  // About what the rows hold on the heap.
  size_t Bytes() const noexcept { return bytes_; }
  bool IsNull(size_t r, size_t c) const { return columns_[c].nulls[r]; }
  int64_t Number(size_t r, size_t c) const { return columns_[c].numbers[r]; }
  std::string_view Text(size_t r, size_t c) const {
    const TColumn& col = columns_[c];
    const size_t begin = r == 0 ? 0 : col.ends[r - 1];
    return std::string_view(col.bytes).substr(begin, col.ends[r] - begin);
  }

  void Append(const TZNTValues& row) {
    for (size_t c = 0; c < columns_.size(); ++c) {
      TColumn& col = columns_[c];
      const TZNTValue& v = row[c];
      assert(v.IsNull() || v.DataType() == col.type);
      const bool null = v.IsNull();
      col.nulls.push_back(null);
      if (col.text) {
        if (!null) {
          const std::string_view text = v.AsStringView();
          col.bytes.append(text);
          bytes_ += text.size();
        }
        col.ends.push_back(col.bytes.size());
      } else {
        col.numbers.push_back(null ? 0 : StoredNumber(v));
      }
      bytes_ += sizeof(size_t);
    }
    ++count_;
  }

  // Sets values[first + c] to column c of row r.
  void Load(size_t r, TZNTValues& values, size_t first) const {
    for (size_t c = 0; c < columns_.size(); ++c) {
      TZNTValue& v = values[first + c];
      if (IsNull(r, c)) {
        v.SetNull();
        continue;
      }
      if (columns_[c].text) {
        v.SetString(Text(r, c));
        continue;
      }
      const int64_t n = Number(r, c);
      switch (columns_[c].type.code) {
        case TZNTTypeCode::Boolean: v.SetBoolean(n != 0); break;
        case TZNTTypeCode::SmallInt: v.SetSmallInt(static_cast<int32_t>(n)); break;
        case TZNTTypeCode::Integer: v.SetInteger(static_cast<int32_t>(n)); break;
        case TZNTTypeCode::Decimal: v.SetDecimal(n); break;
        case TZNTTypeCode::Date: v.SetDate(static_cast<int32_t>(n)); break;
        case TZNTTypeCode::Time: v.SetTime(static_cast<int32_t>(n)); break;
        case TZNTTypeCode::Timestamp: v.SetTimestamp(n); break;
        default: v.SetBigInt(n); break;
      }
    }
  }

 private:
  struct TColumn {
    TZNTDataType type;
    bool text = false;
    std::vector<bool> nulls;
    std::vector<int64_t> numbers;
    std::string bytes;
    std::vector<size_t> ends;  // where each row's text ends in `bytes`
  };
  std::vector<TColumn> columns_;
  size_t count_ = 0;
  size_t bytes_ = 0;
};

// Values kept apart from any row buffer.
TZNTValues CopyOf(const TZNTValues& from) {
  TZNTValues out;
  out.Reserve(from.Count());
  for (size_t i = 0; i < from.Count(); ++i) {
    TZNTValue& v = out.AddContained(from[i].DataType(), TZNTValueKind::Value, from[i].Name());
    if (from[i].IsNull())
      v.SetNull();
    else
      v.Assign(from[i]);
  }
  return out;
}

// Orders rows value by value; NULL first.
int CompareRows(const TZNTValues& a, const TZNTValues& b, size_t count) {
  for (size_t i = 0; i < count && i < a.Count() && i < b.Count(); ++i) {
    const int c = CompareValues(a[i], b[i]);
    if (c != 0) return c;
  }
  return 0;
}

struct TRowLess {
  size_t count;
  bool operator()(const TZNTValues& a, const TZNTValues& b) const {
    return CompareRows(a, b, count) < 0;
  }
};

void CollectAggregates(TZNTExprToken& e, std::vector<TZNTExprToken*>& out) {
  if (e.kind == TZNTNodeKind::Function && IsAggregate(e.op)) {
    out.push_back(&e);
    return;  // an aggregate inside an aggregate is refused by the binder
  }
  if (e.kind == TZNTNodeKind::Query) return;  // a sub-query aggregates its own rows
  if (e.left) CollectAggregates(*e.left, out);
  if (e.right) CollectAggregates(*e.right, out);
  for (auto& c : e.children)
    if (c) CollectAggregates(*c, out);
}

bool ContainsQuery(const TZNTExprToken& e) {
  if (e.kind == TZNTNodeKind::Query) return true;
  if (e.left && ContainsQuery(*e.left)) return true;
  if (e.right && ContainsQuery(*e.right)) return true;
  for (const auto& c : e.children)
    if (c && ContainsQuery(*c)) return true;
  return false;
}

// Whether a tree refers to values its statement is given from outside: ?
// parameters, routine parameters and variables, a trigger's rows, the state
// of an enclosing routine (its current error, the rows its last statement
// affected).
bool RefersToStatementValues(const TZNTExprToken& e) {
  if (e.kind == TZNTNodeKind::DynamicParameter || e.kind == TZNTNodeKind::Parameter ||
      e.kind == TZNTNodeKind::Variable)
    return true;
  if (e.kind == TZNTNodeKind::Function &&
      (e.op == TZNTOp::FnErrorCode || e.op == TZNTOp::FnErrorMsg || e.op == TZNTOp::FnRowsAffected))
    return true;
  if (e.kind == TZNTNodeKind::ColumnReference && (e.flags & (kNodeNewRow | kNodeOldRow)))
    return true;
  if (e.left && RefersToStatementValues(*e.left)) return true;
  if (e.right && RefersToStatementValues(*e.right)) return true;
  for (const auto& c : e.children)
    if (c && RefersToStatementValues(*c)) return true;
  return false;
}

// The FROM entries (of this query level) a condition refers to.
void EntriesOf(const TZNTExprToken& e, std::set<int>& out) {
  if (e.kind == TZNTNodeKind::ColumnReference && e.bound_depth == 0 && e.bound_entry >= 0)
    out.insert(e.bound_entry);
  if (e.left) EntriesOf(*e.left, out);
  if (e.right) EntriesOf(*e.right, out);
  for (const auto& c : e.children)
    if (c) EntriesOf(*c, out);
}

void SplitAnd(TZNTExprToken& e, std::vector<TZNTExprToken*>& out) {
  if (e.kind == TZNTNodeKind::BinaryOperator && e.op == TZNTOp::And) {
    SplitAnd(*e.left, out);
    SplitAnd(*e.right, out);
    return;
  }
  out.push_back(&e);
}

// The first plain index of `table` led by `column`, under `collation` when
// the column is text; -1 for none.
int IndexLedBy(const TZNTTableManager& table, const TZNTColumn& column, uint32_t collation) {
  const std::vector<TZNTTableIndexSpec>& specs = table.IndexSpecs();
  for (size_t i = 0; i < specs.size(); ++i) {
    if (specs[i].IsText() || specs[i].columns.empty()) continue;
    const TZNTTableKeyColumn& k = specs[i].columns[0];
    if (ZNTSameText(k.name, column.Name()) &&
        (!column.type.IsCharacter() || k.type.collation == collation))
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// The result table: a temporary table in memory, its cursor owning it

namespace {

// The result table's definition and manager, held by the cursor over it.
// A base of the cursor, so that it is made before and destroyed after it.
struct TResultTable {
  std::unique_ptr<TZNTBaseTable> definition;
  std::unique_ptr<TZNTTableManager> manager;
  TResultTable() = default;
  TResultTable(TResultTable&&) = default;
  ~TResultTable() {
    try {
      if (manager) manager->Close();
    } catch (...) {
      // Memory files: nothing worth reporting from a destructor.
    }
  }
};

// A cursor over a result table that owns the table, so that a dataset may
// keep it after the query manager went.
class TZNTResultCursor : private TResultTable, public TZNTIndexedLocalCursor {
 public:
  TZNTResultCursor(TResultTable table, bool read_only, TZNTLocalSessionManager* session)
      : TResultTable(std::move(table)),
        TZNTIndexedLocalCursor(*manager, definition->Name(), read_only, session) {}
};

}  // namespace

// ---------------------------------------------------------------------------
// The implementation

struct TZNTQueryManager::TImpl : public TZNTChainedRowContext {
  // One FROM entry.
  struct TSource {
    enum class Link { Driver, Cross, Inner, LeftOuter };
    int entry = -1;
    TZNTExprToken* ref = nullptr;
    std::string name, alias;
    TZNTTableManager* table = nullptr;  // base tables (and views of system tables)
    std::unique_ptr<TZNTQueryManager> derived;  // derived tables
    std::vector<TZNTValues> derived_rows;
    size_t derived_pos = 0;
    TZNTValues row, null_row;
    bool is_null = false;
    Link link = Link::Driver;
    // ON conditions tested when this table is positioned: as filters over
    // its rows, or row by row when they hold a sub-query.
    std::vector<TZNTExprToken*> conditions;
    std::vector<std::unique_ptr<TZNTQueryFilter>> join_filters;
    std::vector<TZNTExprToken*> condition_tests;
    std::vector<std::unique_ptr<TZNTQueryFilter>> filters;  // WHERE conjuncts on this table
    TZNTBitmap base;  // live rows its filters admit
    // The filter whose closing row scan is tested on the rows as the join
    // reads them, rather than by reading them once more beforehand; then
    // `base` holds the rows that reach that scan.
    TZNTQueryFilter* deferred = nullptr;
    // The columns the query refers to, when it is known to need no others
    // (see ZNTNamedColumns): the join reads only these into `row`.
    bool every_column = true;
    std::vector<bool> wanted;
  };

  TImpl(TZNTQueryManager& owner, TZNTExprToken& query, TZNTRowContext* outer, bool sensitive)
      : TZNTChainedRowContext(outer),
        owner(owner),
        query(query),
        request_sensitive(sensitive),
        evaluator(*this, owner.Statement()) {
    SetParameters(&owner.Statement().Params());
  }
  ~TImpl() override { CloseSources(); }

  const TZNTValue& OwnColumn(int entry, int column) override {
    TSource& s = *by_entry.at(static_cast<size_t>(entry));
    if (s.is_null) return s.null_row[static_cast<size_t>(column)];
    if (s.derived) return s.derived_rows[s.derived_pos][static_cast<size_t>(column)];
    return s.row[static_cast<size_t>(column)];
  }
  const TZNTValue& ResultColumn(int column) override {
    return current_result[static_cast<size_t>(column)];
  }

  void Prepare();
  void PrepareOrder();
  void OpenSources();
  void CloseSources() noexcept;
  void Flatten(TZNTExprToken& item, TSource::Link link);
  void BuildJoinFilters();
  // Makes the inner-joined table with the fewest admitted rows the driver
  // when that helps; answers whether the order changed.
  bool ReorderJoins();
  std::vector<std::string> JoinLines() const;
  bool FastMinMax();
  int DistinctIndex() const;
  void FirstRowOfEachValue(TSource& s, size_t index);
  void Distribute();
  void BuildFilters();
  int64_t SourceCounter() const;
  bool Generate();  // false when stopped
  // The steps of Generate: a set operation's left member copied as the
  // result; the derived tables run into memory; every base table's filters
  // evaluated into its admitted rows; the groups, or the one row of
  // aggregates over all rows, turned into result rows.
  void CopyLeftMember();
  void RunDerivedSources();
  void EvaluateFilters();
  void EmitGroups(TZNTExprToken* having);
  void EmitAggregateRow(TZNTExprToken* having);
  bool Join(size_t k);
  // Counts a driver row as visited and reports the progress; false when the
  // callback stopped the generation.
  bool CountDriverRow();
  // Whether the statement is a single aggregate answered without joining:
  // COUNT(*) from the admitted count, MIN or MAX from an index end.
  bool SingleAggregateShortcut() const;
  bool Accept();
  void EmitRow();
  void EvaluateItems(TZNTValues& out);
  // Writes the rows made (flat or result_rows) to the result table, a new
  // one in memory unless rows spilled to one on disk, in ORDER BY order, and
  // lets them go.
  std::unique_ptr<TZNTResultCursor> WriteResult();
  // A new, open result table for this query's items and order: in the
  // session's memory files, or in the engine's temporary folder on disk.
  TResultTable MakeResultTable(bool on_disk);
  // Adds the rows held in memory to `manager`'s table in ORDER BY order and
  // lets them go.
  void AppendHeldRows(TZNTTableManager& manager, bool on_disk);
  void SpillHeldRows();
  void ForgetRows();
  // The positions of the held rows in ORDER BY order (ties in the order
  // they were made in).
  std::vector<uint32_t> SortedOrder() const;
  void WritePlan(int64_t ms, bool aborted);
  void CombineSetOperation(std::vector<TZNTValues>& rows);

  TZNTQueryManager& owner;
  TZNTExprToken& query;       // a Query node: QuerySpec or a set operation
  TZNTExprToken* query_spec = nullptr;  // the QuerySpec of this level (left member of a set op)
  bool request_sensitive;
  TZNTLocalEvaluator evaluator;

  std::vector<std::unique_ptr<TSource>> sources;  // join order
  std::vector<TSource*> by_entry;
  std::vector<TZNTExprToken*> row_conditions;
  // WHERE conjuncts that became join conditions (see Distribute).
  std::set<const TZNTExprToken*> where_joins;
  std::vector<TZNTExprToken*> items;  // select items' expressions, visible then hidden
  std::vector<std::string> names;
  std::vector<TZNTDataType> types;
  size_t visible = 0;
  std::vector<TZNTExprToken*> order_exprs;  // ORDER BY, as item positions below
  std::vector<size_t> order_items;
  std::vector<bool> order_desc;
  std::vector<TZNTExprToken*> group_exprs;
  std::vector<TZNTExprToken*> aggregates;
  bool grouped = false, aggregates_only = false, distinct = false, has_order = false;
  bool generated = false;
  int64_t change_sum = -1;
  // What the result depends on beyond its tables (see DependsOnEnclosingValues):
  // fixed by the text, and found while generating (this query's reads and
  // those of the members and derived tables it runs).
  bool statement_values = false;
  bool read_outer = false, members_read_outer = false;
  std::string last_plan;

  // Generation state. A plain result of numbers and texts keeps its rows
  // in `flat` (each evaluated into `spare` first), any other in result_rows.
  std::vector<TZNTValues> result_rows;
  std::optional<TFlatRows> flat;
  TZNTValues spare;
  // Flat rows past the engine's result memory went to this table, on disk
  // (SpillHeldRows); the rows above are those made since.
  std::optional<TResultTable> spilled;
  size_t spilled_rows = 0;
  bool spill_refused = false;
  size_t result_memory = 0;  // the session's, read when generation starts
  size_t HeldRows() const { return flat ? flat->Count() : result_rows.size(); }
  size_t RowsMade() const { return spilled_rows + HeldRows(); }
  struct TGroup {
    TZNTValues key;
    std::vector<std::unique_ptr<TZNTAggregate>> accumulators;
    TZNTValues snapshot;  // the select items of the first row
    std::vector<TZNTValues> source_rows;  // each source's row when the group began
    std::vector<bool> source_null;
  };
  std::vector<TGroup> groups;
  std::map<TZNTValues, size_t, TRowLess> group_index{TRowLess{0}};
  std::set<TZNTValues, TRowLess> distinct_set{TRowLess{0}};
  TZNTValues distinct_row;  // the row a DISTINCT evaluates before the lookup
  // The DISTINCT rows were chosen from an index, one per value: each is kept
  // without a lookup.
  bool distinct_by_index = false;
  std::vector<std::unique_ptr<TZNTAggregate>> single;  // aggregates only
  bool any_joined = false;
  uint64_t driver_rows = 0, driver_seen = 0;
  bool stopped = false;
  int last_percent = -1;
  int64_t range_first = 1, range_last = -1;
  bool stopped_by_range = false;
  bool progress_wanted = false;
  std::vector<std::pair<int, TZNTExprToken*>> pending_filters;
  // Column references made for the columns * stands for.
  std::vector<std::unique_ptr<TZNTExprToken>> expanded;
  std::vector<std::string> declared_joins;
  bool reordered = false;
  // A set operation whose left member is itself a set operation runs it as
  // a query of its own.
  std::unique_ptr<TZNTQueryManager> left_member;
  TZNTValues current_result;
  std::unique_ptr<TZNTResultCursor> cursor;
  int result_counter = 0;
};

void TZNTQueryManager::TImpl::Flatten(TZNTExprToken& item, TSource::Link link) {
  if (item.kind == TZNTNodeKind::Join) {
    Flatten(*item.left, link);
    const size_t before = sources.size();
    Flatten(*item.right,
            item.op == TZNTOp::JoinLeftOuter ? TSource::Link::LeftOuter : TSource::Link::Inner);
    // The condition sees every table of its join: it is tested when the
    // last of them is positioned.
    if (sources.size() > before) {
      TSource& last = *sources.back();
      last.conditions.push_back(item.Child(0));
      if (item.op == TZNTOp::JoinLeftOuter) last.link = TSource::Link::LeftOuter;
    }
    return;
  }
  auto s = std::make_unique<TSource>();
  s->ref = &item;
  s->link = sources.empty() ? TSource::Link::Driver : link;
  s->name = item.object_name;
  s->alias = item.correlation_name;
  sources.push_back(std::move(s));
}

void TZNTQueryManager::TImpl::Prepare() {
  statement_values = RefersToStatementValues(query);
  if (query.op != TZNTOp::QuerySpec && query.left->op != TZNTOp::QuerySpec) {
    left_member = std::make_unique<TZNTQueryManager>(owner.Statement(), *query.left, Outer(), true);
    for (size_t i = 0; i < left_member->ColumnCount(); ++i) {
      names.push_back(left_member->ColumnName(i));
      types.push_back(left_member->ColumnType(i));
    }
    visible = names.size();
    items.assign(visible, nullptr);
    PrepareOrder();
    group_index = std::map<TZNTValues, size_t, TRowLess>(TRowLess{0});
    return;
  }
  query_spec = query.op == TZNTOp::QuerySpec ? &query : query.left.get();
  TZNTExprToken& q = *query_spec;
  for (auto& item : q.Child(qslot::From)->children) Flatten(*item, TSource::Link::Cross);
  int entries = 0;
  {
    // Entries are numbered in written order, which Flatten keeps except for
    // right joins: number them by walking the tree as the binder did.
    std::vector<TZNTExprToken*> written;
    std::function<void(TZNTExprToken&)> walk = [&](TZNTExprToken& item) {
      if (item.kind == TZNTNodeKind::Join) {
        const bool right = item.aux == 1;
        walk(right ? *item.right : *item.left);
        walk(right ? *item.left : *item.right);
        return;
      }
      written.push_back(&item);
    };
    for (auto& item : q.Child(qslot::From)->children) walk(*item);
    by_entry.assign(written.size(), nullptr);
    for (auto& s : sources) {
      auto it = std::find(written.begin(), written.end(), s->ref);
      s->entry = static_cast<int>(it - written.begin());
      by_entry[static_cast<size_t>(s->entry)] = s.get();
    }
    entries = static_cast<int>(written.size());
  }
  (void)entries;

  // Derived tables are queries of their own, made first: their columns are
  // known from them (the binder's tables for them went with the binder).
  // They see what this query's enclosing query sees, not this query's rows,
  // as they were bound.
  for (auto& s : sources)
    if (s->ref->op == TZNTOp::TableDerived)
      s->derived = std::make_unique<TZNTQueryManager>(owner.Statement(), *s->ref->Child(0),
                                                      Outer(), true);

  // Select items, * expanded.
  for (auto& item : q.Child(qslot::Select)->children) {
    TZNTExprToken& e = *item->Child(0);
    if (e.kind == TZNTNodeKind::ColumnReference && (e.flags & kNodeWildcard)) {
      for (TSource* s : by_entry) {
        if (!e.correlation_name.empty() && s->entry != e.bound_entry) continue;
        auto expand = [&](int c, const std::string& name, const TZNTDataType& type) {
          auto ref = std::make_unique<TZNTExprToken>(TZNTNodeKind::ColumnReference, TZNTOp::None);
          ref->object_name = name;
          ref->type = type;
          ref->bound_depth = 0;
          ref->bound_entry = s->entry;
          ref->bound_column = c;
          items.push_back(ref.get());
          names.push_back(name);
          types.push_back(type);
          expanded.push_back(std::move(ref));
        };
        if (s->derived) {
          for (size_t c = 0; c < s->derived->ColumnCount(); ++c)
            expand(static_cast<int>(c), s->derived->ColumnName(c), s->derived->ColumnType(c));
          continue;
        }
        const TZNTBindTable* t = s->ref->bound_table;
        for (int c = 0; c < t->ColumnCount(); ++c)
          if (!t->Column(c).hidden) expand(c, t->Column(c).name, t->Column(c).type);
      }
      continue;
    }
    items.push_back(&e);
    names.push_back(ResultColumnName(*item));
    types.push_back(e.type);
  }
  // Names made unique: a name met before gets the first free number.
  for (size_t i = 0; i < names.size(); ++i) {
    auto taken = [&](const std::string& n) {
      for (size_t j = 0; j < i; ++j)
        if (ZNTSameText(names[j], n)) return true;
      return false;
    };
    if (!taken(names[i])) continue;
    for (int n = 1;; ++n) {
      std::string candidate = names[i] + std::to_string(n);
      if (!taken(candidate)) {
        names[i] = candidate;
        break;
      }
    }
  }
  visible = items.size();

  distinct = (q.flags & kNodeDistinct) != 0;
  if (TZNTExprToken* g = q.Child(qslot::GroupBy)) {
    grouped = true;
    for (auto& gi : g->children) group_exprs.push_back(gi->Child(0));
  }
  for (TZNTExprToken* e : items) CollectAggregates(*e, aggregates);
  if (TZNTExprToken* h = q.Child(qslot::Having)) CollectAggregates(*h, aggregates);
  PrepareOrder();
  aggregates_only = !grouped && !aggregates.empty();
  if (!grouped && (q.Child(qslot::Having) != nullptr)) aggregates_only = true;
  group_index = std::map<TZNTValues, size_t, TRowLess>(TRowLess{group_exprs.size()});
  distinct_set = std::set<TZNTValues, TRowLess>(TRowLess{visible});
  for (TZNTExprToken* e : items) TZNTExprEvaluator::PrepareValues(*e);
  if (TZNTExprToken* w = q.Child(qslot::Where)) TZNTExprEvaluator::PrepareValues(*w);
  if (TZNTExprToken* h = q.Child(qslot::Having)) TZNTExprEvaluator::PrepareValues(*h);
  for (auto& s : sources)
    for (TZNTExprToken* c : s->conditions) TZNTExprEvaluator::PrepareValues(*c);
  for (TZNTExprToken* g : group_exprs) TZNTExprEvaluator::PrepareValues(*g);
  Distribute();
  OpenSources();
  // A query that reads a few columns of many rows (a DISTINCT list, a join
  // over wide tables) loads only those columns of each row. The others stay
  // NULL in the source's row, which nothing reads: every reference to a
  // column of this level is a column reference in this level's tree. (The
  // members of a set operation are queries of their own, so its left member
  // reads whole rows.)
  for (auto& s : sources) {
    if (!s->table) continue;
    std::vector<bool> wanted;
    s->every_column = !ZNTNamedColumns(query, s->entry, wanted, &query);
    if (!s->every_column) s->wanted = std::move(wanted);
  }
}

void TZNTQueryManager::TImpl::PrepareOrder() {
  // ORDER BY of this level (a set operation orders the whole).
  if (TZNTExprToken* order = query.Child(qslot::OrderBy)) {
    has_order = true;
    for (auto& oi : order->children) {
      TZNTExprToken& e = *oi->Child(0);
      size_t position = SIZE_MAX;
      if (NamesResultColumn(e)) {
        position = static_cast<size_t>(e.bound_column);
      } else {
        // The same expression as a select item serves; otherwise a hidden
        // item carries it.
        const std::string text = TZNTExprBuilder().Render(e);
        for (size_t i = 0; i < visible && position == SIZE_MAX; ++i)
          if (items[i] && TZNTExprBuilder().Render(*items[i]) == text) position = i;
        if (position == SIZE_MAX) {
          CollectAggregates(e, aggregates);
          items.push_back(&e);
          names.push_back("__Hidden" + std::to_string(items.size()));
          types.push_back(e.type);
          position = items.size() - 1;
        }
      }
      order_items.push_back(position);
      order_desc.push_back((oi->flags & kNodeDescending) != 0);
    }
  }
}

void TZNTQueryManager::TImpl::Distribute() {
  TZNTExprToken* where = query_spec->Child(qslot::Where);
  if (where == nullptr) return;
  std::vector<TZNTExprToken*> conjuncts;
  SplitAnd(*where, conjuncts);
  // A table reached by a left outer join keeps its WHERE conditions for the
  // joined rows: they must see its NULL row.
  auto outer_target = [&](int entry) {
    bool seen = false;
    for (auto& s : sources) {
      if (s->link == TSource::Link::LeftOuter) seen = true;
      if (s->entry == entry) return seen;
    }
    return false;
  };
  auto position = [&](int entry) {
    for (size_t k = 0; k < sources.size(); ++k)
      if (sources[k]->entry == entry) return k;
    return sources.size();
  };
  for (TZNTExprToken* c : conjuncts) {
    std::set<int> entries;
    EntriesOf(*c, entries);
    // Derived tables have no filters of their own: their rows are in memory.
    if (entries.size() == 1 && !ContainsQuery(*c) && !outer_target(*entries.begin()) &&
        by_entry[static_cast<size_t>(*entries.begin())]->ref->op != TZNTOp::TableDerived) {
      pending_filters.push_back({*entries.begin(), c});
      continue;
    }
    // A comparison between the columns of two tables joined by commas or
    // inner joins is the later table's join condition: it is tested on that
    // table's rows once the earlier one is positioned, by index where one
    // serves, instead of on every combination the join makes. An inner or
    // cross join keeps exactly the rows that pass all its conditions, so
    // where they are tested does not change the rows. Not for a table at or
    // after a left outer join, whose NULL row the condition must see; nor
    // for OR and other shapes, which stay filters of the generated rows.
    const bool comparison =
        c->kind == TZNTNodeKind::BinaryOperator &&
        (c->op == TZNTOp::Equal || c->op == TZNTOp::NotEqual || c->op == TZNTOp::Less ||
         c->op == TZNTOp::LessEqual || c->op == TZNTOp::Greater || c->op == TZNTOp::GreaterEqual);
    bool joinable = comparison && entries.size() == 2 && !ContainsQuery(*c);
    size_t later = 0;
    for (int e : entries) {
      if (!joinable) break;
      const TSource& s = *by_entry[static_cast<size_t>(e)];
      joinable = !outer_target(e) && s.ref->op != TZNTOp::TableDerived;
      later = std::max(later, position(e));
    }
    if (joinable && later < sources.size()) {
      sources[later]->conditions.push_back(c);
      where_joins.insert(c);
      continue;
    }
    row_conditions.push_back(c);
  }
}

void TZNTQueryManager::TImpl::OpenSources() {
  TZNTLocalDatabaseManager& db = owner.Database();
  for (auto& s : sources) {
    if (s->derived) continue;
    std::string name = s->ref->object_name;
    if (!s->ref->schema_name.empty()) name = s->ref->schema_name + "." + name;
    s->table = &db.OpenTable(name);
    s->row = s->table->NewRow();
    s->null_row = s->table->NewRow();
  }
  for (auto& [entry, condition] : pending_filters) {
    TSource& s = *by_entry[static_cast<size_t>(entry)];
    TZNTFilterOptions options;
    options.estimates = true;
    s.filters.push_back(
        std::make_unique<TZNTQueryFilter>(*s.table, *condition, entry, this, options));
  }
  BuildJoinFilters();
  declared_joins = JoinLines();
}

void TZNTQueryManager::TImpl::BuildJoinFilters() {
  for (auto& s : sources) {
    s->join_filters.clear();
    s->condition_tests.clear();
    for (TZNTExprToken* c : s->conditions) {
      if (!s->table || ContainsQuery(*c)) {
        s->condition_tests.push_back(c);
        continue;
      }
      TZNTFilterOptions options;
      options.estimates = (query_spec->flags & kNodeJoinOptimizeCosts) != 0;
      options.repeated = s != sources.front();
      s->join_filters.push_back(
          std::make_unique<TZNTQueryFilter>(*s->table, *c, s->entry, this, options));
    }
  }
}

std::vector<std::string> TZNTQueryManager::TImpl::JoinLines() const {
  auto named = [](const TSource& s) {
    return s.alias.empty() ? s.name : s.name + " (" + s.alias + ")";
  };
  std::vector<std::string> lines;
  for (size_t k = 1; k < sources.size(); ++k) {
    const TSource& s = *sources[k];
    for (TZNTExprToken* c : s.conditions) {
      // The linking table: the latest table before this one the condition
      // names.
      std::set<int> entries;
      EntriesOf(*c, entries);
      const TSource* linking = sources[k - 1].get();
      for (size_t j = 0; j < k; ++j)
        if (entries.count(sources[j]->entry)) linking = sources[j].get();
      const char* how = where_joins.count(c)                 ? "WHERE condition"
                        : s.link == TSource::Link::LeftOuter ? "left outer join expression"
                                                             : "inner join expression";
      lines.push_back("The " + named(*linking) + " table was joined to the " + named(s) +
                      " table with the " + how + ":");
      lines.push_back("");
      lines.push_back(TZNTExprBuilder().Render(*c));
    }
  }
  return lines;
}

bool TZNTQueryManager::TImpl::ReorderJoins() {
  if (sources.size() < 2 || (query_spec->flags & kNodeNoJoinOptimize)) return false;
  // Only a chain of inner joins over base tables is turned round: an outer
  // join's preserved side and a comma's product must stay as written.
  if (!sources[0]->table) return false;
  for (size_t k = 1; k < sources.size(); ++k)
    if (sources[k]->link != TSource::Link::Inner || !sources[k]->table) return false;
  size_t best = 1;
  for (size_t k = 2; k < sources.size(); ++k)
    if (sources[k]->base.Count() < sources[best]->base.Count()) best = k;
  if (sources[best]->base.Count() >= sources[0]->base.Count()) return false;

  auto combined_level = [&] {
    int level = -1;
    for (auto& s : sources)
      for (auto& f : s->join_filters) {
        const int l = f->Plan().level;
        level = level < 0 ? l : (level == l ? l : 1);
      }
    return level;
  };
  const int before = combined_level();
  std::vector<std::unique_ptr<TSource>> old = std::move(sources);
  std::vector<std::vector<TZNTExprToken*>> old_conditions;
  for (auto& s : old) old_conditions.push_back(s->conditions);
  // The new driver first, the others in their order.
  sources.push_back(std::move(old[best]));
  for (auto& s : old)
    if (s) sources.push_back(std::move(s));
  // Every condition is tested once all the tables it names are positioned.
  std::vector<TZNTExprToken*> all;
  for (auto& s : sources) {
    for (TZNTExprToken* c : s->conditions) all.push_back(c);
    s->conditions.clear();
  }
  for (TZNTExprToken* c : all) {
    std::set<int> entries;
    EntriesOf(*c, entries);
    size_t at = 0;
    for (size_t k = 0; k < sources.size(); ++k)
      if (entries.count(sources[k]->entry)) at = k;
    sources[at]->conditions.push_back(c);
  }
  for (size_t k = 0; k < sources.size(); ++k)
    sources[k]->link = k == 0 ? TSource::Link::Driver : TSource::Link::Inner;
  BuildJoinFilters();
  const int after = combined_level();
  if (after >= before || before < 0) return true;
  // The join conditions lost their index answers: back to the order before.
  std::vector<TSource*> order;
  for (auto& s : sources) order.push_back(s.get());
  std::vector<std::unique_ptr<TSource>> current = std::move(sources);
  sources.clear();
  for (size_t i = 0; i < old_conditions.size(); ++i) {
    // Old order: the one whose position was `best` came first now.
    const size_t from = i == best ? 0 : (i < best ? i + 1 : i);
    sources.push_back(std::move(current[from]));
    sources.back()->conditions = old_conditions[i];
    sources.back()->link = i == 0 ? TSource::Link::Driver : TSource::Link::Inner;
  }
  BuildJoinFilters();
  return false;
}

void TZNTQueryManager::TImpl::CloseSources() noexcept {
  cursor.reset();
  for (auto& s : sources) {
    s->filters.clear();
    s->join_filters.clear();
    s->derived.reset();
    if (s->table) {
      try {
        owner.Database().CloseTable(*s->table);
      } catch (...) {
        // The database logs a failing close itself.
      }
      s->table = nullptr;
    }
  }
}

int64_t TZNTQueryManager::TImpl::SourceCounter() const {
  int64_t sum = 0;
  for (const auto& s : sources) {
    if (s->table) {
      TZNTTableManager::TReadScope scope(*s->table);
      sum += s->table->ChangeCounter();
    }
  }
  return sum;
}

bool TZNTQueryManager::TImpl::Accept() {
  for (TZNTExprToken* c : row_conditions)
    if (evaluator.Truth(*c) != TZNTTruth::True) return false;
  return true;
}

void TZNTQueryManager::TImpl::EvaluateItems(TZNTValues& out) {
  // A row made here before is filled again in place.
  const bool reuse = out.Count() == items.size();
  if (!reuse) {
    out = TZNTValues();
    out.Reserve(items.size());
  }
  for (size_t i = 0; i < items.size(); ++i) {
    TZNTValue& v =
        reuse ? out[i] : out.AddContained(types[i], TZNTValueKind::Column, names[i]);
    const TZNTValue& r = evaluator.Evaluate(*items[i]);
    if (r.IsNull())
      v.SetNull();
    else
      v.Assign(r);
  }
}

void TZNTQueryManager::TImpl::EmitRow() {
  any_joined = true;
  if (grouped) {
    TZNTValues key;
    for (TZNTExprToken* g : group_exprs) {
      const TZNTValue& r = evaluator.Evaluate(*g);
      TZNTValue& v = key.AddContained(g->type);
      if (r.IsNull())
        v.SetNull();
      else
        v.Assign(r);
    }
    auto it = group_index.find(key);
    size_t index;
    if (it == group_index.end()) {
      index = groups.size();
      TGroup g;
      g.key = CopyOf(key);
      for (TZNTExprToken* a : aggregates) {
        TZNTAggregateOptions o;
        o.countStar = (a->flags & kNodeCountStar) != 0;
        o.distinct = (a->flags & kNodeDistinct) != 0;
        TZNTExprToken* args = a->Child(0);
        const TZNTDataType arg_type =
            args && !args->children.empty() ? args->children[0]->type : a->type;
        g.accumulators.push_back(MakeAggregate(a->op, arg_type, o));
      }
      for (auto& s : by_entry) {
        g.source_rows.push_back(s->table ? CopyOf(s->row)
                                         : (s->derived_rows.empty()
                                                ? TZNTValues()
                                                : CopyOf(s->derived_rows[s->derived_pos])));
        g.source_null.push_back(s->is_null);
      }
      groups.push_back(std::move(g));
      group_index.emplace(std::move(key), index);
    } else {
      index = it->second;
    }
    TGroup& g = groups[index];
    for (size_t i = 0; i < aggregates.size(); ++i) {
      TZNTExprToken* args = aggregates[i]->Child(0);
      if (args && !args->children.empty())
        g.accumulators[i]->Accumulate(evaluator.Evaluate(*args->children[0]));
      else
        g.accumulators[i]->Accumulate(TZNTContainedValue(TZNTDataType::Of(TZNTTypeCode::Integer)));
    }
    return;
  }
  if (aggregates_only) {
    if (single.empty()) {
      for (TZNTExprToken* a : aggregates) {
        TZNTAggregateOptions o;
        o.countStar = (a->flags & kNodeCountStar) != 0;
        o.distinct = (a->flags & kNodeDistinct) != 0;
        TZNTExprToken* args = a->Child(0);
        const TZNTDataType arg_type =
            args && !args->children.empty() ? args->children[0]->type : a->type;
        single.push_back(MakeAggregate(a->op, arg_type, o));
      }
    }
    for (size_t i = 0; i < aggregates.size(); ++i) {
      TZNTExprToken* args = aggregates[i]->Child(0);
      if (args && !args->children.empty())
        single[i]->Accumulate(evaluator.Evaluate(*args->children[0]));
      else
        single[i]->Accumulate(TZNTContainedValue(TZNTDataType::Of(TZNTTypeCode::Integer)));
    }
    return;
  }
  if (distinct && !distinct_by_index) {
    // Most rows of a DISTINCT repeat one already kept: they are evaluated
    // into the same spare row and looked up, and only a new one is copied.
    EvaluateItems(distinct_row);
    if (distinct_set.find(distinct_row) != distinct_set.end()) return;
    distinct_set.insert(CopyOf(distinct_row));
    result_rows.push_back(std::move(distinct_row));
    distinct_row = TZNTValues();
    return;
  }
  if (flat) {
    EvaluateItems(spare);
    flat->Append(spare);
    if (flat->Bytes() >= result_memory) SpillHeldRows();
  } else {
    TZNTValues row;
    EvaluateItems(row);
    result_rows.push_back(std::move(row));
  }
  // A plain result without ORDER BY needs no more rows than the RANGE end.
  if (!has_order && range_last > 0 && static_cast<int64_t>(RowsMade()) >= range_last &&
      query.op == TZNTOp::QuerySpec)
    stopped_by_range = true;
}

bool TZNTQueryManager::TImpl::Join(size_t k) {
  if (stopped || stopped_by_range) return false;
  if (k == sources.size()) {
    if (Accept()) EmitRow();
    return !stopped_by_range;
  }
  TSource& s = *sources[k];
  bool any = false;
  if (s.derived) {
    for (s.derived_pos = 0; s.derived_pos < s.derived_rows.size(); ++s.derived_pos) {
      bool passes = true;
      for (TZNTExprToken* c : s.condition_tests)
        passes = passes && evaluator.Truth(*c) == TZNTTruth::True;
      if (!passes) continue;
      any = true;
      if (!Join(k + 1)) return false;
    }
  } else {
    const TZNTBitmap* rows = &s.base;
    for (auto& f : s.join_filters) {
      f->Evaluate(*rows);
      rows = &f->Rows();
    }
    // Copied: a nested join evaluates this table's filter again.
    const TZNTBitmap candidates = *rows;
    for (uint32_t r = candidates.First(); r != TZNTBitmap::kNone; r = candidates.Next(r)) {
      if (!s.table->ReadColumnsInScope(r, s.row, s.every_column ? nullptr : &s.wanted)) continue;
      if (s.deferred && !s.deferred->AdmitsDeferred(s.row)) {
        // Turned away by its filter's row scan: visited all the same.
        if (k == 0 && !CountDriverRow()) return false;
        continue;
      }
      bool passes = true;
      for (TZNTExprToken* c : s.condition_tests)
        passes = passes && evaluator.Truth(*c) == TZNTTruth::True;
      if (!passes) continue;
      any = true;
      if (k == 0 && !CountDriverRow()) return false;
      if (!Join(k + 1)) return false;
    }
  }
  if (!any && s.link == TSource::Link::LeftOuter) {
    s.is_null = true;
    const bool go_on = Join(k + 1);
    s.is_null = false;
    return go_on;
  }
  return true;
}

bool TZNTQueryManager::TImpl::CountDriverRow() {
  ++driver_seen;
  if (!progress_wanted || driver_rows == 0) return true;
  const int percent = static_cast<int>(
      std::lround(100.0 * static_cast<double>(driver_seen) / static_cast<double>(driver_rows)));
  if (percent == last_percent) return true;
  last_percent = percent;
  if (owner.Statement().SendProgress(percent)) return true;
  stopped = true;
  return false;
}

bool TZNTQueryManager::TImpl::SingleAggregateShortcut() const {
  if (!aggregates_only || aggregates.size() != 1 || visible != 1 || items[0] != aggregates[0])
    return false;
  const TZNTOp op = aggregates[0]->op;
  return op == TZNTOp::FnCount || op == TZNTOp::FnMin || op == TZNTOp::FnMax;
}

bool TZNTQueryManager::TImpl::FastMinMax() {
  // MIN or MAX of one indexed column of one table, alone in the select list:
  // the first admitted, non-NULL key from the right end of the index.
  if (!aggregates_only || aggregates.size() != 1 || visible != 1 || items[0] != aggregates[0])
    return false;
  TZNTExprToken& a = *aggregates[0];
  if ((a.op != TZNTOp::FnMin && a.op != TZNTOp::FnMax) || (a.flags & kNodeDistinct)) return false;
  if (sources.size() != 1 || !sources[0]->table || !row_conditions.empty() ||
      query_spec->Child(qslot::Having) != nullptr)
    return false;
  TZNTExprToken* args = a.Child(0);
  TZNTExprToken* arg = args && !args->children.empty() ? args->children[0].get() : nullptr;
  if (!arg || arg->kind != TZNTNodeKind::ColumnReference || arg->bound_depth != 0) return false;
  TSource& s = *sources[0];
  const TZNTColumn& column = s.table->Table().columns.At(arg->bound_column);
  const int index = IndexLedBy(*s.table, column, column.type.collation);
  if (index < 0) return false;
  const std::vector<TZNTTableIndexSpec>& specs = s.table->IndexSpecs();
  TZNTCursorIndexNavigator nav(*s.table, static_cast<size_t>(index));
  nav.SetAdmitted(&s.base);
  // NULL keys come first in an ascending index and last in a descending one.
  const bool descending = specs[static_cast<size_t>(index)].columns[0].descending;
  const bool from_low = (a.op == TZNTOp::FnMin) != descending;
  bool on = from_low ? nav.First() : nav.Last();
  while (on && nav.KeyValue(0).IsNull()) on = from_low ? nav.Next() : nav.Prior();
  TZNTValues row;
  TZNTValue& v = row.AddContained(types[0], TZNTValueKind::Column, names[0]);
  if (on)
    v.Assign(nav.KeyValue(0));
  else
    v.SetNull();
  result_rows.push_back(std::move(row));
  return true;
}

int TZNTQueryManager::TImpl::DistinctIndex() const {
  // SELECT DISTINCT of one column of one table, nothing else asked: an index
  // led by the column, under the collation DISTINCT compares with, holds its
  // values in order, each with its rows.
  if (!distinct || grouped || !aggregates.empty() || query.op != TZNTOp::QuerySpec ||
      items.size() != 1 || sources.size() != 1 || !sources[0]->table ||
      !sources[0]->filters.empty() || !row_conditions.empty() ||
      query_spec->Child(qslot::Having) != nullptr)
    return -1;
  const TSource& s = *sources[0];
  const TZNTExprToken& item = *items[0];
  if (item.kind != TZNTNodeKind::ColumnReference || item.bound_depth != 0 ||
      item.bound_entry != s.entry || item.bound_column < 0 ||
      (item.flags & (kNodeNewRow | kNodeOldRow)) != 0)
    return -1;
  return IndexLedBy(*s.table, s.table->Table().columns.At(item.bound_column), types[0].collation);
}

void TZNTQueryManager::TImpl::FirstRowOfEachValue(TSource& s, size_t index) {
  // The join reads rows in row-number order, so each value first occurs in
  // the lowest-numbered of its rows, and DISTINCT keeps what that row holds.
  // Equal values stand together in the index: the rows to read are the
  // lowest of each run, not the whole table. Every entry is a live row.
  s.base = TZNTBitmap(s.table->RowNumberLimit());
  TZNTCursorIndexNavigator nav(*s.table, index);
  TZNTValues run;
  TZNTValue& value = run.AddContained(types[0]);
  uint32_t lowest = 0;
  nav.VisitEntries([&](uint32_t row) {
    const TZNTValue& key = nav.KeyValue(0);
    // The index's collation is DISTINCT's, so an item joined to the one
    // before has its value; only the others are compared.
    if (lowest != 0 &&
        (nav.VisitingJoined() || CompareValuesCollated(value, key, types[0].collation) == 0)) {
      lowest = std::min(lowest, row);
      return true;
    }
    if (lowest != 0) s.base.Set(lowest);
    if (key.IsNull())
      value.SetNull();
    else
      value.Assign(key);
    lowest = row;
    return true;
  });
  if (lowest != 0) s.base.Set(lowest);
}

void TZNTQueryManager::TImpl::CopyLeftMember() {
  left_member->Execute(false);
  members_read_outer = members_read_outer || left_member->DependsOnEnclosingValues();
  if (TZNTCursor* c = left_member->Result()) {
    for (bool on = c->First(); on; on = c->Next()) {
      TZNTValues row;
      for (size_t i = 0; i < visible; ++i) {
        TZNTValue& v = row.AddContained(types[i], TZNTValueKind::Column, names[i]);
        const TZNTValue& r = left_member->Value(i);
        if (r.IsNull())
          v.SetNull();
        else
          v.Assign(r);
      }
      result_rows.push_back(std::move(row));
    }
  }
}

bool TZNTQueryManager::TImpl::Generate() {
  ForgetRows();
  if (left_member) {
    CopyLeftMember();
    return true;
  }
  groups.clear();
  group_index.clear();
  distinct_set.clear();
  distinct_by_index = false;
  single.clear();
  any_joined = false;
  stopped = stopped_by_range = false;
  last_percent = -1;
  driver_seen = 0;
  RunDerivedSources();

  // Every base table is read under its Read lock for the whole generation.
  std::vector<std::unique_ptr<TZNTTableManager::TReadScope>> scopes;
  for (auto& s : sources) {
    if (!s->table) continue;
    bool held = false;
    for (auto& other : sources)
      if (other.get() == s.get()) break;
      else if (other->table == s->table) held = true;
    if (!held) scopes.push_back(std::make_unique<TZNTTableManager::TReadScope>(*s->table));
  }
  EvaluateFilters();
  reordered = ReorderJoins();
  driver_rows = sources.empty() ? 0
                : sources[0]->table ? sources[0]->base.Count()
                                    : sources[0]->derived_rows.size();

  // COUNT(*) alone over one table is the number of rows its filters admit.
  const bool count_only = aggregates_only && aggregates.size() == 1 && visible == 1 &&
                          items[0] == aggregates[0] && aggregates[0]->op == TZNTOp::FnCount &&
                          (aggregates[0]->flags & kNodeCountStar) && sources.size() == 1 &&
                          sources[0]->table && row_conditions.empty() &&
                          query_spec->Child(qslot::Having) == nullptr;
  if (!count_only && FastMinMax()) {
    // The one row came from an index end.
  } else if (count_only) {
    TZNTValues row;
    TZNTValue& v = row.AddContained(types[0], TZNTValueKind::Column, names[0]);
    v.SetInteger(static_cast<int32_t>(sources[0]->base.Count()));
    result_rows.push_back(std::move(row));
  } else {
    // Rows that are neither grouped nor compared with each other go flat.
    if (!grouped && !aggregates_only && !distinct && query.op == TZNTOp::QuerySpec &&
        TFlatRows::Keeps(types))
      flat.emplace(types);
    Join(0);
    TZNTExprToken* having = query_spec->Child(qslot::Having);
    if (grouped)
      EmitGroups(having);
    else if (aggregates_only)
      EmitAggregateRow(having);
  }
  return !stopped;
}

void TZNTQueryManager::TImpl::RunDerivedSources() {
  // Derived tables run first: their rows are read from memory.
  for (auto& s : sources) {
    if (!s->derived) continue;
    s->derived->Execute(false);
    members_read_outer = members_read_outer || s->derived->DependsOnEnclosingValues();
    s->derived_rows.clear();
    if (TZNTCursor* c = s->derived->Result()) {
      for (bool on = c->First(); on; on = c->Next()) {
        TZNTValues row;
        for (size_t i = 0; i < s->derived->ColumnCount(); ++i) {
          const TZNTValue& v = s->derived->Value(i);
          TZNTValue& copy = row.AddContained(v.DataType(), TZNTValueKind::Column, v.Name());
          if (v.IsNull())
            copy.SetNull();
          else
            copy.Assign(v);
        }
        s->derived_rows.push_back(std::move(row));
      }
    }
  }
}

void TZNTQueryManager::TImpl::EvaluateFilters() {
  // One table read by the join alone: its last filter's closing row scan is
  // tested as the join reads the rows, the same rows in the same order,
  // each read once instead of twice. A join's tables keep whole filters, as
  // the choice of driver counts their rows, and so do the single aggregates
  // that are answered without reading rows. Nor is it deferred when the
  // RANGE end may stop the generation early: the filter then still tests
  // every row first, and an error in a later row is raised as before.
  const bool range_may_stop = !distinct && !has_order && range_last > 0;
  const bool defer =
      sources.size() == 1 && sources[0]->table && !SingleAggregateShortcut() && !range_may_stop;
  if (const int index = DistinctIndex(); index >= 0) {
    FirstRowOfEachValue(*sources[0], static_cast<size_t>(index));
    distinct_by_index = true;
    sources[0]->deferred = nullptr;
    return;
  }
  for (auto& s : sources) {
    if (!s->table) continue;
    for (auto& f : s->filters) f->Replan();
    ZNTFilterInput(*s->table, s->filters.empty() ? nullptr : s->filters[0].get(), s->base);
    s->deferred = nullptr;
    for (size_t i = 0; i < s->filters.size(); ++i) {
      TZNTQueryFilter& f = *s->filters[i];
      if (defer && i + 1 == s->filters.size() && f.EvaluateDeferringRowScan(s->base))
        s->deferred = &f;
      else
        f.Evaluate(s->base);
      s->base.And(f.Rows());
    }
  }
}

void TZNTQueryManager::TImpl::EmitGroups(TZNTExprToken* having) {
  // In group-key order: the map keeps the keys sorted.
  for (auto& [key, index] : group_index) {
    TGroup& g = groups[index];
    for (size_t i = 0; i < aggregates.size(); ++i)
      g.accumulators[i]->Result(*aggregates[i]->value);
    for (size_t e = 0; e < by_entry.size(); ++e) {
      TSource& s = *by_entry[e];
      s.is_null = g.source_null[e];
      if (s.table) {
        for (size_t c = 0; c < s.row.Count(); ++c) {
          if (g.source_rows[e][c].IsNull())
            s.row[c].SetNull();
          else
            s.row[c].Assign(g.source_rows[e][c]);
        }
      } else if (!g.source_rows[e].Empty()) {
        s.derived_rows.resize(std::max<size_t>(s.derived_rows.size(), 1));
        s.derived_pos = 0;
        s.derived_rows[0] = CopyOf(g.source_rows[e]);
      }
    }
    if (having && evaluator.Truth(*having) != TZNTTruth::True) continue;
    TZNTValues row;
    EvaluateItems(row);
    result_rows.push_back(std::move(row));
  }
  for (auto& s : by_entry) s->is_null = false;
}

void TZNTQueryManager::TImpl::EmitAggregateRow(TZNTExprToken* having) {
  if (single.empty()) {
    for (TZNTExprToken* a : aggregates) {
      TZNTAggregateOptions o;
      o.countStar = (a->flags & kNodeCountStar) != 0;
      TZNTExprToken* args = a->Child(0);
      single.push_back(MakeAggregate(
          a->op, args && !args->children.empty() ? args->children[0]->type : a->type, o));
    }
  }
  for (size_t i = 0; i < aggregates.size(); ++i) single[i]->Result(*aggregates[i]->value);
  // Columns outside aggregates are not allowed here; the row is the
  // aggregates' one row.
  for (auto& s : by_entry) s->is_null = true;
  if (!having || evaluator.Truth(*having) == TZNTTruth::True) {
    TZNTValues row;
    EvaluateItems(row);
    result_rows.push_back(std::move(row));
  }
  for (auto& s : by_entry) s->is_null = false;
}

void TZNTQueryManager::TImpl::CombineSetOperation(std::vector<TZNTValues>& rows) {
  if (query.op == TZNTOp::QuerySpec) return;
  // The right member runs as its own query; its rows meet this result's by
  // value, converted to this result's column types.
  TZNTQueryManager right(owner.Statement(), *query.right, Outer(), true);
  right.Execute(false);
  members_read_outer = members_read_outer || right.DependsOnEnclosingValues();
  std::vector<TZNTValues> theirs;
  if (TZNTCursor* c = right.Result()) {
    for (bool on = c->First(); on; on = c->Next()) {
      TZNTValues row;
      for (size_t i = 0; i < visible && i < right.ColumnCount(); ++i) {
        TZNTValue& v = row.AddContained(types[i], TZNTValueKind::Column, names[i]);
        const TZNTValue& r = right.Value(i);
        if (r.IsNull())
          v.SetNull();
        else
          v.Assign(r);
      }
      theirs.push_back(std::move(row));
    }
  }
  const bool all = (query.flags & kNodeAll) != 0;
  const TRowLess less{visible};
  auto dedup = [&](std::vector<TZNTValues>& list) {
    std::set<TZNTValues, TRowLess> seen(less);
    std::vector<TZNTValues> out;
    for (TZNTValues& r : list)
      if (seen.insert(CopyOf(r)).second) out.push_back(std::move(r));
    list = std::move(out);
  };
  if (!all) {
    dedup(rows);
    dedup(theirs);
  }
  switch (query.op) {
    case TZNTOp::QueryUnion: {
      if (all) {
        for (TZNTValues& r : theirs) rows.push_back(std::move(r));
      } else {
        std::set<TZNTValues, TRowLess> present(less);
        for (const TZNTValues& r : rows) present.insert(CopyOf(r));
        for (TZNTValues& r : theirs)
          if (present.insert(CopyOf(r)).second) rows.push_back(std::move(r));
      }
      break;
    }
    case TZNTOp::QueryExcept: {
      // Each right row removes one equal row of the result.
      std::multiset<TZNTValues, TRowLess> remove(less);
      for (const TZNTValues& r : theirs) remove.insert(CopyOf(r));
      std::vector<TZNTValues> out;
      for (TZNTValues& r : rows) {
        auto it = remove.find(r);
        if (it != remove.end()) {
          remove.erase(it);
          continue;
        }
        out.push_back(std::move(r));
      }
      rows = std::move(out);
      break;
    }
    case TZNTOp::QueryIntersect: {
      std::multiset<TZNTValues, TRowLess> keep(less);
      for (const TZNTValues& r : theirs) keep.insert(CopyOf(r));
      std::vector<TZNTValues> out;
      for (TZNTValues& r : rows) {
        auto it = keep.find(r);
        if (it == keep.end()) continue;
        if (all) keep.erase(it);
        out.push_back(std::move(r));
      }
      rows = std::move(out);
      break;
    }
    default:
      break;
  }
}

TResultTable TZNTQueryManager::TImpl::MakeResultTable(bool on_disk) {
  TZNTLocalDatabaseManager& db = owner.Database();
  auto& session = static_cast<TZNTLocalSessionManager&>(db.Session());
  auto table = std::make_unique<TZNTBaseTable>();
  int32_t id = 1;
  table->SetTemporary(true);
  table->SetID(id++);
  // Unique in the session's memory folder, which every query shares, and
  // with the process's number in the temporary folder, which every process
  // shares.
  static std::atomic<uint64_t> results{0};
  std::string name = "__Result" + std::to_string(++results);
  if (on_disk) name.append("_").append(std::to_string(TZNTEnvironment::ProcessID()));
  table->SetName(name);
  // On disk the rows are always enciphered: a shared temporary folder is no
  // place for a ledger's rows in clear, whatever tables (or sub-queries)
  // they came from.
  table->encrypted = on_disk;
  // Small sizes. In memory files a miss is only a copy, and a larger cache
  // would only hold the same bytes twice. On disk they keep the read-ahead
  // short: the cursor reads the runs by turns through the ordering index,
  // and each run's read-ahead must stay cached until the cursor comes back
  // to it; being enciphered, the table's caches get the engine's floors.
  table->SetMaxRowBufferSize(64 << 10);
  table->SetMaxIndexBufferSize(64 << 10);
  table->SetMaxBlobBufferSize(64 << 10);
  table->AddRowIdColumn(id++);
  for (size_t i = 0; i < items.size(); ++i) {
    auto c = std::make_unique<TZNTColumn>();
    c->SetTemporary(true);
    c->SetID(id++);
    c->SetName(names[i]);
    TZNTDataType t = types[i];
    if (t.code == TZNTTypeCode::Unknown) t = TZNTDataType::VarChar(40);
    c->SetType(t);
    c->SetHidden(i >= visible);
    table->columns.Add(std::move(c));
  }
  auto add_index = [&](const std::string& name, const std::vector<size_t>& positions,
                       const std::vector<bool>& descending) {
    auto index = std::make_unique<TZNTIndex>();
    index->SetTemporary(true);
    index->SetID(id++);
    index->SetName(name);
    for (size_t k = 0; k < positions.size(); ++k) {
      auto ic = std::make_unique<TZNTIndexColumn>();
      ic->SetTemporary(true);
      ic->SetID(id++);
      const TZNTColumn& col = table->columns.At(static_cast<int>(positions[k]));
      ic->SetName(col.Name());
      ic->column_id = col.ID();
      ic->collation = col.type.collation;
      ic->descending = k < descending.size() && descending[k];
      index->columns.Add(std::move(ic));
    }
    table->indexes.Add(std::move(index));
  };
  // The order: ORDER BY items; else (grouped) the group-key order of the
  // rows as generated; else the generation order.
  if (has_order) {
    std::vector<size_t> positions;
    for (size_t p : order_items) positions.push_back(p + 1);
    add_index("__OrderBy", positions, order_desc);
  }
  // Otherwise the order the rows were made in (groups come in key order):
  // the row file's own order, no index needed.
  table->UpdateRowSize();
  table->RefreshBindColumns();

  TResultTable result;
  result.manager = std::make_unique<TZNTTableManager>(
      *table,
      on_disk ? session.Settings().TempTablesPath()
              : session.PrivateLocation() + "/" + db.Name(),
      on_disk ? session.Files() : session.Engine().MemoryFileManager(), session.Settings(),
      *db.LockManager());
  result.definition = std::move(table);
  result.manager->Open(true);
  return result;
}

void TZNTQueryManager::TImpl::AppendHeldRows(TZNTTableManager& manager, bool on_disk) {
  std::vector<TZNTValues>& rows = result_rows;
  // Stored in their order, the ordering index only appends, or, after rows
  // spilled before, merges one sorted run into it.
  const std::vector<uint32_t> order = has_order ? SortedOrder() : std::vector<uint32_t>();
  {
    // The rows are written as a multi-row statement writes them, in one
    // transaction rather than one batch per row. A table on disk commits a
    // batch of rows at a time instead, which its transaction's cache holds:
    // a run of a large result would otherwise send its changed blocks
    // through a spill file, enciphered and deciphered again, and a private
    // result has nobody to keep a half-written run from.
    const size_t per_batch = on_disk ? 32768 : SIZE_MAX;
    const size_t total = HeldRows();
    for (size_t done = 0; done < total;) {
      const size_t batch = std::min(total - done, per_batch);
      TZNTTableManager::TStatementTransaction transaction(manager);
      manager.AppendRows(batch, [&](size_t n, TZNTValues& row) {
        const size_t at = has_order ? order[done + n] : done + n;
        if (flat) {
          flat->Load(at, row, 1);
        } else {
          TZNTValues& r = rows[at];
          for (size_t i = 0; i < r.Count(); ++i) row[i + 1].Assign(r[i]);
        }
      });
      transaction.Commit();
      done += batch;
    }
  }
  // The rows live in the result table now.
  std::vector<TZNTValues>().swap(rows);
  if (flat) flat.emplace(types);
}

void TZNTQueryManager::TImpl::SpillHeldRows() {
  // A result too large to hold goes to a table in the temporary folder a
  // sorted run at a time, so that what the query holds stays bounded
  // whatever the size of the tables it reads. Rows of equal ORDER BY
  // values keep the order they were made in: each run's rows take higher
  // __RowID values, which order the index's equal keys, than the runs
  // before.
  if (!spilled) {
    if (spill_refused) return;
    try {
      spilled.emplace(MakeResultTable(true));
    } catch (const EZNTException&) {
      // A temporary folder that cannot take the table costs memory, not the
      // result: the rows stay held, as a smaller result's are.
      spill_refused = true;
      return;
    }
  }
  spilled_rows += HeldRows();
  AppendHeldRows(*spilled->manager, true);
}

void TZNTQueryManager::TImpl::ForgetRows() {
  result_rows.clear();
  flat.reset();
  spilled.reset();
  spilled_rows = 0;
  spill_refused = false;
  result_memory = owner.Database().Session().Settings().ResultMemoryBytes();
}

std::unique_ptr<TZNTResultCursor> TZNTQueryManager::TImpl::WriteResult() {
  const bool on_disk = spilled.has_value();
  TResultTable holder = on_disk ? std::move(*spilled) : MakeResultTable(false);
  spilled.reset();
  spilled_rows = 0;
  AppendHeldRows(*holder.manager, on_disk);
  flat.reset();
  auto cursor = std::make_unique<TZNTResultCursor>(
      std::move(holder), true, &static_cast<TZNTLocalSessionManager&>(owner.Database().Session()));
  cursor->SetActiveIndex(has_order ? 0 : -1);
  return cursor;
}

namespace {

// One ORDER BY item's values, taken out of the rows once so that the sort
// compares them directly: the stored number of the number, date and time
// types, the rank of the text of the character types; any other type is
// compared as a value.
struct TSortColumn {
  enum class Kind { Number, Text, Value } kind = Kind::Value;
  size_t item = 0;
  uint32_t collation = 0;
  bool descending = false;
  std::vector<int64_t> numbers;
  std::vector<std::string_view> texts;
  std::vector<bool> nulls;
};

// Replaces a text column's texts by their ranks under its collation (texts
// that compare equal share one), so that the sort compares numbers: each
// distinct text is compared only while its own few are sorted.
void RankTexts(TSortColumn& c) {
  std::unordered_map<std::string_view, uint32_t> ids;
  std::vector<std::string_view> distinct;
  std::vector<uint32_t> id(c.texts.size(), 0);
  for (size_t r = 0; r < c.texts.size(); ++r) {
    if (c.nulls[r]) continue;
    auto [it, added] = ids.try_emplace(c.texts[r], static_cast<uint32_t>(distinct.size()));
    if (added) distinct.push_back(c.texts[r]);
    id[r] = it->second;
  }
  std::vector<uint32_t> by_text(distinct.size());
  for (size_t i = 0; i < by_text.size(); ++i) by_text[i] = static_cast<uint32_t>(i);
  std::sort(by_text.begin(), by_text.end(), [&](uint32_t a, uint32_t b) {
    return CompareText(distinct[a], distinct[b], c.collation) < 0;
  });
  std::vector<int64_t> rank(distinct.size(), 0);
  for (size_t i = 1; i < by_text.size(); ++i) {
    const bool same =
        CompareText(distinct[by_text[i - 1]], distinct[by_text[i]], c.collation) == 0;
    rank[by_text[i]] = rank[by_text[i - 1]] + (same ? 0 : 1);
  }
  c.numbers.assign(c.texts.size(), 0);
  for (size_t r = 0; r < c.texts.size(); ++r)
    if (!c.nulls[r]) c.numbers[r] = rank[id[r]];
  c.texts.clear();
  c.kind = TSortColumn::Kind::Number;
}

}  // namespace

// Fewer rows than this sort their texts by comparing them: a few dozen
// comparisons cost less than the map that ranks them (a list of accounts).
constexpr size_t kRankedTexts = 64;

std::vector<uint32_t> TZNTQueryManager::TImpl::SortedOrder() const {
  const std::vector<TZNTValues>& rows = result_rows;
  std::vector<TSortColumn> columns(order_items.size());
  for (size_t k = 0; k < columns.size(); ++k) {
    TSortColumn& c = columns[k];
    c.item = order_items[k];
    c.descending = order_desc[k];
    const TZNTDataType& t = types[c.item];
    c.collation = t.collation;
    c.kind = IsStoredNumberType(t.code) ? TSortColumn::Kind::Number
             : t.IsCharacter()           ? TSortColumn::Kind::Text
                                         : TSortColumn::Kind::Value;
    const size_t count = HeldRows();
    c.nulls.resize(count);
    if (c.kind == TSortColumn::Kind::Number) c.numbers.resize(count);
    if (c.kind == TSortColumn::Kind::Text) c.texts.resize(count);
    if (flat) {
      // Every value has the item's type, which is a number or a text.
      for (size_t r = 0; r < count; ++r) {
        c.nulls[r] = flat->IsNull(r, c.item);
        if (c.nulls[r]) continue;
        if (c.kind == TSortColumn::Kind::Number) c.numbers[r] = flat->Number(r, c.item);
        else c.texts[r] = flat->Text(r, c.item);
      }
      if (c.kind == TSortColumn::Kind::Text && count >= kRankedTexts) RankTexts(c);
      continue;
    }
    for (size_t r = 0; r < rows.size(); ++r) {
      const TZNTValue& v = rows[r][c.item];
      // Every row's value has the item's type; one that does not is
      // compared as a value.
      if (v.DataType().code != t.code) c.kind = TSortColumn::Kind::Value;
      c.nulls[r] = v.IsNull();
      if (c.nulls[r]) continue;
      if (c.kind == TSortColumn::Kind::Number) c.numbers[r] = StoredNumber(v);
      else if (c.kind == TSortColumn::Kind::Text) c.texts[r] = v.AsStringView();
    }
    if (c.kind == TSortColumn::Kind::Text && count >= kRankedTexts) RankTexts(c);
  }
  // NULL first, as in the index; ties keep the order the rows were made in.
  auto compare = [&](const TSortColumn& c, uint32_t a, uint32_t b) -> int {
    const bool an = c.nulls[a], bn = c.nulls[b];
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    switch (c.kind) {
      case TSortColumn::Kind::Number:
        return c.numbers[a] < c.numbers[b] ? -1 : (c.numbers[a] > c.numbers[b] ? 1 : 0);
      case TSortColumn::Kind::Text:
        return CompareText(c.texts[a], c.texts[b], c.collation);
      default:
        return CompareValuesCollated(rows[a][c.item], rows[b][c.item], c.collation);
    }
  };
  std::vector<uint32_t> order(HeldRows());
  for (size_t r = 0; r < order.size(); ++r) order[r] = static_cast<uint32_t>(r);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    for (const TSortColumn& c : columns) {
      const int d = compare(c, a, b);
      if (d != 0) return c.descending ? d > 0 : d < 0;
    }
    return false;
  });
  return order;
}

void TZNTQueryManager::TImpl::WritePlan(int64_t ms, bool aborted) {
  TZNTPlanWriter& plan = owner.plan_;
  plan.Clear();
  WritePlanHeader(plan, "Query", owner.Statement().Statement() ? *owner.Statement().Statement()
                                                               : query);
  plan.Heading("Source Tables");
  for (TSource* s : by_entry) {
    std::string line = s->name;
    if (!s->alias.empty()) line += " (" + s->alias + ")";
    const uint64_t rows = s->table ? s->table->RowCount() : s->derived_rows.size();
    plan.Line(line + ": " + std::to_string(rows) + " rows");
  }
  plan.Line();
  plan.Heading("Result Set");
  plan.Line("The result set was insensitive and read-only");
  plan.Line(aggregates_only ? "The result set consisted of one row"
                            : "The result set consisted of zero or more rows");
  plan.Line();
  bool any_filter = !row_conditions.empty();
  for (auto& s : sources) any_filter = any_filter || !s->filters.empty();
  if (any_filter) {
    plan.Heading("Filtering");
    for (auto& s : sources) {
      for (auto& f : s->filters) {
        plan.Line("The following filter condition was applied to the " + s->name + " table:");
        plan.Line();
        plan.Line(f->PlanText());
        plan.Line();
      }
    }
    for (TZNTExprToken* c : row_conditions) {
      plan.Line(
          "The following filter condition was applied to the result set rows as they were "
          "generated:");
      plan.Line();
      plan.Line(TZNTExprBuilder().Render(*c));
      plan.Line();
    }
  }
  if (sources.size() > 1) {
    plan.Heading("Joins");
    plan.Line("The driver table was the " + sources[0]->name + " table");
    for (size_t i = 0; i < declared_joins.size(); i += 3) {
      plan.Line();
      for (size_t j = i; j < i + 3 && j < declared_joins.size(); ++j) plan.Line(declared_joins[j]);
    }
    plan.Line();
    if (query_spec->flags & kNodeNoJoinOptimize) {
      plan.Line("The NOJOINOPTIMIZE clause was used and the optimizer left the joins in their "
                "declared order");
    } else {
      plan.Line("The optimizer attempted to re-order the joins to a more optimal order");
      plan.Line();
      if (reordered) {
        plan.Line("The optimizer successfully re-ordered the joins into this more optimal order:");
        for (const std::string& line : JoinLines()) {
          if (line.rfind("The ", 0) == 0) plan.Line();
          plan.Line(line);
        }
      } else {
        plan.Line("The joins were already in the most optimal order");
      }
    }
    plan.Line();
    for (size_t k = 0; k < sources.size(); ++k) {
      const TSource& s = *sources[k];
      for (auto& f : s.join_filters) {
        plan.Line("The following join condition was applied to the " + s.name + " table:");
        plan.Line();
        plan.Line(f->PlanText());
        plan.Line();
      }
    }
  }
  WritePlanFooter(plan, owner.rows_, "returned", ms, aborted);
}

// ---------------------------------------------------------------------------
// TZNTQueryManager

TZNTQueryManager::TZNTQueryManager(TZNTLocalStatementManager& statement, TZNTExprToken& query,
                                   TZNTRowContext* outer, bool request_sensitive)
    : TZNTExecutionManager(statement),
      impl_(std::make_unique<TImpl>(*this, query, outer, request_sensitive)) {
  impl_->Prepare();
  visible_columns_ = impl_->visible;
  column_names_.assign(impl_->names.begin(), impl_->names.begin() + impl_->visible);
}

TZNTQueryManager::~TZNTQueryManager() = default;

TZNTCursor* TZNTQueryManager::Result() const noexcept { return impl_->cursor.get(); }

bool TZNTQueryManager::DependsOnEnclosingValues() const noexcept {
  return impl_->statement_values || impl_->read_outer;
}

const TZNTDataType& TZNTQueryManager::ColumnType(size_t i) const { return impl_->types[i]; }

std::unique_ptr<TZNTCursor> TZNTQueryManager::TakeResult() {
  impl_->generated = false;  // the next execution makes a new result
  return std::move(impl_->cursor);
}

const TZNTValue& TZNTQueryManager::Value(size_t i) const {
  return impl_->cursor->CurrentRow().values[i + 1];
}

int64_t TZNTQueryManager::Run(TZNTLocalStatementManager& statement) {
  impl_->progress_wanted = true;
  Execute(statement.plan_wanted);
  return rows_;
}

bool TZNTQueryManager::Execute(bool plan_wanted) {
  TImpl& q = *impl_;
  const auto started = Clock::now();
  rows_ = 0;
  // RANGE bounds, evaluated each time (they may be parameters).
  q.range_first = 1;
  q.range_last = -1;
  if (TZNTExprToken* first = q.query.Child(qslot::RangeFirst)) {
    TZNTExprEvaluator::PrepareValues(*first);
    const TZNTValue& v = q.evaluator.Evaluate(*first);
    q.range_first = v.IsNull() ? 1 : std::max<int64_t>(1, v.AsBigInt());
    if (TZNTExprToken* last = q.query.Child(qslot::RangeLast)) {
      TZNTExprEvaluator::PrepareValues(*last);
      const TZNTValue& l = q.evaluator.Evaluate(*last);
      q.range_last = l.IsNull() ? -1 : l.AsBigInt();
    }
  }
  bool completed = true;
  try {
    // A result that depended on the enclosing row or on parameters is made
    // afresh; an uncorrelated sub-query is reused while its tables are
    // unchanged.
    const int64_t sum = q.SourceCounter();
    const bool reuse =
        q.generated && q.cursor && sum == q.change_sum && !DependsOnEnclosingValues();
    if (reuse) {
      if (plan_wanted) {
        plan_.Clear();
        plan_.Rule();
        plan_.Line(
            "Cached Execution Plan:  The query result set was cached from the last execution and "
            "this is a copy of the execution plan from the last actual execution of the query.  "
            "This is due to the fact that the source tables referenced by the query had not "
            "changed since the last execution.");
        plan_.Rule();
        plan_.Line();
        plan_.Raw(q.last_plan);
      }
    } else {
      q.ForgetOuterReads();
      q.members_read_outer = false;
      completed = q.Generate();
      q.CombineSetOperation(q.result_rows);
      q.read_outer = q.ReadOuterColumns() || q.members_read_outer;
      q.cursor = q.WriteResult();
      q.generated = completed;
      q.change_sum = q.SourceCounter();
    }
    if (q.range_first > 1 || q.range_last > 0)
      q.cursor->SetSequenceRange(static_cast<uint32_t>(q.range_first),
                                 q.range_last > 0 ? static_cast<uint32_t>(q.range_last)
                                                  : 2147483647u);
    else
      q.cursor->CancelSequenceRange();
    q.cursor->First();
    rows_ = q.cursor->RowCount();
    elapsed_ms_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started)
                      .count();
    if (plan_wanted && !reuse) {
      q.WritePlan(elapsed_ms_, !completed);
      q.last_plan = plan_.Text();
    }
  } catch (...) {
    q.cursor.reset();
    q.generated = false;
    throw;
  }
  return completed;
}

}  // namespace znt
