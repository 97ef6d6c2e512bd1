#include "ui/analysiscodes.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "app/tables.h"
#include "ui/dialogs.h"
#include "widgets/accessible.h"
#include "widgets/buttons.h"
#include "widgets/datagrid.h"
#include "widgets/html.h"

namespace fyn {

namespace {
const char* const kHeading = "<FONT  size=\"12\" face=\"BankGothic Md BT\"><b>A</b>nalysis <b>C</b>odes</FONT>";
}  // namespace

TAnalysisCodesForm::TAnalysisCodesForm(QWidget* owner) : TPopupDialog(owner) {
  setObjectName(QStringLiteral("AnalysisCodesForm"));
  SetClientSize(216, 573);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 8, 10, 10);
  heading_ = new THtmlLabel(QString::fromLatin1(kHeading), this);
  layout->addWidget(heading_);

  grid_ = new TDataGrid(this);
  grid_->setObjectName(QStringLiteral("AnalysisCodes"));
  grid_->SetColCount(2);
  grid_->SetColumnField(0, "", QString());
  grid_->SetColumnField(1, "_ID", QStringLiteral("Analysis Code"));
  grid_->SetColWidths(1, 162);
  grid_->HideColumn(0);
  grid_->SetEditable(true);
  SetAccessibleText(grid_, QStringLiteral("Analysis Code"));
  layout->addWidget(grid_, 1);

  insert_ = new TDataGlowButton(TDataButtonAction::Insert, QStringLiteral("Insert"), this);
  post_ = new TDataGlowButton(TDataButtonAction::Post, QStringLiteral("Post"), this);
  cancel_ = new TDataGlowButton(TDataButtonAction::Cancel, QStringLiteral("Cancel"), this);
  delete_ = new TDataGlowButton(TDataButtonAction::Delete, QStringLiteral("Delete"), this);
  // Two to a row: four captions side by side do not fit the narrow window.
  auto* actions = new QGridLayout;
  int at = 0;
  for (TDataGlowButton* b : {insert_, post_, cancel_, delete_}) {
    b->SetDataSource(&tbl->dsAnalaysisCodes);
    actions->addWidget(b, at / 2, at % 2);
    ++at;
  }
  layout->addLayout(actions);
  finished_ = new TGlowButton(QStringLiteral("Finished"), this);
  finished_->SetOnClick([this] { FinishedClick(); });
  layout->addLayout(ButtonRow({finished_}));

  grid_->SetDataSource(&tbl->dsAnalaysisCodes);
  NameDialog(this, QString::fromLatin1(kHeading));
}

TAnalysisCodesForm::~TAnalysisCodesForm() {
  grid_->SetDataSource(nullptr);
  for (TDataGlowButton* b : {insert_, post_, cancel_, delete_}) b->SetDataSource(nullptr);
}

void TAnalysisCodesForm::FinishedClick() {
  TkivTable& codes = tbl->AnalysisCodes;
  if (codes.State() == TDataSetState::Edit || codes.State() == TDataSetState::Insert) {
    try {
      codes.Post();
    } catch (...) {
      // "Finished" means the user is done: a code that cannot be stored (a
      // duplicate, an empty one) is dropped rather than holding the window.
      codes.Cancel();
    }
  }
  SetModalResult(mrOk);
}

void ShowAnalysisCodes(QWidget* owner) {
  TAnalysisCodesForm form(owner);
  form.ShowModal();
  // Escape or a closed window leaves a code half typed: it is not stored.
  TkivTable& codes = tbl->AnalysisCodes;
  if (codes.State() == TDataSetState::Edit || codes.State() == TDataSetState::Insert) codes.Cancel();
}

}  // namespace fyn
