// TZNTBitmap: a set of row numbers of one table, one bit per row number, as
// filters and cursors keep the rows they admit. Dense: the bits of rows 0 to
// Size() - 1 in 64-bit words, so set operations and counting work a word at
// a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace znt {

// Invariants (CheckInvariants): no bit at or above Size() is set; the
// cached count, when valid, equals the number of set bits.
class TZNTBitmap {
 public:
  // Row number 0 is never a row: "no row" for Next and Prior.
  static constexpr uint32_t kNone = 0;

  TZNTBitmap() = default;
  // An empty set for row numbers below `size`.
  explicit TZNTBitmap(uint32_t size) { Resize(size); }

  // The row numbers the set can hold: 0 to Size() - 1.
  uint32_t Size() const noexcept { return size_; }
  // Grows or shrinks the set to `size` row numbers; new ones are not set,
  // ones cut off are dropped.
  void Resize(uint32_t size);

  bool Test(uint32_t row) const noexcept {
    return row < size_ && (words_[row >> 6] >> (row & 63) & 1u) != 0;
  }
  // Adds or removes `row` (never 0), growing the set to hold it when adding.
  void Set(uint32_t row);
  void Clear(uint32_t row) noexcept;
  // Adds every row number from `first` to `last` (inclusive, within Size).
  void SetRange(uint32_t first, uint32_t last);
  // Removes every row.
  void ClearAll() noexcept;

  // Set rows.
  uint32_t Count() const noexcept;
  bool Empty() const noexcept { return Count() == 0; }
  // The first set row after `row` (from the start when `row` is kNone), or
  // kNone; the last set row before `row` (from the end for kNone), or kNone.
  uint32_t Next(uint32_t row) const noexcept;
  uint32_t Prior(uint32_t row) const noexcept;
  uint32_t First() const noexcept { return Next(kNone); }
  uint32_t Last() const noexcept { return Prior(kNone); }
  // The number of consecutive set rows starting at `row` in the direction of
  // travel, counting `row` itself (0 when it is not set), at most `limit`.
  uint32_t RunLength(uint32_t row, bool forward, uint32_t limit) const noexcept;

  // Set operations with another set of rows of the same table; a smaller
  // `other` counts as not holding the rows beyond its size.
  void And(const TZNTBitmap& other) noexcept;
  void Or(const TZNTBitmap& other);
  void AndNot(const TZNTBitmap& other) noexcept;

  bool operator==(const TZNTBitmap& other) const noexcept;

  void CheckInvariants() const;

 private:
  void Trim() noexcept;

  uint32_t size_ = 0;
  std::vector<uint64_t> words_;
  mutable int64_t count_ = 0;  // -1: not known
};

}  // namespace znt
