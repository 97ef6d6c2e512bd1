// The main window: the list of accounts with their balances, the register
// of the selected account, their totals, sorting, the menus and the themes.
// Selecting an account moves the data module's Accounts table onto it and
// filters Transactions to it, so every window opened from here works on the
// current rows of `tbl`.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "widgets/styler.h"

class QAction;
class QActionGroup;
class QMenu;

namespace fyn {

class TDataGrid;
class THtmlLabel;
class TPopupMenu;

// ---- Shared with the dialogs for the whole run
// What the next dialog is to do: a transaction type ("Cheque", "Deposit",
// ...) or a mode ("Alter", "Show", "Reconcile", "New", "Copy"); empty for
// the reports window.
extern QString DialogMode;
// The account type handed to the account editor and the interest dialog.
extern QString DialogAccountType;
// The _ID of the destination account of the last transfer.
extern int TransferTarget;
// Set by the repeat list when it booked repeats.
extern bool RepeatsApplied;

// The windows the main window opens for the selected account. Each comes
// from a factory registered with SetWindowFactory; a window without one is
// not part of this version, and its command says so instead of acting.
enum class TAccountWindow {
  Cheque,
  ATM,
  Withdrawal,
  Deposit,
  Payment,
  Purchase,
  Refund,
  Adjustment,
  Charges,
  Transfer,
  RepeatList,
  Reconcile,
  Repeat,
  Reports,
};

// Makes a window as a modal dialog owned by `owner`.
using TWindowFactory = std::function<std::unique_ptr<QDialog>(QWidget* owner)>;

// The style a "Theme" menu item's tag selects: 0 Blue, 2 Silver (2007),
// 3 Olive, 4 Classic, 5 Luna, 6 Obsidian, 7 Windows XP; false for any other.
bool ThemeStyle(int tag, TStyle& style);

class TMainForm : public QMainWindow {
 public:
  // Builds the window and runs its creation handler (FormCreate); `tbl` must
  // exist. An error during creation is shown in the standard error box and
  // the window is still made, as far as it got.
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- Routines other windows and the commands use
  // Makes the account shown in row `row` of the accounts list the current
  // row of Accounts; false (Accounts left alone) for the header, the footer,
  // an empty row or an identifier that does not start with 1 to 9.
  bool SelectAccountRow(int row);
  // Filters Transactions to the current account, names register column 3
  // by the account's type and writes the register's totals.
  void FilterRegister();
  // The footers: income and expenditure of the current account's register;
  // balances and unreconciled totals of all accounts.
  void ShowRegisterTotals();
  void ShowGrandTotals();
  // Copies the current account's fields into the selected accounts row.
  void RefreshAccountRow();
  // Opens `window` for the selected account with DialogMode = `mode` and
  // answers its modal result; afterwards the register, the account's row
  // and the totals are refreshed. Without a selected account it shows
  // "There is no account defined" and answers 0; a window this version
  // lacks is announced and answers 0.
  int OpenAccountDialog(TAccountWindow window, const QString& mode);
  // Makes `window` for the selected account with DialogMode = `mode`, as
  // OpenAccountDialog does, without showing it: nullptr (after saying why)
  // without an account or a factory. For drawing a window into a picture.
  std::unique_ptr<QDialog> MakeAccountWindow(TAccountWindow window, const QString& mode);
  // Registers the factory of `window` (an empty one removes it).
  void SetWindowFactory(TAccountWindow window, TWindowFactory factory);

  // ---- Event handlers
  // Olive for this window and Blue for the dialogs, the lists' hidden
  // columns and first order, the grand totals, the first account's register
  // and the database folder in the caption.
  void FormCreate();
  // The first activation opens the repeat list when repeats are due; every
  // activation leaves Repeats unfiltered.
  void FormActivate();
  // Closing the main window ends the program; the script window goes.
  void FormClose();
  // The selected account becomes current, the register shows it, and the
  // amount headers follow a change of account type. Always allowed.
  void ListOfAccountsRowChanging(int old_row, int new_row, bool& allow);
  // Balances and unreconciled totals of the data rows as money cells; other
  // texts shown as typed.
  void ListOfAccountsGetDisplText(int col, int row, QString& text);
  // No account cell is edited in the list.
  void ListOfAccountsCanEditCell(int col, int row, bool& can_edit);
  // After the list sorted itself: the account now under the selection.
  void ListOfAccountsClickSort(int col);
  // Double-click on an account: the account editor.
  void ListOfAccountsDblClickCell(int col, int row);
  // Income and expenditure of the data rows as money cells; other texts
  // shown as typed.
  void TransactionListGetDisplText(int col, int row, QString& text);
  // A header click orders the register by switching the table's index; the
  // grid never sorts itself, and a column without an index changes nothing.
  void TransactionListCanSort(int col, bool& do_sort);
  // Openings of the "&Transactions" menu, the register's pop-up menu and its
  // "Transactions" sub-menu: the transaction items follow the account kind.
  void Transactions1Click();
  void AdvPopupMenu2Popup();
  void Transaction3Click();

  // ---- Commands
  // Each opens its transaction window for the selected account.
  void ChequeClick();
  void ATMClick();
  void WithdrawalClick();
  void DepositClick();
  void PaymentClick();
  void PurchaseClick();
  void Refund2Click();
  void AdjustmentClick();
  void ChargesClick();
  // The adjustment window for interest, told the account kind.
  void InterestClick();
  // The adjustment window showing the current transaction.
  void Showdetail1Click();
  // Opens the adjustment window on the current transaction, then
  // recalculates the account, whatever the window answered.
  void AlterTransaction1Click();
  // Recomputes the selected account's balance and unreconciled total from
  // its transactions and shows them.
  void Recalculatebalance1Click();
  // The transfer window from the selected account; afterwards both accounts'
  // rows and the totals show the new amounts.
  void TransferClick();
  // The repeat list; when it booked repeats every account is recomputed.
  void List1Click();
  // The reconciliation window for the selected account.
  void Reconcile1Click();
  // The repeat dialog: a new repeat (tag 1) or one copied from the
  // register's current transaction.
  void MakeARepeat(int tag);
  // Print the accounts list / the register, after the printer set-up.
  void ListofAccounts1Click();
  void TransactionList1Click();
  // The theme of the main window / of the dialogs, by the item's tag.
  void ChangeMainTheme(QAction* item);
  void ChangeTheme(QAction* item);
  // Closes the window, which ends the program.
  void Exit1Click();
  // The analysis codes window.
  void AnalysisCodes1Click();
  // "Back up…": writes a backup of the books into a file the user picks
  // (a dated name in the home folder is offered) and says where it went.
  void BackupClick();
  // "Restore…": checks the file the user picks, asks, and then closes the
  // window with RestoreRequest() set; the program restores the backup with
  // every table closed and opens the window again (app/fyn.cpp).
  void RestoreClick();
  // The backup file the user asked to restore, empty when none.
  const std::string& RestoreRequest() const { return restore_request_; }
  // Asks for a backup file: `save` for a new one (suggesting `suggested`),
  // else an existing one; empty when the user gave up. A file dialog by
  // default; tests answer instead.
  std::function<QString(bool save, const QString& suggested)> ChooseBackupFile;
  // The account editor: a new account of the type `caption` (tag 1), or
  // the selected account to "View" (read-only) or "Edit" (tag 0). After a
  // stored change the account's row shows it, in its place in the order.
  void AlterAccount(const QString& caption, int tag);
  // Deletes the selected account, its transactions and its repeats, after
  // asking, as one unit of work.
  void RemoveAccount();
  // Deletes the register's current transaction after asking (a reconciled
  // one is refused) and recomputes the account in the same unit of work.
  void Deletetransaction1Click();

  // ---- Parts, for the commands and for tests
  TDataGrid* ListOfAccounts() const { return list_of_accounts_; }
  TDataGrid* TransactionList() const { return transaction_list_; }
  THtmlLabel* AccountsHeading() const { return accounts_heading_; }
  THtmlLabel* TransactionsHeading() const { return transactions_heading_; }
  // The main menu's "&Transactions" menu, and the pop-up menus of the
  // accounts list and of the register.
  TPopupMenu* TransactionsMenu() const { return transactions_menu_; }
  TPopupMenu* AccountsPopup() const { return accounts_popup_; }
  TPopupMenu* RegisterPopup() const { return register_popup_; }
  TFormStyler* Styler() const { return styler_; }
  const QString& AccountKind() const { return account_kind_; }

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildWindow();
  void BuildMenus();
  // The windows this version opens for the selected account.
  void RegisterWindows();
  // The transaction items of one menu, for showing them by account kind.
  struct TTransactionItems {
    QAction *deposit = nullptr, *withdrawal = nullptr, *atm = nullptr, *cheque = nullptr;
    QAction *purchase = nullptr, *refund = nullptr, *payment = nullptr;
  };
  // Adds the transaction items in `order` ("Cheque", "ATM", ...) to `menu`.
  TTransactionItems AddTransactionItems(QMenu* menu, const QStringList& order);
  void AddChargesAndInterest(QMenu* menu);
  void AddThemeItems(QMenu* menu, bool main_form);
  // Shows or hides the items by AccountKind.
  void ShowItemsByKind(const TTransactionItems& items);
  // The headers of register columns 5 and 6 by AccountKind.
  void SetAmountHeaders();
  // Tells the user that the window `name` is not part of this version.
  void WindowNotAvailable(const QString& name);
  // Prints `grid` with the two title lines after the printer set-up.
  void PrintGrid(TDataGrid* grid, const QString& title);

  TFormStyler* styler_ = nullptr;
  THtmlLabel* accounts_heading_ = nullptr;
  THtmlLabel* transactions_heading_ = nullptr;
  TDataGrid* list_of_accounts_ = nullptr;
  TDataGrid* transaction_list_ = nullptr;
  TPopupMenu* transactions_menu_ = nullptr;
  TPopupMenu* accounts_popup_ = nullptr;
  TPopupMenu* register_popup_ = nullptr;
  TPopupMenu* register_transactions_ = nullptr;
  TTransactionItems main_items_, register_items_;
  QActionGroup* main_themes_ = nullptr;
  QActionGroup* dialog_themes_ = nullptr;

  QString account_kind_;
  QString last_account_type_;
  bool activated_ = false;
  std::map<TAccountWindow, TWindowFactory> factories_;
  std::string restore_request_;
};

// The main window of the running program; null before it is made and after
// it is gone.
extern TMainForm* MainForm;

}  // namespace fyn
