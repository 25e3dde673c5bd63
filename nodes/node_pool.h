// Storage of the tree's nodes: every node (any class derived from TNod) is allocated here, through TNod's
// class operator new and delete.
//
// A configuration of a hundred thousand nodes is made in one go when it loads; the general heap would cost
// a search and a first-touch page fault per node. The pool hands out blocks of a few size classes (16-byte
// steps up to 1 KiB) from 2 MiB chunks (one huge page each where the kernel offers them) mapped and
// touched in one call, and keeps freed blocks in a list per size class for the next nodes of that size,
// oldest first; larger objects and sanitizer builds (which must see every block) use the general heap.
// Chunks are never given back: freed nodes' blocks serve the next nodes.
//
// Contract: NodPoolFree is given the size NodPoolAlloc was asked for (sized delete passes it); the
// functions may be called from any thread.
//
// Example: nothing to call by hand; `TNod::Create` allocates through `new T()` and `Destroy` frees.
#pragma once

#include <cstddef>
#include <cstdint>

void* NodPoolAlloc(std::size_t size);
void NodPoolFree(void* block, std::size_t size);

// Asks the processor to fetch the lines of a block (nothing for nullptr) that the caller will write soon:
// a walk over nodes or a run of allocations names the next block before it works on the one at hand, so
// that the two overlap instead of waiting for memory block after block.
inline void NodPoolPrefetch(const void* block, std::size_t bytes) {
  if (block == nullptr) return;
  constexpr std::size_t kLine = 64;
  const auto* p = static_cast<const char*>(block);
  for (std::size_t at = 0; at < bytes; at += kLine) __builtin_prefetch(p + at, 1);
}

// Bytes mapped for nodes so far and bytes held in the free lists (statistics and tests).
struct TNodPoolStats {
  uint64_t MappedBytes = 0;
  uint64_t FreeBytes = 0;
};
TNodPoolStats NodPoolStats();
