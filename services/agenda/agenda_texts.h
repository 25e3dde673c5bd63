// Texts of the set-point agenda and its periods.
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextAgendaEventsPeriod = 985100,   // "Période des événements"
  kTextAgendaDefaultPeriod = 985101,  // "Période par défaut"
};
