/*
 * Moves an amount from the current account to another one the user picks. FormCreate records the
 * source account in source_ and lists every other account as a destination. MakeTransferClick
 * checks the amount, the destination, the texts and the date, and asks first if the source would
 * go overdrawn. It then runs both sides, source first and then target, inside one RunAsUnit call.
 * For each side, PostTransferSide updates the account and inserts a row, and the loop fills the
 * remaining fields of that pending row and posts it.
 */
#include "ui/transfer.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <tuple>

#include "app/tables.h"
#include "rtl/stringlist.h"
#include "ui/analysiscodes.h"
#include "ui/dialogs.h"
#include "ui/main.h"
#include "widgets/accessible.h"
#include "widgets/buttons.h"
#include "widgets/combos.h"
#include "widgets/edits.h"
#include "widgets/html.h"
#include "widgets/qtext.h"
#include "widgets/question.h"

namespace fyn {
namespace {

// Used both as the heading's title and as the dialog's name, so the two always match.
const char* const kTitle = "<B>F</B>unds <B>T</B>ransfer from:";

// A text of a plain control as the database stores it: trailing blanks
// gone, an empty text as NULL, as the table's clean-up would do.
TVariant StoredText(const QString& text) {
  // Trims only at the end: "  abc \t" is stored as "  abc", and a text of blanks alone, or an
  // empty one, becomes an empty TVariant.
  const std::string bytes = ToEngineText(text);
  const size_t end = bytes.find_last_not_of(std::string(" \t\r\n", 4));
  if (end == std::string::npos) return TVariant{};
  return TVariant{bytes.substr(0, end + 1)};
}

}  // namespace

TTransferForm::TTransferForm(QWidget* owner) : TPopupDialog(owner) {
  setObjectName(QStringLiteral("TransferForm"));
  SetClientSize(689, 308);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 8, 14, 10);
  layout->setSpacing(6);
  heading_ = new THtmlLabel(this);
  layout->addWidget(heading_);
  preview_ = new THtmlLabel(this);
  layout->addWidget(preview_);

  QGridLayout* grid = FieldGrid();
  auto add = [&](int row, int col, const QString& caption, QWidget* control) {
    AddGridField(grid, row, col, caption, control);
  };
  reference_ = new QLineEdit(this);
  reference_->setObjectName(QStringLiteral("Reference"));
  add(0, 0, QStringLiteral("Reference"), reference_);
  when_ = new TDatePicker(this);
  when_->setObjectName(QStringLiteral("When"));
  add(0, 2, QStringLiteral("On"), when_);
  amount_ = new TMoneyEdit(this);
  amount_->setObjectName(QStringLiteral("Amount"));
  add(1, 0, QStringLiteral("Transfer"), amount_);
  destination_ = new TColumnComboBox(this);
  destination_->setObjectName(QStringLiteral("Destination"));
  // The columns follow the query in FormCreate: _ID in column 0, kept at width 0 and read back in
  // MakeTransferClick, then _Type, _AccNo and _Name.
  destination_->SetColumnCount(4);
  destination_->SetColumnWidth(0, 0);
  for (int col = 1; col < 4; ++col) destination_->SetColumnWidth(col, 120);
  // The edit part shows column 3, the account name.
  destination_->SetEditColumn(3);
  add(1, 2, QStringLiteral("To"), destination_);
  reason_ = new QLineEdit(this);
  reason_->setObjectName(QStringLiteral("Reason"));
  add(2, 0, QStringLiteral("Reason"), reason_);
  analysis_ = new TComboEdit(this);
  analysis_->setObjectName(QStringLiteral("Analysis"));
  analysis_->SetSorted(true);
  add(2, 2, QStringLiteral("Analysis"), analysis_);
  layout->addLayout(grid);
  layout->addStretch(1);

  codes_ = new TGlowButton(QStringLiteral("Analysis codes"), this);
  codes_->SetOnClick([this] { AdvGlowButton1Click(); });
  make_transfer_ = new TGlowButton(QStringLiteral("Transfer"), this);
  make_transfer_->setObjectName(QStringLiteral("MakeTransfer"));
  make_transfer_->SetOnClick([this] { MakeTransferClick(); });
  cancel_ = new TGlowButton(QStringLiteral("Cancel"), this);
  cancel_->SetOnClick([this] { CancelChequeClick(); });
  auto* buttons = ButtonRow({make_transfer_, cancel_});
  buttons->insertWidget(0, codes_);
  layout->addLayout(buttons);

  // RunGuarded keeps an error in the preview from escaping the focus change.
  amount_->OnExit = [this] { RunGuarded([this] { AmountExit(); }); };
  NameDialog(this, QString::fromLatin1(kTitle));
  // A failure is shown, but the dialog is still built and can open.
  RunGuarded([this] { FormCreate(); });
}

void TTransferForm::FormCreate() {
  // Read once and kept, so the query below and both transfer sides use the account that was
  // current when the dialog opened.
  source_ = tbl->Accounts_ID->AsInteger();
  tbl->ShowAccountHeading(*heading_, QString::fromLatin1(kTitle));
  when_->SetDate(Today().day);
  AmountExit();
  FillAnalysisCodes();
  TGenQryScope scope(tbl->GenQry);
  // Excluding source_ keeps the source out of its own destination list. The ID is an integer, so
  // std::to_string needs no quoting.
  tbl->GenQry.SQL().SetText("SELECT _ID, _Type, _AccNo,_Name FROM Accounts  WHERE _ID <> " +
                            std::to_string(source_) + " ORDER BY _Type, _Name");
  tbl->GenQry.Open();
  destination_->ClearRows();
  for (tbl->GenQry.First(); !tbl->GenQry.Eof(); tbl->GenQry.Next()) {
    QStringList texts;
    for (int col = 0; col < 4; ++col) texts.append(FromEngineText(tbl->GenQry.Fields(col).AsString()));
    destination_->AddRow(texts);
  }
  // No row is chosen, so the user has to pick a destination before MakeTransferClick will go on.
  destination_->SetSelectedRow(-1);
}

void TTransferForm::FillAnalysisCodes() {
  TStringList codes;
  tbl->FillAnalysisList(codes);
  analysis_->SetItems(codes);
}

// Example: a balance of 100.00 and an amount of 30.00 show 70.00.
void TTransferForm::AmountExit() { ShowBalance(*preview_, tbl->Accounts_Balance->AsMoney() - amount_->Value()); }

void TTransferForm::AdvGlowButton1Click() {
  ShowAnalysisCodes(this);
  FillAnalysisCodes();
}

// Nothing is pending here, because rows are only inserted inside MakeTransferClick.
void TTransferForm::CancelChequeClick() { SetModalResult(mrCancel); }

void TTransferForm::MakeTransferClick() {
  const TMoney amount = amount_->Value();
  if (amount <= TMoney{40}) {
    ShowQuestion("Transfering funds", "You cannot transfer nothing", "O", "E");
    return;
  }
  // Without a destination the money would leave the source for nowhere.
  const int row = destination_->SelectedRow();
  bool ok = false;
  // With no row chosen, ok stays false. A non-numeric or non-positive ID also fails the check
  // below.
  const int64_t target = row < 0 ? 0 : destination_->ColumnText(row, 0).toLongLong(&ok);
  if (!ok || target <= 0) {
    ShowQuestion("Transfering funds", "Choose the account to transfer the money to", "O", "E");
    return;
  }
  // The texts are checked before anything is written.
  const TVariant reference = StoredText(reference_->text());
  const TVariant reason = StoredText(reason_->text());
  const TVariant analysis = StoredText(analysis_->Text());
  const int32_t day = when_->Date();
  if (day <= 0) {
    ShowQuestion("Transfering funds", "The transfer needs a date", "O", "E");
    return;
  }
  // The || stops early, so the question is asked only when the balance is below the amount.
  // Example: a balance of 50.00 and a transfer of 80.00 ask first; answering No closes with
  // mrCancel and writes nothing.
  const bool go_on = tbl->Accounts_Balance->AsMoney() >= amount ||
                     ShowQuestion("Transfering funds",
                                  "Transfering that amount would make this account overdrawn. Is that OK?", "YN",
                                  "Q") == qr::Yes;
  if (go_on) {
    tbl->RunAsUnit([&] {
      for (const auto& [account, column, sign] :
           {std::tuple{source_, "_Expenditure", -1}, std::tuple{target, "_Income", 1}}) {
        PostTransferSide(account, column, amount, sign);
        // These fields can only be set after PostTransferSide has inserted the row they belong to.
        tbl->Transactions_Reference->SetValue(reference);
        tbl->Transactions_Date->SetAsDateTime({day, 0});
        tbl->Transactions_Reason->SetValue(reason);
        tbl->Transactions_Analysis->SetValue(analysis);
        tbl->Transactions.Post();
      }
    });
  }
  // Records the chosen destination in TransferTarget before the dialog closes.
  TransferTarget = static_cast<int>(target);
  SetModalResult(go_on ? mrOk : mrCancel);
}

void TTransferForm::PostTransferSide(int64_t account, const char* column, TMoney amount, int sign) {
  const std::string text = amount.ToString(2);  // the engine's own number text, whatever the locale
  {
    TGenQryScope scope(tbl->GenQry);
    TStringList& sql = tbl->GenQry.SQL();
    sql.Add("UPDATE ACCOUNTS SET ");
    // Example: for 25.00 the source's balance drops by 25.00 and the target's rises by 25.00.
    // Through ABS, both unreconciled totals grow by 25.00.
    sql.Add("_Balance = COALESCE(_Balance,0) + (" + text + " * " + std::to_string(sign) + "),");
    sql.Add("_UnReconciledTransactions = COALESCE(_UnReconciledTransactions,0) + ABS(" + text + "),");
    sql.Add("_BalanceDate = CURRENT_DATE");
    sql.Add(" WHERE _ID  = " + std::to_string(account));
    tbl->GenQry.ExecSQL();
  }
  // The insert happens after the UPDATE in the same unit, and the caller posts the row once it has
  // filled the remaining fields.
  tbl->Transactions.Insert();
  tbl->Transactions_fkAccounts->SetAsInteger(account);
  tbl->Transactions_Type->SetAsString("Transfer");
  tbl->Transactions.FieldByName(column).SetAsMoney(amount);
}

}  // namespace fyn
