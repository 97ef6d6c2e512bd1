/*
 * Implements the year calendar dialog: the constructor builds a 13-row grid (weekday letters over
 * one row per month) and a presets menu, FillYear lays the days of year_ into it, and eventFilter
 * catches presses on the grid viewport and sends them to CornerClick or ClickDay. The chosen
 * entries live in chosen_, which the cell colouring reads to paint picked days red. SetUp must run
 * before any choice is made, so showEvent and every click handler call it; it runs once, turning
 * RealText into chosen_ and enabling presets. OkClick turns chosen_ back into ShownText, RealText
 * and Count.
 */
#include "querygen/kivsqgdatesel.h"

#include <QDate>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/zntenv.h"
#include "querygen/kivsqgforms.h"
#include "widgets/buttons.h"
#include "widgets/formats.h"
#include "widgets/grid.h"
#include "widgets/menus.h"
#include "widgets/question.h"

namespace fyn {

namespace {

const char* const kMonths[12] = {"January", "February", "March",     "April", "May",
                                 "June",    "July",     "August",    "September", "October", "November", "December"};

// A row of the presets menu; an entry whose code is empty becomes a separator rather than an
// action.
struct TPresetItem {
  const char* code;  // empty: a separator
  const char* caption;
};
const TPresetItem kPresetItems[] = {
    {"None1", "None"},         {"", ""},
    {"dsToday", "Today"},      {"dsTomorrow", "Tomorrow"},   {"dsYesterday", "Yesterday"}, {"", ""},
    {"drThisWeek", "This Week"}, {"drNextWeek", "NextWeek"}, {"drLastWeek", "Last Week"},  {"", ""},
    {"drThisMonth", "This Month"}, {"drNextMonth", "Next Month"}, {"drLastMonth", "Last Month"}, {"", ""},
    {"drThisYear", "This Year"}, {"drNextYear", "Next Year"}, {"drLastYear", "Last Year"},
};

// Enough columns for any month: a 31-day month whose first day is a Sunday starts 6 columns in and
// ends in column 6 + 31 = 37.
constexpr int kDayColumns = 37;
// Column c shows letter (c - 1) % 7, so columns 1, 8, 15 ... are Mondays; Saturday and Sunday both
// read "S", which the colouring uses to grey weekends.
const QString kWeekLetters = QStringLiteral("MTWTFSS");

// Parses an entry such as "2008-1-5". Text that does not split into exactly three parts gives a
// null date, and parts that are not numbers read as 0 and make the date invalid, so preset codes
// such as "dsToday" never parse.
QDate EntryDate(const QString& entry) {
  const QStringList parts = entry.split(QLatin1Char('-'));
  if (parts.size() != 3) return {};
  return QDate(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
}

}  // namespace

// Dates compare as dates, so "2008-1-9" comes before "2008-1-10" although text order would put it
// after. A date sorts before a non-date, and two non-dates compare as text.
bool TkivSQGDateSelFrm::TEntryLess::operator()(const QString& a, const QString& b) const {
  const QDate da = EntryDate(a), db = EntryDate(b);
  if (da.isValid() && db.isValid()) return da < db;
  if (da.isValid() != db.isValid()) return da.isValid();
  return a < b;
}

TkivSQGDateSelFrm::TkivSQGDateSelFrm(QWidget* owner) : TPopupDialog(owner, TPopupBorder::None) {
  setObjectName(QStringLiteral("kivSQGDateSelFrm"));
  SetClientSize(733, 251);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  grid_ = new TStringGrid(this);
  grid_->setObjectName(QStringLiteral("DateGrid"));
  grid_->SetColCount(1 + kDayColumns);
  grid_->SetRowCount(13);  // the weekday letters and the months
  // Two digits fit a day cell of 18 pixels only in a small font.
  QFont small = grid_->font();
  small.setPointSize(7);
  grid_->setFont(small);
  grid_->SetDefaultRowHeight(16);
  grid_->SetColWidths(0, 65);
  for (int c = 1; c <= kDayColumns; ++c) {
    grid_->SetColWidths(c, 18);
    grid_->SetColumnAlignment(c, Qt::AlignHCenter);
    grid_->SetCells(c, 0, kWeekLetters.at((c - 1) % 7));
  }
  grid_->SetSortOnClick(false);
  grid_->SetShowSortIndicator(false);
  grid_->SetHoverHighlight(false);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  for (int m = 1; m <= 12; ++m) grid_->SetCells(0, m, QString::fromLatin1(kMonths[m - 1]));
  // A day is red when its entry is in chosen_. The entry is built from year_, the row (the month)
  // and the cell's day text, in the same unpadded form that ClickDay stores. Empty cells outside
  // the month never match.
  grid_->OnGetCellColor = [this](int col, int row, TCellLook& look) {
    if (col < 1) return;
    const QString day = grid_->Cells(col, row);
    if (!day.isEmpty() && chosen_.count(QStringLiteral("%1-%2-%3").arg(year_).arg(row).arg(day))) {
      look.background = Qt::red;
      look.text = Qt::white;
      look.bold = true;
    } else if (grid_->Cells(col, 0) == QLatin1String("S")) {
      look.background = QColor(200, 200, 200);
    } else {
      look.background = Qt::white;
      look.text = Qt::black;
    }
  };
  grid_->viewport()->installEventFilter(this);
  SetAccessibleText(grid_, QStringLiteral("Calendar"));
  layout->addWidget(grid_, 1);

  presets_ = new QToolButton(this);
  presets_->setObjectName(QStringLiteral("Presets"));
  presets_->setText(QStringLiteral("Presets"));
  presets_->setPopupMode(QToolButton::InstantPopup);
  SetAccessibleText(presets_, QStringLiteral("Presets"));
  preset_menu_ = new TPopupMenu(presets_);
  for (const TPresetItem& item : kPresetItems) {
    if (!*item.code) {
      preset_menu_->addSeparator();
      continue;
    }
    const QString code = QString::fromLatin1(item.code);
    QAction* a = AddMenuItem(preset_menu_, QString::fromLatin1(item.caption), [this, code](QAction*) { ChoosePreset(code); });
    a->setObjectName(code);
    // Only "None" is usable at first; SetUp enables the date presets once it knows ValueCount.
    a->setEnabled(code == QLatin1String("None1"));
  }
  presets_->setMenu(preset_menu_);
  ok_ = new TGlowButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("OK"));
  ok_->SetOnClick([this] { OkClick(); });
  cancel_ = new TGlowButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Cancel"));
  cancel_->SetOnClick([this] { SetModalResult(mrCancel); });
  layout->addLayout(GeneratorButtonRow({presets_}, {ok_, cancel_}));
  NameGeneratorDialog(this, QStringLiteral("Select dates"));

  SetYear(ToQDate(znt::TZNTClock::Today()).year());
}

TkivSQGDateSelFrm::~TkivSQGDateSelFrm() = default;

void TkivSQGDateSelFrm::SetYear(int year) {
  year_ = year;
  FillYear();
}

void TkivSQGDateSelFrm::FillYear() {
  // The corner reads "- 2008 +", and its left and right halves step the year.
  grid_->SetCells(0, 0, QStringLiteral("- %1 +").arg(year_));
  for (int m = 1; m <= 12; ++m) {
    const QDate first(year_, m, 1);
    // The offset puts day 1 under its weekday. A month that begins on a Wednesday (dayOfWeek 3)
    // has offset 2, so day d lands in column d + 2. Columns before and after the month are
    // emptied, which also makes them unclickable.
    const int offset = first.dayOfWeek() - 1;  // Monday is 0
    const int days = first.daysInMonth();
    for (int c = 1; c <= kDayColumns; ++c) {
      const int day = c - offset;
      grid_->SetCells(c, m, day >= 1 && day <= days ? QString::number(day) : QString());
    }
  }
  grid_->viewport()->update();
}

// The list follows the set's TEntryLess order: dates earliest first, then preset codes.
QStringList TkivSQGDateSelFrm::ChosenEntries() const { return QStringList(chosen_.begin(), chosen_.end()); }

QString TkivSQGDateSelFrm::PresetsCaption() const { return presets_->text(); }

// No preset is active while the button still shows its own caption "Presets"; each preset caption
// in the table starts with another letter.
bool TkivSQGDateSelFrm::PresetActive() const { return !presets_->text().startsWith(QLatin1Char('P')); }

void TkivSQGDateSelFrm::SetUp() {
  // SetUp runs only once per dialog, so the repeated calls from clicks and from showing never
  // reload RealText over the user's choices.
  if (set_up_) return;
  set_up_ = true;
  // Presets name a single date or range, so they are offered only when one value is wanted; range
  // presets ("dr") also need RangePresets.
  if (ValueCount == 1) {
    for (QAction* a : preset_menu_->actions()) {
      const QString code = a->objectName();
      if (code.startsWith(QLatin1String("ds")) || (RangePresets && code.startsWith(QLatin1String("dr"))))
        a->setEnabled(true);
    }
  }
  chosen_.clear();
  // RealText may hold entries on separate lines or joined by '|'. A line starting with 'd' is
  // taken as a preset code: it is kept without checking, and the button shows ShownText as its
  // caption.
  for (const QString& line : RealText.split(QRegularExpression(QStringLiteral("\r\n|\n|\\|")), Qt::SkipEmptyParts)) {
    if (line.startsWith(QLatin1Char('d'))) {
      presets_->setText(ShownText);
    } else if (!EntryDate(line).isValid()) {
      continue;  // a value typed by hand that is no date: not offered again
    }
    chosen_.insert(line);
  }
  grid_->viewport()->update();
}

void TkivSQGDateSelFrm::showEvent(QShowEvent* event) {
  SetUp();
  TPopupDialog::showEvent(event);
  if (!Position.isNull()) {
    const QRect work = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 1024);
    QPoint at = Position;
    // Keeps the dialog on screen. At x 1200 with width 733 and a right edge of 1279, it moves left
    // to 1279 - 733 = 546, but never past the work area's left edge. Without a screen, a 1280 by
    // 1024 area is assumed.
    if (at.x() + width() > work.right()) at.setX(std::max(work.left(), work.right() - width()));
    if (at.y() + height() > work.bottom()) at.setY(std::max(work.top(), work.bottom() - height()));
    move(at);
  }
}

void TkivSQGDateSelFrm::ClickDay(int month, int day) {
  SetUp();
  // A preset and dates cannot be mixed, so a day click while a preset is shown only asks whether
  // to clear it. Yes empties every choice and restores the caption; in both cases no day is
  // chosen.
  if (PresetActive()) {
    TQuestion q;
    q.title = QStringLiteral("Unable to select date");
    q.content = QStringLiteral("When one of the presets is selected the calender can't be used.");
    q.instruction = QStringLiteral("Do you want to clear the preset?");
    q.buttons = {qr::Yes, qr::No};
    q.icon = TQuestionIcon::Information;
    if (PutQuestion(q) == qr::Yes) {
      chosen_.clear();
      presets_->setText(QStringLiteral("Presets"));
      grid_->viewport()->update();
    }
    return;
  }
  if (!QDate(year_, month, day).isValid()) return;
  const QString entry = QStringLiteral("%1-%2-%3").arg(year_).arg(month).arg(day);
  // A second click on a day removes it. A new day is added only while fewer than ValueCount days
  // are chosen, so with ValueCount 2 a third day is ignored until one is unclicked; ValueCount -1
  // sets no limit.
  if (chosen_.count(entry)) {
    chosen_.erase(entry);
  } else if (ValueCount < 0 || static_cast<int>(chosen_.size()) < ValueCount) {
    chosen_.insert(entry);
  }
  grid_->viewport()->update();
}

void TkivSQGDateSelFrm::CornerClick(bool left_half) { SetYear(year_ + (left_half ? -1 : 1)); }

void TkivSQGDateSelFrm::ChoosePreset(const QString& code) {
  SetUp();
  chosen_.clear();
  if (code == QLatin1String("None1")) {
    presets_->setText(QStringLiteral("Presets"));
  } else {
    // A preset replaces every date: its code becomes the only entry, and the button takes the
    // caption of the item with that code.
    chosen_.insert(code);
    for (QAction* a : preset_menu_->actions())
      if (a->objectName() == code) presets_->setText(a->text());
  }
  grid_->viewport()->update();
}

QString TkivSQGDateSelFrm::ShownForm(const QString& entry) const {
  const QDate d = EntryDate(entry);
  return d.isValid() ? DateText(FromQDate(d)) : presets_->text();
}

void TkivSQGDateSelFrm::OkClick() {
  SetUp();
  const int n = static_cast<int>(chosen_.size());
  if (n == 0) {
    TQuestion q;
    q.title = QStringLiteral("Unable to select date");
    q.content = QStringLiteral("There are no dates selected.");
    q.buttons = {qr::OK};
    q.icon = TQuestionIcon::Error;
    PutQuestion(q);
    return;
  }
  // Two entries, or any number when ValueCount is -1, are joined in set order, so a between pair
  // reads earlier date first. The shown texts are joined with " - " and the real ones with Joiner.
  if (n == 2 || (ValueCount < 0 && n >= 1)) {
    QStringList shown, real;
    for (const QString& e : chosen_) {
      shown << ShownForm(e);
      real << e;
    }
    ShownText = shown.join(QStringLiteral(" - "));
    RealText = real.join(Joiner);
    Count = n;
  } else if (n == 1 && ValueCount == 1) {
    ShownText = ShownForm(*chosen_.begin());
    RealText = *chosen_.begin();
    Count = 1;
  } else {
    return;  // one date while two are needed
  }
  SetModalResult(mrOk);
}

void TkivSQGDateSelFrm::keyPressEvent(QKeyEvent* event) {
  if (event->text() == QLatin1String("-")) {
    CornerClick(true);
  } else if (event->text() == QLatin1String("+")) {
    CornerClick(false);
  } else {
    TPopupDialog::keyPressEvent(event);
  }
}

bool TkivSQGDateSelFrm::eventFilter(QObject* watched, QEvent* event) {
  // Every mouse press on the viewport is consumed, whatever its button and even when it hits no
  // cell; only left presses on the corner or on a non-empty day cell act.
  if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    int col = -1, row = -1;
    if (mouse->button() == Qt::LeftButton && grid_->CellAt(mouse->pos(), col, row)) {
      if (row == 0 && col == 0) {
        const QRect cell = grid_->CellRect(0, 0);
        // The corner cell is split at its centre: a press left of it goes back a year, a press
        // right of it goes forward.
        RunGuarded([&] { CornerClick(mouse->pos().x() < cell.center().x()); });
      } else if (row >= 1 && row <= 12 && col >= 1 && !grid_->Cells(col, row).isEmpty()) {
        const int day = grid_->Cells(col, row).toInt();
        RunGuarded([&] { ClickDay(row, day); });
      }
    }
    return true;  // the calendar has no selection of its own
  }
  return TPopupDialog::eventFilter(watched, event);
}

}  // namespace fyn
