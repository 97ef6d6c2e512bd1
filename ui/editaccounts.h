// The account editor: creates, edits or shows one account. The main window
// opens it with the data module's Accounts table in insert mode (a new
// account), edit mode (edit) or browse mode (view), and the account type in
// DialogAccountType. Posting stores the type and the sign (_Adjustor) of
// the account, asks when the balance has an unusual sign for its kind, and
// books a new account's opening balance as a reconciled transaction, so the
// balance can always be recomputed from the transactions. The account and
// its opening balance are one unit of work.
#pragma once

#include <QString>

#include "widgets/popupdialog.h"

class QLabel;

namespace fyn {

class TDataDatePicker;
class TDataEdit;
class TDataGlowButton;
class TDataMoneyEdit;
class TDataSpinEdit;
class TGlowButton;
class THtmlLabel;

class TEditAccountsForm : public TPopupDialog {
 public:
  explicit TEditAccountsForm(QWidget* owner);
  ~TEditAccountsForm() override;

  // ---- Handlers
  // Which controls show and which may change, the heading and the
  // unreconciled total.
  void FormCreate();
  // Before the post: the type and the sign of the account, and the balance
  // question. A "No" stops the post: the row stays pending, nothing stored.
  void DBAdvGlowButton1BeforeAction();
  // After the post (inside the same unit of work): a new account's opening
  // balance, then the editor closes with mrOk.
  void DBAdvGlowButton1AfterAction();
  // Escape or closing the window drops a pending row, as "Cancel" does.
  void reject() override;

  // ---- Parts
  THtmlLabel* Heading() const { return heading_; }
  TDataEdit* AccNo() const { return acc_no_; }
  TDataEdit* AccName() const { return name_; }
  TDataMoneyEdit* Balance() const { return balance_; }
  TDataDatePicker* BalanceDate() const { return balance_date_; }
  TDataDatePicker* ReconciledDate() const { return reconciled_date_; }
  THtmlLabel* Unreconciled() const { return unreconciled_; }
  TDataSpinEdit* LastCheque() const { return last_cheque_; }
  QLabel* LastChequeLabel() const { return last_cheque_label_; }
  TDataGlowButton* PostButton() const { return post_; }
  TDataGlowButton* CancelButton() const { return cancel_; }
  TGlowButton* ExitButton() const { return exit_; }
  bool IsNew() const { return new_; }

 private:
  QString kind_;
  bool new_ = false;
  bool proceed_ = false;
  THtmlLabel* heading_;
  TDataEdit* acc_no_;
  TDataEdit* name_;
  TDataMoneyEdit* balance_;
  TDataDatePicker* balance_date_;
  TDataDatePicker* reconciled_date_;
  THtmlLabel* unreconciled_;
  TDataSpinEdit* last_cheque_;
  QLabel* last_cheque_label_;
  TDataGlowButton* post_;
  TDataGlowButton* cancel_;
  TGlowButton* exit_;
};

}  // namespace fyn
