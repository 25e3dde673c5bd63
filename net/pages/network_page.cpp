// The web page of a network node: its settings, the list of its circuits, a tab per connection child with
// the connection's form, the restart button and the monitor pop-ups.
#include <string>

#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/columns_table.h"
#include "kit/emit.h"
#include "kit/kept_markup.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/network.h"
#include "net/core/page_hooks.h"
#include "net/core/registry.h"
#include "net/pages/choice_rows.h"
#include "net/pages/monitor_page.h"
#include "nodes/aliases.h"
#include "nodes/hard_node.h"
#include "nodes/paths.h"
#include "resources/registry.h"

namespace {

// Texts of the network page (assets/texts/net/pages.txt and the kit's list).
enum : int32_t {
  kTextConnexionTab = 17780,
  kTextConnexionsList = 46604,
  kTextNetworkReset = 46506,
  kTextEnabledRow = 17022,
  kTextStatusRow = 8102,
  kTextMonitorRow = 13926,
};

constexpr int16_t kMonitorWidth = 700;
constexpr int16_t kMonitorHeight = 500;

// The connection children in child order (nodes waiting to be freed left out).
template <typename F>
void ForEachConnexion(const TNod& net, F&& f) {
  for (TNod* c = net.FirstChild(); c != nullptr; c = c->NextSibling()) {
    TNodConnexion* cnx = AsConnexion(c);
    if (cnx != nullptr && !c->PendingFree) f(cnx);
  }
}

int CountConnexions(const TNod& net) {
  int n = 0;
  ForEachConnexion(net, [&](TNodConnexion*) { ++n; });
  return n;
}

// The first `count` tab-separated fields of a line.
std::string_view TabField(std::string_view line, int n) {
  for (int i = 0; i < n; ++i) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return {};
    line.remove_prefix(tab + 1);
  }
  return line.substr(0, line.find('\t'));
}

bool IsRequestNet(const TNodNet& net) {
  const THTMLBuffer* p = CurrentPageBuffer;
  return p != nullptr && p->NetworkNode != nullptr &&
         p->NetworkNode == static_cast<const void*>(static_cast<const TNetHost*>(&net));
}

// The selected connection child of a page request (by the ITEM parameter or the page code), else nil; the
// page code follows the selection.
TNodConnexion* SelectedConnexion(const TNodNet& net, int32_t& page_code) {
  const THTMLBuffer* p = CurrentPageBuffer;
  TNod* item = p != nullptr ? p->GetItemNode(ClassTNodConnexion) : nullptr;
  TNodConnexion* found = nullptr;
  int before = 0, index = 0;
  ForEachConnexion(net, [&](TNodConnexion* cnx) {
    if (found != nullptr) return;
    ++index;
    if (item != nullptr ? cnx == item : page_code > kNetPageMonitor && index == page_code - kNetPageMonitor)
      found = cnx;
    else
      ++before;
  });
  if (found != nullptr)
    page_code = kNetPageFirstConnexion + before;
  else if (page_code > kNetPageMonitor)
    page_code = kPageDefault;
  return found;
}

void WriteConnexionsTab(TNodNet& net) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  const auto write = [&] { p->WriteTabById(kTextConnexionTab, &net, kNetPageConnexions, "", 0); };
  if (p->LinkOpen) {  // a link left open takes the tab's caption into it: formed in place
    write();
    return;
  }
  // The tab is the same for the same network (its address, and the tree's path changes for its path),
  // session, current page, back link and language: formed once for them.
  static TKeptMarkups kept;
  TKeptKey& key = kept.NewKey();
  AppendKeyPart(key, static_cast<int64_t>(reinterpret_cast<uintptr_t>(&net)));
  AppendKeyPart(key, static_cast<int64_t>(NodPathChanges));
  AppendKeyPart(key, p->SessionId);
  AppendKeyPart(key, p->PageCode);
  AppendKeyPart(key, CurrentLanguage());
  AppendKeyPart(key, p->BackParams(""));
  kept.Write(*p, write);
}

void WriteCircuitReport(TNodNet& net) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  p->BeginTitledSection(kTextConnexionsList, kPicNetConnector);
  p->Write("<tr><td colspan=\"2\">");
  std::string kept_declarations = p->FontStyleDeclarations, kept_attribute = p->FontStyleAttribute;
  p->WriteFontStyleAttribute(10, 0, true, false, false);
  BeginColumnsTableFromText(*p, 4, "-5C,-10L,-15L,-70L", "ID,CV,PROTOCOL,SOCKET");
  int position = 0;
  for (TCv* cv = net.FirstCv(); cv != nullptr; cv = static_cast<TCv*>(cv->Next())) {
    std::string line = cv->GetStatusLine();
    p->BeginRow(0, 0);
    p->WriteTextCell(std::to_string(++position), false);
    for (int i = 0; i < 3; ++i) p->WriteTextCell(TabField(line, i), false);
    p->Write("</tr>");
  }
  p->EndTable();
  p->FontStyleDeclarations = kept_declarations;
  p->FontStyleAttribute = kept_attribute;
  p->Write("</td></tr>");
  p->EndTitledSection();
}

// Applies the posted actions of the page; false when the page is done (redirected or answered).
bool ApplyPagePosts(TNodNet& net, TNodConnexion*& selected, int32_t& page_code, bool& refresh_choices) {
  THTMLBuffer& p = *CurrentPageBuffer;
  if (!p.BeginPostedActions()) return true;
  std::string value;
  int code = 0;
  while (p.NextPostedAction(value, code)) {
    // Every action changes the node or a connection: the writer's level on this node is asked first.
    if (!p.WritePermission) continue;
    switch (code) {
      case kNetActionReset:
        net.ScheduleRestart();
        break;
      case kActionAdd:
        if (TNodConnexion* cnx = net.GetOrCreateConnexion("")) {
          selected = cnx;
          page_code = kNetPageMonitor + CountConnexions(net);
          refresh_choices = true;
        }
        break;
      case kActionDelete:
        if (selected != nullptr && UserLevelAtLeast(selected->GetWriteLevel())) {
          selected->FreeLater(true);
          selected = nullptr;
          page_code = kPageDefault;
          return true;
        }
        break;
      case kActionBack:
        p.RedirectToNode(net.Parent(), kPageDefault, "");
        return false;
      default:
        if (page_code > kNetPageMonitor && selected != nullptr) {
          if (selected->HandlePost(p.PostedIndex, code)) return true;
        } else if (net.HandlePostField(p.PostedIndex, code)) {
          return false;
        }
        break;
    }
  }
  return true;
}

uint64_t WritePageButtons(TNodNet& net, TNodConnexion* selected, int32_t page_code) {
  THTMLBuffer& p = *CurrentPageBuffer;
  uint64_t buttons = HeaderButtons({kActionRefresh, kActionCancel, kActionEnable, kActionBack});
  const TNodClass& cnx_class = net.ConnexionClass();
  if (&cnx_class != &ClassTNod) buttons |= HeaderButtons({kActionAdd});
  if (selected != nullptr && selected->IsOfClass(cnx_class) && selected->IsAvailable()) {
    buttons |= HeaderButtons({kActionDelete});
    p.SetPageOwner(selected);
  }
  if (!net.IsWebNet()) p.AddHeaderSubmitButton(kPicNetReset, GetText(kTextNetworkReset), kNetActionReset);
  if (NetMonitorOn() && net.MonitorOn()) {
    if (selected != nullptr && selected->Monitor() != nullptr)
      p.AddHeaderPopupButton(kPicCnxMonitor, kTextMonitorOfConnexion, "", "WMonitor", kMonitorWidth,
                             kMonitorHeight, true, selected, kCnxPageMonitor);
    else if (page_code == kPageDefault)
      p.AddHeaderPopupButton(kPicNetMonitor,
                             net.MonitorCaptionText() != 0 ? net.MonitorCaptionText() : kTextMonitorOfNetwork,
                             "", "WMonitor", kMonitorWidth, kMonitorHeight, true, &net, kNetPageMonitor);
  }
  return buttons;
}

std::string ConnexionTitle(TNodConnexion& cnx) {
  TZODValue title;
  cnx.GetChildValue(kNetTitle, title);
  return ValueAsStr(title);
}

// The connections' tabs, one a connection in the tree's order, each opening its page of the network node.
void FormConnexionTabs(THTMLBuffer& p, TNodNet& net, const std::string& net_url) {
  int32_t code = kNetPageFirstConnexion;
  std::string url;
  ForEachConnexion(net, [&](TNodConnexion* cnx) {
    url = net_url;
    AppendPageCode(url, code);
    p.WriteTabCell(ConnexionTitle(*cnx), url, "", 0, code == p.PageCode);
    ++code;
  });
}

void WritePageTabs(TNodNet& net) {
  THTMLBuffer& p = *CurrentPageBuffer;
  p.BeginTabBar();
  // Every tab opens a page of the network node: its address is formed once, each tab's code put after it.
  // Formed on every page: the text's storage is kept from one page to the next.
  static std::string net_url;
  FormNodePageUrl(net_url, &net, kPageDefault);
  p.WriteTabCell(net.GetLabel(), net_url, "", 0, p.PageCode == kPageDefault);
  net.WriteConnexionsPage();
  if (p.LinkOpen) {  // a link left open takes the tabs' captions into it: formed in place
    FormConnexionTabs(p, net, net_url);
  } else {
    // The connections' tabs are the same for the same address, current page, back link and captions:
    // formed once for them.
    static TKeptMarkups kept;
    TKeptKey& key = kept.NewKey();
    AppendKeyPart(key, net_url);
    AppendKeyPart(key, p.PageCode);
    AppendKeyPart(key, p.BackParams(""));
    ForEachConnexion(net, [&](TNodConnexion* cnx) { AppendKeyPart(key, ConnexionTitle(*cnx)); });
    kept.Write(p, [&] { FormConnexionTabs(p, net, net_url); });
  }
  p.EndTabBar();
}

void WriteSettingsBody(TNodNet& net) {
  THTMLBuffer& p = *CurrentPageBuffer;
  p.Write("<br><table width=100% border=0 cellpadding=0 cellspacing=0><tr><td valign=top align=center>");
  p.WriteLibImage(static_cast<int32_t>(net.GetIcon()), "");
  p.Write("</td><td>");
  p.BeginTitledSection(kTextParameters, 0);
  // Switching off the network a page came through would cut the page off: it is shown, not offered.
  if (net.IsWebNet()) {
    p.BeginLabelRow(GetText(kTextEnabledRow));
    p.WriteCheckBox("", "", net.Value(), false);
    p.EndLabelRow();
  } else {
    p.WriteLabelCheckBoxRow(GetText(kTextEnabledRow), p.WritePermission, &net);
  }
  p.WriteLabelNoteRowById(kTextStatusRow, net.GetStatusText());
  p.WriteLabelTextInputRow(GetText(kTextLegend), 60, false, true, net.ChildById(kNetTitle), "", "", "", false,
                           "");
  p.WriteLabelCheckBoxRow(GetText(kTextMonitorRow), p.WritePermission, net.ChildById(kNetMonitor));
  net.WriteConfigPage();
  p.EndTitledSection();
  p.Write("</td></tr></table>");
}

void WriteNetPage(TNodNet& net) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  int32_t page_code = p->PageCode;
  if (page_code == kNetPageMonitor) {
    if (TNetMonitor* m = net.Monitor())
      WriteMonitorPage(*m);
    else
      p->Clear(false);
    return;
  }
  TNodConnexion* selected = SelectedConnexion(net, page_code);
  bool refresh_choices = false;
  if (!ApplyPagePosts(net, selected, page_code, refresh_choices)) return;
  if (selected != nullptr && selected->PendingFree) selected = nullptr;

  p->Clear(false);
  p->PageCode = page_code;
  if (refresh_choices && selected != nullptr)
    p->RefreshChoiceFrame(selected->GetLabel(), GetUrlPath(selected), "", true);
  uint64_t buttons = WritePageButtons(net, selected, page_code);
  net.WritePageExtra();
  p->BeginHeaderForm(net.GetLabel(), static_cast<int32_t>(net.GetIcon()), &net, page_code, buttons, true);
  WritePageTabs(net);
  if (page_code >= 1 && page_code <= 5) {
    net.WriteConfigPage();
  } else if (page_code == kNetPageConnexions) {
    net.WriteConfigPage();
    net.WriteReport();
  } else if (page_code > kNetPageMonitor && selected != nullptr) {
    TNod* kept = p->CurrentNode;
    p->CurrentNode = selected;
    selected->WriteConfigRows(ProtocolClassOf(selected->CnxProtocol()).GetConnexionFlags());
    p->CurrentNode = kept;
  } else {
    WriteSettingsBody(net);
  }
  p->CurrentNode = &net;
}

// The network nodes' pages are written here: installed once into the framework's page hooks.
struct TNetworkPageHooks {
  TNetworkPageHooks() {
    NetPageHooks.WriteNetPage.Install(&WriteNetPage);
    NetPageHooks.WriteConnexionsTab.Install(&WriteConnexionsTab);
    NetPageHooks.WriteCircuitReport.Install(&WriteCircuitReport);
    NetPageHooks.IsRequestNet.Install(&IsRequestNet);
  }
} NetworkPageHooks;

}  // namespace

void WriteNetChoice(int32_t label_id, TNod* alias, const TNodClass& net_class) {
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr || alias == nullptr) return;
  TNod* target = ResolveAlias(alias);
  p->BeginLabelRow(GetText(label_id));
  p->BeginSelect(1, 0, alias->GetPath(), false, "", !p->WritePermission);
  p->AddOption("", "---", target == nullptr, "");
  for (TNod* top : {static_cast<TNod*>(GlobalHardNode()), static_cast<TNod*>(ResourceRegistry())}) {
    if (top == nullptr) continue;
    for (TNod* n = top; n != nullptr; n = NodNextInTree(n, top, false))
      if (n->IsOfClass(net_class) && n->IsOfClass(ClassTNodNet))
        p->AddOption(n->GetPath(), n->GetLabel(), n == target, "");
  }
  p->EndSelect();
  if (target != nullptr) {
    p->Write("&nbsp;");
    p->WriteNodeLink(target, kPageDefault, 0, static_cast<int32_t>(target->GetIconPos()), "", "", "");
  }
  p->EndLabelRow();
}
