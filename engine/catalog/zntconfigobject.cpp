/*
 * Provides the object model behind the configuration and catalog trees: name rules, each object's
 * common serialised part, owning collections, privileges, the tree root and the byte reader. Each
 * object is owned by one collection, which sets its owner pointer; walking owners up leads to the
 * root. Collections write only stored members and, on reading, reuse existing objects whose ID
 * matches the next record, so pointers to them survive a reload. The root hands out IDs, walks the
 * whole tree through each object's ForEachCollection, and checks a freshly read tree before it is
 * used. TZNTMetadataReader decodes little-endian fields and raises a metadata error on any
 * overrun.
 */
#include "catalog/zntconfigobject.h"

#include <cassert>
#include <climits>
#include <set>
#include <unordered_set>

#include "base/zntcommon.h"
#include "base/zntconsts.h"
#include "base/znterror.h"
#include "base/zntstring.h"
// Only for TZNTMetadataRoot::CheckInvariants, which asks every base table for
// its own invariants besides its collections'.
#include "catalog/zntcatalogobject.h"

namespace znt {

// ---------------------------------------------------------------------------
// Names

bool IsValidObjectName(std::string_view name, bool temporary) {
  // The length limit applies only to non-temporary objects. The first character must be a letter
  // and the last not a space; otherwise letters, digits, spaces and hyphens are allowed, so "Order
  // Items" passes while "2nd" and "Name " fail.
  if (name.empty() || (!temporary && name.size() > kZNTMaxNameLength)) return false;
  if (!IsZNTLetter(static_cast<unsigned char>(name[0]))) return false;
  if (name.back() == ' ') return false;
  for (unsigned char c : name) {
    if (!IsZNTLetter(c) && !IsZNTDigit(c) && c != ' ' && c != '-') return false;
  }
  return true;
}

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
      // A role membership is reported with the same word as a role.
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
  // Reached only for a value outside the listed kinds.
  return "object";
}

// ---------------------------------------------------------------------------
// TZNTConfigObject

TZNTConfigObject::~TZNTConfigObject() = default;

bool TZNTConfigObject::IsNamed() const noexcept {
  // The two roots carry no name or description, so the common part skips those fields for them.
  return kind_ != TZNTObjectKind::Configuration && kind_ != TZNTObjectKind::Catalog;
}

void TZNTConfigObject::SetName(std::string_view name) {
  // Invalid names raise before anything changes; a valid one moves the old name into
  // previous_name_.
  if (!IsValidObjectName(name, temporary_))
    RaiseZNTError(err::InvalidIdentifier, {KindWord(), name});
  previous_name_ = std::move(name_);
  name_.assign(name);
}

void TZNTConfigObject::CheckChangeable() const {
  if (system_) RaiseZNTError(err::SystemObject, {KindWord(), name_});
}

TZNTMetadataRoot* TZNTConfigObject::Root() const noexcept {
  const TZNTConfigObject* o = this;
  while (o->owner_) o = o->owner_;
  // A detached object, or one whose topmost owner isn't a root kind, has no root.
  if (o->kind_ != TZNTObjectKind::Configuration && o->kind_ != TZNTObjectKind::Catalog)
    return nullptr;
  return static_cast<TZNTMetadataRoot*>(const_cast<TZNTConfigObject*>(o));
}

void TZNTConfigObject::WriteCommon(TZNTWriter& w) const {
  w.WriteInt32(id_);
  if (IsNamed()) {
    w.WriteString(name_);
    w.WriteString(description_);
  }
  w.WriteBoolean(hidden_);
  w.WriteBoolean(read_only_);
}

void TZNTConfigObject::ReadCommon(TZNTMetadataReader& r) {
  id_ = r.Int32();
  if (IsNamed()) {
    std::string name = r.String();
    // previous_name_ changes only when the file's name differs from the one held, so rereading an
    // unchanged object keeps the earlier rename record.
    if (name != name_) previous_name_ = std::move(name_);
    name_ = std::move(name);
    description_ = r.String();
  }
  hidden_ = r.Boolean();
  read_only_ = r.Boolean();
  // Marks the object as coming from the file; ValidateTree checks IDs only on such objects.
  loaded_ = true;
}

void TZNTConfigObject::Write(TZNTWriter& w) const { WriteCommon(w); }
void TZNTConfigObject::Read(TZNTMetadataReader& r) { ReadCommon(r); }
void TZNTConfigObject::ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>&) {}

void TZNTConfigObject::Validate(TZNTMetadataReader& r) {
  // The default checks each nested collection; kinds with no collections check nothing further.
  ForEachCollection([&](TZNTConfigObjectsBase& c) { c.Validate(r); });
}

// ---------------------------------------------------------------------------
// Collections

TZNTConfigObjectsBase::~TZNTConfigObjectsBase() = default;

// A linear scan comparing names with ZNTSameText; the first match wins.
TZNTConfigObject* TZNTConfigObjectsBase::FindObject(std::string_view name) const noexcept {
  for (const auto& p : items_)
    if (ZNTSameText(p->Name(), name)) return p.get();
  return nullptr;
}

TZNTConfigObject* TZNTConfigObjectsBase::FindObjectID(int32_t id) const noexcept {
  for (const auto& p : items_)
    if (p->ID() == id) return p.get();
  return nullptr;
}

int TZNTConfigObjectsBase::IndexOf(const TZNTConfigObject& object) const noexcept {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == &object) return static_cast<int>(i);
  return -1;
}

int TZNTConfigObjectsBase::StoredCount() const noexcept {
  int n = 0;
  for (const auto& p : items_) n += p->Stored() ? 1 : 0;
  return n;
}

int32_t TZNTConfigObjectsBase::LowestFreeNumber(
    const std::function<int32_t(const TZNTConfigObject&)>& number) const {
  std::set<int32_t> used;
  for (const auto& p : items_) used.insert(number(*p));
  int32_t n = 1;
  while (used.count(n)) ++n;
  return n;
}

TZNTConfigObject& TZNTConfigObjectsBase::AddObject(std::unique_ptr<TZNTConfigObject> object) {
  // Callers must give the object a nonzero ID and must not add an object that already has an
  // owner.
  assert(object && object->ID() != 0 && object->owner_ == nullptr);
  if (FindObject(object->Name()))
    RaiseZNTError(err::AlreadyExists, {object->KindWord(), object->Name()});
  object->owner_ = &owner_;
  items_.push_back(std::move(object));
  return *items_.back();
}

std::unique_ptr<TZNTConfigObject> TZNTConfigObjectsBase::RemoveObject(
    const TZNTConfigObject& object) {
  int i = IndexOf(object);
  assert(i >= 0);
  // System objects raise here, before the collection is touched.
  object.CheckChangeable();
  std::unique_ptr<TZNTConfigObject> p = std::move(items_[i]);
  items_.erase(items_.begin() + i);
  // Ownership passes to the caller and the object no longer leads to any root.
  p->owner_ = nullptr;
  return p;
}

void TZNTConfigObjectsBase::Write(TZNTWriter& w) const {
  // The count covers only stored members, matching exactly what the loop writes.
  w.WriteInt32(StoredCount());
  for (const auto& p : items_)
    if (p->Stored()) p->Write(w);
}

void TZNTConfigObjectsBase::Read(TZNTMetadataReader& r) { Read(r, r.Count()); }

void TZNTConfigObjectsBase::Read(TZNTMetadataReader& r, int32_t count) {
  std::vector<std::unique_ptr<TZNTConfigObject>> kept, old;
  // Objects that aren't stored stay, at the front and in their order; stored ones are set aside to
  // be matched against the file.
  for (auto& p : items_) (p->Stored() ? old : kept).push_back(std::move(p));
  items_ = std::move(kept);
  for (int32_t i = 0; i < count; ++i) {
    // The next record's ID is peeked, not consumed, because the object's own Read takes it again.
    const int32_t id = r.PeekInt32();
    std::unique_ptr<TZNTConfigObject> object;
    for (auto& p : old) {
      if (p && p->ID() == id) {
        object = std::move(p);
        break;
      }
    }
    // An ID not held before gets a fresh member of the collection's kind.
    if (!object) object = NewMember();
    object->owner_ = &owner_;
    TZNTConfigObject& o = *object;
    // The object is owned and placed before its Read runs, so during reading it already has its
    // owner and root.
    items_.push_back(std::move(object));
    o.Read(r);
  }
  // Stored objects the file no longer holds are reported to on_removed and destroyed when `old`
  // goes out of scope.
  for (auto& p : old) {
    if (p && r.on_removed) r.on_removed(*p);
  }
}

void TZNTConfigObjectsBase::Validate(TZNTMetadataReader& r) {
  for (size_t i = 0; i < items_.size(); ++i) {
    TZNTConfigObject& o = *items_[i];
    if (o.IsNamed() && !IsValidObjectName(o.Name(), o.Temporary())) r.Fail();
    // Each member's name is compared with all earlier ones, so any duplicate within one collection
    // fails the read.
    for (size_t j = 0; j < i; ++j)
      if (ZNTSameText(items_[j]->Name(), o.Name())) r.Fail();
    o.Validate(r);
  }
}

void TZNTConfigObjectsBase::CheckInvariants() const {
#ifndef NDEBUG
  // Debug-only: nonzero IDs, correct owner, valid names, and no ID or name repeated within the
  // collection.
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
// Privileges and privileged objects

void TZNTPrivilege::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteInt32(privileges);
  w.WriteString(granted_by);
}

void TZNTPrivilege::Read(TZNTMetadataReader& r) {
  ReadCommon(r);
  privileges = r.Int32();
  granted_by = r.String();
}
void TZNTPrivilegedConfigObject::Write(TZNTWriter& w) const {
  WriteCommon(w);
  w.WriteString(creator);
  // The privileges collection follows the creator, in the same order Read takes them.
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

// ---------------------------------------------------------------------------
// The root of a tree

int32_t TZNTMetadataRoot::NewObjectID() {
  for (;;) {
    const int32_t id = next_id_;
    // The counter wraps to 1 after INT32_MAX or from any value below 1, and IDs in use are
    // skipped: with next_id_ 5 and 5 taken, the call returns 6 and leaves next_id_ at 7.
    next_id_ = id >= INT32_MAX || id < 1 ? 1 : id + 1;
    if (id >= 1 && !IDInUse(id)) return id;
  }
}

bool TZNTMetadataRoot::IDInUse(int32_t id) {
  if (ID() == id) return true;
  bool used = false;
  // Walks the whole tree for every query, built-in objects included.
  ForEachObject([&](TZNTConfigObject& o) { used = used || o.ID() == id; });
  return used;
}

void TZNTMetadataRoot::ForEachObject(const std::function<void(TZNTConfigObject&)>& f) {
  // Depth-first pre-order: each object is visited before the members of its own collections.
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

bool TZNTMetadataRoot::HoldsStoredObjects() {
  bool any = false;
  ForEachCollection([&](TZNTConfigObjectsBase& c) {
    // Only the root's direct collections are inspected, not nested ones.
    for (int i = 0; i < c.Count(); ++i) any = any || c.ObjectAt(i).Stored();
  });
  return any;
}

void TZNTMetadataRoot::ValidateTree(TZNTMetadataReader& r) {
  // A stored next ID below 1 is rejected before any object is checked.
  if (next_id_ < 1) r.Fail();
  // The root's ID is seeded first, so a loaded object reusing it fails.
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
    // Base tables also check invariants of their own, beyond those of their collections.
    if (o.Kind() == TZNTObjectKind::BaseTable) static_cast<TZNTBaseTable&>(o).CheckInvariants();
    o.ForEachCollection([&](TZNTConfigObjectsBase& c) {
      c.CheckInvariants();
      for (int i = 0; i < c.Count(); ++i) check(c.ObjectAt(i));
    });
  };
  check(*this);
#endif
}

void TZNTMetadataRoot::WriteRoot(TZNTWriter& w) const {
  w.WriteInt64(version);
  w.WriteInt32(next_id_);
}

void TZNTMetadataRoot::ReadRoot(TZNTMetadataReader& r) {
  version = r.Int64();
  // The version is read first and handed to the reader, so every later read can branch on the
  // file's age.
  r.SetVersion(version);
  next_id_ = r.Int32();
}

// ---------------------------------------------------------------------------
// TZNTMetadataReader

TZNTMetadataReader::TZNTMetadataReader(std::string_view body, std::string kindWord,
                                       std::string objectName, std::string notReadDetail)
    : body_(body),
      kind_word_(std::move(kindWord)),
      object_name_(std::move(objectName)),
      not_read_detail_(std::move(notReadDetail)) {}

const unsigned char* TZNTMetadataReader::Take(size_t n) {
  // Fails when fewer than n bytes remain; pos_ never passes the body's end, so the subtraction
  // can't wrap.
  if (body_.size() - pos_ < n) Fail();
  const auto* p = reinterpret_cast<const unsigned char*>(body_.data() + pos_);
  pos_ += n;
  return p;
}

int32_t TZNTMetadataReader::Int32() { return static_cast<int32_t>(LoadLE32(Take(4))); }
int64_t TZNTMetadataReader::Int64() { return static_cast<int64_t>(LoadLE64(Take(8))); }
bool TZNTMetadataReader::Boolean() { return *Take(1) != 0; }

std::string TZNTMetadataReader::String() {
  // A string is a 4-byte little-endian length followed by that many bytes, with no terminator.
  const uint32_t n = LoadLE32(Take(4));
  const unsigned char* p = Take(n);
  return std::string(reinterpret_cast<const char*>(p), n);
}

int32_t TZNTMetadataReader::Count() {
  const int32_t n = Int32();
  // The smallest member record, an unnamed common part, takes 6 bytes (a 4-byte ID and two
  // booleans), so a count over the remaining bytes divided by 6 can't be genuine and fails before
  // any allocation.
  if (n < 0 || static_cast<size_t>(n) > (body_.size() - pos_) / 6) Fail();
  return n;
}

int32_t TZNTMetadataReader::PeekInt32() const {
  // Reads without advancing, using the same bounds test as Take.
  if (body_.size() - pos_ < 4) Fail();
  return static_cast<int32_t>(LoadLE32(body_.data() + pos_));
}

void TZNTMetadataReader::CheckEnd() const {
  // After the last field at most seven bytes may remain, and all must be zero.
  if (body_.size() - pos_ >= 8) Fail();
  for (size_t i = pos_; i < body_.size(); ++i)
    if (body_[i] != 0) Fail();
}

void TZNTMetadataReader::Fail() const {
  // The message names the kind, the object and the caller's detail text.
  RaiseZNTError(err::Metadata, {kind_word_, object_name_, not_read_detail_});
}
}  // namespace znt
