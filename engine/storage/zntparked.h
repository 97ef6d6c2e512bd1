// The caches of closed table files, kept for the files' next opening in this
// process. A statement opens its tables and closes them again, and every
// block it read would otherwise be read and deciphered anew by the next
// statement over the same rows. A closing file leaves its clean buffers here
// with what it knew of the file; an opening takes them back only when the
// file is provably the one they were read from and unchanged since: the same
// identity (device, inode, size, times) and the same change counter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "storage/zntbuffertable.h"

namespace znt {

// The cache a closed file left: its clean, unpinned buffers.
struct TZNTParkedCache {
  TZNTParkedCache();
  TZNTParkedCache(TZNTParkedCache&&) noexcept;
  TZNTParkedCache& operator=(TZNTParkedCache&&) noexcept;
  ~TZNTParkedCache();

  std::string identity;  // TZNTFileManager::FileIdentity at closing
  int32_t counter = 0;   // the change counter the buffers are valid for
  uint32_t block_size = 0;
  // By block number, as the file's cache keeps them: handed over whole,
  // with the file's recency and ejection lists through them, so that parking
  // and taking back cost the same whatever the cache holds.
  TZNTBufferTable buffers;
  TZNTTableFileBuffer* newest = nullptr;
  TZNTTableFileBuffer* oldest = nullptr;
  TZNTTableFileBuffer* eject_newest = nullptr;
  TZNTTableFileBuffer* eject_oldest = nullptr;
  // The file's block count at closing: every parked number is below it.
  uint32_t next_new_block = 0;
  // What the buffers refer to (TZNTTableFileManager::ParkKindState), and the
  // thread that parked them: buffers that share state with the objects of
  // the session that read them are taken back by that session's thread
  // only.
  std::shared_ptr<void> kind_state;
  std::thread::id parked_by;
  size_t Bytes() const noexcept { return buffers.size() * block_size; }
};

// Parked caches by file path, within a budget of bytes: the least recently
// parked go first. Safe for sessions on several threads.
class TZNTParkedCaches {
 public:
  explicit TZNTParkedCaches(size_t budget_bytes = 0) : budget_(budget_bytes) {}
  TZNTParkedCaches(const TZNTParkedCaches&) = delete;
  TZNTParkedCaches& operator=(const TZNTParkedCaches&) = delete;
  ~TZNTParkedCaches();

  size_t Budget() const;
  // A budget of 0 keeps nothing; a smaller one lets the oldest go at once.
  void SetBudget(size_t bytes);
  // Keeps `cache` for `path`, in place of what was kept for it.
  void Park(const std::string& path, TZNTParkedCache cache);
  // Takes what was kept for `path`, if anything.
  std::optional<TZNTParkedCache> Take(const std::string& path);
  // Lets go of what was kept for `path` (the file is deleted, renamed or
  // made anew), or of everything: the engine stops, and nothing refers to
  // the buffers, which a thread of their own frees (joined before the next
  // Clear and at destruction; a fork of the process waits for it).
  void Forget(const std::string& path);
  void Clear();
  // Returns once the buffers of the last Clear are freed.
  void AwaitFreeing();
  size_t Bytes() const;

 private:
  using TKept = std::list<std::pair<std::string, TZNTParkedCache>>;
  // Lets the oldest go until the budget holds, into `gone`, which the caller
  // frees after unlocking.
  void TrimLocked(TKept& gone);
  mutable std::mutex mutex_;
  std::mutex reaper_mutex_;
  std::thread reaper_;
  size_t budget_;
  size_t bytes_ = 0;
  TKept kept_;  // newest first
};

}  // namespace znt
