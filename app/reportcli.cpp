/*
 * Runs a saved query file from the command line in one of four modes: CSV rows on standard output,
 * the generated SQL, a record count, or a landscape PDF of the report grid. RunReportCommand
 * parses the arguments, ends with status 2 on a bad command line, and builds an offscreen
 * application object only for PDF output before handing over to RunReport. RunReport checks the
 * file and the home folder, builds the global data module, turns the file into SQL through the
 * query generator, and destroys the module again before answering 0 or 1.
 */
#include "app/reportcli.h"

#include <QPrinter>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "app/csvtext.h"
#include "app/tables.h"
#include "data/datasource.h"
#include "data/datavalue.h"
#include "querygen/kivsqgcode.h"
#include "querygen/reportsettings.h"
#include "rtl/apppaths.h"
#include "rtl/win1252.h"
#include "widgets/application.h"
#include "widgets/datagrid.h"
#include "widgets/formats.h"

namespace fyn {

namespace {

// Printed after every command-line error, below its message.
constexpr const char* kUsage =
    "usage: Fyn --home DIR --report FILE.kivSQG [--sql | --count | --pdf OUT.pdf [--title TEXT]]\n";

struct TReportOptions {
  // The title keeps its default unless --title is given; ParseReportOptions tracks separately
  // whether it was.
  std::string file, pdf, title = "ReportTitle";  // the reports window's initial title
  bool sql = false, count = false;
};

// Removes only the first occurrence, so a repeated flag stays behind and is rejected as an unknown
// argument.
bool TakeFlag(std::vector<std::string>& args, const std::string& name) {
  const auto it = std::find(args.begin(), args.end(), name);
  if (it == args.end()) return false;
  args.erase(it);
  return true;
}

TReportOptions ParseReportOptions(std::vector<std::string> args) {
  TReportOptions o;
  TakeValueOption(args, "--report", "a query file", o.file);
  const bool titled = TakeValueOption(args, "--title", "a text", o.title);
  TakeValueOption(args, "--pdf", "a file", o.pdf);
  o.sql = TakeFlag(args, "--sql");
  o.count = TakeFlag(args, "--count");
  // Anything not taken out by the calls above is left over and is an error.
  if (!args.empty()) throw std::invalid_argument("unknown argument " + args.front());
  if (o.file.empty()) throw std::invalid_argument("--report needs a query file");
  // Counts the chosen modes: "--sql --pdf x.pdf" gives 1 + 0 + 1 = 2 and is rejected, while no
  // mode at all means CSV.
  if (int(o.sql) + int(o.count) + int(!o.pdf.empty()) > 1)
    throw std::invalid_argument("--sql, --count and --pdf exclude each other");
  if (titled && o.pdf.empty()) throw std::invalid_argument("--title goes with --pdf");
  return o;
}

// Engine and file messages are Windows-1252; the terminal reads UTF-8.
int Fail(const std::string& message_1252) {
  // Answers 1 so that callers can end with "return Fail(...)".
  std::cerr << "Fyn: " << Win1252ToUtf8(message_1252) << "\n";
  return 1;
}

// The grid of the reports window, 933 pixels wide less its frame and
// borders: columns fitted to their texts share out what is left of it.
constexpr int kReportGridWidth = 917;

// The report grid as "Generate Report" dresses it: one column per result
// field headed by its name without the first character ("_Date" is "Date"),
// numbers right-aligned, every row loaded, columns fitted to their texts and
// then widened evenly to fill the window's grid.
void PrintReport(znt::TZNTQuery& query, const std::string& pdf, const std::string& title) {
  // Column 0 is hidden, so field i sits in grid column i + 1 throughout.
  TDataSource source(&query);
  TDataGrid grid;
  grid.SetPageMode(false);
  grid.SetColCount(query.FieldCount() + 1);
  grid.HideColumn(0);
  for (int i = 0; i < query.FieldCount(); ++i) {
    const TField& f = query.Fields(i);
    // Guards the substring against an empty field name, which yields an empty header.
    const std::string header = f.FieldName().empty() ? std::string() : f.FieldName().substr(1);
    grid.SetColumnField(i + 1, f.FieldName(), QString::fromStdString(Win1252ToUtf8(header)));
    grid.SetColumnAlignment(i + 1, IsNumericType(f.DataType()) ? Qt::AlignRight : Qt::AlignLeft);
  }
  grid.SetDataSource(&source);
  grid.AutoSizeColumns();
  int total = 0;
  for (int c = 1; c < grid.ColCount(); ++c) total += grid.ColWidths(c);
  if (total < kReportGridWidth && query.FieldCount() > 0) {
    // Integer division drops the remainder: two fields fitted to 800 pixels get 117 / 2 = 58 each
    // and end at 916. A grid already 917 wide or wider keeps its fitted widths.
    const int extra = (kReportGridWidth - total) / query.FieldCount();
    for (int c = 1; c < grid.ColCount(); ++c) grid.SetColWidths(c, grid.ColWidths(c) + extra);
  }

  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  TGridPrintSettings& settings = grid.PrintSettings();
  settings.orientation = QPageLayout::Landscape;
  settings.header_size = 50;
  settings.title_lines = {QString::fromStdString(title),
                          QStringLiteral("Printed: ") + DateTimeText(CurrentDateTime())};
  grid.Print(printer);
  // The grid lets go of the data source before both go out of scope.
  grid.SetDataSource(nullptr);
}

int RunReport(const TReportOptions& o) {
  std::vector<std::string> lines;
  try {
    lines = ReadQueryFile(o.file);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  // Rejected before any books are opened.
  if (std::find(lines.begin(), lines.end(), "[*Query*]") == lines.end())
    return Fail(o.file + " is not a query file: it has no line [*Query*]");
  // A report reads the books; a mistyped home folder must not get new ones.
  const std::string config = AppHome() + "ZNTConfig.ZNTCfg";
  if (!std::filesystem::exists(config)) return Fail("there are no books in " + AppHome());

  std::string failure;
  // CreateDataModule reports failures through the callback instead of throwing. tbl can be set
  // even when opening the books failed, so both conditions are checked and the half-built module
  // is destroyed.
  CreateDataModule([&](const std::exception& e) { failure = e.what(); });
  if (!tbl || !failure.empty()) {
    DestroyDataModule();
    return Fail(failure.empty() ? "the books could not be opened" : failure);
  }
  int status = 0;
  try {
    TkivSQGSettings settings;
    DefineReportSettings(settings, &tbl->FynSession);
    TkivSQGGenerator gen(&settings);
    ReadQueryLines(gen, lines);
    if (o.sql) {
      gen.GetSQL();
      // GetSQL fills SQLText, which is printed one line at a time.
      for (const std::string& l : gen.SQLText) std::cout << Win1252ToUtf8(l) << "\n";
    } else if (o.count) {
      std::cout << gen.CountRecords() << "\n";
    } else {
      znt::TZNTQuery query;
      query.SetSessionName(kSessionName);
      query.SetDatabaseName(kDatabaseName);
      query.SQL().SetText(gen.GetSQL());
      query.Open();
      if (o.pdf.empty())
        WriteCsv(query, std::cout);
      else
        PrintReport(query, o.pdf, o.title);
      query.Close();
    }
    std::cout.flush();
  } catch (const std::exception& e) {
    status = Fail(e.what());
  }
  // Reached on success and on every caught failure, so the books are closed before the status is
  // answered.
  DestroyDataModule();
  return status;
}

}  // namespace

bool IsReportCommand(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) {
    // Accepts both the separate form and the "--report=FILE" form.
    return a == "--report" || a.rfind("--report=", 0) == 0;
  });
}

int RunReportCommand(std::vector<std::string> args, int& argc, char** argv) {
  TReportOptions o;
  try {
    o = ParseReportOptions(std::move(args));
  } catch (const std::exception& e) {
    // Status 2 marks a bad command line, as opposed to 1 for a failing report.
    std::cerr << "Fyn: " << e.what() << "\n" << kUsage;
    return 2;
  }
  if (o.pdf.empty()) return RunReport(o);
  // Printing needs the application object, but never a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  InitialiseWidgets();
  return RunReport(o);
}

}  // namespace fyn
