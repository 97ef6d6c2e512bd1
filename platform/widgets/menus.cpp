/*
 * Builds tagged menu items and pop-up menus whose callbacks run through RunGuarded, and finds
 * items by caption across nested menus.
 */
#include "widgets/menus.h"

#include "widgets/question.h"

namespace fyn {

QAction* AddMenuItem(QMenu* menu, const QString& caption, std::function<void(QAction*)> handler, int tag) {
  QAction* item = menu->addAction(caption);
  item->setData(tag);
  if (handler) {
    // The item is the connection's context, so the connection ends when the menu destroys the
    // item.
    QObject::connect(item, &QAction::triggered, item, [item, handler] { RunGuarded([&] { handler(item); }); });
  }
  return item;
}

int MenuTag(const QAction* item) { return item ? item->data().toInt() : 0; }

// Depth first, first match wins; captions compare exactly, '&' markers included.
QAction* FindMenuItem(const QMenu* menu, const QString& caption) {
  for (QAction* a : menu->actions()) {
    if (a->text() == caption) return a;
    if (a->menu()) {
      if (QAction* inner = FindMenuItem(a->menu(), caption)) return inner;
    }
  }
  return nullptr;
}

TPopupMenu::TPopupMenu(QWidget* parent) : TPopupMenu(QString(), parent) {}

TPopupMenu::TPopupMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {
  connect(this, &QMenu::aboutToShow, this, [this] {
    // OnPopup is read at each show, so it may be set after construction.
    if (OnPopup) RunGuarded([this] { OnPopup(*this); });
  });
}

TPopupMenu* TPopupMenu::AddSubMenu(const QString& caption) {
  auto* sub = new TPopupMenu(caption, this);
  addMenu(sub);
  return sub;
}

}  // namespace fyn
