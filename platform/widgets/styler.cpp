/*
 * Builds each style's colour table once, turns it into a QPalette, and spreads it to windows
 * through two kinds of styler. A TAppStyler makes itself the current one when constructed. Each
 * TFormStyler either follows it, registering in its followers_ list so that a later SetStyle
 * reaches it, or keeps a style of its own. Applying a style writes the style number into a dynamic
 * property of the window, sets the palette and schedules a repaint of the window and all its
 * descendants. Custom painting such as PaintPanelBackground calls StyleOf, which reads that
 * property from the nearest window up the parent chain, so its colours change on the next paint.
 */
#include "widgets/styler.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVariant>
#include <algorithm>

namespace fyn {
namespace {

// Name of the dynamic property that Apply writes on each styled window and StyleOf reads back;
// both must use this one constant.
constexpr char kStyleProperty[] = "fynStyle";

// Set by every TAppStyler constructor, so the most recently constructed one wins; a destructor
// clears it only while it still points to that object.
TAppStyler* g_current_app_styler = nullptr;

// Turns a 0xRRGGBB literal into an opaque QColor; QColor::fromRgb treats the alpha byte of a QRgb
// as 255, so the literals need no alpha.
QColor C(unsigned rgb) { return QColor::fromRgb(rgb); }

// The Office 2003 and 2007 looks share an amber selection and hover; the
// classic, XP and silver looks keep their own.
TStyleColors Make(TStyle style) {
  // Fields set before the switch are defaults that each case keeps unless it assigns them again.
  // gridBack, gridText, editBack and buttonHoverText are set nowhere else, so all seven styles
  // share them.
  TStyleColors c;
  c.windowText = C(0x1E1E1E);
  c.gridBack = C(0xFFFFFF);
  c.gridText = C(0x000000);
  c.selectionText = C(0x000000);
  c.buttonText = C(0x1E1E1E);
  c.buttonHoverText = C(0x000000);
  c.editBack = C(0xFFFFFF);
  c.selectionTop = C(0xFFE9A8);
  c.selectionBottom = C(0xFFD26E);
  c.hover = C(0xFFF6D8);
  c.buttonHoverTop = C(0xFFF5CC);
  c.buttonHoverBottom = C(0xFFD57E);
  c.buttonDownTop = C(0xFDC768);
  c.buttonDownBottom = C(0xF99A2E);
  switch (style) {
    case TStyle::Office2003Blue:
      c.window = C(0xD5E4F7);
      c.panelTop = C(0xE6F0FD);
      c.panelBottom = C(0xC2D8F5);
      c.headerTop = C(0xEAF2FD);
      c.headerBottom = C(0xB3CDF1);
      c.headerBorder = C(0x6F9DD9);
      c.headerText = C(0x15428B);
      c.footerTop = C(0xC9DCF6);
      c.footerBottom = C(0xA3C2EC);
      c.footerText = C(0x15428B);
      c.gridLine = C(0xC8D9F0);
      c.buttonTop = C(0xFFFFFF);
      c.buttonBottom = C(0xC6DAF6);
      c.buttonBorder = C(0x6F9DD9);
      c.editBorder = C(0x7F9DB9);
      c.accent = C(0x3C7FD1);
      break;
    case TStyle::Office2003Olive:
      c.window = C(0xE3E8CF);
      c.panelTop = C(0xF3F5E7);
      c.panelBottom = C(0xD3DCB2);
      c.headerTop = C(0xF5F7EC);
      c.headerBottom = C(0xC6D19F);
      c.headerBorder = C(0x8A9B5A);
      c.headerText = C(0x3B4A14);
      c.footerTop = C(0xDCE3C0);
      c.footerBottom = C(0xBCC98E);
      c.footerText = C(0x3B4A14);
      c.gridLine = C(0xDCE2C8);
      c.buttonTop = C(0xFDFEF7);
      c.buttonBottom = C(0xD2DCAE);
      c.buttonBorder = C(0x8A9B5A);
      c.editBorder = C(0x93A070);
      c.accent = C(0x6F8A2E);
      break;
    case TStyle::Office2003Classic:
      c.window = C(0xE9E7E1);
      c.panelTop = C(0xF8F7F4);
      c.panelBottom = C(0xDAD7CF);
      c.headerTop = C(0xFBFAF8);
      c.headerBottom = C(0xD6D3CA);
      c.headerBorder = C(0x9E998C);
      c.headerText = C(0x000000);
      c.footerTop = C(0xE6E3DC);
      c.footerBottom = C(0xCBC7BD);
      c.footerText = C(0x000000);
      c.gridLine = C(0xDEDBD3);
      c.selectionTop = C(0xD3DEF3);
      c.selectionBottom = C(0xB6C9EC);
      c.hover = C(0xEBF0F8);
      c.buttonTop = C(0xFBFBF9);
      c.buttonBottom = C(0xD9D6CE);
      c.buttonBorder = C(0x8D8A82);
      c.buttonHoverTop = C(0xE4EBF8);
      c.buttonHoverBottom = C(0xC1D2EE);
      c.buttonDownTop = C(0xB6C9EC);
      c.buttonDownBottom = C(0x98B5E2);
      c.editBorder = C(0x8D8A82);
      c.accent = C(0x316AC5);
      break;
    case TStyle::Office2007Silver:
      c.window = C(0xE4E7EC);
      c.panelTop = C(0xF4F5F7);
      c.panelBottom = C(0xD3D7DE);
      c.headerTop = C(0xFAFBFC);
      c.headerBottom = C(0xD2D7DF);
      c.headerBorder = C(0xA4ABB6);
      c.headerText = C(0x3A3F46);
      c.footerTop = C(0xE3E6EB);
      c.footerBottom = C(0xC6CBD4);
      c.footerText = C(0x2E3238);
      c.gridLine = C(0xDDE0E5);
      c.buttonTop = C(0xFFFFFF);
      c.buttonBottom = C(0xD9DCE3);
      c.buttonBorder = C(0x9BA2AD);
      c.editBorder = C(0xA4ABB6);
      c.accent = C(0x6D7A8C);
      break;
    case TStyle::Office2007Luna:
      c.window = C(0xCFDDF0);
      c.panelTop = C(0xE3EDF9);
      c.panelBottom = C(0xBCD1EC);
      c.headerTop = C(0xF0F5FC);
      c.headerBottom = C(0xC4D7F0);
      c.headerBorder = C(0x8DB2E3);
      c.headerText = C(0x15428B);
      c.footerTop = C(0xD6E3F5);
      c.footerBottom = C(0xB0C9EA);
      c.footerText = C(0x15428B);
      c.gridLine = C(0xD0DEF0);
      c.buttonTop = C(0xF4F8FD);
      c.buttonBottom = C(0xC3D7F2);
      c.buttonBorder = C(0x8DB2E3);
      c.editBorder = C(0x8DB2E3);
      c.accent = C(0x4C7FC4);
      break;
    // Obsidian is the only case that replaces the default windowText and buttonText.
    case TStyle::Office2007Obsidian:
      c.window = C(0x474747);
      c.windowText = C(0xF2F2F2);
      c.panelTop = C(0x5E5E5E);
      c.panelBottom = C(0x393939);
      c.headerTop = C(0x727272);
      c.headerBottom = C(0x474747);
      c.headerBorder = C(0x2B2B2B);
      c.headerText = C(0xFFFFFF);
      c.footerTop = C(0x5A5A5A);
      c.footerBottom = C(0x3C3C3C);
      c.footerText = C(0xFFFFFF);
      c.gridLine = C(0xD6D6D6);
      c.buttonTop = C(0x7B7B7B);
      c.buttonBottom = C(0x4A4A4A);
      c.buttonBorder = C(0x262626);
      c.buttonText = C(0xFFFFFF);
      c.editBorder = C(0x2B2B2B);
      c.accent = C(0xF2B33D);
      break;
    case TStyle::WindowsXP:
      c.window = C(0xECE9D8);
      c.panelTop = C(0xF6F4EA);
      c.panelBottom = C(0xE3DFC9);
      c.headerTop = C(0xFFFFFF);
      c.headerBottom = C(0xE6E4DA);
      c.headerBorder = C(0xACA899);
      c.headerText = C(0x000000);
      c.footerTop = C(0xF1EFE6);
      c.footerBottom = C(0xDCD8C6);
      c.footerText = C(0x000000);
      c.gridLine = C(0xE3E1D6);
      c.selectionTop = C(0x3D77CF);
      c.selectionBottom = C(0x2A5DB0);
      c.selectionText = C(0xFFFFFF);
      c.hover = C(0xE8EEF8);
      c.buttonTop = C(0xFFFFFF);
      c.buttonBottom = C(0xE2E0D6);
      c.buttonBorder = C(0x003C74);
      c.buttonHoverTop = C(0xFFFFFF);
      c.buttonHoverBottom = C(0xFCE3B4);
      c.buttonDownTop = C(0xE3E2DA);
      c.buttonDownBottom = C(0xD0CFC5);
      c.editBorder = C(0x7F9DB9);
      c.accent = C(0xF8B330);
      break;
  }
  return c;
}

// update() only schedules a repaint. findChildren searches recursively by default, so every
// descendant is queued, not just the direct children, and controls that paint from StyleOf pick up
// the new colours.
void UpdateTree(QWidget* w) {
  w->update();
  for (QWidget* child : w->findChildren<QWidget*>()) child->update();
}

}  // namespace

// A function-local static builds the seven tables on the first call only and hands out references
// that stay valid for the rest of the program. The array is indexed by the enumerator's integer
// value, so its order must match the declaration order of TStyle and style must be one of the
// seven. For example, Office2007Luna is 4 and reads all[4].
const TStyleColors& StyleColors(TStyle style) {
  static const TStyleColors all[] = {
      Make(TStyle::Office2003Blue),   Make(TStyle::Office2003Olive),    Make(TStyle::Office2003Classic),
      Make(TStyle::Office2007Silver), Make(TStyle::Office2007Luna),     Make(TStyle::Office2007Obsidian),
      Make(TStyle::WindowsXP)};
  return all[static_cast<int>(style)];
}

// Returns an empty QString for a value outside the enumerators; the tests expect each of the seven
// to have a non-empty name.
QString StyleName(TStyle style) {
  switch (style) {
    case TStyle::Office2003Blue: return QStringLiteral("Office 2003 Blue");
    case TStyle::Office2003Olive: return QStringLiteral("Office 2003 Olive");
    case TStyle::Office2003Classic: return QStringLiteral("Office 2003 Classic");
    case TStyle::Office2007Silver: return QStringLiteral("Office 2007 Silver");
    case TStyle::Office2007Luna: return QStringLiteral("Office 2007 Luna");
    case TStyle::Office2007Obsidian: return QStringLiteral("Office 2007 Obsidian");
    case TStyle::WindowsXP: return QStringLiteral("Windows XP");
  }
  return QString();
}

// Maps the table onto palette roles for standard Qt controls. Button and Highlight take the bottom
// stop of their gradients, and AlternateBase takes the hover colour. Dark and Shadow are derived
// from headerBorder with darker(130) and darker(180), which divide its brightness by 1.3 and 1.8.
QPalette StylePalette(TStyle style) {
  const TStyleColors& c = StyleColors(style);
  QPalette p;
  p.setColor(QPalette::Window, c.window);
  p.setColor(QPalette::WindowText, c.windowText);
  p.setColor(QPalette::Base, c.editBack);
  p.setColor(QPalette::AlternateBase, c.hover);
  p.setColor(QPalette::Text, c.gridText);
  p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
  p.setColor(QPalette::Button, c.buttonBottom);
  p.setColor(QPalette::ButtonText, c.buttonText);
  p.setColor(QPalette::Highlight, c.selectionBottom);
  p.setColor(QPalette::HighlightedText, c.selectionText);
  p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
  p.setColor(QPalette::ToolTipText, Qt::black);
  p.setColor(QPalette::Light, c.buttonTop);
  p.setColor(QPalette::Midlight, c.panelTop);
  p.setColor(QPalette::Mid, c.headerBorder);
  p.setColor(QPalette::Dark, c.headerBorder.darker(130));
  p.setColor(QPalette::Shadow, c.headerBorder.darker(180));
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Link, c.accent);
  // Obsidian, whose windowText differs from the shared default, gets its own grey for disabled
  // text.
  const QColor disabled = style == TStyle::Office2007Obsidian ? QColor(0xA0, 0xA0, 0xA0) : QColor(0x8C, 0x8C, 0x8C);
  // These disabled-group colours must come after the group-less setColor calls above, which set
  // every group; in the other order they would be overwritten.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabled);
  // Disabled edit fields take the window colour made slightly lighter, with lighter(104) scaling
  // its brightness by 1.04, rather than editBack.
  p.setColor(QPalette::Disabled, QPalette::Base, c.window.lighter(104));
  return p;
}

// ---- TAppStyler

TAppStyler::TAppStyler(QObject* parent) : QObject(parent) { g_current_app_styler = this; }

// The global is cleared only when it still points here, so destroying an older styler after a
// newer one was created leaves the newer one current.
TAppStyler::~TAppStyler() {
  if (g_current_app_styler == this) g_current_app_styler = nullptr;
}

TAppStyler* TAppStyler::Current() { return g_current_app_styler; }

// The style is stored first so that forms created later pick it up through Follow. Form stylers
// are owned by their windows, so followers_ can hold pointers that QPointer has nulled; those are
// erased before the loop. Forms given a style of their own stay in the list but are skipped while
// follows_ is false.
void TAppStyler::SetStyle(TStyle style) {
  style_ = style;
  followers_.erase(std::remove_if(followers_.begin(), followers_.end(),
                                  [](const QPointer<TFormStyler>& f) { return f.isNull(); }),
                   followers_.end());
  for (const auto& f : followers_) {
    if (f && f->follows_) f->Apply(style);
  }
}

// ---- TFormStyler

TFormStyler::TFormStyler(QWidget* form) : QObject(form), form_(form) {
  // A form created while an application styler exists registers with it and takes its current
  // style. Otherwise it shows Office2003Blue without following, so a TAppStyler created later
  // never reaches it.
  if (TAppStyler* app = TAppStyler::Current()) {
    Follow(app);
  } else {
    Apply(TStyle::Office2003Blue);
  }
}

// SetStyle clears follows_, and Follow is never called, so this form is in no followers_ list and
// the application's SetStyle cannot change it.
TFormStyler::TFormStyler(QWidget* form, TStyle style) : QObject(form), form_(form) { SetStyle(style); }

TFormStyler::~TFormStyler() = default;

// Registers the form before applying the application's current style, so every later
// TAppStyler::SetStyle reaches it.
void TFormStyler::Follow(TAppStyler* app) {
  follows_ = true;
  app_ = app;
  app->followers_.push_back(this);
  Apply(app->Style());
}

void TFormStyler::SetStyle(TStyle style) {
  follows_ = false;
  Apply(style);
}

void TFormStyler::Apply(TStyle style) {
  style_ = style;
  // Stored as an int in the form's dynamic property, where StyleOf casts it back to TStyle.
  form_->setProperty(kStyleProperty, static_cast<int>(style));
  form_->setPalette(StylePalette(style));
  UpdateTree(form_);
}

// Checks the widget itself and each ancestor up to and including the first window. A dialog is a
// window, so its children take the dialog's style, never that of the window that opened it.
// Example: a QLineEdit in a dialog has no property, the dialog has Office2007Obsidian stored, so
// the result is Office2007Obsidian. When no widget up to the window carries the property, the
// current application styler's style is used, then Office2003Blue; a null widget skips the loop.
TStyle StyleOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
    const QVariant v = w->property(kStyleProperty);
    if (v.isValid()) return static_cast<TStyle>(v.toInt());
  }
  if (TAppStyler* app = TAppStyler::Current()) return app->Style();
  return TStyle::Office2003Blue;
}

// ---- TPanel

TPanel::TPanel(QWidget* parent) : QWidget(parent) {}

// The style is looked up on every call, so a repaint after a style change uses the new colours.
// The gradient runs vertically from the rect's top edge (panelTop) to its bottom edge
// (panelBottom) and is constant across its width.
void PaintPanelBackground(QPainter& painter, const QRect& rect, const QWidget* widget) {
  const TStyleColors& c = StyleColors(StyleOf(widget));
  QLinearGradient g(rect.topLeft(), rect.bottomLeft());
  g.setColorAt(0, c.panelTop);
  g.setColorAt(1, c.panelBottom);
  painter.fillRect(rect, g);
}

// Fills the whole widget rect each time, whatever region the event exposed.
void TPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintPanelBackground(p, rect(), this);
}

}  // namespace fyn
