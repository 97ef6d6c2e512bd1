/*
 * Tests TStringList's line splitting and joining, its change notifications with and without an
 * update batch, and the byte rules of TrimRight and UpperCase.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/stringlist.h"
#include "rtl/sysutils.h"

namespace fyn {
namespace {

using Lines = std::vector<std::string>;

TEST(StringList, TextSplitsEveryLineBreakAndJoinsWithCrLf) {
  TStringList list;
  // CR LF, lone LF and lone CR each end a line, and the final break adds no empty line.
  list.SetText("a\r\nb\nc\rd\r\n");
  EXPECT_EQ(list.Lines(), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n");
  list.SetText("\r\n\r\nx");  // leading blank lines stay
  EXPECT_EQ(list.Lines(), (Lines{"", "", "x"}));
  list.SetText("");
  EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, ChangesAreAnnouncedOncePerBatch) {
  TStringList list;
  int changing = 0, changed = 0;
  list.OnChanging = [&] { ++changing; };
  list.OnChange = [&] { ++changed; };
  list.Add("one");
  list.Set(0, "uno");
  EXPECT_EQ(changed, 2);
  list.BeginUpdate();
  list.Clear();
  list.Add("x");
  list.Add("y");
  EXPECT_EQ(changed, 2);
  list.EndUpdate();
  // OnChanging has fired three times: once for Add, once for Set and once for BeginUpdate. The
  // batch's three edits produce one OnChange.
  EXPECT_EQ(changing, 3);
  EXPECT_EQ(changed, 3);
  list.BeginUpdate();
  list.EndUpdate();  // nothing happened: no change reported
  EXPECT_EQ(changed, 3);
  EXPECT_THROW(list.Set(5, "z"), std::out_of_range);
}

TEST(RunTimeText, TrimRightAndUpperCase) {
  // Every byte of code 32 or below counts as blank, control byte 0x01 included.
  EXPECT_EQ(TrimRight("ab \t\r\n\x01 "), "ab");
  EXPECT_EQ(TrimRight(" a b"), " a b");
  EXPECT_EQ(TrimRight("   "), "");
  // Only a to z: accented letters keep their case.
  EXPECT_EQ(UpperCase("food \xe9t\xe9 1"), "FOOD \xe9T\xe9 1");
}

}  // namespace
}  // namespace fyn
