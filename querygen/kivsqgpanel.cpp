/*
 * Implements the query generator panel: a TCriteriaGrid whose data rows, numbered from 1, each
 * hold one criterion (brackets, field, test, shown and real criteria, link and case flag), plus a
 * caption bar and three popup menus. Grid clicks go through CellClicked to drop-down combos,
 * in-place editors or the criteria dialogs, and each change passes through AfterDropDown or
 * ExpandRows to keep dependent columns in step. gen_ gets the grid only through SyncRows, which
 * generation, count, preview and save each call first. Row changes end with CheckInvariants, which
 * in debug builds throws when a case checkbox and its Y/N flag disagree.
 */
#include "querygen/kivsqgpanel.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "querygen/kivsqgdatesel.h"
#include "querygen/kivsqgfields.h"
#include "querygen/kivsqgforms.h"
#include "querygen/kivslu.h"
#include "widgets/filedialogs.h"
#include "widgets/formats.h"
#include "widgets/grid.h"
#include "widgets/html.h"
#include "widgets/menus.h"
#include "widgets/popupdialog.h"
#include "widgets/qtext.h"
#include "widgets/question.h"

namespace fyn {

namespace {

constexpr int kColumns = 10;
// FitColumns treats every width here as fixed except those of the criteria and real columns; the
// criteria width is only a minimum.
const int kWidths[kColumns] = {33, 19, 151, 120, 155, 18, 41, 33, 33, 0};
const char* const kHeaders[kColumns] = {"", "(", "Field", "Test", "Selection Criteria", ")", "Link", "A=a", "", ""};
// The header of column 8: the main menu's button.
const QString kMenuGlyph = QString(QChar(0x2261));
// Width of the "..." button drawn at the right end of each criteria cell.
constexpr int kEllipsisWidth = 16;

QString Q(const std::string& s) { return FromEngineText(s); }

// Tests whose text mentions empty, true or false, in any case, need no criterion, so
// OpenCriteriaDialog opens nothing for them.
bool TakesNoValue(const QString& test) {
  const QString t = test.toLower();
  return t.contains(QLatin1String("empty")) || t.contains(QLatin1String("true")) ||
         t.contains(QLatin1String("false"));
}

// Splits on either line ending and keeps empty lines, so the line positions in the real and shown
// texts stay paired.
QStringList Lines(const QString& text) { return text.split(QRegularExpression(QStringLiteral("\r\n|\n"))); }

}  // namespace

// The criteria grid: the string grid with the panel's clicks, keys and the
// frame around the current row.
class TCriteriaGrid : public TStringGrid {
 public:
  TCriteriaGrid(TkivSQG* panel) : TStringGrid(panel), panel_(panel) {}

  // The "..." button covers the last 16 pixels of the row's criteria cell, one pixel in from its
  // top and bottom. It is empty when the cell is not on screen.
  QRect EllipsisRect(int row) const {
    const QRect cell = CellRect(kColShown, row);
    if (cell.isEmpty()) return {};
    return QRect(cell.right() - kEllipsisWidth + 1, cell.top() + 1, kEllipsisWidth - 1, cell.height() - 2);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    int col = -1, row = -1;
    if (event->button() != Qt::LeftButton || !CellAt(event->pos(), col, row)) {
      TStringGrid::mousePressEvent(event);
      return;
    }
    // Header presses never reach the grid, so they neither sort nor select. Only the hint column's
    // header, which shows the menu glyph, opens the main menu below it.
    if (row == 0) {
      if (col == kColHint) {
        panel_->PrepareMainMenu();
        panel_->main_menu_->popup(viewport()->mapToGlobal(CellRect(col, 0).bottomLeft()));
      }
      return;
    }
    // The base handler runs first so that the current row moves; the panel acts only if the press
    // did make this row current.
    TStringGrid::mousePressEvent(event);
    if (!IsDataRow(row) || Row() != row) return;
    const bool on_ellipsis = panel_->HasEllipsis() && col == kColShown && EllipsisRect(row).contains(event->pos());
    RunGuarded([&] { panel_->CellClicked(col, row, on_ellipsis); });
  }
  void keyPressEvent(QKeyEvent* event) override {
    const int row = Row();
    // Insert adds a row above the current one, Ctrl+Delete deletes it, and Down on the last data
    // row adds a row below. The append is refused when that row has no field, but the key is still
    // consumed.
    if (event->key() == Qt::Key_Insert && IsDataRow(row)) {
      panel_->InsertRowBefore(row);
      return;
    }
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier) && IsDataRow(row)) {
      panel_->DeleteRow();
      return;
    }
    if (event->key() == Qt::Key_Down && row == DataRowCount()) {
      panel_->AppendRowBelow(row);
      return;
    }
    TStringGrid::keyPressEvent(event);
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    int col = -1, row = -1;
    // The table menu appears only for a right click on a field cell, and only when the fields span
    // more than one table; that row is made current first.
    if (CellAt(event->pos(), col, row) && IsDataRow(row) && col == kColField && panel_->tables_.size() > 1) {
      SetRow(row);
      panel_->table_menu_->exec(event->globalPos());
    }
  }
  void resizeEvent(QResizeEvent* event) override {
    TStringGrid::resizeEvent(event);
    panel_->FitColumns();
  }
  void paintEvent(QPaintEvent* event) override {
    TStringGrid::paintEvent(event);
    QPainter p(viewport());
    const int row = Row();
    if (IsDataRow(row)) {
      // Draws a 2-pixel black frame around the current row, from column 1 through column 7, over
      // the grid's own painting.
      const QRect first = CellRect(1, row), last = CellRect(7, row);
      if (!first.isEmpty() && !last.isEmpty()) {
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(first.united(last).adjusted(1, 1, -1, -1));
      }
    }
    // The "..." buttons are painted, not widgets, so CellClicked learns of a press on one from the
    // position test in mousePressEvent.
    if (panel_->HasEllipsis()) {
      for (int r = 1; r <= DataRowCount(); ++r) {
        const QRect button = EllipsisRect(r);
        if (button.isEmpty()) continue;
        p.setPen(Qt::gray);
        p.setBrush(palette().button());
        p.drawRect(button.adjusted(0, 0, -1, -1));
        p.setPen(palette().buttonText().color());
        p.drawText(button, Qt::AlignCenter, QStringLiteral("..."));
      }
    }
  }

 private:
  TkivSQG* panel_;
};

TkivSQG::TkivSQG(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("kivSQG"));
  resize(692, 170);
  setMinimumSize(692, 100);
  setFont(QFont(QStringLiteral("Arial"), 8));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  caption_ = new THtmlLabel(QString(), this);
  caption_->setObjectName(QStringLiteral("CaptionBar"));
  caption_->setFixedHeight(19);
  layout->addWidget(caption_);

  grid_ = new TCriteriaGrid(this);
  grid_->setObjectName(QStringLiteral("CriteriaGrid"));
  grid_->setFont(QFont(QStringLiteral("Arial"), 9));
  grid_->SetColCount(kColumns);
  grid_->SetDefaultRowHeight(19);
  grid_->SetEditable(true);
  grid_->SetSortOnClick(false);
  grid_->SetShowSortIndicator(false);
  grid_->SetHoverHighlight(false);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (int c = 0; c < kColumns; ++c) {
    grid_->SetCells(c, 0, QString::fromLatin1(kHeaders[c]));
    grid_->SetColWidths(c, kWidths[c]);
  }
  grid_->SetCells(kColHint, 0, kMenuGlyph);
  grid_->SetColumnAlignment(kColCase, Qt::AlignHCenter);
  grid_->SetColumnAlignment(kColHint, Qt::AlignHCenter);
  grid_->SetColumnBold(0, true);
  grid_->HideColumn(kColReal);
  // Column 0 shows the row number whatever it holds. The case column shows text only for "-",
  // because Y and N appear as the checkbox.
  grid_->OnGetDisplText = [](int col, int row, QString& text) {
    if (row >= 1 && col == 0) text = QString::number(row);
    if (row >= 1 && col == kColCase && text != QLatin1String("-")) text.clear();
  };
  // The row-number and hint columns look like buttons, and the current row is yellow.
  grid_->OnGetCellColor = [this](int col, int row, TCellLook& look) {
    if (col == 0 || col == kColHint) {
      look.background = palette().color(QPalette::Button);
      look.text = palette().color(QPalette::ButtonText);
      look.bold = col == 0;
    } else if (row == grid_->Row()) {
      look.background = Qt::yellow;
      look.text = Qt::black;
    } else {
      look.background = Qt::white;
      look.text = Qt::black;
    }
  };
  // Only the case column and the criteria column (typed criteria) are edited
  // in place; the others take their values from drop-downs.
  grid_->OnCanEditCell = [this](int col, int row, bool& can) {
    if (col == kColCase) {
      // A case cell marked "-" (a non-text field or a bracket row) cannot be edited.
      can = grid_->Cells(kColCase, row) != QLatin1String("-");
    } else if (col == kColShown) {
      const TCellEditorKind kind = InCellEditor(row);
      // Criteria are typed in place only when InCellEditor names an editor kind and the field has
      // no pick list to choose from.
      can = kind != TCellEditorKind::None && !InCellPickList(row);
    } else {
      can = false;
    }
  };
  grid_->OnCheckBoxClick = [this](int, int row, bool checked) { ClickCaseBox(row, checked); };
  // A typed criterion also becomes its real value.
  grid_->OnCellEdited = [this](int col, int row) {
    if (col == kColShown) CriterionEdited(row);
  };
  SetAccessibleText(grid_, QStringLiteral("Criteria"));
  layout->addWidget(grid_, 1);

  row_menu_ = new TPopupMenu(this);
  row_menu_->setObjectName(QStringLiteral("RowMenu"));
  struct TItem {
    const char* code;
    const char* caption;
    void (TkivSQG::*action)();
  };
  // Each item is named "pu_" plus its code; "Edit row" has no action and does nothing when chosen.
  const TItem row_items[] = {{"R", "Edit row", nullptr},          {"AA", "Add above", &TkivSQG::AddAbove},
                             {"AB", "Add below", &TkivSQG::AddBelow}, {"B", "Delete", &TkivSQG::DeleteRow},
                             {"CR", "Clear", &TkivSQG::ClearRow},  {"RC", "Real criteria", &TkivSQG::ShowRealCriteria}};
  for (const TItem& item : row_items) {
    auto action = item.action;
    QAction* a = AddMenuItem(row_menu_, QString::fromLatin1(item.caption), [this, action](QAction*) {
      if (action) (this->*action)();
    });
    a->setObjectName(QStringLiteral("pu_") + QString::fromLatin1(item.code));
  }

  main_menu_ = new TPopupMenu(this);
  main_menu_->setObjectName(QStringLiteral("MainMenu"));
  auto add_main = [this](const char* code, const char* caption, std::function<void()> action) {
    QAction* a = AddMenuItem(main_menu_, QString::fromLatin1(caption), [action](QAction*) { action(); });
    a->setObjectName(QStringLiteral("pu_") + QString::fromLatin1(code));
    return a;
  };
  // SetSingleClickEdit and SetShowAllFields find these toggle items again by name to keep their
  // ticks in step.
  QAction* single = add_main("S", "Single click editing", [this] { SetSingleClickEdit(!single_click_edit_); });
  single->setCheckable(true);
  single->setChecked(true);
  QAction* all = add_main("SAF", "Show all fields", [this] { SetShowAllFields(!show_all_fields_); });
  all->setCheckable(true);
  add_main("E", "Preview", [this] { ShowPreview(); });
  add_main("C", "Count", [this] { ShowCount(); });
  add_main("F", "Clear all", [this] { ClearAllClick(); });
  add_main("G", "Save to file", [this] { SaveQueryFile(); });
  add_main("H", "Load from file", [this] { LoadQueryFile(); });
  add_main("J", "List fields", [this] { ListFieldsClick(); });
  add_main("K", "Sort fields", [this] { SortFieldsClick(); });
  // Item visibility is worked out again each time the menu opens.
  main_menu_->OnPopup = [this](TPopupMenu&) { PrepareMainMenu(); };

  table_menu_ = new TPopupMenu(this);
  table_menu_->setObjectName(QStringLiteral("TableMenu"));

  // The panel starts with one empty row whose case flag is Y.
  ResetGrid(1);
  PrepareMainMenu();
  RefreshCaption();
  FitColumns();
}

TkivSQG::~TkivSQG() { CloseDropDown(); }

TStringGrid* TkivSQG::Grid() const { return grid_; }

// ---------------------------------------------------------------------------
// Properties

void TkivSQG::SetSettings(TkivSQGSettings* settings) {
  // Field lists and table menus belong to the old settings and are cleared. With null settings the
  // grid rows are left untouched.
  gen_.SetSettings(settings);
  gen_.ListFields.clear();
  gen_.SortFields.clear();
  tables_.clear();
  current_table_.clear();
  if (!settings) return;
  // An AutoLoad file takes precedence over Preset; with neither, the grid keeps its rows.
  if (!settings->AutoLoad.empty()) {
    std::vector<std::string> lines = ReadQueryFile(settings->AutoLoad);
    ReadQueryLines(gen_, lines);
    SetRows(gen_.Rows);
  } else if (!settings->Preset.empty()) {
    PlacePresetRows();
  }
  current_table_ = settings->PrimaryTable;
  BuildTableMenus();
  PrepareMainMenu();
  RefreshCaption();
  FitColumns();
}

QString TkivSQG::Title() {
  RefreshCaption();
  return title_;
}

void TkivSQG::SetTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  RefreshCaption();
}

void TkivSQG::SetMenuOptions(TkivSQGMenuOptions options) {
  menu_options_ = options;
  PrepareMainMenu();
}

void TkivSQG::SetSingleClickEdit(bool on) {
  single_click_edit_ = on;
  if (QAction* a = main_menu_->findChild<QAction*>(QStringLiteral("pu_S"))) a->setChecked(on);
  grid_->viewport()->update();
}

void TkivSQG::SetShowAllFields(bool on) {
  show_all_fields_ = on;
  if (QAction* a = main_menu_->findChild<QAction*>(QStringLiteral("pu_SAF"))) a->setChecked(on);
  RefreshCaption();
}

void TkivSQG::RefreshCaption() {
  QString text = QStringLiteral("<B>") + title_ + QStringLiteral("</B>");
  // With fields from several tables, the caption names the current table, passing 2 to DottedPart
  // when the name has a dot and 1 otherwise. The name is left out while all fields are shown.
  if (tables_.size() > 1 && !show_all_fields_)
    text += QStringLiteral("          current table: ") + Q(DottedPart(current_table_, current_table_.find('.') ==
                                                                                     std::string::npos
                                                                                 ? 1
                                                                                 : 2));
  caption_->SetHtml(text);
  SetAccessibleText(caption_, text);
}

void TkivSQG::SetCurrentTable(const std::string& table) {
  current_table_ = table;
  RefreshCaption();
}

void TkivSQG::BuildTableMenus() {
  tables_.clear();
  table_menu_->clear();
  // The old submenu is hidden at once and deleted later through deleteLater.
  if (select_table_) {
    select_table_->menuAction()->setVisible(false);
    select_table_->deleteLater();
    select_table_ = nullptr;
  }
  TkivSQGSettings* s = Settings();
  if (!s) return;
  // Collects each distinct table part of the field list and sorts them. With one table or none, no
  // table menu is built and the Select Table submenu stays absent.
  for (int i = 0; i < s->FieldList.Count(); ++i) {
    const std::string t = s->FieldList[i].TablePart();
    if (std::find(tables_.begin(), tables_.end(), t) == tables_.end()) tables_.push_back(t);
  }
  std::sort(tables_.begin(), tables_.end());
  if (tables_.size() <= 1) return;
  select_table_ = row_menu_->AddSubMenu(QStringLiteral("Select Table"));
  select_table_->setObjectName(QStringLiteral("rtbl_Tables"));
  for (const std::string& t : tables_) {
    auto choose = [this, t](QAction*) { SetCurrentTable(t); };
    AddMenuItem(table_menu_, Q(t), choose)->setObjectName(QStringLiteral("tbl_") + Q(t));
    // Both menus call SetCurrentTable: the standalone one opens from the field cell's context
    // menu, the submenu from the row menu.
    AddMenuItem(select_table_, Q(t), choose)->setObjectName(QStringLiteral("rpu_") + Q(t));
  }
}

void TkivSQG::PrepareMainMenu() {
  auto show = [this](const char* code, bool visible) {
    if (QAction* a = main_menu_->findChild<QAction*>(QStringLiteral("pu_") + QString::fromLatin1(code)))
      a->setVisible(visible);
  };
  // Show all fields matters only with several tables; Single click editing and Clear all are not
  // touched here.
  show("SAF", tables_.size() > 1);
  show("E", menu_options_.Has(moPreview));
  show("C", menu_options_.Has(moCount));
  show("G", menu_options_.Has(moSave));
  show("H", menu_options_.Has(moLoad));
  show("J", menu_options_.Has(moListFields));
  show("K", menu_options_.Has(moSortFields));
}

// ---------------------------------------------------------------------------
// The grid's rows

int TkivSQG::RowCount() const { return grid_->DataRowCount(); }

QString TkivSQG::Cell(int col, int row) const { return grid_->Cells(col, row); }

bool TkivSQG::CaseBox(int row) const { return grid_->CheckBoxState(kColCase, row); }
bool TkivSQG::HasCaseBox(int row) const { return grid_->HasCheckBox(kColCase, row); }

void TkivSQG::ResetGrid(int rows) {
  CloseDropDown();
  // Shrinking to the header row first discards every old data row, so the regrown rows start
  // empty. At least one data row remains, and only row 1 gets a case flag.
  grid_->SetRowCount(1);
  grid_->SetRowCount(1 + std::max(1, rows));
  SetCaseValue(1, QStringLiteral("Y"));
  grid_->SetRow(1);
}

void TkivSQG::SetCaseValue(int row, const QString& value) {
  grid_->SetCells(kColCase, row, value);
  // Y and N keep a checkbox that is ticked for Y; any other value, such as "-" or empty, removes
  // the box. VerifyInvariants checks this pairing.
  if (value == QLatin1String("Y") || value == QLatin1String("N")) {
    if (grid_->HasCheckBox(kColCase, row)) {
      grid_->SetCheckBoxState(kColCase, row, value == QLatin1String("Y"));
    } else {
      grid_->AddCheckBox(kColCase, row, value == QLatin1String("Y"));
    }
  } else {
    grid_->RemoveCheckBox(kColCase, row);
  }
}

std::vector<TCriteriaRow> TkivSQG::Rows() const {
  std::vector<TCriteriaRow> rows;
  for (int r = 1; r <= grid_->DataRowCount(); ++r) {
    TCriteriaRow row;
    // Columns 1 to 9 go into the row by index; the row-number column 0 is for display only.
    for (int c = 1; c <= 9; ++c) row[c] = ToEngineText(grid_->Cells(c, r));
    rows.push_back(std::move(row));
  }
  return rows;
}

void TkivSQG::SetRows(const std::vector<TCriteriaRow>& rows) {
  CloseDropDown();
  grid_->SetRowCount(1);
  grid_->SetRowCount(1 + std::max<int>(1, static_cast<int>(rows.size())));
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i) + 1;
    for (int c = 1; c <= 9; ++c) {
      // The case column goes through SetCaseValue instead, so its checkbox follows the flag.
      if (c == kColCase) continue;
      grid_->SetCells(c, r, Q(rows[i][c]));
    }
    SetCaseValue(r, Q(rows[i][kColCase]));
  }
  // An empty list still leaves one row, flagged Y as in ResetGrid.
  if (rows.empty()) SetCaseValue(1, QStringLiteral("Y"));
  grid_->SetRow(1);
  CheckInvariants();
}

void TkivSQG::SyncRows() {
  gen_.Rows = Rows();
  // The generator always gets at least one row.
  if (gen_.Rows.empty()) gen_.Rows.resize(1);
}

TFieldListEntry* TkivSQG::EntryOf(int row) const {
  TkivSQGSettings* s = Settings();
  if (!s || !grid_->IsDataRow(row)) return nullptr;
  // The row's field is looked up by the caption in its Field cell; missing settings or a non-data
  // row give null.
  return s->FieldList.EntryByCaption(ToEngineText(grid_->Cells(kColField, row)));
}

void TkivSQG::PlacePresetRows() {
  // SetSettings calls this only after checking settings for null, and they are dereferenced here.
  TkivSQGSettings& s = *Settings();
  const int n = static_cast<int>(s.Preset.size());
  // n preset items fill n + 3 rows. Row 1 opens a bracket, rows 2 to n + 1 hold the items, row n +
  // 2 is left empty, and row n + 3 closes the bracket with AND. For n = 2, the items are rows 2
  // and 3 and the closing row is 5. The bracket rows get "-", so they carry no case box.
  ResetGrid(n + 3);
  grid_->SetCells(kColOpen, 1, QStringLiteral("("));
  SetCaseValue(1, QStringLiteral("-"));
  for (int i = 0; i < n; ++i) {
    const TAdditionalItem& item = s.Preset[static_cast<size_t>(i)];
    const int r = i + 2;
    grid_->SetCells(kColOpen, r, Q(item.OpenBracket));
    grid_->SetCells(kColField, r, Q(item.Field));
    grid_->SetCells(kColTest, r, item.Test.empty() ? QStringLiteral("=") : Q(item.Test));
    QString criteria = Q(item.Criteria);
    // In a preset's criteria the character U+00AC separates values and becomes a line break.
    criteria.replace(QChar(0xAC), QLatin1Char('\n'));
    grid_->SetCells(kColShown, r, criteria);
    grid_->SetCells(kColLink, r, !item.Link.empty() ? Q(item.Link)
                                                     : (i < n - 1 ? QStringLiteral("AND") : QString()));
    grid_->SetCells(kColClose, r, Q(item.CloseBracket));
    grid_->SetCells(kColReal, r, criteria);
    const TFieldListEntry* entry = s.FieldList.EntryByCaption(item.Field);
    // A date criterion starting with '~' names a preset: "~Today" is shown as "Today" with the
    // real value "dsToday", the code the date selector uses.
    if (criteria.startsWith(QLatin1Char('~')) && entry && entry->FieldType() == "date") {
      grid_->SetCells(kColShown, r, criteria.mid(1));
      grid_->SetCells(kColReal, r, QStringLiteral("ds") + criteria.mid(1));
    }
    // CI values "-" and "Y" are kept, and any other value becomes N.
    SetCaseValue(r, item.CI == "-" ? QStringLiteral("-") : (item.CI == "Y" ? QStringLiteral("Y") : QStringLiteral("N")));
  }
  grid_->SetCells(kColClose, n + 3, QStringLiteral(")"));
  grid_->SetCells(kColLink, n + 3, QStringLiteral("AND"));
  SetCaseValue(n + 3, QStringLiteral("-"));
}

// ---------------------------------------------------------------------------
// Drop-downs and editors

QStringList TkivSQG::DropDownItems(int col, int row) {
  QStringList items;
  switch (col) {
    // The bracket and link lists start with an empty choice so that a value can be removed.
    case kColOpen: items = {QString(), QStringLiteral("(")}; break;
    case kColClose: items = {QString(), QStringLiteral(")")}; break;
    case kColLink: items = {QString(), QStringLiteral("AND"), QStringLiteral("OR")}; break;
    case kColField: {
      TkivSQGSettings* s = Settings();
      if (!s) break;
      const bool dotted = current_table_.find('.') != std::string::npos;
      for (int i = 0; i < s->FieldList.Count(); ++i) {
        const TFieldListEntry& e = s->FieldList[i];
        if (e.Hide()) continue;
        const std::string table = dotted ? e.DatabasePart() + "." + e.TablePart() : e.TablePart();
        // Fields outside the current table are left out unless all fields are shown or there is at
        // most one table. With a dotted current table, the entry's database and table parts are
        // compared.
        if (show_all_fields_ || table == current_table_ || tables_.size() <= 1) items << Q(e.Caption());
      }
      break;
    }
    case kColTest:
      if (TFieldListEntry* e = EntryOf(row))
        for (const std::string& t : OfferedTests(*e)) items << Q(t);
      break;
    case kColShown:
      if (InCellPickList(row))
        for (const std::string& v : EntryOf(row)->PickList) items << Q(v);
      break;
    default: break;
  }
  // Every list is sorted without regard to case, so the empty choice comes first.
  items.sort(Qt::CaseInsensitive);
  return items;
}

TCellEditorKind TkivSQG::InCellEditor(int row) {
  TFieldListEntry* e = EntryOf(row);
  // An editor in the cell is offered only for a single-value test on a field without a program
  // editor, pick list or lookup; EditorKindFor then decides by field class and type.
  if (!e || e->CriteriaEditor == TCriteriaEditorType::etProg) return TCellEditorKind::None;
  const std::string test = ToEngineText(grid_->Cells(kColTest, row));
  if (ValueCount(*e, test) != 1) return TCellEditorKind::None;
  if (!e->PickList.empty() || UsesLookup(*e)) return TCellEditorKind::None;
  return EditorKindFor(e->FieldClass, e->FieldType());
}

bool TkivSQG::InCellPickList(int row) {
  TFieldListEntry* e = EntryOf(row);
  if (!e || e->CriteriaEditor == TCriteriaEditorType::etProg || e->PickList.empty()) return false;
  return ValueCount(*e, ToEngineText(grid_->Cells(kColTest, row))) == 1 && !UsesLookup(*e);
}

QComboBox* TkivSQG::OpenDropDown(int col, int row) {
  CloseDropDown();
  // Only bracket, field, test and link cells drop down, plus criteria cells whose field has a
  // single-value pick list.
  const bool listed = col == kColOpen || col == kColField || col == kColTest || col == kColClose ||
                      col == kColLink || (col == kColShown && InCellPickList(row));
  if (!listed || !grid_->IsDataRow(row)) return nullptr;
  grid_->SetRow(row);
  const QStringList items = DropDownItems(col, row);
  auto* combo = new QComboBox(grid_->viewport());
  combo->setObjectName(QStringLiteral("CellDropDown"));
  combo->addItems(items);
  combo->setMaxVisibleItems(25);
  // The combo opens on the cell's current text; a text that is not among the items leaves no
  // current item (index -1).
  combo->setCurrentIndex(static_cast<int>(items.indexOf(grid_->Cells(col, row))));
  combo->setGeometry(grid_->CellRect(col, row));
  SetAccessibleText(combo, CellName(col, row));
  drop_ = combo;
  drop_col_ = col;
  drop_row_ = row;
  connect(combo, &QComboBox::activated, this, [this, combo](int index) {
    const QString text = combo->itemText(index);
    // The column and row are copied before CloseDropDown resets them to -1. The combo is only
    // deleted later, so it outlives this handler.
    const int c = drop_col_, r = drop_row_;
    CloseDropDown();
    RunGuarded([&] { ChooseInCell(c, r, text); });
  });
  combo->show();
  combo->setFocus();
  // The list pops up only while the panel is visible.
  if (isVisible()) combo->showPopup();
  return combo;
}

void TkivSQG::CloseDropDown() {
  if (drop_) {
    drop_->hidePopup();
    drop_->hide();
    // deleteLater rather than delete, because this also runs from inside the combo's own activated
    // handler.
    drop_->deleteLater();
  }
  drop_ = nullptr;
  drop_col_ = drop_row_ = -1;
}

void TkivSQG::ChooseInCell(int col, int row, const QString& text) {
  if (!grid_->IsDataRow(row)) return;
  grid_->SetCells(col, row, text);
  AfterDropDown(col, row);
}

void TkivSQG::SetCaseCell(int row, TFieldListEntry* entry) {
  if (!entry) return;
  // Non-text fields have no case flag. For Alpha fields the flag is Y when the index or the field
  // ignores case, otherwise N.
  if (entry->FieldClass != "Alpha") {
    SetCaseValue(row, QStringLiteral("-"));
    return;
  }
  if (Settings()) Settings()->LoadIndexInfo(*entry);
  const bool ignore = entry->IndexCaseInsensitive || entry->FieldCaseInsensitive;
  SetCaseValue(row, ignore ? QStringLiteral("Y") : QStringLiteral("N"));
}

void TkivSQG::AfterDropDown(int col, int row) {
  TFieldListEntry* entry = EntryOf(row);
  if (col == kColField) SetCaseCell(row, entry);
  // A criterion picked from the list is also its real value.
  if (col == kColShown) grid_->SetCells(kColReal, row, grid_->Cells(kColShown, row));
  // A new field or test makes the row's value meaningless; the brackets and
  // the link are the row's place in the query and stay.
  if (col == kColField || col == kColTest) {
    // Every later column except case, close bracket and link is emptied, and the case flag is then
    // set again for the row's field.
    for (int c = col + 1; c <= kColReal; ++c)
      if (c != kColCase && c != kColClose && c != kColLink) grid_->SetCells(c, row, QString());
    SetCaseCell(row, entry);
  }
  if (entry && Settings()) {
    Settings()->LoadIndexInfo(*entry);
    const bool words = grid_->Cells(kColTest, row).contains(QLatin1String("words"));
    // The hint column gets "*" when no index serves the test. Tests mentioning "words" need a text
    // index and others need a plain one, so a field with neither index is always marked.
    const bool no_index = (!entry->HasTextIndex && !entry->HasPlainIndex) || (words && !entry->HasTextIndex) ||
                          (!words && !entry->HasPlainIndex);
    grid_->SetCells(kColHint, row, no_index ? QStringLiteral("*") : QString());
  }
  // Choosing a link on the last row appends a new row, flagged Y, for the next criterion.
  if (col == kColLink && row == grid_->DataRowCount()) {
    grid_->InsertRows(row + 1);
    SetCaseValue(row + 1, QStringLiteral("Y"));
  }
  grid_->viewport()->update();
  CheckInvariants();
}

void TkivSQG::CriterionEdited(int row) { grid_->SetCells(kColReal, row, grid_->Cells(kColShown, row)); }

void TkivSQG::ClickCaseBox(int row, bool ticked) {
  // Rows without a checkbox ignore the click; the flag text follows the box as Y or N.
  if (!grid_->HasCheckBox(kColCase, row)) return;
  grid_->SetCheckBoxState(kColCase, row, ticked);
  grid_->SetCells(kColCase, row, ticked ? QStringLiteral("Y") : QStringLiteral("N"));
  CheckInvariants();
}

void TkivSQG::CellClicked(int col, int row, bool on_ellipsis) {
  switch (col) {
    case kColOpen:
    case kColField:
    case kColTest:
    case kColClose:
    case kColLink: OpenDropDown(col, row); break;
    case kColShown:
      // With single click editing, or on the "..." button, a pick list drops down and a typeable
      // field is edited in place unless the button was pressed; anything else opens the criteria
      // dialog. Without single click editing, a click edits in place, where OnCanEditCell still
      // decides.
      if (single_click_edit_ || on_ellipsis) {
        if (InCellPickList(row)) {
          OpenDropDown(col, row);
        } else if (InCellEditor(row) != TCellEditorKind::None && !on_ellipsis) {
          grid_->EditCell(col, row);
        } else {
          OpenCriteriaDialog(row);
        }
      } else if (InCellPickList(row)) {
        OpenDropDown(col, row);
      } else {
        grid_->EditCell(col, row);
      }
      break;
    case kColHint: {
      grid_->SetRow(row);
      // The hint column opens the row menu for this row.
      row_menu_->popup(grid_->viewport()->mapToGlobal(grid_->CellRect(col, row).bottomLeft()));
      break;
    }
    default: break;
  }
  // The typed criterion gets the editor of its type, and the cell's name.
  if (col == kColShown && grid_->Editor()) {
    SetAccessibleText(grid_->Editor(), CellName(col, row));
    QString pattern;
    switch (InCellEditor(row)) {
      // The patterns limit typing: numeric accepts "-12", decimal accepts "3.5" or "3,5", and time
      // accepts up to three colon-separated parts of zero to two digits.
      case TCellEditorKind::Numeric: pattern = QStringLiteral("-?\\d*"); break;
      case TCellEditorKind::Decimal: pattern = QStringLiteral("-?\\d*[.,]?\\d*"); break;
      case TCellEditorKind::Time: pattern = QStringLiteral("\\d{0,2}(:\\d{0,2}(:\\d{0,2})?)?"); break;
      default: break;
    }
    if (!pattern.isEmpty())
      grid_->Editor()->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), grid_->Editor()));
  }
}

QString TkivSQG::CellName(int col, int row) {
  static const char* const kNames[kColumns] = {"Row",  "Open bracket", "Field", "Test",      "Selection Criteria",
                                               "Close bracket", "Link", "Ignore case", "Row menu", "Real criteria"};
  if (col < 0 || col >= kColumns) return QString();
  // Gives names such as "Field, row 3" for assistive technology.
  return QString::fromLatin1(kNames[col]) + QStringLiteral(", row ") + QString::number(row);
}

QPoint TkivSQG::BelowCell(int col, int row) const {
  const QRect cell = grid_->CellRect(col, row);
  // Falls back to the viewport's origin when the cell is not on screen.
  return grid_->viewport()->mapToGlobal(cell.isEmpty() ? QPoint(0, 0) : cell.bottomLeft());
}

// ---------------------------------------------------------------------------
// Criteria dialogs

bool TkivSQG::OpenCriteriaDialog(int row) {
  TFieldListEntry* e = EntryOf(row);
  // Returns false when there is nothing to edit: no field entry, a field with no editor but a
  // forced usage, an empty test, or a test that takes no value. A found entry means settings
  // exist, which the code below dereferences.
  if (!e) return false;
  if (e->CriteriaEditor == TCriteriaEditorType::etNone && !e->ForcedUsage.empty()) return false;
  const QString test = grid_->Cells(kColTest, row);
  if (test.isEmpty() || TakesNoValue(test)) return false;
  TkivSQGSettings& s = *Settings();
  grid_->SetRow(row);
  const std::string etest = ToEngineText(test);
  const int count = ValueCount(*e, etest);
  const QPoint below = BelowCell(kColShown, row);
  bool changed = false;

  // A program editor goes to the OnProgMode callback, which may rewrite criteria and real through
  // its references; they are stored only when it sets update. This path does not call
  // OnSpecChange. Without a callback, the field falls through to the dialogs below.
  if (e->CriteriaEditor == TCriteriaEditorType::etProg && OnProgMode) {
    QString real_test, criteria = grid_->Cells(kColShown, row), real = grid_->Cells(kColReal, row);
    bool update = false;
    const QRect cell = grid_->CellRect(kColShown, row);
    OnProgMode(*this, grid_->Cells(kColField, row), Q(e->FieldPart()), test, real_test, criteria, real, update,
               cell.bottomLeft());
    if (update) {
      grid_->SetCells(kColShown, row, criteria);
      grid_->SetCells(kColReal, row, real);
    }
    grid_->viewport()->update();
    return true;
  }
  if (UsesLookup(*e) || e->CriteriaEditor == TCriteriaEditorType::etPickList) {
    TkivSLUFrm dialog(this);
    // The lookup dialog allows one choice for a single-value test and several otherwise; the
    // current values are passed in line by line.
    dialog.SingleChoice = count == 1;
    if (UsesLookup(*e)) {
      dialog.DatabaseName =
          s.ResolveDatabase(!e->Xrefs.DatabaseName.empty() ? e->Xrefs.DatabaseName : e->DatabasePart(), true);
      dialog.SessionName = s.SessionName();
      dialog.Session = s.Session();
      dialog.TableName = e->Xrefs.TableName;
      dialog.SelectClause = e->Xrefs.SelectClause;
      dialog.WhereClause = e->Xrefs.WhereClause;
      dialog.OrderClause = e->Xrefs.OrderClause;
      dialog.KeyColumn = e->Xrefs.Key;
      dialog.ShowColumn = e->Xrefs.Show;
    } else {
      for (const std::string& v : e->PickList) dialog.PickList << Q(v);
    }
    const QString real = grid_->Cells(kColReal, row), shown = grid_->Cells(kColShown, row);
    if (!real.isEmpty()) dialog.ChosenReal = Lines(real);
    if (!shown.isEmpty()) dialog.ChosenShown = Lines(shown);
    dialog.Position = below;
    // Cancel, or OK with nothing chosen, keeps the row unchanged and skips OnSpecChange.
    if (dialog.ShowModal() != mrOk || dialog.ChosenReal.isEmpty()) return true;
    if (dialog.ChosenReal.size() == 1) {
      grid_->SetCells(kColShown, row, dialog.ChosenShown.value(0));
      grid_->SetCells(kColReal, row, dialog.ChosenReal.value(0));
    } else {
      // Several choices become one OR group with a row per value.
      ExpandRows(row, dialog.ChosenShown, dialog.ChosenReal);
    }
    changed = true;
  } else if (e->CriteriaEditor != TCriteriaEditorType::etAuto || e->FieldType() != "date") {
    const TCellEditorKind kind = EditorKindFor(e->FieldClass, e->FieldType());
    if (kind == TCellEditorKind::None) {
      ShowQuestion(QStringLiteral("Error"), QStringLiteral("Invalid type"), QStringLiteral("O"), QStringLiteral("E"));
      return true;
    }
    TkivDUEFrm dialog(this);
    dialog.Separator = QStringLiteral("|");
    dialog.Width = grid_->ColWidths(kColShown);
    dialog.ValueCount = count;
    dialog.EditorKind = kind;
    dialog.Position = below;
    if (dialog.ShowModal() != mrOk) return true;
    QString result = dialog.Result;
    // Lines are joined with '|' like typed separators, and for a between test the whole "low|high"
    // text is stored in one row.
    result.replace(QLatin1Char('\n'), QLatin1Char('|'));
    if (count != 2) {
      // Several values typed in the list become one bracketed OR group, as
      // several looked-up values do; empty lines are no values.
      QStringList values = result.split(QLatin1Char('|'), Qt::SkipEmptyParts);
      if (values.size() > 1) {
        ExpandRows(row, values, values);
      } else {
        grid_->SetCells(kColShown, row, values.value(0));
        grid_->SetCells(kColReal, row, values.value(0));
      }
    } else {
      grid_->SetCells(kColShown, row, result);
      grid_->SetCells(kColReal, row, result);
    }
    changed = true;
  } else {
    TkivSQGDateSelFrm dialog(this);
    dialog.ValueCount = count;
    std::string op = TestFragment(etest);
    op.erase(std::remove(op.begin(), op.end(), ' '), op.end());
    // Range presets are offered only for equal and not-equal tests; spaces are removed before
    // comparing, so " = " matches.
    dialog.RangePresets = op == "=" || op == "<>";
    dialog.ShownText = grid_->Cells(kColShown, row);
    dialog.RealText = grid_->Cells(kColReal, row);
    dialog.Joiner = QStringLiteral("\n");
    dialog.Position = below;
    if (dialog.ShowModal() != mrOk) return true;
    if (count == 2) {
      // Between tests read "earlier|later"; the selector lists in date order.
      grid_->SetCells(kColShown, row, dialog.ShownText);
      // For example, the real text "2008-1-5\n2008-2-1" is stored as "2008-1-5|2008-2-1".
      grid_->SetCells(kColReal, row, dialog.RealText.split(QLatin1Char('\n')).join(QLatin1Char('|')));
    } else if (dialog.Count == 1 || !e->MultiSelect) {
      grid_->SetCells(kColShown, row, dialog.ShownText);
      grid_->SetCells(kColReal, row, dialog.RealText);
    } else {
      // One row per date: the shown forms are the dates themselves.
      const QStringList real = dialog.RealText.split(QLatin1Char('\n'));
      QStringList shown;
      for (const QString& r : real) {
        const QStringList p = r.split(QLatin1Char('-'));
        // Entries that do not split into three parts, such as preset codes, are shown as they are.
        shown << (p.size() == 3 ? DateText(FromQDate(QDate(p[0].toInt(), p[1].toInt(), p[2].toInt()))) : r);
      }
      ExpandRows(row, shown, real);
    }
    changed = true;
  }
  grid_->viewport()->update();
  CheckInvariants();
  // OnSpecChange fires only when a dialog changed the row.
  if (changed && OnSpecChange) OnSpecChange();
  return true;
}

void TkivSQG::ExpandRows(int row, const QStringList& shown, const QStringList& real) {
  // Example: values a, b and c on a row that closes with ")" and links with AND. The row becomes
  // "(" a OR, then b OR, then c with close "))" and AND. The row's open bracket is replaced by "("
  // and its close bracket moves to the last row. The row count follows real, and missing shown
  // values are empty.
  TFieldListEntry* e = EntryOf(row);
  const bool text_field = e && e->FieldClass == "Alpha";
  const QString field = grid_->Cells(kColField, row), test = grid_->Cells(kColTest, row);
  const QString close = grid_->Cells(kColClose, row), link = grid_->Cells(kColLink, row);
  grid_->SetCells(kColOpen, row, QStringLiteral("("));
  grid_->SetCells(kColLink, row, QStringLiteral("OR"));
  grid_->SetCells(kColShown, row, shown.value(0));
  grid_->SetCells(kColReal, row, real.value(0));
  const int n = static_cast<int>(real.size());
  for (int i = 1; i < n; ++i) {
    const int r = row + i;
    grid_->InsertRows(r);
    // Text fields copy the row's case flag to each new row, using Y when the row had "-"; other
    // fields get "-".
    SetCaseValue(r, text_field ? grid_->Cells(kColCase, row) : QStringLiteral("-"));
    if (text_field && grid_->Cells(kColCase, row) == QLatin1String("-")) SetCaseValue(r, QStringLiteral("Y"));
    grid_->SetCells(kColField, r, field);
    grid_->SetCells(kColTest, r, test);
    grid_->SetCells(kColShown, r, shown.value(i));
    grid_->SetCells(kColReal, r, real.value(i));
    grid_->SetCells(kColHint, r, grid_->Cells(kColHint, row));
    if (i == n - 1) {
      // The group closes where the row closed; the row's own link (AND when
      // it had none) joins the group to what follows.
      grid_->SetCells(kColClose, r, close + QStringLiteral(")"));
      // A link that was empty or OR becomes AND; any other link is kept.
      grid_->SetCells(kColLink, r, link.isEmpty() || link == QLatin1String("OR") ? QStringLiteral("AND") : link);
    } else {
      grid_->SetCells(kColLink, r, QStringLiteral("OR"));
    }
  }
  grid_->SetCells(kColClose, row, QString());
  grid_->SetRow(row);
}

// ---------------------------------------------------------------------------
// Rows by keyboard and menu

bool TkivSQG::InsertRowBefore(int row) {
  // No row can be inserted before a row that has no field. The new row becomes current, with link
  // AND and case Y.
  if (!grid_->IsDataRow(row) || grid_->Cells(kColField, row).isEmpty()) return false;
  grid_->InsertRows(row);
  grid_->SetCells(kColLink, row, QStringLiteral("AND"));
  SetCaseValue(row, QStringLiteral("Y"));
  grid_->SetRow(row);
  CheckInvariants();
  return true;
}

bool TkivSQG::AppendRowBelow(int row) {
  if (!grid_->IsDataRow(row) || grid_->Cells(kColField, row).isEmpty()) return false;
  // The current row gets AND when it had no link, so the new row joins the query.
  if (grid_->Cells(kColLink, row).isEmpty()) grid_->SetCells(kColLink, row, QStringLiteral("AND"));
  grid_->InsertRows(row + 1);
  SetCaseValue(row + 1, QStringLiteral("Y"));
  grid_->SetRow(row + 1);
  CheckInvariants();
  return true;
}

void TkivSQG::AddAbove() {
  // The current row may be the header row 0, so at least row 1 is used.
  const int row = std::max(1, grid_->Row());
  grid_->InsertRows(row);
  SetCaseValue(row, QStringLiteral("Y"));
  grid_->SetCells(kColLink, row, QStringLiteral("AND"));
  grid_->SetRow(row);
  CheckInvariants();
}

void TkivSQG::AddBelow() {
  const int row = std::max(1, grid_->Row());
  grid_->InsertRows(row + 1);
  SetCaseValue(row + 1, QStringLiteral("Y"));
  // AddBelow sets the current row's link to AND, replacing OR as well; AddAbove puts AND on the
  // new row instead.
  grid_->SetCells(kColLink, row, QStringLiteral("AND"));
  grid_->SetRow(row + 1);
  CheckInvariants();
}

void TkivSQG::DeleteRow() {
  const int row = grid_->Row();
  if (!grid_->IsDataRow(row)) return;
  CloseDropDown();
  if (grid_->DataRowCount() == 1) {
    // The grid keeps one row: deleting the last one empties it.
    ClearRow();
    SetCaseValue(1, QStringLiteral("Y"));
    return;
  }
  grid_->RemoveRows(row);
  // For example, with rows 1 to 3 and row 3 current, deleting it leaves row 2 current.
  grid_->SetRow(std::min(row, grid_->DataRowCount()));
  CheckInvariants();
}

void TkivSQG::ClearRow() {
  const int row = grid_->Row();
  if (!grid_->IsDataRow(row)) return;
  for (int c = 1; c <= kColReal; ++c)
    if (c != kColCase) grid_->SetCells(c, row, QString());
  // An empty flag also removes the checkbox.
  SetCaseValue(row, QString());
  CheckInvariants();
}

void TkivSQG::ShowText(const QString& caption, const QString& text, int width, int height) {
  TPopupDialog window(this);
  // The real criteria window and the SQL preview get different object names, chosen by caption.
  window.setObjectName(caption == QLatin1String("Real criteria") ? QStringLiteral("RealCriteria")
                                                                  : QStringLiteral("SQLPreview"));
  NameGeneratorDialog(&window, caption);
  window.SetClientSize(width, height);
  auto* layout = new QVBoxLayout(&window);
  auto* heading = new QLabel(QStringLiteral("<b>") + caption.toHtmlEscaped() + QStringLiteral("</b>"), &window);
  auto* box = new QPlainTextEdit(&window);
  box->setObjectName(QStringLiteral("Text"));
  box->setReadOnly(true);
  box->setPlainText(text);
  SetBuddy(heading, box);
  layout->addWidget(heading);
  layout->addWidget(box, 1);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    window.move(screen->availableGeometry().center() - QPoint(width / 2, height / 2));
  window.ShowModal();
}

void TkivSQG::ShowRealCriteria() {
  const int row = grid_->Row();
  if (!grid_->IsDataRow(row)) return;
  const QString text = QStringLiteral("Displayed in grid\n     ") + grid_->Cells(kColShown, row) +
                       QStringLiteral("\nUsed in the filter / SQL\n     ") + grid_->Cells(kColReal, row);
  ShowText(QStringLiteral("Real criteria"), text, 200, 200);
}

void TkivSQG::ListFieldsClick() {
  if (!Settings()) return;
  // Default list fields are filled in when none are chosen, so the editor starts from them.
  if (gen_.ListFields.empty()) gen_.DefaultListFields();
  TkivSQGFieldsFrm dialog(this);
  dialog.Mode = TFieldsMode::List;
  TFieldListEntries& list = Settings()->FieldList;
  for (int i = 0; i < list.Count(); ++i) {
    const TFieldListEntry& e = list[i];
    // Only fields available to list and not already chosen are offered; chosen captions must match
    // exactly.
    if (e.RunTimeDefaults.AvailableToList &&
        std::find(gen_.ListFields.begin(), gen_.ListFields.end(), e.Caption()) == gen_.ListFields.end())
      dialog.AvailableCaptions << Q(e.Caption());
  }
  for (const std::string& l : gen_.ListFields) dialog.Chosen << Q(l);
  if (dialog.ShowModal() != mrOk) return;
  gen_.ListFields.clear();
  for (const QString& l : dialog.Chosen) gen_.ListFields.push_back(ToEngineText(l));
}

void TkivSQG::SortFieldsClick() {
  if (!Settings()) return;
  // The current sort is shown as captions with their directions: the
  // defaults' ORDER BY items mean nothing to a person.
  if (gen_.SortFields.empty() || !gen_.HasChosenSort()) gen_.SortFields = gen_.DefaultSortFields(true);
  TkivSQGFieldsFrm dialog(this);
  dialog.Mode = TFieldsMode::Sort;
  dialog.Separator = QStringLiteral("!");
  QStringList used;
  for (const std::string& l : gen_.SortFields) {
    const QString line = Q(l);
    // Captions are compared without case, using the text before '!'; a line without '!' is
    // compared whole.
    used << line.left(line.indexOf(QLatin1Char('!'))).toLower();
    dialog.Chosen << line;
  }
  TFieldListEntries& list = Settings()->FieldList;
  for (int i = 0; i < list.Count(); ++i) {
    const TFieldListEntry& e = list[i];
    if (e.RunTimeDefaults.AvailableForSort && !used.contains(Q(e.Caption()).toLower()))
      dialog.AvailableCaptions << Q(e.Caption());
  }
  if (dialog.ShowModal() != mrOk) return;
  gen_.SortFields.clear();
  for (const QString& l : dialog.Chosen) gen_.SortFields.push_back(ToEngineText(l));
}

void TkivSQG::ClearAllClick() {
  // Clears the grid only after a Yes.
  if (ShowQuestion(QStringLiteral("Confirmation"), QStringLiteral("Are you sure?"), QStringLiteral("YN"),
                   QStringLiteral("Q")) != qr::Yes)
    return;
  ResetGrid(1);
  CheckInvariants();
}

// ---------------------------------------------------------------------------
// Generation and files

std::string TkivSQG::GetSQL() {
  // The grid is copied into gen_ first, because the generator does not read the grid itself.
  SyncRows();
  return gen_.GetSQL();
}

std::string TkivSQG::GetFilter() {
  SyncRows();
  return gen_.GetFilter();
}

void TkivSQG::ShowCount() {
  SyncRows();
  const std::string message = gen_.CountMessage();
  // An empty message shows nothing.
  if (!message.empty()) ShowQuestion(QStringLiteral("Count"), Q(message), QStringLiteral("O"), QStringLiteral("I"));
}

void TkivSQG::ShowPreview() {
  SyncRows();
  QString text = Q(gen_.PreviewText());
  // Line endings become single line feeds for the text box.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  ShowText(QStringLiteral("SQL command generated"), text, 600, 400);
}

bool TkivSQG::SaveQueryFile() {
  TFileRequest request;
  request.kind = TFileDialogKind::Save;
  request.caption = QStringLiteral("Save query");
  request.folder = FileSaveDir;
  request.filter = QStringLiteral("Query files (*.kivSQG)");
  QString path = AskFileName(request, this);
  if (path.isEmpty()) return false;
  // Only a name with no dot gets the extension: "q" becomes "q.kivSQG", while "q.txt" is kept.
  if (!path.endsWith(QLatin1String(".kivSQG"), Qt::CaseInsensitive) && !path.contains(QLatin1Char('.')))
    path += QStringLiteral(".kivSQG");
  SyncRows();
  // Errors are handled inside RunGuarded, and its result is returned.
  return RunGuarded([&] { fyn::SaveQueryFile(gen_, path.toStdString()); });
}

bool TkivSQG::LoadQueryFile() {
  TFileRequest request;
  request.kind = TFileDialogKind::Open;
  request.caption = QStringLiteral("Load query");
  request.folder = FileSaveDir;
  request.filter = QStringLiteral("Query files (*.kivSQG)");
  const QString path = AskFileName(request, this);
  if (path.isEmpty()) return false;
  return RunGuarded([&] {
    // Read into a copy first: a file that cannot be read leaves the grid.
    TkivSQGGenerator loaded(Settings());
    fyn::LoadQueryFile(loaded, path.toStdString());
    gen_.ListFields = loaded.ListFields;
    gen_.SortFields = loaded.SortFields;
    SetRows(loaded.Rows);
  });
}

// ---------------------------------------------------------------------------

void TkivSQG::FitColumns() {
  int fixed = 0;
  for (int c = 0; c < kColumns; ++c)
    if (c != kColShown && c != kColReal) fixed += kWidths[c];
  // The fixed columns add up to 448 pixels, so a 700-pixel viewport gives the criteria column 700
  // - 448 - 1 = 251. It never drops below 155.
  const int room = grid_->viewport()->width() - fixed - 1;
  grid_->SetColWidths(kColShown, std::max(kWidths[kColShown], room));
}

void TkivSQG::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // An open drop-down keeps the geometry of its old cell, so it is closed.
  CloseDropDown();
  FitColumns();
}

std::string TkivSQG::VerifyInvariants() const {
  // Returns an empty string when the grid keeps its rules: at least one data row, no checkbox on
  // rows flagged "-" or empty, and on rows with any other flag a checkbox that is ticked exactly
  // when the flag is Y.
  if (grid_->DataRowCount() < 1) return "the grid has no data row";
  for (int r = 1; r <= grid_->DataRowCount(); ++r) {
    const QString flag = grid_->Cells(kColCase, r);
    const bool box = grid_->HasCheckBox(kColCase, r);
    if (flag == QLatin1String("-") || flag.isEmpty()) {
      if (box) return "row " + std::to_string(r) + " has a case box but no case flag";
    } else if (!box || grid_->CheckBoxState(kColCase, r) != (flag == QLatin1String("Y"))) {
      return "row " + std::to_string(r) + "'s case box does not match its flag";
    }
  }
  return {};
}

void TkivSQG::CheckInvariants() const {
#ifndef NDEBUG
  const std::string problem = VerifyInvariants();
  if (!problem.empty()) throw std::logic_error("TkivSQG: " + problem);
#endif
}

}  // namespace fyn
