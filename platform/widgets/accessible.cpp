/*
 * Turns captions into accessible names and finds usable controls that still lack one. ReadableText
 * reduces a label's HTML or plain text to what a person reads, and SetBuddy and SetAccessibleText
 * store that result. UnnamedControls walks the window and every descendant, filters them through
 * IsUsable, and asks Qt's accessibility layer for each name.
 */
#include "widgets/accessible.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "widgets/grid.h"
#include "widgets/html.h"

namespace fyn {
namespace {

QString ReadableText(const QString& text) {
  QString plain = LooksLikeHtml(text) ? HtmlToPlainText(text) : text;
  // "&Name" reads "Name"; "&&" is one ampersand.
  plain.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  plain.remove(u'&');
  plain.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  // simplified turns the line breaks left by HTML conversion into single spaces and trims the ends
  // first, so a caption ending "Name:\n" still loses its colon.
  plain = plain.simplified();
  if (plain.endsWith(u':')) plain.chop(1);
  return plain.trimmed();
}

bool IsUsable(const QWidget* w) {
  // A line edit inside a drop-down or a spin box is that control's part.
  if (qobject_cast<const QLineEdit*>(w) &&
      (qobject_cast<const QComboBox*>(w->parentWidget()) || qobject_cast<const QAbstractSpinBox*>(w->parentWidget())))
    return false;
  // Grids are matched with dynamic_cast, which also accepts any class derived from TStringGrid.
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractButton*>(w) ||
         dynamic_cast<const TStringGrid*>(w) != nullptr;
}

}  // namespace

void SetBuddy(QLabel* label, QWidget* control) {
  label->setBuddy(control);
  control->setAccessibleName(ReadableText(label->text()));
}

void SetAccessibleText(QWidget* control, const QString& name) { control->setAccessibleName(ReadableText(name)); }

QStringList UnnamedControls(QWidget* window) {
  QStringList out;
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* w : widgets) {
    // Qt's own helpers (a menu bar's overflow button, say) are Qt's to name.
    if (!IsUsable(w) || w->objectName().startsWith(QStringLiteral("qt_"))) continue;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    // The name the accessibility interface reports is preferred; a widget with no interface falls
    // back to its own accessibleName property.
    const QString name = face ? face->text(QAccessible::Name) : w->accessibleName();
    if (name.trimmed().isEmpty())
      out.append(QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName());
  }
  return out;
}

}  // namespace fyn
