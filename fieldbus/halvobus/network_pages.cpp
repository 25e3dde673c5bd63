// The settings rows of the bus networks' pages: the port, the line speed (9600, 19200 or 96000 bauds), the
// communication state and, for a master, the list of the module sites in polling order (module_list.cpp).
#include <string>

#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/frames.h"
#include "fieldbus/halvobus/module_list.h"
#include "fieldbus/halvobus/network.h"
#include "fieldbus/halvobus/site.h"
#include "fieldbus/halvobus/texts.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "net/host/com_network.h"

namespace {

// Posted field of the port name.
constexpr int kPortField = 7;
constexpr int kBusSpeeds[] = {6, 8, 12};

}  // namespace

void TNodNetHlB::WriteConfigPage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || p->PageCode != kPageDefault) return;
  p->WriteSubtitleRowById(kTextHlbParameters);
  if (!IsSystemOwned() && p->WritePermission)
    p->WriteLabelControlInputRow(kTextHlbPortRow, p->PageCode, kPortField, PortNameText(settings_), true, 10);
  if (TNod* format = ChildById(kHlbNetFormat)) {
    p->BeginLabelRow(GetText(kTextHlbSpeed));
    p->BeginSelect(1, 0, format->GetPath(), true, "", !p->WritePermission);
    for (int index : kBusSpeeds)
      p->AddOption("V_" + IntToStr(index), IntToStr(SpeedBauds(index)) + " Bauds",
                   index == settings_.SpeedIndex, "");
    p->EndSelect();
    p->EndLabelRow();
  }
  p->WriteSubtitleRowById(kTextHlbCommunication);
  p->WriteLabelNoteRow("", FormatSecs(NowLocal(), 2) + ", " + GetInfoText());
}

void TNodNetHlBMaster::WriteConfigPage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  if (p->PageCode == kPageDefault) TNodNetHlB::WriteConfigPage();
  if (p->PageCode >= kHlbModeList && p->PageCode <= kHlbModeChangeId) WriteHlbModuleList(*this);
}

int32_t TNodNetHlBMaster::MonitorCaptionText() const {
  return kTextHlbMonitorLink;
}

void TNodNetHlB::WriteLinkPage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || filter_zid_ == 0) return;
  std::string text = halvobus::ZidText(filter_zid_);
  if (TNodRessHalvoBusSite* site = folder_ != nullptr ? folder_->FindSite(filter_zid_) : nullptr)
    text += " (" + site->GetLabel() + ")";
  // The monitor page writes the link's rows straight after its header: they get a table of their own.
  p->BeginPlainTable(0, "");
  p->WriteLabelNoteRowById(kTextHlbFilter, text);
  p->EndTable();
}

bool TNodNetHlBMaster::HandlePostField(int field, int action) {
  if (HandleHlbModuleListPost(*this, action)) return true;
  return TNodNetHlB::HandlePostField(field, action);
}

bool TNodNetHlB::HandlePostField(int field, int action) {
  if (TNodNet::HandlePostField(field, action)) return true;
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || action != kActionField || field != kPortField || IsSystemOwned() || !p->WritePermission)
    return false;
  std::string name;
  if (!PostedComPortName(*p, field, name) || name == settings_.PortName) return false;
  SetFormat((name.empty() ? std::string("-") : name) + "|" + IntToStr(SpeedBauds(settings_.SpeedIndex)));
  return false;
}
