/*
 * Collects a stream's remaining bytes in 4096-byte chunks until Read returns 0.
 */
#include "rtl/stream.h"

namespace fyn {

std::string TStream::ReadAll() {
  std::string out;
  char chunk[4096];
  for (size_t n; (n = Read(chunk, sizeof chunk)) > 0;) out.append(chunk, n);
  return out;
}

}  // namespace fyn
