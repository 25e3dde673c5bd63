// Text ids of the EnOcean link (assets/texts/fieldbus/enocean.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  // Names of the connection's properties.
  kTextEnOceanReceptType = 990000,
  kTextEnOceanReceptAdr = 990001,
  kTextEnOceanProtocEsp3 = 990002,
  // Rows of the connection page.
  kTextEnOceanEsp3Row = 990003,
  kTextEnOceanReceiverType = 990004,
  kTextEnOceanReceiverAddress = 990005,
};
