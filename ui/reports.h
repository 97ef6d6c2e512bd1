// The reports window: the query generator's panel over the transactions
// and their accounts (the shared report settings), a title for the
// printout, and the result grid. "Generate Report" runs the panel's
// statement and rebuilds the grid's columns from the result; "Print Report"
// prints the grid in landscape under the title and the time of printing. A
// statement the engine refuses is reported and the window stays as it was,
// criteria included.
#pragma once

#include <memory>

#include "widgets/popupdialog.h"

namespace znt {
class TZNTQuery;
}

namespace fyn {

class TDataGrid;
class TDataSource;
class TEdit;
class TGlowButton;
class TkivSQG;
class TkivSQGSettings;

class TReportsForm : public TPopupDialog {
 public:
  explicit TReportsForm(QWidget* owner);
  ~TReportsForm() override;

  // "Generate Report": the panel's SQL into Reporter, opened; the grid's
  // columns rebuilt. False (after showing the engine's message) when the
  // engine refuses the statement.
  bool AdvGlowButton1Click();
  // "Print Report": the print set-up, then the grid in landscape with the
  // two title lines. False when cancelled.
  bool AdvGlowButton2Click();
  // "Close".
  void AdvGlowButton3Click();

  TkivSQG* kivSQG1() const { return panel_; }
  TkivSQGSettings& kivSQGSettings1() { return *settings_; }
  TEdit* ReportTitle() const { return title_; }
  TDataGrid* Report() const { return grid_; }
  znt::TZNTQuery& Reporter() { return *reporter_; }
  TGlowButton* GenerateButton() const { return generate_; }
  TGlowButton* PrintButton() const { return print_; }
  TGlowButton* CloseButton() const { return close_; }

 private:
  void RebuildColumns();

  std::unique_ptr<TkivSQGSettings> settings_;
  std::unique_ptr<znt::TZNTQuery> reporter_;
  std::unique_ptr<TDataSource> ds_reporter_;
  TkivSQG* panel_;
  TEdit* title_;
  TDataGrid* grid_;
  TGlowButton *generate_, *print_, *close_;
};

}  // namespace fyn
