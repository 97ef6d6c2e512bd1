// Names for assistive technology. A screen reader (and anything that drives
// the program through the desktop's accessibility interface) finds a control
// by the name a person sees beside it: its label, its caption, or for a
// window its heading. Labels are tied to their controls as buddies, so a
// click on a label's mnemonic also reaches the control.
#pragma once

#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

namespace fyn {

// Ties `label` to `control` and names the control by the label's text as it
// reads (markup and mnemonic ampersands removed, a trailing colon dropped).
void SetBuddy(QLabel* label, QWidget* control);
// Names `control` by `name` given as the program's HTML or plain text.
void SetAccessibleText(QWidget* control, const QString& name);
// The controls of `window` (itself included) that a person can use or read —
// edits, drop-downs, pickers, spin boxes, buttons, check boxes, grids —
// whose accessible name is empty, each described by its class and object
// name. Hidden controls count too: a window may show them later.
QStringList UnnamedControls(QWidget* window);

}  // namespace fyn
