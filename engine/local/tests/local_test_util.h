// Helpers shared by the local engine's tests.
#pragma once

#include <string>

#include "catalog/zntobjmgr.h"
#include "sql/zntbind.h"
#include "sql/zntexpr.h"

namespace znt::test {

// Parses and binds a CREATE TABLE or CREATE INDEX and applies it to the
// catalog of database "FynDB" as its administrator, without a session.
// Raises what parsing, binding or the change raises.
inline void CreateInCatalog(TZNTCatalogManager& catalog, const std::string& sql) {
  TZNTExprParser parser(sql, "statement");
  TZNTNodePtr st = parser.ParseStatement();
  TZNTCatalogBindAdapter binder(catalog.Catalog(), "FynDB");
  BindTree(*st, binder, TZNTBindContext{});
  ApplyMetadataChange(catalog, [&] {
    if (st->op == TZNTOp::StCreateTable)
      CreateTable(catalog.Catalog(), *st, "Administrator");
    else
      CreateIndex(catalog.Catalog(), *st, nullptr);
  });
}

}  // namespace znt::test
