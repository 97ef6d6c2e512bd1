// What every statement execution shares: the session's evaluator (session
// functions, parameters, sub-queries), the plan text and its layout, and the
// execution manager base of the query and data-change managers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "local/zntroutine.h"
#include "local/zntstmtmgr.h"
#include "sql/znteval.h"
#include "sql/zntexpr.h"
#include "sql/zntvalue.h"

namespace znt {

class TZNTLocalDatabaseManager;
class TZNTCursor;

// A sub-query as the evaluator runs it: executed, then read row by row from
// its result. The query manager implements it.
class TZNTSubQuery {
 public:
  virtual ~TZNTSubQuery() = default;
  // Executes (reusing the last result where it may); false when stopped.
  virtual bool Execute(bool plan_wanted) = 0;
  // The rows of the last result, its cursor (null before the first
  // execution) and column `i` of the cursor's current row.
  virtual int64_t RowCount() const noexcept = 0;
  virtual TZNTCursor* Result() const noexcept = 0;
  virtual const TZNTValue& Value(size_t i) const = 0;
};

// The sub-query `query` of `statement`'s tree over the enclosing `context`.
// Defined with the change managers (zntchangemgr.cpp), which stand above the
// query manager that makes it.
std::unique_ptr<TZNTSubQuery> ZNTNewSubQuery(TZNTLocalStatementManager& statement,
                                             TZNTExprToken& query, TZNTRowContext* context);

// The evaluator of a session's statements: the session functions
// (CURRENT_USER, CURRENT_DATABASE, ERRORCODE, ERRORMSG, ROWSAFFECTED) and the
// sub-queries of the tree, each run by a query manager of its own made on
// first use and kept for re-execution.
class TZNTLocalEvaluator : public TZNTExprEvaluator {
 public:
  // `statement` and `context` must outlive the evaluator.
  TZNTLocalEvaluator(TZNTRowContext& context, TZNTLocalStatementManager& statement);
  ~TZNTLocalEvaluator() override;

  TZNTLocalStatementManager& Statement() const noexcept { return statement_; }
  // The current error of an exception handler (ERRORCODE(), ERRORMSG()).
  void SetCurrentError(int32_t code, std::string message) {
    error_code_ = code;
    error_message_ = std::move(message);
  }
  void SetRowsAffected(int64_t rows) noexcept { rows_affected_ = rows; }
  // The row context sub-queries see as their enclosing one.
  TZNTRowContext& Context() const noexcept { return *context_; }

 protected:
  void SessionFunction(TZNTExprToken& node, TZNTValue& result) override;
  void ScalarQuery(TZNTExprToken& query, TZNTValue& result) override;
  TZNTTruth Exists(TZNTExprToken& query) override;
  TZNTTruth InQuery(const TZNTValue& x, TZNTExprToken& query, uint32_t collation) override;

 private:
  TZNTSubQuery& SubQuery(TZNTExprToken& query);

  TZNTRowContext* context_;
  TZNTLocalStatementManager& statement_;
  std::map<const TZNTExprToken*, std::unique_ptr<TZNTSubQuery>> subqueries_;
  int32_t error_code_ = 0;
  std::string error_message_;
  int64_t rows_affected_ = 0;
};

// The text of an execution plan: lines joined by CR LF, each wrapped at 80
// characters at a blank or a comma.
class TZNTPlanWriter {
 public:
  static constexpr size_t kWidth = 80;
  void Line(std::string_view text = {});
  // A heading, a line of "-" as long as it and a blank line.
  void Heading(std::string_view text);
  // A line of 80 "=".
  void Rule();
  // Text added as it stands (already laid out).
  void Raw(std::string_view text) { text_ += text; }
  const std::string& Text() const noexcept { return text_; }
  void Clear() noexcept { text_.clear(); }

 private:
  std::string text_;
};

// The plan's opening: rule, "SQL <kind> (Executed by Zentaro 2.02 Build 10)",
// the note, rule, the statement as rendered and a blank line. `kind` is
// "Query", "Insert", "Update" or "Delete".
void WritePlanHeader(TZNTPlanWriter& plan, std::string_view kind, const TZNTExprToken& statement);
// The plan's closing: rule, "<rows> row(s) <verb> in <secs> secs" (with "The
// execution was aborted, " before it when `aborted`), rule, blank line.
void WritePlanFooter(TZNTPlanWriter& plan, int64_t rows, std::string_view verb, int64_t ms,
                     bool aborted);
// Milliseconds as seconds in their shortest decimal text: 1500 -> "1.5".
std::string PlanSeconds(int64_t ms);

// The base of the query, insert, update and delete managers: the statement,
// its database, the plan text and the counts of the last execution.
class TZNTExecutionManager : public TZNTStatementRunner {
 public:
  explicit TZNTExecutionManager(TZNTLocalStatementManager& statement);
  ~TZNTExecutionManager() override;

  std::string PlanText() const override { return plan_.Text(); }
  int64_t RowCount() const noexcept { return rows_; }
  int64_t ElapsedMs() const noexcept { return elapsed_ms_; }
  TZNTLocalStatementManager& Statement() const noexcept { return statement_; }
  TZNTLocalDatabaseManager& Database() const;

 protected:
  TZNTLocalStatementManager& statement_;
  TZNTPlanWriter plan_;
  int64_t rows_ = 0;
  int64_t elapsed_ms_ = 0;
};

}  // namespace znt
