/*
 * Provides an editable drop-down, a multi-column drop-down list, and data-aware variants of both.
 * TComboEdit keeps its typed text across item changes and, while read-only, blocks editing keys,
 * the wheel and the popup. TColumnComboBox shows a QStandardItemModel through a headerless tree
 * view, with hidden zero-width columns. Each data variant hands field display, field writing and
 * read-only switching to a TFieldBinding as three callbacks. The lookup variant also holds a
 * second link to a list dataset and refills its rows from it in Reload.
 */
#include "widgets/combos.h"

#include <QCompleter>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>
#include <algorithm>

#include "data/dataset.h"
#include "data/datasource.h"
#include "data/field.h"
#include "rtl/stringlist.h"
#include "widgets/formats.h"
#include "widgets/qtext.h"
#include "widgets/question.h"

namespace fyn {
namespace {

// These keys move the cursor, copy or select without changing the text, so a read-only box still
// passes them on.
bool NavigationOnly(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return true;
    default:
      return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll);
  }
}

}  // namespace

// ---- TComboEdit

TComboEdit::TComboEdit(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // The completer works on the box's own model, so completions follow SetItems and AddItem without
  // being rebuilt.
  auto* completer = new QCompleter(model(), this);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  // Inline completion fills in the rest of the first matching item inside the edit instead of
  // opening a list.
  completer->setCompletionMode(QCompleter::InlineCompletion);
  setCompleter(completer);
}

void TComboEdit::SetSorted(bool on) {
  sorted_ = on;
  // Turning sorting off keeps the present order; turning it on sorts the present items at once
  // through SetItems.
  if (on) SetItems(Items());
}

QStringList TComboEdit::Items() const {
  QStringList items;
  for (int i = 0; i < count(); ++i) items.append(itemText(i));
  return items;
}

void TComboEdit::SetItems(const QStringList& items) {
  // The typed text is saved and set again, because clearing and refilling the items could replace
  // it.
  const QString text = currentText();
  QStringList sorted = items;
  if (sorted_) {
    // A stable sort keeps items that differ only in case, such as "apple" and "Apple", in the
    // order given.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
  }
  clear();
  addItems(sorted);
  setEditText(text);
}

void TComboEdit::SetItems(const TStringList& items) {
  QStringList texts;
  texts.reserve(items.Count());
  for (const std::string& line : items.Lines()) texts.append(FromEngineText(line));
  SetItems(texts);
}

void TComboEdit::AddItem(const QString& item) {
  const QString text = currentText();
  int at = count();
  if (sorted_) {
    at = 0;
    while (at < count() && QString::compare(itemText(at), item, Qt::CaseInsensitive) <= 0) ++at;
  }
  insertItem(at, item);
  setEditText(text);
}

void TComboEdit::SetReadOnly(bool on) {
  read_only_ = on;
  if (lineEdit()) lineEdit()->setReadOnly(on);
}

void TComboEdit::showPopup() {
  if (!read_only_) QComboBox::showPopup();
}

void TComboEdit::keyPressEvent(QKeyEvent* event) {
  if (read_only_ && !NavigationOnly(event)) return;
  QComboBox::keyPressEvent(event);
}

void TComboEdit::wheelEvent(QWheelEvent* event) {
  if (!read_only_) QComboBox::wheelEvent(event);
}

void TComboEdit::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  // Focus lost to the box's own popup is not leaving it; any other loss raises OnExit, with its
  // errors caught by RunGuarded.
  if (event->reason() != Qt::PopupFocusReason && OnExit) RunGuarded(OnExit);
}

// ---- TDataComboEdit

TDataComboEdit::TDataComboEdit(QWidget* parent) : TComboEdit(parent) {
  // The display callback shows the field's display text, or empty text when no field is bound.
  binding_ = std::make_unique<TFieldBinding>(
      this,
      [this] {
        TField* f = binding_->Field();
        setEditText(f ? FieldDisplayText(*f) : QString());
      },
      [this] { SetFieldFromText(*binding_->Field(), currentText()); },
      [this](bool on) { TComboEdit::SetReadOnly(on); });
  binding_->WatchTyping(lineEdit());
  connect(this, &QComboBox::activated, this, [this](int index) {
    const QString chosen = itemText(index);
    // Choosing an item sets the edit text inside UserChanged; unlike the lookup box, the choice is
    // not committed here.
    binding_->UserChanged([&] { setEditText(chosen); });
  });
}


// ---- TColumnComboBox

TColumnComboBox::TColumnComboBox(QWidget* parent)
    : QComboBox(parent), model_(new QStandardItemModel(this)), view_(new QTreeView(this)) {
  view_->setRootIsDecorated(false);
  view_->setItemsExpandable(false);
  view_->setUniformRowHeights(true);
  view_->setAllColumnsShowFocus(true);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->header()->setStretchLastSection(false);
  view_->setHeaderHidden(true);
  setModel(model_);
  // The tree view replaces the standard list so the open list can show several columns side by
  // side.
  setView(view_);
  SetColumnCount(1);
}

void TColumnComboBox::SetColumnCount(int count) {
  model_->setColumnCount(std::max(1, count));
  // resize keeps the widths already set and gives each new column 100; a count below 1 still gives
  // one column.
  widths_.resize(model_->columnCount(), 100);
  for (int c = 0; c < ColumnCount(); ++c) SetColumnWidth(c, widths_[c]);
}

int TColumnComboBox::ColumnCount() const { return model_->columnCount(); }

void TColumnComboBox::SetColumnWidth(int col, int width) {
  if (col < 0 || col >= ColumnCount()) return;
  widths_[col] = std::max(0, width);
  view_->setColumnHidden(col, width == 0);
  if (width > 0) view_->setColumnWidth(col, width);
}

void TColumnComboBox::SetEditColumn(int col) {
  // An out-of-range column is clamped: with 3 columns, 5 becomes 2 and -1 becomes 0.
  edit_column_ = std::clamp(col, 0, ColumnCount() - 1);
  const int row = currentIndex();
  // The selected row is saved before the shown column changes and set again after it.
  setModelColumn(edit_column_);
  setCurrentIndex(row);
}

int TColumnComboBox::AddRow(const QStringList& texts) {
  // A new row does not become the selection: nothing is chosen until the user chooses.
  const int selected = currentIndex();
  QList<QStandardItem*> items;
  for (int c = 0; c < ColumnCount(); ++c) {
    auto* item = new QStandardItem(texts.value(c));
    item->setEditable(false);
    items.append(item);
  }
  model_->appendRow(items);
  // QComboBox selects the first row when one is added to an empty box, so the index is set back to
  // -1.
  if (selected < 0) setCurrentIndex(-1);
  return model_->rowCount() - 1;
}

void TColumnComboBox::ClearRows() {
  model_->removeRows(0, model_->rowCount());
  setCurrentIndex(-1);
}

QString TColumnComboBox::ColumnText(int row, int col) const {
  const QStandardItem* item = model_->item(row, col);
  return item ? item->text() : QString();
}

void TColumnComboBox::SortRows() {
  const int col = edit_column_;
  // Rows are copied out as text, because removeRows destroys the items.
  std::vector<QStringList> rows;
  for (int r = 0; r < RowCount(); ++r) {
    QStringList texts;
    for (int c = 0; c < ColumnCount(); ++c) texts.append(ColumnText(r, c));
    rows.push_back(texts);
  }
  std::stable_sort(rows.begin(), rows.end(), [col](const QStringList& a, const QStringList& b) {
    return QString::compare(a.value(col), b.value(col), Qt::CaseInsensitive) < 0;
  });
  // Signals are blocked while the rows are rebuilt, so no index change is reported; the selection
  // ends cleared at -1.
  const bool blocked = blockSignals(true);
  model_->removeRows(0, model_->rowCount());
  for (const QStringList& texts : rows) AddRow(texts);
  setCurrentIndex(-1);
  blockSignals(blocked);
}

void TColumnComboBox::SetDropDownSize(int width, int height) {
  drop_width_ = width;
  drop_height_ = height;
}

void TColumnComboBox::showPopup() {
  if (read_only_) return;
  int width = 0;
  // Visible column widths are summed: widths 100, 0 (hidden) and 150 give 250, plus the scroll bar
  // and 4 pixels of margin.
  for (int c = 0; c < ColumnCount(); ++c) width += view_->isColumnHidden(c) ? 0 : widths_[c];
  width += view_->verticalScrollBar()->sizeHint().width() + 4;
  // A width set by SetDropDownSize replaces the sum, but the list is never narrower than the
  // closed box.
  view_->setMinimumWidth(std::max(drop_width_ > 0 ? drop_width_ : width, this->width()));
  if (drop_height_ > 0) view_->setMaximumHeight(drop_height_);
  QComboBox::showPopup();
}

void TColumnComboBox::keyPressEvent(QKeyEvent* event) {
  if (read_only_ && !NavigationOnly(event)) return;
  QComboBox::keyPressEvent(event);
}

void TColumnComboBox::wheelEvent(QWheelEvent* event) {
  if (!read_only_) QComboBox::wheelEvent(event);
}

// ---- TDataLookupComboBox

class TDataLookupComboBox::TListLink : public TDataLink {
 public:
  explicit TListLink(TDataLookupComboBox* combo) : combo_(combo) {}

 protected:
  // Only a change in the list's active state refills the rows; other dataset changes leave them as
  // they were.
  void ActiveChanged() override { combo_->Reload(); }

 private:
  TDataLookupComboBox* combo_;
};

TDataLookupComboBox::TDataLookupComboBox(QWidget* parent)
    : TColumnComboBox(parent), list_link_(std::make_unique<TListLink>(this)) {
  binding_ = std::make_unique<TFieldBinding>(
      this, [this] { ShowKey(); },
      [this] {
        TField* f = binding_->Field();
        const int row = SelectedRow();
        // With no row chosen, the bound field is cleared rather than given an empty key.
        if (row < 0) {
          f->Clear();
        } else {
          SetFieldFromText(*f, ColumnText(row, KeyColumn()));
        }
      },
      [this](bool on) { TColumnComboBox::SetReadOnly(on); });
  connect(this, &QComboBox::activated, this, [this](int index) {
    // Commit runs only when UserChanged answers true, so a chosen row's key is written to the
    // field at once.
    if (binding_->UserChanged([&] { SetSelectedRow(index); })) RunGuarded([this] { binding_->Commit(); });
  });
}

TDataLookupComboBox::~TDataLookupComboBox() { list_link_->SetDataSource(nullptr); }

void TDataLookupComboBox::SetListSource(TDataSource* source) {
  list_link_->SetDataSource(source);
  Reload();
}

void TDataLookupComboBox::SetListColumns(const std::vector<TListColumn>& columns) {
  columns_ = columns;
  SetColumnCount(static_cast<int>(columns.size()));
  for (size_t c = 0; c < columns.size(); ++c) SetColumnWidth(static_cast<int>(c), columns[c].width);
  // The display field is applied again, because the new columns may put it at another position.
  SetDisplayField(display_field_);
  Reload();
}

void TDataLookupComboBox::SetDisplayField(const std::string& name) {
  display_field_ = name;
  for (size_t c = 0; c < columns_.size(); ++c) {
    // Names are matched ignoring case; when names repeat, the last match wins, and no match leaves
    // the edit column unchanged.
    if (CompareTextNoCase(columns_[c].field_name, name) == 0) SetEditColumn(static_cast<int>(c));
  }
}

int TDataLookupComboBox::KeyColumn() const {
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (CompareTextNoCase(columns_[c].field_name, key_field_) == 0) return static_cast<int>(c);
  }
  // An unmatched key field falls back to the first column.
  return 0;
}

void TDataLookupComboBox::Reload() {
  // Signals stay blocked while the rows are refilled, so clearing and adding rows report no index
  // changes.
  const bool blocked = blockSignals(true);
  ClearRows();
  TDataSet* ds = list_link_->DataSet();
  if (list_link_->Active() && ds) {
    std::vector<TField*> fields;
    // FindField yields null for an unknown name, which gives that column empty texts.
    for (const TListColumn& c : columns_) fields.push_back(ds->FindField(c.field_name));
    ds->DisableControls();
    try {
      // The bookmark puts the list dataset back on its current record after the walk, and
      // DisableControls keeps other controls from following the scrolling.
      const TBookmark mark = ds->GetBookmark();
      for (ds->First(); !ds->Eof(); ds->Next()) {
        QStringList texts;
        for (TField* f : fields) texts.append(f ? FieldDisplayText(*f) : QString());
        AddRow(texts);
      }
      if (!mark.empty() && ds->BookmarkValid(mark)) ds->GotoBookmark(mark);
    } catch (...) {
      // On failure, controls and signals are restored before the error goes on to the caller.
      ds->EnableControls();
      blockSignals(blocked);
      throw;
    }
    ds->EnableControls();
  }
  if (sorted_) SortRows();
  blockSignals(blocked);
  // Clearing and sorting left no row selected, so the bound field's key selects its row again.
  ShowKey();
}

void TDataLookupComboBox::ShowKey() {
  TField* f = binding_->Field();
  int row = -1;
  if (f && !f->IsNull()) {
    const QString key = FieldDisplayText(*f);
    const int col = KeyColumn();
    for (int r = 0; r < RowCount() && row < 0; ++r) {
      // Keys match by exact display text, case included; the first matching row is chosen.
      if (ColumnText(r, col) == key) row = r;
    }
  }
  SetSelectedRow(row);
}

}  // namespace fyn
