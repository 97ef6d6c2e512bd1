// Renders the controls offscreen to PNG files, one set per style, so that a
// person can look at them: a form with two headings, the accounts grid with
// money cells and totals, a register grid on a dataset, edits and buttons,
// and a task dialog. Not part of the program.
//
//   widgetshots OUTPUT_FOLDER [STYLE_NUMBER ...]   (0 Blue .. 6 Windows XP)
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <cstdio>

#include "data/datasource.h"
#include "data/memdataset.h"
#include "widgets/application.h"
#include "widgets/buttons.h"
#include "widgets/combos.h"
#include "widgets/datagrid.h"
#include "widgets/edits.h"
#include "widgets/formats.h"
#include "widgets/grid.h"
#include "widgets/html.h"
#include "widgets/progress.h"
#include "widgets/question.h"
#include "widgets/styler.h"

using namespace fyn;

namespace {

// Lays out six accounts as a header row, one row per account and a footer row, which is why
// SetRowCount gets n + 2, here 8. Columns 0 and 6 are hidden with width 0. Each account's six
// strings fill columns 1 to 6, so the last string of each row lands in hidden column 6.
void FillAccounts(TStringGrid& grid) {
  const QStringList rows[] = {
      {"Bank Account", "40-12-77 3391", "Current account", "2841.17", "312.40", "1"},
      {"Credit Card", "4929 **** 1180", "Visa", "-612.35", "612.35", "2"},
      {"Savings Account", "40-12-77 8802", "Rainy day fund", "5200.00", "0.00", "3"},
      {"CASH", "WALLET", "Wallet", "46.20", "", "4"},
      {"Loan", "CAR-2021", "Car loan", "-7350.00", "0.00", "5"},
      {"Store Card", "JL-55-102", "Department store", "0.00", "", "6"},
  };
  const int n = static_cast<int>(std::size(rows));
  grid.SetColCount(7);
  grid.SetFloatingFooter(true);
  grid.SetRowCount(n + 2);
  const QStringList headers = {"", "Type", "Account", "Name", "Balance", "Unreconciled", ""};
  const int widths[] = {0, 150, 150, 170, 145, 145, 0};
  for (int c = 0; c < 7; ++c) {
    grid.SetCells(c, 0, headers[c]);
    grid.SetColWidths(c, widths[c]);
  }
  grid.HideColumn(0);
  grid.HideColumn(6);
  grid.SetColumnBold(1, true);
  grid.SetColumnAlignment(4, Qt::AlignRight);
  grid.SetColumnAlignment(5, Qt::AlignRight);
  // The totals are summed from the same strings the cells show, and an empty string converts to 0.
  // Balance: 2841.17 - 612.35 + 5200.00 + 46.20 - 7350.00 + 0.00 = 125.02. Unreconciled: 312.40 +
  // 612.35 = 924.75.
  double balance = 0, unreconciled = 0;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < 6; ++c) grid.SetCells(c + 1, r + 1, rows[r][c]);
    balance += rows[r][3].toDouble();
    unreconciled += rows[r][4].toDouble();
  }
  grid.SetCells(4, grid.FooterRow(), MoneyFooterHtml(balance));
  grid.SetCells(5, grid.FooterRow(), MoneyFooterHtml(unreconciled));
  // Only data rows of the two money columns are rewrapped at display time, so the header titles
  // and the footer HTML set above keep their own text.
  grid.OnGetDisplText = [&grid](int col, int row, QString& text) {
    if ((col == 4 || col == 5) && grid.IsDataRow(row)) text = MoneyCellHtml(text);
  };
  grid.SortByColumn(3, TSortDirection::Ascending);
  grid.SetRow(5);
}

// Declares seven fields and appends eleven entries dated February 2024, newest first, which
// matches the descending sort indicator Shoot puts on the date column.
void FillRegister(TMemoryDataSet& ds) {
  ds.FieldDefs().Add("_Date", TFieldType::Date);
  ds.FieldDefs().Add("_Analysis", TFieldType::String, 20);
  ds.FieldDefs().Add("_Reference", TFieldType::String, 20);
  ds.FieldDefs().Add("_Name", TFieldType::String, 50);
  ds.FieldDefs().Add("_Income", TFieldType::Fixed, 2);
  ds.FieldDefs().Add("_Expenditure", TFieldType::Fixed, 2);
  ds.FieldDefs().Add("_Reconciled", TFieldType::Boolean);
  struct Row {
    int d;
    const char* analysis;
    const char* ref;
    const char* name;
    double in, out;
    bool rec;
  } rows[] = {
      {28, "SALARY", "", "Salary - Northwind Ltd", 2450.00, 0, false},
      {27, "FOOD", "", "Greengrocer", 0, 23.80, false},
      {25, "HOUSE", "DD", "Council tax", 0, 142.00, true},
      {24, "CAR", "", "Fuel - ring road", 0, 61.35, true},
      {21, "", "101", "Window cleaner", 0, 15.00, true},
      {20, "FOOD", "", "Supermarket", 0, 87.42, true},
      {18, "HOUSE", "SO", "Rent", 0, 950.00, true},
      {15, "", "", "Refund: Shoe shop", 34.99, 0, true},
      {12, "UTIL", "DD", "Electricity", 0, 71.10, true},
      {9, "", "", "Cash machine", 0, 40.00, true},
      {5, "GIFT", "102", "Birthday present", 0, 25.00, true},
  };
  for (const Row& r : rows) {
    // A zero amount becomes an empty variant, so the cell shows nothing. Other amounts are stored
    // in ten-thousandths, rounded by adding 0.5 before truncating: 23.80 gives 238000.
    auto money = [](double v) { return v == 0 ? TVariant{} : TVariant{TMoney{static_cast<int64_t>(v * 10000 + 0.5)}}; };
    // The values must follow the order in which the fields were declared above. The time part of
    // each date is 0.
    ds.AppendRow({TDateTime{EncodeDate(2024, 2, r.d), 0}, std::string(r.analysis), std::string(r.ref),
                  std::string(r.name), money(r.in), money(r.out), r.rec});
  }
}

// Puts the first letter in bold and the rest in plain text inside one font tag, as in Heading("A",
// "ccounts").
QString Heading(const char* first, const char* rest) {
  return QString("<FONT  size=\"16\" face=\"BankGothic Md BT\"><b>%1</b>%2</FONT>").arg(first, rest);
}

// Builds one form in the given style, saves it and then a question dialog as PNG files in folder,
// and prints the file-name stem. ds and source are declared before form, so they are destroyed
// after it and the register grid never outlives its data.
void Shoot(TStyle style, const QString& folder) {
  TMemoryDataSet ds;
  FillRegister(ds);
  TDataSource source(&ds);
  ds.Open();

  QWidget form;
  form.setFont(QFont("Arial", 9));
  TFormStyler styler(&form, style);
  form.resize(900, 742);
  auto* panel = new TPanel(&form);
  auto* outer = new QVBoxLayout(&form);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(10, 8, 10, 10);
  v->addWidget(new THtmlLabel(Heading("A", "ccounts"), panel));
  auto* accounts = new TStringGrid(panel);
  FillAccounts(*accounts);
  accounts->setFixedHeight(230);
  v->addWidget(accounts);
  v->addWidget(new THtmlLabel(Heading("T", "ransactons"), panel));
  auto* reg = new TDataGrid(panel);
  reg->SetColCount(8);
  reg->SetFloatingFooter(true);
  const char* fields[] = {"", "_Date", "_Analysis", "_Reference", "_Name", "_Income", "_Expenditure", "_Reconciled"};
  const char* headers[] = {"", "Date", "Analysis", "Reference", "Name", "Income", "Expenditure", ""};
  const int widths[] = {0, 90, 100, 90, 230, 125, 125, 30};
  for (int c = 0; c < 8; ++c) {
    reg->SetColumnField(c, fields[c], headers[c]);
    reg->SetColWidths(c, widths[c]);
  }
  reg->HideColumn(0);
  reg->SetColumnAlignment(5, Qt::AlignRight);
  reg->SetColumnAlignment(6, Qt::AlignRight);
  // Only the indicator is set; the rows already arrive newest first from FillRegister.
  reg->SetSortIndicator(1, TSortDirection::Descending);
  reg->OnGetDisplText = [reg](int col, int row, QString& text) {
    if ((col == 5 || col == 6) && reg->IsDataRow(row)) text = MoneyCellHtml(text);
  };
  // These footers are fixed numbers rather than computed ones. Income is 2450.00 + 34.99 =
  // 2484.99, and the nine expenditure amounts sum to 1415.67, so any change to the rows in
  // FillRegister needs these changed too.
  reg->SetCells(5, reg->FooterRow(), MoneyFooterHtml(2484.99));
  reg->SetCells(6, reg->FooterRow(), MoneyFooterHtml(1415.67));
  reg->SetDataSource(&source);
  v->addWidget(reg, 1);

  auto* row = new QHBoxLayout();
  auto* amount = new TMoneyEdit(panel);
  // At the ten-thousandths scale FillRegister uses, 1234500 is 123.45.
  amount->SetValue(TMoney{1234500});
  auto* date = new TDatePicker(panel);
  date->SetDate(EncodeDate(2024, 2, 28));
  auto* payee = new TComboEdit(panel);
  payee->SetItems({"Greengrocer", "Supermarket"});
  payee->SetText("Greengrocer");
  auto* progress = new TProgressBar(panel);
  progress->SetRange(0, 10);
  progress->SetSteps(10);
  progress->SetPosition(8);
  auto* post = new TGlowButton("Make Deposit", panel);
  auto* cancel = new TGlowButton("Cancel", panel);
  auto* off = new TGlowButton("Analysis codes", panel);
  off->setEnabled(false);
  auto* label = new QLabel("Amount", panel);
  row->addWidget(label);
  row->addWidget(amount);
  row->addWidget(date);
  row->addWidget(payee);
  row->addWidget(progress, 1);
  row->addWidget(off);
  row->addWidget(post);
  row->addWidget(cancel);
  v->addLayout(row);
  // The form is shown and its events processed before grabbing, so layout and painting have run.
  // The second round after the two Next calls lets the grid follow the moved current record.
  form.show();
  QApplication::processEvents();
  ds.Next();
  ds.Next();
  QApplication::processEvents();
  // Spaces are dropped and letters lowered, so a style named "Windows XP" writes
  // form-windowsxp.png and question-windowsxp.png.
  const QString name = StyleName(style).remove(' ').toLower();
  form.grab().save(folder + "/form-" + name + ".png");

  TQuestion q;
  q.title = "Checking Balance";
  q.content = "Typically the balance for this type of account is negative. Is a balance of 200.00 correct?";
  q.buttons = QuestionButtons("YN");
  q.icon = TQuestionIcon::Question;
  TTaskDialog dialog(q, &form);
  dialog.show();
  QApplication::processEvents();
  dialog.grab().save(folder + "/question-" + name + ".png");
  std::printf("%s\n", qPrintable(name));
}

}  // namespace

int main(int argc, char** argv) {
  // This is set before TApplication is constructed, because the platform plugin is chosen then;
  // offscreen lets the tool run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  QApplication::setApplicationName("Fynmoor");
  InitialiseWidgets();
  // Money and date text use UK English formats whatever the machine's locale.
  SetFormatSettings(FormatSettingsFromLocale(QLocale(QLocale::English, QLocale::UnitedKingdom)));
  if (argc < 2) {
    std::fprintf(stderr, "usage: widgetshots OUTPUT_FOLDER [STYLE_NUMBER ...]\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  std::vector<int> styles;
  // atoi turns a non-number into 0, and s % 7 folds 7 to 0, 8 to 1 and so on. With no numbers
  // given, all seven styles are shot.
  for (int i = 2; i < argc; ++i) styles.push_back(std::atoi(argv[i]));
  if (styles.empty()) styles = {0, 1, 2, 3, 4, 5, 6};
  for (int s : styles) Shoot(static_cast<TStyle>(s % 7), folder);
  return 0;
}
