// What every dialog of the program does as it is made, in one place: its
// name for assistive technology (the plain text of its heading), labelled
// controls tied to their labels, and the row of buttons at its foot.
#pragma once

#include <QString>
#include <initializer_list>
#include <string>
#include <utility>

class QBoxLayout;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QWidget;

namespace fyn {

// Names `dialog` (window title and accessible name) by its heading, given
// as the program's markup.
void NameDialog(QWidget* dialog, const QString& heading);
// Adds a label and its control to `row`; the label is the control's buddy
// and names it. The control takes `stretch`.
QLabel* AddLabelled(QBoxLayout* row, const QString& caption, QWidget* control, int stretch = 0);
// The grid of labelled fields most dialogs have: label and control side by
// side, two pairs to a row, the controls taking the width.
QGridLayout* FieldGrid();
// A label and its control at (row, col) and (row, col + 1) of `grid`; the
// label is the control's buddy and names it.
QLabel* AddGridField(QGridLayout* grid, int row, int col, const QString& caption, QWidget* control);

// The kind of an account: the first word of its type, in capitals ("BANK"
// for "Bank Account").
QString AccountKind(const QString& type);
// The captions of the income and expenditure columns for an account kind:
// "Income"/"Expenditure" for bank, savings and cash, "Repayments"/"Loan" for
// a loan, "Payments"/"Purchases" for the others.
std::pair<QString, QString> AmountCaptions(const QString& kind);

// The buttons, right-aligned in one row.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons);

// The index of Transactions that a click on the header of a column showing
// `field` orders a list of transactions by: for "_Date" "UpDate" when the
// list is shown newest first (`descending`) and "DownDate" otherwise; for
// another field the first index whose fields begin with it; "" when none
// does (the click then changes nothing).
std::string TransactionIndexFor(const std::string& field, bool descending);

}  // namespace fyn
