/*
 * Builds a database catalog in memory, expands the built-in system table definitions into real
 * tables, and ties the catalog to the manager of its file. A new TZNTCatalog starts with a
 * read-only Information schema whose tables AddSystemTables builds from InformationTableDefs.
 * AddInitialObjects then adds the Default schema. Write and Read both handle the root fields first
 * and the schemas second. AfterLoad rebuilds binder columns, which are derived data and are not
 * stored. TZNTCatalogManager passes a fresh catalog and the encryption flag to Init.
 */
#include "catalog/zntcatalogmgr.h"

#include <cassert>
#include <string>

#include "base/zntcommon.h"
#include "base/zntconsts.h"

namespace znt {

// ---------------------------------------------------------------------------
// The catalog

TZNTCatalog::TZNTCatalog() : TZNTMetadataRoot(TZNTObjectKind::Catalog), schemas(*this) {
  // The catalog's own ID is fixed at 1 and it takes the running engine version; the schema tables
  // added below draw their IDs from the root's system counter.
  SetID(1);
  version = kEngineVersion;
  // The returned reference is kept in information_, so InformationSchema() needs no lookup by
  // name.
  TZNTSchema& info = AddSystem(schemas, kZNTInformationSchemaName, "Information Schema");
  info.creator = kZNTSystemUserName;
  info.SetReadOnly(true);
  information_ = &info;
  // This runs in every constructor call, so NewEmpty and each new catalog already hold the full
  // set of Information tables.
  AddSystemTables(*this, info, InformationTableDefs());
}

// The Default schema takes its ID from NewObjectID, the ordinary object counter, while the system
// tables draw theirs from NewSystemID.
void TZNTCatalog::AddInitialObjects() {
  auto s = std::make_unique<TZNTSchema>();
  s->SetName(kZNTDefaultSchemaName);
  s->SetDescription("Default Schema");
  s->SetID(NewObjectID());
  s->creator = kZNTSystemUserName;
  schemas.Add(std::move(s));
}

// The result holds the Information schema built by the constructor but not the Default schema,
// which only AddInitialObjects adds.
std::unique_ptr<TZNTMetadataRoot> TZNTCatalog::NewEmpty() const {
  return std::make_unique<TZNTCatalog>();
}

// Binder columns come from each table's columns and text indexes, and Write never emits them, so
// they must be rebuilt after Read has filled the schemas; views are refreshed just as base tables
// are.
void TZNTCatalog::AfterLoad() {
  for (TZNTSchema& s : schemas) {
    for (TZNTBaseTable& t : s.base_tables) t.RefreshBindColumns();
    for (TZNTView& v : s.views) v.RefreshBindColumns();
  }
}

// Read must consume the root fields and the schemas in this same order, or every later field is
// misaligned.
void TZNTCatalog::Write(TZNTWriter& w) const {
  WriteRoot(w);
  schemas.Write(w);
}

void TZNTCatalog::Read(TZNTMetadataReader& r) {
  ReadRoot(r);
  schemas.Read(r);
}

void TZNTCatalog::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  f(schemas);
}

// ---------------------------------------------------------------------------
// System tables

const std::vector<TZNTSystemTableDef>& InformationTableDefs() {
  // Built once on first call and returned by reference after that. A name prefixed with * becomes
  // a key column with its own index: Tables gets one index, on Name, and TableColumns gets two, on
  // TableName and on Name.
  static const std::vector<TZNTSystemTableDef> defs = {
      {"Tables",
       "*Name,Description:M,Version:D,Encrypted:B,RowSize:I,IndexPageSize:I,BlobBlockSize:I,"
       "PublishBlockSize:I,PublishCompression:I,MaxRowBufferSize:I,MaxIndexBufferSize:I,"
       "MaxBlobBufferSize:I,MaxPublishBufferSize:I,Published:B,PublishedOn:T,PublishID:V60"},
      {"TemporaryTables",
       "*Name,Description:M,Version:D,Encrypted:B,RowSize:I,IndexPageSize:I,BlobBlockSize:I,"
       "MaxRowBufferSize:I,MaxIndexBufferSize:I,MaxBlobBufferSize:I"},
      {"TablePrivileges", "*Name,Privilege,*GrantedTo,GrantedBy"},
      {"TableColumns",
       "*TableName,*Name,Description:M,Type:V30,Collation,Length:I,Precision:I,Scale:I,"
       "BlobCompression:I,Nullable:B,Generated:B,GeneratedWhen:V15,GenerateExpr:M,Identity:B,"
       "IdentitySeed:I,IdentityIncrement:I,Computed:B,ComputeExpr:M,DefaultExpr:M,OrdinalPos:I"},
      {"Constraints",
       "*TableName,*Name,Description:M,Type,EnforcingIndex,TargetTable,TargetTableConstraint,"
       "UpdateAction,DeleteAction,CheckExpr:M"},
      {"ConstraintColumns", "*TableName,*ConstraintName,ColumnName,OrdinalPos:I"},
      {"Indexes",
       "*TableName,*Name,Description:M,Type:V15,OwnerConstraint,IndexedWordLength:I,"
       "FilterTypeColumn,WordGenerator"},
      {"IndexColumns", "*TableName,*IndexName,ColumnName,Descending:B,Collation,OrdinalPos:I"},
      {"Triggers",
       "*TableName,*Name,Description:M,ActionTime,ActionType,Condition:M,Definition:M,"
       "OrdinalPos:I"},
      {"TriggerColumns", "*TableName,*TriggerName,ColumnName,OrdinalPos:I"},
      {"Views", "*Name,Description:M,Definition:M,Updateable:B,WithCheck:B"},
      {"TemporaryViews", "*Name,Description:M,Definition:M,Updateable:B"},
      {"ViewPrivileges", "*Name,Privilege,*GrantedTo,GrantedBy"},
      {"ViewColumns",
       "*ViewName,*Name,Origin,Type:V30,Collation,Length:I,Precision:I,Scale:I,OrdinalPos:I"},
      {"Procedures", "*Name,Description:M,Implementation,Definition:M,ModuleName,NumParams:I"},
      {"ProcedurePrivileges", "*Name,Privilege,*GrantedTo,GrantedBy"},
      {"ProcedureParams",
       "*ProcedureName,*Name,Description:M,Mode,Type:V30,Collation,Length:I,Precision:I,Scale:I,"
       "OrdinalPos:I"},
      {"Functions",
       "*Name,Description:M,Implementation,Definition:M,ModuleName,NumParams:I,Type:V30,"
       "Collation,Length:I,Precision:I,Scale:I"},
      {"FunctionPrivileges", "*Name,Privilege,*GrantedTo,GrantedBy"},
      {"FunctionParams",
       "*FunctionName,*Name,Description:M,Mode,Type:V30,Collation,Length:I,Precision:I,Scale:I,"
       "OrdinalPos:I"},
  };
  return defs;
}

const std::vector<TZNTSystemTableDef>& ConfigurationTableDefs() {
  // LogEvents has no starred column, so its table gets no index, while UserRoles is keyed on both
  // Name and GrantedTo.
  static const std::vector<TZNTSystemTableDef> defs = {
      {"DataTypes", "*Name,Description:M"},
      {"Collations", "*Name,Description:M"},
      {"Modules", "*Name,Description:M,Version:D,ModuleName:P,Type"},
      {"TextFilters", "*Name,Description:M,Type,ModuleName:P"},
      {"WordGenerators", "*Name,Description:M,ModuleName:P"},
      {"Migrators", "*Name,Description:M,ModuleName:P"},
      {"MigratorParams",
       "*MigratorName,*Name,Mode,Type:V30,Collation,Length:I,Precision:I,Scale:I,DefaultValue:M,"
       "OrdinalPos:I"},
      {"LogEvents",
       "Category,Function,ErrorCode:I,Description:M,LogTimeStamp:T,Version:D,Build:I,ProductType,"
       "User,Process,ThreadID:I,SessionID:I,SessionName,SessionDescription:M,IPAddress,"
       "Encrypted:B"},
      {"Backups",
       "*Name,Description:M,DatabaseName,DatabasePath:P,CreatedOn:T,CreatedBy,CompressionLevel:I,"
       "Size:G,IncludesCatalog:B,NumTables:I,Tables:M"},
      {"ServerSessions",
       "ID:I,*Name,Description:M,Created:T,LastConnected:T,Connected:B,Encrypted:B,IPAddress,"
       "User,Process"},
      {"ServerSessionLocks",
       "SessionID:I,*SessionName,DatabaseName,ObjectName,ObjectType,LockType,Number:I"},
      {"ServerSessionStatistics",
       "SessionID:I,*SessionName,DatabaseName,TableName,BufferMgr,MaxBufferSize:I,"
       "CurrentBufferSize:I,Hits:G,Misses:G,HitRatio:F,Reads:G,BytesRead:G,Writes:G,"
       "BytesWritten:G"},
      {"Updates",
       "*Name,Description:M,DatabaseName,DatabasePath:P,CreatedOn:T,CreatedBy,CompressionLevel:I,"
       "Size:G,NumTables:I,Tables:M"},
      {"Users", "*Name,Password,Description:M"},
      {"Roles", "*Name,Description:M"},
      {"UserRoles", "*Name,*GrantedTo,GrantedBy"},
      {"Databases", "*Name,Description:M,Path:P,InMemory:B,EncryptedCatalog:B"},
      {"DatabasePrivileges", "*Name,Privilege,*GrantedTo,GrantedBy"},
      {"Jobs",
       "*Name,Description:M,Category,UserName,StartDate:DA,EndDate:DA,Type,Interval:I,Days,"
       "DayNumber:I,DayOfMonth:I,Months,StartTime:TI,EndTime:TI,Definition:M,LastRun:T"},
      {"Stores",
       "*Name,Description:M,Type,Path:P,Address,Host,Port:I,Service,UserName,Password,"
       "RemoteStore,Signature,Encrypted:B,EncryptionPassword,Compression:I,Timeout:I,Ping:B,"
       "PingInterval:I"},
      {"Files", "*Name,CreatedOn:T,Size:G"},
      {"StorePrivileges", "*Name,Privilege,*GrantedTo,GrantedBy"},
  };
  return defs;
}

namespace {

// Maps the code after a column's colon to a type; a column written without a colon arrives here
// with an empty code and becomes VarChar(40).
TZNTDataType SystemColumnType(std::string_view code) {
  if (code.empty()) return TZNTDataType::VarChar(40);
  if (code == "M") return TZNTDataType::Clob();
  if (code == "B") return TZNTDataType::Of(TZNTTypeCode::Boolean);
  if (code == "I") return TZNTDataType::Of(TZNTTypeCode::Integer);
  if (code == "G") return TZNTDataType::Of(TZNTTypeCode::BigInt);
  if (code == "F") return TZNTDataType::Of(TZNTTypeCode::Float);
  if (code == "D") return TZNTDataType::Decimal(2);
  if (code == "DA") return TZNTDataType::Of(TZNTTypeCode::Date);
  if (code == "TI") return TZNTDataType::Of(TZNTTypeCode::Time);
  if (code == "T") return TZNTDataType::Of(TZNTTypeCode::Timestamp);
  if (code == "P") return TZNTDataType::VarChar(kMaxCharSize);
  // Any other code must be V plus a length: "V30" gives substr(1) = "30", stoi turns that into 30,
  // so the column is VarChar(30).
  assert(code[0] == 'V');
  return TZNTDataType::VarChar(std::stoi(std::string(code.substr(1))));
}

}  // namespace

void AddSystemTables(TZNTMetadataRoot& root, TZNTSchema& schema,
                     const std::vector<TZNTSystemTableDef>& defs) {
  for (const TZNTSystemTableDef& def : defs) {
    auto t = std::make_unique<TZNTBaseTable>();
    t->SetID(root.NewSystemID());
    t->SetName(def.name);
    t->SetSystem(true);
    // System tables are temporary as well as read-only and get small fixed buffer sizes; the
    // setters round or raise them, so a blob block size of 64 is already a multiple of 8 and stays
    // 64.
    t->SetTemporary(true);
    t->SetReadOnly(true);
    t->creator = kZNTSystemUserName;
    t->SetMaxRowBufferSize(4096);
    t->SetMaxIndexBufferSize(8192);
    t->SetMaxBlobBufferSize(4096);
    t->SetBlobBlockSize(64);
    // The row id must be added while columns is still empty, since AddRowIdColumn asserts this and
    // RowIdColumn looks only at position 0.
    t->AddRowIdColumn(root.NewSystemID());
    std::vector<const TZNTColumn*> keys;
    std::string_view rest = def.columns;
    // Splits on commas: "*Name,Description:M" first yields "*Name" and leaves "Description:M"; on
    // the last item find returns npos, substr(0, npos) takes the whole remainder, and rest becomes
    // empty, which ends the loop.
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      const bool key = item[0] == '*';
      if (key) item.remove_prefix(1);
      // "Description:M" splits into the name Description and the code M; without a colon, the
      // whole item is the name.
      size_t colon = item.find(':');
      auto c = std::make_unique<TZNTColumn>();
      c->SetID(root.NewSystemID());
      c->SetName(item.substr(0, colon));
      c->SetType(SystemColumnType(colon == std::string_view::npos ? std::string_view()
                                                                  : item.substr(colon + 1)));
      c->SetSystem(true);
      // Add returns the stored column, and its address is kept so the key loop can read its ID and
      // type after the column has been moved.
      TZNTColumn& added = t->columns.Add(std::move(c));
      if (key) keys.push_back(&added);
    }
    // Each starred column gets its own one-column index named after it, so two starred columns
    // give two separate indexes, not one composite index.
    for (const TZNTColumn* k : keys) {
      auto index = std::make_unique<TZNTIndex>();
      index->SetID(root.NewSystemID());
      index->SetName(k->Name());
      index->SetSystem(true);
      auto ic = std::make_unique<TZNTIndexColumn>();
      ic->SetID(root.NewSystemID());
      ic->SetName(k->Name());
      ic->column_id = k->ID();
      ic->collation = k->type.collation;
      ic->SetSystem(true);
      index->columns.Add(std::move(ic));
      t->indexes.Add(std::move(index));
    }
    // Row size and binder columns depend on the final columns and indexes, so both are computed
    // only after all of these are added, and before the table moves into the schema.
    t->UpdateRowSize();
    t->RefreshBindColumns();
    schema.base_tables.Add(std::move(t));
  }
}

// ---------------------------------------------------------------------------
// The manager of the file

TZNTCatalogManager::TZNTCatalogManager(TZNTFileManager& files, std::string_view folder,
                                       const TZNTMetadataSettings& settings,
                                       std::string databaseName, bool encrypted,
                                       const TZNTMetadataFileName& file)
    : TZNTConfigObjectManager(files, JoinMetadataPath(folder, file.FileName()), settings,
                              "database", std::move(databaseName), file.old_extension) {
  // The base initializer has already joined the folder and the file name into the file path; Init
  // gets a new catalog and the encryption flag.
  Init(std::make_unique<TZNTCatalog>(), encrypted);
}

std::string TZNTCatalogManager::NotReadDetail() const {
  return "The catalog was not read properly";
}

}  // namespace znt
