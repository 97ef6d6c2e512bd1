// Text routines of the run-time library that the program's code relies on
// with their exact rules. Texts are Windows-1252 bytes.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace fyn {

// The silent exception: an event handler raises it (through Abort) to stop
// the action it runs before, such as a post; the handler of the event shows
// nothing for it.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};
[[noreturn]] inline void Abort() { throw EAbort(); }

// The text without its trailing characters of code 32 or below.
std::string TrimRight(std::string_view text);
// The text with the letters a to z made capitals; every other byte, accented
// letters included, stays as it is.
std::string UpperCase(std::string_view text);

}  // namespace fyn
