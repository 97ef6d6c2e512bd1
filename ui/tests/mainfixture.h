// The fixture of the window tests: a real data module in a temporary home
// folder, a fixed clock (13 December 2026, 10:30), a British locale, the
// question seam answering, and helpers that read the main window's grids.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>

#include "app/tabledefs.h"
#include "app/tables.h"
#include "base/zntenv.h"
#include "data/datavalue.h"
#include "local/zntdbmgr.h"
#include "local/zntrow.h"
#include "pdftext.h"
#include "rtl/apppaths.h"
#include "rtl/formatsettings.h"
#include "ui/main.h"
#include "widgets/datagrid.h"
#include "widgets/formats.h"
#include "widgets/html.h"
#include "widgets/menus.h"
#include "widgets/popupdialog.h"
#include "widgets/printsetup.h"
#include "widgets/qtext.h"
#include "widgets/question.h"

namespace fyn {

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '{';
  for (const QString& s : l) *os << '"' << s.toStdString() << "\" ";
  *os << '}';
}

namespace {

constexpr int64_t kMsPerDay = 86400000;

inline int32_t Day(int y, int m, int d) { return EncodeDate(y, m, d); }

// 13 December 2026, 10:30:00.
inline int64_t Noon() { return int64_t{Day(2026, 12, 13)} * kMsPerDay + (10 * 3600 + 30 * 60) * 1000; }

inline TFormatSettings Pounds() {
  TFormatSettings s;
  s.currencyString = "\u00a3";
  s.shortDateFormat = "dd/mm/yyyy";
  s.longTimeFormat = "hh:nn:ss";
  return s;
}

// The register columns and the accounts columns the tests read.
enum { kType = 1, kAccNo = 2, kName = 3, kBalance = 4, kUnreconciled = 5 };
enum { kDate = 1, kAnalysis = 2, kReference = 3, kPayee = 4, kIncome = 5, kExpenditure = 6 };

inline QMenu* SubMenu(const QMenu* menu, const QString& caption) {
  for (QAction* a : menu->actions()) {
    if (a->menu() && a->text() == caption) return a->menu();
  }
  return nullptr;
}

inline QMenu* BarMenu(const QMainWindow& form, const QString& caption) {
  for (QAction* a : form.menuBar()->actions()) {
    if (a->menu() && a->text() == caption) return a->menu();
  }
  return nullptr;
}

inline QAction* Item(const QMenu* menu, const QString& caption) {
  for (QAction* a : menu->actions()) {
    if (!a->menu() && a->text() == caption) return a;
  }
  return nullptr;
}

// The captions of a menu in order, a sub-menu written "Caption>".
inline QStringList Captions(const QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) out.append(a->isSeparator() ? QStringLiteral("-") : a->text() + (a->menu() ? ">" : ""));
  return out;
}

// A stand-in for a window of a later version: it runs `work` as it shows
// and closes with `result`.
class TStandInDialog : public QDialog {
 public:
  TStandInDialog(QWidget* owner, std::function<void()> work, int result)
      : QDialog(owner), work_(std::move(work)), result_(result) {}
  int exec() override {
    if (work_) work_();
    return result_;
  }

 private:
  std::function<void()> work_;
  int result_;
};

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    SetAppHome(home_.path().toStdString());
    CreateDataModule([this](const std::exception& e) { startup_errors_.append(ExceptionMessage(e)); });
    ASSERT_NE(tbl, nullptr);
    ASSERT_TRUE(startup_errors_.isEmpty()) << startup_errors_.join("\n").toStdString();
  }
  void TearDown() override {
    form_.reset();
    DestroyDataModule();
    SetAppHome("");
  }

  // Runs a statement on the database; the tables see it at their next read.
  void Exec(const std::string& sql) {
    tbl->GenQry.SQL().SetText(sql);
    tbl->GenQry.ExecSQL();
    tbl->GenQry.Close();
    tbl->GenQry.SQL().Clear();
  }
  void AddAccount(const std::string& accno, const std::string& name, const std::string& type,
                  const std::string& balance = "NULL", const std::string& unreconciled = "NULL") {
    Exec("INSERT INTO Accounts (_AccNo, _Name, _Type, _Balance, _UnReconciledTransactions) VALUES ('" + accno +
         "', '" + name + "', '" + type + "', " + balance + ", " + unreconciled + ")");
  }
  void AddTransaction(int account, const std::string& date, const std::string& name, const std::string& income,
                      const std::string& expenditure, const std::string& reference = "NULL",
                      const std::string& analysis = "NULL") {
    Exec("INSERT INTO Transactions (_fkAccounts, _Date, _Name, _Income, _Expenditure, _Reference, _Analysis) "
         "VALUES (" +
         std::to_string(account) + ", DATE '" + date + "', '" + name + "', " + income + ", " + expenditure + ", " +
         reference + ", " + analysis + ")");
  }
  // Four accounts: a bank account with three transactions, a loan, a credit
  // card with a negative balance and a savings account at nothing.
  void AddSampleBook() {
    AddAccount("1234", "Main", "Bank Account", "2069.48", "2505.00");
    AddAccount("CAR-2021", "Car loan", "Loan", "-7350.00", "0");
    AddAccount("4929", "Visa", "Credit Card", "-12.50", "12.50");
    AddAccount("8802", "Rainy day", "Savings Account", "0.00", "0");
    AddTransaction(1, "2026-11-28", "Salary", "2450.00", "NULL", "NULL", "'SALARY'");
    AddTransaction(1, "2026-12-01", "Council tax", "NULL", "142.00", "'DD'", "'HOUSE'");
    AddTransaction(1, "2026-11-21", "Window cleaner", "NULL", "15.00", "'101'");
    AddTransaction(2, "2026-01-01", "Opening Balance", "-7350.00", "NULL");
    AddTransaction(3, "2026-12-02", "Book shop", "NULL", "12.50");
  }

  TMainForm& MakeForm() {
    tbl->Accounts.Refresh();
    tbl->Transactions.Refresh();
    form_ = std::make_unique<TMainForm>();
    form_->show();
    QApplication::processEvents();
    return *form_;
  }
  TDataGrid& Accounts() { return *form_->ListOfAccounts(); }
  TDataGrid& Register() { return *form_->TransactionList(); }
  // The data row of the accounts list showing the account named `name`.
  int AccountRow(const QString& name) {
    for (int r = 1; r <= Accounts().DataRowCount(); ++r) {
      if (Accounts().Cells(kName, r) == name) return r;
    }
    ADD_FAILURE() << "no account " << name.toStdString();
    return -1;
  }
  void ClickAccount(const QString& name) {
    const int row = AccountRow(name);
    QTest::mouseClick(Accounts().viewport(), Qt::LeftButton, {}, Accounts().CellRect(kName, row).center());
  }
  void ClickHeader(TDataGrid& grid, int col) {
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(col, 0).center());
  }
  QStringList RegisterColumn(int col) {
    QStringList out;
    for (int r = 1; r <= Register().DataRowCount(); ++r) out.append(Register().Cells(col, r));
    return out;
  }
  QStringList Headers(TDataGrid& grid) {
    QStringList out;
    for (int c = 1; c < grid.ColCount() - 1; ++c) out.append(grid.Cells(c, 0));
    return out;
  }

  QTemporaryDir home_;
  znt::TZNTFixedClock clock_{Noon()};
  TScopedFormatSettings locale_{Pounds()};
  TScriptedAnswerer answers_;
  // No window ever waits for a person: a dialog a test did not expect is
  // cancelled and listed in dialogs_.Unexpected().
  TScriptedDialogs dialogs_;
  QStringList startup_errors_;
  std::unique_ptr<TMainForm> form_;
};

}  // namespace
}  // namespace fyn
