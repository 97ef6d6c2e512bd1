/*
 * Wraps every event delivery so that a std::exception escaping a handler is shown by
 * ShowException, and the event answers false instead of ending the loop.
 */
#include "widgets/application.h"

#include "widgets/formats.h"
#include "widgets/question.h"

namespace fyn {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e);
  }
  return false;
}

void InitialiseWidgets() {
  QApplication::setStyle(QStringLiteral("Fusion"));
  LoadLocaleFormats();
}

}  // namespace fyn
