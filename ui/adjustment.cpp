// The adjustment dialog and its modes: a new adjustment, interest, altering
// the current transaction, showing it.
#include <QLabel>

#include "app/fynfuncs.h"
#include "app/tables.h"
#include "rtl/stringlist.h"
#include "rtl/sysutils.h"
#include "ui/dialogs.h"
#include "ui/main.h"
#include "ui/transactionforms.h"
#include "widgets/buttons.h"
#include "widgets/combos.h"
#include "widgets/edits.h"
#include "widgets/qtext.h"
#include "widgets/question.h"

namespace fyn {
namespace {

// title is the default heading that ModeTitle falls back to. amount_error is the message CheckPost
// shows.
const TTransactionTraits kAdjustment = {"<b>A</b>djustmets and unspecified transactions", "Reference", "Name",
                                      "Income", "_Income", nullptr, "Post",
                                      "You must record either income or expenditure", nullptr, true, false};

// Any mode other than these three, including the plain adjustment, gets the traits' title.
QString ModeTitle(const QString& mode) {
  if (mode == "Interest") return QStringLiteral("<b>I</b>nterest");
  if (mode == "Alter") return QStringLiteral("<b>A</b>lter current transaction");
  if (mode == "Show") return QStringLiteral("<b>C</b>urrent transaction details");
  return QString::fromLatin1(kAdjustment.title);
}

}  // namespace

TAdjustmentForm::TAdjustmentForm(QWidget* owner)
    : TTransactionForm(owner, kAdjustment, /*adjustment=*/true), mode_(DialogMode) {
  Create();
}

void TAdjustmentForm::FormCreate() {
  // Name stays read-only in every mode except Alter, which makes it editable again below.
  NameEdit()->SetReadOnly(true);
  const QString title = ModeTitle(mode_);
  tbl->ShowAccountHeading(*Heading(), title);
  TStringList items;
  if (mode_ == "Alter" || mode_ == "Show") {
    // Both work on the register's current transaction; with none there is
    // nothing to alter or show.
    if (tbl->Transactions.IsEmpty()) {
      ShowQuestion(QStringLiteral("Current transaction"), QStringLiteral("There is no transaction in the register."),
                   "O", "E");
      Refuse();
      return;
    }
  }
  if (mode_ == "Interest") {
    type_label_->hide();
    TypeEdit()->hide();
    const QString kind = AccountKind(DialogAccountType);
    // Interest on savings can only be income, so expenditure is hidden. For kinds other than
    // savings, bank or cash, income is hidden instead.
    if (kind == "SAVINGS") {
      expenditure_label_->hide();
      Expenditure()->hide();
    } else if (kind != "BANK" && kind != "CASH") {
      amount_label_->hide();
      Amount()->hide();
    }
  } else if (mode_ == "Show") {
    PostButton()->hide();
    AnalysisCodesButton()->hide();
    CancelButton()->setText(QStringLiteral("Exit"));
    for (TDataControl* c : std::initializer_list<TDataControl*>{ReferenceEdit(), TypeEdit(), DateEdit(), Amount(),
                                                                 Expenditure(), ReasonEdit(), AnalysisEdit()})
      c->SetReadOnly(true);
  } else {
    tbl->FillTypeList(items);
    TypeEdit()->SetItems(items);
    tbl->FillNameList(items);
    NameEdit()->SetItems(items);
  }
  if (mode_ == "Alter") NameEdit()->SetReadOnly(false);
  tbl->FillAnalysisList(items);
  AnalysisEdit()->SetItems(items);
  // The row must be put in insert or edit state before AmountExit and the dialog read or change
  // its fields.
  PrepareRow();
  AmountExit();
  NameDialog(this, title);
}

void TAdjustmentForm::PrepareRow() {
  if (mode_ == "Show") return;
  if (mode_ == "Alter") {
    tbl->Transactions.Edit();
    return;
  }
  tbl->Transactions.Insert();
  // A new row defaults to today and to the current account's _ID as its foreign key.
  tbl->Transactions_Date->SetAsDateTime(Today());
  tbl->Transactions_fkAccounts->SetAsInteger(tbl->Accounts_ID->AsInteger());
  if (mode_ == "Interest") {
    tbl->Transactions_Type->SetAsString("Interest");
  } else {
    tbl->Transactions_Type->SetAsString("Adjustment");
    tbl->Transactions_Name->SetAsString("Adjustment");
  }
}

// Net effect on the balance: for example, 50 income and 20 expenditure give 30.
TMoney TAdjustmentForm::Change() const { return Amount()->Value() - Expenditure()->Value(); }

bool TAdjustmentForm::CheckPost() {
  // At least one of the two amounts must be above zero. Two zeros are refused with the traits'
  // message.
  if (Amount()->Value() > TMoney{0} || Expenditure()->Value() > TMoney{0}) return true;
  ShowError(QString::fromLatin1(kAdjustment.amount_error));
  return false;
}

void TAdjustmentForm::StoreRow() {
  if (mode_ == "Alter") {
    // The name the user edited stays, and the account is recomputed from its
    // transactions in the same unit, so the altered amount counts once.
    tbl->Transactions.Post();
    tbl->RecomputeAccountTotals(true);
    return;
  }
  // This replaces the "Adjustment" name that PrepareRow set, for example giving "Adjustment: "
  // followed by the chosen type.
  tbl->Transactions_Name->SetAsString("Adjustment: " + ToEngineText(TypeEdit()->Text()));
  tbl->Transactions.Post();
  // The new row's change goes to the account once. Alter instead recomputes the totals from all
  // transactions.
  tbl->ApplyTransactionToAccount();
}

}  // namespace fyn
