// A protocol site for tests: the model of what a field or peer protocol builds on the import/export
// classes. Its device is a table of texts in memory, keyed by the points' address texts; Exchange makes one
// pass of the protocol's socket over the site's points through the exchange contract.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "resources/points/ie_site.h"

// The address of a test point: a text kept as it is written (a protocol parses and checks its own).
class TTestIEAddress : public TNodPropIEAddress {
 public:
  const TNodClass& Class() const override;
  std::string GetAddressText() override { return address_; }
  void SetAddressText(std::string_view text) override { address_ = std::string(text); }

 private:
  std::string address_;
};

ORVO_NOD_CLASS(TTestIEAddress);

class TTestProtocolSite : public TNodRessIESite {
 public:
  const TNodClass& Class() const override;
  void HandleStage(uint8_t stage) override;
  const TNodClass& GetAddressClass() const override { return ClassTTestIEAddress; }

  // One pass over the points in service, pre-order: pending exports are written to Device and
  // acknowledged, pending imports are served from Device (a missing entry fails the import). Every
  // successful exchange marks the site exchanged. Offline, every exchange fails and the site is marked
  // disconnected. Answers the number of values exchanged.
  int Exchange();
  // Reads the export of the point and keeps it in flight (as a request on the wire), without answering:
  // the number read is returned and acknowledged later with Acknowledge.
  uint16_t SendExport(TNodRessImportExport_& point);
  void Acknowledge(TNodRessImportExport_& point, uint16_t number);

  // The device: values by address text (the point's name when it has no address).
  std::map<std::string, std::string> Device;
  bool Online = true;

 private:
  static std::string AddressOf(TNodRessImportExport_& point);
};

ORVO_NOD_CLASS(TTestProtocolSite);
