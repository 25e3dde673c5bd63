// A bus gateway's reply on any bytes: the first byte sets the scene (bit 0 the module of slot 10 uses
// check-sums, bit 1 a search window is open, bit 2 the frame is a port frame rather than command 16), the
// rest is the reply's payload, read as the module site reads it, then a poll is built. Entries must never
// be read past the frame, the modules must take only their own slot's entry, and nothing may crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fieldbus/gateway/gateway.h"
#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "nodes/values.h"
#include "testing/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 250) return 0;
  TResourceRig rig;
  auto* folder = static_cast<TNodRessHalvoBusFolder*>(rig.Add(ClassTNodRessHalvoBusFolder, "BUS"));
  auto* gw =
      dynamic_cast<TNodRessKEDA507*>(folder->AddOrUpdateSite(halvobus::DescriptorFromKind(52, 0x00520001)));
  if (gw == nullptr) __builtin_trap();
  SetAsBoolean(*gw, false);
  SetChildText(*gw, kKeda507Config, "12000000000000000002");
  std::vector<uint8_t> ident = {9, static_cast<uint8_t>((data[0] & 1) != 0 ? 5 : 1), 2, 0x11, 0x02, 1, 2, 3,
                                4};
  if (TNodRessKEDA* ten = gw->SlotModule(10)) ten->HandleReplyEntry(ident);
  halvobus::TBusBytes request;
  gw->StartRequest(request, halvobus::kCmdPoll);
  if ((data[0] & 2) != 0) gw->ToggleSearch();
  gw->BuildPoll(request);
  std::vector<uint8_t> frame = {static_cast<uint8_t>((data[0] & 4) != 0 ? 0x44 : 0x50),
                                static_cast<uint8_t>(size - 1 + 4),
                                0x00,
                                0x52,
                                0x00,
                                0x01};
  frame.insert(frame.end(), data + 1, data + size);
  size_t position = 6;
  gw->ParseReply(frame, frame.size(), position);
  if (position > frame.size()) __builtin_trap();
  gw->StartRequest(request, halvobus::kCmdPoll);
  gw->BuildPoll(request);
  if (request.Size > 247) __builtin_trap();
  return 0;
}
