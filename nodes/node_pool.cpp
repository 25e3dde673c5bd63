#include "nodes/node_pool.h"

#include <sys/mman.h>

#include <mutex>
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
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

struct TFreeBlock {
  TFreeBlock* Next;
};

struct TPool {
  std::mutex Lock;
  TFreeBlock* Free[kClasses] = {};
  uint8_t* Bump = nullptr;
  std::size_t BumpLeft = 0;
  TNodPoolStats Stats;

  void NewChunk() {
    // Populated at once: one call instead of a page fault per 4 KiB as the nodes fill it.
    void* chunk =
        mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (chunk == MAP_FAILED) throw std::bad_alloc();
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
  std::lock_guard<std::mutex> guard(pool.Lock);
  if (TFreeBlock* block = pool.Free[c]) {
    pool.Free[c] = block->Next;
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
  std::lock_guard<std::mutex> guard(pool.Lock);
  auto* free_block = static_cast<TFreeBlock*>(block);
  free_block->Next = pool.Free[c];
  pool.Free[c] = free_block;
  pool.Stats.FreeBytes += c * kGranule;
}

TNodPoolStats NodPoolStats() {
  TPool& pool = Pool();
  std::lock_guard<std::mutex> guard(pool.Lock);
  return pool.Stats;
}
