// Reports from the command line: a saved query file run against the books
// with the reports window's settings, without a display.
//
//   Fyn --home DIR --report FILE.kivSQG [--sql | --count | --pdf OUT.pdf [--title TEXT]]
//
// Without an option the rows go to standard output as CSV (a header line,
// RFC 4180 quoting, NULL as an empty field); --sql prints the generated
// statement line by line, --count the number of records, and --pdf prints
// the report into a PDF file as the reports window prints it (landscape,
// the title and "Printed: " with the date and time). A file that cannot be
// read, books that do not exist or a statement the engine refuses put the
// message on standard error and end with status 1; a bad command line with 2.
#pragma once

#include <string>
#include <vector>

namespace fyn {

// Whether the arguments (without the program name) ask for a report.
bool IsReportCommand(const std::vector<std::string>& args);

// Runs the report the arguments describe (--home already taken out) and
// answers the exit status. `argc` and `argv` go to the application object
// that printing needs.
int RunReportCommand(std::vector<std::string> args, int& argc, char** argv);

}  // namespace fyn
