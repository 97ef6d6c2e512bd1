/*
 * Converts the program's small HTML into Qt rich text or plain text with a hand-written scanner.
 * TConverter::Run walks the markup once and collects text and decoded entities until a tag.
 * FlushText then emits that text as a span styled by every open frame on the style stack. P tags
 * end paragraphs, and B, I, U, S and FONT push frames that their closing tags remove by name
 * wherever they stand.
 */
#include "widgets/html.h"

#include <QColor>
#include <QFontDatabase>
#include <QRegularExpression>
#include <optional>
#include <vector>

namespace fyn {
namespace {

// Optional fields hold only what this tag set, so an inner FONT without a size keeps an outer
// size.
struct TStyleFrame {
  QString tag;  // upper case: FONT, B, I, U, S
  std::optional<double> size;
  std::optional<QString> face;
  std::optional<QString> color;
  std::optional<QString> background;
  bool bold = false, italic = false, underline = false, strike = false;
};

struct TTag {
  QString name;  // upper case, without '/'
  bool closing = false;
  QList<QPair<QString, QString>> attributes;  // names upper case
};

// Reads the tag between '<' and '>' (exclusive).
TTag ParseTag(const QString& inner) {
  TTag tag;
  qsizetype i = 0;
  const qsizetype n = inner.size();
  auto skip = [&] {
    while (i < n && inner[i].isSpace()) ++i;
  };
  skip();
  if (i < n && inner[i] == u'/') {
    tag.closing = true;
    ++i;
  }
  qsizetype start = i;
  while (i < n && !inner[i].isSpace() && inner[i] != u'/') ++i;
  tag.name = inner.mid(start, i - start).toUpper();
  // Example: ` FONT color="red" size=12` gives FONT with COLOR "red" and SIZE "12"; an attribute
  // without '=' gets an empty value.
  while (i < n) {
    skip();
    start = i;
    while (i < n && !inner[i].isSpace() && inner[i] != u'=' && inner[i] != u'/') ++i;
    const QString name = inner.mid(start, i - start).toUpper();
    // A character that starts no name, such as a lone '/' or '=', is skipped one at a time.
    if (name.isEmpty()) {
      ++i;
      continue;
    }
    skip();
    QString value;
    if (i < n && inner[i] == u'=') {
      ++i;
      skip();
      if (i < n && (inner[i] == u'"' || inner[i] == u'\'')) {
        const QChar quote = inner[i++];
        start = i;
        while (i < n && inner[i] != quote) ++i;
        value = inner.mid(start, i - start);
        if (i < n) ++i;
      } else {
        start = i;
        while (i < n && !inner[i].isSpace()) ++i;
        value = inner.mid(start, i - start);
      }
    }
    tag.attributes.append({name, value.trimmed()});
  }
  return tag;
}

// A '<' opens a tag when a letter or '/' follows it, as in any HTML.
bool OpensTag(const QString& text, qsizetype at) {
  // A '<' at the end of the text, or followed by a blank as in "a < b", stays text.
  if (at + 1 >= text.size()) return false;
  const QChar next = text[at + 1];
  return next.isLetter() || next == u'/';
}

QString Attribute(const TTag& tag, const char* name) {
  for (const auto& a : tag.attributes) {
    if (a.first == QLatin1String(name)) return a.second;
  }
  return QString();
}

// "#65" and "#x41" both give "A"; zero, beyond Unicode or unparsable codes and unknown names give
// an empty string, which callers take as no entity, keeping the '&'.
QString DecodeEntity(const QString& entity) {
  static const QHash<QString, QString> named = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", QString(QChar(0xA0))}};
  if (entity.startsWith(u'#')) {
    bool ok = false;
    uint code = entity.startsWith(u"#x", Qt::CaseInsensitive) ? entity.mid(2).toUInt(&ok, 16)
                                                               : entity.mid(1).toUInt(&ok, 10);
    if (ok && code > 0 && code <= 0x10FFFF) {
      char32_t c = code;
      return QString::fromUcs4(&c, 1);
    }
    return QString();
  }
  return named.value(entity.toLower(), QString());
}

// Retries with a '#' in front so bare hex digits work; answers Qt's "#rrggbb" name, or empty when
// neither reading is valid.
QString ColorName(const QString& value) {
  QColor color(value);
  if (!color.isValid() && !value.startsWith(u'#')) color = QColor(u'#' + value);
  return color.isValid() ? color.name() : QString();
}

class TConverter {
 public:
  explicit TConverter(bool colours) : colours_(colours) {}

  // out_ is never cleared, so each Run appends to earlier output; HtmlToRichText uses a fresh
  // converter each time.
  QString Run(const QString& html) {
    qsizetype i = 0;
    const qsizetype n = html.size();
    QString text;
    while (i < n) {
      const QChar c = html[i];
      if (c == u'<') {
        const qsizetype end = html.indexOf(u'>', i + 1);
        if (end < 0 || !OpensTag(html, i)) {  // a '<' that opens no tag is text
          text += c;
          ++i;
          continue;
        }
        // Pending text is flushed first so it keeps the styles that were open before this tag.
        FlushText(text);
        Tag(ParseTag(html.mid(i + 1, end - i - 1)));
        i = end + 1;
      } else if (c == u'&') {
        const qsizetype end = html.indexOf(u';', i + 1);
        QString decoded;
        // The ';' must lie within ten characters of the '&' with a name between; otherwise the '&'
        // stays text and scanning resumes right after it.
        if (end > i + 1 && end - i <= 10) decoded = DecodeEntity(html.mid(i + 1, end - i - 1));
        if (decoded.isEmpty()) {
          text += c;
          ++i;
        } else {
          text += decoded;
          i = end + 1;
        }
      } else {
        text += c;
        ++i;
      }
    }
    FlushText(text);
    EndParagraph();
    return out_;
  }

 private:
  void Tag(const TTag& tag) {
    const QString& name = tag.name;
    // Both <P> and </P> end the paragraph; only an opening P sets the next alignment, so text
    // after </P> is left-aligned.
    if (name == u"P") {
      EndParagraph();
      if (!tag.closing) align_ = Attribute(tag, "ALIGN").toLower();
      return;
    }
    if (name == u"BR") {
      // A break counts as content, so a paragraph holding only breaks is still written.
      para_ += QStringLiteral("<br/>");
      has_content_ = true;
      return;
    }
    if (name != u"FONT" && name != u"B" && name != u"I" && name != u"U" && name != u"S") return;
    if (tag.closing) {
      // The innermost open frame of that name is removed wherever it sits, so <B><I></B></I> ends
      // each style at its own tag; a closing tag with nothing open does nothing.
      for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        if (it->tag == name) {
          stack_.erase(std::next(it).base());
          break;
        }
      }
      return;
    }
    TStyleFrame f;
    f.tag = name;
    if (name == u"B") f.bold = true;
    if (name == u"I") f.italic = true;
    if (name == u"U") f.underline = true;
    if (name == u"S") f.strike = true;
    if (name == u"FONT") {
      bool ok = false;
      const double size = Attribute(tag, "SIZE").toDouble(&ok);
      // Out-of-range sizes, missing faces and, without colours_, colours leave the frame unset, so
      // the surrounding style applies.
      if (ok && size > 0 && size < 200) f.size = size;
      const QString face = Attribute(tag, "FACE");
      if (!face.isEmpty() && QFontDatabase::hasFamily(face)) f.face = face;
      const QString color = ColorName(Attribute(tag, "COLOR"));
      if (!color.isEmpty() && colours_) f.color = color;
      const QString back = ColorName(Attribute(tag, "BGCOLOR"));
      if (!back.isEmpty() && colours_) f.background = back;
    }
    // Even a FONT whose attributes were all rejected pushes a frame, so its closing tag has one to
    // remove.
    stack_.push_back(f);
  }

  void FlushText(QString& text) {
    if (text.isEmpty()) return;
    // Runs of white space count as one blank, as in any HTML.
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\r\\n]+"));
    QString collapsed = text;
    collapsed.replace(blanks, QStringLiteral(" "));
    text.clear();
    // At a paragraph's start leading blanks go, and blank-only text adds nothing.
    if (!has_content_) {
      while (collapsed.startsWith(u' ')) collapsed.remove(0, 1);
      if (collapsed.isEmpty()) return;
    }
    QString style;
    bool bold = false, italic = false, underline = false, strike = false;
    std::optional<double> size;
    std::optional<QString> face, color, background;
    // Outermost first: flags combine by OR, while inner frames overwrite each optional value, so
    // the innermost setting wins.
    for (const TStyleFrame& f : stack_) {
      bold |= f.bold;
      italic |= f.italic;
      underline |= f.underline;
      strike |= f.strike;
      if (f.size) size = f.size;
      if (f.face) face = f.face;
      if (f.color) color = f.color;
      if (f.background) background = f.background;
    }
    if (face) style += QStringLiteral("font-family:'%1';").arg(*face);
    if (size) style += QStringLiteral("font-size:%1pt;").arg(*size);
    if (bold) style += QStringLiteral("font-weight:700;");
    if (italic) style += QStringLiteral("font-style:italic;");
    if (underline || strike) {
      style += QStringLiteral("text-decoration:%1%2;")
                   .arg(underline ? QStringLiteral("underline") : QString(),
                        strike ? QStringLiteral(" line-through") : QString());
    }
    if (color) style += QStringLiteral("color:%1;").arg(*color);
    if (background) style += QStringLiteral("background-color:%1;").arg(*background);
    // Decoded text is escaped again, so a decoded "&lt;" never becomes a tag.
    const QString escaped = collapsed.toHtmlEscaped();
    para_ += style.isEmpty() ? escaped : QStringLiteral("<span style=\"%1\">%2</span>").arg(style, escaped);
    has_content_ = true;
  }

  void EndParagraph() {
    if (has_content_) {
      QString align = align_;
      // Any other alignment, empty included, becomes left; clearing align_ below keeps it from
      // carrying into the next paragraph.
      if (align != u"right" && align != u"center" && align != u"justify") align = QStringLiteral("left");
      out_ += QStringLiteral("<p align=\"%1\" style=\"margin:0\">%2</p>").arg(align, para_);
    }
    para_.clear();
    has_content_ = false;
    align_.clear();
  }

  bool colours_;
  std::vector<TStyleFrame> stack_;
  QString out_, para_, align_;
  bool has_content_ = false;
};

}  // namespace

QString HtmlToRichText(const QString& html, bool colours) {
  TConverter converter(colours);
  return QStringLiteral("<html><body style=\"margin:0\">") + converter.Run(html) +
         QStringLiteral("</body></html>");
}

bool LooksLikeHtml(const QString& text) {
  qsizetype at = text.indexOf(u'<');
  while (at >= 0) {
    if (OpensTag(text, at) && text.indexOf(u'>', at) > at) return true;
    at = text.indexOf(u'<', at + 1);
  }
  return false;
}

// Example: "<p>a</p><p>b</p>" gives "a\nb"; P and BR become one line break, but blanks are not
// collapsed.
QString HtmlToPlainText(const QString& html) {
  QString out;
  qsizetype i = 0;
  while (i < html.size()) {
    const QChar c = html[i];
    if (c == u'<') {
      const qsizetype end = html.indexOf(u'>', i + 1);
      if (end < 0 || !OpensTag(html, i)) {
        out += c;
        ++i;
      } else {
        const TTag tag = ParseTag(html.mid(i + 1, end - i - 1));
        if ((tag.name == u"P" || tag.name == u"BR") && !out.isEmpty() && !out.endsWith(u'\n'))
          out += u'\n';
        i = end + 1;
      }
    } else if (c == u'&') {
      const qsizetype end = html.indexOf(u';', i + 1);
      const QString decoded = end > i + 1 && end - i <= 10 ? DecodeEntity(html.mid(i + 1, end - i - 1)) : QString();
      if (decoded.isEmpty()) {
        out += c;
        ++i;
      } else {
        out += decoded;
        i = end + 1;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out.trimmed();
}

THtmlLabel::THtmlLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::RichText);
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

THtmlLabel::THtmlLabel(const QString& html, QWidget* parent) : THtmlLabel(parent) { SetHtml(html); }

// Lines are kept for HtmlText and joined with a blank, so they flow into one paragraph unless they
// hold P or BR.
void THtmlLabel::SetHtmlText(const QStringList& lines) {
  lines_ = lines;
  setText(HtmlToRichText(lines.join(u' ')));
}

}  // namespace fyn
