/*
 * Keeps min_ <= position_ <= max_ and repaints on every change. paintEvent lays steps_ equal
 * blocks across the inner frame with 2-pixel gaps, fills as many as position_ covers, and colours
 * each filled block by LevelOf the position at its right end. LevelOf compares a position's
 * percentage of the range with level1_ and level2_.
 */
#include "widgets/progress.h"

#include <QPainter>
#include <algorithm>

#include "widgets/styler.h"

namespace fyn {

TProgressBar::TProgressBar(QWidget* parent) : QWidget(parent) {}

void TProgressBar::SetRange(int min, int max) {
  min_ = min;
  // A max below min collapses the range to min..min; re-setting the old position clamps it into
  // the new range.
  max_ = std::max(min, max);
  SetPosition(position_);
}

void TProgressBar::SetPosition(int position) {
  position_ = std::clamp(position, min_, max_);
  update();
}

void TProgressBar::StepIt() { SetPosition(position_ + step_); }

void TProgressBar::SetSteps(int steps) {
  // At least one block, so the block width and fractions in paintEvent never divide by zero.
  steps_ = std::max(1, steps);
  update();
}

void TProgressBar::SetLevels(int level1_percent, int level2_percent) {
  level1_ = std::clamp(level1_percent, 0, 100);
  // level2_ is held at or above level1_: SetLevels(80, 50) stores 80 and 80.
  level2_ = std::clamp(level2_percent, level1_, 100);
  update();
}

int TProgressBar::LevelOf(int position) const {
  // An empty range counts as 0 percent; with range 0..200 and the default levels 70 and 90,
  // position 150 is 75 percent, level 1, and exactly 70 percent stays level 0.
  const double percent = max_ > min_ ? 100.0 * (position - min_) / (max_ - min_) : 0;
  return percent > level2_ ? 2 : percent > level1_ ? 1 : 0;
}

void TProgressBar::paintEvent(QPaintEvent*) {
  const TStyleColors& c = StyleColors(StyleOf(this));
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(c.headerBorder);
  p.setBrush(c.gridBack);
  p.drawRoundedRect(frame, 2, 2);
  const QRectF inner = frame.adjusted(2, 2, -2, -2);
  const double gap = 2;
  const double block = (inner.width() - gap * (steps_ - 1)) / steps_;
  const double fraction = max_ > min_ ? double(position_ - min_) / (max_ - min_) : 0;
  // Rounds to the nearest block: 33 percent of 20 blocks is 6.6, drawn as 7.
  const int filled = static_cast<int>(fraction * steps_ + 0.5);
  static const QColor kLevels[3][2] = {{QColor(0x8E, 0xE0, 0x6C), QColor(0x3C, 0xA8, 0x25)},
                                       {QColor(0xFF, 0xDD, 0x6A), QColor(0xF0, 0xA9, 0x18)},
                                       {QColor(0xFF, 0x8A, 0x7A), QColor(0xD9, 0x2B, 0x1E)}};
  for (int i = 0; i < filled; ++i) {
    const QRectF r(inner.left() + i * (block + gap), inner.top(), block, inner.height());
    const int level = LevelOf(min_ + static_cast<int>((i + 1.0) / steps_ * (max_ - min_) + 0.5));
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kLevels[level][0]);
    g.setColorAt(1, kLevels[level][1]);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, 1.5, 1.5);
  }
}

}  // namespace fyn
