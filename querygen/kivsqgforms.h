// What the query generator's dialogs share as they are made: their name
// for assistive technology and the row of buttons at their foot. (The
// program's windows have the same helpers in ui/dialogs.h; the generator
// stands below them and keeps its own two lines.)
#pragma once

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QTableWidget>
#include <QWidget>
#include <initializer_list>

#include "widgets/accessible.h"

namespace fyn {

inline void NameGeneratorDialog(QWidget* dialog, const QString& name) {
  dialog->setWindowTitle(name);
  SetAccessibleText(dialog, name);
}

// A table's corner button (hidden with its headers) still counts as a
// control: it is named for what it does.
inline void NameCornerButton(QTableWidget* table) {
  table->setCornerButtonEnabled(false);
  for (QAbstractButton* b : table->findChildren<QAbstractButton*>())
    if (b->accessibleName().isEmpty()) SetAccessibleText(b, QStringLiteral("Select all"));
}

inline QHBoxLayout* GeneratorButtonRow(std::initializer_list<QWidget*> left, std::initializer_list<QWidget*> right) {
  auto* row = new QHBoxLayout;
  for (QWidget* w : left) row->addWidget(w);
  row->addStretch(1);
  for (QWidget* w : right) row->addWidget(w);
  return row;
}

}  // namespace fyn
