// Text ids of the DORIX sites, their variables and raw commands (assets/texts/services/dorix.txt).
#pragma once

#include <cstdint>

constexpr uint32_t kTextDorixSite = 968000;         // "ZEL-NET Site"
constexpr uint32_t kTextDorixCategory = 968001;     // "DORIX communication"
constexpr uint32_t kTextDorixBrik = 968002;         // "BRIK"
constexpr uint32_t kTextDorixTusca = 968003;        // "E-Tusca"
constexpr uint32_t kTextDorixVariable = 968004;     // "ZEL-NET resource"
constexpr uint32_t kTextDorixCommand = 968005;      // "Dorix command"
constexpr uint32_t kTextDorixCorrelation = 968006;  // "Mise à jour de ZNCode & ZNStatus par les évènements"
constexpr uint32_t kTextDorixMultiM = 968007;       // "Multiplexed Site"
constexpr uint32_t kTextDorixJrnlDir = 968008;      // "Event log Transmission"
constexpr uint32_t kTextDorixMaxReadRess = 968009;   // "Maximum number of resources by status summary"
constexpr uint32_t kTextDorixSiteVariable = 968010;  // "ZEL-NET Site Variable"
constexpr uint32_t kTextDorixResourceNumber = 968011;
constexpr uint32_t kTextDorixCmdActif = 968012;
constexpr uint32_t kTextDorixSimulation = 968013;
constexpr uint32_t kTextDorixForcing = 968014;
constexpr uint32_t kTextDorixDisplayKind = 968015;  // "Type d'affichage"
constexpr uint32_t kTextDorixDigital = 968016;
constexpr uint32_t kTextDorixAnalogic = 968017;
constexpr uint32_t kTextDorixString = 968018;
constexpr uint32_t kTextDorixSeparator = 968019;  // "Séparateur de champs"
constexpr uint32_t kTextDorixHistorical = 968020;
constexpr uint32_t kTextDorixDay = 968021;
constexpr uint32_t kTextDorixKeyboardType = 968022;
constexpr uint32_t kTextDorixReference = 968023;
constexpr uint32_t kTextDorixLastEventDate = 968024;
constexpr uint32_t kTextDorixTagStatus = 968025;
constexpr uint32_t kTextDorixTagCode = 968026;
constexpr uint32_t kTextDorixTagOutput = 968027;
constexpr uint32_t kTextDorixTagTab = 968028;
constexpr uint32_t kTextDorixTagField = 968029;
constexpr uint32_t kTextDorixYearPlan = 919000;  // "BRIK: Yearly planning"
constexpr uint32_t kTextDorixResource = 919001;  // "Ressource"
