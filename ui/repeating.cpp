/*
 * Builds the repeat dialog: a grid of controls bound to the data module's Repeats table through
 * dsRepeats, plus an account drop-down fed from a private table on Accounts. The constructor binds
 * each control to its field and then runs FormCreate, which fills the drop-down lists and, by
 * mode_, puts Repeats into insert or edit or makes every control read-only. FreqExit fills a
 * missing due date, MakeRepeatingClick checks and posts the row, and GiveUpClick drops it. The
 * destructor detaches every control before the lookup table closes.
 */
#include "ui/repeating.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/tables.h"
#include "rtl/stringlist.h"
#include "ui/analysiscodes.h"
#include "ui/dialogs.h"
#include "ui/main.h"
#include "widgets/accessible.h"
#include "widgets/buttons.h"
#include "widgets/combos.h"
#include "widgets/edits.h"
#include "widgets/html.h"
#include "widgets/qtext.h"
#include "widgets/question.h"

namespace fyn {
namespace {

const char* const kTitle = "<FONT  size=\"16\" face=\"BankGothic Md BT\"><b>R</b>epeating transactions</FONT>";

// True only in the Edit and Insert states; in Browse or any other state FreqExit and "Save" do
// nothing.
bool Editing(const TDataSet& ds) {
  return ds.State() == TDataSetState::Edit || ds.State() == TDataSetState::Insert;
}

}  // namespace

// The mode is copied from DialogMode once, here, so a caller must set DialogMode before
// constructing the dialog; later changes do not reach it.
TRepeatingForm::TRepeatingForm(QWidget* owner) : TPopupDialog(owner), mode_(DialogMode) {
  setObjectName(QStringLiteral("RepeatingForm"));
  SetClientSize(689, 330);
  // The account drop-down reads its own table on Accounts, not the data module's Accounts table;
  // it is opened only at the end of FormCreate.
  lu_accounts_.SetDatabaseName(kDatabaseName);
  lu_accounts_.SetSessionName(kSessionName);
  lu_accounts_.SetTableName("Accounts");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 8, 14, 10);
  title_ = new THtmlLabel(QString::fromLatin1(kTitle), this);
  layout->addWidget(title_);
  QGridLayout* grid = FieldGrid();
  auto add = [&](int row, int col, const QString& caption, QWidget* control) {
    AddGridField(grid, row, col, caption, control);
  };
  account_ = new TDataLookupComboBox(this);
  account_->setObjectName(QStringLiteral("AdvDBLookupComboBox1"));
  add(0, 0, QStringLiteral("Account"), account_);
  reference_ = new TDataEdit(this);
  reference_->setObjectName(QStringLiteral("DBEdit3"));
  add(0, 2, QStringLiteral("Reference"), reference_);
  type_ = new TDataComboEdit(this);
  type_->setObjectName(QStringLiteral("TypeOfTransaction"));
  type_->SetSorted(true);
  add(1, 0, QStringLiteral("Type"), type_);
  freq_ = new TDataComboEdit(this);
  freq_->setObjectName(QStringLiteral("Freq"));
  // These are the only offered frequencies; the chosen text is what is stored in _Frequency and
  // later given to NextDueDate.
  freq_->SetItems(QStringList{"ANNUAL", "DAILY", "MONTHLY", "RANDOM", "WEEKLY"});
  add(1, 2, QStringLiteral("Frequency"), freq_);
  next_due_ = new TDataDatePicker(this);
  next_due_->setObjectName(QStringLiteral("PlannerDBDatePicker1"));
  add(2, 0, QStringLiteral("Date next due"), next_due_);
  payee_ = new TDataComboEdit(this);
  payee_->setObjectName(QStringLiteral("Payee"));
  add(2, 2, QStringLiteral("Name"), payee_);
  income_ = new TDataMoneyEdit(this);
  income_->setObjectName(QStringLiteral("Income"));
  add(3, 0, QStringLiteral("Income"), income_);
  expenditure_ = new TDataMoneyEdit(this);
  expenditure_->setObjectName(QStringLiteral("Expenditure"));
  add(3, 2, QStringLiteral("Expenditure"), expenditure_);
  reason_ = new TDataEdit(this);
  reason_->setObjectName(QStringLiteral("DBEdit8"));
  add(4, 0, QStringLiteral("Reason"), reason_);
  analysis_ = new TDataComboEdit(this);
  analysis_->setObjectName(QStringLiteral("Analysis"));
  analysis_->SetSorted(true);
  add(4, 2, QStringLiteral("Analysis"), analysis_);
  layout->addLayout(grid);
  layout->addStretch(1);

  codes_ = new TGlowButton(QStringLiteral("Analysis codes"), this);
  codes_->setObjectName(QStringLiteral("AdvGlowButton1"));
  codes_->SetOnClick([this] { AdvGlowButton1Click(); });
  save_ = new TGlowButton(QStringLiteral("Save"), this);
  save_->setObjectName(QStringLiteral("MakeRepeating"));
  save_->SetOnClick([this] { MakeRepeatingClick(); });
  cancel_ = new TGlowButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("GiveUp"));
  cancel_->SetOnClick([this] { GiveUpClick(); });
  auto* buttons = ButtonRow({save_, cancel_});
  buttons->insertWidget(0, codes_);
  layout->addLayout(buttons);

  account_->SetListSource(&ds_accounts_);
  account_->SetKeyField("_ID");
  // The ID column has width 0, so the list shows the name and code while the key _ID is what goes
  // into _fkAccounts.
  account_->SetListColumns({{"_ID", QStringLiteral("ID"), 0},
                            {"_Name", QStringLiteral("Name"), 200},
                            {"_AccNo", QStringLiteral("Code"), 160}});
  account_->SetDisplayField("_Name");
  account_->SetSorted(true);
  account_->SetDropDownSize(385, 400);
  // Every control shares dsRepeats; the table below pairs each control with its field, and the
  // loop binds them all the same way.
  TDataSource* source = &tbl->dsRepeats;
  const struct {
    TDataControl* control;
    const char* field;
  } bindings[] = {{account_, "_fkAccounts"}, {reference_, "_Reference"},     {type_, "_Type"},
                  {freq_, "_Frequency"},      {next_due_, "_DateNextDue"},   {payee_, "_Name"},
                  {income_, "_Income"},       {expenditure_, "_Expenditure"}, {reason_, "_Reason"},
                  {analysis_, "_Analysis"}};
  for (const auto& b : bindings) {
    b.control->SetDataSource(source);
    b.control->SetDataField(b.field);
  }
  // FreqExit runs under RunGuarded, so a failure while leaving the field is handled there instead
  // of escaping the focus event.
  freq_->OnExit = [this] { RunGuarded([this] { FreqExit(); }); };
  NameDialog(this, QString::fromLatin1(kTitle));
  // FormCreate comes last, after every binding, because it puts Repeats into insert or edit and
  // the controls must already be bound to show that row.
  RunGuarded([this] { FormCreate(); });
}

TRepeatingForm::~TRepeatingForm() {
  // The same ten controls bound in the constructor are detached here before the account list and
  // its table are released.
  for (TDataControl* c : std::initializer_list<TDataControl*>{account_, reference_, type_, freq_, next_due_, payee_,
                                                              income_, expenditure_, reason_, analysis_})
    c->SetDataSource(nullptr);
  account_->SetListSource(nullptr);
  lu_accounts_.Close();
}

void TRepeatingForm::FormCreate() {
  // One string list is passed to each filler in turn, for the type, name and analysis drop-downs.
  TStringList items;
  tbl->FillTypeList(items);
  type_->SetItems(items);
  tbl->FillNameList(items);
  payee_->SetItems(items);
  tbl->FillAnalysisList(items);
  analysis_->SetItems(items);

  TkivTable& repeats = tbl->Repeats;
  // A mode matching none of these strings leaves Repeats in whatever state it had and the controls
  // editable.
  if (mode_ == "New") {
    repeats.Insert();
    // A new repeat starts on the data module's current account.
    tbl->Repeats_fkAccounts->SetAsInteger(tbl->Accounts_ID->AsInteger());
  } else if (mode_ == "Clone") {
    // The new row starts from the current one; its identity is the storage's.
    repeats.SetCopyOnAppend(true);
    // Copy-on-append is switched off on both paths, so a failing insert does not leave the table
    // copying the current row into later inserts.
    try {
      repeats.Insert();
    } catch (...) {
      repeats.SetCopyOnAppend(false);
      throw;
    }
    repeats.SetCopyOnAppend(false);
  } else if (mode_ == "Copy") {
    // After the copy from the current transaction, the account is set again from the data module's
    // current account.
    CopyRow(tbl->Transactions, repeats, true);
    tbl->Repeats_fkAccounts->SetAsInteger(tbl->Accounts_ID->AsInteger());
  } else if (mode_ == "Edit") {
    repeats.Edit();
  } else if (mode_ == "Show") {
    // "Show" only hides the writing buttons and locks the controls; Repeats stays in Browse, so
    // "Exit" has nothing to cancel.
    save_->hide();
    codes_->hide();
    cancel_->setText(QStringLiteral("Exit"));
    cancel_->setEnabled(true);
    for (TDataControl* c : std::initializer_list<TDataControl*>{account_, reference_, type_, next_due_, freq_,
                                                                payee_, income_, expenditure_, reason_, analysis_})
      c->SetReadOnly(true);
  }
  // The account list is opened and reloaded after the row is placed, so the drop-down can show the
  // row's account name.
  lu_accounts_.Open();
  account_->Reload();
}

void TRepeatingForm::FreqExit() {
  // An existing due date is never replaced; only a null one, on a row being edited or inserted,
  // gets filled.
  if (!Editing(tbl->Repeats) || !tbl->Repeats_DateNextDue->IsNull()) return;
  // The period is taken from the combo's text, not the field, converted for the engine and counted
  // from today's day number.
  tbl->Repeats_DateNextDue->SetAsDateTime(
      {NextDueDate(ToEngineText(freq_->Text()), Today().day), 0});
}

void TRepeatingForm::MakeRepeatingClick() {
  TkivTable& repeats = tbl->Repeats;
  if (!Editing(repeats)) return;
  // At least one amount must be nonzero; both nonzero is accepted.
  if (income_->Value() == TMoney{0} && expenditure_->Value() == TMoney{0}) {
    ShowQuestion("Error", "You must record either income or expenditure", "O", "E");
    return;
  }
  // UpdateRecord writes the controls' pending values into the row first, so the frequency check
  // below sees what was typed.
  repeats.UpdateRecord();
  if (tbl->Repeats_Frequency->IsNull()) {
    tbl->Repeats_Frequency->SetAsString("RANDOM");
    // The combo's text is set as well because FreqExit reads the frequency from the combo, so the
    // missing due date is then counted as a "RANDOM" period.
    freq_->SetText(QStringLiteral("RANDOM"));
  }
  // Run before Post so a row without a due date is stored with one.
  FreqExit();
  // If Post fails, the modal result is never set and the dialog stays open with the row still
  // pending.
  repeats.Post();
  SetModalResult(mrOk);
}

void TRepeatingForm::GiveUpClick() {
  // Only an insert or edit is cancelled; in "Show" the dialog just closes.
  if (Editing(tbl->Repeats)) tbl->Repeats.Cancel();
  SetModalResult(mrCancel);
}

void TRepeatingForm::AdvGlowButton1Click() {
  // The list is filled again after the codes window closes, so codes added there can be picked at
  // once.
  ShowAnalysisCodes(this);
  TStringList items;
  tbl->FillAnalysisList(items);
  analysis_->SetItems(items);
}

}  // namespace fyn
