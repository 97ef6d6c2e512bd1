#include "storage/zntblockpool.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZNT_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZNT_POOL_ASAN 1
#endif
#endif
#ifdef ZNT_POOL_ASAN
#include <sanitizer/asan_interface.h>
// A slot back in its run reads as freed memory would: a buffer used after it
// was let go is still reported.
#define ZNT_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ZNT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ZNT_POISON(p, n) ((void)(p), (void)(n))
#define ZNT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace znt {

namespace {

// Every run is this size and aligned to it, so a slot finds its run's header
// by masking its address.
constexpr size_t kRunBytes = size_t{1} << 16;
constexpr size_t kClasses = TZNTBlockPool::kLargestSlot / TZNTBlockPool::kGrain;

struct TRun;

struct TClass {
  size_t slot = 0;
  // Runs with a free slot, the one to take from first.
  TRun* partial = nullptr;
};

struct TRun {
  TClass* owner = nullptr;
  void* free = nullptr;  // slots given back, each holding the next
  size_t carved = 0;     // slots handed out from the untouched end so far
  size_t used = 0;
  TRun* prior = nullptr;  // in the class's list of partial runs
  TRun* next = nullptr;
  bool listed = false;
};

constexpr size_t kHeader =
    (sizeof(TRun) + TZNTBlockPool::kGrain - 1) / TZNTBlockPool::kGrain * TZNTBlockPool::kGrain;

struct TPool {
  std::mutex mutex;
  std::array<TClass, kClasses> classes{};
  size_t runs = 0;
};

TPool& Pool() {
  // Never destroyed: buffers may be let go while the process exits.
  static TPool* pool = new TPool;
  return *pool;
}

size_t SlotsIn(const TClass& c) { return (kRunBytes - kHeader) / c.slot; }
uint8_t* SlotArea(TRun* r) { return reinterpret_cast<uint8_t*>(r) + kHeader; }

void List(TClass& c, TRun* r) {
  r->prior = nullptr;
  r->next = c.partial;
  if (c.partial != nullptr) c.partial->prior = r;
  c.partial = r;
  r->listed = true;
}

void Unlist(TClass& c, TRun* r) {
  if (r->prior != nullptr)
    r->prior->next = r->next;
  else
    c.partial = r->next;
  if (r->next != nullptr) r->next->prior = r->prior;
  r->prior = r->next = nullptr;
  r->listed = false;
}

}  // namespace

void* TZNTBlockPool::Allocate(size_t size) {
  if (size == 0 || size > kLargestSlot) return ::operator new(size);
  TPool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  TClass& c = pool.classes[(size - 1) / kGrain];
  if (c.slot == 0) c.slot = ((size - 1) / kGrain + 1) * kGrain;
  TRun* r = c.partial;
  if (r == nullptr) {
    r = static_cast<TRun*>(::operator new(kRunBytes, std::align_val_t{kRunBytes}));
    ::new (r) TRun{};
    r->owner = &c;
    ZNT_POISON(SlotArea(r), kRunBytes - kHeader);
    List(c, r);
    ++pool.runs;
  }
  void* slot;
  if (r->free != nullptr) {
    slot = r->free;
    ZNT_UNPOISON(slot, c.slot);
    r->free = *static_cast<void**>(slot);
  } else {
    slot = SlotArea(r) + r->carved * c.slot;
    ZNT_UNPOISON(slot, c.slot);
    ++r->carved;
  }
  if (++r->used == SlotsIn(c)) Unlist(c, r);
  return slot;
}

void TZNTBlockPool::Free(void* p, size_t size) noexcept {
  if (p == nullptr) return;
  if (size == 0 || size > kLargestSlot) {
    ::operator delete(p);
    return;
  }
  TPool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  TRun* r = reinterpret_cast<TRun*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kRunBytes} - 1));
  TClass& c = *r->owner;
  assert(c.slot == ((size - 1) / kGrain + 1) * kGrain && "freed with another size");
  *static_cast<void**>(p) = r->free;
  r->free = p;
  ZNT_POISON(p, c.slot);
  --r->used;
  if (!r->listed) List(c, r);
  // An empty run goes back, unless it is the only one left with room: the
  // next buffer of this size would only make it again.
  if (r->used == 0 && (r->prior != nullptr || r->next != nullptr)) {
    Unlist(c, r);
    ZNT_UNPOISON(SlotArea(r), kRunBytes - kHeader);
    r->~TRun();
    ::operator delete(r, std::align_val_t{kRunBytes});
    --pool.runs;
  }
}

size_t TZNTBlockPool::RunsHeld() noexcept {
  TPool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mutex);
  return pool.runs;
}

}  // namespace znt
