/*
 * Builds and runs the lookup dialog. The constructor lays out a progress panel, a grid of values
 * to tick, a filter grid and a button row. The first show defers SetUp to the event loop. SetUp
 * loads records_ either from the sorted pick list or from a query built by LookupQueryLines, then
 * FillRows copies the records that pass the filter into the grid, ticking those whose key is in
 * chosen_. chosen_ alone holds the selection: ticks, the All and None buttons and OK read or
 * change it, and CheckInvariants checks after each change that ticks and chosen_ agree.
 */
#include "querygen/kivslu.h"

#include <QComboBox>
#include <QDateTime>
#include <QScrollBar>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "components/zntcomps.h"
#include "components/zntdatasets.h"
#include "querygen/kivsqgsupport.h"
#include "querygen/kivsqgforms.h"
#include "widgets/buttons.h"
#include "widgets/formats.h"
#include "widgets/grid.h"
#include "widgets/html.h"
#include "widgets/progress.h"
#include "widgets/qtext.h"
#include "widgets/question.h"

namespace fyn {

namespace {

const char* const kProgCaption =
    "<FONT  size=\"14\" face=\"BankGothic Md BT\" ><B><P align=\"center\">Extracting data</P></B></FONT>";
// The header text of the check-box column: one non-breaking space (character 160).
const QString kNbsp = QString(QChar(160));
// SizeWindow counts at most this many data rows when it sets the height; further rows scroll.
constexpr int kMaxRowsShown = 25;

// Strips blanks only, not tabs; a string of blanks gives an empty string.
std::string Trim(std::string s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The kind string kept in kinds_ and in the filter grid's hidden row 2. Types not listed give an
// empty kind, which leaves the column's value cell read-only and without an editor.
QString KindOf(TFieldType t) {
  switch (t) {
    case TFieldType::String:
    case TFieldType::Memo:
    case TFieldType::FixedChar:
    case TFieldType::Guid: return QStringLiteral("string");
    case TFieldType::SmallInt:
    case TFieldType::Integer:
    case TFieldType::LargeInt:
    case TFieldType::AutoInc: return QStringLiteral("number");
    case TFieldType::Boolean: return QStringLiteral("boolean");
    case TFieldType::Float:
    case TFieldType::Fixed: return QStringLiteral("float");
    case TFieldType::Date: return QStringLiteral("date");
    case TFieldType::Time: return QStringLiteral("time");
    case TFieldType::DateTime: return QStringLiteral("datetime");
    default: return QString();
  }
}

// The value row's editors, by the column's kind (row 2 of the filter grid).
class TFilterDelegate : public QStyledItemDelegate {
 public:
  // Keeps the grid so createEditor can read the column's kind from row 2.
  explicit TFilterDelegate(QTableWidget* grid) : QStyledItemDelegate(grid), grid_(grid) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& index) const override {
    const QTableWidgetItem* kind_item = grid_->item(2, index.column());
    const QString kind = kind_item ? kind_item->text() : QString();
    // Only the value row gets an editor. Column 0 has no item in row 2, so its kind is empty and
    // it is never edited either.
    if (index.row() != 1 || kind.isEmpty()) return nullptr;
    // The first, empty choice gives an empty value, which Matches skips, so picking it removes the
    // test.
    if (kind == QLatin1String("boolean")) {
      auto* combo = new QComboBox(parent);
      combo->addItems({QString(), QStringLiteral("TRUE"), QStringLiteral("FALSE")});
      return combo;
    }
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    QString pattern;
    // Every part of each pattern is optional, so partial input while typing passes: "-" for
    // number, "12." for float, "09:3" for time.
    if (kind == QLatin1String("number")) pattern = QStringLiteral("-?\\d*");
    if (kind == QLatin1String("float")) pattern = QStringLiteral("-?\\d*[.,]?\\d*");
    if (kind == QLatin1String("time")) pattern = QStringLiteral("\\d{0,2}(:\\d{0,2}(:\\d{0,2})?)?");
    if (kind == QLatin1String("date")) pattern = QStringLiteral("[0-9/.-]*");
    if (!pattern.isEmpty()) edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
    // Typed capitals are replaced by lower case; Matches compares string kinds without regard to
    // case in any event.
    if (kind == QLatin1String("string"))
      QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& t) {
        if (t != t.toLower()) edit->setText(t.toLower());
      });
    (void)o;
    return edit;
  }

 private:
  QTableWidget* grid_;
};

// Any op other than ">=" or "<=", "=" among them, tests equality: Compare(3, 3, "=") is true,
// Compare(2, 3, "<=") is true.
bool Compare(double a, double b, const QString& op) {
  if (op == QLatin1String(">=")) return a >= b;
  if (op == QLatin1String("<=")) return a <= b;
  return a == b;
}

}  // namespace

// A width in characters. DateTime falls to the default of 10, but ResultColumnWidth measures it
// apart.
int FieldDisplayWidth(const TField& field) {
  switch (field.DataType()) {
    case TFieldType::String:
    case TFieldType::FixedChar: return field.Size();
    case TFieldType::Guid: return 38;
    case TFieldType::Boolean: return 5;
    case TFieldType::SmallInt: return 6;
    case TFieldType::Integer:
    case TFieldType::AutoInc: return 11;
    case TFieldType::LargeInt: return 20;
    case TFieldType::Float:
    case TFieldType::Fixed: return 12;
    case TFieldType::Date: return 10;
    case TFieldType::Time: return 8;
    default: return 10;
  }
}

// For a text field of size 100, k = min(103, 50) = 50; of size 3, k = 6, below 8, so 11; for an
// Integer, k = 14.
int ResultColumnWidth(const TField& field, const QFontMetrics& metrics) {
  if (field.DataType() == TFieldType::DateTime)
    return metrics.horizontalAdvance(DateTimeText(CurrentDateTime())) + 17;
  int k = std::min(FieldDisplayWidth(field) + 3, 50);
  if (k < 8) k = 11;
  // The sample grows four characters at a time until it reaches k, then is cut: k = 14 builds 16
  // characters and measures the first 14.
  QString sample;
  while (sample.size() < k) sample += QStringLiteral("XxXx");
  return metrics.horizontalAdvance(sample.left(k));
}


// Example: select "Code, Name", empty key and show: the text before the comma is "Code", it has no
// blank, so key = show = "Code" and the clause stays as given. With ShowColumn "Descr" the clause
// becomes "Descr,Code, Name". The presence tests are substring searches.
std::vector<std::string> LookupQueryLines(const std::string& table, const std::string& select,
                                          const std::string& where, const std::string& order, std::string& key,
                                          std::string& show) {
  if (key.empty() && !select.empty()) {
    // With no comma, find gives npos and the whole select clause is taken.
    key = select.substr(0, select.find(','));
    const auto blank = key.find(' ');
    if (blank != std::string::npos) key = key.substr(blank + 1);
    key = Trim(key);
  }
  if (show.empty()) show = key;
  std::vector<std::string> lines;
  if (!select.empty()) {
    std::string clause = select;
    if (show != key && clause.find(show) == std::string::npos) clause = show + "," + clause;
    if (clause.find(key) == std::string::npos) clause = key + "," + clause;
    lines.push_back("SELECT " + clause);
  } else {
    // Without a select clause the key and show columns are selected; when they are equal the
    // column appears twice.
    lines.push_back("SELECT  " + key + ", " + show);
  }
  lines.push_back("FROM " + table);
  if (!where.empty()) lines.push_back("WHERE " + where);
  if (!order.empty()) lines.push_back("ORDER BY " + order);
  return lines;
}

TkivSLUFrm::TkivSLUFrm(QWidget* owner) : TPopupDialog(owner, TPopupBorder::None) {
  setObjectName(QStringLiteral("kivSLUFrm"));
  SetClientSize(152, 407);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);

  prog_info_ = new QWidget(this);
  prog_info_->setObjectName(QStringLiteral("ProgInfo"));
  auto* prog_layout = new QVBoxLayout(prog_info_);
  prog_caption_ = new THtmlLabel(QString::fromLatin1(kProgCaption), prog_info_);
  progress_ = new TProgressBar(prog_info_);
  progress_->SetSteps(20);
  progress_->SetLevels(50, 75);
  SetAccessibleText(progress_, QStringLiteral("Extracting data"));
  prog_layout->addWidget(prog_caption_);
  prog_layout->addWidget(progress_);
  layout->addWidget(prog_info_);

  selections_ = new TStringGrid(this);
  selections_->setObjectName(QStringLiteral("Selections"));
  selections_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  selections_->SetEditable(true);
  selections_->SetSortOnClick(false);
  selections_->SetHoverHighlight(false);
  // Only column 0, which holds the check boxes, can be edited.
  selections_->OnCanEditCell = [](int col, int, bool& can) { can = col == 0; };
  // Every tick goes through TickRow, so chosen_ follows the grid.
  selections_->OnCheckBoxClick = [this](int, int row, bool checked) { TickRow(row, checked); };
  selections_->OnGetCellColor = [this](int, int row, TCellLook& look) {
    if (selections_->CheckBoxState(0, row)) {
      look.background = Qt::red;
      look.text = Qt::white;
      look.bold = true;
    }
  };
  // MatchAnyClick reads the grid's current row in single-choice mode, so the double-clicked row is
  // made current before it runs.
  selections_->OnDblClickCell = [this](int, int row) {
    if (!SingleChoice || !selections_->IsDataRow(row)) return;
    selections_->SetRow(row);  // the row double-clicked is the one meant
    MatchAnyClick();
  };
  SetAccessibleText(selections_, QStringLiteral("Values to choose"));
  layout->addWidget(selections_, 1);

  // Row 0 holds the operators, row 1 the values and hidden row 2 the kinds the delegate reads; the
  // grid has one column until SetUpTable widens it.
  filtering_ = new QTableWidget(3, 1, this);
  filtering_->setObjectName(QStringLiteral("Filtering"));
  filtering_->horizontalHeader()->hide();
  filtering_->verticalHeader()->hide();
  filtering_->setRowHidden(2, true);
  filtering_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  filtering_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  filtering_->setItemDelegate(new TFilterDelegate(filtering_));
  // Any click on a value cell opens its editor at once.
  filtering_->setEditTriggers(QAbstractItemView::AllEditTriggers);
  NameCornerButton(filtering_);
  SetAccessibleText(filtering_, QStringLiteral("Filter"));
  connect(filtering_, &QTableWidget::cellClicked, this, [this](int row, int col) { FilterCellClicked(row, col); });
  // An edited value only marks the filter pending and shows "Go" in the corner; CornerClick
  // applies it. Changes before set-up has finished are ignored.
  connect(filtering_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->row() == 1 && set_up_) {
      filter_pending_ = true;
      if (QTableWidgetItem* corner = filtering_->item(0, 0)) corner->setText(QStringLiteral("Go"));
    }
  });
  layout->addWidget(filtering_);

  check_all_ = new TGlowButton(QStringLiteral("All"), this);
  check_all_->setObjectName(QStringLiteral("CheckAll"));
  check_all_->setToolTip(QStringLiteral("Tick every value"));
  check_all_->SetOnClick([this] { CheckAllClick(); });
  uncheck_all_ = new TGlowButton(QStringLiteral("None"), this);
  uncheck_all_->setObjectName(QStringLiteral("UncheckAll"));
  uncheck_all_->setToolTip(QStringLiteral("Untick every value"));
  uncheck_all_->SetOnClick([this] { UncheckAllClick(); });
  match_any_ = new TGlowButton(QStringLiteral("OK"), this);
  match_any_->setObjectName(QStringLiteral("MatchAny"));
  match_any_->SetOnClick([this] { MatchAnyClick(); });
  cancel_ = new TGlowButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Cancel"));
  // Cancel leaves ChosenReal and ChosenShown as the caller set them.
  cancel_->SetOnClick([this] { SetModalResult(mrCancel); });
  for (TGlowButton* b : {check_all_, uncheck_all_, match_any_, cancel_}) b->setMinimumWidth(30);
  layout->addLayout(GeneratorButtonRow({check_all_, uncheck_all_}, {match_any_, cancel_}));
  NameGeneratorDialog(this, QStringLiteral("Choose values"));
}

TkivSLUFrm::~TkivSLUFrm() = default;

void TkivSLUFrm::showEvent(QShowEvent* event) {
  // A null Position, the point (0,0), leaves placement to the base class. set_up_ stays false
  // until SetUp completes, so a SetUp that throws is scheduled again on the next show.
  if (!Position.isNull()) move(Position);
  TPopupDialog::showEvent(event);
  // The set-up runs once the window is on screen, so the progress panel can
  // be seen while a long look-up runs.
  if (!set_up_) QTimer::singleShot(0, this, [this] { RunGuarded([this] { SetUp(); }); });
}

void TkivSLUFrm::SetUp() {
  if (set_up_) return;
  // Pairs the inputs by position; a real value without a shown one is shown as itself, and a
  // repeated real value keeps its last shown value. ChosenReal {"7","9"} with ChosenShown {"Red"}
  // gives {7: Red, 9: 9}.
  for (int i = 0; i < ChosenReal.size(); ++i)
    chosen_[ChosenReal[i]] = i < ChosenShown.size() ? ChosenShown[i] : ChosenReal[i];
  if (ListMode()) {
    SetUpList();
  } else {
    SetUpTable();
  }
  // Set only once filling has succeeded, so a later SetUp call returns at once.
  set_up_ = true;
  CheckInvariants();
}

// Each item is one record with a single cell in grid column 1, which is both key and shown column,
// so real and shown values are the item text.
void TkivSLUFrm::SetUpList() {
  QStringList items = PickList;
  items.sort();
  filtering_->hide();
  selections_->SetColCount(2);
  selections_->SetCells(0, 0, kNbsp);
  selections_->SetCells(1, 0, QStringLiteral("Item"));
  selections_->SetColWidths(0, 30);
  qsizetype longest = 0;
  for (const QString& item : items) longest = std::max(longest, item.size());
  // The item column fits the longest item in 'X' widths, clamped to 11..50: a longest item of 4
  // characters still gets 11.
  const int n = static_cast<int>(std::clamp<qsizetype>(longest, 11, 50));
  selections_->SetColWidths(1, QFontMetrics(selections_->font()).horizontalAdvance(QString(n, QLatin1Char('X'))));
  key_col_ = show_col_ = 1;
  records_.clear();
  for (const QString& item : items) records_.push_back({{item}});
  FillRows();
  // The width passed is the check column's 30 pixels plus the item column.
  SizeWindow(static_cast<int>(items.size()), 30 + selections_->ColWidths(1));
  prog_info_->hide();
}

void TkivSLUFrm::SetUpTable() {
  prog_info_->show();
  prog_info_->raise();
  if (Session) Session->SetProgressTimeInterval(100);
  std::string key = KeyColumn, show = ShowColumn;
  query_lines_ = LookupQueryLines(TableName, SelectClause, WhereClause, OrderClause, key, show);
  znt::TZNTQuery selector;
  selector.SetSessionName(SessionName);
  selector.SetDatabaseName(DatabaseName);
  std::string text;
  for (const std::string& l : query_lines_) text += l + "\r\n";
  selector.SQL().SetText(text);
  // Moves the bar while Open runs; repaint paints at once instead of queueing an update.
  selector.OnProgress = [this](znt::TZNTQuery&, int percent, bool&) {
    progress_->SetPosition(percent);
    progress_->repaint();
  };
  selector.Open();
  const int n = selector.FieldCount();
  // key_col_ and show_col_ are grid columns, one more than the field index because column 0 holds
  // the check boxes. Names match without regard to case; a name not found leaves column 1, the
  // first query column.
  key_col_ = show_col_ = 1;
  for (int i = 0; i < n; ++i) {
    const std::string& name = selector.Fields(i).FieldName();
    if (LowerCase(name) == LowerCase(key)) key_col_ = i + 1;
    if (LowerCase(name) == LowerCase(show)) show_col_ = i + 1;
  }
  selections_->SetColCount(n + 1);
  filtering_->setColumnCount(n + 1);
  selections_->SetCells(0, 0, kNbsp);
  selections_->SetColWidths(0, 30);
  const QFontMetrics metrics(selections_->font());
  kinds_.clear();
  int width = 30;
  for (int i = 0; i < n; ++i) {
    const TField& f = selector.Fields(i);
    const std::string& name = f.FieldName();
    // The header drops the field name's first character; an empty name stays empty.
    selections_->SetCells(i + 1, 0, FromEngineText(name.empty() ? name : name.substr(1)));
    selections_->SetColWidths(i + 1, ResultColumnWidth(f, metrics));
    if (IsNumericType(f.DataType())) selections_->SetColumnAlignment(i + 1, Qt::AlignRight);
    width += selections_->ColWidths(i + 1);
    // kinds_[i] belongs to query column i, grid column i + 1.
    kinds_ << KindOf(f.DataType());
  }
  records_.clear();
  // Every row is kept as display text; the filter and the ticks work on these texts.
  for (selector.First(); !selector.Eof(); selector.Next()) {
    TRecord r;
    for (int i = 0; i < n; ++i) r.cells << FieldDisplayText(selector.Fields(i));
    records_.push_back(std::move(r));
  }
  selector.Close();
  selector.SQL().Clear();

  // The filter grid: the operator row, the value row and the hidden kinds.
  filtering_->blockSignals(true);
  // Signals are blocked while the items go in, so the itemChanged handler does not fire. The
  // corner cell is enabled but not editable; its text shows the filter state: empty, "Go" or "On".
  filtering_->setItem(0, 0, new QTableWidgetItem);
  filtering_->item(0, 0)->setFlags(Qt::ItemIsEnabled);
  for (int i = 0; i < n; ++i) {
    const QString& kind = kinds_[i];
    // The starting operator by kind; OperatorClick cycles it.
    const QString op = kind == QLatin1String("string")    ? QStringLiteral("Contains")
                       : kind == QLatin1String("boolean") ? QStringLiteral("is")
                                                          : QStringLiteral("=");
    auto* op_item = new QTableWidgetItem(op);
    op_item->setFlags(Qt::ItemIsEnabled);
    filtering_->setItem(0, i + 1, op_item);
    auto* value = new QTableWidgetItem;
    // A column of unknown kind gets a value cell that cannot be edited.
    if (kind.isEmpty()) value->setFlags(Qt::ItemIsEnabled);
    filtering_->setItem(1, i + 1, value);
    filtering_->setItem(2, i + 1, new QTableWidgetItem(kind));
  }
  // The filter columns take the result columns' widths so each value cell sits under its column.
  for (int c = 0; c <= n; ++c) filtering_->setColumnWidth(c, selections_->ColWidths(c));
  // Fits rows 0 and 1; row 2 is hidden.
  filtering_->setFixedHeight(2 * filtering_->verticalHeader()->defaultSectionSize() + 2);
  filtering_->blockSignals(false);

  FillRows();
  SizeWindow(static_cast<int>(records_.size()), width);
  prog_info_->hide();
  // Header clicks sort only once the rows are in.
  selections_->SetSortOnClick(true);
}

// A record passes when every non-empty value cell's test holds; filter column c tests record cell
// c - 1. Example: string kind, "Contains", value "ab" passes the cell "CAB".
bool TkivSLUFrm::Matches(const TRecord& record) const {
  if (!filter_applied_) return true;
  for (int c = 1; c < filtering_->columnCount() && c - 1 < record.cells.size(); ++c) {
    const QTableWidgetItem* value_item = filtering_->item(1, c);
    const QString value = value_item ? value_item->text() : QString();
    if (value.isEmpty()) continue;
    const QString op = filtering_->item(0, c)->text();
    const QString kind = kinds_.value(c - 1);
    const QString cell = record.cells[c - 1];
    bool ok = true;
    if (kind == QLatin1String("string")) {
      ok = op == QLatin1String("Starts") ? cell.startsWith(value, Qt::CaseInsensitive)
                                         : cell.contains(value, Qt::CaseInsensitive);
    } else if (kind == QLatin1String("boolean")) {
      ok = cell.compare(value, Qt::CaseInsensitive) == 0;
    } else if (kind == QLatin1String("date")) {
      // Both texts must parse in the short date format; if either fails, the record is dropped.
      const QDate a = QDate::fromString(cell, QtShortDateFormat());
      const QDate b = QDate::fromString(value, QtShortDateFormat());
      ok = a.isValid() && b.isValid() && Compare(a.toJulianDay(), b.toJulianDay(), op);
    } else if (kind == QLatin1String("number") || kind == QLatin1String("float")) {
      double a = 0, b = 0;
      // Either text failing to read as an amount drops the record.
      ok = TryReadAmount(cell, a) && TryReadAmount(value, b) && Compare(a, b, op);
    } else {
      // Other kinds, time and datetime among them, compare as text: "9:00" >= "10:00" holds
      // because '9' sorts after '1'.
      ok = op == QLatin1String("=") ? cell == value
                                    : (op == QLatin1String(">=") ? cell >= value : cell <= value);
    }
    if (!ok) return false;
  }
  return true;
}

// Rebuilds the grid from records_ on every call. Chosen values whose rows the filter hides stay in
// chosen_ and still reach the result.
void TkivSLUFrm::FillRows() {
  const int cols = selections_->ColCount();
  selections_->SetRowCount(1);  // the header alone
  int r = 0;
  for (const TRecord& record : records_) {
    if (!Matches(record)) continue;
    selections_->SetRowCount(1 + ++r);
    for (int c = 1; c < cols; ++c) selections_->SetCells(c, r, record.cells.value(c - 1));
    // KeyOf reads the cells just written, so the tick follows chosen_ for the row now shown.
    selections_->AddCheckBox(0, r, chosen_.count(KeyOf(r)) > 0);
  }
}

// The frame adds the layout margins, the scroll bar and 4 pixels; the width stays between 160 and
// the work area less 50. Example: 10 rows with a row height of 20 give 11 * 21 = 231 pixels plus
// the buttons, the filter and 12.
void TkivSLUFrm::SizeWindow(int rows, int width) {
  // Without a screen a fixed 1280 by 1024 area is assumed.
  const QRect work = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 1024);
  const int frame = 2 * 2 + selections_->verticalScrollBar()->sizeHint().width() + 4;
  const int w = std::max(160, std::min(width + frame, work.width() - 50));
  const int button_panel = match_any_->sizeHint().height() + 4;
  // Before the window shows the filter is not yet visible, so table mode counts its height
  // regardless.
  const int filter = filtering_->isVisible() || !ListMode() ? filtering_->height() : 0;
  const int h = std::min((1 + std::min(rows, kMaxRowsShown)) * (selections_->DefaultRowHeight() + 1) +
                             button_panel + filter + 12,
                         work.height() - 50);
  // Example: w = 500 and width + frame = 410 with three columns not of kind datetime gives each 30
  // more pixels; the integer division's remainder is not handed out. In list mode kinds_ is empty,
  // so the item column takes it all.
  if (width + frame < w && selections_->ColCount() > 1) {
    // Spread what is left over the columns that are not date-times.
    int spread = 0;
    for (int c = 1; c < selections_->ColCount(); ++c)
      if (kinds_.value(c - 1) != QLatin1String("datetime")) ++spread;
    if (spread > 0) {
      const int extra = (w - width - frame) / spread;
      for (int c = 1; c < selections_->ColCount(); ++c) {
        if (kinds_.value(c - 1) == QLatin1String("datetime")) continue;
        selections_->SetColWidths(c, selections_->ColWidths(c) + extra);
        if (c < filtering_->columnCount()) filtering_->setColumnWidth(c, selections_->ColWidths(c));
      }
    }
  }
  SetClientSize(w, h);
  // The window is pulled left or up so that it stays inside the work area.
  QPoint at = Position.isNull() ? pos() : Position;
  if (at.x() + w > work.right()) at.setX(work.width() - w - 20);
  if (at.y() + h > work.bottom()) at.setY(work.bottom() - h);
  move(at);
}

// Both read the grid, so they refer to rows as now filtered and sorted.
QString TkivSLUFrm::KeyOf(int row) const { return selections_->Cells(key_col_, row); }
QString TkivSLUFrm::ShownOf(int row) const { return selections_->Cells(show_col_, row); }

// Header and other non-data rows are ignored.
void TkivSLUFrm::TickRow(int row, bool ticked) {
  if (!selections_->IsDataRow(row)) return;
  if (ticked) {
    // In single-choice mode a new tick empties chosen_ and clears every other box, so at most one
    // pair remains.
    if (SingleChoice && !chosen_.empty()) {
      chosen_.clear();
      for (int r = 1; r <= selections_->DataRowCount(); ++r)
        if (r != row) selections_->SetCheckBoxState(0, r, false);
    }
    chosen_[KeyOf(row)] = ShownOf(row);
  } else {
    chosen_.erase(KeyOf(row));
  }
  // The box is only set when it differs: a grid click has already toggled it, but a direct call
  // has not.
  if (selections_->CheckBoxState(0, row) != ticked) selections_->SetCheckBoxState(0, row, ticked);
  selections_->viewport()->update();
  CheckInvariants();
}

// Ticks only the rows shown; chosen values hidden by the filter stay chosen.
void TkivSLUFrm::CheckAllClick() {
  for (int r = 1; r <= selections_->DataRowCount(); ++r) {
    selections_->SetCheckBoxState(0, r, true);
    chosen_[KeyOf(r)] = ShownOf(r);
  }
  if (selections_->DataRowCount() > 0) selections_->SetRow(1);
  selections_->viewport()->update();
  CheckInvariants();
}

// Clears every chosen value, those the filter hides included.
void TkivSLUFrm::UncheckAllClick() {
  if (chosen_.empty()) return;
  chosen_.clear();
  for (int r = 1; r <= selections_->DataRowCount(); ++r) selections_->SetCheckBoxState(0, r, false);
  selections_->viewport()->update();
  CheckInvariants();
}

// Single-choice mode takes the current row and ignores chosen_; without a data row the result is
// empty. Otherwise the result is chosen_ in map order, sorted by real value.
void TkivSLUFrm::MatchAnyClick() {
  ChosenReal.clear();
  ChosenShown.clear();
  if (SingleChoice) {
    const int row = selections_->Row();
    if (selections_->IsDataRow(row)) {
      ChosenReal << KeyOf(row);
      ChosenShown << ShownOf(row);
    }
  } else {
    for (const auto& [real, shown] : chosen_) {
      ChosenReal << real;
      ChosenShown << shown;
    }
  }
  SetModalResult(mrOk);
}

// Only row 0 clicks are handled here; a value-row click opens the editor instead.
void TkivSLUFrm::FilterCellClicked(int row, int col) {
  if (row == 0 && col == 0) {
    CornerClick();
  } else if (row == 0) {
    OperatorClick(col);
  }
}

// String kinds toggle "Contains" and "Starts"; kinds other than boolean and empty cycle "=" to
// ">=" to "<=" and back to "=". The rows are refilled only while the filter is applied.
void TkivSLUFrm::OperatorClick(int col) {
  QTableWidgetItem* item = filtering_->item(0, col);
  if (!item || col < 1) return;
  const QString kind = kinds_.value(col - 1);
  const QString op = item->text();
  if (kind == QLatin1String("string")) {
    item->setText(op == QLatin1String("Contains") ? QStringLiteral("Starts") : QStringLiteral("Contains"));
  } else if (kind != QLatin1String("boolean") && !kind.isEmpty()) {
    item->setText(op == QLatin1String("=") ? QStringLiteral(">=")
                  : op == QLatin1String(">=") ? QStringLiteral("<=")
                                              : QStringLiteral("="));
  }
  if (filter_applied_) FillRows();
}

// Turning the filter on needs at least one value; turning it off always works. The click also
// clears the pending mark.
void TkivSLUFrm::CornerClick() {
  bool any = false;
  for (int c = 1; c < filtering_->columnCount(); ++c)
    if (filtering_->item(1, c) && !filtering_->item(1, c)->text().isEmpty()) any = true;
  if (!any && !filter_applied_) return;
  filter_applied_ = !filter_applied_;
  filter_pending_ = false;
  if (QTableWidgetItem* corner = filtering_->item(0, 0))
    corner->setText(filter_applied_ ? QStringLiteral("On") : QString());
  FillRows();
  CheckInvariants();
}

// Checks that ticks and chosen_ agree for the rows shown and returns the first mismatch as a
// message, or an empty string.
std::string TkivSLUFrm::VerifyInvariants() const {
  for (int r = 1; r <= selections_->DataRowCount(); ++r) {
    if (selections_->CheckBoxState(0, r) != (chosen_.count(KeyOf(r)) > 0))
      return "row " + std::to_string(r) + " is ticked but not chosen, or chosen but not ticked";
  }
  return {};
}

// Throws logic_error only in builds without NDEBUG; otherwise it does nothing.
void TkivSLUFrm::CheckInvariants() const {
#ifndef NDEBUG
  const std::string problem = VerifyInvariants();
  if (!problem.empty()) throw std::logic_error("TkivSLUFrm: " + problem);
#endif
}

}  // namespace fyn
