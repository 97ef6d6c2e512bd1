/*
 * Implements TFieldBinding. The constructor routes the field link's callbacks to the control's
 * show, write and read-only steps and installs an event filter on the control. The showing_ and
 * restoring_ flags mark the binding's own changes to the display, so change signals fired during
 * them are not taken as input. User input goes from a change signal to UserChanged, which puts the
 * dataset into Edit and marks the link modified; focus-out commits through UpdateRecord, and
 * Escape resets.
 */
#include "widgets/fieldbinding.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "widgets/question.h"

namespace fyn {

// Leaving the control writes its input; Escape drops it.
class TFieldBinding::TFilter : public QObject {
 public:
  explicit TFilter(TFieldBinding* binding) : binding_(binding) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // A focus loss to a pop-up, such as a menu or a drop-down calendar, does not commit.
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
      binding_->Commit();
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
               binding_->link_.IsModified()) {
      binding_->Reset();
      return true;
    }
    return false;
  }

 private:
  TFieldBinding* binding_;
};

TFieldBinding::TFieldBinding(QWidget* control, std::function<void()> show, std::function<void()> write,
                             std::function<void(bool)> read_only)
    : control_(control), filter_(std::make_unique<TFilter>(this)), show_(std::move(show)), write_(std::move(write)),
      set_read_only_(std::move(read_only)) {
  control_->installEventFilter(filter_.get());
  link_.OnDataChange = [this] {
    showing_ = true;
    try {
      show_();
    } catch (...) {
      // The flag is cleared before rethrowing, so a failing show does not leave the binding
      // ignoring all later input.
      showing_ = false;
      throw;
    }
    showing_ = false;
  };
  link_.OnUpdateData = [this] { write_(); };
  link_.OnActiveChange = [this] { UpdateReadOnly(); };
  link_.OnEditingChange = [this] { UpdateReadOnly(); };
}

TFieldBinding::~TFieldBinding() { control_->removeEventFilter(filter_.get()); }

void TFieldBinding::WatchTyping(QLineEdit* edit) {
  QObject::connect(edit, &QLineEdit::textEdited, filter_.get(), [this, edit](const QString& typed) {
    // The cursor is read first because the restore step's setText moves it to the end.
    const int cursor = edit->cursorPosition();
    UserChanged([&] {
      edit->setText(typed);
      edit->setCursorPosition(cursor);
    });
  });
}

void TFieldBinding::SetDataSource(TDataSource* source) {
  link_.SetDataSource(source);
  UpdateReadOnly();
  // Read-only is settled before Reset shows the new source's field.
  link_.Reset();
}

void TFieldBinding::SetDataField(const std::string& name) {
  link_.SetFieldName(name);
  UpdateReadOnly();
}

void TFieldBinding::SetReadOnly(bool on) {
  read_only_ = on;
  UpdateReadOnly();
}

void TFieldBinding::UpdateReadOnly() {
  // A control without a modifiable field shows its value but takes no input.
  if (set_read_only_) set_read_only_(read_only_ || !link_.CanModify());
}

bool TFieldBinding::BeginInput() {
  if (showing_) return false;
  bool ok = false;
  RunGuarded([&] { ok = CanModify() && link_.Edit(); });
  // A failed start shows the field again, undoing the change the user made in the control.
  if (!ok) link_.Reset();
  return ok;
}

bool TFieldBinding::UserChanged(const std::function<void()>& restore) {
  if (showing_ || restoring_) return false;
  // Only the first change starts Edit and restores; later changes while editing only mark the
  // input modified.
  if (!link_.Editing()) {
    if (!BeginInput()) return false;
    restoring_ = true;
    try {
      restore();
    } catch (...) {
      restoring_ = false;
      throw;
    }
    restoring_ = false;
  }
  InputChanged();
  return true;
}

bool TFieldBinding::Commit() {
  if (!link_.IsModified()) return true;
  return RunGuarded([&] { link_.UpdateRecord(); });
}

}  // namespace fyn
