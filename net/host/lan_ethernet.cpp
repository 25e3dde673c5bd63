/*
 * Presents the host's IPv4 settings as three child values of the LAN node and as rows on its
 * configuration page. The page takes its text from GetChildValue, so it shows what a reader of the
 * child values gets. Reading the address child looks the host up again and stores the result in
 * Address, so that read changes the node; mask and gateway are only formatted from their fields.
 */
#include "net/host/lan_ethernet.h"

#include <unistd.h>

#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "net/core/ip_network.h"
#include "nodes/properties.h"
#include "nodes/values.h"

ORVO_NOD_CLASS_DEFINE(TNodNetTCPEthernet, TNodNetIPWindows, NodInfo(1, 513, kNodDefaultIcon, 911010));

namespace {

// Labels of the address rows of the page (assets/texts/net/host.txt).
enum : int32_t { kTextLanAddress = 989030, kTextLanMask = 989031, kTextLanGateway = 989032 };

}  // namespace

uint32_t HostAddress() {
  char name[256] = {};
  // The size passed is one less than the array, so the zeroed last byte still ends a name that
  // fills the rest.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return 0;
  uint32_t address = 0;
  // The host table only: the loop never waits for a name server.
  return ResolveFromHostsFile(name, address) == kNameResolved ? address : 0;
}

void TNodNetTCPEthernet::HandleStage(uint8_t stage) {
  TNodNetIPWindows::HandleStage(stage);
  if (stage == kNodStageCreate) {
    DeclareProperty(kLanHostIp, ClassTNodPropVirtualString, kNodDeclared, 911011);
    DeclareProperty(kLanMaskIp, ClassTNodPropVirtualString, kNodDeclared, 911012);
    DeclareProperty(kLanBridgeIp, ClassTNodPropVirtualString, kNodDeclared, 911013);
  } else if (stage == kNodStageStart) {
    TZODValue v;
    GetChildValue(kLanHostIp, v);  // fills the network's address
  }
}

bool TNodNetTCPEthernet::GetChildValue(int32_t id, TZODValue& value) {
  switch (id) {
    case kLanHostIp:
      Address = HostAddress();
      ValueFromStr(value, IpToStr(Address));
      return true;
    case kLanMaskIp:
      ValueFromStr(value, IpToStr(Mask));
      return true;
    case kLanBridgeIp:
      ValueFromStr(value, IpToStr(Gateway));
      return true;
    default:
      return TNodNetIPWindows::GetChildValue(id, value);
  }
}

void TNodNetTCPEthernet::WriteConfigPage() {
  THTMLBuffer* p = CurrentPageBuffer;
  // Rows go only into an existing page buffer whose PageCode is kPageDefault; otherwise the call
  // writes nothing.
  if (p == nullptr || p->PageCode != kPageDefault) return;
  static constexpr struct {
    int32_t Label;
    int32_t Child;
  } kRows[] = {{kTextLanAddress, kLanHostIp}, {kTextLanMask, kLanMaskIp}, {kTextLanGateway, kLanBridgeIp}};
  for (const auto& row : kRows) {
    TZODValue v;
    GetChildValue(row.Child, v);
    p->WriteLabelNoteRowById(row.Label, ValueAsStr(v));
  }
}
