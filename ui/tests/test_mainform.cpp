// The main window over a real data module in a temporary home folder, with
// a fixed clock, a fixed locale and the question seam answering.
#include "mainfixture.h"
#include "ui/repeatlist.h"
#include "widgets/datagrid.h"

namespace fyn {
namespace {

// ---- The window on an empty database

TEST_F(MainFormTest, AnEmptyDatabaseShowsOnlyHeadersAndEmptyFooters) {
  TMainForm& form = MakeForm();
  EXPECT_EQ(form.size(), QSize(900, 742));
  // Equal minimum and maximum sizes fix the window at 900 × 742.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  // The title carries the home folder followed by "/Info".
  EXPECT_EQ(form.windowTitle(), "Fynmoor   " + home_.path() + "/Info");
  EXPECT_EQ(Accounts().RowCount(), 2);  // header and footer
  EXPECT_EQ(Accounts().DataRowCount(), 0);
  EXPECT_EQ(Register().DataRowCount(), 0);
  // Footers stay empty rather than showing zero when there are no rows.
  for (int col : {kBalance, kUnreconciled}) EXPECT_EQ(Accounts().DisplayText(col, Accounts().FooterRow()), "");
  for (int col : {kIncome, kExpenditure}) EXPECT_EQ(Register().DisplayText(col, Register().FooterRow()), "");
  EXPECT_EQ(Headers(Accounts()), (QStringList{"Type", "Account", "Name", "Balance", "Unreconciled"}));
  EXPECT_EQ(Headers(Register()),
            (QStringList{"Date", "Analysis", "Reference", "Name", "Income", "Expenditure"}));
  EXPECT_TRUE(answers_.Take().isEmpty());
  // The invariant report is printed when it is not empty.
  EXPECT_TRUE(tbl->VerifyInvariants().empty()) << tbl->VerifyInvariants();
}

TEST_F(MainFormTest, EveryTransactionItemSaysThereIsNoAccount) {
  TMainForm& form = MakeForm();
  QList<QMenu*> menus = {SubMenu(form.TransactionsMenu(), "Transaction"),
                         SubMenu(form.TransactionsMenu(), "Charges && Interest"),
                         SubMenu(form.AccountsPopup(), "Transactions"),
                         SubMenu(form.AccountsPopup(), "Charges && Interest"),
                         SubMenu(form.RegisterPopup(), "Transactions"),
                         SubMenu(form.RegisterPopup(), "Charges && Interest")};
  int items = 0;
  for (QMenu* menu : menus) {
    ASSERT_NE(menu, nullptr);
    // Separators are skipped. Every other item is enabled, yet on an empty database it asks
    // exactly one error question with a single OK button.
    for (QAction* item : menu->actions()) {
      if (item->isSeparator()) continue;
      SCOPED_TRACE(item->text().toStdString());
      EXPECT_TRUE(item->isEnabled());
      item->trigger();
      const QList<TQuestion> asked = answers_.Take();
      ASSERT_EQ(asked.size(), 1);
      EXPECT_EQ(asked[0].title, "Unable to execute");
      EXPECT_EQ(asked[0].content, "There is no account defined");
      EXPECT_EQ(asked[0].buttons, QList<int>{qr::OK});
      EXPECT_EQ(asked[0].icon, TQuestionIcon::Error);
      ++items;
    }
  }
  // Nine and two from the main menu, eight and two from the accounts popup, and ten and two from
  // the register popup. In the register popup, Alter Transaction joins the nine kinds past the
  // separator. That makes 33 items.
  EXPECT_EQ(items, 9 + 2 + 8 + 2 + 10 + 2);
  // "Show detail" and a double-click in the register need an account too.
  Item(form.RegisterPopup(), "Show detail")->trigger();
  EXPECT_EQ(answers_.Take().value(0).content, "There is no account defined");
}

TEST_F(MainFormTest, MenusCarryEveryCaptionAndEveryCommandIsEnabled) {
  TMainForm& form = MakeForm();
  QStringList bar;
  for (QAction* a : form.menuBar()->actions()) bar.append(a->text());
  EXPECT_EQ(bar, (QStringList{"&File", "Accounts", "&Transactions", "Repeating", "Reports", "Theme"}));
  const QStringList types = {"Bank Account", "Savings Account", "CASH", "Credit Card", "Store Card", "Club Book", "Loan"};
  const QStringList themes = {"Blue", "Silver(2007)", "Olive", "Classic", "Luna", "Obsidian", "WindowsXP"};
  // Captions gives "-" for a separator and adds ">" to a submenu's caption. In Qt captions, "&&"
  // is a literal ampersand.
  struct Case {
    QMenu* menu;
    QStringList captions;
  } cases[] = {
      {BarMenu(form, "&File"), {"Analysis Codes", "Back up\u2026", "Restore\u2026", "E&xit"}},
      {BarMenu(form, "Accounts"), {"View", "Edit", "New>", "Actions>"}},
      {SubMenu(BarMenu(form, "Accounts"), "New"), types},
      {SubMenu(BarMenu(form, "Accounts"), "Actions"), {"Reconcile", "Calculate balances", "Delete"}},
      {form.TransactionsMenu(), {"Transaction>", "Charges && Interest>", "Delete"}},
      {SubMenu(form.TransactionsMenu(), "Transaction"),
       {"Cheque", "ATM", "Withdrawal", "Deposit", "Purchase", "Payment", "Refund", "Adjustment", "Transfer"}},
      {SubMenu(form.TransactionsMenu(), "Charges && Interest"), {"Charges", "Interest"}},
      {BarMenu(form, "Repeating"), {"Listing", "Make a repeat transaction>"}},
      {SubMenu(BarMenu(form, "Repeating"), "Make a repeat transaction"), {"Use current transaction", "New"}},
      {BarMenu(form, "Reports"), {"Account List", "Transaction List", "User"}},
      {BarMenu(form, "Theme"), {"Main Form>", "Sub Forms>"}},
      {SubMenu(BarMenu(form, "Theme"), "Main Form"), themes},
      {SubMenu(BarMenu(form, "Theme"), "Sub Forms"), themes},
      {form.AccountsPopup(), {"Transactions>", "Charges && Interest>", "View", "Edit", "New account>", "Actions>"}},
      {SubMenu(form.AccountsPopup(), "Transactions"),
       {"Cheque", "ATM", "Withdrawal", "Deposit", "Payment", "Purchase", "Adjustment", "Transfer"}},
      {SubMenu(form.AccountsPopup(), "New account"), types},
      {SubMenu(form.AccountsPopup(), "Actions"), {"Reconcile", "Recalculate balance", "Delete"}},
      {form.RegisterPopup(),
       {"Transactions>", "Charges && Interest>", "Show detail", "-", "Make into repeat transaction", "-",
        "Delete transaction"}},
      {SubMenu(form.RegisterPopup(), "Transactions"),
       {"Cheque", "ATM", "Withdrawal", "Deposit", "Purchase", "Payment", "Refund", "Adjustment", "Transfer", "-",
        "Alter Transaction"}},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.menu, nullptr);
    EXPECT_EQ(Captions(c.menu), c.captions);
  }
  // The book-keeping commands are there, every one enabled.
  struct Command {
    QMenu* menu;
    QString caption;
  };
  // Each command is looked up by caption in its menu and must exist and be enabled.
  const Command here[] = {{BarMenu(form, "&File"), "Analysis Codes"},
                        {BarMenu(form, "Reports"), "User"},
                        {SubMenu(BarMenu(form, "Accounts"), "Actions"), "Reconcile"},
                        {BarMenu(form, "Repeating"), "Listing"},
                        {SubMenu(BarMenu(form, "Repeating"), "Make a repeat transaction"), "Use current transaction"},
                        {SubMenu(BarMenu(form, "Repeating"), "Make a repeat transaction"), "New"},
                        {form.RegisterPopup(), "Make into repeat transaction"},
                        {BarMenu(form, "Accounts"), "View"},
                        {BarMenu(form, "Accounts"), "Edit"},
                        {SubMenu(BarMenu(form, "Accounts"), "Actions"), "Delete"},
                        {form.TransactionsMenu(), "Delete"},
                        {form.AccountsPopup(), "View"},
                        {form.AccountsPopup(), "Edit"},
                        {form.RegisterPopup(), "Delete transaction"}};
  for (const Command& l : here) {
    QAction* item = Item(l.menu, l.caption);
    ASSERT_NE(item, nullptr) << l.caption.toStdString();
    EXPECT_TRUE(item->isEnabled()) << l.caption.toStdString();
  }
  // Both new-account submenus hold every account type, each enabled and carrying tag 1.
  for (QMenu* m : {SubMenu(BarMenu(form, "Accounts"), "New"), SubMenu(form.AccountsPopup(), "New account")}) {
    for (QAction* a : m->actions()) {
      EXPECT_TRUE(a->isEnabled());
      EXPECT_EQ(MenuTag(a), 1);
    }
  }
  EXPECT_EQ(MenuTag(Item(SubMenu(BarMenu(form, "Repeating"), "Make a repeat transaction"), "New")), 1);
  for (const char* caption : {"Account List", "Transaction List"})
    EXPECT_TRUE(Item(BarMenu(form, "Reports"), caption)->isEnabled());
  EXPECT_TRUE(Item(BarMenu(form, "&File"), "E&xit")->isEnabled());
}

// ---- Accounts, register, totals

TEST_F(MainFormTest, AccountsAreSortedByNameAndTheFirstOnesRegisterIsShown) {
  AddSampleBook();
  MakeForm();
  QStringList names;
  for (int r = 1; r <= Accounts().DataRowCount(); ++r) names.append(Accounts().Cells(kName, r));
  // Data rows run in name order, and the name column is the sort column.
  EXPECT_EQ(names, (QStringList{"Car loan", "Main", "Rainy day", "Visa"}));
  EXPECT_EQ(Accounts().SortColumn(), kName);
  // Columns 0 and 6 are hidden.
  EXPECT_TRUE(Accounts().IsHiddenColumn(0));
  EXPECT_TRUE(Accounts().IsHiddenColumn(6));
  EXPECT_EQ(Accounts().Row(), 1);
  EXPECT_EQ(tbl->Accounts_Name->AsString(), "Car loan");
  // The first account by name, the loan, is current, and its register shows only its opening
  // balance under loan headers.
  EXPECT_EQ(RegisterColumn(kPayee), QStringList{"Opening Balance"});
  EXPECT_EQ(Headers(Register()), (QStringList{"Date", "Analysis", "Reference", "Name", "Repayments", "Loan"}));
  // The grand totals: the balances' sum is negative, the unreconciled sum not.
  EXPECT_EQ(Accounts().DisplayText(kBalance, Accounts().FooterRow()),
            "<P align=\"right\"><B><FONT color=\"#FF0000\">(\u00a35,293.02)</FONT></B></P>");
  // The grand balance is negative, so it is red, bold and in parentheses. The positive
  // unreconciled sum is plain.
  EXPECT_EQ(Accounts().DisplayText(kUnreconciled, Accounts().FooterRow()), "\u00a32,517.50");
}

TEST_F(MainFormTest, SelectingAnAccountFiltersTheRegisterAndWritesItsTotals) {
  AddSampleBook();
  MakeForm();
  ClickAccount("Main");
  EXPECT_EQ(tbl->Accounts_AccNo->AsString(), "1234");
  // Clicking an account filters the register by that account's key.
  EXPECT_EQ(tbl->Transactions.Filter(), "_fkAccounts = 1");
  EXPECT_TRUE(tbl->Transactions.Filtered());
  EXPECT_EQ(RegisterColumn(kPayee), (QStringList{"Council tax", "Salary", "Window cleaner"}));  // newest first
  EXPECT_EQ(RegisterColumn(kDate), (QStringList{"01/12/2026", "28/11/2026", "21/11/2026"}));
  EXPECT_EQ(Register().DisplayText(kIncome, Register().FooterRow()), "\u00a32,450.00");
  EXPECT_EQ(Register().DisplayText(kExpenditure, Register().FooterRow()), "\u00a3157.00");
  // The totals query is left closed with no SQL, so nothing carries over to the next use.
  EXPECT_EQ(tbl->GenQry.SQL().Count(), 0);
  EXPECT_FALSE(tbl->GenQry.Active());
  ClickAccount("Rainy day");
  // An account with no rows shows an empty register with blank footers.
  EXPECT_EQ(Register().DataRowCount(), 0);
  EXPECT_EQ(Register().DisplayText(kIncome, Register().FooterRow()), "");
  EXPECT_EQ(Register().DisplayText(kExpenditure, Register().FooterRow()), "");
}

TEST_F(MainFormTest, AmountsShowAsMoneyCellsRedInParenthesesAndZeroAsNothing) {
  AddSampleBook();
  MakeForm();
  // Positive amounts are only right-aligned, negatives are red, bold and in parentheses, and zero
  // shows nothing.
  struct Case {
    const char* account;
    int col;
    const char* shown;
  } cases[] = {
      {"Visa", kBalance, "<P align=\"right\"><B><FONT color=\"#FF0000\">(\u00a312.50)</FONT></B></P>"},
      {"Visa", kUnreconciled, "<P align=\"right\">\u00a312.50</P>"},
      {"Rainy day", kBalance, ""},
      {"Rainy day", kUnreconciled, ""},
      {"Main", kBalance, "<P align=\"right\">\u00a32,069.48</P>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Accounts().DisplayText(c.col, AccountRow(c.account)), QString::fromUtf8(c.shown)) << c.account;
  }
  ClickAccount("Car loan");
  // The loan's opening row sits in the income column as a negative, and the footer repeats it.
  EXPECT_EQ(Register().DisplayText(kIncome, 1),
            "<P align=\"right\"><B><FONT color=\"#FF0000\">(\u00a37,350.00)</FONT></B></P>");
  EXPECT_EQ(Register().DisplayText(kExpenditure, 1), "");
  EXPECT_EQ(Register().DisplayText(kIncome, Register().FooterRow()),
            "<P align=\"right\"><B><FONT color=\"#FF0000\">(\u00a37,350.00)</FONT></B></P>");
  // Header cells keep their text.
  EXPECT_EQ(Accounts().DisplayText(kBalance, 0), "Balance");
}

// Cases end on Main again, so switching back must restore the bank headers.
TEST_F(MainFormTest, ColumnHeadersFollowTheKindOfTheSelectedAccount) {
  AddSampleBook();
  AddAccount("WALLET", "Wallet", "CASH");
  MakeForm();
  struct Case {
    const char* account;
    QStringList headers;  // columns 3, 5 and 6
    const char* kind;
  } cases[] = {
      {"Main", {"Cheque No.", "Income", "Expenditure"}, "BANK"},
      {"Car loan", {"Reference", "Repayments", "Loan"}, "LOAN"},
      {"Visa", {"Reference", "Payments", "Purchases"}, "CREDIT"},
      {"Rainy day", {"Reference", "Income", "Expenditure"}, "SAVINGS"},
      {"Wallet", {"Reference", "Income", "Expenditure"}, "CASH"},
      {"Main", {"Cheque No.", "Income", "Expenditure"}, "BANK"},
  };
  for (const Case& c : cases) {
    ClickAccount(c.account);
    EXPECT_EQ((QStringList{Register().Cells(kReference, 0), Register().Cells(kIncome, 0),
                           Register().Cells(kExpenditure, 0)}),
              c.headers)
        << c.account;
    EXPECT_EQ(form_->AccountKind(), c.kind);
  }
}

TEST_F(MainFormTest, TransactionItemsAreShownByAccountKind) {
  AddSampleBook();
  AddAccount("WALLET", "Wallet", "CASH");
  AddAccount("JL-55", "Store", "Store Card");
  TMainForm& form = MakeForm();
  const QStringList items = {"Deposit", "Withdrawal", "ATM", "Cheque", "Purchase", "Refund", "Payment"};
  struct Case {
    const char* account;
    QStringList shown;
  } cases[] = {
      {"Main", {"Deposit", "Withdrawal", "ATM", "Cheque"}},
      {"Rainy day", {"Deposit", "Withdrawal", "ATM", "Cheque"}},
      {"Wallet", {"Deposit", "Withdrawal"}},
      {"Car loan", {"Payment"}},
      {"Visa", {"Purchase", "Refund", "Payment"}},
      {"Store", {"Purchase", "Refund", "Payment"}},
  };
  QMenu* main_menu = SubMenu(form.TransactionsMenu(), "Transaction");
  QMenu* register_menu = SubMenu(form.RegisterPopup(), "Transactions");
  QMenu* accounts_menu = SubMenu(form.AccountsPopup(), "Transactions");
  for (const Case& c : cases) {
    ClickAccount(c.account);
    // The menus decide as they open.
    emit form.TransactionsMenu()->aboutToShow();
    emit form.RegisterPopup()->aboutToShow();
    for (const QString& caption : items) {
      const bool shown = c.shown.contains(caption);
      EXPECT_EQ(Item(main_menu, caption)->isVisible(), shown) << c.account << " " << caption.toStdString();
      EXPECT_EQ(Item(register_menu, caption)->isVisible(), shown) << c.account << " " << caption.toStdString();
    }
    // Adjustment and Transfer are visible for every kind.
    for (const char* always : {"Adjustment", "Transfer"}) {
      EXPECT_TRUE(Item(main_menu, always)->isVisible());
      EXPECT_TRUE(Item(register_menu, always)->isVisible());
    }
    // The accounts popup's Transactions submenu keeps every item visible whatever the kind.
    for (QAction* a : accounts_menu->actions()) EXPECT_TRUE(a->isVisible()) << a->text().toStdString();
  }
}

TEST_F(MainFormTest, DateHeaderSwitchesOrderThroughTheIndexAndOtherColumnsDoNot) {
  AddSampleBook();
  MakeForm();
  ClickAccount("Main");
  const QStringList newest = {"01/12/2026", "28/11/2026", "21/11/2026"};
  const QStringList oldest = {"21/11/2026", "28/11/2026", "01/12/2026"};
  // The first click on Date switches to the UpDate index and shows the oldest row first.
  ClickHeader(Register(), kDate);
  EXPECT_EQ(tbl->Transactions.IndexName(), "UpDate");
  EXPECT_EQ(RegisterColumn(kDate), oldest);
  EXPECT_EQ(Register().SortColumn(), kDate);
  EXPECT_EQ(Register().SortDirection(), TSortDirection::Ascending);
  ClickHeader(Register(), kDate);
  EXPECT_EQ(tbl->Transactions.IndexName(), "DownDate");
  EXPECT_EQ(RegisterColumn(kDate), newest);
  EXPECT_EQ(Register().SortDirection(), TSortDirection::Descending);
  // Reference, Income and Expenditure have no index, so clicking them changes neither the index
  // nor the sort column.
  for (int col : {kReference, kIncome, kExpenditure}) {
    ClickHeader(Register(), col);
    EXPECT_EQ(tbl->Transactions.IndexName(), "DownDate") << col;
    EXPECT_EQ(Register().SortColumn(), kDate);
    EXPECT_EQ(RegisterColumn(kDate), newest);
  }
  // Name and Analysis have indexes of their own.
  ClickHeader(Register(), kPayee);
  EXPECT_EQ(tbl->Transactions.IndexName(), "Name");
  EXPECT_EQ(RegisterColumn(kPayee), (QStringList{"Council tax", "Salary", "Window cleaner"}));
  EXPECT_EQ(Register().SortColumn(), kPayee);
  EXPECT_EQ(Register().SortDirection(), TSortDirection::Ascending);
  ClickHeader(Register(), kAnalysis);
  EXPECT_EQ(tbl->Transactions.IndexName(), "Analysis");
  ClickHeader(Register(), kDate);  // from an ascending indicator: newest first
  EXPECT_EQ(tbl->Transactions.IndexName(), "DownDate");
  EXPECT_EQ(RegisterColumn(kDate), newest);
}

TEST_F(MainFormTest, SortingTheAccountsListKeepsRegisterAndHeadersWithTheSelectedRow) {
  AddSampleBook();
  MakeForm();
  ClickAccount("Main");  // row 2 in name order
  ASSERT_EQ(Accounts().Row(), 2);
  // Account numbers sort as text, so "CAR-2021" comes after the digits.
  ClickHeader(Accounts(), kAccNo);  // account numbers as text: "1234" "4929" "8802" "CAR-2021"
  QStringList numbers;
  for (int r = 1; r <= Accounts().DataRowCount(); ++r) numbers.append(Accounts().Cells(kAccNo, r));
  EXPECT_EQ(numbers, (QStringList{"1234", "4929", "8802", "CAR-2021"}));
  // Row 2 is now the credit card: it is the current account, its register
  // and its headers are shown.
  EXPECT_EQ(Accounts().Row(), 2);
  EXPECT_EQ(tbl->Accounts_Name->AsString(), "Visa");
  EXPECT_EQ(RegisterColumn(kPayee), QStringList{"Book shop"});
  EXPECT_EQ(Register().Cells(kIncome, 0), "Payments");
  EXPECT_EQ(tbl->Accounts.IndexName(), "Type");  // the table was not sorted
}

TEST_F(MainFormTest, NamesThatLookLikeMarkupShowAsTyped) {
  AddAccount("1", "<Unknown> & co", "Bank Account");
  AddTransaction(1, "2026-12-01", "<b>Shop</b>", "5.00", "NULL");
  MakeForm();
  // Markup characters are escaped for display, so the plain text matches what was typed.
  EXPECT_EQ(HtmlToPlainText(Accounts().DisplayText(kName, 1)), "<Unknown> & co");
  EXPECT_EQ(HtmlToPlainText(Register().DisplayText(kPayee, 1)), "<b>Shop</b>");
}

// ---- Windows opened for the selected account

TEST_F(MainFormTest, OpenAccountDialogSetsTheModeAndRefreshesAfterwards) {
  AddSampleBook();
  TMainForm& form = MakeForm();
  ClickAccount("Main");
  QString seen_mode;
  form.SetWindowFactory(TAccountWindow::Deposit, [&](QWidget* owner) {
    return std::make_unique<TStandInDialog>(
        owner,
        [&] {
          // What a deposit window does: a new row for the current account.
          seen_mode = DialogMode;
          tbl->Transactions.Append();
          tbl->Transactions_fkAccounts->SetAsInteger(tbl->Accounts_ID->AsInteger());
          tbl->Transactions_Date->SetAsDateTime({Day(2026, 12, 13), 0});
          tbl->Transactions_Name->SetAsString("Birthday money");
          tbl->Transactions_Income->SetAsMoney(TMoney::FromUnits(50));
          tbl->Transactions.Post();
          // Posting alone does not move the account's figures. ApplyTransactionToAccount carries
          // the 50 into them.
          tbl->ApplyTransactionToAccount();
        },
        QDialog::Accepted);
  });
  EXPECT_EQ(form.OpenAccountDialog(TAccountWindow::Deposit, "Deposit"), QDialog::Accepted);
  EXPECT_EQ(seen_mode, "Deposit");
  EXPECT_EQ(RegisterColumn(kPayee).value(0), "Birthday money");
  // Income footer: 2,450.00 + 50 = 2,500.00. Main's balance: 2,069.48 + 50 = 2,119.48.
  // Unreconciled: 2,517.50 + 50 = 2,567.50.
  EXPECT_EQ(Register().DisplayText(kIncome, Register().FooterRow()), "\u00a32,500.00");
  EXPECT_EQ(Accounts().DisplayText(kBalance, AccountRow("Main")), "<P align=\"right\">\u00a32,119.48</P>");
  EXPECT_EQ(Accounts().DisplayText(kUnreconciled, Accounts().FooterRow()), "\u00a32,567.50");
  EXPECT_TRUE(answers_.Take().isEmpty());
  // The menu item goes the same way.
  Item(SubMenu(form.TransactionsMenu(), "Transaction"), "Deposit")->trigger();
  // The menu item goes through the same factory and adds a second 50 row, so 3 + 2 = 5.
  EXPECT_EQ(Register().DataRowCount(), 5);
}

TEST_F(MainFormTest, AWindowOfALaterVersionIsAnnouncedNotPretended) {
  AddSampleBook();
  TMainForm& form = MakeForm();
  ClickAccount("Main");
  const int rows = Register().DataRowCount();
  DialogMode = QStringLiteral("before");
  // A null factory marks the window absent. Each command then asks one information question and
  // opens nothing.
  form.SetWindowFactory(TAccountWindow::Cheque, nullptr);
  form.SetWindowFactory(TAccountWindow::Transfer, nullptr);
  form.SetWindowFactory(TAccountWindow::Adjustment, nullptr);
  Item(SubMenu(form.TransactionsMenu(), "Transaction"), "Cheque")->trigger();
  Item(SubMenu(form.TransactionsMenu(), "Transaction"), "Transfer")->trigger();
  // A double-click on a register row asks for the adjustment window, giving the third message.
  QTest::mouseDClick(Register().viewport(), Qt::LeftButton, {}, Register().CellRect(kPayee, 1).center());
  const QList<TQuestion> asked = answers_.Take();
  ASSERT_EQ(asked.size(), 3);
  EXPECT_EQ(asked[0].title, "Not available");
  EXPECT_EQ(asked[0].content, "The cheque window is not part of this version of Fynmoor.");
  EXPECT_EQ(asked[0].icon, TQuestionIcon::Information);
  EXPECT_EQ(asked[1].content, "The transfer window is not part of this version of Fynmoor.");
  EXPECT_EQ(asked[2].content, "The adjustment window is not part of this version of Fynmoor.");
  EXPECT_EQ(Register().DataRowCount(), rows);
  EXPECT_EQ(DialogMode, "before");  // untouched by an absent window
}

TEST_F(MainFormTest, RecalculateRecomputesTheSelectedAccountFromItsTransactions) {
  AddSampleBook();
  TMainForm& form = MakeForm();
  ClickAccount("Main");
  // The row is changed behind the grid, so only the recalculation can pick it up.
  Exec("UPDATE Transactions SET _Reconciled = TRUE WHERE _Name = 'Salary'");
  Item(SubMenu(form.AccountsPopup(), "Actions"), "Recalculate balance")->trigger();
  // Balance 2,450 − 157 = 2,293.00. Only the 157 expenditure remains unreconciled, and with Visa's
  // 12.50 the footer reaches 169.50.
  EXPECT_EQ(Accounts().Cells(kBalance, AccountRow("Main")), "2293.00");
  EXPECT_EQ(Accounts().Cells(kUnreconciled, AccountRow("Main")), "157.00");
  EXPECT_EQ(Accounts().DisplayText(kUnreconciled, Accounts().FooterRow()), "\u00a3169.50");
  EXPECT_EQ(tbl->Accounts_BalanceDate->AsDateTime().day, Day(2026, 12, 13));
  // After recalculating, the accounts table is back in browse state with today's balance date.
  EXPECT_EQ(tbl->Accounts.State(), TDataSetState::Browse);
}

TEST_F(MainFormTest, FirstActivationOpensTheRepeatListWhenRepeatsAreDue) {
  AddSampleBook();
  Exec("INSERT INTO Repeats (_fkAccounts, _Name, _Frequency, _DateNextDue, _Expenditure) VALUES "
       "(1, 'Rent', 'MONTHLY', DATE '2026-12-13', 950.00)");
  Exec("INSERT INTO Repeats (_fkAccounts, _Name, _Frequency, _DateNextDue, _Expenditure) VALUES "
       "(1, 'Gym', 'MONTHLY', DATE '2026-12-20', 30.00)");
  tbl->Repeats.Refresh();
  int due = -1;
  // The handler records how many repeats were listed, then rejects the list.
  dialogs_.Then([&](TPopupDialog& d) {
    due = dynamic_cast<TRepeatListForm&>(d).TransactionList()->DataRowCount();
    d.reject();
  });
  TMainForm& form = MakeForm();
  answers_.Take();
  // The window was shown and activated: the list was opened for the due repeat.
  EXPECT_EQ(due, 1);
  EXPECT_EQ(dialogs_.Pending(), 0);
  form.FormActivate();  // a later activation opens nothing
  EXPECT_TRUE(answers_.Take().isEmpty());
  // The due-only filter is removed after the list closes, so both repeats are visible again.
  EXPECT_FALSE(tbl->Repeats.Filtered());
  EXPECT_EQ(tbl->Repeats.Filter(), "");
  EXPECT_EQ(tbl->Repeats.RecordCount(), 2);

  // A new window with a repeat list that books the due repeat.
  form_.reset();
  tbl->Accounts.Refresh();
  form_ = std::make_unique<TMainForm>();
  int listed = -1;
  form_->SetWindowFactory(TAccountWindow::RepeatList, [&](QWidget* owner) {
    return std::make_unique<TStandInDialog>(
        owner,
        [&] {
          listed = tbl->Repeats.RecordCount();
          Exec("INSERT INTO Transactions (_fkAccounts, _Date, _Name, _Expenditure) VALUES "
               "(1, DATE '2026-12-13', 'Rent', 950.00)");
          RepeatsApplied = true;
        },
        QDialog::Accepted);
  });
  form_->FormActivate();
  EXPECT_EQ(listed, 1);  // only the due one
  EXPECT_FALSE(RepeatsApplied);
  EXPECT_EQ(Accounts().Cells(kBalance, AccountRow("Main")), "1343.00");  // recomputed: 2450 - 157 - 950
  EXPECT_EQ(Accounts().Cells(kBalance, AccountRow("Visa")), "-12.50");
  EXPECT_EQ(Accounts().DisplayText(kBalance, Accounts().FooterRow()),
            "<P align=\"right\"><B><FONT color=\"#FF0000\">(\u00a36,019.50)</FONT></B></P>");
  EXPECT_FALSE(tbl->Repeats.Filtered());
  EXPECT_TRUE(answers_.Take().isEmpty());
}

// With no sample book, activating the window both by the window system and by hand opens the list
// once.
TEST_F(MainFormTest, ShownWindowOpensTheRepeatListOnceForDueRepeats) {
  Exec("INSERT INTO Repeats (_fkAccounts, _Name, _Frequency, _DateNextDue, _Expenditure) VALUES "
       "(1, 'Rent', 'MONTHLY', DATE '2026-12-01', 950.00)");
  tbl->Repeats.Refresh();
  QStringList shown;
  dialogs_.Then([&](TPopupDialog& d) { shown.append(d.objectName()); });
  TMainForm& form = MakeForm();
  form.activateWindow();
  QApplication::processEvents();
  form.FormActivate();
  EXPECT_EQ(shown, QStringList{"RepeatListForm"});
  EXPECT_TRUE(dialogs_.Unexpected().isEmpty());
  EXPECT_TRUE(answers_.Take().isEmpty());
}

// ---- Themes

TEST_F(MainFormTest, ThemesStartOliveAndBlueAndFollowTheMenuTags) {
  TMainForm& form = MakeForm();
  // The main window and the application styler start on different styles.
  EXPECT_EQ(form.Styler()->Style(), TStyle::Office2003Olive);
  EXPECT_EQ(tbl->AdvAppStyler1.Style(), TStyle::Office2003Blue);
  // The data module's styler and question box are the program's.
  EXPECT_EQ(TAppStyler::Current(), &tbl->AdvAppStyler1);
  EXPECT_EQ(&TQuestionBox::Current(), &tbl->AskQuestion);
  EXPECT_EQ(StyleOf(form.ListOfAccounts()), TStyle::Office2003Olive);
  const struct {
    const char* caption;
    TStyle style;
  } themes[] = {{"Blue", TStyle::Office2003Blue},       {"Silver(2007)", TStyle::Office2007Silver},
                {"Olive", TStyle::Office2003Olive},     {"Classic", TStyle::Office2003Classic},
                {"Luna", TStyle::Office2007Luna},       {"Obsidian", TStyle::Office2007Obsidian},
                {"WindowsXP", TStyle::WindowsXP}};
  QMenu* main_form = SubMenu(BarMenu(form, "Theme"), "Main Form");
  QMenu* sub_forms = SubMenu(BarMenu(form, "Theme"), "Sub Forms");
  for (const auto& t : themes) {
    // The Main Form menu changes only the main window's styler and checks the chosen item. The
    // application styler stays blue.
    Item(main_form, t.caption)->trigger();
    EXPECT_EQ(form.Styler()->Style(), t.style) << t.caption;
    EXPECT_TRUE(Item(main_form, t.caption)->isChecked());
    EXPECT_EQ(tbl->AdvAppStyler1.Style(), TStyle::Office2003Blue);
  }
  // The Sub Forms menu changes only the application styler. The main window keeps WindowsXP, the
  // last style set on it.
  Item(sub_forms, "Obsidian")->trigger();
  EXPECT_EQ(tbl->AdvAppStyler1.Style(), TStyle::Office2007Obsidian);
  EXPECT_EQ(form.Styler()->Style(), TStyle::WindowsXP);
  // A dialog follows the application styler.
  QDialog dialog(&form);
  // A styler made on a new dialog takes the application styler's current style.
  TFormStyler follows(&dialog);
  EXPECT_EQ(follows.Style(), TStyle::Office2007Obsidian);
  // A tag no theme has changes nothing.
  QAction stray(QStringLiteral("Stray"));
  stray.setData(1);
  // Both handlers are called directly with the stray action.
  form.ChangeMainTheme(&stray);
  form.ChangeTheme(&stray);
  EXPECT_EQ(form.Styler()->Style(), TStyle::WindowsXP);
  EXPECT_EQ(tbl->AdvAppStyler1.Style(), TStyle::Office2007Obsidian);
}

// ---- Printing

class PrintingTest : public MainFormTest {
 protected:
  QString PdfPath() const { return home_.filePath("printout.pdf"); }
  // The PDF written under the temporary home is read back as text lines per page. A failed open is
  // reported, and the test goes on with whatever was read.
  std::vector<QStringList> PrintedPages() {
    QFile file(PdfPath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return testing::PdfPageLines(file.readAll());
  }
};

TEST_F(PrintingTest, TheRegisterPrintsWithTheAccountInItsTitleAndThePrintingTime) {
  AddSampleBook();
  TMainForm& form = MakeForm();
  ClickAccount("Main");
  // While the setup object lives, printing goes to the PDF, and SetUps counts the printer setups
  // asked.
  TPdfPrinterSetup setup(PdfPath());
  Item(BarMenu(form, "Reports"), "Transaction List")->trigger();
  EXPECT_EQ(setup.SetUps(), 1);
  EXPECT_EQ(setup.LastDocument(), "List of Transactions for Account: 1234 Main");
  const std::vector<QStringList> pages = PrintedPages();
  ASSERT_EQ(pages.size(), 1u);
  const QStringList& lines = pages[0];
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[0], "List of Transactions for Account: 1234 Main");
  // The printing time comes from the fixed clock.
  EXPECT_EQ(lines[1], "Printed: 13/12/2026 10:30:00");
  EXPECT_TRUE(lines.contains("Date | Analysis | Cheque No. | Name | Income | Expenditure")) << lines.join("\n").toStdString();
  const QString all = lines.join('\n');
  for (const char* text : {"Council tax", "Salary", "Window cleaner", "\u00a32,450.00", "\u00a3157.00"})
    EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text << "\n" << all.toStdString();
  // The last line holds the date and the page count, one of one.
  EXPECT_EQ(lines.last(), "13/12/2026 | 1/1");
  EXPECT_FALSE(all.contains("Book shop"));  // another account's row
  // The register prints in landscape with a header of 50.
  const TGridPrintSettings& settings = form.TransactionList()->PrintSettings();
  EXPECT_EQ(settings.orientation, QPageLayout::Landscape);
  EXPECT_EQ(settings.header_size, 50);
}

TEST_F(PrintingTest, TheAccountsListPrintsAndACancelledSetUpPrintsNothing) {
  AddSampleBook();
  TMainForm& form = MakeForm();
  {
    // A setup that is cancelled is still counted, but no file is written.
    TPdfPrinterSetup cancelled(PdfPath(), false);
    Item(BarMenu(form, "Reports"), "Account List")->trigger();
    EXPECT_EQ(cancelled.SetUps(), 1);
    EXPECT_FALSE(QFile::exists(PdfPath()));
  }
  TPdfPrinterSetup setup(PdfPath());
  Item(BarMenu(form, "Reports"), "Account List")->trigger();
  const std::vector<QStringList> pages = PrintedPages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].value(0), "List of Accounts");
  EXPECT_EQ(pages[0].value(1), "Printed: 13/12/2026 10:30:00");
  const QString all = pages[0].join('\n');
  // Negative balances print in parentheses, as on screen.
  for (const char* text : {"Car loan", "Main", "Rainy day", "Visa", "(\u00a37,350.00)", "(\u00a35,293.02)"})
    EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text << "\n" << all.toStdString();
  // Name order, as on screen.
  EXPECT_LT(all.indexOf("Car loan"), all.indexOf("Visa"));
}

// ---- Shared headings

TEST_F(MainFormTest, AccountHeadingAndBalanceLabels) {
  AddAccount("12-34", "Tom & <Jerry>", "Bank Account");
  tbl->Accounts.Refresh();
  tbl->Accounts.First();
  THtmlLabel label;
  tbl->ShowAccountHeading(label, "Deposit");
  // The heading has three lines: the title, the account number, and the escaped name.
  EXPECT_EQ(label.HtmlText(),
            (QStringList{"<FONT  size=\"16\" face=\"BankGothic Md BT\"><P align = \"left\">Deposit</FONT></P>",
                         "<P align = \"right\"><FONT  size=\"12\" face=\"BankGothic Md BT\">Account:  12-34</FONT>",
                         "  <FONT  size=\"16\" face=\"BankGothic Md BT\">Tom &amp; &lt;Jerry&gt;</FONT></P>"}));
  // From these cases, TMoney counts ten-thousandths: FromUnits(1234) plus 5000 is 1,234.50, and
  // −125000 is −12.50.
  ShowBalance(label, TMoney::FromUnits(1234) + TMoney{5000});
  EXPECT_EQ(label.HtmlText(),
            QStringList{"<FONT  size=\"9\" face=\"BankGothic Md BT\"><P align = \"right\"><b>B</b>alance: "
                        "\u00a31,234.50</P></FONT>"});
  ShowBalance(label, TMoney{-125000});
  EXPECT_EQ(label.HtmlText(),
            QStringList{"<FONT color=\"#FF0000\" size=\"9\" face=\"BankGothic Md BT\"><P align = \"right\">"
                        "<b>B</b>alance: (\u00a312.50)</P></FONT>"});
  // Zero shows £0.00 here, unlike the grids, which show nothing.
  ShowBalance(label, TMoney{});
  EXPECT_TRUE(label.HtmlText().value(0).contains("alance: \u00a30.00</P>"));
}

// ---- A register of 100,000 transactions

// The rows are loaded once for the suite, straight through the engine's
// table manager (the table opened exclusively, so the rows are written when
// it closes): row n (0 .. 99,999) is "Row n", dated 1 January 1800 + n days.
// The table is the program's own with two storage options changed: it is
// not enciphered and its caches hold it whole. What the register reads does
// not depend on either; with the program's settings a debug build spends
// minutes deciphering and re-reading index pages to load it.
class LargeRegisterTest : public ::testing::Test {
 protected:
  static constexpr int kRows = 100000;

  // Runs once for all tests of this class. The home folder and data module are shared by them.
  static void SetUpTestSuite() {
    home_ = new QTemporaryDir;
    SetAppHome(home_->path().toStdString());
    std::vector<std::string> bank;
    // The definition is copied with ENCRYPTED dropped and both buffer sizes replaced. Every other
    // line is kept.
    for (const std::string& line : DefTransactionsLines()) {
      if (line == "ENCRYPTED") continue;
      if (line.rfind("MAX INDEX BUFFER SIZE", 0) == 0) {
        bank.push_back("MAX INDEX BUFFER SIZE 33554432");
      } else if (line.rfind("MAX ROW BUFFER SIZE", 0) == 0) {
        bank.push_back("MAX ROW BUFFER SIZE 33554432");
      } else {
        bank.push_back(line);
      }
    }
    {
      // A first data module is built on the altered lines and destroyed at the brace.
      // CreateDataModule then builds the shared one over the same home folder.
      Ttbl first;
      first.defTransactions.SetItems(bank);
      first.DataModuleCreate();
    }
    std::string failure;
    // A failure is collected rather than thrown, so the assertion can report its text.
    CreateDataModule([&](const std::exception& e) { failure = e.what(); });
    ASSERT_TRUE(failure.empty()) << failure;
    // The helper clears the query after each statement, leaving it closed and empty.
    auto exec = [](const std::string& sql) {
      tbl->GenQry.SQL().SetText(sql);
      tbl->GenQry.ExecSQL();
      tbl->GenQry.Close();
      tbl->GenQry.SQL().Clear();
    };
    const auto start = std::chrono::steady_clock::now();
    exec("INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES ('1234', 'Main', 'Bank Account')");
    exec("INSERT INTO Accounts (_AccNo, _Name, _Type) VALUES ('5678', 'Other', 'CASH')");
    // The dataset is closed so the table manager can open the table exclusively.
    tbl->Transactions.Close();
    auto& database = static_cast<znt::TZNTLocalDatabaseManager&>(tbl->FynDB.DatabaseManager());
    znt::TZNTTableManager& table = database.OpenTable("Transactions", true);
    const znt::TZNTValues shape = table.NewRow();
    // Column positions are looked up once from a template row and reused for every insert.
    const int account = shape.IndexOf("_fkAccounts"), date = shape.IndexOf("_Date"), name = shape.IndexOf("_Name"),
              income = shape.IndexOf("_Income");
    for (int n = 0; n < kRows; ++n) {
      znt::TZNTValues row = table.NewRow();
      row[account].SetInteger(1);
      // Row n is dated n days after the first day, so row 0 is the oldest.
      row[date].SetDate(Day(1800, 1, 1) + n);
      row[name].SetString("Row " + std::to_string(n));
      row[income].SetDecimal(10000);  // 1.00
      table.Insert(row);
    }
    database.CloseTable(table);
    // The dataset reopens only after CloseTable has written the rows.
    tbl->Transactions.Open();
    // The second account gets one row of its own for the switching check.
    exec("INSERT INTO Transactions (_fkAccounts, _Date, _Name, _Income) VALUES (2, DATE '2026-12-01', 'Cash', 5)");
    load_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tbl->Accounts.Refresh();
  }
  static void TearDownTestSuite() {
    DestroyDataModule();
    SetAppHome("");
    delete home_;
    home_ = nullptr;
  }
  // If suite set-up failed, every test stops here.
  void SetUp() override { ASSERT_NE(tbl, nullptr); }

  static QString DateOfRow(int n) { return DateText(Day(1800, 1, 1) + n); }

  static QTemporaryDir* home_;
  static double load_seconds_;
  TScopedFormatSettings locale_{Pounds()};
  TScriptedAnswerer answers_;
};

QTemporaryDir* LargeRegisterTest::home_ = nullptr;
double LargeRegisterTest::load_seconds_ = 0;

TEST_F(LargeRegisterTest, OpensScrollsAndResortsWithoutReadingAllRows) {
  std::fprintf(stderr, "[ info ] loading %d rows took %.1f s\n", kRows, load_seconds_);
  // The counter is reset before the window is built, so it counts only what opening reads.
  tbl->Transactions.ResetFetchCount();
  TMainForm form;
  form.show();
  QApplication::processEvents();
  TDataGrid& grid = *form.TransactionList();
  const int64_t opened = tbl->Transactions.FetchCount();
  ASSERT_EQ(tbl->Accounts_Name->AsString(), "Main");
  EXPECT_EQ(grid.DataRowCount(), kRows);
  // Grid row r shows n = kRows − r: row 1 is n = 99,999, the newest.
  EXPECT_EQ(grid.Cells(1, 1), DateOfRow(kRows - 1));  // newest first
  EXPECT_EQ(grid.Cells(4, 1), "Row 99999");
  EXPECT_LT(opened, 200) << "rows read to open the register";
  // The footer total is 100,000 rows × 1.00.
  EXPECT_EQ(grid.DisplayText(5, grid.FooterRow()), "\u00a3100,000.00");

  // Far down and back by the scroll bar, and to the end by the keyboard.
  tbl->Transactions.ResetFetchCount();
  // A scroll value of 50,000 puts the top row near 50,001, within one screenful.
  grid.verticalScrollBar()->setValue(50000);
  QApplication::processEvents();
  const int top = grid.TopRow();
  EXPECT_NEAR(top, 50001, grid.VisibleRowCount());
  EXPECT_EQ(grid.Cells(1, top), DateOfRow(kRows - top));
  grid.setFocus();
  // End moves to the last row, kRows, which holds n = 0, the oldest.
  QTest::keyClick(&grid, Qt::Key_End);
  QApplication::processEvents();
  EXPECT_EQ(grid.Row(), kRows);
  EXPECT_EQ(grid.Cells(1, kRows), DateOfRow(0));
  QTest::keyClick(&grid, Qt::Key_PageUp);
  QApplication::processEvents();
  EXPECT_LT(tbl->Transactions.FetchCount(), 200) << "rows read while scrolling";

  // Oldest first through the "UpDate" index, again without reading it all.
  tbl->Transactions.ResetFetchCount();
  // Clicking the Date header in row 0 switches to the ascending index, and the second click
  // switches back.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(1, 0).center());
  EXPECT_EQ(tbl->Transactions.IndexName(), "UpDate");
  grid.verticalScrollBar()->setValue(0);
  QApplication::processEvents();
  EXPECT_EQ(grid.Cells(1, 1), DateOfRow(0));
  EXPECT_EQ(grid.Cells(1, 2), DateOfRow(1));
  EXPECT_EQ(grid.DataRowCount(), kRows);
  EXPECT_LT(tbl->Transactions.FetchCount(), 200) << "rows read to sort again";
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(1, 0).center());
  EXPECT_EQ(tbl->Transactions.IndexName(), "DownDate");

  // The other account's register is its one row.
  QTest::mouseClick(form.ListOfAccounts()->viewport(), Qt::LeftButton, {}, form.ListOfAccounts()->CellRect(3, 2).center());
  EXPECT_EQ(tbl->Accounts_Name->AsString(), "Other");
  EXPECT_EQ(grid.DataRowCount(), 1);
  EXPECT_EQ(grid.Cells(4, 1), "Cash");
}

// ---- A start whose bootstrap failed

TEST(MainFormStart, AFailedBootstrapIsShownAndTheWindowStillOpens) {
  QTemporaryDir home;
  // A file where the database folder should be: CREATE DATABASE fails.
  QFile blocker(home.filePath("Info"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  SetAppHome(home.path().toStdString());
  TScriptedAnswerer answers;
  QStringList errors;
  // Bootstrap errors are collected, and the data module still exists afterwards.
  CreateDataModule([&](const std::exception& e) { errors.append(ExceptionMessage(e)); });
  ASSERT_NE(tbl, nullptr);
  EXPECT_EQ(errors.size(), 1);
  {
    TMainForm form;
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(form.ListOfAccounts()->DataRowCount(), 0);
    // Commands still answer instead of failing on the missing tables.
    Item(SubMenu(form.TransactionsMenu(), "Transaction"), "Deposit")->trigger();
    bool no_account = false;
    // Other questions may appear too, so the loop only looks for the no-account one.
    for (const TQuestion& q : answers.Take()) no_account |= q.content == "There is no account defined";
    EXPECT_TRUE(no_account);
  }
  // This test has no fixture, so it tears down the data module and home folder itself.
  DestroyDataModule();
  SetAppHome("");
}

}  // namespace
}  // namespace fyn
