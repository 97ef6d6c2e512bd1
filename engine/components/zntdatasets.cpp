/*
 * Binds the engine's cursors and statements to the record-buffer dataset framework. The base
 * dataset has several jobs: it maps cursor rows into record buffers through a field-to-column
 * table, tracks where it stands (before the first row, on a row, past the last) and the record
 * number, encodes bookmarks as self-describing bytes, and routes text filters and record callbacks
 * to the cursor. A database-bound layer takes a database from a session and gives it back. On top
 * of that layer, a table adds index choice, key searches, ranges and master-detail ranges, and a
 * query prepares SQL, binds parameters and opens the result it returns. Engine calls run inside
 * Guard, so callers see only engine or database exceptions, and posts flow back from buffers
 * through StoreBuffer to the cursor's insert or update. A blob stream buffers one field's value in
 * memory and writes it back to the field on commit.
 */
#include "components/zntdatasets.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/zntcheck.h"
#include "base/zntconsts.h"
#include "base/zntstring.h"
#include "components/zntcomps.h"
#include "data/dberror.h"
#include "local/zntcursor.h"
#include "local/zntdbmgr.h"
#include "local/zntrow.h"
#include "local/zntsessionmgr.h"
#include "local/zntstmtmgr.h"
#include "sql/zntscanner.h"

namespace znt {

using fyn::TBookmark;
using fyn::TField;
using fyn::TFieldType;
using fyn::TGetMode;
using fyn::TGetResult;
using fyn::TRecordBuffer;
using fyn::TVariant;

namespace {

// Message texts for the errors raised below; the ones holding '%s' are formats that
// DatabaseErrorFmt fills with a field, index or table name.
constexpr const char* kNotEditing = "Table is not in edit or insert mode";
constexpr const char* kFieldReadOnly = "Field '%s' cannot be modified";
constexpr const char* kMissingTableName = "Missing table name";
constexpr const char* kNoSQL = "No SQL statement specified";
constexpr const char* kFieldIndexRange = "Field index out of range";
constexpr const char* kIndexField = "Cannot access index field '%s'";
constexpr const char* kCircularLinks = "Circular data links are not allowed";
constexpr const char* kTableHandle = "Error creating table handle";
constexpr const char* kRecordNotFound = "Record not found";
constexpr const char* kNoResultSet = "The statement does not return a result set";

// True when every character is a space or a control code (unsigned value 32 or less), so an empty
// view is blank too, as all_of over an empty range gives true; this is how empty SQL and empty
// filter texts are told apart.
bool Blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// ---- Bookmarks: the active index number, then each value with its type
// (self-describing, so that a bookmark decodes without the cursor).

void PutInt(std::string& out, int64_t v, int bytes) {
  // Appends the low `bytes` bytes of v, least significant first; for example v = 258 with 4 bytes
  // gives 02 01 00 00, and v = -1 with 4 bytes gives FF FF FF FF.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
}

// Reads `bytes` little-endian bytes starting at `at` and advances `at` past them; input that ends
// too early raises "Record not found", so a cut-off bookmark reads as a missing record rather than
// as garbage.
int64_t GetInt(std::string_view in, size_t& at, int bytes) {
  if (at + bytes > in.size()) throw fyn::EDatabaseError(kRecordNotFound);
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  at += bytes;
  // Sign-extends widths under 8 bytes: one byte FF has bit 7 set and comes back as -1, so callers
  // that want unsigned fields mask the result again.
  if (bytes < 8 && (v >> (8 * bytes - 1)) & 1) v |= ~0ULL << (8 * bytes);  // sign
  return static_cast<int64_t>(v);
}

// Writes a 12-byte header: type code (1), subtype (1), size (4), scale (1), collation (4) and a
// null flag (1). A non-null value then gets a payload, which is a 4-byte length plus raw bytes for
// text and bytes and 8 bytes for every other class; DecodeValue must read these fields in exactly
// this order.
void EncodeValue(std::string& out, const TZNTValue& v) {
  const TZNTDataType& t = v.DataType();
  out += static_cast<char>(t.code);
  out += static_cast<char>(t.subtype);
  PutInt(out, t.size, 4);
  out += static_cast<char>(t.scale);
  PutInt(out, t.collation, 4);
  out += v.IsNull() ? '\1' : '\0';
  if (v.IsNull()) return;
  switch (TypeClassOf(t)) {
    case TZNTTypeClass::Text:
    case TZNTTypeClass::Bytes: {
      // The value's own text or bytes, as AsString and AsBytes give them.
      const std::string_view text = v.AsStringView();
      PutInt(out, static_cast<int64_t>(text.size()), 4);
      out += text;
      break;
    }
    case TZNTTypeClass::Float: {
      double d = v.AsFloat();
      int64_t bits;
      // The double's bit pattern goes out unchanged as 8 bytes, so the value round-trips exactly,
      // NaNs and signed zeros included.
      std::memcpy(&bits, &d, sizeof bits);
      PutInt(out, bits, 8);
      break;
    }
    case TZNTTypeClass::Boolean:
      PutInt(out, v.AsBoolean() ? 1 : 0, 8);
      break;
    case TZNTTypeClass::Decimal:
      PutInt(out, v.AsDecimal(), 8);
      break;
    case TZNTTypeClass::Date:
      PutInt(out, v.AsDate(), 8);
      break;
    case TZNTTypeClass::Time:
      PutInt(out, v.AsTime(), 8);
      break;
    case TZNTTypeClass::Timestamp:
      PutInt(out, v.AsTimestamp(), 8);
      break;
    case TZNTTypeClass::YearMonth:
    case TZNTTypeClass::DayTime:
      PutInt(out, v.AsInterval(), 8);
      break;
    default:
      PutInt(out, v.AsBigInt(), 8);
      break;
  }
}

// Reverses EncodeValue for one value: it rebuilds the type from the header, appends a contained
// value of that type to `out`, then fills it or leaves it null; running short of input at any step
// raises "Record not found".
void DecodeValue(std::string_view in, size_t& at, TZNTValues& out) {
  TZNTDataType t;
  // The 0xFF masks undo GetInt's sign extension, so type codes and subtypes from 128 up keep their
  // unsigned value.
  t.code = static_cast<TZNTTypeCode>(GetInt(in, at, 1) & 0xFF);
  t.subtype = static_cast<uint8_t>(GetInt(in, at, 1) & 0xFF);
  t.size = static_cast<int32_t>(GetInt(in, at, 4));
  t.scale = static_cast<int8_t>(GetInt(in, at, 1));
  t.collation = static_cast<uint32_t>(GetInt(in, at, 4));
  TZNTValue& v = out.AddContained(t);
  if (GetInt(in, at, 1) != 0) {
    v.SetNull();
    return;
  }
  switch (TypeClassOf(t)) {
    case TZNTTypeClass::Text:
    case TZNTTypeClass::Bytes: {
      // The mask turns the sign-extended length back into its unsigned 32-bit value before it is
      // checked against the bytes that remain.
      const size_t n = static_cast<size_t>(GetInt(in, at, 4) & 0xFFFFFFFF);
      if (at + n > in.size()) throw fyn::EDatabaseError(kRecordNotFound);
      std::string_view text = in.substr(at, n);
      at += n;
      // The decoded type, not the class, tells raw bytes from text, because the two classes share
      // one payload layout.
      if (t.IsBytes())
        v.SetBytes(text);
      else
        v.SetString(text);
      break;
    }
    case TZNTTypeClass::Float: {
      const int64_t bits = GetInt(in, at, 8);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      v.SetFloat(d);
      break;
    }
    case TZNTTypeClass::Boolean:
      v.SetBoolean(GetInt(in, at, 8) != 0);
      break;
    case TZNTTypeClass::Decimal:
      v.SetDecimal(GetInt(in, at, 8));
      break;
    case TZNTTypeClass::Date:
      v.SetDate(static_cast<int32_t>(GetInt(in, at, 8)));
      break;
    case TZNTTypeClass::Time:
      v.SetTime(static_cast<int32_t>(GetInt(in, at, 8)));
      break;
    case TZNTTypeClass::Timestamp:
      v.SetTimestamp(GetInt(in, at, 8));
      break;
    case TZNTTypeClass::YearMonth:
    case TZNTTypeClass::DayTime:
      v.SetInterval(GetInt(in, at, 8));
      break;
    default:
      v.SetBigInt(GetInt(in, at, 8));
      break;
  }
}

// The values of `fields` in the order of `names`, typed as the table's
// columns of those names.
TZNTValues TypedValues(const TZNTBaseTable& table, const std::vector<std::string>& names,
                       const std::vector<TVariant>& values) {
  // A name the table has no column for gets a VarChar of the largest size, so its value still
  // travels as text; names beyond the end of `values` get an empty variant and so become null.
  TZNTValues out;
  for (size_t i = 0; i < names.size(); ++i) {
    const TZNTColumn* c = table.columns.Find(names[i]);
    TZNTValue& v = out.AddContained(c ? c->type : TZNTDataType::VarChar(kMaxCharSize),
                                    TZNTValueKind::Value, names[i]);
    ZNTAssignVariant(v, i < values.size() ? values[i] : TVariant{});
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Conversions

TFieldType ZNTFieldTypeOf(const TZNTDataType& type, bool identity) {
  // Maps an engine type to a framework field type. The identity flag only turns Integer into
  // AutoInc; a BigInt identity stays LargeInt. Year-month intervals come back as Integer and
  // day-time intervals as LargeInt, and any code not listed gives Unknown.
  switch (type.code) {
    case TZNTTypeCode::Char:
      if (type.subtype == kSubtypeFixed) return TFieldType::FixedChar;
      if (type.subtype == kSubtypeGuid) return TFieldType::Guid;
      return TFieldType::String;
    case TZNTTypeCode::Byte:
      return type.subtype == kSubtypeFixed ? TFieldType::Bytes : TFieldType::VarBytes;
    case TZNTTypeCode::Blob:
      return type.subtype == kSubtypeClob ? TFieldType::Memo : TFieldType::Blob;
    case TZNTTypeCode::Boolean:
      return TFieldType::Boolean;
    case TZNTTypeCode::SmallInt:
      return TFieldType::SmallInt;
    case TZNTTypeCode::Integer:
      return identity ? TFieldType::AutoInc : TFieldType::Integer;
    case TZNTTypeCode::BigInt:
      return TFieldType::LargeInt;
    case TZNTTypeCode::Float:
      return TFieldType::Float;
    case TZNTTypeCode::Decimal:
      return TFieldType::Fixed;
    case TZNTTypeCode::Date:
      return TFieldType::Date;
    case TZNTTypeCode::Time:
      return TFieldType::Time;
    case TZNTTypeCode::Timestamp:
      return TFieldType::DateTime;
    case TZNTTypeCode::YearMonthInterval:
      return TFieldType::Integer;
    case TZNTTypeCode::DayTimeInterval:
      return TFieldType::LargeInt;
    default:
      return TFieldType::Unknown;
  }
}

// The size a field definition of `type` carries.
static int FieldSizeOf(const TZNTDataType& type) {
  // Decimal reports its scale as the field size, so a decimal with scale 2 defines a field of size
  // 2; types without a length give 0.
  switch (type.code) {
    case TZNTTypeCode::Char:
    case TZNTTypeCode::Byte:
      return type.size;
    case TZNTTypeCode::Decimal:
      return type.scale;
    default:
      return 0;
  }
}

// The field type argument goes unused; the result depends only on the value's own type class, and
// a null value becomes the empty variant.
TVariant ZNTVariantOf(const TZNTValue& value, TFieldType /*type*/) {
  if (value.IsNull()) return {};
  const TZNTDataType& t = value.DataType();
  switch (TypeClassOf(t)) {
    case TZNTTypeClass::Text:
      return value.AsString();
    case TZNTTypeClass::Bytes:
      return value.AsBytes();
    case TZNTTypeClass::Boolean:
      return value.AsBoolean();
    case TZNTTypeClass::Integer:
      return value.AsBigInt();
    case TZNTTypeClass::Float:
      return value.AsFloat();
    case TZNTTypeClass::Decimal:
      return fyn::TMoney{value.AsDecimal()};
    case TZNTTypeClass::Date:
      return fyn::TDateTime{value.AsDate(), 0};
    case TZNTTypeClass::Time:
      return fyn::TDateTime{0, value.AsTime()};
    case TZNTTypeClass::Timestamp: {
      const int64_t ts = value.AsTimestamp();
      // Timestamps count milliseconds and are split into whole days and the rest; for example 3
      // days plus 500 ms gives day 3 and msec 500, the reverse of what ZNTAssignVariant builds.
      return fyn::TDateTime{static_cast<int32_t>(ts / fyn::kMSecsPerDay),
                            static_cast<int32_t>(ts % fyn::kMSecsPerDay)};
    }
    case TZNTTypeClass::YearMonth:
    case TZNTTypeClass::DayTime:
      return value.AsInterval();
    default:
      return value.AsString();
  }
}

// Dispatches on the variant's alternative index, which the std::get calls fix as 0 empty, 1 bool,
// 2 int64, 3 double, 4 money, 5 string and 6 date-time. The target's type then picks the setter
// where one variant kind serves several column kinds, and an index outside 0 to 6 leaves the
// target untouched.
void ZNTAssignVariant(TZNTValue& target, const TVariant& variant) {
  const TZNTDataType& t = target.DataType();
  switch (variant.index()) {
    case 0:
      target.SetNull();
      break;
    case 1:
      target.SetBoolean(std::get<bool>(variant));
      break;
    case 2:
      if (t.IsInterval())
        target.SetInterval(std::get<int64_t>(variant));
      else
        target.SetBigInt(std::get<int64_t>(variant));
      break;
    case 3:
      target.SetFloat(std::get<double>(variant));
      break;
    case 4:
      target.SetDecimal(std::get<fyn::TMoney>(variant).scaled);
      break;
    case 5:
      if (t.IsBytes())
        target.SetBytes(std::get<std::string>(variant));
      else
        target.SetString(std::get<std::string>(variant));
      break;
    case 6: {
      const fyn::TDateTime d = std::get<fyn::TDateTime>(variant);
      if (t.code == TZNTTypeCode::Date)
        target.SetDate(d.day);
      else if (t.code == TZNTTypeCode::Time)
        target.SetTime(d.msec);
      else
        target.SetTimestamp(static_cast<int64_t>(d.day) * fyn::kMSecsPerDay + d.msec);
      break;
    }
  }
}

// Builds an SQL string literal. Quotes are doubled, and control characters other than LF and CR
// are spliced in as '+#N+'; for example a'b becomes 'a''b' and x, tab, y becomes 'x'+#9+'y'.
std::string ZNTQuotedStr(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\'') {
      out += "''";
    } else if (u < 32 && c != '\n' && c != '\r') {
      out += "'+#" + std::to_string(u) + "+'";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// ---------------------------------------------------------------------------
// TZNTDataSet

template <class F>
auto TZNTDataSet::Guard(F&& work) -> decltype(work()) {
  // Abort and database errors pass through with their type intact, and anything else is turned
  // into an engine error, so callers only ever catch those kinds. The return type follows the
  // lambda's, which lets it hand back references too.
  try {
    return work();
  } catch (const EZNTAbortException&) {
    throw;
  } catch (const fyn::EDatabaseError&) {
    throw;
  } catch (...) {
    throw CurrentExceptionAsZNTError();
  }
}

// Ten rows per block; InternalOpen hands this to the cursor as its read-ahead.
TZNTDataSet::TZNTDataSet() { SetBlockReadSize(10); }

TZNTDataSet::~TZNTDataSet() {
  try {
    Close();
  } catch (...) {
    // A throwing BeforeClose handler cannot stop destruction.
  }
}

std::string TZNTDataSet::NotEditingMessage() const { return kNotEditing; }

// A closed dataset (no cursor) counts as modifiable; once open, the cursor's read-only flag
// decides.
bool TZNTDataSet::CanModify() const { return cursor_ == nullptr || !cursor_->ReadOnly(); }

void TZNTDataSet::DestroyCursor() noexcept {
  // indexed_ is a non-owning view into cursor_ and must not outlive it, so it is cleared along
  // with the cursor.
  indexed_ = nullptr;
  cursor_.reset();
}

// Needs a local cursor and fails with the table-handle error for any other kind. It rebuilds the
// field definitions and columns_ together, so that field i always reads table column columns_[i].
// For example, with column 2 hidden, fields 0, 1 and 2 map to columns 1, 3 and 4.
void TZNTDataSet::BuildFieldDefs() {
  auto* local = dynamic_cast<TZNTLocalCursor*>(cursor_.get());
  if (local == nullptr) throw fyn::EDatabaseError(kTableHandle);
  const TZNTBaseTable& table = local->Table().Table();
  FieldDefs().Clear();
  columns_.clear();
  // The loop starts at 1, so column 0 never becomes a field.
  for (int i = 1; i < table.columns.Count(); ++i) {
    const TZNTColumn& c = table.columns.At(i);
    if (c.Hidden()) continue;
    // Result columns may share a name ("SELECT a.x, b.x"): the later ones
    // are told apart by a number.
    std::string name = c.Name();
    // For a second "x" the loop tries "x_1"; for a third it finds "x_1" taken and settles on
    // "x_2".
    for (int n = 1; FieldDefs().Find(name) != nullptr; ++n) name = c.Name() + "_" + std::to_string(n);
    fyn::TFieldDef& def =
        FieldDefs().Add(name, ZNTFieldTypeOf(c.type, c.identity), FieldSizeOf(c.type));
    // Columns the engine fills in itself become read-only fields: generated, computed, and
    // identity columns unless the identity only applies by default.
    if (c.generated || c.computed || (c.identity && !c.identity_by_default)) def.read_only = true;
    columns_.push_back(static_cast<size_t>(i));
  }
}

void TZNTDataSet::InternalOpen() {
  // The cursor and its indexed view must exist before the field definitions are built from the
  // cursor's table, hence this order.
  Guard([&] {
    cursor_ = CreateCursor();
    indexed_ = dynamic_cast<TZNTIndexedLocalCursor*>(cursor_.get());
    BuildFieldDefs();
  });
  // A scratch buffer that InstallRecordFilter's callback loads each candidate row into.
  filter_buffer_ = AllocRecordBuffer();
  filter_handle_ = -1;
  filter_made_ = false;
  // Open starts before the first row with record number 0, so the first Next yields record 1.
  position_ = TPosition::Bof;
  sequence_ = 0;
  SetReadAhead(BlockReadSize());
}

void TZNTDataSet::InternalClose() noexcept {
  DestroyCursor();
  columns_.clear();
  filter_handle_ = -1;
  filter_made_ = false;
  filter_buffer_.reset();
  position_ = TPosition::Bof;
  // -1 marks the record number as unknown; the open code sets it back to 0.
  sequence_ = -1;
}

void TZNTDataSet::SetReadAhead(int rows) {
  // Values of 0 or less become 1; the cursor only gets the value while one is held, and
  // InternalOpen passes it on again at open.
  read_ahead_ = std::max(rows, 1);
  if (cursor_) cursor_->SetReadAhead(static_cast<uint32_t>(read_ahead_));
}

// Leaves the cursor where it is: with position_ off a row, the next Fetch Next steps with
// cursor_->First().
void TZNTDataSet::InternalFirst() {
  landed_ = false;
  position_ = TPosition::Bof;
  sequence_ = 0;
}

void TZNTDataSet::InternalLast() {
  landed_ = false;
  position_ = TPosition::Eof;
  // Counting rejected rows would take a scan: with a record callback the
  // number stays unknown.
  sequence_ = OnFilterRecord() && FilterActive()
                  ? -1
                  : static_cast<int>(Guard([&] { return cursor_->RowCount(); })) + 1;
}

void TZNTDataSet::LoadBuffer(const TZNTValues& row, TRecordBuffer& buffer) const {
  // The buffer is resized and cleared only when its slot count differs (calculated fields can add
  // slots past the data columns); only the first columns_.size() slots are filled from the row.
  if (static_cast<int>(buffer.values.size()) != SlotCount()) buffer.values.assign(SlotCount(), {});
  for (size_t i = 0; i < columns_.size(); ++i)
    buffer.values[i] = ZNTVariantOf(row[columns_[i]], FieldDefs()[static_cast<int>(i)].type);
}

void TZNTDataSet::StoreBuffer(const TRecordBuffer& buffer, TZNTValues& row) const {
  // Writes back only as many slots as both the field mapping and the buffer hold.
  for (size_t i = 0; i < columns_.size() && i < buffer.values.size(); ++i)
    ZNTAssignVariant(row[columns_[i]], buffer.values[i]);
}

// Layout: the active index as 4 bytes, then the index key values of the current row. A cursor
// without indexes writes -1 and the row number as a single Integer value, so row 7 becomes FF FF
// FF FF, a header and then 07 followed by seven zero bytes.
TBookmark TZNTDataSet::CurrentBookmark() const {
  std::string out;
  if (indexed_ != nullptr) {
    PutInt(out, indexed_->ActiveIndex(), 4);
    indexed_->VisitBookmark([&](const TZNTValue& v) { EncodeValue(out, v); });
  } else {
    PutInt(out, -1, 4);
    TZNTContainedValue n(TZNTDataType::Of(TZNTTypeCode::Integer));
    n.SetBigInt(cursor_->CurrentRow().row_number);
    EncodeValue(out, n);
  }
  return out;
}

// Decodes every value until the bytes run out; a bookmark made under another index, or without
// one, is rejected before any value is read.
TZNTValues TZNTDataSet::DecodeBookmark(const TBookmark& bookmark) const {
  size_t at = 0;
  const int64_t index = GetInt(bookmark, at, 4);
  // A bookmark of another order names no row in this one.
  const int active = indexed_ != nullptr ? indexed_->ActiveIndex() : -1;
  if (index != active) throw fyn::EDatabaseError(kRecordNotFound);
  TZNTValues values;
  while (at < bookmark.size()) DecodeValue(bookmark, at, values);
  return values;
}

// With reread the row is fetched again from the cursor to catch changes made under it; otherwise
// the cursor's cached current row is copied. The record number is stored as it stands and may be
// -1 for unknown.
void TZNTDataSet::ReadCurrent(TRecordBuffer& buffer, bool reread) {
  if (reread) {
    TZNTValues row;
    cursor_->GetCurrentRow(row, false);
    LoadBuffer(row, buffer);
  } else {
    LoadBuffer(cursor_->CurrentRow().values, buffer);
  }
  buffer.bookmark = CurrentBookmark();
  buffer.flag = fyn::TBookmarkFlag::Current;
  buffer.rec_no = sequence_;
}

// Rebuilds position_ after the cursor moved by some other way: a nonzero row number means it
// stands on a row, and otherwise the cursor's Eof flag says which end it is at. The record number
// becomes unknown.
void TZNTDataSet::CursorMoved() {
  landed_ = false;
  if (cursor_->CurrentRow().row_number != 0)
    position_ = TPosition::Row;
  else
    position_ = cursor_->Eof() ? TPosition::Eof : TPosition::Bof;
  sequence_ = -1;
}

// Current re-reads the row under the cursor. Next and Prior step the cursor, keep position_ and
// the record number in step, and return Bof or Eof once a step passes an end.
TGetResult TZNTDataSet::Fetch(TRecordBuffer& buffer, TGetMode mode) {
  const bool forward = mode == TGetMode::Next;
  switch (mode) {
    case TGetMode::Current: {
      if (position_ != TPosition::Row)
        return position_ == TPosition::Bof ? TGetResult::Bof : TGetResult::Eof;
      const TZNTCursorRow& row = cursor_->CurrentRow();
      // Row number 0 or a nonzero status means the row under the cursor is gone, which is reported
      // as Error rather than as an end.
      if (row.row_number == 0 || row.status != 0) return TGetResult::Error;  // deleted under it
      ReadCurrent(buffer, true);
      return TGetResult::Ok;
    }
    case TGetMode::Next:
    case TGetMode::Prior: {
      const TPosition end = forward ? TPosition::Eof : TPosition::Bof;
      if (position_ == end) return forward ? TGetResult::Eof : TGetResult::Bof;
      // landed_ is set by FindFilteringChanged when turning a filter on already moved the cursor
      // onto the next admitted row; a Next then takes that row without stepping. A Prior clears
      // the flag and steps as usual.
      if (std::exchange(landed_, false) && forward) {
        sequence_ = -1;
        ReadCurrent(buffer, false);
        return TGetResult::Ok;
      }
      // From before the start or past the end, the first step is First or Last rather than Next or
      // Prior.
      const bool from_start = position_ != TPosition::Row;
      // The row the step leaves: when the step passes the end, the cursor
      // goes back to it, so that it always stands on a real row.
      TZNTValues left;
      if (!from_start && indexed_ != nullptr && cursor_->CurrentRow().row_number != 0)
        left = indexed_->Bookmark();
      bool on;
      if (from_start)
        on = forward ? cursor_->First() : cursor_->Last();
      else
        on = forward ? cursor_->Next() : cursor_->Prior();
      if (!on) {
        if (!left.Empty()) indexed_->SetToBookmark(left);
        position_ = end;
        // Passing the start resets the record number to 0, so the next Next counts from 1 again.
        if (!forward) sequence_ = 0;
        return forward ? TGetResult::Eof : TGetResult::Bof;
      }
      position_ = TPosition::Row;
      // A known number moves by one (3 becomes 4 on Next); an unknown -1 stays unknown.
      if (sequence_ >= 0) sequence_ += forward ? 1 : -1;
      // With a record callback in force, rows are skipped that the cursor's count cannot see, so
      // numbering is given up.
      if (OnFilterRecord() && FilterActive()) sequence_ = -1;
      ReadCurrent(buffer, false);
      return TGetResult::Ok;
    }
  }
  return TGetResult::Error;
}

// Turns failures into an Error result so the framework's fetch loop stops there: an abort does
// this silently, while a std::exception is reported first.
TGetResult TZNTDataSet::GetRecord(TRecordBuffer& buffer, TGetMode mode) {
  try {
    return Fetch(buffer, mode);
  } catch (const EZNTAbortException&) {
    return TGetResult::Error;  // a silent abort while fetching is "not found"
  } catch (const std::exception& e) {
    // The window ends at the failed row; the failure itself is not lost.
    ReportException(e);
    return TGetResult::Error;
  }
}

void TZNTDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  TZNTValues values = DecodeBookmark(bookmark);
  if (indexed_ == nullptr) {
    // Without indexes the bookmark's only value is the row number.
    if (!Guard([&] { return cursor_->SetToRow(static_cast<uint32_t>(values[0].AsBigInt())); }))
      throw fyn::EDatabaseError(kRecordNotFound);
  } else if (!Guard([&] { return indexed_->SetToBookmark(values); })) {
    // The failed seek may have moved the cursor, so position_ is rebuilt before the error goes
    // out.
    CursorMoved();
    throw fyn::EDatabaseError(kRecordNotFound);
  }
  landed_ = false;
  position_ = TPosition::Row;
  sequence_ = -1;
}

// Empty bookmarks sort before non-empty ones, and equal bytes are equal without decoding.
// Otherwise the decoded values are compared pairwise in key order, with a descending key column
// flipping the sign (5 against 9 gives -1 ascending, 1 descending). Equal leading values with one
// list shorter count as equal.
int TZNTDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  if (a.empty() || b.empty()) return a.empty() ? (b.empty() ? 0 : -1) : 1;
  if (a == b) return 0;
  TZNTValues va, vb;
  try {
    va = DecodeBookmark(a);
    vb = DecodeBookmark(b);
  } catch (const fyn::EDatabaseError&) {
    return a < b ? -1 : 1;  // bookmarks of another order: any stable answer
  }
  const std::vector<TZNTTableKeyColumn>* keys = nullptr;
  if (indexed_ != nullptr && indexed_->ActiveIndex() >= 0)
    keys = &indexed_->Table().IndexSpecs()[static_cast<size_t>(indexed_->ActiveIndex())].columns;
  for (size_t i = 0; i < va.Count() && i < vb.Count(); ++i) {
    int c = CompareValues(va[i], vb[i]);
    if (keys != nullptr && i < keys->size() && (*keys)[i].descending) c = -c;
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

bool TZNTDataSet::BookmarkValid(const TBookmark& bookmark) const {
  if (!cursor_ || bookmark.empty()) return false;
  // The test moves the cursor, which the const signature does not allow, so it runs through a
  // non-const view.
  auto* self = const_cast<TZNTDataSet*>(this);
  try {
    TZNTValues values = DecodeBookmark(bookmark);
    // Only indexed bookmarks can be checked; a row-number bookmark is reported invalid once it
    // decodes.
    if (indexed_ == nullptr) return false;
    TZNTValues here;
    const bool had_row = position_ == TPosition::Row && cursor_->CurrentRow().row_number != 0;
    if (had_row) here = indexed_->Bookmark();
    const bool valid = indexed_->SetToBookmark(values);
    // Puts the cursor back on the row it stood on, and CursorPosChanged then tells the framework
    // the cursor was moved under it.
    if (had_row) indexed_->SetToBookmark(here);
    self->CursorPosChanged();
    return valid;
  } catch (const std::exception&) {
    self->CursorPosChanged();
    return false;
  }
}

void TZNTDataSet::InternalPrepareNewRecord(const TRecordBuffer* current) {
  append_copy_.reset();
  // With copy-on-append set, the current record's values are kept to seed the new record; this
  // copy is used once, by InternalInitRecord.
  if (copy_on_append_ && current != nullptr) append_copy_ = current->values;
}

// The new record starts from the cursor's initialized row (its defaults); any kept copy then
// overwrites the data slots and is dropped.
void TZNTDataSet::InternalInitRecord(TRecordBuffer& buffer) {
  TZNTValues row = Guard([&] { return cursor_->InitializeRow(); });
  LoadBuffer(row, buffer);
  if (!append_copy_) return;
  // The data fields only: calculated ones are worked out for the new row.
  const size_t data = std::min({buffer.values.size(), append_copy_->size(), columns_.size()});
  for (size_t i = 0; i < data; ++i) buffer.values[i] = (*append_copy_)[i];
  append_copy_.reset();
}

void TZNTDataSet::InternalEdit(TRecordBuffer& buffer) {
  Guard([&] {
    TZNTValues row;
    // The buffer is reloaded from the stored row as the edit begins, so the edit starts from the
    // row's present values; the second argument here is true, unlike the re-read in ReadCurrent.
    cursor_->GetCurrentRow(row, true);
    LoadBuffer(row, buffer);
  });
}

void TZNTDataSet::InternalPost(TRecordBuffer& buffer) {
  // The framework's own post step runs before anything reaches the cursor.
  fyn::TDataSet::InternalPost(buffer);
  Guard([&] {
    TZNTValues row = cursor_->InitializeRow();
    if (State() == fyn::TDataSetState::Insert) {
      StoreBuffer(buffer, row);
      cursor_->InsertRow(row);
    } else {
      // An update starts from the stored row so that columns with no field (column 0 and hidden
      // columns) keep their stored values; the buffer only overwrites mapped columns. Nulls are
      // copied by SetNull because Assign is only called on non-null values.
      const TZNTValues& stored = cursor_->CurrentRow().values;
      for (size_t i = 0; i < stored.Count() && i < row.Count(); ++i) {
        if (stored[i].IsNull())
          row[i].SetNull();
        else
          row[i].Assign(stored[i]);
      }
      StoreBuffer(buffer, row);
      cursor_->UpdateRow(row);
    }
  });
  // An insert or update may leave the cursor on another row, so position_ and the record number
  // are rebuilt.
  CursorMoved();
}

void TZNTDataSet::InternalDelete() {
  Guard([&] { cursor_->DeleteRow(); });
  CursorMoved();
}

void TZNTDataSet::InternalCancel() {
  // Only an edit has row state at the cursor to undo; an insert has not reached the cursor before
  // its post.
  if (State() != fyn::TDataSetState::Edit || !cursor_) return;
  Guard([&] { cursor_->CancelRow(); });
}

void TZNTDataSet::InternalRefresh() {
  Guard([&] { cursor_->Refresh(); });
}

int TZNTDataSet::GetRecordCount() const {
  return static_cast<int>(Guard([&] { return cursor_->RowCount(); }));
}

// Record numbers are 1-based, so 0 or less is rejected without touching the cursor; a failed seek
// rebuilds position_, since the cursor may have moved.
bool TZNTDataSet::InternalSetRecNo(int rec_no) {
  if (rec_no < 1) return false;
  if (!Guard([&] { return cursor_->SetToSequence(static_cast<uint32_t>(rec_no)); })) {
    CursorMoved();
    return false;
  }
  position_ = TPosition::Row;
  sequence_ = rec_no;
  return true;
}

// Uses the cursor's index search where it can; it falls back to the framework's row-by-row walk
// without indexes, with a record callback in force, or when a key field is calculated.
bool TZNTDataSet::LocateRecord(const std::vector<TField*>& key_fields,
                               const std::vector<TVariant>& values, fyn::TLocateOptions options,
                               bool sync_cursor, TRecordBuffer& buffer) {
  // The record callback decides visibility row by row: only a walk over the
  // visible rows honours it.
  if (indexed_ == nullptr || (OnFilterRecord() && FilterActive()))
    return fyn::TDataSet::LocateRecord(key_fields, values, options, sync_cursor, buffer);
  for (TField* f : key_fields)
    if (f->FieldNo() <= 0)  // a calculated field: only a walk can compare it
      return fyn::TDataSet::LocateRecord(key_fields, values, options, sync_cursor, buffer);
  return Guard([&] {
    const TZNTBaseTable& table = indexed_->Table().Table();
    std::vector<std::string> columns;
    for (TField* f : key_fields)
      columns.push_back(
          table.columns.At(static_cast<int>(columns_[static_cast<size_t>(f->FieldNo() - 1)])).Name());
    TZNTValues keys = TypedValues(table, columns, values);
    TZNTValues here;
    const TPosition was = position_;
    const int was_sequence = sequence_;
    // Without sync the cursor's row, position and record number are saved and restored, so the
    // buffer is filled but the dataset stays where it was.
    if (!sync_cursor && was == TPosition::Row && cursor_->CurrentRow().row_number != 0)
      here = indexed_->Bookmark();
    const bool found = indexed_->Locate(columns, keys, options.case_insensitive, options.partial_key);
    if (found) {
      position_ = TPosition::Row;
      sequence_ = -1;
      ReadCurrent(buffer, false);
    }
    if (!sync_cursor) {
      if (!here.Empty()) indexed_->SetToBookmark(here);
      position_ = was;
      sequence_ = was_sequence;
    }
    return found;
  });
}

// The filter text is compiled again only when the text or its options changed since the last
// compile. Blank text leaves no compiled filter (handle -1). Activation and the record callback
// are refreshed on every call.
void TZNTDataSet::ApplyFilter() {
  Guard([&] {
    const fyn::TFilterOptions options = FilterOptions();
    const bool same_options = options.case_insensitive == filter_options_.case_insensitive &&
                              options.no_partial_compare == filter_options_.no_partial_compare;
    if (!filter_made_ || Filter() != filter_text_ || !same_options) {
      // The new filter is made before the old one goes: a text that does not
      // compile leaves the old one in place.
      int handle = -1;
      if (!Blank(Filter())) {
        TZNTFilterOptions o;
        o.case_insensitive = options.case_insensitive;
        o.no_partial_compare = options.no_partial_compare;
        handle = cursor_->CreateFilter(Filter(), o);
      }
      if (filter_handle_ >= 0) cursor_->DropFilter(filter_handle_);
      filter_handle_ = handle;
      filter_text_ = Filter();
      filter_options_ = options;
      filter_made_ = true;
    }
    UpdateFilterActivation();
  });
  InstallRecordFilter();
}

void TZNTDataSet::FindFilteringChanged() {
  landed_ = false;
  // The row number before activation is 0 when not on a row, so any row found afterwards counts as
  // a move.
  const uint32_t before = position_ == TPosition::Row ? cursor_->CurrentRow().row_number : 0;
  Guard([&] { UpdateFilterActivation(); });
  if (!FilterActive() || position_ != TPosition::Row || filter_handle_ < 0) return;
  // Activating the filter moved the cursor off a row it rejects onto the
  // next row it admits: that row is the next match, a step back goes before
  // it as it should.
  const uint32_t after = cursor_->CurrentRow().row_number;
  if (after == 0)
    position_ = TPosition::Eof;
  else if (after != before)
    landed_ = true;
}

// Handle -1 means there is no compiled filter to switch, only possibly a record callback.
void TZNTDataSet::UpdateFilterActivation() {
  if (filter_handle_ < 0) return;
  if (FilterActive())
    cursor_->ActivateFilter(filter_handle_);
  else
    cursor_->DeactivateFilter(filter_handle_);
}

// Without a handler the cursor's callback is removed. With one, the callback checks FilterActive
// and the handler on each row, so toggling the filter needs no reinstall, and each row is loaded
// into the scratch buffer so the handler sees it as fields.
void TZNTDataSet::InstallRecordFilter() {
  if (!OnFilterRecord()) {
    cursor_->SetRecordFilter(nullptr);
    return;
  }
  cursor_->SetRecordFilter([this](const TZNTValues& row) {
    if (!FilterActive() || !OnFilterRecord()) return true;
    LoadBuffer(row, *filter_buffer_);
    return FilterRecord(*filter_buffer_);
  });
}

std::unique_ptr<TZNTBlobStream> TZNTDataSet::CreateBlobStream(TField& field,
                                                              TZNTBlobStreamMode mode) {
  // Refuses fields of other datasets before building the stream.
  if (field.DataSet() != this) fyn::DatabaseErrorFmt("Field '%s' is not a field of this dataset", field.FieldName());
  return std::make_unique<TZNTBlobStream>(field, mode);
}

// Returns the text of the first broken invariant, its number naming the group, or an empty string
// when all hold; the base dataset's checks come first.
std::string TZNTDataSet::VerifyInvariants() const {
  if (std::string broken = fyn::TDataSet::VerifyInvariants(); !broken.empty()) return broken;
  if (Active() != (cursor_ != nullptr)) return "1: open exactly when a cursor is held";
  if (cursor_ && static_cast<int>(columns_.size()) != FieldDefs().Count())
    return "1: one column per field definition";
  if (!cursor_ && filter_handle_ >= 0) return "2: a filter handle without a cursor";
  if (cursor_ && filter_handle_ >= 0) {
    auto* local = dynamic_cast<TZNTLocalCursor*>(cursor_.get());
    if (local && local->Filter(filter_handle_).Active() != FilterActive())
      return "2: the cursor's filter is active exactly when the filter is in force";
  }
  if (cursor_ && position_ == TPosition::Row && cursor_->CurrentRow().row_number == 0)
    return "3: on a row only when the cursor stands on one";
  return {};
}

// ---------------------------------------------------------------------------
// TZNTDBDataSet

TZNTDBDataSet::~TZNTDBDataSet() {
  // Closing releases the cursor before the database it belongs to is given back.
  try {
    Close();
  } catch (...) {
    // A destructor cannot pass it on; the engine logged what failed.
  }
  ReleaseDatabase();
}

// Only settable while closed; DatabaseSettingsChanged lets subclasses drop state bound to the old
// database.
void TZNTDBDataSet::SetDatabaseName(std::string_view name) {
  if (name == database_name_) return;
  CheckInactive();
  database_name_.assign(name);
  DatabaseSettingsChanged();
}

void TZNTDBDataSet::SetSessionName(std::string_view name) {
  if (name == session_name_) return;
  CheckInactive();
  session_name_.assign(name);
  DatabaseSettingsChanged();
}

// Returns the database already held even when `name` asks for another one, so a switch must
// release first; an empty name means the dataset's database name. Registering in the database's
// list is what lets the database reach this dataset when it closes.
TZNTDatabase& TZNTDBDataSet::AcquireDatabase(std::string_view name) {
  if (database_ != nullptr) return *database_;
  TZNTSession& session = TZNTSession::Find(session_name_);
  const std::string wanted(name.empty() ? std::string_view(database_name_) : name);
  TZNTDatabase& db = Guard([&]() -> TZNTDatabase& { return session.OpenDatabase(wanted); });
  database_ = &db;
  db.datasets_.push_back(this);
  return db;
}

void TZNTDBDataSet::ReleaseDatabase() noexcept {
  TZNTDatabase* db = database_;
  if (db == nullptr) return;
  // The pointer is cleared first, so a second call during the release returns at once.
  database_ = nullptr;
  auto& list = db->datasets_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // A database already closing is not asked to close again by its own datasets.
  if (db->closing_) return;  // the component is closing anyway
  try {
    if (TZNTSession* session = db->Session()) session->CloseDatabase(*db);
  } catch (...) {
    // Giving a use back cannot be refused; a failure to close is the
    // database's to report when it is next used.
  }
}

// Fails unless a database is held.
TZNTLocalDatabaseManager& TZNTDBDataSet::DatabaseManager() const {
  if (database_ == nullptr) throw fyn::EDatabaseError("Cannot perform this operation on a closed database");
  return static_cast<TZNTLocalDatabaseManager&>(database_->DatabaseManager());
}

void TZNTDBDataSet::DatabaseClosing() noexcept {
  try {
    Close();
  } catch (...) {
    // The database closes regardless; its close is what the caller asked for.
  }
  ReleaseDatabase();
}

// ---------------------------------------------------------------------------
// TZNTTable

// Follows the master dataset's current row.
class TZNTTable::TMasterLink : public fyn::TDataLink {
 public:
  // Only record changes with no field named reach MasterChanged; edits to a single master field
  // are ignored until the record itself changes.
  explicit TMasterLink(TZNTTable& detail) : detail_(detail) {}

 protected:
  void ActiveChanged() override { detail_.MasterChanged(); }
  void RecordChanged(TField* field) override {
    if (field == nullptr) detail_.MasterChanged();
  }

 private:
  TZNTTable& detail_;
};

TZNTTable::TZNTTable() = default;

TZNTTable::~TZNTTable() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot pass it on; the engine logged what failed.
  }
}

void TZNTTable::SetTableName(std::string_view name) {
  if (name == table_name_) return;
  CheckInactive();
  table_name_.assign(name);
  // The index definitions read for the old table no longer apply.
  index_defs_.MarkStale();
}

void TZNTTable::SetExclusive(bool value) {
  if (value == exclusive_) return;
  CheckInactive();
  exclusive_ = value;
}

// CreateCursor replaces this with the cursor's own flag, so a table the engine opens read-only
// stays read-only whatever was asked.
void TZNTTable::SetReadOnly(bool value) {
  if (value == read_only_) return;
  CheckInactive();
  read_only_ = value;
}

bool TZNTTable::CanModify() const { return !read_only_ && TZNTDataSet::CanModify(); }

namespace {

// The position of the index `name` or, when it is empty, of the index whose
// columns are `fields`; with neither, the primary key's (physical order for a
// table without one).
int IndexFor(const TZNTIndexedLocalCursor& cursor, const std::string& name,
             const std::string& fields) {
  // A given name wins over a field list. A field list matches an index that is not a text index,
  // has the same number of columns and has the same names in the same order, compared with
  // ZNTSameText, so (a, b) matches neither (b, a) nor (a, b, c). A miss with either a name or a
  // field list is an error, and with neither the first primary index is used, or -1 (physical
  // order) when there is none.
  const std::vector<TZNTTableIndexSpec>& specs = cursor.Table().IndexSpecs();
  if (!name.empty()) {
    const int index = cursor.IndexNamed(name);
    if (index < 0) fyn::DatabaseErrorFmt("Index '%s' not found", name);
    return index;
  }
  if (!fields.empty()) {
    const std::vector<std::string> wanted = fyn::SplitFieldNames(fields);
    for (size_t i = 0; i < specs.size(); ++i) {
      if (specs[i].IsText() || specs[i].columns.size() != wanted.size()) continue;
      bool same = true;
      for (size_t k = 0; k < wanted.size() && same; ++k)
        same = ZNTSameText(specs[i].columns[k].name, wanted[k]);
      if (same) return static_cast<int>(i);
    }
    fyn::DatabaseErrorFmt("No index for fields '%s'", fields);
  }
  for (size_t i = 0; i < specs.size(); ++i)
    if (specs[i].kind == 1) return static_cast<int>(i);
  return -1;
}

std::string JoinNames(const std::vector<std::string>& names) {
  // Joins with ';' and no trailing separator; an empty list gives an empty string.
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ';';
    out += n;
  }
  return out;
}

}  // namespace

// Returns the table name to open and leaves the right database held. For "sales.orders", the full
// name is kept when "sales" is a schema of the own database; otherwise the database "sales" is
// taken and "orders" returned.
std::string TZNTTable::AcquireTableDatabase() {
  if (table_name_.empty()) throw fyn::EDatabaseError(kMissingTableName);
  AcquireDatabase();
  const size_t dot = table_name_.find('.');
  if (dot == std::string::npos) return table_name_;
  // "X.Table": X is a schema of the dataset's own database ("Information")
  // or the name of another database.
  const std::string prefix = table_name_.substr(0, dot);
  if (ZNTSameText(prefix, kZNTInformationSchemaName)) return table_name_;
  TZNTLocalDatabaseManager& own = DatabaseManager();
  // The catalog is read between BeginMetadataRead and EndMetadataRead, which bracket the schema
  // lookup.
  own.BeginMetadataRead();
  const bool schema = own.Catalog().schemas.Find(prefix) != nullptr;
  own.EndMetadataRead();
  if (schema) return table_name_;
  // AcquireDatabase returns the database already held, so the own database must be given back
  // before another can be taken.
  ReleaseDatabase();
  AcquireDatabase(prefix);
  return table_name_.substr(dot + 1);
}

std::unique_ptr<TZNTCursor> TZNTTable::CreateCursor() {
  const std::string name = AcquireTableDatabase();
  TZNTLocalDatabaseManager& mgr = DatabaseManager();
  // The table is opened before the cursor; if the cursor cannot be built, the table is closed
  // again so it is not left open.
  TZNTTableManager& table = mgr.OpenTable(name, exclusive_);
  std::unique_ptr<TZNTIndexedLocalCursor> cursor;
  try {
    auto* session = static_cast<TZNTLocalSessionManager*>(Database()->Session()->Manager());
    cursor = std::make_unique<TZNTIndexedLocalCursor>(table, table_name_, read_only_, session);
  } catch (...) {
    mgr.CloseTable(table);
    throw fyn::EDatabaseError(kTableHandle);
  }
  table_database_ = &mgr;
  table_ = &table;
  // From here read_only_ reflects what the engine granted, which CanModify consults.
  read_only_ = cursor->ReadOnly();
  const int index = IndexFor(*cursor, index_name_, index_field_names_);
  // The index is chosen from the stored name or fields as the cursor opens, and is set only when
  // it differs from the cursor's default.
  if (index != cursor->ActiveIndex()) cursor->SetActiveIndex(index);
  return cursor;
}

void TZNTTable::DestroyCursor() noexcept {
  // The cursor goes first, then the table it reads, then the database holding both.
  TZNTDataSet::DestroyCursor();
  if (table_ != nullptr) {
    try {
      table_database_->CloseTable(*table_);
    } catch (...) {
      // Logged by the database manager; the table is closed regardless.
    }
  }
  table_ = nullptr;
  table_database_ = nullptr;
  ReleaseDatabase();
}

void TZNTTable::InternalOpen() {
  TZNTDataSet::InternalOpen();
  // table_ was set by CreateCursor inside the base open, so it is valid here.
  RefreshIndexDefs(*table_);
  ResetKeyBuffers();
  range_applied_ = false;
  master_values_.clear();
  // A detail table opening under an active master starts inside the master's range.
  if (master_link_ && master_link_->Active()) ApplyMasterRange();
}

void TZNTTable::RefreshIndexDefs(TZNTTableManager& table) {
  std::vector<fyn::TIndexDef> defs;
  for (const TZNTTableIndexSpec& index_def : table.IndexSpecs()) {
    fyn::TIndexDef d;
    d.name = index_def.name;
    // Index kind 1 is reported as primary and kind 3 as unique, the same kind IndexFor takes as
    // primary.
    d.primary = index_def.kind == 1;
    d.unique = index_def.kind == 3;
    std::vector<std::string> fields, desc;
    for (const TZNTTableKeyColumn& c : index_def.columns) {
      fields.push_back(c.name);
      if (c.descending) desc.push_back(c.name);
    }
    d.fields = JoinNames(fields);
    d.desc_fields = JoinNames(desc);
    defs.push_back(std::move(d));
  }
  index_defs_.Assign(std::move(defs));
}

// When open, definitions come from the open table. When closed, the table is opened just long
// enough to read them, and the database is given back whether this succeeds or fails.
void TZNTTable::UpdateIndexDefs() {
  if (table_ != nullptr) {
    RefreshIndexDefs(*table_);
    return;
  }
  if (table_name_.empty()) throw fyn::EDatabaseError(kMissingTableName);
  // A closed table's files are opened for the moment it takes to read its
  // indexes; the dataset itself stays closed.
  try {
    const std::string name = AcquireTableDatabase();
    TZNTLocalDatabaseManager& mgr = DatabaseManager();
    TZNTTableManager& table = Guard([&]() -> TZNTTableManager& { return mgr.OpenTable(name); });
    RefreshIndexDefs(table);
    Guard([&] { mgr.CloseTable(table); });
  } catch (...) {
    ReleaseDatabase();
    throw;
  }
  ReleaseDatabase();
}

// An index name and index field names exclude each other: setting one clears the other, and the
// early return applies only when nothing would change.
void TZNTTable::SetIndexName(std::string_view name) {
  if (name == index_name_ && index_field_names_.empty()) return;
  SwitchIndex(std::string(name), {});
}

void TZNTTable::SetIndexFieldNames(std::string_view names) {
  if (names == index_field_names_ && index_name_.empty()) return;
  SwitchIndex({}, std::string(names));
}

// While closed the choice is only stored for the next open. While open, the index is resolved
// before anything moves, so an unknown index fails with the dataset untouched. The bookmark is
// taken under the old order and the cursor put on it, so the switch keeps the record.
void TZNTTable::SwitchIndex(const std::string& name, const std::string& fields) {
  if (!Active()) {
    index_name_ = name;
    index_field_names_ = fields;
    return;
  }
  CheckBrowseMode();
  const int index = IndexFor(*IndexedCursor(), name, fields);
  const TBookmark here = GetBookmark();
  // The cursor must stand on the active record for the switch to keep it.
  if (!here.empty()) InternalGotoBookmark(here);
  Guard([&] { IndexedCursor()->SetActiveIndex(index); });
  index_name_ = name;
  index_field_names_ = fields;
  // Ranges, key buffers and master values all belong to the old index, so they are reset.
  range_applied_ = false;
  ResetKeyBuffers();
  master_values_.clear();
  if (master_link_ && master_link_->Active()) {
    ApplyMasterRange();
    First();
    return;
  }
  CursorMoved();
  // If the switch left the cursor off a row, the dataset starts again from the first record.
  if (here.empty() || IndexedCursor()->CurrentRow().row_number == 0) {
    First();
    return;
  }
  if (BeforeScroll) BeforeScroll(*this);
  ResyncToCursor();
  if (AfterScroll) AfterScroll(*this);
  ZNT_CHECK_INVARIANTS(CheckInvariants());
}

// Returns the fields of the active index's columns in key order; a column without a field is an
// error, since key values travel through fields.
std::vector<TField*> TZNTTable::KeyFields() const {
  const TZNTIndexedLocalCursor* cursor = IndexedCursor();
  if (cursor == nullptr || cursor->ActiveIndex() < 0)
    throw fyn::EDatabaseError("There is no active index");
  const TZNTTableIndexSpec& index_def =
      cursor->Table().IndexSpecs()[static_cast<size_t>(cursor->ActiveIndex())];
  std::vector<TField*> fields;
  for (const TZNTTableKeyColumn& c : index_def.columns) {
    TField* f = FindField(c.name);
    if (f == nullptr) fyn::DatabaseErrorFmt(kIndexField, c.name);
    fields.push_back(f);
  }
  return fields;
}

void TZNTTable::ResetKeyBuffers() {
  for (TKeyBuffer& k : keys_) {
    k.buffer.values.clear();
    k.written.clear();
  }
}

// Clears the chosen key buffer, or also keeps it when asked to keep it but its size no longer fits
// the active index's key count. key_editing_ tells SetFieldData which buffer's written flags to
// mark.
void TZNTTable::BeginKey(TKeyIndex which, bool clear) {
  CheckBrowseMode();
  const size_t n = KeyFields().size();
  TKeyBuffer& k = keys_[which];
  if (clear || k.written.size() != n) {
    k.buffer.values.assign(SlotCount(), {});
    k.written.assign(n, false);
  }
  key_editing_ = which;
  BeginKeyEdit(k.buffer);
}

void TZNTTable::SetKey() { BeginKey(kSearch, true); }
void TZNTTable::EditKey() { BeginKey(kSearch, false); }
void TZNTTable::SetRangeStart() { BeginKey(kRangeStart, true); }
void TZNTTable::SetRangeEnd() { BeginKey(kRangeEnd, true); }
void TZNTTable::EditRangeStart() { BeginKey(kRangeStart, false); }
void TZNTTable::EditRangeEnd() { BeginKey(kRangeEnd, false); }

// In SetKey state only key fields take values, and each one set is marked written at its key
// position.
void TZNTTable::SetFieldData(TField& field, const TVariant& value) {
  if (State() != fyn::TDataSetState::SetKey) {
    TZNTDataSet::SetFieldData(field, value);
    return;
  }
  const std::vector<TField*> keys = KeyFields();
  const auto it = std::find(keys.begin(), keys.end(), &field);
  if (it == keys.end()) fyn::DatabaseErrorFmt(kIndexField, field.FieldName());
  TZNTDataSet::SetFieldData(field, value);
  TKeyBuffer& k = keys_[key_editing_];
  const size_t pos = static_cast<size_t>(it - keys.begin());
  if (pos < k.written.size()) k.written[pos] = true;
}

// The key length is key_field_count_ when that is 0 or more, capped at the key count. Otherwise it
// is the run of leading written fields, so written flags true, false, true give a key of 1 value.
// Values take the index column types.
TZNTValues TZNTTable::KeyValues(TKeyIndex which) const {
  const std::vector<TField*> keys = KeyFields();
  const TKeyBuffer& k = keys_[which];
  size_t count = 0;
  if (key_field_count_ >= 0) {
    count = std::min(keys.size(), static_cast<size_t>(key_field_count_));
  } else {
    while (count < k.written.size() && k.written[count]) ++count;
  }
  const TZNTTableIndexSpec& index_def =
      IndexedCursor()->Table().IndexSpecs()[static_cast<size_t>(IndexedCursor()->ActiveIndex())];
  TZNTValues out;
  for (size_t i = 0; i < count; ++i) {
    TZNTValue& v = out.AddContained(index_def.columns[i].type, TZNTValueKind::Value, index_def.columns[i].name);
    const int slot = keys[i]->FieldNo() - 1;
    ZNTAssignVariant(v, slot >= 0 && slot < static_cast<int>(k.buffer.values.size())
                            ? k.buffer.values[static_cast<size_t>(slot)]
                            : TVariant{});
  }
  return out;
}

// Assigns through the fields, so the written flags follow and the key length equals the number of
// values given. On success the key edit stays open for GotoKey or ApplyRange to end; on failure it
// is ended so the dataset does not stay in SetKey state.
void TZNTTable::AssignKey(TKeyIndex which, const std::vector<TVariant>& values) {
  BeginKey(which, true);
  try {
    const std::vector<TField*> keys = KeyFields();
    if (values.size() > keys.size()) throw fyn::EDatabaseError(kFieldIndexRange);
    for (size_t i = 0; i < values.size(); ++i) keys[i]->SetValue(values[i]);
  } catch (...) {
    EndKeyEdit();
    throw;
  }
}

// Ends any key edit, searches with the search buffer and resynchronizes the dataset.
bool TZNTTable::SearchKey(bool nearest) {
  CheckActive();
  EndKeyEdit();
  CheckBrowseMode();
  TZNTValues key = Guard([&] { return KeyValues(kSearch); });
  if (BeforeScroll) BeforeScroll(*this);
  const bool found = Guard([&] { return IndexedCursor()->FindKey(key, nearest, false); });
  if (!found && !nearest) {
    // Not found: the dataset stays where it was, but the cursor moved, and
    // what this class knows of the cursor's place must follow it.
    CursorMoved();
    CursorPosChanged();
    return false;
  }
  CursorMoved();
  // A nearest search past the last key leaves the cursor off any row, so the dataset goes to the
  // last record instead.
  if (IndexedCursor()->CurrentRow().row_number == 0) {
    Last();
    return found;
  }
  ResyncToCursor();
  if (AfterScroll) AfterScroll(*this);
  ZNT_CHECK_INVARIANTS(CheckInvariants());
  return found;
}

bool TZNTTable::GotoKey() { return SearchKey(false); }
void TZNTTable::GotoNearest() { SearchKey(true); }

bool TZNTTable::FindKey(const std::vector<TVariant>& values) {
  AssignKey(kSearch, values);
  return GotoKey();
}

void TZNTTable::FindNearest(const std::vector<TVariant>& values) {
  AssignKey(kSearch, values);
  GotoNearest();
}

void TZNTTable::ApplyRange() {
  CheckActive();
  EndKeyEdit();
  CheckBrowseMode();
  Guard([&] {
    TZNTValues start = KeyValues(kRangeStart);
    TZNTValues end = KeyValues(kRangeEnd);
    // Both ends use the keys as written; the dataset then restarts at the first row inside the
    // range.
    IndexedCursor()->SetRange(start, end);
  });
  range_applied_ = true;
  First();
}

void TZNTTable::CancelRange() {
  CheckActive();
  EndKeyEdit();
  CheckBrowseMode();
  // As in SwitchIndex, the cursor is put on the active record so the record survives the range
  // change.
  const TBookmark here = GetBookmark();
  if (!here.empty()) InternalGotoBookmark(here);
  Guard([&] { IndexedCursor()->CancelRange(); });
  range_applied_ = false;
  // Clearing the master values makes the next master change set its range again.
  master_values_.clear();
  CursorMoved();
  if (IndexedCursor()->CurrentRow().row_number == 0) {
    First();
    return;
  }
  if (BeforeScroll) BeforeScroll(*this);
  ResyncToCursor();
  if (AfterScroll) AfterScroll(*this);
  ZNT_CHECK_INVARIANTS(CheckInvariants());
}

void TZNTTable::SetRange(const std::vector<TVariant>& start, const std::vector<TVariant>& end) {
  AssignKey(kRangeStart, start);
  // BeginKey opens a key edit each time, so the start edit is ended before the end edit begins.
  EndKeyEdit();
  AssignKey(kRangeEnd, end);
  ApplyRange();
}

fyn::TDataSource* TZNTTable::MasterSource() const noexcept {
  return master_link_ ? master_link_->DataSource() : nullptr;
}

void TZNTTable::SetMasterSource(fyn::TDataSource* source) {
  if (source == MasterSource()) return;
  // Refuses a source that would make the link circular.
  if (source != nullptr && IsLinkedTo(source)) throw fyn::EDatabaseError(kCircularLinks);
  if (!master_link_) master_link_ = std::make_unique<TMasterLink>(*this);
  master_values_.clear();
  master_link_->SetDataSource(source);
  // Removing the master ends any range in force, the master's range included.
  if (source == nullptr && Active() && range_applied_) CancelRange();
}

void TZNTTable::SetMasterFields(std::string_view fields) {
  if (fields == master_fields_) return;
  master_fields_.assign(fields);
  master_values_.clear();
  MasterChanged();
}

// Gives one value per master field name, each empty when the master is closed or empty; no master
// field names give an empty list, which ApplyMasterRange takes as "no range".
std::vector<TVariant> TZNTTable::MasterValues() const {
  std::vector<TVariant> values;
  fyn::TDataSet* master = master_link_ ? master_link_->DataSet() : nullptr;
  for (const std::string& name : fyn::SplitFieldNames(master_fields_)) {
    if (master != nullptr && master->Active() && !master->IsEmpty())
      values.emplace_back(master->FieldByName(name).Value());
    else
      values.emplace_back();
  }
  return values;
}

// Returns true only when a new range was set; it does nothing when the same master values are
// already applied.
bool TZNTTable::ApplyMasterRange() {
  std::vector<TVariant> values = MasterValues();
  if (values.empty()) return false;
  if (range_applied_ && values == master_values_) return false;
  // Fields may not be bound yet (the table is opening): the index says
  // which columns the values go to.
  if (IndexedCursor()->ActiveIndex() < 0) throw fyn::EDatabaseError("There is no active index");
  const TZNTTableIndexSpec& index_def =
      IndexedCursor()->Table().IndexSpecs()[static_cast<size_t>(IndexedCursor()->ActiveIndex())];
  if (values.size() > index_def.columns.size()) throw fyn::EDatabaseError(kFieldIndexRange);
  Guard([&] {
    TZNTValues start, end;
    for (size_t i = 0; i < values.size(); ++i) {
      // Start and end get the same values, so the range is an equality on the leading index
      // columns: a master value 42 gives the range 42 to 42 on the first key column.
      for (TZNTValues* side : {&start, &end}) {
        TZNTValue& v = side->AddContained(index_def.columns[i].type);
        ZNTAssignVariant(v, values[i]);
      }
    }
    IndexedCursor()->SetRange(start, end);
  });
  range_applied_ = true;
  master_values_ = std::move(values);
  return true;
}

void TZNTTable::MasterChanged() {
  if (!Active() || !master_link_ || master_link_->DataSource() == nullptr) return;
  // A pending edit, insert or key edit is finished before the range under it changes.
  if (State() == fyn::TDataSetState::Edit || State() == fyn::TDataSetState::Insert ||
      State() == fyn::TDataSetState::SetKey)
    CheckBrowseMode();
  if (ApplyMasterRange()) First();
}

// New detail records get the master's values in their key fields, paired by position (the first
// master field goes to the first key field) and converted to each field's type.
void TZNTTable::InternalInitRecord(TRecordBuffer& buffer) {
  TZNTDataSet::InternalInitRecord(buffer);
  if (!master_link_ || !master_link_->Active()) return;
  const std::vector<TVariant> values = MasterValues();
  const std::vector<TField*> keys = KeyFields();
  for (size_t i = 0; i < values.size() && i < keys.size(); ++i) {
    const int slot = keys[i]->FieldNo() - 1;
    if (slot >= 0 && slot < static_cast<int>(buffer.values.size()))
      buffer.values[static_cast<size_t>(slot)] = keys[i]->Convert(values[i]);
  }
}

// ---------------------------------------------------------------------------
// TZNTQuery

TZNTQuery::TZNTQuery() {
  // Before the SQL text changes, the query closes and unprepares; after it changes, the text is
  // parsed again.
  sql_.OnChanging = [this] { SQLChanging(); };
  sql_.OnChange = [this] { SQLChanged(); };
}

TZNTQuery::~TZNTQuery() {
  // The hooks are cleared first so that no SQL events reach a query being destroyed; the statement
  // goes before the database holding it.
  sql_.OnChanging = nullptr;
  sql_.OnChange = nullptr;
  try {
    Close();
  } catch (...) {
    // A destructor cannot pass it on; the engine logged what failed.
  }
  statement_.reset();
  ReleaseDatabase();
}

void TZNTQuery::SQLChanging() {
  Close();
  UnPrepare();
}

void TZNTQuery::SQLChanged() {
  // Lines joined by CR LF without one after the last, so that an error at
  // the end of the statement is reported on its last line.
  std::string text = sql_.Text();
  // Drops the final two characters, the CR LF after the last line.
  if (text.size() >= 2) text.resize(text.size() - 2);
  if (!param_check_) {
    text_ = text;
    return;
  }
  std::vector<std::string> names;
  // The named parameters are replaced in the text and their names collected; the new list takes
  // values from the old one before replacing it.
  text_ = SubstituteNamedParameters(text, names);
  fyn::TParams fresh;
  for (const std::string& name : names) fresh.Add(name);
  fresh.AssignValues(params_);
  params_ = std::move(fresh);
}

void TZNTQuery::SetRequestSensitive(bool value) {
  if (value == request_sensitive_) return;
  CheckInactive();
  request_sensitive_ = value;
}

void TZNTQuery::SetConstrained(bool value) {
  if (value == constrained_) return;
  CheckInactive();
  constrained_ = value;
}

void TZNTQuery::SetReadOnly(bool value) {
  if (value == read_only_) return;
  CheckInactive();
  read_only_ = value;
}

bool TZNTQuery::CanModify() const {
  // The result cursor's own read-only flag, recorded by Run, also forbids changes.
  return !read_only_ && !result_read_only_ && TZNTDataSet::CanModify();
}

void TZNTQuery::SetDataSource(fyn::TDataSource* source) {
  if (source == data_source_) return;
  if (source != nullptr && IsLinkedTo(source)) throw fyn::EDatabaseError(kCircularLinks);
  data_source_ = source;
}

// False while unprepared, and for any statement that is not a local select.
bool TZNTQuery::IsSelect() const noexcept {
  auto* local = dynamic_cast<TZNTLocalStatementManager*>(statement_.get());
  return local != nullptr && local->Kind() == TZNTStatementKind::Select;
}

// Does nothing once prepared, and blank text fails before any handler or database is touched. A
// database taken for a failed prepare is given back. Parameter types are filled by position, and
// only where the caller left them Unknown.
void TZNTQuery::Prepare() {
  if (statement_) return;
  if (Blank(text_)) throw fyn::EDatabaseError(kNoSQL);
  if (BeforePrepare) BeforePrepare(*this);
  AcquireDatabase();
  try {
    statement_ = Guard([&] { return DatabaseManager().PrepareStatement(text_); });
  } catch (...) {
    ReleaseDatabase();
    throw;
  }
  TZNTValues& types = statement_->Params();
  for (int i = 0; i < params_.Count() && static_cast<size_t>(i) < types.Count(); ++i) {
    if (params_[i].DataType() == TFieldType::Unknown)
      params_[i].SetDataType(ZNTFieldTypeOf(types[static_cast<size_t>(i)].DataType(), false));
  }
  if (AfterPrepare) AfterPrepare(*this);
}

// Only allowed while closed; the database taken by Prepare is given back with the statement.
void TZNTQuery::UnPrepare() {
  if (!statement_) return;
  CheckInactive();
  if (BeforeUnPrepare) BeforeUnPrepare(*this);
  statement_.reset();
  ReleaseDatabase();
  if (AfterUnPrepare) AfterUnPrepare(*this);
}

void TZNTQuery::DatabaseSettingsChanged() { UnPrepare(); }

void TZNTQuery::DatabaseClosing() noexcept {
  try {
    Close();
  } catch (...) {
    // The database closes regardless; its close is what the caller asked for.
  }
  try {
    // If Close failed, UnPrepare's closed check throws too; the statement is still dropped.
    UnPrepare();
  } catch (...) {
    // The statement goes with its database all the same.
    statement_.reset();
  }
  ReleaseDatabase();
}

// Fills only the parameters the caller has not bound, taking each from the source field of the
// same name.
void TZNTQuery::FillParamsFromSource() {
  fyn::TDataSet* source = data_source_ ? data_source_->DataSet() : nullptr;
  if (source == nullptr || !source->Active()) return;
  for (int i = 0; i < params_.Count(); ++i) {
    fyn::TParam& p = params_[i];
    if (p.Bound()) continue;
    if (TField* f = source->FindField(p.Name())) {
      p.SetValue(f->Value());
      // Leaving them unbound means the next run takes them from the source again.
      p.SetBound(false);  // taken from the source, not given by the caller
    }
  }
}

std::unique_ptr<TZNTCursor> TZNTQuery::Run() {
  // The options are copied into the statement on every run, since they may change between runs.
  TZNTStatementManager& st = *statement_;
  st.request_sensitive = request_sensitive_;
  st.constrained = constrained_;
  st.read_only_result = read_only_;
  st.plan_wanted = generate_plan_;
  // The handlers point at this query only for the duration of the call.
  struct TCallbacks {
    TZNTStatementManager& st;
    // Clears the handlers on any exit, a throwing Execute included, so the statement never keeps
    // lambdas that capture this query.
    ~TCallbacks() { st.callbacks = {}; }
  } reset{st};
  st.callbacks = {};
  if (OnProgress)
    st.callbacks.progress = [this](int percent) {
      // The progress handler may set go_on to false, and the statement receives that answer.
      bool go_on = true;
      OnProgress(*this, percent, go_on);
      return go_on;
    };
  if (OnStatusMessage)
    st.callbacks.status = [this](const std::string& text) { OnStatusMessage(*this, text); };
  if (OnLogMessage)
    st.callbacks.log = [this](const std::string& text) { OnLogMessage(*this, text); };
  return Guard([&] {
    TZNTValues& values = st.Params();
    // Parameters pair with statement values by position; extra ones on either side are ignored.
    const size_t count = std::min(static_cast<size_t>(params_.Count()), values.Count());
    st.output_params.assign(count, false);
    for (size_t i = 0; i < count; ++i) {
      fyn::TParam& p = params_[static_cast<int>(i)];
      if (p.ParamType() != fyn::TParamType::Output)
        ZNTAssignVariant(values[i], p.Value());
      else
        values[i].SetNull();
      st.output_params[i] = p.IsOutput();
    }
    st.Execute();
    for (size_t i = 0; i < count; ++i) {
      fyn::TParam& p = params_[static_cast<int>(i)];
      if (p.IsOutput()) p.SetValue(ZNTVariantOf(values[i], p.DataType()));
    }
    plan_ = st.PlanText();
    rows_affected_ = st.RowsAffected();
    // Execution time divided by 1000 gives seconds: 2500 becomes 2.5.
    execution_seconds_ = static_cast<double>(st.ExecutionTime()) / 1000.0;
    std::unique_ptr<TZNTCursor> cursor = static_cast<TZNTLocalStatementManager&>(st).TakeResult();
    // The cursor is null for statements without a result, and then the result does not count as
    // read-only.
    result_read_only_ = cursor != nullptr && cursor->ReadOnly();
    return cursor;
  });
}

std::unique_ptr<TZNTCursor> TZNTQuery::CreateCursor() {
  // A cursor handed over by ExecSQL is used once instead of running the statement again.
  if (pending_) return std::move(pending_);
  Prepare();
  // Checked before running: a statement that cannot open is not executed
  // for its side effects either.
  if (!IsSelect()) throw fyn::EDatabaseError(kNoResultSet);
  FillParamsFromSource();
  std::unique_ptr<TZNTCursor> cursor = Run();
  if (!cursor) throw fyn::EDatabaseError(kNoResultSet);
  return cursor;
}

// Runs any prepared statement. If it yields rows, the dataset opens on them through pending_,
// which is cleared if the open fails. The result is the affected row count.
int64_t TZNTQuery::ExecSQL() {
  CheckInactive();
  Prepare();
  FillParamsFromSource();
  std::unique_ptr<TZNTCursor> cursor = Run();
  if (cursor) {
    pending_ = std::move(cursor);
    try {
      Open();
    } catch (...) {
      pending_.reset();
      throw;
    }
  }
  return rows_affected_;
}

// ---------------------------------------------------------------------------
// TZNTBlobStream

TZNTBlobStream::TZNTBlobStream(TField& field, TZNTBlobStreamMode mode) : field_(field), mode_(mode) {
  // Only Blob and Memo fields have streams; writing also needs edit or insert state and a writable
  // field.
  if (field.DataType() != TFieldType::Blob && field.DataType() != TFieldType::Memo)
    fyn::DatabaseErrorFmt("Field '%s' is not a blob field", field.FieldName());
  fyn::TDataSet* ds = field.DataSet();
  if (ds == nullptr) fyn::DatabaseErrorFmt("Field '%s' has no dataset", field.FieldName());
  if (mode != TZNTBlobStreamMode::Read) {
    if (ds->State() != fyn::TDataSetState::Edit && ds->State() != fyn::TDataSetState::Insert)
      throw fyn::EDatabaseError(kNotEditing);
    if (field.ReadOnly()) fyn::DatabaseErrorFmt(kFieldReadOnly, field.FieldName());
  }
  if (mode == TZNTBlobStreamMode::Write) {
    // A write stream starts empty and counts as modified, so closing it without writing clears the
    // field's value.
    modified_ = true;  // writing starts from an empty value
  } else {
    data_ = field.AsString();
  }
}

// Writes back a modified value; a dataset that left edit state meanwhile cannot take it, and the
// value is dropped.
TZNTBlobStream::~TZNTBlobStream() {
  try {
    if (modified_) Commit();
  } catch (...) {
    // The writability was checked when the stream was made; a dataset that
    // left edit mode since has nothing left to take the value.
  }
}

size_t TZNTBlobStream::Read(void* buffer, size_t count) {
  // At or past the end nothing is read and 0 is returned.
  if (position_ >= data_.size()) return 0;
  const size_t n = std::min(count, data_.size() - position_);
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return n;
}

size_t TZNTBlobStream::Write(const void* buffer, size_t count) {
  if (mode_ == TZNTBlobStreamMode::Read) throw fyn::EDatabaseError(kNotEditing);
  // Writing past the end grows the buffer, and any gap is filled with zero bytes: size 3, position
  // 5 and 2 bytes written give size 7 with bytes 3 and 4 zero.
  if (position_ + count > data_.size()) data_.resize(position_ + count);
  std::memcpy(data_.data() + position_, buffer, count);
  position_ += count;
  modified_ = true;
  return count;
}

// Any origin other than Current and End counts from 0. Results below 0 are clamped to 0 and
// positions past the end are allowed: in a 10-byte value, End with -4 gives 6, and Current with
// -100 from 5 gives 0.
int64_t TZNTBlobStream::Seek(int64_t offset, fyn::TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == fyn::TSeekOrigin::Current) base = static_cast<int64_t>(position_);
  if (origin == fyn::TSeekOrigin::End) base = static_cast<int64_t>(data_.size());
  position_ = static_cast<size_t>(std::max<int64_t>(0, base + offset));
  return static_cast<int64_t>(position_);
}

void TZNTBlobStream::SetSize(int64_t size) {
  if (mode_ == TZNTBlobStreamMode::Read) throw fyn::EDatabaseError(kNotEditing);
  // A negative size gives an empty value; the position is left where it was, even past the new
  // end.
  data_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
  modified_ = true;
}

void TZNTBlobStream::Commit() {
  // The whole buffer becomes the field's value in one assignment.
  field_.SetValue(data_);
  modified_ = false;
}

}  // namespace znt
