// Text ids of the IEC 60870-5-104 outstation, its sites and ranges (assets/texts/fieldbus/iec104.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextI4Site = 981100,
  kTextI4Range = 981101,
  kTextI4Type0 = 981109,  // 981110..981119: the labels of Types 1..10
  kTextI4Date0 = 981120,  // 981120..981122: the labels of Dates 0..2
  kTextI4AddRange = 981130,
  kTextI4Parameters = 981131,
  kTextI4Communication = 981132,
  kTextI4SiteAddress = 981133,
  kTextI4Connexion = 981134,
  kTextI4RangeDefinition = 981135,
  kTextI4TypeRow = 981136,
  kTextI4AddressRow = 981137,
  kTextI4CountRow = 981138,
  kTextI4ChgCountMaxRow = 981139,
  kTextI4Broadcast = 981140,
  kTextI4Changed = 981141,
  kTextI4Threshold = 981142,
  kTextI4Periodic = 981143,
  kTextI4Overlap = 981144,
  kTextI4ChangesInMemory = 981145,
  kTextI4Octets = 981146,
  kTextI4LastAddress = 981147,
  kTextI4Waiting = 981148,
  kTextI4WitnessMonitor = 981149,
  kTextI4WitnessCommand = 981150,
  // The connection's properties: names 981160..981168 (configuration keys), labels 981170..981178.
  kTextI4CnxName0 = 981160,
  kTextI4CnxLabel0 = 981170,
};
