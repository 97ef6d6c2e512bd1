/*
 * Checks that HtmlToRichText turns the loose markup of dialog headings into rich text that a
 * QTextDocument reads back with the right paragraphs, alignment, size, weight, colour and face,
 * and that plain text characters are never taken for markup. It also checks LooksLikeHtml,
 * HtmlToPlainText, and that THtmlLabel keeps its lines and paints them. Doc loads converted markup
 * into a document with a known default font, so each test reads formats by position in the plain
 * text.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>

#include "testutil.h"
#include "widgets/html.h"

namespace fyn {
namespace {

// The rich text's document, for reading back paragraphs and formats.
struct Doc {
  QTextDocument doc;
  explicit Doc(const QString& html, const QFont& base = QFont("DejaVu Sans", 9)) {
    // The default font is set before the markup is loaded, so text whose face is missing falls
    // back to it, which the last check of the heading test relies on.
    doc.setDefaultFont(base);
    doc.setHtml(HtmlToRichText(html));
  }
  QStringList Paragraphs() const {
    QStringList out;
    // Each block is one paragraph, and its text leaves out the paragraph separator.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) out.append(b.text());
    return out;
  }
  Qt::Alignment Align(int block) const { return doc.findBlockByNumber(block).blockFormat().alignment(); }
  // The character format at `pos` of the plain text.
  QTextCharFormat At(int pos) const {
    // QTextCursor needs a non-const document; the cursor here only reads.
    QTextCursor c(const_cast<QTextDocument*>(&doc));
    // A cursor reports the format of the character before it, so pos + 1 reads the character at
    // pos: At(0) reads the 'D'.
    c.setPosition(pos + 1);
    return c.charFormat();
  }
};

TEST(Html, AHeadingOfTheDialogs) {
  // Three lines as a dialog heading writes them, FONT closed before P included.
  const QString html =
      "<FONT  size=\"16\" face=\"BankGothic Md BT\"><P align = \"left\"><b>D</b>eposit</FONT></P> "
      "<P align = \"right\"><FONT  size=\"12\" face=\"BankGothic Md BT\">Account:  1234</FONT> "
      "  <FONT  size=\"16\" face=\"BankGothic Md BT\">Main</FONT></P>";
  Doc d(html);
  // Runs of spaces collapse to one, and the stray space between the two P elements makes no
  // paragraph of its own.
  EXPECT_EQ(d.Paragraphs(), (QStringList{"Deposit", "Account: 1234 Main"}));
  EXPECT_TRUE(d.Align(0) & Qt::AlignLeft);
  EXPECT_TRUE(d.Align(1) & Qt::AlignRight);
  EXPECT_EQ(d.At(0).fontPointSize(), 16);
  EXPECT_EQ(d.At(0).fontWeight(), QFont::Bold);
  EXPECT_EQ(d.At(1).fontWeight(), QFont::Normal);
  // "Deposit\n" is 8 characters, because positions count the paragraph separator, so the second
  // paragraph starts at 8.
  const int account = static_cast<int>(QString("Deposit\n").size());
  EXPECT_EQ(d.At(account).fontPointSize(), 12);
  // 8 + 14 = 22 is the 'M' of "Main", which sits in the size 16 FONT.
  EXPECT_EQ(d.At(account + static_cast<int>(QString("Account: 1234 ").size())).fontPointSize(), 16);
  // The face is not installed: the text keeps the widget's own font.
  EXPECT_TRUE(d.At(0).fontFamilies().toStringList().isEmpty());
  // QFontInfo resolves the family actually used, so both sides name the font that really draws the
  // text.
  EXPECT_EQ(QFontInfo(d.At(0).font()).family(), QFontInfo(QFont("DejaVu Sans", 16)).family());
}

TEST(Html, AnInstalledFaceColoursAndTheBoldSubset) {
  // Colour and face set on a FONT outside the P still reach the text inside it.
  Doc d("<FONT color=\"#FF0000\" size=\"9\" face=\"DejaVu Serif\"><P align = \"right\"><b>B</b>alance: "
        "(\u00a312.50)</P></FONT>");
  EXPECT_EQ(d.Paragraphs(), QStringList{"Balance: (\u00a312.50)"});
  EXPECT_TRUE(d.Align(0) & Qt::AlignRight);
  EXPECT_EQ(d.At(0).fontFamilies().toStringList(), QStringList{"DejaVu Serif"});
  EXPECT_EQ(d.At(0).foreground().color(), QColor(Qt::red));
  EXPECT_EQ(d.At(0).fontWeight(), QFont::Bold);
  // Position 3 is the second 'a' of "Balance": bold ended after the 'B', but the red colour
  // carries on.
  EXPECT_EQ(d.At(3).fontWeight(), QFont::Normal);
  EXPECT_EQ(d.At(3).foreground().color(), QColor(Qt::red));
  // Without colours (text on a dark selection) the rest of the look stays.
  QTextDocument plain;
  // The second argument false drops colours; the check below wants no foreground property at all,
  // not just a default colour.
  plain.setHtml(HtmlToRichText("<B><FONT color=\"#FF0000\" size=\"12\">(1.00)</FONT></B>", false));
  QTextCursor c(&plain);
  c.setPosition(1);
  EXPECT_FALSE(c.charFormat().hasProperty(QTextFormat::ForegroundBrush));
  EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(c.charFormat().fontPointSize(), 12);
}

TEST(Html, TextIsNeverTakenForMarkup) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a < b & c > d", "a < b & c > d"},
      {"Tom &amp; Jerry&nbsp;&#8364;&unknown;", "Tom & Jerry\u00a0\u20ac&unknown;"},
      {"<B>bold <I>both</B> italic</I>", "bold both italic"},
      {"first<BR>second", "first\u2028second"},
      {"<SCRIPT>x</SCRIPT>plain", "xplain"},
  };
  for (const Case& c : cases) {
    Doc d(c.in);
    // Paragraphs are joined with '\n' so that an unwanted paragraph break would show, and the
    // input names the failing case.
    EXPECT_EQ(d.Paragraphs().join('\n'), QString(c.out)) << c.in;
  }
}

TEST(Html, RecognisesMarkupAndStripsIt) {
  // A closing tag on its own counts as markup, while a lone '<', "<>" or a '<' followed by a space
  // does not.
  for (const char* yes : {"<b>x</b>", "<P align=\"right\">1</P>", "a</FONT>"}) EXPECT_TRUE(LooksLikeHtml(yes)) << yes;
  for (const char* no : {"", "1 < 2", "a <", "<>", "< b>"}) EXPECT_FALSE(LooksLikeHtml(no)) << no;
  EXPECT_EQ(HtmlToPlainText("<P align=\"right\"><B><FONT color=\"#FF0000\">(\u00a31.00)</FONT></B></P>"),
            "(\u00a31.00)");
  // Each paragraph becomes one line, and entities are decoded.
  EXPECT_EQ(HtmlToPlainText("<P>one</P><P>two &amp; three</P>"), "one\ntwo & three");
}

TEST(Html, TheLabelKeepsItsLines) {
  THtmlLabel label;
  label.SetHtmlText({"<FONT  size=\"16\" face=\"BankGothic Md BT\"><b>A</b>ccounts</FONT>"});
  EXPECT_EQ(label.HtmlText().size(), 1);
  EXPECT_EQ(label.textFormat(), Qt::RichText);
  // A definite size lets grab() render the heading instead of an empty widget.
  label.resize(300, 60);
  QTextDocument doc;
  doc.setHtml(label.text());
  EXPECT_EQ(doc.toPlainText(), "Accounts");
  // It paints: the heading leaves dark pixels on the label.
  const QImage img = label.grab().toImage();
  int dark = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) dark += qGray(img.pixel(x, y)) < 100;
  EXPECT_GT(dark, 50);
}

}  // namespace
}  // namespace fyn
