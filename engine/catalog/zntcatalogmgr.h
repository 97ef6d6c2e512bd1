// A database's catalog file (by default "ZNTDatabase.ZNTCat"): the catalog
// itself, the system tables every catalog and the "Configuration" database
// are built with, and the manager of the file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/zntcatalogobject.h"
#include "catalog/zntconfigobject.h"
#include "catalog/zntconfigobjectmgr.h"

namespace znt {

// ---------------------------------------------------------------------------
// The catalog
// ---------------------------------------------------------------------------

// A database's catalog. Stored: version (8); next ID (4); schemas. The system
// schema "Information" with its system tables is built in and never stored;
// a new catalog adds the schema "Default".
class TZNTCatalog : public TZNTMetadataRoot {
 public:
  // A catalog holding only the "Information" schema.
  TZNTCatalog();
  TZNTConfigObjects<TZNTSchema> schemas;

  TZNTSchema* DefaultSchema() const noexcept { return schemas.Find(kZNTDefaultSchemaName); }
  TZNTSchema& InformationSchema() const noexcept { return *information_; }

  void AddInitialObjects() override;
  std::unique_ptr<TZNTMetadataRoot> NewEmpty() const override;
  // Recomputes row sizes and the binder's columns of every table.
  void AfterLoad() override;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
  void ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) override;

 private:
  TZNTSchema* information_ = nullptr;
};

// The system tables of a schema, built in: one definition per table, each
// column "Name" (VarChar(40)) or "Name:code" with code M (CLOB), B
// (Boolean), I (Integer), G (BigInt), F (Float), D (Decimal(2)), DA (Date),
// TI (Time), T (Timestamp), P (a path, VarChar(1024)) or V<n> (VarChar(n));
// a leading "*" marks a key column, which gets a plain index.
struct TZNTSystemTableDef {
  std::string_view name;
  std::string_view columns;  // comma-separated
};
// The tables of every catalog's "Information" schema.
const std::vector<TZNTSystemTableDef>& InformationTableDefs();
// The tables of the "Configuration" database.
const std::vector<TZNTSystemTableDef>& ConfigurationTableDefs();
// Adds system tables built from `defs` to `schema` of `root`: read-only,
// system, with __RowID first, the system tables' buffer sizes and an index
// on each key column.
void AddSystemTables(TZNTMetadataRoot& root, TZNTSchema& schema,
                     const std::vector<TZNTSystemTableDef>& defs);

// ---------------------------------------------------------------------------
// The manager of the file
// ---------------------------------------------------------------------------

// A database's catalog file (by default "ZNTDatabase.ZNTCat") in the
// database's folder, encrypted when the database was created with an
// encrypted catalog.
class TZNTCatalogManager : public TZNTConfigObjectManager {
 public:
  TZNTCatalogManager(TZNTFileManager& files, std::string_view folder,
                     const TZNTMetadataSettings& settings, std::string databaseName,
                     bool encrypted,
                     const TZNTMetadataFileName& file = TZNTMetadataFileName::Catalog());
  TZNTCatalog& Catalog() const noexcept { return static_cast<TZNTCatalog&>(Root()); }

 protected:
  std::string NotReadDetail() const override;
};
}  // namespace znt
