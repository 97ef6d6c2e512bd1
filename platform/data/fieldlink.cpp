/*
 * Binds a data link to one field by name and turns the dataset's notifications into the control's
 * callbacks. The field pointer is looked up again whenever the name, the active state or the
 * layout changes. It is null unless the link is active and the dataset has a field with that
 * non-empty name. modified_ marks input the control has not yet written; a change to the bound
 * field or to the whole record drops it, and UpdateData flushes it through OnUpdateData.
 */
#include "data/fieldlink.h"

namespace fyn {

void TFieldDataLink::SetFieldName(const std::string& name) {
  // Names are compared case-sensitively here; a different name rebinds the field and drops any
  // pending input.
  if (name == field_name_) return;
  field_name_ = name;
  UpdateField();
  Reset();
}

void TFieldDataLink::UpdateField() {
  TDataSet* dataset = DataSet();
  field_ = Active() && dataset && !field_name_.empty() ? dataset->FindField(field_name_) : nullptr;
}

bool TFieldDataLink::CanModify() const {
  TDataSet* dataset = DataSet();
  return Active() && !ReadOnly() && field_ && !field_->ReadOnly() && dataset &&
         dataset->CanModify();
}

bool TFieldDataLink::Edit() {
  if (!CanModify()) return false;
  return TDataLink::Edit();
}

void TFieldDataLink::Reset() {
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  modified_ = false;
  if (OnActiveChange) OnActiveChange();
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::LayoutChanged() {
  UpdateField();
  TDataLink::LayoutChanged();
}

// A null field means the whole record changed; changes to other fields are ignored so the
// control's pending input survives them.
void TFieldDataLink::RecordChanged(TField* field) {
  if (field && field != field_) return;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ && OnUpdateData) OnUpdateData();
  // Cleared even without a bound field or handler, so the same input is never offered twice.
  modified_ = false;
}

}  // namespace fyn
