// The script window: runs a list of SQL statements separated by '¬', one
// by one, with a caption for each and a progress bar, on a query of its own
// (`Processor`). It is made on first use, serves every later call, and
// lives until the main window closes (FreeScriptWindow).
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "widgets/popupdialog.h"

namespace znt {
class TZNTQuery;
}

namespace fyn {

class THtmlLabel;
class TProgressBar;

class TDoSQLForm : public TPopupDialog {
 public:
  explicit TDoSQLForm(QWidget* owner);
  ~TDoSQLForm() override;

  // Runs statement after statement of `script` (database text) until the
  // first one that is empty once control characters and blanks are gone;
  // the caption is the statement's field of `captions` when they hold a
  // '¬', else `captions` whole. An engine error stops the script at that
  // statement and is raised. Closes the window after the last statement.
  void RunScriptText(const std::string& database, const std::string& session, const std::string& script,
                     const std::string& captions);
  // Moves the bar with the running statement's progress.
  void ProcessorProgress(int percent);

  THtmlLabel* Caption() const { return caption_; }
  TProgressBar* Progress() const { return progress_; }
  znt::TZNTQuery& Processor() { return *processor_; }

 private:
  THtmlLabel* caption_;
  TProgressBar* progress_;
  std::unique_ptr<znt::TZNTQuery> processor_;
};

// Shows the script window (made on first use, owned beside the main window)
// without making it modal, runs the script in it and closes it. Errors are
// raised as RunScriptText raises them.
void RunScript(const std::string& database, const std::string& session, const std::string& captions,
               const std::string& script);
// The script window, or nullptr before its first use.
TDoSQLForm* ScriptWindow();
// Frees the script window (the main window, as it closes).
void FreeScriptWindow();

}  // namespace fyn
