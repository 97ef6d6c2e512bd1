// The query generator's panel: a caption bar with the title (and the
// current table when the fields span several tables) over the criteria
// grid, in which the user builds conditions row by row — open bracket,
// field, test, criterion, close bracket, link, case flag — with drop-down
// lists, in-cell editors and pop-up dialogs for the criteria, and two menus
// of commands (preview, count, save and load, the listed and sorted
// fields). The grid is the criteria's only home; the generator (the model
// in kivsqgcode) gets its rows from the grid each time it generates.
//
// Grid columns: 0 row number, 1 "(", 2 field, 3 test, 4 criterion shown,
// 5 ")", 6 link, 7 case flag with its check box, 8 menu button and the
// index hint "*", 9 (hidden) the real criterion.
//
// Invariants (CheckInvariants): 1. the grid has at least one data row;
// 2. a row's case cell holds "-" exactly when it has no check box, and
// otherwise "Y" or "N" as its box is ticked.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "querygen/kivdue.h"
#include "querygen/kivsqgcode.h"

#include <QComboBox>

namespace fyn {

class THtmlLabel;
class TPopupMenu;
class TStringGrid;
class TCriteriaGrid;

class TkivSQG;
// The host's criteria editor for etProg fields. Criteria and RealCriteria
// come in as cells 4 and 9; setting DoUpdate writes them back.
using TProgModeEvent = std::function<void(TkivSQG& sender, const QString& field_name, const QString& real_field,
                                          const QString& test, QString& real_test, QString& criteria,
                                          QString& real_criteria, bool& do_update, QPoint pu_point)>;

class TkivSQG : public QWidget {
 public:
  explicit TkivSQG(QWidget* parent = nullptr);
  ~TkivSQG() override;

  // ---- Properties
  TkivSQGSettings* Settings() const { return gen_.Settings(); }
  // Resets ListFields, SortFields and the generated parts, then loads the
  // AutoLoad file or places the preset rows and builds the table list.
  void SetSettings(TkivSQGSettings* settings);
  QString Title();
  void SetTitle(const QString& title);
  TkivSQGMenuOptions MenuOptions() const { return menu_options_; }
  void SetMenuOptions(TkivSQGMenuOptions options);
  QString FileSaveDir;
  bool SingleClickEdit() const { return single_click_edit_; }
  void SetSingleClickEdit(bool on);
  bool ShowAllFields() const { return show_all_fields_; }
  void SetShowAllFields(bool on);
  const char* Version() const { return kkivSQGVersion; }
  TProgModeEvent OnProgMode;
  std::function<void()> OnSpecChange;

  // ---- Generation, over the grid's rows
  std::string GetSQL();
  std::string GetFilter();
  void ShowCount();
  void ShowPreview();
  // Through the file seam; false when cancelled. A file that cannot be
  // written or read is reported and the grid keeps its rows.
  bool SaveQueryFile();
  bool LoadQueryFile();
  TkivSQGGenerator& Generator() { return gen_; }
  std::vector<std::string>& ListFields() { return gen_.ListFields; }
  std::vector<std::string>& SortFields() { return gen_.SortFields; }

  // ---- The grid
  TStringGrid* Grid() const;
  THtmlLabel* CaptionBar() const { return caption_; }
  // The criteria rows as the generator reads them (engine text).
  std::vector<TCriteriaRow> Rows() const;
  void SetRows(const std::vector<TCriteriaRow>& rows);
  int RowCount() const;
  QString Cell(int col, int row) const;
  bool CaseBox(int row) const;  // whether row's case box is ticked
  bool HasCaseBox(int row) const;
  // The table whose fields the Field list offers.
  const std::string& CurrentTable() const { return current_table_; }
  void SetCurrentTable(const std::string& table);
  const std::vector<std::string>& TableList() const { return tables_; }

  // ---- Cells as the user works them
  // The lines a drop-down of the cell offers (sorted); empty: no drop-down.
  QStringList DropDownItems(int col, int row);
  // Opens the cell's drop-down (a click on the cell does); nullptr when the
  // cell has none. Choosing an item runs ChooseInCell.
  QComboBox* OpenDropDown(int col, int row);
  QComboBox* DropDown() const { return drop_; }
  // Writes `text` into the cell and runs the steps after a drop-down closes.
  void ChooseInCell(int col, int row, const QString& text);
  // The in-cell editor column 4 of `row` gets.
  TCellEditorKind InCellEditor(int row);
  bool InCellPickList(int row);
  // Whether criteria cells show the ellipsis button (SingleClickEdit off).
  bool HasEllipsis() const { return !single_click_edit_; }
  // Opens the criteria dialog chosen for `row` (a click on the criteria
  // cell or its ellipsis button does). False when the row takes none.
  bool OpenCriteriaDialog(int row);
  // The user typed a criterion into column 4.
  void CriterionEdited(int row);
  // Ticks or unticks the case box, as a click on it does.
  void ClickCaseBox(int row, bool ticked);
  // The keyboard's insert (before `row`) and the append below `row`; false
  // when the rule refuses (the Field cell must be filled).
  bool InsertRowBefore(int row);
  bool AppendRowBelow(int row);

  // ---- Menus and commands
  TPopupMenu* RowMenu() const { return row_menu_; }
  TPopupMenu* MainMenu() const { return main_menu_; }
  TPopupMenu* TableMenu() const { return table_menu_; }
  // Shows or hides the main menu's items for the options (before popping up).
  void PrepareMainMenu();
  void AddAbove();
  void AddBelow();
  void DeleteRow();
  void ClearRow();
  void ShowRealCriteria();
  void ListFieldsClick();
  void SortFieldsClick();
  void ClearAllClick();

  // The name assistive technology reads for a criteria cell and for the
  // drop-down or editor that opens on it: "Field, row 2".
  static QString CellName(int col, int row);

  std::string VerifyInvariants() const;
  void CheckInvariants() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class TCriteriaGrid;
  TFieldListEntry* EntryOf(int row) const;
  void SetCaseCell(int row, TFieldListEntry* entry);
  void SetCaseValue(int row, const QString& value);
  void AfterDropDown(int col, int row);
  void ExpandRows(int row, const QStringList& shown, const QStringList& real);
  void PlacePresetRows();
  void BuildTableMenus();
  void RefreshCaption();
  void FitColumns();
  void ResetGrid(int rows);
  void SyncRows();
  void CloseDropDown();
  QPoint BelowCell(int col, int row) const;
  void CellClicked(int col, int row, bool on_ellipsis);
  void ShowText(const QString& caption, const QString& text, int width, int height);

  TkivSQGGenerator gen_;
  THtmlLabel* caption_;
  TCriteriaGrid* grid_;
  TPopupMenu *row_menu_, *main_menu_, *table_menu_;
  TPopupMenu* select_table_ = nullptr;
  QPointer<QComboBox> drop_;
  int drop_col_ = -1, drop_row_ = -1;
  QString title_;
  TkivSQGMenuOptions menu_options_{moPreview, moCount, moSave, moLoad};
  bool single_click_edit_ = true;
  bool show_all_fields_ = false;
  std::string current_table_;
  std::vector<std::string> tables_;
};

}  // namespace fyn
