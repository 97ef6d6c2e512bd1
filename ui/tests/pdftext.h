// Reads back the text of a PDF file as Qt's PDF writer makes it, so that a
// test can check what a printout says: the objects are found, their
// FlateDecode streams inflated with zlib, each page's content stream is
// followed (text and graphics matrices) and every glyph code is mapped to
// its characters through its font's ToUnicode map. Good enough for the
// files Qt writes; no general PDF reader.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace fyn::testing {

// The pages of `pdf`, each as its lines from top to bottom: the glyphs of
// one baseline left to right, with " | " where a gap wider than two
// characters separates them (grid cells). Raises std::runtime_error on a
// file it cannot read.
std::vector<QStringList> PdfPageLines(const QByteArray& pdf);

}  // namespace fyn::testing
