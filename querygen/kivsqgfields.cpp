/*
 * Implements the field chooser. The constructor wires two TDropList lists, the Add and Remove
 * buttons, double clicks and drops all into AddItems and RemoveItems, so every way of moving
 * captions follows the same rules. SetUp fills the lists once from AvailableCaptions and Chosen,
 * either when the dialog is shown or before the first move. Each chosen item keeps its sort
 * direction in kDirectionRole, and ChosenLines writes it back into the text form that
 * MatchAnyClick stores in Chosen.
 */
#include "querygen/kivsqgfields.h"

#include <QDropEvent>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

#include "querygen/kivsqgforms.h"
#include "widgets/buttons.h"

namespace fyn {

namespace {

// Item data role that holds a chosen item's sort direction, 0 or 1.
constexpr int kDirectionRole = Qt::UserRole + 1;

// An arrow up (ascending, 0) or down (descending, 1).
QIcon DirectionIcon(int direction) {
  QPixmap pm(12, 12);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(direction ? QColor(160, 0, 0) : QColor(0, 110, 0));
  p.setPen(Qt::NoPen);
  const QPolygonF up{QPointF(6, 1), QPointF(11, 10), QPointF(1, 10)};
  const QPolygonF down{QPointF(1, 2), QPointF(11, 2), QPointF(6, 11)};
  p.drawPolygon(direction ? down : up);
  return QIcon(pm);
}

// A list that hands drops from the other list to the dialog instead of
// moving the items itself, so that a drop follows the same rules as the
// buttons.
class TDropList : public QListWidget {
 public:
  explicit TDropList(QWidget* parent) : QListWidget(parent) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
  }
  std::function<void()> OnDropFromOther;

 protected:
  void dropEvent(QDropEvent* event) override {
    // A drop from the other list calls the dialog's handler. The drop action is then set to
    // ignore, so Qt does not also delete the dragged items from their source, and a drop inside
    // the same list changes nothing.
    if (event->source() != this && OnDropFromOther) OnDropFromOther();
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
  }
};

}  // namespace

TkivSQGFieldsFrm::TkivSQGFieldsFrm(QWidget* owner) : TPopupDialog(owner) {
  setObjectName(QStringLiteral("kivSQGFieldsFrm"));
  SetClientSize(519, 368);
  setFixedSize(size());
  auto* layout = new QGridLayout(this);
  auto* heading = new QLabel(QStringLiteral("<b>List &amp; Sort Fields Editor</b>"), this);
  layout->addWidget(heading, 0, 0, 1, 3);
  auto* available_label = new QLabel(QStringLiteral("Available fields"), this);
  auto* used_label = new QLabel(QStringLiteral("Fields to be used"), this);
  auto* available = new TDropList(this);
  auto* used = new TDropList(this);
  available_ = available;
  to_be_used_ = used;
  available_->setObjectName(QStringLiteral("Available"));
  // The available list is sorted, so captions that RemoveItems returns fall back into place.
  available_->setSortingEnabled(true);
  available_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  to_be_used_->setObjectName(QStringLiteral("ToBeUsed"));
  to_be_used_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  available->OnDropFromOther = [this] { RemoveItems(false); };
  used->OnDropFromOther = [this] { AddItems(false); };
  SetBuddy(available_label, available_);
  SetBuddy(used_label, to_be_used_);
  connect(available_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { AddItems(false); });
  // In the used list, a double click switches the item's direction instead of moving it.
  connect(to_be_used_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* i) { ToggleDirection(i); });

  add_all_ = new TGlowButton(QStringLiteral("Add"), this);
  add_all_->setObjectName(QStringLiteral("AddAll"));
  add_all_->SetOnClick([this] { AddItems(true); });
  remove_all_ = new TGlowButton(QStringLiteral("Remove"), this);
  remove_all_->setObjectName(QStringLiteral("RemoveAll"));
  remove_all_->SetOnClick([this] { RemoveItems(true); });
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  middle->addWidget(add_all_);
  middle->addWidget(remove_all_);
  middle->addStretch(1);

  layout->addWidget(available_label, 1, 0);
  layout->addWidget(used_label, 1, 2);
  layout->addWidget(available_, 2, 0);
  layout->addLayout(middle, 2, 1);
  layout->addWidget(to_be_used_, 2, 2);

  match_any_ = new TGlowButton(QStringLiteral("OK"), this);
  match_any_->setObjectName(QStringLiteral("MatchAny"));
  match_any_->SetOnClick([this] { MatchAnyClick(); });
  cancel_ = new TGlowButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Cancel"));
  cancel_->SetOnClick([this] { SetModalResult(mrCancel); });
  layout->addLayout(GeneratorButtonRow({}, {match_any_, cancel_}), 3, 0, 1, 3);
  NameGeneratorDialog(this, QStringLiteral("List & Sort Fields Editor"));
}

void TkivSQGFieldsFrm::showEvent(QShowEvent* event) {
  SetUp();
  TPopupDialog::showEvent(event);
}

void TkivSQGFieldsFrm::SetUp() {
  if (set_up_) return;
  set_up_ = true;
  available_->addItems(AvailableCaptions);
  for (const QString& line : Chosen) {
    if (Mode == TFieldsMode::Sort) {
      // A sort line "Name!1" gives caption "Name" and direction 1. A direction that is not a
      // number reads as 0, and a line without the separator gives an item with no caption.
      const qsizetype at = line.indexOf(Separator);
      bool ok = false;
      const int direction = at < 0 ? 0 : line.mid(at + Separator.size()).toInt(&ok);
      AddChosen(at < 0 ? QString() : line.left(at), ok ? direction : 0);
    } else {
      AddChosen(line, 0);
    }
  }
}

void TkivSQGFieldsFrm::AddChosen(const QString& caption, int direction) {
  auto* item = new QListWidgetItem(caption, to_be_used_);
  item->setData(kDirectionRole, direction);
  if (Mode == TFieldsMode::Sort) item->setIcon(DirectionIcon(direction));
}

void TkivSQGFieldsFrm::AddItems(bool from_button) {
  SetUp();
  const QList<QListWidgetItem*> selected = available_->selectedItems();
  // Exactly one selected item moves alone, even when the button was pressed.
  if (selected.size() == 1) {
    AddChosen(selected.first()->text(), 0);
    delete selected.first();
    return;
  }
  // Several move in the left list's order.
  QList<QListWidgetItem*> moving;
  // Items are gathered first and deleted afterwards, because deleting inside the index loop would
  // shift the items not yet visited. From the button with several selected, every item moves, not
  // only the selected ones.
  for (int i = 0; i < available_->count(); ++i)
    if (from_button || available_->item(i)->isSelected()) moving << available_->item(i);
  for (QListWidgetItem* item : moving) {
    AddChosen(item->text(), 0);
    delete item;
  }
}

void TkivSQGFieldsFrm::RemoveItems(bool from_button) {
  SetUp();
  const QList<QListWidgetItem*> selected = to_be_used_->selectedItems();
  if (selected.size() == 1) {
    available_->addItem(selected.first()->text());
    delete selected.first();
    return;
  }
  // Walks backwards so that deleting an item does not shift the ones still to visit; items with no
  // caption are dropped rather than returned to the available list.
  for (int i = to_be_used_->count() - 1; i >= 0; --i) {
    QListWidgetItem* item = to_be_used_->item(i);
    if (!from_button && !item->isSelected()) continue;
    if (!item->text().isEmpty()) available_->addItem(item->text());
    delete item;
  }
}

void TkivSQGFieldsFrm::ToggleDirection(QListWidgetItem* item) {
  if (Mode != TFieldsMode::Sort || !item) return;
  // Flips between 0 and 1; any non-zero stored value counts as descending.
  const int direction = item->data(kDirectionRole).toInt() ? 0 : 1;
  item->setData(kDirectionRole, direction);
  item->setIcon(DirectionIcon(direction));
}

QStringList TkivSQGFieldsFrm::ChosenLines() const {
  QStringList lines;
  for (int i = 0; i < to_be_used_->count(); ++i) {
    const QListWidgetItem* item = to_be_used_->item(i);
    // In sort mode each line is caption, separator and direction, for example "Name!0".
    lines << (Mode == TFieldsMode::Sort
                  ? item->text() + Separator + QString::number(item->data(kDirectionRole).toInt())
                  : item->text());
  }
  return lines;
}

void TkivSQGFieldsFrm::MatchAnyClick() {
  // Chosen changes only on OK; Cancel leaves the input lines as they were.
  Chosen = ChosenLines();
  SetModalResult(mrOk);
}

}  // namespace fyn
