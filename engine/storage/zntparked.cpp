#include "storage/zntparked.h"

#include <iterator>
#include <system_error>
#include <utility>

#include "storage/zntstoremgr.h"

namespace znt {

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
  std::lock_guard<std::mutex> lock(reaper_mutex_);
  if (reaper_.joinable()) reaper_.join();
  try {
    reaper_ = std::thread([kept = std::move(gone)]() mutable { kept.clear(); });
  } catch (const std::system_error&) {
    // The buffers went into the thread's callable, freed here with it.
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
