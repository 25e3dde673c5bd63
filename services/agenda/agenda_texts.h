// Texts of the set-point agenda and its periods.
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextAgendaEventsPeriod = 985100,      // "Période des événements"
  kTextAgendaDefaultPeriod = 985101,     // "Période par défaut"
  kTextAgendaClass = 985102,             // "Agenda"
  kTextAgendaActivation = 985103,        // "Quand Index change"
  kTextAgendaCurrent = 985104,           // "Consigne courante"
  kTextAgendaSetPoint = 985105,          // "Consigne"
  kTextAgendaUndefined = 985106,         // "Indéfini"
  kTextAgendaDefaultSetPoint = 985107,   // "Consigne par défaut"
  kTextAgendaForced = 985108,            // "Forcé manuel"
  kTextAgendaAnticipated = 63402,        // "Période anticipée"
  kTextAgendaNotComputed = 985109,       // "Non Calculé"
  kTextAgendaParams = 985110,            // "Paramètres"
  kTextAgendaFormatTab = 985111,         // "Format Etat"
  kTextAgendaExport = 985112,            // "Exporter"
  kTextAgendaInstructions = 985113,      // "les instructions"
  kTextAgendaStatus = 135711,            // "Etat:"
  kTextAgendaAutomatic = 985114,         // "Automatique"
  kTextAgendaAutoReturn = 985115,        // "Retour en automatique"
  kTextAgendaAutoReturnTitle = 985116,   // "Au prochain changement de consigne"
  kTextAgendaFormatTitle = 985117,       // "Format de l'état"
  kTextAgendaTags = 985118,              // "Tags disponibles"
  kTextAgendaPrevious = 985119,          // "Consigne précédente"
  kTextAgendaNext = 985120,              // "Consigne suivante"
  kTextAgendaModes = 985121,             // "Définition des modes"
  kTextAgendaAddInput = 985122,          // "Ajouter une entrée"
  kTextAgendaRemoveInput = 985123,       // "Retire une entrée !!! ATTENTION !!! ..."
  kTextAgendaValue = 985124,             // "Valeur"
  kTextAgendaLegend = 985125,            // "Libellé"
  kTextAgendaColor = 985126,             // "Couleur"
  kTextAgendaInstructionsFile = 985127,  // "Instructions_"
};
