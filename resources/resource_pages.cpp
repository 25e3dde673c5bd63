// The resource page: the request's node actions, the posted form, then the header, the tab bar and the body
// of the current tab. The tab (service) is the request's page code; without one the session's remembered
// tab is shown, and every tab shown is remembered again.
#include "resources/resource_pages.h"

#include <algorithm>

#include "kernel/conversions.h"
#include "kernel/escaping.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/page_kit.h"
#include "nodes/aliases.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/commands/command_grid.h"
#include "resources/commands/planned_commands.h"
#include "resources/journal_hooks.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "resources/resource_folder.h"
#include "resources/resource_grids.h"
#include "resources/sprite.h"
#include "resources/store/data_storage.h"
#include "resources/store/zca_store.h"
#include "resources/synoptic_hooks.h"
#include "resources/view.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attribute_pages.h"
#include "tree/units/units.h"

namespace {

// Texts of the page.
enum : uint32_t {
  kTextTabIdentity = 951200,
  kTextTabGroup = 951201,
  kTextTabInfo = 951202,
  kTextTabSprite = 951203,
  kTextTabWitness = 951204,
  kTextTabJournal = 951205,
  kTextTabChildren = 951206,
  kTextTabDiagram = 951207,
  kTextTabState = 951208,
  kTextDiagramTitle = 951209,
  kTextRessParameters = 951210,
  kTextEnabled = 951211,
  kTextLabelField = 951212,
  kTextAttributesSection = 951213,
  kTextZone = 951214,
  kTextSiteLink = 951215,
  kTextSynopticLink = 951216,
  kTextNote = 951217,
  kTextDescriptor = 951218,
  kTextWitnessSection = 951219,
  kTextActivation = 951220,
  kTextWHZone = 951221,
  kTextWUpDelay = 951222,
  kTextWDownDelay = 951223,
  kTextWInterfDelay = 951224,
  kTextInfluence = 951225,
  kTextWitnessActs = 951226,
  kTextInfluenceRess = 951227,
  kTextInfluenceGroup = 951228,
  kTextInfluenceEquipment = 951229,
  kTextInfluenceZone = 951230,
  kTextEventSection = 951231,
  kTextJournalRecord = 951232,
  kTextJrnlFirst = 951233,        // 951233..951238: the six journal modes
  kTextJrnlSingleFirst = 951239,  // 951239..951241: the three modes of single-event kinds
  kTextJrnlZoneFirst = 951242,    // 951242..951244: the zone conditions
  kTextJrnlNotDiffused = 951319,  // "Non transmis aux agents d'alarme"
  kTextBiggerWindow = 951245,
  kTextConnectedTo = 951246,
  kTextEditResource = 951247,
  kTextTabNotes = 951248,
  kTextTabAttributes = 951249,
  kTextGroupEditor = 951250,
  kTextTabCommands = 951251,
  kTextReflect = 951252,       // "Reflet"
  kTextReflectKind = 951253,   // "Type de reflet"
  kTextFlux = 951254,          // "Flux"
  kTextFluxEnabled = 951255,   // "Gestion du flux"
  kTextDataCenter = 951256,    // "Commandable par un Data-Center"
  kTextLabelOf = 951257,       // "Etiquette de"
  kTextLabelAlone = 951258,    // "Etiquette"
  kTextUnitPart = 951259,      // "Unité"
  kTextMaterialPart = 951260,  // "Matière"
  kTextTypePart = 951261,      // "Type"
  kTextFunctionPart = 951262,  // "Fonction"
  kTextEditUnit = 951263,      // "Editer l'étiquette"
  kTextSpritePreview = 974001,
  kTextSpriteRepresentation = 5282,
  kTextSpriteEnabled = 974002,
};

// The planned-command classes the PTClass selector offers after the state companion, in this order.
constexpr uint32_t kPTClassChoices[] = {720, 721, 723, 724, 722, 726, 727, 728};

constexpr int32_t kPicDiagramPin = 4525;  // the link picture of a pin row

// Services 27 to 36 and the diagram pop-up do not replace the tab kept in the session: 26 and 37
// are stored, 27 and 36 are not. A later request without a page code thus returns to the tab shown
// before.
bool Remembered(int32_t service) {
  return service != kRessServiceDiagramPopup && (service < 27 || service > 36);
}

void WriteTitleRow(THTMLBuffer& p, uint32_t text) {
  p.WriteSectionTitleRow(GetText(text));
}

// A Boolean child as a check box row (read-only when not editable).
void WriteFlagRow(THTMLBuffer& p, TNodRess& r, uint32_t label, int32_t id, bool editable) {
  // A kind without this child gets no row, so callers need not test for it first.
  if (TNod* child = r.ChildById(id)) p.WriteLabelCheckBoxRow(GetText(label), editable, child);
}

// A selector of a Small child: the option values are the positions, the captions the texts.
void WriteSmallSelector(THTMLBuffer& p, TNod& child, const uint32_t* texts, int count, bool editable) {
  // Read-only output is the text of the current position alone; a value outside 0 to count - 1
  // prints nothing.
  int32_t current = GetAsLong(child);
  if (!editable) {
    for (int i = 0; i < count; ++i)
      if (i == current) p.WriteEscaped(GetText(texts[i]));
    return;
  }
  // The control carries the path of the child as its name, which ties the posted value to that
  // node.
  p.BeginSelect(1, 0, child.GetPath(), false, "", false);
  // A text id of 0 leaves out that option without renumbering the others: with texts a, 0, c the
  // options carry the values 0 and 2.
  for (int i = 0; i < count; ++i)
    if (texts[i] != 0) p.AddOption(IntToStr(i), GetText(texts[i]), i == current, "");
  p.EndSelect();
}

}  // namespace

// ---- groups of the request's user

TAttribSet PageViewGroups(const THTMLBuffer& page) {
  // A user who holds groups is limited to them even at level 3. The full set goes to level 3 and
  // above only when the page's user is no group holder.
  if (TGroupHolder* holder = AsGroupHolder(page.User)) return holder->ViewGroupSet();
  TAttribSet set;
  if (page.UserLevel >= 3) AttribSetFill(set);
  return set;
}

// The same rule as for the view groups, taken from the groups the user may command.
TAttribSet PageCommandGroups(const THTMLBuffer& page) {
  if (TGroupHolder* holder = AsGroupHolder(page.User)) return holder->CommandGroupSet();
  TAttribSet set;
  if (page.UserLevel >= 3) AttribSetFill(set);
  return set;
}

std::string ResourceNodeLabel(const TNod& node) {
  return &node == ResourceRegistry() ? GetText(kTextRegistry) : node.GetLabel();
}

// A node counts as inside itself, and a null node is inside nothing. Callers that must spare the
// ancestor test for it separately, as HandlePageAction does with node != this.
bool NodeInside(const TNod* node, const TNod* ancestor) {
  for (; node != nullptr; node = node->Parent())
    if (node == ancestor) return true;
  return false;
}

// ---- request references

std::string BuildNodeRequestUrl(const TNod* node, int32_t number, std::string_view arguments) {
  // Builds the form that ParseResourceReference takes apart: address, "?", number, "&", label. The
  // whole is cut to 127 characters, so a long address costs the end of the label.
  if (node == nullptr) return std::string();
  return CutText(GetUrl(node) + "?" + IntToStr(number) + "&" + std::string(arguments), 127);
}

TNodRess* FindResourceByUrl(TNod* site, std::string_view url) {
  if (site == nullptr) return nullptr;
  // The part from "?" on is no path and is cut off first; without a "?" the whole text is used.
  std::string path = UrlToNodePath(url.substr(0, url.find('?')));
  if (path.empty()) return nullptr;
  // A path that starts with neither ":" nor "." is made relative to the site.
  if (path[0] != ':' && path[0] != '.') path.insert(0, ".");
  TNod* node = FindByPath(site, path);
  return node != nullptr && node->IsOfClass(ClassTNodRess) ? static_cast<TNodRess*>(node) : nullptr;
}

bool ParseResourceReference(TNod* site, std::string_view text, TNodRess*& resource, int32_t& number,
                            std::string& label) {
  resource = FindResourceByUrl(site, text);
  if (resource == nullptr) {
    // A failed parse still sets all three outputs: a null resource, number 999 and an empty label.
    number = 999;
    label.clear();
    return false;
  }
  size_t question = text.find('?');
  if (question == std::string_view::npos) {
    // A reference without "?" takes the number and label from the resource itself.
    number = resource->LabelIndex();
    label = resource->GetLabel();
    return true;
  }
  std::string_view rest = text.substr(question + 1);
  size_t amp = rest.find('&');
  // For "?5&Pump" the number is 5 and the label "Pump"; for "?5" the label is empty, and
  // "?1200&Pump" is limited to 999.
  number = std::clamp(StrToInt(rest.substr(0, amp)), 0, 999);
  label = amp == std::string_view::npos ? std::string() : CutText(rest.substr(amp + 1), 63);
  return true;
}

// ---- rights and cells

bool TNodRess::IsVisibleToSession(const THTMLBuffer& page) const {
  // Below level 3 the user must share at least one view group with the resource, so a user without
  // groups sees nothing of it.
  if (page.UserLevel >= 3) return true;
  TGroupHolder* holder = AsGroupHolder(page.User);
  return holder != nullptr && AttribSetIntersects(holder->ViewGroupSet(), GetGroupSet());
}

// Tells about level and groups alone: level 3 and above may edit, level 2 needs a shared command
// group, lower levels may not. The write permission of the page is a separate condition that
// callers add.
bool TNodRess::IsPageEditable(const THTMLBuffer& page) const {
  if (page.UserLevel >= 3) return true;
  TGroupHolder* holder = AsGroupHolder(page.User);
  return page.UserLevel == 2 && holder != nullptr &&
         AttribSetIntersects(holder->CommandGroupSet(), GetGroupSet());
}

void TNodRess::AnswerActorCall(TActorCall& call) {
  const THTMLBuffer* page = CurrentPageBuffer;
  // Only the calls that render are limited by the user's rights; other kinds, and calls without a
  // current page, go straight to the base class.
  if (page != nullptr && (call.Kind == kActCallContent || call.Kind == kActCallRefresh)) {
    if (!IsVisibleToSession(*page)) return;
    // Must be cleared before the base class answers, since that is where the content is written.
    // The resource then appears without its means of change.
    if (!IsPageEditable(*page)) call.Modify = 0;
  }
  TNodVarBoolean::AnswerActorCall(call);
}

bool TNodRess::PageMayEdit(const THTMLBuffer& page) const {
  return page.WritePermission && IsPageEditable(page);
}

// Level 3 is not enough by itself: the page must also carry the write permission that PageMayEdit
// checks.
bool TNodRess::PageMayInstall(const THTMLBuffer& page) const {
  return PageMayEdit(page) && page.UserLevel >= 3;
}

void TNodRess::WriteStatusCell(THTMLBuffer& page) {
  if (ChildById(kRessSprite) != nullptr) {
    WriteSprite(page);
    return;
  }
  page.WriteEscaped(GetStatusText());
}

// Counts direct children only, for the number in the caption of the children tab.
int32_t TNodRess::CountChildResources() const {
  int32_t n = 0;
  for (TNod* c = FirstChild(); c != nullptr; c = c->NextSibling())
    if (c->IsOfClass(ClassTNodRess)) ++n;
  return n;
}

// ---- the page

void TNodRess::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  if (pb == nullptr) return;
  THTMLBuffer& p = *pb;
  int32_t service = p.PageCode;
  // The status grid and the view are complete pages of their own, so they are answered before any
  // action or tab handling.
  if (service == kRessServiceStatusGrid) {
    WriteResourceStatusPage(p, *this);
    return;
  }
  if (service == kRessServiceView) {
    // The page code holds a service number of the resource, which would mean something else to the
    // view, so it is reset before the view writes its page.
    p.PageCode = kPageDefault;
    if (View() != nullptr) View()->WritePage();
    return;
  }
  // The event is deleted first and the request then carries on, so the journal tab drawn below no
  // longer lists it.
  if (service == kRessServiceJournal && p.HasParam("EvKill")) DeleteJournalEvent(p);
  // Erasing the whole journal is turned into a service of its own, which WritePageBody hands to
  // the journal grid as a flag.
  if (service == kRessServiceJournal && p.HasParam("EvKillAll")) service = kRessServiceJournalEraseAll;
  // True means that the answer has already been given, so nothing more may be written to the page.
  if (HandlePageAction(p, service)) return;
  HandleFolderListActions(p, *this);
  const bool editable = p.WritePermission && IsPageEditable(p);
  if (editable && p.BeginPostedActions()) {
    // The group form is applied as a whole before the single posted actions are walked through.
    if (service == kRessServiceGroup) ApplyAttribSetForm(this, group_);
    std::string value;
    int code = 0;
    p.BeginPostedActions();
    while (p.NextPostedAction(value, code)) {
      // On the children tab a posted field holds a class id, and a node of that class is created
      // under this resource.
      if (service == kRessServiceChildren && code == kActionField) {
        if (TNodFolderRessource* registry = ResourceRegistry())
          registry->CreateByClassId(static_cast<uint32_t>(StrToInt(value)), this);
        continue;
      }
      if (service == kRessServiceSprite) {
        // The Sprite tab's edits belong to the sprite.
        if (TNodSprite* sprite = Sprite()) sprite->ApplyFormField(p, p.ButtonName(code), code);
        continue;
      }
      // Back leaves the page at once, and later posted actions are not applied. Without a
      // remembered node it leads to the parent with page code 0.
      if (code == kActionBack) {
        TNod* back = p.BackNode();
        p.RedirectToNode(back != nullptr ? back : Parent(), back != nullptr ? p.BackPageCode() : 0, "");
        return;
      }
      // A true answer means the form was read as a whole, so the remaining actions must not be
      // applied one by one.
      if (ApplyFormField(p, service, p.ButtonName(code), value)) break;
    }
  } else if (!editable) {
    p.BeginPostedActions();
  }
  // These services give the bare body for embedding: no header, no tabs, no cycle and no
  // remembered tab.
  if (service == kRessServiceBodyOnly || service == kRessServiceBodyOnly2) {
    p.Clear(false);
    WritePageBody(p, service);
    return;
  }
  // A resource in service runs a cycle before the page is written, so the page shows the state
  // after that cycle.
  if (InService()) RunCycle();
  // Without a page code the remembered tab is shown; a missing or non-positive session value
  // becomes 1.
  if (service == kPageDefault) service = std::max(1, p.GetSessionVarInt(kRessServiceVar, 1));
  WriteServicePage(p, service, true);
}

// May call itself once: the second call passes false for may_fall_back and so cannot fall back
// again. Clearing the page at the start is what lets that call replace the half-written tab.
void TNodRess::WriteServicePage(THTMLBuffer& p, int32_t service, bool may_fall_back) {
  p.Clear(false);
  p.PageCode = service;
  p.MarkGridPresent();
  TNodInfo info = GetInfo();
  // Every tab the user may change posts its edits with validate (or Enter in a field).
  const uint64_t buttons = EditHeaderButtons(PageMayEdit(p));
  if (service == kRessServiceDiagramPopup) {
    p.BeginHeaderForm(GetText(kTextDiagramTitle) + " " + DoubleQuoted(GetLabel()),
                      static_cast<int32_t>(info.Icon), this, service, buttons, true);
  } else {
    WriteTabToolbar(p, service);
    p.BeginHeaderForm(GetText(kTextRessParameters), static_cast<int32_t>(info.Icon), this, service, buttons,
                      true);
    WriteTabBar(p);
  }
  p.Write("<table style=\"width:100%\"><tr><td style=\"vertical-align:top\">");
  // The size before and after the body shows whether the tab wrote anything. A body that has
  // nothing to show must therefore write nothing at all, not even an empty table, or the fallback
  // is lost.
  uint32_t before = p.Size();
  WritePageBody(p, service);
  bool empty = p.Size() == before;
  p.Write("</td></tr></table>");
  if (empty && may_fall_back && service != kRessServiceIdentity) {
    // A tab whose part is missing: the identity tab instead.
    p.SetSessionVarInt(kRessServiceVar, kRessServiceIdentity);
    WriteServicePage(p, kRessServiceIdentity, false);
    return;
  }
  // The fallback has returned before this point, so a tab without content is never the one
  // remembered.
  if (Remembered(service)) p.SetSessionVarInt(kRessServiceVar, service);
}

void TNodRess::WriteTabBar(THTMLBuffer& p) {
  p.BeginTabBar();
  // The configuration tabs start at level 2, while the state tab further down is offered at every
  // level.
  if (p.UserLevel >= 2) {
    p.WriteTabById(kTextTabIdentity, this, kRessServiceIdentity, "", 0);
    p.WriteTabById(kTextTabGroup, this, kRessServiceGroup, "", 0);
    p.WriteTabById(kTextTabInfo, this, kRessServiceInfo, "", 0);
    if (ChildById(kRessSprite) != nullptr) p.WriteTabById(kTextTabSprite, this, kRessServiceSprite, "", 0);
    // WritePageBody tests the same options again, because a tab can also be requested by its
    // number without being offered here.
    if (!HasOption(kNoWitness) && !HasOption(kNoDebounce))
      p.WriteTabById(kTextTabWitness, this, kRessServiceWitness, "", 0);
    if (!HasOption(kNoJournal)) p.WriteTabById(kTextTabJournal, this, kRessServiceJournal, "", 0);
    p.WriteTab(GetText(kTextTabChildren) + " (" + IntToStr(CountChildResources()) + ")", this,
               kRessServiceChildren, "", 0);
    p.WriteTabById(kTextTabDiagram, this, kRessServiceDiagram, "", 0);
  }
  AddPageTabs(p, p.PageCode);
  if (ChildById(kRessZCA) != nullptr && !HasOption(kHideZCATabs) && p.UserLevel >= 3) {
    p.WriteTabById(kTextFluxTabSettings, this, kZCATabSettings, "", 0);
    p.WriteTabById(kTextFluxTabStructure, this, kZCATabStructure, "", 0);
  }
  // The plain state companion has no commands to plan, so this tab needs a companion of another
  // class.
  if (ptc_ != nullptr && pt_class_ != kPTClassState)
    p.WriteTabById(kTextTabCommands, this, kRessServiceCommands, "", 0);
  p.WriteTabById(kTextTabState, this, kRessServiceState, "", 0);
  // An extra tab exists when its text id is not 0.
  if (ExtraTabText1 != 0)
    p.WriteTabById(static_cast<int32_t>(ExtraTabText1), this, kRessServiceExtra1, "", 0);
  if (ExtraTabText2 != 0)
    p.WriteTabById(static_cast<int32_t>(ExtraTabText2), this, kRessServiceExtra2, "", 0);
  p.EndTabBar();
}

// ---- node actions: only nodes of this resource, for a user who may edit it

bool TNodRess::HandlePageAction(THTMLBuffer& page, int32_t service) {
  const bool editable = page.WritePermission && IsPageEditable(page);
  if (page.HasParam("INV")) {
    // The request may name a node anywhere, so it must lie below this resource, hold a Boolean and
    // be writable at the user's level. The resource itself is excluded.
    TNod* node = page.GetParamNode("INV", ClassTNod);
    if (editable && node != nullptr && node != this && NodeInside(node, this) &&
        node->GetInfo().ValueKind == kKindBoolean && UserLevelAtLeast(node->GetWriteLevel()))
      SetAsBoolean(*node, !GetAsBoolean(*node));
    // The parameter goes even when nothing was inverted, so that nothing handled later in this
    // request finds it again.
    page.RemoveParam("INV");
  }
  if (page.HasParam("KILL")) {
    // A node goes (or a pin's link) only by the confirmed POST of its delete cell.
    TNod* node = page.GetParamNode("KILL", ClassTNod);
    if (editable && node != nullptr && node != this && NodeInside(node, this) && RequestMayAct()) {
      if (node->IsOfClass(ClassTNodPropIOIn)) {
        // A pin's cell names the pin: its link is what goes.
        if (TNodLinkRCplDyn* link = static_cast<TNodPropIOIn*>(node)->Link()) link->SetPath("");
      } else if (UserMayDelete(node)) {
        node->FreeLater(true);
      }
    }
    page.RemoveParam("KILL");
  }
  // The record store's uploads, exports and buttons.
  if (auto* store = dynamic_cast<TNodZCA*>(ChildById(kRessZCA))) return store->HandleOwnerPost(page, service);
  // False lets the caller go on with the posted form and the page; a record store, when there is
  // one, has given its own answer above.
  return false;
}

bool TNodRess::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view, std::string_view) {
  // The unit editor's selectors are read together, once.
  if (service == kRessServiceUnitEditor) {
    // The result is not passed on: true is returned even when the editor applied nothing, so the
    // caller ends its loop after the first action.
    ApplyUnitEditor(page);
    return true;
  }
  return false;
}

void TNodRess::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  // The sprite tab has its toolbar to itself, so the record store adds nothing there.
  if (service == kRessServiceSprite) {
    if (TNodSprite* sprite = Sprite()) sprite->WriteTabToolbar(page);
    return;
  }
  if (auto* store = dynamic_cast<TNodZCA*>(ChildById(kRessZCA))) store->WriteOwnerToolbar(page, service);
  if (service == kRessServiceDiagram) {
    // The serial number in the window name gives each resource a diagram window of its own.
    page.AddHeaderPopupButton(kPicDiagramPin, static_cast<int32_t>(kTextBiggerWindow), "",
                              "frSCH" + IntToStr(Serial()), 950, 600, true, this, kRessServiceDiagramPopup);
  }
}

// The plain resource has no further tabs; WriteTabBar and the page of the information child call
// these at the point where more would appear.
void TNodRess::AddPageTabs(THTMLBuffer&, int32_t) {}
void TNodRess::AddInfoPageTabs(THTMLBuffer&, int32_t) {}

void TNodRess::WritePageBody(THTMLBuffer& page, int32_t service) {
  // The rights are worked out here again rather than passed in, because the information child's
  // page calls this method directly as well. A case that breaks without writing makes
  // WriteServicePage show the identity tab.
  const bool editable = page.WritePermission && IsPageEditable(page);
  const bool installer = editable && page.UserLevel >= 3;
  switch (service) {
    case kRessServiceIdentity:
      WriteIdentityBody(page, editable, installer);
      break;
    case kRessServiceGroup:
      // A resource without a group set writes nothing, which leads to the identity tab.
      if (group_ != nullptr)
        WriteAttribSetEditor(GroupFolder(), group_, GetText(kTextGroupEditor), false, installer, 20);
      break;
    case kRessServiceInfo:
      WriteInfoBody(page, editable);
      break;
    case kRessServiceSprite:
      if (page.UserLevel >= 2) WriteSpriteBody(page);
      break;
    case kRessServiceWitness:
    case kRessServiceWitnessBody:
      if (HasOption(kNoDebounce) || HasOption(kNoWitness)) break;
      WriteWitnessBody(page, service, editable, installer);
      break;
    case kRessServiceJournal:
    case kRessServiceJournalEraseAll:
      if (HasOption(kNoJournal)) break;
      ResourceJournalHooks.JournalGrid(page, *this, service == kRessServiceJournalEraseAll);
      break;
    case kRessServiceChildren: {
      auto* grid = new THMLGridRessChild(this, HasOption(kPlainChildGrid));  // owned by the page
      // The posted filter has to be read before Prepare, so that the rows are gathered with it.
      grid->ReadPostedFilter();
      grid->Prepare();
      grid->Render();
      break;
    }
    case kRessServiceDiagram:
    case kRessServiceDiagramPopup:
      WriteDiagram(page, editable && page.UserLevel >= 3);
      // The resource's schematic: its function blocks drawn, and edited by those who may.
      if (TNod* view = ChildById(kRessView)) {
        page.Write("<p>");
        page.WriteNodeLink(view, 0, 0, 0, "_blank", GetText(kTextDiagramTitle), "");
        page.Write("</p>");
      }
      break;
    case kRessServicePinResources:
      WriteConnectedResources(page);
      break;
    case kRessServiceUnitEditor:
      if (page.UserLevel >= 3) WriteUnitEditor(page);
      break;
    case kRessServiceCommands:
      if (auto* companion = dynamic_cast<TNodPTC*>(ptc_); companion != nullptr && companion->IsActive()) {
        WritePTCommandGrid(page);
      } else {
        // Without an active companion there is no grid to show, so the request is sent to the
        // default page of the resource.
        page.RedirectToNode(this, kPageDefault, "");
      }
      break;
    case kZCATabSettings:
    case kZCATabStructure:
    case kZCATabEditor:
    case kZCATabClassModel:
      // The record store's tabs; its structure editor even when the kind hides the tabs.
      if (auto* store = dynamic_cast<TNodZCA*>(ChildById(kRessZCA));
          store != nullptr && (service == kZCATabEditor || !HasOption(kHideZCATabs)))
        store->WriteOwnerTab(page, service);
      break;
    case kRessServiceRestore:
      // The tab to return to comes with the request and is put into the session, where the next
      // page without a code finds it.
      page.SetSessionVarInt(kRessServiceVar, std::max(1, page.GetParamInt(kRessServiceVar)));
      page.RefreshChoiceFrame(GetLabel(), GetPath(), "", true);
      // One character keeps the body from counting as empty; otherwise WriteServicePage would
      // replace this answer by the identity tab.
      page.Write(" ");
      break;
    default:
      break;
  }
}

void TNodRess::WriteIdentityBody(THTMLBuffer& p, bool editable, bool installer) {
  p.BeginTableRightCol(300, 23);
  // The resource is itself a Boolean node, so the check box for "enabled" edits its own value.
  p.WriteLabelCheckBoxRow(GetText(kTextEnabled), editable, this);
  // Without the right to edit, or for kinds with a fixed label, the label is plain text; otherwise
  // it is edited through the title child.
  if (HasOption(kLabelReadOnly) || !editable) {
    p.WriteLabelNoteRow(GetText(kTextLabelField), GetLabel());
  } else {
    p.WriteChildTextInputRow(GetText(kTextLabelField), kRessTitle, 64);
  }
  if (HasSpriteClass()) WriteFlagRow(p, *this, kTextSpriteEnabled, kRessSpriteEnabled, installer);
  WriteAttributeChoices(p, installer);
  WriteTitleRow(p, kTextReflect);
  p.WriteSubtitleRow(GetText(kTextReflectKind));
  WritePTClassSelector(p, installer);
  WritePTCommandSection(p, true, editable);
  if (HasOption(kZCACapable) && !HasOption(kZCAAutoFlux | kZCAFieldEditor | kHideZCATabs | kHideZCAChoice)) {
    WriteTitleRow(p, kTextFlux);
    WriteFlagRow(p, *this, kTextFluxEnabled, kRessZCAEnabled, installer);
  }
  p.EndTable();
}

// The Sprite tab: the live sprite in a one-row resource grid, then the sprite's settings, written with the
// sprite as the page's current node (its controls are named by the paths of its properties).
void TNodRess::WriteSpriteBody(THTMLBuffer& p) {
  TNodSprite* sprite = Sprite();
  // Returning before the first table tag leaves the body empty, so a resource without a sprite
  // falls back to the identity tab.
  if (sprite == nullptr) return;
  p.BeginTableRightCol(300, 23);
  WriteTitleRow(p, kTextSpritePreview);
  p.Write("<tr><td colspan=\"2\">");
  TRessListOptions options;
  options.Single = true;
  // The preview uses the groups of the current user, so it offers no more than that user's rights
  // allow.
  options.ViewGroups = PageViewGroups(p);
  options.CommandGroups = PageCommandGroups(p);
  options.IncludeFaulty = true;
  auto* grid = new THTMLGridRessource(this, nullptr, 0, options);  // owned by the page
  // One row inside the tab: no title bar, not stretched to the page's height.
  grid->FitHeight = false;
  grid->ShowTitleBar = false;
  grid->Prepare();
  grid->Render();
  p.Write("</td></tr>");
  WriteTitleRow(p, kTextSpriteRepresentation);
  // The current node is swapped just for the settings rows and must be put back, because the rest
  // of the page belongs to the resource.
  TNod* current = p.CurrentNode;
  p.CurrentNode = sprite;
  sprite->WriteSettingsRows(p);
  p.CurrentNode = current;
  p.EndTable();
}

// The equipment, class and zone of the resource, each when its folder exists; chosen at level 3.
void TNodRess::WriteAttributeChoices(THTMLBuffer& p, bool installer) {
  TNodAttribFolderEquipment* equipments = EquipmentFolder();
  TNodAttribFolderClass* classes = ClassFolder();
  // A zone row needs both the alias of the resource and the zone folder to choose from.
  const bool zone = zone_alias_ != nullptr && ZoneFolder() != nullptr;
  // With nothing to choose the section title is left out too.
  if (equipments == nullptr && classes == nullptr && !zone) return;
  WriteTitleRow(p, kTextAttributesSection);
  WriteAttribChoiceRow(equipments, ChildById(kRessEquipment), nullptr, true, true, 0, true, installer);
  WriteAttribChoiceRow(classes, ChildById(kRessClass), nullptr, true, true, 0, true, installer);
  if (!zone) return;
  p.BeginLabelRow(GetText(kTextZone));
  // An installer gets a link picker on the alias; others read the zone's label, or "---" when none
  // is set.
  if (installer) {
    EmitLinkPickField(zone_alias_, false);
  } else {
    TNodAttribZone* current = GetZone();
    p.WriteEscaped(current != nullptr ? current->GetLabel() : std::string("---"));
  }
  p.EndLabelRow();
}

namespace {

// The captions of the planned-command companion kinds (the companions themselves are not built here).
constexpr struct {
  uint32_t ClassId;
  uint32_t Caption;
} kPTClassCaptions[] = {
    {kPTClassState, 972070}, {720, 972071}, {721, 972072}, {722, 972073}, {723, 972074},
};

// The caption of a class: its name text, a companion kind's caption, else the class caption of the node
// model (never the internal class name).
std::string ClassCaption(uint32_t class_id) {
  // For example class 722, when it has no name text, takes caption 972073 from the table; 726 is
  // not in the table and ends at NodClassCaption.
  const TNodClass& cls = NodClassById(class_id);
  if (cls.Info.NameText != 0) return GetText(cls.Info.NameText);
  for (const auto& c : kPTClassCaptions)
    if (c.ClassId == class_id) return GetText(c.Caption);
  return NodClassCaption(cls);
}

}  // namespace

void TNodRess::WritePTCommandGrid(THTMLBuffer& page) {
  if (dynamic_cast<TNodPTC*>(ptc_) == nullptr) return;
  auto* grid = new THTMLGridPTCmd(this, 10);  // owned by the page
  // Makes the given page the current one while the grid is prepared and rendered.
  TCurrentPageScope scope(&page);
  grid->Prepare();
  grid->Render();
}

void TNodRess::WritePTCommandState(THTMLBuffer& page, int32_t entry) {
  if (auto* companion = dynamic_cast<TNodPTC*>(ptc_)) page.WriteEscaped(companion->CommandValueText(entry));
}

void TNodRess::WritePTClassSelector(THTMLBuffer& page, bool editable) {
  TNod* child = ChildById(kRessPTClass);
  if (child == nullptr) return;
  // The state companion is always offered and comes first; the other classes have to pass the test
  // below.
  std::vector<uint32_t> choices{kPTClassState};
  for (uint32_t id : kPTClassChoices) {
    // AcceptsPTClass requires this output, but the selector does not use it; WritePTCommandSection
    // does.
    bool commandable = false;
    if (NodClassIdListed(id) && AcceptsPTClass(id, commandable)) choices.push_back(id);
  }
  page.BeginLabelRow("");  // under the subtitle "Type de reflet"
  if (!editable) {
    page.WriteEscaped(pt_class_ == 0 ? std::string("---") : ClassCaption(pt_class_));
  } else {
    page.BeginSelect(1, 0, child->GetPath(), false, "", false);
    // Value 0 stands for no companion, and it is preselected only when neither a companion nor a
    // class is set.
    page.AddOption("0", "---", ptc_ == nullptr && pt_class_ == 0, "");
    for (uint32_t id : choices) page.AddOption(UIntToStr(id), ClassCaption(id), id == pt_class_, "");
    page.EndSelect();
  }
  page.EndLabelRow();
}

void TNodRess::WritePTCommandSection(THTMLBuffer& page, bool subtitle, bool editable) {
  bool commandable = false;
  // The section needs a companion, a class the resource accepts as commandable, and planned
  // commands; if one is missing, not even the subtitle appears.
  if (ptc_ == nullptr || !AcceptsPTClass(pt_class_, commandable) || !commandable || !HasPTCommands()) return;
  if (subtitle) page.WriteSubtitleRow(GetText(kTextDataCenter));
  // The companion's own value editor.
  page.BeginLabelRow(ptc_->GetLabel());
  page.WriteNodeValueCell(ptc_, editable, 20);
  page.EndLabelRow();
}

// ---- the value row and the unit editor

void TNodRess::WriteValueRow(THTMLBuffer& p, TNod& value, TNod* unit, const TUnitEditFlags& flags,
                             std::string_view caption) {
  // The unit code of the value packs four parts: unit, material, type and function. They are
  // unpacked once and then shown in one row each.
  const uint32_t code = static_cast<uint32_t>(value.Unit());
  const TUnitParts parts = UnpackUnitCode(code);
  p.BeginLabelRow(caption.empty() ? GetText(kTextLabelAlone)
                                  : GetText(kTextLabelOf) + " " + DoubleQuoted(caption));
  std::string shown = GetAsText(value);
  // The symbol follows the value after a space. A value marked as having no unit, or a unit
  // without a symbol, is shown bare.
  if (!parts.NoUnit) {
    std::string symbol = UnitSymbolByKey(parts.Key, false);
    if (!symbol.empty()) shown += " " + symbol;
  }
  p.WriteEscaped(shown);
  p.EndLabelRow();
  for (auto [text, part] :
       {std::pair{kTextUnitPart, parts.NoUnit ? std::string("---") : UnitNameByKey(parts.Key)},
        std::pair{kTextMaterialPart, UnitMaterialName(parts.Material)},
        std::pair{kTextTypePart, UnitTypeName(parts.Type)},
        std::pair{kTextFunctionPart, UnitFunctionName(parts.Function)}})
    p.WriteLabelNoteRow(GetText(text), part);
  // Packs the parts that may be changed into one number for the address: unit and type together
  // give 2 + 8 = 10. WriteUnitEditor unpacks it with the same bits.
  const int32_t edit =
      (flags.Unit ? 2 : 0) | (flags.Material ? 1 : 0) | (flags.Type ? 8 : 0) | (flags.Function ? 4 : 0);
  // The editor opens in its own window, so the request has to name everything it needs: the value
  // by serial number, the editable parts, and the unit child by its id.
  std::string query = std::string(kUnitEditorNodeVar) + "=" + IntToStr(value.Serial()) + "&" +
                      kUnitEditorFlagsVar + "=" + IntToStr(edit) + "&";
  if (unit != nullptr) query += std::string(kUnitEditorUnitVar) + "=" + IntToStr(unit->Id()) + "&";
  p.BeginLabelRow("");
  p.WriteScriptButton(BuildOpenSubWindowScript(p.NodeUrlWithParams(this, kRessServiceUnitEditor, query), "",
                                               700, 300, false, true),
                      GetText(kTextEditUnit), 0, "");
  p.EndLabelRow();
  // The free text field appears only when the value has no coded unit, since ApplyUnitEditor
  // writes the text itself from a chosen unit.
  if (unit != nullptr && parts.NoUnit && p.WritePermission && UserLevelAtLeast(unit->GetWriteLevel()))
    p.WriteChildTextInputRow(GetText(kTextUnitPart), unit->Id(), 20);
}

// The node the unit editor edits: the request names it by serial number (kept in the session for the
// editor's own posts); only a node of this resource.
TNod* TNodRess::UnitEditorNode(THTMLBuffer& p, const char* variable) {
  std::string text;
  // The editor's own posts may lack the parameter, so its last value is kept in the session, and
  // the line below falls back to it.
  if (p.GetParam(variable, text, 15)) p.SetSessionVar(variable, text);
  const int32_t serial = p.HasParam(variable) ? StrToInt(text) : p.GetSessionVarInt(variable, 0);
  if (serial <= 0) return nullptr;
  // Searching just the descendants means that the serial number of a node elsewhere, or of this
  // resource itself, finds nothing.
  for (TNod* n = FirstChild(); n != nullptr; n = NodNextInTree(n, this, false))
    if (n->Serial() == serial) return n;
  return nullptr;
}

bool TNodRess::ApplyUnitEditor(THTMLBuffer& p) {
  TNod* node = UnitEditorNode(p, kUnitEditorNodeVar);
  // Rights are checked again on the post, because the editable parts in the address say only what
  // the window offered. Changing a unit takes level 3.
  if (node == nullptr || !p.WritePermission || !IsPageEditable(p) || p.UserLevel < 3) return false;
  if (!ApplyPostedUnitChoices(*node, kRessServiceUnitEditor)) return false;
  // The unit symbol goes into the named child of the node's owner as its text.
  const int32_t unit_id = p.HasParam(kUnitEditorUnitVar) ? p.GetParamInt(kUnitEditorUnitVar)
                                                         : p.GetSessionVarInt(kUnitEditorUnitVar, 0);
  // The id is resolved among the children of the value's own parent, so the text can land only
  // beside the value it describes.
  TNod* unit = unit_id > 0 && node->Parent() != nullptr ? node->Parent()->ChildById(unit_id) : nullptr;
  if (unit != nullptr && UserLevelAtLeast(unit->GetWriteLevel())) {
    // The code is read after the choices were applied, so it already holds the new unit. Choosing
    // no unit empties the text.
    const TUnitParts parts = UnpackUnitCode(static_cast<uint32_t>(node->Unit()));
    TZODValue symbol;
    ValueFromStr(symbol, parts.NoUnit ? std::string() : UnitSymbolByKey(parts.Key, true));
    unit->SetValue(symbol);
  }
  return true;
}

void TNodRess::WriteUnitEditor(THTMLBuffer& p) {
  TNod* node = UnitEditorNode(p, kUnitEditorNodeVar);
  std::string text;
  // The flags and the unit child are stored before the node is tested, so the posts of this editor
  // can rely on the session for both.
  if (p.GetParam(kUnitEditorFlagsVar, text, 15)) p.SetSessionVar(kUnitEditorFlagsVar, text);
  if (p.GetParam(kUnitEditorUnitVar, text, 15)) p.SetSessionVar(kUnitEditorUnitVar, text);
  if (node == nullptr) return;
  const int32_t flags = p.HasParam(kUnitEditorFlagsVar) ? p.GetParamInt(kUnitEditorFlagsVar)
                                                        : p.GetSessionVarInt(kUnitEditorFlagsVar, 0);
  // A user without the right to edit gets 0 and thus an empty mask. For flags 10, bit 8 gives 0x01
  // and bit 2 gives 0x010000, so the mask is 0x010001: type and unit.
  const int32_t edit = p.WritePermission && IsPageEditable(p) ? flags : 0;
  // Rows of the editor: byte 0 type, 1 function, 2 unit, 3 material.
  const uint32_t mask = ((edit & 8) != 0 ? 0x01u : 0) | ((edit & 4) != 0 ? 0x0100u : 0) |
                        ((edit & 2) != 0 ? 0x010000u : 0) | ((edit & 1) != 0 ? 0x01000000u : 0);
  p.WriteSubtitleRow(GetText(kTextEditUnit));
  p.Write("<table><tr><td>");
  WriteUnitSummary(static_cast<uint32_t>(node->Unit()));
  WriteUnitTable(static_cast<int32_t>(node->Serial()), static_cast<uint32_t>(node->Unit()),
                 kRessServiceUnitEditor, mask, true, false);
  p.Write("</td></tr></table>");
}

// "EvKill": one journal event of this resource goes, for a user who may edit the resource.
void TNodRess::DeleteJournalEvent(THTMLBuffer& p) {
  const int32_t id = p.GetParamInt("EvKill");
  // Removed before the checks, so it is gone from the request whether or not an event is deleted.
  p.RemoveParam("EvKill");
  TJournal* journal = RunningJournal();
  if (journal == nullptr || id <= 0 || !p.WritePermission || !IsPageEditable(p) || !RequestMayAct()) return;
  TJrnlEvent event;
  if (!journal->ReadEvent(event, id)) return;
  // An event with a source node is ours when that node is this resource or lies below it. Without
  // a source node, its stored address must equal that of this resource exactly.
  const bool ours =
      event.SourceNode != nullptr ? NodeInside(event.SourceNode, this) : event.URL.View() == GetUrl(this);
  if (ours) journal->DeleteEvent(id);
}

TResourceSynopticHooks ResourceSynopticHooks;

TNod* GetResourceSynoptic(const TNodRess& resource) {
  TNod* info = resource.ChildByIdOfClass(kRessInfo, ClassTNodRessInfo);
  auto* syn = info != nullptr ? dynamic_cast<TNodAlias*>(info->ChildById(kRessInfoSyn)) : nullptr;
  // The target may be an alias in turn, so it is resolved before its class is tested.
  TNod* target = syn != nullptr ? ResolveAlias(syn->GetTarget()) : nullptr;
  // The class is compared by name and inheritance, so derived synoptics are accepted; anything
  // else gives nullptr.
  return target != nullptr && NodClassInheritsNamed(&target->Class(), "TNodSynoptique") ? target : nullptr;
}

void TNodRess::WriteInfoBody(THTMLBuffer& p, bool editable) {
  TNod* info = ChildByIdOfClass(kRessInfo, ClassTNodRessInfo);
  if (info == nullptr) return;
  p.BeginTableRightCol(300, 23);
  if (TNod* url = info->ChildById(kRessInfoURLInfo)) {
    p.BeginLabelRow(GetText(kTextSiteLink));
    p.WriteNodeTextInput(80, false, url, "", "", !editable, "");
    p.EndLabelRow();
  }
  if (TNod* syn = info->ChildById(kRessInfoSyn)) {
    // When the hook is set it writes the whole row, label included; otherwise a plain link picker
    // stands in.
    if (ResourceSynopticHooks.SelectRow) {
      ResourceSynopticHooks.SelectRow(GetText(kTextSynopticLink), syn);
    } else {
      p.BeginLabelRow(GetText(kTextSynopticLink));
      EmitLinkPickField(syn, false);
      p.EndLabelRow();
    }
  }
  for (auto [id, text] :
       {std::pair{kRessInfoNote, kTextNote}, std::pair{kRessInfoDescriptor, kTextDescriptor}}) {
    TNod* child = info->ChildById(id);
    if (child == nullptr) continue;
    p.WriteSubtitleRow(GetText(text));
    p.Write("<tr><td colspan=\"3\">");
    p.WriteTextArea(40, 8, 255, child, editable, "");
    p.Write("</td></tr>");
  }
  p.EndTable();
}

void TNodRess::WriteWitnessBody(THTMLBuffer& p, int32_t service, bool editable, bool installer) {
  p.BeginTableRightCol(300, 23);
  WriteTitleRow(p, kTextWitnessSection);
  // Kinds with a selectable mode get the selector; the others show a fixed activation text, or
  // "---" when they have none.
  if (HasOption(kHasWMode)) {
    WriteWModeSelector(p, installer);
  } else {
    p.WriteLabelNoteRow(GetText(kTextActivation),
                        ActivationText != 0 ? GetText(ActivationText) : std::string("---"));
  }
  WriteWitnessDelayRows(p, installer);
  // What a witness acts on is shown from level 3 upwards, and the group and equipment rows also
  // need their folders.
  if (p.UserLevel >= 3) {
    WriteTitleRow(p, kTextInfluence);
    p.WriteLabelNoteRow(GetText(kTextWitnessActs), "");
    WriteFlagRow(p, *this, kTextInfluenceRess, kRessWAlarm, installer);
    if (GroupFolder() != nullptr) WriteFlagRow(p, *this, kTextInfluenceGroup, kRessWGroup, installer);
    if (EquipmentFolder() != nullptr)
      WriteFlagRow(p, *this, kTextInfluenceEquipment, kRessWEquipment, installer);
    WriteFlagRow(p, *this, kTextInfluenceZone, kRessWZone, installer);
  }
  if (!HasOption(kNoJournal)) WriteEventSettings(p, service, editable);
  p.EndTable();
}

void TNodRess::WriteWModeSelector(THTMLBuffer& page, bool editable) {
  TNod* child = ChildById(kRessWMode);
  // The value 255 means that the kind has no modes, and no row is written then.
  if (child == nullptr || wmode_last_ == 255) return;
  page.BeginLabelRow(GetText(kTextActivation));
  uint32_t texts[4] = {};
  for (int i = 0; i <= wmode_last_ && i < 4; ++i) texts[i] = wmode_texts_[static_cast<size_t>(i)];
  // wmode_last_ is the index of the last mode and not a count: a value of 2 gives the three
  // options 0, 1 and 2.
  WriteSmallSelector(page, *child, texts, wmode_last_ + 1, editable);
  page.EndLabelRow();
}

void TNodRess::WriteWitnessDelayRows(THTMLBuffer& page, bool editable) {
  WriteFlagRow(page, *this, kTextWHZone, kRessWHZone, editable);
  // The zone flag above is no delay and therefore stays for kinds without delays.
  if (HasOption(kNoDelays)) return;
  for (auto [id, text] :
       {std::pair{kRessWUpDelay, kTextWUpDelay}, std::pair{kRessWDownDelay, kTextWDownDelay},
        std::pair{kRessWInterfDelay, kTextWInterfDelay}}) {
    TNod* child = ChildById(id);
    if (child == nullptr) continue;
    page.BeginLabelRow(GetText(text));
    page.WriteNodeTextInput(10, false, child, "", "", !editable, "");
    page.EndLabelRow();
  }
}

void TNodRess::WriteEventSettings(THTMLBuffer& page, int32_t service, bool editable) {
  WriteTitleRow(page, kTextEventSection);
  // In the body shown by the information child's page the zone selector goes on a line of its own;
  // on the resource's tab it stays beside the mode.
  WriteJournalSelectors(page, kTextJournalRecord, service == kRessServiceWitnessBody, editable);
}

void TNodRess::WriteJournalSelectors(THTMLBuffer& page, uint32_t caption, bool line_break, bool editable) {
  TNod* jrnl = ChildById(kRessJrnl);
  if (jrnl == nullptr) return;
  page.BeginLabelRow(GetText(caption));
  uint32_t texts[6];
  // Single-event kinds know three modes with their own texts: mode 1 reads text 951240 there and
  // 951234 for the other kinds.
  const bool single = HasOption(kSingleEventJournal);
  for (int i = 0; i < 6; ++i)
    texts[i] = single ? (i < 3 ? kTextJrnlSingleFirst + static_cast<uint32_t>(i) : 0)
                      : kTextJrnlFirst + static_cast<uint32_t>(i);
  WriteSmallSelector(page, *jrnl, texts, single ? 3 : 6, editable);
  TNod* zone = ChildById(kRessJrnlZone);
  // Journal mode 0 leaves out the zone condition, so its selector appears only with another mode.
  if (jrnl_ != 0 && zone != nullptr) {
    if (line_break) page.Write("<br>");
    const uint32_t zone_texts[3] = {kTextJrnlZoneFirst, kTextJrnlZoneFirst + 1, kTextJrnlZoneFirst + 2};
    WriteSmallSelector(page, *zone, zone_texts, 3, editable);
  }
  // Only the modes with diffusion give events that the alarm agents send to the users.
  if (!JournalModeDiffuses(jrnl_)) {
    page.Write(" <i>");
    page.WriteEscaped(GetText(kTextJrnlNotDiffused));
    page.Write("</i>");
  }
  page.EndLabelRow();
}

// The diagram: the shown input pins of the resource and of its blocks on the left with their link cells,
// the resource picture in the middle, the shown output pins on the right.
void TNodRess::WriteDiagram(THTMLBuffer& p, bool editable) {
  // Visits the pins of the resource first and then those of each function block, one level deep.
  // Used once for inputs and once for outputs, so both columns list their pins in the same order.
  auto each_pin = [&](bool inputs, auto&& write) {
    auto visit = [&](TNod& owner) {
      for (TNod* c = owner.FirstChild(); c != nullptr; c = c->NextSibling()) {
        if (!c->IsOfClass(inputs ? ClassTNodPropIOIn : ClassTNodPropIOOut)) continue;
        auto* pin = static_cast<TNodPropIO*>(c);
        // A pin that is not shown still appears when it is published.
        if (pin->Shown() || IsPinPublished(*pin)) write(*pin);
      }
    };
    visit(*this);
    if (fnct_ != nullptr)
      for (TNod* b = fnct_->FirstChild(); b != nullptr; b = b->NextSibling()) visit(*b);
  };
  // The resource becomes the page owner while the pin cells are written, and the previous owner is
  // restored at the end, because the diagram can be part of another node's page.
  TNod* saved_owner = p.PageOwner;
  p.SetPageOwner(this);
  p.Write("<table cellspacing=\"0\" cellpadding=\"2\"><tr><td style=\"vertical-align:top\"><table>");
  each_pin(true, [&](TNodPropIO& pin) {
    p.Write("<tr style=\"height:25px\"><td style=\"text-align:right\">");
    WriteIOPinCell(p, pin, editable);
    p.Write("</td><td style=\"text-align:right;white-space:nowrap\">");
    p.WriteEscaped(pin.GetLabel());
    p.Write("</td></tr>");
  });
  p.Write(
      "</table></td><td style=\"background-color:#99FF99;width:200px;text-align:center\">"
      "<div style=\"height:39px\"></div><div style=\"height:50%\"></div>");
  TKindRecord record;
  GetKindRecord(record);
  p.WriteLibImageTitled(static_cast<int32_t>(GetCurrentPicture()), static_cast<int32_t>(record.NameText));
  p.Write("<br>");
  p.WriteEscaped(GetLabel());
  p.Write("<div style=\"height:120px\"></div></td><td style=\"vertical-align:top\"><table>");
  each_pin(false, [&](TNodPropIO& pin) {
    p.Write("<tr style=\"height:25px\"><td style=\"text-align:left;white-space:nowrap\">");
    p.WriteEscaped(pin.GetLabel());
    p.Write("</td><td style=\"text-align:left\">");
    // Output cells are written as read-only whatever the user's rights: a connection is made at
    // the input pin, which holds the link.
    WriteIOPinCell(p, pin, false);
    p.Write("</td></tr>");
  });
  p.Write("</table></td></tr></table>");
  p.SetPageOwner(saved_owner);
}

void TNodRess::WriteConnectedResources(THTMLBuffer& p) {
  TNod* pin = p.GetParamNode("NOD", ClassTNodPropIO);
  // The pin comes from the request, so it has to lie inside this resource.
  if (pin == nullptr || !NodeInside(pin, this)) return;
  p.WriteTitleBar(GetText(kTextConnectedTo) + " " + DoubleQuoted(pin->GetName()), 0);
  p.EndTitleBar();
  p.Write("<table>");
  TNod* listener = nullptr;
  // The pin itself keeps the position of the walk, so it is reset before the loop; otherwise
  // listeners passed by an earlier walk could be missed.
  pin->ResetListenerCursor();
  while (pin->NextListenerOfClass(ClassTNodLinkR, listener)) {
    // The listener is the link, its parent the input pin, and the nearest resource above that pin
    // is the one listed, for example as "Pump.In1". Links that sit elsewhere are skipped.
    TNod* input = listener->Parent();
    TNodRess* owner =
        input != nullptr && input->IsOfClass(ClassTNodPropIOIn) ? NearestResourceOf(input) : nullptr;
    if (owner == nullptr) continue;
    p.Write("<tr><td>");
    p.WriteNodeLink(owner, 0, 0, 0, "WChoice", owner->GetLabel() + "." + input->GetName(), "");
    p.Write("</td></tr>");
  }
  p.Write("</table>");
}

// ---- the information child's page

void TNodRessInfo::WritePage() {
  THTMLBuffer* pb = CurrentPageBuffer;
  auto* owner =
      Parent() != nullptr && Parent()->IsOfClass(ClassTNodRess) ? static_cast<TNodRess*>(Parent()) : nullptr;
  if (pb == nullptr || owner == nullptr) return;
  THTMLBuffer& p = *pb;
  const bool visible = owner->IsVisibleToSession(p);
  const bool editable = visible && owner->IsPageEditable(p) && UserLevelAtLeast(owner->GetWriteLevel());
  // The methods of the owner called below test the write permission of the page, so narrowing it
  // here applies the owner's group and write-level limits to them as well.
  p.WritePermission = editable;
  // This page starts on the state tab and leaves the tab remembered for the resource page alone.
  int32_t service = p.PageCode == kPageDefault ? kRessServiceState : p.PageCode;
  if (service == kRessServiceJournal && p.HasParam("EvKillAll")) service = kRessServiceJournalEraseAll;
  if (owner->HandlePageAction(p, service)) return;
  if (editable && p.BeginPostedActions()) {
    if (service == kRessServiceInfoGroup)
      ApplyAttribSetForm(owner, dynamic_cast<TNodPropAttribSet*>(owner->ChildById(kRessGroup)));
    std::string value;
    int code = 0;
    p.BeginPostedActions();
    while (p.NextPostedAction(value, code))
      if (owner->ApplyFormField(p, service, p.ButtonName(code), value)) break;
  } else {
    p.BeginPostedActions();
  }
  p.Clear(false);
  p.PageCode = service;
  p.MarkGridPresent();
  if (p.UserLevel >= 3)
    p.AddHeaderButton(kPicParameters, GetText(kTextEditResource),
                      "ZEL.H.setUrl(WAbsMainFrame().WChoice,'" +
                          Escape(NodePageUrl(owner, 0), kEscapeScriptString) + "');");
  p.BeginHeaderForm(owner->GetLabel(), static_cast<int32_t>(owner->GetIconPos()), this, service,
                    EditHeaderButtons(editable), true);
  // A user who may not see the resource gets the header and nothing below it.
  if (!visible) return;
  p.BeginTabBar();
  p.WriteTabById(kTextTabState, this, kRessServiceState, "", 0);
  if (owner->ExtraTabText1 != 0)
    p.WriteTabById(static_cast<int32_t>(owner->ExtraTabText1), this, kRessServiceExtra1, "", 0);
  if (owner->ExtraTabText2 != 0)
    p.WriteTabById(static_cast<int32_t>(owner->ExtraTabText2), this, kRessServiceExtra2, "", 0);
  if (!owner->HasOption(kNoJournal)) p.WriteTabById(kTextTabJournal, this, kRessServiceJournal, "", 0);
  p.WriteTabById(kTextTabNotes, this, kRessServiceInfoNotes, "", 0);
  if (!owner->HasOption(kNoWitness) && !owner->HasOption(kNoDebounce))
    p.WriteTabById(kTextTabWitness, this, kRessServiceInfoWitness, "", 0);
  p.WriteTabById(kTextTabAttributes, this, kRessServiceInfoAttributes, "", 0);
  p.WriteTabById(kTextTabGroup, this, kRessServiceInfoGroup, "", 0);
  owner->AddInfoPageTabs(p, service);
  p.EndTabBar();
  switch (service) {
    case kRessServiceInfoNotes: {
      p.BeginTableRightCol(300, 23);
      // The note may be changed by whoever may edit the resource, the descriptor only from level 3
      // upwards.
      for (auto [id, text, may] :
           {std::tuple{kRessInfoNote, kTextNote, editable},
            std::tuple{kRessInfoDescriptor, kTextDescriptor, editable && p.UserLevel >= 3}}) {
        p.WriteSubtitleRow(GetText(text));
        p.Write("<tr><td colspan=\"3\">");
        p.WriteTextArea(40, 8, 255, ChildById(id), may, "");
        p.Write("</td></tr>");
      }
      p.EndTable();
      break;
    }
    case kRessServiceInfoWitness:
      // Uses the owner's body under a service number of its own, by which WriteEventSettings knows
      // to break the line.
      owner->WritePageBody(p, kRessServiceWitnessBody);
      break;
    case kRessServiceInfoAttributes:
      p.Write("<table><tr><td>");
      if (TNodAttribZone* zone = owner->GetZone()) {
        p.WriteEscaped(GetText(kTextZone) + ": " + zone->GetLabel());
      }
      p.Write("</td></tr></table>");
      break;
    case kRessServiceInfoGroup:
      WriteAttribSetEditor(GroupFolder(), dynamic_cast<TNodPropAttribSet*>(owner->ChildById(kRessGroup)),
                           GetText(kTextGroupEditor), false, editable && p.UserLevel >= 3, 20);
      break;
    default:
      // The state, journal and extra tabs are drawn by the owner, with the rights narrowed above.
      owner->WritePageBody(p, service);
      break;
  }
}
