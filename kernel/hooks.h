// Kernel hook table: the kernel never asks the operating system for memory itself. Buffers, rings and serial
// ports obtain and release their storage through these procedures, which the kernel binding installs once at
// start. Until then the table holds the PC procedures of this file (malloc based, with the two counters).
#pragma once

#include <cstdint>

#include "kernel/hook.h"

// Figures reported by the memory status hook (the console prints them under the native heap).
struct THeapStatus {
  uint32_t TotalAddrSpace = 0;
  uint32_t TotalUncommitted = 0;
  uint32_t TotalCommitted = 0;
  uint32_t TotalAllocated = 0;
  uint32_t TotalFree = 0;
  uint32_t FreeSmall = 0;
  uint32_t FreeBig = 0;
  uint32_t Unused = 0;
  uint32_t Overhead = 0;
  uint32_t HeapErrorCode = 0;
};

// Largest block size the hooks deal in.
constexpr uint32_t kMaxBlockSize = 2147483647u;

using TMemAllocHook = void* (*)(uint32_t n);           // zero-filled block of n bytes, nullptr on failure
using TMemFreeHook = bool (*)(void* block);            // true when freed; nullptr gives false
using TMemSizeHook = uint32_t (*)(const void* block);  // usable size; 0 for nullptr
using TMemRoundSizeHook = uint32_t (*)(uint32_t n);    // size to reserve for a request of n bytes
using TMemStatusHook = void (*)(THeapStatus& status);
using TReservedHook = bool (*)();
using TReservedValueHook = bool (*)(uint32_t& value);

// The nine hooks, in table order.
struct TKernelHooks {
  TMemAllocHook MemAllocHook;
  TMemFreeHook MemFreeHook;
  TMemSizeHook MemSizeHook;
  TMemRoundSizeHook MemRoundSizeHook;
  TMemStatusHook MemStatusHook;
  TReservedHook Reserved5;
  TReservedHook Reserved6;
  TReservedHook Reserved7;
  TReservedValueHook Reserved8;
};

// The table in use. Filled once by the kernel binding; holds the PC procedures below until then.
extern TKernelHooks KernelHooks;

// The PC procedures (block from the C heap with a size header; the counters below follow every
// successful allocation and release).
const TKernelHooks& DefaultKernelHooks();
void* DefaultMemAlloc(uint32_t n);
bool DefaultMemFree(void* block);
uint32_t DefaultMemSize(const void* block);
uint32_t DefaultMemRoundSize(uint32_t n);
void DefaultMemStatus(THeapStatus& status);

// A block of n bytes whose content is undefined, for storage that is written before it is read (a buffer
// grown by an append). The PC procedure takes it from the C heap without clearing it, with the same header,
// counters and injected failures as DefaultMemAlloc, so MemFreeHook releases it. When another allocation
// hook is installed, that hook is asked instead (its block is cleared).
void* MemAllocUncleared(uint32_t n);

// The two memory counters: blocks and bytes in use through the hooks (signed 32 bits, starting at 0).
int32_t MemBlockCount();
int32_t MemByteCount();

// Test facility: the next `skip` allocations of the PC allocation hook succeed, then `count` fail
// (nullptr). FailAllocations(0) ends a pending failure run.
void FailAllocations(int count, int skip = 0);

// The idle hook: every long loop calls it now and then. Empty on the PC.
using TIdleHook = THook<void()>;
extern TIdleHook IdleHook;
