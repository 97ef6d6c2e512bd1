#include "storage/zntbuffertable.h"

#include <cassert>

#include "storage/zntstoremgr.h"

namespace znt {

namespace {

constexpr size_t kMinCapacity = 16;

}  // namespace

TZNTBufferTable& TZNTBufferTable::operator=(TZNTBufferTable&& other) noexcept {
  if (this != &other) {
    clear();
    swap(other);
  }
  return *this;
}

TZNTBufferTable::~TZNTBufferTable() = default;

bool TZNTBufferTable::Insert(uint32_t n, std::unique_ptr<TZNTTableFileBuffer>& buffer) {
  assert(n != 0 && buffer != nullptr);
  // At most half the slots filled: a probe for a number not cached then ends
  // after about two slots.
  if ((size_ + 1) * 2 > Capacity()) Rehash(Capacity() == 0 ? kMinCapacity : Capacity() * 2);
  size_t i = Home(n);
  for (; slots_[i].first != 0; i = (i + 1) & mask_)
    if (slots_[i].first == n) return false;
  slots_[i].first = n;
  slots_[i].second = std::move(buffer);
  ++size_;
  return true;
}

std::unique_ptr<TZNTTableFileBuffer> TZNTBufferTable::Take(uint32_t n) noexcept {
  if (size_ == 0) return nullptr;
  size_t i = Home(n);
  for (; slots_[i].first != n; i = (i + 1) & mask_)
    if (slots_[i].first == 0) return nullptr;
  std::unique_ptr<TZNTTableFileBuffer> out = std::move(slots_[i].second);
  slots_[i].first = 0;
  --size_;
  // Backward shift: each later slot of the run moves into the hole when the
  // hole lies between its home and where it sits, so that no probe meets an
  // empty slot before its number, and no tombstones pile up.
  for (size_t hole = i, j = (i + 1) & mask_; slots_[j].first != 0; j = (j + 1) & mask_) {
    const size_t from_home = (j - Home(slots_[j].first)) & mask_;
    const size_t from_hole = (j - hole) & mask_;
    if (from_home >= from_hole) {
      slots_[hole] = std::move(slots_[j]);
      slots_[j].first = 0;
      hole = j;
    }
  }
  return out;
}

void TZNTBufferTable::clear() noexcept {
  slots_.reset();
  mask_ = 0;
  shift_ = 64;
  size_ = 0;
}

void TZNTBufferTable::swap(TZNTBufferTable& other) noexcept {
  std::swap(slots_, other.slots_);
  std::swap(mask_, other.mask_);
  std::swap(shift_, other.shift_);
  std::swap(size_, other.size_);
}

void TZNTBufferTable::Rehash(size_t capacity) {
  unsigned bits = 0;
  while ((size_t{1} << bits) < capacity) ++bits;
  // Allocated before anything moves, so that running out of memory leaves
  // the table as it was.
  std::unique_ptr<value_type[]> fresh = std::make_unique<value_type[]>(size_t{1} << bits);
  const size_t old_capacity = Capacity();
  std::unique_ptr<value_type[]> old = std::move(slots_);
  slots_ = std::move(fresh);
  mask_ = (size_t{1} << bits) - 1;
  shift_ = 64 - bits;
  for (size_t k = 0; k < old_capacity; ++k) {
    if (old[k].first == 0) continue;
    size_t i = Home(old[k].first);
    while (slots_[i].first != 0) i = (i + 1) & mask_;
    slots_[i] = std::move(old[k]);
  }
}

}  // namespace znt
