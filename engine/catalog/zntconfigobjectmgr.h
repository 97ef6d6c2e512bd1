// The container file a metadata tree is stored in, and the manager that keeps
// a tree in step with it. The file is a 56-byte header (digests, character
// set, encryption flag, change counter, body length) and a body zero-padded
// to a multiple of 8, both enciphered when the file is encrypted. Behind the
// body we write 16 bytes the format's readers never look at: "ZNTSUM01", the
// CRC-32 of the stored header and body, and four zeros; a file that has them
// is checked against them, so a flipped bit or a torn write is found as
// damage instead of being read as other names and values. The manager
// reloads the tree when the change counter moves, copies the file to ".Old"
// before every rewrite, and restores from that copy when the main file is
// damaged. zntconfigmgr.h and zntcatalogmgr.h give the two files built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/zntcrypto.h"
#include "catalog/zntconfigobject.h"
#include "storage/zntfilemgr.h"

namespace znt {

class EZNTException;

// ---------------------------------------------------------------------------
// Names and settings of the files
// ---------------------------------------------------------------------------

inline constexpr std::string_view kZNTDefaultSignature = "rbz_aewwrecdk";
inline constexpr std::string_view kZNTDefaultEncryptionPassword = "mirthwandle";
inline constexpr std::string_view kZNTConfigName = "ZNTConfig";
inline constexpr std::string_view kZNTConfigExtension = ".ZNTCfg";
inline constexpr std::string_view kZNTCatalogName = "ZNTDatabase";
inline constexpr std::string_view kZNTCatalogExtension = ".ZNTCat";
inline constexpr std::string_view kZNTOldExtension = ".Old";

// Size of the container file header; the body starts here.
inline constexpr size_t kZNTContainerHeaderSize = 56;
// Size of the sum written behind the body (see TZNTConfigObjectManager).
inline constexpr size_t kZNTContainerTrailerSize = 16;

// The digests a metadata file is checked against and written with, as the
// engine manager's settings hold them.
struct TZNTMetadataSettings {
  TZNTDigest::TValue signature_digest{};          // the current signature
  TZNTDigest::TValue default_signature_digest{};  // the default signature, always accepted
  TZNTDigest::TValue password_digest{};           // the encryption password; keys the cipher

  // The digests of `signature`, of the default signature and of `password`.
  static TZNTMetadataSettings For(std::string_view signature = kZNTDefaultSignature,
                                  std::string_view password = kZNTDefaultEncryptionPassword);
};

// ---------------------------------------------------------------------------
// The container file
// ---------------------------------------------------------------------------

// The fields of the 56-byte container header.
//   0 16  signature digest          21 16  password digest
//  16  4  character set (0)         37  4  change counter
//  20  1  encrypted flag            41  4  reserved, kept as read
//                                   45  4  body length (a multiple of 8)
//                                   49  7  zero padding
struct TZNTContainerHeader {
  TZNTDigest::TValue signature_digest{};
  int32_t character_set = 0;
  bool encrypted = false;
  TZNTDigest::TValue password_digest{};
  int32_t change_counter = 0;
  int32_t reserved = 0;
  int32_t body_length = 0;

  // The plain 56 bytes.
  void Encode(unsigned char* out) const noexcept;
  static TZNTContainerHeader Decode(const unsigned char* in) noexcept;
};

// The change counter after `counter`: +1, wrapping from 2147483647 to 1.
int32_t NextChangeCounter(int32_t counter) noexcept;

// The metadata locks as the manager takes them: the object's read lock from
// the first BeginRead to the last EndRead, the transaction lock from
// BeginWrite to the commit or cancel, the write lock while the file is
// written. The lock manager implements them; the default takes none (a
// single process, and tests).
class TZNTMetadataLocks {
 public:
  virtual ~TZNTMetadataLocks() = default;
  virtual void LockRead() {}
  virtual void UnlockRead() noexcept {}
  virtual void LockTransaction() {}
  virtual void UnlockTransaction() noexcept {}
  virtual void LockWrite() {}
  virtual void UnlockWrite() noexcept {}
};

// Keeps one metadata tree in step with its file. One per session and
// object; not thread-safe.
//
// Invariants (CheckInvariants):
//  1. while open, the stream is open and the loaded change counter is the
//     one of the header last read or written;
//  2. reads nest (a count); a write is never nested and never starts
//     inside a read.
class TZNTConfigObjectManager {
 public:
  // `files` must outlive the manager. Messages name the file by `kindWord`
  // and `objectName` ("configuration ZNTConfig", "database FynDB"). The
  // previous copy is `path` with `old_extension` appended.
  TZNTConfigObjectManager(TZNTFileManager& files, std::string path,
                          const TZNTMetadataSettings& settings, std::string kindWord,
                          std::string objectName,
                          std::string old_extension = std::string(kZNTOldExtension));
  virtual ~TZNTConfigObjectManager();
  TZNTConfigObjectManager(const TZNTConfigObjectManager&) = delete;
  TZNTConfigObjectManager& operator=(const TZNTConfigObjectManager&) = delete;

  const std::string& Path() const noexcept { return path_; }
  // The previous copy: the path with the old-copy extension (".Old")
  // appended.
  std::string OldPath() const { return path_ + old_extension_; }
  bool IsOpen() const noexcept { return stream_.IsOpen(); }
  // The change counter of the header last read or written.
  int32_t ChangeCounter() const noexcept { return counter_; }
  // The object cannot be written: the root is read-only or the file could
  // only be opened for reading.
  bool IsReadOnly() const;

  // Opens the file and loads it; a missing file is created holding the
  // root's initial objects. Raises error 100 when the file (and its ".Old"
  // copy) cannot be read, error 600 for file errors.
  void OpenMetadata();
  // Closes the file; the tree stays as it is. Never raises.
  void CloseMetadata() noexcept;
  // Copies the file to ".Old", closes and deletes it (dropping a database).
  void DeleteMetadata();

  // Read access, nested; the first takes the read lock and reloads the tree
  // when the file's change counter moved.
  void BeginRead();
  void EndRead() noexcept;
  // Write access for one change: error 101 "There was an error updating the
  // %s %s (%s)" with "The file is read-only" when the object cannot be
  // written; takes the transaction lock and reloads when changed.
  void BeginWrite();
  // Records that the tree was changed under BeginWrite.
  void MarkChanged() noexcept { changed_ = true; }
  // Writes the file when the tree was changed, then releases the lock. When
  // the write fails the tree is reloaded from the file before the error
  // passes on.
  void CommitWrite();
  // Reloads the file to drop the changes in memory; releases the lock.
  // Does nothing when no write is open (a failed CommitWrite ended it).
  void CancelWrite();
  bool InWrite() const noexcept { return writing_; }

  // Sees the warning text when the main file was damaged and has been
  // restored from its ".Old" copy. The session's log is the intended user.
  void SetWarningHandler(std::function<void(const std::string&)> handler) {
    on_warning_ = std::move(handler);
  }
  // Run before and after every load that changes the tree, so dependants
  // (table managers, cached rows) can drop what they built on it.
  void SetLoadHandlers(std::function<void()> before, std::function<void()> after) {
    before_load_ = std::move(before);
    after_load_ = std::move(after);
  }
  // Sees each object a reload removes, before it is destroyed.
  void SetRemovedHandler(std::function<void(TZNTConfigObject&)> handler) {
    on_removed_ = std::move(handler);
  }
  // The lock hooks; not owned, null for none.
  void SetLocks(TZNTMetadataLocks* locks) noexcept { locks_ = locks; }

  TZNTMetadataRoot& Root() const noexcept { return *root_; }
  void CheckInvariants() const;

 protected:
  // The derived manager hands over the tree it owns and whether its file is
  // encrypted; called from its constructor.
  void Init(std::unique_ptr<TZNTMetadataRoot> root, bool encrypted);
  // "The configuration was not read properly" / "The catalog ...".
  virtual std::string NotReadDetail() const = 0;

 private:
  struct TImage;  // one file's header and plain body
  // Reloads when the counter moved (always with `force`); a damaged file is
  // restored from its copy. `underRead`: the caller holds the Read lock.
  void Load(bool force, bool underRead);
  // Raises error 100 unless `image` parses and validates; `newer` is set
  // when it was written by a newer engine.
  void CheckImage(const TImage& image, bool* newer) const;
  // Rewrites the damaged file from the sound copy `old` under the
  // Transaction and Write locks (letting this session's own Read lock go
  // meanwhile) and reports it to the warning handler; returns the image to
  // load: the copy, or the file as another session mended it.
  TImage RestoreFromCopy(TImage old, int32_t mainCounter, const EZNTException& mainError,
                         bool underRead);
  TImage ReadImage(TZNTFileStream& stream, bool headerOnly);
  void CheckHeader(const TZNTContainerHeader& h) const;
  void ParseAndApply(TImage& image);
  void WriteFile();
  void WriteImage(TZNTFileStream& stream, const std::string& body, int32_t counter);
  [[noreturn]] void RaiseMetadata(std::string_view detail) const;
  TZNTMetadataReader MakeReader(std::string_view body) const;

  TZNTFileManager& files_;
  std::string path_;
  std::string old_extension_;
  TZNTMetadataSettings settings_;
  std::string kind_word_, object_name_;
  std::unique_ptr<TZNTMetadataRoot> root_;
  bool encrypted_ = false;
  TZNTBlowfish cipher_;
  TZNTFileStream stream_;
  int32_t counter_ = 0;
  int32_t reserved_ = 0;
  bool ever_loaded_ = false;
  int reads_ = 0;
  bool writing_ = false;
  bool changed_ = false;
  TZNTMetadataLocks* locks_ = nullptr;
  std::function<void(const std::string&)> on_warning_;
  std::function<void()> before_load_, after_load_;
  std::function<void(TZNTConfigObject&)> on_removed_;
};
// How a metadata file is named: `name` + `extension` in its folder, and
// `old_extension` appended to that for its previous copy. The engine settings
// give all three; the defaults are the engine's own.
struct TZNTMetadataFileName {
  std::string name;
  std::string extension;
  std::string old_extension{kZNTOldExtension};

  std::string FileName() const { return name + extension; }
  // "ZNTConfig.ZNTCfg" and "ZNTDatabase.ZNTCat", each with ".Old".
  static TZNTMetadataFileName Config() {
    return {std::string(kZNTConfigName), std::string(kZNTConfigExtension)};
  }
  static TZNTMetadataFileName Catalog() {
    return {std::string(kZNTCatalogName), std::string(kZNTCatalogExtension)};
  }
};
// `folder` and `name` joined with "/" (none after an empty folder or one that
// ends in a separator).
std::string JoinMetadataPath(std::string_view folder, std::string_view name);

}  // namespace znt
