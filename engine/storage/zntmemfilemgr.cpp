/*
 * Keeps every file's bytes in a TZNTMemoryBytes and every file in a list guarded by list_mutex_,
 * while each file's bytes, time and range locks sit under the file's own mutex. Path operations
 * (open, create, rename, delete, list, folders) take the list mutex, and byte and lock operations
 * take only the file's mutex. Create takes the file mutex while holding the list mutex. Files stay
 * in the list after their last close, so their bytes survive until deleted; temporary ones are
 * removed at that close.
 */
#include "storage/zntmemfilemgr.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#include "base/zntconsts.h"
#include "base/znterror.h"

namespace znt {

namespace {

// Wall-clock milliseconds since the epoch, the value FileTime reports for a memory file.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The folder spelling files are compared with: no trailing separator, except
// for the root itself.
std::string_view TrimFolder(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  // Example: "/a/b//" becomes "/a/b" and "///" becomes "/", so MakeFolder, FolderExists and
  // ListFiles all compare one spelling.
  return folder;
}

}  // namespace

// Offsets below kChunk lie in head_, the rest in tail_[(offset - kChunk) / kChunk] at (offset -
// kChunk) % kChunk. Example: offset kChunk + 10 starts at byte 10 of tail_[0], with kChunk - 10
// bytes of room. The range must lie below size_, and the const_cast lets Write use the same walk.
template <class F>
void TZNTMemoryBytes::ForPieces(uint64_t offset, size_t size, F each) const {
  while (size > 0) {
    char* block;
    size_t room;
    if (offset < kChunk) {
      block = const_cast<char*>(head_.data()) + offset;
      room = head_.size() - static_cast<size_t>(offset);
    } else {
      const uint64_t past = offset - kChunk;
      const size_t within = static_cast<size_t>(past % kChunk);
      block = tail_[static_cast<size_t>(past / kChunk)].get() + within;
      room = kChunk - within;
    }
    const size_t n = std::min(room, size);
    each(block, n);
    offset += n;
    size -= n;
  }
}

size_t TZNTMemoryBytes::Read(uint64_t offset, void* out, size_t size) const {
  // The count is clipped to what exists: size_ 100, offset 90 and size 50 read 10 bytes.
  if (offset >= size_) return 0;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
  char* to = static_cast<char*>(out);
  ForPieces(offset, count, [&](const char* block, size_t n) {
    std::memcpy(to, block, n);
    to += n;
  });
  return count;
}

void TZNTMemoryBytes::Write(uint64_t offset, const void* in, size_t size) {
  // Growing comes first so that every piece ForPieces visits already exists.
  if (offset + size > size_) Resize(offset + size);
  const char* from = static_cast<const char*>(in);
  ForPieces(offset, size, [&](char* block, size_t n) {
    std::memcpy(block, from, n);
    from += n;
  });
}

void TZNTMemoryBytes::Resize(uint64_t size) {
  // A file of at most one chunk lives in head_ alone; std::string pads growth with zeros.
  if (size <= kChunk) {
    head_.resize(static_cast<size_t>(size));
    tail_.clear();
    size_ = size;
    return;
  }
  // Tail blocks needed, rounded up: size kChunk + 1 needs 1 and size 3 * kChunk needs 2.
  const size_t blocks = static_cast<size_t>((size - kChunk + kChunk - 1) / kChunk);
  if (size < size_) {
    // What the cut leaves of its last block must read as zeros when the
    // file grows again.
    const size_t within = static_cast<size_t>((size - kChunk) % kChunk);
    if (within != 0) std::memset(tail_[blocks - 1].get() + within, 0, kChunk - within);
    tail_.resize(blocks);
  } else {
    // head_ is filled to a full chunk before any tail block is used, and make_unique<char[]>
    // zero-fills new blocks, so grown bytes read as zeros.
    tail_.reserve(blocks);
    head_.resize(kChunk);
    while (tail_.size() < blocks) tail_.push_back(std::make_unique<char[]>(kChunk));
  }
  size_ = size;
}

std::string TZNTMemoryBytes::Copy() const {
  std::string out(static_cast<size_t>(size_), '\0');
  Read(0, out.data(), out.size());
  return out;
}

std::string TZNTMemoryFile::Contents() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return data_.Copy();
}

TZNTMemoryFileManager::TZNTMemoryFileManager() = default;
TZNTMemoryFileManager::~TZNTMemoryFileManager() = default;

TZNTMemoryFile& TZNTMemoryFileManager::AsMemory(TZNTFile& file) {
  // Checked only in debug builds; another manager's file is undefined in release.
  assert(dynamic_cast<TZNTMemoryFile*>(&file) != nullptr && "file of another manager");
  return static_cast<TZNTMemoryFile&>(file);
}

// Callers hold list_mutex_, which guards files_.
TZNTMemoryFile& TZNTMemoryFileManager::FindExisting(const std::string& path) const {
  TZNTFile* file = files_.Find(path);
  if (file == nullptr) RaiseZNTFileNotFound(path);
  return AsMemory(*file);
}

size_t TZNTMemoryFileManager::FileCount() const {
  std::lock_guard<std::mutex> guard(list_mutex_);
  return files_.Size();
}

void TZNTMemoryFileManager::CheckInvariants() const {
#ifndef NDEBUG
  std::lock_guard<std::mutex> guard(list_mutex_);
  files_.CheckInvariants();
#endif
}

TZNTFileStream TZNTMemoryFileManager::OpenFile(const std::string& path, bool exclusive,
                                               bool read_only) {
  std::lock_guard<std::mutex> guard(list_mutex_);
  TZNTMemoryFile& file = FindExisting(path);
  // A later opener goes through ShareOpenFile's sharing rules; the first opener sets exclusivity.
  // read_only only shapes the stream.
  if (file.OpenCount() > 0) {
    ShareOpenFile(file, exclusive);
  } else {
    file.exclusive_ = exclusive;
    file.open_count_.store(1);
  }
  return MakeStream(*this, file, read_only);
}

TZNTFileStream TZNTMemoryFileManager::CreateFile(const std::string& path, bool exclusive,
                                                 bool temporary) {
  std::lock_guard<std::mutex> guard(list_mutex_);
  // Creating over an existing file empties it in place and keeps its list entry. While others use
  // it, temporary can be set but is never cleared.
  if (TZNTFile* found = files_.Find(path)) {
    TZNTMemoryFile& file = AsMemory(*found);
    if (file.OpenCount() > 0) {
      ShareOpenFile(file, exclusive);
      if (temporary) file.temporary_ = true;
    } else {
      file.exclusive_ = exclusive;
      file.temporary_ = temporary;
      file.open_count_.store(1);
    }
    // The file mutex is taken under the list mutex so no reader sees the old bytes with the new
    // time.
    std::lock_guard<std::mutex> file_guard(file.mutex_);
    file.data_ = TZNTMemoryBytes();
    file.modified_ms_ = NowMs();
    return MakeStream(*this, file, false);
  }
  std::unique_ptr<TZNTMemoryFile> file(new TZNTMemoryFile(path, exclusive, temporary));
  file->modified_ms_ = NowMs();
  file->open_count_.store(1);
  TZNTFile& added = files_.Insert(std::move(file));
  return MakeStream(*this, added, false);
}

void TZNTMemoryFileManager::CloseFile(TZNTFile& file) noexcept {
  std::lock_guard<std::mutex> guard(list_mutex_);
  // Only the last user's close goes on: it drops the range locks and exclusivity, and removes a
  // temporary file.
  if (!ReleaseUser(file)) return;
  {
    std::lock_guard<std::mutex> file_guard(file.mutex_);
    file.locks_.clear();
  }
  file.exclusive_ = false;
  if (file.IsTemporary()) files_.Remove(file);
  files_.CheckInvariants();
}

void TZNTMemoryFileManager::RenameFile(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> guard(list_mutex_);
  TZNTMemoryFile& file = FindExisting(from);
  // Open files cannot be renamed. An open target gives access denied, any other existing target
  // EEXIST.
  if (file.OpenCount() > 0) RaiseZNTAccessDenied(from);
  if (TZNTFile* target = files_.Find(to)) {
    if (target->OpenCount() > 0) RaiseZNTAccessDenied(to);
    RaiseZNTRenameError(from, to, EEXIST);
  }
  std::string new_path = to;  // copied first so a failed copy leaves the list whole
  // Removed and reinserted so the list finds the file under its new path.
  std::unique_ptr<TZNTFile> moved = files_.Remove(file);
  moved->path_ = std::move(new_path);
  files_.Insert(std::move(moved));
}

void TZNTMemoryFileManager::DeleteFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(list_mutex_);
  TZNTMemoryFile& file = FindExisting(path);
  if (file.OpenCount() > 0) RaiseZNTAccessDenied(path);
  files_.Remove(file);
}

bool TZNTMemoryFileManager::FileExists(const std::string& path) {
  std::lock_guard<std::mutex> guard(list_mutex_);
  return files_.Find(path) != nullptr;
}

bool TZNTMemoryFileManager::FolderExists(const std::string& path) {
  std::lock_guard<std::mutex> guard(list_mutex_);
  return folders_.find(TrimFolder(path)) != folders_.end();
}

int64_t TZNTMemoryFileManager::FileTime(const std::string& path) {
  std::lock_guard<std::mutex> guard(list_mutex_);
  TZNTMemoryFile& file = FindExisting(path);
  std::lock_guard<std::mutex> file_guard(file.mutex_);
  return file.modified_ms_;
}

std::vector<std::string> TZNTMemoryFileManager::ListFiles(const std::string& folder,
                                                          std::string_view pattern) {
  // Example: "/data/t.db" has parent "/data" and name "t.db", "/t.db" has parent "/", and a path
  // without a slash has an empty parent, matched by an empty folder.
  std::string_view wanted = TrimFolder(folder);
  std::vector<std::string> names;
  std::lock_guard<std::mutex> guard(list_mutex_);
  for (size_t i = 0; i < files_.Size(); ++i) {
    std::string_view path = files_.At(i).Path();
    size_t slash = path.rfind('/');
    std::string_view parent =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    if (slash == 0) parent = "/";
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (parent == wanted && ZNTMatchesPattern(name, pattern)) names.emplace_back(name);
  }
  // Sorted so the order does not depend on the list's order.
  std::sort(names.begin(), names.end());
  return names;
}

void TZNTMemoryFileManager::MakeFolder(const std::string& path) {
  std::string_view folder = TrimFolder(path);
  std::lock_guard<std::mutex> guard(list_mutex_);
  // Example: "/a/b" records "/a" and "/a/b". The root is recorded only when it is the whole path,
  // and a doubled slash adds no empty step.
  for (size_t i = 1; i < folder.size(); ++i) {
    if (folder[i] == '/' && folder[i - 1] != '/') folders_.emplace(folder.substr(0, i));
  }
  if (!folder.empty()) folders_.emplace(folder);
}

size_t TZNTMemoryFileManager::ReadFile(TZNTFile& file, uint64_t offset, void* data, size_t size) {
  TZNTMemoryFile& mem = AsMemory(file);
  std::lock_guard<std::mutex> guard(mem.mutex_);
  return mem.data_.Read(offset, data, size);
}

void TZNTMemoryFileManager::WriteFile(TZNTFile& file, uint64_t offset, const void* data,
                                      size_t size) {
  TZNTMemoryFile& mem = AsMemory(file);
  // The limit is checked before the empty-write return, so an offset past it raises even with no
  // bytes.
  if (!FitsIn(offset, size, kZNTMemoryMaxFileSize)) {
    RaiseZNTFileError(TZNTFileAction::Write, mem.Path(), EFBIG);
  }
  // An empty write changes nothing, as on disk, not even the size.
  if (size == 0) return;
  std::lock_guard<std::mutex> guard(mem.mutex_);
  try {
    mem.data_.Write(offset, data, size);
  } catch (const std::bad_alloc&) {
    RaiseZNTFileError(TZNTFileAction::Write, mem.Path(), ENOMEM);
  }
  // The time moves only after a successful write.
  mem.modified_ms_ = NowMs();
}

uint64_t TZNTMemoryFileManager::FileSize(TZNTFile& file) {
  TZNTMemoryFile& mem = AsMemory(file);
  std::lock_guard<std::mutex> guard(mem.mutex_);
  return mem.data_.Size();
}

void TZNTMemoryFileManager::SetFileSize(TZNTFile& file, uint64_t size) {
  TZNTMemoryFile& mem = AsMemory(file);
  if (size > kZNTMemoryMaxFileSize) RaiseZNTFileError(TZNTFileAction::SetSize, mem.Path(), EFBIG);
  std::lock_guard<std::mutex> guard(mem.mutex_);
  try {
    mem.data_.Resize(size);
  } catch (const std::bad_alloc&) {
    RaiseZNTFileError(TZNTFileAction::SetSize, mem.Path(), ENOMEM);
  }
  mem.modified_ms_ = NowMs();
}

void TZNTMemoryFileManager::FlushFile(TZNTFile&) {}

// Range locks exist only inside this process. A conflicting range returns false at once instead of
// waiting.
bool TZNTMemoryFileManager::TryLockRange(TZNTFile& file, uint64_t offset, uint64_t length) {
  TZNTMemoryFile& mem = AsMemory(file);
  std::lock_guard<std::mutex> guard(mem.mutex_);
  if (!mem.CanLockLocked(offset, length)) return false;
  mem.AddRangeLocked(offset, length);
  mem.CheckInvariantsLocked();
  return true;
}

// Returns whether the range was listed for this file.
bool TZNTMemoryFileManager::UnlockRange(TZNTFile& file, uint64_t offset, uint64_t length) {
  TZNTMemoryFile& mem = AsMemory(file);
  std::lock_guard<std::mutex> guard(mem.mutex_);
  bool removed = mem.RemoveRangeLocked(offset, length);
  mem.CheckInvariantsLocked();
  return removed;
}

}  // namespace znt
