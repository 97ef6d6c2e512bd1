/*
 * The dialog lists the current account's transactions that have no reconciled date and lets the
 * user tick the ones on the statement. It compares their totals with the top and bottom balances
 * of the statement. FormCreate reads the current Accounts row, so that row must be the account to
 * reconcile before the dialog is made. Ticks are posted to the table as they change, and the
 * field's change handler keeps TickedIncome and TickedExpenditure in step, from which StillToFind
 * follows. Reconcile stamps the ticked rows and stores the new reconciled balance only when
 * StillToFind is near zero; debug builds check the running totals against the database after each
 * tick.
 */
#include "ui/reconcile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cassert>
#include <cmath>

#include "app/fynfuncs.h"
#include "app/tables.h"
#include "rtl/formatsettings.h"
#include "rtl/sysutils.h"
#include "ui/dialogs.h"
#include "widgets/accessible.h"
#include "widgets/buttons.h"
#include "widgets/datagrid.h"
#include "widgets/edits.h"
#include "widgets/formats.h"
#include "widgets/html.h"
#include "widgets/qtext.h"
#include "widgets/question.h"

namespace fyn {
namespace {

// Grid columns; column 0 and kID are hidden in FormCreate, and kTick is the only editable one.
enum { kDate = 1, kAnalysis = 2, kReference = 3, kName = 4, kIncome = 5, kExpenditure = 6, kID = 7, kTick = 8 };

// FormCreate puts the account number and name after the first ": " in this title.
const char* const kTitle = "<FONT  size=\"14\" face=\"BankGothic Md BT\"   ><b>R</b>econcile <b>T</b>ransactions: </FONT>";

// A null amount counts as zero, both in the running totals and in query sums.
double Amount(const TField& f) { return f.IsNull() ? 0.0 : f.AsFloat(); }

// Enables a dataset's controls again however the work ends.
struct TControlsOff {
  TDataSet& ds;
  explicit TControlsOff(TDataSet& d) : ds(d) { ds.DisableControls(); }
  ~TControlsOff() { ds.EnableControls(); }
  TControlsOff(const TControlsOff&) = delete;
  TControlsOff& operator=(const TControlsOff&) = delete;
};

}  // namespace

TReconcileForm::TReconcileForm(QWidget* owner) : TPopupDialog(owner, TPopupBorder::None) {
  setObjectName(QStringLiteral("ReconcileForm"));
  SetClientSize(891, 713);
  unreconciled_.SetDatabaseName(kDatabaseName);
  unreconciled_.SetSessionName(kSessionName);
  unreconciled_.SetTableName("Transactions");
  // The listing starts in the UpDate index order; header clicks switch it to another index.
  unreconciled_.SetIndexName("UpDate");
  const TFieldType money = TFieldType::Fixed;
  unreconciled_.AddField("_ID", TFieldType::AutoInc);
  unreconciled_.AddField("_fkAccounts", TFieldType::Integer);
  unreconciled_.AddField("_Type", TFieldType::String, 10);
  unreconciled_.AddField("_Reference", TFieldType::String, 20);
  unreconciled_.AddField("_Name", TFieldType::String, 50);
  unreconciled_.AddField("_Date", TFieldType::Date);
  unreconciled_.AddField("_Income", money, 2);
  unreconciled_.AddField("_Expenditure", money, 2);
  unreconciled_.AddField("_Reason", TFieldType::String, 100);
  unreconciled_.AddField("_Analysis", TFieldType::String, 20);
  // This fires for every change of a tick, whether from the grid or from BulkReconcile and Cancel,
  // so the running totals follow each one.
  unreconciled_.AddField("_Reconciled", TFieldType::Boolean).OnChange = [this](TField&) {
    Unreconciled_ReconciledChange();
  };
  unreconciled_.AddField("_ReconciledDate", TFieldType::Date);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 10);
  title_ = new THtmlLabel(QString::fromLatin1(kTitle), this);
  layout->addWidget(title_);

  auto* top = new QHBoxLayout;
  lr_balance_ = new QLineEdit(this);
  lr_balance_->setObjectName(QStringLiteral("lrBalance"));
  lr_balance_->setReadOnly(true);
  lr_balance_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  AddLabelled(top, QStringLiteral("Top of Statement"), lr_balance_);
  top->addStretch(1);
  layout->addLayout(top);

  grid_ = new TDataGrid(this);
  grid_->setObjectName(QStringLiteral("TransactionList"));
  grid_->SetColCount(9);
  grid_->SetFloatingFooter(true);
  grid_->SetEditable(true);
  const struct {
    int col;
    const char* field;
    QString header;
    int width;
  } columns[] = {{0, "", QString(), 0},
                 {kDate, "_Date", QStringLiteral("Date"), 95},
                 {kAnalysis, "_Analysis", QStringLiteral("Analysis"), 89},
                 {kReference, "_Reference", QStringLiteral("Reference"), 128},
                 {kName, "_Name", QStringLiteral("Name"), 183},
                 {kIncome, "_Income", QStringLiteral("Income"), 150},
                 {kExpenditure, "_Expenditure", QStringLiteral("Expenditure"), 170},
                 {kID, "_ID", QString(), 0},
                 {kTick, "_Reconciled", QString(QChar(0xA0)), 30}};
  for (const auto& c : columns) {
    grid_->SetColumnField(c.col, c.field, c.header);
    grid_->SetColWidths(c.col, c.width);
  }
  grid_->SetColumnAlignment(kIncome, Qt::AlignRight);
  grid_->SetColumnAlignment(kExpenditure, Qt::AlignRight);
  grid_->SetColumnAlignment(kTick, Qt::AlignHCenter);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  grid_->OnGetDisplText = [this](int c, int r, QString& t) { TransactionListGetDisplText(c, r, t); };
  grid_->OnGetCellColor = [this](int c, int r, TCellLook& l) { TransactionListGetCellColor(c, r, l); };
  grid_->OnCanSort = [this](int c, bool& s) { TransactionListCanSort(c, s); };
  // Only the tick column can be edited; dates, names and amounts are shown read-only.
  grid_->OnCanEditCell = [](int col, int, bool& can) { can = col == kTick; };
  grid_->OnCheckBoxClick = [this](int, int, bool) { CheckInvariants(); };
  SetAccessibleText(grid_, QStringLiteral("Transactions to reconcile"));
  layout->addWidget(grid_, 1);

  auto* bottom = new QHBoxLayout;
  nr_balance_ = new TEdit(this);
  nr_balance_->setObjectName(QStringLiteral("nrBalance"));
  nr_balance_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  nr_balance_->OnEnter = [this] { nrBalanceEnter(); };
  nr_balance_->OnExit = [this] { nrBalanceExit(); };
  nr_balance_->OnKeyPress = [this](QChar ch, bool& accept) { nrBalanceKeyPress(ch, accept); };
  AddLabelled(bottom, QStringLiteral("Bottom of Statement"), nr_balance_);
  bottom->addSpacing(20);
  outstanding_ = new QLineEdit(this);
  outstanding_->setObjectName(QStringLiteral("Outstanding"));
  outstanding_->setReadOnly(true);
  outstanding_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  AddLabelled(bottom, QStringLiteral("Still to find"), outstanding_);
  bottom->addStretch(1);
  layout->addLayout(bottom);

  uncheck_all_ = new TGlowButton(QStringLiteral("Uncheck all"), this);
  // The tags are what BulkReconcile receives: 1 ticks every row, 0 unticks every row.
  uncheck_all_->SetTag(0);
  check_all_ = new TGlowButton(QStringLiteral("Check all"), this);
  check_all_->SetTag(1);
  reconcile_ = new TGlowButton(QStringLiteral("Reconcile"), this);
  suspend_ = new TGlowButton(QStringLiteral("Suspend"), this);
  cancel_ = new TGlowButton(QStringLiteral("Cancel"), this);
  uncheck_all_->SetOnClick([this] { BulkReconcile(uncheck_all_->Tag()); });
  check_all_->SetOnClick([this] { BulkReconcile(check_all_->Tag()); });
  reconcile_->SetOnClick([this] { AdjustmentClick(); });
  suspend_->SetOnClick([this] { SuspendClick(); });
  cancel_->SetOnClick([this] { CancelClick(); });
  auto* buttons = new QHBoxLayout;
  for (TGlowButton* b : {uncheck_all_, check_all_, reconcile_, suspend_, cancel_}) buttons->addWidget(b);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  NameDialog(this, QString::fromLatin1(kTitle));
  grid_->SetDataSource(&ds_unreconciled_);
  RunGuarded([this] { FormCreate(); });
}

// The grid is detached first so it no longer reads the table while the table closes.
TReconcileForm::~TReconcileForm() {
  grid_->SetDataSource(nullptr);
  unreconciled_.Close();
}

void TReconcileForm::FormCreate() {
  NewBalance = 0;
  StillToFind = 0;
  grid_->HideColumn(0);
  grid_->HideColumn(kID);
  account_ = tbl->Accounts_ID->AsInteger();
  // A null adjustor counts as 1, which leaves the statement difference unchanged in
  // RecalcStillToFind.
  adjustor_ = tbl->Accounts_Adjustor->IsNull() ? 1 : static_cast<int>(tbl->Accounts_Adjustor->AsInteger());
  const std::string id = std::to_string(account_);
  unreconciled_.SetFilter("_ReconciledDate IS NULL AND _fkAccounts = " + id);
  unreconciled_.SetFiltered(true);
  unreconciled_.Open();
  // Ticks posted in an earlier session, such as one ended with Suspend, are still in the table, so
  // the totals start from the database rather than from zero.
  LoadTickedTotals();

  const QString accno = FromEngineText(tbl->Accounts_AccNo->AsString()).toHtmlEscaped();
  const QString name = FromEngineText(tbl->Accounts_Name->AsString()).toHtmlEscaped();
  QString title = QString::fromLatin1(kTitle);
  // The number and name are HTML-escaped, so characters such as < in them show as typed in the
  // title.
  title.replace(title.indexOf(QStringLiteral(": ")), 2, QStringLiteral(": ") + accno + QStringLiteral("  ") + name);
  title_->SetHtml(title);
  NameDialog(this, title);
  const auto [income, expenditure] = AmountCaptions(AccountKind(FromEngineText(tbl->Accounts_Type->AsString())));
  grid_->SetCells(kIncome, 0, income);
  grid_->SetCells(kExpenditure, 0, expenditure);

  // The top of the statement is the balance stored at the last reconciliation; a null one counts
  // as 0.
  LastBalance = Amount(*tbl->Accounts_ReconciledBalance);
  ShowAmount(lr_balance_, LastBalance);
  // The bottom of the statement starts at 0 until the user enters one.
  ShowAmount(nr_balance_, 0);
  grid_->SetCells(kName, grid_->FooterRow(), QStringLiteral("Reconciled"));
  RefreshTotals();
}

void TReconcileForm::LoadTickedTotals() {
  TGenQryScope scope(tbl->GenQry);
  TStringList& sql = tbl->GenQry.SQL();
  // The query text ends with AND so the account clause below completes it. COALESCE counts null
  // amounts as 0. SUM over no rows gives NULL, which Amount turns into 0.
  for (const char* line : {"SELECT", "SUM(COALESCE(_Income,0))AS _Income,",
                           "SUM(COALESCE(_Expenditure,0)) AS _Expenditure", "FROM Transactions", "WHERE",
                           "_ReconciledDate IS NULL", "AND", "_Reconciled = TRUE", "AND"})
    sql.Add(line);
  sql.Add("_fkAccounts = " + std::to_string(account_));
  tbl->GenQry.Open();
  TickedIncome = Amount(tbl->GenQry.FieldByName("_Income"));
  TickedExpenditure = Amount(tbl->GenQry.FieldByName("_Expenditure"));
}

bool TReconcileForm::Ticked() const {
  const TField& f = unreconciled_.FieldByName("_Reconciled");
  // A null tick counts as not ticked.
  return !f.IsNull() && f.AsBoolean();
}

// The field has just changed, so the row's amounts are added when it is now ticked and taken away
// when not. Ticking a row with 40 expenditure adds 40 to TickedExpenditure; unticking it takes the
// 40 off again.
void TReconcileForm::Unreconciled_ReconciledChange() {
  const double income = Amount(unreconciled_.FieldByName("_Income"));
  const double expenditure = Amount(unreconciled_.FieldByName("_Expenditure"));
  const double sign = Ticked() ? 1.0 : -1.0;
  TickedIncome += sign * income;
  TickedExpenditure += sign * expenditure;
  RefreshTotals();
}

// Only rows whose tick differs from the target are edited, so each change fires the change handler
// once and the totals stay right. Every change is posted to the table at once.
void TReconcileForm::BulkReconcile(int tag) {
  const bool target = tag == 1;
  {
    TControlsOff off(unreconciled_);
    unreconciled_.First();
    while (!unreconciled_.Eof()) {
      if (Ticked() != target) {
        unreconciled_.Edit();
        unreconciled_.FieldByName("_Reconciled").SetAsBoolean(target);
        unreconciled_.Post();
      }
      unreconciled_.Next();
    }
  }
  // The controls were off during the walk, so the grid is redrawn explicitly afterwards.
  grid_->viewport()->update();
  CheckInvariants();
}

void TReconcileForm::AdjustmentClick() {
  // Within 0.004 either way counts as balanced, to absorb rounding of the double totals: 0.003
  // passes, while 0.01 is refused.
  if (StillToFind > 0.004 || StillToFind < -0.004) {
    ShowQuestion("Error", "This account has NOT been reconciled", "O", "E");
    return;
  }
  try {
    tbl->RunAsUnit([&] {
      {
        TControlsOff off(unreconciled_);
        unreconciled_.First();
        while (!unreconciled_.Eof()) {
          if (!Ticked()) {
            unreconciled_.Next();
            continue;
          }
          // The identifier is kept to tell afterwards whether the cursor moved off the stamped
          // row.
          const int64_t id = unreconciled_.FieldByName("_ID").AsInteger();
          unreconciled_.Edit();
          unreconciled_.FieldByName("_ReconciledDate").SetAsDateTime(Today());
          unreconciled_.Post();
          // The stamped row leaves the listing and the next one takes its
          // place; should it stay, the walk steps on rather than loop.
          if (!unreconciled_.Eof() && unreconciled_.FieldByName("_ID").AsInteger() == id) unreconciled_.Next();
        }
      }
      tbl->RecomputeAccountTotals(false);
      // The bottom balance entered becomes the stored reconciled balance, which the next
      // reconciliation shows as its top of statement.
      tbl->Accounts_ReconciledBalance->SetAsFloat(NewBalance);
      tbl->Accounts_ReconciledDate->SetAsDateTime(Today());
      tbl->Accounts.Post();
    });
  } catch (...) {
    // Nothing was stamped: the listing and its totals show the table again.
    try {
      // A half-done edit is cancelled before the refresh, so the listing shows the stored rows.
      if (unreconciled_.State() != TDataSetState::Browse) unreconciled_.Cancel();
      unreconciled_.Refresh();
      LoadTickedTotals();
      RefreshTotals();
    } catch (...) {
      // The failure that got us here is the one to show.
    }
    throw;
  }
  // The dialog answers OK only after the unit of work completes.
  SetModalResult(mrOk);
}

// Suspend keeps the ticks posted in the table, so reopening the dialog shows them and their totals
// again.
void TReconcileForm::SuspendClick() { SetModalResult(mrCancel); }

void TReconcileForm::CancelClick() {
  // Cancel unticks and posts every row before closing, so no tick survives into the next session.
  BulkReconcile(0);
  SetModalResult(mrCancel);
}

void TReconcileForm::nrBalanceEnter() { nr_balance_->clear(); }

void TReconcileForm::nrBalanceKeyPress(QChar ch, bool& accept) {
  // Only digits, the minus sign and the dot are typed into the bottom balance.
  accept = ch == u'-' || ch == u'.' || (ch >= u'0' && ch <= u'9');
}

void TReconcileForm::nrBalanceExit() {
  const std::string text = StripSpaces(ToEngineText(nr_balance_->text()));
  // On text that is not numeric, the focus goes back to the field and NewBalance keeps its value.
  if (!IsNumeric(text)) {
    nr_balance_->setFocus();
    return;
  }
  QString number = QString::fromStdString(text);
  number.replace(QLatin1Char(FormatSettings().decimalSeparator), u'.');
  NewBalance = number.toDouble();
  ShowAmount(nr_balance_, NewBalance);
  RecalcStillToFind();
}

// A negative amount shows in red and in brackets: -12.5 gives "(" + MoneyText(12.5) + ")".
void TReconcileForm::ShowAmount(QLineEdit* edit, double amount) {
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Text, amount < 0 ? QColor(Qt::red) : QColor(Qt::black));
  edit->setPalette(palette);
  const QString money = MoneyText(std::fabs(amount));
  edit->setText(amount < 0 ? QStringLiteral("(") + money + QStringLiteral(")") : money);
}

void TReconcileForm::RecalcStillToFind() {
  // Example: adjustor 1, top 500, bottom 300, ticked expenditure 250 and ticked income 50 give 1 ×
  // 200 - 200 = 0, so Reconcile is allowed.
  StillToFind = adjustor_ * (LastBalance - NewBalance) - (TickedExpenditure - TickedIncome);
  ShowAmount(outstanding_, StillToFind);
}

void TReconcileForm::RefreshTotals() {
  const int footer = grid_->FooterRow();
  grid_->SetCells(kIncome, footer, MoneyFooterHtml(TickedIncome));
  grid_->SetCells(kExpenditure, footer, MoneyFooterHtml(TickedExpenditure));
  RecalcStillToFind();
}

void TReconcileForm::TransactionListGetDisplText(int col, int row, QString& text) {
  // The header row and columns other than the two amounts keep their text.
  if (row < 1 || (col != kIncome && col != kExpenditure)) return;
  text = MoneyCellHtml(text);
}

// Ticked rows are drawn white and bold on red; unticked rows are set back to the palette's base
// and text colours.
void TReconcileForm::TransactionListGetCellColor(int, int row, TCellLook& look) {
  if (!grid_->IsDataRow(row) || !grid_->HasCheckBox(kTick, row)) return;
  if (grid_->CheckBoxState(kTick, row)) {
    look.background = Qt::red;
    look.text = Qt::white;
    look.bold = true;
  } else {
    look.background = palette().color(QPalette::Base);
    look.text = palette().color(QPalette::Text);
  }
}

void TReconcileForm::TransactionListCanSort(int col, bool& do_sort) {
  do_sort = false;  // the listing's order is the table's index
  if (col < 0 || col >= grid_->ColCount()) return;
  const std::string index =
      TransactionIndexFor(grid_->Column(col).field_name, grid_->SortDirection() == TSortDirection::Descending);
  // A column without an index for its field leaves the order as it is.
  if (index.empty()) return;
  unreconciled_.SetIndexName(index);
  // Only the DownDate index shows a descending indicator; every other index shows ascending.
  grid_->SetSortIndicator(col, index == "DownDate" ? TSortDirection::Descending : TSortDirection::Ascending);
}

// The answer is empty when all holds, else a label of the first broken rule. The sums are
// re-queried from the table with a 0.004 tolerance, and StillToFind is recomputed by the same
// formula as RecalcStillToFind with a 1e-9 tolerance.
std::string TReconcileForm::VerifyInvariants() {
  TGenQryScope scope(tbl->GenQry);
  tbl->GenQry.SQL().SetText(
      "SELECT SUM(COALESCE(_Income,0)), SUM(COALESCE(_Expenditure,0)) FROM Transactions WHERE _ReconciledDate "
      "IS NULL AND _Reconciled = TRUE AND _fkAccounts = " +
      std::to_string(account_));
  tbl->GenQry.Open();
  if (std::fabs(Amount(tbl->GenQry.Fields(0)) - TickedIncome) > 0.004) return "1: the ticked income";
  if (std::fabs(Amount(tbl->GenQry.Fields(1)) - TickedExpenditure) > 0.004) return "1: the ticked expenditure";
  const double still = adjustor_ * (LastBalance - NewBalance) - (TickedExpenditure - TickedIncome);
  if (std::fabs(still - StillToFind) > 1e-9) return "2: still to find";
  return {};
}

void TReconcileForm::CheckInvariants() {
#ifndef NDEBUG
  const std::string broken = VerifyInvariants();
  assert(broken.empty() && "TReconcileForm invariant");
  (void)broken;
#endif
}

}  // namespace fyn
