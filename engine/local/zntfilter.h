// Condition filters: a search condition over one table turned into the set
// of the table's rows that satisfy it. Each leaf of the condition is answered
// from an index (level 2) or by reading rows (level 0); AND and OR combine
// the answers as set operations, the cheapest conjunct first. Filters serve
// the filter expressions of table cursors and the conditions of statements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "local/zntbitmap.h"
#include "sql/zntbind.h"
#include "sql/zntexpr.h"
#include "sql/zntvalue.h"

namespace znt {

class TZNTTableManager;
class TZNTRowContext;

// A filter of one table: the rows it admits, computed from the rows admitted
// before it. Owned by its cursor (or statement); the table manager must
// outlive it.
class TZNTLocalFilter {
 public:
  explicit TZNTLocalFilter(TZNTTableManager& table) : table_(table) {}
  virtual ~TZNTLocalFilter() = default;
  TZNTLocalFilter(const TZNTLocalFilter&) = delete;
  TZNTLocalFilter& operator=(const TZNTLocalFilter&) = delete;

  TZNTTableManager& Table() const noexcept { return table_; }
  bool Active() const noexcept { return active_; }
  void SetActive(bool active) noexcept { active_ = active; }

  // The rows this filter admits, as its last Evaluate left them.
  const TZNTBitmap& Rows() const noexcept { return rows_; }
  TZNTBitmap& Rows() noexcept { return rows_; }

  // Computes Rows(): the rows of `input` (the rows admitted before this
  // filter, never containing a row that is not live) that the filter admits.
  // Runs inside a read scope of the table (TZNTTableManager::TReadScope).
  // Raises the evaluation errors of the condition and storage errors.
  virtual void Evaluate(const TZNTBitmap& input) = 0;
  // Whether the row `row` (one value per table column, __RowID first),
  // stored as row number `row_number`, satisfies the filter. Used for one
  // row at a time: a cursor's own change, a constrained cursor's check.
  virtual bool AdmitsRow(uint32_t row_number, const TZNTValues& row) = 0;
  // Whether every row Evaluate admits comes from an index's entries, which
  // are live rows whatever else the input holds: such a filter may start
  // from every row number rather than from the live rows, which cost a
  // walk of an index of their own.
  virtual bool AdmitsIndexedRowsOnly() const { return false; }

 protected:
  TZNTTableManager& table_;
  TZNTBitmap rows_;
  bool active_ = false;
};

// Within a read scope of `table`: the rows a chain of its filters starts
// from, `first` being the filter applied first (null for none). Every row
// number the row file has handed out when `first` admits indexed rows only,
// since index entries are live rows; otherwise the live rows, which are read
// from an index of their own.
void ZNTFilterInput(TZNTTableManager& table, const TZNTLocalFilter* first, TZNTBitmap& out);

// Marks in `wanted` (one entry a column) the columns of FROM entry `entry`
// at the level of `e` that `e` names, so that a row scan or a join reads
// only those. False when the whole row is wanted: a star over the entry, a
// reference this walk cannot place, or a query nested in `e` (it may name
// the row's columns from inside); `own` is the level's own query node, which
// does not count as nested.
bool ZNTNamedColumns(const TZNTExprToken& e, int entry, std::vector<bool>& wanted,
                     const TZNTExprToken* own = nullptr);

// How a condition filter is planned and evaluated.
struct TZNTFilterOptions {
  // Table filters: comparisons are made case-insensitive (collations
  // without _CI get it).
  bool case_insensitive = false;
  // Table filters: unless set, `col = 'Sm*'` compares the leading
  // characters before the first `*`, and `col = '*'` means IS NOT NULL.
  bool no_partial_compare = true;
  // Estimate counts and costs, and order AND chains by cost.
  bool estimates = false;
  // The filter is evaluated again for each row of the tables before it (a
  // join condition): an equality with a value from those rows groups the
  // table's rows by the column at its first test instead of its second.
  bool repeated = false;
};

// One node of a planned condition, with its annotations.
struct TZNTFilterPlanNode {
  TZNTExprToken* expr = nullptr;  // the condition node (not owned)
  // 0 rows must be read, 1 partially, 2 answered from an index.
  int level = 0;
  // Level 0: the table name; level 2: table name "." index name.
  std::string label;
  int64_t count = 0;  // rows to read (level 0) or keys to visit (level 2)
  int64_t cost = 0;   // bytes
  // Characters compared by a partial comparison; 0 for none.
  int partial_length = 0;
  // Level-2 leaves: the index position in the table; -1 otherwise.
  int index = -1;
  // AND and OR: their two sides, in evaluation order.
  std::unique_ptr<TZNTFilterPlanNode> first, second;
};

// A filter over a compiled condition bound to one table. The condition
// comes from expression text (a table filter, compiled here) or from a
// statement's condition node (a query filter, owned by the statement).
class TZNTExprFilter : public TZNTLocalFilter {
 public:
  // A table filter: compiles `text` against `table`'s columns as a filter
  // expression; err::Filter "A filter error occurred (%s)" with the compile
  // error's message when it does not compile.
  TZNTExprFilter(TZNTTableManager& table, std::string_view text, const TZNTFilterOptions& options);
  // A query filter over `condition` (bound, owned by the caller, which keeps
  // it alive): columns of other FROM entries than `entry` are constants
  // whose values come from `outer` (may be null when there are none).
  // Comparisons written constant first are turned round in the tree.
  TZNTExprFilter(TZNTTableManager& table, TZNTExprToken& condition, int entry,
                 TZNTRowContext* outer, const TZNTFilterOptions& options);
  ~TZNTExprFilter() override;

  void Evaluate(const TZNTBitmap& input) override;
  bool AdmitsRow(uint32_t row_number, const TZNTValues& row) override;

  // As Evaluate, but the row scan that ends the condition's AND chain (when
  // it reads the row's columns) is left out, for a caller that reads those
  // rows anyway: Rows() holds the rows that reach it, and AdmitsDeferred
  // tests each of them. False, and a complete Evaluate, when there is none.
  // The scan stays left out until the next call of either.
  bool EvaluateDeferringRowScan(const TZNTBitmap& input);
  // Whether `row` (as AdmitsRow has it) passes the row scan that
  // EvaluateDeferringRowScan left out; counted as a row evaluation.
  bool AdmitsDeferred(const TZNTValues& row);

  // The planned condition; valid after construction.
  const TZNTFilterPlanNode& Plan() const noexcept { return *plan_; }
  // Plans again (levels, estimates, order) for the table as it is now:
  // estimates count the rows and keys of the moment.
  void Replan();
  // The condition as SQL with its scan annotations, for plan texts.
  std::string PlanText() const;
  // An index leaf, an AND led by one, an OR of two.
  bool AdmitsIndexedRowsOnly() const override;
  // How many times a row was tested against the condition since creation:
  // what tests of the "answered from bitmaps" promise count.
  uint64_t RowEvaluations() const noexcept { return row_evaluations_; }

 private:
  struct TImpl;
  // Levels, labels, estimates and AND order over the prepared condition.
  void BuildPlan();
  std::unique_ptr<TImpl> impl_;
  std::unique_ptr<TZNTFilterPlanNode> plan_;
  uint64_t row_evaluations_ = 0;
};

// The filter of one FROM entry of a statement: the statement's condition
// node, planned against the entry's table. The statement owns the condition
// and keeps it (and `outer`) alive as long as the filter.
class TZNTQueryFilter : public TZNTExprFilter {
 public:
  // As TZNTExprFilter's condition constructor.
  TZNTQueryFilter(TZNTTableManager& table, TZNTExprToken& condition, int entry,
                  TZNTRowContext* outer, const TZNTFilterOptions& options)
      : TZNTExprFilter(table, condition, entry, outer, options) {}
};

// The built-in filter of an indexed cursor for "Set Range": the rows whose
// key in index `index` lies from `start` to `end` (each over its own given
// leading columns).
class TZNTRangeFilter : public TZNTLocalFilter {
 public:
  explicit TZNTRangeFilter(TZNTTableManager& table) : TZNTLocalFilter(table) {}
  // Sets the range; Evaluate then walks it.
  void SetRange(size_t index, const TZNTValues& start, const TZNTValues& end);
  void Evaluate(const TZNTBitmap& input) override;
  bool AdmitsRow(uint32_t row_number, const TZNTValues& row) override;
  bool AdmitsIndexedRowsOnly() const override { return true; }

 private:
  size_t index_ = 0;
  TZNTValues start_, end_;
};

// The built-in filter of an indexed cursor for "Set Sequence Range": the
// rows at positions `first` to `last` (from 1) among the rows admitted
// before it, in the order of index `index` (or physical order for -1).
class TZNTSequenceRangeFilter : public TZNTLocalFilter {
 public:
  explicit TZNTSequenceRangeFilter(TZNTTableManager& table) : TZNTLocalFilter(table) {}
  void SetRange(int index, uint32_t first, uint32_t last);
  void Evaluate(const TZNTBitmap& input) override;
  bool AdmitsRow(uint32_t row_number, const TZNTValues& row) override;

 private:
  int index_ = -1;
  uint32_t first_ = 0, last_ = 0;
};

}  // namespace znt
