#include "kernel/hooks.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace {

// Each block carries its requested size in a header in front of the usable bytes; the header is 16 bytes so
// that the usable part keeps the C heap's alignment.
constexpr size_t kHeader = 16;

uint32_t BlockCount = 0;  // kept unsigned so that wrapping is defined; read as signed
uint32_t ByteCount = 0;
int FailSkip = 0;
int FailCount = 0;

// Buffers are created and freed per request and frame: with the C heap's default trim threshold a page
// buffer's free hands the top of the heap back to the system and the next request faults it in again. The
// heap keeps up to a few megabytes instead, and blocks below 4 MB stay on the heap.
bool TuneHeap() {
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  return true;
}

bool ReservedFalse() {
  return false;
}
bool ReservedTrue() {
  return true;
}
bool ReservedValue(uint32_t& value) {
  value = 0;
  return false;
}

constexpr TKernelHooks kPcHooks = {DefaultMemAlloc,     DefaultMemFree,   DefaultMemSize,
                                   DefaultMemRoundSize, DefaultMemStatus, ReservedFalse,
                                   ReservedFalse,       ReservedTrue,     ReservedValue};

}  // namespace

TKernelHooks KernelHooks = kPcHooks;
TIdleHook IdleHook;

const TKernelHooks& DefaultKernelHooks() {
  return kPcHooks;
}

namespace {

// The PC allocation, cleared or not. n + 1 bytes are reserved so that a block always has a byte past its
// size; an uncleared block still gets that byte cleared.
void* AllocateBlock(uint32_t n, bool clear) {
  if (FailCount > 0) {
    if (FailSkip > 0) {
      --FailSkip;
    } else {
      --FailCount;
      return nullptr;
    }
  }
  static const bool tuned = TuneHeap();
  (void)tuned;
  const size_t total = kHeader + static_cast<size_t>(n) + 1;
  void* raw = clear ? std::calloc(1, total) : std::malloc(total);
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &n, sizeof n);
  if (!clear) static_cast<char*>(raw)[total - 1] = 0;
  ++BlockCount;
  ByteCount += n;
  return static_cast<char*>(raw) + kHeader;
}

}  // namespace

void* DefaultMemAlloc(uint32_t n) {
  return AllocateBlock(n, true);
}

void* MemAllocUncleared(uint32_t n) {
  if (KernelHooks.MemAllocHook != &DefaultMemAlloc) return KernelHooks.MemAllocHook(n);
  return AllocateBlock(n, false);
}

bool DefaultMemFree(void* block) {
  if (block == nullptr) return false;
  char* raw = static_cast<char*>(block) - kHeader;
  uint32_t n;
  std::memcpy(&n, raw, sizeof n);
  std::free(raw);
  if (static_cast<int32_t>(BlockCount) > 0) --BlockCount;
  ByteCount -= n;
  return true;
}

uint32_t DefaultMemSize(const void* block) {
  if (block == nullptr) return 0;
  uint32_t n;
  std::memcpy(&n, static_cast<const char*>(block) - kHeader, sizeof n);
  return n;
}

uint32_t DefaultMemRoundSize(uint32_t n) {
  if (n >= kMaxBlockSize) return kMaxBlockSize;
  if (n % 16 == 0) return n;
  // Just below the cap n + 16 would pass it; the result never exceeds the largest block.
  return n <= kMaxBlockSize - 16 ? n + 16 : kMaxBlockSize;
}

void DefaultMemStatus(THeapStatus& status) {
  status.TotalAddrSpace = 2000000000;
  status.TotalUncommitted = 0;
  status.FreeSmall = 0;
  status.FreeBig = BlockCount;
  status.Unused = ByteCount;
  status.Overhead = 0;
  status.HeapErrorCode = 0;
}

int32_t MemBlockCount() {
  return static_cast<int32_t>(BlockCount);
}
int32_t MemByteCount() {
  return static_cast<int32_t>(ByteCount);
}

void FailAllocations(int count, int skip) {
  FailCount = count > 0 ? count : 0;
  FailSkip = skip > 0 ? skip : 0;
}
