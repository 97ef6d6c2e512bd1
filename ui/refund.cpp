// The refund dialog: the register's current transaction comes back.
#include "app/tables.h"
#include "ui/transactionforms.h"
#include "widgets/question.h"

namespace fyn {
namespace {

const TTransactionTraits kRefund = {"<b>R</b>efund", "Reference", "Bought from", "Amount", "_Income", nullptr,
                                  "Obtain Refund", "A refund usually has a value", nullptr, true, false};

}  // namespace

TRefundForm::TRefundForm(QWidget* owner) : TTransactionForm(owner, kRefund) { Create(); }

void TRefundForm::PrepareRow() {
  TkivTable& t = tbl->Transactions;
  // Without a transaction there is nothing to refund: an empty refund would
  // be booked on no account at all.
  if (t.IsEmpty()) {
    ShowQuestion("Refund", "There is no transaction to refund. Select the purchase in the register first.", "O",
                 "E");
    Refuse();
    return;
  }
  const TVariant account = tbl->Transactions_fkAccounts->Value();
  const TVariant reference = tbl->Transactions_Reference->Value();
  const std::string name = tbl->Transactions_Name->AsString();
  const TMoney expenditure = tbl->Transactions_Expenditure->AsMoney();
  const TVariant analysis = tbl->Transactions_Analysis->Value();
  t.Insert();
  tbl->Transactions_Name->SetAsString("Refund: " + name);
  tbl->Transactions_Date->SetAsDateTime(Today());
  tbl->Transactions_Income->SetAsMoney(expenditure);
  tbl->Transactions_Expenditure->Clear();
  tbl->Transactions_Reference->SetValue(reference);
  tbl->Transactions_fkAccounts->SetValue(account);
  tbl->Transactions_Analysis->SetValue(analysis);
}

}  // namespace fyn
