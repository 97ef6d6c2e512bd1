// The book-keeping windows: the transaction dialogs, the account editor, the
// transfer, the analysis codes and the script window, driven through their
// controls as a person would, with the rows read back through SQL.
#include "bookfixture.h"
#include "ui/analysiscodes.h"
#include "ui/dosql.h"
#include "ui/editaccounts.h"
#include "ui/transactionforms.h"
#include "ui/transfer.h"
#include "widgets/progress.h"

namespace fyn {
namespace {

// ---- The single-account dialogs

// Every member posts its amount into its column, with its type and name,
// and moves the balance by it; a zero amount is refused with its own text.
TEST_F(BookkeepingTest, EachDialogChecksItsAmountThenBooksTheRowAndMovesTheBalance) {
  // Each case opens its dialog on the Current account, whose balance is reset to 250 on every
  // pass. It then checks the zero refusal and posts 12.5. For a deposit the balance becomes 250 +
  // 12.50 = 262.50, and for every other mode it becomes 250 − 12.50 = 237.50. In both directions
  // the unreconciled total grows by 12.50.
  AddSmallBook();
  struct Case {
    const char* mode;
    std::function<std::unique_ptr<TTransactionForm>()> make;
    const char* refusal;
    const char* column;
    // Value expected in the _Type column after the post; it differs from the mode for none of the
    // five cases, but is kept separate from the mode label.
    const char* type;  // stored type
    const char* name;  // stored name
    // Expected Totals text, "balance / unreconciled", for example "262.50 / 12.50".
    const char* totals;
  };
  const Case cases[] = {
      {"Deposit", [&] { return Open<TDepositForm>("Deposit"); }, "You cannot deposit nothing or less", "_Income",
       "Deposit", "Shop", "262.50 / 12.50"},
      {"Charges", [&] { return Open<TChargesForm>("Charges"); }, "You cannot enter a charge for nothing or less",
       "_Expenditure", "Charges", "Charges", "237.50 / 12.50"},
      {"Purchase", [&] { return Open<TPurchaseForm>("Purchase"); }, "It normally costs something to buy something",
       "_Expenditure", "Purchase", "Shop", "237.50 / 12.50"},
      {"Withdrawal", [&] { return Open<TWithdrawalForm>("Withdrawal"); },
       "You cannot make a withdrawal for nothing or less", "_Expenditure", "Withdrawal", "Self", "237.50 / 12.50"},
      {"ATM", [&] { return Open<TATMWithdrawalForm>("ATM"); }, "You cannot withdraw a negative or zero amount",
       "_Expenditure", "ATM", "Self: ATM cash withdrawal", "237.50 / 12.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Clearing the rows and restoring 250 / 0 on every pass keeps each case independent; otherwise
    // the second case would start from the first case's balance.
    Exec("DELETE FROM Transactions");
    Exec("UPDATE Accounts SET _Balance = 250, _UnReconciledTransactions = 0 WHERE _ID = 1");
    UseAccount("Current");
    std::unique_ptr<TTransactionForm> form = c.make();
    // Opening any of these dialogs puts the Transactions dataset into Insert, so a new row is
    // pending before anything is typed.
    EXPECT_EQ(tbl->Transactions.State(), TDataSetState::Insert);
    EXPECT_EQ(HtmlToPlainText(form->Preview()->HtmlText().join(' ')).simplified(), "Balance: £250.00");
    // Only the deposit and the purchase expect "Shop" as the name. The other three store the name
    // the dialog fills in itself ("Charges", "Self", "Self: ATM cash withdrawal").
    if (QString(c.name) == "Shop") Type(form->NameEdit(), "Shop");
    // A zero amount must be refused with the mode's own text. The row stays in Insert and nothing
    // reaches the table, so the same dialog can be corrected and posted.
    Type(form->Amount(), "0");
    form->PostButton()->click();
    ASSERT_EQ(answers_.Asked().size(), 1);
    EXPECT_EQ(answers_.Take()[0].content, c.refusal);
    EXPECT_EQ(tbl->Transactions.State(), TDataSetState::Insert);
    EXPECT_EQ(Count(), "0");
    Type(form->Amount(), "12.5");
    // AmountExit refreshes the balance preview. The expected text is only the balance half of
    // totals: section(' ', 0, 0) turns "237.50 / 12.50" into "237.50".
    form->AmountExit();
    EXPECT_EQ(HtmlToPlainText(form->Preview()->HtmlText().join(' ')).simplified(),
              "Balance: £" + QString(c.totals).section(' ', 0, 0));
    form->PostButton()->click();
    EXPECT_TRUE(answers_.Take().isEmpty());
    EXPECT_EQ(form->result(), mrOk);
    // Exactly one row must carry the amount in the mode's column, with its type, name, date and
    // account 1. This is how the test shows each mode writing to the right column.
    EXPECT_EQ(Count(std::string(c.column) + " = 12.50 AND _Type = '" + c.type + "' AND _Name = '" + c.name +
                    "' AND _Date = DATE '2026-12-13' AND _fkAccounts = 1"),
              "1");
    EXPECT_EQ(Totals("Current"), c.totals);
    // Posting also moves the account's balance date to the transaction's date.
    EXPECT_EQ(Sql("SELECT _BalanceDate FROM Accounts WHERE _ID = 1"), "2026-12-13");
  }
}

TEST_F(BookkeepingTest, ADepositOfNothingStoresNothingAndCancelLeavesTheRegisterAlone) {
  AddSmallBook();
  UseAccount("Current");
  auto form = Open<TDepositForm>("Deposit");
  // An untouched amount field counts as zero and gets the same refusal as typing "0".
  form->PostButton()->click();  // an empty amount is nothing
  EXPECT_EQ(answers_.Take().value(0).content, "You cannot deposit nothing or less");
  form->CancelButton()->click();
  // Cancel takes the dataset back to Browse and leaves the register and the stored totals as they
  // were.
  EXPECT_EQ(form->result(), mrCancel);
  EXPECT_EQ(tbl->Transactions.State(), TDataSetState::Browse);
  EXPECT_EQ(Count(), "0");
  EXPECT_EQ(Totals("Current"), "250.00 / 0.00");
}

// Escape (or closing the window) is "Cancel": a half-entered row is never
// left pending for the next refresh to store without its account.
TEST_F(BookkeepingTest, EscapeLeavesNoRowPending) {
  AddSmallBook();
  UseAccount("Current");
  auto form = Open<TDepositForm>("Deposit");
  Type(form->Amount(), "75");
  // Escape must end as mrCancel and return the dataset to Browse. The Refresh below would
  // otherwise find a pending row and could store it.
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_EQ(form->result(), mrCancel);
  EXPECT_EQ(tbl->Transactions.State(), TDataSetState::Browse);
  tbl->Transactions.Refresh();
  EXPECT_EQ(Count(), "0");

  // The account editor expects the Accounts dataset already in Insert before it is built. Escaping
  // from it must drop that new row, so the small book keeps its three accounts.
  tbl->Accounts.Insert();
  DialogAccountType = QStringLiteral("CASH");
  TEditAccountsForm editor(nullptr);
  editor.show();
  Type(editor.AccName(), "Purse");
  QTest::keyClick(&editor, Qt::Key_Escape);
  EXPECT_EQ(editor.result(), mrCancel);
  EXPECT_EQ(tbl->Accounts.State(), TDataSetState::Browse);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM Accounts"), "3");
}

TEST_F(BookkeepingTest, AWithdrawalNeedsAPayeeButBlanksCountAsOne) {
  AddSmallBook();
  UseAccount("Current");
  auto form = Open<TWithdrawalForm>("Withdrawal");
  ASSERT_NE(form->TypeEdit(), nullptr);
  // The withdrawal dialog has a type list that includes this entry, and the payee defaults to
  // "Self".
  EXPECT_TRUE(form->TypeEdit()->Items().contains("Payement"));
  EXPECT_EQ(form->NameEdit()->Text(), "Self");
  Type(form->NameEdit(), "");
  Type(form->Amount(), "5");
  form->PostButton()->click();
  // An empty payee is refused. The next step shows that a name of only spaces is accepted as a
  // payee.
  EXPECT_EQ(answers_.Take().value(0).content, "There must be a payee");
  Type(form->NameEdit(), "  ");
  form->PostButton()->click();
  EXPECT_TRUE(answers_.Take().isEmpty());
  EXPECT_EQ(Count("_Expenditure = 5"), "1");
}

TEST_F(BookkeepingTest, AChequeTakesTheNextNumberAndBecomesTheLastCheque) {
  AddSmallBook();
  // With _LastCheque at 100, the dialog proposes 101 as the next reference.
  Exec("UPDATE Accounts SET _LastCheque = 100 WHERE _ID = 1");
  UseAccount("Current");
  auto form = Open<TIssueChequeForm>("Cheque");
  EXPECT_EQ(form->ReferenceEdit()->text(), "101");
  Type(form->NameEdit(), "Plumber");
  Type(form->Amount(), "40");
  // A number that is not whole is refused before anything is stored.
  Type(form->ReferenceEdit(), "101a");
  form->PostButton()->click();
  EXPECT_EQ(answers_.Take().value(0).content, "The cheque number must be a whole number");
  EXPECT_EQ(Count(), "0");
  EXPECT_EQ(Sql("SELECT _LastCheque FROM Accounts WHERE _ID = 1"), "100");
  Type(form->ReferenceEdit(), "101");
  form->PostButton()->click();
  EXPECT_TRUE(answers_.Take().isEmpty());
  EXPECT_EQ(Count("_Reference = '101' AND _Expenditure = 40 AND _Type = 'Cheque' AND _Name = 'Plumber'"), "1");
  // A successful post records the used number as _LastCheque and takes 40 off the 250 balance:
  // 210.00 / 40.00.
  EXPECT_EQ(Sql("SELECT _LastCheque FROM Accounts WHERE _ID = 1"), "101");
  EXPECT_EQ(Totals("Current"), "210.00 / 40.00");
  // A payee is needed for a cheque.
  auto next = Open<TIssueChequeForm>("Cheque");
  // The next dialog proposes 102, which shows that the stored last cheque drives the suggestion.
  EXPECT_EQ(next->ReferenceEdit()->text(), "102");
  Type(next->Amount(), "1");
  next->PostButton()->click();
  EXPECT_EQ(answers_.Take().value(0).content, "There must be a payee for the cheque");
  // Cancelling drops the pending row left by the refused post, so the test ends with the dataset
  // back in Browse.
  next->CancelButton()->click();
}

TEST_F(BookkeepingTest, APaymentAsksBeforePayingNothingOwedOrMoreThanOwed) {
  AddSmallBook();
  UseAccount("Card");
  // The Card account starts at −30.00 owed, so a payment of 50 is more than is owed, and the
  // dialog asks before posting.
  auto form = Open<TPaymentForm>("Payment");
  EXPECT_EQ(form->NameEdit()->Text(), "Payment");
  Type(form->Amount(), "50");
  answers_.Queue(qr::No);
  form->PostButton()->click();
  QList<TQuestion> asked = answers_.Take();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].title, "Overpayment");
  EXPECT_EQ(asked[0].content, "Are you certain you want to pay more than you owe?");
  // After "No" the row stays pending in Insert and nothing is written, so the amount could be
  // corrected.
  EXPECT_EQ(tbl->Transactions.State(), TDataSetState::Insert);
  EXPECT_EQ(Count(), "0");
  form->CancelButton()->click();

  // Nothing owed: first that question, then the overpayment one.
  Exec("UPDATE Accounts SET _Balance = 0 WHERE _ID = 3");
  UseAccount("Card");
  auto again = Open<TPaymentForm>("Payment");
  Type(again->Amount(), "50");
  answers_.Queue(qr::Yes);
  answers_.Queue(qr::Yes);
  again->PostButton()->click();
  asked = answers_.Take();
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[0].content, "There is nothing left to pay. Are you sure you want to give them more money?");
  EXPECT_EQ(asked[1].title, "Overpayment");
  EXPECT_EQ(Count("_Income = 50 AND _Name = 'Payment' AND _Type = 'Payment'"), "1");
  // Payments are stored as income: the balance goes 0 + 50 = 50, and the unreconciled total goes
  // 30 + 50 = 80.
  EXPECT_EQ(Totals("Card"), "50.00 / 80.00");
}

TEST_F(BookkeepingTest, ARefundGivesBackTheSelectedPurchase) {
  AddSmallBook();
  // A card purchase of 20 with reference R7 and analysis HOME. The stored card totals are left
  // alone; the refund alone moves them below.
  AddTransaction(3, "2026-12-01", "Shop", "NULL", "20", "'R7'", "'HOME'");
  UseAccount("Card");
  auto form = Open<TRefundForm>("Refund");
  // The refund dialog fills its name and amount from the purchase that the register points at.
  EXPECT_EQ(form->NameEdit()->Text(), "Refund: Shop");
  EXPECT_EQ(form->Amount()->text(), "20.00");
  form->PostButton()->click();
  EXPECT_TRUE(answers_.Take().isEmpty());
  // The refund copies the purchase's reference and analysis. It stores the amount as income and
  // leaves the type NULL.
  EXPECT_EQ(Count("_Name = 'Refund: Shop' AND _Income = 20 AND _Expenditure IS NULL AND _Reference = 'R7' AND "
                  "_Analysis = 'HOME' AND _fkAccounts = 3 AND _Type IS NULL"),
            "1");
  // From −30.00 / 30.00, the refund's 20 gives −10.00 / 50.00; the unreconciled total grows by the
  // amount whatever its direction.
  EXPECT_EQ(Totals("Card"), "-10.00 / 50.00");
}

TEST_F(BookkeepingTest, ARefundWithNothingToRefundIsRefused) {
  AddSmallBook();
  UseAccount("Savings");
  // The form is built directly, not through Open, so the refusal asked during construction is
  // caught and exec can be called on the form afterwards.
  DialogMode = QStringLiteral("Refund");
  TRefundForm form(nullptr);
  const QList<TQuestion> asked = answers_.Take();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].content, "There is no transaction to refund. Select the purchase in the register first.");
  // With nothing to refund, exec returns mrCancel at once. No row is started and the dataset stays
  // in Browse.
  EXPECT_EQ(form.exec(), mrCancel);
  EXPECT_EQ(tbl->Transactions.State(), TDataSetState::Browse);
  EXPECT_EQ(Count(), "0");
}

TEST_F(BookkeepingTest, InterestOffersTheAmountTheAccountKindEarnsOrPays) {
  AddSmallBook();
  struct Case {
    const char* account;
    const char* kind;
    bool income, expenditure;
  } cases[] = {{"Savings", "SAVINGS", true, false}, {"Card", "CREDIT", false, true}, {"Current", "BANK", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    UseAccount(c.account);
    DialogAccountType = c.kind;
    auto form = Open<TAdjustmentForm>("Interest");
    EXPECT_EQ(form->Amount()->isVisible(), c.income);
    EXPECT_EQ(form->Expenditure()->isVisible(), c.expenditure);
    EXPECT_FALSE(form->TypeEdit()->isVisible());
    // The amount goes into whichever field is visible; for the bank case, the income field.
    Type(c.income ? form->Amount() : form->Expenditure(), "1.25");
    form->PostButton()->click();
    EXPECT_TRUE(answers_.Take().isEmpty());
  }
  // All three posts share the type "Interest" and the name built from it. Savings goes 10 + 1.25
  // and Card goes −30 − 1.25.
  EXPECT_EQ(Count("_Type = 'Interest' AND _Name = 'Adjustment: Interest'"), "3");
  EXPECT_EQ(Totals("Savings"), "11.25 / 1.25");
  EXPECT_EQ(Totals("Card"), "-31.25 / 31.25");
}

TEST_F(BookkeepingTest, AnAdjustmentIsNamedByItsTypeAndNeedsAnAmount) {
  AddSmallBook();
  UseAccount("Current");
  auto form = Open<TAdjustmentForm>("Adjustment");
  EXPECT_EQ(form->NameEdit()->Text(), "Adjustment");
  // In Adjustment mode the name cannot be typed, because it is derived from the chosen type.
  EXPECT_TRUE(form->NameEdit()->Binding().ReadOnly());
  form->PostButton()->click();
  // With neither income nor expenditure entered, the post is refused.
  EXPECT_EQ(answers_.Take().value(0).content, "You must record either income or expenditure");
  Type(form->TypeEdit(), "Other");
  Type(form->Expenditure(), "3");
  form->PostButton()->click();
  // Choosing the type "Other" names the row "Adjustment: Other". An expenditure of 3 takes 250 to
  // 247.00 / 3.00.
  EXPECT_EQ(Count("_Name = 'Adjustment: Other' AND _Type = 'Other' AND _Expenditure = 3"), "1");
  EXPECT_EQ(Totals("Current"), "247.00 / 3.00");
}

TEST_F(BookkeepingTest, ShowDetailChangesNothingWhicheverButtonClosesIt) {
  AddSmallBook();
  AddTransaction(1, "2026-12-01", "Salary", "100", "NULL");
  UseAccount("Current");
  // A snapshot of the stored name and totals, so any write made while the detail is shown would
  // appear as a difference.
  const std::string before = Sql("SELECT _Name FROM Transactions") + Totals("Current");
  auto form = Open<TAdjustmentForm>("Show");
  // Show mode hides the post and analysis buttons and relabels Cancel as "Exit". The dataset stays
  // in Browse, so typing cannot begin an edit.
  EXPECT_FALSE(form->PostButton()->isVisible());
  EXPECT_FALSE(form->AnalysisCodesButton()->isVisible());
  EXPECT_EQ(form->CancelButton()->text(), "Exit");
  EXPECT_EQ(form->NameEdit()->Text(), "Salary");
  EXPECT_EQ(tbl->Transactions.State(), TDataSetState::Browse);
  Type(form->Amount(), "999");
  EXPECT_EQ(tbl->Transactions.State(), TDataSetState::Browse);
  // reject() stands for any closing button. The stored income must still read 100.00 after typing
  // 999.
  form->reject();
  EXPECT_EQ(Sql("SELECT _Name FROM Transactions") + Totals("Current"), before);
  EXPECT_EQ(Sql("SELECT _Income FROM Transactions"), "100.00");
}

TEST_F(BookkeepingTest, AlteringKeepsTheEditedNameAndCountsTheAmountOnce) {
  AddSmallBook();
  AddTransaction(1, "2026-12-01", "Salary", "100", "NULL");
  // Sets the totals as if the Salary row had already been counted on top of the opening 250.
  Exec("UPDATE Accounts SET _Balance = 350, _UnReconciledTransactions = 100 WHERE _ID = 1");
  UseAccount("Current");
  auto form = Open<TAdjustmentForm>("Alter");
  // Alter mode puts the existing row into Edit and, unlike Adjustment, lets the name be changed.
  EXPECT_EQ(tbl->Transactions.State(), TDataSetState::Edit);
  EXPECT_FALSE(form->NameEdit()->Binding().ReadOnly());
  Type(form->NameEdit(), "Salary December");
  Type(form->Amount(), "120");
  form->PostButton()->click();
  EXPECT_TRUE(answers_.Take().isEmpty());
  EXPECT_EQ(Sql("SELECT _Name FROM Transactions"), "Salary December");
  // The totals come out at the sum of the rows: the only row now holds 120. So both read 120.00,
  // and neither the old 100 nor the earlier 350 is added to it.
  EXPECT_EQ(Totals("Current"), "120.00 / 120.00");
}

// ---- Units of work

// Another session holds the account's row: the transaction row that was
// already posted is taken back, and the dialog keeps what the user typed.
TEST_F(BookkeepingTest, ADepositWhoseAccountCannotBeWrittenStoresNothing) {
  AddSmallBook();
  UseAccount("Current");
  // THeldAccount keeps row 1 of Accounts held by another session, so writing the balance fails
  // once the transaction row is posted.
  THeldAccount held(1);

  auto form = Open<TDepositForm>("Deposit");
  Type(form->NameEdit(), "Salary");
  Type(form->Amount(), "100");
  form->PostButton()->click();
  const QList<TQuestion> asked = answers_.Take();
  ASSERT_EQ(asked.size(), 1);
  // The failure shows an error box, and the dialog stays open with mrNone. The posted transaction
  // row is taken back, so the count and the totals are unchanged.
  EXPECT_TRUE(asked[0].error_box);
  EXPECT_EQ(form->result(), mrNone);
  EXPECT_EQ(Count(), "0");
  EXPECT_EQ(Totals("Current"), "250.00 / 0.00");
  // The dataset returns to Insert with the typed name and amount still in its fields, ready for
  // another try.
  EXPECT_EQ(tbl->Transactions.State(), TDataSetState::Insert);
  EXPECT_EQ(tbl->Transactions_Name->AsString(), "Salary");
  EXPECT_EQ(tbl->Transactions_Income->AsString(), "100.00");

  // Once the other session lets go, the same post goes through.
  held.Release();
  // Once the hold is released, the same click succeeds: 250 + 100 = 350.00 / 100.00.
  form->PostButton()->click();
  EXPECT_TRUE(answers_.Take().isEmpty());
  EXPECT_EQ(Count("_Income = 100"), "1");
  EXPECT_EQ(Totals("Current"), "350.00 / 100.00");
}

// ---- The transfer

TEST_F(BookkeepingTest, ATransferMovesTheAmountAndBooksBothSides) {
  AddSmallBook();
  // Adds the code "MOVE" to AnalysisCodes before it is typed into the transfer's analysis field.
  Exec("INSERT INTO AnalysisCodes VALUES ('MOVE')");
  UseAccount("Current");
  DialogMode = QStringLiteral("Transfer");
  TTransferForm form(nullptr);
  form.show();
  // The other accounts, by type then name.
  ASSERT_EQ(form.Destination()->RowCount(), 2);
  EXPECT_EQ(form.Destination()->ColumnText(0, 1), "Credit Card");
  EXPECT_EQ(form.Destination()->ColumnText(1, 3), "Savings");
  EXPECT_EQ(form.Destination()->SelectedRow(), -1);
  EXPECT_EQ(form.When()->Date(), Day(2026, 12, 13));
  Type(form.Amount(), "100");
  Type(form.Reference(), "T1");
  Type(form.Reason(), "Rainy day");
  Type(form.Analysis(), "MOVE");
  // Without a destination nothing is written.
  form.MakeTransfer()->click();
  EXPECT_EQ(answers_.Take().value(0).content, "Choose the account to transfer the money to");
  EXPECT_EQ(Count(), "0");
  // Row 1 is Savings, account 2, which is then reported through TransferTarget.
  form.Destination()->SetSelectedRow(1);
  form.MakeTransfer()->click();
  EXPECT_TRUE(answers_.Take().isEmpty());
  EXPECT_EQ(form.result(), mrOk);
  EXPECT_EQ(TransferTarget, 2);
  // The amount leaves Current (250 − 100 = 150) and enters Savings (10 + 100 = 110). Each side's
  // unreconciled total grows by 100.
  EXPECT_EQ(Totals("Current"), "150.00 / 100.00");
  EXPECT_EQ(Totals("Savings"), "110.00 / 100.00");
  // Both rows share every descriptive field and leave _Name NULL. They differ only in account and
  // in which amount column holds the 100.
  const std::string same = " AND _Type = 'Transfer' AND _Date = DATE '2026-12-13' AND _Reference = 'T1' AND "
                           "_Reason = 'Rainy day' AND _Analysis = 'MOVE' AND _Name IS NULL";
  EXPECT_EQ(Count("_fkAccounts = 1 AND _Expenditure = 100 AND _Income IS NULL" + same), "1");
  EXPECT_EQ(Count("_fkAccounts = 2 AND _Income = 100 AND _Expenditure IS NULL" + same), "1");
}

TEST_F(BookkeepingTest, ATransferOverTheBalanceAsksAndNoWritesNothing) {
  AddSmallBook();
  UseAccount("Current");
  TTransferForm form(nullptr);
  Type(form.Amount(), "300");
  form.Destination()->SetSelectedRow(1);
  // A transfer of 300 from a 250 balance asks about going overdrawn. "No" closes the form as
  // mrCancel and neither account moves.
  answers_.Queue(qr::No);
  form.MakeTransfer()->click();
  const QList<TQuestion> asked = answers_.Take();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].content, "Transfering that amount would make this account overdrawn. Is that OK?");
  EXPECT_EQ(form.result(), mrCancel);
  EXPECT_EQ(Count(), "0");
  EXPECT_EQ(Totals("Current"), "250.00 / 0.00");
  EXPECT_EQ(Totals("Savings"), "10.00 / 0.00");
  // Nothing to transfer.
  TTransferForm again(nullptr);
  // 0.004 is refused as nothing to transfer.
  Type(again.Amount(), "0.004");
  again.MakeTransfer()->click();
  EXPECT_EQ(answers_.Take().value(0).content, "You cannot transfer nothing");
}

// A NULL balance counts as nothing, and the amount reaches SQL the same
// whatever the locale writes for a decimal point.
TEST_F(BookkeepingTest, ATransferInACommaLocaleToAnAccountWithoutBalance) {
  // Current holds 2500.00 with nothing unreconciled. Fresh is given no balance, so the transfer
  // must treat its NULL as zero.
  AddAccount("1", "Current", "Bank Account", "2500.00", "0");
  AddAccount("2", "Fresh", "Savings Account");
  TFormatSettings comma = Pounds();
  comma.decimalSeparator = ',';
  comma.thousandSeparator = '.';
  // The comma locale stays in force until the scoped object is destroyed at the end of the test,
  // so "1.234,5" is read as 1234.5.
  TScopedFormatSettings locale(comma);
  UseAccount("Current");
  TTransferForm form(nullptr);
  Type(form.Amount(), "1.234,5");
  // Fresh is the only other account, so it is row 0 of the destination list.
  form.Destination()->SetSelectedRow(0);
  form.MakeTransfer()->click();
  EXPECT_TRUE(answers_.Take().isEmpty());
  // 2500 − 1234.50 = 1265.50 on the source side; the destination goes from NULL to 1234.50. The
  // point written into SQL did not follow the locale.
  EXPECT_EQ(Totals("Current"), "1265.50 / 1234.50");
  EXPECT_EQ(Totals("Fresh"), "1234.50 / 1234.50");
}

// The destination's row is held by another session: the source side, already
// written, is taken back with it.
TEST_F(BookkeepingTest, ATransferWhoseSecondSideFailsLeavesBothAccountsAsTheyWere) {
  AddSmallBook();
  UseAccount("Current");
  // Holding account 2 makes the second, destination side fail after the source side was already
  // written.
  THeldAccount held(2);

  TTransferForm form(nullptr);
  Type(form.Amount(), "100");
  form.Destination()->SetSelectedRow(1);
  form.MakeTransfer()->click();
  const QList<TQuestion> asked = answers_.Take();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].error_box);
  // The error box leaves the form open with mrNone. No transfer rows remain, and both balances are
  // back at 250.00 and 10.00.
  EXPECT_EQ(form.result(), mrNone);  // still open, to try again
  EXPECT_EQ(Count(), "0");
  EXPECT_EQ(Totals("Current"), "250.00 / 0.00");
  EXPECT_EQ(Totals("Savings"), "10.00 / 0.00");
}

// ---- The account editor

TEST_F(BookkeepingTest, ANewSavingsAccountBooksItsOpeningBalance) {
  MakeForm();
  // A new account needs Accounts in Insert and the chosen type in DialogAccountType before the
  // editor is built.
  tbl->Accounts.Insert();
  DialogAccountType = QStringLiteral("Savings Account");
  TEditAccountsForm editor(nullptr);
  editor.show();
  EXPECT_TRUE(editor.IsNew());
  // For a new account the opening balance can be typed and the last cheque field is shown. Exit is
  // hidden, leaving post and cancel.
  EXPECT_TRUE(editor.Balance()->isEnabled());
  EXPECT_TRUE(editor.LastCheque()->isVisible());
  EXPECT_FALSE(editor.ExitButton()->isVisible());
  EXPECT_EQ(HtmlToPlainText(editor.Heading()->HtmlText().join(' ')), "SAVINGS ACCOUNT");
  EXPECT_EQ(editor.Unreconciled()->HtmlText().join(' '), "Zero");
  Type(editor.AccNo(), "77");
  Type(editor.AccName(), "Rainy day");
  Type(editor.Balance(), "500");
  editor.PostButton()->click();
  EXPECT_TRUE(answers_.Take().isEmpty());
  EXPECT_EQ(editor.result(), mrOk);
  // The three values are joined without separators: type "Savings Account", adjustor 1 and balance
  // 500.00.
  EXPECT_EQ(Sql("SELECT _Type FROM Accounts") + Sql("SELECT _Adjustor FROM Accounts") +
                Sql("SELECT _Balance FROM Accounts"),
            "Savings Account1500.00");
  // The opening balance becomes its own reconciled "OB" row, without a reconciled date, dated the
  // same day as the other posts.
  EXPECT_EQ(Count("_Name = 'Opening Balance' AND _Type = 'OB' AND _Income = 500 AND _Reconciled = TRUE AND "
                  "_ReconciledDate IS NULL AND _Date = DATE '2026-12-13'"),
            "1");
  // Recomputing from the rows leaves the balance at 500. Since the only row is reconciled, the
  // unreconciled sum is NULL.
  tbl->RecomputeAccountTotals(true);
  EXPECT_EQ(Totals("Rainy day"), "500.00 / ");  // no unreconciled row: the sum is NULL, shown empty
}

TEST_F(BookkeepingTest, TheBalanceQuestionFollowsTheKindAndNoStoresNothing) {
  MakeForm();
  struct Case {
    const char* type;
    const char* balance;
    const char* question;  // nullptr: none asked
    const char* opening;   // the opening row's income, nullptr: none
  } cases[] = {
      {"Credit Card", "200", "Typically the balance for this type of account is negative. Is a balance of 200.00 correct?",
       "200.00"},
      {"Credit Card", "-200", nullptr, "-200.00"},
      {"CASH", "0", nullptr, nullptr},
      {"Bank Account", "-5", "Typically the balance for this type of account is positive. Is a balance of -5.00 correct?",
       "-5.00"},
  };
  // Counts the cases to give each one its own account number, A1 to A4, so each query finds only
  // that case's row.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.balance);
    const std::string accno = "A" + std::to_string(++n);
    tbl->Accounts.Insert();
    DialogAccountType = c.type;
    TEditAccountsForm editor(nullptr);
    editor.show();
    Type(editor.AccNo(), QString::fromStdString(accno));
    Type(editor.AccName(), "Name");
    Type(editor.Balance(), c.balance);
    // Moving focus off the balance field before posting, as a user tabbing away would.
    editor.Balance()->clearFocus();
    editor.AccNo()->setFocus();
    // A credit card with a positive balance, or a bank account with a negative one, asks for
    // confirmation. A matching sign, or zero, asks nothing.
    if (c.question) {
      answers_.Queue(qr::No);
      editor.PostButton()->click();
      const QList<TQuestion> asked = answers_.Take();
      ASSERT_EQ(asked.size(), 1);
      EXPECT_EQ(asked[0].title, "Checking Balance");
      EXPECT_EQ(asked[0].content, c.question);
      // "No" stops the post: nothing is stored, the row stays for correction.
      EXPECT_EQ(editor.result(), mrNone);
      EXPECT_EQ(tbl->Accounts.State(), TDataSetState::Insert);
      EXPECT_EQ(Sql("SELECT COUNT(*) FROM Accounts WHERE _AccNo = '" + accno + "'"), "0");
      // Queued for the second click below, which must ask the same question again and then post.
      answers_.Queue(qr::Yes);
    }
    editor.PostButton()->click();
    EXPECT_EQ(answers_.Take().size(), c.question ? 1 : 0);
    EXPECT_EQ(editor.result(), mrOk);
    const std::string id = Sql("SELECT _ID FROM Accounts WHERE _AccNo = '" + accno + "'");
    // Credit cards are stored with adjustor −1 and every other kind with 1.
    EXPECT_EQ(Sql("SELECT _Adjustor FROM Accounts WHERE _ID = " + id), QString(c.type) == "Credit Card" ? "-1" : "1");
    // A zero opening balance writes no opening row; "(none)" is what Sql gives back when no row
    // matches.
    EXPECT_EQ(Sql("SELECT _Income FROM Transactions WHERE _fkAccounts = " + id),
              c.opening ? std::string(c.opening) : std::string("(none)"));
  }
}

TEST_F(BookkeepingTest, ViewingAnAccountChangesNothing) {
  AddAccount("9", "Card", "Credit Card", "-5", "0.30");
  UseAccount("Card");
  DialogAccountType = QStringLiteral("Credit Card");
  TEditAccountsForm editor(nullptr);
  editor.show();
  // An existing account opens for viewing. Only Exit is offered, the last cheque field is hidden
  // for a credit card, and the balance cannot be changed.
  EXPECT_TRUE(editor.ExitButton()->isVisible());
  EXPECT_FALSE(editor.PostButton()->isVisible());
  EXPECT_FALSE(editor.CancelButton()->isVisible());
  EXPECT_FALSE(editor.LastCheque()->isVisible());
  EXPECT_FALSE(editor.Balance()->isEnabled());
  // The unreconciled total is shown in bold money format, unlike the word "Zero" that a new
  // account shows.
  EXPECT_EQ(editor.Unreconciled()->HtmlText().join(' '), "<B>£0.30</B>");
  Type(editor.AccName(), "Other");
  // Typing into the name while viewing does not start an edit, so Exit leaves the stored name as
  // it was.
  EXPECT_EQ(tbl->Accounts.State(), TDataSetState::Browse);
  editor.ExitButton()->click();
  EXPECT_EQ(editor.result(), mrCancel);
  EXPECT_EQ(Sql("SELECT _Name FROM Accounts"), "Card");
}

// ---- The main window's commands

TEST_F(BookkeepingTest, ANewCreditCardTakesItsPlaceInTheList) {
  AddSmallBook();
  TMainForm& form = MakeForm();
  ClickAccount("Savings");
  TScriptedDialogs& dialogs = dialogs_;
  // The scripted step runs on the next popup dialog the menu opens. It fills in and posts the
  // editor as a user would.
  dialogs.Then([&](TPopupDialog& d) {
    auto& editor = dynamic_cast<TEditAccountsForm&>(d);
    Type(editor.AccNo(), "4");
    Type(editor.AccName(), "Amex");
    editor.PostButton()->click();
  });
  Item(SubMenu(BarMenu(form, "Accounts"), "New"), "Credit Card")->trigger();
  // Zero pending steps means the menu really opened a dialog and the script ran on it.
  EXPECT_EQ(dialogs.Pending(), 0);
  EXPECT_TRUE(answers_.Take().isEmpty());
  EXPECT_EQ(Sql("SELECT _Type FROM Accounts WHERE _Name = 'Amex'"), "Credit Card");
  EXPECT_EQ(Sql("SELECT _Adjustor FROM Accounts WHERE _Name = 'Amex'"), "-1");
  QStringList names;
  // Grid rows start at 1; the register test below reads row 0 as the heading. The list is ordered
  // by name.
  for (int r = 1; r <= Accounts().DataRowCount(); ++r) names.append(Accounts().Cells(kName, r));
  EXPECT_EQ(names, (QStringList{"Amex", "Card", "Current", "Savings"}));
  // After the post, both the grid selection and the Accounts dataset stand on the new account.
  EXPECT_EQ(Accounts().Row(), 1);
  EXPECT_EQ(FromEngineText(tbl->Accounts_Name->AsString()), "Amex");
}

TEST_F(BookkeepingTest, DeletingAnAccountTakesItsTransactionsAndRepeatsWithIt) {
  AddSmallBook();
  // Three rows on Current and one on Savings, so the delete can be seen taking only the selected
  // account's rows.
  for (int i = 0; i < 3; ++i) AddTransaction(1, "2026-12-0" + std::to_string(i + 1), "Row", "1", "NULL");
  AddTransaction(2, "2026-12-01", "Keep", "1", "NULL");
  Exec("INSERT INTO Repeats (_fkAccounts, _Name, _Frequency, _DateNextDue) VALUES (1, 'Rent', 'MONTHLY', "
       "DATE '2027-01-01')");
  TMainForm& form = MakeForm();
  ClickAccount("Current");
  answers_.Queue(qr::Yes);
  Item(SubMenu(BarMenu(form, "Accounts"), "Actions"), "Delete")->trigger();
  const QList<TQuestion> asked = answers_.Take();
  ASSERT_EQ(asked.size(), 1);
  // The confirmation title names the account by number and name.
  EXPECT_EQ(asked[0].title, "Account: 1 Current");
  EXPECT_EQ(asked[0].content,
            "This will delete the selected account and all associated transactions and repeating transactions");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM Accounts WHERE _ID = 1"), "0");
  EXPECT_EQ(Count("_fkAccounts = 1"), "0");
  EXPECT_EQ(Count("_fkAccounts = 2"), "1");
  // The account's repeating transaction goes too. The grid is left with two accounts.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM Repeats"), "0");
  EXPECT_EQ(Accounts().DataRowCount(), 2);
  // The delete runs through the script window, which is left existing but hidden once done.
  ASSERT_NE(ScriptWindow(), nullptr);
  EXPECT_FALSE(ScriptWindow()->isVisible());
  // "No" keeps everything.
  ClickAccount("Savings");
  answers_.Queue(qr::No);
  Item(SubMenu(BarMenu(form, "Accounts"), "Actions"), "Delete")->trigger();
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM Accounts"), "2");
}

TEST_F(BookkeepingTest, DeletingATransactionRecomputesTheAccountButNotAReconciledOne) {
  AddSmallBook();
  AddTransaction(1, "2026-12-01", "Salary", "40", "NULL");
  AddTransaction(1, "2026-11-01", "Old", "10", "NULL");
  // "Old" is reconciled and "Salary" is not. The stored totals 50 / 40 match those two rows.
  Exec("UPDATE Transactions SET _Reconciled = TRUE, _ReconciledDate = DATE '2026-11-30' WHERE _Name = 'Old'");
  Exec("UPDATE Accounts SET _Balance = 50, _UnReconciledTransactions = 40 WHERE _ID = 1");
  TMainForm& form = MakeForm();
  ClickAccount("Current");
  // The newer transaction is listed first, so Salary is in row 1.
  ASSERT_EQ(Register().Cells(kPayee, 1), "Salary");
  answers_.Queue(qr::Yes);
  Item(form.RegisterPopup(), "Delete transaction")->trigger();
  EXPECT_EQ(answers_.Take().value(0).content, "Are you sure you want to delete this transaction?");
  // Deleting Salary recomputes the account from what is left. Only the reconciled 10 remains, so
  // the unreconciled sum is NULL and shown empty.
  EXPECT_EQ(Totals("Current"), "10.00 / ");
  EXPECT_EQ(Accounts().Cells(kBalance, AccountRow("Current")), "10.00");
  ASSERT_EQ(Register().Cells(kPayee, 1), "Old");
  // No answer is queued, because deleting a reconciled row is refused with an information box, not
  // asked about.
  Item(form.TransactionsMenu(), "Delete")->trigger();
  const QList<TQuestion> asked = answers_.Take();
  ASSERT_EQ(asked.size(), 1);
  // The refusal gives the reconciliation date in day/month/year form, and the row stays.
  EXPECT_EQ(asked[0].content, "This action is not permitted.\rThe transaction was reconciled on 30/11/2026");
  EXPECT_EQ(asked[0].icon, TQuestionIcon::Information);
  EXPECT_EQ(Count(), "1");
}

// ---- A journey through the main window

class JourneyTest : public BookkeepingTest {
 protected:
  // Every account's cells, the footers and the register equal what SUM over
  // the table gives, and recalculating changes nothing.
  void CheckBooks(const std::string& step) {
    SCOPED_TRACE(step);
    double balances = 0, unreconciled = 0;
    for (int r = 1; r <= Accounts().DataRowCount(); ++r) {
      // Column 6 of the accounts grid holds the account's _ID, which keys every query below.
      const std::string id = ToEngineText(Accounts().Cells(6, r));
      const std::string balance = Sql("SELECT _Balance FROM Accounts WHERE _ID = " + id);
      const std::string open = Sql("SELECT _UnReconciledTransactions FROM Accounts WHERE _ID = " + id);
      EXPECT_EQ(ToEngineText(Accounts().Cells(kBalance, r)), balance);
      EXPECT_EQ(ToEngineText(Accounts().Cells(kUnreconciled, r)), open);
      const std::string sums = SumTotals(Sql("SELECT _Name FROM Accounts WHERE _ID = " + id));
      // The stored totals must equal what SumTotals gives from the rows, so cached balances and
      // the table cannot drift apart.
      EXPECT_EQ(Money(balance) + " / " + Money(open), sums) << "account " << id;
      balances += std::atof(balance.c_str());
      unreconciled += std::atof(open.c_str());
    }
    // The footers must show the sums of the stored values over every listed account.
    EXPECT_EQ(Accounts().Cells(kBalance, Accounts().FooterRow()), MoneyFooterHtml(balances));
    EXPECT_EQ(Accounts().Cells(kUnreconciled, Accounts().FooterRow()), MoneyFooterHtml(unreconciled));
    // The register is the selected account's (Accounts may stand elsewhere
    // after a transfer, as the next command puts it right).
    const std::string id = ToEngineText(Accounts().Cells(6, Accounts().Row()));
    // The register must hold exactly the selected account's rows, and its footers must match SQL's
    // sums of income and expenditure.
    EXPECT_EQ(Register().DataRowCount(), std::atoi(Count("_fkAccounts = " + id).c_str()));
    const double income = std::atof(Sql("SELECT SUM(_Income) FROM Transactions WHERE _fkAccounts = " + id).c_str());
    const double spent = std::atof(Sql("SELECT SUM(_Expenditure) FROM Transactions WHERE _fkAccounts = " + id).c_str());
    EXPECT_EQ(Register().Cells(kIncome, Register().FooterRow()), MoneyFooterHtml(income));
    EXPECT_EQ(Register().Cells(kExpenditure, Register().FooterRow()), MoneyFooterHtml(spent));
  }
  // A stored amount as SUM gives it: NULL for none.
  static std::string Money(const std::string& text) { return text; }
  void Recalculate(const QString& account) {
    ClickAccount(account);
    const std::string before = Totals(ToEngineText(account));
    Item(SubMenu(BarMenu(*form_, "Accounts"), "Actions"), "Calculate balances")->trigger();
    // Calculating balances from scratch must leave the totals as the earlier steps left them.
    EXPECT_EQ(Totals(ToEngineText(account)), before) << account.toStdString();
  }
  int RegisterRow(const QString& name) {
    for (int r = 1; r <= Register().DataRowCount(); ++r)
      if (Register().Cells(kPayee, r) == name) return r;
    // Reports a missing payee as a test failure and returns −1, so the click lands outside any
    // data row.
    ADD_FAILURE() << "no transaction " << name.toStdString();
    return -1;
  }
  void ClickTransaction(const QString& name) {
    // Clicks the middle of the payee cell, selecting the row as a user would.
    QTest::mouseClick(Register().viewport(), Qt::LeftButton, {}, Register().CellRect(kPayee, RegisterRow(name)).center());
  }
};

TEST_F(JourneyTest, FromAnEmptyHomeToABookThatAddsUp) {
  TMainForm& form = MakeForm();
  // The Transaction submenu of the transactions menu is fetched once and reused for each posting
  // command below.
  QMenu* transaction = SubMenu(form.TransactionsMenu(), "Transaction");

  dialogs_.Then([](TPopupDialog& d) {
    auto& editor = dynamic_cast<TEditAccountsForm&>(d);
    Type(editor.AccNo(), "30-90-11");
    Type(editor.AccName(), "Current");
    Type(editor.Balance(), "500");
    editor.PostButton()->click();
  });
  Item(SubMenu(BarMenu(form, "Accounts"), "New"), "Bank Account")->trigger();
  EXPECT_EQ(Accounts().DataRowCount(), 1);
  // Starting from no accounts, the new bank account brings its opening-balance row into the
  // register.
  EXPECT_EQ(Register().DataRowCount(), 1);  // the opening balance
  CheckBooks("new bank account");

  dialogs_.Then([](TPopupDialog& d) {
    auto& f = dynamic_cast<TDepositForm&>(d);
    Type(f.NameEdit(), "Salary");
    Type(f.Amount(), "100");
    f.PostButton()->click();
  });
  Item(transaction, "Deposit")->trigger();
  CheckBooks("deposit");

  dialogs_.Then([](TPopupDialog& d) {
    auto& f = dynamic_cast<TIssueChequeForm&>(d);
    // The first cheque on a fresh account is numbered 1, and the register's reference heading then
    // reads "Cheque No.".
    EXPECT_EQ(f.ReferenceEdit()->text(), "1");
    Type(f.NameEdit(), "Plumber");
    Type(f.Amount(), "40");
    f.PostButton()->click();
  });
  Item(transaction, "Cheque")->trigger();
  EXPECT_EQ(Sql("SELECT _LastCheque FROM Accounts WHERE _Name = 'Current'"), "1");
  EXPECT_EQ(Register().Cells(kReference, 0), "Cheque No.");
  CheckBooks("cheque");

  dialogs_.Then([](TPopupDialog& d) {
    auto& editor = dynamic_cast<TEditAccountsForm&>(d);
    Type(editor.AccNo(), "55");
    Type(editor.AccName(), "Rainy day");
    editor.PostButton()->click();
  });
  Item(SubMenu(BarMenu(form, "Accounts"), "New"), "Savings Account")->trigger();
  // The new savings account becomes the selected one, so Current must be clicked again before
  // transferring from it.
  EXPECT_EQ(FromEngineText(tbl->Accounts_Name->AsString()), "Rainy day");
  CheckBooks("new savings account");

  ClickAccount("Current");
  dialogs_.Then([](TPopupDialog& d) {
    auto& f = dynamic_cast<TTransferForm&>(d);
    Type(f.Amount(), "60");
    // Only the other account, "Rainy day", is offered as a destination.
    ASSERT_EQ(f.Destination()->RowCount(), 1);
    EXPECT_EQ(f.Destination()->ColumnText(0, 3), "Rainy day");
    f.Destination()->SetSelectedRow(0);
    f.MakeTransfer()->click();
  });
  Item(transaction, "Transfer")->trigger();
  // Current is 500 + 100 − 40 − 60 = 500.00, and Rainy day receives 60.00.
  EXPECT_EQ(Accounts().Cells(kBalance, AccountRow("Current")), "500.00");
  EXPECT_EQ(Accounts().Cells(kBalance, AccountRow("Rainy day")), "60.00");
  // Reselects Current after the transfer, so that CheckBooks reads its register.
  ClickAccount("Current");
  CheckBooks("transfer");

  ClickTransaction("Plumber");
  answers_.Queue(qr::Yes);
  // Deleting the cheque puts its 40 back, leaving Current at 540 before the alteration below.
  Item(form.RegisterPopup(), "Delete transaction")->trigger();
  EXPECT_EQ(answers_.Take().size(), 1);  // "Are you sure ...?"
  EXPECT_EQ(Count("_Name = 'Plumber'"), "0");
  CheckBooks("cheque deleted");

  ClickTransaction("Salary");
  dialogs_.Then([](TPopupDialog& d) {
    auto& f = dynamic_cast<TAdjustmentForm&>(d);
    EXPECT_EQ(f.Mode(), "Alter");
    Type(f.Amount(), "120");
    f.PostButton()->click();
  });
  Item(SubMenu(form.RegisterPopup(), "Transactions"), "Alter Transaction")->trigger();
  EXPECT_EQ(Count("_Name = 'Salary' AND _Income = 120"), "1");
  CheckBooks("deposit altered");
  // Raising the salary by 20 gives 560. The opening row is reconciled, so only the salary 120 and
  // the transfer 60 count as unreconciled: 180.
  EXPECT_EQ(Totals("Current"), "560.00 / 180.00");
  EXPECT_EQ(Totals("Rainy day"), "60.00 / 60.00");

  Recalculate("Current");
  Recalculate("Rainy day");
  // Every scripted dialog was used and none came up unplanned. Any question left over fails the
  // test with its title and text.
  EXPECT_EQ(dialogs_.Pending(), 0);
  EXPECT_TRUE(dialogs_.Unexpected().isEmpty());
  for (const TQuestion& q : answers_.Take()) ADD_FAILURE() << q.title.toStdString() << ": " << q.content.toStdString();
}

// ---- Analysis codes and the script window

TEST_F(BookkeepingTest, AnalysisCodesAreTypedInTheGridAndStoredInCapitals) {
  MakeForm();
  // "CAR" is stored in capitals before the window opens, so the lowercase "car" below collides
  // with it.
  Exec("INSERT INTO AnalysisCodes VALUES ('CAR')");
  tbl->AnalysisCodes.Refresh();
  TAnalysisCodesForm codes(nullptr);
  codes.show();
  // Posting is only possible while a new code is being inserted.
  EXPECT_FALSE(codes.PostButton()->isEnabled());
  codes.InsertButton()->click();
  EXPECT_TRUE(codes.PostButton()->isEnabled());
  // The code is typed in lowercase and stored as "HOME".
  tbl->AnalysisCodes_ID->SetAsString("home");
  codes.PostButton()->click();
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM AnalysisCodes WHERE _ID = 'HOME'"), "1");
  // A duplicate left pending when "Finished" is pressed is dropped silently.
  codes.InsertButton()->click();
  tbl->AnalysisCodes_ID->SetAsString("car");
  // "Finished" with a pending duplicate asks nothing, drops the row, ends as mrOk and leaves the
  // table with CAR and HOME.
  codes.Finished()->click();
  EXPECT_TRUE(answers_.Take().isEmpty());
  EXPECT_EQ(codes.result(), mrOk);
  EXPECT_EQ(tbl->AnalysisCodes.State(), TDataSetState::Browse);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM AnalysisCodes"), "2");
}

TEST_F(BookkeepingTest, TheScriptWindowRunsStatementsWithTheirCaptionsUntilAnEmptyOne) {
  MakeForm();
  QStringList shown;
  // Captions and statements are split on the same separator byte. The window shows the caption of
  // the statement being run, so the last one, "three", remains.
  RunScript(kDatabaseName, kSessionName, "one\xAC" "two\xAC" "three",
            "INSERT INTO AnalysisCodes VALUES ('A')\xAC" "INSERT INTO AnalysisCodes VALUES ('B')\xAC"
            "INSERT INTO AnalysisCodes VALUES ('C')");
  ASSERT_NE(ScriptWindow(), nullptr);
  EXPECT_EQ(HtmlToPlainText(ScriptWindow()->Caption()->HtmlText().join(' ')), "Processing SQL command: three");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM AnalysisCodes"), "3");
  TDoSQLForm* window = ScriptWindow();
  // The middle statement is only spaces and a line break, so the run stops there. Only A is
  // deleted and the final DELETE never runs, leaving B and C.
  RunScript(kDatabaseName, kSessionName, "Deleting",
            "DELETE FROM AnalysisCodes WHERE _ID = 'A'\xAC \r\n \xAC" "DELETE FROM AnalysisCodes");
  EXPECT_EQ(ScriptWindow(), window);  // one window serves every call
  EXPECT_EQ(HtmlToPlainText(window->Caption()->HtmlText().join(' ')), "Processing SQL command: Deleting");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM AnalysisCodes"), "2");  // stopped at the empty statement
  // A statement the database rejects comes out as a thrown exception, and the script window is
  // hidden afterwards.
  EXPECT_THROW(RunScript(kDatabaseName, kSessionName, "bad", "DELETE FROM Nowhere"), std::exception);
  EXPECT_FALSE(window->isVisible());
  // Closing the main window also destroys the script window, so none remains for a later call.
  form_->close();
  EXPECT_EQ(ScriptWindow(), nullptr);
}

// ---- Accessibility

TEST_F(BookkeepingTest, EveryControlOfEveryWindowHasAName) {
  AddSmallBook();
  // A Current purchase gives the refund dialog something to refund, so it opens without a refusal.
  AddTransaction(1, "2026-12-01", "Shop", "NULL", "20");
  TMainForm& form = MakeForm();
  EXPECT_EQ(UnnamedControls(&form), QStringList());
  UseAccount("Current");
  std::vector<std::unique_ptr<QWidget>> windows;
  for (const char* mode : {"Adjustment", "Alter", "Show", "Interest"}) {
    DialogAccountType = "BANK";
    windows.push_back(Open<TAdjustmentForm>(mode));
    // Each adjustment dialog leaves a pending insert or edit. Cancelling it keeps the next Open
    // from starting on top of it.
    tbl->Transactions.Cancel();
  }
  auto keep = [&](std::unique_ptr<QWidget> w) {
    windows.push_back(std::move(w));
    // Only cancels when the dialog left the dataset out of Browse, since the transfer, analysis
    // and script windows may start none.
    if (tbl->Transactions.State() != TDataSetState::Browse) tbl->Transactions.Cancel();
  };
  keep(Open<TDepositForm>("Deposit"));
  keep(Open<TChargesForm>("Charges"));
  keep(Open<TPurchaseForm>("Purchase"));
  keep(Open<TWithdrawalForm>("Withdrawal"));
  keep(Open<TATMWithdrawalForm>("ATM"));
  keep(Open<TIssueChequeForm>("Cheque"));
  keep(Open<TPaymentForm>("Payment"));
  keep(Open<TRefundForm>("Refund"));
  keep(std::make_unique<TTransferForm>(nullptr));
  keep(std::make_unique<TAnalysisCodesForm>(nullptr));
  keep(std::make_unique<TDoSQLForm>(nullptr));
  // The account editor needs a row in Insert to be built, and that row is dropped again right
  // after.
  tbl->Accounts.Insert();
  DialogAccountType = "Bank Account";
  keep(std::make_unique<TEditAccountsForm>(nullptr));
  tbl->Accounts.Cancel();
  // No window asked anything while opening, so all of them were built in their normal state.
  EXPECT_TRUE(answers_.Take().isEmpty());
  for (const auto& w : windows) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_FALSE(w->accessibleName().isEmpty());
    // Both the window itself and every control inside it must carry an accessible name.
    EXPECT_EQ(UnnamedControls(w.get()), QStringList());
  }
}

}  // namespace
}  // namespace fyn
