// The query generator's panel worked as a person works it: clicks on the
// criteria grid's cells open their drop-downs, editors and dialogs (the
// dialog seam answers those), and the rows come out as the generator reads
// them.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "querygen/kivsqgdatesel.h"
#include "querygen/kivsqgfields.h"
#include "querygen/kivsqgpanel.h"
#include "querygen/kivslu.h"
#include "querygen/tests/qg_fixture.h"
#include "widgets/accessible.h"
#include "widgets/buttons.h"
#include "widgets/filedialogs.h"
#include "widgets/grid.h"
#include "widgets/html.h"
#include "widgets/menus.h"
#include "widgets/question.h"

namespace fyn {
namespace {

using test::TBooks;
using Lines = std::vector<std::string>;

// The panel on the transactions alone (as the generator's worked example)
// or on the reports window's settings; the seams answer for a person.
class PanelTest : public ::testing::Test {
 protected:
  // Every test needs the shared books database and its session before the panel is built on them.
  void SetUp() override { TBooks::Get(); }
  // After each test, every scripted dialog must have been used and no unscripted dialog may have
  // appeared.
  void TearDown() override {
    EXPECT_TRUE(dialogs_.Unexpected().isEmpty()) << dialogs_.Unexpected().join(", ").toStdString();
    EXPECT_EQ(dialogs_.Pending(), 0);
  }
  // Five Transactions fields share one set of general tests. Alpha fields add like and words, and
  // the Boolean field adds true and false. Make() reads the settings when it builds the panel, so
  // Preset and AutoLoad must be set before this is called.
  void UseExampleSettings() {
    settings_.SetSession(&tbl->FynSession);
    settings_.PrimaryTable = "_FynDB_.Transactions";
    const char* fields[][4] = {{"Date of transaction", "_Date", "General", "date"},
                               {"Name (payee or payer)", "_Name", "Alpha", "varchar"},
                               {"Reason", "_Reason", "Alpha", "varchar"},
                               {"Income", "_Income", "General", "decimal"},
                               {"Reconciled", "_Reconciled", "Boolean", "boolean"}};
    for (const auto& f : fields) {
      TFieldListEntry& e = settings_.FieldList.Add();
      e.SetCaption(f[0]);
      e.dtf = std::string("_FynDB_.Transactions.") + f[1];
      e.FieldClass = f[2];
      e.SetFieldType(f[3]);
      e.Tests.tlGeneral = {toEquals, toNotEquals, toGreaterOrEqual, toBetween, toIsNull};
      if (std::string(f[2]) == "Alpha") e.Tests.tlAlpha = {toLike, toWords};
      if (std::string(f[2]) == "Boolean") e.Tests.tlBool = {toTrue, toFalse};
    }
    Make();
  }
  void UseReportSettings() {
    DefineReportSettings(settings_, &tbl->FynSession);
    Make();
  }
  // The panel is shown and events are processed, so the grid has a layout and CellRect gives real
  // positions for the clicks.
  void Make() {
    panel_ = std::make_unique<TkivSQG>();
    panel_->SetMenuOptions({moPreview, moCount, moSave, moLoad, moListFields, moSortFields});
    panel_->SetSettings(&settings_);
    panel_->resize(700, 200);
    panel_->show();
    QApplication::processEvents();
  }
  TStringGrid& Grid() { return *panel_->Grid(); }
  void Click(int col, int row) {
    // The click lands in the middle of the cell on the grid's viewport, the widget that receives
    // mouse events in a scroll area.
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, Grid().CellRect(col, row).center());
  }
  // Clicks the cell and picks `text` from its drop-down.
  void Choose(int col, int row, const QString& text) {
    Click(col, row);
    QComboBox* combo = panel_->DropDown();
    ASSERT_NE(combo, nullptr) << "no drop-down in column " << col;
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString() << " not offered";
    // Emitting activated runs the same handler a person's pick would; processEvents lets any
    // queued work finish before the cells are read.
    emit combo->activated(index);
    QApplication::processEvents();
  }
  QString Cell(int col, int row) { return panel_->Cell(col, row); }
  QAction* MainItem(const char* code) {
    // Menu actions are found by object name: "pu_" plus the item's code.
    return panel_->MainMenu()->findChild<QAction*>(QStringLiteral("pu_") + QString::fromLatin1(code));
  }

  // settings_ is declared before panel_, so panel_ is destroyed first while the settings it points
  // to still exist.
  TkivSQGSettings settings_;
  std::unique_ptr<TkivSQG> panel_;
  TScriptedAnswerer answers_;
  TScriptedDialogs dialogs_;
  TScriptedFileNames files_;
  // The fixed clock makes "today" 15 June 2008 for the date selector and the date presets.
  znt::TZNTFixedClock clock_{test::Noon(2008, 6, 15)};
};

TEST_F(PanelTest, TheWorkedExampleBuiltByHandSavedClearedAndLoaded) {
  UseExampleSettings();
  Click(kColField, 1);
  ASSERT_NE(panel_->DropDown(), nullptr);
  EXPECT_EQ(panel_->DropDown()->accessibleName(), "Field, row 1");
  Choose(kColField, 1, "Date of transaction");
  // A date field takes no case choice: the Case cell shows "-" and has no box.
  EXPECT_EQ(Cell(kColCase, 1), "-");
  EXPECT_FALSE(panel_->HasCaseBox(1));
  Choose(kColTest, 1, "is on or after");
  // The date comes from the date selector, 1 January of the year shown.
  dialogs_.Then([](TPopupDialog& d) {
    auto& dates = dynamic_cast<TkivSQGDateSelFrm&>(d);
    EXPECT_EQ(dates.Year(), 2008);
    TStringGrid& cal = *dates.DateGrid();
    int col = 1;
    while (cal.Cells(col, 1) != "1") ++col;
    QTest::mouseClick(cal.viewport(), Qt::LeftButton, {}, cal.CellRect(col, 1).center());
    dates.OkButton()->click();
  });
  Click(kColShown, 1);
  EXPECT_EQ(Cell(kColShown, 1), "01/01/2008");
  // The Shown cell keeps the display form, and the Real cell the unpadded form that goes into the
  // SQL.
  EXPECT_EQ(Cell(kColReal, 1), "2008-1-1");
  Choose(kColLink, 1, "AND");
  ASSERT_EQ(panel_->RowCount(), 2);  // a link on the last row appends one

  Choose(kColField, 2, "Name (payee or payer)");
  EXPECT_EQ(Cell(kColCase, 2), "Y");  // the column's collation ignores case
  Choose(kColTest, 2, "like");
  Click(kColShown, 2);
  QLineEdit* editor = Grid().Editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->accessibleName(), "Selection Criteria, row 2");
  // Return commits the typed text to both the Shown and the Real cells.
  QTest::keyClicks(editor, "shop");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(Cell(kColReal, 2), "shop");
  // A click on the Case cell toggles Y to N and clears the row's case box. The WHERE then forces
  // COLLATE ANSI, making the match case-sensitive.
  Click(kColCase, 2);
  EXPECT_EQ(Cell(kColCase, 2), "N");
  EXPECT_FALSE(panel_->CaseBox(2));

  // The listed fields through the field chooser.
  dialogs_.Then([](TPopupDialog& d) {
    auto& fields = dynamic_cast<TkivSQGFieldsFrm&>(d);
    fields.SetUp();
    fields.RemoveAll()->click();
    for (const char* caption : {"Date of transaction", "Name (payee or payer)"}) {
      QListWidget* left = fields.Available();
      left->clearSelection();
      const QList<QListWidgetItem*> found = left->findItems(caption, Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1) << caption;
      found.first()->setSelected(true);
      fields.AddAll()->click();
    }
    fields.MatchAny()->click();
  });
  MainItem("J")->trigger();
  EXPECT_EQ(panel_->ListFields(), (Lines{"Date of transaction", "Name (payee or payer)"}));

  const std::string sql = panel_->GetSQL();
  const Lines where(panel_->Generator().WherePart);
  // Each condition line ends with its link ("AND "), and the like operator keeps its two blanks
  // before the quoted '%shop%'.
  EXPECT_EQ(where, (Lines{"WHERE", R"("_FynDB_Transactions"."_Date" >= DATE '2008-1-1' AND )",
                          R"("_FynDB_Transactions"."_Name" COLLATE ANSI LIKE  '%shop%')"}));
  EXPECT_EQ(TBooks::Get().Rows(sql), (std::vector<Lines>{{"2008-02-15", "shop"}}));

  QTemporaryDir dir;
  const QString file = dir.filePath("shop.kivSQG");
  // The queued name stands in for the save dialog's answer. The second queue feeds the load.
  files_.Queue(file);
  EXPECT_TRUE(panel_->SaveQueryFile());
  // Clearing asks "Are you sure?". The Yes answer leaves a single empty row.
  answers_.Queue(qr::Yes);
  MainItem("F")->trigger();
  ASSERT_EQ(answers_.Take().value(0).content, "Are you sure?");
  EXPECT_EQ(panel_->RowCount(), 1);
  EXPECT_EQ(Cell(kColField, 1), "");
  files_.Queue(file);
  EXPECT_TRUE(panel_->LoadQueryFile());
  // Loading restores the rows exactly, so the same SQL comes back.
  EXPECT_EQ(panel_->GetSQL(), sql);
  EXPECT_EQ(files_.Last().filter, "Query files (*.kivSQG)");
}

// Choosing a new field empties Test, Shown and Real but keeps the brackets and the link. The Case
// and Hint cells are recomputed for the new field.
TEST_F(PanelTest, ANewFieldEmptiesTestAndCriterionButKeepsBracketsAndLink) {
  UseExampleSettings();
  Choose(kColOpen, 1, "(");
  Choose(kColField, 1, "Reason");
  Choose(kColTest, 1, "like");
  // SetCells writes the cells directly, without opening an editor.
  Grid().SetCells(kColShown, 1, "x");
  Grid().SetCells(kColReal, 1, "x");
  Choose(kColClose, 1, ")");
  Choose(kColLink, 1, "OR");
  // A bracket choice keeps the row.
  Choose(kColOpen, 1, "");
  EXPECT_EQ(Cell(kColField, 1), "Reason");
  EXPECT_EQ(Cell(kColShown, 1), "x");
  Choose(kColField, 1, "Income");
  EXPECT_EQ(Cell(kColTest, 1), "");
  EXPECT_EQ(Cell(kColShown, 1), "");
  EXPECT_EQ(Cell(kColReal, 1), "");
  EXPECT_EQ(Cell(kColClose, 1), ")");
  EXPECT_EQ(Cell(kColLink, 1), "OR");
  EXPECT_EQ(Cell(kColCase, 1), "-");
  // No index serves _Income.
  EXPECT_EQ(Cell(kColHint, 1), "*");
  // The Test list offers the field's tests, sorted.
  EXPECT_EQ(panel_->DropDownItems(kColTest, 1),
            (QStringList{"greater than or equals", "is between", "is empty", "is exactly", "is not"}));
  EXPECT_EQ(panel_->DropDownItems(kColLink, 1), (QStringList{"", "AND", "OR"}));
}

// A Down key appends a row only when the current row has a field, and it then sets that row's link
// to AND. The Insert key puts a new row before the current one, with link AND and case Y. The row
// menu adds rows whether or not a field is set.
TEST_F(PanelTest, RowsAreAddedOnlyBesideAFilledFieldAndDeletedByMenu) {
  UseExampleSettings();
  // InsertRowBefore refuses while row 1 has no field.
  EXPECT_FALSE(panel_->InsertRowBefore(1));
  Grid().setFocus();
  QTest::keyClick(&Grid(), Qt::Key_Down);
  EXPECT_EQ(panel_->RowCount(), 1);  // no field yet: nothing appended
  Choose(kColField, 1, "Reason");
  QTest::keyClick(&Grid(), Qt::Key_Down);
  ASSERT_EQ(panel_->RowCount(), 2);
  EXPECT_EQ(Cell(kColLink, 1), "AND");
  EXPECT_TRUE(panel_->CaseBox(2));
  Grid().SetRow(1);
  QTest::keyClick(&Grid(), Qt::Key_Insert);
  ASSERT_EQ(panel_->RowCount(), 3);
  EXPECT_EQ(Cell(kColField, 2), "Reason");
  EXPECT_EQ(Cell(kColLink, 1), "AND");
  EXPECT_EQ(Cell(kColCase, 1), "Y");
  // The row menu's "Delete" and "Clear".
  Grid().SetRow(1);
  // The current row is 1 here, so pu_B removes the new empty row and "Reason" moves back up.
  panel_->RowMenu()->findChild<QAction*>("pu_B")->trigger();
  EXPECT_EQ(panel_->RowCount(), 2);
  EXPECT_EQ(Cell(kColField, 1), "Reason");
  panel_->RowMenu()->findChild<QAction*>("pu_CR")->trigger();
  EXPECT_EQ(Cell(kColField, 1), "");
  // pu_AB adds a row even though row 1 is now empty, sets row 1's link and moves the current row
  // to the new row 2.
  panel_->RowMenu()->findChild<QAction*>("pu_AB")->trigger();
  EXPECT_EQ(panel_->RowCount(), 3);
  EXPECT_EQ(Cell(kColLink, 1), "AND");
  EXPECT_EQ(Grid().Row(), 2);
  // "Clear all" answered No keeps the rows.
  answers_.Queue(qr::No);
  panel_->ClearAllClick();
  EXPECT_EQ(panel_->RowCount(), 3);
}

// The lookup dialog lists the DISTINCT values of _Type. Ticking rows 1, 2 and 4 (Deposit, Payment,
// Refund) and accepting makes three rows: the first opens a bracket, the last closes it, OR joins
// them inside, and AND follows the group. OnSpecChange fires once for the whole group.
TEST_F(PanelTest, AMultiSelectLookupOfThreeValuesBecomesABracketedOrGroup) {
  UseReportSettings();
  Choose(kColField, 1, "Type");
  Choose(kColTest, 1, "is exactly");
  dialogs_.Then([](TPopupDialog& d) {
    auto& lookup = dynamic_cast<TkivSLUFrm&>(d);
    lookup.SetUp();
    EXPECT_FALSE(lookup.SingleChoice);
    EXPECT_EQ(lookup.QueryLines(), (Lines{"SELECT DISTINCT _Type", "FROM Transactions", "ORDER BY _Type"}));
    EXPECT_EQ(lookup.Selections()->DataRowCount(), 4);  // Deposit, Payment, Purchase, Refund
    for (int r : {1, 2, 4}) lookup.TickRow(r, true);
    lookup.MatchAny()->click();
  });
  int changes = 0;
  panel_->OnSpecChange = [&] { ++changes; };
  Click(kColShown, 1);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(panel_->RowCount(), 3);
  const QStringList expected[] = {{"(", "Type", "Deposit", "", "OR"},
                                  {"", "Type", "Payment", "", "OR"},
                                  {"", "Type", "Refund", ")", "AND"}};
  for (int r = 1; r <= 3; ++r) {
    EXPECT_EQ((QStringList{Cell(kColOpen, r), Cell(kColField, r), Cell(kColReal, r), Cell(kColClose, r),
                           Cell(kColLink, r)}),
              expected[r - 1])
        << "row " << r;
    EXPECT_EQ(Cell(kColTest, r), "is exactly");
  }
  // Of the 5 transactions, the group matches 4, since two are payments.
  EXPECT_EQ(TBooks::Get().Column("SELECT COUNT(*) FROM Transactions"), Lines{"5"});
  panel_->ListFields() = {"Type"};
  EXPECT_EQ(TBooks::Get().Column(panel_->GetSQL()).size(), 4u);  // two payments

  // Reopened, the lookup shows those values ticked.
  dialogs_.Then([](TPopupDialog& d) {
    auto& lookup = dynamic_cast<TkivSLUFrm&>(d);
    lookup.SetUp();
    EXPECT_TRUE(lookup.Selections()->CheckBoxState(0, 1));
    EXPECT_FALSE(lookup.Selections()->CheckBoxState(0, 2));
    lookup.SetModalResult(mrCancel);
  });
  Click(kColShown, 1);
  EXPECT_EQ(changes, 1);
}

// Which dialog a Shown cell opens depends on the field's editor type and the row's test.
TEST_F(PanelTest, CriteriaDialogsAreChosenByFieldAndTest) {
  UseExampleSettings();
  // A truth test takes no value: no dialog.
  Choose(kColField, 1, "Reconciled");
  Choose(kColTest, 1, "is True");
  // A truth test needs no value, so OpenCriteriaDialog returns false and no dialog is scripted.
  EXPECT_FALSE(panel_->OpenCriteriaDialog(1));
  // Between on a number: the data-entry dialog's From/To.
  Choose(kColField, 1, "Income");
  Choose(kColTest, 1, "is between");
  dialogs_.Then([](TPopupDialog& d) {
    auto& entry = dynamic_cast<TkivDUEFrm&>(d);
    entry.SetUp();
    EXPECT_TRUE(entry.BetweenMode());
    // In between mode, items (1,0) and (3,0) hold From and To. The two values come back joined as
    // "10|20".
    entry.Bumph()->item(1, 0)->setText("10");
    entry.Bumph()->item(3, 0)->setText("20");
    entry.MatchAny()->click();
  });
  int changes = 0;
  panel_->OnSpecChange = [&] { ++changes; };
  Click(kColShown, 1);
  EXPECT_EQ(Cell(kColReal, 1), "10|20");
  EXPECT_EQ(changes, 1);
  // Several values typed in the list become one OR group.
  Choose(kColTest, 1, "is exactly");
  EXPECT_EQ(panel_->InCellEditor(1), TCellEditorKind::Decimal);
  // With single-click editing off, the cell shows an ellipsis button instead. The click 4 pixels
  // inside the cell's top-right corner hits that button.
  panel_->SetSingleClickEdit(false);
  EXPECT_TRUE(panel_->HasEllipsis());
  dialogs_.Then([](TPopupDialog& d) {
    auto& entry = dynamic_cast<TkivDUEFrm&>(d);
    entry.SetUp();
    EXPECT_FALSE(entry.BetweenMode());
    // Values typed at items (0,0) and (2,0) become two rows in a bracketed OR group. That counts
    // as one more spec change, 2 in all.
    entry.Bumph()->item(0, 0)->setText("1000");
    entry.Bumph()->item(2, 0)->setText("5");
    entry.MatchAny()->click();
  });
  QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, Grid().CellRect(kColShown, 1).topRight() + QPoint(-4, 4));
  ASSERT_EQ(panel_->RowCount(), 2);
  EXPECT_EQ((QStringList{Cell(kColOpen, 1), Cell(kColReal, 1), Cell(kColLink, 1)}), (QStringList{"(", "1000", "OR"}));
  EXPECT_EQ((QStringList{Cell(kColReal, 2), Cell(kColClose, 2), Cell(kColLink, 2)}), (QStringList{"5", ")", "AND"}));
  EXPECT_EQ(changes, 2);
  panel_->ListFields() = {"Income"};
  EXPECT_EQ(TBooks::Get().Column(panel_->GetSQL()), (Lines{"1000.00", "5.00"}));

  // A type without an editor is refused by name.
  TFieldListEntry& date = *settings_.FieldList.EntryByCaption("Date of transaction");
  date.CriteriaEditor = TCriteriaEditorType::etManual;
  // Single-click editing is back on, so the click on Shown goes straight to the editor check. That
  // check refuses a date set to etManual with an "Invalid type" error.
  panel_->SetSingleClickEdit(true);
  Choose(kColField, 2, "Date of transaction");
  Choose(kColTest, 2, "is exactly");
  Click(kColShown, 2);
  const QList<TQuestion> asked = answers_.Take();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].content, "Invalid type");
  EXPECT_EQ(asked[0].icon, TQuestionIcon::Error);
}

TEST_F(PanelTest, MenusFollowTheOptionsAndTheTables) {
  UseExampleSettings();
  // Only preview, save and load are enabled now; PrepareMainMenu reapplies the options to the
  // items.
  panel_->SetMenuOptions({moPreview, moSave, moLoad});
  panel_->PrepareMainMenu();
  EXPECT_FALSE(MainItem("C")->isVisible());
  EXPECT_TRUE(MainItem("E")->isVisible());
  // With one table there is no table switch and no Tables submenu.
  EXPECT_FALSE(MainItem("SAF")->isVisible());  // one table only
  EXPECT_EQ(panel_->TableList().size(), 1u);
  EXPECT_EQ(panel_->RowMenu()->findChild<QMenu*>("rtbl_Tables"), nullptr);

  // The panel is destroyed before its settings are cleared and rebuilt, because it reads them
  // through a pointer.
  panel_.reset();
  settings_.FieldList.Clear();
  UseReportSettings();
  panel_->SetTitle("Report Criteria");
  EXPECT_EQ(panel_->TableList(), (Lines{"Accounts", "Transactions"}));
  EXPECT_TRUE(MainItem("SAF")->isVisible());
  EXPECT_TRUE(panel_->CaptionBar()->text().contains("current table: Transactions"));
  // Hidden entries are never offered; the other table's fields only when all
  // fields are shown.
  EXPECT_FALSE(panel_->DropDownItems(kColField, 1).contains("Account Name"));
  EXPECT_TRUE(panel_->DropDownItems(kColField, 1).contains("Date of transaction"));
  panel_->TableMenu()->findChild<QAction*>("tbl_Accounts")->trigger();
  EXPECT_EQ(panel_->CurrentTable(), "Accounts");
  EXPECT_TRUE(panel_->CaptionBar()->text().contains("current table: Accounts"));
  // All of the Accounts entries are hidden, so that table offers no fields until all fields are
  // shown.
  EXPECT_TRUE(panel_->DropDownItems(kColField, 1).isEmpty());
  MainItem("SAF")->trigger();
  EXPECT_TRUE(panel_->ShowAllFields());
  EXPECT_TRUE(panel_->DropDownItems(kColField, 1).contains("Date of transaction"));
  EXPECT_FALSE(panel_->CaptionBar()->text().contains("current table"));

  // "Real criteria" and "Preview" show their texts.
  Grid().SetCells(kColShown, 1, "01/01/2008");
  Grid().SetCells(kColReal, 1, "2008-1-1");
  QString shown;
  dialogs_.Then([&](TPopupDialog& d) { shown = d.findChild<QPlainTextEdit*>()->toPlainText(); });
  panel_->RowMenu()->findChild<QAction*>("pu_RC")->trigger();
  // The real-criteria view shows the Shown text and then the Real text, each under its heading.
  EXPECT_EQ(shown, "Displayed in grid\n     01/01/2008\nUsed in the filter / SQL\n     2008-1-1");
  dialogs_.Then([&](TPopupDialog& d) {
    EXPECT_EQ(d.windowTitle(), "SQL command generated");
    shown = d.findChild<QPlainTextEdit*>()->toPlainText();
  });
  MainItem("E")->trigger();
  // The preview shows the SQL together with a note that no filter can be generated directly.
  EXPECT_TRUE(shown.contains("FILTER generated:\nIt is not possible to directly generate a filter"));
  // Every control on the panel must carry an accessible name.
  EXPECT_EQ(UnnamedControls(panel_.get()), QStringList());
}

TEST_F(PanelTest, SortFieldsShowsTheCurrentSortAsCaptionsWithDirections) {
  UseReportSettings();
  QStringList offered;
  // The sort chooser leaves out fields already chosen and lists the chosen ones with their
  // direction digits. Toggling the second flips its 1 to 0.
  dialogs_.Then([&](TPopupDialog& d) {
    auto& fields = dynamic_cast<TkivSQGFieldsFrm&>(d);
    fields.SetUp();
    for (int i = 0; i < fields.Available()->count(); ++i) offered << fields.Available()->item(i)->text();
    EXPECT_EQ(fields.ChosenLines(), (QStringList{"Date of transaction!1", "Account Name!1"}));
    fields.ToggleDirection(fields.ToBeUsed()->item(1));
    fields.MatchAny()->click();
  });
  MainItem("K")->trigger();
  EXPECT_FALSE(offered.contains("Date of transaction"));
  EXPECT_TRUE(offered.contains("Income"));
  EXPECT_EQ(panel_->SortFields(), (Lines{"Date of transaction!1", "Account Name!0"}));
  panel_->GetSQL();
  // After GetSQL, the generator's ORDER part has three lines.
  EXPECT_EQ(panel_->Generator().OrderPart.size(), 3u);
}

// Preset items become one bracketed group of five rows: row 1 opens the bracket with no field, and
// row 5 closes it with link AND. The "~Today" criterion becomes test "=", shown "Today" and real
// "dsToday". The date row gets no case box.
TEST_F(PanelTest, PresetRowsFormOneBracketedGroup) {
  TAdditionalItem a;
  a.Field = "Reason";
  a.Test = "like";
  a.Criteria = "food";
  a.CI = "Y";
  TAdditionalItem b;
  b.Field = "Date of transaction";
  b.Criteria = "~Today";
  b.CI = "-";
  settings_.Preset = {a, b};
  UseExampleSettings();
  ASSERT_EQ(panel_->RowCount(), 5);
  EXPECT_EQ((QStringList{Cell(kColOpen, 1), Cell(kColCase, 1)}), (QStringList{"(", "-"}));
  EXPECT_EQ((QStringList{Cell(kColField, 2), Cell(kColTest, 2), Cell(kColReal, 2), Cell(kColLink, 2)}),
            (QStringList{"Reason", "like", "food", "AND"}));
  EXPECT_TRUE(panel_->CaseBox(2));
  EXPECT_EQ((QStringList{Cell(kColTest, 3), Cell(kColShown, 3), Cell(kColReal, 3), Cell(kColLink, 3)}),
            (QStringList{"=", "Today", "dsToday", ""}));
  EXPECT_FALSE(panel_->HasCaseBox(3));
  EXPECT_EQ((QStringList{Cell(kColClose, 5), Cell(kColLink, 5), Cell(kColCase, 5)}), (QStringList{")", "AND", "-"}));
}

TEST_F(PanelTest, AFileThatCannotBeReadLeavesTheRows) {
  UseExampleSettings();
  Choose(kColField, 1, "Reason");
  // The path cannot be read, so the load fails, shows one message and leaves the existing rows.
  files_.Queue("/nonexistent/folder/q.kivSQG");
  EXPECT_FALSE(panel_->LoadQueryFile());
  EXPECT_EQ(answers_.Take().size(), 1);
  EXPECT_EQ(Cell(kColField, 1), "Reason");
  // No name is queued, so the file seam cancels and the save returns false.
  EXPECT_FALSE(panel_->SaveQueryFile());  // cancelled: no name queued
}

TEST_F(PanelTest, AutoLoadFillsTheGridAndProgFieldsAskTheHost) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("auto.kivSQG").toStdString();
  {
    TkivSQGGenerator gen;
    TCriteriaRow row;
    row[kColField] = "Reason";
    row[kColTest] = "like";
    row[kColShown] = row[kColReal] = "food";
    row[kColCase] = "N";
    gen.Rows = {row};
    gen.ListFields = {"Reason"};
    SaveQueryFile(gen, file);
  }
  settings_.AutoLoad = file;
  UseExampleSettings();
  EXPECT_EQ(Cell(kColReal, 1), "food");
  // Case "N" on an Alpha field shows a case box, unticked.
  EXPECT_TRUE(panel_->HasCaseBox(1));
  EXPECT_FALSE(panel_->CaseBox(1));
  EXPECT_EQ(panel_->ListFields(), Lines{"Reason"});

  // With etProg, the cell gets no in-cell editor. A click on Shown calls OnProgMode with the
  // caption, the column name, the test and the current criteria. Setting update to true makes the
  // panel take the host's shown and real texts.
  settings_.FieldList.EntryByCaption("Reason")->CriteriaEditor = TCriteriaEditorType::etProg;
  EXPECT_EQ(panel_->InCellEditor(1), TCellEditorKind::None);
  QString asked_field, asked_real_field;
  panel_->OnProgMode = [&](TkivSQG&, const QString& field, const QString& real_field, const QString& test,
                           QString&, QString& criteria, QString& real, bool& update, QPoint) {
    asked_field = field;
    asked_real_field = real_field;
    EXPECT_EQ(test, "like");
    EXPECT_EQ(criteria, "food");
    criteria = "Groceries";
    real = "groc";
    update = true;
  };
  Click(kColShown, 1);
  EXPECT_EQ(asked_field, "Reason");
  EXPECT_EQ(asked_real_field, "_Reason");
  EXPECT_EQ(Cell(kColShown, 1), "Groceries");
  EXPECT_EQ(Cell(kColReal, 1), "groc");
}

}  // namespace
}  // namespace fyn
