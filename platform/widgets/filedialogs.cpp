/*
 * Sends each file-name request to the installed answerer, or else to Qt's standard save or open
 * dialog. A single global pointer holds the answerer; TScriptedFileNames installs itself when
 * built and reinstalls the one it replaced when destroyed, so nested instances unwind in stack
 * order.
 */
#include "widgets/filedialogs.h"

#include <QFileDialog>

namespace fyn {

namespace {
TFileNameAnswerer* g_answerer = nullptr;
}  // namespace

QString AskFileName(const TFileRequest& request, QWidget* parent) {
  if (g_answerer) return g_answerer->Answer(request);
  if (request.kind == TFileDialogKind::Save)
    return QFileDialog::getSaveFileName(parent, request.caption, request.folder, request.filter);
  return QFileDialog::getOpenFileName(parent, request.caption, request.folder, request.filter);
}

TFileNameAnswerer* SetFileNameAnswerer(TFileNameAnswerer* answerer) {
  TFileNameAnswerer* previous = g_answerer;
  g_answerer = answerer;
  return previous;
}

TScriptedFileNames::TScriptedFileNames() : previous_(SetFileNameAnswerer(this)) {}

TScriptedFileNames::~TScriptedFileNames() { SetFileNameAnswerer(previous_); }

QString TScriptedFileNames::Answer(const TFileRequest& request) {
  ++asked_;
  last_ = request;
  // Each request is counted and recorded, including those answered with a cancel after the queue
  // runs dry.
  return queued_.isEmpty() ? QString() : queued_.takeFirst();
}

}  // namespace fyn
