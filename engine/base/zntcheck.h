#pragma once

// Whether this build checks invariants at the end of the operations that can
// break them. Debug builds (the sanitizer build the tests run) do; release
// builds, the benchmarks' among them, compile the checks and their calls
// away. Keyed on NDEBUG so that it always agrees with assert(), which the
// checks use to fail.
#ifdef NDEBUG
#define ZNT_INVARIANT_CHECKS 0
#else
#define ZNT_INVARIANT_CHECKS 1
#endif

// ZNT_CHECK_INVARIANTS(x.CheckInvariants()) runs the check in a debug build
// and is nothing at all in a release build: the argument is not evaluated.
#if ZNT_INVARIANT_CHECKS
#define ZNT_CHECK_INVARIANTS(check) (check)
#else
#define ZNT_CHECK_INVARIANTS(check) ((void)0)
#endif
