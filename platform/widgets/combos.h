// Drop-downs: an editable drop-down edit that completes from its items, a
// multi-column drop-down list, and their data-aware variants (a drop-down
// edit on a text field, and a lookup drop-down that shows the rows of a list
// dataset and stores the chosen row's key in its field).
#pragma once

#include <QComboBox>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widgets/fieldbinding.h"

class QStandardItemModel;
class QTreeView;

namespace fyn {

class TDataSource;
class TStringList;

// An editable drop-down: typing completes from the items (ignoring case) and
// any text is accepted unless the edit is read-only.
class TComboEdit : public QComboBox {
 public:
  explicit TComboEdit(QWidget* parent = nullptr);

  // Sorted items are kept in alphabetical order ignoring case.
  bool Sorted() const { return sorted_; }
  void SetSorted(bool on);
  void SetItems(const QStringList& items);
  // The items of a list filler (database text); the edit's text stays.
  void SetItems(const TStringList& items);
  QStringList Items() const;
  void AddItem(const QString& item);
  void ClearItems() { clear(); }
  QString Text() const { return currentText(); }
  void SetText(const QString& text) { setEditText(text); }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool on);
  // Raised when the edit loses the focus to another control.
  std::function<void()> OnExit;

  void showPopup() override;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  bool sorted_ = false;
  bool read_only_ = false;
};

// A drop-down edit on a text field.
class TDataComboEdit : public TComboEdit, public TDataControl {
 public:
  explicit TDataComboEdit(QWidget* parent = nullptr);
  using TDataControl::SetReadOnly;
};

// A drop-down list of rows with several columns; the closed box shows the
// selected row's text in the edit column. A column of width 0 is hidden.
class TColumnComboBox : public QComboBox {
 public:
  explicit TColumnComboBox(QWidget* parent = nullptr);

  void SetColumnCount(int count);
  int ColumnCount() const;
  void SetColumnWidth(int col, int width);
  // The column whose text the closed box shows.
  void SetEditColumn(int col);
  int EditColumn() const { return edit_column_; }
  // Appends a row; missing texts are empty. Answers its index.
  int AddRow(const QStringList& texts);
  void ClearRows();
  int RowCount() const { return count(); }
  QString ColumnText(int row, int col) const;
  // The selected row, -1 for none.
  int SelectedRow() const { return currentIndex(); }
  void SetSelectedRow(int row) { setCurrentIndex(row); }
  // Sorts the rows by the edit column, ignoring case.
  void SortRows();
  // The size of the open list; 0 keeps the computed size.
  void SetDropDownSize(int width, int height);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool on) { read_only_ = on; }

  void showPopup() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QStandardItemModel* model_;
  QTreeView* view_;
  std::vector<int> widths_;
  int edit_column_ = 0;
  int drop_width_ = 0, drop_height_ = 0;
  bool read_only_ = false;
};

// A lookup drop-down: the rows of a list dataset (read when it opens, or on
// Reload) in columns; choosing a row stores its key field's value in the
// bound field, and the bound field's value selects the row with that key.
class TDataLookupComboBox : public TColumnComboBox, public TDataControl {
 public:
  struct TListColumn {
    std::string field_name;
    QString header;
    int width = 100;  // 0 hides the column
  };

  explicit TDataLookupComboBox(QWidget* parent = nullptr);
  ~TDataLookupComboBox() override;
  using TDataControl::SetReadOnly;

  // The list: its data source, the key field and the columns shown; the
  // display field names the column the closed box shows.
  void SetListSource(TDataSource* source);
  void SetKeyField(const std::string& name) { key_field_ = name; }
  void SetListColumns(const std::vector<TListColumn>& columns);
  void SetDisplayField(const std::string& name);
  void SetSorted(bool on) { sorted_ = on; }
  // Reads the list dataset's rows again.
  void Reload();

 private:
  class TListLink;
  void ShowKey();
  int KeyColumn() const;

  std::unique_ptr<TListLink> list_link_;
  std::string key_field_;
  std::string display_field_;
  std::vector<TListColumn> columns_;
  bool sorted_ = false;
};

}  // namespace fyn
