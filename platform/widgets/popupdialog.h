// The program's dialogs: pop-up windows without a caption bar, shown modally
// and centred on their owner. The usual kind keeps a sizing frame; the
// border-less kind has no border at all. Either can be moved by dragging its
// background, and the sizing kind resized by its edges.
#pragma once

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>

#include "widgets/styler.h"

namespace fyn {

// The modal results the windows answer, as the button identifiers.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

enum class TPopupBorder { Sizing, None };

// Moves the top-level `window` so that it is centred on `owner`'s window, or
// on the primary screen when `owner` is nullptr.
void CentreOnOwner(QWidget* window, QWidget* owner);

class TPopupDialog : public QDialog {
 public:
  // `owner` (may be nullptr: the active window) is the window it centres on;
  // the dialog follows the application styler.
  explicit TPopupDialog(QWidget* owner, TPopupBorder border = TPopupBorder::Sizing);

  TPopupBorder Border() const { return border_; }
  // The size of the area inside the frame.
  void SetClientSize(int width, int height);
  // Shows the dialog modally, centred on its owner; answers its modal result.
  int ShowModal();
  // Closes a modal dialog with `result` (mrOk, mrCancel, ...).
  void SetModalResult(int result) { done(result); }
  TFormStyler* Styler() const { return styler_; }

  // Escape and closing answer mrCancel.
  void reject() override;
  // The modal loop, or the installed dialog driver in its place.
  int exec() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  Qt::Edges EdgesAt(const QPoint& pos) const;

  TPopupBorder border_;
  TFormStyler* styler_;
  bool centred_ = false;
};

// The dialog seam, beside the question seam: while a driver is installed, a
// dialog shown modally is handed to it instead of waiting for a person. The
// driver works the dialog's controls and answers the modal result. For
// tests (and only tests).
class TDialogDriver {
 public:
  virtual ~TDialogDriver() = default;
  virtual int Drive(TPopupDialog& dialog) = 0;
};
// Installs `driver` (nullptr: a person again); returns the one it replaces.
TDialogDriver* SetDialogDriver(TDialogDriver* driver);

// For tests: installed for its lifetime, it hands each dialog shown to the
// next queued step, which works it; the answer is the result the dialog
// closed with (mrCancel when the step left it open). A dialog with no step
// left is cancelled and counted in Unexpected().
class TScriptedDialogs : public TDialogDriver {
 public:
  using TStep = std::function<void(TPopupDialog& dialog)>;
  TScriptedDialogs();
  ~TScriptedDialogs() override;
  TScriptedDialogs(const TScriptedDialogs&) = delete;
  TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;
  void Then(TStep step) { steps_.push_back(std::move(step)); }
  int Pending() const { return static_cast<int>(steps_.size()); }
  // The object names of dialogs shown with no step queued.
  const QStringList& Unexpected() const { return unexpected_; }
  int Drive(TPopupDialog& dialog) override;

 private:
  TDialogDriver* previous_;
  std::deque<TStep> steps_;
  QStringList unexpected_;
};

}  // namespace fyn
