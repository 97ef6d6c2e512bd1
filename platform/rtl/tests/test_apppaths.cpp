#include "rtl/apppaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
  args = {"--home=/a", "--home", "/b/"};
  EXPECT_TRUE(TakeHomeOption(args));
  EXPECT_TRUE(args.empty());
  EXPECT_EQ(AppHome(), "/b/");  // the last one wins
  args = {"plain"};
  EXPECT_FALSE(TakeHomeOption(args));
  args = {"--home"};
  EXPECT_THROW(TakeHomeOption(args), std::invalid_argument);
  args = {"--home="};
  EXPECT_THROW(TakeHomeOption(args), std::invalid_argument);
  SetAppHome("");
}

TEST(AppHome, ValueOptionsOfAnyNameComeOutWithTheirValues) {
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

}  // namespace
}  // namespace fyn
