/*
 * An account editor bound to the data module's Accounts source: each edit shows one field of the
 * current account row, and the Post and Cancel buttons act on that row. FormCreate runs once from
 * the constructor and uses the table's state and the account kind to decide what is visible and
 * what may change. The Post button runs its action inside tbl->RunAsUnit. A check before the post
 * can stop it, and a step after the post books a new account's opening balance and closes the
 * editor. proceed_ carries the outcome of the check to that later step.
 */
#include "ui/editaccounts.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/fynfuncs.h"
#include "app/tables.h"
#include "rtl/sysutils.h"
#include "ui/dialogs.h"
#include "ui/main.h"
#include "widgets/accessible.h"
#include "widgets/buttons.h"
#include "widgets/edits.h"
#include "widgets/formats.h"
#include "widgets/html.h"
#include "widgets/qtext.h"
#include "widgets/question.h"

namespace fyn {
namespace {

// FormCreate replaces the "::" placeholder with the account type.
const char* const kHeading = "<FONT  size=\"16\" face=\"BankGothic Md BT\">::</FONT>";

// The kinds whose balance is normally positive; every other kind is given the negative sign.
bool PositiveKind(const QString& kind) { return kind == "BANK" || kind == "SAVINGS" || kind == "CASH"; }

}  // namespace

TEditAccountsForm::TEditAccountsForm(QWidget* owner) : TPopupDialog(owner) {
  setObjectName(QStringLiteral("EditAccountsForm"));
  SetClientSize(546, 248);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 8, 14, 10);
  heading_ = new THtmlLabel(QString::fromLatin1(kHeading), this);
  layout->addWidget(heading_);

  // Column 0 holds the labels, column 1 the first control of a row and column 2 the second
  // control, which takes twice the spare width.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(2, 2);
  // The label is returned so that the last-cheque label can be hidden together with its control.
  auto add_label = [&](const QString& caption, QWidget* control, int row) {
    auto* label = new QLabel(caption, this);
    SetBuddy(label, control);
    grid->addWidget(label, row, 0);
    return label;
  };
  acc_no_ = new TDataEdit(this);
  acc_no_->setObjectName(QStringLiteral("DBEdit1"));
  name_ = new TDataEdit(this);
  name_->setObjectName(QStringLiteral("DBEdit2"));
  add_label(QStringLiteral("Account"), acc_no_, 0);
  SetAccessibleText(name_, QStringLiteral("Account name"));
  grid->addWidget(acc_no_, 0, 1);
  grid->addWidget(name_, 0, 2);

  balance_ = new TDataMoneyEdit(this);
  balance_->setObjectName(QStringLiteral("DBAdvMoneyEdit1"));
  balance_date_ = new TDataDatePicker(this);
  balance_date_->setObjectName(QStringLiteral("PlannerDBDatePicker1"));
  add_label(QStringLiteral("Balance"), balance_, 1);
  SetAccessibleText(balance_date_, QStringLiteral("Balance date"));
  grid->addWidget(balance_, 1, 1);
  grid->addWidget(balance_date_, 1, 2, Qt::AlignLeft);

  reconciled_date_ = new TDataDatePicker(this);
  reconciled_date_->setObjectName(QStringLiteral("PlannerDBDatePicker2"));
  add_label(QStringLiteral("Reconciled"), reconciled_date_, 2);
  grid->addWidget(reconciled_date_, 2, 1);

  unreconciled_ = new THtmlLabel(this);
  add_label(QStringLiteral("Unreconciled"), unreconciled_, 3);
  grid->addWidget(unreconciled_, 3, 1);

  last_cheque_ = new TDataSpinEdit(this);
  last_cheque_->setObjectName(QStringLiteral("DBAdvSpinEdit1"));
  last_cheque_label_ = add_label(QStringLiteral("Last cheque"), last_cheque_, 4);
  grid->addWidget(last_cheque_, 4, 1);
  layout->addLayout(grid);
  layout->addStretch(1);

  post_ = new TDataGlowButton(TDataButtonAction::Post, QStringLiteral("Post"), this);
  cancel_ = new TDataGlowButton(TDataButtonAction::Cancel, QStringLiteral("Cancel"), this);
  exit_ = new TGlowButton(QStringLiteral("Exit"), this);
  layout->addLayout(ButtonRow({post_, cancel_, exit_}));

  TDataSource* source = &tbl->dsAccounts;
  // Each control shows and edits the named field of the current Accounts row.
  const struct {
    TDataControl* control;
    const char* field;
  } bindings[] = {{acc_no_, "_AccNo"},
                  {name_, "_Name"},
                  {balance_, "_Balance"},
                  {balance_date_, "_BalanceDate"},
                  {reconciled_date_, "_ReconciledDate"},
                  {last_cheque_, "_LastCheque"}};
  for (const auto& b : bindings) {
    b.control->SetDataSource(source);
    b.control->SetDataField(b.field);
  }
  post_->SetDataSource(source);
  cancel_->SetDataSource(source);
  post_->BeforeAction = [this] { DBAdvGlowButton1BeforeAction(); };
  post_->AfterAction = [this] { DBAdvGlowButton1AfterAction(); };
  // Running the post through RunAsUnit makes the opening balance that AfterAction books part of
  // the same unit of work as the account.
  post_->ActionScope = [](const std::function<void()>& action) { tbl->RunAsUnit(action); };
  cancel_->AfterAction = [this] { SetModalResult(mrCancel); };
  exit_->SetOnClick([this] { SetModalResult(mrCancel); });
  RunGuarded([this] { FormCreate(); });
}

// The controls let go of the shared data source before they are destroyed.
TEditAccountsForm::~TEditAccountsForm() {
  for (TDataControl* c : std::initializer_list<TDataControl*>{acc_no_, name_, balance_, balance_date_,
                                                              reconciled_date_, last_cheque_})
    c->SetDataSource(nullptr);
  post_->SetDataSource(nullptr);
  cancel_->SetDataSource(nullptr);
}

void TEditAccountsForm::FormCreate() {
  kind_ = AccountKind(DialogAccountType);
  // Only bank and savings accounts show the last cheque number.
  const bool cheques = kind_ == "BANK" || kind_ == "SAVINGS";
  last_cheque_label_->setVisible(cheques);
  last_cheque_->setVisible(cheques);

  TkivTable& accounts = tbl->Accounts;
  // The balance and its two dates can be changed only while the account is being inserted.
  new_ = accounts.State() == TDataSetState::Insert;
  balance_->setEnabled(new_);
  balance_date_->setEnabled(new_);
  reconciled_date_->setEnabled(new_);

  // Browse mode means view only: Exit replaces Post and Cancel, and the text edits are made
  // read-only at the end of this method.
  const bool editing = new_ || accounts.State() == TDataSetState::Edit;
  post_->setVisible(editing);
  cancel_->setVisible(editing);
  exit_->setVisible(!editing);

  QString heading = QString::fromLatin1(kHeading);
  // The type is shown in capitals and escaped: "Credit Card" becomes "CREDIT CARD".
  heading.replace(heading.indexOf(QStringLiteral("::")), 2, DialogAccountType.toUpper().toHtmlEscaped());
  heading_->SetHtml(heading);
  NameDialog(this, heading);

  const TField& unreconciled = *tbl->Accounts_UnReconciledTransactions;
  const TMoney total = unreconciled.AsMoney();
  // A null total reads as zero. A negative total is negated and shown in red within parentheses,
  // so a debit appears as its positive amount in brackets.
  if (unreconciled.IsNull() || total == TMoney{0}) {
    unreconciled_->SetHtml(QStringLiteral("Zero"));
  } else if (total > TMoney{0}) {
    unreconciled_->SetHtml(QStringLiteral("<B>") + MoneyText(total).toHtmlEscaped() + QStringLiteral("</B>"));
  } else {
    unreconciled_->SetHtml(QStringLiteral("<B><FONT color=\"#FF0000\">(") +
                           MoneyText(TMoney{-total.scaled}).toHtmlEscaped() + QStringLiteral(")</FONT></B>"));
  }
  // The accessible text is built from the label's plain text, so a screen reader does not announce
  // markup.
  SetAccessibleText(unreconciled_, QStringLiteral("Unreconciled: ") + HtmlToPlainText(unreconciled_->HtmlText().join(u' ')));

  if (!editing) {
    acc_no_->SetReadOnly(true);
    name_->SetReadOnly(true);
    last_cheque_->SetReadOnly(true);
  }
}

void TEditAccountsForm::reject() {
  TkivTable& accounts = tbl->Accounts;
  if (accounts.State() == TDataSetState::Edit || accounts.State() == TDataSetState::Insert) accounts.Cancel();
  SetModalResult(mrCancel);
}

void TEditAccountsForm::DBAdvGlowButton1BeforeAction() {
  proceed_ = true;
  TkivTable& accounts = tbl->Accounts;
  // The type is written only for a new account; an existing account keeps its stored type.
  if (accounts.State() == TDataSetState::Insert) tbl->Accounts_Type->SetAsString(ToEngineText(DialogAccountType));
  // _Adjustor is rewritten on every post: 1 for bank, savings and cash, and -1 for every other
  // kind.
  tbl->Accounts_Adjustor->SetAsInteger(PositiveKind(kind_) ? 1 : -1);
  const TMoney balance = balance_->Value();
  // The amount as the edit shows it once left ("200.00").
  const QString text = AmountText(balance, balance_->Decimals(), true);
  bool unusual = false;
  QString usual;
  // Example: a LOAN with a balance of 200 asks whether 200.00 is right when the balance is usually
  // negative; a CASH account at -5 asks about positive. A zero balance never asks.
  if (!PositiveKind(kind_) && balance > TMoney{0}) {
    unusual = true;
    usual = QStringLiteral("negative");
  } else if (PositiveKind(kind_) && balance < TMoney{0}) {
    unusual = true;
    usual = QStringLiteral("positive");
  }
  if (unusual && ShowQuestion(QStringLiteral("Checking Balance"),
                              QStringLiteral("Typically the balance for this type of account is ") + usual +
                                  QStringLiteral(". Is a balance of ") + text + QStringLiteral(" correct?"),
                              "YN", "Q") != qr::Yes) {
    // The user doubts the balance: nothing is stored, and the row stays
    // open for the correction (or "Cancel").
    proceed_ = false;
    Abort();
  }
}

void TEditAccountsForm::DBAdvGlowButton1AfterAction() {
  TkivTable& accounts = tbl->Accounts;
  // If the check stopped the post, or the row did not reach browse state, the table is put back
  // into edit and the editor stays open.
  if (!proceed_ || accounts.State() != TDataSetState::Browse) {
    accounts.Edit();
    return;
  }
  const TMoney balance = tbl->Accounts_Balance->AsMoney();
  // Only a new account whose balance lies beyond TMoney{40} on either side gets an opening
  // transaction; a zero balance books none.
  if (new_ && (balance > TMoney{40} || balance < TMoney{-40})) {
    // The opening balance as a reconciled transaction: recomputing the
    // account from its transactions gives it back.
    TkivTable& t = tbl->Transactions;
    t.Insert();
    // The transaction is linked to the new account's ID, read after the post.
    tbl->Transactions_fkAccounts->SetAsInteger(tbl->Accounts_ID->AsInteger());
    tbl->Transactions_Name->SetAsString("Opening Balance");
    tbl->Transactions_Date->SetAsDateTime(Today());
    // The balance goes into _Income with its sign unchanged, so a negative balance stays negative.
    tbl->Transactions_Income->SetAsMoney(balance);
    tbl->Transactions_Reconciled->SetAsBoolean(true);
    tbl->Transactions_Type->SetAsString("OB");
    t.Post();
  }
  // mrOk tells the caller that the account was stored.
  SetModalResult(mrOk);
}

}  // namespace fyn
