/*
 * Implements the metadata layer of configuration and catalog objects and the manager that keeps
 * them in a file. Each object kind writes its fields through TZNTWriter and reads them back
 * through TZNTMetadataReader in one fixed order, and optional fields are gated by the file's
 * version. Collections re-read their members in place, matched by ID, so pointers held elsewhere
 * survive a reload. The two roots, TZNTConfig and TZNTCatalog, own the object tree, hand out IDs
 * and run validation and invariant checks over it. TZNTConfigObjectManager stores a root as a
 * header (enciphered when encrypted), a body padded to 8 bytes and a CRC-32 trailer; it keeps a
 * copy file and mends a damaged file from it. Callers bracket access with BeginRead/EndRead or
 * BeginWrite then CommitWrite or CancelWrite, under optional lock hooks.
 */
#include "catalog/zntconfig.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <set>
#include <unordered_set>

#include <zlib.h>

#include "base/zntcommon.h"
#include "base/zntconsts.h"
#include "base/znterror.h"
#include "base/zntstring.h"
#include "sql/znttypefunc.h"

namespace znt {

namespace {


// Version thresholds of the optional fields.
constexpr int64_t kVersionGenerated = 10000;          // above: generated columns
// Compared with ">", so a file of exactly version 10200 has no triggers or migrators, and its
// collections are read as empty.
constexpr int64_t kVersionTriggersMigrators = 10200;  // above: triggers, migrators
constexpr int64_t kVersionEncryptedCatalog = 10600;   // above: encrypted catalogs
constexpr int64_t kVersionColumnFlags = 10700;        // from: the column's two last flags
// Compared with ">=", unlike the thresholds above: a file of exactly version 20000 already holds
// stores.
constexpr int64_t kVersionStores = 20000;             // from: stores

// Header offsets.
constexpr size_t kOffSignature = 0, kOffCharset = 16, kOffEncrypted = 20, kOffPassword = 21,
                 kOffCounter = 37, kOffReserved = 41, kOffBodyLength = 45;

// Rounds up to a multiple of 8, with a floor of 8. Large inputs are capped so that n + 7 cannot
// overflow. For example 13 gives 16, 0 and negatives give 8, and 4096 stays 4096.
int32_t RoundUp8(int64_t n) noexcept {
  if (n < 8) return 8;
  // INT32_MAX - 7 is 2147483640, itself a multiple of 8, so even the capped result keeps the
  // multiple-of-8 rule that Validate checks.
  if (n > INT32_MAX - 7) return INT32_MAX - 7;
  return static_cast<int32_t>((n + 7) / 8 * 8);
}

// Saturates instead of truncating. A huge int64 becomes INT32_MAX rather than wrapping to a
// negative value that the buffer setters would then raise to their minimum.
int32_t Clamp32(int64_t n) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

// Field order is code, subtype, size, data size (columns only), scale, collation. ReadType must
// consume exactly this order with the same withDataSize flag, or every field after it shifts.
void WriteType(TZNTWriter& w, const TZNTDataType& t, bool withDataSize, int32_t dataSize) {
  w.WriteInt32(static_cast<int32_t>(t.code));
  w.WriteInt32(t.subtype);
  w.WriteInt32(t.size);
  if (withDataSize) w.WriteInt32(dataSize);
  w.WriteInt32(t.scale);
  w.WriteInt32(static_cast<int32_t>(t.collation));
}

// Mirror of WriteType. The code, subtype and scale are range-checked before they are narrowed to
// the enum, uint8_t and int8_t, so a corrupt value fails the load instead of wrapping. Size and
// collation are taken as read.
TZNTDataType ReadType(TZNTMetadataReader& r, bool withDataSize, int32_t* dataSize) {
  TZNTDataType t;
  int32_t code = r.Int32();
  int32_t subtype = r.Int32();
  t.size = r.Int32();
  // When withDataSize is false no bytes are consumed, and the caller's dataSize, if given,
  // receives 0.
  int32_t size = withDataSize ? r.Int32() : 0;
  if (dataSize) *dataSize = size;
  int32_t scale = r.Int32();
  t.collation = static_cast<uint32_t>(r.Int32());
  if (code < 0 || code > static_cast<int32_t>(TZNTTypeCode::DayTimeInterval) || subtype < 0 ||
      subtype > 255 || scale < -128 || scale > 127)
    r.Fail();
  t.code = static_cast<TZNTTypeCode>(code);
  t.subtype = static_cast<uint8_t>(subtype);
  t.scale = static_cast<int8_t>(scale);
  return t;
}

// The table that owns a table part (column, index, constraint ...), or null.
const TZNTVirtualTable* OwningTable(const TZNTConfigObject& part) {
  // Starts at the part's owner and climbs, so an index column reaches its table through its index.
  // It gives null for a detached part or one under a routine, and then the Validate methods skip
  // their column-reference checks.
  for (TZNTConfigObject* o = part.Owner(); o; o = o->Owner()) {
    if (o->Kind() == TZNTObjectKind::BaseTable || o->Kind() == TZNTObjectKind::View)
      return static_cast<const TZNTVirtualTable*>(o);
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings and names

TZNTMetadataSettings TZNTMetadataSettings::For(std::string_view signature,
                                               std::string_view password) {
  // The default signature's digest is kept beside the configured one so that CheckHeader and
  // ReadImage accept files carrying either.
  TZNTMetadataSettings s;
  s.signatureDigest = TZNTDigest::Compute(signature);
  s.defaultSignatureDigest = TZNTDigest::Compute(kZNTDefaultSignature);
  s.passwordDigest = TZNTDigest::Compute(password);
  return s;
}

// A name must be non-empty and start with a letter. It may hold only letters, digits, spaces and
// hyphens, and must not end in a space. Temporary objects are exempt from the length limit. For
// example "Order Items" passes, while "2nd", "Name " and "a_b" fail.
bool IsValidObjectName(std::string_view name, bool temporary) {
  if (name.empty() || (!temporary && name.size() > kZNTMaxNameLength)) return false;
  if (!IsZNTLetter(static_cast<unsigned char>(name[0]))) return false;
  if (name.back() == ' ') return false;
  for (unsigned char c : name) {
    if (!IsZNTLetter(c) && !IsZNTDigit(c) && c != ' ' && c != '-') return false;
  }
  return true;
}

// Gives the word used in error messages. Both Role and UserRole read as "role". A value outside
// the listed cases falls through to "object".
std::string_view ObjectKindWord(TZNTObjectKind kind) noexcept {
  switch (kind) {
    case TZNTObjectKind::Configuration:
      return "configuration";
    case TZNTObjectKind::Catalog:
      return "catalog";
    case TZNTObjectKind::DataType:
      return "data type";
    case TZNTObjectKind::Collation:
      return "collation";
    case TZNTObjectKind::Module:
      return "module";
    case TZNTObjectKind::TextFilter:
      return "text filter";
    case TZNTObjectKind::WordGenerator:
      return "word generator";
    case TZNTObjectKind::Migrator:
      return "migrator";
    case TZNTObjectKind::Job:
      return "job";
    case TZNTObjectKind::User:
      return "user";
    case TZNTObjectKind::Role:
      return "role";
    case TZNTObjectKind::UserRole:
      return "role";
    case TZNTObjectKind::Privilege:
      return "privilege";
    case TZNTObjectKind::Database:
      return "database";
    case TZNTObjectKind::Store:
      return "store";
    case TZNTObjectKind::Schema:
      return "schema";
    case TZNTObjectKind::BaseTable:
      return "table";
    case TZNTObjectKind::View:
      return "view";
    case TZNTObjectKind::Procedure:
      return "procedure";
    case TZNTObjectKind::Function:
      return "function";
    case TZNTObjectKind::RoutineParam:
      return "parameter";
    case TZNTObjectKind::Column:
      return "column";
    case TZNTObjectKind::Index:
      return "index";
    case TZNTObjectKind::IndexColumn:
      return "index column";
    case TZNTObjectKind::Constraint:
      return "constraint";
    case TZNTObjectKind::ConstraintColumn:
      return "constraint column";
    case TZNTObjectKind::SourceConstraint:
      return "source constraint";
    case TZNTObjectKind::TargetTableColumn:
      return "target table column";
    case TZNTObjectKind::Trigger:
      return "trigger";
    case TZNTObjectKind::TriggerColumn:
      return "trigger column";
  }
  return "object";
}

// ---------------------------------------------------------------------------
// TZNTConfigObject

TZNTConfigObject::~TZNTConfigObject() = default;

// Only the two root kinds are unnamed; for them WriteCommon and ReadCommon skip the name and
// description strings.
bool TZNTConfigObject::IsNamed() const noexcept {
  return kind_ != TZNTObjectKind::Configuration && kind_ != TZNTObjectKind::Catalog;
}

// The name is validated first, so a rejected name raises and leaves both name_ and previousName_
// untouched.
void TZNTConfigObject::SetName(std::string_view name) {
  if (!IsValidObjectName(name, temporary_))
    RaiseZNTError(err::InvalidIdentifier, {KindWord(), name});
  // The outgoing name is kept in previousName_ before the new one is assigned.
  previousName_ = std::move(name_);
  name_.assign(name);
}

// Raises for system objects; RemoveObject calls it before detaching anything.
void TZNTConfigObject::CheckChangeable() const {
  if (system_) RaiseZNTError(err::SystemObject, {KindWord(), name_});
}

// Climbs to the topmost owner. A detached subtree whose top is not a configuration or catalog
// yields null instead of a wrong cast.
TZNTMetadataRoot* TZNTConfigObject::Root() const noexcept {
  const TZNTConfigObject* o = this;
  while (o->owner_) o = o->owner_;
  if (o->kind_ != TZNTObjectKind::Configuration && o->kind_ != TZNTObjectKind::Catalog)
    return nullptr;
  return static_cast<TZNTMetadataRoot*>(const_cast<TZNTConfigObject*>(o));
}

// The common part that begins every record: ID (4), then name and description for named kinds,
// then hidden and read-only. The ID must come first because collection Read peeks it to match
// existing objects.
void TZNTConfigObject::WriteCommon(TZNTWriter& w) const {
  w.WriteInt32(id_);
  if (IsNamed()) {
    w.WriteString(name_);
    w.WriteString(description_);
  }
  w.WriteBoolean(hidden_);
  w.WriteBoolean(readOnly_);
}

// Mirror of WriteCommon. previousName_ changes only when the stored name differs, so reloading an
// unchanged object keeps its earlier previous name. loaded_ marks the object as coming from the
// file, which is what ValidateTree checks IDs for.
void TZNTConfigObject::ReadCommon(TZNTMetadataReader& r) {
  id_ = r.Int32();
  if (IsNamed()) {
    std::string name = r.String();
    if (name != name_) previousName_ = std::move(name_);
    name_ = std::move(name);
    description_ = r.String();
  }
  hidden_ = r.Boolean();
  readOnly_ = r.Boolean();
  loaded_ = true;
}

void TZNTConfigObject::Write(TZNTWriter& w) const { WriteCommon(w); }
void TZNTConfigObject::Read(TZNTMetadataReader& r) { ReadCommon(r); }
// Leaf kinds have no nested collections; kinds with members override this.
void TZNTConfigObject::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>&) {}

// The default descends into every collection. Each collection checks its members' names and
// duplicates, then calls each member's Validate, so the whole subtree is covered recursively.
void TZNTConfigObject::Validate(TZNTMetadataReader& r) {
  ForEachCollection([&](TZNTConfigObjectsBase& c) { c.Validate(r); });
}

// ---------------------------------------------------------------------------
// Collections

TZNTConfigObjectsBase::~TZNTConfigObjectsBase() = default;

// Linear scan using ZNTSameText, the same comparison that AddObject and Validate use to reject
// duplicate names; returns the first match or null.
TZNTConfigObject* TZNTConfigObjectsBase::FindObject(std::string_view name) const noexcept {
  for (const auto& p : items_)
    if (ZNTSameText(p->Name(), name)) return p.get();
  return nullptr;
}

// Linear scan by ID; IDs are unique within a collection by CheckInvariants, so at most one can
// match.
TZNTConfigObject* TZNTConfigObjectsBase::FindObjectID(int32_t id) const noexcept {
  for (const auto& p : items_)
    if (p->ID() == id) return p.get();
  return nullptr;
}

// Matches by address, not by name or ID; returns -1 when the object is not a member.
int TZNTConfigObjectsBase::IndexOf(const TZNTConfigObject& object) const noexcept {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == &object) return static_cast<int>(i);
  return -1;
}

// Counts only members whose Stored() is true; Write puts this count first so Read knows how many
// records follow.
int TZNTConfigObjectsBase::StoredCount() const noexcept {
  int n = 0;
  for (const auto& p : items_) n += p->Stored() ? 1 : 0;
  return n;
}

// Returns the smallest positive number that no member uses. For example used {1, 2, 4} gives 3,
// and an empty collection gives 1. Zero and negative numbers never block a result.
int32_t TZNTConfigObjectsBase::LowestFreeNumber(
    const std::function<int32_t(const TZNTConfigObject&)>& number) const {
  std::set<int32_t> used;
  for (const auto& p : items_) used.insert(number(*p));
  int32_t n = 1;
  while (used.count(n)) ++n;
  return n;
}

// Preconditions: a non-null object with a non-zero ID and no owner. A duplicate name raises before
// ownership is taken, so the collection is unchanged. Duplicate IDs are not checked here.
TZNTConfigObject& TZNTConfigObjectsBase::AddObject(std::unique_ptr<TZNTConfigObject> object) {
  assert(object && object->ID() != 0 && object->owner_ == nullptr);
  if (FindObject(object->Name()))
    RaiseZNTError(err::AlreadyExists, {object->KindWord(), object->Name()});
  object->owner_ = &owner_;
  items_.push_back(std::move(object));
  return *items_.back();
}

// CheckChangeable runs before the erase, so removing a system object raises and leaves it in
// place. The caller receives ownership with the owner link cleared.
std::unique_ptr<TZNTConfigObject> TZNTConfigObjectsBase::RemoveObject(
    const TZNTConfigObject& object) {
  int i = IndexOf(object);
  assert(i >= 0);
  object.CheckChangeable();
  std::unique_ptr<TZNTConfigObject> p = std::move(items_[i]);
  items_.erase(items_.begin() + i);
  p->owner_ = nullptr;
  return p;
}

// The count of stored members, then each stored member's record; non-stored members are never
// written.
void TZNTConfigObjectsBase::Write(TZNTWriter& w) const {
  w.WriteInt32(StoredCount());
  for (const auto& p : items_)
    if (p->Stored()) p->Write(w);
}

// Count() bounds the number against the remaining bytes before the loop starts.
void TZNTConfigObjectsBase::Read(TZNTMetadataReader& r) { Read(r, r.Count()); }

// Merges a re-read into existing objects. Non-stored members stay first, in their order, and
// stored ones are set aside. Each record's ID is peeked to reuse the old object with that ID, so
// outside pointers stay valid; otherwise NewMember makes one. For example, old stored IDs 5 and 7
// with file records 7 and 9: 7 is reused, 9 is new, and 5 goes to onRemoved. Read(r, 0) empties
// the stored members without consuming bytes.
void TZNTConfigObjectsBase::Read(TZNTMetadataReader& r, int32_t count) {
  std::vector<std::unique_ptr<TZNTConfigObject>> kept, old;
  for (auto& p : items_) (p->Stored() ? old : kept).push_back(std::move(p));
  items_ = std::move(kept);
  for (int32_t i = 0; i < count; ++i) {
    // Peeking does not advance: the object's own Read then reads the same ID again through
    // ReadCommon.
    const int32_t id = r.PeekInt32();
    std::unique_ptr<TZNTConfigObject> object;
    for (auto& p : old) {
      if (p && p->ID() == id) {
        object = std::move(p);
        break;
      }
    }
    if (!object) object = NewMember();
    // The object is owned and already in items_ before its fields are read.
    object->owner_ = &owner_;
    TZNTConfigObject& o = *object;
    items_.push_back(std::move(object));
    o.Read(r);
  }
  // Old objects matched by ID were moved out and are null here. Each remaining one is reported to
  // the onRemoved hook and then destroyed when old goes out of scope.
  for (auto& p : old) {
    if (p && r.onRemoved) r.onRemoved(*p);
  }
}

// Each named member's name must be valid and must not match any earlier member's name under
// ZNTSameText; then the member validates its own subtree. Any breach calls r.Fail, which raises
// the metadata error.
void TZNTConfigObjectsBase::Validate(TZNTMetadataReader& r) {
  for (size_t i = 0; i < items_.size(); ++i) {
    TZNTConfigObject& o = *items_[i];
    if (o.IsNamed() && !IsValidObjectName(o.Name(), o.Temporary())) r.Fail();
    for (size_t j = 0; j < i; ++j)
      if (ZNTSameText(items_[j]->Name(), o.Name())) r.Fail();
    o.Validate(r);
  }
}

// Debug builds only. Every member has a non-zero ID and this collection's owner, a valid name if
// named, and an ID and name distinct from all earlier members.
void TZNTConfigObjectsBase::CheckInvariants() const {
#ifndef NDEBUG
  for (size_t i = 0; i < items_.size(); ++i) {
    const TZNTConfigObject& o = *items_[i];
    assert(o.ID() != 0);
    assert(o.owner_ == &owner_);
    assert(!o.IsNamed() || IsValidObjectName(o.Name(), o.Temporary()));
    for (size_t j = 0; j < i; ++j) {
      assert(items_[j]->ID() != o.ID());
      assert(!ZNTSameText(items_[j]->Name(), o.Name()));
    }
  }
#endif
}

// ---------------------------------------------------------------------------
// The lesser kinds

void TZNTTextFilter::Write(TZNTWriter& w) const {
  // Every lesser kind writes the common part, then its own fields; its Read must take them in the
  // same order.
  WriteCommon(w);
  w.WriteInt32(filterType);
  w.WriteString(moduleName);
}

void TZNTTextFilter::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  filterType = r.Int32();
  moduleName = r.String();
}

void TZNTWordGenerator::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(moduleName);
}

void TZNTWordGenerator::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  moduleName = r.String();
}

void TZNTMigrator::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(moduleName);
}

void TZNTMigrator::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  moduleName = r.String();
}

void TZNTJob::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(category);
  w.WriteString(userName);
  // Ten Int32 values in this fixed order; Read walks pointers to the same fields in the same
  // order.
  for (int32_t v : {startDate, endDate, jobType, interval, days, dayNumber, dayOfMonth, months,
                    startTime, endTime})
    w.WriteInt32(v);
  w.WriteString(definition);
  w.WriteInt64(lastRun);
}

void TZNTJob::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  category = r.String();
  userName = r.String();
  // Pointers into the same fields, listed in the same order as in Write.
  for (int32_t* v : {&startDate, &endDate, &jobType, &interval, &days, &dayNumber, &dayOfMonth,
                     &months, &startTime, &endTime})
    *v = r.Int32();
  definition = r.String();
  lastRun = r.Int64();
}

void TZNTPrivilege::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(privileges);
  w.WriteString(grantedBy);
}

void TZNTPrivilege::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  privileges = r.Int32();
  grantedBy = r.String();
}

void TZNTUserRole::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(grantedBy);
}

void TZNTUserRole::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  grantedBy = r.String();
}

void TZNTUser::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(password);
  w.WriteBoolean(loginDisabled);
  w.WriteInt32(lockNumber);
  w.WriteInt32(userInteger);
  // The user's role grants are a nested collection, written after the user's own fields.
  roles.Write(w);
}

void TZNTUser::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  password = r.String();
  loginDisabled = r.Boolean();
  lockNumber = r.Int32();
  userInteger = r.Int32();
  roles.Read(r);
}

// Exposes the roles to tree walks, ID checks and validation.
void TZNTUser::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) { f(roles); }

// The privileged part: common part, creator, then the nested privilege grants.
void TZNTPrivilegedConfigObject::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(creator);
  privileges.Write(w);
}

void TZNTPrivilegedConfigObject::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  creator = r.String();
  privileges.Read(r);
}

void TZNTPrivilegedConfigObject::ForEachCollection(
    const std::function<void(TZNTConfigObjectsBase&)>& f) {
  f(privileges);
}

// The encrypted-catalog flag is always written, since the file goes out at the engine's own
// version; Read takes it only from files newer than 10600.
void TZNTDatabaseContainer::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  w.WriteString(path);
  w.WriteBoolean(InMemory());
  w.WriteBoolean(encryptedCatalog);
  w.WriteInt32(databaseInteger);
}

void TZNTDatabaseContainer::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  path = r.String();
  SetInMemory(r.Boolean());
  // Older files have no byte for the flag, so it defaults to false without consuming anything.
  encryptedCatalog = r.Version() > kVersionEncryptedCatalog ? r.Boolean() : false;
  databaseInteger = r.Int32();
}

void TZNTStore::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  w.WriteInt32(storeType);
  // Three strings, then the port, then five more; Read uses the same grouping and order.
  for (const std::string* s : {&path, &address, &host}) w.WriteString(*s);
  w.WriteInt32(port);
  for (const std::string* s : {&service, &userName, &password, &remoteStore, &signature})
    w.WriteString(*s);
  w.WriteBoolean(encrypted);
  w.WriteString(encryptionPassword);
  w.WriteInt32(compression);
  w.WriteInt32(timeout);
  w.WriteBoolean(ping);
  w.WriteInt32(pingInterval);
}

void TZNTStore::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  storeType = r.Int32();
  for (std::string* s : {&path, &address, &host}) *s = r.String();
  port = r.Int32();
  for (std::string* s : {&service, &userName, &password, &remoteStore, &signature}) *s = r.String();
  encrypted = r.Boolean();
  encryptionPassword = r.String();
  compression = r.Int32();
  timeout = r.Int32();
  ping = r.Boolean();
  pingInterval = r.Int32();
}

// ---------------------------------------------------------------------------
// Table parts

void TZNTColumn::SetType(const TZNTDataType& t) noexcept {
  type = t;
  // The data size is derived from the type, so Validate's check that it equals StorageSize(type)
  // holds for columns built through SetType.
  dataSize = StorageSize(t);
}

// Field order follows the header's layout. Each optional expression text is written only when its
// flag is true, and Read relies on that flag to decide whether a string follows.
void TZNTColumn::Write(TZNTWriter& w) const {
  WriteCommon(w);
  WriteType(w, type, true, dataSize);
  w.WriteBoolean(notNull);
  w.WriteBoolean(generated);
  if (generated) w.WriteString(generatedExpr);
  w.WriteBoolean(identity);
  w.WriteBoolean(identityByDefault);
  w.WriteInt32(identitySeed);
  w.WriteInt32(identityIncrement);
  w.WriteBoolean(computed);
  if (computed) w.WriteString(computedExpr);
  w.WriteBoolean(hasDefault);
  if (hasDefault) w.WriteString(defaultExpr);
  w.WriteInt32(blobCompression);
  w.WriteString(sourceReference);
  w.WriteBoolean(extraFlag1);
  w.WriteBoolean(extraFlag2);
}

void TZNTColumn::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  type = ReadType(r, true, &dataSize);
  notNull = r.Boolean();
  // Reset first, because the object may be reused from an earlier load and older files carry no
  // generated fields to overwrite them.
  generated = false;
  generatedExpr.clear();
  if (r.Version() > kVersionGenerated) {
    generated = r.Boolean();
    if (generated) generatedExpr = r.String();
  }
  identity = r.Boolean();
  identityByDefault = r.Boolean();
  identitySeed = r.Int32();
  identityIncrement = r.Int32();
  computed = r.Boolean();
  // The expression string exists in the file only when its flag is set, so the flag must be read
  // first.
  computedExpr = computed ? r.String() : std::string();
  hasDefault = r.Boolean();
  defaultExpr = hasDefault ? r.String() : std::string();
  blobCompression = r.Int32();
  sourceReference = r.String();
  // Reset for the same reason as the generated fields: files below version 10700 leave these flags
  // unread.
  extraFlag1 = extraFlag2 = false;
  if (r.Version() >= kVersionColumnFlags) {
    extraFlag1 = r.Boolean();
    extraFlag2 = r.Boolean();
  }
}

void TZNTColumn::Validate(TZNTMetadataReader& r) {
  // A view column may be of a type still unknown; a table column never is.
  if (Owner() && Owner()->Kind() == TZNTObjectKind::BaseTable &&
      (type.code == TZNTTypeCode::Unknown || dataSize != StorageSize(type)))
    r.Fail();
  // Compression levels outside 0 to 9 fail the load.
  if (blobCompression < 0 || blobCompression > 9) r.Fail();
  TZNTCatalogObject::Validate(r);
}

void TZNTIndexColumn::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(columnId);
  w.WriteInt32(static_cast<int32_t>(collation));
  w.WriteBoolean(extraFlag);
  w.WriteBoolean(descending);
}

void TZNTIndexColumn::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  columnId = r.Int32();
  collation = static_cast<uint32_t>(r.Int32());
  extraFlag = r.Boolean();
  descending = r.Boolean();
}

// Display text for each index type; a value outside the enum reads as "Index".
std::string_view TZNTIndex::TypeText() const noexcept {
  switch (indexType) {
    case TZNTIndexType::Index:
      return "Index";
    case TZNTIndexType::PrimaryKey:
      return "Primary Key";
    case TZNTIndexType::ForeignKey:
      return "Foreign Key";
    case TZNTIndexType::Unique:
      return "Unique";
    case TZNTIndexType::Text:
      return "Text Index";
  }
  return "Index";
}

// The owning constraint's ID follows only for key-backed types 1 to 3. The three text-index
// settings follow only for type 4. Read applies the same conditions.
void TZNTIndex::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(static_cast<int32_t>(indexType));
  columns.Write(w);
  if (indexType == TZNTIndexType::PrimaryKey || indexType == TZNTIndexType::ForeignKey ||
      indexType == TZNTIndexType::Unique)
    w.WriteInt32(ownerConstraintId);
  if (indexType == TZNTIndexType::Text) {
    w.WriteInt32(indexedWordLength);
    w.WriteInt32(filterTypeColumnId);
    w.WriteInt32(wordGeneratorId);
  }
}

void TZNTIndex::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  const int32_t t = r.Int32();
  // Checked before the cast, so an out-of-range type fails the load instead of becoming an unnamed
  // enum value.
  if (t < 0 || t > static_cast<int32_t>(TZNTIndexType::Text)) r.Fail();
  indexType = static_cast<TZNTIndexType>(t);
  columns.Read(r);
  // Cleared first, so a reused object does not keep values from fields its type does not store.
  ownerConstraintId = indexedWordLength = filterTypeColumnId = wordGeneratorId = 0;
  if (t >= 1 && t <= 3) ownerConstraintId = r.Int32();
  if (indexType == TZNTIndexType::Text) {
    indexedWordLength = r.Int32();
    filterTypeColumnId = r.Int32();
    wordGeneratorId = r.Int32();
  }
}

void TZNTIndex::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  f(columns);
}

// An index needs at least one column. When the index sits in a table, each index column's ID and
// any non-zero filter type column ID must be a column of that table. Then the columns collection
// is validated.
void TZNTIndex::Validate(TZNTMetadataReader& r) {
  const TZNTVirtualTable* table = OwningTable(*this);
  if (columns.Count() == 0) r.Fail();
  for (const TZNTIndexColumn& c : columns)
    if (table && !table->columns.FindID(c.columnId)) r.Fail();
  if (table && filterTypeColumnId != 0 && !table->columns.FindID(filterTypeColumnId)) r.Fail();
  TZNTCatalogObject::Validate(r);
}

void TZNTConstraintColumn::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(columnId);
}

void TZNTConstraintColumn::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  columnId = r.Int32();
}

void TZNTSourceConstraint::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(sourceTableId);
  w.WriteInt32(sourceConstraintId);
}

void TZNTSourceConstraint::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  sourceTableId = r.Int32();
  sourceConstraintId = r.Int32();
}

void TZNTTargetTableColumn::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(columnId);
}

void TZNTTargetTableColumn::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  columnId = r.Int32();
}

// Each type writes only its own fields. PrimaryKey and Unique share a layout, ForeignKey adds the
// target and its actions, and Check holds only its expression.
void TZNTConstraint::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(static_cast<int32_t>(constraintType));
  switch (constraintType) {
    case TZNTConstraintType::PrimaryKey:
    case TZNTConstraintType::Unique:
      columns.Write(w);
      w.WriteInt32(enforcingIndexId);
      sourceConstraints.Write(w);
      break;
    case TZNTConstraintType::ForeignKey:
      columns.Write(w);
      w.WriteInt32(enforcingIndexId);
      w.WriteInt32(targetTableId);
      targetColumns.Write(w);
      w.WriteInt32(targetConstraintId);
      w.WriteInt32(static_cast<int32_t>(updateAction));
      w.WriteInt32(static_cast<int32_t>(deleteAction));
      break;
    case TZNTConstraintType::Check:
      w.WriteString(checkExpr);
      break;
  }
}

void TZNTConstraint::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  const int32_t t = r.Int32();
  if (t < 1 || t > 4) r.Fail();
  constraintType = static_cast<TZNTConstraintType>(t);
  // Cleared so that fields the type does not store read as zero, NoAction or empty on a reused
  // object.
  enforcingIndexId = targetTableId = targetConstraintId = 0;
  updateAction = deleteAction = TZNTReferentialAction::NoAction;
  checkExpr.clear();
  // Reads one referential action and fails for values outside 0 to 4.
  auto action = [&r] {
    int32_t a = r.Int32();
    if (a < 0 || a > static_cast<int32_t>(TZNTReferentialAction::Restrict)) r.Fail();
    return static_cast<TZNTReferentialAction>(a);
  };
  switch (constraintType) {
    case TZNTConstraintType::PrimaryKey:
    case TZNTConstraintType::Unique:
      columns.Read(r);
      enforcingIndexId = r.Int32();
      sourceConstraints.Read(r);
      // Collections the type does not store are emptied with Read(r, 0), which consumes no bytes
      // but drops stale members of a reused object through onRemoved.
      targetColumns.Read(r, 0);
      break;
    case TZNTConstraintType::ForeignKey:
      columns.Read(r);
      enforcingIndexId = r.Int32();
      targetTableId = r.Int32();
      targetColumns.Read(r);
      targetConstraintId = r.Int32();
      updateAction = action();
      deleteAction = action();
      sourceConstraints.Read(r, 0);
      break;
    case TZNTConstraintType::Check:
      checkExpr = r.String();
      columns.Read(r, 0);
      sourceConstraints.Read(r, 0);
      targetColumns.Read(r, 0);
      break;
  }
}

void TZNTConstraint::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  f(columns);
  f(sourceConstraints);
  f(targetColumns);
}

// Only key constraints are checked: at least one column, each column ID present in the owning
// table, and an enforcing index that exists and names this constraint as its owner. Without an
// owning table the reference checks are skipped.
void TZNTConstraint::Validate(TZNTMetadataReader& r) {
  const TZNTVirtualTable* table = OwningTable(*this);
  if (IsKey()) {
    if (columns.Count() == 0) r.Fail();
    for (const TZNTConstraintColumn& c : columns)
      if (table && !table->columns.FindID(c.columnId)) r.Fail();
    const TZNTIndex* index = table ? table->indexes.FindID(enforcingIndexId) : nullptr;
    if (table && (!index || index->ownerConstraintId != ID())) r.Fail();
  }
  TZNTCatalogObject::Validate(r);
}

void TZNTTriggerColumn::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(columnId);
}

void TZNTTriggerColumn::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  columnId = r.Int32();
}

// Trigger columns are written only for update triggers (kUpdate); Read applies the same condition.
void TZNTTrigger::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(actionTime);
  w.WriteInt32(actionType);
  if (actionType == kUpdate) columns.Write(w);
  w.WriteString(condition);
  w.WriteString(body);
}

void TZNTTrigger::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  actionTime = r.Int32();
  actionType = r.Int32();
  // Both codes must be 1 to 3, as the header's layout lists them.
  if (actionTime < 1 || actionTime > 3 || actionType < 1 || actionType > 3) r.Fail();
  // Non-update triggers have no column list in the file, so the collection is emptied without
  // consuming bytes.
  if (actionType == kUpdate)
    columns.Read(r);
  else
    columns.Read(r, 0);
  condition = r.String();
  body = r.String();
}

void TZNTTrigger::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  f(columns);
}

// ---------------------------------------------------------------------------
// Tables, views, routines, schemas

void TZNTVirtualTable::RefreshBindColumns() {
  // Rebuilds the binder's view of the table from scratch, one entry per column in column order. A
  // column is marked text-indexed when any Text index has it as its first index column. For
  // example, a Text index on columns (7, 9) marks only column 7.
  bindColumns_.clear();
  bindColumns_.reserve(columns.Count());
  for (const TZNTColumn& c : columns) {
    // Field order: name, type, hidden, and text_indexed, which starts false.
    TZNTBindColumn b{c.Name(), c.type, c.Hidden(), false};
    for (const TZNTIndex& i : indexes)
      if (i.indexType == TZNTIndexType::Text && i.columns.Count() > 0 &&
          i.columns.At(0).columnId == c.ID())
        b.text_indexed = true;
    bindColumns_.push_back(std::move(b));
  }
}

// Privileges first, then columns, indexes and triggers; ForEachObject and Validate visit them in
// this order.
void TZNTVirtualTable::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  TZNTPrivilegedSchemaObject::ForEachCollection(f);
  f(columns);
  f(indexes);
  f(triggers);
}

int32_t TZNTBaseTable::RowSizeFor(const TZNTVirtualTable& table) {
  // 17 header bytes plus each column's slot, rounded up to 8. For example, two columns with data
  // sizes 8 and 10 add slots 9 and 11: 17 + 20 = 37, which rounds up to 40. Computed columns add
  // nothing.
  int64_t size = 17;
  for (const TZNTColumn& c : table.columns) size += c.SlotSize();
  return RoundUp8(size);
}

// Any input becomes a multiple of 8 of at least 8: 0 gives 8, and 100 gives 104.
void TZNTBaseTable::SetIndexPageSize(int64_t n) noexcept { indexPageSize_ = RoundUp8(n); }
void TZNTBaseTable::SetBlobBlockSize(int64_t n) noexcept { blobBlockSize_ = RoundUp8(n); }
void TZNTBaseTable::SetPublishBlockSize(int64_t n) noexcept { publishBlockSize_ = RoundUp8(n); }
// The value is saturated to int32, then raised to the minimum, so 1000 gives 4096.
void TZNTBaseTable::SetMaxRowBufferSize(int64_t n) noexcept {
  maxRowBufferSize_ = std::max(Clamp32(n), kMinRowBufferSize);
}
void TZNTBaseTable::SetMaxIndexBufferSize(int64_t n) noexcept {
  maxIndexBufferSize_ = std::max(Clamp32(n), kMinIndexBufferSize);
}
void TZNTBaseTable::SetMaxBlobBufferSize(int64_t n) noexcept {
  maxBlobBufferSize_ = std::max(Clamp32(n), kMinBlobBufferSize);
}
void TZNTBaseTable::SetMaxPublishBufferSize(int64_t n) noexcept {
  // The publish buffer has no minimum beyond 0, so a negative value gives 0.
  maxPublishBufferSize_ = std::max(Clamp32(n), 0);
}

// Only the first column counts, and only when it has the row-ID name; a table whose first column
// is anything else has no row-ID column here.
TZNTColumn* TZNTBaseTable::RowIdColumn() const noexcept {
  if (columns.Count() == 0) return nullptr;
  TZNTColumn& c = columns.At(0);
  return ZNTSameText(c.Name(), kZNTRowIdColumnName) ? &c : nullptr;
}

// Must be called on a table with no columns so that __RowID ends up first; it is made hidden and
// system through the collection's Add.
TZNTColumn& TZNTBaseTable::AddRowIdColumn(int32_t id) {
  assert(columns.Count() == 0);
  auto c = std::make_unique<TZNTColumn>();
  c->SetID(id);
  c->SetName(kZNTRowIdColumnName);
  c->SetType(TZNTDataType::Of(TZNTTypeCode::Integer));
  c->SetHidden(true);
  c->SetSystem(true);
  return columns.Add(std::move(c));
}

// Returns the first primary key constraint found in collection order.
TZNTConstraint* TZNTBaseTable::PrimaryKey() const noexcept {
  for (TZNTConstraint& c : constraints)
    if (c.constraintType == TZNTConstraintType::PrimaryKey) return &c;
  return nullptr;
}

// The order must match the header's layout and Read. The row size is written as held, not
// recomputed; callers keep it current with UpdateRowSize.
void TZNTBaseTable::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  columns.Write(w);
  indexes.Write(w);
  triggers.Write(w);
  w.WriteInt32(lockNumber);
  w.WriteInt32(internalVersion);
  w.WriteInt64(userVersion);
  w.WriteBoolean(encrypted);
  for (int32_t v : {rowSize_, indexPageSize_, blobBlockSize_, publishBlockSize_}) w.WriteInt32(v);
  constraints.Write(w);
  for (int32_t v : {maxRowBufferSize_, maxIndexBufferSize_, maxBlobBufferSize_,
                    maxPublishBufferSize_, publishCompression})
    w.WriteInt32(v);
  w.WriteBoolean(published);
  w.WriteInt64(publishTime);
  w.WriteString(publishId);
}

void TZNTBaseTable::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  columns.Read(r);
  // The row identifier is a system column again once read.
  if (TZNTColumn* rowId = RowIdColumn()) rowId->SetSystem(true);
  indexes.Read(r);
  // Files of version 10200 and below have no trigger section, so the triggers are emptied without
  // consuming bytes.
  if (r.Version() > kVersionTriggersMigrators)
    triggers.Read(r);
  else
    triggers.Read(r, 0);
  lockNumber = r.Int32();
  internalVersion = r.Int32();
  userVersion = r.Int64();
  encrypted = r.Boolean();
  // The storage sizes are read raw, bypassing the setters' corrections, so Validate checks them
  // afterwards.
  for (int32_t* v : {&rowSize_, &indexPageSize_, &blobBlockSize_, &publishBlockSize_})
    *v = r.Int32();
  constraints.Read(r);
  for (int32_t* v : {&maxRowBufferSize_, &maxIndexBufferSize_, &maxBlobBufferSize_,
                     &maxPublishBufferSize_, &publishCompression})
    *v = r.Int32();
  published = r.Boolean();
  publishTime = r.Int64();
  publishId = r.String();
}

void TZNTBaseTable::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  TZNTVirtualTable::ForEachCollection(f);
  f(constraints);
}

void TZNTBaseTable::Validate(TZNTMetadataReader& r) {
  const TZNTColumn* rowId = RowIdColumn();
  // The first column must be the row-ID column and must be an Integer.
  if (!rowId || rowId->type.code != TZNTTypeCode::Integer) r.Fail();
  // A stored row size that disagrees with the columns fails the load, since row layout depends on
  // it.
  if (rowSize_ != RowSizeFor(*this)) r.Fail();
  // Page and block sizes must be positive multiples of 8, as RoundUp8 would produce.
  for (int32_t v : {indexPageSize_, blobBlockSize_, publishBlockSize_})
    if (v < 8 || v % 8 != 0) r.Fail();
  // Buffers below their minimums, or an internal version below 1, fail the load.
  if (maxRowBufferSize_ < kMinRowBufferSize || maxIndexBufferSize_ < kMinIndexBufferSize ||
      maxBlobBufferSize_ < kMinBlobBufferSize || internalVersion < 1)
    r.Fail();
  TZNTVirtualTable::Validate(r);
}

// Debug only. Covers the header's four invariants, plus the row-ID column being system and hidden,
// then each collection's own invariants.
void TZNTBaseTable::CheckInvariants() const {
#ifndef NDEBUG
  const TZNTColumn* rowId = RowIdColumn();
  assert(rowId && rowId->System() && rowId->Hidden());
  assert(rowSize_ == RowSizeFor(*this));
  assert(indexPageSize_ % 8 == 0 && blobBlockSize_ % 8 == 0 && publishBlockSize_ % 8 == 0);
  assert(maxRowBufferSize_ >= kMinRowBufferSize && maxBlobBufferSize_ >= kMinBlobBufferSize &&
         maxIndexBufferSize_ >= kMinIndexBufferSize);
  for (const TZNTConstraint& c : constraints) {
    if (!c.IsKey()) continue;
    const TZNTIndex* index = indexes.FindID(c.enforcingIndexId);
    assert(index && index->ownerConstraintId == c.ID());
    (void)index;
  }
  columns.CheckInvariants();
  indexes.CheckInvariants();
  triggers.CheckInvariants();
  constraints.CheckInvariants();
#endif
}

// Views write only columns, then their own fields; they have no indexes or triggers in the file.
void TZNTView::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  columns.Write(w);
  w.WriteString(definition);
  w.WriteBoolean(updateable);
  w.WriteBoolean(withCheck);
}

void TZNTView::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  columns.Read(r);
  definition = r.String();
  updateable = r.Boolean();
  withCheck = r.Boolean();
}

// The parameter type is written without a data size, unlike a column's type.
void TZNTRoutineParam::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(mode);
  WriteType(w, type, false, 0);
  w.WriteString(defaultValue);
}

void TZNTRoutineParam::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  mode = r.Int32();
  type = ReadType(r, false, nullptr);
  defaultValue = r.String();
}

// Routine part: privileged part, implementation, definition, module name, then parameters.
void TZNTRoutine::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  w.WriteInt32(implementation);
  w.WriteString(definition);
  w.WriteString(moduleName);
  params.Write(w);
}

void TZNTRoutine::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  implementation = r.Int32();
  definition = r.String();
  moduleName = r.String();
  params.Read(r);
}

void TZNTRoutine::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  TZNTPrivilegedSchemaObject::ForEachCollection(f);
  f(params);
}

// The result type follows the whole routine part, so TZNTFunction::Read must read the routine
// first.
void TZNTFunction::Write(TZNTWriter& w) const {
  TZNTRoutine::Write(w);
  WriteType(w, resultType, false, 0);
}

void TZNTFunction::Read(TZNTMetadataReader& r) {
  TZNTRoutine::Read(r);
  resultType = ReadType(r, false, nullptr);
}

// Base tables are searched first, so a base table wins over a view of the same name.
TZNTVirtualTable* TZNTSchema::FindTable(std::string_view name) const noexcept {
  if (TZNTBaseTable* t = baseTables.Find(name)) return t;
  return views.Find(name);
}

// Privileged part, then the four collections in this order, which Read repeats.
void TZNTSchema::Write(TZNTWriter& w) const {
  TZNTPrivilegedConfigObject::Write(w);
  baseTables.Write(w);
  views.Write(w);
  procedures.Write(w);
  functions.Write(w);
}

void TZNTSchema::Read(TZNTMetadataReader& r) {
  TZNTPrivilegedConfigObject::Read(r);
  baseTables.Read(r);
  views.Read(r);
  procedures.Read(r);
  functions.Read(r);
}

void TZNTSchema::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  TZNTPrivilegedCatalogObject::ForEachCollection(f);
  f(baseTables);
  f(views);
  f(procedures);
  f(functions);
}

// ---------------------------------------------------------------------------
// Roots

int32_t TZNTMetadataRoot::NewObjectID() {
  // Hands out IDs in rotation from nextId_. After INT32_MAX, or from a value below 1, the counter
  // restarts at 1. Candidates that IDInUse reports as taken are skipped. For example, with nextId_
  // = 5 and 5 in use, it returns 6 if 6 is free and leaves nextId_ at 7.
  for (;;) {
    const int32_t id = nextId_;
    nextId_ = id >= INT32_MAX || id < 1 ? 1 : id + 1;
    if (id >= 1 && !IDInUse(id)) return id;
  }
}

// Walks the whole tree for each candidate; the root's own ID counts as used.
bool TZNTMetadataRoot::IDInUse(int32_t id) {
  if (ID() == id) return true;
  bool used = false;
  ForEachObject([&](TZNTConfigObject& o) { used = used || o.ID() == id; });
  return used;
}

// Depth-first, pre-order: each object is passed to f before its own collections are walked. The
// root itself is not passed to f.
void TZNTMetadataRoot::ForEachObject(const std::function<void(TZNTConfigObject&)>& f) {
  std::function<void(TZNTConfigObject&)> walk = [&](TZNTConfigObject& parent) {
    parent.ForEachCollection([&](TZNTConfigObjectsBase& c) {
      for (int i = 0; i < c.Count(); ++i) {
        f(c.ObjectAt(i));
        walk(c.ObjectAt(i));
      }
    });
  };
  walk(*this);
}

// Looks only at the root's direct collections, not nested ones; OpenMetadata uses it to decide
// whether to add the initial objects.
bool TZNTMetadataRoot::HoldsStoredObjects() {
  bool any = false;
  ForEachCollection([&](TZNTConfigObjectsBase& c) {
    for (int i = 0; i < c.Count(); ++i) any = any || c.ObjectAt(i).Stored();
  });
  return any;
}

// nextId_ must be at least 1. Every object loaded from the file needs a positive ID that is unique
// across the whole tree, the root's included. Built-in objects are skipped. Then the per-object
// Validate runs.
void TZNTMetadataRoot::ValidateTree(TZNTMetadataReader& r) {
  if (nextId_ < 1) r.Fail();
  std::unordered_set<int32_t> ids{ID()};
  bool ok = true;
  ForEachObject([&](TZNTConfigObject& o) {
    if (!o.Loaded()) return;  // built in, not from the file
    if (o.ID() < 1 || !ids.insert(o.ID()).second) ok = false;
  });
  if (!ok) r.Fail();
  Validate(r);
}

void TZNTMetadataRoot::CheckInvariants() {
#ifndef NDEBUG
  std::function<void(TZNTConfigObject&)> check = [&](TZNTConfigObject& o) {
    if (o.Kind() == TZNTObjectKind::BaseTable) static_cast<TZNTBaseTable&>(o).CheckInvariants();
    o.ForEachCollection([&](TZNTConfigObjectsBase& c) {
      c.CheckInvariants();
      for (int i = 0; i < c.Count(); ++i) check(c.ObjectAt(i));
    });
  };
  check(*this);
#endif
}

// The body begins with the version (8 bytes), which CheckImage reads before parsing anything else.
void TZNTMetadataRoot::WriteRoot(TZNTWriter& w) const {
  w.WriteInt64(version);
  w.WriteInt32(nextId_);
}

// The version is set on the reader before any object is read, so every version-gated field is
// parsed by the file's version.
void TZNTMetadataRoot::ReadRoot(TZNTMetadataReader& r) {
  version = r.Int64();
  r.SetVersion(version);
  nextId_ = r.Int32();
}

namespace {

// Creates a built-in object with an ID from NewSystemID, the given name and description, and the
// system flag, then adds it.
template <class T>
T& AddSystem(TZNTMetadataRoot& root, TZNTConfigObjects<T>& into, std::string_view name,
             std::string_view description) {
  auto o = std::make_unique<T>();
  o->SetID(root.NewSystemID());
  o->SetName(name);
  o->SetDescription(description);
  o->SetSystem(true);
  return into.Add(std::move(o));
}

// Lists the built-in data types: seven sized or special types, nine plain codes, three year-month
// intervals and every day-time interval range.
std::vector<TZNTDataType> BuiltInDataTypes() {
  std::vector<TZNTDataType> types = {
      TZNTDataType::VarChar(1), TZNTDataType::FixedChar(1), TZNTDataType::Guid(),
      TZNTDataType::VarByte(1), TZNTDataType::FixedByte(1), TZNTDataType::Blob(),
      TZNTDataType::Clob(),
  };
  for (TZNTTypeCode c : {TZNTTypeCode::Boolean, TZNTTypeCode::SmallInt, TZNTTypeCode::Integer,
                         TZNTTypeCode::BigInt, TZNTTypeCode::Float, TZNTTypeCode::Decimal,
                         TZNTTypeCode::Date, TZNTTypeCode::Time, TZNTTypeCode::Timestamp})
    types.push_back(TZNTDataType::Of(c));
  for (uint8_t f : {kIntervalYear, kIntervalYearToMonth, kIntervalMonth})
    types.push_back(TZNTDataType::Interval(TZNTTypeCode::YearMonthInterval, f));
  // Every day-time range: all the field bits from its first field to its last.
  const uint8_t fields[] = {kIntervalDay, kIntervalHour, kIntervalMinute, kIntervalSecond,
                            kIntervalMSecond};
  // Each range sets every field bit from its first field through its last. For example, first =
  // hour gives hour, hour-minute, hour-second and hour-millisecond. Five start fields give 5 + 4 +
  // 3 + 2 + 1 = 15 types, so 34 in all.
  for (int first = 0; first < 5; ++first) {
    uint8_t bits = 0;
    for (int last = first; last < 5; ++last) {
      bits |= fields[last];
      types.push_back(TZNTDataType::Interval(TZNTTypeCode::DayTimeInterval, bits));
    }
  }
  return types;
}

}  // namespace

// Fixes the root's ID at 1 and builds the built-in objects on every construction. The data types,
// collations and modules collections are skipped by Write and Read.
TZNTConfig::TZNTConfig()
    : TZNTMetadataRoot(TZNTObjectKind::Configuration),
      dataTypes(*this),
      collations(*this),
      modules(*this),
      textFilters(*this),
      wordGenerators(*this),
      migrators(*this),
      users(*this),
      roles(*this),
      databases(*this),
      jobs(*this),
      stores(*this) {
  SetID(1);
  version = kEngineVersion;
  for (const TZNTDataType& t : BuiltInDataTypes()) {
    const std::string name = TypeName(t);
    AddSystem(*this, dataTypes, name, name + " data type").type = t;
  }
  for (const TZNTCollationInfo& c : AvailableCollations())
    AddSystem(*this, collations, c.name, c.description).collationId = c.id;
  AddSystem(*this, wordGenerators, kZNTDefaultWordGeneratorName, "Default Word Generator");
  TZNTUser& system = AddSystem(*this, users, kZNTSystemUserName, "System User");
  system.loginDisabled = true;
  AddSystem(*this, roles, kZNTAdminRoleName, "Administrators Role");
  AddSystem(*this, roles, kZNTPublicRoleName, "Public Role");
  TZNTDatabaseContainer& db =
      AddSystem(*this, databases, kZNTConfigDatabaseName, "Configuration Database");
  db.SetReadOnly(true);
  db.SetInMemory(true);
  db.creator = kZNTSystemUserName;
  // Grants the public role every privilege on the configuration database, recorded as granted by
  // the system user.
  TZNTPrivilege& grant = AddSystem(*this, db.privileges, kZNTPublicRoleName, "");
  grant.privileges = TZNTPrivilege::kAll;
  grant.grantedBy = kZNTSystemUserName;
}

// Builds a user without adding it. Its lock number is the lowest one no current user holds, so for
// users with lock numbers 1 and 3 it gets 2.
std::unique_ptr<TZNTUser> TZNTConfig::NewUser(std::string_view name, std::string_view password) {
  auto u = std::make_unique<TZNTUser>();
  u->SetName(name);
  u->SetID(NewObjectID());
  u->password.assign(password);
  u->lockNumber = users.LowestFreeNumber(
      [](const TZNTConfigObject& o) { return static_cast<const TZNTUser&>(o).lockNumber; });
  return u;
}

// The system user counts as an administrator, as does any user holding the admin role; an unknown
// name gives false.
bool TZNTConfig::IsAdministrator(std::string_view userName) const noexcept {
  const TZNTUser* u = users.Find(userName);
  if (!u) return false;
  return ZNTSameText(u->Name(), kZNTSystemUserName) || u->HasRole(kZNTAdminRoleName);
}

// Adds the administrator user with a grant of the admin role; OpenMetadata calls it only when
// creating a file for a root with no stored objects.
void TZNTConfig::AddInitialObjects() {
  std::unique_ptr<TZNTUser> admin = NewUser(kZNTAdminUserName, kZNTAdminPassword);
  admin->SetDescription("Administrator User");
  auto role = std::make_unique<TZNTUserRole>();
  role->SetName(kZNTAdminRoleName);
  role->SetID(NewObjectID());
  role->grantedBy = kZNTSystemUserName;
  admin->roles.Add(std::move(role));
  users.Add(std::move(admin));
}

std::unique_ptr<TZNTMetadataRoot> TZNTConfig::NewEmpty() const {
  return std::make_unique<TZNTConfig>();
}

// Only these collections are written, after the root header; Read takes them in the same order.
void TZNTConfig::Write(TZNTWriter& w) const {
  WriteRoot(w);
  textFilters.Write(w);
  wordGenerators.Write(w);
  migrators.Write(w);
  users.Write(w);
  roles.Write(w);
  databases.Write(w);
  jobs.Write(w);
  stores.Write(w);
}

// Migrators are present only above version 10200 and stores only from version 20000; otherwise the
// collections are emptied without consuming bytes.
void TZNTConfig::Read(TZNTMetadataReader& r) {
  ReadRoot(r);
  textFilters.Read(r);
  wordGenerators.Read(r);
  if (r.Version() > kVersionTriggersMigrators)
    migrators.Read(r);
  else
    migrators.Read(r, 0);
  users.Read(r);
  roles.Read(r);
  databases.Read(r);
  jobs.Read(r);
  if (r.Version() >= kVersionStores)
    stores.Read(r);
  else
    stores.Read(r, 0);
}

// The walk covers every collection, including the ones Write leaves out, so built-in objects take
// part in ID use and invariant checks.
void TZNTConfig::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  for (TZNTConfigObjectsBase* c : std::initializer_list<TZNTConfigObjectsBase*>{
           &dataTypes, &collations, &modules, &textFilters, &wordGenerators, &migrators, &users,
           &roles, &databases, &jobs, &stores})
    f(*c);
}

// Fixes the root's ID at 1 and builds the read-only information schema with its system tables on
// every construction.
TZNTCatalog::TZNTCatalog() : TZNTMetadataRoot(TZNTObjectKind::Catalog), schemas(*this) {
  SetID(1);
  version = kEngineVersion;
  TZNTSchema& info = AddSystem(*this, schemas, kZNTInformationSchemaName, "Information Schema");
  info.creator = kZNTSystemUserName;
  info.SetReadOnly(true);
  information_ = &info;
  AddSystemTables(*this, info, InformationTableDefs());
}

void TZNTCatalog::AddInitialObjects() {
  auto s = std::make_unique<TZNTSchema>();
  s->SetName(kZNTDefaultSchemaName);
  s->SetDescription("Default Schema");
  s->SetID(NewObjectID());
  s->creator = kZNTSystemUserName;
  schemas.Add(std::move(s));
}

std::unique_ptr<TZNTMetadataRoot> TZNTCatalog::NewEmpty() const {
  return std::make_unique<TZNTCatalog>();
}

// Binder columns are derived data, not part of the file. They are rebuilt after every load because
// Read updates tables and views in place.
void TZNTCatalog::AfterLoad() {
  for (TZNTSchema& s : schemas) {
    for (TZNTBaseTable& t : s.baseTables) t.RefreshBindColumns();
    for (TZNTView& v : s.views) v.RefreshBindColumns();
  }
}

void TZNTCatalog::Write(TZNTWriter& w) const {
  WriteRoot(w);
  schemas.Write(w);
}

void TZNTCatalog::Read(TZNTMetadataReader& r) {
  ReadRoot(r);
  schemas.Read(r);
}

void TZNTCatalog::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) {
  f(schemas);
}

// ---------------------------------------------------------------------------
// System tables

const std::vector<TZNTSystemTableDef>& InformationTableDefs() {
  // Each definition is a table name and a column list: '*' marks a key column that gets its own
  // index, and ':code' gives the type, which SystemColumnType maps.
  static const std::vector<TZNTSystemTableDef> defs = {
      {"Tables",
       "*Name,Description:M,Version:D,Encrypted:B,RowSize:I,IndexPageSize:I,BlobBlockSize:I,"
       "PublishBlockSize:I,PublishCompression:I,MaxRowBufferSize:I,MaxIndexBufferSize:I,"
       "MaxBlobBufferSize:I,MaxPublishBufferSize:I,Published:B,PublishedOn:T,PublishID:V60"},
      {"TemporaryTables",
       "*Name,Description:M,Version:D,Encrypted:B,RowSize:I,IndexPageSize:I,BlobBlockSize:I,"
       "MaxRowBufferSize:I,MaxIndexBufferSize:I,MaxBlobBufferSize:I"},
      {"TablePrivileges", "*Name,Privilege,*GrantedTo,GrantedBy"},
      {"TableColumns",
       "*TableName,*Name,Description:M,Type:V30,Collation,Length:I,Precision:I,Scale:I,"
       "BlobCompression:I,Nullable:B,Generated:B,GeneratedWhen:V15,GenerateExpr:M,Identity:B,"
       "IdentitySeed:I,IdentityIncrement:I,Computed:B,ComputeExpr:M,DefaultExpr:M,OrdinalPos:I"},
      {"Constraints",
       "*TableName,*Name,Description:M,Type,EnforcingIndex,TargetTable,TargetTableConstraint,"
       "UpdateAction,DeleteAction,CheckExpr:M"},
      {"ConstraintColumns", "*TableName,*ConstraintName,ColumnName,OrdinalPos:I"},
      {"Indexes",
       "*TableName,*Name,Description:M,Type:V15,OwnerConstraint,IndexedWordLength:I,"
       "FilterTypeColumn,WordGenerator"},
      {"IndexColumns", "*TableName,*IndexName,ColumnName,Descending:B,Collation,OrdinalPos:I"},
      {"Triggers",
       "*TableName,*Name,Description:M,ActionTime,ActionType,Condition:M,Definition:M,"
       "OrdinalPos:I"},
      {"TriggerColumns", "*TableName,*TriggerName,ColumnName,OrdinalPos:I"},
      {"Views", "*Name,Description:M,Definition:M,Updateable:B,WithCheck:B"},
      {"TemporaryViews", "*Name,Description:M,Definition:M,Updateable:B"},
      {"ViewPrivileges", "*Name,Privilege,*GrantedTo,GrantedBy"},
      {"ViewColumns",
       "*ViewName,*Name,Origin,Type:V30,Collation,Length:I,Precision:I,Scale:I,OrdinalPos:I"},
      {"Procedures", "*Name,Description:M,Implementation,Definition:M,ModuleName,NumParams:I"},
      {"ProcedurePrivileges", "*Name,Privilege,*GrantedTo,GrantedBy"},
      {"ProcedureParams",
       "*ProcedureName,*Name,Description:M,Mode,Type:V30,Collation,Length:I,Precision:I,Scale:I,"
       "OrdinalPos:I"},
      {"Functions",
       "*Name,Description:M,Implementation,Definition:M,ModuleName,NumParams:I,Type:V30,"
       "Collation,Length:I,Precision:I,Scale:I"},
      {"FunctionPrivileges", "*Name,Privilege,*GrantedTo,GrantedBy"},
      {"FunctionParams",
       "*FunctionName,*Name,Description:M,Mode,Type:V30,Collation,Length:I,Precision:I,Scale:I,"
       "OrdinalPos:I"},
  };
  return defs;
}

const std::vector<TZNTSystemTableDef>& ConfigurationTableDefs() {
  static const std::vector<TZNTSystemTableDef> defs = {
      {"DataTypes", "*Name,Description:M"},
      {"Collations", "*Name,Description:M"},
      {"Modules", "*Name,Description:M,Version:D,ModuleName:P,Type"},
      {"TextFilters", "*Name,Description:M,Type,ModuleName:P"},
      {"WordGenerators", "*Name,Description:M,ModuleName:P"},
      {"Migrators", "*Name,Description:M,ModuleName:P"},
      {"MigratorParams",
       "*MigratorName,*Name,Mode,Type:V30,Collation,Length:I,Precision:I,Scale:I,DefaultValue:M,"
       "OrdinalPos:I"},
      {"LogEvents",
       "Category,Function,ErrorCode:I,Description:M,LogTimeStamp:T,Version:D,Build:I,ProductType,"
       "User,Process,ThreadID:I,SessionID:I,SessionName,SessionDescription:M,IPAddress,"
       "Encrypted:B"},
      {"Backups",
       "*Name,Description:M,DatabaseName,DatabasePath:P,CreatedOn:T,CreatedBy,CompressionLevel:I,"
       "Size:G,IncludesCatalog:B,NumTables:I,Tables:M"},
      {"ServerSessions",
       "ID:I,*Name,Description:M,Created:T,LastConnected:T,Connected:B,Encrypted:B,IPAddress,"
       "User,Process"},
      {"ServerSessionLocks",
       "SessionID:I,*SessionName,DatabaseName,ObjectName,ObjectType,LockType,Number:I"},
      {"ServerSessionStatistics",
       "SessionID:I,*SessionName,DatabaseName,TableName,BufferMgr,MaxBufferSize:I,"
       "CurrentBufferSize:I,Hits:G,Misses:G,HitRatio:F,Reads:G,BytesRead:G,Writes:G,"
       "BytesWritten:G"},
      {"Updates",
       "*Name,Description:M,DatabaseName,DatabasePath:P,CreatedOn:T,CreatedBy,CompressionLevel:I,"
       "Size:G,NumTables:I,Tables:M"},
      {"Users", "*Name,Password,Description:M"},
      {"Roles", "*Name,Description:M"},
      {"UserRoles", "*Name,*GrantedTo,GrantedBy"},
      {"Databases", "*Name,Description:M,Path:P,InMemory:B,EncryptedCatalog:B"},
      {"DatabasePrivileges", "*Name,Privilege,*GrantedTo,GrantedBy"},
      {"Jobs",
       "*Name,Description:M,Category,UserName,StartDate:DA,EndDate:DA,Type,Interval:I,Days,"
       "DayNumber:I,DayOfMonth:I,Months,StartTime:TI,EndTime:TI,Definition:M,LastRun:T"},
      {"Stores",
       "*Name,Description:M,Type,Path:P,Address,Host,Port:I,Service,UserName,Password,"
       "RemoteStore,Signature,Encrypted:B,EncryptionPassword,Compression:I,Timeout:I,Ping:B,"
       "PingInterval:I"},
      {"Files", "*Name,CreatedOn:T,Size:G"},
      {"StorePrivileges", "*Name,Privilege,*GrantedTo,GrantedBy"},
  };
  return defs;
}

namespace {

// Maps a type code to its type. No code gives VarChar(40), and "V" followed by a number gives
// VarChar of that length, so "V60" gives VarChar(60).
TZNTDataType SystemColumnType(std::string_view code) {
  if (code.empty()) return TZNTDataType::VarChar(40);
  if (code == "M") return TZNTDataType::Clob();
  if (code == "B") return TZNTDataType::Of(TZNTTypeCode::Boolean);
  if (code == "I") return TZNTDataType::Of(TZNTTypeCode::Integer);
  if (code == "G") return TZNTDataType::Of(TZNTTypeCode::BigInt);
  if (code == "F") return TZNTDataType::Of(TZNTTypeCode::Float);
  if (code == "D") return TZNTDataType::Decimal(2);
  if (code == "DA") return TZNTDataType::Of(TZNTTypeCode::Date);
  if (code == "TI") return TZNTDataType::Of(TZNTTypeCode::Time);
  if (code == "T") return TZNTDataType::Of(TZNTTypeCode::Timestamp);
  if (code == "P") return TZNTDataType::VarChar(kMaxCharSize);
  assert(code[0] == 'V');
  return TZNTDataType::VarChar(std::stoi(std::string(code.substr(1))));
}

}  // namespace

// Builds one temporary, read-only system table per definition, with minimum buffers and the row-ID
// column first. For example, "*Name,Description:M" gives Name as VarChar(40) with an index named
// Name, and Description as Clob. The row size and binder columns are set before the table is
// added.
void AddSystemTables(TZNTMetadataRoot& root, TZNTSchema& schema,
                     const std::vector<TZNTSystemTableDef>& defs) {
  for (const TZNTSystemTableDef& def : defs) {
    auto t = std::make_unique<TZNTBaseTable>();
    t->SetID(root.NewSystemID());
    t->SetName(def.name);
    t->SetSystem(true);
    t->SetTemporary(true);
    t->SetReadOnly(true);
    t->creator = kZNTSystemUserName;
    t->SetMaxRowBufferSize(4096);
    t->SetMaxIndexBufferSize(8192);
    t->SetMaxBlobBufferSize(4096);
    t->SetBlobBlockSize(64);
    t->AddRowIdColumn(root.NewSystemID());
    std::vector<const TZNTColumn*> keys;
    std::string_view rest = def.columns;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      // With no comma left, the item is the last one, and rest becomes empty to end the loop.
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      const bool key = item[0] == '*';
      if (key) item.remove_prefix(1);
      size_t colon = item.find(':');
      auto c = std::make_unique<TZNTColumn>();
      c->SetID(root.NewSystemID());
      c->SetName(item.substr(0, colon));
      c->SetType(SystemColumnType(colon == std::string_view::npos ? std::string_view()
                                                                  : item.substr(colon + 1)));
      c->SetSystem(true);
      TZNTColumn& added = t->columns.Add(std::move(c));
      if (key) keys.push_back(&added);
    }
    for (const TZNTColumn* k : keys) {
      auto index = std::make_unique<TZNTIndex>();
      index->SetID(root.NewSystemID());
      index->SetName(k->Name());
      index->SetSystem(true);
      auto ic = std::make_unique<TZNTIndexColumn>();
      ic->SetID(root.NewSystemID());
      ic->SetName(k->Name());
      ic->columnId = k->ID();
      ic->collation = k->type.collation;
      ic->SetSystem(true);
      index->columns.Add(std::move(ic));
      t->indexes.Add(std::move(index));
    }
    t->UpdateRowSize();
    t->RefreshBindColumns();
    schema.baseTables.Add(std::move(t));
  }
}

// ---------------------------------------------------------------------------
// TZNTMetadataReader

TZNTMetadataReader::TZNTMetadataReader(std::string_view body, std::string kindWord,
                                       std::string objectName, std::string notReadDetail)
    : body_(body),
      kindWord_(std::move(kindWord)),
      objectName_(std::move(objectName)),
      notReadDetail_(std::move(notReadDetail)) {}

// Written as size - pos < n so that adding n to pos cannot overflow. pos_ never passes the body's
// size, because every advance is checked first.
const unsigned char* TZNTMetadataReader::Take(size_t n) {
  if (body_.size() - pos_ < n) Fail();
  const auto* p = reinterpret_cast<const unsigned char*>(body_.data() + pos_);
  pos_ += n;
  return p;
}

// All integers are little-endian; the Int32 reinterpret keeps the bit pattern, so negative values
// round-trip.
int32_t TZNTMetadataReader::Int32() { return static_cast<int32_t>(LoadLE32(Take(4))); }
int64_t TZNTMetadataReader::Int64() { return static_cast<int64_t>(LoadLE64(Take(8))); }
bool TZNTMetadataReader::Boolean() { return *Take(1) != 0; }

// A string is a 4-byte length followed by that many bytes; Take rejects a length longer than what
// remains.
std::string TZNTMetadataReader::String() {
  const uint32_t n = LoadLE32(Take(4));
  const unsigned char* p = Take(n);
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Every member's record takes at least 6 bytes (ID plus two Booleans), so a count above
// remaining/6 cannot be satisfied and is rejected before any loop runs. For example, 60 remaining
// bytes allow at most 10.
int32_t TZNTMetadataReader::Count() {
  const int32_t n = Int32();
  if (n < 0 || static_cast<size_t>(n) > (body_.size() - pos_) / 6) Fail();
  return n;
}

// Reads without advancing, with the same bounds check as Take.
int32_t TZNTMetadataReader::PeekInt32() const {
  if (body_.size() - pos_ < 4) Fail();
  return static_cast<int32_t>(LoadLE32(body_.data() + pos_));
}

// After a full parse only the 0 to 7 zero bytes of padding may remain. For example, a 45-byte body
// padded to 48 leaves 3 zero bytes; anything else fails.
void TZNTMetadataReader::CheckEnd() const {
  if (body_.size() - pos_ >= 8) Fail();
  for (size_t i = pos_; i < body_.size(); ++i)
    if (body_[i] != 0) Fail();
}

// Every parse failure becomes one metadata error naming the object and the manager's detail text.
void TZNTMetadataReader::Fail() const {
  RaiseZNTError(err::Metadata, {kindWord_, objectName_, notReadDetail_});
}

// ---------------------------------------------------------------------------
// Container header

void TZNTContainerHeader::Encode(unsigned char* out) const noexcept {
  // The header is zeroed first so any gaps between fields are written as zeros; all integers are
  // little-endian at fixed offsets.
  std::memset(out, 0, kZNTContainerHeaderSize);
  std::memcpy(out + kOffSignature, signatureDigest.data(), TZNTDigest::kSize);
  StoreLE32(out + kOffCharset, static_cast<uint32_t>(characterSet));
  out[kOffEncrypted] = encrypted ? 1 : 0;
  std::memcpy(out + kOffPassword, passwordDigest.data(), TZNTDigest::kSize);
  StoreLE32(out + kOffCounter, static_cast<uint32_t>(changeCounter));
  StoreLE32(out + kOffReserved, static_cast<uint32_t>(reserved));
  StoreLE32(out + kOffBodyLength, static_cast<uint32_t>(bodyLength));
}

// Decodes without checking anything; CheckHeader and ReadImage judge the fields.
TZNTContainerHeader TZNTContainerHeader::Decode(const unsigned char* in) noexcept {
  TZNTContainerHeader h;
  std::memcpy(h.signatureDigest.data(), in + kOffSignature, TZNTDigest::kSize);
  h.characterSet = static_cast<int32_t>(LoadLE32(in + kOffCharset));
  h.encrypted = in[kOffEncrypted] != 0;
  std::memcpy(h.passwordDigest.data(), in + kOffPassword, TZNTDigest::kSize);
  h.changeCounter = static_cast<int32_t>(LoadLE32(in + kOffCounter));
  h.reserved = static_cast<int32_t>(LoadLE32(in + kOffReserved));
  h.bodyLength = static_cast<int32_t>(LoadLE32(in + kOffBodyLength));
  return h;
}

// Wraps to 1 after INT32_MAX and from negatives, so 5 gives 6 and INT32_MAX gives 1; 0, used for a
// new file, gives 1.
int32_t NextChangeCounter(int32_t counter) noexcept {
  return counter >= INT32_MAX || counter < 0 ? 1 : counter + 1;
}

// Adds '/' only when the folder is non-empty and does not already end in a separator. So "data"
// and "a.cfg" give "data/a.cfg", and an empty folder gives the name alone.
std::string JoinMetadataPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  return path;
}

// ---------------------------------------------------------------------------
// TZNTConfigObjectManager

struct TZNTConfigObjectManager::TImage {
  TZNTContainerHeader header;
  // The body held after reading, still enciphered until ReadImage's last step.
  std::string body;  // deciphered, padding included
};

namespace {

// Releases a lock hook's lock when the scope ends.
class TLockScope {
 public:
  // Takes a lock on construction and releases it on destruction; a null locks pointer makes it do
  // nothing. It cannot be copied, so WriteLockScope returns it through C++17 guaranteed copy
  // elision.
  TLockScope(TZNTMetadataLocks* locks, void (TZNTMetadataLocks::*lock)(),
             void (TZNTMetadataLocks::*unlock)() noexcept)
      : locks_(locks), unlock_(unlock) {
    if (locks_) (locks_->*lock)();
  }
  ~TLockScope() {
    if (locks_) (locks_->*unlock_)();
  }
  TLockScope(const TLockScope&) = delete;
  TLockScope& operator=(const TLockScope&) = delete;

 private:
  TZNTMetadataLocks* locks_;
  void (TZNTMetadataLocks::*unlock_)() noexcept;
};

TLockScope WriteLockScope(TZNTMetadataLocks* locks) {
  return TLockScope(locks, &TZNTMetadataLocks::LockWrite, &TZNTMetadataLocks::UnlockWrite);
}

// The whole contents of an open stream.
std::string ReadAll(TZNTFileStream& s) {
  // The string is shrunk to the bytes actually read if the stream returns fewer than its size.
  std::string bytes(static_cast<size_t>(s.Size()), '\0');
  size_t got = s.ReadAt(0, bytes.data(), bytes.size());
  bytes.resize(got);
  return bytes;
}

// What follows a body: the magic, then the CRC-32 (little-endian) of the
// stored header and the stored body, then four zero bytes.
constexpr char kTrailerMagic[8] = {'Z', 'N', 'T', 'S', 'U', 'M', '0', '1'};

// The CRC-32 covers the header and body as stored, enciphered when encrypted, so the sum can be
// checked before anything is deciphered.
uint32_t ContainerSum(const unsigned char* storedHeader, std::string_view storedBody) {
  uLong crc = crc32_z(0L, Z_NULL, 0);
  crc = crc32_z(crc, storedHeader, kZNTContainerHeaderSize);
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(storedBody.data()), storedBody.size());
  return static_cast<uint32_t>(crc);
}

}  // namespace

// The cipher is keyed by the password digest; the same cipher is used for the header and the body.
TZNTConfigObjectManager::TZNTConfigObjectManager(TZNTFileManager& files, std::string path,
                                                 const TZNTMetadataSettings& settings,
                                                 std::string kindWord, std::string objectName,
                                                 std::string oldExtension)
    : files_(files),
      path_(std::move(path)),
      oldExtension_(std::move(oldExtension)),
      settings_(settings),
      kindWord_(std::move(kindWord)),
      objectName_(std::move(objectName)),
      cipher_(settings.passwordDigest) {}

TZNTConfigObjectManager::~TZNTConfigObjectManager() = default;

// Must run before any other method, since every path dereferences root_.
void TZNTConfigObjectManager::Init(std::unique_ptr<TZNTMetadataRoot> root, bool encrypted) {
  root_ = std::move(root);
  encrypted_ = encrypted;
}

// Read-only when the root says so, or when the open stream is read-only.
bool TZNTConfigObjectManager::IsReadOnly() const {
  return root_->ReadOnly() || (stream_.IsOpen() && stream_.IsReadOnly());
}

void TZNTConfigObjectManager::RaiseMetadata(std::string_view detail) const {
  RaiseZNTError(err::Metadata, {kindWord_, objectName_, detail});
}

TZNTMetadataReader TZNTConfigObjectManager::MakeReader(std::string_view body) const {
  return TZNTMetadataReader(body, kindWord_, objectName_, NotReadDetail());
}

// For an encrypted manager the password digest is checked before the flag, so a wrong password is
// reported as such. A non-zero character set, or a signature matching neither digest, is refused.
void TZNTConfigObjectManager::CheckHeader(const TZNTContainerHeader& h) const {
  if (encrypted_) {
    if (h.passwordDigest != settings_.passwordDigest) RaiseMetadata(detail::kEncryptionPassword);
    if (!h.encrypted) RaiseMetadata(detail::kEncryptionStatus);
  } else if (h.encrypted) {
    RaiseMetadata(detail::kEncryptionStatus);
  }
  if (h.characterSet != 0) RaiseMetadata(detail::kCharacterSet);
  if (h.signatureDigest != settings_.signatureDigest &&
      h.signatureDigest != settings_.defaultSignatureDigest)
    RaiseMetadata(detail::kSignature);
}

// Reads the header, deciphers it unless it already looks plain, and checks it. With headerOnly it
// stops there, which Load uses to compare change counters cheaply. Otherwise it reads the body,
// checks the trailer sum if present, and deciphers the body.
TZNTConfigObjectManager::TImage TZNTConfigObjectManager::ReadImage(TZNTFileStream& stream,
                                                                   bool headerOnly) {
  TImage image;
  unsigned char raw[kZNTContainerHeaderSize];
  // A file shorter than the header is reported as unreadable.
  if (stream.ReadAt(0, raw, sizeof raw) < sizeof raw) RaiseMetadata(NotReadDetail());
  const TZNTContainerHeader plain = TZNTContainerHeader::Decode(raw);
  // Plain-looking means unencrypted flag, character set 0 and a known signature, all of which a
  // deciphered-looking header would rarely match by chance.
  const bool plainLooking = !plain.encrypted && plain.characterSet == 0 &&
                            (plain.signatureDigest == settings_.signatureDigest ||
                             plain.signatureDigest == settings_.defaultSignatureDigest);
  // The header as stored is kept for the trailer sum, which covers stored bytes.
  unsigned char stored[kZNTContainerHeaderSize];
  std::memcpy(stored, raw, sizeof raw);
  // A plain header is told apart before deciphering: deciphered under any
  // key it would read as noise and be blamed on the password, where its
  // flag tells the truth.
  if (encrypted_ && !plainLooking) {
    cipher_.Decrypt(raw, sizeof raw);
    image.header = TZNTContainerHeader::Decode(raw);
  } else {
    image.header = plain;
  }
  CheckHeader(image.header);
  if (headerOnly) return image;
  // The body length must be at least 8, a multiple of 8 as WriteImage pads it, and fit within the
  // file.
  const int32_t length = image.header.bodyLength;
  if (length < 8 || length % 8 != 0 ||
      stream.Size() < kZNTContainerHeaderSize + static_cast<uint64_t>(length))
    RaiseMetadata(NotReadDetail());
  image.body.assign(static_cast<size_t>(length), '\0');
  if (stream.ReadAt(kZNTContainerHeaderSize, image.body.data(), image.body.size()) <
      image.body.size())
    RaiseMetadata(NotReadDetail());
  // The sum behind the body, when the file has one, tells damage (a flipped
  // bit, a torn write) that parsing alone would take for other names or
  // values. A file without one is read as the format has it.
  unsigned char trailer[kZNTContainerTrailerSize];
  // The trailer is checked only when all of it can be read and its magic matches; a matching magic
  // with a wrong sum fails the load.
  if (stream.ReadAt(kZNTContainerHeaderSize + static_cast<uint64_t>(length), trailer,
                    sizeof trailer) == sizeof trailer &&
      std::memcmp(trailer, kTrailerMagic, sizeof kTrailerMagic) == 0 &&
      LoadLE32(trailer + sizeof kTrailerMagic) != ContainerSum(stored, image.body))
    RaiseMetadata(NotReadDetail());
  // Deciphered only after the sum check, since the sum covers the stored bytes.
  if (encrypted_) cipher_.Decrypt(image.body.data(), image.body.size());
  return image;
}

// Runs the before-load hook, then reads into the live root so objects are reused, rebuilds derived
// data and checks invariants. The counter and reserved values are recorded only after that
// succeeds, so a failed parse leaves the old counter and forces a reload next time.
void TZNTConfigObjectManager::ParseAndApply(TImage& image) {
  if (beforeLoad_) beforeLoad_();
  TZNTMetadataReader r = MakeReader(image.body);
  r.onRemoved = onRemoved_;
  root_->Read(r);
  root_->AfterLoad();
  root_->CheckInvariants();
  counter_ = image.header.changeCounter;
  reserved_ = image.header.reserved;
  everLoaded_ = true;
  if (afterLoad_) afterLoad_();
}

// ReadImage guarantees at least 8 body bytes, so the version can be read directly. A newer version
// sets the out flag so Load does not replace the file from its copy. A scratch root then takes the
// full parse, end check and validation, leaving the live tree untouched.
void TZNTConfigObjectManager::CheckImage(const TImage& image, bool* newer) const {
  // Reads and fully checks an image without touching the live tree.
  if (TZNTReader(image.body).ReadInt64() > kEngineVersion) {
    if (newer) *newer = true;
    RaiseMetadata(detail::kNewerVersion);
  }
  std::unique_ptr<TZNTMetadataRoot> scratch = root_->NewEmpty();
  TZNTMetadataReader r = MakeReader(image.body);
  scratch->Read(r);
  r.CheckEnd();
  scratch->ValidateTree(r);
}

// The header is read first to compare change counters. Unless force is set, an unchanged counter
// after an earlier load skips the reload. force reloads regardless, and underRead tells a restore
// whether this session holds the Read lock.
void TZNTConfigObjectManager::Load(bool force, bool underRead) {
  // Only a fully checked image rebuilds the live tree, in place, from the
  // same bytes.
  bool newer = false;
  TImage image;
  bool mainHeaderRead = false;
  try {
    image = ReadImage(stream_, true);
    mainHeaderRead = true;
    if (!force && everLoaded_ && image.header.changeCounter == counter_) return;
    image = ReadImage(stream_, false);
    CheckImage(image, &newer);
  } catch (const EZNTException& e) {
    // A refusal of a newer engine's file is not damage: the copy must not
    // overwrite it. Other metadata errors are mended from the copy if it is
    // sound; otherwise the main file's error stands, at once.
    if (newer || e.ErrorCode() != err::Metadata) throw;
    const EZNTException mainError = e;
    // 0 when even the header could not be read, so the restored counter comes from the copy alone.
    const int32_t mainCounter = mainHeaderRead ? image.header.changeCounter : 0;
    TImage old;
    try {
      // A missing copy, or an unsound one, makes the main file's error the one raised.
      if (!files_.FileExists(OldPath())) throw mainError;
      TZNTFileStream copy = files_.OpenFile(OldPath(), false, true);
      old = ReadImage(copy, false);
      CheckImage(old, nullptr);
    } catch (const EZNTException&) {
      throw mainError;
    }
    image = RestoreFromCopy(std::move(old), mainCounter, mainError, underRead);
  }
  // Reached both for a sound main image and for one restored from the copy.
  ParseAndApply(image);
}

TZNTConfigObjectManager::TImage TZNTConfigObjectManager::RestoreFromCopy(
    TImage old, int32_t mainCounter, const EZNTException& mainError, bool underRead) {
  // The restored counter exceeds both the copy's and the main file's, so other sessions see a
  // change and reload. For example, copy 4 and main 9 give 10.
  old.header.changeCounter = NextChangeCounter(std::max(old.header.changeCounter, mainCounter));
  TImage result = std::move(old);
  std::string outcome = "was restored from " + OldPath();
  // The rewrite needs the Write lock, whose range holds this session's own
  // Read byte: waiting for it would wait for ourselves. The Read lock is let
  // go for the rewrite and taken back after; the Transaction lock keeps
  // other writers (and other sessions mending the same file) out meanwhile.
  if (underRead && locks_) locks_->UnlockRead();
  try {
    TLockScope transaction(locks_, &TZNTMetadataLocks::LockTransaction,
                           &TZNTMetadataLocks::UnlockTransaction);
    // Another session may have mended or rewritten the file while this one
    // waited for the lock: a sound file now is taken as it is.
    bool sound = false;
    // A sound file found here replaces the copy's image, and nothing is written.
    try {
      TImage now = ReadImage(stream_, false);
      CheckImage(now, nullptr);
      result = std::move(now);
      sound = true;
      outcome = "was mended by another session";
    } catch (const EZNTException&) {
    }
    if (!sound) {
      // The Write lock is held only while the image is rewritten, inside the Transaction lock.
      TLockScope lock = WriteLockScope(locks_);
      reserved_ = result.header.reserved;
      WriteImage(stream_, result.body, result.header.changeCounter);
    }
  } catch (const EZNTException& writeError) {
    // A failed rewrite is only reported in the warning; the copy's image is still returned and
    // loaded.
    outcome = "was read from " + OldPath() + " but could not be rewritten (" +
              writeError.ErrorMessage() + ")";
  }
  // The Read lock is retaken whether or not the rewrite succeeded, so the caller's lock state is
  // as it was on entry.
  if (underRead && locks_) locks_->LockRead();
  if (onWarning_)
    onWarning_("The " + kindWord_ + " " + objectName_ + " file " + path_ +
               " could not be read (" + mainError.ErrorMessage() + ") and " + outcome);
  return result;
}

// Pads the body to a multiple of 8, with at least 8 bytes, and enciphers the body and header when
// encrypted. It appends the magic and the CRC-32 of the stored header and body, cuts the file back
// to the header's size, writes the body and then the header, flushes, and records the counter.
void TZNTConfigObjectManager::WriteImage(TZNTFileStream& stream, const std::string& plainBody,
                                         int32_t counter) {
  std::string body = plainBody;
  // For example, a 45-byte body becomes 48 bytes with 3 zero bytes, which CheckEnd accepts.
  body.resize((body.size() + 7) / 8 * 8, '\0');
  if (body.empty()) body.assign(8, '\0');
  if (encrypted_) cipher_.Encrypt(body.data(), body.size());
  TZNTContainerHeader h;
  h.signatureDigest = settings_.signatureDigest;
  h.characterSet = 0;
  h.encrypted = encrypted_;
  h.passwordDigest = settings_.passwordDigest;
  h.changeCounter = counter;
  h.reserved = reserved_;
  h.bodyLength = static_cast<int32_t>(body.size());
  unsigned char raw[kZNTContainerHeaderSize];
  h.Encode(raw);
  if (encrypted_) cipher_.Encrypt(raw, sizeof raw);
  // The body goes out with its sum behind it, the header last: until the
  // header is written, the old header's length and sum do not fit the new
  // bytes, so a torn write reads as damage and the copy is used.
  const size_t bodySize = body.size();
  body.append(kTrailerMagic, sizeof kTrailerMagic);
  body.append(kZNTContainerTrailerSize - sizeof kTrailerMagic, '\0');
  StoreLE32(reinterpret_cast<unsigned char*>(body.data()) + bodySize + sizeof kTrailerMagic,
            ContainerSum(raw, std::string_view(body).substr(0, bodySize)));
  // Cutting back to the header drops any longer tail, including an old trailer, before the new
  // body is written.
  stream.SetSize(kZNTContainerHeaderSize);
  stream.WriteAt(kZNTContainerHeaderSize, body.data(), body.size());
  stream.WriteAt(0, raw, sizeof raw);
  stream.Flush();
  counter_ = counter;
}

// Serializes before taking the Write lock and stamps the engine's version. The previous file
// bytes, when any exist, are copied to the old path before the main file is overwritten, so a torn
// write can be mended from that copy. The new counter is one past the last.
void TZNTConfigObjectManager::WriteFile() {
  root_->CheckInvariants();
  root_->version = kEngineVersion;
  TZNTWriter w;
  root_->Write(w);
  TLockScope lock = WriteLockScope(locks_);
  if (stream_.Size() > 0) {
    const std::string previous = ReadAll(stream_);
    TZNTFileStream copy = files_.CreateFile(OldPath(), false, false);
    copy.WriteAt(0, previous.data(), previous.size());
    copy.Flush();
  }
  WriteImage(stream_, w.Buffer(), NextChangeCounter(counter_));
  everLoaded_ = true;
}

// Opens and loads an existing file under the Read lock. Otherwise, under the Transaction lock, it
// checks again whether another session has just created the file, and if not creates it and writes
// the initial tree. A failed creation closes and deletes the new file.
void TZNTConfigObjectManager::OpenMetadata() {
  assert(!IsOpen());
  auto openAndLoad = [&] {
    stream_ = files_.OpenFile(path_, false, false);
    try {
      TLockScope read(locks_, &TZNTMetadataLocks::LockRead, &TZNTMetadataLocks::UnlockRead);
      Load(true, true);
    } catch (...) {
      stream_.Close();
      throw;
    }
  };
  if (files_.FileExists(path_)) return openAndLoad();
  TLockScope transaction(locks_, &TZNTMetadataLocks::LockTransaction,
                         &TZNTMetadataLocks::UnlockTransaction);
  if (files_.FileExists(path_)) return openAndLoad();
  // Initial objects are added only when the root holds no stored objects yet.
  if (!root_->HoldsStoredObjects()) root_->AddInitialObjects();
  stream_ = files_.CreateFile(path_, false, false);
  try {
    counter_ = 0;
    reserved_ = 0;
    WriteFile();
  } catch (...) {
    stream_.Close();
    try {
      files_.DeleteFile(path_);
    } catch (const EZNTException&) {
    }
    throw;
  }
}

// Only when no read or write is in progress.
void TZNTConfigObjectManager::CloseMetadata() noexcept {
  assert(reads_ == 0 && !writing_);
  stream_.Close();
}

// Under the Write lock, the file's bytes are copied to the old path before the main file is closed
// and deleted.
void TZNTConfigObjectManager::DeleteMetadata() {
  assert(IsOpen() && reads_ == 0 && !writing_);
  {
    TLockScope lock = WriteLockScope(locks_);
    const std::string previous = ReadAll(stream_);
    TZNTFileStream copy = files_.CreateFile(OldPath(), false, false);
    copy.WriteAt(0, previous.data(), previous.size());
    copy.Flush();
  }
  stream_.Close();
  files_.DeleteFile(path_);
}

// Only the outermost read, outside a write, takes the Read lock and reloads if the counter moved.
// Nested reads and reads inside a write just count. A failed load releases the lock it took.
void TZNTConfigObjectManager::BeginRead() {
  assert(IsOpen());
  if (reads_ == 0 && !writing_) {
    if (locks_) locks_->LockRead();
    try {
      Load(false, true);
    } catch (...) {
      if (locks_) locks_->UnlockRead();
      throw;
    }
  }
  ++reads_;
}

// The last outer read releases the Read lock; inside a write nothing is released here.
void TZNTConfigObjectManager::EndRead() noexcept {
  assert(reads_ > 0);
  if (--reads_ == 0 && !writing_ && locks_) locks_->UnlockRead();
}

// Refuses read-only files. It takes the Transaction lock, then reloads with underRead false, since
// no Read lock is held, so changes start from the file's latest state.
void TZNTConfigObjectManager::BeginWrite() {
  assert(IsOpen() && !writing_ && reads_ == 0);
  if (IsReadOnly()) RaiseZNTError(err::Update, {kindWord_, objectName_, detail::kFileReadOnly});
  if (locks_) locks_->LockTransaction();
  try {
    Load(false, false);
  } catch (...) {
    if (locks_) locks_->UnlockTransaction();
    throw;
  }
  writing_ = true;
  changed_ = false;
}

// The guard ends the write and releases the Transaction lock on every path. Nothing is written
// when no change was marked.
void TZNTConfigObjectManager::CommitWrite() {
  assert(writing_);
  struct TEnd {
    TZNTConfigObjectManager& m;
    ~TEnd() {
      m.writing_ = false;
      m.changed_ = false;
      if (m.locks_) m.locks_->UnlockTransaction();
    }
  } end{*this};
  if (!changed_) return;
  try {
    WriteFile();
  } catch (...) {
    // The tree holds changes the file does not: go back to what the file
    // (or, after a torn write, its copy) holds.
    try {
      // Reload errors are swallowed so the caller sees the original write failure.
      Load(true, false);
    } catch (const EZNTException&) {
    }
    throw;
  }
}

// Ends a write and reloads the file to drop the tree's unsaved changes; the guard releases the
// Transaction lock even if the reload raises.
void TZNTConfigObjectManager::CancelWrite() {
  // A failed CommitWrite has ended the write (and reloaded the file) already;
  // the DDL's failure path cancels after it all the same.
  if (!writing_) return;
  struct TEnd {
    TZNTConfigObjectManager& m;
    ~TEnd() {
      m.writing_ = false;
      m.changed_ = false;
      if (m.locks_) m.locks_->UnlockTransaction();
    }
  } end{*this};
  Load(true, false);
}

// Debug only: the read count is non-negative, writing requires an open file, and an open file has
// been loaded.
void TZNTConfigObjectManager::CheckInvariants() const {
#ifndef NDEBUG
  assert(reads_ >= 0);
  assert(!writing_ || IsOpen());
  assert(!IsOpen() || everLoaded_);
#endif
}

// The configuration file is always encrypted.
TZNTConfigManager::TZNTConfigManager(TZNTFileManager& files, std::string_view folder,
                                     const TZNTMetadataSettings& settings,
                                     const TZNTMetadataFileName& file)
    : TZNTConfigObjectManager(files, JoinMetadataPath(folder, file.FileName()), settings,
                              "configuration", file.name, file.oldExtension) {
  Init(std::make_unique<TZNTConfig>(), true);
}

// Detail text used in every unreadable-configuration error.
std::string TZNTConfigManager::NotReadDetail() const {
  return "The configuration was not read properly";
}

// Whether the catalog file is encrypted is given by the caller.
TZNTCatalogManager::TZNTCatalogManager(TZNTFileManager& files, std::string_view folder,
                                       const TZNTMetadataSettings& settings,
                                       std::string databaseName, bool encrypted,
                                       const TZNTMetadataFileName& file)
    : TZNTConfigObjectManager(files, JoinMetadataPath(folder, file.FileName()), settings,
                              "database", std::move(databaseName), file.oldExtension) {
  Init(std::make_unique<TZNTCatalog>(), encrypted);
}

// Detail text used in every unreadable-catalog error.
std::string TZNTCatalogManager::NotReadDetail() const {
  return "The catalog was not read properly";
}

}  // namespace znt
