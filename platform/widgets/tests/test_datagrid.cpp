/*
 * Checks TDataGrid bound through a TDataSource to a dataset. In page mode the grid reads only the
 * rows in view, and TCountingDataSet's fetch count proves it. The selection follows the current
 * record, header clicks go to OnCanSort, a Boolean field becomes a check box that is stored at
 * once, and the in-place editor parses locale text into the field or refuses it with a message.
 * Out of page mode the grid loads every row and sorts them itself. Printing walks every record and
 * puts the dataset back where it was. Each test lays out the grid, then attaches the source, then
 * opens the dataset, in that order.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include "countingdataset.h"
#include "data/datasource.h"
#include "data/memdataset.h"
#include "recorder.h"
#include "testutil.h"
#include "widgets/datagrid.h"
#include "widgets/formats.h"
#include "widgets/question.h"

namespace fyn {
namespace {

using testing::TCountingDataSet;
using testing::TRecordingDevice;

// A grid as the register lays it out: a hidden first column, fields in the
// others, a footer, 400 pixels high.
void Lay(TDataGrid& grid, const std::vector<std::pair<std::string, QString>>& fields) {
  // One column more than there are fields, because column 0 is hidden and the fields start at
  // column 1.
  grid.SetColCount(static_cast<int>(fields.size()) + 1);
  // With a floating footer the grid keeps its own row after the data rows, so RowCount is header
  // plus records plus footer.
  grid.SetFloatingFooter(true);
  grid.HideColumn(0);
  for (size_t i = 0; i < fields.size(); ++i) {
    grid.SetColumnField(static_cast<int>(i) + 1, fields[i].first, fields[i].second);
    grid.SetColWidths(static_cast<int>(i) + 1, 120);
  }
  // The size and the processEvents call let the layout settle, so VisibleRowCount and CellRect
  // reflect the 400-pixel height before any test measures them.
  grid.resize(500, 400);
  grid.show();
  QApplication::processEvents();
}

// Member order matters: the source takes the dataset's address, so ds is built first, and the grid
// is destroyed before the source and dataset it reads.
struct BigRegister {
  TCountingDataSet ds{100000};
  TDataSource source{&ds};
  TDataGrid grid;
  BigRegister() {
    Lay(grid, {{"_ID", "ID"}, {"_Name", "Name"}, {"_Amount", "Amount"}});
    // The source is attached before Open so the grid sees the dataset open and fills its first
    // window of rows.
    grid.SetDataSource(&source);
    ds.Open();
    QApplication::processEvents();
  }
};

TEST(DataGrid, PageModeReadsOnlyTheRowsInView) {
  BigRegister r;
  const int visible = r.grid.VisibleRowCount();
  ASSERT_GT(visible, 5);
  // 100000 records plus the header row and the footer row give 100002.
  EXPECT_EQ(r.grid.RowCount(), 100002);  // header, every record, footer
  EXPECT_EQ(r.grid.FooterRow(), 100001);
  // Column 2 is _Name, and data rows start at 1 because row 0 is the header.
  EXPECT_EQ(r.grid.Cells(2, 1), "Row 1");
  EXPECT_EQ(r.grid.Cells(2, visible), QString("Row %1").arg(visible));
  // A bound far below the 100000 records shows that only about one window was read. With 12
  // visible rows the limit is 26 fetches.
  EXPECT_LE(r.ds.Fetched(), 2 * visible + 2);

  r.ds.ResetFetched();
  // In page mode the grid row and the dataset's record number are the same, so End moves both to
  // 100000.
  QTest::keyClick(&r.grid, Qt::Key_End);
  EXPECT_EQ(r.grid.Row(), 100000);
  EXPECT_EQ(r.ds.RecNo(), 100000);
  EXPECT_EQ(r.grid.Cells(2, 100000), "Row 100000");
  EXPECT_FALSE(r.grid.CellRect(2, 100000).isEmpty());
  EXPECT_LE(r.ds.Fetched(), 2 * visible + 2);

  // Dragging the scroll bar to the middle reads about a window of rows.
  r.ds.ResetFetched();
  // The scroll bar value is zero-based. The test expects a value of 50000 to put row about 50001
  // at the top, and it checks afterwards that the value equals TopRow minus one.
  r.grid.verticalScrollBar()->setValue(50000);
  QApplication::processEvents();
  const int top = r.grid.TopRow();
  // The tolerance of one window allows the grid to adjust the top row to a whole page.
  EXPECT_NEAR(top, 50001, visible);
  EXPECT_EQ(r.grid.Cells(2, top), QString("Row %1").arg(top));
  EXPECT_EQ(r.grid.verticalScrollBar()->value(), top - 1);
  EXPECT_LE(r.ds.Fetched(), 2 * visible + 2);

  // Paging and wheel steps read what comes into view.
  r.ds.ResetFetched();
  // Five page steps are allowed about one window of fetches each, plus the one already in view.
  for (int i = 0; i < 5; ++i) QTest::keyClick(&r.grid, Qt::Key_PageDown);
  EXPECT_LE(r.ds.Fetched(), 6 * visible);
  EXPECT_EQ(r.grid.Cells(2, r.grid.Row()), QString("Row %1").arg(r.grid.Row()));
}

// In page mode the grid does not reorder rows. The handler reverses the dataset and moves the
// indicator, and the grid then shows the dataset's new order.
TEST(DataGrid, TheOrderIsTheDatasetsAndHeaderClicksGoToTheHandler) {
  BigRegister r;
  r.grid.SetSortIndicator(1, TSortDirection::Ascending);
  QList<bool> asked;
  r.grid.OnCanSort = [&](int col, bool& do_sort) {
    asked.append(do_sort);
    // The handler switches the dataset's index and moves the indicator.
    r.ds.SetDescending(!r.ds.Descending());
    r.grid.SetSortIndicator(col, r.ds.Descending() ? TSortDirection::Descending : TSortDirection::Ascending);
  };
  r.ds.ResetFetched();
  // Row 0 of column 1 is the header cell of the _ID column.
  QTest::mouseClick(r.grid.viewport(), Qt::LeftButton, {}, r.grid.CellRect(1, 0).center());
  EXPECT_EQ(asked, QList<bool>{false});  // a page-mode grid never sorts itself
  // After the handler makes the dataset descending, the first data row holds the highest ID.
  EXPECT_EQ(r.grid.Cells(1, 1), "100000");
  EXPECT_EQ(r.grid.Cells(1, 2), "99999");
  EXPECT_EQ(r.grid.SortDirection(), TSortDirection::Descending);
  EXPECT_LE(r.ds.Fetched(), 2 * r.grid.VisibleRowCount() + 2);
}

// _ID, _Name, _Amount (money), _Odd (1 or 0), _Done (Boolean).
void DefineRows(TMemoryDataSet& ds, int rows) {
  // Each row carries _ID = i, _Name "Name i", _Amount of i whole units, _Odd = i % 2, and _Done
  // true for every third row.
  ds.FieldDefs().Add("_ID", TFieldType::Integer);
  ds.FieldDefs().Add("_Name", TFieldType::String, 30);
  ds.FieldDefs().Add("_Amount", TFieldType::Fixed, 2);
  ds.FieldDefs().Add("_Odd", TFieldType::Integer);
  ds.FieldDefs().Add("_Done", TFieldType::Boolean);
  for (int i = 1; i <= rows; ++i) {
    // The values are listed in the order the fields were defined.
    ds.AppendRow({int64_t{i}, "Name " + std::to_string(i), TMoney::FromUnits(i), int64_t{i % 2}, i % 3 == 0});
  }
}

TEST(DataGrid, TheSelectionIsTheCurrentRecord) {
  TMemoryDataSet ds;
  DefineRows(ds, 30);
  TDataSource source(&ds);
  TDataGrid grid;
  Lay(grid, {{"_ID", "ID"}, {"_Name", "Name"}});
  grid.SetDataSource(&source);
  ds.Open();
  // A click on a data row makes that record current. Moves of the dataset then move the grid row,
  // and SetRow moves the dataset.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(2, 3).center());
  EXPECT_EQ(ds.RecNo(), 3);
  EXPECT_EQ(ds.FieldByName("_Name").AsString(), "Name 3");
  ds.Next();
  EXPECT_EQ(grid.Row(), 4);
  ds.Last();
  EXPECT_EQ(grid.Row(), 30);
  EXPECT_EQ(grid.Cells(2, 30), "Name 30");
  grid.SetRow(2);
  EXPECT_EQ(ds.FieldByName("_ID").AsInteger(), 2);
  // The footer is the grid's own.
  grid.SetCells(2, grid.FooterRow(), "Total");
  ds.First();
  EXPECT_EQ(grid.Cells(2, grid.FooterRow()), "Total");
  ds.Close();
  EXPECT_EQ(grid.DataRowCount(), 0);
  EXPECT_EQ(grid.Row(), -1);
  EXPECT_EQ(grid.Cells(2, grid.FooterRow()), "Total");
}

// The filter keeps the 200 odd IDs out of 400. The dataset reports RecNo -1, yet the grid still
// counts 200 rows, and grid row r shows ID 2r-1, so row 200 shows 399.
TEST(DataGrid, FollowsAFilteredDatasetThatDoesNotNumberItsRows) {
  TMemoryDataSet ds;
  DefineRows(ds, 400);
  ds.SetFilter("_Odd = 1");
  ds.SetFiltered(true);
  TDataSource source(&ds);
  TDataGrid grid;
  Lay(grid, {{"_ID", "ID"}, {"_Name", "Name"}});
  grid.SetDataSource(&source);
  ds.Open();
  ASSERT_EQ(ds.RecNo(), -1);
  EXPECT_EQ(grid.DataRowCount(), 200);
  EXPECT_EQ(grid.Cells(1, 1), "1");
  QTest::keyClick(&grid, Qt::Key_End);
  EXPECT_EQ(grid.Row(), 200);
  EXPECT_EQ(grid.Cells(1, 200), "399");
  // Checking the top row against 2*TopRow-1 shows that the rows in view after a jump to the end
  // are the right ones, not just the current row.
  EXPECT_EQ(grid.Cells(1, grid.TopRow()), QString::number(2 * grid.TopRow() - 1));
  QTest::keyClick(&grid, Qt::Key_PageUp);
  QTest::keyClick(&grid, Qt::Key_Up);
  // After PageUp and Up, the grid's current row and the dataset's current record still agree.
  EXPECT_EQ(grid.Cells(1, grid.Row()), ds.FieldByName("_ID").AsString().c_str());
  EXPECT_EQ(grid.Cells(1, grid.TopRow()), QString::number(2 * grid.TopRow() - 1));
  QTest::keyClick(&grid, Qt::Key_Home);
  EXPECT_EQ(grid.Row(), 1);
  EXPECT_EQ(ds.FieldByName("_ID").AsInteger(), 1);
}

TEST(DataGrid, ABooleanFieldIsACheckBoxWhoseTickIsStoredAtOnce) {
  TMemoryDataSet ds;
  DefineRows(ds, 5);
  TDataSource source(&ds);
  TDataGrid grid;
  Lay(grid, {{"_Name", "Name"}, {"_Done", "\u00a0"}});
  grid.SetDataSource(&source);
  ds.Open();
  // Column 2 holds _Done, and row 2 is the record with ID 2.
  const QPoint box = grid.CellRect(2, 2).center();
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, box);
  EXPECT_EQ(ds.RecNo(), 2);
  // A read-only grid only moves to the record on a click; the box is left as it was.
  EXPECT_FALSE(ds.FieldByName("_Done").AsBoolean());  // the grid is not editable
  QList<int> ticks;
  grid.OnCheckBoxClick = [&](int, int row, bool checked) { ticks.append(checked ? row : -row); };
  grid.SetEditable(true);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, box);
  // Once the grid is editable, the click writes and posts the field at once, so the dataset is
  // back in Browse.
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  EXPECT_TRUE(ds.FieldByName("_Done").AsBoolean());
  EXPECT_TRUE(grid.HasCheckBox(2, 2));
  EXPECT_TRUE(grid.CheckBoxState(2, 2));
  EXPECT_TRUE(grid.CheckBoxState(2, 3));  // row 3 was ticked from the start
  // A check-box cell draws the box instead of text, so its display text is empty.
  EXPECT_EQ(grid.DisplayText(2, 2), "");
  // The handler records the row when the box is ticked and its negative when it is cleared, so {2}
  // means one tick on row 2.
  EXPECT_EQ(ticks, QList<int>{2});
}

TEST(DataGrid, TheInPlaceEditorWritesTheField) {
  // The settings use ',' for decimals and '.' for thousands until the end of the test, so amounts
  // show as "1,00".
  TScopedFormatSettings comma([] {
    TFormatSettings s;
    s.decimalSeparator = ',';
    s.thousandSeparator = ".";
    return s;
  }());
  TMemoryDataSet ds;
  DefineRows(ds, 5);
  TDataSource source(&ds);
  TDataGrid grid;
  Lay(grid, {{"_Name", "Name"}, {"_Amount", "Amount"}});
  grid.SetDataSource(&source);
  grid.SetEditable(true);
  ds.Open();
  EXPECT_EQ(grid.Cells(2, 1), "1,00");
  // Starts the editor on a cell, types the text, and commits it with Return, letting queued events
  // run.
  auto edit = [&](int col, int row, const QString& text) {
    ASSERT_TRUE(grid.EditCell(col, row));
    QLineEdit* editor = grid.Editor();
    ASSERT_NE(editor, nullptr);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
  };
  TScriptedAnswerer answers;
  // "1.234,5" is read with '.' as thousands and ',' as decimal, giving 1234.50. TMoney{5000}
  // stands for the half unit, as the "1234.50" check at the end agrees.
  edit(2, 2, "1.234,5");
  // An edited value is written to the field but not posted; the dataset stays in Edit until Post.
  EXPECT_EQ(ds.State(), TDataSetState::Edit);
  EXPECT_EQ(ds.FieldByName("_Amount").AsMoney(), TMoney::FromUnits(1234) + TMoney{5000});
  edit(1, 2, "Caf\u00e9 \u20ac");
  // The field holds the typed characters converted to the engine's text form, the same form
  // ToEngineText produces.
  EXPECT_EQ(ds.FieldByName("_Name").AsString(), "Caf\xE9 \x80");
  ds.Post();
  // TScriptedAnswerer records every message the grid raises, so none must have been asked for
  // valid input.
  EXPECT_TRUE(answers.Asked().isEmpty());
  // Text the field cannot take is refused with a message; the field keeps its value.
  edit(2, 2, "12,3,4");
  edit(1, 2, "Tea \u4e2d");
  ASSERT_EQ(answers.Asked().size(), 2);
  EXPECT_TRUE(answers.Asked()[0].error_box);
  EXPECT_EQ(answers.Asked()[0].content, "'12,3,4' is not a valid amount");
  EXPECT_TRUE(answers.Asked()[1].content.startsWith("The character \u201C\u4e2d\u201D"));
  // AsString writes the amount with '.' whatever the locale.
  EXPECT_EQ(ds.FieldByName("_Amount").AsString(), "1234.50");
  EXPECT_EQ(ds.FieldByName("_Name").AsString(), "Caf\xE9 \x80");
}

TEST(DataGrid, OutOfPageModeAllRowsAreLoadedAndSortedInTheGrid) {
  TMemoryDataSet ds;
  ds.FieldDefs().Add("_ID", TFieldType::Integer);
  ds.FieldDefs().Add("_Name", TFieldType::String, 20);
  ds.FieldDefs().Add("_Balance", TFieldType::Fixed, 2);
  const char* names[] = {"delta", "Alpha", "charlie", "Bravo"};
  int id = 0;
  for (const char* n : names) ds.AppendRow({int64_t{++id}, std::string(n), TMoney::FromUnits(id * 10)});
  TDataSource source(&ds);
  ds.Open();
  ds.Next();
  TDataGrid grid;
  // Page mode is switched off before the source is attached, so the grid loads every record
  // itself.
  grid.SetPageMode(false);
  Lay(grid, {{"_Name", "Name"}, {"_Balance", "Balance"}, {"_ID", ""}});
  // Asking for the sort before any data arrives makes the grid sort the rows as soon as it loads
  // them.
  grid.SortByColumn(1, TSortDirection::Ascending);
  grid.SetDataSource(&source);
  // Four records plus header and footer make six rows.
  EXPECT_EQ(grid.RowCount(), 6);
  QStringList order;
  for (int r = 1; r <= 4; ++r) order.append(grid.Cells(1, r));
  // The comparison ignores case: "Alpha" comes before "Bravo", which comes before "charlie".
  EXPECT_EQ(order, (QStringList{"Alpha", "Bravo", "charlie", "delta"}));
  // Alpha's hidden-ID column shows 2 and its balance shows 20.00, because row id had balance
  // id*10.
  EXPECT_EQ(grid.Cells(3, 1), "2");
  EXPECT_EQ(grid.Cells(2, 1), "20.00");
  // Loading all rows leaves the dataset on record 2, where Next put it.
  EXPECT_EQ(ds.RecNo(), 2);  // the dataset stays where it was
  // Selecting rows and clicking headers leave the dataset alone.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(1, 4).center());
  // A click on the sorted column's header reverses it, so "delta" comes first; neither click moves
  // the dataset.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(1, 0).center());
  EXPECT_EQ(grid.Cells(1, 1), "delta");
  EXPECT_EQ(ds.RecNo(), 2);
  // New rows show after a reload, in the grid's order.
  ds.AppendRow({int64_t{5}, std::string("echo"), TMoney{}});
  // A record appended to the dataset shows only after Reload. "echo" comes first because the
  // column is still descending.
  grid.Reload();
  EXPECT_EQ(grid.DataRowCount(), 5);
  EXPECT_EQ(grid.Cells(1, 1), "echo");
}

TEST(DataGrid, PrintingReadsEveryRowAndLeavesTheDatasetWhereItWas) {
  TCountingDataSet ds(250);
  TDataSource source(&ds);
  TDataGrid grid;
  Lay(grid, {{"_ID", "ID"}, {"_Name", "Name"}, {"_Amount", "Amount"}});
  grid.SetCells(3, grid.FooterRow(), "Footer");
  // Only the amount column of data rows becomes money markup; the footer's plain "Footer" text is
  // left as it is.
  grid.OnGetDisplText = [&](int col, int row, QString& text) {
    if (col == 3 && grid.IsDataRow(row)) text = MoneyCellHtml(text);
  };
  grid.SetDataSource(&source);
  ds.Open();
  ds.SetRecNo(120);
  TRecordingDevice device;
  QPainter painter(&device);
  const int pages =
      grid.PrintTo(painter, QRectF(0, 0, device.width(), device.height()), [&] { return device.NewPage(); });
  painter.end();
  int rows = 0;
  QString last;
  for (int p = 0; p < pages; ++p) {
    for (const QString& line : device.Lines(p)) {
      // Printed cells are joined with " | ", so a data row reads "ID | Row n | ...".
      if (line.contains(" | Row ")) {
        ++rows;
        last = line;
      }
    }
  }
  EXPECT_EQ(rows, 250);
  // The last data row printed is record 250, so the records print in dataset order.
  EXPECT_TRUE(last.startsWith("250 | Row 250")) << last.toStdString();
  EXPECT_TRUE(device.Lines(pages - 1).contains("Footer"));
  // Printing reads every record, yet afterwards the dataset and the grid are both back on record
  // 120.
  EXPECT_EQ(ds.RecNo(), 120);
  EXPECT_EQ(grid.Row(), 120);
}

}  // namespace
}  // namespace fyn
