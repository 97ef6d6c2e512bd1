#include "app/kivtable.h"

#include "rtl/sysutils.h"

namespace fyn {

TkivTable::TkivTable() = default;

TkivTable::~TkivTable() {
  try {
    Close();
  } catch (...) {
    // A throwing BeforeClose handler cannot stop destruction.
  }
}

void TkivTable::InternalPost(TRecordBuffer& buffer) {
  if (rtrim_strings_ || null_empty_strings_) {
    for (int i = 0; i < FieldCount(); ++i) {
      TField& f = Fields(i);
      // Calculated and read-only fields cannot be written, and the user
      // cannot have typed into them.
      if (f.Kind() != TFieldKind::Data || f.ReadOnly() || f.IsNull()) continue;
      switch (f.DataType()) {
        case TFieldType::String:
        case TFieldType::Memo: {
          const bool trim = f.DataType() == TFieldType::String ? rtrim_strings_ : rtrim_memos_;
          std::string text = f.AsString();
          if (trim) {
            std::string trimmed = TrimRight(text);
            if (trimmed != text) f.SetAsString(trimmed);
            text = std::move(trimmed);
          }
          if (null_empty_strings_ && text.empty()) f.Clear();
          break;
        }
        case TFieldType::Blob:
          if (null_empty_strings_ && f.AsString().empty()) f.Clear();
          break;
        default:
          break;  // fixed-length strings and every other type stay as they are
      }
    }
  }
  znt::TZNTTable::InternalPost(buffer);
}

}  // namespace fyn
