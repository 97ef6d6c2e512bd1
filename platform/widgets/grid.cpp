/*
 * A hand-drawn text grid on a QAbstractScrollArea viewport: row 0 is the header, rows 1 and up are
 * the data rows held in rows_, and a floating footer, when on, is pinned to the viewport's bottom.
 * The selection is stored as a data index (current_) and turned into a grid row by Row. The first
 * data row in view (top_) is kept in step with the vertical scroll bar, while the horizontal bar's
 * value shifts columns directly. Every change of shape goes through RowsChanged, which closes an
 * open editor, resyncs the scroll bars, repaints and notifies accessibility. The program hooks in
 * through the On... handlers; those fired by user actions mostly run under RunGuarded.
 */
#include "widgets/grid.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <algorithm>

#include "widgets/formats.h"
#include "widgets/gridaccess.h"
#include "widgets/html.h"
#include "widgets/question.h"
#include "widgets/styler.h"

namespace fyn {
namespace {

// Horizontal inset, in pixels, between a cell's edge and its text or a left-placed check box.
constexpr int kPad = 4;

// The in-place editor: Return commits, Escape gives up.
class TCellEditor : public QLineEdit {
 public:
  explicit TCellEditor(QWidget* parent) : QLineEdit(parent) {}
  // Set by EditCell to close the editor without committing; when it is unset, Escape falls through
  // to QLineEdit.
  std::function<void()> on_escape;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && on_escape) {
      on_escape();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
};

// Empty cells first, then the texts ignoring case.
int CompareTexts(const QString& a, const QString& b) {
  // An empty cell sorts before any non-empty one, so ascending puts blanks first and descending
  // puts them last.
  if (a.isEmpty() != b.isEmpty()) return a.isEmpty() ? -1 : 1;
  return QString::compare(a, b, Qt::CaseInsensitive);
}

// Numeric when both texts read as amounts, so "9" comes before "10" (9 < 10); if either fails to
// read, both are compared as text, where "10" would come first.
int CompareCells(const QString& a, const QString& b) {
  double x = 0, y = 0;
  const bool xa = TryReadAmount(a, x), yb = TryReadAmount(b, y);
  if (xa && yb) return x < y ? -1 : x > y ? 1 : 0;
  return CompareTexts(a, b);
}

}  // namespace

TStringGrid::TStringGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  InstallGridAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setSingleStep(1);
  // The default row height is the font's line height plus 8; changeEvent recomputes it on a font
  // change unless SetDefaultRowHeight fixed it.
  row_height_ = QFontMetrics(font()).height() + 8;
  SetColCount(5);
  SetRowCount(5);
}

TStringGrid::~TStringGrid() = default;

// A blank data row as wide as the grid, with every check slot at -1, meaning no check box.
TStringGrid::TRow TStringGrid::NewRow() const {
  TRow row;
  for (int i = 0; i < ColCount(); ++i) row.cells.append(QString());
  row.checks.assign(columns_.size(), -1);
  return row;
}

// ---- Shape

void TStringGrid::SetColCount(int count) {
  // Header and footer are first padded and then cut to `count`, so they grow or shrink with the
  // columns. Each data row's cells and check slots follow the same way, and the current column is
  // clamped to the last one (0 when there are none).
  count = std::max(0, count);
  columns_.resize(count);
  while (header_.size() < count) header_.append(QString());
  while (footer_.size() < count) footer_.append(QString());
  header_ = header_.mid(0, count);
  footer_ = footer_.mid(0, count);
  for (TRow& r : rows_) {
    while (r.cells.size() < count) r.cells.append(QString());
    r.cells = r.cells.mid(0, count);
    r.checks.resize(count, -1);
  }
  if (col_ >= count) col_ = std::max(0, count - 1);
  RowsChanged();
}

void TStringGrid::SetRowCount(int count) {
  // `count` includes the header row and, when the footer floats, the footer row; only the rest are
  // data rows. With count 5 and a floating footer, 5 - 1 - 1 = 3 data rows. Counts below that
  // floor give none.
  const int data = std::max(0, count - 1 - (floating_footer_ ? 1 : 0));
  const int old = static_cast<int>(rows_.size());
  if (data < old) {
    rows_.resize(data);
  } else {
    for (int i = old; i < data; ++i) rows_.push_back(NewRow());
  }
  // A selection past the new end moves to the last data row, or to -1 (nothing selected) when no
  // data rows remain.
  if (current_ >= data) current_ = data - 1;
  RowsChanged();
}

void TStringGrid::SetFloatingFooter(bool on) {
  // Changes the meaning of later SetRowCount counts, but does not add or remove data rows itself.
  floating_footer_ = on;
  RowsChanged();
}

void TStringGrid::InsertRows(int row, int count) {
  // `row` is a grid row, so 1 inserts before the first data row and DataRows()+1 appends. A
  // selection at or after the insertion point shifts down by `count` so it stays on the same row.
  if (count <= 0 || row < 1 || row > 1 + static_cast<int>(rows_.size())) return;
  const int at = row - 1;
  rows_.insert(rows_.begin() + at, count, NewRow());
  if (current_ >= at) current_ += count;
  RowsChanged();
}

void TStringGrid::RemoveRows(int row, int count) {
  const int at = row - 1;
  if (count <= 0 || at < 0 || at >= static_cast<int>(rows_.size())) return;
  // A count running past the end is cut to the rows that exist.
  count = std::min(count, static_cast<int>(rows_.size()) - at);
  rows_.erase(rows_.begin() + at, rows_.begin() + at + count);
  // A selection below the removed block moves up by `count`. A selection inside the block lands on
  // the row that took its place, on the new last row when the block was at the end, or on -1 when
  // the grid is now empty.
  if (current_ >= at + count) {
    current_ -= count;
  } else if (current_ >= at) {
    current_ = std::min(at, static_cast<int>(rows_.size()) - 1);
  }
  RowsChanged();
}

void TStringGrid::RowsChanged() {
  // An open editor is closed without committing, since its row may have moved or gone.
  if (editor_) CloseEditor();
  UpdateScrollBars();
  viewport()->update();
  NotifyGridRowsChanged(this);
}

// ---- Cells

QString TStringGrid::DataCell(int col, int index) const {
  // `index` is 0-based into rows_. Out of range gives an empty text; a column past the row's cells
  // also gives an empty text through QList::value.
  if (index < 0 || index >= static_cast<int>(rows_.size())) return QString();
  return rows_[index].cells.value(col);
}

// Check state of a data cell: -1 no box, 0 unchecked, 1 checked; -1 as well for any index out of
// range.
int TStringGrid::DataCheck(int col, int index) const {
  if (index < 0 || index >= static_cast<int>(rows_.size()) || col < 0 || col >= ColCount()) return -1;
  return rows_[index].checks[col];
}

QString TStringGrid::Cells(int col, int row) const {
  if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return QString();
  if (row == 0) return header_.value(col);
  // The footer takes precedence over the data rows for the row FooterRow names; any other row from
  // 1 up reads the data cell at row - 1.
  if (row == FooterRow()) return footer_.value(col);
  return DataCell(col, row - 1);
}

void TStringGrid::SetCells(int col, int row, const QString& text) {
  if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return;
  if (row == 0) {
    header_[col] = text;
  } else if (row == FooterRow()) {
    footer_[col] = text;
  } else if (row - 1 < static_cast<int>(rows_.size())) {
    rows_[row - 1].cells[col] = text;
  } else {
    return;
  }
  viewport()->update();
}

QString TStringGrid::DisplayText(int col, int row) const {
  QString text = Cells(col, row);
  // OnGetDisplText may rewrite the stored text for display only (for example into money HTML); the
  // cell itself keeps the raw text.
  if (OnGetDisplText && col >= 0 && col < ColCount() && row >= 0 && row < RowCount()) {
    OnGetDisplText(col, row, text);
  }
  return text;
}

// Header and footer rows never carry check boxes.
int TStringGrid::CheckState(int col, int row) const { return IsDataRow(row) ? DataCheck(col, row - 1) : -1; }

void TStringGrid::SetCheckState(int col, int row, int state) {
  const int at = row - 1;
  if (col < 0 || col >= ColCount() || at < 0 || at >= static_cast<int>(rows_.size())) return;
  // Any `state` is stored as given; the painter and click code treat only -1, 0 and 1 as
  // meaningful.
  rows_[at].checks[col] = static_cast<signed char>(state);
  viewport()->update();
}

void TStringGrid::AddCheckBox(int col, int row, bool checked) { SetCheckState(col, row, checked ? 1 : 0); }
void TStringGrid::RemoveCheckBox(int col, int row) { SetCheckState(col, row, -1); }

void TStringGrid::SetCheckBoxState(int col, int row, bool checked) {
  // Only changes a box that already exists; it never adds one.
  if (HasCheckBox(col, row)) SetCheckState(col, row, checked ? 1 : 0);
}

// ---- Columns and look

void TStringGrid::SetColWidths(int col, int width) {
  columns_.at(col).width = std::max(0, width);
  RowsChanged();
}

void TStringGrid::HideColumn(int col) {
  columns_.at(col).hidden = true;
  RowsChanged();
}

void TStringGrid::UnHideColumn(int col) {
  columns_.at(col).hidden = false;
  RowsChanged();
}

void TStringGrid::SetColumnAlignment(int col, Qt::Alignment alignment) {
  // Only the horizontal part is kept; cells always centre their text vertically.
  columns_.at(col).alignment = alignment & Qt::AlignHorizontal_Mask;
  viewport()->update();
}

void TStringGrid::SetColumnBold(int col, bool bold) {
  columns_.at(col).bold = bold;
  viewport()->update();
}

void TStringGrid::AutoSizeColumn(int col, int padding) {
  if (col < 0 || col >= ColCount() || columns_[col].hidden) return;
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics plain_fm(font()), bold_fm(bold);
  auto measure = [&](int row, const QFontMetrics& fm) {
    QString text = DisplayText(col, row);
    // HTML cells are measured by their plain text, since the markup itself is never drawn.
    if (LooksLikeHtml(text)) text = HtmlToPlainText(text);
    int w = fm.horizontalAdvance(text);
    // 18 pixels leave room for the check box and its gap in front of the text.
    if (IsDataRow(row) && DataCheck(col, row - 1) >= 0) w += 18;
    return w;
  };
  // The header is measured bold, plus 16 pixels when it shows the sort triangle, matching the
  // space PaintCell reserves for it.
  int width = measure(0, bold_fm) + (col == sort_column_ && show_sort_indicator_ ? 16 : 0);
  if (floating_footer_) width = std::max(width, measure(FooterRow(), bold_fm));
  // Data cells are measured in the column's own weight, so a bold column is sized for bold text.
  const QFontMetrics& data_fm = columns_[col].bold ? bold_fm : plain_fm;
  const bool all = CanSortItself();  // rows held in the grid; otherwise the rows in view
  const int first = all ? 0 : TopDataRow();
  // When the grid cannot sort itself, only the rows currently on screen are measured, from
  // TopDataRow up to one screenful or the last data row.
  const int last = all ? DataRows() : std::min(DataRows(), TopDataRow() + VisibleRowCount());
  for (int index = first; index < last; ++index) width = std::max(width, measure(index + 1, data_fm));
  columns_[col].width = width + padding;
  RowsChanged();
}

void TStringGrid::AutoSizeColumns(int padding) {
  for (int c = 0; c < ColCount(); ++c) AutoSizeColumn(c, padding);
}

void TStringGrid::SetDefaultRowHeight(int height) {
  // At least 8 pixels. Marking the height as set keeps later font changes from resetting it.
  row_height_ = std::max(8, height);
  row_height_set_ = true;
  RowsChanged();
  VisibleRowsChanged(VisibleRowCount());
}

void TStringGrid::SetHoverHighlight(bool on) {
  hover_highlight_ = on;
  viewport()->update();
}

void TStringGrid::SetShowSortIndicator(bool on) {
  show_sort_indicator_ = on;
  viewport()->update();
}

// ---- Selection

int TStringGrid::Row() const {
  // CurrentDataRow is a 0-based index; -1 means nothing is selected and maps to grid row -1.
  const int index = CurrentDataRow();
  return index >= 0 ? index + 1 : -1;
}

void TStringGrid::SetRow(int row) {
  // Unlike UserMoveTo, this programmatic move skips OnRowChanging and cannot be vetoed, but it
  // still tells accessibility about the new current cell.
  if (IsDataRow(row) && MoveToDataRow(row - 1)) NotifyGridCurrentCell(this);
}

bool TStringGrid::MoveToDataRow(int index) {
  // Moves the selection and scrolls it into view without firing any handler; false for an index
  // outside the data rows.
  if (index < 0 || index >= static_cast<int>(rows_.size())) return false;
  current_ = index;
  ScrollInView(index + 1);
  viewport()->update();
  return true;
}

bool TStringGrid::UserMoveTo(int row) {
  if (!IsDataRow(row)) return false;
  // Re-selecting the current row succeeds without asking OnRowChanging or notifying anyone.
  if (row == Row()) return true;
  bool allow = true;
  if (OnRowChanging) {
    // OnRowChanging gets the old and new grid rows and may clear `allow` to veto the move; if the
    // guarded call itself fails, the move is refused too.
    if (!RunGuarded([&] { OnRowChanging(Row(), row, allow); })) return false;
  }
  if (!allow) return false;
  bool moved = false;
  RunGuarded([&] { moved = MoveToDataRow(row - 1); });
  viewport()->update();
  if (moved) NotifyGridCurrentCell(this);
  return moved;
}

// ---- Sorting

void TStringGrid::SetSortIndicator(int col, TSortDirection direction) {
  // Only records and draws the indicator; it does not reorder rows.
  sort_column_ = col;
  sort_direction_ = direction;
  viewport()->update();
}

void TStringGrid::SortByColumn(int col, TSortDirection direction) {
  SetSortIndicator(col, direction);
  // The indicator is updated even when the grid will not sort, so a program that sorts its own
  // rows can still show the state.
  if (!CanSortItself() || col < 0 || col >= ColCount()) return;
  const bool down = direction == TSortDirection::Descending;
  const bool as_text = columns_[col].sort_as_text;
  // A stable sort keeps rows that compare equal in their previous order, so sorting by a second
  // column keeps the first column's order within ties. Columns marked sort_as_text never compare
  // as numbers.
  std::stable_sort(rows_.begin(), rows_.end(), [col, down, as_text](const TRow& a, const TRow& b) {
    const int c = as_text ? CompareTexts(a.cells.value(col), b.cells.value(col))
                          : CompareCells(a.cells.value(col), b.cells.value(col));
    return down ? c > 0 : c < 0;
  });
  RowsChanged();
}

void TStringGrid::Sort() {
  // Repeats the last sort, for example after new rows were filled in; it does nothing until a sort
  // column is set.
  if (sort_column_ >= 0) SortByColumn(sort_column_, sort_direction_);
}

void TStringGrid::HeaderClicked(int col) {
  if (col < 0 || col >= ColCount() || columns_[col].hidden) return;
  // OnCanSort gets the default (sorting enabled and the grid can sort itself) and may turn it on
  // or off. A failing handler cancels the click.
  bool do_sort = sort_on_click_ && CanSortItself();
  if (OnCanSort && !RunGuarded([&] { OnCanSort(col, do_sort); })) return;
  if (!do_sort) return;
  // The first click on a column sorts ascending. Each further click on the same column flips the
  // direction: ascending to descending and back.
  const TSortDirection direction = col == sort_column_ && sort_direction_ == TSortDirection::Ascending
                                       ? TSortDirection::Descending
                                       : TSortDirection::Ascending;
  SortByColumn(col, direction);
  if (OnClickSort) RunGuarded([&] { OnClickSort(col); });
}

// ---- Editing

bool TStringGrid::CanEdit(int col, int row) const {
  // Only visible data cells of an editable grid can be edited. OnCanEditCell may refuse a cell but
  // not allow one the grid itself refuses.
  if (!editable_ || !IsDataRow(row) || col < 0 || col >= ColCount() || columns_[col].hidden) return false;
  bool can = true;
  if (OnCanEditCell) OnCanEditCell(col, row, can);
  return can;
}

bool TStringGrid::EditCell(int col, int row) {
  // Cells with a check box are toggled, never edited as text.
  if (!CanEdit(col, row) || HasCheckBox(col, row)) return false;
  if (editor_) CloseEditor();
  if (Row() != row) SetRow(row);
  // Moving to the row goes through SetRow. If the selection still differs afterwards, the edit is
  // dropped.
  if (Row() != row) return false;
  ScrollInView(row);
  const QRect rect = CellRect(col, row);
  // An empty rect means the cell is not on screen (a hidden or zero-width column, or a row cut off
  // at the bottom), so there is nowhere to put the editor.
  if (rect.isEmpty()) return false;
  auto* editor = new TCellEditor(viewport());
  editor_ = editor;
  edit_col_ = col;
  edit_row_ = row;
  editor->setFrame(false);
  // The editor starts from the raw cell text, not the display text.
  editor->setText(Cells(col, row));
  editor->setAlignment(columns_[col].alignment | Qt::AlignVCenter);
  // Inset by one pixel so the grid lines stay visible around the editor.
  editor->setGeometry(rect.adjusted(1, 1, -1, -1));
  editor->on_escape = [this] { CloseEditor(); };
  // editingFinished fires on Return and also when the editor loses focus, so clicking elsewhere
  // commits too.
  connect(editor, &QLineEdit::editingFinished, this, [this] { CommitEditor(); });
  editor->show();
  editor->setFocus();
  editor->selectAll();
  return true;
}

void TStringGrid::CommitEditor() {
  // closing_editor_ stops a commit that fires while CloseEditor is already hiding the editor.
  if (!editor_ || closing_editor_) return;
  const int col = edit_col_, row = edit_row_;
  // The text is read before CloseEditor, which drops the editor pointer. Comparing with the raw
  // cell means that an unchanged edit neither writes nor fires OnCellEdited.
  const QString text = editor_->text();
  const bool changed = text != Cells(col, row);
  CloseEditor();
  if (!changed) return;
  RunGuarded([&] {
    WriteDataCell(col, row - 1, text);
    if (OnCellEdited) OnCellEdited(col, row);
  });
  viewport()->update();
}

void TStringGrid::CloseEditor() {
  if (!editor_ || closing_editor_) return;
  // editor_ is cleared before hide: hiding the focused editor can emit editingFinished, and the
  // guards in CommitEditor then find no editor.
  closing_editor_ = true;
  QLineEdit* editor = editor_;
  editor_ = nullptr;
  const bool had_focus = editor->hasFocus();
  editor->hide();
  // deleteLater rather than delete, because this can run inside the editor's own key handler or
  // signal.
  editor->deleteLater();
  closing_editor_ = false;
  // Focus returns to the grid only if the editor had it, so a click that moved focus elsewhere is
  // left alone.
  if (had_focus) setFocus();
}

// Every committed edit goes through here, with `index` 0-based; it writes the cell at grid row
// index + 1.
void TStringGrid::WriteDataCell(int col, int index, const QString& text) { SetCells(col, index + 1, text); }

void TStringGrid::ToggleDataCheck(int col, int index) {
  const int row = index + 1;
  // Flips the current state; OnCheckBoxClick then receives the grid row and the new state.
  const bool checked = !CheckBoxState(col, row);
  SetCheckBoxState(col, row, checked);
  if (OnCheckBoxClick) OnCheckBoxClick(col, row, checked);
}

// ---- Geometry

int TStringGrid::ColumnLeft(int col) const {
  // Hidden columns have no position (-1). Any other column's left edge is the sum of the widths of
  // the visible columns before it, ignoring scrolling.
  if (columns_.at(col).hidden) return -1;
  int x = 0;
  for (int c = 0; c < col; ++c) {
    if (!columns_[c].hidden) x += columns_[c].width;
  }
  return x;
}

int TStringGrid::ContentWidth() const {
  int w = 0;
  for (const TGridColumn& c : columns_) {
    if (!c.hidden) w += c.width;
  }
  return w;
}

int TStringGrid::VisibleRowCount() const {
  // Counts only whole rows between the header and the footer; a partial row at the bottom is not
  // counted.
  return std::max(0, (viewport()->height() - HeaderHeight() - FooterHeight()) / row_height_);
}

QRect TStringGrid::CellRect(int col, int row) const {
  if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return QRect();
  const int left = ColumnLeft(col);
  if (left < 0 || columns_[col].width == 0) return QRect();
  // Cell rects are in viewport coordinates: the horizontal scroll value shifts every column, while
  // header and footer stay fixed vertically.
  const int x = left - horizontalScrollBar()->value();
  const int vh = viewport()->height();
  int y;
  if (row == 0) {
    y = 0;
  } else if (row == FooterRow()) {
    // The footer's y is FooterHeight above the viewport's bottom, so it stays pinned to the bottom
    // however few data rows there are.
    y = vh - FooterHeight();
  } else {
    const int i = row - 1 - TopDataRow();
    if (i < 0) return QRect();
    // Data rows are stacked below the header from TopDataRow. With a header of 24, rows of 24 and
    // top 10, grid row 13 (index 12) is slot 2 at y = 24 + 48 = 72. Rows above the top, below the
    // footer band, or cut off when partial rows are not shown give an empty rect.
    y = HeaderHeight() + i * row_height_;
    const int bottom = vh - FooterHeight();
    if (y >= bottom || (!ShowsPartialRow() && y + row_height_ > bottom)) return QRect();
  }
  return QRect(x, y, columns_[col].width, row_height_);
}

bool TStringGrid::CellAt(const QPoint& pos, int& col, int& row) const {
  const int vh = viewport()->height();
  if (pos.y() < 0 || pos.y() >= vh) return false;
  // The header band is tested first, then the footer band when it floats, then the data rows, so
  // the fixed bands win over data rows drawn beneath them.
  if (pos.y() < HeaderHeight()) {
    row = 0;
  } else if (floating_footer_ && pos.y() >= vh - FooterHeight()) {
    row = FooterRow();
  } else {
    const int i = (pos.y() - HeaderHeight()) / row_height_;
    if (!ShowsPartialRow() && i >= VisibleRowCount()) return false;
    row = 1 + TopDataRow() + i;
    if (!IsDataRow(row)) return false;
  }
  // Columns are matched in content coordinates, so the horizontal scroll value is added back
  // before walking the visible widths.
  const int x = pos.x() + horizontalScrollBar()->value();
  int left = 0;
  for (int c = 0; c < ColCount(); ++c) {
    if (columns_[c].hidden) continue;
    if (x >= left && x < left + columns_[c].width) {
      col = c;
      return true;
    }
    left += columns_[c].width;
  }
  return false;
}

void TStringGrid::ScrollInView(int row) {
  if (!IsDataRow(row)) return;
  const int index = row - 1;
  // Scrolls as little as possible. With 10 rows visible and top 0, index 12 scrolls to top 3,
  // making it the last row shown. A row already in view does not scroll.
  const int visible = std::max(1, VisibleRowCount());
  const int top = TopDataRow();
  if (index < top) {
    ScrollDataTo(index);
  } else if (index >= top + visible) {
    ScrollDataTo(index - visible + 1);
  }
}

void TStringGrid::ScrollDataTo(int index) {
  // The top row is clamped so the last page stays full: with 50 data rows and 10 visible, top can
  // be at most 40.
  const int max_top = std::max(0, DataRows() - VisibleRowCount());
  top_ = std::clamp(index, 0, max_top);
  UpdateScrollBars();
  viewport()->update();
}

void TStringGrid::UpdateScrollBars() {
  // Setting the bar's value calls scrollContentsBy; the flag stops that call from feeding the
  // value back into ScrollDataTo.
  syncing_scroll_ = true;
  const int visible = VisibleRowCount();
  QScrollBar* v = verticalScrollBar();
  v->setRange(0, std::max(0, DataRows() - visible));
  v->setPageStep(std::max(1, visible));
  v->setValue(TopDataRow());
  QScrollBar* h = horizontalScrollBar();
  // The horizontal range is the columns' total width less the viewport's width; it is 0 when
  // everything fits.
  h->setRange(0, std::max(0, ContentWidth() - viewport()->width()));
  h->setPageStep(std::max(1, viewport()->width()));
  h->setSingleStep(20);
  syncing_scroll_ = false;
}

void TStringGrid::scrollContentsBy(int, int dy) {
  // An open editor is closed, not moved, on any scroll, since its geometry was fixed when it
  // opened.
  if (editor_) CloseEditor();
  // Only vertical scrolling changes top_. Horizontal scrolling just repaints, because painting
  // reads the bar's value directly.
  if (dy != 0 && !syncing_scroll_) {
    const int value = verticalScrollBar()->value();
    RunGuarded([&] { ScrollDataTo(value); });
  }
  viewport()->update();
}

// ---- Painting

QTextDocument* TStringGrid::HtmlDocument(const QString& html, const QFont& font, bool colours) {
  // The key combines the font, a separator character that also records the colour flag, and the
  // HTML, so the same markup is cached apart for each font and colour mode.
  const QString key = font.key() + QChar(colours ? 0x1F : 0x1E) + html;
  auto it = html_cache_.find(key);
  if (it != html_cache_.end()) return it->data();
  // Past 4000 entries the whole cache is dropped rather than trimmed. The pointer returned is
  // owned by the cache and may not outlive the next call.
  if (html_cache_.size() > 4000) html_cache_.clear();
  auto doc = QSharedPointer<QTextDocument>::create();
  doc->setDefaultFont(font);
  doc->setDocumentMargin(0);
  doc->setHtml(HtmlToRichText(html, colours));
  html_cache_.insert(key, doc);
  return doc.data();
}

void TStringGrid::DrawText(QPainter& p, const QString& text, const QRect& rect, Qt::Alignment align,
                           const QFont& font, const QColor& color, bool html_colours) {
  if (text.isEmpty()) return;
  const QRect inner = rect.adjusted(kPad, 0, -kPad, 0);
  // HTML cells take their alignment from the markup itself (for example a right-aligned
  // paragraph); `align` applies only to plain text.
  if (LooksLikeHtml(text)) {
    QTextDocument* doc = HtmlDocument(text, font, html_colours);
    doc->setTextWidth(inner.width());
    const qreal h = doc->size().height();
    p.save();
    p.setClipRect(rect);
    // Centres the laid-out document vertically in the cell; the clip keeps taller content from
    // spilling into neighbouring cells.
    p.translate(inner.left(), inner.top() + (inner.height() - h) / 2.0);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = palette();
    ctx.palette.setColor(QPalette::Text, color);
    doc->documentLayout()->draw(&p, ctx);
    p.restore();
    return;
  }
  p.setFont(font);
  p.setPen(color);
  p.drawText(inner, static_cast<int>((align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine),
             text);
}

QRect TStringGrid::CheckBoxRect(const QRect& cell, bool alone) const {
  // Up to 14 pixels, less on short rows (a 16-pixel row gives 12). A box alone in its cell is
  // centred; a box beside text sits at the left inset.
  const int size = std::min(14, cell.height() - 4);
  const int x = alone ? cell.center().x() - size / 2 : cell.left() + kPad;
  return QRect(x, cell.center().y() - size / 2 + 1, size, size);
}

void TStringGrid::PaintCell(QPainter& p, int col, int row, const QRect& rect, bool selected, bool hovered) {
  const TStyleColors& sc = StyleColors(StyleOf(this));
  const bool header = row == 0;
  const bool footer = row == FooterRow();
  const TGridColumn& column = columns_[col];
  QFont f = font();
  QColor text_color;
  if (header || footer) {
    QLinearGradient g(rect.topLeft(), rect.bottomLeft());
    g.setColorAt(0, header ? sc.headerTop : sc.footerTop);
    g.setColorAt(1, header ? sc.headerBottom : sc.footerBottom);
    p.fillRect(rect, g);
    f.setBold(true);
    text_color = header ? sc.headerText : sc.footerText;
  } else {
    TCellLook look;
    look.bold = column.bold;
    if (OnGetCellColor) OnGetCellColor(col, row, look);
    // Colour precedence: a background from OnGetCellColor, then the selection gradient, then
    // hover, then the plain grid background.
    if (look.background.isValid()) {
      p.fillRect(rect, look.background);
    } else if (selected) {
      QLinearGradient g(rect.topLeft(), rect.bottomLeft());
      g.setColorAt(0, sc.selectionTop);
      g.setColorAt(1, sc.selectionBottom);
      p.fillRect(rect, g);
    } else if (hovered) {
      p.fillRect(rect, sc.hover);
    } else {
      p.fillRect(rect, sc.gridBack);
    }
    f.setBold(look.bold);
    // A handler's text colour wins. The selection's text colour applies only when the handler set
    // no background, so custom backgrounds keep the normal text colour.
    text_color = look.text.isValid() ? look.text : selected && !look.background.isValid() ? sc.selectionText : sc.gridText;
  }

  QRect text_rect = rect;
  QString text = DisplayText(col, row);
  // The program's red amounts are too dark to read on a dark header or
  // footer band (Obsidian): there they are drawn in a lighter red.
  if ((header || footer) && (header ? sc.headerBottom : sc.footerBottom).lightness() < 128)
    text.replace(QStringLiteral("#FF0000"), QStringLiteral("#FFA0A0"), Qt::CaseInsensitive);
  const int check = header || footer ? -1 : DataCheck(col, row - 1);
  if (check >= 0) {
    QStyleOptionButton opt;
    opt.initFrom(this);
    // A cell with no text gets a centred box; otherwise the box goes at the left and the text
    // starts 2 pixels after it.
    opt.rect = CheckBoxRect(rect, text.isEmpty());
    opt.state = QStyle::State_Enabled | (check == 1 ? QStyle::State_On : QStyle::State_Off);
    // The box keeps a fixed white face, black mark and grey outline, whatever the style's colours
    // are.
    opt.palette.setColor(QPalette::Base, Qt::white);
    opt.palette.setColor(QPalette::Text, Qt::black);
    opt.palette.setColor(QPalette::Window, QColor(0xC8, 0xC8, 0xC8));  // the box's outline
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p, this);
    text_rect.setLeft(opt.rect.right() + 2);
  }
  Qt::Alignment align = column.alignment;
  if (header) {
    // Headers are left-aligned unless the column is right-aligned or centred; then the header
    // follows the column.
    align = Qt::AlignLeft;
    if ((column.alignment & Qt::AlignRight) || (column.alignment & Qt::AlignHCenter)) align = column.alignment;
  }
  if (header && show_sort_indicator_ && col == sort_column_) {
    // A small triangle at the right: pointing up ascending, down descending.
    const int cx = rect.right() - 9, cy = rect.center().y();
    QPolygon tri;
    if (sort_direction_ == TSortDirection::Ascending) {
      tri << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
    } else {
      tri << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(sc.headerText);
    p.drawPolygon(tri);
    p.restore();
    // Reserves 16 pixels at the right for the triangle so header text does not run under it.
    text_rect.setRight(rect.right() - 16);
  }
  // Red amounts stay red on light selections; on a dark one every text takes
  // the selection's own light colour, which stays readable.
  const bool dark_selection = selected && !header && !footer && sc.selectionBottom.lightness() < 128;
  // The last argument goes to HtmlToRichText as the colour flag; it is false only for data cells
  // on a dark selection.
  DrawText(p, text, text_rect, align, f, text_color, !dark_selection);

  // Lines: the right edge of each cell and the bottom of each row.
  p.setPen(header || footer ? sc.headerBorder : sc.gridLine);
  p.drawLine(rect.topRight(), rect.bottomRight());
  p.drawLine(rect.bottomLeft(), rect.bottomRight());
  // The footer also gets a top border, separating it from the data rows that scroll under it.
  if (footer) {
    p.setPen(sc.headerBorder);
    p.drawLine(rect.topLeft(), rect.topRight());
  }
}

void TStringGrid::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const TStyleColors& sc = StyleColors(StyleOf(this));
  const int vw = viewport()->width(), vh = viewport()->height();
  p.fillRect(viewport()->rect(), sc.gridBack);
  const int scroll_x = horizontalScrollBar()->value();
  const int content_right = ContentWidth() - scroll_x;
  const int data_bottom = vh - FooterHeight();
  // A grid row, compared with each painted row to mark the selection.
  const int selected = Row();

  auto paint_row = [&](int row, int y) {
    for (int c = 0; c < ColCount(); ++c) {
      const TGridColumn& column = columns_[c];
      if (column.hidden || column.width == 0) continue;
      const int x = ColumnLeft(c) - scroll_x;
      // Columns wholly outside the viewport are skipped.
      if (x >= vw || x + column.width <= 0) continue;
      PaintCell(p, c, row, QRect(x, y, column.width, row_height_), row == selected,
                hover_highlight_ && row == hover_row_ && row != 0 && row != FooterRow());
    }
  };

  // Data rows first, clipped to their band, then header and footer over them.
  p.save();
  // Clipping data rows to the band between header and footer keeps a partial row from drawing into
  // either band.
  p.setClipRect(QRect(0, HeaderHeight(), vw, std::max(0, data_bottom - HeaderHeight())));
  const int top = TopDataRow();
  for (int i = 0;; ++i) {
    const int index = top + i;
    const int y = HeaderHeight() + i * row_height_;
    if (index >= DataRows() || y >= data_bottom) break;
    if (!ShowsPartialRow() && y + row_height_ > data_bottom) break;
    paint_row(index + 1, y);
  }
  p.restore();

  auto band = [&](int y, const QColor& top_color, const QColor& bottom_color) {
    // Fills the strip right of the last column in the header or footer colours, so those bands
    // span the full width; nothing is drawn when the columns reach the viewport's edge.
    if (content_right >= vw) return;
    const QRect rest(std::max(0, content_right), y, vw - std::max(0, content_right), row_height_);
    QLinearGradient g(rest.topLeft(), rest.bottomLeft());
    g.setColorAt(0, top_color);
    g.setColorAt(1, bottom_color);
    p.fillRect(rest, g);
    p.setPen(sc.headerBorder);
    p.drawLine(rest.bottomLeft(), rest.bottomRight());
  };
  paint_row(0, 0);
  band(0, sc.headerTop, sc.headerBottom);
  if (floating_footer_) {
    // The footer is drawn only when it floats; otherwise nothing is drawn for it here.
    paint_row(FooterRow(), vh - FooterHeight());
    band(vh - FooterHeight(), sc.footerTop, sc.footerBottom);
  }
}

void TStringGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Reports the new visible row count before re-clamping, so listeners learn how many rows now
  // fit.
  VisibleRowsChanged(VisibleRowCount());
  // Keep the view filled when it grew past the end.
  ScrollDataTo(TopDataRow());
  UpdateScrollBars();
}

void TStringGrid::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    // Cached documents hold the old default font, so they are dropped; an unfixed row height
    // follows the new font.
    html_cache_.clear();
    if (!row_height_set_) row_height_ = QFontMetrics(font()).height() + 8;
    RowsChanged();
    VisibleRowsChanged(VisibleRowCount());
  }
  QAbstractScrollArea::changeEvent(event);
}

// ---- Mouse and keyboard

void TStringGrid::mousePressEvent(QMouseEvent* event) {
  setFocus();
  int col = -1, row = -1;
  if (!CellAt(event->pos(), col, row)) return;
  if (event->button() != Qt::LeftButton) return;
  if (row == 0) {
    // A header press only records the column; the click happens on release over the same header
    // cell, so dragging off it cancels.
    pressed_header_ = col;
    return;
  }
  if (!IsDataRow(row)) return;
  // A vetoed move also leaves the current column and the check box untouched.
  if (!UserMoveTo(row)) return;
  col_ = col;
  if (HasCheckBox(col, row) || DataCheck(col, row - 1) >= 0) {
    const QRect cell = CellRect(col, row);
    const bool alone = DisplayText(col, row).isEmpty();
    // The hit area is 2 pixels wider than the box on each side. A click elsewhere in the cell only
    // selects it.
    if (CheckBoxRect(cell, alone).adjusted(-2, -2, 2, 2).contains(event->pos()) && CanEdit(col, row)) {
      RunGuarded([&] { ToggleDataCheck(col, row - 1); });
      viewport()->update();
    }
  }
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
  int col = -1, row = -1;
  const int pressed = pressed_header_;
  pressed_header_ = -1;
  if (event->button() == Qt::LeftButton && pressed >= 0 && CellAt(event->pos(), col, row) && row == 0 &&
      col == pressed) {
    HeaderClicked(col);
  }
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  int col = -1, row = -1;
  if (event->button() != Qt::LeftButton || !CellAt(event->pos(), col, row) || !IsDataRow(row)) return;
  // A double-click edits a cell without a check box when it can. Otherwise, or when editing is
  // refused, it goes to OnDblClickCell.
  if (DataCheck(col, row - 1) < 0 && EditCell(col, row)) return;
  if (OnDblClickCell) RunGuarded([&] { OnDblClickCell(col, row); });
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event) {
  int col = -1, row = -1;
  // Only data rows count as hovered; the header, footer and empty space clear the hover.
  const int hover = CellAt(event->pos(), col, row) && IsDataRow(row) ? row : -1;
  if (hover != hover_row_) {
    hover_row_ = hover;
    if (hover_highlight_) viewport()->update();
  }
}

bool TStringGrid::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave && hover_row_ != -1) {
    hover_row_ = -1;
    viewport()->update();
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
  const int rows = DataRowCount();
  const int row = Row();
  // A page step is one row less than a screenful, keeping one row of context.
  const int page = std::max(1, VisibleRowCount() - 1);
  int target = -1;
  switch (event->key()) {
    // With nothing selected, every vertical move key except End goes to the first data row.
    case Qt::Key_Down: target = row < 0 ? 1 : row + 1; break;
    case Qt::Key_Up: target = row < 0 ? 1 : row - 1; break;
    case Qt::Key_PageDown: target = row < 0 ? 1 : std::min(rows, row + page); break;
    case Qt::Key_PageUp: target = row < 0 ? 1 : std::max(1, row - page); break;
    case Qt::Key_Home: target = 1; break;
    case Qt::Key_End: target = rows; break;
    case Qt::Key_Left:
      // Moves to the nearest visible column on the left; with none, the column stays as it is.
      for (int c = col_ - 1; c >= 0; --c) {
        if (!columns_[c].hidden) {
          col_ = c;
          break;
        }
      }
      viewport()->update();
      NotifyGridCurrentCell(this);  // a reader follows the cell along the row
      return;
    case Qt::Key_Right:
      for (int c = col_ + 1; c < ColCount(); ++c) {
        if (!columns_[c].hidden) {
          col_ = c;
          break;
        }
      }
      viewport()->update();
      NotifyGridCurrentCell(this);  // a reader follows the cell along the row
      return;
    case Qt::Key_F2:
      EditCell(col_, row);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // As a double-click on the selected row; a grid that does nothing on
      // a double-click leaves the key to its window (a dialog's default
      // button).
      if (IsDataRow(row) && !editor_) {
        if (DataCheck(col_, row - 1) < 0 && EditCell(col_, row)) return;
        if (OnDblClickCell) {
          RunGuarded([&] { OnDblClickCell(col_, row); });
          return;
        }
      }
      event->ignore();
      return;
    case Qt::Key_Menu:
    case Qt::Key_F10:
      // F10 opens the menu only with Shift alone. Other F10 combinations fall through to the base
      // class.
      if (event->key() == Qt::Key_Menu || event->modifiers() == Qt::ShiftModifier) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, KeyboardMenuPoint(), mapToGlobal(KeyboardMenuPoint()));
        contextMenuEvent(&menu);
        return;
      }
      break;
    case Qt::Key_Space:
      // Space toggles the current cell's box only when it has one and the cell is editable;
      // otherwise the key goes on to the base class.
      if (IsDataRow(row) && DataCheck(col_, row - 1) >= 0 && CanEdit(col_, row)) {
        RunGuarded([&] { ToggleDataCheck(col_, row - 1); });
        viewport()->update();
        return;
      }
      break;
    default:
      break;
  }
  // A move outside the data rows (Up on row 1, or End on an empty grid) is swallowed rather than
  // passed on.
  if (target >= 1 && target <= rows) {
    UserMoveTo(target);
    return;
  }
  if (target != -1) return;
  QAbstractScrollArea::keyPressEvent(event);
}

QPoint TStringGrid::KeyboardMenuPoint() const {
  QRect cell = CellRect(col_, Row());
  // The current column may be hidden: then the row's first cell in view.
  for (int c = 0; c < ColCount() && cell.isEmpty(); ++c) cell = CellRect(c, Row());
  // Just below the cell's bottom-left corner, with x kept at 0 or more; with no cell in view, the
  // top-left of the data area. It is mapped into the grid's own coordinates for mapToGlobal.
  const QPoint at = cell.isEmpty() ? QPoint(0, HeaderHeight()) : QPoint(std::max(0, cell.left()), cell.bottom());
  return viewport()->mapTo(this, at);
}

void TStringGrid::contextMenuEvent(QContextMenuEvent* event) {
  if (!popup_) return;
  int col = -1, row = -1;
  // A right-click on a data row selects it first. If OnRowChanging vetoes the move, the menu still
  // opens for the old row.
  if (event->reason() == QContextMenuEvent::Mouse && CellAt(event->pos(), col, row) && IsDataRow(row)) {
    UserMoveTo(row);
  }
  // From the keyboard the menu opens at the selected row, where the reader's
  // eye (or a magnifier) is, not where the mouse happens to be.
  popup_->exec(event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                           : mapToGlobal(KeyboardMenuPoint()));
}

// ---- Printing

TPrintCell TStringGrid::MakePrintCell(int col, int row, const QString& raw, int check) const {
  QString text = raw;
  // Printed cells get the same OnGetDisplText rewriting as on screen; `html` marks those the
  // printer must render as markup.
  if (OnGetDisplText) OnGetDisplText(col, row, text);
  TPrintCell cell;
  cell.html = LooksLikeHtml(text);
  cell.text = text;
  cell.check = check;
  return cell;
}

std::vector<TPrintColumn> TStringGrid::PrintColumns() const {
  std::vector<TPrintColumn> out;
  for (const TGridColumn& c : columns_) {
    // Hidden and zero-width columns are left out here and in PrintTable's cells alike, so each
    // printed row lines up with these columns.
    if (!c.hidden && c.width > 0) out.push_back(TPrintColumn{c.width, c.alignment, c.bold});
  }
  return out;
}

TGridTable TStringGrid::PrintTable() {
  TGridTable table;
  table.font = font();
  table.columns = PrintColumns();
  auto add_row = [&](int row) {
    QList<TPrintCell> cells;
    for (int c = 0; c < ColCount(); ++c) {
      if (columns_[c].hidden || columns_[c].width == 0) continue;
      cells.append(MakePrintCell(c, row, Cells(c, row), IsDataRow(row) ? DataCheck(c, row - 1) : -1));
    }
    table.rows.append(cells);
  };
  // Every row is printed, header and footer included, not just the rows in view; footer_rows tells
  // the printer that the last row is the footer.
  for (int row = 0; row < RowCount(); ++row) add_row(row);
  table.footer_rows = floating_footer_ ? 1 : 0;
  return table;
}

int TStringGrid::Print(QPrinter& printer) {
  const TGridTable table = PrintTable();
  // Returns whatever PrintGridTable returns, using the grid's own print settings.
  return PrintGridTable(table, print_settings_, printer);
}

int TStringGrid::PrintTo(QPainter& painter, const QRectF& page, const std::function<bool()>& new_page) {
  const TGridTable table = PrintTable();
  return PrintGridTable(table, print_settings_, painter, page, new_page);
}

}  // namespace fyn
