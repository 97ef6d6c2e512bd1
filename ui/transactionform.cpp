// The common flow of the transaction dialogs, and the five members that
// differ from it only in their texts and fields (charges, deposit,
// purchase, withdrawal, cash-machine withdrawal).
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/tables.h"
#include "rtl/stringlist.h"
#include "ui/analysiscodes.h"
#include "ui/dialogs.h"
#include "ui/main.h"
#include "ui/transactionforms.h"
#include "widgets/accessible.h"
#include "widgets/buttons.h"
#include "widgets/combos.h"
#include "widgets/edits.h"
#include "widgets/html.h"
#include "widgets/qtext.h"
#include "widgets/question.h"

namespace fyn {

TTransactionForm::TTransactionForm(QWidget* owner, const TTransactionTraits& traits, bool adjustment)
    : TPopupDialog(owner), traits_(traits) {
  setObjectName(QStringLiteral("TransactionForm"));
  // The adjustment dialog is taller to make room for the third grid row, which holds the
  // expenditure field.
  SetClientSize(689, adjustment ? 308 : 266);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 8, 14, 10);
  layout->setSpacing(6);

  heading_ = new THtmlLabel(this);
  layout->addWidget(heading_);
  preview_ = new THtmlLabel(this);
  layout->addWidget(preview_);

  fields_ = FieldGrid();
  layout->addLayout(fields_);

  reference_ = new TDataEdit(this);
  reference_->setObjectName(QStringLiteral("Reference"));
  AddField(0, 0, QString::fromLatin1(traits.reference_label), reference_);
  name_ = new TDataComboEdit(this);
  name_->setObjectName(QStringLiteral("Name"));
  AddField(0, 2, QString::fromLatin1(traits.name_label), name_);
  date_ = new TDataDatePicker(this);
  date_->setObjectName(QStringLiteral("Date"));
  AddField(1, 0, QStringLiteral("Date"), date_);
  amount_ = new TDataMoneyEdit(this);
  amount_->setObjectName(QStringLiteral("Amount"));
  amount_label_ = AddField(1, 2, QString::fromLatin1(traits.amount_label), amount_);
  if (adjustment) {
    expenditure_ = new TDataMoneyEdit(this);
    expenditure_->setObjectName(QStringLiteral("Expenditure"));
    expenditure_label_ = AddField(2, 2, QStringLiteral("Expenditure/Cost"), expenditure_);
  }
  // The type drop-down goes in row 2, column 0, beside the adjustment's expenditure in column 2.
  if (adjustment || traits.type_list) {
    type_ = new TDataComboEdit(this);
    type_->setObjectName(QStringLiteral("Type"));
    type_label_ = AddField(2, 0, QStringLiteral("Type"), type_);
  }

  auto* bottom = new TPanel(this);
  auto* panel = new QHBoxLayout(bottom);
  panel->setContentsMargins(8, 6, 8, 6);
  reason_ = new TDataEdit(bottom);
  reason_->setObjectName(QStringLiteral("Reason"));
  AddLabelled(panel, QStringLiteral("Reason"), reason_, 3);
  analysis_ = new TDataComboEdit(bottom);
  analysis_->setObjectName(QStringLiteral("Analysis"));
  analysis_->SetSorted(true);
  AddLabelled(panel, QStringLiteral("Analysis"), analysis_, 1);
  codes_ = new TGlowButton(QStringLiteral("Analysis codes"), bottom);
  codes_->SetOnClick([this] { AdvGlowButton1Click(); });
  panel->addWidget(codes_);
  layout->addWidget(bottom);
  layout->addStretch(1);

  post_ = new TGlowButton(QString::fromLatin1(traits.post_caption), this);
  post_->setObjectName(QStringLiteral("Post"));
  post_->SetOnClick([this] { PostClick(); });
  cancel_ = new TGlowButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Cancel"));
  cancel_->SetOnClick([this] { CancelChequeClick(); });
  layout->addLayout(ButtonRow({post_, cancel_}));

  // Every control writes straight into the pending Transactions row. The amount goes to _Income or
  // _Expenditure, depending on the traits.
  TDataSource* source = &tbl->dsTransactions;
  const struct {
    TDataControl* control;
    const char* field;
  } bindings[] = {{reference_, "_Reference"},
                  {name_, "_Name"},
                  {date_, "_Date"},
                  {amount_, traits.amount_field},
                  {reason_, "_Reason"},
                  {analysis_, "_Analysis"}};
  for (const auto& b : bindings) {
    b.control->SetDataSource(source);
    b.control->SetDataField(b.field);
  }
  if (expenditure_) {
    expenditure_->SetDataSource(source);
    expenditure_->SetDataField("_Expenditure");
  }
  if (type_) {
    type_->SetDataSource(source);
    type_->SetDataField("_Type");
  }
  if (traits.name_read_only) name_->SetReadOnly(true);
  // RunGuarded shows a preview error instead of letting it escape the focus change.
  amount_->OnExit = [this] { RunGuarded([this] { AmountExit(); }); };
  // Shares the same handler, so editing the expenditure updates the preview too.
  if (expenditure_) expenditure_->OnExit = amount_->OnExit;
  NameDialog(this, QString::fromLatin1(traits.title));
}

QLabel* TTransactionForm::AddField(int row, int col, const QString& caption, QWidget* control) {
  return AddGridField(fields_, row, col, caption, control);
}

void TTransactionForm::ShowError(const QString& text) { ShowQuestion(QStringLiteral("Error"), text, "O", "E"); }

void TTransactionForm::Create() {
  // RunGuarded returning true means FormCreate succeeded. Otherwise PrepareRow may already have
  // inserted a row, and the code below cancels it.
  if (RunGuarded([this] { FormCreate(); })) return;
  // A dialog whose row could not be prepared has nothing sensible to post.
  try {
    const TDataSetState state = tbl->Transactions.State();
    if (state == TDataSetState::Edit || state == TDataSetState::Insert) tbl->Transactions.Cancel();
  } catch (...) {
    // The error that stopped the dialog has been shown; this one adds nothing.
  }
  Refuse();
}

int TTransactionForm::exec() {
  // A refused dialog never shows itself, and the caller sees a cancel.
  if (refused_) return mrCancel;
  return TPopupDialog::exec();
}

void TTransactionForm::FormCreate() {
  tbl->ShowAccountHeading(*heading_, QString::fromLatin1(traits_.title));
  TStringList items;
  // A read-only name is given by the traits, so no list is loaded.
  if (!traits_.name_read_only) {
    tbl->FillNameList(items);
    name_->SetItems(items);
  }
  tbl->FillAnalysisList(items);
  analysis_->SetItems(items);
  if (type_) {
    tbl->FillTypeList(items);
    type_->SetItems(items);
  }
  // The row must exist before AmountExit, because the preview reads the amount bound to it.
  PrepareRow();
  AmountExit();
}

void TTransactionForm::PrepareRow() {
  tbl->Transactions.Insert();
  tbl->Transactions_Date->SetAsDateTime(Today());
  tbl->Transactions_Type->SetAsString(ToEngineText(DialogMode));
  tbl->Transactions_fkAccounts->SetAsInteger(tbl->Accounts_ID->AsInteger());
  if (traits_.preset_name) tbl->Transactions_Name->SetAsString(traits_.preset_name);
}

TMoney TTransactionForm::Change() const {
  const TMoney amount = amount_->Value();
  // Income adds and anything else subtracts. Example: with a balance of 100.00, a deposit of 25.00
  // previews 125.00 and a purchase of 25.00 previews 75.00.
  return QLatin1String(traits_.amount_field) == QLatin1String("_Income") ? amount : TMoney{0} - amount;
}

void TTransactionForm::AmountExit() { ShowBalance(*preview_, tbl->Accounts_Balance->AsMoney() + Change()); }

bool TTransactionForm::CheckPost() {
  if (traits_.payee_error && name_->Text().isEmpty()) {
    ShowError(QString::fromLatin1(traits_.payee_error));
    return false;
  }
  // Written as !(amount > 0), so both zero and negative amounts are rejected.
  if (!(amount_->Value() > TMoney{0})) {
    ShowError(QString::fromLatin1(traits_.amount_error));
    return false;
  }
  return true;
}

void TTransactionForm::StoreRow() {
  tbl->Transactions.Post();
  tbl->ApplyTransactionToAccount();
}

void TTransactionForm::PostClick() {
  if (!CheckPost()) return;
  // If the unit fails, the exception leaves this method before mrOk is set, so the dialog stays
  // open.
  tbl->RunAsUnit([this] { StoreRow(); });
  SetModalResult(mrOk);
}

void TTransactionForm::CancelChequeClick() {
  const TDataSetState state = tbl->Transactions.State();
  // Only a pending insert or edit is cancelled. Otherwise the form just closes.
  if (state == TDataSetState::Edit || state == TDataSetState::Insert) tbl->Transactions.Cancel();
  SetModalResult(mrCancel);
}

void TTransactionForm::AdvGlowButton1Click() {
  // The codes may have changed in that window, so the list is loaded again.
  ShowAnalysisCodes(this);
  TStringList items;
  tbl->FillAnalysisList(items);
  analysis_->SetItems(items);
}

// ---------------------------------------------------------------------------
// The members that differ only in their texts

namespace {

// The fields are, in order: title, reference label, name label, amount label, amount field, preset
// name, post caption, amount error, payee error, name read-only, and type list.
const TTransactionTraits kCharges = {"<b>C</b>harges", "Reference ", "Payee", "Charges", "_Expenditure",
                                   "Charges", "Post", "You cannot enter a charge for nothing or less",
                                   nullptr, false, false};
const TTransactionTraits kDeposit = {"<b>D</b>eposit", "Reference", "Source", "Amount", "_Income", nullptr,
                                   "Make Deposit", "You cannot deposit nothing or less", nullptr, false, false};
const TTransactionTraits kPurchase = {"<b>P</b>urchase", "Reference", "Bought from", "Amount", "_Expenditure",
                                    nullptr, "Buy", "It normally costs something to buy something", nullptr, false,
                                    false};
// Only the withdrawal requires a payee and adds a Type list. Its new row starts with the name
// "Self".
const TTransactionTraits kWithdrawal = {"<b>W</b>ithdrawal", "Reference ", "Payee", "Amount", "_Expenditure", "Self",
                                      "Withdraw", "You cannot make a withdrawal for nothing or less",
                                      "There must be a payee", false, true};
const TTransactionTraits kATM = {"<b>ATM</b> withdrawal", "ATM reference", "Paid to", "Amount", "_Expenditure",
                               "Self: ATM cash withdrawal", "Withdraw Cash",
                               "You cannot withdraw a negative or zero amount", nullptr, false, false};

}  // namespace

// Create runs from the derived constructor, after the base constructor has built every control
// that FormCreate fills.
TChargesForm::TChargesForm(QWidget* owner) : TTransactionForm(owner, kCharges) { Create(); }
TDepositForm::TDepositForm(QWidget* owner) : TTransactionForm(owner, kDeposit) { Create(); }
TPurchaseForm::TPurchaseForm(QWidget* owner) : TTransactionForm(owner, kPurchase) { Create(); }
TWithdrawalForm::TWithdrawalForm(QWidget* owner) : TTransactionForm(owner, kWithdrawal) { Create(); }
TATMWithdrawalForm::TATMWithdrawalForm(QWidget* owner) : TTransactionForm(owner, kATM) { Create(); }

}  // namespace fyn
