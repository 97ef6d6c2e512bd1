// The repeat list: the rows of the data module's Repeats table as the
// caller left it (all of them, or only those due), and the commands that
// apply them. Applying a repeat books a transaction dated today on its
// account, adds it to the account's balance and moves the repeat's due date
// one period on from today: the three writes are one unit of work, so a
// repeat is never booked without its date moving, nor its date moved
// without the booking.
#pragma once

#include "widgets/popupdialog.h"

namespace fyn {

class TDataGrid;
class TGlowButton;
class THtmlLabel;
class TPopupMenu;

class TRepeatListForm : public TPopupDialog {
 public:
  explicit TRepeatListForm(QWidget* owner);
  ~TRepeatListForm() override;

  // ---- Handlers
  // "Apply Current" and the menu's "Apply": books the current repeat (see
  // above); a repeat whose account is gone is refused with a message.
  void ApplyTransaction();
  // "Apply All": every repeat of the list, one unit each; a repeat that
  // cannot be applied is skipped and the others go on.
  void AdvGlowButton1Click();
  // "Exit".
  void AdvGlowButton3Click();
  void Showdetail1Click();
  void Edit1Click();
  void New1Click();
  void Clone1Click();
  // Deletes the current repeat after asking.
  void Delete1Click();
  void TransactionListGetDisplText(int col, int row, QString& text);
  // Opens the repeat dialog in `mode` over this list.
  int OpenRepeatDialog(const QString& mode);

  TDataGrid* TransactionList() const { return grid_; }
  TPopupMenu* PopupMenu() const { return menu_; }
  TGlowButton* ApplyAll() const { return apply_all_; }
  TGlowButton* ApplyCurrent() const { return apply_current_; }
  TGlowButton* Exit() const { return exit_; }

 private:
  // Applies the current repeat; false when its account is missing.
  bool ApplyCurrentRepeat();

  THtmlLabel* title_;
  TDataGrid* grid_;
  TPopupMenu* menu_;
  TGlowButton *apply_all_, *apply_current_, *exit_;
};

}  // namespace fyn
