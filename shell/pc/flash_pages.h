// The "Disk Management" page of the flash disk (TNodFlashDiskApp), its file grid and the file picker that
// other pages embed to choose a flash file.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/hook.h"
#include "kit/flash_file_picker.h"
#include "kit/grid.h"

class TNod;
class TNodFlashDisk;
class TNodFlashDiskApp;
class TNodFlashFile;

// Page codes of the disk's page.
enum : int32_t {
  kFlashPageFiles = 1,
  kFlashPageConfig = 2,
  kFlashPageConfigAdvanced = 3,
  kFlashPageRestart = 4,
  kFlashPageConfigUpload = 6,
  kFlashPageFileUpload = 9,
};
// Posted buttons and fields.
enum : int {
  kFlashButtonRestart = 5,
  kFlashButtonCancel = 19,
  kFlashButtonUpload = 1,
  kFlashFieldInfo = 1,  // field 1.1 the label, 1.2 the comment
  kFlashFieldFilter = 2,
};
// The file-type filters of the Files tab: 0 all files, 1..10 one extension each.
constexpr int kFlashFilterCount = 11;
int FlashFilterKind(int filter);
std::string FlashFilterName(int filter);  // its name and " (*.EXT)"

// The page of the settings file ("Config.ini" tab); without it the tab is not shown.
extern THook<TNod*()> FlashSettingsPageHook;

// The disk's file nodes that pass a filter, with the columns of the Files tab.
class THTMLGridFlashFile : public THTMLGrid {
 public:
  THTMLGridFlashFile(TNodFlashDiskApp* disk, uint8_t filter, bool can_write);
  int CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) override;
  void FillItems() override;
  void WriteColumnHeader(int index) override;
  void WriteItemCells(TObjQueue* item, int32_t index, bool flag) override;

 private:
  TNodFlashDiskApp* disk_;
  uint8_t filter_;
  bool can_write_;
};

// The file picker other pages embed (kit/flash_file_picker.h: the writer installed for them).
void WriteFlashFileListPage(TNodFlashDisk* disk, std::string_view caption, int32_t field,
                            const TFlashFilePicker& picker);

// The application file name of the hardware node and the start application of the settings.
std::string CurrentAppFileName();
std::string StartAppFileName();
