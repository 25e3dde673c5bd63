/*
 * Builds the table in which resources get, change or lose their published-point companion.
 * FillItems collects the matching resources of the registry in rows_ and gives the grid plain row
 * numbers; sorting and cell writing turn a number back into its resource through ResourceOf. The
 * remove button posts a resource's serial number, the value by which ZepRemovePublishedPoint looks
 * the resource up again. Row numbers therefore hold only for one filling of the grid, while serial
 * numbers serve across requests.
 */
#include "services/zep_client/reflection_editor.h"

#include <string>

#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "nodes/class_factory.h"
#include "nodes/paths.h"
#include "nodes/values.h"
#include "resources/registry.h"
#include "resources/resource.h"
#include "services/zep_client/zep_client.h"

namespace zep_pt_edit {

enum : int32_t {
  kTextColumnResource = 904547,     // "Ressource"
  kTextColumnCommandable = 904554,  // "Commandable"
  kTextColumnKind = 904558,         // "Type de ressource"
  kTextColumnReflection = 904559,   // "Type de reflet"
  kTextRemove = 904560,             // "Supprimer le reflet de la ressource"
};
enum : int32_t {
  kColumnName = 1,
  kColumnKind = 2,
  kColumnReflection = 3,
  kColumnCommandable = 4,
  kColumnRemove
};
constexpr int32_t kRowsInPage = 100;

// The companion's class label, empty without one.
std::string CompanionLabel(const TNodRess& resource) {
  const TNod* companion = resource.PTCompanion();
  return companion != nullptr ? NodClassLabel(companion->Class()) : std::string();
}

}  // namespace zep_pt_edit

// The columns added here must match, in number and order, the cells WriteItemCells writes: four
// without a companion, six with one. The column ids come back as column_id in CompareItems.
THMLGridZEPPTEdit::THMLGridZEPPTEdit(TNodZEPCustomerRess* client, bool with_companion)
    : THTMLGrid(client, nullptr, zep_pt_edit::kRowsInPage, false, 1, 0),
      client_(client),
      with_companion_(with_companion) {
  using namespace zep_pt_edit;
  AddColumn(-25, kAlignLeft, "", false, false, 0);
  AddColumn(-20, kAlignLeft, GetText(kTextColumnResource), true, true, kColumnName);
  AddColumn(-20, kAlignLeft, GetText(kTextColumnKind), true, true, kColumnKind);
  AddColumn(-20, kAlignLeft, GetText(kTextColumnReflection), true, with_companion_, kColumnReflection);
  if (with_companion_) {
    AddColumn(-10, kAlignLeft, GetText(kTextColumnCommandable), true, false, kColumnCommandable);
    AddColumn(-5, kAlignCenter, "", false, false, kColumnRemove);
  }
  // One search text for both tabs: the name, the class and, with a companion, the companion's class.
  SearchName = "GS_ZepPTEdit";
  SearchColumnsText = GetText(kTextColumnResource) + ", " + GetText(kTextColumnKind);
  if (with_companion_) SearchColumnsText += ", " + GetText(kTextColumnReflection);
}

bool THMLGridZEPPTEdit::Matches(const TNodRess& resource, std::string_view filter) const {
  return filter.empty() || ContainsText(filter, resource.GetName()) ||
         ContainsText(filter, NodClassLabel(resource.Class())) ||
         (with_companion_ && ContainsText(filter, zep_pt_edit::CompanionLabel(resource)));
}

// The list is rebuilt from scratch, because the item numbers are positions in rows_ and old
// entries would shift them. Without a registry the grid stays empty.
void THMLGridZEPPTEdit::FillItems() {
  rows_.clear();
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr) return;
  const std::string filter = SearchText();
  for (TNod* node : registry->RegisteredNodes()) {
    auto* resource = dynamic_cast<TNodRess*>(node);
    // The client is itself a resource, so it is left out of its own list.
    if (resource == nullptr || resource == client_) continue;
    // Each remaining resource belongs to exactly one of the two tabs, depending on whether it has
    // a companion now.
    if ((resource->PTCompanion() != nullptr) != with_companion_) continue;
    if (!Matches(*resource, filter)) continue;
    // Numbered from 1: the number is the item itself, and 0 is no item.
    rows_.push_back(resource);
    AddItem(GridNumberItem(static_cast<int32_t>(rows_.size())));
  }
}

// Item 0 becomes -1 and then, as size_t, a huge index, so the one upper bound test also rejects
// "no item".
TNodRess* THMLGridZEPPTEdit::ResourceOf(const TObjQueue* item) const {
  const auto index = static_cast<size_t>(GridItemNumber(item) - 1);
  return index < rows_.size() ? rows_[index] : nullptr;
}

// Each column is reduced to a text so that CompareItems needs a single comparison. The commandable
// state becomes "1" or "0", which puts the resources that are not commandable first in ascending
// order; a column without a case sorts by name.
std::string THMLGridZEPPTEdit::SortKey(const TNodRess& resource, int32_t column_id) const {
  using namespace zep_pt_edit;
  switch (column_id) {
    case kColumnKind:
      return NodClassLabel(resource.Class());
    case kColumnReflection:
      return CompanionLabel(resource);
    case kColumnCommandable:
      return resource.PTCompanion() != nullptr && GetAsBoolean(*resource.PTCompanion()) ? "1" : "0";
    default:
      return resource.GetName();
  }
}

int THMLGridZEPPTEdit::CompareItems(TObjQueue* a, TObjQueue* b, int32_t column_id) {
  const TNodRess* x = ResourceOf(a);
  const TNodRess* y = ResourceOf(b);
  if (x == nullptr || y == nullptr) return 0;
  const int order = CompareTextLocale(SortKey(*x, column_id), SortKey(*y, column_id));
  // The result is coded 0 for equal, 1 when a comes after b and 2 when a comes before b, not as a
  // signed difference.
  return order == 0 ? 0 : (order > 0 ? 1 : 2);
}

void THMLGridZEPPTEdit::WriteItemCells(TObjQueue* item, int32_t, bool) {
  using namespace zep_pt_edit;
  TNodRess* resource = ResourceOf(item);
  if (resource == nullptr) return;
  THTMLBuffer& p = *PageBuffer();
  // Asked once per row and passed on to both editors and the remove button, so a row is either
  // editable as a whole or read-only as a whole.
  const bool editable = resource->PageMayInstall(p);
  BeginStyledRow();
  p.Write("<td class=\"nobr\">");
  p.WriteNodeLink(resource, 0, 0, 0, "", resource->GetLabel(), "");
  p.Write("</td>");
  p.WriteTextCell(resource->GetName(), false);
  p.WriteTextCell(NodClassLabel(resource->Class()), false);
  // The resource's own selector and editor rows, each in a table of its own.
  p.Write("<td><table>");
  resource->WritePTClassSelector(p, editable);
  p.Write("</table></td>");
  if (with_companion_) {
    p.Write("<td><table>");
    resource->WritePTCommandSection(p, false, editable);
    p.Write("</table></td><td>");
    // Posted with the page's form, never a link that changes something when followed.
    if (editable) {
      // The button's value is the serial number and not the row number, since the rows may be
      // numbered differently by the time the post is handled.
      p.Write("<button type=\"submit\" name=\"" + std::string(kZepPTEditRemoveField) + "\" value=\"" +
              IntToStr(resource->Serial()) + "\">");
      p.WriteEscaped(GetText(kTextRemove));
      p.Write("</button>");
    }
    p.Write("</td>");
  }
  p.Write("</tr>");
}

// Returns true only when a companion was there to remove. Serial 0 is refused before the search.
bool ZepRemovePublishedPoint(int32_t serial) {
  TNodFolderRessource* registry = ResourceRegistry();
  if (registry == nullptr || serial == 0) return false;
  for (TNod* node : registry->RegisteredNodes()) {
    auto* resource = dynamic_cast<TNodRess*>(node);
    // A resource whose companion is already gone is passed over, so posting the same removal twice
    // returns false the second time.
    if (resource == nullptr || resource->Serial() != serial || resource->PTCompanion() == nullptr) continue;
    // The companion goes by setting the class child to 0. The function returns straight after, so
    // the loop does not go on over the registry once it has been changed.
    SetChildLong(*resource, kRessPTClass, 0);
    return true;
  }
  return false;
}
