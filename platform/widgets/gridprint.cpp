/*
 * Breaks a TGridTable into pages and paints them. The constructor fixes the row heights, the title
 * and foot areas, the column edges and the split of data rows into pages, all measured on the
 * device. PaintPage then draws one page through PaintRow and PaintCell. PrintGridTable drives
 * PaintPage over the pages and asks the caller for each new sheet. The layout keeps references to
 * the table and settings, so both must outlive it.
 */
#include "widgets/gridprint.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <stdexcept>

#include "data/datavalue.h"
#include "rtl/formatsettings.h"
#include "widgets/html.h"

namespace fyn {
namespace {

constexpr qreal kScreenDpi = 96.0;

// An empty pattern gives an empty text, which PaintPage takes as no date; the hour, minute and
// second come from the msec field divided by 3600000, 60000 and 1000.
QString TodayText(const QString& pattern) {
  if (pattern.isEmpty()) return QString();
  const TDateTime now = CurrentDateTime();
  int y, m, d;
  DecodeDate(now.day, y, m, d);
  return QString::fromStdString(FormatDateTimePattern(pattern.toStdString(), y, m, d, now.msec / 3600000,
                                                       now.msec / 60000 % 60, now.msec / 1000 % 60));
}

// pointSizeF answers -1 for a font sized in pixels, so such a font gets 13 points here.
QFont TitleFont(const QFont& base) {
  QFont f = base;
  f.setBold(true);
  f.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 1.45 : 13);
  return f;
}

}  // namespace

TGridPageLayout::TGridPageLayout(const TGridTable& table, const TGridPrintSettings& settings,
                                 QPaintDevice* device, const QRectF& page)
    : table_(table), settings_(settings), device_(device), page_(page) {
  const qreal dpi = device->logicalDpiY();
  const QFontMetricsF fm(table.font, device);
  row_height_ = fm.height() * 1.6;
  foot_height_ = fm.height() * 2.0;

  // Title area: as high as the header size asks, or the title lines need.
  qreal titles = 0;
  for (int i = 0; i < settings.title_lines.size(); ++i) {
    titles += QFontMetricsF(i == 0 ? TitleFont(table.font) : table.font, device).height() * 1.25;
  }
  // The title area is the larger of header_size points (dpi/72 per point) and the title lines plus
  // 0.6 of a line; it is 0 with neither.
  title_height_ = std::max(settings.header_size * dpi / 72.0, titles > 0 ? titles + fm.height() * 0.6 : 0);

  // Columns keep their screen widths; a table wider than the page shrinks to fit.
  qreal total = 0;
  for (const TPrintColumn& c : table.columns) total += c.width * dpi / kScreenDpi;
  // Example: columns of 1200 screen pixels on a 600 dpi device take 7500 units; on a page 5000
  // wide scale_ is 2/3, so every column shrinks by a third.
  scale_ = total > page.width() && total > 0 ? page.width() / total : 1.0;
  qreal x = page.left();
  for (const TPrintColumn& c : table.columns) {
    x_.push_back(x);
    x += c.width * dpi / kScreenDpi * scale_;
  }
  // x_ gets one more entry than columns, so column c spans x_[c] to x_[c + 1].
  x_.push_back(x);

  const int data_rows =
      std::max(0, static_cast<int>(table.rows.size()) - table.header_rows - table.footer_rows);
  const qreal body = page.height() - title_height_ - foot_height_ - table.header_rows * row_height_;
  // At least one row per page, even on a page too short for any, so the loop below always
  // advances.
  const int per_page = std::max(1, static_cast<int>(body / row_height_));
  int first = 0;
  // The do-while makes at least one page, so an empty table still prints its header. Example: 25
  // data rows at 10 per page after one header row give pages starting at rows 1, 11 and 21,
  // holding 10, 10 and 5.
  do {
    const int count = std::min(per_page, data_rows - first);
    pages_.push_back(TPage{{table.header_rows + first, count}, false});
    first += count;
  } while (first < data_rows);
  if (table.footer_rows > 0) {
    TPage& last = pages_.back();
    // In that example 5 + 2 footer rows fit on the last page; 9 + 2 would not and would take a
    // page with no data rows.
    if (last.rows.second + table.footer_rows <= per_page) {
      last.footer = true;
    } else {
      pages_.push_back(TPage{{table.header_rows + data_rows, 0}, true});
    }
  }
  date_text_ = TodayText(settings.date_format);
}

void TGridPageLayout::PaintCell(QPainter& painter, const TPrintCell& cell, const QRectF& rect,
                                Qt::Alignment align, const QFont& font) const {
  const qreal pad = row_height_ * 0.2;
  QRectF inner = rect.adjusted(pad, 0, -pad, 0);
  // A check box without text is centred; with text it sits at the left padding and the text starts
  // after it.
  if (cell.check >= 0) {
    const qreal box = row_height_ * 0.5;
    const QRectF r(cell.text.isEmpty() ? rect.center().x() - box / 2 : inner.left(),
                   rect.center().y() - box / 2, box, box);
    painter.setPen(QPen(Qt::black, box / 12));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
    if (cell.check == 1) {
      painter.drawLine(QPointF(r.left() + box * 0.2, r.top() + box * 0.55),
                       QPointF(r.left() + box * 0.42, r.bottom() - box * 0.2));
      painter.drawLine(QPointF(r.left() + box * 0.42, r.bottom() - box * 0.2),
                       QPointF(r.right() - box * 0.15, r.top() + box * 0.2));
    }
    inner.setLeft(r.right() + pad);
  }
  if (cell.text.isEmpty()) return;
  painter.save();
  // The clip keeps long text out of neighbouring cells; restore undoes it and the translation.
  painter.setClipRect(rect);
  if (cell.html) {
    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(device_);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    // The document wraps to the inner width and is centred vertically by its laid-out height;
    // lines beyond the row are clipped.
    doc.setHtml(HtmlToRichText(cell.text));
    doc.setTextWidth(inner.width());
    const qreal h = doc.size().height();
    painter.translate(inner.left(), inner.top() + (inner.height() - h) / 2);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, Qt::black);
    doc.documentLayout()->draw(&painter, ctx);
  } else {
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(inner, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine), cell.text);
  }
  painter.restore();
}

void TGridPageLayout::PaintRow(QPainter& painter, int row, qreal y, bool header, bool footer) const {
  const QList<TPrintCell>& cells = table_.rows.at(row);
  const QRectF band(x_.front(), y, x_.back() - x_.front(), row_height_);
  if (header || footer) painter.fillRect(band, QColor(0xE6, 0xE6, 0xE6));
  // Stops at the shorter of the columns and the row's cells, so a short row leaves its last
  // columns empty.
  for (size_t c = 0; c < table_.columns.size() && c < static_cast<size_t>(cells.size()); ++c) {
    const TPrintColumn& col = table_.columns[c];
    QFont font = table_.font;
    font.setBold(header || footer || col.bold);
    const Qt::Alignment align = header ? (col.alignment & Qt::AlignHorizontal_Mask) : col.alignment;
    PaintCell(painter, cells[static_cast<int>(c)], QRectF(x_[c], y, x_[c + 1] - x_[c], row_height_), align, font);
  }
  // Pen width 0 is Qt's cosmetic pen, one device pixel at any resolution.
  painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 0));
  painter.drawLine(QPointF(band.left(), band.bottom()), QPointF(band.right(), band.bottom()));
  if (header || footer) {
    painter.drawLine(QPointF(band.left(), band.top()), QPointF(band.right(), band.top()));
  }
}

void TGridPageLayout::PaintPage(QPainter& painter, int page) const {
  const TPage& p = pages_.at(page);
  painter.save();
  // Titles.
  qreal y = page_.top();
  for (int i = 0; i < settings_.title_lines.size(); ++i) {
    const QFont font = i == 0 ? TitleFont(table_.font) : table_.font;
    const qreal h = QFontMetricsF(font, device_).height() * 1.25;
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(page_.left(), y, page_.width(), h), Qt::AlignLeft | Qt::AlignVCenter,
                     settings_.title_lines[i]);
    y += h;
  }
  // The table: header rows, this page's data rows, the footer on the last page.
  y = page_.top() + title_height_;
  for (int r = 0; r < table_.header_rows; ++r, y += row_height_) PaintRow(painter, r, y, true, false);
  for (int r = 0; r < p.rows.second; ++r, y += row_height_) PaintRow(painter, p.rows.first + r, y, false, false);
  if (p.footer) {
    const int first_footer = static_cast<int>(table_.rows.size()) - table_.footer_rows;
    for (int r = 0; r < table_.footer_rows; ++r, y += row_height_) PaintRow(painter, first_footer + r, y, false, true);
  }
  // Foot of the page: the date on the left, "n/m" on the right.
  const QRectF foot(page_.left(), page_.bottom() - foot_height_, page_.width(), foot_height_);
  painter.setFont(table_.font);
  painter.setPen(Qt::black);
  if (!date_text_.isEmpty()) painter.drawText(foot, Qt::AlignLeft | Qt::AlignBottom, date_text_);
  // Example: the third of five pages with separator "/" prints "3/5".
  if (!settings_.page_number_separator.isEmpty()) {
    painter.drawText(foot, Qt::AlignRight | Qt::AlignBottom,
                     QString::number(page + 1) + settings_.page_number_separator + QString::number(PageCount()));
  }
  painter.restore();
}

int PrintGridTable(const TGridTable& table, const TGridPrintSettings& settings, QPainter& painter,
                   const QRectF& page, const std::function<bool()>& new_page) {
  const TGridPageLayout layout(table, settings, painter.device(), page);
  for (int i = 0; i < layout.PageCount(); ++i) {
    // When new_page answers false, the count of pages already painted is returned.
    if (i > 0 && !new_page()) return i;
    layout.PaintPage(painter, i);
  }
  return layout.PageCount();
}

int PrintGridTable(const TGridTable& table, const TGridPrintSettings& settings, QPrinter& printer) {
  printer.setPageOrientation(settings.orientation);
  QPainter painter;
  if (!painter.begin(&printer)) throw std::runtime_error("The printer could not be started");
  // The printable area's size in device pixels, placed at the painter's origin.
  const QRectF page(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size());
  const int pages = PrintGridTable(table, settings, painter, page, [&] { return printer.newPage(); });
  painter.end();
  return pages;
}

}  // namespace fyn
