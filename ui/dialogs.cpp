/*
 * Helpers shared by the dialogs. They name a window from its heading markup and pair labels with
 * their controls in box and grid layouts. They also build a right-aligned button row and turn an
 * account type into its kind and its column captions. The lookup of a Transactions index for a
 * column reads the data module's index definitions again on each call.
 */
#include "ui/dialogs.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>

#include "app/fynfuncs.h"
#include "app/tables.h"
#include "data/datavalue.h"
#include "data/indexdefs.h"
#include "widgets/accessible.h"
#include "rtl/sysutils.h"
#include "widgets/html.h"
#include "widgets/qtext.h"

namespace fyn {

void NameDialog(QWidget* dialog, const QString& heading) {
  // Markup is reduced to its text and its runs of whitespace are collapsed, so a heading split
  // over several tags still gives one readable title.
  const QString plain = LooksLikeHtml(heading) ? HtmlToPlainText(heading).simplified() : heading;
  dialog->setWindowTitle(plain);
  dialog->setAccessibleName(plain);
}

QLabel* AddLabelled(QBoxLayout* row, const QString& caption, QWidget* control, int stretch) {
  // The label takes the control's parent as its own.
  auto* label = new QLabel(caption, control->parentWidget());
  SetBuddy(label, control);
  row->addWidget(label);
  row->addWidget(control, stretch);
  return label;
}

QGridLayout* FieldGrid() {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  // Columns 1 and 3 hold the controls and share the spare width equally; the label columns 0 and 2
  // keep their natural size.
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  return grid;
}

QLabel* AddGridField(QGridLayout* grid, int row, int col, const QString& caption, QWidget* control) {
  auto* label = new QLabel(caption, control->parentWidget());
  SetBuddy(label, control);
  grid->addWidget(label, row, col);
  grid->addWidget(control, row, col + 1);
  return label;
}

QString AccountKind(const QString& type) {
  // The run-time library's UpperCase (a to z only), as every rule of the kinds has it.
  return FromEngineText(UpperCase(ExtractField(ToEngineText(type), ' ', 1)));
}

std::pair<QString, QString> AmountCaptions(const QString& kind) {
  if (kind == "BANK" || kind == "SAVINGS" || kind == "CASH") return {QStringLiteral("Income"), QStringLiteral("Expenditure")};
  if (kind == "LOAN") return {QStringLiteral("Repayments"), QStringLiteral("Loan")};
  return {QStringLiteral("Payments"), QStringLiteral("Purchases")};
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
  // The definitions are brought up to date before they are read.
  tbl->Transactions.UpdateIndexDefs();
  for (const TIndexDef& def : tbl->Transactions.IndexDefs().Items()) {
    const std::vector<std::string> fields = SplitFieldNames(def.fields);
    // The match is case-insensitive and looks only at the first field: an index whose first field
    // is "_Name" serves a column on "_name".
    if (!fields.empty() && CompareTextNoCase(fields.front(), field) == 0) return def.name;
  }
  return {};
}

}  // namespace fyn
