// Text ids of the EnOcean link, the radio network site and its devices (assets/texts/fieldbus/enocean.txt).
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

  // ---- the radio network site
  kTextEoSite = 990117,           // "Réseau orvo-sens" (the class caption of 367)
  kTextEoCategory = 990011,       // "EnOcean"
  kTextEoSensorList = 990012,     // "Liste des capteurs"
  kTextEoParameters = 990013,     // "Paramètres"
  kTextEoLearn = 990014,          // "Apprentissage"
  kTextEoStatusRow = 990015,      // "Etat:"
  kTextEoConnexion = 990016,      // "Connexion"
  kTextEoBuildSensors = 990017,   // "Construction des capteurs"
  kTextEoSearchRow = 990018,      // "Recherche de nouveaux capteurs"
  kTextEoSearchNo = 990019,       // "Non"
  kTextEoSearchUnknown = 990020,  // "Inconnu"
  kTextEoNewSensor = 990021,      // "Nouveau capteur"
  kTextEoAddress = 990022,        // "Adresse"
  kTextEoCancel = 990023,         // "Annuler"
  kTextEoWaiting = 990024,        // "Attente d'un capteur inconnu"
  kTextEoSensor = 990025,         // "Capteur"
  kTextEoManufacturer = 990026,   // "Fabricant"
  kTextEoType = 990027,           // "Type"
  kTextEoAutoRefresh = 990028,    // "Actualisation automatique"
  kTextEoLabel = 990029,          // "Libellé"
  kTextEoValue = 990030,          // "Valeur"
  kTextEoBackToParent = 990031,   // "Retourner au parent"
  kTextEoIfUnconnected = 990032,  // "Quand déconnecté"

  // ---- the devices
  kTextEoDisconnected = 990040,     // "Déconnecté"
  kTextEoLowBattery = 990041,       // "Pile faible"
  kTextEoDisconnection = 990042,    // "Déconnexion"
  kTextEoRadioReception = 990043,   // "Réception radio"
  kTextEoReceptionLevel = 990044,   // "Niveau de réception"
  kTextEoWatchDogRow = 990045,      // "WatchDog communication (s)"
  kTextEoManual = 990046,           // "Manuel"
  kTextEoState = 990047,            // "Etat"
  kTextEoOpen = 990048,             // "Ouvert"
  kTextEoClosed = 990049,           // "Fermé"
  kTextEoIfOpen = 990050,           // "Si contact ouvert ou défaut"
  kTextEoOperationValue = 990051,   // "Valeur d'exploitation"
  kTextEoInvertContact = 990052,    // "Inversion du Contact"
  kTextEoContactOpen = 990053,      // "Contact Ouvert"
  kTextEoContactClosed = 990054,    // "Contact Fermé"
  kTextEoTemperature = 990055,      // "Température"
  kTextEoThresholdAlarms = 990056,  // "Alarmes des seuils"
  kTextEoAlarmMax = 990057,         // "Alarme Seuil Max."
  kTextEoAlarmMin = 990058,         // "Alarme Seuil Min."
  kTextEoIfThreshold = 990059,      // "Si dépassement des seuils ou défaut"
  kTextEoProbeOffset = 990060,      // "Offset de la sonde (°C)"
  kTextEoThresholdMin = 990061,     // "Seuil minimum"
  kTextEoThresholdMax = 990062,     // "Seuil maximum"
  kTextEoHysteresis = 990063,       // "Hystérésis des seuils"
  kTextEoHumidity = 990064,         // "Humidité relative"
  kTextEoButton = 990065,           // "Bouton"
  kTextEoIfButton = 990066,         // "Si au moins un bouton actif ou défaut"
  kTextEoSwitchModeRow = 990067,    // "Mode de gestion des Boutons"
  kTextEoSwitchMode0 = 990068,      // "Impulsion 1s" .. 990071 "Bascule A/B et C/D"
  kTextEoBrightness = 990072,       // "Luminosité"
  kTextEoSupplyVolt = 990073,       // "Tension alimentation"
  kTextEoIfMovement = 990074,       // "Si mouvement ou défaut"
  kTextEoSetPoint = 990075,         // "Consigne"
  kTextEoMaximum = 990076,          // "Valeur maximum"
  kTextEoMinimum = 990077,          // "Valeur minimum"
  kTextEoCO2 = 990078,              // "Concentration de CO2"
  kTextEoForcedValue = 990079,      // "Valeur forcée"

  // ---- the answered devices and the valve actuator
  kTextEoUnpaired = 990090,       // "Non appairé"
  kTextEoNumId = 990091,          // "Numéro d'émetteur"
  kTextEoValvePosition = 990092,  // "Position vanne"
  kTextEoSetPointKind = 990093,   // "Type de consigne"
  kTextEoForcedOpen = 990094,     // "Forcé ouvert"
  kTextEoForcedClosed = 990095,   // "Forcé fermé"
  kTextEoForcedManual = 990096,   // "Forcé manuel"
  kTextEoAutomatic = 990097,      // "Automatique"
  kTextEoOnLowBattery = 990098,   // "Sur pile faible"
  kTextEoBatteryLow = 990099,     // "Batterie basse"
  kTextEoValveOpening = 990100,   // "Position de la vanne"
  kTextEoSummerMode = 990101,     // "Mode été en cours"
  kTextEoAutoManual = 990102,     // "Automatique/Manuel"

  // Class captions 990110 + (class id - 360).
  kTextEoClassFirst = 990110,
};
