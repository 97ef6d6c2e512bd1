/*
 * Tests the home-folder rules. They cover the override order (SetAppHome over FYN_HOME over the
 * executable's folder), the removal of "--home" and other value options from the arguments,
 * DefaultHome's choice among its inputs, and how an install is recognised. The tests share process
 * state (the environment and the override), so each one restores it before it ends.
 */
#include "rtl/apppaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fyn {
namespace {

TEST(AppHome, DefaultsToTheExecutableFolderAndCanBeMoved) {
  unsetenv("FYN_HOME");
  std::string exe = ExecutableFolder();
  ASSERT_EQ(exe.back(), '/');
  // The test binary lives in the build tree, beside its own name.
  const char* self = std::getenv("FYN_TEST_BINARY");
  if (self != nullptr) {
    EXPECT_EQ(std::string(self).rfind(exe, 0), 0u) << self;
  }
  // With no override and no FYN_HOME, the build tree counts as a writable copy that is not
  // installed, so the home folder is the executable's own.
  EXPECT_EQ(AppHome(), exe);

  setenv("FYN_HOME", "/srv/fyn", 1);
  EXPECT_EQ(AppHome(), "/srv/fyn/");
  SetAppHome("/tmp/fyn-test");
  EXPECT_EQ(AppHome(), "/tmp/fyn-test/");  // an explicit override wins
  SetAppHome("");
  EXPECT_EQ(AppHome(), "/srv/fyn/");
  unsetenv("FYN_HOME");
  EXPECT_EQ(AppHome(), exe);
}

TEST(AppHome, TheHomeOptionIsTakenOutOfTheArguments) {
  std::vector<std::string> args{"-c", "SELECT 1", "--home", "/data/books", "x.sql"};
  EXPECT_TRUE(TakeHomeOption(args));
  EXPECT_EQ(args, (std::vector<std::string>{"-c", "SELECT 1", "x.sql"}));
  EXPECT_EQ(AppHome(), "/data/books/");
  // Both forms are removed from the arguments, and the value given with its trailing '/' gets no
  // second one.
  args = {"--home=/a", "--home", "/b/"};
  EXPECT_TRUE(TakeHomeOption(args));
  EXPECT_TRUE(args.empty());
  EXPECT_EQ(AppHome(), "/b/");  // the last one wins
  args = {"plain"};
  EXPECT_FALSE(TakeHomeOption(args));
  args = {"--home"};
  EXPECT_THROW(TakeHomeOption(args), std::invalid_argument);
  // "--home=" has an empty value, which is refused just like a missing one.
  args = {"--home="};
  EXPECT_THROW(TakeHomeOption(args), std::invalid_argument);
  SetAppHome("");
}

TEST(AppHome, ValueOptionsOfAnyNameComeOutWithTheirValues) {
  // "--screenshots" is another option name, so it and its "c" stay; "--home" is also left alone.
  std::vector<std::string> args{"--screenshot", "a.png", "--home", "/h", "--screenshot=b.png", "--screenshots", "c"};
  std::string value;
  EXPECT_TRUE(TakeValueOption(args, "--screenshot", "a file", value));
  EXPECT_EQ(value, "b.png");
  EXPECT_EQ(args, (std::vector<std::string>{"--home", "/h", "--screenshots", "c"}));
  EXPECT_FALSE(TakeValueOption(args, "--screenshot", "a file", value));
  args = {"x", "--screenshot"};
  try {
    TakeValueOption(args, "--screenshot", "a file", value);
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "--screenshot needs a file");
  }
}

TEST(AppHome, APortableCopyKeepsItsBooksBesideItAnInstalledOneInTheUsersDataFolder) {
  struct Case {
    bool writable, installed;
    const char *xdg, *home, *expected;
  };
  // A trailing '/' on XDG_DATA_HOME or HOME does not double in the result, and an empty XDG text
  // falls through to HOME.
  const Case cases[] = {
      {true, false, "/x", "/home/ann", "/opt/fyn/"},  // the build tree, an unpacked copy
      {false, false, "/x/data", "/home/ann", "/x/data/fynmoor/"},
      {true, true, "/x/data/", "/home/ann", "/x/data/fynmoor/"},  // an install into ~/.local
      {false, false, nullptr, "/home/ann", "/home/ann/.local/share/fynmoor/"},
      {false, false, "", "/home/ann/", "/home/ann/.local/share/fynmoor/"},
      {false, false, "relative/data", "/home/ann", "/home/ann/.local/share/fynmoor/"},  // ignored, as XDG says
      {false, false, nullptr, nullptr, "/opt/fyn/"},  // nowhere else to go
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultHome("/opt/fyn/", c.writable, c.installed, c.xdg, c.home), c.expected)
        << c.writable << c.installed << (c.xdg ? c.xdg : "(null)") << (c.home ? c.home : "(null)");
  }
}

TEST(AppHome, AnInstallIsKnownByItsMetadataBesideTheBinFolder) {
  namespace fs = std::filesystem;
  // The process id keeps parallel runs from sharing the folder.
  const fs::path root = fs::temp_directory_path() / ("fyn-layout-" + std::to_string(::getpid()));
  fs::create_directories(root / "bin");
  fs::create_directories(root / "tree");
  EXPECT_FALSE(IsInstalledLayout((root / "bin").string() + "/"));
  fs::create_directories(root / "share" / "metainfo");
  std::ofstream(root / "share" / "metainfo" / kMetainfoName) << "<component/>";
  EXPECT_TRUE(IsInstalledLayout((root / "bin").string() + "/"));
  // A share/metainfo beside the folder counts only when the executable's folder is named bin.
  EXPECT_FALSE(IsInstalledLayout((root / "tree").string() + "/"));  // not a bin folder
  fs::remove_all(root);
}

}  // namespace
}  // namespace fyn
