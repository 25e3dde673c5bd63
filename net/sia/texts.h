// Text ids of the alarm-receiver link (assets/texts/net/sia.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  // Names of the connection's properties.
  kTextSiaAccNumber = 999000,
  kTextSiaAccPrefix = 999001,
  kTextSiaCryptEn = 999002,
  // Rows of the connection page.
  kTextSiaAccNumberRow = 999003,  // "Numéro du transmetteur"
  kTextSiaAccPrefixRow = 999004,  // "Préfixe du transmetteur"
  // Trace: an encrypted message is asked for, but no key is set.
  kTextSiaNoKey = 999005,
};
