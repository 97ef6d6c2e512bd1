// The glue between one data-aware control and its field, shared by every
// data-aware edit, picker and drop-down: it keeps the field data link, shows
// the field through the control's `show` step, puts the dataset into Edit
// when the user starts typing, and writes the input back through the
// control's `write` step when the dataset asks (before a post) or the
// control is left; Escape drops pending input. Owned by its control.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "data/fieldlink.h"

class QLineEdit;

namespace fyn {

class TFieldBinding {
 public:
  // `show` displays Field() (or nothing when it is nullptr); `write` stores
  // the control's input into Field(); `read_only` makes the control read-only
  // or writable. The control must outlive the binding.
  TFieldBinding(QWidget* control, std::function<void()> show, std::function<void()> write,
                std::function<void(bool)> read_only);
  ~TFieldBinding();
  TFieldBinding(const TFieldBinding&) = delete;
  TFieldBinding& operator=(const TFieldBinding&) = delete;

  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source);
  const std::string& DataField() const { return link_.FieldName(); }
  void SetDataField(const std::string& name);
  TField* Field() const { return link_.Field(); }
  TFieldDataLink& Link() { return link_; }

  // A read-only control never edits its field.
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool on);
  // Whether the user may change the field through the control now.
  bool CanModify() const { return !read_only_ && link_.CanModify(); }

  // The user is about to change the control's input: puts the dataset into
  // Edit. False (after restoring the control's display) when the field
  // cannot be changed.
  bool BeginInput();
  // The control's input changed.
  void InputChanged() { link_.Modified(); }
  // The user changed the control (a signal after the change): starts input as
  // BeginInput does, then runs `restore` to put the user's value back over
  // the field's, which Edit showed again; marks the input changed. False when
  // the change came from the binding itself or the field cannot be changed.
  bool UserChanged(const std::function<void()>& restore);
  // Writes pending input now (the control is being left). An error is shown
  // in the standard error box, the input stays and false is answered.
  bool Commit();
  // Shows the field again, dropping pending input.
  void Reset() { link_.Reset(); }
  // True while the binding itself is changing the control's display.
  bool Showing() const { return showing_; }
  // Follows the typing in `edit` (the control or its line edit).
  void WatchTyping(QLineEdit* edit);

 private:
  class TFilter;
  void UpdateReadOnly();

  QWidget* control_;
  std::unique_ptr<TFilter> filter_;
  std::function<void()> show_, write_;
  std::function<void(bool)> set_read_only_;
  TFieldDataLink link_;
  bool read_only_ = false;
  bool showing_ = false;
  bool restoring_ = false;
};

// What the windows call on every single-field data-aware control.
class TDataControl {
 public:
  TFieldBinding& Binding() { return *binding_; }
  void SetDataSource(TDataSource* source) { binding_->SetDataSource(source); }
  void SetDataField(const std::string& name) { binding_->SetDataField(name); }
  // Read-only as the windows ask for it (viewing a record).
  void SetReadOnly(bool on) { binding_->SetReadOnly(on); }

 protected:
  TDataControl() = default;
  ~TDataControl() = default;
  // Made by the control's constructor.
  std::unique_ptr<TFieldBinding> binding_;
};

}  // namespace fyn
