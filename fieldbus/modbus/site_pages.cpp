// The pages of the Modbus sites and ranges: the site's parameters (slave address, connection, wake-up), the
// range's parameters (kind, format, address, count, delays), its memory table and its management tab.
#include "fieldbus/modbus/points.h"
#include "fieldbus/modbus/site.h"
#include "fieldbus/modbus/texts.h"
#include "kernel/conversions.h"
#include "kernel/texts.h"
#include "kit/page_buffer.h"
#include "kit/page_kit.h"
#include "net/core/connection.h"
#include "net/core/protocols.h"
#include "net/pages/choice_rows.h"
#include "nodes/aliases.h"
#include "resources/points/import_export.h"
#include "resources/registry.h"
#include "resources/resource_pages.h"

namespace {

// "#2=Mot interne [R/W=3/6]|..." in the order the family list shows them.
std::string KindChoices(uint8_t current, bool with_wake_up_kinds) {
  // The order is that of the list shown, not numeric: 12 and 13 follow 2 and 3 because all four
  // are word kinds. Each kind from 0 to 13 stands here once; one left out could neither be chosen
  // nor be marked as current.
  static constexpr uint8_t kOrder[] = {0, 1, 2, 3, 12, 13, 4, 5, 6, 7, 8, 9, 10, 11};
  std::string text;
  for (uint8_t kind : kOrder) {
    // Kinds 10 and 11 are offered only when the site has its wake-up on, but a range already set
    // to one of them keeps its entry. With current kind 11 and wake-up off, 10 is skipped and 11
    // stays, so the list still has a marked choice.
    if ((kind == 10 || kind == 11) && !with_wake_up_kinds && kind != current) continue;
    // "#" marks the current entry, and every entry ends with "|", the last one included.
    text += (kind == current ? "#" : "") + IntToStr(kind) + "=" + ModbusKindLabel(kind) + "|";
  }
  return text;
}

std::string FormatChoices(uint8_t current) {
  std::string text;
  for (uint8_t f = 0; f < 4; ++f)
    text += (f == current ? "#" : "") + IntToStr(f) + "=" + ModbusFormatText(f) + "|";
  return text;
}

}  // namespace

// ======== site

void TNodRessIESiteModBus::WriteTabToolbar(THTMLBuffer& page, int32_t service) {
  // The button carries the same command id that ApplyFormField passes to ApplyAddChild; the two
  // must stay equal for a click to create a range.
  WriteAddChildButton(page, kTextMBAddRange, kMBCommandAddRange);
  TNodRessIESite::WriteTabToolbar(page, service);
}

bool TNodRessIESiteModBus::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                          std::string_view value) {
  // The base class sees the field only when ApplyAddChild did not take it.
  return ApplyAddChild(page, name, kMBCommandAddRange, kClassIdModbusRange) ||
         TNodRessIESite::ApplyFormField(page, service, name, value);
}

void TNodRessIESiteModBus::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRessIESite::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextMBParameters, this, kMBServiceParameters, "", 0);
}

void TNodRessIESiteModBus::WritePageBody(THTMLBuffer& page, int32_t service) {
  // Every other page of the site is drawn by the base class.
  if (service != kMBServiceParameters) {
    TNodRessIESite::WritePageBody(page, service);
    return;
  }
  // The level is tested here as well as in AddPageTabs, since hiding a tab does not stop its
  // service from being asked for. Returning is fine at this point because CurrentNode has not been
  // changed yet.
  if (page.UserLevel < 3) return;
  // The row calls below receive a child id but no node, so CurrentNode names this site for them
  // and is put back at the end.
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  page.BeginTableRightColWide();
  page.WriteSubtitleRowById(kTextMBCommunication);
  page.WriteChildTextInputRowById(kTextMBSlaveAddress, kMBSiteAddress, 5);
  // The connection choice is limited to these six protocols, masters and slaves alike, as a site
  // can play either role.
  TSet48 protocols{};
  for (int p : {kProtocolModbusMaster, kProtocolModbusSlave, kProtocolModbusTcpMaster,
                kProtocolModbusTcpSlave, kProtocolModbusMasterMeditel, kProtocolModbusMasterDeDietrich})
    SetAdd(protocols, p);
  TNod* link = ChildById(kIESiteConnexion);
  WriteConnexionChoice(GetText(kTextMBConnexion), link, protocols, ClassTNodConnexion, nullptr, false);
  // Either cast may give nullptr, for a missing link, an alias without target or a target of
  // another class; cnx is then null and the wake-up rows are left out.
  auto* alias = dynamic_cast<TNodAlias*>(link);
  TNod* target = alias != nullptr ? alias->GetTarget() : nullptr;
  auto* cnx = dynamic_cast<TNodConnexion*>(target);
  // Wake-up is offered for this one master protocol, not for TCP or the other two masters, and its
  // delay only once wake-up is on.
  if (cnx != nullptr && cnx->CnxProtocol() == kProtocolModbusMaster) {
    page.WriteChildRowById(kTextMBWakeUp, kMBSiteWakeUp);
    if (wake_up_) page.WriteChildTextInputRowById(kTextMBWakeUpDelay, kMBSiteWakeUpDelay, 5);
  }
  page.EndTable();
  page.CurrentNode = saved;
}

// ======== range

void TNodRessIEModBusAddRange::AddPageTabs(THTMLBuffer& page, int32_t service) {
  TNodRess::AddPageTabs(page, service);
  if (page.UserLevel >= 3) page.WriteTabById(kTextMBParameters, this, kMBServiceParameters, "", 0);
  page.WriteTabById(kTextMBMemory, this, kMBServiceMemory, "", 0);
  if (page.ExpertUser) page.WriteTabById(kTextMBManage, this, kMBServiceManage, "", 0);
}

void TNodRessIEModBusAddRange::WritePageBody(THTMLBuffer& page, int32_t service) {
  TNod* saved = page.CurrentNode;
  page.CurrentNode = this;
  switch (service) {
    case kMBServiceParameters: {
      // This leaves by break, not return, so that CurrentNode is restored after the switch; any
      // case added here must do the same.
      if (page.UserLevel < 3) break;
      // A parent of another class gives nullptr, which counts as a site without wake-up.
      auto* site = dynamic_cast<TNodRessIESiteModBus*>(Parent());
      page.BeginTableRightColWide();
      page.WriteSubtitleRowById(kTextMBRangeFirst);
      page.WriteChildChoiceRow(GetText(kTextMBFamily), kMBRangeKind,
                               KindChoices(kind_, site != nullptr && site->WakeUp()), 300);
      // This test is wider than ModbusFloatKind, which covers 4, 5 and 11: kinds 6 and 7 have a
      // format too.
      if ((kind_ >= 4 && kind_ <= 7) || kind_ == 11)
        page.WriteChildChoiceRow(GetText(kTextMBFormat), kMBRangeFormat, FormatChoices(format_), 300);
      if (ModbusWordKind(kind_)) page.WriteChildRowById(kTextMBSigned, kMBRangeSigned);
      page.WriteChildTextInputRowById(kTextMBAddressHex, kMBRangeAddress, 5);
      page.WriteChildTextInputRowById(kTextMBCount, kMBRangeCount, 4);
      // The delays are shown only while the range is polled.
      if (polled_) {
        page.WriteSubtitleRowById(kTextMBTiming);
        page.WriteChildTextInputRowById(kTextMBImportDelay, kMBRangeImportDelay, 9);
        page.WriteChildTextInputRowById(kTextMBExportDelay, kMBRangeExportDelay, 9);
        page.WriteChildTextInputRowById(kTextMBHoldDelay, kMBRangeHoldDelay, 9);
      }
      page.EndTable();
      break;
    }
    case kMBServiceMemory: {
      auto* grid = new THTMLGridMBMemoryDisplay(this);  // the page owns it
      grid->Prepare();
      page.Write("<div style=\"width:500px\">");
      grid->Render();
      page.Write("</div>");
      break;
    }
    case kMBServiceManage:
      if (!page.ExpertUser) break;
      page.BeginTableRightColWide();
      page.WriteSubtitleRowById(kTextMBAdministration);
      page.BeginLabelRow(GetText(kTextMBForceSync));
      // ApplyFormField recognises these four buttons by the same ButtonName calls.
      page.WriteButtonInput(page.ButtonName(kMBCommandResync), GetText(kTextMBInit), 1, 150);
      page.EndLabelRow();
      page.BeginLabelRow(GetText(kTextMBForceKind));
      page.WriteButtonInput(page.ButtonName(kMBCommandKindExport), GetText(kTextIEExport), 1, 100);
      page.WriteButtonInput(page.ButtonName(kMBCommandKindBoth), GetText(kTextIEBoth), 1, 100);
      page.WriteButtonInput(page.ButtonName(kMBCommandKindImport), GetText(kTextIEImport), 1, 100);
      page.EndLabelRow();
      page.EndTable();
      break;
    default:
      TNodRess::WritePageBody(page, service);
      break;
  }
  page.CurrentNode = saved;
}

bool TNodRessIEModBusAddRange::ApplyFormField(THTMLBuffer& page, int32_t service, std::string_view name,
                                              std::string_view value) {
  if (service == kMBServiceManage && page.UserLevel >= 3 && page.WritePermission) {
    // -1 means that no kind button matched, so the kind constants must not be negative.
    int8_t kind = -1;
    if (name == page.ButtonName(kMBCommandKindExport)) kind = kIEExportOnly;
    if (name == page.ButtonName(kMBCommandKindBoth)) kind = kIEBoth;
    if (name == page.ButtonName(kMBCommandKindImport)) kind = kIEImportOnly;
    const bool resync = name == page.ButtonName(kMBCommandResync);
    if (kind >= 0 || resync) {
      // The loop ends at the first index without a variable; kMBItemsMax is only the upper bound.
      for (int32_t i = 1; i <= static_cast<int32_t>(kMBItemsMax); ++i) {
        TNodRessImportExport_* v = Variable(i);
        if (v == nullptr) break;
        if (resync) {
          v->ResetExchangeState();
        } else {
          TZODValue k;
          // The kind is stored before the pins are updated, so that the update works from the new
          // kind.
          ValueFromSmall(k, kind);
          v->SetChildValue(kIEKind, k);
          v->UpdatePinsForKind();
        }
      }
      // The command counts as handled even when the range has no variable.
      return true;
    }
  }
  return TNodRess::ApplyFormField(page, service, name, value);
}

// ======== memory table

THTMLGridMBMemoryDisplay::THTMLGridMBMemoryDisplay(TNodRessIEModBusAddRange* range)
    : THTMLGrid(range, nullptr, 1000, true, 0, 0) {
  // The ten columns must keep the order in which WriteItemCells writes its cells.
  AddColumn(-1, kAlignLeft, GetText(kTextMBColAddress), false, false, 1);
  AddColumn(-20, kAlignLeft, GetText(kTextMBColLegend), false, false, 2);
  AddColumn(-10, kAlignRight, "Export", false, false, 3);
  AddColumn(-10, kAlignRight, "Import", false, false, 4);
  AddColumn(-20, kAlignLeft, GetText(kTextMBColStatus), false, false, 5);
  AddColumn(-5, kAlignRight, "Ack.Export", false, false, 6);
  AddColumn(-5, kAlignRight, "Err.Export", false, false, 7);
  AddColumn(-5, kAlignRight, "Ack.Import", false, false, 8);
  AddColumn(-5, kAlignRight, "Err.Import", false, false, 9);
  AddColumn(-1, kAlignLeft, "", false, false, 10);
}

void THTMLGridMBMemoryDisplay::FillItems() {
  auto* range = static_cast<TNodRessIEModBusAddRange*>(Node());
  for (int32_t i = 1; i <= range->Count(); ++i) {
    TNodRessImportExport_* v = range->Variable(i);
    // A gap ends the table: with Count 10 and variable 4 missing, rows 1 to 3 are shown.
    if (v == nullptr) break;
    AddItem(v);
  }
}

void THTMLGridMBMemoryDisplay::WriteItemCells(TObjQueue* item, int32_t, bool) {
  // The cast relies on FillItems adding nothing but variables of the range.
  auto* v = static_cast<TNodRessImportExport_*>(item);
  auto* range = static_cast<TNodRessIEModBusAddRange*>(Node());
  THTMLBuffer& p = *PageBuffer();
  const int32_t i = TNodRessIEModBusAddRange::IndexOf(*v);
  // At most one of the two flags is set; a variable of kind kIEBoth sets neither and fills every
  // column.
  const bool import_only = v->Kind() == kIEImportOnly;
  const bool export_only = v->Kind() == kIEExportOnly;
  auto cell = [&p](std::string_view text) {
    p.Write("<td>");
    p.WriteEscaped(text);
    p.Write("</td>");
  };
  BeginStyledRow();
  // Four hexadecimal digits hold any 16-bit address; 26 shows as 001AH.
  cell(IntToHex(range->AddressOf(i), 4) + "H");
  cell(v->GetLabel());
  cell(import_only ? "---" : v->GetExportValueText());
  cell(export_only ? "---" : v->GetImportedValueText());
  cell(v->GetStatusText());
  // The counters follow the same rule as the values: "---" stands for a direction the variable
  // does not have, which keeps it apart from a count of zero.
  cell(import_only ? "---" : IntToStrGrouped(v->ExportCount()));
  cell(import_only ? "---" : IntToStrGrouped(v->ExportErrors()));
  cell(export_only ? "---" : IntToStrGrouped(v->ImportCount()));
  cell(export_only ? "---" : IntToStrGrouped(v->ImportErrors()));
  // The blank cell fills the tenth, untitled column and the row is closed here.
  p.Write("<td> </td></tr>");
}
