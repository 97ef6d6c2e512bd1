// The transfer dialog: moves an amount from the current account to another.
// It collects amount, date, reference, reason, analysis code and
// destination in plain controls; "Transfer" then raises the destination's
// balance, lowers the source's, and books a "Transfer" row on each account,
// all four writes as one unit of work: a failure anywhere leaves both
// accounts and both registers as they were.
#pragma once

#include <string>

#include "data/datavalue.h"
#include "widgets/popupdialog.h"

class QLineEdit;

namespace fyn {

class TColumnComboBox;
class TComboEdit;
class TDatePicker;
class TGlowButton;
class THtmlLabel;
class TMoneyEdit;

class TTransferForm : public TPopupDialog {
 public:
  explicit TTransferForm(QWidget* owner);

  // ---- Handlers
  // The heading, today's date, the preview, the analysis codes and the
  // other accounts as destinations (by type, then name; none chosen).
  void FormCreate();
  // The preview: the source's balance after the amount.
  void AmountExit();
  // The analysis codes window, then the codes again.
  void AdvGlowButton1Click();
  // Checks and carries out the transfer, then closes (see the file comment).
  void MakeTransferClick();
  // Closes; nothing has been written.
  void CancelChequeClick();

  // The analysis codes of `Analysis`.
  void FillAnalysisCodes();

  // ---- Parts
  THtmlLabel* Heading() const { return heading_; }
  THtmlLabel* Preview() const { return preview_; }
  QLineEdit* Reference() const { return reference_; }
  TDatePicker* When() const { return when_; }
  TMoneyEdit* Amount() const { return amount_; }
  TColumnComboBox* Destination() const { return destination_; }
  QLineEdit* Reason() const { return reason_; }
  TComboEdit* Analysis() const { return analysis_; }
  TGlowButton* MakeTransfer() const { return make_transfer_; }
  TGlowButton* Cancel() const { return cancel_; }

 private:
  // Books one side: the account's balance moves by `amount` times `sign`,
  // its unreconciled total grows by the amount, and a "Transfer" row with the
  // amount in `column` is posted. A NULL balance or total counts as 0.
  void PostTransferSide(int64_t account, const char* column, TMoney amount, int sign);

  int64_t source_ = 0;
  THtmlLabel* heading_;
  THtmlLabel* preview_;
  QLineEdit* reference_;
  TDatePicker* when_;
  TMoneyEdit* amount_;
  TColumnComboBox* destination_;
  QLineEdit* reason_;
  TComboEdit* analysis_;
  TGlowButton* codes_;
  TGlowButton* make_transfer_;
  TGlowButton* cancel_;
};

}  // namespace fyn
