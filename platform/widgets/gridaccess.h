// The grids as assistive technology sees them. TStringGrid paints its cells
// itself, so without help a screen reader finds an empty pane; this unit
// gives it Qt's table interfaces: a table whose columns are the grid's
// visible columns, headed by the header texts, whose rows are the data rows
// and then the footer (the totals), and whose cells answer their text as a
// person reads it: markup removed, and a negative amount (painted red in
// parentheses) with its minus sign.
//
// Table rows count from 0 for the first data row (grid row 1). The header
// row is no table row: its cells are the column header cells, the first
// children of the table. In the data-aware grid's page mode only the rows in
// view hold texts (the current row is always in view); the others read "".
//
// The interfaces are made by a factory that Qt asks for every object; it is
// installed once, when the first grid is made.
#pragma once

#include <QString>

namespace fyn {

class TStringGrid;

// Installs the factory (once per process; later calls do nothing).
void InstallGridAccessibility();

// The text of grid cell (col, row) for a screen reader: the display text,
// as plain text, a negative money cell as "-" and its amount.
QString AccessibleCellText(const TStringGrid& grid, int col, int row);

// Tells an active assistive technology that the current row moved (focus
// and selection events on the current cell) or that the rows were replaced.
// Cheap no-ops when none listens.
void NotifyGridCurrentCell(TStringGrid* grid);
void NotifyGridRowsChanged(TStringGrid* grid);

}  // namespace fyn
