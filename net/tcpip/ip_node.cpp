/*
 * Ties the settings of the IPv4 stack to the children of one node and drives the layer through
 * that node's stages. Create publishes the node in a file-wide pointer, sets the defaults and
 * declares the properties; start makes the node cyclic, each run steps the name service and then
 * the layer, and stop winds both down. Reads and writes by child id go to fields of the node or
 * straight into the layer, with numbers clamped by the same table that the range query reports.
 * DNS1 and DNS2 differ: their child nodes hold the addresses, so those children must be declared
 * before an address is stored.
 */
#include "net/tcpip/ip_node.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kernel/zod.h"
#include "net/core/ip_network.h"
#include "net/tcpip/texts.h"
#include "nodes/node.h"
#include "nodes/properties.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodTCPIP, TNodFolder, NodInfo(1, 101, kNodDefaultIcon, kTextTcpIpClass));

THook<bool(std::vector<std::string>& servers), false> HostDnsServersHook;
constinit TIpNameServiceHooks IpNameServiceHooks;

namespace {

// Set at create and cleared at stop or destruction, but only by the node it points to. If a second
// node is created, it takes the place over, and the end of the first one leaves it registered.
TNodTCPIP* TheIpLayerNode = nullptr;

constexpr size_t kIspPhoneMax = 47;
constexpr size_t kIspLogonMax = 63;
constexpr size_t kIspPasswordMax = 15;

// The ranges the layer keeps its typed numbers in: its stores clamp with them, its pages show them.
constexpr TChildRangeRow kLongRanges[] = {
    {kTcpIpDnsDelay, TNodTCPIP::kDnsDelayMin, TNodTCPIP::kDnsDelayMax},
    {kTcpIpDnsDelayError, TNodTCPIP::kDnsDelayErrorMin, TNodTCPIP::kDnsDelayMax},
    {kTcpIpRxBuffer, 512, 16384},
    {kTcpIpTxBuffer, 512, 32768},
    {kTcpIpFrameSize, 100, 1500},
};

// Brings a number into the range of its row; an id without a row passes through unchanged. A frame
// size of 9000 becomes 1500 and one of 50 becomes 100.
int32_t ClampedLong(int32_t id, const TZODValue& value) {
  const int32_t v = ValueAsLong(value);
  TChildRange r;
  if (!FindChildRange(kLongRanges, id, r)) return v;
  return std::clamp(v, static_cast<int32_t>(r.Min), static_cast<int32_t>(r.Max));
}

}  // namespace

TNodTCPIP* IpLayerNode() {
  return TheIpLayerNode;
}

TIpLayer* IpLayer() {
  // The layer is a member of the node, so this pointer is good no longer than the node itself.
  return TheIpLayerNode != nullptr ? &TheIpLayerNode->Layer() : nullptr;
}

TNodTCPIP::~TNodTCPIP() {
  if (TheIpLayerNode == this) TheIpLayerNode = nullptr;
}

void TNodTCPIP::HandleStage(uint8_t stage) {
  // The base class handles each stage first, including those that have no case here.
  TNodFolder::HandleStage(stage);
  switch (stage) {
    case kNodStageCreate: {
      // Registered at create already, so IpLayer() finds the layer before the node is started.
      TheIpLayerNode = this;
      // The defaults go directly into the fields, past SetChildValue and its clamping, so they
      // must lie within kLongRanges themselves.
      layer_.Mtu = 1500;
      layer_.TimeToLive = 60;
      layer_.SetNextPort(10000);
      layer_.RxBufferSize = layer_.TxBufferSize = 8192;
      dns_delay_ = 3600;
      dns_delay_error_ = 60;
      static constexpr struct {
        int32_t Id;
        const TNodClass& Class;
      } kProperties[] = {
          {kTcpIpDnsDelay, ClassTNodPropVirtualLong},
          {kTcpIpDnsDelayError, ClassTNodPropVirtualLong},
          {kTcpIpDns1, ClassTNodPropAddIP},
          {kTcpIpDns2, ClassTNodPropAddIP},
          {kTcpIpIspPhone, ClassTNodPropVirtualString},
          {kTcpIpIspLogon, ClassTNodPropVirtualString},
          {kTcpIpIspPassword, ClassTNodPropVirtualString},
          {kTcpIpNat, ClassTNodPropVirtualBLOB},
          {kTcpIpNatEnabled, ClassTNodPropVirtualBoolean},
          {kTcpIpRxBuffer, ClassTNodPropVirtualLong},
          {kTcpIpTxBuffer, ClassTNodPropVirtualLong},
          {kTcpIpFrameSize, ClassTNodPropVirtualLong},
      };
      for (const auto& p : kProperties) {
        // Relies on the ids 5 to 8 (phone, logon, password, NAT rules) standing in one run. A new
        // id placed between them would be declared as carried too.
        const bool carried = p.Id >= kTcpIpIspPhone && p.Id <= kTcpIpNat;
        DeclareProperty(p.Id, p.Class, carried ? kNodDeclaredCarried : kNodDeclared, 0);
      }
      // Comes after the declarations because SetAddressProperty does nothing when the DNS child is
      // not there.
      LoadSystemDnsServers();
      break;
    }
    case kNodStageStart:
      SetCyclic(true);
      IpNameServiceHooks.Start(*this);
      break;
    case kNodStageRun:
      // One step of the name service, then the layer's pass: the pending flush, every socket and datagram.
      IpNameServiceHooks.Pass(*this);
      layer_.Pass();
      break;
    case kNodStageStop:
      // The name service stops first, then the layer is flushed, and the pointer is cleared last,
      // so IpLayer() still answers during both calls.
      IpNameServiceHooks.Stop(*this);
      layer_.Flush(TIpLayer::kSlots + 1, true);
      if (TheIpLayerNode == this) TheIpLayerNode = nullptr;
      break;
    default:
      break;
  }
}

std::string TNodTCPIP::GetLabel() const {
  return CutText(GetText(kTextTcpIpClass), 63);
}

std::string TNodTCPIP::GetChildName(int32_t id) const {
  static constexpr const char* kNames[] = {
      "",       "DNSDelay", "DNSDelayError", "DNS1",        "DNS2",        "ISPPhone",   "ISPLOGON",
      "ISPPSW", "NAT",      "NATEnabled",    "TCPRxBuffer", "TCPTxBuffer", "IPTrameSize"};
  // The id is the index into kNames, with an unused entry at 0: id 8 gives "NAT". A new id needs
  // its name at the same position, and the upper bound here must move with it.
  if (id >= kTcpIpDnsDelay && id <= kTcpIpFrameSize) return kNames[id];
  return TNodFolder::GetChildName(id);
}

bool TNodTCPIP::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kTcpIpDnsDelay:
      ValueFromLong(value, dns_delay_);
      return true;
    case kTcpIpDnsDelayError:
      ValueFromLong(value, dns_delay_error_);
      return true;
    case kTcpIpIspPhone:
      ValueFromStr(value, isp_phone_);
      return true;
    case kTcpIpIspLogon:
      ValueFromStr(value, isp_logon_);
      return true;
    case kTcpIpIspPassword: {
      // Only the save of the configuration reads the password back; every other reader gets nothing.
      TNodTreeState* tree = TreeState();
      ValueFromStr(value, tree != nullptr && tree->Saving ? std::string_view(isp_password_) : "");
      return true;
    }
    case kTcpIpNat: {
      const std::string text = layer_.NatRulesText();
      // The scratch buffer is shared, so it is emptied before the rules text is appended;
      // leftovers of an earlier use would otherwise stand in front of the rules.
      ResetScratchBuffer();
      TBuffer* blob = ScratchBuffer();
      blob->AppendStr(text);
      ValueFromBlob(value, blob);
      return true;
    }
    case kTcpIpNatEnabled:
      ValueFromBool(value, layer_.NatEnabled);
      return true;
    case kTcpIpRxBuffer:
      ValueFromLong(value, static_cast<int32_t>(layer_.RxBufferSize));
      return true;
    case kTcpIpTxBuffer:
      ValueFromLong(value, static_cast<int32_t>(layer_.TxBufferSize));
      return true;
    case kTcpIpFrameSize:
      ValueFromLong(value, layer_.Mtu);
      return true;
    default:
      return TNodFolder::GetChildValue(id, value);
  }
}

bool TNodTCPIP::GetChildRange(int32_t id, TChildRange& range) const {
  // The node's own table is asked first; the base class is asked only for ids that have no row in
  // it.
  return FindChildRange(kLongRanges, id, range) || TNodFolder::GetChildRange(id, range);
}

bool TNodTCPIP::SetChildValue(int32_t id, const TZODValue& value) {
  switch (id) {
    case kTcpIpDnsDelay:
      return UpdateLongField(*this, id, ClampedLong(id, value), dns_delay_);
    case kTcpIpDnsDelayError:
      return UpdateLongField(*this, id, ClampedLong(id, value), dns_delay_error_);
    case kTcpIpIspPhone:
      return UpdateTruncatedField(*this, id, ValueAsStr(value), isp_phone_, kIspPhoneMax);
    case kTcpIpIspLogon:
      return UpdateTruncatedField(*this, id, ValueAsStr(value), isp_logon_, kIspLogonMax);
    case kTcpIpIspPassword:
      return UpdateTruncatedField(*this, id, ValueAsStr(value), isp_password_, kIspPasswordMax);
    case kTcpIpNat: {
      // The rules are compared as the layer writes them out, before and after, so a blob that
      // yields the same rules reports no change. A value without a buffer is passed on as an empty
      // text.
      const std::string before = layer_.NatRulesText();
      const TBuffer* blob = ValueAsBuffer(value);
      layer_.SetNatRulesText(blob != nullptr
                                 ? std::string_view(reinterpret_cast<const char*>(blob->Data()), blob->Size())
                                 : std::string_view());
      if (layer_.NatRulesText() != before) ChildChanged(id);
      return true;
    }
    case kTcpIpNatEnabled:
      return UpdateByteField(*this, id, ValueAsBool(value), layer_.NatEnabled);
    case kTcpIpRxBuffer:
    case kTcpIpTxBuffer: {
      uint32_t& field = id == kTcpIpRxBuffer ? layer_.RxBufferSize : layer_.TxBufferSize;
      // The clamp works on the signed number before the cast: -1 becomes 512 and not a huge
      // unsigned size.
      const auto v = static_cast<uint32_t>(ClampedLong(id, value));
      if (v == field) return false;
      field = v;
      ChildChanged(id);
      return true;
    }
    case kTcpIpFrameSize:
      return UpdateLongField(*this, id, ClampedLong(id, value), layer_.Mtu);
    default:
      return TNodFolder::SetChildValue(id, value);
  }
}

uint32_t TNodTCPIP::GetAddressProperty(int32_t id) const {
  if (id != kTcpIpDns1 && id != kTcpIpDns2) return 0;
  // A child that is missing or of another class gives a null pointer here, and so the address 0.
  auto* p = dynamic_cast<TNodPropAddIP*>(ChildById(id));
  return p != nullptr ? p->Address() : 0;
}

void TNodTCPIP::SetAddressProperty(int32_t id, uint32_t address) {
  if (id != kTcpIpDns1 && id != kTcpIpDns2) return;
  if (TNod* p = ChildById(id)) SetAsText(*p, IpToStr(address));
}

// Fills DNS1 and DNS2 anew, whatever they held. If the list cannot be read or has fewer than two
// usable entries, the remaining ones are overwritten with address 0. A server listed twice takes
// both places.
void TNodTCPIP::LoadSystemDnsServers() {
  uint32_t found[2] = {0, 0};
  std::vector<std::string> servers;
  if (HostDnsServersHook(servers)) {
    int n = 0;
    for (const std::string& text : servers) {
      const uint32_t a = StrToIp(text);
      if (a == 0) continue;
      found[n++] = a;
      // Stops at two addresses, which also keeps n inside found.
      if (n == 2) break;
    }
  }
  SetAddressProperty(kTcpIpDns1, found[0]);
  SetAddressProperty(kTcpIpDns2, found[1]);
}

std::string TNodTCPIP::GetInfoText() const {
  return layer_.GetInfoText(GetLabel());
}
