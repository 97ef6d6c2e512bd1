// File > "Back up…" and "Restore…" in the main window: the file the user
// picks, what the program says, and the restore handed over only after the
// user agreed (the swap itself runs with every table closed, app/fyn.cpp).
#include <QFile>

#include "app/backup.h"
#include "mainfixture.h"

namespace fyn {
namespace {

using BackupMenuTest = MainFormTest;

TEST_F(BackupMenuTest, BackUpWritesTheFileChosenAndRestoreAsksBeforeClosingTheWindow) {
  AddSampleBook();
  TMainForm& form = MakeForm();
  QMenu* file = BarMenu(form, "&File");
  ASSERT_NE(file, nullptr);
  const QString archive = home_.filePath(QStringLiteral("copy.tar.gz"));
  QList<std::pair<bool, QString>> asked_for;
  QString answer;
  form.ChooseBackupFile = [&](bool save, const QString& suggested) {
    asked_for.append({save, suggested});
    return answer;
  };

  // Giving up on the file dialog does nothing.
  Item(file, "Back up\u2026")->trigger();
  EXPECT_FALSE(QFile::exists(archive));
  ASSERT_EQ(asked_for.size(), 1);
  EXPECT_TRUE(asked_for[0].first);
  EXPECT_TRUE(asked_for[0].second.endsWith(QString::fromStdString(DatedBackupName()))) << asked_for[0].second.toStdString();
  EXPECT_TRUE(answers_.Take().isEmpty());

  answer = archive;
  Item(file, "Back up\u2026")->trigger();
  ASSERT_TRUE(QFile::exists(archive));
  QList<TQuestion> said = answers_.Take();
  ASSERT_EQ(said.size(), 1);
  EXPECT_EQ(said[0].content, "The books were backed up to " + archive + ".");
  EXPECT_EQ(ReadBackupInfo(archive.toStdString()).home, AppHome());

  // A file that is no backup is refused before anything is asked.
  const QString other = home_.filePath(QStringLiteral("other.tar.gz"));
  {
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a backup");
  }
  answer = other;
  Item(file, "Restore\u2026")->trigger();
  said = answers_.Take();
  ASSERT_EQ(said.size(), 1);
  EXPECT_TRUE(said[0].error_box);
  EXPECT_TRUE(said[0].content.contains("not a Fynmoor backup")) << said[0].content.toStdString();
  EXPECT_TRUE(form.isVisible());

  // "No" keeps everything; "Yes" closes the window with the request.
  answer = archive;
  answers_.Queue(qr::No);
  Item(file, "Restore\u2026")->trigger();
  said = answers_.Take();
  ASSERT_EQ(said.size(), 1);
  EXPECT_EQ(said[0].title, "Restore");
  EXPECT_TRUE(said[0].content.startsWith("Replace the books in " + QString::fromStdString(AppHome())));
  EXPECT_EQ(form.RestoreRequest(), "");
  EXPECT_TRUE(form.isVisible());
  answers_.Queue(qr::Yes);
  Item(file, "Restore\u2026")->trigger();
  EXPECT_EQ(form.RestoreRequest(), archive.toStdString());
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace fyn
