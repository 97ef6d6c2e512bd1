/*
 * Manages one session's open database: Open counts users and, for the first, builds the lock
 * manager, the database and catalog lockables and (except for the configuration database) the
 * catalog manager, then takes the database lock; the last Close or the destructor tears all of it
 * down through CloseAll. Tables opened through OpenTable sit in a map keyed by upper-cased
 * "schema.table", are shared by their users, and stay open past their last close while a database
 * transaction covers them. DDL runs through RunDDL inside a catalog write. Transactions lock the
 * whole database or listed tables, join the open tables, and EndTransaction lets the locks go and
 * closes tables left without users.
 */
#include "local/zntdbmgr.h"

#include <cassert>
#include <exception>

#include "base/zntconsts.h"
#include "base/znterror.h"
#include "base/zntstring.h"
#include "catalog/zntobjmgr.h"
#include "catalog/zntsystables.h"
#include "local/zntfailure.h"
#include "storage/zntlogfile.h"

namespace znt {

// Release is noexcept, so a failing unlock is not passed on; as the reason says, closing the lock
// file returns the bytes anyway.
void TZNTLockableMetadataLocks::Release(TZNTLockKind kind) noexcept {
  ZNTIgnoreFailure("closing the lock file gives the bytes back in any case",
                   [&] { object_.Unlock(kind); });
}

// Only stores its arguments; nothing is opened or locked until Open.
TZNTLocalDatabaseManager::TZNTLocalDatabaseManager(TZNTDatabaseSession& session,
                                                   std::string name, std::string folder,
                                                   bool in_memory, bool encrypted_catalog)
    : session_(session),
      name_(std::move(name)),
      folder_(std::move(folder)),
      in_memory_(in_memory),
      encrypted_catalog_(encrypted_catalog) {}

// The configuration database lives in memory with an unencrypted catalog held in configuration_
// rather than in a catalog manager; Files, FilesFolder, Catalog and CheckDDL test configuration_
// to tell it apart.
std::unique_ptr<TZNTLocalDatabaseManager> TZNTLocalDatabaseManager::NewConfigurationDatabase(
    TZNTDatabaseSession& session, std::string location) {
  auto db = std::make_unique<TZNTLocalDatabaseManager>(
      session, std::string(kZNTConfigDatabaseName), std::move(location), true, false);
  db->configuration_ = NewConfigurationCatalog();
  return db;
}

// Destruction closes everything, however many users are still counted.
TZNTLocalDatabaseManager::~TZNTLocalDatabaseManager() { CloseAll(); }

TZNTFileManager& TZNTLocalDatabaseManager::Files() const {
  if (configuration_) return session_.Engine().ConfigDatabaseFileManager();
  // A database in memory lives in the engine's memory files, under its name.
  return in_memory_ ? session_.Engine().MemoryFileManager() : session_.Files();
}

// An in-memory database other than the configuration one uses a folder named after itself inside
// the memory file manager; every other database uses the folder it was given.
std::string TZNTLocalDatabaseManager::FilesFolder() const {
  return in_memory_ && !configuration_ ? name_ : folder_;
}

// A later Open only counts one more user: its mode is ignored, so mode_ keeps the first Open's
// mode.
void TZNTLocalDatabaseManager::Open(TZNTOpenMode mode) {
  if (users_ > 0) {
    ++users_;
    return;
  }
  const TZNTEngineManagerSettings& settings = session_.Settings();
  TZNTFileManager& files = Files();
  const std::string folder = FilesFolder();
  try {
    if (!files.FolderExists(folder)) files.MakeFolder(folder);
    // The lock slot comes from the session's configuration locks when it has them, else slot 0.
    const int slot = session_.ConfigLocks() ? session_.ConfigLocks()->Slot() : 0;
    locks_ = std::make_unique<TZNTDatabaseLockManager>(
        files, folder, settings.CatalogName() + settings.LockExtension(), slot, in_memory_);
    locks_->Open();
    // Both lockables point into locks_, so they must be reset before locks_ is freed, as CloseAll
    // does.
    database_lock_ = TZNTLockable::Database(locks_.get(), name_);
    catalog_lock_ = TZNTLockable::Catalog(locks_.get(), name_);
    if (!configuration_) {
      // The catalog's metadata locks are taken through catalog_lock_, so the catalog can only be
      // built after the lock manager is open.
      metadata_locks_ = std::make_unique<TZNTLockableMetadataLocks>(catalog_lock_);
      catalog_ = std::make_unique<TZNTCatalogManager>(
          files, folder, settings.Metadata(), name_, encrypted_catalog_,
          TZNTMetadataFileName{settings.CatalogName(), settings.CatalogExtension(),
                               settings.OldExtension()});
      catalog_->SetLocks(metadata_locks_.get());
      catalog_->SetWarningHandler([this](const std::string& text) {
        session_.LogMetadataRepair(op::OpenDatabase, text);
      });
      catalog_->OpenMetadata();
    }
    // The database lock is taken last, Exclusive or Shared as asked; if it or any earlier step
    // throws, the catch undoes everything built so far.
    database_lock_.Lock(mode == TZNTOpenMode::Exclusive ? TZNTLockKind::Exclusive
                                                        : TZNTLockKind::Shared);
  } catch (...) {
    // users_ is still 0 here, so a failed Open leaves the manager as if it had never been opened.
    CloseAll();
    throw;
  }
  // mode_ and users_ are set only after every step has succeeded.
  mode_ = mode;
  users_ = 1;
}

// A Close without users does nothing; each Close undoes one Open, and only the one that brings
// users_ to 0 tears down.
void TZNTLocalDatabaseManager::Close() {
  if (users_ == 0) return;
  if (--users_ > 0) return;
  CloseAll();
}

void TZNTLocalDatabaseManager::CloseAll() noexcept {
  users_ = 0;
  // Statements and tables go first: they stand on the catalog and the locks.
  for (TZNTDatabaseClient* statement : statements_) statement->Detach();
  statements_.clear();
  if (in_transaction_) {
    // Closing rolls an open transaction back, the tables' part first; the
    // lock file's close below gives back whatever an unlock could not.
    try {
      DiscardTableTransactions();
    } catch (...) {
      // Logged; the close goes on with the locks and the other tables.
      session_.LogCurrentError(op::RollbackTransaction);
    }
    ZNTIgnoreFailure("the lock file's close below gives back what an unlock could not",
                     [&] { EndTransaction(); });
  }
  // Every table is closed even when an earlier one failed; failures are logged under
  // CloseDatabase, and the map is cleared regardless.
  for (auto& [name, open] : tables_) {
    if (!open.manager) continue;
    try {
      open.manager->Close();
    } catch (...) {
      // Logged; the database closes all the same, its other tables too.
      session_.LogCurrentError(op::CloseDatabase);
    }
  }
  tables_.clear();
  // Manager() is non-null only when Open got as far as building the lockables; the unlock uses the
  // same kind the lock was taken with, derived from mode_.
  if (database_lock_.Manager() != nullptr) {
    ZNTIgnoreFailure("closing the lock file below releases it anyway", [&] {
      database_lock_.Unlock(mode_ == TZNTOpenMode::Exclusive ? TZNTLockKind::Exclusive
                                                             : TZNTLockKind::Shared);
    });
  }
  // The catalog is closed before the lock manager whose lockables its metadata locks use, and the
  // lockables are cleared before locks_ is freed.
  if (catalog_) catalog_->CloseMetadata();
  catalog_.reset();
  metadata_locks_.reset();
  if (locks_) locks_->Close();
  database_lock_ = TZNTLockable();
  catalog_lock_ = TZNTLockable();
  locks_.reset();
}

// Valid only while open, except for the configuration database, whose catalog exists from
// construction.
TZNTCatalog& TZNTLocalDatabaseManager::Catalog() const {
  if (configuration_) return *configuration_;
  assert(catalog_);
  return catalog_->Catalog();
}

TZNTCatalogManager& TZNTLocalDatabaseManager::CatalogManager() const {
  assert(catalog_);
  return *catalog_;
}

// Reads must be paired with EndMetadataRead; TCatalogRead below does that for a scope.
void TZNTLocalDatabaseManager::BeginMetadataRead() {
  if (configuration_)
    session_.ConfigManager()->BeginRead();
  else
    catalog_->BeginRead();
}

// Tolerates a missing configuration manager or catalog, so it can run during unwinding after a
// failed Open.
void TZNTLocalDatabaseManager::EndMetadataRead() noexcept {
  if (configuration_) {
    if (session_.ConfigManager()) session_.ConfigManager()->EndRead();
  } else if (catalog_) {
    catalog_->EndRead();
  }
}

namespace {

// The database's metadata read for the length of a scope.
class TCatalogRead {
 public:
  // Starts the read in the constructor, so a failing BeginMetadataRead leaves no object whose
  // destructor would end a read never begun.
  explicit TCatalogRead(TZNTLocalDatabaseManager& database) : database_(database) {
    database_.BeginMetadataRead();
  }
  ~TCatalogRead() { database_.EndMetadataRead(); }
  TCatalogRead(const TCatalogRead&) = delete;
  TCatalogRead& operator=(const TCatalogRead&) = delete;

 private:
  TZNTLocalDatabaseManager& database_;
};

// "table", "index", "trigger": the kinds whose creation the DDL reports.
std::string CreatedKind(TZNTOp op) {
  // Text indexes report as "index" too; any other statement reports as "object".
  switch (op) {
    case TZNTOp::StCreateTable: return "table";
    case TZNTOp::StCreateIndex:
    case TZNTOp::StCreateTextIndex: return "index";
    case TZNTOp::StCreateTrigger: return "trigger";
    default: return "object";
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables

TZNTBaseTable& TZNTLocalDatabaseManager::FindTable(std::string_view name,
                                                   std::string_view kind_word) const {
  // A name may carry its schema ("Schema.Table"); otherwise the default one.
  const TZNTCatalog& catalog = Catalog();
  // Only the first dot splits the name: "S.T.U" looks for the table "T.U" in schema "S"; an
  // unknown schema leaves schema null and the lookup raises err::DoesNotExist with the full name.
  const TZNTSchema* schema = catalog.DefaultSchema();
  std::string_view table_name = name;
  if (const size_t dot = name.find('.'); dot != std::string_view::npos) {
    schema = catalog.schemas.Find(name.substr(0, dot));
    table_name = name.substr(dot + 1);
  }
  TZNTBaseTable* table = schema ? schema->base_tables.Find(table_name) : nullptr;
  if (table == nullptr) RaiseZNTError(err::DoesNotExist, {kind_word, name});
  return *table;
}

TZNTTableManager& TZNTLocalDatabaseManager::OpenTable(std::string_view name, bool exclusive) {
  // key stays empty if the failure comes before it is computed; every real key contains a dot, so
  // the catch then finds no entry to erase.
  std::string key;
  try {
    const std::string operation = "OPEN TABLE " + std::string(name);
    if (!session_.LoggedIn()) RaiseZNTError(err::NotLoggedIn, {operation});
    if (!IsOpen()) RaiseZNTError(err::MustBeOpen, {"database", name_, operation});
    TCatalogRead read(*this);
    const TZNTBaseTable& table = FindTable(name);
    const auto* schema = static_cast<const TZNTConfigObject*>(table.Owner());
    // For example "Main.Orders" becomes "MAIN.ORDERS", so names differing only in case share one
    // entry and one manager.
    key = ZNTUpperCase((schema ? schema->Name() : std::string()) + "." + table.Name());
    TOpenTable& open = tables_[key];
    // A table kept open for the transaction is taken up again as it is.
    const bool kept = open.manager && open.manager->InDatabaseTransaction();
    // A manager is built only for the first user; later opens share it and just count, and
    // `exclusive` matters only on that first open. A system table is regenerated each time it is
    // first opened.
    if (open.users == 0 && !kept) {
      if (table.System()) {
        FillSystemTable(open, table);
      } else {
        open.manager = std::make_unique<TZNTTableManager>(table, FilesFolder(), Files(),
                                                          session_.Settings(), *locks_);
        open.manager->SetForceFlush(session_.Options().force_buffer_flush);
        open.manager->SetHost(this);
        open.manager->Open(exclusive);
        // Opened while a transaction runs: it takes part like the others.
        if (const TZNTLockable* transaction = TransactionLockOf(*open.manager))
          open.manager->JoinDatabaseTransaction(*transaction);
      }
    }
    // users counts opens; each CloseTable takes one back.
    ++open.users;
    return *open.manager;
  } catch (...) {
    // Only an entry nobody uses is erased, so a failed first open leaves no empty entry behind
    // while other users' entries stay intact.
    if (auto it = tables_.find(key); it != tables_.end() && it->second.users == 0)
      tables_.erase(it);
    session_.LogCurrentError(op::OpenTable);
    throw;
  }
}

void TZNTLocalDatabaseManager::CloseTable(TZNTTableManager& table) {
  // Tables are found by manager address, a linear walk over the map.
  for (auto it = tables_.begin(); it != tables_.end(); ++it) {
    if (it->second.manager.get() != &table) continue;
    if (--it->second.users > 0) return;
    // Closing would discard the transaction's changes: the table waits for
    // the transaction's end.
    if (table.InDatabaseTransaction()) return;
    // The manager is moved out and its entry erased before Close runs, so the map never holds a
    // table that is being closed.
    std::unique_ptr<TZNTTableManager> closing = std::move(it->second.manager);
    tables_.erase(it);
    ZNTLoggedOperation(session_, op::FreeCursor, [&] { closing->Close(); });
    return;
  }
  assert(false && "CloseTable of a table this database did not open");
}

size_t TZNTLocalDatabaseManager::OpenTableCount() const noexcept { return tables_.size(); }

// The name is checked under a metadata read first, so an unknown table raises err::DoesNotExist;
// only open and check failures become problem lines, and an empty list means neither reported
// anything.
std::vector<std::string> TZNTLocalDatabaseManager::CheckTable(std::string_view name) {
  const std::string operation = "CHECK TABLE " + std::string(name);
  if (!session_.LoggedIn()) RaiseZNTError(err::NotLoggedIn, {operation});
  if (!IsOpen()) RaiseZNTError(err::MustBeOpen, {"database", name_, operation});
  {
    TCatalogRead read(*this);
    FindTable(name);
  }
  std::vector<std::string> problems;
  TZNTTableManager* table = nullptr;
  try {
    table = &OpenTable(name);
  } catch (const EZNTException& e) {
    problems.push_back("The table " + std::string(name) + " cannot be opened (" +
                       e.ErrorMessage() + ")");
    return problems;
  }
  try {
    table->CheckFiles(problems);
  } catch (const EZNTException& e) {
    problems.push_back("The check of the table " + std::string(name) + " could not go on (" +
                       e.ErrorMessage() + ")");
  }
  // The table is closed whether or not the check completed.
  CloseTable(*table);
  return problems;
}

// Refused for system tables and while this database has the table open by any user, since the
// rebuild uses its own table manager over the same files.
void TZNTLocalDatabaseManager::RepairTableIndexes(std::string_view name,
                                                  const TZNTStatusSink& status) {
  auto send = [&](const std::string& text) {
    if (status) status(text);
  };
  const std::string operation = "REPAIR TABLE " + std::string(name);
  bool announced = false;
  try {
    CheckDDL(operation);
    TCatalogRead read(*this);
    const TZNTBaseTable& table = FindTable(name);
    if (table.System()) RaiseZNTError(err::SystemObject, {"table", table.Name()});
    for (const auto& [key, open] : tables_)
      if (open.manager && &open.manager->Table() == &table)
        RaiseZNTError(err::CannotBeOpen, {"table", table.Name(), operation});
    send("Repairing the table " + table.Name() + "...");
    announced = true;
    // This manager is never entered into tables_; it exists only for the rebuild and is destroyed
    // at the end of the scope.
    TZNTTableManager files(table, FilesFolder(), Files(), session_.Settings(), *locks_);
    files.SetForceFlush(true);
    // Files one version ahead are accepted too: a CREATE INDEX whose catalog
    // write failed leaves them so.
    const int32_t ahead = table.internal_version == 2147483647 ? 1 : table.internal_version + 1;
    files.RebuildIndexes(ahead);
    send("The table " + table.Name() + " was repaired successfully");
  } catch (...) {
    // The failure status is sent only once the start was announced, so errors in the checks give
    // no status line.
    if (announced) send("The repair of the table " + std::string(name) + " did not complete");
    session_.LogCurrentError(op::RepairTable);
    throw;
  }
}

// Any earlier manager is closed first; the new one is opened exclusively and filled with rows
// generated from the configuration, the catalog, the current user and, for LogEvents when the
// session has a log, the log's events.
void TZNTLocalDatabaseManager::FillSystemTable(TOpenTable& open, const TZNTBaseTable& table) {
  // System tables are private to the session: their files live in memory
  // under the session's own location and vanish when closed.
  if (open.manager) open.manager->Close();
  open.manager.reset();
  auto manager = std::make_unique<TZNTTableManager>(
      table, session_.PrivateLocation() + "/" + name_, session_.Engine().MemoryFileManager(),
      session_.Settings(), *locks_);
  manager->Open(true);
  TZNTSystemTableSource source;
  source.config = &session_.ConfigManager()->Config();
  source.catalog = &Catalog();
  source.user = session_.CurrentUserName();
  std::vector<TZNTLogEvent> events;
  if (ZNTSameText(table.Name(), "LogEvents") && session_.Log() != nullptr) {
    events = session_.Log()->ReadEvents();
    // events lives to the end of this function, so the pointer stays valid while the rows are
    // generated.
    source.log_events = &events;
  }
  ZNTSystemTableRows(table, source, [&](TZNTValues& row) { manager->Insert(row); });
  // The manager is stored only after it is filled, so a failure leaves the entry without a manager
  // and OpenTable's catch erases it.
  open.manager = std::move(manager);
}

// ---------------------------------------------------------------------------
// Statements

void TZNTLocalDatabaseManager::Register(TZNTDatabaseClient& statement) {
  // CloseAll detaches every registered statement; a statement registered twice is listed twice,
  // and Unregister removes every copy.
  statements_.push_back(&statement);
}

void TZNTLocalDatabaseManager::Unregister(const TZNTDatabaseClient& statement) noexcept {
  std::erase(statements_, &statement);
}

std::unique_ptr<TZNTBindCatalog> TZNTLocalDatabaseManager::NewBinder() {
  auto binder = std::make_unique<TZNTCatalogBindAdapter>(Catalog(), name_);
  // Names in other databases are resolved through the catalogs the session has open.
  binder->SetDatabaseResolver(
      [this](std::string_view database) { return session_.OpenCatalog(database); });
  return binder;
}

TZNTNodePtr TZNTLocalDatabaseManager::ParseAndBind(std::string_view sql) {
  // Binds with a fresh binder and a default context; the tree is returned already bound.
  TZNTExprParser parser(sql, "statement");
  TZNTNodePtr tree = parser.ParseStatement();
  std::unique_ptr<TZNTBindCatalog> binder = NewBinder();
  BindTree(*tree, *binder, TZNTBindContext{});
  return tree;
}

std::unique_ptr<TZNTStatementManager> TZNTLocalDatabaseManager::PrepareStatement(
    std::string_view sql) {
  using TResult = std::unique_ptr<TZNTStatementManager>;
  // The login and open checks run inside the logged operation, so their failures are logged under
  // PrepareStatement too.
  return ZNTLoggedOperation(session_, op::PrepareStatement, [&]() -> TResult {
    const std::string operation = "PREPARE STATEMENT " + std::string(sql);
    if (!session_.LoggedIn()) RaiseZNTError(err::NotLoggedIn, {operation});
    if (!IsOpen()) RaiseZNTError(err::MustBeOpen, {"database", name_, operation});
    return ZNTNewPreparedStatement(*this, sql);
  });
}

// ---------------------------------------------------------------------------
// The table managers' host

TZNTCatalog* TZNTLocalDatabaseManager::OpenCatalog(std::string_view name) const noexcept {
  // These host calls forward to the session; table managers reach them through the SetHost(this)
  // call in OpenTable.
  return session_.OpenCatalog(name);
}

std::unique_ptr<TZNTRoutineRunner> TZNTLocalDatabaseManager::NewRoutineRunner() {
  return ZNTNewRoutineRunner(*this);
}

void TZNTLocalDatabaseManager::RunAsSystem(const std::function<void()>& work) {
  session_.RunAsSystem(work);
}

void TZNTLocalDatabaseManager::LogCurrentError(int32_t operation) noexcept {
  session_.LogCurrentError(operation);
}

// ---------------------------------------------------------------------------
// Metadata DDL

void TZNTLocalDatabaseManager::CheckDDL(const std::string& operation) const {
  // configuration_ is tested before catalog_ is used, so the configuration database, which has no
  // catalog manager, is refused with err::ReadOnly without touching it.
  if (!session_.LoggedIn()) RaiseZNTError(err::NotLoggedIn, {operation});
  if (!IsOpen()) RaiseZNTError(err::MustBeOpen, {"database", name_, operation});
  if (!session_.IsAdministrator()) RaiseZNTError(err::AdminRequired, {operation});
  if (configuration_ || Catalog().ReadOnly() || catalog_->IsReadOnly())
    RaiseZNTError(err::ReadOnly, {"database", name_, operation});
}

void TZNTLocalDatabaseManager::RunDDL(std::string_view sql, int operation,
                                      std::string_view kind_word, const TZNTStatusSink& status,
                                      const std::function<std::string(TZNTExprToken&)>& change) {
  auto send = [&](const std::string& text) {
    if (status) status(text);
  };
  // `change` creates the object in the catalog and answers its final name; MarkChanged then
  // CommitWrite make it permanent, and any failure cancels the write and passes the statement's
  // own error on.
  ZNTLoggedOperation(session_, operation, [&] {
    // Parsed once for the object's name; bound again inside the write, over
    // the catalog as it stands then.
    TZNTNodePtr tree = TZNTExprParser(sql, "statement").ParseStatement();
    const std::string kind = CreatedKind(tree->op);
    // A table's name is in its table reference; an index's and a trigger's
    // on the statement itself.
    std::string name = tree->op == TZNTOp::StCreateTable ? tree->Child(0)->object_name
                                                         : tree->object_name;
    CheckDDL("CREATE " + ZNTUpperCase(kind_word) + " " + name);
    // BeginWrite is outside the try, so a write that never started is not cancelled.
    catalog_->BeginWrite();
    bool announced = false;
    try {
      std::unique_ptr<TZNTBindCatalog> binder = NewBinder();
      // Binding here, inside the write, sees the catalog as it stands once the write has begun.
      BindTree(*tree, *binder, TZNTBindContext{});
      send("Creating the " + kind + " " + name + "...");
      announced = true;
      name = change(*tree);
      catalog_->MarkChanged();
      catalog_->CommitWrite();
    } catch (...) {
      if (announced) send("The creation of the " + kind + " " + name + " did not complete");
      ZNTIgnoreFailure("the statement's own error is the one to report",
                       [&] { catalog_->CancelWrite(); });
      throw;
    }
    send("The " + kind + " " + name + " was created successfully");
  });
}

void TZNTLocalDatabaseManager::CreateTable(std::string_view sql, const TZNTStatusSink& status) {
  RunDDL(sql, op::CreateTable, "table", status, [&](TZNTExprToken& tree) {
    return znt::CreateTable(Catalog(), tree, session_.CurrentUserName()).Name();
  });
}

void TZNTLocalDatabaseManager::CreateIndex(std::string_view sql, const TZNTStatusSink& status) {
  // The table whose files the build brought to the new version, and that
  // version: when the catalog cannot be written after it, the files are
  // taken back to the catalog's version.
  std::string rebuilt;
  int32_t rebuilt_version = 0;
  try {
    // CreateIndex raises the table's version, for example 7 to 8; RebuildIndexes is handed 7, the
    // version its files still carry, and rebuilds them to the new one.
    RunDDL(sql, op::CreateIndex, "index", status, [&](TZNTExprToken& tree) {
      const TZNTConfig& config = session_.ConfigManager()->Config();
      TZNTIndex& index = znt::CreateIndex(Catalog(), tree, &config);
      const auto& table = static_cast<const TZNTBaseTable&>(*index.Owner());
      // CreateIndex raised the version by one; the files still carry the old.
      const int32_t previous =
          table.internal_version == 1 ? 2147483647 : table.internal_version - 1;
      TZNTTableManager files(table, FilesFolder(), Files(), session_.Settings(), *locks_);
      files.SetForceFlush(true);
      // Set before the rebuild, so a failing rebuild and a failing commit after it both lead to
      // UndoIndexBuild.
      rebuilt = table.Name();
      rebuilt_version = table.internal_version;
      files.RebuildIndexes(previous);
      return index.Name();
    });
  } catch (...) {
    if (!rebuilt.empty()) UndoIndexBuild(rebuilt, rebuilt_version);
    throw;
  }
}

// Noexcept and logging its own failure, so the statement's error is the one CreateIndex rethrows.
void TZNTLocalDatabaseManager::UndoIndexBuild(const std::string& name, int32_t version) noexcept {
  try {
    TCatalogRead read(*this);
    const TZNTBaseTable& table = FindTable(name);
    // The catalog may hold the index after all (its write failed only at
    // the flush): then files and catalog agree.
    if (table.internal_version == version) return;
    TZNTTableManager files(table, FilesFolder(), Files(), session_.Settings(), *locks_);
    files.SetForceFlush(true);
    // Otherwise the files, now at `version`, are accepted at that version and rebuilt to the
    // catalog's indexes.
    files.RebuildIndexes(version);
  } catch (...) {
    // The disk still fails: the files stay a version ahead of the catalog
    // until the table's indexes are rebuilt (RepairTableIndexes accepts them).
    session_.LogCurrentError(op::CreateIndex);
  }
}

void TZNTLocalDatabaseManager::CreateTrigger(std::string_view sql, const TZNTStatusSink& status) {
  RunDDL(sql, op::CreateTrigger, "trigger", status, [&](TZNTExprToken& tree) {
    TZNTTrigger& trigger = znt::CreateTrigger(Catalog(), tree);
    const auto& table = static_cast<const TZNTBaseTable&>(*trigger.Owner());
    // No other session may have the table open while its triggers change.
    TZNTLockable lock =
        TZNTLockable::Table(locks_.get(), table.Name(), static_cast<uint32_t>(table.lock_number));
    // The Exclusive lock is held only for a moment as a check; if it cannot be taken, the
    // exception cancels the catalog write and the trigger is not created.
    TZNTObjectLock exclusive(lock, TZNTLockKind::Exclusive);
    exclusive.Release();
    return trigger.Name();
  });
}

void TZNTLocalDatabaseManager::CheckTransactionOperation(const std::string& operation,
                                                         bool want_transaction) const {
  if (!session_.LoggedIn()) RaiseZNTError(err::NotLoggedIn, {operation});
  if (!IsOpen()) RaiseZNTError(err::MustBeOpen, {"database", name_, operation});
  // Starting inside a transaction or committing and rolling back outside one raises
  // err::Transaction.
  if (in_transaction_ != want_transaction) RaiseZNTError(err::Transaction, {operation});
}

TZNTLockable TZNTLocalDatabaseManager::TableLock(const std::string& name) const {
  const TZNTBaseTable& table = FindTable(name);
  // Temporary and system tables are private to the session and take no
  // locks; they have no lock number either.
  const bool private_table = table.Temporary() || table.System();
  // Temporary and system tables all share lock number 1 and are marked temporary;
  // TransactionLockOf tells them apart by name.
  TZNTLockable lock = TZNTLockable::Table(
      locks_.get(), table.Name(), private_table ? 1u : static_cast<uint32_t>(table.lock_number));
  lock.SetTemporary(private_table);
  return lock;
}

void TZNTLocalDatabaseManager::StartTransaction(const std::vector<std::string>& tables) {
  ZNTLoggedOperation(session_, op::StartTransaction, [&] {
    CheckTransactionOperation("START TRANSACTION ON " + name_, false);
    TCatalogRead read(*this);
    transaction_tables_.clear();
    transaction_tables_.reserve(tables.size());
    try {
      // An empty list puts the whole database under the transaction; otherwise each listed table
      // gets its own Transaction lock, in list order.
      if (tables.empty()) {
        database_lock_.Lock(TZNTLockKind::Transaction);
        database_transaction_ = true;
      } else {
        for (const std::string& name : tables) {
          transaction_tables_.push_back(TableLock(name));
          try {
            transaction_tables_.back().Lock(TZNTLockKind::Transaction);
          } catch (...) {
            // A lock that failed is removed, so EndTransaction unlocks only what was actually
            // taken.
            transaction_tables_.pop_back();
            throw;
          }
        }
      }
      // in_transaction_ must be set before BeginTableTransactions, since TransactionLockOf answers
      // null without it and no table would join.
      in_transaction_ = true;
      database_lock_.SetInTransaction(true);
      BeginTableTransactions();
    } catch (...) {
      // EndTransaction lets go every lock already taken and clears the flags, so a failed start
      // leaves no transaction behind.
      ZNTIgnoreFailure("the lock failure is the error to report", [&] { EndTransaction(); });
      throw;
    }
  });
}

void TZNTLocalDatabaseManager::Commit(bool force_flush, bool keep_transaction) {
  ZNTLoggedOperation(session_, op::CommitTransaction, [&] {
    CheckTransactionOperation("COMMIT ON " + name_, true);
    try {
      // The session's force_buffer_flush option forces a flush even when the caller did not ask
      // for one.
      WriteTableTransactions(force_flush || session_.Options().force_buffer_flush,
                             keep_transaction);
    } catch (...) {
      // Tables written before the failure stay written; the rest is lost
      // with the failed batch or discarded here, so nothing of the
      // transaction is left half open.
      ZNTIgnoreFailure("the write's failure is the error to report",
                       [&] { DiscardTableTransactions(); });
      ZNTIgnoreFailure("the write's failure is the error to report", [&] { EndTransaction(); });
      throw;
    }
    // With keep_transaction the locks and the tables' membership stay after the write, and the
    // transaction goes on.
    if (!keep_transaction) EndTransaction();
  });
}

void TZNTLocalDatabaseManager::Rollback() {
  ZNTLoggedOperation(session_, op::RollbackTransaction, [&] {
    CheckTransactionOperation("ROLLBACK ON " + name_, true);
    // Both steps always run; the first error is rethrown after EndTransaction has released the
    // locks.
    std::exception_ptr first;
    try {
      DiscardTableTransactions();
    } catch (...) {
      first = std::current_exception();
    }
    try {
      EndTransaction();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
    if (first) std::rethrow_exception(first);
  });
}

const TZNTLockable* TZNTLocalDatabaseManager::TransactionLockOf(
    const TZNTTableManager& table) const noexcept {
  // Null outside a transaction and for system tables; the database lock when the whole database is
  // covered.
  if (!in_transaction_ || table.Table().System()) return nullptr;
  if (database_transaction_) return &database_lock_;
  // Listed tables are told apart by their Transaction byte and their name
  // (temporary tables share lock number 1).
  const TZNTLockable& own = table.Lock();
  for (const TZNTLockable& listed : transaction_tables_) {
    if (listed.TransactionRange().offset == own.TransactionRange().offset &&
        listed.IsTemporary() == own.IsTemporary() && ZNTSameText(listed.Name(), own.Name()))
      return &listed;
  }
  return nullptr;
}

void TZNTLocalDatabaseManager::BeginTableTransactions() {
  // Tables joined before a failure are rolled back, so either all open covered tables join or none
  // stays joined.
  std::vector<TZNTTableManager*> joined;
  try {
    for (auto& [key, open] : tables_) {
      // Only open managers covered by the transaction join; tables opened later join in OpenTable.
      if (!open.manager || !open.manager->IsOpen()) continue;
      const TZNTLockable* transaction = TransactionLockOf(*open.manager);
      if (transaction == nullptr) continue;
      open.manager->JoinDatabaseTransaction(*transaction);
      joined.push_back(open.manager.get());
    }
  } catch (...) {
    for (TZNTTableManager* table : joined) {
      ZNTIgnoreFailure("nothing was changed yet; the join's failure is the error",
                       [&] { table->RollbackDatabaseTransaction(); });
    }
    throw;
  }
}

void TZNTLocalDatabaseManager::WriteTableTransactions(bool force_flush, bool keep_transaction) {
  // Stops at the first failing table; Commit then discards the rest and ends the transaction.
  for (auto& [key, open] : tables_) {
    if (open.manager && open.manager->InDatabaseTransaction())
      open.manager->CommitDatabaseTransaction(force_flush, keep_transaction);
  }
}

void TZNTLocalDatabaseManager::DiscardTableTransactions() {
  std::exception_ptr first;
  // Every table is tried even after one failed; only the first error is rethrown.
  for (auto& [key, open] : tables_) {
    if (!open.manager || !open.manager->InDatabaseTransaction()) continue;
    try {
      open.manager->RollbackDatabaseTransaction();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void TZNTLocalDatabaseManager::CloseIdleTables() noexcept {
  for (auto it = tables_.begin(); it != tables_.end();) {
    TOpenTable& open = it->second;
    // Entries in use, without a manager, or still in a transaction stay; only entries kept for a
    // finished transaction are closed.
    if (open.users > 0 || !open.manager || open.manager->InDatabaseTransaction()) {
      ++it;
      continue;
    }
    // The manager is moved out and the entry erased before Close, so a failing Close still leaves
    // the table forgotten.
    std::unique_ptr<TZNTTableManager> closing = std::move(open.manager);
    it = tables_.erase(it);
    try {
      closing->Close();
    } catch (...) {
      // Logged; the transaction has ended whatever its idle tables do.
      session_.LogCurrentError(op::FreeCursor);
    }
  }
}

// Answers the first broken rule as text, or an empty string when all hold.
std::string TZNTLocalDatabaseManager::VerifyInvariants() const {
  if (in_transaction_ != (database_transaction_ || !transaction_tables_.empty()))
    return "the transaction flag disagrees with what the transaction covers";
  if (database_transaction_ && !transaction_tables_.empty())
    return "a transaction covers the database and listed tables";
  if (in_transaction_ != database_lock_.InTransaction())
    return "the database's lock object disagrees about the transaction";
  for (const auto& [key, open] : tables_) {
    if (!open.manager) continue;
    const bool covered = open.manager->IsOpen() && TransactionLockOf(*open.manager) != nullptr;
    if (open.manager->InDatabaseTransaction() != covered)
      return "the table " + open.manager->Name() + " disagrees about the transaction";
    // An entry without users may exist only while its table is in the transaction, as CloseTable
    // leaves it.
    if (open.users == 0 && !open.manager->InDatabaseTransaction())
      return "the table " + open.manager->Name() + " is kept open without users";
  }
  return {};
}

void TZNTLocalDatabaseManager::CheckInvariants() const {
#ifndef NDEBUG
  // Only in debug builds; release builds skip the check entirely.
  const std::string broken = VerifyInvariants();
  assert(broken.empty() && "TZNTLocalDatabaseManager invariant");
  (void)broken;
#endif
}

void TZNTLocalDatabaseManager::EndTransaction() {
  std::exception_ptr first;
  // Listed tables are unlocked last first; every unlock is tried and only the first failure is
  // kept.
  for (auto it = transaction_tables_.rbegin(); it != transaction_tables_.rend(); ++it) {
    try {
      it->Unlock(TZNTLockKind::Transaction);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  transaction_tables_.clear();
  if (database_transaction_) {
    database_transaction_ = false;
    try {
      database_lock_.Unlock(TZNTLockKind::Transaction);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  // The flags are cleared even when an unlock failed, so the manager never stays half in a
  // transaction.
  in_transaction_ = false;
  database_lock_.SetInTransaction(false);
  // Tables kept open only for the transaction are closed before any unlock error is rethrown.
  CloseIdleTables();
  if (first) std::rethrow_exception(first);
}

}  // namespace znt
