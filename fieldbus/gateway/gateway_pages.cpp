// The gateway's page: the Configuration tab (the port's network class, the base unit, the slot table with a
// type selector per slot) and its search button; the other tabs are the module site's.
#include <algorithm>
#include <array>

#include "fieldbus/gateway/gateway.h"
#include "fieldbus/gateway/texts.h"
#include "fieldbus/halvobus/catalogue.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "nodes/class_factory.h"
#include "resources/resource_pages.h"

namespace {

constexpr int32_t kPicSearchButton = 4525;
// The network classes the port can run.
constexpr std::array<uint32_t, 3> kComClasses = {96, 514, 523};

struct TSlotRow {
  uint32_t Label;
  uint8_t Slot;
  TKedaCategorySet Categories;
};

constexpr TKedaCategorySet kIOSet = KedaCategoryBit(kKedaCategoryIO);
constexpr TKedaCategorySet kPowerSet = KedaCategoryBit(kKedaCategoryPower);
constexpr TKedaCategorySet kExtra1Set =
    KedaCategoryBit(kKedaCategorySecondaryPower) | KedaCategoryBit(kKedaCategoryExtra);
constexpr TKedaCategorySet kExtra2Set = KedaCategoryBit(kKedaCategoryExtra);

// Of the base kinds 1 to 8, kinds 2, 5 and 7 give false. Kind 2 does not get this far on the page,
// because WriteConfigurationTab writes no slot table for it.
bool HasPowerSlot(int base) {
  return base == 1 || base == 3 || base == 4 || base == 6 || base == 8;
}

// The class's own name stands in when it has no name text, or when that text comes back empty, so
// the option does not show blank.
std::string ClassLabel(uint32_t class_id) {
  const TNodClass& cls = NodClassById(class_id);
  const std::string label = cls.Info.NameText != 0 ? GetText(cls.Info.NameText) : std::string();
  return label.empty() ? std::string(cls.Name) : label;
}

}  // namespace

void TNodRessKEDA507::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessHalvoBusSite::AddPageTabs(page, service);
  page.WriteTabById(kTextKedaTabConfig, this, kKeda507TabConfig, "", 0);
}

void TNodRessKEDA507::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  // The resource's own tool bar, not the module site's, then the search button.
  TNodRess::WriteTabToolbar(page, service);
  // The level and the tab match what ApplyFormField asks before it calls ToggleSearch, so the
  // button shows just where a press is accepted. Change the two together.
  if (service != kKeda507TabConfig || page.UserLevel < 3) return;
  page.AddHeaderSubmitButton(kPicSearchButton,
                             GetText(config_request_ ? kTextKedaSearchStop : kTextKedaSearchStart),
                             kKeda507ActionSearch);
}

void TNodRessKEDA507::WritePageBody(THTMLBuffer& page, int32_t service) {
  // Once the page showed an ended update's outcome, the outcome goes.
  struct TRendered {
    TKedaFirmwareUpdate& Update;
    // Being a destructor, this runs on every return of the switch, after the body is written.
    // Called at the top instead, PageRendered would come before WriteFirmwareRow.
    ~TRendered() { Update.PageRendered(); }
  } rendered{firmware_};
  switch (service) {
    case kKeda507TabConfig:
      WriteConfigurationTab(page);
      return;
    case kRessServiceIdentity:
      if (page.UserLevel >= 3) {
        TNodRessHalvoBusSite::WritePageBody(page, service);
        WriteFirmwareRow(page);
      } else {
        TNodRess::WritePageBody(page, service);
      }
      return;
    case kHlbSiteStatistics:
      TNodRessHalvoBusSite::WritePageBody(page, service);
      // The table of refused entries is for level 3 and up; a total of 42 shows as "0000000042".
      if (page.UserLevel < 3) return;
      page.BeginTableRightColWide();
      page.WriteSubtitleRowById(kTextKedaGatewaySection);
      // Counted as the module site counts: "---" for none, else ten digits.
      page.WriteLabelNoteRowById(kTextKedaRefusedEntries, refusals_.Total() == 0
                                                              ? std::string("---")
                                                              : IntToZeroFilled(refusals_.Total(), 10));
      page.EndTable();
      return;
    default:
      TNodRessHalvoBusSite::WritePageBody(page, service);
      return;
  }
}

void TNodRessKEDA507::WriteConfigurationTab(THTMLBuffer& page) {
  // The page's current node is this gateway while the controls are written and is put back at the
  // end. A return added in between would have to restore it too.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  page.BeginLabelRow(GetText(kTextKedaComType));
  // The select is named by the child's path, unlike the slot selectors, which use MakeControlName.
  // Without the child the row keeps its label and stays empty.
  if (TNod* com = ChildById(kKeda507ComClass)) {
    page.BeginSelect(1, 0, com->GetPath(), false, "", !page.WritePermission);
    for (uint32_t id : kComClasses)
      page.AddOption(IntToStr(static_cast<int32_t>(id)), ClassLabel(id),
                     static_cast<uint32_t>(com_class_) == id, "");
    page.EndSelect();
  }
  page.EndLabelRow();
  page.BeginLabelRow(GetText(kTextKedaBaseUnit));
  // A reported base unit is plain text while the gateway is connected; otherwise it is a select
  // with base_kind_ as the current choice.
  if (base_kind_reported_ && Connected())
    page.WriteSpanText(KedaBaseUnitName(base_kind_), false, false);
  else
    WriteBaseUnitSelect(page, ChildById(kKeda507MotherKind), base_kind_);
  page.EndLabelRow();
  page.EndTable();
  const int base = base_kind_;
  // Kind 2, and values below 1 or above kKedaBaseKindMax, get no slot table. Kind 1 alone adds
  // slots 8 and 9, and its slot 9 also takes secondary power modules.
  if (base == 1 || (base >= 3 && base <= kKedaBaseKindMax)) {
    page.BeginTableRightColWide();
    page.WriteLabelNoteRowById(kTextKedaInterface, halvobus::KindRow(Kind()).Name);
    if (base == 1) {
      WriteSlotRow(page, kTextKedaExtra2, 8, kExtra2Set);
      WriteSlotRow(page, kTextKedaExtra1, 9, kExtra1Set);
    }
    if (HasPowerSlot(base)) WriteSlotRow(page, kTextKedaPowerSlot, kKedaSlotCount, kPowerSet);
    for (int s = 1; s <= IOSlotCount(); ++s)
      WriteSlotRow(page, kTextKedaIOSlot, static_cast<uint8_t>(s), kIOSet);
    page.EndTable();
  }
  page.CurrentNode = saved;
}

void TNodRessKEDA507::WriteSlotRow(THTMLBuffer& page, uint32_t label, int slot, TKedaCategorySet categories) {
  std::string text = GetText(label);
  // The I/O label is shared by several rows, so the slot number is added to tell them apart.
  if (label == kTextKedaIOSlot) text += IntToStr(slot);
  const TNodRessKEDA* module = SlotModule(slot);
  page.BeginLabelRow(text);
  // The pair (kKeda507FieldSlot, slot) comes back as PostedPageCode and PostedIndex in
  // ApplyFormField. An empty slot is written as type 0.
  WriteKedaTypeSelect(page, MakeControlName(kKeda507FieldSlot, slot),
                      module != nullptr ? module->OwnType() : 0, categories);
  page.EndLabelRow();
}

bool TNodRessKEDA507::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                     std::string_view value) {
  if (page.UserLevel >= 3 && service == kRessServiceIdentity &&
      THTMLBuffer::PostedActionCode(name) == kKeda507ActionUpdate) {
    firmware_.Toggle();
    return true;
  }
  if (page.UserLevel >= 3 && service == kKeda507TabConfig) {
    const int action = THTMLBuffer::PostedActionCode(name);
    if (action == kActionField && page.PostedPageCode == kKeda507FieldSlot) {
      // The clamp keeps the type within one byte: 300 becomes 255 and -5 becomes 0, the value
      // WriteSlotRow uses for an empty slot.
      SetSlotType(page.PostedIndex, std::clamp(StrToInt(value), 0, 255), true);
      return false;
    }
    if (action == kKeda507ActionSearch) {
      ToggleSearch();
      return true;
    }
  }
  return TNodRessHalvoBusSite::ApplyFormField(page, service, name, value);
}
