// The reports window over a small book: the "User" command opens it, the
// default report lists the transactions newest first, a statement the
// engine refuses is reported without losing the criteria, and the printout
// carries the title and the time of printing.
#include <QImage>
#include <QLineEdit>

#include "mainfixture.h"
#include "querygen/kivsqgdatesel.h"
#include "querygen/kivsqgpanel.h"
#include "ui/reports.h"
#include "widgets/accessible.h"
#include "widgets/buttons.h"
#include "widgets/edits.h"
#include "widgets/grid.h"

namespace fyn {
namespace {

class ReportsTest : public MainFormTest {
 protected:
  QStringList Column(TDataGrid& grid, int col) {
    QStringList out;
    for (int r = 1; r <= grid.DataRowCount(); ++r) out.append(grid.Cells(col, r));
    return out;
  }
  QStringList ReportHeaders(TDataGrid& grid) {
    QStringList out;
    for (int c = 1; c < grid.ColCount(); ++c) out.append(grid.Cells(c, 0));
    return out;
  }
};

TEST_F(ReportsTest, UserOpensTheReportsWindowThroughTheAccountDialogRoutine) {
  AddSampleBook();
  TMainForm& form = MakeForm();
  ClickAccount("Main");
  QString opened;
  dialogs_.Then([&](TPopupDialog& dialog) {
    opened = dialog.objectName();
    auto* reports = dynamic_cast<TReportsForm*>(&dialog);
    ASSERT_NE(reports, nullptr);
    EXPECT_EQ(reports->kivSQG1()->Title(), "Report Criteria");
    EXPECT_EQ(reports->ReportTitle()->text(), "ReportTitle");
    EXPECT_EQ(UnnamedControls(reports), QStringList());
    reports->CloseButton()->click();
  });
  QAction* user = Item(BarMenu(form, "Reports"), "User");
  ASSERT_NE(user, nullptr);
  user->trigger();
  EXPECT_EQ(opened, "ReportsForm");
  EXPECT_EQ(DialogMode, "");
  EXPECT_TRUE(dialogs_.Unexpected().isEmpty());
}

TEST_F(ReportsTest, GenerateShowsTheDefaultColumnsNewestFirst) {
  AddSampleBook();
  TReportsForm form(nullptr);
  form.show();
  form.GenerateButton()->click();
  TDataGrid& grid = *form.Report();
  // Headed by the result's field names without their first character: the
  // account's "_Name" is "Name".
  EXPECT_EQ(ReportHeaders(grid),
            (QStringList{"Reconciled", "Name", "Date", "Analysis", "Reason", "Expenditure", "Income"}));
  EXPECT_EQ(Column(grid, 3), (QStringList{"02/12/2026", "01/12/2026", "28/11/2026", "21/11/2026", "01/01/2026"}));
  EXPECT_EQ(Column(grid, 2), (QStringList{"Visa", "Main", "Main", "Main", "Car loan"}));
  EXPECT_EQ(Column(grid, 4), (QStringList{"", "HOUSE", "SALARY", "", ""}));
  EXPECT_EQ(grid.Column(6).alignment, Qt::AlignRight);
  EXPECT_EQ(grid.Column(2).alignment, Qt::AlignLeft);
  // The columns share the grid's width out.
  int total = 0;
  for (int c = 1; c < grid.ColCount(); ++c) total += grid.ColWidths(c);
  EXPECT_GT(total, grid.viewport()->width() - 2 * grid.ColCount());
  EXPECT_TRUE(answers_.Take().isEmpty());

  // An empty result keeps the headers.
  form.kivSQG1()->SetRows({[] {
    TCriteriaRow r;
    r[kColField] = "Income";
    r[kColTest] = "greater than";
    r[kColShown] = r[kColReal] = "100000";
    r[kColCase] = "-";
    return r;
  }()});
  form.GenerateButton()->click();
  EXPECT_EQ(grid.DataRowCount(), 0);
  EXPECT_EQ(ReportHeaders(grid).size(), 7);
}

TEST_F(ReportsTest, AStatementTheEngineRefusesIsReportedAndTheCriteriaStay) {
  AddSampleBook();
  TReportsForm form(nullptr);
  form.show();
  TCriteriaRow row;
  row[kColField] = "Income";
  row[kColTest] = "is exactly";
  row[kColShown] = row[kColReal] = "lots";
  row[kColCase] = "-";
  form.kivSQG1()->SetRows({row});
  EXPECT_FALSE(form.AdvGlowButton1Click());
  const QList<TQuestion> asked = answers_.Take();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].error_box);
  EXPECT_EQ(form.kivSQG1()->Rows(), std::vector<TCriteriaRow>{row});
  // Corrected, the report runs in the same window.
  row[kColShown] = row[kColReal] = "2450";
  form.kivSQG1()->SetRows({row});
  EXPECT_TRUE(form.AdvGlowButton1Click());
  EXPECT_EQ(Column(*form.Report(), 3), QStringList{"28/11/2026"});
  // A character the database cannot hold is refused by name, not replaced;
  // the report in view stays.
  form.kivSQG1()->Grid()->SetCells(kColReal, 1, QStringLiteral("\u03a9"));
  EXPECT_FALSE(form.AdvGlowButton1Click());
  const QList<TQuestion> refused = answers_.Take();
  ASSERT_EQ(refused.size(), 1);
  EXPECT_TRUE(refused[0].content.contains(QStringLiteral("\u03a9"))) << refused[0].content.toStdString();
  EXPECT_EQ(Column(*form.Report(), 3), QStringList{"28/11/2026"});
}

TEST_F(ReportsTest, PrintReportPrintsTheTitleAndThePrintedLine) {
  AddSampleBook();
  TReportsForm form(nullptr);
  form.show();
  form.GenerateButton()->click();
  form.ReportTitle()->setText(QStringLiteral("Spending in 2026"));
  const QString pdf = home_.filePath("report.pdf");
  {
    TPdfPrinterSetup cancelled(pdf, false);
    EXPECT_FALSE(form.AdvGlowButton2Click());
    EXPECT_FALSE(QFile::exists(pdf));
  }
  TPdfPrinterSetup setup(pdf);
  EXPECT_TRUE(form.AdvGlowButton2Click());
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::vector<QStringList> pages = testing::PdfPageLines(file.readAll());
  ASSERT_FALSE(pages.empty());
  const QString text = pages[0].join("\n");
  EXPECT_TRUE(text.contains("Spending in 2026")) << text.toStdString();
  EXPECT_TRUE(text.contains("Printed: 13/12/2026 10:30:00")) << text.toStdString();
  EXPECT_TRUE(text.contains("Council tax") || text.contains("HOUSE")) << text.toStdString();
  EXPECT_EQ(form.Report()->PrintSettings().orientation, QPageLayout::Landscape);
}

}  // namespace
}  // namespace fyn

namespace fyn {
namespace {

// Renders the reports window with a two-row report and the date selector
// into PNG files: into $FYN_SCREENSHOT_DIR when it is set (the pictures of
// the README), otherwise into the test's home folder, checked only for
// having been drawn.
TEST_F(ReportsTest, ScreenshotsOfTheReportsWindowAndTheDateSelector) {
  AddSampleBook();
  const QString dir = qEnvironmentVariableIsSet("FYN_SCREENSHOT_DIR") ? qEnvironmentVariable("FYN_SCREENSHOT_DIR")
                                                                        : home_.path();
  TReportsForm form(nullptr);
  form.resize(933, 536);
  form.show();
  TCriteriaRow date, spent;
  date[kColField] = "Date of transaction";
  date[kColTest] = "is on or after";
  date[kColShown] = "01/11/2026";
  date[kColReal] = "2026-11-1";
  date[kColLink] = "AND";
  date[kColCase] = "-";
  date[kColHint] = "*";
  spent[kColField] = "Expenditure";
  spent[kColTest] = "greater than";
  spent[kColShown] = spent[kColReal] = "10";
  spent[kColCase] = "-";
  spent[kColHint] = "*";
  form.kivSQG1()->SetRows({date, spent});
  form.ReportTitle()->setText(QStringLiteral("Spending since November"));
  ASSERT_TRUE(form.AdvGlowButton1Click());
  EXPECT_EQ(Column(*form.Report(), 2), (QStringList{"Visa", "Main", "Main"}));
  form.kivSQG1()->Grid()->SetRow(2);
  QApplication::processEvents();
  const QImage reports = form.grab().toImage();
  ASSERT_FALSE(reports.isNull());
  EXPECT_TRUE(reports.save(dir + "/reports-window.png"));

  TkivSQGDateSelFrm dates(nullptr);
  dates.ValueCount = 2;
  dates.SetUp();
  dates.ClickDay(11, 1);
  dates.ClickDay(12, 13);
  dates.show();
  QApplication::processEvents();
  const QImage calendar = dates.grab().toImage();
  ASSERT_FALSE(calendar.isNull());
  EXPECT_TRUE(calendar.save(dir + "/date-selector.png"));
}

}  // namespace
}  // namespace fyn
