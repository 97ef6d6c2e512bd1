// A session's handle on one database: its lock file, its catalog and the
// session's lock on the database. One per database per session, kept for
// the session's lifetime and opened and closed with the components. It
// stands below the session (which it reaches through TZNTDatabaseSession)
// and above the table manager (to which it is the TZNTTableHost).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/zntconfig.h"
#include "local/zntlocal.h"
#include "local/zntrow.h"
#include "sql/zntbind.h"
#include "sql/zntexpr.h"
#include "storage/zntlockmgr.h"

namespace znt {

class TZNTLocalDatabaseManager;
class TZNTLocalStatementManager;
class TZNTLogFile;

// The metadata locks of a configuration or catalog taken on its lockable in
// the lock file: Read, Transaction and Write of the lock-file object.
class TZNTLockableMetadataLocks : public TZNTMetadataLocks {
 public:
  // `object` must outlive the adapter.
  explicit TZNTLockableMetadataLocks(TZNTLockable& object) : object_(object) {}
  void LockRead() override { object_.Lock(TZNTLockKind::Read); }
  void UnlockRead() noexcept override { Release(TZNTLockKind::Read); }
  void LockTransaction() override { object_.Lock(TZNTLockKind::Transaction); }
  void UnlockTransaction() noexcept override { Release(TZNTLockKind::Transaction); }
  void LockWrite() override { object_.Lock(TZNTLockKind::Write); }
  void UnlockWrite() noexcept override { Release(TZNTLockKind::Write); }

 private:
  void Release(TZNTLockKind kind) noexcept;
  TZNTLockable& object_;
};

// What a database manager needs of its session beyond the interface the
// components see: the configuration with its lock file and log, the user's
// rights, the session's private location and files, the session's other open
// databases, and CREATE DATABASE for the statements. The local session
// manager implements it.
class TZNTDatabaseSession : public TZNTSessionManager {
 public:
  using TZNTSessionManager::TZNTSessionManager;

  // The disk (or, for an in-memory configuration, memory) file manager.
  virtual TZNTFileManager& Files() const = 0;
  virtual TZNTConfigLockManager* ConfigLocks() const noexcept = 0;
  virtual TZNTConfigManager* ConfigManager() const noexcept = 0;
  virtual TZNTLogFile* Log() const noexcept = 0;
  // Whether the logged-in user may administer.
  virtual bool IsAdministrator() const noexcept = 0;
  // The session's private location in memory.
  virtual std::string PrivateLocation() const = 0;
  // The catalog of the open database `name`; null when this session has no
  // such database open.
  virtual TZNTCatalog* OpenCatalog(std::string_view name) const noexcept = 0;
  // CREATE DATABASE from its statement text, reporting to `status`.
  virtual void CreateDatabase(std::string_view sql,
                              const std::function<void(const std::string&)>& status) = 0;
  // Runs `work` with the built-in user "System" as the current user.
  virtual void RunAsSystem(const std::function<void()>& work) = 0;
  // Logs the exception in flight as an error of `operation` (call in a
  // catch block); and a repaired metadata file as information.
  virtual void LogCurrentError(int32_t operation) noexcept = 0;
  virtual void LogMetadataRepair(int32_t operation, const std::string& text) noexcept = 0;
};

// A statement prepared on a database, as the database sees it: told when the
// database closes under it.
class TZNTDatabaseClient {
 public:
  virtual void Detach() noexcept = 0;

 protected:
  ~TZNTDatabaseClient() = default;
};

// What the database manager makes of the layers above it, declared here so
// that it need not include them. Each is defined with what it makes.
//
// A statement for `sql` on `database`, prepared (zntstmtmgr.cpp).
std::unique_ptr<TZNTStatementManager> ZNTNewPreparedStatement(TZNTLocalDatabaseManager& database,
                                                               std::string_view sql);
// The runner of a table's rules and triggers for changes outside any
// statement: it runs them for a statement of its own on `database`
// (zntchangemgr.cpp).
std::unique_ptr<TZNTRoutineRunner> ZNTNewRoutineRunner(TZNTLocalDatabaseManager& database);

// How a DDL operation reports its three status messages ("Creating the table
// X...", "The table X was created successfully", "The creation of the table
// X did not complete").
using TZNTStatusSink = std::function<void(const std::string&)>;

// A database of the local engine: a folder holding the lock file (catalog
// name + lock extension) and the catalog file, both created on first open.
// The session's "Configuration" database is the exception: it lives in
// memory, its catalog is built in, and its system tables show the
// configuration.
//
// Tables: one table manager per table this session has open, shared by its
// users and counted; system tables ("Information" here, every table of
// "Configuration") are built in memory files from the metadata when opened.
//
// Transactions: every table manager the transaction covers (every table but
// the system tables, or the listed ones) takes part in it, those open when
// it starts and those opened while it runs; their changes stay cached until
// COMMIT or ROLLBACK. A table whose last user lets it go meanwhile stays open
// until the transaction ends, as closing would lose its changes.
//
// Invariants of the transaction state (checked by CheckInvariants):
//  1. in a transaction exactly when it covers the whole database or a
//     non-empty list of tables, never both; the database's lock object is
//     marked in a transaction exactly then;
//  2. a table manager takes part in a transaction only while one runs, and
//     then exactly when the transaction covers it;
//  3. a table manager without users is kept only while it takes part in the
//     transaction.
class TZNTLocalDatabaseManager : public TZNTDatabaseManager, public TZNTTableHost {
 public:
  // The database `name` in `folder` (empty: the database is in memory), for
  // `session`, which must outlive it.
  TZNTLocalDatabaseManager(TZNTDatabaseSession& session, std::string name, std::string folder,
                           bool in_memory, bool encrypted_catalog);
  // The session's "Configuration" database, kept in memory under `location`.
  static std::unique_ptr<TZNTLocalDatabaseManager> NewConfigurationDatabase(
      TZNTDatabaseSession& session, std::string location);
  ~TZNTLocalDatabaseManager() override;

  // Makes the folder when missing, opens the lock file with the session's
  // slot, loads (or creates) the catalog and takes the database's Shared
  // (mode 1) or Exclusive (mode 2) lock; on failure everything is closed
  // again and the error passes on.
  void Open(TZNTOpenMode mode) override;
  void Close() override;
  bool IsOpen() const noexcept override { return users_ > 0; }
  const std::string& Name() const noexcept override { return name_; }
  const std::string& Folder() const noexcept { return folder_; }
  int Users() const noexcept { return users_; }

  // err::NotLoggedIn unless a user is logged in, err::MustBeOpen unless open and err::Transaction
  // when a transaction is already active (each naming "START TRANSACTION ON <name>"). Under the
  // catalog read lock takes the Transaction lock of the database (empty list) or of each listed
  // table (err::DoesNotExist for an unknown one, err::Lock when another session holds it); a
  // failure unlocks what was taken, in reverse order. Errors log code 40.
  void StartTransaction(const std::vector<std::string>& tables) override;
  // Checks as StartTransaction with "COMMIT ON <name>" (err::Transaction without a
  // transaction); writes the changes of every table and, unless
  // `keep_transaction`, ends the transaction: the tables leave it (with
  // their kept row locks) and the locks are released. A failed write ends
  // the transaction as a rollback would, then passes. Errors log code 41.
  void Commit(bool force_flush, bool keep_transaction = false) override;
  // Checks with "ROLLBACK ON <name>"; discards the changes of every table
  // and releases the locks. Errors log code 42.
  void Rollback() override;
  bool InTransaction() const noexcept override { return in_transaction_; }

  // The catalog; valid while open.
  TZNTCatalog& Catalog() const;
  // The catalog's file manager; valid while open, never for "Configuration".
  TZNTCatalogManager& CatalogManager() const;
  bool IsConfiguration() const noexcept { return configuration_ != nullptr; }
  TZNTDatabaseSession& Session() const noexcept { return session_; }
  // Nested read access to the metadata the catalog shows: the catalog file,
  // or the configuration for "Configuration".
  void BeginMetadataRead();
  void EndMetadataRead() noexcept;

  // err::NotLoggedIn unless a user is logged in and err::MustBeOpen unless open (each naming
  // "PREPARE STATEMENT <sql>"); then a statement manager for `sql`, prepared
  // (err::Compile for text that does not parse or bind). The caller owns it.
  // Errors log code 250.
  std::unique_ptr<TZNTStatementManager> PrepareStatement(std::string_view sql) override;
  // The statements prepared on this database and not yet freed.
  size_t StatementCount() const noexcept { return statements_.size(); }

  // The metadata DDL, each from its statement text: checks (err::NotLoggedIn, err::AdminRequired
  // for a user who is not an administrator, err::ReadOnly for a read-only catalog, each naming the
  // operation text), then one catalog write with the three status messages; a failure leaves the
  // catalog file as it was, sends the failure message and logs code 120, 140 or 150 before it
  // passes on.
  //  - CREATE TABLE: the table with __RowID first; its files come at open.
  //  - CREATE INDEX: the index, and under the table's Exclusive lock the
  //    index file built from the rows; the table's internal version + 1.
  //  - CREATE TRIGGER: the trigger, with the table's Exclusive lock taken and
  //    released so that no other session has the table open meanwhile.
  void CreateTable(std::string_view sql, const TZNTStatusSink& status);
  void CreateIndex(std::string_view sql, const TZNTStatusSink& status);
  void CreateTrigger(std::string_view sql, const TZNTStatusSink& status);

  // The table manager of `name` ("Table" in the default schema or "Schema.Table"), opened (Shared,
  // or Exclusive when `exclusive`) and counted: err::NotLoggedIn, err::MustBeOpen,
  // err::DoesNotExist for an unknown table, each naming "OPEN TABLE <name>"; a system table is
  // filled from the metadata first. Errors log code 123. Every OpenTable is matched by one
  // CloseTable.
  TZNTTableManager& OpenTable(std::string_view name, bool exclusive = false) override;
  // Gives up one use of `table`; the last closes it (a failure to close is
  // logged with code 184 and passes on).
  void CloseTable(TZNTTableManager& table) override;
  size_t OpenTableCount() const noexcept;

  // The integrity check of the base table `name` (see TZNTTableManager::CheckFiles): one plain
  // sentence per problem found, none for a sound table. A table whose files cannot be opened is one
  // problem saying why. err::NotLoggedIn, err::MustBeOpen and err::DoesNotExist (naming "CHECK
  // TABLE <name>") as for OpenTable.
  std::vector<std::string> CheckTable(std::string_view name);
  // Rebuilds the indexes of the base table `name` from its rows, under the table's Exclusive lock:
  // the index file is built anew beside the old one and then takes its place, whatever the old one
  // held. The checks of DDL (err::NotLoggedIn, err::AdminRequired, err::ReadOnly, naming "REPAIR
  // TABLE <name>"), err::DoesNotExist for an unknown table and err::CannotBeOpen while this session
  // has the table open; err::Lock while another session has it open. Files one version ahead of the
  // catalog (a CREATE INDEX whose catalog write failed) are taken back to its version. Status
  // messages as DDL sends them ("Repairing the table X...", "The table X was repaired
  // successfully", "The repair of the table X did not complete"); failures log code 124.
  void RepairTableIndexes(std::string_view name, const TZNTStatusSink& status = {});

  TZNTDatabaseLockManager* LockManager() const noexcept { return locks_.get(); }
  TZNTLockable& DatabaseLock() noexcept { return database_lock_; }
  // The tables locked for the current transaction, in locking order (empty
  // for a whole-database transaction).
  const std::vector<TZNTLockable>& TransactionTableLocks() const noexcept {
    return transaction_tables_;
  }

  // Describes the first broken invariant; empty when all hold.
  std::string VerifyInvariants() const;
  // Asserts VerifyInvariants(); does nothing in a release build.
  void CheckInvariants() const;

  // The table manager's host (with OpenTable and CloseTable above).
  const std::string& DatabaseName() const noexcept override { return name_; }
  TZNTCatalog* OpenCatalog(std::string_view name) const noexcept override;
  const TZNTSessionOptions& SessionOptions() const override { return session_.Options(); }
  std::unique_ptr<TZNTRoutineRunner> NewRoutineRunner() override;
  void RunAsSystem(const std::function<void()>& work) override;
  void LogCurrentError(int32_t operation) noexcept override;

 protected:
  // The table layer's part of a transaction. Begin: every open table the
  // transaction covers joins it; on failure those that joined leave again
  // and the error passes. Write: every taking part writes its changes
  // (forced to disk with `force_flush`) and, unless `keep_transaction`,
  // leaves; the first failure passes at once. Discard: every table still
  // taking part discards its changes and leaves; the first failure passes
  // once all are done.
  virtual void BeginTableTransactions();
  virtual void WriteTableTransactions(bool force_flush, bool keep_transaction);
  virtual void DiscardTableTransactions();

  friend class TZNTLocalStatementManager;

 private:
  struct TOpenTable {
    std::unique_ptr<TZNTTableManager> manager;
    int users = 0;
    // The metadata change counter a system table's rows were built from.
    int32_t built_from = -1;
  };

  void CloseAll() noexcept;
  void Register(TZNTDatabaseClient& statement);
  void Unregister(const TZNTDatabaseClient& statement) noexcept;
  // The table `name` of this database's catalog (err::DoesNotExist naming `operation`).
  TZNTBaseTable& FindTable(std::string_view name, std::string_view kind_word = "table") const;
  // The checks of a DDL statement named `operation`.
  void CheckDDL(const std::string& operation) const;
  // Parses `sql` and binds it against the catalog (err::Compile on errors).
  TZNTNodePtr ParseAndBind(std::string_view sql);
  // The binder's view of this catalog, with the session's other open
  // databases reachable by name.
  std::unique_ptr<TZNTBindCatalog> NewBinder();
  // Runs one DDL change under a catalog write with its status messages.
  void RunDDL(std::string_view sql, int operation, std::string_view kind_word,
              const TZNTStatusSink& status,
              const std::function<std::string(TZNTExprToken&)>& change);
  // After a failed CREATE INDEX whose build brought table `name`'s files to
  // `version`: takes them back to the catalog's version by building its
  // indexes again; a failure is logged and leaves them for the repair.
  void UndoIndexBuild(const std::string& name, int32_t version) noexcept;
  // Fills a system table's files with its rows from the current metadata.
  void FillSystemTable(TOpenTable& open, const TZNTBaseTable& table);
  // The metadata change counter system tables are built from.
  int32_t MetadataCounter() const;
  // Drops the table managers no one uses: the catalog changes under them.
  void DropIdleTables() noexcept;
  // The file manager and folder of this database's files.
  TZNTFileManager& Files() const;
  std::string FilesFolder() const;

  // The checks of a transaction operation named `operation`: logged in,
  // open, and in a transaction exactly when `want_transaction`.
  void CheckTransactionOperation(const std::string& operation, bool want_transaction) const;
  // The Transaction lock of the table `name` from the catalog (err::DoesNotExist when
  // there is no such table).
  TZNTLockable TableLock(const std::string& name) const;
  // Releases the transaction's locks, the last taken first, and ends it;
  // raises the first unlock failure (err::Unlock) after trying every lock. Tables
  // kept open for the transaction without users are closed.
  void EndTransaction();
  // The Transaction lock covering `table` in the current transaction: the
  // database's, a listed table's, or null when it takes no part (system
  // tables, tables not listed, no transaction).
  const TZNTLockable* TransactionLockOf(const TZNTTableManager& table) const noexcept;
  // Closes the table managers kept open for a transaction that has ended;
  // failures are logged.
  void CloseIdleTables() noexcept;

  TZNTDatabaseSession& session_;
  std::string name_;
  std::string folder_;
  bool in_memory_;
  bool encrypted_catalog_;
  int users_ = 0;
  TZNTOpenMode mode_ = TZNTOpenMode::Shared;
  std::unique_ptr<TZNTDatabaseLockManager> locks_;
  TZNTLockable database_lock_;
  TZNTLockable catalog_lock_;
  std::unique_ptr<TZNTLockableMetadataLocks> metadata_locks_;
  std::unique_ptr<TZNTCatalogManager> catalog_;
  bool in_transaction_ = false;
  bool database_transaction_ = false;
  std::vector<TZNTLockable> transaction_tables_;
  // "Configuration" only: its built-in catalog.
  std::unique_ptr<TZNTCatalog> configuration_;
  std::vector<TZNTDatabaseClient*> statements_;
  std::map<std::string, TOpenTable> tables_;  // by upper-cased "SCHEMA.TABLE"
};

}  // namespace znt
