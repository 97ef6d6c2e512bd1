// zntsql: a small SQL shell over the engine, for the people who keep the
// data and for tests. See README.md for its use.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "rtl/apppaths.h"
#include "zntsql/shell.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  fyn::sqlshell::TShellOptions options;
  try {
    fyn::TakeHomeOption(args);
    options = fyn::sqlshell::ParseArguments(args);
  } catch (const std::exception& e) {
    std::cerr << "zntsql: " << e.what() << "\n" << fyn::sqlshell::UsageText();
    return 2;
  }
  if (options.show_help) {
    std::cout << fyn::sqlshell::UsageText();
    return 0;
  }
  const bool interactive =
      options.commands.empty() && options.files.empty() && isatty(STDIN_FILENO) != 0;
  return fyn::sqlshell::RunShell(options, std::cin, std::cout, std::cerr, interactive);
}
