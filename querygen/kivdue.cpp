/*
 * A popup for entering values for a query field, shown as a one-column table. In list mode the
 * user may add and remove rows; in between mode there are four fixed rows: a From: label, a value,
 * a To: label and a value. OK joins the values with Separator into Result and closes with mrOk,
 * while Cancel leaves Result as it was. EditorKindFor picks a validator kind from the field's
 * class and type, and TKindDelegate applies it to cell editors. Building the rows waits for SetUp,
 * which runs once, on the first show or OK, so EditorKind, Width and Position must be set before
 * then.
 */
#include "querygen/kivdue.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "querygen/kivsqgforms.h"
#include "widgets/accessible.h"
#include "widgets/buttons.h"

namespace fyn {

// Checks are case-sensitive substring tests, and their order matters: "timestamp" contains "time",
// so it is tested first and gives Text, while "time" gives Time and "bigint" gives Numeric. The
// Alpha class wins over any type.
TCellEditorKind EditorKindFor(const std::string& field_class, const std::string& field_type) {
  if (field_class == "Alpha") return TCellEditorKind::Text;
  if (field_type.find("int") != std::string::npos) return TCellEditorKind::Numeric;
  if (field_type.find("float") != std::string::npos || field_type.find("decimal") != std::string::npos)
    return TCellEditorKind::Decimal;
  if (field_type.find("timestamp") != std::string::npos) return TCellEditorKind::Text;
  if (field_type.find("time") != std::string::npos) return TCellEditorKind::Time;
  return TCellEditorKind::None;
}

namespace {

// Line editors that take only what the kind can hold.
class TKindDelegate : public QStyledItemDelegate {
 public:
  TKindDelegate(TCellEditorKind kind, QObject* parent) : QStyledItemDelegate(parent), kind_(kind) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    QString pattern;
    switch (kind_) {
      // Each pattern also accepts partial input such as "" or "-", so a value can be typed one key
      // at a time.
      case TCellEditorKind::Numeric: pattern = QStringLiteral("-?\\d*"); break;
      // Either '.' or ',' may separate the decimals, as in "-12,5".
      case TCellEditorKind::Decimal: pattern = QStringLiteral("-?\\d*[.,]?\\d*"); break;
      // Up to two digits per part, as in "9", "09:3" or "09:30:15"; the digits are not
      // range-checked.
      case TCellEditorKind::Time: pattern = QStringLiteral("\\d{0,2}(:\\d{0,2}(:\\d{0,2})?)?"); break;
      default: break;
    }
    // Text and None get no validator and take any text.
    if (!pattern.isEmpty())
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
    return edit;
  }

 private:
  TCellEditorKind kind_;
};

constexpr int kRowHeight = 19;

}  // namespace

TkivDUEFrm::TkivDUEFrm(QWidget* owner) : TPopupDialog(owner, TPopupBorder::None) {
  setObjectName(QStringLiteral("kivDUEFrm"));
  SetClientSize(138, 115);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  // Four rows match the between layout of label, value, label, value.
  bumph_ = new QTableWidget(4, 1, this);
  bumph_->setObjectName(QStringLiteral("Bumph"));
  bumph_->horizontalHeader()->hide();
  bumph_->verticalHeader()->hide();
  bumph_->horizontalHeader()->setStretchLastSection(true);
  bumph_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  // AllEditTriggers means typing on a cell starts editing it.
  bumph_->setEditTriggers(QAbstractItemView::AllEditTriggers);
  // The filter handles the row keys in list mode.
  bumph_->installEventFilter(this);
  NameCornerButton(bumph_);
  SetAccessibleText(bumph_, QStringLiteral("Values"));
  layout->addWidget(bumph_, 1);
  match_any_ = new TGlowButton(QStringLiteral("OK"), this);
  match_any_->setObjectName(QStringLiteral("MatchAny"));
  match_any_->SetOnClick([this] { MatchAnyClick(); });
  cancel_ = new TGlowButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Cancel"));
  cancel_->SetOnClick([this] { SetModalResult(mrCancel); });
  layout->addLayout(GeneratorButtonRow({}, {match_any_, cancel_}));
  NameGeneratorDialog(this, QStringLiteral("Enter values"));
}

void TkivDUEFrm::SetUp() {
  // SetUp runs from both showEvent and MatchAnyClick; the guard stops a second show from replacing
  // the delegate and the typed items.
  if (set_up_) return;
  set_up_ = true;
  // EditorKind is read only here.
  bumph_->setItemDelegate(new TKindDelegate(EditorKind, bumph_));
  if (Width > 0) resize(Width, height());
  // Every row gets an item, so the label rows can be styled and reading values finds text.
  for (int r = 0; r < bumph_->rowCount(); ++r) bumph_->setItem(r, 0, new QTableWidgetItem);
  if (BetweenMode()) {
    const QColor fixed = palette().color(QPalette::Button);
    for (int r : {0, 2}) {
      QTableWidgetItem* item = bumph_->item(r, 0);
      item->setText(r == 0 ? QStringLiteral("From:") : QStringLiteral("To:"));
      // Enabled only: the label rows cannot be selected or edited.
      item->setFlags(Qt::ItemIsEnabled);
      item->setBackground(fixed);
    }
    // The cursor starts on the From value.
    bumph_->setCurrentCell(1, 0);
  } else {
    bumph_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    bumph_->setCurrentCell(0, 0);
  }
}

void TkivDUEFrm::showEvent(QShowEvent* event) {
  SetUp();
  // A null Position leaves the placement to the dialog.
  if (!Position.isNull()) move(Position);
  TPopupDialog::showEvent(event);
}

bool TkivDUEFrm::eventFilter(QObject* watched, QEvent* event) {
  // Between mode keeps its four rows, so the row keys apply in list mode only.
  if (watched == bumph_ && event->type() == QEvent::KeyPress && !BetweenMode()) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int row = bumph_->currentRow();
    // Down on the last row appends an empty row and moves to it; the key is consumed so the table
    // does not act on it too.
    if (key->key() == Qt::Key_Down && row == bumph_->rowCount() - 1) {
      bumph_->insertRow(bumph_->rowCount());
      bumph_->setItem(bumph_->rowCount() - 1, 0, new QTableWidgetItem);
      bumph_->setCurrentCell(bumph_->rowCount() - 1, 0);
      return true;
    }
    // Insert adds an empty row above the current one; it needs a current cell.
    if (key->key() == Qt::Key_Insert && row >= 0) {
      bumph_->insertRow(row);
      bumph_->setItem(row, 0, new QTableWidgetItem);
      bumph_->setCurrentCell(row, 0);
      return true;
    }
    // Ctrl+Delete never removes the last remaining row.
    if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier) && row >= 0 &&
        bumph_->rowCount() > 1) {
      bumph_->removeRow(row);
      return true;
    }
  }
  return TPopupDialog::eventFilter(watched, event);
}

void TkivDUEFrm::MatchAnyClick() {
  SetUp();
  auto text = [this](int r) {
    const QTableWidgetItem* item = bumph_->item(r, 0);
    return item ? item->text() : QString();
  };
  if (BetweenMode()) {
    // Rows 1 and 3 hold the values, so From 10 and To 20 with Separator ";" give "10;20".
    Result = text(1) + Separator + text(3);
  } else {
    Result.clear();
    // Empty rows are kept: rows "a", "" and "b" with ";" give "a;;b" after the trailing separator
    // is chopped.
    for (int r = 0; r < bumph_->rowCount(); ++r) Result += text(r) + Separator;
    Result.chop(Separator.size());
  }
  SetModalResult(mrOk);
}

}  // namespace fyn
