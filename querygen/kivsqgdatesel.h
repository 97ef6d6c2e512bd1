// The date selector of the query generator's panel: a whole year as a
// calendar (a month per row, the days under their weekday letters, Monday
// first) in which the user ticks one date, two dates (between tests) or
// several dates, or picks a named preset ("Today", "This Week" ...) whose
// code the generator turns into SQL. The year steps with the corner cell or
// the keys '-' and '+'.
//
// The chosen entries are dates written year-month-day without leading
// zeros ("2008-1-5") or a preset code, kept without duplicates in date
// order (presets after dates), so a between choice is always earlier date
// first.
#pragma once

#include <QPoint>
#include <QString>
#include <set>
#include <string>
#include <vector>

#include "widgets/popupdialog.h"

class QToolButton;

namespace fyn {

class TGlowButton;
class TPopupMenu;
class TStringGrid;

class TkivSQGDateSelFrm : public TPopupDialog {
 public:
  explicit TkivSQGDateSelFrm(QWidget* owner);
  ~TkivSQGDateSelFrm() override;

  // ---- Inputs
  int ValueCount = 1;  // 1, 2, or -1 for any number
  bool RangePresets = false;
  QString Joiner = QStringLiteral("\n");
  QPoint Position;
  // In: the row's cells 4 and 9; on OK: the result.
  QString ShownText, RealText;
  // ---- Output
  int Count = 0;

  int Year() const { return year_; }
  void SetYear(int year);
  // The entries chosen, in their order.
  QStringList ChosenEntries() const;
  QString PresetsCaption() const;

  TStringGrid* DateGrid() const { return grid_; }
  QToolButton* Presets() const { return presets_; }
  TPopupMenu* PresetMenu() const { return preset_menu_; }
  TGlowButton* OkButton() const { return ok_; }

  // Prepares the menu and the chosen list from the inputs (showing does it).
  void SetUp();
  // A click on a day of the shown year (month 1 .. 12).
  void ClickDay(int month, int day);
  // A click on the corner cell: the left half goes back a year.
  void CornerClick(bool left_half);
  // The preset item named `code` ("None1", "dsToday" ...).
  void ChoosePreset(const QString& code);
  void OkClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TEntryLess {
    bool operator()(const QString& a, const QString& b) const;
  };
  void FillYear();
  QString ShownForm(const QString& entry) const;
  bool PresetActive() const;

  TStringGrid* grid_;
  QToolButton* presets_;
  TPopupMenu* preset_menu_;
  TGlowButton *ok_, *cancel_;
  int year_ = 2000;
  std::set<QString, TEntryLess> chosen_;
  bool set_up_ = false;
};

}  // namespace fyn
