// The lookup dialog of the query generator's panel: a border-less window
// below a criteria cell listing values to tick, either fixed pick-list items
// (list mode) or the rows of a look-up query built from a field's Xrefs
// (table mode, with a filter row to narrow the list). Made for one use,
// shown modally; on OK the chosen lists hold the result.
//
// Invariants (CheckInvariants): 1. the chosen pairs are sorted by real
// value with no real value twice (they live in one map); 2. a list row is
// ticked exactly when its key is among the chosen real values.
#pragma once

#include <QFontMetrics>
#include <QPoint>
#include <QStringList>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/field.h"
#include "widgets/popupdialog.h"

class QTableWidget;

namespace znt {
class TZNTSession;
}

namespace fyn {

class TGlowButton;
class THtmlLabel;
class TProgressBar;
class TStringGrid;

// A result column's width as the lookup dialog and the reports window size
// them: date-time columns the current date and time printed plus 17 pixels;
// others the first k characters of "XxXx..." with k = display width + 3, at
// most 50, and 11 when below 8.
int ResultColumnWidth(const TField& field, const QFontMetrics& metrics);
// The display width of a field: its size for text, a width by type else.
int FieldDisplayWidth(const TField& field);

// The look-up query of table mode: the lines "SELECT ...", "FROM table",
// "WHERE ..." and "ORDER BY ..." as given; fills an empty key from the select
// clause ("DISTINCT _ID" gives "_ID") and an empty show column from the key.
std::vector<std::string> LookupQueryLines(const std::string& table, const std::string& select,
                                          const std::string& where, const std::string& order, std::string& key,
                                          std::string& show);

class TkivSLUFrm : public TPopupDialog {
 public:
  explicit TkivSLUFrm(QWidget* owner);
  ~TkivSLUFrm() override;

  // ---- Inputs
  bool SingleChoice = false;
  QStringList PickList;  // not empty: list mode
  std::string TableName, SelectClause, WhereClause, OrderClause, KeyColumn, ShowColumn;
  std::string DatabaseName, SessionName;
  // The session of SessionName, when the caller has it: its progress events
  // come every 100 milliseconds while the look-up runs.
  znt::TZNTSession* Session = nullptr;
  QPoint Position;
  // In: the values chosen before; on OK: the result, in step by position.
  QStringList ChosenReal, ChosenShown;

  bool ListMode() const { return !PickList.isEmpty(); }
  // Fills the lists (runs the look-up query in table mode). Runs once,
  // after the window has appeared; tests may call it first. Raises the
  // engine's error for a wrong clause.
  void SetUp();
  // The statement table mode ran.
  const std::vector<std::string>& QueryLines() const { return query_lines_; }

  TStringGrid* Selections() const { return selections_; }
  QTableWidget* Filtering() const { return filtering_; }
  QWidget* ProgInfo() const { return prog_info_; }
  TGlowButton* CheckAll() const { return check_all_; }
  TGlowButton* UncheckAll() const { return uncheck_all_; }
  TGlowButton* MatchAny() const { return match_any_; }

  // A click on the check box of list row `row` (1 ...).
  void TickRow(int row, bool ticked);
  void CheckAllClick();
  void UncheckAllClick();
  void MatchAnyClick();
  // Clicks on the filter grid: an operator cell, the corner cell.
  void OperatorClick(int col);
  void CornerClick();
  bool FilterApplied() const { return filter_applied_; }
  bool FilterPending() const { return filter_pending_; }

  std::string VerifyInvariants() const;
  void CheckInvariants() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct TRecord {
    QStringList cells;  // the query's columns, as shown
  };
  void SetUpList();
  void SetUpTable();
  void FillRows();
  bool Matches(const TRecord& record) const;
  void SizeWindow(int rows, int width);
  QString KeyOf(int row) const;
  QString ShownOf(int row) const;
  void FilterCellClicked(int row, int col);

  TStringGrid* selections_;
  QTableWidget* filtering_;
  QWidget* prog_info_;
  THtmlLabel* prog_caption_;
  TProgressBar* progress_;
  TGlowButton *check_all_, *uncheck_all_, *match_any_, *cancel_;
  std::map<QString, QString> chosen_;  // real -> shown
  std::vector<TRecord> records_;
  QStringList kinds_;  // table mode: per query column
  int key_col_ = 1, show_col_ = 1;  // grid columns
  std::vector<std::string> query_lines_;
  bool set_up_ = false;
  bool filter_applied_ = false, filter_pending_ = false;
};

}  // namespace fyn
