// The program's dialogs: pop-up windows without a caption bar, shown modally
// and centred on their owner. The usual kind keeps a sizing frame; the
// border-less kind has no border at all. Either can be moved by dragging its
// background, and the sizing kind resized by its edges.
#pragma once

#include <QDialog>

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

}  // namespace fyn
