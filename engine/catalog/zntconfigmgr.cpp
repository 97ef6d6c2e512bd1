/*
 * Defines how each lesser configuration kind, each user and each database or store entry is
 * written to and read back from the configuration file, and builds the configuration's built-in
 * contents. Every Write lays out fields in exactly the order its Read takes them, after the shared
 * common or privileged part. TZNTConfig's constructor fills the collections that are never stored
 * (data types, collations) and the system objects. Reads that depend on the file's age test
 * r.Version(), which ReadRoot sets first. TZNTConfigManager ties one such configuration to its
 * container file.
 */
#include "catalog/zntconfigmgr.h"

#include <initializer_list>

#include "base/zntcommon.h"
#include "base/zntconsts.h"
#include "base/zntstring.h"
#include "sql/znttypefunc.h"

namespace znt {

// ---------------------------------------------------------------------------
// The lesser kinds

void TZNTTextFilter::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(filter_type);
  w.WriteString(module_name);
}

void TZNTTextFilter::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  filter_type = r.Int32();
  module_name = r.String();
}

void TZNTWordGenerator::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(module_name);
}

void TZNTWordGenerator::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  module_name = r.String();
}

void TZNTMigrator::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(module_name);
}

void TZNTMigrator::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  module_name = r.String();
}

void TZNTJob::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(category);
  w.WriteString(user_name);
  // The ten integers go out in this list's order; Read walks the same fields by pointer in the
  // same order, so a field added to one list must be added at the same place in the other.
  for (int32_t v : {start_date, end_date, job_type, interval, days, day_number, day_of_month,
                    months, start_time, end_time})
    w.WriteInt32(v);
  w.WriteString(definition);
  w.WriteInt64(last_run);
}

void TZNTJob::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  category = r.String();
  user_name = r.String();
  for (int32_t* v : {&start_date, &end_date, &job_type, &interval, &days, &day_number,
                     &day_of_month, &months, &start_time, &end_time})
    *v = r.Int32();
  definition = r.String();
  last_run = r.Int64();
}
void TZNTUserRole::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(granted_by);
}

void TZNTUserRole::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  granted_by = r.String();
}

void TZNTUser::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(password);
  w.WriteBoolean(login_disabled);
  w.WriteInt32(lock_number);
  w.WriteInt32(user_integer);
  roles.Write(w);
}

void TZNTUser::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  password = r.String();
  login_disabled = r.Boolean();
  lock_number = r.Int32();
  user_integer = r.Int32();
  roles.Read(r);
}

// Reports only roles, so tree walks, ID checks and validation reach each user's role memberships.
void TZNTUser::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) { f(roles); }
void TZNTDatabaseContainer::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  w.WriteString(path);
  // The flag is written even though an in-memory database also writes an empty path, and Read
  // restores it through SetInMemory.
  w.WriteBoolean(InMemory());
  w.WriteBoolean(encrypted_catalog);
  w.WriteInt32(database_integer);
}

void TZNTDatabaseContainer::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  path = r.String();
  SetInMemory(r.Boolean());
  // Files up to and including kZNTVersionEncryptedCatalog have no such byte, so none is consumed
  // and the flag is false; this relies on ReadRoot having set the reader's version before any
  // database is read.
  encrypted_catalog = r.Version() > kZNTVersionEncryptedCatalog ? r.Boolean() : false;
  database_integer = r.Int32();
}

void TZNTStore::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  w.WriteInt32(store_type);
  // The three strings are written in this order, and the loop in Read must list them identically.
  for (const std::string* s : {&path, &address, &host}) w.WriteString(*s);
  w.WriteInt32(port);
  for (const std::string* s : {&service, &user_name, &password, &remote_store, &signature})
    w.WriteString(*s);
  w.WriteBoolean(encrypted);
  w.WriteString(encryption_password);
  w.WriteInt32(compression);
  w.WriteInt32(timeout);
  w.WriteBoolean(ping);
  w.WriteInt32(ping_interval);
}

void TZNTStore::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  store_type = r.Int32();
  for (std::string* s : {&path, &address, &host}) *s = r.String();
  port = r.Int32();
  for (std::string* s : {&service, &user_name, &password, &remote_store, &signature})
    *s = r.String();
  encrypted = r.Boolean();
  encryption_password = r.String();
  compression = r.Int32();
  timeout = r.Int32();
  ping = r.Boolean();
  ping_interval = r.Int32();
}

// ---------------------------------------------------------------------------
// The configuration

namespace {

// Lists every built-in type: seven sized or special types, nine plain ones, three year-month
// intervals and fifteen day-time ranges, 34 in all.
std::vector<TZNTDataType> BuiltInDataTypes() {
  std::vector<TZNTDataType> types = {
      TZNTDataType::VarChar(1), TZNTDataType::FixedChar(1), TZNTDataType::Guid(),
      TZNTDataType::VarByte(1), TZNTDataType::FixedByte(1), TZNTDataType::Blob(),
      TZNTDataType::Clob(),
  };
  for (TZNTTypeCode c : {TZNTTypeCode::Boolean, TZNTTypeCode::SmallInt, TZNTTypeCode::Integer,
                         TZNTTypeCode::BigInt, TZNTTypeCode::Float, TZNTTypeCode::Decimal,
                         TZNTTypeCode::Date, TZNTTypeCode::Time, TZNTTypeCode::Timestamp})
    types.push_back(TZNTDataType::Of(c));
  for (uint8_t f : {kIntervalYear, kIntervalYearToMonth, kIntervalMonth})
    types.push_back(TZNTDataType::Interval(TZNTTypeCode::YearMonthInterval, f));
  // Every day-time range: all the field bits from its first field to its last.
  const uint8_t fields[] = {kIntervalDay, kIntervalHour, kIntervalMinute, kIntervalSecond,
                            kIntervalMSecond};
  // Each start field is widened one field at a time, so starting at hour yields hour, hour-minute,
  // hour-second, hour-millisecond-style ranges as bits accumulate; five starts give 5+4+3+2+1 = 15
  // ranges.
  for (int first = 0; first < 5; ++first) {
    uint8_t bits = 0;
    for (int last = first; last < 5; ++last) {
      bits |= fields[last];
      types.push_back(TZNTDataType::Interval(TZNTTypeCode::DayTimeInterval, bits));
    }
  }
  return types;
}

}  // namespace

TZNTConfig::TZNTConfig()
    : TZNTMetadataRoot(TZNTObjectKind::Configuration),
      data_types(*this),
      collations(*this),
      modules(*this),
      text_filters(*this),
      word_generators(*this),
      migrators(*this),
      users(*this),
      roles(*this),
      databases(*this),
      jobs(*this),
      stores(*this) {
  // The root takes ID 1; IDInUse tests the root's own ID, so NewObjectID never hands out 1.
  SetID(1);
  version = kEngineVersion;
  // Each type object is named by TypeName of its descriptor, so names must be distinct or adding
  // raises an already-exists error.
  for (const TZNTDataType& t : BuiltInDataTypes()) {
    const std::string name = TypeName(t);
    AddSystem(data_types, name, name + " data type").type = t;
  }
  for (const TZNTCollationInfo& c : AvailableCollations())
    AddSystem(collations, c.name, c.description).collation_id = c.id;
  AddSystem(word_generators, kZNTDefaultWordGeneratorName, "Default Word Generator");
  TZNTUser& system = AddSystem(users, kZNTSystemUserName, "System User");
  system.login_disabled = true;
  AddSystem(roles, kZNTAdminRoleName, "Administrators Role");
  AddSystem(roles, kZNTPublicRoleName, "Public Role");
  TZNTDatabaseContainer& db =
      AddSystem(databases, kZNTConfigDatabaseName, "Configuration Database");
  db.SetReadOnly(true);
  db.SetInMemory(true);
  db.creator = kZNTSystemUserName;
  // The Public role gets every privilege on the configuration database, granted by the system
  // user.
  TZNTPrivilege& grant = AddSystem(db.privileges, kZNTPublicRoleName, "");
  grant.privileges = TZNTPrivilege::kAll;
  grant.granted_by = kZNTSystemUserName;
}

std::unique_ptr<TZNTUser> TZNTConfig::NewUser(std::string_view name, std::string_view password) {
  auto u = std::make_unique<TZNTUser>();
  u->SetName(name);
  u->SetID(NewObjectID());
  u->password.assign(password);
  // Takes the smallest positive number not used by an added user: with lock numbers 1, 2 and 4 it
  // returns 3. The new user isn't added, so two calls before adding either one yield the same
  // number.
  u->lock_number = users.LowestFreeNumber(
      [](const TZNTConfigObject& o) { return static_cast<const TZNTUser&>(o).lock_number; });
  return u;
}

bool TZNTConfig::IsAdministrator(std::string_view user_name) const noexcept {
  const TZNTUser* u = users.Find(user_name);
  if (!u) return false;
  // An unknown name is never an administrator; the system user qualifies by name alone, others by
  // holding the administrators role.
  return ZNTSameText(u->Name(), kZNTSystemUserName) || u->HasRole(kZNTAdminRoleName);
}

void TZNTConfig::AddInitialObjects() {
  std::unique_ptr<TZNTUser> admin = NewUser(kZNTAdminUserName, kZNTAdminPassword);
  admin->SetDescription("Administrator User");
  auto role = std::make_unique<TZNTUserRole>();
  role->SetName(kZNTAdminRoleName);
  // The admin user isn't in the tree yet, so IDInUse can't see its ID; the role's ID differs only
  // because NewObjectID has already advanced past it.
  role->SetID(NewObjectID());
  role->granted_by = kZNTSystemUserName;
  admin->roles.Add(std::move(role));
  // Adding raises an already-exists error if a user of this name is present.
  users.Add(std::move(admin));
}

std::unique_ptr<TZNTMetadataRoot> TZNTConfig::NewEmpty() const {
  return std::make_unique<TZNTConfig>();
}

// Data types, collations and modules are built in and not written; the order here must match Read
// exactly.
void TZNTConfig::Write(TZNTWriter& w) const {
  WriteRoot(w);
  text_filters.Write(w);
  word_generators.Write(w);
  migrators.Write(w);
  users.Write(w);
  roles.Write(w);
  databases.Write(w);
  jobs.Write(w);
  stores.Write(w);
}

void TZNTConfig::Read(TZNTMetadataReader& r) {
  ReadRoot(r);
  text_filters.Read(r);
  word_generators.Read(r);
  // Files without migrators read none; a count of zero still drops any stored migrators held and
  // reports each to the reader's on_removed callback, keeping the built-in ones.
  if (r.Version() > kZNTVersionTriggersMigrators)
    migrators.Read(r);
  else
    migrators.Read(r, 0);
  users.Read(r);
  roles.Read(r);
  databases.Read(r);
  jobs.Read(r);
  // Stores appear from kZNTVersionStores on, a test using >= where the migrator test uses >.
  if (r.Version() >= kZNTVersionStores)
    stores.Read(r);
  else
    stores.Read(r, 0);
}

// Built-in collections are included, so ForEachObject, IDInUse and Validate cover built-in objects
// too.
void TZNTConfig::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  for (TZNTConfigObjectsBase* c : std::initializer_list<TZNTConfigObjectsBase*>{
           &data_types, &collations, &modules, &text_filters, &word_generators, &migrators, &users,
           &roles, &databases, &jobs, &stores})
    f(*c);
}

// ---------------------------------------------------------------------------
// The manager of the file

TZNTConfigManager::TZNTConfigManager(TZNTFileManager& files, std::string_view folder,
                                     const TZNTMetadataSettings& settings,
                                     const TZNTMetadataFileName& file)
    : TZNTConfigObjectManager(files, JoinMetadataPath(folder, file.FileName()), settings,
                              "configuration", file.name, file.old_extension) {
  // The manager starts from a configuration that holds only the built-in objects.
  Init(std::make_unique<TZNTConfig>(), true);
}

// This detail text ends the metadata error raised when the file can't be read.
std::string TZNTConfigManager::NotReadDetail() const {
  return "The configuration was not read properly";
}
}  // namespace znt
