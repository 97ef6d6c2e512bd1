/*
 * Implements the frameless modal dialog and the seam that lets a driver take its place. For the
 * sizing border the constructor reserves a kFrame margin and turns on mouse tracking, so hover
 * events reach mouseMoveEvent; paintEvent draws the frame inside that margin, and EdgesAt maps a
 * point to the frame edges under it, which the mouse handlers turn into cursors, a system resize
 * or a system move. ShowModal clears centred_ so the next showEvent centres once, and exec hands
 * the dialog to the global driver when one is installed.
 */
#include "widgets/popupdialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace fyn {
namespace {

constexpr int kFrame = 4;  // width of the sizing frame

// With no owner it takes the active window, which may itself be null and leave the dialog without
// a parent.
QWidget* OwnerOf(QWidget* owner) {
  if (owner) return owner->window();
  return QApplication::activeWindow();
}

}  // namespace

void CentreOnOwner(QWidget* window, QWidget* owner) {
  QRect area;
  if (owner) {
    area = owner->window()->frameGeometry();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  // With no owner and no primary screen the area stays invalid and the window is not moved; a
  // 400x300 window over an owner frame centred at (800,500) moves to (600,350).
  if (area.isValid()) window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

TPopupDialog::TPopupDialog(QWidget* owner, TPopupBorder border)
    : QDialog(OwnerOf(owner), Qt::Dialog | Qt::FramelessWindowHint), border_(border),
      styler_(new TFormStyler(this)) {
  setModal(true);
  setAutoFillBackground(true);
  if (border_ == TPopupBorder::Sizing) {
    // The margins keep child widgets off the band that paintEvent draws and EdgesAt treats as the
    // resize zone.
    setContentsMargins(kFrame, kFrame, kFrame, kFrame);
    setMouseTracking(true);
  }
}

void TPopupDialog::SetClientSize(int width, int height) {
  const QMargins m = contentsMargins();
  // A sizing dialog asked for 200x100 becomes 208x108, a border-less one stays 200x100.
  resize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

int TPopupDialog::ShowModal() {
  centred_ = false;
  return exec();
}

void TPopupDialog::reject() { done(mrCancel); }

namespace {
TDialogDriver* g_driver = nullptr;
}  // namespace

TDialogDriver* SetDialogDriver(TDialogDriver* driver) {
  TDialogDriver* previous = g_driver;
  g_driver = driver;
  return previous;
}

int TPopupDialog::exec() {
  if (g_driver) {
    // Drive's caller relies on mrNone to tell a step that closed the dialog from one that left it
    // open.
    setResult(mrNone);
    return g_driver->Drive(*this);
  }
  return QDialog::exec();
}

TScriptedDialogs::TScriptedDialogs() : previous_(SetDialogDriver(this)) {}

TScriptedDialogs::~TScriptedDialogs() { SetDialogDriver(previous_); }

int TScriptedDialogs::Drive(TPopupDialog& dialog) {
  if (steps_.empty()) {
    unexpected_.append(dialog.objectName());
    return mrCancel;
  }
  TStep step = std::move(steps_.front());
  steps_.pop_front();
  step(dialog);
  // A step that never called done leaves the mrNone set in exec, answered as mrCancel.
  return dialog.result() == mrNone ? mrCancel : dialog.result();
}

void TPopupDialog::showEvent(QShowEvent* event) {
  if (!centred_) {
    centred_ = true;
    CentreOnOwner(this, parentWidget());
  }
  QDialog::showEvent(event);
}

void TPopupDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintPanelBackground(p, rect(), this);
  if (border_ == TPopupBorder::Sizing) {
    const TStyleColors& c = StyleColors(StyleOf(this));
    p.setPen(c.headerBorder.darker(115));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(c.headerBorder);
    p.drawRect(rect().adjusted(kFrame - 1, kFrame - 1, -kFrame, -kFrame));
  }
}

Qt::Edges TPopupDialog::EdgesAt(const QPoint& pos) const {
  Qt::Edges edges;
  if (border_ != TPopupBorder::Sizing) return edges;
  if (pos.x() < kFrame) edges |= Qt::LeftEdge;
  // With width 200, x from 196 to 199 counts as the right edge; a point in a corner gets two
  // edges.
  if (pos.x() >= width() - kFrame) edges |= Qt::RightEdge;
  if (pos.y() < kFrame) edges |= Qt::TopEdge;
  if (pos.y() >= height() - kFrame) edges |= Qt::BottomEdge;
  return edges;
}

void TPopupDialog::mousePressEvent(QMouseEvent* event) {
  // Without a native window handle the press goes to QDialog unchanged.
  if (event->button() == Qt::LeftButton && windowHandle()) {
    const Qt::Edges edges = EdgesAt(event->position().toPoint());
    if (edges) {
      windowHandle()->startSystemResize(edges);
    } else {
      windowHandle()->startSystemMove();
    }
    return;
  }
  QDialog::mousePressEvent(event);
}

void TPopupDialog::mouseMoveEvent(QMouseEvent* event) {
  const Qt::Edges edges = EdgesAt(event->position().toPoint());
  if ((edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge))) {
    // The top-left and bottom-right corners take the falling-diagonal cursor, the other two the
    // rising one.
    const bool main_diagonal = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
    setCursor(main_diagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
  } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
    setCursor(Qt::SizeHorCursor);
  } else if (edges) {
    setCursor(Qt::SizeVerCursor);
  } else {
    unsetCursor();
  }
  QDialog::mouseMoveEvent(event);
}

}  // namespace fyn
