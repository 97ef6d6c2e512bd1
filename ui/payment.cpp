// The payment dialog: paying off a card or a loan.
#include "app/tables.h"
#include "ui/transactionforms.h"
#include "widgets/edits.h"
#include "widgets/question.h"

namespace fyn {
namespace {

const TTransactionTraits kPayment = {"<b>P</b>ayment", "Reference", "Payment by", "Amount", "_Income", "Payment", "Pay",
                                   "You must pay something", nullptr, true, false};

TMoney Abs(TMoney m) { return m.scaled < 0 ? TMoney{-m.scaled} : m; }

}  // namespace

TPaymentForm::TPaymentForm(QWidget* owner) : TTransactionForm(owner, kPayment) { Create(); }

// The questions come before the amount check: with a balance of -100 and 150 entered, only the
// overpayment question is asked; with 0 entered on that balance, neither question appears and the
// error follows. A balance of zero or more always asks first.
bool TPaymentForm::CheckPost() {
  const TMoney balance = tbl->Accounts_Balance->AsMoney();
  const TMoney amount = Amount()->Value();
  if (balance >= TMoney{0} &&
      ShowQuestion("Zero Balance", "There is nothing left to pay. Are you sure you want to give them more money?",
                   "YN", "Q") != qr::Yes)
    return false;
  if (Abs(amount) > Abs(balance) &&
      ShowQuestion("Overpayment", "Are you certain you want to pay more than you owe?", "YN", "Q") != qr::Yes)
    return false;
  if (!(amount > TMoney{0})) {
    ShowError(QStringLiteral("You must pay something"));
    return false;
  }
  return true;
}

}  // namespace fyn
