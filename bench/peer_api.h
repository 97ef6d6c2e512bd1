// The peers the benchmarks compare with, behind one table of functions:
// SQLite as linked, and SQLCipher (SQLite with encryption) loaded at run time
// from Debian's libsqlcipher. The two libraries export the same names, so
// SQLCipher is opened with its own symbols first (RTLD_DEEPBIND): its inner
// calls stay inside it and never reach the linked SQLite. A peer with a key
// sets it right after every open, with SQLCipher's default cipher settings.
// Also the speed of the engine's cipher, measured here, so that a benchmark
// can say what the bytes the engine enciphered and deciphered cost at least.
#pragma once

#include <dlfcn.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/zntcrypto.h"
#include "storage/zntstoremgr.h"

namespace fyn::bench {

struct TPeerApi {
  std::string name;
  std::string key;  // set after each open; empty for none
  int (*open)(const char*, sqlite3**) = nullptr;
  int (*close)(sqlite3*) = nullptr;
  int (*exec)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**) = nullptr;
  void (*free)(void*) = nullptr;
  int (*prepare_v2)(sqlite3*, const char*, int, sqlite3_stmt**, const char**) = nullptr;
  int (*step)(sqlite3_stmt*) = nullptr;
  int (*reset)(sqlite3_stmt*) = nullptr;
  int (*finalize)(sqlite3_stmt*) = nullptr;
  int (*bind_int)(sqlite3_stmt*, int, int) = nullptr;
  int (*bind_double)(sqlite3_stmt*, int, double) = nullptr;
  int (*bind_null)(sqlite3_stmt*, int) = nullptr;
  int (*bind_text)(sqlite3_stmt*, int, const char*, int, void (*)(void*)) = nullptr;
  int (*column_count)(sqlite3_stmt*) = nullptr;
  const unsigned char* (*column_text)(sqlite3_stmt*, int) = nullptr;
  sqlite3_int64 (*column_int64)(sqlite3_stmt*, int) = nullptr;
};

inline TPeerApi LinkedSqlite() {
  TPeerApi a;
  a.name = "sqlite";
  a.open = &sqlite3_open;
  a.close = &sqlite3_close;
  a.exec = &sqlite3_exec;
  a.free = &sqlite3_free;
  a.prepare_v2 = &sqlite3_prepare_v2;
  a.step = &sqlite3_step;
  a.reset = &sqlite3_reset;
  a.finalize = &sqlite3_finalize;
  a.bind_int = &sqlite3_bind_int;
  a.bind_double = &sqlite3_bind_double;
  a.bind_null = &sqlite3_bind_null;
  a.bind_text = &sqlite3_bind_text;
  a.column_count = &sqlite3_column_count;
  a.column_text = &sqlite3_column_text;
  a.column_int64 = &sqlite3_column_int64;
  return a;
}

// SQLCipher with a key, or nothing when the library is not installed.
inline std::optional<TPeerApi> LoadSqlcipher() {
  void* lib = ::dlopen("libsqlcipher.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (lib == nullptr) return std::nullopt;
  TPeerApi a;
  a.name = "sqlcipher";
  a.key = "bench-key";
  bool all = true;
  auto get = [&](auto& fn, const char* symbol) {
    void* p = ::dlsym(lib, symbol);
    all = all && p != nullptr;
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
  };
  get(a.open, "sqlite3_open");
  get(a.close, "sqlite3_close");
  get(a.exec, "sqlite3_exec");
  get(a.free, "sqlite3_free");
  get(a.prepare_v2, "sqlite3_prepare_v2");
  get(a.step, "sqlite3_step");
  get(a.reset, "sqlite3_reset");
  get(a.finalize, "sqlite3_finalize");
  get(a.bind_int, "sqlite3_bind_int");
  get(a.bind_double, "sqlite3_bind_double");
  get(a.bind_null, "sqlite3_bind_null");
  get(a.bind_text, "sqlite3_bind_text");
  get(a.column_count, "sqlite3_column_count");
  get(a.column_text, "sqlite3_column_text");
  get(a.column_int64, "sqlite3_column_int64");
  if (!all) return std::nullopt;
  return a;
}

// SQLite, then SQLCipher when it is there.
inline std::vector<TPeerApi> Peers() {
  // FYN_BENCH_ENGINE_ONLY=1 leaves the peers out: for profiling the engine.
  if (const char* only = std::getenv("FYN_BENCH_ENGINE_ONLY"); only != nullptr && *only == '1') {
    std::printf("(FYN_BENCH_ENGINE_ONLY: no peers)\n");
    return {};
  }
  std::vector<TPeerApi> peers{LinkedSqlite()};
  if (std::optional<TPeerApi> cipher = LoadSqlcipher())
    peers.push_back(*cipher);
  else
    std::printf("(libsqlcipher.so.0 not found: no SQLCipher column)\n");
  return peers;
}

// Milliseconds on the benchmarks' clock: the wall clock, or with
// FYN_BENCH_CPU=1 the process's CPU time, which other work on a busy machine
// disturbs far less (waits for the disk then go uncounted).
inline double NowMs() {
  static const bool cpu = [] {
    const char* v = std::getenv("FYN_BENCH_CPU");
    return v != nullptr && *v == '1';
  }();
  if (cpu) {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  }
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How long `work` takes on that clock.
inline double TimeMs(const std::function<void()>& work) {
  const double start = NowMs();
  work();
  return NowMs() - start;
}

// How long the engine's part of step `name` takes. With FYN_BENCH_PROFILE set
// to the start of a step's name and FYN_BENCH_PERF_CTL to the control FIFO of
// `perf record --control fifo:CTL -D -1`, the profiler records that step's
// engine work only, so one step can be profiled in the run that sets it up.
inline double EngineStepMs(const std::string& name, const std::function<void()>& work) {
  const char* only = std::getenv("FYN_BENCH_PROFILE");
  const char* fifo = std::getenv("FYN_BENCH_PERF_CTL");
  FILE* ctl = nullptr;
  if (only != nullptr && fifo != nullptr && name.rfind(only, 0) == 0) ctl = std::fopen(fifo, "w");
  auto say = [&](const char* what) {
    if (ctl == nullptr) return;
    std::fputs(what, ctl);
    std::fflush(ctl);
  };
  say("enable\n");
  const double ms = TimeMs(work);
  say("disable\n");
  if (ctl != nullptr) std::fclose(ctl);
  return ms;
}

// The engine's cipher speed in bytes per millisecond, enciphering and
// deciphering 4 KiB units (the size of the engine's blocks): the best of a
// few passes over 16 MiB.
struct TCipherSpeed {
  double encipher = 0, decipher = 0;
};

inline TCipherSpeed MeasureCipher() {
  const znt::TZNTBlowfish cipher(std::string_view("bench-key"));
  std::vector<unsigned char> data(16u << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131u);
  constexpr size_t kUnit = 4096;
  TCipherSpeed best;
  for (int pass = 0; pass < 3; ++pass) {
    double t = NowMs();
    // As a write batch enciphers its blocks: four units side by side.
    for (size_t at = 0; at < data.size(); at += 4 * kUnit) cipher.EncryptUnits(data.data() + at, kUnit, 4);
    double ms = NowMs() - t;
    best.encipher = std::max(best.encipher, static_cast<double>(data.size()) / ms);
    t = NowMs();
    for (size_t at = 0; at < data.size(); at += kUnit) cipher.Decrypt(data.data() + at, kUnit);
    ms = NowMs() - t;
    best.decipher = std::max(best.decipher, static_cast<double>(data.size()) / ms);
  }
  return best;
}

// The bytes the engine's table files enciphered and deciphered so far.
struct TCipherBytes {
  uint64_t enciphered = 0, deciphered = 0;
};

inline TCipherBytes CipherBytesNow() {
  const znt::TZNTCipherTally& t = znt::ZNTCipherTally();
  return {t.enciphered.load(std::memory_order_relaxed),
          t.deciphered.load(std::memory_order_relaxed)};
}

inline TCipherBytes CipherBytesSince(const TCipherBytes& before) {
  const TCipherBytes now = CipherBytesNow();
  return {now.enciphered - before.enciphered, now.deciphered - before.deciphered};
}

// The process's peak resident size starts again from its present size
// (Linux's clear_refs), so that the peak of one step can be read afterwards;
// memory freed before it goes back to the system first, so that what an
// earlier step let go does not count as held.
inline void ResetPeakMemory() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The process's peak resident size in megabytes since the last reset (or its
// start), from /proc; 0 where there is none.
inline double PeakMemoryMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

// What the engine's part of a step cost: time, cipher bytes, and the
// process's peak resident size while it ran (what the engine holds at most
// during the step, over what the process held before it).
struct TEngineStep {
  double ms = 0;
  TCipherBytes bytes;
  double peak_mb = 0;
};

inline TEngineStep MeasureEngineStep(const std::string& name, const std::function<void()>& work) {
  ResetPeakMemory();
  const TCipherBytes before = CipherBytesNow();
  TEngineStep step;
  step.ms = EngineStepMs(name, work);
  step.bytes = CipherBytesSince(before);
  step.peak_mb = PeakMemoryMb();
  return step;
}

inline void PrintSpeed(const TCipherSpeed& speed) {
  std::printf("engine cipher (Blowfish CBC, 4 KiB units, four side by side when enciphering): encipher %.0f MB/s, decipher %.0f MB/s\n",
              speed.encipher / 1000.0, speed.decipher / 1000.0);
}

// The column heads: the engine against SQLite as before, then SQLCipher and
// the ratio against it, then the megabytes the engine enciphered and
// deciphered and what they cost at the measured speed (the floor).
inline void PrintHeader(const std::vector<TPeerApi>& peers) {
  std::printf("%-30s %10s %10s %9s", "step", "engine_ms", "sqlite_ms", "ratio");
  if (peers.size() > 1) std::printf(" %12s %9s", "sqlcipher_ms", "ratio");
  std::printf(" %8s %8s %9s %8s\n", "enc_MB", "dec_MB", "floor_ms", "peak_MB");
}

inline void PrintStep(const std::string& step, const TEngineStep& engine,
                      const std::vector<double>& peer_ms, const TCipherSpeed& speed) {
  const double engine_ms = engine.ms;
  const TCipherBytes& bytes = engine.bytes;
  const double sqlite_ms = peer_ms.empty() ? 0 : peer_ms[0];
  // Two decimals below ten milliseconds, where one would hide the ratio.
  auto places = [](double ms) { return ms < 10 ? 2 : 1; };
  std::printf("%-30s %10.*f %10.*f %8.1fx", step.c_str(), places(engine_ms), engine_ms,
              places(sqlite_ms), sqlite_ms, engine_ms / std::max(0.001, sqlite_ms));
  if (peer_ms.size() > 1)
    std::printf(" %12.*f %8.1fx", places(peer_ms[1]), peer_ms[1],
                engine_ms / std::max(0.001, peer_ms[1]));
  const double floor =
      (speed.encipher > 0 ? static_cast<double>(bytes.enciphered) / speed.encipher : 0) +
      (speed.decipher > 0 ? static_cast<double>(bytes.deciphered) / speed.decipher : 0);
  std::printf(" %8.2f %8.2f %9.1f %8.0f\n", static_cast<double>(bytes.enciphered) / 1e6,
              static_cast<double>(bytes.deciphered) / 1e6, floor, engine.peak_mb);
  std::fflush(stdout);
}

}  // namespace fyn::bench
