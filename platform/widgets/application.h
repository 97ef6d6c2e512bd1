// The application object of the windows: an error that escapes an event
// handler is shown in the standard error box and the program carries on, as
// the run-time library does. Setting up also fills the locale seam from the
// system's locale and gives every window the same base style.
#pragma once

#include <QApplication>

namespace fyn {

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// What every program using these controls does once, after the application
// object exists: the base widget style, and money and dates from the system locale.
void InitialiseWidgets();

}  // namespace fyn
