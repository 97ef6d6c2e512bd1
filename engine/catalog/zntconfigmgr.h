// The configuration file (by default "ZNTConfig.ZNTCfg"): the
// configuration's kinds (users, roles, databases and the lesser engine-wide
// kinds), the configuration itself and the manager of its file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/znttype.h"
#include "catalog/zntconfigobject.h"
#include "catalog/zntconfigobjectmgr.h"

namespace znt {

// ---------------------------------------------------------------------------
// Built-in kinds (never stored) and the lesser configuration kinds
// ---------------------------------------------------------------------------

// A data type as the DataTypes system table lists it. Named so because
// base/znttype.h's TZNTDataType is the type descriptor itself.
class TZNTDataTypeObject : public TZNTConfigObject {
 public:
  TZNTDataTypeObject() : TZNTConfigObject(TZNTObjectKind::DataType) {}
  TZNTDataType type;
};

class TZNTCollation : public TZNTConfigObject {
 public:
  TZNTCollation() : TZNTConfigObject(TZNTObjectKind::Collation) {}
  uint32_t collation_id = 0;
};

// An external module (filters, generators, migrators, routines). None is
// built in; the kind exists for the Modules system table.
class TZNTModule : public TZNTConfigObject {
 public:
  TZNTModule() : TZNTConfigObject(TZNTObjectKind::Module) {}
  int64_t version = 0;
  std::string module_name;
  int32_t module_type = 0;
};

// Stored: common part; type (4); module name.
class TZNTTextFilter : public TZNTConfigObject {
 public:
  TZNTTextFilter() : TZNTConfigObject(TZNTObjectKind::TextFilter) {}
  int32_t filter_type = 0;
  std::string module_name;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// Stored: common part; module name (empty for the built-in "Default").
class TZNTWordGenerator : public TZNTConfigObject {
 public:
  TZNTWordGenerator() : TZNTConfigObject(TZNTObjectKind::WordGenerator) {}
  std::string module_name;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// Stored: common part; module name.
class TZNTMigrator : public TZNTConfigObject {
 public:
  TZNTMigrator() : TZNTConfigObject(TZNTObjectKind::Migrator) {}
  std::string module_name;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// A scheduled job. Stored: common part; category, user name; start and end
// date (4 each, day numbers); type, interval, days, day number, day of month,
// months (4 each); start and end time (4 each, milliseconds); definition;
// last run (8, timestamp).
class TZNTJob : public TZNTConfigObject {
 public:
  TZNTJob() : TZNTConfigObject(TZNTObjectKind::Job) {}
  std::string category, user_name;
  int32_t start_date = 0, end_date = 0;
  int32_t job_type = 0, interval = 0, days = 0, day_number = 0, day_of_month = 0, months = 0;
  int32_t start_time = 0, end_time = 0;
  std::string definition;
  int64_t last_run = 0;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// A user's membership of the role named by the object's name. Stored:
// common part; granted by.
class TZNTUserRole : public TZNTConfigObject {
 public:
  TZNTUserRole() : TZNTConfigObject(TZNTObjectKind::UserRole) {}
  std::string granted_by;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// Users and roles.
class TZNTAuthorization : public TZNTConfigObject {
 public:
  using TZNTConfigObject::TZNTConfigObject;
};

// Stored: common part; password; login disabled; lock number (4); an integer
// (4096 for new users, kept as read); the roles.
class TZNTUser : public TZNTAuthorization {
 public:
  TZNTUser() : TZNTAuthorization(TZNTObjectKind::User), roles(*this) {}
  std::string password;
  bool login_disabled = false;
  int32_t lock_number = 0;
  int32_t user_integer = 4096;
  TZNTConfigObjects<TZNTUserRole> roles;
  // Whether the user holds the role named `role`.
  bool HasRole(std::string_view role) const noexcept { return roles.Find(role) != nullptr; }
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
  void ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) override;
};

// Stored: common part only.
class TZNTRole : public TZNTAuthorization {
 public:
  TZNTRole() : TZNTAuthorization(TZNTObjectKind::Role) {}
};

// ---------------------------------------------------------------------------
// Databases and stores
// ---------------------------------------------------------------------------

// A database. Stored: privileged part; path (empty in memory); in-memory;
// encrypted catalog (files above version 10600); an integer (4096).
class TZNTDatabaseContainer : public TZNTPrivilegedConfigObject {
 public:
  TZNTDatabaseContainer() : TZNTPrivilegedConfigObject(TZNTObjectKind::Database) {}
  std::string path;
  bool encrypted_catalog = false;
  int32_t database_integer = 4096;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// A remote or local store. Stored: privileged part; type (4); path, address,
// host; port (4); service, user name, password, remote store, signature;
// encrypted; encryption password; compression, timeout (4 each); ping; ping
// interval (4).
class TZNTStore : public TZNTPrivilegedConfigObject {
 public:
  TZNTStore() : TZNTPrivilegedConfigObject(TZNTObjectKind::Store) {}
  int32_t store_type = 0;
  std::string path, address, host;
  int32_t port = 0;
  std::string service, user_name, password, remote_store, signature;
  bool encrypted = false;
  std::string encryption_password;
  int32_t compression = 0, timeout = 0;
  bool ping = false;
  int32_t ping_interval = 0;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};

// ---------------------------------------------------------------------------
// The configuration
// ---------------------------------------------------------------------------

// The configuration. Stored: version (8); next ID (4); text filters; word
// generators; migrators (files above version 10200); users; roles;
// databases; jobs; stores (files of version 20000 and above). The built-in
// data types, collations and modules are never stored, nor are the system
// word generator "Default", user "System", roles "Administrators" and
// "Public" and database "Configuration".
class TZNTConfig : public TZNTMetadataRoot {
 public:
  // A configuration holding only the built-in objects.
  TZNTConfig();
  TZNTConfigObjects<TZNTDataTypeObject> data_types;
  TZNTConfigObjects<TZNTCollation> collations;
  TZNTConfigObjects<TZNTModule> modules;
  TZNTConfigObjects<TZNTTextFilter> text_filters;
  TZNTConfigObjects<TZNTWordGenerator> word_generators;
  TZNTConfigObjects<TZNTMigrator> migrators;
  TZNTConfigObjects<TZNTUser> users;
  TZNTConfigObjects<TZNTRole> roles;
  TZNTConfigObjects<TZNTDatabaseContainer> databases;
  TZNTConfigObjects<TZNTJob> jobs;
  TZNTConfigObjects<TZNTStore> stores;

  // A new user with the next lock number, not yet added.
  std::unique_ptr<TZNTUser> NewUser(std::string_view name, std::string_view password);
  // Whether `user` may administer: "System" or a member of "Administrators".
  bool IsAdministrator(std::string_view user_name) const noexcept;

  // The user "Administrator" with its password and role.
  void AddInitialObjects() override;
  std::unique_ptr<TZNTMetadataRoot> NewEmpty() const override;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
  void ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) override;
};
// The configuration file (by default "ZNTConfig.ZNTCfg") in `folder`, always
// encrypted. Messages name it by `file.name`.
class TZNTConfigManager : public TZNTConfigObjectManager {
 public:
  TZNTConfigManager(TZNTFileManager& files, std::string_view folder,
                    const TZNTMetadataSettings& settings,
                    const TZNTMetadataFileName& file = TZNTMetadataFileName::Config());
  TZNTConfig& Config() const noexcept { return static_cast<TZNTConfig&>(Root()); }

 protected:
  std::string NotReadDetail() const override;
};
}  // namespace znt
