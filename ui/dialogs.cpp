#include "ui/dialogs.h"

#include <QBoxLayout>
#include <QLabel>

#include "app/tables.h"
#include "data/datavalue.h"
#include "data/indexdefs.h"
#include "widgets/accessible.h"
#include "widgets/html.h"

namespace fyn {

void NameDialog(QWidget* dialog, const QString& heading) {
  const QString plain = LooksLikeHtml(heading) ? HtmlToPlainText(heading).simplified() : heading;
  dialog->setWindowTitle(plain);
  dialog->setAccessibleName(plain);
}

QLabel* AddLabelled(QBoxLayout* row, const QString& caption, QWidget* control, int stretch) {
  auto* label = new QLabel(caption, control->parentWidget());
  SetBuddy(label, control);
  row->addWidget(label);
  row->addWidget(control, stretch);
  return label;
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (QWidget* b : buttons) row->addWidget(b);
  return row;
}

std::string TransactionIndexFor(const std::string& field, bool descending) {
  if (field.empty()) return {};
  if (field == "_Date") return descending ? "UpDate" : "DownDate";
  tbl->Transactions.UpdateIndexDefs();
  for (const TIndexDef& def : tbl->Transactions.IndexDefs().Items()) {
    const std::vector<std::string> fields = SplitFieldNames(def.fields);
    if (!fields.empty() && CompareTextNoCase(fields.front(), field) == 0) return def.name;
  }
  return {};
}

}  // namespace fyn
