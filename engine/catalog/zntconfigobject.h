// The metadata object model: TZNTConfigObject, the part every object of the
// configuration and of a catalog shares, the owning, ordered collections
// that make the trees, the privileges any privileged object holds, the root
// both trees hang from, and the reader that parses a file's body into them.
// The kinds themselves live in zntconfigmgr.h (the configuration's) and
// zntcatalogobject.h (a catalog's).
//
// Object IDs: objects created by the engine at every start (the system
// objects) take negative IDs, so they never collide with stored IDs, however
// far the counter of stored IDs has wrapped. The configuration and a catalog
// are object 1 of their own tree; stored objects take IDs from 2 on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace znt {

class TZNTWriter;
class TZNTMetadataReader;
class TZNTMetadataRoot;

// ---------------------------------------------------------------------------
// Names and defaults
// ---------------------------------------------------------------------------

inline constexpr std::string_view kZNTSystemUserName = "System";
inline constexpr std::string_view kZNTAdminUserName = "Administrator";
inline constexpr std::string_view kZNTAdminPassword = "Quexpinado";
inline constexpr std::string_view kZNTAdminRoleName = "Administrators";
inline constexpr std::string_view kZNTPublicRoleName = "Public";
inline constexpr std::string_view kZNTConfigDatabaseName = "Configuration";
inline constexpr std::string_view kZNTDefaultWordGeneratorName = "Default";
inline constexpr std::string_view kZNTDefaultSchemaName = "Default";
inline constexpr std::string_view kZNTInformationSchemaName = "Information";
inline constexpr std::string_view kZNTRowIdColumnName = "__RowID";

// Longest name of an object that is not temporary.
inline constexpr size_t kZNTMaxNameLength = 40;

// Versions of the engine (x 10000) from which a body holds the optional
// fields; a reader compares them with TZNTMetadataReader::Version().
inline constexpr int64_t kZNTVersionGenerated = 10000;          // above: generated columns
inline constexpr int64_t kZNTVersionTriggersMigrators = 10200;  // above: triggers, migrators
inline constexpr int64_t kZNTVersionEncryptedCatalog = 10600;   // above: encrypted catalogs
inline constexpr int64_t kZNTVersionColumnFlags = 10700;        // from: the column's two last flags
inline constexpr int64_t kZNTVersionStores = 20000;             // from: stores

// Whether `name` is a valid object name: a letter or "_", then letters,
// digits, "_", "-" and blanks, not ending in a blank; at most 40 characters
// unless `temporary`.
bool IsValidObjectName(std::string_view name, bool temporary = false);

// ---------------------------------------------------------------------------
// Object kinds
// ---------------------------------------------------------------------------

enum class TZNTObjectKind : uint8_t {
  Configuration,
  Catalog,
  DataType,
  Collation,
  Module,
  TextFilter,
  WordGenerator,
  Migrator,
  Job,
  User,
  Role,
  UserRole,
  Privilege,
  Database,
  Store,
  Schema,
  BaseTable,
  View,
  Procedure,
  Function,
  RoutineParam,
  Column,
  Index,
  IndexColumn,
  Constraint,
  ConstraintColumn,
  SourceConstraint,
  TargetTableColumn,
  Trigger,
  TriggerColumn,
};

// The word messages use for a kind: "table", "column", "database" ...
std::string_view ObjectKindWord(TZNTObjectKind kind) noexcept;

// Where the lock manager attaches an object's lock state. The catalog never
// looks inside it; it lives as long as the object (a reload keeps it).
class TZNTLockAttachment {
 public:
  virtual ~TZNTLockAttachment() = default;
};

class TZNTConfigObjectsBase;

// ---------------------------------------------------------------------------
// TZNTConfigObject: the common part of every metadata object
// ---------------------------------------------------------------------------

// Stored: ID, name and description (named kinds only), hidden, read-only.
// Never stored: system, temporary, in-memory, loaded, previous name.
class TZNTConfigObject {
 public:
  explicit TZNTConfigObject(TZNTObjectKind kind) : kind_(kind) {}
  virtual ~TZNTConfigObject();
  TZNTConfigObject(const TZNTConfigObject&) = delete;
  TZNTConfigObject& operator=(const TZNTConfigObject&) = delete;

  TZNTObjectKind Kind() const noexcept { return kind_; }
  std::string_view KindWord() const noexcept { return ObjectKindWord(kind_); }
  // False only for the configuration and catalog themselves.
  bool IsNamed() const noexcept;

  int32_t ID() const noexcept { return id_; }
  void SetID(int32_t id) noexcept { id_ = id; }
  const std::string& Name() const noexcept { return name_; }
  // Raises error 406 "Invalid %s identifier '%s'" for an invalid name; keeps
  // the old name as the previous name.
  void SetName(std::string_view name);
  const std::string& PreviousName() const noexcept { return previous_name_; }
  const std::string& Description() const noexcept { return description_; }
  void SetDescription(std::string_view text) { description_.assign(text); }

  bool Hidden() const noexcept { return hidden_; }
  void SetHidden(bool on) noexcept { hidden_ = on; }
  bool ReadOnly() const noexcept { return read_only_; }
  void SetReadOnly(bool on) noexcept { read_only_ = on; }
  // Created by the engine: never stored, never changed, dropped or granted.
  bool System() const noexcept { return system_; }
  void SetSystem(bool on) noexcept { system_ = on; }
  // Session-local: allowed longer names, never stored.
  bool Temporary() const noexcept { return temporary_; }
  void SetTemporary(bool on) noexcept { temporary_ = on; }
  bool InMemory() const noexcept { return in_memory_; }
  void SetInMemory(bool on) noexcept { in_memory_ = on; }
  // Read from a file at least once.
  bool Loaded() const noexcept { return loaded_; }

  // Raises error 200 "This operation cannot be performed on the system %s %s
  // ..." for a system object; DDL calls it before changing an object.
  void CheckChangeable() const;

  // Whether a collection writes this member: not for system or temporary
  // objects, except the kinds that say otherwise.
  virtual bool Stored() const noexcept { return !system_ && !temporary_; }

  // The object whose collection holds this one (null for a root or an object
  // not yet added).
  TZNTConfigObject* Owner() const noexcept { return owner_; }
  // The configuration or catalog at the top of the tree, or null.
  TZNTMetadataRoot* Root() const noexcept;

  // The lock manager's per-object state; null until attached.
  TZNTLockAttachment* LockState() const noexcept { return lock_state_.get(); }
  void AttachLockState(std::unique_ptr<TZNTLockAttachment> state) noexcept {
    lock_state_ = std::move(state);
  }

  // Serialises the object: the common part, then the kind's fields.
  virtual void Write(TZNTWriter& w) const;
  // Reads what Write wrote, in place: fields are replaced, members of owned
  // collections are matched by ID. Raises error 100 on a malformed body.
  virtual void Read(TZNTMetadataReader& r);

  // Calls `f` for each owned collection.
  virtual void ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f);
  // Checks what a loaded object must satisfy beyond its collection's rules
  // (references between objects, type codes); raises through `r.Fail()`.
  virtual void Validate(TZNTMetadataReader& r);

 protected:
  void WriteCommon(TZNTWriter& w) const;
  void ReadCommon(TZNTMetadataReader& r);

 private:
  friend class TZNTConfigObjectsBase;
  TZNTObjectKind kind_;
  int32_t id_ = 0;
  std::string name_;
  std::string description_;
  bool hidden_ = false;
  bool read_only_ = false;
  bool system_ = false;
  bool temporary_ = false;
  bool in_memory_ = false;
  bool loaded_ = false;
  std::string previous_name_;
  TZNTConfigObject* owner_ = nullptr;
  std::unique_ptr<TZNTLockAttachment> lock_state_;
};

// ---------------------------------------------------------------------------
// Collections
// ---------------------------------------------------------------------------

// The kind-independent part of an owning, ordered collection; members keep
// the order in which they were added (or read).
//
// Invariants (CheckInvariants):
//  1. member IDs are unique and not 0;
//  2. member names are valid and unique without regard to case;
//  3. every member's owner is the collection's owner.
class TZNTConfigObjectsBase {
 public:
  explicit TZNTConfigObjectsBase(TZNTConfigObject& owner) : owner_(owner) {}
  virtual ~TZNTConfigObjectsBase();
  TZNTConfigObjectsBase(const TZNTConfigObjectsBase&) = delete;
  TZNTConfigObjectsBase& operator=(const TZNTConfigObjectsBase&) = delete;

  int Count() const noexcept { return static_cast<int>(items_.size()); }
  TZNTConfigObject& ObjectAt(int index) const { return *items_[index]; }
  // The member named so (case ignored), or null.
  TZNTConfigObject* FindObject(std::string_view name) const noexcept;
  TZNTConfigObject* FindObjectID(int32_t id) const noexcept;
  // The member's position, or -1.
  int IndexOf(const TZNTConfigObject& object) const noexcept;
  // Members a file holds (Stored()).
  int StoredCount() const noexcept;
  // The lowest positive `number(member)` not taken by any member.
  int32_t LowestFreeNumber(const std::function<int32_t(const TZNTConfigObject&)>& number) const;

  // Writes the count of stored members, then each.
  void Write(TZNTWriter& w) const;
  // Reads a count and that many members, reusing the members whose ID
  // matches (updated in place) and creating the others; stored members not
  // in the file are removed after r's removal hook has seen them. Members
  // a file does not hold (system and temporary ones) stay, ahead of the
  // ones read.
  void Read(TZNTMetadataReader& r);
  // As Read with `count` members whose count is not in the body; 0 drops
  // every stored member, for a collection an older file does not hold.
  void Read(TZNTMetadataReader& r, int32_t count);
  // Checks the invariants for loaded members through `r.Fail()` and
  // validates each member.
  void Validate(TZNTMetadataReader& r);

  void CheckInvariants() const;

 protected:
  // Adds `object` at the end. Raises error 400 "The %s %s already exists"
  // when the name is taken.
  TZNTConfigObject& AddObject(std::unique_ptr<TZNTConfigObject> object);
  // Takes a member out; error 200 for a system member.
  std::unique_ptr<TZNTConfigObject> RemoveObject(const TZNTConfigObject& object);
  // A new, empty member for Read.
  virtual std::unique_ptr<TZNTConfigObject> NewMember() const = 0;

 private:
  TZNTConfigObject& owner_;
  std::vector<std::unique_ptr<TZNTConfigObject>> items_;
};

// A collection of one kind, T deriving from TZNTConfigObject.
template <class T>
class TZNTConfigObjects : public TZNTConfigObjectsBase {
 public:
  using TZNTConfigObjectsBase::TZNTConfigObjectsBase;

  T& At(int index) const { return static_cast<T&>(ObjectAt(index)); }
  T* Find(std::string_view name) const noexcept { return static_cast<T*>(FindObject(name)); }
  T* FindID(int32_t id) const noexcept { return static_cast<T*>(FindObjectID(id)); }
  // Adds at the end; error 400 when the name is taken.
  T& Add(std::unique_ptr<T> object) { return static_cast<T&>(AddObject(std::move(object))); }
  // Takes a member out and hands it back; error 200 for a system member.
  std::unique_ptr<T> Remove(const T& object) {
    return std::unique_ptr<T>(static_cast<T*>(RemoveObject(object).release()));
  }

  // Iteration over the members as T&.
  class Iterator {
   public:
    Iterator(const TZNTConfigObjects* c, int i) : c_(c), i_(i) {}
    T& operator*() const { return c_->At(i_); }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return i_ != o.i_; }

   private:
    const TZNTConfigObjects* c_;
    int i_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, Count()); }

 protected:
  std::unique_ptr<TZNTConfigObject> NewMember() const override { return std::make_unique<T>(); }
};

// ---------------------------------------------------------------------------
// Privileges and privileged objects
// ---------------------------------------------------------------------------

// A grant of privileges on the owning object to the user or role named by
// the object's name. Stored: common part; privilege bits (4); granted by.
class TZNTPrivilege : public TZNTConfigObject {
 public:
  // Privilege bits.
  static constexpr int32_t kCreate = 1, kAlter = 2, kDrop = 4, kSelect = 8, kInsert = 16,
                           kUpdate = 32, kDelete = 64, kExecute = 128, kAll = 255;
  TZNTPrivilege() : TZNTConfigObject(TZNTObjectKind::Privilege) {}
  int32_t privileges = 0;
  std::string granted_by;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
};
// Adds to the common part: the creator's user name; the privileges.
class TZNTPrivilegedConfigObject : public TZNTConfigObject {
 public:
  explicit TZNTPrivilegedConfigObject(TZNTObjectKind kind)
      : TZNTConfigObject(kind), privileges(*this) {}
  std::string creator;
  TZNTConfigObjects<TZNTPrivilege> privileges;
  void Write(TZNTWriter& w) const override;
  void Read(TZNTMetadataReader& r) override;
  void ForEachCollection(const std::function<void(TZNTConfigObjectsBase&)>& f) override;
};

// ---------------------------------------------------------------------------
// The root of a tree
// ---------------------------------------------------------------------------

// What the configuration and a catalog share: the version that last wrote
// them, the object ID counter, and the steps the manager drives. Both bodies
// begin with the version (8) and the next ID (4).
class TZNTMetadataRoot : public TZNTConfigObject {
 public:
  // Version of the engine that last wrote the object (x 10000).
  int64_t version = 0;

  int32_t NextID() const noexcept { return next_id_; }
  void SetNextID(int32_t id) noexcept { next_id_ = id; }
  // A new stored object's ID: the counter's value, skipping IDs in use; the
  // counter then moves on by 1, wrapping from 2147483647 to 1.
  int32_t NewObjectID();
  // A new system object's ID: -1, -2, ... in creation order.
  int32_t NewSystemID() noexcept { return next_system_id_--; }
  // Whether any object of the tree has `id`.
  bool IDInUse(int32_t id);
  // Calls `f` for every object of the tree below the root, parents first.
  void ForEachObject(const std::function<void(TZNTConfigObject&)>& f);
  // Whether a file of the tree would hold any object (one that is stored,
  // inside stored owners).
  bool HoldsStoredObjects();

  // Adds what a new file holds besides the built-in objects.
  virtual void AddInitialObjects() = 0;
  // A root of the same kind with only the built-in objects, to parse a body
  // into before the live tree is touched.
  virtual std::unique_ptr<TZNTMetadataRoot> NewEmpty() const = 0;
  // Runs after every load: the in-memory state derived from stored fields.
  virtual void AfterLoad() {}

  // Whole-tree checks after a parse: IDs unique, then every collection's and
  // object's own rules.
  void ValidateTree(TZNTMetadataReader& r);
  // Asserts every collection's invariants; does nothing in a release build.
  void CheckInvariants();

 protected:
  using TZNTConfigObject::TZNTConfigObject;
  void WriteRoot(TZNTWriter& w) const;
  void ReadRoot(TZNTMetadataReader& r);
  // Adds a built-in object to `into`: a new system ID, `name` and
  // `description`, marked system.
  template <class T>
  T& AddSystem(TZNTConfigObjects<T>& into, std::string_view name,
               std::string_view description) {
    auto o = std::make_unique<T>();
    o->SetID(NewSystemID());
    o->SetName(name);
    o->SetDescription(description);
    o->SetSystem(true);
    return into.Add(std::move(o));
  }

 private:
  int32_t next_id_ = 2;
  int32_t next_system_id_ = -1;
};

// ---------------------------------------------------------------------------
// Reading a body
// ---------------------------------------------------------------------------

// A reader over a body that refuses to run past its end: every read that
// would raises error 100 "There is an error in the metadata for the %s %s
// (%s)" with the file's kind and name and the "not read properly" detail.
class TZNTMetadataReader {
 public:
  TZNTMetadataReader(std::string_view body, std::string kindWord, std::string objectName,
                     std::string notReadDetail);

  // The version of the engine that wrote the body, once the root has read it.
  int64_t Version() const noexcept { return version_; }
  void SetVersion(int64_t version) noexcept { version_ = version; }

  int32_t Int32();
  int64_t Int64();
  bool Boolean();
  std::string String();
  // A collection's member count; refused when negative or larger than the
  // rest of the body could hold (each member takes at least 6 bytes).
  int32_t Count();
  // The next 4 bytes as an integer, without moving on.
  int32_t PeekInt32() const;
  // After the root: only zero padding (fewer than 8 bytes) may remain.
  void CheckEnd() const;
  // Raises the not-read-properly error.
  [[noreturn]] void Fail() const;

  // Sees each stored object a reload drops, before it is destroyed.
  std::function<void(TZNTConfigObject&)> on_removed;

 private:
  const unsigned char* Take(size_t n);
  std::string_view body_;
  size_t pos_ = 0;
  int64_t version_ = 0;
  std::string kind_word_, object_name_, not_read_detail_;
};
}  // namespace znt
