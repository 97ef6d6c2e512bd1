// The printer set-up step before printing: the system's print dialog, where
// the user picks a printer (or a PDF file) and may cancel. A machine without
// any printer gets a PDF file preset, which the dialog offers to change.
// The print set-up seam lets tests (and only tests) answer in place of a
// person.
#pragma once

#include <QString>

class QPrinter;
class QWidget;

namespace fyn {

// Shows the print dialog for `printer` (owned by `parent`'s window) and
// answers whether the user chose to print. Where no printer is installed the
// printer first writes the PDF file DefaultPdfFileName(document_name).
bool ExecutePrinterSetup(QPrinter& printer, const QString& document_name, QWidget* parent);

// The file a printout goes to on a machine without a printer: the user's
// documents folder (the home folder when there is none) + "/" + the document
// name, with characters a file name cannot hold replaced, + ".pdf".
QString DefaultPdfFileName(const QString& document_name);

// The print set-up seam. An installed answerer is asked instead of showing
// the dialog; it may set the printer up (a PDF file, say) and answers
// whether to print.
class TPrinterSetupAnswerer {
 public:
  virtual ~TPrinterSetupAnswerer() = default;
  virtual bool Answer(QPrinter& printer, const QString& document_name) = 0;
};
// Installs `answerer` (nullptr: the dialog again); returns the one it replaces.
TPrinterSetupAnswerer* SetPrinterSetupAnswerer(TPrinterSetupAnswerer* answerer);

// For tests: installed for its lifetime, it sends every printout to a PDF
// file of its own (or refuses to print, as a user who cancels) and counts
// the set-ups.
class TPdfPrinterSetup : public TPrinterSetupAnswerer {
 public:
  // Printouts go to `pdf_file`; with `print` false every set-up is cancelled.
  explicit TPdfPrinterSetup(const QString& pdf_file, bool print = true);
  ~TPdfPrinterSetup() override;
  TPdfPrinterSetup(const TPdfPrinterSetup&) = delete;
  TPdfPrinterSetup& operator=(const TPdfPrinterSetup&) = delete;

  bool Answer(QPrinter& printer, const QString& document_name) override;
  int SetUps() const { return set_ups_; }
  // The document name of the last set-up.
  const QString& LastDocument() const { return last_document_; }

 private:
  TPrinterSetupAnswerer* previous_;
  QString pdf_file_;
  bool print_;
  int set_ups_ = 0;
  QString last_document_;
};

}  // namespace fyn
