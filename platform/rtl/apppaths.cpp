/*
 * Works out the folder that holds the application's user data, with a process-wide override.
 * AppHome first returns the folder set by SetAppHome or TakeHomeOption, read under a mutex. Next
 * it tries the FYN_HOME variable, and then DefaultHome, which chooses between the executable's
 * folder and XDG or HOME locations. A chosen folder other than the executable's is created, and a
 * newly made one gets owner-only permissions. TakeValueOption strips an option and its value out
 * of the argument list.
 */
#include "rtl/apppaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace fyn {
namespace {

// Function-local statics are built on first use, so callers never see them before they are
// constructed.
std::mutex& HomeMutex() {
  static std::mutex m;
  return m;
}

std::string& OverriddenHome() {
  static std::string home;
  return home;
}

// Empty stays empty, otherwise exactly one trailing slash: "a" gives "a/" and "a/" is unchanged.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string ExecutableFolder() {
  std::string path(4096, '\0');
  // readlink does not add a terminator and returns the length written. A failure or empty result
  // falls back to "./".
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return "./";
  path.resize(static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  // "/usr/bin/fyn" gives "/usr/bin/", keeping the slash callers expect.
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

bool IsInstalledLayout(const std::string& exe_folder) {
  namespace fs = std::filesystem;
  // The name after the trailing slash is empty, so parent_path drops only that slash: "/usr/bin/"
  // becomes "/usr/bin".
  const fs::path folder = fs::path(exe_folder).parent_path();  // without the trailing '/'
  if (folder.filename() != "bin") return false;
  std::error_code ignored;
  // An installed layout is bin beside share/metainfo/<kMetainfoName>. Any filesystem error counts
  // as not installed.
  return fs::is_regular_file(folder.parent_path() / "share" / "metainfo" / kMetainfoName, ignored);
}

std::string DefaultHome(const std::string& exe_folder, bool writable, bool installed, const char* xdg_data_home,
                        const char* home) {
  // A writable, non-installed executable folder is used directly. XDG_DATA_HOME counts only when
  // it is absolute, and an empty HOME is skipped.
  if (writable && !installed) return WithSlash(exe_folder);
  if (xdg_data_home != nullptr && xdg_data_home[0] == '/')
    return WithSlash(xdg_data_home) + kDataFolderName + "/";
  if (home != nullptr && home[0] != '\0') return WithSlash(home) + ".local/share/" + kDataFolderName + "/";
  return WithSlash(exe_folder);
}

std::string AppHome() {
  {
    std::lock_guard<std::mutex> lock(HomeMutex());
    if (!OverriddenHome().empty()) return OverriddenHome();
  }
  const char* env = std::getenv("FYN_HOME");
  // The variable is re-read on each call and never stored as the override.
  if (env != nullptr && *env != '\0') return WithSlash(env);
  const std::string exe = ExecutableFolder();
  const std::string home = DefaultHome(exe, access(exe.c_str(), W_OK) == 0, IsInstalledLayout(exe),
                                       std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (home != exe) {
    std::error_code ignored;
    // The books are the user's own: a folder made for them is private.
    if (std::filesystem::create_directories(home, ignored)) chmod(home.c_str(), 0700);
  }
  return home;
}

void SetAppHome(const std::string& folder) {
  std::lock_guard<std::mutex> lock(HomeMutex());
  OverriddenHome() = WithSlash(folder);
}

// Removes every occurrence of both "--home X" and "--home=X". The last one wins, and a missing or
// empty value throws. For example, {"a","--home","/d","--home=/e"} leaves value "/e" and args
// {"a"}.
bool TakeValueOption(std::vector<std::string>& args, const std::string& name, const std::string& what,
                     std::string& value) {
  bool given = false;
  const std::string joined = name + "=";
  for (size_t i = 0; i < args.size();) {
    size_t taken = 0;
    if (args[i] == name) {
      if (i + 1 >= args.size() || args[i + 1].empty()) throw std::invalid_argument(name + " needs " + what);
      value = args[i + 1];
      taken = 2;
    } else if (args[i].rfind(joined, 0) == 0) {
      value = args[i].substr(joined.size());
      if (value.empty()) throw std::invalid_argument(name + " needs " + what);
      taken = 1;
    } else {
      ++i;
      continue;
    }
    // i is not advanced after erasing, because the next argument has moved into slot i.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i + taken));
    given = true;
  }
  return given;
}

// When the option is absent, the override is left untouched.
bool TakeHomeOption(std::vector<std::string>& args) {
  std::string folder;
  if (!TakeValueOption(args, "--home", "a folder", folder)) return false;
  SetAppHome(folder);
  return true;
}

}  // namespace fyn
