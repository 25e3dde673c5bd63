// The pages of the Euridis bus site: the parameters tab (kind and address, fixed once the site has
// variables, with the warning when the address's device code does not fit the kind; the reading frequency;
// the Euridis connection), the variables tab (one check box per entry of the kind, select all and unselect
// all) and the address rows of a variable.
#include "fieldbus/meters/catalogue.h"
#include "fieldbus/meters/entry_grid.h"
#include "fieldbus/meters/euridis/frames.h"
#include "fieldbus/meters/euridis/site.h"
#include "fieldbus/meters/link_texts.h"
#include "fieldbus/meters/texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "nodes/values.h"
#include "resources/points/import_export.h"
#include "resources/resource_pages.h"

namespace {

// Both header buttons of the variables tab use the first picture; the second one goes with the
// address warning of the parameters tab.
constexpr int32_t kPicEuridisButton = 4525;
constexpr int32_t kPicEuridisWarning = 8464;

}  // namespace

// Shows the entry read-only whatever `editable` says, because an entry is chosen by its check box
// on the site's variables tab. With no description there is nothing to show, so no row is written.
// An entry at offset 12 with 3 bytes reads as its description, the offset label and 12, then the
// octet label and 3.
void TNodPropIEAddressEuridisBUS::WriteAddressEditor(THTMLBuffer& page, bool editable) {
  (void)editable;
  if (description_.empty()) return;
  page.WriteLabelNoteRowById(kTextAddress, description_ + " " + GetText(kTextEuridisOffsetRow) +
                                               IntToStr(offset_) + " " + GetText(kTextEuridisOctetRow) +
                                               IntToStr(octet_));
}

void TNodRessIESiteEuridisBUS::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::AddPageTabs(page, service);
  // WritePageBody tests the same level again, since leaving a tab out does not by itself stop its
  // page code from being requested.
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextParameters, this, kEuridisServiceParameters, "", 0);
  page.WriteTabById(kTextEuridisVariables, this, kEuridisServiceVariables, "", 0);
}

void TNodRessIESiteEuridisBUS::WritePageBody(THTMLBuffer& page, int32_t service) {
  const bool editable = page.WritePermission && IsPageEditable(page);
  // The site stands in as the current node while the body is written. Every branch must reach the
  // restore at the end: an early return would leave the caller working on this site.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (service == kEuridisServiceParameters) {
    if (page.UserLevel >= 3) WriteParameters(page, editable);
  } else if (service == kEuridisServiceVariables) {
    if (page.UserLevel >= 3) WriteVariables(page, editable);
  } else {
    TNodRessIESite::WritePageBody(page, service);
  }
  page.CurrentNode = saved;
}

void TNodRessIESiteEuridisBUS::WriteParameters(THTMLBuffer& page, bool editable) {
  // A variable's offset and count come from the entry list of the kind, so changing the kind under
  // existing variables would leave them describing another meter's data.
  const bool fixed = HasVariables() || !editable;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextCommunication);
  const uint32_t kind_name = meters::MeterType(kEuridisFirstType + ekind_).Name;
  if (fixed) {
    page.WriteLabelNoteRowById(kTextMeterType, GetText(kind_name));
  } else {
    // Builds one "number=name|" item for each kind, with "#" before the current one: kind 1 gives
    // "0=...|#1=...|2=...|" and so on. Kind k is catalogue type 6 + k, so 2 names type 8.
    std::string choices;
    for (int k = 0; k <= kEuridisKindLast; ++k)
      choices += (k == ekind_ ? "#" : "") + IntToStr(k) + "=" +
                 NoTabs(GetText(meters::MeterType(kEuridisFirstType + k).Name)) + "|";
    page.WriteChildChoiceRow(GetText(kTextMeterType), kEuridisEKind, choices, 400);
  }
  // An empty address skips the check, so a site not yet set up shows no warning. The warning only
  // informs: nothing here refuses the address.
  if (!address_.empty() && euridis::AddressInconsistent(address_, ekind_)) {
    page.BeginLabelRow("");
    page.WriteLibImage(kPicEuridisWarning, "");
    page.WriteSpanTextById(kTextEuridisInconsistent, true, false);
    page.EndLabelRow();
  }
  if (fixed)
    page.WriteLabelNoteRowById(kTextAddress, address_);
  else
    page.WriteChildTextInputRowById(kTextAddress, kEuridisAddress, 14);
  // The frequency and the connection are written alike whatever `fixed` is; neither affects which
  // entries the variables stand for.
  page.WriteChildTextInputRowById(kTextReadingFrequency, kEuridisFrequence, 8);
  TSet48 protocols{};
  SetAdd(protocols, kProtocolEuridis);
  WriteConnexionChoice(GetText(kTextEuridisConnection), ChildById(kIESiteConnexion), protocols,
                       ClassTNodConnexion, nullptr, false);
  page.EndTable();
}

void TNodRessIESiteEuridisBUS::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::WriteTabToolbar(page, service);
  // The buttons need the installer's right, which HandlePageAction tests again when their request
  // arrives.
  if (service != kEuridisServiceVariables || !PageMayInstall(page)) return;
  page.AddHeaderConfirmButton(kPicEuridisButton, GetText(kTextSelectAll),
                              GetText(kTextConfirmSelectAll) + " ?", "", kEuridisPageSelectAll, this);
  page.AddHeaderConfirmButton(kPicEuridisButton, GetText(kTextUnselectAll),
                              GetText(kTextConfirmUnselectAll) + " ?", "", kEuridisPageUnselectAll, this);
}

void TNodRessIESiteEuridisBUS::WriteVariables(THTMLBuffer& page, bool editable) {
  const int type = kEuridisFirstType + ekind_;
  // The grid calls back with an entry index: the first function gives the label, empty where the
  // catalogue has no entry, and the second tells whether the variable exists. Passing
  // kEuridisFieldEntry lets ApplyFormField recognise the posted boxes.
  WriteEntryGrid(
      page, *this, GetText(kTextVariableList) + " : " + GetText(meters::MeterType(type).Name), EntryCount(),
      [type](int i) {
        const meters::TCatalogueEntry* e = meters::CatalogueEntry(type, i);
        return std::string(e != nullptr ? e->Description : "");
      },
      [this](int i) { return EntryVariable(i) != nullptr; }, kEuridisFieldEntry, editable);
}

bool TNodRessIESiteEuridisBUS::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                              std::string_view value) {
  // A check box of the variables tab: "1" makes the entry's variable, "0" frees it; the next field follows.
  if (service == kEuridisServiceVariables && THTMLBuffer::PostedActionCode(name) == kActionField &&
      page.PostedPageCode == kEuridisFieldEntry) {
    // A value other than "0" or "1", or a user without the level or the permission, changes
    // nothing, but the field still counts as handled and does not reach the base class.
    if (page.UserLevel >= 3 && page.WritePermission && (value == "0" || value == "1"))
      SetEntryVariable(page.PostedIndex, value == "0");
    return false;
  }
  return TNodRessIESite::ApplyFormField(page, service, name, value);
}

bool TNodRessIESiteEuridisBUS::HandlePageAction(THTMLBuffer& page, int32_t service) {
  if (service != kEuridisPageSelectAll && service != kEuridisPageUnselectAll)
    return TNodRessIESite::HandlePageAction(page, service);
  // Only a posted request of an installer changes the variables (the buttons post it).
  if (page.RequestMethod == kHttpPost && PageMayInstall(page)) {
    if (service == kEuridisPageSelectAll) {
      // Entries that already have a variable keep it, since SetEntryVariable only makes the absent
      // ones.
      for (int32_t i = 0; i < EntryCount(); ++i) SetEntryVariable(i, false);
    } else {
      FreeImportExportVariables(*this);
    }
  }
  // Both codes lead back to the variables tab, even when the request was refused and nothing
  // changed.
  page.RedirectToNode(this, kEuridisServiceVariables, "");
  return true;
}
