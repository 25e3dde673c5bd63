/*
 * Moves a module's serial line over the bus. The port node picks a network for its module kind,
 * that network gets its TComHlvB through the line hooks installed below, and the site's exchange
 * then empties and fills the rings of that port. In polls, outgoing bytes wait in pending_ until
 * acknowledged; the slot framing takes them straight from the ring. config_needed_ links the
 * parts: starts, changed settings and module status bits raise it, and the next request able to
 * carry a configuration lowers it.
 */
#include "fieldbus/halvobus/module_port.h"

#include <algorithm>

#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/gsm_site.h"
#include "fieldbus/halvobus/points.h"
#include "fieldbus/halvobus/site.h"
#include "fieldbus/halvobus/texts.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "net/core/connection.h"
#include "net/core/line_host.h"
#include "net/core/protocols.h"
#include "net/dialup/modem_network.h"
#include "net/host/com_network.h"
#include "nodes/class_factory.h"
#include "nodes/properties.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodHalvoBUS_COM, TNodVarBoolean,
                      NodInfoSystemOnly(kKindBoolean, kClassIdHlbCom, kNodDefaultIcon, kTextHlbComClass));

using halvobus::TBusBytes;

namespace {

// Module kinds whose ports take a configuration request.
bool PortConfigurable(int kind) {
  return (kind >= 29 && kind <= 33) || kind == 35 || kind == 36 || kind == 41 || kind == 42 ||
         (kind >= 52 && kind <= 55) || kind == 57 || kind == 58;
}

constexpr int kHlbKindLeasedModem = 36;
constexpr int kHlbKindBrik = 37;
constexpr int kHlbKindGsmTorq = 41;
constexpr int kHlbKindIpLink = 42;
constexpr int kHlbKindGsmTwo = 32;
constexpr int kHlbKindGsmOne = 33;
constexpr uint32_t kClassIdNetComDisplayTerminal = 524;
constexpr uint8_t kHlbSlotByte = 8;

// The network node a port carries, by port and module kind (nullptr: a generic serial network).
const TNodClass* SpecialNetworkClass(uint8_t port, int kind) {
  // One kind can differ by port: kind 41 has its modem network on port 1, kinds 32 and 33 have it
  // on port 2, and kind 37 gets the same class on both. Combinations not listed end at nullptr.
  if (port == 1) {
    if (kind == kHlbKindLeasedModem) return &ClassTNodNetModemLS;
    if (kind == kHlbKindBrik) return &ClassTNodNetBRIKDumo;
    if (kind == kHlbKindGsmTorq) return &ClassTNodNetModemGSM;
  } else if (port == 2) {
    if (kind == kHlbKindGsmTwo || kind == kHlbKindGsmOne) return &ClassTNodNetModemGSM;
    if (kind == kHlbKindBrik) return &ClassTNodNetBRIKDumo;
    if (kind == kHlbKindIpLink) return &ClassTNodNetU;
  }
  return nullptr;
}

// Speed code of the configuration request by line speed (anything else runs at 9600).
uint8_t SpeedCode(int32_t bauds) {
  switch (bauds) {
    case 110:
      return 0x11;
    case 300:
      return 0x44;
    case 600:
      return 0x55;
    case 1200:
      return 0x66;
    case 2400:
      return 0x88;
    case 4800:
      return 0x99;
    case 19200:
      return 0xCC;
    default:
      return 0xBB;
  }
}

// Format code: by parity (none, odd, even, mark, space), 8 or 7 data bits, plus 0x40 for 2 stop bits.
uint8_t FormatCode(const TLineSettings& s) {
  static constexpr uint8_t kEight[5] = {4, 1, 0, 6, 5};
  static constexpr uint8_t kSeven[5] = {7, 3, 2, 9, 8};
  // The cap at space keeps a larger stored value from indexing past the five entries. Even parity
  // with 7 data bits and one stop bit gives 2; no parity with 8 data bits and two stop bits gives
  // 4 | 0x40 = 0x44.
  const int parity = std::min<int>(s.Parity, kParitySpace);
  const uint8_t code = s.EightBits ? kEight[parity] : kSeven[parity];
  return static_cast<uint8_t>(code | (s.TwoStopBits ? 0x40 : 0x00));
}

// Speeds a module port cannot take: 14400, and 38400 up.
bool SpeedUnsupported(int32_t bauds) {
  return bauds == 14400 || bauds >= 38400;
}

TNodHalvoBUS_COM* CarrierOf(const TNod& net) {
  return dynamic_cast<TNodHalvoBUS_COM*>(net.Parent());
}

// ---- the hooks of the serial networks below a module port

std::unique_ptr<TSerial> MakeModulePort(TNod& net, const TSerialNotify& notify) {
  TNodHalvoBUS_COM* port = CarrierOf(net);
  if (port == nullptr) return nullptr;
  return TSerial::Create<TComHlvB>(port, notify);
}

bool ModulePortCarries(const TNod& net) {
  return CarrierOf(net) != nullptr;
}

void ModulePortSettingsChanged(TNod& net) {
  // Only raises the flag: a chunk already in pending_ stays there, whereas Reconfigure drops it.
  if (TNodHalvoBUS_COM* port = CarrierOf(net)) port->SetConfigurationNeeded();
}

TNodRessHalvoBusGSM* GsmSiteAbove(TNod& net) {
  for (TNod* n = net.Parent(); n != nullptr; n = n->Parent())
    if (auto* site = dynamic_cast<TNodRessHalvoBusGSM*>(n)) return site;
  return nullptr;
}

void ModulePortRadioLevel(TNod& net, uint8_t level) {
  if (TNodRessHalvoBusGSM* site = GsmSiteAbove(net)) site->SetRadioLevel(level);
}

void ModulePortLinkAddress(TNod& net, std::string_view address) {
  if (TNodRessHalvoBusGSM* site = GsmSiteAbove(net)) site->SetHostAddress(address);
}

void ModulePortLineRows(TNod& net, THTMLBuffer& page) {
  TNodHalvoBUS_COM* port = CarrierOf(net);
  if (port == nullptr) return;
  if (TNod* rs485 = port->ChildById(kHlbComRs485))
    page.WriteLabelCheckBoxRow(GetText(kTextHlbRs485), page.WritePermission, rs485);
  if (port->SpeedDowngraded()) page.WriteLabelNoteRow("", GetText(kTextHlbPortSpeedDowngrade));
}

struct TModulePortHooks {
  // Runs when the namespace-scope object ModulePortHooks is constructed, so no function has to
  // register the hooks, and LineHostHooks must be usable during static initialisation.
  TModulePortHooks() {
    LineHostHooks.MakePort.Install(&MakeModulePort);
    LineHostHooks.CarriesLine.Install(&ModulePortCarries);
    LineHostHooks.SettingsChanged.Install(&ModulePortSettingsChanged);
    LineHostHooks.RadioLevel.Install(&ModulePortRadioLevel);
    LineHostHooks.LinkAddress.Install(&ModulePortLinkAddress);
    LineHostHooks.WriteLineRows.Install(&ModulePortLineRows);
  }
} ModulePortHooks;

}  // namespace

// =========================================================================================================
// TNodHalvoBUS_COM

void TNodHalvoBUS_COM::HandleStage(uint8_t stage) {
  TNodVarBoolean::HandleStage(stage);
  switch (stage) {
    // Kind and number are taken once, before CreateNetwork, which chooses by them. A port that is
    // not under a module site counts as port 1 of kKind2Com, whatever its name ends with.
    case kNodStageCreate: {
      const auto* site = dynamic_cast<const TNodRessHalvoBusSite*>(Parent());
      module_kind_ = site != nullptr ? static_cast<uint8_t>(site->Kind()) : uint8_t{halvobus::kKind2Com};
      // "COM1" or "COM2": the number the site gave the port.
      const std::string name = GetName();
      port_number_ = site != nullptr && !name.empty() && name.back() == '2' ? 2 : 1;
      CreateNetwork();
      return;
    }
    case kNodStageStart:
      if (Value()) config_needed_ = true;
      return;
    case kNodStageFree:
      // The port object belongs to the network and can outlive this node. Its destructor asks the
      // owner for its serial, so it must be detached before the node goes.
      if (serial_ != nullptr) serial_->Detach();
      serial_ = nullptr;
      return;
    default:
      return;
  }
}

// The order matters: the display link comes first, then a class fixed by port and kind, and last
// the generic serial network. The first two return early and so get neither the RS485 switch nor
// the default line settings.
void TNodHalvoBUS_COM::CreateNetwork() {
  if (module_kind_ == halvobus::kKindDisplayTerminal && port_number_ == 1) {
    // The text terminal's display link: its network class lives above the bus, found by its class id.
    const TNodClass& visual = NodClassById(kClassIdNetComDisplayTerminal);
    if (!visual.Placeholder && NodClassInherits(&visual, ClassTNodNetCom)) {
      net_ = dynamic_cast<TNodNet*>(FindOrCreateChild(&visual, "Net", false));
      return;
    }
  }
  if (const TNodClass* special = SpecialNetworkClass(port_number_, module_kind_)) {
    net_ = dynamic_cast<TNodNet*>(FindOrCreateChildTagged(special, "Net", false, port_number_));
    return;
  }
  const TNod* parent = Parent();
  const bool no_rs485 = parent == nullptr || parent->GetClassId() == kClassIdHlbGateway ||
                        module_kind_ == halvobus::kKindSensorModule;
  if (!no_rs485) DeclareProperty(kHlbComRs485, ClassTNodPropVirtualBoolean, kNodDeclared, kTextHlbRs485);
  net_ = dynamic_cast<TNodNet*>(FindOrCreateChild(&ClassTNodNetCom, "Net", false));
  if (net_ == nullptr) return;
  TNodConnexion* cnx = Connection();
  if (module_kind_ == halvobus::kKindSensorModule) {
    if (cnx != nullptr) cnx->SetProtocol(kProtocolPmePmi);
  } else if (module_kind_ == halvobus::kKindRadioBridge) {
    if (cnx != nullptr) cnx->SetProtocol(kProtocolEnOcean);
  } else {
    SetChildText(*net_, kNetComPortSettings, "-|9600|0|8|1");
  }
}

std::string TNodHalvoBUS_COM::GetChildName(int32_t id) const {
  return id == kHlbComRs485 ? "RS485" : TNodVarBoolean::GetChildName(id);
}

bool TNodHalvoBUS_COM::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kHlbComRs485) return TNodVarBoolean::GetChildValue(id, value);
  ValueFromBool(value, rs485_);
  return true;
}

bool TNodHalvoBUS_COM::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kHlbComRs485) return TNodVarBoolean::SetChildValue(id, value);
  // The switch reaches the module only as flag 0x08 of ConfigurationCodes. On a disabled port
  // nothing is asked for here, as SetValue asks when the port is switched on.
  if (!StoreBoolean(*this, nullptr, value, rs485_)) return false;
  // A changed line asks for a configuration (the bytes waiting for the old line are dropped).
  if (Value()) Reconfigure();
  return true;
}

bool TNodHalvoBUS_COM::SetValue(const TZODValue& value) {
  const bool was = Value();
  TNodVarBoolean::SetValue(value);
  if (Value() == was) return true;
  // The port and its network are switched together.
  if (net_ != nullptr && net_->Value() != Value()) SetAsBoolean(*net_, Value());
  if (Value()) Reconfigure();
  return true;
}

void TNodHalvoBUS_COM::NodeChanged(TNod* node) {
  TNodVarBoolean::NodeChanged(node);
  if (node == nullptr || node == this) return;
  if (node == net_ && net_->Value() != Value()) {
    SetAsBoolean(*this, net_->Value());
  }
}

void TNodHalvoBUS_COM::Reconfigure() {
  // Only the chunk already taken from the transmit ring is lost; bytes still in the ring follow
  // later. alternating_ is kept because it mirrors the module's last status bit.
  pending_.Clear();
  config_needed_ = true;
}

void TNodHalvoBUS_COM::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page != nullptr && Parent() != nullptr) page->RedirectToNode(Parent(), page->PageCode, "");
}

TNodConnexion* TNodHalvoBUS_COM::Connection() const {
  if (net_ == nullptr) return nullptr;
  for (TNod* c = net_->FirstChild(); c != nullptr; c = c->NextSibling())
    if (auto* cnx = dynamic_cast<TNodConnexion*>(c)) return cnx;
  return nullptr;
}

bool TNodHalvoBUS_COM::ModbusRtu() const {
  if (module_kind_ != halvobus::kKind2Com || dynamic_cast<TNodNetCom*>(net_) == nullptr) return false;
  const TNodConnexion* cnx = Connection();
  if (cnx == nullptr) return false;
  const uint8_t protocol = cnx->CnxProtocol();
  return (protocol == kProtocolModbusMaster || protocol == kProtocolModbusMasterMeditel) &&
         cnx->StoredRecord().LogOn() == "RTU";
}

TLineSettings TNodHalvoBUS_COM::GetLineSettings() const {
  TLineSettings s;
  ParseSerialSettings("COM" + std::to_string(port_number_) + "|9600|0|8|1", s);
  if (const auto* com = dynamic_cast<const TNodNetCom*>(net_))
    s = com->LineSettings();
  else if (const auto* modem = dynamic_cast<const TNodNetU*>(net_))
    s = modem->LineSettings();
  if (SpeedUnsupported(SpeedBauds(s.SpeedIndex))) s.SpeedIndex = 6;
  return s;
}

bool TNodHalvoBUS_COM::SpeedDowngraded() const {
  // Reads the network's own settings, since GetLineSettings has already replaced the speed and
  // would hide the case.
  if (const auto* com = dynamic_cast<const TNodNetCom*>(net_))
    return SpeedUnsupported(SpeedBauds(com->LineSettings().SpeedIndex));
  if (const auto* modem = dynamic_cast<const TNodNetU*>(net_))
    return SpeedUnsupported(SpeedBauds(modem->LineSettings().SpeedIndex));
  return false;
}

std::array<uint8_t, 4> TNodHalvoBUS_COM::ConfigurationCodes() const {
  const TLineSettings s = GetLineSettings();
  // Example: 19200 baud, 8 data bits, no parity and 1 stop bit with RS485 give {0xCC, 0x04, 0x08,
  // 0}; with Modbus RTU as well, the flags become 0x38 and the last code 3.
  const bool rtu = ModbusRtu();
  uint8_t flags = rtu ? 0x30 : 0x00;
  if (Rs485()) flags |= 0x08;
  return {SpeedCode(SpeedBauds(s.SpeedIndex)), FormatCode(s), flags, static_cast<uint8_t>(rtu ? 3 : 0)};
}

void TNodHalvoBUS_COM::AppendPoll(TBusBytes& request) {
  uint8_t control = port_number_ == 2 ? 0xA0 : 0x20;
  if (config_needed_ && PortConfigurable(module_kind_)) {
    // Cleared on sending, not on an acknowledgement: TakeReply raises it again when the module's
    // status asks for a configuration, and ModuleLost when the site loses the module.
    config_needed_ = false;
    const std::array<uint8_t, 4> codes = ConfigurationCodes();
    request.Bytes[0] = halvobus::kCmdPortConfig;
    // Keeps the six header bytes (command, length, ZID) and drops sections written before, so that
    // the request holds the configuration alone.
    request.Size = std::min<uint8_t>(request.Size, 6);
    for (uint8_t b : {control, codes[0], codes[1], codes[2], uint8_t{0}, codes[3], uint8_t{0}, uint8_t{0}})
      request.Push(b);
    return;
  }
  control |= 0x01;
  // The place of the control byte is kept because its bits 0x20 and 0x40 are settled only after
  // the data has been taken.
  const size_t at = request.Size;
  if (!request.Push(control)) return;
  if (Value()) {
    // The ring is tapped only when no chunk is pending. Until the module acknowledges, further
    // polls repeat the same bytes while it is ready, so a lost poll loses no data.
    if (ready_ && pending_.Empty() && serial_ != nullptr) {
      const bool display = module_kind_ == kHlbKindDisplay;
      const size_t room = halvobus::kBodyMax - request.Size;
      const size_t limit = std::min(display ? kHlbPortChunkDisplay : kHlbPortChunk, room);
      const uint32_t waiting = serial_->TxPending();
      if (!display && waiting > kHlbPortChunk && waiting < 256) control &= static_cast<uint8_t>(~0x20);
      uint8_t b = 0;
      while (pending_.Size < limit && serial_->PopTxByte(b)) pending_.Push(b);
    }
    if (ready_ && !pending_.Empty()) request.Append(pending_.View());
  } else {
    pending_.Clear();
  }
  if (alternating_) control |= 0x40;
  request.Bytes[at] = control;
}

bool TNodHalvoBUS_COM::TakeReply(std::span<const uint8_t> reply, size_t end, size_t& position) {
  end = std::min(end, reply.size());
  if (position >= end) return false;
  const uint8_t s = reply[position];
  const bool bit = (s & 0x40) != 0;
  // Example: alternating_ is false and status 0x40 arrives: the chunk is dropped, and the next
  // poll carries 0x40 and may load new bytes. A status with the old bit leaves the chunk for
  // another send.
  if (bit != alternating_) {
    // The module took the pending bytes.
    alternating_ = bit;
    pending_.Clear();
  }
  ready_ = (s & 0x08) == 0;
  if ((s & 0x10) != 0) config_needed_ = true;
  if (module_kind_ == halvobus::kKind2Com && (s & 0x02) != 0) config_needed_ = true;
  ++position;
  if (serial_ != nullptr) {
    for (; position < end; ++position) serial_->PushRxByte(reply[position]);
    // The protocol sees the bytes in the loop turn they arrive.
    if (serial_->RxCount() > 0 && net_ != nullptr && net_->State() == kNodStateRunning) serial_->Poll();
  }
  // Data is skipped when there is no port object, so the caller continues behind this section
  // either way.
  position = end;
  return true;
}

void TNodHalvoBUS_COM::ClearTransmit() {
  if (serial_ != nullptr) serial_->ClearTx();
}

void TNodHalvoBUS_COM::AppendSlotRequest(TBusBytes& request, size_t room) {
  // An empty request on return means there is nothing to send. Otherwise it starts with its own
  // length, followed by the slot byte and a control byte. Too little room for a configuration
  // leaves config_needed_ set for a later call.
  request.Clear();
  if (config_needed_) {
    if (room < 5) return;
    config_needed_ = false;
    const TLineSettings s = GetLineSettings();
    // Mark and space go out as no parity in this framing. Even parity (2) with 8 data bits makes
    // the last byte 2 * 2 + 1 = 5.
    const int parity = s.Parity == kParityMark || s.Parity == kParitySpace ? 0 : s.Parity;
    for (uint8_t b : {uint8_t{5}, kHlbSlotByte, uint8_t{1}, s.SpeedIndex,
                      static_cast<uint8_t>(parity * 2 + (s.EightBits ? 1 : 0))})
      request.Push(b);
  } else {
    if (serial_ == nullptr || room < 3) return;
    for (uint8_t b : {uint8_t{3}, kHlbSlotByte, uint8_t{0}}) request.Push(b);
    const uint32_t waiting = serial_->TxPending();
    if (room > 3 && waiting > 0) {
      const size_t n = std::min<size_t>({waiting, 124, room - 3});
      uint8_t b = 0;
      for (size_t i = 0; i < n && serial_->PopTxByte(b); ++i) request.Push(b);
      request.Bytes[0] = static_cast<uint8_t>(request.Size);
    }
    if (waiting > 0 && waiting <= 124) request.Bytes[2] |= 0x02;
    // A request without data goes only every second time.
    if (request.Size == 3) {
      // Data leaves the counter at 2, so the first empty request after it wraps to 0 and is sent.
      // The next two calls count to 1 and 2 and send nothing, then the wrap to 0 sends again.
      empty_requests_ = empty_requests_ >= 2 ? 0 : static_cast<uint8_t>(empty_requests_ + 1);
      if (empty_requests_ != 0) {
        request.Clear();
        return;
      }
    } else {
      empty_requests_ = 2;
    }
  }
  // Here this side flips the bit, once per request that goes out; the early returns above leave it
  // for the next one.
  alternating_ = !alternating_;
  if (alternating_) request.Bytes[2] |= 0x04;
}

bool TNodHalvoBUS_COM::TakeSlotReply(std::span<const uint8_t> reply) {
  if (serial_ == nullptr || reply.size() < 4) return false;
  const uint8_t status = reply[3];
  const bool bit = (status & 0x04) != 0;
  // A four-byte reply has no data, but its bit is still remembered, as the next data reply is
  // judged against it. A data reply with an unchanged bit is a repetition, and its bytes are not
  // taken twice.
  if (reply.size() == 4) {
    last_slot_bit_ = bit;
    return true;
  }
  if (bit == last_slot_bit_) return false;
  last_slot_bit_ = bit;
  if ((status & 0x80) == 0) {
    for (size_t i = 4; i < reply.size(); ++i) serial_->PushRxByte(reply[i]);
    if (net_ != nullptr && net_->State() == kNodStateRunning) serial_->Poll();
  }
  return true;
}

// =========================================================================================================
// TComHlvB

TComHlvB::TComHlvB(TNodHalvoBUS_COM* owner, const TSerialNotify& notify)
    : TSerial("COM1", notify, kRingSize, kRingSize, TSerialSettings{}), owner_(owner) {
  if (owner_ != nullptr) owner_->AttachSerial(this);
}

TComHlvB::~TComHlvB() {
  // A newer port object may have attached itself meanwhile; only the one the owner points to
  // clears the pointer.
  if (owner_ != nullptr && owner_->Serial() == this) owner_->AttachSerial(nullptr);
}

uint8_t TComHlvB::Open() {
  ClearRx();
  ClearTx();
  return 0;
}
