/*
 * Lists the Repeats rows in a read-only eight-column grid bound to dsRepeats, with a popup menu
 * and three buttons. ApplyCurrentRepeat books the current row inside tbl->RunAsUnit, and "Apply
 * All" walks the table calling it once per repeat ID. "Show", "Edit", "New" and "Clone" all go
 * through OpenRepeatDialog, which sets DialogMode, runs a TRepeatingForm modally and cancels any
 * row it leaves pending. Only the In and Out columns get their display text changed.
 */
#include "ui/repeatlist.h"

#include <QApplication>
#include <QVBoxLayout>
#include <set>

#include "app/tables.h"
#include "ui/dialogs.h"
#include "ui/main.h"
#include "ui/repeating.h"
#include "widgets/accessible.h"
#include "widgets/buttons.h"
#include "widgets/datagrid.h"
#include "widgets/formats.h"
#include "widgets/html.h"
#include "widgets/menus.h"
#include "widgets/question.h"

namespace fyn {
namespace {

const char* const kTitle = "<FONT  size=\"16\" face=\"BankGothic Md BT\"><b>R</b>epeating <b>T</b>ransactons</FONT>";
// Grid column indices of _Income and _Expenditure in the columns table below.
enum { kIn = 6, kOut = 7 };

}  // namespace

TRepeatListForm::TRepeatListForm(QWidget* owner) : TPopupDialog(owner) {
  setObjectName(QStringLiteral("RepeatListForm"));
  SetClientSize(866, 515);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 8, 12, 10);
  title_ = new THtmlLabel(QString::fromLatin1(kTitle), this);
  layout->addWidget(title_);

  grid_ = new TDataGrid(this);
  grid_->setObjectName(QStringLiteral("TransactionList"));
  // The count must match the eight entries of the columns table, since the loop below reads one
  // entry per column.
  grid_->SetColCount(8);
  grid_->SetEditable(false);
  const struct {
    const char* field;
    const char* header;
    int width;
  } columns[] = {{"_ID", "", 0},           {"_DateLastApplied", "Last Applied", 86}, {"_DateNextDue", "Next Due", 86},
                 {"_Frequency", "Frequency", 70}, {"_Type", "Type", 87},           {"_Reason", "Reason", 290},
                 {"_Income", "In", 100},          {"_Expenditure", "Out", 100}};
  for (int col = 0; col < 8; ++col) {
    grid_->SetColumnField(col, columns[col].field, QString::fromLatin1(columns[col].header));
    grid_->SetColWidths(col, columns[col].width);
  }
  // The _ID column carries the key but is never shown.
  grid_->HideColumn(0);
  grid_->SetColumnAlignment(kIn, Qt::AlignRight);
  grid_->SetColumnAlignment(kOut, Qt::AlignRight);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->OnGetDisplText = [this](int c, int r, QString& t) { TransactionListGetDisplText(c, r, t); };
  // A double-click on a header or other non-data row opens nothing.
  grid_->OnDblClickCell = [this](int, int row) {
    if (grid_->IsDataRow(row)) Showdetail1Click();
  };
  SetAccessibleText(grid_, QStringLiteral("Repeating transactions"));
  layout->addWidget(grid_, 1);

  menu_ = new TPopupMenu(this);
  AddMenuItem(menu_, QStringLiteral("Show detail"), [this](QAction*) { Showdetail1Click(); });
  menu_->addSeparator();
  AddMenuItem(menu_, QStringLiteral("Apply"), [this](QAction*) { ApplyTransaction(); });
  menu_->addSeparator();
  AddMenuItem(menu_, QStringLiteral("Edit"), [this](QAction*) { Edit1Click(); });
  AddMenuItem(menu_, QStringLiteral("New"), [this](QAction*) { New1Click(); });
  AddMenuItem(menu_, QStringLiteral("Clone"), [this](QAction*) { Clone1Click(); });
  menu_->addSeparator();
  AddMenuItem(menu_, QStringLiteral("Delete"), [this](QAction*) { Delete1Click(); });
  grid_->SetPopupMenu(menu_);

  apply_all_ = new TGlowButton(QStringLiteral("Apply All"), this);
  apply_all_->SetOnClick([this] { AdvGlowButton1Click(); });
  apply_current_ = new TGlowButton(QStringLiteral("Apply Current"), this);
  apply_current_->SetOnClick([this] { ApplyTransaction(); });
  exit_ = new TGlowButton(QStringLiteral("Exit"), this);
  exit_->SetOnClick([this] { AdvGlowButton3Click(); });
  layout->addLayout(ButtonRow({apply_all_, apply_current_, exit_}));

  grid_->SetDataSource(&tbl->dsRepeats);
  NameDialog(this, QString::fromLatin1(kTitle));
}

TRepeatListForm::~TRepeatListForm() { grid_->SetDataSource(nullptr); }

bool TRepeatListForm::ApplyCurrentRepeat() {
  // The flag is set before any check, so it is true even when the table is empty or the account
  // cannot be found.
  RepeatsApplied = true;
  TkivTable& repeats = tbl->Repeats;
  // An empty table counts as success with nothing written.
  if (repeats.IsEmpty()) return true;
  // Locate makes the repeat's account the current Accounts row; when it fails, nothing at all is
  // written.
  if (!tbl->Accounts.Locate("_ID", {tbl->Repeats_fkAccounts->Value()})) {
    ShowQuestion("Error", "Unable to locate account", "O", "E");
    return false;
  }
  // Inside the unit the transaction is posted first, then the account is updated, and the repeat's
  // dates are changed last.
  tbl->RunAsUnit([&] {
    TkivTable& t = tbl->Transactions;
    t.Insert();
    tbl->Transactions_Reference->SetValue(tbl->Repeats_Reference->Value());
    // The suffix is added before cutting to 50 bytes: a 48-byte name plus " (Repeat)" makes 57
    // bytes, so only " (Rep" of the suffix is kept.
    tbl->Transactions_Name->SetAsString((tbl->Repeats_Name->AsString() + " (Repeat)").substr(0, 50));
    tbl->Transactions_Date->SetAsDateTime(Today());
    tbl->Transactions_Income->SetValue(tbl->Repeats_Income->Value());
    tbl->Transactions_Expenditure->SetValue(tbl->Repeats_Expenditure->Value());
    tbl->Transactions_Reason->SetValue(tbl->Repeats_Reason->Value());
    tbl->Transactions_Analysis->SetValue(tbl->Repeats_Analysis->Value());
    tbl->Transactions_Type->SetValue(tbl->Repeats_Type->Value());
    tbl->Transactions_fkAccounts->SetValue(tbl->Repeats_fkAccounts->Value());
    t.Post();
    tbl->ApplyTransactionToAccount();
    // The next date is worked out from the stored frequency and today, not from the old due date,
    // so a late repeat moves one period on from today.
    const int32_t next = NextDueDate(tbl->Repeats_Frequency->AsString(), Today().day);
    repeats.Edit();
    tbl->Repeats_DateLastApplied->SetAsDateTime(Today());
    tbl->Repeats_DateNextDue->SetAsDateTime({next, 0});
    repeats.Post();
  });
  return true;
}

// The result is dropped; the refusal message has already been shown.
void TRepeatListForm::ApplyTransaction() { ApplyCurrentRepeat(); }

void TRepeatListForm::AdvGlowButton1Click() {
  TkivTable& repeats = tbl->Repeats;
  // Each repeat once: an applied due repeat leaves the due list and the next
  // takes its place, but one that could not be applied stays, and the walk
  // may come back to it when the rows after it are gone.
  std::set<int64_t> tried;
  repeats.First();
  // The walk stops at the end of the table or when applying has emptied it.
  while (!repeats.Eof() && !repeats.IsEmpty()) {
    const int64_t id = tbl->Repeats_ID->AsInteger();
    // A repeat already tried is only stepped over, so one that stays in the list is never applied
    // twice.
    if (!tried.insert(id).second) {
      repeats.Next();
      continue;
    }
    ApplyCurrentRepeat();
    // If the cursor still sits on the same repeat, step on; if it has left the list, the cursor
    // already rests on the row that took its place. With A, B and C due, applying A removes it and
    // leaves the cursor on B, so B is handled next without a Next.
    if (!repeats.Eof() && !repeats.IsEmpty() && tbl->Repeats_ID->AsInteger() == id) repeats.Next();
  }
}

void TRepeatListForm::AdvGlowButton3Click() { SetModalResult(mrOk); }

int TRepeatListForm::OpenRepeatDialog(const QString& mode) {
  // The wait cursor covers the dialog's construction, which already loads its lists and places the
  // row, and is restored before it becomes modal.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Must be set before construction, because TRepeatingForm reads DialogMode only in its
  // constructor.
  DialogMode = mode;
  int result = mrCancel;
  {
    TRepeatingForm dialog(this);
    QApplication::restoreOverrideCursor();
    result = dialog.ShowModal();
  }
  // A dialog closed any other way leaves no pending row behind.
  if (tbl->Repeats.State() != TDataSetState::Browse) tbl->Repeats.Cancel();
  return result;
}

void TRepeatListForm::Showdetail1Click() {
  // "Show", "Edit" and "Clone" need a current repeat; "New" does not.
  if (!tbl->Repeats.IsEmpty()) OpenRepeatDialog(QStringLiteral("Show"));
}
void TRepeatListForm::Edit1Click() {
  if (!tbl->Repeats.IsEmpty()) OpenRepeatDialog(QStringLiteral("Edit"));
}
void TRepeatListForm::New1Click() { OpenRepeatDialog(QStringLiteral("New")); }
void TRepeatListForm::Clone1Click() {
  if (!tbl->Repeats.IsEmpty()) OpenRepeatDialog(QStringLiteral("Clone"));
}

void TRepeatListForm::Delete1Click() {
  if (tbl->Repeats.IsEmpty()) return;
  // The row is deleted only on Yes; any other answer leaves it.
  if (ShowQuestion("Delete repeating transaction", "Are you sure you want to delete this transaction?", "YN", "Q") ==
      qr::Yes)
    tbl->Repeats.Delete();
}

void TRepeatListForm::TransactionListGetDisplText(int col, int row, QString& text) {
  // Only the In and Out cells of data rows are changed; their text is replaced by MoneyCellHtml's
  // rendering of it.
  if (!grid_->IsDataRow(row) || (col != kIn && col != kOut)) return;
  text = MoneyCellHtml(text);
}

}  // namespace fyn
