// Text between the windows (QString) and the database (Windows-1252 bytes).
// Every conversion goes through the run-time layer's one boundary; typed
// characters the database cannot hold are refused, never replaced.
#pragma once

#include <QString>
#include <exception>
#include <string>
#include <string_view>

namespace fyn {

// The engine's bytes of `text`. Raises ETextEncodingError whose message names
// the character, quoted as the user typed it, when Windows-1252 cannot hold it.
std::string ToEngineText(const QString& text);
// The windows' text of engine bytes; every byte converts.
QString FromEngineText(std::string_view bytes);
// The message of an exception for the user: the database's errors carry
// Windows-1252 bytes, every other exception UTF-8.
QString ExceptionMessage(const std::exception& e);

}  // namespace fyn
