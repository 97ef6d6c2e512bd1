// TkivTable: the program's table component. It cleans text values before a
// row is stored: trailing blanks go, and empty texts become NULL.
#pragma once

#include "components/zntdatasets.h"

namespace fyn {

class TkivTable : public znt::TZNTTable {
 public:
  // RTrimStrings and NullEmptyStrings on, RTrimMemos off.
  TkivTable();
  ~TkivTable() override;

  // Strip trailing characters of code 32 or below from variable-length
  // string fields before a row is stored.
  bool RTrimStrings() const noexcept { return rtrim_strings_; }
  void SetRTrimStrings(bool value) noexcept { rtrim_strings_ = value; }
  // Store NULL instead of an empty string, memo or blob.
  bool NullEmptyStrings() const noexcept { return null_empty_strings_; }
  void SetNullEmptyStrings(bool value) noexcept { null_empty_strings_ = value; }
  // Strip trailing blanks from memo fields as well (only while one of the
  // two switches above is on).
  bool RTrimMemos() const noexcept { return rtrim_memos_; }
  void SetRTrimMemos(bool value) noexcept { rtrim_memos_ = value; }

 protected:
  // Cleans every writable data field in field order, then stores the row.
  void InternalPost(TRecordBuffer& buffer) override;

 private:
  bool rtrim_strings_ = true;
  bool null_empty_strings_ = true;
  bool rtrim_memos_ = false;
};

}  // namespace fyn
