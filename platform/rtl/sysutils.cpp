/*
 * Byte-wise helpers: TrimRight drops trailing bytes 0–32, read as unsigned so bytes above 127
 * stay, and UpperCase maps only ASCII a–z.
 */
#include "rtl/sysutils.h"

namespace fyn {

std::string TrimRight(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= 32) --n;
  return std::string(text.substr(0, n));
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace fyn
