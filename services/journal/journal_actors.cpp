// The journal's answers to the calls of the event-list and event-count actors of the synoptic views: their
// parameters, the links they follow (acknowledge, erase, all of them), their contents and their export.
#include "services/journal/journal_actors.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "kernel/binding.h"
#include "kernel/buffer.h"
#include "kernel/clock.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/actor_call.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "kit/text_style.h"
#include "nodes/aliases.h"
#include "nodes/properties.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "services/journal/event_texts.h"
#include "services/journal/journal.h"
#include "services/journal/journal_grid.h"
#include "services/journal/journal_pages.h"
#include "services/journal/journal_texts.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/attributes/attributes.h"
#include "tree/sets/node_sets.h"
#include "web/styles/web_styles.h"

namespace {

// A parameter: id, class, flags, name text, default value text, whether the count actor has it too.
struct TActParam {
  int32_t Id;
  const TNodClass* Class;
  uint8_t Flags;
  uint32_t Name;
  // The text written into the freshly declared property. With nullptr nothing is written and the
  // property keeps the state DeclareProperty gave it; "" is different, as it does write an empty
  // text.
  const char* Default;
  bool Both;
};

// Rows are declared in this order. kActJrnlEventCount is a result rather than a setting:
// WriteActorContent writes the number of listed events into it. The defaults of the filters mean
// no restriction, such as "-1" for the equipment, except kActJrnlSelDate, whose "1" selects the
// past 24 hours.
constexpr TActParam kParams[] = {
    {kActJrnlRows, &ClassTNodPropLong, 0xB7, kTextActJrnlRows, "0", false},
    {kActJrnlWitness, &ClassTNodPropBoolean, 0xB7, kTextActJrnlWitness, "0", true},
    {kActJrnlTitle, &ClassTNodPropBoolean, 0xB7, kTextActJrnlTitle, "0", false},
    {kActJrnlFooter, &ClassTNodPropBoolean, 0xB7, kTextActJrnlFooter, "0", false},
    {kActJrnlColorOneShot, &ClassTNodPropWSColor, 0xB7, kTextActJrnlColorOneShot, "#FFFF00", false},
    {kActJrnlColorBegin, &ClassTNodPropWSColor, 0xB7, kTextActJrnlColorBegin, "#FF8080", false},
    {kActJrnlColorEnd, &ClassTNodPropWSColor, 0xB7, kTextActJrnlColorEnd, "#80FF80", false},
    {kActJrnlColorSystem, &ClassTNodPropWSColor, 0xB7, kTextActJrnlColorSystem, "#C0C0C0", false},
    {kActJrnlEventKind, &ClassTNodPropSmall, 0xB7, kTextActJrnlEventKind, "0", true},
    {kActJrnlNoEndNoAck, &ClassTNodPropBoolean, 0xB7, kTextActJrnlNoEndNoAck, "0", true},
    {kActJrnlNoEndAck, &ClassTNodPropBoolean, 0xB7, kTextActJrnlNoEndAck, "0", true},
    {kActJrnlEndNoAck, &ClassTNodPropBoolean, 0xB7, kTextActJrnlEndNoAck, "0", true},
    {kActJrnlGroup, &ClassTNodPropAttribSetGroupe, 0xB7, kTextActJrnlGroup, nullptr, true},
    {kActJrnlAckSameOrg, &ClassTNodPropBoolean, 0xB7, kTextActJrnlAckSameOrg, "0", false},
    {kActJrnlIconAckAll, &ClassTNodPropBoolean, 0xB7, kTextActJrnlIconAckAll, "0", false},
    {kActJrnlSiteLabel, &ClassTNodPropString, 0xB7, kTextActJrnlSiteLabel, "", true},
    {kActJrnlDateDebut, &ClassTNodPropLong, 0xB7, kTextActJrnlDateDebut, "0", true},
    {kActJrnlDateDelai, &ClassTNodPropLong, 0xB7, kTextActJrnlDateDelai, "0", true},
    {kActJrnlEventCount, &ClassTNodPropLong, 0x9F, kTextActJrnlEventCount, "0", true},
    {kActJrnlShowPrefJrnl, &ClassTNodPropGridPrefJrnlAct, 0xB7, kTextActJrnlShowPrefJrnl, nullptr, false},
    {kActJrnlSet, &ClassTNodPropString, 0xB7, kTextActJrnlSet, "", true},
    {kActJrnlWithJFile, &ClassTNodPropSmall, 0xB7, kTextActJrnlWithJFile, "0", true},
    {kActJrnlWithDiff, &ClassTNodPropSmall, 0xB7, kTextActJrnlWithDiff, "0", true},
    {kActJrnlEquipment, &ClassTNodPropShort, 0xB7, kTextActJrnlEquipment, "-1", true},
    {kActJrnlZone, &ClassTNodAlias, 0xB7, kTextActJrnlZone, nullptr, true},
    {kActJrnlSelDate, &ClassTNodPropSmall, 0xB7, kTextActJrnlSelDate, "1", true},
    {kActJrnlStatColSize, &ClassTNodPropShort, 0xB7, kTextActJrnlStatColSize, "30", true},
    {kActJrnlLibColSize, &ClassTNodPropShort, 0xB7, kTextActJrnlLibColSize, "40", true},
    {kActJrnlSiteLinkTarget, &ClassTNodPropString, 0xB7, kTextActJrnlSiteLinkTarget, "_blank", true},
};

// A call without an actor counts as one of the event list, so callers need no null check of their
// own.
bool IsCountActor(const TActorCall& call) {
  return call.Actor != nullptr && call.Actor->GetInfo().ClassId == kClassIdEventCountActor;
}

// Gives nullptr both without a parameter folder and for an id the actor does not have. The count
// actor lacks many of the ids, so every user of this result has to cope with nullptr.
TNod* Param(const TActorCall& call, int32_t id) {
  return call.Params != nullptr ? call.Params->ChildById(id) : nullptr;
}

// The fallback stands in for a missing parameter only. A stored 0 comes back as 0, which matters
// for kActJrnlSelDate, where a missing parameter reads as 1 but 0 is a choice of its own.
int32_t ParamLong(const TActorCall& call, int32_t id, int32_t fallback) {
  TNod* n = Param(call, id);
  return n != nullptr ? GetAsLong(*n) : fallback;
}

// A missing switch reads as off. ConvertOldParams relies on this: once it has dropped the old
// switches, its next run finds them all off and changes nothing.
bool ParamBool(const TActorCall& call, int32_t id) {
  TNod* n = Param(call, id);
  return n != nullptr && GetAsBoolean(*n);
}

std::string ParamText(const TActorCall& call, int32_t id) {
  TNod* n = Param(call, id);
  return n != nullptr ? GetAsText(*n) : std::string();
}

// Gives -1 when the parameter is missing or is not a colour property.
int32_t ParamColour(const TActorCall& call, int32_t id) {
  auto* n = dynamic_cast<TNodPropWSColor*>(Param(call, id));
  return n != nullptr ? n->Colour : -1;
}

// Destroys the node itself, so its value must be read before this call and no pointer to it may be
// used afterwards.
void DropParam(const TActorCall& call, int32_t id) {
  if (TNod* n = Param(call, id)) n->Destroy();
}

void DeclareParams(TActorCall& call) {
  // kActJrnlEventKind stands for the whole set, being a parameter both actors have. Once it exists
  // nothing is declared again, which keeps settings already made from being overwritten with the
  // defaults. It also means that a row added to kParams does not reach an actor that already has
  // this parameter.
  if (call.Params == nullptr || !ActCallParamMissing(call, kActJrnlEventKind)) return;
  const bool count = IsCountActor(call);
  for (const TActParam& a : kParams) {
    if (count && !a.Both) continue;
    TNod* n = call.Params->DeclareProperty(a.Id, *a.Class, a.Flags, a.Name);
    if (n != nullptr && a.Default != nullptr) SetAsText(*n, a.Default);
  }
}

// Older settings: the four column switches become columns of the actor's preference, the three
// acknowledgement switches the acknowledge mode.
void ConvertOldParams(TActorCall& call) {
  // Stays nullptr for the count actor, which has no column preference; old column switches are
  // then dropped without being carried over.
  auto* prefs = dynamic_cast<TNodPropGridPrefJrnl*>(Param(call, kActJrnlShowPrefJrnl));
  // Each entry pairs the id of the old switch with the slot in the preference and the column that
  // goes there. For example, kActJrnlJFile puts kJrnlColJointFiles into slot 6.
  const std::pair<int32_t, std::pair<int, int>> columns[] = {{kActJrnlWantDiff, {2, kJrnlColDiffusion}},
                                                             {kActJrnlJFile, {6, kJrnlColJointFiles}},
                                                             {kActJrnlRessInfo, {7, kJrnlColNote}},
                                                             {kActJrnlRessInfoSyn, {8, kJrnlColSynoptic}}};
  bool any = false;
  for (const auto& [id, slot] : columns) any = any || ParamBool(call, id);
  if (any) {
    // One switch that is on converts the whole group: the columns of those that are on are set,
    // and all four are dropped. With every switch off the preference and the switches stay
    // untouched.
    for (const auto& [id, slot] : columns) {
      if (ParamBool(call, id) && prefs != nullptr) prefs->SetColumnSlot(slot.first, slot.second);
      DropParam(call, id);
    }
  }
  // Both switches are read before any is dropped, since the mode depends on the pair.
  const bool no_end_no_ack = ParamBool(call, kActJrnlNoEndNoAck);
  const bool no_end_ack = ParamBool(call, kActJrnlNoEndAck);
  if (no_end_no_ack || no_end_ack) {
    // Both on gives 0 (every event), only the first 1 (not acknowledged), only the second 2
    // (acknowledged); these are the values WriteActorContent hands to AckMode. kActJrnlEndNoAck
    // has no influence on the mode and is just dropped with the others.
    if (TNod* kind = Param(call, kActJrnlEventKind))
      SetAsLong(*kind, no_end_no_ack && no_end_ack ? 0 : no_end_no_ack ? 1 : 2);
    for (int32_t id : {kActJrnlNoEndNoAck, kActJrnlNoEndAck, kActJrnlEndNoAck}) DropParam(call, id);
  }
}

// The listed period: the reference date and length when one is set, else the preset range.
void ActorPeriod(const TActorCall& call, int32_t& from, int32_t& to) {
  const int32_t debut = ParamLong(call, kActJrnlDateDebut, 0);
  const int32_t delai = ParamLong(call, kActJrnlDateDelai, 0);
  // Either value alone is enough to override the preset range. With a reference date of 1000000
  // and a length of 3600 the period is 996400 to 1000000; with the date alone it runs from 0 to
  // the date. With the length alone it starts that long before now and the end stays 0.
  if (debut != 0 || delai != 0) {
    to = debut;
    from = delai == 0 ? 0 : (debut == 0 ? NowLocal() : debut) - delai;
    return;
  }
  // The start is set to 0 before the preset is applied, while the end enters JournalDateRange with
  // whatever value the caller gave it.
  from = 0;
  JournalDateRange(ParamLong(call, kActJrnlSelDate, 1), NowLocal(), from, to);
}

}  // namespace

// Every call gets this journal as its target, even a kind that is not handled below. Links
// followed in a GetParam call act at once on a single event, but the "all" links only set a flag
// in the actor's state, which WriteActorContent takes up when it next builds the list. The page
// may be nullptr; declaring and converting parameters work without one.
void TNodJrnl::AnswerActorCall(TActorCall& call) {
  call.Target = this;
  THTMLBuffer* page = CurrentPageBuffer;
  auto* state = dynamic_cast<TJrnlListActorState*>(call.Actor);
  switch (call.Kind) {
    case kActCallSetParam: {
      if (page == nullptr || call.Actor == nullptr || call.Actor->Parent() == nullptr) return;
      // The session variable is named after the serial number of the actor's parent, so each
      // parent has its own: serial 42 gives "GS_42". The posted field has the same name.
      const std::string name = "GS_" + IntToStr(static_cast<int32_t>(call.Actor->Parent()->Serial()));
      std::string value;
      if (page->FindPostedField(name, value, 255)) page->SetSessionVar(name, value);
      // Comes after the posted value is stored, so that a cancel wins over a field sent in the
      // same request.
      if (page->LastPostedAction() == kActionCancel) page->DeleteSessionVar(name);
      return;
    }
    case kActCallGetParam:
      if (page == nullptr || call.Permission[0] == 0) return;
      if (page->HasParam("EvAcq")) {
        const int32_t id = page->TakeParamInt("EvAcq");
        // Acknowledging a single event takes user level 2. With kActJrnlAckSameOrg on, it goes
        // through AcknowledgeWithSource instead of touching just the one event.
        if (!UserLevelAtLeast(2)) return;
        if (ParamBool(call, kActJrnlAckSameOrg))
          AcknowledgeWithSource(id, page->User, 0, 0);
        else
          AcknowledgeEvent(id, page->User);
      } else if (page->HasParam("EvKill")) {
        HandleEventKillFields(*page, *this);
      } else if (state != nullptr && call.Code == kActJrnlRoleAckAll) {
        // Only noted here, because the events meant are those the actor's filters select, and they
        // are known only once the grid is prepared. Whether the user may acknowledge is asked
        // there too, through CanAcknowledge.
        state->PendingAckAll = 1;
      } else if (state != nullptr && call.Code == kActJrnlRoleKillAll && RequestMayAct()) {
        state->PendingKillAll = 1;
      }
      return;
    case kActCallSizeMode:
      call.AnswerByte = 2;
      return;
    case kActCallCreate:
      // Create declares the parameters with their defaults; Start, below, brings older settings
      // into the present form.
      DeclareParams(call);
      return;
    case kActCallStart:
      ConvertOldParams(call);
      return;
    case kActCallParamPage:
      if (page != nullptr) WriteActorParamRows(*page, call);
      return;
    case kActCallAfterPage:
      if (page != nullptr) ApplyActorParamPage(*page, call);
      return;
    // All three kinds share one path, so a list, its refresh and its export use the same filters;
    // WriteActorContent tells the export apart by the call's kind.
    case kActCallContent:
    case kActCallRefresh:
    case kActCallExport:
      if (page != nullptr) WriteActorContent(*page, call);
      return;
    default:
      return;
  }
}

// Turns the parameters into options and filters of a grid, prepares it, carries out a pending
// acknowledgement and then answers with a text file, a bare number or the rendered list. New
// filters belong before Prepare, and whatever needs the collected events belongs after it.
// Parameters the count actor lacks read as their fallbacks, so both actors can run through the
// shared part.
void TNodJrnl::WriteActorContent(THTMLBuffer& p, TActorCall& call) {
  const bool count = IsCountActor(call);
  const bool exporting = call.Kind == kActCallExport;
  auto* state = dynamic_cast<TJrnlListActorState*>(call.Actor);
  TJrnlGridOptions o;
  ActorPeriod(call, o.FromDate, o.ToDate);
  if (auto* groups = dynamic_cast<TNodPropAttribSet*>(Param(call, kActJrnlGroup)))
    o.Groups = groups->GetSet();
  o.AckAllAllowed = ParamBool(call, kActJrnlIconAckAll);
  o.OngoingOnly = ParamBool(call, kActJrnlWitness);
  // An export passes 0 whatever number of rows the actor is set to, so the file does not depend on
  // the page length on screen.
  o.PageSize = exporting ? 0 : ParamLong(call, kActJrnlRows, 0);
  auto* grid = new THTMLGridJrnl(this, &call, this, o);  // owned by the page
  if (!count) {
    if (auto* prefs = dynamic_cast<TNodPropGridPref*>(Param(call, kActJrnlShowPrefJrnl)))
      grid->ApplyColumnPrefs(*prefs);
    grid->ShowColumnHeader = ParamBool(call, kActJrnlTitle);
    grid->ShowTitleBar = ParamBool(call, kActJrnlFooter);
    const int32_t colours[] = {kActJrnlColorOneShot, kActJrnlColorBegin, kActJrnlColorEnd,
                               kActJrnlColorSystem};
    // The colours go into entries 1 to 4, in the order pulse, apparition, disappearance, system;
    // entry 0 is left as the grid has it. The order of the array above therefore matters.
    for (int k = 0; k < 4; ++k) grid->RowColours[k + 1] = ParamColour(call, colours[k]);
    // Takes up a pending erase-all only for a list on screen whose grid allows erasing. CanErase
    // is read before Prepare has run.
    grid->CustomRows = state != nullptr && state->PendingKillAll != 0 && grid->CanErase && !exporting;
  }
  const std::string site = Trim(ParamText(call, kActJrnlSiteLabel));
  // An empty text leaves the grid's own site filter in place. The value ":" offered by
  // WriteSiteChoiceRow stands for the system's own site.
  if (!site.empty()) grid->SiteFilter = site;
  // Clamped before the cast, because narrowing alone would wrap: 257 would turn into 1, while here
  // it becomes 2.
  grid->AckMode = static_cast<uint8_t>(std::clamp<int32_t>(ParamLong(call, kActJrnlEventKind, 0), 0, 2));
  grid->SetFilter = CutText(Trim(ParamText(call, kActJrnlSet)), 127);
  grid->AttachedFilesFilter =
      static_cast<uint8_t>(std::clamp<int32_t>(ParamLong(call, kActJrnlWithJFile, 0), 0, 2));
  grid->DiffusionFilter =
      static_cast<uint8_t>(std::clamp<int32_t>(ParamLong(call, kActJrnlWithDiff, 0), 0, 2));
  const int32_t equipment = ParamLong(call, kActJrnlEquipment, -1);
  // Anything outside 0 to kAttribMax - 1 becomes -1, any equipment. The test is made on the 32-bit
  // value, since 65541 narrowed first would pass as equipment 5.
  grid->EquipmentFilter = static_cast<int16_t>(equipment >= 0 && equipment < kAttribMax ? equipment : -1);
  grid->StatusCut =
      static_cast<int16_t>(std::clamp<int32_t>(ParamLong(call, kActJrnlStatColSize, 30), 0, 150));
  grid->LabelCut = static_cast<int16_t>(std::clamp<int32_t>(ParamLong(call, kActJrnlLibColSize, 40), 0, 150));
  grid->LinkTarget = CutText(ParamText(call, kActJrnlSiteLinkTarget), 255);
  if (auto* alias = dynamic_cast<TNodAlias*>(Param(call, kActJrnlZone))) {
    TNod* zone = alias->GetTarget();
    // An alias without a target, or one that points to something other than a zone, sets no zone
    // filter.
    if (zone != nullptr && zone->IsOfClass(ClassTNodAttribZone))
      grid->ZoneFilter = CutText(zone->GetPath(), 127);
  }
  grid->Prepare();
  // The flag is cleared even when the grid refuses the acknowledgement, so that a refused request
  // is not carried out by a later refresh. An export neither acts on it nor clears it.
  if (state != nullptr && state->PendingAckAll != 0 && !exporting) {
    if (grid->CanAcknowledge) grid->AcknowledgeAll(p.User);
    state->PendingAckAll = 0;
  }
  // CustomRows has taken over the request by now, so the next rendering is an ordinary list again.
  // CustomRows is never set here for an export, which leaves the flag for the next list on screen.
  if (state != nullptr && grid->CustomRows) state->PendingKillAll = 0;
  // Updated on every pass, the export included, and for both actors.
  if (TNod* n = Param(call, kActJrnlEventCount)) SetAsLong(*n, grid->ItemCount());
  if (exporting) {
    TBuffer text(4096, 4096);
    grid->ExportText(text);
    // Drops what the page already holds, so that the download consists of the exported text alone.
    p.Clear(true);
    p.Append(text.Data(), text.Size());
    p.SetDownload(kContentText, "JRNL", true, "Txt");
    return;
  }
  if (count) {
    p.Write("<table cellspacing=0 cellpadding=0 border=0 " + TextStyleAttribute(call.Style, false) +
            "><tr><td>");
    p.WriteInt(grid->ItemCount());
    p.Write("</td></tr></table>");
    return;
  }
  grid->Render();
}

namespace {

// A choice bound to a parameter: option v is captioned by texts[v] ("---" for 0); the parameter's value is
// selected.
void WriteListChoiceRow(THTMLBuffer& p, uint32_t label, TNod* param, std::initializer_list<uint32_t> texts) {
  // Without the parameter there is nothing to bind to, so the row is left out altogether.
  if (param == nullptr) return;
  const int32_t value = GetAsLong(*param);
  p.BeginLabelRow(GetText(label));
  // The control carries the path of the parameter node, which ties the posted choice to that node;
  // ApplyActorParamPage has no code for these rows. Without write permission the choice is shown
  // disabled.
  p.BeginSelect(1, 0, param->GetPath(), false, "", !p.WritePermission);
  // The position in the list is the stored value, so the order of the texts is fixed: inserting
  // one in the middle would change the meaning of settings already stored. A stored value beyond
  // the last option selects none.
  int32_t v = 0;
  for (uint32_t text : texts) {
    p.AddOption(std::to_string(v), text == 0 ? std::string("---") : GetText(text), v == value, "");
    ++v;
  }
  p.EndSelect();
  p.EndLabelRow();
}

// A choice of paths bound to a text parameter: "Tous" (empty), then the given (path, caption) options.
void WritePathChoiceRow(THTMLBuffer& p, std::string_view label, TNod* param,
                        const std::vector<std::pair<std::string, std::string>>& options) {
  if (param == nullptr) return;
  // Trimmed because the comparison with the option paths is exact. A stored path that is no longer
  // among the options leaves every option unselected.
  const std::string value = Trim(GetAsText(*param));
  p.BeginLabelRow(label);
  p.BeginSelect(1, 0, param->GetPath(), false, "", !p.WritePermission);
  p.AddOption("", GetText(kTextActJrnlAll), value.empty(), "");
  for (const auto& [path, caption] : options) p.AddOption(path, caption, path == value, "");
  p.EndSelect();
  p.EndLabelRow();
}

// The site filter: the system's own site (":"), then every protocol site of the resource folder.
void WriteSiteChoiceRow(THTMLBuffer& p, TNod* param) {
  std::vector<std::pair<std::string, std::string>> options;
  const std::string own = Trim(SiteSettings().Identity);
  // The value stays ":" whatever the identity is, so renaming the system does not break a stored
  // filter; only the caption follows the name.
  options.emplace_back(":", own.empty() ? std::string(":") : own);
  if (TNodFolderRessource* registry = ResourceRegistry()) {
    for (TNod* site : registry->RegisteredNodes())
      if (registry->CountsAsSite(*site)) options.emplace_back(site->GetPath(), site->GetLabel());
  }
  WritePathChoiceRow(p, GetText(kTextJrnlColSite), param, options);
}

// The set filter: every node set of the set folder.
void WriteSetChoiceRow(THTMLBuffer& p, TNod* param) {
  std::vector<std::pair<std::string, std::string>> options;
  // The set folder must exist here; WriteActorParamRows checks that before calling.
  for (TNod* set = SetFolder()->FirstChild(); set != nullptr; set = set->NextSibling())
    if (set->IsOfClass(ClassTNodSet)) options.emplace_back(set->GetPath(), set->GetLabel());
  WritePathChoiceRow(p, GetText(kTextActJrnlSets), param, options);
}

// A column size: 0, 10 .. 150 characters.
void WriteSizeChoiceRow(THTMLBuffer& p, uint32_t label, TNod* param, int32_t shown) {
  if (param == nullptr) return;
  p.BeginLabelRow(GetText(label));
  p.BeginSelect(1, 0, param->GetPath(), false, "", !p.WritePermission);
  // An option is selected only on an exact match, so the size shown has to be a multiple of 10;
  // ShownJrnlColumnSizes sees to that.
  for (int32_t size = 0; size <= kJrnlColumnSizesMax; size += 10)
    p.AddOption(std::to_string(size), std::to_string(size), size == shown, "");
  p.EndSelect();
  p.EndLabelRow();
}

// The event list's own rows: presentation, colours, columns, link target and the two column sizes.
void WriteListPresentationRows(THTMLBuffer& p, TActorCall& call) {
  const auto row = [&](uint32_t label, int32_t id) {
    if (TNod* n = Param(call, id)) p.WriteNodeRow(GetText(label), n, false);
  };
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextActJrnlPresentation));
  row(kTextActJrnlRowsCaption, kActJrnlRows);
  row(kTextActJrnlTitles, kActJrnlTitle);
  row(kTextActJrnlFoot, kActJrnlFooter);
  row(kTextActJrnlAckSameSource, kActJrnlAckSameOrg);
  row(kTextActJrnlAckAllButton, kActJrnlIconAckAll);
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextActJrnlEventColours));
  row(kTextEventApparition, kActJrnlColorBegin);
  row(kTextEventDisappearance, kActJrnlColorEnd);
  // With only ongoing events listed, the colours of pulses and system events are not offered.
  // Their stored values remain and are still handed to the grid.
  if (!ParamBool(call, kActJrnlWitness)) {
    row(kTextEventPulse, kActJrnlColorOneShot);
    row(kTextSystemEvent, kActJrnlColorSystem);
  }
  if (auto* prefs = dynamic_cast<TNodPropGridPref*>(Param(call, kActJrnlShowPrefJrnl))) {
    // WriteEditor takes no page argument, so this page is made the current one for as long as the
    // scope lasts.
    TCurrentPageScope scope(&p);
    prefs->WriteEditor();
  }
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextActJrnlLinkTarget));
  {
    TCurrentPageScope scope(&p);
    WriteTargetSelectRow(static_cast<int32_t>(kTextActJrnlLinkTarget), call.Params, kActJrnlSiteLinkTarget);
  }
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextActJrnlColumnSizes));
  // Rounding and the common limit apply only to the sizes preselected here; nothing is written
  // back to the parameters, and WriteActorContent works from the stored values.
  const auto [state_size, label_size] =
      ShownJrnlColumnSizes(ParamLong(call, kActJrnlStatColSize, 30), ParamLong(call, kActJrnlLibColSize, 40));
  WriteSizeChoiceRow(p, kTextActJrnlStateChars, Param(call, kActJrnlStatColSize), state_size);
  WriteSizeChoiceRow(p, kTextActJrnlLabelChars, Param(call, kActJrnlLibColSize), label_size);
  // The warning, its last sentence on a line of its own.
  p.WriteLabelNoteRow(GetText(kTextActJrnlAttention), ": " + GetText(kTextActJrnlSizesNote1) + " \"" +
                                                          GetText(kTextActJrnlSizesNote2) + "\" " +
                                                          GetText(kTextActJrnlSizesNote3));
  p.WriteLabelNoteRow("", GetText(kTextActJrnlSizesNote4));
}

}  // namespace

std::pair<int32_t, int32_t> ShownJrnlColumnSizes(int32_t state, int32_t label) {
  // Limits first, then rounds down to a full ten by integer division: 37 becomes 30 and -5 becomes
  // 0.
  const auto step = [](int32_t v) { return std::clamp(v, 0, kJrnlColumnSizesMax) / 10 * 10; };
  const int32_t shown_label = step(label);
  // The label size has priority and the state gets what is left of the common maximum. With a
  // maximum of 150, a state of 95 and a label of 87 round to 90 and 80, and the state is then
  // reduced to 70.
  const int32_t shown_state = std::min(step(state), kJrnlColumnSizesMax - shown_label);
  return {shown_state, std::min(shown_label, kJrnlColumnSizesMax - shown_state)};
}

void TNodJrnl::WriteActorParamRows(THTMLBuffer& p, TActorCall& call) {
  if (call.Params == nullptr) return;
  const bool count = IsCountActor(call);
  const auto row = [&](uint32_t label, int32_t id) {
    if (TNod* n = Param(call, id)) p.WriteNodeRow(GetText(label), n, false);
  };
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextJrnlInRun));
  row(kTextActJrnlWitness, kActJrnlWitness);
  WriteSiteChoiceRow(p, Param(call, kActJrnlSiteLabel));
  // Needed because WriteSetChoiceRow walks the folder without a check of its own.
  if (SetFolder() != nullptr) WriteSetChoiceRow(p, Param(call, kActJrnlSet));
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextJrnlEventsFilter));
  WriteListChoiceRow(p, kTextJrnlColKind, Param(call, kActJrnlEventKind),
                     {kTextActJrnlAll, kTextJrnlNotAcquired, kTextJrnlAcquired});
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextJrnlColJointFiles));
  WriteListChoiceRow(p, kTextJrnlColJointFiles, Param(call, kActJrnlWithJFile),
                     {0, kTextJrnlWith, kTextJrnlWithout});
  WriteListChoiceRow(p, kTextJrnlColDiffusion, Param(call, kActJrnlWithDiff),
                     {0, kTextJrnlWith, kTextJrnlWithout});
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextJrnlAttributesFilter));
  row(kTextActJrnlGroups, kActJrnlGroup);
  if (EquipmentFolder() != nullptr) row(kTextJrnlEquipments, kActJrnlEquipment);
  if (ZoneFolder() != nullptr) row(kTextJrnlZones, kActJrnlZone);
  p.WriteSubtitleRowById(static_cast<int32_t>(kTextJrnlDatesFilter));
  // Follows the precedence of ActorPeriod: a reference date or a length hides the preset choice,
  // as it would be ignored. A stored preset of 0 also leads here, so choosing "---" in the preset
  // list brings up the date fields the next time the page is shown.
  if (ParamLong(call, kActJrnlDateDebut, 0) != 0 || ParamLong(call, kActJrnlDateDelai, 0) != 0 ||
      ParamLong(call, kActJrnlSelDate, 1) == 0) {
    // Control 0, 1 is the one ApplyActorParamPage looks for. It is not bound to the parameter by
    // path, because the posted text must first be parsed from a date into seconds; both directions
    // use format 4.
    p.WriteLabelControlInputRow(static_cast<int32_t>(kTextActJrnlEventsDate), 0, 1,
                                FormatSecsOrEmpty(ParamLong(call, kActJrnlDateDebut, 0), 4),
                                p.WritePermission, 10);
    row(kTextActJrnlPeriod, kActJrnlDateDelai);
  } else {
    // The positions are the preset numbers given to JournalDateRange, so the order must agree with
    // it: 1 is the past 24 hours, the default.
    WriteListChoiceRow(
        p, kTextActJrnlRange, Param(call, kActJrnlSelDate),
        {0, kTextJrnlPast24h, kTextJrnlToday, kTextJrnlYesterday, kTextJrnlWeek, kTextJrnlLastWeek,
         kTextJrnlMonth, kTextJrnlLastMonth, kTextJrnlLast3Months, kTextJrnlLast6Months});
  }
  if (count) return;
  WriteListPresentationRows(p, call);
}

// Handles just the posted fields that are not tied to a parameter by its path: the reference date
// and the column preference.
void TNodJrnl::ApplyActorParamPage(THTMLBuffer& p, TActorCall& call) {
  // Disabled controls only affect the display, so the permission is tested again before anything
  // posted is applied.
  if (!p.WritePermission) return;
  std::string value;
  // The field exists only when the page showed the date fields. With the preset choice on the page
  // nothing is found and the stored date stays as it is.
  if (p.FindPostedControl(0, 1, value, 255)) {
    // An empty or blank field stores 0, which removes the reference date; if the length is 0 too,
    // ActorPeriod goes back to the preset range.
    if (TNod* debut = Param(call, kActJrnlDateDebut))
      SetAsLong(*debut, Trim(value).empty() ? 0 : DateRecordToSecs(ParseDateRecord(value, 4)));
  }
  if (auto* prefs = dynamic_cast<TNodPropGridPref*>(Param(call, kActJrnlShowPrefJrnl))) {
    // ApplyPostedFields takes no page argument and needs this page to be the current one, as
    // WriteEditor does when the rows are written.
    TCurrentPageScope scope(&p);
    prefs->ApplyPostedFields();
  }
}
