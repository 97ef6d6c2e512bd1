// The fixture of the book-keeping window tests: the main window's fixture
// and helpers that read rows back through SQL and type into controls.
#pragma once

#include <QLabel>
#include <QLineEdit>

#include "components/zntcomps.h"
#include "components/zntdatasets.h"
#include "mainfixture.h"
#include "rtl/stringlist.h"
#include "widgets/accessible.h"
#include "widgets/buttons.h"
#include "widgets/combos.h"
#include "widgets/edits.h"

namespace fyn {
namespace {

class BookkeepingTest : public MainFormTest {
 protected:
  // The first column of the first row of `sql`, as text ("" for NULL).
  std::string Sql(const std::string& sql) {
    TGenQryScope scope(tbl->GenQry);
    tbl->GenQry.SQL().SetText(sql);
    tbl->GenQry.Open();
    return tbl->GenQry.Eof() ? std::string("(none)") : tbl->GenQry.Fields(0).AsString();
  }
  // Puts the data module on the account as the main window does.
  void UseAccount(const std::string& name) {
    tbl->Accounts.Refresh();
    ASSERT_TRUE(tbl->Accounts.Locate("_Name", {name}));
    tbl->Transactions.SetFilter("_fkAccounts = " + std::to_string(tbl->Accounts_ID->AsInteger()));
    tbl->Transactions.SetFiltered(true);
    tbl->Transactions.Refresh();
  }
  // Replaces the text of an edit as typed.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(edit, Qt::Key_Delete);
    } else {
      QTest::keyClicks(edit, text);
    }
  }
  static void Type(QComboBox* combo, const QString& text) { Type(combo->lineEdit(), text); }
  // The balance and unreconciled total of an account, from the table.
  std::string Totals(const std::string& name) {
    return Sql("SELECT _Balance FROM Accounts WHERE _Name = '" + name + "'") + " / " +
           Sql("SELECT _UnReconciledTransactions FROM Accounts WHERE _Name = '" + name + "'");
  }
  // What SUM over the table gives for the account.
  std::string SumTotals(const std::string& name) {
    const std::string id = Sql("SELECT _ID FROM Accounts WHERE _Name = '" + name + "'");
    return Sql("SELECT SUM(COALESCE(_Income,0)) - SUM(COALESCE(_Expenditure,0)) FROM Transactions WHERE "
               "_fkAccounts = " + id) +
           " / " +
           Sql("SELECT SUM(ABS(COALESCE(_Income,0))) + SUM(ABS(COALESCE(_Expenditure,0))) FROM Transactions "
               "WHERE _fkAccounts = " + id + " AND (_Reconciled IS NULL OR _Reconciled = FALSE)");
  }
  std::string Count(const std::string& where = "1=1") {
    return Sql("SELECT COUNT(*) FROM Transactions WHERE " + where);
  }
  // Makes the dialog for DialogMode `mode` on the current account.
  template <class TForm>
  std::unique_ptr<TForm> Open(const QString& mode) {
    DialogMode = mode;
    auto form = std::make_unique<TForm>(nullptr);
    form->show();
    return form;
  }
  // Another session that holds the Accounts row `id` (in edit), so that our
  // session's write of it fails after its retries.
  struct THeldAccount {
    znt::TZNTSession session;
    znt::TZNTDatabase db;
    znt::TZNTTable accounts;
    explicit THeldAccount(int64_t id) {
      ConfigureSession(session, "Other");
      db.SetDatabaseName("OtherDB");
      db.SetDatabase(kDatabaseName);
      db.SetSessionName("Other");
      accounts.SetDatabaseName("OtherDB");
      accounts.SetSessionName("Other");
      accounts.SetTableName("Accounts");
      accounts.Open();
      EXPECT_TRUE(accounts.Locate("_ID", {id}));
      accounts.Edit();
    }
    void Release() {
      if (accounts.State() != TDataSetState::Browse) accounts.Cancel();
    }
    ~THeldAccount() {
      Release();
      accounts.Close();
    }
  };
  // The book the dialog tests start from: a bank account, a savings account
  // and a credit card.
  void AddSmallBook() {
    AddAccount("1", "Current", "Bank Account", "250.00", "0");
    AddAccount("2", "Savings", "Savings Account", "10.00", "0");
    AddAccount("3", "Card", "Credit Card", "-30.00", "30.00");
  }
};

}  // namespace
}  // namespace fyn
