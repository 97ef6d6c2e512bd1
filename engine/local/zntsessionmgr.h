// A session of the engine: its copy of the settings, its configuration with
// the configuration lock file and the log, the logged-in user, and one
// database manager per database it has opened. Created by a connecting
// session component and used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/zntlogmgr.h"
#include "catalog/zntconfig.h"
#include "local/zntdbmgr.h"
#include "local/zntlocal.h"
#include "storage/zntlockmgr.h"
#include "storage/zntlogfile.h"

namespace znt {

// The in-process session manager.
class TZNTLocalSessionManager : public TZNTDatabaseSession {
 public:
  explicit TZNTLocalSessionManager(TZNTEngineManager& engine);
  ~TZNTLocalSessionManager() override;

  bool Started() const noexcept override { return started_; }
  // err::Configuration "The configuration path is empty" for an empty path; then
  // opens the configuration lock file (taking a slot), the configuration
  // (created holding the user "Administrator" when missing), the log and the
  // session's in-memory "Configuration" database. A failure closes what was
  // opened; errors are logged with code 1.
  void StartSession(std::string_view process, std::string_view name,
                    std::string_view description) override;
  void StopSession() noexcept override;
  // Tries `user` and `password` when both are given, then the login
  // handler; err::LoginFailed for no handler ("The user name or password is
  // incorrect"), a declining one ("Login aborted") and the third failure
  // ("The maximum number of login attempts has been exceeded"). Success
  // takes the user's Shared lock and logs operation 3; errors log code 3.
  void Login(std::string_view user, std::string_view password) override;
  // Releases the user's lock and logs operation 4; errors log code 4.
  void Logout() override;
  bool LoggedIn() const noexcept override { return !user_.empty(); }
  const std::string& CurrentUserName() const noexcept override { return user_; }
  // err::NotLoggedIn unless logged in; err::DoesNotExist "The database X does not exist"
  // for a name the configuration lacks. "Configuration" is the session's own
  // in-memory database. Errors log code 33.
  TZNTDatabaseManager& OpenDatabase(std::string_view name, TZNTOpenMode mode) override;
  void CloseDatabase(TZNTDatabaseManager*& database) override;

  // CREATE DATABASE from its statement text: err::NotLoggedIn unless logged in, err::AdminRequired
  // unless an administrator, err::ReadOnly for a read-only configuration (each naming
  // "CREATE DATABASE <name>"); then one configuration write with the three
  // status messages. Nothing is made on disk: the folder, lock file and
  // catalog come at the first open. A failure leaves the configuration file
  // as it was, sends the failure message and logs code 30.
  void CreateDatabase(std::string_view sql,
                      const std::function<void(const std::string&)>& status) override;

  // The name of collation `collation` (a locale ID with its flags): the
  // locale's name followed by "_CI", "_AI", "_KI", "_WI" for its flags, so
  // "ANSI_CI".
  static std::string CollationName(uint32_t collation);
  // Whether the logged-in user may administer: "System" or a member of
  // "Administrators".
  bool IsAdministrator() const noexcept override;
  // The session's private location in memory: process identity, session ID
  // and session name.
  std::string PrivateLocation() const override;
  // The session's "Configuration" database; null unless started.
  TZNTLocalDatabaseManager* ConfigurationDatabase() const noexcept {
    return configuration_db_.get();
  }
  // The catalog of the open database `name`, for statements naming tables of
  // another database; null when this session has no such database open.
  TZNTCatalog* OpenCatalog(std::string_view name) const noexcept override;

  // The disk (or, for an in-memory configuration, memory) file manager.
  TZNTFileManager& Files() const override;
  TZNTConfigLockManager* ConfigLocks() const noexcept override { return config_locks_.get(); }
  TZNTConfigManager* ConfigManager() const noexcept override { return config_.get(); }
  TZNTLogFile* Log() const noexcept override { return log_.get(); }
  // The user's lock in the configuration lock file; holds nothing when no
  // user is logged in.
  const TZNTLockable& UserLock() const noexcept { return user_lock_; }
  // The session's database managers, by upper-cased name.
  size_t DatabaseManagerCount() const noexcept { return databases_.size(); }

  // Writes an event with the common fields filled in when its category is
  // enabled. Never raises: a log that cannot be written loses the event.
  void LogEvent(TZNTLogCategory category, int32_t operation, int32_t error_code,
                std::string_view description) noexcept;
  // Logs the exception in flight as an error of `operation` (call in a
  // catch block).
  void LogCurrentError(int32_t operation) noexcept override;
  // Logs, as information of `operation`, that a damaged configuration or
  // catalog file was restored from its previous copy (or why it could not
  // be rewritten). Events from before the log is open wait until it is.
  void LogMetadataRepair(int32_t operation, const std::string& text) noexcept override;

  // Runs `work` inside a TSystemUserScope.
  void RunAsSystem(const std::function<void()>& work) override;

  // Makes the built-in user "System" the session's current user for the
  // scope's lifetime (a trigger list runs as System whoever caused it), and
  // restores the user before it, also when the scope is left by an error.
  // Only the name changes: no user lock is taken or given back.
  class TSystemUserScope {
   public:
    explicit TSystemUserScope(TZNTLocalSessionManager& session);
    ~TSystemUserScope();
    TSystemUserScope(const TSystemUserScope&) = delete;
    TSystemUserScope& operator=(const TSystemUserScope&) = delete;

   private:
    TZNTLocalSessionManager& session_;
    std::string saved_;
  };

 private:
  void CloseFiles() noexcept;
  bool TryLogin(const std::string& user, const std::string& password);

  bool started_ = false;
  std::unique_ptr<TZNTConfigLockManager> config_locks_;
  std::unique_ptr<TZNTConfigManager> config_;
  TZNTLockable config_lock_;
  std::unique_ptr<TZNTLockableMetadataLocks> config_metadata_locks_;
  std::unique_ptr<TZNTLogFile> log_;
  // Repairs of the configuration made while the session started, before
  // its log was open: (operation, text).
  std::vector<std::pair<int32_t, std::string>> pending_repairs_;
  std::string user_;
  TZNTLockable user_lock_;
  std::map<std::string, std::unique_ptr<TZNTLocalDatabaseManager>> databases_;
  std::unique_ptr<TZNTLocalDatabaseManager> configuration_db_;
};

}  // namespace znt
