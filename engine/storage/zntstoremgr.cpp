#include "storage/zntstoremgr.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <thread>

#include "base/zntcheck.h"
#include "base/zntcommon.h"
#include "base/zntconsts.h"
#include "base/znterror.h"
#include "storage/zntfilegroup.h"

namespace znt {

namespace {

// Offsets of the common header fields.
constexpr size_t kOffVersion = 0;
constexpr size_t kOffSignature = 4;
constexpr size_t kOffCharset = 20;
constexpr size_t kOffEncrypted = 24;
constexpr size_t kOffPassword = 25;
constexpr size_t kOffCounter = 41;
constexpr size_t kOffFirstFree = 45;
constexpr size_t kOffNextNew = 49;
constexpr size_t kOffInProgress = 53;

// The format byte after the magic: 1 and 3 a file's own batch, 2 and 4 one
// file's part of a group's batch. Formats 1 and 2 end with an MD5 of the
// journal, 3 and 4 (written now) with its CRC-32 in the same 16 bytes: the
// sum guards against a torn journal only, and MD5 cost a fifth of every
// single-row change.
constexpr char kJournalMagic[8] = {'Z', 'N', 'T', 'J', 'R', 'N', 'L', 3};
constexpr uint8_t kJournalGrouped = 4;
constexpr uint8_t kJournalOldPlain = 1, kJournalOldGrouped = 2;
// Magic, old length, final header digest, entry count; then the entries and
// the trailing digest.
constexpr size_t kJournalFixed = 8 + 8 + TZNTDigest::kSize + 4;

// How many of the most recently used blocks VerifyCached looks at between
// operations, and how many links of the free chain it follows: as many as
// one change touches (a row, a leaf, its parents, a split's new page).
constexpr size_t kCheckedRecentBlocks = 8;
// Of those, how many get the kind's checks, which look at every item of an
// index page: the newest ones, the last the operation changed. At every row
// of a bulk insert more would cost more than the insert.
constexpr size_t kKindCheckedBlocks = 2;


TZNTDigest::TValue DigestOf(const void* data, size_t size) {
  TZNTDigest d;
  d.Update(data, size);
  return d.Final();
}

// The trailing sum of a journal of format `format` over `size` bytes.
TZNTDigest::TValue JournalSum(uint8_t format, const void* data, size_t size) {
  if (format == kJournalOldPlain || format == kJournalOldGrouped) return DigestOf(data, size);
  TZNTDigest::TValue sum{};
  uLong crc = crc32_z(0L, Z_NULL, 0);
  crc = crc32_z(crc, static_cast<const Bytef*>(data), size);
  StoreLE32(sum.data(), static_cast<uint32_t>(crc));
  return sum;
}

void CountEnciphered(size_t bytes) noexcept {
  ZNTCipherTally().enciphered.fetch_add(bytes, std::memory_order_relaxed);
}
void CountDeciphered(size_t bytes) noexcept {
  ZNTCipherTally().deciphered.fetch_add(bytes, std::memory_order_relaxed);
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffers and pins

void TZNTTableFileBuffer::operator delete(TZNTTableFileBuffer* p,
                                          std::destroying_delete_t) noexcept {
  const uint32_t pooled = p->pooled_bytes_;
  p->~TZNTTableFileBuffer();
  if (pooled != 0)
    TZNTBlockPool::Free(p, pooled);
  else
    ::operator delete(p);
}

void TZNTTableFileBuffer::MarkDirty() noexcept {
  // Only a pinned buffer changes, which keeps the manager's ejectable count
  // exact without telling it.
  assert(pins_ > 0);
  dirty_ = true;
}

void TZNTTableFileBuffer::ResetForReuse() {
  std::fill(bytes_ + std::min<size_t>(4, size_), bytes_ + size_, 0);
}

TZNTBlockPin& TZNTBlockPin::operator=(TZNTBlockPin&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = other.owner_;
    buffer_ = other.buffer_;
    other.buffer_ = nullptr;
  }
  return *this;
}

void TZNTBlockPin::Release() {
  if (buffer_ == nullptr) return;
  TZNTTableFileBuffer* b = buffer_;
  buffer_ = nullptr;
  owner_->ReleaseBlock(*b);
}

// ---------------------------------------------------------------------------
// Opening, creating, closing

TZNTTableFileManager::TZNTTableFileManager(TZNTFileManager& files, std::string path,
                                           TZNTTableFileSettings settings)
    : files_(files), path_(std::move(path)), settings_(std::move(settings)) {
  if (settings_.encrypted) cipher_.SetKey(settings_.password_digest);
}

TZNTTableFileManager::~TZNTTableFileManager() {
  journal_.Close();
  stream_.Close();
}

bool TZNTTableFileManager::IsReadOnly() const { return stream_.IsOpen() && stream_.IsReadOnly(); }

void TZNTTableFileManager::SetSettings(const TZNTTableFileSettings& settings) {
  assert(!IsOpen());
  settings_ = settings;
  if (settings_.encrypted) cipher_.SetKey(settings_.password_digest);
}

void TZNTTableFileManager::Configure() {
  header_area_ = settings_.system_table ? kZNTSystemHeaderArea : DefaultHeaderArea();
  header_length_ = HeaderLength();
  block_size_ = BlockSize();
  assert(header_length_ >= kZNTCommonHeaderLength && header_length_ % 8 == 0);
  assert(header_length_ <= header_area_ && "the catalog keeps headers within their area");
  assert(block_size_ >= 8 && block_size_ % 8 == 0);
  sized_limit_ = std::max<uint32_t>(1, CacheLimit());
  const uint32_t step = std::max<uint32_t>(1, GrowthStep());
  read_ahead_ = std::max<uint32_t>(1, (sized_limit_ + step - 1) / step * step / 4);
  cache_limit_ = std::max(sized_limit_, CacheFloorBytes() / block_size_);
  cache_capacity_ = (cache_limit_ + step - 1) / step * step;
  spill_limit_ = std::max(cache_limit_, settings_.transaction_cache_bytes / block_size_);
  header_io_.assign(header_length_, 0);
}

void TZNTTableFileManager::OpenStream(bool create, bool exclusive, bool read_only) {
  assert(!IsOpen());
  Configure();
  stream_ = create ? files_.CreateFile(path_, exclusive, settings_.temporary)
                   : files_.OpenFile(path_, exclusive, read_only);
  mode_ = saved_mode_ = exclusive ? TZNTTableFileMode::Exclusive : TZNTTableFileMode::Shared;
  header_changed_ = emptied_ = needs_recovery_ = own_journal_ = false;
}

void TZNTTableFileManager::InitHeader() {
  header_ = TZNTTableFileHeader();
  header_.internal_version = settings_.internal_version;
  header_.signature_digest = settings_.signature_digest;
  header_.encrypted = settings_.encrypted;
  header_.password_digest = settings_.password_digest;
  InitKindHeader();
  seen_counter_ = 0;
}

void TZNTTableFileManager::CreateTableFile(bool exclusive) {
  if (!settings_.temporary && files_.FileExists(path_)) {
    OpenTableFile(exclusive, false);
    return;
  }
  const bool volatile_table = settings_.temporary || settings_.in_memory;
  if (settings_.parked_caches != nullptr) settings_.parked_caches->Forget(path_);
  OpenStream(true, exclusive || volatile_table, false);
  try {
    // A journal left beside an earlier file of this name belongs to no batch
    // of the new one.
    DeleteJournalQuietly();
    InitHeader();
    header_changed_ = true;
    WriteChanges(!volatile_table);
  } catch (...) {
    DropCache();
    stream_.Close();
    try {
      files_.DeleteFile(path_);
    } catch (const EZNTException&) {
      // The half-made file stays; its header fails verification on open.
    }
    throw;
  }
}

void TZNTTableFileManager::OpenTableFile(bool exclusive, bool read_only) {
  OpenStream(false, exclusive, read_only);
  try {
    LoadHeader(true, true);
  } catch (...) {
    stream_.Close();
    throw;
  }
  AdoptParkedCache();
}

void TZNTTableFileManager::CloseTableFile() {
  if (!IsOpen()) return;
  const bool in_transaction = mode_ == TZNTTableFileMode::Transaction;
  // A result table's file goes with its closing: what its cache holds
  // unwritten goes with it.
  const bool discard = in_transaction || GoesWithClosing();
  try {
    if (discard) {
      // A transaction that was never committed ends as a rollback would.
      DiscardDirty();
      header_changed_ = false;
      mode_ = saved_mode_;
    } else {
      WriteChanges(force_flush_);
    }
  } catch (...) {
    DropCache();
    journal_.Close();
    stream_.Close();
    if (group_ != nullptr) group_->ReleaseMark();
    throw;
  }
  if (group_ != nullptr) group_->ReleaseMark();
  // An abandoned transaction's cache is dropped, whatever it still holds.
  if (discard)
    DropCache();
  else
    ParkOrDropCache();
  // A shared file's blanked journal stays, since another session may be between
  // batches on it; the next opening under the file's lock removes it. Nobody
  // else can use an exclusive or temporary file's.
  const bool private_file = IsPrivateFile();
  journal_.Close();
  stream_.Close();
  if (private_file) DeleteJournalQuietly();
}

void TZNTTableFileManager::RenameTableFile(const std::string& new_path) {
  assert(!IsOpen());
  if (settings_.parked_caches != nullptr) {
    settings_.parked_caches->Forget(path_);
    settings_.parked_caches->Forget(new_path);
  }
  files_.RenameFile(path_, new_path);
  const std::string journal = JournalPath();
  path_ = new_path;
  if (files_.FileExists(journal)) files_.RenameFile(journal, JournalPath());
}

void TZNTTableFileManager::DeleteTableFile() {
  assert(!IsOpen());
  if (settings_.parked_caches != nullptr) settings_.parked_caches->Forget(path_);
  files_.DeleteFile(path_);
  if (files_.FileExists(JournalPath())) files_.DeleteFile(JournalPath());
  if (files_.FileExists(CommitMarkPath())) files_.DeleteFile(CommitMarkPath());
}

void TZNTTableFileManager::EmptyTableFile() {
  EnsureUsable();
  CheckWritable();
  DropCache();
  header_.first_free_block = 0;
  header_.next_new_block = 1;
  EmptyKindHeader();
  header_changed_ = true;
  emptied_ = true;
  ZNT_CHECK_INVARIANTS(CheckCached(false));
}

// ---------------------------------------------------------------------------
// Header

void TZNTTableFileManager::RaiseMetadata(const char* detail) const {
  const std::string& name = settings_.table_name.empty() ? path_ : settings_.table_name;
  RaiseZNTError(err::Metadata, {"table", name, detail});
}

void TZNTTableFileManager::RaiseCorrupt(const std::string& detail) const {
  const std::string& name = settings_.table_name.empty() ? path_ : settings_.table_name;
  RaiseZNTError(err::Corrupt, {"table", name, detail});
}

void TZNTTableFileManager::RaiseNotFound() const {
  RaiseCorrupt("Cannot find " + std::string(KindWord()) + " during retrieval from cache");
}

void TZNTTableFileManager::CheckWritable() const {
  if (!IsReadOnly()) return;
  const std::string& name = settings_.table_name.empty() ? path_ : settings_.table_name;
  RaiseZNTError(err::ReadOnly, {"table", name, path_});
}

void TZNTTableFileManager::CheckFreeChainStart() const {
  // The header is read as it stands, so that a check can report this; only
  // changes are refused, until the file is repaired or emptied.
  if (header_.first_free_block > header_.next_new_block)
    RaiseCorrupt("Invalid " + std::string(KindWord()) +
                 " number specified for retrieval from cache");
}

void TZNTTableFileManager::ReadHeader(bool verify) {
  EnsureUsable();
  DiscardDirty();
  header_changed_ = emptied_ = false;
  LoadHeader(verify, true);
}

void TZNTTableFileManager::LoadHeader(bool verify, bool check_journal) {
  if (check_journal) RecoverIfNeeded();
  header_validated_ = false;
  ReadHeaderBytes();
  ParseHeader(verify);
  // A header stamped anew on opening is not yet the one the file holds.
  header_validated_ = !header_changed_;
}

bool TZNTTableFileManager::ReadRawHeaderBytes() {
  uint8_t* p = header_io_.data();
  const size_t got = stream_.ReadAt(0, p, header_length_);
  std::fill(p + got, p + header_length_, 0);
  const bool same = got == header_length_ && header_raw_.size() == header_length_ &&
                    std::memcmp(header_raw_.data(), p, header_length_) == 0;
  if (same)
    header_raw_writes_ = file_writes_;  // still what the file holds
  else
    KeepRawHeader(got == header_length_ ? p : nullptr);
  return same;
}

void TZNTTableFileManager::DecipherHeaderBytes() {
  if (settings_.encrypted) {
    cipher_.Decrypt(header_io_.data(), header_length_);
    CountDeciphered(header_length_);
  }
}

void TZNTTableFileManager::ReadHeaderBytes() {
  ReadRawHeaderBytes();
  DecipherHeaderBytes();
}

void TZNTTableFileManager::ParseHeader(bool verify) {
  const uint8_t* p = header_io_.data();
  TZNTTableFileHeader h;
  h.internal_version = static_cast<int32_t>(LoadLE32(p + kOffVersion));
  std::memcpy(h.signature_digest.data(), p + kOffSignature, TZNTDigest::kSize);
  h.character_set = static_cast<int32_t>(LoadLE32(p + kOffCharset));
  h.encrypted = p[kOffEncrypted] != 0;
  std::memcpy(h.password_digest.data(), p + kOffPassword, TZNTDigest::kSize);
  h.change_counter = static_cast<int32_t>(LoadLE32(p + kOffCounter));
  h.first_free_block = LoadLE32(p + kOffFirstFree);
  h.next_new_block = LoadLE32(p + kOffNextNew);
  h.write_in_progress = p[kOffInProgress] != 0;

  if (verify) {
    if (settings_.encrypted && !h.encrypted) RaiseMetadata(detail::kEncryptionStatus);
    if (settings_.encrypted && h.password_digest != settings_.password_digest)
      RaiseMetadata(detail::kEncryptionPassword);
    if (h.character_set != 0) RaiseMetadata(detail::kCharacterSet);
    if (h.signature_digest != settings_.signature_digest &&
        h.signature_digest != settings_.default_signature_digest)
      RaiseMetadata(detail::kSignature);
    if (h.internal_version != settings_.internal_version &&
        (settings_.previous_version == 0 || h.internal_version != settings_.previous_version))
      RaiseMetadata(detail::kInternalVersion);
  }
  if (h.write_in_progress) RaiseMetadata(detail::kRepairRequired);
  if (h.next_new_block == 0)
    RaiseCorrupt("Invalid " + std::string(KindWord()) +
                 " number specified for retrieval from cache");
  header_ = h;
  ParseKindHeader(p);
  seen_counter_ = h.change_counter;
  header_changed_ = false;
  if (verify && h.internal_version != settings_.internal_version) {
    // An accepted earlier version: the next write stamps the current one.
    header_.internal_version = settings_.internal_version;
    header_changed_ = true;
  }
}

void TZNTTableFileManager::SerialiseHeader(bool in_progress, int32_t counter, uint8_t* out) const {
  std::memset(out, 0, header_length_);
  StoreLE32(out + kOffVersion, static_cast<uint32_t>(header_.internal_version));
  std::memcpy(out + kOffSignature, header_.signature_digest.data(), TZNTDigest::kSize);
  StoreLE32(out + kOffCharset, static_cast<uint32_t>(header_.character_set));
  out[kOffEncrypted] = header_.encrypted ? 1 : 0;
  std::memcpy(out + kOffPassword, header_.password_digest.data(), TZNTDigest::kSize);
  StoreLE32(out + kOffCounter, static_cast<uint32_t>(counter));
  StoreLE32(out + kOffFirstFree, header_.first_free_block);
  StoreLE32(out + kOffNextNew, header_.next_new_block);
  out[kOffInProgress] = in_progress ? 1 : 0;
  SerialiseKindHeader(out);
  if (settings_.encrypted) {
    cipher_.Encrypt(out, header_length_);
    CountEnciphered(header_length_);
  }
}

void TZNTTableFileManager::WriteHeaderBytes(const uint8_t* bytes) {
  header_validated_ = false;
  CountFileWrite();
  stream_.WriteAt(0, bytes, header_length_);
  KeepRawHeader(bytes);
}

void TZNTTableFileManager::KeepRawHeader(const uint8_t* bytes) {
  if (bytes == nullptr || !KeepsRawBytes()) {
    header_raw_.clear();
    return;
  }
  header_raw_.assign(bytes, bytes + header_length_);
  header_raw_writes_ = file_writes_;
}

// ---------------------------------------------------------------------------
// Journal and recovery

void TZNTTableFileManager::DeleteJournalQuietly() noexcept {
  // This session's own handle would keep the file from being deleted.
  journal_.Close();
  const std::string journal = JournalPath();
  try {
    if (files_.FileExists(journal)) files_.DeleteFile(journal);
  } catch (...) {
    // Another session of this process has it open between its batches:
    // emptied, it says the same as deleted.
    try {
      TZNTFileStream open = files_.OpenFile(journal, false, false);
      open.SetSize(0);
    } catch (...) {
      // A journal that outlives its batch is recognised by its final header
      // and removed at the next look.
    }
  }
}

void TZNTTableFileManager::EndJournalQuietly() noexcept {
  // A journal without its magic is a torn one: recovery ignores it, as it
  // would an empty or a missing one. Blanking the magic rather than cutting
  // the file keeps its pages for the next batch to write over: a cut and the
  // regrowth after it cost the file system a free and an allocation of each
  // page at every batch. The blank need not reach the disk before the next
  // batch, since a journal whose final header is on disk rolls nothing back.
  try {
    if (journal_.IsOpen()) {
      static constexpr uint8_t kBlank[sizeof kJournalMagic] = {};
      journal_.WriteAt(0, kBlank, sizeof kBlank);
      return;
    }
  } catch (...) {
    // Deleting it says the same.
  }
  DeleteJournalQuietly();
}

void TZNTTableFileManager::SyncJournalEnd() {
  if (!grouped_end_unsynced_) return;
  // A journal deleted rather than blanked (that failed) has nothing to force.
  if (journal_.IsOpen()) journal_.Flush();
  grouped_end_unsynced_ = false;
}

void TZNTTableFileManager::ApplyJournal(const std::vector<TJournalEntry>& entries,
                                        uint64_t old_length) {
  CountFileWrite();
  for (const TJournalEntry& e : entries) stream_.WriteAt(e.offset, e.bytes.data(), e.bytes.size());
  if (stream_.Size() != old_length) stream_.SetSize(old_length);
  if (!settings_.temporary && !settings_.in_memory) stream_.Flush();
}

bool TZNTTableFileManager::RecoverIfNeeded() {
  const std::string journal_path = JournalPath();
  if (!files_.FileExists(journal_path)) return false;
  std::string data;
  {
    TZNTFileStream journal;
    try {
      journal = files_.OpenFile(journal_path, false, true);
    } catch (const EZNTException&) {
      // Another process opening the table deleted it in between: a torn
      // journal goes at the next opening, a whole one once it is applied.
      // Either way nothing is left to recover.
      if (!files_.FileExists(journal_path)) return false;
      throw;
    }
    const uint64_t size = journal.Size();
    // A finished batch blanks its journal's magic and leaves the rest, which
    // may be long: the magic alone tells that it is torn.
    char magic[sizeof kJournalMagic - 1] = {};
    if (size >= kJournalFixed + TZNTDigest::kSize &&
        journal.ReadAt(0, magic, sizeof magic) == sizeof magic &&
        std::memcmp(magic, kJournalMagic, sizeof magic) == 0) {
      data.resize(static_cast<size_t>(size));
      data.resize(journal.ReadAt(0, data.data(), data.size()));
    }
  }

  // Parse and check; anything short of a whole journal was torn before the
  // batch touched the file.
  std::vector<TJournalEntry> entries;
  uint64_t old_length = 0;
  std::string final_digest;
  bool grouped = false;
  TZNTDigest::TValue group_id{};
  std::string mark_path;
  bool intact = data.size() >= kJournalFixed + TZNTDigest::kSize;
  if (intact) {
    const size_t body = data.size() - TZNTDigest::kSize;
    const uint8_t format = static_cast<uint8_t>(data[7]);
    const TZNTDigest::TValue sum = JournalSum(format, data.data(), body);
    grouped = format == kJournalGrouped || format == kJournalOldGrouped;
    intact = std::memcmp(sum.data(), data.data() + body, TZNTDigest::kSize) == 0 &&
             std::memcmp(data.data(), kJournalMagic, sizeof kJournalMagic - 1) == 0 &&
             (grouped || format == static_cast<uint8_t>(kJournalMagic[7]) ||
              format == kJournalOldPlain);
    if (intact) {
      TZNTReader r(data.data(), body);
      r.Seek(sizeof kJournalMagic);
      old_length = static_cast<uint64_t>(r.ReadInt64());
      final_digest = r.ReadFixed(TZNTDigest::kSize);
      if (grouped) {
        const std::string id = r.ReadFixed(TZNTDigest::kSize);
        std::memcpy(group_id.data(), id.data(), TZNTDigest::kSize);
        const uint32_t length = static_cast<uint32_t>(r.ReadInt32());
        intact = r.Remaining() >= length;
        if (intact) mark_path = r.ReadFixed(length);
      }
      const uint32_t count = intact ? static_cast<uint32_t>(r.ReadInt32()) : 0;
      for (uint32_t i = 0; intact && i < count; ++i) {
        const uint64_t offset = static_cast<uint64_t>(r.ReadInt64());
        const uint32_t length = static_cast<uint32_t>(r.ReadInt32());
        if (r.Remaining() < length) {
          intact = false;
          break;
        }
        entries.push_back({offset, r.ReadFixed(length)});
      }
      intact = intact && r.AtEnd();
    }
  }
  if (!intact) {
    if (!IsReadOnly()) DeleteJournalQuietly();
    return false;
  }

  // A batch that finished wrote exactly the final header; anything else on
  // disk (the old header, the in-progress one, a torn one) means roll back.
  std::vector<uint8_t> on_disk(header_length_, 0);
  stream_.ReadAt(0, on_disk.data(), on_disk.size());
  const TZNTDigest::TValue now = DigestOf(on_disk.data(), on_disk.size());
  // A file of a group's batch also needs the group's commit mark: without it
  // another file of the group may not have finished, and all end as before.
  if (!own_journal_ && std::memcmp(now.data(), final_digest.data(), TZNTDigest::kSize) == 0 &&
      (!grouped || ZNTCommitMarkHolds(files_, mark_path, group_id))) {
    if (!IsReadOnly()) DeleteJournalQuietly();
    return false;
  }
  if (IsReadOnly()) RaiseMetadata(detail::kRepairRequired);
  ApplyJournal(entries, old_length);
  DeleteJournalQuietly();
  return true;
}

void TZNTTableFileManager::EnsureUsable() {
  if (!needs_recovery_) return;
  DropCache();
  LoadHeader(false, true);
  needs_recovery_ = own_journal_ = false;
}

// ---------------------------------------------------------------------------
// Cache

TZNTTableFileBuffer* TZNTTableFileManager::Find(uint32_t n) const noexcept {
  // The block just used is asked for again most often; beyond it the hash
  // finds a block at once, where walking the recency list chases pointers.
  if (newest_ != nullptr && newest_->number_ == n) return newest_;
  return by_number_.Find(n);
}

void TZNTTableFileManager::LinkFront(TZNTTableFileBuffer& b) noexcept {
  b.older_ = newest_;
  b.newer_ = nullptr;
  if (newest_ != nullptr) newest_->newer_ = &b;
  newest_ = &b;
  if (oldest_ == nullptr) oldest_ = &b;
}

void TZNTTableFileManager::Unlink(TZNTTableFileBuffer& b) noexcept {
  if (b.newer_ != nullptr)
    b.newer_->older_ = b.older_;
  else
    newest_ = b.older_;
  if (b.older_ != nullptr)
    b.older_->newer_ = b.newer_;
  else
    oldest_ = b.newer_;
  b.newer_ = b.older_ = nullptr;
}

void TZNTTableFileManager::Touch(TZNTTableFileBuffer& b) noexcept {
  if (newest_ == &b) return;
  Unlink(b);
  LinkFront(b);
}

TZNTTableFileBuffer& TZNTTableFileManager::Insert(std::unique_ptr<TZNTTableFileBuffer> b) {
  TZNTTableFileBuffer& ref = *b;
  [[maybe_unused]] const bool added = by_number_.Insert(ref.number_, b);
  assert(added && "no block has two buffers");
  LinkFront(ref);
  return ref;
}

void TZNTTableFileManager::MarkEjectable(TZNTTableFileBuffer& b) noexcept {
  assert(IsEjectable(b) && b.eject_newer_ == nullptr && b.eject_older_ == nullptr &&
         eject_newest_ != &b);
  b.eject_older_ = eject_newest_;
  if (eject_newest_ != nullptr) eject_newest_->eject_newer_ = &b;
  eject_newest_ = &b;
  if (eject_oldest_ == nullptr) eject_oldest_ = &b;
  ++ejectable_;
}

void TZNTTableFileManager::UnmarkEjectable(TZNTTableFileBuffer& b) noexcept {
  if (b.eject_newer_ != nullptr)
    b.eject_newer_->eject_older_ = b.eject_older_;
  else
    eject_newest_ = b.eject_older_;
  if (b.eject_older_ != nullptr)
    b.eject_older_->eject_newer_ = b.eject_newer_;
  else
    eject_oldest_ = b.eject_newer_;
  b.eject_newer_ = b.eject_older_ = nullptr;
  --ejectable_;
}

void TZNTTableFileManager::TrimCache() noexcept {
  if (by_number_.size() <= cache_limit_ || eject_oldest_ == nullptr) return;
  for (size_t excess = by_number_.size() - cache_limit_; excess > 0 && eject_oldest_; --excess) {
    TZNTTableFileBuffer& v = *eject_oldest_;
    Unlink(v);
    UnmarkEjectable(v);
    by_number_.Take(v.number_);
  }
}

std::unique_ptr<TZNTTableFileBuffer> TZNTTableFileManager::TakeBuffer() {
  if (by_number_.size() < cache_limit_) return NewBuffer();
  TZNTTableFileBuffer* victim = eject_oldest_;
  if (victim == nullptr && mode_ == TZNTTableFileMode::Exclusive && !defer_write_back_) {
    WriteChanges(force_flush_);
    victim = eject_oldest_;
  }
  // Spilled buffers leave the cache, which makes the room a new one takes.
  if (victim == nullptr && mode_ == TZNTTableFileMode::Transaction && !settings_.in_memory &&
      dirty_.size() >= spill_limit_)
    SpillOldest();
  if (victim == nullptr) return NewBuffer();  // every buffer is in use: grow past the limit
  if (by_number_.Find(victim->number_) != victim)
    RaiseCorrupt("Cannot find " + std::string(KindWord()) + " during ejection from cache");
  Unlink(*victim);
  UnmarkEjectable(*victim);
  std::unique_ptr<TZNTTableFileBuffer> owned = by_number_.Take(victim->number_);
  owned->reread_ = false;
  owned->raw_.clear();
  return owned;
}

void TZNTTableFileManager::Parse(TZNTTableFileBuffer& b) {
  b.next_free_ = LoadLE32(b.Bytes());
  b.ParseBlock();
  b.reread_ = false;
}

void TZNTTableFileManager::DiscardDirty() {
  std::vector<uint32_t> discarded;
  for (const auto& [number, buffer] : by_number_) {
    const TZNTTableFileBuffer& b = *buffer;
    assert((b.pins_ == 0 || (!b.dirty_ && !b.queued_)) &&
           "changes are discarded between operations");
    if ((b.dirty_ || b.queued_) && b.pins_ == 0) discarded.push_back(number);
  }
  for (uint32_t n : discarded) {
    Unlink(*by_number_.Find(n));
    by_number_.Take(n);
  }
  dirty_.clear();
  ForgetSpill();
}

void TZNTTableFileManager::SpillOldest() {
  // A quarter of the budget at a time, enciphered together and written as
  // one run of slots where the slots allow, so the next spill is far off.
  const size_t want = std::max<size_t>(1, spill_limit_ / 4);
  std::vector<TZNTTableFileBuffer*> out;
  for (TZNTTableFileBuffer* b = oldest_; b != nullptr && out.size() < want; b = b->newer_)
    if (b->pins_ == 0 && b->queued_) out.push_back(b);
  if (out.empty()) return;
  std::sort(out.begin(), out.end(), [](const TZNTTableFileBuffer* a, const TZNTTableFileBuffer* b) {
    return a->number_ < b->number_;
  });
  if (!spill_.IsOpen()) spill_ = files_.CreateFile(SpillPath(), true, true);
  LayOut(out.data(), out.size());
  // Slots freed by blocks read back first, then new ones at the end.
  std::vector<uint32_t> slots(out.size());
  const size_t reused = std::min(spill_free_.size(), out.size());
  for (size_t k = 0; k < out.size(); ++k)
    slots[k] = k < reused ? spill_free_[spill_free_.size() - 1 - k]
                          : spill_slots_ + static_cast<uint32_t>(k - reused);
  for (size_t k = 0; k < out.size();) {
    size_t j = k + 1;
    while (j < out.size() && slots[j] == slots[j - 1] + 1) ++j;
    spill_.WriteAt(static_cast<uint64_t>(slots[k]) * block_size_, io_.data() + k * block_size_,
                   (j - k) * block_size_);
    k = j;
  }
  // Written: only now do the blocks leave the cache for their slots.
  spill_free_.resize(spill_free_.size() - reused);
  spill_slots_ += static_cast<uint32_t>(out.size() - reused);
  if (spill_slot_.size() < header_.next_new_block) spill_slot_.resize(header_.next_new_block, 0);
  auto kept = dirty_.begin();
  size_t next = 0;
  for (TZNTTableFileBuffer* b : dirty_) {
    if (next < out.size() && out[next] == b) {
      ++next;
      continue;
    }
    *kept++ = b;
  }
  dirty_.erase(kept, dirty_.end());
  for (size_t k = 0; k < out.size(); ++k) {
    const uint32_t n = out[k]->number_;
    spill_slot_[n] = slots[k] + 1;
    ++spilled_;
    Unlink(*out[k]);
    by_number_.Take(n);
  }
}

void TZNTTableFileManager::ReadSpilled(uint32_t n, uint8_t* out) {
  const uint64_t at = static_cast<uint64_t>(spill_slot_[n] - 1) * block_size_;
  if (spill_.ReadAt(at, out, block_size_) < block_size_)
    RaiseCorrupt("Error reading " + std::string(KindWord()) + "s into cache");
  if (settings_.encrypted) {
    cipher_.Decrypt(out, block_size_);
    CountDeciphered(block_size_);
  }
}

TZNTBlockPin TZNTTableFileManager::ReadSpilledIntoCache(uint32_t n) {
  std::unique_ptr<TZNTTableFileBuffer> owned = TakeBuffer();
  ReadSpilled(n, owned->bytes_);
  owned->number_ = n;
  owned->pins_ = 1;
  // Still changed since the transaction began: queued again at release.
  owned->dirty_ = true;
  owned->queued_ = false;
  Parse(*owned);
  spill_free_.push_back(spill_slot_[n] - 1);
  spill_slot_[n] = 0;
  --spilled_;
  return TZNTBlockPin(*this, Insert(std::move(owned)));
}

void TZNTTableFileManager::ForgetSpill() noexcept {
  std::vector<uint32_t>().swap(spill_slot_);
  std::vector<uint32_t>().swap(spill_free_);
  spill_slots_ = 0;
  spilled_ = 0;
  spill_.Close();
}

void TZNTTableFileManager::DropCache() {
  for (const auto& [number, b] : by_number_) {
    (void)b;
    assert(b->pins_ == 0 && "the cache is dropped between operations");
  }
  by_number_.clear();
  newest_ = oldest_ = nullptr;
  eject_newest_ = eject_oldest_ = nullptr;
  ejectable_ = 0;
  raws_kept_ = false;
  dirty_.clear();
  batch_.clear();
  ForgetSpill();
}

void TZNTTableFileManager::ParkOrDropCache() {
  TZNTParkedCaches* parked = settings_.parked_caches;
  // Only what is exactly the file's blocks, and nobody's: every buffer
  // unpinned, clean and unqueued is every buffer on the ejection list.
  const bool parkable = parked != nullptr && ParksCache() && !settings_.temporary &&
                        !settings_.in_memory && !needs_recovery_ && !header_changed_ &&
                        dirty_.empty() && !by_number_.empty() &&
                        ejectable_ == by_number_.size();
  std::string identity = parkable ? stream_.Identity() : std::string();
  std::shared_ptr<void> kind_state;
  try {
    if (!identity.empty()) kind_state = ParkKindState();
  } catch (const std::bad_alloc&) {
    identity.clear();  // short of memory: nothing is kept
  }
  if (identity.empty()) {
    DropCache();
    return;
  }
  assert(std::none_of(by_number_.begin(), by_number_.end(),
                      [](const auto& entry) { return entry.second->reread_; }));
  // Bytes kept from the file are this manager's: another opening has its
  // own count of writes.
  if (raws_kept_)
    for (auto& [number, b] : by_number_) std::vector<uint8_t>().swap(b->raw_);
  raws_kept_ = false;
  TZNTParkedCache cache;
  cache.identity = std::move(identity);
  cache.counter = seen_counter_;
  cache.block_size = block_size_;
  cache.next_new_block = header_.next_new_block;
  cache.buffers.swap(by_number_);
  cache.newest = newest_;
  cache.oldest = oldest_;
  cache.eject_newest = eject_newest_;
  cache.eject_oldest = eject_oldest_;
  cache.kind_state = std::move(kind_state);
  cache.parked_by = std::this_thread::get_id();
  DropCache();
  parked->Park(path_, std::move(cache));
}

void TZNTTableFileManager::AdoptParkedCache() {
  TZNTParkedCaches* parked = settings_.parked_caches;
  if (parked == nullptr || !ParksCache() || !by_number_.empty()) return;
  std::optional<TZNTParkedCache> cache = parked->Take(path_);
  // The same block count as well as the same counter: the header the blocks
  // were read under is the one just read.
  if (!cache || cache->counter != seen_counter_ || cache->block_size != block_size_ ||
      cache->next_new_block != header_.next_new_block ||
      cache->buffers.size() > cache_limit_ || cache->identity.empty() ||
      cache->identity != stream_.Identity())
    return;
  if (cache->kind_state != nullptr &&
      (cache->parked_by != std::this_thread::get_id() || !AdoptKindState(cache->kind_state)))
    return;
  by_number_.swap(cache->buffers);
  newest_ = cache->newest;
  oldest_ = cache->oldest;
  eject_newest_ = cache->eject_newest;
  eject_oldest_ = cache->eject_oldest;
  ejectable_ = by_number_.size();
}

TZNTBlockPin TZNTTableFileManager::GetBlock(uint32_t n, TZNTReadAhead ahead) {
  EnsureUsable();
  if (n == 0 || n > header_.next_new_block)
    RaiseCorrupt("Invalid " + std::string(KindWord()) +
                 " number specified for retrieval from cache");
  if (n == header_.next_new_block) {
    const uint64_t end = header_area_ + static_cast<uint64_t>(block_size_) * n;
    if (end > files_.MaxFileSize()) {
      const std::string& name = settings_.table_name.empty() ? path_ : settings_.table_name;
      RaiseZNTError(err::Full, {"table", name, path_});
    }
    CheckWritable();
    std::unique_ptr<TZNTTableFileBuffer> fresh = TakeBuffer();
    std::fill(fresh->bytes_, fresh->bytes_ + fresh->size_, 0);
    fresh->number_ = n;
    fresh->next_free_ = 0;
    fresh->pins_ = 1;
    fresh->dirty_ = true;
    fresh->queued_ = fresh->reread_ = false;
    fresh->ParseBlock();
    TZNTTableFileBuffer& b = Insert(std::move(fresh));
    header_.next_new_block = n + 1;
    header_changed_ = true;
    return TZNTBlockPin(*this, b);
  }
  TZNTTableFileBuffer* b = Find(n);
  if (b == nullptr) return IsSpilled(n) ? ReadSpilledIntoCache(n) : ReadIntoCache(n, ahead);
  Touch(*b);
  if (IsEjectable(*b)) UnmarkEjectable(*b);
  ++b->pins_;
  if (b->reread_) Parse(*b);
  return TZNTBlockPin(*this, *b);
}

TZNTBlockPin TZNTTableFileManager::ReadIntoCache(uint32_t n, TZNTReadAhead ahead) {
  const uint32_t last = header_.next_new_block - 1;
  uint32_t first = n, count = 1;
  if (ahead == TZNTReadAhead::Forward) {
    count = std::min(read_ahead_, last - n + 1);
  } else if (ahead == TZNTReadAhead::Backward) {
    first = n > read_ahead_ ? n - read_ahead_ + 1 : 1;
    count = n - first + 1;
  }
  const size_t want = static_cast<size_t>(count) * block_size_;
  if (read_io_.size() < want) read_io_.resize(want);
  const size_t got = stream_.ReadAt(header_area_ + static_cast<uint64_t>(first - 1) * block_size_,
                                    read_io_.data(), want);
  ++reads_;
  read_bytes_ += got;
  if (count == 1 && got < block_size_)
    RaiseCorrupt("Error reading " + std::string(KindWord()) + "s into cache");
  const uint32_t whole = static_cast<uint32_t>(got / block_size_);
  if (n - first >= whole) RaiseNotFound();

  // Each block is deciphered once, into the buffer that keeps it. A
  // transaction reads what it is about to change: the bytes as read are
  // kept for its journal, which would otherwise read them again, as long as
  // its changes fit the cache (a bulk load's would hold its spill budget
  // twice over).
  const bool keep_raw = mode_ == TZNTTableFileMode::Transaction && KeepsRawBytes() &&
                        dirty_.size() < cache_limit_;
  auto load = [&](uint32_t m, TZNTTableFileBuffer& b) {
    const uint8_t* src = read_io_.data() + static_cast<size_t>(m - first) * block_size_;
    if (keep_raw) {
      b.raw_.assign(src, src + block_size_);
      b.raw_writes_ = file_writes_;
      raws_kept_ = true;
    } else {
      b.raw_.clear();
    }
    std::memcpy(b.bytes_, src, block_size_);
    if (settings_.encrypted) {
      cipher_.Decrypt(b.bytes_, block_size_);
      CountDeciphered(block_size_);
    }
  };
  // The block asked for comes first and stays pinned, so that making room for
  // its neighbours can never eject it.
  std::unique_ptr<TZNTTableFileBuffer> owned = TakeBuffer();
  owned->number_ = n;
  owned->pins_ = 1;
  owned->dirty_ = owned->queued_ = false;
  load(n, *owned);
  Parse(*owned);
  TZNTTableFileBuffer& target = Insert(std::move(owned));
  TZNTBlockPin pin(*this, target);

  for (uint32_t k = 0; k < whole; ++k) {
    const uint32_t m = first + k;
    if (m == n) continue;
    // A cached block is kept as it is: the operation validated the cache
    // against the header, so a clean one holds what the run holds, and
    // deciphering it again would be wasted.
    // A spilled one is newer than the file's.
    if (Find(m) != nullptr || IsSpilled(m)) continue;
    std::unique_ptr<TZNTTableFileBuffer> b = TakeBuffer();
    b->number_ = m;
    b->pins_ = 0;
    b->dirty_ = b->queued_ = false;
    load(m, *b);
    Parse(*b);
    MarkEjectable(Insert(std::move(b)));
  }
  if (Find(n) != &target) RaiseNotFound();
  Touch(target);
  return pin;
}

void TZNTTableFileManager::ReleaseBlock(TZNTTableFileBuffer& buffer) {
  assert(buffer.pins_ > 0);
  --buffer.pins_;
  if (IsEjectable(buffer)) MarkEjectable(buffer);
  if (!buffer.dirty_ || buffer.queued_) return;
  buffer.queued_ = true;
  if (mode_ == TZNTTableFileMode::Exclusive) return;
  auto it =
      std::lower_bound(dirty_.begin(), dirty_.end(), buffer.number_,
                       [](const TZNTTableFileBuffer* b, uint32_t n) { return b->number_ < n; });
  dirty_.insert(it, &buffer);
}

TZNTBlockPin TZNTTableFileManager::AllocateBlock() {
  EnsureUsable();
  CheckWritable();
  const uint32_t first_free = header_.first_free_block;
  if (first_free != 0 && first_free != header_.next_new_block) {
    TZNTBlockPin pin = GetBlock(first_free);
    header_.first_free_block = pin->next_free_;
    pin->ResetForReuse();
    pin->next_free_ = 0;
    pin->dirty_ = true;
    header_changed_ = true;
    return pin;
  }
  // An empty chain, or one whose last link has reached the fresh blocks.
  TZNTBlockPin pin = GetBlock(header_.next_new_block);
  header_.first_free_block = 0;
  return pin;
}

void TZNTTableFileManager::FreeBlock(TZNTTableFileBuffer& buffer) {
  assert(buffer.pins_ > 0);
  CheckFreeChainStart();
  buffer.next_free_ =
      header_.first_free_block != 0 ? header_.first_free_block : header_.next_new_block;
  header_.first_free_block = buffer.number_;
  buffer.dirty_ = true;
  header_changed_ = true;
}

// ---------------------------------------------------------------------------
// Writing

void TZNTTableFileManager::CollectBatch() {
  batch_.clear();
  if (mode_ == TZNTTableFileMode::Exclusive) {
    for (const auto& [number, b] : by_number_) {
      if (b->dirty_ && b->pins_ == 0) batch_.push_back(b.get());
    }
    // By block number, as the queue keeps them: runs of neighbours go out
    // as one write.
    std::sort(batch_.begin(), batch_.end(),
              [](const TZNTTableFileBuffer* a, const TZNTTableFileBuffer* b) {
                return a->number_ < b->number_;
              });
  } else {
    batch_ = dirty_;
  }
}

void TZNTTableFileManager::WriteChanges(bool flush) {
  if (group_ != nullptr)
    group_->WriteChanges(flush);
  else
    WriteChangesAlone(flush);
}

void TZNTTableFileManager::WriteChangesAlone(bool flush) {
  EnsureUsable();
  CollectBatch();
  if (!HasBatch()) return;
  CheckWritable();
  CheckFreeChainStart();
  for (const TZNTTableFileBuffer* b : batch_) {
    if (b->pins_ > 0)
      RaiseCorrupt("Attempted to flush a " + std::string(KindWord()) +
                   " from the cache while it is in use");
  }
  WriteBatch(flush);
  ZNT_CHECK_INVARIANTS(CheckCached(false));
}

void TZNTTableFileManager::WriteBatch(bool flush) {
  PrepareBatch();
  try {
    SaveOldBytes();
    WriteJournal(nullptr);
    WriteBlocks(flush);
  } catch (...) {
    FailBatch();
    throw;
  }
  FinishBatch();
}

void TZNTTableFileManager::PrepareBatch() {
  TPendingBatch& p = pending_;
  p.counter = ZNTNextCounter(header_.change_counter);
  p.journal_ready = false;
  p.entries.clear();
  p.old_length = 0;
  StampHeader();
  p.final_header.assign(header_length_, 0);
  p.start_header.assign(header_length_, 0);
  SerialiseHeader(false, p.counter, p.final_header.data());
  SerialiseHeader(true, p.counter, p.start_header.data());

  // Runs of consecutive blocks, each at most kZNTMaxWriteRun bytes.
  p.runs.clear();
  for (size_t i = 0; i < batch_.size();) {
    size_t j = i + 1;
    while (j < batch_.size() && batch_[j]->number_ == batch_[j - 1]->number_ + 1 &&
           (j - i + 1) * block_size_ <= kZNTMaxWriteRun)
      ++j;
    p.runs.emplace_back(i, j);
    i = j;
  }
  p.spilled_runs.clear();
  const uint32_t longest = std::max<uint32_t>(1, kZNTMaxWriteRun / block_size_);
  for (uint32_t n = 1; spilled_ > 0 && n < spill_slot_.size(); ++n) {
    if (spill_slot_[n] == 0) continue;
    if (!p.spilled_runs.empty() && p.spilled_runs.back().first + p.spilled_runs.back().second == n &&
        p.spilled_runs.back().second < longest)
      ++p.spilled_runs.back().second;
    else
      p.spilled_runs.emplace_back(n, 1);
  }
}

void TZNTTableFileManager::SaveOldBytes() {
  // Save what the batch will overwrite: the header and every block that lies
  // within the file now. Blocks past its end need nothing, since recovery cuts
  // the file back to its old length.
  TPendingBatch& p = pending_;
  p.old_length = stream_.Size();
  auto save = [&](uint64_t offset, uint64_t length) {
    if (offset >= p.old_length) return;
    std::string bytes(static_cast<size_t>(std::min(length, p.old_length - offset)), '\0');
    bytes.resize(stream_.ReadAt(offset, bytes.data(), bytes.size()));
    p.entries.push_back({offset, std::move(bytes)});
  };
  if (header_raw_.size() == header_length_ && header_raw_writes_ == file_writes_ &&
      header_length_ <= p.old_length)
    p.entries.push_back({0, std::string(header_raw_.begin(), header_raw_.end())});
  else
    save(0, header_length_);
  for (const auto& r : p.runs) {
    const uint64_t offset =
        header_area_ + static_cast<uint64_t>(batch_[r.first]->number_ - 1) * block_size_;
    const uint64_t length = (r.second - r.first) * block_size_;
    bool kept = offset + length <= p.old_length;
    for (size_t k = r.first; kept && k < r.second; ++k) {
      const TZNTTableFileBuffer& b = *batch_[k];
      kept = b.raw_.size() == block_size_ && b.raw_writes_ == file_writes_ && !b.reread_;
    }
    if (!kept) {
      save(offset, length);
      continue;
    }
    std::string bytes;
    bytes.reserve(static_cast<size_t>(length));
    for (size_t k = r.first; k < r.second; ++k)
      bytes.append(reinterpret_cast<const char*>(batch_[k]->raw_.data()), block_size_);
    p.entries.push_back({offset, std::move(bytes)});
  }
  for (const auto& [first, count] : p.spilled_runs)
    save(header_area_ + static_cast<uint64_t>(first - 1) * block_size_,
         static_cast<uint64_t>(count) * block_size_);
}

void TZNTTableFileManager::WriteJournal(const TGroupTag* tag) {
  TPendingBatch& p = pending_;
  if (!IsDurable()) {
    // A file in memory or in the temporary folder goes with the process that
    // writes it: no opening ever recovers it from a journal, and a batch
    // that fails rolls back from the old bytes held here. Every query's
    // result table is such a file.
    grouped_end_unsynced_ = false;
    p.journal_ready = true;
    return;
  }
  TZNTWriter w;
  w.WriteBytes(kJournalMagic, sizeof kJournalMagic - 1);
  w.WriteUInt8(tag != nullptr ? kJournalGrouped : static_cast<uint8_t>(kJournalMagic[7]));
  w.WriteInt64(static_cast<int64_t>(p.old_length));
  const TZNTDigest::TValue final_digest = DigestOf(p.final_header.data(), p.final_header.size());
  w.WriteBytes(final_digest.data(), final_digest.size());
  if (tag != nullptr) {
    w.WriteBytes(tag->id.data(), tag->id.size());
    w.WriteInt32(static_cast<int32_t>(tag->mark_path.size()));
    w.WriteBytes(tag->mark_path.data(), tag->mark_path.size());
  }
  w.WriteInt32(static_cast<int32_t>(p.entries.size()));
  for (const TJournalEntry& e : p.entries) {
    w.WriteInt64(static_cast<int64_t>(e.offset));
    w.WriteInt32(static_cast<int32_t>(e.bytes.size()));
    w.WriteBytes(e.bytes.data(), e.bytes.size());
  }
  const TZNTDigest::TValue sum =
      JournalSum(static_cast<uint8_t>(w.Buffer()[7]), w.Buffer().data(), w.Size());
  w.WriteBytes(sum.data(), sum.size());
  // The journal stays open between batches and is blanked rather than
  // deleted, which spares a create, a delete and their directory updates per
  // batch. Another process may have deleted the blanked file meanwhile (an
  // opening removes a torn journal); then a new one is made.
  const std::string path = JournalPath();
  if (journal_.IsOpen() && !files_.FileExists(path)) journal_.Close();
  if (!journal_.IsOpen()) journal_ = files_.CreateFile(path, false, false);
  journal_.WriteAt(0, w.Buffer().data(), w.Size());
  // The last batch's journal, blanked, may have been longer: its tail must
  // go, since a journal is whole only up to the sum at its end.
  if (journal_.Size() != w.Size()) journal_.SetSize(w.Size());
  if (IsDurable()) journal_.Flush();
  grouped_end_unsynced_ = false;
  p.journal_ready = true;
}

void TZNTTableFileManager::LayOut(TZNTTableFileBuffer* const* blocks, size_t count) {
  if (io_.size() < count * block_size_) io_.resize(count * block_size_);
  for (size_t k = 0; k < count; ++k) {
    TZNTTableFileBuffer& b = *blocks[k];
    b.SerialiseBlock();
    StoreLE32(b.Bytes(), b.next_free_);
    std::memcpy(io_.data() + k * block_size_, b.Bytes(), block_size_);
  }
  if (settings_.encrypted) {
    cipher_.EncryptUnits(io_.data(), block_size_, count);
    CountEnciphered(count * block_size_);
  }
}

void TZNTTableFileManager::WriteBlocks(bool flush) {
  TPendingBatch& p = pending_;
  WriteHeaderBytes(p.start_header.data());
  // The whole batch is laid out first, the runs one after the other, so that
  // its blocks are enciphered together.
  LayOut(batch_.data(), p.runs.empty() ? 0 : p.runs.back().second);
  for (const auto& r : p.runs) {
    const size_t length = (r.second - r.first) * block_size_;
    stream_.WriteAt(
        header_area_ + static_cast<uint64_t>(batch_[r.first]->number_ - 1) * block_size_,
        io_.data() + r.first * block_size_, length);
    ++writes_;
    written_bytes_ += length;
  }
  // What a small batch wrote is what the next batch's journal saves (valid
  // once the batch's last write is counted, below): a post or a row's change
  // comes back to the same pages. A large one lets every kept copy go, as
  // this batch made them stale, rather than hold its blocks twice.
  const size_t batch_blocks = p.runs.empty() ? 0 : p.runs.back().second;
  const bool keep_written = KeepsRawBytes() && batch_blocks <= kKeptBatchBlocks;
  if (keep_written) {
    for (const auto& r : p.runs) {
      for (size_t k = r.first; k < r.second; ++k) {
        const uint8_t* written = io_.data() + k * block_size_;
        batch_[k]->raw_.assign(written, written + block_size_);
      }
    }
    raws_kept_ = raws_kept_ || batch_blocks > 0;
  } else {
    for (auto& [number, b] : by_number_) std::vector<uint8_t>().swap(b->raw_);
    raws_kept_ = false;
  }
  // Spilled blocks are already as the file holds them: copied, slot runs
  // read at once.
  for (const auto& [first, count] : p.spilled_runs) {
    const size_t length = static_cast<size_t>(count) * block_size_;
    if (io_.size() < length) io_.resize(length);
    for (uint32_t k = 0; k < count;) {
      uint32_t j = k + 1;
      while (j < count && spill_slot_[first + j] == spill_slot_[first + j - 1] + 1) ++j;
      const size_t bytes = static_cast<size_t>(j - k) * block_size_;
      if (spill_.ReadAt(static_cast<uint64_t>(spill_slot_[first + k] - 1) * block_size_,
                        io_.data() + static_cast<size_t>(k) * block_size_, bytes) < bytes)
        RaiseCorrupt("Error reading " + std::string(KindWord()) + "s into cache");
      k = j;
    }
    stream_.WriteAt(header_area_ + static_cast<uint64_t>(first - 1) * block_size_, io_.data(),
                    length);
    ++writes_;
    written_bytes_ += length;
  }
  // With a flush the blocks reach the disk before the header that declares
  // the batch finished, and that header before the journal goes.
  if (flush) stream_.Flush();
  WriteHeaderBytes(p.final_header.data());
  if (flush) stream_.Flush();
  if (keep_written)
    for (const auto& r : p.runs)
      for (size_t k = r.first; k < r.second; ++k) batch_[k]->raw_writes_ = file_writes_;
}

void TZNTTableFileManager::FinishBatch() {
  EndJournalQuietly();
  pending_.entries.clear();
  pending_.journal_ready = false;
  header_.change_counter = seen_counter_ = pending_.counter;
  header_changed_ = false;
  // The header now is the one the batch's last write stored (header_raw_).
  header_validated_ = true;
  for (TZNTTableFileBuffer* b : batch_) {
    b->dirty_ = b->queued_ = false;
    if (b->pins_ == 0) MarkEjectable(*b);
  }
  if (mode_ != TZNTTableFileMode::Exclusive) dirty_.clear();
  batch_.clear();
  ForgetSpill();
  TrimCache();
  if (emptied_) {
    // Cut only once the batch is safe: the blocks past the new end are then
    // garbage that nothing reads.
    try {
      CountFileWrite();
      stream_.SetSize(header_area_ +
                      static_cast<uint64_t>(header_.next_new_block - 1) * block_size_);
      emptied_ = false;
    } catch (const EZNTException&) {
      // Tried again after the next batch.
    }
  }
}

void TZNTTableFileManager::FailBatch() noexcept {
  AfterFailedWrite(pending_.journal_ready, pending_.entries, pending_.old_length);
  pending_.entries.clear();
  pending_.journal_ready = false;
}

void TZNTTableFileManager::AbandonBatch() noexcept {
  pending_.entries.clear();
  pending_.journal_ready = false;
  batch_.clear();
  DiscardDirty();
  header_changed_ = emptied_ = false;
  needs_recovery_ = true;
  own_journal_ = false;
}

void TZNTTableFileManager::AfterFailedWrite(bool journal_ready,
                                            const std::vector<TJournalEntry>& entries,
                                            uint64_t old_length) noexcept {
  if (journal_ready) {
    try {
      ApplyJournal(entries, old_length);
      DeleteJournalQuietly();
    } catch (...) {
      // The journal stays on disk; the recovery at the next access applies it.
      needs_recovery_ = own_journal_ = true;
    }
  } else {
    DeleteJournalQuietly();
  }
  batch_.clear();
  DiscardDirty();
  header_changed_ = emptied_ = false;
  if (needs_recovery_) return;
  try {
    LoadHeader(false, false);
  } catch (...) {
    // The next access recovers the header; this call is past reporting.
    needs_recovery_ = true;
  }
}

// ---------------------------------------------------------------------------
// Modes

bool TZNTTableFileManager::BeginOperation() {
  bool dropped = false;
  if (needs_recovery_) {
    EnsureUsable();
    dropped = true;
  }
  if (mode_ != TZNTTableFileMode::Shared) return dropped;
  assert(!header_changed_ && dirty_.empty() && "shared changes are written per operation");
  // One header read validates the cache; only a changed or flagged header
  // makes it worth looking for a journal. The same stored bytes as at the
  // last validation, with nothing changed here since, are the header this
  // object holds: nothing to decipher or parse (every statement begins a
  // dozen operations over its tables' files, each reading their headers).
  const bool same = ReadRawHeaderBytes();
  if (same && header_validated_ && !dropped) return false;
  header_validated_ = false;
  DecipherHeaderBytes();
  const uint8_t* p = header_io_.data();
  const bool changed =
      static_cast<int32_t>(LoadLE32(p + kOffCounter)) != seen_counter_ || p[kOffInProgress] != 0;
  if (changed && RecoverIfNeeded()) ReadHeaderBytes();
  ParseHeader(false);  // refuses a header with a write in progress
  header_validated_ = true;
  if (changed) {
    DropCache();
    dropped = true;
  }
  return dropped;
}

void TZNTTableFileManager::BeginTransaction() {
  assert(mode_ != TZNTTableFileMode::Transaction);
  if (mode_ == TZNTTableFileMode::Exclusive)
    WriteChanges(force_flush_);
  else
    BeginOperation();
  saved_mode_ = mode_;
  mode_ = TZNTTableFileMode::Transaction;
  ZNT_CHECK_INVARIANTS(CheckCached(false));
}

void TZNTTableFileManager::CommitTransaction(bool flush) {
  assert(mode_ == TZNTTableFileMode::Transaction);
  try {
    WriteChanges(flush);
  } catch (...) {
    mode_ = saved_mode_;
    throw;
  }
  mode_ = saved_mode_;
  ZNT_CHECK_INVARIANTS(CheckCached(false));
}

void TZNTTableFileManager::CommitInCache() noexcept {
  assert(CommitsInCache());
  // Exclusive mode finds its changed buffers in the cache, not in the queue.
  for (TZNTTableFileBuffer* b : dirty_) b->queued_ = false;
  dirty_.clear();
  mode_ = saved_mode_;
}

bool TZNTTableFileManager::GoesWithClosing() const {
  return IsOpen() && stream_.File().IsTemporary() && stream_.File().OpenCount() == 1;
}

void TZNTTableFileManager::RollbackTransaction() {
  assert(mode_ == TZNTTableFileMode::Transaction);
  mode_ = saved_mode_;
  EnsureUsable();
  DiscardDirty();
  header_changed_ = emptied_ = false;
  LoadHeader(false, false);
  ZNT_CHECK_INVARIANTS(CheckCached(false));
}

// ---------------------------------------------------------------------------
// Checks

const uint8_t* TZNTTableFileManager::PeekBlock(uint32_t n, std::vector<uint8_t>& scratch) {
  scratch.assign(block_size_, 0);
  if (TZNTTableFileBuffer* b = Find(n)) {
    b->SerialiseBlock();
    std::memcpy(scratch.data(), b->Bytes(), block_size_);
    StoreLE32(scratch.data(), b->next_free_);
    return scratch.data();
  }
  if (IsSpilled(n)) {
    ReadSpilled(n, scratch.data());
    return scratch.data();
  }
  const size_t got = stream_.ReadAt(header_area_ + static_cast<uint64_t>(n - 1) * block_size_,
                                    scratch.data(), block_size_);
  if (got < block_size_) return nullptr;
  if (settings_.encrypted) {
    cipher_.Decrypt(scratch.data(), block_size_);
    CountDeciphered(block_size_);
  }
  return scratch.data();
}

std::string TZNTTableFileManager::FileTitle() const {
  const std::string kind = KindWord();
  const char* word = kind == "row" ? "row file " : kind == "index page" ? "index file " : "blob file ";
  const size_t slash = path_.find_last_of('/');
  return word + (slash == std::string::npos ? path_ : path_.substr(slash + 1));
}

void TZNTTableFileManager::CheckFile(std::vector<std::string>& problems) {
  const std::string title = FileTitle();
  const uint32_t next_new = header_.next_new_block;
  checked_free_.assign(next_new, false);
  const uint64_t needed =
      next_new > 1 ? header_area_ + static_cast<uint64_t>(next_new - 1) * block_size_ : 0;
  const uint64_t size = stream_.Size();
  if (size < needed && !emptied_) {
    problems.push_back("The " + title + " counts " + std::to_string(next_new - 1) +
                       " blocks but holds only " +
                       std::to_string(size <= header_area_ ? 0 : (size - header_area_) / block_size_));
  }
  const uint32_t first_free = header_.first_free_block;
  std::vector<uint8_t> scratch;
  if (first_free > next_new) {
    problems.push_back("The " + title + " starts its free chain at block " +
                       std::to_string(first_free) + ", past its last block");
  } else if (first_free != 0) {
    for (uint32_t n = first_free; n != next_new;) {
      if (n == 0 || n > next_new) {
        problems.push_back("The free chain of the " + title + " leaves the file at block " +
                           std::to_string(n));
        break;
      }
      if (checked_free_[n]) {
        problems.push_back("The free chain of the " + title + " loops at block " +
                           std::to_string(n));
        break;
      }
      const uint8_t* bytes = PeekBlock(n, scratch);
      if (bytes == nullptr) {
        problems.push_back("The free chain of the " + title + " names block " + std::to_string(n) +
                           ", which is missing from the file");
        break;
      }
      checked_free_[n] = true;
      n = LoadLE32(bytes);
    }
  }
  CheckKindFile(problems);
}

std::string TZNTTableFileManager::VerifyInvariants() {
  const uint32_t next_new = header_.next_new_block;
  for (const auto& [number, buffer] : by_number_) {
    const TZNTTableFileBuffer& b = *buffer;
    if (number != b.number_) return "cached buffer filed under another block";
    if (b.number_ == 0 || b.number_ >= next_new) return "cached block outside the file";
    if (b.pins_ != 0) return "block " + std::to_string(b.number_) + " pinned between operations";
    if (b.queued_ && !b.dirty_) return "queued block that is not dirty";
    if (IsSpilled(b.number_)) return "block " + std::to_string(b.number_) + " both cached and spilled";
  }
  size_t spilled = 0;
  for (uint32_t slot : spill_slot_) spilled += slot != 0 ? 1 : 0;
  if (spilled != spilled_) return "spilled count differs from the spilled blocks";
  size_t listed = 0;
  for (const TZNTTableFileBuffer* p = newest_; p != nullptr; p = p->older_, ++listed) {
    if (Find(p->number_) != p) return "recency list holds a buffer the cache does not";
    if ((p->older_ != nullptr ? p->older_->newer_ : oldest_) != p) return "recency links broken";
  }
  if (listed != by_number_.size()) return "recency list and cache differ in size";
  size_t ejectable = 0;
  for (const auto& [number, b] : by_number_) ejectable += IsEjectable(*b) ? 1 : 0;
  if (ejectable != ejectable_) return "ejectable count is wrong";
  size_t eject_listed = 0;
  for (const TZNTTableFileBuffer* p = eject_newest_; p != nullptr; p = p->eject_older_) {
    if (!IsEjectable(*p) || Find(p->number_) != p) return "ejectable list holds a busy buffer";
    if ((p->eject_older_ != nullptr ? p->eject_older_->eject_newer_ : eject_oldest_) != p)
      return "ejectable links broken";
    if (++eject_listed > ejectable_) return "ejectable list longer than its count";
  }
  if (eject_listed != ejectable_) return "ejectable list and count differ";
  if (mode_ != TZNTTableFileMode::Exclusive) {
    size_t queued = 0;
    for (const auto& [number, b] : by_number_) queued += b->queued_ ? 1 : 0;
    if (queued != dirty_.size()) return "dirty list and queued buffers differ";
    for (size_t i = 0; i < dirty_.size(); ++i) {
      if (!dirty_[i]->queued_) return "dirty list holds an unqueued buffer";
      if (i > 0 && dirty_[i - 1]->number_ >= dirty_[i]->number_) return "dirty list out of order";
    }
  }
  const uint32_t first_free = header_.first_free_block;
  if (first_free > next_new) return "first free block past the next new block";
  if (first_free != 0) {
    std::vector<bool> seen(next_new, false);
    std::vector<uint8_t> scratch;
    for (uint32_t n = first_free; n != next_new;) {
      if (n == 0 || n > next_new) return "free chain leaves the file at " + std::to_string(n);
      if (seen[n]) return "free chain loops at block " + std::to_string(n);
      seen[n] = true;
      const uint8_t* bytes = PeekBlock(n, scratch);
      if (bytes == nullptr) return "free block " + std::to_string(n) + " missing from the file";
      n = LoadLE32(bytes);
    }
  }
  return VerifyKindInvariants();
}

void TZNTTableFileManager::CheckInvariants() {
#if ZNT_INVARIANT_CHECKS
  const std::string problem = VerifyInvariants();
  assert(problem.empty() && "table file invariant broken");
  (void)problem;
#endif
}

std::string TZNTTableFileManager::VerifyCached(bool between_operations) {
  const uint32_t next_new = header_.next_new_block;
  const uint32_t first_free = header_.first_free_block;
  if (first_free > next_new) return "4: first free block past the next new block";
  // The free chain as far as it runs through the cache, where the blocks a
  // change freed or took stay until written back; a few links are enough
  // for one change.
  size_t steps = 0;
  for (uint32_t n = first_free; n != 0 && n != next_new && steps < kCheckedRecentBlocks; ++steps) {
    if (n > next_new) return "4: free chain leaves the file at " + std::to_string(n);
    const TZNTTableFileBuffer* b = by_number_.Find(n);
    if (b == nullptr) break;
    n = b->next_free_;
    if (n == 0) return "4: free chain ends at a zero link";
    if (n == first_free) return "4: free chain loops";
  }
  if (between_operations) return VerifyRecent();
  // A write-back costs a pass over what it writes anyway: the whole cache
  // is checked then.
  size_t ejectable = 0, queued = 0;
  for (const auto& [number, buffer] : by_number_) {
    const TZNTTableFileBuffer& b = *buffer;
    if (number != b.number_) return "1: cached buffer filed under another block";
    if (b.number_ == 0 || b.number_ >= next_new) return "1: cached block outside the file";
    if (b.pins_ < 0) return "5: negative pin count at block " + std::to_string(b.number_);
    if (b.queued_ && !b.dirty_) return "3: queued block that is not dirty";
    ejectable += IsEjectable(b) ? 1 : 0;
    queued += b.queued_ ? 1 : 0;
  }
  size_t listed = 0;
  for (const TZNTTableFileBuffer* p = newest_; p != nullptr; p = p->older_) {
    if (by_number_.Find(p->number_) != p)
      return "2: recency list holds a buffer the cache does not";
    if ((p->older_ != nullptr ? p->older_->newer_ : oldest_) != p) return "2: recency links broken";
    if (++listed > by_number_.size()) return "2: recency list longer than the cache";
  }
  if (listed != by_number_.size()) return "2: recency list and cache differ in size";
  if (ejectable != ejectable_) return "6: ejectable count is wrong";
  size_t eject_listed = 0;
  for (const TZNTTableFileBuffer* p = eject_newest_; p != nullptr; p = p->eject_older_) {
    if (!IsEjectable(*p)) return "6: ejectable list holds a busy buffer";
    if ((p->eject_older_ != nullptr ? p->eject_older_->eject_newer_ : eject_oldest_) != p)
      return "6: ejectable links broken";
    if (++eject_listed > ejectable_) return "6: ejectable list longer than its count";
  }
  if (eject_listed != ejectable_) return "6: ejectable list and count differ";
  if (mode_ != TZNTTableFileMode::Exclusive) {
    if (queued != dirty_.size()) return "3: dirty list and queued buffers differ";
    for (size_t i = 0; i < dirty_.size(); ++i) {
      if (!dirty_[i]->queued_) return "3: dirty list holds an unqueued buffer";
      if (i > 0 && dirty_[i - 1]->number_ >= dirty_[i]->number_)
        return "3: dirty list out of order";
    }
  }
  return {};
}

std::string TZNTTableFileManager::VerifyRecent() {
  // Between operations the blocks the last one touched are the most
  // recently used (a pin moves its block to the front): those are checked,
  // not the whole cache at every row, which a transaction grows without
  // bound. Within an operation (a write-back because the cache is full) a
  // block may be half changed, an index page over-full before its split,
  // hence the kind's checks only here.
  const uint32_t next_new = header_.next_new_block;
  size_t recent = 0;
  for (const TZNTTableFileBuffer* p = newest_; p != nullptr && recent < kCheckedRecentBlocks;
       p = p->older_, ++recent) {
    auto at = [p] { return "block " + std::to_string(p->number_) + ": "; };
    if (by_number_.Find(p->number_) != p)
      return at() + "2: in the recency list, not in the cache";
    if ((p->older_ != nullptr ? p->older_->newer_ : oldest_) != p) return at() + "2: links broken";
    if (p->number_ == 0 || p->number_ >= next_new) return at() + "1: outside the file";
    if (p->pins_ != 0) return at() + "5: pinned between operations";
    if (p->queued_ && !p->dirty_) return at() + "3: queued but not dirty";
    const bool listed = p->eject_newer_ != nullptr || p->eject_older_ != nullptr ||
                        eject_newest_ == p;
    if (IsEjectable(*p) != listed) return at() + "6: ejectable list membership wrong";
    if (recent >= kKindCheckedBlocks) continue;
    if (std::string problem = VerifyCachedBlock(*p); !problem.empty()) return at() + problem;
  }
  return {};
}

void TZNTTableFileManager::CheckCached([[maybe_unused]] bool between_operations) {
#if ZNT_INVARIANT_CHECKS
  const std::string problem = VerifyCached(between_operations);
  if (!problem.empty()) std::fprintf(stderr, "%s: %s\n", path_.c_str(), problem.c_str());
  assert(problem.empty() && "table file invariant broken");
  (void)problem;
#endif
}

}  // namespace znt
