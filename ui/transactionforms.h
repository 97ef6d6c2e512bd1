// The transaction dialogs: nine small windows that each record one
// transaction against the current account (charges, deposit, purchase,
// withdrawal, cash-machine withdrawal, cheque, payment, refund, and the
// adjustment dialog, which also books interest, alters a transaction and
// shows one). They are one family: the dialog inserts a row into the data
// module's Transactions table (or edits or shows the current one), the user
// fills it through controls bound to dsTransactions, the balance preview
// follows the amount, and the post button checks, posts the row and adds it
// to the account's balance and unreconciled total. The row and the account
// are written as one unit of work, so a failure between them stores neither
// and leaves the dialog open with what the user typed.
//
// Each dialog works on the current rows of `tbl`: the main window has put
// Accounts on the selected account and DialogMode on what to do.
#pragma once

#include <QString>

#include "data/datavalue.h"
#include "widgets/popupdialog.h"

class QGridLayout;
class QLabel;

namespace fyn {

class TDataComboEdit;
class TDataDatePicker;
class TDataEdit;
class TDataMoneyEdit;
class TGlowButton;
class THtmlLabel;

// What tells one member of the family from another.
struct TTransactionTraits {
  const char* title;            // the heading's title (markup)
  const char* reference_label;  // "Reference", "Cheque Number", ...
  const char* name_label;       // "Payee", "Source", ...
  const char* amount_label;     // "Amount", "Charges"
  const char* amount_field;     // "_Income" or "_Expenditure"
  const char* preset_name;      // the name the new row starts with, or nullptr
  const char* post_caption;     // "Make Deposit", "Buy", ...
  const char* amount_error;     // shown when the amount is not above 0
  const char* payee_error;      // shown when the name is empty; nullptr: may be empty
  bool name_read_only;          // the name is given, not chosen (no list)
  bool type_list;               // a "Type" drop-down on _Type
};

class TTransactionForm : public TPopupDialog {
 public:
  // ---- Handlers
  // The heading, the drop-down lists, the new row (PrepareRow) and the
  // preview. Concrete dialogs run it at the end of their constructor.
  virtual void FormCreate();
  // Checks (CheckPost), then posts the row and updates the account as one
  // unit of work, and closes with mrOk. A failed check keeps the dialog and
  // its row; an engine failure is raised with nothing stored and the row
  // pending again.
  void PostClick();
  // Cancels a pending insert or edit and closes with mrCancel.
  void CancelChequeClick();
  // The analysis codes window, then the analysis list again.
  void AdvGlowButton1Click();
  // The preview: the account's balance after the amounts typed.
  void AmountExit();

  // ---- Parts, for the windows' own steps and for tests
  THtmlLabel* Heading() const { return heading_; }
  THtmlLabel* Preview() const { return preview_; }
  TDataEdit* ReferenceEdit() const { return reference_; }
  TDataComboEdit* NameEdit() const { return name_; }
  TDataDatePicker* DateEdit() const { return date_; }
  // The amount (the income amount in the adjustment dialog).
  TDataMoneyEdit* Amount() const { return amount_; }
  // The adjustment dialog's expenditure; nullptr elsewhere.
  TDataMoneyEdit* Expenditure() const { return expenditure_; }
  // The "Type" drop-down of the withdrawal and adjustment dialogs; else nullptr.
  TDataComboEdit* TypeEdit() const { return type_; }
  TDataEdit* ReasonEdit() const { return reason_; }
  TDataComboEdit* AnalysisEdit() const { return analysis_; }
  TGlowButton* PostButton() const { return post_; }
  TGlowButton* CancelButton() const { return cancel_; }
  TGlowButton* AnalysisCodesButton() const { return codes_; }
  const TTransactionTraits& Traits() const { return traits_; }

  // A dialog that refused to start (a refund with nothing to refund, say)
  // answers mrCancel at once instead of showing itself.
  int exec() override;
  // Escape or closing the window is "Cancel": the row is not left pending.
  void reject() override { CancelChequeClick(); }

 protected:
  TTransactionForm(QWidget* owner, const TTransactionTraits& traits, bool adjustment = false);

  // Inserts the new row with today's date, DialogMode as its type, the
  // account and the preset name.
  virtual void PrepareRow();
  // The checks of the post button, in order; false after showing why.
  virtual bool CheckPost();
  // Writes the row (and whatever else the member writes) inside the unit.
  virtual void StoreRow();
  // The change the row makes to the balance: income minus expenditure.
  virtual TMoney Change() const;
  // Runs FormCreate; when it fails (the error shown), the dialog is refused.
  void Create();
  // Refuses the dialog: exec answers mrCancel without showing it.
  void Refuse() { refused_ = true; }
  // An error question ("Error", text, "O", "E").
  static void ShowError(const QString& text);

  // A label and its control at (row, col) of the fields grid.
  QLabel* AddField(int row, int col, const QString& caption, QWidget* control);

  const TTransactionTraits& traits_;
  QGridLayout* fields_ = nullptr;
  QLabel* amount_label_ = nullptr;
  QLabel* expenditure_label_ = nullptr;
  QLabel* type_label_ = nullptr;

 private:
  THtmlLabel* heading_ = nullptr;
  THtmlLabel* preview_ = nullptr;
  TDataEdit* reference_ = nullptr;
  TDataComboEdit* name_ = nullptr;
  TDataDatePicker* date_ = nullptr;
  TDataMoneyEdit* amount_ = nullptr;
  TDataMoneyEdit* expenditure_ = nullptr;
  TDataComboEdit* type_ = nullptr;
  TDataEdit* reason_ = nullptr;
  TDataComboEdit* analysis_ = nullptr;
  TGlowButton* post_ = nullptr;
  TGlowButton* cancel_ = nullptr;
  TGlowButton* codes_ = nullptr;
  bool refused_ = false;
};

// ---- The members. Each runs FormCreate as it is made.

class TChargesForm : public TTransactionForm {
 public:
  explicit TChargesForm(QWidget* owner);
};

class TDepositForm : public TTransactionForm {
 public:
  explicit TDepositForm(QWidget* owner);
};

class TPurchaseForm : public TTransactionForm {
 public:
  explicit TPurchaseForm(QWidget* owner);
};

class TWithdrawalForm : public TTransactionForm {
 public:
  explicit TWithdrawalForm(QWidget* owner);
};

class TATMWithdrawalForm : public TTransactionForm {
 public:
  explicit TATMWithdrawalForm(QWidget* owner);
};

// The cheque takes the account's next cheque number as its reference, which
// must be a whole number; posting it makes that number the account's
// _LastCheque in the same unit of work.
class TIssueChequeForm : public TTransactionForm {
 public:
  explicit TIssueChequeForm(QWidget* owner);

 protected:
  void PrepareRow() override;
  bool CheckPost() override;
  void StoreRow() override;
};

// A payment asks before paying an account that owes nothing or paying more
// than it owes.
class TPaymentForm : public TTransactionForm {
 public:
  explicit TPaymentForm(QWidget* owner);

 protected:
  bool CheckPost() override;
};

// A refund of the register's current transaction: its expenditure comes
// back as income under "Refund: " and its name. Without a transaction to
// refund the dialog says so and does not open.
class TRefundForm : public TTransactionForm {
 public:
  explicit TRefundForm(QWidget* owner);

 protected:
  void PrepareRow() override;
};

// Adjustments and unspecified transactions, interest, altering the current
// transaction and showing it, by DialogMode ("Adjustment", "Interest",
// "Alter", "Show").
class TAdjustmentForm : public TTransactionForm {
 public:
  explicit TAdjustmentForm(QWidget* owner);
  void FormCreate() override;
  const QString& Mode() const { return mode_; }

 protected:
  void PrepareRow() override;
  bool CheckPost() override;
  void StoreRow() override;
  TMoney Change() const override;

 private:
  QString mode_;
};

}  // namespace fyn
