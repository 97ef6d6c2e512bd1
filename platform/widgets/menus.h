// Pop-up menus and menu items with tags, as the windows' menus use them: an
// item calls its handler (errors go to the standard error box) and carries a
// tag that tells items of one shared handler apart.
#pragma once

#include <QAction>
#include <QMenu>
#include <functional>

namespace fyn {

// Adds an item captioned `caption` ("&&" shows one '&') to `menu`; `handler`
// receives the item. Answers the item, owned by the menu.
QAction* AddMenuItem(QMenu* menu, const QString& caption, std::function<void(QAction*)> handler, int tag = 0);
// The tag of an item (0 when it has none).
int MenuTag(const QAction* item);
// The item of `menu` (or of its sub-menus) with that caption, or nullptr.
QAction* FindMenuItem(const QMenu* menu, const QString& caption);

// A pop-up menu that raises OnPopup just before it shows, so a window can
// show or hide its items for the current record.
class TPopupMenu : public QMenu {
 public:
  explicit TPopupMenu(QWidget* parent = nullptr);
  explicit TPopupMenu(const QString& title, QWidget* parent = nullptr);
  // A sub-menu, owned by this menu, with its own OnPopup.
  TPopupMenu* AddSubMenu(const QString& caption);
  std::function<void(TPopupMenu&)> OnPopup;
};

}  // namespace fyn
