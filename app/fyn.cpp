// Program entry: the application object, then the data module (its bootstrap
// brings the database into being or opens it), then the main window, then
// the message loop.
//
//   Fyn [--home DIR] [--screenshot FILE [--theme NAME] [--window NAME]]
//   Fyn --home DIR --report FILE.kivSQG [--sql | --count | --pdf OUT.pdf [--title TEXT]]
//   Fyn [--home DIR] --backup FILE | --restore FILE
//   Fyn --help | --version
//
// "--backup FILE" writes a backup of the books into FILE (a folder gets a
// dated name inside it) and "--restore FILE" puts one back, the current
// files kept aside (app/backup.h); neither needs a display.
// "--help" and "--version" answer on standard output before anything else
// happens: no application object (so no display is needed) and no home
// folder is touched. An argument the program does not know prints the
// usage on standard error and ends with status 2.
// "--home DIR" moves the home folder (configuration, log, "Info") away from
// the executable's folder, for tests and read-only installs. "--screenshot
// FILE" draws the main window offscreen into a PNG file and ends, for a
// machine without a display; "--theme NAME" ("Obsidian", ...) draws it in
// that theme instead of the one every start begins with; "--window NAME"
// ("editor", "deposit", "reconcile", ... as --help lists them) draws that
// window as it opens for the first account instead of the main window, and
// stores nothing.
// "--report" runs a saved report without a window (app/reportcli.h).
#include <QMenuBar>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/backup.h"
#include "app/reportcli.h"
#include "app/tables.h"
#include "rtl/apppaths.h"
#include "ui/analysiscodes.h"
#include "ui/editaccounts.h"
#include "ui/main.h"
#include "widgets/application.h"
#include "widgets/datagrid.h"
#include "widgets/popupdialog.h"
#include "widgets/qtext.h"
#include "widgets/question.h"

namespace {

// The command as the user typed it ("fynmoor" when installed, "Fyn" in the
// build tree), for the usage lines.
std::string CommandName(const char* argv0) {
  const std::string path = argv0 != nullptr ? argv0 : "";
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? "fynmoor" : name;
}

std::string UsageText(const std::string& command) {
  return "usage: " + command + " [--home DIR] [--screenshot FILE [--theme NAME] [--window NAME]]\n" +
         "       " + command + " [--home DIR] --report FILE.kivSQG [--sql | --count | --pdf OUT.pdf [--title TEXT]]\n" +
         "       " + command + " [--home DIR] --backup FILE | --restore FILE\n" +
         "       " + command + " --help | --version\n"
         "\n"
         "Keeps your own accounts and transactions. Without options it opens the main window.\n"
         "\n"
         "  --home DIR          keep the books (configuration, log, folder Info) in DIR instead of\n"
         "                      the program's own folder or ~/.local/share/fynmoor\n"
         "  --screenshot FILE   draw the main window into the PNG file FILE without a display and end\n"
         "  --theme NAME        with --screenshot: draw it in the theme NAME (Blue, Silver(2007), Olive,\n"
         "                      Classic, Luna, Obsidian, WindowsXP)\n"
         "  --window NAME       with --screenshot: draw a window of the first account as it opens\n"
         "                      instead (editor, codes, deposit, withdrawal, atm, cheque, payment,\n"
         "                      purchase, refund, charges, adjustment, interest, alter, show,\n"
         "                      transfer, reconcile, repeat, repeats, reports); nothing is stored\n"
         "  --report FILE       run the saved report FILE.kivSQG and write its rows as CSV\n"
         "  --sql               with --report: print the SELECT it runs instead\n"
         "  --count             with --report: print the number of records instead\n"
         "  --pdf OUT.pdf       with --report: print the report into the PDF file OUT.pdf\n"
         "  --title TEXT        with --pdf: the report's title\n"
         "  --backup FILE       write a backup of the books (configuration and database) into the\n"
         "                      archive FILE (.tar.gz; a folder gets a dated name inside it)\n"
         "  --restore FILE      put the backup FILE back; the current files are kept in a folder\n"
         "                      \"Before restore <date> <time>\" in the home folder\n"
         "  --help              print this text and end\n"
         "  --version           print the program's name and version and end\n";
}

// --backup and --restore: the books in the home folder, no window.
int RunBackupCommand(const std::string& backup, const std::string& restore) {
  const std::string home = fyn::AppHome();
  try {
    if (!restore.empty()) {
      const fyn::TBackupInfo info = fyn::ReadBackupInfo(restore);
      const std::string aside = fyn::RestoreBackup(restore, home);
      std::printf("Restored the backup of %s into %s\n", info.created.c_str(), home.c_str());
      if (!aside.empty()) std::printf("The previous files are in %s\n", aside.c_str());
      return 0;
    }
    // A backup of books that do not exist would make empty ones first.
    if (!std::filesystem::exists(home + "ZNTConfig.ZNTCfg")) {
      std::fprintf(stderr, "Fyn: there are no books in %s\n", home.c_str());
      return 1;
    }
    std::string failure;
    fyn::CreateDataModule([&](const std::exception& e) { failure = e.what(); });
    if (!fyn::tbl || !failure.empty()) {
      fyn::DestroyDataModule();
      std::fprintf(stderr, "Fyn: %s\n", failure.empty() ? "the books could not be opened" : failure.c_str());
      return 1;
    }
    const std::string written = fyn::WriteBackup(*fyn::tbl, backup);
    fyn::DestroyDataModule();
    std::printf("The books in %s were backed up to %s\n", home.c_str(), written.c_str());
    return 0;
  } catch (const std::exception& e) {
    fyn::DestroyDataModule();
    std::fprintf(stderr, "Fyn: %s\n", e.what());
    return 1;
  }
}

// Without a display nobody can answer a message box: its text goes to the
// standard error and its first button is taken.
class TConsoleAnswerer : public fyn::TQuestionAnswerer {
 public:
  TConsoleAnswerer() : previous_(fyn::SetQuestionAnswerer(this)) {}
  ~TConsoleAnswerer() override { fyn::SetQuestionAnswerer(previous_); }
  TConsoleAnswerer(const TConsoleAnswerer&) = delete;
  TConsoleAnswerer& operator=(const TConsoleAnswerer&) = delete;
  int Answer(const fyn::TQuestion& question) override {
    std::fprintf(stderr, "Fyn: %s: %s\n", qPrintable(question.title), qPrintable(question.content));
    return question.buttons.isEmpty() ? fyn::qr::OK : question.buttons.first();
  }

 private:
  fyn::TQuestionAnswerer* previous_;
};

// Without a display nobody can work a dialog either: one that would wait
// for a person (the due repeats at start, say) is cancelled and named.
class TConsoleDialogs : public fyn::TDialogDriver {
 public:
  TConsoleDialogs() : previous_(fyn::SetDialogDriver(this)) {}
  ~TConsoleDialogs() override { fyn::SetDialogDriver(previous_); }
  TConsoleDialogs(const TConsoleDialogs&) = delete;
  TConsoleDialogs& operator=(const TConsoleDialogs&) = delete;
  int Drive(fyn::TPopupDialog& dialog) override {
    std::fprintf(stderr, "Fyn: %s: not shown without a display\n", qPrintable(dialog.windowTitle()));
    return fyn::mrCancel;
  }

 private:
  fyn::TDialogDriver* previous_;
};

// The item NAME of the main window's "Theme" > "Main Form" menu, or null.
QAction* MainThemeItem(const fyn::TMainForm& form, const QString& name) {
  for (QAction* theme : form.menuBar()->actions()) {
    if (theme->text() != QStringLiteral("Theme") || !theme->menu()) continue;
    for (QAction* main : theme->menu()->actions()) {
      if (main->text() != QStringLiteral("Main Form") || !main->menu()) continue;
      for (QAction* item : main->menu()->actions()) {
        if (item->text() == name) return item;
      }
    }
  }
  return nullptr;
}

// The window NAME of the selected account, as its command opens it; nullptr
// (after saying why) for an unknown name or without an account.
std::unique_ptr<QDialog> MakeWindow(fyn::TMainForm& form, const std::string& name) {
  using fyn::TAccountWindow;
  if (name == "editor") {
    if (!form.SelectAccountRow(form.ListOfAccounts()->Row())) return nullptr;
    fyn::DialogAccountType = fyn::FromEngineText(fyn::tbl->Accounts_Type->AsString());
    return std::make_unique<fyn::TEditAccountsForm>(&form);
  }
  if (name == "codes") return std::make_unique<fyn::TAnalysisCodesForm>(&form);
  const struct {
    const char* name;
    TAccountWindow window;
    const char* mode;
  } windows[] = {{"deposit", TAccountWindow::Deposit, "Deposit"},
                 {"withdrawal", TAccountWindow::Withdrawal, "Withdrawal"},
                 {"atm", TAccountWindow::ATM, "ATM"},
                 {"cheque", TAccountWindow::Cheque, "Cheque"},
                 {"payment", TAccountWindow::Payment, "Payment"},
                 {"purchase", TAccountWindow::Purchase, "Purchase"},
                 {"refund", TAccountWindow::Refund, "Refund"},
                 {"charges", TAccountWindow::Charges, "Charges"},
                 {"adjustment", TAccountWindow::Adjustment, "Adjustment"},
                 {"interest", TAccountWindow::Adjustment, "Interest"},
                 {"alter", TAccountWindow::Adjustment, "Alter"},
                 {"show", TAccountWindow::Adjustment, "Show"},
                 {"transfer", TAccountWindow::Transfer, "Transfer"},
                 {"reconcile", TAccountWindow::Reconcile, "Reconcile"},
                 {"repeat", TAccountWindow::Repeat, "New"},
                 {"repeats", TAccountWindow::RepeatList, ""},
                 {"reports", TAccountWindow::Reports, ""}};
  for (const auto& w : windows) {
    if (name != w.name) continue;
    if (w.window == TAccountWindow::Adjustment && std::string(w.name) == "interest" &&
        form.SelectAccountRow(form.ListOfAccounts()->Row()))
      fyn::DialogAccountType = form.AccountKind();
    return form.MakeAccountWindow(w.window, QString::fromLatin1(w.mode));
  }
  std::string names = "editor, codes";
  for (const auto& w : windows) names += std::string(", ") + w.name;
  std::fprintf(stderr, "Fyn: there is no window %s (%s)\n", name.c_str(), names.c_str());
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string command = CommandName(argc > 0 ? argv[0] : nullptr);
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(UsageText(command).c_str(), stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("Fynmoor %s\n", FYN_VERSION);
      return 0;
    }
  }
  std::string screenshot, theme, window, backup, restore;
  try {
    fyn::TakeHomeOption(args);
    if (fyn::IsReportCommand(args)) return fyn::RunReportCommand(args, argc, argv);
    fyn::TakeValueOption(args, "--backup", "a file", backup);
    fyn::TakeValueOption(args, "--restore", "a file", restore);
    if (!backup.empty() && !restore.empty()) throw std::invalid_argument("--backup and --restore exclude each other");
    fyn::TakeValueOption(args, "--screenshot", "a file", screenshot);
    fyn::TakeValueOption(args, "--theme", "a theme", theme);
    fyn::TakeValueOption(args, "--window", "a window", window);
    if (!theme.empty() && screenshot.empty()) throw std::invalid_argument("--theme goes with --screenshot");
    if (!window.empty() && screenshot.empty()) throw std::invalid_argument("--window goes with --screenshot");
    if (!args.empty()) throw std::invalid_argument("unknown argument " + args.front());
    if ((!backup.empty() || !restore.empty()) && !screenshot.empty())
      throw std::invalid_argument("--backup and --restore go without --screenshot");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n%s", command.c_str(), e.what(), UsageText(command).c_str());
    return 2;
  }
  if (!backup.empty() || !restore.empty()) return RunBackupCommand(backup, restore);
  if (!screenshot.empty()) qputenv("QT_QPA_PLATFORM", "offscreen");

  fyn::TApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Fynmoor"));
  QApplication::setApplicationVersion(QStringLiteral(FYN_VERSION));
  fyn::InitialiseWidgets();
  std::unique_ptr<TConsoleAnswerer> console;
  std::unique_ptr<TConsoleDialogs> console_dialogs;
  if (!screenshot.empty()) {
    console = std::make_unique<TConsoleAnswerer>();
    console_dialogs = std::make_unique<TConsoleDialogs>();
  }

  // A failed bootstrap is shown and start-up carries on with what it did.
  fyn::CreateDataModule([](const std::exception& e) { fyn::ShowException(e); });
  if (!fyn::tbl) return 1;

  int status = 0;
  // File > Restore closes the window; the backup goes back with every table
  // closed, and the window opens again on the restored books.
  for (std::string restore;; restore.clear()) {
    {
      fyn::TMainForm form;
      fyn::MainForm = &form;
      form.show();
      if (screenshot.empty()) {
        status = QApplication::exec();
        restore = form.RestoreRequest();
      } else {
        QAction* item =
            theme.empty() ? nullptr : MainThemeItem(form, QString::fromStdString(theme));
        if (!theme.empty() && !item) {
          std::fprintf(stderr, "Fyn: there is no theme %s\n", theme.c_str());
          status = 2;
        } else {
          if (item) item->trigger();
          QApplication::processEvents();
          std::unique_ptr<QDialog> dialog;
          if (!window.empty()) {
            dialog = MakeWindow(form, window);
            if (dialog) {
              dialog->show();
              QApplication::processEvents();
            }
          }
          if (!window.empty() && !dialog) {
            status = 2;
          } else if (!(dialog ? dialog->grab() : form.grab())
                          .save(QString::fromStdString(screenshot), "PNG")) {
            std::fprintf(stderr, "Fyn: the picture could not be written to %s\n",
                         screenshot.c_str());
            status = 1;
          }
          // A window drawn for a picture stores nothing.
          for (fyn::TkivTable* t : {&fyn::tbl->Transactions, &fyn::tbl->Accounts}) {
            if (t->State() == fyn::TDataSetState::Edit || t->State() == fyn::TDataSetState::Insert)
              t->Cancel();
          }
        }
        form.close();
      }
    }
    fyn::MainForm = nullptr;
    if (restore.empty()) break;
    fyn::DestroyDataModule();
    try {
      const std::string aside = fyn::RestoreBackup(restore, fyn::AppHome());
      fyn::ShowQuestion(QStringLiteral("Restore"),
                        QStringLiteral("The backup was restored.") +
                            (aside.empty() ? QString()
                                           : QStringLiteral(" The previous files are in ") +
                                                 QString::fromStdString(aside) + u'.'),
                        QStringLiteral("O"), QStringLiteral("I"));
    } catch (const std::exception& e) {
      fyn::ShowException(e);
    }
    fyn::CreateDataModule([](const std::exception& e) { fyn::ShowException(e); });
    if (!fyn::tbl) return 1;
  }
  fyn::DestroyDataModule();
  return status;
}
