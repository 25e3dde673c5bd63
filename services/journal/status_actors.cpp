/*
 * Answers the actor calls of the status-list actors, whose settings live as property nodes under
 * the call's parameter node. Declare creates those nodes, WriteEditor writes the form that edits
 * them, and Render reads them back on each draw to configure a THTMLGridRessStatus. FollowLink
 * changes the stored root path or acknowledges a resource, so a drill-down shows when a later
 * Render resolves that path through ChooseContainer. Property and the small readers built on it
 * turn a missing node into a fallback, which lets the one-resource actor share the code although
 * it declares little. Code that points the page's CurrentNode elsewhere has to put the earlier
 * node back before it returns.
 */
#include "services/journal/status_actors.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/page_kit.h"
#include "kit/picking.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "resources/resource_folder.h"
#include "resources/resource_pages.h"
#include "resources/status_columns.h"
#include "services/journal/status_filters.h"
#include "services/journal/status_grid.h"
#include "services/users/user.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attribute_pages.h"
#include "tree/sets/node_sets.h"

namespace {

enum : uint32_t {
  kTextResource = 8624,              // "Ressource"
  kTextPresentation = 20227,         // "Presentation"
  kTextLinesPerPage = 80676,         // "Lines per page"
  kTextHeadings = 19075,             // "Headings"
  kTextFoot = 19118,                 // "Foot"
  kTextStandardDesign = 278704,      // "Standard design"
  kTextBasicSelection = 278787,      // "Basic selection"
  kTextSelectionType = 279330,       // "Selection type"
  kTextResourceFolder = 138502,      // "Resource folder"
  kTextSet = 22229,                  // "Set"
  kTextResourceTypeFilter = 278174,  // "Resource type filter"
  kTextTypeOfResource = 87776,       // "Type of resource"
  kTextStrictType = 278930,          // "Strict type"
  kTextRootSites = 278997,           // "Afficher les sites racines"
  kTextRootPath = 279119,            // "Chemin de la racine"
  kTextArea = 14915,                 // "Area"
  kTextFolders = 278606,             // "Resource folder"
  kTextPropertyNames = 902200,       // .. 902219: the names of the properties 2..21
};

// The selection types of "GridSelect" with their texts.
constexpr uint32_t kSelectionTexts[] = {275591, 279418, 279549, 279705, 279888, 280040, 280206};

constexpr int32_t kActorRowHeight = 31;
// Serves both as the declared default of the row count and as the fallback in Render when that
// property is missing.
constexpr int32_t kDefaultRows = 5;
constexpr int16_t kPickFieldSize = 40;

// What a property of the actor holds, and its class, flags and default.
struct TActorProperty {
  // Also selects the property's name text in Declare, so ids must stay within the range that
  // kTextPropertyNames covers.
  int32_t Id;
  const TNodClass* Class;
  // Written through SetAsLong whatever the class is, and only when it is not 0; a Boolean that
  // starts as true therefore has 1 here.
  int32_t Default;
};

// Declare takes the presence of kActStatusCount as the sign that this whole table was declared
// before, so that entry has to stay. The equipment default is -1 because 0 is not its "no filter"
// value: Render falls back to -1 too and hands -1 to the grid for no equipment.
const TActorProperty ActorProperties[] = {
    {kActStatusCount, &ClassTNodPropLong, kDefaultRows}, {kActStatusTitle, &ClassTNodPropBoolean, 0},
    {kActStatusFooter, &ClassTNodPropBoolean, 0},        {kActStatusGridStd, &ClassTNodPropBoolean, 1},
    {kActStatusGridSelect, &ClassTNodPropSmall, 0},      {kActStatusZODClass, &ClassTNodPropLong, 0},
    {kActStatusZODClassIs, &ClassTNodPropBoolean, 0},    {kActStatusGroup, &ClassTNodPropAttribSetGroupe, 0},
    {kActStatusEquipment, &ClassTNodPropShort, -1},      {kActStatusZone, &ClassTNodAlias, 0},
    {kActStatusEnabled, &ClassTNodPropSmall, 0},         {kActStatusEnabled + 1, &ClassTNodPropSmall, 0},
    {kActStatusEnabled + 2, &ClassTNodPropSmall, 0},     {kActStatusEnabled + 3, &ClassTNodPropSmall, 0},
    {kActStatusEnabled + 4, &ClassTNodPropSmall, 0},     {kActStatusEnabled + 5, &ClassTNodPropSmall, 0},
    {kActStatusEnabled + 6, &ClassTNodPropSmall, 0},     {kActStatusFolder, &ClassTNodPropBoolean, 0},
    {kActStatusGridParent, &ClassTNodPropString, 0},     {kActStatusGridParentSite, &ClassTNodPropBoolean, 0},
};

// The kinds differ in what they read and draw: a list uses the whole property table, a count uses
// the same selection but prints a number, and a one-resource actor uses its target and column
// preference.
enum TActorKind { kActorList, kActorCount, kActorOne };

// Anything that is not one of the two special classes counts as a list, including a call without
// an actor.
TActorKind KindOf(const TActorCall& call) {
  const uint32_t id = call.Actor != nullptr ? call.Actor->GetInfo().ClassId : 0;
  if (id == kClassIdActorOneState) return kActorOne;
  if (id == kClassIdActorStateCount) return kActorCount;
  return kActorList;
}

// Gives nullptr both without a parameter node and for an undeclared property, so callers need a
// single test.
TNod* Property(const TActorCall& call, int32_t id) {
  return call.Params != nullptr ? call.Params->ChildById(id) : nullptr;
}

int32_t PropertyInt(const TActorCall& call, int32_t id, int32_t fallback) {
  TNod* node = Property(call, id);
  return node != nullptr ? GetAsLong(*node) : fallback;
}

// A missing property reads as false, so Render treats an undeclared switch as off even where the
// table's default is 1.
bool PropertyBool(const TActorCall& call, int32_t id) {
  TNod* node = Property(call, id);
  return node != nullptr && GetAsBoolean(*node);
}

// The cast also gives nullptr when the node is of another class, and callers then skip the column
// preferences.
TNodPropGridPref* Prefs(const TActorCall& call) {
  return dynamic_cast<TNodPropGridPref*>(Property(call, kActStatusGridPref));
}

// Looks under the actor, not under its parameter node. The difference matters because id 14 exists
// in both places: among the parameters it is the third state filter (kActStatusEnabled + 2).
TNod* ActorTarget(const TActorCall& call) {
  return call.Actor != nullptr ? ResolveAlias(call.Actor->ChildById(kActStatusTarget)) : nullptr;
}

// The node at the actor's "GridParent" path (relative to the actor, or absolute); nullptr for none.
TNod* GridParent(const TActorCall& call) {
  TNod* node = Property(call, kActStatusGridParent);
  const std::string path = node != nullptr ? GetAsText(*node) : std::string();
  return path.empty() || call.Actor == nullptr ? nullptr : FindByPath(call.Actor, path);
}

// Stores the path as text, which GridParent resolves again at its next use. A null node leaves the
// stored path as it was.
void SetGridParent(const TActorCall& call, TNod* node) {
  TNod* property = Property(call, kActStatusGridParent);
  if (property != nullptr && node != nullptr) SetAsText(*property, node->GetPath());
}

// Replaces the low byte and keeps the higher bits: 0x1234 with low = 1 becomes 0x1201. Render
// later tests this byte to choose the skin background.
void SetBackPictureLowByte(TActorCall& call, uint8_t low) {
  call.Style.BackPicture = (call.Style.BackPicture & ~0xFF) | low;
}

// The view and command groups of the session's user, each met with the actor's "Group" set. An actor
// without that property (the one-resource actor) keeps the user's groups: met with nothing it could never
// show its resource.
void ActorGroups(THTMLBuffer& p, const TActorCall& call, TAttribSet& view, TAttribSet& command) {
  // Both outputs are filled before the property is looked up, so the early return below leaves the
  // user's full groups in them.
  view = PageViewGroups(p);
  command = PageCommandGroups(p);
  auto* groups = dynamic_cast<TNodPropAttribSet*>(Property(call, kActStatusGroup));
  if (groups == nullptr) return;
  const TAttribSet allowed = groups->GetSet();
  AttribSetIntersection(PageViewGroups(p), allowed, view);
  AttribSetIntersection(PageCommandGroups(p), allowed, command);
}

bool LoggedIn(const THTMLBuffer& p) {
  return p.User != nullptr && p.User->IsOfClass(ClassTNodUser);
}

// Container and list choices of a list or count actor (Algorithms, step 3).
// A count actor never takes a resource's children alone; "Root Resources" counts the registry's own.
void ChooseContainer(THTMLGridRessStatus& grid, const TActorCall& call, bool count,
                     TNodFolderRessource& registry) {
  const int32_t selection = PropertyInt(call, kActStatusGridSelect, 0);
  TNod* parent = GridParent(call);
  // A stored root that is a resource takes precedence over the actor's target, which is how a
  // drill-down moves the list. An empty path, or one leading to another kind of node, falls
  // through to the selection type.
  if (parent != nullptr && parent->IsOfClass(ClassTNodRess)) {
    grid.Container = parent;
    // Under a drilled root, "roots" behaves like "children": the list shows the direct children of
    // that resource. For a count both flags stay off.
    grid.ChildrenOnly = !count && (selection == kSelectChildren || selection == kSelectRoots);
    grid.SingleResource = !count && selection == kSelectOne;
    return;
  }
  TNod* target = ActorTarget(call);
  switch (selection) {
    case kSelectOne:
      grid.Container = target;
      // Without a target the flag stays off, so the grid is not told to show a single resource
      // that does not exist.
      grid.SingleResource = target != nullptr;
      break;
    case kSelectChildren:
      grid.Container = target;
      grid.ChildrenOnly = target != nullptr;
      break;
    case kSelectDescendants:
    case kSelectFolder:
    case kSelectSet:
      grid.Container = target;
      break;
    case kSelectRoots:
      grid.Container = &registry;
      grid.ChildrenOnly = true;
      break;
    // Reached by kSelectAll and kSelectNoResourceCells, which both list from the registry; they
    // differ in NoRowLinks, set in Render.
    default:
      grid.Container = &registry;
      break;
  }
}

void Render(TNodFolderRessource& registry, TActorCall& call) {
  THTMLBuffer* page = CurrentPageBuffer;
  // Without a page or a logged-in user nothing is written, not even an empty grid.
  if (page == nullptr || !LoggedIn(*page)) return;
  THTMLBuffer& p = *page;
  TAttribSet view, command;
  ActorGroups(p, call, view, command);
  const TActorKind kind = KindOf(call);
  THTMLGridRessStatus* grid = nullptr;
  if (kind == kActorOne) {
    // The nonzero low byte turns UseSkinBackground off further down; a one-resource actor has no
    // "standard design" switch to ask.
    SetBackPictureLowByte(call, 1);
    grid = new THTMLGridRessStatus(&registry, &call, 1, false, view, command);  // owned by the page
    grid->Container = ActorTarget(call);
    grid->SingleResource = true;
    if (TNodPropGridPref* prefs = Prefs(call)) grid->ApplyColumnPrefs(*prefs);
    // Set after the column preferences are applied, so these two values have the last word: a
    // single state row has neither header nor title bar.
    grid->ShowColumnHeader = false;
    grid->ShowTitleBar = false;
  } else {
    const bool count = kind == kActorCount;
    // Standard design gives low byte 0 and with it the skin background; otherwise the byte is 1
    // and the actor's own style is used.
    SetBackPictureLowByte(call, PropertyBool(call, kActStatusGridStd) ? 0 : 1);
    grid = new THTMLGridRessStatus(&registry, &call,
                                   count ? 0 : PropertyInt(call, kActStatusCount, kDefaultRows), false, view,
                                   command);  // owned by the page
    grid->NoRowLinks = PropertyInt(call, kActStatusGridSelect, 0) == kSelectNoResourceCells;
    ChooseContainer(*grid, call, count, registry);
    // The clamp comes before the unsigned cast, since a stored -1 would otherwise become class id
    // 4294967295.
    grid->ClassId = static_cast<uint32_t>(std::max(0, PropertyInt(call, kActStatusZODClass, 0)));
    grid->StrictClass = PropertyBool(call, kActStatusZODClassIs);
    grid->RootSitesOnly = PropertyBool(call, kActStatusGridParentSite);
    const uint16_t equipment = AttribIdOrNone(PropertyInt(call, kActStatusEquipment, -1));
    // Translates the attribute code's "none" value into the -1 that the grid expects for no
    // filter.
    grid->EquipmentFilter = equipment == kAttribNone ? -1 : static_cast<int16_t>(equipment);
    TNod* zone = ResolveAlias(Property(call, kActStatusZone));
    // The class test guards the static_cast: an alias that leads to anything but a zone means no
    // zone filter.
    grid->ZoneFilter = zone != nullptr && zone->IsOfClass(ClassTNodAttribZone)
                           ? static_cast<TNodAttribZone*>(zone)
                           : nullptr;
    if (TNodPropGridPref* prefs = Prefs(call)) grid->ApplyColumnPrefs(*prefs);
    grid->ShowColumnHeader = PropertyBool(call, kActStatusTitle);
    grid->ShowTitleBar = PropertyBool(call, kActStatusFooter);
    // The switch works inverted: with the folder property set the word starts at 0, otherwise it
    // starts with kListFilterOn. The loop then adds the state filters to it.
    uint16_t word = PropertyBool(call, kActStatusFolder) ? 0 : kListFilterOn;
    const TStatusFilter* filters = StatusFilters();
    const bool unmanaged = PropertyInt(call, filters[kFilterAlarm].ActorProperty, 0) == 2;
    for (int i = 0; i < kStatusFilterCount; ++i) {
      // With the alarm filter at 2 the editor hides the active and acknowledge rows, yet their
      // stored values remain. Skipping them here keeps a choice the user can no longer see from
      // narrowing the list.
      if (unmanaged && (i == kFilterActive || i == kFilterAck)) continue;
      word = SetFilterBits(word, filters[i], PropertyInt(call, filters[i].ActorProperty, 0));
    }
    grid->StateFilter = word;
  }
  grid->Style = call.Style;
  grid->UseSkinBackground = (call.Style.BackPicture & 0xFF) == 0;
  // Runs after the container, filters and style are set, and before the count branch below asks
  // for ItemCount.
  grid->Prepare();
  grid->RowHeight = kActorRowHeight;
  // A count uses the grid only to find the matching resources; it prints their number in the
  // actor's text style and returns before the grid is rendered.
  if (kind == kActorCount) {
    p.Write("<table cellspacing=0 cellpadding=0 border=0 " + TextStyleAttribute(call.Style, false) +
            "><tr><td>" + std::to_string(grid->ItemCount()) + "</td></tr></table>");
    return;
  }
  grid->Render();
}

// A followed link of the actor: acknowledge, drill down or back.
void FollowLink(TNodFolderRessource& registry, TActorCall& call) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  TNod* named = p.GetParamNode("NOD", ClassTNodRess);
  // The cast is unchecked and relies on GetParamNode returning either nullptr or a node of the
  // class passed to it. Each case tests for nullptr itself.
  auto* r = static_cast<TNodRess*>(named);
  switch (call.Code) {
    case kStatusRoleAcknowledge: {
      // Only for a logged-in user the view lets acknowledge, whose command groups reach the resource.
      TAttribSet view, command;
      ActorGroups(p, call, view, command);
      if (r != nullptr && LoggedIn(p) && call.Permission[1] != 0 && r->Registered() &&
          AttribSetIntersects(r->GetGroupSet(), command))
        r->Acknowledge();
      break;
    }
    case kStatusRoleDrillDown:
      if (r != nullptr) SetGridParent(call, r);
      break;
    case kStatusRoleBack: {
      // Goes up to the nearest resource, searching from the parent of the current root so that the
      // root does not find itself. With no root or no resource above it, the path is set to the
      // registry.
      TNod* current = GridParent(call);
      TNod* above =
          current != nullptr && current->Parent() != nullptr ? NearestResourceOf(current->Parent()) : nullptr;
      SetGridParent(call, above != nullptr ? static_cast<TNod*>(above) : &registry);
      break;
    }
    default:
      break;
  }
}

void Declare(TActorCall& call) {
  if (call.Params == nullptr) return;
  // Declared for all kinds and on each create call, before the early return below, because the
  // one-resource actor has column preferences too.
  TNod* prefs = call.Params->DeclareProperty(kActStatusGridPref, ClassTNodPropGridPrefGRS, kNodDeclared,
                                             kTextGridPrefName);
  if (prefs != nullptr) SetFlagged(*prefs, true);
  // Stops when the table was declared earlier; running the loop again would overwrite the user's
  // settings with the nonzero defaults. A property added to the table later thus does not reach
  // actors that already have a row count.
  if (KindOf(call) == kActorOne || call.Params->ChildById(kActStatusCount) != nullptr) return;
  for (const TActorProperty& property : ActorProperties) {
    // The name text follows from the id: kActStatusCount (2) takes 902200 and
    // kActStatusGridParentSite (21) takes 902219.
    TNod* node = call.Params->DeclareProperty(property.Id, *property.Class, kNodDeclared,
                                              kTextPropertyNames + static_cast<uint32_t>(property.Id - 2));
    if (node != nullptr && property.Default != 0) SetAsLong(*node, property.Default);
  }
}

// A select row of one small property: "---" (0), the two values, named by the property's path.
void WriteFilterSelectRow(THTMLBuffer& p, const TActorCall& call, const TStatusFilter& filter, bool submit) {
  TNod* node = Property(call, filter.ActorProperty);
  if (node == nullptr) return;
  const int32_t value = GetAsLong(*node);
  p.BeginLabelRow(GetText(filter.TitleText));
  // The select is named by the property's path, and its option values 0, 1 and 2 are the numbers
  // that Render passes to SetFilterBits.
  p.BeginSelect(1, 0, node->GetPath(), submit, "", !p.WritePermission);
  p.AddOption("0", "---", value == 0, "");
  p.AddOption("1", GetText(filter.Value1Text), value == 1, "");
  p.AddOption("2", GetText(filter.Value2Text), value == 2, "");
  p.EndSelect();
  p.EndLabelRow();
}

void WriteSelectionRow(THTMLBuffer& p, TActorCall& call) {
  TNod* select = Property(call, kActStatusGridSelect);
  if (select == nullptr || call.Actor == nullptr) return;
  const int32_t selection = GetAsLong(*select);
  // Matches the alias's target class to the selection before the pick row is written. For "all"
  // and "roots", which need no target, the class is left alone and no pick row follows.
  if (auto* alias = dynamic_cast<TNodAlias*>(call.Actor->ChildById(kActStatusTarget))) {
    if (selection >= kSelectOne && selection <= kSelectDescendants) alias->SetTargetClass(ClassTNodRess);
    if (selection == kSelectFolder) alias->SetTargetClass(ClassTNodRessFolder);
    if (selection == kSelectSet) alias->SetTargetClass(ClassTNodSet);
  }
  p.BeginLabelRow(GetText(kTextSelectionType));
  p.BeginSelect(1, 0, select->GetPath(), true, "", !p.WritePermission);
  // The position in kSelectionTexts is the stored value, so the texts must keep the order of the
  // kSelect constants.
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kSelectionTexts)); ++i)
    p.AddOption(std::to_string(i), GetText(kSelectionTexts[i]), i == selection, "");
  p.EndSelect();
  p.EndLabelRow();
  TNod* saved = p.CurrentNode;
  // The target alias is a child of the actor, so the pick rows need the actor as current node
  // instead of the parameter node.
  p.CurrentNode = call.Actor;
  if (selection >= kSelectOne && selection <= kSelectDescendants)
    EmitExplorerPickRowDefault(static_cast<int32_t>(kTextResource), kActStatusTarget);
  if (selection == kSelectFolder)
    EmitExplorerPickRow(static_cast<int32_t>(kTextResourceFolder), kActStatusTarget, kPicExplorer, "",
                        kPickFieldSize, kExploreResourceFolders);
  if (selection == kSelectSet)
    EmitExplorerPickRow(static_cast<int32_t>(kTextSet), kActStatusTarget, kPicExplorer, "", kPickFieldSize,
                        kExploreSets);
  p.CurrentNode = saved;
}

void WriteEditor(TActorCall& call) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr || call.Params == nullptr) return;
  THTMLBuffer& p = *page;
  const TActorKind kind = KindOf(call);
  TNod* saved = p.CurrentNode;
  if (kind == kActorOne) {
    p.WriteSubtitleRowById(static_cast<int32_t>(kTextResource));
    p.CurrentNode = call.Actor;
    EmitExplorerPickRowDefault(static_cast<int32_t>(kTextResource), kActStatusTarget);
    p.CurrentNode = saved;
    return;
  }
  // The rows below name their property by id alone and find it under the current node, hence the
  // parameter node here.
  p.CurrentNode = call.Params;
  // Rows per page, headings, foot and design shape a drawn grid, so a count actor is not offered
  // them.
  if (kind == kActorList) {
    p.WriteSubtitleRowById(static_cast<int32_t>(kTextPresentation));
    p.WriteEditRowById(static_cast<int32_t>(kTextLinesPerPage));
    p.WriteChildEditorCellsById(static_cast<int32_t>(kTextLinesPerPage), kActStatusCount, false,
                                p.WritePermission);
    p.WriteChildEditorCellsById(static_cast<int32_t>(kTextHeadings), kActStatusTitle, false,
                                p.WritePermission);
    p.WriteChildEditorCellsById(static_cast<int32_t>(kTextFoot), kActStatusFooter, true, p.WritePermission);
    p.EndEditRow();
    p.WriteChildRowById(static_cast<int32_t>(kTextStandardDesign), kActStatusGridStd);
  }
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextBasicSelection));
  WriteSelectionRow(p, call);
  p.CurrentNode = call.Params;
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextResourceTypeFilter));
  EmitResourceTypePickRow(static_cast<int32_t>(kTextTypeOfResource), kActStatusZODClass);
  p.WriteChildRowById(static_cast<int32_t>(kTextStrictType), kActStatusZODClassIs);
  p.WriteChildRowById(static_cast<int32_t>(kTextRootSites), kActStatusGridParentSite);
  p.WriteChildRowById(static_cast<int32_t>(kTextRootPath), kActStatusGridParent);
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextAttributesFilter));
  if (auto* groups = dynamic_cast<TNodPropAttribSet*>(Property(call, kActStatusGroup)))
    WriteAttribSetRow(GroupFolder(), groups, p.WritePermission, call.Actor, 0, 0);
  // The row is left out when there is no equipment to choose from or the actor lacks the property.
  TNodAttribFolderEquipment* equipments = EquipmentFolder();
  if (equipments != nullptr && equipments->FirstChild() != nullptr &&
      Property(call, kActStatusEquipment) != nullptr)
    WriteAttribChoiceRow(equipments, Property(call, kActStatusEquipment), nullptr, true, true, 0, true,
                         p.WritePermission);
  if (TNod* zone = Property(call, kActStatusZone))
    WriteZoneChoiceRow(ZoneFolder(), zone, p.WritePermission, true, true, static_cast<int32_t>(kTextArea));
  p.WriteChildRowById(static_cast<int32_t>(kTextFolders), kActStatusFolder);
  const TStatusFilter* filters = StatusFilters();
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextStatusFilter));
  for (int i = kFilterEtat; i <= kFilterAManu; ++i) WriteFilterSelectRow(p, call, filters[i], false);
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextAlarmsFilter));
  // Unlike the other filter rows this one submits on change, because its value decides whether the
  // two rows below are written.
  WriteFilterSelectRow(p, call, filters[kFilterAlarm], true);
  if (PropertyInt(call, filters[kFilterAlarm].ActorProperty, 0) != 2) {
    WriteFilterSelectRow(p, call, filters[kFilterActive], false);
    WriteFilterSelectRow(p, call, filters[kFilterAck], false);
  }
  if (kind == kActorList) {
    if (TNodPropGridPref* prefs = Prefs(call)) {
      // The preference writes its own fields as current node; kActCallAfterPage sets the same node
      // before it applies the posted ones.
      p.CurrentNode = prefs;
      prefs->WriteEditor();
    }
  }
  p.CurrentNode = saved;
}

}  // namespace

void AnswerStatusListActorCall(TNodFolderRessource& registry, TActorCall& call) {
  switch (call.Kind) {
    // A refresh draws the same as a first display, since Render reads its settings anew and keeps
    // nothing between calls.
    case kActCallContent:
    case kActCallRefresh:
      Render(registry, call);
      break;
    case kActCallGetParam:
      FollowLink(registry, call);
      break;
    case kActCallSizeMode:
      call.ReadOnly = 2;
      break;
    case kActCallCreate:
      Declare(call);
      break;
    case kActCallParamPage:
      WriteEditor(call);
      break;
    case kActCallAfterPage:
      // Does nothing for an actor without a column preference or when no page is being built.
      if (TNodPropGridPref* prefs = Prefs(call); prefs != nullptr && CurrentPageBuffer != nullptr) {
        TNod* saved = CurrentPageBuffer->CurrentNode;
        CurrentPageBuffer->CurrentNode = prefs;
        prefs->ApplyPostedFields();
        CurrentPageBuffer->CurrentNode = saved;
      }
      break;
    default:
      break;
  }
}
