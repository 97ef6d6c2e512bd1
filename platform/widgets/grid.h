// The advanced string grid: one fixed header row (row 0), data rows, and an
// optional floating footer row that is always the grid's last row and stays
// in view at the bottom. Whole-row selection, hover highlight, hidden
// columns, a sort indicator with can-sort and click-sort events and in-grid
// sorting that ignores letter case, a display-text event through which cells
// may show HTML, check boxes, an in-place editor, and printing. Keyboard:
// the arrows, Page Up/Down, Home and End move the selection, Return and
// Enter do what a double-click does, the menu key (or Shift+F10) opens the
// pop-up menu at the selected row. Assistive technology reads the cells
// through Qt's table interfaces (gridaccess.h).
//
// The data-aware grid (datagrid.h) derives from it and overrides the
// protected data-row operations to read a dataset page by page.
#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "widgets/gridprint.h"

class QLineEdit;
class QPrinter;
class QTextDocument;

namespace fyn {

enum class TSortDirection { Ascending, Descending };

struct TGridColumn {
  int width = 64;
  bool hidden = false;
  Qt::Alignment alignment = Qt::AlignLeft;  // horizontal alignment of the cells
  bool bold = false;                        // data cells in bold
  // In-grid sorting compares this column's texts alphabetically (ignoring
  // case) even where they read as numbers, as account numbers need.
  bool sort_as_text = false;
  // The data-aware grid's binding: the field shown, and whether its cells
  // are check boxes (Boolean fields always are).
  std::string field_name;
  bool check_boxes = false;
};

// How one data cell is painted; OnGetCellColor may change it.
struct TCellLook {
  QColor background;  // invalid: the grid's own colour (selection, hover, plain)
  QColor text;        // invalid: the grid's own colour
  bool bold = false;
};

class TGridAccessible;

class TStringGrid : public QAbstractScrollArea {
 public:
  explicit TStringGrid(QWidget* parent = nullptr);
  ~TStringGrid() override;

  // ---- Shape. Rows: 0 the header, 1 .. DataRowCount() the data rows, then
  // the footer when FloatingFooter() is on.
  int ColCount() const { return static_cast<int>(columns_.size()); }
  void SetColCount(int count);
  int RowCount() const { return 1 + DataRowCount() + (floating_footer_ ? 1 : 0); }
  // Keeps header and footer; adds or removes data rows at the end.
  void SetRowCount(int count);
  int DataRowCount() const { return DataRows(); }
  bool FloatingFooter() const { return floating_footer_; }
  // Switching the footer on adds the footer row; switching it off removes it.
  void SetFloatingFooter(bool on);
  // The footer's row number, or -1 without a footer.
  int FooterRow() const { return floating_footer_ ? 1 + DataRowCount() : -1; }
  bool IsDataRow(int row) const { return row >= 1 && row <= DataRowCount(); }
  // Inserts `count` empty data rows before `row` (1 .. the footer row or
  // RowCount()); the selection stays on its row's data.
  void InsertRows(int row, int count = 1);
  // Removes `count` data rows from `row`; header and footer cannot be removed.
  void RemoveRows(int row, int count = 1);

  // ---- Cells. Out-of-range cells read as "" and ignore writes.
  QString Cells(int col, int row) const;
  void SetCells(int col, int row, const QString& text);
  // The text shown: the cell after OnGetDisplText.
  QString DisplayText(int col, int row) const;
  // Per-cell check boxes of the string grid.
  void AddCheckBox(int col, int row, bool checked);
  void RemoveCheckBox(int col, int row);
  bool HasCheckBox(int col, int row) const { return CheckState(col, row) >= 0; }
  bool CheckBoxState(int col, int row) const { return CheckState(col, row) == 1; }
  void SetCheckBoxState(int col, int row, bool checked);

  // ---- Columns
  TGridColumn& Column(int col) { return columns_.at(col); }
  const TGridColumn& Column(int col) const { return columns_.at(col); }
  int ColWidths(int col) const { return columns_.at(col).width; }
  void SetColWidths(int col, int width);
  void HideColumn(int col);
  void UnHideColumn(int col);
  bool IsHiddenColumn(int col) const { return columns_.at(col).hidden; }
  void SetColumnAlignment(int col, Qt::Alignment alignment);
  void SetColumnBold(int col, bool bold);
  // Widens or narrows a visible column to its widest text: the header, the
  // footer and the data rows (in the data-aware grid's page mode, the rows in
  // view), markup measured as the text it shows, plus `padding` pixels.
  void AutoSizeColumn(int col, int padding = 12);
  void AutoSizeColumns(int padding = 12);

  // ---- Look
  int DefaultRowHeight() const { return row_height_; }
  void SetDefaultRowHeight(int height);
  bool HoverHighlight() const { return hover_highlight_; }
  void SetHoverHighlight(bool on);
  bool ShowSortIndicator() const { return show_sort_indicator_; }
  void SetShowSortIndicator(bool on);

  // ---- Selection: a data row, or -1. Setting it from code raises no event.
  int Row() const;
  void SetRow(int row);
  // The current column (for the in-place editor and check boxes).
  int Col() const { return col_; }

  // ---- Sorting
  int SortColumn() const { return sort_column_; }
  TSortDirection SortDirection() const { return sort_direction_; }
  // Moves the indicator without sorting.
  void SetSortIndicator(int col, TSortDirection direction);
  // Sorts the data rows by `col` (numbers by value, other text ignoring
  // letter case, or all as text for a column that sorts as text; equal rows
  // keep their order) and shows the indicator. The
  // selection stays on the same row number.
  void SortByColumn(int col, TSortDirection direction);
  // Sorts again by the indicator's column and direction.
  void Sort();
  // Whether clicking a header sorts the grid itself (OnCanSort may refuse).
  bool SortOnClick() const { return sort_on_click_; }
  void SetSortOnClick(bool on) { sort_on_click_ = on; }

  // ---- Editing
  // Whether cells may be edited at all; OnCanEditCell decides per cell.
  bool Editable() const { return editable_; }
  void SetEditable(bool on) { editable_ = on; }
  // Selects the row and opens the in-place editor on a data cell; false when
  // it may not be edited.
  bool EditCell(int col, int row);
  // The open in-place editor, nullptr when none is open.
  QLineEdit* Editor() const { return editor_; }

  // The menu shown on a right click (after the row under the mouse is selected).
  void SetPopupMenu(QMenu* menu) { popup_ = menu; }
  QMenu* PopupMenu() const { return popup_; }

  // ---- Events
  std::function<void(int col, int row, QString& text)> OnGetDisplText;
  // A header was clicked; clearing `do_sort` stops the grid sorting itself.
  std::function<void(int col, bool& do_sort)> OnCanSort;
  // Raised after the grid sorted itself on a header click.
  std::function<void(int col)> OnClickSort;
  // The user moves the selection; clearing `allow` keeps it.
  std::function<void(int old_row, int new_row, bool& allow)> OnRowChanging;
  std::function<void(int col, int row)> OnDblClickCell;
  std::function<void(int col, int row, bool& can_edit)> OnCanEditCell;
  std::function<void(int col, int row, TCellLook& look)> OnGetCellColor;
  // The user ticked or unticked a check box.
  std::function<void(int col, int row, bool checked)> OnCheckBoxClick;
  // The in-place editor wrote a new text into a cell.
  std::function<void(int col, int row)> OnCellEdited;

  // ---- Printing
  TGridPrintSettings& PrintSettings() { return print_settings_; }
  // The visible columns and every row's display text, as printed.
  virtual TGridTable PrintTable();
  // Prints on `printer` (orientation from the settings); answers the pages.
  int Print(QPrinter& printer);
  // Prints on a painter active on any paint device; see PrintGridTable.
  int PrintTo(QPainter& painter, const QRectF& page, const std::function<bool()>& new_page);

  // ---- Geometry (viewport coordinates)
  // The rectangle of a cell in view, empty when it is not shown.
  QRect CellRect(int col, int row) const;
  // The cell at a point: false when there is none.
  bool CellAt(const QPoint& pos, int& col, int& row) const;
  // The first data row in view and how many fit fully.
  int TopRow() const { return 1 + TopDataRow(); }
  int VisibleRowCount() const;
  // Scrolls so that data row `row` is in view.
  void ScrollInView(int row);

 protected:
  // ---- Data rows, as the data-aware grid reads them (index 0 is row 1)
  virtual int DataRows() const { return static_cast<int>(rows_.size()); }
  virtual QString DataCell(int col, int index) const;
  // -1 without check box, 0 unticked, 1 ticked.
  virtual int DataCheck(int col, int index) const;
  virtual int TopDataRow() const { return top_; }
  virtual void ScrollDataTo(int index);
  // The selected data row, -1 for none.
  virtual int CurrentDataRow() const { return current_; }
  // Selects data row `index` (user or code); false when it did not move.
  virtual bool MoveToDataRow(int index);
  // The user clicked a check box of a data cell that may be edited.
  virtual void ToggleDataCheck(int col, int index);
  // The in-place editor's text for a data cell.
  virtual void WriteDataCell(int col, int index, const QString& text);
  // The number of data rows that fit the view changed.
  virtual void VisibleRowsChanged(int /*rows*/) {}
  // Whether the grid may sort itself (the data-aware grid in page mode cannot).
  virtual bool CanSortItself() const { return true; }
  // Whether a data row cut by the footer or the bottom edge is painted.
  virtual bool ShowsPartialRow() const { return true; }
  // A data cell as printed: its display text through OnGetDisplText.
  TPrintCell MakePrintCell(int col, int row, const QString& raw, int check) const;
  // The visible columns as printed.
  std::vector<TPrintColumn> PrintColumns() const;
  // Repaint after the rows changed; scroll bars follow.
  void RowsChanged();

  // The header and footer cells stay with the grid in every mode.
  QStringList header_;
  QStringList footer_;

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void changeEvent(QEvent* event) override;

 private:
  // Selects rows as the user does, for a screen reader's "select row".
  friend class TGridAccessible;

  struct TRow {
    QStringList cells;
    std::vector<signed char> checks;  // per column: -1, 0, 1
  };

  int CheckState(int col, int row) const;
  void SetCheckState(int col, int row, int state);
  void PaintCell(QPainter& p, int col, int row, const QRect& rect, bool selected, bool hovered);
  void DrawText(QPainter& p, const QString& text, const QRect& rect, Qt::Alignment align, const QFont& font,
                const QColor& color, bool html_colours);
  QTextDocument* HtmlDocument(const QString& html, const QFont& font, bool colours);
  void UpdateScrollBars();
  int HeaderHeight() const { return row_height_; }
  int FooterHeight() const { return floating_footer_ ? row_height_ : 0; }
  int ColumnLeft(int col) const;  // in content coordinates; -1 for hidden
  int ContentWidth() const;
  bool UserMoveTo(int row);
  void HeaderClicked(int col);
  void CommitEditor();
  void CloseEditor();
  bool CanEdit(int col, int row) const;
  QRect CheckBoxRect(const QRect& cell, bool alone) const;
  // Where a pop-up menu opened from the keyboard appears (widget
  // coordinates): below the selected row's current cell when in view.
  QPoint KeyboardMenuPoint() const;
  TRow NewRow() const;

  std::vector<TGridColumn> columns_;
  std::vector<TRow> rows_;
  bool floating_footer_ = false;
  int row_height_ = 22;
  bool row_height_set_ = false;
  bool hover_highlight_ = true;
  bool show_sort_indicator_ = true;
  bool sort_on_click_ = true;
  bool editable_ = false;
  int current_ = -1;  // string grid's selected data index
  int top_ = 0;       // string grid's first data index in view
  int col_ = 1;
  int hover_row_ = -1;
  int pressed_header_ = -1;
  int sort_column_ = -1;
  TSortDirection sort_direction_ = TSortDirection::Ascending;
  bool syncing_scroll_ = false;
  QPointer<QMenu> popup_;
  QLineEdit* editor_ = nullptr;
  int edit_col_ = -1, edit_row_ = -1;
  bool closing_editor_ = false;
  TGridPrintSettings print_settings_;
  QHash<QString, QSharedPointer<QTextDocument>> html_cache_;
};

}  // namespace fyn
