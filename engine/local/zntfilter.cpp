#include "local/zntfilter.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/zntconsts.h"
#include "base/znterror.h"
#include "local/zntrow.h"
#include "sql/znteval.h"
#include "sql/zntfunc.h"
#include "sql/znttypefunc.h"
#include "storage/zntindexmgr.h"

namespace znt {

namespace {

constexpr size_t kWhole = std::string_view::npos;

// The rows of an equality leaf grouped by its column's value, as they were
// over the rows `over` when the table's change counter was `counter`.
struct TGroupedRows {
  TZNTBitmap over;
  int64_t counter = -1;
  bool built = false;
  std::unordered_map<int64_t, std::vector<uint32_t>> rows;
};
// Beyond this many rows a filter scans rather than hold them all grouped.
constexpr uint32_t kMostGroupedRows = 1u << 20;

bool IsComparison(TZNTOp op) {
  switch (op) {
    case TZNTOp::Equal:
    case TZNTOp::NotEqual:
    case TZNTOp::Less:
    case TZNTOp::LessEqual:
    case TZNTOp::Greater:
    case TZNTOp::GreaterEqual: return true;
    default: return false;
  }
}

bool IsComparisonNode(const TZNTExprToken& e) {
  return e.kind == TZNTNodeKind::BinaryOperator && IsComparison(e.op);
}

bool IsLogical(const TZNTExprToken& e, TZNTOp op) {
  return e.kind == TZNTNodeKind::BinaryOperator && e.op == op;
}

bool IsAndOr(const TZNTExprToken& e) {
  return IsLogical(e, TZNTOp::And) || IsLogical(e, TZNTOp::Or);
}

bool IsNot(const TZNTExprToken& e) {
  return e.kind == TZNTNodeKind::UnaryOperator && e.op == TZNTOp::Not;
}

bool IsContains(const TZNTExprToken& e) {
  return e.kind == TZNTNodeKind::ExtendedOperator && e.op == TZNTOp::Contains;
}

// The operators a leaf may have: their first operand is the column.
bool IsLeafOperator(const TZNTExprToken& e) {
  if (IsComparisonNode(e)) return true;
  if (e.kind != TZNTNodeKind::ExtendedOperator) return false;
  switch (e.op) {
    case TZNTOp::Between:
    case TZNTOp::Like:
    case TZNTOp::In:
    case TZNTOp::IsNull:
    case TZNTOp::Contains: return true;
    default: return false;
  }
}

// a < b is b > a.
TZNTOp Mirrored(TZNTOp op) {
  switch (op) {
    case TZNTOp::Less: return TZNTOp::Greater;
    case TZNTOp::LessEqual: return TZNTOp::GreaterEqual;
    case TZNTOp::Greater: return TZNTOp::Less;
    case TZNTOp::GreaterEqual: return TZNTOp::LessEqual;
    default: return op;
  }
}

// Characters of a word for CONTAINS: letters and digits, the accented
// letters of Windows-1252 included.
bool IsWordChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0;
}

std::vector<std::string_view> Words(std::string_view text, bool keep_star) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !IsWordChar(static_cast<unsigned char>(text[i]))) ++i;
    size_t j = i;
    while (j < text.size() && IsWordChar(static_cast<unsigned char>(text[j]))) ++j;
    if (keep_star && j < text.size() && text[j] == '*') ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// Whether every word of `search` is a word of `text` under `collation`; a
// search word ending in '*' matches the words it begins. No search word at
// all matches nothing.
bool ContainsWords(std::string_view text, std::string_view search, uint32_t collation) {
  const std::vector<std::string_view> wanted = Words(search, true);
  if (wanted.empty()) return false;
  const std::vector<std::string_view> words = Words(text, false);
  for (std::string_view w : wanted) {
    const bool prefix = w.back() == '*';
    if (prefix) w.remove_suffix(1);
    if (w.empty()) continue;  // a lone '*' matches any text with a word
    const bool found = std::any_of(words.begin(), words.end(), [&](std::string_view t) {
      return CompareText(t, w, collation, prefix ? w.size() : kWhole) == 0;
    });
    if (!found) return false;
  }
  return !words.empty();
}

// One end of a walk over an index, in the index's own order.
struct TBound {
  enum class Kind { Open, Inclusive, Exclusive };
  Kind kind = Kind::Open;
  TZNTIndexKeyValue key;
};

// A range of values of a leaf's column, in value order: a missing end is
// unbounded but never takes in NULL; `nulls` selects the NULL keys alone.
struct TValueRange {
  const TZNTValue* low = nullptr;
  bool low_inclusive = true;
  const TZNTValue* high = nullptr;
  bool high_inclusive = true;
  bool nulls = false;
};

// The keys a level-2 leaf selects: value ranges, or every key tested by the
// leaf (LIKE, NOT LIKE, NOT IN).
struct TLeafKeys {
  enum class Mode { Ranges, Like, NotIn };
  Mode mode = Mode::Ranges;
  std::vector<TValueRange> ranges;
};

// Walks one index over its first column: ranges positioned by key, never a
// row read.
class TIndexWalk {
 public:
  TIndexWalk(TZNTTableManager& table, size_t index)
      : mgr_(table.IndexManager()),
        nav_(mgr_, index, &table.Rows()),
        index_(index),
        column_(table.IndexSpecs()[index].columns[0]) {}

  TZNTIndexNavigator& Nav() noexcept { return nav_; }
  const TZNTTableKeyColumn& Column() const noexcept { return column_; }
  int64_t Keys() const { return mgr_.Counters(index_).leaf_refs; }
  // Bytes of one key with its reference, what visiting it costs.
  int64_t EntryBytes() {
    mgr_.SelectIndex(index_);
    return static_cast<int64_t>(mgr_.KeyLength()) + 8;
  }

  // `v` (null for NULL) converted to the key column's type as a key of the
  // first column, compared over `prefix` characters. Raises err::Value when the
  // value does not convert.
  TZNTIndexKeyValue Key(const TZNTValue* v, size_t prefix) {
    TZNTValues values;
    TZNTValue& k = values.AddContained(column_.type, TZNTValueKind::Column, column_.name, true);
    if (v != nullptr && !v->IsNull()) k.Assign(*v);
    mgr_.SelectIndex(index_);
    TZNTIndexKeyValue out;
    mgr_.EncodeKey(values, 0, out, prefix);
    return out;
  }

  // The walk's ends for `r` in index order. NULL keys lie at the low end of
  // an ascending index and at the high end of a descending one.
  void Bounds(const TValueRange& r, size_t prefix, TBound& start, TBound& end) {
    using K = TBound::Kind;
    if (r.nulls) {
      start = {K::Inclusive, Key(nullptr, kWhole)};
      end = start;
      return;
    }
    const bool desc = column_.descending;
    const TZNTValue* from = desc ? r.high : r.low;
    const bool from_inclusive = desc ? r.high_inclusive : r.low_inclusive;
    const TZNTValue* to = desc ? r.low : r.high;
    const bool to_inclusive = desc ? r.low_inclusive : r.high_inclusive;
    if (from != nullptr)
      start = {from_inclusive ? K::Inclusive : K::Exclusive, Key(from, prefix)};
    else if (desc)
      start = {K::Open, {}};
    else
      start = {K::Exclusive, Key(nullptr, kWhole)};
    if (to != nullptr)
      end = {to_inclusive ? K::Inclusive : K::Exclusive, Key(to, prefix)};
    else if (desc)
      end = {K::Exclusive, Key(nullptr, kWhole)};
    else
      end = {K::Open, {}};
  }

  // Positions on the first key at or after `start`; false when there is none.
  bool Start(const TBound& start) {
    nav_.CancelRange();
    switch (start.kind) {
      case TBound::Kind::Open: return nav_.First();
      case TBound::Kind::Inclusive: return nav_.Find(start.key, false).positioned;
      case TBound::Kind::Exclusive: {
        // After the last key equal to the bound, or on the first above it.
        nav_.SetRange(start.key, start.key);
        const bool equal = nav_.Last();
        nav_.CancelRange();
        if (equal) return nav_.Next();
        return nav_.Find(start.key, false).positioned;
      }
    }
    return false;
  }

  // Whether the current key lies before `end`.
  bool Within(const TBound& end) const {
    if (end.kind == TBound::Kind::Open) return true;
    const int c = nav_.CompareKey(end.key, end.key.columns);
    return end.kind == TBound::Kind::Inclusive ? c <= 0 : c < 0;
  }

  // Calls f() on every key from `start` to `end`.
  template <class F>
  void Walk(const TBound& start, const TBound& end, F&& f) {
    for (bool more = Start(start); more && Within(end); more = nav_.Next()) f();
  }

  // The keys from `start` to `end`, estimated from the positions of the
  // range's first and last keys.
  int64_t Count(const TBound& start, const TBound& end) {
    if (!Start(start) || !Within(end)) return 0;
    const int64_t first = Position();
    bool placed = false;
    switch (end.kind) {
      case TBound::Kind::Open: placed = nav_.Last(); break;
      case TBound::Kind::Inclusive: {
        nav_.SetRange(TZNTIndexKeyValue{}, end.key);
        placed = nav_.Last();
        nav_.CancelRange();
        break;
      }
      case TBound::Kind::Exclusive:
        placed = nav_.Find(end.key, false).positioned ? nav_.Prior() : nav_.Last();
        break;
    }
    if (!placed) return 0;
    return std::clamp<int64_t>(Position() - first + 1, 0, Keys());
  }

 private:
  // The current key's position from 0; the estimate numbers the last key
  // by the count of keys.
  int64_t Position() {
    return std::min<int64_t>(nav_.SequenceNumber(), std::max<int64_t>(Keys() - 1, 0));
  }

  TZNTIndexManager& mgr_;
  TZNTIndexNavigator nav_;
  size_t index_;
  const TZNTTableKeyColumn& column_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The condition filter's working state: the condition, the row it is being
// evaluated for, and the evaluator over both.

struct TZNTExprFilter::TImpl : public TZNTRowContext {
  TImpl(TZNTTableManager& t, const TZNTFilterOptions& o, int e, TZNTRowContext* out,
        uint64_t& evals)
      : table(t), options(o), entry(e), outer(out), evaluations(evals), evaluator(*this) {}

  // TZNTRowContext: columns of the filter's table come from the row being
  // tested, everything else from the enclosing statement.
  const TZNTValue& ColumnValue(int depth, int e, int column) override {
    if (depth == 0 && e == entry) {
      assert(row != nullptr && "a column of the table outside a row evaluation");
      return (*row)[static_cast<size_t>(column)];
    }
    if (outer == nullptr)
      RaiseZNTError(err::Filter, {"The condition refers to a column of another table"});
    return outer->ColumnValue(depth, e, column);
  }
  const TZNTValue& ParameterValue(int index) override {
    return outer ? outer->ParameterValue(index) : TZNTRowContext::ParameterValue(index);
  }
  TZNTValue& RowColumn(bool new_row, int column) override {
    return outer ? outer->RowColumn(new_row, column) : TZNTRowContext::RowColumn(new_row, column);
  }
  TZNTValue& Variable(int index) override {
    return outer ? outer->Variable(index) : TZNTRowContext::Variable(index);
  }
  const TZNTValue& ResultColumn(int column) override {
    return outer ? outer->ResultColumn(column) : TZNTRowContext::ResultColumn(column);
  }

  // --- Preparation ---------------------------------------------------------

  bool OwnColumn(const TZNTExprToken* n) const {
    return n != nullptr && n->kind == TZNTNodeKind::ColumnReference && n->bound_depth == 0 &&
           n->bound_entry == entry && n->bound_column >= 0 &&
           (n->flags & (kNodeNewRow | kNodeOldRow)) == 0;
  }

  // Whether `n` depends on the row being tested. A sub-query counts as doing
  // so: it may be correlated, and it is not ours to evaluate once.
  bool HasOwnColumn(const TZNTExprToken& n) const {
    if (OwnColumn(&n) || n.kind == TZNTNodeKind::Query) return true;
    if (n.left && HasOwnColumn(*n.left)) return true;
    if (n.right && HasOwnColumn(*n.right)) return true;
    for (const auto& c : n.children)
      if (c && HasOwnColumn(*c)) return true;
    return false;
  }

  // Whether `e` is a leaf: its column first, no column of the table among
  // the other operands.
  bool IsLeaf(const TZNTExprToken& e) const {
    if (!IsLeafOperator(e) || !OwnColumn(e.left.get())) return false;
    if (e.right && HasOwnColumn(*e.right)) return false;
    for (const auto& c : e.children)
      if (c && HasOwnColumn(*c)) return false;
    return true;
  }

  // Comparisons written constant first get the column first, so that they
  // are leaves.
  void TurnRound(TZNTExprToken& e) {
    if (IsAndOr(e)) {
      TurnRound(*e.left);
      TurnRound(*e.right);
      return;
    }
    if (IsComparisonNode(e) && OwnColumn(e.right.get()) && !HasOwnColumn(*e.left)) {
      std::swap(e.left, e.right);
      e.op = Mirrored(e.op);
    }
  }

  // Case-insensitive table filters: the column's collation with _CI.
  void CaseInsensitive(TZNTExprToken& e) {
    const bool compares = IsComparisonNode(e) ||
                          (e.kind == TZNTNodeKind::ExtendedOperator &&
                           (e.op == TZNTOp::Between || e.op == TZNTOp::In || e.op == TZNTOp::Like));
    if (compares && OwnColumn(e.left.get()) && e.left->type.IsCharacter())
      e.left->type.collation |= kCollationCaseInsensitive;
    if (e.left) CaseInsensitive(*e.left);
    if (e.right) CaseInsensitive(*e.right);
    for (auto& c : e.children)
      if (c) CaseInsensitive(*c);
  }

  // Table filters: `col = 'Sm*'` compares the characters before the first
  // '*', and a '*' in front compares none, which leaves IS NOT NULL. Only
  // where the row test walks itself (through AND, OR and NOT).
  void PartialCompares(TZNTExprToken& e) {
    if (IsAndOr(e)) {
      PartialCompares(*e.left);
      PartialCompares(*e.right);
      return;
    }
    if (IsNot(e)) {
      PartialCompares(*e.left);
      return;
    }
    if (!IsLogical(e, TZNTOp::Equal) && !IsLogical(e, TZNTOp::NotEqual)) return;
    if (!OwnColumn(e.left.get()) || !e.left->type.IsCharacter()) return;
    const TZNTExprToken& c = *e.right;
    if (c.kind != TZNTNodeKind::Constant || (c.flags & kNodeNullConstant) || !c.type.IsCharacter())
      return;
    const size_t star = c.text.find('*');
    if (star == std::string::npos) return;
    if (star > 0) {
      partial[&e] = static_cast<int>(star);
      return;
    }
    e.kind = TZNTNodeKind::ExtendedOperator;
    e.op = TZNTOp::IsNull;
    e.flags |= kNodeNegated;
    e.right.reset();
  }

  bool FindContains(const TZNTExprToken& e) const {
    if (IsAndOr(e)) return FindContains(*e.left) || FindContains(*e.right);
    if (IsNot(e)) return FindContains(*e.left);
    return IsContains(e);
  }

  void Prepare(bool table_filter) {
    TurnRound(*root);
    if (table_filter) {
      if (options.case_insensitive) CaseInsensitive(*root);
      if (!options.no_partial_compare) PartialCompares(*root);
    }
    walk_rows = !partial.empty() || FindContains(*root);
    TZNTExprEvaluator::PrepareValues(*root);
    // A row scan reads only the columns the condition names.
    every_column = !ZNTNamedColumns(*root, entry, wanted);
  }

  bool ReadRow(uint32_t r) {
    return table.ReadColumnsInScope(r, buffer, every_column ? nullptr : &wanted);
  }

  // --- Planning ------------------------------------------------------------

  int PartialLength(const TZNTExprToken& e) const {
    auto it = partial.find(&e);
    return it == partial.end() ? 0 : it->second;
  }

  // The index answering leaf `e`: a text index on its column for CONTAINS,
  // otherwise the first other index led by the column under the leaf's
  // collation; -1 for none.
  int LeafIndex(const TZNTExprToken& e) const {
    const size_t column = static_cast<size_t>(e.left->bound_column);
    const TZNTDataType& type = e.left->type;
    const auto& specs = table.IndexSpecs();
    for (size_t i = 0; i < specs.size(); ++i) {
      const std::vector<size_t>& positions = table.IndexColumnPositions(i);
      if (positions.empty() || positions[0] != column) continue;
      if (IsContains(e) != specs[i].IsText()) continue;
      if (!specs[i].IsText() && type.IsCharacter() &&
          specs[i].columns[0].type.collation != type.collation)
        continue;
      return static_cast<int>(i);
    }
    return -1;
  }

  bool IsContains2(const TZNTFilterPlanNode& n) const {
    return !n.first && n.level == 2 && IsContains(*n.expr);
  }

  // The best conjunct's level in an AND chain, for ordering without
  // estimates.
  static int BestLevel(const TZNTFilterPlanNode& n) {
    if (n.first && IsLogical(*n.expr, TZNTOp::And))
      return std::max(BestLevel(*n.first), BestLevel(*n.second));
    return n.level;
  }

  void RowScanEstimate(TZNTFilterPlanNode& n, int64_t rows) const {
    n.count = rows;
    n.cost = rows * row_size;
  }

  std::unique_ptr<TZNTFilterPlanNode> Build(TZNTExprToken& e) {
    auto n = std::make_unique<TZNTFilterPlanNode>();
    n->expr = &e;
    if (IsAndOr(e)) {
      n->first = Build(*e.left);
      n->second = Build(*e.right);
      Combine(*n);
      return n;
    }
    n->label = table.Name();
    n->partial_length = PartialLength(e);
    if (IsLeaf(e)) {
      const int index = LeafIndex(e);
      if (index >= 0) {
        n->level = 2;
        n->index = index;
        n->label = table.Name() + "." + table.IndexSpecs()[static_cast<size_t>(index)].name;
      }
    }
    if (options.estimates) {
      if (n->level == 2 && !IsContains(e)) {
        TIndexWalk walk(table, static_cast<size_t>(n->index));
        n->count = EstimateKeys(*n, walk);
        n->cost = n->count * walk.EntryBytes();
      } else {
        // CONTAINS reads the rows as well: the text index is not kept.
        RowScanEstimate(*n, input_rows);
      }
    }
    return n;
  }

  // Levels, estimates and, for AND, the order of the sides and the cost
  // rewrite.
  void Combine(TZNTFilterPlanNode& n) const {
    const bool is_and = IsLogical(*n.expr, TZNTOp::And);
    if (is_and) {
      const bool swap = options.estimates ? n.second->cost < n.first->cost
                                          : BestLevel(*n.second) > BestLevel(*n.first);
      if (swap) std::swap(n.first, n.second);
    }
    TZNTFilterPlanNode& a = *n.first;
    TZNTFilterPlanNode& b = *n.second;
    bool rewritten = false;
    if (is_and && options.estimates && !IsContains(*a.expr) && !IsContains(*b.expr) &&
        a.count * row_size < b.cost) {
      // Reading the rows the cheaper side leaves is cheaper than answering
      // the other side on its own.
      b.level = 0;
      b.index = -1;
      b.label = table.Name();
      RowScanEstimate(b, a.count);
      rewritten = true;
    }
    if (is_and) {
      n.level = a.level == 2 && b.level == 2 ? 2 : (a.level == 0 && b.level == 0 ? 0 : 1);
    } else if (a.level == 2 && b.level == 2) {
      n.level = 2;
    } else if ((a.level == 1 && b.level == 1) || IsContains2(a) || IsContains2(b)) {
      n.level = 1;
    } else {
      n.level = 0;
    }
    if (n.level == 0)
      n.label = table.Name();
    else if (a.level == b.level && a.label == b.label)
      n.label = a.label;
    else
      n.label.clear();
    if (!options.estimates) return;
    if (rewritten) {
      n.count = a.count;
      n.cost = a.cost + b.cost;
    } else if (is_and) {
      n.count = std::min(a.count, b.count);
      n.cost = std::min(a.cost, b.cost);
    } else {
      n.count = std::max(a.count, b.count);
      n.cost = std::max(a.cost, b.cost);
    }
  }

  // The operand values of a level-2 leaf as the key ranges it selects.
  // Operands are evaluated now: they may name other tables' current rows.
  TLeafKeys LeafKeys(TZNTExprToken& e) {
    TLeafKeys keys;
    const bool negated = e.flags & kNodeNegated;
    auto add = [&](const TZNTValue* low, bool low_in, const TZNTValue* high, bool high_in) {
      keys.ranges.push_back({low, low_in, high, high_in, false});
    };
    if (e.kind == TZNTNodeKind::BinaryOperator) {
      const TZNTValue& v = evaluator.Evaluate(*e.right);
      if (v.IsNull()) return keys;
      switch (e.op) {
        case TZNTOp::Equal: add(&v, true, &v, true); break;
        case TZNTOp::NotEqual:
          add(nullptr, true, &v, false);
          add(&v, false, nullptr, true);
          break;
        case TZNTOp::Less: add(nullptr, true, &v, false); break;
        case TZNTOp::LessEqual: add(nullptr, true, &v, true); break;
        case TZNTOp::Greater: add(&v, false, nullptr, true); break;
        case TZNTOp::GreaterEqual: add(&v, true, nullptr, true); break;
        default: assert(false && "not a comparison");
      }
      return keys;
    }
    switch (e.op) {
      case TZNTOp::Between: {
        const TZNTValue& low = evaluator.Evaluate(*e.Child(0));
        const TZNTValue& high = evaluator.Evaluate(*e.Child(1));
        if (low.IsNull() || high.IsNull()) break;
        if (!negated) {
          add(&low, true, &high, true);
        } else {
          add(nullptr, true, &low, false);
          add(&high, false, nullptr, true);
        }
        break;
      }
      case TZNTOp::In:
        if (negated) {
          keys.mode = TLeafKeys::Mode::NotIn;
          break;
        }
        for (auto& item : e.right->children) {
          const TZNTValue& v = evaluator.Evaluate(*item);
          if (!v.IsNull()) add(&v, true, &v, true);
        }
        break;
      case TZNTOp::Like: keys.mode = TLeafKeys::Mode::Like; break;
      case TZNTOp::IsNull:
        if (negated) add(nullptr, true, nullptr, true);
        else keys.ranges.push_back({nullptr, true, nullptr, true, true});
        break;
      default: assert(false && "not an index leaf");
    }
    return keys;
  }

  static size_t Prefix(const TZNTFilterPlanNode& n) {
    return n.partial_length > 0 ? static_cast<size_t>(n.partial_length) : kWhole;
  }

  int64_t EstimateKeys(const TZNTFilterPlanNode& n, TIndexWalk& walk) {
    try {
      TLeafKeys keys = LeafKeys(*n.expr);
      if (keys.mode != TLeafKeys::Mode::Ranges) return walk.Keys();
      int64_t sum = 0;
      for (const TValueRange& r : keys.ranges) {
        TBound start, end;
        walk.Bounds(r, Prefix(n), start, end);
        sum += walk.Count(start, end);
      }
      return std::min(sum, walk.Keys());
    } catch (const EZNTException&) {
      // A value not known yet, or one that does not convert: the evaluation
      // reports it; the estimate assumes every key.
      return walk.Keys();
    }
  }

  // --- Evaluation ----------------------------------------------------------

  // The condition for the current row, walking AND, OR and NOT itself where
  // partial comparisons or CONTAINS need it.
  TZNTTruth ExprTruth(TZNTExprToken& e) {
    if (!walk_rows) return evaluator.Truth(e);
    if (IsLogical(e, TZNTOp::And)) {
      const TZNTTruth l = ExprTruth(*e.left);
      return l == TZNTTruth::False ? l : TruthAnd(l, ExprTruth(*e.right));
    }
    if (IsLogical(e, TZNTOp::Or)) {
      const TZNTTruth l = ExprTruth(*e.left);
      return l == TZNTTruth::True ? l : TruthOr(l, ExprTruth(*e.right));
    }
    if (IsNot(e)) return TruthNot(ExprTruth(*e.left));
    if (const int length = PartialLength(e); length > 0) {
      const TZNTValue& l = evaluator.Evaluate(*e.left);
      const TZNTValue& r = evaluator.Evaluate(*e.right);
      if (l.IsNull() || r.IsNull()) return TZNTTruth::Null;
      const int c = CompareValuesCollated(l, r, e.left->type.collation, static_cast<size_t>(length));
      return TruthFrom(e.op == TZNTOp::Equal ? c == 0 : c != 0);
    }
    if (IsContains(e)) {
      const TZNTValue& text = evaluator.Evaluate(*e.left);
      const TZNTValue& words = evaluator.Evaluate(*e.right);
      if (text.IsNull() || words.IsNull()) return TZNTTruth::Null;
      const TZNTTruth t =
          TruthFrom(ContainsWords(text.AsString(), words.AsString(), e.left->type.collation));
      return (e.flags & kNodeNegated) ? TruthNot(t) : t;
    }
    return evaluator.Truth(e);
  }

  // The planned condition for the current row, AND chains in plan order.
  TZNTTruth RowTruth(const TZNTFilterPlanNode& n) {
    if (!n.first) return ExprTruth(*n.expr);
    const TZNTTruth l = RowTruth(*n.first);
    if (IsLogical(*n.expr, TZNTOp::And))
      return l == TZNTTruth::False ? l : TruthAnd(l, RowTruth(*n.second));
    return l == TZNTTruth::True ? l : TruthOr(l, RowTruth(*n.second));
  }

  // The rows of `in` for which `n` is TRUE, reading each of them; a
  // condition without a column of the table is evaluated once.
  void RowScan(const TZNTFilterPlanNode& n, const TZNTBitmap& in, TZNTBitmap& out) {
    out = TZNTBitmap(in.Size());
    if (!HasOwnColumn(*n.expr)) {
      row = nullptr;
      if (RowTruth(n) == TZNTTruth::True) out = in;
      return;
    }
    if (buffer.Count() == 0) buffer = table.NewRow();
    struct TReset {
      const TZNTValues*& row;
      ~TReset() { row = nullptr; }
    } reset{row};
    for (uint32_t r = in.First(); r != TZNTBitmap::kNone; r = in.Next(r)) {
      if (!ReadRow(r)) continue;
      row = &buffer;
      ++evaluations;
      if (RowTruth(n) == TZNTTruth::True) out.Set(r);
    }
  }

  // A level-2 leaf from its index alone: the keys it selects, kept when
  // their row is in `in`.
  void IndexLeaf(const TZNTFilterPlanNode& n, const TZNTBitmap& in, TZNTBitmap& out) {
    out = TZNTBitmap(in.Size());
    TZNTExprToken& e = *n.expr;
    TIndexWalk walk(table, static_cast<size_t>(n.index));
    TZNTIndexNavigator& nav = walk.Nav();
    TLeafKeys keys = LeafKeys(e);
    auto keep = [&] {
      const uint32_t r = nav.RowNumber();
      if (in.Test(r)) out.Set(r);
    };
    TBound start, end;
    if (keys.mode == TLeafKeys::Mode::Ranges) {
      for (const TValueRange& r : keys.ranges) {
        walk.Bounds(r, Prefix(n), start, end);
        walk.Walk(start, end, [&] {
          if (r.nulls || !nav.KeyValue(0).IsNull()) keep();
        });
      }
      return;
    }
    const uint32_t collation = e.left->type.collation;
    const bool negated = e.flags & kNodeNegated;
    walk.Bounds(TValueRange{}, kWhole, start, end);
    if (keys.mode == TLeafKeys::Mode::Like) {
      const TZNTValue& pattern = evaluator.Evaluate(*e.right);
      const TZNTValue* escape = e.Child(0) ? &evaluator.Evaluate(*e.Child(0)) : nullptr;
      if (pattern.IsNull() || (escape != nullptr && escape->IsNull())) return;
      const TZNTTruth wanted = negated ? TZNTTruth::False : TZNTTruth::True;
      walk.Walk(start, end, [&] {
        const TZNTValue& key = nav.KeyValue(0);
        if (!key.IsNull() && EvalLike(key, pattern, escape, collation) == wanted) keep();
      });
      return;
    }
    // NOT IN: the list in the key's type, NULL items left out as IN does.
    TZNTValues items;
    for (auto& item : e.right->children) {
      const TZNTValue& v = evaluator.Evaluate(*item);
      if (v.IsNull()) continue;
      items.AddContained(walk.Column().type, TZNTValueKind::Column, walk.Column().name, true)
          .Assign(v);
    }
    walk.Walk(start, end, [&] {
      const TZNTValue& key = nav.KeyValue(0);
      if (key.IsNull()) return;
      for (size_t i = 0; i < items.Count(); ++i)
        if (CompareValuesCollated(key, items[i], collation) == 0) return;
      keep();
    });
  }

  // The row scan that ends the condition's AND chain, when it reads columns
  // of the row: the rows it would read are the ones that reach it.
  const TZNTFilterPlanNode* TrailingRowScan(const TZNTFilterPlanNode& n) const {
    if (n.level == 0 && !(!n.first && IsContains(*n.expr)))
      return HasOwnColumn(*n.expr) ? &n : nullptr;
    if (n.first && IsLogical(*n.expr, TZNTOp::And)) return TrailingRowScan(*n.second);
    return nullptr;
  }

  // The column-to-value key of a grouped equality, when `e` is one: an
  // integer or date column against a value from outside the table, whose
  // equality is that of their numbers.
  static bool GroupKey(const TZNTValue& v, TZNTTypeClass cls, int64_t& key) {
    if (v.IsNull() || TypeClassOf(v.DataType()) != cls) return false;
    key = cls == TZNTTypeClass::Date ? v.AsTimestamp() : v.AsBigInt();
    return true;
  }
  bool Groupable(const TZNTExprToken& e) const {
    if (e.kind != TZNTNodeKind::BinaryOperator || e.op != TZNTOp::Equal ||
        !OwnColumn(e.left.get()) || !e.right || HasOwnColumn(*e.right) || PartialLength(e) > 0)
      return false;
    const TZNTTypeClass cls = TypeClassOf(e.left->type);
    return cls == TZNTTypeClass::Integer || cls == TZNTTypeClass::Date;
  }

  // A leaf `column = value` whose value comes from the enclosing statement's
  // row, as a join condition does, is tested again for every row of the
  // tables before it, each time reading the same rows. From its second test
  // over the same rows of an unchanged table (its first, for a filter the
  // caller says is repeated), the rows are read once more and grouped by the
  // column's value, and every later test looks its value up. False, for a
  // row scan, until then or when the value has another type (a DECIMAL
  // against an INTEGER column compares by its scaled value).
  bool Grouped(const TZNTFilterPlanNode& n, const TZNTBitmap& in, TZNTBitmap& out) {
    if (n.first || in.Count() > kMostGroupedRows || !Groupable(*n.expr)) return false;
    TZNTExprToken& e = *n.expr;
    TGroupedRows& g = grouped[&n];
    const int64_t counter = table.ChangeCounter();
    if (g.counter != counter || !(g.over == in)) {
      g = TGroupedRows{};
      g.over = in;
      g.counter = counter;
      if (!options.repeated) return false;
    }
    const TZNTTypeClass cls = TypeClassOf(e.left->type);
    if (!g.built) {
      if (buffer.Count() == 0) buffer = table.NewRow();
      const size_t column = static_cast<size_t>(e.left->bound_column);
      for (uint32_t r = in.First(); r != TZNTBitmap::kNone; r = in.Next(r)) {
        if (!ReadRow(r)) continue;
        ++evaluations;
        int64_t key = 0;
        if (GroupKey(buffer[column], cls, key)) g.rows[key].push_back(r);
      }
      g.built = true;
    }
    row = nullptr;
    int64_t key = 0;
    const TZNTValue& v = evaluator.Evaluate(*e.right);
    if (!v.IsNull() && !GroupKey(v, cls, key)) return false;
    out = TZNTBitmap(in.Size());
    if (v.IsNull()) return true;
    if (auto it = g.rows.find(key); it != g.rows.end())
      for (uint32_t r : it->second) out.Set(r);
    return true;
  }

  // The rows of `in` that `n` admits.
  void Eval(const TZNTFilterPlanNode& n, const TZNTBitmap& in, TZNTBitmap& out) {
    if (&n == skipped) {
      out = in;
      return;
    }
    if (n.level == 0 || (!n.first && IsContains(*n.expr))) {
      if (!Grouped(n, in, out)) RowScan(n, in, out);
      return;
    }
    if (!n.first) {
      IndexLeaf(n, in, out);
      return;
    }
    TZNTBitmap a;
    Eval(*n.first, in, a);
    if (IsLogical(*n.expr, TZNTOp::And)) {
      Eval(*n.second, a, out);
      return;
    }
    // The second side only decides the rows the first did not admit.
    TZNTBitmap rest = in;
    rest.AndNot(a);
    Eval(*n.second, rest, out);
    out.Or(a);
  }

  // --- Plan text -----------------------------------------------------------

  std::string Annotation(const TZNTFilterPlanNode& n) const {
    const bool index = n.level == 2;
    std::string s = index ? " [Index scan (" : " [Row scan (";
    s += n.label;
    if (options.estimates) {
      s += index ? "):, " : "): ";
      s += std::to_string(n.count) + (index ? " keys, " : " rows, ");
      s += std::to_string(n.cost) + " bytes estimated cost]";
    } else {
      s += ")]";
    }
    return s;
  }

  std::string Text(const TZNTFilterPlanNode& n, bool annotate) const {
    if (!n.first) {
      std::string s = TZNTExprBuilder().Render(*n.expr);
      if (annotate) s += Annotation(n);
      if (n.partial_length > 0)
        s += " [Partial length match on " + std::to_string(n.partial_length) + " char(s)]";
      return s;
    }
    // A row scan of the whole node, or both sides answered by one index:
    // one annotation after the pair.
    const bool single = annotate && (n.level == 0 || (n.level == 2 && !n.label.empty()));
    const bool paren = n.expr->flags & kNodeParenthesised;
    std::string s = paren ? "(" : "";
    s += Text(*n.first, annotate && !single);
    s += IsLogical(*n.expr, TZNTOp::And) ? " AND " : " OR ";
    s += Text(*n.second, annotate && !single);
    if (paren) s += ")";
    if (single) s += Annotation(n);
    return s;
  }

  TZNTTableManager& table;
  TZNTFilterOptions options;
  int entry;
  TZNTRowContext* outer;
  uint64_t& evaluations;
  TZNTExprEvaluator evaluator;
  std::unique_ptr<TZNTCompiledExpr> compiled;  // table filters own their condition
  TZNTExprToken* root = nullptr;
  // Partial comparisons by node, with the characters they compare.
  std::unordered_map<const TZNTExprToken*, int> partial;
  // Whether row tests walk the condition themselves (partial comparisons,
  // CONTAINS) rather than leave it all to the evaluator.
  bool walk_rows = false;
  const TZNTValues* row = nullptr;  // the row being tested
  // The row scan left to the caller by EvaluateDeferringRowScan (null when
  // there is none), and the node Eval passes over while it does so.
  const TZNTFilterPlanNode* deferred = nullptr;
  const TZNTFilterPlanNode* skipped = nullptr;
  TZNTValues buffer;
  // The columns a row scan reads into `buffer` (see ZNTNamedColumns).
  bool every_column = false;
  std::vector<bool> wanted;
  int64_t row_size = 0;
  int64_t input_rows = 0;  // rows admitted before the filter, for estimates
  int64_t last_input = -1;
  // Equality leaves answered by looking their value up (see Grouped), by
  // plan node: the plan is rebuilt with these cleared.
  std::unordered_map<const TZNTFilterPlanNode*, TGroupedRows> grouped;
};

// ---------------------------------------------------------------------------
// TZNTExprFilter

TZNTExprFilter::TZNTExprFilter(TZNTTableManager& table, std::string_view text,
                               const TZNTFilterOptions& options)
    : TZNTLocalFilter(table),
      impl_(std::make_unique<TImpl>(table, options, 0, nullptr, row_evaluations_)) {
  TZNTParseOptions parse;
  parse.subqueries = false;
  parse.parameters = false;
  parse.database_qualifiers = false;
  parse.schema_qualifiers = false;
  parse.user_functions = false;
  impl_->compiled =
      std::make_unique<TZNTCompiledExpr>(TZNTCompiledExpr::Entry::Expression, "filter", parse);
  impl_->compiled->SetSource(std::string(text));
  try {
    // Only the table's own columns can be named: no other table is known.
    TZNTMemoryBindCatalog catalog;
    impl_->compiled->Prepare(catalog, &table.Table());
    // A condition, as the binder words its type errors.
    const TZNTExprToken& root = *impl_->compiled->Root();
    if (root.type.code != TZNTTypeCode::Boolean && root.type.code != TZNTTypeCode::Unknown) {
      const std::string expected =
          AcceptableTypesText({TZNTDataType::Of(TZNTTypeCode::Boolean)});
      RaiseZNTError(err::Filter,
                    {ZNTErrorText(err::Compile, {"filter", std::to_string(root.line),
                                                 std::to_string(root.column),
                                                 "Expected " + expected + " but instead found " +
                                                     std::string(text)})});
    }
  } catch (const EZNTException& e) {
    if (e.ErrorCode() == err::Filter) throw;
    RaiseZNTError(err::Filter, {e.ErrorMessage()});
  }
  impl_->root = impl_->compiled->Root();
  impl_->Prepare(true);
  BuildPlan();
}

TZNTExprFilter::TZNTExprFilter(TZNTTableManager& table, TZNTExprToken& condition, int entry,
                               TZNTRowContext* outer, const TZNTFilterOptions& options)
    : TZNTLocalFilter(table),
      impl_(std::make_unique<TImpl>(table, options, entry, outer, row_evaluations_)) {
  impl_->root = &condition;
  impl_->Prepare(false);
  BuildPlan();
}

TZNTExprFilter::~TZNTExprFilter() = default;

void TZNTExprFilter::BuildPlan() {
  TImpl& m = *impl_;
  m.deferred = nullptr;  // a node of the plan being replaced
  m.grouped.clear();
  if (!m.options.estimates) {
    plan_ = m.Build(*m.root);
    return;
  }
  TZNTTableManager::TReadScope scope(table_);
  m.row_size = table_.RowSize();
  m.input_rows = m.last_input >= 0 ? m.last_input : table_.Rows().RowCount();
  plan_ = m.Build(*m.root);
}

void TZNTExprFilter::Replan() { BuildPlan(); }

void TZNTExprFilter::Evaluate(const TZNTBitmap& input) {
  impl_->deferred = nullptr;
  impl_->last_input = input.Count();
  TZNTBitmap out;
  impl_->Eval(*plan_, input, out);
  out.Resize(input.Size());
  rows_ = std::move(out);
}

bool TZNTExprFilter::EvaluateDeferringRowScan(const TZNTBitmap& input) {
  TImpl& m = *impl_;
  const TZNTFilterPlanNode* tail = m.TrailingRowScan(*plan_);
  m.skipped = tail;
  try {
    Evaluate(input);
  } catch (...) {
    m.skipped = nullptr;
    throw;
  }
  m.skipped = nullptr;
  m.deferred = tail;
  return tail != nullptr;
}

bool TZNTExprFilter::AdmitsDeferred(const TZNTValues& row) {
  TImpl& m = *impl_;
  assert(m.deferred != nullptr && "no row scan was left to the caller");
  m.row = &row;
  ++row_evaluations_;
  TZNTTruth t;
  try {
    t = m.RowTruth(*m.deferred);
  } catch (...) {
    m.row = nullptr;
    throw;
  }
  m.row = nullptr;
  return t == TZNTTruth::True;
}

bool TZNTExprFilter::AdmitsRow(uint32_t /*row_number*/, const TZNTValues& row) {
  TImpl& m = *impl_;
  m.row = &row;
  ++row_evaluations_;
  TZNTTruth t;
  try {
    t = m.RowTruth(*plan_);
  } catch (...) {
    m.row = nullptr;
    throw;
  }
  m.row = nullptr;
  return t == TZNTTruth::True;
}

std::string TZNTExprFilter::PlanText() const { return impl_->Text(*plan_, true); }

bool ZNTNamedColumns(const TZNTExprToken& e, int entry, std::vector<bool>& wanted,
                     const TZNTExprToken* own) {
  if (e.kind == TZNTNodeKind::Query && &e != own) return false;
  if (e.kind == TZNTNodeKind::ColumnReference && e.bound_depth == 0 &&
      !(e.flags & (kNodeNewRow | kNodeOldRow)) && e.bound_entry != -2) {
    // -2 names a result column; below 0 otherwise, an entry not placed.
    if (e.bound_entry < 0) return false;
    if (e.bound_entry == entry) {
      if ((e.flags & kNodeWildcard) || e.bound_column < 0) return false;
      const auto column = static_cast<size_t>(e.bound_column);
      if (wanted.size() <= column) wanted.resize(column + 1, false);
      wanted[column] = true;
    }
  }
  if (e.left && !ZNTNamedColumns(*e.left, entry, wanted, own)) return false;
  if (e.right && !ZNTNamedColumns(*e.right, entry, wanted, own)) return false;
  for (const auto& c : e.children)
    if (c && !ZNTNamedColumns(*c, entry, wanted, own)) return false;
  return true;
}

void ZNTFilterInput(TZNTTableManager& table, const TZNTLocalFilter* first, TZNTBitmap& out) {
  if (first != nullptr && first->AdmitsIndexedRowsOnly())
    table.AllRowNumbers(out);
  else
    table.LiveRows(out);
}

bool TZNTExprFilter::AdmitsIndexedRowsOnly() const {
  auto indexed = [](const auto& self, const TZNTFilterPlanNode& n) -> bool {
    if (!n.first) return n.level == 2 && !IsContains(*n.expr);
    if (IsLogical(*n.expr, TZNTOp::And)) return self(self, *n.first);
    return self(self, *n.first) && self(self, *n.second);
  };
  return indexed(indexed, *plan_);
}

// ---------------------------------------------------------------------------
// TZNTRangeFilter

namespace {

// `values` as the leading key columns of index `index`, encoded.
TZNTIndexKeyValue EncodeIndexKey(TZNTTableManager& table, size_t index, const TZNTValues& values) {
  TZNTIndexManager& mgr = table.IndexManager();
  mgr.SelectIndex(index);
  TZNTIndexKeyValue key;
  mgr.EncodeKey(values, 0, key);
  return key;
}

}  // namespace

void TZNTRangeFilter::SetRange(size_t index, const TZNTValues& start, const TZNTValues& end) {
  assert(index < table_.IndexCount() && !table_.IndexSpecs()[index].IsText());
  const std::vector<TZNTTableKeyColumn>& columns = table_.IndexSpecs()[index].columns;
  assert(start.Count() <= columns.size() && end.Count() <= columns.size());
  // Converted once, here, so that a value of the wrong kind fails at once.
  TZNTValues s, e;
  for (size_t i = 0; i < start.Count(); ++i)
    s.AddContained(columns[i].type, TZNTValueKind::Column, columns[i].name, true).Assign(start[i]);
  for (size_t i = 0; i < end.Count(); ++i)
    e.AddContained(columns[i].type, TZNTValueKind::Column, columns[i].name, true).Assign(end[i]);
  index_ = index;
  start_ = std::move(s);
  end_ = std::move(e);
}

void TZNTRangeFilter::Evaluate(const TZNTBitmap& input) {
  TZNTIndexNavigator nav(table_.IndexManager(), index_, &table_.Rows());
  nav.SetRange(EncodeIndexKey(table_, index_, start_), EncodeIndexKey(table_, index_, end_));
  TZNTBitmap out(input.Size());
  for (bool more = nav.First(); more; more = nav.Next()) {
    const uint32_t r = nav.RowNumber();
    if (input.Test(r)) out.Set(r);
  }
  rows_ = std::move(out);
}

bool TZNTRangeFilter::AdmitsRow(uint32_t /*row_number*/, const TZNTValues& row) {
  const std::vector<TZNTTableKeyColumn>& columns = table_.IndexSpecs()[index_].columns;
  const std::vector<size_t>& positions = table_.IndexColumnPositions(index_);
  TZNTValues key;
  for (size_t i = 0; i < positions.size(); ++i)
    key.AddContained(columns[i].type).Assign(row[positions[i]]);
  const TZNTIndexKeyValue k = EncodeIndexKey(table_, index_, key);
  const TZNTIndexKeyValue s = EncodeIndexKey(table_, index_, start_);
  const TZNTIndexKeyValue e = EncodeIndexKey(table_, index_, end_);
  TZNTIndexManager& mgr = table_.IndexManager();
  mgr.SelectIndex(index_);
  return mgr.CompareKeys(k.key.data(), s.key.data(), s.columns) >= 0 &&
         mgr.CompareKeys(k.key.data(), e.key.data(), e.columns) <= 0;
}

// ---------------------------------------------------------------------------
// TZNTSequenceRangeFilter

void TZNTSequenceRangeFilter::SetRange(int index, uint32_t first, uint32_t last) {
  assert(index < static_cast<int>(table_.IndexCount()));
  assert(index < 0 || !table_.IndexSpecs()[static_cast<size_t>(index)].IsText());
  index_ = index;
  first_ = std::max<uint32_t>(first, 1);
  last_ = last;
}

void TZNTSequenceRangeFilter::Evaluate(const TZNTBitmap& input) {
  TZNTBitmap out(input.Size());
  uint32_t position = 0;
  // Counts the admitted rows in order; false once past the last position.
  auto take = [&](uint32_t r) {
    if (!input.Test(r)) return true;
    if (++position > last_) return false;
    if (position >= first_) out.Set(r);
    return true;
  };
  if (index_ < 0) {
    for (uint32_t r = input.First(); r != TZNTBitmap::kNone && take(r); r = input.Next(r)) {
    }
  } else {
    TZNTIndexNavigator nav(table_.IndexManager(), static_cast<size_t>(index_), &table_.Rows());
    for (bool more = nav.First(); more && take(nav.RowNumber()); more = nav.Next()) {
    }
  }
  rows_ = std::move(out);
}

bool TZNTSequenceRangeFilter::AdmitsRow(uint32_t row_number, const TZNTValues& /*row*/) {
  // A row's position depends on every other row: the last evaluation decides.
  return rows_.Test(row_number);
}

}  // namespace znt
