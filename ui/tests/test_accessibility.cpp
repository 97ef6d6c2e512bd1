// The main window as a screen reader meets it: both lists read through Qt's
// accessibility interfaces only, as an assistive technology reads them
// over the desktop's accessibility bus.
#include <QAccessible>

#include "mainfixture.h"

namespace fyn {
namespace {

struct TReadTable {
  QAccessibleInterface* face = nullptr;
  QAccessibleTableInterface* table = nullptr;

  explicit TReadTable(QWidget* widget) : face(QAccessible::queryAccessibleInterface(widget)) {
    if (face) table = face->tableInterface();
  }
  QStringList Headers() const {
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c) out.append(table->columnDescription(c));
    return out;
  }
  QStringList Row(int row) const {
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c) {
      QAccessibleInterface* cell = table->cellAt(row, c);
      out.append(cell ? cell->text(QAccessible::Name) : QStringLiteral("(no cell)"));
    }
    return out;
  }
  // The table row whose cells include `text`, -1 when none does.
  int Find(const QString& text) const {
    for (int r = 0; r < table->rowCount(); ++r) {
      if (Row(r).contains(text)) return r;
    }
    return -1;
  }
};

using AccessibilityTest = MainFormTest;

TEST_F(AccessibilityTest, AScreenReaderReadsTheAccountsAndTheRegisterOfTheSelectedAccount) {
  AddSampleBook();
  MakeForm();
  TReadTable accounts(&Accounts());
  ASSERT_NE(accounts.table, nullptr);
  EXPECT_EQ(accounts.face->role(), QAccessible::Table);
  EXPECT_EQ(accounts.face->text(QAccessible::Name), "Accounts");
  EXPECT_EQ(accounts.Headers(), (QStringList{"Type", "Account", "Name", "Balance", "Unreconciled"}));
  EXPECT_EQ(accounts.table->rowCount(), 4 + 1);  // the accounts and the totals
  ASSERT_GE(accounts.Find("Main"), 0);
  EXPECT_EQ(accounts.Row(accounts.Find("Main")),
            (QStringList{"Bank Account", "1234", "Main", "\u00a32,069.48", "\u00a32,505.00"}));
  // Red parentheses are heard as a sign; a zero balance as nothing.
  EXPECT_EQ(accounts.Row(accounts.Find("Visa")),
            (QStringList{"Credit Card", "4929", "Visa", "-\u00a312.50", "\u00a312.50"}));
  EXPECT_EQ(accounts.Row(accounts.Find("Rainy day"))[3], "");
  EXPECT_EQ(accounts.Row(4), (QStringList{"", "", "", "-\u00a35,293.02", "\u00a32,517.50"}));
  QAccessibleInterface* balance = accounts.table->cellAt(accounts.Find("Main"), 3);
  EXPECT_EQ(balance->text(QAccessible::Description), "Balance");

  // Selecting the account through the table is the user's choice: the
  // register follows it.
  ASSERT_TRUE(accounts.table->selectRow(accounts.Find("Main")));
  EXPECT_EQ(accounts.table->selectedRows(), QList<int>{accounts.Find("Main")});
  Accounts().setFocus();
  QApplication::processEvents();
  QAccessibleInterface* focus = accounts.face->focusChild();
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->tableCellInterface()->rowIndex(), accounts.Find("Main"));

  TReadTable transactions(&Register());
  ASSERT_NE(transactions.table, nullptr);
  EXPECT_EQ(transactions.face->text(QAccessible::Name), "Transactions");
  EXPECT_EQ(transactions.Headers(),
            (QStringList{"Date", "Analysis", "Cheque No.", "Name", "Income", "Expenditure"}));
  EXPECT_EQ(transactions.table->rowCount(), 3 + 1);
  EXPECT_EQ(transactions.Row(0), (QStringList{"01/12/2026", "HOUSE", "DD", "Council tax", "", "\u00a3142.00"}));
  EXPECT_EQ(transactions.Row(3), (QStringList{"", "", "", "", "\u00a32,450.00", "\u00a3157.00"}));
  EXPECT_EQ(transactions.table->selectedRows(), QList<int>{0});
}

TEST_F(AccessibilityTest, TheKeyboardWalksTheListsAndEnterOpensWhatADoubleClickOpens) {
  AddSampleBook();
  TMainForm& form = MakeForm();
  ClickAccount("Main");
  Accounts().setFocus();
  QTest::keyClick(&Accounts(), Qt::Key_Down);
  // The next account by name is selected and its (empty) register shown.
  EXPECT_EQ(Accounts().Cells(kName, Accounts().Row()), "Rainy day");
  EXPECT_EQ(Register().DataRowCount(), 0);
  QTest::keyClick(&Accounts(), Qt::Key_Up);
  ASSERT_EQ(Register().DataRowCount(), 3);
  // Enter in the register does what a double-click does: "Show detail"
  // (here announced as a window this build lacks, which is all the test
  // needs to see that it was asked for).
  form.SetWindowFactory(TAccountWindow::Adjustment, nullptr);
  Register().setFocus();
  QTest::keyClick(&Register(), Qt::Key_Down);
  QTest::keyClick(&Register(), Qt::Key_Return);
  const QList<TQuestion> asked = answers_.Take();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].content, "The adjustment window is not part of this version of Fynmoor.");
  EXPECT_EQ(Register().Row(), 2);
}

}  // namespace
}  // namespace fyn
