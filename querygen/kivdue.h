// The data-entry dialog of the query generator's panel: a small border-less
// window below a criteria cell in which the user types one or more values,
// or a From/To pair for the between tests, with an editor suited to the
// field's type. Made for one use, shown modally, read after an OK result.
#pragma once

#include <QPoint>
#include <QString>

#include "widgets/popupdialog.h"

class QTableWidget;

namespace fyn {

class TGlowButton;

// The in-cell editor a criterion gets, by the field's type.
enum class TCellEditorKind { None, Text, Numeric, Decimal, Time };

// The editor for a field class and type: class "Alpha" text; a type with
// "int" numeric; "float" or "decimal" decimal; "timestamp" text; "time" time;
// others (date, boolean ...) none.
TCellEditorKind EditorKindFor(const std::string& field_class, const std::string& field_type);

class TkivDUEFrm : public TPopupDialog {
 public:
  explicit TkivDUEFrm(QWidget* owner);

  // ---- Inputs, set before ShowModal
  QString Separator = QStringLiteral("|");
  int ValueCount = 1;  // 2: between mode (From/To); otherwise list mode
  TCellEditorKind EditorKind = TCellEditorKind::Text;
  int Width = 0;       // the criteria column's width; 0 keeps the default
  QPoint Position;     // screen point of the top-left corner

  // ---- Output
  QString Result;

  QTableWidget* Bumph() const { return bumph_; }
  TGlowButton* MatchAny() const { return match_any_; }
  bool BetweenMode() const { return ValueCount == 2; }
  // OK: between mode cell 1 + separator + cell 3; list mode every row's
  // text followed by the separator, the final separator removed.
  void MatchAnyClick();
  // Dresses the grid for the mode (once; showing does it).
  void SetUp();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTableWidget* bumph_;
  TGlowButton *match_any_, *cancel_;
  bool set_up_ = false;
};

}  // namespace fyn
