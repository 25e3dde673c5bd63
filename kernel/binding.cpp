/*
 * Joins the kernel to what the program supplies and keeps the process-wide run state and site
 * settings. BindKernel runs first; after that each KernelTick updates the clock and lets the
 * hardware object work, while the run state changes only through SetKernelRunning and
 * RequestRestart. The package check is independent of that state: it sums the bytes and compares
 * the result with a word stored among them.
 */
#include "kernel/binding.h"

#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/hooks.h"
#include "kernel/identity.h"
#include "kernel/net_text.h"
#include "kernel/resource_store.h"

namespace {

uint8_t RunState = kKernelNotRunning;

TSiteSettings MakeDefaultSiteSettings() {
  TSiteSettings settings;
  settings.HelpLink = kDefaultHelpLink;
  settings.RootPath = kDefaultRootPath;
  return settings;
}

constexpr uint32_t kProductKindPC = 19;
constexpr uint32_t kDeclaredLengthOffset = 72;
constexpr uint32_t kChecksumOffset = 80;

}  // namespace

TSiteSettings& SiteSettings() {
  static TSiteSettings settings = MakeDefaultSiteSettings();
  return settings;
}

void BindKernel(const TKernelHooks* hooks, const TResourceStore* store, THard::Creator create_hard) {
  if (hooks != nullptr) KernelHooks = *hooks;
  if (store != nullptr) {
    // The kernel keeps its own copy of the descriptor; the readers use that copy.
    static TResourceStore bound_store;
    bound_store = *store;
    BindResourceStore(&bound_store);
  }
  // An existing hardware object is kept, so binding again creates no second one.
  if (create_hard != nullptr && Hard() == nullptr) create_hard();
  DefaultIdentityRecord(CurrentIdentity());
  CurrentIdentity().ProductKind = kProductKindPC;
}

uint8_t KernelTick() {
  UpdateClock();
  // Copied before the hardware tick, which may change RunState.
  const uint8_t state = RunState;
  if (THard* hard = Hard()) hard->Tick();
  return state;
}

uint8_t KernelRunState() {
  return RunState;
}
void SetKernelRunning() {
  RunState = kKernelRunning;
}
void RequestRestart() {
  RunState = kKernelNotRunning;
}

void ResetKernelCounters() {
  IdleHook();
  InitClock();
  TSiteSettings& settings = SiteSettings();
  settings.Identity.clear();
  settings.Url.clear();
}

std::string GetProductVersion() {
  return "orvo-Data-PC v9.8.1 05/11/2018";
}
std::string GetVersionText() {
  return "v9.8.1";
}
std::string PackageVersionText(const TBuffer* /*package*/) {
  return "Version non Q7 !";
}

uint32_t AppPackageChecksum(const uint8_t* data, uint32_t size) {
  if (data == nullptr || size < kAppPackageMinSize) return 0;
  uint32_t sum = 0;
  uint32_t offset = 0;
  for (; offset + 4 <= size; offset += 4) {
    // The stored checksum cannot be part of its own sum; skipping it works because 80 is a
    // multiple of 4. The sum wraps at 32 bits.
    if (offset != kChecksumOffset) sum += GetU32LE(data + offset);
  }
  // The last 1 to 3 bytes are the low bytes of a word whose missing bytes are 0.
  uint32_t tail = 0;
  // With size 347 the loop above stops at offset 344, and bytes 344, 345 and 346 are shifted by 0,
  // 8 and 16 bits.
  for (uint32_t i = 0; offset + i < size; ++i) tail |= static_cast<uint32_t>(data[offset + i]) << (8 * i);
  return sum + tail;
}

bool AppPackageValid(const uint8_t* data, uint32_t size) {
  if (data == nullptr || size < kAppPackageMinSize) return false;
  // Bytes beyond the declared length are accepted, but they still count in the checksum.
  if (size < GetU32LE(data + kDeclaredLengthOffset)) return false;
  return AppPackageChecksum(data, size) == GetU32LE(data + kChecksumOffset);
}

uint32_t AppPackageChecksum(const TBuffer* buffer) {
  return buffer != nullptr ? AppPackageChecksum(buffer->Data(), buffer->Size()) : 0;
}

bool AppPackageValid(const TBuffer* buffer) {
  return buffer != nullptr && AppPackageValid(buffer->Data(), buffer->Size());
}
