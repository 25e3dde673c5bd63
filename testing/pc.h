// The PC machine settings that shell tests change: the machine identity and the hook that gives flash disks
// their image files. Both are saved when the object is made and put back by Restore (or when it goes).
#pragma once

#include "kernel/identity.h"
#include "shell/pc/hard_nodes.h"

class TPcSettings {
 public:
  TPcSettings();
  ~TPcSettings();
  TPcSettings(const TPcSettings&) = delete;
  TPcSettings& operator=(const TPcSettings&) = delete;

  // The machine's flash disk is a small one: 32 sectors of 64 KiB.
  void UseSmallFlash();
  // Flash disks run in memory: they get no image file.
  void UseMemoryFlash();
  // The identity and the hook as they were.
  void Restore();

 private:
  TIdentityRecord saved_identity_;
  decltype(FlashImageFilesHook) saved_hook_;
};
