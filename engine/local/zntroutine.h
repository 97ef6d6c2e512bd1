// Routine blocks: the bodies of triggers run statement by statement. A block
// declares its variables, then runs SET assignments (to NEWROW columns and
// variables), the message and progress statements, nested blocks and the
// INSERT, UPDATE and DELETE statements written inside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "local/zntexecmgr.h"
#include "sql/znteval.h"
#include "sql/zntexpr.h"
#include "sql/zntvalue.h"

namespace znt {

class TZNTLocalStatementManager;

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
  // context has no such row. Error 900 when there is none at all.
  TZNTValue& RowColumn(bool new_row, int column) override;
  // Variable `index`; error 900 before its declaration ran.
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
// carry out in a block raise error 900 naming their place. Errors of the
// statements pass on.
void ZNTRunRoutineBlock(TZNTExprToken& block, TZNTExprEvaluator& evaluator,
                        TZNTRoutineContext& context, TZNTRoutineHost& host);

// Runs an INSERT, UPDATE or DELETE statement node of a routine block for
// `statement` (the statement whose change fired the routine, or a statement
// made for the purpose), with `outer` answering the trigger rows. Returns the
// rows affected. Defined with the change managers.
int64_t ZNTRunNestedChange(TZNTLocalStatementManager& statement, TZNTExprToken& node,
                           TZNTRowContext& outer);

}  // namespace znt
