// The small HTML the program writes into labels and grid cells: FONT (size
// in points, face, color, bgcolor), P (align), B, I, U, S, BR and the common
// entities. It is translated into Qt's rich text with explicit styles, so
// that sloppy nesting ("<FONT><P>..</FONT></P>") and sizes in points render
// as written. A FONT face that is not installed falls back to the widget's
// own font.
#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

namespace fyn {

// Qt rich text for `html`; plain text comes back escaped in one paragraph.
// Without `colours` the FONT colours are left out, so that the text takes
// the colour of its surroundings (on a dark selection, say).
QString HtmlToRichText(const QString& html, bool colours = true);
// Whether a cell or label text holds markup (a '<' that opens a tag).
bool LooksLikeHtml(const QString& text);
// The text of `html` without its tags, entities decoded.
QString HtmlToPlainText(const QString& html);

// A label whose text is given as lines of that HTML (joined with a blank).
// The widget's palette gives the default colour, its font the default face.
class THtmlLabel : public QLabel {
 public:
  explicit THtmlLabel(QWidget* parent = nullptr);
  THtmlLabel(const QString& html, QWidget* parent);

  // The lines as the program set them.
  const QStringList& HtmlText() const { return lines_; }
  // Replaces the lines and shows them.
  void SetHtmlText(const QStringList& lines);
  void SetHtml(const QString& html) { SetHtmlText(QStringList{html}); }

 private:
  QStringList lines_;
};

}  // namespace fyn
