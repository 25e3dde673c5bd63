/*
 * Feeds a serial port child from the gateway's poll and builds an M-Bus master with its meters,
 * counters and page on top of it. Requests go down through BuildRequest, where the port fills the
 * entry and the M-Bus class may lengthen it. Replies go up through ParseReply to the port, after
 * which the M-Bus class reads the status byte of the same entry. The create stage sets port_,
 * which both classes use; while it is null nothing is sent and replies are refused. The count kept
 * by Recount feeds the pins and also limits the adding of meters.
 */
#include "fieldbus/gateway/serial_modules.h"

#include "fieldbus/gateway/texts.h"
#include "fieldbus/halvobus/frames.h"
#include "fieldbus/halvobus/module_port.h"
#include "fieldbus/mbus/site.h"
#include "kernel/clock.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/network.h"
#include "net/core/protocols.h"
#include "net/host/com_network.h"
#include "nodes/aliases.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/ie_site.h"
#include "resources/registry.h"
#include "resources/resource_pages.h"

ORVO_NOD_CLASS_DEFINE(TNodRessKEDACom, TNodRessKEDA,
                      NodInfoSystemOnly(kKindBoolean, 0, kIconRess, kTextKedaClass), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodRessKEDAMBus, TNodRessKEDACom,
                      NodInfoSystemOnly(kKindBoolean, 0, kIconRess, kTextKedaClass), nullptr);
// MaxMeters() tests for this class id, 212, so this class is held to 5 meters while the next one
// takes the other branch, 30. The type table in slot_module.cpp lists the same ids as codes 20 and
// 21 and has to agree.
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA524, TNodRessKEDAMBus,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda524, kIconRess, kTextKeda524Class));
ORVO_NOD_CLASS_DEFINE(TNodRessKEDA525, TNodRessKEDAMBus,
                      NodInfoSystemOnly(kKindBoolean, kClassIdKeda525, kIconRess, kTextKeda525Class));

namespace {

constexpr uint8_t kComStatusOffset = 3;
constexpr uint8_t kComSettingsFlag = 0x01;
constexpr uint8_t kComStatusPower = 0x08;
constexpr uint8_t kComStatusNoData = 0x80;
constexpr uint8_t kMBusSettingsLength = 6;
// The M-Bus line: 2400 bauds, even parity, 8 data bits, 1 stop bit.
constexpr const char* kMBusLine = "-|2400|E|8|1";

}  // namespace

// =========================================================================================================
// The serial module

void TNodRessKEDACom::HandleStage(uint8_t stage) {
  TNodRessKEDA::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The cast gives null when there is no such child or it has another class, so code that calls
  // the port tests port_ first.
  port_ = dynamic_cast<TNodHalvoBUS_COM*>(
      FindOrCreateChildTagged(&ClassTNodHalvoBUS_COM, "COM1", HasStarted(), kKedaComPortTag));
}

void TNodRessKEDACom::ChildRemoved(TNod* child) {
  // port_ only points at a child of this node, so it is cleared as soon as that child goes;
  // otherwise the next poll would use a dead port.
  if (child == port_) port_ = nullptr;
  TNodRessKEDA::ChildRemoved(child);
}

bool TNodRessKEDACom::ParseReply(std::span<uint8_t> entry) {
  // The length byte is checked against the span before first() relies on it: a length of 9 in a
  // span of 6 bytes is refused. Bytes behind the stated length do not reach the port.
  if (port_ == nullptr || entry.empty() || entry[kKedaEntryLength] > entry.size()) return false;
  return port_->TakeSlotReply(entry.first(entry[kKedaEntryLength]));
}

void TNodRessKEDACom::BuildRequest(std::span<uint8_t> entry, uint16_t room) {
  // Set before anything else, so that a missing port or an empty request leaves an entry that says
  // "nothing to send". The port's own bytes start with the length and overwrite this one.
  entry[kKedaEntryLength] = 0;
  if (port_ == nullptr) return;
  halvobus::TBusBytes request;
  port_->AppendSlotRequest(request, room);
  for (size_t i = 0; i < request.Size && i < entry.size(); ++i) entry[i] = request.Bytes[i];
}

void TNodRessKEDACom::ResetWhileAbsent() {
  // BuildEntry gets here on each poll of an absent module, so output for it does not pile up until
  // it answers again.
  if (port_ != nullptr) port_->ClearTransmit();
}

// =========================================================================================================
// The M-Bus master module

void TNodRessKEDAMBus::HandleStage(uint8_t stage) {
  TNodRessKEDACom::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The "Connected" pin is created by the create stage of TNodRessKEDA, so the base call has to
  // come before this line.
  ConfigureIOPin(*this, kKedaConnected, false, true, 8);
  GetOrCreateIOPin(*this, kKedaMBusCount, ClassTNodPropIOOutVirtualAnalog, 10, true, false, "Count");
  GetOrCreateIOPin(*this, kKedaMBusCountOk, ClassTNodPropIOOutVirtualAnalog, 12, true, false, "CountOk");
  GetOrCreateIOPin(*this, kKedaMBusBusError, ClassTNodPropIOOutVirtualDigital, 14, true, false, "BusError");
  GetOrCreateIOPin(*this, kKedaMBusPower, ClassTNodPropIOOutVirtualDigital, 16, true, false, "Power");
  DeclareProperty(kKedaMBusRescuedBat, ClassTNodPropVirtualBoolean, kNodDeclared, 0);
  TNodHalvoBUS_COM* port = Port();
  TNodNet* net = port != nullptr ? port->Network() : nullptr;
  if (net == nullptr) return;
  // Line settings, protocol and auto start are in place before the port itself is set to true at
  // the end. Without a network all of this is skipped and only the pins exist; without a
  // connection the port is still set to true.
  SetChildText(*net, kNetComPortSettings, kMBusLine);
  SetAsBoolean(*net, true);
  if (TNodConnexion* cnx = port->Connection()) {
    cnx->SetProtocol(kProtocolMBus);
    SetChildBoolean(*cnx, kCnxAutoStart, true);
    SetAsBoolean(*cnx, true);
  }
  SetAsBoolean(*port, true);
}

std::string TNodRessKEDAMBus::GetChildName(int32_t id) const {
  switch (id) {
    case kKedaMBusCount:
      return "Count";
    case kKedaMBusCountOk:
      return "CountOk";
    case kKedaMBusBusError:
      return "BusError";
    case kKedaMBusPower:
      return "Power";
    case kKedaMBusRescuedBat:
      return "RescuedBat";
    default:
      return TNodRessKEDACom::GetChildName(id);
  }
}

bool TNodRessKEDAMBus::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kKedaMBusCount:
      ValueFromDouble(value, count_);
      return true;
    case kKedaMBusCountOk:
      ValueFromDouble(value, count_ok_);
      return true;
    case kKedaMBusBusError:
      ValueFromBool(value, bus_error_);
      return true;
    case kKedaMBusPower:
      ValueFromBool(value, power_);
      return true;
    case kKedaMBusRescuedBat:
      ValueFromBool(value, rescued_bat_);
      return true;
    default:
      return TNodRessKEDACom::GetChildValue(id, value);
  }
}

bool TNodRessKEDAMBus::SetChildValue(int32_t id, const TZODValue& value) {
  // RescuedBat is the one setting among these ids. The counters and status pins are results of
  // Recount and ParseReply, so writes to them are not stored here.
  if (id == kKedaMBusRescuedBat) return StoreBoolean(*this, nullptr, value, rescued_bat_);
  return TNodRessKEDACom::SetChildValue(id, value);
}

void TNodRessKEDAMBus::NodeChanged(TNod* node) {
  TNodRessKEDACom::NodeChanged(node);
  // Both ids tested below belong to direct children of the module. A node deeper in the tree, say
  // inside a meter, could carry the same number and must not trigger new settings.
  if (node == nullptr || node->Parent() != this) return;
  // The settings go out again after a change of presence or of the battery backup.
  if ((node->Id() == kKedaConnected || node->Id() == kKedaMBusRescuedBat) && Port() != nullptr)
    Port()->SetConfigurationNeeded();
}

void TNodRessKEDAMBus::Process() {
  TNodRessKEDACom::Process();
  const int32_t now = GetUptime();
  // Limits the count to one per uptime value. last_recount_ starts at -1, so even an uptime of 0
  // leads to a first count.
  if (now == last_recount_) return;
  last_recount_ = now;
  Recount();
}

// Walks the children in order, binding and counting the live meters. With a limit of 5 and 7
// meters, one pass keeps five, marks the sixth and stops; the next finds the sixth pending or gone
// and marks the seventh. Count is 5 both times.
void TNodRessKEDAMBus::Recount() {
  int n = 0;
  int ok = 0;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* meter = dynamic_cast<TNodRessIESiteMBusKeda*>(c);
    if (meter == nullptr || c->PendingFree) continue;
    if (n >= MaxMeters()) {
      meter->SetName(meter->GetName() + "~");
      meter->FreeLater(true);
      break;
    }
    ++n;
    BindMeter(*meter);
    if (meter->Value() && GetChildBoolean(*meter, kIESiteConnected)) ++ok;
  }
  // n cannot pass the limit of 5 or 30, so the cast to one byte loses nothing. Store signals the
  // pin only when the figure differs from the last one.
  Store(kKedaMBusCount, count_, static_cast<uint8_t>(n));
  Store(kKedaMBusCountOk, count_ok_, static_cast<uint8_t>(ok));
}

void TNodRessKEDAMBus::BindMeter(TNod& meter) {
  TNodHalvoBUS_COM* port = Port();
  TNodConnexion* cnx = port != nullptr ? port->Connection() : nullptr;
  auto* link = dynamic_cast<TNodAlias*>(meter.ChildById(kIESiteConnexion));
  if (cnx == nullptr || link == nullptr) return;
  const std::string path = cnx->GetPath();
  // This runs for each counted meter on every recount, so the path is written only when it
  // differs, for example after the connection was renamed.
  if (link->GetPath() != path) link->SetPath(path);
}

TNod* TNodRessKEDAMBus::AddMeter() {
  // Count() is the result of the last recount, not a fresh count. That is why Recount runs again
  // below: a second request right after this one then sees the new meter.
  if (Count() >= MaxMeters()) return nullptr;
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return nullptr;
  TNod* meter = registry->CreateChild(ClassTNodRessIESiteMBusKeda, this, MakeFreeNumberedName("MBUS", 2));
  if (meter != nullptr) BindMeter(*meter);
  Recount();
  return meter;
}

bool TNodRessKEDAMBus::ParseReply(std::span<uint8_t> entry) {
  if (!TNodRessKEDACom::ParseReply(entry)) return false;
  // HandleReplyEntry has already cut off a check-sum, so a fourth byte here is the status and not
  // part of a CRC. A status of 0x88 sets both pins, 0x08 sets Power and clears BusError.
  if (entry.size() > kComStatusOffset) {
    const uint8_t status = entry[kComStatusOffset];
    Store(kKedaMBusBusError, bus_error_, (status & kComStatusNoData) != 0);
    Store(kKedaMBusPower, power_, (status & kComStatusPower) != 0);
  }
  return true;
}

void TNodRessKEDAMBus::BuildRequest(std::span<uint8_t> entry, uint16_t room) {
  // The settings wait for a poll with room for their longer form.
  TNodHalvoBUS_COM* port = Port();
  // With a room of 5 the port's settings would fit, then grow to 6 below and exceed what the
  // gateway takes. The port is not asked for a request in that case.
  if (port != nullptr && port->ConfigurationNeeded() && room < kMBusSettingsLength) {
    entry[kKedaEntryLength] = 0;
    return;
  }
  TNodRessKEDACom::BuildRequest(entry, room);
  // Bit 0 of the third byte marks settings; data entries use bits 1 and 2 there and pass
  // unchanged. With battery backup, 5, 8, 1, speed, format becomes 6, 8, 1, speed, format, 1.
  // BuildEntry adds its CRC afterwards, so that covers the extra byte and the new length.
  if (entry[kKedaEntryLength] == 0 || (entry[2] & kComSettingsFlag) == 0) return;
  entry[kKedaEntryLength] = kMBusSettingsLength;
  entry[kMBusSettingsLength - 1] = rescued_bat_ ? 1 : 0;
}

// ---- the page: the battery backup on the parameters tab, the button that adds a meter

void TNodRessKEDAMBus::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessKEDACom::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextKedaMBusTabParameters, this, kKedaMBusTabParameters, "", 0);
}

void TNodRessKEDAMBus::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessKEDACom::WriteTabToolbar(page, service);
  // The button disappears once the limit is reached and comes back after a recount finds fewer
  // meters.
  if (page.UserLevel < 3 || Count() >= MaxMeters()) return;
  if (service != kRessServiceChildren && service != kKedaMBusTabParameters) return;
  page.AddHeaderSubmitButton(kPicAdd, GetText(kTextKedaMBusAddMeter), kKedaMBusActionAddMeter);
}

void TNodRessKEDAMBus::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service != kKedaMBusTabParameters) {
    TNodRessKEDACom::WritePageBody(page, service);
    return;
  }
  // The level is tested again because the body depends on the service number, which does not show
  // whether the tab was drawn for this user.
  if (page.UserLevel < 3) return;
  // The row below is named by child id alone, so the page's current node must be this module while
  // it is written. The former node is put back for whatever the caller writes next.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextKedaMBusSupply);
  page.WriteChildRowById(kTextKedaMBusRescuedBat, kKedaMBusRescuedBat);
  page.EndTable();
  page.CurrentNode = saved;
}

bool TNodRessKEDAMBus::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                      std::string_view value) {
  // Accepts the button under the same level and tabs that WriteTabToolbar uses for showing it. The
  // limit is left to AddMeter; the field counts as handled even if no meter could be made.
  if (page.UserLevel >= 3 && THTMLBuffer::PostedActionCode(name) == kKedaMBusActionAddMeter &&
      (service == kRessServiceChildren || service == kKedaMBusTabParameters)) {
    AddMeter();
    return true;
  }
  return TNodRessKEDACom::ApplyFormField(page, service, name, value);
}
