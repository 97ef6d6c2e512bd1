#include "catalog/zntconfigobjectmgr.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>

#include <zlib.h>

#include "base/zntcommon.h"
#include "base/zntconsts.h"
#include "base/znterror.h"

namespace znt {

namespace {

// Header offsets.
constexpr size_t kOffSignature = 0, kOffCharset = 16, kOffEncrypted = 20, kOffPassword = 21,
                 kOffCounter = 37, kOffReserved = 41, kOffBodyLength = 45;

}  // namespace

// ---------------------------------------------------------------------------
// Settings

TZNTMetadataSettings TZNTMetadataSettings::For(std::string_view signature,
                                               std::string_view password) {
  TZNTMetadataSettings s;
  s.signature_digest = TZNTDigest::Compute(signature);
  s.default_signature_digest = TZNTDigest::Compute(kZNTDefaultSignature);
  s.password_digest = TZNTDigest::Compute(password);
  return s;
}

// ---------------------------------------------------------------------------
// Container header

void TZNTContainerHeader::Encode(unsigned char* out) const noexcept {
  std::memset(out, 0, kZNTContainerHeaderSize);
  std::memcpy(out + kOffSignature, signature_digest.data(), TZNTDigest::kSize);
  StoreLE32(out + kOffCharset, static_cast<uint32_t>(character_set));
  out[kOffEncrypted] = encrypted ? 1 : 0;
  std::memcpy(out + kOffPassword, password_digest.data(), TZNTDigest::kSize);
  StoreLE32(out + kOffCounter, static_cast<uint32_t>(change_counter));
  StoreLE32(out + kOffReserved, static_cast<uint32_t>(reserved));
  StoreLE32(out + kOffBodyLength, static_cast<uint32_t>(body_length));
}

TZNTContainerHeader TZNTContainerHeader::Decode(const unsigned char* in) noexcept {
  TZNTContainerHeader h;
  std::memcpy(h.signature_digest.data(), in + kOffSignature, TZNTDigest::kSize);
  h.character_set = static_cast<int32_t>(LoadLE32(in + kOffCharset));
  h.encrypted = in[kOffEncrypted] != 0;
  std::memcpy(h.password_digest.data(), in + kOffPassword, TZNTDigest::kSize);
  h.change_counter = static_cast<int32_t>(LoadLE32(in + kOffCounter));
  h.reserved = static_cast<int32_t>(LoadLE32(in + kOffReserved));
  h.body_length = static_cast<int32_t>(LoadLE32(in + kOffBodyLength));
  return h;
}

int32_t NextChangeCounter(int32_t counter) noexcept {
  return counter >= INT32_MAX || counter < 0 ? 1 : counter + 1;
}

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
  std::string body;  // deciphered, padding included
};

namespace {

// Releases a lock hook's lock when the scope ends.
class TLockScope {
 public:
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
  std::string bytes(static_cast<size_t>(s.Size()), '\0');
  size_t got = s.ReadAt(0, bytes.data(), bytes.size());
  bytes.resize(got);
  return bytes;
}

// What follows a body: the magic, then the CRC-32 (little-endian) of the
// stored header and the stored body, then four zero bytes.
constexpr char kTrailerMagic[8] = {'Z', 'N', 'T', 'S', 'U', 'M', '0', '1'};

uint32_t ContainerSum(const unsigned char* storedHeader, std::string_view storedBody) {
  uLong crc = crc32_z(0L, Z_NULL, 0);
  crc = crc32_z(crc, storedHeader, kZNTContainerHeaderSize);
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(storedBody.data()), storedBody.size());
  return static_cast<uint32_t>(crc);
}

}  // namespace

TZNTConfigObjectManager::TZNTConfigObjectManager(TZNTFileManager& files, std::string path,
                                                 const TZNTMetadataSettings& settings,
                                                 std::string kindWord, std::string objectName,
                                                 std::string old_extension)
    : files_(files),
      path_(std::move(path)),
      old_extension_(std::move(old_extension)),
      settings_(settings),
      kind_word_(std::move(kindWord)),
      object_name_(std::move(objectName)),
      cipher_(settings.password_digest) {}

TZNTConfigObjectManager::~TZNTConfigObjectManager() = default;

void TZNTConfigObjectManager::Init(std::unique_ptr<TZNTMetadataRoot> root, bool encrypted) {
  root_ = std::move(root);
  encrypted_ = encrypted;
}

bool TZNTConfigObjectManager::IsReadOnly() const {
  return root_->ReadOnly() || (stream_.IsOpen() && stream_.IsReadOnly());
}

void TZNTConfigObjectManager::RaiseMetadata(std::string_view detail) const {
  RaiseZNTError(err::Metadata, {kind_word_, object_name_, detail});
}

TZNTMetadataReader TZNTConfigObjectManager::MakeReader(std::string_view body) const {
  return TZNTMetadataReader(body, kind_word_, object_name_, NotReadDetail());
}

void TZNTConfigObjectManager::CheckHeader(const TZNTContainerHeader& h) const {
  if (encrypted_) {
    if (h.password_digest != settings_.password_digest) RaiseMetadata(detail::kEncryptionPassword);
    if (!h.encrypted) RaiseMetadata(detail::kEncryptionStatus);
  } else if (h.encrypted) {
    RaiseMetadata(detail::kEncryptionStatus);
  }
  if (h.character_set != 0) RaiseMetadata(detail::kCharacterSet);
  if (h.signature_digest != settings_.signature_digest &&
      h.signature_digest != settings_.default_signature_digest)
    RaiseMetadata(detail::kSignature);
}

TZNTConfigObjectManager::TImage TZNTConfigObjectManager::ReadImage(TZNTFileStream& stream,
                                                                   bool headerOnly) {
  TImage image;
  unsigned char raw[kZNTContainerHeaderSize];
  if (stream.ReadAt(0, raw, sizeof raw) < sizeof raw) RaiseMetadata(NotReadDetail());
  const TZNTContainerHeader plain = TZNTContainerHeader::Decode(raw);
  const bool plainLooking = !plain.encrypted && plain.character_set == 0 &&
                            (plain.signature_digest == settings_.signature_digest ||
                             plain.signature_digest == settings_.default_signature_digest);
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
  const int32_t length = image.header.body_length;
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
  if (stream.ReadAt(kZNTContainerHeaderSize + static_cast<uint64_t>(length), trailer,
                    sizeof trailer) == sizeof trailer &&
      std::memcmp(trailer, kTrailerMagic, sizeof kTrailerMagic) == 0 &&
      LoadLE32(trailer + sizeof kTrailerMagic) != ContainerSum(stored, image.body))
    RaiseMetadata(NotReadDetail());
  if (encrypted_) cipher_.Decrypt(image.body.data(), image.body.size());
  return image;
}

void TZNTConfigObjectManager::ParseAndApply(TImage& image) {
  if (before_load_) before_load_();
  TZNTMetadataReader r = MakeReader(image.body);
  r.on_removed = on_removed_;
  root_->Read(r);
  root_->AfterLoad();
  root_->CheckInvariants();
  counter_ = image.header.change_counter;
  reserved_ = image.header.reserved;
  ever_loaded_ = true;
  if (after_load_) after_load_();
}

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

void TZNTConfigObjectManager::Load(bool force, bool underRead) {
  // Only a fully checked image rebuilds the live tree, in place, from the
  // same bytes.
  bool newer = false;
  TImage image;
  bool mainHeaderRead = false;
  try {
    image = ReadImage(stream_, true);
    mainHeaderRead = true;
    if (!force && ever_loaded_ && image.header.change_counter == counter_) return;
    image = ReadImage(stream_, false);
    CheckImage(image, &newer);
  } catch (const EZNTException& e) {
    // A refusal of a newer engine's file is not damage: the copy must not
    // overwrite it. Other metadata errors are mended from the copy if it is
    // sound; otherwise the main file's error stands, at once.
    if (newer || e.ErrorCode() != err::Metadata) throw;
    const EZNTException mainError = e;
    const int32_t mainCounter = mainHeaderRead ? image.header.change_counter : 0;
    TImage old;
    try {
      if (!files_.FileExists(OldPath())) throw mainError;
      TZNTFileStream copy = files_.OpenFile(OldPath(), false, true);
      old = ReadImage(copy, false);
      CheckImage(old, nullptr);
    } catch (const EZNTException&) {
      throw mainError;
    }
    image = RestoreFromCopy(std::move(old), mainCounter, mainError, underRead);
  }
  ParseAndApply(image);
}

TZNTConfigObjectManager::TImage TZNTConfigObjectManager::RestoreFromCopy(
    TImage old, int32_t mainCounter, const EZNTException& mainError, bool underRead) {
  old.header.change_counter = NextChangeCounter(std::max(old.header.change_counter, mainCounter));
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
    try {
      TImage now = ReadImage(stream_, false);
      CheckImage(now, nullptr);
      result = std::move(now);
      sound = true;
      outcome = "was mended by another session";
    } catch (const EZNTException&) {
    }
    if (!sound) {
      TLockScope lock = WriteLockScope(locks_);
      reserved_ = result.header.reserved;
      WriteImage(stream_, result.body, result.header.change_counter);
    }
  } catch (const EZNTException& writeError) {
    outcome = "was read from " + OldPath() + " but could not be rewritten (" +
              writeError.ErrorMessage() + ")";
  }
  if (underRead && locks_) locks_->LockRead();
  if (on_warning_)
    on_warning_("The " + kind_word_ + " " + object_name_ + " file " + path_ +
                " could not be read (" + mainError.ErrorMessage() + ") and " + outcome);
  return result;
}

void TZNTConfigObjectManager::WriteImage(TZNTFileStream& stream, const std::string& plainBody,
                                         int32_t counter) {
  std::string body = plainBody;
  body.resize((body.size() + 7) / 8 * 8, '\0');
  if (body.empty()) body.assign(8, '\0');
  if (encrypted_) cipher_.Encrypt(body.data(), body.size());
  TZNTContainerHeader h;
  h.signature_digest = settings_.signature_digest;
  h.character_set = 0;
  h.encrypted = encrypted_;
  h.password_digest = settings_.password_digest;
  h.change_counter = counter;
  h.reserved = reserved_;
  h.body_length = static_cast<int32_t>(body.size());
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
  stream.SetSize(kZNTContainerHeaderSize);
  stream.WriteAt(kZNTContainerHeaderSize, body.data(), body.size());
  stream.WriteAt(0, raw, sizeof raw);
  stream.Flush();
  counter_ = counter;
}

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
  ever_loaded_ = true;
}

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

void TZNTConfigObjectManager::CloseMetadata() noexcept {
  assert(reads_ == 0 && !writing_);
  stream_.Close();
}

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

void TZNTConfigObjectManager::EndRead() noexcept {
  assert(reads_ > 0);
  if (--reads_ == 0 && !writing_ && locks_) locks_->UnlockRead();
}

void TZNTConfigObjectManager::BeginWrite() {
  assert(IsOpen() && !writing_ && reads_ == 0);
  if (IsReadOnly()) RaiseZNTError(err::Update, {kind_word_, object_name_, detail::kFileReadOnly});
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
      Load(true, false);
    } catch (const EZNTException&) {
    }
    throw;
  }
}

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

void TZNTConfigObjectManager::CheckInvariants() const {
#ifndef NDEBUG
  assert(reads_ >= 0);
  assert(!writing_ || IsOpen());
  assert(!IsOpen() || ever_loaded_);
#endif
}

}  // namespace znt
