/*
 * Exercises the metadata file managers against an in-memory file system: the configuration file's
 * header and body layout, the checks made when it is opened, reading of older body versions, the
 * previous copy kept before each rewrite and recovery from it, locking and reloading between
 * sessions, and then catalog encryption, configurable file names and the object model's rules.
 * ConfigTest keeps one TZNTMemoryFileManager that every manager in a test shares, so a commit
 * through one manager is what the next Open or BeginRead finds. Tests damage or alter a file by
 * decoding it with TPlainFile, changing the header or body, and storing it back before the next
 * open. Writes always run BeginWrite, the change, MarkChanged, then CommitWrite or CancelWrite.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/zntconsts.h"
#include "catalog/zntconfig.h"
#include "catalog_test_util.h"
#include "storage/zntfaultfilemgr.h"
#include "storage/zntmemfilemgr.h"

namespace znt {
namespace {

using test::ErrorOf;
using test::FileBytes;
using test::Serialised;
using test::SetFileBytes;
using test::TPlainFile;

// The folder every ConfigTest manager is opened on; kConfigPath is the file the default names give
// inside it, which tests read and overwrite directly.
constexpr const char* kFolder = "/home/fyn";
const std::string kConfigPath = "/home/fyn/ZNTConfig.ZNTCfg";

// The full text of the code-100 error for this configuration; each header or body check supplies
// only the detail that goes inside the brackets.
std::string MetadataError(std::string_view detail) {
  return "There is an error in the metadata for the configuration ZNTConfig (" +
         std::string(detail) + ")";
}

// One configuration folder in memory, opened by as many managers as a test
// wants (each as a separate session would).
class ConfigTest : public ::testing::Test {
 protected:
  // Each call builds a fresh manager over the shared files_, so it sees whatever earlier managers
  // committed; a missing file is created by OpenMetadata. The warning handler is installed before
  // opening so that a restore made during the open is recorded.
  std::unique_ptr<TZNTConfigManager> Open(
      const TZNTMetadataSettings& settings = TZNTMetadataSettings::For()) {
    // The manager keeps a reference to files_, so the fixture must outlive every manager it
    // returns.
    auto m = std::make_unique<TZNTConfigManager>(files_, kFolder, settings);
    // Warnings from all managers go into one list, which lets a test check that no manager
    // restored anything.
    m->SetWarningHandler([this](const std::string& w) { warnings_.push_back(w); });
    m->OpenMetadata();
    return m;
  }
  // Decodes the stored bytes under the fixture's default settings; the true argument says the body
  // is enciphered, as every configuration written by these managers is.
  TPlainFile Plain(const std::string& path = kConfigPath) {
    return TPlainFile::Of(FileBytes(files_, path), settings_, true);
  }
  // Re-encodes with the header as held in `f`, so a header changed through SetHeader is written
  // exactly as set, even when it no longer matches the settings.
  void Store(const TPlainFile& f, const std::string& path = kConfigPath) {
    SetFileBytes(files_, path, f.Bytes(settings_, true));
  }
  // Commits `change` through `m` as one write.
  static void Change(TZNTConfigManager& m, const std::function<void(TZNTConfig&)>& change) {
    // The write must be opened first; MarkChanged is required because a commit with no change
    // marked writes nothing, as the lock test shows.
    m.BeginWrite();
    change(m.Config());
    m.MarkChanged();
    m.CommitWrite();
  }
  // The database takes its ID from NewObjectID, so it cannot collide with an ID already in the
  // tree; the returned reference is to the object now owned by the collection.
  static TZNTDatabaseContainer& AddDatabase(TZNTConfig& c, std::string_view name) {
    auto db = std::make_unique<TZNTDatabaseContainer>();
    db->SetName(name);
    db->SetID(c.NewObjectID());
    db->path = "/data/" + std::string(name);
    return c.databases.Add(std::move(db));
  }

  // Stands in for the disk for the whole test; all managers and the Plain and Store helpers read
  // and write it.
  TZNTMemoryFileManager files_;
  // The default settings, used to decode and re-encode files in the same way the managers opened
  // by Open() do.
  TZNTMetadataSettings settings_ = TZNTMetadataSettings::For();
  std::vector<std::string> warnings_;
};

// ---------------------------------------------------------------------------
// A new configuration and the container format

TEST_F(ConfigTest, NewFileHoldsOnlyTheAdministratorBesideTheBuiltIns) {
  // The file does not exist yet, so this open creates it with the initial objects and writes it
  // once.
  auto m = Open();
  const TZNTConfig& c = m->Config();
  // In memory: the built-in system objects and the stored Administrator.
  for (const char* name : {"System", "Administrator"}) ASSERT_NE(c.users.Find(name), nullptr);
  EXPECT_TRUE(c.users.Find("System")->System());
  // Find ignores case, so "system" reaches the built-in System user.
  EXPECT_TRUE(c.users.Find("system")->login_disabled);
  EXPECT_TRUE(c.roles.Find("Administrators")->System());
  EXPECT_TRUE(c.roles.Find("Public")->System());
  EXPECT_TRUE(c.word_generators.Find("Default")->System());
  const TZNTDatabaseContainer* cfg = c.databases.Find("Configuration");
  ASSERT_NE(cfg, nullptr);
  // The Configuration database is built in, held in memory and cannot be changed.
  EXPECT_TRUE(cfg->System() && cfg->ReadOnly() && cfg->InMemory());
  EXPECT_EQ(cfg->privileges.Find("Public")->privileges, TZNTPrivilege::kAll);
  // A new configuration has no user database.
  EXPECT_EQ(c.databases.Find("FynDB"), nullptr);
  EXPECT_TRUE(c.IsAdministrator("Administrator"));
  EXPECT_TRUE(c.IsAdministrator("System"));
  EXPECT_FALSE(c.IsAdministrator("Nobody"));
  // The Administrator takes ID 2 and its role membership ID 3, so 4 is the next ID to be handed
  // out.
  EXPECT_EQ(c.NextID(), 4);

  // The file: the header, then exactly the Administrator and its role.
  TPlainFile f = Plain();
  const TZNTContainerHeader h = f.Header();
  EXPECT_EQ(h.signature_digest, TZNTDigest::Compute("rbz_aewwrecdk"));
  EXPECT_EQ(h.character_set, 0);
  EXPECT_TRUE(h.encrypted);
  EXPECT_EQ(h.password_digest, TZNTDigest::Compute("mirthwandle"));
  // A file created by the first open starts its counter at 1; every later commit raises it by one.
  EXPECT_EQ(h.change_counter, 1);
  EXPECT_EQ(h.reserved, 0);
  // The body is zero-padded to a multiple of 8 bytes, and the length field covers the padding.
  EXPECT_EQ(static_cast<size_t>(h.body_length), f.body.size());
  EXPECT_EQ(h.body_length % 8, 0);
  // The header's last seven bytes, from offset 49 on, are zero.
  EXPECT_EQ(f.header.substr(49), std::string(7, '\0'));

  // The body is the version, the next ID, then for each stored kind a count followed by its
  // entries.
  TZNTReader r(f.body);
  EXPECT_EQ(r.ReadInt64(), 20200);  // version
  // Matches NextID() from the tree above.
  EXPECT_EQ(r.ReadInt32(), 4);      // next ID
  EXPECT_EQ(r.ReadInt32(), 0);      // text filters
  EXPECT_EQ(r.ReadInt32(), 0);      // word generators: "Default" is not written
  EXPECT_EQ(r.ReadInt32(), 0);      // migrators
  // Built-in objects are never stored; only the Administrator is counted.
  EXPECT_EQ(r.ReadInt32(), 1);      // users: "System" is not written
  // Each entry starts with its ID, then name and description.
  EXPECT_EQ(r.ReadInt32(), 2);
  EXPECT_EQ(r.ReadString(), "Administrator");
  EXPECT_EQ(r.ReadString(), "Administrator User");
  EXPECT_FALSE(r.ReadBoolean());  // hidden
  EXPECT_FALSE(r.ReadBoolean());  // read-only
  EXPECT_EQ(r.ReadString(), "Quexpinado");
  EXPECT_FALSE(r.ReadBoolean());  // login disabled
  EXPECT_EQ(r.ReadInt32(), 1);    // lock number
  EXPECT_EQ(r.ReadInt32(), 4096);
  // The user's role memberships follow the user's own fields, each stored as a full entry.
  EXPECT_EQ(r.ReadInt32(), 1);  // roles of the user
  EXPECT_EQ(r.ReadInt32(), 3);
  EXPECT_EQ(r.ReadString(), "Administrators");
  EXPECT_EQ(r.ReadString(), "");
  EXPECT_FALSE(r.ReadBoolean());
  EXPECT_FALSE(r.ReadBoolean());
  EXPECT_EQ(r.ReadString(), "System");                      // granted by
  // Roles, databases, jobs and stores are all empty in a new file.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.ReadInt32(), 0);  // roles, databases, jobs, stores
  // After the last field only padding remains, fewer than 8 bytes and all zero.
  EXPECT_LT(r.Remaining(), 8u);
  while (!r.AtEnd()) EXPECT_EQ(r.ReadUInt8(), 0);
}

// One commit stores one object of every stored kind; a second manager then reads the file, so
// every value it holds came through the file format.
TEST_F(ConfigTest, EveryStoredKindRoundTrips) {
  auto writer = Open();
  Change(*writer, [](TZNTConfig& c) {
    auto filter = std::make_unique<TZNTTextFilter>();
    filter->SetName("Html");
    filter->SetID(c.NewObjectID());
    filter->filter_type = 7;
    filter->module_name = "htmlfilter.so";
    c.text_filters.Add(std::move(filter));
    auto generator = std::make_unique<TZNTWordGenerator>();
    generator->SetName("Stems");
    generator->SetID(c.NewObjectID());
    generator->module_name = "stems.so";
    c.word_generators.Add(std::move(generator));
    auto migrator = std::make_unique<TZNTMigrator>();
    migrator->SetName("Csv");
    migrator->SetID(c.NewObjectID());
    migrator->module_name = "csv.so";
    c.migrators.Add(std::move(migrator));
    auto role = std::make_unique<TZNTRole>();
    role->SetName("Clerks");
    role->SetID(c.NewObjectID());
    role->SetDescription("Book-keepers");
    c.roles.Add(std::move(role));
    // NewUser gives Jo the lowest free lock number, 2, since the Administrator holds 1.
    std::unique_ptr<TZNTUser> user = c.NewUser("Jo", "secret");
    user->login_disabled = true;
    user->user_integer = 77;
    user->SetHidden(true);
    // A role membership is an object of its own and takes its own ID.
    auto membership = std::make_unique<TZNTUserRole>();
    membership->SetName("Clerks");
    membership->SetID(c.NewObjectID());
    membership->granted_by = "Administrator";
    user->roles.Add(std::move(membership));
    c.users.Add(std::move(user));
    TZNTDatabaseContainer& db = AddDatabase(c, "FynDB");
    db.encrypted_catalog = true;
    db.creator = "Administrator";
    db.SetDescription("Books");
    db.database_integer = 12;
    auto grant = std::make_unique<TZNTPrivilege>();
    grant->SetName("Clerks");
    grant->SetID(c.NewObjectID());
    // These two flags read back as 24 below.
    grant->privileges = TZNTPrivilege::kSelect | TZNTPrivilege::kInsert;
    grant->granted_by = "Administrator";
    db.privileges.Add(std::move(grant));
    auto memory = std::make_unique<TZNTDatabaseContainer>();
    memory->SetName("Scratch");
    memory->SetID(c.NewObjectID());
    // Stored like any database, but its in-memory flag must survive the round trip.
    memory->SetInMemory(true);
    c.databases.Add(std::move(memory));
    auto job = std::make_unique<TZNTJob>();
    job->SetName("Nightly");
    job->SetID(c.NewObjectID());
    job->category = "Backups";
    job->user_name = "Jo";
    job->start_date = 730000;
    job->end_date = 731000;
    job->job_type = 2;
    job->interval = 3;
    job->days = 5;
    job->day_number = 6;
    job->day_of_month = 7;
    job->months = 8;
    job->start_time = 3600000;
    job->end_time = 7200000;
    job->definition = "BEGIN END";
    job->last_run = 1234567890123;
    c.jobs.Add(std::move(job));
    auto store = std::make_unique<TZNTStore>();
    store->SetName("Remote");
    store->SetID(c.NewObjectID());
    store->store_type = 1;
    store->path = "/srv";
    store->address = "10.0.0.1";
    store->host = "books";
    store->port = 12010;
    store->service = "svc";
    store->user_name = "u";
    store->password = "p";
    store->remote_store = "rs";
    store->signature = "sig";
    store->encrypted = true;
    store->encryption_password = "ep";
    store->compression = 6;
    store->timeout = 180;
    store->ping = true;
    store->ping_interval = 60;
    c.stores.Add(std::move(store));
  });

  // A new manager loads the committed file; it has no shared memory with `writer`.
  auto reader = Open();
  const TZNTConfig& c = reader->Config();
  // Serialised turns each whole tree into text, so any field read back differently shows up as a
  // difference.
  EXPECT_EQ(Serialised(c), Serialised(writer->Config()));
  // A fault that loses the same field on both sides would still compare
  // equal, so a distinctive value of each kind is checked as well.
  EXPECT_EQ(c.text_filters.Find("Html")->filter_type, 7);
  EXPECT_EQ(c.word_generators.Find("Stems")->module_name, "stems.so");
  EXPECT_EQ(c.migrators.Find("Csv")->module_name, "csv.so");
  EXPECT_EQ(c.roles.Find("Clerks")->Description(), "Book-keepers");
  const TZNTUser& jo = *c.users.Find("Jo");
  EXPECT_EQ(jo.password, "secret");
  EXPECT_TRUE(jo.login_disabled && jo.Hidden());
  EXPECT_EQ(jo.user_integer, 77);
  EXPECT_EQ(jo.lock_number, 2);
  EXPECT_EQ(jo.roles.Find("Clerks")->granted_by, "Administrator");
  const TZNTDatabaseContainer& db = *c.databases.Find("FynDB");
  EXPECT_EQ(db.path, "/data/FynDB");
  EXPECT_TRUE(db.encrypted_catalog);
  EXPECT_FALSE(db.InMemory());
  EXPECT_EQ(db.database_integer, 12);
  EXPECT_EQ(db.privileges.Find("Clerks")->privileges, 24);
  EXPECT_TRUE(c.databases.Find("Scratch")->InMemory());
  const TZNTJob& job = *c.jobs.Find("Nightly");
  EXPECT_EQ(job.months, 8);
  EXPECT_EQ(job.last_run, 1234567890123);
  const TZNTStore& store = *c.stores.Find("Remote");
  EXPECT_EQ(store.port, 12010);
  EXPECT_EQ(store.encryption_password, "ep");
  EXPECT_EQ(store.ping_interval, 60);
  EXPECT_EQ(c.NextID(), writer->Config().NextID());
  // The built-ins are there once, from the constructor, not from the file.
  EXPECT_EQ(c.users.Count(), 3);
  EXPECT_EQ(c.databases.Count(), 3);
}

// ---------------------------------------------------------------------------
// Header checks

TEST_F(ConfigTest, HeaderChecksRunInOrderWithTheirDetails) {
  // Any digest other than the stored ones makes the password or signature check fail.
  const TZNTDigest::TValue other = TZNTDigest::Compute("another text");
  struct Case {
    const char* what;
    std::function<void(TZNTContainerHeader&)> mutate;
    const char* detail;
  };
  // Single-field cases give each check's own detail; the two-field cases fix the order, since only
  // the first failing check is reported: password before character set, character set before
  // signature.
  const Case cases[] = {
      {"password", [&](TZNTContainerHeader& h) { h.password_digest = other; },
       "The encryption password does not match the default or current engine encryption "
       "password"},
      {"flag off", [](TZNTContainerHeader& h) { h.encrypted = false; },
       "The encryption status does not match the encryption status in the configuration or "
       "catalog"},
      {"character set", [](TZNTContainerHeader& h) { h.character_set = 1; },
       "The character set does not match the character set in use by the engine"},
      {"signature", [&](TZNTContainerHeader& h) { h.signature_digest = other; },
       "The signature does not match the default or current engine signature"},
      {"password before character set",
       [&](TZNTContainerHeader& h) {
         h.password_digest = other;
         h.character_set = 1;
       },
       "The encryption password does not match the default or current engine encryption "
       "password"},
      {"character set before signature",
       [&](TZNTContainerHeader& h) {
         h.character_set = 2;
         h.signature_digest = other;
       },
       "The character set does not match the character set in use by the engine"},
  };
  // Creates a sound file that every case copies and then spoils.
  Open();
  const TPlainFile original = Plain();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the untouched original, so the cases do not pile up.
    TPlainFile f = original;
    TZNTContainerHeader h = f.Header();
    c.mutate(h);
    // The body stays as it was, so only the changed header fields differ from a valid file.
    f.SetHeader(h);
    Store(f);
    // Open throws; ErrorOf yields the error's code and message, with code 0 when nothing was
    // thrown.
    auto [code, message] = ErrorOf([&] { Open(); });
    EXPECT_EQ(code, 100);
    EXPECT_EQ(message, MetadataError(c.detail));
  }
}

// Unlike the "flag off" case above, the body here is really unenciphered; the file is still
// refused, because these settings require an encrypted configuration.
TEST_F(ConfigTest, APlainFileIsRefusedForItsEncryptionStatus) {
  // A configuration written without encryption: every field right but the
  // flag, and nothing enciphered.
  Open();
  TPlainFile f = Plain();
  TZNTContainerHeader h = f.Header();
  h.encrypted = false;
  f.SetHeader(h);
  // False writes the body without enciphering it.
  SetFileBytes(files_, kConfigPath, f.Bytes(settings_, false));
  auto [code, message] = ErrorOf([&] { Open(); });
  EXPECT_EQ(code, 100);
  EXPECT_EQ(message, MetadataError("The encryption status does not match the encryption status "
                                   "in the configuration or catalog"));
}

// A file written under the default signature opens under settings with another signature, because
// the default is always accepted; a file written under another signature is refused by default
// settings, which match neither.
TEST_F(ConfigTest, SignaturesAcceptedAreTheCurrentAndTheDefault) {
  Open();  // written with the default signature
  // The first member is the error code, 0 when the open succeeded.
  EXPECT_EQ(ErrorOf([&] { Open(TZNTMetadataSettings::For("changed")); }).first, 0);

  TZNTMemoryFileManager other;
  // A separate file system, so this file is created under the changed signature.
  TZNTConfigManager changed(other, kFolder, TZNTMetadataSettings::For("changed"));
  changed.OpenMetadata();
  TZNTConfigManager plain(other, kFolder, TZNTMetadataSettings::For());
  auto [code, message] = ErrorOf([&] { plain.OpenMetadata(); });
  EXPECT_EQ(code, 100);
  EXPECT_EQ(message,
            MetadataError("The signature does not match the default or current engine signature"));
}

// The previous copy is sound, yet a password mismatch is not mended from it: the main file stays
// byte for byte as it was and no restore warning is given.
TEST_F(ConfigTest, AnotherPasswordIsRefusedEvenWithAPreviousCopy) {
  auto m = Open();
  Change(*m, [](TZNTConfig& c) { AddDatabase(c, "FynDB"); });
  // The commit above made the previous copy; the test needs it to exist.
  ASSERT_TRUE(files_.FileExists(m->OldPath()));
  const std::string before = FileBytes(files_, kConfigPath);
  // The first argument is the same signature text the default header is checked against, so only
  // the password differs.
  auto [code, message] = ErrorOf([&] { Open(TZNTMetadataSettings::For("rbz_aewwrecdk", "x")); });
  EXPECT_EQ(code, 100);
  EXPECT_EQ(message, MetadataError("The encryption password does not match the default or "
                                   "current engine encryption password"));
  EXPECT_EQ(FileBytes(files_, kConfigPath), before);
  EXPECT_TRUE(warnings_.empty());
}

// A body version above the engine's own is refused, and the sound previous copy is not used to
// replace the newer file.
TEST_F(ConfigTest, ANewerEnginesFileIsRefusedAndLeftAlone) {
  auto m = Open();
  Change(*m, [](TZNTConfig& c) { AddDatabase(c, "FynDB"); });
  TPlainFile f = Plain();
  // Overwrites the body's first eight bytes, the version, with 20201, one past the 20200 this
  // engine writes.
  StoreLE64(f.body.data(), 20201);
  Store(f);
  const std::string newer = FileBytes(files_, kConfigPath);
  auto [code, message] = ErrorOf([&] { Open(); });
  EXPECT_EQ(code, 100);
  EXPECT_EQ(message, MetadataError("The object has been updated by a newer version of the engine"));
  // The previous copy is sound, but it must not replace a newer file.
  EXPECT_EQ(FileBytes(files_, kConfigPath), newer);
  EXPECT_TRUE(warnings_.empty());
}

// ---------------------------------------------------------------------------
// Older versions

struct TDatabaseEntry {
  int32_t id;
  std::string name;
};

// A configuration body in the layout of `version` holding `databases`, with
// `tail` after the last field and zero padding to a multiple of 8.
std::string ConfigBody(int64_t version, const std::vector<TDatabaseEntry>& databases = {{5, "Old"}},
                       const std::string& tail = "") {
  TZNTWriter w;
  w.WriteInt64(version);
  // The next ID field.
  w.WriteInt32(10);
  w.WriteInt32(0);                       // text filters
  w.WriteInt32(0);                       // word generators
  // Only layouts after 10200 hold a migrator count.
  if (version > 10200) w.WriteInt32(0);  // migrators
  w.WriteInt32(0);                       // users
  w.WriteInt32(0);                       // roles
  w.WriteInt32(static_cast<int32_t>(databases.size()));
  for (const TDatabaseEntry& db : databases) {
    w.WriteInt32(db.id);
    w.WriteString(db.name);
    w.WriteString("");
    w.WriteBoolean(false);
    w.WriteBoolean(false);
    w.WriteString("Administrator");  // creator
    w.WriteInt32(0);                 // privileges
    w.WriteString("/old/path");
    w.WriteBoolean(false);                      // in memory
    // Only layouts after 10600 hold the encrypted-catalog flag; older ones read it back as false.
    if (version > 10600) w.WriteBoolean(true);  // encrypted catalog
    w.WriteInt32(4096);
  }
  w.WriteInt32(0);                        // jobs
  // Layouts from 20000 on hold a store count.
  if (version >= 20000) w.WriteInt32(0);  // stores
  std::string body = w.TakeBuffer() + tail;
  // Rounds up to a multiple of 8 with zeros: a 45-byte body becomes 48, one of 48 stays 48.
  body.resize((body.size() + 7) / 8 * 8, '\0');
  return body;
}

TEST_F(ConfigTest, OlderLayoutsAreReadByTheirVersion) {
  Open();
  const TPlainFile original = Plain();
  // The versions sit on each side of every layout change: 10200 and 10201, 10600 and 10601, 19999
  // and 20000, plus the current 20200.
  for (int64_t version : {10000, 10200, 10201, 10600, 10601, 19999, 20000, 20200}) {
    SCOPED_TRACE(version);
    TPlainFile f = original;
    f.body = ConfigBody(version);
    TZNTContainerHeader h = f.Header();
    // The header's length must match the new body, or the length check would refuse the file
    // before the layout is read.
    h.body_length = static_cast<int32_t>(f.body.size());
    f.SetHeader(h);
    Store(f);
    auto m = Open();
    const TZNTDatabaseContainer* db = m->Config().databases.Find("Old");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->path, "/old/path");
    EXPECT_EQ(db->encrypted_catalog, version > 10600);
    // The version is kept as read, not raised to the current one.
    EXPECT_EQ(m->Config().version, version);
    // The body holds no users, and loading an existing file does not add the initial objects.
    EXPECT_EQ(m->Config().users.Find("Administrator"), nullptr);
  }
  // Every older layout was read without a restore.
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(ConfigTest, MalformedBodiesAreRefused) {
  Open();
  const TPlainFile original = Plain();
  struct Case {
    const char* what;
    std::string body;
    bool accepted;
  } cases[] = {
      {"sound", ConfigBody(20200, {{5, "One"}, {6, "Two"}}), true},
      {"invalid name", ConfigBody(20200, {{5, "1st"}}), false},
      {"same name", ConfigBody(20200, {{5, "One"}, {6, "ONE"}}), false},
      {"same ID", ConfigBody(20200, {{5, "One"}, {5, "Two"}}), false},
      {"ID 0", ConfigBody(20200, {{0, "One"}}), false},
      {"the root's ID", ConfigBody(20200, {{1, "One"}}), false},
      {"bytes after the end", ConfigBody(20200, {{5, "One"}}, "x"), false},
      {"a block of zeros after the end", ConfigBody(20200, {{5, "One"}}, std::string(8, '\0')),
       false},
      {"cut inside a string", ConfigBody(20200, {{5, "One"}}).substr(0, 48), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPlainFile f = original;
    f.body = c.body;
    // Keeps every body a multiple of 8, so only the content of each case is at fault.
    f.body.resize((f.body.size() + 7) / 8 * 8, '\0');
    TZNTContainerHeader h = f.Header();
    // The length covers the case's body, so the length check passes and the body parser makes the
    // decision.
    h.body_length = static_cast<int32_t>(f.body.size());
    f.SetHeader(h);
    Store(f);
    auto [code, message] = ErrorOf([&] { Open(); });
    if (c.accepted) {
      EXPECT_EQ(code, 0) << message;
    } else {
      EXPECT_EQ(code, 100);
      // All body faults share this one detail.
      EXPECT_EQ(message, MetadataError("The configuration was not read properly"));
    }
  }
}

// ---------------------------------------------------------------------------
// The previous copy and recovery

TEST_F(ConfigTest, EveryRewriteFirstCopiesThePreviousFile) {
  auto m = Open();
  // A freshly created file has no previous copy.
  EXPECT_FALSE(files_.FileExists(m->OldPath()));  // a new file has no previous one
  const std::string first = FileBytes(files_, kConfigPath);
  Change(*m, [](TZNTConfig& c) { AddDatabase(c, "One"); });
  // Before the rewrite the manager copied the file as it stood, so the copy holds the state before
  // this change.
  EXPECT_EQ(FileBytes(files_, m->OldPath()), first);
  const std::string second = FileBytes(files_, kConfigPath);
  Change(*m, [](TZNTConfig& c) { AddDatabase(c, "Two"); });
  EXPECT_EQ(FileBytes(files_, m->OldPath()), second);
  // One write at creation and two commits.
  EXPECT_EQ(m->ChangeCounter(), 3);
  EXPECT_EQ(Plain().Header().change_counter, 3);
}

TEST_F(ConfigTest, ADamagedFileIsRestoredFromItsCopy) {
  // 60 bytes keep a readable header but cut the body; 40 cut inside the header; 0 leaves an empty
  // file.
  for (uint64_t cut : {60, 40, 0}) {
    SCOPED_TRACE(cut);
    // Removes both files so that each cut starts from a newly created configuration.
    for (const std::string& path : {kConfigPath, kConfigPath + ".Old"})
      if (files_.FileExists(path)) files_.DeleteFile(path);
    warnings_.clear();
    {
      auto m = Open();
      Change(*m, [](TZNTConfig& c) { AddDatabase(c, "One"); });
      Change(*m, [](TZNTConfig& c) { AddDatabase(c, "Two"); });  // the copy holds "One"
    }
    const std::string copy = FileBytes(files_, kConfigPath + ".Old");
    // Truncates the main file to `cut` bytes.
    files_.OpenFile(kConfigPath, false, false).SetSize(cut);

    // The damaged file cannot be read, so the manager falls back on the previous copy, which holds
    // "One" only.
    auto restored = Open();
    EXPECT_NE(restored->Config().databases.Find("One"), nullptr);
    EXPECT_EQ(restored->Config().databases.Find("Two"), nullptr);  // the lost change
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("ZNTConfig.ZNTCfg.Old"), std::string::npos);
    EXPECT_NE(warnings_[0].find("was restored"), std::string::npos);
    // Restoring reads the copy; it does not change it.
    EXPECT_EQ(FileBytes(files_, kConfigPath + ".Old"), copy);
    // The main file was rewritten: it opens cleanly, with a counter past the
    // copy's (and past the damaged file's, when its header could be read).
    warnings_.clear();
    auto again = Open();
    EXPECT_TRUE(warnings_.empty());
    EXPECT_NE(again->Config().databases.Find("One"), nullptr);
    EXPECT_EQ(again->ChangeCounter(), restored->ChangeCounter());
    // The copy's counter is 2 and the damaged file's 3; the rewritten file goes one past the
    // highest it can read, so 4 when the header survived the cut and 3 when it did not.
    EXPECT_EQ(again->ChangeCounter(), cut >= kZNTContainerHeaderSize ? 4 : 3);
  }
}

TEST_F(ConfigTest, WithBothFilesDamagedTheMainFilesErrorStands) {
  auto m = Open();
  Change(*m, [](TZNTConfig& c) { AddDatabase(c, "One"); });
  // Closed so that the truncation below is made to files no manager holds open.
  m->CloseMetadata();
  files_.OpenFile(kConfigPath, false, false).SetSize(70);
  // Both files are cut; the main file's error is reported and no warning is given, since nothing
  // was restored.
  files_.OpenFile(kConfigPath + ".Old", false, false).SetSize(10);
  auto [code, message] = ErrorOf([&] { Open(); });
  EXPECT_EQ(code, 100);
  EXPECT_EQ(message, MetadataError("The configuration was not read properly"));
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(ConfigTest, ACommitThatFailsLeavesTheTreeAsTheFileHasIt) {
  // Passes every call through to files_ but can fail a chosen one.
  TZNTFaultFileManager faults(files_);
  TZNTConfigManager m(faults, kFolder, settings_);
  m.SetWarningHandler([this](const std::string& w) { warnings_.push_back(w); });
  m.OpenMetadata();
  // The first change commits normally, so the file and its copy hold "One".
  Change(m, [](TZNTConfig& c) { AddDatabase(c, "One"); });
  // The third write of the commit is the new header: the body is already
  // cut and replaced, so the file is torn and its copy must mend it.
  m.BeginWrite();
  AddDatabase(m.Config(), "Two");
  m.MarkChanged();
  // Fails the third write of the next operation, the new header in the commit.
  faults.FailNth(TZNTFaultOp::Write, 3);
  // The commit reports code 600.
  EXPECT_EQ(ErrorOf([&] { m.CommitWrite(); }).first, 600);
  // A failed commit ends the write.
  EXPECT_FALSE(m.InWrite());
  // The tree is reloaded from the file, mended from its copy, so the uncommitted "Two" is gone and
  // "One" is kept.
  EXPECT_EQ(m.Config().databases.Find("Two"), nullptr);
  EXPECT_NE(m.Config().databases.Find("One"), nullptr);
  // The single warning is the restore of the torn file from its copy.
  EXPECT_EQ(warnings_.size(), 1u);
  warnings_.clear();
  auto reader = Open();
  EXPECT_NE(reader->Config().databases.Find("One"), nullptr);
  // The file written by the restore opens without another restore.
  EXPECT_TRUE(warnings_.empty());
}

// ---------------------------------------------------------------------------
// Sessions sharing the file

TEST_F(ConfigTest, ASecondSessionReloadsWhenTheCounterMoves) {
  // Two managers on the same file act as two sessions; only `first` writes.
  auto first = Open();
  auto second = Open();
  int loads = 0;
  std::vector<std::string> removed;
  // Counts reloads; the second handler is left unset.
  second->SetLoadHandlers([&] { ++loads; }, nullptr);
  second->SetRemovedHandler([&](TZNTConfigObject& o) { removed.push_back(o.Name()); });
  TZNTUser* admin = second->Config().users.Find("Administrator");
  // The raw pointer is kept only to check identity after a reload; ownership passes to the user
  // through the unique_ptr.
  auto* lockState = new TZNTLockAttachment;
  admin->AttachLockState(std::unique_ptr<TZNTLockAttachment>(lockState));

  // The counter in the header has not moved, so the body is not loaded again.
  second->BeginRead();  // nothing changed: the header is read, the body is not
  second->EndRead();
  EXPECT_EQ(loads, 0);

  Change(*first, [](TZNTConfig& c) {
    AddDatabase(c, "FynDB");
    c.users.Add(c.NewUser("Temp", "t"));
  });
  // The counter moved, so the first BeginRead reloads the body.
  second->BeginRead();
  // Only the outermost BeginRead checks the file.
  second->BeginRead();  // nested: no second look at the file
  EXPECT_NE(second->Config().databases.Find("FynDB"), nullptr);
  // A reload updates objects that still exist in place, so pointers to them and their lock
  // attachments stay valid.
  EXPECT_EQ(second->Config().users.Find("Administrator"), admin);  // kept in place
  EXPECT_EQ(admin->LockState(), lockState);
  second->EndRead();
  second->EndRead();
  // Two nested reads after one change make one reload.
  EXPECT_EQ(loads, 1);

  Change(*first, [](TZNTConfig& c) { c.users.Remove(*c.users.Find("Temp")); });
  // BeginWrite checks the counter as BeginRead does, so the user `first` removed is gone here too.
  second->BeginWrite();  // a writer also starts from the file's state
  EXPECT_EQ(second->Config().users.Find("Temp"), nullptr);
  second->CancelWrite();
  // The removed handler is called once, with the object the reload dropped.
  EXPECT_EQ(removed, std::vector<std::string>{"Temp"});
  // After the reload both sessions hold the same counter.
  EXPECT_EQ(second->ChangeCounter(), first->ChangeCounter());
}

// Records the lock calls, to check that every lock taken is given back.
class TRecordingLocks : public TZNTMetadataLocks {
 public:
  // Upper case records taking a lock, lower case giving it back.
  void LockRead() override { log += "R"; }
  void UnlockRead() noexcept override { log += "r"; }
  void LockTransaction() override { log += "T"; }
  void UnlockTransaction() noexcept override { log += "t"; }
  void LockWrite() override { log += "W"; }
  void UnlockWrite() noexcept override { log += "w"; }
  std::string log;
};

TEST_F(ConfigTest, LocksAreTakenAroundEachStepAndGivenBack) {
  TRecordingLocks locks;
  TZNTConfigManager m(files_, kFolder, settings_);
  m.SetLocks(&locks);
  // No file to read: the transaction lock is held while the write lock is taken and given back
  // around the first write.
  m.OpenMetadata();  // a missing file: transaction lock, then write lock
  EXPECT_EQ(locks.log, "TWwt");
  m.CloseMetadata();
  locks.log.clear();
  // Opening an existing file takes and gives back the read lock once.
  m.OpenMetadata();  // an existing file: read lock
  // Nested reads take the read lock once, at the outermost BeginRead, giving "RrRr" with the open.
  m.BeginRead();
  m.BeginRead();
  m.EndRead();
  m.EndRead();
  EXPECT_EQ(locks.log, "RrRr");
  locks.log.clear();
  Change(m, [](TZNTConfig& c) { AddDatabase(c, "FynDB"); });
  m.BeginWrite();
  // Nothing was marked changed, so only the transaction lock is taken, and no write lock.
  m.CommitWrite();  // unchanged: nothing written
  m.BeginWrite();
  m.CancelWrite();
  // The full change takes the write lock; the empty commit and the cancel take only the
  // transaction lock.
  EXPECT_EQ(locks.log, "TWwtTtTt");
  locks.log.clear();
  // A load that fails gives its lock back all the same.
  files_.OpenFile(kConfigPath, false, false).SetSize(3);
  files_.OpenFile(kConfigPath + ".Old", false, false).SetSize(3);
  // BeginWrite fails with code 100, gives back its transaction lock and does not stay in a write.
  EXPECT_EQ(ErrorOf([&] { m.BeginWrite(); }).first, 100);
  EXPECT_FALSE(m.InWrite());
  EXPECT_EQ(ErrorOf([&] { m.BeginRead(); }).first, 100);
  // Each failed load gave back the one lock it had taken.
  EXPECT_EQ(locks.log, "TtRr");
}

TEST_F(ConfigTest, DeletingKeepsACopyOfTheLastState) {
  auto m = Open();
  Change(*m, [](TZNTConfig& c) { AddDatabase(c, "FynDB"); });
  const std::string last = FileBytes(files_, kConfigPath);
  // Deleting closes the manager and removes the main file, copying its last state first.
  m->DeleteMetadata();
  EXPECT_FALSE(m->IsOpen());
  EXPECT_FALSE(files_.FileExists(kConfigPath));
  EXPECT_EQ(FileBytes(files_, kConfigPath + ".Old"), last);
  // A missing file is created afresh, not resurrected from its copy.
  auto fresh = Open();
  EXPECT_EQ(fresh->Config().databases.Find("FynDB"), nullptr);
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(ConfigTest, CancelWriteDropsTheChangesInMemory) {
  auto m = Open();
  const std::string before = FileBytes(files_, kConfigPath);
  // The change is made and marked, then cancelled instead of committed.
  m->BeginWrite();
  AddDatabase(m->Config(), "FynDB");
  m->MarkChanged();
  m->CancelWrite();
  // Cancelling drops the change from the tree.
  EXPECT_EQ(m->Config().databases.Find("FynDB"), nullptr);
  EXPECT_EQ(FileBytes(files_, kConfigPath), before);
  // Nothing was written, so no previous copy was made.
  EXPECT_FALSE(files_.FileExists(m->OldPath()));
}

TEST_F(ConfigTest, AReadOnlyConfigurationRefusesWrites) {
  auto m = Open();
  // The read-only flag on the tree is checked when a write begins.
  m->Config().SetReadOnly(true);
  auto [code, message] = ErrorOf([&] { m->BeginWrite(); });
  // Code 101 is the update error, with its own message prefix.
  EXPECT_EQ(code, 101);
  EXPECT_EQ(message,
            "There was an error updating the configuration ZNTConfig (The file is read-only)");
  EXPECT_FALSE(m->InWrite());
}

// ---------------------------------------------------------------------------
// Catalog files

TEST(CatalogFileTest, EncryptionFollowsTheDatabaseAndMustMatch) {
  TZNTMemoryFileManager files;
  const TZNTMetadataSettings settings = TZNTMetadataSettings::For();
  const std::string plainPath = "/db/plain/ZNTDatabase.ZNTCat";
  // The last argument says whether this database's catalog is encrypted; each manager creates its
  // catalog file as it opens.
  TZNTCatalogManager plain(files, "/db/plain", settings, "Plain", false);
  plain.OpenMetadata();
  TZNTCatalogManager secret(files, "/db/secret", settings, "Secret", true);
  secret.OpenMetadata();
  // A new catalog holds a Default schema and the built-in Information schema.
  ASSERT_NE(plain.Catalog().DefaultSchema(), nullptr);
  EXPECT_TRUE(plain.Catalog().InformationSchema().System());

  // Unencrypted: the header and body are readable as they stand.
  TPlainFile f = TPlainFile::Of(FileBytes(files, plainPath), settings, false);
  EXPECT_FALSE(f.Header().encrypted);
  EXPECT_EQ(TZNTReader(f.body).ReadInt64(), 20200);
  // A new catalog holds only the schema "Default".
  TZNTReader r(f.body);
  r.ReadInt64();
  // The Default schema took ID 2, so 3 is next.
  EXPECT_EQ(r.ReadInt32(), 3);  // next ID
  // Built-in schemas are not stored, as built-ins are not in the configuration.
  EXPECT_EQ(r.ReadInt32(), 1);  // schemas: "Information" is not written
  EXPECT_EQ(r.ReadInt32(), 2);
  EXPECT_EQ(r.ReadString(), "Default");
  EXPECT_TRUE(TPlainFile::Of(FileBytes(files, "/db/secret/ZNTDatabase.ZNTCat"), settings, true)
                  .Header()
                  .encrypted);

  const std::string status =
      "The encryption status does not match the encryption status in the configuration or catalog";
  // Opening each catalog with the opposite flag is refused with the same detail as the
  // configuration, but the message names the database.
  TZNTCatalogManager wrongWay(files, "/db/plain", settings, "Plain", true);
  EXPECT_EQ(ErrorOf([&] { wrongWay.OpenMetadata(); }).second,
            "There is an error in the metadata for the database Plain (" + status + ")");
  TZNTCatalogManager otherWay(files, "/db/secret", settings, "Secret", false);
  EXPECT_EQ(ErrorOf([&] { otherWay.OpenMetadata(); }).second,
            "There is an error in the metadata for the database Secret (" + status + ")");
}

// ---------------------------------------------------------------------------
// File names given by the engine settings

// Each manager keeps its file under the name, extension and previous-copy
// extension it is given, never under the default names, and restores a
// damaged file from the copy of that name.
TEST(MetadataFileNameTest, TheGivenNamesAreWrittenAndRestoredFrom) {
  // Each case gives the file names a manager is built with and the default-named paths that must
  // never appear.
  struct TCase {
    bool catalog;
    TZNTMetadataFileName file;
    std::string folder, mainPath, oldPath;
    std::vector<std::string> absent;  // paths the default names would give
  };
  // Without a third member the copy's extension is ".Old"; with one, that extension replaces it.
  const std::vector<TCase> cases = {
      {false, {"Books", ".cfg"}, "/home/fyn", "/home/fyn/Books.cfg", "/home/fyn/Books.cfg.Old",
       {"/home/fyn/ZNTConfig.ZNTCfg", "/home/fyn/ZNTConfig.ZNTCfg.Old"}},
      {true, {"Cat", ".cat"}, "/db/fyn", "/db/fyn/Cat.cat", "/db/fyn/Cat.cat.Old",
       {"/db/fyn/ZNTDatabase.ZNTCat", "/db/fyn/ZNTDatabase.ZNTCat.Old"}},
      {false, {"Books", ".cfg", ".Prev"}, "/home/fyn", "/home/fyn/Books.cfg",
       "/home/fyn/Books.cfg.Prev", {"/home/fyn/Books.cfg.Old", "/home/fyn/ZNTConfig.ZNTCfg"}},
      {true, {"Cat", ".cat", ".Prev"}, "/db/fyn", "/db/fyn/Cat.cat", "/db/fyn/Cat.cat.Prev",
       {"/db/fyn/Cat.cat.Old", "/db/fyn/ZNTDatabase.ZNTCat"}},
  };
  const TZNTMetadataSettings settings = TZNTMetadataSettings::For();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.mainPath + " / " + c.oldPath);
    TZNTMemoryFileManager files;
    std::vector<std::string> warnings;
    // Builds either kind through the shared base type, so the rest of the test treats both alike.
    auto open = [&] {
      std::unique_ptr<TZNTConfigObjectManager> m;
      if (c.catalog)
        m = std::make_unique<TZNTCatalogManager>(files, c.folder, settings, "FynDB", true, c.file);
      else
        m = std::make_unique<TZNTConfigManager>(files, c.folder, settings, c.file);
      m->SetWarningHandler([&](const std::string& w) { warnings.push_back(w); });
      m->OpenMetadata();
      return m;
    };
    // Adds a database (configuration) or schema (catalog) named `name`.
    auto add = [&](TZNTConfigObjectManager& m, std::string_view name) {
      m.BeginWrite();
      if (c.catalog) {
        auto& catalog = static_cast<TZNTCatalogManager&>(m).Catalog();
        auto schema = std::make_unique<TZNTSchema>();
        schema->SetName(name);
        schema->SetID(catalog.NewObjectID());
        catalog.schemas.Add(std::move(schema));
      } else {
        auto& config = static_cast<TZNTConfigManager&>(m).Config();
        auto db = std::make_unique<TZNTDatabaseContainer>();
        db->SetName(name);
        db->SetID(config.NewObjectID());
        db->path = "/data/" + std::string(name);
        config.databases.Add(std::move(db));
      }
      m.MarkChanged();
      m.CommitWrite();
    };
    auto has = [&](const TZNTConfigObjectManager& m, std::string_view name) {
      return c.catalog ? static_cast<const TZNTCatalogManager&>(m).Catalog().schemas.Find(name) !=
                             nullptr
                       : static_cast<const TZNTConfigManager&>(m).Config().databases.Find(name) !=
                             nullptr;
    };
    // Checks that neither the default names nor the default copy extension were ever used.
    auto checkAbsent = [&] {
      for (const std::string& path : c.absent) EXPECT_FALSE(files.FileExists(path)) << path;
    };

    {
      auto m = open();
      EXPECT_EQ(m->Path(), c.mainPath);
      EXPECT_EQ(m->OldPath(), c.oldPath);
      EXPECT_TRUE(files.FileExists(c.mainPath));
      // A new file has no previous copy.
      EXPECT_FALSE(files.FileExists(c.oldPath));  // a new file has no previous one
      add(*m, "One");
      const std::string afterOne = FileBytes(files, c.mainPath);
      add(*m, "Two");
      // The second commit copied the file as it stood after the first.
      EXPECT_EQ(FileBytes(files, c.oldPath), afterOne);
      checkAbsent();
    }

    // Cutting to 40 bytes leaves the main file unreadable, so the next open restores from the
    // copy.
    files.OpenFile(c.mainPath, false, false).SetSize(40);
    auto restored = open();
    EXPECT_TRUE(has(*restored, "One"));
    EXPECT_FALSE(has(*restored, "Two"));  // the change the damage lost
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 returns 0 only when the warning starts with the given text.
    EXPECT_EQ(warnings[0].rfind(c.catalog ? "The database FynDB file " + c.mainPath
                                          : "The configuration Books file " + c.mainPath,
                                0),
              0u)
        << warnings[0];
    // The warning names the copy, under its configured name, as the source.
    EXPECT_NE(warnings[0].find("was restored from " + c.oldPath), std::string::npos) << warnings[0];
    checkAbsent();
    // The main file was rewritten from the copy and opens cleanly.
    warnings.clear();
    auto again = open();
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(has(*again, "One"));
  }
}

// ---------------------------------------------------------------------------
// The object model

TEST(ObjectModelTest, NamesMustBeValidIdentifiersOfAtMost40Characters) {
  // Forty characters is the longest valid name; one more makes it invalid.
  const std::string forty(40, 'n'), fortyOne(41, 'n');
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"Accounts", true},  {"_ID", true},  {"__RowID", true}, {"Up Date", true}, {"a-b", true},
      {"\xC9t\xE9", true}, {forty, true},  {"", false},       {"1st", false},    {" lead", false},
      {"trail ", false},   {"a.b", false}, {"a\"b", false},   {fortyOne, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidObjectName(c.name), c.valid) << c.name;
  // With the second argument true the length limit is not applied.
  EXPECT_TRUE(IsValidObjectName(fortyOne, true));

  TZNTBaseTable table;
  // SetName checks the name and throws code 406, naming the identifier.
  EXPECT_EQ(ErrorOf([&] { table.SetName("1st"); }),
            std::make_pair(406, std::string("Invalid table identifier '1st'")));
  // A temporary table accepts a name longer than forty characters.
  table.SetTemporary(true);
  table.SetName(fortyOne);
  EXPECT_EQ(table.Name(), fortyOne);
}

TEST(ObjectModelTest, NamesCompareWithoutCaseAndMustBeUnique) {
  // A bare TZNTConfig holds its built-ins but no file.
  TZNTConfig c;
  c.users.Add(c.NewUser("Jo", ""));
  EXPECT_NE(c.users.Find("JO"), nullptr);
  // A name differing only in case is a duplicate: Add throws code 400.
  EXPECT_EQ(ErrorOf([&] { c.users.Add(c.NewUser("jo", "")); }),
            std::make_pair(400, std::string("The user jo already exists")));
}

TEST(ObjectModelTest, SystemObjectsCannotBeDropped) {
  TZNTConfig c;
  // Removing a built-in user throws code 200.
  auto [code, message] = ErrorOf([&] { c.users.Remove(*c.users.Find("System")); });
  EXPECT_EQ(code, 200);
  EXPECT_EQ(message,
            "This operation cannot be performed on the system user System or any privileges "
            "granted to it");
  // The refused removal leaves the user in place.
  EXPECT_NE(c.users.Find("System"), nullptr);
  // CheckChangeable refuses a built-in database with the same code.
  EXPECT_EQ(ErrorOf([&] { c.databases.Find("Configuration")->CheckChangeable(); }).first, 200);
}

TEST(ObjectModelTest, ObjectIDsCountFromTwoAndWrapPastIDsInUse) {
  TZNTConfig c;
  // ID 1 is the configuration itself, so the first handed out is 2.
  EXPECT_EQ(c.NewObjectID(), 2);
  c.AddInitialObjects();  // takes 3 and 4
  EXPECT_EQ(c.users.Find("Administrator")->ID(), 3);
  // 3 and 4 are the initial objects, so 5 follows.
  EXPECT_EQ(c.NewObjectID(), 5);
  // Places the counter at the top of the range to make it wrap.
  c.SetNextID(INT32_MAX);
  // The highest ID is still handed out before the count wraps.
  EXPECT_EQ(c.NewObjectID(), INT32_MAX);
  // 1 is the configuration itself, 3 and 4 are taken: 2 is free again.
  EXPECT_EQ(c.NewObjectID(), 2);
  // 3 and 4 are in use, so 5 is the next free one.
  EXPECT_EQ(c.NewObjectID(), 5);
  // Built-ins have negative IDs, so they never collide with stored ones.
  EXPECT_LT(c.users.Find("System")->ID(), 0);  // built-ins keep out of the stored range
}

TEST(ObjectModelTest, LockNumbersAreTheLowestFreeOnes) {
  TZNTConfig c;
  c.AddInitialObjects();
  TZNTUser& a = c.users.Add(c.NewUser("A", ""));
  TZNTUser& b = c.users.Add(c.NewUser("B", ""));
  // The Administrator takes 1, so new users get 2 and 3.
  EXPECT_EQ(c.users.Find("Administrator")->lock_number, 1);
  EXPECT_EQ(a.lock_number, 2);
  EXPECT_EQ(b.lock_number, 3);
  c.users.Remove(a);
  // With A removed, 2 is the lowest free number again.
  EXPECT_EQ(c.NewUser("C", "")->lock_number, 2);
}

TEST(ObjectModelTest, TableSettingsAreCorrectedWhenSet) {
  // Each case pairs a setter with its getter, the value given and the value stored.
  struct Case {
    void (TZNTBaseTable::*set)(int64_t);
    int32_t (TZNTBaseTable::*get)() const;
    int64_t given;
    int32_t stored;
  } cases[] = {
      {&TZNTBaseTable::SetIndexPageSize, &TZNTBaseTable::IndexPageSize, 4096, 4096},
      {&TZNTBaseTable::SetIndexPageSize, &TZNTBaseTable::IndexPageSize, 1001, 1008},
      {&TZNTBaseTable::SetIndexPageSize, &TZNTBaseTable::IndexPageSize, 0, 8},
      {&TZNTBaseTable::SetBlobBlockSize, &TZNTBaseTable::BlobBlockSize, 513, 520},
      {&TZNTBaseTable::SetPublishBlockSize, &TZNTBaseTable::PublishBlockSize, 9, 16},
      {&TZNTBaseTable::SetMaxRowBufferSize, &TZNTBaseTable::MaxRowBufferSize, 4095, 4096},
      {&TZNTBaseTable::SetMaxRowBufferSize, &TZNTBaseTable::MaxRowBufferSize, 4097, 4097},
      {&TZNTBaseTable::SetMaxIndexBufferSize, &TZNTBaseTable::MaxIndexBufferSize, 8191, 8192},
      {&TZNTBaseTable::SetMaxBlobBufferSize, &TZNTBaseTable::MaxBlobBufferSize, -5, 4096},
      {&TZNTBaseTable::SetMaxPublishBufferSize, &TZNTBaseTable::MaxPublishBufferSize, 100, 100},
  };
  for (const Case& c : cases) {
    // A new table for each case, so one case's value cannot carry into the next.
    TZNTBaseTable t;
    (t.*c.set)(c.given);
    EXPECT_EQ((t.*c.get)(), c.stored) << c.given;
  }
  // The defaults a new table starts with.
  TZNTBaseTable t;
  EXPECT_EQ(t.IndexPageSize(), 4096);
  EXPECT_EQ(t.BlobBlockSize(), 512);
  EXPECT_EQ(t.PublishBlockSize(), 512);
  EXPECT_EQ(t.MaxRowBufferSize(), 32768);
  EXPECT_EQ(t.MaxIndexBufferSize(), 65536);
  EXPECT_EQ(t.MaxBlobBufferSize(), 32768);
  EXPECT_EQ(t.MaxPublishBufferSize(), 32768);
}

TEST(ObjectModelTest, RowSizeCountsSlotsButNotComputedColumns) {
  TZNTBaseTable t;
  // Adds the row ID column before any other column, so it counts in the size.
  t.AddRowIdColumn(2);
  auto add = [&](const char* name, TZNTDataType type, bool computed = false) {
    auto c = std::make_unique<TZNTColumn>();
    c->SetName(name);
    // IDs from 10 up, above the row ID column's 2, so no two columns share one.
    c->SetID(t.columns.Count() + 10);
    c->SetType(type);
    c->computed = computed;
    t.columns.Add(std::move(c));
    return TZNTBaseTable::RowSizeFor(t);
  };
  // The raw size is rounded up to a multiple of 8: 17 + 5 = 22 gives 24.
  EXPECT_EQ(TZNTBaseTable::RowSizeFor(t), 24);                // 17 + 5
  // A VarChar(20) adds 23: 45 rounds to 48.
  EXPECT_EQ(add("Code", TZNTDataType::VarChar(20)), 48);      // + 23 = 45
  // A computed column has no slot, so the size stays 48.
  EXPECT_EQ(add("Sum", TZNTDataType::Decimal(2), true), 48);  // computed: no slot
  // A Clob adds 9: 54 rounds to 56.
  EXPECT_EQ(add("Memo", TZNTDataType::Clob()), 56);           // + 9 = 54
  // A Boolean's slot still fits within the rounded 56.
  EXPECT_EQ(add("Flag", TZNTDataType::Of(TZNTTypeCode::Boolean)), 56);
}

TEST(ObjectModelTest, InformationSchemaHoldsTheSystemTables) {
  // The Information schema is built by the catalog itself, with no file.
  TZNTCatalog catalog;
  const TZNTSchema& info = catalog.InformationSchema();
  const TZNTBaseTable* columns = info.base_tables.Find("TableColumns");
  ASSERT_NE(columns, nullptr);
  EXPECT_TRUE(columns->System() && columns->ReadOnly());
  // Column 0 is the hidden row ID column.
  EXPECT_EQ(columns->Column(0).name, "__RowID");
  EXPECT_TRUE(columns->Column(0).hidden);
  EXPECT_EQ(columns->Column(4).type, TZNTDataType::VarChar(30));  // Type
  EXPECT_EQ(columns->Column(3).type, TZNTDataType::Clob());       // Description
  // System tables use their own smaller buffer and block sizes rather than the defaults.
  EXPECT_EQ(columns->MaxRowBufferSize(), 4096);
  EXPECT_EQ(columns->BlobBlockSize(), 64);
  EXPECT_NE(columns->indexes.Find("TableName"), nullptr);
  const TZNTBaseTable* tables = info.base_tables.Find("Tables");
  EXPECT_EQ(tables->Column(tables->FindColumn("Version")).type, TZNTDataType::Decimal(2));
  // The Information schema holds twenty system tables.
  EXPECT_EQ(info.base_tables.Count(), 20);
}

}  // namespace
}  // namespace znt
