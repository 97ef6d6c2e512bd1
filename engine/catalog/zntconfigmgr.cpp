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
  w.WriteInt32(filterType);
  w.WriteString(moduleName);
}

void TZNTTextFilter::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  filterType = r.Int32();
  moduleName = r.String();
}

void TZNTWordGenerator::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(moduleName);
}

void TZNTWordGenerator::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  moduleName = r.String();
}

void TZNTMigrator::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(moduleName);
}

void TZNTMigrator::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  moduleName = r.String();
}

void TZNTJob::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(category);
  w.WriteString(userName);
  for (int32_t v : {startDate, endDate, jobType, interval, days, dayNumber, dayOfMonth, months,
                    startTime, endTime})
    w.WriteInt32(v);
  w.WriteString(definition);
  w.WriteInt64(lastRun);
}

void TZNTJob::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  category = r.String();
  userName = r.String();
  for (int32_t* v : {&startDate, &endDate, &jobType, &interval, &days, &dayNumber, &dayOfMonth,
                     &months, &startTime, &endTime})
    *v = r.Int32();
  definition = r.String();
  lastRun = r.Int64();
}
void TZNTUserRole::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(grantedBy);
}

void TZNTUserRole::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  grantedBy = r.String();
}

void TZNTUser::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(password);
  w.WriteBoolean(loginDisabled);
  w.WriteInt32(lockNumber);
  w.WriteInt32(userInteger);
  roles.Write(w);
}

void TZNTUser::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  password = r.String();
  loginDisabled = r.Boolean();
  lockNumber = r.Int32();
  userInteger = r.Int32();
  roles.Read(r);
}

void TZNTUser::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) { f(roles); }
void TZNTDatabaseContainer::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  w.WriteString(path);
  w.WriteBoolean(InMemory());
  w.WriteBoolean(encryptedCatalog);
  w.WriteInt32(databaseInteger);
}

void TZNTDatabaseContainer::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  path = r.String();
  SetInMemory(r.Boolean());
  encryptedCatalog = r.Version() > kZNTVersionEncryptedCatalog ? r.Boolean() : false;
  databaseInteger = r.Int32();
}

void TZNTStore::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  w.WriteInt32(storeType);
  for (const std::string* s : {&path, &address, &host}) w.WriteString(*s);
  w.WriteInt32(port);
  for (const std::string* s : {&service, &userName, &password, &remoteStore, &signature})
    w.WriteString(*s);
  w.WriteBoolean(encrypted);
  w.WriteString(encryptionPassword);
  w.WriteInt32(compression);
  w.WriteInt32(timeout);
  w.WriteBoolean(ping);
  w.WriteInt32(pingInterval);
}

void TZNTStore::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  storeType = r.Int32();
  for (std::string* s : {&path, &address, &host}) *s = r.String();
  port = r.Int32();
  for (std::string* s : {&service, &userName, &password, &remoteStore, &signature}) *s = r.String();
  encrypted = r.Boolean();
  encryptionPassword = r.String();
  compression = r.Int32();
  timeout = r.Int32();
  ping = r.Boolean();
  pingInterval = r.Int32();
}

// ---------------------------------------------------------------------------
// The configuration

namespace {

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
      dataTypes(*this),
      collations(*this),
      modules(*this),
      textFilters(*this),
      wordGenerators(*this),
      migrators(*this),
      users(*this),
      roles(*this),
      databases(*this),
      jobs(*this),
      stores(*this) {
  SetID(1);
  version = kEngineVersion;
  for (const TZNTDataType& t : BuiltInDataTypes()) {
    const std::string name = TypeName(t);
    AddSystem(dataTypes, name, name + " data type").type = t;
  }
  for (const TZNTCollationInfo& c : AvailableCollations())
    AddSystem(collations, c.name, c.description).collationId = c.id;
  AddSystem(wordGenerators, kZNTDefaultWordGeneratorName, "Default Word Generator");
  TZNTUser& system = AddSystem(users, kZNTSystemUserName, "System User");
  system.loginDisabled = true;
  AddSystem(roles, kZNTAdminRoleName, "Administrators Role");
  AddSystem(roles, kZNTPublicRoleName, "Public Role");
  TZNTDatabaseContainer& db =
      AddSystem(databases, kZNTConfigDatabaseName, "Configuration Database");
  db.SetReadOnly(true);
  db.SetInMemory(true);
  db.creator = kZNTSystemUserName;
  TZNTPrivilege& grant = AddSystem(db.privileges, kZNTPublicRoleName, "");
  grant.privileges = TZNTPrivilege::kAll;
  grant.grantedBy = kZNTSystemUserName;
}

std::unique_ptr<TZNTUser> TZNTConfig::NewUser(std::string_view name, std::string_view password) {
  auto u = std::make_unique<TZNTUser>();
  u->SetName(name);
  u->SetID(NewObjectID());
  u->password.assign(password);
  u->lockNumber = users.LowestFreeNumber(
      [](const TZNTConfigObject& o) { return static_cast<const TZNTUser&>(o).lockNumber; });
  return u;
}

bool TZNTConfig::IsAdministrator(std::string_view userName) const noexcept {
  const TZNTUser* u = users.Find(userName);
  if (!u) return false;
  return ZNTSameText(u->Name(), kZNTSystemUserName) || u->HasRole(kZNTAdminRoleName);
}

void TZNTConfig::AddInitialObjects() {
  std::unique_ptr<TZNTUser> admin = NewUser(kZNTAdminUserName, kZNTAdminPassword);
  admin->SetDescription("Administrator User");
  auto role = std::make_unique<TZNTUserRole>();
  role->SetName(kZNTAdminRoleName);
  role->SetID(NewObjectID());
  role->grantedBy = kZNTSystemUserName;
  admin->roles.Add(std::move(role));
  users.Add(std::move(admin));
}

std::unique_ptr<TZNTMetadataRoot> TZNTConfig::NewEmpty() const {
  return std::make_unique<TZNTConfig>();
}

void TZNTConfig::Write(TZNTWriter& w) const {
  WriteRoot(w);
  textFilters.Write(w);
  wordGenerators.Write(w);
  migrators.Write(w);
  users.Write(w);
  roles.Write(w);
  databases.Write(w);
  jobs.Write(w);
  stores.Write(w);
}

void TZNTConfig::Read(TZNTMetadataReader& r) {
  ReadRoot(r);
  textFilters.Read(r);
  wordGenerators.Read(r);
  if (r.Version() > kZNTVersionTriggersMigrators)
    migrators.Read(r);
  else
    migrators.Read(r, 0);
  users.Read(r);
  roles.Read(r);
  databases.Read(r);
  jobs.Read(r);
  if (r.Version() >= kZNTVersionStores)
    stores.Read(r);
  else
    stores.Read(r, 0);
}

void TZNTConfig::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  for (TZNTConfigObjectsBase* c : std::initializer_list<TZNTConfigObjectsBase*>{
           &dataTypes, &collations, &modules, &textFilters, &wordGenerators, &migrators, &users,
           &roles, &databases, &jobs, &stores})
    f(*c);
}

// ---------------------------------------------------------------------------
// The manager of the file

TZNTConfigManager::TZNTConfigManager(TZNTFileManager& files, std::string_view folder,
                                     const TZNTMetadataSettings& settings,
                                     const TZNTMetadataFileName& file)
    : TZNTConfigObjectManager(files, JoinMetadataPath(folder, file.FileName()), settings,
                              "configuration", file.name, file.oldExtension) {
  Init(std::make_unique<TZNTConfig>(), true);
}

std::string TZNTConfigManager::NotReadDetail() const {
  return "The configuration was not read properly";
}
}  // namespace znt
