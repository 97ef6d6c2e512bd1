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

#include "local/zntdbmgr.h"
#include "local/zntlocal.h"
#include "sql/zntexpr.h"
#include "sql/zntvalue.h"

namespace znt {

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
  // The result cursor of the last run, handed over to the caller; null for
  // a runner without one (and after it was taken).
  virtual std::unique_ptr<TZNTCursor> TakeResult();
};

// The runner of `statement`'s SELECT, INSERT, UPDATE or DELETE: a query or
// change manager. Defined with the change managers (zntchangemgr.cpp), which
// stand above the statements and know both kinds.
std::unique_ptr<TZNTStatementRunner> ZNTNewStatementRunner(TZNTLocalStatementManager& statement);

// A statement of a local database. Created by the database manager's
// PrepareStatement, which owns nothing of it: the caller frees it, and it
// unregisters itself then. When its database closes first, the statement is
// left unprepared and Execute raises err::Statement.
class TZNTLocalStatementManager : public TZNTStatementManager, public TZNTDatabaseClient {
 public:
  // Registers with `database`, which must be open.
  TZNTLocalStatementManager(TZNTLocalDatabaseManager& database, std::string sql);
  ~TZNTLocalStatementManager() override;
  TZNTLocalStatementManager(const TZNTLocalStatementManager&) = delete;
  TZNTLocalStatementManager& operator=(const TZNTLocalStatementManager&) = delete;

  // Under the catalog's read lock: parses and binds the text (err::Compile with
  // line and column), classifies it and, for SELECT, INSERT, UPDATE and
  // DELETE, makes its runner. A failure leaves the statement unprepared.
  void Prepare();
  bool Prepared() const noexcept { return prepared_; }

  TZNTValues& Params() override { return params_; }
  std::string PlanText() const override;
  int64_t RowsAffected() const override { return rows_affected_; }
  int64_t ExecutionTime() const override { return execution_ms_; }
  // err::Statement "An attempt was made to execute the unprepared statement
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
  void Detach() noexcept override;

 private:
  void Unprepare() noexcept;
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
