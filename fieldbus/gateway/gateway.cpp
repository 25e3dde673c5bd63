/*
 * Drives a gateway whose slot modules and serial port are child nodes. BuildPoll chooses one kind
 * of poll per call, and ParseReply hands the reply to the slot modules, the firmware update or the
 * port. SetSlotType binds a slot to a module class, both for replies and for the configuration
 * text, while slots_ caches the modules that are otherwise found by name. The slot cursor carries
 * a round over several polls, and its end is the moment at which a firmware turn may be armed.
 */
#include "fieldbus/gateway/gateway.h"

#include <algorithm>

#include "fieldbus/gateway/texts.h"
#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/halvobus/module_port.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kernel/timers.h"
#include "net/core/network.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/registry.h"

using halvobus::TBusBytes;

ORVO_NOD_CLASS_DEFINE(TNodRessKEDA507, TNodRessHalvoBusSite,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbGateway, kIconRess, kTextKeda507Class));

namespace {

// The gateway's own entry in slot 0 of every normal poll, and the identification request of a
// configuration poll.
constexpr uint8_t kOwnRequest[] = {3, kKedaCmdData, 6};
// The first byte is the entry's length, which AppendEntry reads. Ten such entries with their slot
// numbers add 10 * 7 = 70 bytes, well below the limit of 246.
constexpr uint8_t kIdentifyRequest[] = {6, kKedaCmdIdentify, 0, 0, 0, 0};
// Length, flags, type code, status byte and two measured values.
constexpr uint8_t kOwnStatusLength = 6;

// Gateway kinds by descriptor type code.
constexpr uint8_t kGatewayType507 = 8;
constexpr uint8_t kGatewayType517 = 9;
constexpr uint8_t kGatewayType518 = 10;

// I/O slots by base kind 0..8.
constexpr uint8_t kIOSlots[kKedaBaseKindMax + 1] = {9, 5, 9, 4, 9, 2, 1, 4, 3};

// Slot 1 gives "KEDA01" and slot 10 "KEDA10". SlotModule finds modules by this name, so renaming a
// module takes it out of its slot.
std::string SlotName(int slot) {
  return "KEDA" + IntToZeroFilled(slot, 2);
}

// Appends the slot number and the entry when it fits: the body never passes 247 bytes.
bool AppendEntry(TBusBytes& request, uint8_t slot, std::span<const uint8_t> entry) {
  const size_t length = entry.empty() ? 0 : entry[0];
  // The slot number is not in the sum, so 200 + 46 = 246 passes and leaves a body of 247 bytes. An
  // entry whose first byte is 0 is refused.
  if (length == 0 || length > entry.size() || request.Size + length > kKeda507BodyLimit) return false;
  request.Push(slot);
  return request.Append(entry.first(length));
}

}  // namespace

void TNodRessKEDA507::HandleStage(uint8_t stage) {
  TNodRessHalvoBusSite::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate:
      // Until the search button is used, a configuration window does not let replies replace or
      // delete modules.
      search_suspended_ = true;
      ConfigureIOPin(*this, kRessWitness, false, true, 1);
      ConfigureIOPin(*this, kHlbSiteConnected, false, true, 7);
      ConfigureIOPin(*this, kRessFault, false, true, 9);
      ShowIOPin(*this, kRessSynchro, false);
      DeclareProperty(kKeda507MotherKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
      DeclareProperty(kKeda507Config, ClassTNodPropVirtualString, kNodDeclaredValueNotSaved, 0);
      DeclareProperty(kKeda507Power5v, ClassTNodPropVirtualDouble, kNodDeclaredValueNotSaved, 0);
      DeclareProperty(kKeda507Power15v, ClassTNodPropVirtualDouble, kNodDeclaredValueNotSaved, 0);
      com_class_ = kKeda507DefaultComClass;
      DeclareProperty(kKeda507ComClass, ClassTNodPropVirtualLong, kNodDeclared, 0);
      DeclareProperty(kKeda507FileUpd, ClassTNodPropVirtualString, kNodDeclared, 0);
      return;
    case kNodStageStart:
      // A base kind set before the start was only stored, so its pins and slot limits take effect
      // here.
      ApplyBaseKind();
      return;
    default:
      return;
  }
}

std::string TNodRessKEDA507::GetChildName(int32_t id) const {
  switch (id) {
    case kKeda507MotherKind:
      return "MotherKind";
    case kKeda507Config:
      return "Config";
    case kKeda507Light:
      return "Light";
    case kKeda507Power:
      return "Power";
    case kKeda507Power5v:
      return "Power5v";
    case kKeda507Power15v:
      return "Power15v";
    case kKeda507ComClass:
      return "ComClass";
    case kKeda507FileUpd:
      return "FileUpd";
    default:
      return TNodRessHalvoBusSite::GetChildName(id);
  }
}

bool TNodRessKEDA507::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kKeda507MotherKind:
      ValueFromSmall(value, static_cast<int8_t>(base_kind_));
      return true;
    case kKeda507Config:
      ValueFromStr(value, ConfigText());
      return true;
    case kKeda507Light:
      ValueFromBool(value, light_);
      return true;
    case kKeda507Power:
      // The measured values are held in tenths: 123 reads as 12.3.
      ValueFromDouble(value, power_ / 10.0);
      return true;
    case kKeda507Power5v:
      ValueFromDouble(value, power5v_ / 10.0);
      return true;
    case kKeda507Power15v:
      ValueFromDouble(value, power15v_ / 10.0);
      return true;
    case kKeda507ComClass:
      ValueFromLong(value, com_class_);
      return true;
    case kKeda507FileUpd:
      ValueFromStr(value, file_upd_);
      return true;
    default:
      return TNodRessHalvoBusSite::GetChildValue(id, value);
  }
}

bool TNodRessKEDA507::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kKeda507MotherKind:
      SetBaseKind(std::clamp<int32_t>(ValueAsLong(value), 0, kKedaBaseKindMax));
      return true;
    case kKeda507Config:
      SetConfigText(ValueAsStr(value));
      return true;
    case kKeda507ComClass:
      SetComClass(ValueAsLong(value));
      ChildChanged(kKeda507ComClass);
      return true;
    case kKeda507FileUpd:
      file_upd_ = CutText(ValueAsStr(value), 255);
      ChildChanged(kKeda507FileUpd);
      return true;
    // Measured values come from the gateway's replies only, so writing them is refused.
    case kKeda507Light:
    case kKeda507Power:
    case kKeda507Power5v:
    case kKeda507Power15v:
      return false;
    default:
      return TNodRessHalvoBusSite::SetChildValue(id, value);
  }
}

// The cache holds plain pointers. The entry must be cleared here, or SlotModule would later read a
// module that is gone.
void TNodRessKEDA507::ChildRemoved(TNod* child) {
  for (TNodRessKEDA*& module : slots_)
    if (module == child) module = nullptr;
  TNodRessHalvoBusSite::ChildRemoved(child);
}

// The suffix depends on the descriptor's type code, so it is added only while the gateway is in
// service.
std::string TNodRessKEDA507::GetStateText() {
  const std::string text = TNodRessHalvoBusSite::GetStateText();
  return InService() ? text + firmware_.StatusSuffix(Descriptor()[halvobus::kDescType]) : text;
}

// ---- slots and modules

TNodRessKEDA* TNodRessKEDA507::SlotModule(int slot) {
  // Slots count from 1, so element 0 of the cache stays unused.
  if (slot < 1 || slot > kKedaSlotCount) return nullptr;
  TNodRessKEDA*& cached = slots_[static_cast<size_t>(slot)];
  // A cached module counts only while it is still a child of this gateway and not waiting to be
  // freed; otherwise it is looked up again by name.
  if (cached != nullptr && !cached->PendingFree && cached->Parent() == this) return cached;
  cached = dynamic_cast<TNodRessKEDA*>(FindChildByName(SlotName(slot)));
  if (cached != nullptr && cached->PendingFree) cached = nullptr;
  return cached;
}

TNodHalvoBUS_COM* TNodRessKEDA507::Port() const {
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* port = dynamic_cast<TNodHalvoBUS_COM*>(c); port != nullptr && !c->PendingFree) return port;
  return nullptr;
}

// For example, base kind 1 has five I/O slots and base kind 6 has one.
int TNodRessKEDA507::IOSlotCount() const {
  return kIOSlots[std::min<int>(base_kind_, kKedaBaseKindMax)];
}

bool TNodRessKEDA507::ConfigurationWindowOpen() const {
  // A deadline of 0 means that no configuration poll has armed the window yet.
  return config_deadline_ != 0 && !SecTimerExpired(config_deadline_);
}

// A true result does not promise a module: an empty report without force, an unknown type in an
// empty slot and an I/O type beyond the base's slots all return true without creating one. Callers
// must ask SlotModule afterwards.
bool TNodRessKEDA507::SetSlotType(int slot, int type, bool force) {
  if (slot < 1 || slot > kKedaSlotCount || (!force && type == 0)) return true;
  TNodRessKEDA* module = SlotModule(slot);
  const uint32_t class_id = KedaClassIdOfType(type);
  const TNodClass& cls = NodClassById(class_id);
  // The class found must carry the very id asked for and be a slot module class, otherwise the
  // type counts as unknown.
  const bool slot_class =
      class_id != 0 && cls.Info.ClassId == class_id && NodClassInherits(&cls, ClassTNodRessKEDA);
  const auto drop = [&] {
    // The module is freed later, so it gives up its name now; a new module can then take the
    // slot's name in the same call.
    module->SetName(SlotName(slot) + "~");
    module->FreeLater(true);
    slots_[static_cast<size_t>(slot)] = nullptr;
    module = nullptr;
  };
  if (!slot_class) {
    if (module != nullptr && type == 0 && force) {
      drop();
      return true;
    }
    return module == nullptr;
  }
  if (module != nullptr) {
    // A matching module is kept as it is, so repeated replies of the same type change nothing.
    if (module->OwnType() == type) return true;
    if (!force) return false;
    drop();
  }
  // With base kind 6 an I/O type in slot 2 is passed over, because only slot 1 takes I/O modules
  // there.
  if (KedaCategoryOfType(type) == kKedaCategoryIO && slot > IOSlotCount()) return true;
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return true;
  module = dynamic_cast<TNodRessKEDA*>(registry->GetOrCreateChild(cls, this, SlotName(slot), slot));
  slots_[static_cast<size_t>(slot)] = module;
  // The modules stand in slot order, first among the children.
  for (int s = kKedaSlotCount; s >= 1; --s)
    if (TNodRessKEDA* m = SlotModule(s)) MoveAmongSiblings(m, kMoveFirst);
  return true;
}

void TNodRessKEDA507::ApplyBaseKind() {
  const uint8_t gateway = Descriptor()[halvobus::kDescType];
  if (gateway == kGatewayType507)
    GetOrCreateIOPin(*this, kKeda507Light, ClassTNodPropIOOutVirtualDigital, 11, true, false, "Light");
  else if (gateway == kGatewayType517 || gateway == kGatewayType518)
    DeleteChildById(kKeda507Light, ClassTNodPropIOOutVirtualDigital);
  // The power pin exists only for a 517 or 518 on base kind 5 or 7; any other combination removes
  // it.
  const bool power =
      (gateway == kGatewayType517 || gateway == kGatewayType518) && (base_kind_ == 5 || base_kind_ == 7);
  if (power)
    GetOrCreateIOPin(*this, kKeda507Power, ClassTNodPropIOOutVirtualAnalog, 11, true, false, "Power");
  else
    DeleteChildById(kKeda507Power, ClassTNodPropIOOutVirtualAnalog);
  // Base kind 1 keeps the modules beyond its I/O slots.
  if (base_kind_ == 1) return;
  // Slot 10 is left out of the clearing. Base kind 6 clears slots 2 to 9, while a base with nine
  // I/O slots clears none.
  for (int s = IOSlotCount() + 1; s <= kKedaSlotCount - 1; ++s)
    if (TNodRessKEDA* module = SlotModule(s)) {
      module->SetName(SlotName(s) + "~");
      module->FreeLater(true);
      slots_[static_cast<size_t>(s)] = nullptr;
    }
}

void TNodRessKEDA507::SetBaseKind(int kind) {
  const auto k = static_cast<uint8_t>(std::clamp(kind, 0, kKedaBaseKindMax));
  // The status entry reports the base kind again and again; an unchanged one must not signal a
  // change or rebuild pins.
  if (k == base_kind_) return;
  base_kind_ = k;
  ChildChanged(kKeda507MotherKind);
  if (HasStarted()) ApplyBaseKind();
}

// Gives the form SetConfigText reads back, slot 1 first, with type 0 for an empty slot.
std::string TNodRessKEDA507::ConfigText() {
  std::string text;
  for (int s = 1; s <= kKedaSlotCount; ++s) {
    const TNodRessKEDA* module = SlotModule(s);
    text += ByteToHex(module != nullptr ? module->OwnType() : 0);
  }
  return text;
}

void TNodRessKEDA507::SetConfigText(std::string_view text) {
  // Ten bytes of two hexadecimal digits each, slot 1 first; missing digits (and others than hexadecimal
  // ones) count as 0.
  const auto digit = [&](size_t i) {
    const int d = i < text.size() ? DecodeHexDigit(text[i], kHexAnyCase) : 0;
    return d < 0 ? 0 : d;
  };
  for (int s = 1; s <= kKedaSlotCount; ++s) {
    // Slot 3 reads characters 4 and 5. Since each slot is set with force, a text that is too short
    // removes the modules of the slots it does not reach.
    const size_t at = 2 * static_cast<size_t>(s - 1);
    SetSlotType(s, digit(at) * 16 + digit(at + 1), true);
  }
}

void TNodRessKEDA507::SetComClass(int32_t class_id) {
  com_class_ = class_id;
  TNodHalvoBUS_COM* port = Port();
  // Without a port only the class number is kept.
  if (port == nullptr) return;
  TNodNet* net = port->Network();
  if (net != nullptr && net->GetClassId() != static_cast<uint32_t>(class_id)) {
    // The port lets go of the old network before that is marked for freeing, and the new name
    // leaves "Net" to its successor.
    port->SetNetwork(nullptr);
    net->SetName("Net~");
    net->FreeLater(true);
    net = nullptr;
  }
  if (net == nullptr) {
    const TNodClass& cls = NodClassById(static_cast<uint32_t>(class_id));
    if (class_id > 0 && cls.Info.ClassId == static_cast<uint32_t>(class_id) &&
        NodClassInherits(&cls, ClassTNodNet))
      net = dynamic_cast<TNodNet*>(port->FindOrCreateChild(&cls, "Net", port->State() >= kNodStateStarting));
    else
      com_class_ = 0;
  }
  port->SetNetwork(net);
}

void TNodRessKEDA507::ToggleSearch() {
  // A second press before the next poll takes the request back, but replacing modules stays
  // allowed.
  config_request_ = !config_request_;
  search_suspended_ = false;
}

void TNodRessKEDA507::CreatePoints() {
  // The modules are asked for their identification again; the configuration poll follows.
  for (int s = 1; s <= kKedaSlotCount; ++s)
    if (TNodRessKEDA* module = SlotModule(s)) module->EndPresence();
  // An existing port is kept, so identifying the gateway again does not create a second one.
  if (Port() == nullptr)
    FindOrCreateChildTagged(&ClassTNodHalvoBUS_COM, "COM1", HasStarted(), kKeda507PortTag);
  config_request_ = true;
}

void TNodRessKEDA507::ModuleReplaced() {
  CreatePoints();
}

// ---- the poll

void TNodRessKEDA507::BuildPoll(TBusBytes& request) {
  // Turns are tried in a fixed order: configuration, port, firmware, then the normal poll. Each
  // request flag is cleared as its turn is built, so none of them repeats by itself.
  if (config_request_) {
    config_request_ = false;
    // The next normal poll starts at slot 10, so it ends the round at once if that slot's entry
    // fits.
    cursor_ = kKedaSlotCount;
    request.Bytes[0] = halvobus::kCmdTunnel;
    for (uint8_t s = 1; s <= kKedaSlotCount; ++s) AppendEntry(request, s, kIdentifyRequest);
    SecTimerArm(config_deadline_, kKeda507ConfigSeconds);
    return;
  }
  if (port_turn_due_) {
    port_turn_due_ = false;
    if (TNodHalvoBUS_COM* port = Port()) {
      port->AppendPoll(request);
      port_frame_ = true;
      RunOnNextPass();
    } else {
      // The port has gone since its turn was planned: the hold is released and the empty body
      // sends nothing.
      hold_ = false;
      request.Clear();
    }
    return;
  }
  if (firmware_.TurnDue()) {
    FirmwareStep(request);
    return;
  }
  port_frame_ = false;
  request.Bytes[0] = halvobus::kCmdTunnel;
  AppendEntry(request, 0, kOwnRequest);
  // Brings a cursor outside 1 to 10 back to the first slot.
  if (cursor_ == 0 || cursor_ > kKedaSlotCount) cursor_ = 1;
  for (; cursor_ <= kKedaSlotCount; ++cursor_) {
    TNodRessKEDA* module = SlotModule(cursor_);
    if (module == nullptr) continue;
    scratch_.fill(0);
    // A module is offered two thirds of what is left, rounded up: 100 bytes left give 100 - 33 =
    // 67. The body may already stand at 247, one over the limit, hence the floor of 0.
    const int r = std::max<int>(0, static_cast<int>(kKeda507BodyLimit) - request.Size);
    const auto room = static_cast<uint16_t>(r - r / 3);
    if (!module->BuildEntry(std::span<uint8_t, kKedaEntryMax>(scratch_), room)) continue;
    const bool fitted = AppendEntry(request, cursor_, scratch_);
    // The module learns whether its entry really went out. If not, the cursor stays on its slot
    // and the next normal poll begins there.
    module->SetSent(fitted);
    if (!fitted) break;
  }
  // Each normal poll plans one port turn while the port's value is true, and BuildPoll serves it
  // before a firmware turn.
  if (TNodHalvoBUS_COM* port = Port(); port != nullptr && port->Value()) {
    port_turn_due_ = true;
    hold_ = true;
  }
  // Reached only when the loop ran past slot 10, which may take several polls. When an update
  // starts, the hold just set for the port is released.
  if (cursor_ > kKedaSlotCount) {
    cursor_ = 1;
    if (firmware_.EndOfRound()) hold_ = false;
  }
}

// ---- the reply

void TNodRessKEDA507::ParseReply(std::span<const uint8_t> reply, size_t end, size_t& position) {
  // The command is in the low five bits: 0x30 and 0x10 both give 16, the slot entries.
  const uint8_t code = reply.empty() ? 0 : reply[0] & 0x1F;
  if (code == halvobus::kCmdTunnel) {
    ParseTunnel(reply, std::min(end, reply.size()), position);
    return;
  }
  if (code == halvobus::kCmdData31) {
    // Only the first payload byte is the answer to a firmware block; the rest of the reply is
    // passed over.
    if (position < std::min(end, reply.size())) firmware_.TakeAnswer(reply[position]);
    position = std::min(end, reply.size());
    return;
  }
  if (TNodHalvoBUS_COM* port = Port()) port->TakeReply(reply, std::min(end, reply.size()), position);
}

void TNodRessKEDA507::ParseTunnel(std::span<const uint8_t> reply, size_t end, size_t& position) {
  // An entry needs at least four bytes: slot number, length, flags and type code. A shorter rest
  // is left unread.
  while (position + 3 < end) {
    const uint8_t slot = reply[position];
    const size_t length = reply[position + 1];
    if (length <= 1) {
      Refuse(refusals_.Short, "empty entry", position);
      // The length counts its own byte but not the slot number, so the next entry starts length +
      // 1 further on.
      position += length + 1;
      continue;
    }
    // At position 4 with length 22 the entry covers bytes 5 to 26, so the end must be at least 27.
    if (position + 1 + length > end) {
      // The entry would run past the frame: nothing after it can be trusted.
      Refuse(refusals_.PastEnd, "entry past the frame end", position);
      position = end;
      return;
    }
    if (length < 3) {
      Refuse(refusals_.Short, "entry without type code", position);
      position += length + 1;
      continue;
    }
    const std::span<const uint8_t> entry = reply.subspan(position + 1, length);
    const uint8_t type = entry[kKedaEntryType];
    if (slot == 0) {
      if (type == kKedaTypeGateway) TakeOwnEntry(entry);
    } else if (slot <= kKedaSlotCount) {
      // Replacing or deleting modules needs both the open window and a search started by the
      // button.
      const bool force = ConfigurationWindowOpen() && !search_suspended_;
      const bool ok = SetSlotType(slot, type, force);
      TNodRessKEDA* module = SlotModule(slot);
      if (ok && module != nullptr) {
        // The module gets a writable copy, since the reply itself is read-only. BuildPoll uses the
        // same buffer, so its content does not last beyond this call.
        std::copy(entry.begin(), entry.end(), scratch_.begin());
        if (!module->HandleReplyEntry(std::span<uint8_t>(scratch_.data(), length)) && type != kKedaTypeNone)
          Refuse(refusals_.Refused, "entry refused by " + module->GetName(), position);
      }
    } else {
      Refuse(refusals_.BadSlot, "slot " + IntToStr(slot) + " ignored", position);
    }
    position += length + 1;
  }
}

void TNodRessKEDA507::TakeOwnEntry(std::span<const uint8_t> entry) {
  // An identification is stored only at its exact length and never read as a status.
  if ((entry[kKedaEntryFlags] & kKedaFlagIdentification) != 0) {
    if (entry.size() == kKedaIdentificationLength)
      std::copy(entry.begin(), entry.end(), own_identification_.begin());
    return;
  }
  if (entry.size() != kOwnStatusLength) return;
  const uint8_t status = entry[3];
  const uint8_t gateway = Descriptor()[halvobus::kDescType];
  // Signals a change only when the value differs, so steady readings cause no traffic to the
  // listeners.
  const auto store = [&](int32_t id, int16_t& field, int16_t value) {
    if (field == value) return;
    field = value;
    ChildChanged(id);
  };
  const bool light = (status & 0x08) != 0 && gateway == kGatewayType507;
  if (light != light_) {
    light_ = light;
    ChildChanged(kKeda507Light);
  }
  store(kKeda507Power15v, power15v_, entry[4]);
  // The last byte depends on the kind: the 5 V supply on a 507, the power on a 517 or 518.
  if (gateway == kGatewayType507) store(kKeda507Power5v, power5v_, entry[5]);
  if (gateway == kGatewayType517 || gateway == kGatewayType518) store(kKeda507Power, power_, entry[5]);
  // The top three bits hold kinds 0 to 7 and bit 4 adds 8: 0xA0 gives 5 and 0x10 gives 8. A result
  // of 0 or above 8, such as 9 from 0x30, leaves the base kind as it was.
  const int base = (status >> 5) | ((status >> 1) & 8);
  base_kind_reported_ = base != 0 && base <= kKedaBaseKindMax;
  if (base_kind_reported_ && base != base_kind_) SetBaseKind(base);
}

// The counter rises in any case; the trace note needs a bus folder as parent. The position is that
// of the entry's slot number in the reply.
void TNodRessKEDA507::Refuse(uint32_t& counter, std::string_view what, size_t position) {
  halvobus::THalvoBusStats::Count(counter);
  if (auto* folder = dynamic_cast<TNodRessHalvoBusFolder*>(Parent()))
    folder->TraceNote(GetName() + ": " + std::string(what) + " at byte " +
                      IntToStr(static_cast<int32_t>(position)));
}
