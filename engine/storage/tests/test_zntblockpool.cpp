#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "storage/zntblockpool.h"

namespace znt {
namespace {

// Slots of several sizes, each filled with its own byte, given back in a
// shuffled order with new ones taken between: no slot overlaps another or
// loses its bytes while held, and the runs go back as they empty.
TEST(BlockPoolTest, SlotsKeepTheirBytesAndEmptyRunsGoBack) {
  const size_t runs_before = TZNTBlockPool::RunsHeld();
  struct THeld {
    uint8_t* p;
    size_t size;
    uint8_t fill;
  };
  std::vector<THeld> held;
  std::mt19937 random(7);
  const size_t sizes[] = {1, 64, 65, 300, 4160, 16384, 16385, 70000};
  auto take = [&](size_t size) {
    auto* p = static_cast<uint8_t*>(TZNTBlockPool::Allocate(size));
    if (size <= TZNTBlockPool::kLargestSlot) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % TZNTBlockPool::kGrain, 0u);
    }
    const auto fill = static_cast<uint8_t>(held.size() * 37 + 1);
    std::memset(p, fill, size);
    held.push_back({p, size, fill});
  };
  auto intact = [](const THeld& h) {
    return std::all_of(h.p, h.p + h.size, [&](uint8_t b) { return b == h.fill; });
  };
  for (int i = 0; i < 3000; ++i) take(sizes[i % std::size(sizes)]);
  EXPECT_GT(TZNTBlockPool::RunsHeld(), runs_before);
  std::shuffle(held.begin(), held.end(), random);
  for (int round = 0; round < 3; ++round) {
    // Half go back, then as many come again.
    for (size_t k = 0; k < held.size() / 2; ++k) {
      ASSERT_TRUE(intact(held.back())) << held.back().size;
      TZNTBlockPool::Free(held.back().p, held.back().size);
      held.pop_back();
    }
    for (int i = 0; i < 1500; ++i) take(sizes[(i * 5) % std::size(sizes)]);
    std::shuffle(held.begin(), held.end(), random);
  }
  for (const THeld& h : held) {
    ASSERT_TRUE(intact(h)) << h.size;
    TZNTBlockPool::Free(h.p, h.size);
  }
  // One empty run per pooled size may stay for the next buffer of that size.
  EXPECT_LE(TZNTBlockPool::RunsHeld(), runs_before + 6);
}

}  // namespace
}  // namespace znt
