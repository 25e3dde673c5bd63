/*
 * Simulates the far end of an import/export site with the Device map, keyed by address text.
 * Exchange serves every pending point below the site in one pass, or asks again for the transfers
 * while Online is false. SendExport and Acknowledge split an export in two, so that a test can act
 * between the sending and its confirmation.
 */
#include "testing/protocol_site.h"

#include "resources/points/import_export.h"

// Stored as the plain site and the plain text property, so files written by tests load anywhere.
ORVO_NOD_CLASS_DEFINE(TTestIEAddress, TNodPropIEAddress, NodInfo(kKindString, 23, kIconRess, 0));
ORVO_NOD_CLASS_DEFINE(TTestProtocolSite, TNodRessIESite, NodInfo(kKindBoolean, 544, kIconRess, kTextIESite));

namespace {

// Depth first, a point before its children; nodes that are not points are searched too. fn must
// not remove the node it is given, since its children and sibling are read afterwards.
template <class F>
void ForEachPoint(TNod& top, F&& fn) {
  for (TNod* c = top.FirstChild(); c != nullptr; c = c->NextSibling()) {
    if (c->IsOfClass(ClassTNodRessImportExport_)) fn(*static_cast<TNodRessImportExport_*>(c));
    ForEachPoint(*c, fn);
  }
}

}  // namespace

void TTestProtocolSite::HandleStage(uint8_t stage) {
  if (stage == kNodStageCreate)
    SetSiteOptions(kIESiteHasNeedExport | kIESiteDoExportPin | kIESiteDoImportPin);
  TNodRessIESite::HandleStage(stage);
}

std::string TTestProtocolSite::AddressOf(TNodRessImportExport_& point) {
  TNod* address = point.AddressProp();
  if (address != nullptr && address->IsOfClass(ClassTNodPropIEAddress)) {
    std::string text = static_cast<TNodPropIEAddress*>(address)->GetAddressText();
    if (!text.empty()) return text;
  }
  return point.GetName();
}

int TTestProtocolSite::Exchange() {
  int exchanged = 0;
  if (!Online) MarkDisconnected(*this);
  ForEachPoint(*this, [&](TNodRessImportExport_& point) {
    if (!point.InService()) return;
    if (point.HasPendingExport()) {
      std::string value;
      uint16_t number = 0;
      point.GetExportString(value, 255, number);
      if (Online) {
        Device[AddressOf(point)] = value;
        point.ExportDone(number);
        MarkExchangeDone();
        ++exchanged;
      } else {
        point.RequestExport();
      }
    }
    // Imports follow the export of the same point, so a point with both pending that writes "5"
    // reads "5" back and counts twice.
    uint16_t number = 0;
    if (point.GetPendingImport(number)) {
      auto it = Device.find(AddressOf(point));
      if (Online && it != Device.end()) {
        point.ImportString(it->second, number);
        MarkExchangeDone();
        ++exchanged;
      } else {
        point.RequestImport();
      }
    }
  });
  return exchanged;
}

uint16_t TTestProtocolSite::SendExport(TNodRessImportExport_& point) {
  std::string value;
  uint16_t number = 0;
  point.GetExportString(value, 255, number);
  Device[AddressOf(point)] = value;
  return number;
}

// The number is the one SendExport answered; the exchange is marked done only if ExportDone
// accepts it.
void TTestProtocolSite::Acknowledge(TNodRessImportExport_& point, uint16_t number) {
  if (point.ExportDone(number)) MarkExchangeDone();
}
