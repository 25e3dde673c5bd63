// The pages of the ring bridge: the identity tab (the hub's identifier and release, the hub and sensor
// firmware files with their start and cancel buttons), the status text, and the parameters tab (the TCP
// connection, the sensor of each slot, the ring search in the tool bar).
#include "fieldbus/murex/sensor.h"
#include "fieldbus/murex/slots.h"
#include "fieldbus/murex/texts.h"
#include "fieldbus/yloop/bridge.h"
#include "kernel/conversions.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/flash_file_picker.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "nodes/values.h"
#include "resources/resource_pages.h"

namespace {

constexpr int32_t kPicSearchButton = 4525;
// The flash disk's kinds of the firmware files: the hub's and the sensors'.
constexpr int kHubFirmwareFileKind = 9;
constexpr int kSensorFirmwareFileKind = 11;

}  // namespace

void TNodRessJYBridge::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  // A result of the hub update is shown until the page is seen again with no hub work under way.
  if (state_ != 3 && !hub_update_ && hub_result_ >= 2) hub_result_ = 0;
  if (page.UserLevel >= 3) page.WriteTabById(kTextMurexParameters, this, kBridgeServiceParameters, "", 0);
}

void TNodRessJYBridge::WriteIdentity(THTMLBuffer& page, bool editable) {
  if (hub_zid_ == 0) return;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextMurexRelease);
  page.WriteLabelNoteRowById(kTextMurexZID, IdToText(hub_zid_));
  page.WriteLabelNoteRowById(kTextMurexRelease, FirmwareVersionText(hub_version_));
  // The firmware files of the flash disk: the hub's (kind 9) and the sensors' (kind 11).
  const struct {
    uint32_t Caption;
    int Kind;
    int32_t Field;
    int Action;
    bool Running;
  } pickers[] = {
      {kTextHubUpdate, kHubFirmwareFileKind, kBridgeFileUpd, kBridgeActionHubUpdate, hub_update_},
      {kTextSensorsUpdate, kSensorFirmwareFileKind, kBridgeFileUpdCpt, kBridgeActionSensorsUpdate,
       sensors_update_},
  };
  for (const auto& p : pickers) {
    TFlashFilePicker picker;
    picker.StartCaption = GetText(kTextMurexStart);
    picker.RunningCaption = GetText(kTextMurexCancel);
    picker.Action = p.Action;
    picker.Running = p.Running;
    picker.Enabled = editable && connected_;
    picker.Kinds = 1u << p.Kind;
    picker.Bound = ChildById(p.Field);
    picker.Current = picker.Bound != nullptr ? GetAsText(*picker.Bound) : std::string();
    WriteFlashFilePicker(page, GetText(p.Caption), picker);
  }
  page.EndTable();
}

void TNodRessJYBridge::WriteParameters(THTMLBuffer& page, bool editable) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextCommunication);
  TSet48 protocols{};
  SetAdd(protocols, kProtocolTerminal);
  WriteConnexionChoice(GetText(kTextConnection), ChildById(kBridgeConnexion), protocols, ClassTNodConnexion,
                       nullptr, false);
  page.WriteSubtitleRowById(kTextMurexSubtitle);
  WriteSensorSlotList(page, sensors_, kBridgeFieldSlot, kBridgeSlots, 5, editable && !searching_);
  page.EndTable();
}

void TNodRessJYBridge::WritePageBody(THTMLBuffer& page, int32_t service) {
  const bool editable = PageMayEdit(page) && page.UserLevel >= 3;
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (service == kRessServiceState) {
    page.BeginTableRightColWide();
    page.WriteLabelNoteRowById(kTextMurexStatus, GetStateText());
    page.EndTable();
  } else if (service == kBridgeServiceParameters) {
    if (page.UserLevel >= 3) WriteParameters(page, editable);
  } else {
    TNodRess::WritePageBody(page, service);
    if (service == kRessServiceIdentity) WriteIdentity(page, editable);
  }
  page.CurrentNode = saved;
}

void TNodRessJYBridge::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRess::WriteTabToolbar(page, service);
  if (service != kBridgeServiceParameters || !connected_ || !PageMayInstall(page)) return;
  page.AddHeaderSubmitButton(kPicSearchButton, GetText(searching_ ? kTextSearchStop : kTextSearchStart),
                             kBridgeActionSearch);
}

bool TNodRessJYBridge::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                      std::string_view value) {
  if (page.UserLevel < 3) return TNodRess::ApplyFormField(page, service, name, value);
  const int action = THTMLBuffer::PostedActionCode(name);
  if (service == kBridgeServiceParameters) {
    if (action == kActionField && page.PostedPageCode == kBridgeFieldSlot) {
      SetSlotKind(page.PostedIndex, StrToInt(value));
      return false;
    }
    if (action == kBridgeActionSearch) {
      SetSearch(!searching_);
      return true;
    }
  }
  if (service == kRessServiceIdentity && connected_) {
    if (action == kBridgeActionHubUpdate) {
      RequestHubUpdate(!hub_update_);
      return true;
    }
    if (action == kBridgeActionSensorsUpdate) {
      RequestSensorsUpdate(!sensors_update_);
      return true;
    }
  }
  return TNodRess::ApplyFormField(page, service, name, value);
}
