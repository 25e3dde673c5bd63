// The registry's queries: sites by identity and the site label of a node, the resource lists of the status
// pages, and the numbering of trace blocks from their resources' labels.
#include <algorithm>

#include "kernel/binding.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/grid_pref.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "resources/resource_folder.h"
#include "tree/attributes/alarm_zones.h"
#include "tree/sets/node_sets.h"

namespace {

// The child id of a site's identity.
constexpr int32_t kSiteIdentityId = 47;

// Texts of the captions and of the trace numbering report (assets/texts/resources/resources.txt).
constexpr uint32_t kTextListSet = 951120;
constexpr uint32_t kTextListStatusOf = 951121;
constexpr uint32_t kTextListStatusRoot = 951122;
constexpr uint32_t kTextListSitesStatus = 951123;
constexpr uint32_t kTextListAllStatus = 951124;
constexpr uint32_t kTextListArea = 951125;
constexpr uint32_t kTextTraceNumbered1 = 951126;  // "La trace de la ressource"
constexpr uint32_t kTextTraceNumbered2 = 951127;  // "a bien été numérotée"
constexpr uint32_t kTextTheResource = 951128;     // "La ressource"
constexpr uint32_t kTextNoZelNetNumber = 951129;  // "n'a pas de numéro ZelNet"
constexpr uint32_t kTextSeveralTraces = 951130;   // "a plus d'une trace"

// A status filter bit that rejects the resource. The tests apply whenever the word is not 0; a resource
// without an auto/manual state counts as automatic (its state is off).
bool Rejected(TNodRess& r, uint16_t filter) {
  // Set bits add up, and a single match rejects: 0x0022 drops a resource that is in service or in
  // fault. kListFilterOn has no row below, so 0x0001 alone rejects no resource here; Listed uses
  // that bit for the folders. Opposite bits such as 0x0006 reject everything.
  if (filter == 0) return false;
  const uint8_t s = r.StatusID();
  bool manual = false;
  const bool on = r.GetManualState(manual) && manual;
  const struct {
    uint16_t Bit;
    bool Applies;
  } rules[] = {
      {kListRejectInService, r.InService()},
      {kListRejectOutOfService, !r.InService()},
      {kListRejectWitness, r.Witness()},
      {kListRejectNoWitness, !r.Witness()},
      {kListRejectFault, r.Fault()},
      {kListRejectNoFault, !r.Fault()},
      {kListRejectStateOn, on},
      {kListRejectStateOff, !on},
      {kListRejectAlarm, r.WAlarm()},
      {kListRejectNoAlarm, !r.WAlarm()},
      {kListRejectActive, s == 1 || s == 2},
      {kListRejectInactive, s == 0 || s == 3},
      {kListRejectStatus02, s == 0 || s == 2},
      {kListRejectStatus13, s == 1 || s == 3},
  };
  for (const auto& rule : rules) {
    if ((filter & rule.Bit) && rule.Applies) return true;
  }
  return false;
}

// The dots come on top of the 15 characters kept, so a 16-character label grows to 18 while one of
// exactly 15 stays whole.
std::string ShortLabel(const std::string& label) {
  return label.size() > 15 ? label.substr(0, 15) + "..." : label;
}

// The integer formed by the digits, signs and decimal separators of the text, clamped to 16 bits.
int16_t NumberOfLabel(std::string_view label) {
  std::string kept;
  for (char c : label) {
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == ',' || c == '.') kept.push_back(c);
  }
  // Clamping comes before the cast, so 40000 ends as 32767 and does not wrap to a negative number.
  // A label index text such as "R012" is stripped to "012" and gives 12.
  return static_cast<int16_t>(std::clamp(StrToInt(kept), -32768, 32767));
}

}  // namespace

// Only the wanted text is trimmed; the stored identity is compared as it stands. The class may be
// a base class, as derived nodes match too, and the first match in registration order wins.
TNod* TNodFolderRessource::FindSiteByIdentity(std::string_view identity, const TNodClass& cls) const {
  const std::string wanted = Trim(identity);
  if (wanted.empty()) return nullptr;
  for (TNod* n : registered_) {
    if (!n->IsOfClass(cls) || n->ChildById(kSiteIdentityId) == nullptr) continue;
    if (SameText(GetChildText(*n, kSiteIdentityId), wanted)) return n;
  }
  return nullptr;
}

// The walk starts at the node itself, so a site answers with its own label and not that of a site
// above it.
std::string TNodFolderRessource::GetSiteLabelOf(const TNod* node) const {
  if (node == nullptr) return std::string();
  const TNodClass& site = NodClassById(kClassIdSite);
  for (const TNod* n = node; n != nullptr; n = n->Parent()) {
    if (n->IsOfClass(site)) return n->GetLabel();
  }
  return SiteSettings().Label;
}

// Decides for one node whether it belongs in the list: first by its place in the tree, then, for a
// resource, by class, status, equipment, zone and groups. The caller has already tested the node
// against the query's class.
bool TNodFolderRessource::Listed(TNod& node, const TResourceQuery& query) const {
  TNod* scope = query.Scope;
  const bool set_scope = scope != nullptr && scope->IsOfClass(ClassTNodSet);
  bool in_scope = set_scope || scope == nullptr || scope == this;
  if (!in_scope) {
    // SitesOnly switches the parent test off, so the whole subtree is searched even when
    // DirectOnly is set.
    in_scope = query.DirectOnly && !query.SitesOnly ? node.Parent() == scope : IsInside(&node, scope);
  } else if (scope == this && query.DirectOnly && !query.SitesOnly) {
    in_scope = node.Parent() == this;
  }
  if (!in_scope) return false;
  // A plain resource folder has no status, zone or groups to test. It is therefore left out as
  // soon as a zone is asked for or bit 0 is set, and otherwise accepted without the tests below.
  if (node.IsOfClass(NodClassById(kClassIdRessFolderNode)) && !node.IsOfClass(ClassTNodRess))
    return query.Zone == nullptr && !(query.StatusFilter & kListFilterOn);
  if (!node.IsOfClass(ClassTNodRess)) return false;
  auto& r = static_cast<TNodRess&>(node);
  if (query.ExactClass && node.GetClassId() != query.ClassId) return false;
  if (Rejected(r, query.StatusFilter)) return false;
  if (query.Equipment >= 0 && r.Equipment() != query.Equipment) return false;
  if (query.Zone != nullptr && !IsInside(r.GetZone(), query.Zone)) return false;
  return AttribSetIntersects(r.GetGroupSet(), query.Groups);
}

// Builds the caption, then passes the candidates from one of three sources (the scope alone, the
// members of a set, or the registry's list) through the same filter. The output is not cleared
// first, so nodes already in it stay, block duplicates and are counted in the caption.
void TNodFolderRessource::ListResourcesOfClass(std::vector<TNod*>& out, const TResourceQuery& query,
                                               std::string& caption) const {
  caption.clear();
  const TNodClass& cls = NodClassById(query.ClassId);
  TNod* scope = query.Scope;
  auto* set = scope != nullptr && scope->IsOfClass(ClassTNodSet) ? static_cast<TNodSet*>(scope) : nullptr;
  if (set != nullptr) {
    caption = GetText(kTextListSet) + " " + DoubleQuoted(set->GetLabel());
  } else if (scope != nullptr && scope != this) {
    caption = GetText(kTextListStatusOf) + " " + DoubleQuoted(scope->GetLabel());
  } else {
    caption = GetText(query.DirectOnly                ? kTextListStatusRoot
                      : query.ClassId == kClassIdSite ? kTextListSitesStatus
                                                      : kTextListAllStatus);
  }
  if (query.Zone != nullptr)
    caption += ", " + GetText(kTextListArea) + " " + DoubleQuoted(query.Zone->GetLabel());

  auto is_tele_site = [](const TNod* n) { return NodClassInheritsNamed(&n->Class(), "TNodRessIESiteTele"); };
  // Several resources can lead to the same telemetry site, so the search before adding is what
  // keeps that site single.
  auto add = [&](TNod* node) {
    if (std::find(out.begin(), out.end(), node) == out.end()) out.push_back(node);
  };
  auto consider = [&](TNod* node) {
    // The scope is skipped in its own listing, except in Single mode, where it is the one
    // candidate.
    if (node == nullptr || !node->IsOfClass(cls) || (!query.Single && node == scope)) return;
    if (!Listed(*node, query)) return;
    if (query.SitesOnly && (scope == nullptr || scope == this) && node->IsOfClass(ClassTNodRess) &&
        !is_tele_site(node)) {
      // The resource passes the filters, but its nearest telemetry site above is what gets listed;
      // the site itself is not run through Listed. A resource with no such site above it adds
      // nothing.
      TNod* site = node->Parent();
      while (site != nullptr && !is_tele_site(site)) site = site->Parent();
      if (site != nullptr) add(site);
      return;
    }
    add(node);
  };
  if (query.Single) {
    consider(scope);
  } else if (set != nullptr) {
    // Set members are numbered from 1, hence the inclusive upper bound.
    for (uint32_t i = 1; i <= set->MemberCount(); ++i) consider(set->Member(i));
  } else {
    for (TNod* node : registered_) consider(node);
  }
  if (!out.empty()) caption += " (" + std::to_string(out.size()) + ")";
  // The cut comes last, so an overlong caption loses its end, the count included.
  caption = CutText(caption, query.CaptionMax);
}

TNodPropGridPref* TNodFolderRessource::StatusGridPrefs() const {
  return dynamic_cast<TNodPropGridPref*>(ChildById(kRegistryPrefGRS));
}

bool TNodFolderRessource::NumberTracesFromLabels(std::string& report) {
  for (TNod* node : registered_) {
    if (!node->IsOfClass(ClassTNodRess)) continue;
    auto* r = static_cast<TNodRess*>(node);
    TNod* fnct = r->FnctFolder();
    TNod* trace = nullptr;
    int traces = 0;
    // Direct children of the function folder are counted without stopping at the first, because a
    // resource with two traces must be reported and not numbered. Without a folder the loop does
    // not run and the resource gets no report line.
    for (TNod* c = fnct != nullptr ? fnct->FirstChild() : nullptr; c != nullptr; c = c->NextSibling()) {
      if (NodClassInheritsNamed(&c->Class(), "TNodFnctTrace")) {
        trace = c;
        ++traces;
      }
    }
    if (traces == 0) continue;
    const std::string label = ShortLabel(r->GetLabel());
    if (traces > 1) {
      report += GetText(kTextTheResource) + " " + label + " " + GetText(kTextSeveralTraces) + "\r";
      continue;
    }
    // The property reads as an empty text while the resource holds no label index.
    const std::string index = GetChildText(*r, kRessZNVarLabel);
    if (index.empty()) {
      report += GetText(kTextTheResource) + " " + label + " " + GetText(kTextNoZelNetNumber) + "\r";
      continue;
    }
    if (auto* numbering = dynamic_cast<TTraceNumbering*>(trace)) numbering->SetTraceId(NumberOfLabel(index));
    report += GetText(kTextTraceNumbered1) + " " + label + " " + GetText(kTextTraceNumbered2) + "\r";
  }
  return true;
}
