/*
 * Presents a TStringGrid to Qt's accessibility framework as a table: its rows are the grid's rows
 * below the header (the data rows, then the footer when there is one) and its columns are the
 * grid's visible columns. A factory, installed once, gives Qt one TGridAccessible per grid. That
 * table creates TGridCellAccessible objects on demand, registers them with Qt and caches their ids
 * by (row, column), with row -1 standing for the column headers. A cell keeps only a guarded
 * pointer to its grid and its table coordinates, and asks the table for its grid column each time,
 * so what it reports follows the grid's current state. NotifyGridCurrentCell announces the
 * selected cell; NotifyGridRowsChanged sends a model reset, which Qt passes to the table's
 * modelChange so the cached cells are dropped.
 */
#include "widgets/gridaccess.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <mutex>

#include "widgets/grid.h"
#include "widgets/html.h"

namespace fyn {

// The table of one grid (the factory's product, owned by Qt's cache).
class TGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit TGridAccessible(TStringGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
  // The cache holds only ids, so each cell this table registered is deleted here.
  ~TGridAccessible() override { ForgetCells(); }

  TStringGrid* Grid() const { return static_cast<TStringGrid*>(widget()); }

  // The grid's visible columns, in order: table column -> grid column.
  QList<int> Columns() const {
    // A column of zero width counts as hidden. With four columns where column 1 is hidden, table
    // columns 0, 1 and 2 map to grid columns 0, 2 and 3.
    QList<int> out;
    const TStringGrid* g = Grid();
    for (int c = 0; c < g->ColCount(); ++c) {
      if (!g->IsHiddenColumn(c) && g->ColWidths(c) > 0) out.append(c);
    }
    return out;
  }
  // An out-of-range table column maps to -1 through value's default, and a hidden grid column maps
  // back to -1 through indexOf.
  int GridColumn(int column) const { return Columns().value(column, -1); }
  int TableColumn(int grid_col) const { return Columns().indexOf(grid_col); }

  // Cells are made on demand and kept, one per place, until the rows are
  // replaced; row -1 is the header.
  QAccessibleInterface* Cell(int row, int column) const;
  void ForgetCells() {
    for (QAccessible::Id id : std::as_const(cells_)) QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
  }

  // ---- QAccessibleInterface
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  // The extra row holds the column headers. With 5 table rows and 3 columns there are 18 children,
  // and indexes 0 to 2 are the headers.
  int childCount() const override { return (rowCount() + 1) * columnCount(); }
  QAccessibleInterface* child(int index) const override {
    const int columns = columnCount();
    if (index < 0 || columns == 0 || index >= childCount()) return nullptr;
    // Index 4 with 3 columns gives row 4 / 3 - 1 = 0 and column 4 % 3 = 1. Indexes in the first
    // three give row -1, the header cells.
    return Cell(index / columns - 1, index % columns);
  }
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override {
    TStringGrid* g = Grid();
    int col = -1, row = -1;
    // Qt passes screen coordinates. Grid row 0, the header, becomes table row -1.
    if (!g->CellAt(g->viewport()->mapFromGlobal(QPoint(x, y)), col, row)) return nullptr;
    return Cell(row - 1, TableColumn(col));
  }
  QAccessibleInterface* focusChild() const override {
    const TStringGrid* g = Grid();
    if (!g->hasFocus() || g->Row() < 0) return nullptr;
    // When the current column is hidden, focus falls on the first visible column.
    int column = TableColumn(g->Col());
    if (column < 0) column = 0;
    return columnCount() > 0 ? Cell(g->Row() - 1, column) : nullptr;
  }

  // ---- QAccessibleTableInterface
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    // The header row -1 is not reachable here, only through child() and columnHeaderCells().
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
    return Cell(row, column);
  }
  int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> out;
    for (int row : selectedRows()) {
      for (int c = 0; c < columnCount(); ++c) out.append(Cell(row, c));
    }
    return out;
  }
  QString columnDescription(int column) const override {
    const int col = GridColumn(column);
    // A column is described by its header text, grid row 0.
    return col < 0 ? QString() : AccessibleCellText(*Grid(), col, 0);
  }
  QString rowDescription(int) const override { return QString(); }
  int selectedColumnCount() const override { return 0; }
  // The grid selects at most one whole row, and Row() is -1 when nothing is selected.
  int selectedRowCount() const override { return Grid()->Row() >= 1 ? 1 : 0; }
  int columnCount() const override { return static_cast<int>(Columns().size()); }
  // The data rows and, when the grid has one, the footer with its totals.
  int rowCount() const override { return Grid()->RowCount() - 1; }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    const int row = Grid()->Row();
    // Table row r is grid row r + 1.
    return row >= 1 ? QList<int>{row - 1} : QList<int>{};
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override { return row >= 0 && row == Grid()->Row() - 1; }
  // Selecting a row is the user's move: the grid's row-changing event runs
  // (and may refuse), as for a click.
  bool selectRow(int row) override;
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override { ForgetCells(); }

 private:
  // Cell() is const but fills this cache, hence mutable.
  mutable QHash<QPair<int, int>, QAccessible::Id> cells_;
};

namespace {

// One cell (or, at row -1, one column header) of a grid's table.
class TGridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  TGridCellAccessible(TStringGrid* grid, int row, int column)
      : grid_(grid), row_(row), column_(column) {}

  // Looked up through Qt on every call, so a cell never keeps a stale table. When the grid is
  // destroyed, the guarded pointer is null and this returns nullptr.
  TGridAccessible* Table() const {
    return grid_
               ? static_cast<TGridAccessible*>(QAccessible::queryAccessibleInterface(grid_.data()))
               : nullptr;
  }
  int GridColumn() const {
    TGridAccessible* t = Table();
    return t ? t->GridColumn(column_) : -1;
  }
  bool IsHeader() const { return row_ < 0; }

  // ---- QAccessibleInterface
  bool isValid() const override {
    TGridAccessible* t = Table();
    // The header row -1 always passes the row test. Once rows are removed, cells beyond the new
    // end report themselves invalid until the reset deletes them.
    return t && column_ < t->columnCount() && row_ < t->rowCount();
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    TGridAccessible* t = Table();
    return t ? t->window() : nullptr;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return Table(); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return QString();
    const int col = GridColumn();
    switch (t) {
      case QAccessible::Name:
      case QAccessible::Value:
        // row_ + 1 turns the header's -1 into grid row 0, so a header cell reads the header text.
        return AccessibleCellText(*grid_, col, row_ + 1);
      case QAccessible::Description:
        // A data cell says which column it is in; a header says nothing more.
        return IsHeader() ? QString() : AccessibleCellText(*grid_, col, 0);
      default:
        return QString();
    }
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return QRect();
    const QRect r = grid_->CellRect(GridColumn(), row_ + 1);
    if (r.isEmpty()) return QRect();
    // CellRect is in viewport coordinates, so only the top-left corner is mapped to the screen.
    return QRect(grid_->viewport()->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override {
    return IsHeader() ? QAccessible::ColumnHeader : QAccessible::Cell;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    if (IsHeader()) return s;
    // The footer row is shown but cannot be selected, so it is neither selectable nor focusable.
    s.selectable = grid_->IsDataRow(row_ + 1);
    s.focusable = s.selectable;
    s.selected = isSelected();
    // When the current column is hidden, every cell of the selected row reports focus, while
    // focusChild picks the first column.
    s.focused = s.selected && grid_->hasFocus() &&
                (GridColumn() == grid_->Col() || grid_->IsHiddenColumn(grid_->Col()));
    // Scrolled out of view is offscreen, not invisible: a reader that skips
    // invisible objects must still reach every row.
    s.offscreen = grid_->CellRect(GridColumn(), row_ + 1).isEmpty();
    // Only cells that have a check box report checkable.
    if (grid_->HasCheckBox(GridColumn(), row_ + 1)) {
      s.checkable = true;
      s.checked = grid_->CheckBoxState(GridColumn(), row_ + 1);
    }
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TableCellInterface)
      return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
  }

  // ---- QAccessibleTableCellInterface
  bool isSelected() const override { return !IsHeader() && grid_ && grid_->Row() == row_ + 1; }
  QList<QAccessibleInterface*> columnHeaderCells() const override {
    TGridAccessible* t = Table();
    if (!t || IsHeader()) return {};
    // The header cell for the same column, taken from the table's cache or created there.
    return {t->Cell(-1, column_)};
  }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return column_; }
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return Table(); }

 private:
  QPointer<TStringGrid> grid_;
  int row_, column_;
};

QAccessibleInterface* GridFactory(const QString&, QObject* object) {
  // The grid has no meta-object of its own, so Qt asks with the names of
  // its Qt base classes; the object itself tells it apart.
  if (auto* grid = dynamic_cast<TStringGrid*>(object)) return new TGridAccessible(grid);
  return nullptr;
}

const QRegularExpression& Parenthesised() {
  // Matches text that is wholly inside one pair of parentheses and holds at least one digit, so
  // "(12.50)" captures "12.50" and "(none)" does not match.
  static const QRegularExpression re(QStringLiteral("^\\((.*\\d.*)\\)$"));
  return re;
}

}  // namespace

QAccessibleInterface* TGridAccessible::Cell(int row, int column) const {
  const QPair<int, int> key(row, column);
  // An id found here may belong to an interface that Qt has already deleted, so it is checked
  // against the registry before use.
  auto it = cells_.constFind(key);
  if (it != cells_.constEnd()) {
    if (QAccessibleInterface* face = QAccessible::accessibleInterface(*it)) return face;
  }
  auto* cell = new TGridCellAccessible(Grid(), row, column);
  // Once registered, the cell is owned by Qt's registry. Its id replaces any stale entry under the
  // same key.
  cells_.insert(key, QAccessible::registerAccessibleInterface(cell));
  return cell;
}

int TGridAccessible::indexOfChild(const QAccessibleInterface* child) const {
  // Only cells whose parent is this table are indexed.
  if (!child || child->parent() != this) return -1;
  const QAccessibleTableCellInterface* cell =
      const_cast<QAccessibleInterface*>(child)->tableCellInterface();
  if (!cell) return -1;
  // Inverts child(): a header cell maps to row -1 and so to indexes 0 up to columnCount() - 1.
  const int row = child->role() == QAccessible::ColumnHeader ? -1 : cell->rowIndex();
  return (row + 1) * columnCount() + cell->columnIndex();
}

bool TGridAccessible::selectRow(int row) {
  TStringGrid* g = Grid();
  // Goes through the grid's own user move rather than SetRow, so OnRowChanging can refuse the move
  // and the result reports whether it happened.
  return g->UserMoveTo(row + 1);
}

void InstallGridAccessibility() {
  static std::once_flag once;
  // Qt would otherwise consult the factory once for each install, however many grids call this.
  std::call_once(once, [] { QAccessible::installFactory(GridFactory); });
}

QString AccessibleCellText(const TStringGrid& grid, int col, int row) {
  QString text;
  // DisplayText runs OnGetDisplText and, in the data-aware grid, reads the dataset.
  try {
    text = grid.DisplayText(col, row);
  } catch (...) {
    // A screen reader asks at any time; a cell whose data cannot be read
    // then reads as empty rather than ending the program.
    return QString();
  }
  // simplified() collapses line breaks and runs of spaces so that the reader speaks one line.
  if (!LooksLikeHtml(text)) return text.simplified();
  const QString plain = HtmlToPlainText(text).simplified();
  // The program's markup puts a negative amount in red parentheses; heard
  // without the colour it needs its sign back.
  const QRegularExpressionMatch m = Parenthesised().match(plain);
  // "(12.50)" in markup is read as "-12.50". Plain text in parentheses is returned unchanged,
  // because only the markup path reaches this test.
  return m.hasMatch() ? QStringLiteral("-") + m.captured(1).trimmed() : plain;
}

void NotifyGridCurrentCell(TStringGrid* grid) {
  // Nothing is sent while no assistive technology is listening or no row is selected.
  if (!QAccessible::isActive() || grid->Row() < 1) return;
  auto* table = static_cast<TGridAccessible*>(QAccessible::queryAccessibleInterface(grid));
  if (!table || table->columnCount() == 0) return;
  int column = table->TableColumn(grid->Col());
  // A hidden current column falls back to the first visible one, as in focusChild.
  if (column < 0) column = 0;
  QAccessibleInterface* cell = table->cellAt(grid->Row() - 1, column);
  if (!cell) return;
  QAccessibleEvent selection(cell, QAccessible::Selection);
  QAccessible::updateAccessibility(&selection);
  // The Selection event is always sent, and Focus only when the grid has keyboard focus, so a grid
  // changed from code while out of focus does not steal the reader's focus.
  if (grid->hasFocus()) {
    QAccessibleEvent focus(cell, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
  }
}

void NotifyGridRowsChanged(TStringGrid* grid) {
  if (!QAccessible::isActive()) return;
  // A model reset makes the reader query the whole table again, and through modelChange it also
  // empties the table's cell cache.
  QAccessibleTableModelChangeEvent reset(grid, QAccessibleTableModelChangeEvent::ModelReset);
  QAccessible::updateAccessibility(&reset);
}

}  // namespace fyn
