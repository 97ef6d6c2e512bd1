// The program's home folder: where the configuration, the log and the folder
// "Info" with the database live. A copy run from its own folder (the build
// tree, a folder unpacked anywhere) keeps its books beside it; an installed
// copy, or one whose folder it may not write, keeps them in the user's data
// folder ($XDG_DATA_HOME/fynmoor, ~/.local/share/fynmoor by default). A test
// or the user points it elsewhere (SetAppHome from "--home", or FYN_HOME in
// the environment).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace fyn {

// The home folder with a trailing '/'. Order: SetAppHome, then $FYN_HOME,
// then DefaultHome for the running executable. The user's data folder is
// created (with its parents) when it is chosen and missing; a failure to
// create it is left to the engine, which then reports the folder it cannot
// write.
std::string AppHome();
// The application's folder name in the user's data folder.
inline constexpr const char* kDataFolderName = "fynmoor";
// The home folder without an override, as a rule of its inputs: the
// executable's folder `exe_folder` (with '/') when it is `writable` and not
// `installed`; otherwise `xdg_data_home` + "/fynmoor/" when that is an
// absolute path (the XDG rule: a relative one is ignored), else `home` +
// "/.local/share/fynmoor/". Null or empty texts count as unset; without
// even a HOME the executable's folder is all there is.
std::string DefaultHome(const std::string& exe_folder, bool writable, bool installed, const char* xdg_data_home,
                        const char* home);
// Whether the executable in `exe_folder` is an installed copy: it sits in a
// "bin" folder whose "../share/metainfo" holds the program's metadata. An
// install into a folder the user owns (--prefix ~/.local) is writable yet
// must not spread its books over ~/.local/bin.
bool IsInstalledLayout(const std::string& exe_folder);
// The name of the metadata file an install puts into share/metainfo.
inline constexpr const char* kMetainfoName = "org.fynmoor.Fynmoor.metainfo.xml";
// Overrides the home folder for the rest of the run; an empty text restores
// the default. A trailing '/' is added when missing.
void SetAppHome(const std::string& folder);
// The folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

// Takes every "NAME VALUE" and "NAME=VALUE" (NAME such as "--home") out of
// `args`; `value` receives the last one's value. Returns whether one was
// given. NAME without a value raises std::invalid_argument with the text
// NAME + " needs " + `what` ("--home needs a folder").
bool TakeValueOption(std::vector<std::string>& args, const std::string& name, const std::string& what,
                     std::string& value);

// Takes "--home DIR" (or "--home=DIR") out of `args` and makes DIR the home
// folder; the last one given wins. Returns whether one was given. A
// "--home" without a folder raises std::invalid_argument.
bool TakeHomeOption(std::vector<std::string>& args);

}  // namespace fyn
