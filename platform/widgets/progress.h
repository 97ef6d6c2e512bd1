// A progress bar drawn in blocks whose colour changes at two levels (green,
// then amber past the first level, red past the second), as the windows that
// run long work show it.
#pragma once

#include <QWidget>

namespace fyn {

class TProgressBar : public QWidget {
 public:
  explicit TProgressBar(QWidget* parent = nullptr);

  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetRange(int min, int max);
  int Position() const { return position_; }
  // Clamped to the range.
  void SetPosition(int position);
  // Moves by `Step()` (1 unless set).
  void StepIt();
  int Step() const { return step_; }
  void SetStep(int step) { step_ = step; }
  // The number of blocks drawn across the bar.
  int Steps() const { return steps_; }
  void SetSteps(int steps);
  // Percentages at which the colour changes.
  void SetLevels(int level1_percent, int level2_percent);
  int Level1() const { return level1_; }
  int Level2() const { return level2_; }
  // 0 below the first level, 1 below the second, 2 above it.
  int LevelOf(int position) const;

  QSize sizeHint() const override { return QSize(200, 18); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int min_ = 0, max_ = 100, position_ = 0, step_ = 1, steps_ = 20;
  int level1_ = 70, level2_ = 90;
};

}  // namespace fyn
