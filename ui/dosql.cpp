/*
 * A modeless progress window that runs a separated SQL script one statement at a time on a query
 * of its own, showing each statement's caption and the engine's progress. RunScript reuses the
 * single window held in a guarded static pointer, shows it and lets it paint, then hands over to
 * RunScriptText. RunScriptText closes the window itself on success; on an error RunScript closes
 * it and passes the error on.
 */
#include "ui/dosql.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>

#include "app/fynfuncs.h"
#include "app/tables.h"
#include "components/zntdatasets.h"
#include "ui/dialogs.h"
#include "ui/main.h"
#include "widgets/accessible.h"
#include "widgets/html.h"
#include "widgets/progress.h"
#include "widgets/qtext.h"

namespace fyn {
namespace {

// The FONT tag is left open; each use appends the caption text and then "</FONT>".
const char* const kCaption = "<FONT face=\"BankGothic Md BT\"><B>P</B>rocessing SQL command:";

// The window is a child of the main window, which may go first and take it
// along; the guarded pointer then reads null and the next call makes another.
QPointer<TDoSQLForm>& Holder() {
  static QPointer<TDoSQLForm> window;
  return window;
}

}  // namespace

TDoSQLForm::TDoSQLForm(QWidget* owner)
    : TPopupDialog(owner), processor_(std::make_unique<znt::TZNTQuery>()) {
  setObjectName(QStringLiteral("DoSQLForm"));
  setModal(false);
  SetClientSize(764, 34);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 2, 8, 2);
  layout->setSpacing(1);
  caption_ = new THtmlLabel(QString::fromLatin1(kCaption) + QStringLiteral("</FONT>"), this);
  layout->addWidget(caption_);
  progress_ = new TProgressBar(this);
  progress_->SetSteps(5);
  progress_->SetLevels(70, 90);
  progress_->setFixedHeight(10);
  SetAccessibleText(progress_, QStringLiteral("Progress"));
  layout->addWidget(progress_);
  // The query reports progress through this callback; the flag it passes by reference is left
  // untouched.
  processor_->OnProgress = [this](znt::TZNTQuery&, int percent, bool&) { ProcessorProgress(percent); };
  NameDialog(this, QStringLiteral("Processing SQL command"));
}

TDoSQLForm::~TDoSQLForm() = default;

void TDoSQLForm::ProcessorProgress(int percent) {
  progress_->SetPosition(percent);
  // The bar is painted at once rather than queued, because the script blocks the event loop while
  // it runs.
  progress_->repaint();
}

void TDoSQLForm::RunScriptText(const std::string& database, const std::string& session, const std::string& script,
                               const std::string& captions) {
  znt::TZNTQuery& q = *processor_;
  q.Close();
  q.SetDatabaseName(database);
  q.SetSessionName(session);
  // Whether the loop ends normally or an engine error escapes, the query is closed and its text
  // cleared, so no statement is left behind for the next run.
  struct TLeaveEmpty {
    znt::TZNTQuery& q;
    ~TLeaveEmpty() {
      q.Close();
      q.SQL().Clear();
    }
  } leave{q};
  // Example: captions "Deleting A¬Deleting B" caption statement 2 as "Deleting B"; captions
  // "Working", with no separator, caption every statement.
  const bool several = captions.find(kStatementSeparator) != std::string::npos;
  for (int n = 1;; ++n) {
    const std::string statement = ExtractField(script, kStatementSeparator, n);
    if (StripSpaces(StripControlChars(statement)).empty()) break;
    const std::string caption = several ? ExtractField(captions, kStatementSeparator, n) : captions;
    // The caption is escaped so that its text is not read as markup.
    caption_->SetHtml(QString::fromLatin1(kCaption) + u' ' + FromEngineText(caption).toHtmlEscaped() +
                      QStringLiteral("</FONT>"));
    // Painted at once: the loop never returns to the event loop, so a queued update would only
    // appear after the script ends.
    caption_->repaint();
    progress_->SetPosition(0);
    q.Close();
    q.SQL().SetText(statement);
    q.ExecSQL();
  }
  close();
}

void RunScript(const std::string& database, const std::string& session, const std::string& captions,
               const std::string& script) {
  QPointer<TDoSQLForm>& window = Holder();
  if (!window) window = new TDoSQLForm(MainForm);
  window->show();
  // Lets the newly shown window paint before the script blocks; user input stays queued meanwhile.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  try {
    window->RunScriptText(database, session, script, captions);
  } catch (...) {
    window->close();
    throw;
  }
}

TDoSQLForm* ScriptWindow() { return Holder().data(); }

void FreeScriptWindow() { delete Holder().data(); }

}  // namespace fyn
