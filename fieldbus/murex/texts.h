// Text ids of the energy measurement nodes (assets/texts/fieldbus/murex.txt).
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextNEM = 983000,     // "Noeud Energie Monophasé"
  kTextNEMTri = 983001,  // "Noeud Energie Triphasé"
  kTextNemParameters = 983002,
  kTextNemVariables = 983003,
  kTextNemStateLabel = 983004,  // "Etat:"
  kTextPhaseL1 = 983005,        // 983005..983007: "L1".."L3"
  kTextPhaseStatus0 = 983008,  // 983008..983011: "OK", "Défaut tension", "Intensité absente", "TC inversé"
  kTextViewChoice = 983012,
  kTextViewPins = 983013,
  kTextViewResources = 983014,
  kTextInitialisation = 983015,
  kTextIndexActive = 983016,  // 983016..983018: "Energie Active", "Energie Réactive", "Energie Apparente"
  kTextIndexTotal = 983019,
  kTextIndexWrite = 983020,
  kTextIndexConfirm = 983021,
  kTextVariableList = 983022,
  kTextSelectAll = 983023,
  kTextSelectAllConfirm = 983024,
  kTextUnselectAll = 983025,
  kTextUnselectAllConfirm = 983026,
  kTextStateFault = 983027,
  kTextStateNormal = 983028,
  kTextWitnessText = 983029,  // "Quand TC inversé ou défaut Flux"
  kTextCaption0 = 983100,     // 983100..983143: the captions of the measure rows
};
