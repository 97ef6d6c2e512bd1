#include "widgets/fieldbinding.h"

#include "widgets/question.h"

namespace fyn {

TFieldBinding::TFieldBinding(QWidget* control, std::function<void()> show, std::function<void()> write,
                             std::function<void(bool)> read_only)
    : control_(control), show_(std::move(show)), write_(std::move(write)), set_read_only_(std::move(read_only)) {
  link_.OnDataChange = [this] {
    showing_ = true;
    try {
      show_();
    } catch (...) {
      showing_ = false;
      throw;
    }
    showing_ = false;
  };
  link_.OnUpdateData = [this] { write_(); };
  link_.OnActiveChange = [this] { UpdateReadOnly(); };
  link_.OnEditingChange = [this] { UpdateReadOnly(); };
}

void TFieldBinding::SetDataSource(TDataSource* source) {
  link_.SetDataSource(source);
  UpdateReadOnly();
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
  if (!ok) link_.Reset();
  return ok;
}

bool TFieldBinding::UserChanged(const std::function<void()>& restore) {
  if (showing_ || restoring_) return false;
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
