// Helpers shared by the local engine's tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "catalog/zntobjmgr.h"
#include "local/zntlocal.h"
#include "sql/zntbind.h"
#include "sql/zntexpr.h"

namespace znt::test {

// An engine manager whose configuration lives in an empty folder of the
// test's own (made from `prefix`), started before the test and stopped, the
// folder removed, after it.
class EngineFolderTest : public ::testing::Test {
 protected:
  explicit EngineFolderTest(const char* prefix = "zntlocal") : prefix_(prefix) {}
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / (std::string(prefix_) + "-XXXXXX")).string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    folder_ = templ;
    engine_.Settings().SetConfigPath(folder_);
    engine_.Start();
  }
  void TearDown() override {
    engine_.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const char* prefix_;
  std::string folder_;
  TZNTEngineManager engine_;
};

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
