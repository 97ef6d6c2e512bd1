// Program entry: the data module first (its bootstrap brings the database
// into being or opens it), then, once it exists, the main window.
// "--home DIR" moves the home folder (configuration, log, "Info") away from
// the executable's folder, for tests and read-only installs.
#include <cstdio>
#include <string>
#include <vector>

#include "app/tables.h"
#include "rtl/apppaths.h"
#include "rtl/win1252.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    fyn::TakeHomeOption(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Fyn: %s\n", e.what());
    return 2;
  }
  std::printf("Fynmoor %s\n", FYN_VERSION);
  int status = 0;
  // Until the main window exists, a failed start is reported on the
  // terminal instead of the error box.
  fyn::CreateDataModule([&](const std::exception& e) {
    std::fprintf(stderr, "%s\n", fyn::Win1252ToUtf8(e.what()).c_str());
    status = 1;
  });
  fyn::DestroyDataModule();
  return status;
}
