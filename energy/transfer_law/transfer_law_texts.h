// Texts of the transfer-law resource and its pages.
#pragma once

#include <cstdint>

enum : uint32_t {
  kTextLawCategory = 952029,         // "Mesure"
  kTextLawClass = 923100,            // "Loi de transfert"
  kTextLawWitness = 923101,          // "Quand la sortie Y sort des seuils"
  kTextLawCoordinatesTab = 923102,   // "Coordonnées"
  kTextLawGraphTab = 923103,         // "Graphique"
  kTextLawParamsTab = 923104,        // "Paramètres"
  kTextLawAlarmMax = 923105,         // "Alarme Seuil Max."
  kTextLawAlarmMin = 923106,         // "Alarme Seuil Min."
  kTextLawManualSuffix = 923107,     // " (Manuel)"
  kTextLawStatus = 923108,           // "Etat:"
  kTextLawAutoManual = 923109,       // "Automatique/Manuel"
  kTextLawAutomatic = 923110,        // "Automatique"
  kTextLawForced = 923111,           // "Forcé manuel"
  kTextLawThresholdMin = 923112,     // "Seuil minimum"
  kTextLawMaximum = 923113,          // "Maximum"
  kTextLawHysteresis = 923114,       // "Hystérésis"
  kTextLawInputTitle = 923115,       // "Entrée (X)"
  kTextLawUnit = 923116,             // "Unité"
  kTextLawOutputTitle = 923117,      // "Sortie (Y)"
  kTextLawLimits = 923118,           // "Valeurs limites, Minimum"
  kTextLawIntegers = 923119,         // "Nombre d'entiers"
  kTextLawDecimals = 923120,         // "Nombre de décimales"
  kTextLawGraphTitle = 923121,       // "Graphique"
  kTextLawCurveColor = 923122,       // "Couleur de la courbe"
  kTextLawValueColor = 923123,       // "Valeur"
  kTextLawStepX = 923124,            // "Pas de la grille, en X"
  kTextLawStepY = 923125,            // "en Y"
  kTextLawGridXColor = 923126,       // "Couleur de la grille, en X"
  kTextLawGridYColor = 923127,       // "en Y"
  kTextLawShowMin = 923128,          // "Affichage du seuil minimum"
  kTextLawLevelColor = 923129,       // "Couleur des seuils"
  kTextLawPoint = 923130,            // "Point"
  kTextLawCurveName = 923131,        // "Loi de transfert"
  kTextLawHysteresisLong = 923132,   // "Hystérésis des seuils"
  kTextLawThresholdMax = 923133,     // "Seuil maximum"
  kTextLawActModify = 923134,        // "Modifiable"
  kTextLawActView = 923135,          // "Représentation"
  kTextLawActCoordinates = 923136,   // "Coordonnées"
  kTextLawActBackColor = 923137,     // "Couleur de fond"
  kTextLawActTransparent = 923138,   // "Transparent"
  kTextLawActFrameColor = 923139,    // "Couleur du cadre"
  kTextLawActGraphWidth = 923140,    // "Largeur du graphique"
  kTextLawActHeight = 923141,        // "Hauteur"
  kTextLawActKeyBackColor = 923142,  // the actor's parameter names: "BackColor" ..
  kTextLawActKeyTransparent = 923143,
  kTextLawActKeyFrameColor = 923144,
  kTextLawActKeyColorCurve = 923145,
  kTextLawActKeyColorValue = 923146,
  kTextLawActKeyColorGridX = 923147,
  kTextLawActKeyColorGridY = 923148,
  kTextLawActKeyColorLevel = 923149,
  kTextLawActKeyGraphWidth = 923150,
  kTextLawActKeyGraphHeight = 923151,
  kTextLawActKeyStepX = 923152,
  kTextLawActKeyStepY = 923153,
  kTextLawActKeyReduced = 923154,  // .. "Reduced"
};
