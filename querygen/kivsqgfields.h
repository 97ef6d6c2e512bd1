// The field chooser ("List & Sort Fields Editor"): the available captions on
// the left, the chosen ones on the right in their order. In sort mode each
// chosen line carries a direction mark after the separator ("0" ascending,
// "1" descending), shown as an arrow and switched by a double click.
#pragma once

#include <QStringList>

#include "widgets/popupdialog.h"

class QListWidget;
class QListWidgetItem;

namespace fyn {

class TGlowButton;

enum class TFieldsMode { List, Sort };

class TkivSQGFieldsFrm : public TPopupDialog {
 public:
  explicit TkivSQGFieldsFrm(QWidget* owner);

  // ---- Inputs, set before ShowModal
  TFieldsMode Mode = TFieldsMode::List;
  QString Separator = QStringLiteral("!");
  QStringList AvailableCaptions;
  QStringList Chosen;  // in: the chosen lines; on OK: the result

  QListWidget* Available() const { return available_; }
  QListWidget* ToBeUsed() const { return to_be_used_; }
  TGlowButton* AddAll() const { return add_all_; }
  TGlowButton* RemoveAll() const { return remove_all_; }
  TGlowButton* MatchAny() const { return match_any_; }

  // Fills both lists from the inputs (once; showing does it too).
  void SetUp();
  // `from_button`: the "Add"/"Remove" button, which moves every item when
  // not exactly one is selected; a double click or a drop moves the
  // selected ones.
  void AddItems(bool from_button);
  void RemoveItems(bool from_button);
  // Double click on a chosen item in sort mode: switch its direction.
  void ToggleDirection(QListWidgetItem* item);
  // The chosen lines as OK gives them.
  QStringList ChosenLines() const;
  void MatchAnyClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void AddChosen(const QString& caption, int direction);
  QListWidget *available_, *to_be_used_;
  TGlowButton *add_all_, *remove_all_, *match_any_, *cancel_;
  bool set_up_ = false;
};

}  // namespace fyn
