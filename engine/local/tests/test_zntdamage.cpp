// Damaged metadata files on disk, through real sessions with their lock
// files: a damaged configuration or catalog is restored from its ".Old" copy
// (and the restore logged), or, when the copy is damaged too, refused with
// error 100 at once. Neither may wait for a lock the session holds itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "local/tests/local_test_util.h"
#include "base/zntconsts.h"
#include "base/znterror.h"
#include "local/zntdbmgr.h"
#include "local/zntsessionmgr.h"

namespace znt {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

enum class TDamage { Truncate, Zero, Flip };
enum class TWhere { Header, Body };

// Damages `path` in place: cut inside the header or the body, eight zero
// bytes, or one flipped bit, in the header (offset 40) or the body.
void Damage(const std::string& path, TDamage damage, TWhere where) {
  std::string bytes = ReadBytes(path);
  ASSERT_GT(bytes.size(), 120u);
  size_t at = where == TWhere::Header ? 40 : 56 + (bytes.size() - 56) / 2;
  // Zeros over zeros would be no damage at all.
  while (damage == TDamage::Zero && at + 8 < bytes.size() &&
         bytes.find_first_not_of('\0', at) >= at + 8)
    ++at;
  switch (damage) {
    case TDamage::Truncate:
      bytes.resize(at);
      break;
    case TDamage::Zero:
      for (size_t i = at; i < at + 8; ++i) bytes[i] = '\0';
      break;
    case TDamage::Flip:
      bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
      break;
  }
  WriteBytes(path, bytes);
}

class DamagedMetadataTest : public test::EngineFolderTest {
 protected:
  DamagedMetadataTest() : EngineFolderTest("zntdamage") {}

  std::string ConfigPath() const { return folder_ + "/ZNTConfig.ZNTCfg"; }
  std::string CatalogPath() const { return folder_ + "/fyn/ZNTDatabase.ZNTCat"; }

  std::unique_ptr<TZNTLocalSessionManager> Start() {
    auto s = std::make_unique<TZNTLocalSessionManager>(engine_);
    s->StartSession("host:1", "S", "test session");
    s->Login("Administrator", "Quexpinado");
    return s;
  }

  void AddDatabase(TZNTLocalSessionManager& s, const std::string& name) {
    TZNTConfigManager& cm = *s.ConfigManager();
    cm.BeginWrite();
    auto db = std::make_unique<TZNTDatabaseContainer>();
    db->SetName(name);
    db->SetID(cm.Config().NewObjectID());
    db->path = folder_ + "/fyn";
    cm.Config().databases.Add(std::move(db));
    cm.MarkChanged();
    cm.CommitWrite();
  }

  static void AddTable(TZNTLocalDatabaseManager& db, const std::string& name) {
    TZNTCatalogManager& cm = db.CatalogManager();
    cm.BeginWrite();
    TZNTSchema& schema = *cm.Catalog().DefaultSchema();
    auto t = std::make_unique<TZNTBaseTable>();
    t->SetName(name);
    t->SetID(cm.Catalog().NewObjectID());
    t->lock_number = schema.base_tables.LowestFreeNumber(
        [](const TZNTConfigObject& o) { return static_cast<const TZNTBaseTable&>(o).lock_number; });
    t->AddRowIdColumn(cm.Catalog().NewObjectID());
    t->UpdateRowSize();
    schema.base_tables.Add(std::move(t));
    cm.MarkChanged();
    cm.CommitWrite();
  }

  // A configuration that knows "FynDB" in its file and in its copy (a
  // second database came after it), and a catalog whose copy holds the
  // table "A" (the table "B" came after it).
  void MakeHome() {
    auto s = Start();
    AddDatabase(*s, "FynDB");
    AddDatabase(*s, "Other");
    auto& db = static_cast<TZNTLocalDatabaseManager&>(s->OpenDatabase("FynDB", TZNTOpenMode::Shared));
    AddTable(db, "A");
    AddTable(db, "B");
    db.Close();
    s->StopSession();
  }

};

int RestoreEvents(TZNTLocalSessionManager& s, int32_t operation, const std::string& file) {
  int n = 0;
  for (const TZNTLogEvent& e : s.Log()->ReadEvents())
    if (e.category == TZNTLogCategory::Information && e.operation == operation &&
        e.description.find(file) != std::string::npos &&
        e.description.find("was restored from") != std::string::npos)
      ++n;
  return n;
}

TEST_F(DamagedMetadataTest, DamagedFilesAreRestoredFromTheirCopyOrRefusedAtOnce) {
  struct Case {
    bool catalog;
    TDamage damage;
    TWhere where;
    bool copySound;
  };
  std::vector<Case> cases;
  for (bool catalog : {false, true})
    for (TDamage damage : {TDamage::Truncate, TDamage::Zero, TDamage::Flip})
      for (TWhere where : {TWhere::Header, TWhere::Body})
        for (bool copySound : {true, false}) cases.push_back({catalog, damage, where, copySound});

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.catalog ? "catalog" : "configuration") + " damage " +
                 std::to_string(static_cast<int>(c.damage)) +
                 (c.where == TWhere::Header ? " in the header" : " in the body") +
                 (c.copySound ? ", sound copy" : ", damaged copy"));
    engine_.Stop();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::create_directories(folder_);
    engine_.Start();
    MakeHome();
    const std::string path = c.catalog ? CatalogPath() : ConfigPath();
    const std::string copy = ReadBytes(path + ".Old");
    Damage(path, c.damage, c.where);
    if (!c.copySound) WriteBytes(path + ".Old", copy.substr(0, 20));

    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<TZNTLocalSessionManager> s;
    int code = 0;
    try {
      s = Start();
      auto& db =
          static_cast<TZNTLocalDatabaseManager&>(s->OpenDatabase("FynDB", TZNTOpenMode::Shared));
      const TZNTSchema& schema = *db.Catalog().DefaultSchema();
      EXPECT_NE(schema.base_tables.Find("A"), nullptr);
      // The copy is one change behind the file it stands in for.
      if (c.catalog) {
        EXPECT_EQ(schema.base_tables.Find("B"), nullptr);
      }
      db.Close();
    } catch (const EZNTException& e) {
      code = e.ErrorCode();
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_LT(elapsed, std::chrono::seconds(1));
    if (c.copySound) {
      EXPECT_EQ(code, 0);
      ASSERT_NE(s, nullptr);
      const int32_t operation = c.catalog ? op::OpenDatabase : op::OpenSession;
      EXPECT_EQ(RestoreEvents(*s, operation, path), 1);
      s->StopSession();
      // The damaged file was replaced: a new session reads it without help.
      auto again = Start();
      again->OpenDatabase("FynDB", TZNTOpenMode::Shared).Close();
      EXPECT_EQ(RestoreEvents(*again, operation, path), 1);
      again->StopSession();
    } else {
      EXPECT_EQ(code, err::Metadata);
      if (s) s->StopSession();
    }
  }
}

// A damage found by a session that is already running (the file was
// damaged after it loaded it) is mended on its next read, under the read
// lock it holds at that moment.
TEST_F(DamagedMetadataTest, ARunningSessionMendsACatalogDamagedUnderIt) {
  MakeHome();
  auto s = Start();
  auto& db = static_cast<TZNTLocalDatabaseManager&>(s->OpenDatabase("FynDB", TZNTOpenMode::Shared));
  // Another writer moves the counter, then the file is damaged.
  {
    auto other = Start();
    auto& db2 =
        static_cast<TZNTLocalDatabaseManager&>(other->OpenDatabase("FynDB", TZNTOpenMode::Shared));
    AddTable(db2, "C");
    db2.Close();
    other->StopSession();
  }
  Damage(CatalogPath(), TDamage::Flip, TWhere::Body);
  const auto started = std::chrono::steady_clock::now();
  db.BeginMetadataRead();
  db.EndMetadataRead();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_NE(db.Catalog().DefaultSchema()->base_tables.Find("B"), nullptr);
  EXPECT_EQ(RestoreEvents(*s, op::OpenDatabase, CatalogPath()), 1);
  db.Close();
  s->StopSession();
}

}  // namespace
}  // namespace znt
