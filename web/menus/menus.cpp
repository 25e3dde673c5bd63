/*
 * Keeps the web interface's top menu as a tree of nodes, a folder holding groups and groups
 * holding entries, and writes the menu page and the frame that opens for a clicked entry. Entries
 * arrive through hooks that the first folder installs, and each is known by a code with its group
 * in the high byte and its slot in the low byte. The same code serves as page code, cell id and
 * stored home page. Clicking an entry loads its own page into the right-hand frame, and that page
 * then sends the main frame to the target node. Items and targets may go in either order, because
 * items listen for their target's end and clear their slot when freed.
 */
#include "web/menus/menus.h"

#include <algorithm>

#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "tree/system/display_preferences.h"
#include "web/frameset/frameset.h"
#include "web/skins/skins.h"

ORVO_NOD_CLASS_DEFINE(TNodGUIMenuAbstract, TNodPropBoolean, NodInfoDefault(kKindBoolean, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodGUIMenu, TNodGUIMenuAbstract, NodInfoDefault(kKindBoolean, 0));
ORVO_NOD_CLASS_DEFINE(TNodGUISubMenu, TNodGUIMenuAbstract, NodInfoDefault(kKindBoolean, 0));
ORVO_NOD_CLASS_DEFINE(TNodGUIMenuFolder, TNodVarLong, NodInfoDefault(kKindLong, 0));

// The folder that answers the menu hooks: set by the first folder created and cleared when that
// one is freed. It is null outside that time, so users test it first.
TNodGUIMenuFolder* SystemMenuFolder = nullptr;

namespace {

// Texts.
constexpr int32_t kTextGroupCaptions[kMenuGroups + 1] = {0, 962001, 962002, 962003, 962003, 962004};
constexpr int32_t kTextServerLost = 962005;
constexpr int32_t kTextMenu = 962006;
constexpr int32_t kTextLogOff = 962008;
constexpr int32_t kTextWelcomePage = 962007;
// Pictures: hide and show the right-hand frame, the panel background, the user and the log-off mark.
constexpr int32_t kPictureChoiceHide = 2162358;
constexpr int32_t kPictureChoiceShow = 2162521;
constexpr int32_t kPictureChoiceBack = 2135653;
constexpr int32_t kPictureUser = 25172;
constexpr int32_t kPictureLogOff = 25338;

std::string EscapeText(std::string_view text) {
  return Escape(text, kEscapeHtmlCell);
}

// Without a preferences node the ping counts as switched off.
bool PingPreferenceOn() {
  TNodSystemPreferences* preferences = SystemPreferences();
  return preferences != nullptr && preferences->Ping();
}

// Skin texts pass through here before they go into style attributes; script code escapes the raw
// property text itself, for its own kind of string.
std::string Skin(int32_t property) {
  return Escape(SkinPropertyText(property), kEscapeHtmlAttribute);
}

// Returns the new entry's code, or 0 when there is no folder or the entry could not be placed.
int32_t AddHook(const TMenuEntryRequest& request) {
  return SystemMenuFolder != nullptr ? SystemMenuFolder->AddEntry(request) : 0;
}

bool RemoveHook(int32_t code) {
  return SystemMenuFolder != nullptr && SystemMenuFolder->RemoveEntry(code);
}

// The resource registry names group and level only: its status entry comes after the group's first
// entries, its parametering entry first.
void RegistryEntryHook(TNod& node, int group, int8_t level, uint32_t caption, int32_t page) {
  // WriteEntries writes lower orders first, so 1 puts a view entry behind those of order 0.
  const uint8_t order = group == kMenuGroupView ? 1 : 0;
  // The level is raised to at least 0 before the cast, because -1 would otherwise turn into 255, a
  // level far above the intended one.
  AddNodeToGUIMenu(MenuEntryOf(&node, group, static_cast<uint8_t>(std::max<int8_t>(level, 0)), order, page,
                               static_cast<int32_t>(caption)));
}

// A target may have entries in several groups or under several keys, so the search is repeated
// until it finds none. The loop ends because destroying an entry runs HandleStage, which empties
// its slot; an entry left in its slot would be found again forever.
void RemoveAllOfHook(TNod* target) {
  if (SystemMenuFolder == nullptr) return;
  while (TNodGUIMenuAbstract* entry = SystemMenuFolder->FindEntryOf(target)) entry->Destroy();
}

}  // namespace

// ---- menu items

TNodInfo TNodGUIMenuAbstract::GetInfo() const {
  return NodInfoDefault(kKindBoolean, 0);
}

std::string TNodGUIMenuAbstract::GetChildName(int32_t id) const {
  return "MS" + std::to_string(id);
}

// A caption number of 0 means there is no text for the item, and the node's own name is shown.
std::string TNodGUIMenuAbstract::CaptionText() const {
  return Caption != 0 ? GetText(Caption) : GetName();
}

// Keeps exactly one subscription per item: the old target is left before the new one is joined,
// and null just ends the listening. The target must not be set by other means, or its end would go
// unnoticed.
void TNodGUIMenuAbstract::SetTarget(TNod* target) {
  if (target_ != nullptr) target_->Unsubscribe(NodeListener<&TNodGUIMenuAbstract::TargetEvent>(this));
  target_ = target;
  if (target_ != nullptr) target_->Subscribe(NodeListener<&TNodGUIMenuAbstract::TargetEvent>(this));
}

// Other events of the target are ignored. When the target goes, the entry stays in its group with
// a null target, and its page then falls back to the welcome page.
void TNodGUIMenuAbstract::TargetEvent(TNod* node, int kind) {
  if (kind != kNodListenerGone) return;
  if (node == target_) target_ = nullptr;
  if (node == EnableNode) EnableNode = nullptr;
}

void TNodGUIMenuAbstract::HandleStage(uint8_t stage) {
  TNodPropBoolean::HandleStage(stage);
  if (stage != kNodStageFree) return;
  // Ends the subscription while the item still exists; otherwise the target would later call into
  // freed memory.
  SetTarget(nullptr);
  // The group (or, for a group, the folder) forgets the item.
  if (auto* group = dynamic_cast<TNodGUIMenu*>(Parent())) {
    // The parent's array holds plain pointers, so the slot has to be emptied here. That also lets
    // AddEntry use it again.
    for (auto*& entry : group->Entries)
      if (entry == this) entry = nullptr;
  } else if (auto* folder = dynamic_cast<TNodGUIMenuFolder*>(Parent())) {
    for (auto*& g : folder->Groups)
      if (g == this) g = nullptr;
  }
}

// All conditions must hold: the item is switched on, the user has its level, an expert-only item
// has an expert user, and the enabling node, if there is one, reads true. Without a current page
// nobody counts as an expert, so expert-only items are hidden.
bool TNodGUIMenuAbstract::VisibleToUser() const {
  const THTMLBuffer* p = CurrentPageBuffer;
  if (!value_ || !UserLevelAtLeast(Level)) return false;
  if (ExpertOnly && (p == nullptr || !p->ExpertUser)) return false;
  return EnableNode == nullptr || GetAsBoolean(*EnableNode);
}

// ---- the folder

void TNodGUIMenuFolder::HandleStage(uint8_t stage) {
  TNodVarLong::HandleStage(stage);
  if (stage == kNodStageCreate) {
    // Only the first folder takes the hooks; a further one stays an ordinary node and leaves the
    // menu to the first.
    if (SystemMenuFolder == nullptr) {
      SystemMenuFolder = this;
      MenuEntryHooks.Add.Install(&AddHook);
      MenuEntryHooks.Remove.Install(&RemoveHook);
      MenuEntryHooks.RemoveAllOf.Install(&RemoveAllOfHook);
      MenuEntryHooks.WriteHomeSelect.Install<&TNodGUIMenuFolder::WriteHomeSelect>(this);
      // Installed only when free, so a handler that is already there keeps the hook.
      if (!AddNodeToGUIMenuHook) AddNodeToGUIMenuHook.Install(&RegistryEntryHook);
    }
  } else if (stage == kNodStageFree && SystemMenuFolder == this) {
    SystemMenuFolder = nullptr;
    // Each Holds test keeps the folder from removing a handler that someone else has installed in
    // the meantime.
    if (MenuEntryHooks.Add.Holds(&AddHook)) MenuEntryHooks.Add.Remove();
    if (MenuEntryHooks.Remove.Holds(&RemoveHook)) MenuEntryHooks.Remove.Remove();
    if (MenuEntryHooks.RemoveAllOf.Holds(&RemoveAllOfHook)) MenuEntryHooks.RemoveAllOf.Remove();
    MenuEntryHooks.WriteHomeSelect.Remove();
    if (AddNodeToGUIMenuHook.Holds(&RegistryEntryHook)) AddNodeToGUIMenuHook.Remove();
  }
}

std::string TNodGUIMenuFolder::GetChildName(int32_t id) const {
  if (id >= 1 && id <= kMenuGroups) return "MM" + std::to_string(id);
  return TNodVarLong::GetChildName(id);
}

// Places an entry in the first free slot of its group, creating the group when it is first needed.
// Only the group byte of the requested code counts: 0x0200 asks for group 2, and if slot 3 is free
// the entry gets 2 * 256 + 3 = 515. The result is 0 when the group number is out of range, the
// request has no target, a node cannot be declared or the group is full.
int32_t TNodGUIMenuFolder::AddEntry(const TMenuEntryRequest& r) {
  const int group_number = (r.Code >> 8) & 0xFF;
  if (group_number < 1 || group_number > kMenuGroups) return 0;
  TNodGUIMenu*& group = Groups[group_number];
  if (group == nullptr) {
    group = dynamic_cast<TNodGUIMenu*>(DeclareNamedChild(group_number, ClassTNodGUIMenu, 0x80 | kNodBuiltIn,
                                                         "MM" + std::to_string(group_number)));
    if (group == nullptr) return 0;
    // Groups and entries are both marked transient, as they are built from requests made while the
    // program runs.
    group->MakeTransient();
    // A group's code has slot 0, which is how FindEntry tells it from its entries.
    group->Code = static_cast<uint16_t>(group_number << 8);
    group->Group = static_cast<uint8_t>(group_number);
    group->Level = r.Level;
    group->Caption = kTextGroupCaptions[group_number];
    SetAsBoolean(*group, true);
  } else if (r.Level < group->Level) {
    // The group takes the lowest level among its requests, since a tab above an entry's level
    // would hide that entry from users who may see it. With requests of levels 3, 1 and 2 the
    // group ends at 1.
    group->Level = r.Level;
  }
  // A request without a target still creates the group or lowers its level, but adds no entry.
  if (r.Target == nullptr) return 0;
  for (int slot = 1; slot <= kMenuEntriesPerGroup; ++slot) {
    // A slot counts as free only when both the array and the child ids are; a child may hold the
    // id without being listed in Entries.
    if (group->Entries[slot] != nullptr || group->ChildById(slot) != nullptr) continue;
    auto* entry = dynamic_cast<TNodGUISubMenu*>(
        group->DeclareNamedChild(slot, ClassTNodGUISubMenu, 0x80 | kNodBuiltIn, "MS" + std::to_string(slot)));
    if (entry == nullptr) return 0;
    entry->MakeTransient();
    entry->Code = static_cast<uint16_t>(group_number * 256 + slot);
    entry->Level = r.Level;
    entry->Order = r.Order;
    entry->EnableNode = r.EnableNode;
    entry->ExpertOnly = r.ExpertOnly;
    entry->Key = r.Key;
    entry->Caption = r.Caption;
    // Goes through the setter so that the entry also listens for the target's end.
    entry->SetTarget(r.Target);
    SetAsBoolean(*entry, true);
    group->Entries[slot] = entry;
    return entry->Code;
  }
  return 0;
}

// Splits a code back into group and slot: 515 gives group 2, slot 3. Slot 0 names the group
// itself, and an unused slot or a number out of range gives null.
TNodGUIMenuAbstract* TNodGUIMenuFolder::FindEntry(int32_t code) const {
  const int group_number = (code >> 8) & 0xFF;
  const int slot = code & 0xFF;
  if (group_number < 1 || group_number > kMenuGroups || Groups[group_number] == nullptr) return nullptr;
  if (slot == 0) return Groups[group_number];
  return slot <= kMenuEntriesPerGroup ? Groups[group_number]->Entries[slot] : nullptr;
}

// A code with slot 0 removes the whole group. The pointer in the parent's array is cleared by the
// item's own HandleStage, not here.
bool TNodGUIMenuFolder::RemoveEntry(int32_t code) {
  TNodGUIMenuAbstract* item = FindEntry(code);
  if (item == nullptr) return false;
  item->Destroy();
  return true;
}

// Searches in group order, then slot order, and returns the first match, whatever its key.
TNodGUISubMenu* TNodGUIMenuFolder::FindEntryOf(const TNod* target) const {
  for (const TNodGUIMenu* group : Groups) {
    if (group == nullptr) continue;
    for (TNodGUISubMenu* entry : group->Entries)
      if (entry != nullptr && entry->Target() == target) return entry;
  }
  return nullptr;
}

// The key tells apart several entries of one target, for instance two of its pages, so both must
// match.
TNodGUISubMenu* TNodGUIMenuFolder::FindSubMenu(const TNod* target, int32_t key) const {
  for (const TNodGUIMenu* group : Groups) {
    if (group == nullptr) continue;
    for (TNodGUISubMenu* entry : group->Entries)
      if (entry != nullptr && entry->Target() == target && entry->Key == key) return entry;
  }
  return nullptr;
}

void TNodGUIMenuFolder::WriteHomeSelect(THTMLBuffer& page) {
  // The folder's own value is the code of the home entry, with 0 for the welcome page.
  const int32_t home = static_cast<int32_t>(GetAsLong(*this));
  // Users below the folder's write level see the choice but cannot change it.
  page.BeginSelect(0, 0, GetPath(), false, "", !UserLevelAtLeast(GetWriteLevel()));
  page.AddOption("0", GetText(kTextWelcomePage), home == 0, "");
  for (const TNodGUIMenu* group : Groups) {
    if (group == nullptr) continue;
    const std::string prefix = group->CaptionText() + "/";
    // Every entry is offered, including those the present user would not see in the menu; the
    // level in brackets shows who can.
    for (const TNodGUISubMenu* entry : group->Entries) {
      if (entry == nullptr) continue;
      // Keeps the text number below within the user-kind texts even if an entry carries a higher
      // level.
      const int level = std::clamp<int>(entry->Level, 0, kUserLevelAdministrator);
      page.AddOption(std::to_string(entry->Code),
                     prefix + entry->CaptionText() + " (" + GetText(kTextUserKindFirst + level) + ")",
                     entry->Code == home, "");
    }
  }
  page.EndSelect();
}

// ---- the top-menu page

void TNodGUIMenuFolder::WriteKeepAlivePage() {
  THTMLBuffer& p = CurrentHtmlPage();
  p.Clear(true);
  // The page reloads itself every 50 seconds, and each time it arrives it sets gPong in the menu
  // page around it. The session prefix keeps the reloads within the user's session.
  p.Write("<HTML><HEAD><META HTTP-EQUIV=\"Refresh\" CONTENT=\"50; URL=");
  p.WriteEscaped(PrefixSessionToUrl(p.UrlPath));
  p.Write("\"><BODY OnLoad=\"parent.gPong=true;\"></BODY></HTML>");
}

void TNodGUIMenuFolder::WriteMenuScripts() {
  THTMLBuffer& p = CurrentHtmlPage();
  // A script expression, not a value: it names the variable that holds the id of the selected
  // entry. The functions below read it and OnSubMenuClick assigns it.
  const std::string r = FrameDataRef(3, 0);
  const std::string over = Escape(SkinPropertyText(kSkinSubMenusColor), kEscapeScriptString);
  const std::string out = Escape(SkinPropertyText(kSkinSubMenuColor), kEscapeScriptString);
  // Opened outside the frameset (alone in a window), the menu keeps its selection in its own window.
  p.AddGlobalScriptLine("if(!WAbsMainFrame().gWTopMenuData) WAbsMainFrame().gWTopMenuData=new Object();");
  p.AddGlobalScriptLine("var gPong=false;");
  // Each run uses up the pong of the last reload; if none has come since the previous run, the
  // user is told that the server is lost.
  p.AddGlobalScriptLine("function PingTimer() { if(gPong) {gPong=false;}else{alert(\"" +
                        Escape(GetText(kTextServerLost), kEscapeScriptString) + "\");} }");
  // The ping runs only for a logged-in session and when the preference asks for it.
  if (p.SessionId != 0 && PingPreferenceOn()) {
    const std::string ping = Escape(NodePageUrl(this, kMenuPageKeepAlive), kEscapeScriptString);
    // The timer fires every 60000 ms against a reload every 50 seconds, which leaves 10 seconds
    // for a slow answer. The test on the id keeps a second hidden frame and timer from being
    // created.
    p.AddLoadScriptLine(
        "if(!document.getElementById(\"EdPingServ\")){var "
        "f=document.createElement(\"IFRAME\");f.name=\"EdPingServ\";"
        "f.id=\"EdPingServ\";f.style.display=\"none\";f.src=\"" +
        ping + "\";document.body.appendChild(f);setInterval(\"PingTimer()\",50*1000+10000);}");
  }
  // Colours the selected entry again after the menu page has been reloaded, for instance by a
  // change of tab.
  p.AddLoadScriptLine("OnInitSubMenu();");
  // The events may come from the caption's SPAN, while the id and the address sit on the cell
  // around it.
  p.AddGlobalScriptLine(
      "function MenuTarget(ev){var t=window.getEvent(ev).getTarget();if(t.tagName==\"SPAN\") "
      "t=t.parentNode;return t;}");
  p.AddGlobalScriptLine("function OnInitSubMenu(){var e=document.getElementById(" + r +
                        ");if(e&&e.firstChild) e.firstChild.style.color=\"" + over + "\";}");
  // The selected entry keeps its colour under the pointer; here and in OnSubMenuOut it is left
  // alone.
  p.AddGlobalScriptLine("function OnSubMenuOver(event){var t=MenuTarget(event);if(t.id==" + r +
                        ") return false;if(t.firstChild) t.firstChild.style.color=\"" + over + "\";}");
  p.AddGlobalScriptLine("function OnSubMenuOut(event){var t=MenuTarget(event);if(t.id==" + r +
                        ") return false;if(t.firstChild) t.firstChild.style.color=\"" + out + "\";}");
  // Takes the entry from the event or, when WritePage opens the home entry, from the second
  // argument. The old selection loses its colour before the new id is stored, because the loop
  // finds it by the stored id. If the right-hand frame cannot be reached, the whole window is
  // reloaded.
  p.AddGlobalScriptLine(
      "function OnSubMenuClick(event, TheSubMenu){var MySM=TheSubMenu?TheSubMenu:MenuTarget(event);"
      "if(MySM.id!=" +
      r + "){var s=MySM.parentNode?MySM.parentNode.children:[];for(var i=0;i<s.length;i++){if(s[i].id==" + r +
      "&&s[i].firstChild) s[i].firstChild.style.color=\"" + out + "\";}}" +
      "try{ ZEL.H.setUrl(parent.WChoice,MySM.getAttribute(\"url\")); }catch(e){ logger.error(e); "
      "ZEL.H.reload(top);}" +
      r + "=MySM.id;if(MySM.firstChild) MySM.firstChild.style.color=\"" + over + "\";}");
}

void TNodGUIMenuFolder::WriteGroupTabs(int current_group) {
  THTMLBuffer& p = CurrentHtmlPage();
  p.Write(
      "<TABLE width=100% cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" style=\"cursor:pointer;\"><TR "
      "style=\"font-weight:bold\" height=25 align=center>");
  for (int n = 1; n <= kMenuGroups; ++n) {
    const TNodGUIMenu* group = Groups[n];
    // A group that was never requested or that the user may not see gets no tab.
    if (group == nullptr || !group->VisibleToUser()) continue;
    const std::string caption = EscapeText(group->CaptionText());
    // The current tab is drawn with its own edge pictures and has no click handler.
    if (n == current_group) {
      p.Write("<TD width=7 style=\"background-image:url(" + Skin(kSkinMenuSL) + ");\" ></TD>");
      p.Write("<TD style=\"width: 186px; color:" + Skin(kSkinMenuSColor) +
              "; white-space: nowrap; text-overflow: ellipsis; overflow: hidden; padding: 0 10px;"
              "background-image:url(" +
              Skin(kSkinMenuSM) + ");\"><b>" + caption + "</b></td>");
      p.Write("<TD width=7 style=\"background-image:url(" + Skin(kSkinMenuSR) + ");\"></TD>");
    } else {
      // The pointer may rest on a tab that a reloading menu has not parsed past its start tag yet (the
      // tab clicked last stays under it): the caption is coloured only once it is there.
      auto colour = [](int32_t property) {
        return "{var MyM=this;if(MyM.tagName=='B') MyM=MyM.parentNode;if(MyM.firstChild) "
               "MyM.firstChild.style.color='" +
               Escape(SkinPropertyText(property), kEscapeScriptQuotes) + "';}";
      };
      p.Write("<TD style=\"width: 200px; color:" + Skin(kSkinMenuTColor) +
              "; white-space: nowrap; text-overflow: ellipsis; overflow: hidden; padding: 0 10px;"
              "background-image:url(" +
              Skin(kSkinMenuBack) + ");\"");
      p.Write(" onmouseover=\"" + Escape(colour(kSkinMenuTColorOver), kEscapeHtmlAttribute) + "\"");
      p.Write(" onmouseout=\"" + Escape(colour(kSkinMenuTColor), kEscapeHtmlAttribute) + "\"");
      // The address is escaped twice, first for the script string and then, with the whole
      // handler, for the HTML attribute; the browser undoes the two in reverse order. The page
      // code n << 8 selects the tab, so group 2 is 512.
      p.Write(
          " onclick=\"" +
          Escape("ZEL.H.setUrl(document,'" + Escape(NodePageUrl(this, n << 8), kEscapeScriptQuotes) + "');",
                 kEscapeHtmlAttribute) +
          "\"><b>" + caption + "</b></td>");
    }
  }
  const std::string show = Escape(LibFileUrl(kPictureChoiceShow), kEscapeScriptQuotes);
  const std::string hide = Escape(LibFileUrl(kPictureChoiceHide), kEscapeScriptQuotes);
  // The handler passes this.firstChild as the picture to swap, so the image has to follow the
  // cell's start tag with nothing in between.
  p.Write("<TD align=right style=\"background-image:url(" + Skin(kSkinMenuBack) + ");\" onclick=\"" +
          Escape("WAbsMainFrame().WChoiceShowHide(0,this.firstChild,'" + show + "','" + hide + "');",
                 kEscapeHtmlAttribute) +
          "\">");
  p.WriteLibImage(kPictureChoiceHide, "");
  p.Write("</TD></tr></TABLE>");
}

void TNodGUIMenuFolder::WriteEntries(const TNodGUIMenu* group) {
  THTMLBuffer& p = CurrentHtmlPage();
  p.Write(
      "<TABLE width=100% cellSpacing=\"0\" cellPadding=\"0\" border=\"0\" style=\"cursor:pointer; "
      "table-layout: fixed;\"><TR style=\"font-size:12px;\" height=20 align=center>");
  const std::string back = Skin(kSkinSubMenuBackColor);
  const std::string border = Skin(kSkinSubMenuBorderColor);
  const std::string separator = Skin(kSkinSubMenuSeparatorColor);
  const std::string colour = Skin(kSkinSubMenuColor);
  const std::string shadow =
      "box-shadow:0px 2px 2px -2px " + border + " inset, 0px -4px 1px -3px " + border + " inset;";
  // One pass for each order from 0 to 2, so entries are sorted by order and then by slot; a higher
  // order is never written. With no group the loop is skipped and only the closing cell appears.
  for (uint8_t order = 0; group != nullptr && order <= 2; ++order) {
    for (int slot = 1; slot <= kMenuEntriesPerGroup; ++slot) {
      const TNodGUISubMenu* entry = group->Entries[slot];
      if (entry == nullptr || entry->Order != order || !entry->VisibleToUser()) continue;
      // The scripts depend on this layout: the id is the entry's code, the address is read from
      // the URL attribute, whose name is not case-sensitive in HTML, and the span must be the
      // cell's first child because that is what gets coloured.
      p.Write("<TD id=\"" + std::to_string(entry->Code) + "\"  onmouseover=\"OnSubMenuOver(event);\"" +
              " onmouseout=\"OnSubMenuOut(event);\"" +
              " style=\"white-space: nowrap; text-overflow: ellipsis; line-height: 18px; overflow: hidden; "
              "font-weight: bold; background-color: " +
              back + ";border-top: 1px solid " + border + ";border-bottom: 1px solid " + separator +
              ";color:" + colour + ";" + shadow + "\"  URL=\"" + EscapeText(NodePageUrl(entry, 0)) +
              "\"  onclick=\"OnSubMenuClick(event);\" ><span style=\"color:" + colour + "; margin:0 5px;\">" +
              EscapeText(entry->CaptionText()) + "</span></td>");
    }
  }
  // The narrow last cell carries the same borders and shadow, so the bar looks finished even when
  // it has no entries.
  p.Write("<TD align=right style=\"width: 5px; background-color:" + back + ";border-top: 1px solid " +
          border + ";border-bottom: 1px solid " + separator + ";" + shadow + ";\">&nbsp</TD>");
  p.Write("</tr></TABLE>");
}

void TNodGUIMenuFolder::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  // The hidden ping frame asks the same node for this page code, so it is answered before any of
  // the menu is built.
  if (p.PageCode == kMenuPageKeepAlive) {
    WriteKeepAlivePage();
    return;
  }
  p.Clear(true);
  // Only a call without a page code goes to the home entry, so a clicked tab is not overridden. A
  // stored code whose entry no longer exists is ignored.
  if (p.PageCode == 0 && Value() != 0 && FindEntry(Value()) != nullptr) {
    // Makes the home entry's group the current tab: 515 opens group 2.
    p.PageCode = Value();
    const std::string code = std::to_string(Value());
    // The script tests for the cell first, because an entry the user may not see is not written.
    p.AddLoadScriptLine("if(document.getElementById(\"" + code +
                        "\")) OnSubMenuClick(null, document.getElementById(\"" + code + "\"));");
  }
  WriteMenuScripts();
  p.BeginPage(GetText(kTextMenu), 0, false, 3);
  // Limits the code to two bytes before the group is taken from it; a negative code becomes 0 and
  // so opens the first group.
  int current = (std::clamp(p.PageCode, 0, 65535) >> 8) & 0xFF;
  if (current < 1 || current > kMenuGroups) current = 1;
  WriteGroupTabs(current);
  WriteEntries(Groups[current]);
  p.EndPage();
}

// ---- an entry's page (the right-hand frame)

std::string TNodGUISubMenu::UrlFor(const TNod* item) const {
  // The item's path is escaped as a query value, so characters such as "&" in it cannot end the
  // parameter.
  return NodePageUrl(this, 0) + "?ITEM=" + Escape(GetUrlPath(item), kEscapeUrlQuery);
}

// Lays out the right-hand frame: the user and the log-off link on top, the target's menu below.
void TNodGUISubMenu::WriteChoiceFrame(const std::string& target_menu) {
  THTMLBuffer& p = CurrentHtmlPage();
  p.Write("<TABLE width=100% height=100% cellSpacing=\"0\" cellPadding=\"0\" border=\"0\">");
  p.Write("<TR height=3><TD colspan=2 style=\"background-image:url(" + Skin(kSkinChoiceBV) +
          ");\"></TD></TR>");
  p.Write("<TR><TD width=3 style=\"background-image:url(" + Skin(kSkinChoiceBH) +
          ");\">&nbsp </TD><TD style=\"height: 100%;\">");
  p.Write(
      "<TABLE cellSpacing=\"0\" cellPadding=\"0\" "
      "style=\"width:100%;height:100%;font-weight:bold;font-size:11px;"
      "color:#FFFFFF;;background-image:url(" +
      Escape(LibFileUrl(kPictureChoiceBack), kEscapeHtmlAttribute) +
      ");background-size:contain;border:none;\">");
  p.Write(
      "<TR><TD height=25><TABLE width=100% style=\"font-weight:bold;font-size:11px;color:#FFFFFF;\"><TR><TD "
      "width=1>");
  p.WriteLibImage(kPictureUser, "");
  p.Write("</TD><TD align=left>");
  // The user as a person knows it: its identity (the label), not the node name the folder gave it.
  if (p.User != nullptr) p.WriteEscaped(p.User->GetLabel());
  p.Write("</TD><TD width=1 align=right>");
  p.WriteLink("?DoLogOff", "", 0, false, kTextLogOff, kPictureLogOff, "");
  p.Write("</TD></TR></Table></TD></TR><TR><TD height=1>");
  // Written unescaped, because the target's menu is already HTML.
  p.Write(target_menu);
  p.Write("</TD></TR><TR><TD></TD></TR></TABLE></TD></TR></TABLE>");
}

// Writes the frame behind a clicked entry. The target first writes its menu into the page buffer;
// that text is taken out, the page is begun, and the menu is put back inside the frame's layout. A
// load script then sends the main frame to the address the target returned, or to a default one.
void TNodGUISubMenu::WritePage() {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  // Set before the target is asked for its menu, so that it can tell which of its entries was
  // opened.
  p.PageCode = Key;
  // The target's own menu, set aside while the frame is begun.
  std::string text;
  std::string menu;
  TNod* target = Target();
  if (target != nullptr) {
    const bool refresh = p.HasParam("Refr");
    // The parameter is read and removed before the target runs, so the target does not see it.
    p.RemoveParam("Refr");
    // A form posted in this frame belongs to the target's menu (its selectors, its tree moves): the posted
    // fields stay in the buffer until the target clears it to write its menu.
    const std::string posted = p.PostedActions ? std::string(p.View()) : std::string();
    // With no posted fields the buffer is emptied, so whatever it holds after the next call is the
    // target's menu.
    if (posted.empty()) p.Clear(true);
    text = target->GetMenuScript();
    // "#" stands for leaving the main frame as it is; a refresh renews only this frame.
    if (refresh) text = "#";
    menu = std::string(p.View());
    // A target that wrote its menu after the posted fields without clearing them: the fields are no part
    // of the menu.
    if (!posted.empty() && menu.compare(0, posted.size(), posted) == 0) menu.erase(0, posted.size());
    // The menu now lives in its own string. Left in the buffer, it would come out ahead of the
    // page's head and then again in the layout.
    p.TBuffer::Reset();
    // Only inside the frameset is there a right-hand frame to show or hide.
    p.AddLoadScript(std::string("if(WAbsMainFrame().WChoiceShowHide) WAbsMainFrame().WChoiceShowHide(") +
                    (menu.empty() ? "2);" : "1);"));
  } else {
    // The target is gone, so this frame moves to the interface's own choice page, and the main
    // frame goes to the welcome page below.
    p.Clear(true);
    p.AddLoadScript("ZEL.H.setUrl(window,\"" +
                    Escape(NodePageUrl(SystemGuiNode, kGuiPageChoice), kEscapeScriptString) + "\");");
  }
  p.BeginPlainForm(CaptionText(), this, 0, 0, false, false);
  p.RequireScripts(1u << kScriptGui);
  if (text != "#") {
    // The screen size is appended as "SCD=" with nothing in between, so each default ends in "?"
    // or "&". An empty text means the target's own page: its explorer for a negative key, else the
    // page numbered by the key. A returned address without "?" gets one; one that has it is used
    // as it stands.
    std::string url = text;
    if (url.empty() && target != nullptr) {
      url = Key < 0 ? NodePageUrl(target, 0) + "?Explore&" : NodePageUrl(target, Key) + "?";
    } else if (url.empty()) {
      url = NodePageUrl(SystemGuiNode, kGuiPageWelcome) + "?";
    } else if (url.find('?') == std::string::npos) {
      url += "?";
    }
    // Outside the frameset there is no main frame, and the script then does nothing.
    p.AddLoadScript("var frmMain =  parent.WMain; if(frmMain != null){ var destUrl = \"" +
                    Escape(url, kEscapeScriptString) +
                    "SCD=\"+_GetFrameWidth(\"WMain\")+\",\"+_GetFrameHeight(\"WMain\");ZEL.H.setUrl(frmMain, "
                    "destUrl); }");
  }
  WriteChoiceFrame(menu);
  p.EndPage();
}

// ---- for other pages

std::string SubMenuUrlFor(const TNod* target, const TNod* item) {
  // Only the target's entry with key 0 counts. Without it, the folder, the item or the interface's
  // root node, the address is empty.
  if (SystemMenuFolder == nullptr || item == nullptr || SystemGuiNode == nullptr) return std::string();
  const TNodGUISubMenu* entry = SystemMenuFolder->FindSubMenu(target, 0);
  return entry != nullptr ? entry->UrlFor(item) : std::string();
}

void RefreshChoiceFrameFor(const TNod* target, const TNod* item) {
  if (CurrentPageBuffer == nullptr) return;
  // The address is fixed now, but the frame moves only once the browser has loaded the present
  // page.
  CurrentPageBuffer->AddLoadScript("ZEL.H.setUrl(WAbsMainFrame().WChoice,\"" +
                                   Escape(SubMenuUrlFor(target, item), kEscapeScriptString) + "\");");
}

// Unlike RefreshChoiceFrameFor, this keeps the frame's present address and only asks for it again.
void ReloadChoiceFrame() {
  if (CurrentPageBuffer != nullptr)
    CurrentPageBuffer->AddLoadScript("ZEL.H.reload(WAbsMainFrame().WChoice);");
}
