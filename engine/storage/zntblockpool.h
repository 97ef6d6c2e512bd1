// Memory for cached blocks. The caches of an open ledger hold a few hundred
// thousand buffers of a handful of sizes (a table's row size, the index page
// size), made and freed by the hundred thousand as rows are read, ejected and,
// when the engine stops, let go all at once. From the general heap every
// free merged its chunk with its neighbours, and letting the parked caches go
// took half of reopening a database. Here each size has runs of equal slots:
// a slot comes from, and goes back to, its run's free list, and a run that
// empties goes back to the heap whole (one per size is kept for the next).
#pragma once

#include <cstddef>

namespace znt {

class TZNTBlockPool {
 public:
  // Slots are whole multiples of this many bytes, each aligned to it.
  static constexpr size_t kGrain = 64;
  // Larger allocations come from the general heap.
  static constexpr size_t kLargestSlot = 16384;

  // `size` bytes, aligned to kGrain when pooled; throws std::bad_alloc.
  static void* Allocate(size_t size);
  // Gives back what Allocate(size) gave.
  static void Free(void* p, size_t size) noexcept;

  // The runs held now, for tests.
  static size_t RunsHeld() noexcept;
};

}  // namespace znt
