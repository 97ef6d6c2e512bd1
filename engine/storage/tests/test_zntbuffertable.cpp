// The cache's table of buffers by block number: what it files, finds and
// gives back must match a plain map through any mix of filing and taking,
// the hard case being a buffer taken from the middle of a run of slots that
// others probed past.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "storage/zntbuffertable.h"
#include "storage/zntstoremgr.h"

namespace znt {
namespace {

std::unique_ptr<TZNTTableFileBuffer> BufferFor(uint32_t n) {
  std::unique_ptr<TZNTTableFileBuffer> b = TZNTTableFileBuffer::Make<TZNTTableFileBuffer>(8);
  b->Bytes()[0] = static_cast<uint8_t>(n);
  return b;
}

// Everything the reference holds is found as the same buffer, every number
// asked (and its neighbour) is found exactly when the reference has it, and
// the table holds nothing else.
void ExpectSame(const TZNTBufferTable& table, const std::map<uint32_t, TZNTTableFileBuffer*>& ref,
                const std::vector<uint32_t>& asked) {
  ASSERT_EQ(table.size(), ref.size());
  for (uint32_t a : asked) {
    for (uint32_t n : {a, a + 1}) {
      const auto it = ref.find(n);
      ASSERT_EQ(table.Find(n), it == ref.end() ? nullptr : it->second) << "block " << n;
    }
  }
  size_t walked = 0;
  for (const auto& [number, buffer] : table) {
    ++walked;
    ASSERT_EQ(ref.at(number), buffer.get());
  }
  EXPECT_EQ(walked, ref.size());
}

TEST(BufferTableTest, FilesFindsAndTakesAsAMapDoes) {
  // Dense runs (a scan's neighbours), sparse strides (one account's rows)
  // and random numbers, each filed and taken in a random order; at these
  // sizes the table grows several times and its runs wrap round the end.
  struct TCase {
    const char* name;
    uint32_t count, stride, highest;
  };
  for (const TCase& c : {TCase{"dense", 3000, 1, 3000}, TCase{"stride 20", 2000, 20, 40000},
                         TCase{"power-of-two stride", 1500, 1024, 1536000},
                         TCase{"random", 2500, 0, 100000}}) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(7);
    std::vector<uint32_t> numbers;
    for (uint32_t k = 0; k < c.count; ++k)
      numbers.push_back(c.stride != 0 ? 1 + k * c.stride : 1 + random() % c.highest);
    TZNTBufferTable table;
    std::map<uint32_t, TZNTTableFileBuffer*> ref;
    for (uint32_t n : numbers) {
      std::unique_ptr<TZNTTableFileBuffer> b = BufferFor(n);
      TZNTTableFileBuffer* raw = b.get();
      const bool fresh = ref.emplace(n, raw).second;
      ASSERT_EQ(table.Insert(n, b), fresh);
      // Refused: the buffer stays the caller's.
      EXPECT_EQ(b == nullptr, fresh);
    }
    ExpectSame(table, ref, numbers);
    // Take every other one in a shuffled order, checking as we go, then file
    // some again.
    std::shuffle(numbers.begin(), numbers.end(), random);
    for (size_t k = 0; k < numbers.size(); k += 2) {
      const uint32_t n = numbers[k];
      std::unique_ptr<TZNTTableFileBuffer> taken = table.Take(n);
      const auto it = ref.find(n);
      ASSERT_EQ(taken.get(), it == ref.end() ? nullptr : it->second);
      if (it != ref.end()) ref.erase(it);
      if (k % 64 == 0) ExpectSame(table, ref, numbers);
    }
    ExpectSame(table, ref, numbers);
    for (size_t k = 0; k < numbers.size(); k += 4) {
      std::unique_ptr<TZNTTableFileBuffer> b = BufferFor(numbers[k]);
      TZNTTableFileBuffer* raw = b.get();
      ASSERT_EQ(table.Insert(numbers[k], b), ref.emplace(numbers[k], raw).second);
    }
    ExpectSame(table, ref, numbers);

    TZNTBufferTable moved(std::move(table));
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.Find(numbers[0]), nullptr);
    ExpectSame(moved, ref, numbers);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.Find(numbers[0]), nullptr);
    EXPECT_EQ(moved.begin(), moved.end());
  }
}

TEST(BufferTableTest, TakingANumberNotFiledChangesNothing) {
  TZNTBufferTable table;
  EXPECT_EQ(table.Take(5), nullptr);
  std::unique_ptr<TZNTTableFileBuffer> b = BufferFor(5);
  ASSERT_TRUE(table.Insert(5, b));
  EXPECT_EQ(table.Take(6), nullptr);
  EXPECT_EQ(table.size(), 1u);
  EXPECT_NE(table.Find(5), nullptr);
}

}  // namespace
}  // namespace znt
