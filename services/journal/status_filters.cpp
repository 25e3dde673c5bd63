/*
 * Draws the filter menu of the resource status page and keeps its choices in session variables.
 * WriteStatusMenu builds trees whose entries are links that carry a choice as query parameters;
 * ApplyStatusFilterQuery takes those parameters in, stores them under the names ending in N and
 * folds the seven state filters into one word. The grid's own variables stay untouched until
 * ApplyStatusSelection copies the set across, so several clicks can be collected and applied
 * together. ClearStatusSelection empties the menu's set and then runs the same copy, which leaves
 * the grid with the defaults.
 */
#include "services/journal/status_filters.h"

#include <algorithm>
#include <string>

#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_kit.h"
#include "kit/session_nodes.h"
#include "kit/tree.h"
#include "nodes/hard_node.h"
#include "nodes/paths.h"
#include "resources/points/ie_site.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "resources/resource_folder.h"
#include "services/journal/journal_menu.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/attributes/attribute_folders.h"
#include "tree/sets/node_sets.h"
#include "tree/sets/set_grids.h"

namespace {

enum : uint32_t {
  kTextSelectionOfStatus = 275482,  // "Selection of status"
  kTextCancelFilters = 277913,      // "Cancel filters"
  kTextSelection = 61353,           // "Selection"
  kTextAllStatus = 275591,          // "All status"
  kTextStatusRoot = 275395,         // "Status root"
  kTextSites = 16162,               // "Sites"
  kTextAllSites = 277842,           // "Tous les sites"
  kTextEquipmentFilter = 15140,     // "Equipment"
  kTextZones = 14941,               // "Zones"
};

enum : int32_t {
  kPicFilter = 902106,
  kPicSelection = 902107,
  kPicSites = 902108,
  kPicCancelFilters = 902109,
  kPicEquipment = 9162001,
};

// Where HardKind() answers this value, WriteSelectionTree leaves out its first two entries, the
// whole list and the registry itself.
constexpr uint8_t kHardKindNoRoot = 9;
constexpr int kMenuPalette = 22;

// The rows stand in the order of the kFilter indexes, because values and menu sections are picked
// by index. The pairs fill bits 1 to 14 without overlap, and the first bit of a pair is the higher
// one: value 1 of GRSFilterWitness is bit 4 (0x0010), value 2 is bit 3 (0x0008). Moving the alarm
// bits also means changing the constants in ApplyFilterMasks.
constexpr TStatusFilter kFilters[kStatusFilterCount] = {
    {"GRSFilterEtat", "GRSFilterEtatN", 2, 1, 280371, 17022, 17118, 12},
    {"GRSFilterWitness", "GRSFilterWitnessN", 4, 3, 280465, 5587, 5626, 13},
    {"GRSFilterFault", "GRSFilterFaultN", 6, 5, 280555, 280650, 280701, 14},
    {"GRSFilterAManu", "GRSFilterAManuN", 8, 7, 280761, 280848, 280897, 15},
    {"GRSFilterAlarm", "GRSFilterAlarmN", 10, 9, 280964, 281054, 281134, 16},
    {"GRSFilterActive", "GRSFilterActiveN", 12, 11, 281230, 5677, 5713, 17},
    {"GRSFilterAck", "GRSFilterAckN", 14, 13, 281316, 5759, 5811, 18},
};

// The "N" layer and the applied layer: node variables, then texts with their defaults.
struct TLayerPair {
  const char* MenuName;
  const char* Name;
  const char* Default;
};
// The default stands in when the menu variable is absent. Equipment needs -1 because numbers from
// 0 up can name an equipment, while 0 already means no choice for the class and the option word.
constexpr TLayerPair kTextLayers[] = {
    {"GRSZODClassN", "ZODClass", "0"},
    {"GRSEquipmentN", "GRSEquipment", "-1"},
    {"GRSOptionN", "GRSOption", "0"},
};

// A filter value as the word reads it: 1 or 2, anything else 0.
int FilterValue(std::string_view text) {
  const int32_t n = StrToInt(text);
  return n == 1 || n == 2 ? n : 0;
}

TNod* SessionNode(const THTMLBuffer& p, std::string_view name, const TNodClass& cls) {
  return GetSessionVarNode(p, name, nullptr, cls);
}

// The parameters must come ready in name=value& form, since only the question mark is added here.
std::string FilterPageUrl(TNodFolderRessource& registry, std::string_view parameters) {
  return NodePageUrl(&registry, kRegistryStatusFilterPage) + "?" + std::string(parameters);
}

// The scope is either a node in GRSItemSetN or a class in GRSZODClassN. Links for a class, or for
// no choice, still send GRSItemSetN empty, because ApplyStatusFilterQuery looks at the class only
// when GRSItemSetN is in the query.
void WriteSelectionTree(THTMLBuffer& p, TNodFolderRessource& registry) {
  THTMLTree* tree = NewFilterMenuTree(registry, kTextSelection, false);
  TNod* chosen = SessionNode(p, "GRSItemSetN", ClassTNod);
  if (HardKind() != kHardKindNoRoot) {
    tree->AddItem(nullptr, GetText(kTextAllStatus), FilterPageUrl(registry, "GRSItemSetN=&GRSZODClassN=0&"),
                  kPicSelection, chosen == nullptr, false, "", 0);
    // Sending the registry as a node differs from the empty choice above: the grid reads a chosen
    // registry with ChildrenOnly set, and an empty choice with it off.
    tree->AddItem(
        nullptr, GetText(kTextStatusRoot),
        FilterPageUrl(registry, AppendUrlParamNodeName("GRSItemSetN", &registry) + "GRSZODClassN=0&"),
        static_cast<int32_t>(registry.GetIconPos()), chosen == &registry, false, "", 0);
  }
  WriteSetTreeItems(*tree, nullptr, chosen, false, "GRSItemSetN", kRegistryStatusFilterPage, &registry, false,
                    true, kPicSelection);
  if (registry.HasSites()) {
    TTreeItem* sites =
        tree->AddItem(nullptr, GetText(kTextSites), FilterPageUrl(registry, "GRSItemSetN=&GRSZODClassN=0&"),
                      kPicSites, false, true, "", 0);
    const uint32_t site_class = NodClassIdOf(ClassTNodRessIESite);
    const bool all_sites = p.GetSessionVarInt("GRSZODClassN", 0) == static_cast<int32_t>(site_class);
    tree->AddItem(
        sites, GetText(kTextAllSites),
        FilterPageUrl(registry,
                      "GRSItemSetN=&" + AppendUrlParamInt("GRSZODClassN", static_cast<int32_t>(site_class))),
        kPicSites, all_sites, false, "", 0);
    // A single site needs no class parameter, because storing a listable node already drops the
    // stored class.
    for (TNod* node : registry.RegisteredNodes()) {
      if (!registry.CountsAsSite(*node)) continue;
      tree->AddItem(sites, node->GetLabel(),
                    FilterPageUrl(registry, AppendUrlParamNodeName("GRSItemSetN", node)),
                    static_cast<int32_t>(node->GetIconPos()), node == chosen, false, node->GetPath(), 0);
    }
  }
  tree->Render();
}

void AddZoneItems(THTMLTree& tree, TTreeItem* parent, TNod& under, TNodFolderRessource& registry,
                  const TNod* chosen) {
  for (TNod* c = under.FirstChild(); c != nullptr; c = c->NextSibling()) {
    // A child of another class is skipped with everything below it, so a zone nested under such a
    // child is not listed.
    if (!c->IsOfClass(ClassTNodAttribZone)) continue;
    TTreeItem* item = tree.AddItem(parent, c->GetLabel(),
                                   FilterPageUrl(registry, AppendUrlParamNodeName("GRSItemZoneN", c)),
                                   static_cast<int32_t>(c->GetIconPos()), c == chosen, true, c->GetPath(), 0);
    AddZoneItems(tree, item, *c, registry, chosen);
  }
}

void WriteAttributeTrees(THTMLBuffer& p, TNodFolderRessource& registry) {
  TNodAttribFolderEquipment* equipments = EquipmentFolder();
  TNodFolderAttribZone* zones = ZoneFolder();
  const bool with_equipments = equipments != nullptr && equipments->FirstChild() != nullptr;
  const bool with_zones = zones != nullptr && zones->ZoneCount() > 0;
  // Leaving before the heading keeps a title without a tree off the menu.
  if (!with_equipments && !with_zones) return;
  EmitBr();
  p.WriteNbsp(4);
  p.WriteSpanText(GetText(kTextAttributesFilter), true, true);
  if (with_equipments) {
    THTMLTree* tree = NewFilterMenuTree(registry, kTextEquipmentFilter, false);
    TTreeItem* root =
        tree->AddItem(nullptr, GetText(kTextEquipmentFilter), FilterPageUrl(registry, "GRSEquipmentN=-1&"),
                      kPicEquipment, false, true, "", 0);
    // The same -1 that the root entry sends stands for no choice, so no equipment numbered 0 or
    // above is marked then.
    const int32_t chosen = p.GetSessionVarInt("GRSEquipmentN", -1);
    for (TNod* c = equipments->FirstChild(); c != nullptr; c = c->NextSibling()) {
      if (!c->IsOfClass(ClassTNodAttrib)) continue;
      const int16_t number = static_cast<TNodAttrib*>(c)->Number();
      tree->AddItem(root, c->GetLabel(), FilterPageUrl(registry, AppendUrlParamInt("GRSEquipmentN", number)),
                    static_cast<int32_t>(c->GetIconPos()), number == chosen, false, "", 0);
    }
    tree->Render();
  }
  if (with_zones) {
    THTMLTree* tree = NewFilterMenuTree(registry, kTextZones, false);
    TTreeItem* root = tree->AddItem(nullptr, GetText(kTextZones), FilterPageUrl(registry, "GRSItemZoneN=&"),
                                    static_cast<int32_t>(zones->GetIconPos()), false, true, "", 0);
    AddZoneItems(*tree, root, *zones, registry, SessionNode(p, "GRSItemZoneN", ClassTNodAttribZone));
    tree->Render();
  }
}

// The root entry doubles as the reset of its filter: it sends 0, which clears both bits of the
// pair, while the two entries below it send 1 and 2.
void WriteFilterTree(THTMLBuffer& p, TNodFolderRessource& registry, const TStatusFilter& filter) {
  THTMLTree* tree = NewFilterMenuTree(registry, filter.TitleText, false);
  const int value = FilterValue(p.GetSessionVarStr(filter.MenuName, "0"));
  const std::string name = filter.MenuName;
  TTreeItem* root = tree->AddItem(nullptr, GetText(filter.TitleText), FilterPageUrl(registry, name + "=0&"),
                                  kPicFilter, false, true, "", 0);
  tree->AddItem(root, GetText(filter.Value1Text), FilterPageUrl(registry, name + "=1&"), kPicFilter,
                value == 1, false, "", 0);
  tree->AddItem(root, GetText(filter.Value2Text), FilterPageUrl(registry, name + "=2&"), kPicFilter,
                value == 2, false, "", 0);
  tree->Render();
}

}  // namespace

const TStatusFilter* StatusFilters() {
  return kFilters;
}

uint16_t SetFilterBits(uint16_t word, const TStatusFilter& filter, int value) {
  // Both bits go first, so a new value replaces the old one instead of adding to it. For
  // GRSFilterEtat (bits 2 and 1), a word of 0x0002 given value 1 drops to 0x0000 and then becomes
  // 0x0004.
  word = static_cast<uint16_t>(word & ~((1u << filter.FirstBit) | (1u << filter.SecondBit)));
  if (value == 1) word = static_cast<uint16_t>(word | (1u << filter.FirstBit));
  if (value == 2) word = static_cast<uint16_t>(word | (1u << filter.SecondBit));
  return word;
}

uint16_t ApplyFilterMasks(uint16_t word, int alarm, int active, int ack) {
  // 0x87FF clears bits 11 to 14, the alarm-state and acknowledgement pairs; 0xFDFF clears bit 9,
  // value 2 of the alarm filter. The values passed in come from the current query, so a new choice
  // displaces an older one that conflicts: with 0x0200 stored, a click on alarm state 1 gives
  // 0x1200, then 0x1000.
  if (alarm == 2) word &= 0x87FF;
  if (active != 0 || ack != 0) word &= 0xFDFF;
  return word;
}

int UpdateFilterBits(THTMLBuffer& page, std::string_view name, const TStatusFilter& filter, uint16_t& word,
                     bool store) {
  std::string text;
  // An absent parameter leaves the word as it came, so bits from earlier requests survive, whereas
  // a parameter of 0 clears its pair. Both answer 0, and neither triggers a mask in
  // ApplyFilterMasks.
  if (!page.GetParam(name, text, 15)) return 0;
  const int value = FilterValue(text);
  if (store) page.SetSessionVarInt(name, value);
  word = SetFilterBits(word, filter, value);
  return value;
}

void ApplyStatusSelection(THTMLBuffer& p) {
  SetSessionVarNode(p, "ItemSet", SessionNode(p, "GRSItemSetN", ClassTNod));
  SetSessionVarNode(p, "ItemZone", SessionNode(p, "GRSItemZoneN", ClassTNodAttribZone));
  // A missing menu variable is copied as its default, so an earlier applied text does not outlive
  // its removal from the menu.
  for (const TLayerPair& layer : kTextLayers)
    p.SetSessionVar(layer.Name, p.GetSessionVarStr(layer.MenuName, layer.Default));
  for (const TStatusFilter& filter : kFilters)
    p.SetSessionVarInt(filter.Name, FilterValue(p.GetSessionVarStr(filter.MenuName, "0")));
}

void ClearStatusSelection(THTMLBuffer& p) {
  // The deletions must come before the copy, which would otherwise apply the old choices again.
  // The applied texts and filters are thus rewritten with their defaults.
  for (const char* name : {"GRSItemSetN", "GRSItemZoneN"}) p.DeleteSessionVar(name);
  for (const TLayerPair& layer : kTextLayers) p.DeleteSessionVar(layer.MenuName);
  for (const TStatusFilter& filter : kFilters) p.DeleteSessionVar(filter.MenuName);
  ApplyStatusSelection(p);
}

void ApplyStatusFilterQuery(THTMLBuffer& p, TNodFolderRessource& registry) {
  if (p.HasParam("GRSItemSetN")) {
    TNod* node = p.GetParamNode("GRSItemSetN", ClassTNod);
    const bool listable =
        node != nullptr && (node == &registry || node->IsOfClass(ClassTNodSet) ||
                            node->IsOfClass(ClassTNodRess) || node->IsOfClass(ClassTNodRessFolder));
    // A listable node is stored, a parameter that gives no node removes the choice, and a node of
    // an unsuitable class leaves the stored choice as it was.
    if (listable) {
      SetSessionVarNode(p, "GRSItemSetN", node);
    } else if (node == nullptr) {
      p.DeleteSessionVar("GRSItemSetN");
    }
    // Node and class exclude each other, so a stored node drops the class. A negative class counts
    // as 0, which removes the variable.
    if (listable) {
      p.DeleteSessionVar("GRSZODClassN");
    } else if (p.HasParam("GRSZODClassN")) {
      const int32_t cls = std::max(0, p.GetParamInt("GRSZODClassN"));
      if (cls != 0)
        p.SetSessionVarInt("GRSZODClassN", cls);
      else
        p.DeleteSessionVar("GRSZODClassN");
    }
  }
  if (p.HasParam("GRSEquipmentN")) {
    const int32_t n = p.GetParamInt("GRSEquipmentN");
    // A negative number, as the root entry of the equipment tree sends, removes the filter, and so
    // does a number for which AttribIdOrNone answers kAttribNone.
    const uint16_t id = n < 0 ? kAttribNone : AttribIdOrNone(n);
    if (id == kAttribNone)
      p.DeleteSessionVar("GRSEquipmentN");
    else
      p.SetSessionVarInt("GRSEquipmentN", id);
  }
  if (p.HasParam("GRSItemZoneN")) {
    TNod* zone = p.GetParamNode("GRSItemZoneN", ClassTNodAttribZone);
    if (zone != nullptr)
      SetSessionVarNode(p, "GRSItemZoneN", zone);
    else
      p.DeleteSessionVar("GRSItemZoneN");
  }
  // Starting from the stored word lets filters absent from this query keep their bits. The clamp
  // has to precede the narrowing: 70000 becomes 65535 instead of wrapping to 4464.
  uint16_t word = static_cast<uint16_t>(std::clamp(p.GetSessionVarInt("GRSOptionN", 0), 0, 65535));
  int values[kStatusFilterCount] = {};
  for (int i = 0; i < kStatusFilterCount; ++i)
    values[i] = UpdateFilterBits(p, kFilters[i].MenuName, kFilters[i], word, true);
  word = ApplyFilterMasks(word, values[kFilterAlarm], values[kFilterActive], values[kFilterAck]);
  p.SetSessionVarInt("GRSOptionN", word);
}

void WriteStatusMenu(THTMLBuffer& p, TNodFolderRessource& registry) {
  // ZoneEtat asks for the copy once. It is deleted as soon as it is seen, so a later display of
  // the menu does not apply choices still being collected.
  if (p.GetSessionVarBool("ZoneEtat", false)) {
    p.DeleteSessionVar("ZoneEtat");
    ApplyStatusSelection(p);
  }
  p.Clear(false);
  p.BeginSlideGroup(-100, -100, 0);
  p.BeginSlidePanel(static_cast<int32_t>(kTextSelectionOfStatus), kPicFilter, true, kMenuPalette, true);
  // This link leads to the status page and not to the filter page, because GRSClear is handled by
  // the grid, in ReadSessionFilters.
  THTMLTree* cancel = NewFilterMenuTree(registry, kTextCancelFilters, true);
  cancel->AddItem(nullptr, GetText(kTextCancelFilters),
                  NodePageUrl(&registry, kRegistryStatusPage) + "?GRSClear=1&", kPicCancelFilters, false,
                  false, "", 0);
  cancel->Render();
  EmitBr();
  WriteSelectionTree(p, registry);
  WriteAttributeTrees(p, registry);
  EmitBr();
  p.WriteNbsp(4);
  p.WriteSpanText(GetText(kTextStatusFilter), true, true);
  // Indexes 0 to 3 come under the status heading and 4 to 6 under the alarms heading, so the
  // position of a row in kFilters also decides its section.
  for (int i = kFilterEtat; i <= kFilterAManu; ++i) WriteFilterTree(p, registry, kFilters[i]);
  EmitBr();
  p.WriteNbsp(4);
  p.WriteSpanText(GetText(kTextAlarmsFilter), true, true);
  for (int i = kFilterAlarm; i <= kFilterAck; ++i) WriteFilterTree(p, registry, kFilters[i]);
  p.EndSlidePanel();
  p.EndSlideGroup();
}
