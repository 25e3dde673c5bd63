// The choice of a flash-disk file that pages embed (the firmware a device is to download, ...): a labelled
// row with a select of the disk's files of the wanted kinds, bound to a text property, and the button that
// starts or cancels the work with the chosen file. The flash disk lives above the page kit: its owner
// installs the writer once; without it the row holds the property's text input and the button.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/hook.h"

class THTMLBuffer;
class TNod;

struct TFlashFilePicker {
  std::string StartCaption;
  std::string RunningCaption;
  int Action = 0;        // the button's posted action code
  bool Running = false;  // the button cancels (RunningCaption) rather than starts
  bool Enabled = false;  // the button is written (and only for a file that exists on the disk)
  uint32_t Kinds = 0;    // bit n: file kind n (1..26); 0: every file
  std::string Current;   // the chosen file
  // The text property that holds the choice: the select is named by its path, so that a post sets it.
  // Without one the select is the page's field of the caller.
  TNod* Bound = nullptr;
};

struct TFlashFilePickerHooks {
  // Writes the row; false when there is no flash disk to list.
  THook<bool(THTMLBuffer& page, std::string_view caption, int32_t field, const TFlashFilePicker& picker)>
      Write;
};
extern TFlashFilePickerHooks FlashFilePickerHooks;

// The picker through the hook; without a flash disk, the bound property's text input and the button.
void WriteFlashFilePicker(THTMLBuffer& page, std::string_view caption, const TFlashFilePicker& picker);
