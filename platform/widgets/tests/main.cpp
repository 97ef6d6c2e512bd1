// The widget tests, and the window tests above them, run inside one
// QApplication on the offscreen platform, with a fixed locale, so that they
// see the same fonts, sizes and texts on every machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLocale>
#include <cstdio>

#include "widgets/formats.h"

namespace {

QtMessageHandler g_previous = nullptr;

// The offscreen platform says what it cannot do (size hints, raising,
// grabbing the keyboard) for every dialog and menu; nothing to see.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
  if (g_previous) {
    g_previous(type, context, message);
  } else {
    fprintf(stderr, "%s\n", qPrintable(message));
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_previous = qInstallMessageHandler(QuietHandler);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qgetenv("XDG_RUNTIME_DIR").isEmpty()) {
    const QByteArray dir = QDir::tempPath().toUtf8() + "/fyn-qt-tests-" + QByteArray::number(getuid());
    QDir().mkpath(QString::fromUtf8(dir));
    QFile::setPermissions(QString::fromUtf8(dir), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", dir);
  }
  const QLocale british(QLocale::English, QLocale::UnitedKingdom);
  QLocale::setDefault(british);
  fyn::SetFormatSettings(fyn::FormatSettingsFromLocale(british));
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Fynmoor"));
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
