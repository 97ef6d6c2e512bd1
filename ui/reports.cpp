/*
 * Runs ad hoc reports: a query-builder panel over report settings defined for the session, a title
 * edit, and a grid showing a query object's result. "Generate Report" takes the panel's SQL,
 * reopens the query and rebuilds the grid's columns from the result fields; "Print Report" prints
 * the grid in landscape with the title and the time printed. While the query is open the grid's
 * row count comes from its RecordCount. The destructor drops the grid's binding before closing the
 * query.
 */
#include "ui/reports.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPrinter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/tables.h"
#include "components/zntdatasets.h"
#include "data/datasource.h"
#include "data/datavalue.h"
#include "querygen/kivslu.h"
#include "querygen/kivsqgpanel.h"
#include "querygen/reportsettings.h"
#include "ui/dialogs.h"
#include "widgets/accessible.h"
#include "widgets/buttons.h"
#include "widgets/datagrid.h"
#include "widgets/edits.h"
#include "widgets/formats.h"
#include "widgets/printsetup.h"
#include "widgets/qtext.h"
#include "widgets/question.h"

namespace fyn {

TReportsForm::TReportsForm(QWidget* owner)
    : TPopupDialog(owner),
      settings_(std::make_unique<TkivSQGSettings>()),
      reporter_(std::make_unique<znt::TZNTQuery>()) {
  setObjectName(QStringLiteral("ReportsForm"));
  SetClientSize(933, 536);
  // The settings are defined before the panel is given them further down.
  DefineReportSettings(*settings_, &tbl->FynSession);
  reporter_->SetDatabaseName(kDatabaseName);
  reporter_->SetSessionName(kSessionName);
  // One data source over the query is made here and rebound by every RebuildColumns.
  ds_reporter_ = std::make_unique<TDataSource>(reporter_.get());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  auto* top = new QWidget(this);
  top->setObjectName(QStringLiteral("TopPanel"));
  top->setFixedHeight(153);
  auto* top_layout = new QHBoxLayout(top);
  top_layout->setContentsMargins(0, 0, 0, 0);
  panel_ = new TkivSQG(top);
  panel_->setObjectName(QStringLiteral("kivSQG1"));
  panel_->SetTitle(QStringLiteral("Report Criteria"));
  panel_->SetMenuOptions({moPreview, moSave, moLoad, moListFields, moSortFields});
  panel_->SetSingleClickEdit(true);
  panel_->SetShowAllFields(false);
  panel_->setMinimumSize(692, 150);
  panel_->SetSettings(settings_.get());
  top_layout->addWidget(panel_, 1);
  auto* buttons = new QVBoxLayout;
  generate_ = new TGlowButton(QStringLiteral("Generate Report"), this);
  print_ = new TGlowButton(QStringLiteral("Print Report"), this);
  close_ = new TGlowButton(QStringLiteral("Close"), this);
  generate_->SetOnClick([this] { AdvGlowButton1Click(); });
  print_->SetOnClick([this] { AdvGlowButton2Click(); });
  close_->SetOnClick([this] { AdvGlowButton3Click(); });
  for (TGlowButton* b : {generate_, print_, close_}) {
    b->setMinimumWidth(140);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  top_layout->addLayout(buttons);
  layout->addWidget(top);

  title_ = new TEdit(this);
  title_->setObjectName(QStringLiteral("ReportTitle"));
  // This text is the printer job title and the first printed title line until the user changes it.
  title_->setText(QStringLiteral("ReportTitle"));
  auto* title_row = new QHBoxLayout;
  AddLabelled(title_row, QStringLiteral("Report title:"), title_, 1);
  layout->addLayout(title_row);

  grid_ = new TDataGrid(this);
  grid_->setObjectName(QStringLiteral("Report"));
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Only while the query is open is the count overwritten.
  grid_->OnGetRecordCount = [this](int& count) {
    if (reporter_->Active()) count = static_cast<int>(reporter_->RecordCount());
  };
  SetAccessibleText(grid_, QStringLiteral("Report"));
  layout->addWidget(grid_, 1);
  NameDialog(this, QStringLiteral("Reports"));
}

TReportsForm::~TReportsForm() {
  grid_->SetDataSource(nullptr);
  reporter_->Close();
}

bool TReportsForm::AdvGlowButton1Click() {
  // The statement is made before anything closes, so a criterion the
  // database cannot hold leaves the last report in view.
  std::string sql;
  // A failure here returns false with the grid and query untouched.
  if (!RunGuarded([&] { sql = panel_->GetSQL(); })) return false;
  // The grid is detached before the query closes, so it never reads a closed result.
  grid_->SetDataSource(nullptr);
  reporter_->Close();
  reporter_->SQL().SetText(sql);
  // The columns are rebuilt even when Open fails; with the query inactive that leaves only the
  // hidden column, and false is returned.
  const bool opened = RunGuarded([&] { reporter_->Open(); });
  RebuildColumns();
  return opened;
}

void TReportsForm::RebuildColumns() {
  // Column 0 is a hidden spare; result field i is shown in column i + 1.
  const int n = reporter_->Active() ? reporter_->FieldCount() : 0;
  grid_->SetColCount(n + 1);
  grid_->HideColumn(0);
  const QFontMetrics metrics(grid_->font());
  std::vector<int> date_times;
  for (int i = 0; i < n; ++i) {
    const TField& f = reporter_->Fields(i);
    const std::string& name = f.FieldName();
    // The caption drops the field name's first character, so "_Income" becomes "Income"; an empty
    // name stays empty.
    grid_->SetColumnField(i + 1, name, FromEngineText(name.empty() ? name : name.substr(1)));
    grid_->SetColumnAlignment(i + 1, IsNumericType(f.DataType()) ? Qt::AlignRight : Qt::AlignLeft);
    grid_->SetColWidths(i + 1, ResultColumnWidth(f, metrics));
    if (f.DataType() == TFieldType::DateTime) date_times.push_back(i + 1);
  }
  grid_->SetDataSource(ds_reporter_.get());
  // With no fields the grid is only rebound, and no widths are changed.
  if (n == 0) return;
  // Fit the columns to their texts, keep the date-times at their width,
  // then share what is left of the grid's width over the others.
  grid_->AutoSizeColumns();
  // Auto-sizing may change the date-time columns, so they are set back to their computed width.
  for (int c : date_times) grid_->SetColWidths(c, ResultColumnWidth(reporter_->Fields(c - 1), metrics));
  // The vertical scroll bar is always there, so the viewport is what the
  // columns and their grid lines may fill.
  int total = n;
  // total starts at n, one pixel of grid line per column: widths 100, 80 and 120 give 303.
  for (int c = 1; c <= n; ++c) total += grid_->ColWidths(c);
  const int room = grid_->viewport()->width();
  const int others = n - static_cast<int>(date_times.size());
  // Nothing is added when the columns already fill the viewport or every column is a date-time.
  if (others > 0 && total < room) {
    // With a 603-pixel viewport, total 303 and one date-time column, each of the two others gains
    // 150; the remainder of the division is left unused.
    const int extra = (room - total) / others;
    for (int c = 1; c <= n; ++c)
      if (std::find(date_times.begin(), date_times.end(), c) == date_times.end())
        grid_->SetColWidths(c, grid_->ColWidths(c) + extra);
  }
}

bool TReportsForm::AdvGlowButton2Click() {
  QPrinter printer(QPrinter::HighResolution);
  // Closing the printer setup returns false and prints nothing.
  if (!ExecutePrinterSetup(printer, title_->text(), this)) return false;
  TGridPrintSettings& settings = grid_->PrintSettings();
  settings.orientation = QPageLayout::Landscape;
  settings.header_size = 50;
  // The title lines are taken from the edit and the clock at each print, not kept from an earlier
  // one.
  settings.title_lines = {title_->text(), QStringLiteral("Printed: ") + DateTimeText(CurrentDateTime())};
  return RunGuarded([&] { grid_->Print(printer); });
}

void TReportsForm::AdvGlowButton3Click() { SetModalResult(mrOk); }

}  // namespace fyn
