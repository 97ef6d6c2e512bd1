// Every message and question box of the program. ShowQuestion takes its
// buttons and icon as letters and answers the pressed button's identifier;
// the question seam lets tests (and only tests) answer in place of a person.
// Errors that reach an event handler are shown in the standard error box,
// which goes through the same seam.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <exception>
#include <functional>

namespace fyn {

// The identifiers of the buttons, as the dialog answers them.
namespace qr {
inline constexpr int OK = 1;
inline constexpr int Cancel = 2;
inline constexpr int Retry = 4;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
inline constexpr int Close = 8;
}  // namespace qr

enum class TQuestionIcon { Blank, Error, Information, NotUsed, Question, Shield, Warning };

// One question as it is put to the user.
struct TQuestion {
  QString title;
  QString instruction;  // the larger first line; may be empty
  QString content;
  QList<int> buttons;  // identifiers, in the order shown
  TQuestionIcon icon = TQuestionIcon::Blank;
  // The standard error box of an unhandled error rather than a question.
  bool error_box = false;
};

// The button identifiers for the letters Y, N, O, C, R, X found anywhere in
// `letters`, in that order; OK alone when none is present.
QList<int> QuestionButtons(const QString& letters);
// The caption of a button identifier ("Yes", "OK", ...).
QString QuestionButtonCaption(int id);
// The icon of a task dialog as a transparent `size` x `size` pixmap (nothing
// drawn for Blank and NotUsed).
QPixmap QuestionIconPixmap(TQuestionIcon icon, int size);

// The task dialog: icon, instruction, content and a row of buttons; modal,
// centred on its owner window (the active window when none is given).
class TTaskDialog : public QDialog {
 public:
  TTaskDialog(const TQuestion& question, QWidget* owner);
  // Shows the dialog modally and answers the pressed button. Escape and the
  // window's close button answer Cancel when it is offered, or the only
  // button when there is one; otherwise they do nothing.
  int Ask();
  // The answer so far (0 until a button was pressed).
  int Answer() const { return answer_; }

 protected:
  void reject() override;
  void showEvent(QShowEvent* event) override;

 private:
  void Press(int id);

  QList<int> buttons_;
  int answer_ = 0;
};

// The question routine's dialog state: it keeps the icon of its last use.
// The most recently made box that is still alive is the one ShowQuestion
// uses (the data module owns the program's); without one a box of its own.
class TQuestionBox {
 public:
  TQuestionBox();
  ~TQuestionBox();
  TQuestionBox(const TQuestionBox&) = delete;
  TQuestionBox& operator=(const TQuestionBox&) = delete;
  // The box ShowQuestion uses now.
  static TQuestionBox& Current();

  // Buttons by letters (see QuestionButtons); the icon letters B, E, I, N, Q,
  // S, W are looked for in that order and the last one present wins; with
  // none the icon of the previous question stays. Answers the identifier of
  // the pressed button (6 for Yes).
  int Show(const QString& title, const QString& content, const QString& buttons, const QString& icon);
  TQuestionIcon LastIcon() const { return icon_; }

 private:
  TQuestionIcon icon_ = TQuestionIcon::Blank;
};

// The program's question routine, on the current TQuestionBox.
int ShowQuestion(const QString& title, const QString& content, const QString& buttons, const QString& icon);
// Puts `question` to the user (or to the installed answerer) and answers the
// pressed button.
int PutQuestion(const TQuestion& question);
// The standard error box: the message, an OK button and the error icon.
void ShowErrorMessage(const QString& message);
// Shows an exception's message in the standard error box.
void ShowException(const std::exception& e);
// Runs `action`; an exception it raises is shown in the standard error box,
// as the run-time library does for an event handler, except EAbort, which
// stops it silently. True when it ran through.
bool RunGuarded(const std::function<void()>& action);

// The question seam. An installed answerer is asked instead of a person.
class TQuestionAnswerer {
 public:
  virtual ~TQuestionAnswerer() = default;
  virtual int Answer(const TQuestion& question) = 0;
};
// Installs `answerer` (nullptr: a person answers again); returns the one it replaces.
TQuestionAnswerer* SetQuestionAnswerer(TQuestionAnswerer* answerer);

// For tests: installed for its lifetime, it records every question and
// answers the queued buttons in turn, then the first button of each question.
class TScriptedAnswerer : public TQuestionAnswerer {
 public:
  TScriptedAnswerer();
  ~TScriptedAnswerer() override;
  TScriptedAnswerer(const TScriptedAnswerer&) = delete;
  TScriptedAnswerer& operator=(const TScriptedAnswerer&) = delete;

  // The button to press for the next unanswered question.
  void Queue(int button) { queued_.append(button); }
  const QList<TQuestion>& Asked() const { return asked_; }
  // The questions asked so far, forgotten.
  QList<TQuestion> Take();
  int Answer(const TQuestion& question) override;

 private:
  TQuestionAnswerer* previous_;
  QList<int> queued_;
  QList<TQuestion> asked_;
};

}  // namespace fyn
