/*
 * Implements the plain and data-aware edits: a line edit with enter, exit and per-character hooks,
 * a money edit that limits and reformats amounts, and a spin edit and a date picker that each use
 * their minimum value as "empty". Each data-aware variant builds its TFieldBinding in its
 * constructor from three steps: show the field, write the input into the field, and set read-only
 * on the Qt base. Line edits pass typing to the binding through WatchTyping. The spin edit and the
 * date picker send their value-changed signals through UserChanged, whose restore step puts the
 * user's value back after Edit has shown the field again.
 */
#include "widgets/edits.h"

#include <QCalendarWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QStyleOptionSpinBox>
#include <climits>

#include "data/field.h"
#include "widgets/formats.h"
#include "widgets/qtext.h"
#include "widgets/question.h"

namespace fyn {
namespace {

// The day an empty date picker holds (shown as nothing).
const QDate kNoDate(1800, 1, 1);

}  // namespace

// ---- TEdit

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

void TEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Runs after Qt has handled the focus, so the edit already holds the focus when the hook sees
  // it.
  if (OnEnter) RunGuarded(OnEnter);
}

void TEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A pop-up (a menu, the window losing activation) is not leaving the edit.
  if (OnExit && event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
    RunGuarded(OnExit);
}

void TEdit::keyPressEvent(QKeyEvent* event) {
  if (OnKeyPress) {
    QChar ch;
    // Backspace types no printable text, so it is offered as U+0008; any other key that types
    // nothing leaves ch null and goes straight to Qt.
    if (event->key() == Qt::Key_Backspace) {
      ch = QChar(8);
    } else if (!event->text().isEmpty() && event->text()[0].isPrint()) {
      ch = event->text()[0];
    }
    if (!ch.isNull()) {
      bool accept = true;
      OnKeyPress(ch, accept);
      // A rejected character is swallowed by accepting the event without passing it on, so the
      // text never changes.
      if (!accept) {
        event->accept();
        return;
      }
    }
  }
  QLineEdit::keyPressEvent(event);
}

// ---- TDataEdit

TDataEdit::TDataEdit(QWidget* parent) : QLineEdit(parent) {
  binding_ = std::make_unique<TFieldBinding>(
      this,
      [this] {
        TField* f = binding_->Field();
        // A string field with a positive size limits the length to that size; any other field, or
        // no field, gets 32767, QLineEdit's own default.
        setMaxLength(f && f->DataType() == TFieldType::String && f->Size() > 0 ? f->Size() : 32767);
        setText(f ? FieldDisplayText(*f) : QString());
      },
      [this] { SetFieldFromText(*binding_->Field(), text()); },
      [this](bool on) { QLineEdit::setReadOnly(on); });
  // Typing reaches the binding through textEdited, which Qt emits only for user edits, so the show
  // step's setText never counts as input.
  binding_->WatchTyping(this);
}

// ---- TMoneyEdit

TMoneyEdit::TMoneyEdit(QWidget* parent) : QLineEdit(parent) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  SetDecimals(2);
}

void TMoneyEdit::SetDecimals(int decimals) {
  // Decimals are clamped to 0..4. With ',' grouping, '.' point and 2 decimals the pattern is
  // -?[0-9,]*(\.[0-9]{0,2})?, which accepts "-1,234.5". Both separators are escaped because '.' is
  // a regex metacharacter.
  decimals_ = std::clamp(decimals, 0, 4);
  const TFormatSettings& fs = FormatSettings();
  const QString group = QRegularExpression::escape(QString::fromStdString(fs.thousandSeparator));
  const QString point = QRegularExpression::escape(QString(QLatin1Char(fs.decimalSeparator)));
  QString pattern = QStringLiteral("-?[0-9%1]*").arg(group.isEmpty() ? QString() : group);
  if (decimals_ > 0) pattern += QStringLiteral("(%1[0-9]{0,%2})?").arg(point).arg(decimals_);
  setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
}

bool TMoneyEdit::HasValue() const {
  TMoney m;
  return TryReadMoney(text(), m);
}

TMoney TMoneyEdit::Value() const {
  TMoney m;
  // Unreadable or empty text gives a zero amount. Text set through setText bypasses the validator,
  // so the rounding is what holds Value to decimals_.
  if (!TryReadMoney(text(), m)) return TMoney{};
  return m.Rounded(decimals_);
}

void TMoneyEdit::SetValue(TMoney amount) { setText(AmountText(amount, decimals_, true)); }

std::string TMoneyEdit::SqlText() const { return Value().ToString(decimals_); }

void TMoneyEdit::keyPressEvent(QKeyEvent* event) {
  // The keypad's point is the decimal separator whatever the locale.
  const char sep = FormatSettings().decimalSeparator;
  // Only a keypad '.' or ',' that differs from the locale's separator is rewritten. textEdited is
  // emitted by hand so watchers of typing, such as the field binding, treat the insert as user
  // input.
  if ((event->modifiers() & Qt::KeypadModifier) && (event->text() == u"." || event->text() == u",") &&
      event->text() != QString(QLatin1Char(sep))) {
    insert(QString(QLatin1Char(sep)));
    emit textEdited(text());
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TMoneyEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Leaving reformats readable text, e.g. "1234.5" becomes "1,234.50" with 2 decimals. Unreadable
  // text is left as typed. setText runs only when the text differs.
  if (HasValue()) {
    const QString formatted = AmountText(Value(), decimals_, true);
    if (formatted != text()) setText(formatted);
  }
  if (OnExit) OnExit();
}

// ---- TDataMoneyEdit

TDataMoneyEdit::TDataMoneyEdit(QWidget* parent) : TMoneyEdit(parent) {
  binding_ = std::make_unique<TFieldBinding>(
      this,
      [this] {
        TField* f = binding_->Field();
        if (!f || f->IsNull()) {
          Clear();
        } else {
          SetValue(f->AsMoney());
        }
      },
      [this] {
        TField* f = binding_->Field();
        // An empty edit stores null rather than a zero amount.
        if (!HasValue()) {
          f->Clear();
        } else {
          f->SetAsMoney(Value());
        }
      },
      [this](bool on) { QLineEdit::setReadOnly(on); });
  binding_->WatchTyping(this);
}

// ---- TSpinEdit

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {
  // The range starts at -1 so that -1, the minimum, is the empty value, shown as a blank special
  // text; HasValue and Clear both key on minimum().
  setRange(-1, INT_MAX);
  setSpecialValueText(QStringLiteral(" "));
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

TDataSpinEdit::TDataSpinEdit(QWidget* parent) : TSpinEdit(parent) {
  binding_ = std::make_unique<TFieldBinding>(
      this,
      [this] {
        TField* f = binding_->Field();
        if (!f || f->IsNull()) {
          Clear();
        } else {
          // A stored value is clamped to 0..INT_MAX, so it can never land on -1, the empty marker,
          // nor overflow int.
          setValue(static_cast<int>(std::clamp<int64_t>(f->AsInteger(), 0, INT_MAX)));
        }
      },
      [this] {
        TField* f = binding_->Field();
        if (HasValue()) {
          f->SetAsInteger(value());
        } else {
          f->Clear();
        }
      },
      [this](bool on) { QSpinBox::setReadOnly(on); });
  // valueChanged fires for arrows, typing and setValue alike. UserChanged ignores the binding's
  // own display updates, and when it has to start Edit, the restore step sets v again over the
  // field's value that Edit showed.
  connect(this, &QSpinBox::valueChanged, this, [this](int v) {
    binding_->UserChanged([&] { setValue(v); });
  });
}

// ---- TDatePicker

TDatePicker::TDatePicker(QWidget* parent) : QDateEdit(parent) {
  setCalendarPopup(true);
  setDisplayFormat(QtShortDateFormat());
  // kNoDate is the lowest date allowed and also the empty value, shown blank through the special
  // value text.
  setMinimumDate(kNoDate);
  setSpecialValueText(QStringLiteral(" "));
  setDate(kNoDate);
}

int32_t TDatePicker::Date() const { return date() == kNoDate ? 0 : FromQDate(date()); }

void TDatePicker::SetDate(int32_t day) {
  const QDate d = ToQDate(day);
  // ToQDate gives an invalid date for day 0 or less, so 0, negatives and anything up to kNoDate
  // all become empty.
  setDate(d.isValid() && d > kNoDate ? d : kNoDate);
}

void TDatePicker::mousePressEvent(QMouseEvent* event) {
  // The calendar of an empty picker opens on today.
  if (date() == kNoDate && !isReadOnly() && event->button() == Qt::LeftButton) SetDate(CurrentDateTime().day);
  QDateEdit::mousePressEvent(event);
}

void TDatePicker::keyPressEvent(QKeyEvent* event) {
  // Delete empties the picker; typing into an empty one starts from today.
  if (event->key() == Qt::Key_Delete && !isReadOnly()) {
    Clear();
    return;
  }
  // A digit typed into an empty picker first jumps to today, so the edited section starts from a
  // real date and not from kNoDate.
  if (date() == kNoDate && !isReadOnly() && event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9) {
    SetDate(CurrentDateTime().day);
  }
  QDateEdit::keyPressEvent(event);
}

TDataDatePicker::TDataDatePicker(QWidget* parent) : TDatePicker(parent) {
  binding_ = std::make_unique<TFieldBinding>(
      this,
      [this] {
        TField* f = binding_->Field();
        SetDate(f && !f->IsNull() ? f->AsDateTime().day : 0);
      },
      [this] {
        TField* f = binding_->Field();
        if (Date() == 0) {
          f->Clear();
        } else {
          // Only the day is kept; the time of day is stored as 0 ms.
          f->SetAsDateTime(TDateTime{Date(), 0});
        }
      },
      [this](bool on) { QDateEdit::setReadOnly(on); });
  connect(this, &QDateEdit::dateChanged, this, [this](const QDate& d) {
    binding_->UserChanged([&] { setDate(d); });
  });
}

}  // namespace fyn
