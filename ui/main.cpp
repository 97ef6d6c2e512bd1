/*
 * The main window shows an accounts grid and, below it, the register of the account selected
 * there, with footers holding totals computed in SQL on GenQry. Selecting a row locates that
 * account in the data module's Accounts table, and every command then works on that current
 * record. Commands select the row again first, because dialogs and scans can move the record.
 * Account dialogs come from factories registered per TAccountWindow, which receive their mode
 * through DialogMode. After each modal dialog the register, the account row and the grand totals
 * are refreshed.
 */
#include "ui/main.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPrinter>
#include <QScreen>
#include <QVBoxLayout>
#include <type_traits>

#include "app/backup.h"
#include "app/fynfuncs.h"
#include "app/tables.h"
#include "data/datavalue.h"
#include "rtl/apppaths.h"
#include "rtl/sysutils.h"
#include "ui/analysiscodes.h"
#include "ui/dialogs.h"
#include "ui/dosql.h"
#include "ui/editaccounts.h"
#include "ui/reconcile.h"
#include "ui/repeating.h"
#include "ui/repeatlist.h"
#include "ui/reports.h"
#include "ui/transactionforms.h"
#include "ui/transfer.h"
#include "widgets/accessible.h"
#include "widgets/datagrid.h"
#include "widgets/formats.h"
#include "widgets/html.h"
#include "widgets/menus.h"
#include "widgets/printsetup.h"
#include "widgets/qtext.h"
#include "widgets/question.h"

namespace fyn {

// Globals shared with the dialogs. DialogMode is set just before a dialog is made, and
// DialogAccountType holds the type for the account editor and for interest. TransferTarget is read
// after a transfer to update the second account. RepeatsApplied is cleared before the repeat list
// opens and read after it closes.
QString DialogMode;
QString DialogAccountType;
int TransferTarget = 0;
bool RepeatsApplied = false;
// The destructor sets this to null when it still points at this window.
TMainForm* MainForm = nullptr;

namespace {

// Columns of the accounts list and of the register.
enum { kAccType = 1, kAccNo = 2, kAccName = 3, kAccBalance = 4, kAccUnreconciled = 5, kAccID = 6 };
// Column 0 of both grids is hidden, and so is the ID column. The ID column carries each row's
// database ID for SelectAccountRow and for finding a stored account again.
enum { kTrDate = 1, kTrAnalysis = 2, kTrReference = 3, kTrName = 4, kTrIncome = 5, kTrExpenditure = 6, kTrID = 7 };

// Shows the hourglass for its lifetime.
class TWaitCursor {
 public:
  // Override cursors stack: each object pushes one cursor and its destructor pops one, so a
  // TNormalCursor nested inside a TWaitCursor brings the hourglass back when it ends.
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  // Copying is deleted, so each push is matched by exactly one pop.
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// The normal cursor for its lifetime, over an hourglass: a modal window
// waits for the user, not the user for it.
class TNormalCursor {
 public:
  TNormalCursor() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
  ~TNormalCursor() { QApplication::restoreOverrideCursor(); }
  TNormalCursor(const TNormalCursor&) = delete;
  TNormalCursor& operator=(const TNormalCursor&) = delete;
};

// The footer text of a total (null reads as 0).
QString FooterText(const TField& field) { return MoneyFooterHtml(field.IsNull() ? 0.0 : field.AsFloat()); }

// A text of the database in a cell: a name such as "<Unknown>" would be
// read as markup by the grid, so such a text is shown escaped.
QString PlainCell(const QString& text) {
  if (!LooksLikeHtml(text)) return text;
  return QStringLiteral("<FONT>") + text.toHtmlEscaped() + QStringLiteral("</FONT>");
}

QString WindowName(TAccountWindow window) {
  switch (window) {
    case TAccountWindow::Cheque: return QStringLiteral("cheque");
    case TAccountWindow::ATM: return QStringLiteral("cash machine withdrawal");
    case TAccountWindow::Withdrawal: return QStringLiteral("withdrawal");
    case TAccountWindow::Deposit: return QStringLiteral("deposit");
    case TAccountWindow::Payment: return QStringLiteral("payment");
    case TAccountWindow::Purchase: return QStringLiteral("purchase");
    case TAccountWindow::Refund: return QStringLiteral("refund");
    case TAccountWindow::Adjustment: return QStringLiteral("adjustment");
    case TAccountWindow::Charges: return QStringLiteral("charges");
    case TAccountWindow::Transfer: return QStringLiteral("transfer");
    case TAccountWindow::RepeatList: return QStringLiteral("repeat list");
    case TAccountWindow::Reconcile: return QStringLiteral("reconciliation");
    case TAccountWindow::Repeat: return QStringLiteral("repeating transaction");
    case TAccountWindow::Reports: return QStringLiteral("reports");
  }
  // Reached only for a value outside the enumerators; the message then names no window.
  return QString();
}

// One column of a grid: its field, header and width.
struct TColumnSpec {
  int col;
  const char* field;
  const char* header;
  int width;
};

// Each spec sets one column's field, header and width; the columns hidden in FormCreate are given
// width 0 here.
void LayColumns(TDataGrid* grid, std::initializer_list<TColumnSpec> columns) {
  for (const TColumnSpec& c : columns) {
    grid->SetColumnField(c.col, c.field, QString::fromLatin1(c.header));
    grid->SetColWidths(c.col, c.width);
  }
}

void NoAccountDefined() { ShowQuestion("Unable to execute", "There is no account defined", "O", "E"); }

// Places a dialog in the middle of the primary monitor.
void PlaceOnPrimaryScreen(QWidget* dialog) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // The size is settled first, so the frame used for centring is the dialog's real one; with no
    // primary screen the dialog stays where it is.
    dialog->adjustSize();
    QRect frame = dialog->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    dialog->move(frame.topLeft());
  }
}

}  // namespace

// Maps a theme menu tag to a style; tag 1 and any other unlisted tag return false and leave
// `style` unset.
bool ThemeStyle(int tag, TStyle& style) {
  switch (tag) {
    case 0: style = TStyle::Office2003Blue; return true;
    case 2: style = TStyle::Office2007Silver; return true;
    case 3: style = TStyle::Office2003Olive; return true;
    case 4: style = TStyle::Office2003Classic; return true;
    case 5: style = TStyle::Office2007Luna; return true;
    case 6: style = TStyle::Office2007Obsidian; return true;
    case 7: style = TStyle::WindowsXP; return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Building

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Fynmoor"));
  setFont(QFont(QStringLiteral("Arial"), 9));
  setFixedSize(900, 742);
  styler_ = new TFormStyler(this, TStyle::Office2003Olive);
  // The grids are built before the menus, which attach their pop-ups to them. FormCreate runs last
  // because it applies the themes from the menu groups.
  BuildWindow();
  BuildMenus();
  // The window is centred after setFixedSize, so the frame already has its final size.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  RegisterWindows();
  RunGuarded([this] { FormCreate(); });
}

void TMainForm::RegisterWindows() {
  auto make = [this](TAccountWindow window, auto tag) {
    using TForm = typename decltype(tag)::type;
    SetWindowFactory(window, [](QWidget* owner) -> std::unique_ptr<QDialog> { return std::make_unique<TForm>(owner); });
  };
  make(TAccountWindow::Cheque, std::type_identity<TIssueChequeForm>{});
  make(TAccountWindow::ATM, std::type_identity<TATMWithdrawalForm>{});
  make(TAccountWindow::Withdrawal, std::type_identity<TWithdrawalForm>{});
  make(TAccountWindow::Deposit, std::type_identity<TDepositForm>{});
  make(TAccountWindow::Payment, std::type_identity<TPaymentForm>{});
  make(TAccountWindow::Purchase, std::type_identity<TPurchaseForm>{});
  make(TAccountWindow::Refund, std::type_identity<TRefundForm>{});
  make(TAccountWindow::Adjustment, std::type_identity<TAdjustmentForm>{});
  make(TAccountWindow::Charges, std::type_identity<TChargesForm>{});
  make(TAccountWindow::Transfer, std::type_identity<TTransferForm>{});
  make(TAccountWindow::RepeatList, std::type_identity<TRepeatListForm>{});
  make(TAccountWindow::Reconcile, std::type_identity<TReconcileForm>{});
  make(TAccountWindow::Repeat, std::type_identity<TRepeatingForm>{});
  make(TAccountWindow::Reports, std::type_identity<TReportsForm>{});
}

TMainForm::~TMainForm() {
  // The grids let go of the data module's sources before they go.
  list_of_accounts_->SetDataSource(nullptr);
  transaction_list_->SetDataSource(nullptr);
  // The script window is also freed in FormClose; deleting it through the guarded pointer leaves
  // that pointer null, so a second call deletes nothing.
  FreeScriptWindow();
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::BuildWindow() {
  auto* panel = new TPanel(this);
  setCentralWidget(panel);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(10, 4, 10, 10);
  layout->setSpacing(2);

  accounts_heading_ =
      new THtmlLabel(QStringLiteral("<FONT  size=\"16\" face=\"BankGothic Md BT\"><b>A</b>ccounts</FONT>"), panel);
  layout->addWidget(accounts_heading_);

  TDataGrid* a = list_of_accounts_ = new TDataGrid(panel);
  a->setObjectName(QStringLiteral("ListOfAccounts"));
  a->SetPageMode(false);  // all accounts in the cells, sorted by the grid
  a->SetColCount(7);
  a->SetFloatingFooter(true);
  a->SetEditable(false);
  LayColumns(a, {{0, "", "", 0},
                 {kAccType, "_Type", "Type", 170},
                 {kAccNo, "_AccNo", "Account", 170},
                 {kAccName, "_Name", "Name", 170},
                 {kAccBalance, "_Balance", "Balance", 170},
                 {kAccUnreconciled, "_UnReconciledTransactions", "Unreconciled", 170},
                 {kAccID, "_ID", "", 0}});
  a->SetColumnBold(kAccType, true);
  // Only these three columns are marked to sort as text.
  for (int col : {kAccType, kAccNo, kAccName}) a->Column(col).sort_as_text = true;
  a->SetColumnAlignment(kAccBalance, Qt::AlignRight);
  a->SetColumnAlignment(kAccUnreconciled, Qt::AlignRight);
  a->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  a->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The grid is ten rows high plus its frame, with the vertical bar always shown.
  a->setFixedHeight(a->DefaultRowHeight() * 10 + 2 * a->frameWidth());
  a->OnRowChanging = [this](int o, int n, bool& allow) { ListOfAccountsRowChanging(o, n, allow); };
  a->OnGetDisplText = [this](int c, int r, QString& t) { ListOfAccountsGetDisplText(c, r, t); };
  a->OnCanEditCell = [this](int c, int r, bool& can) { ListOfAccountsCanEditCell(c, r, can); };
  a->OnClickSort = [this](int c) { ListOfAccountsClickSort(c); };
  a->OnDblClickCell = [this](int c, int r) { ListOfAccountsDblClickCell(c, r); };
  SetAccessibleText(a, QStringLiteral("Accounts"));
  layout->addWidget(a);

  layout->addSpacing(6);
  transactions_heading_ = new THtmlLabel(
      QStringLiteral("<FONT  size=\"16\" face=\"BankGothic Md BT\"><b>T</b>ransactons</FONT>"), panel);
  layout->addWidget(transactions_heading_);

  TDataGrid* t = transaction_list_ = new TDataGrid(panel);
  t->setObjectName(QStringLiteral("TransactionList"));
  t->SetColCount(8);
  t->SetFloatingFooter(true);
  t->SetEditable(false);
  LayColumns(t, {{0, "", "", 0},
                 {kTrDate, "_Date", "Date", 100},
                 {kTrAnalysis, "_Analysis", "Analysis", 110},
                 {kTrReference, "_Reference", "Reference", 170},
                 {kTrName, "_Name", "Name", 150},
                 {kTrIncome, "_Income", "Income", 150},
                 {kTrExpenditure, "_Expenditure", "Expenditure", 170},
                 {kTrID, "_ID", "", 0}});
  t->SetColumnAlignment(kTrIncome, Qt::AlignRight);
  t->SetColumnAlignment(kTrExpenditure, Qt::AlignRight);
  t->OnGetDisplText = [this](int c, int r, QString& text) { TransactionListGetDisplText(c, r, text); };
  t->OnCanSort = [this](int c, bool& do_sort) { TransactionListCanSort(c, do_sort); };
  t->OnDblClickCell = [this](int, int) { Showdetail1Click(); };
  SetAccessibleText(t, QStringLiteral("Transactions"));
  layout->addWidget(t, 1);

  // Without a data module the grids stay unbound.
  if (tbl) {
    a->SetDataSource(&tbl->dsAccounts);
    t->SetDataSource(&tbl->dsTransactions);
  }
}

TMainForm::TTransactionItems TMainForm::AddTransactionItems(QMenu* menu, const QStringList& order) {
  const struct {
    const char* caption;
    void (TMainForm::*command)();
    QAction* TTransactionItems::*slot;  // nullptr: always shown
  } kinds[] = {{"Cheque", &TMainForm::ChequeClick, &TTransactionItems::cheque},
               {"ATM", &TMainForm::ATMClick, &TTransactionItems::atm},
               {"Withdrawal", &TMainForm::WithdrawalClick, &TTransactionItems::withdrawal},
               {"Deposit", &TMainForm::DepositClick, &TTransactionItems::deposit},
               {"Payment", &TMainForm::PaymentClick, &TTransactionItems::payment},
               {"Purchase", &TMainForm::PurchaseClick, &TTransactionItems::purchase},
               {"Refund", &TMainForm::Refund2Click, &TTransactionItems::refund},
               {"Adjustment", &TMainForm::AdjustmentClick, nullptr},
               {"Transfer", &TMainForm::TransferClick, nullptr}};
  TTransactionItems items;
  // The outer loop follows `order`, so each menu lists its items in the order asked; a caption
  // that is not in `kinds` adds nothing.
  for (const QString& caption : order) {
    for (const auto& kind : kinds) {
      if (caption != QLatin1String(kind.caption)) continue;
      const auto command = kind.command;
      QAction* item = AddMenuItem(menu, caption, [this, command](QAction*) { (this->*command)(); });
      // Items with no slot, Adjustment and Transfer, are not recorded, so ShowItemsByKind never
      // hides them. A kind left out of `order` leaves its slot as TTransactionItems sets it by
      // default.
      if (kind.slot) items.*kind.slot = item;
    }
  }
  return items;
}

void TMainForm::AddChargesAndInterest(QMenu* menu) {
  // The doubled ampersand shows a single ampersand in a Qt menu caption instead of marking a
  // shortcut.
  QMenu* sub = menu->addMenu(QStringLiteral("Charges && Interest"));
  AddMenuItem(sub, QStringLiteral("Charges"), [this](QAction*) { ChargesClick(); });
  AddMenuItem(sub, QStringLiteral("Interest"), [this](QAction*) { InterestClick(); });
}

void TMainForm::AddThemeItems(QMenu* menu, bool main_form) {
  // An exclusive group keeps one theme checked per submenu; FormCreate finds the default themes by
  // tag in the stored group.
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  const struct {
    const char* caption;
    int tag;
  } themes[] = {{"Blue", 0},  {"Silver(2007)", 2}, {"Olive", 3},    {"Classic", 4},
                {"Luna", 5},  {"Obsidian", 6},     {"WindowsXP", 7}};
  for (const auto& theme : themes) {
    QAction* item = AddMenuItem(
        menu, QString::fromLatin1(theme.caption),
        main_form ? std::function<void(QAction*)>([this](QAction* i) { ChangeMainTheme(i); })
                  : std::function<void(QAction*)>([this](QAction* i) { ChangeTheme(i); }),
        theme.tag);
    item->setCheckable(true);
    group->addAction(item);
  }
  (main_form ? main_themes_ : dialog_themes_) = group;
}

void TMainForm::BuildMenus() {
  const QStringList account_types = {"Bank Account", "Savings Account", "CASH", "Credit Card",
                                     "Store Card",   "Club Book",       "Loan"};
  auto recalculate = [this](QAction*) { Recalculatebalance1Click(); };

  QMenuBar* bar = menuBar();
  // The item's caption and tag choose the action. Tag 1 marks the "New" items, whose caption is
  // the account type. Otherwise "View" opens the account read-only and "Edit" opens it for
  // editing.
  auto alter_account = [this](QAction* item) { AlterAccount(item->text(), MenuTag(item)); };
  auto remove_account = [this](QAction*) { RemoveAccount(); };
  auto delete_transaction = [this](QAction*) { Deletetransaction1Click(); };

  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  AddMenuItem(file, QStringLiteral("Analysis Codes"), [this](QAction*) { AnalysisCodes1Click(); });
  AddMenuItem(file, QStringLiteral("Back up\u2026"), [this](QAction*) { BackupClick(); });
  AddMenuItem(file, QStringLiteral("Restore\u2026"), [this](QAction*) { RestoreClick(); });
  AddMenuItem(file, QStringLiteral("E&xit"), [this](QAction*) { Exit1Click(); });

  QMenu* accounts = bar->addMenu(QStringLiteral("Accounts"));
  AddMenuItem(accounts, QStringLiteral("View"), alter_account);
  AddMenuItem(accounts, QStringLiteral("Edit"), alter_account);
  QMenu* create = accounts->addMenu(QStringLiteral("New"));
  // Each account type is given tag 1, so AlterAccount inserts a row with that caption as its type.
  for (const QString& type : account_types) AddMenuItem(create, type, alter_account, 1);
  QMenu* actions = accounts->addMenu(QStringLiteral("Actions"));
  auto reconcile = [this](QAction*) { Reconcile1Click(); };
  auto make_repeat = [this](QAction* item) { MakeARepeat(MenuTag(item)); };
  AddMenuItem(actions, QStringLiteral("Reconcile"), reconcile);
  AddMenuItem(actions, QStringLiteral("Calculate balances"), recalculate);
  AddMenuItem(actions, QStringLiteral("Delete"), remove_account);

  transactions_menu_ = new TPopupMenu(QStringLiteral("&Transactions"), this);
  bar->addMenu(transactions_menu_);
  QMenu* transaction = transactions_menu_->addMenu(QStringLiteral("Transaction"));
  main_items_ = AddTransactionItems(transaction, {"Cheque", "ATM", "Withdrawal", "Deposit", "Purchase", "Payment",
                                                  "Refund", "Adjustment", "Transfer"});
  AddChargesAndInterest(transactions_menu_);
  AddMenuItem(transactions_menu_, QStringLiteral("Delete"), delete_transaction);
  // Before the Transactions menu opens, its items are matched to the selected account's kind.
  transactions_menu_->OnPopup = [this](TPopupMenu&) { Transactions1Click(); };

  QMenu* repeating = bar->addMenu(QStringLiteral("Repeating"));
  AddMenuItem(repeating, QStringLiteral("Listing"), [this](QAction*) { List1Click(); });
  QMenu* make = repeating->addMenu(QStringLiteral("Make a repeat transaction"));
  AddMenuItem(make, QStringLiteral("Use current transaction"), make_repeat);
  AddMenuItem(make, QStringLiteral("New"), make_repeat, 1);

  QMenu* reports = bar->addMenu(QStringLiteral("Reports"));
  AddMenuItem(reports, QStringLiteral("Account List"), [this](QAction*) { ListofAccounts1Click(); });
  AddMenuItem(reports, QStringLiteral("Transaction List"), [this](QAction*) { TransactionList1Click(); });
  AddMenuItem(reports, QStringLiteral("User"),
              [this](QAction*) { OpenAccountDialog(TAccountWindow::Reports, QString()); });

  QMenu* theme = bar->addMenu(QStringLiteral("Theme"));
  AddThemeItems(theme->addMenu(QStringLiteral("Main Form")), true);
  AddThemeItems(theme->addMenu(QStringLiteral("Sub Forms")), false);

  // The accounts list's pop-up menu: no "Refund" among its transactions.
  accounts_popup_ = new TPopupMenu(this);
  QMenu* account_transactions = accounts_popup_->addMenu(QStringLiteral("Transactions"));
  // The returned items are discarded, so the account kind never hides entries of this pop-up.
  AddTransactionItems(account_transactions,
                      {"Cheque", "ATM", "Withdrawal", "Deposit", "Payment", "Purchase", "Adjustment", "Transfer"});
  AddChargesAndInterest(accounts_popup_);
  AddMenuItem(accounts_popup_, QStringLiteral("View"), alter_account);
  AddMenuItem(accounts_popup_, QStringLiteral("Edit"), alter_account);
  QMenu* new_account = accounts_popup_->addMenu(QStringLiteral("New account"));
  for (const QString& type : account_types) AddMenuItem(new_account, type, alter_account, 1);
  QMenu* popup_actions = accounts_popup_->addMenu(QStringLiteral("Actions"));
  AddMenuItem(popup_actions, QStringLiteral("Reconcile"), reconcile);
  AddMenuItem(popup_actions, QStringLiteral("Recalculate balance"), recalculate);
  AddMenuItem(popup_actions, QStringLiteral("Delete"), remove_account);
  list_of_accounts_->SetPopupMenu(accounts_popup_);

  register_popup_ = new TPopupMenu(this);
  register_transactions_ = register_popup_->AddSubMenu(QStringLiteral("Transactions"));
  register_items_ = AddTransactionItems(register_transactions_, {"Cheque", "ATM", "Withdrawal", "Deposit", "Purchase",
                                                                 "Payment", "Refund", "Adjustment", "Transfer"});
  register_transactions_->addSeparator();
  AddMenuItem(register_transactions_, QStringLiteral("Alter Transaction"),
              [this](QAction*) { AlterTransaction1Click(); });
  AddChargesAndInterest(register_popup_);
  AddMenuItem(register_popup_, QStringLiteral("Show detail"), [this](QAction*) { Showdetail1Click(); });
  register_popup_->addSeparator();
  AddMenuItem(register_popup_, QStringLiteral("Make into repeat transaction"), make_repeat);
  register_popup_->addSeparator();
  AddMenuItem(register_popup_, QStringLiteral("Delete transaction"), delete_transaction);
  // The register pop-up and its Transactions submenu both refresh the same items before they show.
  register_popup_->OnPopup = [this](TPopupMenu&) { AdvPopupMenu2Popup(); };
  register_transactions_->OnPopup = [this](TPopupMenu&) { Transaction3Click(); };
  transaction_list_->SetPopupMenu(register_popup_);
}

// ---------------------------------------------------------------------------
// Creation, activation, closing

void TMainForm::FormCreate() {
  activated_ = false;
  // Starts as a text unlike any ordinary account type, so the first row change writes the amount
  // headers.
  last_account_type_ = QStringLiteral("@@@@@@");
  // Applies the default themes by tag, 3 for the main window and 0 for the dialogs, and checks
  // their menu items.
  for (QAction* item : main_themes_->actions()) {
    if (MenuTag(item) == 3) ChangeMainTheme(item);
  }
  for (QAction* item : dialog_themes_->actions()) {
    if (MenuTag(item) == 0) ChangeTheme(item);
  }
  list_of_accounts_->HideColumn(0);
  list_of_accounts_->HideColumn(kAccID);
  // Accounts are listed by name, and the register's date indicator shows newest first.
  list_of_accounts_->SortByColumn(kAccName, TSortDirection::Ascending);
  transaction_list_->HideColumn(0);
  transaction_list_->HideColumn(kTrID);
  transaction_list_->SetSortIndicator(kTrDate, TSortDirection::Descending);
  ShowGrandTotals();
  bool allow = true;
  // Selects the account in data row 1 and filters the register to it.
  ListOfAccountsRowChanging(list_of_accounts_->Row(), 1, allow);
  setWindowTitle(windowTitle() + QStringLiteral("   ") + QString::fromStdString(DatabaseFolder()));
}

void TMainForm::FormActivate() {
  if (!tbl) return;
  TkivTable& repeats = tbl->Repeats;
  // The destructor clears the repeats filter on every path, an exception included. An error while
  // clearing is swallowed so that it does not replace the error already being raised.
  struct TUnfilter {
    TkivTable& table;
    ~TUnfilter() {
      try {
        table.SetFiltered(false);
        table.SetFilter("");
      } catch (...) {
        // The error in flight is the one to show.
      }
    }
  } unfilter{repeats};
  if (!activated_) {
    // Set first: closing the repeat list activates this window again.
    activated_ = true;
    // Only repeats due today or earlier pass the filter; if any do, the repeat list opens, on the
    // first activation only.
    repeats.SetFilter("_DateNextDue <= CURRENT_DATE");
    repeats.SetFiltered(true);
    if (!repeats.IsEmpty()) List1Click();
  }
  activated_ = true;
}

void TMainForm::FormClose() { FreeScriptWindow(); }

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // FormActivate runs on every activation but does its work only the first time.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) RunGuarded([this] { FormActivate(); });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  RunGuarded([this] { FormClose(); });
  // Closing is never refused.
  event->accept();
}

// ---------------------------------------------------------------------------
// The selected account and its register

bool TMainForm::SelectAccountRow(int row) {
  const QString id = list_of_accounts_->Cells(kAccID, row);
  // Only an ID whose first character is 1 to 9 is tried. An empty cell, "0", "-3" or a header or
  // footer text returns false without moving the table.
  if (id.isEmpty() || id[0] < u'1' || id[0] > u'9') return false;
  bool ok = false;
  const qlonglong value = id.toLongLong(&ok);
  if (!ok || !tbl) return false;
  // On success the Accounts cursor stands on this account, and every Accounts_ field then reads
  // that account.
  return tbl->Accounts.Locate("_ID", {int64_t{value}});
}

void TMainForm::FilterRegister() {
  if (!tbl || tbl->Accounts_ID->IsNull()) return;
  // The register shows only this account's rows: for ID 42 the filter is "_fkAccounts = 42".
  tbl->Transactions.SetFilter("_fkAccounts = " + std::to_string(tbl->Accounts_ID->AsInteger()));
  tbl->Transactions.SetFiltered(true);
  // Only the exact type "Bank Account" labels the reference column as cheque numbers.
  const bool bank = tbl->Accounts_Type->AsString() == "Bank Account";
  transaction_list_->SetCells(kTrReference, 0, bank ? QStringLiteral("Cheque No.") : QStringLiteral("Reference"));
  ShowRegisterTotals();
}

void TMainForm::ShowRegisterTotals() {
  const int footer = transaction_list_->FooterRow();
  if (!tbl || tbl->Accounts_ID->IsNull()) {
    transaction_list_->SetCells(kTrIncome, footer, QString());
    transaction_list_->SetCells(kTrExpenditure, footer, QString());
    return;
  }
  // The totals cover the whole account in SQL, not the grid's rows. COALESCE counts a null amount
  // as 0, and an account with no transactions sums to null, which FooterText shows as 0.
  TGenQryScope use(tbl->GenQry);
  tbl->GenQry.SQL().SetText(
      "SELECT SUM(COALESCE(_Income,0)) AS B1,SUM(COALESCE(_Expenditure,0)) AS B3 FROM Transactions WHERE "
      "_fkAccounts = " +
      std::to_string(tbl->Accounts_ID->AsInteger()));
  tbl->GenQry.Open();
  transaction_list_->SetCells(kTrIncome, footer, FooterText(tbl->GenQry.FieldByName("B1")));
  transaction_list_->SetCells(kTrExpenditure, footer, FooterText(tbl->GenQry.FieldByName("B3")));
}

void TMainForm::ShowGrandTotals() {
  if (!tbl) return;
  TGenQryScope use(tbl->GenQry);
  tbl->GenQry.SQL().SetText(
      "SELECT SUM(COALESCE(_Balance,0)) AS B1,SUM(COALESCE(_UnreconciledTransactions,0)) AS B3 FROM Accounts");
  tbl->GenQry.Open();
  const int footer = list_of_accounts_->FooterRow();
  list_of_accounts_->SetCells(kAccBalance, footer, FooterText(tbl->GenQry.FieldByName("B1")));
  list_of_accounts_->SetCells(kAccUnreconciled, footer, FooterText(tbl->GenQry.FieldByName("B3")));
}

void TMainForm::RefreshAccountRow() {
  const int row = list_of_accounts_->Row();
  // Writes the current Accounts record into the selected grid row, so the cursor must already
  // stand on the account shown there; header and footer rows are skipped.
  if (!tbl || !list_of_accounts_->IsDataRow(row)) return;
  const struct {
    int col;
    TField* field;
  } cells[] = {{kAccType, tbl->Accounts_Type},
               {kAccNo, tbl->Accounts_AccNo},
               {kAccName, tbl->Accounts_Name},
               {kAccBalance, tbl->Accounts_Balance},
               {kAccUnreconciled, tbl->Accounts_UnReconciledTransactions},
               {kAccID, tbl->Accounts_ID}};
  for (const auto& c : cells) list_of_accounts_->SetCells(c.col, row, FieldDisplayText(*c.field));
}

void TMainForm::SetAmountHeaders() {
  const auto [income, expenditure] = AmountCaptions(account_kind_);
  transaction_list_->SetCells(kTrIncome, 0, income);
  transaction_list_->SetCells(kTrExpenditure, 0, expenditure);
}

// ---------------------------------------------------------------------------
// Grid events

void TMainForm::ListOfAccountsRowChanging(int, int new_row, bool& allow) {
  // The change is always allowed. The work here is to select the account again, filter the
  // register and relabel the amount columns.
  allow = true;
  SelectAccountRow(new_row);
  FilterRegister();
  // With no account at all there is no type to label the amounts by.
  if (!tbl || tbl->Accounts_ID->IsNull()) return;
  const std::string type = tbl->Accounts_Type->AsString();
  // The headers are rewritten only when the type differs from the last one shown.
  if (FromEngineText(type) == last_account_type_) return;
  last_account_type_ = FromEngineText(type);
  // The kind is the first word of the type in capitals, as in AccountKind: "Credit Card" gives
  // "CREDIT", whose amount columns read Payments and Purchases.
  account_kind_ = FromEngineText(UpperCase(ExtractField(type, ' ', 1)));
  SetAmountHeaders();
}

void TMainForm::ListOfAccountsGetDisplText(int col, int row, QString& text) {
  // Header and footer rows keep their text; data cells are formatted as money or escaped as plain
  // text.
  if (!list_of_accounts_->IsDataRow(row)) return;
  if (col == kAccBalance || col == kAccUnreconciled) {
    text = MoneyCellHtml(text);
  } else {
    text = PlainCell(text);
  }
}

// The accounts list is never edited in place.
void TMainForm::ListOfAccountsCanEditCell(int, int, bool& can_edit) { can_edit = false; }

void TMainForm::ListOfAccountsClickSort(int) {
  // The row under the selection may now be another account.
  bool allow = true;
  ListOfAccountsRowChanging(list_of_accounts_->Row(), list_of_accounts_->Row(), allow);
}

void TMainForm::ListOfAccountsDblClickCell(int, int row) {
  // A double click on a data row opens that account read-only.
  if (list_of_accounts_->IsDataRow(row)) AlterAccount(QStringLiteral("View"), 0);
}

void TMainForm::TransactionListGetDisplText(int col, int row, QString& text) {
  if (!transaction_list_->IsDataRow(row)) return;
  if (col == kTrIncome || col == kTrExpenditure) {
    text = MoneyCellHtml(text);
  } else {
    text = PlainCell(text);
  }
}

void TMainForm::TransactionListCanSort(int col, bool& do_sort) {
  do_sort = false;  // the register's order is the table's index
  if (!tbl || col < 0 || col >= transaction_list_->ColCount()) return;
  // A click on the date column toggles the order. While the indicator shows descending, "UpDate"
  // is chosen and the indicator turns ascending; the next click picks "DownDate" and shows
  // descending. Other fields use the first index that starts with them and show ascending.
  const std::string index = TransactionIndexFor(transaction_list_->Column(col).field_name,
                                                transaction_list_->SortDirection() == TSortDirection::Descending);
  // With no matching index, the order and the indicator stay as they were.
  if (index.empty()) return;
  tbl->Transactions.SetIndexName(index);
  transaction_list_->SetSortIndicator(col, index == "DownDate" ? TSortDirection::Descending
                                                                : TSortDirection::Ascending);
}

// ---------------------------------------------------------------------------
// Menus by account kind

void TMainForm::ShowItemsByKind(const TTransactionItems& items) {
  const QString& kind = account_kind_;
  // BANK and SAVINGS show Deposit, Withdrawal, ATM and Cheque; CASH shows Deposit and Withdrawal;
  // LOAN shows Payment. Any other kind, such as CREDIT, shows Purchase, Refund and Payment.
  const bool bank = kind == "BANK" || kind == "SAVINGS";
  const bool cash = kind == "CASH";
  const bool loan = kind == "LOAN";
  const bool other = !bank && !cash && !loan;
  items.deposit->setVisible(bank || cash);
  items.withdrawal->setVisible(bank || cash);
  items.atm->setVisible(bank);
  items.cheque->setVisible(bank);
  items.purchase->setVisible(other);
  items.refund->setVisible(other);
  items.payment->setVisible(loan || other);
}

void TMainForm::Transactions1Click() { ShowItemsByKind(main_items_); }
void TMainForm::AdvPopupMenu2Popup() { ShowItemsByKind(register_items_); }
void TMainForm::Transaction3Click() { ShowItemsByKind(register_items_); }

// ---------------------------------------------------------------------------
// Opening windows for the selected account

void TMainForm::SetWindowFactory(TAccountWindow window, TWindowFactory factory) {
  // An empty factory removes the entry, after which that window reports itself not available.
  if (factory) {
    factories_[window] = std::move(factory);
  } else {
    factories_.erase(window);
  }
}

void TMainForm::WindowNotAvailable(const QString& name) {
  ShowQuestion("Not available", "The " + name + " window is not part of this version of Fynmoor.", "O", "I");
}

// Works like OpenAccountDialog but returns the dialog unopened and refreshes nothing afterwards.
// Returns null when no account is selected or no factory is registered.
std::unique_ptr<QDialog> TMainForm::MakeAccountWindow(TAccountWindow window, const QString& mode) {
  if (!SelectAccountRow(list_of_accounts_->Row())) {
    NoAccountDefined();
    return nullptr;
  }
  const auto factory = factories_.find(window);
  if (factory == factories_.end()) {
    WindowNotAvailable(WindowName(window));
    return nullptr;
  }
  // DialogMode is set before the factory runs, so it already holds the mode when the dialog is
  // made.
  DialogMode = mode;
  return factory->second(this);
}

int TMainForm::OpenAccountDialog(TAccountWindow window, const QString& mode) {
  if (!SelectAccountRow(list_of_accounts_->Row())) {
    NoAccountDefined();
    return 0;
  }
  const auto factory = factories_.find(window);
  if (factory == factories_.end()) {
    WindowNotAvailable(WindowName(window));
    return 0;
  }
  // The hourglass covers making the dialog and the refresh after it; TNormalCursor lifts it only
  // while the dialog waits for the user.
  TWaitCursor wait;
  DialogMode = mode;
  int result = 0;
  {
    // The dialog is destroyed at the end of this block, before the register and totals are
    // refreshed.
    std::unique_ptr<QDialog> dialog = factory->second(this);
    PlaceOnPrimaryScreen(dialog.get());
    TNormalCursor normal;
    result = dialog->exec();
  }
  // The refresh runs whatever result the dialog returned.
  tbl->Transactions.Refresh();
  ShowRegisterTotals();
  RefreshAccountRow();
  ShowGrandTotals();
  // The dialog's exec result, or 0 when the dialog could not be opened.
  return result;
}

// ---------------------------------------------------------------------------
// Commands

void TMainForm::ChequeClick() { OpenAccountDialog(TAccountWindow::Cheque, QStringLiteral("Cheque")); }
void TMainForm::ATMClick() { OpenAccountDialog(TAccountWindow::ATM, QStringLiteral("ATM")); }
void TMainForm::WithdrawalClick() { OpenAccountDialog(TAccountWindow::Withdrawal, QStringLiteral("Withdrawal")); }
void TMainForm::DepositClick() { OpenAccountDialog(TAccountWindow::Deposit, QStringLiteral("Deposit")); }
void TMainForm::PaymentClick() { OpenAccountDialog(TAccountWindow::Payment, QStringLiteral("Payment")); }
void TMainForm::PurchaseClick() { OpenAccountDialog(TAccountWindow::Purchase, QStringLiteral("Purchase")); }
void TMainForm::Refund2Click() { OpenAccountDialog(TAccountWindow::Refund, QStringLiteral("Refund")); }
void TMainForm::AdjustmentClick() { OpenAccountDialog(TAccountWindow::Adjustment, QStringLiteral("Adjustment")); }
void TMainForm::ChargesClick() { OpenAccountDialog(TAccountWindow::Charges, QStringLiteral("Charges")); }

void TMainForm::InterestClick() {
  // Interest uses the Adjustment window in mode "Interest", with the account's kind passed in
  // DialogAccountType.
  DialogAccountType = account_kind_;
  OpenAccountDialog(TAccountWindow::Adjustment, QStringLiteral("Interest"));
}

// Showing detail also uses the Adjustment window, in mode "Show".
void TMainForm::Showdetail1Click() { OpenAccountDialog(TAccountWindow::Adjustment, QStringLiteral("Show")); }

void TMainForm::AlterTransaction1Click() {
  OpenAccountDialog(TAccountWindow::Adjustment, QStringLiteral("Alter"));
  // After an alteration, the account's totals are recomputed from its transactions.
  Recalculatebalance1Click();
}

void TMainForm::Recalculatebalance1Click() {
  // Without a selected account nothing happens and no message is shown.
  if (!SelectAccountRow(list_of_accounts_->Row())) return;
  tbl->RecomputeAccountTotals(true);
  RefreshAccountRow();
  ShowGrandTotals();
}

void TMainForm::TransferClick() {
  if (!SelectAccountRow(list_of_accounts_->Row())) {
    NoAccountDefined();
    return;
  }
  const auto factory = factories_.find(TAccountWindow::Transfer);
  if (factory == factories_.end()) {
    WindowNotAvailable(WindowName(TAccountWindow::Transfer));
    return;
  }
  TWaitCursor wait;
  DialogMode = QStringLiteral("Transfer");
  // The source ID is read while the cursor still stands on the selected account, before the dialog
  // runs.
  const int64_t source = tbl->Accounts_ID->AsInteger();
  {
    std::unique_ptr<QDialog> dialog = factory->second(this);
    PlaceOnPrimaryScreen(dialog.get());
    TNormalCursor normal;
    dialog->exec();
  }
  // Accounts is refreshed as well, because a transfer changes two account rows.
  tbl->Accounts.Refresh();
  tbl->Transactions.Refresh();
  ShowRegisterTotals();
  // Both accounts of the transfer show their new amounts.
  for (int row = 1; row <= list_of_accounts_->DataRowCount(); ++row) {
    // Each row is located in turn, so after the scan the Accounts cursor stands on the last
    // account found, not on the selected one.
    if (!SelectAccountRow(row)) continue;
    const int64_t id = tbl->Accounts_ID->AsInteger();
    if (id != source && id != TransferTarget) continue;
    list_of_accounts_->SetCells(kAccBalance, row, FieldDisplayText(*tbl->Accounts_Balance));
    list_of_accounts_->SetCells(kAccUnreconciled, row, FieldDisplayText(*tbl->Accounts_UnReconciledTransactions));
  }
  list_of_accounts_->viewport()->update();
  ShowGrandTotals();
}

void TMainForm::List1Click() {
  // Cleared before the list opens, so only a value set while the list runs is seen below.
  RepeatsApplied = false;
  const auto factory = factories_.find(TAccountWindow::RepeatList);
  if (factory == factories_.end()) {
    WindowNotAvailable(WindowName(TAccountWindow::RepeatList));
    return;
  }
  {
    std::unique_ptr<QDialog> dialog = factory->second(this);
    dialog->exec();
  }
  const int selected = list_of_accounts_->Row();
  if (RepeatsApplied) {
    // Booked repeats changed the balances of their accounts.
    list_of_accounts_->setEnabled(false);
    struct TEnable {
      TDataGrid* grid;
      ~TEnable() { grid->setEnabled(true); }
    } enable{list_of_accounts_};
    // Every data row, from 1 up to the row before the footer, is selected in turn, and each
    // account found has its totals recomputed and redrawn in its row.
    for (int row = 1; row < list_of_accounts_->FooterRow(); ++row) {
      list_of_accounts_->SetRow(row);
      if (SelectAccountRow(row)) {
        tbl->RecomputeAccountTotals(true);
        RefreshAccountRow();
      }
    }
    // The selection goes back to the row it was on before the scan.
    list_of_accounts_->SetRow(selected);
    // The register shows the selected account again, with what was booked.
    tbl->Transactions.Refresh();
    bool allow = true;
    ListOfAccountsRowChanging(selected, selected, allow);
  }
  if (RepeatsApplied) ShowGrandTotals();
  // Cleared again so that a later run starts from false.
  RepeatsApplied = false;
}

void TMainForm::AnalysisCodes1Click() { ShowAnalysisCodes(this); }

void TMainForm::Reconcile1Click() { OpenAccountDialog(TAccountWindow::Reconcile, QStringLiteral("Reconcile")); }

void TMainForm::MakeARepeat(int tag) {
  // Tag 1 makes a new repeat; any other tag copies the current transaction.
  OpenAccountDialog(TAccountWindow::Repeat, tag == 1 ? QStringLiteral("New") : QStringLiteral("Copy"));
}

void TMainForm::AlterAccount(const QString& caption, int tag) {
  TkivTable& accounts = tbl->Accounts;
  // View needs both a tag other than 1 and the caption "View"; the Edit items open the same editor
  // in edit mode.
  const bool view = tag != 1 && caption == QStringLiteral("View");
  if (tag == 1) {
    // A new account starts as an inserted row before the editor opens, and the editor reads its
    // type from DialogAccountType.
    accounts.Insert();
    DialogAccountType = QString(caption).remove(u'&');
  } else {
    if (!SelectAccountRow(list_of_accounts_->Row())) {
      NoAccountDefined();
      return;
    }
    // View leaves the table in browse mode, which FormCreate turns into a read-only editor that
    // offers only Exit.
    if (!view) accounts.Edit();
    DialogAccountType = FromEngineText(tbl->Accounts_Type->AsString());
  }
  int result = mrCancel;
  {
    TEditAccountsForm editor(this);
    result = editor.ShowModal();
  }
  // Whatever closed the editor, a row still pending is not the user's to keep.
  if (accounts.State() == TDataSetState::Edit || accounts.State() == TDataSetState::Insert) accounts.Cancel();
  // A cancelled editor, or one that only viewed, just selects the current row again, which puts
  // the cursor back on the account shown.
  if (result != mrOk || view) {
    SelectAccountRow(list_of_accounts_->Row());
    return;
  }
  // The stored account's ID is taken now, before sorting moves the rows.
  const QString id = FromEngineText(tbl->Accounts_ID->AsString());
  if (tag == 1) {
    // A new account gets a grid row at the selected row, or after the last data row when no data
    // row is selected; RefreshAccountRow then fills it.
    const int at = list_of_accounts_->IsDataRow(list_of_accounts_->Row()) ? list_of_accounts_->Row()
                                                                          : list_of_accounts_->DataRowCount() + 1;
    list_of_accounts_->InsertRows(at);
    list_of_accounts_->SetRow(at);
  }
  RefreshAccountRow();
  ShowGrandTotals();
  list_of_accounts_->Sort();
  // The account just stored stays selected wherever the order put it.
  for (int row = 1; row <= list_of_accounts_->DataRowCount(); ++row) {
    if (list_of_accounts_->Cells(kAccID, row) != id) continue;
    list_of_accounts_->SetRow(row);
    break;
  }
  bool allow = true;
  // Running the row change again filters the register and sets the headers for the account now
  // selected.
  ListOfAccountsRowChanging(list_of_accounts_->Row(), list_of_accounts_->Row(), allow);
}

void TMainForm::RemoveAccount() {
  if (!SelectAccountRow(list_of_accounts_->Row())) {
    ShowQuestion("Deleting account", "Unable to find the account to delete it", "O", "E");
    return;
  }
  const QString title = QStringLiteral("Account: ") + FromEngineText(tbl->Accounts_AccNo->AsString()) + u' ' +
                        FromEngineText(tbl->Accounts_Name->AsString());
  if (ShowQuestion(title,
                   "This will delete the selected account and all associated transactions and repeating "
                   "transactions",
                   "YN", "Q") != qr::Yes)
    return;
  // The ID is read now, while the cursor stands on the account the user confirmed.
  const std::string id = std::to_string(tbl->Accounts_ID->AsInteger());
  // The account, its transactions and its repeats go together or not at
  // all: a repeat whose account is gone could never be applied.
  tbl->RunAsUnit([&] {
    // Each statement has its own caption: the first is "Deleting linked transactions" and the
    // second "Deleting repeating transactions".
    RunScript(kDatabaseName, kSessionName,
              std::string("Deleting linked transactions") + kStatementSeparator + "Deleting repeating transactions",
              "DELETE FROM Transactions WHERE _fkAccounts = " + id + kStatementSeparator +
                  "DELETE FROM Repeats WHERE _fkAccounts = " + id);
    tbl->Accounts.Delete();
  });
  // The grid row is removed after the deletion, and the row that now stands at that position
  // becomes the selection.
  list_of_accounts_->RemoveRows(list_of_accounts_->Row());
  tbl->Transactions.Refresh();
  tbl->Repeats.Refresh();
  bool allow = true;
  ListOfAccountsRowChanging(list_of_accounts_->Row(), list_of_accounts_->Row(), allow);
  FilterRegister();
  ShowGrandTotals();
}

void TMainForm::Deletetransaction1Click() {
  TkivTable& transactions = tbl->Transactions;
  // The checks run in order: an empty register, a reconciled transaction, the user's consent, then
  // the account. The first check that fails stops with a message.
  if (transactions.IsEmpty()) {
    ShowQuestion("Delete Transaction", "There is no transaction to delete.", "O", "E");
    return;
  }
  // A null reconciled flag counts as not reconciled.
  if (!tbl->Transactions_Reconciled->IsNull() && tbl->Transactions_Reconciled->AsBoolean()) {
    ShowQuestion("Delete Transaction",
                 QStringLiteral("This action is not permitted.\rThe transaction was reconciled on ") +
                     DateText(tbl->Transactions_ReconciledDate->AsDateTime().day),
                 "O", "I");
    return;
  }
  if (ShowQuestion("Delete Transaction", "Are you sure you want to delete this transaction?", "YN", "Q") != qr::Yes)
    return;
  if (!SelectAccountRow(list_of_accounts_->Row())) {
    ShowQuestion("Delete Transaction",
                 "This action cannot be carried out.\rThe account associated with the transaction cannot be found",
                 "O", "E");
    return;
  }
  // The row and the account's totals change together.
  tbl->RunAsUnit([&] {
    transactions.Delete();
    tbl->RecomputeAccountTotals(true);
  });
  RefreshAccountRow();
  ShowRegisterTotals();
  ShowGrandTotals();
}

void TMainForm::PrintGrid(TDataGrid* grid, const QString& title) {
  QPrinter printer(QPrinter::HighResolution);
  // A cancelled printer setup prints nothing.
  if (!ExecutePrinterSetup(printer, title, this)) return;
  // The settings belong to the grid and are overwritten on each print.
  TGridPrintSettings& settings = grid->PrintSettings();
  settings.orientation = QPageLayout::Landscape;
  settings.header_size = 50;
  settings.title_lines = {title, QStringLiteral("Printed: ") + DateTimeText(CurrentDateTime())};
  settings.date_format = QStringLiteral("dd/mm/yyyy");
  settings.page_number_separator = QStringLiteral("/");
  TWaitCursor wait;
  grid->Print(printer);
}

void TMainForm::ListofAccounts1Click() { PrintGrid(list_of_accounts_, QStringLiteral("List of Accounts")); }

void TMainForm::TransactionList1Click() {
  // Accounts may stand elsewhere after a transfer; the title names the
  // account whose register is printed.
  SelectAccountRow(list_of_accounts_->Row());
  PrintGrid(transaction_list_, QStringLiteral("List of Transactions for Account: ") +
                                   FromEngineText(tbl->Accounts_AccNo->AsString()) + u' ' +
                                   FromEngineText(tbl->Accounts_Name->AsString()));
}

void TMainForm::ChangeMainTheme(QAction* item) {
  TStyle style;
  // An unknown tag changes neither the style nor the check mark.
  if (!ThemeStyle(MenuTag(item), style)) return;
  styler_->SetStyle(style);
  item->setChecked(true);
}

void TMainForm::ChangeTheme(QAction* item) {
  TStyle style;
  if (!tbl || !ThemeStyle(MenuTag(item), style)) return;
  // The sub-form theme goes to the data module's styler, not to this window's styler.
  tbl->AdvAppStyler1.SetStyle(style);
  item->setChecked(true);
}

void TMainForm::Exit1Click() { close(); }

// ---------------------------------------------------------------------------
// Backups

namespace {

const QString kBackupFilter = QStringLiteral("Fynmoor backups (*.tar.gz);;All files (*)");

// The save dialog suggests a dated name in the home folder; the open dialog starts in the home
// folder.
QString AskBackupFile(QWidget* owner, bool save, const QString& suggested) {
  return save ? QFileDialog::getSaveFileName(owner, QStringLiteral("Back up"), suggested, kBackupFilter)
              : QFileDialog::getOpenFileName(owner, QStringLiteral("Restore"), suggested, kBackupFilter);
}

}  // namespace

void TMainForm::BackupClick() {
  const QString suggested =
      QDir::home().filePath(QString::fromStdString(DatedBackupName()));
  // ChooseBackupFile, when set, replaces the file dialog; an empty name means nothing was chosen.
  const QString file = ChooseBackupFile ? ChooseBackupFile(true, suggested) : AskBackupFile(this, true, suggested);
  if (file.isEmpty()) return;
  std::string written;
  {
    TWaitCursor wait;
    written = WriteBackup(*tbl, file.toStdString());
  }
  // The message names the path that WriteBackup returns.
  ShowQuestion(QStringLiteral("Back up"),
               QStringLiteral("The books were backed up to ") + QString::fromStdString(written) + u'.',
               QStringLiteral("O"), QStringLiteral("I"));
}

void TMainForm::RestoreClick() {
  const QString file = ChooseBackupFile ? ChooseBackupFile(false, QDir::homePath())
                                        : AskBackupFile(this, false, QDir::homePath());
  if (file.isEmpty()) return;
  // A file that is no backup is refused before anything is asked.
  const TBackupInfo info = ReadBackupInfo(file.toStdString());
  const QString home = QString::fromStdString(AppHome());
  const QString question = QStringLiteral("Replace the books in ") + home + QStringLiteral(" with the backup of ") +
                           QString::fromStdString(info.created) +
                           QStringLiteral("?\n\nThe current files are kept in a folder \"Before restore\" there.");
  if (ShowQuestion(QStringLiteral("Restore"), question, QStringLiteral("YN"), QStringLiteral("W")) != qr::Yes) return;
  // Nothing is replaced here: the chosen file is kept in restore_request_ and the window closes.
  restore_request_ = file.toStdString();
  close();
}

}  // namespace fyn
