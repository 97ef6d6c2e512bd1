// The query generator's dialogs on their own: the lookup dialog in list and
// table mode, the data-entry dialog, the field chooser and the date
// selector, driven through their controls.
#include <QKeyEvent>
#include <QListWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include "querygen/kivdue.h"
#include "querygen/kivslu.h"
#include "querygen/kivsqgdatesel.h"
#include "querygen/kivsqgfields.h"
#include "querygen/tests/qg_fixture.h"
#include "widgets/accessible.h"
#include "widgets/buttons.h"
#include "widgets/grid.h"
#include "widgets/menus.h"
#include "widgets/question.h"

namespace fyn {
namespace {

using test::TBooks;
using Lines = std::vector<std::string>;

// Row 0 is the header, so the data rows run from 1 to DataRowCount inclusive.
QStringList Column(const TStringGrid& grid, int col) {
  QStringList out;
  for (int r = 1; r <= grid.DataRowCount(); ++r) out << grid.Cells(col, r);
  return out;
}

// The key and shown columns are read and written back. When both are empty, they become the select
// clause's first column. A key the select lacks is put first, and a shown column it lacks comes
// right after the key.
TEST(LookupDialog, TheQueryComesFromTheXrefs) {
  struct Case {
    const char *select, *key, *show;
    Lines lines;
    const char *key_out, *show_out;
  } cases[] = {
      {"DISTINCT _ID", "", "", {"SELECT DISTINCT _ID", "FROM AnalysisCodes"}, "_ID", "_ID"},
      {"_AccNo, _Name, _Balance", "_ID", "_Name", {"SELECT _ID,_AccNo, _Name, _Balance", "FROM AnalysisCodes"}, "_ID",
       "_Name"},
      {"_AccNo", "_ID", "_Name", {"SELECT _ID,_Name,_AccNo", "FROM AnalysisCodes"}, "_ID", "_Name"},
      {"", "_ID", "_Name", {"SELECT  _ID, _Name", "FROM AnalysisCodes"}, "_ID", "_Name"},
  };
  // The expectations are copied into mutable strings because LookupQueryLines overwrites its key
  // and show arguments.
  for (const Case& c : cases) {
    std::string key = c.key, show = c.show;
    EXPECT_EQ(LookupQueryLines("AnalysisCodes", c.select, "", "", key, show), c.lines) << c.select;
    EXPECT_EQ(key, c.key_out);
    EXPECT_EQ(show, c.show_out);
  }
  // With an empty select clause and no shown column, the key is named twice. The where and order
  // clauses each get a line of their own.
  std::string key = "_ID", show;
  EXPECT_EQ(LookupQueryLines("Accounts", "", "_Type = 'Loan'", "_Name", key, show),
            (Lines{"SELECT  _ID, _ID", "FROM Accounts", "WHERE _Type = 'Loan'", "ORDER BY _Name"}));
}

// In list mode there is no table behind the list, so the filter table and the progress line stay
// hidden. The items are shown sorted and not in PickList order.
TEST(LookupDialog, ListModeSortsTheItemsAndTicksInTurn) {
  TkivSLUFrm dialog(nullptr);
  dialog.PickList = {"b", "a"};
  dialog.SingleChoice = true;
  dialog.SetUp();
  TStringGrid& list = *dialog.Selections();
  EXPECT_EQ(Column(list, 1), (QStringList{"a", "b"}));
  EXPECT_EQ(list.Cells(1, 0), "Item");
  EXPECT_FALSE(dialog.Filtering()->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.ProgInfo()->isVisibleTo(&dialog));
  dialog.TickRow(1, true);
  dialog.TickRow(2, true);  // single choice: the first goes
  EXPECT_FALSE(list.CheckBoxState(0, 1));
  EXPECT_TRUE(list.CheckBoxState(0, 2));
  // Single choice answers the highlighted row.
  list.SetRow(2);
  dialog.MatchAny()->click();
  EXPECT_EQ(dialog.result(), mrOk);
  EXPECT_EQ(dialog.ChosenReal, QStringList{"b"});
  // UnnamedControls lists the controls that have no object name, so an empty list means every
  // control has one.
  EXPECT_GE(dialog.width(), 160);
  EXPECT_EQ(UnnamedControls(&dialog), QStringList());
}

// The items are zero-padded ("item 03") so that the sorted list keeps their numeric order.
TEST(LookupDialog, TheWindowGrowsWithTheListUpToTwentyFiveRows) {
  auto height_for = [](int items) {
    TkivSLUFrm dialog(nullptr);
    for (int i = 0; i < items; ++i) dialog.PickList << QStringLiteral("item %1").arg(i, 2, 10, QLatin1Char('0'));
    dialog.SetUp();
    return dialog.height();
  };
  EXPECT_LT(height_for(3), height_for(10));
  EXPECT_LT(height_for(10), height_for(25));
  // 25 and 40 items give the same height, so the window stops growing at 25 rows and the list
  // scrolls beyond that.
  EXPECT_EQ(height_for(25), height_for(40));
  // A double click answers the row in single-choice mode.
  TkivSLUFrm dialog(nullptr);
  dialog.PickList = {"x", "y"};
  dialog.SingleChoice = true;
  dialog.SetUp();
  // The dialog is shown and its events processed so that the grid has its geometry before CellRect
  // is mapped into the viewport.
  dialog.show();
  QApplication::processEvents();
  TStringGrid& list = *dialog.Selections();
  // Column 1, row 2 is "y", because the rows are sorted.
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.CellRect(1, 2).center());
  EXPECT_EQ(dialog.result(), mrOk);
  EXPECT_EQ(dialog.ChosenReal, QStringList{"y"});
}

// Get is called first so that the data module and its named session exist before the dialog
// queries through them.
TEST(LookupDialog, TableModeTicksTheEarlierChoiceAndFilters) {
  TBooks::Get();
  TkivSLUFrm dialog(nullptr);
  dialog.DatabaseName = kDatabaseName;
  dialog.SessionName = kSessionName;
  dialog.TableName = "Accounts";
  dialog.SelectClause = "_AccNo, _Name, _Balance";
  dialog.OrderClause = "_Name";
  dialog.KeyColumn = "_ID";
  dialog.ShowColumn = "_Name";
  // The ids are ordered by name, as the dialog's OrderClause orders them, so ids[1] is Visa's.
  // Choosing it beforehand should tick row 2 on SetUp.
  const std::vector<std::string> ids = TBooks::Get().Column("SELECT _ID FROM Accounts ORDER BY _Name");
  ASSERT_EQ(ids.size(), 2u);  // Current, Visa
  dialog.ChosenReal = {QString::fromStdString(ids[1])};
  dialog.ChosenShown = {"Visa"};
  dialog.SetUp();
  TStringGrid& list = *dialog.Selections();
  // The captions drop the leading underscore of _ID and _Name. The key column is right-aligned.
  EXPECT_EQ(list.Cells(1, 0), "ID");
  EXPECT_EQ(list.Cells(3, 0), "Name");
  EXPECT_EQ(Column(list, 3), (QStringList{"Current", "Visa"}));
  EXPECT_FALSE(list.CheckBoxState(0, 1));
  EXPECT_TRUE(list.CheckBoxState(0, 2));
  EXPECT_EQ(list.Column(1).alignment, Qt::AlignRight);
  QTableWidget& filter = *dialog.Filtering();
  // In the filter table, row 0 holds each column's operator, row 1 its value and row 2 its type.
  EXPECT_EQ(filter.item(0, 3)->text(), "Contains");
  EXPECT_EQ(filter.item(2, 3)->text(), "string");
  EXPECT_EQ(filter.item(0, 1)->text(), "=");
  // Each click moves the column's operator to the next one: "=" becomes ">=", and "Contains"
  // becomes "Starts".
  dialog.OperatorClick(1);
  EXPECT_EQ(filter.item(0, 1)->text(), ">=");
  dialog.OperatorClick(3);
  EXPECT_EQ(filter.item(0, 3)->text(), "Starts");
  // Typing a value only marks the filter as pending. The corner click applies it, and "vi" still
  // keeps "Visa".
  filter.item(1, 3)->setText("vi");
  EXPECT_TRUE(dialog.FilterPending());
  dialog.CornerClick();
  EXPECT_TRUE(dialog.FilterApplied());
  EXPECT_EQ(Column(list, 3), QStringList{"Visa"});
  EXPECT_TRUE(list.CheckBoxState(0, 1));  // still chosen
  // A second corner click drops the filter and brings both rows back.
  dialog.CornerClick();
  EXPECT_EQ(list.DataRowCount(), 2);
  dialog.CheckAllClick();
  dialog.MatchAny()->click();
  EXPECT_EQ(dialog.ChosenShown.size(), 2);
}

// An unknown table makes SetUp throw the engine's error instead of opening an empty list.
TEST(LookupDialog, AWrongClauseRaisesTheEnginesError) {
  TBooks::Get();
  TkivSLUFrm dialog(nullptr);
  dialog.DatabaseName = kDatabaseName;
  dialog.SessionName = kSessionName;
  dialog.TableName = "NoSuchTable";
  dialog.SelectClause = "DISTINCT _ID";
  EXPECT_ANY_THROW(dialog.SetUp());
}

// With two values the rows alternate between label and value: rows 0 and 2 are read-only captions,
// and rows 1 and 3 take "From" and "To". The result joins the values with '|'.
TEST(DataEntryDialog, BetweenAndListResults) {
  {
    TkivDUEFrm dialog(nullptr);
    dialog.ValueCount = 2;
    dialog.SetUp();
    EXPECT_EQ(dialog.Bumph()->item(0, 0)->text(), "From:");
    EXPECT_FALSE(dialog.Bumph()->item(0, 0)->flags() & Qt::ItemIsEditable);
    dialog.Bumph()->item(1, 0)->setText("10");
    dialog.Bumph()->item(3, 0)->setText("20");
    dialog.MatchAnyClick();
    EXPECT_EQ(dialog.Result, "10|20");
  }
  TkivDUEFrm dialog(nullptr);
  // A count of -1 is list mode, with four value rows. Empty rows still take their place in the
  // result, giving "x|||".
  dialog.ValueCount = -1;
  dialog.SetUp();
  dialog.Bumph()->item(0, 0)->setText("x");
  dialog.MatchAnyClick();
  EXPECT_EQ(dialog.Result, "x|||");
  // Down on the last row appends one.
  dialog.Bumph()->setCurrentCell(3, 0);
  QTest::keyClick(dialog.Bumph(), Qt::Key_Down);
  EXPECT_EQ(dialog.Bumph()->rowCount(), 5);
  EXPECT_EQ(UnnamedControls(&dialog), QStringList());
  // The editor kinds by class and type.
  EXPECT_EQ(EditorKindFor("Alpha", "varchar"), TCellEditorKind::Text);
  EXPECT_EQ(EditorKindFor("General", "integer"), TCellEditorKind::Numeric);
  EXPECT_EQ(EditorKindFor("General", "decimal"), TCellEditorKind::Decimal);
  EXPECT_EQ(EditorKindFor("General", "timestamp"), TCellEditorKind::Text);
  EXPECT_EQ(EditorKindFor("General", "time"), TCellEditorKind::Time);
  EXPECT_EQ(EditorKindFor("General", "date"), TCellEditorKind::None);
  EXPECT_EQ(EditorKindFor("Boolean", "boolean"), TCellEditorKind::None);
}

// Each chosen line is "caption!direction". A line without '!' becomes an empty caption with
// direction 0, and a direction other than "1" reads as 0.
TEST(FieldChooser, AddingRemovingAndDirections) {
  TkivSQGFieldsFrm dialog(nullptr);
  dialog.Mode = TFieldsMode::Sort;
  dialog.AvailableCaptions = {"Reason", "Income", "Type"};
  dialog.Chosen = {"Date!1", "NoSeparator", "Odd!x"};
  dialog.SetUp();
  EXPECT_EQ(dialog.ChosenLines(), (QStringList{"Date!1", "!0", "Odd!0"}));
  // "Add" with two selected moves every left item, in order.
  dialog.Available()->item(0)->setSelected(true);
  dialog.Available()->item(1)->setSelected(true);
  // The three items are appended in sorted order (Income, Reason, Type), not in AvailableCaptions
  // order.
  dialog.AddAll()->click();
  EXPECT_EQ(dialog.Available()->count(), 0);
  EXPECT_EQ(dialog.ChosenLines(), (QStringList{"Date!1", "!0", "Odd!0", "Income!0", "Reason!0", "Type!0"}));
  dialog.ToggleDirection(dialog.ToBeUsed()->item(3));
  EXPECT_EQ(dialog.ChosenLines().at(3), "Income!1");
  // One selected on the right goes back alone.
  dialog.ToBeUsed()->clearSelection();
  dialog.ToBeUsed()->item(0)->setSelected(true);
  // Only the selected "Date" returns, which leaves five chosen lines for OK to hand back.
  dialog.RemoveAll()->click();
  EXPECT_EQ(dialog.Available()->count(), 1);
  EXPECT_EQ(dialog.Available()->item(0)->text(), "Date");
  dialog.MatchAny()->click();
  EXPECT_EQ(dialog.Chosen.size(), 5);
  EXPECT_EQ(UnnamedControls(&dialog), QStringList());
}

// The scripted answerer records each question the dialog asks instead of showing it. The fixed
// clock (15 June 2009) decides the year the selector opens on.
class DateSelector : public ::testing::Test {
 protected:
  TScriptedAnswerer answers_;
  znt::TZNTFixedClock clock_{test::Noon(2009, 6, 15)};
};

TEST_F(DateSelector, TheYearIsLaidOutMondayFirstWithWeekendsGrey) {
  TkivSQGDateSelFrm dialog(nullptr);
  EXPECT_EQ(dialog.Year(), 2009);
  TStringGrid& grid = *dialog.DateGrid();
  // There are 38 columns: the month name plus 37 day cells. A 31-day month that starts on a Sunday
  // in a Monday-first row needs 6 blanks and 31 days. There are 13 rows: the year header and the
  // 12 months.
  EXPECT_EQ(grid.ColCount(), 38);
  EXPECT_EQ(grid.RowCount(), 13);
  EXPECT_EQ(grid.Cells(3, 1 + 2), "");  // March 2009 starts on a Sunday
  EXPECT_EQ(grid.Cells(7, 3), "1");
  EXPECT_EQ(grid.Cells(37, 3), "31");
  EXPECT_EQ(grid.Cells(0, 3), "March");
  EXPECT_EQ(grid.Cells(0, 0), "- 2009 +");
  EXPECT_EQ(grid.Cells(6, 0), "S");
  TCellLook look;
  // 1 March 2009 sits in a Sunday column, so OnGetCellColor paints it grey as a weekend.
  grid.OnGetCellColor(7, 3, look);
  EXPECT_EQ(look.background, QColor(200, 200, 200));
  // The corner cell's halves and the keys step the year.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(0, 0).topLeft() + QPoint(3, 3));
  EXPECT_EQ(dialog.Year(), 2008);
  QTest::keyClick(&dialog, '+');
  QTest::keyClick(&dialog, '+');
  EXPECT_EQ(dialog.Year(), 2010);
  EXPECT_EQ(UnnamedControls(&dialog), QStringList());
}

TEST_F(DateSelector, ChoosingDaysAndPresets) {
  {
    TkivSQGDateSelFrm dialog(nullptr);
    dialog.ValueCount = 2;
    dialog.SetUp();
    // ClickDay takes the month and then the day. The days are chosen out of order to show that
    // both texts put the earlier one first.
    dialog.ClickDay(10, 1);
    dialog.ClickDay(2, 1);
    dialog.OkClick();
    EXPECT_EQ(dialog.result(), mrOk);
    // ShownText is day/month/year, while RealText is year-month-day without padding, one value per
    // line.
    EXPECT_EQ(dialog.ShownText, "01/02/2009 - 01/10/2009");
    EXPECT_EQ(dialog.RealText, "2009-2-1\n2009-10-1");  // earlier first
    EXPECT_EQ(dialog.Count, 2);
  }
  {
    TkivSQGDateSelFrm dialog(nullptr);
    dialog.SetUp();
    dialog.ClickDay(5, 4);
    // In a dialog left at its default count of values, only one day can be chosen. Clicking the
    // chosen day again clears it.
    dialog.ClickDay(5, 5);  // one value only: nothing added
    EXPECT_EQ(dialog.ChosenEntries(), QStringList{"2009-5-4"});
    dialog.ClickDay(5, 4);
    EXPECT_TRUE(dialog.ChosenEntries().isEmpty());
    // OK with nothing chosen is refused and the window stays.
    dialog.OkClick();
    // Take returns the recorded questions and empties the record, so each check sees only the
    // questions asked since the last one.
    QList<TQuestion> asked = answers_.Take();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].content, "There are no dates selected.");
    EXPECT_EQ(asked[0].icon, TQuestionIcon::Error);
    EXPECT_EQ(dialog.result(), 0);
    // Presets: the single-day ones only, without range presets.
    QAction* week = dialog.PresetMenu()->findChild<QAction*>("drThisWeek");
    EXPECT_FALSE(week->isEnabled());
    EXPECT_TRUE(dialog.PresetMenu()->findChild<QAction*>("dsToday")->isEnabled());
    dialog.PresetMenu()->findChild<QAction*>("dsToday")->trigger();
    EXPECT_EQ(dialog.PresetsCaption(), "Today");
    // The calendar is refused while a preset is active; No keeps it.
    answers_.Queue(qr::No);
    dialog.ClickDay(5, 4);
    asked = answers_.Take();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, "Unable to select date");
    EXPECT_EQ(asked[0].instruction, "Do you want to clear the preset?");
    EXPECT_EQ(dialog.ChosenEntries(), QStringList{"dsToday"});
    dialog.OkClick();
    // A preset answers its code as the real text and its caption as the shown text.
    EXPECT_EQ(dialog.RealText, "dsToday");
    EXPECT_EQ(dialog.ShownText, "Today");
  }
  TkivSQGDateSelFrm dialog(nullptr);
  dialog.RangePresets = true;
  dialog.ShownText = "This Month";
  dialog.RealText = "drThisMonth";
  // SetUp restores the preset from the incoming texts, so the caption shows "This Month".
  dialog.SetUp();
  EXPECT_TRUE(dialog.PresetMenu()->findChild<QAction*>("drThisWeek")->isEnabled());
  EXPECT_EQ(dialog.PresetsCaption(), "This Month");
  answers_.Queue(qr::Yes);
  dialog.ClickDay(1, 1);  // clears the preset, chooses nothing
  EXPECT_TRUE(dialog.ChosenEntries().isEmpty());
  EXPECT_EQ(dialog.PresetsCaption(), "Presets");
  // This drains the question that the preset-clearing click asked.
  answers_.Take();
}

}  // namespace
}  // namespace fyn
