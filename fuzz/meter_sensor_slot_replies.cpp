// The meter-interface and sensor-interface slot modules' replies on any bytes: the first byte sets the
// scene (bit 0: a 516 with a sensor awaiting its answer in slot 1, else a 515; bit 1: the 515 in Euridis
// mode with a meter whose request went out), the rest is slot 1's reply entry, read as the gateway hands it
// over, then a poll is built. Nothing may be read past the entry, the monitor never passes 10000 bytes and
// no request entry passes 255 bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fieldbus/gateway/gateway.h"
#include "fieldbus/gateway/meter_modules.h"
#include "fieldbus/gateway/sensor_modules.h"
#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "fieldbus/meters/site.h"
#include "fieldbus/murex/sensor.h"
#include "nodes/values.h"
#include "testing/resources.h"

namespace {

void Poll(TNodRessKEDA507& gw) {
  halvobus::TBusBytes request;
  gw.StartRequest(request, halvobus::kCmdPoll);
  gw.BuildPoll(request);
  if (request.Size > 247) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 252) return 0;
  TResourceRig rig;
  rig.RunSeconds(4);
  auto* folder = static_cast<TNodRessHalvoBusFolder*>(rig.Add(ClassTNodRessHalvoBusFolder, "BUS"));
  auto* gw =
      dynamic_cast<TNodRessKEDA507*>(folder->AddOrUpdateSite(halvobus::DescriptorFromKind(52, 0x00520001)));
  if (gw == nullptr) __builtin_trap();
  SetAsBoolean(*gw, false);
  const bool sensors = (data[0] & 1) != 0;
  const uint8_t type = sensors ? 14 : 13;
  gw->SetSlotType(1, type, true);
  TNodRessKEDA* module = gw->SlotModule(1);
  if (module == nullptr) __builtin_trap();
  std::vector<uint8_t> ident = {9, 1, type, 0x00, 0x01, 1, 2, 3, 4};
  module->HandleReplyEntry(ident);
  auto* meter = dynamic_cast<TNodRessKEDA515*>(module);
  if (sensors) {
    static_cast<TNodRessKEDAxS*>(module)->SetPositionKind(1, 1);
  } else if ((data[0] & 2) != 0 && meter != nullptr) {
    meter->SetMode(kKeda515ModeEuridis);
    if (TNodRessIECptEuridisBUS* bus = meter->AddEuridisMeter()) {
      SetChildText(*bus, kMeterAddress, "123456789012");
      bus->SetCatalogueVariable(5, false);
    }
  }
  rig.RunMs(300);
  Poll(*gw);
  rig.RunMs(200);
  std::vector<uint8_t> entry(data + 1, data + size);
  if (entry.size() < 3) return 0;
  entry[0] = static_cast<uint8_t>(entry.size());
  entry[2] = type;
  module->HandleReplyEntry(entry);
  if (meter != nullptr && meter->Monitor().size() > kKeda515MonitorMax) __builtin_trap();
  rig.RunMs(200);
  Poll(*gw);
  return 0;
}
