/*
 * Implements the engine, session and database components on top of the engine's managers. One
 * shared engine state serves at most two engine components, the default and one the program
 * places. Control runs downward: opening a database binds it to the session its session name
 * selects and connects that session, which in turn starts the engine. Stopping runs the other way:
 * the engine disconnects every session, the last registered first, and each session closes its
 * databases before it logs out. Each setter ignores a value equal to the current one and refuses a
 * real change while its object is active. Engine failures reach callers as EZNTError, while silent
 * aborts and the components' own database errors pass through unchanged.
 */
#include "components/zntcomps.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <utility>

#include "base/zntenv.h"
#include "base/zntstring.h"
#include "data/dberror.h"
#include "local/zntfailure.h"

namespace znt {

namespace {

// Each setter raises one of these only after finding that the new value really differs, so setting
// the current value on an active object is allowed.
constexpr const char* kEngineStarted =
    "Cannot perform this operation when the engine has been started";
constexpr const char* kSessionOpen = "Cannot perform this operation on an open session";
constexpr const char* kDatabaseOpen = "Cannot perform this operation on an open database";
constexpr const char* kDatabaseClosed = "Cannot perform this operation on a closed database";
constexpr const char* kOpenAutoSession = "Cannot perform this operation on the open auto-session";

// Every database component of the process, so that a session finds the
// closed ones that name it as well as those bound to it.
std::mutex g_databases_mutex;
// Entries are added by the database constructor and removed by its destructor; LookupDatabase
// scans the list for unbound components whose session name selects a given session.
std::vector<TZNTDatabase*> g_databases;

// Removes only the first match; an item that is not in the list leaves it unchanged, which lets
// destructors and Unbind call it unconditionally.
template <class T>
void EraseFrom(std::vector<T*>& list, const T* item) noexcept {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

// Runs an engine call: a silent abort and the components' own errors pass,
// anything else arrives as EZNTError.
template <class F>
void CallEngine(F&& call) {
  // The order of the handlers matters: EZNTAbortException is caught before catch (...) so it is
  // rethrown as an abort, and fyn::EDatabaseError also covers EZNTError, so an error that was
  // already converted is not wrapped a second time.
  try {
    call();
  } catch (const EZNTAbortException&) {
    throw;
  } catch (const fyn::EDatabaseError&) {
    throw;
  } catch (...) {
    // This must run inside the handler, where the exception is still in flight; an exception that
    // is not an engine exception becomes err::NonEngine with its own text.
    throw CurrentExceptionAsZNTError();
  }
}

// What the engine components share: the engine instance, the engine's
// events and the session components in the order they registered (the list
// guarded by its mutex). It lives from the first engine component to the
// last.
struct TEngineShared {
  // The single engine instance; every engine component reads and writes this one through
  // TZNTEngine::Instance.
  TZNTEngineInstance instance;
  TZNTEngine::Event before_start, after_start, before_stop, after_stop;
  std::recursive_mutex sessions_mutex;
  // Registration order; StopEngine disconnects sessions in reverse and Find returns the first
  // session whose name matches.
  std::vector<TZNTSession*> sessions;
};

// Guards g_engines and the creation and release of g_shared.
std::mutex g_engines_mutex;
TEngineShared* g_shared = nullptr;
std::vector<TZNTEngine*> g_engines;

// The first use of the shared state creates the default engine, whose Register allocates g_shared,
// so callers never see it null.
TEngineShared& Shared() {
  if (g_shared == nullptr) DefaultEngine();
  return *g_shared;
}

// The component named as sender of the engine events: the one the program
// placed when there is one, else the default.
TZNTEngine& EventSender() {
  std::lock_guard<std::mutex> guard(g_engines_mutex);
  assert(!g_engines.empty());
  // The default engine always registers first, because the public constructor calls DefaultSession
  // and therefore DefaultEngine before it registers; back() is therefore the program's component
  // once it exists.
  return *g_engines.back();
}

void Fire(const TZNTEngine::Event& event) {
  // An unset event is skipped.
  if (event) event(EventSender());
}

}  // namespace

// ---------------------------------------------------------------------------
// TZNTEngine
// ---------------------------------------------------------------------------

TZNTEngine& DefaultEngine() {
  // Function-local static: built on first call, once, even with several threads, and destroyed at
  // program exit.
  static TZNTEngine engine{TZNTEngine::DefaultTag{}};
  return engine;
}

TZNTSession& DefaultSession() {
  // The engine is built first so that Init finds the shared state, and so that at exit the
  // session, finished later, is destroyed before the engine.
  DefaultEngine();
  static TZNTSession session{TZNTSession::DefaultTag{}};
  return session;
}

// The default engine does not call DefaultSession, because DefaultSession calls DefaultEngine and
// the two would recurse.
TZNTEngine::TZNTEngine(DefaultTag) { Register(); }

TZNTEngine::TZNTEngine() {
  // Ensures the default engine and session exist first, so this component becomes the second entry
  // and the event sender.
  DefaultSession();
  Register();
}

void TZNTEngine::Register() {
  std::lock_guard<std::mutex> guard(g_engines_mutex);
  // Two means the default and the program's component; a third throws before the list or the
  // shared state is touched.
  if (g_engines.size() >= 2) throw fyn::EDatabaseError("An engine component already exists");
  if (g_shared == nullptr) g_shared = new TEngineShared();
  g_engines.push_back(this);
}

TZNTEngine::~TZNTEngine() {
  // The last engine to leave takes g_shared under the lock and deletes it after the lock is
  // released; a later Shared() call would rebuild it through DefaultEngine.
  TEngineShared* last = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_engines_mutex);
    g_engines.erase(std::find(g_engines.begin(), g_engines.end(), this));
    if (g_engines.empty()) std::swap(last, g_shared);
  }
  delete last;
}

TZNTEngineInstance& TZNTEngine::Instance() { return Shared().instance; }

// Read from the manager each time, so it reflects starts and stops made through StartEngine,
// StopEngine and sessions alike.
bool TZNTEngine::Active() const { return Instance().Manager().Started(); }

void TZNTEngine::SetActive(bool value) {
  if (value)
    StartEngine();
  else
    StopEngine();
}

void TZNTEngine::CheckInactive() const {
  if (Active()) throw fyn::EDatabaseError(kEngineStarted);
}

TZNTEngineType TZNTEngine::EngineType() const { return Instance().engine_type; }

void TZNTEngine::SetEngineType(TZNTEngineType value) {
  // The same compare-then-CheckInactive pattern as the other setters: an equal value returns
  // before the engine is checked.
  if (value == Instance().engine_type) return;
  CheckInactive();
  Instance().engine_type = value;
}

bool TZNTEngine::UseLocalSessionEngineSettings() const {
  return Instance().use_local_session_engine_settings;
}

void TZNTEngine::SetUseLocalSessionEngineSettings(bool value) {
  if (value == Instance().use_local_session_engine_settings) return;
  CheckInactive();
  Instance().use_local_session_engine_settings = value;
}

const TZNTEngineSettings& TZNTEngine::Settings() const { return Instance().settings; }

// Compared byte for byte, whereas SetName uses ZNTSameText, so a value ZNTSameText treats as the
// same text keeps the stored spelling there.
void TZNTEngine::SetSecret(std::string TZNTEngineSettings::*field, std::string_view value) {
  std::string& target = Instance().settings.*field;
  if (target == value) return;
  CheckInactive();
  target.assign(value);
}

void TZNTEngine::SetName(std::string TZNTEngineSettings::*field, std::string_view value) {
  std::string& target = Instance().settings.*field;
  if (ZNTSameText(target, value)) return;
  CheckInactive();
  target.assign(value);
}

void TZNTEngine::SetExtension(std::string TZNTEngineSettings::*field, std::string_view value) {
  // Normalised before the comparison, so two spellings that normalise alike count as no change.
  SetName(field, NormalisedExtension(value));
}

void TZNTEngine::SetLargeFileSupport(bool value) {
  if (value == Settings().large_file_support) return;
  CheckInactive();
  Instance().settings.large_file_support = value;
}

void TZNTEngine::SetMaxLogFileSize(int64_t value) {
  // Normalised first, so the comparison is made against the value that would actually be stored.
  value = NormalisedMaxLogFileSize(value);
  if (value == Settings().max_log_file_size) return;
  CheckInactive();
  Instance().settings.max_log_file_size = value;
}

void TZNTEngine::SetLogCategories(TZNTLogCategories value) {
  // Bits outside kZNTLogAllCategories are dropped before the comparison, so passing an unknown bit
  // together with the current categories is a no-op.
  value &= kZNTLogAllCategories;
  if (value == Settings().log_categories) return;
  CheckInactive();
  Instance().settings.log_categories = value;
}

const TZNTServerSettings& TZNTEngine::ServerSettings() const { return Instance().server; }

void TZNTEngine::SetServerSettings(const TZNTServerSettings& value) {
  // The normalised copy is compared field by field, the name through ZNTSameText; a field missing
  // from this comparison could not be changed on its own.
  TZNTServerSettings s = value;
  s.Normalise();
  const TZNTServerSettings& c = Instance().server;
  const bool same =
      ZNTSameText(s.name, c.name) && s.description == c.description && s.address == c.address &&
      s.port == c.port && s.thread_cache_size == c.thread_cache_size &&
      s.encrypted_only == c.encrypted_only && s.session_timeout == c.session_timeout &&
      s.dead_session_interval == c.dead_session_interval &&
      s.dead_session_expiration == c.dead_session_expiration &&
      s.max_dead_sessions == c.max_dead_sessions &&
      s.authorized_addresses == c.authorized_addresses &&
      s.blocked_addresses == c.blocked_addresses && s.run_jobs == c.run_jobs &&
      s.job_category == c.job_category;
  if (same) return;
  CheckInactive();
  Instance().server = std::move(s);
}

// Handlers may be replaced while the engine runs, and they live in the shared state, so every
// engine component fires the same ones.
void TZNTEngine::SetBeforeStart(Event e) { Shared().before_start = std::move(e); }
void TZNTEngine::SetAfterStart(Event e) { Shared().after_start = std::move(e); }
void TZNTEngine::SetBeforeStop(Event e) { Shared().before_stop = std::move(e); }
void TZNTEngine::SetAfterStop(Event e) { Shared().after_stop = std::move(e); }

// before_start fires while the manager is still stopped, so its handler can still change settings,
// which the copy below then applies.
void StartEngine() {
  TEngineShared& shared = Shared();
  TZNTEngineInstance& instance = shared.instance;
  TZNTEngineManager& manager = instance.Manager();
  if (manager.Started()) return;
  Fire(shared.before_start);
  try {
    // The instance's settings are copied at every start, so changes made while the engine was
    // stopped take effect at the next start.
    manager.Settings().Assign(instance.settings);
    manager.Start();
    Fire(shared.after_start);
  } catch (...) {
    EZNTError error = CurrentExceptionAsZNTError();
    // The failure is what the caller must see; the stop notifications and
    // the stop itself may not replace it.
    constexpr std::string_view kStartFailure = "the start's failure is the error to report";
    // Each step of this stop sequence is wrapped on its own, so a failing step does not skip the
    // ones after it.
    ZNTIgnoreFailure(kStartFailure, [&] { Fire(shared.before_stop); });
    ZNTIgnoreFailure(kStartFailure, [&] { manager.Stop(); });
    ZNTIgnoreFailure(kStartFailure, [&] { Fire(shared.after_stop); });
    throw error;
  }
}

void StopEngine() {
  TEngineShared& shared = Shared();
  TZNTEngineManager& manager = shared.instance.Manager();
  if (!manager.Started()) return;
  // before_stop fires while the sessions are still connected.
  Fire(shared.before_stop);
  std::vector<TZNTSession*> sessions;
  {
    std::lock_guard<std::recursive_mutex> guard(shared.sessions_mutex);
    // A copy, because disconnecting runs session handlers that may register or remove sessions and
    // so change the shared list.
    sessions = shared.sessions;
  }
  // The last registered session is disconnected first; if a disconnect throws, the engine stays
  // started and the remaining sessions keep their state.
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) (*it)->SetConnected(false);
  try {
    manager.Stop();
  } catch (...) {
    throw CurrentExceptionAsZNTError();
  }
  // Fired only after a successful stop.
  Fire(shared.after_stop);
}

// ---------------------------------------------------------------------------
// TZNTComponentOwner
// ---------------------------------------------------------------------------

TZNTComponentOwner::~TZNTComponentOwner() {
  // Clearing the back pointers lets components that outlive their owner skip the owner's lists in
  // their own destructors.
  for (TZNTSession* s : sessions_) s->owner_ = nullptr;
  for (TZNTDatabase* d : databases_) d->owner_ = nullptr;
}

// ---------------------------------------------------------------------------
// TZNTSession
// ---------------------------------------------------------------------------

TZNTSession::TZNTSession(DefaultTag)
    : session_name_("Default"), session_description_("Auto-Created Default Session") {
  // The default session has no owner, and it must not call DefaultSession, which is what is
  // constructing it.
  Init();
}

TZNTSession::TZNTSession(TZNTComponentOwner* owner) : owner_(owner) {
  // The default session is created before any program session, so it comes first in the shared
  // list and an empty session name can always resolve to it.
  DefaultSession();
  Init();
  if (owner_ != nullptr) owner_->sessions_.push_back(this);
}

void TZNTSession::Init() {
  TEngineShared& shared = Shared();
  // A snapshot of the engine settings taken at construction; later engine changes do not reach it.
  local_ = shared.instance.settings;
  std::lock_guard<std::recursive_mutex> guard(shared.sessions_mutex);
  shared.sessions.push_back(this);
}

TZNTSession::~TZNTSession() {
  // Disconnecting while the session manager and the bindings still exist lets each database close
  // through them.
  ZNTIgnoreFailure("a destructor cannot pass it on; the engine logged what failed",
                   [&] { SetConnected(false); });
  temporaries_.clear();
  // Any database still bound, as after a failed disconnect, loses its pointer to this session, so
  // its own destructor does not call back into a destroyed object.
  for (TZNTDatabase* db : databases_) db->session_ = nullptr;
  // Zero means this session holds no auto-session number.
  if (auto_number_ != 0) TZNTEngine::Instance().ReleaseAutoSessionNumber(auto_number_);
  if (owner_ != nullptr) EraseFrom(owner_->sessions_, this);
  TEngineShared& shared = Shared();
  std::lock_guard<std::recursive_mutex> guard(shared.sessions_mutex);
  EraseFrom(shared.sessions, this);
}

TZNTSession& TZNTSession::Find(std::string_view name) {
  // An empty name selects the default session; otherwise the first registered session whose name
  // matches under ZNTSameText is returned, and an unknown name raises.
  if (name.empty()) return DefaultSession();
  TEngineShared& shared = Shared();
  std::lock_guard<std::recursive_mutex> guard(shared.sessions_mutex);
  for (TZNTSession* s : shared.sessions)
    if (ZNTSameText(s->session_name_, name)) return *s;
  fyn::DatabaseErrorFmt("Session name '%s' is not valid", std::string(name));
}

void TZNTSession::CheckDisconnected() const {
  if (Connected()) throw fyn::EDatabaseError(kSessionOpen);
}

void TZNTSession::SetConnected(bool value) {
  if (value == Connected()) return;
  if (value)
    Connect();
  else
    Disconnect();
}

void TZNTSession::Connect() {
  TZNTEngineInstance& instance = TZNTEngine::Instance();
  // Checked before StartEngine, so this combination never starts the engine.
  if (session_type_ == TZNTSessionType::Remote && instance.engine_type == TZNTEngineType::Server)
    throw fyn::EDatabaseError("Cannot connect a remote session with the server engine");
  StartEngine();
  if (before_connect_) before_connect_(*this);
  // Checked only after before_connect_, so that handler can still supply a name.
  if (session_name_.empty()) throw fyn::EDatabaseError("Session name is missing");
  try {
    // manager_ is set before login, so the failure handlers below can log out and stop the session
    // through Disconnect.
    manager_ = std::make_unique<TZNTLocalSessionManager>(instance.Manager());
    manager_->Options() = options_;
    // Without this flag the session manager keeps whatever settings it starts with, and local_ is
    // ignored.
    if (instance.use_local_session_engine_settings) manager_->Settings().Assign(local_);
    manager_->StartSession(TZNTEnvironment::ProcessIdentity(), session_name_, session_description_);
    // The handlers capture this; the destructor disconnects, which destroys the manager, so no
    // handler outlives the session. go_on starts true, so an unset handler never cancels.
    manager_->SetProgressHandler([this](int percent) {
      bool go_on = true;
      if (on_progress_) on_progress_(*this, percent, go_on);
      return go_on;
    });
    manager_->SetStatusHandler([this](const std::string& text) {
      if (on_status_message_) on_status_message_(*this, text);
    });
    manager_->SetLogMessageHandler([this](const std::string& text) {
      if (on_log_message_) on_log_message_(*this, text);
    });
    // Installed only when on_login_ is set; otherwise the login uses only login_user_ and
    // login_password_.
    if (on_login_) {
      manager_->SetLoginHandler([this](std::string& user, std::string& password) {
        bool go_on = true;
        on_login_(*this, user, password, go_on);
        return go_on;
      });
    }
    manager_->Login(login_user_, login_password_);
  } catch (const EZNTAbortException&) {
    ZNTIgnoreFailure("the abort is what the caller must see", [&] { Disconnect(); });
    throw;
  } catch (...) {
    EZNTError error = CurrentExceptionAsZNTError();
    ZNTIgnoreFailure("the connect's failure is the error to report", [&] { Disconnect(); });
    throw error;
  }
  // Outside the try block: if this handler throws, the session stays connected.
  if (after_connect_) after_connect_(*this);
}

void TZNTSession::Disconnect() {
  if (before_disconnect_) before_disconnect_(*this);
  // A copy, because freeing a temporary or closing a database unbinds it and so changes
  // databases_; they are closed last bound first.
  const std::vector<TZNTDatabase*> databases = databases_;
  for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
    if ((*it)->temporary_)
      FreeTemporary(**it);
    else
      (*it)->SetConnected(false);
  }
  temporaries_.clear();
  if (manager_) {
    // manager_ is empty from here on even if Logout or StopSession throws, and the moved manager
    // is destroyed when the block ends either way.
    std::unique_ptr<TZNTSessionManager> manager = std::move(manager_);
    try {
      manager->Logout();
      manager->StopSession();
    } catch (const EZNTAbortException&) {
      throw;
    } catch (...) {
      throw CurrentExceptionAsZNTError();
    }
  }
  // Fired only after a successful logout and stop.
  if (after_disconnect_) after_disconnect_(*this);
}

void TZNTSession::CheckUniqueName(std::string_view name) const {
  // An empty name never clashes; any other name is checked against every registered session,
  // connected or not.
  if (name.empty()) return;
  TEngineShared& shared = Shared();
  std::lock_guard<std::recursive_mutex> guard(shared.sessions_mutex);
  for (TZNTSession* s : shared.sessions)
    if (s != this && ZNTSameText(s->session_name_, name))
      fyn::DatabaseErrorFmt("Session name '%s' already exists", std::string(name));
}

void TZNTSession::SetSessionName(std::string_view name) {
  // An exact comparison, so a change of case alone still counts as a change.
  if (name == session_name_) return;
  // An auto-session's name is made from its component name and number.
  if (auto_session_name_) throw fyn::EDatabaseError(kOpenAutoSession);
  CheckDisconnected();
  // The uniqueness check comes before the assignment, so a clash leaves the old name in place.
  CheckUniqueName(name);
  session_name_.assign(name);
}

namespace {

std::string AutoName(std::string_view name, int number) {
  // For example, name "Main" with number 3 gives "Main_3".
  return std::string(name) + "_" + std::to_string(number);
}

}  // namespace

void TZNTSession::SetName(std::string_view name) {
  if (name == name_) return;
  // For an auto-session the session name is rebuilt from the new component name and the current
  // number, checked and copied to the owner's databases; on failure the old session name is
  // restored, and name_ is assigned only after success.
  if (auto_session_name_) {
    if (Connected()) throw fyn::EDatabaseError(kOpenAutoSession);
    const std::string session = AutoName(name, auto_number_);
    CheckUniqueName(session);
    const std::string old = std::exchange(session_name_, session);
    try {
      CopySessionNameToOwner();
    } catch (...) {
      session_name_ = old;
      throw;
    }
  }
  name_.assign(name);
}

void TZNTSession::SetAutoSessionName(bool value) {
  if (value == auto_session_name_) return;
  CheckDisconnected();
  TZNTEngineInstance& instance = TZNTEngine::Instance();
  // Turning the flag off keeps the session name built earlier and only gives back the number.
  if (!value) {
    instance.ReleaseAutoSessionNumber(auto_number_);
    auto_number_ = 0;
    auto_session_name_ = false;
    return;
  }
  // Enabling requires this session to be its owner's only session: another auto-session gets the
  // first message, any other session the second.
  if (owner_ != nullptr) {
    for (const TZNTSession* s : owner_->sessions_)
      if (s != this && s->auto_session_name_)
        throw fyn::EDatabaseError("This auto-session already exists");
    for (const TZNTSession* s : owner_->sessions_)
      if (s != this)
        throw fyn::EDatabaseError("The open auto-session can be the only open session");
  }
  // On failure the number is released and the old session name restored, so a failed attempt
  // changes nothing; the flags are set only after success.
  const int number = instance.AcquireAutoSessionNumber();
  const std::string old = session_name_;
  try {
    const std::string session = AutoName(name_, number);
    CheckUniqueName(session);
    session_name_ = session;
    CopySessionNameToOwner();
  } catch (...) {
    session_name_ = old;
    instance.ReleaseAutoSessionNumber(number);
    throw;
  }
  auto_number_ = number;
  auto_session_name_ = true;
}

void TZNTSession::CopySessionNameToOwner() {
  if (owner_ == nullptr) return;
  // Two passes: every owner database whose session name would change must be closed before any is
  // renamed, so either all are updated or none. A database that already carries this name is
  // exempt even when open.
  for (const TZNTDatabase* db : owner_->databases_)
    if (db->session_name_ != session_name_) db->CheckClosed();
  for (TZNTDatabase* db : owner_->databases_) db->session_name_ = session_name_;
}

void TZNTSession::SetSessionDescription(std::string_view text) {
  if (text == session_description_) return;
  CheckDisconnected();
  session_description_.assign(text);
}

void TZNTSession::SetSessionType(TZNTSessionType value) {
  if (value == session_type_) return;
  CheckDisconnected();
  session_type_ = value;
}

void TZNTSession::SetKeepConnections(bool value) {
  if (value == keep_connections_) return;
  CheckDisconnected();
  keep_connections_ = value;
}

void TZNTSession::SetKeepTablesOpen(bool value) {
  // options_ is copied into the session manager at connect, so these options only take effect at
  // the next connect.
  if (value == options_.keep_tables_open) return;
  CheckDisconnected();
  options_.keep_tables_open = value;
}

void TZNTSession::SetForceBufferFlush(bool value) {
  if (value == options_.force_buffer_flush) return;
  CheckDisconnected();
  options_.force_buffer_flush = value;
}

void TZNTSession::SetRecordLockProtocol(TZNTRecordLockProtocol value) {
  if (value == options_.record_lock_protocol) return;
  CheckDisconnected();
  options_.record_lock_protocol = value;
}

void TZNTSession::SetRecordLockRetryCount(int32_t value) {
  // A negative value is stored as 0; for example, -5 becomes 0, and the comparison uses the
  // clamped value.
  value = std::max(value, 0);
  if (value == options_.record_lock_retry_count) return;
  CheckDisconnected();
  options_.record_lock_retry_count = value;
}

void TZNTSession::SetRecordLockWaitTime(int32_t value) {
  value = std::max(value, 0);
  if (value == options_.record_lock_wait_time) return;
  CheckDisconnected();
  options_.record_lock_wait_time = value;
}

void TZNTSession::SetRecordChangeDetection(bool value) {
  if (value == options_.record_change_detection) return;
  CheckDisconnected();
  options_.record_change_detection = value;
}

void TZNTSession::SetProgressTimeInterval(int32_t value) {
  // The floor is 100; for example, 50 is stored as 100.
  value = std::max(value, 100);
  if (value == options_.progress_time_interval) return;
  CheckDisconnected();
  options_.progress_time_interval = value;
}

void TZNTSession::SetLoginUser(std::string_view value) {
  if (value == login_user_) return;
  CheckDisconnected();
  login_user_.assign(value);
}

void TZNTSession::SetLoginPassword(std::string_view value) {
  if (value == login_password_) return;
  CheckDisconnected();
  login_password_.assign(value);
}

void TZNTSession::SetLocalSettings(const TZNTEngineSettings& value) {
  TZNTEngineSettings s = value;
  // Normalised before SameAs, so a value that normalises to the current settings is no change.
  s.Normalise();
  if (s.SameAs(local_)) return;
  CheckDisconnected();
  local_ = std::move(s);
}

TZNTDatabase* TZNTSession::FindDatabase(std::string_view name) const noexcept {
  // Only databases bound to this session are searched, by their database_name_ rather than by
  // database_.
  for (TZNTDatabase* db : databases_)
    if (ZNTSameText(db->database_name_, name)) return db;
  return nullptr;
}

void TZNTSession::Bind(TZNTDatabase& database) {
  // Binding twice does not add a duplicate entry; the back pointer is set either way.
  if (std::find(databases_.begin(), databases_.end(), &database) == databases_.end())
    databases_.push_back(&database);
  database.session_ = this;
}

void TZNTSession::Unbind(const TZNTDatabase& database) noexcept {
  EraseFrom(databases_, &database);
}

bool TZNTSession::IsNamedBy(std::string_view session_name) const noexcept {
  // An empty session name means the default session, as in Find.
  if (session_name.empty()) return this == &DefaultSession();
  return ZNTSameText(session_name, session_name_);
}

TZNTDatabase* TZNTSession::LookupDatabase(std::string_view name) const {
  // Bound databases come first; otherwise an unbound component whose session name selects this
  // session is returned, searched under the global lock.
  if (TZNTDatabase* bound = FindDatabase(name)) return bound;
  std::lock_guard<std::mutex> guard(g_databases_mutex);
  for (TZNTDatabase* db : g_databases)
    if (db->session_ == nullptr && IsNamedBy(db->session_name_) &&
        ZNTSameText(db->database_name_, name))
      return db;
  return nullptr;
}

TZNTDatabase& TZNTSession::OpenDatabase(std::string_view name) {
  // Connects the session, and so starts the engine, before the lookup.
  SetConnected(true);
  TZNTDatabase* db = LookupDatabase(name);
  if (db == nullptr) {
    // Nothing matched: a temporary component is created with both its database name and its
    // database set to the given name, and keep_connection_ taken from this session; temporaries_
    // owns it.
    auto made = std::make_unique<TZNTDatabase>();
    made->database_name_.assign(name);
    made->database_.assign(name);
    made->session_name_ = session_name_;
    made->keep_connection_ = keep_connections_;
    made->temporary_ = true;
    db = made.get();
    temporaries_.push_back(std::move(made));
  }
  try {
    db->Open();
  } catch (...) {
    // A temporary created for this call is freed, so a failed open leaves no component behind; a
    // component that was found stays as it is.
    if (db->temporary_) FreeTemporary(*db);
    throw;
  }
  // Counts only opens made through this method; CloseDatabase decrements the count.
  ++db->implicit_users_;
  return *db;
}

void TZNTSession::CloseDatabase(TZNTDatabase& database) {
  // For example, after two opens the first close drops the count from 2 to 1 and returns, and the
  // second drops it to 0 and closes, unless keep_connection_ keeps it open.
  if (database.implicit_users_ > 0) --database.implicit_users_;
  if (database.implicit_users_ > 0 || database.keep_connection_) return;
  if (database.temporary_)
    FreeTemporary(database);
  else
    database.Close();
}

void TZNTSession::FreeTemporary(const TZNTDatabase& database) noexcept {
  auto it = std::find_if(temporaries_.begin(), temporaries_.end(),
                         [&](const auto& p) { return p.get() == &database; });
  // Only components in temporaries_ are freed; any other component is left alone.
  if (it == temporaries_.end()) return;
  // Out of the list first: its destructor unbinds it from this session.
  std::unique_ptr<TZNTDatabase> doomed = std::move(*it);
  temporaries_.erase(it);
}

// ---------------------------------------------------------------------------
// TZNTDatabase
// ---------------------------------------------------------------------------

TZNTDatabase::TZNTDatabase(TZNTComponentOwner* owner) : owner_(owner) {
  // The component joins its owner's list and the global list, which LookupDatabase reads.
  if (owner_ != nullptr) owner_->databases_.push_back(this);
  std::lock_guard<std::mutex> guard(g_databases_mutex);
  g_databases.push_back(this);
}

TZNTDatabase::~TZNTDatabase() {
  // Closes while session_ is still set, so the close goes through the session manager and unbinds.
  ZNTIgnoreFailure("a destructor cannot pass it on; the engine logged what failed",
                   [&] { SetConnected(false); });
  if (session_ != nullptr) session_->Unbind(*this);
  if (owner_ != nullptr) EraseFrom(owner_->databases_, this);
  std::lock_guard<std::mutex> guard(g_databases_mutex);
  EraseFrom(g_databases, this);
}

void TZNTDatabase::SetConnected(bool value) {
  if (value == Connected()) return;
  if (value)
    DoOpen();
  else
    DoClose();
}

void TZNTDatabase::DoOpen() {
  if (database_name_.empty()) throw fyn::EDatabaseError("Database name is missing");
  // An empty session name selects the default session and an unknown one raises, both before
  // before_connect_ fires.
  TZNTSession& session = TZNTSession::Find(session_name_);
  TZNTDatabase* other = session.FindDatabase(database_name_);
  // A different component bound to the same session under the same database name blocks the open.
  if (other != nullptr && other != this)
    fyn::DatabaseErrorFmt("Database name '%s' already exists", database_name_);
  if (before_connect_) before_connect_(*this);
  session.Bind(*this);
  // On any failure the binding is undone and session_ cleared; a session connected by this call
  // stays connected.
  try {
    session.SetConnected(true);
    // manager_ refers to an object owned by the session manager, which CloseDatabase later gives
    // back.
    manager_ = &session.Manager()->OpenDatabase(database_, TZNTOpenMode::Shared);
  } catch (const EZNTAbortException&) {
    session.Unbind(*this);
    session_ = nullptr;
    throw;
  } catch (const fyn::EDatabaseError&) {
    session.Unbind(*this);
    session_ = nullptr;
    throw;
  } catch (...) {
    session.Unbind(*this);
    session_ = nullptr;
    throw CurrentExceptionAsZNTError();
  }
  // Outside the try block: if this handler throws, the database stays open.
  if (after_connect_) after_connect_(*this);
}

void TZNTDatabase::DoClose() {
  if (before_disconnect_) before_disconnect_(*this);
  // The datasets go first, the last first: their cursors and statements
  // live in the database manager that closes below.
  closing_ = true;
  // DatabaseClosing may remove the dataset from datasets_ itself; it is popped only if it did not,
  // so each pass shortens the list and the loop ends.
  while (!datasets_.empty()) {
    TZNTDBDataSet* ds = datasets_.back();
    ds->DatabaseClosing();
    if (!datasets_.empty() && datasets_.back() == ds) datasets_.pop_back();
  }
  closing_ = false;
  // Only a transaction this component started is rolled back, and only while it still has a
  // manager.
  if (in_transaction_ && manager_ != nullptr) {
    // The component that started the transaction takes it with it; the
    // close below is what the caller asked for, so a failed rollback may
    // not stop it.
    ZNTIgnoreFailure("the close is what the caller asked for", [&] { manager_->Rollback(); });
  }
  in_transaction_ = false;
  // Reset so that a later OpenDatabase counts from zero.
  implicit_users_ = 0;
  TZNTSession* session = session_;
  TZNTDatabaseManager* manager = manager_;
  // Both fields are cleared before the engine call, so they are already null if CloseDatabase
  // throws.
  manager_ = nullptr;
  session_ = nullptr;
  if (session != nullptr) {
    session->Unbind(*this);
    try {
      // Skipped when the session has no manager.
      if (session->Manager() != nullptr) session->Manager()->CloseDatabase(manager);
    } catch (const EZNTAbortException&) {
      throw;
    } catch (...) {
      throw CurrentExceptionAsZNTError();
    }
  }
  if (after_disconnect_) after_disconnect_(*this);
}

void TZNTDatabase::CheckClosed() const {
  if (Connected()) throw fyn::EDatabaseError(kDatabaseOpen);
}

void TZNTDatabase::SetDatabaseName(std::string_view value) {
  if (value == database_name_) return;
  CheckClosed();
  database_name_.assign(value);
}

void TZNTDatabase::SetDatabase(std::string_view value) {
  if (value == database_) return;
  CheckClosed();
  database_.assign(value);
}

void TZNTDatabase::SetSessionName(std::string_view value) {
  if (value == session_name_) return;
  CheckClosed();
  session_name_.assign(value);
}

TZNTDatabaseManager& TZNTDatabase::DatabaseManager() const {
  // Throws rather than returning null, so callers can use the reference directly.
  if (manager_ == nullptr) throw fyn::EDatabaseError(kDatabaseClosed);
  return *manager_;
}

void TZNTDatabase::CheckInTransaction() const {
  if (!in_transaction_)
    fyn::DatabaseErrorFmt("Database '%s' has no active transaction", database_name_);
}

void TZNTDatabase::StartTransaction(const std::vector<std::string>& tables) {
  // Fetched first, so a closed database raises kDatabaseClosed before the transaction check.
  TZNTDatabaseManager& manager = DatabaseManager();
  if (in_transaction_)
    fyn::DatabaseErrorFmt("Database '%s' already has an active transaction", database_name_);
  CallEngine([&] { manager.StartTransaction(tables); });
  // Set only after the engine call succeeds.
  in_transaction_ = true;
}

int64_t TZNTDatabase::Execute(std::string_view sql) {
  // An implicit open here is not counted in implicit_users_, so CloseDatabase does not account for
  // it.
  if (!Connected()) Open();
  int64_t rows = 0;
  CallEngine([&] {
    // The statement is destroyed when the lambda returns, after its row count has been read; the
    // handlers are installed only when set, and go_on starts true.
    std::unique_ptr<TZNTStatementManager> statement = DatabaseManager().PrepareStatement(sql);
    if (on_progress_) {
      statement->callbacks.progress = [this](int percent) {
        bool go_on = true;
        on_progress_(*this, percent, go_on);
        return go_on;
      };
    }
    if (on_status_message_)
      statement->callbacks.status = [this](const std::string& text) {
        on_status_message_(*this, text);
      };
    if (on_log_message_)
      statement->callbacks.log = [this](const std::string& text) {
        on_log_message_(*this, text);
      };
    statement->Execute();
    rows = statement->RowsAffected();
  });
  return rows;
}

void TZNTDatabase::Commit(bool force_flush) {
  CheckInTransaction();
  CallEngine([&] { DatabaseManager().Commit(force_flush); });
  // Cleared only on success, so after a failed commit the transaction still counts as active and
  // Rollback can follow.
  in_transaction_ = false;
}

void TZNTDatabase::Rollback() {
  CheckInTransaction();
  CallEngine([&] { DatabaseManager().Rollback(); });
  in_transaction_ = false;
}

}  // namespace znt
