/*
 * Checks the engine's settings, start and stop rules, session numbering and the two failure
 * helpers. Settings are tested first on their own, then through a TZNTEngineManager that is
 * started and stopped. Session IDs come from a counter on the engine that each
 * TZNTLocalSessionManager draws from when it is built, while auto session numbers come from a
 * TZNTEngineInstance. ZNTLoggedOperation and ZNTIgnoreFailure are driven with lambdas that return
 * values or throw several kinds of exception.
 */
#include <gtest/gtest.h>

#include <exception>
#include <limits>
#include <stdexcept>
#include <vector>

#include "base/zntconsts.h"
#include "base/znterror.h"
#include "local/zntfailure.h"
#include "local/zntlocal.h"
#include "local/zntsessionmgr.h"

namespace znt {
namespace {

// Normalise adds a leading dot to an extension that lacks one and leaves a dotted one alone. It
// raises a log size below the floor to 262144, so 1000 becomes 262144. An empty extension stays
// empty and gains no dot.
TEST(EngineSettings, NormaliseAddsDotsAndRaisesLogSize) {
  TZNTEngineSettings s;
  s.table_extension = "ZNTTbl";
  s.lock_extension = ".Keep";
  s.max_log_file_size = 1000;
  s.Normalise();
  EXPECT_EQ(s.table_extension, ".ZNTTbl");
  EXPECT_EQ(s.lock_extension, ".Keep");
  EXPECT_EQ(s.max_log_file_size, 262144);
  EXPECT_EQ(NormalisedExtension(""), "");
}

// A config name that differs only in letter case still counts as the same. Setting the signature
// or the password breaks equality. The assignment back to a resets the signature, so the password
// is tested alone.
TEST(EngineSettings, SameAsComparesNamesWithoutCaseButSecretsExactly) {
  TZNTEngineSettings a, b;
  b.config_name = "zntconfig";
  b.config_path = a.config_path;
  EXPECT_TRUE(a.SameAs(b));
  b.signature = "RBZ_AEWWRECDK";
  EXPECT_FALSE(a.SameAs(b));
  b = a;
  b.encryption_password = "Mirthwandle";
  EXPECT_FALSE(a.SameAs(b));
}

// Each digest is computed from the current value. DefaultSignatureDigest stays tied to the default
// signature after SetSignature. Metadata carries the password digest and the default signature
// digest. The setters apply the same dot and log-size normalisation as Normalise.
TEST(EngineManagerSettings, DefaultsAndDigests) {
  TZNTEngineManagerSettings s;
  EXPECT_EQ(s.Signature(), "rbz_aewwrecdk");
  EXPECT_EQ(s.EncryptionPassword(), "mirthwandle");
  EXPECT_EQ(s.ConfigName(), "ZNTConfig");
  EXPECT_EQ(s.ConfigExtension(), ".ZNTCfg");
  EXPECT_EQ(s.LockExtension(), ".ZNTLck");
  EXPECT_EQ(s.LogExtension(), ".ZNTLog");
  EXPECT_EQ(s.MaxLogFileSize(), 1048576);
  EXPECT_EQ(s.LogCategories(), 7u);
  EXPECT_EQ(s.OldExtension(), ".Old");
  EXPECT_FALSE(s.InMemoryConfig());
  EXPECT_EQ(s.SignatureDigest(), TZNTDigest::Compute("rbz_aewwrecdk"));
  EXPECT_EQ(s.PasswordDigest(), TZNTDigest::Compute("mirthwandle"));

  s.SetSignature("other");
  s.SetEncryptionPassword("secret");
  EXPECT_EQ(s.SignatureDigest(), TZNTDigest::Compute("other"));
  EXPECT_EQ(s.DefaultSignatureDigest(), TZNTDigest::Compute("rbz_aewwrecdk"));
  TZNTMetadataSettings m = s.Metadata();
  EXPECT_EQ(m.password_digest, TZNTDigest::Compute("secret"));
  EXPECT_EQ(m.default_signature_digest, TZNTDigest::Compute("rbz_aewwrecdk"));

  s.SetMaxLogFileSize(1000);
  EXPECT_EQ(s.MaxLogFileSize(), 262144);
  s.SetTableExtension("ZNTTbl");
  EXPECT_EQ(s.TableExtension(), ".ZNTTbl");
}

// While the engine runs, a setter accepts a value equal to the current one, comparing names
// without case and extensions after normalising them. A real change raises error 408.
TEST(EngineManager, ChangingASettingWhileStartedRaises408) {
  TZNTEngineManager engine;
  engine.Start();
  ASSERT_TRUE(engine.Started());
  // Unchanged values, names in another case included, are accepted.
  engine.Settings().SetConfigName("znTConfig");
  engine.Settings().SetMaxLogFileSize(1048576);
  engine.Settings().SetTableExtension("ZNTTbl");
  try {
    engine.Settings().SetConfigPath("/elsewhere");
    FAIL() << "no error";
  } catch (const EZNTException& e) {
    EXPECT_EQ(e.ErrorCode(), 408);
    EXPECT_EQ(e.ErrorMessage(),
              "The Zentaro engine cannot be open when performing this operation (MODIFY ENGINE)");
  }
  EXPECT_THROW(engine.Settings().SetSignature("x"), EZNTException);
  EXPECT_THROW(engine.Settings().SetLargeFileSupport(true), EZNTException);
  // A snapshot is the session's own and always changeable.
  TZNTEngineManagerSettings copy = engine.Settings().Snapshot();
  copy.SetConfigPath("/elsewhere");
  EXPECT_EQ(copy.ConfigPath(), "/elsewhere");
  engine.Stop();
  // Once the engine has stopped, the same change goes through.
  engine.Settings().SetConfigPath("/elsewhere");
  EXPECT_EQ(engine.Settings().ConfigPath(), "/elsewhere");
}

// The large-file flag chooses between a 4,000,000,000-byte and a 128,000,000,000-byte limit. The
// same flag returns the same manager object each time.
TEST(EngineManager, DiskFileManagersFollowTheLargeFileSetting) {
  TZNTEngineManager engine;
  EXPECT_EQ(engine.DiskFileManager(false).MaxFileSize(), 4'000'000'000ULL);
  EXPECT_EQ(engine.DiskFileManager(true).MaxFileSize(), 128'000'000'000ULL);
  EXPECT_EQ(&engine.DiskFileManager(false), &engine.DiskFileManager(false));
  EXPECT_NE(&engine.MemoryFileManager(), &engine.ConfigDatabaseFileManager());
}

// Destroying a session removes it from the engine's count, so one session is left.
TEST(EngineManager, SessionIDsCountOnWrapAndSkipIDsInUse) {
  TZNTEngineManager engine;
  auto a = std::make_unique<TZNTLocalSessionManager>(engine);
  auto b = std::make_unique<TZNTLocalSessionManager>(engine);
  EXPECT_EQ(a->SessionID(), 1);
  EXPECT_EQ(b->SessionID(), 2);
  a.reset();
  EXPECT_EQ(engine.SessionCount(), 1u);
  // Past the largest integer the count starts over at 1, and 2 is held.
  engine.SetLastSessionID(std::numeric_limits<int32_t>::max() - 1);
  auto c = std::make_unique<TZNTLocalSessionManager>(engine);
  EXPECT_EQ(c->SessionID(), std::numeric_limits<int32_t>::max());
  auto d = std::make_unique<TZNTLocalSessionManager>(engine);
  EXPECT_EQ(d->SessionID(), 1);
  auto e = std::make_unique<TZNTLocalSessionManager>(engine);
  EXPECT_EQ(e->SessionID(), 3);
}

// Its start hook always throws, and it counts how often its stop hook runs.
class FailingStartManager : public TZNTEngineManager {
 public:
  int stops = 0;

 protected:
  void DoStart() override { throw EZNTException(err::CannotStart, "no"); }
  void DoStop() override { ++stops; }
};

TEST(EngineManager, AFailedStartRunsTheStopHookAndStaysStopped) {
  FailingStartManager engine;
  // When DoStart throws, Start runs DoStop once, passes the exception on and leaves the engine
  // stopped.
  EXPECT_THROW(engine.Start(), EZNTException);
  EXPECT_FALSE(engine.Started());
  EXPECT_EQ(engine.stops, 1);
}

// Acquire hands out the lowest free number. With 1, 2 and 3 taken and 2 released, the next is 2,
// then 4. Building an instance does not start its manager.
TEST(EngineInstance, AutoSessionNumbersReuseTheLowestFree) {
  TZNTEngineInstance instance;
  EXPECT_EQ(instance.AcquireAutoSessionNumber(), 1);
  EXPECT_EQ(instance.AcquireAutoSessionNumber(), 2);
  EXPECT_EQ(instance.AcquireAutoSessionNumber(), 3);
  instance.ReleaseAutoSessionNumber(2);
  EXPECT_EQ(instance.AcquireAutoSessionNumber(), 2);
  EXPECT_EQ(instance.AcquireAutoSessionNumber(), 4);
  EXPECT_FALSE(instance.Manager().Started());
}

// A log as ZNTLoggedOperation sees one: the operations it was called for, and
// whether each call came with the failure in flight.
struct TRecordingLog {
  std::vector<int32_t> operations;
  std::vector<bool> in_flight;
  // It is noexcept and only records whether std::current_exception() is non-null. So it can be
  // called while a failure is in flight.
  void LogCurrentError(int32_t operation) noexcept {
    operations.push_back(operation);
    in_flight.push_back(std::current_exception() != nullptr);
  }
};

// ZNTLoggedOperation returns the lambda's result, and a reference comes back as that same
// reference. Success logs nothing. A throw of any type is logged once, with the exception still
// current, and then passes on.
TEST(Failure, LoggedOperationPassesResultsAndLogsFailuresOnce) {
  TRecordingLog log;
  EXPECT_EQ(ZNTLoggedOperation(log, op::Login, [] { return 7; }), 7);
  int value = 1;
  int& same = ZNTLoggedOperation(log, op::Login, [&]() -> int& { return value; });
  EXPECT_EQ(&same, &value) << "a reference comes back as the reference";
  EXPECT_TRUE(log.operations.empty());

  try {
    ZNTLoggedOperation(log, op::OpenDatabase,
                       [] { RaiseZNTError(err::DoesNotExist, {"database", "Ledger"}); });
    ADD_FAILURE() << "the failure must pass on";
  } catch (const EZNTException& e) {
    EXPECT_EQ(e.ErrorCode(), err::DoesNotExist);
  }
  EXPECT_THROW(ZNTLoggedOperation(log, op::Logout, [] { throw std::runtime_error("disk"); }),
               std::runtime_error);
  EXPECT_EQ(log.operations, (std::vector<int32_t>{op::OpenDatabase, op::Logout}));
  EXPECT_EQ(log.in_flight, (std::vector<bool>{true, true}));
}

// Whatever each lambda throws is swallowed, whether an engine error, a standard exception or an
// int. So all four lambdas run, the count reaches 4, and nothing escapes.
TEST(Failure, IgnoreFailureDropsEveryKindOfException) {
  int ran = 0;
  ZNTIgnoreFailure("engine error", [&] {
    ++ran;
    RaiseZNTError(err::Unlock, {"table", "Ledger"});
  });
  ZNTIgnoreFailure("standard exception", [&] {
    ++ran;
    throw std::runtime_error("disk");
  });
  ZNTIgnoreFailure("anything else", [&] {
    ++ran;
    throw 42;
  });
  ZNTIgnoreFailure("no failure", [&] { ++ran; });
  EXPECT_EQ(ran, 4);
}

}  // namespace
}  // namespace znt
