/*
 * Checks TStringGrid through AccountsGrid, a seven-column accounts list with two hidden columns,
 * money cells and a footer of totals. The tests cover what Qt's accessibility table interfaces
 * report and which keys raise the double-click handler and the popup menu. They also cover how
 * header, data and footer rows shift on insert and remove, sorting by value, case and text,
 * hidden-column geometry, auto-sizing, row-change events and the pinned footer. Drawn colours are
 * checked for footer reds and hover, along with check boxes and the in-place editor. Printing is
 * checked against a recording device and a PDF, with the clock fixed, and so is the printer set-up
 * seam.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <cmath>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "base/zntenv.h"
#include "data/datavalue.h"
#include "recorder.h"
#include "testutil.h"
#include "widgets/formats.h"
#include "widgets/grid.h"
#include "widgets/printsetup.h"
#include "widgets/styler.h"

namespace fyn {
namespace {

using testing::TRecordingDevice;

// An accounts list as the main window lays it out: hidden columns 0 and 6,
// money in 4 and 5 through the money-cell rule, a footer of totals.
struct AccountsGrid {
  TStringGrid grid;
  // Declared after the grid, so the pound-sign settings are installed after the grid is built and
  // removed before it is destroyed.
  TScopedFormatSettings locale{[] {
    TFormatSettings s;
    s.currencyString = "\u00a3";
    return s;
  }()};

  explicit AccountsGrid(const std::vector<QStringList>& rows) {
    // Column 0 and column 6 are hidden; column 6 receives each row's sixth value, the account id.
    grid.SetColCount(7);
    grid.SetFloatingFooter(true);
    // The count covers the header, the rows and the footer, so four accounts give six rows.
    grid.SetRowCount(1 + static_cast<int>(rows.size()) + 1);
    const QStringList headers = {"", "Type", "Account", "Name", "Balance", "Unreconciled", ""};
    for (int c = 0; c < 7; ++c) {
      grid.SetCells(c, 0, headers[c]);
      grid.SetColWidths(c, 170);
    }
    grid.HideColumn(0);
    grid.HideColumn(6);
    grid.SetColumnAlignment(4, Qt::AlignRight);
    grid.SetColumnAlignment(5, Qt::AlignRight);
    grid.SetColumnBold(1, true);
    for (size_t r = 0; r < rows.size(); ++r) {
      // Row values fill columns from 1, and a short list leaves its later columns empty.
      for (int c = 0; c < rows[r].size(); ++c) grid.SetCells(c + 1, static_cast<int>(r) + 1, rows[r][c]);
    }
    // Only the data rows of the two money columns get money markup; headers and footer text pass
    // through unchanged.
    grid.OnGetDisplText = [this](int col, int row, QString& text) {
      if ((col == 4 || col == 5) && grid.IsDataRow(row)) text = MoneyCellHtml(text);
    };
    grid.resize(900, 300);
    grid.show();
    QApplication::processEvents();
  }

  // Reads raw cell values of the data rows, not their display text.
  QStringList Column(int col) const {
    QStringList out;
    for (int r = 1; r <= grid.DataRowCount(); ++r) out.append(grid.Cells(col, r));
    return out;
  }
  QPoint CellCentre(int col, int row) const { return grid.CellRect(col, row).center(); }
};

std::vector<QStringList> SomeAccounts() {
  return {{"Bank Account", "1234", "Main", "250.00", "10.00", "1"},
          {"Credit Card", "9876", "visa", "-12.50", "0.00", "2"},
          {"Savings Account", "5555", "Rainy day", "1000", "", "3"},
          {"CASH", "0001", "wallet", "9.5", "", "4"}};
}

// ---- What a screen reader finds: Qt's table interfaces over the grid.

QString Name(QAccessibleInterface* face) { return face ? face->text(QAccessible::Name) : QStringLiteral("(none)"); }

// Table row 0 is grid row 1 and table column c is grid column c+1, because the header row and the
// hidden columns are left out. Table cell (1,3) is therefore the Credit Card's balance.
TEST(GridAccessibility, ATableOfTheVisibleColumnsHeadedAndReadAsAPersonReadsThem) {
  AccountsGrid g(SomeAccounts());
  g.grid.SetCells(4, g.grid.FooterRow(), MoneyFooterHtml(-120.25));
  g.grid.setAccessibleName(QStringLiteral("Accounts"));
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&g.grid);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), QAccessible::Table);
  EXPECT_EQ(face->text(QAccessible::Name), "Accounts");
  QAccessibleTableInterface* table = face->tableInterface();
  ASSERT_NE(table, nullptr);
  // Hidden columns 0 and 6 are not there; the footer is the last row.
  EXPECT_EQ(table->columnCount(), 5);
  EXPECT_EQ(table->rowCount(), 5);
  QStringList headers, first_row;
  for (int c = 0; c < table->columnCount(); ++c) {
    headers.append(table->columnDescription(c));
    first_row.append(Name(table->cellAt(0, c)));
  }
  EXPECT_EQ(headers, (QStringList{"Type", "Account", "Name", "Balance", "Unreconciled"}));
  // Cells read as their display text with the markup stripped.
  EXPECT_EQ(first_row, (QStringList{"Bank Account", "1234", "Main", "\u00a3250.00", "\u00a310.00"}));
  // Markup goes; the red parentheses of a negative amount become its sign.
  EXPECT_EQ(Name(table->cellAt(1, 3)), "-\u00a312.50");
  EXPECT_EQ(Name(table->cellAt(1, 4)), "");  // nothing shows for zero
  EXPECT_EQ(Name(table->cellAt(4, 3)), "-\u00a3120.25");  // the footer's total
  EXPECT_EQ(table->cellAt(5, 0), nullptr);
  EXPECT_EQ(table->cellAt(0, 5), nullptr);

  // A cell knows its place, its column's header and its table.
  QAccessibleInterface* cell = table->cellAt(1, 3);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->role(), QAccessible::Cell);
  EXPECT_EQ(cell->text(QAccessible::Description), "Balance");
  EXPECT_EQ(cell->parent(), face);
  QAccessibleTableCellInterface* place = cell->tableCellInterface();
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(place->rowIndex(), 1);
  EXPECT_EQ(place->columnIndex(), 3);
  EXPECT_EQ(place->table(), face);
  ASSERT_EQ(place->columnHeaderCells().size(), 1);
  EXPECT_EQ(place->columnHeaderCells().first()->role(), QAccessible::ColumnHeader);
  EXPECT_EQ(Name(place->columnHeaderCells().first()), "Balance");
  EXPECT_EQ(cell->rect().size(), g.grid.CellRect(4, 2).size());

  // Children: the header cells, then the cells row by row.
  EXPECT_EQ(face->childCount(), 6 * 5);
  EXPECT_EQ(Name(face->child(0)), "Type");
  EXPECT_EQ(face->child(0)->role(), QAccessible::ColumnHeader);
  EXPECT_EQ(face->indexOfChild(cell), 2 * 5 + 3);
  // Asking twice returns the same pointer, so an interface stays stable for a client.
  EXPECT_EQ(face->child(2 * 5 + 3), cell);  // the same cell every time
  const QRect global = cell->rect();
  // childAt takes screen coordinates, the same ones cell->rect() returns.
  EXPECT_EQ(face->childAt(global.center().x(), global.center().y()), cell);
}

TEST(GridAccessibility, SelectingARowIsTheUsersMove) {
  AccountsGrid g(SomeAccounts());
  std::vector<std::pair<int, int>> changes;
  bool allow = true;
  g.grid.OnRowChanging = [&](int old_row, int new_row, bool& ok) {
    changes.emplace_back(old_row, new_row);
    ok = allow;
  };
  // Setting the row from code raises no OnRowChanging, so the recorded changes start empty.
  g.grid.SetRow(1);
  QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(&g.grid)->tableInterface();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->selectedRows(), QList<int>{0});
  // Selecting table row 2 selects grid row 3 and raises OnRowChanging as a click would.
  EXPECT_TRUE(table->selectRow(2));
  EXPECT_EQ(g.grid.Row(), 3);
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{1, 3}}));
  EXPECT_TRUE(table->isRowSelected(2));
  EXPECT_FALSE(table->isRowSelected(0));
  // One selected row has five visible cells.
  EXPECT_EQ(table->selectedCellCount(), 5);
  EXPECT_TRUE(table->cellAt(2, 0)->state().selected);
  EXPECT_FALSE(table->cellAt(0, 0)->state().selected);
  allow = false;  // the window may refuse, as for a click
  EXPECT_FALSE(table->selectRow(0));
  EXPECT_EQ(g.grid.Row(), 3);
  // Table row 4 is the footer, which cannot be selected.
  EXPECT_FALSE(table->selectRow(4));  // the footer is no row to select
}

TEST(StringGrid, EnterActsAsADoubleClickAndTheMenuKeyOpensThePopupAtTheRow) {
  AccountsGrid g(SomeAccounts());
  g.grid.SetRow(2);
  g.grid.setFocus();
  // Without a double-click handler Enter is left to the window (a dialog's
  // default button).
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // The event is sent directly so that isAccepted can be read afterwards. Unaccepted, it goes on
  // to the parent window.
  QApplication::sendEvent(&g.grid, &enter);
  EXPECT_FALSE(enter.isAccepted());
  std::vector<std::pair<int, int>> clicks;
  g.grid.OnDblClickCell = [&](int col, int row) { clicks.emplace_back(col, row); };
  QTest::keyClick(&g.grid, Qt::Key_Down);
  QTest::keyClick(&g.grid, Qt::Key_Return);
  QTest::keyClick(&g.grid, Qt::Key_Enter);
  EXPECT_EQ(g.grid.Row(), 3);
  // Both Return and Enter call the handler with the current column and the row Down moved to.
  EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{g.grid.Col(), 3}, {g.grid.Col(), 3}}));

  QMenu menu;
  menu.addAction(QStringLiteral("View"));
  g.grid.SetPopupMenu(&menu);
  for (const auto& [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                                       std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
    bool shown = false;
    QPoint at;
    // The zero timer runs once control reaches an event loop; shown is true only if the menu is
    // open by then. The timer closes the menu so the key press can return.
    QTimer::singleShot(0, [&] {
      shown = menu.isVisible();
      at = menu.pos();
      menu.close();
    });
    QTest::keyClick(&g.grid, key, modifiers);
    EXPECT_TRUE(shown) << key;
    // Below the selected row, not wherever the mouse is.
    const QRect row = g.grid.CellRect(1, 3);
    // The menu opens at the bottom edge of the selected row, mapped to screen coordinates.
    EXPECT_EQ(at.y(), g.grid.viewport()->mapToGlobal(row.bottomLeft()).y()) << key;
  }
}

TEST(StringGrid, HeaderDataAndFloatingFooterRows) {
  TStringGrid grid;
  grid.SetColCount(3);
  grid.SetRowCount(4);
  EXPECT_EQ(grid.DataRowCount(), 3);
  EXPECT_EQ(grid.FooterRow(), -1);
  // Switching the footer on adds a row, 4 to 5, and the footer takes the last index.
  grid.SetFloatingFooter(true);
  EXPECT_EQ(grid.RowCount(), 5);
  EXPECT_EQ(grid.FooterRow(), 4);
  grid.SetCells(1, grid.FooterRow(), "total");
  grid.SetCells(1, 3, "last");
  // Inserting at the footer's index puts the new data row before the footer.
  grid.InsertRows(4);  // before the footer: appends a data row
  EXPECT_EQ(grid.FooterRow(), 5);
  EXPECT_EQ(grid.Cells(1, 5), "total");
  EXPECT_EQ(grid.Cells(1, 3), "last");
  // Two rows inserted at 1 push "last" from row 3 to row 5.
  grid.InsertRows(1, 2);
  EXPECT_EQ(grid.Cells(1, 5), "last");
  // Removal is limited to data rows: asking for 10 leaves the header and the footer, and the
  // footer's "total" moves to row 1.
  grid.RemoveRows(1, 10);  // only data rows go
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cells(1, 1), "total");
  grid.RemoveRows(1);  // the footer stays
  EXPECT_EQ(grid.RowCount(), 2);
  // Out of range reads are empty and writes are ignored.
  grid.SetCells(9, 9, "x");
  EXPECT_EQ(grid.Cells(9, 9), "");
  EXPECT_EQ(grid.Cells(-1, 0), "");
}

// Sorting moves whole rows, as the hidden ids in column 6 show. The header and footer stay in
// place, and the selection keeps its row number rather than following the account.
TEST(StringGrid, SortsDataRowsIgnoringCaseAndNumbersByValue) {
  AccountsGrid a(SomeAccounts());
  a.grid.SetCells(4, a.grid.FooterRow(), "footer");
  a.grid.SetRow(2);
  a.grid.SortByColumn(3, TSortDirection::Ascending);
  EXPECT_EQ(a.Column(3), (QStringList{"Main", "Rainy day", "visa", "wallet"}));
  EXPECT_EQ(a.Column(6), (QStringList{"1", "3", "2", "4"}));  // whole rows move
  EXPECT_EQ(a.grid.Cells(3, 0), "Name");
  EXPECT_EQ(a.grid.Cells(4, a.grid.FooterRow()), "footer");
  EXPECT_EQ(a.grid.Row(), 2);  // the selection keeps its row number
  a.grid.SortByColumn(4, TSortDirection::Descending);
  // Descending by value: 1000, then 250.00, then 9.5, then -12.50, whatever the number of
  // decimals.
  EXPECT_EQ(a.Column(4), (QStringList{"1000", "250.00", "9.5", "-12.50"}));
  EXPECT_EQ(a.grid.SortColumn(), 4);
  EXPECT_EQ(a.grid.SortDirection(), TSortDirection::Descending);
  // Equal keys keep their order.
  a.grid.SortByColumn(5, TSortDirection::Ascending);
  EXPECT_EQ(a.Column(3), (QStringList{"Rainy day", "wallet", "visa", "Main"}));
}

// Account numbers sort as the bank prints them: "1234" before "999", and a
// mix of numbers and text in one consistent order.
TEST(StringGrid, AColumnThatSortsAsTextComparesNumbersAlphabetically) {
  AccountsGrid a({{"Bank Account", "999", "a"},
                  {"Bank Account", "1234", "b"},
                  {"Bank Account", "1a", "c"},
                  {"Bank Account", "", "d"},
                  {"Bank Account", "2", "e"},
                  {"Bank Account", "AB-10", "f"}});
  // With sort_as_text, "1234" sorts before "2" and "999", and the blank sorts first.
  a.grid.Column(2).sort_as_text = true;
  a.grid.SortByColumn(2, TSortDirection::Ascending);
  EXPECT_EQ(a.Column(2), (QStringList{"", "1234", "1a", "2", "999", "AB-10"}));
  a.grid.SortByColumn(2, TSortDirection::Descending);
  // Descending reverses the ascending order, which shows in column 3's letters.
  EXPECT_EQ(a.Column(3), (QStringList{"f", "a", "e", "c", "b", "d"}));
}

TEST(StringGrid, HeaderClicksSortAndToggleUnlessRefused) {
  AccountsGrid a(SomeAccounts());
  a.grid.SortByColumn(3, TSortDirection::Ascending);
  QList<int> sorted;
  bool refuse = false;
  a.grid.OnCanSort = [&](int, bool& do_sort) {
    if (refuse) do_sort = false;
  };
  a.grid.OnClickSort = [&](int col) { sorted.append(col); };
  // A click on the header of the sorted column reverses its direction, and a click on another
  // column sorts that column ascending. OnClickSort follows each sort.
  QTest::mouseClick(a.grid.viewport(), Qt::LeftButton, {}, a.CellCentre(3, 0));
  EXPECT_EQ(a.grid.SortDirection(), TSortDirection::Descending);
  EXPECT_EQ(a.Column(3).first(), "wallet");
  QTest::mouseClick(a.grid.viewport(), Qt::LeftButton, {}, a.CellCentre(1, 0));
  EXPECT_EQ(a.grid.SortColumn(), 1);
  EXPECT_EQ(a.grid.SortDirection(), TSortDirection::Ascending);
  EXPECT_EQ(a.Column(1).first(), "Bank Account");
  EXPECT_EQ(sorted, (QList<int>{3, 1}));
  refuse = true;
  // When the handler sets do_sort false, nothing is sorted and OnClickSort is not called.
  QTest::mouseClick(a.grid.viewport(), Qt::LeftButton, {}, a.CellCentre(2, 0));
  EXPECT_EQ(a.grid.SortColumn(), 1);
  EXPECT_EQ(sorted.size(), 2);
}

TEST(StringGrid, HiddenColumnsTakeNoSpace) {
  AccountsGrid a(SomeAccounts());
  // Hidden columns have empty rectangles, so column 1 starts at x 0 and column 2 at 170.
  EXPECT_TRUE(a.grid.CellRect(0, 1).isEmpty());
  EXPECT_TRUE(a.grid.CellRect(6, 1).isEmpty());
  EXPECT_EQ(a.grid.CellRect(1, 1).left(), 0);
  EXPECT_EQ(a.grid.CellRect(2, 1).left(), 170);
  int col = -1, row = -1;
  // x 175 lies just inside column 2, and hit-testing skips the hidden column 0.
  ASSERT_TRUE(a.grid.CellAt(QPoint(175, a.CellCentre(2, 2).y()), col, row));
  EXPECT_EQ(col, 2);
  EXPECT_EQ(row, 2);
  // Hidden cells still hold their text (the windows read the account's id there).
  EXPECT_EQ(a.grid.Cells(6, 2), "2");
  a.grid.UnHideColumn(0);
  EXPECT_EQ(a.grid.CellRect(1, 1).left(), 170);
}

TEST(StringGrid, ColumnsFitTheirWidestText) {
  AccountsGrid a(SomeAccounts());
  const QFontMetrics fm(a.grid.font());
  // Each column takes its widest text plus the 10-pixel margin.
  a.grid.AutoSizeColumns(10);
  EXPECT_EQ(a.grid.ColWidths(3), fm.horizontalAdvance("Rainy day") + 10);
  // Money cells are measured as they show, the bold "(£12.50)" among them.
  const int money = std::max({fm.horizontalAdvance("\u00a3250.00"), fm.horizontalAdvance("\u00a31,000.00"),
                              fm.horizontalAdvance("\u00a39.50")});
  QFont bold = a.grid.font();
  bold.setBold(true);
  // The money column is measured as it is drawn: the bold negative and the header, both measured
  // in the bold font.
  EXPECT_EQ(a.grid.ColWidths(4),
            std::max({money, QFontMetrics(bold).horizontalAdvance("(\u00a312.50)"),
                      QFontMetrics(bold).horizontalAdvance("Balance")}) + 10);
  EXPECT_EQ(a.grid.ColWidths(0), 170);  // hidden columns keep their width
}

TEST(StringGrid, DisplayTextEventGivesMoneyCells) {
  AccountsGrid a(SomeAccounts());
  EXPECT_EQ(a.grid.DisplayText(4, 1), "<P align=\"right\">\u00a3250.00</P>");
  EXPECT_EQ(a.grid.DisplayText(4, 2), "<P align=\"right\"><B><FONT color=\"#FF0000\">(\u00a312.50)</FONT></B></P>");
  // A zero amount has empty display text, while Cells still holds the raw value.
  EXPECT_EQ(a.grid.DisplayText(5, 2), "");
  EXPECT_EQ(a.grid.DisplayText(4, 0), "Balance");  // the header is left alone
  EXPECT_EQ(a.grid.Cells(4, 2), "-12.50");          // the cell keeps its value
}

TEST(StringGrid, UserSelectionRaisesRowChanging) {
  AccountsGrid a(SomeAccounts());
  QList<QPair<int, int>> changes;
  bool allow = true;
  a.grid.OnRowChanging = [&](int from, int to, bool& ok) {
    changes.append({from, to});
    ok = allow;
  };
  a.grid.SetRow(1);  // from code: no event
  EXPECT_TRUE(changes.isEmpty());
  QTest::mouseClick(a.grid.viewport(), Qt::LeftButton, {}, a.CellCentre(2, 3));
  EXPECT_EQ(a.grid.Row(), 3);
  QTest::keyClick(&a.grid, Qt::Key_Down);
  EXPECT_EQ(a.grid.Row(), 4);
  // The second Down on the last data row raises no change, which is why the list holds only three
  // pairs.
  QTest::keyClick(&a.grid, Qt::Key_Down);  // no row past the last data row
  QTest::keyClick(&a.grid, Qt::Key_Home);
  EXPECT_EQ(a.grid.Row(), 1);
  EXPECT_EQ(changes, (QList<QPair<int, int>>{{1, 3}, {3, 4}, {4, 1}}));
  // Header and footer rows cannot be selected; a refusal keeps the row.
  QTest::mouseClick(a.grid.viewport(), Qt::LeftButton, {}, a.CellCentre(2, a.grid.FooterRow()));
  EXPECT_EQ(a.grid.Row(), 1);
  allow = false;
  QTest::mouseClick(a.grid.viewport(), Qt::LeftButton, {}, a.CellCentre(2, 2));
  EXPECT_EQ(a.grid.Row(), 1);
}

TEST(StringGrid, FooterStaysAtTheBottomWhileRowsScroll) {
  std::vector<QStringList> rows;
  for (int i = 0; i < 60; ++i) rows.push_back({"Bank", QString::number(i), QString("Acct %1").arg(i, 2, 10, QChar('0'))});
  AccountsGrid a(rows);
  const int bottom = a.grid.viewport()->height();
  // The footer's bottom edge sits on the viewport's last pixel before and after scrolling.
  EXPECT_EQ(a.grid.CellRect(1, a.grid.FooterRow()).bottom(), bottom - 1);
  const int visible = a.grid.VisibleRowCount();
  ASSERT_GT(visible, 3);
  ASSERT_LT(visible, 60);
  QTest::keyClick(&a.grid, Qt::Key_End);
  EXPECT_EQ(a.grid.Row(), 60);
  EXPECT_FALSE(a.grid.CellRect(1, 60).isEmpty());
  // After End, row 1 has scrolled out and has an empty rectangle, and the scroll bar value is one
  // less than the top row.
  EXPECT_TRUE(a.grid.CellRect(1, 1).isEmpty());
  EXPECT_EQ(a.grid.verticalScrollBar()->value(), a.grid.TopRow() - 1);
  EXPECT_EQ(a.grid.CellRect(1, a.grid.FooterRow()).bottom(), bottom - 1);
  // The last data row ends above the footer.
  EXPECT_LE(a.grid.CellRect(1, 60).bottom(), a.grid.CellRect(1, a.grid.FooterRow()).top());
}

// The reddest pixel of a cell as drawn.
QColor ReddestPixel(const QImage& shot, const QRect& cell) {
  // Scores each pixel by red minus the larger of green and blue. The score must exceed -1, so if
  // no pixel scores 0 or more the result is an invalid QColor.
  QColor best;
  int margin = -1;
  for (int y = cell.top(); y <= cell.bottom(); ++y) {
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      const int m = c.red() - std::max(c.green(), c.blue());
      if (m > margin) {
        margin = m;
        best = c;
      }
    }
  }
  return best;
}

// The contrast ratio of two colours (1 to 21), as readability guides
// measure it.
double Contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    // Each channel is linearised before weighting. Black against white gives (1+0.05)/(0+0.05) =
    // 21.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// A negative total is red on every footer band; on a dark one (Obsidian) a
// lighter red, since the program's own red could hardly be read there.
TEST(StringGrid, RedTotalsStayReadableOnADarkFooter) {
  AccountsGrid a(SomeAccounts());
  a.grid.SetCells(4, a.grid.FooterRow(), MoneyFooterHtml(-612.35));
  const QRect cell = a.grid.CellRect(4, a.grid.FooterRow());
  // Each style is applied through TFormStyler before the footer is grabbed. The total must be
  // clearly red, and on a footer whose bottom colour has lightness below 128 it must reach a
  // contrast above 4 against the band.
  for (TStyle style : {TStyle::Office2003Olive, TStyle::Office2007Obsidian}) {
    TFormStyler styler(&a.grid, style);
    const QColor red = ReddestPixel(a.grid.viewport()->grab().toImage(), cell);
    EXPECT_GT(red.red() - std::max(red.green(), red.blue()), 60) << StyleName(style).toStdString();
    const TStyleColors& colours = StyleColors(style);
    if (colours.footerBottom.lightness() < 128) {
      // Against the band's colour half-way down, behind the text.
      const QColor band((colours.footerTop.red() + colours.footerBottom.red()) / 2,
                        (colours.footerTop.green() + colours.footerBottom.green()) / 2,
                        (colours.footerTop.blue() + colours.footerBottom.blue()) / 2);
      EXPECT_GT(Contrast(red, band), 4.0);
    }
  }
}

TEST(StringGrid, HoverHighlightsTheRowUnderTheMouse) {
  AccountsGrid a(SomeAccounts());
  a.grid.SetRow(1);
  const QPoint over = a.CellCentre(2, 3);
  QTest::mouseMove(a.grid.viewport(), over);
  // A point right of the short account number, where no text is drawn.
  const int x = a.grid.CellRect(2, 3).right() - 4;
  const QImage shot = a.grid.viewport()->grab().toImage();
  const QColor hovered = shot.pixelColor(x, over.y());
  const QColor plain = shot.pixelColor(x, a.CellCentre(2, 2).y());
  EXPECT_NE(hovered, plain);
  EXPECT_NE(hovered, shot.pixelColor(x, a.CellCentre(2, 1).y()));  // not the selection either
  // Turning hover off repaints the hovered row in the plain background.
  a.grid.SetHoverHighlight(false);
  const QImage off = a.grid.viewport()->grab().toImage();
  EXPECT_EQ(off.pixelColor(x, over.y()), plain);
}

TEST(StringGrid, CheckBoxesToggleOnlyWhereEditingIsAllowed) {
  AccountsGrid a(SomeAccounts());
  a.grid.AddCheckBox(5, 1, true);
  a.grid.AddCheckBox(5, 2, false);
  QList<int> clicked;
  a.grid.OnCheckBoxClick = [&](int, int row, bool checked) { clicked.append(checked ? row : -row); };
  const QPoint box = a.grid.CellRect(5, 2).center();
  // The first click is ignored because the grid is read-only.
  QTest::mouseClick(a.grid.viewport(), Qt::LeftButton, {}, box);
  EXPECT_FALSE(a.grid.CheckBoxState(5, 2));  // a read-only grid
  a.grid.SetEditable(true);
  a.grid.OnCanEditCell = [](int col, int, bool& can) { can = col == 5; };
  QTest::mouseClick(a.grid.viewport(), Qt::LeftButton, {}, box);
  EXPECT_TRUE(a.grid.CheckBoxState(5, 2));
  // Space toggles the current row's box again, so the handler sees a tick then a clear: {2, -2}.
  QTest::keyClick(&a.grid, Qt::Key_Space);
  EXPECT_FALSE(a.grid.CheckBoxState(5, 2));
  EXPECT_EQ(clicked, (QList<int>{2, -2}));
  EXPECT_TRUE(a.grid.CheckBoxState(5, 1));
  // Only cells given a box by AddCheckBox have one.
  EXPECT_FALSE(a.grid.HasCheckBox(5, 3));
}

TEST(StringGrid, InPlaceEditorWritesTheCell) {
  AccountsGrid a(SomeAccounts());
  QList<QPair<int, int>> edited;
  a.grid.OnCellEdited = [&](int col, int row) { edited.append({col, row}); };
  int dbl = 0;
  a.grid.OnDblClickCell = [&](int, int) { ++dbl; };
  QTest::mouseDClick(a.grid.viewport(), Qt::LeftButton, {}, a.CellCentre(3, 2));
  // On a read-only grid a double click goes to OnDblClickCell and opens no editor.
  EXPECT_EQ(dbl, 1);  // not editable: a double click is just that
  a.grid.SetEditable(true);
  a.grid.OnCanEditCell = [](int col, int, bool& can) { can = col == 3; };
  // OnCanEditCell allows only column 3, so EditCell refuses column 2.
  EXPECT_FALSE(a.grid.EditCell(2, 2));
  ASSERT_TRUE(a.grid.EditCell(3, 2));
  QLineEdit* editor = a.grid.Editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "visa");
  editor->selectAll();
  QTest::keyClicks(editor, "Visa Gold");
  QTest::keyClick(editor, Qt::Key_Return);
  // Return writes the text into the cell and raises OnCellEdited once.
  EXPECT_EQ(a.grid.Cells(3, 2), "Visa Gold");
  EXPECT_EQ(edited, (QList<QPair<int, int>>{{3, 2}}));
  // Escape gives up.
  ASSERT_TRUE(a.grid.EditCell(3, 1));
  editor = a.grid.Editor();
  QTest::keyClicks(editor, "xx");
  // Escape discards the typed text, raising no OnCellEdited, and the cell keeps "Main".
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(a.grid.Cells(3, 1), "Main");
  EXPECT_EQ(edited.size(), 1);
}

class GridPrinting : public ::testing::Test {
 protected:
  // 2 February 2024, 14:30.
  znt::TZNTFixedClock clock{int64_t(EncodeDate(2024, 2, 2)) * kMSecsPerDay + (14 * 60 + 30) * 60000};
};

TEST_F(GridPrinting, TitlesDateAndPageNumbersOnEveryPage) {
  std::vector<QStringList> rows;
  for (int i = 1; i <= 80; ++i) rows.push_back({"Bank", QString::number(i), QString("Row %1").arg(i), "-3.5"});
  AccountsGrid a(rows);
  a.grid.SetCells(4, a.grid.FooterRow(), "TOTAL");
  TGridPrintSettings& ps = a.grid.PrintSettings();
  ps.title_lines = {"List of Accounts", "Printed: 02/02/2024 14:30:00"};
  ps.header_size = 50;
  ps.orientation = QPageLayout::Landscape;
  TRecordingDevice device;
  QPainter painter(&device);
  const int pages =
      a.grid.PrintTo(painter, QRectF(0, 0, device.width(), device.height()), [&] { return device.NewPage(); });
  painter.end();
  // 80 rows do not fit on one landscape page, so the printout must span at least two.
  ASSERT_GE(pages, 2);
  EXPECT_EQ(device.PageCount(), pages);
  int data_rows = 0;
  for (int p = 0; p < pages; ++p) {
    const QStringList lines = device.Lines(p);
    SCOPED_TRACE(lines.join('\n').toStdString());
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "List of Accounts");
    EXPECT_EQ(lines[1], "Printed: 02/02/2024 14:30:00");
    // Every page repeats the two title lines and the column headers, then ends with the date and
    // "page/pages".
    EXPECT_EQ(lines[2], "Type | Account | Name | Balance | Unreconciled");  // hidden columns are not printed
    EXPECT_EQ(lines.last(), QString("02/02/2024 | %1/%2").arg(p + 1).arg(pages));
    // Data rows are counted by their first cell, "Bank", and all 80 must be printed exactly once.
    for (const QString& l : lines) data_rows += l.startsWith("Bank |") ? 1 : 0;
    // The footer only once, at the end of the last page.
    EXPECT_EQ(lines.contains("TOTAL"), p == pages - 1);
  }
  EXPECT_EQ(data_rows, 80);
  // Money cells print as they show: the amount in parentheses.
  EXPECT_TRUE(device.Lines(0).contains("Bank | 1 | Row 1 | (\u00a33.50)"));
}

TEST_F(GridPrinting, AnEmptyGridPrintsOnePage) {
  AccountsGrid a({});
  TRecordingDevice device;
  QPainter painter(&device);
  // With no rows and no title lines there is still one page, starting with the column headers.
  EXPECT_EQ(a.grid.PrintTo(painter, QRectF(0, 0, device.width(), device.height()), [&] { return device.NewPage(); }), 1);
  painter.end();
  const QStringList lines = device.Lines(0);
  EXPECT_EQ(lines.first(), "Type | Account | Name | Balance | Unreconciled");
  EXPECT_EQ(lines.last(), "02/02/2024 | 1/1");
}

TEST_F(GridPrinting, ToAPdfFile) {
  std::vector<QStringList> rows;
  for (int i = 1; i <= 120; ++i) rows.push_back({"Loan", QString::number(i), "Car", "100"});
  AccountsGrid a(rows);
  a.grid.PrintSettings().title_lines = {"List of Accounts"};
  a.grid.PrintSettings().orientation = QPageLayout::Landscape;
  QTemporaryDir dir;
  const QString file = dir.filePath("accounts.pdf");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(file);
  printer.setPageSize(QPageSize(QPageSize::A4));
  // Print applies the landscape orientation to the printer itself.
  const int pages = a.grid.Print(printer);
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
  QFile pdf(file);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // The negative lookahead counts page objects but not the "/Pages" tree, so the count matches the
  // pages Print returned.
  const auto count = QString::fromLatin1(bytes).count(QRegularExpression("/Type\\s*/Page(?!s)"));
  EXPECT_GE(pages, 3);
  EXPECT_EQ(count, pages);
}

// The set-up seam decides in place of the print dialog; the file a printout
// goes to without a printer has a name any file system takes.
TEST(PrinterSetup, AnswererSetsThePrinterUpAndDefaultFileNamesAreSafe) {
  QTemporaryDir dir;
  const QString file = dir.filePath("out.pdf");
  QPrinter printer(QPrinter::HighResolution);
  {
    // While a TPdfPrinterSetup is alive it answers ExecutePrinterSetup in place of the dialog: it
    // sets PDF output, the file name and the document name, and counts each set-up. Given false,
    // it cancels.
    TPdfPrinterSetup setup(file);
    EXPECT_TRUE(ExecutePrinterSetup(printer, "List of Accounts", nullptr));
    EXPECT_EQ(setup.SetUps(), 1);
    EXPECT_EQ(setup.LastDocument(), "List of Accounts");
  }
  EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
  EXPECT_EQ(printer.outputFileName(), file);
  EXPECT_EQ(printer.docName(), "List of Accounts");
  {
    TPdfPrinterSetup cancelled(file, false);
    EXPECT_FALSE(ExecutePrinterSetup(printer, "List of Accounts", nullptr));
  }
  // Characters a file name cannot hold, ':' and '/', become '_', and a blank title falls back to
  // "Printout.pdf".
  EXPECT_TRUE(DefaultPdfFileName("List of Transactions for Account: 12/34 Main")
                  .endsWith("/List of Transactions for Account_ 12_34 Main.pdf"));
  EXPECT_TRUE(DefaultPdfFileName("  ").endsWith("/Printout.pdf"));
}

}  // namespace
}  // namespace fyn
