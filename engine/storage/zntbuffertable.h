// A table file's cached buffers by block number: an open-addressing table of
// (number, buffer) slots. A cache hit is the hottest path of a query over
// cached rows, and a node-based hash map spends it chasing pointers (bucket,
// node, the next node to see where the bucket ends); here a lookup reads one
// slot, seldom two, and inserting or removing allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

namespace znt {

class TZNTTableFileBuffer;

class TZNTBufferTable {
 public:
  // Block number 0 is never cached (the file's blocks count from 1): it
  // marks an empty slot.
  using value_type = std::pair<uint32_t, std::unique_ptr<TZNTTableFileBuffer>>;

  template <class Slot>
  class TIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<Slot>;
    using difference_type = std::ptrdiff_t;
    using pointer = Slot*;
    using reference = Slot&;
    TIterator(Slot* at, Slot* end) noexcept : at_(at), end_(end) { Skip(); }
    Slot& operator*() const noexcept { return *at_; }
    Slot* operator->() const noexcept { return at_; }
    TIterator& operator++() noexcept {
      ++at_;
      Skip();
      return *this;
    }
    TIterator operator++(int) noexcept {
      TIterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const TIterator& o) const noexcept { return at_ == o.at_; }
    bool operator!=(const TIterator& o) const noexcept { return at_ != o.at_; }

   private:
    void Skip() noexcept {
      while (at_ != end_ && at_->first == 0) ++at_;
    }
    Slot* at_;
    Slot* end_;
  };
  using iterator = TIterator<value_type>;
  using const_iterator = TIterator<const value_type>;

  TZNTBufferTable() noexcept = default;
  TZNTBufferTable(TZNTBufferTable&& other) noexcept { swap(other); }
  TZNTBufferTable& operator=(TZNTBufferTable&& other) noexcept;
  TZNTBufferTable(const TZNTBufferTable&) = delete;
  TZNTBufferTable& operator=(const TZNTBufferTable&) = delete;
  ~TZNTBufferTable();

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // The buffer of block `n`, or null.
  TZNTTableFileBuffer* Find(uint32_t n) const noexcept {
    if (size_ == 0) return nullptr;
    for (size_t i = Home(n);; i = (i + 1) & mask_) {
      const value_type& s = slots_[i];
      if (s.first == n) return s.second.get();
      if (s.first == 0) return nullptr;
    }
  }
  // Files `buffer` under `n`; false (and `buffer` untouched) when `n` has
  // one already.
  bool Insert(uint32_t n, std::unique_ptr<TZNTTableFileBuffer>& buffer);
  // Takes block `n`'s buffer out of the table; null when it has none.
  std::unique_ptr<TZNTTableFileBuffer> Take(uint32_t n) noexcept;
  // Destroys every buffer and lets the slots go.
  void clear() noexcept;
  void swap(TZNTBufferTable& other) noexcept;

  // Every filed buffer, in no particular order. Nothing may be filed or
  // taken while iterating.
  iterator begin() noexcept { return {slots_.get(), slots_.get() + Capacity()}; }
  iterator end() noexcept { return {slots_.get() + Capacity(), slots_.get() + Capacity()}; }
  const_iterator begin() const noexcept { return {slots_.get(), slots_.get() + Capacity()}; }
  const_iterator end() const noexcept {
    return {slots_.get() + Capacity(), slots_.get() + Capacity()};
  }

 private:
  size_t Capacity() const noexcept { return slots_ ? mask_ + 1 : 0; }
  // Fibonacci hashing: neighbouring numbers land far apart, so that a run
  // of cached neighbours never makes one long probe for the numbers that
  // fold onto it.
  size_t Home(uint32_t n) const noexcept {
    return static_cast<size_t>((static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void Rehash(size_t capacity);

  std::unique_ptr<value_type[]> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 64;
  size_t size_ = 0;
};

}  // namespace znt
