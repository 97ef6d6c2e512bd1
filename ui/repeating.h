// The repeat dialog: creates, clones, copies, edits or shows one row of the
// data module's Repeats table (a standing order, a salary, a subscription),
// by DialogMode: "New", "Clone" (from the current repeat), "Copy" (from the
// register's current transaction), "Edit", "Show". A new row gets its own
// identity from the storage, never the copied one's.
#pragma once

#include <QString>

#include "app/kivtable.h"
#include "data/datasource.h"
#include "widgets/popupdialog.h"

namespace fyn {

class TDataComboEdit;
class TDataDatePicker;
class TDataEdit;
class TDataLookupComboBox;
class TDataMoneyEdit;
class TGlowButton;
class THtmlLabel;

class TRepeatingForm : public TPopupDialog {
 public:
  explicit TRepeatingForm(QWidget* owner);
  ~TRepeatingForm() override;

  // ---- Handlers
  // The drop-down lists, the row by mode, the account list.
  void FormCreate();
  // Leaving the frequency: a row without a next-due date is due one period
  // from today.
  void FreqExit();
  // "Save": an amount is needed; a missing frequency becomes "RANDOM" and a
  // missing due date one period from today; posts and closes with mrOk.
  void MakeRepeatingClick();
  // "Cancel"/"Exit": drops a pending insert or edit and closes.
  void GiveUpClick();
  // The analysis codes window, then the analysis list again.
  void AdvGlowButton1Click();
  // Escape or closing the window is "Cancel".
  void reject() override { GiveUpClick(); }

  const QString& Mode() const { return mode_; }
  TDataLookupComboBox* Account() const { return account_; }
  TDataEdit* Reference() const { return reference_; }
  TDataComboEdit* TypeOfTransaction() const { return type_; }
  TDataComboEdit* Freq() const { return freq_; }
  TDataDatePicker* DateNextDue() const { return next_due_; }
  TDataComboEdit* Payee() const { return payee_; }
  TDataMoneyEdit* Income() const { return income_; }
  TDataMoneyEdit* Expenditure() const { return expenditure_; }
  TDataEdit* Reason() const { return reason_; }
  TDataComboEdit* Analysis() const { return analysis_; }
  TGlowButton* MakeRepeating() const { return save_; }
  TGlowButton* GiveUp() const { return cancel_; }
  TGlowButton* AnalysisCodes() const { return codes_; }

 private:
  QString mode_;
  TkivTable lu_accounts_;
  TDataSource ds_accounts_{&lu_accounts_};
  THtmlLabel* title_;
  TDataLookupComboBox* account_;
  TDataEdit* reference_;
  TDataComboEdit* type_;
  TDataComboEdit* freq_;
  TDataDatePicker* next_due_;
  TDataComboEdit* payee_;
  TDataMoneyEdit* income_;
  TDataMoneyEdit* expenditure_;
  TDataEdit* reason_;
  TDataComboEdit* analysis_;
  TGlowButton *save_, *cancel_, *codes_;
};

}  // namespace fyn
