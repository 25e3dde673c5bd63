#include "nodes/node_pool.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr std::size_t kGranule = 16;
constexpr std::size_t kMaxPooled = 1024;
constexpr std::size_t kClasses = kMaxPooled / kGranule + 1;
constexpr std::size_t kChunkBytes = std::size_t{2} << 20;  // the size of a transparent huge page

struct TFreeBlock {
  TFreeBlock* Next;
};

// Holds the pool's lock (a flag) while it lives. The lock is held for a few instructions (a list pop or a
// bump), almost always by the scheduler's thread alone; a load takes it once per node, where a mutex's
// lock and unlock cost more than the allocation itself. Another thread waits by spinning.
class TPoolHold {
 public:
  explicit TPoolHold(std::atomic_flag& lock) : lock_(lock) {
    while (lock_.test_and_set(std::memory_order_acquire)) {
      while (lock_.test(std::memory_order_relaxed)) {
      }
    }
  }
  ~TPoolHold() { lock_.clear(std::memory_order_release); }
  TPoolHold(const TPoolHold&) = delete;
  TPoolHold& operator=(const TPoolHold&) = delete;

 private:
  std::atomic_flag& lock_;
};

struct TPool {
  std::atomic_flag Lock;
  // Freed blocks per size class, served first in, first out: a tree is freed in the order it was made
  // (children before their parent, first child first), so a tree made again gets its blocks back in
  // about the order of their addresses, which the processor reads ahead, rather than backwards.
  TFreeBlock* Free[kClasses] = {};
  TFreeBlock* FreeTail[kClasses] = {};
  uint8_t* Bump = nullptr;
  std::size_t BumpLeft = 0;
  TNodPoolStats Stats;

  void NewChunk() {
    // Aligned to its size and backed by one huge page where the kernel offers them: the chunk costs one
    // fault (and on a virtual machine one mapping of the host) instead of one per 4 KiB page, which cost
    // more than making the nodes that fill them.
    void* raw = mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kChunkBytes - 1) & ~(kChunkBytes - 1);
    const std::uintptr_t end = start + 2 * kChunkBytes;
    if (aligned > start) munmap(raw, aligned - start);
    if (end > aligned + kChunkBytes)
      munmap(reinterpret_cast<void*>(aligned + kChunkBytes), end - aligned - kChunkBytes);
    void* chunk = reinterpret_cast<void*>(aligned);
    madvise(chunk, kChunkBytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // Populated at once: one call instead of a fault per page as the nodes fill it (a kernel without the
    // call maps the pages as they are first written).
    madvise(chunk, kChunkBytes, MADV_POPULATE_WRITE);
#endif
    Bump = static_cast<uint8_t*>(chunk);
    BumpLeft = kChunkBytes;
    Stats.MappedBytes += kChunkBytes;
  }
};

// Never destroyed: nodes may be freed while the program's statics are torn down.
TPool& Pool() {
  static TPool* pool = new TPool();
  return *pool;
}

std::size_t ClassOf(std::size_t size) {
  return (size + kGranule - 1) / kGranule;
}

}  // namespace

void* NodPoolAlloc(std::size_t size) {
  if (!kPooled || size == 0 || size > kMaxPooled) return ::operator new(size);
  const std::size_t c = ClassOf(size);
  TPool& pool = Pool();
  TPoolHold hold(pool.Lock);
  if (TFreeBlock* block = pool.Free[c]) {
    pool.Free[c] = block->Next;
    if (pool.Free[c] == nullptr) pool.FreeTail[c] = nullptr;
    // The block the next allocation of this size hands out is fetched now, so that making the next node
    // does not wait for its lines.
    NodPoolPrefetch(pool.Free[c], c * kGranule);
    pool.Stats.FreeBytes -= c * kGranule;
    return block;
  }
  const std::size_t bytes = c * kGranule;
  if (pool.BumpLeft < bytes) pool.NewChunk();  // the rest of the old chunk (< 1 KiB) stays unused
  void* block = pool.Bump;
  pool.Bump += bytes;
  pool.BumpLeft -= bytes;
  return block;
}

void NodPoolFree(void* block, std::size_t size) {
  if (block == nullptr) return;
  if (!kPooled || size == 0 || size > kMaxPooled) {
    ::operator delete(block);
    return;
  }
  const std::size_t c = ClassOf(size);
  TPool& pool = Pool();
  TPoolHold hold(pool.Lock);
  auto* free_block = static_cast<TFreeBlock*>(block);
  free_block->Next = nullptr;
  if (pool.FreeTail[c] != nullptr) {
    pool.FreeTail[c]->Next = free_block;
  } else {
    pool.Free[c] = free_block;
  }
  pool.FreeTail[c] = free_block;
  pool.Stats.FreeBytes += c * kGranule;
}

TNodPoolStats NodPoolStats() {
  TPool& pool = Pool();
  TPoolHold hold(pool.Lock);
  return pool.Stats;
}
