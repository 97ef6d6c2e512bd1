// The rows of the read-only system tables: the configuration's tables (users,
// databases, the log ...) of the "Configuration" database and the
// "Information" tables of every catalog, built on demand from the object
// model. Nothing here stores a row; the caller puts each emitted row into the
// table's rows (generating its __RowID) before a statement reads them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/zntlogmgr.h"
#include "catalog/zntconfig.h"
#include "sql/zntvalue.h"

namespace znt {

// What the rows of a system table are built from. Pointers are not owned and
// may be null when the table does not need them.
struct TZNTSystemTableSource {
  const TZNTConfig* config = nullptr;    // the "Configuration" database's tables
  const TZNTCatalog* catalog = nullptr;  // the "Information" schema's tables
  // The logged-in user: rows only for what they may see. With a config, the
  // user is an administrator when TZNTConfig::IsAdministrator says so;
  // without one every object is shown.
  std::string user;
  const std::vector<TZNTLogEvent>* log_events = nullptr;  // LogEvents, oldest first
};

// Calls `emit` once per row of system table `table` (a table made by
// AddSystemTables), with one value per column of `table` in column order,
// typed and named as the column and strict; the first value (__RowID) is
// NULL, to be generated when the row is stored. `emit` may keep or change the
// values it is given. Tables with nothing to list emit no row. Raises 401 for
// a table that is not a system table; errors `emit` raises pass through.
void ZNTSystemTableRows(const TZNTBaseTable& table, const TZNTSystemTableSource& source,
                        const std::function<void(TZNTValues& row)>& emit);

// Whether `table` is one of the system tables ZNTSystemTableRows lists.
bool IsZNTSystemTable(const TZNTBaseTable& table) noexcept;

}  // namespace znt
