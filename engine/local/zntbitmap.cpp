/*
 * Keeps a set of row numbers as one bit per row in a vector of 64-bit words, so set operations,
 * counting and searching work a word at a time. Size marks which rows are valid, and Trim keeps
 * every bit at or above it clear after a resize. A mutable count is cached: Set and Clear keep it
 * exact while it is known, and bulk changes mark it unknown (-1) so Count recomputes it by
 * popcount. Next and Prior mask the word they start in, then scan whole words.
 */
#include "local/zntbitmap.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace znt {

namespace {

// Rounds up to whole words: 65 rows need 2 words, 64 need 1, and 0 need none.
size_t WordsFor(uint32_t size) { return (static_cast<size_t>(size) + 63) / 64; }

}  // namespace

void TZNTBitmap::Resize(uint32_t size) {
  size_ = size;
  words_.resize(WordsFor(size), 0);
  // Shrinking can leave old upper bits in the last word that is kept, so they are cleared and the
  // count is recomputed later.
  Trim();
  count_ = -1;
}

void TZNTBitmap::Trim() noexcept {
  // Keeps only the low size_ % 64 bits of the last word: for size 70 the mask is (1 << 6) - 1,
  // which leaves rows 64 to 69.
  if (size_ % 64 != 0 && !words_.empty()) words_.back() &= (uint64_t{1} << (size_ % 64)) - 1;
}

void TZNTBitmap::Set(uint32_t row) {
  if (row >= size_) Resize(row + 1);
  uint64_t& w = words_[row >> 6];
  const uint64_t bit = uint64_t{1} << (row & 63);
  // The count moves only when the bit was clear, and an unknown count stays unknown.
  if ((w & bit) == 0 && count_ >= 0) ++count_;
  w |= bit;
}

void TZNTBitmap::Clear(uint32_t row) noexcept {
  if (row >= size_) return;
  uint64_t& w = words_[row >> 6];
  const uint64_t bit = uint64_t{1} << (row & 63);
  if ((w & bit) != 0 && count_ > 0) --count_;
  w &= ~bit;
}

void TZNTBitmap::SetRange(uint32_t first, uint32_t last) {
  if (last >= size_) last = size_ == 0 ? 0 : size_ - 1;
  if (size_ == 0 || first > last) return;
  for (uint32_t r = first; r <= last;) {
    // A whole word is filled only when r starts a word and 64 rows remain: for 60 to 200, rows
    // 60–63 go singly, 64–191 as two words, then 192–200 singly.
    if ((r & 63) == 0 && last - r >= 63) {
      words_[r >> 6] = ~uint64_t{0};
      r += 64;
    } else {
      words_[r >> 6] |= uint64_t{1} << (r & 63);
      ++r;
    }
  }
  count_ = -1;
}

void TZNTBitmap::ClearAll() noexcept {
  for (uint64_t& w : words_) w = 0;
  count_ = 0;
}

uint32_t TZNTBitmap::Count() const noexcept {
  if (count_ < 0) {
    int64_t n = 0;
    for (uint64_t w : words_) n += std::popcount(w);
    count_ = n;
  }
  return static_cast<uint32_t>(count_);
}

uint32_t TZNTBitmap::Next(uint32_t row) const noexcept {
  // Row number 0 is no row: the search starts at 1 at the latest.
  const uint32_t from = row + 1;
  if (from >= size_) return kNone;
  size_t i = from >> 6;
  // Drops the bits below `from` in its starting word.
  uint64_t w = words_[i] & (~uint64_t{0} << (from & 63));
  while (true) {
    if (w != 0) return static_cast<uint32_t>(i * 64 + std::countr_zero(w));
    if (++i >= words_.size()) return kNone;
    w = words_[i];
  }
}

uint32_t TZNTBitmap::Prior(uint32_t row) const noexcept {
  if (size_ == 0) return kNone;
  // Both kNone and a row past the end start the search at the last row.
  const uint32_t from = row == kNone || row > size_ ? size_ - 1 : row - 1;
  size_t i = from >> 6;
  const unsigned shift = 63 - (from & 63);
  // Keeps the bits at and below `from`: for from = 70, shift is 57, leaving bits 0 to 6 of word 1.
  uint64_t w = words_[i] & (~uint64_t{0} >> shift);
  while (true) {
    // Bit 0 is never set, so finding it still answers kNone.
    if (w != 0) return static_cast<uint32_t>(i * 64 + 63 - std::countl_zero(w));
    if (i == 0) return kNone;
    w = words_[--i];
  }
}

uint32_t TZNTBitmap::RunLength(uint32_t row, bool forward, uint32_t limit) const noexcept {
  uint32_t n = 0;
  while (n < limit && row != kNone && Test(row)) {
    ++n;
    if (forward) {
      if (row + 1 >= size_) break;
      ++row;
    } else {
      // Going back stops before row 0.
      if (row <= 1) break;
      --row;
    }
  }
  return n;
}

void TZNTBitmap::And(const TZNTBitmap& other) noexcept {
  // Words beyond other's length are cleared, because the smaller set holds none of those rows.
  for (size_t i = 0; i < words_.size(); ++i) words_[i] &= i < other.words_.size() ? other.words_[i] : 0;
  count_ = -1;
}

void TZNTBitmap::Or(const TZNTBitmap& other) {
  // Growing first gives every word of other a place here.
  if (other.size_ > size_) Resize(other.size_);
  for (size_t i = 0; i < other.words_.size(); ++i) words_[i] |= other.words_[i];
  count_ = -1;
}

void TZNTBitmap::AndNot(const TZNTBitmap& other) noexcept {
  const size_t n = std::min(words_.size(), other.words_.size());
  for (size_t i = 0; i < n; ++i) words_[i] &= ~other.words_[i];
  count_ = -1;
}

bool TZNTBitmap::operator==(const TZNTBitmap& other) const noexcept {
  // Missing words count as zero, so sets of different sizes that hold the same rows compare equal.
  const size_t n = std::max(words_.size(), other.words_.size());
  for (size_t i = 0; i < n; ++i) {
    const uint64_t a = i < words_.size() ? words_[i] : 0;
    const uint64_t b = i < other.words_.size() ? other.words_[i] : 0;
    if (a != b) return false;
  }
  return true;
}

void TZNTBitmap::CheckInvariants() const {
#ifndef NDEBUG
  assert(words_.size() == WordsFor(size_));
  if (size_ % 64 != 0 && !words_.empty())
    assert((words_.back() >> (size_ % 64)) == 0 && "no bit beyond the size");
  if (count_ >= 0) {
    int64_t n = 0;
    for (uint64_t w : words_) n += std::popcount(w);
    assert(n == count_ && "the cached count is exact");
  }
#endif
}

}  // namespace znt
