// The web pages of the alarm zones and of the zone folder, and the zone choice row of the resource pages.
//
// Changes (links of a zone subtree, new, moved or freed zones) are checked against the user's write level on
// the zone or folder they touch, whatever the page offered.
#include <algorithm>
#include <string>
#include <vector>

#include "kernel/texts.h"
#include "kit/page_kit.h"
#include "nodes/aliases.h"
#include "nodes/paths.h"
#include "nodes/root.h"
#include "nodes/values.h"
#include "tree/attributes/alarm_zones.h"

namespace {

// Texts of the zone pages (assets/texts/tree/zones.txt).
enum : int32_t {
  // Ids are fixed positions in the text file, so inserting an enumerator must not shift the values
  // of the others.
  kTextZones = 915640,
  kTextAreasDirectory = 915641,
  kTextLinks = 915643,
  kTextDeleteLinks = 915644,
  kTextAddParentLink = 915645,
  kTextStartup = 915646,
  kTextCancelKeys = 915647,
  kTextStateFirst = 915650,  // + state 0..5
};

constexpr int32_t kPicZone = 4201;
constexpr int kZoneRowHeight = 23;

// The zones under a node in pre-order.
std::vector<TNodAttribZone*> ZonesUnder(TNod* top) {
  // The walk starts at the node after top, so top itself is not collected. Nodes of other classes
  // are passed over but the walk goes on through them, so zones nested at any depth are found.
  // Callers pass a node that is not null.
  std::vector<TNodAttribZone*> zones;
  for (TNod* n = NodNextInTree(top, top, false); n != nullptr; n = NodNextInTree(n, top, false))
    if (auto* z = dynamic_cast<TNodAttribZone*>(n)) zones.push_back(z);
  return zones;
}

// The state name is written twice, as the title of the picture and as visible text. For a state
// without a name both are empty, but the cell is still written, so the columns stay aligned.
void WriteStateCell(THTMLBuffer& p, const TNodAttribZone& zone) {
  p.Write("<td class=\"nobr\">");
  p.WriteLibImageTitleText(kPicZone, ZoneStateName(zone.StateValue()));
  p.WriteNbsp(1);
  p.WriteEscaped(ZoneStateName(zone.StateValue()));
  p.Write("</td>");
}

}  // namespace

// The state is the offset into a run of texts: state 3 reads text 915653. State 2 has no text and
// yields an empty string, as does a value above the last known state, so a caller must cope with
// an empty name.
std::string ZoneStateName(uint8_t state) {
  if (state > kZoneDisabledInDefect || state == 2) return std::string();
  return GetText(kTextStateFirst + state);
}

// ---------------------------------------------------------------------------------------------------------
// The zone page

void TNodAttribZone::WritePage() {
  // Posted actions are handled before anything is written: a navigation button ends in a redirect,
  // while a link action changes the subtree and lets the page be drawn from the result.
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  const bool can_write = UserLevelAtLeast(GetWriteLevel());
  if (p->BeginPostedActions()) {
    std::string value;
    int posted = 0;
    while (p->NextPostedAction(value, posted)) {
      TNod* target = nullptr;
      switch (posted) {
        case kZoneButtonFirst:
        case kZoneButtonPrevious:
        case kZoneButtonNext:
        case kZoneButtonLast: {
          // Only zones are gathered, so the four buttons step over children of other classes.
          // Without a parent the list stays empty.
          std::vector<TNodAttribZone*> siblings;
          for (TNod* c = Parent() != nullptr ? Parent()->FirstChild() : nullptr; c != nullptr;
               c = c->NextSibling())
            if (auto* z = dynamic_cast<TNodAttribZone*>(c)) siblings.push_back(z);
          auto at = std::find(siblings.begin(), siblings.end(), this) - siblings.begin();
          // This must come before the subtraction below: size() is unsigned, and 0 - 1 would wrap
          // to a huge index.
          if (siblings.empty()) break;
          size_t last = siblings.size() - 1;
          // The index is held inside the list at both ends. With four siblings, Previous at index
          // 0 gives max(-1, 0) = 0 and Next at index 3 gives min(4, 3) = 3, so the zone redirects
          // to itself. The comparison for Previous is made in a signed type because at - 1 can be
          // negative.
          size_t i = posted == kZoneButtonFirst      ? 0
                     : posted == kZoneButtonPrevious ? static_cast<size_t>(std::max<ptrdiff_t>(at - 1, 0))
                     : posted == kZoneButtonNext     ? std::min(static_cast<size_t>(at) + 1, last)
                                                     : last;
          target = siblings[i];
          break;
        }
        case kActionBack:
          target = ZoneFolderOf(this);
          break;
        // The two link actions leave target null, so the loop goes on to the next posted action
        // and the page is drawn afterwards.
        case kZoneButtonDeleteLinks:
          if (can_write) ClearInServiceLinks(*this);
          break;
        case kZoneButtonAddParentLinks:
          if (can_write) LinkInServiceToParents(*this);
          break;
        default:
          break;
      }
      // The first action that yields a target ends the request here; posted actions after it are
      // not read.
      if (target != nullptr) {
        p->RedirectToNode(target, kPageDefault, "");
        return;
      }
    }
  }
  p->PageCode = kPageDefault;
  // The parameters a writer edits are posted with validate (Enter in a field presses it).
  uint64_t buttons =
      HeaderButtons({kActionBack, kActionFirstPage, kActionPreviousPage, kActionNextPage, kActionLastPage});
  if (UserLevelAtLeast(3) && p->WritePermission) buttons |= HeaderButtons({kActionEnable, kActionCancel});
  p->BeginHeaderForm(GetText(kTextZoneArea) + " \"" + GetLabel() + "\"", kPicZone, this, kPageDefault,
                     buttons, true);
  p->BeginImageSideLayout(kPicZone);
  // Users below level 3 get only the label as plain text. From level 3 the rows appear, and
  // can_write decides whether the link buttons are offered and is handed to the two property rows.
  if (UserLevelAtLeast(3)) {
    p->BeginTitledSection(kTextParameters, 0);
    p->WriteChildTextInputRowById(kTextLegend, kZoneTitle, 31);
    p->EndTitledSection();
    p->BeginTitledSection(kTextLinks, 0);
    if (can_write) {
      p->WriteLabelImageSubmitRow(GetText(kTextDeleteLinks), kPicDelete, kTextDelete, kZoneButtonDeleteLinks);
      p->WriteLabelImageSubmitRow(GetText(kTextAddParentLink), kPicAdd, kTextAdd, kZoneButtonAddParentLinks);
    }
    p->WriteChildPropertiesRow(kTextStartup, kAliasLink, 40, can_write);
    if (ZoneKeyBoxHooks.InUse()) p->WriteChildPropertiesRow(kTextCancelKeys, kZoneCancelKey, 40, can_write);
    p->EndTitledSection();
  } else {
    p->BeginTableRightCol(200, 22);
    p->BeginLabelRow(GetText(kTextLegend));
    p->WriteEscaped(GetLabel());
    p->EndLabelRow();
    p->EndTable();
  }
  p->EndImageSideLayout();
}

// ---------------------------------------------------------------------------------------------------------
// The zone folder page

void TNodFolderAttribZone::WritePage() {
  // Requests are worked off in a fixed order: status page, action on one zone, KILL, posted
  // buttons. Only then is the list drawn, so it shows the tree as these steps left it.
  THTMLBuffer* p = CurrentPageBuffer;
  if (p == nullptr) return;
  const bool can_write = UserLevelAtLeast(GetWriteLevel());
  const bool editor = UserLevelAtLeast(3);
  int32_t code = p->PageCode;
  // The status list returns before any of the changing steps, so a KILL parameter or a posted
  // button has no effect on that page.
  if (code == kZonePageStatus) {
    WriteStatusList(*p);
    return;
  }
  // The range test needs the codes from kZonePageMoveUp to kZonePageFree to stay consecutive, with
  // nothing but zone actions between them.
  if (code >= kZonePageMoveUp && code <= kZonePageFree) {
    auto* zone = dynamic_cast<TNodAttribZone*>(p->GetItemNode(ClassTNodAttribZone));
    // The request may name any zone of the tree, so one that belongs to another folder is ignored;
    // the write level checked above is that of this folder.
    if (can_write && zone != nullptr && ZoneFolderOf(zone) == this) {
      if (code == kZonePageMoveUp) MoveAmongSiblings(zone, kMoveUp);
      if (code == kZonePageMoveDown) MoveAmongSiblings(zone, kMoveDown);
      if (code == kZonePageFree && RequestMayAct()) zone->Destroy();
    }
    code = kZonePageList;
  }
  if (can_write) {
    if (auto* kill = dynamic_cast<TNodAttribZone*>(p->GetParamNode("KILL", ClassTNodAttribZone))) {
      if (ZoneFolderOf(kill) == this && UserMayDelete(kill) && RequestMayAct()) kill->Destroy();
    }
  }
  // Removed whether or not a zone was freed, so nothing later in this request finds it again.
  p->RemoveParam("KILL");
  if (p->BeginPostedActions()) {
    std::string value;
    int posted = 0;
    while (p->NextPostedAction(value, posted))
      if (posted == kActionAdd && can_write) CreateZone();
  }
  p->PageCode = kZonePageList;
  // The posted body has been read: the page starts afresh.
  p->Clear(true);
  p->BeginHeaderForm(GetText(kTextZones), kPicZone, this, kZonePageList,
                     editor && can_write ? HeaderButtons({kActionAdd}) : 0, true);
  // Gathered only after the moves, deletions and additions above. Collected earlier, the list
  // could hold pointers to destroyed zones and would miss new ones.
  std::vector<TNodAttribZone*> zones = ZonesUnder(this);
  // As many rows as the browser window holds; 20 while the page kit does not know its height.
  int32_t rows = p->ScreenHeight > 0 ? THTMLBuffer::PageSizeFor(p->ScreenHeight - 75, 21) : 20;
  p->BeginTable(0, 1, -100, "");
  if (editor) {
    p->BeginRow(kZoneRowHeight, 0);
    // Six columns are the widest row: two arrows, the title link, the label, the state and the
    // delete cell.
    p->Write("<td colspan=\"6\">");
    p->WriteSpanTextById(kTextAreasDirectory, true, false);
    p->Write("</td></tr>");
  }
  // The count is limited before the cast to 16 bits: 70000 zones count as 65535, where a bare cast
  // would give 4464.
  p->BeginPaging(static_cast<uint16_t>(std::min<size_t>(zones.size(), 65535)), static_cast<uint16_t>(rows));
  for (TNodAttribZone* z : zones) {
    // Asked once for each zone, also for those outside the shown page, because the pager counts
    // rows through these calls.
    if (!p->NextRowInPage()) continue;
    p->BeginRow(kZoneRowHeight, 0);
    std::string item = AppendUrlParamNodeName("ITEM", z);
    if (editor) {
      p->WriteToolLinkCell(this, kZonePageMoveUp, item, kPicPrevious, 0, "");
      p->WriteToolLinkCell(this, kZonePageMoveDown, item, kPicNext, 0, "");
    }
    p->Write("<td class=\"nobr\">");
    p->WriteNodeLink(z, kPageDefault, 0, kPicZone, "", GetAsText(*z->ChildById(kZoneTitle)), "");
    p->Write("</td>");
    p->WriteTextCell(z->GetLabel(), false);
    WriteStateCell(*p, *z);
    if (editor && can_write) p->WriteDeleteItemCell(z, this, kZonePageList);
    p->Write("</tr>");
  }
  p->WritePagerRow();
  p->EndTable();
}

void TNodFolderAttribZone::WriteStatusList(THTMLBuffer& p) {
  // Session variables outlive a request, so choices left from earlier pages are removed before the
  // status page sets its own.
  for (const char* name :
       {"ItemSet", "ZODClass", "GRSEquipment", "ItemZone", "GRSOption", "GRSFilterEtat", "GRSFilterWitness",
        "GRSFilterFault", "GRSFilterAManu", "GRSFilterAlarm", "GRSFilterActive", "GRSFilterAck"})
    p.DeleteSessionVar(name);
  p.SetSessionVarInt("ZoneEtat", 1);
  p.PageCode = kZonePageStatus;
  p.BeginHeaderForm(GetText(kTextZones), kPicZone, this, kZonePageStatus, 0, true);
  std::vector<TNodAttribZone*> zones = ZonesUnder(this);
  // The resource registry's status page lists the resources of a zone.
  TNod* registry = FindByPath(this, ":orvo.RESS");
  p.BeginTable(0, 1, -100, "");
  p.BeginPaging(static_cast<uint16_t>(std::min<size_t>(zones.size(), 65535)), 20);
  for (TNodAttribZone* z : zones) {
    if (!p.NextRowInPage()) continue;
    p.BeginRow(kZoneRowHeight, 0);
    p.Write("<td class=\"nobr\">");
    // The second part is joined on directly, so the first must already end with its separator.
    std::string query = AppendUrlParamNodeName("ItemZone", z) + "ItemSet=&ZODClass=0&";
    // Without the registry node there is nothing to link to, and the state is written as plain
    // text.
    if (registry != nullptr) {
      p.WriteNodeLink(registry, kRessRegistryPageStatus, 0, kPicZone, "", ZoneStateName(z->StateValue()),
                      query);
    } else {
      p.WriteEscaped(ZoneStateName(z->StateValue()));
    }
    p.Write("</td>");
    p.WriteTextCell(z->GetLabel(), false);
    WriteStateCell(p, *z);
    p.Write("</tr>");
  }
  p.WritePagerRow();
  p.EndTable();
}

// ---------------------------------------------------------------------------------------------------------

void WriteZoneChoiceRow(TNod* zone_root, TNod* alias_node, bool editable, bool row_end, bool full_row,
                        int32_t label_id) {
  // alias_node must be an alias, otherwise nothing is written, not even an empty cell. zone_root
  // may be null; an editable row then offers only "---".
  THTMLBuffer* p = CurrentPageBuffer;
  auto* alias = dynamic_cast<TNodAlias*>(alias_node);
  if (p == nullptr || alias == nullptr) return;
  TNod* target = alias->Target();
  std::string label = label_id != 0 ? GetText(label_id) : alias->GetLabel();
  if (full_row) {
    p->BeginLabelRow(label);
  } else {
    p->Write("<td>");
  }
  if (editable) {
    // The field is named by the path of the alias and each option carries the path of a zone, so a
    // posted pair says which alias gets which target. The empty value stands for no zone.
    p->BeginSelect(1, 0, alias_node->GetPath(), false, "", false);
    p->AddOption("", "---", target == nullptr, "");
    if (zone_root != nullptr) {
      for (TNodAttribZone* z : ZonesUnder(zone_root))
        p->AddOption(z->GetPath(), z->GetLabel(), z == target, "");
    }
    p->EndSelect();
  } else if (target != nullptr) {
    p->WriteEscaped(target->GetLabel());
  }
  p->WriteNbsp(1);
  if (target != nullptr) {
    p->WriteNodeLink(target, kPageDefault, 0, kPicZone, "WChoice", "", "");
  } else {
    p->WriteLibImage(kPicZone, "");
  }
  // With full_row set and row_end false the row stays open, and the caller must add its cells and
  // close it. Without full_row only one cell is written, inside a row the caller has opened, and
  // row_end does not matter.
  if (full_row && row_end) {
    p->EndLabelRow();
  } else if (!full_row) {
    p->Write("</td>");
  }
}
