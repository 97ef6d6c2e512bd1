// Routine blocks: the bodies of triggers run statement by statement. A block
// declares its variables, then runs SET assignments (to NEWROW columns and
// variables), the message and progress statements, nested blocks and the
// INSERT, UPDATE and DELETE statements written inside it. Also the chained
// row context that blocks and queries share. Nothing here knows statements,
// databases or sessions: what leaves a block goes to its TZNTRoutineHost, so
// the table manager below the statements can run trigger bodies too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/znteval.h"
#include "sql/zntexpr.h"
#include "sql/zntvalue.h"

namespace znt {

// A row context with an enclosing one: depth 0 is this context's own, every
// deeper level is asked of the enclosing context (correlated sub-queries,
// trigger rows seen from a routine). Parameters come from the statement.
class TZNTChainedRowContext : public TZNTRowContext {
 public:
  explicit TZNTChainedRowContext(TZNTRowContext* outer = nullptr) : outer_(outer) {}
  void SetOuter(TZNTRowContext* outer) noexcept { outer_ = outer; }
  TZNTRowContext* Outer() const noexcept { return outer_; }
  // The values of ? 1, 2, ...; not owned, may be null.
  void SetParameters(const TZNTValues* params) noexcept { params_ = params; }

  const TZNTValue& ColumnValue(int depth, int entry, int column) override;
  const TZNTValue& ParameterValue(int index) override;

  // Whether a column of an enclosing context was read since the last
  // ForgetOuterReads: a query that read none does not depend on the
  // enclosing row, whatever its text says.
  bool ReadOuterColumns() const noexcept { return read_outer_; }
  void ForgetOuterReads() noexcept { read_outer_ = false; }

 protected:
  // This context's own column (depth 0).
  virtual const TZNTValue& OwnColumn(int entry, int column) = 0;

 private:
  TZNTRowContext* outer_;
  const TZNTValues* params_ = nullptr;
  bool read_outer_ = false;
};

// Where a running block sends what leaves it: messages, progress and the
// data statements it contains.
class TZNTRoutineHost {
 public:
  virtual ~TZNTRoutineHost() = default;
  // SET LOG MESSAGE TO and SET STATUS MESSAGE TO.
  virtual void LogMessage(const std::string& text) = 0;
  virtual void StatusMessage(const std::string& text) = 0;
  // SET PROGRESS TO; a block cannot be stopped halfway, so no answer.
  virtual void Progress(int percent) = 0;
  // An INSERT, UPDATE or DELETE of the block, run with `context` as the
  // enclosing row context (the trigger's rows); returns the rows affected.
  virtual int64_t RunStatement(TZNTExprToken& statement, TZNTRowContext& context) = 0;
};

// The row context a block runs in: the trigger's NEWROW (assignable) and
// OLDROW, and the block's variables by their binder positions. Columns of
// queries and parameters come from the enclosing context.
class TZNTRoutineContext : public TZNTChainedRowContext {
 public:
  explicit TZNTRoutineContext(TZNTRowContext* outer = nullptr) : TZNTChainedRowContext(outer) {}
  // The trigger's rows (not owned; either may be null when the event has
  // none). NEWROW assignments change `new_row` in place.
  void SetRows(TZNTValues* new_row, TZNTValues* old_row) noexcept {
    new_row_ = new_row;
    old_row_ = old_row;
  }
  // The rows SetRows gave; null when the event has none.
  TZNTValues* NewRow() const noexcept { return new_row_; }
  TZNTValues* OldRow() const noexcept { return old_row_; }
  // Makes variable `index` a NULL value of `type` named `name` (a block's
  // declaration); the slots of sibling blocks reuse the same positions.
  TZNTValue& Declare(int index, const TZNTDataType& type, const std::string& name);
  // Forgets every variable (a new run of a body).
  void ClearVariables() noexcept { variables_.clear(); }

  // NEWROW or OLDROW column `column`; an enclosing routine's when this
  // context has no such row. err::Statement when there is none at all.
  TZNTValue& RowColumn(bool new_row, int column) override;
  // Variable `index`; err::Statement before its declaration ran.
  TZNTValue& Variable(int index) override;

 protected:
  // A block has no FROM entries of its own.
  const TZNTValue& OwnColumn(int entry, int column) override;

 private:
  TZNTValues* new_row_ = nullptr;
  TZNTValues* old_row_ = nullptr;
  std::vector<std::unique_ptr<TZNTContainedValue>> variables_;
};

// Runs the routine block `block` (RtBlock, bound): its declarations with
// their defaults, then its statements in order. Values are evaluated by
// `evaluator`, whose context must be `context`. Statements the engine cannot
// carry out in a block raise err::Statement naming their place. Errors of the
// statements pass on.
void ZNTRunRoutineBlock(TZNTExprToken& block, TZNTExprEvaluator& evaluator,
                        TZNTRoutineContext& context, TZNTRoutineHost& host);

}  // namespace znt
