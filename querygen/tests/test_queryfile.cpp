// Query files: the described layout, round trips that come back byte for
// byte, and the reader's handling of short and odd files.
#include <fstream>
#include <iterator>

#include "querygen/tests/qg_fixture.h"

namespace fyn {
namespace {

using test::Row;
using Lines = std::vector<std::string>;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class QueryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (test::fs::temp_directory_path() / "fynqf-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    std::error_code ignored;
    test::fs::remove_all(dir_, ignored);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(QueryFileTest, TheDescribedLayout) {
  TkivSQGGenerator gen;
  gen.Rows = {Row({{kColField, "Date of transaction"}, {kColTest, "is on or after"}, {kColShown, "01/01/2008"},
                   {kColLink, "AND"}, {kColCase, "-"}, {kColReal, "2008-1-1"}}),
              Row({{kColField, "Name (payee or payer)"}, {kColTest, "like"}, {kColShown, "shop"}, {kColCase, "N"},
                   {kColReal, "shop"}})};
  gen.ListFields = {"Date of transaction", "Name (payee or payer)"};
  EXPECT_EQ(QueryFileLines(gen),
            (Lines{"[*Query*]", "", "Date of transaction", "is on or after", "01/01/2008", "", "AND", "-", "",
                   "2008-1-1", "", "Name (payee or payer)", "like", "shop", "", "", "N", "", "shop", "[*List*]",
                   "Date of transaction", "Name (payee or payer)", "[*Sort*]", "[*End*]"}));
  SaveQueryFile(gen, Path("a.kivSQG"));
  const std::string bytes = Bytes(Path("a.kivSQG"));
  EXPECT_EQ(bytes.substr(0, 11), "[*Query*]\r\n");
  EXPECT_EQ(bytes.substr(bytes.size() - 9), "[*End*]\r\n");

  TkivSQGGenerator none;
  none.Rows.clear();
  EXPECT_EQ(QueryFileLines(none), (Lines{"[*Query*]", "[*List*]", "[*Sort*]", "[*End*]"}));
}

TEST_F(QueryFileTest, RoundTripsComeBackByteForByte) {
  TkivSQGGenerator gen;
  gen.Rows = {Row({{kColOpen, "("}, {kColField, "Date of transaction"}, {kColTest, "is exactly"},
                   {kColShown, "01/01/2008 - 05/01/2008"}, {kColLink, "OR"}, {kColCase, "-"},
                   {kColReal, "2008-1-1\r\n2008-1-5"}}),
              Row({{kColField, "Reason"}, {kColTest, "contains the words"}, {kColShown, "caf\xE9 \xA3" "5"},
                   {kColClose, ")"}, {kColCase, "Y"}, {kColHint, "*"}}),
              Row({{kColCase, "Y"}})};  // the grid's empty last row
  gen.ListFields = {"Reason", "Income"};
  gen.SortFields = {"Income!1", "Reason!0"};
  SaveQueryFile(gen, Path("one.kivSQG"));
  const std::string written = Bytes(Path("one.kivSQG"));
  EXPECT_NE(written.find("2008-1-1\xAC" "2008-1-5\r\n"), std::string::npos);

  TkivSQGGenerator back;
  back.Rows[0][kColField] = "left over";
  LoadQueryFile(back, Path("one.kivSQG"));
  EXPECT_EQ(back.Rows, gen.Rows);
  EXPECT_EQ(back.Rows[0][kColReal], "2008-1-1\r\n2008-1-5");
  EXPECT_EQ(back.ListFields, gen.ListFields);
  EXPECT_EQ(back.SortFields, gen.SortFields);
  SaveQueryFile(back, Path("two.kivSQG"));
  EXPECT_EQ(Bytes(Path("two.kivSQG")), written);

  // A cell edited where a line break is a bare LF still takes one line.
  TkivSQGGenerator lf;
  lf.Rows = {Row({{kColField, "Name (payee or payer)"}, {kColShown, "a\nb"}, {kColReal, "a\nb"}})};
  SaveQueryFile(lf, Path("lf-cell.kivSQG"));
  LoadQueryFile(back, Path("lf-cell.kivSQG"));
  ASSERT_EQ(back.Rows.size(), 1u);
  EXPECT_EQ(back.Rows[0][kColReal], "a\r\nb");
  EXPECT_EQ(back.Rows[0][kColShown], "a\r\nb");

  // Without the empty last row the row count comes back the same too.
  gen.Rows.pop_back();
  SaveQueryFile(gen, Path("three.kivSQG"));
  LoadQueryFile(back, Path("three.kivSQG"));
  EXPECT_EQ(back.Rows, gen.Rows);
}

TEST_F(QueryFileTest, AnEmptyListSectionLeavesTheDefaultsToGeneration) {
  test::TBooks::Get();
  test::TReportGen g;
  const std::string path = Path("empty-list.kivSQG");
  WriteQueryFile(path, {"[*Query*]", "", "Income", "greater than", "10", "", "", "-", "", "10", "[*List*]",
                        "[*Sort*]", "[*End*]"});
  g.gen.ListFields = {"Income"};
  LoadQueryFile(g.gen, path);
  EXPECT_TRUE(g.gen.ListFields.empty());
  ASSERT_EQ(g.gen.Rows.size(), 1u);
  g.gen.GenerateSQL();
  EXPECT_EQ(g.gen.SelectPart.size(), 8u);  // SELECT and the seven default columns
  EXPECT_EQ(test::TBooks::Get().Rows(g.gen.GetSQL()).size(), 1u);
}

TEST_F(QueryFileTest, ShortAndOddFiles) {
  TkivSQGGenerator gen;
  gen.Rows = {Row({{kColField, "old"}, {kColCase, "Y"}}), Row({{kColField, "second"}})};
  gen.ListFields = {"x"};
  gen.SortFields = {"y!0"};
  // No query section: one row that keeps its cells, and empty lists.
  ReadQueryLines(gen, {"junk", "[*List*]", "Income"});
  ASSERT_EQ(gen.Rows.size(), 1u);
  EXPECT_EQ(gen.Rows[0][kColField], "old");
  EXPECT_TRUE(gen.ListFields.empty());
  EXPECT_TRUE(gen.SortFields.empty());

  // Lines before the section are skipped; a partial row fills its first
  // cells; a file without an end marker reads to its end.
  ReadQueryLines(gen, {"before", "[*Query*]", "(", "Income", "greater than", "10", "", "", "-", "", "10", "",
                       "Reason", "[*List*]", "Income", "[*Sort*]", "Income!1"});
  ASSERT_EQ(gen.Rows.size(), 2u);
  EXPECT_EQ(gen.Rows[0][kColOpen], "(");
  EXPECT_EQ(gen.Rows[1][kColField], "Reason");
  EXPECT_EQ(gen.Rows[1][kColTest], "");
  EXPECT_EQ(gen.ListFields, Lines{"Income"});
  EXPECT_EQ(gen.SortFields, Lines{"Income!1"});

  // Files written elsewhere with bare LF line ends read the same.
  {
    std::ofstream out(Path("lf.kivSQG"), std::ios::binary);
    out << "[*Query*]\n\nIncome\nless than\n5\n\n\n-\n\n\n[*List*]\n[*Sort*]\n[*End*]\n";
  }
  LoadQueryFile(gen, Path("lf.kivSQG"));
  ASSERT_EQ(gen.Rows.size(), 1u);
  EXPECT_EQ(gen.Rows[0][kColShown], "5");

  EXPECT_THROW(LoadQueryFile(gen, Path("missing.kivSQG")), std::runtime_error);
  EXPECT_THROW(SaveQueryFile(gen, Path("no/such/folder.kivSQG")), std::runtime_error);
}

}  // namespace
}  // namespace fyn
