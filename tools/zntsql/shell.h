// The SQL shell over the engine's components: splitting a script into
// statements on the engine's own tokens, running them on one database of a
// home folder, and writing results as aligned columns or CSV. Text arrives
// and leaves as UTF-8; the engine sees Windows-1252.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/csvtext.h"  // CsvField and CsvLine, shared with reports run from the command line

namespace fyn::sqlshell {

// One statement cut from a script (Windows-1252), without its separator.
struct TStatementPiece {
  std::string text;
};

// Cuts `script` (Windows-1252) into statements: at every "¬", and at every
// ";" that ends its line (only blanks or a comment after it) outside a
// BEGIN ... END block (CASE ... END counted too). Pieces holding no token are
// dropped. `complete` (when given) receives whether the script ends where a
// statement ends, so an interactive reader knows to wait for more; the text
// after the last cut is the last piece either way. Text the scanner cannot
// read (an unterminated string) is left to the engine to report.
std::vector<TStatementPiece> SplitStatements(std::string_view script, bool* complete = nullptr);

struct TShellOptions {
  std::string database;       // empty: "FynDB" when the configuration knows it, else "Configuration"
  std::vector<std::string> commands;  // -c texts, run first, in order
  std::vector<std::string> files;     // scripts, "-" for standard input
  bool csv = false;
  bool show_help = false;
};

// The options of `args` (without the program name); --home is taken out
// before. Raises std::invalid_argument with the message for a bad command
// line.
TShellOptions ParseArguments(const std::vector<std::string>& args);

// The usage text.
std::string UsageText();

// Runs the shell on the home folder set with SetAppHome: the -c texts, then
// the files, or `in` when there are neither (prompting on `out` when
// `interactive`). Results go to `out`, messages and errors to `err`. Outside
// interactive use the first error stops the run. Returns the exit status: 0,
// or 1 after an error.
int RunShell(const TShellOptions& options, std::istream& in, std::ostream& out, std::ostream& err,
             bool interactive);

}  // namespace fyn::sqlshell
