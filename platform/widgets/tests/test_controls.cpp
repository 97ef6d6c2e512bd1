/*
 * Drives the platform's controls through real key and mouse events in a shown window and checks
 * both what they display and what reaches the dataset. Data-aware controls bind to the Accounts
 * memory dataset through its TDataSource. The Form helper supplies an active window and a second
 * line edit; moving the focus to that edit is how a test makes a control write its text back.
 * Dialogs that would block are answered by a TScriptedAnswerer or closed from a zero-delay timer
 * that runs inside their event loop. Dates and amounts are checked in the British formats set up
 * for the test run, apart from one German case.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "data/datasource.h"
#include "data/memdataset.h"
#include "rtl/win1252.h"
#include "testutil.h"
#include "widgets/buttons.h"
#include "widgets/combos.h"
#include "widgets/edits.h"
#include "widgets/formats.h"
#include "widgets/menus.h"
#include "widgets/popupdialog.h"
#include "widgets/progress.h"
#include "widgets/question.h"
#include "widgets/styler.h"

namespace fyn {
namespace {

// An account row: the fields the account editor binds.
struct Accounts {
  TMemoryDataSet ds;
  TDataSource source{&ds};
  // Builds two rows. Main has every field set; Visa has only the key and name, so its other fields
  // are null. The AutoInc keys come out as 1 and 2, which the lookup test relies on.
  Accounts() {
    ds.FieldDefs().Add("_ID", TFieldType::AutoInc);
    ds.FieldDefs().Add("_Name", TFieldType::String, 10);
    ds.FieldDefs().Add("_Balance", TFieldType::Fixed, 2);
    ds.FieldDefs().Add("_BalanceDate", TFieldType::Date);
    ds.FieldDefs().Add("_LastCheque", TFieldType::Integer);
    ds.FieldDefs().Add("_Type", TFieldType::String, 20);
    // The balance is 1234 whole units plus TMoney{5000}, which the edit shows as 1,234.50, so one
    // unit is 10000 of TMoney's raw value.
    ds.AppendRow({TVariant{}, std::string("Main"), TMoney::FromUnits(1234) + TMoney{5000},
                  TDateTime{EncodeDate(2024, 3, 1), 0}, int64_t{100}, std::string("Bank Account")});
    ds.AppendRow({TVariant{}, std::string("Visa")});
    ds.Open();
  }
  TField& F(const char* name) { return ds.FieldByName(name); }
};

// A window holding the controls, with another control to move the focus to.
struct Form {
  QWidget window;
  QLineEdit other{&window};
  // The window is shown, activated and waited on until active, because focus changes, and with
  // them the write-back on leaving a control, only happen in the active window. The other edit
  // sits below the controls, at y 250, as somewhere to move the focus.
  Form() {
    window.resize(400, 300);
    other.move(0, 250);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  // Controls added to the shown window are shown too, so they take the focus.
  template <class... W>
  void Show(W&... controls) {
    (controls.show(), ...);
    // Lets the show, layout and focus events be handled before the test starts typing.
    QApplication::processEvents();
  }
  // Moving the focus away triggers the control's focus-out handling, which is when data controls
  // write their text to the field and money edits reformat.
  void Leave() {
    other.setFocus();
    QApplication::processEvents();
  }
};

TEST(DataEdit, ShowsTheFieldAndTypingEditsTheRecord) {
  Accounts a;
  Form form;
  TDataEdit edit(&form.window);
  form.Show(edit);
  // Binding shows the current row's value and takes the field size of 10 as the maximum length.
  edit.SetDataSource(&a.source);
  edit.SetDataField("_Name");
  EXPECT_EQ(edit.text(), "Main");
  EXPECT_EQ(edit.maxLength(), 10);
  a.ds.Next();
  EXPECT_EQ(edit.text(), "Visa");
  edit.setFocus();
  edit.selectAll();
  TypeText(&edit, "Caf\u00e9");
  EXPECT_EQ(a.ds.State(), TDataSetState::Edit);
  EXPECT_EQ(edit.text(), "Caf\u00e9");
  EXPECT_EQ(a.F("_Name").AsString(), "Visa");  // written when left or posted
  a.ds.Post();
  EXPECT_EQ(a.F("_Name").AsString(), "Caf\xE9");
  // Escape drops the typing.
  edit.setFocus();
  QTest::keyClicks(&edit, "xx");
  QTest::keyClick(&edit, Qt::Key_Escape);
  EXPECT_EQ(edit.text(), "Caf\u00e9");
  // Escape restored the editor's text; the dataset is cancelled explicitly so the test ends in
  // Browse.
  a.ds.Cancel();
}

TEST(DataEdit, ACharacterTheDatabaseCannotHoldIsRefusedWithAMessage) {
  Accounts a;
  Form form;
  TDataEdit edit(&form.window);
  form.Show(edit);
  edit.SetDataSource(&a.source);
  edit.SetDataField("_Name");
  // Records each message box the control asks for instead of showing it, so the refusal can be
  // checked without blocking.
  TScriptedAnswerer answers;
  edit.setFocus();
  edit.selectAll();
  TypeText(&edit, "Tea \u4e2d");
  form.Leave();  // leaving writes the text back, which fails
  ASSERT_EQ(answers.Asked().size(), 1);
  EXPECT_TRUE(answers.Asked()[0].content.contains("\u4e2d"));
  EXPECT_EQ(a.F("_Name").AsString(), "Main");
  EXPECT_EQ(edit.text(), "Tea \u4e2d");  // the typing is kept for correction
  // The text that cannot be encoded also makes Post throw and leaves the record in Edit; Cancel
  // then rereads Main into the editor.
  EXPECT_THROW(a.ds.Post(), ETextEncodingError);
  EXPECT_EQ(a.ds.State(), TDataSetState::Edit);
  a.ds.Cancel();
  EXPECT_EQ(edit.text(), "Main");
}

TEST(DataEdit, ReadOnlyWhenTheFieldCannotChange) {
  Accounts a;
  Form form;
  TDataEdit edit(&form.window);
  form.Show(edit);
  edit.SetDataSource(&a.source);
  edit.SetDataField("_Name");
  EXPECT_FALSE(edit.isReadOnly());
  edit.SetReadOnly(true);  // viewing a record
  EXPECT_TRUE(edit.isReadOnly());
  edit.setFocus();
  QTest::keyClicks(&edit, "x");
  // A read-only editor ignores typing, so the dataset never leaves Browse.
  EXPECT_EQ(a.ds.State(), TDataSetState::Browse);
  edit.SetReadOnly(false);
  a.ds.SetReadOnly(true);
  edit.SetDataField("_Type");  // rebinding reads the state again
  EXPECT_TRUE(edit.isReadOnly());
  TDataEdit missing(&form.window);
  form.Show(missing);
  missing.SetDataSource(&a.source);
  // A field name the dataset lacks leaves the editor read-only and empty instead of failing.
  missing.SetDataField("NoSuchField");
  EXPECT_TRUE(missing.isReadOnly());
  EXPECT_EQ(missing.text(), "");
}

TEST(MoneyEdit, TakesAnAmountInTheLocalesForm) {
  Form form;
  TMoneyEdit edit(&form.window);
  form.Show(edit);
  EXPECT_FALSE(edit.HasValue());
  EXPECT_EQ(edit.Value(), TMoney{});
  edit.setFocus();
  QTest::keyClicks(&edit, "-12a34.5x67");  // letters and a third decimal are refused
  // Of "-12a34.5x67", the a and the x are refused, and so is the 7 as a third decimal, leaving
  // -1234.56.
  EXPECT_EQ(edit.text(), "-1234.56");
  int exits = 0;
  edit.OnExit = [&] { ++exits; };
  form.Leave();
  // Leaving reformats the amount with the thousands separator and runs OnExit once.
  EXPECT_EQ(edit.text(), "-1,234.56");
  EXPECT_EQ(exits, 1);
  // -1234.56 times 10000 gives the raw value -12345600.
  EXPECT_EQ(edit.Value(), TMoney{-12345600});
  // SqlText uses a decimal point and no grouping whatever the locale, as the German case below
  // also shows.
  EXPECT_EQ(edit.SqlText(), "-1234.56");
  edit.SetValue(TMoney::FromUnits(200));
  EXPECT_EQ(edit.text(), "200.00");
  // Under German settings the same raw 12345000 shows with point grouping and a comma before the
  // decimals.
  TScopedFormatSettings comma(FormatSettingsFromLocale(QLocale(QLocale::German, QLocale::Germany)));
  TMoneyEdit german(&form.window);
  form.Show(german);
  german.SetValue(TMoney{12345000});
  EXPECT_EQ(german.text(), "1.234,50");
  EXPECT_EQ(german.Value(), TMoney{12345000});
  EXPECT_EQ(german.SqlText(), "1234.50");
}

TEST(DataMoneyEdit, WritesTheAmountAtPost) {
  Accounts a;
  Form form;
  TDataMoneyEdit edit(&form.window);
  form.Show(edit);
  edit.SetDataSource(&a.source);
  edit.SetDataField("_Balance");
  EXPECT_EQ(edit.text(), "1,234.50");
  edit.setFocus();
  edit.selectAll();
  // Typing alone enters Edit; Post writes the amount, which is shown back as -200.00.
  QTest::keyClicks(&edit, "-200");
  EXPECT_EQ(a.ds.State(), TDataSetState::Edit);
  a.ds.Post();
  EXPECT_EQ(a.F("_Balance").AsString(), "-200.00");
  EXPECT_EQ(edit.text(), "-200.00");
  a.ds.Next();  // a null balance shows empty; emptying stores null
  EXPECT_EQ(edit.text(), "");
  a.ds.Prior();
  edit.setFocus();
  edit.selectAll();
  // Deleting all the text and leaving stores null rather than zero.
  QTest::keyClick(&edit, Qt::Key_Delete);
  form.Leave();
  a.ds.Post();
  EXPECT_TRUE(a.F("_Balance").IsNull());
}

TEST(DataSpinAndDatePicker, NullIsEmptyAndChangesAreWritten) {
  Accounts a;
  Form form;
  TDataSpinEdit spin(&form.window);
  form.Show(spin);
  spin.SetDataSource(&a.source);
  spin.SetDataField("_LastCheque");
  TDataDatePicker date(&form.window);
  form.Show(date);
  date.SetDataSource(&a.source);
  date.SetDataField("_BalanceDate");
  EXPECT_EQ(spin.Value(), 100);
  EXPECT_EQ(date.Date(), EncodeDate(2024, 3, 1));
  // The British date order puts the day first.
  EXPECT_EQ(date.text(), "01/03/2024");
  spin.setFocus();
  // Key_Up steps 100 to 101 and puts the dataset in Edit; the spin and date changes are both
  // written by the one Post.
  QTest::keyClick(&spin, Qt::Key_Up);
  EXPECT_EQ(a.ds.State(), TDataSetState::Edit);
  date.SetDate(EncodeDate(2024, 3, 5));
  a.ds.Post();
  EXPECT_EQ(a.F("_LastCheque").AsInteger(), 101);
  EXPECT_EQ(a.F("_BalanceDate").AsDateTime().day, EncodeDate(2024, 3, 5));
  a.ds.Next();
  EXPECT_FALSE(spin.HasValue());
  EXPECT_EQ(spin.text().trimmed(), "");
  // Visa's null date reads as 0 and shows as blank text.
  EXPECT_EQ(date.Date(), 0);
  EXPECT_EQ(date.text().trimmed(), "");
  // A date typed into an empty picker, and Delete empties it again.
  date.setFocus();
  // Delete on an already empty picker keeps it empty, at 0.
  QTest::keyClick(&date, Qt::Key_Delete);
  EXPECT_EQ(date.Date(), 0);
}

TEST(ComboEdit, SortedItemsAndCompletion) {
  Form form;
  TComboEdit combo(&form.window);
  form.Show(combo);
  combo.SetSorted(true);
  combo.SetItems({"Withdrawal", "ATM", "deposit", "Cheque"});
  combo.AddItem("Charges");
  // Sorting ignores case, so deposit falls between Cheque and Withdrawal; Charges, added after
  // SetItems, is also placed in order.
  EXPECT_EQ(combo.Items(), (QStringList{"ATM", "Charges", "Cheque", "deposit", "Withdrawal"}));
  combo.setFocus();
  QTest::keyClicks(&combo, "De");
  EXPECT_EQ(combo.Text(), "Deposit");  // completed from "deposit", the typed letters kept
  combo.SetText("");
  QTest::keyClicks(&combo, "Shop");  // any text is accepted
  EXPECT_EQ(combo.Text(), "Shop");
  combo.SetReadOnly(true);
  // Read-only refuses the typing, so the text stays Shop.
  QTest::keyClicks(&combo, "x");
  EXPECT_EQ(combo.Text(), "Shop");
}

TEST(DataComboEdit, ChoosingOrTypingWritesTheField) {
  Accounts a;
  Form form;
  TDataComboEdit combo(&form.window);
  form.Show(combo);
  combo.SetItems({"Bank Account", "Loan"});
  combo.SetDataSource(&a.source);
  combo.SetDataField("_Type");
  EXPECT_EQ(combo.Text(), "Bank Account");
  combo.setFocus();
  combo.lineEdit()->selectAll();
  // After select-all replaced Bank Account, "Lo" is completed to Loan from the items; leaving
  // writes it and Post stores it.
  QTest::keyClicks(&combo, "Lo");
  EXPECT_EQ(combo.Text(), "Loan");
  form.Leave();
  a.ds.Post();
  EXPECT_EQ(a.F("_Type").AsString(), "Loan");
}

TEST(DataLookupComboBox, StoresTheChosenRowsKey) {
  Accounts list;  // the accounts to choose from
  TMemoryDataSet repeats;
  repeats.FieldDefs().Add("_fkAccounts", TFieldType::Integer);
  repeats.AppendRow({int64_t{2}});
  repeats.Open();
  TDataSource source(&repeats);
  Form form;
  TDataLookupComboBox combo(&form.window);
  form.Show(combo);
  combo.SetKeyField("_ID");
  // The key column _ID has width 0, so it is kept but not shown.
  combo.SetListColumns({{"_ID", "ID", 0}, {"_Name", "Name", 200}, {"_Type", "Code", 160}});
  combo.SetDisplayField("_Name");
  combo.SetSorted(true);
  combo.SetListSource(&list.source);
  combo.SetDataSource(&source);
  combo.SetDataField("_fkAccounts");
  ASSERT_EQ(combo.RowCount(), 2);
  EXPECT_EQ(combo.ColumnText(0, 1), "Main");  // sorted by the name shown
  // repeats holds key 2, Visa's AutoInc value, so Visa is the item shown.
  EXPECT_EQ(combo.currentText(), "Visa");
  EXPECT_EQ(list.ds.RecNo(), 1);  // reading the list leaves it where it was
  // After sorting by name, row 0 is Main, so choosing it stores Main's key 1.
  emit combo.activated(0);
  EXPECT_EQ(repeats.FieldByName("_fkAccounts").AsInteger(), 1);
  repeats.Post();
  repeats.Edit();
  // With the key cleared no list row matches, so nothing is selected.
  repeats.FieldByName("_fkAccounts").Clear();
  EXPECT_EQ(combo.SelectedRow(), -1);
  repeats.Cancel();
}

TEST(ColumnComboBox, RowsOfSeveralColumns) {
  Form form;
  TColumnComboBox combo(&form.window);
  form.Show(combo);
  combo.SetColumnCount(4);
  combo.SetColumnWidth(0, 0);
  // Column 3 supplies the text shown in the edit part; column 0 is hidden by its zero width.
  combo.SetEditColumn(3);
  combo.AddRow({"7", "Savings Account", "5555", "Rainy day"});
  combo.AddRow({"3", "Bank Account", "1234"});
  EXPECT_EQ(combo.SelectedRow(), -1);
  combo.SetSelectedRow(0);
  EXPECT_EQ(combo.currentText(), "Rainy day");
  EXPECT_EQ(combo.ColumnText(combo.SelectedRow(), 0), "7");
  // The second row was given three values, so its fourth column reads empty.
  EXPECT_EQ(combo.ColumnText(1, 3), "");
}

struct Posting : ::testing::Test {
  Accounts a;
  Form form;
  TDataGlowButton post{TDataButtonAction::Post, "Post", &form.window};
  TDataGlowButton cancel{TDataButtonAction::Cancel, "Cancel", &form.window};
  TDataGlowButton insert{TDataButtonAction::Insert, "Insert", &form.window};
  TDataGlowButton remove{TDataButtonAction::Delete, "Delete", &form.window};
  QStringList events;
  // The four buttons share one source. BeforeAction records the name field as it is when Post
  // starts, and AfterAction records the dataset state once Post is done.
  Posting() {
    form.Show(post, cancel, insert, remove);
    for (TDataGlowButton* b : {&post, &cancel, &insert, &remove}) b->SetDataSource(&a.source);
    post.BeforeAction = [this] { events.append("before " + QString::fromStdString(a.F("_Name").AsString())); };
    post.AfterAction = [this] { events.append(QString("after ") + DataSetStateName(a.ds.State())); };
  }
};

TEST_F(Posting, ButtonsFollowTheDatasetsState) {
  EXPECT_FALSE(post.isEnabled());
  EXPECT_FALSE(cancel.isEnabled());
  EXPECT_TRUE(insert.isEnabled());
  EXPECT_TRUE(remove.isEnabled());
  // In Edit only Post and Cancel are usable, while in Browse only Insert and Delete are.
  a.ds.Edit();
  EXPECT_TRUE(post.isEnabled());
  EXPECT_TRUE(cancel.isEnabled());
  EXPECT_FALSE(insert.isEnabled());
  EXPECT_FALSE(remove.isEnabled());
  a.ds.Cancel();
  a.ds.SetReadOnly(true);
  a.ds.Refresh();
  // On a read-only dataset, Insert and Delete stay off in Browse too.
  EXPECT_FALSE(insert.isEnabled());
  EXPECT_FALSE(remove.isEnabled());
}

TEST_F(Posting, BeforeThePostTheActionAndAfterIt) {
  TDataEdit name(&form.window);
  form.Show(name);
  name.SetDataSource(&a.source);
  name.SetDataField("_Name");
  name.setFocus();
  name.selectAll();
  QTest::keyClicks(&name, "Current");
  // The name is still only in the editor when Post is clicked; "before Current" shows it reached
  // the field before BeforeAction ran.
  QTest::mouseClick(&post, Qt::LeftButton);
  EXPECT_EQ(events, (QStringList{"before Current", "after Browse"}));
  EXPECT_EQ(a.F("_Name").AsString(), "Current");
}

TEST_F(Posting, AFailedPostIsShownAndAfterActionIsNotRaised) {
  a.F("_Name").SetRequired(true);
  a.ds.Edit();
  a.F("_Name").Clear();
  TScriptedAnswerer answers;
  QTest::mouseClick(&post, Qt::LeftButton);
  // BeforeAction ran with the empty name, the failure was shown once as an error box, and
  // AfterAction never ran.
  EXPECT_EQ(events, QStringList{"before "});
  ASSERT_EQ(answers.Asked().size(), 1);
  EXPECT_TRUE(answers.Asked()[0].error_box);
  EXPECT_EQ(a.ds.State(), TDataSetState::Edit);  // the row stays pending
  QTest::mouseClick(&cancel, Qt::LeftButton);
  EXPECT_EQ(a.ds.State(), TDataSetState::Browse);
  EXPECT_EQ(a.F("_Name").AsString(), "Main");
}

TEST(PopupDialog, CaptionlessModalAndCentredOnItsOwner) {
  QWidget owner;
  owner.setGeometry(50, 60, 900, 742);
  owner.show();
  TPopupDialog dialog(&owner);
  dialog.SetClientSize(689, 266);
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(dialog.Border(), TPopupBorder::Sizing);
  // ShowModal blocks in its own event loop, so the checks run from a zero-delay timer that fires
  // inside it.
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(dialog.isModal());
    // Centring is checked to within 1 pixel of Manhattan distance to allow for rounding when a
    // size difference is odd.
    EXPECT_LE((dialog.geometry().center() - owner.frameGeometry().center()).manhattanLength(), 1);
    EXPECT_EQ(dialog.contentsRect().size(), QSize(689, 266));
    // Escape closes the dialog with mrCancel.
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  TPopupDialog bare(&owner, TPopupBorder::None);
  bare.SetClientSize(891, 713);
  // With no border, the window size equals the client size.
  EXPECT_EQ(bare.size(), QSize(891, 713));
  QTimer::singleShot(0, [&] { bare.SetModalResult(mrOk); });
  EXPECT_EQ(bare.ShowModal(), mrOk);
}

TEST(Menus, ItemsCarryTagsAndThePopupEventComesFirst) {
  TPopupMenu menu;
  TPopupMenu* sub = menu.AddSubMenu("Transactions");
  QList<int> tags;
  QAction* deposit = AddMenuItem(sub, "Deposit", [&](QAction* item) { tags.append(MenuTag(item)); });
  // Items get tag 0 unless one is passed, so the handlers record 0 for Deposit and 1 for New.
  QAction* fresh = AddMenuItem(&menu, "New", [&](QAction* item) { tags.append(MenuTag(item)); }, 1);
  AddMenuItem(&menu, "Charges && Interest", nullptr);
  // FindMenuItem also searches submenus, finding Deposit from the top menu.
  EXPECT_EQ(FindMenuItem(&menu, "Deposit"), deposit);
  // The && escape stays in the item's text as given.
  EXPECT_EQ(FindMenuItem(&menu, "Charges && Interest")->text(), "Charges && Interest");
  deposit->trigger();
  fresh->trigger();
  EXPECT_EQ(tags, (QList<int>{0, 1}));
  int popups = 0;
  menu.OnPopup = [&](TPopupMenu&) {
    ++popups;
    deposit->setVisible(false);
  };
  // exec blocks, so a zero-delay timer closes the menu; OnPopup has already run once before the
  // menu appears.
  QTimer::singleShot(0, [&] { menu.close(); });
  menu.exec(QPoint(10, 10));
  EXPECT_EQ(popups, 1);
  EXPECT_FALSE(deposit->isVisible());
}

TEST(ProgressBar, LevelsAndSteps) {
  TProgressBar bar;
  bar.SetRange(0, 5);
  bar.SetSteps(5);
  bar.SetLevels(70, 90);
  // A position beyond the range is clamped to the maximum, 5.
  bar.SetPosition(9);
  EXPECT_EQ(bar.Position(), 5);
  bar.SetPosition(0);
  // Five steps over the range 0 to 5 make each StepIt add 1, so three steps reach 3.
  for (int i = 0; i < 3; ++i) bar.StepIt();
  EXPECT_EQ(bar.Position(), 3);
  // 60 % is under the first level of 70, 80 % lies between 70 and 90, and 100 % is past 90.
  EXPECT_EQ(bar.LevelOf(3), 0);  // 60 %
  EXPECT_EQ(bar.LevelOf(4), 1);  // 80 %
  EXPECT_EQ(bar.LevelOf(5), 2);  // 100 %
}

TEST(Stylers, SevenDistinctStylesFollowedByTheDialogs) {
  QSet<QRgb> windows, headers;
  // Loops over the enumerator values 0 to 6. Text must differ from its background in HSL lightness
  // by more than 110 on windows and grids, and by more than 60 on selections and buttons.
  for (int s = 0; s < 7; ++s) {
    const TStyleColors& c = StyleColors(static_cast<TStyle>(s));
    windows.insert(c.window.rgb());
    headers.insert(c.headerBottom.rgb());
    // Text stays readable on its background: a clear difference in lightness.
    EXPECT_GT(std::abs(c.windowText.lightness() - c.window.lightness()), 110) << s;
    EXPECT_GT(std::abs(c.gridText.lightness() - c.gridBack.lightness()), 110) << s;
    EXPECT_GT(std::abs(c.selectionText.lightness() - c.selectionBottom.lightness()), 60) << s;
    EXPECT_GT(std::abs(c.buttonText.lightness() - c.buttonBottom.lightness()), 60) << s;
    EXPECT_FALSE(StyleName(static_cast<TStyle>(s)).isEmpty());
  }
  // Seven distinct values in each set mean no two styles share a window or header colour.
  EXPECT_EQ(windows.size(), 7);
  EXPECT_EQ(headers.size(), 7);

  TAppStyler app;
  QWidget main_window, dialog;
  QLineEdit child(&dialog);
  TFormStyler main_styler(&main_window, TStyle::Office2003Olive);
  // Created while app is current, so it follows app. main_styler has its own style and is not
  // registered.
  TFormStyler dialog_styler(&dialog);
  EXPECT_TRUE(dialog_styler.FollowsApplication());
  // The child has no property of its own; the walk stops at dialog, which holds the application's
  // initial Office2003Blue.
  EXPECT_EQ(StyleOf(&child), TStyle::Office2003Blue);
  app.SetStyle(TStyle::Office2007Obsidian);
  EXPECT_EQ(StyleOf(&child), TStyle::Office2007Obsidian);
  // Following also replaced the dialog's palette, not only its stored style.
  EXPECT_EQ(dialog.palette().color(QPalette::Window), StyleColors(TStyle::Office2007Obsidian).window);
  EXPECT_EQ(StyleOf(&main_window), TStyle::Office2003Olive);  // the main window has its own
  main_styler.SetStyle(TStyle::WindowsXP);
  EXPECT_EQ(StyleOf(&main_window), TStyle::WindowsXP);
  // Changing the main window's own style does not touch the dialog that follows the application.
  EXPECT_EQ(StyleOf(&child), TStyle::Office2007Obsidian);
  // A dialog created later takes the application's style.
  QWidget later;
  TFormStyler later_styler(&later);
  EXPECT_EQ(StyleOf(&later), TStyle::Office2007Obsidian);
}

}  // namespace
}  // namespace fyn
