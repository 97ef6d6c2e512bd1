/*
 * Prepares a QPrinter before printing, either through an installed answerer or through the system
 * print dialog. ExecutePrinterSetup names the document first, then defers to g_answerer if one is
 * set; otherwise, with no printer installed, it presets PDF output before opening the dialog.
 * TPdfPrinterSetup installs itself on construction and puts back the answerer it replaced on
 * destruction, so nested instances unwind in reverse order.
 */
#include "widgets/printsetup.h"

#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

namespace fyn {
namespace {
TPrinterSetupAnswerer* g_answerer = nullptr;
}  // namespace

QString DefaultPdfFileName(const QString& document_name) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // An empty location or a missing documents folder falls back to the home folder.
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  QString name = document_name.trimmed();
  for (QChar& c : name) {
    // Separators, colons and control characters become underscores, so " a/b:c" gives "a_b_c.pdf"
    // in the chosen folder.
    if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 32) c = u'_';
  }
  if (name.isEmpty()) name = QStringLiteral("Printout");
  return QDir(folder).filePath(name + QStringLiteral(".pdf"));
}

bool ExecutePrinterSetup(QPrinter& printer, const QString& document_name, QWidget* parent) {
  printer.setDocName(document_name);
  // The answerer sees the printer already named but without the PDF preset.
  if (g_answerer) return g_answerer->Answer(printer, document_name);
  if (QPrinterInfo::availablePrinterNames().isEmpty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(DefaultPdfFileName(document_name));
  }
  QPrintDialog dialog(&printer, parent ? parent->window() : nullptr);
  dialog.setWindowTitle(QStringLiteral("Print"));
  return dialog.exec() == QDialog::Accepted;
}

TPrinterSetupAnswerer* SetPrinterSetupAnswerer(TPrinterSetupAnswerer* answerer) {
  TPrinterSetupAnswerer* previous = g_answerer;
  g_answerer = answerer;
  return previous;
}

TPdfPrinterSetup::TPdfPrinterSetup(const QString& pdf_file, bool print)
    : previous_(SetPrinterSetupAnswerer(this)), pdf_file_(pdf_file), print_(print) {}

TPdfPrinterSetup::~TPdfPrinterSetup() { SetPrinterSetupAnswerer(previous_); }

bool TPdfPrinterSetup::Answer(QPrinter& printer, const QString& document_name) {
  ++set_ups_;
  last_document_ = document_name;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf_file_);
  return print_;
}

}  // namespace fyn
