/*
 * Builds the message boxes and sends every question through PutQuestion, which asks the installed
 * TQuestionAnswerer when one is set and otherwise runs a TTaskDialog. ShowQuestion goes through
 * the current TQuestionBox, which turns button and icon letters into a TQuestion and remembers the
 * icon between calls; live boxes are kept in a never-freed vector whose last entry is current.
 * ShowErrorMessage, ShowException and RunGuarded reach the same path with the standard error box.
 * TScriptedAnswerer installs itself for its lifetime, records each question and answers from its
 * queue.
 */
#include "widgets/question.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "rtl/sysutils.h"
#include "widgets/popupdialog.h"
#include "widgets/qtext.h"

namespace fyn {
namespace {

TQuestionAnswerer* g_answerer = nullptr;

// With no owner it tries the active window, then the active modal widget; nullptr leaves the
// dialog parentless, centred on the primary screen.
QWidget* OwnerWindow(QWidget* owner) {
  if (owner) return owner->window();
  if (QWidget* active = QApplication::activeWindow()) return active;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return nullptr;
}

}  // namespace

QList<int> QuestionButtons(const QString& letters) {
  static const struct {
    QChar letter;
    int id;
  } kButtons[] = {{u'Y', qr::Yes}, {u'N', qr::No},    {u'O', qr::OK},
                  {u'C', qr::Cancel}, {u'R', qr::Retry}, {u'X', qr::Close}};
  QList<int> ids;
  // The table fixes the order whatever order the letters come in: "CY" gives Yes then Cancel;
  // matching is case-sensitive.
  for (const auto& b : kButtons) {
    if (letters.contains(b.letter)) ids.append(b.id);
  }
  // Ensures every dialog built from letters has at least one button to close it.
  if (ids.isEmpty()) ids.append(qr::OK);
  return ids;
}

QString QuestionButtonCaption(int id) {
  switch (id) {
    case qr::OK: return QStringLiteral("OK");
    case qr::Cancel: return QStringLiteral("Cancel");
    case qr::Retry: return QStringLiteral("Retry");
    case qr::Yes: return QStringLiteral("Yes");
    case qr::No: return QStringLiteral("No");
    case qr::Close: return QStringLiteral("Close");
  }
  // Unknown identifiers get an empty caption and, in TTaskDialog, an empty object name.
  return QString();
}

QPixmap QuestionIconPixmap(TQuestionIcon icon, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  // Blank and NotUsed come back fully transparent without opening a painter.
  if (icon == TQuestionIcon::Blank || icon == TQuestionIcon::NotUsed) return pixmap;
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(1, 1, size - 2, size - 2);
  QFont font = QApplication::font();
  font.setBold(true);
  // Two thirds of the icon: 24 pixels for the 36-pixel dialog icon.
  font.setPixelSize(size * 2 / 3);
  p.setFont(font);
  // A graded circle with an outline darker than its lower colour and a centred white glyph; Error
  // passes no glyph and draws its cross afterwards.
  auto disc = [&](QColor top, QColor bottom, const QString& glyph) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(130), 1));
    p.setBrush(g);
    p.drawEllipse(r);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, glyph);
  };
  switch (icon) {
    case TQuestionIcon::Error:
      disc(QColor(0xF0, 0x5A, 0x4F), QColor(0xC4, 0x1E, 0x17), QString());
      // The stroke scales with the icon, 4 pixels at size 36, running from a third to two thirds
      // of each side.
      p.setPen(QPen(Qt::white, size / 9.0, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(size * 0.33, size * 0.33), QPointF(size * 0.67, size * 0.67));
      p.drawLine(QPointF(size * 0.67, size * 0.33), QPointF(size * 0.33, size * 0.67));
      break;
    case TQuestionIcon::Information:
      disc(QColor(0x5A, 0x9B, 0xE8), QColor(0x1F, 0x5F, 0xBF), QStringLiteral("i"));
      break;
    case TQuestionIcon::Question:
      disc(QColor(0x5A, 0x9B, 0xE8), QColor(0x1F, 0x5F, 0xBF), QStringLiteral("?"));
      break;
    case TQuestionIcon::Warning: {
      QPainterPath tri;
      tri.moveTo(size / 2.0, 1.5);
      tri.lineTo(size - 1.5, size - 2.0);
      tri.lineTo(1.5, size - 2.0);
      tri.closeSubpath();
      QLinearGradient g(0, 0, 0, size);
      g.setColorAt(0, QColor(0xFF, 0xE0, 0x5C));
      g.setColorAt(1, QColor(0xF2, 0xB1, 0x00));
      p.setPen(QPen(QColor(0xB0, 0x80, 0x00), 1));
      p.setBrush(g);
      p.drawPath(tri);
      p.setPen(Qt::black);
      p.drawText(QRectF(0, size * 0.18, size, size * 0.8), Qt::AlignCenter, QStringLiteral("!"));
      break;
    }
    case TQuestionIcon::Shield: {
      QPainterPath shield;
      shield.moveTo(size / 2.0, 1.5);
      shield.lineTo(size - 3.0, size * 0.2);
      shield.cubicTo(size - 3.0, size * 0.65, size * 0.75, size * 0.85, size / 2.0, size - 1.5);
      shield.cubicTo(size * 0.25, size * 0.85, 3.0, size * 0.65, 3.0, size * 0.2);
      shield.closeSubpath();
      // Clipped to the outline, four quarter squares fill the shield with diagonally opposite
      // quarters alike; the outline is stroked after clipping is off.
      p.setClipPath(shield);
      p.fillRect(QRectF(0, 0, size / 2.0, size / 2.0), QColor(0x2A, 0x62, 0xC9));
      p.fillRect(QRectF(size / 2.0, size / 2.0, size / 2.0, size / 2.0), QColor(0x2A, 0x62, 0xC9));
      p.fillRect(QRectF(size / 2.0, 0, size / 2.0, size / 2.0), QColor(0xF5, 0xC4, 0x1B));
      p.fillRect(QRectF(0, size / 2.0, size / 2.0, size / 2.0), QColor(0xF5, 0xC4, 0x1B));
      p.setClipping(false);
      p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
      p.setBrush(Qt::NoBrush);
      p.drawPath(shield);
      break;
    }
    case TQuestionIcon::Blank:
    case TQuestionIcon::NotUsed:
      break;
  }
  return pixmap;
}

TTaskDialog::TTaskDialog(const TQuestion& question, QWidget* owner)
    : QDialog(OwnerWindow(owner)), buttons_(question.buttons) {
  // An empty title falls back to the application name.
  setWindowTitle(question.title.isEmpty() ? QApplication::applicationName() : question.title);
  setModal(true);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, QColor(0x1E, 0x1E, 0x1E));
  setPalette(pal);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* body = new QWidget(this);
  auto* bodyLayout = new QHBoxLayout(body);
  bodyLayout->setContentsMargins(16, 16, 20, 16);
  bodyLayout->setSpacing(14);
  if (question.icon != TQuestionIcon::Blank && question.icon != TQuestionIcon::NotUsed) {
    auto* icon = new QLabel(body);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(QuestionIconPixmap(question.icon, 36));
    icon->setAlignment(Qt::AlignTop);
    bodyLayout->addWidget(icon, 0, Qt::AlignTop);
  }
  auto* texts = new QVBoxLayout();
  texts->setSpacing(8);
  if (!question.instruction.isEmpty()) {
    auto* instruction = new QLabel(question.instruction, body);
    instruction->setObjectName(QStringLiteral("instruction"));
    QFont f = instruction->font();
    f.setPointSizeF(f.pointSizeF() * 1.35);
    instruction->setFont(f);
    QPalette ip = instruction->palette();
    ip.setColor(QPalette::WindowText, QColor(0x1C, 0x3F, 0x94));
    instruction->setPalette(ip);
    instruction->setWordWrap(true);
    texts->addWidget(instruction);
  }
  QString content = question.content;
  // CR-LF pairs are folded first, then lone CRs, so each break becomes one LF.
  content.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
  auto* contentLabel = new QLabel(content, body);
  contentLabel->setObjectName(QStringLiteral("content"));
  // Plain text keeps markup-like content from being rendered as rich text.
  contentLabel->setTextFormat(Qt::PlainText);
  contentLabel->setWordWrap(true);
  contentLabel->setMinimumWidth(340);
  contentLabel->setMaximumWidth(460);
  contentLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addWidget(contentLabel);
  texts->addStretch(1);
  bodyLayout->addLayout(texts, 1);
  outer->addWidget(body, 1);

  auto* strip = new QWidget(this);
  strip->setAutoFillBackground(true);
  QPalette sp = strip->palette();
  sp.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
  strip->setPalette(sp);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(12, 10, 12, 10);
  row->addStretch(1);
  bool first = true;
  for (int id : buttons_) {
    auto* button = new QPushButton(QuestionButtonCaption(id), strip);
    button->setObjectName(QuestionButtonCaption(id));
    button->setMinimumWidth(80);
    button->setAutoDefault(true);
    // The first button in buttons_ is the default for Enter; autoDefault lets a focused button
    // take Enter instead.
    if (first) button->setDefault(true);
    first = false;
    // Each button answers its own identifier through Press, which records it and closes the dialog
    // with it.
    connect(button, &QPushButton::clicked, this, [this, id] { Press(id); });
    row->addWidget(button);
  }
  outer->addWidget(strip);
  setSizeGripEnabled(false);
}

void TTaskDialog::Press(int id) {
  answer_ = id;
  done(id);
}

void TTaskDialog::reject() {
  // QDialog::reject is never called, so answer_ is only ever set by Press.
  if (buttons_.contains(qr::Cancel)) {
    Press(qr::Cancel);
  } else if (buttons_.size() == 1) {
    Press(buttons_.first());
  }
}

void TTaskDialog::showEvent(QShowEvent* event) {
  // Fixes the size of the laid-out contents before centring, so the centring uses the final size
  // and the user cannot resize.
  adjustSize();
  setFixedSize(size());
  CentreOnOwner(this, parentWidget());
  QDialog::showEvent(event);
}

int TTaskDialog::Ask() {
  // Reset so that each run starts from 0, whatever an earlier run answered.
  answer_ = 0;
  exec();
  return answer_;
}

int TQuestionBox::Show(const QString& title, const QString& content, const QString& buttons,
                       const QString& icon) {
  static const struct {
    QChar letter;
    TQuestionIcon icon;
  } kIcons[] = {{u'B', TQuestionIcon::Blank},    {u'E', TQuestionIcon::Error},
                {u'I', TQuestionIcon::Information}, {u'N', TQuestionIcon::NotUsed},
                {u'Q', TQuestionIcon::Question}, {u'S', TQuestionIcon::Shield},
                {u'W', TQuestionIcon::Warning}};
  // "EW" and "WE" both give Warning, since W comes last in the table.
  for (const auto& i : kIcons) {
    if (icon.contains(i.letter)) icon_ = i.icon;
  }
  TQuestion q;
  q.title = title;
  q.content = content;
  q.buttons = QuestionButtons(buttons);
  q.icon = icon_;
  return PutQuestion(q);
}

namespace {
// The boxes alive, oldest first; the last one is the current one. Never
// destroyed, so that a box that outlives the others at exit can still leave.
std::vector<TQuestionBox*>& QuestionBoxes() {
  static auto* boxes = new std::vector<TQuestionBox*>;
  return *boxes;
}
}  // namespace

TQuestionBox::TQuestionBox() { QuestionBoxes().push_back(this); }

// Removes this box wherever it stands; the one before it becomes current only if this one was
// last.
TQuestionBox::~TQuestionBox() { std::erase(QuestionBoxes(), this); }

TQuestionBox& TQuestionBox::Current() {
  if (QuestionBoxes().empty()) {
    // Made on first need; it stays beneath every box made later.
    static TQuestionBox fallback;
  }
  // The fallback's constructor has pushed it, so back() is valid; boxes made later sit above it
  // and take over while alive.
  return *QuestionBoxes().back();
}

int ShowQuestion(const QString& title, const QString& content, const QString& buttons, const QString& icon) {
  return TQuestionBox::Current().Show(title, content, buttons, icon);
}

int PutQuestion(const TQuestion& question) {
  if (g_answerer) return g_answerer->Answer(question);
  TTaskDialog dialog(question, nullptr);
  return dialog.Ask();
}

void ShowErrorMessage(const QString& message) {
  TQuestion q;
  q.title = QApplication::applicationName();
  q.content = message;
  // Lets an answerer tell this box from a question with the same buttons and icon.
  q.buttons = {qr::OK};
  q.icon = TQuestionIcon::Error;
  q.error_box = true;
  PutQuestion(q);
}

void ShowException(const std::exception& e) { ShowErrorMessage(ExceptionMessage(e)); }

// EAbort is caught before std::exception so it is not shown; exceptions of other types are not
// caught here and propagate.
bool RunGuarded(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const EAbort&) {
    // Stopped on purpose by a handler that has said why, if anything.
  } catch (const std::exception& e) {
    ShowException(e);
  }
  return false;
}

TQuestionAnswerer* SetQuestionAnswerer(TQuestionAnswerer* answerer) {
  TQuestionAnswerer* previous = g_answerer;
  g_answerer = answerer;
  return previous;
}

TScriptedAnswerer::TScriptedAnswerer() : previous_(SetQuestionAnswerer(this)) {}

TScriptedAnswerer::~TScriptedAnswerer() { SetQuestionAnswerer(previous_); }

QList<TQuestion> TScriptedAnswerer::Take() {
  QList<TQuestion> out;
  // Hands back the recorded list and leaves asked_ empty without copying it.
  out.swap(asked_);
  return out;
}

int TScriptedAnswerer::Answer(const TQuestion& question) {
  asked_.append(question);
  if (!queued_.isEmpty()) return queued_.takeFirst();
  // With the queue empty the first offered button answers, or OK when the question lists none.
  return question.buttons.isEmpty() ? qr::OK : question.buttons.first();
}

}  // namespace fyn
