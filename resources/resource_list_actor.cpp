/*
 * Serves the actor that shows a list of resources inside a view: it draws the list, carries out
 * its acknowledge link, declares the actor's properties and writes their editor. One entry point
 * chooses among these by the kind of call. The settings are read from property nodes below
 * call.Params, except the filter mode, which is the actor's own value. Drawing and acknowledging
 * derive the user's groups through the same helper, so the link and the action behind it follow
 * the same group rule.
 */
#include "resources/resource_list_actor.h"

#include <string>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/page_kit.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "resources/resource_grids.h"
#include "resources/resource_pages.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attribute_pages.h"
#include "tree/attributes/attributes.h"

namespace {

enum : uint32_t {
  kTextPresentation = 20227,          // "Presentation"
  kTextLinesPerPage = 80676,          // "Lines per page"
  kTextHeadings = 19075,              // "Headings"
  kTextFoot = 19118,                  // "Foot"
  kTextPropertyNames = 951420,        // .. 951428: the names of the properties 1..9
  kTextNoFaulty = 951430,             // "No faulty Resource"
  kTextIconInfo = 951431,             // "Icon Info."
  kTextGroupsOfResource = 951432,     // "Consulting Groups of the Ressource"
  kTextConsultingGroups = 951433,     // "Consulting Groups"
  kTextSeeSites = 951434,             // "See the Sites"
  kTextSeeFilter = 951435,            // "See the Filter"
  kTextSite = 951436,                 // "Site"
  kTextAllSites = 951437,             // "All"
  kTextRepresentation = 951438,       // "Representation"
  kTextListOfResources = 951404,      // "Resources list"
  kTextAlarmedList = 951439,          // "Alarmed resources list"
  kTextNotAcknowledgedList = 951440,  // "List of the alarmed resources not acquired"
  kTextNotRunningList = 951441,       // "Not running resources list"
};

// The representations in the order of the grid's filter modes.
constexpr uint32_t kRepresentationTexts[] = {kTextListOfResources, kTextAlarmedList, kTextNotAcknowledgedList,
                                             kTextNotRunningList};

// Pairs the id a property has below call.Params with the node class it is declared with.
struct TActorProperty {
  int32_t Id;
  const TNodClass* Class;
};

// The id also selects the property's name text in Declare, so a new entry needs a text at the
// matching place after kTextPropertyNames.
const TActorProperty ActorProperties[] = {
    {kActRessRows, &ClassTNodPropLong},         {kActRessTitle, &ClassTNodPropBoolean},
    {kActRessFooter, &ClassTNodPropBoolean},    {kActRessNoFault, &ClassTNodPropBoolean},
    {kActRessInfo, &ClassTNodPropBoolean},      {kActRessGroup, &ClassTNodPropAttribSetGroupe},
    {kActRessPopupSite, &ClassTNodPropBoolean}, {kActRessShowFilter, &ClassTNodPropBoolean},
    {kActRessSiteLabel, &ClassTNodPropString},
};

// Null when the call has no parameters or the property was not declared. The callers treat that as
// a setting left at its default.
TNod* Property(const TActorCall& call, int32_t id) {
  return call.Params != nullptr ? call.Params->ChildById(id) : nullptr;
}

// A missing property reads as false.
bool PropertyBool(const TActorCall& call, int32_t id) {
  TNod* node = Property(call, id);
  return node != nullptr && GetAsBoolean(*node);
}

// A request made by a user: the session's user holds consultation and command groups.
bool MadeByUser(const THTMLBuffer& p) {
  // A request whose user holds no groups gets neither the list nor an acknowledgement, since both
  // handlers stop on this test.
  return AsGroupHolder(p.User) != nullptr;
}

// The user's view and command groups, each met with the actor's "Group" set (none without that property).
void ActorGroups(const THTMLBuffer& p, const TActorCall& call, TAttribSet& view, TAttribSet& command) {
  // Cleared before the early return, because Acknowledge passes sets it has not filled and tests
  // one of them afterwards.
  view = TAttribSet{};
  command = TAttribSet{};
  auto* groups = dynamic_cast<TNodPropAttribSet*>(Property(call, kActRessGroup));
  if (groups == nullptr) return;
  const TAttribSet allowed = groups->GetSet();
  AttribSetIntersection(PageViewGroups(p), allowed, view);
  AttribSetIntersection(PageCommandGroups(p), allowed, command);
}

// A value outside 0..3 falls back to kRessListAll: 7, for example, gives 0. This keeps the result
// usable both as a filter mode and as an index into kRepresentationTexts.
int32_t Representation(const TActorCall& call) {
  const int32_t mode = call.Actor != nullptr ? GetAsLong(*call.Actor) : kRessListAll;
  return mode >= kRessListAll && mode <= kRessListDisabled ? mode : kRessListAll;
}

// Writes nothing without a current page or a user with groups. The options must be complete before
// the grid is built, because its constructor keeps a copy of them.
void Render(TNodFolderRessource& registry, TActorCall& call) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr || !MadeByUser(*page)) return;
  THTMLBuffer& p = *page;
  TRessListOptions options;
  ActorGroups(p, call, options.ViewGroups, options.CommandGroups);
  options.InfoColumn = PropertyBool(call, kActRessInfo);
  // The property asks for no faulty resources, so its value is inverted; without the property they
  // are listed.
  options.IncludeFaulty = !PropertyBool(call, kActRessNoFault);
  // Acknowledge tests the same two fields, so a view that would refuse the action does not show
  // the link.
  options.AckAllowed = call.Permission[1] != 0 && call.ReadOnly == 0;
  options.FilterMode = Representation(call);
  // An empty text, the "All" choice of the editor, leaves the site filter off.
  if (TNod* site = Property(call, kActRessSiteLabel)) options.SitePathFilter = GetAsText(*site);
  TNod* rows = Property(call, kActRessRows);
  auto* grid = new THTMLGridRessource(&registry, &call, rows != nullptr ? GetAsLong(*rows) : 0,
                                      options);  // owned by the page
  grid->ShowColumnHeader = PropertyBool(call, kActRessTitle);
  grid->ShowTitleBar = PropertyBool(call, kActRessFooter);
  if (PropertyBool(call, kActRessShowFilter)) {
    // Replaces the name set by the grid's constructor. The actor's serial keeps the filters of
    // several lists in one view apart: serial 42 gives "GS_RL42". It must be set before the posted
    // filter is read.
    grid->SearchName =
        "GS_RL" + IntToStr(static_cast<int32_t>(call.Actor != nullptr ? call.Actor->Serial() : 0));
    grid->ReadPostedFilter();
  }
  grid->Style = call.Style;
  grid->Prepare();
  grid->Render();
}

// The acknowledge link: for a logged-in user the view lets acknowledge, a registered resource whose
// groups meet the actor's command set.
void Acknowledge(const TActorCall& call) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr || call.Code != kRessListAckRole) return;
  THTMLBuffer& p = *page;
  auto* r = static_cast<TNodRess*>(p.GetParamNode("NOD", ClassTNodRess));
  // The conditions behind the link are tested again, because NOD comes with the request and may
  // name a resource the list would not offer. A resource that is not registered is refused as
  // well.
  if (r == nullptr || !MadeByUser(p) || call.Permission[1] == 0 || call.ReadOnly != 0 || !r->Registered())
    return;
  TAttribSet view, command;
  ActorGroups(p, call, view, command);
  if (AttribSetIntersects(r->GetGroupSet(), command)) r->Acknowledge();
}

void Declare(const TActorCall& call) {
  if (call.Params == nullptr) return;
  // The name text follows from the id: property 1 takes 951420 and property 9 takes 951428.
  for (const TActorProperty& property : ActorProperties)
    call.Params->DeclareProperty(property.Id, *property.Class, kNodDeclared,
                                 kTextPropertyNames + static_cast<uint32_t>(property.Id - 1));
}

// The representation: the actor's own value, submitted on change.
void WriteRepresentationRow(THTMLBuffer& p, const TActorCall& call) {
  if (call.Actor == nullptr) return;
  const int32_t mode = Representation(call);
  p.BeginLabelRow(GetText(kTextRepresentation));
  // The control bears the path of the actor itself, not of a property, since Representation reads
  // the mode from the actor's own value.
  p.BeginSelect(1, 0, call.Actor->GetPath(), true, "", !p.WritePermission);
  for (int32_t i = kRessListAll; i <= kRessListDisabled; ++i)
    p.AddOption(IntToStr(i), GetText(kRepresentationTexts[i]), i == mode, "");
  p.EndSelect();
  p.EndLabelRow();
}

// "All" (empty) or one of the registered sites, by path, shown with its title.
void WriteSiteRow(THTMLBuffer& p, TNodFolderRessource& registry, const TActorCall& call) {
  TNod* property = Property(call, kActRessSiteLabel);
  // Without the site property there is nothing to edit, and the row is left out.
  if (property == nullptr) return;
  const std::string chosen = GetAsText(*property);
  p.BeginLabelRow(GetText(kTextSite));
  p.BeginSelect(1, 0, property->GetPath(), false, "", !p.WritePermission);
  p.AddOption("", GetText(kTextAllSites), chosen.empty(), "");
  for (TNod* site : registry.RegisteredNodes()) {
    // The same test decides the site of a resource in the grid's filter, so a path offered here is
    // one the filter can match.
    if (!registry.CountsAsSite(*site)) continue;
    const std::string path = site->GetPath();
    const auto* r = site->IsOfClass(ClassTNodRess) ? static_cast<const TNodRess*>(site) : nullptr;
    // A resource shows its title when it has one; otherwise, and for a site that is not a
    // resource, the label is used.
    const std::string title = r != nullptr && !r->Title().empty() ? r->Title() : site->GetLabel();
    p.AddOption(path, title, SameText(path, chosen), "");
  }
  p.EndSelect();
  p.EndLabelRow();
}

// Writes its rows into the current page and needs the call's parameters. CurrentNode is switched
// for the rows that name a property only by its id, and is put back at the end so the caller finds
// the page as it was.
void WriteEditor(TNodFolderRessource& registry, const TActorCall& call) {
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr || call.Params == nullptr) return;
  THTMLBuffer& p = *page;
  TNod* saved = p.CurrentNode;
  WriteRepresentationRow(p, call);
  // Must come before the rows below, which pass child ids such as kActRessRows without a node to
  // look them up in.
  p.CurrentNode = call.Params;
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextPresentation));
  // Lines per page, headings and foot share one row, which stays open until EndEditRow.
  p.WriteEditRowById(static_cast<int32_t>(kTextLinesPerPage));
  p.WriteChildEditorCellsById(static_cast<int32_t>(kTextLinesPerPage), kActRessRows, false,
                              p.WritePermission);
  p.WriteChildEditorCellsById(static_cast<int32_t>(kTextHeadings), kActRessTitle, false, p.WritePermission);
  p.WriteChildEditorCellsById(static_cast<int32_t>(kTextFoot), kActRessFooter, true, p.WritePermission);
  p.EndEditRow();
  p.WriteChildRowById(static_cast<int32_t>(kTextNoFaulty), kActRessNoFault);
  p.WriteChildRowById(static_cast<int32_t>(kTextIconInfo), kActRessInfo);
  p.WriteChildRowById(static_cast<int32_t>(kTextSeeFilter), kActRessShowFilter);
  p.WriteChildRowById(static_cast<int32_t>(kTextSeeSites), kActRessPopupSite);
  WriteSiteRow(p, registry, call);
  // The groups row is written only if the property exists and holds an attribute set.
  if (auto* groups = dynamic_cast<TNodPropAttribSet*>(Property(call, kActRessGroup)))
    WriteAttribSetRow(GroupFolder(), groups, p.WritePermission, call.Actor, kTextGroupsOfResource,
                      kTextConsultingGroups);
  p.CurrentNode = saved;
}

}  // namespace

void AnswerResourceListActorCall(TNodFolderRessource& registry, TActorCall& call) {
  // Set for every kind of call, including those the switch leaves unanswered.
  call.Target = &registry;
  switch (call.Kind) {
    case kActCallContent:
    // A refresh draws the whole list anew, so the filters and groups are evaluated again each
    // time.
    case kActCallRefresh:
      Render(registry, call);
      break;
    // Acknowledge checks the link code itself and ignores calls of this kind that carry another
    // one.
    case kActCallGetParam:
      Acknowledge(call);
      break;
    case kActCallSizeMode:
      call.ReadOnly = 2;
      call.AnswerByte = 2;
      break;
    case kActCallCreate:
      Declare(call);
      break;
    case kActCallParamPage:
      WriteEditor(registry, call);
      break;
    default:
      break;
  }
}
