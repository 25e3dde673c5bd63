// Text ids of the meter links: the Euridis bus site and the tele-information client site
// (assets/texts/fieldbus/meter_links.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextEuridisSite = 997000,
  kTextEuridisInconsistent = 997001,
  kTextEuridisConnection = 997002,
  kTextEuridisVariables = 997003,
  kTextEuridisOffsetRow = 997004,
  kTextEuridisOctetRow = 997005,
  kTextTicClientSite = 997010,
  kTextTicClientGroupRow = 997011,
  kTextTicClientFieldRow = 997012,
};
