// Text ids of the heating and cooling resources (assets/texts/energy/hvac.txt); the French text is shown
// beside each.
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextHVACClass = 939300,             // "Compteur de degrés jour unifiés"
  kTextHVACIETClass = 939301,          // "Intégrateur d'énergie thermique"
  kTextHVACDJUUnit = 939302,           // "DJU"
  kTextHVACTypeHeating = 939303,       // "DJU de chauffe"
  kTextHVACTypeCooling = 939304,       // "DJU de réfrigération"
  kTextHVACModeIntegral = 939305,      // "Intégrale (s)"
  kTextHVACModeMean = 939306,          // "Moyenne"
  kTextHVACModeProfessional = 939307,  // "Professionnel"
  kTextHVACEvModeChange = 939308,      // "Changement de mode"
  kTextHVACEvCycleChange = 939309,     // "Changement de cycle"
  kTextHVACEvInitCalcul = 939310,      // "Initialisation du calcul"
  kTextHVACEvInitTotal = 939311,       // "Initialisation du totalisateur"
  kTextHVACStateValueTotal = 939312,   // "Valeur et totalisateur"
  kTextHVACStateValue = 939313,        // "Valeur"
  kTextHVACStateTotal = 939314,        // "Totalisateur"
  kTextHVACParameters = 939315,        // "Paramètres"
  kTextHVACInitialisation = 939316,    // "Initialisation"
  kTextHVACType = 939317,              // "Type"
  kTextHVACMode = 939318,              // "Mode"
  kTextHVACReference = 939319,         // "Seuil"
  kTextHVACTop = 939320,               // "Heure de début d'un cycle"
  kTextHVACStateFormat = 939321,       // "Format de l'état"
  kTextHVACStateKind = 939322,         // "Choix du type de légende"
  kTextHVACEventsOn = 939323,          // "Evènement sur"
  kTextHVACTotal = 939324,             // "Total"
  kTextHVACToday = 939325,             // "Aujourd'hui"
  kTextHVACStateLabel = 939326,        // "Etat:"
  kTextHVACPeriod = 939327,            // "Période"
  kTextHVACPeriod10s = 939328,         // "10 Secondes"
  kTextHVACPeriodMinute = 939329,      // "Minute"
  kTextHVACUnit = 939330,              // "Unité"
  kTextHVACEvInitTEnergy = 939331,     // "Initialisation du totalisateur d'énergie"
  kTextHVACEvInitTVolume = 939332,     // "Initialisation du totalisateur de volume"
  kTextHVACTotalEnergy = 939333,       // "Totalisateur d'énergie"
  kTextHVACTotalVolume = 939334,       // "Totalisateur de volume"
  kTextHVACEnergy = 939335,            // "Energie"
  kTextHVACFlow = 939336,              // "Débit"
  kTextHVACLitre = 939337,             // "Litre"
  kTextHVACMeterExchange = 939338,     // "Index de volume en recul, non compté"
  kTextHVACInitShort = 939339,         // "Initialisation"
};
// The six journal modes of the resources' journal selectors.
constexpr uint32_t kTextHVACJournalModeFirst = 951233;
