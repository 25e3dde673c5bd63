// The page of the IP layer node: the provider's log-in and the NAT switch, the attached IP networks, the NAT
// rules and live sessions (while NAT is on) and the DNS settings.
#include <algorithm>

#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/net_text.h"
#include "kernel/texts.h"
#include "kit/columns_table.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/ip_network.h"
#include "net/core/network.h"
#include "net/tcpip/ip_node.h"
#include "net/tcpip/texts.h"
#include "nodes/values.h"

namespace {

constexpr int16_t kPhoneInputWidth = 48;
constexpr int16_t kTextInputWidth = 32;
constexpr int16_t kPortInputWidth = 6;
// Serves the address fields and also the two delay fields of the DNS tab.
constexpr int16_t kAddressInputWidth = 16;
constexpr int32_t kPicMark = kPicEnable;
constexpr uint16_t kNatRunRefresh = 10;

std::string Endpoint(uint32_t address, uint16_t port) {
  return IpToStr(address) + ":" + IntToStr(port);
}

// The text of the choice list "a|b|c" at the index.
std::string ChoiceText(std::string_view choices, int index) {
  // Each round cuts one entry off the front. For "a|b|c" and index 1 the view becomes "b|c" and
  // the result is "b"; index 3 runs out of bars and gives an empty text.
  for (int i = 0; i < index; ++i) {
    const size_t bar = choices.find('|');
    if (bar == std::string_view::npos) return std::string();
    choices.remove_prefix(bar + 1);
  }
  // The last entry has no bar behind it; find then returns npos and substr takes the whole rest.
  return std::string(choices.substr(0, choices.find('|')));
}

}  // namespace

// Works through the posted actions before the page is drawn. It returns false only after Back,
// when the parent's page has been rendered into the buffer and WritePage must not write its own.
// The tab code changes only when the DNS defaults are loaded.
bool TNodTCPIP::ApplyPostedActions(int32_t& code) {
  THTMLBuffer& p = *CurrentPageBuffer;
  if (!p.BeginPostedActions()) return true;
  std::string value;
  int action = 0;
  bool rules_changed = false;
  while (p.NextPostedAction(value, action)) {
    // Back stands before the permission test because a user who may only read must be able to
    // leave the page too.
    if (action == kActionBack) {
      p.RenderNodePage(Parent(), kPageDefault);
      return false;
    }
    // Every other action changes the layer: the writer's level on this node is asked first.
    if (!p.WritePermission) continue;
    // For a cell of the NAT grid the posted page code is the row and the posted index the column,
    // as MakeControlName(row, column) named it. Rows count from 1, so row 1 is NatRules[0], and
    // the bounds keep the index inside the array.
    if (action == kActionField && p.PostedPageCode >= 1 && p.PostedPageCode <= TIpLayer::kNatRules) {
      TNatRule& rule = layer_.NatRules[p.PostedPageCode - 1];
      const int64_t n = StrToInt64(value);
      switch (p.PostedIndex) {
        case kNatColPublicPort:
          // Clamped as a 64-bit number before it is narrowed: 70000 becomes 65535, where a bare
          // cast would give 4464.
          rule.PublicPort = static_cast<uint16_t>(std::clamp<int64_t>(n, 0, 65535));
          break;
        case kNatColTargetAddress:
          rule.TargetAddress = StrToIp(CutText(value, 16));
          break;
        case kNatColTargetPort:
          rule.TargetPort = static_cast<uint16_t>(std::clamp<int64_t>(n, 0, 65535));
          break;
        case kNatColProtocol:
          // The values 0 to 2 are the positions in the protocol choice list that WriteNatTab
          // offers.
          rule.Protocol = static_cast<uint8_t>(std::clamp<int64_t>(n, 0, 2));
          break;
        default:
          // Goes on with the next posted action, past the line that marks the rules as changed.
          continue;
      }
      rules_changed = true;
    } else if (action == kTcpIpActionDnsDefaults) {
      LoadSystemDnsServers();
      // Keeps the answer on the DNS tab, where the new addresses are seen.
      code = kTcpIpPageDns;
    }
  }
  // The cells were written straight into the layer, past SetChildValue, so the change is reported
  // here, once for the whole form and not once per cell.
  if (rules_changed) ChildChanged(kTcpIpNat);
  return true;
}

// Applies what was posted, settles which tab to show, then writes the header, the tab bar and the
// body of that tab. The actions come first so that the page shows their result.
void TNodTCPIP::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  int32_t code = p->PageCode;
  if (!ApplyPostedActions(code)) return;
  // With NAT off its two tabs are not offered, so a request for one of them falls back to the
  // parameters, as does a code outside 0 to 4 on the next line.
  if (!layer_.NatEnabled && (code == kTcpIpPageNat || code == kTcpIpPageNatRun)) code = kTcpIpPageParameters;
  if (code < kTcpIpPageParameters || code > kTcpIpPageDns) code = kTcpIpPageParameters;

  p->Clear(false);
  p->PageCode = code;
  // Only the live sessions ask for a periodic refresh, since their remaining times run down while
  // the page is open.
  if (code == kTcpIpPageNatRun) p->RefreshPeriod = kNatRunRefresh;
  // The networks and live sessions tabs are plain lists without fields, so they get no enable and
  // cancel buttons even for a user who may write.
  const bool edits = code != kTcpIpPageNetworks && code != kTcpIpPageNatRun && p->WritePermission;
  uint64_t buttons = HeaderButtons({kActionRefresh, kActionBack});
  if (edits) buttons |= HeaderButtons({kActionEnable, kActionCancel});
  p->BeginHeaderForm(GetLabel(), static_cast<int32_t>(GetIconPos()), this, code, buttons, true);
  // Hiding the button is not the check itself: ApplyPostedActions tests the write permission again
  // when the action arrives.
  if (code == kTcpIpPageDns && p->WritePermission) {
    const std::string defaults = GetText(kTextTcpIpDnsDefaults);
    AddHeaderConfirmSubmitButton(*p, kPicRefresh, defaults, defaults + " ?", kTcpIpActionDnsDefaults);
  }
  p->BeginTabBar();
  p->WriteTabById(kTextTcpIpParameters, this, kTcpIpPageParameters, "", 0);
  p->WriteTabById(kTextTcpIpNetworks, this, kTcpIpPageNetworks, "", 0);
  if (layer_.NatEnabled) {
    p->WriteTabById(kTextTcpIpNat, this, kTcpIpPageNat, "", 0);
    p->WriteTabById(kTextTcpIpNatRun, this, kTcpIpPageNatRun, "", 0);
  }
  p->WriteTabById(kTextTcpIpDns, this, kTcpIpPageDns, "", 0);
  p->EndTabBar();
  switch (code) {
    case kTcpIpPageNetworks:
      WriteNetworksTab();
      break;
    case kTcpIpPageNat:
      WriteNatTab();
      break;
    case kTcpIpPageNatRun:
      WriteNatRunTab();
      break;
    case kTcpIpPageDns:
      WriteDnsTab();
      break;
    // The code was bounded above, so this case is the parameters tab.
    default:
      WriteParametersTab();
      break;
  }
}

void TNodTCPIP::WriteParametersTab() {
  THTMLBuffer& p = *CurrentPageBuffer;
  const bool edit = p.WritePermission;
  p.BeginTitledSection(kTextTcpIpInternet, 0);
  // The rows of this tab are bound to child nodes, unlike the cells of the NAT grid, which
  // ApplyPostedActions stores by row and column.
  p.WriteLabelTextInputRow(GetText(kTextTcpIpProviderPhone), kPhoneInputWidth, false, edit,
                           ChildById(kTcpIpIspPhone), "", "", "", false, "");
  p.WriteLabelTextInputRow(GetText(kTextTcpIpLogIdentity), kTextInputWidth, false, edit,
                           ChildById(kTcpIpIspLogon), "", "", "off", false, "");
  // The password field starts blank and a blank field keeps the password: it never reaches the page.
  p.WriteLabelTextInputRow(GetText(kTextTcpIpLogPassword), kTextInputWidth, true, edit,
                           ChildById(kTcpIpIspPassword), "", "", "new-password", false, "");
  p.WriteLabelCheckBoxRow(GetText(kTextTcpIpNat), edit, ChildById(kTcpIpNatEnabled));
  p.EndTitledSection();
}

void TNodTCPIP::WriteNetworksTab() {
  THTMLBuffer& p = *CurrentPageBuffer;
  p.BeginTitledSection(kTextTcpIpNetworkList, 0);
  p.Write("<tr><td colspan=\"2\">");
  BeginColumnsTableFromText(p, 4, "-5C,-45L,-25L,-25R", GetText(kTextTcpIpNetworkColumns));
  for (uint8_t slot = 1; slot <= TIpLayer::kSlots; ++slot) {
    // Slots count from 1. An empty slot, or an interface that is not a TNodNetIP, gives null and
    // gets no row.
    auto* net = dynamic_cast<TNodNetIP*>(layer_.GetInterface(slot));
    if (net == nullptr) continue;
    p.BeginRow(0, 0);
    p.Write("<td>");
    p.WriteLibImage(static_cast<int32_t>(net->GetIcon()), "");
    p.WriteEscaped(" " + NodClassLabel(net->Class()));
    p.Write("</td>");
    p.WriteTextCell(net->GetLabel(), false);
    p.WriteTextCell(IpToStr(net->Address), false);
    const int circuits = net->CvCount();
    p.WriteTextCell(circuits > 0 ? IntToStr(circuits) : std::string(), false);
    p.Write("</tr>");
  }
  p.EndTable();
  p.Write("</td></tr>");
  p.EndTitledSection();
}

void TNodTCPIP::WriteNatTab() {
  THTMLBuffer& p = *CurrentPageBuffer;
  // Done before drawing because the loop below ends at the first rule without a public port; a
  // used rule behind a gap would not be shown. It also settles the positions that the row numbers
  // of the posted cells refer to.
  layer_.CompactNatRules();
  const bool edit = p.WritePermission;
  const std::string protocols = GetText(kTextTcpIpNatProtocols);
  p.BeginTitledSection(kTextTcpIpNat, 0);
  p.Write("<tr><td colspan=\"2\">");
  BeginColumnsTableFromText(p, 5, "-10C,-20L,-30L,-20L,-20L", GetText(kTextTcpIpNatColumns));
  // With three rules in use, four rows are drawn, the last one blank for a new rule. When all
  // kNatRules are in use there is no blank row.
  for (int i = 0; i < TIpLayer::kNatRules; ++i) {
    const TNatRule& rule = layer_.NatRules[i];
    const int32_t row = i + 1;
    p.BeginRow(0, 0);
    p.Write("<td>");
    if (rule.PublicPort != 0 && rule.Enabled) p.WriteLibImage(kPicMark, "");
    p.Write("</td>");
    // Zero means not set for ports and addresses alike and is shown as a blank cell.
    const std::string port = rule.PublicPort != 0 ? IntToStr(rule.PublicPort) : std::string();
    const std::string address = rule.TargetAddress != 0 ? IpToStr(rule.TargetAddress) : std::string();
    const std::string target = rule.TargetPort != 0 ? IntToStr(rule.TargetPort) : std::string();
    if (edit) {
      EmitInputCell(row, kNatColPublicPort, port, kPortInputWidth, 0);
      EmitInputCell(row, kNatColTargetAddress, address, kAddressInputWidth, 0);
      EmitInputCell(row, kNatColTargetPort, target, kPortInputWidth, 0);
      p.Write("<td>");
      p.BeginSelect(1, 0, MakeControlName(row, kNatColProtocol), false, "", false);
      // The option's value is the index itself, the same number that comes back in the post and is
      // stored as the rule's protocol.
      for (int k = 0; k < 3; ++k) p.AddOption(IntToStr(k), ChoiceText(protocols, k), rule.Protocol == k, "");
      p.EndSelect();
      p.Write("</td>");
    } else {
      p.WriteTextCell(port, false);
      p.WriteTextCell(address, false);
      p.WriteTextCell(target, false);
      p.WriteTextCell(rule.PublicPort != 0 ? ChoiceText(protocols, rule.Protocol) : std::string(), false);
    }
    p.Write("</tr>");
    if (rule.PublicPort == 0) break;  // the first empty rule is the new one
  }
  p.EndTable();
  p.Write("</td></tr>");
  p.EndTitledSection();
}

void TNodTCPIP::WriteNatRunTab() {
  THTMLBuffer& p = *CurrentPageBuffer;
  // The clock is read once for the whole table, so the expiry test and the time shown agree and a
  // listed session has at least 1 second left.
  const int32_t now = GetUptime();
  p.BeginTitledSection(kTextTcpIpNatRun, 0);
  p.Write("<tr><td colspan=\"2\">");
  BeginColumnsTableFromText(p, 5, "-10L,-25L,-25L,-25L,-15R", GetText(kTextTcpIpNatRunColumns));
  for (const TNatSession& s : layer_.NatSessions) {
    // Expired sessions may still stand in the layer's array; they are skipped here and not
    // removed. A session that expires at 130 shows "30s" at uptime 100 and is gone from the list
    // at 130.
    if (now >= s.Expiry) continue;
    p.BeginRow(0, 0);
    // The protocol is compared with 1 and not with kIpCodeTcp, which is 2; any other value is
    // shown as UDP.
    p.WriteTextCell(s.Protocol == 1 ? "TCP" : "UDP", false);
    p.WriteTextCell(Endpoint(s.SourceAddress, s.SourcePort), false);
    p.WriteTextCell(Endpoint(s.DestinationAddress, s.DestinationPort), false);
    p.WriteTextCell(Endpoint(s.TargetAddress, s.TargetPort), false);
    p.WriteTextCell(IntToStr(s.Expiry - now) + "s", false);
    p.Write("</tr>");
  }
  p.EndTable();
  p.Write("</td></tr>");
  p.EndTitledSection();
}

void TNodTCPIP::WriteDnsTab() {
  THTMLBuffer& p = *CurrentPageBuffer;
  const bool edit = p.WritePermission;
  p.BeginTitledSection(kTextTcpIpDnsServer, 0);
  static constexpr struct {
    int32_t Label;
    int32_t Child;
  } kRows[] = {{kTextTcpIpDnsDelay, kTcpIpDnsDelay},
               {kTextTcpIpDnsDelayError, kTcpIpDnsDelayError},
               {kTextTcpIpDns1, kTcpIpDns1},
               {kTextTcpIpDns2, kTcpIpDns2}};
  // Each row pairs a label with the child that holds its value, so a further DNS setting needs
  // only a line in kRows.
  for (const auto& row : kRows)
    p.WriteLabelTextInputRow(GetText(row.Label), kAddressInputWidth, false, edit, ChildById(row.Child), "",
                             "", "", false, "");
  // The provider's server is a plain member and not a child, so it is shown as a note that cannot
  // be edited.
  p.WriteLabelNoteRow(GetText(kTextTcpIpDnsWan), IpToStr(DnsWanAddress));
  p.EndTitledSection();
  // The name cache of the stack: its resolutions are listed here once it keeps any.
  p.BeginTitledSection(kTextTcpIpDnsCount, 0);
  p.Write("<tr><td colspan=\"2\">");
  BeginColumnsTableFromText(p, 4, "-40L,-20L,-20L,-20R", GetText(kTextTcpIpDnsColumns));
  p.EndTable();
  p.Write("</td></tr>");
  p.EndTitledSection();
}
