// The page of the PC hardware node: the grid of the machine's networks (the IP stack node, the nets of the
// hardware node and those of the resource folder) with their duplicate and delete links, and the selector
// that adds a network.
#include <string>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/grid.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/tree.h"
#include "net/core/connection.h"
#include "net/core/network.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/persistence.h"
#include "resources/registry.h"
#include "shell/pc/hard_nodes.h"

namespace {

// Texts of the page (assets/texts/shell/pc.txt and the kit's list).
enum : int32_t {
  kTextAddNetwork = 900903,
  kTextNetworkList = 900904,
  kTextKind = 900905,
  kTextDuplicate = 900906,
  kTextStatus = 8102,
};

// The classes the selector offers: COM network, modem network, GSM modem network.
constexpr uint32_t kOfferedNetClasses[] = {96, 514, 523};

std::string NewNetName(const TNod& hard) {
  return hard.MakeFreeNumberedName("Net_", 0);
}

// The posted selector (control 1 of page code 0) names a class id; a network class gets a new child.
TNod* CreatePostedNets(THTMLBuffer& p, TNod& hard) {
  TNod* created = nullptr;
  if (!p.WritePermission || !UserLevelAtLeast(hard.GetWriteLevel()) || !p.BeginPostedActions())
    return nullptr;
  std::string value;
  int code = 0;
  while (p.NextPostedAction(value, code)) {
    if (code != kActionField || p.PostedPageCode != kPageDefault || p.PostedIndex != kHardAddNetField)
      continue;
    const int32_t id = StrToIntClamped(value, 0, 65535);
    if (id <= 0) continue;
    const TNodClass& cls = NodClassById(static_cast<uint32_t>(id));
    if (cls.Placeholder || !NodClassInherits(&cls, ClassTNodNet)) continue;
    if (TNod* net = TNod::Create(cls, NewNetName(hard), &hard)) {
      if (hard.State() > kNodStateCreated) net->RunStage(kNodStageStart);
      created = net;
    }
  }
  return created;
}

// The hardware node's subtree in the menu tree leaves out the update-service client and the IP stack node
// (listed first, on its own).
// The nets are shown open, with their connections.
void OpenNetItem(void*, TNod* node, TTreeItem* item) {
  if (dynamic_cast<TNodNet*>(node) != nullptr) item->Open = 1;
}

bool MenuTreeKeeps(void* hard, TNod* node) {
  return node->Parent() != hard || (node->Id() != kHardZAS && node->Id() != kHardTCPIP);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// THTMLGridNet

THTMLGridNet::THTMLGridNet(TNod* hard, int32_t duplicate_code, int32_t delete_code, bool actions)
    : THTMLGrid(hard, nullptr, 0, true, 0, 0),
      DuplicateCode(duplicate_code),
      DeleteCode(delete_code),
      ShowActions(actions && (duplicate_code != 0 || delete_code != 0)) {
  AddColumn(0, kAlignCenter, "", false, false, 1);
  AddColumn(0, kAlignLeft, GetText(kTextLegend), false, false, 2);
  AddColumn(0, kAlignLeft, GetText(kTextLabel), false, false, 3);
  AddColumn(0, kAlignLeft, GetText(kTextKind), false, false, 4);
  AddColumn(0, kAlignLeft, GetText(kTextStatus), false, false, 5);
  if (ShowActions) {
    AddColumn(0, kAlignCenter, "", false, false, 6);
    AddColumn(0, kAlignCenter, "", false, false, 7);
  }
}

void THTMLGridNet::FillItems() {
  TNod* hard = Node();
  if (hard == nullptr) return;
  if (TNod* tcpip = hard->ChildById(kHardTCPIP)) AddItem(tcpip);
  for (TNod* c = hard->FirstChild(); c != nullptr; c = c->NextSibling())
    if (dynamic_cast<TNodNet*>(c) != nullptr && !c->PendingFree) AddItem(c);
  if (TNod* folder = ResourceRegistry())
    for (TNod* n = NodNextInTree(folder, folder, false); n != nullptr; n = NodNextInTree(n, folder, false))
      if (dynamic_cast<TNodNet*>(n) != nullptr && !n->PendingFree) AddItem(n);
}

bool THTMLGridNet::IsBuiltIn(const TNod& node) const {
  return (node.Flags() & kNodBuiltIn) != 0 || node.Id() == kHardTCPIP;
}

void THTMLGridNet::WriteItemCells(TObjQueue* item, int32_t index, bool flag) {
  (void)index, (void)flag;
  auto* node = static_cast<TNod*>(item);
  THTMLBuffer* p = PageBuffer();
  BeginStyledRow();
  EmitItemRowCells(0, 0, node, node->GetLabel(), nullptr, 0, 0, -1, kPageDefault, "", false);
  p->WriteTextCell(node->GetName(), false);
  p->WriteTextCell(GetText(static_cast<int32_t>(node->GetTypeTextPos())), false);
  auto* net = dynamic_cast<TNodNet*>(node);
  p->WriteTextCell(net != nullptr ? net->GetStatusText() : std::string(), false);
  if (ShowActions) {
    const std::string item_param = AppendUrlParam("ITEM", GetUrlPath(node));
    // Both actions ask first and are posted: the page carries them out only for a POST.
    if (net != nullptr && !IsBuiltIn(*node) && DuplicateCode != 0) {
      p->Write("<td style=\"background-color:#D0D0D0;width: 1%;padding:0 5px;\">");
      WriteConfirmPostLink(*p, p->NodeUrlWithParams(Node(), DuplicateCode, item_param), GetText(kTextDuplicate),
                           "", ActionQuestion(kTextWouldYouDuplicate, node->GetLabel()));
      p->Write("</td>");
    } else {
      p->WriteEmptyCell();
    }
    if (net != nullptr && !IsBuiltIn(*node) && node->IsAvailable() && DeleteCode != 0)
      WriteConfirmPostCell(*p, Node(), DeleteCode, item_param, kPicDelete,
                           GetText(kTextDelete) + ": " + node->GetLabel(),
                           ActionQuestion(kTextWouldYouDelete, node->GetLabel()));
    else
      p->WriteEmptyCell();
  }
  p->Write("</tr>");
}

// ---------------------------------------------------------------------------------------------------------
// The page

void TNodHard_Win::WriteAddNetworkSelector() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || GetHardKind() == 1) return;
  p->WriteTitleBar(GetText(kTextAddNetwork), kPicAddNetwork);
  p->Write("<td colspan=\"2\">&nbsp;");
  p->BeginSelect(1, 0, MakeControlName(kPageDefault, kHardAddNetField), true, "", !p->WritePermission);
  p->AddOption("0", "---", true, "");
  for (uint32_t id : kOfferedNetClasses)
    p->AddOption(std::to_string(id), NodClassLabel(NodClassById(id)), false, "");
  p->EndSelect();
  p->Write("</td><td></td></tr></table>");
}

void TNodHard_Win::WritePage() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  if ((p->PageCode == kHardPageDuplicate || p->PageCode == kHardPageDelete) && p->WritePermission &&
      RequestMayAct()) {
    TNod* item = p->GetItemNode(ClassTNodNet);
    // Only a net the grid offers the action for, and only for a user who may write it.
    if (item != nullptr && item->Parent() != nullptr && (item->Flags() & kNodBuiltIn) == 0 &&
        UserLevelAtLeast(item->GetWriteLevel())) {
      if (p->PageCode == kHardPageDuplicate) {
        if (TNod* copy = Duplicate(item, NewNetName(*item->Parent()))) copy->RunStage(kNodStageStart);
      } else if (item->IsAvailable()) {
        item->FreeLater(true);
      }
    }
  }
  if (p->PageCode == kHardPageDuplicate || p->PageCode == kHardPageDelete) {
    p->PageCode = kPageDefault;
    p->Clear(false);
  }
  CreatePostedNets(*p, *this);
  auto* grid =
      new THTMLGridNet(this, kHardPageDuplicate, kHardPageDelete, UserLevelAtLeast(3));  // the page's
  p->Clear(false);
  p->RemoveParam("ITEM");
  grid->Prepare();
  p->BeginHeaderForm(GetText(kTextHardNetwork), static_cast<int32_t>(GetIconPos()), this, kPageDefault, 0,
                     true);
  WriteAddNetworkSelector();
  p->Write(
      "<table border=\"0\" width=\"100%\" cellpadding=\"1\" style=\"border-collapse:collapse;\"><tr><td>");
  grid->Render();
  p->Write("</td></tr></table>");
}

// ---------------------------------------------------------------------------------------------------------
// The menu panel (the right-hand frame of the web menu's "Network" entry)

std::string TNodHard_Win::GetMenuScript() {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return std::string();
  // The connection the main page shows (ITEM: its page URL, with or without the session part).
  TNod* selected = nullptr;
  std::string item;
  if (p->GetParam("ITEM", item, 255) && !item.empty()) {
    std::string path = item[0] == ':' ? item : UrlToNodePath(StripSessionFromUrl(item));
    TNod* found = FindByPathOfClass(this, path, ClassTNodConnexionAbstract);
    if (found != nullptr && IsInside(found, this)) selected = found;
  }
  if (TNod* created = CreatePostedNets(*p, *this)) selected = created;
  p->Clear(false);
  WriteAddNetworkSelector();
  p->BeginSlideGroup(-100, -100, 0);
  p->BeginSlidePanel(kTextNetworkList, static_cast<int32_t>(GetIconPos()), true, 0, true);
  auto* tree = new THTMLTree(this, nullptr, "Net", false, false, "WMain");  // owned by the page
  if (TNod* tcpip = ChildById(kHardTCPIP)) {
    tree->AddItem(nullptr, tcpip->GetName(), NodePageUrl(tcpip, kPageDefault), THTMLTree::ItemImage(tcpip),
                  tcpip == selected, false, tcpip->GetPath(), 0);
  }
  tree->AddNodeSubtree(nullptr, this, &ClassTNodNet, &ClassTNodConnexionAbstract, true, selected,
                       MenuTreeKeeps, OpenNetItem, this);
  if (TNod* folder = ResourceRegistry())
    tree->AddNodeSubtree(nullptr, folder, &ClassTNodNet, &ClassTNodConnexionAbstract, true, selected, nullptr,
                         OpenNetItem, nullptr);
  tree->Render();
  p->EndSlidePanel();
  p->EndSlideGroup();
  return selected != nullptr ? "#" : std::string();
}
