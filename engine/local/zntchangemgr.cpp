#include "local/zntchangemgr.h"

#include <cassert>
#include <chrono>
#include <cmath>

#include "base/zntconsts.h"
#include "base/znterror.h"
#include "base/zntstring.h"
#include "local/zntbitmap.h"
#include "local/zntcursor.h"
#include "local/zntdbmgr.h"
#include "local/zntfilter.h"
#include "local/zntquerymgr.h"
#include "local/zntroutine.h"
#include "local/zntrow.h"

namespace znt {

namespace {

using TClock = std::chrono::steady_clock;

int64_t MillisecondsSince(TClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

// The row context of a data statement: the target table's row (FROM entry
// 0), the statement's parameters, and, for a statement inside a trigger,
// the trigger's rows and variables from the enclosing routine.
class TChangeContext : public TZNTChainedRowContext {
 public:
  using TZNTChainedRowContext::TZNTChainedRowContext;
  const TZNTValues* row = nullptr;

  TZNTValue& RowColumn(bool new_row, int column) override {
    if (Outer() != nullptr) return Outer()->RowColumn(new_row, column);
    return TZNTRowContext::RowColumn(new_row, column);
  }
  TZNTValue& Variable(int index) override {
    if (Outer() != nullptr) return Outer()->Variable(index);
    return TZNTRowContext::Variable(index);
  }

 protected:
  const TZNTValue& OwnColumn(int entry, int column) override {
    if (row == nullptr || entry != 0 || column < 0 || static_cast<size_t>(column) >= row->Count())
      RaiseZNTError(err::Statement,
                    {"0", "0", "The condition refers to a column outside the target table"});
    return (*row)[static_cast<size_t>(column)];
  }
};

// Functions the plain evaluator cannot answer: they need the session.
bool IsSessionFunction(TZNTOp op) {
  switch (op) {
    case TZNTOp::FnCurrentUser:
    case TZNTOp::FnCurrentDatabase:
    case TZNTOp::FnErrorCode:
    case TZNTOp::FnErrorMsg:
    case TZNTOp::FnRowsAffected:
    case TZNTOp::FnRowCount:
    case TZNTOp::FnAborted:
    case TZNTOp::FnBof:
    case TZNTOp::FnEof:
    case TZNTOp::FnSensitive:
    case TZNTOp::FnLoadingUpdates: return true;
    default: return false;
  }
}

// Whether `n` can be part of a filter on the target table: it names no
// other query's columns, no trigger row or variable, and needs neither the
// session nor a sub-query.
bool Filterable(const TZNTExprToken& n) {
  switch (n.kind) {
    case TZNTNodeKind::Query:
    case TZNTNodeKind::Variable:
    case TZNTNodeKind::UserFunction: return false;
    case TZNTNodeKind::Function:
      if (IsSessionFunction(n.op)) return false;
      break;
    case TZNTNodeKind::ColumnReference:
      if (n.flags & (kNodeNewRow | kNodeOldRow)) return false;
      if (n.bound_column >= 0 && (n.bound_depth != 0 || n.bound_entry != 0)) return false;
      break;
    default: break;
  }
  if (n.left && !Filterable(*n.left)) return false;
  if (n.right && !Filterable(*n.right)) return false;
  for (const auto& c : n.children)
    if (c && !Filterable(*c)) return false;
  return true;
}

bool IsAnd(const TZNTExprToken& n) {
  return n.kind == TZNTNodeKind::BinaryOperator && n.op == TZNTOp::And;
}

// The conjuncts of an AND chain, taken out of their nodes; the AND nodes
// themselves go to `ands` for reuse.
void TakeConjuncts(TZNTNodePtr node, std::vector<TZNTNodePtr>& out,
                   std::vector<TZNTNodePtr>& ands) {
  if (IsAnd(*node) && node->left && node->right) {
    TakeConjuncts(std::move(node->left), out, ands);
    TakeConjuncts(std::move(node->right), out, ands);
    ands.push_back(std::move(node));
    return;
  }
  out.push_back(std::move(node));
}

// The conjuncts joined by AND again, left to right, reusing `ands`.
TZNTNodePtr JoinConjuncts(std::vector<TZNTNodePtr>& parts, std::vector<TZNTNodePtr>& ands) {
  assert(!parts.empty());
  TZNTNodePtr joined = std::move(parts.front());
  for (size_t i = 1; i < parts.size(); ++i) {
    assert(!ands.empty());
    TZNTNodePtr and_node = std::move(ands.back());
    ands.pop_back();
    and_node->flags &= ~kNodeParenthesised;
    and_node->SetLeft(std::move(joined));
    and_node->SetRight(std::move(parts[i]));
    joined = std::move(and_node);
  }
  return joined;
}

// Whether the tree below `n` reads the table `table`.
bool ReadsTable(const TZNTExprToken& n, const TZNTBindTable* table) {
  if (n.kind == TZNTNodeKind::TableReference && n.bound_table == table) return true;
  if (n.left && ReadsTable(*n.left, table)) return true;
  if (n.right && ReadsTable(*n.right, table)) return true;
  for (const auto& c : n.children)
    if (c && ReadsTable(*c, table)) return true;
  return false;
}

// The operation code a failed row change is logged with.
int OperationOf(TZNTOp op) {
  return op == TZNTOp::StInsert ? op::InsertRow
         : op == TZNTOp::StUpdate ? op::UpdateRow
                                  : op::DeleteRow;
}

}  // namespace

// ---------------------------------------------------------------------------
// The work shared by the three managers: one INSERT, UPDATE or DELETE node,
// its target table (open for the manager's lifetime), the condition split
// into a filter on the table and the rest tested per row, and the run.

// The rules and triggers of a table run for `statement`: with the session's
// evaluator for it, messages through its handlers (else the session's) and
// the trigger's statements run as nested changes of it. `database` is the
// database whose session hears the messages the statement has no handler
// for.
class TZNTStatementRoutines : public TZNTRoutineRunner, public TZNTRoutineHost {
 public:
  TZNTStatementRoutines(TZNTLocalStatementManager& statement, TZNTLocalDatabaseManager* database)
      : statement_(statement), database_(database) {}

  void Evaluate(TZNTRowContext& context, const EZNTException* error,
                const std::function<void(TZNTExprEvaluator&)>& work) override {
    TZNTLocalEvaluator evaluator(context, statement_);
    if (error != nullptr) evaluator.SetCurrentError(error->ErrorCode(), error->ErrorMessage());
    work(evaluator);
  }
  TZNTRoutineHost& Host() override { return *this; }

  void LogMessage(const std::string& text) override {
    if (statement_.callbacks.log)
      statement_.callbacks.log(text);
    else if (database_ != nullptr)
      database_->Session().DoLogMessage(text);
  }
  void StatusMessage(const std::string& text) override {
    statement_.SendStatus(text);
  }
  void Progress(int percent) override { (void)statement_.SendProgress(percent); }
  int64_t RunStatement(TZNTExprToken& node, TZNTRowContext& context) override {
    return ZNTRunNestedChange(statement_, node, context);
  }

 private:
  TZNTLocalStatementManager& statement_;
  TZNTLocalDatabaseManager* database_;
};

// The routines of a table's changes outside any statement: run for a
// statement of their own on the database, made with them.
class TZNTOwnStatementRoutines : public TZNTStatementRoutines {
 public:
  explicit TZNTOwnStatementRoutines(std::unique_ptr<TZNTLocalStatementManager> statement,
                                    TZNTLocalDatabaseManager& database)
      : TZNTStatementRoutines(*statement, &database), statement_(std::move(statement)) {}

 private:
  std::unique_ptr<TZNTLocalStatementManager> statement_;
};

class TZNTChangeRun {
 public:
  // `outer` is the enclosing routine's context for a statement inside a
  // trigger, null for a statement of its own.
  TZNTChangeRun(TZNTLocalStatementManager& statement, TZNTExprToken& node, TZNTRowContext* outer)
      : statement_(statement), node_(node), context_(outer), nested_(outer != nullptr) {
    TZNTLocalDatabaseManager* db = statement.Database();
    if (db == nullptr)
      RaiseZNTError(err::Statement,
                    {"0", "0", "An attempt was made to execute the unprepared statement Query"});
    database_ = db;
    const TZNTExprToken& target = *node.Child(0);
    if (!target.database_name.empty() && !ZNTSameText(target.database_name, db->Name()))
      RaiseZNTError(err::Statement,
                    {std::to_string(target.line), std::to_string(target.column),
                     "Only tables of the statement's own database can be changed"});
    const std::string name = target.schema_name.empty()
                                 ? target.object_name
                                 : target.schema_name + "." + target.object_name;
    table_ = &db->OpenTable(name);
    try {
      table_->SetHost(db);
      if (!nested_) context_.SetParameters(&statement.Params());
      evaluator_ = std::make_unique<TZNTLocalEvaluator>(context_, statement);
      PrepareCondition();
      if (node.op == TZNTOp::StInsert) PrepareInsert();
    } catch (...) {
      query_.reset();
      filter_.reset();
      db->CloseTable(*table_);
      throw;
    }
  }

  ~TZNTChangeRun() {
    // The query and the filter use the table: they go first.
    query_.reset();
    filter_.reset();
    evaluator_.reset();
    try {
      database_->CloseTable(*table_);
    } catch (...) {
      // Closing logged its failure; a destructor cannot pass it on.
    }
  }

  TZNTChangeRun(const TZNTChangeRun&) = delete;
  TZNTChangeRun& operator=(const TZNTChangeRun&) = delete;

  // Runs the statement once; `plan` (may be null) receives the plan text,
  // `rows` follows the rows affected. Returns the rows affected.
  int64_t Run(TZNTPlanWriter* plan, int64_t& rows) {
    const auto started = TClock::now();
    rows = 0;
    aborted_ = false;
    const char* kind = node_.op == TZNTOp::StInsert   ? "Insert"
                       : node_.op == TZNTOp::StUpdate ? "Update"
                                                      : "Delete";
    const char* verb = node_.op == TZNTOp::StInsert   ? "inserted"
                       : node_.op == TZNTOp::StUpdate ? "updated"
                                                      : "deleted";
    if (plan != nullptr) {
      plan->Clear();
      if (TZNTExprToken* tree = statement_.Statement()) WritePlanHeader(*plan, kind, *tree);
      plan->Heading("Target Table");
      plan->Line(table_->Name() + ": " + std::to_string(table_->RowCount()) + " rows");
      plan->Line();
    }
    TZNTStatementRoutines routines(statement_, database_);
    TZNTTableManager::TStatementScope scope(*table_, routines);
    if (node_.op == TZNTOp::StInsert && node_.Child(2) != nullptr) {
      InsertValues(rows);
    } else {
      if (plan != nullptr) PlanFiltering(*plan);
      TZNTTableManager::TStatementTransaction transaction(*table_);
      if (node_.op == TZNTOp::StInsert)
        InsertQuery(transaction, rows);
      else
        ChangeRows(transaction, rows);
      transaction.Commit();
    }
    if (plan != nullptr) WritePlanFooter(*plan, rows, verb, MillisecondsSince(started), aborted_);
    return rows;
  }

 private:
  void PrepareCondition() {
    if (node_.op == TZNTOp::StInsert) return;
    const size_t slot = node_.op == TZNTOp::StUpdate ? 2 : 1;
    if (node_.Child(slot) == nullptr) return;
    if (Filterable(*node_.Child(slot))) {
      filter_ = std::make_unique<TZNTQueryFilter>(*table_, *node_.Child(slot), 0, &context_,
                                                  TZNTFilterOptions{});
      return;
    }
    // The conjuncts the table can answer become its filter, the rest are
    // tested per row: the AND chain is regrouped as (filter) AND (rest).
    std::vector<TZNTNodePtr> parts, ands;
    TakeConjuncts(std::move(node_.children[slot]), parts, ands);
    std::vector<TZNTNodePtr> own, rest;
    for (TZNTNodePtr& p : parts) (Filterable(*p) ? own : rest).push_back(std::move(p));
    if (own.empty()) {
      node_.SetChild(slot, JoinConjuncts(rest, ands));
      row_condition_ = node_.Child(slot);
      return;
    }
    TZNTNodePtr filtered = JoinConjuncts(own, ands);
    TZNTNodePtr tested = JoinConjuncts(rest, ands);
    TZNTNodePtr top = std::move(ands.back());
    ands.pop_back();
    top->flags &= ~kNodeParenthesised;
    top->SetLeft(std::move(filtered));
    top->SetRight(std::move(tested));
    node_.SetChild(slot, std::move(top));
    TZNTExprToken& root = *node_.Child(slot);
    filter_ = std::make_unique<TZNTQueryFilter>(*table_, *root.left, 0, &context_,
                                                TZNTFilterOptions{});
    row_condition_ = root.right.get();
  }

  void PrepareInsert() {
    const TZNTExprToken& target = *node_.Child(0);
    const TZNTBindTable* table = target.bound_table;
    if (TZNTExprToken* list = node_.Child(1)) {
      for (auto& col : list->children) columns_.push_back(static_cast<size_t>(col->bound_column));
    } else {
      for (int c = 0; c < table->ColumnCount(); ++c)
        if (!table->Column(c).hidden) columns_.push_back(static_cast<size_t>(c));
    }
    if (TZNTExprToken* query = node_.Child(3)) {
      // A query reading the target table must not see the rows it inserts.
      const bool sensitive = !ReadsTable(*query, table);
      query_ = std::make_unique<TZNTQueryManager>(statement_, *query,
                                                  nested_ ? &context_ : nullptr, sensitive);
    }
  }

  void PlanFiltering(TZNTPlanWriter& plan) {
    if (!filter_ && row_condition_ == nullptr) return;
    plan.Heading("Filtering");
    if (filter_) {
      plan.Line("The following filter condition was applied to the " + table_->Name() + " table:");
      plan.Line();
      plan.Line(filter_->PlanText());
      plan.Line();
    }
    if (row_condition_ != nullptr) {
      plan.Line(
          "The following filter condition was applied to the result set rows as they were "
          "generated:");
      plan.Line();
      plan.Line(TZNTExprBuilder().Render(*row_condition_));
      plan.Line();
    }
  }

  // A failed row operation is logged with its own code; inside a trigger
  // the trigger logs it.
  template <class F>
  void RowOperation(F&& f) {
    try {
      f();
    } catch (...) {
      if (!nested_) database_->Session().LogCurrentError(OperationOf(node_.op));
      throw;
    }
  }

  // Reports progress when the percentage moved; false when asked to stop.
  bool Progress(int64_t done, int64_t total) {
    if (nested_ || total <= 0) return true;
    const int percent = static_cast<int>(std::lround(static_cast<double>(done) * 100.0 /
                                                     static_cast<double>(total)));
    if (percent == last_percent_) return true;
    last_percent_ = percent;
    if (statement_.SendProgress(percent)) return true;
    aborted_ = true;
    return false;
  }

  void InsertValues(int64_t& rows) {
    TZNTExprToken& values = *node_.Child(2);
    TZNTValues row = table_->NewRow();
    context_.row = nullptr;
    for (size_t i = 0; i < columns_.size() && i < values.children.size(); ++i)
      row[columns_[i]].Assign(evaluator_->Evaluate(*values.children[i]));
    RowOperation([&] { table_->Insert(row); });
    if (!table_->LastChangeApplied()) return;
    rows = 1;
    if (nested_) return;  // a routine's statement has no parameters of its own
    const std::vector<bool>& output = statement_.output_params;
    TZNTValues& params = statement_.Params();
    for (size_t i = 0; i < columns_.size() && i < values.children.size(); ++i) {
      const TZNTExprToken& v = *values.children[i];
      if (v.kind != TZNTNodeKind::DynamicParameter || v.aux < 1) continue;
      const size_t p = static_cast<size_t>(v.aux) - 1;  // numbered from 1
      if (p < output.size() && output[p] && p < params.Count()) {
        if (row[columns_[i]].IsNull())
          params[p].SetNull();
        else
          params[p].Assign(row[columns_[i]]);
      }
    }
  }

  void InsertQuery(TZNTTableManager::TStatementTransaction& transaction, int64_t& rows) {
    last_percent_ = -1;
    if (!query_->Execute(false)) {
      aborted_ = true;
      return;
    }
    TZNTCursor* result = query_->Result();
    if (result == nullptr) return;
    const int64_t total = query_->RowCount();
    const size_t width = std::min(columns_.size(), query_->ColumnCount());
    const int64_t cache_rows = table_->RowCacheRows();
    TZNTValues row = table_->NewRow();
    int64_t inserted = 0;
    for (bool on = result->First(); on; on = result->Next()) {
      for (size_t i = 0; i < row.Count(); ++i) row[i].SetNull();
      for (size_t i = 0; i < width; ++i) row[columns_[i]].Assign(query_->Value(i));
      RowOperation([&] { table_->Insert(row); });
      if (table_->LastChangeApplied()) {
        ++inserted;
        transaction.RowChanged();
        if (inserted % cache_rows == 0) rows = inserted;
      }
      if (!Progress(inserted, total)) break;
    }
    rows = inserted;
  }

  void ChangeRows(TZNTTableManager::TStatementTransaction& transaction, int64_t& rows) {
    last_percent_ = -1;
    // The rows to visit are fixed before the first change.
    TZNTBitmap visit;
    {
      TZNTTableManager::TReadScope scope(*table_);
      TZNTBitmap live;
      ZNTFilterInput(*table_, filter_.get(), live);
      if (filter_) {
        filter_->Evaluate(live);
        visit = filter_->Rows();
      } else {
        visit = std::move(live);
      }
    }
    const int64_t total = visit.Count();
    const int64_t cache_rows = table_->RowCacheRows();
    TZNTValues current = table_->NewRow(), changed = table_->NewRow();
    int64_t count = 0;
    const bool update = node_.op == TZNTOp::StUpdate;
    // Rows are locked for the statement, so that no other session changes a
    // row between its reading and its change.
    const void* owner = &statement_;
    const bool lock_first = !update || table_->LocksRowsForEditing();
    std::optional<TZNTTableManager::TEveryRowLock> every_row;
    if (total > 1) every_row.emplace(*table_);
    for (uint32_t n = visit.First(); n != TZNTBitmap::kNone; n = visit.Next(n)) {
      int32_t row_id = 0, version = 0;
      bool live = ReadVisited(n, current, row_id, version);
      bool locked = false;
      if (live && lock_first) {
        // Locked, the row is read again when another session changed it
        // since.
        locked = LockVisited(n, row_id, version, live);
        if (live && !StillAsRead(n, row_id, version))
          live = ReadVisited(n, current, row_id, version);
      }
      // A trigger of an earlier row may have deleted this one.
      if (live && row_condition_ != nullptr) {
        context_.row = &current;
        live = evaluator_->Truth(*row_condition_) == TZNTTruth::True;
      }
      if (!live) {
        if (locked) table_->EndRowEdit(owner, n, false);
      } else {
        try {
          if (!lock_first) locked = LockVisited(n, row_id, version, live);
          if (live) ChangeVisited(n, current, changed, update);
        } catch (...) {
          if (locked) table_->DropEditLocks(owner);
          throw;
        }
        if (locked) table_->EndRowEdit(owner, n, table_->LastChangeApplied());
        context_.row = nullptr;
        if (live && table_->LastChangeApplied()) {
          ++count;
          transaction.RowChanged();
          if (count % cache_rows == 0) rows = count;
        }
      }
      if (!Progress(count, total)) break;
    }
    rows = count;
  }

  // Reads visited row `n` with its __RowID and version; false when it is no
  // longer live.
  bool ReadVisited(uint32_t n, TZNTValues& row, int32_t& row_id, int32_t& version) {
    TZNTTableManager::TReadScope scope(*table_);
    return table_->ReadRowInScope(n, row, &row_id, &version);
  }

  // Whether visited row `n` is still the one read, at the same version.
  bool StillAsRead(uint32_t n, int32_t row_id, int32_t version) {
    TZNTTableManager::TReadScope scope(*table_);
    return table_->IsUnchangedInScope(n, row_id, version);
  }

  // Locks visited row `n` for the statement (checked only when the
  // statement holds it already); `live` turns false when the row went
  // meanwhile. Answers whether a lock was taken now.
  bool LockVisited(uint32_t n, int32_t row_id, int32_t version, bool& live) {
    try {
      return table_->LockRowForChange(&statement_, n, row_id, version);
    } catch (const EZNTException& e) {
      if (e.ErrorCode() != err::RowDeleted) throw;
      live = false;
      return false;
    }
  }

  // Assigns the SET items to a copy of `current` and updates row `n`, or
  // deletes it.
  void ChangeVisited(uint32_t n, const TZNTValues& current, TZNTValues& changed, bool update) {
    if (!update) {
      RowOperation([&] { table_->Delete(n); });
      return;
    }
    for (size_t i = 0; i < current.Count(); ++i) {
      if (current[i].IsNull())
        changed[i].SetNull();
      else
        changed[i].Assign(current[i]);
    }
    // Each item sees the assignments before it.
    context_.row = &changed;
    for (auto& a : node_.Child(1)->children)
      changed[static_cast<size_t>(a->left->bound_column)].Assign(evaluator_->Evaluate(*a->right));
    RowOperation([&] { table_->Update(n, changed); });
  }

  TZNTLocalStatementManager& statement_;
  TZNTExprToken& node_;
  TZNTLocalDatabaseManager* database_ = nullptr;
  TZNTTableManager* table_ = nullptr;
  TChangeContext context_;
  bool nested_;
  std::unique_ptr<TZNTLocalEvaluator> evaluator_;
  std::unique_ptr<TZNTQueryFilter> filter_;
  TZNTExprToken* row_condition_ = nullptr;
  std::unique_ptr<TZNTQueryManager> query_;
  std::vector<size_t> columns_;
  int last_percent_ = -1;
  bool aborted_ = false;
};

int64_t ZNTRunNestedChange(TZNTLocalStatementManager& statement, TZNTExprToken& node,
                           TZNTRowContext& outer) {
  TZNTChangeRun run(statement, node, &outer);
  int64_t rows = 0;
  return run.Run(nullptr, rows);
}

// ---------------------------------------------------------------------------
// What the units below make of this one and of the query manager (declared
// with them: zntdbmgr.h, zntstmtmgr.h, zntexecmgr.h).

std::unique_ptr<TZNTRoutineRunner> ZNTNewRoutineRunner(TZNTLocalDatabaseManager& database) {
  return std::make_unique<TZNTOwnStatementRoutines>(
      std::make_unique<TZNTLocalStatementManager>(database, ""), database);
}

std::unique_ptr<TZNTStatementRunner> ZNTNewStatementRunner(TZNTLocalStatementManager& statement) {
  switch (statement.Kind()) {
    case TZNTStatementKind::Select:
      return std::make_unique<TZNTQueryManager>(statement, *statement.Statement()->Child(0),
                                                nullptr, statement.request_sensitive);
    case TZNTStatementKind::Insert:
      return std::make_unique<TZNTInsertManager>(statement);
    case TZNTStatementKind::Update:
      return std::make_unique<TZNTUpdateManager>(statement);
    case TZNTStatementKind::Delete:
      return std::make_unique<TZNTDeleteManager>(statement);
    default:
      break;
  }
  assert(false && "only data statements have runners");
  return nullptr;
}

std::unique_ptr<TZNTSubQuery> ZNTNewSubQuery(TZNTLocalStatementManager& statement,
                                             TZNTExprToken& query, TZNTRowContext* context) {
  return std::make_unique<TZNTQueryManager>(statement, query, context, true);
}

// ---------------------------------------------------------------------------
// The managers

struct TZNTInsertManager::TImpl {
  explicit TImpl(TZNTLocalStatementManager& statement)
      : run(statement, *statement.Statement(), nullptr) {}
  TZNTChangeRun run;
};

struct TZNTUpdateManager::TImpl {
  explicit TImpl(TZNTLocalStatementManager& statement)
      : run(statement, *statement.Statement(), nullptr) {}
  TZNTChangeRun run;
};

struct TZNTDeleteManager::TImpl {
  explicit TImpl(TZNTLocalStatementManager& statement)
      : run(statement, *statement.Statement(), nullptr) {}
  TZNTChangeRun run;
};

namespace {

template <class Impl>
int64_t RunTimed(TZNTLocalStatementManager& statement, Impl& impl, TZNTPlanWriter& plan,
                 int64_t& rows, int64_t& elapsed_ms) {
  const auto started = TClock::now();
  try {
    impl.run.Run(statement.plan_wanted ? &plan : nullptr, rows);
  } catch (...) {
    elapsed_ms = MillisecondsSince(started);
    throw;
  }
  elapsed_ms = MillisecondsSince(started);
  return rows;
}

}  // namespace

TZNTInsertManager::TZNTInsertManager(TZNTLocalStatementManager& statement)
    : TZNTExecutionManager(statement), impl_(std::make_unique<TImpl>(statement)) {}
TZNTInsertManager::~TZNTInsertManager() = default;
int64_t TZNTInsertManager::Run(TZNTLocalStatementManager& statement) {
  return RunTimed(statement, *impl_, plan_, rows_, elapsed_ms_);
}

TZNTUpdateManager::TZNTUpdateManager(TZNTLocalStatementManager& statement)
    : TZNTExecutionManager(statement), impl_(std::make_unique<TImpl>(statement)) {}
TZNTUpdateManager::~TZNTUpdateManager() = default;
int64_t TZNTUpdateManager::Run(TZNTLocalStatementManager& statement) {
  return RunTimed(statement, *impl_, plan_, rows_, elapsed_ms_);
}

TZNTDeleteManager::TZNTDeleteManager(TZNTLocalStatementManager& statement)
    : TZNTExecutionManager(statement), impl_(std::make_unique<TImpl>(statement)) {}
TZNTDeleteManager::~TZNTDeleteManager() = default;
int64_t TZNTDeleteManager::Run(TZNTLocalStatementManager& statement) {
  return RunTimed(statement, *impl_, plan_, rows_, elapsed_ms_);
}

}  // namespace znt
