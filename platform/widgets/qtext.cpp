/*
 * Converts between QString and the engine's Windows-1252 bytes by way of UTF-8, and picks the
 * decoding of an exception's text by its type.
 */
#include "widgets/qtext.h"

#include "data/dberror.h"
#include "rtl/win1252.h"

namespace fyn {

std::string ToEngineText(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  try {
    return Utf8ToWin1252(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
  } catch (const ETextEncodingError& e) {
    const char32_t cp = e.Character();
    const QString shown = QString::fromUcs4(&cp, 1);
    // At least four upper-case hex digits, so code point 0x1F600 gives 1F600.
    const QString code = QString::number(static_cast<uint>(cp), 16).toUpper().rightJustified(4, u'0');
    const QString message =
        QStringLiteral("The character \u201C%1\u201D (U+%2) cannot be stored in the database. "
                       "Please type the text without it.")
            .arg(shown, code);
    // Thrown again as the same type with the character kept, so callers catching
    // ETextEncodingError still get the code point.
    throw ETextEncodingError(message.toStdString(), cp);
  }
}

QString FromEngineText(std::string_view bytes) {
  return QString::fromStdString(Win1252ToUtf8(bytes));
}

QString ExceptionMessage(const std::exception& e) {
  if (dynamic_cast<const EDatabaseError*>(&e)) return FromEngineText(e.what());
  return QString::fromUtf8(e.what());
}

}  // namespace fyn
