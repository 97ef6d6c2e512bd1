/*
 * Paints push buttons as rounded two-tone gradients in their window's style colours, and builds
 * dataset actions on top of them. TGlowButton tracks hovering through enter and leave events,
 * repainting on each, and sends clicks to its handler through RunGuarded. TDataGlowButton routes
 * its click to Execute. A private data link calls UpdateEnabled on every activation, editing or
 * dataset change, so the enabled state follows the dataset.
 */
#include "widgets/buttons.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

#include "data/dataset.h"
#include "data/datasource.h"
#include "widgets/question.h"
#include "widgets/styler.h"

namespace fyn {

TGlowButton::TGlowButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  // A click with no handler set does nothing; an exception from the handler is caught by
  // RunGuarded instead of leaving the signal.
  connect(this, &QPushButton::clicked, this, [this] {
    if (on_click_) RunGuarded(on_click_);
  });
}

void TGlowButton::SetOnClick(std::function<void()> handler) { on_click_ = std::move(handler); }

QSize TGlowButton::sizeHint() const {
  const QFontMetrics fm(font());
  // 28 pixels of padding go around the caption and 6 between icon and caption; a 40-pixel caption
  // with no icon gives 68, which is raised to the 80-pixel minimum.
  int w = fm.horizontalAdvance(text()) + 28;
  if (!icon().isNull()) w += iconSize().width() + 6;
  return QSize(std::max(w, 80), std::max(fm.height() + 12, 26));
}

void TGlowButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QPushButton::enterEvent(event);
}

void TGlowButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QPushButton::leaveEvent(event);
}

void TGlowButton::paintEvent(QPaintEvent*) {
  const TStyleColors& c = StyleColors(StyleOf(this));
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(r, 3, 3);
  const bool enabled = isEnabled();
  // A checked toggle button paints as if held down.
  const bool down = isDown() || isChecked();
  const bool glow = enabled && (hovered_ || down);
  QColor top = down ? c.buttonDownTop : glow ? c.buttonHoverTop : c.buttonTop;
  QColor bottom = down ? c.buttonDownBottom : glow ? c.buttonHoverBottom : c.buttonBottom;
  if (!enabled) {
    top = top.lighter(104);
    // The disabled bottom colour keeps its hue but loses 60% of its saturation, greying the
    // button.
    bottom = QColor::fromHslF(bottom.hslHueF(), bottom.hslSaturationF() * 0.4, std::min(1.0, bottom.lightnessF() * 1.04));
  }
  // The upper half a little brighter: the glass look of the Office buttons.
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(0.45, top.darker(103));
  g.setColorAt(0.5, bottom.lighter(106));
  g.setColorAt(1, bottom);
  p.fillPath(path, g);
  p.setPen(QPen(glow ? c.accent : c.buttonBorder, 1));
  p.drawPath(path);
  if (hasFocus() && enabled) {
    QPen focus(c.accent, 1, Qt::DotLine);
    p.setPen(focus);
    p.drawRoundedRect(r.adjusted(2.5, 2.5, -2.5, -2.5), 2, 2);
  }
  QRect content = rect().adjusted(8, 0, -8, 0);
  if (!icon().isNull()) {
    const QSize is = iconSize();
    const int text_w = fontMetrics().horizontalAdvance(text());
    // Icon and caption are centred as one block: a 16-pixel icon with 50-pixel text gives 72, so
    // the icon starts 36 pixels left of the centre.
    const int total = is.width() + (text().isEmpty() ? 0 : 6 + text_w);
    const int x = content.center().x() - total / 2;
    icon().paint(&p, QRect(x, rect().center().y() - is.height() / 2, is.width(), is.height()), Qt::AlignCenter,
                 enabled ? QIcon::Normal : QIcon::Disabled);
    // The text rectangle is narrowed to start after the icon and its 6-pixel gap, so the caption
    // is not centred a second time over the icon.
    content.setLeft(x + is.width() + 6);
    content.setWidth(text_w + 2);
  }
  QColor text_color = glow ? c.buttonHoverText : c.buttonText;
  if (!enabled) text_color = palette().color(QPalette::Disabled, QPalette::ButtonText);
  p.setPen(text_color);
  p.setFont(font());
  // TextShowMnemonic underlines the letter after & instead of printing the ampersand.
  p.drawText(content, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

// ---- TDataGlowButton

class TDataGlowButton::TButtonLink : public TDataLink {
 public:
  explicit TButtonLink(TDataGlowButton* button) : button_(button) {}

 protected:
  void ActiveChanged() override { button_->UpdateEnabled(); }
  void EditingChanged() override { button_->UpdateEnabled(); }
  void DataSetChanged() override { button_->UpdateEnabled(); }

 private:
  TDataGlowButton* button_;
};

TDataGlowButton::TDataGlowButton(TDataButtonAction action, const QString& caption, QWidget* parent)
    : TGlowButton(caption, parent), action_(action), link_(std::make_unique<TButtonLink>(this)) {
  SetOnClick([this] { Execute(); });
  UpdateEnabled();
}

// The link leaves its data source before the button's members are destroyed.
TDataGlowButton::~TDataGlowButton() { link_->SetDataSource(nullptr); }

TDataSource* TDataGlowButton::DataSource() const { return link_->DataSource(); }

void TDataGlowButton::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  UpdateEnabled();
}

void TDataGlowButton::UpdateEnabled() {
  TDataSet* ds = link_->DataSet();
  bool on = false;
  // With no dataset, or one that is not active, every action stays disabled.
  if (link_->Active() && ds) {
    const TDataSetState state = ds->State();
    const bool editing = state == TDataSetState::Edit || state == TDataSetState::Insert;
    switch (action_) {
      case TDataButtonAction::Insert: on = ds->CanModify() && !editing; break;
      case TDataButtonAction::Post:
      case TDataButtonAction::Cancel: on = editing; break;
      case TDataButtonAction::Delete: on = ds->CanModify() && !editing && !ds->IsEmpty(); break;
    }
  }
  setEnabled(on);
}

bool TDataGlowButton::Execute() {
  TDataSet* ds = link_->DataSet();
  if (!ds || !link_->Active()) return false;
  // Execute answers what RunGuarded answers for this block, so an error in BeforeAction, in the
  // action or in AfterAction ends the rest and is handled there.
  return RunGuarded([&] {
    if (BeforeAction) BeforeAction();
    // act captures by reference and lives only while this block runs, so ActionScope must call it
    // before it returns.
    const std::function<void()> act = [&] {
      switch (action_) {
        case TDataButtonAction::Insert: ds->Insert(); break;
        case TDataButtonAction::Post: ds->Post(); break;
        case TDataButtonAction::Cancel: ds->Cancel(); break;
        case TDataButtonAction::Delete: ds->Delete(); break;
      }
      // AfterAction sits inside act, so a scope such as a transaction covers it too, and a failed
      // action skips it.
      if (AfterAction) AfterAction();
    };
    if (ActionScope) {
      ActionScope(act);
    } else {
      act();
    }
  });
}

}  // namespace fyn
