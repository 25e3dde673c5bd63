/*
 * Connects the gateway to its firmware update: one method passes a poll turn to the update, the
 * other draws the file picker that starts or cancels it. Both take kind and version from the
 * descriptor at the time of the call.
 */
#include "fieldbus/gateway/firmware_update.h"
#include "fieldbus/gateway/gateway.h"
#include "fieldbus/gateway/module_texts.h"
#include "fieldbus/halvobus/catalogue.h"
#include "kernel/texts.h"
#include "kernel/version.h"
#include "kit/flash_file_picker.h"
#include "kit/page_buffer.h"

namespace {

// Gateways of kind 8 (507) take an update from this firmware version on.
constexpr uint8_t kFirstUpdatable507 = 0x20;

}  // namespace

void TNodRessKEDA507::FirmwareStep(halvobus::TBusBytes& request) {
  firmware_.Step(request, file_upd_, Descriptor()[halvobus::kDescType], Descriptor()[halvobus::kDescVersion]);
}

void TNodRessKEDA507::WriteFirmwareRow(THTMLBuffer& page) {
  const uint8_t kind = Descriptor()[halvobus::kDescType];
  uint32_t caption = 0;
  if (kind == 9) caption = kTextKedaUpdate517;
  if (kind == 10) caption = kTextKedaUpdate518;
  // A 507 at 0x1F gets no row, one at 0x20 does; kinds 9 and 10 have no version limit.
  if (kind == 8 && Descriptor()[halvobus::kDescVersion] >= kFirstUpdatable507) caption = kTextKedaUpdate507;
  if (caption == 0) return;
  // The picker is drawn with this gateway as the current node, and the caller's node is put back
  // at the end.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  TFlashFilePicker picker;
  picker.StartCaption = GetText(kTextKedaStart);
  picker.RunningCaption = GetText(kTextKedaCancel);
  picker.Action = kKeda507ActionUpdate;
  picker.Running = firmware_.Requested();
  picker.Enabled = PageMayInstall(page);
  picker.Kinds = 1u << FileKindByExt("QV31APP");
  picker.Current = file_upd_;
  picker.Bound = ChildById(kKeda507FileUpd);
  WriteFlashFilePicker(page, GetText(caption), picker);
  page.EndTable();
  page.CurrentNode = saved;
}
