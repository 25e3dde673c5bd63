/*
 * Exercises the allocation hooks reached through KernelHooks, the block and byte counters they
 * keep, the injected allocation failures and the reserved and idle hooks. The counters, the hook
 * table and the pending failures are shared by the whole process, so the tests compare against
 * counts read at their start and free the blocks they obtain. A test that arms failures has to use
 * them up or cancel them, and one that replaces a hook has to put the default back, or later tests
 * would run under changed conditions.
 */
#include "kernel/hooks.h"

#include <gtest/gtest.h>

#include <cstring>

// A multiple of 16 stays as it is and another size grows by 16, so 1 gives 17 and 33 gives 49
// rather than the next multiple. Results stop at 2147483647, the largest signed 32-bit value.
TEST(Hooks, ReserveSizeRoundsUpToSixteenAndCaps) {
  struct Case {
    uint32_t N, Expected;
  } cases[] = {{0, 0},
               {1, 17},
               {15, 31},
               {16, 16},
               {17, 33},
               {32, 32},
               {33, 49},
               {2147483646, 2147483647},
               {2147483647, 2147483647},
               {4000000000u, 2147483647},
               {0xFFFFFFFFu, 2147483647}};
  for (const Case& c : cases) {
    EXPECT_EQ(KernelHooks.MemRoundSizeHook(c.N), c.Expected) << c.N;
  }
}

TEST(Hooks, AllocateAndReleaseKeepTheCounters) {
  const int32_t blocks = MemBlockCount();
  const int32_t bytes = MemByteCount();
  void* block = KernelHooks.MemAllocHook(10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(MemBlockCount(), blocks + 1);
  // The byte counter follows the size asked for, 10, and not a rounded size.
  EXPECT_EQ(MemByteCount(), bytes + 10);
  EXPECT_EQ(KernelHooks.MemSizeHook(block), 10u);
  // Zero-filled, and one more byte than asked is usable.
  const unsigned char* p = static_cast<const unsigned char*>(block);
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(p[i], 0) << i;
  EXPECT_TRUE(KernelHooks.MemFreeHook(block));
  EXPECT_EQ(MemBlockCount(), blocks);
  EXPECT_EQ(MemByteCount(), bytes);
}

TEST(Hooks, NilBlockAndZeroSize) {
  EXPECT_FALSE(KernelHooks.MemFreeHook(nullptr));
  EXPECT_EQ(KernelHooks.MemSizeHook(nullptr), 0u);
  // A request for zero bytes still yields a real block that must be freed, unlike the null block
  // above.
  void* empty = KernelHooks.MemAllocHook(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(KernelHooks.MemSizeHook(empty), 0u);
  EXPECT_TRUE(KernelHooks.MemFreeHook(empty));
}

TEST(Hooks, InjectedFailuresSkipThenFail) {
  const int32_t blocks = MemBlockCount();
  // Lets one allocation through, then fails two: the four calls below succeed, fail, fail and
  // succeed.
  FailAllocations(2, 1);
  void* first = KernelHooks.MemAllocHook(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(KernelHooks.MemAllocHook(8), nullptr);
  EXPECT_EQ(KernelHooks.MemAllocHook(8), nullptr);
  void* after = KernelHooks.MemAllocHook(8);
  EXPECT_NE(after, nullptr);
  EXPECT_EQ(MemBlockCount(), blocks + 2);  // failed allocations count nothing
  KernelHooks.MemFreeHook(first);
  KernelHooks.MemFreeHook(after);
  FailAllocations(1);
  FailAllocations(0);  // cancels
  void* ok = KernelHooks.MemAllocHook(1);
  EXPECT_NE(ok, nullptr);
  KernelHooks.MemFreeHook(ok);
}

TEST(Hooks, StatusReportsTheCountersAndKeepsOtherFields) {
  void* block = KernelHooks.MemAllocHook(100);
  // The fields get distinct values first, so that untouched ones can be told from the overhead,
  // which must drop from 5 to 0.
  THeapStatus status;
  status.TotalCommitted = 7;
  status.TotalAllocated = 8;
  status.TotalFree = 9;
  status.Overhead = 5;
  KernelHooks.MemStatusHook(status);
  EXPECT_EQ(status.TotalAddrSpace, 2000000000u);
  EXPECT_EQ(status.FreeBig, static_cast<uint32_t>(MemBlockCount()));
  EXPECT_EQ(status.Unused, static_cast<uint32_t>(MemByteCount()));
  EXPECT_EQ(status.Overhead, 0u);
  EXPECT_EQ(status.TotalCommitted, 7u);
  EXPECT_EQ(status.TotalAllocated, 8u);
  EXPECT_EQ(status.TotalFree, 9u);
  KernelHooks.MemFreeHook(block);
}

TEST(Hooks, ReservedHooksAndIdle) {
  EXPECT_FALSE(KernelHooks.Reserved5());
  EXPECT_FALSE(KernelHooks.Reserved6());
  EXPECT_TRUE(KernelHooks.Reserved7());
  // Starting from 99 shows that the hook writes zero even though it returns false.
  uint32_t value = 99;
  EXPECT_FALSE(KernelHooks.Reserved8(value));
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(IdleHook.IsEmpty());
  IdleHook();  // an empty hook does nothing
}

namespace {
int HookCalls = 0;
void* CountingAlloc(uint32_t n) {
  ++HookCalls;
  return DefaultMemAlloc(n);
}
}  // namespace

TEST(Hooks, AnUnclearedBlockKeepsTheCountersAndFallsBackToAnInstalledHook) {
  const int32_t blocks = MemBlockCount();
  const int32_t bytes = MemByteCount();
  void* block = MemAllocUncleared(40);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(MemBlockCount(), blocks + 1);
  EXPECT_EQ(MemByteCount(), bytes + 40);
  EXPECT_EQ(KernelHooks.MemSizeHook(block), 40u);
  EXPECT_EQ(static_cast<const unsigned char*>(block)[40], 0);  // the byte past the size is still cleared
  EXPECT_TRUE(KernelHooks.MemFreeHook(block));
  EXPECT_EQ(MemBlockCount(), blocks);
  EXPECT_EQ(MemByteCount(), bytes);

  // The uncleared path obeys injected failures too; this call uses up the only one.
  FailAllocations(1);
  EXPECT_EQ(MemAllocUncleared(8), nullptr);

  // Another allocation hook installed: it is asked, and its block is cleared.
  KernelHooks.MemAllocHook = &CountingAlloc;
  HookCalls = 0;
  void* other = MemAllocUncleared(16);
  // Put back before the assertion, because a failing ASSERT leaves the test at once and would keep
  // CountingAlloc installed.
  KernelHooks.MemAllocHook = DefaultKernelHooks().MemAllocHook;
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(HookCalls, 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(static_cast<const unsigned char*>(other)[i], 0) << i;
  KernelHooks.MemFreeHook(other);
}
