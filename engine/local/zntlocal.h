// The engine-wide objects behind the components: the engine settings as the
// components publish them, the running engine (TZNTEngineManager) with its
// own checked copy of the settings, the interfaces of the session, database
// and statement managers the components use, and the one engine instance of
// the process that every engine component shares. The lowest unit of the
// engine's managers: it knows none of their implementations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/zntcrypto.h"
#include "base/zntenv.h"
#include "base/zntlogmgr.h"
#include "catalog/zntconfig.h"
#include "sql/zntvalue.h"
#include "storage/zntfilemgr.h"
#include "storage/zntparked.h"
#include "storage/zntstoremgr.h"

namespace znt {

class TZNTSessionManager;

inline constexpr std::string_view kZNTLockExtension = ".ZNTLck";
inline constexpr std::string_view kZNTLogExtension = ".ZNTLog";
inline constexpr std::string_view kZNTBackupExtension = ".ZNTBkp";
inline constexpr std::string_view kZNTUpdateExtension = ".ZNTUpd";
inline constexpr std::string_view kZNTTableExtension = ".ZNTTbl";
inline constexpr std::string_view kZNTTableIndexExtension = ".ZNTIdx";
inline constexpr std::string_view kZNTTableBlobExtension = ".ZNTBlb";
inline constexpr std::string_view kZNTTablePublishExtension = ".ZNTPbl";
inline constexpr int64_t kZNTDefaultMaxLogFileSize = 1048576;

// `extension` with a leading "." added when it has none (an empty text stays
// empty).
std::string NormalisedExtension(std::string_view extension);
// `size` raised to the smallest maximum log size the engine accepts.
int64_t NormalisedMaxLogFileSize(int64_t size) noexcept;

enum class TZNTEngineType { Client, Server };

// The engine settings of the engine component (and the nineteen local
// copies of a session), with their defaults. Plain values; the setters of
// the components normalise through Normalise().
struct TZNTEngineSettings {
  std::string signature{kZNTDefaultSignature};
  std::string encryption_password{kZNTDefaultEncryptionPassword};
  bool large_file_support = false;
  std::string config_path;
  std::string config_name{kZNTConfigName};
  std::string config_extension{kZNTConfigExtension};
  std::string lock_extension{kZNTLockExtension};
  std::string log_extension{kZNTLogExtension};
  int64_t max_log_file_size = kZNTDefaultMaxLogFileSize;
  TZNTLogCategories log_categories = kZNTLogAllCategories;
  std::string catalog_name{kZNTCatalogName};
  std::string catalog_extension{kZNTCatalogExtension};
  std::string backup_extension{kZNTBackupExtension};
  std::string update_extension{kZNTUpdateExtension};
  std::string table_extension{kZNTTableExtension};
  std::string table_index_extension{kZNTTableIndexExtension};
  std::string table_blob_extension{kZNTTableBlobExtension};
  std::string table_publish_extension{kZNTTablePublishExtension};
  std::string temp_tables_path = TZNTEnvironment::TempPath();

  // Adds the leading "." to every extension and raises the log size.
  void Normalise();
  // Equal as the setters compare: names and paths case-insensitively, the
  // signature and the password exactly.
  bool SameAs(const TZNTEngineSettings& other) const noexcept;
};

// The server settings of the engine component. They reach the engine
// manager only for a server engine, which this engine does not run.
struct TZNTServerSettings {
  std::string name = "ZNTSrvr";
  std::string description = "Zentaro Server";
  std::string address;
  int32_t port = 12010;
  int32_t thread_cache_size = 10;
  bool encrypted_only = false;
  int32_t session_timeout = 180;
  int32_t dead_session_interval = 30;
  int32_t dead_session_expiration = 300;
  int32_t max_dead_sessions = 64;
  std::vector<std::string> authorized_addresses{"*"};
  std::vector<std::string> blocked_addresses;
  bool run_jobs = true;
  std::string job_category;

  // Raises every number to its minimum.
  void Normalise() noexcept;
};

enum class TZNTRecordLockProtocol { Pessimistic, Optimistic };

// What a session component hands to its session manager at connect.
struct TZNTSessionOptions {
  bool keep_tables_open = false;
  TZNTRecordLockProtocol record_lock_protocol = TZNTRecordLockProtocol::Pessimistic;
  int32_t record_lock_retry_count = 15;
  int32_t record_lock_wait_time = 100;
  bool record_change_detection = false;
  bool force_buffer_flush = false;
  int32_t progress_time_interval = 1000;
};

// The running engine's settings. Every setter compares first and does
// nothing for an unchanged value; a change while the owning engine manager
// is started raises err::CannotBeOpen for the "Zentaro" "engine" with "MODIFY
// ENGINE". A copy (Snapshot) belongs to nobody and can always be changed.
class TZNTEngineManagerSettings {
 public:
  // Defaults; `started` (may be null) is the owner's started flag.
  explicit TZNTEngineManagerSettings(const bool* started = nullptr);

  // A copy of the values that no started flag guards.
  TZNTEngineManagerSettings Snapshot() const;
  // Sets every value of `s` in the order of the engine start.
  void Assign(const TZNTEngineSettings& s);

  bool LargeFileSupport() const noexcept { return large_file_support_; }
  void SetLargeFileSupport(bool value);
  const std::string& Signature() const noexcept { return signature_; }
  void SetSignature(std::string_view value);
  const TZNTDigest::TValue& SignatureDigest() const noexcept { return signature_digest_; }
  const TZNTDigest::TValue& DefaultSignatureDigest() const noexcept {
    return default_signature_digest_;
  }
  const std::string& EncryptionPassword() const noexcept { return password_; }
  void SetEncryptionPassword(std::string_view value);
  const TZNTDigest::TValue& PasswordDigest() const noexcept { return password_digest_; }
  // The digests as the metadata files check them.
  TZNTMetadataSettings Metadata() const noexcept;
  // Always off in this program.
  bool InMemoryConfig() const noexcept { return in_memory_config_; }
  void SetInMemoryConfig(bool value);
  const std::string& ConfigPath() const noexcept { return config_path_; }
  void SetConfigPath(std::string_view value);
  const std::string& ConfigName() const noexcept { return config_name_; }
  void SetConfigName(std::string_view value);
  const std::string& ConfigExtension() const noexcept { return config_extension_; }
  void SetConfigExtension(std::string_view value);
  const std::string& LockExtension() const noexcept { return lock_extension_; }
  void SetLockExtension(std::string_view value);
  const std::string& LogExtension() const noexcept { return log_extension_; }
  void SetLogExtension(std::string_view value);
  int64_t MaxLogFileSize() const noexcept { return max_log_file_size_; }
  // Values below 262144 are stored as 262144.
  void SetMaxLogFileSize(int64_t value);
  TZNTLogCategories LogCategories() const noexcept { return log_categories_; }
  void SetLogCategories(TZNTLogCategories value);
  const std::string& CatalogName() const noexcept { return catalog_name_; }
  void SetCatalogName(std::string_view value);
  const std::string& CatalogExtension() const noexcept { return catalog_extension_; }
  void SetCatalogExtension(std::string_view value);
  const std::string& TableExtension() const noexcept { return table_extension_; }
  void SetTableExtension(std::string_view value);
  const std::string& TableIndexExtension() const noexcept { return table_index_extension_; }
  void SetTableIndexExtension(std::string_view value);
  const std::string& TableBlobExtension() const noexcept { return table_blob_extension_; }
  void SetTableBlobExtension(std::string_view value);
  const std::string& TablePublishExtension() const noexcept { return table_publish_extension_; }
  void SetTablePublishExtension(std::string_view value);
  // The extension of the previous copy of a rewritten configuration file.
  const std::string& OldExtension() const noexcept { return old_extension_; }
  const std::string& BackupExtension() const noexcept { return backup_extension_; }
  void SetBackupExtension(std::string_view value);
  const std::string& UpdateExtension() const noexcept { return update_extension_; }
  void SetUpdateExtension(std::string_view value);
  const std::string& TempTablesPath() const noexcept { return temp_tables_path_; }
  void SetTempTablesPath(std::string_view value);
  // The least a stored table's row and index files cache, in bytes, whatever
  // its catalog sizes allow: enough for every row of a large household's
  // ledger (some 230,000 transactions) and its indexes, so that a session's
  // registers, totals and reports decipher a row once rather than at every
  // statement that visits it: a statement reading more rows than the cache
  // holds ejects the ones the next statement wants first. Memory grows to
  // them only as blocks are read; 0 keeps the catalog's sizes. Tuning, not
  // format: any value reads the same files.
  uint32_t RowCacheFloorBytes() const noexcept { return row_cache_floor_bytes_; }
  uint32_t IndexCacheFloorBytes() const noexcept { return index_cache_floor_bytes_; }
  void SetCacheFloors(uint32_t row_bytes, uint32_t index_bytes) noexcept {
    row_cache_floor_bytes_ = row_bytes;
    index_cache_floor_bytes_ = index_bytes;
  }
  // The most bytes of changed blocks a transaction keeps cached per table
  // file; past them the oldest wait in a private spill file beside the table
  // until it ends, so a statement changing a million rows holds a bounded
  // part of them. Never fewer than the file's cache limit. Tuning, not
  // format.
  uint32_t TransactionCacheBytes() const noexcept { return transaction_cache_bytes_; }
  void SetTransactionCacheBytes(uint32_t bytes) noexcept { transaction_cache_bytes_ = bytes; }
  // How many bytes of closed tables' row caches the engine keeps for the
  // tables' next opening: every statement closes its tables, and the next
  // one over the same rows then finds them deciphered, provided the file is
  // unchanged (TZNTParkedCaches). 0 keeps none. Tuning, not format.
  size_t ParkedCacheBytes() const { return parked_->Budget(); }
  void SetParkedCacheBytes(size_t bytes) { parked_->SetBudget(bytes); }
  TZNTParkedCaches& ParkedCaches() const noexcept { return *parked_; }
  // How many bytes of a query's result rows are held in memory before they
  // go, a sorted run at a time, to a result table in the temporary tables
  // path: a report over a large ledger then holds a bounded part of it.
  // Tuning, not format.
  size_t ResultMemoryBytes() const noexcept { return result_memory_bytes_; }
  void SetResultMemoryBytes(size_t bytes) noexcept { result_memory_bytes_ = bytes; }

 private:
  void CheckNotStarted() const;
  void ChangeName(std::string& field, std::string_view value);
  void ChangeExtension(std::string& field, std::string_view value);

  const bool* started_;
  bool large_file_support_ = false;
  std::string signature_;
  TZNTDigest::TValue signature_digest_{};
  TZNTDigest::TValue default_signature_digest_{};
  std::string password_;
  TZNTDigest::TValue password_digest_{};
  bool in_memory_config_ = false;
  std::string config_path_;
  std::string config_name_;
  std::string config_extension_;
  std::string lock_extension_;
  std::string log_extension_;
  int64_t max_log_file_size_;
  TZNTLogCategories log_categories_;
  std::string catalog_name_;
  std::string catalog_extension_;
  std::string table_extension_;
  std::string table_index_extension_;
  std::string table_blob_extension_;
  std::string table_publish_extension_;
  std::string old_extension_;
  std::string backup_extension_;
  std::string update_extension_;
  std::string temp_tables_path_;
  uint32_t row_cache_floor_bytes_ = 64u << 20;
  uint32_t index_cache_floor_bytes_ = 8u << 20;
  uint32_t transaction_cache_bytes_ = kZNTTransactionCacheBytes;
  size_t result_memory_bytes_ = 32u << 20;
  std::shared_ptr<TZNTParkedCaches> parked_ = std::make_shared<TZNTParkedCaches>(96u << 20);
};

// The running engine: started flag, settings, environment, file managers
// and the registered session managers with their IDs. Thread-safe for
// registration; settings change only while stopped.
class TZNTEngineManager {
 public:
  TZNTEngineManager();
  virtual ~TZNTEngineManager();
  TZNTEngineManager(const TZNTEngineManager&) = delete;
  TZNTEngineManager& operator=(const TZNTEngineManager&) = delete;

  bool Started() const noexcept { return started_; }
  // Runs the start hook and sets the started flag; when the hook fails the
  // stop hook runs and the error passes on. Starting twice does nothing.
  void Start();
  // Runs the stop hook (which stops every registered session manager) and
  // clears the started flag, even when the hook fails.
  void Stop();

  TZNTEngineManagerSettings& Settings() noexcept { return settings_; }
  const TZNTEngineManagerSettings& Settings() const noexcept { return settings_; }
  TZNTEnvironment& Environment() noexcept { return environment_; }

  // Files of databases created in memory, of each session's "Configuration"
  // database, and of an in-memory configuration.
  TZNTFileManager& MemoryFileManager();
  TZNTFileManager& ConfigDatabaseFileManager();
  TZNTFileManager& MemoryConfigFileManager();
  // The disk file manager for the large-file setting `large`, made on first
  // use by the factories below.
  TZNTFileManager& DiskFileManager(bool large);

  // Registers `session` and returns its new session ID: the last issued ID
  // plus 1, wrapping from the largest integer to 1, skipping IDs in use.
  int32_t RegisterSession(TZNTSessionManager& session);
  // Forgets `session`; unknown ones are ignored.
  void UnregisterSession(const TZNTSessionManager& session) noexcept;
  size_t SessionCount() const;
  int32_t LastSessionID() const;
  // For tests of the wrap.
  void SetLastSessionID(int32_t id);

 protected:
  // The start and stop hooks: nothing to start for the client engine; the
  // stop hook stops every registered session manager.
  virtual void DoStart() {}
  virtual void DoStop();
  // The disk file managers: 4,000,000,000 and 128,000,000,000 bytes per file.
  virtual std::unique_ptr<TZNTFileManager> CreateFileManager();
  virtual std::unique_ptr<TZNTFileManager> CreateLargeFileManager();

 private:
  bool started_ = false;
  TZNTEngineManagerSettings settings_{&started_};
  TZNTEnvironment environment_;
  mutable std::mutex files_mutex_;
  std::unique_ptr<TZNTFileManager> memory_files_, config_db_files_, memory_config_files_;
  std::unique_ptr<TZNTFileManager> disk_files_, large_disk_files_;
  mutable std::mutex sessions_mutex_;
  std::vector<TZNTSessionManager*> sessions_;
  int32_t last_session_id_ = 0;
};

// ---------------------------------------------------------------------------
// The interfaces of the managers as the components see them. The local
// implementations stand above: statements (zntstmtmgr), databases (zntdbmgr)
// and sessions (zntsessionmgr).

// Where a running operation reports. Each handler is optional; a statement
// whose caller set none reports to the session's handlers instead.
struct TZNTStatementCallbacks {
  // Percent done; returning false stops the run.
  std::function<bool(int percent)> progress;
  std::function<void(const std::string&)> status;
  std::function<void(const std::string&)> log;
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

// Open modes of a database: shared with other sessions, or exclusive.
enum class TZNTOpenMode : int { Shared = 1, Exclusive = 2 };

// The interface the session and the components see of a database.
class TZNTDatabaseManager {
 public:
  virtual ~TZNTDatabaseManager() = default;
  // Opens the database in `mode`; opening an open one only counts a user.
  virtual void Open(TZNTOpenMode mode) = 0;
  // Gives up one user; the last closes the database. Never raises for a
  // closed one.
  virtual void Close() = 0;
  virtual bool IsOpen() const noexcept = 0;
  // The database's name in the configuration.
  virtual const std::string& Name() const noexcept = 0;

  // Starts a transaction over the tables named in `tables`, or over the
  // whole database when the list is empty.
  virtual void StartTransaction(const std::vector<std::string>& tables) = 0;
  // Writes the transaction's changes (flushing the operating system's
  // buffers when `force_flush`) and, unless `keep_transaction`, ends it.
  virtual void Commit(bool force_flush, bool keep_transaction = false) = 0;
  // Discards the transaction's changes and ends it.
  virtual void Rollback() = 0;
  virtual bool InTransaction() const noexcept = 0;

  // A prepared statement for `sql`, owned by the caller (err::Compile for text
  // that does not parse or bind).
  virtual std::unique_ptr<TZNTStatementManager> PrepareStatement(std::string_view sql) = 0;
};

// The session-manager interface. Construction registers with the engine
// manager (which gives the session ID) and copies its settings;
// destruction unregisters.
class TZNTSessionManager {
 public:
  // Asks for a user name and password (both may be edited); returns whether
  // to go on.
  using LoginHandler = std::function<bool(std::string& user, std::string& password)>;
  // Hears progress (percent done; returns whether to go on) and the status
  // and log messages of the session's operations.
  using ProgressHandler = std::function<bool(int percent)>;
  using MessageHandler = std::function<void(const std::string& text)>;

  explicit TZNTSessionManager(TZNTEngineManager& engine);
  virtual ~TZNTSessionManager();
  TZNTSessionManager(const TZNTSessionManager&) = delete;
  TZNTSessionManager& operator=(const TZNTSessionManager&) = delete;

  TZNTEngineManager& Engine() const noexcept { return engine_; }
  int32_t SessionID() const noexcept { return session_id_; }
  // The session's own copy of the engine settings; change it before
  // StartSession.
  TZNTEngineManagerSettings& Settings() noexcept { return settings_; }
  TZNTSessionOptions& Options() noexcept { return options_; }
  void SetLoginHandler(LoginHandler handler) { login_handler_ = std::move(handler); }
  bool HasLoginHandler() const noexcept { return static_cast<bool>(login_handler_); }
  void SetProgressHandler(ProgressHandler handler) { progress_handler_ = std::move(handler); }
  void SetStatusHandler(MessageHandler handler) { status_handler_ = std::move(handler); }
  void SetLogMessageHandler(MessageHandler handler) { log_handler_ = std::move(handler); }
  // Passes progress to the handler; true (go on) without one.
  virtual bool DoProgress(int percent);
  // Passes a status or log message to its handler, when there is one.
  virtual void DoStatusMessage(const std::string& text);
  virtual void DoLogMessage(const std::string& text);

  const std::string& ProcessIdentity() const noexcept { return process_; }
  const std::string& SessionName() const noexcept { return session_name_; }
  const std::string& SessionDescription() const noexcept { return session_description_; }

  virtual bool Started() const noexcept = 0;
  // Opens the session's configuration, lock file and log.
  virtual void StartSession(std::string_view process, std::string_view name,
                            std::string_view description) = 0;
  // Logs out and releases every file; never raises.
  virtual void StopSession() noexcept = 0;
  virtual void Login(std::string_view user, std::string_view password) = 0;
  virtual void Logout() = 0;
  virtual bool LoggedIn() const noexcept = 0;
  virtual const std::string& CurrentUserName() const noexcept = 0;
  // The open database manager of the configuration's database `name`.
  virtual TZNTDatabaseManager& OpenDatabase(std::string_view name, TZNTOpenMode mode) = 0;
  // Gives up one use of `database` and clears the pointer.
  virtual void CloseDatabase(TZNTDatabaseManager*& database) = 0;

 protected:
  // Runs the login handler: whether one ran, and whether to go on.
  struct LoginAnswer {
    bool ran = false;
    bool go_on = false;
  };
  LoginAnswer DoLogin(std::string& user, std::string& password);

  std::string process_;
  std::string session_name_;
  std::string session_description_;

 private:
  TZNTEngineManager& engine_;
  TZNTEngineManagerSettings settings_;
  TZNTSessionOptions options_;
  LoginHandler login_handler_;
  ProgressHandler progress_handler_;
  MessageHandler status_handler_, log_handler_;
  int32_t session_id_ = 0;
};

// The one engine instance of the process, shared by every engine component:
// the settings as set on the components and the numbers of auto-named
// sessions. Owns the engine manager. What the components keep of themselves
// (their session list, the engine's events) stays with them.
class TZNTEngineInstance {
 public:
  // `manager` null: a client engine manager.
  explicit TZNTEngineInstance(std::unique_ptr<TZNTEngineManager> manager = nullptr);
  ~TZNTEngineInstance();
  TZNTEngineInstance(const TZNTEngineInstance&) = delete;
  TZNTEngineInstance& operator=(const TZNTEngineInstance&) = delete;

  TZNTEngineManager& Manager() noexcept { return *manager_; }
  // Replaces the engine manager (a stopped one only; a bug otherwise).
  void SetManager(std::unique_ptr<TZNTEngineManager> manager);

  TZNTEngineSettings settings;
  TZNTServerSettings server;
  TZNTEngineType engine_type = TZNTEngineType::Client;
  bool use_local_session_engine_settings = false;

  // The lowest number not in use by an auto-named session, from 1, now
  // taken; and giving one back.
  int AcquireAutoSessionNumber();
  void ReleaseAutoSessionNumber(int number) noexcept;

 private:
  std::unique_ptr<TZNTEngineManager> manager_;
  std::mutex mutex_;
  std::vector<bool> auto_numbers_;
};

}  // namespace znt
