// zntlogictest [-v] SCRIPT...
// Runs each sqllogictest script in a fresh temporary database and prints a
// line of counts per script; -v also prints every failure with its SQL and
// the expected and actual results. The exit status is 1 when any record
// failed, 2 when a script could not be read or run.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "logictest.h"

namespace {

using namespace znt::logictest;

// Prints the title with a line count, then at most 60 lines indented, and a "... N more" line for
// the rest: 75 lines show 60 and then "... 15 more".
void PrintLines(const char* title, const std::vector<std::string>& lines) {
  // Long results are cut: the first lines show the kind of difference.
  constexpr size_t kMaxLines = 60;
  std::printf("  %s (%zu line%s):\n", title, lines.size(), lines.size() == 1 ? "" : "s");
  for (size_t i = 0; i < lines.size() && i < kMaxLines; ++i) std::printf("    %s\n", lines[i].c_str());
  if (lines.size() > kMaxLines) std::printf("    ... %zu more\n", lines.size() - kMaxLines);
}

// Prints "script:line: message", then the SQL one line per line. Expected and actual are printed
// together when either has content, so a missing side shows as "(0 lines)".
void PrintFailure(const std::string& script, const TFailure& f) {
  std::printf("%s:%d: %s\n", script.c_str(), f.line, f.message.c_str());
  std::istringstream sql(f.sql);
  for (std::string line; std::getline(sql, line);) std::printf("    %s\n", line.c_str());
  if (!f.expected.empty() || !f.actual.empty()) {
    PrintLines("expected", f.expected);
    PrintLines("actual", f.actual);
  }
  if (!f.actualValues.empty()) PrintLines("actual values", f.actualValues);
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  std::vector<std::string> scripts;
  // "-v" may appear anywhere among the script names. Any other argument starting with '-' stops
  // the run with status 2.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "zntlogictest: unknown option %s\nusage: zntlogictest [-v] SCRIPT...\n",
                   argv[i]);
      return 2;
    } else {
      scripts.emplace_back(argv[i]);
    }
  }
  if (scripts.empty()) {
    std::fprintf(stderr, "usage: zntlogictest [-v] SCRIPT...\n");
    return 2;
  }

  int status = 0;
  TScriptResult total;
  for (const std::string& path : scripts) {
    // Opened in binary mode, so CR bytes reach ParseScript, which strips them itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "zntlogictest: cannot read %s\n", path.c_str());
      status = 2;
      continue;
    }
    std::stringstream text;
    text << in.rdbuf();
    const auto start = std::chrono::steady_clock::now();
    TScriptResult r;
    // Each script gets a fresh database. If creating it or running the script throws, the script
    // gets no counts line, adds nothing to the totals, and the status becomes 2.
    try {
      std::unique_ptr<TDatabase> db = NewTemporaryDatabase();
      r = RunScript(ParseScript(text.str()), *db);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zntlogictest: %s: %s\n", path.c_str(), e.what());
      status = 2;
      continue;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (verbose)
      for (const TFailure& f : r.failures) PrintFailure(path, f);
    std::printf("%s: %d records run, %d passed, %d failed, %d skipped; queries %d of %d passed",
                path.c_str(), r.run, r.passed, r.failed, r.skipped, r.queriesPassed, r.queriesRun);
    if (r.haltedAt) std::printf("; halted at line %d", r.haltedAt);
    std::printf(" (%.1f s)\n", seconds);
    std::fflush(stdout);
    total.run += r.run;
    total.passed += r.passed;
    total.failed += r.failed;
    total.skipped += r.skipped;
    total.queriesRun += r.queriesRun;
    total.queriesPassed += r.queriesPassed;
    // Status 2 is never lowered to 1, so read or run errors take precedence over record failures.
    if (r.failed > 0 && status == 0) status = 1;
  }
  // The total line appears only for more than one script, and haltedAt is not totalled.
  if (scripts.size() > 1)
    std::printf("total: %d records run, %d passed, %d failed, %d skipped; queries %d of %d passed\n",
                total.run, total.passed, total.failed, total.skipped, total.queriesPassed,
                total.queriesRun);
  return status;
}
