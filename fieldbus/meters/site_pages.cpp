// The pages of the meter sites: the parameters tab (type and tariff option, chosen while the site has no
// variable; the Euridis bus address and reading frequency; the PME-PMI connection), the variables tab (one
// check box per catalogue entry available for the type and option, select all and unselect all), and for
// the PME-PMI meter the tariff periods tab and the popup of tariff presets.
#include "fieldbus/meters/catalogue.h"
#include "fieldbus/meters/entry_grid.h"
#include "fieldbus/meters/periods.h"
#include "fieldbus/meters/site.h"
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

constexpr int32_t kPicMeterButton = 4525;
// Five columns at the "20%" given in WriteVariables fill the full width; the two values change
// together.
constexpr int kMeterGridColumns = 5;

}  // namespace

// ======== address rows

void TNodPropIEAddressEuridisXXX::WriteAddressEditor(THTMLBuffer& page, bool editable) {
  (void)editable;
  // Shown as notes even on an editable page: offset and count are copies of the catalogue entry
  // made by SetLabelIndex, not settings of the variable.
  page.WriteSubtitleRowById(kTextMeterVariable);
  page.WriteLabelNoteRowById(kTextAddress,
                             ": Offset = " + IntToStr(offset_) + "  Octet = " + IntToStr(count_));
}

void TNodPropIEAddressCptEuridisTIC::WriteAddressEditor(THTMLBuffer& page, bool editable) {
  TNodPropIEAddressEuridisXXX::WriteAddressEditor(page, editable);
  // The label row is left out for entries without one. The stamp row needs both an entry marked as
  // stamped and a stamp already received through SetStamp.
  if (!Label().empty()) page.WriteLabelNoteRowById(kTextLabelRow, ": " + Label());
  if (Stamped() && !Stamp().empty()) page.WriteLabelNoteRowById(kTextStampRow, ": " + Stamp());
}

// ======== meter site

void TNodRessIEEuridisXXX::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::AddPageTabs(page, service);
  // Users below level 3 see only the tabs of the base site. WritePageBody repeats the test,
  // because the service code it receives does not depend on which tabs were drawn.
  if (page.UserLevel < 3) return;
  page.WriteTabById(kTextParameters, this, kMeterServiceParameters, "", 0);
  page.WriteTabById(kTextInstantVariables, this, kMeterServiceInstant, "", 0);
}

void TNodRessIEEuridisXXX::WritePageBody(THTMLBuffer& page, int32_t service) {
  const bool editable = page.WritePermission && IsPageEditable(page);
  // The row writers used below receive a child id but no node, so the page must point at this site
  // while the body is written. The caller's node is restored at the end.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (service == kMeterServiceParameters) {
    if (page.UserLevel >= 3) WriteParameters(page, editable);
  } else if (service == kMeterServiceInstant) {
    if (page.UserLevel >= 3) WriteVariables(page, editable);
  } else {
    TNodRessIESite::WritePageBody(page, service);
  }
  page.CurrentNode = saved;
}

void TNodRessIEEuridisXXX::WriteParameters(THTMLBuffer& page, bool editable) {
  // Type and option are locked once variables exist. Each variable holds offset, count and kind
  // copied from an entry of the current type, and changing the type does not copy them again.
  const bool fixed = HasCatalogueVariables() || !editable;
  const meters::TMeterType& type = meters::MeterType(ekind_);
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextMeter);
  // A PME-PMI meter has a single type, set in its create stage, so there is nothing to choose.
  if (family_ != meters::kFamilyPmePmi) {
    if (fixed) {
      page.WriteLabelNoteRowById(kTextMeterType, GetText(type.Name));
    } else {
      std::string choices;
      // TypeOrder gives the display order, and types of other families are skipped. Each choice is
      // written as number=name followed by a bar, with # before the current one: for type 2 the
      // list may read "1=A|#2=B|".
      for (int t : meters::TypeOrder) {
        if (meters::MeterType(t).Family != family_) continue;
        choices +=
            (t == ekind_ ? "#" : "") + IntToStr(t) + "=" + NoTabs(GetText(meters::MeterType(t).Name)) + "|";
      }
      page.WriteChildChoiceRow(GetText(kTextMeterType), kMeterEKind, choices, 400);
    }
  }
  // Options is a bit mask with bit o for option o. A mask of 5 offers options 0 and 2, and a mask
  // of 0 drops the row altogether.
  if (type.Options != 0) {
    const uint32_t label =
        ekind_ == meters::kTypePmePmi || ekind_ == 15 ? kTextConfiguration : kTextTariffOption;
    if (fixed) {
      page.WriteLabelNoteRowById(static_cast<int32_t>(label), GetText(meters::OptionName(opt_tarif_)));
    } else {
      std::string choices;
      for (int o = 0; o < meters::kOptionCount; ++o)
        if ((type.Options & (1u << o)) != 0)
          choices += (o == opt_tarif_ ? "#" : "") + IntToStr(o) + "=" + GetText(meters::OptionName(o)) + "|";
      page.WriteChildChoiceRow(GetText(label), kMeterOptTarif, choices, 400);
    }
  }
  // The bus rows are written from the base class so that they land in the same table, between the
  // option and its end.
  if (const auto* bus = dynamic_cast<const TNodRessIECptEuridisBUS*>(this)) {
    if (fixed)
      page.WriteLabelNoteRowById(kTextAddress, bus->Address());
    else
      page.WriteChildTextInputRowById(kTextAddress, kMeterAddress, 12);
    // Stays an input while variables exist, unlike the address: a new frequency only moves the
    // next reading and does not touch the entries.
    page.WriteChildTextInputRowById(kTextReadingFrequency, kMeterFrequence, 8);
  }
  if (family_ == meters::kFamilyPmePmi) {
    page.WriteSubtitleRowById(kTextCommunication);
    // The set holds one protocol, which limits the choice to connections of that protocol.
    TSet48 protocols{};
    SetAdd(protocols, kProtocolPmePmi);
    WriteConnexionChoice(GetText(kTextConnection), ChildById(kIESiteConnexion), protocols, ClassTNodConnexion,
                         nullptr, false);
  }
  page.EndTable();
}

void TNodRessIEEuridisXXX::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::WriteTabToolbar(page, service);
  // The two buttons belong to the variables tab alone and to users who may install. Their page
  // codes come back through HandlePageAction, which checks the same right again.
  if (service != kMeterServiceInstant || !PageMayInstall(page)) return;
  page.AddHeaderConfirmButton(kPicMeterButton, GetText(kTextSelectAll), GetText(kTextConfirmSelectAll) + " ?",
                              "", kMeterPageSelectAll, this);
  page.AddHeaderConfirmButton(kPicMeterButton, GetText(kTextUnselectAll),
                              GetText(kTextConfirmUnselectAll) + " ?", "", kMeterPageUnselectAll, this);
}

void TNodRessIEEuridisXXX::WriteVariables(THTMLBuffer& page, bool editable) {
  const meters::TMeterType& type = meters::MeterType(ekind_);
  // The grid asks for each entry's caption, its ticked state and its availability through the
  // three functions. The ticked state is simply whether the variable exists, so no separate
  // selection is stored.
  WriteEntryGrid(
      page, *this, GetText(kTextVariableList) + " : " + GetText(type.Name), type.Entries,
      [this](int i) {
        TNodRessImportExport_* v = CatalogueVariable(i);
        if (v == nullptr) return std::string(meters::CatalogueEntry(ekind_, i)->Description);
        TNod* title = v->ChildById(kRessTitle);
        // An emptied title is refilled with the catalogue description, so drawing the page can
        // change the node.
        if (title != nullptr && GetAsText(*title).empty())
          SetAsText(*title, meters::CatalogueEntry(ekind_, i)->Description);
        return title != nullptr ? GetAsText(*title) : v->GetName();
      },
      [this](int i) { return CatalogueVariable(i) != nullptr; }, kMeterFieldEntry, editable,
      {kMeterGridColumns, "20%"}, [this](int i) { return IsEntryAvailable(i); });
}

bool TNodRessIEEuridisXXX::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                          std::string_view value) {
  // A check box of the variables tab: "0" frees the entry's variable, any other value makes it. The
  // posted name carries the field code and the entry index (PostedPageCode, PostedIndex).
  if (service == kMeterServiceInstant && THTMLBuffer::PostedActionCode(name) == kActionField &&
      page.PostedPageCode == kMeterFieldEntry) {
    // The option must be checked here, because SetCatalogueVariable only verifies that the type
    // has the entry. Unavailable entries are ignored, and returning false lets the next posted
    // check box be handled.
    if (page.UserLevel >= 3 && page.WritePermission && IsEntryAvailable(page.PostedIndex))
      SetCatalogueVariable(page.PostedIndex, value == "0");
    return false;
  }
  return TNodRessIESite::ApplyFormField(page, service, name, value);
}

bool TNodRessIEEuridisXXX::HandlePageAction(THTMLBuffer& page, int32_t service) {
  if (service != kMeterPageSelectAll && service != kMeterPageUnselectAll)
    return TNodRessIESite::HandlePageAction(page, service);
  // Only a posted request of an installer changes the variables (the buttons post it).
  if (page.RequestMethod == kHttpPost && PageMayInstall(page)) {
    if (service == kMeterPageSelectAll) {
      // Entries that already have a variable keep it unchanged, and those not available for the
      // tariff option are passed over.
      for (int32_t i = 0; i < meters::MeterType(ekind_).Entries; ++i)
        if (IsEntryAvailable(i)) SetCatalogueVariable(i, false);
    } else {
      // Finds the last child so that the variables are removed from the end backwards. Properties
      // and pins are children too and are kept by the class test.
      TNod* last = FirstChild();
      while (last != nullptr && last->NextSibling() != nullptr) last = last->NextSibling();
      for (TNod* c = last; c != nullptr;) {
        // Read before Destroy, as c can no longer be used to move on afterwards.
        TNod* previous = c->PrevSibling();
        if (c->IsOfClass(ClassTNodRessImportExport_)) c->Destroy();
        c = previous;
      }
    }
  }
  // Also reached when the request was not allowed, in which case the tab simply shows the
  // unchanged variables. After a redirect, reloading the browser page does not post the action
  // again.
  page.RedirectToNode(this, kMeterServiceInstant, "");
  return true;
}

// ======== PME-PMI meter: tariff periods and presets

void TNodRessIECptPmePmi::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIECptEuridisTIC::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextStoredVariables, this, kMeterServiceStored, "", 0);
}

void TNodRessIECptPmePmi::WritePageBody(THTMLBuffer& page, int32_t service) {
  const bool editable = page.WritePermission && IsPageEditable(page);
  // Only the two codes specific to this meter are drawn here, the periods tab and the presets
  // popup; the parent handles the rest, including the parameters.
  if (service == kMeterServiceStored) {
    if (page.UserLevel >= 3) WritePeriods(page, editable);
  } else if (service == kMeterPagePresets) {
    if (page.UserLevel >= 3) WritePresets(page);
  } else {
    TNodRessIECptEuridisTIC::WritePageBody(page, service);
  }
}

void TNodRessIECptPmePmi::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessIECptEuridisTIC::WriteTabToolbar(page, service);
  // The popup of 600 by 300 asks this same node for kMeterPagePresets, which WritePageBody answers
  // with WritePresets.
  if (service == kMeterServiceStored && PageMayInstall(page))
    page.AddHeaderButton(kPicMeterButton, GetText(kTextPeriodHelp),
                         page.BuildPopupScript(this, kMeterPagePresets, "", "PmePmiTariff", 600, 300, true));
}

void TNodRessIECptPmePmi::WritePeriods(THTMLBuffer& page, bool editable) {
  page.BeginTable(23, 0, 800, "");
  page.Write("<tr><td colspan=\"4\"><b>");
  page.WriteEscaped(GetText(kTextPeriods));
  page.Write("</b></td></tr>");
  for (int32_t n = 1; n <= kPeriodLast; ++n) {
    // Four periods per row: 1, 5 and 9 open a row, 4, 8 and 12 close it. The count of periods has
    // to stay a multiple of 4 for the last row to be closed.
    if ((n - 1) % 4 == 0) page.Write("<tr>");
    page.Write("<td style=\"width:200px\">");
    TNodRessPTarifaire* p = PeriodResource(n);
    // The period names are consecutive texts, with period 1 at kTextPeriodName0 itself.
    const std::string name = GetText(kTextPeriodName0 + static_cast<uint32_t>(n) - 1);
    std::string caption = name;
    if (p != nullptr) {
      TNod* title = p->ChildById(kRessTitle);
      if (title != nullptr && GetAsText(*title).empty()) SetAsText(*title, name);
      if (title != nullptr) caption = GetAsText(*title);
    }
    // The field code and period number in the control name return as PostedPageCode and
    // PostedIndex, which ApplyFormField passes to SetPeriodResource.
    page.WriteCheckBox(MakeControlName(kMeterFieldPeriod, n), caption, p != nullptr, editable);
    page.Write("</td>");
    if (n % 4 == 0) page.Write("</tr>");
  }
  page.EndTable();
}

void TNodRessIECptPmePmi::WritePresets(THTMLBuffer& page) {
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextChooseTariff);
  page.BeginLabelRow(GetText(kTextTariffOption));
  page.BeginSelect(1, 400, MakeControlName(kMeterFieldPreset, 0), true, "", !page.WritePermission);
  // Selected at first with an empty value, which ApplyFormField ignores, so opening the popup
  // applies nothing. Preset 0 also has an empty caption, but its value "0" is applied and removes
  // every period.
  page.AddOption("", "", true, "");
  for (int v = 0; v <= 6; ++v)
    page.AddOption(IntToStr(v), v == 0 ? std::string() : GetText(kTextPreset0 + static_cast<uint32_t>(v)),
                   false, "");
  page.EndSelect();
  page.EndLabelRow();
  page.EndTable();
}

bool TNodRessIECptPmePmi::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                         std::string_view value) {
  const int32_t code = page.PostedPageCode;
  if (THTMLBuffer::PostedActionCode(name) == kActionField &&
      (code == kMeterFieldPeriod || code == kMeterFieldPreset)) {
    // Own fields stop here even when refused, so they do not reach the parent's handler.
    if (page.UserLevel < 3 || !page.WritePermission) return false;
    // A period check box: the next field follows.
    if (service == kMeterServiceStored && code == kMeterFieldPeriod)
      SetPeriodResource(page.PostedIndex, value == "0");
    if (service == kMeterPagePresets && code == kMeterFieldPreset && !value.empty()) {
      // ApplyPreset ignores numbers outside 0 to 6.
      ApplyPreset(StrToInt(value));
      // The choice was made in the popup, so the page that opened it is reloaded to show the new
      // check boxes. Returning true, unlike the period boxes, ends the handling of the form.
      page.AddScriptText(0, "ZEL.H.reload(parent);");
      return true;
    }
    return false;
  }
  return TNodRessIECptEuridisTIC::ApplyFormField(page, service, name, value);
}

bool TNodRessIECptPmePmi::HandlePageAction(THTMLBuffer& page, int32_t service) {
  return TNodRessIECptEuridisTIC::HandlePageAction(page, service);
}
