// What every dialog of the program does as it is made, in one place: its
// name for assistive technology (the plain text of its heading), labelled
// controls tied to their labels, and the row of buttons at its foot.
#pragma once

#include <QString>
#include <initializer_list>
#include <string>

class QBoxLayout;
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
// The buttons, right-aligned in one row.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons);

// The index of Transactions that a click on the header of a column showing
// `field` orders a list of transactions by: for "_Date" "UpDate" when the
// list is shown newest first (`descending`) and "DownDate" otherwise; for
// another field the first index whose fields begin with it; "" when none
// does (the click then changes nothing).
std::string TransactionIndexFor(const std::string& field, bool descending);

}  // namespace fyn
