// zntsql: a small SQL shell over the engine, for the people who keep the
// data and for tests. See README.md for its use. "--help" and "--version"
// answer on standard output without opening anything; a bad command line
// prints the usage on standard error and ends with status 2.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "rtl/apppaths.h"
#include "zntsql/shell.h"

namespace {

std::string Usage() {
  return fyn::sqlshell::UsageText() + "  --help prints this text, --version the shell's version.\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--version") {
      std::cout << "zntsql (Fynmoor " << FYN_VERSION << ")\n";
      return 0;
    }
  }
  fyn::sqlshell::TShellOptions options;
  try {
    fyn::TakeHomeOption(args);
    options = fyn::sqlshell::ParseArguments(args);
  } catch (const std::exception& e) {
    std::cerr << "zntsql: " << e.what() << "\n" << Usage();
    return 2;
  }
  if (options.show_help) {
    std::cout << Usage();
    return 0;
  }
  const bool interactive =
      options.commands.empty() && options.files.empty() && isatty(STDIN_FILENO) != 0;
  return fyn::sqlshell::RunShell(options, std::cin, std::cout, std::cerr, interactive);
}
