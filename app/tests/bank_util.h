// The bootstrap's walk over a table bank, shared by the tests that run the
// banks.
#pragma once

#include <string>
#include <vector>

#include "app/fynfuncs.h"
#include "app/kivmisc.h"

namespace fyn::test {

// Statement n is field n of the bank's joined text; the walk stops at the
// first field that is empty once control characters and blanks are removed.
inline std::vector<std::string> Statements(const std::vector<std::string>& lines) {
  std::string text = TkivStringBank(lines).Text();
  std::vector<std::string> out;
  for (int n = 1;; ++n) {
    std::string s = ExtractField(text, kStatementSeparator, n);
    if (StripSpaces(StripControlChars(s)).empty()) break;
    out.push_back(s);
  }
  return out;
}

}  // namespace fyn::test
