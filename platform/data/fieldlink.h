// The link a single-field data-aware control (edit, money edit, date picker,
// drop-down) keeps to one field of a data source's dataset. The control
// shows the field on OnDataChange, marks typed input with Modified(), and
// writes it back on OnUpdateData, which the dataset asks for before a post.
#pragma once

#include <functional>
#include <string>

#include "data/datasource.h"

namespace fyn {

class TFieldDataLink : public TDataLink {
 public:
  TFieldDataLink() = default;

  // The field's name; the field object is looked up whenever the link turns
  // active or the dataset's fields change.
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& name);
  // The bound field; nullptr while inactive or when the dataset has no field
  // of that name.
  TField* Field() const { return field_; }
  // Whether typing may change the field: active, the link and the field
  // writable, the dataset modifiable.
  bool CanModify() const;
  // Puts the dataset into Edit (when the source allows it) before the control
  // takes typed input; true when the record can now be written.
  bool Edit();
  // The control holds input not yet written to the field.
  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Drops the pending input: the control shows the field's value again.
  void Reset();

  // The bound field's value (or the whole record) changed, or the link was
  // (re)bound: the control reloads its display.
  std::function<void()> OnDataChange;
  // The dataset entered or left Edit/Insert: the control may change its
  // read-only look.
  std::function<void()> OnEditingChange;
  // Write the pending input into Field(); raised only while IsModified().
  std::function<void()> OnUpdateData;
  // The link turned active or inactive.
  std::function<void()> OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();

  std::string field_name_;
  TField* field_ = nullptr;
  bool modified_ = false;
};

}  // namespace fyn
