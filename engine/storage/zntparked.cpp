#include "storage/zntparked.h"

#include <pthread.h>

#include <condition_variable>
#include <iterator>
#include <system_error>
#include <utility>

#include "storage/zntstoremgr.h"

namespace znt {

namespace {

// Threads freeing parked buffers, in the whole process. A fork while one
// of them runs would give the child a heap (and a block pool) whose lock
// that thread holds, for ever: the child's first allocation would wait on
// it. So fork waits for them to end first.
std::mutex freeing_mutex;
std::condition_variable freeing_done;
int freeing = 0;  // guarded by freeing_mutex

void AwaitEveryFreeing() {
  std::unique_lock<std::mutex> lock(freeing_mutex);
  freeing_done.wait(lock, [] { return freeing == 0; });
}

void FreeingEnded() {
  std::lock_guard<std::mutex> lock(freeing_mutex);
  --freeing;
  freeing_done.notify_all();
}

}  // namespace

TZNTParkedCache::TZNTParkedCache() = default;
TZNTParkedCache::TZNTParkedCache(TZNTParkedCache&&) noexcept = default;
TZNTParkedCache& TZNTParkedCache::operator=(TZNTParkedCache&&) noexcept = default;
TZNTParkedCache::~TZNTParkedCache() = default;

TZNTParkedCaches::~TZNTParkedCaches() { AwaitFreeing(); }

size_t TZNTParkedCaches::Budget() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return budget_;
}

void TZNTParkedCaches::SetBudget(size_t bytes) {
  TKept gone;  // freed unlocked
  std::lock_guard<std::mutex> lock(mutex_);
  budget_ = bytes;
  TrimLocked(gone);
}

void TZNTParkedCaches::Park(const std::string& path, TZNTParkedCache cache) {
  TKept gone;  // freed unlocked
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->first != path) continue;
    bytes_ -= it->second.Bytes();
    gone.splice(gone.end(), kept_, it);
    break;
  }
  if (cache.Bytes() == 0 || cache.Bytes() > budget_) return;
  bytes_ += cache.Bytes();
  kept_.emplace_front(path, std::move(cache));
  TrimLocked(gone);
}

std::optional<TZNTParkedCache> TZNTParkedCaches::Take(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->first != path) continue;
    TZNTParkedCache cache = std::move(it->second);
    bytes_ -= cache.Bytes();
    kept_.erase(it);
    return cache;
  }
  return std::nullopt;
}

void TZNTParkedCaches::Forget(const std::string& path) { (void)Take(path); }

void TZNTParkedCaches::Clear() {
  TKept gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    gone.swap(kept_);
    bytes_ = 0;
  }
  if (gone.empty()) return;
  // A ledger's parked rows are a few hundred thousand buffers, and freeing
  // them one by one held up stopping the engine (closing or reopening the
  // database) by tens of milliseconds: a thread of their own lets them go
  // while the caller goes on. Nothing else refers to them any more.
  static std::once_flag at_fork;
  std::call_once(at_fork, [] { pthread_atfork(&AwaitEveryFreeing, nullptr, nullptr); });
  std::lock_guard<std::mutex> lock(reaper_mutex_);
  if (reaper_.joinable()) reaper_.join();
  {
    std::lock_guard<std::mutex> counted(freeing_mutex);
    ++freeing;
  }
  try {
    reaper_ = std::thread([kept = std::move(gone)]() mutable {
      kept.clear();
      FreeingEnded();
    });
  } catch (const std::system_error&) {
    // The buffers went into the thread's callable, freed here with it.
    FreeingEnded();
  }
}

void TZNTParkedCaches::AwaitFreeing() {
  std::lock_guard<std::mutex> lock(reaper_mutex_);
  if (reaper_.joinable()) reaper_.join();
}

size_t TZNTParkedCaches::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

void TZNTParkedCaches::TrimLocked(TKept& gone) {
  while (bytes_ > budget_ && !kept_.empty()) {
    bytes_ -= kept_.back().second.Bytes();
    gone.splice(gone.end(), kept_, std::prev(kept_.end()));
  }
}

}  // namespace znt
