/*
 * Connects page actors to the nodes they display: one resource or an element inside it, the
 * resource registry, the zone folder or the journal. For a single resource, ResourceOf finds the
 * resource that holds the target, and CallTarget fills a call record, applies the user's rights
 * and lets that resource answer. The list and count actors mostly just fix their target and switch
 * off options that make no sense for it, leaving the drawing to their bases.
 * TNodWebActRess::PreparePage uses the same call path to show the parameters of the chosen
 * element.
 */
#include "synoptics/list_actors.h"

#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/picking.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "services/journal/journal.h"
#include "synoptics/actor_texts.h"
#include "synoptics/render_tools.h"
#include "synoptics/synoptic_texts.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"

ORVO_NOD_CLASS_DEFINE(TNodWebActForRess, TNodWebActNOD,
                      NodInfoSystemOnly(kKindBoolean, 525, kNodDefaultIcon, 0), nullptr);
ORVO_NOD_CLASS_DEFINE(TNodWebActRess, TNodWebActForRess,
                      NodInfo(kKindBoolean, 541, kNodDefaultIcon, kTextActRess));
ORVO_NOD_CLASS_DEFINE(TNodWebActRessourceList, TNodWebActNOD,
                      NodInfo(kKindBoolean, 552, kNodDefaultIcon, kTextActRessList));
ORVO_NOD_CLASS_DEFINE(TNodWebActRessListEtat, TNodWebActForRess,
                      NodInfo(kKindBoolean, 545, kNodDefaultIcon, kTextActStateList));
ORVO_NOD_CLASS_DEFINE(TNodWebActRessListEtatCount, TNodWebActForRess,
                      NodInfo(kKindBoolean, 681, kNodDefaultIcon, kTextActStateCount));
ORVO_NOD_CLASS_DEFINE(TNodWebActRessOneEtat, TNodWebActRessListEtat,
                      NodInfo(kKindBoolean, 519, kNodDefaultIcon, kTextActOneState));
ORVO_NOD_CLASS_DEFINE(TNodWebActZoneList, TNodWebActNOD,
                      NodInfo(kKindBoolean, 554, kNodDefaultIcon, kTextActZoneList));
ORVO_NOD_CLASS_DEFINE(TNodWebActEventCount, TNodWebActNOD,
                      NodInfo(kKindBoolean, 547, kNodDefaultIcon, kTextActEventCount));
ORVO_NOD_CLASS_DEFINE(TNodWebActEventList, TNodWebActEventCount,
                      NodInfo(kKindBoolean, 553, kNodDefaultIcon, kTextActEventList));

namespace {

// These flags are added with |=, so the options set by the base constructors survive. The
// resource, zone and event lists assign Options instead and drop whatever the base had set.
constexpr uint16_t kStateActorOptions =
    kActNoLibAlign | kActNoLibAlignRow | kActNoHint | kActNoStates | kActNoStateLinks;
constexpr int32_t kPickKindResource = 35;

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// A resource's value

TNodRess* TNodWebActRess::ResourceOf() {
  // The qualified call bypasses virtual dispatch and always uses the target of TNodWebActNOD. A
  // target that is a resource is returned itself; for a pin inside one, the search goes up to the
  // resource around it. Null means no target, or one outside any resource.
  TNod* target = TNodWebActNOD::Target();
  if (target == nullptr) return nullptr;
  if (auto* resource = dynamic_cast<TNodRess*>(target)) return resource;
  return static_cast<TNodRess*>(FindAncestorOfClass(target, ClassTNodRess));
}

bool TNodWebActRess::CallTarget(uint8_t kind, uint16_t code, TActorCall& call) {
  TNod* target = TNodWebActNOD::Target();
  TNodRess* resource = ResourceOf();
  if (target == nullptr || resource == nullptr) {
    TNodWebActNOD::CallTarget(kind, code, call);  // fills the record; no target: nothing is sent
    return target != nullptr;
  }
  // The base sends the call to Target(); here the resource answers, for the target it contains.
  call.Kind = kind;
  call.Code = code;
  call.Actor = this;
  call.Modify = Modify ? 1 : 0;
  call.Params = Param();
  call.ParamKind = Param() != nullptr ? static_cast<uint8_t>(GetAsSmall(*Param())) : kActParamKindUnset;
  call.View = ViewNode();
  call.X = Left;
  call.Y = Top;
  call.ActorNumber = Number;
  // Rights are checked only while a page is being built; without a page buffer the call goes
  // through with the actor's own Modify. Writing needs both the page's write permission and a user
  // level that reaches the target's write level.
  if (const THTMLBuffer* page = CurrentPageBuffer) {
    const bool content = kind == kActCallContent || kind == kActCallRefresh;
    const bool change = kind == kActCallSetParam || kind == kActCallGetParam;
    const bool may_write = page->WritePermission && UserLevelAtLeast(target->GetWriteLevel());
    // Refused calls return before AnswerActorCall, so the resource never sees them: content and
    // refresh without the read level, parameter calls without the right to write.
    if (content && !UserLevelAtLeast(target->GetReadLevel())) return true;
    if (change && !may_write) return true;
    // A user who may read but not write still gets the content, with editing off. With Modify true
    // and too low a level, call.Modify goes from 1 to 0 and both permissions copied below become
    // 0, which is why the copies come after this check.
    if (!may_write) call.Modify = 0;
  }
  call.Permission[0] = call.Modify;
  call.Permission[1] = call.Modify;
  call.ReadOnly = call.Mode == kActModeView ? 0 : 2;
  call.TargetIsResource = target == resource ? 1 : 0;
  call.Target = target;
  resource->AnswerActorCall(call);
  return true;
}

// States 0, 1 and 2 are the resource's alarm, fault and synchro flags. Other states, or an actor
// without a resource, fall through to the general actor.
bool TNodWebActRess::StateFlag(int32_t state) {
  if (TNodRess* resource = ResourceOf()) {
    if (state == 0) return resource->WAlarm();
    if (state == 1) return resource->Fault();
    if (state == 2) return resource->Synchro();
  }
  return TNodWebActeur::StateFlag(state);
}

void TNodWebActRess::WriteContent(uint8_t mode, const TTextStyle& style) {
  if (ResourceOf() == nullptr) {
    WriteDottedBox(GetLabel());
    return;
  }
  TNodWebActNOD::WriteContent(mode, style);
}

void TNodWebActRess::WriteRefreshScript(const TTextStyle& style) {
  if (ResourceOf() == nullptr) {
    WriteDottedBox(GetLabel());
    return;
  }
  TNodWebActNOD::WriteRefreshScript(style);
}

void TNodWebActRess::PreparePage() {
  // Calls the general actor's page directly, skipping the one of TNodWebActNOD, because the path
  // and auto-line rows are written here with a picker limited to resources.
  TNodWebActeur::PreparePage();
  THTMLBuffer* page = CurrentPageBuffer;
  if (page == nullptr) return;
  THTMLBuffer& p = *page;
  EmitExplorerPickRow(kTextActResource, kActNodPath, kPicActPlaceholder, "", 35,
                      static_cast<uint32_t>(kPickKindResource));
  p.WriteChildRow(GetText(kTextActAutoLine), kActNodReturnAutoLine);
  if (Param() == nullptr || ResourceOf() == nullptr) return;
  WriteResourceElementSelect();
  // The parameter rows are written with Param() as the page's current node, and the previous node
  // is put back afterwards; an early return added in between would leave the rest of the page
  // working on the wrong node.
  TNod* saved = p.CurrentNode;
  p.CurrentNode = Param();
  TActorCall call;
  // The resource is asked to create parameters just while Param() has no children, so reopening
  // the page keeps values already stored. The page call uses a fresh record, free of anything the
  // first call left in its fields.
  if (Param()->FirstChild() == nullptr) CallTarget(kActCallCreate, 0, call);
  TActorCall rows;
  CallTarget(kActCallParamPage, 0, rows);
  p.CurrentNode = saved;
}

namespace {

// Offers the pins directly under one node, skipping other node types, hidden pins and unpublished
// ones. An option's value is the pin's full path and its text the label. An empty current selects
// none of them.
void AddPinOptions(THTMLBuffer& p, TNod* under, const std::string& current) {
  for (TNod* c = under->FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* pin = dynamic_cast<TNodPropIO*>(c);
    if (pin == nullptr || !pin->Shown() || !IsPinPublished(*pin)) continue;
    p.AddOption(pin->GetPath(), pin->GetLabel(), pin->GetPath() == current, "");
  }
}

}  // namespace

// Needs a page buffer, which it uses untested; PreparePage has checked it before calling.
void TNodWebActRess::WriteResourceElementSelect() {
  THTMLBuffer& p = *CurrentPageBuffer;
  TNod* path = ChildById(kActNodPath);
  TNodRess* resource = ResourceOf();
  if (path == nullptr || resource == nullptr) return;
  p.WriteSubtitleRow(GetText(kTextActRessElements));
  p.BeginLabelRow(GetText(kTextActElementList));
  p.BeginSelect(1, 0, path->GetPath(), true, "", false);
  // The neutral "---" entry is the selected one whatever the present target is, which is why the
  // note row below the list names the element shown now.
  p.AddOption("---", "---", true, "");
  p.AddOption(resource->GetPath(), GetText(kTextActStatus), false, "");
  AddPinOptions(p, resource, "");
  if (TNod* blocks = resource->ChildById(2)) {
    // The walk starts at child 2 itself, so pins directly under it are offered as well as those of
    // the nodes below.
    for (TNod* n = blocks; n != nullptr; n = NodNextInTree(n, blocks, false)) AddPinOptions(p, n, "");
  }
  p.EndSelect();
  p.EndLabelRow();
  TNod* target = TNodWebActNOD::Target();
  p.WriteLabelNoteRow(GetText(kTextActShownElement), target == resource
                                                         ? GetText(kTextActStatus)
                                                         : (target != nullptr ? target->GetLabel() : ""));
}

// ---------------------------------------------------------------------------------------------------------
// Lists

TNodWebActRessourceList::TNodWebActRessourceList() {
  NoPath = true;
  Options = kActNoLibAlign;
}

void TNodWebActRessourceList::HandleStage(uint8_t stage) {
  TNodWebActNOD::HandleStage(stage);
  if (stage != kNodStageCreate) return;
  // The base stage runs first; the value and size set here then replace any defaults it gave.
  // Param() can be null and is tested.
  if (Param() != nullptr) SetAsSmall(*Param(), 0);
  SetActorSize(400, 300);
}

TNod* TNodWebActRessourceList::TargetAlias() {
  return ResourceRegistry();
}

TNodWebActRessListEtat::TNodWebActRessListEtat() {
  Options |= kStateActorOptions;
  NoPathRow = true;
  NoModify = true;
  NoReturnAutoLine = true;
}

void TNodWebActRessListEtat::HandleStage(uint8_t stage) {
  TNodWebActForRess::HandleStage(stage);
  // The height comes from a member instead of a constant, so it can differ between this class and
  // TNodWebActRessOneEtat, which inherits the method.
  if (stage == kNodStageCreate) SetActorSize(400, created_height_);
}

TNod* TNodWebActRessListEtat::Target() {
  return ResourceRegistry();
}

TNodWebActRessListEtatCount::TNodWebActRessListEtatCount() {
  Options |= kStateActorOptions;
  NoPathRow = true;
  NoModify = true;
  NoReturnAutoLine = true;
}

void TNodWebActRessListEtatCount::HandleStage(uint8_t stage) {
  TNodWebActForRess::HandleStage(stage);
  if (stage == kNodStageCreate) SetActorSize(400, 300);
}

TNod* TNodWebActRessListEtatCount::Target() {
  return ResourceRegistry();
}

TNodWebActZoneList::TNodWebActZoneList() {
  NoPath = true;
  Options = kActNoLibAlign;
}

TNod* TNodWebActZoneList::TargetAlias() {
  return ZoneFolder();
}

TNodWebActEventCount::TNodWebActEventCount() {
  NoPath = true;
  NoModify = true;
}

TNod* TNodWebActEventCount::TargetAlias() {
  return Jrnl();
}

TNodWebActEventList::TNodWebActEventList() {
  // The event count's constructor has already run and set NoPath and NoModify. NoPath stays, since
  // the list uses the same fixed journal target, while NoModify is switched back off.
  Options = kActNoLibAlign;
  NoModify = false;
}

void TNodWebActEventList::WriteDownload() {
  // The export goes to the inherited journal target as an ordinary actor call with a fresh record;
  // neither the result nor the record is looked at afterwards.
  TActorCall call;
  CallTarget(kActCallExport, 0, call);
}
