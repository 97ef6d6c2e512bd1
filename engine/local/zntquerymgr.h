// SELECT execution: a bound query run inside a local session, handing back a
// cursor over its result. A result is either sensitive (a cursor on the one
// base table itself, its WHERE installed as the cursor's filter) or
// insensitive (rows generated into a temporary result table whose indexes
// group, remove duplicates and order). Conditions on single tables are
// filters over bitmaps; joins are nested loops over the FROM tables in
// written order; results are reused while no source table changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "local/zntexecmgr.h"

namespace znt {

class TZNTCursor;
class TZNTLocalCursor;
class TZNTTableManager;
class TZNTBaseTable;

// One SELECT (or one sub-query, or one operand of a set operation). Made when
// the statement is prepared (the source tables are opened then) and kept for
// every execution; freeing it closes what it opened.
class TZNTQueryManager : public TZNTExecutionManager, public TZNTSubQuery {
 public:
  // The query `query` (a Query node of `statement`'s tree, which must
  // outlive the manager). `outer` is the enclosing row context of a
  // sub-query (null for a statement). Opens the source tables; errors of
  // opening pass on.
  TZNTQueryManager(TZNTLocalStatementManager& statement, TZNTExprToken& query,
                   TZNTRowContext* outer, bool request_sensitive);
  ~TZNTQueryManager() override;

  // The statement manager's entry: executes with the statement's switches
  // and returns the number of result rows.
  int64_t Run(TZNTLocalStatementManager& statement) override;
  // Executes (generating or reusing the result); false when the progress
  // callback stopped it. The result cursor then stands on the first row.
  bool Execute(bool plan_wanted) override;

  // The result cursor of the last execution; null before the first.
  TZNTCursor* Result() const noexcept override;
  int64_t RowCount() const noexcept override { return rows_; }
  // Hands the result cursor over to the caller (a dataset); the manager
  // makes a new one at its next execution.
  std::unique_ptr<TZNTCursor> TakeResult() override;
  bool Sensitive() const noexcept { return sensitive_; }
  // Whether the last result depended on more than its tables: on columns of
  // an enclosing row it read, or on the statement's parameters. Such a
  // result is made afresh at every execution; any other is reused while its
  // tables are unchanged.
  bool DependsOnEnclosingValues() const noexcept;

  // The result's visible columns: count, names, and the value of column `i`
  // of the result cursor's current row.
  size_t ColumnCount() const noexcept { return visible_columns_; }
  const std::string& ColumnName(size_t i) const { return column_names_[i]; }
  const TZNTDataType& ColumnType(size_t i) const;
  const TZNTValue& Value(size_t i) const override;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
  bool sensitive_ = false;
  size_t visible_columns_ = 0;
  std::vector<std::string> column_names_;
};

}  // namespace znt
