// INSERT, UPDATE and DELETE execution: each runs its statement through the
// table manager's row operations (triggers, generated values, constraint
// checks, index maintenance), a multi-row statement inside one statement
// transaction of its target table.
#pragma once

#include <cstdint>
#include <memory>

#include "local/zntexecmgr.h"

namespace znt {

// INSERT ... VALUES (one row) or INSERT ... query (every result row).
class TZNTInsertManager : public TZNTExecutionManager {
 public:
  // Prepares for `statement`'s INSERT tree; opens the target table.
  explicit TZNTInsertManager(TZNTLocalStatementManager& statement);
  ~TZNTInsertManager() override;
  // Inserts; returns the rows affected.
  int64_t Run(TZNTLocalStatementManager& statement) override;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// UPDATE ... SET ... [WHERE ...].
class TZNTUpdateManager : public TZNTExecutionManager {
 public:
  explicit TZNTUpdateManager(TZNTLocalStatementManager& statement);
  ~TZNTUpdateManager() override;
  int64_t Run(TZNTLocalStatementManager& statement) override;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// DELETE FROM ... [WHERE ...].
class TZNTDeleteManager : public TZNTExecutionManager {
 public:
  explicit TZNTDeleteManager(TZNTLocalStatementManager& statement);
  ~TZNTDeleteManager() override;
  int64_t Run(TZNTLocalStatementManager& statement) override;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// Runs an INSERT, UPDATE or DELETE statement node of a routine block for
// `statement` (the statement whose change fired the routine, or a statement
// made for the purpose), with `outer` answering the trigger rows. Returns the
// rows affected.
int64_t ZNTRunNestedChange(TZNTLocalStatementManager& statement, TZNTExprToken& node,
                           TZNTRowContext& outer);

}  // namespace znt
