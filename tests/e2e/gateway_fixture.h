// The start of the bus gateway's page tests: a gateway "EXT001" placed in the module folder of a saved tree,
// reporting the descriptor of the given kind, on base unit kind 4.
//
//   PlaceInSavedTree(data, [&](TTree& tree) {
//     TNod* gw = PlaceGatewayIn(tree, 52, 0x00520001);
//     ASSERT_NE(gw, nullptr);
//     ...the modules of its slots...
//   });
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fieldbus/gateway/gateway.h"
#include "fieldbus/halvobus/catalogue.h"
#include "fieldbus/halvobus/folder.h"
#include "kernel/conversions.h"
#include "nodes/values.h"
#include "testing/saved_tree.h"
#include "tree/process/process_root.h"

// The gateway, nullptr (the failure recorded) when the tree has no resource folder.
inline TNod* PlaceGatewayIn(TTree& tree, uint8_t kind, uint32_t descriptor) {
  TNod* registry = tree.Process()->ChildById(kProcessRESS);
  TNod* folder = registry != nullptr
                     ? registry->FindOrCreateChild(&ClassTNodRessHalvoBusFolder, kHlbFolderName, true)
                     : nullptr;
  TNod* gw = folder != nullptr ? folder->FindOrCreateChild(&ClassTNodRessKEDA507, "EXT001", true) : nullptr;
  if (gw == nullptr) {
    ADD_FAILURE() << "no module folder for the gateway";
    return nullptr;
  }
  std::string format;
  for (uint8_t b : halvobus::DescriptorFromKind(kind, descriptor)) format += ByteToHex(b);
  SetChildText(*gw, kHlbSiteFormat, format);
  SetChildLong(*gw, kKeda507MotherKind, 4);
  return gw;
}
