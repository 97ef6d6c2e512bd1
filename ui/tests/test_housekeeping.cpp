// Reconciliation and repeating transactions, driven through their windows,
// with the rows read back through SQL.
#include "bookfixture.h"
#include "ui/reconcile.h"
#include "ui/repeating.h"
#include "ui/repeatlist.h"
#include "widgets/datagrid.h"
#include "widgets/html.h"
#include "widgets/menus.h"
#include <cmath>

namespace fyn {
namespace {

// Column of the reconcile grid that holds each row's tick box: Tick clicks the centre of its cell,
// and CheckBoxState reads the same column back.
enum { kTick = 8 };

class ReconcileTest : public BookkeepingTest {
 protected:
  // A bank account whose last statement closed at 100.00, with unreconciled
  // rows of the amounts given (positive income, negative expenditure) on
  // successive days, and one row reconciled long ago.
  void AddStatement(std::initializer_list<const char*> amounts, const char* type = "Bank Account") {
    AddAccount("1", "Current", type, "0", "0");
    // The UPDATE has no WHERE and changes every account, which is only account 1 here. The
    // _Adjustor is 1 for any type starting with "Bank" and -1 for every other type, so "Credit
    // Card" gets -1.
    Exec("UPDATE Accounts SET _ReconciledBalance = 100, _Adjustor = " +
         std::string(QString(type).startsWith("Bank") ? "1" : "-1"));
    // Days count from 1, so the first amount lands on the 1st and is named Row1. Tick finds rows
    // by these names.
    int day = 1;
    for (const char* amount : amounts) {
      // A leading '-' sends the amount, without its sign, to expenditure and NULL to income. So
      // "-4" books expenditure 4, and "0" has no minus and is booked as income 0.
      const bool in = amount[0] != '-';
      const std::string value = in ? amount : amount + 1;
      // The day is zero-padded to two digits, so day 3 becomes "03" and the date text stays valid
      // for the SQL date.
      AddTransaction(1, "2026-11-" + std::string(day < 10 ? "0" : "") + std::to_string(day), "Row" + std::to_string(day),
                     in ? value : "NULL", in ? "NULL" : value);
      ++day;
    }
    // The old row is stamped reconciled with a date, so it stays out of the listing. It is the
    // single row the tests count with _ReconciledDate set before anything is completed.
    AddTransaction(1, "2025-01-01", "Old", "5", "NULL");
    Exec("UPDATE Transactions SET _Reconciled = TRUE, _ReconciledDate = DATE '2025-01-31' WHERE _Name = 'Old'");
    // Selecting the account comes last, after every row exists. Tests that change the account
    // afterwards call UseAccount again before they open another window, as the kinds loop does.
    UseAccount("Current");
  }
  std::unique_ptr<TReconcileForm> OpenReconcile() {
    // DialogMode is set before the window is built. Every window opened in these tests is preceded
    // by setting it.
    DialogMode = QStringLiteral("Reconcile");
    auto form = std::make_unique<TReconcileForm>(nullptr);
    // The form is shown before it is returned, so that tests can click and type into its grid and
    // balance field.
    form->show();
    return form;
  }
  // Ticks (or unticks) the listed row named `name` by clicking its box.
  void Tick(TReconcileForm& form, const QString& name) {
    TDataGrid& grid = *form.TransactionList();
    // Row 0 is the header, so data rows run from 1 to DataRowCount. Column 4 holds the name, as
    // the listing test checks with Row1.
    for (int r = 1; r <= grid.DataRowCount(); ++r) {
      if (grid.Cells(4, r) != name) continue;
      // The match becomes the current row before its tick cell is clicked. Only the first row with
      // the name is clicked.
      grid.SetRow(r);
      QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(kTick, r).center());
      return;
    }
    // A non-fatal failure: the calling test goes on and fails later on whatever the missing tick
    // changes.
    ADD_FAILURE() << "no row " << name.toStdString();
  }
  static void Statement(TReconcileForm& form, const QString& typed) {
    // Entering the field, typing key by key and leaving it in that order lets each keystroke be
    // filtered, as with "12,50" giving 1250. NewBalance and StillToFind are read only after the
    // exit call.
    form.nrBalanceEnter();
    QTest::keyClicks(form.nrBalance(), typed);
    form.nrBalanceExit();
  }
};

TEST_F(ReconcileTest, TheListingHoldsTheUnreconciledRowsByDateWithCaptionsByKind) {
  AddStatement({"10", "-4", "0"});
  auto form = OpenReconcile();
  TDataGrid& grid = *form->TransactionList();
  ASSERT_EQ(grid.DataRowCount(), 3);
  EXPECT_EQ(grid.Cells(4, 1), "Row1");
  EXPECT_EQ(grid.DisplayText(6, 3), "");  // 0.00 shows empty
  EXPECT_EQ(grid.Cells(4, grid.FooterRow()), "Reconciled");
  // Header row 0 carries captions by account kind; a bank account gets Income and Expenditure.
  EXPECT_EQ(grid.Cells(5, 0), "Income");
  EXPECT_EQ(HtmlToPlainText(form->Title()->HtmlText().join(' ')), "Reconcile Transactions: 1  Current");
  EXPECT_EQ(form->lrBalance()->text(), "£100.00");
  // Nothing ticked, nothing typed: 100.00 is still to find.
  EXPECT_EQ(form->StillToFind, 100.0);
  EXPECT_EQ(form->Outstanding()->text(), "£100.00");

  const struct {
    const char* type;
    const char* income;
    const char* expenditure;
  } kinds[] = {{"Credit Card", "Payments", "Purchases"}, {"Loan", "Repayments", "Loan"}, {"CASH", "Income", "Expenditure"}};
  // Each kind is written over the only account and reselected before a fresh window opens. CASH
  // falls back to the bank captions.
  for (const auto& k : kinds) {
    Exec(std::string("UPDATE Accounts SET _Type = '") + k.type + "'");
    UseAccount("Current");
    auto other = OpenReconcile();
    EXPECT_EQ(other->TransactionList()->Cells(5, 0), k.income) << k.type;
    EXPECT_EQ(other->TransactionList()->Cells(6, 0), k.expenditure) << k.type;
  }
}

TEST_F(ReconcileTest, RoundingResidueBalancesButOneCentDoesNot) {
  AddStatement({"0.10", "0.20"});
  auto form = OpenReconcile();
  Tick(*form, "Row1");
  Tick(*form, "Row2");
  // EXPECT_NEAR is used because 0.1 + 0.2 summed in doubles is not exactly 0.3.
  EXPECT_NEAR(form->TickedIncome, 0.3, 1e-9);
  // From the expectations, StillToFind = 100 − statement − (expenditure − income). With 100.31
  // that is 100 − 100.31 + 0.30 = −0.01, so completion is refused and nothing is stamped.
  Statement(*form, "100.31");
  form->Adjustment()->click();
  EXPECT_EQ(answers_.Take().value(0).content, "This account has NOT been reconciled");
  EXPECT_EQ(form->result(), mrNone);
  EXPECT_EQ(Count("_ReconciledDate IS NOT NULL"), "1");  // only the old row
  // 100 − 100.3 + 0.30000000000000004 leaves a residue far under 0.004, which the form accepts as
  // balanced.
  Statement(*form, "100.3");
  EXPECT_NE(form->StillToFind, 0.0);  // 0.1 + 0.2 is not quite 0.3
  EXPECT_LT(std::fabs(form->StillToFind), 0.004);
  form->Adjustment()->click();
  EXPECT_TRUE(answers_.Take().isEmpty());
  EXPECT_EQ(form->result(), mrOk);
  // Both ticked rows get the fixed today as their reconciled date, and the account takes the
  // statement as its reconciled balance.
  EXPECT_EQ(Count("_ReconciledDate = DATE '2026-12-13' AND _Reconciled = TRUE"), "2");
  EXPECT_EQ(Sql("SELECT _ReconciledBalance FROM Accounts"), "100.30");
  EXPECT_EQ(Sql("SELECT _ReconciledDate FROM Accounts"), "2026-12-13");
  EXPECT_EQ(Totals("Current"), "5.30 / ");  // every row reconciled: no unreconciled sum
}

TEST_F(ReconcileTest, TicksSurviveSuspendAndCancelTakesThemAllBack) {
  AddStatement({"10", "-4", "7"});
  auto form = OpenReconcile();
  Tick(*form, "Row1");
  Tick(*form, "Row2");
  EXPECT_EQ(Count("_Reconciled = TRUE AND _ReconciledDate IS NULL"), "2");  // stored at once
  // The footer of column 5 holds the ticked income, 10.00, as soon as the boxes are clicked.
  EXPECT_EQ(form->TransactionList()->Cells(5, form->TransactionList()->FooterRow()), "£10.00");
  // Suspend closes the window with mrCancel but leaves the ticks stored. The reset destroys the
  // window before the next one opens.
  form->Suspend()->click();
  EXPECT_EQ(form->result(), mrCancel);
  form.reset();

  auto again = OpenReconcile();
  EXPECT_EQ(again->TickedIncome, 10.0);
  EXPECT_EQ(again->TickedExpenditure, 4.0);
  EXPECT_EQ(again->TransactionList()->Cells(6, again->TransactionList()->FooterRow()), "£4.00");
  // The reopened window rebuilds its totals from the stored ticks: 100 − 0 − (4 − 10) = 106.
  EXPECT_EQ(again->StillToFind, 100 - 0 - (4 - 10));
  EXPECT_TRUE(again->TransactionList()->CheckBoxState(kTick, 1));
  // "Check all" ticks only the rest: the totals are the whole listing's.
  again->CheckAll()->click();
  // Row3's 7 joins the 10 already ticked, giving 17. Expenditure stays 4 because Row2 was already
  // ticked.
  EXPECT_EQ(again->TickedIncome, 17.0);
  EXPECT_EQ(again->TickedExpenditure, 4.0);
  EXPECT_EQ(again->VerifyInvariants(), "");
  again->Cancel()->click();
  // Cancel clears every tick that has no reconciled date. The old row is dated, so it never counts
  // here.
  EXPECT_EQ(Count("_Reconciled = TRUE AND _ReconciledDate IS NULL"), "0");
  EXPECT_EQ(again->result(), mrCancel);
}

TEST_F(ReconcileTest, TheStatementBalanceTakesOnlyDigitsPointAndMinus) {
  AddStatement({"10"});
  auto form = OpenReconcile();
  Statement(*form, "12,50");  // the comma is not taken
  // The keystrokes "1", "2", "5", "0" are kept and the comma is dropped, so the balance is 1250.
  EXPECT_EQ(form->NewBalance, 1250.0);
  EXPECT_EQ(form->nrBalance()->text(), "£1,250.00");
  Statement(*form, "-3.5");
  EXPECT_EQ(form->nrBalance()->text(), "(£3.50)");
  EXPECT_EQ(form->nrBalance()->palette().color(QPalette::Text), QColor(Qt::red));
  // With nothing ticked, 100 − (−3.5) − 0 = 103.5.
  EXPECT_EQ(form->StillToFind, 103.5);
  // Not a number: refused without a word, the balance stays.
  Statement(*form, "1-2");
  EXPECT_EQ(form->NewBalance, -3.5);
  EXPECT_TRUE(answers_.Take().isEmpty());
  // A negative still-to-find is red too.
  Statement(*form, "200");
  // 100 − 200 = −100, shown in parentheses like any negative amount.
  EXPECT_EQ(form->Outstanding()->text(), "(£100.00)");
}

// The account's row is held by another session: the stamped rows are taken
// back with the account, and the window keeps its ticks and totals.
TEST_F(ReconcileTest, ACompletionThatFailsLeavesNoStatementHalfReconciled) {
  AddStatement({"10", "-4"});
  auto form = OpenReconcile();
  // Both rows are ticked: income 10 and expenditure 4. A statement of 106 = 100 + 10 − 4 leaves
  // nothing still to find.
  form->CheckAll()->click();
  Statement(*form, "106");
  // The hold lasts until Release, so the first completion meets a locked account row.
  THeldAccount held(1);
  form->Adjustment()->click();
  ASSERT_EQ(answers_.Asked().size(), 1);
  EXPECT_TRUE(answers_.Take()[0].error_box);
  EXPECT_EQ(form->result(), mrNone);
  // Neither row was stamped, and the account keeps its old reconciled balance and an empty
  // reconciled date.
  EXPECT_EQ(Count("_ReconciledDate IS NULL"), "2");
  EXPECT_EQ(Sql("SELECT _ReconciledBalance FROM Accounts"), "100.00");
  EXPECT_EQ(Sql("SELECT _ReconciledDate FROM Accounts"), "");
  EXPECT_EQ(form->TransactionList()->DataRowCount(), 2);
  EXPECT_EQ(form->TickedIncome, 10.0);
  held.Release();
  // The same click, once the hold is gone, completes without retyping anything.
  form->Adjustment()->click();
  EXPECT_EQ(form->result(), mrOk);
  EXPECT_EQ(Count("_ReconciledDate IS NULL"), "0");
}

// ---- Repeating transactions

class RepeatTest : public BookkeepingTest {
 protected:
  void AddRepeat(const std::string& name, const std::string& due, const std::string& frequency = "MONTHLY",
                 int account = 1, const std::string& expenditure = "25") {
    // Values are spliced into the SQL text as given, so a name must hold no single quote. Every
    // repeat is a Payment with reference SO.
    Exec("INSERT INTO Repeats (_fkAccounts, _Type, _Name, _Frequency, _DateNextDue, _Expenditure, _Reference) "
         "VALUES (" + std::to_string(account) + ", 'Payment', '" + name + "', '" + frequency + "', DATE '" + due +
         "', " + expenditure + ", 'SO')");
    // The insert goes round the Repeats dataset, so it is refreshed before any window reads it.
    tbl->Repeats.Refresh();
  }
  std::unique_ptr<TRepeatListForm> OpenList() {
    auto list = std::make_unique<TRepeatListForm>(nullptr);
    list->show();
    return list;
  }
  std::string Repeat(const std::string& column, const std::string& name) {
    // An empty string comes back for a NULL column, which is how an unset _DateLastApplied is
    // checked.
    return Sql("SELECT " + column + " FROM Repeats WHERE _Name = '" + name + "'");
  }
};

TEST_F(RepeatTest, ANewRepeatWithoutFrequencyOrDateIsRandomAndDueTomorrow) {
  AddSmallBook();
  UseAccount("Current");
  DialogMode = QStringLiteral("New");
  TRepeatingForm form(nullptr);
  form.show();
  Type(form.Payee(), "Milk");
  form.MakeRepeating()->click();
  // A payee with no amount is refused with a question, and the window stays open.
  EXPECT_EQ(answers_.Take().value(0).content, "You must record either income or expenditure");
  Type(form.Expenditure(), "3.20");
  form.MakeRepeating()->click();
  EXPECT_TRUE(answers_.Take().isEmpty());
  EXPECT_EQ(form.result(), mrOk);
  // With no frequency or date typed, the repeat is RANDOM, due the day after the fixed today, and
  // booked to the current account.
  EXPECT_EQ(Repeat("_Frequency", "Milk") + " " + Repeat("_DateNextDue", "Milk") + " " + Repeat("_fkAccounts", "Milk"),
            "RANDOM 2026-12-14 1");
  // Leaving the frequency dates a new repeat one period on.
  DialogMode = QStringLiteral("New");
  TRepeatingForm weekly(nullptr);
  Type(weekly.Freq(), "WEEKLY");
  // Leaving the field after WEEKLY dates the repeat seven days after the fixed today.
  weekly.FreqExit();
  EXPECT_EQ(weekly.DateNextDue()->Date(), Day(2026, 12, 20));
  weekly.GiveUp()->click();
  // GiveUp stores nothing, so only Milk remains.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM Repeats"), "1");
}

TEST_F(RepeatTest, ApplyingBooksTodayAndMovesTheDueDateOnFromToday) {
  AddSmallBook();
  AddRepeat("Rent", "2026-12-03");
  UseAccount("Current");
  auto list = OpenList();
  list->ApplyCurrent()->click();
  // The next due date is one month on from the fixed today, not from the older due date.
  EXPECT_EQ(Repeat("_DateNextDue", "Rent"), "2027-01-13");
  EXPECT_EQ(Repeat("_DateLastApplied", "Rent"), "2026-12-13");
  EXPECT_EQ(Count("_Name = 'Rent (Repeat)' AND _Expenditure = 25 AND _Date = DATE '2026-12-13' AND _Type = "
                  "'Payment' AND _Reference = 'SO' AND _fkAccounts = 1"),
            "1");
  // The 25 expenditure takes the balance from 250.00 to 225.00 and shows as unreconciled.
  EXPECT_EQ(Totals("Current"), "225.00 / 25.00");
  EXPECT_TRUE(RepeatsApplied);
}

TEST_F(RepeatTest, ALongNameIsCutToTheColumn) {
  AddSmallBook();
  const std::string name(45, 'n');
  AddRepeat(name, "2026-12-13");
  auto list = OpenList();
  list->ApplyCurrent()->click();
  // Appending " (Repeat)" to 45 characters is cut to 50, keeping only " (Rep".
  EXPECT_EQ(Sql("SELECT _Name FROM Transactions"), name + " (Rep");
}

TEST_F(RepeatTest, ApplyAllEmptiesTheDueListAndSkipsARepeatWithoutItsAccount) {
  AddSmallBook();
  AddRepeat("Rent", "2026-12-01");
  AddRepeat("Orphan", "2026-12-02", "MONTHLY", 99);
  AddRepeat("Gym", "2026-12-13", "WEEKLY", 2, "10");
  AddRepeat("Later", "2026-12-24");
  // Only repeats due by today are listed: Rent, Orphan and Gym, but not Later.
  tbl->Repeats.SetFilter("_DateNextDue <= CURRENT_DATE");
  tbl->Repeats.SetFiltered(true);
  auto list = OpenList();
  ASSERT_EQ(list->TransactionList()->DataRowCount(), 3);
  list->ApplyAll()->click();
  // Rent and Gym are booked. Orphan's account 99 does not exist, so it raises the only question,
  // is skipped, and stays in the due list.
  const QList<TQuestion> asked = answers_.Take();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].content, "Unable to locate account");
  EXPECT_EQ(tbl->Repeats.RecordCount(), 1);  // the orphan stays due
  EXPECT_EQ(Count(), "2");
  // The weekly Gym moves seven days on from the fixed today.
  EXPECT_EQ(Repeat("_DateNextDue", "Gym"), "2026-12-20");
  EXPECT_EQ(Repeat("_DateNextDue", "Later"), "2026-12-24");
  // The filter is shared table state, so it is undone before the test ends.
  tbl->Repeats.SetFiltered(false);
  tbl->Repeats.SetFilter("");
}

TEST_F(RepeatTest, ApplyAllInTheFullListAppliesEveryRepeatOnce) {
  AddSmallBook();
  AddRepeat("Rent", "2026-12-01");
  AddRepeat("Later", "2027-03-01", "ANNUAL");
  auto list = OpenList();
  // The unfiltered list applies Later even though it is not due yet, exactly once.
  list->ApplyAll()->click();
  EXPECT_EQ(Count("_Name = 'Rent (Repeat)'"), "1");
  EXPECT_EQ(Count("_Name = 'Later (Repeat)'"), "1");
  // The annual repeat moves a year on from the fixed today, not from its own due date.
  EXPECT_EQ(Repeat("_DateNextDue", "Later"), "2027-12-13");
}

// The account's row is held by another session: the transaction is not
// booked and the repeat stays due.
TEST_F(RepeatTest, ARepeatWhoseAccountCannotBeWrittenIsNeitherBookedNorMoved) {
  AddSmallBook();
  AddRepeat("Rent", "2026-12-01");
  auto list = OpenList();
  THeldAccount held(1);
  list->ApplyCurrent()->click();
  ASSERT_EQ(answers_.Asked().size(), 1);
  EXPECT_TRUE(answers_.Take()[0].error_box);
  // Nothing is booked, the repeat keeps its due date, and the account totals are unchanged.
  EXPECT_EQ(Count(), "0");
  EXPECT_EQ(Repeat("_DateNextDue", "Rent"), "2026-12-01");
  EXPECT_EQ(Repeat("_DateLastApplied", "Rent"), "");
  EXPECT_EQ(Totals("Current"), "250.00 / 0.00");
  // The failed apply leaves Repeats browsing rather than stuck mid-edit.
  EXPECT_EQ(tbl->Repeats.State(), TDataSetState::Browse);
}

TEST_F(RepeatTest, CloneAndCopyGiveTheNewRepeatItsOwnIdentity) {
  AddSmallBook();
  AddRepeat("Rent", "2026-12-01");
  // The extra arguments give this row the reference P1, which the copied repeat must carry.
  AddTransaction(1, "2026-12-02", "Paper", "NULL", "2.10", "'P1'", "NULL");
  UseAccount("Current");
  auto list = OpenList();
  // The handler runs on the window the Clone item opens, and completes it before trigger returns.
  // The copy below then counts the clone.
  dialogs_.Then([](TPopupDialog& d) {
    auto& f = dynamic_cast<TRepeatingForm&>(d);
    EXPECT_EQ(f.Mode(), "Clone");
    EXPECT_EQ(f.Payee()->Text(), "Rent");
    Type(f.Payee(), "Rent 2");
    f.MakeRepeating()->click();
  });
  Item(list->PopupMenu(), "Clone")->trigger();
  // In Copy mode the window starts from the current transaction, Paper, rather than from a repeat.
  DialogMode = QStringLiteral("Copy");
  TRepeatingForm copy(nullptr);
  EXPECT_EQ(copy.Payee()->Text(), "Paper");
  copy.MakeRepeating()->click();
  EXPECT_EQ(copy.result(), mrOk);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM Repeats"), "3");
  // The self-join pairs rows with equal _ID. It returns exactly the row count, 3, only when no _ID
  // appears twice.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM Repeats r1, Repeats r2 WHERE r1._ID = r2._ID"), "3");  // no _ID twice
  EXPECT_EQ(Repeat("_Expenditure", "Rent 2"), "25.00");
  // The copy keeps P1 as its reference and gets the default RANDOM frequency.
  EXPECT_EQ(Repeat("_Reference", "Paper") + Repeat("_Frequency", "Paper"), "P1RANDOM");
  EXPECT_TRUE(dialogs_.Unexpected().isEmpty());
}

TEST_F(RepeatTest, ShowChangesNothingAndDeleteAsks) {
  AddSmallBook();
  AddRepeat("Rent", "2026-12-01");
  auto list = OpenList();
  dialogs_.Then([](TPopupDialog& d) {
    auto& f = dynamic_cast<TRepeatingForm&>(d);
    EXPECT_FALSE(f.MakeRepeating()->isVisible());
    EXPECT_EQ(f.GiveUp()->text(), "Exit");
    EXPECT_EQ(tbl->Repeats.State(), TDataSetState::Browse);
    f.GiveUp()->click();
  });
  Item(list->PopupMenu(), "Show detail")->trigger();
  // Answering No keeps the row. The Yes answer below deletes it, after a question with its own
  // title.
  answers_.Queue(qr::No);
  Item(list->PopupMenu(), "Delete")->trigger();
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM Repeats"), "1");
  answers_.Queue(qr::Yes);
  Item(list->PopupMenu(), "Delete")->trigger();
  EXPECT_EQ(answers_.Take().value(0).title, "Delete repeating transaction");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM Repeats"), "0");
}

TEST_F(RepeatTest, TheHousekeepingWindowsNameEveryControl) {
  AddSmallBook();
  AddRepeat("Rent", "2026-12-01");
  UseAccount("Current");
  std::vector<std::unique_ptr<QWidget>> windows;
  windows.push_back(std::make_unique<TReconcileForm>(nullptr));
  windows.push_back(OpenList());
  for (const char* mode : {"New", "Show"}) {
    DialogMode = mode;
    windows.push_back(std::make_unique<TRepeatingForm>(nullptr));
    // A New window leaves Repeats in an edit state. It is cancelled so the Show window opens on a
    // browsing table.
    if (tbl->Repeats.State() != TDataSetState::Browse) tbl->Repeats.Cancel();
  }
  for (const auto& w : windows) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_FALSE(w->accessibleName().isEmpty());
    EXPECT_EQ(UnnamedControls(w.get()), QStringList());
  }
}

// ---- A journey: a statement over two visits, then repeats at start-up

TEST_F(ReconcileTest, AStatementOverTwoVisitsThenRepeatsDueAtStartUp) {
  AddAccount("1", "Current", "Bank Account", "0", "0");
  // The reconciled balance starts at 1000, the base the statement below is built on.
  Exec("UPDATE Accounts SET _ReconciledBalance = 1000, _Adjustor = 1");
  const char* amounts[] = {"120", "-35.50", "-12.25", "800", "-60", "-9.99",
                           "45", "-250", "-18.40", "-3.10", "15", "-99.95"};
  double ticked = 0;
  for (int i = 0; i < 12; ++i) {
    const bool in = amounts[i][0] != '-';
    // Days 1 to 9 are zero-padded, so Row10 to Row12 fall on "10" to "12".
    AddTransaction(1, "2026-11-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1), "Row" + std::to_string(i + 1),
                   in ? amounts[i] : "NULL", in ? "NULL" : amounts[i] + 1);
    // Only the first ten signed amounts are summed. atof keeps the minus, so ticked = 575.76,
    // leaving Row11 (15) and Row12 (−99.95) unticked.
    if (i < 10) ticked += std::atof(amounts[i]);
  }
  Exec("UPDATE Accounts SET _Balance = 1000 + 120 - 35.50 - 12.25 + 800 - 60 - 9.99 + 45 - 250 - 18.40 - 3.10 + 15 - "
       "99.95");
  UseAccount("Current");
  {
    // The first visit lives in its own block, so its window is destroyed before the second opens.
    auto first = OpenReconcile();
    for (int i = 1; i <= 5; ++i) Tick(*first, "Row" + QString::number(i));
    first->Suspend()->click();
  }
  auto second = OpenReconcile();
  for (int i = 6; i <= 10; ++i) Tick(*second, "Row" + QString::number(i));
  // The statement 1000 + 575.76 = 1575.76 gives 1000 − 1575.76 + 575.76 = 0 still to find.
  Statement(*second, QString::number(1000 + ticked, 'f', 2));
  second->Adjustment()->click();
  ASSERT_EQ(second->result(), mrOk);
  second.reset();
  EXPECT_EQ(Count("_Reconciled = TRUE AND _ReconciledDate = DATE '2026-12-13'"), "10");
  EXPECT_EQ(Count("(_Reconciled IS NULL OR _Reconciled = FALSE) AND _ReconciledDate IS NULL"), "2");
  EXPECT_EQ(Sql("SELECT _ReconciledBalance FROM Accounts"), QString::number(1000 + ticked, 'f', 2).toStdString());
  EXPECT_EQ(Sql("SELECT _ReconciledDate FROM Accounts"), "2026-12-13");
  EXPECT_EQ(Sql("SELECT _UnReconciledTransactions FROM Accounts"), "114.95");  // 15 + 99.95
  // The stored balance must equal the first figure of SumTotals, the text before its first space.
  EXPECT_EQ(Sql("SELECT _Balance FROM Accounts"), SumTotals("Current").substr(0, SumTotals("Current").find(' ')));

  // Two repeats due: the program offers them at start and books them.
  Exec("INSERT INTO Repeats (_fkAccounts, _Name, _Frequency, _DateNextDue, _Expenditure) VALUES (1, 'Rent', "
       "'MONTHLY', DATE '2026-12-01', 950)");
  Exec("INSERT INTO Repeats (_fkAccounts, _Name, _Frequency, _DateNextDue, _Income) VALUES (1, 'Salary', "
       "'MONTHLY', DATE '2026-12-13', 2450)");
  tbl->Repeats.Refresh();
  // The handler takes the repeat list opened at start-up, applies both repeats, checks the list is
  // empty and exits.
  dialogs_.Then([](TPopupDialog& d) {
    auto& list = dynamic_cast<TRepeatListForm&>(d);
    EXPECT_EQ(list.TransactionList()->DataRowCount(), 2);
    list.ApplyAll()->click();
    EXPECT_EQ(list.TransactionList()->DataRowCount(), 0);
    list.Exit()->click();
  });
  MakeForm();
  // Zero pending means the start-up list was the dialog the handler took.
  EXPECT_EQ(dialogs_.Pending(), 0);
  EXPECT_EQ(Count("_Name LIKE '% (Repeat)'"), "2");
  const std::string sums = SumTotals("Current");
  EXPECT_EQ(Totals("Current"), sums);
  // Column 4 of the accounts grid shows the balance figure of the summed totals.
  EXPECT_EQ(Accounts().Cells(4, 1).toStdString(), sums.substr(0, sums.find(' ')));
  EXPECT_TRUE(answers_.Take().isEmpty());
}

}  // namespace
}  // namespace fyn
