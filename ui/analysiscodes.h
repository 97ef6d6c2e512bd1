// The analysis-code list: the codes offered in the transaction and repeat
// dialogs, kept in the data module's AnalysisCodes table. A grid of the codes,
// editable in place, and buttons to insert, post, cancel and delete a code;
// "Finished" keeps a pending code when it can be stored and drops it when it
// cannot. The data module stores every code in capitals.
#pragma once

#include "widgets/popupdialog.h"

namespace fyn {

class TDataGlowButton;
class TDataGrid;
class TGlowButton;
class THtmlLabel;

class TAnalysisCodesForm : public TPopupDialog {
 public:
  explicit TAnalysisCodesForm(QWidget* owner);
  ~TAnalysisCodesForm() override;

  // Posts a pending code (cancelling it when the post fails, without a
  // message) and closes.
  void FinishedClick();

  TDataGrid* Grid() const { return grid_; }
  TDataGlowButton* InsertButton() const { return insert_; }
  TDataGlowButton* PostButton() const { return post_; }
  TDataGlowButton* CancelButton() const { return cancel_; }
  TDataGlowButton* DeleteButton() const { return delete_; }
  TGlowButton* Finished() const { return finished_; }

 private:
  THtmlLabel* heading_;
  TDataGrid* grid_;
  TDataGlowButton *insert_, *post_, *cancel_, *delete_;
  TGlowButton* finished_;
};

// Creates the list, shows it modally over `owner` and frees it; the callers
// refill their lists of codes afterwards.
void ShowAnalysisCodes(QWidget* owner);

}  // namespace fyn
