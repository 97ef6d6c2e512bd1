/*
 * A grid that shows dataset fields in its columns, in one of two modes. Outside page mode, LoadAll
 * copies every record into the base grid's cells, and the base grid sorts, edits and scrolls them.
 * In page mode no data rows are stored: the overridden data methods answer from the link's buffer
 * of records, and window_top_ holds the 0-based record number of the buffer's first row. TGridLink
 * routes dataset notifications into reloads or repaints. Scrolling and moving in page mode move
 * the dataset's cursor, and LinkScrolled then places the window again from where the buffer
 * landed.
 */
#include "widgets/datagrid.h"

#include <QScrollBar>

#include <algorithm>

#include "data/dataset.h"
#include "widgets/formats.h"

namespace fyn {

class TDataGrid::TGridLink : public TDataLink {
 public:
  explicit TGridLink(TDataGrid* grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { grid_->LinkActiveChanged(); }
  void DataSetChanged() override { grid_->LinkDataChanged(); }
  void DataSetScrolled(int) override { grid_->LinkScrolled(); }
  void LayoutChanged() override { grid_->LinkDataChanged(); }
  // A changed record or editing state only repaints; the number of rows stays the same.
  void RecordChanged(TField*) override { grid_->viewport()->update(); }
  void EditingChanged() override { grid_->viewport()->update(); }

 private:
  TDataGrid* grid_;
};

TDataGrid::TDataGrid(QWidget* parent) : TStringGrid(parent), link_(std::make_unique<TGridLink>(this)) {
  // Row 0 is the header; data rows follow from 1.
  SetRowCount(1);
  // SetPageMode turns click sorting on only when leaving page mode, so a grid that never enters
  // page mode keeps it off.
  SetSortOnClick(false);
}

TDataGrid::~TDataGrid() { link_->SetDataSource(nullptr); }

TDataSource* TDataGrid::DataSource() const { return link_->DataSource(); }

void TDataGrid::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  LinkActiveChanged();
}

void TDataGrid::SetPageMode(bool on) {
  if (on == page_mode_) return;
  page_mode_ = on;
  // Page mode stores no rows, so there is nothing for a header click to sort.
  SetSortOnClick(!on);
  LinkActiveChanged();
}

void TDataGrid::SetColumnField(int col, const std::string& field_name, const QString& header) {
  Column(col).field_name = field_name;
  SetCells(col, 0, header);
  // Outside page mode every record is read again, so the new column gets its cells.
  if (!page_mode_) LoadAll();
  viewport()->update();
}

void TDataGrid::Reload() {
  if (page_mode_) {
    UpdateWindow();
    RowsChanged();
  } else {
    LoadAll();
  }
}

// ---- Link notifications

void TDataGrid::LinkActiveChanged() {
  window_top_ = 0;
  if (page_mode_) {
    // The grid keeps only the header and the optional footer; DataRows supplies the data row
    // count.
    SetRowCount(1 + (FloatingFooter() ? 1 : 0));  // no stored data rows
    // The buffer holds one record for each visible row, at least one.
    link_->SetBufferCount(std::max(1, VisibleRowCount()));
    UpdateWindow();
    RowsChanged();
  } else {
    // Outside page mode one buffered record is enough, because LoadAll walks the cursor record by
    // record.
    link_->SetBufferCount(1);
    LoadAll();
  }
}

void TDataGrid::LinkDataChanged() {
  if (!page_mode_) return;
  UpdateWindow();
  RowsChanged();
}

void TDataGrid::LinkScrolled() {
  if (!page_mode_) return;
  UpdateWindow();
  RowsChanged();
}

void TDataGrid::UpdateWindow() {
  TDataSet* ds = link_->DataSet();
  if (!link_->Active() || !ds) {
    record_count_ = 0;
    window_top_ = 0;
    window_marks_.clear();
    return;
  }
  int count = ds->RecordCount();
  // OnGetRecordCount may replace the dataset's count before the window is placed.
  if (OnGetRecordCount) OnGetRecordCount(count);
  std::vector<TBookmark> marks;
  const int rows = link_->RecordCount();
  const int saved = link_->ActiveRecord();
  // Each buffered record is made active in turn to collect its bookmark; the active record is set
  // back afterwards.
  for (int i = 0; i < rows; ++i) {
    link_->SetActiveRecord(i);
    marks.push_back(ds->GetBookmark());
  }
  if (rows > 0) link_->SetActiveRecord(saved);
  // Where the window starts: from the active record's number when the dataset
  // knows it; otherwise from how the window moved against the last one (a
  // filtered dataset may not number its rows), or from the ends.
  const int rec_no = ds->RecNo();
  if (rec_no > 0) {
    // The active record's number fixes the window: RecNo 42 with active buffer row 3 gives
    // window_top_ 38, and 42 - 1 - 3 = 38.
    window_top_ = rec_no - 1 - link_->ActiveRecord();
  } else if (ds->State() != TDataSetState::Insert) {
    bool placed = false;
    // Bookmark overlap gives the shift: if the old first record is now at position 2, the window
    // moved up 2; if the new first record was at position 2 in the old window, it moved down 2.
    if (!window_marks_.empty() && !marks.empty()) {
      auto at = std::find(marks.begin(), marks.end(), window_marks_.front());
      if (at != marks.end()) {
        window_top_ -= static_cast<int>(at - marks.begin());
        placed = true;
      } else if ((at = std::find(window_marks_.begin(), window_marks_.end(), marks.front())) != window_marks_.end()) {
        window_top_ += static_cast<int>(at - window_marks_.begin());
        placed = true;
      }
    }
    // With no overlap, a cursor at the start puts the window at 0 and one at the end puts it on
    // the last page.
    if (!placed && ds->Bof()) window_top_ = 0;
    if (!placed && ds->Eof()) window_top_ = count - rows;
  }
  // With 100 records and a 20-row buffer, the top is kept between 0 and 80.
  window_top_ = std::clamp(window_top_, 0, std::max(0, count - rows));
  window_marks_ = std::move(marks);
  // The record count is raised to cover the window, so a count below the records actually present
  // still lets every buffered row show.
  record_count_ = std::max(count, window_top_ + rows);
}

void TDataGrid::LoadAll() {
  TDataSet* ds = link_->DataSet();
  const int footer = FloatingFooter() ? 1 : 0;
  if (page_mode_) return;
  if (!link_->Active() || !ds) {
    SetRowCount(1 + footer);
    return;
  }
  // Texts and tick states are collected first and written to the cells only after EnableControls,
  // with the dataset back on its bookmarked record.
  ds->DisableControls();
  try {
    const TBookmark mark = ds->GetBookmark();
    std::vector<QStringList> rows;
    std::vector<std::vector<int>> checks;
    for (ds->First(); !ds->Eof(); ds->Next()) {
      QStringList cells;
      std::vector<int> states;
      for (int c = 0; c < ColCount(); ++c) {
        cells.append(FieldCellText(c));
        // FieldCheck answers -1 for a column without tick boxes, so only ticked columns get a
        // check box.
        states.push_back(FieldCheck(c));
      }
      rows.push_back(cells);
      checks.push_back(states);
    }
    if (!mark.empty() && ds->BookmarkValid(mark)) ds->GotoBookmark(mark);
    ds->EnableControls();
    // One header row, one row for each record, and the footer when there is one.
    SetRowCount(1 + static_cast<int>(rows.size()) + footer);
    for (size_t r = 0; r < rows.size(); ++r) {
      for (int c = 0; c < ColCount(); ++c) {
        SetCells(c, static_cast<int>(r) + 1, rows[r][c]);
        if (checks[r][c] >= 0) AddCheckBox(c, static_cast<int>(r) + 1, checks[r][c] == 1);
      }
    }
  } catch (...) {
    ds->EnableControls();
    throw;
  }
  // When no row is selected the first data row is chosen, then Sort applies the base grid's
  // ordering to the new rows.
  if (Row() < 0 && DataRowCount() > 0) SetRow(1);
  Sort();
}

// ---- Fields

TField* TDataGrid::ColumnField(int col) const {
  TDataSet* ds = link_->DataSet();
  if (!link_->Active() || !ds || col < 0 || col >= ColCount()) return nullptr;
  const std::string& name = Column(col).field_name;
  return name.empty() ? nullptr : ds->FindField(name);
}

QString TDataGrid::FieldCellText(int col) const {
  TField* f = ColumnField(col);
  // A tick-box column shows its state as a box, so its text is empty.
  if (!f || FieldCheck(col) >= 0) return QString();
  return FieldDisplayText(*f);
}

int TDataGrid::FieldCheck(int col) const {
  TField* f = ColumnField(col);
  if (!f) return -1;
  // Boolean fields are always ticks; other fields are ticks only when the column asks, and only
  // "Y", "y", "True" and "1" count as ticked, so "yes" shows unticked.
  if (f->DataType() == TFieldType::Boolean) return f->AsBoolean() ? 1 : 0;
  if (!Column(col).check_boxes) return -1;
  const std::string v = f->AsString();
  return v == "Y" || v == "y" || v == "True" || v == "1" ? 1 : 0;
}

// ---- Data rows in page mode

int TDataGrid::DataRows() const { return page_mode_ ? record_count_ : TStringGrid::DataRows(); }

QString TDataGrid::DataCell(int col, int index) const {
  if (!page_mode_) return TStringGrid::DataCell(col, index);
  // index is the record's 0-based number; with window_top_ 38, index 40 reads buffer row 2, and
  // anything outside the buffer reads as empty.
  const int i = index - window_top_;
  if (!link_->Active() || i < 0 || i >= link_->RecordCount()) return QString();
  const int saved = link_->ActiveRecord();
  // The link's active record is moved for the read and set back afterwards, even when the read
  // throws.
  link_->SetActiveRecord(i);
  QString text;
  try {
    text = FieldCellText(col);
  } catch (...) {
    link_->SetActiveRecord(saved);
    throw;
  }
  link_->SetActiveRecord(saved);
  return text;
}

int TDataGrid::DataCheck(int col, int index) const {
  if (!page_mode_) return TStringGrid::DataCheck(col, index);
  const int i = index - window_top_;
  if (!link_->Active() || i < 0 || i >= link_->RecordCount()) return -1;
  const int saved = link_->ActiveRecord();
  link_->SetActiveRecord(i);
  const int state = FieldCheck(col);
  link_->SetActiveRecord(saved);
  return state;
}

int TDataGrid::TopDataRow() const { return page_mode_ ? window_top_ : TStringGrid::TopDataRow(); }

int TDataGrid::CurrentDataRow() const {
  if (!page_mode_) return TStringGrid::CurrentDataRow();
  TDataSet* ds = link_->DataSet();
  if (!link_->Active() || !ds || link_->RecordCount() == 0) return -1;
  return window_top_ + link_->ActiveRecord();
}

bool TDataGrid::MoveToDataRow(int index) {
  if (!page_mode_) return TStringGrid::MoveToDataRow(index);
  TDataSet* ds = link_->DataSet();
  const int current = CurrentDataRow();
  if (!ds || current < 0 || index < 0 || index >= record_count_) return false;
  const int delta = index - current;
  if (delta == 0) return true;
  // Near moves step; far ones go to an end, or jump by record number (engine
  // cursors position on a row number without reading the rows before it).
  if (std::abs(delta) <= std::max(1, VisibleRowCount())) {
    ds->MoveBy(delta);
  } else if (index == 0) {
    ds->First();
  } else if (index == record_count_ - 1) {
    ds->Last();
  } else if (ds->RecNo() > 0) {
    ds->SetRecNo(index + 1);
  } else {
    ds->MoveBy(delta);
  }
  return true;
}

void TDataGrid::ScrollDataTo(int index) {
  if (!page_mode_) {
    TStringGrid::ScrollDataTo(index);
    return;
  }
  TDataSet* ds = link_->DataSet();
  const int visible = std::max(1, VisibleRowCount());
  // The top is clamped so the last page stays full: with 100 records and 20 visible rows, asking
  // for 95 gives 80.
  const int top = std::clamp(index, 0, std::max(0, record_count_ - visible));
  const int current = CurrentDataRow();
  if (!ds || current < 0 || top == window_top_) {
    // When nothing moves, the rows are only repainted.
    RowsChanged();
    return;
  }
  const int delta = top - window_top_;
  if (top == 0 && delta < -visible) {
    ds->First();
  } else if (top + visible >= record_count_ && delta > visible) {
    ds->Last();
  } else if (std::abs(delta) < visible || ds->RecNo() < 1) {
    // The active record steps just past the window's edge, which moves the
    // window by the distance asked, as a dataset's window follows its record.
    const int target = delta > 0 ? window_top_ + link_->RecordCount() - 1 + delta : top;
    ds->MoveBy(std::clamp(target, 0, record_count_ - 1) - current);
  } else {
    // Far: jump to the record in the middle of the wanted window (engine
    // cursors position on a row number without reading the rows before it).
    ds->SetRecNo(std::min(record_count_, top + (visible - 1) / 2 + 1));
  }
}

void TDataGrid::VisibleRowsChanged(int rows) {
  // The buffer grows and shrinks with the visible rows, at least one.
  if (page_mode_) link_->SetBufferCount(std::max(1, rows));
}

void TDataGrid::ToggleDataCheck(int col, int index) {
  if (!page_mode_) {
    TStringGrid::ToggleDataCheck(col, index);
    return;
  }
  TDataSet* ds = link_->DataSet();
  TField* f = ColumnField(col);
  // Only the current record is in the buffer's editable position, so ticks on other rows are
  // ignored.
  if (!ds || !f || CurrentDataRow() != index) return;
  const bool was_browsing = ds->State() == TDataSetState::Browse;
  const bool checked = FieldCheck(col) != 1;
  ds->Edit();
  if (f->DataType() == TFieldType::Boolean) {
    f->SetAsBoolean(checked);
  } else {
    // A non-Boolean field stores "Y" or "N", which FieldCheck reads back as ticked or not.
    f->SetAsString(checked ? "Y" : "N");
  }
  // A tick is stored at once, unless the record was already being edited.
  if (was_browsing) ds->Post();
  // The handler receives the grid row, which is the data index plus 1 for the header.
  if (OnCheckBoxClick) OnCheckBoxClick(col, index + 1, checked);
}

void TDataGrid::WriteDataCell(int col, int index, const QString& text) {
  if (!page_mode_) {
    TStringGrid::WriteDataCell(col, index, text);
    return;
  }
  TDataSet* ds = link_->DataSet();
  TField* f = ColumnField(col);
  // Only the current record is written; the dataset is put into editing, and posting is left to
  // later actions.
  if (!ds || !f || CurrentDataRow() != index) return;
  ds->Edit();
  SetFieldFromText(*f, text);
}

TGridTable TDataGrid::PrintTable() {
  if (!page_mode_) return TStringGrid::PrintTable();
  TGridTable table;
  table.font = font();
  table.columns = PrintColumns();
  std::vector<int> shown;
  for (int c = 0; c < ColCount(); ++c) {
    // Hidden and zero-width columns are left out of the printout.
    if (!Column(c).hidden && Column(c).width > 0) shown.push_back(c);
  }
  auto fixed_row = [&](int row) {
    QList<TPrintCell> cells;
    // Header and footer cells come from the grid's own cells and carry no tick state.
    for (int c : shown) cells.append(MakePrintCell(c, row, Cells(c, row), -1));
    table.rows.append(cells);
  };
  fixed_row(0);
  TDataSet* ds = link_->DataSet();
  if (link_->Active() && ds) {
    ds->DisableControls();
    try {
      const TBookmark mark = ds->GetBookmark();
      int row = 1;
      // Printing walks every record, not only the buffered window; row keeps the grid row number
      // each record would have.
      for (ds->First(); !ds->Eof(); ds->Next(), ++row) {
        QList<TPrintCell> cells;
        for (int c : shown) cells.append(MakePrintCell(c, row, FieldCellText(c), FieldCheck(c)));
        table.rows.append(cells);
      }
      if (!mark.empty() && ds->BookmarkValid(mark)) ds->GotoBookmark(mark);
    } catch (...) {
      ds->EnableControls();
      throw;
    }
    ds->EnableControls();
  }
  if (FloatingFooter()) {
    fixed_row(FooterRow());
    table.footer_rows = 1;
  }
  return table;
}

}  // namespace fyn
