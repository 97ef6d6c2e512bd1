// The program's home folder: where the configuration, the log and the folder
// "Info" with the database live. By default the executable's folder; a test
// or a read-only install points it elsewhere (SetAppHome, or FYN_HOME in the
// environment).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace fyn {

// The home folder with a trailing '/'. Order: SetAppHome, then $FYN_HOME,
// then the folder of the running executable.
std::string AppHome();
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
