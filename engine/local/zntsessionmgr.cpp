/*
 * Runs one engine session in-process. StartSession builds the configuration lock manager,
 * configuration manager, metadata locks and log file from the session's settings, then opens them
 * in that order. It next replays repair notes gathered before the log was open, and opens the
 * session's configuration database. Login checks a name and password against the configuration's
 * users and holds a Shared user lock while logged in; databases opened afterwards are kept by
 * upper-cased name and dropped at Logout. StopSession logs out, and CloseFiles frees everything in
 * the reverse order it was built.
 */
#include "local/zntsessionmgr.h"

#include <exception>

#include "base/zntconsts.h"
#include "base/zntenv.h"
#include "base/znterror.h"
#include "base/zntstring.h"
#include "catalog/zntobjmgr.h"
#include "local/zntfailure.h"
#include "sql/zntbind.h"
#include "sql/zntexpr.h"
#include "sql/znttypefunc.h"

namespace znt {

namespace {

// Login gives up after this many failures; the credentials passed in, when tried, count as one of
// them.
constexpr int kMaxLoginAttempts = 3;

// Raises err::LoginFailed carrying `detail` and never returns, so Login needs no return after each
// call.
[[noreturn]] void RaiseLoginFailed(std::string_view detail) {
  RaiseZNTError(err::LoginFailed, {detail});
}

// Releases a lock taken for the length of a scope, swallowing a failure to
// unlock (the lock file's close gives it back).
class TScopedLock {
 public:
  // The lock is taken in the constructor, so a failing Lock throws before the object exists and
  // the destructor never unlocks what was not locked.
  TScopedLock(TZNTLockable& object, TZNTLockKind kind) : object_(object), kind_(kind) {
    object_.Lock(kind_);
  }
  ~TScopedLock() {
    ZNTIgnoreFailure("the lock file's close gives the lock back",
                     [&] { object_.Unlock(kind_); });
  }
  TScopedLock(const TScopedLock&) = delete;
  TScopedLock& operator=(const TScopedLock&) = delete;

 private:
  TZNTLockable& object_;
  TZNTLockKind kind_;
};

// The configuration read for the length of a scope.
class TConfigRead {
 public:
  // BeginRead in the constructor and EndRead in the destructor keep the configuration in a read
  // for the whole scope, also when it is left by an exception; Login and OpenDatabase wrap their
  // lookups in it.
  explicit TConfigRead(TZNTConfigManager& config) : config_(config) { config_.BeginRead(); }
  ~TConfigRead() { config_.EndRead(); }
  TConfigRead(const TConfigRead&) = delete;
  TConfigRead& operator=(const TConfigRead&) = delete;

 private:
  TZNTConfigManager& config_;
};

}  // namespace

// ---------------------------------------------------------------------------
// TZNTLocalSessionManager
// ---------------------------------------------------------------------------

TZNTLocalSessionManager::TZNTLocalSessionManager(TZNTEngineManager& engine)
    : TZNTDatabaseSession(engine) {}

TZNTLocalSessionManager::~TZNTLocalSessionManager() { StopSession(); }

// Files is const but reaches the settings through a cast of this. An in-memory configuration gets
// the engine's memory file manager; otherwise the disk manager is chosen by the large-file
// setting.
TZNTFileManager& TZNTLocalSessionManager::Files() const {
  auto& self = const_cast<TZNTLocalSessionManager&>(*this);
  TZNTEngineManagerSettings& s = self.Settings();
  if (s.InMemoryConfig()) return Engine().MemoryConfigFileManager();
  return Engine().DiskFileManager(s.LargeFileSupport());
}

void TZNTLocalSessionManager::StartSession(std::string_view process, std::string_view name,
                                           std::string_view description) {
  // A second call on a started session does nothing, so settings changed since then do not reach
  // the managers already built.
  if (started_) return;
  const TZNTEngineManagerSettings& s = Settings();
  // Only a disk configuration needs a path; an in-memory one may leave it empty.
  if (!s.InMemoryConfig() && s.ConfigPath().empty())
    RaiseZNTError(err::Configuration, {"The configuration path is empty"});
  TZNTFileManager& files = Files();
  const std::string& folder = s.ConfigPath();
  // The managers are only constructed here; nothing is opened until the try below, so a failure
  // here leaves no file open.
  config_locks_ = std::make_unique<TZNTConfigLockManager>(
      files, folder, s.ConfigName() + s.LockExtension(), s.InMemoryConfig());
  config_ = std::make_unique<TZNTConfigManager>(
      files, folder, s.Metadata(),
      TZNTMetadataFileName{s.ConfigName(), s.ConfigExtension(), s.OldExtension()});
  // config_lock_ points into config_locks_, and config_metadata_locks_ wraps config_lock_, so both
  // must be cleared before config_locks_ is freed, as CloseFiles does.
  config_lock_ = TZNTLockable::Configuration(config_locks_.get(), s.ConfigName());
  config_metadata_locks_ = std::make_unique<TZNTLockableMetadataLocks>(config_lock_);
  config_->SetLocks(config_metadata_locks_.get());
  // Warnings raised while OpenMetadata repairs the file arrive before log_ is open;
  // LogMetadataRepair queues them in pending_repairs_ until then.
  config_->SetWarningHandler(
      [this](const std::string& text) { LogMetadataRepair(op::OpenSession, text); });
  log_ = std::make_unique<TZNTLogFile>(
      files, *config_locks_, JoinMetadataPath(folder, s.ConfigName() + s.LogExtension()),
      s.ConfigName(), static_cast<uint64_t>(s.MaxLogFileSize()), s.LogCategories());
  process_.assign(process);
  session_name_.assign(name);
  session_description_.assign(description);
  started_ = true;
  try {
    // The lock file opens first because the configuration and log lock through it; the queued
    // repairs can be written only once the log is open.
    config_locks_->Open();
    config_->OpenMetadata();
    log_->Open();
    for (const auto& [operation, text] : pending_repairs_) LogMetadataRepair(operation, text);
    pending_repairs_.clear();
    // PrivateLocation is built from process_ and session_name_, which is why they are assigned
    // before this point.
    configuration_db_ = TZNTLocalDatabaseManager::NewConfigurationDatabase(*this, PrivateLocation());
    configuration_db_->Open(TZNTOpenMode::Shared);
  } catch (...) {
    LogCurrentError(op::OpenSession);
    CloseFiles();
    started_ = false;
    throw;
  }
}

// Cannot throw: a failing Logout has already logged its error, and the files are closed
// regardless.
void TZNTLocalSessionManager::StopSession() noexcept {
  if (!started_) return;
  ZNTIgnoreFailure("Logout has logged it; stopping goes on regardless", [&] { Logout(); });
  CloseFiles();
  started_ = false;
}

// Database managers and the configuration database go before the log, configuration and lock file
// they use. Each close checks its pointer, so this also works after a StartSession that failed
// halfway.
void TZNTLocalSessionManager::CloseFiles() noexcept {
  databases_.clear();
  pending_repairs_.clear();
  configuration_db_.reset();
  user_.clear();
  user_lock_ = TZNTLockable();
  if (log_) log_->Close();
  if (config_) config_->CloseMetadata();
  if (config_locks_) config_locks_->Close();
  log_.reset();
  config_.reset();
  config_metadata_locks_.reset();
  config_lock_ = TZNTLockable();
  config_locks_.reset();
}

// A missing user, a disabled login and a wrong password all give false without saying which. The
// user name is set only after the Shared lock is taken, so a Lock that throws leaves the session
// not logged in.
bool TZNTLocalSessionManager::TryLogin(const std::string& user, const std::string& password) {
  const TZNTUser* found = config_->Config().users.Find(user);
  if (found == nullptr || found->login_disabled || found->password != password) return false;
  user_lock_ = TZNTLockable::User(config_locks_.get(), found->Name(),
                                  static_cast<uint32_t>(found->lock_number));
  user_lock_.Lock(TZNTLockKind::Shared);
  user_ = found->Name();
  LogEvent(TZNTLogCategory::Information, op::Login, 0, "User " + user_ + " logged in");
  return true;
}

void TZNTLocalSessionManager::Login(std::string_view user_name, std::string_view password_text) {
  ZNTLoggedOperation(*this, op::Login, [&] {
    if (LoggedIn()) return;
    TConfigRead read(*config_);
    std::string user(user_name), password(password_text);
    // The given credentials are tried first only when both are non-empty; otherwise the handler is
    // asked first.
    bool to_try = !user.empty() && !password.empty();
    int failures = 0;
    // Example: a wrong given password makes failures 1, then two wrong handler answers make it 3
    // and raise the limit error. With nothing given, the handler gets three tries.
    while (true) {
      if (!to_try) {
        // After a failure, the handler is called with the cleared, empty name and password.
        LoginAnswer answer = DoLogin(user, password);
        if (!answer.ran) RaiseLoginFailed("The user name or password is incorrect");
        if (!answer.go_on) RaiseLoginFailed("Login aborted");
      }
      if (TryLogin(user, password)) return;
      user.clear();
      password.clear();
      if (++failures >= kMaxLoginAttempts)
        RaiseLoginFailed("The maximum number of login attempts has been exceeded");
      to_try = false;
    }
  });
}

void TZNTLocalSessionManager::Logout() {
  if (!LoggedIn()) return;
  try {
    // Databases hold the user's rights; they go with the user.
    databases_.clear();
    user_lock_.Unlock(TZNTLockKind::Shared);
    LogEvent(TZNTLogCategory::Information, op::Logout, 0, "User " + user_ + " logged out");
    user_.clear();
    user_lock_ = TZNTLockable();
  } catch (...) {
    LogCurrentError(op::Logout);
    user_.clear();
    user_lock_ = TZNTLockable();
    throw;
  }
}

TZNTDatabaseManager& TZNTLocalSessionManager::OpenDatabase(std::string_view name,
                                                           TZNTOpenMode mode) {
  return ZNTLoggedOperation(*this, op::OpenDatabase, [&]() -> TZNTDatabaseManager& {
    if (!LoggedIn()) RaiseZNTError(err::NotLoggedIn, {"OPEN DATABASE " + std::string(name)});
    TConfigRead read(*config_);
    const TZNTDatabaseContainer* db = config_->Config().databases.Find(name);
    if (db == nullptr) RaiseZNTError(err::DoesNotExist, {"database", name});
    // A system database reuses the session's configuration database, reopened in `mode`; before
    // that database exists, it goes through the map like any other.
    if (db->System() && configuration_db_) {
      configuration_db_->Open(mode);
      return *configuration_db_;
    }
    // Keyed by upper-cased name, so "Sales" and "SALES" share one manager, created on first open
    // and reopened afterwards. An empty path also makes it in-memory.
    std::unique_ptr<TZNTLocalDatabaseManager>& slot = databases_[ZNTUpperCase(db->Name())];
    if (!slot) {
      slot = std::make_unique<TZNTLocalDatabaseManager>(
          *this, db->Name(), db->path, db->InMemory() || db->path.empty(), db->encrypted_catalog);
    }
    slot->Open(mode);
    return *slot;
  });
}

// The caller's pointer is nulled whether Close succeeds or throws, so it never keeps a database it
// asked to close.
void TZNTLocalSessionManager::CloseDatabase(TZNTDatabaseManager*& database) {
  if (database == nullptr) return;
  try {
    database->Close();
  } catch (...) {
    database = nullptr;
    LogCurrentError(op::CloseDatabase);
    throw;
  }
  database = nullptr;
}

std::string TZNTLocalSessionManager::CollationName(uint32_t collation) {
  // Qualified with znt:: because the unqualified name would find this member itself.
  return znt::CollationName(collation);
}

TZNTLocalSessionManager::TSystemUserScope::TSystemUserScope(TZNTLocalSessionManager& session)
    : session_(session), saved_(std::move(session.user_)) {
  session_.user_ = std::string(kZNTSystemUserName);
}

TZNTLocalSessionManager::TSystemUserScope::~TSystemUserScope() {
  session_.user_ = std::move(saved_);
}

void TZNTLocalSessionManager::RunAsSystem(const std::function<void()>& work) {
  TSystemUserScope system(*this);
  work();
}

bool TZNTLocalSessionManager::IsAdministrator() const noexcept {
  // False without a configuration even when a user name is set.
  return LoggedIn() && config_ && config_->Config().IsAdministrator(user_);
}

std::string TZNTLocalSessionManager::PrivateLocation() const {
  // For example, process "app", session ID 7 and name "Main" give "app_7_Main".
  return process_ + "_" + std::to_string(SessionID()) + "_" + session_name_;
}

TZNTCatalog* TZNTLocalSessionManager::OpenCatalog(std::string_view name) const noexcept {
  // The configuration database is matched by name with ZNTSameText before the map; a manager that
  // exists but is closed gives null.
  if (configuration_db_ && ZNTSameText(name, configuration_db_->Name()))
    return &configuration_db_->Catalog();
  auto it = databases_.find(ZNTUpperCase(name));
  if (it == databases_.end() || !it->second->IsOpen()) return nullptr;
  return &it->second->Catalog();
}

void TZNTLocalSessionManager::CreateDatabase(
    std::string_view sql, const std::function<void(const std::string&)>& status) {
  auto send = [&](const std::string& text) {
    if (status) status(text);
  };
  ZNTLoggedOperation(*this, op::CreateDatabase, [&] {
    // The statement is parsed before the login checks, so their errors can name the database; a
    // parse error is raised first.
    TZNTNodePtr tree = TZNTExprParser(sql, "statement").ParseStatement();
    const std::string operation = "CREATE DATABASE " + tree->object_name;
    if (!LoggedIn()) RaiseZNTError(err::NotLoggedIn, {operation});
    if (!IsAdministrator()) RaiseZNTError(err::AdminRequired, {operation});
    if (config_->IsReadOnly())
      RaiseZNTError(err::ReadOnly, {"configuration", Settings().ConfigName(), operation});
    config_->BeginWrite();
    const std::string name = tree->object_name;
    // announced records whether "Creating..." went out, so the failure message is sent only after
    // it. A bind error fails before it, and then no status is sent.
    bool announced = false;
    try {
      TZNTMemoryBindCatalog none;
      // Bound against an empty in-memory catalog with a default context.
      BindTree(*tree, none, TZNTBindContext{});
      send("Creating the database " + name + "...");
      announced = true;
      znt::CreateDatabase(config_->Config(), *tree, user_);
      config_->MarkChanged();
      config_->CommitWrite();
    } catch (...) {
      if (announced) send("The creation of the database " + name + " did not complete");
      ZNTIgnoreFailure("the statement's own error is the one to report",
                       [&] { config_->CancelWrite(); });
      throw;
    }
    // Sent after the commit and outside the try, so a status handler that throws cannot cancel a
    // committed write.
    send("The database " + name + " was created successfully");
  });
}

void TZNTLocalSessionManager::LogEvent(TZNTLogCategory category, int32_t operation,
                                       int32_t error_code, std::string_view description) noexcept {
  // Without an open log the event is silently dropped; any exception from filling or writing it is
  // swallowed.
  if (!log_ || !log_->IsOpen()) return;
  try {
    TZNTLogEvent event;
    event.category = category;
    event.operation = operation;
    event.error_code = error_code;
    event.description.assign(description);
    event.timestamp = TZNTClock::Now();
    event.user = user_;
    event.process = process_;
    event.thread_id = TZNTEnvironment::ThreadID();
    event.session_id = SessionID();
    event.session_name = session_name_;
    event.session_description = session_description_;
    log_->LogEvent(std::move(event));
  } catch (...) {
    // A log that cannot be written must not hide the error being logged.
  }
}

void TZNTLocalSessionManager::LogMetadataRepair(int32_t operation,
                                                 const std::string& text) noexcept {
  // With the log open the note is written at once; otherwise it waits for StartSession to replay
  // it.
  if (log_ && log_->IsOpen()) {
    LogEvent(TZNTLogCategory::Information, operation, 0, text);
    return;
  }
  try {
    pending_repairs_.emplace_back(operation, text);
  } catch (...) {
    // Out of memory: the repair itself is done, only its note is lost.
  }
}

void TZNTLocalSessionManager::LogCurrentError(int32_t operation) noexcept {
  try {
    // Rethrows the exception in flight to classify it; with none in flight, `throw;` calls
    // std::terminate, so this must run inside a handler.
    throw;
  } catch (const EZNTException& e) {
    LogEvent(TZNTLogCategory::Error, operation, e.ErrorCode(), e.ErrorMessage());
  } catch (const std::exception& e) {
    LogEvent(TZNTLogCategory::Error, operation, err::NonEngine, e.what());
  } catch (...) {
    // Neither an engine nor a standard exception: nothing more is known of it.
    LogEvent(TZNTLogCategory::Error, operation, err::NonEngine, "Unknown exception");
  }
}

}  // namespace znt
