// The two ways the engine's managers treat a failure they do not handle
// themselves: an operation's failure is logged with the operation's code and
// passes on (ZNTLoggedOperation); a failure while closing or cleaning up is
// dropped, for a reason given at the call (ZNTIgnoreFailure).
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

namespace znt {

// Runs `work` and returns what it returns. When it fails, `log` records the
// exception in flight as an error of `operation` (its LogCurrentError, a
// session's or a database's) and the exception passes on unchanged.
template <class Log, class F>
decltype(auto) ZNTLoggedOperation(Log& log, int32_t operation, F&& work) {
  try {
    return std::forward<F>(work)();
  } catch (...) {
    log.LogCurrentError(operation);
    throw;
  }
}

// Runs `step`, a step of closing or cleaning up whose failure must not
// replace what is under way: the error being reported, a close that goes on
// with the next step, a destructor. `why` says at the call why dropping the
// failure is right (what gives the resource back, or which error counts);
// it is there for the reader and nothing reads it.
template <class F>
void ZNTIgnoreFailure([[maybe_unused]] std::string_view why, F&& step) noexcept {
  try {
    std::forward<F>(step)();
  } catch (...) {
    // Dropped on purpose: `why` says why.
  }
}

}  // namespace znt
