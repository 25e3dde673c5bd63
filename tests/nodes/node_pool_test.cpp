// The node pool: the blocks of freed nodes serve the next nodes of the same size (a tree freed and made
// again maps no new memory), blocks are aligned and distinct for every size, and large objects pass through.
#include "nodes/node_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "nodes/variables.h"
#include "testing/tree.h"

namespace {

bool PoolActive() {
  void* probe = NodPoolAlloc(64);
  NodPoolFree(probe, 64);
  return NodPoolStats().MappedBytes > 0;
}

TNod* MakeFolderOfVariables(int count) {
  const TNodClass* kinds[] = {&ClassTNodVarBoolean, &ClassTNodVarLong, &ClassTNodVarDouble,
                              &ClassTNodVarString,  &ClassTNodVarBLOB, &ClassTNodFolder};
  TNod* top = TNod::Create(ClassTNodFolder, "Top", nullptr);
  for (int i = 0; i < count; ++i) {
    TNod::Create(*kinds[i % 6], "V" + std::to_string(i), top);
  }
  return top;
}

TEST(NodePool, AFreedTreeMadeAgainMapsNoNewMemory) {
  if (!PoolActive()) GTEST_SKIP() << "sanitizer build: nodes use the general heap";
  MakeFolderOfVariables(20000)->Destroy();
  const TNodPoolStats after_first = NodPoolStats();
  EXPECT_GT(after_first.FreeBytes, 0u);
  for (int round = 0; round < 3; ++round) MakeFolderOfVariables(20000)->Destroy();
  const TNodPoolStats after_more = NodPoolStats();
  EXPECT_EQ(after_more.MappedBytes, after_first.MappedBytes);
  EXPECT_EQ(after_more.FreeBytes, after_first.FreeBytes);
}

TEST(NodePool, BlocksAreAlignedDistinctAndWritableForEverySize) {
  // Sizes across every class, the largest pooled size and sizes that go to the general heap.
  std::vector<std::pair<void*, std::size_t>> blocks;
  for (std::size_t size = 1; size <= 1100; size += 7) {
    for (int copy = 0; copy < 3; ++copy) {
      void* block = NodPoolAlloc(size);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << size;
      std::memset(block, static_cast<int>(blocks.size() % 251 + 1), size);
      blocks.emplace_back(block, size);
    }
  }
  std::set<void*> distinct;
  for (auto& [block, size] : blocks) distinct.insert(block);
  EXPECT_EQ(distinct.size(), blocks.size());
  // Each block still holds its own bytes after all were written: none overlaps another.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto* bytes = static_cast<const uint8_t*>(blocks[i].first);
    const auto mark = static_cast<uint8_t>(i % 251 + 1);
    EXPECT_EQ(bytes[0], mark);
    EXPECT_EQ(bytes[blocks[i].second - 1], mark);
  }
  for (auto& [block, size] : blocks) NodPoolFree(block, size);
  NodPoolFree(nullptr, 16);
}

}  // namespace
