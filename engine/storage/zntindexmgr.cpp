/*
 * Stores each index of a table file as a B+ tree of fixed-size pages, with every tree's root and
 * its page and reference counters kept in the file header. TZNTIndexManager builds one state per
 * index definition (layout, column offsets, comparison helpers) and turns cached blocks into
 * TZNTIndexPage item lists through ParseBytes, writing them back through SerialiseBlock.
 * SelectIndex decides which state CompareKeys, EncodeKey, Counters and GetPage use, so each
 * navigator call selects its own index first. TZNTIndexNavigator descends from the root by binary
 * search, walks the leaves by their next and prior links, and keeps a cursor that it checks
 * against the cache generation. Inserts and deletes edit one leaf, then Repair splits over-full
 * pages and Restructure frees or merges emptied pages upward, both passing a changed first key to
 * the parents.
 */
#include "storage/zntindexmgr.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <new>

#include "base/zntcommon.h"
#include "base/zntconsts.h"
#include "base/znterror.h"
#include "sql/znttypefunc.h"

namespace znt {

namespace {

// Leaf header as ParseBytes reads it: next link in bytes 0-3, level in byte 4, prior link in bytes
// 5-8, entry count in bytes 9-10.
constexpr uint32_t kLeafHeader = 11;
// Internal header: level in byte 4, entry count in bytes 5-6.
constexpr uint32_t kInternalHeader = 7;
// One reference of a shared-key page: a 4-byte rowid, then the 4-byte pointer.
constexpr uint32_t kRefSize = 8;

// A slot is its type's storage size plus one leading byte, and CompareKeys reads a zero leading
// byte as null.
uint32_t SlotBytes(const TZNTDataType& t) { return static_cast<uint32_t>(StorageSize(t)) + 1; }

// The columns a key is stored as: a text index keeps one word.
std::vector<TZNTIndexKeyColumn> StoredColumns(const TZNTIndexDef& def) {
  // Only a text index stores something other than its defined columns.
  if (def.kind != kZNTIndexText) return def.columns;
  TZNTIndexKeyColumn word;
  // The single word column keeps the first column's name and collation when there is one, and
  // std::max keeps its width at least 1 for a zero or negative word_length.
  word.name = def.columns.empty() ? std::string("word") : def.columns[0].name;
  word.type = TZNTDataType::VarChar(std::max(def.word_length, 1));
  if (!def.columns.empty()) word.type.collation = def.columns[0].type.collation;
  return {word};
}

// The stored width of a whole-number type that holds nothing but its
// integer; 0 for every other type.
uint8_t IntegerWidth(TZNTTypeCode code) {
  // Date and Time share the 4-byte width, so their keys compare as signed 32-bit integers.
  switch (code) {
    case TZNTTypeCode::SmallInt:
      return 2;
    case TZNTTypeCode::Integer:
    case TZNTTypeCode::Date:
    case TZNTTypeCode::Time:
      return 4;
    case TZNTTypeCode::BigInt:
      return 8;
    default:
      return 0;
  }
}

// Any width other than 2 or 4 falls to the 8-byte read, so callers pass only the widths
// IntegerWidth returns.
int64_t StoredInteger(const uint8_t* d, uint8_t width) {
  if (width == 2) return static_cast<int16_t>(LoadLE16(d));
  if (width == 4) return static_cast<int32_t>(LoadLE32(d));
  return static_cast<int64_t>(LoadLE64(d));
}

// Recomputes the joined flag of item `i` and of the one after it, keeping the
// key bytes of one entry identical.
void Rejoin(TZNTIndexManager& mgr, TZNTIndexPage& page, size_t i, bool shared) {
  // A full-width compare (SIZE_MAX columns) through the manager's selected index, which has to be
  // the index this page belongs to.
  auto equal = [&](size_t x, size_t y) {
    return mgr.CompareKeys(reinterpret_cast<const uint8_t*>(page.items[x].key.data()),
                           reinterpret_cast<const uint8_t*>(page.items[y].key.data()),
                           SIZE_MAX) == 0;
  };
  // An edit at `i` can change the grouping of items `i` and `i + 1` only. Item 0 is never joined,
  // because the first item of a page always starts an entry.
  for (size_t k = i; k <= i + 1 && k < page.items.size(); ++k) {
    page.SetJoined(k, shared && k > 0 && equal(k - 1, k));
    // A joined item takes its predecessor's key object, so the whole run shares one counted buffer
    // instead of holding copies.
    if (page.items[k].joined) page.items[k].key = page.items[k - 1].key;
  }
  // Every item of a run carries its first item's key: only a changed one is
  // passed on, and then to the whole rest of the run.
  for (size_t k = i + 2; k < page.items.size() && page.items[k].joined &&
                         page.items[k].key != page.items[k - 1].key;
       ++k)
    page.items[k].key = page.items[k - 1].key;
}

}  // namespace

// A text key is word_length plus 2 bytes whatever its columns are. Any other key is the sum of its
// columns' slots.
uint32_t ZNTIndexKeyLength(const TZNTIndexDef& def) {
  if (def.kind == kZNTIndexText) return static_cast<uint32_t>(def.word_length) + 2;
  uint32_t k = 0;
  for (const TZNTIndexKeyColumn& c : def.columns) k += SlotBytes(c.type);
  return k;
}

// The required size grows by four times the key length, rounded up to a multiple of 8, and
// ZNTCheckIndexPageSize refuses any page size below it.
uint32_t ZNTRequiredIndexPageSize(const TZNTIndexDef& def) {
  return ZNTRoundUp8(4 * ZNTIndexKeyLength(def) + 51);
}

void ZNTCheckIndexPageSize(const TZNTIndexDef& def, uint32_t page_size, const std::string& table) {
  const uint32_t required = ZNTRequiredIndexPageSize(def);
  // A big enough page size returns quietly; a smaller one raises a metadata error that names the
  // table and the required size.
  if (required <= page_size) return;
  const std::string detail =
      "The index page size is below the required of " + std::to_string(required);
  RaiseZNTError(err::Metadata, {"table", table, detail});
}

// What a page needs to know about its index.
struct TZNTIndexLayout {
  uint32_t key_length = 0;  // stored key bytes
  // When set, equal keys form one entry with a 2-byte reference count, and the entries' references
  // follow the last entry. When clear, each item is a key followed by a 4-byte pointer.
  bool shared = true;
  uint32_t page_size = 0;

  uint32_t Header(bool leaf) const noexcept { return leaf ? kLeafHeader : kInternalHeader; }
  // Key plus the 2-byte count when shared, key plus the 4-byte pointer when not.
  uint32_t EntrySize() const noexcept { return key_length + (shared ? 2 : 4); }
};

// Per index: the layout and the slot values through which stored keys are
// compared and encoded.
struct TZNTIndexManager::TIndexState {
  // A copy of this layout is what parsed pages point at through layout_, so the state has to
  // outlive every page parsed with it.
  TZNTIndexLayout layout;
  std::vector<TZNTIndexKeyColumn> columns;
  std::vector<TZNTRowsetColumn> slot_columns;
  // Byte offset of each column's slot within a stored key, in column order.
  std::vector<uint32_t> offsets;
  // Per column: the width of a whole-number type's stored integer, whose
  // keys compare as the integers do; 0 for the types compared as values.
  std::vector<uint8_t> int_widths;
  // Per column: the data area of a text slot of the variable kind (a
  // length, then the characters), whose keys compare as their texts do
  // without a value's dispatch; 0 for every other type.
  std::vector<uint32_t> text_areas;
  // Mutable so that the const CompareKeys can aim the slot values in `a` at one key and those in
  // `b` at the other; each value reads through the base it was built with.
  mutable uint8_t* a_base = nullptr;
  mutable uint8_t* b_base = nullptr;
  std::vector<std::unique_ptr<TZNTRowSlotValue>> a, b;
  // The leaf an insertion last found at the right end of the index: only a
  // hint, trusted while that page is cached, parsed for this index, a leaf
  // and last in the chain (a freed or re-read page is parsed for none).
  uint32_t last_leaf = 0;
};

// ---------------------------------------------------------------------------
// Keys

TZNTIndexKey::TZNTIndexKey(const void* bytes, size_t size) {
  // Keys shorter than kTag bytes live inline, with their size in the tag byte. Longer keys go into
  // one heap block holding a reference count, and the inline area then holds only its pointer,
  // tagged kIsShared.
  if (size < kTag) {
    std::memcpy(small_, bytes, size);
    small_[kTag] = static_cast<char>(size);
    return;
  }
  // Header and bytes share one allocation, which Release frees with operator delete.
  auto* shared = static_cast<TShared*>(::operator new(offsetof(TShared, bytes) + size));
  shared->refs = 1;
  shared->size = static_cast<uint32_t>(size);
  std::memcpy(shared->bytes, bytes, size);
  std::memcpy(small_, &shared, sizeof shared);
  small_[kTag] = kIsShared;
}

// A copy of a shared key shares its block and raises the count; an inline key is copied byte for
// byte.
TZNTIndexKey::TZNTIndexKey(const TZNTIndexKey& other) noexcept {
  std::memcpy(small_, other.small_, sizeof small_);
  if (IsShared()) ++Shared()->refs;
}

// The source's tag becomes 0, which makes it an empty inline key that Release will not free.
TZNTIndexKey::TZNTIndexKey(TZNTIndexKey&& other) noexcept {
  std::memcpy(small_, other.small_, sizeof small_);
  other.small_[kTag] = 0;
}

TZNTIndexKey& TZNTIndexKey::operator=(const TZNTIndexKey& other) noexcept {
  if (this == &other) return *this;
  // The source's count is raised before this key releases its own, so assigning a key that shares
  // the same block never frees that block in between.
  if (other.IsShared()) ++other.Shared()->refs;
  Release();
  std::memcpy(small_, other.small_, sizeof small_);
  return *this;
}

TZNTIndexKey& TZNTIndexKey::operator=(TZNTIndexKey&& other) noexcept {
  if (this == &other) return *this;
  // The old contents are released before the bytes are taken over, and the source is left empty.
  Release();
  std::memcpy(small_, other.small_, sizeof small_);
  other.small_[kTag] = 0;
  return *this;
}

bool TZNTIndexKey::operator==(const TZNTIndexKey& other) const noexcept {
  // Two keys sharing one block are equal without a byte compare; otherwise size and bytes decide.
  if (IsShared() && other.IsShared() && Shared() == other.Shared()) return true;
  return size() == other.size() && std::memcmp(data(), other.data(), size()) == 0;
}

void TZNTIndexKey::Release() noexcept {
  // The last holder frees the block, and the key is left empty in every case.
  if (IsShared() && --Shared()->refs == 0) ::operator delete(Shared());
  small_[kTag] = 0;
}

// ---------------------------------------------------------------------------
// Pages

size_t TZNTIndexPage::CountEntries() const noexcept {
  // Each item that is not joined to its predecessor starts one stored entry.
  return static_cast<size_t>(
      std::count_if(items.begin(), items.end(), [](const TZNTIndexItem& i) { return !i.joined; }));
}

size_t TZNTIndexPage::EntryCount() const noexcept {
  // InsertItem, EraseItem, SetJoined and Recount keep entries_ current. Any other edit of `items`
  // has to call Recount, or debug builds stop at this assert.
  assert(entries_ == CountEntries() && "an edit of the items left the entry count behind");
  return entries_;
}

// The items after an edit are shifted by their bytes. A key owns nothing
// but its bytes or one counted pointer to them, so a byte copy relocates an
// item; the vector's element-wise moves were a tenth of an indexed insert.
// The slot an item left behind holds a stale copy, which is overwritten
// without being destroyed.
void TZNTIndexPage::InsertItem(size_t pos, TZNTIndexItem item) {
  entries_ += item.joined ? 0 : 1;
  items.emplace_back();  // owns nothing: overwritten by the shift below
  TZNTIndexItem* at = items.data() + pos;
  // Shifts the items from `pos` up one slot, over the default item appended last.
  std::memmove(static_cast<void*>(at + 1), static_cast<const void*>(at),
               (items.size() - 1 - pos) * sizeof(TZNTIndexItem));
  // Placement-new into a slot whose stale bytes now also live at `pos + 1`, so nothing is
  // destroyed twice.
  new (at) TZNTIndexItem(std::move(item));
}

void TZNTIndexPage::EraseItem(size_t pos) {
  entries_ -= items[pos].joined ? 0 : 1;
  TZNTIndexItem* at = items.data() + pos;
  // Destroying the erased item first drops its key's count; the shift then covers its slot.
  at->~TZNTIndexItem();
  std::memmove(static_cast<void*>(at), static_cast<const void*>(at + 1),
               (items.size() - 1 - pos) * sizeof(TZNTIndexItem));
  new (&items.back()) TZNTIndexItem();  // the stale copy of the last item
  // pop_back destroys the default item, which releases nothing.
  items.pop_back();
}

// Joining an item removes one entry and unjoining adds one, so entries_ stays in step.
void TZNTIndexPage::SetJoined(size_t pos, bool joined) noexcept {
  if (items[pos].joined == joined) return;
  items[pos].joined = joined;
  if (joined)
    --entries_;
  else
    ++entries_;
}

void TZNTIndexPage::Recount() noexcept { entries_ = CountEntries(); }

// Header, plus one EntrySize per entry, plus kRefSize per item when shared. Example: a leaf with
// key_length 8, shared, 3 items in 2 entries gives 11 + 2*10 + 3*8 = 55.
uint32_t TZNTIndexPage::UsedBytes() const noexcept {
  assert(layout_ != nullptr);
  const uint32_t entries = static_cast<uint32_t>(EntryCount());
  const uint32_t refs = layout_->shared ? static_cast<uint32_t>(items.size()) * kRefSize : 0;
  return layout_->Header(IsLeaf()) + entries * layout_->EntrySize() + refs;
}

// Rebuilds `out`'s items from raw page bytes under one layout. It returns false when the level,
// the entry count or an entry's references do not fit the page.
bool TZNTIndexPage::ParseBytes(const uint8_t* b, const TZNTIndexLayout& layout,
                               TZNTIndexPage& out) {
  out.items.clear();
  out.entries_ = 0;
  out.level = b[4];
  // A level above kZNTLevelRootLeaf is no index page, and levels from kZNTLevelLeaf up are leaves.
  if (out.level > kZNTLevelRootLeaf) return false;
  const bool leaf = out.level >= kZNTLevelLeaf;
  out.next = leaf ? LoadLE32(b) : 0;
  out.prior = leaf ? LoadLE32(b + 5) : 0;
  const uint32_t count = LoadLE16(b + (leaf ? 9 : 5));
  const uint32_t header = layout.Header(leaf);
  const uint32_t k = layout.key_length;
  // The 64-bit product keeps a huge count from wrapping below the page size.
  if (header + static_cast<uint64_t>(count) * layout.EntrySize() > layout.page_size) return false;
  const uint8_t* e = b + header;
  out.entries_ = count;
  if (!layout.shared) {
    for (uint32_t i = 0; i < count; ++i, e += layout.EntrySize()) {
      // Unshared items carry rowid 0 and are never joined.
      out.items.push_back({TZNTIndexKey(e, k), 0, LoadLE32(e + k), false});
    }
    return true;
  }
  // The references begin right after the last entry, in the entries' order.
  const uint8_t* refs = b + header + count * layout.EntrySize();
  const uint8_t* end = b + layout.page_size;
  for (uint32_t i = 0; i < count; ++i, e += layout.EntrySize()) {
    const uint32_t n = LoadLE16(e + k);
    // An entry with no references, or with more references than the rest of the page can hold,
    // makes the page unreadable.
    if (n == 0 || refs + static_cast<size_t>(n) * kRefSize > end) return false;
    const TZNTIndexKey key(e, k);  // one copy for the entry's references
    for (uint32_t r = 0; r < n; ++r, refs += kRefSize) {
      // Every reference after an entry's first becomes a joined item, so a run's items lie next to
      // each other.
      out.items.push_back({key, static_cast<int32_t>(LoadLE32(refs)), LoadLE32(refs + 4), r != 0});
    }
  }
  return true;
}

void TZNTIndexPage::SerialiseBlock() {
  // A free page (or one never parsed) keeps its bytes; the base stores the link.
  if (layout_ == nullptr) return;
  assert(UsedBytes() <= Size() && "an over-full page is split before it is written");
  uint8_t* b = Bytes();
  // Zeroing the page first leaves its unused tail zero.
  std::memset(b, 0, Size());
  const bool leaf = IsLeaf();
  b[4] = level;
  // A leaf's next link goes through the base's link field, which ParseBytes reads back as `next`;
  // an internal page writes 0.
  SetNextFree(leaf ? next : 0);
  if (leaf) StoreLE32(b + 5, prior);
  StoreLE16(b + (leaf ? 9 : 5), static_cast<uint16_t>(EntryCount()));
  const uint32_t k = layout_->key_length;
  uint8_t* e = b + layout_->Header(leaf);
  if (!layout_->shared) {
    for (const TZNTIndexItem& it : items) {
      std::memcpy(e, it.key.data(), k);
      StoreLE32(e + k, it.ptr);
      e += layout_->EntrySize();
    }
    return;
  }
  // The reference area follows the EntryCount entries, as ParseBytes expects.
  uint8_t* refs = e + EntryCount() * layout_->EntrySize();
  // Points at the count of the entry being written. This is why the first item must not be joined:
  // a joined item adds to this count.
  uint8_t* count_at = nullptr;
  for (const TZNTIndexItem& it : items) {
    if (!it.joined) {
      std::memcpy(e, it.key.data(), k);
      count_at = e + k;
      StoreLE16(count_at, 0);
      e += layout_->EntrySize();
    }
    // Each item, joined or not, adds one reference to its entry.
    StoreLE16(count_at, static_cast<uint16_t>(LoadLE16(count_at) + 1));
    StoreLE32(refs, static_cast<uint32_t>(it.rowid));
    StoreLE32(refs + 4, it.ptr);
    refs += kRefSize;
  }
}

// A recycled buffer becomes an empty, unparsed root leaf, and its null layout makes GetPage parse
// it again.
void TZNTIndexPage::ResetForReuse() {
  TZNTTableFileBuffer::ResetForReuse();
  items.clear();
  entries_ = 0;
  level = kZNTLevelRootLeaf;
  next = prior = 0;
  layout_ = nullptr;
}

// ---------------------------------------------------------------------------
// The index file

TZNTIndexManager::TZNTIndexManager(TZNTFileManager& files, std::string path,
                                   TZNTTableFileSettings settings,
                                   std::vector<TZNTIndexDef> indexes)
    : TZNTTableFileManager(files, std::move(path), std::move(settings)),
      defs_(std::move(indexes)),
      counters_(defs_.size()) {
  // counters_ has one record per index definition, filled later by ParseKindHeader or
  // InitKindHeader.
  BuildStates();
}

// Derives each index's state from its definition. The slot values in `a` and `b` are built only
// after slot_columns and offsets are complete.
void TZNTIndexManager::BuildStates() {
  states_.clear();
  for (const TZNTIndexDef& def : defs_) {
    auto st = std::make_unique<TIndexState>();
    st->columns = StoredColumns(def);
    uint32_t offset = 0;
    for (const TZNTIndexKeyColumn& c : st->columns) {
      st->slot_columns.push_back({c.name, c.type});
      st->offsets.push_back(offset);
      st->int_widths.push_back(IntegerWidth(c.type.code));
      // Only Char columns of neither the GUID nor the fixed subtype take CompareKeys' direct text
      // path, and their area is the whole storage size.
      const bool plain_text = c.type.code == TZNTTypeCode::Char &&
                              c.type.subtype != kSubtypeGuid && c.type.subtype != kSubtypeFixed;
      st->text_areas.push_back(plain_text ? static_cast<uint32_t>(StorageSize(c.type)) : 0);
      offset += SlotBytes(c.type);
    }
    st->layout.key_length = offset;
    st->layout.shared = def.SharedKeys();
    // Every index of the file uses the one page size from the settings.
    st->layout.page_size = Settings().index_page_size;
    for (size_t i = 0; i < st->columns.size(); ++i) {
      st->a.push_back(
          std::make_unique<TZNTRowSlotValue>(st->slot_columns[i], st->offsets[i], &st->a_base));
      st->b.push_back(
          std::make_unique<TZNTRowSlotValue>(st->slot_columns[i], st->offsets[i], &st->b_base));
    }
    states_.push_back(std::move(st));
  }
}

TZNTIndexManager::~TZNTIndexManager() = default;

namespace {

using TIndexStates = std::vector<std::unique_ptr<TZNTIndexManager::TIndexState>>;

}  // namespace

std::shared_ptr<void> TZNTIndexManager::ParkKindState() {
  // The parked pages were parsed with these states' layouts and keep
  // pointing at them: the states go with the pages, and this object makes
  // itself new ones for whatever it opens next.
  auto kept = std::make_shared<TIndexStates>(std::move(states_));
  try {
    BuildStates();
  } catch (...) {
    // Out of memory: the object keeps its states, and the pages are not
    // parked.
    states_ = std::move(*kept);
    throw;
  }
  // Type-erased as shared_ptr<void>; AdoptKindState casts it back to TIndexStates.
  return kept;
}

bool TZNTIndexManager::AdoptKindState(const std::shared_ptr<void>& kept) {
  // The same file under the same counter has the same indexes; the states
  // are compared all the same, so that pages are never read through the
  // layout of an index they do not belong to.
  auto* states = static_cast<TIndexStates*>(kept.get());
  // A null holder, or a different number of indexes, rejects the parked states.
  if (states == nullptr || states->size() != states_.size()) return false;
  for (size_t i = 0; i < states_.size(); ++i) {
    const TIndexState& a = *(*states)[i];
    const TIndexState& b = *states_[i];
    if (a.layout.key_length != b.layout.key_length || a.layout.shared != b.layout.shared ||
        a.layout.page_size != b.layout.page_size || a.columns != b.columns)
      return false;
  }
  // On a match, the parked states (which the parked pages point at) become current, and this
  // object's fresh states go into the holder.
  states_.swap(*states);
  return true;
}

void TZNTIndexManager::SelectIndex(size_t index) {
  // Chooses the index that State, Counters, CompareKeys and GetPage work on, until the next call.
  assert(index < defs_.size());
  current_ = index;
}

uint32_t TZNTIndexManager::KeyLength() const { return State().layout.key_length; }

uint32_t TZNTIndexManager::LeafCapacity() const {
  const TZNTIndexLayout& l = State().layout;
  // Items, not entries, that fit a leaf when each one costs a full entry, plus its reference when
  // shared. Example: page size 512, EntrySize 10, shared: (512 - 11) / 18 = 27.
  return (l.page_size - kLeafHeader) / (l.EntrySize() + (l.shared ? kRefSize : 0));
}

uint32_t TZNTIndexManager::HeaderLength() const {
  // The common header, plus one counters record per index, rounded up to a multiple of 8.
  return ZNTRoundUp8(kZNTCommonHeaderLength +
                     kZNTIndexHeaderFieldsLength * static_cast<uint32_t>(defs_.size()));
}

uint32_t TZNTIndexManager::CacheLimit() const {
  // As many buffers as fit the configured memory, but never fewer than kZNTFewestIndexBuffers.
  return std::max(Settings().max_index_buffer_size / Settings().index_page_size,
                  kZNTFewestIndexBuffers);
}

std::unique_ptr<TZNTTableFileBuffer> TZNTIndexManager::NewBuffer() {
  return TZNTTableFileBuffer::Make<TZNTIndexPage>(Settings().index_page_size);
}

void TZNTIndexManager::InitKindHeader() {
  // A new file starts with every index empty.
  std::fill(counters_.begin(), counters_.end(), TZNTIndexCounters{});
}

// Each index has five 32-bit fields, in the order root, internal pages, internal references, leaf
// pages and leaf references, the same order SerialiseKindHeader writes.
void TZNTIndexManager::ParseKindHeader(const uint8_t* h) {
  for (size_t i = 0; i < counters_.size(); ++i) {
    const uint8_t* p = h + kZNTCommonHeaderLength + kZNTIndexHeaderFieldsLength * i;
    counters_[i] = {LoadLE32(p), LoadLE32(p + 4), LoadLE32(p + 8), LoadLE32(p + 12),
                    LoadLE32(p + 16)};
  }
}

void TZNTIndexManager::SerialiseKindHeader(uint8_t* h) const {
  for (size_t i = 0; i < counters_.size(); ++i) {
    uint8_t* p = h + kZNTCommonHeaderLength + kZNTIndexHeaderFieldsLength * i;
    const TZNTIndexCounters& c = counters_[i];
    StoreLE32(p, c.root);
    StoreLE32(p + 4, c.internal_pages);
    StoreLE32(p + 8, c.internal_refs);
    StoreLE32(p + 12, c.leaf_pages);
    StoreLE32(p + 16, c.leaf_refs);
  }
}

bool TZNTIndexManager::Revalidate() {
  // generation_ moves on whenever BeginOperation reports the cache dropped, which tells navigators
  // that their remembered page positions are stale.
  const bool dropped = BeginOperation();
  if (dropped) ++generation_;
  return dropped;
}

TZNTBlockPin TZNTIndexManager::GetPage(uint32_t n) {
  TZNTBlockPin pin = GetBlock(n);
  TZNTIndexPage& page = pin.As<TZNTIndexPage>();
  const TZNTIndexLayout& layout = State().layout;
  // A page is parsed on first use and again whenever it was parsed for another index's layout, or
  // for none.
  if (page.layout_ != &layout) {
    if (!TZNTIndexPage::ParseBytes(page.Bytes(), layout, page))
      RaiseCorrupt("The index page " + std::to_string(n) + " does not fit its index");
    page.layout_ = &layout;
  }
  return pin;
}

void TZNTIndexManager::CountItems(const TZNTIndexPage& page, int delta) {
  TZNTIndexCounters& c = Mutable();
  // Only leaves and pages at kZNTLevelInternal change a counter, so a root above the leaves is
  // counted in neither. A negative delta converts to its unsigned counterpart, and the addition
  // then subtracts modulo 2^32.
  if (page.IsLeaf())
    c.leaf_refs += static_cast<uint32_t>(delta);
  else if (page.level == kZNTLevelInternal)
    c.internal_refs += static_cast<uint32_t>(delta);
}

// The new page gets the selected index's layout, so GetPage does not parse the stale bytes of a
// reused block. Only internal pages and leaves are counted; a kZNTLevelRoot page is not.
TZNTBlockPin TZNTIndexManager::TakePage(uint8_t level) {
  CheckWritable();
  TZNTBlockPin pin = AllocateBlock();
  TZNTIndexPage& page = pin.As<TZNTIndexPage>();
  page.items.clear();
  page.Recount();
  page.next = page.prior = 0;
  page.level = level;
  page.layout_ = &State().layout;
  page.MarkDirty();
  if (level == kZNTLevelInternal) ++Mutable().internal_pages;
  if (page.IsLeaf()) ++Mutable().leaf_pages;
  MarkHeaderChanged();
  return pin;
}

// Clearing layout_ and zeroing the bytes leave the freed block parsed for no index, which
// CachedLeaf and VerifyCachedBlock depend on.
void TZNTIndexManager::FreePage(TZNTIndexPage& page) {
  if (page.level == kZNTLevelInternal) --Mutable().internal_pages;
  if (page.IsLeaf()) --Mutable().leaf_pages;
  page.items.clear();
  page.Recount();
  page.layout_ = nullptr;
  std::memset(page.Bytes(), 0, page.Size());
  FreeBlock(page);
  MarkHeaderChanged();
}

// The children's numbers are copied and the pin released before the recursion, so each level holds
// only its own pin at a time. A page is freed only after all of its children.
void TZNTIndexManager::DropSubtree(uint32_t n, uint32_t& done,
                                   const std::function<void(int)>& progress) {
  std::vector<uint32_t> children;
  {
    TZNTBlockPin pin = GetPage(n);
    TZNTIndexPage& page = pin.As<TZNTIndexPage>();
    if (page.IsLeaf()) {
      done += static_cast<uint32_t>(page.items.size());
      FreePage(page);
      if (progress) {
        // Progress is `done` against leaf_refs, capped at 100; a total of at least 1 avoids a
        // division by zero on an empty count.
        const uint32_t total = std::max<uint32_t>(Counters().leaf_refs, 1);
        progress(static_cast<int>(std::min<uint64_t>(100, 100ull * done / total)));
      }
      return;
    }
    for (const TZNTIndexItem& it : page.items) children.push_back(it.ptr);
  }
  for (uint32_t c : children) DropSubtree(c, done, progress);
  TZNTBlockPin pin = GetPage(n);
  FreePage(pin.As<TZNTIndexPage>());
}

// Returns the number of leaf items freed. The counters are reset whether or not a root existed.
uint32_t TZNTIndexManager::DropIndexPages(const std::function<void(int)>& progress) {
  CheckWritable();
  uint32_t done = 0;
  if (Counters().root != 0) DropSubtree(Counters().root, done, progress);
  Mutable() = TZNTIndexCounters{};
  MarkHeaderChanged();
  return done;
}

// Compares the first `columns` columns of two stored keys of the selected index and returns -1, 0
// or 1, reversed for descending columns. `prefix` limits only the last compared column. Zero
// columns make every pair equal, which the navigator uses to reach the first or last leaf.
int TZNTIndexManager::CompareKeys(const uint8_t* a, const uint8_t* b, size_t columns,
                                  size_t prefix) const {
  const TIndexState& st = State();
  // The slot values in `a` and `b` read through these bases until the next call.
  st.a_base = const_cast<uint8_t*>(a);
  st.b_base = const_cast<uint8_t*>(b);
  const size_t n = std::min(columns, st.columns.size());
  for (size_t i = 0; i < n; ++i) {
    // Every key descent compares a few keys of each page it passes: whole
    // numbers are read from their slots without a value's dispatch.
    const uint8_t* sa = a + st.offsets[i];
    const uint8_t* sb = b + st.offsets[i];
    const bool na = sa[0] == 0, nb = sb[0] == 0;
    int c;
    if (na || nb) {
      // A null sorts before every value, and two nulls are equal.
      c = na == nb ? 0 : (na ? -1 : 1);
    } else if (const uint8_t width = st.int_widths[i]; width != 0) {
      const int64_t x = StoredInteger(sa + 1, width), y = StoredInteger(sb + 1, width);
      c = x < y ? -1 : (x > y ? 1 : 0);
    } else if (const uint32_t area = st.text_areas[i]; area >= 2) {
      const auto text = [area](const uint8_t* slot) {
        // The stored length is clamped to the area less its 2-byte length field, so a damaged
        // length cannot read past the slot.
        const size_t n = std::min<size_t>(LoadLE16(slot + 1), area - 2);
        return std::string_view(reinterpret_cast<const char*>(slot + 3), n);
      };
      // Only the last compared column honours `prefix`; earlier columns compare in full.
      const size_t limit = i + 1 == n ? prefix : std::string_view::npos;
      c = CompareText(text(sa), text(sb), st.columns[i].type.collation, limit);
    } else {
      const TZNTRowSlotValue& va = *st.a[i];
      const TZNTRowSlotValue& vb = *st.b[i];
      const TZNTDataType& t = st.columns[i].type;
      const size_t limit = i + 1 == n ? prefix : std::string_view::npos;
      // A collation is passed only for Char columns; every other type gets 0.
      c = CompareValuesCollated(va, vb, t.code == TZNTTypeCode::Char ? t.collation : 0, limit);
    }
    if (c != 0) {
      c = c < 0 ? -1 : 1;
      return st.columns[i].descending ? -c : c;
    }
  }
  return 0;
}

void TZNTIndexManager::EncodeKey(const TZNTValues& values, int32_t rowid, TZNTIndexKeyValue& out,
                                 size_t prefix) const {
  const TIndexState& st = State();
  // Zero-filling makes the columns beyond values.Count() null slots, and out.columns records how
  // many were given, so comparisons stop there.
  out.key.assign(st.layout.key_length, 0);
  out.rowid = rowid;
  out.columns = std::min(values.Count(), st.columns.size());
  out.prefix = prefix;
  uint8_t* base = out.key.data();
  for (size_t i = 0; i < out.columns; ++i) {
    // A temporary slot value writes through `base` straight into out.key.
    TZNTRowSlotValue slot(st.slot_columns[i], st.offsets[i], &base);
    slot.Assign(values[i]);
  }
}

std::string TZNTIndexManager::VerifyKindInvariants() {
  // Returns the first problem found, prefixed with the index's name, or an empty string when every
  // index passes; current_ is put back on both returns.
  const size_t saved = current_;
  for (size_t i = 0; i < defs_.size(); ++i) {
    std::string problem = VerifyIndex(i);
    if (!problem.empty()) {
      current_ = saved;
      return "index " + defs_[i].name + ": " + problem;
    }
  }
  current_ = saved;
  return {};
}

void TZNTIndexManager::CheckKindFile(std::vector<std::string>& problems) {
  const uint32_t next_new = Header().next_new_block;
  // Every page reached by any tree is marked here. Pages below next_new_block that are neither
  // marked nor on the free chain are counted as lost.
  std::vector<bool> used(next_new, false);
  // Keeps every index's leaf items, in key order, after the check.
  checked_items_.assign(defs_.size(), {});
  const size_t saved = current_;
  for (size_t i = 0; i < defs_.size(); ++i) CheckIndex(i, used, problems);
  current_ = saved;
  uint32_t lost = 0;
  // The loop starts at block 1, because CheckIndex treats page 0 as outside the file.
  for (uint32_t n = 1; n < next_new; ++n) lost += !used[n] && !CheckedFree(n) ? 1 : 0;
  if (lost > 0)
    problems.push_back("The " + FileTitle() + " holds " + std::to_string(lost) +
                       (lost == 1 ? " page" : " pages") + " that no index uses and that are not free");
}

void TZNTIndexManager::CheckIndex(size_t index, std::vector<bool>& used,
                                  std::vector<std::string>& problems) {
  // Records each problem and goes on where it can, unlike VerifyIndex, which stops at the first.
  current_ = index;
  const TIndexState& st = State();
  const TZNTIndexCounters& c = counters_[index];
  const std::string name = "Index " + defs_[index].name;
  std::vector<TZNTIndexItem>& items = checked_items_[index];
  const uint32_t next_new = Header().next_new_block;
  if (c.root == 0) {
    // An empty index must have all-zero counters.
    if (!(c == TZNTIndexCounters{}))
      problems.push_back(name + " is empty but its header counts pages or rows");
    return;
  }
  TZNTIndexCounters seen;
  seen.root = c.root;
  std::vector<uint8_t> scratch;
  std::vector<uint32_t> leaves;
  int leaf_depth = -1;
  bool order_reported = false;
  // Orders by key, then by rowid when keys are shared, since one key may then repeat with
  // different rows.
  auto compare = [&](const TZNTIndexItem& x, const TZNTIndexItem& y) {
    const int k = CompareKeys(reinterpret_cast<const uint8_t*>(x.key.data()),
                              reinterpret_cast<const uint8_t*>(y.key.data()), SIZE_MAX);
    if (k != 0 || !st.layout.shared) return k;
    return x.rowid < y.rowid ? -1 : x.rowid > y.rowid ? 1 : 0;
  };
  // An explicit stack, so that a damaged tree of any shape cannot exhaust
  // the call stack: (page, depth, the parent item standing for it).
  struct TVisit {
    uint32_t page;
    int depth;
    TZNTIndexItem parent;
    bool has_parent;
  };
  std::vector<TVisit> stack{{c.root, 0, {}, false}};
  while (!stack.empty()) {
    TVisit v = std::move(stack.back());
    stack.pop_back();
    const std::string at = name + ", page " + std::to_string(v.page);
    // Page 0, and numbers at or past next_new_block, lie outside the file.
    if (v.page == 0 || v.page >= next_new) {
      problems.push_back(name + " points to page " + std::to_string(v.page) +
                         ", outside the index file");
      continue;
    }
    // A page met a second time is reported and not walked again, so a cycle cannot loop.
    if (used[v.page]) {
      problems.push_back(at + " is reached twice");
      continue;
    }
    used[v.page] = true;
    if (CheckedFree(v.page)) problems.push_back(at + " is in use but on the free chain");
    // A depth beyond 64 ends the descent on a damaged tree.
    if (v.depth > 64) {
      problems.push_back(at + " lies deeper than any index grows");
      continue;
    }
    const uint8_t* bytes = PeekBlock(v.page, scratch);
    // The page is parsed into a private buffer, not into a cached block.
    std::vector<uint8_t> parsed(st.layout.page_size);
    TZNTIndexPage page(TZNTBlockBytes{parsed.data(), st.layout.page_size});
    if (bytes == nullptr || !TZNTIndexPage::ParseBytes(bytes, st.layout, page)) {
      problems.push_back(at + " cannot be read as an index page");
      continue;
    }
    page.layout_ = &st.layout;
    const bool root = v.depth == 0;
    if (root != page.IsRoot()) {
      problems.push_back(at + " has the level " + std::to_string(page.level) +
                         ", which does not fit its place in the tree");
      continue;
    }
    if (!root && page.items.empty()) problems.push_back(at + " is empty");
    if (page.UsedBytes() > st.layout.page_size) problems.push_back(at + " is over-full");
    for (size_t i = 1; i < page.items.size(); ++i) {
      const int k = compare(page.items[i - 1], page.items[i]);
      if (k >= 0) {
        problems.push_back(at + " holds its keys out of order");
        break;
      }
    }
    // A child's first item must equal, in key and rowid, the parent item that points to it.
    if (v.has_parent && !page.items.empty() &&
        (page.items[0].key != v.parent.key || page.items[0].rowid != v.parent.rowid))
      problems.push_back(at + " does not begin with the key its parent holds for it");
    if (page.IsLeaf()) {
      if (leaf_depth >= 0 && leaf_depth != v.depth)
        problems.push_back(at + " is a leaf at another depth than the others");
      leaf_depth = v.depth;
      ++seen.leaf_pages;
      seen.leaf_refs += static_cast<uint32_t>(page.items.size());
      // Leaves are met in key order, so each leaf's prior link must name the leaf met before it,
      // and the first leaf's must be 0.
      const uint32_t expected_prior = leaves.empty() ? 0 : leaves.back();
      if (page.prior != expected_prior) problems.push_back(at + " has a broken previous link");
      // The order across leaves is reported once per index, against the last item kept so far.
      if (!items.empty() && !page.items.empty() && compare(items.back(), page.items[0]) >= 0 &&
          !order_reported) {
        problems.push_back(at + " holds keys below those of the leaf before it");
        order_reported = true;
      }
      leaves.push_back(v.page);
      // The moved items are kept in checked_items_ and not needed by the walk afterward.
      for (TZNTIndexItem& it : page.items) items.push_back(std::move(it));
      continue;
    }
    if (page.level == kZNTLevelInternal) {
      ++seen.internal_pages;
      seen.internal_refs += static_cast<uint32_t>(page.items.size());
    }
    // Children are visited in key order: pushed last first.
    for (size_t i = page.items.size(); i-- > 0;)
      stack.push_back({page.items[i].ptr, v.depth + 1, page.items[i], true});
  }
  // Next links are checked after the walk, once the whole leaf order is known; the last leaf must
  // link to 0.
  for (size_t i = 0; i < leaves.size(); ++i) {
    const uint8_t* bytes = PeekBlock(leaves[i], scratch);
    const uint32_t expected = i + 1 < leaves.size() ? leaves[i + 1] : 0;
    if (bytes != nullptr && LoadLE32(bytes) != expected)
      problems.push_back(name + ", page " + std::to_string(leaves[i]) + " has a broken next link");
  }
  auto counted = [](const TZNTIndexCounters& x) {
    return std::to_string(x.internal_pages) + " internal pages with " +
           std::to_string(x.internal_refs) + " references and " + std::to_string(x.leaf_pages) +
           " leaves with " + std::to_string(x.leaf_refs) + " rows";
  };
  // The counters seen in the tree must equal the header's exactly, root included.
  if (!(seen == c))
    problems.push_back(name + " counts " + counted(c) + " in the header, but its tree holds " +
                       counted(seen));
}

// Stops at the first problem and returns it. Unlike CheckIndex, it also checks every joined flag,
// and it walks by recursion.
std::string TZNTIndexManager::VerifyIndex(size_t index) {
  const size_t saved = current_;
  current_ = index;
  const TIndexState& st = State();
  const TZNTIndexCounters& c = counters_[index];
  // Restores current_ on every exit, whether by return or by exception.
  struct TRestore {
    size_t& at;
    size_t value;
    ~TRestore() { at = value; }
  } restore{current_, saved};
  if (c.root == 0) {
    if (!(c == TZNTIndexCounters{})) return "empty index with non-zero counters";
    return {};
  }
  TZNTIndexCounters seen;
  seen.root = c.root;
  std::vector<uint8_t> scratch;
  std::vector<uint32_t> leaves;
  int leaf_depth = -1;
  auto less = [&](const TZNTIndexItem& x, const TZNTIndexItem& y) {
    const int k = CompareKeys(reinterpret_cast<const uint8_t*>(x.key.data()),
                              reinterpret_cast<const uint8_t*>(y.key.data()), SIZE_MAX);
    // A strict order: equal keys are in order only in a shared index, and only when the rowid
    // rises.
    return k != 0 ? k < 0 : (st.layout.shared && x.rowid < y.rowid);
  };
  std::function<std::string(uint32_t, int, const TZNTIndexItem*)> walk =
      [&](uint32_t n, int depth, const TZNTIndexItem* parent) -> std::string {
    const std::string at = "page " + std::to_string(n) + ": ";
    const uint8_t* bytes = PeekBlock(n, scratch);
    if (bytes == nullptr) return at + "missing";
    std::vector<uint8_t> parsed(st.layout.page_size);
    TZNTIndexPage page(TZNTBlockBytes{parsed.data(), st.layout.page_size});
    if (!TZNTIndexPage::ParseBytes(bytes, st.layout, page)) return at + "does not parse";
    page.layout_ = &st.layout;
    const bool root = depth == 0;
    if (root != page.IsRoot()) return at + "level " + std::to_string(page.level) + " misplaced";
    if (!root && page.items.empty()) return at + "empty";
    if (page.UsedBytes() > st.layout.page_size) return at + "over-full";
    for (size_t i = 0; i < page.items.size(); ++i) {
      const TZNTIndexItem& it = page.items[i];
      if (i > 0 && !less(page.items[i - 1], it)) return at + "items out of order";
      const bool equal =
          i > 0 && CompareKeys(reinterpret_cast<const uint8_t*>(page.items[i - 1].key.data()),
                               reinterpret_cast<const uint8_t*>(it.key.data()), SIZE_MAX) == 0;
      // An item must be joined exactly when the keys are shared and equal to the previous item's;
      // the first item, with i == 0, must not be joined.
      if (it.joined != (st.layout.shared && equal)) return at + "entry grouping wrong";
    }
    if (parent != nullptr && !page.items.empty() &&
        (page.items[0].key != parent->key || page.items[0].rowid != parent->rowid))
      return at + "parent key is not the first key";
    if (page.IsLeaf()) {
      if (leaf_depth >= 0 && leaf_depth != depth) return at + "leaves at different depths";
      leaf_depth = depth;
      ++seen.leaf_pages;
      seen.leaf_refs += static_cast<uint32_t>(page.items.size());
      const uint32_t expected_prior = leaves.empty() ? 0 : leaves.back();
      if (page.prior != expected_prior) return at + "previous link broken";
      leaves.push_back(n);
      return {};
    }
    if (page.level == kZNTLevelInternal) {
      ++seen.internal_pages;
      seen.internal_refs += static_cast<uint32_t>(page.items.size());
    }
    const std::vector<TZNTIndexItem> items = page.items;
    for (const TZNTIndexItem& it : items) {
      std::string problem = walk(it.ptr, depth + 1, &it);
      if (!problem.empty()) return problem;
    }
    return {};
  };
  std::string problem = walk(c.root, 0, nullptr);
  if (!problem.empty()) return problem;
  // Next links are checked in leaf order once every leaf has been seen.
  for (size_t i = 0; i < leaves.size(); ++i) {
    const uint8_t* bytes = PeekBlock(leaves[i], scratch);
    const uint32_t next = LoadLE32(bytes);
    const uint32_t expected = i + 1 < leaves.size() ? leaves[i + 1] : 0;
    if (next != expected) return "page " + std::to_string(leaves[i]) + ": next link broken";
  }
  if (!(seen == c)) {
    return "counters " + std::to_string(c.internal_pages) + "/" + std::to_string(c.internal_refs) +
           "/" + std::to_string(c.leaf_pages) + "/" + std::to_string(c.leaf_refs) +
           " but the tree holds " + std::to_string(seen.internal_pages) + "/" +
           std::to_string(seen.internal_refs) + "/" + std::to_string(seen.leaf_pages) + "/" +
           std::to_string(seen.leaf_refs);
  }
  return {};
}

// Checks one cached page on its own, against the index whose state owns the page's layout object.
std::string TZNTIndexManager::VerifyCachedBlock(const TZNTTableFileBuffer& block) {
  const auto& page = static_cast<const TZNTIndexPage&>(block);
  // An unparsed page belongs to no index yet, and a freed one to none.
  if (page.layout_ == nullptr) return {};
  size_t index = 0;
  while (index < states_.size() && &states_[index]->layout != page.layout_) ++index;
  if (index == states_.size()) return "parsed with a layout of no index";
  const TZNTIndexLayout& layout = *page.layout_;
  struct TRestore {
    size_t& at;
    size_t value;
    ~TRestore() { at = value; }
  } restore{current_, current_};
  current_ = index;
  if (!page.IsRoot() && page.items.empty()) return "2: empty page below the root";
  if (page.UsedBytes() > layout.page_size) return "2: over-full";
  for (size_t i = 1; i < page.items.size(); ++i) {
    const TZNTIndexItem& a = page.items[i - 1];
    const TZNTIndexItem& b = page.items[i];
    const int k = CompareKeys(reinterpret_cast<const uint8_t*>(a.key.data()),
                              reinterpret_cast<const uint8_t*>(b.key.data()), SIZE_MAX);
    // Equal keys are in order only in a shared index with rising rowids.
    if (k > 0 || (k == 0 && !(layout.shared && a.rowid < b.rowid)))
      return "2: items out of order";
    if (b.joined != (layout.shared && k == 0)) return "2: entry grouping wrong";
  }
  // A joined first item would have no entry to count into when the page is written.
  if (!page.items.empty() && page.items[0].joined) return "2: first item joined";
  return {};
}

// ---------------------------------------------------------------------------
// Navigator

TZNTIndexNavigator::TZNTIndexNavigator(TZNTIndexManager& indexes, size_t index,
                                       const TZNTRowsetManager* rows)
    : mgr_(indexes), index_(index), rows_(rows) {
  // key_image_ holds a copy of the current item's key, and key_values_ read its columns through
  // key_base_, which VisitEntries also points at items in place.
  SelectIndex();
  const TZNTIndexManager::TIndexState& st = mgr_.State();
  key_image_.assign(st.layout.key_length, 0);
  key_base_ = key_image_.data();
  for (size_t i = 0; i < st.columns.size(); ++i) {
    key_values_.push_back(
        std::make_unique<TZNTRowSlotValue>(st.slot_columns[i], st.offsets[i], &key_base_));
  }
  // A navigator starts at the manager's present generation, so its first Find reports no restart.
  generation_ = mgr_.CacheGeneration();
}

TZNTIndexNavigator::~TZNTIndexNavigator() = default;

void TZNTIndexNavigator::SelectIndex() { mgr_.SelectIndex(index_); }

uint32_t TZNTIndexNavigator::RowCount() const {
  // The rowset's count when there is one, else this index's leaf references.
  if (rows_ != nullptr) return rows_->RowCount();
  return mgr_.Counters(index_).leaf_refs;
}

int TZNTIndexNavigator::CompareItem(const TZNTIndexItem& item, const TZNTIndexKeyValue& key) const {
  const TZNTIndexManager::TIndexState& st = mgr_.State();
  // A partial or prefixed key never breaks ties by rowid, so it matches every row that holds its
  // key.
  int c = mgr_.CompareKeys(reinterpret_cast<const uint8_t*>(item.key.data()), key.key.data(),
                           key.columns, key.prefix);
  // __RowID 0 (no row has it) stands for "any row": range ends and searches
  // by values compare on the key alone.
  if (c == 0 && st.layout.shared && key.rowid != 0 && key.columns >= st.columns.size() &&
      key.prefix == std::string_view::npos)
    c = item.rowid < key.rowid ? -1 : (item.rowid > key.rowid ? 1 : 0);
  // Positive when the item lies above the key.
  return c;
}

// A full-width key with the item's rowid, so CompareItem finds this very item even in a shared
// index.
TZNTIndexKeyValue TZNTIndexNavigator::ExactOf(const TZNTIndexItem& item) const {
  TZNTIndexKeyValue k;
  k.key.assign(item.key.begin(), item.key.end());
  k.rowid = item.rowid;
  k.columns = mgr_.State().columns.size();
  return k;
}

void TZNTIndexNavigator::SetCurrent(const TZNTIndexItem& item, uint32_t page, size_t pos) {
  // Records the item, its leaf, its position and the generation they were found under; the key
  // bytes go into key_image_ for the key values and the range checks.
  current_ = item;
  has_ = true;
  page_ = page;
  pos_ = pos;
  generation_ = mgr_.CacheGeneration();
  std::memcpy(key_image_.data(), item.key.data(), key_image_.size());
}

// Walks from the root to a leaf, recording each page and the position taken, and returns false
// only for an empty index. LowerBound ends on the first leaf item not below the key, which may be
// one past the leaf's end. LastAtOrBelow ends on the last item at or below it, or on SIZE_MAX when
// the leaf has none.
bool TZNTIndexNavigator::Descend(const TZNTIndexKeyValue& key, TSeek seek,
                                 std::vector<TStep>& path, bool after_last) {
  path.clear();
  uint32_t n = mgr_.Counters().root;
  if (n == 0) return false;
  // Whether an item lies below the key (at or below for LastAtOrBelow).
  auto below = [&](const TZNTIndexItem& item) {
    const int c = CompareItem(item, key);
    return seek == TSeek::LowerBound ? c < 0 : c <= 0;
  };
  // The number of leading items below the key: the items are in key order.
  auto count_below = [&](const std::vector<TZNTIndexItem>& items) {
    size_t lo = 0, hi = items.size();
    // For keys arriving in rising order: when the last item is already below, the whole page is.
    // Example: items 10, 20, 30 and key 35 give 3 at once.
    if (after_last && hi > 0) {
      if (below(items.back())) return hi;
      --hi;  // the last item is not below: the answer lies before it
    }
    // Binary search for the first item not below the key, relying on the items' key order.
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (below(items[mid]))
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  };
  for (;;) {
    TZNTBlockPin pin = mgr_.GetPage(n);
    const TZNTIndexPage& page = pin.As<TZNTIndexPage>();
    const auto& items = page.items;
    if (!page.IsLeaf()) {
      if (items.empty()) mgr_.RaiseCorrupt("The index page is empty");
      // The last child whose first item lies below the key (at or below for
      // LastAtOrBelow); the first child when there is none.
      const size_t lo = count_below(items);
      // Example: first items 10, 20, 30 and key 25. Two are below, so the walk takes child 1,
      // whose range starts at 20. A key below every item still takes child 0.
      const size_t pos = lo == 0 ? 0 : lo - 1;
      path.push_back({n, pos});
      n = items[pos].ptr;
      continue;
    }
    const size_t lo = count_below(items);
    // LastAtOrBelow: lo is one past the wanted item, and SIZE_MAX marks "none
    // here".
    path.push_back({n, seek == TSeek::LowerBound ? lo : (lo == 0 ? SIZE_MAX : lo - 1)});
    return true;
  }
}

// Turns the leaf step of a path into the current item, following next links when forward and prior
// links when backward past leaf ends and empty leaves. It returns false and clears has_ when the
// chain runs out.
bool TZNTIndexNavigator::Settle(std::vector<TStep>& path, bool forward) {
  TStep leaf = path.back();
  for (;;) {
    TZNTBlockPin pin = mgr_.GetPage(leaf.page);
    const TZNTIndexPage& page = pin.As<TZNTIndexPage>();
    if (forward && leaf.pos < page.items.size()) {
      SetCurrent(page.items[leaf.pos], leaf.page, leaf.pos);
      return true;
    }
    if (!forward && leaf.pos != SIZE_MAX && leaf.pos < page.items.size()) {
      SetCurrent(page.items[leaf.pos], leaf.page, leaf.pos);
      return true;
    }
    const uint32_t to = forward ? page.next : page.prior;
    if (to == 0) {
      has_ = false;
      return false;
    }
    // The old leaf is released before the next is pinned, so one leaf stays pinned at a time.
    pin.Release();
    TZNTBlockPin other = mgr_.GetPage(to);
    const size_t size = other.As<TZNTIndexPage>().items.size();
    // Forward starts at the new leaf's first item and backward at its last. An empty leaf gives a
    // position that fails both tests, so the walk moves on.
    leaf = {to, forward ? 0 : (size == 0 ? SIZE_MAX : size - 1)};
  }
}

bool TZNTIndexNavigator::BelowStart() const {
  // Each end is compared with its own column count and prefix; without a range, neither test
  // holds.
  return ranged_ &&
         mgr_.CompareKeys(key_image_.data(), start_.key.data(), start_.columns, start_.prefix) < 0;
}

bool TZNTIndexNavigator::AboveEnd() const {
  return ranged_ &&
         mgr_.CompareKeys(key_image_.data(), end_.key.data(), end_.columns, end_.prefix) > 0;
}

// No current item counts as in range.
bool TZNTIndexNavigator::InRange() const { return !has_ || (!BelowStart() && !AboveEnd()); }

int TZNTIndexNavigator::CompareKey(const TZNTIndexKeyValue& key, size_t columns) const {
  // Compares the current key with at most `columns` of the key's columns.
  return mgr_.CompareKeys(key_image_.data(), key.key.data(), std::min(columns, key.columns),
                          key.prefix);
}

// Positions on the first item not below `key`, within the range when honour_range is set. compare
// then tells how the found item relates to `key`, 0 for a match. restart reports a dropped cache
// since the last positioning.
TZNTIndexFindResult TZNTIndexNavigator::Find(const TZNTIndexKeyValue& key, bool honour_range) {
  SelectIndex();
  TZNTIndexFindResult result;
  result.restart = mgr_.CacheGeneration() != generation_;
  generation_ = mgr_.CacheGeneration();
  std::vector<TStep> path;
  const TZNTIndexKeyValue* target = &key;
  if (honour_range && ranged_) {
    // Outside the range the search goes to its nearer end.
    if (mgr_.CompareKeys(key.key.data(), start_.key.data(), start_.columns, start_.prefix) < 0)
      target = &start_;
    else if (mgr_.CompareKeys(key.key.data(), end_.key.data(), end_.columns, end_.prefix) > 0) {
      // Above the range the cursor goes to its last item, if it can.
      if (!Last()) return result;
      result.positioned = true;
      result.compare = CompareKey(key, key.columns);
      return result;
    }
  }
  if (!Descend(*target, TSeek::LowerBound, path) || !Settle(path, true)) {
    has_ = false;
    return result;
  }
  // The lower bound may land past the range end, when no item of the range is at or above the key.
  if (honour_range && AboveEnd()) {
    has_ = false;
    return result;
  }
  result.positioned = true;
  result.compare = CompareKey(key, key.columns);
  return result;
}

bool TZNTIndexNavigator::FindByValues(const TZNTValues& values, size_t prefix) {
  SelectIndex();
  // rowid 0 matches any row holding the key.
  mgr_.EncodeKey(values, 0, search_, prefix);
  const TZNTIndexFindResult r = Find(search_, true);
  // True only when positioned on an item whose key equals the values, up to the prefix.
  return r.positioned && r.compare == 0;
}

bool TZNTIndexNavigator::First() {
  SelectIndex();
  // With a range, the first item is the lower bound of its start.
  if (ranged_) return Find(start_, true).positioned;
  std::vector<TStep> path;
  TZNTIndexKeyValue none;  // zero columns: compares equal to everything
  // Assigns false to has_ and returns it.
  if (!Descend(none, TSeek::LowerBound, path)) return has_ = false;
  return Settle(path, true);
}

bool TZNTIndexNavigator::Last() {
  SelectIndex();
  std::vector<TStep> path;
  const TZNTIndexKeyValue none;
  // With a range the descent starts from its end, and the result is checked against the start,
  // since the last item at or below the end may still lie below it.
  const TZNTIndexKeyValue& bound = ranged_ ? end_ : none;
  if (!Descend(bound, TSeek::LastAtOrBelow, path) || !Settle(path, false)) return has_ = false;
  if (BelowStart()) return has_ = false;
  return true;
}

// Moves one item forward or back. While the generation is unchanged and the cached leaf still
// holds the same item at pos_, it steps from there; otherwise it finds the item again by its exact
// key.
bool TZNTIndexNavigator::Step(bool forward) {
  SelectIndex();
  if (!has_) return false;
  std::vector<TStep> path;
  bool placed = false;
  if (generation_ == mgr_.CacheGeneration()) {
    if (TZNTBlockPin pin = CachedLeaf(page_)) {
      const TZNTIndexPage& page = pin.As<TZNTIndexPage>();
      const TZNTIndexItem* it = pos_ < page.items.size() ? &page.items[pos_] : nullptr;
      // Key, rowid and pointer must all match, because the leaf may have been edited without being
      // freed.
      if (it != nullptr && it->key == current_.key && it->rowid == current_.rowid &&
          it->ptr == current_.ptr) {
        path.push_back({page_, forward ? pos_ + 1 : (pos_ == 0 ? SIZE_MAX : pos_ - 1)});
        placed = true;
      }
    }
  }
  if (!placed) {
    // The index changed since: find the place again by the current key.
    const TZNTIndexKeyValue exact = ExactOf(current_);
    if (!Descend(exact, TSeek::LowerBound, path)) return has_ = false;
    TStep& leaf = path.back();
    TZNTBlockPin pin = mgr_.GetPage(leaf.page);
    const TZNTIndexPage& page = pin.As<TZNTIndexPage>();
    // A deleted item leaves the lower bound on its successor, so forward does not advance past it;
    // backward always steps one before the lower bound.
    const bool still_there =
        leaf.pos < page.items.size() && CompareItem(page.items[leaf.pos], exact) == 0;
    if (forward)
      leaf.pos += still_there ? 1 : 0;
    else
      leaf.pos = leaf.pos == 0 ? SIZE_MAX : leaf.pos - 1;
  }
  // Kept because Settle moves the cursor even when the new item lies outside the range.
  const TZNTIndexItem saved = current_;
  const uint32_t saved_page = page_;
  const size_t saved_pos = pos_;
  if (!Settle(path, forward) || (forward ? AboveEnd() : BelowStart())) {
    // Stay on the last entry within reach, as a cursor at an end does.
    SetCurrent(saved, saved_page, saved_pos);
    return false;
  }
  return true;
}

// Calls `visit` with each leaf item's pointer in key order across the whole index, ignoring any
// range, until `visit` returns false. The cursor is left unpositioned.
void TZNTIndexNavigator::VisitEntries(const std::function<bool(uint32_t row_number)>& visit) {
  SelectIndex();
  has_ = false;
  std::vector<TStep> path;
  const TZNTIndexKeyValue none;  // zero columns: the first leaf
  if (!Descend(none, TSeek::LowerBound, path)) return;
  // The key values read the visited item's bytes in place, then the image
  // again.
  struct TRestore {
    uint8_t*& base;
    uint8_t* image;
    ~TRestore() { base = image; }
  } restore{key_base_, key_image_.data()};
  for (uint32_t n = path.back().page; n != 0;) {
    SelectIndex();  // `visit` may have used another index of the file
    TZNTBlockPin pin = mgr_.GetPage(n);
    const TZNTIndexPage& page = pin.As<TZNTIndexPage>();
    // A page's first item is compared by the visitor: its joined flag
    // speaks of the page alone.
    for (size_t k = 0; k < page.items.size(); ++k) {
      const TZNTIndexItem& it = page.items[k];
      // The key values read the item's bytes without a copy, valid only while this page stays
      // pinned during the call.
      key_base_ = reinterpret_cast<uint8_t*>(const_cast<char*>(it.key.data()));
      visiting_joined_ = k > 0 && it.joined;
      if (!visit(it.ptr)) {
        visiting_joined_ = false;
        return;
      }
    }
    visiting_joined_ = false;
    // The next link is read while the page is still pinned; the pin drops at the end of the
    // iteration.
    n = page.next;
  }
}

bool TZNTIndexNavigator::Next() { return Step(true); }
bool TZNTIndexNavigator::Prior() { return Step(false); }

bool TZNTIndexNavigator::GoToSequence(uint32_t s) {
  SelectIndex();
  const uint32_t rows = mgr_.Counters().leaf_refs;
  // Clamps `s` to 1..rows and counts from the nearer end. Example: 10 rows and s = 8 count 3 back
  // from the last item. With no rows the call is GoToCounted(0, ...), which returns false.
  if (s > rows) s = rows;
  if (s == 0) s = 1;
  return s > rows / 2 ? GoToCounted(rows - s + 1, false, {}) : GoToCounted(s, true, {});
}

// Walks the leaves from the first or the last, counting the items that `counts` accepts (every
// item when it is empty), and stops on the nth. It returns false when there are fewer.
bool TZNTIndexNavigator::GoToCounted(uint32_t n, bool forward,
                                     const std::function<bool(uint32_t)>& counts) {
  SelectIndex();
  has_ = false;
  if (n == 0) return false;
  std::vector<TStep> path;
  const TZNTIndexKeyValue none;  // zero columns: the first or the last leaf
  if (!Descend(none, forward ? TSeek::LowerBound : TSeek::LastAtOrBelow, path)) return false;
  uint32_t seen = 0;
  for (uint32_t page_number = path.back().page; page_number != 0;) {
    TZNTBlockPin pin = mgr_.GetPage(page_number);
    const TZNTIndexPage& page = pin.As<TZNTIndexPage>();
    const size_t size = page.items.size();
    for (size_t k = 0; k < size; ++k) {
      const size_t pos = forward ? k : size - 1 - k;
      const TZNTIndexItem& it = page.items[pos];
      if (counts && !counts(it.ptr)) continue;
      if (++seen == n) {
        SetCurrent(it, page_number, pos);
        return true;
      }
    }
    page_number = forward ? page.next : page.prior;
  }
  return false;
}

// An estimate from the descent path: at each level n becomes n * (a + 1) + pos, where a is that
// level's average items per page from the counters. Example: root position 2, leaf average 40,
// leaf position 5 gives 2 * 41 + 5 = 87.
uint32_t TZNTIndexNavigator::SequenceNumber() {
  SelectIndex();
  if (!has_) return 0;
  std::vector<TStep> path;
  if (!Descend(ExactOf(current_), TSeek::LowerBound, path)) return 0;
  const TZNTIndexCounters& c = mgr_.Counters();
  uint64_t n = 0;
  for (const TStep& step : path) {
    TZNTBlockPin pin = mgr_.GetPage(step.page);
    const TZNTIndexPage& page = pin.As<TZNTIndexPage>();
    const bool leaf = page.IsLeaf();
    // The last entry's number is exact: the rows indexed.
    if (leaf && page.next == 0 && step.pos + 1 == page.items.size()) return c.leaf_refs;
    const uint64_t a = leaf ? (c.leaf_pages ? c.leaf_refs / c.leaf_pages : 0)
                            : (c.internal_pages ? c.internal_refs / c.internal_pages : 0);
    n = n + n * a + step.pos;
  }
  // The estimate is capped at the number of rows.
  return static_cast<uint32_t>(std::min<uint64_t>(n, c.leaf_refs));
}

// Later First, Last, Step and Find with honour_range keep within start..end, each end compared to
// its own column count and prefix. The range stays set until it is replaced.
void TZNTIndexNavigator::SetRange(const TZNTIndexKeyValue& start, const TZNTIndexKeyValue& end) {
  start_ = start;
  end_ = end;
  ranged_ = true;
}

// Checks that the current item still exists by descending to its exact key. On success the cursor
// is set again from the item found.
bool TZNTIndexNavigator::RefreshKey() {
  if (!has_) return false;
  const TZNTIndexKeyValue exact = ExactOf(current_);
  std::vector<TStep> path;
  if (!Descend(exact, TSeek::LowerBound, path) || !Settle(path, true)) return has_ = false;
  if (CompareItem(current_, exact) != 0) return has_ = false;
  return true;
}

// Replaces the parent's item for `child` by the child's first item.
void TZNTIndexNavigator::ReplaceParentKey(const TStep& parent, const TZNTIndexPage& child) {
  TZNTBlockPin pin = mgr_.GetPage(parent.page);
  TZNTIndexPage& p = pin.As<TZNTIndexPage>();
  TZNTIndexItem& it = p.items[parent.pos];
  it.key = child.items.front().key;
  it.rowid = child.items.front().rowid;
  // The new key may join or split a run with its neighbours, so the grouping is recomputed.
  Rejoin(mgr_, p, parent.pos, mgr_.State().layout.shared);
  p.MarkDirty();
}

// Encodes and inserts one key. In a shared index the rowid makes each item distinct; in an
// unshared one the key alone decides, so an equal key is raised as a duplicate.
void TZNTIndexNavigator::InsertKey(const TZNTValues& values, int32_t rowid, uint32_t row_number) {
  SelectIndex();
  mgr_.CheckWritable();
  TZNTIndexManager::TIndexState& st = mgr_.State();
  TZNTIndexKeyValue key;
  mgr_.EncodeKey(values, st.layout.shared ? rowid : 0, key);
  key.columns = st.columns.size();
  TZNTIndexItem item{TZNTIndexKey(key.key.data(), key.key.size()), key.rowid, row_number, false};
  has_ = false;
  // An empty index starts as a single root leaf, which also becomes the append hint.
  if (mgr_.Counters().root == 0) {
    TZNTBlockPin pin = mgr_.TakePage(kZNTLevelRootLeaf);
    TZNTIndexPage& page = pin.As<TZNTIndexPage>();
    page.InsertItem(0, std::move(item));
    mgr_.CountItems(page, 1);
    mgr_.Mutable().root = page.BlockNumber();
    mgr_.MarkHeaderChanged();
    st.last_leaf = page.BlockNumber();
    return;
  }
  // The fast path at the end of the last leaf; on success nothing else is needed.
  if (AppendAfterLast(item, key)) return;
  std::vector<TStep> path;
  // after_last favours keys arriving past the end of each page.
  Descend(key, TSeek::LowerBound, path, true);
  const TStep leaf = path.back();
  {
    TZNTBlockPin pin = mgr_.GetPage(leaf.page);
    TZNTIndexPage& page = pin.As<TZNTIndexPage>();
    // A descent that lands past the last item of the last leaf refreshes the append hint.
    if (page.next == 0 && leaf.pos == page.items.size()) st.last_leaf = leaf.page;
    bool duplicate = leaf.pos < page.items.size() && CompareItem(page.items[leaf.pos], key) == 0;
    // A lower bound past a leaf's end means an equal key can only be the next leaf's first item.
    if (!duplicate && leaf.pos == page.items.size() && page.next != 0) {
      TZNTBlockPin next = mgr_.GetPage(page.next);
      const auto& items = next.As<TZNTIndexPage>().items;
      duplicate = !items.empty() && CompareItem(items.front(), key) == 0;
    }
    if (duplicate)
      mgr_.RaiseCorrupt("The unique index " + mgr_.Def(index_).name + " contains duplicate keys");
    page.InsertItem(leaf.pos, std::move(item));
    Rejoin(mgr_, page, leaf.pos, st.layout.shared);
    mgr_.CountItems(page, 1);
    page.MarkDirty();
    mgr_.MarkHeaderChanged();
  }
  // An insert at position 0 changes the leaf's first key, which the parents above have to follow.
  Repair(path, path.size() - 1, leaf.pos == 0);
}

TZNTBlockPin TZNTIndexNavigator::CachedLeaf(uint32_t n) {
  // Only a page already parsed for this index is trusted: it may have been
  // freed since, or reused by another index (either is parsed for none).
  if (n == 0 || n >= mgr_.Header().next_new_block || !mgr_.IsCached(n)) return {};
  TZNTBlockPin pin = mgr_.GetBlock(n);
  const TZNTIndexPage& page = pin.As<TZNTIndexPage>();
  // Only a leaf parsed for the selected index's own layout is used.
  if (page.Layout() != &mgr_.State().layout || !page.IsLeaf()) return {};
  return pin;
}

bool TZNTIndexNavigator::AppendAfterLast(TZNTIndexItem& item, const TZNTIndexKeyValue& key) {
  // Keys that come in ascending order (a result written in its order, new
  // rows' __RowIDs, dates posted in turn) all land at the end of the last
  // leaf: found there again, they need no descent from the root. A leaf
  // without room for the item is left to the descent, which pins the path
  // before the page it splits is over-full.
  const TZNTIndexManager::TIndexState& st = mgr_.State();
  TZNTBlockPin pin = CachedLeaf(st.last_leaf);
  if (!pin) return false;
  TZNTIndexPage& page = pin.As<TZNTIndexPage>();
  if (page.next != 0 || page.items.empty()) return false;
  // The most one item can add: a whole entry and, when shared, one reference. Checking it first
  // means the page never needs a split here.
  const uint32_t most = st.layout.EntrySize() + (st.layout.shared ? kRefSize : 0);
  // The key must lie above the last item. Otherwise the ordinary path takes it, duplicates
  // included.
  if (page.UsedBytes() + most > st.layout.page_size || CompareItem(page.items.back(), key) >= 0)
    return false;
  const size_t pos = page.items.size();
  page.InsertItem(pos, std::move(item));
  Rejoin(mgr_, page, pos, st.layout.shared);
  mgr_.CountItems(page, 1);
  page.MarkDirty();
  mgr_.MarkHeaderChanged();
  return true;
}

// The upward repair: splits over-full pages and refreshes the parents' keys
// while a first key changed.
void TZNTIndexNavigator::Repair(std::vector<TStep>& path, size_t depth, bool first_changed) {
  // Climbs the path from `depth`. A page that fits only passes a changed first key up; an
  // over-full one is split, and the new page's first item goes into the parent, which is then
  // checked in turn.
  const TZNTIndexLayout& layout = mgr_.State().layout;
  for (;;) {
    TZNTBlockPin pin = mgr_.GetPage(path[depth].page);
    TZNTIndexPage& page = pin.As<TZNTIndexPage>();
    if (page.UsedBytes() <= layout.page_size) {
      // Stops at the root, when no first key changed, or on an empty page.
      if (depth == 0 || !first_changed || page.items.empty()) return;
      ReplaceParentKey(path[depth - 1], page);
      // Only a change at the parent's position 0 changes the parent's own first key.
      first_changed = path[depth - 1].pos == 0;
      --depth;
      continue;
    }
    // Split: the lower part stays, the upper part moves to a new page.
    const size_t count = page.items.size();
    // Starts by keeping the larger half, e.g. 7 items keep 4 and move 3, then keeps more until the
    // moved part fits one page.
    size_t keep = count - count / 2;
    std::vector<uint8_t> probe_bytes(layout.page_size);
    TZNTIndexPage probe(TZNTBlockBytes{probe_bytes.data(), layout.page_size});
    probe.layout_ = &layout;
    probe.level = page.IsLeaf() ? kZNTLevelLeaf : kZNTLevelInternal;
    for (;;) {
      probe.items.assign(page.items.begin() + static_cast<std::ptrdiff_t>(keep), page.items.end());
      // The moved part starts a page, so its first item has to start an entry, as SerialiseBlock
      // needs.
      probe.items.front().joined = false;
      probe.Recount();
      // keep + 1 >= count stops with at least one item moving.
      if (probe.UsedBytes() <= layout.page_size || keep + 1 >= count) break;
      ++keep;
    }
    const bool was_root = page.IsRoot();
    TZNTBlockPin fresh = mgr_.TakePage(page.IsLeaf() ? kZNTLevelLeaf : kZNTLevelInternal);
    TZNTIndexPage& upper = fresh.As<TZNTIndexPage>();
    upper.items = std::move(probe.items);
    upper.Recount();
    page.items.resize(keep);
    page.Recount();
    // The moved items leave this page's counter; a root above the leaves keeps no count.
    if (page.level == kZNTLevelInternal || page.IsLeaf()) {
      mgr_.CountItems(page, -static_cast<int>(upper.items.size()));
    }
    // Links the new leaf between this one and its old successor.
    if (page.IsLeaf()) {
      upper.prior = page.BlockNumber();
      upper.next = page.next;
      if (page.next != 0) {
        TZNTBlockPin after = mgr_.GetPage(page.next);
        after.As<TZNTIndexPage>().prior = upper.BlockNumber();
        after->MarkDirty();
      }
      page.next = upper.BlockNumber();
    }
    if (was_root) {
      // The tree grows by one level: a new root over the two halves.
      if (page.level == kZNTLevelRootLeaf) {
        page.level = kZNTLevelLeaf;
      } else {
        page.level = kZNTLevelInternal;
        ++mgr_.Mutable().internal_pages;
        mgr_.CountItems(page, static_cast<int>(page.items.size()));
      }
      mgr_.CountItems(upper, static_cast<int>(upper.items.size()));
      TZNTBlockPin top = mgr_.TakePage(kZNTLevelRoot);
      TZNTIndexPage& root = top.As<TZNTIndexPage>();
      // The new root holds one item per half, each carrying its half's first key and pointing at
      // it.
      TZNTIndexItem lower_item = page.items.front();
      lower_item.ptr = page.BlockNumber();
      lower_item.joined = false;
      TZNTIndexItem upper_item = upper.items.front();
      upper_item.ptr = upper.BlockNumber();
      root.items = {lower_item, upper_item};
      root.Recount();
      // In a shared index both halves can start with the same key, so the second item may have to
      // be joined.
      Rejoin(mgr_, root, 1, layout.shared);
      mgr_.Mutable().root = root.BlockNumber();
      page.MarkDirty();
      mgr_.MarkHeaderChanged();
      return;
    }
    mgr_.CountItems(upper, static_cast<int>(upper.items.size()));
    page.MarkDirty();
    TZNTIndexItem up = upper.items.front();
    up.ptr = upper.BlockNumber();
    const TStep parent = path[depth - 1];
    // Both halves are released before the parent is pinned, and the lower half is fetched again
    // only when its first key changed.
    pin.Release();
    fresh.Release();
    {
      TZNTBlockPin ppin = mgr_.GetPage(parent.page);
      TZNTIndexPage& p = ppin.As<TZNTIndexPage>();
      if (first_changed) {
        TZNTBlockPin again = mgr_.GetPage(path[depth].page);
        const TZNTIndexItem& first = again.As<TZNTIndexPage>().items.front();
        p.items[parent.pos].key = first.key;
        p.items[parent.pos].rowid = first.rowid;
        Rejoin(mgr_, p, parent.pos, layout.shared);
      }
      // The new page's item goes right after the split page's item, keeping the parent's key
      // order.
      p.InsertItem(parent.pos + 1, std::move(up));
      Rejoin(mgr_, p, parent.pos + 1, layout.shared);
      mgr_.CountItems(p, 1);
      p.MarkDirty();
    }
    first_changed = first_changed && parent.pos == 0;
    --depth;
  }
}

// Text indexes tolerate a missing key and return. For any other index a missing key is raised as
// corruption.
void TZNTIndexNavigator::DeleteKey(const TZNTValues& values, int32_t rowid) {
  SelectIndex();
  mgr_.CheckWritable();
  const TZNTIndexManager::TIndexState& st = mgr_.State();
  TZNTIndexKeyValue key;
  mgr_.EncodeKey(values, st.layout.shared ? rowid : 0, key);
  key.columns = st.columns.size();
  has_ = false;
  const std::string missing = "Cannot find index page during retrieval from cache";
  std::vector<TStep> path;
  if (!Descend(key, TSeek::LowerBound, path)) {
    if (mgr_.Def(index_).kind == kZNTIndexText) return;
    mgr_.RaiseCorrupt(missing);
  }
  {
    // An exact key past the end of its leaf is the next leaf's first.
    TZNTBlockPin pin = mgr_.GetPage(path.back().page);
    const TZNTIndexPage& page = pin.As<TZNTIndexPage>();
    if (path.back().pos == page.items.size() && page.next != 0) {
      pin.Release();
      std::vector<TStep> again;
      TZNTIndexKeyValue probe = key;
      // LastAtOrBelow with the exact key lands on the item itself at the start of the following
      // leaf.
      Descend(probe, TSeek::LastAtOrBelow, again);
      path = again;
    }
  }
  TStep& leaf = path.back();
  TZNTBlockPin pin = mgr_.GetPage(leaf.page);
  TZNTIndexPage& page = pin.As<TZNTIndexPage>();
  if (leaf.pos == SIZE_MAX || leaf.pos >= page.items.size() ||
      CompareItem(page.items[leaf.pos], key) != 0) {
    if (mgr_.Def(index_).kind == kZNTIndexText) return;
    mgr_.RaiseCorrupt(missing);
  }
  page.EraseItem(leaf.pos);
  // Only the item that moved into `pos` and the one after it can change their grouping.
  if (leaf.pos < page.items.size()) Rejoin(mgr_, page, leaf.pos, st.layout.shared);
  mgr_.CountItems(page, -1);
  page.MarkDirty();
  mgr_.MarkHeaderChanged();
  pin.Release();
  // Deleting item 0 changes the leaf's first key, which Restructure passes upward.
  Restructure(path, path.size() - 1, leaf.pos == 0);
}

// Frees empty pages, merges an under-full leaf into its predecessor, shrinks
// the tree at the root, and refreshes parent keys on the way up.
void TZNTIndexNavigator::Restructure(std::vector<TStep>& path, size_t depth, bool first_changed) {
  const TZNTIndexLayout& layout = mgr_.State().layout;
  for (;;) {
    TZNTBlockPin pin = mgr_.GetPage(path[depth].page);
    TZNTIndexPage& page = pin.As<TZNTIndexPage>();
    if (depth == 0) {
      // A root leaf stays while it has items; when empty it is freed and the index becomes empty.
      if (page.level == kZNTLevelRootLeaf) {
        if (page.items.empty()) {
          mgr_.FreePage(page);
          mgr_.Mutable().root = 0;
        }
        return;
      }
      if (page.items.empty()) {
        mgr_.FreePage(page);
        mgr_.Mutable().root = 0;
        return;
      }
      // A root over a single child is removed and the child becomes the root. An internal child
      // leaves the internal counters, as a root is counted in neither.
      if (page.items.size() == 1) {
        const uint32_t child = page.items.front().ptr;
        mgr_.FreePage(page);
        pin.Release();
        TZNTBlockPin cpin = mgr_.GetPage(child);
        TZNTIndexPage& c = cpin.As<TZNTIndexPage>();
        if (c.IsLeaf()) {
          c.level = kZNTLevelRootLeaf;
          c.next = c.prior = 0;
        } else {
          mgr_.CountItems(c, -static_cast<int>(c.items.size()));
          --mgr_.Mutable().internal_pages;
          c.level = kZNTLevelRoot;
        }
        c.MarkDirty();
        mgr_.Mutable().root = child;
        mgr_.MarkHeaderChanged();
      }
      return;
    }
    const TStep parent = path[depth - 1];
    bool remove_from_parent = false;
    if (page.items.empty()) {
      if (page.IsLeaf()) {
        // An empty leaf is unlinked from both neighbours before it is freed.
        if (page.prior != 0) {
          TZNTBlockPin p = mgr_.GetPage(page.prior);
          p.As<TZNTIndexPage>().next = page.next;
          p->MarkDirty();
        }
        if (page.next != 0) {
          TZNTBlockPin n = mgr_.GetPage(page.next);
          n.As<TZNTIndexPage>().prior = page.prior;
          n->MarkDirty();
        }
      }
      mgr_.FreePage(page);
      remove_from_parent = true;
    } else if (page.IsLeaf() && page.prior != 0 && page.items.size() * 2 < mgr_.LeafCapacity()) {
      TZNTBlockPin ppin = mgr_.GetPage(page.prior);
      TZNTIndexPage& before = ppin.As<TZNTIndexPage>();
      if (layout.page_size - page.UsedBytes() >= before.UsedBytes()) {
        const size_t at = before.items.size();
        before.items.insert(before.items.end(), page.items.begin(), page.items.end());
        before.Recount();
        // The first moved item may now continue the predecessor's last run.
        Rejoin(mgr_, before, at, layout.shared);
        before.next = page.next;
        before.MarkDirty();
        if (page.next != 0) {
          TZNTBlockPin n = mgr_.GetPage(page.next);
          n.As<TZNTIndexPage>().prior = before.BlockNumber();
          n->MarkDirty();
        }
        // The counters move the items from this page to its predecessor; both are leaves, so the
        // net change is zero.
        mgr_.CountItems(page, -static_cast<int>(page.items.size()));
        mgr_.CountItems(before, static_cast<int>(page.items.size()));
        page.items.clear();
        mgr_.FreePage(page);
        remove_from_parent = true;
      }
    }
    if (remove_from_parent) {
      pin.Release();
      TZNTBlockPin ppin = mgr_.GetPage(parent.page);
      TZNTIndexPage& p = ppin.As<TZNTIndexPage>();
      p.EraseItem(parent.pos);
      if (parent.pos < p.items.size()) Rejoin(mgr_, p, parent.pos, layout.shared);
      mgr_.CountItems(p, -1);
      p.MarkDirty();
      // Erasing the parent's first item changes the parent's first key.
      first_changed = parent.pos == 0;
      --depth;
      continue;
    }
    // Nothing more to restructure: refresh the keys above while the first
    // key changed.
    pin.Release();
    // No page is over-full here, so Repair only passes a changed first key up.
    Repair(path, depth, first_changed);
    return;
  }
}

}  // namespace znt
