// A prepared statement: its text parsed and bound against one database's
// catalog, the kind it turned out to be, and how it runs. SELECT, INSERT,
// UPDATE and DELETE run through a TZNTStatementRunner made at preparation;
// the metadata statements (CREATE DATABASE, TABLE, INDEX, TRIGGER) are only
// validated when prepared and carried out by the session or database manager
// when executed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql/zntexpr.h"
#include "sql/zntvalue.h"

namespace znt {

class TZNTLocalDatabaseManager;
class TZNTLocalStatementManager;
class TZNTCursor;

// What a statement is, decided by its first words.
enum class TZNTStatementKind {
  Select,
  Insert,
  Update,
  Delete,
  CreateDatabase,
  CreateTable,
  CreateIndex,
  CreateTrigger,
};

// "SELECT statement", "CREATE TABLE statement" ...: how status messages name a
// statement of `kind`.
std::string StatementDescription(TZNTStatementKind kind);

// Where a running operation reports. Each handler is optional; a statement
// whose caller set none reports to the session's handlers instead.
struct TZNTStatementCallbacks {
  // Percent done; returning false stops the run.
  std::function<bool(int percent)> progress;
  std::function<void(const std::string&)> status;
  std::function<void(const std::string&)> log;
};

// Runs a prepared SELECT, INSERT, UPDATE or DELETE; the query and change
// managers implement it. One runner per statement manager, made at
// preparation and freed with it.
class TZNTStatementRunner {
 public:
  virtual ~TZNTStatementRunner() = default;
  // Runs the statement once with the statement manager's parameter values;
  // returns the rows affected. Raises engine errors.
  virtual int64_t Run(TZNTLocalStatementManager& statement) = 0;
  // The plan text of the last run.
  virtual std::string PlanText() const { return {}; }
};

// The statement-manager interface the components use.
class TZNTStatementManager {
 public:
  virtual ~TZNTStatementManager() = default;

  // The statement's dynamic parameters (?), in order of appearance, typed as
  // the binder typed them; the caller sets their values before Execute.
  virtual TZNTValues& Params() = 0;
  // The plan text of the last execution; empty for statements other than
  // SELECT, INSERT, UPDATE and DELETE.
  virtual std::string PlanText() const = 0;
  // Rows affected by the last execution.
  virtual int64_t RowsAffected() const = 0;
  // Milliseconds the last execution took.
  virtual int64_t ExecutionTime() const = 0;
  // Runs the statement once (status messages around it; errors logged with
  // operation code 251 and re-raised).
  virtual void Execute() = 0;

  // Switches the caller sets before Execute.
  bool request_sensitive = false;
  bool constrained = false;
  bool read_only_result = false;
  // Build the plan text (only then).
  bool plan_wanted = false;
  // Handlers the caller wants for the duration of Execute.
  TZNTStatementCallbacks callbacks;
  // The parameters, by position, whose kind is output or input-output: after
  // an INSERT ... VALUES each that supplied a column's value receives the
  // value stored (generated columns and triggers included).
  std::vector<bool> output_params;
};

// A statement of a local database. Created by the database manager's
// PrepareStatement, which owns nothing of it: the caller frees it, and it
// unregisters itself then. When its database closes first, the statement is
// left unprepared and Execute raises error 900.
class TZNTLocalStatementManager : public TZNTStatementManager {
 public:
  // Registers with `database`, which must be open.
  TZNTLocalStatementManager(TZNTLocalDatabaseManager& database, std::string sql);
  ~TZNTLocalStatementManager() override;
  TZNTLocalStatementManager(const TZNTLocalStatementManager&) = delete;
  TZNTLocalStatementManager& operator=(const TZNTLocalStatementManager&) = delete;

  // Under the catalog's read lock: parses and binds the text (error 700 with
  // line and column), classifies it and, for SELECT, INSERT, UPDATE and
  // DELETE, makes its runner. A failure leaves the statement unprepared.
  void Prepare();
  bool Prepared() const noexcept { return prepared_; }

  TZNTValues& Params() override { return params_; }
  std::string PlanText() const override;
  int64_t RowsAffected() const override { return rows_affected_; }
  int64_t ExecutionTime() const override { return execution_ms_; }
  // Error 900 "An attempt was made to execute the unprepared statement
  // Query" when not prepared (or its database closed).
  void Execute() override;

  const std::string& SQL() const noexcept { return sql_; }
  TZNTStatementKind Kind() const noexcept { return kind_; }
  // The bound tree; null unless prepared.
  TZNTExprToken* Statement() const noexcept { return tree_.get(); }
  // The database; null once it closed under the statement.
  TZNTLocalDatabaseManager* Database() const noexcept { return database_; }
  // The statement's name in messages.
  static constexpr std::string_view kName = "Query";

  // Sends a status message to the caller's handler, else the session's.
  void SendStatus(const std::string& text) const;
  // Reports progress likewise; false means stop.
  bool SendProgress(int percent) const;

  // The result cursor of the last execution of a SELECT, handed over to the
  // caller; null for other statements (and after it was taken).
  std::unique_ptr<TZNTCursor> TakeResult();

  // Called by the database as it closes: the statement can no longer run.
  void Detach() noexcept;

 private:
  void Unprepare() noexcept;
  // The runner of a SELECT, INSERT, UPDATE or DELETE.
  std::unique_ptr<TZNTStatementRunner> NewRunner();
  // The metadata statement, carried out by its manager.
  void RunMetadataStatement();

  TZNTLocalDatabaseManager* database_;
  std::string sql_;
  bool prepared_ = false;
  TZNTStatementKind kind_ = TZNTStatementKind::Select;
  TZNTNodePtr tree_;
  TZNTValues params_;
  std::unique_ptr<TZNTStatementRunner> runner_;
  int64_t rows_affected_ = 0;
  int64_t execution_ms_ = 0;
};

}  // namespace znt
