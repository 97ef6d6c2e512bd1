// The settings of the reports window's query generator (kivSQGSettings1):
// transactions as the primary table, accounts joined through _fkAccounts,
// and the fourteen fields a report may list, test and sort. One definition,
// used by the reports window and by reports run from the command line.
#pragma once

namespace znt {
class TZNTSession;
}

namespace fyn {

class TkivSQGSettings;

// Fills `settings` (expected fresh: its field list empty) with the reports
// window's definition; catalog and count queries run through `session`.
void DefineReportSettings(TkivSQGSettings& settings, znt::TZNTSession* session);

}  // namespace fyn
