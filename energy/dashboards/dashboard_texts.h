// Text ids of the dashboards (assets/texts/energy/dashboards.txt) and their pictures (assets/icons).
#pragma once

#include <cstdint>

enum : int32_t {
  kTextTDBPeriodRow = 969700,          // "Relevé périodique"
  kTextTDBNoPeriod = 969701,           // "Sélectionner la périodicité du flux pour activer ..."
  kTextTDBSettingsTab = 969702,        // "Paramètres"
  kTextTDBSeriesLabels = 969703,       // "Libellés des séries (Structure du flux) :"
  kTextTDBEdit = 969704,               // "Editer"
  kTextTDBLayout = 969705,             // "Mise en page du tableau de bord"
  kTextTDBDefaultScale = 969706,       // "Echelle de temps par défaut"
  kTextTDBScaleMismatch = 969707,      // "Attention: Il y a une incohérence avec la périodicité du flux"
  kTextTDBState = 969708,              // "Etat:"
  kTextTDBSeriesColours = 969710,      // "Couleurs des séries :"
  kTextTDBArea = 969711,               // "Superficie du bâtiment"
  kTextTDBEnergies = 969712,           // "Energies désirées :"
  kTextTDBWater = 969713,              // "Eau"
  kTextTDBGas = 969714,                // "Gaz"
  kTextTDBElec = 969715,               // "Electricité"
  kTextTDBElecStandard = 969716,       // "Standard"
  kTextTDBElecPeaks = 969717,          // "Heures creuses/Heures pleines"
  kTextTDBCategory = 969718,           // "Tableau de bord"
  kTextTDBMultiEnergyClass = 969719,   // "Tableau de bord Multi-energies"
  kTextTDBDistributionClass = 969720,  // "Tableau de bord Répartition"
  kTextTDBFolderClass = 969721,        // "Tableaux de bord"
  kTextTDBToggleMenu = 969722,         // "Afficher/Cacher le menu"
  kTextTDBNewWindow = 969723,          // "Ouvrir dans une nouvelle fenêtre"
  kTextTDBNoDashboard = 969724,        // "Aucune ressource tableau de bord n'a été créée"
  kTextTDBBackHome = 969725,           // "Retour à l'orvo"
  kTextTDBElecOnPeak = 969726,         // "Electricité Heure pleine"
  kTextTDBElecOffPeak = 969727,        // "Electricité Heure creuse"
};

enum : uint32_t {
  kIconTDBFolder = 969780,           // 20 x 20
  kIconTDBMultiEnergy = 969781,      // 20 x 20
  kIconTDBDistribution = 969782,     // 20 x 20
  kPictureTDBMultiEnergy = 969783,   // 200 x 200
  kPictureTDBDistribution = 969784,  // 200 x 200
};
