// The pages of the data logger's site and devices: the site's status and parameters (interval, connection,
// password kept as its digest: the field is blank and a blank post keeps it), the device's status, its
// parameter table with the values to write, and its settings.
#include "fieldbus/sma/sma.h"
#include "fieldbus/sma/texts.h"
#include "kernel/conversions.h"
#include "kernel/fields.h"
#include "kernel/texts.h"
#include "kit/emit.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "nodes/values.h"
#include "resources/pins.h"
#include "resources/points/ie_points.h"
#include "resources/points/import_export.h"
#include "resources/resource_pages.h"

namespace {

constexpr int32_t kPicSmaButton = 4525;
// Used both as page code and as index in the password field's control name. ApplyFormField
// recognises the posted field by the same pair, so the writing and the reading side must change
// together.
constexpr int32_t kSmaPasswordControl = 1;

}  // namespace

// ======== address rows

void TNodPropIEAddressSMA::WriteAddressEditor(THTMLBuffer& page, bool editable) {
  (void)editable;
  // The original label is shown as a note, not as an input, so the page looks the same whether or
  // not it is editable.
  page.WriteSubtitleRowById(kTextSmaOriginalLabel);
  page.WriteLabelNoteRowById(kTextSmaLabel, LibOri);
}

// ======== site

void TNodRessIESiteSMA::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::WriteTabToolbar(page, service);
  if (PageMayEdit(page))
    page.AddHeaderSubmitButton(kPicSmaButton, GetText(kTextSmaBuildDevices), kSmaSiteBuildDevices);
}

bool TNodRessIESiteSMA::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                       std::string_view value) {
  // The base class sees each field first; what it handles does not reach the actions below.
  if (TNodRessIESite::ApplyFormField(page, service, name, value)) return true;
  switch (THTMLBuffer::PostedActionCode(name)) {
    case kActionField:
      // The password field: a blank field keeps the password; only an installer changes it.
      if (page.PostedPageCode == kSmaPasswordControl && page.PostedIndex == kSmaPasswordControl &&
          !value.empty() && PageMayInstall(page))
        SetPassword(value);
      // False even after the password was stored; of the actions here, the two buttons alone
      // report their post as handled.
      return false;
    case kSmaSiteBuildDevices:
      AskDeviceList();
      return true;
    case kSmaSiteClearPassword:
      // A blank field means keep, so clearing needs this action of its own. Without the right to
      // install the post counts as handled but changes nothing.
      if (PageMayInstall(page)) SetPassword("");
      return true;
    default:
      return false;
  }
}

void TNodRessIESiteSMA::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextSmaParameters, this, kSmaServiceParameters, "", 0);
}

void TNodRessIESiteSMA::WritePageBody(THTMLBuffer& page, int32_t service) {
  if (service != kSmaServiceParameters) {
    TNodRessIESite::WritePageBody(page, service);
    return;
  }
  // The level is tested again although AddPageTabs hides the tab, because the service can be
  // requested without going through the tab.
  if (page.UserLevel < 3) return;
  const bool editable = PageMayInstall(page);
  // The input rows below are given child ids without a node, so CurrentNode points to this site
  // while they are written. It must be put back before returning, since the rest of the page uses
  // the same buffer.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  page.WriteChildTextInputRowById(kTextSmaRefresh, kSmaSiteRefresh, 10);
  TSet48 protocols{};
  SetAdd(protocols, kProtocolHttpCustomer);
  WriteConnexionChoice(GetText(kTextSmaConnexion), ChildById(kIESiteConnexion), protocols, ClassTNodConnexion,
                       nullptr, false);
  page.BeginLabelRow(GetText(kTextSmaPassword));
  page.WriteReadOnlyInput(16, true, !editable, "", MakeControlName(kSmaPasswordControl, kSmaPasswordControl),
                          "");
  page.WriteSpanText(" " + GetText(kTextSmaKeepBlank), false, true);
  if (editable) page.WriteSubmitButton(kSmaSiteClearPassword, GetText(kTextSmaClearPassword));
  page.EndLabelRow();
  page.EndTable();
  page.CurrentNode = saved;
}

// ======== device

void TNodRessSMA_Device::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  TNodRess::WriteTabToolbar(page, service);
  if (!PageMayEdit(page)) return;
  page.AddHeaderSubmitButton(kPicSmaButton, GetText(kTextSmaBuildChannels), kSmaDevBuild);
  // Reading and writing act on the parameter table, so their buttons appear on that tab alone.
  if (service != kSmaServiceDevice) return;
  page.AddHeaderSubmitButton(kPicSmaButton, GetText(kTextSmaReadParameters), kSmaDevRead);
  // Both captions post the same action, kSmaDevWrite: whether a click starts or cancels a write
  // depends on the device's state when the post arrives, not on the caption.
  page.AddHeaderSubmitButton(
      kPicSmaButton, GetText(WriteQueued() && state_ == 2 ? kTextSmaCancelWrite : kTextSmaWriteParameters),
      kSmaDevWrite);
}

void TNodRessSMA_Device::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  page.WriteTabById(kTextSmaDevice, this, kSmaServiceDevice, "", 0);
  if (page.UserLevel >= 3) page.WriteTabById(kTextSmaParameters, this, kSmaServiceParameters, "", 0);
}

void TNodRessSMA_Device::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  if (service == kSmaServiceParameters) {
    // Below level 3 the body stays empty, in line with the tab that AddPageTabs leaves out.
    if (page.UserLevel >= 3) {
      page.BeginTableRightColWide();
      page.WriteChildTextInputRowById(kTextSmaDeviceRefresh, kSmaDevRefresh, 10);
      page.WriteChildTextInputRowById(kTextSmaNumber, kSmaDevKey, 31);
      page.EndTable();
    }
  } else if (service == kSmaServiceDevice) {
    WriteParameterTable(page);
  } else {
    page.BeginTableRightColWide();
    page.WriteLabelNoteRowById(kTextSmaStatus, GetStatusText());
    page.WriteHrRow();
    page.EndTable();
  }
  page.CurrentNode = saved;
}

// Writes one row for each child of the parameter folder that has an SMA address. A row has six
// cells, or eight when the page is editable, and each path through the loop must write exactly
// that many to stay under the headings.
void TNodRessSMA_Device::WriteParameterTable(THTMLBuffer& page) {
  page.BeginTable(0, 0, 0, "");
  page.WriteSubtitleRowById(kTextSmaDeviceParameters);
  page.EndTable();
  TNod* folder = ParamFolder();
  // Without a folder the page ends after the title; the heading row is not written either.
  if (folder == nullptr) return;
  // While an exchange runs the page reloads itself, so values read meanwhile show up without a
  // click.
  if (busy_) page.RefreshPeriod = 4;
  const bool editable = PageMayEdit(page);
  page.BeginTable(0, 1, 0, "");
  page.BeginRow(0, 0);
  page.WriteEmptyCell();
  for (uint32_t id : {kTextSmaLabel, kTextSmaMinimum, kTextSmaMaximum, kTextSmaValueRead})
    page.WriteHeaderCellById(static_cast<int32_t>(id));
  if (editable) {
    page.WriteHeaderCellById(kTextSmaState);
    page.WriteHeaderCellById(kTextSmaValueToWrite);
  }
  page.WriteHeaderCellById(kTextSmaUnit);
  page.Write("</tr>");
  for (TNod* c = folder->FirstChild(); c != nullptr; c = c->NextSibling()) {
    auto* v = dynamic_cast<TNodRessImportExport_*>(c);
    auto* address = v != nullptr ? dynamic_cast<TNodPropIEAddressSMA*>(v->AddressProp()) : nullptr;
    if (address == nullptr) continue;
    // Taken once, so that the cell, the state and the highlighting of a row all judge the same
    // text.
    const std::string read = v->GetImportedValueText();
    page.BeginRow(0, 0);
    page.Write("<td style=\"background-color:#D0D0D0\">");
    page.WriteNodeLink(v, kPageDefault, 0, 0, "", v->GetName(), "");
    page.Write("</td>");
    page.WriteTextCell(v->GetLabel(), false);
    page.WriteTextCell(address->Minimum, false);
    page.WriteTextCell(address->Maximum, false);
    page.WriteTextCell(read, false);
    if (editable) {
      // The first match wins: a write under way, then a queued read, then nothing left to do. With
      // "5" to write, "3" read and neither of the first two true, the row stays pending.
      uint32_t state = kTextSmaPending;
      if (IsLinkUp() && v->Synchro())
        state = kTextSmaWriteParameters;
      else if (ReadQueued())
        state = kTextSmaReadParameters;
      else if (address->ValueToWrite.empty() || address->ValueToWrite == read)
        state = kTextSmaOk;
      page.WriteTextCell(GetText(state), false);
      auto* in = dynamic_cast<TNodPropIOIn*>(v->ChildById(kIEInLink));
      // Compares texts, not numbers: "5" and "5.0" count as different and colour the field.
      const bool differs = address->ValueToWrite != read;
      const std::string style = differs ? "background-color:#FFFF00" : "";
      // The digits after the first three characters of the name identify the row in the post: a
      // name ending in 012 after its prefix gives 12. The name must have at least three
      // characters, or substr throws.
      const int32_t index = StrToInt(v->GetName().substr(3));
      // A value can be entered when no link feeds the node, it works in both directions and no
      // write is under way. Otherwise the cell shows the export value, or stays empty for a node
      // without an input link.
      if ((in == nullptr || !in->IsLinked()) && v->Kind() == kIEBoth && !v->Synchro()) {
        page.Write("<td>");
        // Plain text during an exchange, so the value cannot be edited while the page keeps
        // reloading.
        if (busy_) {
          page.WriteEscaped(address->ValueToWrite);
        } else if (!address->Option.empty()) {
          page.BeginSelect(1, 0, MakeControlName(kSmaServiceDevice, index), false, style, false);
          // Takes one option per pass: "On|Off" gives "On", then "Off". Without a further bar,
          // substr takes the whole rest and the loop ends; a bar at the very end adds no empty
          // option.
          for (std::string_view rest = address->Option; !rest.empty();) {
            const size_t bar = rest.find('|');
            const std::string option(rest.substr(0, bar));
            page.AddOption(option, option, option == address->ValueToWrite, "");
            rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
          }
          page.EndSelect();
        } else {
          page.WriteReadOnlyInput(20, false, false, "", MakeControlName(kSmaServiceDevice, index),
                                  address->ValueToWrite);
        }
        page.Write("</td>");
      } else if (in != nullptr) {
        page.WriteTextCell(v->GetExportValueText(), false);
      } else {
        page.WriteEmptyCell();
      }
    }
    // Only nodes of the real-number class are asked for a unit; the others get an empty cell,
    // which keeps the columns aligned.
    TNod* unit = v->IsOfClass(ClassTNodRessIEReal) ? v->ChildById(kIEAnaUnit) : nullptr;
    page.WriteTextCell(unit != nullptr ? GetAsText(*unit) : std::string(), false);
    page.Write("</tr>");
  }
  page.EndTable();
}
