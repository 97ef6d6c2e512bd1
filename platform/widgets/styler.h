// The seven looks of the program's windows, and the stylers that apply them:
// one application styler whose style every dialog follows, and a form
// styler per window. Standard controls take the style's palette; the
// program's own controls (grids, glow buttons, panels, progress bars) paint
// with its colours, found through StyleOf().
#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QWidget>

class QPainter;
#include <vector>

namespace fyn {

enum class TStyle {
  Office2003Blue,
  Office2003Olive,
  Office2003Classic,
  Office2007Silver,
  Office2007Luna,
  Office2007Obsidian,
  WindowsXP,
};

// The colours of one style.
struct TStyleColors {
  QColor window, windowText;              // forms and labels
  QColor panelTop, panelBottom;           // gradient of panels
  QColor headerTop, headerBottom, headerBorder, headerText;  // grid header
  QColor footerTop, footerBottom, footerText;                // grid footer
  QColor gridBack, gridText, gridLine, hover;
  QColor selectionTop, selectionBottom, selectionText;
  QColor buttonTop, buttonBottom, buttonBorder, buttonText;
  QColor buttonHoverTop, buttonHoverBottom, buttonHoverText;
  QColor buttonDownTop, buttonDownBottom;
  QColor editBack, editBorder, accent;
};

// The colours, palette and display name ("Office 2003 Blue", ...) of a style.
const TStyleColors& StyleColors(TStyle style);
QPalette StylePalette(TStyle style);
QString StyleName(TStyle style);

class TFormStyler;

// The application's styler: the style every following form styler shows.
// The most recently created one is the current one while it lives.
class TAppStyler : public QObject {
 public:
  explicit TAppStyler(QObject* parent = nullptr);
  ~TAppStyler() override;

  TStyle Style() const { return style_; }
  // Changes the style of every form styler that follows this one.
  void SetStyle(TStyle style);
  // Following the operating system's theme: this platform has no such theme
  // to follow, so the flag is kept and the chosen style stays.
  bool AutoThemeAdapt() const { return auto_theme_adapt_; }
  void SetAutoThemeAdapt(bool value) { auto_theme_adapt_ = value; }
  // The current application styler, or nullptr.
  static TAppStyler* Current();

 private:
  friend class TFormStyler;
  TStyle style_ = TStyle::Office2003Blue;
  bool auto_theme_adapt_ = true;
  std::vector<QPointer<TFormStyler>> followers_;
};

// Styles one window (and its children). Owned by the window. Unless given a
// style of its own it follows the current application styler.
class TFormStyler : public QObject {
 public:
  // Follows TAppStyler::Current() (Office 2003 Blue when there is none).
  explicit TFormStyler(QWidget* form);
  TFormStyler(QWidget* form, TStyle style);
  ~TFormStyler() override;

  TStyle Style() const { return style_; }
  // Gives the window a style of its own; it stops following the application styler.
  void SetStyle(TStyle style);
  // Whether the window follows the application styler.
  bool FollowsApplication() const { return follows_; }

 private:
  friend class TAppStyler;
  void Apply(TStyle style);
  void Follow(TAppStyler* app);

  QWidget* form_;
  TStyle style_ = TStyle::Office2003Blue;
  bool follows_ = false;
  QPointer<TAppStyler> app_;
};

// The style a widget shows: its window's form styler's, else the current
// application styler's, else Office 2003 Blue.
TStyle StyleOf(const QWidget* widget);

// Fills `rect` with the panel gradient of `widget`'s style.
void PaintPanelBackground(QPainter& painter, const QRect& rect, const QWidget* widget);

// A panel painted with its style's gradient; the windows lay their controls on it.
class TPanel : public QWidget {
 public:
  explicit TPanel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace fyn
