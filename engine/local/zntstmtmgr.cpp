/*
 * Prepares and runs one statement against a local database. Prepare parses and binds the text
 * under the database's metadata read lock, classifies the tree, and gathers its dynamic parameters
 * into params_ in written order. Data statements also get a runner. Execute hands a data statement
 * to its runner, or sends a metadata statement's text back to the session or database manager;
 * either way it times the run and reports rows and seconds through status messages. The statement
 * registers with its database when made and unregisters when freed; Detach, called by the
 * database, unprepares it and drops the pointer, so a later Execute raises.
 */
#include "local/zntstmtmgr.h"

#include <cassert>
#include <chrono>
#include <cstdio>
#include <exception>

#include "base/zntconsts.h"
#include "base/znterror.h"
#include "local/zntcursor.h"

namespace znt {

namespace {

// Both index ops become CreateIndex; any other op raises err::Statement.
TZNTStatementKind KindOf(TZNTOp op) {
  switch (op) {
    case TZNTOp::StSelect: return TZNTStatementKind::Select;
    case TZNTOp::StInsert: return TZNTStatementKind::Insert;
    case TZNTOp::StUpdate: return TZNTStatementKind::Update;
    case TZNTOp::StDelete: return TZNTStatementKind::Delete;
    case TZNTOp::StCreateDatabase: return TZNTStatementKind::CreateDatabase;
    case TZNTOp::StCreateTable: return TZNTStatementKind::CreateTable;
    case TZNTOp::StCreateIndex:
    case TZNTOp::StCreateTextIndex: return TZNTStatementKind::CreateIndex;
    case TZNTOp::StCreateTrigger: return TZNTStatementKind::CreateTrigger;
    default: break;
  }
  // The parser refuses every other statement before a tree exists.
  RaiseZNTError(err::Statement, {"0", "0", "The statement cannot be executed"});
}

bool IsDataStatement(TZNTStatementKind kind) {
  return kind == TZNTStatementKind::Select || kind == TZNTStatementKind::Insert ||
         kind == TZNTStatementKind::Update || kind == TZNTStatementKind::Delete;
}

// The dynamic parameters of `node`'s tree in the order they were written.
void CollectParameters(const TZNTExprToken& node, std::vector<const TZNTExprToken*>& out) {
  // Left subtree, then the node, then right subtree, then children, so a binary node's left
  // operand's parameters come before its right's.
  if (node.left) CollectParameters(*node.left, out);
  if (node.kind == TZNTNodeKind::DynamicParameter) out.push_back(&node);
  if (node.right) CollectParameters(*node.right, out);
  for (const auto& child : node.children)
    if (child) CollectParameters(*child, out);
}

// Seconds with three decimals, as the status messages give them.
std::string Seconds(int64_t milliseconds) {
  // For example, 1234 ms gives "1.234" and 5 ms gives "0.005".
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(milliseconds) / 1000.0);
  return text;
}

}  // namespace

std::string StatementDescription(TZNTStatementKind kind) {
  switch (kind) {
    case TZNTStatementKind::Select: return "SELECT statement";
    case TZNTStatementKind::Insert: return "INSERT statement";
    case TZNTStatementKind::Update: return "UPDATE statement";
    case TZNTStatementKind::Delete: return "DELETE statement";
    case TZNTStatementKind::CreateDatabase: return "CREATE DATABASE statement";
    case TZNTStatementKind::CreateTable: return "CREATE TABLE statement";
    case TZNTStatementKind::CreateIndex: return "CREATE INDEX statement";
    case TZNTStatementKind::CreateTrigger: return "CREATE TRIGGER statement";
  }
  // Reached only for a value outside the enumerators.
  return "statement";
}

// The default runner has no cursor to hand over.
std::unique_ptr<TZNTCursor> TZNTStatementRunner::TakeResult() { return nullptr; }

std::unique_ptr<TZNTStatementManager> ZNTNewPreparedStatement(TZNTLocalDatabaseManager& database,
                                                               std::string_view sql) {
  auto statement = std::make_unique<TZNTLocalStatementManager>(database, std::string(sql));
  // If Prepare throws, the unique_ptr frees the statement, whose destructor unregisters it.
  statement->Prepare();
  return statement;
}

TZNTLocalStatementManager::TZNTLocalStatementManager(TZNTLocalDatabaseManager& database,
                                                     std::string sql)
    : database_(&database), sql_(std::move(sql)) {
  // Registration lets the database Detach the statement when it closes.
  database_->Register(*this);
}

TZNTLocalStatementManager::~TZNTLocalStatementManager() {
  Unprepare();
  // A detached statement has a null database_ and skips unregistering.
  if (database_) database_->Unregister(*this);
}

void TZNTLocalStatementManager::Detach() noexcept {
  Unprepare();
  database_ = nullptr;
}

void TZNTLocalStatementManager::Unprepare() noexcept {
  runner_.reset();
  params_.Clear();
  tree_.reset();
  prepared_ = false;
}

void TZNTLocalStatementManager::Prepare() {
  // Preparing twice does nothing; a detached statement raises instead of preparing again.
  if (prepared_) return;
  if (!database_)
    RaiseZNTError(err::Statement,
                  {"0", "0", "An attempt was made to prepare the statement " + std::string(kName) +
                                 " on a closed database"});
  // The read lock covers parsing, binding and making the runner; both the catch and the normal
  // path end it exactly once.
  database_->BeginMetadataRead();
  try {
    tree_ = database_->ParseAndBind(sql_);
    kind_ = KindOf(tree_->op);
    std::vector<const TZNTExprToken*> parameters;
    CollectParameters(*tree_, parameters);
    for (const TZNTExprToken* p : parameters)
      params_.AddContained(p->type, TZNTValueKind::Parameter, p->text);
    // Metadata statements get no runner; Execute tells the two kinds apart by runner_.
    if (IsDataStatement(kind_)) runner_ = ZNTNewStatementRunner(*this);
  } catch (...) {
    database_->EndMetadataRead();
    Unprepare();
    throw;
  }
  database_->EndMetadataRead();
  prepared_ = true;
}

std::unique_ptr<TZNTCursor> TZNTLocalStatementManager::TakeResult() {
  return runner_ ? runner_->TakeResult() : nullptr;
}

std::string TZNTLocalStatementManager::PlanText() const {
  return runner_ ? runner_->PlanText() : std::string();
}

void TZNTLocalStatementManager::SendStatus(const std::string& text) const {
  // The caller's callback comes first, then the session's handler; with neither, the message is
  // dropped.
  if (callbacks.status)
    callbacks.status(text);
  else if (database_)
    database_->Session().DoStatusMessage(text);
}

bool TZNTLocalStatementManager::SendProgress(int percent) const {
  if (callbacks.progress) return callbacks.progress(percent);
  // With no handler and no database this returns true, so the work goes on.
  return database_ ? database_->Session().DoProgress(percent) : true;
}

// Each manager parses sql_ again itself; tree_ is not passed on.
void TZNTLocalStatementManager::RunMetadataStatement() {
  TZNTStatusSink status = [this](const std::string& text) { SendStatus(text); };
  switch (kind_) {
    case TZNTStatementKind::CreateDatabase:
      database_->Session().CreateDatabase(sql_, status);
      break;
    case TZNTStatementKind::CreateTable:
      database_->CreateTable(sql_, status);
      break;
    case TZNTStatementKind::CreateIndex:
      database_->CreateIndex(sql_, status);
      break;
    case TZNTStatementKind::CreateTrigger:
      database_->CreateTrigger(sql_, status);
      break;
    default:
      assert(false && "a data statement has a runner");
  }
}

void TZNTLocalStatementManager::Execute() {
  if (!prepared_ || !database_) {
    // No database left to log through: the session went with it.
    RaiseZNTError(err::Statement, {"0", "0",
                                   "An attempt was made to execute the unprepared statement " +
                                       std::string(kName)});
  }
  const std::string description = StatementDescription(kind_);
  const auto started = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started)
        .count();
  };
  // Reset before running and assigned only after Run returns, so a failure reports 0, e.g. "did
  // not complete, 0 rows were affected in 0.012 seconds".
  rows_affected_ = 0;
  try {
    if (runner_) {
      SendStatus("Executing the " + description + "...");
      rows_affected_ = runner_->Run(*this);
    } else {
      RunMetadataStatement();
    }
  } catch (...) {
    execution_ms_ = elapsed();
    SendStatus("The execution of the " + description + " did not complete, " +
               std::to_string(rows_affected_) + " rows were affected in " + Seconds(execution_ms_) +
               " seconds");
    // Guarded because the database may be detached by the time of the failure.
    if (database_) database_->Session().LogCurrentError(op::ExecuteStatement);
    throw;
  }
  execution_ms_ = elapsed();
  SendStatus("The " + description + " was executed successfully, " +
             std::to_string(rows_affected_) + " rows were affected in " + Seconds(execution_ms_) +
             " seconds");
}

}  // namespace znt
