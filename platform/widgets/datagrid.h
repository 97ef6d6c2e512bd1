// The data-aware grid: a string grid whose data rows are a data source's
// dataset. In page mode (the default) it asks the dataset only for the rows
// in view, through a data link whose window is the visible rows, so a table
// of any size opens and scrolls cheaply; its rows come in the dataset's own
// order (its index), the selected row is the dataset's current record, and it
// never sorts itself: a can-sort handler changes the dataset's order instead.
// Out of page mode it loads every row into its cells when the dataset opens
// (or on Reload) and sorts them itself, leaving the dataset where it was.
#pragma once

#include <memory>
#include <vector>

#include "data/datasource.h"
#include "widgets/grid.h"

namespace fyn {

class TDataGrid : public TStringGrid {
 public:
  explicit TDataGrid(QWidget* parent = nullptr);
  ~TDataGrid() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  bool PageMode() const { return page_mode_; }
  void SetPageMode(bool on);
  // Binds column `col` to the field `field_name` (found ignoring case when the
  // dataset opens) and sets its header text.
  void SetColumnField(int col, const std::string& field_name, const QString& header);
  // Out of page mode: loads every row again (and sorts them by the sort
  // column, when one is set). In page mode: re-reads the rows in view.
  void Reload();

  // Asked for the number of data rows; the default is the dataset's record
  // count (the footer row is the grid's own and not counted here).
  std::function<void(int& count)> OnGetRecordCount;

  // Every row of the dataset, read from the first to the last (page mode
  // included), with the dataset left on its record.
  TGridTable PrintTable() override;

 protected:
  int DataRows() const override;
  QString DataCell(int col, int index) const override;
  int DataCheck(int col, int index) const override;
  int TopDataRow() const override;
  void ScrollDataTo(int index) override;
  int CurrentDataRow() const override;
  bool MoveToDataRow(int index) override;
  void ToggleDataCheck(int col, int index) override;
  void WriteDataCell(int col, int index, const QString& text) override;
  void VisibleRowsChanged(int rows) override;
  bool CanSortItself() const override { return !page_mode_; }
  bool ShowsPartialRow() const override { return !page_mode_; }

 private:
  class TGridLink;
  friend class TGridLink;

  void LinkActiveChanged();
  void LinkDataChanged();
  void LinkScrolled();
  void UpdateWindow();
  void LoadAll();
  TField* ColumnField(int col) const;
  QString FieldCellText(int col) const;
  int FieldCheck(int col) const;

  std::unique_ptr<TGridLink> link_;
  bool page_mode_ = true;
  int record_count_ = 0;
  int window_top_ = 0;
  std::vector<TBookmark> window_marks_;  // the rows in view, to follow the window
};

}  // namespace fyn
