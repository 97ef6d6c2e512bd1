// The cheque dialog: the reference is the account's next cheque number.
#include "app/tables.h"
#include "ui/transactionforms.h"
#include "widgets/combos.h"
#include "widgets/edits.h"
#include "widgets/qtext.h"

namespace fyn {
namespace {

const TTransactionTraits kCheque = {"<b>I</b>ssue <b>C</b>heque", "Cheque Number", "Payee", "Amount", "_Expenditure",
                                  nullptr, "Issue", "You cannot issue a cheque for nothing or less",
                                  "There must be a payee for the cheque", false, false};

// The cheque number typed, as the account's _LastCheque holds it.
bool ChequeNumber(const QString& text, int& number) {
  bool ok = false;
  number = text.trimmed().toInt(&ok);
  return ok;
}

}  // namespace

TIssueChequeForm::TIssueChequeForm(QWidget* owner) : TTransactionForm(owner, kCheque) { Create(); }

void TIssueChequeForm::PrepareRow() {
  TTransactionForm::PrepareRow();
  tbl->Transactions_Reference->SetAsString(std::to_string(tbl->Accounts_LastCheque->AsInteger() + 1));
}

bool TIssueChequeForm::CheckPost() {
  if (!TTransactionForm::CheckPost()) return false;
  // The number becomes the account's last cheque: a cheque whose number is
  // not a whole number would be stored without the account learning it.
  int number = 0;
  if (!ChequeNumber(ReferenceEdit()->text(), number)) {
    ShowError(QStringLiteral("The cheque number must be a whole number"));
    return false;
  }
  return true;
}

void TIssueChequeForm::StoreRow() {
  tbl->Transactions.Post();
  int number = 0;
  ChequeNumber(FromEngineText(tbl->Transactions_Reference->AsString()), number);
  tbl->Accounts.Edit();
  tbl->Accounts_LastCheque->SetAsInteger(number);
  tbl->ApplyTransactionToAccount();
}

}  // namespace fyn
