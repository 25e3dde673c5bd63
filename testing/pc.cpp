/*
 * Changes the shared identity and hook in place; the copies taken at construction stay untouched,
 * so Restore can run more than once.
 */
#include "testing/pc.h"

namespace {

THostFiles* NoFlashFiles() {
  return nullptr;
}

}  // namespace

TPcSettings::TPcSettings() : saved_identity_(CurrentIdentity()), saved_hook_(FlashImageFilesHook) {}

TPcSettings::~TPcSettings() {
  Restore();
}

void TPcSettings::UseSmallFlash() {
  // 32 sectors of 65536 bytes make 2 MiB.
  CurrentIdentity().FlashSectorCount = 32;
  CurrentIdentity().FlashSectorSize = 65536;
}

void TPcSettings::UseMemoryFlash() {
  FlashImageFilesHook.Install(&NoFlashFiles);
}

void TPcSettings::Restore() {
  FlashImageFilesHook = saved_hook_;
  CurrentIdentity() = saved_identity_;
}
