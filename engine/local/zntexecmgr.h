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

#include "local/zntstmtmgr.h"
#include "sql/znteval.h"
#include "sql/zntexpr.h"
#include "sql/zntvalue.h"

namespace znt {

class TZNTLocalDatabaseManager;
class TZNTQueryManager;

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
  TZNTQueryManager& SubQuery(TZNTExprToken& query);

  TZNTRowContext* context_;
  TZNTLocalStatementManager& statement_;
  std::map<const TZNTExprToken*, std::unique_ptr<TZNTQueryManager>> subqueries_;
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
