// Printing of a grid, apart from any device: a grid hands over its visible
// columns and display texts as a TGridTable; TGridPageLayout breaks it into
// pages for a page rectangle of a paint device and paints any page with a
// QPainter. A printer, a PDF file or a test's recording device all take the
// same pages.
#pragma once

#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QPainter;
class QPaintDevice;
class QPrinter;

namespace fyn {

struct TPrintColumn {
  int width = 64;  // screen pixels (96 per inch)
  Qt::Alignment alignment = Qt::AlignLeft;
  bool bold = false;
};

struct TPrintCell {
  QString text;  // the display text; markup when `html`
  bool html = false;
  int check = -1;  // -1 no check box, 0 unticked, 1 ticked
};

// What a grid prints: its visible columns, then its rows of cells in order:
// `header_rows` header rows, the data rows, and `footer_rows` footer rows.
struct TGridTable {
  std::vector<TPrintColumn> columns;
  QList<QList<TPrintCell>> rows;
  int header_rows = 1;
  int footer_rows = 0;
  QFont font;
};

struct TGridPrintSettings {
  // Printed at the top of every page, the first line larger and bold.
  QStringList title_lines;
  QPageLayout::Orientation orientation = QPageLayout::Portrait;
  // Height of the title area at the top of each page, in points; it grows
  // when the title lines need more.
  int header_size = 0;
  // Pattern of the date printed at the foot of each page ("dd/mm/yyyy", the
  // locale's date separator for '/'); empty for none.
  QString date_format = QStringLiteral("dd/mm/yyyy");
  // Page numbers "n" + separator + "m" at the foot of each page; an empty
  // separator prints none.
  QString page_number_separator = QStringLiteral("/");
};

// Pages of one table on one page rectangle (device coordinates).
class TGridPageLayout {
 public:
  // `device` gives the resolution and font metrics; it must outlive the layout.
  TGridPageLayout(const TGridTable& table, const TGridPrintSettings& settings, QPaintDevice* device,
                  const QRectF& page);

  int PageCount() const { return static_cast<int>(pages_.size()); }
  // The data rows (indexes into the table's rows) on `page` (0-based).
  QPair<int, int> PageRows(int page) const { return pages_.at(page).rows; }
  // Paints page `page` (0-based); the painter must be active on the device.
  void PaintPage(QPainter& painter, int page) const;

 private:
  struct TPage {
    QPair<int, int> rows;  // first data row index and count
    bool footer = false;   // the footer rows follow the data rows
  };
  void PaintRow(QPainter& painter, int row, qreal y, bool header, bool footer) const;
  void PaintCell(QPainter& painter, const TPrintCell& cell, const QRectF& rect, Qt::Alignment align,
                 const QFont& font) const;

  const TGridTable& table_;
  const TGridPrintSettings& settings_;
  QPaintDevice* device_;
  QRectF page_;
  std::vector<qreal> x_;  // left edge of each column, then the right edge
  qreal row_height_ = 0, title_height_ = 0, foot_height_ = 0, scale_ = 1;
  std::vector<TPage> pages_;
  QString date_text_;
};

// Prints every page: `painter` is active on the device whose page rectangle
// is `page`; `new_page` starts the next sheet (false stops the printing).
// Answers the number of pages printed.
int PrintGridTable(const TGridTable& table, const TGridPrintSettings& settings, QPainter& painter,
                   const QRectF& page, const std::function<bool()>& new_page);
// Prints on `printer` in the settings' orientation. Raises std::runtime_error
// when the printer cannot be opened.
int PrintGridTable(const TGridTable& table, const TGridPrintSettings& settings, QPrinter& printer);

}  // namespace fyn
