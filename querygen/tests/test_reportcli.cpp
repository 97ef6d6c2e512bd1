// Reports from the command line, end to end: the built program run on the
// test books with a query file written by hand.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "querygen/tests/qg_fixture.h"
#include "ui/tests/pdftext.h"

namespace fyn {
namespace {

// Holds one run of the program. status stays -1 when popen fails or the child did not exit
// normally; out is its standard output and err its standard error.
struct TRun {
  int status = -1;
  std::string out, err;
};

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string rather
// than an error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ReportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gets the test books before any test starts the program, so their home folder exists for the
    // default `home` argument.
    test::TBooks::Get();
    std::string templ = (test::fs::temp_directory_path() / "fynrc-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the writable data() buffer is
    // passed and then copied into dir_.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    std::error_code ignored;
    test::fs::remove_all(dir_, ignored);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  // Runs Fyn with `args` after --home (words quoted for the shell by the caller).
  TRun Fyn(const std::string& args, const std::string& home = test::TBooks::Get().home()) {
    // Standard error goes to a file in the test folder, so the pipe carries only standard output
    // and the two can be compared separately.
    const std::string command = std::string("'") + FYN_BINARY + "' --home '" + home + "' " + args + " 2>'" +
                                Path("stderr") + "'";
    TRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    // WEXITSTATUS is meaningful only after a normal exit; a child ended by a signal is recorded as
    // -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after pclose has waited for the child, so the stderr file is complete.
    run.err = Slurp(Path("stderr"));
    return run;
  }
  std::string dir_;
};

// Names containing "shop" in any case, listed by date, earliest first.
const char* const kShopQuery =
    "[*Query*]\r\n"
    "\r\nName (payee or payer)\r\nlike\r\nshop\r\n\r\n\r\nY\r\n\r\nshop\r\n"
    "[*List*]\r\nDate of transaction\r\nName (payee or payer)\r\nExpenditure\r\nReason\r\n"
    "[*Sort*]\r\nDate of transaction!0\r\n"
    "[*End*]\r\n";

TEST_F(ReportCommand, RowsAsCsvTheStatementAndTheCount) {
  Write("shop.kivSQG", kShopQuery);
  TRun csv = Fyn("--report '" + Path("shop.kivSQG") + "'");
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "_Date,_Name,_Expenditure,_Reason\n"
            "2008-01-01,Shop,12.5,\"Weekly shop, food\"\n"
            "2008-02-15,shop,20,shopping\n");
  EXPECT_EQ(csv.err, "");

  TRun sql = Fyn("--report '" + Path("shop.kivSQG") + "' --sql");
  EXPECT_EQ(sql.status, 0) << sql.err;
  test::TReportGen g;
  // The expected statement is built in-process from the same file: GetSQL fills SQLText, and
  // joining its lines with "\n" must give exactly what --sql prints.
  LoadQueryFile(g.gen, Path("shop.kivSQG"));
  std::string expected;
  g.gen.GetSQL();
  for (const std::string& l : g.gen.SQLText) expected += l + "\n";
  EXPECT_EQ(sql.out, expected);
  EXPECT_NE(sql.out.find("ORDER BY \n\"_FynDB_Transactions\".\"_Date\" ASCENDING\n"), std::string::npos);

  // Uses the --report=path form, so both the spaced and the equals spellings of the option are
  // exercised.
  TRun count = Fyn("--report='" + Path("shop.kivSQG") + "' --count");
  EXPECT_EQ(count.status, 0) << count.err;
  EXPECT_EQ(count.out, "2\n");
}

TEST_F(ReportCommand, PrintsAPdf) {
  Write("shop.kivSQG", kShopQuery);
  TRun run = Fyn("--report '" + Path("shop.kivSQG") + "' --pdf '" + Path("shop.pdf") + "' --title 'Shopping'");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string pdf = Slurp(Path("shop.pdf"));
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  // Landscape A4 or letter: wider than high.
  const size_t box = pdf.find("/MediaBox [0 0 ");
  ASSERT_NE(box, std::string::npos);
  double w = 0, h = 0;
  // Reads width and height from the first MediaBox; a landscape A4 page of 842 by 595 points
  // passes because 842 > 595.
  ASSERT_EQ(std::sscanf(pdf.c_str() + box, "/MediaBox [0 0 %lf %lf", &w, &h), 2);
  EXPECT_GT(w, h);
  const std::vector<QStringList> pages = testing::PdfPageLines(QByteArray::fromStdString(pdf));
  ASSERT_EQ(pages.size(), 1u);
  const QStringList& lines = pages[0];
  ASSERT_GE(lines.size(), 5);
  EXPECT_EQ(lines[0].toStdString(), "Shopping");
  // The printed line carries the time of the run, so only its prefix is fixed.
  EXPECT_TRUE(lines[1].startsWith("Printed: ")) << lines[1].toStdString();
  // A right-aligned amount ends where the next column's text begins, too
  // close for the reader to put a cell break between them.
  EXPECT_EQ(lines[2].toStdString(), "Date | Name | ExpenditureReason");
  EXPECT_EQ(lines[3].toStdString(), "01/01/2008 | Shop | 12.50Weekly shop, food");
  EXPECT_EQ(lines[4].toStdString(), "15/02/2008 | shop | 20.00shopping");
}

TEST_F(ReportCommand, FailuresGoToStandardErrorWithStatusOne) {
  // The value "lots" is not a number for an Income comparison, so this query is expected to fail
  // in the engine with error #700.
  Write("refused.kivSQG",
        "[*Query*]\r\n\r\nIncome\r\ngreater than\r\nlots\r\n\r\n\r\n-\r\n\r\nlots\r\n[*List*]\r\n[*Sort*]\r\n[*End*]\r\n");
  Write("not-a-query.txt", "hello\r\n");
  struct Case {
    std::string args;
    std::string home;
    int status;
    std::string message;
  } cases[] = {
      {"--report '" + Path("refused.kivSQG") + "'", "", 1, "Zentaro Error #700"},
      {"--report '" + Path("refused.kivSQG") + "' --count", "", 1, "Zentaro Error #700"},
      {"--report '" + Path("missing.kivSQG") + "'", "", 1, "Cannot open file"},
      {"--report '" + Path("not-a-query.txt") + "'", "", 1, "is not a query file"},
      {"--report '" + Path("refused.kivSQG") + "'", Path("nobooks"), 1, "there are no books in"},
      {"--report '" + Path("refused.kivSQG") + "' --sql --count", "", 2, "exclude each other"},
      {"--report", "", 2, "--report needs a query file"},
  };
  for (const Case& c : cases) {
    // An empty home in a case means the program runs against the test books' own home.
    TRun run = c.home.empty() ? Fyn(c.args) : Fyn(c.args, c.home);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
    // Each failure must leave standard output empty, so the message reaches the user only through
    // standard error.
    EXPECT_EQ(run.out, "") << c.args;
  }
  // Pointing --home at a missing folder must report the error without creating that folder.
  EXPECT_FALSE(test::fs::exists(Path("nobooks")));
}

}  // namespace
}  // namespace fyn
