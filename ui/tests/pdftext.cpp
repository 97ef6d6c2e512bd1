/*
 * Turns the bytes of a PDF into each page's text lines. ReadObjects splits the file into numbered
 * objects and inflates their FlateDecode streams. PdfPageLines finds the catalog and walks the
 * page tree with CollectPages. For each page, PageRuns builds glyph-code maps for the page's fonts
 * with ReadFont, tokenises the content stream with TLexer, and follows the graphics and text
 * matrices to place every shown string as a TRun. Lines then groups the runs by baseline and joins
 * each group left to right. Any file that cannot be read raises std::runtime_error.
 */
#include "pdftext.h"

#include <zlib.h>

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace fyn::testing {
namespace {

// One numbered object. A later object with the same number replaces an earlier one in TObjects.
struct TObject {
  QString dict;     // the text before "stream" (Latin-1, one char per byte)
  QByteArray data;  // the stream, inflated; empty without one
};

using TObjects = std::map<int, TObject>;

// Feeds the whole input at once and drains the output in 16 KiB chunks for as long as inflate
// keeps returning Z_OK.
QByteArray Inflate(const QByteArray& in) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::runtime_error("zlib would not start");
  QByteArray out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  char chunk[16384];
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, static_cast<qsizetype>(sizeof chunk - z.avail_out));
    // Z_BUF_ERROR with no input left means nothing more can be produced, so the loop stops rather
    // than spinning forever.
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  // Only a stream that reaches its end is accepted; a truncated or corrupt stream throws here.
  if (rc != Z_STREAM_END) throw std::runtime_error("a FlateDecode stream does not inflate");
  return out;
}

// Every "N G obj ... endobj" of the file, read in order so that stream bytes
// are never taken for objects.
TObjects ReadObjects(const QByteArray& pdf) {
  TObjects objects;
  // Only the object number is kept; the generation number is matched but discarded.
  static const QRegularExpression header(QStringLiteral("(\\d+)\\s+\\d+\\s+obj\\b"));
  // The lookahead rejects an indirect length such as "/Length 7 0 R", because that number is an
  // object reference, not a byte count; such streams fall back to searching for "endstream".
  static const QRegularExpression direct_length(QStringLiteral("/Length\\s+(\\d+)\\b(?!\\s+\\d+\\s+R)"));
  // Latin-1 maps each byte to exactly one QChar, so positions found in `text` are also byte
  // offsets into `pdf`, which the slicing of `pdf` below relies on.
  const QString text = QString::fromLatin1(pdf);
  qsizetype pos = 0;
  while (true) {
    const QRegularExpressionMatch m = header.match(text, pos);
    if (!m.hasMatch()) break;
    const int number = m.captured(1).toInt();
    const qsizetype body = m.capturedEnd();
    const qsizetype end = text.indexOf(QStringLiteral("endobj"), body);
    qsizetype stream = text.indexOf(QStringLiteral("stream"), body);
    TObject object;
    // A "stream" keyword that comes after this object's endobj belongs to a later object, so the
    // object counts as a stream only when the keyword comes first.
    if (stream >= 0 && (end < 0 || stream < end)) {
      object.dict = text.mid(body, stream - body);
      // Six is the length of "stream". The data begins after the CRLF, LF or CR that ends the
      // keyword line.
      qsizetype start = stream + 6;
      if (text.mid(start, 2) == QStringLiteral("\r\n")) {
        start += 2;
      } else if (text[start] == u'\n' || text[start] == u'\r') {
        start += 1;
      }
      const QRegularExpressionMatch len = direct_length.match(object.dict);
      // With "/Length 120" and data starting at 1000, the data is bytes 1000 up to 1120.
      qsizetype stop = len.hasMatch() ? start + len.captured(1).toLongLong()
                                      : text.indexOf(QStringLiteral("endstream"), start);
      if (stop < 0 || stop > pdf.size()) throw std::runtime_error("a stream has no end");
      QByteArray data = pdf.mid(start, stop - start);
      if (object.dict.contains(QStringLiteral("/FlateDecode"))) data = Inflate(data);
      object.data = data;
      // Searching resumes past the stream's endstream and endobj, so stream bytes that happen to
      // look like "N G obj" are never read as objects.
      pos = text.indexOf(QStringLiteral("endobj"), text.indexOf(QStringLiteral("endstream"), stop));
      if (pos < 0) throw std::runtime_error("an object has no end");
    } else {
      if (end < 0) throw std::runtime_error("an object has no end");
      object.dict = text.mid(body, end - body);
      pos = end;
    }
    objects[number] = std::move(object);
    // Skips the six characters of "endobj" before looking for the next header.
    pos += 6;
  }
  return objects;
}

// Looks up an object without inserting one, throwing when the number is absent.
const TObject& Object(const TObjects& objects, int number) {
  const auto it = objects.find(number);
  if (it == objects.end()) throw std::runtime_error("a referenced object is missing");
  return it->second;
}

// The objects referred to right after `key`: "N 0 R" or "[N 0 R M 0 R]".
std::vector<int> RefsAfter(const QString& dict, const QString& key) {
  // Anchored, so each match must begin exactly at the current position.
  static const QRegularExpression ref(QStringLiteral("^\\s*(\\d+)\\s+\\d+\\s+R"));
  std::vector<int> out;
  // The lookahead makes the key match whole names only, so "/Font" is not found inside
  // "/FontDescriptor".
  const qsizetype at = dict.indexOf(QRegularExpression(QRegularExpression::escape(key) + QStringLiteral("(?![A-Za-z])")));
  if (at < 0) return out;
  qsizetype pos = at + key.size();
  while (pos < dict.size() && dict[pos].isSpace()) ++pos;
  // For "/Kids [4 0 R 9 0 R]" the loop collects {4, 9}. Without a bracket it takes just the first
  // reference.
  const bool array = pos < dict.size() && dict[pos] == u'[';
  if (array) ++pos;
  while (true) {
    const QRegularExpressionMatch m = ref.match(dict.mid(pos));
    if (!m.hasMatch()) break;
    out.push_back(m.captured(1).toInt());
    pos += m.capturedEnd();
    if (!array) break;
  }
  return out;
}

// The text of the dictionary "<< ... >>" that follows `key`, or "".
QString DictAfter(const QString& dict, const QString& key) {
  // Unlike RefsAfter, the key is found as a plain substring. The first "<<" after it opens the
  // dictionary, and nesting depth is counted until the matching ">>"; unbalanced text gives "".
  const qsizetype at = dict.indexOf(key);
  if (at < 0) return QString();
  const qsizetype open = dict.indexOf(QStringLiteral("<<"), at);
  if (open < 0) return QString();
  int depth = 0;
  for (qsizetype i = open; i + 1 < dict.size(); ++i) {
    if (dict[i] == u'<' && dict[i + 1] == u'<') {
      ++depth;
      ++i;
    } else if (dict[i] == u'>' && dict[i + 1] == u'>') {
      if (--depth == 0) return dict.mid(open + 2, i - open - 2);
      ++i;
    }
  }
  return QString();
}

// Depth-first, so the pages come out in the tree's order. A node whose dictionary says /Type
// /Pages is expanded through its /Kids, and any other node is taken as a page. The depth limit
// stops a cyclic or absurdly deep tree from recursing without end.
void CollectPages(const TObjects& objects, int number, std::vector<int>& pages, int depth = 0) {
  if (depth > 32) throw std::runtime_error("the page tree is too deep");
  const TObject& node = Object(objects, number);
  if (node.dict.contains(QRegularExpression(QStringLiteral("/Type\\s*/Pages\\b")))) {
    for (int kid : RefsAfter(node.dict, QStringLiteral("/Kids"))) CollectPages(objects, kid, pages, depth + 1);
  } else {
    pages.push_back(number);
  }
}

// A font's glyph codes and their characters.
struct TFont {
  // Two-byte codes for Type0 (composite) fonts, one byte otherwise.
  int code_bytes = 1;
  std::map<uint32_t, QString> unicode;
};

// Text that is not valid hex converts to 0.
uint32_t Hex(const QString& hex) { return hex.toUInt(nullptr, 16); }

// Every four hex digits become one UTF-16 unit, and 1–3 trailing digits are dropped. For example,
// "00410042" becomes "AB".
QString Utf16Hex(const QString& hex) {
  QString out;
  for (qsizetype i = 0; i + 4 <= hex.size(); i += 4) out.append(QChar(static_cast<char16_t>(Hex(hex.mid(i, 4)))));
  return out;
}

TFont ReadFont(const TObjects& objects, int number) {
  TFont font;
  const TObject& object = Object(objects, number);
  if (object.dict.contains(QStringLiteral("/Type0"))) font.code_bytes = 2;
  const std::vector<int> cmap = RefsAfter(object.dict, QStringLiteral("/ToUnicode"));
  // Without a ToUnicode map the font has no entries, and Decode uses each code itself as the
  // character.
  if (cmap.empty()) return font;
  const QString text = QString::fromLatin1(Object(objects, cmap.front()).data);
  // The backreference makes a bfchar section end only at "endbfchar", and the lazy match keeps
  // sections separate.
  static const QRegularExpression section(QStringLiteral("begin(bfchar|bfrange)(.*?)end\\1"),
                                          QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression pair(QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>"));
  static const QRegularExpression range(
      QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(<[0-9A-Fa-f]+>|\\[[^\\]]*\\])"));
  static const QRegularExpression item(QStringLiteral("<([0-9A-Fa-f]+)>"));
  for (const QRegularExpressionMatch& s : section.globalMatch(text)) {
    if (s.captured(1) == QStringLiteral("bfchar")) {
      for (const QRegularExpressionMatch& p : pair.globalMatch(s.captured(2)))
        font.unicode[Hex(p.captured(1))] = Utf16Hex(p.captured(2));
      continue;
    }
    for (const QRegularExpressionMatch& r : range.globalMatch(s.captured(2))) {
      const uint32_t low = Hex(r.captured(1)), high = Hex(r.captured(2));
      const QString target = r.captured(3);
      // Array form: the codes from low upward take the listed strings in turn, and items beyond
      // `high` are ignored.
      if (target.startsWith(u'[')) {
        uint32_t code = low;
        for (const QRegularExpressionMatch& i : item.globalMatch(target)) {
          if (code > high) break;
          font.unicode[code++] = Utf16Hex(i.captured(1));
        }
      } else {
        // Strips the angle brackets, then raises the last UTF-16 unit by each code's offset. For
        // example, "<0041> <0043> <0061>" maps 0x41, 0x42 and 0x43 to "a", "b" and "c".
        QString first = Utf16Hex(target.mid(1, target.size() - 2));
        // At most 65536 codes are filled per range, which bounds the work for an oversized range.
        for (uint32_t code = low; code <= high && code - low < 65536; ++code) {
          QString value = first;
          if (!value.isEmpty()) value.back() = QChar(static_cast<char16_t>(value.back().unicode() + (code - low)));
          font.unicode[code] = value;
        }
      }
    }
  }
  return font;
}

// PDF matrices [a b c d e f], points as row vectors.
struct TMatrix {
  // `p * m` applies p first and m second, so "M * ctm" places M inside the current transformation.
  // Scale is the square root of the absolute determinant; for example, a = d = 2 gives 2.
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  TMatrix operator*(const TMatrix& m) const {
    return {a * m.a + b * m.c,       a * m.b + b * m.d,       c * m.a + d * m.c,
            c * m.b + d * m.d,       e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
  }
  double Scale() const { return std::sqrt(std::abs(a * d - b * c)); }
};

struct TToken {
  // "<<" and ">>" come back as Other tokens, and are treated as operands.
  enum Kind { Number, Name, String, ArrayStart, ArrayEnd, Operator, Other } kind = Other;
  double number = 0;
  QString text;      // name or operator
  QByteArray bytes;  // string
};

// The tokens of a content stream, one at a time.
class TLexer {
 public:
  explicit TLexer(const QByteArray& s) : s_(s) {}
  // Skips whitespace and % comments, then reads exactly one token. Returns false at the end of the
  // stream.
  bool Next(TToken& t) {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '%') {
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
      } else if (IsSpace(c)) {
        ++i_;
      } else {
        break;
      }
    }
    if (i_ >= s_.size()) return false;
    t = TToken{};
    const char c = s_[i_];
    if (c == '/') {
      t.kind = TToken::Name;
      ++i_;
      const qsizetype start = i_;
      while (i_ < s_.size() && !IsSpace(s_[i_]) && !IsDelimiter(s_[i_])) ++i_;
      t.text = QString::fromLatin1(s_.mid(start, i_ - start));
    } else if (c == '<' && i_ + 1 < s_.size() && s_[i_ + 1] == '<') {
      i_ += 2;
    } else if (c == '>' && i_ + 1 < s_.size() && s_[i_ + 1] == '>') {
      i_ += 2;
    } else if (c == '<') {
      t.kind = TToken::String;
      const qsizetype end = s_.indexOf('>', i_);
      // Whitespace inside a hex string is removed, and an odd digit count is padded with 0. For
      // example, "<414>" gives the bytes 0x41 0x40.
      QByteArray hex = s_.mid(i_ + 1, (end < 0 ? s_.size() : end) - i_ - 1).simplified().replace(' ', "");
      if (hex.size() % 2) hex.append('0');
      t.bytes = QByteArray::fromHex(hex);
      i_ = end < 0 ? s_.size() : end + 1;
    } else if (c == '(') {
      t.kind = TToken::String;
      t.bytes = Literal();
    } else if (c == '[') {
      t.kind = TToken::ArrayStart;
      ++i_;
    } else if (c == ']') {
      t.kind = TToken::ArrayEnd;
      ++i_;
    } else if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      t.kind = TToken::Number;
      const qsizetype start = i_++;
      while (i_ < s_.size() && (s_[i_] == '.' || (s_[i_] >= '0' && s_[i_] <= '9'))) ++i_;
      t.number = s_.mid(start, i_ - start).toDouble();
    } else {
      t.kind = TToken::Operator;
      const qsizetype start = i_;
      while (i_ < s_.size() && !IsSpace(s_[i_]) && !IsDelimiter(s_[i_])) ++i_;
      // A stray delimiter such as ")" is taken as a one-character operator, so every call
      // advances.
      if (i_ == start) ++i_;
      t.text = QString::fromLatin1(s_.mid(start, i_ - start));
    }
    return true;
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }
  static bool IsDelimiter(char c) {
    return c == '/' || c == '[' || c == ']' || c == '(' || c == ')' || c == '<' || c == '>' || c == '%';
  }
  // Balanced inner parentheses are kept as text, and the first unmatched ")" ends the string.
  // Octal escapes take up to three digits; a backslash before a line break is dropped; any other
  // escaped character, such as "\(", stands for itself.
  QByteArray Literal() {
    QByteArray out;
    int depth = 0;
    ++i_;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '\\' && i_ < s_.size()) {
        const char e = s_[i_++];
        switch (e) {
          case 'n': out.append('\n'); break;
          case 'r': out.append('\r'); break;
          case 't': out.append('\t'); break;
          case 'b': out.append('\b'); break;
          case 'f': out.append('\f'); break;
          default:
            if (e >= '0' && e <= '7') {
              int v = e - '0';
              for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k) v = v * 8 + (s_[i_++] - '0');
              out.append(static_cast<char>(v));
            } else if (e != '\n' && e != '\r') {
              out.append(e);
            }
        }
      } else if (c == '(') {
        ++depth;
        out.append(c);
      } else if (c == ')') {
        if (depth-- == 0) break;
        out.append(c);
      } else {
        out.append(c);
      }
    }
    return out;
  }

  // Held by reference, so the lexed array must outlive the lexer.
  const QByteArray& s_;
  qsizetype i_ = 0;
};

// A shown string's origin in page space, with `em` as its effective font size after all scaling.
struct TRun {
  double x = 0, y = 0, em = 1;
  QString text;
};

// Reads big-endian codes of the font's width, and drops a trailing partial code. With no font, or
// no entry for a code, the code value itself becomes the character; for example, bytes 00 41 in a
// two-byte font give "A".
QString Decode(const TFont* font, const QByteArray& bytes) {
  QString out;
  const int n = font ? font->code_bytes : 1;
  for (qsizetype i = 0; i + n <= bytes.size(); i += n) {
    uint32_t code = 0;
    for (int k = 0; k < n; ++k) code = code << 8 | static_cast<uint8_t>(bytes[i + k]);
    const auto it = font ? font->unicode.find(code) : decltype(font->unicode.end()){};
    QString chars = font && it != font->unicode.end() ? it->second : QString(QChar(static_cast<char16_t>(code)));
    // Qt's writer maps the blank's glyph to a tab.
    chars.replace(u'\t', u' ');
    out += chars;
  }
  return out;
}

std::vector<TRun> PageRuns(const TObjects& objects, int page) {
  const TObject& object = Object(objects, page);
  // Resources may be written inline or referenced as "N 0 R"; the referenced form is tried when no
  // inline dictionary is found.
  QString resources = DictAfter(object.dict, QStringLiteral("/Resources"));
  if (resources.isEmpty()) {
    const std::vector<int> ref = RefsAfter(object.dict, QStringLiteral("/Resources"));
    if (!ref.empty()) resources = Object(objects, ref.front()).dict;
  }
  std::map<QString, TFont> fonts;
  static const QRegularExpression font_ref(QStringLiteral("/([^\\s/<>\\[\\]]+)\\s+(\\d+)\\s+\\d+\\s+R"));
  for (const QRegularExpressionMatch& m : font_ref.globalMatch(DictAfter(resources, QStringLiteral("/Font"))))
    fonts[m.captured(1)] = ReadFont(objects, m.captured(2).toInt());

  QByteArray content;
  // The content streams are joined with a newline so that tokens at a stream boundary do not run
  // together.
  for (int ref : RefsAfter(object.dict, QStringLiteral("/Contents"))) content += Object(objects, ref).data + '\n';

  std::vector<TRun> runs;
  std::vector<TMatrix> stack;
  TMatrix ctm, tm, tlm;
  const TFont* font = nullptr;
  double font_size = 1;
  std::vector<TToken> operands;
  auto show = [&](const QString& text) {
    // The text matrix goes through the current transformation. The translation part (e, f) is
    // where the string starts on the page.
    const TMatrix m = tm * ctm;
    runs.push_back({m.e, m.f, font_size * m.Scale(), text});
  };
  // A missing operand reads as 0.
  auto num = [&](size_t k) { return k < operands.size() ? operands[k].number : 0.0; };
  TLexer lexer(content);
  TToken t;
  // Inside a TJ array the strings are concatenated and the kerning numbers dropped, so each array
  // yields a single operand and a single run.
  bool in_array = false;
  QByteArray array_bytes;
  while (lexer.Next(t)) {
    if (t.kind == TToken::ArrayStart) {
      in_array = true;
      array_bytes.clear();
      continue;
    }
    if (in_array) {
      if (t.kind == TToken::String) array_bytes += t.bytes;
      if (t.kind == TToken::ArrayEnd) {
        in_array = false;
        TToken array;
        array.kind = TToken::String;
        array.bytes = array_bytes;
        operands.push_back(array);
      }
      continue;
    }
    if (t.kind != TToken::Operator) {
      operands.push_back(t);
      continue;
    }
    const QString& op = t.text;
    if (op == QStringLiteral("q")) {
      // Only the transformation matrix is saved and restored by q and Q.
      stack.push_back(ctm);
    } else if (op == QStringLiteral("Q")) {
      if (!stack.empty()) {
        ctm = stack.back();
        stack.pop_back();
      }
    } else if (op == QStringLiteral("cm") && operands.size() >= 6) {
      ctm = TMatrix{num(0), num(1), num(2), num(3), num(4), num(5)} * ctm;
    } else if (op == QStringLiteral("BT")) {
      // Each text object starts both the text matrix and the line matrix at identity.
      tm = tlm = TMatrix{};
    } else if (op == QStringLiteral("Tf") && operands.size() >= 2) {
      // The font name token carries no slash, which matches the keys read from the /Font
      // dictionary.
      const auto it = fonts.find(operands[0].text);
      font = it == fonts.end() ? nullptr : &it->second;
      font_size = num(1);
    } else if ((op == QStringLiteral("Td") || op == QStringLiteral("TD")) && operands.size() >= 2) {
      // Both Td and TD move the line matrix by (tx, ty), and the text matrix restarts from it.
      tlm = TMatrix{1, 0, 0, 1, num(0), num(1)} * tlm;
      tm = tlm;
    } else if (op == QStringLiteral("Tm") && operands.size() >= 6) {
      tm = tlm = TMatrix{num(0), num(1), num(2), num(3), num(4), num(5)};
    } else if ((op == QStringLiteral("Tj") || op == QStringLiteral("TJ") || op == QStringLiteral("'") ||
                op == QStringLiteral("\"")) &&
               !operands.empty()) {
      // The shown string is always the last operand, which skips the spacing numbers that come
      // before it for the '"' operator.
      show(Decode(font, operands.back().bytes));
    }
    // Operands are cleared after every operator, whether it was recognised or not.
    operands.clear();
  }
  return runs;
}

QStringList Lines(std::vector<TRun> runs) {
  // Runs whose y rounds to the same whole point share a line.
  std::map<long, std::vector<TRun>, std::greater<long>> rows;  // top of the page first
  for (const TRun& r : runs) rows[std::lround(r.y)].push_back(r);
  QStringList lines;
  for (auto& [y, row] : rows) {
    std::sort(row.begin(), row.end(), [](const TRun& a, const TRun& b) { return a.x < b.x; });
    QString line;
    double end = 0;
    for (size_t i = 0; i < row.size(); ++i) {
      // A gap of more than 1.4 em adds " | ". For example, with em 10, a five-character run at x =
      // 100 ends near 130: a run at 150 (gap 20) gets a separator, one at 140 (gap 10) does not.
      if (i > 0 && row[i].x - end > 1.4 * row[i].em) line += QStringLiteral(" | ");
      line += row[i].text;
      // Where this run ends, roughly: glyphs are about six tenths of an em.
      end = row[i].x + 0.6 * row[i].em * row[i].text.size();
    }
    lines.append(line.trimmed());
  }
  return lines;
}

}  // namespace

std::vector<QStringList> PdfPageLines(const QByteArray& pdf) {
  // Only input that starts with the "%PDF-" header is accepted.
  if (!pdf.startsWith("%PDF-")) throw std::runtime_error("not a PDF file");
  const TObjects objects = ReadObjects(pdf);
  int catalog = -1;
  for (const auto& [number, object] : objects) {
    // When several objects claim to be the catalog, the one with the highest number wins.
    if (object.dict.contains(QRegularExpression(QStringLiteral("/Type\\s*/Catalog\\b")))) catalog = number;
  }
  if (catalog < 0) throw std::runtime_error("the file has no catalog");
  const std::vector<int> root = RefsAfter(Object(objects, catalog).dict, QStringLiteral("/Pages"));
  if (root.empty()) throw std::runtime_error("the catalog has no pages");
  std::vector<int> pages;
  // Only the first /Pages reference of the catalog is followed.
  CollectPages(objects, root.front(), pages);
  std::vector<QStringList> out;
  for (int page : pages) out.push_back(Lines(PageRuns(objects, page)));
  return out;
}

}  // namespace fyn::testing
