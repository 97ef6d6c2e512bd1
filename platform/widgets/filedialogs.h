// The file dialogs of the program (save and open a file by name), behind
// one seam like the question seam: an installed answerer names the file in
// place of a person. For tests (and only tests).
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace fyn {

enum class TFileDialogKind { Save, Open };

// One request for a file name as it is put to the user.
struct TFileRequest {
  TFileDialogKind kind = TFileDialogKind::Open;
  QString caption;
  QString folder;  // the initial folder; empty: the current one
  QString filter;  // "Queries (*.kivSQG)"
};

// Asks for a file name; empty when the user cancelled.
QString AskFileName(const TFileRequest& request, QWidget* parent);

class TFileNameAnswerer {
 public:
  virtual ~TFileNameAnswerer() = default;
  // The chosen file, or empty to cancel.
  virtual QString Answer(const TFileRequest& request) = 0;
};
// Installs `answerer` (nullptr: the dialog again); returns the one it replaces.
TFileNameAnswerer* SetFileNameAnswerer(TFileNameAnswerer* answerer);

// For tests: installed for its lifetime, it answers the queued names in
// turn (an empty name cancels), then cancels, and records every request.
class TScriptedFileNames : public TFileNameAnswerer {
 public:
  TScriptedFileNames();
  ~TScriptedFileNames() override;
  TScriptedFileNames(const TScriptedFileNames&) = delete;
  TScriptedFileNames& operator=(const TScriptedFileNames&) = delete;
  void Queue(const QString& name) { queued_.append(name); }
  int Asked() const { return asked_; }
  const TFileRequest& Last() const { return last_; }
  QString Answer(const TFileRequest& request) override;

 private:
  TFileNameAnswerer* previous_;
  QStringList queued_;
  int asked_ = 0;
  TFileRequest last_;
};

}  // namespace fyn
