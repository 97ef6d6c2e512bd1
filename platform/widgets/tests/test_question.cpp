/*
 * Tests the question layer: QuestionButtons turns button letters into qr codes, TQuestionBox asks
 * through a TScriptedAnswerer that records each question and returns queued answers, and the box
 * remembers its icon between questions. ShowQuestion goes through the newest living box,
 * RunGuarded reports exceptions in the standard error box, and TTaskDialog lays out, centres and
 * answers a real dialog. While a scripted answerer lives, questions never reach the screen;
 * without one a modal dialog runs. TScriptedFileNames plays the same part for file name requests.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "data/dberror.h"
#include "testutil.h"
#include "widgets/filedialogs.h"
#include "widgets/question.h"

namespace fyn {
namespace {

TEST(Question, ButtonsAndIconByLetters) {
  struct Case {
    const char* letters;
    QList<int> buttons;
  } cases[] = {
      {"YN", {qr::Yes, qr::No}},
      {"NY", {qr::Yes, qr::No}},  // always in the table's order
      {"O", {qr::OK}},
      {"XRCONY", {qr::Yes, qr::No, qr::OK, qr::Cancel, qr::Retry, qr::Close}},
      {"", {qr::OK}},
      {"yn", {qr::OK}},  // letters are capitals
  };
  // Buttons always come in the table's fixed order whatever the order of the letters, and letters
  // that match nothing leave just OK.
  for (const Case& c : cases) EXPECT_EQ(QuestionButtons(c.letters), c.buttons) << c.letters;
  // None of the six codes is 3 or 5.
  EXPECT_EQ(qr::OK, 1);
  EXPECT_EQ(qr::Cancel, 2);
  EXPECT_EQ(qr::Retry, 4);
  EXPECT_EQ(qr::Yes, 6);
  EXPECT_EQ(qr::No, 7);
  EXPECT_EQ(qr::Close, 8);
}

TEST(Question, TheAnswererRecordsAndAnswers) {
  TScriptedAnswerer answers;
  answers.Queue(qr::Yes);
  answers.Queue(qr::No);
  TQuestionBox box;
  EXPECT_EQ(box.Show("Delete Transaction", "Are you sure?", "YN", "Q"), qr::Yes);
  EXPECT_EQ(box.Show("Delete Transaction", "Again?", "YN", "Q"), qr::No);
  // The queue is empty, so the answerer presses the first button offered, here OK.
  EXPECT_EQ(box.Show("Error", "You cannot deposit nothing or less", "O", "E"), qr::OK);  // the first button
  // Take returns the recorded questions and empties the record, which the last check confirms.
  const QList<TQuestion> asked = answers.Take();
  ASSERT_EQ(asked.size(), 3);
  EXPECT_EQ(asked[0].title, "Delete Transaction");
  EXPECT_EQ(asked[0].content, "Are you sure?");
  EXPECT_EQ(asked[0].buttons, (QList<int>{qr::Yes, qr::No}));
  EXPECT_EQ(asked[0].icon, TQuestionIcon::Question);
  EXPECT_EQ(asked[2].icon, TQuestionIcon::Error);
  // Questions asked through Show are not marked as error boxes; RunGuarded's are.
  EXPECT_FALSE(asked[2].error_box);
  EXPECT_TRUE(answers.Asked().isEmpty());
}

TEST(Question, KeepsItsLastIconAndTheLastListedLetterWins) {
  TScriptedAnswerer answers;
  TQuestionBox box;
  struct Step {
    const char* icon;
    TQuestionIcon shown;
  } steps[] = {
      {"", TQuestionIcon::Blank},  // the first use has no icon
      {"E", TQuestionIcon::Error},
      {"", TQuestionIcon::Error},
      {"xyz", TQuestionIcon::Error},
      {"WE", TQuestionIcon::Warning},  // W comes after E in the table
      {"IB", TQuestionIcon::Information},
      {"S", TQuestionIcon::Shield},
      {"N", TQuestionIcon::NotUsed},
      {"B", TQuestionIcon::Blank},
  };
  // Each Show asks one question, so Take().first() is that question. Empty or unknown letters keep
  // the last icon, and with several letters the one later in the table wins: "WE" gives Warning.
  for (const Step& s : steps) {
    box.Show("t", "c", "O", s.icon);
    EXPECT_EQ(answers.Take().first().icon, s.shown) << s.icon;
  }
  // An explicit B is a letter it knows, so it resets the memory to Blank, unlike an empty string.
  EXPECT_EQ(box.LastIcon(), TQuestionIcon::Blank);
}

// ShowQuestion asks through the box made last while it lives (the data
// module's), so that box's icon memory is the one questions share.
TEST(Question, ShowQuestionUsesTheNewestBoxAlive) {
  TScriptedAnswerer answers;
  // No box is made here, so this goes to the box already alive, which now remembers Warning.
  ShowQuestion("t", "c", "O", "W");
  {
    TQuestionBox owned;
    // The newest living box becomes Current.
    EXPECT_EQ(&TQuestionBox::Current(), &owned);
    ShowQuestion("t", "c", "O", "");  // a new box starts without icon
    ShowQuestion("t", "c", "O", "I");
    EXPECT_EQ(owned.LastIcon(), TQuestionIcon::Information);
  }
  // With the inner box gone, Current is the earlier box again, and its remembered Warning comes
  // back.
  ShowQuestion("t", "c", "O", "");  // the earlier box again, with its own icon
  const QList<TQuestion> asked = answers.Take();
  ASSERT_EQ(asked.size(), 4);
  EXPECT_EQ(asked[1].icon, TQuestionIcon::Blank);
  EXPECT_EQ(asked[2].icon, TQuestionIcon::Information);
  EXPECT_EQ(asked[3].icon, TQuestionIcon::Warning);
}

TEST(Question, ErrorsOfHandlersGoToTheStandardErrorBox) {
  TScriptedAnswerer answers;
  // RunGuarded returns true when the handler returns and false when it throws; a clean run asks
  // nothing, so two questions are recorded.
  EXPECT_TRUE(RunGuarded([] {}));
  // The message holds the byte \xE9, and the recorded content reads it as é.
  EXPECT_FALSE(RunGuarded([] { throw EDatabaseError("Field '_Name' must have a value (caf\xE9)"); }));
  EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("Caf\u00e9"); }));
  const QList<TQuestion> asked = answers.Take();
  ASSERT_EQ(asked.size(), 2);
  EXPECT_TRUE(asked[0].error_box);
  EXPECT_EQ(asked[0].content, "Field '_Name' must have a value (caf\u00e9)");
  EXPECT_EQ(asked[0].icon, TQuestionIcon::Error);
  EXPECT_EQ(asked[0].buttons, QList<int>{qr::OK});
  EXPECT_EQ(asked[1].content, "Caf\u00e9");
}

// Buttons are found by object name, which the dialog sets to each button's caption.
QPushButton* Button(QWidget* dialog, const char* caption) {
  return dialog->findChild<QPushButton*>(QString::fromLatin1(caption));
}

TEST(TaskDialog, ShowsTheQuestionAndAnswersThePressedButton) {
  QWidget owner;
  // The owner is shown with a known geometry so that centring on it can be checked.
  owner.setGeometry(100, 120, 600, 400);
  owner.show();
  TQuestion q;
  q.title = "Account: 1234 Main";
  // The content's \r becomes a line break in the label.
  q.content = "This action is not permitted.\rThe transaction was reconciled on 01/02/2024";
  q.buttons = QuestionButtons("YN");
  q.icon = TQuestionIcon::Question;
  TTaskDialog dialog(q, &owner);
  dialog.open();
  QApplication::processEvents();
  EXPECT_EQ(dialog.windowTitle(), q.title);
  EXPECT_EQ(dialog.findChild<QLabel*>("content")->text(),
            "This action is not permitted.\nThe transaction was reconciled on 01/02/2024");
  EXPECT_NE(dialog.findChild<QLabel*>("icon"), nullptr);
  ASSERT_NE(Button(&dialog, "Yes"), nullptr);
  ASSERT_NE(Button(&dialog, "No"), nullptr);
  EXPECT_EQ(Button(&dialog, "OK"), nullptr);
  EXPECT_LT(Button(&dialog, "Yes")->x(), Button(&dialog, "No")->x());
  EXPECT_TRUE(Button(&dialog, "Yes")->isDefault());
  // The dialog is centred on its owner to within 2 pixels.
  EXPECT_LE((dialog.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
  // Escape does nothing without a Cancel button.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  // A click closes the dialog and records that button as the answer.
  QTest::mouseClick(Button(&dialog, "No"), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.Answer(), qr::No);
}

TEST(TaskDialog, EscapeAnswersCancelOrTheOnlyButton) {
  // "OC" has Cancel, while "O" and "X" each give a single button, OK or Close.
  for (const char* letters : {"OC", "O", "X"}) {
    TQuestion q;
    q.buttons = QuestionButtons(letters);
    TTaskDialog dialog(q, nullptr);
    dialog.open();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible()) << letters;
    EXPECT_EQ(dialog.Answer(), q.buttons.size() == 1 ? q.buttons.first() : qr::Cancel) << letters;
  }
}

TEST(TaskDialog, WithoutAnAnswererAPersonIsAsked) {
  // The "person" presses Yes on the dialog that ShowQuestion puts up.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(Button(dialog, "Yes"), Qt::LeftButton);
  });
  // No scripted answerer is alive here, so a real dialog is shown.
  EXPECT_EQ(ShowQuestion("Checking Balance", "Is a balance of 200.00 correct?", "YN", "Q"), qr::Yes);
}

// The file name seam answers the queued names in turn, then cancels, and
// nests: the answerer it replaced is back when it goes.
TEST(FileDialogs, TheScriptedNamesAnswerInTurnThenCancel) {
  // The inner seam replaces this one while it lives.
  fyn::TScriptedFileNames outer;
  outer.Queue("outer.kivSQG");
  {
    fyn::TScriptedFileNames names;
    names.Queue("/tmp/a.kivSQG");
    fyn::TFileRequest save;
    save.kind = fyn::TFileDialogKind::Save;
    save.folder = "/tmp";
    EXPECT_EQ(fyn::AskFileName(save, nullptr), "/tmp/a.kivSQG");
    // The inner queue is used up, so this request is cancelled and gives an empty name; a default
    // request is an Open.
    EXPECT_EQ(fyn::AskFileName(fyn::TFileRequest{}, nullptr), "");
    // Asked counts the cancelled request too.
    EXPECT_EQ(names.Asked(), 2);
    EXPECT_EQ(names.Last().kind, fyn::TFileDialogKind::Open);
  }
  // With the inner seam gone, the outer one answers again.
  EXPECT_EQ(fyn::AskFileName(fyn::TFileRequest{}, nullptr), "outer.kivSQG");
  EXPECT_EQ(outer.Asked(), 1);
}

}  // namespace
}  // namespace fyn
