/*
 * Lets a user choose which catalogue entries of a meter are read and keeps one import variable for
 * each. A ticked entry becomes a child named after its index, whose address holds a copy of the
 * entry's group and field; the link reads these when it asks the module. The site's meter kind
 * decides which catalogue an index refers to, so it has to be set before variables are made. The
 * pages, the posted check boxes and the select-all action all go through the same making routine.
 */
#include "fieldbus/meters/tic_client/site.h"

#include "fieldbus/meters/entry_grid.h"
#include "fieldbus/meters/link_texts.h"
#include "fieldbus/meters/texts.h"
#include "fieldbus/meters/tic_client/frames.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "nodes/values.h"
#include "resources/points/ie_points.h"
#include "resources/points/import_export.h"
#include "resources/resource_pages.h"

ORVO_NOD_CLASS_DEFINE(TNodPropIEAddressEuridisTeleInfo, TNodPropIEAddress,
                      NodInfo(kKindString, 23, kIconRess, 0));
ORVO_NOD_CLASS_DEFINE(TNodRessIESiteEuridisTeleInfo, TNodRessIESite,
                      NodInfo(kKindBoolean, kClassIdTicClientSite, kIconRess, kTextTicClientSite));

namespace {

// The name is the only tie between a catalogue entry and its variable: entry 0 is "CPT0". Another
// pattern would make existing variables look unticked.
std::string TicClientVariableName(int32_t index) {
  return "CPT" + IntToStr(index);
}

// The search starts with the given node itself and returns null when no site stands above it.
TNodRessIESiteEuridisTeleInfo* TicClientSiteAbove(TNod* node) {
  for (TNod* n = node; n != nullptr; n = n->Parent())
    if (n->IsOfClass(ClassTNodRessIESiteEuridisTeleInfo))
      return static_cast<TNodRessIESiteEuridisTeleInfo*>(n);
  return nullptr;
}

}  // namespace

// ======== address

std::string TNodPropIEAddressEuridisTeleInfo::GetAddressText() {
  // Only the index is given as text; group, field and description are derived again from it when
  // the text is set.
  return IntToStr(index_);
}

void TNodPropIEAddressEuridisTeleInfo::SetAddressText(std::string_view text) {
  SetEntryIndex(StrToInt(text));
}

// Group, field and description are copies taken for the site's kind at this moment, and a later
// change of kind does not renew them. Without a site above, kind 0 serves. Its 33 entries make 32
// the last index, so 40 becomes 32, which is group 9, field 3.
void TNodPropIEAddressEuridisTeleInfo::SetEntryIndex(int32_t index) {
  TNodRessIESiteEuridisTeleInfo* site = TicClientSiteAbove(Parent());
  const int kind = site != nullptr ? site->EKind() : 0;
  const int last = ticclient::EntryCount(kind) - 1;
  index_ = index < 0 ? 0 : index > last ? last : index;
  const ticclient::TEntry* e = ticclient::Entry(kind, index_);
  if (e == nullptr) return;
  group_ = e->Group;
  field_ = e->Field;
  description_ = e->Description;
}

void TNodPropIEAddressEuridisTeleInfo::WriteAddressEditor(THTMLBuffer& page, bool editable) {
  (void)editable;
  // The description stays empty until an index has been set, and then there is nothing to show.
  if (description_.empty()) return;
  page.WriteLabelNoteRowById(kTextAddress, description_ + " " + GetText(kTextTicClientGroupRow) +
                                               IntToStr(group_) + " " + GetText(kTextTicClientFieldRow) +
                                               IntToStr(field_));
}

// ======== site

void TNodRessIESiteEuridisTeleInfo::HandleStage(uint8_t stage) {
  TNodRessIESite::HandleStage(stage);
  // Declared once, at creation, after the base class has handled the stage. The value itself lives
  // in ekind_ and passes through GetChildValue and SetChildValue.
  if (stage == kNodStageCreate) DeclareProperty(kTicClientEKind, ClassTNodPropVirtualSmall, kNodDeclared, 0);
}

std::string TNodRessIESiteEuridisTeleInfo::GetChildName(int32_t id) const {
  return id == kTicClientEKind ? "EKind" : TNodRessIESite::GetChildName(id);
}

bool TNodRessIESiteEuridisTeleInfo::GetChildValue(int32_t id, TZODValue& value) {
  if (id != kTicClientEKind) return TNodRessIESite::GetChildValue(id, value);
  ValueFromSmall(value, static_cast<int8_t>(ekind_));
  return true;
}

bool TNodRessIESiteEuridisTeleInfo::SetChildValue(int32_t id, const TZODValue& value) {
  if (id != kTicClientEKind) return TNodRessIESite::SetChildValue(id, value);
  // The bounds keep ekind_ on a row of the catalogue, which the grid and the variable making rely
  // on.
  StoreChildLongClamped(*this, id, value, ekind_, 0, ticclient::kKindLast);
  return true;
}

void TNodRessIESiteEuridisTeleInfo::GetKindRecord(TKindRecord& record) {
  TNodRessIESite::GetKindRecord(record);
  // Set after the base class has filled the record, so that this category is the one that remains.
  record.CategoryText = kTextSmartMeter;
}

// The link and SetEntryVariable cast a variable's address to this class; with another class the
// link would ask for group 0 and read the whole answer.
const TNodClass& TNodRessIESiteEuridisTeleInfo::GetAddressClass() const {
  return ClassTNodPropIEAddressEuridisTeleInfo;
}

TNodRessImportExport_* TNodRessIESiteEuridisTeleInfo::EntryVariable(int32_t index) const {
  return dynamic_cast<TNodRessImportExport_*>(FindChildByName(TicClientVariableName(index)));
}

void TNodRessIESiteEuridisTeleInfo::SetEntryVariable(int32_t index, bool remove) {
  TNodRessImportExport_* v = EntryVariable(index);
  // Removal looks only at the name and needs no catalogue entry, so it also works for an index the
  // present kind does not have.
  if (remove) {
    if (v != nullptr) v->Destroy();
    return;
  }
  const ticclient::TEntry* e = ticclient::Entry(ekind_, index);
  // An existing variable is left as it is, so ticking again or selecting all does not reset its
  // settings.
  if (v != nullptr || e == nullptr) return;
  const TNodClass& cls = e->Kind == ticclient::kEntryText ? ClassTNodRessIEString : ClassTNodRessIEReal;
  auto* made =
      dynamic_cast<TNodRessImportExport_*>(FindOrCreateChild(&cls, TicClientVariableName(index), true));
  if (made == nullptr) return;
  // The variable must already be a child of the site here, because SetEntryIndex climbs to the
  // site to learn the kind.
  if (auto* address = dynamic_cast<TNodPropIEAddressEuridisTeleInfo*>(made->AddressProp()))
    address->SetEntryIndex(index);
  SetChildLong(*made, kIEKind, kIEImportOnly);
  if (TNod* title = made->ChildById(kRessTitle)) SetAsText(*title, e->Description);
}

// ======== pages

void TNodRessIESiteEuridisTeleInfo::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::AddPageTabs(page, service);
  // The same level is asked for again in WritePageBody, where the service code alone decides what
  // is drawn.
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextParameters, this, kTicClientServiceParameters, "", 0);
  page.WriteTabById(kTextEuridisVariables, this, kTicClientServiceVariables, "", 0);
}

void TNodRessIESiteEuridisTeleInfo::WritePageBody(THTMLBuffer& page, int32_t service) {
  const bool editable = page.WritePermission && IsPageEditable(page);
  if (service != kTicClientServiceParameters && service != kTicClientServiceVariables) {
    TNodRessIESite::WritePageBody(page, service);
    return;
  }
  if (page.UserLevel < 3) return;
  // The page's current node is switched for the rows below and put back at the end. The early
  // returns stand above this line, so they leave it unchanged.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (service == kTicClientServiceParameters) {
    page.BeginTableRightColWide();
    page.WriteSubtitleRowById(kTextCommunication);
    // The kind is shown as plain text once variables exist, because their addresses hold group and
    // field numbers of the present kind.
    if (HasImportExportVariables(*this) || !editable) {
      page.WriteLabelNoteRowById(kTextMeterType, GetText(ticclient::KindName(ekind_)));
    } else {
      // Choices are joined as "value=name|" with "#" before the current one: kind 1 gives
      // "0=...|#1=...|2=...|" and so on.
      std::string choices;
      for (int k = 0; k <= ticclient::kKindLast; ++k)
        choices +=
            (k == ekind_ ? "#" : "") + IntToStr(k) + "=" + NoTabs(GetText(ticclient::KindName(k))) + "|";
      page.WriteChildChoiceRow(GetText(kTextMeterType), kTicClientEKind, choices, 400);
    }
    // Only connections of the tele-information client protocol are offered, the one this file's
    // site is served by.
    TSet48 protocols{};
    SetAdd(protocols, kProtocolTeleInfoClient);
    WriteConnexionChoice(GetText(kTextConnection), ChildById(kIESiteConnexion), protocols, ClassTNodConnexion,
                         nullptr, false);
    page.EndTable();
  } else {
    // The kind is copied so that the entry count and the descriptions come from one table. Entry()
    // is used without a null test, which holds while the grid asks only for indexes below that
    // count.
    const int kind = ekind_;
    WriteEntryGrid(
        page, *this, GetText(kTextVariableList) + " : " + GetText(ticclient::KindName(kind)),
        ticclient::EntryCount(kind),
        [kind](int i) { return std::string(ticclient::Entry(kind, i)->Description); },
        [this](int i) { return EntryVariable(i) != nullptr; }, kTicClientFieldEntry, editable);
  }
  page.CurrentNode = saved;
}

void TNodRessIESiteEuridisTeleInfo::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::WriteTabToolbar(page, service);
  if (service != kTicClientServiceVariables || !PageMayInstall(page)) return;
  // The two buttons come back as service codes 25 and 26, which HandlePageAction tells apart.
  page.AddHeaderConfirmButton(4525, GetText(kTextSelectAll), GetText(kTextConfirmSelectAll) + " ?", "",
                              kTicClientPageSelectAll, this);
  page.AddHeaderConfirmButton(4525, GetText(kTextUnselectAll), GetText(kTextConfirmUnselectAll) + " ?", "",
                              kTicClientPageUnselectAll, this);
}

bool TNodRessIESiteEuridisTeleInfo::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                                   std::string_view value) {
  // A check box of the variables tab: "1" makes the entry's variable, "0" frees it; the next field follows.
  if (service == kTicClientServiceVariables && THTMLBuffer::PostedActionCode(name) == kActionField &&
      page.PostedPageCode == kTicClientFieldEntry) {
    // The posted index is the catalogue index. A value other than "0" or "1", or a user without
    // the level or permission, changes nothing, yet the field still counts as handled here.
    if (page.UserLevel >= 3 && page.WritePermission && (value == "0" || value == "1"))
      SetEntryVariable(page.PostedIndex, value == "0");
    return false;
  }
  return TNodRessIESite::ApplyFormField(page, service, name, value);
}

bool TNodRessIESiteEuridisTeleInfo::HandlePageAction(THTMLBuffer& page, int32_t service) {
  if (service != kTicClientPageSelectAll && service != kTicClientPageUnselectAll)
    return TNodRessIESite::HandlePageAction(page, service);
  // Variables change only on a POST with the install permission; any other request just leads back
  // to the variables tab.
  if (page.RequestMethod == kHttpPost && PageMayInstall(page)) {
    if (service == kTicClientPageSelectAll) {
      // Entries that already have a variable are skipped inside SetEntryVariable, so only the
      // missing ones are made.
      for (int32_t i = 0; i < ticclient::EntryCount(ekind_); ++i) SetEntryVariable(i, false);
    } else {
      FreeImportExportVariables(*this);
    }
  }
  // Answering with a redirect means that reloading the resulting page does not repeat the action.
  page.RedirectToNode(this, kTicClientServiceVariables, "");
  return true;
}
