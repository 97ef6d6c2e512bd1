/*
 * Wraps one index manager built from the table manager's index specs, turning key operations by
 * index position into calls on that manager or on navigators over it. DefsOf copies each spec into
 * the manager's own index definition, so the two index column types never meet in one translation
 * unit. Key inserts, deletes and Find go through one cached navigator per index, made on first
 * use, while RowNumbers and StoredKeyText build a navigator of their own each call. Methods that
 * encode or compare keys call SelectIndex first, since EncodeKey and CompareKeys take no index
 * argument.
 */
#include "local/zntrowindex.h"

#include "storage/zntindexmgr.h"

namespace znt {

namespace {

// Keeps spec order, so index position i in the manager is the i-th spec.
std::vector<TZNTIndexDef> DefsOf(const std::vector<TZNTTableIndexSpec>& specs) {
  std::vector<TZNTIndexDef> defs;
  defs.reserve(specs.size());
  for (const TZNTTableIndexSpec& s : specs) {
    TZNTIndexDef def;
    def.name = s.name;
    def.kind = s.kind;
    def.word_length = s.word_length;
    for (const TZNTTableKeyColumn& c : s.columns)
      def.columns.push_back({c.name, c.type, c.descending});
    defs.push_back(std::move(def));
  }
  return defs;
}

}  // namespace

TZNTTableIndexes::TZNTTableIndexes(TZNTFileManager& files, std::string path,
                                   const TZNTTableFileSettings& settings,
                                   const std::vector<TZNTTableIndexSpec>& specs)
    : mgr_(std::make_unique<TZNTIndexManager>(files, std::move(path), settings, DefsOf(specs))) {}

TZNTTableIndexes::~TZNTTableIndexes() = default;

TZNTTableFileManager& TZNTTableIndexes::File() noexcept { return *mgr_; }

size_t TZNTTableIndexes::Count() const noexcept { return mgr_->IndexCount(); }

TZNTIndexNavigator& TZNTTableIndexes::Navigator(size_t index) {
  // Grows the cache to cover `index` with null slots; index 3 on an empty cache gives four slots,
  // and only the fourth gets a navigator.
  if (navigators_.size() <= index) navigators_.resize(index + 1);
  if (!navigators_[index]) navigators_[index] = std::make_unique<TZNTIndexNavigator>(*mgr_, index);
  return *navigators_[index];
}

void TZNTTableIndexes::InsertKey(size_t index, const TZNTValues& key, int32_t rowid,
                                 uint32_t row_number) {
  Navigator(index).InsertKey(key, rowid, row_number);
}

void TZNTTableIndexes::DeleteKey(size_t index, const TZNTValues& key, int32_t rowid) {
  Navigator(index).DeleteKey(key, rowid);
}

uint32_t TZNTTableIndexes::Find(size_t index, const TZNTValues& key) {
  TZNTIndexNavigator& nav = Navigator(index);
  // 0 stands for no match, which works because row numbers count from 1.
  return nav.FindByValues(key) ? nav.RowNumber() : 0;
}

bool TZNTTableIndexes::KeysDiffer(size_t index, const TZNTValues& a, const TZNTValues& b) {
  TZNTIndexKeyValue ka, kb;
  mgr_->SelectIndex(index);
  // Both keys are encoded with the same second argument, so any difference in bytes comes from the
  // values alone.
  mgr_->EncodeKey(a, 0, ka);
  mgr_->EncodeKey(b, 0, kb);
  return ka.key != kb.key;
}

std::vector<uint32_t> TZNTTableIndexes::RowNumbers(size_t index, const TZNTRowsetManager& rows) {
  std::vector<uint32_t> out;
  // A navigator of its own, given the rowset, walked until First or Next reports false; an empty
  // index gives an empty vector.
  TZNTIndexNavigator nav(*mgr_, index, &rows);
  for (bool ok = nav.First(); ok; ok = nav.Next()) out.push_back(nav.RowNumber());
  return out;
}

uint32_t TZNTTableIndexes::IndexedRows(size_t index) const {
  return mgr_->Counters(index).leaf_refs;
}

std::string TZNTTableIndexes::StoredKeyText(size_t index, const TZNTValues& key, size_t column) {
  TZNTIndexNavigator nav(*mgr_, index);
  return nav.FindByValues(key) ? nav.KeyValue(column).AsString() : std::string();
}

std::string TZNTTableIndexes::VerifyIndex(size_t index) { return mgr_->VerifyIndex(index); }

std::vector<TZNTTableIndexes::TCheckedEntry> TZNTTableIndexes::CheckedEntries(size_t index) const {
  std::vector<TCheckedEntry> out;
  const std::vector<TZNTIndexItem>& items = mgr_->CheckedItems(index);
  out.reserve(items.size());
  for (const TZNTIndexItem& it : items)
    out.push_back({std::string(it.key.begin(), it.key.end()), it.rowid, it.ptr});
  return out;
}

std::string TZNTTableIndexes::EncodedKey(size_t index, const TZNTValues& key) {
  TZNTIndexKeyValue k;
  mgr_->SelectIndex(index);
  mgr_->EncodeKey(key, 0, k);
  return std::string(k.key.begin(), k.key.end());
}

bool TZNTTableIndexes::SameKey(size_t index, const std::string& a, const std::string& b) {
  // Keys of different byte length count as unequal without asking the manager; equal lengths are
  // compared with SIZE_MAX as the length argument.
  if (a.size() != b.size()) return false;
  mgr_->SelectIndex(index);
  return mgr_->CompareKeys(reinterpret_cast<const uint8_t*>(a.data()),
                           reinterpret_cast<const uint8_t*>(b.data()), SIZE_MAX) == 0;
}

bool TZNTTableIndexes::SharedKeys(size_t index) const { return mgr_->Def(index).SharedKeys(); }

}  // namespace znt
