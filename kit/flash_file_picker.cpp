/*
 * Offers the row to the installed hook first and builds a plain replacement when that declines.
 */
#include "kit/flash_file_picker.h"

#include "kit/page_buffer.h"

constinit TFlashFilePickerHooks FlashFilePickerHooks;

void WriteFlashFilePicker(THTMLBuffer& page, std::string_view caption, const TFlashFilePicker& picker) {
  // True means the row is complete; writing on would double it.
  if (FlashFilePickerHooks.Write(page, caption, 0, picker)) return;
  // Without a bound property the replacement has nothing to edit.
  if (picker.Bound == nullptr) return;
  page.BeginLabelRow(caption);
  page.WriteNodeTextInput(30, false, picker.Bound, "", "", false, "");
  if (picker.Enabled) {
    page.Write(" ");
    page.WriteSubmitButton(picker.Action, picker.Running ? picker.RunningCaption : picker.StartCaption);
  }
  page.EndLabelRow();
}
